// Assistance-data extension: starts the assistance-data adapter and passes
// the user's download preference to it.
#ifndef VENDOR_HLV_GNSS_V1_0_ILOCHIDLALMR_H
#define VENDOR_HLV_GNSS_V1_0_ILOCHIDLALMR_H
#include <android/hidl/base/1.0/IBase.h>
#include <vendor/hlv/gnss/1.0/LocHidlInterface.h>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

struct ILocHidlALMR : public ::android::hidl::base::V1_0::IBase {
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlALMR";
  LOC_HIDL_INTERFACE(ILocHidlALMR, descriptor)
  virtual ::android::hardware::Return<void> init() = 0;
  virtual ::android::hardware::Return<void> setUserPref(bool userPref) = 0;
};

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_0_ILOCHIDLALMR_H
