#include "hwr/src/tarvo/wrapper/tarvo.h"

#include <mutex>
#include <string>

#include "hwr/src/hwr/api/v1/impl/recognition_result_impl.h"
#include "hwr/src/hwr/load_time_tables.h"
#include "hwr/src/tarvo/wrapper/inkora_tarvo.h"

namespace varnel {
namespace hwr {
namespace {
constexpr const char kSource[] = "tarvo";

// The engine's state is process-wide (the entry layer's globals and the
// engine's own tables and work records), while the function interface runs
// recognitions on any number of threads, each pipeline with a Tarvo module
// of its own: one module at a time sets the engine up, recognises or
// releases it.
std::mutex& EngineMutex() {
  static std::mutex mutex;
  return mutex;
}

// Sets the engine up with the module's settings and resources; under the
// engine's lock.
Result Configure(const SettingPtr& setting, const ResourceData& resource_data, const void* owner) {
  if (TarvoResetState() != 0) return kFailure;
  if (TarvoSetRecogMode(&setting, &resource_data, owner) != 0) return kFailure;
  const std::wstring symbols = setting ? setting->symbol_list : std::wstring();
  return TarvoSetCharacterSet(symbols) == 0 ? kSuccess : kFailure;
}

}  // namespace

Tarvo::~Tarvo() {
  {
    std::lock_guard<std::mutex> lock(EngineMutex());
    TarvoReleaseState(this);
  }
  word_searchers_.Clear();
}

Result Tarvo::Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
  std::lock_guard<std::mutex> lock(EngineMutex());
  // A damaged model is refused here, before it replaces anything: read in
  // part it would answer from whatever templates were left.
  if (!TarvoCheckModels(resource_data)) return kFailure;
  InitializeMembers(setting, resource_data);
  if (Configure(setting_, resource_data_, this) != kSuccess) return kFailure;
  // The module reads no Korean line itself. The engine is left set up for
  // Korean (mode, character set, the Korean model loaded), so that a caller
  // holding this module reads Korean through the exported TarvoRecognize
  // until the module is destroyed; the other modules set the engine up again
  // with their own settings before they recognise.
  if (setting_ && setting_->locale == LocaleCode::ko_KR) {
    LogPrint(kLogError, kSource, __LINE__, "Initialize",
             "no more support for hangul in tarvo engine.\n");
    return kFailure;
  }
  return kSuccess;
}

Result Tarvo::Run(TraceBase<Point>* line, DataMap*, Readings* readings) {
  if (line == nullptr || readings == nullptr) return kFailure;
  TraceBase<Point> trace(*line);
  RecognitionResultImpl result;
  std::lock_guard<std::mutex> lock(EngineMutex());
  // Another module set the engine up last (another pipeline's, or that of a
  // setting applied since this call began): this module's own settings and
  // resources are put back first.
  if (gTarvoState.owner != this && Configure(setting_, resource_data_, this) != kSuccess)
    return kFailure;
  if (TarvoRecognize(&trace, &result) != 0) return kFailure;
  const RecognitionResult::Document& document = result.GetDocument();
  if (document.empty() || document.front().empty()) {
    if (word_searchers_.Empty()) return kFailure;
    const LineLattice lattices = gTarvoBlockLattices;
    if (word_searchers_.Size() != 1) return kFailure;
    return word_searchers_.modules[0]->Run(lattices, readings) != kSuccess ? kFailure : kSuccess;
  }
  const RecognitionResult::Block& block = document.front().front();
  // The engine reads a line only up to its limits (strokes, points, words):
  // an answer for part of the line is no reading of the line.
  const size_t strokes = TarvoCountStrokes(trace);
  if (block.stroke_indices.size() != strokes) {
    LogPrint(kLogWarning, kSource, __LINE__, "Run", "%zu of the line's %zu strokes read: no answer\n",
             block.stroke_indices.size(), strokes);
    return kFailure;
  }
  std::vector<Candidate> candidates;
  candidates.reserve(block.candidates.size());
  for (const RecognitionResult::Candidate& c : block.candidates) {
    Candidate candidate;
    candidate.text = c.text;
    candidate.score = static_cast<double>(c.score);
    candidate.stroke_count = static_cast<int64_t>(block.stroke_indices.size());
    candidate.strokes = block.stroke_indices;
    candidates.push_back(std::move(candidate));
  }
  readings->push_back(std::move(candidates));
  return kSuccess;
}

}  // namespace hwr
}  // namespace varnel
