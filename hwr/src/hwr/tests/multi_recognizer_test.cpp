// The multi-recognizer: set-up from "multi.ini" (configuration errors,
// failing sub-recognizers, a repeated Initialize), the run of a line with
// scripted sub-recognizers on their threads (failures, exceptions, timing),
// score compression and the mapping of stroke indices back to the line.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/hwr/module/hwr_module_factory.h"
#include "hwr/src/hwr/search/optimal_searcher.h"
#include "hwr/src/hwr/sentence_searcher/hwrlm_searcher.h"
#include "hwr/src/hwr/tests/ink_builder.h"
#include "hwr/src/hwr/tests/multi_test_support.h"
#include "hwr/src/hwr/word_extractor/dnn_word_extractor.h"
#include "hwr/src/hwr/word_extractor/rf_word_extractor.h"

namespace varnel::hwr {
namespace {

using multi_testing::LineSetting;
using multi_testing::MultiResources;
using multi_testing::ScriptedMultiRecognizer;
using multi_testing::ScriptedRecognizer;
using multi_testing::TheJournal;
using multi_testing::WordView;
using multi_testing::Words;
using testing::AffineNetworkBytes;
using testing::ForestBytes;
using testing::LeafTree;
using testing::P;
using testing::Xy;
using multi_testing::MultiStrokesTrace;
using multi_testing::MultiZigzag;
using Trace = TraceBase<Point>;

// The aligner and combiner keys are the smallest configuration that sets up: KeysAndDefaults
// succeeds with just these two lines, while ConfigurationErrors fails without an aligner or with a
// combiner of another name.
constexpr char kMultiBasics[] = "aligner=whitespace_alignment\ncombiner=simplefusion_combiner\n";

// Further keys go after the two basic lines, each of which ends in a newline, so `more` starts on
// a line of its own and needs no leading newline.
std::string MultiIni(const std::string& more) { return kMultiBasics + more; }

// Scripted sub-recognizer entries "MultiRecognizer/<name>".
std::map<std::string, std::string> MultiEngines(const std::map<std::string, std::string>& scripts) {
  // Each key is the path that the recognizer builds from a name in "libcursive=", so engine "a" is
  // looked up as "MultiRecognizer/a". The added newline closes the last key line, which lets
  // callers write a script such as "text=b\nfail_run=1" without one.
  std::map<std::string, std::string> entries;
  for (const auto& [name, script] : scripts) entries["MultiRecognizer/" + name] = script + "\n";
  return entries;
}

// A match on any part of a line is enough, so cases can name the telling words of a message
// without the rest of its wording.
bool MultiHasLine(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

// ----------------------------------------------------------------- set-up

TEST(MultiRecognizerSetUp, ConfigurationErrors) {
  // An empty `logged` means that only the result code is checked; it does not claim that nothing
  // was logged.
  struct Case {
    const char* aim;
    std::string multi_ini;  // empty: no multi.ini entry at all
    std::map<std::string, std::string> entries;
    Result result;
    std::string logged;  // a part of a logged line, when one is expected
  };
  // A sub-recognizer that cannot be set up gives kFileOpenError and is logged under its bare name;
  // the other errors give kFailure. The cases on uncertain gaps name ws.bin without supplying it
  // and still expect the message about the gaps, so these values must be checked before the lack
  // of a model ends the set-up.
  const std::vector<Case> cases = {
      {"no multi.ini", "", {}, kFailure, "File open error:MultiRecognizer/multi.ini"},
      {"unreadable configuration", "{\"aligner\": ", {}, kFailure, "Error Code:0x00000001"},
      {"engine list of commas only", MultiIni("libcursive=,,,\n"), {}, kFailure, ""},
      {"kind without sub-recognizers", MultiIni("libsegcursive=a\n"), MultiEngines({{"a", "text=a"}}),
       kFileOpenError, "File not found: a"},
      {"sub-recognizer whose set-up fails", MultiIni("libcursive=a,b\n"),
       MultiEngines({{"a", "text=a"}, {"b", "fail_init=1"}}), kFileOpenError, "File not found: b"},
      {"sub-recognizer without its entry", MultiIni("libcursive=a,c\n"), MultiEngines({{"a", "text=a"}}),
       kFileOpenError, "File not found: c"},
      {"combiner of another name", "aligner=whitespace_alignment\ncombiner=average\n", {}, kFailure,
       "Error Code:0x00000001"},
      {"no aligner", "combiner=simplefusion_combiner\n", {}, kFailure, "Error Code:0x00000001"},
      {"word segmenter configuration missing", MultiIni("word_segmenter=ws.ini\n"), {}, kFailure, ""},
      {"word segmenter configuration without binary", MultiIni("word_segmenter=ws.ini\n"),
       {{"MultiRecognizer/ws.ini", "threshold=0.5\n"}}, kFailure, ""},
      {"word segmenter model unreadable", MultiIni("word_segmenter=ws.ini\n"),
       {{"MultiRecognizer/ws.ini", "binary=ws.bin\n"}, {"MultiRecognizer/ws.bin", "random_fores"}},
       kFailure, ""},
      {"uncertain band upside down", MultiIni("word_segmenter=ws.ini\n"),
       {{"MultiRecognizer/ws.ini", "binary=ws.bin\nuncertain_low=0.8\nuncertain_high=0.3\n"}},
       kFailure, "uncertain gaps need"},
      {"uncertain band beyond 1", MultiIni("word_segmenter=ws.ini\n"),
       {{"MultiRecognizer/ws.ini", "binary=ws.bin\nuncertain_high=1.5\n"}}, kFailure,
       "uncertain gaps need"},
      {"more uncertain gaps than allowed", MultiIni("word_segmenter=ws.ini\n"),
       {{"MultiRecognizer/ws.ini", "binary=ws.bin\nuncertain_gaps=9\n"}}, kFailure,
       "uncertain gaps need"},
      {"uncertain gaps not a whole number", MultiIni("word_segmenter=ws.ini\n"),
       {{"MultiRecognizer/ws.ini", "binary=ws.bin\nuncertain_gaps=1.5\n"}}, kFailure,
       "uncertain gaps need"},
      {"uncertain value no number", MultiIni("word_segmenter=ws.ini\n"),
       {{"MultiRecognizer/ws.ini", "binary=ws.bin\nuncertain_low=low\n"}}, kFailure,
       "uncertain gaps need"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    // The capture starts before Initialize and is made anew for each case, so a message from an
    // earlier case cannot satisfy a later one.
    varnel::testing::HwrLogCapture log;
    ScriptedMultiRecognizer multi;
    std::map<std::string, std::string> entries = c.entries;
    if (!c.multi_ini.empty()) entries["MultiRecognizer/multi.ini"] = c.multi_ini;
    EXPECT_EQ(c.result, multi.Initialize(LineSetting(), testing::MakeResources(entries)));
    if (!c.logged.empty()) {
      EXPECT_TRUE(MultiHasLine(log.lines(), c.logged));
    }
    // A failed set-up must leave no word extractor behind, also when the failure arose in the word
    // segmenter's own configuration or model.
    EXPECT_EQ(nullptr, multi.word_extractor().get());
  }
}

TEST(MultiRecognizerSetUp, KeysAndDefaults) {
  ScriptedMultiRecognizer multi;
  // Before Initialize the getters already answer: no sub-recognizers, and stroke reordering not
  // disabled.
  EXPECT_TRUE(multi.sub_recognizers().empty());
  EXPECT_FALSE(multi.stroke_reorder_disabled());

  // Only an aligner and a combiner: set up, but every line fails.
  ASSERT_EQ(kSuccess, multi.Initialize(LineSetting(), MultiResources(kMultiBasics)));
  EXPECT_TRUE(multi.sub_recognizers().empty());
  EXPECT_NE(nullptr, multi.aligner().get());
  EXPECT_NE(nullptr, multi.combiner().get());
  EXPECT_EQ(nullptr, multi.reorderer().get());
  ASSERT_EQ(1u, multi.sentence_searchers().Size());
  EXPECT_NE(nullptr, dynamic_cast<OptimalSearcher*>(multi.sentence_searchers().modules[0].get()));
  Trace line = MultiStrokesTrace({MultiZigzag(0, 0, 20, 100)});
  // Set-up accepts an empty engine list, so the lack of any reading has to show up here, as the
  // failure of the line.
  EXPECT_EQ(kFailure, multi.Run(&line, nullptr, nullptr));

  // Names: commas at the ends and in runs give no empty name; spaces stay.
  ScriptedMultiRecognizer named;
  ASSERT_EQ(kSuccess,
            named.Initialize(LineSetting(),
                             MultiResources(MultiIni("libcursive=,a,,b c,\nuse_reorderer=True\n"
                                                "disable_stroke_reorder=yes\n"),
                                            MultiEngines({{"a", "text=a"}, {"b c", "text=b"}}))));
  EXPECT_EQ((std::vector<std::string>{"a", "b c"}), named.engine_names());
  // The kind is the name of the key that listed the engines, not something read from the engines'
  // own entries.
  EXPECT_EQ("libcursive", named.recognizer_kind());
  ASSERT_EQ(2u, named.sub_recognizers().size());
  EXPECT_EQ("MultiRecognizer/a", named.sub_recognizers()[0]->config_path());
  EXPECT_EQ("MultiRecognizer/b c", named.sub_recognizers()[1]->config_path());
  EXPECT_EQ(nullptr, named.reorderer().get());  // "True" is not "true"
  // Both switches take exactly "true". Here "yes" leaves stroke reordering on, just as "True"
  // above leaves the reorderer out; the `flags` recognizer below shows the accepted spelling.
  EXPECT_FALSE(named.stroke_reorder_disabled());

  ScriptedMultiRecognizer flags;
  ASSERT_EQ(kSuccess,
            flags.Initialize(LineSetting(),
                             MultiResources(MultiIni("use_reorderer=true\ndisable_stroke_reorder=true\n"))));
  EXPECT_NE(nullptr, flags.reorderer().get());
  EXPECT_TRUE(flags.stroke_reorder_disabled());
}

// The choice rests on the file name alone and is case-sensitive: ".bin" gives the random forest,
// while ".BIN", ".nn" and a name without extension give the network. Each case supplies a model of
// the matching format, because a model that cannot be read fails the set-up.
TEST(MultiRecognizerSetUp, WordExtractorKindFollowsTheModelExtension) {
  const std::string forest = ForestBytes({{LeafTree(1), 3}});
  const std::string network = AffineNetworkBytes(1, {0.0f}, {1.0f}, 0.0f, 0.0f);
  // The cases point at the two model strings above instead of copying them, so those strings must
  // outlive the table.
  struct Case {
    const char* binary;
    const std::string* model;
    bool random_forest;
  };
  const std::vector<Case> cases = {
      {"ws.bin", &forest, true},
      {"ws.BIN", &network, false},
      {"ws.nn", &network, false},
      {"ws", &network, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binary);
    ScriptedMultiRecognizer multi;
    ASSERT_EQ(kSuccess,
              multi.Initialize(LineSetting(),
                               MultiResources(MultiIni("word_segmenter=ws.ini\n"),
                                              {{"MultiRecognizer/ws.ini",
                                                std::string("binary=") + c.binary + "\n"},
                                               {std::string("MultiRecognizer/") + c.binary,
                                                *c.model}})));
    ASSERT_NE(nullptr, multi.word_extractor().get());
    // Both kinds of extractor must end up with the same options, whichever class was created.
    EXPECT_EQ(16u, multi.word_extractor()->options());
    const bool is_dnn = dynamic_cast<DnnWordExtractor*>(multi.word_extractor().get()) != nullptr;
    EXPECT_EQ(c.random_forest, !is_dnn);
  }
}

// The word grouping cut at the uncertain gaps as well, and how sure each of
// its gaps is. Groups (strokes, score) of one record, whose words the
// extractor cut at 0.5: {0} | {1} {2,3} | {4} {5}; the word-ordered ink holds
// the strokes 0..5 at positions 0..5.
TEST(MultiRecognizerUncertainGaps, WordsCutAtTheBandsGaps) {
  WordExtractor::DataType record;
  // A group's score belongs to the gap that follows it. At 0.5 the gaps after {0} (0.9) and {2,3}
  // (0.6) break, while those after {1} (0.45) and {4} (0.1) join, which gives exactly
  // record.words. The last group's 1.0 has no gap after it and yields no break value.
  const std::vector<std::pair<std::vector<int>, float>> groups = {
      {{0}, 0.9f}, {{1}, 0.45f}, {{2, 3}, 0.6f}, {{4}, 0.1f}, {{5}, 1.0f}};
  for (const auto& [strokes, score] : groups) {
    StrokeGroup g;
    g.strokes = strokes;
    g.score = score;
    record.groups.push_back(g);
  }
  record.words = {{0}, {1, 2, 3}, {4, 5}};
  const float inf = std::numeric_limits<float>::infinity();
  // The expected break value of a gap in the band is the natural logarithm of its odds: 0.5 gives
  // 0, 0.9 about 2.2 and 0.45 about -0.2. A negative value therefore marks a cut that the
  // threshold alone would not have made.
  auto odds = [](double s) { return static_cast<float>(std::log(s / (1.0 - s))); };
  // `breaks` holds one value for each gap between neighbouring words of `grouping`, so it is one
  // shorter than the grouping. Infinity stands for a certain break.
  struct Case {
    const char* aim;
    MultiRecognizer::UncertainGaps band;
    WordGrouping grouping;
    WordBreaks breaks;
  };
  // The band is given as low, high and the largest number of uncertain gaps. With a limit of 1 the
  // gap at 0.45 wins, being 0.05 from the threshold where 0.6 is 0.1 away; the others fall back to
  // the plain decision. Outside the band the threshold decides, not the side of the band: in the
  // last case 0.9 and 0.6 lie below 0.95 and still break.
  const std::vector<Case> cases = {
      {"every gap in the band", {0.3, 0.97, 8}, {{0}, {1}, {2, 3}, {4, 5}},
       {odds(0.9f), odds(0.45f), odds(0.6f)}},
      {"only the one nearest the threshold", {0.3, 0.97, 1}, {{0}, {1}, {2, 3}, {4, 5}},
       {inf, odds(0.45f), inf}},
      {"a gap below the band joins, one above breaks", {0.5, 0.8, 8}, {{0}, {1, 2, 3}, {4, 5}},
       {inf, odds(0.6f)}},
      {"no gap in the band: the extractor's words", {0.95, 0.97, 8}, {{0}, {1, 2, 3}, {4, 5}},
       {inf, inf}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    WordGrouping grouping;
    WordBreaks breaks;
    ASSERT_TRUE(MultiRecognizer::SplitAtUncertainGaps(record, 0.5, c.band, &grouping, &breaks));
    EXPECT_EQ(c.grouping, grouping);
    // Equal sizes must be established first, since the loop below indexes both lists. The float
    // comparison also accepts two equal infinities.
    ASSERT_EQ(c.breaks.size(), breaks.size());
    for (size_t k = 0; k < breaks.size(); ++k) EXPECT_FLOAT_EQ(c.breaks[k], breaks[k]) << k;
  }

  // A score near 0 or 1 gives odds within the bound; a word's strokes that
  // its groups hold interleaved keep their positions in the word-ordered ink.
  WordExtractor::DataType interleaved;
  // The one gap scores 0.01, whose log odds would be about -4.6; the result is held at -3.5. The
  // word 0,1,2,3 is split into its groups {0,2} and {1,3}, so a part of a word need not be a
  // consecutive run of positions.
  interleaved.groups.resize(2);
  interleaved.groups[0].strokes = {0, 2};
  interleaved.groups[0].score = 0.01f;
  interleaved.groups[1].strokes = {1, 3};
  interleaved.groups[1].score = 1.0f;
  interleaved.words = {{0, 1, 2, 3}};
  WordGrouping grouping;
  WordBreaks breaks;
  ASSERT_TRUE(MultiRecognizer::SplitAtUncertainGaps(interleaved, 0.5, {0.0, 1.0, 8}, &grouping,
                                                    &breaks));
  EXPECT_EQ((WordGrouping{{0, 2}, {1, 3}}), grouping);
  EXPECT_EQ((WordBreaks{-3.5f}), breaks);

  // A record whose groups and words disagree (or that was cut at another
  // threshold), or a threshold outside (0, 1), leaves both as they were.
  WordExtractor::DataType astray = record;
  // Position 7 belongs to no group, and position 3 of group {2,3} is now missing from the words,
  // so groups and words no longer cover the same strokes.
  astray.words[1] = {1, 2, 7};
  // Marker values that no successful call would produce here; finding them unchanged at the end
  // shows that the three refused calls wrote nothing.
  grouping = {{9}};
  breaks = {1.0f};
  EXPECT_FALSE(MultiRecognizer::SplitAtUncertainGaps(astray, 0.5, {0.3, 0.97, 8}, &grouping,
                                                     &breaks));
  // At 0.3 the gap scoring 0.45 would be a break, yet the record keeps {1} and {2,3} in one word.
  // That contradiction reveals that the words were cut at another threshold.
  EXPECT_FALSE(MultiRecognizer::SplitAtUncertainGaps(record, 0.3, {0.3, 0.97, 8}, &grouping,
                                                     &breaks));
  EXPECT_FALSE(MultiRecognizer::SplitAtUncertainGaps(record, 1.0, {0.3, 0.97, 8}, &grouping,
                                                     &breaks));
  EXPECT_EQ((WordGrouping{{9}}), grouping);
  EXPECT_EQ((WordBreaks{1.0f}), breaks);
}

TEST(MultiRecognizerSetUp, SentenceSearcherFollowsTheLexicalUnit) {
  // With a lexical unit attached the language-model searcher is wanted; it
  // cannot load its model here, so the optimal-path searcher takes over.
  ScriptedMultiRecognizer multi;
  ASSERT_EQ(kSuccess, multi.Initialize(LineSetting(false), MultiResources(kMultiBasics)));
  ASSERT_EQ(1u, multi.sentence_searchers().Size());
  EXPECT_NE(nullptr, dynamic_cast<OptimalSearcher*>(multi.sentence_searchers().modules[0].get()));
  // The searcher that took over must share the recognizer's setting object, not merely hold an
  // equal one.
  EXPECT_EQ(multi.setting(), multi.sentence_searchers().modules[0]->setting());
}

TEST(MultiRecognizerSetUp, SecondInitializeReplacesTheSubRecognizers) {
  const auto resources = MultiResources(
      MultiIni("libcursive=a,b\n"), MultiEngines({{"a", "text=a"}, {"b", "text=b"}, {"c", "text=c"}}));
  ScriptedMultiRecognizer multi;
  ASSERT_EQ(kSuccess, multi.Initialize(LineSetting(), resources));
  ASSERT_EQ(2u, multi.sub_recognizers().size());
  // A weak pointer watches the first engine without keeping it alive; a shared one would make the
  // check for its release below fail.
  const boost::weak_ptr<LatticeRecognizer> first = multi.sub_recognizers()[0];

  (*resources)["MultiRecognizer/multi.ini"] = testing::MakeBlock(MultiIni("libcursive=c\n"));
  // The same object is set up again from the changed map. The lists must hold "c" alone: engines
  // added to the old ones would give three.
  ASSERT_EQ(kSuccess, multi.Initialize(LineSetting(), resources));
  ASSERT_EQ(1u, multi.sub_recognizers().size());
  EXPECT_EQ("MultiRecognizer/c", multi.sub_recognizers()[0]->config_path());
  EXPECT_EQ((std::vector<std::string>{"c"}), multi.engine_names());
  EXPECT_TRUE(first.expired());  // the first set is released

  // Every line runs with exactly the configured recognizer.
  TheJournal().Reset(0);
  Trace line = MultiStrokesTrace({MultiZigzag(0, 0, 20, 100)});
  ASSERT_EQ(kSuccess, multi.Run(&line, nullptr, nullptr));
  EXPECT_EQ((std::vector<std::string>{"MultiRecognizer/c"}), TheJournal().names);
}

// Loading reads a word of its own only through the engine's cursive
// recognizers: sub-recognizers of another kind are not called before the
// first line.
TEST(MultiRecognizerSetUp, OtherSubRecognizersAreNotCalledWhenLoaded) {
  // The journal is cleared before Initialize here, so that a call made during loading would be
  // recorded. The line tests clear it after set-up instead.
  TheJournal().Reset(0);
  ScriptedMultiRecognizer multi;
  ASSERT_EQ(kSuccess, multi.Initialize(LineSetting(),
                                       MultiResources(MultiIni("libcursive=a,b\n"),
                                                      MultiEngines({{"a", "text=a"}, {"b", "text=b"}}))));
  EXPECT_TRUE(TheJournal().names.empty());
  EXPECT_TRUE(multi.line_lattice().empty());
}

TEST(MultiRecognizerSetUp, RegisteredUnderItsName) {
  const HwrModuleFactory factory;
  // The factory hands over a raw pointer that the caller must delete. The type check below is an
  // EXPECT, so a mismatch still reaches the delete.
  ModuleBase* module = factory.CreateModule("Recognizer", "MultiRecognizer");
  ASSERT_NE(nullptr, module);
  EXPECT_NE(nullptr, dynamic_cast<MultiRecognizer*>(module));
  delete module;
}

// ---------------------------------------------------------------- compression

TEST(MultiRecognizerScores, CompressionOnTheScaleOf5000) {
  const double kInf = Candidate::kInf;
  struct Case {
    double score;
    double compressed;
  };
  const std::vector<Case> cases = {
      {5000, 5000},
      {625, 2500},
      {40, 999},  // the cube root of 0.008 comes out just below 0.2
      {0, 0},
      {-3, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {kInf, kInf},        // unscored stays unscored
      {1e300, kInf - 1},   // no scored candidate reaches the unscored mark
      {4e20, kInf - 1},
      {kInf - 1, 377244},  // a huge score stays scored and ranked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.score);
    EXPECT_EQ(c.compressed, MultiRecognizer::CompressScore(c.score));
  }
  LatticeResultSet aligned;
  // A lattice of dimension 2 added twice makes sure that the in-place compression reaches every
  // cell of every lattice in the set, not just the first.
  LineLattice lattice(1, TriangularMatrix<RecoBlock>(2));
  for (RecoBlock& cell : lattice[0].cells) {
    Candidate c;
    c.score = 625;
    cell.candidates.push_back(c);
  }
  aligned.PushBack(lattice);
  aligned.PushBack(lattice);
  MultiRecognizer::CompressScores(&aligned);
  for (const LineLattice& chunk : aligned) {
    for (const RecoBlock& cell : chunk[0].cells) EXPECT_EQ(2500, cell.candidates[0].score);
  }
}

// ---------------------------------------------------------------- run

class MultiRecognizerRun : public ::testing::Test {
 protected:
  // Sets `multi` up with the engines' scripts and further keys.
  void SetUp(const std::string& keys, const std::map<std::string, std::string>& scripts,
             std::map<std::string, std::string> entries = {}) {
    // Scripts are written over the further entries, so an engine's script wins if both use the
    // same path.
    for (const auto& [name, bytes] : MultiEngines(scripts)) entries[name] = bytes;
    std::string names;
    // The names come in the map's sorted order, whatever order the test wrote them in. Each is
    // followed by a comma, and the one left at the end gives no empty engine name.
    for (const auto& [name, script] : scripts) names += name + ",";
    // A failed ASSERT leaves only this helper; the calling test goes on with a recognizer that is
    // not set up.
    ASSERT_EQ(kSuccess, multi_.Initialize(LineSetting(),
                                          MultiResources(MultiIni("libcursive=" + names + "\n" + keys),
                                                         entries)));
    // Clearing after set-up leaves in the journal only what the lines of the test cause.
    TheJournal().Reset(0);
  }
  using ::testing::Test::SetUp;

  ScriptedMultiRecognizer multi_;
};

// Right stroke first, then the left one, far apart.
Trace MultiRightThenLeft() { return MultiStrokesTrace({MultiZigzag(500, 0, 20, 100), MultiZigzag(0, 0, 20, 100)}); }

TEST_F(MultiRecognizerRun, LayoutOrderAndBackToTheLinesNumbers) {
  SetUp("", {{"a", "text=w"}, {"b", "text=w"}});
  Trace line = MultiRightThenLeft();
  ASSERT_EQ(kSuccess, multi_.Run(&line, nullptr, nullptr));
  // The recognizers read the left stroke first; the lattice names the
  // line's own strokes. Equal readings fuse into one candidate.
  EXPECT_EQ((std::vector<WordView>{{"w@0", {1}}, {"w@500", {0}}}), Words(multi_.line_lattice()));
  const Candidate& fused = multi_.line_lattice()[0].At(0, 0).candidates[0];
  EXPECT_EQ(4641, fused.score);  // trunc(5000 * 0.8^(1/3)), averaged over two
  EXPECT_EQ(1u, multi_.line_lattice()[0].At(0, 0).candidates.size());

  // The sentence search turns the lattice into sentences.
  Readings sentences;
  // The search works on the lattice that the preceding Run left in the recognizer, so the order of
  // the two calls matters.
  ASSERT_EQ(kSuccess, multi_.SearchSentence(&sentences));
  ASSERT_FALSE(sentences.empty());
}

TEST_F(MultiRecognizerRun, LineWithoutReorderingKeepsItsOrder) {
  SetUp("disable_stroke_reorder=true\n", {{"a", "text=w"}});
  Trace line = MultiStrokesTrace({MultiZigzag(0, 0, 20, 100), MultiZigzag(300, 0, 20, 100)});
  ASSERT_EQ(kSuccess, multi_.Run(&line, nullptr, nullptr));
  EXPECT_EQ((std::vector<WordView>{{"w@0", {0}}, {"w@300", {1}}}), Words(multi_.line_lattice()));
}

TEST_F(MultiRecognizerRun, WordOrderReordererMapsBack) {
  SetUp("use_reorderer=true\ndisable_stroke_reorder=true\n", {{"a", "text=w"}});
  // By position the strokes are read as 2, 3, 0, 1. With the layout reordering switched off, only
  // the word-order reorderer changes the order, so its permutation alone must lead back to the
  // line's numbers.
  Trace line = MultiStrokesTrace({MultiZigzag(500, 0, 20, 100), MultiZigzag(600, 0, 20, 100), MultiZigzag(0, 0, 20, 100),
                            MultiZigzag(100, 0, 20, 100)});
  ASSERT_EQ(kSuccess, multi_.Run(&line, nullptr, nullptr));
  EXPECT_EQ((std::vector<WordView>{{"w@0", {2}}, {"w@100", {3}}, {"w@500", {0}}, {"w@600", {1}}}),
            Words(multi_.line_lattice()));
}

TEST_F(MultiRecognizerRun, WordExtractorWordsMapToTheLinesStrokes) {
  // Every gap is a word break; the words' strokes were written interleaved.
  SetUp("word_segmenter=ws.ini\n", {{"a", "text=w"}, {"b", "text=w"}},
        {{"MultiRecognizer/ws.ini", "binary=ws.bin\n"},
         {"MultiRecognizer/ws.bin", ForestBytes({{LeafTree(1), 3}})}});
  Trace line = MultiStrokesTrace({MultiZigzag(0, 0, 30, 100), MultiZigzag(400, 0, 30, 100), MultiZigzag(10, 0, 30, 100),
                            MultiZigzag(410, 0, 30, 100)});
  ASSERT_EQ(kSuccess, multi_.Run(&line, nullptr, nullptr));
  // The grouping counts positions in the word-ordered ink, not strokes of the line. That ink holds
  // strokes 0, 2, 1, 3, so positions {0,1} and {2,3} become the line's strokes {0,2} and {1,3} in
  // the lattice below.
  EXPECT_EQ((std::vector<std::vector<unsigned int>>{{0, 1}, {2, 3}}), multi_.word_grouping());
  // One entry for each of the two sub-recognizers: both were given the line as two words.
  EXPECT_EQ((std::vector<size_t>{2, 2}), TheJournal().words);
  EXPECT_EQ((std::vector<WordView>{{"w@0", {0, 2}}, {"w@400", {1, 3}}}),
            Words(multi_.line_lattice()));
  // The extractor's record, read in place, is let go after the line: its
  // word-ordered copy of the ink is not held till the next call.
  const auto* extractor = dynamic_cast<const RfWordExtractor*>(multi_.word_extractor().get());
  ASSERT_NE(nullptr, extractor);
  EXPECT_TRUE(extractor->result().word_trace.Empty());
  EXPECT_TRUE(extractor->result().words.empty());

  // Words written in order: the word-ordered ink equals the line, which the
  // sub-recognizers read instead; the same words and strokes come out.
  Trace ordered = MultiStrokesTrace({MultiZigzag(0, 0, 30, 100), MultiZigzag(10, 0, 30, 100),
                                     MultiZigzag(400, 0, 30, 100), MultiZigzag(410, 0, 30, 100)});
  ASSERT_EQ(kSuccess, multi_.Run(&ordered, nullptr, nullptr));
  EXPECT_EQ((std::vector<std::vector<unsigned int>>{{0, 1}, {2, 3}}), multi_.word_grouping());
  EXPECT_EQ((std::vector<WordView>{{"w@0", {0, 1}}, {"w@400", {2, 3}}}),
            Words(multi_.line_lattice()));
  EXPECT_TRUE(extractor->result().word_trace.Empty());
}

TEST_F(MultiRecognizerRun, UnclosedLineAndEmptyStrokesKeepTheirNumbers) {
  SetUp("", {{"a", "text=w"}});
  // Stroke 0 right, stroke 1 empty, stroke 2 left and not closed.
  Trace line;
  for (const auto& [x, y] : MultiZigzag(500, 0, 20, 100)) line.PushBack(P(x, y));
  // The first mark closes the right stroke and the second closes a stroke without points. The
  // empty stroke still counts, which makes the left stroke number 2; dropping it without keeping
  // its number would report 1.
  line.PushBack(testing::Attrib(1));
  line.PushBack(testing::Attrib(1));
  for (const auto& [x, y] : MultiZigzag(0, 0, 20, 100)) line.PushBack(P(x, y));
  ASSERT_EQ(kSuccess, multi_.Run(&line, nullptr, nullptr));
  EXPECT_EQ((std::vector<WordView>{{"w@0", {2}}, {"w@500", {0}}}), Words(multi_.line_lattice()));
}

TEST_F(MultiRecognizerRun, FailingSubRecognizersAreDropped) {
  // "b" reports a failure and "c" throws. Neither may end the line as long as one engine delivers.
  SetUp("", {{"a", "text=a"}, {"b", "text=b\nfail_run=1"}, {"c", "text=c\nthrow=1"}});
  Trace line = MultiRightThenLeft();
  ASSERT_EQ(kSuccess, multi_.Run(&line, nullptr, nullptr));
  // Only "a" delivered: its candidates alone, averaged over the one
  // remaining lattice.
  EXPECT_EQ((std::vector<WordView>{{"a@0", {1}}, {"a@500", {0}}}), Words(multi_.line_lattice()));
  // The divisor is the number of lattices that remain. Counting the two dropped engines as well
  // would give 4641 / 3 = 1547.
  EXPECT_EQ(4641, multi_.line_lattice()[0].At(0, 0).candidates[0].score);
  EXPECT_EQ(1u, multi_.line_lattice()[0].At(0, 0).candidates.size());
}

TEST_F(MultiRecognizerRun, LineFailures) {
  const std::map<std::string, std::string> words = {
      {"MultiRecognizer/ws.ini", "binary=ws.bin\n"},
      {"MultiRecognizer/ws.bin", ForestBytes({{LeafTree(1), 3}})}};
  struct Case {
    const char* aim;
    std::map<std::string, std::string> scripts;
    std::string keys;
    std::map<std::string, std::string> entries;
  };
  // The same bad stroke index is tried on three ways back to the line's numbers: the default one,
  // the word extractor's stroke order and the word-order reorderer's permutation. Each must refuse
  // an index beyond its range instead of reading past it.
  const std::vector<Case> cases = {
      {"every sub-recognizer fails", {{"a", "fail_run=1"}, {"b", "throw=1"}}, "", {}},
      {"a stroke index the line does not have", {{"a", "bad_stroke=1"}}, "", {}},
      {"a stroke index past the word extractor's stroke order", {{"a", "bad_stroke=1"}},
       "word_segmenter=ws.ini\n", words},
      {"a stroke index past the word-order reorderer's order", {{"a", "bad_stroke=1"}},
       "use_reorderer=true\ndisable_stroke_reorder=true\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    ScriptedMultiRecognizer multi;
    std::string names;
    for (const auto& [name, script] : c.scripts) names += name + ",";
    std::map<std::string, std::string> entries = MultiEngines(c.scripts);
    entries.insert(c.entries.begin(), c.entries.end());
    const std::string ini = MultiIni("libcursive=" + names + "\n" + c.keys);
    ASSERT_EQ(kSuccess, multi.Initialize(LineSetting(), MultiResources(ini, entries)));
    Trace line = MultiRightThenLeft();
    EXPECT_EQ(kFailure, multi.Run(&line, nullptr, nullptr));
    // A failed line leaves no partly mapped lattice for a later sentence search.
    EXPECT_TRUE(multi.line_lattice().empty());
  }
}

// Single-character ink goes to the sub-recognizers like any line (the
// cursive recognizer reads the ink type itself) and gives the same lattice.
TEST_F(MultiRecognizerRun, SingleCharacterInkIsRecognized) {
  SetUp("", {{"a", "text=w"}});
  Trace line = MultiRightThenLeft();
  ASSERT_EQ(kSuccess, multi_.Run(&line, nullptr, nullptr));
  // The words are kept as a copy, because the next Run replaces the lattice they were read from.
  const std::vector<WordView> as_line = Words(multi_.line_lattice());
  // The ink type is changed in the setting after Initialize, so the next line has to pick it up
  // without a new set-up.
  multi_.setting()->ink_type = InkContext::kType0;
  ASSERT_EQ(kSuccess, multi_.Run(&line, nullptr, nullptr));
  EXPECT_EQ(as_line, Words(multi_.line_lattice()));
  Readings sentences;
  ASSERT_EQ(kSuccess, multi_.SearchSentence(&sentences));
  EXPECT_FALSE(sentences.empty());
}

TEST_F(MultiRecognizerRun, EverySubRecognizerOnItsOwnThread) {
  // Each Run waits until all three have started: they can only all succeed
  // when they run at the same time.
  SetUp("", {{"a", "text=a\nbarrier=1"}, {"b", "text=b\nbarrier=1"}, {"c", "text=c\nbarrier=1"}});
  // SetUp has just reset the journal to 0, so the barrier's count of three must be set after it
  // and before Run.
  TheJournal().Reset(3);
  Trace line = MultiRightThenLeft();
  ASSERT_EQ(kSuccess, multi_.Run(&line, nullptr, nullptr));
  const std::vector<std::thread::id> threads = TheJournal().threads;
  ASSERT_EQ(3u, threads.size());
  // The barrier keeps all three threads alive at once, so their ids must differ; without it an id
  // could be reused after a thread had ended. The calling thread must not run an engine itself.
  for (size_t i = 0; i < threads.size(); ++i) {
    EXPECT_NE(std::this_thread::get_id(), threads[i]);
    for (size_t j = i + 1; j < threads.size(); ++j) EXPECT_NE(threads[i], threads[j]);
  }
  const std::vector<WordView> words = Words(multi_.line_lattice());
  ASSERT_EQ(2u, words.size());
  // Three different texts share the cell of the first word and stay separate candidates; equal
  // texts would have been merged into one.
  EXPECT_EQ(3u, multi_.line_lattice()[0].At(0, 0).candidates.size());
}

// The fused lattice as text: every candidate's text, score and strokes.
std::string DescribeLattice(const LineLattice& lattice) {
  // Each cell ends in "|" even when it has no candidates, so a candidate that moves to another
  // cell changes the text. Candidates are written in their stored order, which makes a mere change
  // of order visible too. Copying wide characters into a narrow string suits only the plain ASCII
  // texts used here.
  std::string out;
  for (const TriangularMatrix<RecoBlock>& group : lattice) {
    out += "[";
    for (const RecoBlock& cell : group.cells) {
      for (const Candidate& c : cell.candidates) {
        out += std::string(c.text.begin(), c.text.end()) + ":" + std::to_string(c.score) + ":";
        for (unsigned int s : c.strokes) out += std::to_string(s) + ",";
        out += " ";
      }
      out += "|";
    }
    out += "]";
  }
  return out;
}

TEST(MultiRecognizerTiming, ResultDoesNotDependOnWhichThreadFinishesFirst) {
  // Each row gives the turns of p, q and r in that order: {1, 2, 0} lets r finish first, then p,
  // then q.
  const std::vector<std::vector<int>> finish_orders = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}};
  std::string first;
  for (const std::vector<int>& turns : finish_orders) {
    std::map<std::string, std::string> scripts;
    // p and r read the same text with different scores, 2000 and 4000, so their candidates merge,
    // while q's stays apart. A fusion that followed the order of finishing could then show it in
    // the order or the strokes of the candidates.
    const char* texts[] = {"a", "b", "a"};
    for (int r = 0; r < 3; ++r) {
      scripts[std::string(1, static_cast<char>('p' + r))] =
          std::string("text=") + texts[r] + "\nscore=" + std::to_string(1000 * (r + 2)) +
          "\nturn=" + std::to_string(turns[static_cast<size_t>(r)]);
    }
    ScriptedMultiRecognizer multi;
    ASSERT_EQ(kSuccess, multi.Initialize(LineSetting(),
                                         MultiResources(MultiIni("libcursive=p,q,r\n"), MultiEngines(scripts))));
    TheJournal().Reset(0);
    Trace line = MultiRightThenLeft();
    ASSERT_EQ(kSuccess, multi.Run(&line, nullptr, nullptr));
    const std::string described = DescribeLattice(multi.line_lattice());
    // The first pass supplies the reference and is compared with itself; the two later finish
    // orders do the real checking.
    if (first.empty()) first = described;
    EXPECT_EQ(first, described);
  }
  // Identical descriptions would prove little if readings were lost in every pass, so both texts
  // must appear at the first word.
  EXPECT_NE(std::string::npos, first.find("a@0"));
  EXPECT_NE(std::string::npos, first.find("b@0"));
}

}  // namespace
}  // namespace varnel::hwr
