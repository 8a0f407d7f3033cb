// The RIL information monitor and the assistance-data extension across
// processes. Neither has results or callbacks: each call is two-way so the
// client learns that it reached the service.
#include <vendor/hlv/gnss/1.0/ILocHidlALMR.h>
#include <vendor/hlv/gnss/1.0/ILocHidlRilInfoMonitor.h>

#include "LocHidlTransport.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

using ::android::sp;
using ::android::status_t;
using ::android::hardware::hidl_string;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using vendor_hidl::MethodNames;
using vendor_hidl::StubReply;

namespace ril_transport {
using namespace ::vendor::hlv::gnss::transport;
// Two interfaces share this file, so each has its own tag, and a stub must pass the one for its
// interface.
constexpr const char* kRilTag = "vendor.hlv.gnss@1.0::LocHidlRilInfoMonitor";
constexpr const char* kAlmrTag = "vendor.hlv.gnss@1.0::LocHidlALMR";

// Fills in everything the RIL monitor's methods have in common, leaving the name and code to vary.
// Both the proxy and the stub take the resulting constant, which keeps their descriptors and names
// identical.
constexpr MethodNames rilMethod(const char* name, uint32_t code) {
  return MethodNames{ILocHidlRilInfoMonitor::descriptor, kPackage, "1.0", "ILocHidlRilInfoMonitor", name, code};
}
constexpr MethodNames almrMethod(const char* name, uint32_t code) {
  return MethodNames{ILocHidlALMR::descriptor, kPackage, "1.0", "ILocHidlALMR", name, code};
}
// These numbers must match the case labels in BnHwLocHidlRilInfoMonitor::onTransact, where code 5
// is handled by the default label.
const MethodNames kRilInit = rilMethod("init", 1);
const MethodNames kCinfo = rilMethod("cinfoInject", 2);
const MethodNames kOos = rilMethod("oosInform", 3);
const MethodNames kSuplInit = rilMethod("niSuplInit", 4);
const MethodNames kCharger = rilMethod("chargerStatusInject", 5);
// Both interfaces have an init with code 1; the descriptor inside MethodNames tells them apart, so
// the constants must not be swapped.
const MethodNames kAlmrInit = almrMethod("init", 1);
const MethodNames kUserPref = almrMethod("setUserPref", 2);
}  // namespace ril_transport
using namespace ril_transport;

// ---- RIL information monitor ---------------------------------------------------------
BpHwLocHidlRilInfoMonitor::BpHwLocHidlRilInfoMonitor(const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<ILocHidlRilInfoMonitor>(remote, "vendor.hlv.gnss@1.0", "ILocHidlRilInfoMonitor") {}

Return<void> BpHwLocHidlRilInfoMonitor::init() { return callVoid(this, kRilInit); }
// The four integers share one type, so the compiler cannot notice a swapped pair. The order cid,
// lac, mnc, mcc, with mnc before mcc, must be the same here, in the call below and in the stub's
// lambda.
Return<void> BpHwLocHidlRilInfoMonitor::cinfoInject(int32_t cid, int32_t lac, int32_t mnc, int32_t mcc,
                                                     bool roaming) {
  return callVoid(this, kCinfo, cid, lac, mnc, mcc, roaming);
}
Return<void> BpHwLocHidlRilInfoMonitor::oosInform() { return callVoid(this, kOos); }
Return<void> BpHwLocHidlRilInfoMonitor::niSuplInit(const hidl_string& str) {
  return callVoid(this, kSuplInit, str);
}
Return<void> BpHwLocHidlRilInfoMonitor::chargerStatusInject(int32_t status) {
  return callVoid(this, kCharger, status);
}

BnHwLocHidlRilInfoMonitor::BnHwLocHidlRilInfoMonitor(const sp<ILocHidlRilInfoMonitor>& impl)
    : BnHwBase(impl, "vendor.hlv.gnss@1.0", "ILocHidlRilInfoMonitor") {}

status_t BnHwLocHidlRilInfoMonitor::onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                               uint32_t flags, TransactCallback cb) {
  using I = ILocHidlRilInfoMonitor;
  // Leaves foreign codes to the base class and guarantees 1 to 5 below. With a sixth method,
  // raising only this bound would send code 6 to chargerStatusInject through the default label.
  if (code < 1 || code > 5) return BnHwBase::onTransact(code, data, reply, flags, std::move(cb));
  // The methods here return nothing, yet they still send a reply that reports success or failure,
  // so a one-way transaction is rejected.
  if ((flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0) return ::android::UNKNOWN_ERROR;
  status_t err = ::android::OK;
  // Shared by init and oosInform, which differ only in their names constant and method pointer. It
  // moves the caller's cb through a reference capture, so one transaction must not call it twice.
  auto noArgs = [&](const MethodNames& n, Return<void> (I::*method)()) {
    return vendor_hidl::twoWayStubCall<I>(this, data, reply, std::move(cb), n, kRilTag, false,
                                          [method](I* impl, StubReply& out) { answer(out, (impl->*method)()); });
  };
  switch (code) {
    case 1:
      err = noArgs(kRilInit, &I::init);
      break;
    case 2:
      // Four int32_t and one bool, read in the order in which the proxy writes them. This list has
      // to change together with the proxy's callVoid arguments.
      err = vendor_hidl::twoWayStubCall<I, int32_t, int32_t, int32_t, int32_t, bool>(
          this, data, reply, std::move(cb), kCinfo, kRilTag, false,
          [](I* impl, StubReply& out, int32_t cid, int32_t lac, int32_t mnc, int32_t mcc, bool roaming) {
            answer(out, impl->cinfoInject(cid, lac, mnc, mcc, roaming));
          });
      break;
    case 3:
      err = noArgs(kOos, &I::oosInform);
      break;
    case 4:
      // The text is read as a hidl_string and passed on by const reference for the duration of the
      // call.
      err = vendor_hidl::twoWayStubCall<I, hidl_string>(
          this, data, reply, std::move(cb), kSuplInit, kRilTag, false,
          [](I* impl, StubReply& out, const hidl_string& s) { answer(out, impl->niSuplInit(s)); });
      break;
    // Stands for code 5 alone, because of the range check.
    default:
      err = vendor_hidl::twoWayStubCall<I, int32_t>(
          this, data, reply, std::move(cb), kCharger, kRilTag, false,
          [](I* impl, StubReply& out, int32_t status) { answer(out, impl->chargerStatusInject(status)); });
      break;
  }
  // Every case stores its outcome in err, so all five methods leave through this one call.
  return vendor_hidl::finishDispatch(err, reply);
}

// ---- assistance data -----------------------------------------------------------------
BpHwLocHidlALMR::BpHwLocHidlALMR(const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<ILocHidlALMR>(remote, "vendor.hlv.gnss@1.0", "ILocHidlALMR") {}

Return<void> BpHwLocHidlALMR::init() { return callVoid(this, kAlmrInit); }
// Return<void> holds no answer from the service about the preference; the caller learns from
// isOk() whether the call succeeded.
Return<void> BpHwLocHidlALMR::setUserPref(bool userPref) { return callVoid(this, kUserPref, userPref); }

BnHwLocHidlALMR::BnHwLocHidlALMR(const sp<ILocHidlALMR>& impl)
    : BnHwBase(impl, "vendor.hlv.gnss@1.0", "ILocHidlALMR") {}

status_t BnHwLocHidlALMR::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                                     TransactCallback cb) {
  using I = ILocHidlALMR;
  // Accepts 1 and 2 only, which is what lets the else branch below mean setUserPref. A third
  // method needs its own branch as well as a higher bound.
  if (code < 1 || code > 2) return BnHwBase::onTransact(code, data, reply, flags, std::move(cb));
  if ((flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0) return ::android::UNKNOWN_ERROR;
  status_t err = ::android::OK;
  if (code == 1) {
    err = vendor_hidl::twoWayStubCall<I>(this, data, reply, std::move(cb), kAlmrInit, kAlmrTag, false,
                                         [](I* impl, StubReply& out) { answer(out, impl->init()); });
  } else {
    // Code 2: reads the single bool and forwards it. If the implementation returns a failed
    // status, answer() passes that on in place of an empty result.
    err = vendor_hidl::twoWayStubCall<I, bool>(
        this, data, reply, std::move(cb), kUserPref, kAlmrTag, false,
        [](I* impl, StubReply& out, bool pref) { answer(out, impl->setUserPref(pref)); });
  }
  return vendor_hidl::finishDispatch(err, reply);
}

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor
