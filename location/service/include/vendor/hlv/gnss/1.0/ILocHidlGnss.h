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

struct ILocHidlGnss : public ::android::hardware::gnss::V1_0::IGnss {
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlGnss";
  LOC_HIDL_INTERFACE(ILocHidlGnss, descriptor, "android.hardware.gnss@1.0::IGnss")
  virtual ::android::hardware::Return<::android::sp<ILocHidlAGnss>> getExtensionLocHidlAGnss() = 0;
  virtual ::android::hardware::Return<::android::sp<ILocHidlDebugReportService>>
  getExtensionLocHidlDebugReportService() = 0;
  virtual ::android::hardware::Return<::android::sp<ILocHidlFlpService>> getExtensionLocHidlFlpService() = 0;
  virtual ::android::hardware::Return<::android::sp<ILocHidlGeofenceService>> getExtensionLocHidlGeofenceService() = 0;
  virtual ::android::hardware::Return<::android::sp<ILocHidlPivraProvider>> getExtensionLocHidlPivraNetworkProvider() = 0;
  virtual ::android::hardware::Return<::android::sp<ILocHidlPivraProvider>> getExtensionLocHidlPivraFusedProvider() = 0;
  virtual ::android::hardware::Return<::android::sp<ILocHidlGnssNi>> getExtensionLocHidlGnssNi() = 0;
  virtual ::android::hardware::Return<::android::sp<ILocHidlPivraOsNpGlue>> getExtensionLocHidlPivraOsNpGlue() = 0;
  virtual ::android::hardware::Return<::android::sp<ILocHidlPivraSubscription>> getExtensionLocHidlPivraSubscription() = 0;
  virtual ::android::hardware::Return<::android::sp<ILocHidlRilInfoMonitor>> getExtensionLocHidlRilInfoMonitor() = 0;
  virtual ::android::hardware::Return<::android::sp<ILocHidlALMR>> getExtensionLocHidlALMR() = 0;
  virtual ::android::hardware::Return<::android::sp<ILocHidlWiFiDBReceiver>> getExtensionLocHidlWiFiDBReceiver() = 0;
};

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_0_ILOCHIDLGNSS_H
