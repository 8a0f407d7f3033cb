// The AGNSS extension across processes. Small enumerations (types, IP
// types) travel widened to 32 bits, as the root's do.
#include <vendor/hlv/gnss/1.0/ILocHidlAGnss.h>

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

namespace agnss_transport {
using namespace ::vendor::hlv::gnss::transport;
// Carries the AGNSS calls from one process to another. The proxy turns a method into a transaction
// with a code from 2 to 8, and the stub's onTransact picks the case for that code, reads the
// arguments and calls the real object. The bool it returns goes back through answer and comes out
// of callWithResult on the client side. Both halves use the same MethodNames constants, but the
// argument types are written once in the proxy call and again in the stub's template list. The
// compiler does not compare the two, so they must be changed together.
constexpr const char* kAGnssTag = "vendor.hlv.gnss@1.0::LocHidlAGnss";

// Fills in what the methods have in common, so that an entry differs just in its name and code.
constexpr MethodNames agnssMethod(const char* name, uint32_t code) {
  return MethodNames{ILocHidlAGnss::descriptor, kPackage, "1.0", "ILocHidlAGnss", name, code};
}
// Codes in the interface's method order (1 is the platform's setCallback).
const MethodNames kClosed = agnssMethod("dataConnClosed", 2);
const MethodNames kFailed = agnssMethod("dataConnFailed", 3);
const MethodNames kServer = agnssMethod("setServer", 4);
const MethodNames kOpen = agnssMethod("dataConnOpen", 5);
const MethodNames kOpenExt = agnssMethod("dataConnOpenExt", 6);
const MethodNames kClosedExt = agnssMethod("dataConnClosedExt", 7);
const MethodNames kFailedExt = agnssMethod("dataConnFailedExt", 8);
}  // namespace agnss_transport
using namespace agnss_transport;

BpHwLocHidlAGnss::BpHwLocHidlAGnss(const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<ILocHidlAGnss>(remote, "vendor.hlv.gnss@1.0", "ILocHidlAGnss") {}

// Sends nothing: the caller gets the status from unsupported() at once, whatever callback it
// passes. The stub has no case for code 1 either.
Return<void> BpHwLocHidlAGnss::setCallback(
    const sp<::android::hardware::gnss::V1_0::IAGnssCallback>&) {
  return Return<void>(unsupported());
}
Return<bool> BpHwLocHidlAGnss::dataConnClosed() { return callWithResult<bool>(this, kClosed); }
Return<bool> BpHwLocHidlAGnss::dataConnFailed() { return callWithResult<bool>(this, kFailed); }
// The stub reads type, host and port in this same order; the port stays a signed 32-bit value.
Return<bool> BpHwLocHidlAGnss::setServer(uint8_t type, const hidl_string& hostname, int32_t port) {
  return callWithResult<bool>(this, kServer, static_cast<uint32_t>(type), hostname, port);
}
Return<bool> BpHwLocHidlAGnss::dataConnOpen(const hidl_string& apn, uint8_t apnIpType) {
  return callWithResult<bool>(this, kOpen, apn, static_cast<uint32_t>(apnIpType));
}
Return<bool> BpHwLocHidlAGnss::dataConnOpenExt(const hidl_string& apn, uint8_t apnIpType,
                                               uint8_t agnssType) {
  return callWithResult<bool>(this, kOpenExt, apn, static_cast<uint32_t>(apnIpType),
                              static_cast<uint32_t>(agnssType));
}
Return<bool> BpHwLocHidlAGnss::dataConnClosedExt(uint8_t agnssType) {
  return callWithResult<bool>(this, kClosedExt, static_cast<uint32_t>(agnssType));
}
Return<bool> BpHwLocHidlAGnss::dataConnFailedExt(uint8_t agnssType) {
  return callWithResult<bool>(this, kFailedExt, static_cast<uint32_t>(agnssType));
}

BnHwLocHidlAGnss::BnHwLocHidlAGnss(const sp<ILocHidlAGnss>& impl)
    : BnHwBase(impl, "vendor.hlv.gnss@1.0", "ILocHidlAGnss") {}

status_t BnHwLocHidlAGnss::onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                      uint32_t flags, TransactCallback cb) {
  using I = ILocHidlAGnss;
  // Codes outside 2 to 8 belong to the base class, so 1 and 9 both go there with the callback
  // still unused. This test is also what lets the default case below stand for 8 alone.
  if (code < 2 || code > 8) return BnHwBase::onTransact(code, data, reply, flags, std::move(cb));
  // Each method here returns a bool, and a one-way transaction has no reply to put it in, so the
  // call is refused before any argument is read.
  if ((flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0) return ::android::UNKNOWN_ERROR;
  status_t err = ::android::OK;
  // Serves the methods without arguments. It holds cb by reference and moves it out when called,
  // which works because one transaction runs a single case; a second call in the same transaction
  // would pass on an emptied callback.
  auto noArgs = [&](const MethodNames& n, Return<bool> (I::*method)()) {
    return vendor_hidl::twoWayStubCall<I>(
        this, data, reply, std::move(cb), n, kAGnssTag, false,
        [method](I* impl, StubReply& out) { answer(out, (impl->*method)()); });
  };
  // Serves the methods that take just a type. The wire value is 32 bits wide, so the method
  // pointer cannot be called with it directly.
  auto byType = [&](const MethodNames& n, Return<bool> (I::*method)(uint8_t)) {
    return vendor_hidl::twoWayStubCall<I, uint32_t>(
        this, data, reply, std::move(cb), n, kAGnssTag, false,
        [method](I* impl, StubReply& out, uint32_t t) {
          // Undoes the proxy's widening: type 3 travels as 0x00000003 and arrives as 3. Only the
          // low eight bits are kept.
          answer(out, (impl->*method)(static_cast<uint8_t>(t)));
        });
  };
  switch (code) {
    case 2:
      err = noArgs(kClosed, &I::dataConnClosed);
      break;
    case 3:
      err = noArgs(kFailed, &I::dataConnFailed);
      break;
    case 4:
      err = vendor_hidl::twoWayStubCall<I, uint32_t, hidl_string, int32_t>(
          this, data, reply, std::move(cb), kServer, kAGnssTag, false,
          [](I* impl, StubReply& out, uint32_t t, const hidl_string& host, int32_t port) {
            answer(out, impl->setServer(static_cast<uint8_t>(t), host, port));
          });
      break;
    case 5:
      err = vendor_hidl::twoWayStubCall<I, hidl_string, uint32_t>(
          this, data, reply, std::move(cb), kOpen, kAGnssTag, false,
          [](I* impl, StubReply& out, const hidl_string& apn, uint32_t ip) {
            answer(out, impl->dataConnOpen(apn, static_cast<uint8_t>(ip)));
          });
      break;
    case 6:
      // Two uint32_t values follow the name, first the IP type and then the AGNSS type. Swapping
      // them would still compile, so the order has to be kept by hand.
      err = vendor_hidl::twoWayStubCall<I, hidl_string, uint32_t, uint32_t>(
          this, data, reply, std::move(cb), kOpenExt, kAGnssTag, false,
          [](I* impl, StubReply& out, const hidl_string& apn, uint32_t ip, uint32_t t) {
            answer(out, impl->dataConnOpenExt(apn, static_cast<uint8_t>(ip), static_cast<uint8_t>(t)));
          });
      break;
    case 7:
      err = byType(kClosedExt, &I::dataConnClosedExt);
      break;
    default:
      err = byType(kFailedExt, &I::dataConnFailedExt);
      break;
  }
  return vendor_hidl::finishDispatch(err, reply);
}

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor
