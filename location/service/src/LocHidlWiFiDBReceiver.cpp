/*
 * Carries Wi-Fi database traffic between a HIDL client and the stack's updater. Notifications run
 * from the updater through stored lambdas to a shared notify state, which supplies the client's
 * callback. Requests run the other way, straight to the updater under its mutex.
 * registerWiFiDBUpdater creates the updater, and until then the request methods log and return.
 * Unregistering, client death and destruction all remove the updater through the same helper.
 */
#include "LocHidlWiFiDBReceiver.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "LocHidlLog.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {
namespace implementation {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using APInfo = pivra_remote_api::WiFiDBUpdater::APInfo;

namespace {
constexpr const char* kWifiTag = "LocSvc_HIDL_WiFiDBReceiver";
// Shared by all receivers and atomic, so each death registration gets its own number even when two
// run at once.
std::atomic<uint64_t> sWifiCookie{0};
}  // namespace

// The callback that this receiver's notifications use (the one given to
// its last registerWiFiDBUpdater), guarded against the stack's thread.
struct WiFiDBNotifyState {
  std::mutex mutex;
  sp<ILocHidlWiFiDBReceiverCallback> callback;
  // Returns a strong reference, so the caller can invoke the callback without holding the mutex,
  // and the object stays alive even if set replaces it meanwhile.
  sp<ILocHidlWiFiDBReceiverCallback> get() {
    std::lock_guard<std::mutex> lock(mutex);
    return callback;
  }
  void set(const sp<ILocHidlWiFiDBReceiverCallback>& cb) {
    // Declared before the lock so that it is destroyed after the lock is released. If this was the
    // last reference, the callback's destructor then runs outside the mutex.
    sp<ILocHidlWiFiDBReceiverCallback> old;
    std::lock_guard<std::mutex> lock(mutex);
    old = callback;
    callback = cb;
  }
};

namespace {

sp<ILocHidlWiFiDBReceiverCallback> notifyCallback(const std::shared_ptr<WiFiDBNotifyState>& state) {
  sp<ILocHidlWiFiDBReceiverCallback> cb = state->get();
  if (cb == nullptr) LOC_LOGE(kWifiTag, "sCallback NULL");
  return cb;
}

// Copies the stack's list entry by entry into the HIDL type and sends it in one call. A null list
// is dropped without a call, while an empty one is still reported with size 0.
void apListNotify(const std::shared_ptr<WiFiDBNotifyState>& state, std::vector<APInfo>* list) {
  LOC_LOGV(kWifiTag, "%s", __func__);
  sp<ILocHidlWiFiDBReceiverCallback> cb = notifyCallback(state);
  if (cb == nullptr || list == nullptr) return;
  LOC_LOGE(kWifiTag, "Native hidl ApList Update: AP list size %d", static_cast<int>(list->size()));
  hidl_vec<ILocHidlWiFiDBReceiverCallback::LocHidlApInfo> out(list->size());
  for (size_t i = 0; i < list->size(); i++) {
    const APInfo& in = (*list)[i];
    auto& o = out[i];
    o.mac_R48b = in.mac_R48b;
    o.cell_type = in.cell_type;
    o.cell_id1 = in.cell_id1;
    o.cell_id2 = in.cell_id2;
    o.cell_id3 = in.cell_id3;
    o.cell_id4 = in.cell_id4;
    // The ssid array may be full and have no terminating zero, so the search stops at the array's
    // size. "cafe" followed by zeros gives 4, a full array gives its whole size.
    size_t n = strnlen(reinterpret_cast<const char*>(in.ssid), sizeof(in.ssid));
    o.ssid = hidl_string(reinterpret_cast<const char*>(in.ssid), n);
    o.ssid_valid_byte_count = in.ssid_valid_byte_count;
  }
  LOC_TRACE_CB(kWifiTag);
  auto r = cb->apListUpdateCallback(out, static_cast<int32_t>(list->size()));
  // A failed call to the client is logged and goes no further; the stack is not told.
  if (!r.isOk())
    LOC_LOGE(kWifiTag, "Error invoking HIDL apListUpdateCallback [%s]", r.description().c_str());
}

void statusNotify(const std::shared_ptr<WiFiDBNotifyState>& state, bool success, const char* text) {
  LOC_LOGV(kWifiTag, "%s", __func__);
  sp<ILocHidlWiFiDBReceiverCallback> cb = notifyCallback(state);
  if (cb == nullptr) return;
  // The text is passed on just for a failure, and a null text is replaced before it can reach the
  // hidl_string constructor.
  hidl_string reason(!success && text != nullptr ? text : "");
  LOC_TRACE_CB(kWifiTag);
  auto r = cb->statusUpdateCallback(success, reason);
  if (!r.isOk())
    LOC_LOGE(kWifiTag, "Error invoking HIDL statusUpdateCallback [%s]", r.description().c_str());
}

void serviceRequestNotify(const std::shared_ptr<WiFiDBNotifyState>& state) {
  LOC_LOGV(kWifiTag, "%s", __func__);
  sp<ILocHidlWiFiDBReceiverCallback> cb = notifyCallback(state);
  if (cb == nullptr) return;
  LOC_TRACE_CB(kWifiTag);
  auto r = cb->serviceRequestCallback();
  if (!r.isOk())
    LOC_LOGE(kWifiTag, "Error invoking HIDL serviceRequestCallback [%s]", r.description().c_str());
}

void attachVmNotify(const std::shared_ptr<WiFiDBNotifyState>& state) {
  LOC_LOGV(kWifiTag, "%s", __func__);
  sp<ILocHidlWiFiDBReceiverCallback> cb = notifyCallback(state);
  if (cb == nullptr) return;
  LOC_TRACE_CB(kWifiTag);
  auto r = cb->attachVmOnCallback();
  if (!r.isOk())
    LOC_LOGE(kWifiTag, "Error invoking HIDL attachVmOnCallback [%s]", r.description().c_str());
}
}  // namespace

// The notify state exists from construction on, so the other methods use mNotify without a null
// check.
LocHidlWiFiDBReceiver::LocHidlWiFiDBReceiver() : mNotify(std::make_shared<WiFiDBNotifyState>()) {
  LOC_LOGV(kWifiTag, "%s", "LocHidlWiFiDBReceiver");
}

LocHidlWiFiDBReceiver::~LocHidlWiFiDBReceiver() {
  LOC_LOGV(kWifiTag, "%s", "~LocHidlWiFiDBReceiver");
  // Goes first, so that the updater's notifications have ended before the other members are
  // released.
  dropUpdater();
  mDeathRecipient.clear();
  mCallback.clear();
}

std::unique_ptr<WiFiDBUpdaterWrapper> LocHidlWiFiDBReceiver::takeUpdater() {
  std::lock_guard<std::mutex> lock(mUpdaterMutex);
  // Moving out leaves mUpdater null, so of two threads that drop at the same time one gets the
  // updater and the other gets null.
  return std::move(mUpdater);
}

void LocHidlWiFiDBReceiver::dropUpdater() {
  // Destroying the updater disconnects it from the stack, which waits for a
  // notification in progress; done outside the lock that notifications
  // do not take.
  std::unique_ptr<WiFiDBUpdaterWrapper> old = takeUpdater();
  old.reset();
}

void LocHidlWiFiDBReceiver::onClientDeath() {
  LOC_LOGE(kWifiTag, "%s]: ILocHidlWiFiDBReceiverCallback died.", "WiFiDBReceiverServiceDied");
  // Cleared before the updater is dropped, so a notification that arrives during the disconnect
  // finds no callback and does not call the dead client.
  mNotify->set(nullptr);
  dropUpdater();
}

Return<bool> LocHidlWiFiDBReceiver::init(const sp<ILocHidlWiFiDBReceiverCallback>& callback) {
  LOC_TRACE_IN(kWifiTag);
  {
    std::lock_guard<std::mutex> lock(mUpdaterMutex);
    // A receiver with a live updater cannot be initialised again; unregisterWiFiDBUpdater has to
    // come first.
    if (mUpdater != nullptr) {
      LOC_LOGE(kWifiTag, "mPivraWiFiDBReceiverApiClient not null !");
      return false;
    }
  }
  if (callback == nullptr) LOC_LOGE(kWifiTag, "Null callback on Init !");
  // Created once and reused by later registrations.
  if (mDeathRecipient == nullptr)
    mDeathRecipient = makeOwnerDeathRecipient(this, &LocHidlWiFiDBReceiver::onClientDeath);
  mDeathRecipient->registerToPeer(callback, sWifiCookie++);
  // Kept for the death registration. Notifications do not go to it: mNotify is set in
  // registerWiFiDBUpdater.
  mCallback = callback;
  return true;
}

Return<void> LocHidlWiFiDBReceiver::registerWiFiDBUpdater(
    const sp<ILocHidlWiFiDBReceiverCallback>& callback) {
  LOC_TRACE_IN(kWifiTag);
  {
    std::lock_guard<std::mutex> lock(mUpdaterMutex);
    // Unlike in init, an existing updater is just logged here, and is replaced below.
    if (mUpdater != nullptr) LOC_LOGE(kWifiTag, "mPivraWiFiDBReceiverApiClient not null !");
  }
  mNotify->set(callback);
  if (callback == nullptr) {
    LOC_LOGE(kWifiTag, "Null callback on registering null !");
    LOC_LOGE(kWifiTag, "Null sCallback on registering null !");
  }
  // The old updater is gone before the new one is built. mNotify has already changed, so a late
  // notification from the old one that looks up the callback now gets the new client.
  dropUpdater();
  // The lambdas capture this shared pointer and not the receiver, so the state lives as long as
  // any of them does.
  std::shared_ptr<WiFiDBNotifyState> state = mNotify;
  auto updater = std::make_unique<WiFiDBUpdaterWrapper>(
      [state](std::vector<APInfo>* list, void*) { apListNotify(state, list); },
      [state](bool success, const char* text, void*) { statusNotify(state, success, text); },
      [state](void*) { serviceRequestNotify(state); }, [state](void*) { attachVmNotify(state); });
  {
    // The updater was built without the lock, which is held just for the handover.
    std::lock_guard<std::mutex> lock(mUpdaterMutex);
    mUpdater = std::move(updater);
  }
  // Must run before mCallback is overwritten, as that is the reference used to unregister the old
  // client. Without an earlier init there is no death recipient, and both steps are skipped.
  if (mCallback != nullptr && mDeathRecipient != nullptr)
    mDeathRecipient->unregisterFromPeer(mCallback);
  mCallback = callback;
  if (mCallback != nullptr && mDeathRecipient != nullptr)
    mDeathRecipient->registerToPeer(mCallback, sWifiCookie++);
  return Void();
}

Return<void> LocHidlWiFiDBReceiver::unregisterWiFiDBUpdater() {
  // The reverse of the order in onClientDeath: the client is still alive, so notifications reach
  // it until the updater is gone.
  dropUpdater();
  mNotify->set(nullptr);
  return Void();
}

Return<void> LocHidlWiFiDBReceiver::sendAPListRequest(int32_t expireInDays) {
  LOC_TRACE_IN(kWifiTag);
  // Held during the call into the updater, so dropUpdater on another thread cannot take and
  // destroy it midway.
  std::lock_guard<std::mutex> lock(mUpdaterMutex);
  if (mUpdater == nullptr) {
    LOC_LOGE(kWifiTag, "WiFiDBReceiver API Client null !");
    return Void();
  }
  mUpdater->sendAPListReq(expireInDays);
  return Void();
}

Return<void> LocHidlWiFiDBReceiver::pushAPWiFiDB(const hidl_vec<LocHidlApLocationData>& locations,
                                                 uint16_t locationCount,
                                                 const hidl_vec<LocHidlApSpecialInfo>& specials,
                                                 uint16_t specialCount, int32_t daysValid) {
  LOC_TRACE_IN(kWifiTag);
  std::lock_guard<std::mutex> lock(mUpdaterMutex);
  if (mUpdater == nullptr) {
    LOC_LOGE(kWifiTag, "WiFiDBReceiver API Client null !");
    return Void();
  }
  LOC_LOGE(kWifiTag, "Native hidl ApList size %d ApSpecial size %d", locationCount, specialCount);
  // The client sends the count apart from the list, so the smaller of the two is used: a count of
  // 5 with 3 entries gives 3, a count of 2 with 3 entries gives 2. Reading past the list is thus
  // impossible.
  size_t nLoc = locationCount < locations.size() ? locationCount : locations.size();
  size_t nSpecial = specialCount < specials.size() ? specialCount : specials.size();
  std::vector<pivra_remote_api::WiFiDBUpdater::APLocationData> outLoc(nLoc);
  for (size_t i = 0; i < nLoc; i++) {
    const auto& in = locations[i];
    auto& o = outLoc[i];
    o.mac_R48b = in.mac_R48b;
    o.latitude = in.latitude;
    o.longitude = in.longitude;
    o.max_antenna_range = in.max_antenna_range;
    o.horizontal_error = in.horizontal_error;
    o.reliability = in.reliability;
    o.valid_bits = in.valid_bits;
  }
  std::vector<pivra_remote_api::WiFiDBUpdater::APSpecialInfo> outSpecial(nSpecial);
  for (size_t i = 0; i < nSpecial; i++) {
    outSpecial[i].mac_R48b = specials[i].mac_R48b;
    outSpecial[i].info = specials[i].info;
  }
  // Both vectors are locals, so the pointers passed here are valid just until this method returns.
  mUpdater->pushWiFiDB(&outLoc, &outSpecial, daysValid);
  return Void();
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

// C linkage keeps the name unmangled and default visibility exports it, so it can be found by
// name. Each call creates a new receiver, which the caller takes over.
extern "C" __attribute__((visibility("default"))) vendor::hlv::gnss::V1_0::ILocHidlWiFiDBReceiver*
HIDL_FETCH_ILocHidlWiFiDBReceiver(const char* /*name*/) {
  return new vendor::hlv::gnss::V1_0::implementation::LocHidlWiFiDBReceiver();
}
