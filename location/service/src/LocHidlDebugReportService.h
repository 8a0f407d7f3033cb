// Debug report extension over the location core's status store.
#ifndef LOCHIDL_DEBUGREPORTSERVICE_H
#define LOCHIDL_DEBUGREPORTSERVICE_H
#include <SystemStatus.h>
#include <vendor/hlv/gnss/1.0/ILocHidlDebugReportService.h>

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {
namespace implementation {

class LocHidlDebugReportService : public ILocHidlDebugReportService {
 public:
  ::android::hardware::Return<bool> init() override;
  ::android::hardware::Return<bool> deinit() override;
  ::android::hardware::Return<void> getReport(int32_t maxReports, getReport_cb _hidl_cb) override;

 private:
  loc_core::SystemStatus* mSystemStatus = nullptr;  // the location core's, not owned
};

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // LOCHIDL_DEBUGREPORTSERVICE_H
