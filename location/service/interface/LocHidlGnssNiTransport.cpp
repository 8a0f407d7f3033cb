// The network-initiated request extension and its vendor client callback
// across processes.
#include <vendor/hlv/gnss/1.0/ILocHidlGnssNi.h>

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
using Notification = ILocHidlGnssNiCallback::GnssNiNotificationExt;

// Writes only the parts of a notification stored outside the struct itself; a plain member such as
// esEnabled needs no entry here. The three fields must be listed in the same order as in
// readEmbeddedFromParcel below, because the parcel is read back strictly in the order it was
// written.
status_t writeEmbeddedToParcel(const Notification& n, Parcel* parcel, size_t parentHandle,
                               size_t parentOffset) {
  return vendor_hidl::writeFields(n, parcel, parentHandle, parentOffset, &Notification::requestorId,
                                  &Notification::notificationMessage, &Notification::extras);
}
// The check looks at esEnabled alone; the strings and the other members pass through here
// unexamined.
bool hidlFieldsValid(const Notification& n) { return vendor_hidl::fieldsValid(n, &Notification::esEnabled); }
// Mirror of the writer above: a field added to one list has to be added at the same place in the
// other, or every later read in the parcel is out of step.
status_t readEmbeddedFromParcel(const Notification& n, const Parcel& parcel, size_t parentHandle,
                                size_t parentOffset) {
  return vendor_hidl::readFields(n, parcel, parentHandle, parentOffset, &Notification::requestorId,
                                 &Notification::notificationMessage, &Notification::extras);
}

namespace ni_transport {
using namespace ::vendor::hlv::gnss::transport;
// One tag per stub: this one goes with each service call handled below, kNiCbTag with each
// callback call.
constexpr const char* kNiTag = "vendor.hlv.gnss@1.0::LocHidlGnssNi";
constexpr const char* kNiCbTag = "vendor.hlv.gnss@1.0::LocHidlGnssNiCallback";

// Proxy and stub share the constants built here, so both sides of a call describe the same method
// and code.
constexpr MethodNames niMethod(const char* name, uint32_t code) {
  return MethodNames{ILocHidlGnssNi::descriptor, kPackage, "1.0", "ILocHidlGnssNi", name, code};
}
constexpr MethodNames cbMethod(const char* name, uint32_t code) {
  return MethodNames{ILocHidlGnssNiCallback::descriptor, kPackage, "1.0",
                     "ILocHidlGnssNiCallback",           name,     code};
}
// Codes in the interface's method order (1 is the platform's setCallback).
const MethodNames kRespond = niMethod("respond", 2);
// The stubs below compare against literal numbers, not these constants, so renumbering here means
// changing the range check and the branches in onTransact as well.
const MethodNames kVendorCb = niMethod("setVendorCallback", 3);
// The callback is an interface of its own, so its codes start again at 1 without clashing with the
// service's.
const MethodNames kNotify = cbMethod("niNotifyCbExt", 1);
const MethodNames kCapabilities = cbMethod("gnssCapabilitiesCb", 2);
}  // namespace ni_transport
using namespace ni_transport;

// ---- callback ------------------------------------------------------------------------
BpHwLocHidlGnssNiCallback::BpHwLocHidlGnssNiCallback(const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<ILocHidlGnssNiCallback>(remote, "vendor.hlv.gnss@1.0", "ILocHidlGnssNiCallback") {}

Return<void> BpHwLocHidlGnssNiCallback::niNotifyCbExt(const Notification& notification) {
  return callVoid(this, kNotify, notification);
}
Return<void> BpHwLocHidlGnssNiCallback::gnssCapabilitiesCb(uint32_t capabilities) {
  return callVoid(this, kCapabilities, capabilities);
}

BnHwLocHidlGnssNiCallback::BnHwLocHidlGnssNiCallback(const sp<ILocHidlGnssNiCallback>& impl)
    : BnHwBase(impl, "vendor.hlv.gnss@1.0", "ILocHidlGnssNiCallback") {}

// Receives the two callback methods: the arguments are unpacked as the types in the template list,
// the lambda calls the implementation, and answer puts its result into the reply.
status_t BnHwLocHidlGnssNiCallback::onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                               uint32_t flags, TransactCallback cb) {
  using I = ILocHidlGnssNiCallback;
  // Codes outside 1 to 2 belong to the base class. The callback can be moved away here because the
  // function returns at once.
  if (code < 1 || code > 2) return BnHwBase::onTransact(code, data, reply, flags, std::move(cb));
  // Both methods answer with a reply, so a one-way transaction is turned down before any argument
  // is read.
  if ((flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0) return ::android::UNKNOWN_ERROR;
  status_t err = ::android::OK;
  if (code == 1) {
    err = vendor_hidl::twoWayStubCall<I, Notification>(
        this, data, reply, std::move(cb), kNotify, kNiCbTag, false,
        [](I* impl, StubReply& out, const Notification& n) { answer(out, impl->niNotifyCbExt(n)); });
  } else {
    // The range check leaves only code 2 for this branch.
    err = vendor_hidl::twoWayStubCall<I, uint32_t>(
        this, data, reply, std::move(cb), kCapabilities, kNiCbTag, false,
        [](I* impl, StubReply& out, uint32_t c) { answer(out, impl->gnssCapabilitiesCb(c)); });
  }
  return vendor_hidl::finishDispatch(err, reply);
}

// ---- service -------------------------------------------------------------------------
BpHwLocHidlGnssNi::BpHwLocHidlGnssNi(const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<ILocHidlGnssNi>(remote, "vendor.hlv.gnss@1.0", "ILocHidlGnssNi") {}

// Fails locally without sending a transaction, which is why code 1 has no constant above and the
// service stub starts at 2.
Return<void> BpHwLocHidlGnssNi::setCallback(
    const sp<::android::hardware::gnss::V1_0::IGnssNiCallback>&) {
  return Return<void>(unsupported());
}
// The 8-bit response is widened to a 32-bit word for the parcel, so 2 travels as 0x00000002. The
// stub has to read int32_t and then uint32_t, in this order.
Return<void> BpHwLocHidlGnssNi::respond(int32_t notifId, uint8_t userResponse) {
  return callVoid(this, kRespond, notifId, static_cast<uint32_t>(userResponse));
}
Return<void> BpHwLocHidlGnssNi::setVendorCallback(const sp<ILocHidlGnssNiCallback>& callback) {
  return callVoid(this, kVendorCb, callback);
}

BnHwLocHidlGnssNi::BnHwLocHidlGnssNi(const sp<ILocHidlGnssNi>& impl)
    : BnHwBase(impl, "vendor.hlv.gnss@1.0", "ILocHidlGnssNi") {}

status_t BnHwLocHidlGnssNi::onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                       uint32_t flags, TransactCallback cb) {
  using I = ILocHidlGnssNi;
  // Code 1 is left to the base class, in line with the proxy, which never sends setCallback.
  if (code < 2 || code > 3) return BnHwBase::onTransact(code, data, reply, flags, std::move(cb));
  if ((flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0) return ::android::UNKNOWN_ERROR;
  status_t err = ::android::OK;
  if (code == 2) {
    err = vendor_hidl::twoWayStubCall<I, int32_t, uint32_t>(
        this, data, reply, std::move(cb), kRespond, kNiTag, false,
        [](I* impl, StubReply& out, int32_t id, uint32_t r) {
          // Undoes the widening done in the proxy's respond; a value that began as a uint8_t comes
          // back unchanged.
          answer(out, impl->respond(id, static_cast<uint8_t>(r)));
        });
  } else {
    err = vendor_hidl::twoWayStubCall<I, sp<ILocHidlGnssNiCallback>>(
        this, data, reply, std::move(cb), kVendorCb, kNiTag, false,
        [](I* impl, StubReply& out, const sp<ILocHidlGnssNiCallback>& c) {
          answer(out, impl->setVendorCallback(c));
        });
  }
  // Both branches leave through here, so the status of the call and the reply are settled in one
  // place.
  return vendor_hidl::finishDispatch(err, reply);
}

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor
