// A Tarvo package written to a temporary folder and opened through the
// function interface with one setting, one ink and one result object; the
// tests that read ink through the interface derive from it, write their
// models and open the package with the setting they need.
#ifndef HWR_SRC_TARVO_TESTS_TARVO_PACKAGE_SESSION_H
#define HWR_SRC_TARVO_TESTS_TARVO_PACKAGE_SESSION_H

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "hwr/src/base/ink/trace.h"
#include "hwr/src/wrapper/src/inkora.h"

namespace tarvo_package_session {

class TarvoPackageSession {
 public:
  TarvoPackageSession() = default;
  ~TarvoPackageSession() {
    if (open_) {
      INKORADestroyResultObject(result_);
      INKORADestroyInkObject(ink_);
      INKORADestroySettingObject(setting_);
      INKORAClose();
    }
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  TarvoPackageSession(const TarvoPackageSession&) = delete;
  TarvoPackageSession& operator=(const TarvoPackageSession&) = delete;

  // The answer of applying the setting (0 when the recognizer was built).
  int applied() const { return applied_; }

 protected:
  // Makes a temporary folder (`pattern` ends in XXXXXX) holding the package
  // `package` with a manifest naming the Tarvo module and an empty "Tarvo"
  // folder, which it returns (empty when the folder cannot be made).
  std::filesystem::path MakePackage(const char* pattern, const std::string& package) {
    std::string name = (std::filesystem::temp_directory_path() / pattern).string();
    if (mkdtemp(name.data()) == nullptr) return {};
    root_ = name;
    const std::filesystem::path dir = std::filesystem::path(root_) / package;
    std::filesystem::create_directories(dir / "Tarvo");
    std::ofstream(dir / "manifest.json") << "{\"Version\": \"1.9.6\", \"Recognizer\": [{\"Module\": \"Tarvo\"}]}";
    return dir / "Tarvo";
  }

  static void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Opens the package folder through the interface and applies a setting of
  // one language; applied() tells how that went.
  void Open(int mode, INKORA_LANG language, INKORA_TYPE type, int candidates) {
    if (INKORASetUseDownloadResourcePath(false) != 0 || INKORASetExternalResourcePath(root_.c_str()) != 0 ||
        INKORACreate("") != 0) {
      return;
    }
    open_ = true;
    setting_ = INKORACreateSettingObject();
    ink_ = INKORACreateInkObject();
    result_ = INKORACreateResultObject();
    if (INKORASetRecognitionMode(setting_, mode) != 0 || INKORAAddLanguage(setting_, language, type) != 0 ||
        INKORASetCandidateSize(setting_, candidates) != 0) {
      return;
    }
    applied_ = INKORASetAttribute(setting_);
  }

  // Hands the trace to the ink (an attribute entry ends a stroke) and
  // recognises it; the interface's answer code.
  int RecognizeTrace(const varnel::hwr::TraceBase<varnel::hwr::Point>& trace) {
    using varnel::hwr::Point;
    using varnel::hwr::TraceBase;
    INKORAInkClear(ink_);
    for (size_t i = 0; i < trace.Size(); ++i) {
      if (TraceBase<Point>::IsAttrib(trace[i])) {
        INKORAEndStroke(ink_);
      } else {
        INKORAAddPoint(ink_, trace[i].x, trace[i].y);
      }
    }
    return INKORAecognize(ink_, result_);
  }

  // The candidate texts of the first block of the result's first line (none
  // when the result holds no block).
  std::vector<std::wstring> FirstBlockCandidates() const {
    std::vector<std::wstring> texts;
    if (INKORAGetLineSize(result_) == 0) return texts;
    void* line = INKORAGetLine(result_, 0);
    if (INKORAGetBlockSize(line) == 0) return texts;
    void* block = INKORAGetBlock(line, 0);
    for (unsigned int c = 0; c < INKORAGetCandidateSize(block); ++c) {
      int length = 0;
      const wchar_t* text = INKORAGetCandidate(block, c, &length);
      texts.push_back(text != nullptr && length > 0 ? std::wstring(text, static_cast<size_t>(length)) : L"");
    }
    return texts;
  }

  std::string root_;
  bool open_ = false;
  int applied_ = -1;
  SettingContext* setting_ = nullptr;
  INKORAInk* ink_ = nullptr;
  INKORAResult* result_ = nullptr;
};

}  // namespace tarvo_package_session

#endif  // HWR_SRC_TARVO_TESTS_TARVO_PACKAGE_SESSION_H
