// Java native methods of com.varnel.inkora.INKORA over the function
// interface. Every native converts its Java arguments, calls one interface
// function and converts the answer back.
//
// Handles travel as Java longs holding the object pointer. The interface
// looks each one up in its registry of live objects and holds it while it
// uses it; an unknown handle (stale, forged or already destroyed) is treated
// as the null handle, so the caller gets the function's null-argument code
// and no memory is touched through it. The natives may be called from any
// number of threads.
#include <jni.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "hwr/src/wrapper/src/handle_registry.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/src/sdk_log.h"

namespace {

constexpr char kSource[] = "com_varnel_inkora_INKORA";

// Path buffer: 255 characters and a terminating 0.
constexpr jsize kPathBufferSize = 256;

#define BRIDGE_LOG_ERROR(...) INKORA_SDK_LOG(log4cpp::Priority::ERROR, kSource, __VA_ARGS__)

void* ToPointer(jlong handle) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(handle));
}

jlong ToHandle(const void* object) {
  return static_cast<jlong>(reinterpret_cast<std::uintptr_t>(object));
}

// The object behind `handle` when it is a live one of `kind`, else null.
template <class T>
T* Live(jlong handle, inkora::HandleKind kind, const char* function) {
  void* object = ToPointer(handle);
  if (object == nullptr) return nullptr;
  if (!inkora::IsLiveHandle(kind, object)) {
    inkora::SdkLog(log4cpp::Priority::ERROR, kSource, __LINE__, function,
                   "Invalid handle: 0x%llx\n", static_cast<unsigned long long>(handle));
    return nullptr;
  }
  return static_cast<T*>(object);
}

// Line and block handles are looked up by the interface itself (in the live
// results' documents, under the result's lock): an unknown one reads as null.
void* ItemHandle(jlong handle) { return ToPointer(handle); }

// Copies a Java path array (characters cut to 8 bits, up to the first 0
// element) and hands it to `set`. 6 for fewer than two elements or a path of
// more than 255 characters, 3 when the elements cannot be read or the path
// cannot be stored for want of memory (`set`'s own 3).
jint SetPath(JNIEnv* env, jcharArray path, int (*set)(const char*)) {
  if (path == nullptr) return 6;
  const jsize length = env->GetArrayLength(path);
  if (length < 2) return 6;
  jchar* chars = env->GetCharArrayElements(path, nullptr);
  if (chars == nullptr) return 3;
  char buffer[kPathBufferSize];
  jsize n = 0;
  bool fits = true;
  for (; n < length; ++n) {
    const char c = static_cast<char>(chars[n] & 0xff);
    if (c == '\0') break;
    if (n == kPathBufferSize - 1) {
      fits = false;
      break;
    }
    buffer[n] = c;
  }
  env->ReleaseCharArrayElements(path, chars, JNI_ABORT);
  if (!fits) return 6;
  buffer[n] = '\0';
  return set(buffer);
}

// Writes `text` and a 0 char into out[0 .. strlen + 1).
jint WriteText(JNIEnv* env, jcharArray out, const char* text) {
  if (out == nullptr) return 6;
  const size_t length = std::strlen(text) + 1;
  std::unique_ptr<jchar[]> chars(new (std::nothrow) jchar[length]);
  if (!chars) return 3;
  for (size_t i = 0; i < length; ++i) chars[i] = static_cast<unsigned char>(text[i]);
  env->SetCharArrayRegion(out, 0, static_cast<jsize>(length), chars.get());
  return 0;
}

// UTF-16 form of the interface's wide text: characters above U+FFFF become
// surrogate pairs; values that are no Unicode scalar become U+FFFD.
void ToUtf16(const wchar_t* text, int length, std::vector<jchar>* out) {
  out->clear();
  out->reserve(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) {
    const std::uint32_t c = static_cast<std::uint32_t>(text[i]);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      const std::uint32_t v = c - 0x10000;
      out->push_back(static_cast<jchar>(0xD800 + (v >> 10)));
      out->push_back(static_cast<jchar>(0xDC00 + (v & 0x3FF)));
    } else if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out->push_back(0xFFFD);
    } else {
      out->push_back(static_cast<jchar>(c));
    }
  }
}

// Field IDs of the int fields "x" and "y" of a point class. The IDs of the
// last class seen are kept (with a global reference that keeps the class
// loaded, so the IDs stay valid): readers fetch points in loops.
struct PointFields {
  jfieldID x = nullptr;
  jfieldID y = nullptr;
};

bool LookUpPointFields(JNIEnv* env, jobject point, PointFields* fields) {
  static std::mutex mutex;
  static jclass cached_class = nullptr;
  static PointFields cached;
  jclass point_class = env->GetObjectClass(point);
  std::lock_guard<std::mutex> lock(mutex);
  if (cached_class == nullptr || !env->IsSameObject(cached_class, point_class)) {
    PointFields found;
    found.x = env->GetFieldID(point_class, "x", "I");
    if (found.x != nullptr) found.y = env->GetFieldID(point_class, "y", "I");
    if (found.x == nullptr || found.y == nullptr) {
      env->DeleteLocalRef(point_class);
      return false;
    }
    jclass global = static_cast<jclass>(env->NewGlobalRef(point_class));
    if (global != nullptr) {
      if (cached_class != nullptr) env->DeleteGlobalRef(cached_class);
      cached_class = global;
      cached = found;
    }
    *fields = found;
  } else {
    *fields = cached;
  }
  env->DeleteLocalRef(point_class);
  return true;
}

}  // namespace

using inkora::HandleKind;

extern "C" {

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_SetExternalLibraryPath(JNIEnv* env, jclass,
                                                                            jcharArray path) {
  return SetPath(env, path, INKORASetExternalLibraryPath);
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_SetExternalResourcePath(JNIEnv* env, jclass,
                                                                             jcharArray path) {
  return SetPath(env, path, INKORASetExternalResourcePath);
}

JNIEXPORT jint JNICALL
Java_com_varnel_inkora_INKORA_SetExtendExternalResourcePath(JNIEnv* env, jclass, jcharArray path) {
  return SetPath(env, path, INKORASetExtendExternalResourcePath);
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_SetUseDownloadResourcePath(JNIEnv*, jclass,
                                                                                jboolean flag) {
  INKORASetUseDownloadResourcePath(flag != JNI_FALSE);
  return 0;
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_Create(JNIEnv* env, jclass, jstring text) {
  if (text == nullptr) return 6;
  const char* chars = env->GetStringUTFChars(text, nullptr);
  if (chars == nullptr) return 3;
  const int code = INKORACreate(chars);
  env->ReleaseStringUTFChars(text, chars);
  return code;
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_Close(JNIEnv*, jclass) {
  return INKORAClose();
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_GetRevision(JNIEnv* env, jclass,
                                                                 jcharArray out) {
  const char* revision = nullptr;
  const int code = INKORAGetRevision(&revision);
  if (code != 0) return code;
  return WriteText(env, out, revision);
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_GetHDBBaseVersion(JNIEnv* env, jclass,
                                                                       jcharArray out) {
  const char* version = nullptr;
  const int code = INKORAGetHDBBaseVersion(&version);
  if (code != 0) return code;
  return WriteText(env, out, version);
}

// Type 0: the level is the int of the first four bytes (platform order).
// Type 2 is accepted and ignored. Type 1 would install a native function as
// the log callback; bytes from Java are never used as one, so it is refused.
JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_SetParam(JNIEnv* env, jclass, jint type,
                                                              jbyteArray param) {
  const jsize length = param == nullptr ? 0 : env->GetArrayLength(param);
  if (type == 1) return 6;
  if (length == 0 && type != 2) return 6;
  if (type == 0 && length < static_cast<jsize>(sizeof(int))) return 6;
  if (length == 0) return INKORASetParam(type, nullptr);  // type 2 without bytes: 6
  jbyte* bytes = env->GetByteArrayElements(param, nullptr);
  if (bytes == nullptr) return 3;
  std::unique_ptr<jbyte[]> buffer(new (std::nothrow) jbyte[static_cast<size_t>(length) + 1]);
  if (buffer) {
    std::memcpy(buffer.get(), bytes, static_cast<size_t>(length));
    buffer[static_cast<size_t>(length)] = 0;  // terminates a type-2 text
  }
  env->ReleaseByteArrayElements(param, bytes, JNI_ABORT);
  if (!buffer) return 3;
  return INKORASetParam(type, buffer.get());
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_GetParam(JNIEnv* env, jclass, jint type,
                                                              jbyteArray param) {
  if (param == nullptr) return INKORAGetParam(type, nullptr);
  jbyte* bytes = env->GetByteArrayElements(param, nullptr);
  if (bytes == nullptr) return 3;
  const int code = INKORAGetParam(type, bytes);
  env->ReleaseByteArrayElements(param, bytes, JNI_ABORT);
  return code;
}

JNIEXPORT void JNICALL Java_com_varnel_inkora_INKORA_SetInkBuff(JNIEnv*, jclass, jintArray, jint) {}

JNIEXPORT jlong JNICALL Java_com_varnel_inkora_INKORA_CreateInkObject(JNIEnv*, jclass) {
  return ToHandle(INKORACreateInkObject());
}

JNIEXPORT void JNICALL Java_com_varnel_inkora_INKORA_DestroyInkObject(JNIEnv*, jclass, jlong ink) {
  INKORAInk* object = Live<INKORAInk>(ink, HandleKind::kInk, __func__);
  if (object != nullptr) INKORADestroyInkObject(object);
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_AddPoint(JNIEnv*, jclass, jlong ink, jint x,
                                                              jint y) {
  // 1 stored, 0 not (whatever the reason: a Java class may declare the
  // result boolean).
  return INKORAAddPoint(Live<INKORAInk>(ink, HandleKind::kInk, __func__), x, y) == 0 ? 1 : 0;
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_EndStroke(JNIEnv*, jclass, jlong ink) {
  return INKORAEndStroke(Live<INKORAInk>(ink, HandleKind::kInk, __func__)) == 0 ? 1 : 0;
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_InkClear(JNIEnv*, jclass, jlong ink) {
  return INKORAInkClear(Live<INKORAInk>(ink, HandleKind::kInk, __func__));
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_GetInkPoint(JNIEnv* env, jclass, jlong ink,
                                                                 jint index, jobject point) {
  if (point == nullptr) return 0;
  int x = 0;
  int y = 0;
  if (INKORAGetInkPoint(Live<INKORAInk>(ink, HandleKind::kInk, __func__), index, &x, &y) != 0) {
    return 0;
  }
  PointFields fields;
  if (!LookUpPointFields(env, point, &fields)) return 0;  // NoSuchFieldError is pending
  env->SetIntField(point, fields.x, x);
  env->SetIntField(point, fields.y, y);
  return 1;
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_GetInkCount(JNIEnv*, jclass, jlong ink) {
  unsigned int count = 0;
  if (INKORAGetInkCount(Live<INKORAInk>(ink, HandleKind::kInk, __func__), &count) != 0) return -1;
  return static_cast<jint>(count);
}

JNIEXPORT jlong JNICALL Java_com_varnel_inkora_INKORA_CreateResultObject(JNIEnv*, jclass) {
  return ToHandle(INKORACreateResultObject());
}

JNIEXPORT void JNICALL Java_com_varnel_inkora_INKORA_DestroyResultObject(JNIEnv*, jclass,
                                                                         jlong result) {
  INKORAResult* object = Live<INKORAResult>(result, HandleKind::kResult, __func__);
  if (object != nullptr) INKORADestroyResultObject(object);
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_GetLineSize(JNIEnv*, jclass, jlong result) {
  return static_cast<jint>(
      INKORAGetLineSize(Live<INKORAResult>(result, HandleKind::kResult, __func__)));
}

JNIEXPORT jlong JNICALL Java_com_varnel_inkora_INKORA_GetLine(JNIEnv*, jclass, jlong result,
                                                              jint index) {
  return ToHandle(INKORAGetLine(Live<INKORAResult>(result, HandleKind::kResult, __func__),
                                static_cast<unsigned int>(index)));
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_GetBlockSize(JNIEnv*, jclass, jlong line) {
  return static_cast<jint>(INKORAGetBlockSize(ItemHandle(line)));
}

JNIEXPORT jlong JNICALL Java_com_varnel_inkora_INKORA_GetBlock(JNIEnv*, jclass, jlong line,
                                                               jint index) {
  return ToHandle(INKORAGetBlock(ItemHandle(line), static_cast<unsigned int>(index)));
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_GetStrokeSize(JNIEnv*, jclass, jlong block) {
  return static_cast<jint>(INKORAGetStrokeSize(ItemHandle(block)));
}

// The count must match the block's stroke indices and fit the array.
JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_GetStrokeIndices(JNIEnv* env, jclass,
                                                                      jlong block, jintArray out,
                                                                      jint count) {
  void* object = ItemHandle(block);
  if (object == nullptr || out == nullptr) return 6;
  if (count < 0 || count > env->GetArrayLength(out)) return 4;
  jint* elements = env->GetIntArrayElements(out, nullptr);
  if (elements == nullptr) return 3;
  static_assert(sizeof(jint) == sizeof(int), "jint is int");
  const int code = INKORAGetStrokeIndices(object, reinterpret_cast<int*>(elements), count);
  env->ReleaseIntArrayElements(out, elements, code == 0 ? 0 : JNI_ABORT);
  return code;
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_GetCandidateSize(JNIEnv*, jclass,
                                                                      jlong block) {
  return static_cast<jint>(INKORAGetCandidateSize(ItemHandle(block)));
}

// Null when there is no such candidate or the string cannot be made. The
// text is copied while its result is locked: another thread may recognise
// into the same result at any time.
JNIEXPORT jstring JNICALL Java_com_varnel_inkora_INKORA_GetCandidate(JNIEnv* env, jclass,
                                                                     jlong block, jint index) {
  std::vector<jchar> chars;
  try {
    std::wstring text;
    if (!inkora::CopyCandidateText(ItemHandle(block), static_cast<unsigned int>(index), &text))
      return nullptr;
    ToUtf16(text.data(), static_cast<int>(text.size()), &chars);
  } catch (const std::bad_alloc&) {
    BRIDGE_LOG_ERROR("NewString Failed\n");
    return nullptr;
  }
  static const jchar kNoChar = 0;
  jstring string =
      env->NewString(chars.empty() ? &kNoChar : chars.data(), static_cast<jsize>(chars.size()));
  if (string == nullptr) {
    BRIDGE_LOG_ERROR("NewString Failed\n");
    return nullptr;
  }
  return string;
}

JNIEXPORT jlong JNICALL Java_com_varnel_inkora_INKORA_CreateSettingObject(JNIEnv*, jclass) {
  return ToHandle(INKORACreateSettingObject());
}

JNIEXPORT void JNICALL Java_com_varnel_inkora_INKORA_DestroySettingObject(JNIEnv*, jclass,
                                                                          jlong setting) {
  SettingContext* object = Live<SettingContext>(setting, HandleKind::kSetting, __func__);
  if (object != nullptr) INKORADestroySettingObject(object);
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_SetRecognitionMode(JNIEnv*, jclass,
                                                                        jlong setting, jint mode) {
  return INKORASetRecognitionMode(Live<SettingContext>(setting, HandleKind::kSetting, __func__),
                                  mode);
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_SetCandidateSize(JNIEnv*, jclass,
                                                                      jlong setting, jint count) {
  return INKORASetCandidateSize(Live<SettingContext>(setting, HandleKind::kSetting, __func__),
                                count);
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_AddLanguage(JNIEnv*, jclass, jlong setting,
                                                                 jint language, jint type) {
  return INKORAAddLanguage(Live<SettingContext>(setting, HandleKind::kSetting, __func__),
                           static_cast<INKORA_LANG>(language),
                           static_cast<INKORA_TYPE>(static_cast<std::uint32_t>(type)));
}

// The number of added languages, or -1 for an unknown setting.
JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_GetLanguageSize(JNIEnv*, jclass,
                                                                     jlong setting) {
  unsigned int count = 0;
  if (INKORAGetLanguageSize(Live<SettingContext>(setting, HandleKind::kSetting, __func__),
                            &count) != 0) {
    return -1;
  }
  return static_cast<jint>(count);
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_ClearLanguage(JNIEnv*, jclass, jlong setting) {
  return INKORAClearLanguage(Live<SettingContext>(setting, HandleKind::kSetting, __func__));
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_SetAttribute(JNIEnv*, jclass, jlong setting) {
  return INKORASetAttribute(Live<SettingContext>(setting, HandleKind::kSetting, __func__));
}

// The list ends at the first 0 element or at the end of the array.
JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_SetUserCharSet(JNIEnv* env, jclass,
                                                                    jlong setting,
                                                                    jcharArray chars) {
  SettingContext* object = Live<SettingContext>(setting, HandleKind::kSetting, __func__);
  if (object == nullptr) return 2;
  if (chars == nullptr) return 6;
  const size_t length = static_cast<size_t>(env->GetArrayLength(chars));
  jchar* elements = env->GetCharArrayElements(chars, nullptr);
  if (elements == nullptr) return 3;
  std::unique_ptr<std::uint16_t[]> units(new (std::nothrow) std::uint16_t[length + 1]);
  if (units) {
    static_assert(sizeof(jchar) == sizeof(std::uint16_t), "jchar is 16 bits");
    std::memcpy(units.get(), elements, length * sizeof(jchar));
    units[length] = 0;  // the list ends at the array's end at the latest
  }
  env->ReleaseCharArrayElements(chars, elements, JNI_ABORT);
  if (!units) return 3;
  return INKORASetUserCharSet(object, units.get());
}

JNIEXPORT jint JNICALL Java_com_varnel_inkora_INKORA_RecognizeWithContext(JNIEnv*, jclass,
                                                                          jlong ink, jlong result) {
  const int code = INKORAecognize(Live<INKORAInk>(ink, HandleKind::kInk, __func__),
                                  Live<INKORAResult>(result, HandleKind::kResult, __func__));
  if (code >= 2) BRIDGE_LOG_ERROR("INKORAecognize Failed: 0x%08x", static_cast<unsigned int>(code));
  return code;
}

}  // extern "C"
