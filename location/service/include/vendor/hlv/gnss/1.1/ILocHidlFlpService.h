// Version 1.1 of the FLP extension: the 1.0 methods and the assistance-data
// throttle switch. No service of this system offers it; clients cast to it
// and fall back when the cast yields nothing.
#ifndef VENDOR_HLV_GNSS_V1_1_ILOCHIDLFLPSERVICE_H
#define VENDOR_HLV_GNSS_V1_1_ILOCHIDLFLPSERVICE_H
#include <vendor/hlv/gnss/1.0/ILocHidlFlpService.h>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_1 {

struct ILocHidlFlpService : public ::vendor::hlv::gnss::V1_0::ILocHidlFlpService {
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.1::ILocHidlFlpService";
  LOC_HIDL_INTERFACE(ILocHidlFlpService, descriptor, ::vendor::hlv::gnss::V1_0::ILocHidlFlpService::descriptor)
  virtual ::android::hardware::Return<void> updateXtraThrottle(bool enabled) = 0;
};

}  // namespace V1_1
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_1_ILOCHIDLFLPSERVICE_H
