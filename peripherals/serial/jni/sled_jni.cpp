// JNI bridge of the sled service (com/korvel/server/sled/SLED) over libaccessory.
#include <android/log.h>
#include <jni.h>

#include "peripherals/cardreader/jnibytes/jni_bytes.h"
#include "peripherals/serial/accessory/sled_hal.h"
#include "peripherals/serial/jni/loop_bridge.h"

#define SLED_JNI_TAG "sled_jni"
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, SLED_JNI_TAG, __VA_ARGS__)

namespace {

constexpr const char* kClassName = "com/korvel/server/sled/SLED";
constexpr int kDefaultBaud = 230400;
// The cast to unsigned char keeps only the low 8 bits, so a 300-byte array would go out as 44
// bytes (300 - 256).
constexpr int kMaxSledWrite = 255;  // sled_write takes an 8-bit count

// One bridge serves the sled and the barcode opens, so there is a single receiver: whichever
// service object opened last gets the chunks.
serialjni::LoopBridge g_bridge(SLED_JNI_TAG);

}  // namespace

extern "C" {

void received_data(unsigned char* data, int count) { g_bridge.Deliver(data, count); }
// Passed to sled_open and barcode_open alike. It runs on the thread that delivers the chunk, and
// Deliver returns only after the Java method has, so a slow ReceivedLoopData holds up the reading.
void read_halData(unsigned char* data, int count) { received_data(data, count); }

// Recording comes before the open, so the receiver is in place when a read loop starts. It is not
// undone if the open fails.
JNIEXPORT jint JNICALL Java_com_korvel_server_sled_SLED_native_1open(JNIEnv* env, jobject obj) {
  g_bridge.Record(env, obj);
  return g_bridge.Checked(sled_open(read_halData, kDefaultBaud), "Open failed..");
}

// Same as native_open except for the rate, which goes to sled_open without a check here.
JNIEXPORT jint JNICALL Java_com_korvel_server_sled_SLED_native_1open_1with_1baud(JNIEnv* env, jobject obj,
                                                                                 jint baud) {
  g_bridge.Record(env, obj);
  return g_bridge.Checked(sled_open(read_halData, baud), "Open failed..");
}

JNIEXPORT jint JNICALL Java_com_korvel_server_sled_SLED_native_1barcodeopen(JNIEnv* env, jobject obj) {
  g_bridge.Record(env, obj);
  return g_bridge.Checked(barcode_open(read_halData), "Open failed..");
}

// Returns -1 for a null array, a failed copy or more than 255 bytes, and only the last of these is
// logged here. Otherwise the result of sled_write goes to Java unchanged.
JNIEXPORT jint JNICALL Java_com_korvel_server_sled_SLED_native_1write(JNIEnv* env, jobject, jbyteArray data) {
  serialjni::ByteCopy copy(env, data);
  if (!copy.ok()) return -1;
  // A longer array is refused whole rather than cut to the low 8 bits of its
  // length: the sled would otherwise receive a truncated frame.
  if (copy.size() > kMaxSledWrite) {
    LOGE("write count size is overflow. max=%d", kMaxSledWrite);
    return -1;
  }
  // The narrowing cast loses nothing, because the test above has limited the size to 255.
  return sled_write(copy.data(), static_cast<unsigned char>(copy.size()));
}

// The buffer is kChunkSize bytes, cleared before the read and freed after its bytes are copied
// into the Java array. A count of 0 or less gives null.
JNIEXPORT jbyteArray JNICALL Java_com_korvel_server_sled_SLED_native_1read(JNIEnv* env, jobject) {
  return serialjni::ReadInto(env, serialhal::kChunkSize, sled_read);
}

// The loop occupies the Java thread that calls it, so that thread is not free for other work until
// the loop ends.
JNIEXPORT jint JNICALL Java_com_korvel_server_sled_SLED_native_1readloop(JNIEnv*, jobject) { return sled_readloop(); }
JNIEXPORT void JNICALL Java_com_korvel_server_sled_SLED_native_1stopreadloop(JNIEnv*, jobject) { sled_stopreadloop(); }
// The result is neither logged nor mapped to -1, unlike that of the opens. The recorded object
// stays referenced after a close, until another open replaces it or the library is unloaded.
JNIEXPORT jint JNICALL Java_com_korvel_server_sled_SLED_native_1close(JNIEnv*, jobject) { return sled_close(); }
JNIEXPORT jint JNICALL Java_com_korvel_server_sled_SLED_native_1barcodeclose(JNIEnv*, jobject) { return barcode_close(); }
JNIEXPORT jint JNICALL Java_com_korvel_server_sled_SLED_native_1getversion(JNIEnv*, jobject) { return sled_getversion(); }
JNIEXPORT jint JNICALL Java_com_korvel_server_sled_SLED_native_1setfngrpower(JNIEnv*, jobject, jint on) {
  return fngr_power_onoff(on);
}
// Unlike the e-payment wake-up, this does not record the calling object, so the receiver of the
// chunks stays the one set by the last open.
JNIEXPORT jint JNICALL Java_com_korvel_server_sled_SLED_native_1wakeup(JNIEnv*, jobject) {
  return g_bridge.Checked(sled_wakeup(), "Wakeup failed..");
}

}  // extern "C"

namespace {

// The order matters at the top: Load registers the first row only, so native_open must exist in
// the Java class as ()I. The remaining natives are found by their exported Java_ names, which must
// follow any change of package, class or method name.
const JNINativeMethod kMethods[] = {
    {const_cast<char*>("native_open"), const_cast<char*>("()I"), reinterpret_cast<void*>(Java_com_korvel_server_sled_SLED_native_1open)},
    {const_cast<char*>("native_open_with_baud"), const_cast<char*>("(I)I"), reinterpret_cast<void*>(Java_com_korvel_server_sled_SLED_native_1open_1with_1baud)},
    {const_cast<char*>("native_barcodeopen"), const_cast<char*>("()I"), reinterpret_cast<void*>(Java_com_korvel_server_sled_SLED_native_1barcodeopen)},
    {const_cast<char*>("native_write"), const_cast<char*>("([B)I"), reinterpret_cast<void*>(Java_com_korvel_server_sled_SLED_native_1write)},
    {const_cast<char*>("native_read"), const_cast<char*>("()[B"), reinterpret_cast<void*>(Java_com_korvel_server_sled_SLED_native_1read)},
    {const_cast<char*>("native_readloop"), const_cast<char*>("()I"), reinterpret_cast<void*>(Java_com_korvel_server_sled_SLED_native_1readloop)},
    {const_cast<char*>("native_stopreadloop"), const_cast<char*>("()V"), reinterpret_cast<void*>(Java_com_korvel_server_sled_SLED_native_1stopreadloop)},
    {const_cast<char*>("native_close"), const_cast<char*>("()I"), reinterpret_cast<void*>(Java_com_korvel_server_sled_SLED_native_1close)},
    {const_cast<char*>("native_barcodeclose"), const_cast<char*>("()I"), reinterpret_cast<void*>(Java_com_korvel_server_sled_SLED_native_1barcodeclose)},
    {const_cast<char*>("native_getversion"), const_cast<char*>("()I"), reinterpret_cast<void*>(Java_com_korvel_server_sled_SLED_native_1getversion)},
    {const_cast<char*>("native_setfngrpower"), const_cast<char*>("(I)I"), reinterpret_cast<void*>(Java_com_korvel_server_sled_SLED_native_1setfngrpower)},
};

}  // namespace

extern "C" {

JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void*) { return g_bridge.Load(vm, kClassName, kMethods); }

// Releases the global reference to the last recorded service object, which would otherwise keep
// that object from being collected.
JNIEXPORT void JNI_OnUnload(JavaVM* vm, void*) { g_bridge.Unload(vm); }

}  // extern "C"
