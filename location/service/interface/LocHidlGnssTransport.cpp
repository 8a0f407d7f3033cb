// The root of the vendor GNSS service across processes.
#include <vendor/hlv/gnss/1.0/ILocHidlGnss.h>

#include "LocHidlTransport.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

using ::android::sp;
using ::android::status_t;
using ::android::hardware::Parcel;
using ::android::hardware::Return;
using ::android::hardware::Status;
using vendor_hidl::MethodNames;
using vendor_hidl::StubReply;
using namespace ::vendor::hlv::gnss::transport;
namespace gnss10 = ::android::hardware::gnss::V1_0;

namespace {
constexpr const char* kRootTag = "vendor.hlv.gnss@1.0::LocHidlGnss";
// Fixes everything but the method name and code, so the constants below can differ only in those
// two.
constexpr MethodNames rootMethod(const char* name, uint32_t code) {
  return MethodNames{ILocHidlGnss::descriptor, kPackage, "1.0", "ILocHidlGnss", name, code};
}
// Codes in the interface's method order.
const MethodNames kStart = rootMethod("start", 2);
// Codes 2 to 8 are the inherited calls that cross the process boundary. Code 1, setCallback, has
// no constant because the proxy refuses it locally.
const MethodNames kStop = rootMethod("stop", 3);
const MethodNames kCleanup = rootMethod("cleanup", 4);
const MethodNames kInjectTime = rootMethod("injectTime", 5);
const MethodNames kInjectLocation = rootMethod("injectLocation", 6);
const MethodNames kDeleteAiding = rootMethod("deleteAidingData", 7);
const MethodNames kPositionMode = rootMethod("setPositionMode", 8);
// The numbering jumps from 8 to 19: the ten codes between are taken by the ten platform extension
// getters, which the proxy refuses further down. The vendor getters fill 19 to 30 without a gap.
const MethodNames kAGnss = rootMethod("getExtensionLocHidlAGnss", 19);
const MethodNames kDebugReport = rootMethod("getExtensionLocHidlDebugReportService", 20);
const MethodNames kFlp = rootMethod("getExtensionLocHidlFlpService", 21);
const MethodNames kGeofence = rootMethod("getExtensionLocHidlGeofenceService", 22);
const MethodNames kNetworkProvider = rootMethod("getExtensionLocHidlPivraNetworkProvider", 23);
// Codes 23 and 24 return the same interface type, so the code alone tells the network provider
// from the fused one. Swapping them would still compile.
const MethodNames kFusedProvider = rootMethod("getExtensionLocHidlPivraFusedProvider", 24);
const MethodNames kGnssNi = rootMethod("getExtensionLocHidlGnssNi", 25);
const MethodNames kOsNpGlue = rootMethod("getExtensionLocHidlPivraOsNpGlue", 26);
const MethodNames kSubscription = rootMethod("getExtensionLocHidlPivraSubscription", 27);
const MethodNames kRilInfo = rootMethod("getExtensionLocHidlRilInfoMonitor", 28);
const MethodNames kAlmr = rootMethod("getExtensionLocHidlALMR", 29);
const MethodNames kWiFiDB = rootMethod("getExtensionLocHidlWiFiDBReceiver", 30);

// Copies the bit pattern instead of converting the number: 1.0f becomes 0x3F800000, whereas a cast
// would give 1 and lose any fraction. memcpy is used because reading a float through a uint32_t
// pointer breaks the aliasing rules.
uint32_t floatBits(float v) {
  uint32_t b;
  memcpy(&b, &v, sizeof b);
  return b;
}
// Inverse of floatBits, used by the stub, so 0x3F800000 comes back as exactly 1.0f.
float floatOf(uint32_t b) {
  float v;
  memcpy(&v, &b, sizeof v);
  return v;
}
}  // namespace

BpHwLocHidlGnss::BpHwLocHidlGnss(const sp<::android::hardware::IBinder>& remote)
    : BpHwInterface<ILocHidlGnss>(remote, "vendor.hlv.gnss@1.0", "ILocHidlGnss") {}

// Answers with an unsupported status on the caller's side; the callback passed in is ignored and
// nothing is sent.
Return<bool> BpHwLocHidlGnss::setCallback(const sp<gnss10::IGnssCallback>&) {
  return Return<bool>(unsupported());
}
Return<bool> BpHwLocHidlGnss::start() { return callWithResult<bool>(this, kStart); }
Return<bool> BpHwLocHidlGnss::stop() { return callWithResult<bool>(this, kStop); }
Return<void> BpHwLocHidlGnss::cleanup() { return callVoid(this, kCleanup); }
// The two 64-bit values come before the 32-bit one, and the stub's template list for code 5
// repeats that order. Changing a type or its place here requires the same change there.
Return<bool> BpHwLocHidlGnss::injectTime(int64_t timeMs, int64_t reference, int32_t uncertainty) {
  return callWithResult<bool>(this, kInjectTime, timeMs, reference, uncertainty);
}
// Coordinates travel as 64-bit patterns and the accuracy as a 32-bit one, so no precision is lost
// on the way. An accuracy of 12.5f, for instance, is sent as 0x41480000.
Return<bool> BpHwLocHidlGnss::injectLocation(double lat, double lon, float accuracy) {
  return callWithResult<bool>(this, kInjectLocation, bitsOf(lat), bitsOf(lon), floatBits(accuracy));
}
// The 16 flag bits are unsigned, so widening fills the upper half with zeros: 0xFFFF is sent as
// 0x0000FFFF.
Return<void> BpHwLocHidlGnss::deleteAidingData(uint16_t flags) {
  return callVoid(this, kDeleteAiding, static_cast<uint32_t>(flags));
}
// Only the mode needs widening; with it the call carries five 32-bit words, which the stub reads
// back in the same order. As all five have one type, the compiler would not notice two of them
// being swapped.
Return<bool> BpHwLocHidlGnss::setPositionMode(uint8_t mode, uint32_t recurrence, uint32_t interval,
                                              uint32_t accuracy, uint32_t time) {
  return callWithResult<bool>(this, kPositionMode, static_cast<uint32_t>(mode), recurrence,
                              interval, accuracy, time);
}

// Defines a getter whose result holds an error status and no interface. A caller has to check the
// status before it uses the pointer.
#define LOC_HIDL_BP_UNSUPPORTED(Type, Method) \
  Return<sp<Type>> BpHwLocHidlGnss::Method() { return Return<sp<Type>>(unsupported()); }
// These ten account for the codes 9 to 18 that are absent from the constants above and from the
// stub's range.
LOC_HIDL_BP_UNSUPPORTED(gnss10::IAGnssRil, getExtensionAGnssRil)
LOC_HIDL_BP_UNSUPPORTED(gnss10::IGnssGeofencing, getExtensionGnssGeofencing)
LOC_HIDL_BP_UNSUPPORTED(gnss10::IAGnss, getExtensionAGnss)
LOC_HIDL_BP_UNSUPPORTED(gnss10::IGnssNi, getExtensionGnssNi)
LOC_HIDL_BP_UNSUPPORTED(gnss10::IGnssMeasurement, getExtensionGnssMeasurement)
LOC_HIDL_BP_UNSUPPORTED(gnss10::IGnssNavigationMessage, getExtensionGnssNavigationMessage)
LOC_HIDL_BP_UNSUPPORTED(gnss10::IGnssXtra, getExtensionXtra)
LOC_HIDL_BP_UNSUPPORTED(gnss10::IGnssConfiguration, getExtensionGnssConfiguration)
LOC_HIDL_BP_UNSUPPORTED(gnss10::IGnssDebug, getExtensionGnssDebug)
LOC_HIDL_BP_UNSUPPORTED(gnss10::IGnssBatching, getExtensionGnssBatching)
#undef LOC_HIDL_BP_UNSUPPORTED

Return<sp<ILocHidlAGnss>> BpHwLocHidlGnss::getExtensionLocHidlAGnss() {
  return callWithResult<sp<ILocHidlAGnss>>(this, kAGnss);
}
// This and the getters after it take no arguments, so the method constant alone selects the
// service returned. The result type must match what the implementation method behind the same code
// returns.
Return<sp<ILocHidlDebugReportService>> BpHwLocHidlGnss::getExtensionLocHidlDebugReportService() {
  return callWithResult<sp<ILocHidlDebugReportService>>(this, kDebugReport);
}
Return<sp<ILocHidlGnssNi>> BpHwLocHidlGnss::getExtensionLocHidlGnssNi() {
  return callWithResult<sp<ILocHidlGnssNi>>(this, kGnssNi);
}
Return<sp<ILocHidlRilInfoMonitor>> BpHwLocHidlGnss::getExtensionLocHidlRilInfoMonitor() {
  return callWithResult<sp<ILocHidlRilInfoMonitor>>(this, kRilInfo);
}
Return<sp<ILocHidlALMR>> BpHwLocHidlGnss::getExtensionLocHidlALMR() {
  return callWithResult<sp<ILocHidlALMR>>(this, kAlmr);
}
Return<sp<ILocHidlWiFiDBReceiver>> BpHwLocHidlGnss::getExtensionLocHidlWiFiDBReceiver() {
  return callWithResult<sp<ILocHidlWiFiDBReceiver>>(this, kWiFiDB);
}
// Shares its result type with the fused getter below; only kNetworkProvider directs the call to
// the right one.
Return<sp<ILocHidlPivraProvider>> BpHwLocHidlGnss::getExtensionLocHidlPivraNetworkProvider() {
  return callWithResult<sp<ILocHidlPivraProvider>>(this, kNetworkProvider);
}
Return<sp<ILocHidlPivraProvider>> BpHwLocHidlGnss::getExtensionLocHidlPivraFusedProvider() {
  return callWithResult<sp<ILocHidlPivraProvider>>(this, kFusedProvider);
}
Return<sp<ILocHidlPivraOsNpGlue>> BpHwLocHidlGnss::getExtensionLocHidlPivraOsNpGlue() {
  return callWithResult<sp<ILocHidlPivraOsNpGlue>>(this, kOsNpGlue);
}
Return<sp<ILocHidlPivraSubscription>> BpHwLocHidlGnss::getExtensionLocHidlPivraSubscription() {
  return callWithResult<sp<ILocHidlPivraSubscription>>(this, kSubscription);
}
Return<sp<ILocHidlFlpService>> BpHwLocHidlGnss::getExtensionLocHidlFlpService() {
  return callWithResult<sp<ILocHidlFlpService>>(this, kFlp);
}
Return<sp<ILocHidlGeofenceService>> BpHwLocHidlGnss::getExtensionLocHidlGeofenceService() {
  return callWithResult<sp<ILocHidlGeofenceService>>(this, kGeofence);
}

BnHwLocHidlGnss::BnHwLocHidlGnss(const sp<ILocHidlGnss>& impl)
    : BnHwBase(impl, "vendor.hlv.gnss@1.0", "ILocHidlGnss") {}

// Sorts a transaction by code, lets one twoWayStubCall unpack the arguments and run the
// implementation, and hands the outcome to finishDispatch.
status_t BnHwLocHidlGnss::onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                     uint32_t flags, TransactCallback cb) {
  using I = ILocHidlGnss;
  // Two ranges, matching the constants above: 2 to 8 and 19 to 30, nineteen codes in all. Code 12,
  // for example, falls between them and goes to the base class.
  const bool carried = (code >= 2 && code <= 8) || (code >= 19 && code <= 30);
  if (!carried) return BnHwBase::onTransact(code, data, reply, flags, std::move(cb));
  // Every method handled here sends a reply, even those returning void, so one-way calls are
  // refused. The test comes after the range check, which leaves the flags of other codes for the
  // base class to judge.
  if ((flags & ::android::hardware::IBinder::FLAG_ONEWAY) != 0) return ::android::UNKNOWN_ERROR;
  status_t err = ::android::OK;
  // Serves all methods without arguments. The method parameter is auto because their return types
  // differ: bool for start, void for cleanup, an interface for the getters. The helper moves cb
  // away, so it may run only once per transaction, which holds because each case calls it at most
  // once.
  auto noArgs = [&](const MethodNames& n, auto method) {
    return vendor_hidl::twoWayStubCall<I>(
        this, data, reply, std::move(cb), n, kRootTag, false,
        [method](I* impl, StubReply& out) { answer(out, (impl->*method)()); });
  };
  switch (code) {
    case 2:
      err = noArgs(kStart, &I::start);
      break;
    case 3:
      err = noArgs(kStop, &I::stop);
      break;
    case 4:
      err = noArgs(kCleanup, &I::cleanup);
      break;
    case 5:
      // The types listed here decide how the parcel is read and must repeat the order used by the
      // proxy's injectTime.
      err = vendor_hidl::twoWayStubCall<I, int64_t, int64_t, int32_t>(
          this, data, reply, std::move(cb), kInjectTime, kRootTag, false,
          [](I* impl, StubReply& out, int64_t t, int64_t r, int32_t u) {
            answer(out, impl->injectTime(t, r, u));
          });
      break;
    case 6:
      // Reads raw bit patterns, not floating-point values; the lambda turns them back into numbers
      // before the implementation sees them.
      err = vendor_hidl::twoWayStubCall<I, uint64_t, uint64_t, uint32_t>(
          this, data, reply, std::move(cb), kInjectLocation, kRootTag, false,
          [](I* impl, StubReply& out, uint64_t lat, uint64_t lon, uint32_t acc) {
            answer(out, impl->injectLocation(doubleOf(lat), doubleOf(lon), floatOf(acc)));
          });
      break;
    case 7:
      err = vendor_hidl::twoWayStubCall<I, uint32_t>(
          this, data, reply, std::move(cb), kDeleteAiding, kRootTag, false,
          [](I* impl, StubReply& out, uint32_t f) {
            // Narrows back to the 16 bits the proxy started from, dropping only the zeros it
            // added.
            answer(out, impl->deleteAidingData(static_cast<uint16_t>(f)));
          });
      break;
    case 8:
      err = vendor_hidl::twoWayStubCall<I, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>(
          this, data, reply, std::move(cb), kPositionMode, kRootTag, false,
          [](I* impl, StubReply& out, uint32_t m, uint32_t r, uint32_t i, uint32_t a, uint32_t t) {
            // Only the mode is narrowed to 8 bits; the other four words are passed on as they were
            // read.
            answer(out, impl->setPositionMode(static_cast<uint8_t>(m), r, i, a, t));
          });
      break;
    case 19:
      err = noArgs(kAGnss, &I::getExtensionLocHidlAGnss);
      break;
    case 20:
      err = noArgs(kDebugReport, &I::getExtensionLocHidlDebugReportService);
      break;
    case 21:
      err = noArgs(kFlp, &I::getExtensionLocHidlFlpService);
      break;
    case 22:
      err = noArgs(kGeofence, &I::getExtensionLocHidlGeofenceService);
      break;
    case 23:
      err = noArgs(kNetworkProvider, &I::getExtensionLocHidlPivraNetworkProvider);
      break;
    case 24:
      err = noArgs(kFusedProvider, &I::getExtensionLocHidlPivraFusedProvider);
      break;
    case 25:
      err = noArgs(kGnssNi, &I::getExtensionLocHidlGnssNi);
      break;
    case 26:
      err = noArgs(kOsNpGlue, &I::getExtensionLocHidlPivraOsNpGlue);
      break;
    case 27:
      err = noArgs(kSubscription, &I::getExtensionLocHidlPivraSubscription);
      break;
    case 28:
      err = noArgs(kRilInfo, &I::getExtensionLocHidlRilInfoMonitor);
      break;
    case 29:
      err = noArgs(kAlmr, &I::getExtensionLocHidlALMR);
      break;
    // The range check leaves only code 30 for this branch. If the range is ever extended, the new
    // code needs its own case, or it would end up here and call the wrong getter.
    default:
      err = noArgs(kWiFiDB, &I::getExtensionLocHidlWiFiDBReceiver);
      break;
  }
  return vendor_hidl::finishDispatch(err, reply);
}

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor
