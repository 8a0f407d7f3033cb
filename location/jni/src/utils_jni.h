// Shared pieces of the location JNI bridge units: logging, the callback
// environment of binder threads, exception handling after Java calls, the
// per-unit Java object reference and the acquisition of a vendor service
// handle with its death recipient.
#ifndef LOCSVC_JNI_UTILS_H
#define LOCSVC_JNI_UTILS_H
#include <android/log.h>
#include <hidl/HidlSupport.h>
#include <jni.h>
#include <vendor/hlv/gnss/1.0/ILocHidlGnss.h>
#include <vendor/hlv/gnss/1.0/types.h>

#include <cinttypes>
#include <functional>
#include <mutex>

#define JNI_LOGV(tag, ...) __android_log_print(ANDROID_LOG_VERBOSE, tag, __VA_ARGS__)
#define JNI_LOGD(tag, ...) __android_log_print(ANDROID_LOG_DEBUG, tag, __VA_ARGS__)
#define JNI_LOGW(tag, ...) __android_log_print(ANDROID_LOG_WARN, tag, __VA_ARGS__)
#define JNI_LOGE(tag, ...) __android_log_print(ANDROID_LOG_ERROR, tag, __VA_ARGS__)
// A call from the bridge into the service, and a callback from it.
#define JNI_TRACE_CALL(tag) JNI_LOGV(tag, "[%s][%d] [HC] =>> [HS]", __func__, __LINE__)
// One row of a native table (the JNI record takes non-const texts).
#define LOCSVC_NATIVE(name, signature, function) \
  { const_cast<char*>(name), const_cast<char*>(signature), reinterpret_cast<void*>(function) }
#define JNI_TRACE_CB(tag) JNI_LOGV(tag, "[%s][%d] [HC] <<= [HS]", __func__, __LINE__)

namespace locsvc_jni {

// The instance name of the vendor location service.
constexpr const char* kServiceName = "gnss_vendor";

// The JNI environment of the calling (binder or stack) thread for a
// callback: attaches the thread once as "PivraSvc Callback Thread" and
// detaches it when the thread ends. Null when no environment can be had.
JNIEnv* getCallbackEnv();
// Attaches the calling thread to the process VM under `threadName` unless
// it is attached already; the thread is detached when it ends. The
// environment, or null after "Callback thread attachment error: %d".
JNIEnv* attachCallbackThread(const char* tag, const char* threadName);
// The environment of a thread already attached to the process VM, else null.
JNIEnv* attachedThreadEnv();
// A global reference to the class `name`, or null after
// "Class not found : <name>" under `tag`.
jclass newGlobalClass(JNIEnv* env, const char* tag, const char* name);
// Logs, describes and clears a pending Java exception.
void checkAndClearExceptionsFromCallback(JNIEnv* env, const char* methodName);
// Logs a pending exception with `text` (formatted with `name`) and the
// exception itself under `tag`, then clears it.
void logAndClearException(JNIEnv* env, const char* tag, const char* text, const char* name);

// Logs a failed transport ("Error invoking HIDL API [%s]") under `tag`;
// true when the call went through.
template <typename T>
bool transportOk(const char* tag, const ::android::hardware::Return<T>& ret) {
  if (ret.isOk()) return true;
  JNI_LOGE(tag, "Error invoking HIDL API [%s]", ret.description().c_str());
  return false;
}

// The Java object that a unit's callbacks call. Init natives set it, deinit
// natives drop it; callbacks take a local reference under the lock, so a
// concurrent deinit never frees the object under a running callback.
class JavaTarget {
 public:
  // Keeps `obj` (a new global reference); a reference held before, to a
  // different object, is released: callbacks follow the live object.
  void set(JNIEnv* env, jobject obj);
  // True when a reference is held.
  bool held();
  // Releases the reference.
  void clear(JNIEnv* env);
  // A new local reference to the object, or null.
  jobject local(JNIEnv* env);

 private:
  std::mutex mMutex;
  jobject mObject = nullptr;
};

// Calls `method` on the object of `target` with `args` when both exist,
// then `after(env)` (the unit's handling of a Java exception); the local
// reference taken is released.
template <typename After, typename... A>
void callJavaTarget(JNIEnv* env, JavaTarget& target, jmethodID method, After&& after, A... args) {
  jobject obj = target.local(env);
  if (obj != nullptr && method != nullptr) {
    env->CallVoidMethod(obj, method, args...);
    after(env);
  }
  if (obj != nullptr) env->DeleteLocalRef(obj);
}

// The same with the common exception handling under the callback's name.
template <typename... A>
void callJavaTargetChecked(JNIEnv* env, JavaTarget& target, jmethodID method, const char* name,
                           A... args) {
  callJavaTarget(
      env, target, method, [name](JNIEnv* e) { checkAndClearExceptionsFromCallback(e, name); },
      args...);
}

// Hands Java an array of `cls` objects made from the first `size` entries
// of `list` (never more than the list holds): each made with `ctor` and
// filled by `fill(env, object, entry)`; an object that cannot be made stays
// null. Then calls `method(array)` on the object of `target` and clears a
// Java exception under `name`. `classMutex` guards `cls` and the
// identifiers against the unit's deinit.
template <typename Entry, typename Fill>
void deliverObjectList(JNIEnv* env, JavaTarget& target, std::mutex& classMutex, const jclass& cls,
                       const jmethodID& ctor, jmethodID method,
                       const ::android::hardware::hidl_vec<Entry>& list, int32_t size,
                       const char* name, Fill&& fill) {
  jobject obj = target.local(env);
  std::unique_lock<std::mutex> lock(classMutex);
  if (obj == nullptr || method == nullptr || cls == nullptr) {
    lock.unlock();
    if (obj != nullptr) env->DeleteLocalRef(obj);
    return;
  }
  size_t n = size <= 0                                 ? 0
             : static_cast<size_t>(size) < list.size() ? static_cast<size_t>(size)
                                                       : list.size();
  jobjectArray array = env->NewObjectArray(static_cast<jsize>(n), cls, nullptr);
  if (array == nullptr) {
    env->ExceptionClear();
    lock.unlock();
    env->DeleteLocalRef(obj);
    return;
  }
  for (size_t i = 0; i < n; i++) {
    jobject element = ctor != nullptr ? env->NewObject(cls, ctor) : nullptr;
    if (element == nullptr) {
      env->ExceptionClear();
      continue;
    }
    fill(env, element, list[i]);
    env->SetObjectArrayElement(array, static_cast<jsize>(i), element);
    env->DeleteLocalRef(element);
  }
  lock.unlock();
  env->CallVoidMethod(obj, method, array);
  checkAndClearExceptionsFromCallback(env, name);
  env->DeleteLocalRef(array);
  env->DeleteLocalRef(obj);
}

// Death recipient of a unit: runs the unit's action with the cookie.
class UnitDeathRecipient : public ::android::hardware::hidl_death_recipient {
 public:
  explicit UnitDeathRecipient(std::function<void(uint64_t)> action) : mAction(std::move(action)) {}
  void serviceDied(uint64_t cookie,
                   const ::android::wp<::android::hidl::base::V1_0::IBase>&) override {
    mAction(cookie);
  }

 private:
  std::function<void(uint64_t)> mAction;
};

// A unit's handle to one vendor interface, acquired on demand and linked to
// the unit's death recipient. After the linked interface died the handle is
// empty; the next acquisition fetches a new one and, once linked, runs the
// unit's restore action (which registers the unit's callbacks again).
template <typename I>
class LinkedHandle {
 public:
  using Fetch = std::function<::android::sp<I>()>;
  // `deathText` is the unit's death message ("%s] ... %lu" or without the
  // cookie), `srcName` the unit's source name.
  LinkedHandle(const char* tag, const char* srcName, const char* deathText, bool deathHasCookie)
      : mTag(tag), mSrcName(srcName), mDeathText(deathText), mDeathHasCookie(deathHasCookie) {}

  // Set once by the unit: what to redo with a new handle after a death.
  void setRestore(std::function<void(const ::android::sp<I>&)> restore) {
    std::lock_guard<std::mutex> lock(mMutex);
    mRestore = std::move(restore);
  }

  // Set once by the unit: what else to drop when the interface dies.
  void setOnDeath(std::function<void()> onDeath) {
    std::lock_guard<std::mutex> lock(mMutex);
    mOnDeath = std::move(onDeath);
  }

  // The current handle (a local strong reference), or null.
  ::android::sp<I> get() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mHandle;
  }

  // The current handle, or a new one from `fetch` linked to the death
  // recipient; null when there is none or linking failed.
  ::android::sp<I> acquire(const Fetch& fetch) {
    std::unique_lock<std::mutex> acquiring(mAcquireMutex);
    {
      std::lock_guard<std::mutex> lock(mMutex);
      if (mHandle != nullptr) return mHandle;
    }
    ::android::sp<I> handle = fetch();
    if (handle == nullptr) return nullptr;
    ::android::sp<UnitDeathRecipient> recipient;
    uint64_t cookie = 0;
    bool restore = false;
    std::function<void(const ::android::sp<I>&)> restoreAction;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      if (mRecipient == nullptr) {
        mRecipient = new UnitDeathRecipient([this](uint64_t c) { onDeath(c); });
      }
      recipient = mRecipient;
      cookie = mCookie++;
      mHandle = handle;
      restore = mDied;
      restoreAction = mRestore;
    }
    ::android::hardware::Return<bool> linked = handle->linkToDeath(recipient, cookie);
    if (!linked.isOk() || !linked.withDefault(false)) {
      JNI_LOGE(mTag, "Error invoking HIDL API [%s]", linked.description().c_str());
      std::lock_guard<std::mutex> lock(mMutex);
      if (mHandle == handle) mHandle.clear();
      return nullptr;
    }
    if (restore && restoreAction) {
      {
        std::lock_guard<std::mutex> lock(mMutex);
        mDied = false;
      }
      restoreAction(handle);
    }
    return handle;
  }

  // Drops the handle as a death does (used when the service went away
  // without telling, and by tests).
  void onDeath(uint64_t cookie) {
    ::android::sp<I> old;
    std::function<void()> onDeath;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      onDeath = mOnDeath;
      old = mHandle;
      mHandle.clear();
      mDied = true;
      if (mDeathHasCookie)
        JNI_LOGE(mTag, mDeathText, mSrcName, static_cast<unsigned long>(cookie));
      else
        JNI_LOGE(mTag, mDeathText, mSrcName);
    }
    if (onDeath) onDeath();
    // `old` goes outside the lock: its last reference may run destructors.
  }

 private:
  const char* mTag;
  const char* mSrcName;
  const char* mDeathText;
  bool mDeathHasCookie;
  std::mutex mAcquireMutex;  // one acquisition at a time
  std::mutex mMutex;         // the handle, recipient, cookie and flags
  ::android::sp<I> mHandle;
  ::android::sp<UnitDeathRecipient> mRecipient;
  uint64_t mCookie = 0;
  bool mDied = false;
  std::function<void(const ::android::sp<I>&)> mRestore;
  std::function<void()> mOnDeath;
};

// The vendor service root under "gnss_vendor", or null after
// "Unable to get GnssVendor service\n" under `tag`.
::android::sp<::vendor::hlv::gnss::V1_0::ILocHidlGnss> getGnssVendorService(const char* tag);

// An android.location.Location made from the service's record: the fields
// whose flag bits are in `fieldMask` are set (0x1 latitude, longitude and
// time; 0x2 altitude; 0x4 speed; 0x8 bearing; 0x10 accuracy; 0x20 vertical,
// 0x40 speed and 0x80 bearing accuracy; all of them by default). Null when
// the object cannot be made.
jobject TranslateToObject(JNIEnv* env, const ::vendor::hlv::gnss::V1_0::LocHidlLocation& location,
                          uint16_t fieldMask = 0xff);

// Registration of each unit's native table (one per Java class).
int register_Subscription(JNIEnv* env);
int register_LocationService(JNIEnv* env);
int register_RilInfoMonitor(JNIEnv* env);
int register_OsNpGlue(JNIEnv* env);
int register_PivraProvider(JNIEnv* env);
int register_FlpServiceProvider(JNIEnv* env);
int register_GeofenceServiceProvider(JNIEnv* env);
int register_DebugReportService(JNIEnv* env);
int register_WiFiDBReceiver(JNIEnv* env);
int register_WWANDBReceiver(JNIEnv* env);

}  // namespace locsvc_jni

#endif  // LOCSVC_JNI_UTILS_H
