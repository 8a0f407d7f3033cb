// Natives of com/halvern/location/pivra/wwandbreceiver/WWANDBReceiver: base
// station positions pushed from Java to the location engine, and the
// engine's base station lists, status and service requests back to Java.
#include <nativehelper/JNIHelp.h>
#include <vendor/hlv/gnss/1.2/ILocHidlGnss.h>

#include <atomic>
#include <vector>

#include "utils_jni.h"

namespace locsvc_jni {

// Everything of this unit, apart from its registration.
namespace wwan_db_receiver_unit {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::vendor::hlv::gnss::V1_2::ILocHidlWWANDBReceiver;
using ::vendor::hlv::gnss::V1_2::ILocHidlWWANDBReceiverCallback;
using Gnss12 = ::vendor::hlv::gnss::V1_2::ILocHidlGnss;

constexpr const char* kWwanTag = "LocSvc_HIDL_WWANDBReceiver_jni";
constexpr const char* kBsInfoClass = "com/hlv/wwandbreceiver/BSInfo";
constexpr const char* kBsLocationClass = "com/hlv/wwandbreceiver/BSLocationData";
constexpr const char* kBsSpecialClass = "com/hlv/wwandbreceiver/BSSpecialInfo";
// Most locations in one push.
constexpr jsize kMaxLocations = 100;

// Results of WWANDBReceiver_pushWWANDB as Java sees them. With a result other than 0 nothing was
// sent, because the service is called only after both arrays have been converted in full.
constexpr jint kPushDone = 0;
constexpr jint kPushNoService = 1;
// Covers a null location, and also entries of either kind that arrive while their field IDs have
// not been looked up.
constexpr jint kPushBadEntry = 3;
constexpr jint kPushTooMany = 4;
constexpr jint kPushNullSpecial = 6;

// State shared by the natives and the service's callbacks. The class references and field IDs are
// filled by WWANDBReceiver_init and the method IDs by the class init. Two mutexes split the rest:
// classMutex for the classes, callbackMutex for the callback pointer.
struct WwanUnit {
  LinkedHandle<ILocHidlWWANDBReceiver> receiver{
      kWwanTag, __FILE__, "%s] ILocHidlWWANDBReceiver died with cookie: %lu", true};
  JavaTarget javaObj;
  std::mutex classMutex;
  // Global references, since they outlive the native that obtains them and are used on other
  // threads. WWANDBReceiver_deinit deletes them and sets them back to null, which makes the next
  // init fetch them anew.
  jclass bsInfoClass = nullptr, bsLocationClass = nullptr, bsSpecialClass = nullptr;
  jmethodID bsInfoCtor = nullptr;
  jfieldID infoType = nullptr, infoRegion[4] = {};
  jfieldID locType = nullptr, locRegion[4] = {}, locLat = nullptr, locLon = nullptr,
           locValid = nullptr, locRadius = nullptr, locHConf = nullptr, locHRel = nullptr,
           locAlt = nullptr, locAltUnc = nullptr, locAltConf = nullptr, locAltRel = nullptr;
  jfieldID specType = nullptr, specRegion[4] = {}, specInfo = nullptr;
  jmethodID onBSListAvailable = nullptr, onStatusUpdate = nullptr, onServiceRequest = nullptr;
  std::mutex callbackMutex;
  sp<ILocHidlWWANDBReceiverCallback> callback;
  // Written by attachVmOnCallback and read by the other callbacks, which may run on different
  // binder threads, hence atomic. Nothing in this unit sets it back to false.
  std::atomic<bool> vmAttached{false};
};
WwanUnit& wwanUnit() {
  // Never deleted, so callbacks that come in during process exit do not meet a destroyed unit.
  static WwanUnit* unit = new WwanUnit();
  return *unit;
}

sp<ILocHidlWWANDBReceiver> getWwanReceiverIface() {
  return wwanUnit().receiver.acquire([]() -> sp<ILocHidlWWANDBReceiver> {
    // The root service is asked for as version 1.2, the type on which this extension's getter is
    // called. A device whose service does not offer that version ends here with null.
    sp<Gnss12> root = Gnss12::getService(kServiceName);
    if (root == nullptr) {
      JNI_LOGE(kWwanTag, "Unable to get GnssVendor service\n");
      return nullptr;
    }
    auto ext = root->getExtensionLocHidlWWANDBReceiver();
    if (!ext.isOk() || static_cast<sp<ILocHidlWWANDBReceiver>>(ext) == nullptr) {
      JNI_LOGE(kWwanTag, "Unable to get a handle to WWANDBReceiver extension !");
      return nullptr;
    }
    return ext;
  });
}

// Null until the service has called attachVmOnCallback with success. Lists, status and requests
// that arrive earlier are dropped without a log line here.
JNIEnv* callbackEnv() { return wwanUnit().vmAttached.load() ? attachedThreadEnv() : nullptr; }

// Hands the engine's lists, status and requests to the Java receiver. The service has to call
// attachVmOnCallback first, as the other methods return at once while callbackEnv gives null.
class LocHidlWWANDBReceiverCallback : public ILocHidlWWANDBReceiverCallback {
 public:
  Return<void> bsListUpdateCallback(const hidl_vec<LocHidlBsInfo>& list, int32_t size) override {
    JNI_TRACE_CB(kWwanTag);
    JNIEnv* env = callbackEnv();
    if (env == nullptr) return Void();
    WwanUnit& unit = wwanUnit();
    // The lambda only fills one BSInfo from one entry. The class, its constructor and the mutex
    // that guards them are passed along for the creation of the objects.
    deliverObjectList(env, unit.javaObj, unit.classMutex, unit.bsInfoClass, unit.bsInfoCtor,
                      unit.onBSListAvailable, list, size, "bsListUpdateCallback",
                      [&unit](JNIEnv* e, jobject info, const LocHidlBsInfo& entry) {
                        e->SetIntField(info, unit.infoType, entry.cell_type);
                        const uint32_t region[4] = {entry.cell_id1, entry.cell_id2, entry.cell_id3,
                                                    entry.cell_id4};
                        // Java has no unsigned int, so the cast keeps the bits and not the value:
                        // 0xFFFFFFFF shows up as -1 in Java. WWANDBReceiver_pushWWANDB undoes this
                        // on the way back.
                        for (int k = 0; k < 4; k++)
                          e->SetIntField(info, unit.infoRegion[k], static_cast<jint>(region[k]));
                      });
    return Void();
  }

  Return<void> statusUpdateCallback(bool status, const hidl_string& reason) override {
    JNI_TRACE_CB(kWwanTag);
    JNIEnv* env = callbackEnv();
    if (env == nullptr) return Void();
    jstring text = env->NewStringUTF(reason.c_str());
    // If the string cannot be made, the exception is cleared and Java still gets the status, with
    // null as the reason.
    if (text == nullptr) env->ExceptionClear();
    callJavaTargetChecked(env, wwanUnit().javaObj, wwanUnit().onStatusUpdate,
                          "statusUpdateCallback", static_cast<jboolean>(status), text);
    // This thread stays attached between callbacks, so a local reference would not be freed by
    // returning from here.
    if (text != nullptr) env->DeleteLocalRef(text);
    return Void();
  }

  Return<void> serviceRequestCallback() override {
    JNI_TRACE_CB(kWwanTag);
    JNIEnv* env = callbackEnv();
    if (env == nullptr) return Void();
    callJavaTargetChecked(env, wwanUnit().javaObj, wwanUnit().onServiceRequest,
                          "serviceRequestCallback");
    return Void();
  }

  // The thread is attached once and detached when it ends.
  Return<void> attachVmOnCallback() override {
    JNI_TRACE_CB(kWwanTag);
    // The flag is set only if the attachment worked; otherwise the other callbacks go on dropping
    // their data.
    if (attachCallbackThread(kWwanTag, "WWD Service Callback Thread") != nullptr)
      wwanUnit().vmAttached = true;
    return Void();
  }
};

// Does the registration in two steps, init and then the updater, both with the same callback. It
// serves the first init and the restore after a service death.
void registerWwanCallback(const sp<ILocHidlWWANDBReceiver>& receiver,
                          const sp<ILocHidlWWANDBReceiverCallback>& cb) {
  JNI_TRACE_CALL(kWwanTag);
  Return<bool> ok = receiver->init(cb);
  // Two kinds of failure end here: a broken transport, and a service that answers false. The
  // updater is registered only after init has returned true.
  if (!ok.isOk() || !ok.withDefault(false)) {
    JNI_LOGE(kWwanTag, "Error invoking HIDL API [%s]", ok.description().c_str());
    return;
  }
  JNI_TRACE_CALL(kWwanTag);
  receiver->registerWWANDBUpdater(cb);
}

void WWANDBReceiver_class_init(JNIEnv* env, jclass clazz) {
  JNI_LOGD(kWwanTag, "%s", __func__);
  WwanUnit& unit = wwanUnit();
  // The descriptor names BSInfo by its full path and must agree with kBsInfoClass, the class of
  // the objects put into the array.
  unit.onBSListAvailable =
      env->GetMethodID(clazz, "onBSListAvailable", "([Lcom/hlv/wwandbreceiver/BSInfo;)V");
  unit.onStatusUpdate = env->GetMethodID(clazz, "onStatusUpdate", "(ZLjava/lang/String;)V");
  unit.onServiceRequest = env->GetMethodID(clazz, "onServiceRequest", "()V");
  if (env->ExceptionCheck()) env->ExceptionClear();
  unit.receiver.setRestore([](const sp<ILocHidlWWANDBReceiver>& receiver) {
    sp<ILocHidlWWANDBReceiverCallback> cb;
    {
      std::lock_guard<std::mutex> lock(wwanUnit().callbackMutex);
      cb = wwanUnit().callback;
    }
    // Runs for a new service handle. The copied pointer lets the registration go on without the
    // lock, and the check of the Java target skips a receiver that has been closed by
    // WWANDBReceiver_deinit, which keeps the callback object.
    if (cb != nullptr && wwanUnit().javaObj.held()) registerWwanCallback(receiver, cb);
  });
  getWwanReceiverIface();
}

// Called with classMutex held. A class that could not be loaded is skipped, so its IDs keep their
// former value, which is null at first.
void lookUpFields(JNIEnv* env, WwanUnit& unit) {
  const char* regions[4] = {"mCellRegionID1", "mCellRegionID2", "mCellRegionID3", "mCellRegionID4"};
  if (unit.bsInfoClass != nullptr) {
    unit.bsInfoCtor = env->GetMethodID(unit.bsInfoClass, "<init>", "()V");
    unit.infoType = env->GetFieldID(unit.bsInfoClass, "mCellType", "I");
    for (int k = 0; k < 4; k++)
      unit.infoRegion[k] = env->GetFieldID(unit.bsInfoClass, regions[k], "I");
  }
  if (unit.bsLocationClass != nullptr) {
    jclass c = unit.bsLocationClass;
    unit.locType = env->GetFieldID(c, "mCellType", "I");
    for (int k = 0; k < 4; k++) unit.locRegion[k] = env->GetFieldID(c, regions[k], "I");
    unit.locLat = env->GetFieldID(c, "mLatitude", "F");
    unit.locLon = env->GetFieldID(c, "mLongitude", "F");
    unit.locValid = env->GetFieldID(c, "mValidBits", "I");
    unit.locRadius = env->GetFieldID(c, "mHorizontalCoverageRadius", "F");
    unit.locHConf = env->GetFieldID(c, "mHorizontalConfidence", "I");
    unit.locHRel = env->GetFieldID(c, "mHorizontalReliability", "I");
    unit.locAlt = env->GetFieldID(c, "mAltitude", "F");
    unit.locAltUnc = env->GetFieldID(c, "mAltitudeUncertainty", "F");
    // The one confidence held as a float; mHorizontalConfidence is an int. The descriptor must
    // match the Java field, and the push reads it with GetFloatField accordingly.
    unit.locAltConf = env->GetFieldID(c, "mAltitudeConfidence", "F");
    unit.locAltRel = env->GetFieldID(c, "mAltitudeReliability", "I");
  }
  if (unit.bsSpecialClass != nullptr) {
    unit.specType = env->GetFieldID(unit.bsSpecialClass, "mCellType", "I");
    for (int k = 0; k < 4; k++)
      unit.specRegion[k] = env->GetFieldID(unit.bsSpecialClass, regions[k], "I");
    unit.specInfo = env->GetFieldID(unit.bsSpecialClass, "mInfo", "I");
  }
  // A field that is not found raises an exception, which must be gone before the caller makes
  // further JNI calls.
  if (env->ExceptionCheck()) env->ExceptionClear();
}

void WWANDBReceiver_init(JNIEnv* env, jobject obj) {
  JNI_LOGD(kWwanTag, "%s", __func__);
  WwanUnit& unit = wwanUnit();
  // A second init without a deinit in between keeps the first object as the target of the
  // callbacks.
  if (!unit.javaObj.held()) unit.javaObj.set(env, obj);
  {
    std::lock_guard<std::mutex> lock(unit.classMutex);
    // The classes are fetched here, on a thread that came from Java. On a thread attached from
    // native code, FindClass would search the system class loader, which does not know application
    // classes.
    if (unit.bsInfoClass == nullptr) unit.bsInfoClass = newGlobalClass(env, kWwanTag, kBsInfoClass);
    if (unit.bsLocationClass == nullptr)
      unit.bsLocationClass = newGlobalClass(env, kWwanTag, kBsLocationClass);
    if (unit.bsSpecialClass == nullptr)
      unit.bsSpecialClass = newGlobalClass(env, kWwanTag, kBsSpecialClass);
    lookUpFields(env, unit);
  }
  sp<ILocHidlWWANDBReceiver> receiver = getWwanReceiverIface();
  if (receiver == nullptr) {
    JNI_LOGE(kWwanTag, "WWANDBReceiver Iface NULL !");
    return;
  }
  sp<ILocHidlWWANDBReceiverCallback> cb;
  {
    std::lock_guard<std::mutex> lock(unit.callbackMutex);
    // Created once and kept through deinit, so that later inits register the same object again.
    if (unit.callback == nullptr) unit.callback = new LocHidlWWANDBReceiverCallback();
    cb = unit.callback;
  }
  registerWwanCallback(receiver, cb);
}

void WWANDBReceiver_deinit(JNIEnv* env, jobject) {
  JNI_LOGD(kWwanTag, "%s", __func__);
  WwanUnit& unit = wwanUnit();
  // Cleared first, so that callbacks still under way lose their target before the classes are
  // released.
  unit.javaObj.clear(env);
  {
    std::lock_guard<std::mutex> lock(unit.classMutex);
    // Loops over the addresses of the members, so that the null is written back into the unit and
    // neither a second deinit nor the next init uses a deleted reference.
    for (jclass* c : {&unit.bsInfoClass, &unit.bsLocationClass, &unit.bsSpecialClass}) {
      if (*c != nullptr) env->DeleteGlobalRef(*c);
      *c = nullptr;
    }
  }
  sp<ILocHidlWWANDBReceiver> receiver = getWwanReceiverIface();
  if (receiver == nullptr) {
    JNI_LOGE(kWwanTag, "WWANDBReceiver Iface NULL !");
    return;
  }
  JNI_TRACE_CALL(kWwanTag);
  receiver->unregisterWWANDBUpdater();
}

jint WWANDBReceiver_requestBSList(JNIEnv*, jobject, jint expireInDays) {
  JNI_LOGD(kWwanTag, "%s", __func__);
  sp<ILocHidlWWANDBReceiver> receiver = getWwanReceiverIface();
  if (receiver == nullptr) {
    JNI_LOGE(kWwanTag, "WWANDBReceiver Iface NULL !");
    // The result is 0 on both paths, so Java cannot tell from it whether the request went out; a
    // missing service shows only in the log.
    return 0;
  }
  JNI_TRACE_CALL(kWwanTag);
  transportOk(kWwanTag, receiver->sendBSListRequest(expireInDays));
  return 0;
}

// Converts both Java arrays into HIDL structures and sends them in one call. Either array may be
// null and then counts as empty, so a push with two nulls still reaches the service, with both
// counts 0.
jint WWANDBReceiver_pushWWANDB(JNIEnv* env, jobject, jobjectArray locations, jobjectArray specials,
                               jint daysValid) {
  sp<ILocHidlWWANDBReceiver> receiver = getWwanReceiverIface();
  if (receiver == nullptr) return kPushNoService;
  JNI_LOGD(kWwanTag, "DBRecJNI: pushWWANDB\n");
  WwanUnit& unit = wwanUnit();
  std::vector<ILocHidlWWANDBReceiver::LocHidlBsLocationData> locs;
  std::vector<ILocHidlWWANDBReceiver::LocHidlBsSpecialInfo> specs;
  {
    // Keeps WWANDBReceiver_deinit from releasing the classes during the conversion, as a field ID
    // is valid only while its class is loaded. The block ends before the service is called, so the
    // lock is not held across that call.
    std::lock_guard<std::mutex> lock(unit.classMutex);
    if (locations != nullptr) {
      jsize n = env->GetArrayLength(locations);
      // 100 locations pass and 101 are refused as a whole; the list is not cut to fit.
      if (n > kMaxLocations) {
        JNI_LOGD(kWwanTag, "JNI hidl pushWWANDB: Max location Data size exceeded %d", n);
        return kPushTooMany;
      }
      JNI_LOGD(kWwanTag, "JNI hidl pushWWANDB: Location Data size %d", n);
      // A null field ID must not be passed to JNI. An empty array needs no IDs and passes.
      if (n > 0 && unit.locAltRel == nullptr) return kPushBadEntry;
      locs.resize(static_cast<size_t>(n));
      for (jsize i = 0; i < n; i++) {
        jobject e = env->GetObjectArrayElement(locations, i);
        // One null entry refuses the whole push, including the entries already converted.
        if (e == nullptr) return kPushBadEntry;
        auto& o = locs[static_cast<size_t>(i)];
        // Reads an int field and keeps its low byte: 67 stays 67, 300 becomes 44 and -1 becomes
        // 255.
        auto byteOf = [&](jfieldID f) { return static_cast<uint8_t>(env->GetIntField(e, f)); };
        o.cellType = byteOf(unit.locType);
        uint32_t* region[4] = {&o.cellRegionID1, &o.cellRegionID2, &o.cellRegionID3,
                               &o.cellRegionID4};
        // The cast restores the unsigned value, so -1 in Java becomes 4294967295.
        for (int k = 0; k < 4; k++)
          *region[k] = static_cast<uint32_t>(env->GetIntField(e, unit.locRegion[k]));
        o.latitude = env->GetFloatField(e, unit.locLat);
        o.longitude = env->GetFloatField(e, unit.locLon);
        o.valid_bits = byteOf(unit.locValid);
        o.horizontal_coverage_radius = env->GetFloatField(e, unit.locRadius);
        o.horizontal_confidence = byteOf(unit.locHConf);
        o.horizontal_reliability = byteOf(unit.locHRel);
        o.altitude = env->GetFloatField(e, unit.locAlt);
        o.altitude_uncertainty = env->GetFloatField(e, unit.locAltUnc);
        // The confidence is a Java float: truncated, then cut to a byte.
        float conf = env->GetFloatField(e, unit.locAltConf);
        // The range is tested first because converting a float outside int32_t is undefined in
        // C++. 67.9 gives 67, and 300.5 gives 300 and then 44. NaN fails both comparisons and
        // gives 0.
        o.altitude_confidence = conf > -2147483648.0f && conf < 2147483648.0f
                                    ? static_cast<uint8_t>(static_cast<int32_t>(conf))
                                    : 0;
        o.altitude_reliability = byteOf(unit.locAltRel);
        // Released within the loop, because local references would otherwise gather until the
        // native returns, and their number is limited.
        env->DeleteLocalRef(e);
      }
    } else {
      JNI_LOGD(kWwanTag, "hidl pushWWANDB: NO Location Data");
    }
    if (specials != nullptr) {
      jsize m = env->GetArrayLength(specials);
      // The count travels as a signed 16-bit value.
      if (m > 0x7FFF) return kPushTooMany;
      // The same guard as for the locations, for the IDs of the special entries.
      if (m > 0 && unit.specInfo == nullptr) return kPushBadEntry;
      specs.resize(static_cast<size_t>(m));
      for (jsize i = 0; i < m; i++) {
        jobject e = env->GetObjectArrayElement(specials, i);
        // Has a code of its own, so Java can tell a null special entry (6) from a null location
        // (3).
        if (e == nullptr) return kPushNullSpecial;
        auto& o = specs[static_cast<size_t>(i)];
        o.cellType = static_cast<uint8_t>(env->GetIntField(e, unit.specType));
        uint32_t* region[4] = {&o.cellRegionID1, &o.cellRegionID2, &o.cellRegionID3,
                               &o.cellRegionID4};
        for (int k = 0; k < 4; k++)
          *region[k] = static_cast<uint32_t>(env->GetIntField(e, unit.specRegion[k]));
        o.info = static_cast<uint8_t>(env->GetIntField(e, unit.specInfo));
        // Matters more here than for the locations, as up to 32767 entries are let through.
        env->DeleteLocalRef(e);
      }
    } else {
      // Leads to no error result: the push goes on with an empty list, and the locations are still
      // sent.
      JNI_LOGD(kWwanTag, "pushWWANDB: Fail to push location Data");
    }
  }
  hidl_vec<ILocHidlWWANDBReceiver::LocHidlBsLocationData> locVec(locs);
  hidl_vec<ILocHidlWWANDBReceiver::LocHidlBsSpecialInfo> specVec(specs);
  JNI_TRACE_CALL(kWwanTag);
  // The casts keep the values, since the counts were limited above to 100 and 32767. One entry
  // more, 32768, would arrive as -32768.
  receiver->pushBSWWANDB(locVec, static_cast<int16_t>(locs.size()), specVec,
                         static_cast<int16_t>(specs.size()), daysValid);
  return kPushDone;
}

// The slashes and semicolons in the descriptors are part of the match with Java. Renaming or
// moving a data class means changing it here, in its class constant, and for BSInfo also in the
// descriptor of onBSListAvailable.
const JNINativeMethod kWwanMethods[] = {
    LOCSVC_NATIVE("native_wwan_db_receiver_class_init", "()V", WWANDBReceiver_class_init),
    LOCSVC_NATIVE("native_wwan_db_receiver_init", "()V", WWANDBReceiver_init),
    LOCSVC_NATIVE("native_wwan_db_receiver_deinit", "()V", WWANDBReceiver_deinit),
    LOCSVC_NATIVE("native_wwan_db_receiver_request_bs_list", "(I)I", WWANDBReceiver_requestBSList),
    LOCSVC_NATIVE(
        "native_wwan_db_receiver_push_ad",
        "([Lcom/hlv/wwandbreceiver/BSLocationData;[Lcom/hlv/wwandbreceiver/BSSpecialInfo;I)I",
        WWANDBReceiver_pushWWANDB),
};

}  // namespace wwan_db_receiver_unit

int register_WWANDBReceiver(JNIEnv* env) {
  // The length is derived from the table, so entries can be added there alone.
  return jniRegisterNativeMethods(
      env, "com/halvern/location/pivra/wwandbreceiver/WWANDBReceiver",
      wwan_db_receiver_unit::kWwanMethods,
      sizeof(wwan_db_receiver_unit::kWwanMethods) / sizeof(wwan_db_receiver_unit::kWwanMethods[0]));
}

}  // namespace locsvc_jni
