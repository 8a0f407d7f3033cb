// The network and fused location providers, the OS network-provider glue
// and their callbacks across processes.
#include <vendor/hlv/gnss/1.0/ILocHidlPivraProvider.h>

#include "LocHidlTransport.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

using ::android::sp;
using ::android::status_t;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using vendor_hidl::MethodNames;
using vendor_hidl::StubReply;

// Each entry expands to a comma followed by a member pointer. That leading comma is why the call
// below has none after location, and the first macro parameter is not used.
#define LOC_HIDL_LOCATION_MEMBER(n, name) , &LocHidlPivraLocation::name
// Takes its members from the shared field list, so a field added to that list is checked here
// without touching this function.
bool hidlFieldsValid(const LocHidlPivraLocation& location) {
  return vendor_hidl::fieldsValid(location LOC_HIDL_PIVRA_LOCATION_FIELDS(LOC_HIDL_LOCATION_MEMBER));
}
#undef LOC_HIDL_LOCATION_MEMBER

namespace provider_transport {
using namespace ::vendor::hlv::gnss::transport;
// Four stubs, four tags: each onTransact below passes its own, so calls on a provider and on its
// callback stay distinguishable.
constexpr const char* kProviderTag = "vendor.hlv.gnss@1.0::LocHidlPivraProvider";
constexpr const char* kProviderCbTag = "vendor.hlv.gnss@1.0::LocHidlPivraProviderCallback";
constexpr const char* kGlueTag = "vendor.hlv.gnss@1.0::LocHidlPivraOsNpGlue";
constexpr const char* kGlueCbTag = "vendor.hlv.gnss@1.0::LocHidlPivraOsNpGlueCallback";

// The descriptor comes from the template argument but the interface name is typed by hand, so the
// two must be kept in agreement on every line below.
template <typename I>
constexpr MethodNames method(const char* interfaceName, const char* name, uint32_t code) {
  return MethodNames{I::descriptor, kPackage, "1.0", interfaceName, name, code};
}
using P = ILocHidlPivraProvider;
using PC = ILocHidlPivraProviderCallback;
using G = ILocHidlPivraOsNpGlue;
using GC = ILocHidlPivraOsNpGlueCallback;
// Codes are counted separately for each of the four interfaces, so 1 means init here, but
// onLocationChanged, setCallback or onSetRequest elsewhere. The descriptor in the constant tells
// them apart.
const MethodNames kInit = method<P>("ILocHidlPivraProvider", "init", 1);
const MethodNames kDeinit = method<P>("ILocHidlPivraProvider", "deinit", 2);
const MethodNames kEnable = method<P>("ILocHidlPivraProvider", "onEnable", 3);
const MethodNames kDisable = method<P>("ILocHidlPivraProvider", "onDisable", 4);
const MethodNames kAddRequest = method<P>("ILocHidlPivraProvider", "onAddRequest", 5);
// The provider stub reaches this code through its default branch, not through a case of its own.
const MethodNames kRemoveRequest = method<P>("ILocHidlPivraProvider", "onRemoveRequest", 6);
const MethodNames kLocation = method<PC>("ILocHidlPivraProviderCallback", "onLocationChanged", 1);
const MethodNames kStatus = method<PC>("ILocHidlPivraProviderCallback", "onStatusChanged", 2);
const MethodNames kGlueCallback = method<G>("ILocHidlPivraOsNpGlue", "setCallback", 1);
const MethodNames kGlueLocation = method<G>("ILocHidlPivraOsNpGlue", "locationChanged", 2);
// These two run in the opposite direction to the glue's own calls: the glue side sends them to
// whoever registered the callback.
const MethodNames kSetRequest = method<GC>("ILocHidlPivraOsNpGlueCallback", "onSetRequest", 1);
const MethodNames kStopRequest = method<GC>("ILocHidlPivraOsNpGlueCallback", "onStopRequest", 2);
}  // namespace provider_transport
using namespace provider_transport;

// ---- provider callback ---------------------------------------------------------------
BpHwLocHidlPivraProviderCallback::BpHwLocHidlPivraProviderCallback(const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<PC>(remote, "vendor.hlv.gnss@1.0", "ILocHidlPivraProviderCallback") {}

// The whole location struct is the argument, and the stub reads it back as the same type; the
// validity check above belongs to that struct.
Return<void> BpHwLocHidlPivraProviderCallback::onLocationChanged(const LocHidlPivraLocation& location) {
  return callVoid(this, kLocation, location);
}
// The stub reads this value as int32_t, so the status type has to keep that form in the parcel.
Return<void> BpHwLocHidlPivraProviderCallback::onStatusChanged(LocHidlPivraProviderStatus status) {
  return callVoid(this, kStatus, status);
}

BnHwLocHidlPivraProviderCallback::BnHwLocHidlPivraProviderCallback(const sp<PC>& impl)
    : BnHwBase(impl, "vendor.hlv.gnss@1.0", "ILocHidlPivraProviderCallback") {}

// Handles the reports a provider sends back: code 1 carries a location, code 2 a status.
status_t BnHwLocHidlPivraProviderCallback::onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                                      uint32_t flags, TransactCallback cb) {
  // The valid codes are contiguous, so two comparisons are enough; 0 and anything from 3 up go to
  // the base class.
  if (code < 1 || code > 2) return BnHwBase::onTransact(code, data, reply, flags, std::move(cb));
  // The sender waits for a reply from both methods, so a transaction flagged as one-way does not
  // fit and ends here with an error.
  if ((flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0) return ::android::UNKNOWN_ERROR;
  status_t err = ::android::OK;
  if (code == 1) {
    err = vendor_hidl::twoWayStubCall<PC, LocHidlPivraLocation>(
        this, data, reply, std::move(cb), kLocation, kProviderCbTag, false,
        [](PC* impl, StubReply& out, const LocHidlPivraLocation& l) { answer(out, impl->onLocationChanged(l)); });
  } else {
    // Reached for code 2 only. The value is read as a plain int32_t and converts implicitly to the
    // parameter type of onStatusChanged.
    err = vendor_hidl::twoWayStubCall<PC, int32_t>(
        this, data, reply, std::move(cb), kStatus, kProviderCbTag, false,
        [](PC* impl, StubReply& out, int32_t s) { answer(out, impl->onStatusChanged(s)); });
  }
  return vendor_hidl::finishDispatch(err, reply);
}

// ---- provider ------------------------------------------------------------------------
BpHwLocHidlPivraProvider::BpHwLocHidlPivraProvider(const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<P>(remote, "vendor.hlv.gnss@1.0", "ILocHidlPivraProvider") {}

// Hands the provider the object through which it later reports. The bool is the provider's own
// answer; a failed transaction shows up in the status of the Return instead.
Return<bool> BpHwLocHidlPivraProvider::init(const sp<PC>& callback) {
  return callWithResult<bool>(this, kInit, callback);
}
// Has no result value, yet it is still a two-way call whose status the caller can check.
Return<void> BpHwLocHidlPivraProvider::deinit() { return callVoid(this, kDeinit); }
Return<bool> BpHwLocHidlPivraProvider::onEnable() { return callWithResult<bool>(this, kEnable); }
Return<bool> BpHwLocHidlPivraProvider::onDisable() { return callWithResult<bool>(this, kDisable); }
// Adding and removing send the same struct and both return bool, which lets the stub serve them
// with one helper.
Return<bool> BpHwLocHidlPivraProvider::onAddRequest(const LocHidlPivraRequest& request) {
  return callWithResult<bool>(this, kAddRequest, request);
}
Return<bool> BpHwLocHidlPivraProvider::onRemoveRequest(const LocHidlPivraRequest& request) {
  return callWithResult<bool>(this, kRemoveRequest, request);
}

BnHwLocHidlPivraProvider::BnHwLocHidlPivraProvider(const sp<P>& impl)
    : BnHwBase(impl, "vendor.hlv.gnss@1.0", "ILocHidlPivraProvider") {}

// Unpacks the six provider calls. Three argument shapes occur: a callback for init, nothing for
// codes 2 to 4, and a request for codes 5 and 6.
status_t BnHwLocHidlPivraProvider::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                                              TransactCallback cb) {
  // No gap in the range here, because the provider interface has no method that its proxy refuses
  // locally.
  if (code < 1 || code > 6) return BnHwBase::onTransact(code, data, reply, flags, std::move(cb));
  if ((flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0) return ::android::UNKNOWN_ERROR;
  status_t err = ::android::OK;
  // The method type is left open with auto because deinit returns void while onEnable and
  // onDisable return bool. The helper consumes cb, so no path may call a second helper after it.
  auto noArgs = [&](const MethodNames& n, auto method) {
    return vendor_hidl::twoWayStubCall<P>(this, data, reply, std::move(cb), n, kProviderTag, false,
                                          [method](P* impl, StubReply& out) { answer(out, (impl->*method)()); });
  };
  // Here the method type is spelled out, so only a member that takes a request and returns bool
  // can be passed. The inner lambda copies the method pointer rather than referring to the
  // helper's parameter.
  auto byRequest = [&](const MethodNames& n, Return<bool> (P::*method)(const LocHidlPivraRequest&)) {
    return vendor_hidl::twoWayStubCall<P, LocHidlPivraRequest>(
        this, data, reply, std::move(cb), n, kProviderTag, false,
        [method](P* impl, StubReply& out, const LocHidlPivraRequest& r) { answer(out, (impl->*method)(r)); });
  };
  switch (code) {
    case 1:
      // init is written out directly because its callback argument fits neither of the two
      // helpers.
      err = vendor_hidl::twoWayStubCall<P, sp<PC>>(
          this, data, reply, std::move(cb), kInit, kProviderTag, false,
          [](P* impl, StubReply& out, const sp<PC>& c) { answer(out, impl->init(c)); });
      break;
    case 2:
      err = noArgs(kDeinit, &P::deinit);
      break;
    case 3:
      err = noArgs(kEnable, &P::onEnable);
      break;
    case 4:
      err = noArgs(kDisable, &P::onDisable);
      break;
    case 5:
      err = byRequest(kAddRequest, &P::onAddRequest);
      break;
    // Means code 6, since the range check has removed everything else. Raising the upper bound
    // without adding a case would turn the new code into a removal.
    default:
      err = byRequest(kRemoveRequest, &P::onRemoveRequest);
      break;
  }
  return vendor_hidl::finishDispatch(err, reply);
}

// ---- glue callback -------------------------------------------------------------------
BpHwLocHidlPivraOsNpGlueCallback::BpHwLocHidlPivraOsNpGlueCallback(const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<GC>(remote, "vendor.hlv.gnss@1.0", "ILocHidlPivraOsNpGlueCallback") {}

// Sends the request struct to the registered callback, in the same form the provider's
// onAddRequest uses.
Return<void> BpHwLocHidlPivraOsNpGlueCallback::onSetRequest(const LocHidlPivraRequest& request) {
  return callVoid(this, kSetRequest, request);
}
// Carries no request, so the receiver learns only that it should stop, not which request is meant.
Return<void> BpHwLocHidlPivraOsNpGlueCallback::onStopRequest() { return callVoid(this, kStopRequest); }

BnHwLocHidlPivraOsNpGlueCallback::BnHwLocHidlPivraOsNpGlueCallback(const sp<GC>& impl)
    : BnHwBase(impl, "vendor.hlv.gnss@1.0", "ILocHidlPivraOsNpGlueCallback") {}

// Receiving side of the glue callback, where the two methods differ in shape: code 1 brings a
// request, code 2 brings nothing.
status_t BnHwLocHidlPivraOsNpGlueCallback::onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                                      uint32_t flags, TransactCallback cb) {
  if (code < 1 || code > 2) return BnHwBase::onTransact(code, data, reply, flags, std::move(cb));
  // Checked after the range test, so codes meant for the base class reach it with their flags
  // untouched.
  if ((flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0) return ::android::UNKNOWN_ERROR;
  status_t err = ::android::OK;
  if (code == 1) {
    err = vendor_hidl::twoWayStubCall<GC, LocHidlPivraRequest>(
        this, data, reply, std::move(cb), kSetRequest, kGlueCbTag, false,
        [](GC* impl, StubReply& out, const LocHidlPivraRequest& r) { answer(out, impl->onSetRequest(r)); });
  } else {
    // With no argument types after the interface, there is nothing to unpack and the lambda
    // receives only the implementation and the reply.
    err = vendor_hidl::twoWayStubCall<GC>(this, data, reply, std::move(cb), kStopRequest, kGlueCbTag, false,
                                          [](GC* impl, StubReply& out) { answer(out, impl->onStopRequest()); });
  }
  return vendor_hidl::finishDispatch(err, reply);
}

// ---- glue ----------------------------------------------------------------------------
BpHwLocHidlPivraOsNpGlue::BpHwLocHidlPivraOsNpGlue(const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<G>(remote, "vendor.hlv.gnss@1.0", "ILocHidlPivraOsNpGlue") {}

// Unlike the setCallback methods of the GNSS root and the NI service, this one is really sent: it
// takes the vendor's own callback type and has code 1 in this interface.
Return<bool> BpHwLocHidlPivraOsNpGlue::setCallback(const sp<GC>& callback) {
  return callWithResult<bool>(this, kGlueCallback, callback);
}
// The location travels towards the glue here, whereas onLocationChanged carries the same struct
// from a provider to its client.
Return<void> BpHwLocHidlPivraOsNpGlue::locationChanged(const LocHidlPivraLocation& location) {
  return callVoid(this, kGlueLocation, location);
}

BnHwLocHidlPivraOsNpGlue::BnHwLocHidlPivraOsNpGlue(const sp<G>& impl)
    : BnHwBase(impl, "vendor.hlv.gnss@1.0", "ILocHidlPivraOsNpGlue") {}

// Receiving side of the glue: code 1 registers the callback and returns a bool, code 2 delivers a
// location and returns only a status.
status_t BnHwLocHidlPivraOsNpGlue::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                                              TransactCallback cb) {
  if (code < 1 || code > 2) return BnHwBase::onTransact(code, data, reply, flags, std::move(cb));
  if ((flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0) return ::android::UNKNOWN_ERROR;
  status_t err = ::android::OK;
  if (code == 1) {
    // The callback is read as a strong pointer and passed by reference, so an implementation that
    // wants to use it after this call must keep its own copy.
    err = vendor_hidl::twoWayStubCall<G, sp<GC>>(
        this, data, reply, std::move(cb), kGlueCallback, kGlueTag, false,
        [](G* impl, StubReply& out, const sp<GC>& c) { answer(out, impl->setCallback(c)); });
  } else {
    // Only code 2 gets this far. The location type must stay the same as in the proxy's
    // locationChanged, since both sides lay out the parcel from it.
    err = vendor_hidl::twoWayStubCall<G, LocHidlPivraLocation>(
        this, data, reply, std::move(cb), kGlueLocation, kGlueTag, false,
        [](G* impl, StubReply& out, const LocHidlPivraLocation& l) { answer(out, impl->locationChanged(l)); });
  }
  // Ends both branches alike: whatever status the call produced is passed on together with the
  // reply.
  return vendor_hidl::finishDispatch(err, reply);
}

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor
