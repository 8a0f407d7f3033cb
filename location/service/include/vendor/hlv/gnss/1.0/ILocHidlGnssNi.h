// Network-initiated request extension and its vendor client callback.
#ifndef VENDOR_HLV_GNSS_V1_0_ILOCHIDLGNSSNI_H
#define VENDOR_HLV_GNSS_V1_0_ILOCHIDLGNSSNI_H
#include <android/hardware/gnss/1.0/IGnss.h>
#include <vendor/hlv/gnss/1.0/LocHidlInterface.h>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

struct ILocHidlGnssNiCallback : public ::android::hidl::base::V1_0::IBase {
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlGnssNiCallback";
  LOC_HIDL_INTERFACE(ILocHidlGnssNiCallback, descriptor)
  struct GnssNiNotificationExt {
    int32_t notificationId;
    uint8_t niType;
    uint32_t notifyFlags;
    uint32_t timeoutSec;
    uint8_t defaultResponse;
    ::android::hardware::hidl_string requestorId;
    ::android::hardware::hidl_string notificationMessage;
    uint32_t requestorIdEncoding;
    uint32_t notificationIdEncoding;
    ::android::hardware::hidl_string extras;
    bool esEnabled;
  };
  virtual ::android::hardware::Return<void> niNotifyCbExt(const GnssNiNotificationExt& notification) = 0;
  virtual ::android::hardware::Return<void> gnssCapabilitiesCb(uint32_t capabilities) = 0;
};

struct ILocHidlGnssNi : public ::android::hardware::gnss::V1_0::IGnssNi {
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlGnssNi";
  LOC_HIDL_INTERFACE(ILocHidlGnssNi, descriptor, "android.hardware.gnss@1.0::IGnssNi")
  virtual ::android::hardware::Return<void> setVendorCallback(const ::android::sp<ILocHidlGnssNiCallback>& callback) = 0;
};

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_0_ILOCHIDLGNSSNI_H
