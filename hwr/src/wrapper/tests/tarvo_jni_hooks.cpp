// Test-only native for the Java test of the Tarvo recognizer: where the Latin
// template model of the Tarvo tests lies, for a package the test writes.
#include <jni.h>

extern "C" {

JNIEXPORT jstring JNICALL Java_com_varnel_inkora_TarvoProbe_latinModel(JNIEnv* env, jclass) {
  return env->NewStringUTF(INKORA_TARVO_LATIN_MODEL);
}

}  // extern "C"
