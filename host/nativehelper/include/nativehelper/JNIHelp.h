// Host substitute of the JNI helpers of libnativehelper that the system's
// JNI bridges call.
#ifndef HOST_NATIVEHELPER_JNIHELP_H
#define HOST_NATIVEHELPER_JNIHELP_H
#include <jni.h>

// Registers `count` rows of `methods` on the class `className`; 0, or -1
// when the class is missing or the registration fails (the pending Java
// exception is cleared and logged).
int jniRegisterNativeMethods(JNIEnv* env, const char* className, const JNINativeMethod* methods, int count);
// Throws a new exception of class `className` with `message` (may be
// null); 0 on success, -1 when the class is missing.
int jniThrowException(JNIEnv* env, const char* className, const char* message);
// Writes the pending (or given) exception with its class and message to
// the Android log at `priority` under `tag`; leaves the pending state as
// it was.
void jniLogException(JNIEnv* env, int priority, const char* tag, jthrowable exception = nullptr);

#endif  // HOST_NATIVEHELPER_JNIHELP_H
