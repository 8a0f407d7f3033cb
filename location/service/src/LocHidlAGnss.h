// AGNSS extension: standard methods to the platform's AGNSS object, the Ext
// methods and the connection status to libgnss.so's entry table.
#ifndef LOCHIDL_AGNSS_H
#define LOCHIDL_AGNSS_H
#include <loc_interfaces.h>
#include <vendor/hlv/gnss/1.0/ILocHidlAGnss.h>

#include "LocHidlDeathRecipient.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {
namespace implementation {

class LocHidlAGnss : public ILocHidlAGnss {
 public:
  explicit LocHidlAGnss(const ::android::sp<::android::hardware::gnss::V1_0::IAGnss>& aGnss) : mAGnss(aGnss) {}

  ::android::hardware::Return<void> setCallback(
      const ::android::sp<::android::hardware::gnss::V1_0::IAGnssCallback>& callback) override;
  ::android::hardware::Return<bool> dataConnClosed() override;
  ::android::hardware::Return<bool> dataConnFailed() override;
  ::android::hardware::Return<bool> setServer(uint8_t type, const ::android::hardware::hidl_string& hostname,
                                              int32_t port) override;
  ::android::hardware::Return<bool> dataConnOpen(const ::android::hardware::hidl_string& apn,
                                                 uint8_t apnIpType) override;
  ::android::hardware::Return<bool> dataConnOpenExt(const ::android::hardware::hidl_string& apn, uint8_t apnIpType,
                                                    uint8_t agnssType) override;
  ::android::hardware::Return<bool> dataConnClosedExt(uint8_t agnssType) override;
  ::android::hardware::Return<bool> dataConnFailedExt(uint8_t agnssType) override;

  // Called by libgnss.so, on its own thread, with a connection status.
  static void statusIpV4Cb(AGnssExtStatusIpV4 status);

 private:
  const GnssInterface* getGnssInterface();

  ::android::sp<::android::hardware::gnss::V1_0::IAGnss> mAGnss;
  const GnssInterface* mGnssInterface = nullptr;
};

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // LOCHIDL_AGNSS_H
