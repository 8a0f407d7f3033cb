/*
 * Puts a vendor root object around the platform's IGnss. The fetch function at the end loads a
 * platform library, obtains an IGnss from it and passes that to LocHidlGnss. From then on standard
 * GNSS calls are forwarded to the platform object, with false, null or an empty result if there is
 * none. Vendor extensions are created at the first request and kept in members, so later requests
 * get the same object.
 */
#include "LocHidlGnss.h"

#include <dlfcn.h>

#include <atomic>
#include <string>

#include "LocHidlLog.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {
namespace implementation {

using ::android::sp;
using ::android::hardware::Return;
using ::android::hardware::Void;

namespace {
constexpr const char* kTag = "LocSvc_HIDL_Gnss";
// Gives successive callback registrations different cookies, across all root objects in the
// process.
std::atomic<uint64_t> sGnssCbCookie{0};
}  // namespace

LocHidlGnss::LocHidlGnss(const sp<gnss10::IGnss>& gnss) : mGnss(gnss) { LOC_LOGV(kTag, "%s", "LocHidlGnss"); }

// Drops the extensions before mGnss, since the AGnss and GnssNi wrappers were built from objects
// the platform handed out. Clearing releases just this object's references; an extension that
// someone else still holds lives on.
LocHidlGnss::~LocHidlGnss() {
  mGnssCbDeathRecipient.clear();
  mWiFiDBReceiver.clear();
  mALMR.clear();
  mRilInfoMonitor.clear();
  mSubscription.clear();
  mOsNpGlue.clear();
  mGnssNi.clear();
  mFusedProvider.clear();
  mNetworkProvider.clear();
  mGeofenceService.clear();
  mFlpService.clear();
  mDebugReportService.clear();
  mAGnss.clear();
  mGnss.clear();
}

// Death of the callback is only logged; GNSS is not stopped. The lambda captures nothing, so it
// doesn't depend on this object's lifetime. Registration comes before the platform check, so it
// takes place even when the method then returns false.
Return<bool> LocHidlGnss::setCallback(const sp<gnss10::IGnssCallback>& callback) {
  LOC_TRACE_IN(kTag);
  if (mGnssCbDeathRecipient == nullptr) {
    mGnssCbDeathRecipient =
        new LocHidlDeathRecipient([] { LOC_LOGE(kTag, "%s]: IGnssCallback died.", "IGnssCallbackDied"); });
  }
  mGnssCbDeathRecipient->registerToPeer(callback, sGnssCbCookie++);
  if (mGnss == nullptr) return false;
  return mGnss->setCallback(callback);
}

Return<bool> LocHidlGnss::start() {
  LOC_TRACE_IN(kTag);
  if (mGnss == nullptr) return false;
  return mGnss->start();
}

Return<bool> LocHidlGnss::stop() {
  LOC_TRACE_IN(kTag);
  if (mGnss == nullptr) return false;
  return mGnss->stop();
}

Return<void> LocHidlGnss::cleanup() {
  LOC_TRACE_IN(kTag);
  if (mGnss == nullptr) return Void();
  // Hands the platform's Return straight back, so a transport error reaches the caller instead of
  // being handled here.
  return mGnss->cleanup();
}

Return<bool> LocHidlGnss::injectTime(int64_t timeMs, int64_t timeReferenceMs, int32_t uncertaintyMs) {
  LOC_TRACE_IN(kTag);
  if (mGnss == nullptr) return false;
  return mGnss->injectTime(timeMs, timeReferenceMs, uncertaintyMs);
}

Return<bool> LocHidlGnss::injectLocation(double latitudeDegrees, double longitudeDegrees, float accuracyMeters) {
  LOC_TRACE_IN(kTag);
  if (mGnss == nullptr) return false;
  return mGnss->injectLocation(latitudeDegrees, longitudeDegrees, accuracyMeters);
}

Return<void> LocHidlGnss::deleteAidingData(uint16_t aidingDataFlags) {
  LOC_TRACE_IN(kTag);
  if (mGnss == nullptr) return Void();
  return mGnss->deleteAidingData(aidingDataFlags);
}

Return<bool> LocHidlGnss::setPositionMode(uint8_t mode, uint32_t recurrence, uint32_t minIntervalMs,
                                          uint32_t preferredAccuracyMeters, uint32_t preferredTimeMs) {
  LOC_TRACE_IN(kTag);
  if (mGnss == nullptr) return false;
  return mGnss->setPositionMode(mode, recurrence, minIntervalMs, preferredAccuracyMeters, preferredTimeMs);
}

// The platform's extension getters: passed through, null without a platform.
#define LOC_PLATFORM_GETTER(Type, Method)              \
  Return<sp<gnss10::Type>> LocHidlGnss::Method() {     \
    LOC_TRACE_IN(kTag);                                \
    if (mGnss == nullptr) return sp<gnss10::Type>();   \
    return mGnss->Method();                            \
  }
// This line, for example, defines LocHidlGnss::getExtensionAGnssRil, returning
// Return<sp<gnss10::IAGnssRil>>. Nothing is cached: the platform is asked at each call. A getter
// added to this list must also be declared in the class.
LOC_PLATFORM_GETTER(IAGnssRil, getExtensionAGnssRil)
LOC_PLATFORM_GETTER(IGnssGeofencing, getExtensionGnssGeofencing)
LOC_PLATFORM_GETTER(IAGnss, getExtensionAGnss)
LOC_PLATFORM_GETTER(IGnssNi, getExtensionGnssNi)
LOC_PLATFORM_GETTER(IGnssMeasurement, getExtensionGnssMeasurement)
LOC_PLATFORM_GETTER(IGnssNavigationMessage, getExtensionGnssNavigationMessage)
LOC_PLATFORM_GETTER(IGnssXtra, getExtensionXtra)
LOC_PLATFORM_GETTER(IGnssConfiguration, getExtensionGnssConfiguration)
LOC_PLATFORM_GETTER(IGnssDebug, getExtensionGnssDebug)
LOC_PLATFORM_GETTER(IGnssBatching, getExtensionGnssBatching)
#undef LOC_PLATFORM_GETTER

Return<sp<ILocHidlAGnss>> LocHidlGnss::getExtensionLocHidlAGnss() {
  LOC_TRACE_IN(kTag);
  // Without a platform no wrapper is made and the caller gets null. Once made, the wrapper is
  // kept, even if it was built around null because the platform call failed.
  if (mGnss != nullptr && mAGnss == nullptr) {
    auto platform = mGnss->getExtensionAGnss();
    // isOk() has to be tested before the conversion, because libhidl aborts the process when a
    // value is read from a failed Return.
    mAGnss = new LocHidlAGnss(platform.isOk() ? static_cast<sp<gnss10::IAGnss>>(platform) : nullptr);
  }
  return sp<ILocHidlAGnss>(mAGnss);
}

Return<sp<ILocHidlDebugReportService>> LocHidlGnss::getExtensionLocHidlDebugReportService() {
  LOC_TRACE_IN(kTag);
  // Needs no platform object, so unlike the AGnss getter this one works when mGnss is null.
  if (mDebugReportService == nullptr) mDebugReportService = new LocHidlDebugReportService();
  return sp<ILocHidlDebugReportService>(mDebugReportService);
}

Return<sp<ILocHidlFlpService>> LocHidlGnss::getExtensionLocHidlFlpService() {
  LOC_TRACE_IN(kTag);
  if (mFlpService == nullptr) mFlpService = new LocHidlFlpService();
  return sp<ILocHidlFlpService>(mFlpService);
}

Return<sp<ILocHidlGeofenceService>> LocHidlGnss::getExtensionLocHidlGeofenceService() {
  LOC_TRACE_IN(kTag);
  if (mGeofenceService == nullptr) mGeofenceService = new LocHidlGeofenceService();
  return sp<ILocHidlGeofenceService>(mGeofenceService);
}

Return<sp<ILocHidlGnssNi>> LocHidlGnss::getExtensionLocHidlGnssNi() {
  LOC_TRACE_IN(kTag);
  // Same pattern as for AGnss: built from the platform's own GnssNi, at most once, and null if
  // there is no platform.
  if (mGnss != nullptr && mGnssNi == nullptr) {
    auto platform = mGnss->getExtensionGnssNi();
    mGnssNi = new LocHidlGnssNi(platform.isOk() ? static_cast<sp<gnss10::IGnssNi>>(platform) : nullptr);
  }
  return sp<ILocHidlGnssNi>(mGnssNi);
}

Return<sp<ILocHidlPivraProvider>> LocHidlGnss::getExtensionLocHidlPivraNetworkProvider() {
  LOC_TRACE_IN(kTag);
  // The network and fused providers are two objects of one class, told apart by the constructor
  // argument: 2 here, 1 for fused. They sit in separate members, so each keeps its own state.
  if (mNetworkProvider == nullptr) mNetworkProvider = new LocHidlPivraProvider(2);
  return sp<ILocHidlPivraProvider>(mNetworkProvider);
}

Return<sp<ILocHidlPivraProvider>> LocHidlGnss::getExtensionLocHidlPivraFusedProvider() {
  LOC_TRACE_IN(kTag);
  if (mFusedProvider == nullptr) mFusedProvider = new LocHidlPivraProvider(1);
  return sp<ILocHidlPivraProvider>(mFusedProvider);
}

Return<sp<ILocHidlPivraOsNpGlue>> LocHidlGnss::getExtensionLocHidlPivraOsNpGlue() {
  LOC_TRACE_IN(kTag);
  if (mOsNpGlue == nullptr) mOsNpGlue = new LocHidlPivraOsNpGlue();
  return sp<ILocHidlPivraOsNpGlue>(mOsNpGlue);
}

Return<sp<ILocHidlPivraSubscription>> LocHidlGnss::getExtensionLocHidlPivraSubscription() {
  LOC_TRACE_IN(kTag);
  if (mSubscription == nullptr) mSubscription = new LocHidlPivraSubscription();
  return sp<ILocHidlPivraSubscription>(mSubscription);
}

Return<sp<ILocHidlRilInfoMonitor>> LocHidlGnss::getExtensionLocHidlRilInfoMonitor() {
  LOC_TRACE_IN(kTag);
  if (mRilInfoMonitor == nullptr) mRilInfoMonitor = new LocHidlRilInfoMonitor();
  return sp<ILocHidlRilInfoMonitor>(mRilInfoMonitor);
}

Return<sp<ILocHidlALMR>> LocHidlGnss::getExtensionLocHidlALMR() {
  LOC_TRACE_IN(kTag);
  if (mALMR == nullptr) mALMR = new LocHidlALMR();
  return sp<ILocHidlALMR>(mALMR);
}

Return<sp<ILocHidlWiFiDBReceiver>> LocHidlGnss::getExtensionLocHidlWiFiDBReceiver() {
  LOC_TRACE_IN(kTag);
  if (mWiFiDBReceiver == nullptr) mWiFiDBReceiver = new LocHidlWiFiDBReceiver();
  return sp<ILocHidlWiFiDBReceiver>(mWiFiDBReceiver);
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

namespace {
// The platform GNSS implementation libraries, newest first.
constexpr const char* kGnssLib11 = "android.hardware.gnss@1.1-impl.so";
constexpr const char* kGnssLib10 = "android.hardware.gnss@1.0-impl.so";
// A second kTag is needed because the first one belongs to the implementation namespace and can't
// be seen by plain name out here.
constexpr const char* kTag = "LocSvc_HIDL_Gnss";

// Opens with immediate binding; a failure leaves the loader's text in `error`.
void* openLibrary(const char* name, std::string& error) {
  // Clears any message left by an earlier loader call. Otherwise the dlerror() below could return
  // that old text and a successful dlopen would be taken for a failure.
  dlerror();
  void* handle = dlopen(name, RTLD_NOW);
  const char* err = dlerror();
  if (handle != nullptr && err == nullptr) return handle;
  // A std::string must not be built from a null pointer, so a missing message becomes an empty
  // string.
  error = err != nullptr ? err : "";
  return nullptr;
}
}  // namespace

// extern "C" keeps the name unmangled and the visibility attribute exports it, so the HIDL loader
// can find it by name with dlsym. Null is returned if no library loads, the symbol is missing or
// the platform gives no IGnss.
extern "C" __attribute__((visibility("default"))) vendor::hlv::gnss::V1_0::ILocHidlGnss* HIDL_FETCH_ILocHidlGnss(
    const char* /*name*/) {
  using android::hardware::gnss::V1_0::IGnss;
  LOC_LOGV(kTag, "%s", __func__);
  const char* lib = kGnssLib11;
  std::string error;
  void* handle = openLibrary(lib, error);
  if (handle == nullptr) {
    LOC_LOGW(kTag, "failed to dlopen %s", lib);
    lib = kGnssLib10;
    // Overwrites `error`, so the text logged below concerns the 1.0 library. A failed 1.1 load
    // leaves just the warning above.
    handle = openLibrary(lib, error);
    if (handle == nullptr) {
      LOC_LOGE(kTag, "dlopen for %s failed, error = %s", lib, error.c_str());
      return nullptr;
    }
  }
  dlerror();
  // Both libraries are searched for the same symbol name, so the code from here on doesn't depend
  // on which one was opened; `lib` is used just for the messages.
  void* sym = dlsym(handle, "HIDL_FETCH_IGnss");
  const char* err = dlerror();
  if (sym == nullptr || err != nullptr) {
    LOC_LOGE(kTag, "dlsym for %s failed, error = %s", lib, err != nullptr ? err : "");
    return nullptr;
  }
  IGnss* gnss = reinterpret_cast<IGnss* (*)(const char*)>(sym)(nullptr);
  if (gnss == nullptr) {
    LOC_LOGE(kTag, "failed to get IGnss from %s", lib);
    return nullptr;
  }
  // The constructor's sp parameter takes a strong reference to the raw IGnss. The library has to
  // stay loaded while that object is in use, because its code lives there, so the handle must not
  // be closed after this point.
  return new vendor::hlv::gnss::V1_0::implementation::LocHidlGnss(gnss);
}
