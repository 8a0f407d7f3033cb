/*
 * Passes radio and charger reports from a HIDL client to the LBS adapter, and separately drives an
 * adapter library that is opened by name. The monitor's init has to run first, because the
 * reporting methods use the adapter pointer it stores and otherwise just log and return. The
 * library calls share one lookup helper and keep no state between calls. Every method returns
 * Void(), so a failure shows in the log and not in the result.
 */
#include "LocHidlRilInfoMonitor.h"

#include <LBSAdapter.h>
#include <dlfcn.h>
#include <loc_cfg.h>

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
  // Fetched once and kept. If get returned null, a later init tries again. The class holds a raw
  // pointer and does not delete it.
  if (mLBSAdapter == nullptr) mLBSAdapter = LBSAdapter::get(0);
  return Void();
}

// mnc comes before mcc, here and in the adapter call. All four ids are int32_t, so swapped
// arguments would still compile.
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
  // The length goes along with the pointer and leaves out the terminating zero: "abc" is passed
  // with 3.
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

namespace {
constexpr const char* kAlmrTag = "LocSvc_HIDL_ALMR";
constexpr const char* kAlmrLib = "libalmradapter.so";

// The entry point `symbol` of the adapter library, or null after the
// failure texts (`nullText` last).
void* almrSymbol(const char* symbol, const char* nullText) {
  dlerror();
  // RTLD_NOW resolves the library's symbols at load time, so an unresolved one fails here and not
  // in a later call. The handle is not closed, because the returned address is valid only while
  // the library stays loaded.
  void* handle = dlopen(kAlmrLib, RTLD_NOW);
  if (handle == nullptr) {
    const char* err = dlerror();
    LOC_LOGE(kAlmrTag, "dlopen for libalmradapter.so failed, error = %s",
             err != nullptr ? err : "");
    return nullptr;
  }
  // Clears any older error, so that the text read after dlsym belongs to this lookup.
  dlerror();
  void* fn = dlsym(handle, symbol);
  const char* err = dlerror();
  if (err != nullptr) LOC_LOGE(kAlmrTag, "dlsym for %s failed, error = %s", symbol, err);
  // Checked apart from err, because a symbol may be found and still have a null address. A missing
  // symbol logs both lines, a null one just this.
  if (fn == nullptr) LOC_LOGE(kAlmrTag, "%s", nullText);
  return fn;
}
}  // namespace

Return<void> LocHidlALMR::init() {
  LOC_TRACE_IN(kAlmrTag);
  // Runs before the lookup, so the configuration is read even when the library cannot be opened.
  loc_read_conf("/vendor/etc/gps.conf", nullptr, 0);
  void* fn = almrSymbol("createAlmrAdapterInstance", "createInstanceFn NULL");
  // dlsym yields an untyped address. The cast must match the function's real signature, which the
  // compiler cannot check.
  if (fn != nullptr) reinterpret_cast<void (*)()>(fn)();
  return Void();
}

Return<void> LocHidlALMR::setUserPref(bool userPref) {
  LOC_TRACE_IN(kAlmrTag);
  void* fn = almrSymbol("setAlmrAdapterUserPref", "setUserPrefFn NULL");
  // Looks the library up again and does not depend on init having run.
  if (fn != nullptr) reinterpret_cast<void (*)(bool)>(fn)(userPref);
  return Void();
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace gnss
}  // namespace hlv
}  // namespace vendor
