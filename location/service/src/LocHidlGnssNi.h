// Network-initiated requests: from the location API to the vendor client
// and the user's answers back.
#ifndef LOCHIDL_GNSSNI_H
#define LOCHIDL_GNSSNI_H
#include <LocationAPIClientBase.h>
#include <vendor/hlv/gnss/1.0/ILocHidlGnssNi.h>

#include <mutex>

#include "LocHidlDeathRecipient.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {
namespace implementation {

class LocHidlNiClient : public LocationAPIClientBase {
 public:
  explicit LocHidlNiClient(const ::android::sp<ILocHidlGnssNiCallback>& callback);
  ~LocHidlNiClient() override;
  void onCapabilitiesCb(uint32_t capabilitiesMask) override;
  virtual void onGnssNiCb(uint32_t id, const GnssNiNotification& notification);
  void gnssNiRespond(int32_t id, uint8_t userResponse);

 private:
  ::android::sp<ILocHidlGnssNiCallback> mGnssCbIface;
};

class LocHidlGnssNi : public ILocHidlGnssNi {
 public:
  explicit LocHidlGnssNi(const ::android::sp<::android::hardware::gnss::V1_0::IGnssNi>& gnssNi) : mGnssNi(gnssNi) {}
  ~LocHidlGnssNi() override;

  ::android::hardware::Return<void> setCallback(
      const ::android::sp<::android::hardware::gnss::V1_0::IGnssNiCallback>& callback) override;
  ::android::hardware::Return<void> respond(int32_t notifId, uint8_t userResponse) override;
  ::android::hardware::Return<void> setVendorCallback(const ::android::sp<ILocHidlGnssNiCallback>& callback) override;

 private:
  void onClientDeath();

  std::mutex mMutex;  // guards the client between binder threads and the death action
  LocHidlNiClient* mNiClient = nullptr;
  ::android::sp<::android::hardware::gnss::V1_0::IGnssNi> mGnssNi;  // kept, never called
  ::android::sp<ILocHidlGnssNiCallback> mCallback;
  ::android::sp<LocHidlDeathRecipient> mDeathRecipient;
};

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // LOCHIDL_GNSSNI_H
