// The setting record of the function interface and the interface's
// process-wide state, shared by its source files.
#ifndef HWR_SRC_WRAPPER_SRC_SETTING_CONTEXT_H
#define HWR_SRC_WRAPPER_SRC_SETTING_CONTEXT_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hwr/src/wrapper/src/inkora.h"

namespace varnel {
namespace hwr {
class Engine;
class GestureRecognizer;
class LexicalUnit;
class ResourceContext;
class TextRecognizer;
}  // namespace hwr
}  // namespace varnel

// What a caller wants recognised; applied with INKORASetAttribute.
struct SettingContext {
  varnel::hwr::ResourceContext* resource_context = nullptr;  // owned
  varnel::hwr::LexicalUnit* lexical_unit = nullptr;          // owned
  int ink_type = 2;                                          // InkContext::InkType
  int candidate_size = 30;
  std::vector<INKORA_LANG> languages;
  std::vector<INKORA_TYPE> types;  // one mask per language
  bool is_gesture = false;
  int recognition_mode = 1;
};

namespace inkora {

// Source name of the interface's log lines.
inline constexpr const char kImplSource[] = "inkora_impl";

// Process-wide state of the interface, all of it guarded by state_mutex_.
// The engine and the two recognizers are shared: a call takes a copy of the
// pointer under the lock and runs on it after the lock is released, so
// INKORAClose or INKORASetAttribute on another thread only replaces them; the
// old ones go when the last call using them is done. Each recognizer keeps
// the engine it was made from.
extern std::mutex state_mutex_;
extern std::shared_ptr<varnel::hwr::Engine> engine_;
extern std::shared_ptr<varnel::hwr::TextRecognizer> text_recognizer_;
extern std::shared_ptr<varnel::hwr::GestureRecognizer> gesture_recognizer_;
extern SettingContext last_setting_;
extern bool is_use_download_path_;
extern std::string external_library_path_;
extern std::string external_resource_path_;
extern std::string extend_external_resource_path_;

// Ink type of a recognition mode: 0 -> 0, 3 -> 2, everything else -> 1.
int InkTypeOfMode(int mode);

// "<directory>/<locale><suffix>.hdb".
std::string ResourceFileName(const std::string& directory, const std::string& locale,
                             const std::string& suffix);

}  // namespace inkora

#endif  // HWR_SRC_WRAPPER_SRC_SETTING_CONTEXT_H
