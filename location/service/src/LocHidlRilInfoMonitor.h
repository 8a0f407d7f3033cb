// RIL information monitor: forwards radio reports to the LBS adapter.
#ifndef LOCHIDL_RILINFOMONITOR_H
#define LOCHIDL_RILINFOMONITOR_H
#include <vendor/hlv/gnss/1.0/ILocHidlALMR.h>
#include <vendor/hlv/gnss/1.0/ILocHidlRilInfoMonitor.h>

class LBSAdapter;

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {
namespace implementation {

class LocHidlRilInfoMonitor : public ILocHidlRilInfoMonitor {
 public:
  LocHidlRilInfoMonitor() = default;
  ~LocHidlRilInfoMonitor() override = default;
  ::android::hardware::Return<void> init() override;
  ::android::hardware::Return<void> cinfoInject(int32_t cid, int32_t lac, int32_t mnc, int32_t mcc,
                                                bool roaming) override;
  ::android::hardware::Return<void> oosInform() override;
  ::android::hardware::Return<void> niSuplInit(
      const ::android::hardware::hidl_string& str) override;
  ::android::hardware::Return<void> chargerStatusInject(int32_t status) override;

 private:
  LBSAdapter* mLBSAdapter = nullptr;
};

// Assistance-data extension over libalmradapter.so, opened by name on
// every call.
class LocHidlALMR : public ILocHidlALMR {
 public:
  ::android::hardware::Return<void> init() override;
  ::android::hardware::Return<void> setUserPref(bool userPref) override;
};

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor

#endif  // LOCHIDL_RILINFOMONITOR_H
