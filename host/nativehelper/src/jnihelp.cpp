// JNI helpers and the process VM over the JVM that loaded the caller.
#include <android/log.h>
#include <android_runtime/AndroidRuntime.h>
#include <dlfcn.h>
#include <nativehelper/JNIHelp.h>

#include <string>

namespace {
// Wraps JNI calls so that native code can register methods, throw and log Java exceptions, and
// find the running VM. The helpers work on the caller's JNIEnv and turn a failed class lookup into
// -1 with no exception left pending. jniLogException passes its exception to describe for the
// text, while getJNIEnv builds on getJavaVM, which looks the VM up at run time instead of linking
// against it.
constexpr const char* kTag = "JNIHelp";

// The text of obj.toString(), or "" (any exception it raises is cleared).
std::string describe(JNIEnv* env, jobject obj) {
  if (obj == nullptr) return "";
  jclass objectClass = env->FindClass("java/lang/Object");
  if (objectClass == nullptr) {
    env->ExceptionClear();
    return "";
  }
  // Looked up on Object, yet the call below dispatches virtually, so a subclass's own toString()
  // runs.
  jmethodID toString = env->GetMethodID(objectClass, "toString", "()Ljava/lang/String;");
  env->DeleteLocalRef(objectClass);
  if (toString == nullptr) {
    env->ExceptionClear();
    return "";
  }
  auto text = static_cast<jstring>(env->CallObjectMethod(obj, toString));
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return "";
  }
  std::string out;
  if (text != nullptr) {
    const char* chars = env->GetStringUTFChars(text, nullptr);
    if (chars != nullptr) {
      out = chars;
      env->ReleaseStringUTFChars(text, chars);
    }
    env->DeleteLocalRef(text);
  }
  return out;
}
}  // namespace

int jniRegisterNativeMethods(JNIEnv* env, const char* className, const JNINativeMethod* methods,
                             int count) {
  jclass clazz = env->FindClass(className);
  if (clazz == nullptr) {
    env->ExceptionClear();
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Native registration unable to find class '%s'",
                        className);
    return -1;
  }
  // Folds each negative JNI error code into -1.
  int result = env->RegisterNatives(clazz, methods, count) < 0 ? -1 : 0;
  if (result != 0) {
    env->ExceptionClear();
    __android_log_print(ANDROID_LOG_ERROR, kTag, "RegisterNatives failed for '%s'", className);
  }
  env->DeleteLocalRef(clazz);
  return result;
}

int jniThrowException(JNIEnv* env, const char* className, const char* message) {
  jclass clazz = env->FindClass(className);
  if (clazz == nullptr) {
    env->ExceptionClear();
    return -1;
  }
  int result = env->ThrowNew(clazz, message) == JNI_OK ? 0 : -1;
  // ThrowNew leaves its exception pending; deleting a local reference is one of the calls JNI
  // still allows then.
  env->DeleteLocalRef(clazz);
  return result;
}

void jniLogException(JNIEnv* env, int priority, const char* tag, jthrowable exception) {
  // The local reference outlives ExceptionClear, so the same object can be thrown again below.
  // Clearing comes first because describe makes JNI calls that are not allowed while an exception
  // is pending.
  jthrowable pending = env->ExceptionOccurred();
  if (pending != nullptr) env->ExceptionClear();
  jthrowable shown = exception != nullptr ? exception : pending;
  if (shown != nullptr) __android_log_print(priority, tag, "%s", describe(env, shown).c_str());
  if (pending != nullptr) {
    env->Throw(pending);
    env->DeleteLocalRef(pending);
  }
}

namespace android {

JavaVM* AndroidRuntime::getJavaVM() {
  // The JVM exports this; the bridge libraries are loaded into it.
  using GetCreated = jint (*)(JavaVM**, jsize, jsize*);
  // The lookup runs once, on the first call, and its result is kept, null included.
  static GetCreated getCreated =
      reinterpret_cast<GetCreated>(dlsym(RTLD_DEFAULT, "JNI_GetCreatedJavaVMs"));
  if (getCreated == nullptr) return nullptr;
  JavaVM* vm = nullptr;
  jsize n = 0;
  // There is room for one VM; JNI_OK with n at 0 means that none has been created yet.
  if (getCreated(&vm, 1, &n) != JNI_OK || n < 1) return nullptr;
  return vm;
}

JNIEnv* AndroidRuntime::getJNIEnv() {
  JavaVM* vm = getJavaVM();
  if (vm == nullptr) return nullptr;
  JNIEnv* env = nullptr;
  // GetEnv does not attach the thread: an unattached one gets an error code, and so null here.
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) return nullptr;
  return env;
}

}  // namespace android
