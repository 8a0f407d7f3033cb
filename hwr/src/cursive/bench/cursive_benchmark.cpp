// Speed of the cursive recognizer's stages on one real text line of about
// 20 strokes (UNIPEN, category 8) with the tests' trained package: the Con
// feature extraction, the network's forward pass (normalisation, BLSTM
// layers, output layer, softmax) and the n-best word search over its output,
// then the three in a row. Times are per line. Then the dictionary tree
// search of the language-model searcher alone on synthetic frames, over 60
// to 540 frames and vocabularies of 2,500 and 100,000 words, beside the plain
// column-per-node search it replaced.
//
// Each case checks once before timing that its call succeeds (features and
// frames, network output rows summing to one, a search result, the
// recognizer's lattice; the tree search's offers equal the plain search's)
// and stops the run otherwise. The "CPU" column is thread CPU time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "hwr/src/cursive/features/con_feature_extractor.h"
#include "hwr/src/cursive/features/feature_param.h"
#include <boost/make_shared.hpp>

#include "hwr/src/cursive/main/man_recognizer.h"
#include "hwr/src/cursive/searcher/lexicon_search.h"
#include "hwr/src/cursive/searcher/nbest_searcher.h"
#include "hwr/src/cursive/tests/lexicon_plain_search.h"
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

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark check failed: %s\n", what);
    std::exit(1);
  }
}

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
  Require(line.Forward(frames), "the network failed");
  {
    // One probability row per frame, each summing to one.
    const auto& out = line.network.output();
    bool rows = out.dims[1] == frames.size();
    for (size_t t = 0; rows && t < out.dims[1]; ++t) {
      double sum = 0.0;
      for (size_t c = 0; c < out.dims[2]; ++c) sum += out.data[t * out.dims[2] + c].value;
      rows = std::abs(sum - 1.0) < 1e-3;
    }
    Require(rows, "the network's output is not a probability row per frame");
  }
  line.network.Clear();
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
  Require(line.Search() && line.searcher.matrix.dims[0] > 0, "the search found nothing");
  for (auto _ : state) benchmark::DoNotOptimize(line.Search());
  line.network.Clear();
  Describe(state, line, frames.size());
}
BENCHMARK(BM_CursiveSearch)->Unit(benchmark::kMillisecond);

void BM_CursiveLine(benchmark::State& state) {
  Line& line = TheLine();
  Frames frames;
  if (!line.ok) return state.SkipWithError("no line or package");
  Require(line.Extract(&frames) && line.Forward(frames) && line.Search(), "the line failed");
  line.network.Clear();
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
  {
    varnel::hwr::LineLattice lattice;
    Require(recognizer.Run(&line.trace, nullptr, &lattice) == 0 && !lattice.empty(),
            "the recognizer gave no lattice");
  }
  for (auto _ : state) {
    varnel::hwr::LineLattice lattice;
    benchmark::DoNotOptimize(recognizer.Run(&line.trace, nullptr, &lattice));
  }
  state.counters["word_blocks"] = static_cast<double>(grouping.size());
  state.counters["strokes"] = static_cast<double>(StrokeCount(line.trace));
}
BENCHMARK(BM_CursiveRecognizer)->Unit(benchmark::kMillisecond);


// ---- The dictionary tree search -------------------------------------------

// Classes: 0 the separator, 1..26 the letters, 27 the blank.
constexpr uint32_t kLexLetters = 26;
constexpr uint32_t kLexBlank = kLexLetters + 1;

// English letter frequencies (per mille), for plausible synthetic words.
constexpr int kLetterWeights[kLexLetters] = {82, 15, 28, 43, 127, 22, 20, 61, 70, 2,  8,  40, 24,
                                             67, 75, 19, 1,  60, 63, 91, 28, 10, 24, 2,  20, 1};

// A synthetic vocabulary of `size` distinct words of 2 to 11 letters, with
// Zipf language-model values by rank.
struct Vocabulary {
  explicit Vocabulary(size_t size) {
    std::mt19937 random(static_cast<uint32_t>(size));
    std::discrete_distribution<int> letter(std::begin(kLetterWeights), std::end(kLetterWeights));
    std::geometric_distribution<int> extra(0.22);
    std::set<std::vector<unsigned int>> seen;
    while (words.size() < size) {
      std::vector<unsigned int> word(static_cast<size_t>(2 + std::min(extra(random), 9)));
      for (auto& c : word) c = static_cast<unsigned int>(1 + letter(random));
      if (seen.insert(word).second) words.push_back(word);
    }
    double harmonic = 0.0;
    for (size_t r = 0; r < size; ++r) harmonic += 1.0 / static_cast<double>(r + 1);
    for (size_t r = 0; r < size; ++r) {
      const float lp = static_cast<float>(-std::log(static_cast<double>(r + 1) * harmonic));
      trie.Add(words[r], static_cast<uint32_t>(r), lp);
      log_probs.push_back(lp);
    }
    trie.Finish();
  }
  std::vector<std::vector<unsigned int>> words;
  std::vector<float> log_probs;
  varnel::hwr::cursive::LexiconTrie trie;
};

const Vocabulary& Words(size_t size) {
  static const Vocabulary small(2500), large(100000);
  return size == 2500 ? small : large;
}

// CTC-like frames spelling words of the vocabulary (drawn by their
// language-model weight): each letter a run of 1 to 3 peaked frames with a
// rival letter beside it, blanks between letters (some sure enough to be
// gaps), a separator between words.
struct LexiconFrames {
  LexiconFrames(const Vocabulary& vocabulary, uint64_t frames) : cells(frames * (kLexBlank + 1)) {
    std::mt19937 random(static_cast<uint32_t>(frames));
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> run(1, 3), rival(1, kLexLetters);
    std::discrete_distribution<size_t> pick(vocabulary.log_probs.size(), 0.0, 1.0,
                                            [&](double x) {
                                              const size_t r = static_cast<size_t>(
                                                  x * static_cast<double>(vocabulary.log_probs.size()));
                                              return std::exp(static_cast<double>(vocabulary.log_probs[r]));
                                            });
    std::vector<std::vector<float>> rows;
    auto frame = [&](uint64_t main, float p, uint64_t second, float q) {
      std::vector<float> w(kLexBlank + 1);
      for (float& x : w) x = 1e-4f * unit(random);
      w[main] += p;
      w[second] += q;
      rows.push_back(w);
    };
    while (rows.size() < frames) {
      for (unsigned int c : vocabulary.words[pick(random)]) {
        const int n = run(random);
        for (int k = 0; k < n; ++k) {
          frame(c, 0.5f + 0.45f * unit(random), static_cast<uint64_t>(rival(random)), 0.2f * unit(random));
        }
        if (unit(random) < 0.5f) frame(kLexBlank, 0.99f, c, 0.005f);  // a gap
        frame(kLexBlank, 0.6f + 0.3f * unit(random), c, 0.1f * unit(random));
      }
      frame(0, 0.7f + 0.2f * unit(random), kLexBlank, 0.2f);
      word_ends.push_back(std::min<uint64_t>(rows.size(), frames));
    }
    for (uint64_t t = 0; t < frames; ++t) {
      float sum = 0.0f;
      for (float x : rows[t]) sum += x;
      for (uint64_t c = 0; c <= kLexBlank; ++c) cells[t * (kLexBlank + 1) + c] = Prob(rows[t][c] / sum);
    }
    view = PosteriorView::Over(cells.data(), frames, kLexBlank + 1);
  }
  std::vector<Prob> cells;
  PosteriorView view;
  std::vector<uint64_t> word_ends;  // the frame after each word's separator
};

using Offers = std::vector<std::tuple<size_t, uint32_t, float, float>>;

// The language-model searcher's use of the tree search over a block: one
// segment per written word, one search per start segment with every later
// segment end as an end (the last end needs no trailing separator), the
// best 10 words kept per end, so the floors rise as the search goes.
template <class Search>
Offers SearchBlock(const LexiconFrames& frames, Search&& search) {
  const std::vector<uint64_t>& ends = frames.word_ends;
  Offers offers;
  varnel::hwr::cursive::LexiconSpan span;
  for (size_t i = 0; i < ends.size(); ++i) {
    span.begin = i == 0 ? 0 : ends[i - 1];
    if (span.begin >= ends.back()) break;
    span.ends.clear();
    span.trailing_separator.clear();
    for (size_t j = i; j < ends.size(); ++j) {
      if (ends[j] <= span.begin) continue;
      span.ends.push_back(ends[j]);
      span.trailing_separator.push_back(j + 1 != ends.size());
    }
    varnel::hwr::cursive::testing::LexHeaps heaps(span.ends.size(), 10,
                                                  -std::numeric_limits<float>::infinity());
    const varnel::hwr::cursive::LexiconScorer::Floor floor = [&](size_t e) { return heaps.Floor(e); };
    const varnel::hwr::cursive::LexiconScorer::Offer offer = [&](size_t e, uint32_t word, float acoustic,
                                                                 float log_prob) {
      offers.emplace_back(e, word, acoustic, log_prob);
      heaps.Offer(e, acoustic + log_prob);
    };
    search(span, floor, offer);
  }
  return offers;
}

Offers TreeSearch(const Vocabulary& words, const LexiconFrames& frames,
                  varnel::hwr::cursive::LexiconScorer* scorer) {
  return SearchBlock(frames, [&](const auto& span, const auto& floor, const auto& offer) {
    scorer->Search(words.trie, frames.view, kLexBlank, 0, span, floor, offer);
  });
}

Offers PlainSearch(const Vocabulary& words, const LexiconFrames& frames) {
  return SearchBlock(frames, [&](const auto& span, const auto& floor, const auto& offer) {
    varnel::hwr::cursive::testing::LexPlainSearch(words.trie, frames.view, kLexBlank, 0, span, floor, offer)
        .Run();
  });
}

// args: frames, vocabulary size.
void BM_LexiconSearch(benchmark::State& state) {
  const Vocabulary& words = Words(static_cast<size_t>(state.range(1)));
  const LexiconFrames frames(words, static_cast<uint64_t>(state.range(0)));
  varnel::hwr::cursive::LexiconScorer scorer;
  const Offers offers = TreeSearch(words, frames, &scorer);
  Require(!offers.empty() && offers == PlainSearch(words, frames),
          "the tree search's offers differ from the plain search's");
  for (auto _ : state) benchmark::DoNotOptimize(TreeSearch(words, frames, &scorer).size());
  state.counters["offers"] = static_cast<double>(offers.size());
  state.counters["segments"] = static_cast<double>(frames.word_ends.size());
}
BENCHMARK(BM_LexiconSearch)
    ->ArgsProduct({{60, 120, 240, 360, 540}, {2500, 100000}})
    ->Unit(benchmark::kMicrosecond);

// The plain search it replaced (one pass over the span per visited node,
// logs of the limits per frame), for the comparison.
void BM_LexiconPlainSearch(benchmark::State& state) {
  const Vocabulary& words = Words(static_cast<size_t>(state.range(1)));
  const LexiconFrames frames(words, static_cast<uint64_t>(state.range(0)));
  Require(!PlainSearch(words, frames).empty(), "the plain search offered nothing");
  for (auto _ : state) benchmark::DoNotOptimize(PlainSearch(words, frames).size());
}
BENCHMARK(BM_LexiconPlainSearch)
    ->ArgsProduct({{60, 120, 240, 360, 540}, {2500, 100000}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
