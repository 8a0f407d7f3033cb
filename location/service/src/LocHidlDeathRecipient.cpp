/*
 * Tracks whether a client's callback object is still alive, and holds the symbol loader and
 * location converter that the extensions share. A recipient counts its peer as dead until
 * linkToDeath succeeds, and again after an unlink or a death notice. Other threads poll that state
 * through peerDied, while the stored action lets the owner react at once.
 */
#include "LocHidlDeathRecipient.h"

#include "LocHidlLog.h"

#include <dlfcn.h>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {
namespace implementation {

namespace {
constexpr const char* kTag = "LocSvc_HIDL_DeathRecipient";
}

void LocHidlDeathRecipient::registerToPeer(const ::android::sp<::android::hidl::base::V1_0::IBase>& peer,
                                           uint64_t cookie) {
  mPeerDied = true;
  if (peer == nullptr) {
    LOC_LOGE(kTag, "Peer is null");
    return;
  }
  auto ret = peer->linkToDeath(this, cookie);
  // isOk must be tested first, since reading the value of a failed HIDL Return aborts the process.
  if (ret.isOk() && static_cast<bool>(ret)) {
    mPeerDied = false;
  } else {
    LOC_LOGE(kTag, "Failed to register death recipient [%s]", ret.description().c_str());
  }
}

void LocHidlDeathRecipient::unregisterFromPeer(const ::android::sp<::android::hidl::base::V1_0::IBase>& peer) {
  mPeerDied = true;
  if (peer == nullptr) {
    LOC_LOGE(kTag, "Peer is null");
    return;
  }
  auto ret = peer->unlinkToDeath(this);
  if (!ret.isOk() || !static_cast<bool>(ret)) {
    LOC_LOGE(kTag, "Failed to unregister death recipient [%s]", ret.description().c_str());
  }
}

void LocHidlDeathRecipient::serviceDied(uint64_t cookie, const ::android::wp<::android::hidl::base::V1_0::IBase>& who) {
  // Set before the action runs, so code the action triggers already sees the peer as dead.
  mPeerDied = true;
  LOC_LOGE(kTag, "%s] Peer died. cookie: %lu, who: %p", "serviceDied", static_cast<unsigned long>(cookie),
           static_cast<const void*>(who.unsafe_get()));
  if (mAction) mAction();
}

void* loadEntrySymbol(const char* tag, const char* library, const char* symbol, int failurePriority) {
  void* handle = dlopen(library, RTLD_NOW);
  if (handle == nullptr) {
    const char* err = dlerror();
    __android_log_print(failurePriority, tag, "dlopen for %s failed, error = %s", library, err != nullptr ? err : "");
    return nullptr;
  }
  // Clears any stale error, because dlsym may legitimately return null and only a fresh dlerror
  // tells a failure apart.
  dlerror();
  void* sym = dlsym(handle, symbol);
  const char* err = dlerror();
  if (err != nullptr) {
    __android_log_print(failurePriority, tag, "dlsym for %s::%s failed, error = %s", library, symbol, err);
    return nullptr;
  }
  // The handle is left open, so the library stays loaded and pointers obtained from it remain
  // valid.
  return sym;
}

void LocHidlUtils::locationToLocHidlLocation(const ::Location& location, LocHidlLocation& out) {
  out.locationFlagsMask = location.flags;
  out.timestamp = static_cast<int64_t>(location.timestamp);
  out.latitude = location.latitude;
  out.longitude = location.longitude;
  out.altitude = location.altitude;
  out.speed = location.speed;
  out.bearing = location.bearing;
  out.accuracy = location.accuracy;
  out.verticalAccuracy = location.verticalAccuracy;
  out.speedAccuracy = location.speedAccuracy;
  out.bearingAccuracy = location.bearingAccuracy;
  out.locationTechnologyMask = location.techMask;
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor
