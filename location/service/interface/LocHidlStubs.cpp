// Registers the stub constructor of every interface of the library for its
// descriptor, so that the runtime can serve local objects across processes.
#include <vendor/hlv/gnss/1.0/ILocHidlAGnss.h>
#include <vendor/hlv/gnss/1.0/ILocHidlALMR.h>
#include <vendor/hlv/gnss/1.0/ILocHidlDebugReportService.h>
#include <vendor/hlv/gnss/1.0/ILocHidlFlpService.h>
#include <vendor/hlv/gnss/1.0/ILocHidlGeofenceService.h>
#include <vendor/hlv/gnss/1.0/ILocHidlGnss.h>
#include <vendor/hlv/gnss/1.0/ILocHidlGnssNi.h>
#include <vendor/hlv/gnss/1.0/ILocHidlPivraProvider.h>
#include <vendor/hlv/gnss/1.0/ILocHidlPivraSubscription.h>
#include <vendor/hlv/gnss/1.0/ILocHidlRilInfoMonitor.h>
#include <vendor/hlv/gnss/1.0/ILocHidlWiFiDBReceiver.h>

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

template <typename I, typename Bn>
void registerStub() {
  details::getBnConstructorMap().set(
      I::descriptor, [](void* iface) -> ::android::sp<::android::hardware::IBinder> {
        return new Bn(dynamic_cast<I*>(static_cast<IBase*>(iface)));
      });
}

// The attribute makes the loader run this when the library is loaded, so no code has to call it.
// Callback interfaces are registered as well, because a client serves its own callback objects.
__attribute__((constructor)) void locHidlRegisterStubs() {
#define LOC_HIDL_REGISTER(I, Bn) registerStub<I, Bn>();
  LOC_HIDL_STUBS(LOC_HIDL_REGISTER)
#undef LOC_HIDL_REGISTER
}

// Runs when the library is unloaded or the process exits. An entry left in the map would point to
// code that is no longer mapped.
__attribute__((destructor)) void locHidlUnregisterStubs() {
#define LOC_HIDL_UNREGISTER(I, Bn) details::getBnConstructorMap().erase(I::descriptor);
  LOC_HIDL_STUBS(LOC_HIDL_UNREGISTER)
#undef LOC_HIDL_UNREGISTER
}
#undef LOC_HIDL_STUBS
}  // namespace
