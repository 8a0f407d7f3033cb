// JNI bridge of the e-payment service (com/korvel/server/epayment/EPAYMENT)
// over libpayterminal.
#include <jni.h>

#include "peripherals/cardreader/jnibytes/jni_bytes.h"
#include "peripherals/serial/jni/loop_bridge.h"
#include "peripherals/serial/payterminal/epayment_hal.h"

#define EPAY_JNI_TAG "epayment_jni"
// JNI spells an underscore in a Java method name as _1, so EPAY_NATIVE(native_1get_1status) yields
// the symbol under which the VM looks for native_get_status.
#define EPAY_NATIVE(name) Java_com_korvel_server_epayment_EPAYMENT_##name

namespace {

constexpr const char* kClassName = "com/korvel/server/epayment/EPAYMENT";

serialjni::LoopBridge g_bridge(EPAY_JNI_TAG);

}  // namespace

extern "C" {

void received_data(unsigned char* data, int count) { g_bridge.Deliver(data, count); }
// The callback given to epayment_open. Each chunk goes from here through received_data to Deliver,
// which calls ReceivedLoopData on the recorded object.
void read_halData(unsigned char* data, int count) { received_data(data, count); }

JNIEXPORT jint JNICALL EPAY_NATIVE(native_1on)(JNIEnv* env, jobject obj) {
  return g_bridge.RecordThen(env, obj, epayment_on, "On failed..");
}
JNIEXPORT jint JNICALL EPAY_NATIVE(native_1off)(JNIEnv* env, jobject obj) {
  return g_bridge.RecordThen(env, obj, epayment_off, "Off failed..");
}
JNIEXPORT jint JNICALL EPAY_NATIVE(native_1reset)(JNIEnv* env, jobject obj) {
  return g_bridge.RecordThen(env, obj, epayment_reset, "Reset failed..");
}
// The status goes through Checked like a result code: 0 or more reaches Java unchanged, while a
// failed request and a negative status both end up as -1 with a log entry.
JNIEXPORT jint JNICALL EPAY_NATIVE(native_1get_1status)(JNIEnv* env, jobject obj) {
  return g_bridge.RecordThen(env, obj, epayment_get_status, "Get status failed..");
}
JNIEXPORT jint JNICALL EPAY_NATIVE(native_1wakeup)(JNIEnv* env, jobject obj) {
  return g_bridge.RecordThen(env, obj, epayment_wakeup, "Wakeup failed..");
}
// The object is recorded before the port opens, so that a read loop started afterwards has a
// receiver. A failed open leaves the new object recorded.
JNIEXPORT jint JNICALL EPAY_NATIVE(native_1open)(JNIEnv* env, jobject obj) {
  g_bridge.Record(env, obj);
  return g_bridge.Checked(epayment_open(read_halData), "Open failed..");
}

// The HAL's count is returned unchanged. If 3000 of 4000 bytes went out, Java gets 3000 and has to
// continue at that offset; -1 also stands for a null array or a failed copy.
JNIEXPORT jint JNICALL EPAY_NATIVE(native_1write)(JNIEnv* env, jobject, jbyteArray data) {
  serialjni::ByteCopy copy(env, data);
  if (!copy.ok()) return -1;
  return epayment_write(copy.data(), copy.size());  // refuses more than 4095 bytes whole
}

// Java gets null both for an error and for a read without data, so it cannot tell the two apart.
JNIEXPORT jbyteArray JNICALL EPAY_NATIVE(native_1read)(JNIEnv* env, jobject) {
  return serialjni::ReadInto(env, serialhal::kChunkSize, epayment_read);
}

JNIEXPORT jint JNICALL EPAY_NATIVE(native_1readloop)(JNIEnv*, jobject) { return epayment_readloop(); }
JNIEXPORT void JNICALL EPAY_NATIVE(native_1stopreadloop)(JNIEnv*, jobject) { epayment_stopreadloop(); }
// Closing does not drop the recorded Java object; the next Record replaces it, or JNI_OnUnload
// releases it.
JNIEXPORT jint JNICALL EPAY_NATIVE(native_1close)(JNIEnv*, jobject) { return epayment_close(); }
JNIEXPORT jint JNICALL EPAY_NATIVE(native_1getversion)(JNIEnv*, jobject) { return epayment_getversion(); }

}  // extern "C"

namespace {

#define ROW(name, sig, fn) {const_cast<char*>(name), const_cast<char*>(sig), reinterpret_cast<void*>(EPAY_NATIVE(fn))}
const JNINativeMethod kMethods[] = {
    ROW("native_on", "()I", native_1on),
    ROW("native_off", "()I", native_1off),
    ROW("native_reset", "()I", native_1reset),
    ROW("native_get_status", "()I", native_1get_1status),
    ROW("native_wakeup", "()I", native_1wakeup),
    ROW("native_open", "()I", native_1open),
    ROW("native_write", "([B)I", native_1write),
    ROW("native_read", "()[B", native_1read),
    ROW("native_readloop", "()I", native_1readloop),
    ROW("native_stopreadloop", "()V", native_1stopreadloop),
    ROW("native_close", "()I", native_1close),
    ROW("native_getversion", "()I", native_1getversion),
};
#undef ROW

}  // namespace

extern "C" {

JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void*) { return g_bridge.Load(vm, kClassName, kMethods); }

JNIEXPORT void JNI_OnUnload(JavaVM* vm, void*) { g_bridge.Unload(vm); }

}  // extern "C"
