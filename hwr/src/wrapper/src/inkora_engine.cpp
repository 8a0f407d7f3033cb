// Function interface calls that reach the engine objects: engine life,
// setting objects and their application, ink, results and recognition.
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "hwr/src/base/common/locale_code.h"
#include "hwr/src/hwr/api/v1/engine.h"
#include "hwr/src/hwr/api/v1/gesture_recognizer.h"
#include "hwr/src/hwr/api/v1/impl/ink_context_impl.h"
#include "hwr/src/hwr/api/v1/impl/recognition_result_impl.h"
#include "hwr/src/hwr/api/v1/ink_context.h"
#include "hwr/src/hwr/api/v1/lexical_unit.h"
#include "hwr/src/hwr/api/v1/recognition_result.h"
#include "hwr/src/hwr/api/v1/text_recognizer.h"
#include "hwr/src/wrapper/src/handle_registry.h"
#include "hwr/src/wrapper/src/handle_registry_internal.h"
#include "hwr/src/wrapper/src/inkora.h"
#include "hwr/src/wrapper/src/language_converter.h"
#include "hwr/src/wrapper/src/sdk_log.h"
#include "hwr/src/wrapper/src/setting_context.h"

using varnel::hwr::Engine;
using varnel::hwr::GestureRecognizer;
using varnel::hwr::GestureType;
using varnel::hwr::InkContext;
using varnel::hwr::InkContextImpl;
using varnel::hwr::LexicalUnit;
using varnel::hwr::Point;
using varnel::hwr::RecognitionResult;
using varnel::hwr::RecognitionResultImpl;
using varnel::hwr::ResourceContext;
using varnel::hwr::TextRecognizer;
using varnel::hwr::TraceBase;
using namespace inkora;  // NOLINT(google-build-using-namespace): the interface's own globals

namespace {

using Line = std::vector<RecognitionResult::Block>;
using Trace = TraceBase<Point>;

#define IMPL_LOG(priority, ...) \
  INKORA_SDK_LOG(log4cpp::Priority::priority, kImplSource, __VA_ARGS__)

// Destroys the recognizers first: they were made from the engine.
void DestroyEngineObjects() {
  TextRecognizer::Destroy(text_recognizer_);
  text_recognizer_ = nullptr;
  GestureRecognizer::Destroy(gesture_recognizer_);
  gesture_recognizer_ = nullptr;
  Engine::Destroy(engine_);
  engine_ = nullptr;
}

const Line* AsLine(const void* line) { return static_cast<const Line*>(line); }
const RecognitionResult::Block* AsBlock(const void* block) {
  return static_cast<const RecognitionResult::Block*>(block);
}

}  // namespace

namespace inkora {

bool IsLiveLine(const void* line) {
  return AnyLiveResult(
      [](const void* object, const void* wanted) {
        for (const Line& l : static_cast<const RecognitionResult*>(object)->GetDocument()) {
          if (&l == wanted) return true;
        }
        return false;
      },
      line);
}

bool IsLiveBlock(const void* block) {
  return AnyLiveResult(
      [](const void* object, const void* wanted) {
        for (const Line& l : static_cast<const RecognitionResult*>(object)->GetDocument()) {
          for (const RecognitionResult::Block& b : l) {
            if (&b == wanted) return true;
          }
        }
        return false;
      },
      block);
}

}  // namespace inkora

extern "C" {

int INKORACreate(const char* text) {
  if (text == nullptr) return 6;
  if (engine_ != nullptr) return 12;
  const char* revision = nullptr;
  INKORAGetRevision(&revision);
  IMPL_LOG(INFO, "Create, Version: %s\n", revision);
  // The engine takes no creation text; it is accepted for compatibility.
  engine_ = Engine::Create();
  if (engine_ == nullptr) {
    IMPL_LOG(ERROR, "Create session error.\n");
    return 11;
  }
  text_recognizer_ = TextRecognizer::Create(engine_);
  gesture_recognizer_ = GestureRecognizer::Create(engine_);
  if (text_recognizer_ != nullptr && gesture_recognizer_ != nullptr) return 0;
  DestroyEngineObjects();
  IMPL_LOG(ERROR, "Create session error.\n");
  return 3;
}

int INKORAClose() {
  if (engine_ == nullptr) return 8;
  DestroyEngineObjects();
  return 0;
}

SettingContext* INKORACreateSettingObject() {
  if (engine_ == nullptr) return nullptr;
  ResourceContext* resource_context = ResourceContext::Create(engine_);
  LexicalUnit* lexical_unit = LexicalUnit::Create(engine_);
  SettingContext* setting = nullptr;
  if (resource_context != nullptr && lexical_unit != nullptr)
    setting = new (std::nothrow) SettingContext;
  if (setting == nullptr) {
    // Whatever part was made goes back at once.
    ResourceContext::Destroy(resource_context);
    LexicalUnit::Destroy(lexical_unit);
    return nullptr;
  }
  setting->resource_context = resource_context;
  setting->lexical_unit = lexical_unit;
  if (!RegisterHandle(HandleKind::kSetting, setting)) {
    INKORADestroySettingObject(setting);
    return nullptr;
  }
  return setting;
}

void INKORADestroySettingObject(SettingContext* setting) {
  if (setting == nullptr) return;
  UnregisterHandle(HandleKind::kSetting, setting);
  ResourceContext::Destroy(setting->resource_context);
  LexicalUnit::Destroy(setting->lexical_unit);
  delete setting;
}

int INKORASetUserCharSet(SettingContext* setting, const std::uint16_t* chars) {
  if (setting == nullptr) return 2;
  try {
    std::wstring list;
    for (const std::uint16_t* c = chars; c != nullptr && *c != 0; ++c) {
      list.push_back(static_cast<wchar_t>(*c));
    }
    setting->lexical_unit->DefineSymbolList(list);
  } catch (const std::bad_alloc&) {
    return 3;
  }
  return 0;
}

// Everything that can fail is checked, loaded and compiled on a new text
// recognizer before the working one is replaced, so a failed application
// leaves the setting applied before in force.
static int ApplySetting(SettingContext* setting) {
  if (setting == nullptr) return 6;
  if (text_recognizer_ == nullptr) return 8;

  setting->is_gesture = false;
  for (INKORA_TYPE type : setting->types) {
    if ((static_cast<std::uint32_t>(type) & INKORA_TYPE_GESTURE) != 0) setting->is_gesture = true;
  }
  if (setting->is_gesture) {
    const std::string gesture_model = external_resource_path_ + "/" + "gesture.hdb";
    if (!gesture_recognizer_->Load(gesture_model)) return 1;
  }

  varnel::LocaleCode::IsoCode iso_code = varnel::LocaleCode::kNoLocale;
  int options = 0;
  std::string suffix;
  if (!varnel::hwr::LanguageConverter::Run(setting->languages, setting->types, setting->ink_type,
                                           &iso_code, &options, &suffix)) {
    return 6;
  }
  if (setting->recognition_mode == 2) suffix += "_ol";

  // The file name is made only of the directory and the locale table's text.
  const std::string& locale = varnel::Locale::GetString(iso_code);
  const std::string base_name = ResourceFileName(external_resource_path_, locale, suffix);
  ResourceContext* resource_context = setting->resource_context;
  bool loaded = false;
  // An unset download directory would make the name "/<locale>.hdb": only a
  // directory that was given is searched.
  if (is_use_download_path_ && !extend_external_resource_path_.empty()) {
    loaded =
        resource_context->Load(ResourceFileName(extend_external_resource_path_, locale, suffix));
  }
  if (!loaded) loaded = resource_context->Load(base_name);
  if (!loaded) return 6;
  resource_context->SetLocaleOption(options);
  resource_context->SetExternalLibraryPath(external_library_path_);

  std::unique_ptr<TextRecognizer, void (*)(TextRecognizer*)> recognizer(
      TextRecognizer::Create(engine_), &TextRecognizer::Destroy);
  if (recognizer == nullptr) return 6;
  recognizer->Clear();
  recognizer->Attach(static_cast<const LexicalUnit*>(setting->lexical_unit));
  recognizer->Attach(static_cast<const ResourceContext*>(resource_context));
  if (!recognizer->Compile()) return 6;
  SettingContext applied = *setting;
  TextRecognizer::Destroy(text_recognizer_);
  text_recognizer_ = recognizer.release();
  last_setting_ = std::move(applied);
  return 0;
}

int INKORASetAttribute(SettingContext* setting) {
  try {
    return ApplySetting(setting);
  } catch (const std::bad_alloc&) {
    return 3;  // nothing was replaced
  }
}

InkContext* INKORACreateInkObject() {
  if (engine_ == nullptr) return nullptr;
  InkContext* ink = InkContext::Create(engine_);
  if (ink != nullptr && !RegisterHandle(HandleKind::kInk, ink)) {
    InkContext::Destroy(ink);
    return nullptr;
  }
  return ink;
}

void INKORADestroyInkObject(InkContext* ink) {
  if (ink == nullptr) return;
  UnregisterHandle(HandleKind::kInk, ink);
  InkContext::Destroy(ink);
}

// 3 when the stroke buffer cannot grow (the point is not stored).
int INKORAAddPoint(InkContext* ink, int x, int y) {
  if (ink == nullptr) return 6;
  Point point;
  point.x = x;
  point.y = y;
  point.z = 0;
  return last_ink_.PushBack(point) ? 0 : 3;
}

// 3 when the stroke could not be stored in the ink; the buffer is emptied
// either way.
int INKORAEndStroke(InkContext* ink) {
  if (ink == nullptr) return 6;
  int code = 0;
  if (!last_ink_.Empty()) {
    if (!last_ink_.PushBackAttrib(1) || !ink->AddTrace(last_ink_)) code = 3;
  } else {
    ink->AddTrace(last_ink_);
  }
  last_ink_.Clear();
  return code;
}

int INKORAInkClear(InkContext* ink) {
  if (ink == nullptr) return 6;
  last_ink_.Clear();
  ink->Clear();
  return 0;
}

int INKORAGetInkPoint(InkContext* ink, int index, int* x, int* y) {
  if (ink == nullptr || x == nullptr || y == nullptr) return 6;
  // Reading one entry in place under the ink's lock spares the copy of the
  // whole trace per point that GetTrace would cost a caller reading them all.
  Point entry;
  if (const auto* impl = dynamic_cast<const InkContextImpl*>(ink)) {
    varnel::ScopedLock lock(*impl);
    const Trace& trace = impl->trace();
    if (index < 0 || static_cast<size_t>(index) >= trace.Size()) return 4;
    entry = trace[static_cast<size_t>(index)];
  } else {
    Trace trace;
    if (!ink->GetTrace(&trace)) return 6;
    if (index < 0 || static_cast<size_t>(index) >= trace.Size()) return 4;
    entry = trace[static_cast<size_t>(index)];
  }
  if (Trace::IsAttrib(entry)) {
    *x = -1;
    *y = 0;
  } else {
    *x = entry.x;
    *y = entry.y;
  }
  return 0;
}

int INKORAGetInkCount(InkContext* ink, unsigned int* count) {
  if (ink == nullptr || count == nullptr) return 2;
  *count = static_cast<unsigned int>(ink->GetPointSize() + ink->GetStrokeSize());
  IMPL_LOG(INFO, "count %d\n", static_cast<int>(*count));
  return 0;
}

RecognitionResult* INKORACreateResultObject() {
  if (engine_ == nullptr) return nullptr;
  RecognitionResult* result = RecognitionResult::Create(engine_);
  if (result != nullptr && !RegisterHandle(HandleKind::kResult, result)) {
    RecognitionResult::Destroy(result);
    return nullptr;
  }
  return result;
}

void INKORADestroyResultObject(RecognitionResult* result) {
  if (result == nullptr) return;
  UnregisterHandle(HandleKind::kResult, result);
  RecognitionResult::Destroy(result);
}

// A null result has no lines: 0, with an error line.
unsigned int INKORAGetLineSize(RecognitionResult* result) {
  if (result == nullptr) {
    IMPL_LOG(ERROR, "null result\n");
    return 0;
  }
  return static_cast<unsigned int>(result->GetDocument().size());
}

void* INKORAGetLine(RecognitionResult* result, unsigned int index) {
  if (result == nullptr) return nullptr;
  const auto& document = result->GetDocument();
  if (index >= document.size()) return nullptr;
  return const_cast<Line*>(&document[index]);
}

unsigned int INKORAGetBlockSize(void* line) {
  return line == nullptr ? 0 : static_cast<unsigned int>(AsLine(line)->size());
}

void* INKORAGetBlock(void* line, unsigned int index) {
  if (line == nullptr || index >= AsLine(line)->size()) return nullptr;
  return const_cast<RecognitionResult::Block*>(&(*AsLine(line))[index]);
}

unsigned int INKORAGetCandidateSize(void* block) {
  return block == nullptr ? 0 : static_cast<unsigned int>(AsBlock(block)->candidates.size());
}

const wchar_t* INKORAGetCandidate(void* block, unsigned int index, int* length) {
  if (block == nullptr || length == nullptr) return nullptr;
  const auto& candidates = AsBlock(block)->candidates;
  if (index >= candidates.size()) return nullptr;
  const std::wstring& text = candidates[index].text;
  *length = static_cast<int>(text.size());
  return text.c_str();
}

unsigned int INKORAGetStrokeSize(void* block) {
  return block == nullptr ? 0 : static_cast<unsigned int>(AsBlock(block)->stroke_indices.size());
}

int INKORAGetStrokeIndices(void* block, int* out, int count) {
  if (block == nullptr || out == nullptr) return 6;
  const auto& indices = AsBlock(block)->stroke_indices;
  if (count < 0 || static_cast<size_t>(count) != indices.size()) return 4;
  for (size_t i = 0; i < indices.size(); ++i) out[i] = static_cast<int>(indices[i]);
  return 0;
}

int INKORAecognize(InkContext* ink, RecognitionResult* result) {
  if (engine_ == nullptr || text_recognizer_ == nullptr || gesture_recognizer_ == nullptr) return 8;
  IMPL_LOG(INFO, "Ink: %p, Result: %p\n", static_cast<void*>(ink), static_cast<void*>(result));
  if (ink == nullptr || result == nullptr) return 6;

  if (last_setting_.is_gesture) {
    result->Clear();
    GestureType gesture = GestureType{};
    auto* filled = dynamic_cast<RecognitionResultImpl*>(result);
    // Gesture 0 is the recognizer's "no gesture" (several strokes, a dot):
    // such ink goes to the text recognizer like ink that is not classified.
    if (filled != nullptr && gesture_recognizer_->Run(ink, &gesture) &&
        gesture != varnel::hwr::kNoGesture) {
      // One line, one block, one single-character candidate: the gesture number.
      const int number = static_cast<int>(gesture);
      RecognitionResult::Block block;
      RecognitionResult::Candidate candidate;
      candidate.text.assign(1, static_cast<wchar_t>(number >= 1 && number <= 8 ? number : 0));
      candidate.score = 0.0f;
      block.candidates.push_back(candidate);
      filled->PushBlock(block);
      return 0;
    }
  }
  if (!text_recognizer_->IsCompiled()) return 8;
  ink->SetType(static_cast<InkContext::InkType>(last_setting_.ink_type));
  text_recognizer_->SetBlockCandidateSize(static_cast<unsigned long>(last_setting_.candidate_size));
  return text_recognizer_->Run(ink, result) ? 0 : 1;
}

}  // extern "C"
