// Root object of the vendor GNSS service: wraps the platform's IGnss and
// hands out the vendor extensions, each made once per root.
#ifndef LOCHIDL_GNSS_H
#define LOCHIDL_GNSS_H
#include <vendor/hlv/gnss/1.0/ILocHidlGnss.h>

#include "LocHidlAGnss.h"
#include "LocHidlDeathRecipient.h"
#include "LocHidlDebugReportService.h"
#include "LocHidlFlpService.h"
#include "LocHidlGeofenceService.h"
#include "LocHidlGnssNi.h"
#include "LocHidlPivraProvider.h"
#include "LocHidlPivraSubscription.h"
#include "LocHidlRilInfoMonitor.h"
#include "LocHidlWiFiDBReceiver.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {
namespace implementation {

namespace gnss10 = ::android::hardware::gnss::V1_0;

// Members are strong references, so an extension lives at least as long as this object keeps it.
// Callers of the same vendor getter share one object and its state: if one has already run init on
// the geofence service, a second init returns false while that client exists. The getters
// returning gnss10 types are different, as they ask the platform at each call and store nothing
// here. A new vendor extension needs a member, a getter that fills it, and a clear() in the
// destructor ahead of mGnss.
class LocHidlGnss : public ILocHidlGnss {
 public:
  // Takes a strong reference to the platform object. Null is accepted: calls that need the
  // platform then return false, null or nothing, while extensions that don't depend on it can
  // still be created. The extension members start out null, which is what the getters test to
  // decide whether to create one. `explicit` stops an sp<IGnss> from turning into a root object
  // unnoticed.
  explicit LocHidlGnss(const ::android::sp<gnss10::IGnss>& gnss);
  // Releases this object's references and no more. It doesn't call stop() or cleanup() on the
  // platform, so a caller that started GNSS has to end it first if it should not go on. The
  // callback's death recipient is released here too, without being unregistered from the callback.
  ~LocHidlGnss() override;

  ::android::hardware::Return<bool> setCallback(const ::android::sp<gnss10::IGnssCallback>& callback) override;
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
  ::android::hardware::Return<::android::sp<gnss10::IAGnssRil>> getExtensionAGnssRil() override;
  ::android::hardware::Return<::android::sp<gnss10::IGnssGeofencing>> getExtensionGnssGeofencing() override;
  ::android::hardware::Return<::android::sp<gnss10::IAGnss>> getExtensionAGnss() override;
  ::android::hardware::Return<::android::sp<gnss10::IGnssNi>> getExtensionGnssNi() override;
  ::android::hardware::Return<::android::sp<gnss10::IGnssMeasurement>> getExtensionGnssMeasurement() override;
  ::android::hardware::Return<::android::sp<gnss10::IGnssNavigationMessage>> getExtensionGnssNavigationMessage()
      override;
  ::android::hardware::Return<::android::sp<gnss10::IGnssXtra>> getExtensionXtra() override;
  ::android::hardware::Return<::android::sp<gnss10::IGnssConfiguration>> getExtensionGnssConfiguration() override;
  ::android::hardware::Return<::android::sp<gnss10::IGnssDebug>> getExtensionGnssDebug() override;
  ::android::hardware::Return<::android::sp<gnss10::IGnssBatching>> getExtensionGnssBatching() override;

  ::android::hardware::Return<::android::sp<ILocHidlAGnss>> getExtensionLocHidlAGnss() override;
  ::android::hardware::Return<::android::sp<ILocHidlDebugReportService>> getExtensionLocHidlDebugReportService()
      override;
  ::android::hardware::Return<::android::sp<ILocHidlFlpService>> getExtensionLocHidlFlpService() override;
  ::android::hardware::Return<::android::sp<ILocHidlGeofenceService>> getExtensionLocHidlGeofenceService() override;
  ::android::hardware::Return<::android::sp<ILocHidlPivraProvider>> getExtensionLocHidlPivraNetworkProvider() override;
  ::android::hardware::Return<::android::sp<ILocHidlPivraProvider>> getExtensionLocHidlPivraFusedProvider() override;
  ::android::hardware::Return<::android::sp<ILocHidlGnssNi>> getExtensionLocHidlGnssNi() override;
  ::android::hardware::Return<::android::sp<ILocHidlPivraOsNpGlue>> getExtensionLocHidlPivraOsNpGlue() override;
  ::android::hardware::Return<::android::sp<ILocHidlPivraSubscription>> getExtensionLocHidlPivraSubscription() override;
  ::android::hardware::Return<::android::sp<ILocHidlRilInfoMonitor>> getExtensionLocHidlRilInfoMonitor() override;
  ::android::hardware::Return<::android::sp<ILocHidlALMR>> getExtensionLocHidlALMR() override;
  ::android::hardware::Return<::android::sp<ILocHidlWiFiDBReceiver>> getExtensionLocHidlWiFiDBReceiver() override;

 private:
  ::android::sp<gnss10::IGnss> mGnss;
  ::android::sp<LocHidlAGnss> mAGnss;
  ::android::sp<LocHidlDebugReportService> mDebugReportService;
  ::android::sp<LocHidlFlpService> mFlpService;
  ::android::sp<LocHidlGeofenceService> mGeofenceService;
  ::android::sp<LocHidlPivraProvider> mNetworkProvider;
  ::android::sp<LocHidlPivraProvider> mFusedProvider;
  ::android::sp<LocHidlGnssNi> mGnssNi;
  ::android::sp<LocHidlPivraOsNpGlue> mOsNpGlue;
  ::android::sp<LocHidlPivraSubscription> mSubscription;
  ::android::sp<LocHidlRilInfoMonitor> mRilInfoMonitor;
  ::android::sp<LocHidlALMR> mALMR;
  ::android::sp<LocHidlWiFiDBReceiver> mWiFiDBReceiver;
  ::android::sp<LocHidlDeathRecipient> mGnssCbDeathRecipient;
};

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

// Builds a new root object at each successful call, so extensions are shared within one root and
// not across the process. `name` is ignored and may be null. The result is a bare pointer with no
// strong reference taken yet, so the caller should put it in an sp at once, and must check for
// null first.
extern "C" vendor::hlv::gnss::V1_0::ILocHidlGnss* HIDL_FETCH_ILocHidlGnss(const char* name);

#endif  // LOCHIDL_GNSS_H
