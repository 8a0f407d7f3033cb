#include "peripherals/serial/common/port_core.h"

#include <android/log.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

}  // namespace

namespace serialhal {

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
    case 57600: return B57600;  // the rate asked for, not the 9600 fallback
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B9600;
  }
}

int PortOpen(PortReceiveCallback cb, int baud, bool route, int (*on_opened)()) {
  const DeviceOps& ops = LibraryOps();
  const int port = ops.open(kUartPath, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (port < 0) {
    LOGE("open fd error : %s\n", kUartPath);
    return -1;
  }
  fd = port;
  if (route && IssueDeviceRequest(kPortProfile.tag, kExtDevPath, EXT_DEV_SELECT_EXT_UART) != 0) {
    LOGE("uart line select error.\n");
    // Close again so that the caller can retry the open without leaking the line.
    ops.close(port);
    fd = -1;
    return -1;
  }
  if (on_opened != nullptr) on_opened();
  g_callback.store(cb);
  uart_init(1, baud);
  ops.sleep_us(1000);
  return port;
}

int PortRead(unsigned char* dest) {
  const int port = fd.load();
  if (port < 0) {
    LOGE("read fd error\n");
    return -1;
  }
  unsigned char buf[kChunkSize];
  std::memset(buf, 0, sizeof(buf));
  const ssize_t n = LibraryOps().read(port, buf, sizeof(buf));
  if (n > 0 && dest != nullptr) std::memcpy(dest, buf, static_cast<size_t>(n));
  return static_cast<int>(n);
}

int PortReadLoop() {
  const int port = fd.load();
  if (port < 0) {
    LOGE("readloop fd error\n");
    return -1;
  }
  const DeviceOps& ops = LibraryOps();
  end_read.store(0);
  unsigned char buf[kChunkSize];
  for (;;) {
    // Wait for input (bounded, so that the stop flag is seen) instead of
    // spinning on the non-blocking descriptor.
    struct pollfd p = {port, POLLIN, 0};
    if (ops.poll) ops.poll(&p, 1, kLoopWaitMs);
    const ssize_t n = ops.read(port, buf, sizeof(buf));
    if (n > 0) {
      const PortReceiveCallback cb = g_callback.load();
      if (cb != nullptr) cb(buf, static_cast<int>(n));
    }
    if (end_read.load() != 0) return static_cast<int>(n);
  }
}

void PortStopReadLoop() { end_read.store(1); }

int PortClose() {
  end_read.store(1);
  const DeviceOps& ops = LibraryOps();
  ops.sleep_us(3000);
  const int port = fd.exchange(-1);  // a closed descriptor is never used again
  if (port < 0) {
    LOGE("fd is not exist\n");
    return -1;
  }
  const int r = ops.close(port);
  return r;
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
