// The Wi-Fi database receiver and its client callback across processes.
// The 16-bit list counts travel widened to 32 bits; the service bounds
// each count by its list.
#include <vendor/hlv/gnss/1.0/ILocHidlWiFiDBReceiver.h>

#include "LocHidlTransport.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

using ::android::sp;
using ::android::status_t;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using vendor_hidl::MethodNames;
using vendor_hidl::StubReply;
using ApInfo = ILocHidlWiFiDBReceiverCallback::LocHidlApInfo;
using ApLocation = ILocHidlWiFiDBReceiver::LocHidlApLocationData;
using ApSpecial = ILocHidlWiFiDBReceiver::LocHidlApSpecialInfo;

// The text's characters lie outside the fixed-size record, so ssid is written as a buffer tied to
// its parent at parentHandle and parentOffset. The overload is chosen by the type ApInfo.
status_t writeEmbeddedToParcel(const ApInfo& ap, Parcel* parcel, size_t parentHandle, size_t parentOffset) {
  return vendor_hidl::writeFields(ap, parcel, parentHandle, parentOffset, &ApInfo::ssid);
}
// Mirror of the write above. Both must list the same members in the same order, so another text
// member in ApInfo has to be added to both.
status_t readEmbeddedFromParcel(const ApInfo& ap, const Parcel& parcel, size_t parentHandle, size_t parentOffset) {
  return vendor_hidl::readFields(ap, parcel, parentHandle, parentOffset, &ApInfo::ssid);
}

namespace wifidb_transport {
using namespace ::vendor::hlv::gnss::transport;
constexpr const char* kWifiTag = "vendor.hlv.gnss@1.0::LocHidlWiFiDBReceiver";
constexpr const char* kWifiCbTag = "vendor.hlv.gnss@1.0::LocHidlWiFiDBReceiverCallback";

// Builds the constants for the service side. Each one is used by a proxy method and by the
// matching case in onTransact, so the two sides share one name, code and descriptor.
constexpr MethodNames wifiMethod(const char* name, uint32_t code) {
  return MethodNames{ILocHidlWiFiDBReceiver::descriptor, kPackage, "1.0", "ILocHidlWiFiDBReceiver", name, code};
}
// Takes the callback's descriptor rather than the service's. The subscription transport also has a
// cbMethod with this signature, and the wifidb_transport namespace keeps the two inline functions
// distinct.
constexpr MethodNames cbMethod(const char* name, uint32_t code) {
  return MethodNames{ILocHidlWiFiDBReceiverCallback::descriptor, kPackage, "1.0",
                     "ILocHidlWiFiDBReceiverCallback",           name,     code};
}
// Codes 1 to 5 are what travels between the processes, so renumbering one breaks any peer built
// with the old number.
const MethodNames kInit = wifiMethod("init", 1);
const MethodNames kRegister = wifiMethod("registerWiFiDBUpdater", 2);
const MethodNames kUnregister = wifiMethod("unregisterWiFiDBUpdater", 3);
const MethodNames kApListRequest = wifiMethod("sendAPListRequest", 4);
const MethodNames kPush = wifiMethod("pushAPWiFiDB", 5);
// A separate sequence from the service's, starting again at 1 under the callback's own descriptor.
const MethodNames kApList = cbMethod("apListUpdateCallback", 1);
const MethodNames kStatus = cbMethod("statusUpdateCallback", 2);
const MethodNames kServiceRequest = cbMethod("serviceRequestCallback", 3);
const MethodNames kAttachVm = cbMethod("attachVmOnCallback", 4);
}  // namespace wifidb_transport
using namespace wifidb_transport;

// ---- callback ------------------------------------------------------------------------
BpHwLocHidlWiFiDBReceiverCallback::BpHwLocHidlWiFiDBReceiverCallback(
    const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<ILocHidlWiFiDBReceiverCallback>(remote, "vendor.hlv.gnss@1.0",
                                                    "ILocHidlWiFiDBReceiverCallback") {}

// The vector carries its own length, and size travels beside it as a separate value. The proxy
// forwards both as given without comparing them.
Return<void> BpHwLocHidlWiFiDBReceiverCallback::apListUpdateCallback(const hidl_vec<ApInfo>& list, int32_t size) {
  return callVoid(this, kApList, list, size);
}
Return<void> BpHwLocHidlWiFiDBReceiverCallback::statusUpdateCallback(bool status, const hidl_string& reason) {
  return callVoid(this, kStatus, status, reason);
}
Return<void> BpHwLocHidlWiFiDBReceiverCallback::serviceRequestCallback() { return callVoid(this, kServiceRequest); }
Return<void> BpHwLocHidlWiFiDBReceiverCallback::attachVmOnCallback() { return callVoid(this, kAttachVm); }

BnHwLocHidlWiFiDBReceiverCallback::BnHwLocHidlWiFiDBReceiverCallback(
    const sp<ILocHidlWiFiDBReceiverCallback>& impl)
    : BnHwBase(impl, "vendor.hlv.gnss@1.0", "ILocHidlWiFiDBReceiverCallback") {}

status_t BnHwLocHidlWiFiDBReceiverCallback::onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                                       uint32_t flags, TransactCallback cb) {
  using I = ILocHidlWiFiDBReceiverCallback;
  // Codes 1 to 4 are handled here and others go to the base class. Thanks to this check the
  // default label below means attachVmOnCallback and nothing else.
  if (code < 1 || code > 4) return BnHwBase::onTransact(code, data, reply, flags, std::move(cb));
  // A one-way caller would get no reply, while each of these methods produces one, so the call is
  // refused before its arguments are read.
  if ((flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0) return ::android::UNKNOWN_ERROR;
  status_t err = ::android::OK;
  // Serves the two callbacks without arguments, which differ only in names and method pointer. The
  // pointer is copied into the inner lambda, while cb is moved from the enclosing function, so
  // this can run once per transaction.
  auto noArgs = [&](const MethodNames& n, Return<void> (I::*method)()) {
    return vendor_hidl::twoWayStubCall<I>(this, data, reply, std::move(cb), n, kWifiCbTag, false,
                                          [method](I* impl, StubReply& out) { answer(out, (impl->*method)()); });
  };
  switch (code) {
    case 1:
      // Reads the vector and then the count, in the order the proxy wrote them. The ssid of each
      // element is restored through the readEmbeddedFromParcel overload above.
      err = vendor_hidl::twoWayStubCall<I, hidl_vec<ApInfo>, int32_t>(
          this, data, reply, std::move(cb), kApList, kWifiCbTag, false,
          [](I* impl, StubReply& out, const hidl_vec<ApInfo>& list, int32_t size) {
            answer(out, impl->apListUpdateCallback(list, size));
          });
      break;
    case 2:
      // The bool comes first and the reason text second, as in the proxy's call.
      err = vendor_hidl::twoWayStubCall<I, bool, hidl_string>(
          this, data, reply, std::move(cb), kStatus, kWifiCbTag, false,
          [](I* impl, StubReply& out, bool status, const hidl_string& reason) {
            answer(out, impl->statusUpdateCallback(status, reason));
          });
      break;
    case 3:
      err = noArgs(kServiceRequest, &I::serviceRequestCallback);
      break;
    // Code 4, the last one the range check lets through.
    default:
      err = noArgs(kAttachVm, &I::attachVmOnCallback);
      break;
  }
  return vendor_hidl::finishDispatch(err, reply);
}

// ---- service -------------------------------------------------------------------------
BpHwLocHidlWiFiDBReceiver::BpHwLocHidlWiFiDBReceiver(const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<ILocHidlWiFiDBReceiver>(remote, "vendor.hlv.gnss@1.0", "ILocHidlWiFiDBReceiver") {}

// Gives the service's bool, or the failed status if the call did not succeed. Check isOk() first,
// because false means that the service answered.
Return<bool> BpHwLocHidlWiFiDBReceiver::init(const sp<ILocHidlWiFiDBReceiverCallback>& callback) {
  return callWithResult<bool>(this, kInit, callback);
}
// Passes a callback as init does, but returns no bool, so the caller sees only whether the call
// succeeded.
Return<void> BpHwLocHidlWiFiDBReceiver::registerWiFiDBUpdater(const sp<ILocHidlWiFiDBReceiverCallback>& callback) {
  return callVoid(this, kRegister, callback);
}
Return<void> BpHwLocHidlWiFiDBReceiver::unregisterWiFiDBUpdater() { return callVoid(this, kUnregister); }
Return<void> BpHwLocHidlWiFiDBReceiver::sendAPListRequest(int32_t expireInDays) {
  return callVoid(this, kApListRequest, expireInDays);
}
Return<void> BpHwLocHidlWiFiDBReceiver::pushAPWiFiDB(const hidl_vec<ApLocation>& locations, uint16_t locationCount,
                                                     const hidl_vec<ApSpecial>& specials, uint16_t specialCount,
                                                     int32_t daysValid) {
  // Each count is widened to the uint32_t that the stub's type list expects, and stays directly
  // behind its own list. With 300 locations and 20 specials the order is locations, 300, specials,
  // 20, daysValid. Every uint16_t value fits, so nothing is lost.
  return callVoid(this, kPush, locations, static_cast<uint32_t>(locationCount), specials,
                  static_cast<uint32_t>(specialCount), daysValid);
}

BnHwLocHidlWiFiDBReceiver::BnHwLocHidlWiFiDBReceiver(const sp<ILocHidlWiFiDBReceiver>& impl)
    : BnHwBase(impl, "vendor.hlv.gnss@1.0", "ILocHidlWiFiDBReceiver") {}

status_t BnHwLocHidlWiFiDBReceiver::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags,
                                               TransactCallback cb) {
  using I = ILocHidlWiFiDBReceiver;
  using Callback = sp<ILocHidlWiFiDBReceiverCallback>;
  // Passes foreign codes to the base class, leaving 1 to 5 for the switch. A sixth method must get
  // its own case before this bound is raised, or it would be read as pushAPWiFiDB.
  if (code < 1 || code > 5) return BnHwBase::onTransact(code, data, reply, flags, std::move(cb));
  if ((flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0) return ::android::UNKNOWN_ERROR;
  status_t err = ::android::OK;
  switch (code) {
    case 1:
      // This case and the next read the same argument type, so only the names constant and the
      // method called tell them apart; the result of init is a bool, that of registration empty.
      err = vendor_hidl::twoWayStubCall<I, Callback>(
          this, data, reply, std::move(cb), kInit, kWifiTag, false,
          [](I* impl, StubReply& out, const Callback& c) { answer(out, impl->init(c)); });
      break;
    case 2:
      err = vendor_hidl::twoWayStubCall<I, Callback>(
          this, data, reply, std::move(cb), kRegister, kWifiTag, false,
          [](I* impl, StubReply& out, const Callback& c) { answer(out, impl->registerWiFiDBUpdater(c)); });
      break;
    case 3:
      err = vendor_hidl::twoWayStubCall<I>(
          this, data, reply, std::move(cb), kUnregister, kWifiTag, false,
          [](I* impl, StubReply& out) { answer(out, impl->unregisterWiFiDBUpdater()); });
      break;
    case 4:
      err = vendor_hidl::twoWayStubCall<I, int32_t>(
          this, data, reply, std::move(cb), kApListRequest, kWifiTag, false,
          [](I* impl, StubReply& out, int32_t days) { answer(out, impl->sendAPListRequest(days)); });
      break;
    default:
      // These five types must match the proxy's arguments one by one. The counts are uint32_t here
      // although the interface takes uint16_t, so reading them as uint16_t would not fit what the
      // proxy wrote.
      err = vendor_hidl::twoWayStubCall<I, hidl_vec<ApLocation>, uint32_t, hidl_vec<ApSpecial>, uint32_t, int32_t>(
          this, data, reply, std::move(cb), kPush, kWifiTag, false,
          [](I* impl, StubReply& out, const hidl_vec<ApLocation>& locations, uint32_t locationCount,
             const hidl_vec<ApSpecial>& specials, uint32_t specialCount, int32_t days) {
            // Narrows the counts to the interface's type. A count sent by the proxy began as
            // uint16_t and comes back unchanged, 300 as 300. A value above 65,535 would keep only
            // its low 16 bits, so 65,537 would arrive as 1.
            answer(out, impl->pushAPWiFiDB(locations, static_cast<uint16_t>(locationCount), specials,
                                           static_cast<uint16_t>(specialCount), days));
          });
      break;
  }
  // Common exit for all five cases, reached with the status of the one stub call that ran.
  return vendor_hidl::finishDispatch(err, reply);
}

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor
