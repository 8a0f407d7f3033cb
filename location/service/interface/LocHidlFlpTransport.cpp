// The FLP extension and its client callback across processes: proxies that
// write each call into a parcel and stubs that read it and call the object.
#include <vendor/hlv/gnss/1.0/ILocHidlAGnss.h>
#include <vendor/hlv/gnss/1.0/ILocHidlDebugReportService.h>
#include <vendor/hlv/gnss/1.0/ILocHidlFlpService.h>
#include <vendor/hlv/gnss/1.0/ILocHidlGnssNi.h>
#include <vendor/hlv/gnss/1.0/ILocHidlRilInfoMonitor.h>
#include <vendor/hlv/gnss/1.0/ILocHidlALMR.h>
#include <vendor/hlv/gnss/1.0/ILocHidlPivraProvider.h>
#include <vendor/hlv/gnss/1.0/ILocHidlPivraSubscription.h>
#include <vendor/hlv/gnss/1.0/ILocHidlWiFiDBReceiver.h>
#include <vendor/hlv/gnss/1.0/ILocHidlGeofenceService.h>
#include <vendor/hlv/gnss/1.0/ILocHidlGnss.h>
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
using ::android::hardware::Void;
using vendor_hidl::MethodNames;
using vendor_hidl::StubReply;

namespace flp_transport {
using namespace ::vendor::hlv::gnss::transport;
// Carries the FLP service and its callback across processes, and registers the stubs of the whole
// library with the platform. A client's call leaves through the service proxy with a code from 1
// to 8 and is unpacked by the service stub. The callback object handed over in init opens the way
// back, where codes 1 to 4 run from the callback proxy to the stub in the client. When the library
// loads, a stub factory for each listed interface goes into the platform's map, and unloading
// takes them out again.
constexpr const char* kFlpTag = "vendor.hlv.gnss@1.0::LocHidlFlpService";
constexpr const char* kFlpCbTag = "vendor.hlv.gnss@1.0::LocHidlFlpServiceCallback";

// Service and callback each have their own builder because each interface counts its codes from 1.
// kInit and kTracking are both 1 without a clash, since a transaction is addressed to one object
// and that object's stub reads the code.
constexpr MethodNames flpMethod(const char* name, uint32_t code) {
  return MethodNames{ILocHidlFlpService::descriptor, kPackage, "1.0",
                     "ILocHidlFlpService",           name,     code};
}
constexpr MethodNames cbMethod(const char* name, uint32_t code) {
  return MethodNames{ILocHidlFlpServiceCallback::descriptor, kPackage, "1.0",
                     "ILocHidlFlpServiceCallback",           name,     code};
}
// These numbers are the wire contract between two processes that may be built apart. Renumbering
// one side alone would make a call land in another method's case.
const MethodNames kInit = flpMethod("init", 1);
const MethodNames kFeatures = flpMethod("getAllSupportedFeatures", 2);
const MethodNames kBatched = flpMethod("getAllBatchedLocations", 3);
const MethodNames kStop = flpMethod("stopFlpSession", 4);
const MethodNames kStart = flpMethod("startFlpSession", 5);
const MethodNames kUpdate = flpMethod("updateFlpSession", 6);
const MethodNames kDelete = flpMethod("deleteAidingData", 7);
const MethodNames kPower = flpMethod("getMaxPowerAllocated", 8);
const MethodNames kTracking = cbMethod("gnssLocationTrackingCb", 1);
const MethodNames kBatching = cbMethod("gnssLocationBatchingCb", 2);
const MethodNames kStatus = cbMethod("gnssBatchingStatusCb", 3);
const MethodNames kPowerCb = cbMethod("gnssMaxPowerAllocatedCb", 4);

}  // namespace flp_transport
using namespace flp_transport;

// ---- callback proxy ----------------------------------------------------------------
BpHwLocHidlFlpServiceCallback::BpHwLocHidlFlpServiceCallback(
    const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<ILocHidlFlpServiceCallback>(remote, "vendor.hlv.gnss@1.0",
                                                "ILocHidlFlpServiceCallback") {}

// The callbacks return nothing but are still two-way: the stub below refuses one-way transactions.
// The sending service therefore waits until the client's handler has returned, and a slow handler
// holds it up.
Return<void> BpHwLocHidlFlpServiceCallback::gnssLocationTrackingCb(
    const LocHidlLocation& location) {
  return callVoid(this, kTracking, location);
}
// The options go first and the list second, as the stub's template list expects. The list carries
// its own length, so no count is sent.
Return<void> BpHwLocHidlFlpServiceCallback::gnssLocationBatchingCb(
    const LocHidlBatchOptions& options, const hidl_vec<LocHidlLocation>& locations) {
  return callVoid(this, kBatching, options, locations);
}
Return<void> BpHwLocHidlFlpServiceCallback::gnssBatchingStatusCb(const LocHidlBatchStatusInfo& info,
                                                                 const hidl_vec<uint32_t>& trips) {
  return callVoid(this, kStatus, info, trips);
}
Return<void> BpHwLocHidlFlpServiceCallback::gnssMaxPowerAllocatedCb(uint32_t powerInMW) {
  return callVoid(this, kPowerCb, powerInMW);
}

// ---- service proxy -----------------------------------------------------------------
BpHwLocHidlFlpService::BpHwLocHidlFlpService(const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<ILocHidlFlpService>(remote, "vendor.hlv.gnss@1.0", "ILocHidlFlpService") {}

// The callback is an interface, so what crosses is a binder reference and not a copy of the
// object. Calls the service makes on what it receives come back to this process as the callback's
// codes 1 to 4.
Return<bool> BpHwLocHidlFlpService::init(const sp<ILocHidlFlpServiceCallback>& callback) {
  return callWithResult<bool>(this, kInit, callback);
}
Return<uint32_t> BpHwLocHidlFlpService::getAllSupportedFeatures() {
  return callWithResult<uint32_t>(this, kFeatures);
}
Return<int32_t> BpHwLocHidlFlpService::getAllBatchedLocations(int32_t id) {
  return callWithResult<int32_t>(this, kBatched, id);
}
Return<int32_t> BpHwLocHidlFlpService::stopFlpSession(int32_t id) {
  return callWithResult<int32_t>(this, kStop, id);
}
// The five arguments differ in width and sign: int32, uint32, int64, int32, uint32. The session
// helper in the service stub reads exactly this row, for this method and for updateFlpSession.
Return<int32_t> BpHwLocHidlFlpService::startFlpSession(int32_t id, uint32_t flags, int64_t interval,
                                                       int32_t distance, uint32_t trip) {
  return callWithResult<int32_t>(this, kStart, id, flags, interval, distance, trip);
}
Return<int32_t> BpHwLocHidlFlpService::updateFlpSession(int32_t id, uint32_t flags,
                                                        int64_t interval, int32_t distance,
                                                        uint32_t trip) {
  // Has the same shape as the start call; the code, 6 instead of 5, is all that tells the stub
  // which one is meant.
  return callWithResult<int32_t>(this, kUpdate, id, flags, interval, distance, trip);
}
// The flags are 64 bits wide here, unlike the 32-bit flags of a session, and the stub must read
// them as int64_t.
Return<void> BpHwLocHidlFlpService::deleteAidingData(int64_t flags) {
  return callVoid(this, kDelete, flags);
}
// Returns just the outcome of the call and no figure. The method in these interfaces that carries
// a power value is the callback gnssMaxPowerAllocatedCb.
Return<void> BpHwLocHidlFlpService::getMaxPowerAllocated() { return callVoid(this, kPower); }

// ---- stubs ---------------------------------------------------------------------------
BnHwLocHidlFlpServiceCallback::BnHwLocHidlFlpServiceCallback(
    const sp<ILocHidlFlpServiceCallback>& impl)
    : BnHwBase(impl, "vendor.hlv.gnss@1.0", "ILocHidlFlpServiceCallback") {}

// Runs in the client's process, where the registered callback object lives. It unpacks a call from
// the service and hands it to that object.
status_t BnHwLocHidlFlpServiceCallback::onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                                   uint32_t flags, TransactCallback cb) {
  using I = ILocHidlFlpServiceCallback;
  // Must stay in step with the switch: a fifth callback would need a wider range here and a case
  // of its own, or it would go to the base class.
  if (code < 1 || code > 4) return BnHwBase::onTransact(code, data, reply, flags, std::move(cb));
  // The caller is owed a status even from a void method, and a one-way transaction could not carry
  // it back.
  if ((flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0) return ::android::UNKNOWN_ERROR;
  status_t err = ::android::OK;
  switch (code) {
    case 1:
      err = vendor_hidl::twoWayStubCall<I, LocHidlLocation>(
          this, data, reply, std::move(cb), kTracking, kFlpCbTag, false,
          [](I* impl, StubReply& out, const LocHidlLocation& l) {
            answer(out, impl->gnssLocationTrackingCb(l));
          });
      break;
    case 2:
      err = vendor_hidl::twoWayStubCall<I, LocHidlBatchOptions, hidl_vec<LocHidlLocation>>(
          this, data, reply, std::move(cb), kBatching, kFlpCbTag, false,
          [](I* impl, StubReply& out, const LocHidlBatchOptions& o,
             const hidl_vec<LocHidlLocation>& l) {
            answer(out, impl->gnssLocationBatchingCb(o, l));
          });
      break;
    case 3:
      err = vendor_hidl::twoWayStubCall<I, LocHidlBatchStatusInfo, hidl_vec<uint32_t>>(
          this, data, reply, std::move(cb), kStatus, kFlpCbTag, false,
          [](I* impl, StubReply& out, const LocHidlBatchStatusInfo& s,
             const hidl_vec<uint32_t>& t) { answer(out, impl->gnssBatchingStatusCb(s, t)); });
      break;
    // Only code 4 can get here, because the range test has already sent the others away.
    default:
      err = vendor_hidl::twoWayStubCall<I, uint32_t>(
          this, data, reply, std::move(cb), kPowerCb, kFlpCbTag, false,
          [](I* impl, StubReply& out, uint32_t mw) {
            answer(out, impl->gnssMaxPowerAllocatedCb(mw));
          });
      break;
  }
  return vendor_hidl::finishDispatch(err, reply);
}

BnHwLocHidlFlpService::BnHwLocHidlFlpService(const sp<ILocHidlFlpService>& impl)
    : BnHwBase(impl, "vendor.hlv.gnss@1.0", "ILocHidlFlpService") {}

// Serves the codes of the service proxy in the process that owns the implementation. Each case
// reads its arguments, calls one method and lets answer write the result or the failure into the
// reply.
status_t BnHwLocHidlFlpService::onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                           uint32_t flags, TransactCallback cb) {
  using I = ILocHidlFlpService;
  if (code < 1 || code > 8) return BnHwBase::onTransact(code, data, reply, flags, std::move(cb));
  if ((flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0) return ::android::UNKNOWN_ERROR;
  status_t err = ::android::OK;
  // Start and update take the same arguments, so one helper reads them for both. It captures the
  // local state by reference and moves cb away, so it can be used once per transaction, which the
  // switch ensures.
  auto session = [&](const MethodNames& n, bool start) {
    return vendor_hidl::twoWayStubCall<I, int32_t, uint32_t, int64_t, int32_t, uint32_t>(
        this, data, reply, std::move(cb), n, kFlpTag, false,
        [start](I* impl, StubReply& out, int32_t id, uint32_t f, int64_t i, int32_t d, uint32_t t) {
          // The flag is captured by value and picks the method; just the chosen one is called.
          // Both return an int32_t, so the two arms have one type. Code 5 passes true and starts a
          // session, code 6 passes false and updates it.
          answer(out, start ? impl->startFlpSession(id, f, i, d, t)
                            : impl->updateFlpSession(id, f, i, d, t));
        });
  };
  switch (code) {
    case 1:
      err = vendor_hidl::twoWayStubCall<I, sp<ILocHidlFlpServiceCallback>>(
          this, data, reply, std::move(cb), kInit, kFlpTag, false,
          [](I* impl, StubReply& out, const sp<ILocHidlFlpServiceCallback>& c) {
            answer(out, impl->init(c));
          });
      break;
    case 2:
      // With no types after I, no arguments are read; the result is the unsigned 32-bit feature
      // word.
      err = vendor_hidl::twoWayStubCall<I>(
          this, data, reply, std::move(cb), kFeatures, kFlpTag, false,
          [](I* impl, StubReply& out) { answer(out, impl->getAllSupportedFeatures()); });
      break;
    case 3:
      err = vendor_hidl::twoWayStubCall<I, int32_t>(this, data, reply, std::move(cb), kBatched,
                                                    kFlpTag, false,
                                                    [](I* impl, StubReply& out, int32_t id) {
                                                      answer(out, impl->getAllBatchedLocations(id));
                                                    });
      break;
    case 4:
      err = vendor_hidl::twoWayStubCall<I, int32_t>(
          this, data, reply, std::move(cb), kStop, kFlpTag, false,
          [](I* impl, StubReply& out, int32_t id) { answer(out, impl->stopFlpSession(id)); });
      break;
    case 5:
      err = session(kStart, true);
      break;
    case 6:
      err = session(kUpdate, false);
      break;
    case 7:
      err = vendor_hidl::twoWayStubCall<I, int64_t>(
          this, data, reply, std::move(cb), kDelete, kFlpTag, false,
          [](I* impl, StubReply& out, int64_t f) { answer(out, impl->deleteAidingData(f)); });
      break;
    // Code 8. The method is void, so the reply holds a status and no value.
    default:
      err = vendor_hidl::twoWayStubCall<I>(
          this, data, reply, std::move(cb), kPower, kFlpTag, false,
          [](I* impl, StubReply& out) { answer(out, impl->getMaxPowerAllocated()); });
      break;
  }
  // Each handled code ends here, whether its arguments could be read or not, so that the error and
  // the reply are settled in one place.
  return vendor_hidl::finishDispatch(err, reply);
}

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

namespace {
using ::android::hidl::base::V1_0::IBase;
namespace gnss10 = ::vendor::hlv::gnss::V1_0;
namespace details = ::android::hardware::details;

// Every stub this library registers, so that unloading it leaves no
// constructor behind.
#define LOC_HIDL_STUBS(X)                                                                  \
  X(gnss10::ILocHidlFlpService, gnss10::BnHwLocHidlFlpService) \
  X(gnss10::ILocHidlFlpServiceCallback, gnss10::BnHwLocHidlFlpServiceCallback) \
  X(gnss10::ILocHidlGeofenceService, gnss10::BnHwLocHidlGeofenceService) \
  X(gnss10::ILocHidlGeofenceServiceCallback, gnss10::BnHwLocHidlGeofenceServiceCallback) \
  X(gnss10::ILocHidlAGnss, gnss10::BnHwLocHidlAGnss) \
  X(gnss10::ILocHidlDebugReportService, gnss10::BnHwLocHidlDebugReportService) \
  X(gnss10::ILocHidlGnssNi, gnss10::BnHwLocHidlGnssNi) \
  X(gnss10::ILocHidlGnssNiCallback, gnss10::BnHwLocHidlGnssNiCallback) \
  X(gnss10::ILocHidlRilInfoMonitor, gnss10::BnHwLocHidlRilInfoMonitor) \
  X(gnss10::ILocHidlALMR, gnss10::BnHwLocHidlALMR) \
  X(gnss10::ILocHidlWiFiDBReceiver, gnss10::BnHwLocHidlWiFiDBReceiver) \
  X(gnss10::ILocHidlWiFiDBReceiverCallback, gnss10::BnHwLocHidlWiFiDBReceiverCallback) \
  X(gnss10::ILocHidlPivraProvider, gnss10::BnHwLocHidlPivraProvider) \
  X(gnss10::ILocHidlPivraProviderCallback, gnss10::BnHwLocHidlPivraProviderCallback) \
  X(gnss10::ILocHidlPivraOsNpGlue, gnss10::BnHwLocHidlPivraOsNpGlue) \
  X(gnss10::ILocHidlPivraOsNpGlueCallback, gnss10::BnHwLocHidlPivraOsNpGlueCallback) \
  X(gnss10::ILocHidlPivraSubscription, gnss10::BnHwLocHidlPivraSubscription) \
  X(gnss10::ILocHidlPivraSubscriptionCallback, gnss10::BnHwLocHidlPivraSubscriptionCallback) \
  X(gnss10::ILocHidlGnss, gnss10::BnHwLocHidlGnss)

// Ties an interface to its stub under the interface's descriptor. The platform looks there when a
// local object has to be sent to another process and needs a binder in front of it. An interface
// without an entry could not be wrapped that way.
template <typename I, typename Bn>
void registerStub() {
  details::getBnConstructorMap().set(
      I::descriptor, [](void* iface) -> ::android::sp<::android::hardware::IBinder> {
        return new Bn(dynamic_cast<I*>(static_cast<IBase*>(iface)));
      });
}

// Runs when the library is loaded, before its users can pass an object of these interfaces to
// another process, so no explicit setup call is needed.
__attribute__((constructor)) void locHidlRegisterStubs() {
// Turns each row of the list into one call; the first becomes
// registerStub<gnss10::ILocHidlFlpService, gnss10::BnHwLocHidlFlpService>().
#define LOC_HIDL_REGISTER(I, Bn) registerStub<I, Bn>();
  LOC_HIDL_STUBS(LOC_HIDL_REGISTER)
#undef LOC_HIDL_REGISTER
}

// The map belongs to the platform's library and can outlive this one. An entry left in it would
// hold a lambda whose code is no longer mapped, and the next lookup would jump there.
__attribute__((destructor)) void locHidlUnregisterStubs() {
// The descriptor is the key, so the stub type goes unused. Walking the same list as the
// registration keeps the two in step when a row is added.
#define LOC_HIDL_UNREGISTER(I, Bn) details::getBnConstructorMap().erase(I::descriptor);
  LOC_HIDL_STUBS(LOC_HIDL_UNREGISTER)
#undef LOC_HIDL_UNREGISTER
}
#undef LOC_HIDL_STUBS
}  // namespace
