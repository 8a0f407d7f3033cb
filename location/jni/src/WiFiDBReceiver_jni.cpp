// Natives of com/halvern/location/pivra/wifidbreceiver/WiFiDBReceiver: access
// point positions pushed from Java to the location stack, and the stack's
// access point lists, status and service requests back to Java.
#include <nativehelper/JNIHelp.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <vector>

#include "utils_jni.h"

namespace locsvc_jni {

// Everything of this unit, apart from its registration.
namespace wifi_db_receiver_unit {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::vendor::hlv::gnss::V1_0::ILocHidlWiFiDBReceiver;
using ::vendor::hlv::gnss::V1_0::ILocHidlWiFiDBReceiverCallback;

constexpr const char* kWifiTag = "LocSvc_HIDL_WiFiDBReceiver_jni";
// Slash-separated names, the form FindClass takes. The signature strings in
// WiFiDBReceiver_class_init and kWifiMethods spell the same classes again, so a renamed Java class
// has to be changed there too.
constexpr const char* kApInfoClass = "com/hlv/wifidbreceiver/APInfo";
constexpr const char* kApLocationClass = "com/hlv/wifidbreceiver/APLocationData";
constexpr const char* kApSpecialClass = "com/hlv/wifidbreceiver/APSpecialInfo";
// Most locations in one push.
constexpr jsize kMaxLocations = 500;

// Result codes of a push.
constexpr jint kPushDone = 0;
// These values go back to Java unchanged as the result of WiFiDBReceiver_pushWiFiDB.
constexpr jint kPushNoService = 1;
constexpr jint kPushNoMac = 2;
constexpr jint kPushBadEntry = 3;
constexpr jint kPushTooMany = 4;
// Given for a null element in the array of special entries; a null element in the array of
// locations gives kPushBadEntry instead.
constexpr jint kPushNullSpecial = 6;

// State shared by the natives, which Java calls, and the callbacks, which run on the service's
// threads. It uses two separate locks: classMutex covers the class references and field
// identifiers, callbackMutex the callback pointer.
struct WifiUnit {
  LinkedHandle<ILocHidlWiFiDBReceiver> receiver{
      kWifiTag, __FILE__, "%s] ILocHidlWiFiDBReceiver died with cookie: %lu", true};
  JavaTarget javaObj;
  // Class references (init to deinit) and the identifiers found with them,
  // read by callbacks under the lock.
  std::mutex classMutex;
  // Null means not found yet or released by deinit. That is how init knows what to look up, so a
  // deleted reference must be set back to null.
  jclass apInfoClass = nullptr;
  jclass apLocationClass = nullptr;
  jclass apSpecialClass = nullptr;
  jmethodID apInfoCtor = nullptr;
  // The indices 0 to 3 of infoRegion stand for mCellRegionID1 to mCellRegionID4 and are filled
  // from cell_id1 to cell_id4 in the same order.
  jfieldID infoMac = nullptr, infoCellType = nullptr, infoRegion[4] = {}, infoSsid = nullptr;
  jfieldID locMac = nullptr, locLat = nullptr, locLon = nullptr, locRange = nullptr,
           locError = nullptr, locReliability = nullptr, locValidBits = nullptr;
  jfieldID specialMac = nullptr, specialInfo = nullptr;
  jmethodID onAPListAvailable = nullptr;
  jmethodID onStatusUpdate = nullptr;
  jmethodID onServiceRequest = nullptr;
  std::mutex callbackMutex;
  // Null until init has first registered with a receiver. It outlives deinit, so a later init
  // registers the same object again.
  sp<ILocHidlWiFiDBReceiverCallback> callback;
  std::atomic<bool> vmAttached{false};  // the service asked for callback threads
};
// The object is created on first use and never deleted, so no destructor runs at process exit
// while a callback thread may still be using the locks or references.
WifiUnit& wifiUnit() {
  static WifiUnit* unit = new WifiUnit();
  return *unit;
}

// The lambda yields null when the root service is absent, the call fails in transport or the
// service has no such extension. Callers must test the result before using it.
sp<ILocHidlWiFiDBReceiver> getWifiDBReceiverIface() {
  return wifiUnit().receiver.acquire([]() -> sp<ILocHidlWiFiDBReceiver> {
    auto root = getGnssVendorService(kWifiTag);
    if (root == nullptr) return nullptr;
    auto ext = root->getExtensionLocHidlWiFiDBReceiver();
    // isOk() has to come first: taking the value out of a HIDL Return whose transport failed
    // aborts the process.
    if (!ext.isOk() || static_cast<sp<ILocHidlWiFiDBReceiver>>(ext) == nullptr) {
      JNI_LOGE(kWifiTag, "Unable to get a handle to WiFiDBReceiver extension !");
      return nullptr;
    }
    return ext;
  });
}

// The 12-digit text of a MAC: its low 24 bits first.
void macToText(uint64_t mac, char out[13]) {
  // Example: 0x665544332211 has the low half 0x332211 and the high half 0x665544, which gives
  // "332211665544". Bits above the 48th are masked off, so the text is 12 digits and its
  // terminator, exactly the 13 bytes of the buffer.
  snprintf(out, 13, "%06X%06X", static_cast<unsigned>(mac & 0xFFFFFFu),
           static_cast<unsigned>((mac >> 24) & 0xFFFFFFu));
}

// The MAC of a Java text made by macToText; false when it is not two groups
// of six hexadecimal digits.
bool textToMac(const char* text, uint64_t* mac) {
  // The format alone would also take a sign, a "0x" or blanks inside a group.
  for (int i = 0; i < 12; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  // A text shorter than 12 characters has already failed above at its terminator, which is no
  // hexadecimal digit, so nothing is read past its end.
  unsigned low = 0, high = 0;
  int used = 0;
  // %n stores the number of characters consumed and does not count in sscanf's result, so a full
  // match is 2. The test of text[12] refuses a 13th character. "332211665544" gives low 0x332211
  // and high 0x665544, hence 0x665544332211 again.
  if (sscanf(text, "%6X%6X%n", &low, &high, &used) != 2 || used != 12 || text[12] != '\0')
    return false;
  *mac = static_cast<uint64_t>(low) | (static_cast<uint64_t>(high) << 24);
  return true;
}

// The environment of a callback thread that the service asked to attach;
// null when it never asked or this thread is not attached.
JNIEnv* callbackEnv() { return wifiUnit().vmAttached.load() ? attachedThreadEnv() : nullptr; }

// The service's side of the unit. A data callback drops its event without an error when
// callbackEnv() gives null, so attachVmOnCallback must have succeeded before anything reaches
// Java.
class LocHidlWiFiDBReceiverCallback : public ILocHidlWiFiDBReceiverCallback {
 public:
  Return<void> apListUpdateCallback(const hidl_vec<LocHidlApInfo>& list, int32_t size) override {
    JNI_TRACE_CB(kWifiTag);
    JNIEnv* env = callbackEnv();
    if (env == nullptr) return Void();
    WifiUnit& unit = wifiUnit();
    // classMutex goes along with the class reference because deinit deletes that reference under
    // the same lock. The lambda fills one APInfo from one entry of the list.
    deliverObjectList(env, unit.javaObj, unit.classMutex, unit.apInfoClass, unit.apInfoCtor,
                      unit.onAPListAvailable, list, size, "apListUpdateCallback",
                      [&unit](JNIEnv* e, jobject info, const LocHidlApInfo& entry) {
                        fillApInfo(e, unit, info, entry);
                      });
    return Void();
  }

  Return<void> statusUpdateCallback(bool status, const hidl_string& reason) override {
    JNI_TRACE_CB(kWifiTag);
    JNIEnv* env = callbackEnv();
    if (env == nullptr) return Void();
    jstring text = env->NewStringUTF(reason.c_str());
    // A failed NewStringUTF leaves an exception pending, and Java must not be called with one.
    // After clearing it the status is still delivered, with a null reason.
    if (text == nullptr) env->ExceptionClear();
    callJavaTargetChecked(env, wifiUnit().javaObj, wifiUnit().onStatusUpdate,
                          "statusUpdateCallback", static_cast<jboolean>(status), text);
    // On an attached native thread no Java frame returns to free local references, so they would
    // pile up until the thread detaches.
    if (text != nullptr) env->DeleteLocalRef(text);
    return Void();
  }

  Return<void> serviceRequestCallback() override {
    JNI_TRACE_CB(kWifiTag);
    JNIEnv* env = callbackEnv();
    if (env == nullptr) return Void();
    callJavaTargetChecked(env, wifiUnit().javaObj, wifiUnit().onServiceRequest,
                          "serviceRequestCallback");
    return Void();
  }

  // The thread is attached once and detached when it ends.
  Return<void> attachVmOnCallback() override {
    JNI_TRACE_CB(kWifiTag);
    // The flag is shared by all threads while an attachment belongs to one thread. That is why
    // callbackEnv() checks both the flag and the current thread.
    if (attachCallbackThread(kWifiTag, "WFD Service Callback Thread") != nullptr)
      wifiUnit().vmAttached = true;
    return Void();
  }

 private:
  // Copies one entry into an APInfo that has already been constructed. Failed allocations are not
  // reported: without the MAC text no field is set, without the byte array just the name is
  // missing.
  static void fillApInfo(JNIEnv* env, WifiUnit& unit, jobject info, const LocHidlApInfo& e) {
    char text[13];
    macToText(e.mac_R48b, text);
    jstring mac = env->NewStringUTF(text);
    if (mac == nullptr) {
      env->ExceptionClear();
      return;  // the object keeps its defaults
    }
    env->SetObjectField(info, unit.infoMac, mac);
    env->DeleteLocalRef(mac);
    env->SetIntField(info, unit.infoCellType, e.cell_type);
    // Held as unsigned 16-bit values, so 0xFFFF reaches Java as 65535 and not as -1.
    const uint16_t region[4] = {e.cell_id1, e.cell_id2, e.cell_id3, e.cell_id4};
    for (int k = 0; k < 4; k++) env->SetIntField(info, unit.infoRegion[k], region[k]);
    // The name's valid length is trusted only as far as the name.
    jsize n = e.ssid_valid_byte_count < e.ssid.size() ? e.ssid_valid_byte_count
                                                      : static_cast<jsize>(e.ssid.size());
    // The name goes over as raw bytes, since an SSID need not be valid text. With a name of 5
    // bytes, a valid count of 32 gives n = 5 and a count of 3 gives n = 3. With n = 0 Java gets an
    // empty array, not null.
    jbyteArray ssid = env->NewByteArray(n);
    if (ssid == nullptr) {
      env->ExceptionClear();
      return;
    }
    if (n > 0) env->SetByteArrayRegion(ssid, 0, n, reinterpret_cast<const jbyte*>(e.ssid.c_str()));
    env->SetObjectField(info, unit.infoSsid, ssid);
    env->DeleteLocalRef(ssid);
  }
};

// Creates the callback on the first call and returns the same object afterwards; the lock keeps
// two threads from creating one each.
sp<ILocHidlWiFiDBReceiverCallback> unitCallback() {
  std::lock_guard<std::mutex> lock(wifiUnit().callbackMutex);
  if (wifiUnit().callback == nullptr) wifiUnit().callback = new LocHidlWiFiDBReceiverCallback();
  return wifiUnit().callback;
}

// Used by init and by the restore hook, so a receiver acquired anew goes through the same two
// steps. The updater is registered only after the receiver's init has answered true.
void registerWifiCallback(const sp<ILocHidlWiFiDBReceiver>& receiver,
                          const sp<ILocHidlWiFiDBReceiverCallback>& cb) {
  JNI_TRACE_CALL(kWifiTag);
  Return<bool> ok = receiver->init(cb);
  if (!ok.isOk() || !ok.withDefault(false)) {
    JNI_LOGE(kWifiTag, "Error invoking HIDL API [%s]", ok.description().c_str());
    return;
  }
  JNI_TRACE_CALL(kWifiTag);
  transportOk(kWifiTag, receiver->registerWiFiDBUpdater(cb));
}

// Has to run before init: it stores the method identifiers that the callbacks use and sets the
// restore hook before this unit first acquires the receiver.
void WiFiDBReceiver_class_init(JNIEnv* env, jclass clazz) {
  JNI_LOGD(kWifiTag, "%s", __func__);
  WifiUnit& unit = wifiUnit();
  unit.onAPListAvailable =
      env->GetMethodID(clazz, "onAPListAvailable", "([Lcom/hlv/wifidbreceiver/APInfo;)V");
  unit.onStatusUpdate = env->GetMethodID(clazz, "onStatusUpdate", "(ZLjava/lang/String;)V");
  unit.onServiceRequest = env->GetMethodID(clazz, "onServiceRequest", "()V");
  if (env->ExceptionCheck()) env->ExceptionClear();
  // A receiver acquired anew after a death gets the callback again once
  // Java has initialised it.
  unit.receiver.setRestore([](const sp<ILocHidlWiFiDBReceiver>& receiver) {
    sp<ILocHidlWiFiDBReceiverCallback> cb;
    {
      // The pointer is copied under the lock and used after its release, so no call to the service
      // is made while callbackMutex is held.
      std::lock_guard<std::mutex> lock(wifiUnit().callbackMutex);
      cb = wifiUnit().callback;
    }
    // The callback object survives deinit, so it alone does not show that Java is still
    // interested. held() is false after deinit and prevents a registration nobody asked for.
    if (cb != nullptr && wifiUnit().javaObj.held()) registerWifiCallback(receiver, cb);
  });
  getWifiDBReceiverIface();
}

// The caller holds classMutex. A class that was not found is skipped, so its identifiers are not
// looked up on a null class.
void lookUpFields(JNIEnv* env, WifiUnit& unit) {
  if (unit.apInfoClass != nullptr) {
    unit.apInfoCtor = env->GetMethodID(unit.apInfoClass, "<init>", "()V");
    unit.infoMac = env->GetFieldID(unit.apInfoClass, "mMacAddress", "Ljava/lang/String;");
    unit.infoCellType = env->GetFieldID(unit.apInfoClass, "mCellType", "I");
    const char* regions[4] = {"mCellRegionID1", "mCellRegionID2", "mCellRegionID3",
                              "mCellRegionID4"};
    for (int k = 0; k < 4; k++)
      unit.infoRegion[k] = env->GetFieldID(unit.apInfoClass, regions[k], "I");
    unit.infoSsid = env->GetFieldID(unit.apInfoClass, "mSSID", "[B");
  }
  if (unit.apLocationClass != nullptr) {
    unit.locMac = env->GetFieldID(unit.apLocationClass, "mMacAddress", "Ljava/lang/String;");
    unit.locLat = env->GetFieldID(unit.apLocationClass, "mLatitude", "F");
    unit.locLon = env->GetFieldID(unit.apLocationClass, "mLongitude", "F");
    // The name is matched letter for letter against the Java field, so this spelling has to stay
    // in step with APLocationData.
    unit.locRange = env->GetFieldID(unit.apLocationClass, "mMaxAntenaRange", "F");
    unit.locError = env->GetFieldID(unit.apLocationClass, "mHorizontalError", "F");
    unit.locReliability = env->GetFieldID(unit.apLocationClass, "mReliability", "I");
    unit.locValidBits = env->GetFieldID(unit.apLocationClass, "mValidBits", "I");
  }
  if (unit.apSpecialClass != nullptr) {
    unit.specialMac = env->GetFieldID(unit.apSpecialClass, "mMacAddress", "Ljava/lang/String;");
    unit.specialInfo = env->GetFieldID(unit.apSpecialClass, "mInfo", "I");
  }
  if (env->ExceptionCheck()) env->ExceptionClear();
}

// The Java object and the classes are put in place before the callback is registered, because the
// service may call back as soon as it knows the callback.
void WiFiDBReceiver_init(JNIEnv* env, jobject obj) {
  JNI_LOGD(kWifiTag, "%s", __func__);
  WifiUnit& unit = wifiUnit();
  // A second init without a deinit in between keeps the object of the first.
  if (!unit.javaObj.held()) unit.javaObj.set(env, obj);
  {
    std::lock_guard<std::mutex> lock(unit.classMutex);
    // Looked up here, in a call from Java, where FindClass uses the class loader of the calling
    // class. On an attached native thread it would use the system loader, which does not see
    // application classes.
    if (unit.apInfoClass == nullptr) unit.apInfoClass = newGlobalClass(env, kWifiTag, kApInfoClass);
    if (unit.apLocationClass == nullptr)
      unit.apLocationClass = newGlobalClass(env, kWifiTag, kApLocationClass);
    if (unit.apSpecialClass == nullptr)
      unit.apSpecialClass = newGlobalClass(env, kWifiTag, kApSpecialClass);
    lookUpFields(env, unit);
  }
  sp<ILocHidlWiFiDBReceiver> receiver = getWifiDBReceiverIface();
  if (receiver == nullptr) {
    JNI_LOGE(kWifiTag, "WiFiDBReceiver Iface NULL !");
    return;
  }
  registerWifiCallback(receiver, unitCallback());
}

// Drops the Java object first, so a callback that arrives before the service has unregistered
// finds no target. The method identifiers and the callback object stay for the next init.
void WiFiDBReceiver_deinit(JNIEnv* env, jobject) {
  JNI_LOGD(kWifiTag, "%s", __func__);
  WifiUnit& unit = wifiUnit();
  unit.javaObj.clear(env);
  {
    std::lock_guard<std::mutex> lock(unit.classMutex);
    // The loop goes over the addresses of the members so that it can null them as well. Holding
    // classMutex makes it wait for a push that is still reading fields.
    for (jclass* c : {&unit.apInfoClass, &unit.apLocationClass, &unit.apSpecialClass}) {
      if (*c != nullptr) env->DeleteGlobalRef(*c);
      *c = nullptr;
    }
  }
  sp<ILocHidlWiFiDBReceiver> receiver = getWifiDBReceiverIface();
  if (receiver == nullptr) {
    JNI_LOGE(kWifiTag, "WiFiDBReceiver Iface NULL !");
    return;
  }
  JNI_TRACE_CALL(kWifiTag);
  transportOk(kWifiTag, receiver->unregisterWiFiDBUpdater());
}

// Returns 0 whether or not a receiver was found; a missing one shows only in the log.
jint WiFiDBReceiver_requestAPList(JNIEnv*, jobject, jint expireInDays) {
  JNI_LOGD(kWifiTag, "%s", __func__);
  sp<ILocHidlWiFiDBReceiver> receiver = getWifiDBReceiverIface();
  if (receiver == nullptr) {
    JNI_LOGE(kWifiTag, "WiFiDBReceiver Iface NULL !");
    return 0;
  }
  JNI_TRACE_CALL(kWifiTag);
  transportOk(kWifiTag, receiver->sendAPListRequest(expireInDays));
  return 0;
}

// The MAC of a Java data object; kPushDone, or the code that ends the push.
jint readMac(JNIEnv* env, jobject obj, jfieldID field, uint64_t* mac) {
  if (field == nullptr) return kPushBadEntry;
  auto text = static_cast<jstring>(env->GetObjectField(obj, field));
  if (text == nullptr) return kPushNoMac;
  const char* chars = env->GetStringUTFChars(text, nullptr);
  // Stands for two failures: the characters could not be obtained, or they are not 12 hexadecimal
  // digits. *mac is written only on success.
  jint result = kPushBadEntry;
  if (chars != nullptr) {
    if (textToMac(chars, mac)) result = kPushDone;
    env->ReleaseStringUTFChars(text, chars);
  } else {
    env->ExceptionClear();
  }
  env->DeleteLocalRef(text);
  return result;
}

// Both arrays are converted completely before the single call to the service, so one bad entry in
// either of them means that nothing is sent.
jint WiFiDBReceiver_pushWiFiDB(JNIEnv* env, jobject, jobjectArray locations, jobjectArray specials,
                               jint daysValid) {
  sp<ILocHidlWiFiDBReceiver> receiver = getWifiDBReceiverIface();
  if (receiver == nullptr) return kPushNoService;
  JNI_LOGD(kWifiTag, "DBRecJNI: pushDB\n");
  WifiUnit& unit = wifiUnit();
  std::vector<ILocHidlWiFiDBReceiver::LocHidlApLocationData> locs;
  std::vector<ILocHidlWiFiDBReceiver::LocHidlApSpecialInfo> specs;
  {
    // Held over both loops, because the field identifiers are valid only while their classes stay
    // loaded, and deinit gives up the references that ensure this.
    std::lock_guard<std::mutex> lock(unit.classMutex);
    if (locations != nullptr) {
      jsize n = env->GetArrayLength(locations);
      // 500 entries pass and 501 are refused. The limit also keeps the count well within the 16
      // bits it is sent in.
      if (n > kMaxLocations) {
        JNI_LOGD(kWifiTag, "JNI hidl pushWiFiDB: Max location Data size exceeded %d", n);
        return kPushTooMany;
      }
      JNI_LOGD(kWifiTag, "JNI hidl pushWiFiDB: Location Data size %d", n);
      locs.resize(static_cast<size_t>(n));
      for (jsize i = 0; i < n; i++) {
        jobject e = env->GetObjectArrayElement(locations, i);
        if (e == nullptr) return kPushBadEntry;
        auto& o = locs[static_cast<size_t>(i)];
        jint r = readMac(env, e, unit.locMac, &o.mac_R48b);
        if (r == kPushDone && (unit.locLat == nullptr || unit.locReliability == nullptr))
          r = kPushBadEntry;
        if (r != kPushDone) {
          // Deleted on the error path and at the end of a turn alike; otherwise local references
          // would grow with the length of the array.
          env->DeleteLocalRef(e);
          return r;
        }
        o.latitude = env->GetFloatField(e, unit.locLat);
        o.longitude = env->GetFloatField(e, unit.locLon);
        o.max_antenna_range = env->GetFloatField(e, unit.locRange);
        o.horizontal_error = env->GetFloatField(e, unit.locError);
        // Only the low 8 bits are kept: 300 would arrive as 44.
        o.reliability = static_cast<uint8_t>(env->GetIntField(e, unit.locReliability));
        // Takes the low byte and then reads it as signed, so the bit pattern is kept: 0x80 is sent
        // as -128.
        o.valid_bits =
            static_cast<int8_t>(static_cast<uint8_t>(env->GetIntField(e, unit.locValidBits)));
        env->DeleteLocalRef(e);
      }
    } else {
      JNI_LOGD(kWifiTag, "hidl pushWiFiDB: NO Location Data");
    }
    if (specials != nullptr) {
      jsize m = env->GetArrayLength(specials);
      // The count travels as 16 bits: more entries would be cut silently.
      if (m > 0xFFFF) return kPushTooMany;
      specs.resize(static_cast<size_t>(m));
      for (jsize i = 0; i < m; i++) {
        jobject e = env->GetObjectArrayElement(specials, i);
        if (e == nullptr) return kPushNullSpecial;
        auto& o = specs[static_cast<size_t>(i)];
        jint r = readMac(env, e, unit.specialMac, &o.mac_R48b);
        if (r == kPushDone && unit.specialInfo == nullptr) r = kPushBadEntry;
        if (r != kPushDone) {
          env->DeleteLocalRef(e);
          return r;
        }
        o.info = static_cast<uint8_t>(env->GetIntField(e, unit.specialInfo));
        env->DeleteLocalRef(e);
      }
    } else {
      // Reached when specials is null, which is no error here: the push goes on with an empty list
      // and a count of 0.
      JNI_LOGD(kWifiTag, "pushWiFiDB: Fail to push location Data");
    }
  }
  // From here on the data is native copies and classMutex is released, so a callback that needs
  // this lock while the service handles the push is not blocked.
  hidl_vec<ILocHidlWiFiDBReceiver::LocHidlApLocationData> locVec(locs);
  hidl_vec<ILocHidlWiFiDBReceiver::LocHidlApSpecialInfo> specVec(specs);
  JNI_TRACE_CALL(kWifiTag);
  transportOk(kWifiTag, receiver->pushAPWiFiDB(locVec, static_cast<uint16_t>(locs.size()), specVec,
                                               static_cast<uint16_t>(specs.size()), daysValid));
  // Says that the entries were converted and the call was made; a transport failure does not
  // change this code.
  return kPushDone;
}

// Names and signatures must match the native declarations in Java exactly, or registration fails.
// native_wifi_db_receiver_class_init must be static there, since its function takes a jclass.
const JNINativeMethod kWifiMethods[] = {
    LOCSVC_NATIVE("native_wifi_db_receiver_class_init", "()V", WiFiDBReceiver_class_init),
    LOCSVC_NATIVE("native_wifi_db_receiver_init", "()V", WiFiDBReceiver_init),
    LOCSVC_NATIVE("native_wifi_db_receiver_deinit", "()V", WiFiDBReceiver_deinit),
    LOCSVC_NATIVE("native_wifi_db_receiver_request_ap_list", "(I)I", WiFiDBReceiver_requestAPList),
    LOCSVC_NATIVE(
        "native_wifi_db_receiver_push_ad",
        "([Lcom/hlv/wifidbreceiver/APLocationData;[Lcom/hlv/wifidbreceiver/APSpecialInfo;I)I",
        WiFiDBReceiver_pushWiFiDB),
};

}  // namespace wifi_db_receiver_unit

int register_WiFiDBReceiver(JNIEnv* env) {
  return jniRegisterNativeMethods(
      env, "com/halvern/location/pivra/wifidbreceiver/WiFiDBReceiver",
      wifi_db_receiver_unit::kWifiMethods,
      sizeof(wifi_db_receiver_unit::kWifiMethods) / sizeof(wifi_db_receiver_unit::kWifiMethods[0]));
}

}  // namespace locsvc_jni
