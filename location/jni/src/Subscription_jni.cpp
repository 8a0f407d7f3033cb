// Natives of com/halvern/location/osagent/OsAgent: operating-system data
// items from the Java OS agent to the subscription extension, and the
// location stack's subscription requests back to the agent.
#include <nativehelper/JNIHelp.h>
#include <vendor/hlv/gnss/1.1/ILocHidlPivraSubscription.h>

#include <string>
#include <vector>

#include "utils_jni.h"

namespace locsvc_jni {

// Everything of this unit, apart from its registration.
namespace subscription_unit {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::vendor::hlv::gnss::V1_0::ILocHidlPivraSubscription;
using ::vendor::hlv::gnss::V1_0::ILocHidlPivraSubscriptionCallback;
using Sub = ILocHidlPivraSubscription;

constexpr const char* kSubTag = "LocSvc_HIDL_Subscription_jni";
// An upper bound, not a required length: macOf passes shorter arrays on at their own length.
constexpr size_t kMacLength = 6;
constexpr size_t kMaxSsid = 31;

// State shared by the natives, which run on Java threads, and by the callback object, which the
// service calls on binder threads. classInit fills the method IDs, instanceInit sets the Java
// target and creates the callback, and instanceDeinit clears the target only.
struct SubscriptionUnit {
  LinkedHandle<Sub> subscription{kSubTag, __FILE__,
                                 "%s] ILocHidlPivraSubscription died with cookie: %lu", true};
  JavaTarget javaObj;
  // Looked up once in classInit and then used from callback threads. That works because a method
  // ID, unlike a local reference, is not bound to a thread and stays valid while its class is
  // loaded.
  jmethodID subscribe = nullptr, unsubscribe = nullptr, requestData = nullptr,
            unsubscribeAll = nullptr, turnOn = nullptr, turnOff = nullptr;
  // Guards only the callback pointer below. Users copy the pointer under the lock and release it
  // before they call the service, so no binder call is made with the mutex held.
  std::mutex callbackMutex;
  sp<ILocHidlPivraSubscriptionCallback> callback;
};
SubscriptionUnit& subUnit() {
  // Never deleted, so a callback that arrives during process exit still finds the unit in place.
  static SubscriptionUnit* unit = new SubscriptionUnit();
  return *unit;
}

sp<Sub> getSubscriptionIface() {
  return subUnit().subscription.acquire([]() -> sp<Sub> {
    auto root = getGnssVendorService(kSubTag);
    if (root == nullptr) return nullptr;
    auto ext = root->getExtensionLocHidlPivraSubscription();
    // The order of the two tests matters: converting a Return whose transport failed aborts the
    // process, so isOk() must be asked before the cast.
    if (!ext.isOk() || static_cast<sp<Sub>>(ext) == nullptr) {
      JNI_LOGE(kSubTag, "Unable to get a handle to PivraSubscription");
      return nullptr;
    }
    return ext;
  });
}

// The extension, or null after "gnssSubscriptionIface null !" and the exit
// result 1.
sp<Sub> subOrLog() {
  sp<Sub> sub = getSubscriptionIface();
  if (sub == nullptr) {
    JNI_LOGE(kSubTag, "gnssSubscriptionIface null !");
    JNI_LOGV(kSubTag, "Exit Result %d", 1);
  }
  return sub;
}

// Makes an update call and ends with the exit result 0.
template <typename T>
void finish(const Return<T>& ret) {
  // The service call has already run by now, since its result is the argument. The exit result 0
  // is logged whatever that result is, so it tells that the call was made, not that it succeeded.
  transportOk(kSubTag, ret);
  JNI_LOGV(kSubTag, "Exit Result %d", 0);
}

// Carries the service's requests to the Java agent. The methods share one pattern: get an
// environment for the calling thread, give up quietly if there is none, then call the target with
// a method ID from classInit. They return Void() in either case, so the service does not learn
// whether Java was reached.
class PivraSubscriptionCallback : public ILocHidlPivraSubscriptionCallback {
 public:
  Return<void> requestData(const IdList& l) override {
    callWithIds("requestDataJNI", subUnit().requestData, l);
    return Void();
  }
  Return<void> updateSubscribe(const IdList& l, bool subscribe) override {
    // One HIDL callback serves two Java methods: the flag chooses subscribe or unsubscribe, and
    // both take the identifiers as one int array.
    callWithIds("updateSubscribeJNI", subscribe ? subUnit().subscribe : subUnit().unsubscribe, l);
    return Void();
  }
  Return<void> unsubscribeAll() override {
    JNI_LOGV(kSubTag, "%s", "unsubscribeAllJNI");
    JNIEnv* env = envOrLog();
    if (env == nullptr) return Void();
    callJavaTargetChecked(env, subUnit().javaObj, subUnit().unsubscribeAll, "unsubscribeAllJNI");
    JNI_LOGV(kSubTag, "Exit Result %d", 0);
    return Void();
  }
  Return<void> turnOnModule(int32_t id, int32_t timeout) override {
    JNI_LOGV(kSubTag, "%s", "turnOnModuleJNI");
    JNIEnv* env = envOrLog();
    if (env == nullptr) return Void();
    // id and timeout go as two ints in this order, matching the "(II)V" descriptor under which
    // turnOn was looked up.
    callJavaTargetChecked(env, subUnit().javaObj, subUnit().turnOn, "turnOnModuleJNI", id, timeout);
    JNI_LOGV(kSubTag, "Exit Result %d", 0);
    return Void();
  }
  Return<void> turnOffModule(int32_t id) override {
    JNI_LOGV(kSubTag, "%s", "turnOffModuleJNI");
    JNIEnv* env = envOrLog();
    if (env == nullptr) return Void();
    callJavaTargetChecked(env, subUnit().javaObj, subUnit().turnOff, "turnOffModuleJNI", id);
    JNI_LOGV(kSubTag, "Exit Result %d", 0);
    return Void();
  }

 private:
  // The environment for the calling thread, or null after an error line and the exit result 2.
  // Callers must test it before any JNI use.
  static JNIEnv* envOrLog() {
    JNIEnv* env = getCallbackEnv();
    if (env == nullptr) {
      JNI_LOGE(kSubTag, "getCallbackEnv() returned null");
      JNI_LOGV(kSubTag, "Exit Result %d", 2);
    }
    return env;
  }

  // Copies the identifiers into a new Java int array and passes it to the given method, which must
  // have the descriptor "([I)V". The name serves the log only. Exit result 3 means that the array
  // could not be made, and the request is then dropped.
  static void callWithIds(const char* name, jmethodID method, const IdList& l) {
    JNI_LOGV(kSubTag, "%s", name);
    JNIEnv* env = envOrLog();
    if (env == nullptr) return;
    jintArray ids = env->NewIntArray(static_cast<jsize>(l.size()));
    if (ids == nullptr) {
      // A failed NewIntArray leaves an OutOfMemoryError pending. No Java caller is waiting on this
      // thread to take it, and further JNI calls are not allowed while it is pending.
      env->ExceptionClear();
      JNI_LOGE(kSubTag, "env->NewIntArray returned null");
      JNI_LOGV(kSubTag, "Exit Result %d", 3);
      return;
    }
    // An empty list still reaches Java, as an array of length 0; only the copy is skipped.
    if (l.size() > 0) env->SetIntArrayRegion(ids, 0, static_cast<jsize>(l.size()), l.data());
    callJavaTargetChecked(env, subUnit().javaObj, method, name, ids);
    // A native thread attached to the VM has no Java frame whose return would free local
    // references, so without this line they would pile up with each callback.
    env->DeleteLocalRef(ids);
    JNI_LOGV(kSubTag, "Exit Result %d", 0);
  }
};

// Shared by instanceInit and the restore handler, so that a first registration and one after a
// service death are done in the same way.
void registerSubscriptionCallback(const sp<Sub>& sub,
                                  const sp<ILocHidlPivraSubscriptionCallback>& callback) {
  JNI_TRACE_CALL(kSubTag);
  transportOk(kSubTag, sub->init(callback));
}

// Must run before instanceInit, because the callbacks use the method IDs stored here. The handler
// is set before the first attempt to get the service, so it is in place for whatever handle that
// attempt yields.
void classInit(JNIEnv* env, jclass clazz) {
  JNI_LOGV(kSubTag, "%s", __func__);
  SubscriptionUnit& unit = subUnit();
  unit.subscribe = env->GetMethodID(clazz, "subscribe", "([I)V");
  unit.unsubscribe = env->GetMethodID(clazz, "unsubscribe", "([I)V");
  unit.requestData = env->GetMethodID(clazz, "requestData", "([I)V");
  unit.unsubscribeAll = env->GetMethodID(clazz, "unsubscribeAll", "()V");
  unit.turnOn = env->GetMethodID(clazz, "turnOn", "(II)V");
  unit.turnOff = env->GetMethodID(clazz, "turnOff", "(I)V");
  // A method that is not found leaves an exception pending, which would otherwise be thrown in
  // Java on return.
  if (env->ExceptionCheck()) env->ExceptionClear();
  // A new service after a death gets the callback again while the agent is
  // initialised; the service then asks for the subscriptions it keeps.
  unit.subscription.setRestore([](const sp<Sub>& sub) {
    sp<ILocHidlPivraSubscriptionCallback> callback;
    {
      // Only the copy is made under the lock; the registration below calls the service without it.
      // The copied sp keeps the callback alive meanwhile.
      std::lock_guard<std::mutex> lock(subUnit().callbackMutex);
      callback = subUnit().callback;
    }
    // The callback is null until the first instanceInit that finds the service. After
    // instanceDeinit it still exists, so the test of the Java target is what stops a closed agent
    // from being registered again.
    if (callback != nullptr && subUnit().javaObj.held())
      registerSubscriptionCallback(sub, callback);
  });
  getSubscriptionIface();
}

void instanceInit(JNIEnv* env, jobject obj) {
  JNI_LOGV(kSubTag, "%s", __func__);
  SubscriptionUnit& unit = subUnit();
  // The target is set before the callback is registered, because the service may call back as soon
  // as init reaches it.
  unit.javaObj.set(env, obj);
  sp<Sub> sub = subOrLog();
  if (sub == nullptr) return;
  sp<ILocHidlPivraSubscriptionCallback> callback;
  {
    std::lock_guard<std::mutex> lock(unit.callbackMutex);
    // One callback object serves the whole process: instanceDeinit leaves it in place, and the
    // next instanceInit registers the same one again.
    if (unit.callback == nullptr) unit.callback = new PivraSubscriptionCallback();
    callback = unit.callback;
  }
  registerSubscriptionCallback(sub, callback);
  JNI_LOGV(kSubTag, "Exit Result %d", 0);
}

void instanceDeinit(JNIEnv* env, jobject) {
  JNI_LOGV(kSubTag, "%s", __func__);
  // The Java target goes first, so that requests arriving while the service is still handling
  // deinit are no longer meant for the closing agent.
  subUnit().javaObj.clear(env);
  sp<Sub> sub = subOrLog();
  if (sub == nullptr) return;
  JNI_TRACE_CALL(kSubTag);
  finish(sub->deinit());
}

// Data items as (identifier, value) pairs: the two arrays must be of one
// length, and are read only within it.
void bool_dataitem_update(JNIEnv* env, jobject, jintArray ids, jbooleanArray values) {
  JNI_LOGV(kSubTag, "%s", __func__);
  sp<Sub> sub = subOrLog();
  if (sub == nullptr) return;
  // A null array counts as length 0. Null ids with three values therefore give 0 against 3 and are
  // refused, while two null arrays match and take the empty path below.
  jsize n = ids != nullptr ? env->GetArrayLength(ids) : 0;
  jsize m = values != nullptr ? env->GetArrayLength(values) : 0;
  if (n != m) {
    JNI_LOGE(kSubTag, "Invalid data item arrays: %d ids, %d values", n, m);
    JNI_LOGV(kSubTag, "Exit Result %d", 1);
    return;
  }
  // Nothing is sent for an empty update, yet it counts as success. Past this point both arrays are
  // known to be non-null, as their common length is above 0.
  if (n == 0) {
    JNI_LOGV(kSubTag, "Exit Result %d", 0);
    return;
  }
  std::vector<jint> idv(static_cast<size_t>(n));
  std::vector<jboolean> valv(static_cast<size_t>(n));
  env->GetIntArrayRegion(ids, 0, n, idv.data());
  env->GetBooleanArrayRegion(values, 0, n, valv.data());
  hidl_vec<Sub::BoolDataItem> items(static_cast<size_t>(n));
  // Pairs by index: ids {3, 7} with values {true, false} become {3, true} and {7, false}.
  for (size_t i = 0; i < items.size(); i++) items[i] = {idv[i], valv[i] != 0};
  JNI_TRACE_CALL(kSubTag);
  finish(sub->boolDataItemUpdate(items));
}

// The UTF-8 text of a Java string; empty when it is null or its characters
// cannot be had.
std::string utf8(JNIEnv* env, jstring s, bool* ok = nullptr) {
  // Set to true for a null string as well: *ok turns false only when the characters cannot be had.
  // A caller that must refuse null has to test for it itself.
  if (ok != nullptr) *ok = true;
  if (s == nullptr) return "";
  const char* chars = env->GetStringUTFChars(s, nullptr);
  if (chars == nullptr) {
    // GetStringUTFChars returns null with an exception pending, which must be cleared before the
    // caller goes on with further JNI calls.
    env->ExceptionClear();
    if (ok != nullptr) *ok = false;
    return "";
  }
  // The copy must be made before the release, after which chars is no longer valid. JNI writes
  // U+0000 as two non-zero bytes, so the copy does not stop early at such a character.
  std::string out(chars);
  env->ReleaseStringUTFChars(s, chars);
  return out;
}

void string_dataitem_update(JNIEnv* env, jobject, jint id, jstring text) {
  JNI_LOGV(kSubTag, "%s", __func__);
  sp<Sub> sub = subOrLog();
  if (sub == nullptr) return;
  bool ok = true;
  std::string value = utf8(env, text, &ok);
  // Both tests are needed, because utf8 reports true for a null string. An empty string passes and
  // is sent as an empty value.
  if (!ok || text == nullptr) {
    JNI_LOGE(kSubTag, "env->GetStringUTFChars returned null !");
    JNI_LOGV(kSubTag, "Exit Result %d", 2);
    return;
  }
  JNI_TRACE_CALL(kSubTag);
  finish(sub->stringDataItemUpdate(Sub::StringDataItem{id, hidl_string(value)}));
}

void networkinfo_update(JNIEnv* env, jobject, jboolean connected, jint type, jstring typeName,
                        jstring subTypeName, jboolean available, jboolean roaming) {
  JNI_LOGV(kSubTag, "%s", __func__);
  sp<Sub> sub = subOrLog();
  if (sub == nullptr) return;
  // The fields are filled by position, and connected, the first Java argument, comes fifth here,
  // between available and roaming. The three flags have one type, so a wrong order would compile.
  // A null name is sent as an empty string.
  Sub::NetworkInfoDataItem d{type,
                             hidl_string(utf8(env, typeName)),
                             hidl_string(utf8(env, subTypeName)),
                             available != 0,
                             connected != 0,
                             roaming != 0};
  JNI_TRACE_CALL(kSubTag);
  finish(sub->networkinfoUpdate(d));
}

void serviceinfo_update(JNIEnv* env, jobject, jint type, jstring carrier, jint mcc, jint mnc) {
  JNI_LOGV(kSubTag, "%s", __func__);
  sp<Sub> sub = subOrLog();
  if (sub == nullptr) return;
  // The carrier name is the second Java argument but the last field, after mcc and mnc. If it is
  // null, an empty name is sent and the numbers still go out.
  Sub::RilServiceInfoDataItem d{type, mcc, mnc, hidl_string(utf8(env, carrier))};
  JNI_TRACE_CALL(kSubTag);
  finish(sub->serviceinfoUpdate(d));
}

void cell_update_lte(JNIEnv*, jobject, jint a1, jint a2, jint a3, jint a4, jint a5, jint a6,
                     jint a7, jint a8) {
  JNI_LOGV(kSubTag, "%s", __func__);
  sp<Sub> sub = subOrLog();
  if (sub == nullptr) return;
  JNI_TRACE_CALL(kSubTag);
  // The eight values are passed on by position and unchecked, so the order of the Java arguments
  // has to be that of the fields.
  finish(sub->cellLteUpdate(Sub::CellLteDataItem{a1, a2, a3, a4, a5, a6, a7, a8}));
}

void cell_update_gw(JNIEnv*, jobject, jint a1, jint a2, jint a3, jint a4, jint a5, jint a6,
                    jint a7) {
  JNI_LOGV(kSubTag, "%s", __func__);
  sp<Sub> sub = subOrLog();
  if (sub == nullptr) return;
  JNI_TRACE_CALL(kSubTag);
  // Seven values, again by position: one fewer than for LTE, so the two calls are not
  // interchangeable.
  finish(sub->cellGwUpdate(Sub::CellGwDataItem{a1, a2, a3, a4, a5, a6, a7}));
}

void cell_update_cdma(JNIEnv*, jobject, jint a1, jint a2, jint a3, jint a4, jint a5, jint a6,
                      jint a7, jboolean a8, jint a9, jint a10) {
  JNI_LOGV(kSubTag, "%s", __func__);
  sp<Sub> sub = subOrLog();
  if (sub == nullptr) return;
  JNI_TRACE_CALL(kSubTag);
  // The order changes here: the flag a8 moves to the end, behind a9 and a10. An int and a bool
  // convert into each other, so keep this in mind when fields are added.
  finish(sub->cellCdmaUpdate(Sub::CellCdmaDataItem{a1, a2, a3, a4, a5, a6, a7, a9, a10, a8 != 0}));
}

void cell_update_ooo(JNIEnv*, jobject, jint status, jint mask) {
  JNI_LOGV(kSubTag, "%s", __func__);
  sp<Sub> sub = subOrLog();
  if (sub == nullptr) return;
  JNI_TRACE_CALL(kSubTag);
  finish(sub->cellOooUpdate(Sub::CellOooDataItem{status, mask}));
}

void service_state_update(JNIEnv*, jobject, jint state) {
  JNI_LOGV(kSubTag, "%s", __func__);
  sp<Sub> sub = subOrLog();
  if (sub == nullptr) return;
  JNI_TRACE_CALL(kSubTag);
  finish(sub->serviceStateUpdate(Sub::ServiceStateDataItem{state}));
}

void screen_status_update(JNIEnv*, jobject, jboolean on) {
  JNI_LOGV(kSubTag, "%s", __func__);
  sp<Sub> sub = subOrLog();
  if (sub == nullptr) return;
  JNI_TRACE_CALL(kSubTag);
  finish(sub->screenStatusUpdate(Sub::ScreenStatusDataItem{on != 0}));
}

void power_connect_status_update(JNIEnv*, jobject, jboolean on) {
  JNI_LOGV(kSubTag, "%s", __func__);
  sp<Sub> sub = subOrLog();
  if (sub == nullptr) return;
  JNI_TRACE_CALL(kSubTag);
  finish(sub->powerConnectStatusUpdate(Sub::PowerConnectStatusDataItem{on != 0}));
}

void timezone_change_update(JNIEnv*, jobject, jlong t, jint raw, jint dst) {
  JNI_LOGV(kSubTag, "%s", __func__);
  sp<Sub> sub = subOrLog();
  if (sub == nullptr) return;
  JNI_TRACE_CALL(kSubTag);
  // Built like the item in time_change_update, but the two are separate types with separate
  // service calls, so a change to one does not reach the other.
  finish(sub->timezoneChangeUpdate(Sub::TimeZoneChangeDataItem{t, raw, dst}));
}

void time_change_update(JNIEnv*, jobject, jlong t, jint raw, jint dst) {
  JNI_LOGV(kSubTag, "%s", __func__);
  sp<Sub> sub = subOrLog();
  if (sub == nullptr) return;
  JNI_TRACE_CALL(kSubTag);
  finish(sub->timeChangeUpdate(Sub::TimeChangeDataItem{t, raw, dst}));
}

void shutdown_update(JNIEnv*, jobject) {
  JNI_LOGV(kSubTag, "%s", __func__);
  sp<Sub> sub = subOrLog();
  if (sub == nullptr) return;
  JNI_TRACE_CALL(kSubTag);
  finish(sub->shutdownUpdate());
}

// Up to six address bytes, read within the Java array.
hidl_vec<uint8_t> macOf(JNIEnv* env, jbyteArray mac) {
  if (mac == nullptr) return hidl_vec<uint8_t>();
  jsize n = env->GetArrayLength(mac);
  // An array of 8 bytes gives its first 6, and one of 4 gives 4; there is no padding. A null array
  // gives an empty vector.
  size_t take = static_cast<size_t>(n) < kMacLength ? static_cast<size_t>(n) : kMacLength;
  hidl_vec<uint8_t> out(take);
  if (take > 0)
    env->GetByteArrayRegion(mac, 0, static_cast<jsize>(take), reinterpret_cast<jbyte*>(out.data()));
  return out;
}

void wifi_supplicant_status_update(JNIEnv* env, jobject, jint state, jint macValid, jbyteArray mac,
                                   jint ssidValid, jcharArray ssid) {
  JNI_LOGV(kSubTag, "%s", __func__);
  sp<Sub> sub = subOrLog();
  if (sub == nullptr) return;
  // The braces zero the fields, so an address or name that is not copied below goes out empty.
  Sub::WifiSupplicantStatusDataItem d{};
  d.state = state;
  d.apMacAddressValid = macValid != 0;
  d.apSsidValid = ssidValid != 0;
  // The array is not even looked at when the Java side marks the address as not valid.
  if (macValid != 0) d.apMacAddress = macOf(env, mac);
  if (ssidValid != 0 && ssid != nullptr) {
    jsize n = env->GetArrayLength(ssid);
    std::vector<jchar> chars(static_cast<size_t>(n));
    if (n > 0) env->GetCharArrayRegion(ssid, 0, n, chars.data());
    // A quoted name loses its quotes; at most 31 characters, low 8 bits each.
    jsize q = n > 0 && chars[0] == 0x22 ? 1 : 0;
    std::string text;
    // The quote offset q is applied at both ends. The name "ab" in quotes has n = 4 and q = 1, so
    // indexes 1 and 2 are taken. A lone quote has n = 1, so the loop does not run and the text is
    // empty. A quoted name of 40 characters stops at 31.
    for (jsize i = q; i < n - q && text.size() < kMaxSsid; i++)
      text.push_back(static_cast<char>(chars[static_cast<size_t>(i)] & 0xff));
    d.apSsid = hidl_string(text);
  }
  JNI_TRACE_CALL(kSubTag);
  finish(sub->wifiSupplicantStatusUpdate(d));
}

// Builds the item for both kinds of Bluetooth scan. The error cause is set in any case; signal
// strength, address and times are copied only from a valid scan and otherwise stay zero or empty,
// whatever Java passed.
Sub::BtDeviceScanDetailsDataItem scanOf(JNIEnv* env, jboolean valid, jint rssi, jbyteArray mac,
                                        jlong t1, jlong t2, jlong t3, jint cause) {
  Sub::BtDeviceScanDetailsDataItem d{};
  d.validSrnData = valid != 0;
  d.errorCause = cause;
  if (d.validSrnData) {
    d.apSrnRssi = rssi;
    d.apSrnMacAddress = macOf(env, mac);
    d.apSrnTimestamp = t1;
    d.requestTimestamp = t2;
    d.receiveTimestamp = t3;
  }
  return d;
}

void btle_scan_data_inject(JNIEnv* env, jobject, jboolean valid, jint rssi, jbyteArray mac,
                           jlong t1, jlong t2, jlong t3, jint cause) {
  JNI_LOGV(kSubTag, "%s", __func__);
  sp<Sub> sub = subOrLog();
  if (sub == nullptr) return;
  JNI_TRACE_CALL(kSubTag);
  // The same item type as for classic scans; only the service call tells the two apart.
  finish(sub->btleScanDataInject(scanOf(env, valid, rssi, mac, t1, t2, t3, cause)));
}

void bt_classic_scan_data_inject(JNIEnv* env, jobject, jboolean valid, jint rssi, jbyteArray mac,
                                 jlong t1, jlong t2, jlong t3, jint cause) {
  JNI_LOGV(kSubTag, "%s", __func__);
  sp<Sub> sub = subOrLog();
  if (sub == nullptr) return;
  JNI_TRACE_CALL(kSubTag);
  finish(sub->btClassicScanDataInject(scanOf(env, valid, rssi, mac, t1, t2, t3, cause)));
}

void battery_level_update(JNIEnv*, jobject, jint level) {
  JNI_LOGV(kSubTag, "%s", __func__);
  sp<Sub> sub = getSubscriptionIface();
  // The battery call belongs to version 1.1 of the extension, while the shared handle has the 1.0
  // type. A service that offers only 1.0 gives null here and ends with the exit result 1, as a
  // missing service does.
  auto sub11 = ::vendor::hlv::gnss::V1_1::ILocHidlPivraSubscription::castFrom(sub);
  if (sub11 == nullptr) {
    JNI_LOGE(kSubTag, "gnssSubscriptionIface null !");
    JNI_LOGV(kSubTag, "Exit Result %d", 1);
    return;
  }
  JNI_TRACE_CALL(kSubTag);
  // Only the low byte travels: 85 stays 85, but 300 would arrive as 44 and -1 as 255.
  finish(sub11->batteryLevelUpdate({static_cast<uint8_t>(level & 0xff)}));
}

// Name and descriptor must match the native declaration in Java, and the descriptor must match the
// C++ parameters after the environment and the object. In
// "(ZILjava/lang/String;Ljava/lang/String;ZZ)V", for instance, the leading Z is connected and the
// last two are available and roaming.
const JNINativeMethod kSubMethods[] = {
    LOCSVC_NATIVE("native_subscription_class_init", "()V", classInit),
    LOCSVC_NATIVE("native_subscription_init", "()V", instanceInit),
    LOCSVC_NATIVE("native_subscription_deinit", "()V", instanceDeinit),
    LOCSVC_NATIVE("native_bool_dataitem_update", "([I[Z)V", bool_dataitem_update),
    LOCSVC_NATIVE("native_string_dataitem_update", "(ILjava/lang/String;)V",
                  string_dataitem_update),
    LOCSVC_NATIVE("native_networkinfo_update", "(ZILjava/lang/String;Ljava/lang/String;ZZ)V",
                  networkinfo_update),
    LOCSVC_NATIVE("native_serviceinfo_update", "(ILjava/lang/String;II)V", serviceinfo_update),
    LOCSVC_NATIVE("native_cell_update_lte", "(IIIIIIII)V", cell_update_lte),
    LOCSVC_NATIVE("native_cell_update_gw", "(IIIIIII)V", cell_update_gw),
    LOCSVC_NATIVE("native_cell_update_cdma", "(IIIIIIIZII)V", cell_update_cdma),
    LOCSVC_NATIVE("native_cell_update_ooo", "(II)V", cell_update_ooo),
    LOCSVC_NATIVE("native_service_state_update", "(I)V", service_state_update),
    LOCSVC_NATIVE("native_screen_status_update", "(Z)V", screen_status_update),
    LOCSVC_NATIVE("native_power_connect_status_update", "(Z)V", power_connect_status_update),
    LOCSVC_NATIVE("native_timezone_change_update", "(JII)V", timezone_change_update),
    LOCSVC_NATIVE("native_time_change_update", "(JII)V", time_change_update),
    LOCSVC_NATIVE("native_shutdown_update", "()V", shutdown_update),
    LOCSVC_NATIVE("native_wifi_supplicant_status_update", "(II[BI[C)V",
                  wifi_supplicant_status_update),
    LOCSVC_NATIVE("native_btle_scan_data_inject", "(ZI[BJJJI)V", btle_scan_data_inject),
    LOCSVC_NATIVE("native_bt_classic_scan_data_inject", "(ZI[BJJJI)V", bt_classic_scan_data_inject),
    LOCSVC_NATIVE("native_battery_level_update", "(I)V", battery_level_update),
};

}  // namespace subscription_unit

int register_Subscription(JNIEnv* env) {
  // The count is worked out from the table, so a new entry needs no change here.
  return jniRegisterNativeMethods(
      env, "com/halvern/location/osagent/OsAgent", subscription_unit::kSubMethods,
      sizeof(subscription_unit::kSubMethods) / sizeof(subscription_unit::kSubMethods[0]));
}

}  // namespace locsvc_jni
