// Imager camera device: the abstract device the IAL_ functions forward to and
// the SX7100 imager, whose frames arrive through the camera driver (the
// camera node or the camera ioctl hook).
#ifndef PERIPHERALS_IMAGER_CAMERA_SX7100_H
#define PERIPHERALS_IMAGER_CAMERA_SX7100_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "peripherals/imager/ial.h"
#include "peripherals/imager/sal/sal.h"

namespace imager {

// Record whose address is the third argument of every camera ioctl.
struct LinuxIoctl_t {
  void* pIn;
  void* pOut;
  uint32_t dwInMax;
  uint32_t dwOutMax;
  uint32_t dwBytesRet;  // bytes the driver wrote to pOut
  uint32_t dwRet;       // the driver's own status
};
static_assert(sizeof(LinuxIoctl_t) == 32 && offsetof(LinuxIoctl_t, dwRet) == 28);

constexpr uint32_t kMaxDriverBuffers = 8;

// Output of buffer allocation.
struct DrvBufferInfo_t {
  uint32_t nNumBuffers;
  uint32_t nBufferSize;
  uint8_t* ppBuffers[kMaxDriverBuffers];
};
static_assert(sizeof(DrvBufferInfo_t) == 72 && offsetof(DrvBufferInfo_t, ppBuffers) == 8);

// Camera driver requests (plain codes, not encoded ioctl numbers).
enum : uint32_t {
  SX71_IOCTL_START_ACQ = 2,
  SX71_IOCTL_GET_BUFFER = 3,
  SX71_IOCTL_SUBMIT_BUFFER = 4,
  SX71_IOCTL_STOP_ACQ = 7,
  SX71_IOCTL_SET_MODE = 8,
  SX71_IOCTL_ALLOC_BUFFER = 9,
};
// Driver status of a GET_BUFFER that found no filled buffer (not logged).
constexpr uint32_t kDriverNoFrame = 21;

class ImagerDev {
 public:
  ImagerDev();
  virtual ~ImagerDev();
  virtual ICL_STAT Connect(IAL_CALLBACKS* callbacks) = 0;
  virtual ICL_STAT Disconnect() = 0;
  virtual ICL_STAT ReleaseFrameBuffer(IAL_IMAGE_DESC* desc) = 0;
  virtual ICL_STAT StartSession(IAL_MODE mode) = 0;
  virtual ICL_STAT StopSession() = 0;
  void Lock();
  void Unlock();

 protected:
  IAL_CALLBACKS IALCallbacks;
  std::atomic<int> fIsConnected;
  std::atomic<int> fInSession;
  IAL_MODE CaptureMode;
  SAL_MUTEX_OBJ LockObj;
};

class SX7100_LX : public ImagerDev {
 public:
  SX7100_LX();
  ~SX7100_LX() override;
  ICL_STAT Connect(IAL_CALLBACKS* callbacks) override;
  ICL_STAT Disconnect() override;
  ICL_STAT ReleaseFrameBuffer(IAL_IMAGE_DESC* desc) override;
  ICL_STAT StartSession(IAL_MODE mode) override;
  ICL_STAT StopSession() override;

  // Sets the frame event: the connection thread then collects filled frames.
  ICL_STAT FrameReady();
  bool setCamIOCtl(PFNCAMIOCTL fn, void* context);
  // Reads CamDevName and IALPriority (done by the constructor).
  void ReadCameraConfig();
  const char* CameraNode() const { return szCamDev; }
  // The frame-ready event while connected (diagnostics).
  SAL_EVENT_OBJ FrameEvent() const { return hFrameEvent; }

 private:
  bool ctl_CAM(uint32_t code, void* in, uint32_t inLen, void* out, uint32_t outLen, uint32_t* bytesRet,
               uint32_t* drvStatus);
  ICL_STAT get_next_frame_buffer(IAL_IMAGE_DESC** desc);
  void handle_events();
  static void* connection_thread(void* self);
  void CloseCamera();

  int hCamera;
  PFNCAMIOCTL pfnCamIOCtl;
  void* pCamCtx;
  SAL_THREAD_OBJ hThread;
  SAL_EVENT_OBJ hFrameEvent;
  uint32_t dwFrameCount;
  DrvBufferInfo_t BufInfo;
  IAL_IMAGE_DESC FrameDescriptors[kMaxDriverBuffers];
  char szCamDev[32];
  uint32_t dwPriority;
  // Buffers handed to the service and not submitted to the driver again
  // since (bit per index): a driver that hands one out again is refused,
  // and only these go back to the driver on a release.
  uint32_t dwOutstanding = 0;
};

}  // namespace imager

#endif  // PERIPHERALS_IMAGER_CAMERA_SX7100_H
