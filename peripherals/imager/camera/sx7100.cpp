// The SX7100 imager's camera path: buffer ring, sessions and the connection
// thread that hands filled frames to the scanner service.
#include "peripherals/imager/camera/sx7100.h"

#include <errno.h>
#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "peripherals/imager/config/icl_config.h"
#include "peripherals/imager/debug/dbg_log.h"
#include "peripherals/imager/port/imager_ops.h"

namespace imager {

namespace {
constexpr const char* kDefaultCamDev = "/dev/video0";
constexpr uint32_t kJoinMs = 2500;
constexpr uint32_t kFrameWaitMs = 2000;

// The device whose connection thread runs on this thread, and whether a
// Disconnect made on it (from inside a frame callback) has ended that
// connection: the thread then leaves after the callback and destroys its own
// frame event, since nobody can wait for it to end.
thread_local const SX7100_LX* t_connection = nullptr;
thread_local bool t_disconnected = false;
}  // namespace

ImagerDev::ImagerDev()
    : IALCallbacks{}, fIsConnected(0), fInSession(0), CaptureMode(IAL_MODE_VIDEO), LockObj(SAL_MutexCreate()) {}

ImagerDev::~ImagerDev() { SAL_MutexDestroy(LockObj); }

void ImagerDev::Lock() { SAL_MutexEnter(LockObj); }

void ImagerDev::Unlock() { SAL_MutexExit(LockObj); }

SX7100_LX::SX7100_LX() {
  Lock();
  hCamera = -1;
  pfnCamIOCtl = nullptr;
  pCamCtx = nullptr;
  hThread = SAL_INVALID_HANDLE;
  hFrameEvent = SAL_INVALID_HANDLE;
  dwFrameCount = 0;
  dwPriority = 0;
  std::memset(&BufInfo, 0, sizeof(BufInfo));
  std::memset(FrameDescriptors, 0, sizeof(FrameDescriptors));
  std::memset(szCamDev, 0, sizeof(szCamDev));
  ReadCameraConfig();
  Unlock();
}

SX7100_LX::~SX7100_LX() { CloseCamera(); }

void SX7100_LX::ReadCameraConfig() {
  Lock();
  char dev[sizeof(szCamDev)] = {0};
  if (SAL_GetSysProperty(SAL_PROP_CAMDEVICE, dev, sizeof(dev), nullptr) == 0) {
    std::snprintf(szCamDev, sizeof(szCamDev), "%s", kDefaultCamDev);
    ICL_TRACE(kTraceError, "SX7100:init_CAM() - SAL_GetSysProperty(CAMDevice) FAILED, using %s", szCamDev);
  } else if (!IsCameraNode(dev)) {
    // The file may lie on shared storage: open only a camera node.
    std::snprintf(szCamDev, sizeof(szCamDev), "%s", kDefaultCamDev);
    ICL_TRACE(kTraceError, "SX7100:init_CAM() - CamDevName %s is no camera node, using %s", dev, szCamDev);
  } else {
    std::snprintf(szCamDev, sizeof(szCamDev), "%s", dev);
  }
  int priority = 0;
  if (SAL_GetSysProperty(SAL_PROP_IALTHREADPRIORITY, &priority, sizeof(priority), nullptr) == 0) {
    priority = 0;
    ICL_TRACE(kTraceError, "SX7100:init_CAM() - SAL_GetSysProperty(ThdPriority) FAILED, using %u", 0u);
  }
  dwPriority = static_cast<uint32_t>(priority);
  ICL_TRACE(kTraceProgress, "SX7100:init_CAM() Dev=%s Pri=%u", szCamDev, dwPriority);
  Unlock();
}

bool SX7100_LX::ctl_CAM(uint32_t code, void* in, uint32_t inLen, void* out, uint32_t outLen, uint32_t* bytesRet,
                        uint32_t* drvStatus) {
  LinuxIoctl_t io = {in, out, inLen, outLen, 0, 0};
  int ret = -1;
  int err = 0;
  if (hCamera >= 0) {
    ret = Ops().ioctl(hCamera, code, &io);
    err = errno;
  } else if (pfnCamIOCtl != nullptr) {
    ICL_TRACE(kTraceVerbose, "SX7100:ctl_CAM - Calling pfnCamIOCtl(%p, %u, %p:%p,%u,%p,%u)", pCamCtx, code,
              static_cast<void*>(&io), in, inLen, out, outLen);
    ICL_TRACE(kTraceVerbose, "SX7100:ctl_CAM - sizeof(LinuxIoctl_t)=%u", static_cast<unsigned>(sizeof(LinuxIoctl_t)));
    ret = pfnCamIOCtl(pCamCtx, code, &io);
    err = errno;
  } else {
    err = ENODEV;
  }
  if (bytesRet != nullptr) *bytesRet = io.dwBytesRet;
  if (drvStatus != nullptr) *drvStatus = io.dwRet;
  if (ret != -1) return true;
  if (!(code == SX71_IOCTL_GET_BUFFER && io.dwRet == kDriverNoFrame)) {
    ICL_TRACE(kTraceError, "<SX7100:ctl_CAM ctl=%d FAILED io.dwRet=%u, errno=%d", static_cast<int>(code), io.dwRet,
              err);
  }
  return false;
}

bool SX7100_LX::setCamIOCtl(PFNCAMIOCTL fn, void* context) {
  Lock();
  pfnCamIOCtl = fn;
  pCamCtx = context;
  ICL_TRACE(kTraceDetail, "SX7100:setCamIOCtl: pfn=%p pCtx=%08X", reinterpret_cast<void*>(fn),
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(context)));
  Unlock();
  return true;
}

ICL_STAT SX7100_LX::FrameReady() {
  Lock();
  const bool ok = fIsConnected.load() != 0 && SAL_EventSet(hFrameEvent) != 0;
  Unlock();
  return ok ? ICL_STAT_SUCCESS : ICL_STAT_FAILED;
}

void SX7100_LX::CloseCamera() {
  if (hCamera >= 0) {
    Ops().close(hCamera);
    hCamera = -1;
  }
}

ICL_STAT SX7100_LX::Connect(IAL_CALLBACKS* callbacks) {
  ICL_STAT ret = ICL_STAT_FAILED;
  Lock();
  if (callbacks != nullptr) {
    IALCallbacks = *callbacks;
  } else {
    IALCallbacks = IAL_CALLBACKS{};
  }
  ICL_TRACE(kTraceVerbose, ">SX7100:Connect %d", fIsConnected.load());
  if (fIsConnected.load() != 0) {
    StopSession();
    Unlock();
    return ICL_STAT_SUCCESS;
  }
  bool ok = false;
  do {
    hFrameEvent = SAL_EventCreate(0);
    if (hFrameEvent == SAL_INVALID_HANDLE) break;
    if (pfnCamIOCtl == nullptr) {
      ICL_TRACE(kTraceProgress, "SX7100:open_CAM(%s)", szCamDev);
      hCamera = Ops().open(szCamDev, O_RDWR);
      if (hCamera < 0) {
        ICL_TRACE(kTraceError, "SX7100:open_CAM(%s) FAILED Error=%d", szCamDev, errno);
        hCamera = -1;
        break;
      }
    }
    ICL_TRACE(kTraceCalls, "SX7100:Connect - Calling ctl_CAM(SX71_IOCTL_ALLOC_BUFFER(%u), pBufOut=%p:%u)",
              SX71_IOCTL_ALLOC_BUFFER, static_cast<void*>(&BufInfo), static_cast<unsigned>(sizeof(BufInfo)));
    // The whole record is cleared: a driver that answers with less than the
    // record must not leave addresses of an earlier connection in place.
    std::memset(&BufInfo, 0, sizeof(BufInfo));
    uint32_t status = 0;
    if (!ctl_CAM(SX71_IOCTL_ALLOC_BUFFER, nullptr, 0, &BufInfo, sizeof(BufInfo), nullptr, &status)) {
      ICL_TRACE(kTraceError, "SX7100:Connect() - Failed to allocate buffer in camera driver - %u", status);
      break;
    }
    if (BufInfo.nNumBuffers > kMaxDriverBuffers) {
      // The frame table and the buffer addresses hold 8 entries.
      ICL_TRACE(kTraceError, "SX7100:Connect() - driver offers %u buffers, at most %u supported", BufInfo.nNumBuffers,
                kMaxDriverBuffers);
      std::memset(&BufInfo, 0, sizeof(BufInfo));
      break;
    }
    // Every buffer handed to the service must be one: an address and a size.
    uint32_t missing = 0;
    for (uint32_t i = 0; i < BufInfo.nNumBuffers; ++i) missing += BufInfo.ppBuffers[i] == nullptr ? 1u : 0u;
    if (BufInfo.nNumBuffers != 0 && (missing != 0 || BufInfo.nBufferSize == 0)) {
      ICL_TRACE(kTraceError, "SX7100:Connect() - driver buffers unusable: %u of %u without address, %u bytes each",
                missing, BufInfo.nNumBuffers, BufInfo.nBufferSize);
      std::memset(&BufInfo, 0, sizeof(BufInfo));
      break;
    }
    fIsConnected.store(1);
    dwFrameCount = 0;
    dwOutstanding = 0;
    ICL_TRACE(kTraceCalls, "SX7100:Connect - Creating Brakka ICL system thread");
    hThread = SAL_ThreadCreate(&SX7100_LX::connection_thread, this);
    if (hThread == SAL_INVALID_HANDLE) {
      ICL_TRACE(kTraceError, "SX7100:Connect - Brakka ICL system thread creation failed - %u",
                static_cast<unsigned>(errno));
      break;
    }
    if (dwPriority >= 1 && dwPriority <= 255) {
      SAL_SetThreadPriority(hThread, dwPriority);
      ICL_TRACE(kTraceCalls, "ICL_IAL: thread priority = %u", dwPriority);
    }
    StopSession();
    ok = true;
  } while (false);
  if (ok) {
    ret = ICL_STAT_SUCCESS;
  } else {
    ICL_TRACE(kTraceError, "SX7100:Connect ERROR EXIT!!!");
    ICL_TRACE(kTraceProgress, "SX7100:close_CAM");
    CloseCamera();
    if (hFrameEvent != SAL_INVALID_HANDLE) SAL_EventDestroy(hFrameEvent);
    hFrameEvent = SAL_INVALID_HANDLE;
    fIsConnected.store(0);
  }
  Unlock();
  ICL_TRACE(kTraceCalls, "<SX7100:Connect ret=%d", static_cast<int>(ret));
  return ret;
}

ICL_STAT SX7100_LX::Disconnect() {
  Lock();
  StopSession();
  fIsConnected.store(0);
  SAL_EventSet(hFrameEvent);
  ICL_TRACE(kTraceProgress, "SX7100:close_CAM");
  CloseCamera();
  SAL_THREAD_OBJ thread = hThread;
  hThread = SAL_INVALID_HANDLE;
  // Called from a frame callback, on the connection thread: that thread
  // cannot be waited for here. It leaves when the callback returns and
  // destroys its frame event itself.
  const bool onConnectionThread = thread != SAL_INVALID_HANDLE && t_connection == this;
  if (onConnectionThread) {
    t_disconnected = true;
    hFrameEvent = SAL_INVALID_HANDLE;
  }
  // The connection thread needs the device lock to finish its drain: wait for
  // it without holding the lock.
  Unlock();
  int joined = SAL_WAIT_SIGNALLED;
  if (thread != SAL_INVALID_HANDLE) {
    if (!onConnectionThread) joined = SAL_ThreadJoin(thread, kJoinMs);
    SAL_ThreadDestroy(thread);  // the record stays until the thread has ended
  }
  Lock();
  if (hFrameEvent != SAL_INVALID_HANDLE) {
    if (joined == SAL_WAIT_SIGNALLED) {
      SAL_EventDestroy(hFrameEvent);
    } else {
      // A thread that outlived the wait may still look at its event.
      ICL_TRACE(kTraceError, "SX7100:Disconnect - thread did not end (%d), frame event left", joined);
    }
    hFrameEvent = SAL_INVALID_HANDLE;
  }
  ICL_TRACE(kTraceCalls, "SX7100:Disconnect - IAL got %d frame buffers", static_cast<int>(dwFrameCount));
  dwFrameCount = 0;
  dwOutstanding = 0;
  IALCallbacks = IAL_CALLBACKS{};
  fInSession.store(0);
  CaptureMode = IAL_MODE_VIDEO;
  Unlock();
  return ICL_STAT_SUCCESS;
}

ICL_STAT SX7100_LX::StartSession(IAL_MODE mode) {
  ICL_TRACE(kTraceCalls, ">SX7100:StartSession fInSession=%d", fInSession.load());
  ICL_STAT ret = ICL_STAT_FAILED;
  Lock();
  do {
    if (fInSession.load() != 0) break;
    // Without a connection no thread would collect the frames, and the
    // buffers may be those of an earlier connection.
    if (fIsConnected.load() == 0) {
      ICL_TRACE(kTraceError, "SX7100:StartSession not connected");
      break;
    }
    // The requested mode is checked before it is stored, so that one bad
    // request cannot leave a mode that refuses every later session.
    if (mode != IAL_MODE_SNAPSHOT && mode != IAL_MODE_VIDEO) {
      ICL_TRACE(kTraceError, "SX7100:StartSession invalid mode %d", static_cast<int>(mode));
      break;
    }
    uint32_t one = 1;
    if (!ctl_CAM(SX71_IOCTL_SET_MODE, &one, sizeof(one), nullptr, 0, nullptr, nullptr)) break;
    CaptureMode = mode;
    bool submitted = true;
    for (uint32_t i = 0; i < BufInfo.nNumBuffers; ++i) {
      uint32_t index = i;
      uint32_t status = 0;
      if (!ctl_CAM(SX71_IOCTL_SUBMIT_BUFFER, &index, sizeof(index), nullptr, 0, nullptr, &status)) {
        ICL_TRACE(kTraceError, "SX7100:StartSession SX71_IOCTL_SUBMIT_BUFFER %u FAILED with %u!!!", i, status);
        submitted = false;
        break;
      }
      dwOutstanding &= ~(1u << i);
    }
    if (!submitted) break;
    uint32_t status = 0;
    if (!ctl_CAM(SX71_IOCTL_START_ACQ, nullptr, 0, nullptr, 0, nullptr, &status)) {
      ICL_TRACE(kTraceError, "SX7100:StartSession SX71_IOCTL_START_ACQ FAILED with %u!!!", status);
      break;
    }
    fInSession.store(1);
    ret = ICL_STAT_SUCCESS;
  } while (false);
  Unlock();
  ICL_TRACE(kTraceCalls, "<SX7100:StartSession ret=%d", static_cast<int>(ret));
  return ret;
}

ICL_STAT SX7100_LX::StopSession() {
  ICL_TRACE(kTraceCalls, ">SX7100:StopSession");
  // Cleared before locking, so that a running drain ends after this frame.
  fInSession.store(0);
  Lock();
  ctl_CAM(SX71_IOCTL_STOP_ACQ, nullptr, 0, nullptr, 0, nullptr, nullptr);
  Unlock();
  ICL_TRACE(kTraceCalls, "<SX7100:StopSession");
  return ICL_STAT_SUCCESS;
}

ICL_STAT SX7100_LX::ReleaseFrameBuffer(IAL_IMAGE_DESC* desc) {
  if (desc == nullptr) return ICL_STAT_FAILED;
  const uint32_t id = desc->FrameID;
  Lock();
  ICL_STAT ret = ICL_STAT_FAILED;
  if (id >= BufInfo.nNumBuffers) {
    ICL_TRACE(kTraceError, "ReleaseFrameBuf: FAILED Invalid BufID=%u", id);
  } else {
    if ((dwOutstanding & (1u << id)) == 0) {
      // The driver has this buffer already (never handed out, released
      // before, or resubmitted by a session start): submitting it again
      // would queue it twice and have it filled under a frame in use.
      ICL_TRACE(kTraceError, "ReleaseFrameBuf: FAILED BufID=%u is not held", id);
    } else if (fInSession.load() != 0) {
      uint32_t index = id;
      ret = ctl_CAM(SX71_IOCTL_SUBMIT_BUFFER, &index, sizeof(index), nullptr, 0, nullptr, nullptr) ? ICL_STAT_SUCCESS
                                                                                                  : ICL_STAT_FAILED;
      if (ret == ICL_STAT_SUCCESS) dwOutstanding &= ~(1u << id);
    }
    ICL_TRACE(kTraceCalls, "releaseFrameBuf: BufID=%u, ret=%d", id, static_cast<int>(ret));
  }
  Unlock();
  return ret;
}

ICL_STAT SX7100_LX::get_next_frame_buffer(IAL_IMAGE_DESC** desc) {
  if (fIsConnected.load() == 0 || fInSession.load() == 0) {
    ICL_TRACE(kTraceError, "get_next_frbuf: FAILED no connect/session");
    return ICL_STAT_FAILED;
  }
  uint32_t index = 0;
  if (!ctl_CAM(SX71_IOCTL_GET_BUFFER, nullptr, 0, &index, sizeof(index), nullptr, nullptr)) {
    ICL_TRACE(kTraceCalls, "get_next_frbuf: No buffer");
    return ICL_STAT_NOBUFFER;
  }
  if (index >= BufInfo.nNumBuffers) {
    ICL_TRACE(kTraceError, "get_next_frbuf: bufnum (%x) > max", index);
    return ICL_STAT_FAILED;
  }
  if ((dwOutstanding & (1u << index)) != 0) {
    // The service still holds this buffer: handing it out again would give
    // it the same memory twice while the driver fills it.
    ICL_TRACE(kTraceError, "get_next_frbuf: driver handed out BufID=%u again", index);
    return ICL_STAT_FAILED;
  }
  dwOutstanding |= 1u << index;
  IAL_IMAGE_DESC& d = FrameDescriptors[index];
  d = IAL_IMAGE_DESC{};
  d.ICLImage.pFrame = BufInfo.ppBuffers[index];
  d.ICLImage.udwMaxLength = BufInfo.nBufferSize;
  d.udwFrameSeqNum = ++dwFrameCount;
  d.FrameID = index;
  *desc = &d;
  if (CaptureMode == IAL_MODE_SNAPSHOT) {
    ICL_TRACE(kTraceCalls, " get_next_frbuf: IAL_MODE_SNAPSHOT - stop session");
    StopSession();
  }
  ICL_TRACE(kTraceDetail, "<get_next_frbuf: SUCCESS BufID=%u", index);
  return ICL_STAT_SUCCESS;
}

void* SX7100_LX::connection_thread(void* self) {
  static_cast<SX7100_LX*>(self)->handle_events();
  return nullptr;
}

void SX7100_LX::handle_events() {
  ICL_TRACE(kTraceProgress, ">IAL thread - SX7100:handle_events STARTED");
  // Set before the thread was started and kept until it has ended.
  const SAL_EVENT_OBJ event = hFrameEvent;
  if (event == SAL_INVALID_HANDLE || event == nullptr) return;
  t_connection = this;
  t_disconnected = false;
  while (fIsConnected.load() != 0 && !t_disconnected) {
    const int ret = SAL_WaitForSingleObject(event, kFrameWaitMs);
    ICL_TRACE(kTraceVerbose, "handle_events: Wait ret=%d", ret);
    if (fIsConnected.load() == 0) break;
    if (ret == SAL_WAIT_TIMEOUT) continue;
    if (ret != SAL_WAIT_SIGNALLED) {
      ICL_TRACE(kTraceProgress, "IAL thread wait FAILED ret=%d EXITING!!!", ret);
      return;
    }
    Lock();
    IAL_IMAGE_DESC* desc = nullptr;
    // At most one frame per driver buffer in one wake: a driver that reports
    // frames without end must not hold the device lock (and every IAL call
    // that needs it) for ever. Frames filled meanwhile come with their own
    // frame-ready call.
    for (uint32_t handed = 0; !t_disconnected && handed < BufInfo.nNumBuffers &&
                              get_next_frame_buffer(&desc) == ICL_STAT_SUCCESS;
         ++handed) {
      const IAL_FRAME_AVAIL_CALLBACK cb = IALCallbacks.FrameAvailCallback;
      const ICL_STAT kept = cb != nullptr ? cb(this, IALCallbacks.userArg, desc) : ICL_STAT_FAILED;
      // After a Disconnect inside the callback the buffer went back with the
      // connection (and a connection made since has its own ring).
      if (kept != ICL_STAT_SUCCESS && !t_disconnected) ReleaseFrameBuffer(desc);
    }
    Unlock();
    if (t_disconnected) break;
    SAL_Sleep(1);
  }
  ICL_TRACE(kTraceProgress, "<SX7100:handle_events EXITING!!! fIsConnected=%d", fIsConnected.load());
  if (t_disconnected) SAL_EventDestroy(event);
  t_connection = nullptr;
  t_disconnected = false;
}

}  // namespace imager
