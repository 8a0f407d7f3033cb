// Version 1.1 of the data-item subscription extension: the 1.0 methods and
// the battery level. No service of this system offers it; clients cast to
// it and report the missing interface when the cast yields nothing.
#ifndef VENDOR_HLV_GNSS_V1_1_ILOCHIDLPIVRASUBSCRIPTION_H
#define VENDOR_HLV_GNSS_V1_1_ILOCHIDLPIVRASUBSCRIPTION_H
#include <vendor/hlv/gnss/1.0/ILocHidlPivraSubscription.h>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_1 {

struct ILocHidlPivraSubscription : public ::vendor::hlv::gnss::V1_0::ILocHidlPivraSubscription {
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.1::ILocHidlPivraSubscription";
  LOC_HIDL_INTERFACE(ILocHidlPivraSubscription, descriptor,
                     ::vendor::hlv::gnss::V1_0::ILocHidlPivraSubscription::descriptor)
  struct BatteryLevelDataItem {
    uint8_t batteryPct;
  };
  virtual ::android::hardware::Return<void> batteryLevelUpdate(const BatteryLevelDataItem& dataItem) = 0;
};

}  // namespace V1_1
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_1_ILOCHIDLPIVRASUBSCRIPTION_H
