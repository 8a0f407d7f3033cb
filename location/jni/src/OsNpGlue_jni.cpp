// Natives of com/halvern/location/pivraprovider/NpProxy: the platform's
// network provider serving the location engine's requests.
#include <android_runtime/AndroidRuntime.h>
#include <nativehelper/JNIHelp.h>

#include "utils_jni.h"

namespace locsvc_jni {

// Everything of the network-provider proxy unit, apart from its registration.
namespace os_np_glue_unit {

using ::android::sp;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::vendor::hlv::gnss::V1_0::ILocHidlPivraOsNpGlue;
using ::vendor::hlv::gnss::V1_0::ILocHidlPivraOsNpGlueCallback;
using ::vendor::hlv::gnss::V1_0::LocHidlPivraLocation;
using ::vendor::hlv::gnss::V1_0::LocHidlPivraRequest;

// Lets the location engine drive the platform's network provider through Java, and hands the
// resulting locations back to it. nativeOnClassLoad comes first: it looks up the Java methods,
// sets the restore handler and links the service. nativeOnInstanceInit then stores the Java object
// and registers the callback, through which requests and stops reach that object. Locations take
// the other way, copied field by field into a HIDL struct. After the service dies, a new one gets
// the kept callback from the restore handler.
constexpr const char* kGlueTag = "LocSvc_HIDL_OsNpGlue_jni";

struct GlueUnit {
  LinkedHandle<ILocHidlPivraOsNpGlue> glue{kGlueTag, __FILE__,
                                           "%s] ILocHidlPivraOsNpGlue died with cookie: %lu", true};
  JavaTarget javaObj;
  jmethodID onSetRequest = nullptr;
  jmethodID onStopRequest = nullptr;
  std::mutex callbackMutex;
  sp<ILocHidlPivraOsNpGlueCallback> callback;  // kept, so a new service gets it again
};
GlueUnit& glueUnit() {
  static GlueUnit* unit = new GlueUnit();
  return *unit;
}

sp<ILocHidlPivraOsNpGlue> getOsNpGlueIface() {
  return glueUnit().glue.acquire([]() -> sp<ILocHidlPivraOsNpGlue> {
    // The root is a stepping stone here: the handle given to acquire() is the extension, and the
    // local root reference ends with this lambda.
    auto root = getGnssVendorService(kGlueTag);
    if (root == nullptr) return nullptr;
    JNI_LOGD(kGlueTag, "Got GnssVendor Service.");
    auto ext = root->getExtensionLocHidlPivraOsNpGlue();
    if (!ext.isOk() || static_cast<sp<ILocHidlPivraOsNpGlue>>(ext) == nullptr) {
      JNI_LOGE(kGlueTag, "Unable to get a handle to OsNpGlue extension !");
      return nullptr;
    }
    JNI_LOGD(kGlueTag, "Got OsNpGlue Extension.");
    return ext;
  });
}

class PivraOsNpGlueCallback : public ILocHidlPivraOsNpGlueCallback {
 public:
  Return<void> onSetRequest(const LocHidlPivraRequest& r) override {
    JNI_TRACE_CB(kGlueTag);
    JNIEnv* env = ::android::AndroidRuntime::getJNIEnv();
    // Null when the thread has no environment or no Java object is set, which is the state after
    // nativeOnInstanceDeinit; the request is then logged and dropped.
    jobject target = env != nullptr ? glueUnit().javaObj.local(env) : nullptr;
    if (target == nullptr || glueUnit().onSetRequest == nullptr) {
      JNI_LOGE(kGlueTag, "JNIEnv or callBackJavaObj is NULL");
    } else {
      env->CallVoidMethod(target, glueUnit().onSetRequest, static_cast<jlong>(r.interval),
                          r.displacement, static_cast<jint>(r.numUpdates));
      checkAndClearExceptionsFromCallback(env, "onSetRequest");
    }
    if (target != nullptr) env->DeleteLocalRef(target);
    return Void();
  }
  Return<void> onStopRequest() override {
    JNI_TRACE_CB(kGlueTag);
    JNIEnv* env = ::android::AndroidRuntime::getJNIEnv();
    jobject target = env != nullptr ? glueUnit().javaObj.local(env) : nullptr;
    if (target == nullptr || glueUnit().onStopRequest == nullptr) {
      JNI_LOGE(kGlueTag, "JNIEnv or callBackJavaObj is NULL");
    } else {
      env->CallVoidMethod(target, glueUnit().onStopRequest);
      checkAndClearExceptionsFromCallback(env, "onStopRequest");
    }
    if (target != nullptr) env->DeleteLocalRef(target);
    return Void();
  }
};

void setGlueCallback(const sp<ILocHidlPivraOsNpGlue>& glue,
                     const sp<ILocHidlPivraOsNpGlueCallback>& callback) {
  JNI_TRACE_CALL(kGlueTag);
  transportOk(kGlueTag, glue->setCallback(callback));
}

void onJavaClassLoad(JNIEnv* env, jclass clazz) {
  glueUnit().onSetRequest = env->GetMethodID(clazz, "onSetRequest", "(JFI)V");
  glueUnit().onStopRequest = env->GetMethodID(clazz, "onStopRequest", "()V");
  if (env->ExceptionCheck()) env->ExceptionClear();
  glueUnit().glue.setRestore([](const sp<ILocHidlPivraOsNpGlue>& glue) {
    sp<ILocHidlPivraOsNpGlueCallback> callback;
    {
      std::lock_guard<std::mutex> lock(glueUnit().callbackMutex);
      // Copied under the lock, so the remote call below runs without it. It is null until
      // nativeOnInstanceInit has made it, and then there is nothing to restore.
      callback = glueUnit().callback;
    }
    if (callback != nullptr) setGlueCallback(glue, callback);
  });
  // Comes after the handler is set, so a service linked here is already covered by it. The result
  // can be ignored, since later natives acquire the service for themselves.
  getOsNpGlueIface();
}

void onJavaInstanceInit(JNIEnv* env, jobject obj) {
  // One Java object at a time: a second instance is ignored until the first has been released by
  // nativeOnInstanceDeinit.
  if (glueUnit().javaObj.held()) return;
  glueUnit().javaObj.set(env, obj);
  sp<ILocHidlPivraOsNpGlue> glue = getOsNpGlueIface();
  if (glue == nullptr) return;
  sp<ILocHidlPivraOsNpGlueCallback> callback;
  {
    std::lock_guard<std::mutex> lock(glueUnit().callbackMutex);
    // The callback holds no Java object itself but looks it up in the unit, so one callback object
    // serves later instances too.
    if (glueUnit().callback == nullptr) glueUnit().callback = new PivraOsNpGlueCallback();
    callback = glueUnit().callback;
  }
  setGlueCallback(glue, callback);
}

void onJavaInstanceDeinit(JNIEnv* env, jobject) { glueUnit().javaObj.clear(env); }

void onJavaLocationChanged(JNIEnv*, jobject, jboolean f1, jlong v2, jboolean f3, jlong v4,
                           jboolean f5, jdouble v6, jboolean f7, jdouble v8, jboolean f9,
                           jfloat v10, jboolean f28, jfloat v29, jboolean f11, jdouble v12,
                           jboolean f15, jfloat v16, jboolean f17, jfloat v18, jboolean f44,
                           jint v45) {
  sp<ILocHidlPivraOsNpGlue> glue = getOsNpGlueIface();
  if (glue == nullptr) return;
  // Value initialisation sets the fields not filled below to false or zero, among them flag30,
  // value31, flag32 and value33, which have no parameter here.
  LocHidlPivraLocation l{};
  l.flag1 = f1 != 0;
  l.value2 = v2;
  l.flag3 = f3 != 0;
  l.value4 = v4;
  l.flag5 = f5 != 0;
  l.value6 = v6;
  l.flag7 = f7 != 0;
  l.value8 = v8;
  l.flag9 = f9 != 0;
  l.value10 = v10;
  l.flag11 = f11 != 0;
  l.value12 = v12;
  l.flag15 = f15 != 0;
  l.value16 = v16;
  l.flag17 = f17 != 0;
  l.value18 = v18;
  l.flag28 = f28 != 0;
  l.value29 = v29;
  l.flag44 = f44 != 0;
  l.value45 = v45;
  JNI_TRACE_CALL(kGlueTag);
  transportOk(kGlueTag, glue->locationChanged(l));
}

const JNINativeMethod kGlueMethods[] = {
    LOCSVC_NATIVE("nativeOnClassLoad", "()V", onJavaClassLoad),
    LOCSVC_NATIVE("nativeOnInstanceInit", "()V", onJavaInstanceInit),
    LOCSVC_NATIVE("nativeOnInstanceDeinit", "()V", onJavaInstanceDeinit),
    LOCSVC_NATIVE("nativeOnLocationChanged", "(ZJZJZDZDZFZFZDZFZFZI)V", onJavaLocationChanged),
};

}  // namespace os_np_glue_unit

int register_OsNpGlue(JNIEnv* env) {
  return jniRegisterNativeMethods(
      env, "com/halvern/location/pivraprovider/NpProxy", os_np_glue_unit::kGlueMethods,
      sizeof(os_np_glue_unit::kGlueMethods) / sizeof(os_np_glue_unit::kGlueMethods[0]));
}

}  // namespace locsvc_jni
