/*
 * Stands in for serial hardware in tests by answering open, close and ioctl calls itself. Opening
 * the UART path yields a real pseudo-terminal slave, so bytes pass through the kernel to Send and
 * Receive on the master; control nodes get made-up descriptor numbers that exist only in
 * open_controls_. Close and Ioctl look a descriptor up there to tell the two kinds apart. One
 * mutex guards the request log, the open controls and the failure and reply settings.
 */
#include "hostsub/serial_rig.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace hostsub {

SerialRig::SerialRig(std::string uart_path, std::vector<std::string> control_paths)
    : uart_path_(std::move(uart_path)), control_paths_(std::move(control_paths)) {
  int slave = -1;
  char name[256] = {0};
  if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  slave_path_ = name;
  // The slave is opened again by the library; this first descriptor only
  // keeps the pair alive until then.
  close(slave);
  // Raw master side: what the library sends arrives unchanged.
  struct termios t;
  tcgetattr(master_, &t);
  cfmakeraw(&t);
  tcsetattr(master_, TCSANOW, &t);
}

SerialRig::~SerialRig() {
  if (master_ >= 0) close(master_);
}

void SerialRig::HangUp() {
  if (master_ >= 0) close(master_);
  // With -1 the destructor skips a second close, Send fails, and Receive waits out its timeout,
  // since poll ignores a negative descriptor.
  master_ = -1;
}

cardreader::DeviceOps SerialRig::DeviceOps() {
  // Operations not replaced below stay as SystemDeviceOps supplies them. The lambdas hold this, so
  // the rig must outlive every copy of the returned ops.
  cardreader::DeviceOps ops = cardreader::SystemDeviceOps();
  ops.open = [this](const char* p, int f) { return Open(p, f); };
  ops.close = [this](int fd) { return Close(fd); };
  ops.ioctl = [this](int fd, unsigned long r, void* a) { return Ioctl(fd, r, a); };
  return ops;
}

int SerialRig::Open(const char* path, int flags) {
  const std::string p = path != nullptr ? path : "";
  std::lock_guard<std::mutex> lock(mutex_);
  if (p == uart_path_) {
    if (fail_uart_) {
      errno = ENOENT;
      return -1;
    }
    return ::open(slave_path_.c_str(), flags);
  }
  if (std::find(control_paths_.begin(), control_paths_.end(), p) != control_paths_.end()) {
    if (fail_control_) {
      errno = ENOENT;
      return -1;
    }
    // Numbers only go up: the first open gets 10000 and the next 10001, even if 10000 was closed,
    // so Ioctl finds no entry for a stale descriptor.
    const int fd = next_fake_++;
    ++control_opens_;
    open_controls_.emplace_back(fd, p);
    return fd;
  }
  errno = ENOENT;
  return -1;
}

int SerialRig::Close(int fd) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(open_controls_.begin(), open_controls_.end(), [fd](const auto& e) { return e.first == fd; });
    if (it != open_controls_.end()) {
      open_controls_.erase(it);
      return 0;
    }
  }
  return ::close(fd);
}

int SerialRig::Ioctl(int fd, unsigned long request, void* arg) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(open_controls_.begin(), open_controls_.end(), [fd](const auto& e) { return e.first == fd; });
  // UART descriptors are not in open_controls_ either, so an ioctl on one also ends here.
  if (it == open_controls_.end()) {
    errno = EBADF;
    return -1;
  }
  requests_.push_back({it->second, request, reinterpret_cast<intptr_t>(arg)});
  // Compared as int to match SetStatusReply's parameter. Without a fill the call still succeeds
  // and leaves the argument alone.
  if (static_cast<int>(request) == status_request_ && status_fill_ && arg != nullptr) {
    *static_cast<int*>(arg) = status_value_;
  }
  return 0;
}

struct termios SerialRig::MasterSettings() const {
  struct termios t;
  std::memset(&t, 0, sizeof(t));
  tcgetattr(master_, &t);
  return t;
}

bool SerialRig::Send(const std::vector<uint8_t>& data) const {
  size_t done = 0;
  while (done < data.size()) {
    // A write may take only part of the data, so the next one starts at done.
    const ssize_t n = ::write(master_, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::vector<uint8_t> SerialRig::Receive(size_t n, int timeout_ms) const {
  std::vector<uint8_t> out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (out.size() < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast drops fractions: with 0.6 ms left the count is 0 and the loop ends. A timeout of 0
    // thus returns nothing, even when bytes are waiting.
    if (left.count() <= 0) break;
    struct pollfd p = {master_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    uint8_t buf[4096];
    const ssize_t r = ::read(master_, buf, std::min(sizeof(buf), n - out.size()));
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  return out;
}

std::vector<DeviceRequest> SerialRig::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void SerialRig::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
  // Only the total restarts; descriptors still open stay counted by OpenControlCount.
  control_opens_ = 0;
}

void SerialRig::FailControlOpens(bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_control_ = fail;
}

void SerialRig::FailUartOpens(bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_uart_ = fail;
}

void SerialRig::SetStatusReply(int request, bool fill, int value) {
  std::lock_guard<std::mutex> lock(mutex_);
  status_request_ = request;
  status_fill_ = fill;
  status_value_ = value;
}

int SerialRig::OpenControlCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(open_controls_.size());
}

}  // namespace hostsub

namespace hostsub {

int SerialRig::ControlOpens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return control_opens_;
}

}  // namespace hostsub
