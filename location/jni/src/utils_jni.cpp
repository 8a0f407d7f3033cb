/*
 * Gives the JNI units of this library their common tools and holds the library's entry point.
 * Native callback threads get an environment here, and a thread-local holder detaches them when
 * they end, unless the process is already exiting. JavaTarget keeps a Java object in a global
 * reference under a lock, so one thread can clear it while another is about to call it. Other
 * helpers look up classes, log and clear exceptions and turn a HIDL location into an Android
 * Location. JNI_OnLoad sets up the exit mark before it registers the natives of the units.
 */
#include "utils_jni.h"

#include <android_runtime/AndroidRuntime.h>
#include <nativehelper/JNIHelp.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace locsvc_jni {

namespace {
constexpr const char* kUtilsTag = "LocSvc_HIDL_utils_jni";

// Set when the process has begun to exit: the VM is gone or going, and a
// thread that ends then must not call into it any more (it would block).
std::atomic<bool> sProcessExiting{false};
// Run by atexit; the flag is never reset.
void markProcessExiting() { sProcessExiting = true; }

// The environment a callback thread got by attaching itself; detaches the
// thread when the thread ends (or when a newer holder replaces it).
struct VMAssociator {
  // Both stay null when attaching failed, and the destructor then does nothing.
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  ~VMAssociator() {
    if (vm == nullptr || env == nullptr || sProcessExiting.load()) return;
    // Detaches whichever thread runs this, so a holder must be destroyed on the thread that
    // attached. Keeping it in a thread_local ensures that.
    jint err = vm->DetachCurrentThread();
    if (err != JNI_OK) JNI_LOGE(kUtilsTag, "Callback thread detach error %d", err);
  }
};
thread_local std::unique_ptr<VMAssociator> sVMAssociator;
}  // namespace

// Takes the short way only if the thread has both an environment and a holder. A thread attached
// by other means gets a holder as well: attaching it again changes nothing and returns its
// existing environment.
JNIEnv* getCallbackEnv() {
  JNIEnv* env = ::android::AndroidRuntime::getJNIEnv();
  if (env != nullptr && sVMAssociator != nullptr) return env;
  JavaVM* vm = ::android::AndroidRuntime::getJavaVM();
  if (vm == nullptr) return nullptr;
  auto holder = std::make_unique<VMAssociator>();
  JavaVMAttachArgs args = {JNI_VERSION_1_6, const_cast<char*>("PivraSvc Callback Thread"), nullptr};
  JNIEnv* attached = nullptr;
  jint err = vm->AttachCurrentThread(reinterpret_cast<void**>(&attached), &args);
  if (err != JNI_OK) {
    JNI_LOGE(kUtilsTag, "Callback thread attach error %d", err);
  } else {
    holder->vm = vm;
    holder->env = attached;
    JNI_LOGV(kUtilsTag, "Callback thread attached to VM, jniEnv %p", static_cast<void*>(attached));
  }
  // A holder from before (of an environment that has since gone) detaches
  // when replaced.
  sVMAssociator = std::move(holder);
  env = ::android::AndroidRuntime::getJNIEnv();
  // After a failed attach the holder's environment is null, so this test cannot pass and the
  // caller gets null.
  if (env != nullptr && env == sVMAssociator->env) return env;
  JNI_LOGE(kUtilsTag, "Environment mismatch !");
  return nullptr;
}

// A thread that already has an environment is left as it is, without a holder, so this function
// does not cause its detachment. Only a thread attached here is detached at its end.
JNIEnv* attachCallbackThread(const char* tag, const char* threadName) {
  JNIEnv* env = ::android::AndroidRuntime::getJNIEnv();
  if (env != nullptr) return env;
  JavaVM* vm = ::android::AndroidRuntime::getJavaVM();
  if (vm == nullptr) return nullptr;
  JavaVMAttachArgs args = {JNI_VERSION_1_6, const_cast<char*>(threadName), nullptr};
  jint err = vm->AttachCurrentThread(reinterpret_cast<void**>(&env), &args);
  if (err != JNI_OK) {
    JNI_LOGE(tag, "Callback thread attachment error: %d", err);
    return nullptr;
  }
  auto holder = std::make_unique<VMAssociator>();
  holder->vm = vm;
  holder->env = env;
  sVMAssociator = std::move(holder);
  return env;
}

// GetEnv never attaches: on a thread unknown to the VM it reports an error and the result is null.
JNIEnv* attachedThreadEnv() {
  JavaVM* vm = ::android::AndroidRuntime::getJavaVM();
  JNIEnv* env = nullptr;
  if (vm == nullptr || vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK)
    return nullptr;
  return env;
}

// The caller owns the returned global reference and must delete it. A local one would end with the
// native call that made it.
jclass newGlobalClass(JNIEnv* env, const char* tag, const char* name) {
  jclass local = env->FindClass(name);
  if (local == nullptr) {
    env->ExceptionClear();
    JNI_LOGE(tag, "Class not found : %s", name);
    return nullptr;
  }
  auto global = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  return global;
}

void checkAndClearExceptionsFromCallback(JNIEnv* env, const char* methodName) {
  if (env->ExceptionCheck()) {
    JNI_LOGE(kUtilsTag, "An exception was thrown from callback '%s'", methodName);
    env->ExceptionDescribe();
    env->ExceptionClear();
  }
}

// The text is itself the printf format and must hold one %s for the name. Logging comes before
// clearing, because jniLogException reads the pending exception.
void logAndClearException(JNIEnv* env, const char* tag, const char* text, const char* name) {
  if (!env->ExceptionCheck()) return;
  __android_log_print(ANDROID_LOG_ERROR, tag, text, name);
  jniLogException(env, ANDROID_LOG_ERROR, tag);
  env->ExceptionClear();
}

void JavaTarget::set(JNIEnv* env, jobject obj) {
  std::lock_guard<std::mutex> lock(mMutex);
  // Two references to one object may differ as pointers, so IsSameObject has to decide.
  if (mObject != nullptr && env->IsSameObject(mObject, obj)) return;
  jobject old = mObject;
  mObject = env->NewGlobalRef(obj);
  if (old != nullptr) env->DeleteGlobalRef(old);
}

bool JavaTarget::held() {
  std::lock_guard<std::mutex> lock(mMutex);
  return mObject != nullptr;
}

void JavaTarget::clear(JNIEnv* env) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mObject != nullptr) env->DeleteGlobalRef(mObject);
  mObject = nullptr;
}

// The local reference keeps the object alive after the lock is released, even if another thread
// calls clear() meanwhile. Null means that no object is held.
jobject JavaTarget::local(JNIEnv* env) {
  std::lock_guard<std::mutex> lock(mMutex);
  return mObject != nullptr ? env->NewLocalRef(mObject) : nullptr;
}

::android::sp<::vendor::hlv::gnss::V1_0::ILocHidlGnss> getGnssVendorService(const char* tag) {
  auto root = ::vendor::hlv::gnss::V1_0::ILocHidlGnss::getService(kServiceName);
  if (root == nullptr) JNI_LOGE(tag, "Unable to get GnssVendor service\n");
  return root;
}

// Returns a local reference, or null when the Location cannot be created. The object is
// constructed with a null provider.
jobject TranslateToObject(JNIEnv* env, const ::vendor::hlv::gnss::V1_0::LocHidlLocation& location,
                          uint16_t fieldMask) {
  jclass clazz = env->FindClass("android/location/Location");
  if (clazz == nullptr) {
    env->ExceptionClear();
    return nullptr;
  }
  jmethodID ctor = env->GetMethodID(clazz, "<init>", "(Ljava/lang/String;)V");
  jobject obj =
      ctor != nullptr ? env->NewObject(clazz, ctor, static_cast<jstring>(nullptr)) : nullptr;
  if (obj == nullptr) {
    env->ExceptionClear();
    env->DeleteLocalRef(clazz);
    return nullptr;
  }
  // A field is set only if the location has it and the caller wants it. Flags 0x13 with a mask of
  // 0x11 leave 0x11: position, time and accuracy are set, altitude is not.
  const uint16_t flags = location.locationFlagsMask & fieldMask;
  // A setter that is missing or throws leaves its field unset.
  auto settle = [&] {
    // A pending exception must be gone before the next JNI call, or one missing setter would spoil
    // those after it.
    if (env->ExceptionCheck()) env->ExceptionClear();
  };
  auto setDouble = [&](const char* name, double v) {
    jmethodID m = env->GetMethodID(clazz, name, "(D)V");
    if (m != nullptr) env->CallVoidMethod(obj, m, v);
    settle();
  };
  auto setFloat = [&](const char* name, float v) {
    jmethodID m = env->GetMethodID(clazz, name, "(F)V");
    if (m != nullptr) env->CallVoidMethod(obj, m, v);
    settle();
  };
  // Latitude, longitude and time share this one bit.
  if (flags & 0x1) {
    setDouble("setLatitude", location.latitude);
    setDouble("setLongitude", location.longitude);
    jmethodID m = env->GetMethodID(clazz, "setTime", "(J)V");
    if (m != nullptr) env->CallVoidMethod(obj, m, static_cast<jlong>(location.timestamp));
    settle();
  }
  if (flags & 0x2) setDouble("setAltitude", location.altitude);
  if (flags & 0x4) setFloat("setSpeed", location.speed);
  if (flags & 0x8) setFloat("setBearing", location.bearing);
  if (flags & 0x10) setFloat("setAccuracy", location.accuracy);
  if (flags & 0x20) setFloat("setVerticalAccuracyMeters", location.verticalAccuracy);
  if (flags & 0x40) setFloat("setSpeedAccuracyMetersPerSecond", location.speedAccuracy);
  if (flags & 0x80) setFloat("setBearingAccuracyDegrees", location.bearingAccuracy);
  env->DeleteLocalRef(clazz);
  return obj;
}

}  // namespace locsvc_jni

extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) {
    JNI_LOGE(locsvc_jni::kUtilsTag, "GetEnv failed!");
    // Not a valid JNI version, so the VM refuses to load the library.
    return -1;
  }
  if (env == nullptr) {
    __android_log_print(ANDROID_LOG_FATAL, locsvc_jni::kUtilsTag, "Could not retrieve the env!");
    abort();
  }
  JNI_LOGD(locsvc_jni::kUtilsTag, "LocationService_jni: JNI_OnLoad");
  // Installed before any native is registered, so the mark is in place before these units can
  // attach callback threads.
  atexit(locsvc_jni::markProcessExiting);
  locsvc_jni::register_Subscription(env);
  locsvc_jni::register_LocationService(env);
  locsvc_jni::register_RilInfoMonitor(env);
  locsvc_jni::register_OsNpGlue(env);
  locsvc_jni::register_PivraProvider(env);
  locsvc_jni::register_FlpServiceProvider(env);
  locsvc_jni::register_GeofenceServiceProvider(env);
  locsvc_jni::register_DebugReportService(env);
  locsvc_jni::register_WiFiDBReceiver(env);
  locsvc_jni::register_WWANDBReceiver(env);
  return JNI_VERSION_1_4;
}
