// In-process substitute of the imager's camera driver: it answers the private
// request codes of the camera node (or of the camera ioctl hook) with a ring
// of real frame buffers that the test fills on demand. Test-only; the device
// has the real driver.
#ifndef HOSTSUB_CAMDRV_SIM_H
#define HOSTSUB_CAMDRV_SIM_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hostsub {

// The driver's request record (32 bytes, 64-bit pointers).
struct CamRequest {
  void* in;
  void* out;
  uint32_t inMax;
  uint32_t outMax;
  uint32_t bytesReturned;
  uint32_t status;
};

static_assert(sizeof(CamRequest) == 32);

// Request codes the driver understands.
enum : uint32_t {
  kCamStart = 2,
  kCamGetBuffer = 3,
  kCamSubmit = 4,
  kCamStop = 7,
  kCamSetMode = 8,
  kCamAlloc = 9,
};

// Driver statuses.
constexpr uint32_t kCamNoFrame = 21;
constexpr uint32_t kCamBadIndex = 22;
constexpr uint32_t kCamBadRecord = 23;

class CameraDriverSim {
 public:
  CameraDriverSim(uint32_t buffers, uint32_t bufferSize);

  // Camera ioctl hook form: `self` is the simulator.
  static int Hook(void* self, uint32_t code, void* record);
  // Camera node form (the library's device seam calls these).
  int Open(const char* path, int flags);
  int Close(int fd);
  int Ioctl(int fd, unsigned long code, void* record);
  bool OwnsFd(int fd) const { return fd == kFd; }
  void SetPath(const std::string& path);
  const std::string& Path() const { return path_; }

  // Fills up to `n` submitted buffers (while acquiring), in submission order;
  // returns how many were filled. Byte 0..3 of a filled buffer hold the
  // running fill number (from 1), the rest the fill number's low byte.
  int Fill(int n);
  // The next request of `code` fails with `status`.
  void FailNext(uint32_t code, uint32_t status);
  // Runs `action` on the calling thread whenever a request of `code` arrives,
  // before it is served and outside the simulator's lock.
  void OnRequest(uint32_t code, std::function<void()> action);
  // Buffer allocation reports `count` buffers (only 8 addresses fit).
  void ReportBuffers(uint32_t count);
  // The next GET_BUFFER hands out `index` whatever is filled.
  void HandOut(uint32_t index);

  uint32_t Count(uint32_t code) const;
  // Waits up to `limit` until `n` requests of `code` have arrived.
  bool WaitForCount(uint32_t code, uint32_t n, std::chrono::milliseconds limit) const;
  std::vector<uint32_t> Codes() const;
  std::vector<uint32_t> Submitted() const;
  bool Acquiring() const;
  int OpenCount() const;
  const uint8_t* Buffer(uint32_t index) const { return buffers_[index].data(); }

 private:
  static constexpr int kFd = 4100;
  int Serve(uint32_t code, CamRequest* r);

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::string path_ = "/dev/video0";
  uint32_t count_;
  uint32_t size_;
  uint32_t reported_;
  std::vector<std::vector<uint8_t>> buffers_;
  std::deque<uint32_t> submitted_;
  std::deque<uint32_t> filled_;
  bool acquiring_ = false;
  uint32_t fills_ = 0;
  int opens_ = 0;
  std::map<uint32_t, uint32_t> failNext_;
  std::optional<uint32_t> handOut_;
  std::map<uint32_t, std::function<void()>> actions_;
  std::vector<uint32_t> codes_;
};

}  // namespace hostsub

#endif  // HOSTSUB_CAMDRV_SIM_H
