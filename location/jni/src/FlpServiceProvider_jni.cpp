// FLP natives of com/halvern/location/pivra/flp/FlpServiceProvider and the
// FLP callback that reports tracked and batched locations to it.
#include <nativehelper/JNIHelp.h>
#include <vendor/hlv/gnss/1.1/ILocHidlFlpService.h>

#include <cstdint>
#include <vector>

#include "utils_jni.h"

namespace locsvc_jni {

// Everything of this unit, apart from its registration.
namespace flp_service_provider_unit {

using ::android::sp;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::vendor::hlv::gnss::V1_0::ILocHidlFlpService;
using ::vendor::hlv::gnss::V1_0::ILocHidlFlpServiceCallback;
using ::vendor::hlv::gnss::V1_0::LocHidlBatchOptions;
using ::vendor::hlv::gnss::V1_0::LocHidlBatchStatusInfo;
using ::vendor::hlv::gnss::V1_0::LocHidlLocation;

constexpr const char* kFlpTag = "LocSvc_HIDL_FlpSvcProvider_jni";

// State shared by the natives, which Java calls, and the callback object, which the service calls.
// class_init fills in the method IDs and the restore hook, then init stores the Java object and
// registers the callback. Reports then go from the service through the callback to the Java
// object. A report that finds no Java object or no method ID is dropped.
struct FlpUnit {
  LinkedHandle<ILocHidlFlpService> flp{kFlpTag, __FILE__,
                                       "%s] ILocHidlFlpService died with cookie: %lu", true};
  JavaTarget javaObj;
  // The three IDs stay null until class_init has looked them up, so the callbacks test them before
  // use.
  jmethodID onLocationReport = nullptr;
  jmethodID onMaxPowerAllocatedChanged = nullptr;
  jmethodID onBatchingStatusCb = nullptr;
  // Guards only the `callback` pointer. Users copy the pointer under the lock and call the service
  // after releasing it, so a slow or re-entrant service call cannot block on this mutex.
  std::mutex callbackMutex;
  sp<ILocHidlFlpServiceCallback> callback;  // made by the first init
};
// Built on first use, which C++ makes thread-safe for a local static. The object is deliberately
// not deleted: a callback thread may still be running while the process exits and must not meet a
// destroyed mutex or handle.
FlpUnit& flpUnit() {
  static FlpUnit* unit = new FlpUnit();
  return *unit;
}

// Gives the handle the recipe for finding the service: first the root GNSS vendor service, then
// its FLP extension. Failure at either step yields null, which callers must handle.
sp<ILocHidlFlpService> getFlpServiceIface() {
  return flpUnit().flp.acquire([]() -> sp<ILocHidlFlpService> {
    JNI_LOGD(kFlpTag, "Get GnssVendor Service.");
    auto root = getGnssVendorService(kFlpTag);
    if (root == nullptr) return nullptr;
    JNI_LOGD(kFlpTag, "Get FlpServiceProvider Extension");
    auto ext = root->getExtensionLocHidlFlpService();
    // isOk() has to be tested first, because reading the value of a failed HIDL Return aborts the
    // process. A call that succeeds can still deliver a null extension, hence the second test.
    if (!ext.isOk() || static_cast<sp<ILocHidlFlpService>>(ext) == nullptr) {
      JNI_LOGE(kFlpTag, "Unable to get a handle to FlpServiceProvider extension !");
      return nullptr;
    }
    JNI_LOGD(kFlpTag, "Got GnssFlpServiceProvider Extension.");
    return ext;
  });
}

// Hands `array` of Location objects to Java and releases the local references.
void reportLocations(JNIEnv* env, jobjectArray array, jint type, jint mode) {
  // The local reference is released by hand at the end. On a native thread that does not return to
  // Java, local references would otherwise pile up until the thread detaches.
  jobject target = flpUnit().javaObj.local(env);
  if (target != nullptr && flpUnit().onLocationReport != nullptr) {
    env->CallVoidMethod(target, flpUnit().onLocationReport, array, type, mode);
    // An exception left pending would make most later JNI calls on this thread illegal, so it is
    // dealt with right after the upcall.
    logAndClearException(env, kFlpTag, "An exception was thrown by '%s'.", "onLocationReport");
  }
  if (target != nullptr) env->DeleteLocalRef(target);
}

// A Java array of Location built from `locations`; null when it cannot be made.
jobjectArray locationArray(JNIEnv* env, const LocHidlLocation* locations, size_t count) {
  // Location is a framework class, so FindClass can resolve it even on an attached native thread
  // that has no application class loader.
  jclass clazz = env->FindClass("android/location/Location");
  if (clazz == nullptr) {
    env->ExceptionClear();
    return nullptr;
  }
  // Slots start out as null. A location that translates to null therefore leaves a null element,
  // and the array length still equals `count`.
  jobjectArray array = env->NewObjectArray(static_cast<jsize>(count), clazz, nullptr);
  env->DeleteLocalRef(clazz);
  if (array == nullptr) {
    env->ExceptionClear();
    return nullptr;
  }
  for (size_t i = 0; i < count; i++) {
    jobject obj = TranslateToObject(env, locations[i]);
    env->SetObjectArrayElement(array, static_cast<jsize>(i), obj);
    if (env->ExceptionCheck()) env->ExceptionClear();
    // Released inside the loop so that a large batch holds one element reference at a time: 500
    // locations do not need 500 local references.
    if (obj != nullptr) env->DeleteLocalRef(obj);
  }
  return array;
}

// Receives the service's reports and forwards them to Java. It has no state of its own and reads
// the target and method IDs from flpUnit(), so one instance can serve repeated registrations. Each
// method returns normally even when it drops a report, as the service has no use for a failure
// here.
class GnssFlpServiceProviderCallback : public ILocHidlFlpServiceCallback {
 public:
  Return<void> gnssLocationTrackingCb(const LocHidlLocation& location) override {
    JNI_TRACE_CB(kFlpTag);
    JNIEnv* env = getCallbackEnv();
    if (env == nullptr) {
      JNI_LOGE(kFlpTag, "JNIEnv NULL");
      return Void();
    }
    // A single location is wrapped as an array of one, so that tracking and batching share the
    // same Java method.
    jobjectArray array = locationArray(env, &location, 1);
    if (array != nullptr) {
      // Tracked locations carry the fixed pair type 2, mode 2. Batched ones use type 1 with the
      // mode taken from the service's options.
      reportLocations(env, array, 2, 2);
      env->DeleteLocalRef(array);
    }
    return Void();
  }

  Return<void> gnssLocationBatchingCb(const LocHidlBatchOptions& options,
                                      const hidl_vec<LocHidlLocation>& locations) override {
    JNI_TRACE_CB(kFlpTag);
    JNIEnv* env = getCallbackEnv();
    if (env == nullptr) {
      JNI_LOGE(kFlpTag, "JNIEnv NULL");
      return Void();
    }
    // An empty batch is logged and dropped, so Java does not get a zero-length array from here.
    if (locations.size() == 0) {
      JNI_LOGE(kFlpTag, "Location Count = 0");
      return Void();
    }
    jobjectArray array = locationArray(env, locations.data(), locations.size());
    if (array != nullptr) {
      reportLocations(env, array, 1, static_cast<jint>(options.batchMode));
      env->DeleteLocalRef(array);
    }
    return Void();
  }

  Return<void> gnssBatchingStatusCb(const LocHidlBatchStatusInfo& info,
                                    const hidl_vec<uint32_t>& tripIds) override {
    JNI_TRACE_CB(kFlpTag);
    JNIEnv* env = getCallbackEnv();
    if (env == nullptr) {
      JNI_LOGE(kFlpTag, "JNIEnv NULL");
      return Void();
    }
    JNI_LOGD(kFlpTag, "BatchingStatus = %d Number of trips completed = %zu",
             static_cast<int>(info.batchingStatus), tripIds.size());
    jintArray ids = nullptr;
    // Only status 0 carries trip ids to Java. Status 0 with trips {7, 9} becomes (0, [7, 9]),
    // while status 1 becomes (1, null) even if the list holds ids.
    if (info.batchingStatus == 0) {
      // Status 0 without any completed trip holds no news for Java and is not reported. No
      // reference has been taken yet, so returning here leaks nothing.
      if (tripIds.size() == 0) return Void();
      ids = env->NewIntArray(static_cast<jsize>(tripIds.size()));
      if (ids == nullptr) {
        env->ExceptionClear();
        JNI_LOGD(kFlpTag, "Failed to allocate array for completed trip ids's");
        return Void();
      }
      // SetIntArrayRegion needs signed values, so the unsigned ids are copied first. The bits are
      // kept: 4294967295 arrives in Java as -1.
      std::vector<jint> values(tripIds.begin(), tripIds.end());
      env->SetIntArrayRegion(ids, 0, static_cast<jsize>(values.size()), values.data());
    }
    jobject target = flpUnit().javaObj.local(env);
    if (target != nullptr && flpUnit().onBatchingStatusCb != nullptr) {
      env->CallVoidMethod(target, flpUnit().onBatchingStatusCb,
                          static_cast<jint>(info.batchingStatus), ids);
      logAndClearException(env, kFlpTag, "An exception was thrown by '%s'.", "onBatchingStatusCb");
    }
    if (target != nullptr) env->DeleteLocalRef(target);
    if (ids != nullptr) env->DeleteLocalRef(ids);
    return Void();
  }

  Return<void> gnssMaxPowerAllocatedCb(uint32_t powerInMW) override {
    JNI_TRACE_CB(kFlpTag);
    JNIEnv* env = getCallbackEnv();
    if (env == nullptr) {
      JNI_LOGE(kFlpTag, "JNIEnv NULL");
      return Void();
    }
    jobject target = flpUnit().javaObj.local(env);
    if (target != nullptr && flpUnit().onMaxPowerAllocatedChanged != nullptr) {
      env->CallVoidMethod(target, flpUnit().onMaxPowerAllocatedChanged,
                          static_cast<jint>(powerInMW));
      logAndClearException(env, kFlpTag, "An exception was thrown by '%s'.",
                           "onMaxPowerAllocatedChanged");
    }
    if (target != nullptr) env->DeleteLocalRef(target);
    return Void();
  }
};

// init(callback) on `flp`; true on success.
bool registerFlpCallback(const sp<ILocHidlFlpService>& flp,
                         const sp<ILocHidlFlpServiceCallback>& callback) {
  JNI_TRACE_CALL(kFlpTag);
  // Used both by init and by the restore hook, so it must not take callbackMutex or depend on a
  // JNIEnv.
  Return<bool> ret = flp->init(callback);
  // Two different failures count as one: the call did not reach the service, or the service
  // answered false. withDefault(false) gives a value without aborting when the transport failed.
  if (!transportOk(kFlpTag, ret) || !ret.withDefault(false)) {
    JNI_LOGE(kFlpTag, "GnssFlpServiceProvider init failed !");
    return false;
  }
  JNI_LOGD(kFlpTag, "GnssFlpServiceProvider init success.");
  return true;
}

// Must run before init for reports to reach Java, since it is the only place that sets the method
// IDs. It also installs the restore hook before the first acquisition below.
void FlpServiceProvider_class_init(JNIEnv* env, jclass clazz) {
  JNI_LOGD(kFlpTag, "%s", __func__);
  FlpUnit& unit = flpUnit();
  // The signature must match the arguments of reportLocations: the Location array, then type and
  // mode as two ints. CallVoidMethod does not check this, so the two have to change together.
  unit.onLocationReport =
      env->GetMethodID(clazz, "onLocationReport", "([Landroid/location/Location;II)V");
  unit.onMaxPowerAllocatedChanged = env->GetMethodID(clazz, "onMaxPowerAllocatedChanged", "(I)V");
  unit.onBatchingStatusCb = env->GetMethodID(clazz, "onBatchingStatusCb", "(I[I)V");
  if (env->ExceptionCheck()) env->ExceptionClear();
  // After a death, the next acquisition registers the callback with the
  // new service, so reports keep coming without a new init from Java.
  unit.flp.setRestore([](const sp<ILocHidlFlpService>& flp) {
    // Stays null until the first init from Java. In that case there is nothing to restore, and the
    // hook leaves registration to init.
    sp<ILocHidlFlpServiceCallback> callback;
    {
      std::lock_guard<std::mutex> lock(flpUnit().callbackMutex);
      callback = flpUnit().callback;
    }
    if (callback != nullptr) registerFlpCallback(flp, callback);
  });
  // The result is ignored on purpose: this is only an early attempt, and each native asks for the
  // interface again when it needs it.
  getFlpServiceIface();
}

// The extension, or null after "FLP Iface NULL !".
sp<ILocHidlFlpService> flpOrLog() {
  sp<ILocHidlFlpService> flp = getFlpServiceIface();
  if (flp == nullptr) JNI_LOGE(kFlpTag, "FLP Iface NULL !");
  return flp;
}

// Returns 0 on success and 1 when the extension is absent or registration fails. It may be called
// again: the Java target is replaced, but the callback object is reused.
jint FlpServiceProvider_init(JNIEnv* env, jobject obj) {
  JNI_LOGD(kFlpTag, "%s", __func__);
  sp<ILocHidlFlpService> flp = flpOrLog();
  if (flp == nullptr) return 1;
  FlpUnit& unit = flpUnit();
  // Set before registration, because the service may report as soon as it knows the callback and
  // such a report needs a target.
  unit.javaObj.set(env, obj);
  sp<ILocHidlFlpServiceCallback> callback;
  {
    std::lock_guard<std::mutex> lock(unit.callbackMutex);
    if (unit.callback == nullptr) unit.callback = new GnssFlpServiceProviderCallback();
    callback = unit.callback;
  }
  return registerFlpCallback(flp, callback) ? 0 : 1;
}

// Without the FLP extension the answer is a value no feature mask takes:
// the mask uses bits 0 to 4 only, so the error is negative (Java's
// Integer.MIN_VALUE, bit 31 alone), which also reads as no feature to a
// caller that only tests feature bits.
constexpr jint kFeaturesUnavailable = INT32_MIN;

jint FlpServiceProvider_get_all_supported_features(JNIEnv*, jobject) {
  JNI_LOGD(kFlpTag, "%s", __func__);
  sp<ILocHidlFlpService> flp = flpOrLog();
  if (flp == nullptr) return kFeaturesUnavailable;
  JNI_TRACE_CALL(kFlpTag);
  Return<uint32_t> ret = flp->getAllSupportedFeatures();
  // A failed call gives 0, meaning no features, whereas a missing extension gives
  // kFeaturesUnavailable. Java can thus tell the two apart.
  uint32_t mask = transportOk(kFlpTag, ret) ? static_cast<uint32_t>(ret) : 0;
  JNI_LOGD(kFlpTag, "Got feature mask: 0x%x", mask);
  return static_cast<jint>(mask);
}

// 0 for a status of 0, else 1, with the unit's success and failure texts.
jint sessionResult(const Return<int32_t>& ret, const char* success, const char* failure) {
  // `failure` is used as a format string and must contain exactly one %d. A transport failure has
  // no status, so -1 is logged in its place.
  if (!transportOk(kFlpTag, ret)) {
    JNI_LOGE(kFlpTag, failure, -1);
    return 1;
  }
  // Read only after the transport check, since converting a failed Return aborts. The status
  // itself goes to the log alone: -3 is logged as err -3, and Java receives 1.
  int32_t status = ret;
  if (status == 0) {
    JNI_LOGD(kFlpTag, "%s", success);
    return 0;
  }
  JNI_LOGE(kFlpTag, failure, status);
  return 1;
}

jint FlpServiceProvider_get_all_locations(JNIEnv*, jobject, jint n) {
  JNI_LOGD(kFlpTag, "%s", __func__);
  sp<ILocHidlFlpService> flp = flpOrLog();
  if (flp == nullptr) return 1;
  JNI_TRACE_CALL(kFlpTag);
  // The answer is only a status. Locations reach Java through the callback class, not through this
  // return value.
  return sessionResult(flp->getAllBatchedLocations(n), "Get all batched locations success.",
                       "Get all batched locations failed, err %d !");
}

jint FlpServiceProvider_stop_flp_session(JNIEnv*, jobject, jint id) {
  JNI_LOGD(kFlpTag, "%s", __func__);
  sp<ILocHidlFlpService> flp = flpOrLog();
  if (flp == nullptr) return 1;
  JNI_TRACE_CALL(kFlpTag);
  return sessionResult(flp->stopFlpSession(id), "Stop FLP Session success.",
                       "Stop FLP Session failed, err %d !");
}

jint FlpServiceProvider_start_flp_session(JNIEnv*, jobject, jint id, jint flags, jlong interval,
                                          jint distance, jlong tripDistance) {
  JNI_LOGD(kFlpTag, "%s", __func__);
  sp<ILocHidlFlpService> flp = flpOrLog();
  if (flp == nullptr) return 1;
  JNI_TRACE_CALL(kFlpTag);
  // `tripDistance` is a Java long, but the service takes 32 unsigned bits, so only the low half is
  // passed: 5000 stays 5000, and 4294967297 becomes 1. `interval` keeps its full width.
  return sessionResult(
      flp->startFlpSession(id, static_cast<uint32_t>(flags), interval, distance,
                           static_cast<uint32_t>(static_cast<uint64_t>(tripDistance))),
      "Start FLP Session success.", "Start FLP Session failed, err %d !");
}

jint FlpServiceProvider_update_flp_session(JNIEnv*, jobject, jint id, jint flags, jlong interval,
                                           jint distance, jlong tripDistance) {
  JNI_LOGD(kFlpTag, "%s", __func__);
  sp<ILocHidlFlpService> flp = flpOrLog();
  if (flp == nullptr) return 1;
  JNI_TRACE_CALL(kFlpTag);
  // Takes the same arguments in the same order as the start call, with the same narrowing of
  // `tripDistance`. Keep the two in step.
  return sessionResult(
      flp->updateFlpSession(id, static_cast<uint32_t>(flags), interval, distance,
                            static_cast<uint32_t>(static_cast<uint64_t>(tripDistance))),
      "Update FLP Session success.", "Update FLP Session failed, err %d !");
}

void FlpServiceProvider_delete_aiding_data(JNIEnv*, jobject, jlong flags) {
  JNI_LOGD(kFlpTag, "%s", __func__);
  sp<ILocHidlFlpService> flp = flpOrLog();
  if (flp == nullptr) return;
  JNI_TRACE_CALL(kFlpTag);
  // Java gets no result; a failed call shows up only through transportOk.
  transportOk(kFlpTag, flp->deleteAidingData(flags));
}

void FlpServiceProvider_update_almara_throttle(JNIEnv*, jobject, jboolean enabled) {
  JNI_LOGD(kFlpTag, "%s", __func__);
  sp<ILocHidlFlpService> flp = flpOrLog();
  if (flp == nullptr) return;
  // The throttle call belongs to version 1.1 of the interface, while the handle is held as 1.0.
  // The cast gives null when the service implements only 1.0, and the request is then dropped with
  // a log line.
  auto flp11 = ::vendor::hlv::gnss::V1_1::ILocHidlFlpService::castFrom(flp);
  if (flp11 == nullptr) {
    JNI_LOGE(kFlpTag, "FLP Iface NULL !");
    return;
  }
  JNI_TRACE_CALL(kFlpTag);
  transportOk(kFlpTag, flp11->updateXtraThrottle(enabled == 1));
}

void FlpServiceProvider_get_max_power_allocated_in_mw(JNIEnv*, jobject) {
  JNI_LOGD(kFlpTag, "%s", __func__);
  sp<ILocHidlFlpService> flp = flpOrLog();
  if (flp == nullptr) return;
  JNI_TRACE_CALL(kFlpTag);
  // This only sends the request. The power figure gets to Java through gnssMaxPowerAllocatedCb and
  // onMaxPowerAllocatedChanged.
  transportOk(kFlpTag, flp->getMaxPowerAllocated());
}

const JNINativeMethod kFlpMethods[] = {
    LOCSVC_NATIVE("native_flp_class_init", "()V", FlpServiceProvider_class_init),
    LOCSVC_NATIVE("native_flp_init", "()I", FlpServiceProvider_init),
    LOCSVC_NATIVE("native_flp_get_all_supported_features", "()I",
                  FlpServiceProvider_get_all_supported_features),
    LOCSVC_NATIVE("native_flp_get_all_locations", "(I)I", FlpServiceProvider_get_all_locations),
    LOCSVC_NATIVE("native_flp_stop_session", "(I)I", FlpServiceProvider_stop_flp_session),
    LOCSVC_NATIVE("native_flp_start_session", "(IIJIJ)I", FlpServiceProvider_start_flp_session),
    LOCSVC_NATIVE("native_flp_update_session", "(IIJIJ)I", FlpServiceProvider_update_flp_session),
    LOCSVC_NATIVE("native_flp_delete_aiding_data", "(J)V", FlpServiceProvider_delete_aiding_data),
    LOCSVC_NATIVE("native_flp_update_almara_throttle", "(Z)V",
                  FlpServiceProvider_update_almara_throttle),
    LOCSVC_NATIVE("native_flp_get_max_power_allocated_in_mw", "()V",
                  FlpServiceProvider_get_max_power_allocated_in_mw),
};

}  // namespace flp_service_provider_unit

// Has to run before Java calls any native of the class, including class_init. The entry count is
// computed from the table, so a new row needs no change here.
int register_FlpServiceProvider(JNIEnv* env) {
  JNI_LOGD(flp_service_provider_unit::kFlpTag, "%s", __func__);
  return jniRegisterNativeMethods(env, "com/halvern/location/pivra/flp/FlpServiceProvider",
                                  flp_service_provider_unit::kFlpMethods,
                                  sizeof(flp_service_provider_unit::kFlpMethods) /
                                      sizeof(flp_service_provider_unit::kFlpMethods[0]));
}

}  // namespace locsvc_jni
