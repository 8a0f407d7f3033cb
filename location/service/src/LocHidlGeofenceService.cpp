/*
 * Turns binder requests for geofences into location API calls, and location API events back into
 * HIDL callbacks. init must come first: it creates the client that the requests go through, and
 * until then they are logged and dropped. Requests return nothing useful to the caller; results
 * arrive later through the client, which copies the arrays into HIDL vectors. One mutex guards the
 * client pointer against the death action, which removes the geofences and deletes the client,
 * after which init can be called again.
 */
#include "LocHidlGeofenceService.h"

#include <atomic>
#include <limits>
#include <vector>

#include "LocHidlLog.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {
namespace implementation {

using ::android::sp;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;

namespace {
constexpr const char* kTag = "LocSvc_HIDL_GeofenceService";
constexpr const char* kClientTag = "LocSvc_HIDL_GeofenceClient";
// Shared by all service objects in the process and raised at each registration, so successive
// registrations carry different cookies.
std::atomic<uint64_t> sCookie{0};
// Keeps the two lowest transition bits and drops the rest: 7 becomes 3, and 4 becomes 0. The mask
// is applied before the cast, so narrowing to 16 bits loses nothing more.
uint16_t breachMask(uint32_t transitionTypes) { return static_cast<uint16_t>(transitionTypes & 3u); }
}  // namespace

// ---- client ----------------------------------------------------------------
LocHidlGeofenceClient::LocHidlGeofenceClient(const sp<ILocHidlGeofenceServiceCallback>& callback)
    : mGnssCbIface(callback) {
  LOC_LOGV(kClientTag, "%s", "LocHidlGeofenceClient");
  // Value-initialised, so the callbacks not assigned below stay empty. The two lambdas capture a
  // bare `this`, so they must not run once this client is gone.
  LocationCallbacks callbacks{};
  callbacks.size = sizeof(LocationCallbacks);
  callbacks.geofenceBreachCb = [this](GeofenceBreachNotification n) { onGeofenceBreachCb(n); };
  callbacks.geofenceStatusCb = [this](GeofenceStatusNotification n) { onGeofenceStatusCb(n); };
  locAPISetCallbacks(callbacks);
}

LocHidlGeofenceClient::~LocHidlGeofenceClient() {
  // Disconnects while mGnssCbIface is still set; the reference is dropped after that call.
  locAPIDisconnect();
  mGnssCbIface.clear();
}

void LocHidlGeofenceClient::onGeofenceBreachCb(GeofenceBreachNotification notification) {
  LOC_LOGV(kClientTag, "%s", __func__);
  if (mGnssCbIface == nullptr) {
    LOC_LOGE(kClientTag, "mGnssCbIface NULL");
    return;
  }
  // Both checks must pass before the loop, which reads `count` entries through the bare ids
  // pointer.
  if (!LocHidlUtils::isValidCount(notification.count) || notification.ids == nullptr) {
    LOC_LOGE(kClientTag, "Invalid count %d", static_cast<int>(notification.count));
    return;
  }
  hidl_vec<int32_t> ids(notification.count);
  // Undoes the cast made when the geofence was added: an id of -1 went out as 4294967295 and comes
  // back as -1, so the caller sees its own id again.
  for (size_t i = 0; i < notification.count; i++) ids[i] = static_cast<int32_t>(notification.ids[i]);
  LocHidlLocation location{};
  LocHidlUtils::locationToLocHidlLocation(notification.location, location);
  LOC_TRACE_CB(kClientTag);
  auto r = mGnssCbIface->gnssGeofenceBreachCb(static_cast<int32_t>(notification.count), ids, location,
                                              static_cast<int32_t>(notification.type), notification.timestamp);
  // A failed HIDL transport shows up here and is just logged, so the breach is not sent again. The
  // isOk() call also matters in itself: libhidl aborts the process if a Return holding a transport
  // error is destroyed unchecked.
  if (!r.isOk()) LOC_LOGE(kClientTag, "Error invoking HIDL CB [%s]", r.description().c_str());
}

void LocHidlGeofenceClient::onGeofenceStatusCb(GeofenceStatusNotification notification) {
  LOC_LOGV(kClientTag, "%s", __func__);
  if (mGnssCbIface == nullptr) {
    LOC_LOGE(kClientTag, "mGnssCbIface NULL");
    return;
  }
  LOC_TRACE_CB(kClientTag);
  auto r = mGnssCbIface->gnssGeofenceStatusCb(static_cast<int32_t>(notification.available),
                                              static_cast<int32_t>(notification.techType));
  if (!r.isOk()) LOC_LOGE(kClientTag, "Error invoking HIDL CB [%s]", r.description().c_str());
}

// Common path for the add, remove, pause and resume answers; `which` picks the HIDL method. The
// arrays run in parallel, errors[i] belonging to ids[i], so both are copied in the same order. An
// answer with a refused count or a null array is dropped whole.
void LocHidlGeofenceClient::deliverAnswer(Answer which, size_t count, const LocationError* errors,
                                          const uint32_t* ids) {
  LOC_LOGV(kClientTag, "%s", __func__);
  if (mGnssCbIface == nullptr) {
    LOC_LOGE(kClientTag, "mGnssCbIface NULL");
    return;
  }
  if (!LocHidlUtils::isValidCount(count) || errors == nullptr || ids == nullptr) {
    LOC_LOGE(kClientTag, "Invalid count %zu", count);
    return;
  }
  hidl_vec<int32_t> errorList(count);
  hidl_vec<int32_t> idList(count);
  for (size_t i = 0; i < count; i++) {
    errorList[i] = static_cast<int32_t>(errors[i]);
    idList[i] = static_cast<int32_t>(ids[i]);
  }
  const int32_t n = static_cast<int32_t>(count);
  LOC_TRACE_CB(kClientTag);
  // Starts out as a success, and the switch replaces it with the result of the chosen call. A new
  // Answer value needs a case here, or its answer would vanish without an error being logged.
  Return<void> r;
  switch (which) {
    case Answer::kAdd: r = mGnssCbIface->gnssAddGeofencesCb(n, errorList, idList); break;
    case Answer::kRemove: r = mGnssCbIface->gnssRemoveGeofencesCb(n, errorList, idList); break;
    case Answer::kPause: r = mGnssCbIface->gnssPauseGeofencesCb(n, errorList, idList); break;
    case Answer::kResume: r = mGnssCbIface->gnssResumeGeofencesCb(n, errorList, idList); break;
  }
  if (!r.isOk()) LOC_LOGE(kClientTag, "Error invoking HIDL CB [%s]", r.description().c_str());
}

void LocHidlGeofenceClient::onAddGeofencesCb(size_t count, LocationError* errors, uint32_t* ids) {
  deliverAnswer(Answer::kAdd, count, errors, ids);
}
void LocHidlGeofenceClient::onRemoveGeofencesCb(size_t count, LocationError* errors, uint32_t* ids) {
  deliverAnswer(Answer::kRemove, count, errors, ids);
}
void LocHidlGeofenceClient::onPauseGeofencesCb(size_t count, LocationError* errors, uint32_t* ids) {
  deliverAnswer(Answer::kPause, count, errors, ids);
}
void LocHidlGeofenceClient::onResumeGeofencesCb(size_t count, LocationError* errors, uint32_t* ids) {
  deliverAnswer(Answer::kResume, count, errors, ids);
}

// ---- service ---------------------------------------------------------------
LocHidlGeofenceService::LocHidlGeofenceService() { LOC_LOGV(kTag, "%s", "LocHidlGeofenceService"); }

// Unregisters the death recipient before deleting the client, and needs mCallback for that, so the
// callback is cleared last. If init never ran, both are null and the step is skipped; deleting the
// null client has no effect.
LocHidlGeofenceService::~LocHidlGeofenceService() {
  LOC_LOGV(kTag, "%s", "~LocHidlGeofenceService");
  std::lock_guard<std::mutex> lock(mMutex);
  if (mDeathRecipient != nullptr && mCallback != nullptr) mDeathRecipient->unregisterFromPeer(mCallback);
  delete mPivraGeofenceApiClient;
  mPivraGeofenceApiClient = nullptr;
  mDeathRecipient.clear();
  mCallback.clear();
}

// Holds mMutex for the whole request, so the death action can't delete the client halfway through.
// `request` must therefore not call anything that takes mMutex again, since std::mutex is not
// recursive. The template body can live in this .cpp because its uses are here too.
template <typename F>
void LocHidlGeofenceService::withClient(F&& request) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mPivraGeofenceApiClient == nullptr) {
    LOC_LOGE(kTag, "Geofence API Client null !");
    return;
  }
  request(mPivraGeofenceApiClient);
}

// Expects the caller to hold mMutex. It takes no lock itself, because onClientDeath already has it
// and locking twice would deadlock.
void LocHidlGeofenceService::removeAllGeofences() {
  if (mPivraGeofenceApiClient == nullptr) {
    LOC_LOGE(kTag, "Geofence API Client null !");
    return;
  }
  mPivraGeofenceApiClient->locAPIRemoveAllGeofences();
}

void LocHidlGeofenceService::onClientDeath() {
  LOC_LOGE(kTag, "%s]: ILocHidlGeofenceServiceCallback died.", "serviceDied");
  std::lock_guard<std::mutex> lock(mMutex);
  // Must come before the delete, as the request goes through the client. Setting the pointer to
  // null afterwards lets a later init succeed and makes requests in between log and return.
  removeAllGeofences();
  delete mPivraGeofenceApiClient;
  mPivraGeofenceApiClient = nullptr;
}

// Refuses a second call while a client exists, so the first callback stays in place until its
// owner dies. The death recipient is created once and used again by later calls. mCallback is kept
// so the destructor can unregister from the same object.
Return<bool> LocHidlGeofenceService::init(const sp<ILocHidlGeofenceServiceCallback>& callback) {
  LOC_TRACE_IN(kTag);
  std::lock_guard<std::mutex> lock(mMutex);
  if (mPivraGeofenceApiClient != nullptr) {
    LOC_LOGE(kTag, "mPivraGeofenceApiClient not null !");
    return false;
  }
  mPivraGeofenceApiClient = new LocHidlGeofenceClient(callback);
  if (mDeathRecipient == nullptr) {
    mDeathRecipient = makeOwnerDeathRecipient(this, &LocHidlGeofenceService::onClientDeath);
  }
  mDeathRecipient->registerToPeer(callback, sCookie++);
  mCallback = callback;
  return true;
}

// Confidence and dwell time mask are accepted but not passed on. The location API takes arrays, so
// a single geofence goes as a count of 1 with pointers to locals that live until the call returns.
// The answer for the id comes through onAddGeofencesCb.
Return<void> LocHidlGeofenceService::addGeofence(int32_t id, double latitude, double longitude, double radius,
                                                 uint32_t transitionTypes, int32_t responsiveness,
                                                 int32_t /*confidence*/, int32_t dwellTime,
                                                 uint32_t /*dwellTimeMask*/) {
  LOC_TRACE_IN(kTag);
  withClient([&](LocHidlGeofenceClient* client) {
    GeofenceOption option{sizeof(GeofenceOption), breachMask(transitionTypes), static_cast<uint32_t>(responsiveness),
                          static_cast<uint32_t>(dwellTime)};
    GeofenceInfo info{sizeof(GeofenceInfo), latitude, longitude, radius};
    uint32_t gid = static_cast<uint32_t>(id);
    client->locAPIAddGeofences(1, &gid, &option, &info);
  });
  return Void();
}

Return<void> LocHidlGeofenceService::removeGeofence(int32_t id) {
  LOC_TRACE_IN(kTag);
  withClient([&](LocHidlGeofenceClient* client) {
    uint32_t gid = static_cast<uint32_t>(id);
    client->locAPIRemoveGeofences(1, &gid);
  });
  return Void();
}

Return<void> LocHidlGeofenceService::updateGeofence(int32_t id, int32_t transitionTypes, int32_t responsiveness) {
  LOC_TRACE_IN(kTag);
  withClient([&](LocHidlGeofenceClient* client) {
    // The fields are filled by position, in the same order as in addGeofence. This request has no
    // dwell time parameter, so 0 goes in that place.
    GeofenceOption option{sizeof(GeofenceOption), breachMask(static_cast<uint32_t>(transitionTypes)),
                          static_cast<uint32_t>(responsiveness), 0};
    uint32_t gid = static_cast<uint32_t>(id);
    client->locAPIModifyGeofences(1, &gid, &option);
  });
  return Void();
}

Return<void> LocHidlGeofenceService::pauseGeofence(int32_t id) {
  LOC_TRACE_IN(kTag);
  withClient([&](LocHidlGeofenceClient* client) {
    uint32_t gid = static_cast<uint32_t>(id);
    client->locAPIPauseGeofences(1, &gid);
  });
  return Void();
}

Return<void> LocHidlGeofenceService::resumeGeofence(int32_t id, int32_t transitionTypes) {
  LOC_TRACE_IN(kTag);
  withClient([&](LocHidlGeofenceClient* client) {
    uint32_t gid = static_cast<uint32_t>(id);
    // Resume takes a bare 16-bit mask instead of a GeofenceOption, so just the transition types
    // can be given here; 5, for example, is passed as 1.
    uint16_t mask = breachMask(static_cast<uint32_t>(transitionTypes));
    client->locAPIResumeGeofences(1, &gid, &mask);
  });
  return Void();
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor
