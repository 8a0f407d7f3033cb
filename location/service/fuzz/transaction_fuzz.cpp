// Fuzz target: arbitrary bytes as a transaction received by the vendor GNSS
// interface library. The parcel reader takes them in (counts, sizes,
// parents, offsets checked), then one of the stubs of every interface and
// callback reads its arguments from them for any method code and hands
// them to an implementation that reads every value it is given, as its
// declared type (so a bool byte that is neither 0 nor 1, or a bad pointer
// in a received record, shows under the sanitizers).
//   byte 0: the stub; byte 1: the method code (high bits) and the oneway
//   flag (bit 0); the rest: the flattened parcel.
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vendor/hlv/gnss/1.0/ILocHidlGnss.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "hidl/fuzz/stub_transaction_fuzz.h"
#include "host/hidl/src/connection.h"

namespace loc_transaction_fuzz {

using namespace ::vendor::hlv::gnss::V1_0;        // NOLINT
using namespace ::android::hardware::gnss::V1_0;  // NOLINT
using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using Sub = ILocHidlPivraSubscription;

// Feeds each fuzz input to a stub of one GNSS interface, with a sink behind it that reads the
// arguments the stub passes on. The sinks hand their arguments to touch, which goes through
// touchOne to a read that fits the type: a number, a walk along a list, or a record's bytes and
// then its named members. The reads end in gSum, the one state the sinks share; it is not reset
// between inputs and its value means nothing, it only gives the reads an effect. The connection
// must exist before the stubs, which are built once and kept for later inputs.
size_t gSum = 0;

// Every byte of a record, as bytes (the members are then read one by one
// where the record has texts, lists or bools).
template <typename T>
void touchBytes(const T& v) {
  // An unsigned char pointer may alias any object, so this read is defined whatever the members
  // are. The loop covers padding too. For a hidl_string or hidl_vec member it reads just the
  // pointer and size held in the record, not the text or elements behind them. A 16-byte record
  // gives 16 reads.
  const auto* b = reinterpret_cast<const unsigned char*>(&v);
  for (size_t i = 0; i < sizeof(T); ++i) gSum += b[i];
}

// Declared ahead of its definition because the two call each other: touchFields uses touchOne on
// the members of a record, and touchOne uses touchFields on records that have an overload.
template <typename T>
void touchOne(const T& v);

void touchFields(const hidl_string& s) {
  // The bound is <=, so the terminator is read as well: a text of size 4 gives reads at 0 to 4,
  // and an empty one still gives a read at 0. A text whose buffer has no room for the terminator
  // is thus read past its end, where a sanitizer can see it.
  for (size_t i = 0; i <= s.size(); ++i) gSum += static_cast<unsigned char>(s.c_str()[i]);
}
// touchBytes takes any byte value without complaint; the load of enabled by its declared type is
// the one a sanitizer can check.
void touchFields(const Sub::BoolDataItem& i) { gSum += i.enabled; }
void touchFields(const Sub::StringDataItem& i) { touchOne(i.str); }
void touchFields(const Sub::NetworkInfoDataItem& i) {
  touchOne(i.typeName), touchOne(i.subTypeName);
  gSum += i.available + i.connected + i.roaming;
}
void touchFields(const Sub::RilServiceInfoDataItem& i) { touchOne(i.carrierName); }
void touchFields(const Sub::CellCdmaDataItem& i) { gSum += i.inDST; }
void touchFields(const Sub::ScreenStatusDataItem& i) { gSum += i.status; }
void touchFields(const Sub::PowerConnectStatusDataItem& i) { gSum += i.status; }
void touchFields(const Sub::WifiSupplicantStatusDataItem& i) {
  // The two valid flags gate nothing: the members below are read whatever the flags hold, so a bad
  // pointer beside a cleared flag is still followed.
  gSum += i.apMacAddressValid + i.apSsidValid;
  touchOne(i.apMacAddress), touchOne(i.apSsid);
}
void touchFields(const Sub::BtDeviceScanDetailsDataItem& i) {
  // As above, the address is read even when validSrnData is 0.
  gSum += i.validSrnData;
  touchOne(i.apSrnMacAddress);
}
void touchFields(const ILocHidlGnssNiCallback::GnssNiNotificationExt& n) {
  touchOne(n.requestorId), touchOne(n.notificationMessage), touchOne(n.extras);
  gSum += n.esEnabled;
}
// The rest of the record is left to touchBytes, which touchOne runs before this overload.
void touchFields(const ILocHidlWiFiDBReceiverCallback::LocHidlApInfo& a) { touchOne(a.ssid); }
// touchBytes sees just the headers of these thirteen lists, so each list is walked here. Their
// elements hold only numbers and have no overload of their own, which leaves them to touchBytes. A
// list added to the record has to be added here too, or its elements go unread.
void touchFields(const ILocHidlDebugReportService::LocHidlSystemStatusReports& r) {
  touchOne(r.mLocationVec), touchOne(r.mTimeAndClockVec), touchOne(r.mXoStateVec),
      touchOne(r.mRfAndParamsVec);
  touchOne(r.mErrRecoveryVec), touchOne(r.mInjectedPositionVec), touchOne(r.mBestPositionVec);
  touchOne(r.mAlmaraVec), touchOne(r.mEphemerisVec), touchOne(r.mSvHealthVec), touchOne(r.mPdrVec);
  touchOne(r.mNavDataVec), touchOne(r.mPositionFailureVec);
}
// Takes two arguments to fit the field list and uses only the second, the member name. It refers
// to l, so the function that expands it must give its parameter that name.
#define LOC_FUZZ_TOUCH_MEMBER(n, name) touchOne(l.name);
// The members come from the shared field list, so a field added to that list is read here without
// an edit.
void touchFields(const LocHidlPivraLocation& l) {
  LOC_HIDL_PIVRA_LOCATION_FIELDS(LOC_FUZZ_TOUCH_MEMBER)
}
#undef LOC_FUZZ_TOUCH_MEMBER

// Tells a hidl_vec of any element type from other types, which std::is_same_v cannot do because it
// compares with one exact type. The primary template says false and the specialisation below
// matches the list.
template <typename T>
struct IsVec : std::false_type {};
template <typename T>
struct IsVec<hidl_vec<T>> : std::true_type {};
// The same pattern for strong pointers, whatever interface they point to.
template <typename T>
struct IsSp : std::false_type {};
template <typename T>
struct IsSp<sp<T>> : std::true_type {};

// Picks the read at compile time from T. Branches that do not fit are discarded, so v < 0 need not
// compile for a record. The text, list, pointer and handle cases must stay ahead of the last one,
// which would otherwise take them and read only the object's own bytes. Lists recurse: a hidl_vec
// of two BoolDataItem gives two calls, each reading the item's bytes and then enabled.
template <typename T>
void touchOne(const T& v) {
  if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    // Negative values wrap on the way to size_t, which is defined for unsigned types: an int32_t
    // of -1 adds the largest size_t, and the sum itself may wrap as well.
    gSum += static_cast<size_t>(v);  // a bool is loaded as a bool
  } else if constexpr (std::is_floating_point_v<T>) {
    // The comparison loads the value without converting it. Converting a float that is outside the
    // range of size_t is undefined and would raise reports of the harness's own making; NaN simply
    // compares false.
    gSum += v < 0;
  } else if constexpr (std::is_same_v<T, hidl_string>) {
    touchFields(v);
  } else if constexpr (IsVec<T>::value) {
    // The walk goes by the list's own size, so an empty list reads nothing, and a wrong size or
    // buffer address shows at the element that is out of bounds.
    for (const auto& e : v) touchOne(e);
  } else if constexpr (IsSp<T>::value) {
    // Only the pointer is tested. No sink calls a method of the object behind it, so a callback
    // taken from the input is not used to send anything back.
    gSum += v != nullptr;
  } else if constexpr (std::is_same_v<T, hidl_handle>) {
    // The data array holds numFds descriptors and then numInts integers, so counts of 1 and 2 give
    // reads at 0, 1 and 2. The descriptors are added as numbers and not used as files. A null
    // handle ends the loop at once, because n is tested before its counts are read.
    const native_handle_t* n = v.getNativeHandle();
    for (int i = 0; n != nullptr && i < n->numFds + n->numInts; ++i)
      gSum += static_cast<size_t>(n->data[i]);
  } else {
    // The raw bytes come first and cover the members and the padding; the requires test then adds
    // the typed reads where a touchFields overload fits. A record without one still compiles
    // without notice, so a text, list or bool added to such a record needs an overload before it
    // is read as its type.
    touchBytes(v);
    if constexpr (requires { touchFields(v); }) touchFields(v);
  }
}

template <typename... A>
void touch(const A&... a) {
  (touchOne(a), ...);
}

// A result callback answered once, with default results.
template <typename... R>
void answer(const std::function<void(R...)>& cb) {
  // Calling an empty std::function throws, hence the test. decay_t strips const and the reference
  // from each R, so a const LocHidlSystemStatusReports& parameter is answered with a default-made
  // object, a temporary that lives until cb returns.
  if (cb) cb(std::decay_t<R>{}...);
}

// Like the sinks after it, this one keeps no state and gives fixed default answers: false, zero, a
// null interface or nothing. What varies with the input is the reading of the arguments, not the
// result. A pure method added to the interface needs an override here, or new GnssSink() below no
// longer compiles.
struct GnssSink : ILocHidlGnss {
  Return<bool> setCallback(const sp<IGnssCallback>& callback) override {
    touch(callback);
    return bool{};
  }
  Return<bool> start() override { return bool{}; }
  Return<bool> stop() override { return bool{}; }
  Return<void> cleanup() override { return Void(); }
  Return<bool> injectTime(int64_t timeMs, int64_t timeReferenceMs, int32_t uncertaintyMs) override {
    touch(timeMs, timeReferenceMs, uncertaintyMs);
    return bool{};
  }
  Return<bool> injectLocation(double latitudeDegrees, double longitudeDegrees,
                              float accuracyMeters) override {
    // No range is applied to the coordinates; NaN and infinity are taken like any other value.
    touch(latitudeDegrees, longitudeDegrees, accuracyMeters);
    return bool{};
  }
  Return<void> deleteAidingData(uint16_t aidingDataFlags) override {
    touch(aidingDataFlags);
    return Void();
  }
  Return<bool> setPositionMode(uint8_t mode, uint32_t recurrence, uint32_t minIntervalMs,
                               uint32_t preferredAccuracyMeters,
                               uint32_t preferredTimeMs) override {
    touch(mode, recurrence, minIntervalMs, preferredAccuracyMeters, preferredTimeMs);
    return bool{};
  }
  // This getter and those after it answer with a null sp, so the stub has to reply for an
  // extension that is not there. The extension stubs are reached through their own entries in the
  // stub list instead.
  Return<sp<IAGnssRil>> getExtensionAGnssRil() override { return sp<IAGnssRil>{}; }
  Return<sp<IGnssGeofencing>> getExtensionGnssGeofencing() override {
    return sp<IGnssGeofencing>{};
  }
  Return<sp<IAGnss>> getExtensionAGnss() override { return sp<IAGnss>{}; }
  Return<sp<IGnssNi>> getExtensionGnssNi() override { return sp<IGnssNi>{}; }
  Return<sp<IGnssMeasurement>> getExtensionGnssMeasurement() override {
    return sp<IGnssMeasurement>{};
  }
  Return<sp<IGnssNavigationMessage>> getExtensionGnssNavigationMessage() override {
    return sp<IGnssNavigationMessage>{};
  }
  Return<sp<IGnssXtra>> getExtensionXtra() override { return sp<IGnssXtra>{}; }
  Return<sp<IGnssConfiguration>> getExtensionGnssConfiguration() override {
    return sp<IGnssConfiguration>{};
  }
  Return<sp<IGnssDebug>> getExtensionGnssDebug() override { return sp<IGnssDebug>{}; }
  Return<sp<IGnssBatching>> getExtensionGnssBatching() override { return sp<IGnssBatching>{}; }
  Return<sp<ILocHidlAGnss>> getExtensionLocHidlAGnss() override { return sp<ILocHidlAGnss>{}; }
  Return<sp<ILocHidlDebugReportService>> getExtensionLocHidlDebugReportService() override {
    return sp<ILocHidlDebugReportService>{};
  }
  Return<sp<ILocHidlFlpService>> getExtensionLocHidlFlpService() override {
    return sp<ILocHidlFlpService>{};
  }
  Return<sp<ILocHidlGeofenceService>> getExtensionLocHidlGeofenceService() override {
    return sp<ILocHidlGeofenceService>{};
  }
  // The network and fused getters return the same interface type, so PivraProviderSink stands for
  // both in the stub list.
  Return<sp<ILocHidlPivraProvider>> getExtensionLocHidlPivraNetworkProvider() override {
    return sp<ILocHidlPivraProvider>{};
  }
  Return<sp<ILocHidlPivraProvider>> getExtensionLocHidlPivraFusedProvider() override {
    return sp<ILocHidlPivraProvider>{};
  }
  Return<sp<ILocHidlGnssNi>> getExtensionLocHidlGnssNi() override { return sp<ILocHidlGnssNi>{}; }
  Return<sp<ILocHidlPivraOsNpGlue>> getExtensionLocHidlPivraOsNpGlue() override {
    return sp<ILocHidlPivraOsNpGlue>{};
  }
  Return<sp<ILocHidlPivraSubscription>> getExtensionLocHidlPivraSubscription() override {
    return sp<ILocHidlPivraSubscription>{};
  }
  Return<sp<ILocHidlRilInfoMonitor>> getExtensionLocHidlRilInfoMonitor() override {
    return sp<ILocHidlRilInfoMonitor>{};
  }
  Return<sp<ILocHidlALMR>> getExtensionLocHidlALMR() override { return sp<ILocHidlALMR>{}; }
  Return<sp<ILocHidlWiFiDBReceiver>> getExtensionLocHidlWiFiDBReceiver() override {
    return sp<ILocHidlWiFiDBReceiver>{};
  }
};
// Covers the platform's methods as well as the three Ext ones, since ILocHidlAGnss derives from
// IAGnss and leaves both sets to its implementer.
struct AGnssSink : ILocHidlAGnss {
  Return<void> setCallback(const sp<IAGnssCallback>& callback) override {
    touch(callback);
    return Void();
  }
  Return<bool> dataConnClosed() override { return bool{}; }
  Return<bool> dataConnFailed() override { return bool{}; }
  // hostname is read up to and including its terminator. port may be any int32_t, negative ones
  // included.
  Return<bool> setServer(uint8_t type, const hidl_string& hostname, int32_t port) override {
    touch(type, hostname, port);
    return bool{};
  }
  Return<bool> dataConnOpen(const hidl_string& apn, uint8_t apnIpType) override {
    touch(apn, apnIpType);
    return bool{};
  }
  Return<bool> dataConnOpenExt(const hidl_string& apn, uint8_t apnIpType,
                               uint8_t agnssType) override {
    touch(apn, apnIpType, agnssType);
    return bool{};
  }
  Return<bool> dataConnClosedExt(uint8_t agnssType) override {
    touch(agnssType);
    return bool{};
  }
  Return<bool> dataConnFailedExt(uint8_t agnssType) override {
    touch(agnssType);
    return bool{};
  }
};
// Two methods take a callback, one the platform's type and one the vendor's. Neither pointer is
// kept, so respond works the same whether or not a callback was set before it.
struct GnssNiSink : ILocHidlGnssNi {
  Return<void> setCallback(const sp<IGnssNiCallback>& callback) override {
    touch(callback);
    return Void();
  }
  Return<void> respond(int32_t notifId, uint8_t userResponse) override {
    touch(notifId, userResponse);
    return Void();
  }
  Return<void> setVendorCallback(const sp<ILocHidlGnssNiCallback>& callback) override {
    touch(callback);
    return Void();
  }
};
// The notification reaches the touchFields overload for GnssNiNotificationExt, so esEnabled and
// the members that overload names are read by their types after the raw bytes.
struct GnssNiCallbackSink : ILocHidlGnssNiCallback {
  Return<void> niNotifyCbExt(const GnssNiNotificationExt& notification) override {
    touch(notification);
    return Void();
  }
  Return<void> gnssCapabilitiesCb(uint32_t capabilities) override {
    touch(capabilities);
    return Void();
  }
};
struct DebugReportServiceSink : ILocHidlDebugReportService {
  Return<bool> init() override { return bool{}; }
  Return<bool> deinit() override { return bool{}; }
  // The callback runs before the method returns, as the caller of a HIDL method with a result
  // callback expects. The answer holds thirteen empty lists whatever maxReports asks for, zero and
  // negative values included.
  Return<void> getReport(int32_t maxReports, getReport_cb _hidl_cb) override {
    touch(maxReports);
    answer(_hidl_cb);
    return Void();
  }
};
// Session ids are read and forgotten, so an update or a stop for a session that was never started
// is taken like any other call.
struct FlpServiceSink : ILocHidlFlpService {
  Return<bool> init(const sp<ILocHidlFlpServiceCallback>& callback) override {
    touch(callback);
    return bool{};
  }
  Return<uint32_t> getAllSupportedFeatures() override { return uint32_t{}; }
  Return<int32_t> getAllBatchedLocations(int32_t sessionId) override {
    touch(sessionId);
    return int32_t{};
  }
  Return<int32_t> stopFlpSession(int32_t sessionId) override {
    touch(sessionId);
    return int32_t{};
  }
  Return<int32_t> startFlpSession(int32_t id, uint32_t flags, int64_t minIntervalNanos,
                                  int32_t minDistanceMetres, uint32_t tripDistanceMetres) override {
    touch(id, flags, minIntervalNanos, minDistanceMetres, tripDistanceMetres);
    return int32_t{};
  }
  Return<int32_t> updateFlpSession(int32_t id, uint32_t flags, int64_t minIntervalNanos,
                                   int32_t minDistanceMetres,
                                   uint32_t tripDistanceMetres) override {
    touch(id, flags, minIntervalNanos, minDistanceMetres, tripDistanceMetres);
    return int32_t{};
  }
  // The flags are 64 bits wide here, while the method of the same name in GnssSink takes 16 bits.
  Return<void> deleteAidingData(int64_t flags) override {
    touch(flags);
    return Void();
  }
  Return<void> getMaxPowerAllocated() override { return Void(); }
};
struct FlpServiceCallbackSink : ILocHidlFlpServiceCallback {
  Return<void> gnssLocationTrackingCb(const LocHidlLocation& location) override {
    touch(location);
    return Void();
  }
  // The options and the list are separate arguments and are read separately; an empty list is
  // accepted with any options.
  Return<void> gnssLocationBatchingCb(const LocHidlBatchOptions& batchOptions,
                                      const hidl_vec<LocHidlLocation>& locations) override {
    touch(batchOptions, locations);
    return Void();
  }
  Return<void> gnssBatchingStatusCb(const LocHidlBatchStatusInfo& batchStatusInfo,
                                    const hidl_vec<uint32_t>& listOfCompletedTrips) override {
    touch(batchStatusInfo, listOfCompletedTrips);
    return Void();
  }
  Return<void> gnssMaxPowerAllocatedCb(uint32_t powerInMW) override {
    touch(powerInMW);
    return Void();
  }
};
// Ids are not matched with earlier calls, so pausing or removing a geofence that was never added
// is an ordinary input.
struct GeofenceServiceSink : ILocHidlGeofenceService {
  Return<bool> init(const sp<ILocHidlGeofenceServiceCallback>& callback) override {
    touch(callback);
    return bool{};
  }
  Return<void> addGeofence(int32_t id, double latitude, double longitude, double radius,
                           uint32_t transitionTypes, int32_t responsiveness, int32_t confidence,
                           int32_t dwellTime, uint32_t dwellTimeMask) override {
    touch(id, latitude, longitude, radius, transitionTypes, responsiveness, confidence, dwellTime,
          dwellTimeMask);
    return Void();
  }
  Return<void> removeGeofence(int32_t id) override {
    touch(id);
    return Void();
  }
  // transitionTypes is signed here and in resumeGeofence but unsigned in addGeofence. The types
  // have to follow the interface, and override turns a mismatch into a compile error.
  Return<void> updateGeofence(int32_t id, int32_t transitionTypes,
                              int32_t responsiveness) override {
    touch(id, transitionTypes, responsiveness);
    return Void();
  }
  Return<void> pauseGeofence(int32_t id) override {
    touch(id);
    return Void();
  }
  Return<void> resumeGeofence(int32_t id, int32_t transitionTypes) override {
    touch(id, transitionTypes);
    return Void();
  }
};
// In these callbacks count arrives apart from the lists and may disagree with them. It is added as
// a plain number and bounds no loop, so a count of 5 beside an empty list causes no stray read
// here.
struct GeofenceServiceCallbackSink : ILocHidlGeofenceServiceCallback {
  Return<void> gnssGeofenceBreachCb(int32_t count, const IdList& idList,
                                    const LocHidlLocation& location, int32_t breachType,
                                    uint64_t timestamp) override {
    touch(count, idList, location, breachType, timestamp);
    return Void();
  }
  Return<void> gnssGeofenceStatusCb(int32_t statusAvailable, int32_t locTechType) override {
    touch(statusAvailable, locTechType);
    return Void();
  }
  // The error list and the id list are read on their own; nothing here needs them to be of equal
  // length.
  Return<void> gnssAddGeofencesCb(int32_t count, const IdList& locationErrorList,
                                  const IdList& idList) override {
    touch(count, locationErrorList, idList);
    return Void();
  }
  Return<void> gnssRemoveGeofencesCb(int32_t count, const IdList& locationErrorList,
                                     const IdList& idList) override {
    touch(count, locationErrorList, idList);
    return Void();
  }
  Return<void> gnssPauseGeofencesCb(int32_t count, const IdList& locationErrorList,
                                    const IdList& idList) override {
    touch(count, locationErrorList, idList);
    return Void();
  }
  Return<void> gnssResumeGeofencesCb(int32_t count, const IdList& locationErrorList,
                                     const IdList& idList) override {
    touch(count, locationErrorList, idList);
    return Void();
  }
};
// No touchFields overload names LocHidlPivraRequest, so adding and removing a request read it as
// raw bytes. A removal needs no earlier add.
struct PivraProviderSink : ILocHidlPivraProvider {
  Return<bool> init(const sp<ILocHidlPivraProviderCallback>& callback) override {
    touch(callback);
    return bool{};
  }
  Return<void> deinit() override { return Void(); }
  Return<bool> onEnable() override { return bool{}; }
  Return<bool> onDisable() override { return bool{}; }
  Return<bool> onAddRequest(const LocHidlPivraRequest& request) override {
    touch(request);
    return bool{};
  }
  Return<bool> onRemoveRequest(const LocHidlPivraRequest& request) override {
    touch(request);
    return bool{};
  }
};
struct PivraProviderCallbackSink : ILocHidlPivraProviderCallback {
  // The location goes through the overload built from the field list, so its listed members are
  // read by their types after the raw bytes.
  Return<void> onLocationChanged(const LocHidlPivraLocation& location) override {
    touch(location);
    return Void();
  }
  Return<void> onStatusChanged(LocHidlPivraProviderStatus status) override {
    touch(status);
    return Void();
  }
};
// Locations come in through this interface and requests go out through its callback, the reverse
// of the provider pair above.
struct PivraOsNpGlueSink : ILocHidlPivraOsNpGlue {
  Return<bool> setCallback(const sp<ILocHidlPivraOsNpGlueCallback>& callback) override {
    touch(callback);
    return bool{};
  }
  Return<void> locationChanged(const LocHidlPivraLocation& location) override {
    touch(location);
    return Void();
  }
};
struct PivraOsNpGlueCallbackSink : ILocHidlPivraOsNpGlueCallback {
  Return<void> onSetRequest(const LocHidlPivraRequest& request) override {
    touch(request);
    return Void();
  }
  Return<void> onStopRequest() override { return Void(); }
};
// Some of the records taken here have a touchFields overload and get typed reads, such as
// NetworkInfoDataItem and CellCdmaDataItem. Others, such as CellLteDataItem and
// TimeChangeDataItem, are named by none and are read as bytes. Check the overloads near the top
// when a record gains a member.
struct PivraSubscriptionSink : ILocHidlPivraSubscription {
  Return<bool> init(const sp<ILocHidlPivraSubscriptionCallback>& callback) override {
    touch(callback);
    return bool{};
  }
  Return<void> deinit() override { return Void(); }
  // The one update that takes a list; each item is read as bytes and then through enabled. The
  // other updates take a single record, or nothing in the case of shutdownUpdate.
  Return<void> boolDataItemUpdate(const hidl_vec<BoolDataItem>& dataItemArray) override {
    touch(dataItemArray);
    return Void();
  }
  Return<void> stringDataItemUpdate(const StringDataItem& dataItem) override {
    touch(dataItem);
    return Void();
  }
  Return<void> networkinfoUpdate(const NetworkInfoDataItem& dataItem) override {
    touch(dataItem);
    return Void();
  }
  Return<void> serviceinfoUpdate(const RilServiceInfoDataItem& dataItem) override {
    touch(dataItem);
    return Void();
  }
  Return<void> cellLteUpdate(const CellLteDataItem& dataItem) override {
    touch(dataItem);
    return Void();
  }
  Return<void> cellGwUpdate(const CellGwDataItem& dataItem) override {
    touch(dataItem);
    return Void();
  }
  Return<void> cellCdmaUpdate(const CellCdmaDataItem& dataItem) override {
    touch(dataItem);
    return Void();
  }
  Return<void> cellOooUpdate(const CellOooDataItem& dataItem) override {
    touch(dataItem);
    return Void();
  }
  Return<void> serviceStateUpdate(const ServiceStateDataItem& dataItem) override {
    touch(dataItem);
    return Void();
  }
  Return<void> screenStatusUpdate(const ScreenStatusDataItem& dataItem) override {
    touch(dataItem);
    return Void();
  }
  Return<void> powerConnectStatusUpdate(const PowerConnectStatusDataItem& dataItem) override {
    touch(dataItem);
    return Void();
  }
  Return<void> timezoneChangeUpdate(const TimeZoneChangeDataItem& dataItem) override {
    touch(dataItem);
    return Void();
  }
  Return<void> timeChangeUpdate(const TimeChangeDataItem& dataItem) override {
    touch(dataItem);
    return Void();
  }
  Return<void> shutdownUpdate() override { return Void(); }
  Return<void> wifiSupplicantStatusUpdate(const WifiSupplicantStatusDataItem& dataItem) override {
    touch(dataItem);
    return Void();
  }
  Return<void> btleScanDataInject(const BtLeDeviceScanDetailsDataItem& dataItem) override {
    touch(dataItem);
    return Void();
  }
  Return<void> btClassicScanDataInject(const BtDeviceScanDetailsDataItem& dataItem) override {
    touch(dataItem);
    return Void();
  }
};
struct PivraSubscriptionCallbackSink : ILocHidlPivraSubscriptionCallback {
  Return<void> requestData(const IdList& l) override {
    touch(l);
    return Void();
  }
  Return<void> updateSubscribe(const IdList& l, bool subscribe) override {
    touch(l, subscribe);
    return Void();
  }
  Return<void> unsubscribeAll() override { return Void(); }
  // timeout is only added to the sum; nothing is scheduled and nothing waits, so a huge or
  // negative value does not slow the run.
  Return<void> turnOnModule(LocHidlSubscriptionDataItemId di, int32_t timeout) override {
    touch(di, timeout);
    return Void();
  }
  Return<void> turnOffModule(LocHidlSubscriptionDataItemId di) override {
    touch(di);
    return Void();
  }
};
struct RilInfoMonitorSink : ILocHidlRilInfoMonitor {
  Return<void> init() override { return Void(); }
  // The four ids are plain numbers for which any value will do. roaming is the argument with
  // invalid byte values, and it is loaded as a bool in touchOne.
  Return<void> cinfoInject(int32_t cid, int32_t lac, int32_t mnc, int32_t mcc,
                           bool roaming) override {
    touch(cid, lac, mnc, mcc, roaming);
    return Void();
  }
  Return<void> oosInform() override { return Void(); }
  Return<void> niSuplInit(const hidl_string& str) override {
    touch(str);
    return Void();
  }
  Return<void> chargerStatusInject(int32_t status) override {
    touch(status);
    return Void();
  }
};
struct ALMRSink : ILocHidlALMR {
  Return<void> init() override { return Void(); }
  Return<void> setUserPref(bool userPref) override {
    touch(userPref);
    return Void();
  }
};
// init and registerWiFiDBUpdater take the same callback type and neither keeps it, so the calls
// may come in any order and unregistering without a registration is harmless here.
struct WiFiDBReceiverSink : ILocHidlWiFiDBReceiver {
  Return<bool> init(const sp<ILocHidlWiFiDBReceiverCallback>& callback) override {
    touch(callback);
    return bool{};
  }
  Return<void> registerWiFiDBUpdater(const sp<ILocHidlWiFiDBReceiverCallback>& callback) override {
    touch(callback);
    return Void();
  }
  Return<void> unregisterWiFiDBUpdater() override { return Void(); }
  Return<void> sendAPListRequest(int32_t expireInDays) override {
    touch(expireInDays);
    return Void();
  }
  // The two sizes travel apart from the lists: a size of 500 beside a list of 3 is a possible
  // input. They are added as numbers, while the lists are walked by the counts they carry
  // themselves.
  Return<void> pushAPWiFiDB(const hidl_vec<LocHidlApLocationData>& apLocationDataList,
                            uint16_t apLocationDataListSize,
                            const hidl_vec<LocHidlApSpecialInfo>& apSpecialInfoList,
                            uint16_t apSpecialInfoListSize, int32_t daysValid) override {
    touch(apLocationDataList, apLocationDataListSize, apSpecialInfoList, apSpecialInfoListSize,
          daysValid);
    return Void();
  }
};
struct WiFiDBReceiverCallbackSink : ILocHidlWiFiDBReceiverCallback {
  // apListSize bounds nothing either. Each LocHidlApInfo is read as bytes and then through its
  // ssid.
  Return<void> apListUpdateCallback(const hidl_vec<LocHidlApInfo>& apInfoList,
                                    int32_t apListSize) override {
    touch(apInfoList, apListSize);
    return Void();
  }
  Return<void> statusUpdateCallback(bool status, const hidl_string& reason) override {
    touch(status, reason);
    return Void();
  }
  Return<void> serviceRequestCallback() override { return Void(); }
  Return<void> attachVmOnCallback() override { return Void(); }
};

}  // namespace loc_transaction_fuzz

// Runs one input. The stubs are made on the first call and reused, and as the sinks hold no data,
// an earlier input leaves nothing behind in them. The vector is held by a pointer that is not
// deleted, so no destructor of it runs at exit and the stubs last as long as the process. It has
// nineteen entries, from index 0 for GnssSink to 18 for WiFiDBReceiverCallbackSink; inserting one
// in between shifts the later ones away from the first bytes used in the seed corpus.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace loc_transaction_fuzz;  // NOLINT
  // The connection is made before the stubs.
  stub_transaction_fuzz::FuzzConnection();
  // The order is that of the seed corpus's first byte.
  static auto* stubs = new std::vector<sp<::android::hardware::BHwBinder>>{
      new BnHwLocHidlGnss(new GnssSink()),
      new BnHwLocHidlAGnss(new AGnssSink()),
      new BnHwLocHidlGnssNi(new GnssNiSink()),
      new BnHwLocHidlGnssNiCallback(new GnssNiCallbackSink()),
      new BnHwLocHidlDebugReportService(new DebugReportServiceSink()),
      new BnHwLocHidlFlpService(new FlpServiceSink()),
      new BnHwLocHidlFlpServiceCallback(new FlpServiceCallbackSink()),
      new BnHwLocHidlGeofenceService(new GeofenceServiceSink()),
      new BnHwLocHidlGeofenceServiceCallback(new GeofenceServiceCallbackSink()),
      new BnHwLocHidlPivraProvider(new PivraProviderSink()),
      new BnHwLocHidlPivraProviderCallback(new PivraProviderCallbackSink()),
      new BnHwLocHidlPivraOsNpGlue(new PivraOsNpGlueSink()),
      new BnHwLocHidlPivraOsNpGlueCallback(new PivraOsNpGlueCallbackSink()),
      new BnHwLocHidlPivraSubscription(new PivraSubscriptionSink()),
      new BnHwLocHidlPivraSubscriptionCallback(new PivraSubscriptionCallbackSink()),
      new BnHwLocHidlRilInfoMonitor(new RilInfoMonitorSink()),
      new BnHwLocHidlALMR(new ALMRSink()),
      new BnHwLocHidlWiFiDBReceiver(new WiFiDBReceiverSink()),
      new BnHwLocHidlWiFiDBReceiverCallback(new WiFiDBReceiverCallbackSink())};
  // Byte 0 picks the stub, byte 1 the code (high bits) and the oneway flag.
  return stub_transaction_fuzz::TransactInput(*stubs, 40, data, size);
}
