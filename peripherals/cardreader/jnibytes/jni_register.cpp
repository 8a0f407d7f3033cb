// Native-method registration routine exported by the peripheral JNI bridges.
#include "peripherals/cardreader/jnibytes/jni_bytes.h"

extern "C" {

int jniRegisterNativMethods(JNIEnv* env, const char* className, const JNINativeMethod* table, int count) {
  jclass cls = env->FindClass(className);
  if (cls == nullptr) {
    env->ExceptionClear();
    return -1;
  }
  const jint r = env->RegisterNatives(cls, table, count);
  env->DeleteLocalRef(cls);
  if (r < 0) {
    env->ExceptionClear();
    return -1;
  }
  return 0;
}

}  // extern "C"
