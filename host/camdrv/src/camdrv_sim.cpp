/*
 * Plays the camera driver in memory, with buffers that move between two queues. A submit puts an
 * index in the submitted queue, Fill writes a pattern into that buffer and moves the index to the
 * filled queue, and a get-buffer request takes it from there. Hook and Ioctl both end in Serve,
 * which logs each request before answering it. One mutex guards the queues, the log and the test's
 * injected failures, and a condition variable wakes tests waiting for a request.
 */
#include "hostsub/camdrv_sim.h"

#include <errno.h>

#include <algorithm>
#include <cstring>

namespace hostsub {

namespace {
constexpr uint32_t kAddressSlots = 8;
// Layout of the allocation output: count, size, then 8 buffer addresses.
constexpr uint32_t kAllocBytes = 8 + kAddressSlots * sizeof(void*);
}  // namespace

// At most eight buffers are real, but the reported number stays as asked: 10 gives eight buffers
// and a report of 10. The vectors are not resized afterwards, so the addresses handed out by
// kCamAlloc stay valid.
CameraDriverSim::CameraDriverSim(uint32_t buffers, uint32_t bufferSize)
    : count_(std::min(buffers, kAddressSlots)), size_(bufferSize), reported_(buffers) {
  buffers_.assign(count_, std::vector<uint8_t>(size_, 0));
}

int CameraDriverSim::Hook(void* self, uint32_t code, void* record) {
  auto* sim = static_cast<CameraDriverSim*>(self);
  return sim->Serve(code, static_cast<CamRequest*>(record));
}

// Every successful open returns the same descriptor, and opens_ counts successes only; Close does
// not lower it.
int CameraDriverSim::Open(const char* path, int) {
  std::lock_guard<std::mutex> g(mu_);
  if (path == nullptr || path_ != path) {
    errno = ENOENT;
    return -1;
  }
  ++opens_;
  return kFd;
}

int CameraDriverSim::Close(int fd) {
  if (fd != kFd) {
    errno = EBADF;
    return -1;
  }
  return 0;
}

int CameraDriverSim::Ioctl(int fd, unsigned long code, void* record) {
  if (fd != kFd) {
    errno = EBADF;
    return -1;
  }
  return Serve(static_cast<uint32_t>(code), static_cast<CamRequest*>(record));
}

void CameraDriverSim::SetPath(const std::string& path) {
  std::lock_guard<std::mutex> g(mu_);
  path_ = path;
}

int CameraDriverSim::Serve(uint32_t code, CamRequest* r) {
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (auto it = actions_.find(code); it != actions_.end()) action = it->second;
  }
  // Runs on a copy and with the mutex free, because the action may call Fill, HandOut or
  // OnRequest, which lock the same non-recursive mutex.
  if (action) action();
  std::lock_guard<std::mutex> g(mu_);
  // Logged after the action has returned but before any check, so requests that fail or carry a
  // null record are counted too.
  codes_.push_back(code);
  cv_.notify_all();
  if (r == nullptr) {
    errno = EFAULT;
    return -1;
  }
  // A failure shows in two places: the driver status in the record, and -1 with EIO for the
  // caller.
  auto fail = [&](uint32_t status) {
    r->status = status;
    errno = EIO;
    return -1;
  };
  if (auto it = failNext_.find(code); it != failNext_.end()) {
    const uint32_t status = it->second;
    // Removed on use, so only one request fails.
    failNext_.erase(it);
    return fail(status);
  }
  switch (code) {
    case kCamAlloc: {
      if (r->out == nullptr || r->outMax < kAllocBytes) return fail(kCamBadRecord);
      auto* out = static_cast<uint8_t*>(r->out);
      std::memcpy(out, &reported_, 4);
      std::memcpy(out + 4, &size_, 4);
      for (uint32_t i = 0; i < kAddressSlots; ++i) {
        // Slots beyond the real buffers get null addresses, even when the reported count is
        // larger.
        uint8_t* p = i < count_ ? buffers_[i].data() : nullptr;
        std::memcpy(out + 8 + i * sizeof(void*), &p, sizeof(void*));
      }
      r->bytesReturned = kAllocBytes;
      return 0;
    }
    case kCamSetMode: {
      uint32_t mode = 0;
      if (r->in == nullptr || r->inMax < 4) return fail(kCamBadRecord);
      std::memcpy(&mode, r->in, 4);
      return mode == 1 ? 0 : fail(kCamBadRecord);
    }
    case kCamSubmit: {
      uint32_t index = 0;
      if (r->in == nullptr || r->inMax < 4) return fail(kCamBadRecord);
      std::memcpy(&index, r->in, 4);
      if (index >= count_) return fail(kCamBadIndex);
      // An index already in either queue is not added again, yet the request succeeds. This keeps
      // a buffer from being refilled before it has been handed out.
      if (std::find(submitted_.begin(), submitted_.end(), index) == submitted_.end() &&
          std::find(filled_.begin(), filled_.end(), index) == filled_.end()) {
        submitted_.push_back(index);
      }
      return 0;
    }
    case kCamStart:
      acquiring_ = true;
      return 0;
    case kCamStop:
      // Stopping also drops filled frames nobody fetched, so buffers must be submitted again
      // before the next Fill can use them.
      acquiring_ = false;
      submitted_.clear();
      filled_.clear();
      return 0;
    case kCamGetBuffer: {
      if (r->out == nullptr || r->outMax < 4) return fail(kCamBadRecord);
      uint32_t index = 0;
      // A forced index is not checked against count_, so a test can hand out an invalid one. The
      // filled queue is left as it was.
      if (handOut_) {
        index = *handOut_;
        handOut_.reset();
      } else {
        if (filled_.empty()) return fail(kCamNoFrame);
        index = filled_.front();
        filled_.pop_front();
      }
      std::memcpy(r->out, &index, 4);
      r->bytesReturned = 4;
      return 0;
    }
    default:
      return fail(kCamBadRecord);
  }
}

int CameraDriverSim::Fill(int n) {
  std::lock_guard<std::mutex> g(mu_);
  int done = 0;
  while (acquiring_ && done < n && !submitted_.empty()) {
    const uint32_t index = submitted_.front();
    submitted_.pop_front();
    ++fills_;
    std::vector<uint8_t>& b = buffers_[index];
    // For fill number 258 (0x102) every byte becomes 2, then the first four bytes are overwritten
    // with the full number.
    std::fill(b.begin(), b.end(), static_cast<uint8_t>(fills_));
    if (b.size() >= 4) std::memcpy(b.data(), &fills_, 4);
    filled_.push_back(index);
    ++done;
  }
  return done;
}

void CameraDriverSim::FailNext(uint32_t code, uint32_t status) {
  std::lock_guard<std::mutex> g(mu_);
  failNext_[code] = status;
}

void CameraDriverSim::OnRequest(uint32_t code, std::function<void()> action) {
  std::lock_guard<std::mutex> g(mu_);
  actions_[code] = std::move(action);
}

void CameraDriverSim::ReportBuffers(uint32_t count) {
  std::lock_guard<std::mutex> g(mu_);
  reported_ = count;
}

void CameraDriverSim::HandOut(uint32_t index) {
  std::lock_guard<std::mutex> g(mu_);
  handOut_ = index;
}

uint32_t CameraDriverSim::Count(uint32_t code) const {
  std::lock_guard<std::mutex> g(mu_);
  return static_cast<uint32_t>(std::count(codes_.begin(), codes_.end(), code));
}

// The count covers the simulator's whole life, so requests made before this call also satisfy it.
// The mutex is released while waiting, which lets Serve add to the log.
bool CameraDriverSim::WaitForCount(uint32_t code, uint32_t n, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, limit, [&] {
    return static_cast<uint32_t>(std::count(codes_.begin(), codes_.end(), code)) >= n;
  });
}

std::vector<uint32_t> CameraDriverSim::Codes() const {
  std::lock_guard<std::mutex> g(mu_);
  return codes_;
}

// Lists only buffers still waiting to be filled; filled ones have left this queue.
std::vector<uint32_t> CameraDriverSim::Submitted() const {
  std::lock_guard<std::mutex> g(mu_);
  return {submitted_.begin(), submitted_.end()};
}

bool CameraDriverSim::Acquiring() const {
  std::lock_guard<std::mutex> g(mu_);
  return acquiring_;
}

int CameraDriverSim::OpenCount() const {
  std::lock_guard<std::mutex> g(mu_);
  return opens_;
}

}  // namespace hostsub
