#include "peripherals/serial/infrared/irda_hal.h"

#include <android/log.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "peripherals/serial/common/device_request.h"
#include "peripherals/serial/common/line_write.h"
#include "peripherals/serial/common/serial_seam.h"

#define IRDA_TAG "irda_hal"
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, IRDA_TAG, __VA_ARGS__)

namespace serialhal {

namespace {
struct InfraredTag {};
using Slot = cardreader::DeviceOpsSlot<InfraredTag>;
}  // namespace

const DeviceOps& LibraryOps() { return Slot::Get(); }
void SetInfraredDeviceOps(const DeviceOps* ops) { Slot::Set(ops); }

}  // namespace serialhal

using namespace serialhal;

extern "C" {
std::atomic<int> tty_fd{-1};
std::atomic<int> multi_instance{0};
int tty_baudrate = 4800, tty_databits = 8, tty_stopbits = 1, tty_parity = 0;
std::atomic<int> half_duplex{0};
std::atomic<int> reading{0};
std::atomic<int> writing{0};
std::atomic<int> read_timeout{100};
struct termios tio;
}

namespace {

constexpr int kBlock = 1200;        // bytes per read result and per write
constexpr int kMaxLimitMs = 5000;
constexpr int kDefaultLimitMs = 100;
constexpr int kPollStepMs = 5;
constexpr int kWriteAttempts = 200;    // attempts in a row that the line takes nothing of
constexpr unsigned kSettleUs = 20000;  // half-duplex: time for the echo to arrive

// Reads and writes in progress on the line: irda_close waits until none is,
// so that a descriptor is never closed (and its number reused by another
// open) under a read or write that still works on it. Both see a close at
// their next 5 ms step and end.
// Never destroyed: a loop thread may still run while the process exits.
std::mutex& g_use_mutex = *new std::mutex();
std::condition_variable& g_use_done = *new std::condition_variable();
int g_uses = 0;

class LineUse {
 public:
  LineUse() {
    std::lock_guard<std::mutex> lock(g_use_mutex);
    fd_ = tty_fd.load();
    if (fd_ > 0) ++g_uses;
  }
  ~LineUse() {
    if (fd_ <= 0) return;
    std::lock_guard<std::mutex> lock(g_use_mutex);
    if (--g_uses == 0) g_use_done.notify_all();
  }
  LineUse(const LineUse&) = delete;
  LineUse& operator=(const LineUse&) = delete;
  int fd() const { return fd_; }
  // The line was closed since this use began.
  bool Closed() const { return tty_fd.load() != fd_; }

 private:
  int fd_ = -1;
};

speed_t SpeedCode(int baud) {
  switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    default: return B4800;
  }
}

// Builds the settings for the stored values from the line's current ones and
// applies them at once, input discarded first.
void ApplyStored(int port, bool clear_output_flags) {
  struct termios t;
  std::memset(&t, 0, sizeof(t));
  tcgetattr(port, &t);
  t.c_iflag = IGNPAR;
  t.c_lflag = 0;
  if (clear_output_flags) t.c_oflag = 0;
  tcflag_t size = CS8;
  switch (tty_databits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    default: break;
  }
  const speed_t speed = SpeedCode(tty_baudrate);
  t.c_cflag = speed | size | CREAD | CLOCAL;
  if (tty_stopbits == 2) t.c_cflag |= CSTOPB;
  if (tty_parity == 1 || tty_parity == 2) t.c_cflag |= PARENB;
  if (tty_parity == 1) t.c_cflag |= PARODD;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  tcflush(port, TCIFLUSH);
  tcsetattr(port, TCSANOW, &t);
  tio = t;
}

// Clears a flag on every exit of a read or a write.
class FlagGuard {
 public:
  explicit FlagGuard(std::atomic<int>& flag) : flag_(flag) { flag_.store(1); }
  ~FlagGuard() { flag_.store(0); }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  std::atomic<int>& flag_;
};

}  // namespace

extern "C" {

int irda_open() {
  int expected = 0;
  if (!multi_instance.compare_exchange_strong(expected, 1)) return -4;
  const DeviceOps& ops = LibraryOps();
  // Non-blocking: with output stopped, or a far side that reads nothing, a
  // write must not wait in the system call for ever; it retries in steps
  // instead, where it also sees a close. Reads are not affected (the line
  // settings already make them return at once with what is there).
  const int port = ops.open(kUartPath, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (port < 0) {
    LOGE("irda_open error: %d\n", errno);
    multi_instance.store(0);  // the open did not take place: a later one may retry
    return -5;
  }
  tty_fd.store(port);
  half_duplex.store(0);
  read_timeout.store(kDefaultLimitMs);
  if (port != 0) {
    tty_baudrate = 4800;
    tty_databits = 8;
    tty_stopbits = 1;
    tty_parity = 0;
    ApplyStored(port, true);
  }
  ops.sleep_us(5000);
  tcflush(port, TCIOFLUSH);
  return 0;
}

int irda_close() {
  int port = -1;
  {
    std::unique_lock<std::mutex> lock(g_use_mutex);
    port = tty_fd.exchange(-1);  // a closed descriptor is never used again
    g_use_done.wait(lock, [] { return g_uses == 0; });
  }
  multi_instance.store(0);
  if (port < 0) return -1;
  return LibraryOps().close(port);
}

int uart_config(int baud, int databits, int stopbits, int parity) {
  const int port = tty_fd.load();
  if (port <= 0) return -3;
  int replaced = 0;
  if (baud != 4800 && baud != 9600 && baud != 19200) {
    baud = 4800;
    replaced = 1;
  }
  if (databits < 5 || databits > 8) {
    databits = 8;
    replaced = 1;
  }
  if (stopbits != 1 && stopbits != 2) {
    stopbits = 1;
    replaced = 1;
  }
  if (parity < 0 || parity > 2) {
    parity = 0;
    replaced = 1;
  }
  tty_baudrate = baud;
  tty_databits = databits;
  tty_stopbits = stopbits;
  tty_parity = parity;
  ApplyStored(port, false);
  return replaced;
}

void uart_get_config(int* baud, int* databits, int* stopbits, int* parity) {
  if (baud != nullptr) *baud = tty_baudrate;
  if (databits != nullptr) *databits = tty_databits;
  if (stopbits != nullptr) *stopbits = tty_stopbits;
  if (parity != nullptr) *parity = tty_parity;
}

int uart_read(unsigned char* dest, int wanted, int limit_ms) {
  const LineUse use;
  const int port = use.fd();
  if (port <= 0) {
    LOGE("tty_fd <= 0");
    return -3;
  }
  if (dest == nullptr) {
    LOGE("buf is NULL.");
    return -5;
  }
  if (half_duplex.load() != 0 && writing.load() != 0) {
    LOGE("half_duplex && writing");
    return -10;
  }
  FlagGuard busy(reading);
  if (limit_ms > kMaxLimitMs) limit_ms = kMaxLimitMs;
  if (limit_ms <= 0) limit_ms = kDefaultLimitMs;
  if (wanted <= 0 || wanted > kBlock) wanted = kBlock;

  const DeviceOps& ops = LibraryOps();
  unsigned char gathered[kBlock];
  int count = 0;
  // Every read asks only for the room left, so the gathered bytes never
  // exceed the 1200 that the destination holds; the rest stays queued on the
  // line for the next read.
  ssize_t n = ops.read(port, gathered, kBlock);
  if (n > 0) count = static_cast<int>(n);
  int elapsed_ms = 0;
  while (count < wanted) {
    if (elapsed_ms > limit_ms || use.Closed()) break;
    ops.sleep_us(kPollStepMs * 1000);
    elapsed_ms += kPollStepMs;
    n = ops.read(port, gathered + count, static_cast<size_t>(kBlock - count));
    if (n > 0) count += static_cast<int>(n);
  }
  if (count == 0) {
    LOGE("read timeout : %d ms, tot_t=%d", limit_ms, elapsed_ms * 1000);
    return -8;
  }
  std::memcpy(dest, gathered, static_cast<size_t>(count));
  return count;
}

int uart_write(const unsigned char* data, int length) {
  const LineUse use;
  const int port = use.fd();
  if (port <= 0) return -3;
  if (data == nullptr) return -5;
  if (length > kBlock) {
    LOGE("write count size is overflow. max=1200");
    return -6;
  }
  if (half_duplex.load() != 0 && reading.load() != 0) {
    LOGE("half_duplex && reading");
    return -10;
  }
  const DeviceOps& ops = LibraryOps();
  int result = length;
  {
    FlagGuard busy(writing);
    const LineWrite w =
        WriteLine(port, data, length, kWriteAttempts, [&use] { return use.Closed(); });
    if (w.written < length) {
      LOGE("write error: bufOffset=%d, errno=%d(%s)\n", w.written, w.err, std::strerror(w.err));
      // What went cannot be taken back: a write that sent part of its block
      // answers that count, so that the caller goes on from there; -7 means
      // nothing was sent.
      result = w.written > 0 ? w.written : -7;
    }
  }
  if (half_duplex.load() != 0) {
    // Drop the echo of what was just sent.
    ops.sleep_us(kSettleUs);
    tcflush(port, TCIFLUSH);
  }
  return result;
}

int uart_flush() {
  const int port = tty_fd.load();
  if (port <= 0) return port;
  return tcflush(port, TCIOFLUSH);
}

int half_duplex_enable() {
  if (tty_fd.load() <= 0) return -3;
  half_duplex.store(1);
  return 0;
}

int half_duplex_disable() {
  if (tty_fd.load() <= 0) return -3;
  half_duplex.store(0);
  return 0;
}

int uart_send_break(int ms) {
  const int port = tty_fd.load();
  if (port <= 0) return -1;
  return tcsendbreak(port, ms / 100);
}

}  // extern "C"

int uart_iflush() {
  const int port = tty_fd.load();
  if (port <= 0) return port;
  return tcflush(port, TCIFLUSH);
}

int uart_oflush() {
  const int port = tty_fd.load();
  if (port <= 0) return port;
  return tcflush(port, TCOFLUSH);
}

int uart_set_timeout(int ms) {
  if (ms < 0) ms = 0;
  if (ms <= 100000) {
    ms = (ms + 99) / 100 * 100;
  } else {
    ms = 100000;
  }
  read_timeout.store(ms);
  uart_config(tty_baudrate, tty_databits, tty_stopbits, tty_parity);
  return ms;
}

int switch_ext_to_uart() {
  return IssueDeviceRequest(IRDA_TAG, kExtDevPath, EXT_DEV_SELECT_EXT_UART, nullptr, OpenErrorStyle::kIrda);
}

int irda_power_onoff(int on) {
  return IssueDeviceRequest(IRDA_TAG, kExtDevPath, on == 1 ? EXT_DEV_IRDA_POWER : EXT_DEV_IRDA_POWER_OFF,
                            nullptr, OpenErrorStyle::kIrda);
}
