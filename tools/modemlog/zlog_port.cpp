// Serial-port layer over the modem's diagnostic port.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <sys/eventfd.h>

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "tools/modemlog/zlog.h"

namespace {

// Reads and writes share the port; closing it waits until no read or write
// runs, so a descriptor is never closed under a waiting read (which could then
// read from a descriptor reused for something else). A close first wakes a
// waiting read through g_port_wake.
std::shared_mutex g_port_mutex;

int PortWake() {
  static const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return wake;
}

// The open port's descriptor, or -1 after telling the user to open it first.
int OpenPortOrReport() {
  const int fd = g_fd_port.load();
  if (fd < 0) {
    log_message("please open port first!");
    log_file("please open port first!");
  }
  return fd;
}

}  // namespace

int vertify_serailport() {
  char name[kPathSize];
  port_device_name(name, sizeof(name));
  struct stat st;
  return stat(name, &st) == 0 ? 1 : 0;
}

int serial_autoconnect() {
  if (g_port_connected.load() == 1) return 1;
  char name[kPathSize];
  port_device_name(name, sizeof(name));
  if (vertify_serailport() == 0) {
    log_message("port[%s] not found!", name);
    log_file("port[%s] not found! errno[%d]", name, errno);
    return -1;
  }
  log_message("port[%s] found!", name);
  // The node's access rights are the platform's business: the tool opens the
  // node as it is and reports when it cannot.
  if (serial_connect(name) >= 0) return 0;
  log_message("failed to open serial port <%s> !", name);
  log_file("failed to open serial port <%s> !", name);
  return -1;
}

int serial_connect(const char* path) {
  if (path == nullptr) {
    log_message("invalid parameter!");
    return -1;
  }
  if (g_fd_port.load() >= 0) {
    log_message("port[%s] opened already!", path);
    return 1;
  }
  std::unique_lock<std::shared_mutex> lock(g_port_mutex);
  const int fd = open(path, O_RDWR | O_NONBLOCK | O_SYNC | O_NOCTTY);
  if (fd < 0) {
    log_message("port[%s] open failed!", path);
    g_error_programe.store(0);
    return -1;
  }
  g_fd_port.store(fd);
  g_port_hangup.store(false);  // a hang-up of an earlier port is no news of this one
  struct termios t;
  memset(&t, 0, sizeof(t));
  t.c_cflag = CS8 | CREAD | CLOCAL;
  t.c_cc[VTIME] = 5;
  t.c_cc[VMIN] = 1;
  cfsetispeed(&t, B115200);
  cfsetospeed(&t, B115200);
  tcsetattr(fd, TCSANOW, &t);
  if (tcgetattr(fd, &t) != 0) {
    log_message("termio settings could not be fetched Linux System Error:%s", strerror(errno));
  }
  cfmakeraw(&t);
  t.c_cflag |= CREAD | CLOCAL;
  tcflush(fd, TCIOFLUSH);
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    log_message("Device could not be configured: Linux System Errno: %s", strerror(errno));
  }
  g_port_connected.store(1);
  log_message("port[%s] connected!", path);
  return 0;
}

int serial_disconnect() {
  const uint64_t one = 1;
  if (write(PortWake(), &one, sizeof(one)) < 0) {
    // The counter is full: a read is woken anyway.
  }
  std::unique_lock<std::shared_mutex> lock(g_port_mutex);
  uint64_t drained = 0;
  if (read(PortWake(), &drained, sizeof(drained)) < 0) {
    // Nothing left to drain.
  }
  const int fd = g_fd_port.exchange(-1);
  if (fd >= 0) close(fd);
  g_port_connected.store(0);
  return 0;
}

int serial_flush() {
  std::shared_lock<std::shared_mutex> lock(g_port_mutex);
  const int fd = g_fd_port.load();
  if (fd >= 0) {
    tcflush(fd, TCIFLUSH);
    tcflush(fd, TCOFLUSH);
  }
  return 0;
}

int serial_write(const unsigned char* bytes, int length) {
  std::shared_lock<std::shared_mutex> lock(g_port_mutex);
  const int fd = OpenPortOrReport();
  if (fd < 0) return 0;
  if (length <= 0) return 0;
  const ssize_t n = write(fd, bytes, static_cast<size_t>(length));
  if (n != 0) return static_cast<int>(n);
  log_file("port[0x%x] write error! errno[%d]", static_cast<unsigned>(fd), errno);
  log_message("Read/Write File descriptor returned error: %s, error code %d", strerror(errno), 0);
  return 0;
}

int serial_write_hexstring(const char* text) {
  std::shared_lock<std::shared_mutex> lock(g_port_mutex);
  const int fd = OpenPortOrReport();
  if (fd < 0) return 0;
  if (text == nullptr || text[0] == '\0') return 0;
  const size_t len = strlen(text);
  std::vector<unsigned char> bytes;
  bytes.reserve(len);
  size_t i = 0;
  while (i < len) {
    const unsigned char hi = static_cast<unsigned char>(text[i]);
    const unsigned char lo = i + 1 < len ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (isxdigit(hi) && isxdigit(lo)) {
      const auto value = [](unsigned char c) { return isdigit(c) ? c - '0' : (tolower(c) - 'a' + 10); };
      bytes.push_back(static_cast<unsigned char>(value(hi) << 4 | value(lo)));
      i += 2;
    } else {
      ++i;
    }
  }
  if (bytes.empty()) return 0;
  const ssize_t n = write(fd, bytes.data(), bytes.size());
  // A frame not written whole is a failed frame, like one not written at all.
  if (n == static_cast<ssize_t>(bytes.size())) return static_cast<int>(n);
  log_message("port[0x%x] write error! errno[%d]", static_cast<unsigned>(fd), errno);
  log_file("port[0x%x] write error! errno[%d]", static_cast<unsigned>(fd), errno);
  return 0;
}

int serial_read(unsigned char* buffer, int capacity, int* count) {
  *count = 0;
  std::shared_lock<std::shared_mutex> lock(g_port_mutex);
  const int fd = g_fd_port.load();
  struct pollfd p[2] = {{fd, POLLIN, 0}, {PortWake(), POLLIN, 0}};
  const int ready = poll(p, 2, zlog_settings().read_timeout_ms);
  if (ready > 0 && (p[1].revents & POLLIN) != 0) return 2;  // the port is being closed
  if (ready == 0) {
    printf("timeout\n");
    fflush(stdout);
    return 2;
  }
  if (ready < 0) return 1;
  const ssize_t n = read(fd, buffer, static_cast<size_t>(capacity));
  if (n > 0) {
    *count = static_cast<int>(n);
    return 0;
  }
  if (n == 0) {
    // End of data: the far side hung up. poll reports it at once from now on.
    g_port_hangup.store(true);
    return 2;
  }
  if (errno == EAGAIN) {
    usleep(1000);
    return 0;
  }
  if (errno != EINTR) g_port_hangup.store(true);
  printf("Read/Write File descriptor returned error: %s, error code %d", strerror(errno), static_cast<int>(n));
  fflush(stdout);
  return 2;
}
