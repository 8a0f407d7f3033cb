// Natives of com/halvern/location/RilInfoMonitor: cell information,
// out-of-service notices and network-initiated SUPL messages to the RIL
// information monitor of the vendor service.
#include <nativehelper/JNIHelp.h>

#include <string>

#include "utils_jni.h"

namespace locsvc_jni {

// Everything of this unit, apart from its registration.
namespace ril_info_monitor_unit {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::vendor::hlv::gnss::V1_0::ILocHidlRilInfoMonitor;

constexpr const char* kRilTag = "LocSvc_HIDL_RilInfoMonitor_jni";

// State shared by the natives of this unit. The death text has no place for a cookie and the flag
// after it is false, whereas the other two units pair a %lu in their text with true.
struct RilUnit {
  LinkedHandle<ILocHidlRilInfoMonitor> monitor{kRilTag, __FILE__, "%s] ILocHidlRilInfoMonitor died",
                                               false};
  JavaTarget javaObj;
};
RilUnit& rilUnit() {
  // Built on first use and never deleted, so no destructor runs at process exit while another
  // thread may still hold the reference.
  static RilUnit* unit = new RilUnit();
  return *unit;
}

sp<ILocHidlRilInfoMonitor> getRilInfoMonitorIface() {
  return rilUnit().monitor.acquire([]() -> sp<ILocHidlRilInfoMonitor> {
    auto root = getGnssVendorService(kRilTag);
    if (root == nullptr) return nullptr;
    JNI_LOGD(kRilTag, "Got GnssVendor Service.");
    auto ext = root->getExtensionLocHidlRilInfoMonitor();
    // isOk() has to come first, because converting a failed HIDL Return to its value aborts the
    // process.
    if (!ext.isOk() || static_cast<sp<ILocHidlRilInfoMonitor>>(ext) == nullptr) {
      JNI_LOGE(kRilTag, "Unable to get a handle to RilInfoMonitor extension !");
      return nullptr;
    }
    JNI_LOGD(kRilTag, "Got RilInfoMonitor Extension.");
    return ext;
  });
}

sp<ILocHidlRilInfoMonitor> monitorOrLog() {
  sp<ILocHidlRilInfoMonitor> monitor = getRilInfoMonitorIface();
  if (monitor == nullptr) JNI_LOGE(kRilTag, "gnssRilInfoMonitorIface null !");
  return monitor;
}

void instanceInit(JNIEnv* env, jobject obj) {
  JNI_LOGD(kRilTag, "%s", __func__);
  RilUnit& unit = rilUnit();
  // No native of this unit clears the target, so the first object stays and a later init from
  // another instance does not replace it.
  if (!unit.javaObj.held()) unit.javaObj.set(env, obj);
  // A monitor acquired anew after a death is initialised again.
  unit.monitor.setRestore([](const sp<ILocHidlRilInfoMonitor>& monitor) {
    JNI_TRACE_CALL(kRilTag);
    transportOk(kRilTag, monitor->init());
  });
  sp<ILocHidlRilInfoMonitor> monitor = monitorOrLog();
  if (monitor == nullptr) return;
  JNI_TRACE_CALL(kRilTag);
  transportOk(kRilTag, monitor->init());
}

// mnc stands before mcc both in the parameters and in the service call. The four values are plain
// ints, so a swap would compile unnoticed.
void cinfoInject(JNIEnv*, jobject, jint cid, jint lac, jint mnc, jint mcc, jboolean roaming) {
  JNI_LOGD(kRilTag, "%s", __func__);
  sp<ILocHidlRilInfoMonitor> monitor = monitorOrLog();
  if (monitor == nullptr) return;
  JNI_TRACE_CALL(kRilTag);
  transportOk(kRilTag, monitor->cinfoInject(cid, lac, mnc, mcc, roaming != 0));
}

void oosInform(JNIEnv*, jobject) {
  JNI_LOGD(kRilTag, "%s", __func__);
  sp<ILocHidlRilInfoMonitor> monitor = monitorOrLog();
  if (monitor == nullptr) return;
  JNI_TRACE_CALL(kRilTag);
  transportOk(kRilTag, monitor->oosInform());
}

// The message is read only within the Java array: a length beyond it is
// refused, and the text ends at the first zero byte.
void niSuplInit(JNIEnv* env, jobject, jbyteArray supl, jint length) {
  JNI_LOGD(kRilTag, "%s", __func__);
  sp<ILocHidlRilInfoMonitor> monitor = monitorOrLog();
  if (monitor == nullptr) return;
  // Tested before the cast to size_t below, where a negative length would turn into a huge buffer
  // size.
  if (length < 1) {
    JNI_LOGE(kRilTag, "Invalid length %d", length);
    return;
  }
  // The null test guards GetArrayLength, which must not be given null. For an array of 3 bytes,
  // length 5 is refused, while length 2 passes and takes the first two bytes.
  if (supl == nullptr || env->GetArrayLength(supl) < length) {
    JNI_LOGE(kRilTag, "Invalid length %d", length);
    return;
  }
  std::string buffer(static_cast<size_t>(length), '\0');
  env->GetByteArrayRegion(supl, 0, length, reinterpret_cast<jbyte*>(&buffer[0]));
  // The exception stays pending on purpose: it is thrown in Java once this native returns, and
  // nothing is sent.
  if (env->ExceptionCheck()) return;
  JNI_TRACE_CALL(kRilTag);
  // With length 4 and the bytes 61 62 00 63, the service receives "ab".
  transportOk(kRilTag, monitor->niSuplInit(hidl_string(buffer.c_str())));
}

const JNINativeMethod kRilMethods[] = {
    LOCSVC_NATIVE("native_rm_init", "()V", instanceInit),
    LOCSVC_NATIVE("native_rm_cinfo_inject", "(IIIIZ)V", cinfoInject),
    LOCSVC_NATIVE("native_rm_oos_inform", "()V", oosInform),
    LOCSVC_NATIVE("native_rm_ni_supl_init", "([BI)V", niSuplInit),
};

}  // namespace ril_info_monitor_unit

int register_RilInfoMonitor(JNIEnv* env) {
  return jniRegisterNativeMethods(
      env, "com/halvern/location/RilInfoMonitor", ril_info_monitor_unit::kRilMethods,
      sizeof(ril_info_monitor_unit::kRilMethods) / sizeof(ril_info_monitor_unit::kRilMethods[0]));
}

}  // namespace locsvc_jni
