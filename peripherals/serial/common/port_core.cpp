#include "peripherals/serial/common/port_core.h"

#include <android/log.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "peripherals/serial/common/device_request.h"
#include "peripherals/serial/common/serial_seam.h"

#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, serialhal::kPortProfile.tag, __VA_ARGS__)

extern "C" {
std::atomic<int> fd{-1};
std::atomic<int32_t> end_read{0};
uint32_t Data_Bits = 8;
int32_t Parity = 0;
uint32_t BAUD = 0, DATABITS = 0, STOPBITS = 0, PARITYON = 0, PARITY = 0;
}

namespace {

std::atomic<PortReceiveCallback> g_callback{nullptr};

// Pause of the read loop's wait for input: a stop request is seen at the
// latest this long after it was made.
constexpr int kLoopWaitMs = 20;

// Stop requests (stop and close each make one). A stop ends every read loop
// that runs and has not been stopped yet: each loop notes the count of stops
// made when it starts and ends once the count moves on. A stop made while no
// such loop runs (none at all, or only loops already stopped and still
// ending) is kept for the next loop to start, which then ends after its first
// read: a stop that lands just before its loop enters is not lost, also when
// an older loop has not finished ending yet. Each kept stop ends one later
// loop; an open forgets them. A stop made for a running loop never ends a
// loop started after it (stop, then a new loop started before the old one
// has ended). Guarded by g_stop_mutex; the count is also read without it by
// the loops. Unsigned: the count wraps.
std::mutex& g_stop_mutex = *new std::mutex();
std::atomic<uint32_t> g_stops_made{0};
int g_loops_unstopped = 0;  // running loops that no stop has reached yet
uint32_t g_stops_kept = 0;  // stops kept for loops yet to start

// Uses of the descriptor in progress (PortUse, loop rounds) and closes made;
// a close waits until no use is in progress.
// Never destroyed: a loop thread may still run while the process exits.
std::mutex& g_use_mutex = *new std::mutex();
std::condition_variable& g_use_done = *new std::condition_variable();
int g_uses = 0;
uint32_t g_closes = 0;

// A read loop keeps the descriptor it started with (a later open that fails
// does not take the line from it); a round of the loop is a use of it,
// refused once a close has come since the loop started.
bool BeginLoopRound(uint32_t closes_at_start) {
  std::lock_guard<std::mutex> lock(g_use_mutex);
  if (g_closes != closes_at_start) return false;
  ++g_uses;
  return true;
}

void EndUse() {
  std::lock_guard<std::mutex> lock(g_use_mutex);
  if (--g_uses == 0) g_use_done.notify_all();
}

void RequestStop() {
  std::lock_guard<std::mutex> lock(g_stop_mutex);
  g_stops_made.fetch_add(1u);
  if (g_loops_unstopped == 0) {
    if (g_stops_kept != UINT32_MAX) ++g_stops_kept;
  }
  g_loops_unstopped = 0;  // every running loop has now been stopped
  end_read.store(1);
}

// Registers a loop that starts and clears `end_read`: the stop count it
// answers to, and whether a kept stop is waiting for it (it takes that stop).
uint32_t BeginLoop(bool* stop_waiting) {
  std::lock_guard<std::mutex> lock(g_stop_mutex);
  end_read.store(0);
  *stop_waiting = g_stops_kept > 0;
  if (*stop_waiting) {
    --g_stops_kept;
  } else {
    ++g_loops_unstopped;
  }
  return g_stops_made.load();
}

// A loop ends: one that no stop reached (a hang-up, a read error, a close
// whose stop it had not yet seen) no longer waits for one.
void EndLoop(uint32_t start, bool stop_waiting) {
  std::lock_guard<std::mutex> lock(g_stop_mutex);
  if (!stop_waiting && g_stops_made.load() == start) --g_loops_unstopped;
}

// True for a read error that means the far side is gone (a terminal whose
// other side hung up answers EIO).
bool HungUp(ssize_t n, int err) { return n == 0 || (n < 0 && err == EIO); }

}  // namespace

namespace serialhal {

// The line rates of the port table. 57600 is not among them: like every rate
// the table lacks, it opens the line at 9600.
unsigned BaudCode(int baud) {
  switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B9600;
  }
}

PortUse::PortUse() : fd_(-1), closes_(0) {
  std::lock_guard<std::mutex> lock(g_use_mutex);
  fd_ = ::fd.load();
  closes_ = g_closes;
  if (fd_ >= 0) ++g_uses;
}

bool PortUse::Closed() const {
  std::lock_guard<std::mutex> lock(g_use_mutex);
  return g_closes != closes_;
}

PortUse::~PortUse() {
  if (fd_ >= 0) EndUse();
}

int PortOpen(PortReceiveCallback cb, int baud, bool route, int (*on_opened)()) {
  const DeviceOps& ops = LibraryOps();
  {
    // A stop kept while no port was open belongs to an earlier session.
    std::lock_guard<std::mutex> lock(g_stop_mutex);
    g_stops_kept = 0;
  }
  const int port = ops.open(kUartPath, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (port < 0) {
    LOGE("open fd error : %s\n", kUartPath);
    return -1;
  }
  if (route && IssueDeviceRequest(kPortProfile.tag, kExtDevPath, EXT_DEV_SELECT_EXT_UART) != 0) {
    LOGE("uart line select error.\n");
    // Close again so that the caller can retry the open without leaking the
    // line. The descriptor is published only once the open has succeeded: a
    // read loop starting meanwhile, or one already running, keeps the line of
    // the open that succeeded before, and a later close still closes it.
    ops.close(port);
    return -1;
  }
  fd = port;
  if (on_opened != nullptr) on_opened();
  g_callback.store(cb);
  uart_init(1, baud);
  ops.sleep_us(1000);
  return port;
}

int PortRead(unsigned char* dest) {
  const PortUse use;
  if (use.fd() < 0) {
    LOGE("read fd error\n");
    return -1;
  }
  unsigned char buf[kChunkSize];
  std::memset(buf, 0, sizeof(buf));
  const ssize_t n = LibraryOps().read(use.fd(), buf, sizeof(buf));
  const int err = errno;
  if (HungUp(n, err)) {
    LOGE("read: line hung up\n");
    return 0;
  }
  if (n > 0 && dest != nullptr) std::memcpy(dest, buf, static_cast<size_t>(n));
  return static_cast<int>(n);
}

int PortReadLoop() {
  int port = -1;
  uint32_t closes = 0;
  {
    std::lock_guard<std::mutex> lock(g_use_mutex);
    port = fd.load();
    closes = g_closes;
  }
  if (port < 0) {
    LOGE("readloop fd error\n");
    return -1;
  }
  const DeviceOps& ops = LibraryOps();
  bool stop_waiting = false;
  const uint32_t start = BeginLoop(&stop_waiting);
  unsigned char buf[kChunkSize];
  for (;;) {
    ssize_t n = -1;
    int err = 0;
    const bool open = BeginLoopRound(closes);
    if (open) {
      // Wait for input (bounded, so that a stop is seen) instead of spinning
      // on the non-blocking descriptor.
      struct pollfd p = {port, POLLIN, 0};
      if (ops.poll) ops.poll(&p, 1, kLoopWaitMs);
      n = ops.read(port, buf, sizeof(buf));
      err = errno;
      EndUse();
    }
    if (n > 0) {
      const PortReceiveCallback cb = g_callback.load();
      if (cb != nullptr) cb(buf, static_cast<int>(n));
    }
    const uint32_t made = g_stops_made.load();
    int result = static_cast<int>(n);
    // A close also counts as a stop; !open only guards against a close whose
    // stop this loop has not seen yet.
    bool end = !open || stop_waiting || end_read.load() != 0 || made != start;
    if (!end && HungUp(n, err)) {
      // poll reports the hang-up at once and read finds nothing, for ever.
      LOGE("readloop: line hung up\n");
      result = 0;
      end = true;
    } else if (!end && n < 0 && err != EAGAIN && err != EWOULDBLOCK && err != EINTR) {
      LOGE("readloop read error: errno = %d\n", err);
      end = true;
    }
    if (end) {
      EndLoop(start, stop_waiting);
      return result;
    }
  }
}

void PortStopReadLoop() { RequestStop(); }

int PortClose() {
  RequestStop();
  const DeviceOps& ops = LibraryOps();
  ops.sleep_us(3000);
  int port = -1;
  {
    // No new use starts once the descriptor is taken away; the ones running
    // end within one wait for input (a loop), or with their call.
    std::unique_lock<std::mutex> lock(g_use_mutex);
    port = fd.exchange(-1);  // a closed descriptor is never used again
    ++g_closes;
    g_use_done.wait(lock, [] { return g_uses == 0; });
  }
  if (port < 0) {
    LOGE("fd is not exist\n");
    return -1;
  }
  return ops.close(port);
}

}  // namespace serialhal

int uart_init(int stopbits, int baud) {
  using serialhal::kPortProfile;
  const int port = fd.load();
  if (port < 0) return -1;
  struct termios t;
  std::memset(&t, 0, sizeof(t));
  BAUD = serialhal::BaudCode(baud);
  switch (Data_Bits) {
    case 5: DATABITS = CS5; break;
    case 6: DATABITS = CS6; break;
    case 7: DATABITS = CS7; break;
    default: DATABITS = CS8; break;
  }
  STOPBITS = stopbits == 2 ? CSTOPB : 0;
  PARITYON = (Parity == 1 || Parity == 2) ? PARENB : 0;
  PARITY = Parity == 1 ? PARODD : 0;
  t.c_iflag = IGNPAR;
  t.c_oflag = 0;
  t.c_lflag = 0;
  t.c_cflag = BAUD | DATABITS | STOPBITS | PARITYON | PARITY | CREAD | CLOCAL;
  if (kPortProfile.hardware_flow) t.c_cflag |= CRTSCTS;
  cfsetispeed(&t, BAUD);
  cfsetospeed(&t, BAUD);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcflush(port, TCIFLUSH);
  return tcsetattr(port, TCSANOW, &t);
}
