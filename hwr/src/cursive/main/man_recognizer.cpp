#include "hwr/src/cursive/main/man_recognizer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>
#include <vector>

#include "hwr/src/base/common/directory_utils.h"
#include "hwr/src/base/common/logging.h"
#include "hwr/src/base/port/memory.h"
#include "hwr/src/cursive/cursive_configuration.h"
#include "hwr/src/cursive/features/con_feature_extractor.h"
#include "hwr/src/cursive/features/cursive_feature_extractor.h"
#include "hwr/src/cursive/features/feature_param.h"
#include "hwr/src/cursive/features/l7/l7_feature_extractor.h"
#include "hwr/src/cursive/features/offline_feature_extractor.h"
#include "hwr/src/cursive/features/slice/slice_feature_extractor.h"
#include "hwr/src/cursive/main/class_filter.h"
#include "hwr/src/cursive/main/lattice_converter.h"
#include "hwr/src/cursive/searcher/lm_nbest_searcher.h"
#include "hwr/src/cursive/searcher/multi_searcher.h"
#include "hwr/src/dnn/dnn.h"
#include "hwr/src/hwr/geometry/geometry.h"
#include "hwr/src/hwr/preprocessor/preprocess_util.h"

namespace varnel {
namespace hwr {
namespace cursive {
namespace {

constexpr char kManFile[] = "manrecognizer";
// Option bit that lets symbols (and so a dot) be recognized.
constexpr int kManSymbolBit = 0x40;
// Space probability above which a gap frame becomes a certain space.
constexpr float kManSpaceThreshold = 0.001f;

Result ManReport(int line, const char* function) {
  return _ParseResultWithLogging(kFailure, kLogError, kManFile, line, function);
}

// The block of an entry, or null when absent or null.
boost::shared_ptr<DataBlock> ManEntry(const ResourceData& resource, const std::string& path) {
  if (!resource) return boost::shared_ptr<DataBlock>();
  const auto found = resource->find(path);
  if (found == resource->end()) return boost::shared_ptr<DataBlock>();
  return found->second;
}

// Strokes of a trace: every stroke-end entry before the last entry, and the
// last entry whatever it is.
unsigned int ManCountStrokes(const TraceBase<Point>& ink) {
  unsigned int strokes = 0;
  for (size_t i = 0; i < ink.Size(); ++i) {
    const Point& p = ink[i];
    if (i + 1 == ink.Size() || (TraceBase<Point>::IsAttrib(p) && (p.y & 1) != 0)) ++strokes;
  }
  return strokes;
}

}  // namespace

void ForceWordBlockSpaces(const WordGrouping& groups, const FeatureInfo& info, size_t line_strokes,
                          int32_t space, PosteriorView* view, const WordBreaks* breaks,
                          std::vector<UncertainGapFrame>* uncertain) {
  if (groups.empty() || view->frames == 0) return;
  if (space < 0 || static_cast<uint64_t>(space) >= view->classes) return;
  const uint64_t frames = view->frames;
  const MutableArray<TimeRange>& ranges = info.ranges;
  // Word blocks name the line's strokes; the ranges follow the extractor's
  // stroke order, which stroke_index maps back to the line's (an extractor
  // that moves late strokes changes it). Without that map the two orders
  // are the same.
  const bool mapped = !info.stroke_index.empty();
  const size_t valid = mapped ? line_strokes : ranges.Size();
  std::vector<int64_t> to_extractor;
  if (mapped) {
    to_extractor.assign(line_strokes, -1);
    const size_t n = std::min(info.stroke_index.size(), ranges.Size());
    for (size_t k = 0; k < n; ++k) {
      const int s = info.stroke_index[k];
      if (s >= 0 && static_cast<size_t>(s) < line_strokes && to_extractor[s] < 0) {
        to_extractor[s] = static_cast<int64_t>(k);
      }
    }
  }

  // One span of frame midpoints per word block. A stroke without frames, or
  // whose frames lie beyond the network's output, takes no part; a block of
  // such strokes only has no span.
  MutableArray<TimeRange> spans;
  spans.SetStep(32);
  std::vector<size_t> span_group;  // the block of each span
  for (size_t g = 0; g < groups.size(); ++g) {
    const std::vector<unsigned int>& group = groups[g];
    if (group.empty() || group[0] >= valid) break;
    bool any = false;
    TimeRange span;
    for (unsigned int stroke : group) {
      if (stroke >= valid) break;
      if (mapped && to_extractor[stroke] < 0) continue;  // not measured: no frames
      const TimeRange& range = ranges[mapped ? static_cast<size_t>(to_extractor[stroke]) : stroke];
      if (range.IsNoFrame() || range.begin >= frames || range.end < range.begin) continue;
      const uint64_t middle = range.Middle();
      if (middle >= frames) continue;
      if (!any) {
        span = TimeRange{middle, middle + 1};
        any = true;
      } else {
        span.begin = std::min(span.begin, middle);
        span.end = std::max(span.end, middle + 1);
      }
    }
    if (any) {
      if (!spans.PushBack(span)) return;
      span_group.push_back(g);
    }
  }
  if (spans.Size() < 2) return;

  const uint64_t c = static_cast<uint64_t>(space);
  for (size_t k = 1; k < spans.Size(); ++k) {
    const uint64_t first = spans[k - 1].end - 1;
    const uint64_t last = spans[k].begin;  // included
    if (first > last) continue;
    uint64_t best = first;
    float best_p = -1.0f;
    for (uint64_t t = first; t <= last; ++t) {
      const float p = ProbabilityOf(&view->At(t, c));
      if (p > best_p) {
        best_p = p;
        best = t;
      }
    }
    // The gaps from block span_group[k - 1] to span_group[k]: a certain
    // break among them makes the gap certain.
    float odds = -HUGE_VALF;
    for (size_t g = span_group[k - 1]; g < span_group[k]; ++g) {
      const float entry = breaks != nullptr && g < breaks->size() ? (*breaks)[g] : HUGE_VALF;
      odds = std::max(odds, entry);
    }
    if (odds == -HUGE_VALF || std::isnan(odds)) continue;  // no word end there
    if (!std::isfinite(odds)) {
      if (best_p <= kManSpaceThreshold) continue;
      for (uint64_t cls = 0; cls < view->classes; ++cls) {
        view->At(best, cls) = Prob(cls == c ? 1.0f : 0.0f);
      }
      continue;
    }
    // ln p and ln(1 - p) of p = 1 / (1 + e^-odds), without overflow.
    const double end_log = -std::log1p(std::exp(-static_cast<double>(odds)));
    const double rest_log = -std::log1p(std::exp(static_cast<double>(odds)));
    if (uncertain != nullptr) {
      UncertainGapFrame gap;
      gap.frame = best;
      gap.split = odds >= 0.0f;
      gap.forced = gap.split && best_p > kManSpaceThreshold;
      gap.original.assign(&view->At(best, 0), &view->At(best, 0) + view->classes);
      uncertain->push_back(std::move(gap));
    }
    if (static_cast<double>(best_p) >= std::exp(end_log)) continue;
    const double scale_log = rest_log - std::log1p(-static_cast<double>(std::max(0.0f, best_p)));
    for (uint64_t cls = 0; cls < view->classes; ++cls) {
      Prob& p = view->At(best, cls);
      if (cls == c) {
        p.log_value = static_cast<float>(end_log);
        p.value = -1.0f;  // worked out from the log when asked
      } else if (p.log_value > Prob::kLogZero) {
        p.log_value = static_cast<float>(std::max(static_cast<double>(p.log_value) + scale_log,
                                                  static_cast<double>(Prob::kLogZero)));
        p.value = -1.0f;
      }
    }
  }
}

ManRecognizer::ManRecognizer() : searcher_(new MultiSearcher()) {}

ManRecognizer::~ManRecognizer() {
  delete network_;
  delete extractor_;
  delete searcher_;
  delay_stroke_.Clear();
}

Result ManRecognizer::Reserved() { return kSuccess; }

Result ManRecognizer::Initialize(const SettingPtr& setting, const ResourceData& resource_data,
                                 const std::string& config_path) {
  InitializeMembers(setting, resource_data);
  config_path_ = config_path;
  const std::string directory = DirectoryUtils::GetLastDirectoryName(config_path);
  const boost::shared_ptr<DataBlock> entry = ManEntry(resource_data_, config_path);
  if (!entry) return ManReport(__LINE__, "Initialize");
  CursiveConfiguration configuration;
  if (!configuration.Read(*entry)) return ManReport(__LINE__, "Initialize");
  if (!InitComponents(configuration.options(), directory)) return ManReport(__LINE__, "Initialize");
  return kSuccess;
}

bool ManRecognizer::InitComponents(const std::map<std::string, std::string>& options,
                                   const std::string& directory) {
  // A later Initialize starts from nothing: no component of an earlier
  // configuration survives into this one.
  delete network_;
  network_ = nullptr;
  delete extractor_;
  extractor_ = nullptr;
  delay_stroke_.Clear();
  searcher_->search_block_mode = MultiSearcher::kUseSearchBlock;
  if (!setting_) return false;  // the class filter and the dot test read it

  for (const auto& [key, value] : options) {
    if (key.empty() || key[0] == ':') continue;
    const std::string path = directory + "/" + value;
    if (key == "feature") {
      const boost::shared_ptr<DataBlock> block = ManEntry(resource_data_, path);
      if (!block) return false;
      FeatureParam param;
      if (!param.Read(*block)) return false;
      if (!CreateFeatureExtractor(param)) return false;
    } else if (key == "dnn_path") {
      const boost::shared_ptr<DataBlock> block = ManEntry(resource_data_, path);
      if (!block) return false;
      delete network_;
      network_ = new dnn::Dnn();
      {
        DataBlockStream stream(*block);
        if (network_->Build(stream) != kSuccess) return false;
      }
      // The network keeps its own weights: the file's bytes (the largest
      // file of a package) need not stay in memory beside them.
      block->ReleaseBytes();
    } else if (key == "delaystroke") {
      const boost::shared_ptr<DataBlock> block = ManEntry(resource_data_, path);
      if (!block) return false;
      if (delay_stroke_.Create(*block) != kSuccess) return false;
    } else if (key == "disable_using_search_block") {
      searcher_->search_block_mode =
          value == "true" ? MultiSearcher::kNoSearchBlock : MultiSearcher::kUseSearchBlock;
    }
  }
  // Every later step needs both: refuse here rather than fail each Run.
  if (extractor_ == nullptr) {
    LogPrint(kLogError, kManFile, __LINE__, "InitComponents", "no \"feature\" configured\n");
    return false;
  }
  if (network_ == nullptr) {
    LogPrint(kLogError, kManFile, __LINE__, "InitComponents", "no \"dnn_path\" configured\n");
    return false;
  }
  if (!delay_stroke_.Empty()) extractor_->SetDelayStrokeClassifier(&delay_stroke_);
  if (searcher_->Initialize(network_, options, directory, setting_, resource_data_) != kSuccess) {
    ManReport(__LINE__, "InitComponents");
    return false;
  }
  ApplyClassFilter();
  return true;
}

void ManRecognizer::WarmNetwork() {
  if (network_ == nullptr) return;
  bool words = false;
  for (NBestSearcher* searcher : searcher_->searchers) {
    words = words || dynamic_cast<LMNBestSearcher*>(searcher) != nullptr;
  }
  const dnn::DnnModelInfo& model = network_->model_info();
  const uint64_t width = model.input_dimension;
  if (!words || width == 0 || model.records.empty()) return;
  // The longest pass (up to kWarmFrames) whose every buffer is within the
  // sizes the network keeps whatever pass follows: a shorter one (a word)
  // then frees none of them, and the heap is not trimmed after it.
  uint64_t frames = kWarmFrames;
  uint64_t widest = width;
  for (const dnn::DnnLayerRecord& record : model.records) {
    widest = std::max<uint64_t>(widest, record.output_size);
  }
  frames = std::min<uint64_t>(frames, (dnn::kKeptBufferElements - 1) / widest);
  const uint64_t classes = std::max<uint64_t>(1, model.records.back().output_size);
  frames = std::min<uint64_t>(
      frames, (dnn::kKeptBufferBytes - 1) / (classes * sizeof(LogWrapper<float>)));
  if (frames == 0) return;
  try {
    std::vector<float> input(frames * width, 0.0f);
    // One step computed: the layers still size and fill every buffer for
    // all the frames (the steps past a sequence's length are set to 0.0),
    // which touches their pages, without the cost of a line's pass.
    int length = 1;
    // A pass that fails leaves nothing behind but costs the first call its
    // pages again; recognition does not depend on it.
    network_->Forward(dnn::OneSequence(input, frames, width), dnn::OneLength(&length), true);
    network_->Clear();
  } catch (const std::bad_alloc&) {
    network_->Clear();
  }
}

bool ManRecognizer::CreateFeatureExtractor(const FeatureParam& param) {
  delete extractor_;
  extractor_ = nullptr;
  switch (param.type) {
    case FeatureParam::kConn:
      extractor_ = new ConFeatureExtractor(param);
      return true;
    case FeatureParam::kSlice:
      extractor_ = new SliceFeatureExtractor(param);
      return true;
    case FeatureParam::kOffline:
      extractor_ = new OfflineFeatureExtractor(param);
      return true;
    case FeatureParam::kL7:
      extractor_ = new L7FeatureExtractor(param);
      return true;
    default:
      return false;
  }
}

bool ManRecognizer::ApplyClassFilter() {
  if (network_ == nullptr || !setting_) return false;
  return cursive::ApplyClassFilter(*setting_, searcher_->encoding, network_);
}

bool ManRecognizer::BuildDotLattice(const TraceBase<Point>& ink, LineLattice* lattice) const {
  Rect box;
  bool any = false;
  const unsigned int strokes = ManCountStrokes(ink);
  for (const Point& p : ink) {
    if (TraceBase<Point>::IsAttrib(p)) continue;
    if (!any) {
      box = Rect{p.x, p.y, p.x, p.y};
      any = true;
      continue;
    }
    box.left = std::min(box.left, p.x);
    box.top = std::min(box.top, p.y);
    box.right = std::max(box.right, p.x);
    box.bottom = std::max(box.bottom, p.y);
  }
  std::vector<unsigned int> indices(strokes);
  for (unsigned int k = 0; k < strokes; ++k) indices[k] = k;
  RecoBlock block;
  block.box = box;
  for (const auto& [text, score] : {std::pair<const wchar_t*, double>{L".", 4000.0},
                                    std::pair<const wchar_t*, double>{L",", 1000.0}}) {
    hwr::Candidate candidate;
    candidate.text = text;
    candidate.score = score;
    candidate.stroke_count = strokes;
    candidate.strokes = indices;
    block.candidates.push_back(candidate);
  }
  TriangularMatrix<RecoBlock> dot(1);
  dot.At(0, 0) = block;
  lattice->push_back(std::move(dot));
  return true;
}

size_t ManRecognizer::FrameLimit(const TraceBase<Point>& ink) const {
  if (setting_ && setting_->ink_type == InkContext::kType0) return kCharacterFrames;
  const uint64_t total = setting_ ? setting_->ink_points : 0;
  if (total == 0) return kCallFrames;
  // A line never holds more than the ink; at least one frame.
  const uint64_t points = std::min<uint64_t>(preprocess::CountPoints(ink), total);
  return static_cast<size_t>(std::max<uint64_t>(1, (uint64_t{kCallFrames} * points) / total));
}

Result ManRecognizer::Run(const TraceBase<Point>* ink, DataMap* /*data*/, LineLattice* lattice) {
  if (ink == nullptr || lattice == nullptr) return kFailure;
  if (IsDotTrace(*ink)) {
    const int bits = setting_ ? static_cast<int>(setting_->locale_option) : 0;
    if ((bits & kManSymbolBit) == 0) return kSuccess;
    return BuildDotLattice(*ink, lattice) ? kSuccess : kFailure;
  }
  if (extractor_ == nullptr || network_ == nullptr) return kFailure;

  if (preprocess::CountPoints(*ink) > kLongLinePoints) {
    network_->ReleaseAllStorage();
    Memory::ReleaseKeptBlocks();
    dnn::ReturnFreeStorage();
  }
  extractor_->max_frames_ = FrameLimit(*ink);
  std::vector<std::vector<float>> frames;
  FeatureInfo info;
  if (extractor_->Extract(*ink, &frames, &info) != kSuccess) {
    LogPrint(kLogError, kManFile, __LINE__, "Run", "FeatureExtracter Failed\n");
    return kFailure;
  }
  if (frames.empty() || frames[0].empty()) return kFailure;
  const size_t width = frames[0].size();
  std::vector<float> input;
  input.reserve(frames.size() * width);
  for (const std::vector<float>& frame : frames) {
    // A short frame would be read past its end: refuse the line.
    if (frame.size() < width) {
      LogPrint(kLogError, kManFile, __LINE__, "Run", "frames of unequal length\n");
      return kFailure;
    }
    input.insert(input.end(), frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(width));
  }
  frames = std::vector<std::vector<float>>();
  // From here on only the record's stroke ranges and indices are read: its
  // copy of the normalised line and its point maps (together some 2 MB for
  // the longest line) go before the network's buffers are made.
  info.trace.DestroyAllocData();
  info.mapper = TraceMapper();
  int length = static_cast<int>(std::min<size_t>(input.size() / width, 0x7fffffff));
  // A line far beyond a normal one: the traces of the stages before are
  // freed by now; their pages, and the long arrays kept for reuse, go back
  // to the system before the network's buffers are made, so that the two
  // peaks do not add up.
  if (static_cast<size_t>(length) > kTrimFrames) {
    Memory::ReleaseKeptBlocks();
    dnn::ReturnFreeStorage();
  }
  const dnn::DnnFloatView in_view = dnn::OneSequence(input, static_cast<uint64_t>(length), width);
  if (network_->Forward(in_view, dnn::OneLength(&length), true) != kSuccess) {
    LogPrint(kLogError, kManFile, __LINE__, "Run", "calculation failed\n");
    return kFailure;
  }
  input = std::vector<float>();
  // Only the output with logarithms is read from here on.
  if (network_->ReleaseLayerStorage() != kSuccess) {
    network_->Clear();
    return kFailure;
  }

  auto& output = network_->mutable_output();
  PosteriorView view = PosteriorView::Over(output.data.data(), output.dims[1], output.dims[2]);
  if (view.frames * view.classes > output.data.size()) {
    network_->Clear();
    return kFailure;
  }
  // Single-character ink is one character as a whole: no word blocks, and
  // the candidates are the single classes the setting allows.
  searcher_->uncertain_gaps.clear();
  const bool one_character = setting_ && setting_->ink_type == InkContext::kType0;
  if (word_grouping_ != nullptr && !one_character) {
    ForceWordBlockSpaces(*word_grouping_, info, ManCountStrokes(*ink),
                         FindLabelClass(*network_, std::wstring(L" ")), &view, word_breaks_,
                         &searcher_->uncertain_gaps);
  }

  CandidateMatrices matrices;
  matrices.SetStep(32);
  int searched = kFailure;
  if (one_character) {
    std::vector<unsigned int> classes;
    MakeOneCharacterClasses(network_->labels(), *setting_, &classes);
    searched = searcher_->RunOneCharacter(view, classes, &matrices);
  } else {
    searched = searcher_->Run(info.ranges, view, &matrices);
  }
  if (searched != kSuccess) {
    network_->Clear();
    return kFailure;
  }
  if (network_->Clear() != kSuccess) return kFailure;
  const SearchAcceptor* acceptor =
      searcher_->searchers.Empty() ? nullptr : searcher_->searchers[0]->acceptor.get();
  const Result converted = ConvertToCandLattice(*ink, matrices, info, *network_,
                                                searcher_->encoding, acceptor, lattice);
  return converted == kSuccess ? kSuccess : kFailure;
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
