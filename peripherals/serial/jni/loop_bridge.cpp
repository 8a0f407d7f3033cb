/*
 * Carries data and results between the serial HALs and Java for the JNI bridges. Load stores the
 * VM, Record keeps a global reference to the service object, and Deliver uses both to pass a chunk
 * to ReceivedLoopData, so Load has to come first. The recorded object is shared between threads
 * and is swapped or read only under object_mutex_. ByteCopy, ResultArray and ReadInto handle the
 * single transfers, copying between Java arrays and malloc buffers.
 */
#include "peripherals/serial/jni/loop_bridge.h"

#include <android/log.h>

#include <cstdlib>

#include "peripherals/cardreader/jnibytes/jni_bytes.h"

// Expands to the member tag_, so it works only inside LoopBridge methods and logs under the tag of
// the library that owns the bridge.
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, tag_, __VA_ARGS__)

namespace serialjni {

// The new reference is made first, the pointers are swapped under the lock, and the old reference
// is deleted after it. A null obj clears the receiver, and Deliver then drops chunks without a log
// entry.
void LoopBridge::Record(JNIEnv* env, jobject obj) {
  env_.store(env);
  jobject global = obj != nullptr ? env->NewGlobalRef(obj) : nullptr;
  jobject old = nullptr;
  {
    std::lock_guard<std::mutex> lock(object_mutex_);
    old = object_;
    object_ = global;
  }
  if (old != nullptr) env->DeleteGlobalRef(old);
}

void LoopBridge::Release(JNIEnv* env) {
  jobject old = nullptr;
  {
    std::lock_guard<std::mutex> lock(object_mutex_);
    old = object_;
    object_ = nullptr;
  }
  if (old != nullptr) env->DeleteGlobalRef(old);
}

void LoopBridge::Deliver(const unsigned char* data, int count) {
  JavaVM* vm = vm_.load();
  if (vm == nullptr) {
    LOGE("failed AttachCurrentThread..");
    return;
  }
  JNIEnv* env = nullptr;
  bool attached_here = false;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) != JNI_OK) {
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK || env == nullptr) {
      LOGE("failed AttachCurrentThread..");
      return;
    }
    attached_here = true;
  }
  // A local reference of this thread: an open on another thread may replace
  // and delete the recorded global reference while the chunk is delivered.
  jobject obj = nullptr;
  if (data != nullptr && count > 0) {
    // The local reference must be taken under the lock; otherwise Record could delete the global
    // one between the null test and NewLocalRef.
    std::lock_guard<std::mutex> lock(object_mutex_);
    if (object_ != nullptr) obj = env->NewLocalRef(object_);
  }
  if (obj != nullptr) {
    jclass cls = env->GetObjectClass(obj);
    jmethodID method = cls != nullptr ? env->GetMethodID(cls, "ReceivedLoopData", "([B)V") : nullptr;
    if (method == nullptr) {
      // A failed GetMethodID leaves a NoSuchMethodError pending, which has to be cleared before
      // further JNI calls.
      env->ExceptionClear();
      LOGE("ReceivedLoopData not found");
    } else {
      jbyteArray arr = cstr2jbyteArrayWithLength(env, data, count);
      if (arr == nullptr) {
        env->ExceptionClear();
        LOGE("chunk of %d bytes dropped: no array", count);
      } else {
        env->CallVoidMethod(obj, method, arr);
        if (env->ExceptionCheck()) {
          // The loop goes on with the next chunk; the exception must not stay
          // pending across the next JNI calls.
          LOGE("ReceivedLoopData threw an exception");
          env->ExceptionDescribe();
          env->ExceptionClear();
        }
        env->DeleteLocalRef(arr);
      }
    }
    // On a thread that was already attached, local references last until its native method
    // returns. A long read loop would fill the reference table without these deletes.
    if (cls != nullptr) env->DeleteLocalRef(cls);
    env->DeleteLocalRef(obj);
  }
  // The loop runs on the Java thread that called the read loop native; only a
  // thread attached here is detached again.
  if (attached_here) vm->DetachCurrentThread();
}

jint LoopBridge::Load(JavaVM* vm, const char* className, const JNINativeMethod* table) {
  SetVm(vm);
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) != JNI_OK || env == nullptr) {
    LOGE("Failed to register native methods");
    return -1;
  }
  env_.store(env);
  jclass cls = env->FindClass(className);
  if (cls == nullptr) {
    env->ExceptionClear();
    LOGE("Failed to register native methods");
    return -1;
  }
  // The count of 1 registers the first row alone; a class without that method makes the load fail
  // with -1.
  const jint r = env->RegisterNatives(cls, table, 1);
  env->DeleteLocalRef(cls);
  if (r < 0) {
    env->ExceptionClear();
    LOGE("Failed to register native methods");
    return -1;
  }
  return kJniVersion;
}

void LoopBridge::Unload(JavaVM* vm) {
  JNIEnv* env = nullptr;
  // A thread not attached to the VM has no environment to delete the reference with, so it is left
  // alone.
  if (vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) != JNI_OK) return;
  Release(env);
}

int LoopBridge::Checked(int result, const char* failure) const {
  if (result >= 0) return result;
  LOGE("%s", failure);
  return -1;
}

int LoopBridge::RecordThen(JNIEnv* env, jobject obj, int (*hal)(), const char* failure) {
  Record(env, obj);
  return Checked(hal(), failure);
}

ByteCopy::ByteCopy(JNIEnv* env, jbyteArray arr) {
  if (arr == nullptr) return;
  data_ = jbyteArray2cstr(env, arr);
  // The size is set only after a successful copy, so a failed one keeps size() at 0 and ok()
  // false.
  if (data_ != nullptr) size_ = env->GetArrayLength(arr);
}

ByteCopy::~ByteCopy() { std::free(data_); }

jbyteArray ResultArray(JNIEnv* env, const unsigned char* buf, int count) {
  if (count <= 0) return nullptr;
  return cstr2jbyteArrayWithLength(env, buf, count);
}

}  // namespace serialjni

namespace serialjni {

// The callback is not told the size, so the caller must pick one that covers the most it can
// write.
jbyteArray ReadInto(JNIEnv* env, int size, int (*read)(unsigned char* dest)) {
  unsigned char* buf = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(size), 1));
  if (buf == nullptr) return nullptr;
  const int n = read(buf);
  jbyteArray out = ResultArray(env, buf, n);
  std::free(buf);
  return out;
}

}  // namespace serialjni
