/*
 * Offers fused location sessions, batching, aiding data deletion and a power query to one HIDL
 * client per service object. init creates a LocHidlFlpClient, which passes requests to the
 * location stack and turns the stack's callbacks into HIDL calls; until then the session, batching
 * and deletion requests are refused. mMutex guards the client pointer, because the client's death
 * deletes it from another thread. The power query bypasses the client: it goes to libflp.so, and
 * its answer returns through static state that holds one pending request for the whole process.
 */
#include "LocHidlFlpService.h"

#include <limits>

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
constexpr const char* kTag = "LocSvc_HIDL_FlpService";
constexpr const char* kClientTag = "LocSvc_HIDL_FlpClient";

// The one pending power report: the callback that asked and the death
// recipient of the service that asked, so that a dead client is seen.
std::mutex sPowerMutex;
// A non-null value here means that a request is pending, so it has to be cleared on every path
// that ends the request. Where both locks are needed, mMutex is taken before sPowerMutex.
sp<ILocHidlFlpServiceCallback> sCallbackIface;
sp<LocHidlDeathRecipient> sPendingRecipient;
std::atomic<uint64_t> sCookie{0};
std::atomic<bool> sGnssLoadFailed{false};
}  // namespace

// ---- client ----------------------------------------------------------------
LocHidlFlpClient::LocHidlFlpClient(const sp<ILocHidlFlpServiceCallback>& callback) : mGnssCbIface(callback) {
  LOC_LOGV(kClientTag, "%s", "LocHidlFlpClient");
  // Value-initialised, so that callbacks not assigned below stay empty.
  LocationCallbacks callbacks{};
  callbacks.size = sizeof(LocationCallbacks);
  // The lambdas capture a raw this pointer, which is valid only until the destructor has
  // disconnected from the stack.
  callbacks.trackingCb = [this](Location location) { onTrackingCb(location); };
  callbacks.batchingCb = [this](size_t count, Location* locations, BatchingOptions options) {
    onBatchingCb(count, locations, options);
  };
  callbacks.batchingStatusCb = [this](BatchingStatusInfo info, const uint32_t* ids, size_t n) {
    onBatchingStatusCb(info, ids, n);
  };
  locAPISetCallbacks(callbacks);
}

LocHidlFlpClient::~LocHidlFlpClient() {
  // The stack must stop calling this client before any of it goes.
  locAPIDisconnect();
  mGnssCbIface.clear();
}

void LocHidlFlpClient::onCapabilitiesCb(uint32_t capabilitiesMask) {
  LOC_LOGV(kClientTag, "capabilities mask: 0x%x", capabilitiesMask);
  // Replaces the whole mask; bits from an earlier report are not kept.
  mCapabilitiesMask = capabilitiesMask;
}

void LocHidlFlpClient::onTrackingCb(Location location) {
  LocHidlLocation out{};
  LocHidlUtils::locationToLocHidlLocation(location, out);
  if (mGnssCbIface == nullptr) {
    LOC_LOGE(kClientTag, "mGnssCbIface NULL");
    return;
  }
  LOC_TRACE_CB(kClientTag);
  auto r = mGnssCbIface->gnssLocationTrackingCb(out);
  if (!r.isOk()) LOC_LOGE(kClientTag, "Error invoking HIDL CB [%s]", r.description().c_str());
}

void LocHidlFlpClient::onBatchingCb(size_t count, Location* locations, BatchingOptions batchOptions) {
  // Accepts 1 to 0x7fffffff locations. Zero, a larger count or a null array drops the whole batch
  // before anything is allocated.
  if (!LocHidlUtils::isValidCount(count) || locations == nullptr) {
    LOC_LOGE(kClientTag, "Invalid count %zu", count);
    return;
  }
  if (mGnssCbIface == nullptr) {
    LOC_LOGE(kClientTag, "mGnssCbIface NULL");
    return;
  }
  hidl_vec<LocHidlLocation> list(count);
  for (size_t i = 0; i < count; i++) LocHidlUtils::locationToLocHidlLocation(locations[i], list[i]);
  LocHidlBatchOptions options{batchOptions.batchingMode};
  LOC_TRACE_CB(kClientTag);
  auto r = mGnssCbIface->gnssLocationBatchingCb(options, list);
  if (!r.isOk()) LOC_LOGE(kClientTag, "Error invoking HIDL CB [%s]", r.description().c_str());
}

void LocHidlFlpClient::onBatchingStatusCb(BatchingStatusInfo batchingStatus, const uint32_t* tripIds,
                                          size_t tripCount) {
  if (mGnssCbIface == nullptr) {
    LOC_LOGE(kClientTag, "mGnssCbIface NULL");
    return;
  }
  hidl_vec<uint32_t> trips;
  // A null id array yields an empty trip list, and the status itself is still delivered.
  if (tripIds != nullptr) trips = std::vector<uint32_t>(tripIds, tripIds + tripCount);
  LocHidlBatchStatusInfo info{batchingStatus.batchingStatus};
  LOC_TRACE_CB(kClientTag);
  auto r = mGnssCbIface->gnssBatchingStatusCb(info, trips);
  // The result has to be checked even though nothing can be retried: libhidl aborts the process
  // when a failed Return is destroyed unchecked, for example after the client has died.
  if (!r.isOk()) LOC_LOGE(kClientTag, "Error invoking HIDL CB [%s]", r.description().c_str());
}

// The table is cached per client while the failure flag is shared by the process, so a client
// created by a later init does not retry a load that has failed. This flag is separate from the
// one the AGNSS extension uses.
const GnssInterface* LocHidlFlpClient::getGnssInterface() {
  if (mGnssInterface != nullptr) return mGnssInterface;
  if (sGnssLoadFailed) return nullptr;
  LOC_LOGD(kClientTag, "%s]: loading libgnss.so::getGnssInterface ...", "getGnssInterface");
  mGnssInterface = loadEntryTable<GnssInterface>(kClientTag, "libgnss.so", "getGnssInterface", ANDROID_LOG_WARN);
  if (mGnssInterface == nullptr) sGnssLoadFailed = true;
  return mGnssInterface;
}

// Returns 1 if the table or its entry is missing and 0 once the call was made; the entry itself
// reports nothing back here.
uint32_t LocHidlFlpClient::locAPIGnssDeleteAidingData(GnssAidingData& data) {
  LOC_LOGV(kClientTag, "%s", __func__);
  const GnssInterface* table = getGnssInterface();
  if (table == nullptr || table->gnssDeleteAidingData == nullptr) return 1;
  table->gnssDeleteAidingData(&data);
  return 0;
}

// ---- service ---------------------------------------------------------------
LocHidlFlpService::LocHidlFlpService() { LOC_LOGV(kTag, "%s", "LocHidlFlpService"); }

LocHidlFlpService::~LocHidlFlpService() {
  LOC_LOGV(kTag, "%s", "~LocHidlFlpService");
  std::lock_guard<std::mutex> lock(mMutex);
  // Unlinks before the client is deleted. The callback check skips the unlink when init never
  // stored a callback.
  if (mDeathRecipient != nullptr && mCallback != nullptr) mDeathRecipient->unregisterFromPeer(mCallback);
  delete mPivraFlpApiClient;
  mPivraFlpApiClient = nullptr;
  mCallback.clear();
}

// Runs on a death notice, so it takes mMutex to wait for a request that is still using the client.
// Clearing the pointer makes later requests fail cleanly and allows a new init.
void LocHidlFlpService::onClientDeath() {
  LOC_LOGE(kTag, "%s]: ILocHidlFlpServiceCallback died.", "serviceDied");
  std::lock_guard<std::mutex> lock(mMutex);
  delete mPivraFlpApiClient;
  mPivraFlpApiClient = nullptr;
}

Return<bool> LocHidlFlpService::init(const sp<ILocHidlFlpServiceCallback>& callback) {
  LOC_TRACE_IN(kTag);
  std::lock_guard<std::mutex> lock(mMutex);
  // A second init is refused while a client exists, and the first callback stays in use.
  if (mPivraFlpApiClient != nullptr) {
    LOC_LOGE(kTag, "mPivraFlpApiClient not null !");
    return false;
  }
  mPivraFlpApiClient = new LocHidlFlpClient(callback);
  // The action deletes only this service's client.
  if (mDeathRecipient == nullptr) mDeathRecipient = makeOwnerDeathRecipient(this, &LocHidlFlpService::onClientDeath);
  // The recipient is created once and reused; registering again resets its death state for the new
  // callback, and the cookie differs for each registration in the process.
  mDeathRecipient->registerToPeer(callback, sCookie++);
  mCallback = callback;
  return true;
}

Return<uint32_t> LocHidlFlpService::getAllSupportedFeatures() {
  LOC_TRACE_IN(kTag);
  std::lock_guard<std::mutex> lock(mMutex);
  if (mPivraFlpApiClient == nullptr) {
    LOC_LOGE(kTag, "FLP API Client null !");
    return 0u;
  }
  const uint32_t mask = mPivraFlpApiClient->capabilities();
  // Moves capability bits 1, 2, 3 and 9 to result bits 0, 1, 3 and 4. Result bit 2 is set when at
  // least two of them are present: mask 0x6 gives 1 + 2 + 4 = 7, while mask 0x2 gives just 1.
  const uint32_t b1 = (mask >> 1) & 1u, b2 = (mask >> 2) & 1u, b3 = (mask >> 3) & 1u, b9 = (mask >> 9) & 1u;
  uint32_t word = 0;
  if (b1) word |= 1u;
  if (b2) word |= 2u;
  if (b1 + b2 + b3 + b9 > 1) word |= 4u;
  if (b3) word |= 8u;
  if (b9) word |= 16u;
  return word;
}

Return<int32_t> LocHidlFlpService::getAllBatchedLocations(int32_t sessionId) {
  LOC_TRACE_IN(kTag);
  std::lock_guard<std::mutex> lock(mMutex);
  if (mPivraFlpApiClient == nullptr) {
    LOC_LOGE(kTag, "FLP API Client null !");
    return 1;
  }
  // The largest size_t asks for the batch without a practical limit. The stack's own result is not
  // read, so 0 means only that the request was made.
  mPivraFlpApiClient->locAPIGetBatchedLocations(static_cast<uint32_t>(sessionId), std::numeric_limits<size_t>::max());
  return 0;
}

Return<int32_t> LocHidlFlpService::stopFlpSession(int32_t sessionId) {
  LOC_TRACE_IN(kTag);
  std::lock_guard<std::mutex> lock(mMutex);
  if (mPivraFlpApiClient == nullptr) {
    LOC_LOGE(kTag, "FLP API Client null !");
    return 1;
  }
  uint32_t ret = mPivraFlpApiClient->locAPIStopSession(static_cast<uint32_t>(sessionId));
  // Callers see just 0 or 1; the stack's actual error code appears in the log alone.
  if (ret != 0) {
    LOC_LOGE(kTag, "locAPIStopSession() failed, ret %d", static_cast<int>(ret));
    return 1;
  }
  return 0;
}

// Reads the client's capabilities, so the caller must hold mMutex and have checked that the client
// exists.
LocationOptions LocHidlFlpService::sessionOptions(uint32_t flags, int64_t minIntervalNanos, int32_t minDistanceMetres,
                                                  uint32_t tripDistanceMetres) const {
  LocationOptions options{};
  options.size = sizeof(LocationOptions);
  // Milliseconds, truncated toward zero, held within the 32-bit field: an
  // interval beyond it must not wrap to a short one.
  const int64_t ms = minIntervalNanos / 1000000;
  // For example, 1500000000 ns gives 1500 ms, 999999 ns gives 0, and anything above 4294967295 ms
  // is held at that value. For the distance, flags 3 takes tripDistanceMetres and ignores
  // minDistanceMetres; with other flags a minimum of -5 becomes 0.
  options.minInterval =
      ms < 0 ? 0u : (ms > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(ms));
  // A negative minimum distance is none: cast, it would ask for billions of
  // metres between fixes.
  options.minDistance =
      flags == 3 ? tripDistanceMetres
                 : (minDistanceMetres < 0 ? 0u : static_cast<uint32_t>(minDistanceMetres));
  // The mode follows capability bit 6 (0x40), not anything the caller passed.
  options.mode = (mPivraFlpApiClient->capabilities() & (1u << 6)) != 0 ? 1u : 0u;
  return options;
}

// Starts or changes a session: modes 1 to 3 only; the stack's refusal is
// logged with `failure`.
int32_t LocHidlFlpService::session(SessionCall call, const char* failure, int32_t id, uint32_t flags,
                                   int64_t minIntervalNanos, int32_t minDistanceMetres, uint32_t tripDistanceMetres) {
  // Held across the stack call as well, so that a death notice cannot delete the client while the
  // member pointer is being called on it.
  std::lock_guard<std::mutex> lock(mMutex);
  if (mPivraFlpApiClient == nullptr) {
    LOC_LOGE(kTag, "FLP API Client null !");
    return 1;
  }
  LocationOptions options = sessionOptions(flags, minIntervalNanos, minDistanceMetres, tripDistanceMetres);
  if (flags < 1 || flags > 3) return 1;
  uint32_t ret = (mPivraFlpApiClient->*call)(static_cast<uint32_t>(id), flags, options);
  if (ret != 0) {
    // The failure text serves as the format string, so it must contain exactly one %d.
    LOC_LOGE(kTag, failure, static_cast<int>(ret));
    return 1;
  }
  return 0;
}

Return<int32_t> LocHidlFlpService::startFlpSession(int32_t id, uint32_t flags, int64_t minIntervalNanos,
                                                   int32_t minDistanceMetres, uint32_t tripDistanceMetres) {
  LOC_TRACE_IN(kTag);
  return session(&LocationAPIClientBase::locAPIStartSession, "startFlpSession() failed, ret %d", id, flags,
                 minIntervalNanos, minDistanceMetres, tripDistanceMetres);
}

Return<int32_t> LocHidlFlpService::updateFlpSession(int32_t id, uint32_t flags, int64_t minIntervalNanos,
                                                    int32_t minDistanceMetres, uint32_t tripDistanceMetres) {
  LOC_TRACE_IN(kTag);
  return session(&LocationAPIClientBase::locAPIUpdateSessionOptions, "updateFlpSession() failed, ret %d", id, flags,
                 minIntervalNanos, minDistanceMetres, tripDistanceMetres);
}

Return<void> LocHidlFlpService::deleteAidingData(int64_t flags) {
  LOC_TRACE_IN(kTag);
  std::lock_guard<std::mutex> lock(mMutex);
  if (mPivraFlpApiClient == nullptr) {
    LOC_LOGE(kTag, "FLP API Client null !");
    return Void();
  }
  GnssAidingData data{};
  data.constellationMask = 31;
  const uint64_t f = static_cast<uint64_t>(flags);
  // Only the exact value 0xffff means delete everything. A value with further bits set, such as
  // -1, goes through the table instead.
  if (f == 0xffff) {
    data.deleteAll = true;
  } else {
    struct Spread {
      uint32_t in;
      bool sv;
      uint32_t out;
    };
    // Each row moves one request bit to a bit of svMask (sv true) or commonMask (sv false). For
    // example, 0x0011 gives svMask 0x001 | 0x200 = 0x201, and 0x8004 gives commonMask 0x20 | 0x01
    // = 0x21. Request bits without a row, such as 0x0800, are ignored.
    static constexpr Spread kSpread[] = {
        {0x0001, true, 0x001}, {0x0002, true, 0x002},  {0x0004, false, 0x01}, {0x0008, false, 0x02},
        {0x0010, true, 0x200}, {0x0020, false, 0x04},  {0x0040, true, 0x004}, {0x0080, true, 0x008},
        {0x0100, true, 0x010}, {0x0200, true, 0x080},  {0x0400, false, 0x08}, {0x8000, false, 0x20},
    };
    for (const Spread& s : kSpread) {
      if ((f & s.in) == 0) continue;
      (s.sv ? data.svMask : data.commonMask) |= s.out;
    }
  }
  uint32_t ret = mPivraFlpApiClient->locAPIGnssDeleteAidingData(data);
  if (ret != 0) LOC_LOGE(kTag, "deleteAidingData() failed, ret %d", static_cast<int>(ret));
  return Void();
}

// Called with mMutex held, which protects the cached pointer and the failure flag. Once a load has
// failed, later calls return null without trying again.
const FlpInterface* LocHidlFlpService::getFlpInterface() {
  if (mFlpInterface != nullptr) return mFlpInterface;
  if (mFlpLoadFailed) return nullptr;
  LOC_LOGD(kTag, "%s]: loading libflp.so::getFlpInterface ...", "getFlpInterface");
  mFlpInterface = loadEntryTable<FlpInterface>(kTag, "libflp.so", "getFlpInterface", ANDROID_LOG_ERROR);
  if (mFlpInterface == nullptr) mFlpLoadFailed = true;
  return mFlpInterface;
}

Return<void> LocHidlFlpService::getMaxPowerAllocated() {
  LOC_TRACE_IN(kTag);
  std::lock_guard<std::mutex> lock(mMutex);
  {
    std::lock_guard<std::mutex> power(sPowerMutex);
    // One request at a time for the process: a second one, even from another service object, is
    // dropped here and gets no callback.
    if (sCallbackIface != nullptr) {
      LOC_LOGE(kTag, "Pending callback !");
      return Void();
    }
    // Stored before the library is called, since the answer may arrive before getPowerStateChanges
    // returns.
    sCallbackIface = mCallback;
    sPendingRecipient = mDeathRecipient;
  }
  const FlpInterface* table = getFlpInterface();
  if (table == nullptr || table->getPowerStateChanges == nullptr) {
    LOC_LOGE(kTag, "Failed to get FLP Interface");
    // Nothing will answer: the next request must not find this one pending.
    std::lock_guard<std::mutex> power(sPowerMutex);
    sCallbackIface.clear();
    sPendingRecipient.clear();
    return Void();
  }
  // sPowerMutex is free again at this point, so powerStatusCallback can take it even if the
  // library calls back on this same thread.
  table->getPowerStateChanges(&LocHidlFlpService::powerStatusCallback);
  return Void();
}

void LocHidlFlpService::powerStatusCallback(bool on) {
  LOC_LOGV(kTag, "%s", __func__);
  sp<ILocHidlFlpServiceCallback> callback;
  {
    std::lock_guard<std::mutex> power(sPowerMutex);
    // A dead client's request is cleared, not just skipped, or it would block every later request
    // as pending.
    if (sPendingRecipient != nullptr && sPendingRecipient->peerDied()) {
      LOC_LOGE(kTag, "%s] Peer has gone.", "powerStatusCallback");
      sCallbackIface.clear();
      sPendingRecipient.clear();
      return;
    }
    if (sCallbackIface == nullptr) {
      LOC_LOGE(kTag, "sCallbackIface NULL");
      return;
    }
    callback = sCallbackIface;
    // Each request gets one answer: clearing it before the call lets the client ask again from
    // inside its callback, and a further status without a new request is dropped above.
    sCallbackIface.clear();
    sPendingRecipient.clear();
  }
  LOC_TRACE_CB(kTag);
  // Reports a fixed 5000 when on and 0 when off, outside the lock so that a slow client does not
  // hold up other requests.
  auto r = callback->gnssMaxPowerAllocatedCb(on ? 5000u : 0u);
  if (!r.isOk()) LOC_LOGE(kTag, "Error invoking HIDL CB [%s]", r.description().c_str());
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor
