// Conversions between Java arrays and strings and C buffers, exported by
// libcardreader for the reader JNI bridge (with the byte-array routines of
// jnibytes/jni_bytes.h).
#ifndef PERIPHERALS_CARDREADER_NFC_JNI_CONVERT_H
#define PERIPHERALS_CARDREADER_NFC_JNI_CONVERT_H

#include <jni.h>

#include <cstdint>

#include "peripherals/cardreader/jnibytes/jni_bytes.h"

extern "C" {
// The library's interface: exported (the rest of the library is hidden).
#pragma GCC visibility push(default)

jbyteArray cstr2jbyteArray(JNIEnv* env, const char* str);
jbyteArray javaGetBytes(JNIEnv* env, jstring s);
jbyteArray javaGetBytesEncoding(JNIEnv* env, jstring s, const char* charset);
jstring javaNewString(JNIEnv* env, jbyteArray bytes);
jstring javaNewStringEncoding(JNIEnv* env, jbyteArray bytes, const char* charset);
jstring javaNewStringChar(JNIEnv* env, const char* str);
// New malloc buffer of 9 bytes: value most significant byte first, then 0.
char* javaLongToBytearray(JNIEnv* env, int64_t value);
const char* logCstr(const char* x);

#pragma GCC visibility pop
}  // extern "C"

#endif  // PERIPHERALS_CARDREADER_NFC_JNI_CONVERT_H
