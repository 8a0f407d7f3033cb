// SAM reader serial link: CCID-style frames prefixed by 0xEA and closed by an
// XOR check byte, over the reader's UART.
#include "peripherals/cardreader/sam/sam_link.h"

#include <android/log.h>
#include <termios.h>

#include <cerrno>
#include <cstring>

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

// A reply the reader still owes: a frame went out and its exchange gave up
// before any byte came back. The reader answers every frame, however late,
// and every frame carries sequence number 0, so nothing in a reply tells
// which frame it answers: a late answer would look like the answer to
// whatever was sent after it. So while a reply is owed no frame goes out; a
// command first waits for the owed reply within its own read window and
// throws it away, and fails without sending when it does not come. Cleared
// when the owed reply arrives, when the reader loses power or is reset, and
// when the line is set up again (a new speed, its input flushed).
bool g_replyOwed = false;

void SleepMs(unsigned ms) { SamOps().sleep_us(ms * 1000u); }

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
  // Switched, reset or powered off, the reader owes no earlier reply.
  g_replyOwed = false;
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

// Reads of stale input drained before a frame, at most (a line that never
// stops sending cannot hold a command back for longer).
constexpr int kMaxDrainReads = 16;

// Makes the line ready for the next frame; false when a reply is still owed
// and did not come within one read window (as long as an exchange waits for
// its own), so that nothing may be sent. The owed reply is discarded whole,
// then whatever else arrived since the last exchange (an interrupt notice,
// the rest of a reply) is drained. The answer read after the frame is then
// one that came after it was sent.
bool ReadyToSend() {
  if (fd <= 0) return true;
  int stale = 0;
  if (g_replyOwed) {
    g_SamRx.len = 0;
    // A late reply may itself come in pieces: read on until its check byte.
    if (sam_read() > 0) (void)sam_read_retry();
    if (g_SamRx.len <= 0) {
      g_SamRx.len = 0;
      LOGD("command not sent: the reader still owes a reply\n");
      return false;
    }
    g_replyOwed = false;
    stale += g_SamRx.len;
    g_SamRx.len = 0;
  }
  uint8_t junk[512];
  for (int i = 0; i < kMaxDrainReads; ++i) {
    const ssize_t n = SamOps().read(fd, junk, sizeof(junk));
    if (n <= 0) break;
    stale += static_cast<int>(n);
  }
  if (stale > 0) LOGD("stale input discarded before a command: %d bytes\n", stale);
  return true;
}

// Sends the frame in the transmit buffer once the line is ready: the write's
// result, or -1 when a reply is still owed and nothing was sent. A frame
// written and left unanswered by the read that follows it (ReceiveReply) is
// owed.
int SendFrame() {
  if (!ReadyToSend()) return -1;
  return sam_write();
}

// Reads the reply of the frame just sent (written: SendFrame's result);
// sam_read's result. When nothing was sent there is nothing to wait for: an
// empty reply, at once.
int ReceiveReply(int written) {
  if (written <= 0) {
    g_SamRx.len = 0;
    return fd > 0 ? 0 : -1;
  }
  const int r = sam_read();
  if (fd > 0 && g_SamRx.len == 0) g_replyOwed = true;
  return r;
}

// Sends the frame in the transmit buffer, reads and decodes the reply.
int Transact() {
  // The reply is only what this exchange reads: with the port closed the
  // read returns at once, and the decoder must then see an empty reply
  // ("message is empty", -1), not the previous frame still in the buffer.
  const int written = fd > 0 ? SendFrame() : -1;
  g_SamRx.len = 0;
  (void)ReceiveReply(written);
  return message_filter(g_SamRx.buf, static_cast<unsigned>(g_SamRx.len));
}

int SendEscape(const uint8_t* data, unsigned n) {
  static const uint8_t kZero[3] = {0, 0, 0};
  BuildFrame(0x6B, kZero, data, n);
  return Transact();
}

void ClearBuffers() {
  std::memset(&g_SamTx, 0, sizeof(g_SamTx));
  g_SamRx.len = 0;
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
int SamSendFrame() { return SendFrame(); }
int SamReceiveReply(int written) { return ReceiveReply(written); }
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
  g_replyOwed = false;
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
  int r = Transact();
  if (r == SAM_ERR_CHECK_BYTE) {
    (void)sam_read_retry();
    r = message_filter(g_SamRx.buf, static_cast<unsigned>(g_SamRx.len));
  }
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
