// Java byte array <-> C buffer routines and the native-method registration
// routine. The byte-array routines are compiled into every peripheral HAL
// library that exports them (the card reader and the serial HALs); the
// registration routine into every JNI bridge that exports it.
#ifndef PERIPHERALS_CARDREADER_JNIBYTES_JNI_BYTES_H
#define PERIPHERALS_CARDREADER_JNIBYTES_JNI_BYTES_H

#include <jni.h>

#include <cstdint>

extern "C" {
// The library's interface: exported (the rest of the library is hidden).
#pragma GCC visibility push(default)

// New Java byte array of len bytes copied from buf; null when len is negative,
// buf is null with len > 0, or the array cannot be made.
jbyteArray cstr2jbyteArrayWithLength(JNIEnv* env, const uint8_t* buf, int len);
// New malloc buffer of length+1 bytes (array bytes and a 0); the caller frees it.
// Null when arr is null or the elements cannot be read.
char* jbyteArray2cstr(JNIEnv* env, jbyteArray arr);
// Finds className and registers count rows of table; 0, or -1 when the class
// is missing or the registration fails (the pending exception is cleared).
int jniRegisterNativMethods(JNIEnv* env, const char* className, const JNINativeMethod* table, int count);

#pragma GCC visibility pop
}  // extern "C"

#endif  // PERIPHERALS_CARDREADER_JNIBYTES_JNI_BYTES_H
