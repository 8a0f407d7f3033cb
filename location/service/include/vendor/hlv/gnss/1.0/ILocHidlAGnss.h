// AGNSS extension: the platform's IAGnss methods and the data-connection
// reports that go straight to the GNSS engine.
#ifndef VENDOR_HLV_GNSS_V1_0_ILOCHIDLAGNSS_H
#define VENDOR_HLV_GNSS_V1_0_ILOCHIDLAGNSS_H
#include <android/hardware/gnss/1.0/IGnss.h>
#include <vendor/hlv/gnss/1.0/LocHidlInterface.h>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

struct ILocHidlAGnss : public ::android::hardware::gnss::V1_0::IAGnss {
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlAGnss";
  LOC_HIDL_INTERFACE(ILocHidlAGnss, descriptor, "android.hardware.gnss@1.0::IAGnss")
  virtual ::android::hardware::Return<bool> dataConnOpenExt(const ::android::hardware::hidl_string& apn,
                                                            uint8_t apnIpType, uint8_t agnssType) = 0;
  virtual ::android::hardware::Return<bool> dataConnClosedExt(uint8_t agnssType) = 0;
  virtual ::android::hardware::Return<bool> dataConnFailedExt(uint8_t agnssType) = 0;
};

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_0_ILOCHIDLAGNSS_H
