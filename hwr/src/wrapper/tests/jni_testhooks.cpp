// Test-only JNI library: a native "sdk" log callback whose lines the Java
// tests read back, and a view of the interface's stored directories.
#include <jni.h>
#include <log4cpp/Category.hh>

#include <mutex>
#include <string>
#include <vector>

#include "hwr/src/base/common/logging.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/src/setting_context.h"

namespace {

// Gathers the "sdk" log lines in native memory until a Java test fetches them. Installing
// registers Record with the interface, Record appends each line it is given, and take hands over
// what has gathered. The mutex guards the list, since lines may be logged on one thread and taken
// on another.
std::mutex g_mutex;
std::vector<std::string> g_lines;

// Stores "priority|text", so an INFO line starts with "600|".
void Record(int priority, const std::string& text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.push_back(std::to_string(priority) + "|" + text);
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_varnel_inkora_LogProbe_install(JNIEnv*, jclass) {
  {
    // The lock ends before INKORASetParam is called: a line logged there may reach Record, which
    // takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
  }
  return INKORASetParam(1, reinterpret_cast<void*>(&Record));
}

JNIEXPORT void JNICALL Java_com_varnel_inkora_LogProbe_uninstall(JNIEnv*, jclass) {
  varnel::LogHelper("sdk").RemoveCallBack();
}

JNIEXPORT jobjectArray JNICALL Java_com_varnel_inkora_LogProbe_take(JNIEnv* env, jclass) {
  std::vector<std::string> lines;
  {
    // Swapping empties the shared list, so each line is handed out once and no JNI call runs under
    // the lock.
    std::lock_guard<std::mutex> lock(g_mutex);
    lines.swap(g_lines);
  }
  jclass string_class = env->FindClass("java/lang/String");
  jobjectArray array = env->NewObjectArray(static_cast<jsize>(lines.size()), string_class, nullptr);
  // If the array could not be created, the loop is skipped and Java sees the pending exception.
  for (size_t i = 0; i < lines.size() && array != nullptr; ++i) {
    jstring s = env->NewStringUTF(lines[i].c_str());
    env->SetObjectArrayElement(array, static_cast<jsize>(i), s);
    // Released each round, so local references do not pile up with the number of lines.
    env->DeleteLocalRef(s);
  }
  return array;
}

JNIEXPORT void JNICALL Java_com_varnel_inkora_LogProbe_setPriority(JNIEnv*, jclass, jint priority) {
  log4cpp::Category::getInstance("sdk").setPriority(priority);
}

// 0: library directory, 1: resource directory, 2: download directory.
JNIEXPORT jstring JNICALL Java_com_varnel_inkora_LogProbe_directory(JNIEnv* env, jclass,
                                                                    jint which) {
  const std::string& d = which == 0   ? inkora::external_library_path_
                         : which == 1 ? inkora::external_resource_path_
                                      : inkora::extend_external_resource_path_;
  return env->NewStringUTF(d.c_str());
}

}  // extern "C"
