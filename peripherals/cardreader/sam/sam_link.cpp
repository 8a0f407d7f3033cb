// SAM reader serial link: CCID-style frames prefixed by 0xEA and closed by an
// XOR check byte, over the reader's UART.
#include "peripherals/cardreader/sam/sam_link.h"

#include <android/log.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#define SAM_TAG "sam_hal"
#define LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, SAM_TAG, __VA_ARGS__)
#define LOGI(...) __android_log_print(ANDROID_LOG_INFO, SAM_TAG, __VA_ARGS__)
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, SAM_TAG, __VA_ARGS__)

int fd = -1;
int tty_flag = 0;
SamTxBuffer g_SamTx;
SamRxBuffer g_SamRx;
SamRxBuffer g_SamResponse;
bool g_bSamCalypsoMode = false;
int Data_Bits = 8;
int Parity = 2;
// The termios bits that uart_init chose, exported with the driver's other data.
#define SAM_EXPORT __attribute__((visibility("default")))
SAM_EXPORT speed_t BAUD = B9600;
SAM_EXPORT tcflag_t DATABITS = CS8;
SAM_EXPORT tcflag_t STOPBITS = 0;
SAM_EXPORT tcflag_t PARITYON = 0;
SAM_EXPORT tcflag_t PARITY = 0;

namespace cardreader {
struct SamLibrary;
void SetSamDeviceOps(const DeviceOps* ops) { DeviceOpsSlot<SamLibrary>::Set(ops); }
const DeviceOps& SamOps() { return DeviceOpsSlot<SamLibrary>::Get(); }
}  // namespace cardreader

namespace {

using cardreader::SamOps;

SamResponseCallback g_callback = nullptr;

void SleepMs(unsigned ms) { SamOps().sleep_us(ms * 1000u); }

// The steady clock (microseconds) that spans of the line are measured on.
uint64_t NowUs() {
  if (SamOps().steady_us) return SamOps().steady_us();
  struct timespec ts = {0, 0};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// Read windows: a read pauses 10 ms, then polls every 5 ms up to 198 times
// (about 1 s, sam_read); a frame begun in it is read on as long again
// (sam_read_retry). So a reader's answer begins within one window of its
// frame and is whole within two.
constexpr unsigned kFirstPauseMs = 10;
constexpr unsigned kPollMs = 5;
constexpr uint64_t kWindowUs = (kFirstPauseMs + 198u * kPollMs) * 1000u;
// The longest the reader may take to answer a frame, whole: two windows.
// After a frame whose answer did not come whole, the line must be quiet this
// long (no byte since the frame or since the last byte read) before another
// frame goes out: no answer to it can come after that from a reader that
// keeps to its windows.
constexpr uint64_t kQuietUs = 2 * kWindowUs;
// The longest a command waits for the line to become quiet before it gives
// up without sending: the quiet span and one window (a reply that arrived
// just as the wait began, and the quiet after it).
constexpr uint64_t kReadyWaitUs = kQuietUs + kWindowUs;
// The longest an exchange reads after its frame: the two windows, and after
// an answer that must be confirmed the quiet span.
constexpr uint64_t kExchangeUs = 2 * kWindowUs + kQuietUs;
// The most data a reader frame the receive buffer can hold carries.
constexpr size_t kMaxReplyData = sizeof(g_SamRx.buf) - 12u;
// Reads of input drained before a frame, at most (a line that never stops
// sending cannot hold a command back for longer).
constexpr int kMaxDrainReads = 16;

// The state of the line between exchanges. Frames carry sequence number 0,
// so nothing in a reply tells which frame it answers: the link keeps at most
// one frame unanswered, and ties each reply to its frame by the order of the
// line (the reader answers the frames in the order it takes them) and by
// what the frame can get back.
//
// A frame whose exchange did not read a whole answer of its kind leaves the
// line in doubt: its answer may still come, after anything else that came.
// Before the next frame the line is brought back to a known state: input is
// read and thrown away until the line has been quiet for kQuietUs, and
// until then no frame goes out. When the doubt ends without any reply having
// come, the reader lost the frame or answers later than it may: the next
// exchange's answer is then confirmed by a quiet span after it (a second
// reply within it shows that the first was the late one).
struct Line {
  bool doubt = false;
  bool replySeen = false;    // a whole reply came since the doubt began
  bool unconfirmed = false;  // the last doubt ended with no reply at all
  uint64_t lastUs = 0;       // the last frame written or byte read
  // Input read and not yet taken: notices, noise, replies.
  uint8_t buf[1024] = {0};
  size_t len = 0;
};
Line g_line;

// The reader was switched, reset or powered off, or the line set up again:
// nothing it answered before is waited for any more.
void ResetLine() {
  g_line.doubt = false;
  g_line.replySeen = false;
  g_line.unconfirmed = false;
  g_line.len = 0;
}

std::string SamDevPath() { return cardreader::DevicePathSetting(cardreader::kSamDevPathKey, cardreader::kSamDevPathDefault); }
std::string TtyPath() { return cardreader::DevicePathSetting(cardreader::kSamTtyPathKey, cardreader::kSamTtyPathDefault); }

int PowerIoctl(unsigned long request) {
  const std::string path = SamDevPath();
  const int dev = SamOps().open(path.c_str(), O_RDWR);
  if (dev < 0) {
    LOGE("open error: %s, error = %d, errno = %d\n", path.c_str(), dev, errno);
    return -1;
  }
  SamOps().ioctl(dev, request, nullptr);
  SamOps().close(dev);
  ResetLine();
  return 0;
}

// Builds a host frame: EA, type, n, 00 00 00, slot 0, seq 0, b8..b10, data, XOR.
void BuildFrame(uint8_t type, const uint8_t b[3], const uint8_t* data, unsigned n) {
  std::memset(g_SamTx.buf, 0, sizeof(g_SamTx.buf));
  g_SamTx.buf[0] = 0xEA;
  g_SamTx.buf[1] = type;
  g_SamTx.buf[2] = static_cast<uint8_t>(n);
  g_SamTx.buf[8] = b[0];
  g_SamTx.buf[9] = b[1];
  g_SamTx.buf[10] = b[2];
  if (n > 0) std::memcpy(g_SamTx.buf + 11, data, n);
  g_SamTx.buf[11 + n] = check_edc(0, g_SamTx.buf, 11 + n);
  g_SamTx.len = static_cast<int>(12 + n);
}

// Time spent in one wait of the link: the steady clock, or the pauses it
// made when they add up to more (a clock that does not move cannot hold a
// wait open).
struct Span {
  uint64_t start = NowUs();
  uint64_t paused = 0;
  void Pause(unsigned ms) {
    SleepMs(ms);
    paused += ms * 1000u;
  }
  uint64_t Elapsed() const {
    const uint64_t now = NowUs();
    const uint64_t clock = now > start ? now - start : 0;
    return clock > paused ? clock : paused;
  }
};

// Waits up to `us` for input on the line (the device's poll), counting the
// time waited into `span`; a plain pause where there is no poll.
void AwaitInput(Span* span, uint64_t us) {
  const unsigned ms = static_cast<unsigned>((us + 999u) / 1000u);
  if (!SamOps().poll || fd <= 0) {
    span->Pause(ms < kPollMs ? ms : kPollMs);
    return;
  }
  struct pollfd p = {fd, POLLIN, 0};
  const int r = SamOps().poll(&p, 1, static_cast<int>(ms));
  if (r == 0) {
    span->paused += ms * 1000u;
  } else if (r < 0 || (p.revents & POLLIN) == 0) {
    span->Pause(kPollMs);  // an error or a hang-up: no input to wait for
  }
}

// Reads what the line holds into the unread input; the number of bytes.
size_t ReadMore() {
  if (fd <= 0 || g_line.len >= sizeof(g_line.buf)) return 0;
  const ssize_t n = SamOps().read(fd, g_line.buf + g_line.len, sizeof(g_line.buf) - g_line.len);
  if (n <= 0) return 0;
  g_line.len += static_cast<size_t>(n);
  g_line.lastUs = NowUs();
  return static_cast<size_t>(n);
}

// What begins the unread input at p (n bytes): a reader frame, whole
// (*len its length) or still arriving, or a byte that begins none (noise, an
// interrupt notice). A frame is an 0xEA reply (type 0x80 to 0x83, a length
// that fits the receive buffer, its check byte) or the boot loader's
// 81 00 00 81. `*corrupt` is set for a reply of whole length whose check
// byte is wrong.
enum class Head { kNone, kPartial, kFrame };
Head Classify(const uint8_t* p, size_t n, size_t* len, bool* corrupt) {
  if (p[0] == 0xEA) {
    if (n >= 2 && (p[1] < 0x80 || p[1] > 0x83)) return Head::kNone;
    if (n < 4) return Head::kPartial;
    const size_t data = static_cast<size_t>(p[2]) | static_cast<size_t>(p[3]) << 8;
    if (data > kMaxReplyData) return Head::kNone;
    const size_t total = 12 + data;
    if (n < total) return Head::kPartial;
    if (check_edc(0, p, static_cast<unsigned>(total - 1)) != p[total - 1]) {
      *corrupt = true;
      return Head::kNone;
    }
    *len = total;
    return Head::kFrame;
  }
  if (p[0] == 0x81) {
    static const uint8_t kBootLoader[4] = {0x81, 0x00, 0x00, 0x81};
    const size_t m = n < 4 ? n : 4;
    if (std::memcmp(p, kBootLoader, m) != 0) return Head::kNone;
    if (n < 4) return Head::kPartial;
    *len = 4;
    return Head::kFrame;
  }
  return Head::kNone;
}

// What the unread input held, as it was taken.
struct Seen {
  size_t frames = 0;     // whole reader frames
  bool begun = false;    // a frame began (whole or not)
  bool corrupt = false;  // a frame of whole length with a wrong check byte
  size_t notices = 0;    // interrupt notices (their first byte)
  size_t stray = 0;      // other bytes that begin no frame
};

// Takes the unread input from its start: bytes that begin no frame are
// dropped (an interrupt notice is logged as the reader's news), each whole
// frame is handed to `onFrame`, which returns false to stop just after it.
// Stops before a frame still arriving; what is left stays unread.
template <class OnFrame>
void Take(Seen* seen, OnFrame onFrame) {
  size_t i = 0;
  while (i < g_line.len) {
    size_t len = 0;
    const Head head = Classify(g_line.buf + i, g_line.len - i, &len, &seen->corrupt);
    if (head == Head::kPartial) {
      seen->begun = true;
      break;
    }
    if (head == Head::kFrame) {
      seen->begun = true;
      ++seen->frames;
      const bool more = onFrame(g_line.buf + i, len);
      i += len;
      if (!more) break;
      continue;
    }
    if (g_line.buf[i] == 0xEC) {
      ++seen->notices;
      LOGE("Interrupt-In: Card in-out or Hardware Error");
    } else {
      ++seen->stray;
    }
    ++i;
  }
  std::memmove(g_line.buf, g_line.buf + i, g_line.len - i);
  g_line.len -= i;
}

// The reply type of a host message.
uint8_t ReplyType(uint8_t type) {
  switch (type) {
    case 0x62:
    case 0x6F:
      return 0x80;  // IccPowerOn, XfrBlock: data block
    case 0x63:
    case 0x65:
      return 0x81;  // IccPowerOff, GetSlotStatus: slot status
    case 0x61:
      return 0x82;  // SetParameters: parameters
    default:
      return 0x83;  // Escape
  }
}

// Whether `data` (n bytes) can be the answer to the short APDU `apdu` (len
// bytes; ISO/IEC 7816-4): a status word (SW1 0x61 to 0x6F or 0x90 to 0x9F)
// after no more data than its case asks: none for cases 1 and 3, at most Le
// for cases 2 and 4 (Le 0 meaning 256). For an APDU of no short case (an
// extended length, or an Lc the APDU does not hold) the SAM decides: any
// length that fits.
bool IsApduAnswer(const uint8_t* apdu, size_t len, const uint8_t* data, size_t n) {
  if (n < 2) return false;
  const uint8_t sw1 = data[n - 2];
  if (!((sw1 >= 0x61 && sw1 <= 0x6F) || (sw1 >= 0x90 && sw1 <= 0x9F))) return false;
  const auto le = [](uint8_t b) { return b == 0 ? size_t{256} : size_t{b}; };
  size_t most = kMaxReplyData;
  if (len <= 4) {
    most = 0;
  } else if (len == 5) {
    most = le(apdu[4]);
  } else if (apdu[4] != 0 && len == 5u + apdu[4]) {
    most = 0;
  } else if (apdu[4] != 0 && len == 6u + apdu[4]) {
    most = le(apdu[len - 1]);
  }
  return n - 2 <= most;
}

// A reader frame asking for more time (command status 2): news that the
// answer is still to come, not the answer.
bool IsTimeExtension(const uint8_t* f, size_t len) {
  return f[0] == 0xEA && len >= 12 && (f[8] >> 6) == 2;
}

// Whether a whole reader frame can be the answer to the frame in the
// transmit buffer: the boot loader's frame answers any; otherwise the reply
// type of the message sent, and for an accepted one what the message gets
// back (an APDU's answer, an ATR, the protocol's parameter block).
bool IsAnswer(const uint8_t* f, size_t len) {
  if (f[0] == 0x81) return true;
  const uint8_t* tx = g_SamTx.buf;
  if (f[1] != ReplyType(tx[1])) return false;
  if ((f[8] >> 6) != 0) return true;  // the reader's error for this message
  const uint8_t* data = f + 11;
  const size_t n = len - 12;
  switch (tx[1]) {
    case 0x6F:
      return IsApduAnswer(tx + 11, tx[2], data, n);
    case 0x62:
      return n == 0 || data[0] == 0x3B || data[0] == 0x3F;
    case 0x61:
      return n == 0 || n == (tx[8] == 1 ? 7u : 5u);
    default:
      return true;
  }
}

// How long the line must still be quiet (no frame written, no byte read)
// to have been quiet for kQuietUs; 0 once it has.
uint64_t QuietLeft() {
  const uint64_t now = NowUs();
  if (now < g_line.lastUs || now - g_line.lastUs >= kQuietUs) return 0;
  return kQuietUs - (now - g_line.lastUs);
}
bool Quiet() { return QuietLeft() == 0; }

void DropUnread(const char* when) {
  if (g_line.len > 0) LOGD("%s: %zu bytes of input dropped\n", when, g_line.len);
  g_line.len = 0;
}

// Makes the line ready for the next frame (`boot`: a boot-loader command,
// whose answers are not 0xEA frames); false when it did not become quiet
// within kReadyWaitUs, and nothing may be sent. What came since the last
// exchange is taken first: notices and noise are dropped, a reply nobody
// waits for is a reader fault that puts the line in doubt. Then, in doubt,
// input is read and dropped until the line has been quiet for kQuietUs.
bool ReadyToSend(bool boot) {
  if (fd <= 0) return true;
  Seen seen;
  const auto unasked = [](const uint8_t*, size_t len) {
    LOGE("a reply of %zu bytes that no frame waits for: the line is in doubt\n", len);
    g_line.doubt = true;
    g_line.replySeen = true;
    return true;
  };
  for (int i = 0; i < kMaxDrainReads; ++i) {
    if (boot) {
      if (g_line.len > 0) {
        LOGE("%zu bytes that no boot-loader command waits for: the line is in doubt\n", g_line.len);
        g_line.doubt = true;
        g_line.replySeen = true;
        g_line.len = 0;
      }
    } else {
      Take(&seen, unasked);
    }
    if (ReadMore() == 0) break;
  }
  if (!boot) {
    Take(&seen, unasked);
    if (g_line.len > 0) g_line.doubt = true;  // a reply still arriving
  }
  if (seen.stray > 0) LOGD("stray input dropped before a command: %zu bytes\n", seen.stray);
  if (!g_line.doubt) return true;
  Span span;
  while (!Quiet()) {
    const uint64_t elapsed = span.Elapsed();
    if (elapsed >= kReadyWaitUs) {
      LOGD("command not sent: the reader still owes a reply\n");
      return false;
    }
    AwaitInput(&span, std::min(QuietLeft(), kReadyWaitUs - elapsed));
    if (ReadMore() == 0) continue;
    if (boot) {
      g_line.replySeen = true;
      g_line.len = 0;
    } else {
      Seen late;
      Take(&late, [](const uint8_t*, size_t) {
        g_line.replySeen = true;
        return true;
      });
      // A frame that stays unfinished ties up no room: its bytes are
      // dropped once the buffer is full.
      if (g_line.len == sizeof(g_line.buf)) g_line.len = 0;
    }
  }
  DropUnread("line quiet again");
  g_line.unconfirmed = !g_line.replySeen;
  if (g_line.unconfirmed)
    LOGE("no reply came to the last frame: the reader lost it or answers late\n");
  g_line.doubt = false;
  g_line.replySeen = false;
  return true;
}

// Writes the frame in the transmit buffer; false when it did not go out
// whole (an answer may then still come: the line is in doubt).
bool WriteFrame() {
  const int w = sam_write();
  g_line.lastUs = NowUs();
  if (w == g_SamTx.len) return true;
  if (w > 0) g_line.doubt = true;
  return false;
}

// Reads the answer to the 0xEA frame just written: 0 with the answer in the
// receive buffer, else -1 (nothing of a reply), -22 (a reply incomplete or
// with a wrong check byte) or SAM_ERR_NOT_ITS_REPLY (a reply that cannot be
// this frame's, or a second one after it), with the line in doubt. Notices,
// noise and time extensions are read past. When the answer must be
// confirmed (the last doubt ended with no reply, or a reply that cannot be
// this frame's came first), the line must then stay quiet for kQuietUs.
int ReceiveAnswer() {
  bool confirm = g_line.unconfirmed;
  bool answered = false;
  int failure = 0;
  Seen seen;
  Span span;
  span.Pause(kFirstPauseMs);
  for (;;) {
    if (answered) {
      // Confirming the answer: until the line has been quiet long enough.
      if (Quiet()) {
        g_line.unconfirmed = false;
        return 0;
      }
      const uint64_t elapsed = span.Elapsed();
      if (elapsed >= kExchangeUs) {
        LOGE("the answer is not confirmed: the line did not become quiet\n");
        failure = SAM_ERR_NOT_ITS_REPLY;
        break;
      }
      AwaitInput(&span, std::min(QuietLeft(), kExchangeUs - elapsed));
    } else {
      span.Pause(kPollMs);
    }
    (void)ReadMore();
    Take(&seen, [&](const uint8_t* f, size_t len) {
      if (IsTimeExtension(f, len)) return true;
      if (answered) {
        LOGE("a second reply after the answer: the answer is not this frame's\n");
        failure = SAM_ERR_NOT_ITS_REPLY;
        return false;
      }
      if (!IsAnswer(f, len)) {
        LOGE("a reply that cannot answer this frame (type 0x%02x, %zu bytes)\n", f[1], len);
        confirm = true;
        return true;
      }
      std::memcpy(g_SamRx.buf, f, len);
      g_SamRx.buf[len] = 0;
      g_SamRx.len = static_cast<int>(len);
      answered = true;
      return confirm;
    });
    if (failure != 0) break;
    if (answered) {
      if (!confirm) return 0;
      continue;
    }
    const uint64_t elapsed = span.Elapsed();
    if (!seen.begun && elapsed >= kWindowUs) break;
    if (elapsed >= 2 * kWindowUs) break;
  }
  if (seen.stray > 0) LOGD("stray input read past: %zu bytes\n", seen.stray);
  g_line.doubt = true;
  g_line.replySeen = seen.frames > 0;
  g_SamRx.len = 0;
  if (failure != 0) return failure;
  if (seen.frames > 0) return SAM_ERR_NOT_ITS_REPLY;
  if (seen.begun || seen.corrupt) {
    LOGD("reply incomplete or with a wrong check byte\n");
    return SAM_ERR_CHECK_BYTE;
  }
  return message_filter(nullptr, 0);
}

// Sends the 0xEA frame in the transmit buffer and decodes its answer.
int Transact() {
  // The reply is only what this exchange reads: with the port closed, or
  // the frame not sent, the decoder sees an empty reply ("message is
  // empty", -1), not the previous frame still in the buffer.
  g_SamRx.len = 0;
  if (fd <= 0 || !ReadyToSend(false) || !WriteFrame()) return message_filter(nullptr, 0);
  const int r = ReceiveAnswer();
  if (r != 0) return r;
  return message_filter(g_SamRx.buf, static_cast<unsigned>(g_SamRx.len));
}

// Sends the boot-loader command or firmware block in the transmit buffer
// and reads its answer, raw, until it holds `least` bytes: -1 when nothing
// was sent, else the number of bytes read (in the receive buffer), fewer
// than `least` when the answer did not come whole within the two windows,
// which leaves the line in doubt.
int BootExchange(unsigned least) {
  g_SamRx.len = 0;
  if (fd <= 0 || !ReadyToSend(true) || !WriteFrame()) return -1;
  Span span;
  span.Pause(kFirstPauseMs);
  for (;;) {
    span.Pause(kPollMs);
    (void)ReadMore();
    if (g_line.len >= least) break;
    const uint64_t elapsed = span.Elapsed();
    if ((g_line.len == 0 && elapsed >= kWindowUs) || elapsed >= 2 * kWindowUs) break;
  }
  const size_t n = g_line.len < sizeof(g_SamRx.buf) - 1 ? g_line.len : sizeof(g_SamRx.buf) - 1;
  std::memcpy(g_SamRx.buf, g_line.buf, n);
  g_SamRx.buf[n] = 0;
  g_SamRx.len = static_cast<int>(n);
  if (g_line.len < least) {
    g_line.doubt = true;
    g_line.replySeen = g_line.len > 0;
  }
  g_line.len = 0;
  return g_SamRx.len;
}

int SendEscape(const uint8_t* data, unsigned n) {
  static const uint8_t kZero[3] = {0, 0, 0};
  BuildFrame(0x6B, kZero, data, n);
  return Transact();
}

void ClearBuffers() {
  std::memset(&g_SamTx, 0, sizeof(g_SamTx));
  g_SamRx.len = 0;
  g_line.len = 0;
  std::memset(&g_SamResponse, 0, sizeof(g_SamResponse));
}

int OpenTty() {
  const std::string path = TtyPath();
  return SamOps().open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
}

// Open sequence shared by sam_open and sam_open_calypso.
int OpenSequence() {
  if (tty_flag <= 0) {
    const int prime = OpenTty();
    if (prime >= 0) SamOps().close(prime);
    ++tty_flag;
  }
  if (sam_ic_on() != 0) return -1;
  fd = OpenTty();
  if (fd < 0) {
    LOGE("open error : %s\n", TtyPath().c_str());
    sam_ic_off();
    fd = -1;
    return -1;
  }
  ClearBuffers();
  uart_init(1, 9600);
  SleepMs(20);
  static const uint8_t kSerial[4] = {0x05, 0x2E, 0x00, 0x0C};
  (void)SendEscape(kSerial, sizeof(kSerial));
  uart_init(2, 115200);
  SleepMs(1);
  const int r = card_power_on();
  if (r < 0) {
    sam_ic_off();
    SamOps().close(fd);
    fd = -1;
    return r;
  }
  return fd;
}

}  // namespace

namespace cardreader {
// Shared with the firmware code of this library.
int SamOpenTty() { return OpenTty(); }
int SamSendEscape(const uint8_t* data, unsigned n) { return SendEscape(data, n); }
void SamClearBuffers() { ClearBuffers(); }
int SamBootExchange(unsigned least) { return BootExchange(least); }
}  // namespace cardreader

extern "C" {

int sam_ic_on(void) { return PowerIoctl(SAM_IOC_POWER_ON); }
int sam_ic_off(void) { return PowerIoctl(SAM_IOC_POWER_OFF); }
int sam_ic_reset(void) { return PowerIoctl(SAM_IOC_RESET); }

uint8_t check_edc(uint8_t seed, const uint8_t* data, unsigned n) {
  for (unsigned i = 0; i < n; ++i) seed = static_cast<uint8_t>(seed ^ data[i]);
  return seed;
}

uint8_t get_edc(const uint8_t* frame, unsigned len) {
  if (len <= 2) return frame[0];
  return check_edc(0, frame, len - 1);
}

int uart_init(int stopBits, long baud) {
  switch (baud) {
    case 50: BAUD = B50; break;
    case 75: BAUD = B75; break;
    case 110: BAUD = B110; break;
    case 134: BAUD = B134; break;
    case 150: BAUD = B150; break;
    case 200: BAUD = B200; break;
    case 300: BAUD = B300; break;
    case 600: BAUD = B600; break;
    case 1200: BAUD = B1200; break;
    case 1800: BAUD = B1800; break;
    case 2400: BAUD = B2400; break;
    case 4800: BAUD = B4800; break;
    case 19200: BAUD = B19200; break;
    case 38400: BAUD = B38400; break;
    case 115200: BAUD = B115200; break;
    default: BAUD = B9600; break;
  }
  switch (Data_Bits) {
    case 5: DATABITS = CS5; break;
    case 6: DATABITS = CS6; break;
    case 7: DATABITS = CS7; break;
    default: DATABITS = CS8; break;
  }
  STOPBITS = stopBits == 2 ? CSTOPB : 0;
  PARITYON = (Parity == 1 || Parity == 2) ? PARENB : 0;
  PARITY = Parity == 1 ? PARODD : 0;
  if (fd < 0) return -1;
  struct termios tio;
  std::memset(&tio, 0, sizeof(tio));
  tio.c_cflag = BAUD | DATABITS | STOPBITS | PARITYON | PARITY | CLOCAL | CREAD;
  tio.c_iflag = IGNPAR;
  tio.c_oflag = 0;
  tio.c_lflag = 0;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, BAUD);
  cfsetospeed(&tio, BAUD);
  tcflush(fd, TCIFLUSH);
  // The input is flushed and the speed changes: a reply owed at the old
  // speed is not waited for.
  ResetLine();
  return tcsetattr(fd, TCSANOW, &tio);
}

int sam_write(void) {
  if (fd <= 0) return -1;
  const ssize_t r = SamOps().write(fd, g_SamTx.buf, static_cast<size_t>(g_SamTx.len));
  if (r < 0) LOGE("write error: %d\n", static_cast<int>(r));
  return static_cast<int>(r);
}

int sam_read(void) {
  if (fd <= 0) return -1;
  SleepMs(10);
  g_SamRx.len = 0;
  for (int i = 0; i < 198; ++i) {
    SleepMs(5);
    const ssize_t n = SamOps().read(fd, g_SamRx.buf, sizeof(g_SamRx.buf) - 1);
    if (n > 0) {
      g_SamRx.buf[n] = 0;
      g_SamRx.len = static_cast<int>(n);
      return g_SamRx.len;
    }
  }
  g_SamRx.len = 0;
  return 0;
}

int sam_read_retry(void) {
  if (fd <= 0) return -1;
  SleepMs(10);
  for (int i = 0; i < 198; ++i) {
    if (g_SamRx.len >= 3 &&
        g_SamRx.buf[g_SamRx.len - 1] == check_edc(0, g_SamRx.buf, static_cast<unsigned>(g_SamRx.len - 1))) {
      break;
    }
    if (g_SamRx.len >= static_cast<int>(sizeof(g_SamRx.buf)) - 1) {
      LOGE("read data is full.\n");
      return -1;
    }
    SleepMs(5);
    const size_t room = sizeof(g_SamRx.buf) - 1 - static_cast<size_t>(g_SamRx.len);
    const ssize_t n = SamOps().read(fd, g_SamRx.buf + g_SamRx.len, room);
    if (n > 0) {
      g_SamRx.len += static_cast<int>(n);
      g_SamRx.buf[g_SamRx.len] = 0;
    }
  }
  return g_SamRx.len;
}

int error_check(const uint8_t* frame, unsigned len) {
  LOGI("Error check..\n");
  if (len == 0) {
    LOGE("Unkwon Error...\n");
    return -1;
  }
  if (frame[0] == 0xEA && len >= 10) {
    const int state = frame[8] & 0x03;
    if (state == 1) return 1;
    if (state == 2) return 2;
    switch (frame[9]) {
      case 0xF2: case 0xF3: return -2;
      case 0xF4: return -20;
      case 0xF5: return -19;
      case 0xF6: return -18;
      case 0xF7: return -17;
      case 0xF8: return -16;
      case 0xF9: case 0xFA: return -11;
      case 0xFB: return -15;
      case 0xFC: return -14;
      case 0xFD: return -13;
      case 0xFE: return -12;
      case 0xFF: return -11;
      case 0x00: return -21;
      default: return -11;
    }
  }
  if (frame[0] == 0xEC) {
    LOGE("Interrupt-In: Card in-out or Hardware Error");
    return -21;
  }
  if (frame[0] == 0xEE && len >= 2) {
    int r = -11;
    if (frame[1] == 0xF2) return -2;
    if (frame[1] == 0xF6 || frame[1] == 0xF8) r = -21;
    LOGE("ISP Error code : %d\n", r);
    return r;
  }
  for (unsigned i = 0; i < len; ++i) LOGE("Unkwon Error...0x%x\n", frame[i]);
  return -1;
}

int message_filter(const uint8_t* frame, unsigned len) {
  g_SamResponse.len = 0;
  if (frame == nullptr || len == 0) {
    LOGE("message is empty.\n");
    return -1;
  }
  if (len >= 4 && frame[0] == 0x81 && frame[1] == 0x00 && frame[2] == 0x00 && frame[3] == 0x81) return 0x81;
  // A reader frame has an 11-byte header and a check byte: a shorter one is
  // incomplete, reported like a check-byte mismatch so that it is read on.
  if (frame[0] == 0xEA && len < 12) return SAM_ERR_CHECK_BYTE;
  if (len >= 10 && frame[8] == 0x41 && frame[9] == 0xFB) return 2;
  if (len >= 10 && frame[1] != 0x83) {
    const uint8_t st = frame[8];
    if (((st >> 7) & 1) != ((st >> 6) & 1) || ((st >> 1) & 1) != (st & 1)) return error_check(frame, len);
  }
  if (get_edc(frame, len) != frame[len - 1]) return SAM_ERR_CHECK_BYTE;
  if (frame[0] != 0xEA) return error_check(frame, len);
  if (frame[1] == 0x81) {
    if ((frame[8] & 0x02) != 0) {
      LOGI("Card status : No present\n");
      return 2;
    }
    g_SamResponse.buf[0] = 1;
    g_SamResponse.len = 1;
    LOGI("Card status : Present\n");
    return 0;
  }
  size_t n = static_cast<size_t>(frame[2]) | static_cast<size_t>(frame[3]) << 8;
  if (n == 0) return 0;
  // Never beyond the received frame nor the response buffer.
  const size_t avail = len - 12u;
  if (n > avail) n = avail;
  if (n > sizeof(g_SamResponse.buf)) n = sizeof(g_SamResponse.buf);
  std::memcpy(g_SamResponse.buf, frame + 11, n);
  g_SamResponse.len = static_cast<int>(n);
  return 0;
}

void msg_to_user(void) {
  if (!g_bSamCalypsoMode && g_callback != nullptr) g_callback(g_SamResponse.buf, g_SamResponse.len);
}

int card_power_on(void) {
  static const uint8_t kEscape06[1] = {0x06};
  (void)SendEscape(kEscape06, 1);
  static const uint8_t kZero[3] = {0, 0, 0};
  BuildFrame(0x62, kZero, nullptr, 0);
  const int r = Transact();
  if (r < 0) return r;
  if (r == 2) {
    LOGD("SAM Card Not Present.\n");
    return -1;
  }
  if (r == 0x81) {
    LOGD("Bootloader mode.\n");
    return -1;
  }
  msg_to_user();
  return 0;
}

int card_power_off(void) {
  static const uint8_t kZero[3] = {0, 0, 0};
  BuildFrame(0x63, kZero, nullptr, 0);
  const int r = Transact();
  if (r != 0) return r;
  msg_to_user();
  return 0;
}

int card_get_status(void) {
  static const uint8_t kZero[3] = {0, 0, 0};
  BuildFrame(0x65, kZero, nullptr, 0);
  return Transact();
}

int set_mode_emv(void) {
  LOGI("EMV Mode setting..\n");
  static const uint8_t kB[3] = {0, 0, 1};
  static const uint8_t kData[1] = {0x06};
  BuildFrame(0x6B, kB, kData, 1);
  const int r = Transact();
  return r < 0 ? r : 0;
}

int serial_setting(uint8_t a, uint8_t b) {
  const uint8_t data[4] = {0x05, a, 0x00, b};
  return SendEscape(data, sizeof(data));
}

int card_set_parameter(uint8_t protocol, const parameters_t0* t0, const parameters_t1* t1) {
  uint8_t data[7] = {0};
  unsigned n = 0;
  if (protocol == 1) {
    LOGI("Set Protocol : T=1\n");
    if (t1 == nullptr) return -1;
    std::memcpy(data, t1, 7);
    n = 7;
  } else {
    LOGI("Set Protocol : T=0\n");
    if (t0 == nullptr) return -1;
    std::memcpy(data, t0, 5);
    n = 5;
  }
  const uint8_t b[3] = {static_cast<uint8_t>(protocol == 1 ? 1 : 0), 0, 0};
  BuildFrame(0x61, b, data, n);
  return Transact();
}

int card_send_data(const uint8_t* apdu, unsigned len) {
  // The frame's one-byte length limits an APDU to 243 bytes.
  if (apdu == nullptr || len == 0 || len > 243) return SAM_ERR_LENGTH;
  static const uint8_t kZero[3] = {0, 0, 0};
  BuildFrame(0x6F, kZero, apdu, len);
  // The exchange reads on a reply begun in its first window for a second
  // one, as sam_read_retry does.
  const int r = Transact();
  if (r != 0) {
    LOGD("card_send_data error, ret=%d.\n", r);
    return r;
  }
  msg_to_user();
  return 0;
}

int card_send_data_calypso(const uint8_t* apdu, int len, uint8_t* resp, int* respLen) {
  if (resp == nullptr || respLen == nullptr || len < 0) return SAM_ERR_LENGTH;
  const int cap = *respLen > 0 ? *respLen : static_cast<int>(sizeof(g_SamResponse.buf));
  const int r = card_send_data(apdu, static_cast<unsigned>(len));
  if (r != 0) return r;
  if (g_SamResponse.len > cap) return SAM_ERR_LENGTH;
  std::memcpy(resp, g_SamResponse.buf, static_cast<size_t>(g_SamResponse.len));
  *respLen = g_SamResponse.len;
  return 0;
}

void atr_input(atr_bytes* out) {
  if (out == nullptr) return;
  std::memset(out, 0, sizeof(*out));
  const uint8_t* a = g_SamResponse.buf;
  const int n = g_SamResponse.len;
  int i = 0;
  auto next = [&](uint8_t* present, uint8_t* value) {
    if (i < n) {
      *present = 1;
      *value = a[i++];
    }
  };
  next(&out->TS_present, &out->TS);
  next(&out->T0_present, &out->T0);
  uint8_t y = out->T0;
  uint8_t* ta[3] = {&out->TA1, &out->TA2, &out->TA3};
  uint8_t* tap[3] = {&out->TA1_present, &out->TA2_present, &out->TA3_present};
  uint8_t* tb[3] = {&out->TB1, &out->TB2, &out->TB3};
  uint8_t* tbp[3] = {&out->TB1_present, &out->TB2_present, &out->TB3_present};
  uint8_t* tc[3] = {&out->TC1, &out->TC2, &out->TC3};
  uint8_t* tcp[3] = {&out->TC1_present, &out->TC2_present, &out->TC3_present};
  uint8_t* td[3] = {&out->TD1, &out->TD2, &out->TD3};
  uint8_t* tdp[3] = {&out->TD1_present, &out->TD2_present, &out->TD3_present};
  for (int level = 0; level < 3; ++level) {
    if (y & 0x10) next(tap[level], ta[level]);
    if (y & 0x20) next(tbp[level], tb[level]);
    if (y & 0x40) next(tcp[level], tc[level]);
    if (!(y & 0x80)) break;
    next(tdp[level], td[level]);
    if (!*tdp[level]) break;
    y = *td[level];
    if (level == 0 && (y & 0xF0) != 0) LOGI("tdi2 = 0x%x\n", y);
    if (level == 1 && (y & 0xF0) != 0) LOGI("tdi3 = 0x%x\n", y);
  }
  out->historical = out->T0 & 0x0F;
}

void parameters_input(const atr_bytes* atr, uint8_t* protocol, parameters_t0* t0, parameters_t1* t1) {
  if (atr == nullptr || protocol == nullptr || t0 == nullptr || t1 == nullptr) return;
  *protocol = (atr->TD1_present && (atr->TD1 & 1)) ? 1 : 0;
  uint8_t fidi = 0x11;
  if (atr->TA1_present && ((atr->TA1 >= 0x11 && atr->TA1 <= 0x13) || atr->TA2_present)) fidi = atr->TA1;
  const bool inverse = atr->TS != 0x3B;
  if (*protocol == 1) {
    t1->bmFindexDindex = fidi;
    t1->bmTCCKST1 = atr->TC3_present ? static_cast<uint8_t>(0x10 | (atr->TC3 & 1) | (inverse ? 2 : 0))
                                     : static_cast<uint8_t>(inverse ? 0x12 : 0x10);
    t1->bGuardTimeT1 = 0;
    t1->bWaitingIntegersT1 = atr->TB3_present ? atr->TB3 : 0x4D;
    t1->bClockStop = 0;
    t1->bIFSC = atr->TA3_present ? atr->TA3 : 32;
    t1->bNadValue = 0;
  } else {
    t0->bmFindexDindex = fidi;
    t0->bmTCCKST0 = inverse ? 2 : 0;
    t0->bGuardTimeT0 = 0;
    t0->bWaitingIntegerT0 = atr->TC2_present ? atr->TC2 : 10;
    t0->bClockStop = 0;
  }
}

int sam_open(SamResponseCallback cb) {
  g_callback = cb;
  return OpenSequence();
}

int sam_open_calypso(uint8_t* atr, int* atrLen) {
  if (atr == nullptr || atrLen == nullptr) return -1;
  const int cap = *atrLen > 0 ? *atrLen : static_cast<int>(sizeof(g_SamResponse.buf));
  g_bSamCalypsoMode = true;
  const int r = OpenSequence();
  if (r < 0) return r;
  if (g_SamResponse.len > cap) {
    sam_close();
    return SAM_ERR_LENGTH;
  }
  std::memcpy(atr, g_SamResponse.buf, static_cast<size_t>(g_SamResponse.len));
  *atrLen = g_SamResponse.len;
  return r;
}

int sam_close(void) {
  (void)card_power_off();
  const int off = sam_ic_off();
  g_bSamCalypsoMode = false;
  int r = -1;
  if (fd >= 0) r = SamOps().close(fd);
  fd = -1;
  return off != 0 ? -1 : r;
}

}  // extern "C"
