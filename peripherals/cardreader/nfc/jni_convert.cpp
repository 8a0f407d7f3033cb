// Java array and string conversions with process-wide class and method caches.
#include "peripherals/cardreader/nfc/jni_convert.h"

#include <cstdlib>
#include <cstring>

namespace {

// Converts between Java strings, byte arrays and C buffers by calling java.lang.String's own
// getBytes methods and byte-array constructors through JNI. The class and method IDs are looked up
// on first use and kept in these globals for later calls from any thread. Each string conversion
// gets its ID through Method, which in turn relies on StringClass.
jclass g_stringClass = nullptr;
jmethodID g_getBytes = nullptr;
jmethodID g_getBytesCharset = nullptr;
jmethodID g_ctorBytes = nullptr;
jmethodID g_ctorBytesCharset = nullptr;

jclass StringClass(JNIEnv* env) {
  if (g_stringClass == nullptr) {
    jclass local = env->FindClass("java/lang/String");
    if (local == nullptr) {
      env->ExceptionClear();
      return nullptr;
    }
    // A local reference dies when the native call returns, so the cache needs a global one; it is
    // never released, which also keeps the method IDs valid.
    g_stringClass = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
  }
  return g_stringClass;
}

// A failed lookup leaves the slot null, so the next call tries again.
jmethodID Method(JNIEnv* env, jmethodID* cache, const char* name, const char* sig) {
  if (*cache == nullptr) {
    jclass cls = StringClass(env);
    if (cls == nullptr) return nullptr;
    *cache = env->GetMethodID(cls, name, sig);
    // GetMethodID leaves an exception pending on failure; clearing it lets callers see only the
    // null.
    if (*cache == nullptr) env->ExceptionClear();
  }
  return *cache;
}

}  // namespace

extern "C" {

jbyteArray cstr2jbyteArray(JNIEnv* env, const char* str) {
  if (str == nullptr) return nullptr;
  // The terminating 0 is not copied, so "" gives an empty array rather than null.
  return cstr2jbyteArrayWithLength(env, reinterpret_cast<const uint8_t*>(str), static_cast<int>(std::strlen(str)));
}

jbyteArray javaGetBytes(JNIEnv* env, jstring s) {
  const jmethodID m = Method(env, &g_getBytes, "getBytes", "()[B");
  if (m == nullptr || s == nullptr) return nullptr;
  return static_cast<jbyteArray>(env->CallObjectMethod(s, m));
}

jbyteArray javaGetBytesEncoding(JNIEnv* env, jstring s, const char* charset) {
  const jmethodID m = Method(env, &g_getBytesCharset, "getBytes", "(Ljava/lang/String;)[B");
  if (m == nullptr || s == nullptr || charset == nullptr) return nullptr;
  jstring cs = env->NewStringUTF(charset);
  if (cs == nullptr) return nullptr;
  // An unknown charset name makes Java throw; that exception stays pending for the caller, and
  // DeleteLocalRef is still allowed meanwhile.
  jbyteArray out = static_cast<jbyteArray>(env->CallObjectMethod(s, m, cs));
  env->DeleteLocalRef(cs);
  return out;
}

jstring javaNewString(JNIEnv* env, jbyteArray bytes) {
  const jmethodID m = Method(env, &g_ctorBytes, "<init>", "([B)V");
  if (m == nullptr) return nullptr;
  return static_cast<jstring>(env->NewObject(StringClass(env), m, bytes));
}

jstring javaNewStringEncoding(JNIEnv* env, jbyteArray bytes, const char* charset) {
  const jmethodID m = Method(env, &g_ctorBytesCharset, "<init>", "([BLjava/lang/String;)V");
  if (m == nullptr || charset == nullptr) return nullptr;
  jstring cs = env->NewStringUTF(charset);
  if (cs == nullptr) return nullptr;
  jstring out = static_cast<jstring>(env->NewObject(StringClass(env), m, bytes, cs));
  env->DeleteLocalRef(cs);
  return out;
}

jstring javaNewStringChar(JNIEnv* env, const char* str) {
  const jmethodID m = Method(env, &g_ctorBytes, "<init>", "([B)V");
  if (m == nullptr) return nullptr;
  jbyteArray arr = cstr2jbyteArray(env, str);
  if (arr == nullptr) return nullptr;
  jstring out = static_cast<jstring>(env->NewObject(StringClass(env), m, arr));
  env->DeleteLocalRef(arr);
  return out;
}

char* javaLongToBytearray(JNIEnv* /*env*/, int64_t value) {
  char* out = static_cast<char*>(std::malloc(9));
  if (out == nullptr) return nullptr;
  const uint64_t v = static_cast<uint64_t>(value);
  // For 0x0102, i = 6 shifts by 8 and stores 1, i = 7 shifts by 0 and stores 2, and the six bytes
  // before are 0. Readers must therefore take 8 bytes, not strlen.
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(v >> (8 * (7 - i)));
  out[8] = 0;
  return out;
}

const char* logCstr(const char* x) { return x; }

}  // extern "C"
