// Speed of the cursive recognizer's stages on one real text line of about
// 20 strokes (UNIPEN, category 8) with the tests' trained package: the Con
// feature extraction, the network's forward pass (normalisation, BLSTM
// layers, output layer, softmax) and the n-best word search over its output,
// then the three in a row. Times are per line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hwr/src/cursive/features/con_feature_extractor.h"
#include "hwr/src/cursive/features/feature_param.h"
#include <boost/make_shared.hpp>

#include "hwr/src/cursive/main/man_recognizer.h"
#include "hwr/src/cursive/searcher/nbest_searcher.h"
#include "hwr/src/base/common/data_block.h"
#include "hwr/src/hwr/word_extractor/rf_word_extractor.h"
#include "hwr/src/dnn/dnn.h"
#include "hwr/src/dnn/tensor.h"
#include "hwr/src/hwr/tests/unipen_reader.h"

namespace {

using varnel::hwr::FeatureParam;
using varnel::hwr::Point;
using varnel::hwr::TraceBase;
using varnel::hwr::cursive::ConFeatureExtractor;
using varnel::hwr::cursive::FeatureInfo;
using varnel::hwr::cursive::NBestSearcher;
using varnel::hwr::cursive::PosteriorView;
using varnel::hwr::cursive::Prob;
using varnel::hwr::cursive::TimeRange;
using Frames = std::vector<std::vector<float>>;

const std::string kPackage = std::string(INKORA_CURSIVE_PACKAGE_DIR) + "/en_US.hdb/MultiRecognizer";

size_t StrokeCount(const TraceBase<Point>& trace) {
  size_t n = 0;
  for (const Point& p : trace) n += TraceBase<Point>::IsAttrib(p) ? 1 : 0;
  return n;
}

// The text line whose stroke count is nearest to 20 (the first of the
// sorted files on a tie).
struct Line {
  Line() {
    varnel::hwr::testing::UnipenReader reader(INKORA_UNIPEN_DIR);
    std::vector<varnel::hwr::testing::UnipenSample> samples;
    std::string error;
    std::vector<std::string> files;
    const std::string root = INKORA_UNIPEN_DIR;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/data/8")) {
      if (entry.path().extension() == ".dat") {
        files.push_back(std::filesystem::relative(entry.path(), root).string());
      }
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) reader.Read(file, &samples, &error);
    size_t best = SIZE_MAX;
    for (const auto& s : samples) {
      const size_t n = StrokeCount(s.trace);
      const size_t distance = n > 20 ? n - 20 : 20 - n;
      if (s.level == "TEXT" && distance < best) {
        best = distance;
        trace = s.trace;
        label = s.label;
      }
    }
    FeatureParam param;
    std::ifstream in(kPackage + "/model.dnn", std::ios::binary);
    ok = !trace.Empty() && param.Read(kPackage + "/feature.ini") && in &&
         network.Build(in) == varnel::kSuccess;
    if (!ok) return;
    extractor = std::make_unique<ConFeatureExtractor>(param);
    const auto& labels = network.labels();
    space = static_cast<int>(std::find(labels.begin(), labels.end(), std::wstring(L" ")) -
                             labels.begin());
    if (space == static_cast<int>(labels.size())) space = -1;
  }

  bool Extract(Frames* frames) {
    FeatureInfo info;
    return extractor->Extract(trace, frames, &info) == varnel::kSuccess && !frames->empty();
  }

  // Copies the frames into the input matrix and runs the network.
  bool Forward(const Frames& frames) {
    input.dims[0] = 1;
    input.dims[1] = frames.size();
    input.dims[2] = frames[0].size();
    input.data.resize(frames.size() * frames[0].size());
    for (size_t t = 0; t < frames.size(); ++t) {
      std::copy_n(frames[t].begin(), input.dims[2], input.data.begin() + t * input.dims[2]);
    }
    lengths.assign(1, static_cast<int>(frames.size()));
    varnel::dnn::DnnLengthView lens;
    lens.begin = lengths.data();
    lens.end = lengths.data() + 1;
    lens.dims[0] = 1;
    return network.Forward(varnel::dnn::MakeView(input), lens, true) == varnel::kSuccess;
  }

  // The n-best search over the whole line as one block (no word blocks: the
// searcher splits it into at most 10 word segments itself).
  bool Search() {
    auto& out = network.output();
    cells.assign(out.data.begin(), out.data.end());
    view = PosteriorView::Over(cells.data(), out.dims[1], out.dims[2]);
    block = TimeRange{0, out.dims[1]};
    searcher.posteriors = &view;
    searcher.blank_class = static_cast<uint32_t>(out.dims[2] - 1);
    searcher.separator_class = space;
    searcher.nbest = 10;
    searcher.block = &block;
    searcher.last_block = true;
    return searcher.Run();
  }

  TraceBase<Point> trace;
  std::string label;
  bool ok = false;
  varnel::dnn::Dnn network;
  std::unique_ptr<ConFeatureExtractor> extractor;
  int space = -1;
  varnel::MatrixBase<std::vector<float>, 3> input;
  std::vector<int> lengths;
  std::vector<Prob> cells;
  PosteriorView view;
  TimeRange block;
  NBestSearcher searcher;
};

Line& TheLine() {
  static Line line;
  return line;
}

void Describe(benchmark::State& state, const Line& line, size_t frames) {
  state.counters["strokes"] = static_cast<double>(StrokeCount(line.trace));
  state.counters["frames"] = static_cast<double>(frames);
}

void BM_CursiveFeatures(benchmark::State& state) {
  Line& line = TheLine();
  Frames frames;
  if (!line.ok || !line.Extract(&frames)) return state.SkipWithError("no line or package");
  for (auto _ : state) benchmark::DoNotOptimize(line.Extract(&frames));
  Describe(state, line, frames.size());
}
BENCHMARK(BM_CursiveFeatures)->Unit(benchmark::kMillisecond);

void BM_CursiveNetwork(benchmark::State& state) {
  Line& line = TheLine();
  Frames frames;
  if (!line.ok || !line.Extract(&frames)) return state.SkipWithError("no line or package");
  for (auto _ : state) {
    benchmark::DoNotOptimize(line.Forward(frames));
    line.network.Clear();
  }
  Describe(state, line, frames.size());
}
BENCHMARK(BM_CursiveNetwork)->Unit(benchmark::kMillisecond);

void BM_CursiveSearch(benchmark::State& state) {
  Line& line = TheLine();
  Frames frames;
  if (!line.ok || !line.Extract(&frames) || !line.Forward(frames)) {
    return state.SkipWithError("no line or package");
  }
  for (auto _ : state) benchmark::DoNotOptimize(line.Search());
  line.network.Clear();
  Describe(state, line, frames.size());
}
BENCHMARK(BM_CursiveSearch)->Unit(benchmark::kMillisecond);

void BM_CursiveLine(benchmark::State& state) {
  Line& line = TheLine();
  Frames frames;
  if (!line.ok) return state.SkipWithError("no line or package");
  for (auto _ : state) {
    bool ok = line.Extract(&frames) && line.Forward(frames) && line.Search();
    line.network.Clear();
    benchmark::DoNotOptimize(ok);
  }
  Describe(state, line, frames.size());
}
BENCHMARK(BM_CursiveLine)->Unit(benchmark::kMillisecond);

// The recognizer module as the multi-recognizer runs it: the package's
// configuration, the line's word blocks from the package's word extractor
// (computed once, outside the timing), then features, network, word-block
// spaces, the multi-searcher block by block and the lattice conversion.
void BM_CursiveRecognizer(benchmark::State& state) {
  Line& line = TheLine();
  if (!line.ok) return state.SkipWithError("no line or package");
  auto resources = boost::make_shared<varnel::DataBlockMap>();
  for (const char* name : {"cursive.ini", "feature.ini", "model.dnn", "word.dict", "word.hlm"}) {
    (*resources)[std::string("MultiRecognizer/") + name] =
        boost::make_shared<varnel::FileDataBlock>(kPackage + "/" + name);
  }
  varnel::hwr::SettingPtr setting(new varnel::hwr::InternalSettingBase());
  setting->ink_type = varnel::hwr::InkContext::kType1;
  setting->locale = varnel::LocaleCode::en_US;
  setting->locale_option = varnel::LocaleOption::Option(0x1 | 0x2 | 0x20);
  varnel::hwr::cursive::ManRecognizer recognizer;
  if (recognizer.Initialize(setting, resources, "MultiRecognizer/cursive.ini") != 0) {
    return state.SkipWithError("the package does not initialise");
  }
  varnel::hwr::RfWordExtractor words;
  std::ifstream forest(kPackage + "/word_seg_rf.bin", std::ios::binary);
  std::vector<std::vector<int>> blocks;
  std::vector<varnel::hwr::StrokeGroup> groups;
  if (!words.LoadModel(forest) || words.GetWordIndexList(line.trace, &blocks, &groups) != 0) {
    return state.SkipWithError("no word blocks");
  }
  varnel::hwr::WordGrouping grouping;
  for (const auto& block : blocks) grouping.emplace_back(block.begin(), block.end());
  recognizer.set_word_grouping(&grouping);
  for (auto _ : state) {
    varnel::hwr::LineLattice lattice;
    benchmark::DoNotOptimize(recognizer.Run(&line.trace, nullptr, &lattice));
  }
  state.counters["word_blocks"] = static_cast<double>(grouping.size());
  state.counters["strokes"] = static_cast<double>(StrokeCount(line.trace));
}
BENCHMARK(BM_CursiveRecognizer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
