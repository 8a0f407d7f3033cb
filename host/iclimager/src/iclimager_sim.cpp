/*
 * Simulates an I2C device behind open, close and ioctl calls so that driver code can run without
 * hardware. A write stores its bytes as the last command, and a later read answers with that
 * command's first byte followed by the payload. Counters set by the test make coming transfers
 * fail, stay silent or lie. One mutex guards all state, and transfers that pass the request checks
 * are logged.
 */
#include "hostsub/iclimager_sim.h"

#include <errno.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <algorithm>

namespace hostsub {

ImagerI2cSim::ImagerI2cSim(uint16_t address) : address_(address) {}

int ImagerI2cSim::Open(const char* path, int) {
  std::lock_guard<std::mutex> g(mu_);
  if (path == nullptr || std::find(nodes_.begin(), nodes_.end(), path) == nodes_.end()) {
    errno = ENOENT;
    return -1;
  }
  // A repeated open returns the same descriptor, so a single Close ends them all.
  opened_.push_back(path);
  open_ = true;
  return kFd;
}

int ImagerI2cSim::Close(int fd) {
  std::lock_guard<std::mutex> g(mu_);
  if (fd != kFd || !open_) {
    errno = EBADF;
    return -1;
  }
  open_ = false;
  return 0;
}

// Uses up one count of a fault setting. Zero means off, a positive value counts down, and a
// negative one stays on: 2 affects two transfers, -1 all of them.
bool ImagerI2cSim::Take(int& counter) {
  if (counter == 0) return false;
  if (counter > 0) --counter;
  return true;
}

int ImagerI2cSim::Ioctl(int fd, unsigned long request, void* arg) {
  std::lock_guard<std::mutex> g(mu_);
  if (fd != kFd || !open_) {
    errno = EBADF;
    return -1;
  }
  if (request != I2C_RDWR || arg == nullptr) {
    errno = EINVAL;
    return -1;
  }
  auto* data = static_cast<i2c_rdwr_ioctl_data*>(arg);
  if (data->nmsgs != 1 || data->msgs == nullptr) {
    errno = EINVAL;
    return -1;
  }
  i2c_msg& msg = data->msgs[0];
  const bool read = (msg.flags & I2C_M_RD) != 0;
  if ((msg.flags & ~I2C_M_RD) != 0 || msg.buf == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // Checked before the counters, so a wrong address is logged as failed without using up a planned
  // fault.
  if (msg.addr != address_) {
    log_.push_back({msg.addr, read, {}, false});
    errno = ENXIO;  // nobody acknowledges the address
    return -1;
  }
  if (!read) {
    if (Take(failWrites_)) {
      log_.push_back({msg.addr, false, {}, false});
      errno = EIO;
      return -1;
    }
    lastCommand_.assign(msg.buf, msg.buf + msg.len);
    log_.push_back({msg.addr, false, lastCommand_, true});
    return 1;
  }
  // Failure is tested before silence, and silence before lying, so a read uses up one kind of
  // fault at most.
  if (Take(failReads_)) {
    log_.push_back({msg.addr, true, {}, false});
    errno = EIO;
    return -1;
  }
  if (Take(silent_)) {
    log_.push_back({msg.addr, true, {}, true});
    return 1;
  }
  std::vector<uint8_t> answer;
  const uint8_t first = lastCommand_.empty() ? 0 : lastCommand_[0];
  // The lie is the command byte plus one, wrapping from 0xFF to 0x00, so it always differs.
  answer.push_back(Take(lie_) ? static_cast<uint8_t>(first + 1) : first);
  // Repeats the payload to fill the request: command 0x10 with length 6 and the default payload
  // gives 10 11 22 33 44 11.
  for (size_t i = 0; answer.size() < msg.len; ++i) answer.push_back(payload_.empty() ? 0 : payload_[i % payload_.size()]);
  // Matters for a zero-length read, where the echoed byte must be removed again before the copy.
  answer.resize(msg.len);
  std::copy(answer.begin(), answer.end(), msg.buf);
  log_.push_back({msg.addr, true, answer, true});
  return 1;
}

void ImagerI2cSim::SetNodes(std::vector<std::string> nodes) {
  std::lock_guard<std::mutex> g(mu_);
  nodes_ = std::move(nodes);
}
void ImagerI2cSim::SetPayload(std::vector<uint8_t> payload) {
  std::lock_guard<std::mutex> g(mu_);
  payload_ = std::move(payload);
}
void ImagerI2cSim::LieReads(int n) {
  std::lock_guard<std::mutex> g(mu_);
  lie_ = n;
}
void ImagerI2cSim::SilentReads(int n) {
  std::lock_guard<std::mutex> g(mu_);
  silent_ = n;
}
void ImagerI2cSim::FailWrites(int n) {
  std::lock_guard<std::mutex> g(mu_);
  failWrites_ = n;
}
void ImagerI2cSim::FailReads(int n) {
  std::lock_guard<std::mutex> g(mu_);
  failReads_ = n;
}
std::vector<I2cTransfer> ImagerI2cSim::Transfers() const {
  std::lock_guard<std::mutex> g(mu_);
  return log_;
}
int ImagerI2cSim::Writes() const {
  std::lock_guard<std::mutex> g(mu_);
  return static_cast<int>(std::count_if(log_.begin(), log_.end(), [](const I2cTransfer& t) { return !t.read; }));
}
int ImagerI2cSim::Reads() const {
  std::lock_guard<std::mutex> g(mu_);
  return static_cast<int>(std::count_if(log_.begin(), log_.end(), [](const I2cTransfer& t) { return t.read; }));
}
std::vector<std::string> ImagerI2cSim::Opened() const {
  std::lock_guard<std::mutex> g(mu_);
  return opened_;
}
bool ImagerI2cSim::IsOpen() const {
  std::lock_guard<std::mutex> g(mu_);
  return open_;
}

}  // namespace hostsub
