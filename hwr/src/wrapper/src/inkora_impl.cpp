// Function interface: global state, directories, version strings and
// logging control. The calls that reach the engine objects are in
// inkora_engine.cpp.
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "hwr/src/base/common/logging.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/src/sdk_log.h"
#include "hwr/src/wrapper/src/setting_context.h"

namespace inkora {

std::mutex state_mutex_;
std::shared_ptr<varnel::hwr::Engine> engine_;
std::shared_ptr<varnel::hwr::TextRecognizer> text_recognizer_;
std::shared_ptr<varnel::hwr::GestureRecognizer> gesture_recognizer_;
SettingContext last_setting_;
bool is_use_download_path_ = false;
std::string external_library_path_;
std::string external_resource_path_;
std::string extend_external_resource_path_;

namespace {

// "INKORA.5.8.0." + build identifier + "(yymmdd)": 29 characters.
constexpr char kRevision[] = "INKORA.5.8.0.5c3e7a19(180405)";
static_assert(sizeof(kRevision) - 1 == 29, "the revision text has 29 characters");
constexpr char kHdbBaseVersion[] = "1.9.6";

int SetDirectory(std::string* target, const char* directory, const char* function, int line,
                 const char* format) {
  if (directory == nullptr) return 6;
  SdkLog(log4cpp::Priority::INFO, kImplSource, line, function, format, directory);
  try {
    std::lock_guard<std::mutex> lock(state_mutex_);
    target->assign(directory);
  } catch (const std::bad_alloc&) {
    return 3;
  }
  return 0;
}

}  // namespace

int InkTypeOfMode(int mode) {
  switch (mode) {
    case 0:
      return 0;
    case 3:
      return 2;
    default:
      return 1;
  }
}

std::string ResourceFileName(const std::string& directory, const std::string& locale,
                             const std::string& suffix) {
  std::string name;
  name.reserve(directory.size() + 1 + locale.size() + suffix.size() + 4);
  name.append(directory).append("/").append(locale).append(suffix).append(".hdb");
  return name;
}

}  // namespace inkora

using namespace inkora;  // NOLINT(google-build-using-namespace): the interface's own globals

extern "C" {

int INKORAGetRevision(const char** out) {
  if (out == nullptr) return 6;
  *out = kRevision;
  return 0;
}

int INKORAGetHDBBaseVersion(const char** out) {
  if (out == nullptr) return 6;
  *out = kHdbBaseVersion;
  return 0;
}

int INKORASetExternalLibraryPath(const char* directory) {
  return SetDirectory(&external_library_path_, directory, __func__, __LINE__, "Library Path: %s\n");
}

int INKORASetExternalResourcePath(const char* directory) {
  return SetDirectory(&external_resource_path_, directory, __func__, __LINE__,
                      "Resource Path: %s\n");
}

int INKORASetExtendExternalResourcePath(const char* directory) {
  return SetDirectory(&extend_external_resource_path_, directory, __func__, __LINE__,
                      "Resource Path: %s\n");
}

int INKORASetUseDownloadResourcePath(bool flag) {
  INKORA_SDK_LOG(log4cpp::Priority::DEBUG, kImplSource, "UseDownloadResourcePath: 0x%08x\n",
                 static_cast<unsigned int>(flag));
  std::lock_guard<std::mutex> lock(state_mutex_);
  is_use_download_path_ = flag;
  return 0;
}

int INKORASetParam(int type, void* param) {
  // From inside the caller's log callback the channel's appenders cannot be
  // changed: the channel holds their lock around the callback.
  if (InSdkCallback()) return 6;
  INKORA_SDK_LOG(log4cpp::Priority::INFO, kImplSource, "type:%d, param:0x%08" PRIxPTR "\n", type,
                 reinterpret_cast<std::uintptr_t>(param));
  if (param == nullptr) return 6;
  // The channel's sinks are log4cpp objects: when memory runs out while
  // they are made, 3.
  try {
    varnel::LogHelper helper(kSdkChannel);
    helper.AddConsole();
    if (type == 0) {
      int level = 0;
      std::memcpy(&level, param, sizeof(level));
      static constexpr int kPriorities[] = {log4cpp::Priority::NOTSET, log4cpp::Priority::ERROR,
                                            log4cpp::Priority::WARN, log4cpp::Priority::INFO,
                                            log4cpp::Priority::DEBUG};
      if (level >= 0 && level <= 4) helper.SetLevel(kPriorities[level]);
      INKORA_SDK_LOG(log4cpp::Priority::INFO, kImplSource, "log level:%d\n", level);
    } else if (type == 1) {
      // The caller passes a native function; the Java bridge never reaches
      // here with type 1. It is called through CallSdkCallback, which keeps
      // the interface from logging into the channel from inside it.
      SetSdkCallback(reinterpret_cast<SdkCallback>(param));
      helper.AddCallBack(&CallSdkCallback);
    }
  } catch (const std::bad_alloc&) {
    return 3;
  }
  return 0;
}

int INKORAGetParam(int type, void* param) {
  INKORA_SDK_LOG(log4cpp::Priority::INFO, kImplSource, "type:%d, param:0x%08" PRIxPTR "\n", type,
                 reinterpret_cast<std::uintptr_t>(param));
  return param == nullptr ? 6 : 0;
}

}  // extern "C"
