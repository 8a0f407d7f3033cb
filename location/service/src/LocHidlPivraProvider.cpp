/*
 * Connects HIDL clients to the location-technology manager in two ways. A provider forwards the
 * positions and status of one stream to its client: init creates the listener, onEnable subscribes
 * it, and requests reach the manager only while it is enabled. The glue works the other way round:
 * requests for network positions go out to the client through an installed callback, and the
 * client answers with locationChanged. In both classes, client death and destruction share one
 * teardown path. The glue has a single callback slot, so its bookkeeping is global and has its own
 * mutex.
 */
#include "LocHidlPivraProvider.h"

#include "LocHidlLog.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {
namespace implementation {

using ::android::sp;
using ::android::hardware::Return;
using ::android::hardware::Void;

namespace {
constexpr const char* kProviderTag = "LocSvc_HIDL_PivraProvider";
constexpr const char* kGlueTag = "LocSvc_HIDL_PivraOsNpGlue";
// Death-link cookies: the fused stream (type 1) and the other type count
// separately.
std::atomic<uint64_t> sFusedCookie{0};
std::atomic<uint64_t> sNetworkCookie{0};
std::atomic<uint64_t> sGlueCookie{0};

// The callback in the glue's slot, so that a death clears only its own.
std::mutex gGlueMutex;
// Only compared as an address, never dereferenced. Null means that no glue object has its callback
// in the slot.
const void* gGlueInstalled = nullptr;

// The field list macro expands to one assignment per listed field. Since out is reset first, a
// field that is not in the list keeps its default and not an old value.
void pivraLocationToGnssPivraLocation(const pivra_manager::PivraLocation& in,
                                      LocHidlPivraLocation& out) {
  out = LocHidlPivraLocation{};
#define LOC_COPY_FIELD(n, name) out.name = in.name;
  LOC_HIDL_PIVRA_LOCATION_FIELDS(LOC_COPY_FIELD)
#undef LOC_COPY_FIELD
}

// Copies the values unchanged, unlike LocHidlPivraProvider::request, which sets several fields
// itself.
void pivraRequestToGnssPivraRequest(const pivra_manager::PivraRequest& in,
                                    LocHidlPivraRequest& out) {
  out.providerType = in.providerType;
  out.numUpdates = in.numUpdates;
  out.reserved64 = in.reserved64;
  out.interval = in.interval;
  out.displacement = in.displacement;
  out.horizontalAccuracy = in.horizontalAccuracy;
  out.field7 = in.field7;
  out.field8 = in.field8;
}
}  // namespace

// ---- listener -----------------------------------------------------------------------
void LocHidlPivraProvider::Listener::onLocationChanged(const pivra_manager::PivraLocation& location,
                                                       int) {
  if (mHidlCbIface == nullptr) {
    LOC_LOGE(kProviderTag, "mHidlCbIface null !");
    return;
  }
  // Drops a position that arrives after the subscription but before onEnable has set the flag. The
  // status argument of this call is not passed on to the client.
  if (!mEnabled.load()) return;
  LocHidlPivraLocation out;
  pivraLocationToGnssPivraLocation(location, out);
  LOC_TRACE_CB(kProviderTag);
  auto r = mHidlCbIface->onLocationChanged(out);
  if (!r.isOk()) LOC_LOGE(kProviderTag, "Error invoking HIDL CB [%s]", r.description().c_str());
}

void LocHidlPivraProvider::Listener::onStatusChanged(int status) {
  if (mHidlCbIface == nullptr) {
    LOC_LOGE(kProviderTag, "mHidlCbIface null !");
    return;
  }
  if (!mEnabled.load()) return;
  LOC_TRACE_CB(kProviderTag);
  auto r = mHidlCbIface->onStatusChanged(status);
  if (!r.isOk()) LOC_LOGE(kProviderTag, "Error invoking HIDL CB [%s]", r.description().c_str());
}

// ---- provider -----------------------------------------------------------------------
LocHidlPivraProvider::LocHidlPivraProvider(int32_t streamType)
    : mManager(pivra_manager::getPivraManager(pivra_manager::OSFramework::getOSFramework())),
      mStreamType(streamType) {}

LocHidlPivraProvider::~LocHidlPivraProvider() {
  // Comes before the recipient is cleared, because cleanUp needs it to unlink the client.
  cleanUp();
  mDeathRecipient.clear();
}

// Unsubscribes the listener before it goes, so the manager's thread never
// holds a deleted listener.
void LocHidlPivraProvider::cleanUp() {
  // Declared outside the locked block, so the listener is destroyed on return, after the
  // unsubscription and with mMutex free.
  std::unique_ptr<Listener> old;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    old = std::move(mListener);
  }
  // Whoever moved the listener out does the teardown. If deinit and a client death run at the same
  // time, the second one finds null here and stops.
  if (old == nullptr) return;
  if (mDeathRecipient != nullptr) mDeathRecipient->unregisterFromPeer(old->callback());
  // A listener that was only initialised, or was disabled again, is not subscribed and skips this
  // step.
  if (old->enabled() && mManager != nullptr) {
    mManager->unsubscribe(old.get(), mManager->streamOf(mStreamType));
    old->setEnabled(false);
  }
}

void LocHidlPivraProvider::onClientDeath() {
  LOC_LOGE(kProviderTag, "%s]: ILocHidlPivraProviderCallback died.", "PivraProviderServiceDied");
  cleanUp();
}

Return<bool> LocHidlPivraProvider::init(const sp<ILocHidlPivraProviderCallback>& callback) {
  LOC_TRACE_IN(kProviderTag);
  // A null callback changes nothing, and the result then tells whether a listener from an earlier
  // init is still there.
  if (mManager != nullptr && callback != nullptr) {
    // A listener of an earlier init is taken down first.
    cleanUp();
    {
      std::lock_guard<std::mutex> lock(mMutex);
      // The new listener starts disabled, so nothing reaches the client until onEnable.
      mListener = std::make_unique<Listener>(callback, mStreamType);
    }
    if (mDeathRecipient == nullptr)
      mDeathRecipient = makeOwnerDeathRecipient(this, &LocHidlPivraProvider::onClientDeath);
    // The stream type picks the counter, so the cookies of the two kinds run independently.
    mDeathRecipient->registerToPeer(callback, mStreamType == 1 ? sFusedCookie++ : sNetworkCookie++);
  }
  std::lock_guard<std::mutex> lock(mMutex);
  return mListener != nullptr;
}

Return<void> LocHidlPivraProvider::deinit() {
  LOC_TRACE_IN(kProviderTag);
  cleanUp();
  return Void();
}

Return<bool> LocHidlPivraProvider::onEnable() {
  LOC_TRACE_IN(kProviderTag);
  std::lock_guard<std::mutex> lock(mMutex);
  if (mListener == nullptr) return false;
  // A repeated enable skips the subscription and still returns true, so the listener is not
  // subscribed twice.
  if (!mListener->enabled() && mManager != nullptr) {
    mManager->subscribe(mListener.get(), mManager->streamOf(mStreamType));
    mListener->setEnabled(true);
  }
  return true;
}

Return<bool> LocHidlPivraProvider::onDisable() {
  LOC_TRACE_IN(kProviderTag);
  std::lock_guard<std::mutex> lock(mMutex);
  if (mListener == nullptr) return false;
  // The listener object stays after the unsubscription, so onEnable can subscribe it again without
  // a new init.
  if (mListener->enabled() && mManager != nullptr) {
    mManager->unsubscribe(mListener.get(), mManager->streamOf(mStreamType));
    mListener->setEnabled(false);
  }
  return true;
}

// Builds the manager's request from the client's and adds or removes it. Both directions build it
// the same way, so a removal with the same input carries the same values as the addition. Without
// a listener, or with a disabled one, the manager is not called and the result is false.
bool LocHidlPivraProvider::request(const LocHidlPivraRequest& r, bool add) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mListener == nullptr) return false;
  if (mListener->enabled() && mManager != nullptr) {
    pivra_manager::PivraRequest out{};
    // The provider type comes from the stream, and reserved64, field7 and field8 are fixed; the
    // client's values for these four are not used.
    out.providerType = mStreamType;
    out.numUpdates = r.numUpdates;
    out.reserved64 = 0;
    out.interval = r.interval;
    out.displacement = r.displacement;
    // 0 and 1 are kept and everything else becomes 3, so an accuracy of 2 is sent as 3.
    out.horizontalAccuracy = r.horizontalAccuracy == 0 ? 0 : r.horizontalAccuracy == 1 ? 1 : 3;
    out.field7 = 2;
    out.field8 = 2;
    if (add)
      mManager->addRequest(out);
    else
      mManager->removeRequest(out);
  }
  return mListener->enabled();
}

Return<bool> LocHidlPivraProvider::onAddRequest(const LocHidlPivraRequest& r) {
  LOC_TRACE_IN(kProviderTag);
  return request(r, true);
}

Return<bool> LocHidlPivraProvider::onRemoveRequest(const LocHidlPivraRequest& r) {
  LOC_TRACE_IN(kProviderTag);
  return request(r, false);
}

// ---- OS network-provider glue -------------------------------------------------------
int LocHidlPivraOsNpGlue::OsNpGlueCallback::onSetRequest(
    const pivra_manager::PivraRequest* request) {
  // The result is -1 for a null request or a failed binder call and 0 otherwise. The client
  // interface needs no check here, since setCallback refuses a null one.
  if (request == nullptr) return -1;
  LocHidlPivraRequest out{};
  pivraRequestToGnssPivraRequest(*request, out);
  LOC_TRACE_CB(kGlueTag);
  auto r = mHidlCbIface->onSetRequest(out);
  if (!r.isOk()) {
    LOC_LOGE(kGlueTag, "Error invoking HIDL onSetRequest [%s]", r.description().c_str());
    return -1;
  }
  return 0;
}

void LocHidlPivraOsNpGlue::OsNpGlueCallback::onStopRequest() {
  LOC_TRACE_CB(kGlueTag);
  auto r = mHidlCbIface->onStopRequest();
  if (!r.isOk())
    LOC_LOGE(kGlueTag, "Error invoking HIDL onStopRequest [%s]", r.description().c_str());
}

LocHidlPivraOsNpGlue::~LocHidlPivraOsNpGlue() {
  onClientDeathSilently();
  mDeathRecipient.clear();
}

// Empties the glue's slot when it still holds this object's callback; the
// callback object lives until the glue no longer calls it.
void LocHidlPivraOsNpGlue::onClientDeathSilently() {
  sp<OsNpGlueCallback> old = mGlueCallback;
  {
    std::lock_guard<std::mutex> lock(gGlueMutex);
    // If object A installed its callback and object B then replaced it, A's address no longer
    // matches and B's callback stays in the slot.
    if (old != nullptr && gGlueInstalled == old.get()) {
      gGlueInstalled = nullptr;
      pivra_manager::OsNpGlue::getInstance()->setCallback(nullptr);
    }
  }
  mGlueCallback.clear();
}

void LocHidlPivraOsNpGlue::onClientDeath() {
  LOC_LOGE(kGlueTag, "%s]: ILocHidlPivraOsNpGlueCallback died.", "PivraOsNpGlueServiceDied");
  onClientDeathSilently();
}

Return<bool> LocHidlPivraOsNpGlue::setCallback(const sp<ILocHidlPivraOsNpGlueCallback>& callback) {
  LOC_TRACE_IN(kGlueTag);
  if (callback == nullptr) return false;
  if (mDeathRecipient == nullptr)
    mDeathRecipient = makeOwnerDeathRecipient(this, &LocHidlPivraOsNpGlue::onClientDeath);
  mDeathRecipient->registerToPeer(callback, sGlueCookie++);
  sp<OsNpGlueCallback> fresh = new OsNpGlueCallback(callback);
  // Keeps the replaced callback alive until this method returns, after the slot has been switched
  // to the new one.
  sp<OsNpGlueCallback> old = mGlueCallback;
  {
    std::lock_guard<std::mutex> lock(gGlueMutex);
    gGlueInstalled = fresh.get();
    // The slot gets a bare pointer. The reference that keeps the object valid is held by fresh
    // and, from below, by mGlueCallback.
    pivra_manager::OsNpGlue::getInstance()->setCallback(fresh.get());
  }
  mGlueCallback = fresh;
  return true;
}

Return<void> LocHidlPivraOsNpGlue::locationChanged(const LocHidlPivraLocation& in) {
  LOC_TRACE_IN(kGlueTag);
  // Only the ten pairs of flag and value copied below come from the client; any other field keeps
  // its initial value.
  pivra_manager::PivraLocation out{};
#define LOC_COPY_PAIR(flag, value) \
  out.flag = in.flag;              \
  out.value = in.value;
  LOC_COPY_PAIR(flag1, value2)
  LOC_COPY_PAIR(flag3, value4)
  LOC_COPY_PAIR(flag5, value6)
  LOC_COPY_PAIR(flag7, value8)
  LOC_COPY_PAIR(flag9, value10)
  LOC_COPY_PAIR(flag11, value12)
  LOC_COPY_PAIR(flag15, value16)
  LOC_COPY_PAIR(flag17, value18)
  LOC_COPY_PAIR(flag28, value29)
  LOC_COPY_PAIR(flag44, value45)
#undef LOC_COPY_PAIR
  pivra_manager::OsNpGlue::getInstance()->onLocationChanged(out);
  return Void();
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor
