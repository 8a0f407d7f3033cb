// JNI bridge of the IrDA service (com/korvel/server/irda/IRDA) over libinfrared.
#include <android/log.h>
#include <jni.h>

#include <climits>
#include <cstdlib>

#include "peripherals/cardreader/jnibytes/jni_bytes.h"
#include "peripherals/serial/infrared/irda_hal.h"
#include "peripherals/serial/jni/loop_bridge.h"

#define IRDA_JNI_TAG "irda_hal"
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, IRDA_JNI_TAG, __VA_ARGS__)
#define IRDA_NATIVE(name) Java_com_korvel_server_irda_IRDA_##name

namespace {

constexpr const char* kClassName = "com/korvel/server/irda/IRDA";
// Must stay at the 1200 bytes that uart_read expects of its destination, since a wanted count of 0
// or less asks for that many.
constexpr int kReadBlock = 1200;

// Only load and registration; IrDA data reaches Java through native_read.
serialjni::LoopBridge g_bridge(IRDA_JNI_TAG);

}  // namespace

extern "C" {

// Checked is not used here because it would turn every failure into -1; Java receives -4 (already
// open) and -5 (line could not be opened) as they are.
JNIEXPORT jint JNICALL IRDA_NATIVE(native_1open)(JNIEnv*, jobject) {
  const int r = irda_open();
  if (r < 0) LOGE("Open failed..");
  return r;
}

JNIEXPORT jint JNICALL IRDA_NATIVE(native_1close)(JNIEnv*, jobject) {
  return g_bridge.Checked(irda_close(), "Close failed..");
}

// Every negative code of uart_read, such as -8 for nothing before the limit or -10 during a
// half-duplex write, reaches Java as null. The limit goes to the HAL unchanged, where 0 or less
// means 100 ms.
JNIEXPORT jbyteArray JNICALL IRDA_NATIVE(native_1read)(JNIEnv* env, jobject, jint wanted, jint limit_ms) {
  unsigned char* buf = static_cast<unsigned char*>(std::calloc(kReadBlock, 1));
  if (buf == nullptr) return nullptr;
  const int n = uart_read(buf, wanted, limit_ms);
  jbyteArray out = serialjni::ResultArray(env, buf, n);
  std::free(buf);
  return out;
}

// The HAL's codes pass through unchanged, so 1201 bytes give -6 and a stalled line can give a
// count below the array length. The -1 comes from this function alone and means a null array or a
// failed copy.
JNIEXPORT jint JNICALL IRDA_NATIVE(native_1write)(JNIEnv* env, jobject, jbyteArray data) {
  serialjni::ByteCopy copy(env, data);
  if (!copy.ok()) return -1;
  return uart_write(copy.data(), copy.size());
}

// Both calls answer -3 when the line is not open, which Checked logs and turns into -1.
JNIEXPORT jint JNICALL IRDA_NATIVE(native_1sethalfduplex)(JNIEnv*, jobject, jboolean on) {
  return g_bridge.Checked(on ? half_duplex_enable() : half_duplex_disable(), "SetHalfDuplex failed..");
}

JNIEXPORT jint JNICALL IRDA_NATIVE(native_1sendbreaksignal)(JNIEnv*, jobject, jint ms) {
  return g_bridge.Checked(uart_send_break(ms), "SendBreakSignal failed..");
}

JNIEXPORT jint JNICALL IRDA_NATIVE(native_1cleardatabuffer)(JNIEnv*, jobject) {
  return g_bridge.Checked(uart_flush(), "ClearDataBuffer failed..");
}

// The rate is a jlong and is range-checked before the cast: 4294976896 (2^32 + 9600) would
// otherwise be cut to 9600 and pass for a valid rate.
JNIEXPORT jint JNICALL IRDA_NATIVE(native_1setserialstate)(JNIEnv*, jobject, jlong baud, jint databits,
                                                           jint stopbits, jint parity) {
  // A rate beyond the int range is no valid rate: it takes the default like any other.
  const int rate = (baud < INT_MIN || baud > INT_MAX) ? 0 : static_cast<int>(baud);
  // A result of 1 tells Java that some value was replaced by its default; -3 for a line that is
  // not open becomes -1.
  return g_bridge.Checked(uart_config(rate, databits, stopbits, parity), "SetSerialState failed..");
}

// Selector 0 is the baud rate, 1 the data bits, 2 the stop bits and 3 the parity. Another selector
// gives -1.
JNIEXPORT jint JNICALL IRDA_NATIVE(native_1getserialstate)(JNIEnv*, jobject, jint selector) {
  int values[4] = {0, 0, 0, 0};
  uart_get_config(&values[0], &values[1], &values[2], &values[3]);
  return selector >= 0 && selector < 4 ? values[selector] : -1;
}

}  // extern "C"

namespace {

#define ROW(name, sig, fn) {const_cast<char*>(name), const_cast<char*>(sig), reinterpret_cast<void*>(IRDA_NATIVE(fn))}
const JNINativeMethod kMethods[] = {
    ROW("native_open", "()I", native_1open),
    ROW("native_close", "()I", native_1close),
    ROW("native_read", "(II)[B", native_1read),
    ROW("native_write", "([B)I", native_1write),
    ROW("native_sethalfduplex", "(Z)I", native_1sethalfduplex),
    ROW("native_sendbreaksignal", "(I)I", native_1sendbreaksignal),
    ROW("native_cleardatabuffer", "()I", native_1cleardatabuffer),
    ROW("native_setserialstate", "(JIII)I", native_1setserialstate),
    ROW("native_getserialstate", "(I)I", native_1getserialstate),
};
#undef ROW

}  // namespace

extern "C" {

JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void*) { return g_bridge.Load(vm, kClassName, kMethods); }
// No native here records a Java object, so there is no global reference to release.
JNIEXPORT void JNI_OnUnload(JavaVM*, void*) {}

}  // extern "C"
