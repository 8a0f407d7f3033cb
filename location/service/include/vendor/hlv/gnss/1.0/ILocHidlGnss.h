// Root of the vendor GNSS service: the platform's IGnss methods and the
// getters of the vendor extensions.
#ifndef VENDOR_HLV_GNSS_V1_0_ILOCHIDLGNSS_H
#define VENDOR_HLV_GNSS_V1_0_ILOCHIDLGNSS_H
#include <android/hardware/gnss/1.0/IGnss.h>
#include <vendor/hlv/gnss/1.0/LocHidlInterface.h>
#include <vendor/hlv/gnss/1.0/ILocHidlAGnss.h>
#include <vendor/hlv/gnss/1.0/ILocHidlALMR.h>
#include <vendor/hlv/gnss/1.0/ILocHidlDebugReportService.h>
#include <vendor/hlv/gnss/1.0/ILocHidlFlpService.h>
#include <vendor/hlv/gnss/1.0/ILocHidlGeofenceService.h>
#include <vendor/hlv/gnss/1.0/ILocHidlGnssNi.h>
#include <vendor/hlv/gnss/1.0/ILocHidlPivraProvider.h>
#include <vendor/hlv/gnss/1.0/ILocHidlPivraSubscription.h>
#include <vendor/hlv/gnss/1.0/ILocHidlRilInfoMonitor.h>
#include <vendor/hlv/gnss/1.0/ILocHidlWiFiDBReceiver.h>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

// Gives a client one entry point to the vendor GNSS service, from which the other interfaces are
// reached. Since the root extends the platform's IGnss, the same object serves the standard calls
// and hands out vendor extensions through its getters. A client first obtains the root, then asks
// for an extension, then registers its callback on that extension. In the same process the getters
// can return each extension directly, whereas a remote root goes through the proxy and carries
// just part of the set, so a caller must be ready for a getter to fail.
class BpHwLocHidlGnss;

struct ILocHidlGnss : public ::android::hardware::gnss::V1_0::IGnss {
  using ProxyType = BpHwLocHidlGnss;
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlGnss";
  // The extra argument names the parent interface, because this one extends IGnss where the FLP
  // and geofence interfaces extend IBase directly. It has to agree with the base class of the
  // struct.
  LOC_HIDL_INTERFACE(ILocHidlGnss, descriptor, "android.hardware.gnss@1.0::IGnss")
  virtual ::android::hardware::Return<::android::sp<ILocHidlAGnss>> getExtensionLocHidlAGnss() = 0;
  virtual ::android::hardware::Return<::android::sp<ILocHidlDebugReportService>>
  getExtensionLocHidlDebugReportService() = 0;
  // With the geofence getter below, one of the two vendor getters that also work on a remote root,
  // since the returned interface has a proxy to carry it.
  virtual ::android::hardware::Return<::android::sp<ILocHidlFlpService>> getExtensionLocHidlFlpService() = 0;
  virtual ::android::hardware::Return<::android::sp<ILocHidlGeofenceService>> getExtensionLocHidlGeofenceService() = 0;
  // The network and fused getters return the same interface type, so the compiler can't tell them
  // apart. Mixing them up gives a working provider with the wrong stream.
  virtual ::android::hardware::Return<::android::sp<ILocHidlPivraProvider>> getExtensionLocHidlPivraNetworkProvider() = 0;
  virtual ::android::hardware::Return<::android::sp<ILocHidlPivraProvider>> getExtensionLocHidlPivraFusedProvider() = 0;
  virtual ::android::hardware::Return<::android::sp<ILocHidlGnssNi>> getExtensionLocHidlGnssNi() = 0;
  // Its interface is declared in ILocHidlPivraProvider.h together with the providers, which is why
  // no include carries its own name.
  virtual ::android::hardware::Return<::android::sp<ILocHidlPivraOsNpGlue>> getExtensionLocHidlPivraOsNpGlue() = 0;
  virtual ::android::hardware::Return<::android::sp<ILocHidlPivraSubscription>> getExtensionLocHidlPivraSubscription() = 0;
  virtual ::android::hardware::Return<::android::sp<ILocHidlRilInfoMonitor>> getExtensionLocHidlRilInfoMonitor() = 0;
  virtual ::android::hardware::Return<::android::sp<ILocHidlALMR>> getExtensionLocHidlALMR() = 0;
  virtual ::android::hardware::Return<::android::sp<ILocHidlWiFiDBReceiver>> getExtensionLocHidlWiFiDBReceiver() = 0;
};

// The root across processes. Carried: the standard methods with plain
// arguments and the getters of the extensions that have proxies (FLP and
// geofence). The platform's own callback and extension objects and the
// other extensions have no proxies here: those methods answer
// EX_UNSUPPORTED_OPERATION on a remote root.
class BpHwLocHidlGnss : public ::android::hardware::BpHwInterface<ILocHidlGnss> {
 public:
  // Explicit, so that a bare binder pointer is not turned into a root proxy by an implicit
  // conversion.
  explicit BpHwLocHidlGnss(const ::android::sp<::android::hardware::IBinder>& remote);
  using IGnss = ::android::hardware::gnss::V1_0::IGnss;
  ::android::hardware::Return<bool> setCallback(
      const ::android::sp<::android::hardware::gnss::V1_0::IGnssCallback>& callback) override;
  ::android::hardware::Return<bool> start() override;
  ::android::hardware::Return<bool> stop() override;
  ::android::hardware::Return<void> cleanup() override;
  ::android::hardware::Return<bool> injectTime(int64_t timeMs, int64_t timeReferenceMs,
                                               int32_t uncertaintyMs) override;
  ::android::hardware::Return<bool> injectLocation(double latitudeDegrees, double longitudeDegrees,
                                                   float accuracyMeters) override;
  ::android::hardware::Return<void> deleteAidingData(uint16_t aidingDataFlags) override;
  ::android::hardware::Return<bool> setPositionMode(uint8_t mode, uint32_t recurrence, uint32_t minIntervalMs,
                                                    uint32_t preferredAccuracyMeters,
                                                    uint32_t preferredTimeMs) override;
// Declares one getter override per use. For example, ILocHidlFlpService with
// getExtensionLocHidlFlpService becomes a method of that name returning
// Return<sp<ILocHidlFlpService>>. The override keyword makes the build fail if a name or type
// drifts from the interface. The macro is undefined again after the list so that it doesn't leak
// into files that include this header.
#define LOC_HIDL_BP_GETTER(Type, Method) ::android::hardware::Return<::android::sp<Type>> Method() override;
  // Getters that can't be carried are still declared, since leaving out one pure virtual would
  // make the proxy abstract. Their failure comes back as an exception status in the Return, so a
  // caller must test isOk() before taking the pointer: libhidl aborts the process when a value is
  // read from a failed Return.
  LOC_HIDL_BP_GETTER(::android::hardware::gnss::V1_0::IAGnssRil, getExtensionAGnssRil)
  LOC_HIDL_BP_GETTER(::android::hardware::gnss::V1_0::IGnssGeofencing, getExtensionGnssGeofencing)
  LOC_HIDL_BP_GETTER(::android::hardware::gnss::V1_0::IAGnss, getExtensionAGnss)
  LOC_HIDL_BP_GETTER(::android::hardware::gnss::V1_0::IGnssNi, getExtensionGnssNi)
  LOC_HIDL_BP_GETTER(::android::hardware::gnss::V1_0::IGnssMeasurement, getExtensionGnssMeasurement)
  LOC_HIDL_BP_GETTER(::android::hardware::gnss::V1_0::IGnssNavigationMessage, getExtensionGnssNavigationMessage)
  LOC_HIDL_BP_GETTER(::android::hardware::gnss::V1_0::IGnssXtra, getExtensionXtra)
  LOC_HIDL_BP_GETTER(::android::hardware::gnss::V1_0::IGnssConfiguration, getExtensionGnssConfiguration)
  LOC_HIDL_BP_GETTER(::android::hardware::gnss::V1_0::IGnssDebug, getExtensionGnssDebug)
  LOC_HIDL_BP_GETTER(::android::hardware::gnss::V1_0::IGnssBatching, getExtensionGnssBatching)
  LOC_HIDL_BP_GETTER(ILocHidlAGnss, getExtensionLocHidlAGnss)
  LOC_HIDL_BP_GETTER(ILocHidlDebugReportService, getExtensionLocHidlDebugReportService)
  LOC_HIDL_BP_GETTER(ILocHidlFlpService, getExtensionLocHidlFlpService)
  LOC_HIDL_BP_GETTER(ILocHidlGeofenceService, getExtensionLocHidlGeofenceService)
  LOC_HIDL_BP_GETTER(ILocHidlPivraProvider, getExtensionLocHidlPivraNetworkProvider)
  LOC_HIDL_BP_GETTER(ILocHidlPivraProvider, getExtensionLocHidlPivraFusedProvider)
  LOC_HIDL_BP_GETTER(ILocHidlGnssNi, getExtensionLocHidlGnssNi)
  LOC_HIDL_BP_GETTER(ILocHidlPivraOsNpGlue, getExtensionLocHidlPivraOsNpGlue)
  LOC_HIDL_BP_GETTER(ILocHidlPivraSubscription, getExtensionLocHidlPivraSubscription)
  LOC_HIDL_BP_GETTER(ILocHidlRilInfoMonitor, getExtensionLocHidlRilInfoMonitor)
  LOC_HIDL_BP_GETTER(ILocHidlALMR, getExtensionLocHidlALMR)
  LOC_HIDL_BP_GETTER(ILocHidlWiFiDBReceiver, getExtensionLocHidlWiFiDBReceiver)
#undef LOC_HIDL_BP_GETTER
};

// Built on BnHwBase and not on a platform IGnss stub, so the standard calls such as start and stop
// arrive in this onTransact too, beside the vendor getters. Its codes and argument order must
// match what BpHwLocHidlGnss writes.
class BnHwLocHidlGnss : public ::android::hidl::base::V1_0::BnHwBase {
 public:
  explicit BnHwLocHidlGnss(const ::android::sp<ILocHidlGnss>& impl);
  ::android::status_t onTransact(uint32_t code, const ::android::hardware::Parcel& data,
                                 ::android::hardware::Parcel* reply, uint32_t flags,
                                 TransactCallback callback) override;
};

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_0_ILOCHIDLGNSS_H
