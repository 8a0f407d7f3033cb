// The random-forest word extractor: configuration and model loading, the
// word-break rule with a tiny forest written by the test, the word-ordered
// trace, the scored mode and the logging of failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/hwr/tests/ink_builder.h"
#include "hwr/src/hwr/tests/wordseg_test_util.h"
#include "hwr/src/hwr/word_extractor/classify_sub.h"
#include "hwr/src/hwr/word_extractor/rf_word_extractor.h"

namespace varnel::hwr {
namespace wordseg_extractor_test {
namespace {

using testing::Attrib;
using testing::ForestBytes;
using testing::LeafTree;
using testing::MakeResources;
using testing::MakeTrace;
using testing::P;
using testing::StepTree;
using Words = std::vector<std::vector<int>>;
using DataMap = ModuleDataMap<std::string>;

// The default options are 0x1111, and this value drops just the lowest bit, the ink normalisation.
// Coordinates written in a test then reach the gap features unchanged, so a gap of 30 is read as
// 30 by the forest. The line statistics stay on, which is why the tests expect 52 values per gap.
constexpr uint32_t kNoNormalize = 0x1110;
const char kError1[] = "Error Code:0x00000001\n";

// Four bars 20 wide with gaps 10, 30 and 50 between them.
TraceBase<Point> FourBars() {
  // No bar overlaps another, so stroke number and group number are the same in the tests that use
  // this line.
  return MakeTrace(
      {{{0, 0}, {20, 10}}, {{30, 0}, {50, 10}}, {{80, 0}, {100, 10}}, {{150, 0}, {170, 10}}});
}

// Class-1 shares by the gap (feature 0): 0.1 for gap 10, 0.5 for gap 30,
// 0.99 for gap 50.
std::string GapForest() {
  // The trees number 100, so votes read as percent. A gap of 10 passes the step at 5 alone (10
  // votes), 30 also passes the one at 20 (10 + 40 = 50), and 50 passes all three (99). The last
  // tree votes for class 0 whatever the gap, which keeps the share below 1.
  return ForestBytes({{StepTree(0, 5.0f), 10},
                      {StepTree(0, 20.0f), 40},
                      {StepTree(0, 40.0f), 49},
                      {LeafTree(0), 1}});
}

// An extractor over the raw line (no normalisation) with the given forest.
void Load(RfWordExtractor* extractor, const std::string& forest) {
  extractor->feature_extractor().SetOption(kNoNormalize);
  std::istringstream in(forest);
  // A fatal assertion in a void helper returns from the helper alone. The test that called it is
  // marked as failed but goes on running.
  ASSERT_TRUE(extractor->LoadModel(in));
}

std::vector<float> Scores(const std::vector<StrokeGroup>& groups) {
  std::vector<float> out;
  for (const StrokeGroup& g : groups) out.push_back(g.score);
  return out;
}

TEST(WordsegExtractorTest, ConstructionDefaults) {
  RfWordExtractor extractor;
  const WordExtractor::DataType& r = extractor.result();
  EXPECT_EQ(1.0, r.full_score);
  EXPECT_EQ(0.98, r.high_score);
  EXPECT_EQ(0.13, r.low_score);
  EXPECT_EQ(0.98, r.break_threshold);
  EXPECT_EQ(0.98, extractor.threshold());
  EXPECT_EQ(0u, extractor.options());
  EXPECT_EQ(0x1111u, extractor.feature_extractor().options());
  // A class count of 0 is how these tests recognise an extractor that holds no model.
  EXPECT_EQ(0, extractor.forest().class_count());

  WordExtractor::DataType record;
  // Set to something other than the default 0.13, so that the check after Clear() can tell a kept
  // setting from one reset to its default.
  record.low_score = 0.5;
  record.words = {{1}};
  record.word_trace = MakeTrace({{{1, 1}}});
  record.break_scores = {1.0f};
  record.Clear();
  EXPECT_TRUE(record.words.empty());
  EXPECT_TRUE(record.word_trace.Empty());
  EXPECT_TRUE(record.break_scores.empty());
  EXPECT_EQ(0.5, record.low_score);
}

// A word closes after a group whose score reaches the threshold. Strokes gathered since the last
// such group are not returned as a word.
TEST(WordsegExtractorTest, WordBreakRule) {
  struct Case {
    const char* aim;
    double threshold;
    Words words;
  };
  // The group scores are 0.1, 0.5, 0.99 and 1.0. At 0.98 groups 2 and 3 close a word, giving {0,
  // 1, 2} and {3}; at 0.5 group 1 does too, since equality counts. At 1.5 even the 1.0 of the line
  // end is too low, so no word is ever closed and the list stays empty.
  const Case cases[] = {
      {"default: only the 0.99 gap and the line end break", 0.98, {{0, 1, 2}, {3}}},
      {"a score equal to the threshold breaks", 0.5, {{0, 1}, {2}, {3}}},
      {"threshold 0 breaks after every group", 0.0, {{0}, {1}, {2}, {3}}},
      {"a threshold above 1 drops everything after the last break", 1.5, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    RfWordExtractor extractor;
    Load(&extractor, GapForest());
    extractor.set_threshold(c.threshold);
    DataMap data;
    ASSERT_EQ(kSuccess, extractor.Run(FourBars(), &data));
    // Run publishes its record in the data map under this name; other tests here read it through
    // result() instead.
    const auto* stored = data.FindModuleData<WordExtractor::DataType>("WordExtractor");
    ASSERT_NE(nullptr, stored);
    EXPECT_EQ(c.words, stored->words);
    // The first three scores are forest shares of the gap to the right of the group. The last
    // group has no such gap and gets a fixed 1.0.
    EXPECT_EQ((std::vector<float>{0.1f, 0.5f, 0.99f, 1.0f}), Scores(stored->groups));
    ASSERT_EQ(3u, stored->gap_features.size());
    EXPECT_EQ(52u, stored->gap_features[0].size());
  }
}

// Scores are floats while the threshold is a double, so a share right at the default 0.98 is where
// rounding could change the outcome. 98 votes of 100 must break the line and 97 must not.
TEST(WordsegExtractorTest, ExactThresholdShares) {
  const TraceBase<Point> two = MakeTrace({{{0, 0}, {20, 10}}, {{60, 0}, {80, 10}}});
  struct Case {
    int votes;
    Words words;
  };
  for (const Case& c : {Case{98, {{0}, {1}}}, Case{97, {{0, 1}}}}) {
    SCOPED_TRACE(c.votes);
    RfWordExtractor extractor;
    // Leaf trees ignore the features, so the vote counts alone set the share and the width of the
    // gap plays no part.
    Load(&extractor, ForestBytes({{LeafTree(1), c.votes}, {LeafTree(0), 100 - c.votes}}));
    DataMap data;
    ASSERT_EQ(kSuccess, extractor.Run(two, &data));
    EXPECT_EQ(c.words, extractor.result().words);
  }
}

TEST(WordsegExtractorTest, OneGroupNeedsNoClassifier) {
  // No model is loaded: classifying would fail.
  RfWordExtractor extractor;
  DataMap data;
  // The x ranges 10 to 12 and 5 to 6 both lie inside 0 to 30, so the three strokes form one group.
  // With no gap there is nothing to classify, and the group takes the 1.0 of a line end.
  const TraceBase<Point> line =
      MakeTrace({{{0, 0}, {30, 30}}, {{10, 0}, {12, 40}}, {{5, 5}, {6, 6}}});
  ASSERT_EQ(kSuccess, extractor.Run(line, &data));
  EXPECT_EQ((Words{{0, 1, 2}}), extractor.result().words);
  EXPECT_EQ(1u, extractor.result().groups.size());
  EXPECT_EQ(1.0f, extractor.result().groups[0].score);
  EXPECT_TRUE(extractor.result().gap_features.empty());
}

// Words come out in reading order along the line, not in writing order, and the trace is rebuilt
// to match.
TEST(WordsegExtractorTest, WordTraceFollowsTheWords) {
  // Stroke 0 lies right of strokes 1 and 2 (which overlap): groups {1, 2}
  // and {0}. Threshold 0 makes each group a word.
  Point z = P(5, 3);
  z.z = 9;
  TraceBase<Point> line;
  for (const Point& p :
       {P(100, 0), P(120, 10), Attrib(1), P(0, 0), P(20, 10), Attrib(1), z, P(10, 3), Attrib(1)}) {
    line.PushBack(p);
  }
  RfWordExtractor extractor;
  // No tree votes for class 1, so the gap scores 0. That still breaks at threshold 0, because a
  // score equal to the threshold is enough.
  Load(&extractor, ForestBytes({{LeafTree(0), 3}}));
  extractor.set_threshold(0.0);
  DataMap data;
  ASSERT_EQ(kSuccess, extractor.Run(line, &data));
  const WordExtractor::DataType& r = extractor.result();
  // Words hold the stroke numbers of the input line. The stroke order is the same numbers with the
  // word boundaries taken out, and the trace below lists the strokes in that order, with their end
  // entries.
  EXPECT_EQ((Words{{1, 2}, {0}}), r.words);
  EXPECT_EQ((std::vector<int>{1, 2, 0}), r.stroke_order);
  const std::vector<Point> expected = {P(0, 0),   P(20, 10), Attrib(1),  P(5, 3),  P(10, 3),
                                       Attrib(1), P(100, 0), P(120, 10), Attrib(1)};
  EXPECT_EQ(expected, std::vector<Point>(r.word_trace.begin(), r.word_trace.end()));
}

// A stroke number outside the trace is no failure: it adds no points and leaves one report from
// the array access. It does stay in the order list, so that list can be longer than the number of
// strokes in the output trace.
TEST(WordsegExtractorTest, BuildWordTraceSkipsUnknownStrokes) {
  RfWordExtractor extractor;
  TraceBase<Point> out;
  std::vector<int> order;
  varnel::testing::HwrLogCapture log;
  EXPECT_EQ(kSuccess,
            extractor.BuildWordTrace(MakeTrace({{{1, 1}, {2, 2}}}), {{0, 4}}, &out, &order));
  EXPECT_EQ((std::vector<int>{0, 4}), order);
  EXPECT_EQ((std::vector<Point>{P(1, 1), P(2, 2), Attrib(1)}),
            std::vector<Point>(out.begin(), out.end()));
  ASSERT_EQ(1u, log.lines().size());
  EXPECT_TRUE(
      varnel::testing::IsReportLine(log.lines()[0], "array.h", "At", "Error Code:0x00000004\n"));
}

// Option 0x100 replaces the word list by a break score for each placed sub-stroke. The order list
// and the position list are inverses of each other, with kAbsent for a sub-stroke that has no
// place.
TEST(WordsegExtractorTest, ScoredMode) {
  struct Case {
    const char* aim;
    uint32_t options;
    std::vector<int> stroke_of_sub_stroke;
    std::vector<int> sub_stroke_order;
    std::vector<int> sub_stroke_position;
    std::vector<float> break_scores;
  };
  const int kAbsent = WordExtractor::DataType::kAbsent;
  // In the first case stroke 0 owns sub-strokes 0 and 1, so its gap score belongs at position 1.
  // There 0.1 becomes 0, 0.5 at position 2 is kept and 0.99 at position 4 becomes 1, which fits
  // the default low and high scores of 0.13 and 0.98. In the last case sub-stroke 1 names stroke
  // 9, which is in no group, so the later ones move up by one: sub-stroke 2 takes position 1.
  const Case cases[] = {
      {"scores 0.1, 0.5, 0.99 at each group's last position",
       0x100,
       {0, 0, 1, 2, 2, 3},
       {0, 1, 2, 3, 4, 5},
       {0, 1, 2, 3, 4, 5},
       {0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f}},
      {"option 0x1 leaves the gap scores out",
       0x101,
       {0, 0, 1, 2, 2, 3},
       {0, 1, 2, 3, 4, 5},
       {0, 1, 2, 3, 4, 5},
       {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}},
      {"a sub-stroke of no grouped stroke is absent",
       0x100,
       {0, 9, 1, 2, 3},
       {0, 2, 3, 4},
       {0, kAbsent, 1, 2, 3},
       {0.0f, 0.5f, 1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    RfWordExtractor extractor;
    Load(&extractor, GapForest());
    extractor.set_options(c.options);
    DataMap data;
    OversegmentStroke::DataType overseg;
    overseg.stroke_of_sub_stroke = c.stroke_of_sub_stroke;
    // The map from sub-stroke to stroke is handed over through the data map, so it has to be
    // stored under this name before Run.
    data.SetModuleData("OversegmentStroke", overseg);
    ASSERT_EQ(kSuccess, extractor.Run(FourBars(), &data));
    const auto* r = data.FindModuleData<WordExtractor::DataType>("WordExtractor");
    ASSERT_NE(nullptr, r);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), r->stroke_order);
    EXPECT_EQ(c.sub_stroke_order, r->sub_stroke_order);
    EXPECT_EQ(c.sub_stroke_position, r->sub_stroke_position);
    EXPECT_EQ(c.break_scores, r->break_scores);
    // The stroke order is filled in this mode too, but no words are formed and no reordered ink is
    // built.
    EXPECT_TRUE(r->words.empty());
    EXPECT_TRUE(r->word_trace.Empty());
  }
}

TEST(WordsegExtractorTest, ScoredModeSetsFlaggedStrokesAside) {
  // Strokes 0 and 1 overlap (one group); stroke 1 is flagged and leaves it.
  const TraceBase<Point> line =
      MakeTrace({{{0, 0}, {20, 10}}, {{10, 0}, {15, 10}}, {{100, 0}, {120, 10}}});
  RfWordExtractor extractor;
  Load(&extractor, GapForest());
  extractor.set_options(0x100);
  DataMap data;
  ClassifySub::DataType flags;
  // Indexed by stroke. Taking stroke 1 out leaves the groups {0} and {2}, and its sub-stroke 1
  // loses its place with it.
  flags.stroke_flags = {0, 1, 0};
  data.SetModuleData("ClassifySub", flags);
  OversegmentStroke::DataType overseg;
  overseg.stroke_of_sub_stroke = {0, 1, 2, 2};
  data.SetModuleData("OversegmentStroke", overseg);
  ASSERT_EQ(kSuccess, extractor.Run(line, &data));
  const WordExtractor::DataType& r = extractor.result();
  EXPECT_EQ((std::vector<int>{0, 2}), r.stroke_order);
  EXPECT_EQ((std::vector<int>{0, 2, 3}), r.sub_stroke_order);
  EXPECT_EQ((std::vector<int>{0, WordExtractor::DataType::kAbsent, 1, 2}), r.sub_stroke_position);
  // Position 0 ends the first group, and its 0.99 is raised to 1. Position 1 is the first half of
  // stroke 2, inside a group, so it gets 0. Position 2 is the line end.
  EXPECT_EQ((std::vector<float>{1.0f, 0.0f, 1.0f}), r.break_scores);  // gap 80: 0.99
}

// A failure is reported once by each function it passes through, innermost first, and the data map
// still receives a record without words.
TEST(WordsegExtractorTest, FailuresLogAtEveryLevelAndStillPublish) {
  struct Case {
    const char* aim;
    TraceBase<Point> line;
    std::vector<std::pair<std::string, std::string>> reports;  // source, function
  };
  TraceBase<Point> single;
  // The point has no stroke end after it. Load turns the normalisation off, whose clean-up would
  // close the stroke and so hide this failure.
  single.PushBack(P(4, 4));
  // The two chains differ at the start. An empty line is a success with no features for the
  // feature extractor, so the first report comes from GetWordGroup, where classification has
  // nothing to work on.
  const Case cases[] = {
      {"no block: the feature module fails",
       single,
       {{"make_blocks", "Run"},
        {"ws_feature_extractor", "Run"},
        {"rf_word_extractor", "GetWordGroup"},
        {"rf_word_extractor", "GetWordIndexList"},
        {"rf_word_extractor", "GetWordWithIndice"},
        {"rf_word_extractor", "Run"}}},
      {"no stroke at all: the classifier gets no features",
       TraceBase<Point>(),
       {{"rf_word_extractor", "GetWordGroup"},
        {"rf_word_extractor", "GetWordIndexList"},
        {"rf_word_extractor", "GetWordWithIndice"},
        {"rf_word_extractor", "Run"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    RfWordExtractor extractor;
    Load(&extractor, GapForest());
    DataMap data;
    // A value of another type under the same name must not survive, or the typed lookup after the
    // failed run would not find the record.
    data.SetModuleData("WordExtractor", 3);  // replaced whatever it held
    // Started after the model is loaded, so the exact line count below covers Run alone.
    varnel::testing::HwrLogCapture log;
    EXPECT_EQ(kFailure, extractor.Run(c.line, &data));
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(c.reports.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(
          varnel::testing::IsReportLine(lines[i], c.reports[i].first, c.reports[i].second, kError1))
          << lines[i];
    }
    const auto* stored = data.FindModuleData<WordExtractor::DataType>("WordExtractor");
    ASSERT_NE(nullptr, stored);
    EXPECT_TRUE(stored->words.empty());
  }

  // The scored mode logs under its own name.
  RfWordExtractor scored;
  // No model is needed here, as the empty line fails anyway. GetWordWithScore stands in for the
  // two word list functions of the default mode, so the chain has three reports instead of four.
  scored.set_options(0x100);
  DataMap data;
  varnel::testing::HwrLogCapture log;
  EXPECT_EQ(kFailure, scored.Run(TraceBase<Point>(), &data));
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(3u, lines.size());
  EXPECT_TRUE(
      varnel::testing::IsReportLine(lines[1], "rf_word_extractor", "GetWordWithScore", kError1));
  EXPECT_TRUE(varnel::testing::IsReportLine(lines[2], "rf_word_extractor", "Run", kError1));
}

// Two groups have one gap between them, so one row of features is the fitting input. Three rows
// are refused although the model could score them.
TEST(WordsegExtractorTest, ClassifyGapsRejectsWhatItCannotScore) {
  RfWordExtractor extractor;
  std::vector<StrokeGroup> groups(2);
  const std::vector<std::vector<float>> one(1, std::vector<float>(52, 0.0f));
  EXPECT_EQ(kFailure, extractor.ClassifyGaps(one, &groups));  // no model
  Load(&extractor, GapForest());
  EXPECT_EQ(kFailure, extractor.ClassifyGaps({}, &groups));
  EXPECT_EQ(kFailure, extractor.ClassifyGaps(one, nullptr));
  std::vector<StrokeGroup> none;
  EXPECT_EQ(kFailure, extractor.ClassifyGaps(one, &none));
  const std::vector<std::vector<float>> three(3, std::vector<float>(52, 60.0f));
  EXPECT_EQ(kFailure, extractor.ClassifyGaps(three, &groups));
  // Row 0 writes to group 0. The preset 1.0 shows that the last group, which has no row, is left
  // alone. Zero features pass no step of the forest, hence the score of exactly 0.
  groups[1].score = 1.0f;
  ASSERT_EQ(kSuccess, extractor.ClassifyGaps(one, &groups));
  EXPECT_EQ(0.0f, groups[0].score);
  EXPECT_EQ(1.0f, groups[1].score);
}

TEST(WordsegExtractorTest, Configure) {
  const std::string forest = GapForest();
  struct Case {
    const char* aim;
    std::map<std::string, std::string> entries;
    Result result;
    double threshold;
    int classes;
  };
  // The model is loaded before the threshold is taken over, so a bad binary leaves the threshold
  // at 0.98. The binary is looked up under MultiRecognizer/, while the configuration entry is
  // found by its plain name. A class count of 2 shows that the forest was loaded, 0 that no model
  // is held.
  const Case cases[] = {
      {"binary and threshold (INI)",
       {{"ws.ini", "binary=ws.bin\nthreshold=0.5\n"}, {"MultiRecognizer/ws.bin", forest}},
       kSuccess,
       0.5,
       2},
      {"binary and threshold (JSON)",
       {{"ws.ini", "{\"threshold\": \"0.25\", \"binary\": \"ws.bin\"}"},
        {"MultiRecognizer/ws.bin", forest}},
       kSuccess,
       0.25,
       2},
      {"threshold without binary keeps the model",
       {{"ws.ini", "threshold=0.7\n"}},
       kSuccess,
       0.7,
       0},
      {"text that is no number gives 0",
       {{"ws.ini", "threshold=abc\nother=1\n"}},
       kSuccess,
       0.0,
       0},
      {"binary naming a missing entry fails before the threshold",
       {{"ws.ini", "binary=none.bin\nthreshold=0.5\n"}},
       kFailure,
       0.98,
       0},
      {"binary naming no forest fails",
       {{"ws.ini", "binary=ws.bin\n"}, {"MultiRecognizer/ws.bin", "random_forest?"}},
       kFailure,
       0.98,
       0},
      {"the configuration entry is missing", {{"other.ini", "threshold=0.5\n"}}, kFailure, 0.98, 0},
      {"the configuration cannot be read", {{"ws.ini", "{\"threshold\": "}}, kFailure, 0.98, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    RfWordExtractor extractor;
    auto setting = boost::make_shared<InternalSettingBase>();
    auto resources = MakeResources(c.entries);
    EXPECT_EQ(c.result, extractor.Configure(setting, resources, "ws.ini"));
    EXPECT_EQ(c.threshold, extractor.threshold());
    EXPECT_EQ(c.classes, extractor.forest().class_count());
    // Both pointers are kept even when Configure fails, since these checks run for the failing
    // cases as well.
    EXPECT_EQ(setting, extractor.setting());
    EXPECT_EQ(resources, extractor.resources());
  }
  RfWordExtractor extractor;
  // Missing resources give a plain failure, not a crash.
  EXPECT_EQ(kFailure, extractor.Configure(nullptr, nullptr, "ws.ini"));
}

TEST(WordsegExtractorTest, InitializeAndLoadModelFile) {
  RfWordExtractor extractor;
  // Initialize takes no file name: it looks for one fixed model entry and fails without it. A
  // failed call does not prevent a second one on the same extractor.
  EXPECT_EQ(kFailure, extractor.Initialize(nullptr, MakeResources({})));
  EXPECT_EQ(kSuccess,
            extractor.Initialize(
                nullptr, MakeResources({{"MultiRecognizer/word_seg_rf.bin", GapForest()}})));
  EXPECT_EQ(2, extractor.forest().class_count());

  // Named after this process, so that two runs of the suite at once (two
  // checkouts) do not write one file.
  const std::string path =
      ::testing::TempDir() + "wordseg_forest_" + std::to_string(getpid()) + ".bin";
  {
    // The inner block closes the stream, so the whole model is on disk before it is read back.
    std::ofstream out(path, std::ios::binary);
    out << ForestBytes({{LeafTree(1), 3}});
  }
  RfWordExtractor from_file;
  EXPECT_EQ(kSuccess, from_file.LoadModelFile(path));
  EXPECT_EQ(3u, from_file.forest().trees().size());
  // A load that fails must leave the earlier model in place, so the three trees are still there.
  EXPECT_EQ(kFailure, from_file.LoadModelFile(path + ".missing"));
  EXPECT_EQ(3u, from_file.forest().trees().size());
  std::remove(path.c_str());
}

}  // namespace
}  // namespace wordseg_extractor_test
}  // namespace varnel::hwr
