// Java byte array <-> C buffer routines.
#include "peripherals/cardreader/jnibytes/jni_bytes.h"

#include <cstdlib>
#include <cstring>

extern "C" {

// Copies bytes between Java arrays and C memory; both directions make a fresh copy, so neither
// result points into its source.
jbyteArray cstr2jbyteArrayWithLength(JNIEnv* env, const uint8_t* buf, int len) {
  if (len < 0 || (buf == nullptr && len > 0)) return nullptr;
  jbyteArray arr = env->NewByteArray(len);
  if (arr == nullptr) return nullptr;
  if (len > 0) env->SetByteArrayRegion(arr, 0, len, reinterpret_cast<const jbyte*>(buf));
  return arr;
}

char* jbyteArray2cstr(JNIEnv* env, jbyteArray arr) {
  if (arr == nullptr) return nullptr;
  const jsize len = env->GetArrayLength(arr);
  jbyte* elems = env->GetByteArrayElements(arr, nullptr);
  if (elems == nullptr) return nullptr;
  char* out = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
  if (out != nullptr) {
    std::memcpy(out, elems, static_cast<size_t>(len));
    // The array may hold zero bytes itself, so strlen on the result can fall short of len.
    out[len] = 0;
  }
  // JNI_ABORT skips the copy back, as the elements were only read; reached after a failed malloc
  // too.
  env->ReleaseByteArrayElements(arr, elems, JNI_ABORT);
  return out;
}

}  // extern "C"
