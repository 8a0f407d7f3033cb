// Real UNIPEN word lines through pipelines compiled from packages: the
// "FeatureExtractor" and "CharacterSegmenter" sections name the modules, the
// registry creates them, and the lines are cut into cell matrices; the
// Vantor recognizers then read them with the scripted engine and rescore.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hwr/src/base/common/resource.h"
#include "hwr/src/base/tests/temp_dir.h"
#include "hwr/src/hwr/character_segmenter/segmenters.h"
#include "hwr/src/hwr/feature_extractor/baseline.h"
#include "hwr/src/hwr/feature_extractor/line_features.h"
#include "hwr/src/hwr/feature_extractor/segmentbound.h"
#include "hwr/src/hwr/feature_extractor/stroke_features.h"
#include "hwr/src/hwr/module/hwr_module_factory.h"
#include "hwr/src/hwr/tests/unipen_reader.h"
#include "hwr/src/hwr/tests/vantor_test_util.h"

namespace varnel::hwr {
namespace {

// Checks the cutting of handwritten words into cells, and the rescoring of recognizer candidates,
// on samples loaded once and shared by the tests. A pipeline is built from module names written
// into a temporary manifest, then run on a private copy of each word. Its features run first and
// fill a DataMap; its segmenters then read that map and fill the cell matrices, so the two groups
// cannot swap places. The tests compare the matrices with the records left in the map. The
// recognizer tests run the features alone, hand the map to a recognizer and count how often its
// PostProcess alters the candidates.
const std::string kSegmentationUnipenRoot = std::string(INKORA_TEST_DATA_DIR) + "/unipen";

// Word samples of a few writers.
const std::vector<testing::UnipenSample>& Words() {
  // The lambda runs on the first call only. Later calls return the same vector, so references and
  // pointers into it stay valid for the rest of the program, which TwoLetterWordHoldsItsParts
  // relies on.
  static const std::vector<testing::UnipenSample> words = [] {
    std::vector<testing::UnipenSample> samples;
    testing::UnipenReader reader(kSegmentationUnipenRoot);
    std::string error;
    for (const char* file : {"data/6/imp/imp1/imp5044.dat"}) {
      EXPECT_TRUE(reader.Read(file, &samples, &error)) << error;
    }
    std::vector<testing::UnipenSample> out;
    for (auto& s : samples) {
      // Other levels and traces with fewer than two entries are dropped. Moving is fine because
      // samples is discarded right after the loop.
      if (s.level == "WORD" && s.trace.Size() > 1) out.push_back(std::move(s));
    }
    return out;
  }();
  return words;
}

// Builds one manifest section that maps each module name to an empty string, in list order. For
// example, name X with modules A and B gives "X": {"A": "", "B": ""}. Names are not escaped, so
// they must not contain quotes.
std::string Section(const char* name, const std::vector<std::string>& modules) {
  std::string body;
  for (const std::string& m : modules) body += (body.empty() ? "" : ", ") + ("\"" + m + "\": \"\"");
  return std::string("\"") + name + "\": {" + body + "}";
}

// A line pipeline compiled from a package: its feature modules and
// character segmenters, created by name and initialised.
class PackagePipeline {
 public:
  // Writes the manifest to disk and loads it back through Resource, so the modules come from the
  // parsed sections and not straight from the arguments. Their order in the two vectors is the
  // order in which the resource lists them.
  PackagePipeline(const std::vector<std::string>& features, const std::vector<std::string>& segmenters,
                  InkContext::InkType ink_type = InkContext::kType1) {
    // The outer brace stays open here and is closed when the file is written, so that the optional
    // segmenter section can still be appended.
    std::string manifest = "{\"Version\": \"1.9.6\", " + Section("FeatureExtractor", features);
    if (!segmenters.empty()) manifest += ", " + Section("CharacterSegmenter", segmenters);
    tmp_.Write("en_US/manifest.json", manifest + "}");
    Resource resource(tmp_ / "en_US");
    EXPECT_TRUE(resource.valid);
    auto setting = boost::make_shared<InternalSettingBase>();
    setting->ink_type = ink_type;
    const HwrModuleFactory factory;
    for (const Resource::Section& section : resource.sections) {
      for (const std::string& name : section.modules) {
        ModuleBase* module = factory.CreateModule(section.name, name);
        // The factory returns a base pointer, so the casts decide which vector takes ownership. A
        // null module fails both casts and ends in the last branch, where deleting null does
        // nothing.
        if (auto* f = dynamic_cast<FeatureExtractor*>(module)) {
          f->Initialize(setting, resource.data);
          features_.emplace_back(f);
        } else if (auto* s = dynamic_cast<CharacterSegmenter*>(module)) {
          s->Initialize(setting, resource.data);
          segmenters_.emplace_back(s);
        } else {
          ADD_FAILURE() << name;
          delete module;
        }
      }
    }
    // Catches a module that the resource did not list at all; the loop above would pass over it
    // silently and Run would just execute fewer steps.
    EXPECT_EQ(features.size(), features_.size());
    EXPECT_EQ(segmenters.size(), segmenters_.size());
  }

  // Runs every module on the line; the first failure's name, or "".
  std::string Run(TraceBase<Point>* line, DataMap* data, CellMatrices* matrices) const {
    // All features share this one division into strokes, made before the first of them runs.
    StrokeSegments segments(*line, 1);
    for (size_t k = 0; k < features_.size(); ++k) {
      // The number is the zero-based place in creation order, so "feature 3" means the fourth
      // module. Later modules are not run after a failure.
      if (features_[k]->Run(line, &segments, data) != kSuccess) return "feature " + std::to_string(k);
    }
    for (size_t k = 0; k < segmenters_.size(); ++k) {
      if (segmenters_[k]->Run(line, data, matrices) != kSuccess) return "segmenter " + std::to_string(k);
    }
    return "";
  }

 private:
  // Declared before the module vectors, so it is destroyed after them.
  varnel::testing::TempDir tmp_;
  std::vector<std::unique_ptr<FeatureExtractor>> features_;
  std::vector<std::unique_ptr<CharacterSegmenter>> segmenters_;
};

// The names are lookup keys and must be spelled exactly as the factory knows them. The checks
// below read the records of ThaiBaseLine, MainSub, OverLapValue and SegmentBound, so those entries
// must stay.
const std::vector<std::string> kAllFeatures = {
    "SegmentBound", "BaseLine",     "EnglishBaseLine", "ThaiBaseLine", "LocalMinMaxima",
    "OverLap",      "TraceLength",  "CrossPoint",      "NormalizeValue", "ClosedShape",
    "SlopeStroke",  "BaseApartLength", "MainSub",     "CorpusLine",   "DigitDot",
    "DigitSpaceWidthThreadhold", "SpaceWidthThreadhold", "OverLapValue"};

// Every segment lies in exactly one block, in order; every matrix matches
// its block and every stored cell is a run of that block's parts.
void ExpectConsistent(const TraceBase<Point>& line, const DataMap& data, const CellMatrices& matrices) {
  const size_t n = StrokeSegments(line, 1).Size();
  const auto* blocks = data.FindModuleData<SortPart::DataType>("SortPart");
  // A failed ASSERT leaves only this helper. The calling test goes on and notices it through
  // HasFailure.
  ASSERT_NE(nullptr, blocks);
  ASSERT_EQ(blocks->Size(), matrices.Size());
  // Runs on across blocks: with blocks of 2 and 3 parts the expected stroke indices are 0, 1 and
  // then 2, 3, 4. A part holding two strokes would put the count one behind and fail the next part
  // or the final total.
  int next = 0;
  for (size_t b = 0; b < blocks->Size(); ++b) {
    const auto& parts = (*blocks)[b].parts;
    ASSERT_EQ(parts.Size(), matrices[b].n);
    for (const auto& part : parts) EXPECT_EQ(next++, part.segment_indices[0]);
    for (unsigned long i = 0; i < matrices[b].n; ++i) {
      // Cell (i, j) stands for parts i to j, so only j >= i is visited.
      for (unsigned long j = i; j < matrices[b].n; ++j) {
        const character_segmenter::Cell& cell = matrices[b].At(i, j);
        if (cell.segment.Empty()) continue;
        // Cell (1, 3) must name 3 strokes. As the count is at least 1, this also guarantees that
        // front() on the indices below has an element.
        ASSERT_EQ(j - i + 1, cell.segment_indices.size());
        EXPECT_EQ(parts[i].segment_indices[0], cell.segment_indices.front());
        // Positions count from 1 and restart in each block, while stroke indices count from 0
        // along the whole line.
        EXPECT_EQ(static_cast<int>(i) + 1, cell.positions.front());
      }
    }
  }
  EXPECT_EQ(static_cast<int>(n), next);
  const auto* thai = data.FindModuleData<ThaiBaseLine::DataType>("ThaiBaseLine");
  ASSERT_NE(nullptr, thai);
  EXPECT_LE(thai->top, thai->bottom);
  // Exactly one of the two low bits must be set; higher bits are ignored. A flag of 5 passes (5 &
  // 3 is 1), while 0 and 3 fail.
  for (int flag : *data.FindModuleData<MainSub::DataType>("MainSub")) EXPECT_TRUE((flag & 3) == 1 || (flag & 3) == 2);
}

TEST(SegmentationUnipenTest, PackagesCutEveryWordIntoCells) {
  const auto& words = Words();
  // Guards against a data file that yields too few words to make the loop meaningful.
  ASSERT_GE(words.size(), 20u);
  const PackagePipeline latin(kAllFeatures, {"MakePart", "SortPart", "MakeMatrix"});
  const PackagePipeline thai(kAllFeatures, {"ThaiMakePart", "SortPart", "ThaiMakeMatrix"});
  const PackagePipeline digit(kAllFeatures, {"MakePart", "SortPart", "DigitMakeMatrix"});
  // Same modules as the latin pipeline; only the ink type differs.
  const PackagePipeline single(kAllFeatures, {"MakePart", "SortPart", "MakeMatrix"}, InkContext::kType0);
  size_t cells = 0;
  for (const testing::UnipenSample& sample : words) {
    SCOPED_TRACE(sample.label);
    for (const PackagePipeline* pipeline : {&latin, &thai, &digit, &single}) {
      // Run takes the line by mutable pointer, so each pipeline starts from a fresh copy of the
      // sample and an empty map.
      TraceBase<Point> line = sample.trace;
      DataMap data;
      CellMatrices matrices;
      ASSERT_EQ("", pipeline->Run(&line, &data, &matrices));
      ExpectConsistent(line, data, matrices);
      for (const CellMatrix& m : matrices) {
        for (const auto& cell : m.cells) cells += cell.segment.Empty() ? 0 : 1;
      }
    }
    // In single-character mode the whole line is one cell, when it has at
    // most the 5 strokes a cell may hold; otherwise no cell.
    TraceBase<Point> line = sample.trace;
    DataMap data;
    CellMatrices matrices;
    single.Run(&line, &data, &matrices);
    ASSERT_EQ(1u, matrices.Size());
    // With 5 parts, cell (0, 4) must be filled; with 6, cell (0, 5) must be empty.
    EXPECT_EQ(matrices[0].n <= 5, !matrices[0].At(0, matrices[0].n - 1).segment.Empty());
    // Stops at the first word that fails, so one fault is not reported again for every remaining
    // word.
    if (HasFailure()) break;
  }
  // The total covers all four pipelines, so it only shows that the matrices are not mostly empty.
  EXPECT_GT(cells, words.size());
}

TEST(SegmentationUnipenTest, TwoLetterWordHoldsItsParts) {
  // The first two-letter word written in two strokes.
  const testing::UnipenSample* word = nullptr;
  for (const auto& sample : Words()) {
    if (sample.label.size() == 2 && StrokeSegments(sample.trace, 1).Size() == 2) {
      word = &sample;
      break;
    }
  }
  ASSERT_NE(nullptr, word);
  SCOPED_TRACE(word->label);
  const PackagePipeline latin(kAllFeatures, {"MakePart", "SortPart", "MakeMatrix"});
  TraceBase<Point> line = word->trace;
  DataMap data;
  CellMatrices matrices;
  ASSERT_EQ("", latin.Run(&line, &data, &matrices));
  ASSERT_EQ(1u, matrices.Size());
  const CellMatrix& m = matrices[0];
  ASSERT_EQ(2u, m.n);
  // Taken from the line after Run, so the ranges refer to the points as the modules left them.
  const StrokeSegments strokes(line, 1);
  // A letter alone is a cell unless the other letter overlaps it by more
  // than half (then only the whole word is).
  const auto* lists = data.FindModuleData<OverLapValue::DataType>("OverLapValue");
  // An empty list for the first stroke counts as no overlap. A value of exactly 50 still leaves
  // the letters as cells of their own.
  const int overlap = (*lists)[0].Empty() ? 0 : (*lists)[0][0].value;
  for (int k = 0; k < 2; ++k) {
    const character_segmenter::Cell& letter = m.At(static_cast<unsigned long>(k), static_cast<unsigned long>(k));
    if (overlap > 50) {
      EXPECT_TRUE(letter.segment.Empty());
      continue;
    }
    ASSERT_EQ(1u, letter.segment.Size());
    EXPECT_EQ(strokes[static_cast<size_t>(k)].first, letter.segment[0].first);
    EXPECT_EQ(strokes[static_cast<size_t>(k)].last, letter.segment[0].last);
    EXPECT_EQ((std::vector<int>{k}), letter.segment_indices);
    EXPECT_EQ((std::vector<int>{k + 1}), letter.positions);
    // The cell must carry the very bound that the feature module recorded for this stroke.
    EXPECT_EQ((*data.FindModuleData<SegmentBound::DataType>("SegmentBound"))[static_cast<size_t>(k)], letter.bound);
  }
  const character_segmenter::Cell& both = m.At(0, 1);
  ASSERT_EQ(2u, both.segment.Size());
  EXPECT_EQ((std::vector<int>{0, 1}), both.segment_indices);
  EXPECT_EQ((std::vector<int>{1, 2}), both.positions);
  EXPECT_EQ(0.0f, both.overlap);
}

// A Vantor variant that records what its rescoring did to every cell.
template <class Base>
class Observed : public Base {
 public:
  // Compares the text and score pairs before and after the base call. Multisets ignore order, so
  // merely sorting the candidates does not count as a change, but a new score, a changed text or a
  // lost duplicate does.
  Result PostProcess(DataMap* data, const character_segmenter::Cell& cell,
                     std::vector<Candidate>* candidates) override {
    std::multiset<std::pair<std::wstring, double>> before;
    for (const Candidate& c : *candidates) before.insert({c.text, c.score});
    const Result r = Base::PostProcess(data, cell, candidates);
    std::multiset<std::pair<std::wstring, double>> after;
    for (const Candidate& c : *candidates) after.insert({c.text, c.score});
    // Counts every call, whatever the base returned, so changed can never exceed cells.
    ++cells;
    if (before != after) ++changed;
    return r;
  }
  int cells = 0;
  int changed = 0;
};

// Runs a recognizer over up to 40 words with an engine that gives the same readings for every
// cell. Any difference between candidates before and after PostProcess therefore comes from the
// recognizer and not from the engine.
template <class Recognizer>
void ExpectRescoredLines(LocaleCode::IsoCode locale, const std::vector<std::wstring>& texts, bool rescores = true) {
  vantor_test::ScriptedEngine engine;
  // Every cell reads as the given texts with falling scores.
  hostsub::EngineScript().run = [texts](const TraceBase<Point>&, DataMap*, Readings* readings) {
    std::vector<Candidate> list;
    double score = 0.9;
    // The score is lowered before it is used: five texts get about 0.8, 0.7, 0.6, 0.5 and 0.4. It
    // starts again at 0.9 on each call.
    for (const auto& t : texts) list.push_back(vantor_test::Cand(t, score -= 0.1));
    readings->push_back(list);
    return kSuccess;
  };
  Observed<Recognizer> recognizer;
  ASSERT_EQ(kSuccess, recognizer.Initialize(vantor_test::Settings(locale), vantor_test::NoResources()));
  const PackagePipeline features(vantor_test::LineFeatureNames(), {});
  int lines = 0;
  int read = 0;
  for (const testing::UnipenSample& sample : Words()) {
    TraceBase<Point> line = sample.trace;
    DataMap data;
    CellMatrices none;
    ASSERT_EQ("", features.Run(&line, &data, &none)) << sample.label;
    Readings readings;
    // A line without a reading is not a failure in itself; the check after the loop asks for at
    // least one that was read.
    if (recognizer.Run(&line, &data, &readings) == kSuccess && !readings.empty()) ++read;
    if (++lines == 40) break;
  }
  EXPECT_GT(read, 0);
  // More cells than lines means that at least some lines were cut into several cells.
  EXPECT_GT(recognizer.cells, lines);
  // The records are published, so the rescoring changes scores (the plain
  // recognizer has no rescoring).
  if (rescores) {
    EXPECT_GT(recognizer.changed, 0);
  } else {
    EXPECT_EQ(0, recognizer.changed);
  }
}

TEST(VantorUnipenTest, LatinVantorRescoresRealLines) {
  ExpectRescoredLines<LatinVantor>(LocaleCode::en_US, {L"o", L".", L"l", L"P", L"-"});
}

TEST(VantorUnipenTest, CyrillicSearchOverRealSegmenters) {
  ExpectRescoredLines<CyrillicVantor>(LocaleCode::ru_RU, {L"\u043e", L".", L"-", L",", L"\u0438"});
  // The counterpart with the plain recognizer on the same locale: its candidates must come through
  // PostProcess unchanged in every cell.
  ExpectRescoredLines<Vantor>(LocaleCode::ru_RU, {L"\u043e", L"\u0438"}, false);
}

}  // namespace
}  // namespace varnel::hwr
