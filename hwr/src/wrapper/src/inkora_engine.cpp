// Function interface calls that reach the engine objects: engine life,
// setting objects and their application, ink, results and recognition.
#include <algorithm>
#include <bit>
#include <bitset>
#include <cinttypes>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "hwr/src/base/common/locale_code.h"
#include "hwr/src/base/port/memory.h"
#include "hwr/src/dnn/tensor.h"
#include "hwr/src/hwr/api/v1/engine.h"
#include "hwr/src/hwr/api/v1/gesture_recognizer.h"
#include "hwr/src/hwr/api/v1/impl/ink_context_impl.h"
#include "hwr/src/hwr/api/v1/impl/recognition_result_impl.h"
#include "hwr/src/hwr/api/v1/ink_context.h"
#include "hwr/src/hwr/api/v1/lexical_unit.h"
#include "hwr/src/hwr/api/v1/recognition_result.h"
#include "hwr/src/hwr/api/v1/text_recognizer.h"
#include "hwr/src/wrapper/src/handle_registry.h"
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

// Shared owners of the engine objects. A recognizer holds the engine it was
// made from, so the engine is destroyed after the last of them.
std::shared_ptr<Engine> ShareEngine(Engine* engine) {
  if (engine == nullptr) return nullptr;
  try {
    return std::shared_ptr<Engine>(engine, &Engine::Destroy);
  } catch (const std::bad_alloc&) {
    // The pointer's constructor destroyed the engine before it threw.
    return nullptr;
  }
}

template <class Recognizer>
std::shared_ptr<Recognizer> ShareRecognizer(Recognizer* recognizer,
                                            const std::shared_ptr<Engine>& engine) {
  if (recognizer == nullptr) return nullptr;
  try {
    return std::shared_ptr<Recognizer>(recognizer, [engine](Recognizer* r) { Recognizer::Destroy(r); });
  } catch (const std::bad_alloc&) {
    // Destroyed by the pointer's constructor before it threw.
    return nullptr;
  }
}

// The engine, or null; taken under the state lock.
std::shared_ptr<Engine> CurrentEngine() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return engine_;
}

void DestroyInk(void* object) { InkContext::Destroy(static_cast<InkContext*>(object)); }
void DestroyResult(void* object) { RecognitionResult::Destroy(static_cast<RecognitionResult*>(object)); }
void DestroySetting(void* object) {
  auto* setting = static_cast<SettingContext*>(object);
  ResourceContext::Destroy(setting->resource_context);
  LexicalUnit::Destroy(setting->lexical_unit);
  delete setting;
}

// Runs `use(setting)` with the setting's entry locked; `unknown` for a null
// or unknown handle.
template <class Use>
int WithSetting(SettingContext* setting, int unknown, Use&& use) {
  HandleRef entry = FindHandle(HandleKind::kSetting, setting);
  if (entry == nullptr) return unknown;
  std::lock_guard<std::mutex> lock(entry->mutex);
  return use(*static_cast<SettingContext*>(entry->object));
}

// Points of the pending stroke's buffer kept from one stroke to the next.
constexpr size_t kKeptStrokePoints = 4096;
// Points of an ink beyond a normal line (a line of handwriting holds some
// hundreds to a few thousand): the heap is trimmed after reading it.
constexpr size_t kTrimInkPoints = 8192;

// Grows `trace` so that `extra` more entries fit, doubling its capacity (the
// array's own growth adds a fixed step, which makes a long stroke quadratic).
bool MakeRoom(Trace* trace, size_t extra) {
  const size_t needed = trace->Size() + extra;
  if (needed <= trace->Size()) return true;
  return trace->Reserve(std::bit_ceil(std::max<size_t>(needed, 64)));
}

// Whether `document` is what a run answers for ink no line of which could be
// read: blocks without candidates that name each of the ink's `strokes`
// strokes once.
bool IsUnreadInk(const std::vector<Line>& document, size_t strokes) {
  std::bitset<kMaxInkStrokes> named;
  size_t count = 0;
  for (const Line& line : document) {
    for (const RecognitionResult::Block& block : line) {
      if (!block.candidates.empty()) return false;
      for (unsigned int s : block.stroke_indices) {
        if (s >= strokes || s >= named.size() || named[s]) return false;
        named[s] = true;
        ++count;
      }
    }
  }
  return count == strokes;
}

// Line and block lookups: the live result that holds the item, locked while
// `use` runs on it.
template <class Item, class Use>
bool WithItem(const void* item, Use&& use) {
  struct Search {
    const void* wanted;
    Use* use;
  } search{item, &use};
  return AnyLiveResult(
      [](HandleEntry& entry, void* context) {
        auto* s = static_cast<Search*>(context);
        for (const Line& line : static_cast<const RecognitionResult*>(entry.object)->GetDocument()) {
          if constexpr (std::is_same_v<Item, Line>) {
            if (&line == s->wanted) {
              (*s->use)(line);
              return true;
            }
          } else {
            for (const RecognitionResult::Block& block : line) {
              if (&block == s->wanted) {
                (*s->use)(block);
                return true;
              }
            }
          }
        }
        return false;
      },
      &search);
}

}  // namespace

namespace inkora {

bool CopyCandidateText(const void* block, unsigned int index, std::wstring* text) {
  bool copied = false;
  WithItem<RecognitionResult::Block>(block, [&](const RecognitionResult::Block& b) {
    if (index < b.candidates.size()) {
      *text = b.candidates[index].text;
      copied = true;
    }
  });
  return copied;
}

}  // namespace inkora

extern "C" {

int INKORACreate(const char* text) {
  if (text == nullptr) return 6;
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (engine_ != nullptr) return 12;
  const char* revision = nullptr;
  INKORAGetRevision(&revision);
  IMPL_LOG(INFO, "Create, Version: %s\n", revision);
  // The engine takes no creation text; it is accepted for compatibility.
  std::shared_ptr<Engine> engine = ShareEngine(Engine::Create());
  if (engine == nullptr) {
    IMPL_LOG(ERROR, "Create session error.\n");
    return 11;
  }
  auto text_recognizer = ShareRecognizer(TextRecognizer::Create(engine.get()), engine);
  auto gesture_recognizer = ShareRecognizer(GestureRecognizer::Create(engine.get()), engine);
  if (text_recognizer == nullptr || gesture_recognizer == nullptr) {
    IMPL_LOG(ERROR, "Create session error.\n");
    return 3;
  }
  engine_ = std::move(engine);
  text_recognizer_ = std::move(text_recognizer);
  gesture_recognizer_ = std::move(gesture_recognizer);
  return 0;
}

// Calls still running on the old engine objects keep them until they return.
int INKORAClose() {
  {
    std::shared_ptr<Engine> engine;
    std::shared_ptr<TextRecognizer> text_recognizer;
    std::shared_ptr<GestureRecognizer> gesture_recognizer;
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (engine_ == nullptr) return 8;
    text_recognizer_.swap(text_recognizer);
    gesture_recognizer_.swap(gesture_recognizer);
    engine_.swap(engine);
  }
  // The packages are freed (unless a call still holds them): the C library
  // would keep their pages for reuse; hand them back to the system.
  varnel::dnn::ReturnFreeStorage();
  varnel::Memory::ReleaseKeptBlocks();
  return 0;
}

SettingContext* INKORACreateSettingObject() {
  const std::shared_ptr<Engine> engine = CurrentEngine();
  if (engine == nullptr) return nullptr;
  ResourceContext* resource_context = ResourceContext::Create(engine.get());
  LexicalUnit* lexical_unit = LexicalUnit::Create(engine.get());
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
  return RegisterHandle(HandleKind::kSetting, setting, &DestroySetting) ? setting : nullptr;
}

// Only a handle that was live is destroyed (once); calls still using it keep
// it until they return.
void INKORADestroySettingObject(SettingContext* setting) {
  UnregisterHandle(HandleKind::kSetting, setting);
}

int INKORASetRecognitionMode(SettingContext* setting, int mode) {
  return WithSetting(setting, 2, [&](SettingContext& s) {
    s.recognition_mode = mode;
    s.ink_type = InkTypeOfMode(mode);
    return 0;
  });
}

int INKORASetCandidateSize(SettingContext* setting, int count) {
  return WithSetting(setting, 2, [&](SettingContext& s) {
    s.candidate_size = count;
    return 0;
  });
}

int INKORAAddLanguage(SettingContext* setting, INKORA_LANG language, INKORA_TYPE type) {
  return WithSetting(setting, 2, [&](SettingContext& s) {
    // Both lists grow together or not at all.
    try {
      s.languages.push_back(language);
    } catch (const std::bad_alloc&) {
      return 3;
    }
    try {
      s.types.push_back(type);
    } catch (const std::bad_alloc&) {
      s.languages.pop_back();
      return 3;
    }
    return 0;
  });
}

int INKORAGetLanguageSize(SettingContext* setting, unsigned int* count) {
  if (count == nullptr) return 2;
  return WithSetting(setting, 2, [&](SettingContext& s) {
    *count = static_cast<unsigned int>(s.languages.size());
    return 0;
  });
}

int INKORAClearLanguage(SettingContext* setting) {
  return WithSetting(setting, 2, [&](SettingContext& s) {
    s.languages.clear();
    s.types.clear();
    return 0;
  });
}

int INKORASetUserCharSet(SettingContext* setting, const std::uint16_t* chars) {
  return WithSetting(setting, 2, [&](SettingContext& s) {
    try {
      std::wstring list;
      for (const std::uint16_t* c = chars; c != nullptr && *c != 0; ++c) {
        list.push_back(static_cast<wchar_t>(*c));
      }
      s.lexical_unit->DefineSymbolList(list);
    } catch (const std::bad_alloc&) {
      return 3;
    }
    return 0;
  });
}

// The setting is loaded and compiled on a new text recognizer, and a gesture
// model on a new gesture recognizer, while calls already running go on with
// the working ones; then they are swapped in. From the moment the setting is
// found, a failure leaves text recognition unavailable (INKORAecognize
// answers 8 for text) until a later application succeeds, as the setting
// recorded for recognition stays the one applied before; a gesture model
// that loaded is in force all the same, so the gestures of a gesture setting
// applied before are still answered.
static int ApplySetting(SettingContext* handle) {
  if (handle == nullptr) return 6;
  std::shared_ptr<Engine> engine;
  bool use_download_path = false;
  std::string library_path;
  std::string resource_path;
  std::string download_path;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (text_recognizer_ == nullptr) return 8;
    engine = engine_;
    use_download_path = is_use_download_path_;
    library_path = external_library_path_;
    resource_path = external_resource_path_;
    download_path = extend_external_resource_path_;
  }
  HandleRef entry = FindHandle(HandleKind::kSetting, handle);
  if (entry == nullptr) return 6;
  std::lock_guard<std::mutex> setting_lock(entry->mutex);
  SettingContext* setting = static_cast<SettingContext*>(entry->object);

  // The recognizer this application builds; uncompiled, it is also what a
  // failed application leaves in place.
  std::shared_ptr<TextRecognizer> recognizer =
      ShareRecognizer(TextRecognizer::Create(engine.get()), engine);
  if (recognizer == nullptr) return 3;
  std::shared_ptr<GestureRecognizer> gesture_recognizer;

  const auto build = [&]() -> int {
    setting->is_gesture = false;
    for (INKORA_TYPE type : setting->types) {
      if ((static_cast<std::uint32_t>(type) & INKORA_TYPE_GESTURE) != 0) setting->is_gesture = true;
    }
    if (setting->is_gesture) {
      std::shared_ptr<GestureRecognizer> loading =
          ShareRecognizer(GestureRecognizer::Create(engine.get()), engine);
      if (loading == nullptr) return 3;
      const std::string gesture_model = resource_path + "/" + "gesture.hdb";
      if (!loading->Load(gesture_model)) return 1;
      gesture_recognizer = std::move(loading);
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
    ResourceContext* resource_context = setting->resource_context;
    bool loaded = false;
    // An unset download directory would make the name "/<locale>.hdb": only a
    // directory that was given is searched.
    if (use_download_path && !download_path.empty()) {
      loaded = resource_context->Load(ResourceFileName(download_path, locale, suffix));
    }
    if (!loaded) loaded = resource_context->Load(ResourceFileName(resource_path, locale, suffix));
    if (!loaded) return 6;
    resource_context->SetLocaleOption(options);
    resource_context->SetExternalLibraryPath(library_path);

    recognizer->Clear();
    recognizer->Attach(static_cast<const LexicalUnit*>(setting->lexical_unit));
    recognizer->Attach(static_cast<const ResourceContext*>(resource_context));
    if (!recognizer->Compile()) return 6;
    // A recognizer serves one applied setting, so its candidate count is that
    // setting's for good.
    recognizer->SetBlockCandidateSize(static_cast<unsigned long>(setting->candidate_size));
    return 0;
  };
  int code = 3;
  SettingContext applied;
  try {
    code = build();
    if (code == 0) applied = *setting;
  } catch (const std::bad_alloc&) {
    code = 3;
  }
  // A pipeline left half built would count as compiled.
  if (code != 0) recognizer->Clear();

  std::shared_ptr<TextRecognizer> old_text;
  std::shared_ptr<GestureRecognizer> old_gesture;
  std::lock_guard<std::mutex> lock(state_mutex_);
  // Closed (or closed and created again) meanwhile: nothing to apply to.
  if (engine_ != engine) return 8;
  old_text = std::exchange(text_recognizer_, std::move(recognizer));
  if (gesture_recognizer != nullptr)
    old_gesture = std::exchange(gesture_recognizer_, std::move(gesture_recognizer));
  if (code == 0) last_setting_ = std::move(applied);
  return code;
}

int INKORASetAttribute(SettingContext* setting) {
  int code = 3;  // out of memory: nothing was replaced
  try {
    code = ApplySetting(setting);
  } catch (const std::bad_alloc&) {
  }
  // The setting applied before (or a failed load) freed its package and the
  // loading its buffers: the C library would keep their pages; hand them
  // back to the system.
  varnel::dnn::ReturnFreeStorage();
  return code;
}

InkContext* INKORACreateInkObject() {
  const std::shared_ptr<Engine> engine = CurrentEngine();
  if (engine == nullptr) return nullptr;
  InkContext* ink = InkContext::Create(engine.get());
  return RegisterHandle(HandleKind::kInk, ink, &DestroyInk) ? ink : nullptr;
}

void INKORADestroyInkObject(InkContext* ink) { UnregisterHandle(HandleKind::kInk, ink); }

// Each ink collects its own pending stroke. 4 for a coordinate outside
// [kMinCoordinate, kMaxCoordinate], when the stroke already holds
// kMaxStrokePoints points (the caller ends it and goes on with a new one) or
// the ink kMaxInkPoints; 3 when memory ran out; the point is not stored in
// any of these cases.
int INKORAAddPoint(InkContext* ink, int x, int y) {
  HandleRef entry = FindHandle(HandleKind::kInk, ink);
  if (entry == nullptr) return 6;
  if (x < kMinCoordinate || x > kMaxCoordinate || y < kMinCoordinate || y > kMaxCoordinate) {
    return 4;
  }
  Point point;
  point.x = x;
  point.y = y;
  point.z = 0;
  std::lock_guard<std::mutex> lock(entry->mutex);
  Trace& pending = entry->pending;
  if (entry->ink_points + pending.Size() >= kMaxInkPoints) return 4;
  if (pending.Size() >= kMaxStrokePoints) return 4;
  if (!MakeRoom(&pending, 1)) return 3;
  return pending.PushBack(point) ? 0 : 3;
}

// 4 when the ink already holds kMaxInkStrokes strokes, 3 when the stroke
// could not be stored in the ink (the stroke is dropped whole: the ink
// takes all of it or none); the pending stroke is emptied either way.
int INKORAEndStroke(InkContext* ink) {
  HandleRef entry = FindHandle(HandleKind::kInk, ink);
  if (entry == nullptr) return 6;
  std::lock_guard<std::mutex> lock(entry->mutex);
  Trace& pending = entry->pending;
  int code = 0;
  if (!pending.Empty()) {
    const size_t points = pending.Size();
    if (entry->ink_strokes >= kMaxInkStrokes) {
      code = 4;
    } else if (!MakeRoom(&pending, 1) || !pending.PushBackAttrib(1) || !ink->AddTrace(pending)) {
      code = 3;
    } else {
      entry->ink_points += points;
      ++entry->ink_strokes;
    }
  } else {
    ink->AddTrace(pending);
  }
  pending.Clear();
  // The ink holds the stroke now; the buffer of a very long one is not kept
  // for the next (strokes are usually some hundred points), and the pages
  // of the buffers it grew through go back to the system.
  if (pending.Capacity() > kKeptStrokePoints) {
    pending.DestroyAllocData();
    varnel::dnn::ReturnFreeStorage();
  }
  return code;
}

int INKORAInkClear(InkContext* ink) {
  HandleRef entry = FindHandle(HandleKind::kInk, ink);
  if (entry == nullptr) return 6;
  std::lock_guard<std::mutex> lock(entry->mutex);
  entry->pending.Clear();
  entry->ink_points = 0;
  entry->ink_strokes = 0;
  ink->Clear();
  return 0;
}

int INKORAGetInkPoint(InkContext* ink, int index, int* x, int* y) {
  if (x == nullptr || y == nullptr) return 6;
  HandleRef entry = FindHandle(HandleKind::kInk, ink);
  if (entry == nullptr) return 6;
  // Reading one entry in place under the ink's lock spares the copy of the
  // whole trace per point that GetTrace would cost a caller reading them all.
  Point point;
  if (const auto* impl = dynamic_cast<const InkContextImpl*>(ink)) {
    varnel::ScopedLock lock(*impl);
    const Trace& trace = impl->trace();
    if (index < 0 || static_cast<size_t>(index) >= trace.Size()) return 4;
    point = trace[static_cast<size_t>(index)];
  } else {
    Trace trace;
    if (!ink->GetTrace(&trace)) return 6;
    if (index < 0 || static_cast<size_t>(index) >= trace.Size()) return 4;
    point = trace[static_cast<size_t>(index)];
  }
  if (Trace::IsAttrib(point)) {
    *x = -1;
    *y = 0;
  } else {
    *x = point.x;
    *y = point.y;
  }
  return 0;
}

int INKORAGetInkCount(InkContext* ink, unsigned int* count) {
  if (count == nullptr) return 2;
  HandleRef entry = FindHandle(HandleKind::kInk, ink);
  if (entry == nullptr) return 2;
  {
    // Points and strokes counted with no stroke ended in between.
    std::lock_guard<std::mutex> lock(entry->mutex);
    *count = static_cast<unsigned int>(ink->GetPointSize() + ink->GetStrokeSize());
  }
  IMPL_LOG(INFO, "count %d\n", static_cast<int>(*count));
  return 0;
}

RecognitionResult* INKORACreateResultObject() {
  const std::shared_ptr<Engine> engine = CurrentEngine();
  if (engine == nullptr) return nullptr;
  RecognitionResult* result = RecognitionResult::Create(engine.get());
  return RegisterHandle(HandleKind::kResult, result, &DestroyResult) ? result : nullptr;
}

void INKORADestroyResultObject(RecognitionResult* result) {
  UnregisterHandle(HandleKind::kResult, result);
}

// A null or unknown result answers 6 through the count, the interface's
// code for a null argument (the other size queries answer 0).
unsigned int INKORAGetLineSize(RecognitionResult* result) {
  HandleRef entry = FindHandle(HandleKind::kResult, result);
  if (entry == nullptr) return 6;
  std::lock_guard<std::mutex> lock(entry->mutex);
  return static_cast<unsigned int>(result->GetDocument().size());
}

void* INKORAGetLine(RecognitionResult* result, unsigned int index) {
  HandleRef entry = FindHandle(HandleKind::kResult, result);
  if (entry == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(entry->mutex);
  const auto& document = result->GetDocument();
  if (index >= document.size()) return nullptr;
  return const_cast<Line*>(&document[index]);
}

unsigned int INKORAGetBlockSize(void* line) {
  unsigned int size = 0;
  WithItem<Line>(line, [&](const Line& l) { size = static_cast<unsigned int>(l.size()); });
  return size;
}

void* INKORAGetBlock(void* line, unsigned int index) {
  void* block = nullptr;
  WithItem<Line>(line, [&](const Line& l) {
    if (index < l.size()) block = const_cast<RecognitionResult::Block*>(&l[index]);
  });
  return block;
}

unsigned int INKORAGetCandidateSize(void* block) {
  unsigned int size = 0;
  WithItem<RecognitionResult::Block>(block, [&](const RecognitionResult::Block& b) {
    size = static_cast<unsigned int>(b.candidates.size());
  });
  return size;
}

// The text stays where it is until the result is next recognised into,
// cleared or destroyed.
const wchar_t* INKORAGetCandidate(void* block, unsigned int index, int* length) {
  if (length == nullptr) return nullptr;
  const wchar_t* text = nullptr;
  WithItem<RecognitionResult::Block>(block, [&](const RecognitionResult::Block& b) {
    if (index >= b.candidates.size()) return;
    text = b.candidates[index].text.c_str();
    *length = static_cast<int>(b.candidates[index].text.size());
  });
  return text;
}

unsigned int INKORAGetStrokeSize(void* block) {
  unsigned int size = 0;
  WithItem<RecognitionResult::Block>(block, [&](const RecognitionResult::Block& b) {
    size = static_cast<unsigned int>(b.stroke_indices.size());
  });
  return size;
}

int INKORAGetStrokeIndices(void* block, int* out, int count) {
  if (out == nullptr) return 6;
  int code = 6;
  WithItem<RecognitionResult::Block>(block, [&](const RecognitionResult::Block& b) {
    const auto& indices = b.stroke_indices;
    if (count < 0 || static_cast<size_t>(count) != indices.size()) {
      code = 4;
      return;
    }
    for (size_t i = 0; i < indices.size(); ++i) out[i] = static_cast<int>(indices[i]);
    code = 0;
  });
  return code;
}

int INKORAecognize(InkContext* ink, RecognitionResult* result) {
  std::shared_ptr<TextRecognizer> text_recognizer;
  std::shared_ptr<GestureRecognizer> gesture_recognizer;
  bool is_gesture = false;
  int ink_type = 0;
  unsigned long candidate_size = 0;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (engine_ == nullptr || text_recognizer_ == nullptr || gesture_recognizer_ == nullptr)
      return 8;
    text_recognizer = text_recognizer_;
    gesture_recognizer = gesture_recognizer_;
    is_gesture = last_setting_.is_gesture;
    ink_type = last_setting_.ink_type;
    candidate_size = static_cast<unsigned long>(last_setting_.candidate_size);
  }
  // Handles in the "0x%08x" form, all their digits.
  IMPL_LOG(INFO, "Ink: 0x%08" PRIxPTR ", Result: 0x%08" PRIxPTR "\n",
           reinterpret_cast<std::uintptr_t>(ink), reinterpret_cast<std::uintptr_t>(result));
  HandleRef ink_entry = FindHandle(HandleKind::kInk, ink);
  HandleRef result_entry = FindHandle(HandleKind::kResult, result);
  if (ink_entry == nullptr || result_entry == nullptr) return 6;
  // The ink keeps its type and strokes, the result its document, for the
  // whole run.
  std::scoped_lock lock(ink_entry->mutex, result_entry->mutex);

  if (is_gesture) {
    result->Clear();
    GestureType gesture = GestureType{};
    auto* filled = dynamic_cast<RecognitionResultImpl*>(result);
    // Gesture 0 is the recognizer's "no gesture" (several strokes, a dot):
    // such ink goes to the text recognizer like ink that is not classified.
    if (filled != nullptr && gesture_recognizer->Run(ink, &gesture) &&
        gesture != varnel::hwr::kNoGesture) {
      // One line, one block, one single-character candidate: the gesture number.
      const int number = static_cast<int>(gesture);
      bool pushed = false;
      try {
        RecognitionResult::Block block;
        RecognitionResult::Candidate candidate;
        candidate.text.assign(1, static_cast<wchar_t>(number >= 1 && number <= 8 ? number : 0));
        candidate.score = 0.0f;
        block.candidates.push_back(candidate);
        pushed = filled->PushBlock(block);
      } catch (const std::bad_alloc&) {
      }
      // Out of memory: the call fails as a recognition that fails does,
      // with an empty result.
      if (!pushed) {
        result->Clear();
        return 1;
      }
      return 0;
    }
  }
  if (!text_recognizer->IsCompiled()) return 8;
  ink->SetType(static_cast<InkContext::InkType>(ink_type));
  // Every recognizer already carries its setting's count (set when it was
  // applied); this keeps the call's own step for a recognizer set otherwise.
  text_recognizer->SetBlockCandidateSize(candidate_size);
  const bool done = text_recognizer->Run(ink, result);
  // A run that failed part of the way (a module's failure, memory that ran
  // out) leaves the lines it had read: the answer 1 carries the ink that
  // could not be read, or nothing, never part of a reading.
  if (!done && !IsUnreadInk(result->GetDocument(), ink_entry->ink_strokes)) result->Clear();
  // An ink far beyond a normal line leaves its stages' freed memory in the
  // heap: its pages go back to the system. Normal lines keep the heap for
  // the next call (unless the network freed an unusually large buffer).
  if (ink_entry->ink_points > kTrimInkPoints) {
    varnel::Memory::ReleaseKeptBlocks();
    varnel::dnn::ReturnFreeStorage();
  } else {
    varnel::dnn::ReturnReleasedStorage();
  }
  return done ? 0 : 1;
}

}  // extern "C"
