/*
 * Carries AGNSS data-call requests from a HIDL client down to the GNSS stack and connection status
 * back up. The plain requests go to the wrapped mAGnss object and answer false without one, while
 * setCallback and the Ext requests need the entry table of libgnss.so. Status reaches a client
 * only after setCallback, which stores the shared callback and hands statusIpV4Cb to the library.
 * Both directions meet in the static state guarded by sMutex.
 */
#include "LocHidlAGnss.h"

#include <atomic>
#include <mutex>

#include "LocHidlLog.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {
namespace implementation {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hardware::gnss::V1_0::IAGnssCallback;

namespace {
constexpr const char* kTag = "LocSvc_HIDL_AGnss";

// The client's AGNSS callback and its death recipient are shared by every
// AGNSS object of the process; libgnss.so reads them on its own thread.
std::mutex sMutex;
sp<IAGnssCallback> sAGnssCbIface;
sp<LocHidlDeathRecipient> sDeathRecipient;
std::atomic<uint64_t> sCookie{0};
std::atomic<bool> sGnssLoadFailed{false};
}  // namespace

// The table is cached per object, but a failed load is remembered for the whole process: after one
// failure, an object that has no table yet gets null at once and dlopen is not tried again.
const GnssInterface* LocHidlAGnss::getGnssInterface() {
  if (mGnssInterface != nullptr) return mGnssInterface;
  if (sGnssLoadFailed) return nullptr;
  LOC_LOGD(kTag, "%s]: loading libgnss.so::getGnssInterface ...", "getGnssInterface");
  mGnssInterface = loadEntryTable<GnssInterface>(kTag, "libgnss.so", "getGnssInterface", ANDROID_LOG_DEBUG);
  if (mGnssInterface == nullptr) sGnssLoadFailed = true;
  return mGnssInterface;
}

Return<void> LocHidlAGnss::setCallback(const sp<IAGnssCallback>& callback) {
  LOC_TRACE_IN(kTag);
  const GnssInterface* table = getGnssInterface();
  if (table == nullptr) {
    LOC_LOGE(kTag, "Null GNSS interface");
    return Void();
  }
  {
    std::lock_guard<std::mutex> lock(sMutex);
    if (sDeathRecipient == nullptr) {
      sDeathRecipient = new LocHidlDeathRecipient([] { LOC_LOGE(kTag, "%s]: IAGnssCallback died.", "serviceDied"); });
    }
    // Registration and the new callback change under one lock, so statusIpV4Cb never pairs one
    // client's callback with another's death state. A null callback leaves the recipient marked
    // dead, and later statuses are dropped.
    sDeathRecipient->registerToPeer(callback, sCookie++);
    sAGnssCbIface = callback;
  }
  // Runs after sMutex is released, because statusIpV4Cb takes that non-recursive mutex and the
  // library may report a status as soon as it is initialised. The struct is static so that the
  // pointer stays valid after this method returns.
  if (table->agpsInit != nullptr) {
    static const AGnssExtCallbacks kCallbacks{&LocHidlAGnss::statusIpV4Cb, 3};
    table->agpsInit(&kCallbacks);
  }
  return Void();
}

Return<bool> LocHidlAGnss::dataConnClosed() {
  LOC_TRACE_IN(kTag);
  if (mAGnss == nullptr) return false;
  return mAGnss->dataConnClosed();
}

Return<bool> LocHidlAGnss::dataConnFailed() {
  LOC_TRACE_IN(kTag);
  if (mAGnss == nullptr) return false;
  return mAGnss->dataConnFailed();
}

Return<bool> LocHidlAGnss::setServer(uint8_t type, const hidl_string& hostname, int32_t port) {
  LOC_TRACE_IN(kTag);
  if (mAGnss == nullptr) return false;
  return mAGnss->setServer(type, hostname, port);
}

Return<bool> LocHidlAGnss::dataConnOpen(const hidl_string& apn, uint8_t apnIpType) {
  LOC_TRACE_IN(kTag);
  if (mAGnss == nullptr) return false;
  return mAGnss->dataConnOpen(apn, apnIpType);
}

Return<bool> LocHidlAGnss::dataConnOpenExt(const hidl_string& apn, uint8_t apnIpType, uint8_t agnssType) {
  LOC_TRACE_IN(kTag);
  const GnssInterface* table = getGnssInterface();
  if (table == nullptr || table->agpsDataConnOpen == nullptr) {
    LOC_LOGE(kTag, "%s] Null GNSS interface", __func__);
    return false;
  }
  if (apn.size() == 0) {
    LOC_LOGE(kTag, "%s] Invalid APN", __func__);
    return false;
  }
  LOC_LOGD(kTag, "%s] dataConnOpen APN name = [%s]", __func__, apn.c_str());
  // Only 2 and 3 pass through; any other value becomes 1, so apnIpType 0 and 7 both give bearer 1.
  const int bearer = apnIpType == 3 ? 3 : apnIpType == 2 ? 2 : 1;
  // The entry's outcome is not read: true tells the caller that the request was handed over, not
  // that it succeeded.
  table->agpsDataConnOpen(agnssType, apn.c_str(), static_cast<int>(apn.size()), bearer);
  return true;
}

Return<bool> LocHidlAGnss::dataConnClosedExt(uint8_t agnssType) {
  LOC_TRACE_IN(kTag);
  const GnssInterface* table = getGnssInterface();
  if (table == nullptr || table->agpsDataConnClosed == nullptr) {
    LOC_LOGE(kTag, "Null GNSS interface");
    return false;
  }
  table->agpsDataConnClosed(agnssType);
  return true;
}

Return<bool> LocHidlAGnss::dataConnFailedExt(uint8_t agnssType) {
  LOC_TRACE_IN(kTag);
  const GnssInterface* table = getGnssInterface();
  if (table == nullptr || table->agpsDataConnFailed == nullptr) {
    LOC_LOGE(kTag, "Null GNSS interface");
    return false;
  }
  table->agpsDataConnFailed(agnssType);
  return true;
}

void LocHidlAGnss::statusIpV4Cb(AGnssExtStatusIpV4 status) {
  sp<IAGnssCallback> callback;
  {
    std::lock_guard<std::mutex> lock(sMutex);
    if (sDeathRecipient != nullptr && sDeathRecipient->peerDied()) {
      LOC_LOGE(kTag, "%s] Peer has gone.", __func__);
      return;
    }
    // The strong reference taken here keeps the callback alive if setCallback replaces it
    // meanwhile, and lets the binder call below run without holding sMutex.
    callback = sAGnssCbIface;
  }
  if (callback == nullptr) {
    LOC_LOGE(kTag, "AGNSS CB Iface NULL");
    return;
  }
  if (status.status < 1 || status.status > 5) {
    LOC_LOGE(kTag, "invalid status: %d", status.status);
    return;
  }
  IAGnssCallback::AGnssStatusIpV4 out{status.type, status.status, status.ipV4Addr};
  LOC_TRACE_CB(kTag);
  auto r = callback->agnssStatusIpV4Cb(out);
  if (!r.isOk()) LOC_LOGE(kTag, "%s]: Error from agnssStatusIpV4Cb description=%s", __func__, r.description().c_str());
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor
