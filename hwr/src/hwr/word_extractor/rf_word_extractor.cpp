/*
 * Splits the ink of one text line into words by scoring the gap after a stroke group with a random
 * forest. A model has to be loaded first, since ClassifyGaps refuses a forest of fewer than two
 * classes. Run then clears the shared result_ record and picks a path by option bit: index mode
 * cuts the groups into words at the threshold and copies the ink in word order, scored mode
 * spreads the group scores over the strokes or sub-strokes. Both paths start with GetWordGroup and
 * fill result_, which Run publishes.
 */
#include "hwr/src/hwr/word_extractor/rf_word_extractor.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "hwr/src/base/common/data_block.h"
#include "hwr/src/cursive/cursive_configuration.h"
#include "hwr/src/hwr/word_extractor/classify_sub.h"

namespace varnel {
namespace hwr {
namespace {

constexpr char kRfWordExtractorSource[] = "rf_word_extractor";

// The line number comes in as an argument because __LINE__ in here would name this helper and not
// the place that failed.
Result Report(Result code, int line, const char* function) {
  return _ParseResultWithLogging(code, kLogError, kRfWordExtractorSource, line, function);
}

// The data block of a resource entry; null when the entry is missing.
const DataBlock* FindEntry(const WordExtractor::Resources& resources, const std::string& path) {
  if (!resources) return nullptr;
  const auto it = resources->find(path);
  if (it == resources->end()) return nullptr;
  return it->second.get();
}

}  // namespace

RfWordExtractor::RfWordExtractor() {
  Reset();
  threshold_ = 0.98;
  // These options decide which steps the feature extractor runs and how long its vectors are, so
  // they have to fit the model that is loaded.
  feature_extractor_.SetOption(0x1111);
}

RfWordExtractor::~RfWordExtractor() = default;

// Keeps a forest that already exists, with its loaded model, and leaves threshold_ and the feature
// options alone.
void RfWordExtractor::Reset() {
  if (!forest_) forest_ = std::make_unique<RandomForest>();
  result_ = DataType();
  options_ = 0;
}

Result RfWordExtractor::Configure(const Setting& setting, const Resources& resources,
                                  const std::string& path) {
  setting_ = setting;
  resources_ = resources;
  const DataBlock* entry = FindEntry(resources_, path);
  if (entry == nullptr) return kFailure;
  CursiveConfiguration configuration;
  if (!configuration.Read(*entry)) return kFailure;
  // The map is in ascending key order, so "binary" comes before "threshold"
  // and a failed model load leaves the threshold as it was.
  for (const auto& [key, value] : configuration.options()) {
    if (key == "binary") {
      const DataBlock* model = FindEntry(resources_, kModelDirectory + value);
      if (model == nullptr) return kFailure;
      {
        // The inner scope ends the stream's life before the bytes it reads from are released
        // below.
        DataBlockStream stream(*model);
        if (!LoadModel(stream)) return kFailure;
      }
      // The forest keeps its own nodes; the file's bytes go.
      model->ReleaseBytes();
    } else if (key == "threshold") {
      // Only index mode compares with this value; scored mode uses the fixed bounds kScoredHigh
      // and kScoredLow.
      threshold_ = std::atof(value.c_str());
    }
  }
  return kSuccess;
}

// Unlike Configure, this leaves the threshold as it is and does not release the model entry's
// bytes after loading.
Result RfWordExtractor::Initialize(const Setting& setting, const Resources& resources) {
  setting_ = setting;
  resources_ = resources;
  const DataBlock* model = FindEntry(resources_, kModelEntry);
  if (model == nullptr) return kFailure;
  DataBlockStream stream(*model);
  return LoadModel(stream) ? kSuccess : kFailure;
}

Result RfWordExtractor::LoadModelFile(const std::string& path) {
  std::ifstream file(path);
  if (!LoadModel(file)) return kFailure;
  file.close();
  return kSuccess;
}

bool RfWordExtractor::LoadModel(std::istream& stream) { return forest_->Load(stream); }

Result RfWordExtractor::Run(const TraceBase<Point>& trace, ModuleDataMap<std::string>* data) {
  // The lists are emptied before anything can fail, so a failed run cannot publish words of the
  // previous line.
  result_.Clear();
  const Result r = (options_ & kWordExtractScored) != 0 ? GetWordWithScore(trace, data)
                                                        : GetWordWithIndice(trace);
  // The record is published even after a failure, with what was found.
  if (data != nullptr) data->SetModuleData<DataType>(kDataKey, result_);
  if (r != kSuccess) return Report(r, __LINE__, "Run");
  return kSuccess;
}

Result RfWordExtractor::GetWordGroup(const TraceBase<Point>& trace,
                                     std::vector<StrokeGroup>* groups) {
  // Needed here because the feature extractor returns kSuccess for an empty trace without touching
  // the groups.
  groups->clear();
  if (feature_extractor_.Run(trace, &result_.gap_features, groups) != kSuccess) {
    return Report(kFailure, __LINE__, "GetWordGroup");
  }
  // No gap follows the last group, so no feature vector overwrites this score: n groups have n - 1
  // gaps. The 1.0 closes the last word for any threshold up to 1.0.
  if (!groups->empty()) groups->back().score = 1.0f;
  // A single group has no gap to classify and is already complete. A line without groups goes on
  // and fails in ClassifyGaps.
  if (result_.gap_features.empty() && groups->size() == 1) return kSuccess;
  if (ClassifyGaps(result_.gap_features, groups) != kSuccess) {
    return Report(kFailure, __LINE__, "GetWordGroup");
  }
  return kSuccess;
}

Result RfWordExtractor::ClassifyGaps(const std::vector<std::vector<float>>& features,
                                     std::vector<StrokeGroup>* groups) {
  if (features.empty() || groups == nullptr || groups->empty()) return kFailure;
  // Every vector needs a group to take its score, and the class-1 share
  // needs a forest of at least two classes (a loaded model).
  if (features.size() > groups->size() || forest_->class_count() < 2) return kFailure;
  std::vector<float> shares;
  for (size_t i = 0; i < features.size(); ++i) {
    forest_->Predict(features[i], &shares);
    (*groups)[i].score = shares[1];
  }
  return kSuccess;
}

Result RfWordExtractor::GetWordIndexList(const TraceBase<Point>& trace,
                                         std::vector<std::vector<int>>* words,
                                         std::vector<StrokeGroup>* groups) {
  words->clear();
  const Result r = GetWordGroup(trace, groups);
  if (r != kSuccess) return Report(r, __LINE__, "GetWordIndexList");
  std::vector<int> current;
  for (const StrokeGroup& group : *groups) {
    current.insert(current.end(), group.strokes.begin(), group.strokes.end());
    // With threshold 0.98 and scores 0.2, 0.99, 0.5, 1.0, the first two groups form one word and
    // the last two another.
    if (static_cast<double>(group.score) >= threshold_) {
      // Groups are ordered by position, not by writing time, so joined lists can be out of order:
      // groups {0, 3} and {1} give 0, 3, 1, sorted to 0, 1, 3.
      std::sort(current.begin(), current.end());
      words->push_back(current);
      current.clear();
    }
  }
  // Strokes after the last break (possible only with a threshold above 1.0)
  // belong to no word.
  return kSuccess;
}

Result RfWordExtractor::GetWordWithIndice(const TraceBase<Point>& trace) {
  if (GetWordIndexList(trace, &result_.words, &result_.groups) != kSuccess) {
    return Report(kFailure, __LINE__, "GetWordWithIndice");
  }
  if (BuildWordTrace(trace, result_.words, &result_.word_trace, &result_.stroke_order) !=
      kSuccess) {
    return Report(kFailure, __LINE__, "GetWordWithIndice");
  }
  return kSuccess;
}

Result RfWordExtractor::BuildWordTrace(const TraceBase<Point>& trace,
                                       const std::vector<std::vector<int>>& words,
                                       TraceBase<Point>* word_trace,
                                       std::vector<int>* stroke_order) {
  // The segments point into trace, so word_trace must be a different object: it is cleared and
  // refilled while they are read.
  const WsFeatureExtractor::Segments segments(trace, 1);
  word_trace->Clear();
  stroke_order->clear();
  // Every point of the named strokes and one stroke end each, reserved at
  // once so that a long ink is not copied again per growth step.
  size_t entries = 0;
  for (const std::vector<int>& word : words) {
    for (int s : word) {
      if (s >= 0 && static_cast<size_t>(s) < segments.Size()) {
        entries += segments[static_cast<size_t>(s)].Size() + 1;
      }
    }
  }
  word_trace->Reserve(entries);
  for (const std::vector<int>& word : words) {
    stroke_order->insert(stroke_order->end(), word.begin(), word.end());
    for (int s : word) {
      if (s < 0 || static_cast<size_t>(s) >= segments.Size()) {
        // A negative index turns into a huge size_t here, so the checked access reports it just
        // like one past the end.
        segments.At(static_cast<size_t>(s));  // reports kOutOfRange
        continue;
      }
      for (const Point& p : segments[static_cast<size_t>(s)]) {
        Point q;
        q.x = p.x;
        q.y = p.y;
        q.z = 0;
        word_trace->PushBack(q);
      }
      word_trace->PushBackAttrib(1);
    }
  }
  return kSuccess;
}

Result RfWordExtractor::GetWordWithScore(const TraceBase<Point>& trace,
                                         ModuleDataMap<std::string>* data) {
  std::vector<StrokeGroup>& groups = result_.groups;
  const Result r = GetWordGroup(trace, &groups);
  if (r != kSuccess) return Report(r, __LINE__, "GetWordWithScore");
  // Runs before stroke_order is built, so that strokes taken out of their groups appear in neither
  // order list. The group scores stay as classified.
  if (ApplyClassifySub(data, &groups) != kSuccess) {
    return Report(kFailure, __LINE__, "GetWordWithScore");
  }
  // Has to be filled before MapGroupsToSubStrokes, which overwrites the stroke indices in these
  // same groups.
  result_.stroke_order.clear();
  for (const StrokeGroup& group : groups) {
    result_.stroke_order.insert(result_.stroke_order.end(), group.strokes.begin(),
                                group.strokes.end());
  }
  MapGroupsToSubStrokes(data, &groups);

  std::vector<int>& order = result_.sub_stroke_order;
  order.clear();
  for (const StrokeGroup& group : groups) {
    order.insert(order.end(), group.strokes.begin(), group.strokes.end());
  }
  result_.sub_stroke_position.clear();
  if (!order.empty()) {
    const int largest = *std::max_element(order.begin(), order.end());
    if (largest >= 0) {
      // Inverse of order, sized by its largest index: order {2, 0, 3} gives positions {1, kAbsent,
      // 0, 2}.
      result_.sub_stroke_position.assign(static_cast<size_t>(largest) + 1, DataType::kAbsent);
    }
    for (size_t k = 0; k < order.size(); ++k) {
      if (order[k] >= 0)
        result_.sub_stroke_position[static_cast<size_t>(order[k])] = static_cast<int>(k);
    }
  }

  result_.break_scores.assign(order.size(), 0.0f);
  // The end of the line is a full break even when the gap scores are left out.
  if (!order.empty()) result_.break_scores.back() = 1.0f;
  if ((options_ & kWordExtractNoGapScores) == 0) {
    // Runs over the group sizes, so count - 1 is the position of a group's last entry, the only
    // one to get its score. Sizes 2, 1, 3 with scores 0.5, 0.1, 1.0 give 0, 0.5, 0, 0, 0, 1; the
    // 0.1 is not above kScoredLow and leaves 0.
    size_t count = 0;
    for (const StrokeGroup& group : groups) {
      count += group.strokes.size();
      // Mapping can leave groups empty. Before the first entry there is no position to score, and
      // count - 1 would wrap around.
      if (count == 0) continue;
      const size_t p = count - 1;
      const double score = static_cast<double>(group.score);
      if (score > kScoredHigh) {
        result_.break_scores[p] = 1.0f;
      } else if (score > kScoredLow) {
        result_.break_scores[p] = group.score;
      }
    }
  }
  return kSuccess;
}

Result RfWordExtractor::ApplyClassifySub(ModuleDataMap<std::string>* data,
                                         std::vector<StrokeGroup>* groups) {
  if (data == nullptr) return kSuccess;
  const ClassifySub::DataType* record = data->FindModuleData<ClassifySub::DataType>("ClassifySub");
  if (record == nullptr) return kSuccess;
  std::set<int> flagged;
  for (size_t s = 0; s < record->stroke_flags.size(); ++s) {
    if (record->stroke_flags[s] != 0) flagged.insert(static_cast<int>(s));
  }
  if (flagged.empty()) return kSuccess;
  std::set<int> released;
  // With strokes 1 and 4 flagged, group {0, 1} shrinks to {0}, while group {4} stays whole and 4
  // is released.
  for (StrokeGroup& group : *groups) {
    std::vector<int> kept;
    kept.reserve(group.strokes.size());
    for (int s : group.strokes) {
      if (flagged.count(s) == 0) kept.push_back(s);
    }
    if (kept.empty()) {
      // A group of set-aside strokes only cannot lose them all: they stay
      // and are released from the classification.
      released.insert(group.strokes.begin(), group.strokes.end());
    } else if (kept.size() < group.strokes.size()) {
      group.strokes.swap(kept);
    }
  }
  if (!released.empty()) UnclassifyStrokes(released, data);
  return kSuccess;
}

void RfWordExtractor::MapGroupsToSubStrokes(ModuleDataMap<std::string>* data,
                                            std::vector<StrokeGroup>* groups) {
  if (data == nullptr) return;
  const OversegmentStroke::DataType* record =
      data->FindModuleData<OversegmentStroke::DataType>("OversegmentStroke");
  if (record == nullptr) return;
  // Sub-strokes of every stroke, ascending.
  std::vector<std::vector<int>> by_stroke;
  // Inverts the sub-stroke to stroke table: {0, 0, 1} gives stroke 0 the sub-strokes 0 and 1, and
  // stroke 1 the sub-stroke 2. Walking j upwards keeps each list ascending.
  for (size_t j = 0; j < record->stroke_of_sub_stroke.size(); ++j) {
    const int s = record->stroke_of_sub_stroke[j];
    if (s < 0) continue;
    if (static_cast<size_t>(s) >= by_stroke.size()) by_stroke.resize(static_cast<size_t>(s) + 1);
    by_stroke[static_cast<size_t>(s)].push_back(static_cast<int>(j));
  }
  for (StrokeGroup& group : *groups) {
    std::vector<int> mapped;
    for (int s : group.strokes) {
      // A stroke beyond the table has no sub-strokes and drops out, which may leave its group
      // empty; the group itself stays, with its score.
      if (s < 0 || static_cast<size_t>(s) >= by_stroke.size()) continue;
      const std::vector<int>& subs = by_stroke[static_cast<size_t>(s)];
      mapped.insert(mapped.end(), subs.begin(), subs.end());
    }
    group.strokes.swap(mapped);
  }
}

}  // namespace hwr
}  // namespace varnel
