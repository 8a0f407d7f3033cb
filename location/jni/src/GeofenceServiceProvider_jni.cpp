// Geofence natives of com/halvern/location/pivra/geofence/GeofenceServiceProvider
// and the callback that reports breaches, status and request results.
#include <nativehelper/JNIHelp.h>

#include "utils_jni.h"

namespace locsvc_jni {

// Everything of this unit, apart from its registration.
namespace geofence_service_provider_unit {

using ::android::sp;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::vendor::hlv::gnss::V1_0::ILocHidlGeofenceService;
using ::vendor::hlv::gnss::V1_0::ILocHidlGeofenceServiceCallback;
using ::vendor::hlv::gnss::V1_0::LocHidlLocation;

constexpr const char* kGeofenceTag = "LocSvc_HIDL_GeofenceSvcProvider_jni";

// State shared between the natives and the service's callback. Requests go from Java to the
// service and return no result; their outcome comes back later through the callback object, which
// looks up the Java target and method IDs here. class_init must come first, then init, before any
// outcome can be delivered.
struct GeofenceUnit {
  LinkedHandle<ILocHidlGeofenceService> geofence{
      kGeofenceTag, __FILE__, "%s] ILocHidlGeofenceService died with cookie: %lu", true};
  JavaTarget javaObj;
  // Null until class_init runs. A callback that finds its ID null returns without calling Java.
  jmethodID reportGeofenceTransition = nullptr;
  jmethodID reportGeofenceRequestStatus = nullptr;
  jmethodID reportGeofenceStatus = nullptr;
  std::mutex callbackMutex;
  // Created by the first init and then kept, so that the restore hook can hand the same object to
  // a new service.
  sp<ILocHidlGeofenceServiceCallback> callback;
};
// Created once and left alive until the process ends, so callbacks arriving during shutdown still
// find valid state.
GeofenceUnit& geofenceUnit() {
  static GeofenceUnit* unit = new GeofenceUnit();
  return *unit;
}

// The lookup goes through the root vendor service to its geofence extension, and the result is
// null if either is unavailable.
sp<ILocHidlGeofenceService> getGeofenceServiceIface() {
  return geofenceUnit().geofence.acquire([]() -> sp<ILocHidlGeofenceService> {
    auto root = getGnssVendorService(kGeofenceTag);
    if (root == nullptr) return nullptr;
    JNI_LOGD(kGeofenceTag, "Got GnssVendor Service.");
    auto ext = root->getExtensionLocHidlGeofenceService();
    // The order of the tests matters: the value of a HIDL Return may be read only once isOk()
    // holds, otherwise the process aborts.
    if (!ext.isOk() || static_cast<sp<ILocHidlGeofenceService>>(ext) == nullptr) {
      JNI_LOGE(kGeofenceTag, "Unable to get a handle to GeofenceServiceProvider extension !");
      return nullptr;
    }
    JNI_LOGD(kGeofenceTag, "Got GnssGeofenceServiceProvider Extension.");
    return ext;
  });
}

// Java request results: 0 for success, -102 (pause and resume only) for a
// geofence that is not known, -149 for any other error.
constexpr jint kResultSuccess = 0;
// Passed for error 5 by the remove, pause and resume callbacks. Add passes kResultGeneric instead,
// so an add does not produce -102.
constexpr jint kResultIdUnknown = -102;
constexpr jint kResultGeneric = -149;

// Turns service events into Java calls. Breaches and request results come as lists and are
// unrolled into one Java call per geofence, while a status event gives a single call. Without a
// JNIEnv or a Java target the event is dropped.
class GnssGeofenceServiceProviderCallback : public ILocHidlGeofenceServiceCallback {
 public:
  Return<void> gnssGeofenceBreachCb(int32_t count, const IdList& idList,
                                    const LocHidlLocation& location, int32_t breachType,
                                    uint64_t /*timestamp*/) override {
    JNI_TRACE_CB(kGeofenceTag);
    JNIEnv* env = getCallbackEnv();
    if (env == nullptr) {
      JNI_LOGE(kGeofenceTag, "JNIEnv NULL");
      return Void();
    }
    jint transition;
    // Java's transition codes are one higher than the service's: breach type 0 becomes 1 and type
    // 1 becomes 2. Other types have no counterpart here and are ignored before any reference is
    // taken.
    if (breachType == 0) {
      transition = 1;
    } else if (breachType == 1) {
      transition = 2;
    } else {
      return Void();
    }
    jobject target = geofenceUnit().javaObj.local(env);
    jmethodID method = geofenceUnit().reportGeofenceTransition;
    // Either one may be missing by itself, so a target that was obtained must still be released
    // before leaving.
    if (target == nullptr || method == nullptr) {
      if (target != nullptr) env->DeleteLocalRef(target);
      return Void();
    }
    // The count is only trusted as far as the list it comes with.
    size_t n = boundedCount(count, idList.size());
    for (size_t i = 0; i < n; i++) {
      // A new Location is built for each id, so Java receivers do not share one mutable object. It
      // is released in the same pass, which keeps the number of local references constant however
      // long the list is.
      jobject loc = TranslateToObject(env, location, 0x1f);
      env->CallVoidMethod(target, method, static_cast<jint>(idList[i]), transition, loc);
      logAndClearException(env, kGeofenceTag, "An exception was thrown by callback '%s'.",
                           "reportGeofenceTransition");
      if (loc != nullptr) env->DeleteLocalRef(loc);
    }
    env->DeleteLocalRef(target);
    return Void();
  }

  Return<void> gnssGeofenceStatusCb(int32_t statusAvailable, int32_t /*locTechType*/) override {
    JNI_TRACE_CB(kGeofenceTag);
    JNIEnv* env = getCallbackEnv();
    if (env == nullptr) {
      JNI_LOGE(kGeofenceTag, "JNIEnv NULL");
      return Void();
    }
    jobject target = geofenceUnit().javaObj.local(env);
    if (target != nullptr && geofenceUnit().reportGeofenceStatus != nullptr) {
      // Status 1 maps to 2 and any other value to 1. The Java method also takes a Location, but
      // this event has none, so null is passed; the cast gives the variadic call an argument of
      // pointer type.
      env->CallVoidMethod(target, geofenceUnit().reportGeofenceStatus, statusAvailable == 1 ? 2 : 1,
                          static_cast<jobject>(nullptr));
      logAndClearException(env, kGeofenceTag, "An exception was thrown by callback '%s'.",
                           "reportGeofenceStatus");
    }
    if (target != nullptr) env->DeleteLocalRef(target);
    return Void();
  }

  Return<void> gnssAddGeofencesCb(int32_t count, const IdList& errors, const IdList& ids) override {
    JNI_TRACE_CB(kGeofenceTag);
    // Request types are 1 for add, 2 for remove, 3 for resume and 4 for pause. Passing
    // kResultGeneric makes error 5 look like any other error for an add.
    reportResults(1, count, errors, ids, kResultGeneric);
    return Void();
  }

  // Removal results go to Java with request type 2, so a caller learns
  // whether the geofence went.
  Return<void> gnssRemoveGeofencesCb(int32_t count, const IdList& errors,
                                     const IdList& ids) override {
    JNI_TRACE_CB(kGeofenceTag);
    reportResults(2, count, errors, ids, kResultIdUnknown);
    return Void();
  }

  Return<void> gnssPauseGeofencesCb(int32_t count, const IdList& errors,
                                    const IdList& ids) override {
    JNI_TRACE_CB(kGeofenceTag);
    // Pause is 4 and resume is 3, so the numbers do not follow the order of these methods.
    reportResults(4, count, errors, ids, kResultIdUnknown);
    return Void();
  }

  Return<void> gnssResumeGeofencesCb(int32_t count, const IdList& errors,
                                     const IdList& ids) override {
    JNI_TRACE_CB(kGeofenceTag);
    reportResults(3, count, errors, ids, kResultIdUnknown);
    return Void();
  }

 private:
  // Limits a count from the service to what the list really holds. With a list of 2, a count of 3
  // gives 2, a count of 1 gives 1, and a count of -1 gives 0.
  static size_t boundedCount(int32_t count, size_t listSize) {
    // Must precede the cast: a negative count turned into size_t would become huge and pass as
    // larger than the list.
    if (count <= 0) return 0;
    return static_cast<size_t>(count) < listSize ? static_cast<size_t>(count) : listSize;
  }

  // One reportGeofenceRequestStatus per entry; error 5 (unknown id) maps to
  // `idUnknownResult`, other errors to -149.
  static void reportResults(jint requestType, int32_t count, const IdList& errors,
                            const IdList& ids, jint idUnknownResult) {
    JNIEnv* env = getCallbackEnv();
    if (env == nullptr) {
      JNI_LOGE(kGeofenceTag, "JNIEnv NULL");
      return;
    }
    jobject target = geofenceUnit().javaObj.local(env);
    jmethodID method = geofenceUnit().reportGeofenceRequestStatus;
    if (target == nullptr || method == nullptr) {
      if (target != nullptr) env->DeleteLocalRef(target);
      return;
    }
    // Both lists are read at the same index, so the shorter one sets the limit. With 3 errors, 2
    // ids and a count of 3, two results are reported.
    size_t n = boundedCount(count, errors.size() < ids.size() ? errors.size() : ids.size());
    for (size_t i = 0; i < n; i++) {
      // For a pause, errors {0, 5, 7} become 0, -102 and -149. For an add, the same errors become
      // 0, -149 and -149.
      jint result =
          errors[i] == 0 ? kResultSuccess : (errors[i] == 5 ? idUnknownResult : kResultGeneric);
      env->CallVoidMethod(target, method, requestType, static_cast<jint>(ids[i]), result);
      // Cleared within the loop, so an exception thrown for one geofence does not stop the results
      // of the remaining ones.
      logAndClearException(env, kGeofenceTag, "An exception was thrown by callback '%s'.",
                           "reportGeofenceRequestStatus");
    }
    env->DeleteLocalRef(target);
  }
};

bool registerGeofenceCallback(const sp<ILocHidlGeofenceService>& geofence,
                              const sp<ILocHidlGeofenceServiceCallback>& callback) {
  JNI_TRACE_CALL(kGeofenceTag);
  Return<bool> ret = geofence->init(callback);
  // Succeeds only if the call got through and the service also answered true. The default covers
  // the failed call, where no answer exists.
  if (!transportOk(kGeofenceTag, ret) || !ret.withDefault(false)) {
    JNI_LOGE(kGeofenceTag, "GnssGeofenceServiceProvider init failed !");
    return false;
  }
  JNI_LOGD(kGeofenceTag, "GnssGeofenceServiceProvider init success.");
  return true;
}

sp<ILocHidlGeofenceService> geofenceOrLog() {
  sp<ILocHidlGeofenceService> geofence = getGeofenceServiceIface();
  if (geofence == nullptr) JNI_LOGE(kGeofenceTag, "Geofence Iface NULL !");
  return geofence;
}

// Looks up the method IDs and sets the restore hook before it first asks for the service. Finding
// no service here is not final, as later natives try again.
void GeofenceServiceProvider_class_init(JNIEnv* env, jclass clazz) {
  JNI_LOGD(kGeofenceTag, "GeofenceServiceProvider_class_init");
  GeofenceUnit& unit = geofenceUnit();
  // The signatures here have to agree with the arguments the callback class passes, because
  // variadic JNI calls are not checked against them.
  unit.reportGeofenceTransition =
      env->GetMethodID(clazz, "reportGeofenceTransition", "(IILandroid/location/Location;)V");
  unit.reportGeofenceRequestStatus =
      env->GetMethodID(clazz, "reportGeofenceRequestStatus", "(III)V");
  unit.reportGeofenceStatus =
      env->GetMethodID(clazz, "reportGeofenceStatus", "(ILandroid/location/Location;)V");
  if (env->ExceptionCheck()) env->ExceptionClear();
  // Registers the existing callback with a service acquired after the old one died. Only the
  // callback is restored: this hook does not add any geofences again.
  unit.geofence.setRestore([](const sp<ILocHidlGeofenceService>& geofence) {
    sp<ILocHidlGeofenceServiceCallback> callback;
    {
      // The lock covers just the copy. The `sp` copy keeps the object alive during the service
      // call that follows.
      std::lock_guard<std::mutex> lock(geofenceUnit().callbackMutex);
      callback = geofenceUnit().callback;
    }
    if (callback != nullptr) registerGeofenceCallback(geofence, callback);
  });
  getGeofenceServiceIface();
}

// Returns nothing, so Java cannot see a failure: a missing service or a refused registration only
// reaches the log.
void GeofenceServiceProvider_init(JNIEnv* env, jobject obj) {
  JNI_LOGD(kGeofenceTag, "GeofenceServiceProvider_init");
  sp<ILocHidlGeofenceService> geofence = geofenceOrLog();
  if (geofence == nullptr) return;
  GeofenceUnit& unit = geofenceUnit();
  // Comes before registration so that events sent immediately afterwards have a Java object to go
  // to.
  unit.javaObj.set(env, obj);
  sp<ILocHidlGeofenceServiceCallback> callback;
  {
    std::lock_guard<std::mutex> lock(unit.callbackMutex);
    // Later calls reuse the object and simply register it again, possibly with a different Java
    // target.
    if (unit.callback == nullptr) unit.callback = new GnssGeofenceServiceProviderCallback();
    callback = unit.callback;
  }
  registerGeofenceCallback(geofence, callback);
}

void GeofenceServiceProvider_add_geofence(JNIEnv*, jobject, jint id, jdouble latitude,
                                          jdouble longitude, jdouble radius, jint transitionTypes,
                                          jint responsiveness, jint confidence, jint dwellTime,
                                          jint dwellTimeMask) {
  JNI_LOGD(kGeofenceTag, "%s", __func__);
  sp<ILocHidlGeofenceService> geofence = geofenceOrLog();
  if (geofence == nullptr) return;
  JNI_TRACE_CALL(kGeofenceTag);
  // Checks only that the request was delivered. Whether the geofence was added is reported later
  // through gnssAddGeofencesCb, with this id and request type 1. If the service is missing, no
  // such report follows.
  transportOk(kGeofenceTag,
              geofence->addGeofence(id, latitude, longitude, radius,
                                    static_cast<uint32_t>(transitionTypes), responsiveness,
                                    confidence, dwellTime, static_cast<uint32_t>(dwellTimeMask)));
}

void GeofenceServiceProvider_remove_geofence(JNIEnv*, jobject, jint id) {
  JNI_LOGD(kGeofenceTag, "%s", __func__);
  sp<ILocHidlGeofenceService> geofence = geofenceOrLog();
  if (geofence == nullptr) return;
  JNI_TRACE_CALL(kGeofenceTag);
  // The outcome arrives separately as request type 2, with -102 if the service answers with error
  // 5.
  transportOk(kGeofenceTag, geofence->removeGeofence(id));
}

void GeofenceServiceProvider_update_geofence(JNIEnv*, jobject, jint id, jint transitionTypes,
                                             jint responsiveness) {
  JNI_LOGD(kGeofenceTag, "%s", __func__);
  sp<ILocHidlGeofenceService> geofence = geofenceOrLog();
  if (geofence == nullptr) return;
  JNI_TRACE_CALL(kGeofenceTag);
  // The callback class has no method for update results, so unlike the other requests an update
  // gets no outcome reported to Java.
  transportOk(kGeofenceTag, geofence->updateGeofence(id, transitionTypes, responsiveness));
}

void GeofenceServiceProvider_pause_geofence(JNIEnv*, jobject, jint id) {
  JNI_LOGD(kGeofenceTag, "%s", __func__);
  sp<ILocHidlGeofenceService> geofence = geofenceOrLog();
  if (geofence == nullptr) return;
  JNI_TRACE_CALL(kGeofenceTag);
  transportOk(kGeofenceTag, geofence->pauseGeofence(id));
}

void GeofenceServiceProvider_resume_geofence(JNIEnv*, jobject, jint id, jint transitionTypes) {
  JNI_LOGD(kGeofenceTag, "%s", __func__);
  sp<ILocHidlGeofenceService> geofence = geofenceOrLog();
  if (geofence == nullptr) return;
  JNI_TRACE_CALL(kGeofenceTag);
  // Unlike pause, resume also passes the transition types to the service. Its result comes back as
  // request type 3.
  transportOk(kGeofenceTag, geofence->resumeGeofence(id, transitionTypes));
}

// Signatures must agree with both the Java declarations and the C++ parameters. For add,
// (IDDDIIIII)V means the id, three doubles, then five ints.
const JNINativeMethod kGeofenceMethods[] = {
    LOCSVC_NATIVE("native_geofence_class_init", "()V", GeofenceServiceProvider_class_init),
    LOCSVC_NATIVE("native_geofence_init", "()V", GeofenceServiceProvider_init),
    LOCSVC_NATIVE("native_add_geofence", "(IDDDIIIII)V", GeofenceServiceProvider_add_geofence),
    LOCSVC_NATIVE("native_remove_geofence", "(I)V", GeofenceServiceProvider_remove_geofence),
    LOCSVC_NATIVE("native_update_geofence", "(III)V", GeofenceServiceProvider_update_geofence),
    LOCSVC_NATIVE("native_pause_geofence", "(I)V", GeofenceServiceProvider_pause_geofence),
    LOCSVC_NATIVE("native_resume_geofence", "(II)V", GeofenceServiceProvider_resume_geofence),
};

}  // namespace geofence_service_provider_unit

// Must run before the Java class uses its natives. The class is found by its full name, so moving
// or renaming it in Java requires changing the string below.
int register_GeofenceServiceProvider(JNIEnv* env) {
  JNI_LOGD(geofence_service_provider_unit::kGeofenceTag, "%s", __func__);
  return jniRegisterNativeMethods(env,
                                  "com/halvern/location/pivra/geofence/GeofenceServiceProvider",
                                  geofence_service_provider_unit::kGeofenceMethods,
                                  sizeof(geofence_service_provider_unit::kGeofenceMethods) /
                                      sizeof(geofence_service_provider_unit::kGeofenceMethods[0]));
}

}  // namespace locsvc_jni
