// Device seam of the card reader libraries: every system call that touches a
// device node, the serial port or the clock goes through one of these hooks.
// The defaults are the real system calls; tests replace them with the host
// simulators and a fast clock. Each library keeps its own table (see the
// setter in its header); a table is replaced only while no request runs.
#ifndef PERIPHERALS_CARDREADER_PORT_DEVICE_OPS_H
#define PERIPHERALS_CARDREADER_PORT_DEVICE_OPS_H

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include <cutils/properties.h>

namespace cardreader {

struct DeviceOps {
  // Mandatory hooks: the device calls, with the semantics of their POSIX names.
  std::function<int(const char* path, int flags)> open;
  std::function<int(int fd)> close;
  std::function<int(int fd, unsigned long request, void* arg)> ioctl;
  std::function<ssize_t(int fd, void* buf, size_t n)> read;
  std::function<ssize_t(int fd, const void* buf, size_t n)> write;
  // Optional hook: waits for readiness, with the semantics of poll(2). Used by
  // libraries that wait for input before a read (the SAM link while it waits
  // for its line to become quiet); the contactless reader does not.
  std::function<int(struct pollfd* fds, nfds_t n, int timeout_ms)> poll;
  // Time hooks: a pause in microseconds, the wall clock, and a steady clock
  // in microseconds (never set back; for spans of time across calls).
  std::function<void(unsigned us)> sleep_us;
  std::function<void(struct timeval* tv)> now;
  std::function<uint64_t()> steady_us;
};

// The real system calls.
inline DeviceOps SystemDeviceOps() {
  DeviceOps ops;
  ops.open = [](const char* p, int f) { return ::open(p, f); };
  ops.close = [](int fd) { return ::close(fd); };
  ops.ioctl = [](int fd, unsigned long r, void* a) { return ::ioctl(fd, r, a); };
  ops.read = [](int fd, void* b, size_t n) { return ::read(fd, b, n); };
  ops.write = [](int fd, const void* b, size_t n) { return ::write(fd, b, n); };
  ops.poll = [](struct pollfd* fds, nfds_t n, int timeout_ms) { return ::poll(fds, n, timeout_ms); };
  ops.sleep_us = [](unsigned us) {
    struct timespec ts = {static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  };
  ops.now = [](struct timeval* tv) { gettimeofday(tv, nullptr); };
  ops.steady_us = [] {
    struct timespec ts = {0, 0};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
  };
  return ops;
}

// The table of one library. `Library` is a tag type of that library, so every
// library keeps a table of its own; it starts as the real system calls.
template <class Library>
struct DeviceOpsSlot {
  static DeviceOps& Get() {
    static DeviceOps ops = SystemDeviceOps();
    return ops;
  }
  // Installs a copy of *ops, or the real system calls for null.
  static void Set(const DeviceOps* ops) { Get() = ops != nullptr ? *ops : SystemDeviceOps(); }
};

// Reads a device path setting (an Android system property) with its default.
inline std::string DevicePathSetting(const char* key, const char* fallback) {
  char value[PROPERTY_VALUE_MAX] = {0};
  property_get(key, value, fallback);
  return value[0] != '\0' ? std::string(value) : std::string(fallback);
}

}  // namespace cardreader

#endif  // PERIPHERALS_CARDREADER_PORT_DEVICE_OPS_H
