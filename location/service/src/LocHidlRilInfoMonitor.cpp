#include "LocHidlRilInfoMonitor.h"

#include <LBSAdapter.h>

#include "LocHidlLog.h"

namespace vendor {
namespace hlv {
namespace gnss {
namespace V1_0 {
namespace implementation {

using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;

namespace {
constexpr const char* kRilTag = "LocSvc_HIDL_RilInfoMonitor";
}  // namespace

Return<void> LocHidlRilInfoMonitor::init() {
  LOC_TRACE_IN(kRilTag);
  if (mLBSAdapter == nullptr) mLBSAdapter = LBSAdapter::get(0);
  return Void();
}

Return<void> LocHidlRilInfoMonitor::cinfoInject(int32_t cid, int32_t lac, int32_t mnc, int32_t mcc,
                                                bool roaming) {
  LOC_TRACE_IN(kRilTag);
  if (mLBSAdapter == nullptr) {
    LOC_LOGE(kRilTag, "mLBSAdapter NULL");
    return Void();
  }
  mLBSAdapter->cinfoInject(cid, lac, mnc, mcc, roaming);
  return Void();
}

Return<void> LocHidlRilInfoMonitor::oosInform() {
  LOC_TRACE_IN(kRilTag);
  if (mLBSAdapter == nullptr) {
    LOC_LOGE(kRilTag, "mLBSAdapter NULL");
    return Void();
  }
  mLBSAdapter->oosInform();
  return Void();
}

Return<void> LocHidlRilInfoMonitor::niSuplInit(const hidl_string& str) {
  LOC_TRACE_IN(kRilTag);
  if (mLBSAdapter == nullptr) {
    LOC_LOGE(kRilTag, "mLBSAdapter NULL");
    return Void();
  }
  mLBSAdapter->niSuplInit(str.c_str(), static_cast<int>(str.size()));
  return Void();
}

Return<void> LocHidlRilInfoMonitor::chargerStatusInject(int32_t status) {
  LOC_TRACE_IN(kRilTag);
  if (mLBSAdapter == nullptr) {
    LOC_LOGE(kRilTag, "mLBSAdapter NULL");
    return Void();
  }
  mLBSAdapter->chargerStatusInject(status);
  return Void();
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor
