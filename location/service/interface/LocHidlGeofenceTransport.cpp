// The geofence extension and its client callback across processes.
#include <vendor/hlv/gnss/1.0/ILocHidlGeofenceService.h>
#include "LocHidlTransport.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

using ::android::sp;
using ::android::status_t;
using ::android::hardware::hidl_vec;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using vendor_hidl::MethodNames;
using vendor_hidl::StubReply;

namespace geofence_transport {
using namespace ::vendor::hlv::gnss::transport;
// Carries geofence requests from a client to the service and their outcomes back. The service
// proxy and stub use codes 1 to 6 for init and the five operations on a fence. Those operations
// return no value; the callback interface, with its own codes 1 to 6, has methods for breaches,
// status and the answers to add, remove, pause and resume. A client passes its callback in init,
// which gives the service an object to call. Coordinates and radius cross as 64-bit integers and
// become doubles again in the stub.
constexpr const char* kGeoTag = "vendor.hlv.gnss@1.0::LocHidlGeofenceService";
constexpr const char* kGeoCbTag = "vendor.hlv.gnss@1.0::LocHidlGeofenceServiceCallback";
using IdList = ILocHidlGeofenceServiceCallback::IdList;

constexpr MethodNames geoMethod(const char* name, uint32_t code) {
  return MethodNames{ILocHidlGeofenceService::descriptor, kPackage, "1.0",
                     "ILocHidlGeofenceService",           name,     code};
}
// The enclosing namespace matters: a constexpr function has external linkage, and the FLP
// transport defines a cbMethod with the same parameters and another body. In one shared namespace
// the two would break the one-definition rule.
constexpr MethodNames cbMethod(const char* name, uint32_t code) {
  return MethodNames{ILocHidlGeofenceServiceCallback::descriptor, kPackage, "1.0",
                     "ILocHidlGeofenceServiceCallback",           name,     code};
}
// The codes follow the service's method order and have to match the case numbers in its stub,
// which are written as plain numbers.
const MethodNames kInit = geoMethod("init", 1);
const MethodNames kAdd = geoMethod("addGeofence", 2);
const MethodNames kRemove = geoMethod("removeGeofence", 3);
const MethodNames kUpdate = geoMethod("updateGeofence", 4);
const MethodNames kPause = geoMethod("pauseGeofence", 5);
const MethodNames kResume = geoMethod("resumeGeofence", 6);
// Counting starts again at 1, because these calls go to the client's callback object and not to
// the service.
const MethodNames kBreach = cbMethod("gnssGeofenceBreachCb", 1);
const MethodNames kStatus = cbMethod("gnssGeofenceStatusCb", 2);
const MethodNames kAddCb = cbMethod("gnssAddGeofencesCb", 3);
const MethodNames kRemoveCb = cbMethod("gnssRemoveGeofencesCb", 4);
const MethodNames kPauseCb = cbMethod("gnssPauseGeofencesCb", 5);
const MethodNames kResumeCb = cbMethod("gnssResumeGeofencesCb", 6);

}  // namespace geofence_transport
using namespace geofence_transport;

// ---- callback ------------------------------------------------------------------------
BpHwLocHidlGeofenceServiceCallback::BpHwLocHidlGeofenceServiceCallback(
    const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<ILocHidlGeofenceServiceCallback>(remote, "vendor.hlv.gnss@1.0",
                                                     "ILocHidlGeofenceServiceCallback") {}

// Count and id list are sent as two independent values, and the proxy does not compare them. One
// location and one breach type apply to all ids of the call.
Return<void> BpHwLocHidlGeofenceServiceCallback::gnssGeofenceBreachCb(
    int32_t count, const IdList& ids, const LocHidlLocation& location, int32_t breachType,
    uint64_t timestamp) {
  return callVoid(this, kBreach, count, ids, location, breachType, timestamp);
}
Return<void> BpHwLocHidlGeofenceServiceCallback::gnssGeofenceStatusCb(int32_t available,
                                                                      int32_t tech) {
  return callVoid(this, kStatus, available, tech);
}
// Sends a count and two lists of the same type, first e and then ids. The three answers that
// follow use the same layout under codes of their own.
Return<void> BpHwLocHidlGeofenceServiceCallback::gnssAddGeofencesCb(int32_t n, const IdList& e,
                                                                    const IdList& ids) {
  return callVoid(this, kAddCb, n, e, ids);
}
Return<void> BpHwLocHidlGeofenceServiceCallback::gnssRemoveGeofencesCb(int32_t n, const IdList& e,
                                                                       const IdList& ids) {
  return callVoid(this, kRemoveCb, n, e, ids);
}
Return<void> BpHwLocHidlGeofenceServiceCallback::gnssPauseGeofencesCb(int32_t n, const IdList& e,
                                                                      const IdList& ids) {
  return callVoid(this, kPauseCb, n, e, ids);
}
Return<void> BpHwLocHidlGeofenceServiceCallback::gnssResumeGeofencesCb(int32_t n, const IdList& e,
                                                                       const IdList& ids) {
  return callVoid(this, kResumeCb, n, e, ids);
}

BnHwLocHidlGeofenceServiceCallback::BnHwLocHidlGeofenceServiceCallback(
    const sp<ILocHidlGeofenceServiceCallback>& impl)
    : BnHwBase(impl, "vendor.hlv.gnss@1.0", "ILocHidlGeofenceServiceCallback") {}

// Runs in the client's process and passes the service's reports on to the registered callback
// object.
status_t BnHwLocHidlGeofenceServiceCallback::onTransact(uint32_t code, const Parcel& data,
                                                        Parcel* reply, uint32_t flags,
                                                        TransactCallback cb) {
  using I = ILocHidlGeofenceServiceCallback;
  // The upper bound is the last callback code; anything else, such as 0 or 7, is left to the base
  // class with cb still intact.
  if (code < 1 || code > 6) return BnHwBase::onTransact(code, data, reply, flags, std::move(cb));
  // Although these callbacks return void, their status goes back to the service, which needs a
  // two-way transaction.
  if ((flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0) return ::android::UNKNOWN_ERROR;
  status_t err = ::android::OK;
  // The four request answers share one shape.
  auto answers = [&](const MethodNames& n,
                     Return<void> (I::*method)(int32_t, const IdList&, const IdList&)) {
    return vendor_hidl::twoWayStubCall<I, int32_t, IdList, IdList>(
        this, data, reply, std::move(cb), n, kGeoCbTag, false,
        [method](I* impl, StubReply& out, int32_t c, const IdList& e, const IdList& ids) {
          answer(out, (impl->*method)(c, e, ids));
        });
  };
  switch (code) {
    case 1:
      // The types repeat the proxy's order: count, ids, location, breach type, timestamp. A
      // mismatch would not stop the build but would show up when the parcel is read.
      err = vendor_hidl::twoWayStubCall<I, int32_t, IdList, LocHidlLocation, int32_t, uint64_t>(
          this, data, reply, std::move(cb), kBreach, kGeoCbTag, false,
          [](I* impl, StubReply& out, int32_t c, const IdList& ids, const LocHidlLocation& l,
             int32_t t,
             uint64_t ts) { answer(out, impl->gnssGeofenceBreachCb(c, ids, l, t, ts)); });
      break;
    case 2:
      // Both values are int32_t, so an accidental swap would be noticed neither by the compiler
      // nor by the reader of the parcel.
      err = vendor_hidl::twoWayStubCall<I, int32_t, int32_t>(
          this, data, reply, std::move(cb), kStatus, kGeoCbTag, false,
          [](I* impl, StubReply& out, int32_t a, int32_t t) {
            answer(out, impl->gnssGeofenceStatusCb(a, t));
          });
      break;
    case 3:
      err = answers(kAddCb, &I::gnssAddGeofencesCb);
      break;
    case 4:
      err = answers(kRemoveCb, &I::gnssRemoveGeofencesCb);
      break;
    case 5:
      err = answers(kPauseCb, &I::gnssPauseGeofencesCb);
      break;
    // Code 6, the last one the range test lets through.
    default:
      err = answers(kResumeCb, &I::gnssResumeGeofencesCb);
      break;
  }
  return vendor_hidl::finishDispatch(err, reply);
}

// ---- service -------------------------------------------------------------------------
BpHwLocHidlGeofenceService::BpHwLocHidlGeofenceService(
    const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<ILocHidlGeofenceService>(remote, "vendor.hlv.gnss@1.0",
                                             "ILocHidlGeofenceService") {}

// Tells two outcomes apart: a transport failure comes back as a Return that is not ok, while an ok
// Return holds the service's own answer, which may be false.
Return<bool> BpHwLocHidlGeofenceService::init(const sp<ILocHidlGeofenceServiceCallback>& callback) {
  // Filled in by the handler below; it stays false if no result arrives.
  bool result = false;
  Return<void> r = vendor_hidl::twoWayProxyCall<bool>(
      this, nullptr, kInit, [&](bool v) { result = v; }, callback);
  // Has to come before the value is used. Without it, a dead service would look like one that
  // answered false. The check also marks the status as seen, as HIDL demands before a failed
  // Return is destroyed.
  if (!r.isOk()) return Return<bool>(r.status());
  return result;
}
Return<void> BpHwLocHidlGeofenceService::addGeofence(int32_t id, double latitude, double longitude,
                                                     double radius, uint32_t transitionTypes,
                                                     int32_t responsiveness, int32_t confidence,
                                                     int32_t dwellTime, uint32_t dwellTimeMask) {
  // The three doubles are passed through bitsOf because the stub reads uint64_t in these places.
  // The other six arguments travel as they are, which makes nine values in the parcel.
  return callVoid(this, kAdd, id, bitsOf(latitude), bitsOf(longitude), bitsOf(radius),
                  transitionTypes, responsiveness, confidence, dwellTime, dwellTimeMask);
}
Return<void> BpHwLocHidlGeofenceService::removeGeofence(int32_t id) {
  return callVoid(this, kRemove, id);
}
// All three values are int32_t, so their order, id, t, r, is the only thing that tells them apart
// on the other side.
Return<void> BpHwLocHidlGeofenceService::updateGeofence(int32_t id, int32_t t, int32_t r) {
  return callVoid(this, kUpdate, id, t, r);
}
Return<void> BpHwLocHidlGeofenceService::pauseGeofence(int32_t id) {
  return callVoid(this, kPause, id);
}
// Takes a second value besides the id, unlike pause and remove, so the stub cannot serve it with
// the helper for those two.
Return<void> BpHwLocHidlGeofenceService::resumeGeofence(int32_t id, int32_t t) {
  return callVoid(this, kResume, id, t);
}

BnHwLocHidlGeofenceService::BnHwLocHidlGeofenceService(const sp<ILocHidlGeofenceService>& impl)
    : BnHwBase(impl, "vendor.hlv.gnss@1.0", "ILocHidlGeofenceService") {}

// Serves the requests in the process that owns the implementation. Only init yields a value; for
// the other codes the reply tells the client just whether the call went through.
status_t BnHwLocHidlGeofenceService::onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                                uint32_t flags, TransactCallback cb) {
  using I = ILocHidlGeofenceService;
  if (code < 1 || code > 6) return BnHwBase::onTransact(code, data, reply, flags, std::move(cb));
  // Checked after the range test, so it applies to this interface's own codes; the base class
  // decides for itself about the others.
  if ((flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0) return ::android::UNKNOWN_ERROR;
  status_t err = ::android::OK;
  // Used for remove and pause, whose only argument is the fence's id. The method pointer is the
  // one thing that differs between them, apart from the names and code in n.
  auto byId = [&](const MethodNames& n, Return<void> (I::*method)(int32_t)) {
    return vendor_hidl::twoWayStubCall<I, int32_t>(
        this, data, reply, std::move(cb), n, kGeoTag, false,
        [method](I* impl, StubReply& out, int32_t id) { answer(out, (impl->*method)(id)); });
  };
  switch (code) {
    case 1:
      err = vendor_hidl::twoWayStubCall<I, sp<ILocHidlGeofenceServiceCallback>>(
          this, data, reply, std::move(cb), kInit, kGeoTag, false,
          [](I* impl, StubReply& out, const sp<ILocHidlGeofenceServiceCallback>& c) {
            answer(out, impl->init(c));
          });
      break;
    case 2:
      // Nine types for nine values: the id, three 64-bit words for latitude, longitude and radius,
      // then the transition types, responsiveness, confidence, dwell time and its mask. Declaring
      // one of the three as double would no longer match what the proxy writes.
      err = vendor_hidl::twoWayStubCall<I, int32_t, uint64_t, uint64_t, uint64_t, uint32_t, int32_t,
                                        int32_t, int32_t, uint32_t>(
          this, data, reply, std::move(cb), kAdd, kGeoTag, false,
          [](I* impl, StubReply& out, int32_t id, uint64_t lat, uint64_t lon, uint64_t rad,
             uint32_t t, int32_t resp, int32_t conf, int32_t dwell, uint32_t mask) {
            // doubleOf reverses the proxy's bitsOf, so the implementation sees ordinary doubles
            // and knows nothing of the wire form.
            answer(out, impl->addGeofence(id, doubleOf(lat), doubleOf(lon), doubleOf(rad), t, resp,
                                          conf, dwell, mask));
          });
      break;
    case 3:
      err = byId(kRemove, &I::removeGeofence);
      break;
    case 4:
      err = vendor_hidl::twoWayStubCall<I, int32_t, int32_t, int32_t>(
          this, data, reply, std::move(cb), kUpdate, kGeoTag, false,
          [](I* impl, StubReply& out, int32_t id, int32_t t, int32_t r) {
            answer(out, impl->updateGeofence(id, t, r));
          });
      break;
    case 5:
      err = byId(kPause, &I::pauseGeofence);
      break;
    // Code 6, resume, with the id first and t second as the proxy wrote them.
    default:
      err = vendor_hidl::twoWayStubCall<I, int32_t, int32_t>(
          this, data, reply, std::move(cb), kResume, kGeoTag, false,
          [](I* impl, StubReply& out, int32_t id, int32_t t) {
            answer(out, impl->resumeGeofence(id, t));
          });
      break;
  }
  // The switch only stores its outcome in err; the reply is completed here for every handled code.
  return vendor_hidl::finishDispatch(err, reply);
}

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor
