// Version 1.1 of the debug report extension: the 1.0 methods and a report
// that adds the extended RF-state entries. No service of this system offers
// it; clients cast to it and fall back to 1.0 when the cast yields nothing.
#ifndef VENDOR_HLV_GNSS_V1_1_ILOCHIDLDEBUGREPORTSERVICE_H
#define VENDOR_HLV_GNSS_V1_1_ILOCHIDLDEBUGREPORTSERVICE_H
#include <vendor/hlv/gnss/1.0/ILocHidlDebugReportService.h>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_1 {

struct ILocHidlDebugReportService : public ::vendor::hlv::gnss::V1_0::ILocHidlDebugReportService {
  static constexpr const char* descriptor = "vendor.hlv.gnss@1.1::ILocHidlDebugReportService";
  LOC_HIDL_INTERFACE(ILocHidlDebugReportService, descriptor,
                     ::vendor::hlv::gnss::V1_0::ILocHidlDebugReportService::descriptor)
  using V1_0Reports = ::vendor::hlv::gnss::V1_0::ILocHidlDebugReportService::LocHidlSystemStatusReports;
  // The 1.0 RF-state entry followed by six more 32-bit values.
  struct LocHidlSystemStatusRfAndParams {
    ::vendor::hlv::gnss::V1_0::ILocHidlDebugReportService::LocHidlSystemStatusRfAndParams base;
    uint32_t mExtra[6];
  };
  struct LocHidlSystemStatusReports {
    V1_0Reports base;
    ::android::hardware::hidl_vec<LocHidlSystemStatusRfAndParams> mRfAndParamsVec;
  };
  using getReport_1_1_cb = std::function<void(const LocHidlSystemStatusReports& reports)>;
  virtual ::android::hardware::Return<void> getReport_1_1(int32_t maxReports, getReport_1_1_cb _hidl_cb) = 0;
};

}  // namespace V1_1
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // VENDOR_HLV_GNSS_V1_1_ILOCHIDLDEBUGREPORTSERVICE_H
