// The IAL_ functions: library-wide state and the command transaction.
#include "peripherals/imager/ial.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "peripherals/imager/camera/sx7100.h"
#include "peripherals/imager/config/icl_config.h"
#include "peripherals/imager/debug/dbg_log.h"
#include "peripherals/imager/i2c/i2c_interface.h"
#include "peripherals/imager/port/imager_ops.h"

using imager::I2cInterface;
using imager::kTraceCalls;
using imager::kTraceError;
using imager::kTraceProgress;
using imager::SX7100_LX;

extern "C" {
IAL_IMAGER_OBJ Imager_list[1] = {nullptr};
I2cInterface* pI2CObj = nullptr;
}

namespace {

bool s_initialized = false;

SX7100_LX* Device(IAL_IMAGER_OBJ imager) { return static_cast<SX7100_LX*>(static_cast<imager::ImagerDev*>(imager)); }

SX7100_LX* TheDevice() { return s_initialized ? Device(Imager_list[0]) : nullptr; }

I2cInterface* GetI2CInterface() {
  char platform[32] = {0};
  char device[32] = {0};
  if (SAL_GetSysProperty(SAL_PROP_PLATFORMNAME, platform, sizeof(platform), nullptr) == 0) {
    std::snprintf(platform, sizeof(platform), "%s", "Android");
    ICL_TRACE(kTraceError, "IAL: GetI2CInterface() - SAL_GetSysProperty(Platform) FAILED using %s", platform);
  }
  if (SAL_GetSysProperty(SAL_PROP_I2CDEVICE, device, sizeof(device), nullptr) == 0) {
    std::snprintf(device, sizeof(device), "%s", imager::I2cLinux::DEFAULT_I2C_DEV_NAME);
    ICL_TRACE(kTraceError, "IAL: GetI2CInterface() - SAL_GetSysProperty(I2CDvc) FAILED using %s", device);
  } else if (!imager::IsCommandNode(device)) {
    // The file may lie on shared storage: open only the imager's own node.
    ICL_TRACE(kTraceError, "IAL: GetI2CInterface() - I2CDevName %s is no imager node, using %s", device,
              imager::I2cLinux::DEFAULT_I2C_DEV_NAME);
    std::snprintf(device, sizeof(device), "%s", imager::I2cLinux::DEFAULT_I2C_DEV_NAME);
  }
  ICL_TRACE(kTraceCalls, "IAL: GetI2CInterface() [%s/%s]", platform, device);
  return I2cInterface::Create(platform, device);
}

// The transport in pI2CObj is created and deleted by the control thread
// while commands may run on other threads. The mutex guards the pointer and
// counts the commands that use the transport; IAL_Disconnect takes the
// transport away, waits until no command uses it any more (a command sees the
// withdrawal at its next retry and fails) and only then deletes it.
// Never destroyed: a command thread may still run while the process exits.
std::mutex& g_transport_mutex = *new std::mutex();
std::condition_variable& g_transport_idle = *new std::condition_variable();
int g_transport_users = 0;

// One command's hold on the current transport (none when there is none).
class TransportUse {
 public:
  TransportUse() {
    std::lock_guard<std::mutex> lock(g_transport_mutex);
    i2c_ = pI2CObj;
    if (i2c_ != nullptr) ++g_transport_users;
  }
  ~TransportUse() {
    if (i2c_ == nullptr) return;
    std::lock_guard<std::mutex> lock(g_transport_mutex);
    if (--g_transport_users == 0) g_transport_idle.notify_all();
  }
  TransportUse(const TransportUse&) = delete;
  TransportUse& operator=(const TransportUse&) = delete;
  I2cInterface* get() const { return i2c_; }
  // The transport was taken away (disconnection) since this use began.
  bool Withdrawn() const {
    std::lock_guard<std::mutex> lock(g_transport_mutex);
    return pI2CObj != i2c_;
  }

 private:
  I2cInterface* i2c_ = nullptr;
};

// Creates the transport when there is none.
void EnsureTransport() {
  std::lock_guard<std::mutex> lock(g_transport_mutex);
  if (pI2CObj == nullptr) pI2CObj = GetI2CInterface();
}

// Takes the transport away and deletes it once no command uses it.
void DeleteTransport() {
  I2cInterface* old = nullptr;
  {
    std::unique_lock<std::mutex> lock(g_transport_mutex);
    old = pI2CObj;
    pI2CObj = nullptr;
    g_transport_idle.wait(lock, [] { return g_transport_users == 0; });
  }
  delete old;
}

// Retries `attempt` until it succeeds, `limitMs` have passed since the start
// or the transport is withdrawn: no pause before the first retry, 500 us
// before each later one. The time elapsed is summed from the tick's 32-bit
// steps in 64 bits, so that it cannot wrap back below the limit. The pauses
// fit at most two attempts in a millisecond: the attempts are bounded by that
// count as well (with one tick of margin), so that a clock that does not move
// cannot keep the retries going.
template <class Attempt>
bool RetryUntil(uint32_t limitMs, const char* retryText, const TransportUse& use, Attempt attempt) {
  const imager::ImagerOps& ops = imager::Ops();
  const uint64_t maxAttempts = 2u * (uint64_t{limitMs} + 1u) + 2u;
  uint32_t last = ops.tick_ms();
  uint64_t elapsed = 0;
  for (uint64_t made = 1;; ++made) {
    if (attempt()) return true;
    const uint32_t now = ops.tick_ms();
    elapsed += static_cast<uint32_t>(now - last);
    last = now;
    if (elapsed >= limitMs || made >= maxAttempts || use.Withdrawn()) return false;
    ICL_TRACE(kTraceProgress, "%s", retryText);
    ops.sleep_us(made == 1 ? 0u : 500u);
  }
}

}  // namespace

extern "C" {

ICL_STAT IAL_Initialize(void) {
  ICL_TRACE(kTraceCalls, "IAL_Initialize() ...");
  if (!s_initialized) {
    Imager_list[0] = static_cast<imager::ImagerDev*>(new SX7100_LX());
    s_initialized = true;
  }
  return ICL_STAT_SUCCESS;
}

void IAL_DiscoverImagers(void) {
  ICL_TRACE(kTraceCalls, "IAL_DiscoverImagers() ...");
  EnsureTransport();
}

ICL_STAT IAL_GetImagerList(IAL_IMAGER_OBJ* list, uint32_t count) {
  ICL_TRACE(kTraceCalls, "IAL_GetImagerList() ...");
  if (list == nullptr || count == 0) return ICL_STAT_SUCCESS;
  list[0] = Imager_list[0];
  for (uint32_t i = 1; i < count; ++i) list[i] = IAL_NO_IMAGER;
  return ICL_STAT_SUCCESS;
}

ICL_STAT IAL_Connect(IAL_IMAGER_OBJ imager, IAL_CALLBACKS* callbacks) {
  ICL_TRACE(kTraceCalls, "IAL_Connect() ...");
  if (imager == nullptr || imager == IAL_NO_IMAGER) return ICL_STAT_FAILED;
  EnsureTransport();
  return Device(imager)->Connect(callbacks);
}

ICL_STAT IAL_Disconnect(IAL_IMAGER_OBJ imager) {
  ICL_TRACE(kTraceCalls, "IAL_Disconnect() ...");
  if (imager != nullptr && imager != IAL_NO_IMAGER) Device(imager)->Disconnect();
  DeleteTransport();
  return ICL_STAT_SUCCESS;
}

ICL_STAT IAL_StartSession(IAL_IMAGER_OBJ imager, IAL_MODE mode) {
  ICL_TRACE(kTraceCalls, "IAL_StartSession(%d) ...", static_cast<int>(mode));
  if (imager == nullptr || imager == IAL_NO_IMAGER) return ICL_STAT_FAILED;
  return Device(imager)->StartSession(mode);
}

ICL_STAT IAL_StopSession(IAL_IMAGER_OBJ imager) {
  ICL_TRACE(kTraceCalls, "IAL_StopSession() ...");
  if (imager == nullptr || imager == IAL_NO_IMAGER) return ICL_STAT_FAILED;
  return Device(imager)->StopSession();
}

ICL_STAT IAL_ReleaseFrameBuffer(IAL_IMAGER_OBJ imager, IAL_IMAGE_DESC* desc) {
  ICL_TRACE(kTraceCalls, "IAL_ReleaseFrameBuffer(%d) ...", desc != nullptr ? static_cast<int>(desc->FrameID) : -1);
  if (imager == nullptr || imager == IAL_NO_IMAGER) return ICL_STAT_FAILED;
  return Device(imager)->ReleaseFrameBuffer(desc);
}

void IAL_SetCamIOCtl(PFNCAMIOCTL fn, void* context) {
  SX7100_LX* dev = TheDevice();
  if (dev != nullptr) dev->setCamIOCtl(fn, context);
}

ICL_STAT IAL_FrameReady(void) {
  SX7100_LX* dev = TheDevice();
  return dev != nullptr ? dev->FrameReady() : ICL_STAT_FAILED;
}

ICL_STAT IAL_CommandDevice(IAL_IMAGER_OBJ, uint8_t* command, uint32_t commandLength, uint8_t* response,
                           uint32_t* responseLength, uint32_t timeLimitMs, bool responseWanted) {
  // The transport stays alive until this call ends, also when another thread
  // disconnects meanwhile.
  const TransportUse use;
  I2cInterface* i2c = use.get();
  if (i2c == nullptr) return ICL_STAT_FAILED;
  const int32_t requested = responseLength != nullptr ? static_cast<int32_t>(*responseLength) : 0;
  if (requested == -19) {
    i2c->SetSlaveAddress(imager::SX7100_7BIT_SLAVE_ADDR);
    return ICL_STAT_SUCCESS;
  }
  if (requested == -9) {
    i2c->SetSlaveAddress(imager::SX7100_ALT_7BIT_SLAVE_ADDR);
    return ICL_STAT_SUCCESS;
  }
  i2c->Lock();
  const bool haveCommand = command != nullptr && commandLength != 0;
  uint32_t expected = 0;
  bool echo = false;
  if (response != nullptr && requested > 0) {
    expected = static_cast<uint32_t>(requested);
    echo = haveCommand;
  } else if (response != nullptr && requested < 0) {
    expected = static_cast<uint32_t>(0u - static_cast<uint32_t>(requested));
  }
  bool ok = true;
  if (haveCommand) {
    uint32_t written = 0;
    auto send = [&] { return i2c->Write(command, commandLength, &written); };
    ok = echo ? RetryUntil(timeLimitMs, "SX7100 Err: Unable to send command, retrying.", use, send)
              : send();
    if (!ok) ICL_TRACE(kTraceError, "SX7100 Err: Failed to send command.");
  }
  if (ok && expected != 0 && responseWanted) {
    uint32_t got = 0;
    ok = RetryUntil(timeLimitMs, "SX7100 Err: Unable to receive response, retrying.", use, [&] {
      // A read that leaves the buffer untouched cannot pass the echo check.
      if (haveCommand) response[0] = static_cast<uint8_t>(~command[0]);
      got = 0;
      return i2c->Read(response, expected, &got) && got != 0 && (!echo || response[0] == command[0]);
    });
    if (ok) {
      *responseLength = got;
    } else {
      ICL_TRACE(kTraceError, "SX7100 Err: Failed to receive response.");
    }
  }
  i2c->Unlock();
  return ok ? ICL_STAT_SUCCESS : ICL_STAT_FAILED;
}

}  // extern "C"
