// JNI bridge of the contactless reader service: the native methods of
// com/korvel/server/extnfc/EXTNFC over libcardreader and libtransitcard, and
// the detect callback from the polling thread to Java.
#include <android/log.h>
#include <jni.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "peripherals/cardreader/calypso/calypso.h"
#include "peripherals/cardreader/nfc/jni_convert.h"
#include "peripherals/cardreader/nfc/nfc_api.h"

// Exposes the C reader functions to Java as native methods. Byte arguments come in through JBytes,
// the callee fills a local buffer, and the reply helpers build the Java array: a leading 0
// followed by the data, or the low byte of the error code. Natives that return an int hand over a
// plain result code instead. Detections travel the other way: the polling thread enters
// detectCallback, which calls a Java method on the object stored by native_open. JNI_OnLoad has to
// run first, because it keeps the VM and registers the method table. Calypso natives share one
// mutex, while open and close share another.
#define JNI_TAG "extnfc_jni"
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, JNI_TAG, __VA_ARGS__)

// Kept because a JNIEnv is valid on one thread only, so the detect callback must ask the VM for
// the env of the thread it runs on.
JavaVM* g_javaVM = nullptr;
// Global reference to the Java object of the latest native_open, null before the first open and
// after a close. The thiz passed to a native is a local reference that dies when the native
// returns, so it cannot be stored as it is. Go through ServiceObject and SetServiceObject, which
// hold g_objectMutex.
jobject g_extnfcObject = nullptr;

// Declared ahead because native_startpolling passes it by name, while its definition stands at the
// end with C linkage.
extern "C" void detectCallback(int cardType, unsigned char* id, int idLen);

namespace {

// Class name in JNI's slash form. It has to follow the Java class when that is moved or renamed,
// or the registration in JNI_OnLoad finds no class to bind to.
constexpr const char* kClassName = "com/korvel/server/extnfc/EXTNFC";
// Size of the reply buffer for exchanges of variable length. The callee learns it either from an
// argument of its own or from the starting value of the length variable, so buffer and limit must
// change together.
constexpr int kReplyCap = 1024;

using Bytes = std::vector<uint8_t>;

// A Java byte array converted to a C buffer (freed on scope exit).
class JBytes {
 public:
  // A null array or a failed conversion leaves data_ null and len_ at 0, so ok() is the one test a
  // caller needs before using data(). The length is read only once there is a buffer to go with
  // it.
  JBytes(JNIEnv* env, jbyteArray arr) {
    if (arr == nullptr) return;
    data_ = jbyteArray2cstr(env, arr);
    if (data_ != nullptr) len_ = env->GetArrayLength(arr);
  }
  // free accepts null, so a failed conversion needs no special case. A pointer taken from data()
  // dies with this object and must not be kept beyond the native call.
  ~JBytes() { std::free(data_); }
  // A copy would hold the same pointer, and the second destructor would free the buffer again.
  JBytes(const JBytes&) = delete;
  JBytes& operator=(const JBytes&) = delete;

  bool ok() const { return data_ != nullptr; }
  // Converted and exactly n bytes long.
  bool exactly(int n) const { return ok() && len_ == n; }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(data_); }
  int len() const { return len_; }

 private:
  char* data_ = nullptr;
  int len_ = 0;
};

// The vector is never empty here: success puts a 0 in front and failure carries at least the code,
// so data() points at real bytes.
jbyteArray ToJava(JNIEnv* env, const Bytes& b) {
  return cstr2jbyteArrayWithLength(env, b.data(), static_cast<int>(b.size()));
}

// One byte: the low byte of the callee's non-zero result.
jbyteArray FailArray(JNIEnv* env, const char* label, int result) {
  if (label != nullptr) LOGE("%s failed", label);
  // Java bytes are signed, so codes from -128 to 127 survive the cut: -10 is stored as 0xF6 and
  // reads as -10 in Java.
  return ToJava(env, Bytes{static_cast<uint8_t>(result & 0xFF)});
}

jbyteArray SuccessArray(JNIEnv* env, const char* label, Bytes b) {
  if (label != nullptr) LOGE("%s success", label);
  // b is a copy of its own, so the insertion leaves the caller's vector alone. Data 44 00 becomes
  // 00 44 00, and Java recognises success by that first 0.
  b.insert(b.begin(), 0);
  return ToJava(env, b);
}

// Null, not a one-byte array, marks an argument that was refused before any call to the reader, so
// Java can tell it from an error code of the callee.
jbyteArray ConvertFailed(const char* label) {
  if (label != nullptr) LOGE("%s convert failed", label);
  return nullptr;
}

// Passes the code on unchanged and only adds the log line. A null label keeps a failure out of the
// log.
int IntResult(const char* label, int r) {
  if (r != 0 && label != nullptr) LOGE("%s failed", label);
  return r;
}

// Reply form R.
jbyteArray ReplyArray(JNIEnv* env, const char* label, int r, const uint8_t* reply, unsigned n) {
  // On failure neither reply nor n is looked at, so a caller may pass them in whatever state the
  // callee left them. On success n must lie within the caller's buffer, as that many bytes are
  // copied.
  if (r != 0) return FailArray(env, label, r);
  return SuccessArray(env, label, Bytes(reply, reply + n));
}

// Status form S.
jbyteArray StatusArray(JNIEnv* env, const char* label, int r, const uint8_t sw[2]) {
  // sw is read only when r is 0. A status word 90 00 then reaches Java as the three bytes 00 90
  // 00, while a failure is a single byte.
  if (r != 0) return FailArray(env, label, r);
  return SuccessArray(env, label, Bytes{sw[0], sw[1]});
}

// native_open and native_close run one at a time, so that the reference they
// store or release matches the reader state they leave; the reference itself
// is read and replaced under its own lock, which the detect callback takes
// only to make a local reference of its own (it runs on the polling thread,
// which a close holding the first lock is joining).
std::mutex g_openCloseMutex;
// Lock order: native_open and native_close may take this one while holding g_openCloseMutex.
// Nothing takes them the other way round, and it must stay so to rule out a deadlock.
std::mutex g_objectMutex;

// True on the polling thread while it runs the Java callback. A native_open
// or native_close made from there does not take g_openCloseMutex: a close on
// another thread may hold it while it joins this very thread.
thread_local bool t_inDetectCallback = false;

class OpenCloseLock {
 public:
  // The decision is stored in held_ and not asked again in the destructor, so the mutex is
  // unlocked exactly when this object locked it.
  OpenCloseLock() : held_(!t_inDetectCallback) {
    if (held_) g_openCloseMutex.lock();
  }
  ~OpenCloseLock() {
    if (held_) g_openCloseMutex.unlock();
  }
  OpenCloseLock(const OpenCloseLock&) = delete;
  OpenCloseLock& operator=(const OpenCloseLock&) = delete;

 private:
  bool held_;
};

// The local reference is made while the lock is held, so the global one cannot be deleted between
// the test and the copy. Afterwards it keeps the object alive by itself, and the caller has to
// delete it. Null means that no object is stored.
jobject ServiceObject(JNIEnv* env) {
  std::lock_guard<std::mutex> lock(g_objectMutex);
  return g_extnfcObject != nullptr ? env->NewLocalRef(g_extnfcObject) : nullptr;
}

void SetServiceObject(JNIEnv* env, jobject obj) {
  std::lock_guard<std::mutex> lock(g_objectMutex);
  // The old reference goes first, so a second native_open without a close does not leak one. This
  // is sound even when both name the same object, because obj is the caller's own reference and
  // still valid. A null obj just clears the slot.
  if (g_extnfcObject != nullptr) env->DeleteGlobalRef(g_extnfcObject);
  g_extnfcObject = obj != nullptr ? env->NewGlobalRef(obj) : nullptr;
}

// The Calypso natives run one at a time: libtransitcard and the SAM driver
// keep their command buffers, session state and serial port process-wide,
// so a disable on one thread must not close the SAM's port under an exchange
// on another, nor two exchanges interleave in one buffer.
std::mutex g_calypsoMutex;

// An int argument that the callee takes as one byte: refused when it does not
// fit, rather than cut to its low byte (mode 256 would run as mode 0).
bool FitsByte(jint v) { return v >= 0 && v <= 0xFF; }

// Needs four readable bytes; ValueNative checks that length beforehand. memcpy avoids a misaligned
// read and takes the host's byte order, which is little-endian on Android's ABIs: 64 00 00 00
// gives 100.
uint32_t Le32(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

void detectCallbackImpl(int cardType, unsigned char* id, int idLen) {
  if (g_javaVM == nullptr) return;
  JNIEnv* env = nullptr;
  bool attached = false;
  // The env belongs to the current thread. Only a thread the VM does not know yet is attached, and
  // attached remembers this, so the detach at the end never cuts off a thread that was attached
  // before the callback.
  const jint rc = g_javaVM->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
  if (rc == JNI_EDETACHED) {
    const jint a = g_javaVM->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
    if (a != JNI_OK) {
      LOGE("failed AttachCurrentThread.. %d", a);
      return;
    }
    attached = true;
  } else if (rc < 0) {
    LOGE("failed Env.. %d", rc);
    return;
  }
  // A local reference of its own: a native_open or native_close on another
  // thread may replace or release the global one during the call.
  jobject obj = ServiceObject(env);
  // Set before Java code can run and cleared after it has returned. There is no return in between,
  // so the flag cannot stay set and make a later native_open or native_close on this thread skip
  // its lock.
  t_inDetectCallback = true;
  jclass cls = obj != nullptr ? env->GetObjectClass(obj) : nullptr;
  // Looked up by name and signature at each detection: a byte array and an int, returning void.
  // The Java method must keep exactly this form, also through a code shrinker. Without a stored
  // object, cls and m are null as well.
  jmethodID m = cls != nullptr ? env->GetMethodID(cls, "detectNfcCallback", "([BI)V") : nullptr;
  if (m == nullptr) {
    // A failed lookup leaves a NoSuchMethodError pending, and most JNI calls are not allowed while
    // an exception is pending. The detection is dropped. With no object there is nothing to clear,
    // which does no harm.
    env->ExceptionClear();
  } else if (id != nullptr && idLen >= 1) {
    // Java receives an array of its own, so the driver's id buffer need not outlive the callback.
    // A null id or a length below 1 takes the other branch, which still reports the card type,
    // with a null array.
    jbyteArray arr = cstr2jbyteArrayWithLength(env, id, idLen);
    env->CallVoidMethod(obj, m, arr, cardType);
    env->DeleteLocalRef(arr);
  } else {
    env->CallVoidMethod(obj, m, nullptr, cardType);
  }
  // An exception thrown by the Java handler ends here. There is no Java caller above a native
  // polling thread to catch it, and left pending it would spoil the next JNI call.
  if (env->ExceptionCheck()) env->ExceptionClear();
  t_inDetectCallback = false;
  // Local references are released by themselves only on return to Java or on detach. A thread that
  // was already attached may do neither for a long time, and its reference table would fill up
  // with each detection.
  if (cls != nullptr) env->DeleteLocalRef(cls);
  if (obj != nullptr) env->DeleteLocalRef(obj);
  if (attached) g_javaVM->DetachCurrentThread();
}

// ---- reader connection -------------------------------------------------

jint native_connect(JNIEnv*, jobject) { return IntResult("KVNFC_Connect", KVNFC_Connect()); }
// The 0 is fixed, so Java cannot read the outcome of the disconnect from it.
jint native_disconnect(JNIEnv*, jobject) {
  KVNFC_Disconnect();
  return 0;
}
jint native_isconnected(JNIEnv*, jobject) { return KVNFC_IsConnected(); }

jint native_open(JNIEnv* env, jobject thiz) {
  // The lock needs its name: an unnamed temporary would be destroyed at the end of the statement
  // and protect nothing below it.
  const OpenCloseLock lock;
  // Stored before the reader is opened, so a detection that follows at once already finds its
  // target.
  SetServiceObject(env, thiz);
  return IntResult("KVNFC_Open", KVNFC_Open());
}

jint native_close(JNIEnv* env, jobject) {
  const OpenCloseLock lock;
  // The reader is closed before the reference is dropped. In the reverse order a callback still in
  // flight during the close would find no object, and its detection would be lost.
  KVNFC_Close();
  SetServiceObject(env, nullptr);
  return 0;
}

jint native_getopenstatus(JNIEnv*, jobject) { return KVNFC_GetOpenStatus(); }
jint native_setcardtypeforpolling(JNIEnv*, jobject, jint mask) {
  KVNFC_SetCardTypeForPolling(mask);
  return 0;
}
jint native_getcardtypeforpolling(JNIEnv*, jobject) { return KVNFC_GetCardTypeForPolling(); }
// Detections go to the object stored by native_open, not to the one this method is called on.
// Polling started without a stored object still runs the callback, but nothing reaches Java.
jint native_startpolling(JNIEnv*, jobject) { return KVNFC_StartPolling(detectCallback); }
jint native_stoppolling(JNIEnv*, jobject) { return KVNFC_StopPolling(); }
jint native_getpollingstatus(JNIEnv*, jobject) { return KVNFC_GetPollingStatus(); }

jbyteArray native_transmit(JNIEnv* env, jobject, jbyteArray cmd) {
  const char* label = "KVNFC_Transceive";
  JBytes c(env, cmd);
  if (!c.ok()) return ConvertFailed(label);
  std::vector<uint8_t> resp(kReplyCap, 0);
  // Starts at 0 because the capacity goes in as a separate argument. Calls such as
  // KVLNfc_ISO14443_ExchangeAPDU have no such argument and get the capacity as the starting value
  // of n instead, so the two patterns must not be mixed.
  unsigned n = 0;
  const int r = KVNFC_Transceive(c.data(), static_cast<unsigned>(c.len()), resp.data(), kReplyCap, &n);
  return ReplyArray(env, label, r, resp.data(), n);
}

jint native_initialize(JNIEnv*, jobject) { return IntResult("KVLNfc_Initialize", KVLNfc_Initialize()); }
jint native_deinitialize(JNIEnv*, jobject) { return IntResult("KVLNfc_Deinitialize", KVLNfc_Deinitialize()); }
jint native_carrieron(JNIEnv*, jobject) { return IntResult("KVLNfc_CarrierOn", KVLNfc_CarrierOn()); }
jint native_carrieroff(JNIEnv*, jobject) { return IntResult("KVLNfc_CarrierOff", KVLNfc_CarrierOff()); }
jint native_resetfield(JNIEnv*, jobject) { return IntResult("KVLNfc_ResetField", KVLNfc_ResetField()); }

// ---- ISO 14443 -----------------------------------------------------------

jbyteArray native_iso14443requesta(JNIEnv* env, jobject) {
  // The reply has a fixed size, so no length is sent along: Java gets three bytes on success and
  // one on failure.
  uint8_t atqa[2] = {0};
  const int r = KVLNfc_ISO14443_RequestA(atqa);
  return r != 0 ? FailArray(env, "KVLNfc_ISO14443_RequestA", r)
                : SuccessArray(env, "KVLNfc_ISO14443_RequestA", Bytes(atqa, atqa + 2));
}

jbyteArray native_iso14443wakeupa(JNIEnv* env, jobject) {
  uint8_t atqa[2] = {0};
  const int r = KVLNfc_ISO14443_WakeUpA(atqa);
  return r != 0 ? FailArray(env, "KVLNfc_ISO14443_WakeUpA", r)
                : SuccessArray(env, "KVLNfc_ISO14443_WakeUpA", Bytes(atqa, atqa + 2));
}

jbyteArray native_iso14443anticollision(JNIEnv* env, jobject, jint level) {
  const char* label = "KVLNfc_ISO14443_Anticollision";
  uint8_t part[4] = {0};
  const int r = KVLNfc_ISO14443_Anticollision(level, part);
  if (r != 0) {
    LOGE("%s failed", label);
    // Failure is two bytes here, the code and a 0, unlike the single byte of FailArray: -1 gives
    // FF 00. Java code has to judge by the first byte, not by a length of 1.
    return ToJava(env, Bytes{static_cast<uint8_t>(r & 0xFF), 0});
  }
  return SuccessArray(env, label, Bytes(part, part + 4));
}

jbyteArray native_iso14443select(JNIEnv* env, jobject, jbyteArray uid, jint level) {
  const char* label = "KVLNfc_ISO14443_Select";
  JBytes u(env, uid);
  // One cascade level is selected with four bytes, the same number that
  // native_iso14443anticollision returns after its leading 0. The callee gets a bare pointer
  // without a length, so the size must be checked here.
  if (!u.exactly(4)) return ConvertFailed(label);
  uint8_t sak = 0;
  const int r = KVLNfc_ISO14443_Select(u.data(), level, &sak);
  return r != 0 ? FailArray(env, label, r) : SuccessArray(env, label, Bytes{sak});
}

jint native_iso14443halta(JNIEnv*, jobject) { return IntResult("KVLNfc_ISO14443HaltA", KVLNfc_ISO14443_HaltA()); }

jbyteArray native_iso14443rats(JNIEnv* env, jobject, jbyte param) {
  const char* label = "KVLNfc_ISO14443_RATS";
  // The call takes no capacity. An ATS states its own length in one byte, so 256 bytes hold the
  // longest one.
  uint8_t ats[256] = {0};
  unsigned n = 0;
  // Java has no unsigned byte: 0x80 arrives as -128, and the cast restores 128. The same cast
  // serves the other jbyte arguments below.
  const int r = KVLNfc_ISO14443_RATS(static_cast<uint8_t>(param), ats, &n);
  if (r != 0) return FailArray(env, label, r);
  // The null label keeps the success out of the log; only a failure is reported.
  return SuccessArray(env, nullptr, Bytes(ats, ats + n));
}

jint native_iso14443ppsr(JNIEnv*, jobject, jbyte p1, jbyte p2) {
  return IntResult("KVLNfc_ISO14443PPSR", KVLNfc_ISO14443_PPSR(static_cast<uint8_t>(p1), static_cast<uint8_t>(p2)));
}

jbyteArray native_iso14443requestb(JNIEnv* env, jobject, jbyte afi) {
  uint8_t atqb[12] = {0};
  const int r = KVLNfc_ISO14443_RequestB(static_cast<uint8_t>(afi), atqb);
  return r != 0 ? FailArray(env, "KVLNfc_ISO14443_RequestB", r)
                : SuccessArray(env, "KVLNfc_ISO14443_RequestB", Bytes(atqb, atqb + 12));
}

jbyteArray native_iso14443wakeupb(JNIEnv* env, jobject, jbyte afi) {
  uint8_t atqb[12] = {0};
  const int r = KVLNfc_ISO14443_WakeUpB(static_cast<uint8_t>(afi), atqb);
  return r != 0 ? FailArray(env, nullptr, r) : SuccessArray(env, nullptr, Bytes(atqb, atqb + 12));
}

jint native_iso14443attrib(JNIEnv* env, jobject, jbyteArray pupi, jbyteArray protocol) {
  JBytes p(env, pupi), q(env, protocol);
  // Both pointers reach the callee without a length, so arrays of another size are stopped here.
  // The -1 is this check's own answer, given before the reader is called.
  if (!p.exactly(4) || !q.exactly(3)) return -1;
  return IntResult("KVLNfc_Attrib", KVLNfc_ISO14443_Attrib(p.data(), q.data()));
}

jint native_iso14443haltb(JNIEnv* env, jobject, jbyteArray pupi) {
  JBytes p(env, pupi);
  if (!p.exactly(4)) return -1;
  return IntResult("KVLNfc_HaltB", KVLNfc_ISO14443_HaltB(p.data()));
}

jbyteArray native_iso14443exchangeapdu(JNIEnv* env, jobject, jbyteArray cmd) {
  const char* label = "KVLNfc_ExchangeAPDU";
  JBytes c(env, cmd);
  // An empty command is refused along with a null one, whereas native_transmit tests the
  // conversion only.
  if (!c.ok() || c.len() <= 0) return ConvertFailed(label);
  std::vector<uint8_t> resp(kReplyCap, 0);
  unsigned n = kReplyCap;
  const int r = KVLNfc_ISO14443_ExchangeAPDU(c.data(), static_cast<unsigned>(c.len()), resp.data(), &n);
  // n went in as the capacity and may still read 1024 after a failure, so 0 is passed instead of a
  // length that means nothing.
  return ReplyArray(env, label, r, resp.data(), r == 0 ? n : 0);
}

jint native_iso14443deselect(JNIEnv*, jobject) {
  return IntResult("KVLNfc_ISO14443Deselect", KVLNfc_ISO14443_Deselect());
}

// ---- MIFARE --------------------------------------------------------------

jint native_mifareauthentication(JNIEnv* env, jobject, jbyte keyType, jbyte block, jbyteArray key) {
  JBytes k(env, key);
  // A MIFARE Classic key has six bytes, and the callee receives no length to check.
  if (!k.exactly(6)) return -1;
  return IntResult("KVLNfc_Mifare_Authentication",
                   KVLNfc_Mifare_Authentication(static_cast<uint8_t>(keyType), static_cast<uint8_t>(block), k.data()));
}

jint native_mifarewrite(JNIEnv* env, jobject, jbyte block, jbyteArray data) {
  JBytes d(env, data);
  // The length travels with the data here, so only a null or empty array is turned away.
  if (!d.ok() || d.len() < 1) return -1;
  return IntResult("KVLNfc_Mifare_Write",
                   KVLNfc_Mifare_Write(static_cast<uint8_t>(block), d.data(), static_cast<unsigned>(d.len())));
}

jbyteArray native_mifareread(JNIEnv* env, jobject, jbyte block) {
  uint8_t out[16] = {0};
  const int r = KVLNfc_Mifare_Read(static_cast<uint8_t>(block), out);
  return r != 0 ? FailArray(env, "KVLNfc_Mifare_Read", r) : SuccessArray(env, "KVLNfc_Mifare_Read", Bytes(out, out + 16));
}

using ValueOp = KVNfcResult (*)(uint8_t, const uint32_t*);

// Common path of the natives that send a value to a block. Four bytes in little-endian order
// become one 32-bit number, which op receives by pointer: 0A 00 00 00 is 10. An array of another
// length returns -1 without calling op.
jint ValueNative(JNIEnv* env, const char* label, ValueOp op, jbyte block, jbyteArray value) {
  JBytes v(env, value);
  if (!v.exactly(4)) return -1;
  const uint32_t x = Le32(v.data());
  return IntResult(label, op(static_cast<uint8_t>(block), &x));
}

jint native_mifareincrement(JNIEnv* env, jobject, jbyte b, jbyteArray v) {
  return ValueNative(env, "KVLNfc_Mifare_Increment", KVLNfc_Mifare_Increment, b, v);
}
jint native_mifaredecrement(JNIEnv* env, jobject, jbyte b, jbyteArray v) {
  return ValueNative(env, "KVLNfc_Mifare_Decrement", KVLNfc_Mifare_Decrement, b, v);
}
// Takes no value: in the MIFARE Classic command set a restore loads a block into the card's
// internal register, and a transfer writes that register to a block.
jint native_mifarerestore(JNIEnv*, jobject, jbyte b) {
  return IntResult("KVLNfc_Mifare_Restore", KVLNfc_Mifare_Restore(static_cast<uint8_t>(b)));
}
jint native_mifaretransfer(JNIEnv*, jobject, jbyte b) {
  return IntResult("KVLNfc_Mifare_Transfer", KVLNfc_Mifare_Transfer(static_cast<uint8_t>(b)));
}
jint native_mifarewritevalueblock(JNIEnv* env, jobject, jbyte b, jbyteArray v) {
  return ValueNative(env, "KVLNfc_Mifare_WriteValueBlock", KVLNfc_Mifare_WriteValueBlock, b, v);
}

jbyteArray native_mifarereadvalueblock(JNIEnv* env, jobject, jbyte block) {
  const char* label = "KVLNfc_Mifare_ReadValueBlock";
  uint32_t value = 0;
  const int r = KVLNfc_Mifare_ReadValueBlock(static_cast<uint8_t>(block), &value);
  if (r != 0) return FailArray(env, label, r);
  uint8_t b[4];
  // Mirror of Le32: the bytes leave in the order in which ValueNative takes them, so Java can send
  // them back once the leading 0 is removed. A value of 10 arrives as 00 0A 00 00 00.
  std::memcpy(b, &value, 4);
  return SuccessArray(env, label, Bytes(b, b + 4));
}

jint native_mifareincreasevalueblock(JNIEnv* env, jobject, jbyte b, jbyteArray v) {
  return ValueNative(env, "KVLNfc_Mifare_IncreaseValueBlock", KVLNfc_Mifare_IncreaseValueBlock, b, v);
}
jint native_mifaredecreasevalueblock(JNIEnv* env, jobject, jbyte b, jbyteArray v) {
  return ValueNative(env, "KVLNfc_Mifare_DecreaseValueBlock", KVLNfc_Mifare_DecreaseValueBlock, b, v);
}
jint native_mifarecopyvalueblock(JNIEnv*, jobject, jbyte from, jbyte to) {
  return IntResult("KVLNfc_Mifare_CopyValueBlock",
                   KVLNfc_Mifare_CopyValueBlock(static_cast<uint8_t>(from), static_cast<uint8_t>(to)));
}

// ---- Innovatron, EMV, raw ------------------------------------------------

jbyteArray native_innovatronapgen(JNIEnv* env, jobject) {
  uint8_t serial[4] = {0};
  const int r = KVLNfc_Innovatron_APGEN(serial);
  return r != 0 ? FailArray(env, "KVLNfc_Innovatron_APGEN", r)
                : SuccessArray(env, "KVLNfc_Innovatron_APGEN", Bytes(serial, serial + 4));
}

jint native_innovatronattrib(JNIEnv* env, jobject, jbyteArray serial) {
  JBytes s(env, serial);
  if (!s.exactly(4)) return -1;
  return IntResult("KVLNfc_Innovatron_ATTRIB", KVLNfc_Innovatron_ATTRIB(s.data()));
}

jbyteArray native_innovatroncomr(JNIEnv* env, jobject, jbyteArray cmd) {
  JBytes c(env, cmd);
  if (!c.ok()) return nullptr;
  std::vector<uint8_t> resp(kReplyCap, 0);
  unsigned n = kReplyCap;
  const int r = KVLNfc_Innovatron_COMR(c.data(), static_cast<unsigned>(c.len()), resp.data(), &n);
  return ReplyArray(env, "KVLNfc_Innovatron_COMR", r, resp.data(), r == 0 ? n : 0);
}

jbyteArray native_innovatroncomra(JNIEnv* env, jobject, jbyteArray value, jbyteArray cmd) {
  JBytes v(env, value), c(env, cmd);
  // One array may have been converted and the other not. Both JBytes are destroyed on this return,
  // so neither buffer leaks.
  if (!v.exactly(4) || !c.ok()) return nullptr;
  std::vector<uint8_t> resp(kReplyCap, 0);
  unsigned n = kReplyCap;
  const int r = KVLNfc_Innovatron_COMRA(v.data(), c.data(), static_cast<unsigned>(c.len()), resp.data(), &n);
  return ReplyArray(env, "KVLNfc_Innovatron_COMRA", r, resp.data(), r == 0 ? n : 0);
}

jint native_innovatrondisc(JNIEnv*, jobject) { return IntResult("KVLNfc_Innovatron_DISC", KVLNfc_Innovatron_DISC()); }
jint native_innovatronwait(JNIEnv*, jobject) { return IntResult("KVLNfc_Innovatron_WAIT", KVLNfc_Innovatron_WAIT()); }
jint native_emv_poll(JNIEnv*, jobject) { return IntResult("KVLNfc_EMV_Poll", KVLNfc_EMV_Poll()); }
jint native_rctif_poll(JNIEnv*, jobject, jint mask) { return IntResult("KVLNfc_RCTIF_Poll", KVLNfc_RCTIF_Poll(mask)); }

jbyteArray native_emv_transceive(JNIEnv* env, jobject, jbyteArray cmd, jint timeout) {
  const char* label = "KVLNfc_EMV_Transceive";
  JBytes c(env, cmd);
  if (!c.ok()) return ConvertFailed(label);
  // The driver takes a 16-bit time-out: a longer one is refused, not cut.
  if (timeout < 0 || timeout > 0xFFFF) return FailArray(env, label, KVNFC_BAD_ARGUMENT);
  std::vector<uint8_t> resp(kReplyCap, 0);
  // 16 bits wide because the callee writes through a uint16_t pointer; a wider variable would not
  // match. kReplyCap fits, but a capacity above 65535 would not.
  uint16_t n = kReplyCap;
  const int r = KVLNfc_EMV_Transceive(c.data(), static_cast<unsigned>(c.len()), resp.data(), kReplyCap, &n,
                                      static_cast<uint16_t>(timeout));
  return ReplyArray(env, label, r, resp.data(), r == 0 ? n : 0);
}

jbyteArray native_rctif_transceive(JNIEnv* env, jobject, jbyteArray cmd) {
  JBytes c(env, cmd);
  if (!c.ok()) return nullptr;
  std::vector<uint8_t> resp(kReplyCap, 0);
  unsigned n = 0;
  const int r = KVLNfc_RCTIF_Transceive(c.data(), static_cast<unsigned>(c.len()), resp.data(), kReplyCap, &n);
  return ReplyArray(env, nullptr, r, resp.data(), r == 0 ? n : 0);
}

jint native_emv_removal(JNIEnv*, jobject, jint timeout) {
  return IntResult("KVLNfc_EMV_Removal", KVLNfc_EMV_Removal(timeout));
}

jbyteArray native_emv_rawtransceive(JNIEnv* env, jobject, jbyteArray frame) {
  const char* label = "KVLNfc_RawTransceive";
  JBytes f(env, frame);
  if (!f.ok()) return ConvertFailed(label);
  std::vector<uint8_t> resp(kReplyCap, 0);
  unsigned n = kReplyCap;
  const int r = KVLNfc_RawTransceive(f.data(), static_cast<unsigned>(f.len()), resp.data(), &n);
  return ReplyArray(env, label, r, resp.data(), r == 0 ? n : 0);
}

// ---- Calypso -------------------------------------------------------------

jint native_calypso_enable(JNIEnv*, jobject) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  return IntResult("calyso_enable", poCalypsoEnable());
}
void native_calypso_disable(JNIEnv*, jobject) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  poCalypsoDisable();
}

jbyteArray native_calypso_detect(JNIEnv* env, jobject, jbyteArray aid) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  const char* label = "calypso_detect";
  JBytes a(env, aid);
  if (!a.ok()) return ConvertFailed(label);
  // poDetect is told no capacity, so the buffer must have the full kDfNameMax bytes.
  uint8_t dfName[cardreader::kDfNameMax] = {0};
  uint8_t dfNameLen = 0, serial[8] = {0}, startup[7] = {0};
  const int r = poDetect(a.data(), a.len(), dfName, &dfNameLen, serial, startup);
  if (r != 0) return FailArray(env, label, r);
  // The braces make a vector of one element holding the length; parentheses would make that many
  // zero bytes. Java receives 0, the name length, the name, 8 serial bytes and 7 startup bytes, 25
  // in all for an 8-byte name. The serial starts at index 2 plus the name length.
  Bytes out{dfNameLen};
  out.insert(out.end(), dfName, dfName + dfNameLen);
  out.insert(out.end(), serial, serial + 8);
  out.insert(out.end(), startup, startup + 7);
  return SuccessArray(env, label, out);
}

jbyteArray native_calypso_select(JNIEnv* env, jobject, jbyteArray aid) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  const char* label = "calypso_select";
  JBytes a(env, aid);
  if (!a.ok()) return ConvertFailed(label);
  uint8_t dfName[cardreader::kDfNameMax] = {0};
  uint8_t dfNameLen = 0, serial[8] = {0}, startup[7] = {0}, sw[2] = {0};
  const int r = poApplicationSelect(a.data(), a.len(), dfName, &dfNameLen, serial, startup, sw);
  if (r != 0) return FailArray(env, label, r);
  // Same layout as native_calypso_detect with the status word added at the end, so an 8-byte name
  // gives 27 bytes.
  Bytes out{dfNameLen};
  out.insert(out.end(), dfName, dfName + dfNameLen);
  out.insert(out.end(), serial, serial + 8);
  out.insert(out.end(), startup, startup + 7);
  out.push_back(sw[0]);
  out.push_back(sw[1]);
  return SuccessArray(env, label, out);
}

jint native_calypso_release(JNIEnv*, jobject) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  return poRelease();
}

jbyteArray native_calypso_session_open(JNIEnv* env, jobject, jbyte keyIndex, jbyte record, jbyte sfi) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  const char* label = "calypso_session_open";
  // dataLen is one byte wide and cannot exceed 255, so 256 bytes cover whatever length is
  // reported.
  uint8_t ratified = 0, data[256] = {0}, dataLen = 0, sw[2] = {0};
  const int r = poSessionOpen(static_cast<uint8_t>(keyIndex), static_cast<uint8_t>(record), static_cast<uint8_t>(sfi),
                              &ratified, data, &dataLen, sw);
  if (r != 0) return FailArray(env, label, r);
  // Layout for Java: 0, ratified, the data length, the data, then the two status bytes. With 29
  // data bytes that makes 34.
  Bytes out{ratified, dataLen};
  out.insert(out.end(), data, data + dataLen);
  out.push_back(sw[0]);
  out.push_back(sw[1]);
  return SuccessArray(env, label, out);
}

jbyteArray native_calypso_session_close(JNIEnv* env, jobject, jint mode) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  uint8_t sw[2] = {0};
  // A mode that does not fit never reaches the card layer, so the session is left as it was and
  // Java gets only the error code.
  const int r = FitsByte(mode) ? poSessionClose(static_cast<uint8_t>(mode), sw) : PO_BAD_ARGUMENT;
  return StatusArray(env, "calypso_session_close", r, sw);
}

jbyteArray native_calypso_record_append(JNIEnv* env, jobject, jbyte sfi, jbyteArray data) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  const char* label = "calypso_record_append";
  JBytes d(env, data);
  if (!d.ok()) return ConvertFailed(label);
  uint8_t sw[2] = {0};
  // The call fills sw while the arguments are being evaluated. That works in any evaluation order,
  // because StatusArray gets a pointer to sw and reads the bytes only after the call has finished.
  // Passing the two bytes by value here would break it.
  return StatusArray(env, label, poRecordAppend(static_cast<uint8_t>(sfi), d.data(), d.len(), sw), sw);
}

jbyteArray native_calypso_record_read(JNIEnv* env, jobject, jbyte record, jbyte sfi) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  const char* label = "calypso_record_read";
  // The card layer returns at most 254 data bytes.
  uint8_t data[256] = {0}, len = 0, sw[2] = {0};
  const int r = poRecordRead(static_cast<uint8_t>(record), static_cast<uint8_t>(sfi), data, &len, sw);
  if (r != 0) return FailArray(env, label, r);
  // The count stands before the data, so Java can find the status word behind it: 29 data bytes
  // give 0, 1D, the data and two status bytes, 33 in all.
  Bytes out{len};
  out.insert(out.end(), data, data + len);
  out.push_back(sw[0]);
  out.push_back(sw[1]);
  return SuccessArray(env, label, out);
}

using RecordOp = PoResult (*)(uint8_t, uint8_t, const uint8_t*, int, uint8_t*);

// The caller must already hold g_calypsoMutex. Taking it here as well would block for ever, since
// std::mutex is not recursive. a and b are passed on in the order given, so each caller has to
// match the parameter order of its op.
jbyteArray RecordNative(JNIEnv* env, const char* label, RecordOp op, jbyte a, jbyte b, jbyteArray data) {
  JBytes d(env, data);
  if (!d.ok()) return ConvertFailed(label);
  uint8_t sw[2] = {0};
  return StatusArray(env, label, op(static_cast<uint8_t>(a), static_cast<uint8_t>(b), d.data(), d.len(), sw), sw);
}

jbyteArray native_calypso_record_update(JNIEnv* env, jobject, jbyte record, jbyte sfi, jbyteArray data) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  return RecordNative(env, "calypso_record_update", poRecordUpdate, record, sfi, data);
}
jbyteArray native_calypso_record_write(JNIEnv* env, jobject, jbyte record, jbyte sfi, jbyteArray data) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  return RecordNative(env, "calypso_record_write", poRecordWrite, record, sfi, data);
}

// A counter value is passed on as 32 bits: a Java long outside them is
// refused, not cut (the card layer refuses what its 3 bytes cannot carry).
bool FitsU32(jlong v) { return v >= 0 && v <= 0xFFFFFFFFLL; }

jbyteArray native_calypso_increase(JNIEnv* env, jobject, jbyte record, jbyte sfi, jlong value) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  uint8_t sw[2] = {0};
  // 4294967295 still passes. 4294967296 would become 0 in the cast, so it is answered with
  // PO_BAD_ARGUMENT and the counter is not touched.
  const int r = FitsU32(value) ? poIncrease(static_cast<uint8_t>(record), static_cast<uint8_t>(sfi),
                                            static_cast<uint32_t>(value), sw)
                               : PO_BAD_ARGUMENT;
  return StatusArray(env, "calypso_increase", r, sw);
}

jbyteArray native_calypso_decrease(JNIEnv* env, jobject, jbyte record, jbyte sfi, jlong value) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  uint8_t sw[2] = {0};
  const int r = FitsU32(value) ? poDecrease(static_cast<uint8_t>(record), static_cast<uint8_t>(sfi),
                                            static_cast<uint32_t>(value), sw)
                               : PO_BAD_ARGUMENT;
  return StatusArray(env, "calypso_decrease", r, sw);
}

jbyteArray native_calypso_binary_read(JNIEnv* env, jobject, jbyte offset, jbyte sfi) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  const char* label = "calypso_binary_read";
  uint8_t data[256] = {0}, sw[2] = {0};
  int len = 0;
  const int r = poBinaryRead(static_cast<uint8_t>(offset), static_cast<uint8_t>(sfi), data, &len, sw);
  if (r != 0) return FailArray(env, label, r);
  Bytes out{static_cast<uint8_t>(len & 0xFF)};
  out.insert(out.end(), data, data + len);
  out.push_back(sw[0]);
  out.push_back(sw[1]);
  return SuccessArray(env, label, out);
}

jbyteArray native_calypso_binary_update(JNIEnv* env, jobject, jbyte offset, jbyte sfi, jbyteArray data) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  // The offset takes the place that the record number has in the other two callers of
  // RecordNative.
  return RecordNative(env, "calypso_binary_update", poBinaryUpdate, offset, sfi, data);
}

jbyteArray native_calypso_verify_pin(JNIEnv* env, jobject, jint mode, jbyteArray pin) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  const char* label = "calypso_verify_pin";
  JBytes p(env, pin);
  if (!p.exactly(4)) return ConvertFailed(label);  // the PIN is four bytes
  uint8_t sw[2] = {0};
  // The mode is checked before the call, so a value out of range is refused without presenting the
  // PIN to the card.
  const int r = FitsByte(mode) ? poVerifyPin(static_cast<uint8_t>(mode), p.data(), sw) : PO_BAD_ARGUMENT;
  return StatusArray(env, label, r, sw);
}

jbyteArray native_calypso_change_pin(JNIEnv* env, jobject, jint mode, jbyteArray pin) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  const char* label = "calypso_change_pin";
  JBytes p(env, pin);
  if (!p.exactly(4)) return ConvertFailed(label);
  uint8_t sw[2] = {0};
  const int r = FitsByte(mode) ? poChangePin(static_cast<uint8_t>(mode), p.data(), sw) : PO_BAD_ARGUMENT;
  return StatusArray(env, label, r, sw);
}

jbyteArray native_calypso_stored_value_get(JNIEnv* env, jobject, jint operation) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  const char* label = "calypso_stored_value_get";
  int64_t balance = 0;
  uint8_t sw[2] = {0};
  const int r = FitsByte(operation) ? poSVGet(static_cast<uint8_t>(operation), &balance, sw) : PO_BAD_ARGUMENT;
  if (r != 0) return FailArray(env, label, r);
  // The cast is there to match %ld and concerns the log line only; the reply below is built from
  // the full 64-bit balance.
  LOGE("value = %ld", static_cast<long>(balance));
  char* b = javaLongToBytearray(env, balance);
  // The card has already answered at this point. Without the converted bytes there is no balance
  // to report, so the whole call counts as failed.
  if (b == nullptr) return FailArray(env, label, PO_FAILED);
  // One element of value 8, the length of the balance that follows, and not eight elements. The
  // reply is 0, 08, eight balance bytes and the status word, 12 bytes in all.
  Bytes out{8};
  out.insert(out.end(), reinterpret_cast<uint8_t*>(b), reinterpret_cast<uint8_t*>(b) + 8);
  std::free(b);
  out.push_back(sw[0]);
  out.push_back(sw[1]);
  return SuccessArray(env, label, out);
}

jbyteArray native_calypso_stored_value_debit(JNIEnv* env, jobject, jshort amount) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  uint8_t sw[2] = {0};
  // A Java short carries at most 32767, which bounds a single debit; the value is handed on
  // without a cast.
  return StatusArray(env, "calypso_stored_value_debit", poSVDebit(amount, sw), sw);
}

jbyteArray native_calypso_stored_value_load(JNIEnv* env, jobject, jlong amount) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  uint8_t sw[2] = {0};
  return StatusArray(env, "calypso_stored_value_load", poSVLoad(static_cast<long>(amount), sw), sw);
}

jbyteArray native_calypso_invalidate(JNIEnv* env, jobject) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  uint8_t sw[2] = {0};
  return StatusArray(env, "calypso_invalidate", poInvalidate(sw), sw);
}

jbyteArray native_calypso_rehabilitate(JNIEnv* env, jobject) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  uint8_t sw[2] = {0};
  // The null label keeps both outcomes out of the log, unlike native_calypso_invalidate.
  return StatusArray(env, nullptr, poRehabilitate(sw), sw);
}

jbyteArray native_calypso_get_version(JNIEnv* env, jobject) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  const char* label = "calypso_get_version";
  char out[16] = {0};
  const int r = poGetVersion(out);
  if (r != 0) return FailArray(env, label, r);
  // The whole buffer goes out, not just the text up to its first zero. Java gets 17 bytes and has
  // to drop the leading 0 and any zero padding itself.
  return SuccessArray(env, label, Bytes(out, out + 16));
}

jbyteArray native_calypso_sam_send_receive(JNIEnv* env, jobject, jbyteArray apdu) {
  const std::lock_guard<std::mutex> calypso(g_calypsoMutex);
  const char* label = "calypso_sam_send_receive";
  JBytes a(env, apdu);
  if (!a.ok()) return ConvertFailed(label);
  // len is a single byte, so the 256-byte buffer covers any length it can state.
  uint8_t resp[256] = {0}, len = 0;
  const int r = poSamSendReceive(a.data(), a.len(), resp, &len);
  if (r != 0) return FailArray(env, label, r);
  Bytes out{len};
  out.insert(out.end(), resp, resp + len);
  return SuccessArray(env, label, out);
}

// Turning the identifier into the string keeps the Java and C++ names identical. The cast to void*
// discards the function's type, so the compiler cannot compare sig with the real parameters; a
// mismatch shows only at run time.
#define NATIVE(name, sig) {const_cast<char*>(#name), const_cast<char*>(sig), reinterpret_cast<void*>(name)}

const JNINativeMethod methods[] = {
    NATIVE(native_connect, "()I"),
    NATIVE(native_disconnect, "()I"),
    NATIVE(native_isconnected, "()I"),
    NATIVE(native_open, "()I"),
    NATIVE(native_close, "()I"),
    NATIVE(native_getopenstatus, "()I"),
    NATIVE(native_setcardtypeforpolling, "(I)I"),
    NATIVE(native_getcardtypeforpolling, "()I"),
    NATIVE(native_startpolling, "()I"),
    NATIVE(native_stoppolling, "()I"),
    NATIVE(native_getpollingstatus, "()I"),
    NATIVE(native_transmit, "([B)[B"),
    NATIVE(native_initialize, "()I"),
    NATIVE(native_deinitialize, "()I"),
    NATIVE(native_carrieron, "()I"),
    NATIVE(native_carrieroff, "()I"),
    NATIVE(native_resetfield, "()I"),
    NATIVE(native_iso14443requesta, "()[B"),
    NATIVE(native_iso14443wakeupa, "()[B"),
    NATIVE(native_iso14443anticollision, "(I)[B"),
    NATIVE(native_iso14443select, "([BI)[B"),
    NATIVE(native_iso14443halta, "()I"),
    NATIVE(native_iso14443rats, "(B)[B"),
    NATIVE(native_iso14443ppsr, "(BB)I"),
    NATIVE(native_iso14443requestb, "(B)[B"),
    NATIVE(native_iso14443wakeupb, "(B)[B"),
    NATIVE(native_iso14443attrib, "([B[B)I"),
    NATIVE(native_iso14443haltb, "([B)I"),
    NATIVE(native_iso14443exchangeapdu, "([B)[B"),
    NATIVE(native_iso14443deselect, "()I"),
    NATIVE(native_mifareauthentication, "(BB[B)I"),
    NATIVE(native_mifarewrite, "(B[B)I"),
    NATIVE(native_mifareread, "(B)[B"),
    NATIVE(native_mifareincrement, "(B[B)I"),
    NATIVE(native_mifaredecrement, "(B[B)I"),
    NATIVE(native_mifarerestore, "(B)I"),
    NATIVE(native_mifaretransfer, "(B)I"),
    NATIVE(native_mifarewritevalueblock, "(B[B)I"),
    NATIVE(native_mifarereadvalueblock, "(B)[B"),
    NATIVE(native_mifareincreasevalueblock, "(B[B)I"),
    NATIVE(native_mifaredecreasevalueblock, "(B[B)I"),
    NATIVE(native_mifarecopyvalueblock, "(BB)I"),
    NATIVE(native_innovatronapgen, "()[B"),
    NATIVE(native_innovatronattrib, "([B)I"),
    NATIVE(native_innovatroncomr, "([B)[B"),
    NATIVE(native_innovatroncomra, "([B[B)[B"),
    NATIVE(native_innovatrondisc, "()I"),
    NATIVE(native_innovatronwait, "()I"),
    NATIVE(native_emv_poll, "()I"),
    NATIVE(native_rctif_poll, "(I)I"),
    NATIVE(native_emv_transceive, "([BI)[B"),
    NATIVE(native_rctif_transceive, "([B)[B"),
    NATIVE(native_emv_removal, "(I)I"),
    NATIVE(native_emv_rawtransceive, "([B)[B"),
    NATIVE(native_calypso_enable, "()I"),
    NATIVE(native_calypso_disable, "()V"),
    NATIVE(native_calypso_detect, "([B)[B"),
    NATIVE(native_calypso_select, "([B)[B"),
    NATIVE(native_calypso_release, "()I"),
    NATIVE(native_calypso_session_open, "(BBB)[B"),
    NATIVE(native_calypso_session_close, "(I)[B"),
    NATIVE(native_calypso_record_append, "(B[B)[B"),
    NATIVE(native_calypso_record_read, "(BB)[B"),
    NATIVE(native_calypso_record_update, "(BB[B)[B"),
    NATIVE(native_calypso_record_write, "(BB[B)[B"),
    NATIVE(native_calypso_increase, "(BBJ)[B"),
    NATIVE(native_calypso_decrease, "(BBJ)[B"),
    NATIVE(native_calypso_binary_read, "(BB)[B"),
    NATIVE(native_calypso_binary_update, "(BB[B)[B"),
    NATIVE(native_calypso_verify_pin, "(I[B)[B"),
    NATIVE(native_calypso_change_pin, "(I[B)[B"),
    NATIVE(native_calypso_stored_value_get, "(I)[B"),
    NATIVE(native_calypso_stored_value_debit, "(S)[B"),
    NATIVE(native_calypso_stored_value_load, "(J)[B"),
    NATIVE(native_calypso_invalidate, "()[B"),
    NATIVE(native_calypso_rehabilitate, "()[B"),
    NATIVE(native_calypso_get_version, "()[B"),
    NATIVE(native_calypso_sam_send_receive, "([B)[B"),
};
// Adding or removing a native means changing the Java class, the table and this number together.
// Only the count is compared, not names or signatures.
static_assert(sizeof(methods) / sizeof(methods[0]) == 78, "the EXTNFC class declares 78 native methods");

}  // namespace

extern "C" {

// Gives the callback external C linkage, which the implementation in the unnamed namespace does
// not have.
void detectCallback(int cardType, unsigned char* id, int idLen) { detectCallbackImpl(cardType, id, idLen); }

// Called by the VM when the library is loaded. Returning -1 instead of a JNI version makes the
// load fail, so Java never runs with natives left unregistered.
JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  g_javaVM = vm;
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return -1;
  if (jniRegisterNativMethods(env, kClassName, methods, static_cast<int>(sizeof(methods) / sizeof(methods[0]))) != 0) {
    LOGE("Failed to register native methods");
    return -1;
  }
  return JNI_VERSION_1_6;
}

JNIEXPORT void JNI_OnUnload(JavaVM* vm, void*) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return;
  // Deleting a global reference takes an env valid on this thread, hence the lookup first. This
  // covers an unload without a preceding native_close; after a close there is nothing left to
  // release.
  SetServiceObject(env, nullptr);
}

}  // extern "C"
