#include "hwr/src/hwr/recognizer/multi/multi_recognizer.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>

#include <boost/make_shared.hpp>

#include "hwr/src/base/common/directory_utils.h"
#include "hwr/src/base/port/math.h"
#include "hwr/src/cursive/cursive_configuration.h"
#include "hwr/src/cursive/main/man_recognizer.h"
#include "hwr/src/hwr/preprocessor/stroke_spans.h"
#include "hwr/src/hwr/recognizer/multi/stroke_reordering.h"
#include "hwr/src/hwr/search/optimal_searcher.h"
#include "hwr/src/hwr/sentence_searcher/hwrlm_searcher.h"
#include "hwr/src/hwr/word_extractor/dnn_word_extractor.h"
#include "hwr/src/hwr/word_extractor/rf_word_extractor.h"

namespace varnel {
namespace hwr {
namespace {

constexpr char kMultiSource[] = "multi_recognizer";
constexpr char kMultiWordsKey[] = "WordExtractor";

Result MultiReport(Result code, int line, const char* function) {
  return _ParseResultWithLogging(code, kLogError, kMultiSource, line, function);
}

const DataBlock* MultiFindEntry(const ResourceData& resources, const std::string& path) {
  if (!resources) return nullptr;
  const auto it = resources->find(path);
  if (it == resources->end() || !it->second) return nullptr;
  return it->second.get();
}

// Names of an engine list: split at commas; runs of commas and commas at
// either end give no empty name; spaces stay part of the names.
std::vector<std::string> SplitEngineNames(const std::string& value) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(',', start);
    if (end == std::string::npos) end = value.size();
    if (end > start) names.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// The uncertain-gap keys of the word extractor's configuration; absent
// keys keep *gaps as it is. False for a value that is no number or out of
// its range.
bool ReadUncertainGaps(const std::map<std::string, std::string>& options,
                       MultiRecognizer::UncertainGaps* gaps) {
  auto number = [&](const char* key, double* value) {
    const auto found = options.find(key);
    if (found == options.end()) return true;
    const std::string& text = found->second;
    char* end = nullptr;
    errno = 0;
    const double read = std::strtod(text.c_str(), &end);
    if (text.empty() || errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(read)) {
      return false;
    }
    *value = read;
    return true;
  };
  double low = gaps->low, high = gaps->high;
  double most = static_cast<double>(gaps->most);
  if (!number("uncertain_low", &low) || !number("uncertain_high", &high) ||
      !number("uncertain_gaps", &most)) {
    return false;
  }
  if (!(low >= 0.0 && low <= high && high <= 1.0)) return false;
  if (!(most >= 0.0 && most <= static_cast<double>(MultiRecognizer::kMostUncertainGaps)) ||
      most != std::floor(most)) {
    return false;
  }
  gaps->low = low;
  gaps->high = high;
  gaps->most = static_cast<size_t>(most);
  return true;
}

// ln(p / (1 - p)), p kept off 0 and 1.
double Logit(double p) {
  const double q = std::clamp(p, 1e-6, 1.0 - 1e-6);
  return std::log(q / (1.0 - q));
}

bool MultiIsIdentity(const std::vector<unsigned int>& table) {
  for (size_t k = 0; k < table.size(); ++k) {
    if (table[k] != k) return false;
  }
  return true;
}

// When some stroke of `line` holds no point or its last stroke lacks its
// stroke-end mark, writes into `*closed` the line with every stroke holding
// points and ending with a stroke-end mark (strokes without points left out,
// a last stroke without its mark closed, keeping its last point) and into
// `*to_line` the line's number of each of its strokes, and returns true;
// otherwise returns false and leaves both as they are. Every later step
// numbers strokes alike on such an ink.
bool CloseLineStrokes(const TraceBase<Point>& line, TraceBase<Point>* closed,
                      std::vector<unsigned int>* to_line) {
  const std::vector<StrokeSpan> spans = CutStrokes(line);
  const bool ends_closed = line.Empty() || TraceBase<Point>::IsAttrib(line[line.Size() - 1]);
  const bool all_have_points = std::all_of(spans.begin(), spans.end(),
                                           [](const StrokeSpan& s) { return s.points != 0; });
  if (ends_closed && all_have_points) return false;
  closed->Clear();
  to_line->clear();
  for (size_t s = 0; s < spans.size(); ++s) {
    if (spans[s].points == 0) continue;
    AppendStrokeSpan(line, spans[s], false, closed);
    to_line->push_back(static_cast<unsigned int>(s));
  }
  return true;
}

// Table composition: stroke k of the newest ink is stroke inner[k] of the ink
// before, which is stroke outer[inner[k]] of the line (empty tables: the
// identity).
std::vector<unsigned int> ComposeStrokeTables(const std::vector<unsigned int>& outer,
                                  const std::vector<unsigned int>& inner) {
  if (outer.empty()) return inner;
  if (inner.empty()) return outer;
  std::vector<unsigned int> composed;
  composed.reserve(inner.size());
  for (unsigned int s : inner) composed.push_back(s < outer.size() ? outer[s] : s);
  return composed;
}

// One worker thread's record.
struct MultiWorker {
  boost::shared_ptr<LatticeRecognizer> recognizer;  // second owner for the run
  const TraceBase<Point>* ink = nullptr;
  DataMap* data = nullptr;
  const WordGrouping* word_grouping = nullptr;
  const WordBreaks* word_breaks = nullptr;
  LineLattice* output = nullptr;
};

// Thread entry: the sub-recognizer's Result travels in the low 32 bits of
// the exit value. Nothing may unwind out of a thread's entry, so an
// exception from the recognizer counts as its failure.
void* MultiWorkerEntry(void* argument) {
  MultiWorker* worker = static_cast<MultiWorker*>(argument);
  Result result = kFailure;
  try {
    worker->recognizer->set_word_grouping(worker->word_grouping);
    worker->recognizer->set_word_breaks(worker->word_breaks);
    result = worker->recognizer->Run(worker->ink, worker->data, worker->output);
  } catch (const std::exception& e) {
    LogPrint(kLogError, kMultiSource, __LINE__, "MultiWorker", "sub-recognizer failed: %s\n", e.what());
    result = kFailure;
  } catch (...) {
    result = kFailure;
  }
  return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(result)));
}

}  // namespace

MultiRecognizer::MultiRecognizer() = default;

MultiRecognizer::~MultiRecognizer() = default;

Result MultiRecognizer::Initialize(const SettingPtr& setting, const ResourceData& resource_data) {
  return Initialize(setting, resource_data, std::string(kDirectory) + kConfigName);
}

Result MultiRecognizer::Initialize(const SettingPtr& setting, const ResourceData& resource_data,
                                   const std::string& path) {
  InitializeMembers(setting, resource_data);
  const DataBlock* entry = MultiFindEntry(resource_data_, path);
  if (entry == nullptr) {
    LogPrint(kLogError, kMultiSource, __LINE__, "Initialize", "File open error:%s\n", path.c_str());
    return MultiReport(kFailure, __LINE__, "Initialize");
  }
  CursiveConfiguration configuration;
  if (!configuration.Read(*entry)) return MultiReport(kFailure, __LINE__, "Initialize");

  // The configuration describes the whole set of sub-recognizers: a
  // repeated Initialize starts from none instead of appending to the set of
  // an earlier configuration.
  sub_recognizers_.clear();
  engine_names_.clear();
  recognizer_kind_.clear();

  // std::map visits the keys in ascending byte order.
  for (const auto& [key, value] : configuration.options()) {
    if (key == "combiner") {
      combiner_.reset();
      if (value == "simplefusion_combiner") combiner_ = boost::make_shared<Combiner>();
    } else if (key == "aligner") {
      aligner_.reset();
      if (value == "whitespace_alignment") aligner_ = boost::make_shared<BlockAligner>();
    } else if (key == "libcursive" || key == "libsegcursive") {
      engine_names_ = SplitEngineNames(value);
      if (engine_names_.empty()) return kFailure;
      recognizer_kind_ = key;
      for (const std::string& name : engine_names_) {
        boost::shared_ptr<LatticeRecognizer> recognizer = CreateSubRecognizer(key, name);
        if (!recognizer) {
          LogPrint(kLogError, kMultiSource, __LINE__, "Initialize", "File not found: %s",
                   name.c_str());
          return MultiReport(kFileOpenError, __LINE__, "Initialize");
        }
        sub_recognizers_.push_back(recognizer);
      }
    } else if (key == "disable_stroke_reorder") {
      if (value == "true") stroke_reorder_disabled_ = true;
    } else if (key == "word_segmenter") {
      if (!SetUpWordExtractor(value)) return kFailure;
    } else if (key == "use_reorderer") {
      if (value == "true") reorderer_ = boost::make_shared<TraceReorderer>();
    }
  }
  if (!combiner_ || !aligner_) return MultiReport(kFailure, __LINE__, "Initialize");
  if (!SetUpSentenceSearcher()) return kFailure;
  WarmUp();
  return kSuccess;
}

void MultiRecognizer::WarmUp() {
  // Only the engine's own cursive recognizers: a sub-recognizer of another
  // kind may not expect a call of which nobody asked the result.
  if (sub_recognizers_.empty()) return;
  for (const boost::shared_ptr<LatticeRecognizer>& recognizer : sub_recognizers_) {
    if (dynamic_cast<const cursive::ManRecognizer*>(recognizer.get()) == nullptr) return;
  }
  // Two strokes of running loops, 100 units high, as a short written
  // word: it goes the whole way (word extraction, every network, the
  // searches), so the worker threads' stacks and heaps and the buffers of a
  // word are in memory before the first call. Its result is dropped.
  constexpr int kStrokes = 2;
  constexpr int kStrokePoints = 120;
  TraceBase<Point> line;
  if (!line.Reserve(kStrokes * (kStrokePoints + 1))) return;
  for (int s = 0; s < kStrokes; ++s) {
    for (int i = 0; i < kStrokePoints; ++i) {
      const double a = i / 8.0;
      Point p;
      p.x = static_cast<int32_t>(std::lround(s * 400 + i * 2 + 30 * std::cos(a)));
      p.y = static_cast<int32_t>(std::lround(100 + 50 * std::sin(a)));
      p.z = 0;
      line.PushBack(p);
    }
    line.PushBackAttrib(1);
  }
  DataMap data;
  Run(&line, &data, nullptr);
  line_lattice_.clear();
  word_grouping_.clear();
  word_breaks_.clear();
  // Then the networks' buffers of a whole line (after the word, whose
  // shorter pass would let them go again).
  for (const boost::shared_ptr<LatticeRecognizer>& recognizer : sub_recognizers_) {
    static_cast<cursive::ManRecognizer*>(recognizer.get())->WarmNetwork();
  }
}

boost::shared_ptr<LatticeRecognizer> MultiRecognizer::CreateSubRecognizer(const std::string& kind,
                                                                          const std::string& name) {
  if (kind != "libcursive") return {};
  boost::shared_ptr<cursive::ManRecognizer> recognizer = boost::make_shared<cursive::ManRecognizer>();
  if (recognizer->Initialize(setting_, resource_data_, kDirectory + name) != kSuccess) return {};
  return recognizer;
}

bool MultiRecognizer::SetUpWordExtractor(const std::string& file) {
  const std::string path = kDirectory + file;
  const DataBlock* entry = MultiFindEntry(resource_data_, path);
  if (entry == nullptr) return false;
  CursiveConfiguration configuration;
  if (!configuration.Read(*entry)) return false;
  const auto binary = configuration.options().find("binary");
  if (binary == configuration.options().end()) return false;
  UncertainGaps uncertain;
  if (!ReadUncertainGaps(configuration.options(), &uncertain)) {
    LogPrint(kLogError, kMultiSource, __LINE__, "Initialize",
             "%s: uncertain gaps need 0 <= uncertain_low <= uncertain_high <= 1 and "
             "uncertain_gaps a whole number of at most %zu\n",
             path.c_str(), kMostUncertainGaps);
    return false;
  }
  boost::shared_ptr<WordExtractor> extractor;
  if (DirectoryUtils::GetExtension(binary->second) == "bin") {
    extractor = boost::make_shared<RfWordExtractor>();
  } else {
    extractor = boost::make_shared<DnnWordExtractor>();
  }
  // Option word 16 selects the index mode (words, word-ordered ink).
  extractor->set_options(16);
  if (extractor->Configure(setting_, resource_data_, path) != kSuccess) return false;
  // Kept only once configured: a failed set-up leaves no half-made extractor.
  word_extractor_ = extractor;
  uncertain_gaps_ = uncertain;
  return true;
}

bool MultiRecognizer::SetUpSentenceSearcher() {
  sentence_searchers_.Clear();
  const bool default_symbols = !setting_ || setting_->default_symbols;
  if (default_symbols) {
    sentence_searchers_.AddModule(new OptimalSearcher());
  } else {
    sentence_searchers_.AddModule(new HwrlmSearcher());
  }
  if (sentence_searchers_.modules.front()->Initialize(setting_, resource_data_) == kSuccess) {
    return true;
  }
  // The language model could not be loaded: search without it.
  sentence_searchers_.Clear();
  sentence_searchers_.AddModule(new OptimalSearcher());
  return sentence_searchers_.modules.front()->Initialize(setting_, resource_data_) == kSuccess;
}

Result MultiRecognizer::Run(TraceBase<Point>* line, DataMap* data, Readings* /*readings*/) {
  if (line == nullptr) {
    MultiReport(kInvalidArgument, __LINE__, "Run");
    return kFailure;
  }
  line_lattice_.clear();

  // The steps below read the line where it is: a copy is made only when its
  // strokes must be closed or reordered, so that a long line is not held
  // once more while its words are found. Stroke k of the ink read is stroke
  // to_line[k] of the line (empty: the same).
  TraceBase<Point> copy;
  std::vector<unsigned int> to_line;
  bool copied = CloseLineStrokes(*line, &copy, &to_line);
  if (reorderer_) {
    if (!copied) copy = *line;
    copied = true;
    std::vector<unsigned int> order;
    if (reorderer_->Reorder(&copy, &order) != kSuccess) return kFailure;
    if (!MultiIsIdentity(order)) to_line = ComposeStrokeTables(to_line, order);
  }
  const TraceBase<Point>& ink = copied ? copy : *line;

  if (word_extractor_) {
    if (RunWithWords(ink, &copy, data) != kSuccess) return kFailure;
  } else if (stroke_reorder_disabled_) {
    if (Recognize(ink, data, &line_lattice_) != kSuccess) return kFailure;
  } else {
    TraceBase<Point> ordered;
    std::vector<unsigned int> table;
    if (ReorderStrokes(ink, &ordered, &table) != kSuccess) return kFailure;
    if (Recognize(ordered, data, &line_lattice_) != kSuccess) return kFailure;
    if (RestoreStrokeOrder(table, &line_lattice_) != kSuccess) {
      line_lattice_.clear();
      MultiReport(kOutOfRange, __LINE__, "Run");
      return kFailure;
    }
  }
  if (MapLatticeStrokes(to_line, &line_lattice_) != kSuccess) {
    line_lattice_.clear();
    MultiReport(kOutOfRange, __LINE__, "Run");
    return kFailure;
  }
  if (line_lattice_.empty()) return MultiReport(kFailure, __LINE__, "Run");
  return kSuccess;
}

bool MultiRecognizer::SplitAtUncertainGaps(const WordExtractor::DataType& record, double threshold,
                                           const UncertainGaps& gaps, WordGrouping* grouping,
                                           WordBreaks* breaks) {
  const std::vector<StrokeGroup>& groups = record.groups;
  const std::vector<std::vector<int>>& words = record.words;
  if (groups.empty() || words.empty() || !(threshold > 0.0 && threshold < 1.0)) return false;
  // The word of every group, as the extractor cut them, and the position
  // of each word's first stroke in the word-ordered ink.
  std::vector<size_t> word_of(groups.size());
  size_t w = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    if (w >= words.size()) return false;
    word_of[g] = w;
    if (static_cast<double>(groups[g].score) >= threshold) ++w;
  }
  if (w != words.size()) return false;
  std::vector<unsigned int> first(words.size(), 0);
  for (size_t k = 1; k < words.size(); ++k) {
    first[k] = first[k - 1] + static_cast<unsigned int>(words[k - 1].size());
  }

  // The uncertain gaps: in the band, nearest the threshold first (the
  // earlier gap on a tie), at most gaps.most of them.
  std::vector<size_t> band;
  for (size_t g = 0; g + 1 < groups.size(); ++g) {
    const double score = groups[g].score;
    if (score >= gaps.low && score < gaps.high) band.push_back(g);
  }
  std::stable_sort(band.begin(), band.end(), [&](size_t a, size_t b) {
    return std::fabs(groups[a].score - threshold) < std::fabs(groups[b].score - threshold);
  });
  if (band.size() > gaps.most) band.resize(gaps.most);
  std::vector<bool> uncertain(groups.size(), false);
  for (size_t g : band) uncertain[g] = true;

  WordGrouping parts(1);
  WordBreaks part_breaks;
  for (size_t g = 0; g < groups.size(); ++g) {
    const std::vector<int>& word = words[word_of[g]];
    for (int stroke : groups[g].strokes) {
      // Words hold their strokes in ascending order.
      const auto at = std::lower_bound(word.begin(), word.end(), stroke);
      if (at == word.end() || *at != stroke) return false;
      parts.back().push_back(first[word_of[g]] + static_cast<unsigned int>(at - word.begin()));
    }
    if (g + 1 == groups.size()) break;
    const bool certain = static_cast<double>(groups[g].score) >= threshold;
    if (!uncertain[g] && !certain) continue;
    if (!uncertain[g]) {
      part_breaks.push_back(HUGE_VALF);
    } else {
      const double odds = Logit(groups[g].score) - Logit(threshold);
      part_breaks.push_back(static_cast<float>(
          std::clamp(odds, -kUncertainOddsBound, kUncertainOddsBound)));
    }
    parts.emplace_back();
  }
  for (std::vector<unsigned int>& part : parts) std::sort(part.begin(), part.end());
  *grouping = std::move(parts);
  *breaks = std::move(part_breaks);
  return true;
}

Result MultiRecognizer::RunWithWords(const TraceBase<Point>& ink, TraceBase<Point>* copy,
                                     DataMap* data) {
  word_grouping_.clear();
  // The extractor keeps its result record in itself, and the copy it would
  // store in this call's data map is the same record: in index mode (which
  // reads no data map) it is read where the extractor keeps it, so that a
  // long line's word-ordered ink is not held twice while the sub-recognizers
  // run. Otherwise the record is taken from the data map.
  auto* keeper = dynamic_cast<RfWordExtractor*>(word_extractor_.get());
  if (keeper != nullptr && (keeper->options() & kWordExtractScored) != 0) keeper = nullptr;
  DataMap words_data;
  const Result extracted = word_extractor_->Run(ink, keeper != nullptr ? nullptr : &words_data);
  // Once read, the record goes, on every way out: the extractor keeps no
  // copy of a long line till the next call.
  struct Release {
    RfWordExtractor* keeper;
    ~Release() {
      if (keeper != nullptr) keeper->ReleaseResult();
    }
  } release{keeper};
  if (extracted == kFailure) return MultiReport(kFailure, __LINE__, "Run");
  const WordExtractor::DataType* words =
      keeper != nullptr ? &keeper->result()
                        : words_data.FindModuleData<WordExtractor::DataType>(kMultiWordsKey);
  if (words == nullptr) return MultiReport(kFailure, __LINE__, "Run");

  // The word-ordered ink holds one stroke per entry of the word lists, in
  // order, and stroke_order gives each its number in `ink`. A record that
  // does not hold together would send stroke numbers astray: refused.
  size_t entries = 0;
  for (const std::vector<int>& word : words->words) entries += word.size();
  const size_t ink_strokes = SegmentBase<const TraceBase<Point>, TraceBase<Point>::ConstRange>(
                                 words->word_trace, 1)
                                 .Size();
  const size_t input_strokes =
      SegmentBase<const TraceBase<Point>, TraceBase<Point>::ConstRange>(ink, 1).Size();
  std::vector<unsigned int> to_ink;
  for (int s : words->stroke_order) {
    if (s < 0 || static_cast<size_t>(s) >= input_strokes) {
      MultiReport(kOutOfRange, __LINE__, "Run");
      return kFailure;
    }
    to_ink.push_back(static_cast<unsigned int>(s));
  }
  if (entries != to_ink.size() || ink_strokes != to_ink.size()) {
    return MultiReport(kFailure, __LINE__, "Run");
  }

  // Word w lists the positions of its strokes in the word-ordered ink.
  // With uncertain gaps, the words are cut at them as well and the reading
  // decides each (a record whose groups and words disagree keeps its words).
  word_breaks_.clear();
  const auto* forest = dynamic_cast<const RfWordExtractor*>(word_extractor_.get());
  // A line far beyond a normal one (hostile ink) is read as the extractor
  // cut it: reading its gaps twice would only add to its cost.
  const size_t points = static_cast<size_t>(std::count_if(
      ink.begin(), ink.end(), [](const Point& p) { return !TraceBase<Point>::IsAttrib(p); }));
  if (uncertain_gaps_.most == 0 || forest == nullptr ||
      points > cursive::ManRecognizer::kLongLinePoints ||
      !SplitAtUncertainGaps(*words, forest->threshold(), uncertain_gaps_, &word_grouping_,
                            &word_breaks_)) {
    unsigned int position = 0;
    word_grouping_.assign(words->words.size(), {});
    for (size_t w = 0; w < words->words.size(); ++w) {
      for (size_t k = 0; k < words->words[w].size(); ++k) word_grouping_[w].push_back(position++);
    }
  }

  // The sub-recognizers read the word-ordered ink, and a long line is not
  // held twice while they run: words in the line's own order, every stroke
  // whole, give a word-ordered ink equal to the line entry for entry, and
  // then the line is read and the extractor's copy goes; otherwise the copy
  // of the line goes (`ink` may be that copy and is not read after this).
  const TraceBase<Point>& word_trace = words->word_trace;
  const bool same = keeper != nullptr && word_trace.Size() == ink.Size() &&
                    std::equal(ink.Data(), ink.Data() + ink.Size(), word_trace.Data());
  if (same) {
    keeper->ReleaseWordTrace();
  } else {
    *copy = TraceBase<Point>();
  }
  if (Recognize(same ? ink : word_trace, data, &line_lattice_) != kSuccess) {
    return MultiReport(kFailure, __LINE__, "Run");
  }
  // Every index is checked against the stroke order before it is looked up;
  // a stroke listed twice in the word-ordered ink counts once.
  if (MapLatticeStrokes(to_ink, &line_lattice_) != kSuccess) {
    line_lattice_.clear();
    MultiReport(kOutOfRange, __LINE__, "Run");
    return kFailure;
  }
  return kSuccess;
}

Result MultiRecognizer::Recognize(const TraceBase<Point>& ink, DataMap* data, LineLattice* lattice) {
  const size_t n = sub_recognizers_.size();
  if (n == 0) return MultiReport(kFailure, __LINE__, "Recognize");
  LatticeResultSet results;
  if (!results.Resize(n, LineLattice())) return MultiReport(kOutOfMemory, __LINE__, "Recognize");

  std::vector<MultiWorker> workers(n);
  for (size_t r = 0; r < n; ++r) {
    workers[r].recognizer = sub_recognizers_[r];
    workers[r].ink = &ink;
    workers[r].data = data;
    workers[r].word_grouping = &word_grouping_;
    workers[r].word_breaks = word_breaks_.empty() ? nullptr : &word_breaks_;
    workers[r].output = &results[r];
  }
  // All threads start before the first is joined. A thread that cannot be
  // started counts as a failed sub-recognizer.
  std::vector<pthread_t> threads(n);
  std::vector<bool> started(n, false);
  for (size_t r = 0; r < n; ++r) {
    started[r] = pthread_create(&threads[r], nullptr, &MultiWorkerEntry, &workers[r]) == 0;
  }
  for (size_t r = 0; r < n; ++r) {
    uint32_t exit_code = kFailure;
    if (started[r]) {
      void* value = nullptr;
      pthread_join(threads[r], &value);
      exit_code = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    } else {
      LogPrint(kLogError, kMultiSource, __LINE__, "Recognize", "cannot start worker %zu\n", r);
    }
    if (exit_code != kSuccess) results[r].clear();
  }
  workers.clear();

  LatticeResultSet delivered;
  for (const LineLattice& result : results) {
    if (!result.empty() && !delivered.PushBack(result)) {
      return MultiReport(kOutOfMemory, __LINE__, "Recognize");
    }
  }
  if (delivered.Empty()) return MultiReport(kFailure, __LINE__, "Recognize");

  LatticeResultSet aligned;
  if (aligner_->Align(delivered, &aligned) != kSuccess) return MultiReport(kFailure, __LINE__, "Recognize");
  CompressScores(&aligned);
  if (aligned.Empty()) return MultiReport(kFailure, __LINE__, "Recognize");
  if (combiner_->Apply(aligned, lattice) != kSuccess) return MultiReport(kFailure, __LINE__, "Recognize");
  return kSuccess;
}

double MultiRecognizer::CompressScore(double score) {
  // An unscored candidate keeps its mark: compressed, it would turn into a
  // scored one.
  if (score == Candidate::kInf) return score;
  // Single precision as the scores were trained; the clamp keeps the
  // narrowing defined for any double.
  const double clamped = std::isnan(score) ? 0.0 : std::clamp(score, -double{FLT_MAX}, double{FLT_MAX});
  const double s = static_cast<double>(static_cast<float>(clamped)) / kMaxScore;
  constexpr double kLogOfZero = -1.0000000409184788e35;  // -1e35 in single precision
  constexpr double kLogOfMax = 709.782712893384;           // ln(DBL_MAX)
  const double y = s > DBL_MIN ? Math::Log(s) / 3.0 : kLogOfZero / 3.0;
  double v = 0.0;
  if (y >= kLogOfMax) {
    v = DBL_MAX;
  } else if (y > kLogOfZero) {
    v = Math::Exp(y);
  }
  const double t = v * kMaxScore;
  // Truncated to a 32-bit integer, saturating; a scored candidate stays
  // below the unscored mark.
  if (t >= Candidate::kInf) return Candidate::kInf - 1.0;
  if (t <= Candidate::kNegativeInf) return Candidate::kNegativeInf;
  return static_cast<double>(static_cast<int32_t>(t));
}

void MultiRecognizer::CompressScores(LatticeResultSet* aligned) {
  for (LineLattice& chunk : *aligned) {
    for (TriangularMatrix<RecoBlock>& matrix : chunk) {
      for (RecoBlock& cell : matrix.cells) {
        for (Candidate& c : cell.candidates) c.score = CompressScore(c.score);
      }
    }
  }
}

Result MultiRecognizer::SearchSentence(Readings* readings) {
  for (const auto& searcher : sentence_searchers_.modules) {
    if (searcher->Run(line_lattice_, readings) != kSuccess) return kFailure;
  }
  return kSuccess;
}

}  // namespace hwr
}  // namespace varnel
