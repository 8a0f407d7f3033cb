// Conversions between Java arrays and strings and C buffers, exported by
// libcardreader for the reader JNI bridge.
#ifndef PERIPHERALS_CARDREADER_NFC_JNI_CONVERT_H
#define PERIPHERALS_CARDREADER_NFC_JNI_CONVERT_H

#include <jni.h>

#include <cstdint>

extern "C" {

jbyteArray cstr2jbyteArray(JNIEnv* env, const char* str);
jbyteArray cstr2jbyteArrayWithLength(JNIEnv* env, const uint8_t* buf, int len);
// New malloc buffer of length+1 bytes (array bytes and a 0); the caller frees it.
// Null when arr is null or the elements cannot be read.
char* jbyteArray2cstr(JNIEnv* env, jbyteArray arr);
jbyteArray javaGetBytes(JNIEnv* env, jstring s);
jbyteArray javaGetBytesEncoding(JNIEnv* env, jstring s, const char* charset);
jstring javaNewString(JNIEnv* env, jbyteArray bytes);
jstring javaNewStringEncoding(JNIEnv* env, jbyteArray bytes, const char* charset);
jstring javaNewStringChar(JNIEnv* env, const char* str);
// New malloc buffer of 9 bytes: value most significant byte first, then 0.
char* javaLongToBytearray(JNIEnv* env, int64_t value);
const char* logCstr(const char* x);

}  // extern "C"

#endif  // PERIPHERALS_CARDREADER_NFC_JNI_CONVERT_H
