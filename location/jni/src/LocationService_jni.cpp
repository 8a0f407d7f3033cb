// Natives of com/halvern/location/LocationService (AGNSS data connections
// and network-initiated requests) and the callbacks that report AGNSS
// status, engine capabilities and NI notifications to it.
#include <nativehelper/JNIHelp.h>

#include "utils_jni.h"

namespace locsvc_jni {

// Everything of this unit, apart from its registration.
namespace location_service_unit {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hardware::gnss::V1_0::IAGnssCallback;
using ::vendor::hlv::gnss::V1_0::ILocHidlAGnss;
using ::vendor::hlv::gnss::V1_0::ILocHidlGnss;
using ::vendor::hlv::gnss::V1_0::ILocHidlGnssNi;
using ::vendor::hlv::gnss::V1_0::ILocHidlGnssNiCallback;

// Carries AGNSS data-connection calls and network-initiated answers from Java to the vendor HAL,
// and brings the HAL's reports back as Java method calls. class_init_native comes first: it looks
// up the Java methods and sets the death and restore handlers. native_init then stores the Java
// target, makes the callback objects and registers them with the two extensions. Calls towards the
// HAL go through extensionOf(), which caches the extensions for the current root. After a death
// the cached handles are dropped, and a new root gets the same callback objects through
// registerCallbacks().
constexpr const char* kLocSvcTag = "LocSvc_HIDL_LocationService_jni";

// Two locks split the state: extMutex guards extRoot, gnssNi and agnss, callbackMutex guards the
// two callback objects. No function here holds both at once, so they have no lock order to keep.
// The method IDs are written at class initialisation and read by the callbacks without a lock.
struct LocationServiceUnit {
  // The root is linked; the two extensions are fetched from it and dropped
  // with it when it dies.
  LinkedHandle<ILocHidlGnss> root{kLocSvcTag, __FILE__, "%s] ILocHidlGnss died with cookie: %lu",
                                  true};
  std::mutex extMutex;
  sp<ILocHidlGnss> extRoot;  // the root the two handles below came from
  sp<ILocHidlGnssNi> gnssNi;
  sp<ILocHidlAGnss> agnss;
  JavaTarget javaObj;
  jmethodID reportAGpsStatus = nullptr;
  jmethodID setEngineCapabilities = nullptr;
  jmethodID reportNiNotification = nullptr;
  std::mutex callbackMutex;
  sp<ILocHidlGnssNiCallback> niCallback;
  sp<IAGnssCallback> agnssCallback;
};
// Made on first use and not deleted, so HAL threads that still call in while the process exits
// don't meet a destroyed mutex or handle.
LocationServiceUnit& locUnit() {
  static LocationServiceUnit* unit = new LocationServiceUnit();
  return *unit;
}

sp<ILocHidlGnss> getVendorHal() {
  return locUnit().root.acquire([]() -> sp<ILocHidlGnss> {
    auto root = getGnssVendorService(kLocSvcTag);
    if (root != nullptr) JNI_LOGD(kLocSvcTag, "Got GnssVendor Service.");
    return root;
  });
}

// The cached extension of `root` (the live root), fetched on first need.
template <typename I, typename Getter>
sp<I> extensionOf(const sp<ILocHidlGnss>& root, sp<I> LocationServiceUnit::*slot, Getter getter,
                  const char* missingText) {
  if (root == nullptr) {
    JNI_LOGE(kLocSvcTag, "failed to get gnss vendor hal\n");
    return nullptr;
  }
  LocationServiceUnit& unit = locUnit();
  {
    // The root is compared before the slot is read, since a cached handle counts just for the root
    // it came from. With root A cached and root B passed in, both slots are emptied, and the slot
    // asked for is fetched from B below.
    std::lock_guard<std::mutex> lock(unit.extMutex);
    if (unit.extRoot != root) {
      // A new root (after a death): the old root's extensions are gone.
      unit.extRoot = root;
      unit.gnssNi.clear();
      unit.agnss.clear();
    }
    if (unit.*slot != nullptr) return unit.*slot;
  }
  // The remote getter runs without extMutex, so a slow HAL does not block other threads or the
  // death handler. Two threads may both fetch the same extension; each returns the handle it got,
  // and the later store wins.
  auto ext = ((*root).*getter)();
  // isOk() has to come first: reading the value of a Return whose transport failed aborts the
  // process.
  if (!ext.isOk() || static_cast<sp<I>>(ext) == nullptr) {
    JNI_LOGE(kLocSvcTag, "%s", missingText);
    return nullptr;
  }
  sp<I> handle = ext;
  std::lock_guard<std::mutex> lock(unit.extMutex);
  // The root may have died or been replaced during the fetch. The handle is then still returned to
  // this caller but not cached, or it would be taken for an extension of the newer root.
  if (unit.extRoot == root) unit.*slot = handle;
  return handle;
}

sp<ILocHidlGnssNi> getGnssNiVendorIface(const sp<ILocHidlGnss>& root) {
  return extensionOf(root, &LocationServiceUnit::gnssNi, &ILocHidlGnss::getExtensionLocHidlGnssNi,
                     "Unable to get a handle to GnssNiVendor extension !");
}

sp<ILocHidlAGnss> getAGnssVenodrIface(const sp<ILocHidlGnss>& root) {
  return extensionOf(root, &LocationServiceUnit::agnss, &ILocHidlGnss::getExtensionLocHidlAGnss,
                     "Unable to get a handle to AGnssVendor extension !");
}
sp<ILocHidlGnssNi> getGnssNiVendorIface() { return getGnssNiVendorIface(getVendorHal()); }
sp<ILocHidlAGnss> getAGnssVenodrIface() { return getAGnssVenodrIface(getVendorHal()); }

// A Java string of `text`; null (with no pending exception) when it cannot
// be made.
jstring newString(JNIEnv* env, const hidl_string& text) {
  jstring s = env->NewStringUTF(text.c_str());
  if (s == nullptr) env->ExceptionClear();
  return s;
}

// The unit's handling of a Java exception thrown by the callback `name`.
auto locAfter(const char* name) {
  return [name](JNIEnv* env) {
    logAndClearException(env, kLocSvcTag, "An exception was thrown by callback '%s'.", name);
  };
}

class AGnssCallback : public IAGnssCallback {
 public:
  Return<void> agnssStatusIpV4Cb(const AGnssStatusIpV4& status) override {
    JNI_TRACE_CB(kLocSvcTag);
    JNIEnv* env = getCallbackEnv();
    if (env == nullptr) {
      JNI_LOGE(kLocSvcTag, "JNIEnv NULL");
      return Void();
    }
    callJavaTarget(env, locUnit().javaObj, locUnit().reportAGpsStatus, locAfter("reportAGpsStatus"),
                   static_cast<jint>(status.type), static_cast<jint>(status.status));
    return Void();
  }

  // Java has no report for an IPv6 connection status.
  Return<void> agnssStatusIpV6Cb(const AGnssStatusIpV6& /*status*/) override {
    JNI_LOGE(kLocSvcTag, "%s] Not supported !", __func__);
    return Void();
  }
};

class GnssNiVendorCallback : public ILocHidlGnssNiCallback {
 public:
  Return<void> niNotifyCbExt(const GnssNiNotificationExt& n) override {
    JNI_TRACE_CB(kLocSvcTag);
    JNIEnv* env = getCallbackEnv();
    if (env == nullptr) {
      JNI_LOGE(kLocSvcTag, "JNIEnv NULL");
      return Void();
    }
    // The three strings are made before the target is looked up, and one failure drops the whole
    // notification. newString() clears the exception of a failed attempt, so the next JNI call
    // here can go ahead.
    jstring requestorId = newString(env, n.requestorId);
    jstring text = newString(env, n.notificationMessage);
    jstring extras = newString(env, n.extras);
    if (requestorId == nullptr || text == nullptr || extras == nullptr) {
      JNI_LOGE(kLocSvcTag, "out of memory in gps_ni_notify\n");
    } else {
      jobject target = locUnit().javaObj.local(env);
      if (target != nullptr && locUnit().reportNiNotification != nullptr) {
        // Values outside the accepted range become 0: an niType of 4 is passed on, 5 turns into 0.
        // The default response does the same with the range 1 to 3.
        jint niType = n.niType >= 1 && n.niType <= 4 ? n.niType : 0;
        jint response = n.defaultResponse >= 1 && n.defaultResponse <= 3 ? n.defaultResponse : 0;
        jint requestorEncoding =
            n.requestorIdEncoding <= 3 ? static_cast<jint>(n.requestorIdEncoding) : -1;
        jint textEncoding =
            n.notificationIdEncoding <= 3 ? static_cast<jint>(n.notificationIdEncoding) : -1;
        // The order and types must match the signature given to GetMethodID, as the compiler can't
        // check variable arguments: five ints, two strings, two ints, a string and a boolean. Of
        // notifyFlags just the low three bits go through, so 9 (binary 1001) arrives as 1.
        env->CallVoidMethod(target, locUnit().reportNiNotification,
                            static_cast<jint>(n.notificationId), niType,
                            static_cast<jint>(n.notifyFlags & 7u), static_cast<jint>(n.timeoutSec),
                            response, requestorId, text, requestorEncoding, textEncoding, extras,
                            static_cast<jboolean>(n.esEnabled ? JNI_TRUE : JNI_FALSE));
        logAndClearException(env, kLocSvcTag, "An exception was thrown by callback '%s'.",
                             "reportNiNotification");
      }
      if (target != nullptr) env->DeleteLocalRef(target);
    }
    // Deleted by hand because a native thread attached to the VM does not return to Java after the
    // callback, so its local references would pile up. The null tests cover the case where some of
    // the strings could not be made.
    if (requestorId != nullptr) env->DeleteLocalRef(requestorId);
    if (text != nullptr) env->DeleteLocalRef(text);
    if (extras != nullptr) env->DeleteLocalRef(extras);
    return Void();
  }

  Return<void> gnssCapabilitiesCb(uint32_t capabilities) override {
    JNI_TRACE_CB(kLocSvcTag);
    JNIEnv* env = getCallbackEnv();
    if (env == nullptr) {
      JNI_LOGE(kLocSvcTag, "JNIEnv NULL");
      return Void();
    }
    callJavaTarget(env, locUnit().javaObj, locUnit().setEngineCapabilities,
                   locAfter("setEngineCapabilities"), static_cast<jint>(capabilities));
    return Void();
  }
};

// Registers both callbacks with the extensions of `root`.
bool registerCallbacks(const sp<ILocHidlGnss>& root) {
  sp<ILocHidlGnssNi> ni = getGnssNiVendorIface(root);
  if (ni == nullptr) {
    JNI_LOGE(kLocSvcTag, "NULL GnssNiVendor Iface");
    return false;
  }
  sp<ILocHidlAGnss> agnss = getAGnssVenodrIface(root);
  if (agnss == nullptr) {
    JNI_LOGE(kLocSvcTag, "NULL AGnssVendor Iface");
    return false;
  }
  sp<ILocHidlGnssNiCallback> niCallback;
  sp<IAGnssCallback> agnssCallback;
  {
    std::lock_guard<std::mutex> lock(locUnit().callbackMutex);
    niCallback = locUnit().niCallback;
    agnssCallback = locUnit().agnssCallback;
  }
  JNI_TRACE_CALL(kLocSvcTag);
  transportOk(kLocSvcTag, ni->setVendorCallback(niCallback));
  JNI_TRACE_CALL(kLocSvcTag);
  transportOk(kLocSvcTag, agnss->setCallback(agnssCallback));
  return true;
}

void LocationService_class_init_native(JNIEnv* env, jclass clazz) {
  JNI_LOGD(kLocSvcTag, "%s", __func__);
  LocationServiceUnit& unit = locUnit();
  unit.reportAGpsStatus = env->GetMethodID(clazz, "reportAGpsStatus", "(II)V");
  unit.setEngineCapabilities = env->GetMethodID(clazz, "setEngineCapabilities", "(I)V");
  unit.reportNiNotification =
      env->GetMethodID(clazz, "reportNiNotification",
                       "(IIIIILjava/lang/String;Ljava/lang/String;IILjava/lang/String;Z)V");
  if (env->ExceptionCheck()) env->ExceptionClear();
  // The extensions die with their root.
  unit.root.setOnDeath([] {
    // Declared ahead of the lock, so they are destroyed after it is released: dropping the last
    // reference to a dead proxy then happens outside extMutex.
    sp<ILocHidlGnss> oldRoot;
    sp<ILocHidlGnssNi> oldNi;
    sp<ILocHidlAGnss> oldAgnss;
    std::lock_guard<std::mutex> lock(locUnit().extMutex);
    oldRoot = std::move(locUnit().extRoot);
    oldNi = std::move(locUnit().gnssNi);
    oldAgnss = std::move(locUnit().agnss);
    locUnit().extRoot.clear();
    locUnit().gnssNi.clear();
    locUnit().agnss.clear();
  });
  // A new root after a death gets the callbacks again once they were made.
  unit.root.setRestore([](const sp<ILocHidlGnss>& root) {
    bool made;
    {
      // The lock ends with this block, since registerCallbacks() takes the same non-recursive
      // mutex and would deadlock.
      std::lock_guard<std::mutex> lock(locUnit().callbackMutex);
      made = locUnit().niCallback != nullptr;
    }
    if (made) registerCallbacks(root);
  });
}

jboolean LocationService_init(JNIEnv* env, jobject obj) {
  JNI_LOGD(kLocSvcTag, "%s", __func__);
  LocationServiceUnit& unit = locUnit();
  // The target is stored before registration, because the HAL may call back as soon as it has the
  // callback objects.
  unit.javaObj.set(env, obj);
  {
    std::lock_guard<std::mutex> lock(unit.callbackMutex);
    if (unit.niCallback == nullptr) unit.niCallback = new GnssNiVendorCallback();
    if (unit.agnssCallback == nullptr) unit.agnssCallback = new AGnssCallback();
  }
  return registerCallbacks(getVendorHal()) ? JNI_TRUE : JNI_FALSE;
}

void LocationService_cleanup(JNIEnv*, jobject) { JNI_LOGD(kLocSvcTag, "%s", __func__); }

void LocationService_agps_data_conn_open(JNIEnv* env, jobject, jint agnssType, jstring apn,
                                         jint apnIpType) {
  JNI_LOGD(kLocSvcTag, "%s", __func__);
  sp<ILocHidlAGnss> agnss = getAGnssVenodrIface();
  if (agnss == nullptr) {
    JNI_LOGE(kLocSvcTag, "AGNSS Iface NULL");
    return;
  }
  if (apn == nullptr) {
    JNI_LOGE(kLocSvcTag, "NULL APN");
    jniThrowException(env, "java/lang/IllegalArgumentException", nullptr);
    return;
  }
  const char* chars = env->GetStringUTFChars(apn, nullptr);
  if (chars == nullptr) return;  // OutOfMemoryError pending
  // Java's 0, 1 and 2 map to 1, 2 and 3, and other values give 0: an apnIpType of 2 is sent as 3,
  // one of 7 as 0.
  uint8_t ipType = apnIpType == 0 ? 1 : apnIpType == 1 ? 2 : apnIpType == 2 ? 3 : 0;
  JNI_TRACE_CALL(kLocSvcTag);
  // hidl_string makes its own copy of the characters and lives until the call returns. The cast of
  // agnssType keeps the low 8 bits, so 257 would be sent as 1.
  Return<bool> ret =
      agnss->dataConnOpenExt(hidl_string(chars), ipType, static_cast<uint8_t>(agnssType));
  if (!transportOk(kLocSvcTag, ret) || !ret.withDefault(false))
    JNI_LOGE(kLocSvcTag, "dataConnOpenExt() API failed !");
  env->ReleaseStringUTFChars(apn, chars);
}

void LocationService_agps_data_conn_closed(JNIEnv*, jobject, jint agnssType) {
  JNI_LOGD(kLocSvcTag, "%s", __func__);
  sp<ILocHidlAGnss> agnss = getAGnssVenodrIface();
  if (agnss == nullptr) {
    JNI_LOGE(kLocSvcTag, "AGNSS Iface NULL");
    return;
  }
  JNI_TRACE_CALL(kLocSvcTag);
  Return<bool> ret = agnss->dataConnClosedExt(static_cast<uint8_t>(agnssType));
  // A transport failure and a false reply end in the same log line; withDefault(false) reads the
  // reply without aborting on a failed transport. Java gets no result.
  if (!transportOk(kLocSvcTag, ret) || !ret.withDefault(false))
    JNI_LOGE(kLocSvcTag, "dataConnClosedExt() API failed !");
}

void LocationService_agps_data_conn_failed(JNIEnv*, jobject, jint agnssType) {
  JNI_LOGD(kLocSvcTag, "%s", __func__);
  sp<ILocHidlAGnss> agnss = getAGnssVenodrIface();
  if (agnss == nullptr) {
    JNI_LOGE(kLocSvcTag, "AGNSS Iface NULL");
    return;
  }
  JNI_TRACE_CALL(kLocSvcTag);
  Return<bool> ret = agnss->dataConnFailedExt(static_cast<uint8_t>(agnssType));
  if (!transportOk(kLocSvcTag, ret) || !ret.withDefault(false))
    JNI_LOGE(kLocSvcTag, "dataConnFailedExt() API failed !");
}

void LocationService_send_ni_response(JNIEnv*, jobject, jint notifId, jint response) {
  JNI_LOGD(kLocSvcTag, "%s", __func__);
  sp<ILocHidlGnssNi> ni = getGnssNiVendorIface();
  if (ni == nullptr) {
    JNI_LOGE(kLocSvcTag, "GNSS NI Iface NULL");
    return;
  }
  // The same range as for the default response in niNotifyCbExt(): 1 to 3 are sent as they are,
  // and 4 or -1 becomes 0.
  uint8_t answer = response >= 1 && response <= 3 ? static_cast<uint8_t>(response) : 0;
  JNI_TRACE_CALL(kLocSvcTag);
  transportOk(kLocSvcTag, ni->respond(notifId, answer));
}

// Each entry's signature must fit both the Java declaration and the C++ parameters after the
// environment and the class or object; (II)V stands for notifId and response.
const JNINativeMethod kLocationServiceMethods[] = {
    LOCSVC_NATIVE("class_init_native", "()V", LocationService_class_init_native),
    LOCSVC_NATIVE("native_init", "()Z", LocationService_init),
    LOCSVC_NATIVE("native_cleanup", "()V", LocationService_cleanup),
    LOCSVC_NATIVE("native_agps_data_conn_open", "(ILjava/lang/String;I)V",
                  LocationService_agps_data_conn_open),
    LOCSVC_NATIVE("native_agps_data_conn_closed", "(I)V", LocationService_agps_data_conn_closed),
    LOCSVC_NATIVE("native_agps_data_conn_failed", "(I)V", LocationService_agps_data_conn_failed),
    LOCSVC_NATIVE("native_send_ni_response", "(II)V", LocationService_send_ni_response),
};

}  // namespace location_service_unit

int register_LocationService(JNIEnv* env) {
  return jniRegisterNativeMethods(env, "com/halvern/location/LocationService",
                                  location_service_unit::kLocationServiceMethods,
                                  sizeof(location_service_unit::kLocationServiceMethods) /
                                      sizeof(location_service_unit::kLocationServiceMethods[0]));
}

}  // namespace locsvc_jni
