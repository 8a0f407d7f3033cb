// RIL information monitor extension: what the radio interface layer
// reports, passed to the location stack's LBS adapter.
#ifndef VENDOR_HLV_GNSS_V1_0_ILOCHIDLRILINFOMONITOR_H
#define VENDOR_HLV_GNSS_V1_0_ILOCHIDLRILINFOMONITOR_H
#include <android/hidl/base/1.0/IBase.h>
#include <vendor/hlv/gnss/1.0/LocHidlInterface.h>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {

struct ILocHidlRilInfoMonitor : public ::android::hidl::base::V1_0::IBase {
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.0::ILocHidlRilInfoMonitor";
  LOC_HIDL_INTERFACE(ILocHidlRilInfoMonitor, descriptor)
  virtual ::android::hardware::Return<void> init() = 0;
  virtual ::android::hardware::Return<void> cinfoInject(int32_t cid, int32_t lac, int32_t mnc, int32_t mcc,
                                                        bool roaming) = 0;
  virtual ::android::hardware::Return<void> oosInform() = 0;
  virtual ::android::hardware::Return<void> niSuplInit(const ::android::hardware::hidl_string& str) = 0;
  virtual ::android::hardware::Return<void> chargerStatusInject(int32_t status) = 0;
};

}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_0_ILOCHIDLRILINFOMONITOR_H
