// The Vantor recognizer's pipeline: set-up per locale, the direct path, the
// engine runs per cell and the word search, with the stand-in engine.
#include <gtest/gtest.h>

#include <string>

#include "hwr/src/hwr/search/cyrillic_optimal_path.h"
#include "hwr/src/hwr/search/greek_optimal_path.h"
#include "hwr/src/hwr/search/hebrew_optimal_path.h"
#include "hwr/src/hwr/search/latin_optimal_path.h"
#include "hwr/src/hwr/tests/vantor_test_util.h"

namespace varnel::hwr {
namespace vantor_recognizer_test {
namespace {

using vantor_test::Cand;
using vantor_test::NoResources;
using vantor_test::ScriptedEngine;
using vantor_test::Settings;
using vantor_test::StrokeCount;
using vantor_test::Strokes;

// Runs Vantor recognizers against an engine whose answers are written as lambdas in the test.
// ScriptedEngine must exist before Initialize; after that a test sets Script().run, which may be
// swapped between runs, and reads back the traces the engine was given. Locales on the direct path
// turn the engine's first list into one block, while the others build a cell matrix, run the
// engine per inked cell and let a single word searcher join the results. A segmented Run needs its
// DataMap filled by RunLineFeatures first. The script's trace list keeps growing over successive
// runs.
hostsub::DynamicEngineScript& Script() { return hostsub::EngineScript(); }

// Answers every cell with "<stroke count>" and "x", unless told otherwise.
void AnswerByStrokeCount() {
  // The text is the stroke count, so a block's first candidate shows which cell trace the engine
  // received: a cell over two strokes reads "2".
  Script().run = [](const TraceBase<Point>& trace, DataMap*, Readings* readings) {
    const int strokes = StrokeCount(trace);
    readings->push_back({Cand(std::to_wstring(strokes), 0.9), Cand(L"x", 0.1)});
    return kSuccess;
  };
}

// Walks a table of locales and identifies the searcher by dynamic_cast, since the managers expose
// their modules only through base pointers.
TEST(VantorSetUp, LocalePicksTheWordSearcherAndTheDirectPath) {
  ScriptedEngine engine;
  struct Case {
    LocaleCode::IsoCode locale;
    const char* searcher;  // nullptr: direct path
  };
  // vi_VN and kNoLocale both expect Latin, so a missing locale still gets a full segmenting set-up
  // and not the direct path.
  const Case cases[] = {
      {LocaleCode::hi_IN, nullptr},        {LocaleCode::bn_BD, nullptr},
      {LocaleCode::be_BY, "Cyrillic"},     {LocaleCode::bg_BG, "Cyrillic"},
      {LocaleCode::kk_KZ, "Cyrillic"},     {LocaleCode::mk_MK, "Cyrillic"},
      {LocaleCode::mn_MN, "Cyrillic"},     {LocaleCode::ru_RU, "Cyrillic"},
      {LocaleCode::uk_UA, "Cyrillic"},     {LocaleCode::el_GR, "Greek"},
      {LocaleCode::he_IL, "Hebrew"},       {LocaleCode::en_US, "Latin"},
      {LocaleCode::vi_VN, "Latin"},        {LocaleCode::kNoLocale, "Latin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.locale));
    // A new recognizer per row keeps modules of the previous locale from satisfying this row's
    // checks.
    Vantor recognizer;
    ASSERT_EQ(kSuccess, recognizer.Initialize(Settings(c.locale), NoResources()));
    // Both managers must be empty here, and the continue keeps the code below from indexing
    // modules that do not exist.
    if (c.searcher == nullptr) {
      EXPECT_TRUE(recognizer.character_segmenters().Empty());
      EXPECT_TRUE(recognizer.word_searchers().Empty());
      continue;
    }
    // These sizes are asserted, not just expected, because modules[0] to modules[2] are indexed
    // below.
    ASSERT_EQ(3u, recognizer.character_segmenters().Size());
    ASSERT_EQ(1u, recognizer.word_searchers().Size());
    WordSearcher* searcher = recognizer.word_searchers().modules[0].get();
    const std::string kind = c.searcher;
    // Comparing all four casts with the expected kind also proves the negative: a searcher class
    // derived from another listed one would match twice and fail.
    EXPECT_EQ(kind == "Cyrillic", dynamic_cast<CyrillicOptimalPath*>(searcher) != nullptr);
    EXPECT_EQ(kind == "Greek", dynamic_cast<GreekOptimalPath*>(searcher) != nullptr);
    EXPECT_EQ(kind == "Hebrew", dynamic_cast<HebrewOptimalPath*>(searcher) != nullptr);
    EXPECT_EQ(kind == "Latin", dynamic_cast<LatinOptimalPath*>(searcher) != nullptr);
    // The segmenters were initialised with the module's records.
    EXPECT_NE(nullptr, recognizer.character_segmenters().modules[0]->setting());
    // The real steps, in their order.
    EXPECT_NE(nullptr, dynamic_cast<MakePart*>(recognizer.character_segmenters().modules[0].get()));
    EXPECT_NE(nullptr, dynamic_cast<SortPart*>(recognizer.character_segmenters().modules[1].get()));
    EXPECT_NE(nullptr, dynamic_cast<MakeMatrix*>(recognizer.character_segmenters().modules[2].get()));
  }
}

// Initialize must replace the modules of an earlier call. If it appended, the second call would
// leave 6 segmenters and 2 searchers, and Run fails unless there is exactly one searcher.
TEST(VantorSetUp, RepeatedInitializeStartsFromEmptyManagers) {
  ScriptedEngine engine;
  LatinVantor recognizer;
  ASSERT_EQ(kSuccess, recognizer.Initialize(Settings(LocaleCode::en_US), NoResources()));
  ASSERT_EQ(kSuccess, recognizer.Initialize(Settings(LocaleCode::ru_RU), NoResources()));
  EXPECT_EQ(3u, recognizer.character_segmenters().Size());
  ASSERT_EQ(1u, recognizer.word_searchers().Size());
  // The type check shows that the one searcher left belongs to the second locale, which the size
  // alone could not tell.
  EXPECT_NE(nullptr, dynamic_cast<CyrillicOptimalPath*>(recognizer.word_searchers().modules[0].get()));
  // A locale without segmentation empties them again.
  ASSERT_EQ(kSuccess, recognizer.Initialize(Settings(LocaleCode::hi_IN), NoResources()));
  EXPECT_TRUE(recognizer.character_segmenters().Empty());
  EXPECT_TRUE(recognizer.word_searchers().Empty());
}

TEST(VantorSetUp, FailuresAnswerOne) {
  {
    ScriptedEngine engine;
    Vantor recognizer;  // no engine library in this directory
    // The set-up fails on the library path, and the same recognizer is then run to show that Run
    // answers with an error too when Initialize did not succeed.
    EXPECT_EQ(kFailure, recognizer.Initialize(Settings(LocaleCode::en_US, "/nonexistent/"), NoResources()));
    TraceBase<Point> line = Strokes({{{0, 0}}});
    DataMap data;
    Readings readings{{Cand(L"old", 1)}};
    EXPECT_EQ(kFailure, recognizer.Run(&line, &data, &readings));
  }
  {
    ScriptedEngine engine;
    // Set before Initialize, because the failure here must come from the engine's own start while
    // the settings path is the usual one.
    Script().initialize_result = kFailure;
    Vantor recognizer;
    EXPECT_EQ(kFailure, recognizer.Initialize(Settings(LocaleCode::en_US), NoResources()));
  }
}

// On the direct path the engine's lists are not merged: two lists go in, and one block with the
// first list's two candidates comes out.
TEST(VantorDirectPath, OneBlockWithTheEnginesFirstList) {
  ScriptedEngine engine;
  Script().run = [](const TraceBase<Point>&, DataMap*, Readings* readings) {
    // The first candidate has no stroke indices and the second has {1}, which covers both ways a
    // candidate's strokes are settled.
    readings->push_back({Cand(L"\u0915", 0.8), Cand(L"\u0916", 0.4, {1})});
    readings->push_back({Cand(L"unused", 1.0)});
    return kSuccess;
  };
  Vantor recognizer;
  ASSERT_EQ(kSuccess, recognizer.Initialize(Settings(LocaleCode::hi_IN), NoResources()));
  // Three strokes, so a candidate that stands for the whole line must end up with {0, 1, 2}.
  TraceBase<Point> line = Strokes({{{0, 0}, {1, 1}}, {{5, 0}}, {{9, 0}, {9, 9}}});
  DataMap data;
  // The old block must be gone after a successful run; if it were kept, the size check below would
  // see 2 blocks.
  Readings readings{{Cand(L"stale", 1)}};
  ASSERT_EQ(kSuccess, recognizer.Run(&line, &data, &readings));
  ASSERT_EQ(1u, readings.size());
  ASSERT_EQ(2u, readings[0].size());
  // Without indices a candidate stands for all strokes; given ones stay.
  EXPECT_EQ((std::vector<unsigned int>{0, 1, 2}), readings[0][0].strokes);
  EXPECT_EQ(3, readings[0][0].stroke_count);
  EXPECT_EQ((std::vector<unsigned int>{1}), readings[0][1].strokes);
  // The count follows the index list: one given index makes it 1, although the line has three
  // strokes.
  EXPECT_EQ(1, readings[0][1].stroke_count);

  // An engine failure clears the blocks and answers 1.
  Script().run = [](const TraceBase<Point>&, DataMap*, Readings*) { return kNotSupported; };
  // The engine's kNotSupported is not passed on; callers of Run see kFailure for it.
  EXPECT_EQ(kFailure, recognizer.Run(&line, &data, &readings));
  EXPECT_TRUE(readings.empty());
  // Success without any list is an empty block.
  Script().run = [](const TraceBase<Point>&, DataMap*, Readings*) { return kSuccess; };
  ASSERT_EQ(kSuccess, recognizer.Run(&line, &data, &readings));
  ASSERT_EQ(1u, readings.size());
  EXPECT_TRUE(readings[0].empty());
}

// RunEngine must not touch the caller's list before the engine has succeeded, so the candidate put
// in beforehand survives the failure.
TEST(VantorRunEngine, KeepsCandidatesWhenTheEngineFails) {
  ScriptedEngine engine;
  Vantor recognizer;
  ASSERT_EQ(kSuccess, recognizer.Initialize(Settings(LocaleCode::hi_IN), NoResources()));
  Script().run = [](const TraceBase<Point>&, DataMap*, Readings*) { return kFailure; };
  TraceBase<Point> line = Strokes({{{0, 0}}});
  DataMap data;
  std::vector<Candidate> candidates{Cand(L"keep", 1)};
  EXPECT_EQ(kFailure, recognizer.RunEngine(&line, &data, &candidates));
  ASSERT_EQ(1u, candidates.size());
  EXPECT_EQ(L"keep", candidates[0].text);
}

// Three upright strokes give a triangle of 3 * 4 / 2 = 6 cells, where cell (i, j) spans strokes i
// to j. Emptying (0, 2) leaves five cells for the engine.
class VantorSegmentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kSuccess, recognizer_.Initialize(Settings(LocaleCode::en_US), NoResources()));
    line_ = Strokes({{{0, 0}, {0, 10}}, {{5, 0}, {5, 10}}, {{10, 0}, {10, 10}}});
    matrix_ = vantor_test::StrokeMatrix(line_);
    matrix_.At(0, 2) = character_segmenter::Cell();  // a cell without ink
  }

  // Members are built in this order and destroyed in reverse, so the engine is there before
  // recognizer_ and outlives it.
  ScriptedEngine engine_;
  Vantor recognizer_;
  TraceBase<Point> line_;
  DataMap data_;
  CellMatrix matrix_;
};

TEST_F(VantorSegmentsTest, EveryInkedCellIsRecognisedOnItsOwnStrokes) {
  AnswerByStrokeCount();
  TriangularMatrix<RecoBlock> lattice(5);  // resized to the matrix
  // Planted to see whether it survives. Cell (0, 0) gets candidates, and a flag is written only
  // for a cell that gets none, so the 7 is still there at the end.
  lattice.cells[0].flag = 7;
  ASSERT_EQ(kSuccess, recognizer_.RecognizeSegments(&line_, &data_, matrix_, &lattice));
  ASSERT_EQ(3u, lattice.n);
  ASSERT_EQ(6u, lattice.cells.size());
  // Five cells with ink, in storage order; (0, 2) is skipped.
  ASSERT_EQ(5u, Script().traces.size());
  // Strokes per inked cell: single strokes give 1, and the neighbour pairs (0, 1) and (1, 2) give
  // 2.
  const int expected_strokes[] = {1, 2, 1, 2, 1};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(expected_strokes[k], StrokeCount(Script().traces[k])) << k;
  // The cell trace of (0, 1): both strokes, each closed as in the line.
  EXPECT_EQ(6u, Script().traces[1].Size());
  EXPECT_TRUE(TraceBase<Point>::IsAttrib(Script().traces[1][2]));
  // Two points and a mark per stroke make 2 * 3 = 6 entries, so entry 3 is the first point of the
  // second stroke, at x 5.
  EXPECT_EQ(5, Script().traces[1][3].x);

  const RecoBlock& one = lattice.At(0, 1);
  ASSERT_EQ(2u, one.candidates.size());
  EXPECT_EQ(L"2", one.candidates[0].text);
  // The cell trace's own strokes, counted from 0.
  EXPECT_EQ((std::vector<unsigned int>{0, 1}), one.candidates[0].strokes);
  // The block carries the parts' positions.
  EXPECT_EQ((std::vector<unsigned int>{1, 2}), one.strokes);
  // The union of the two stroke boxes, x 0..0 and x 5..5, both y 0..10.
  EXPECT_EQ((Rect{0, 0, 5, 10}), one.box);
  EXPECT_EQ(0, one.flag);
  // The skipped cell keeps a default block; an existing block is replaced
  // only in what the cell gives.
  const RecoBlock& skipped = lattice.At(0, 2);
  EXPECT_TRUE(skipped.candidates.empty());
  EXPECT_EQ(1.0, skipped.weight);
  EXPECT_EQ((Rect{}), skipped.box);
  EXPECT_EQ(7, lattice.At(0, 0).flag);
}

// Flag 1 marks an inked cell for which the engine offered nothing. The last cell is exempt, and a
// cell without ink is not flagged either.
TEST_F(VantorSegmentsTest, CellsWithoutCandidatesAreFlaggedExceptTheLast) {
  Script().run = [](const TraceBase<Point>&, DataMap*, Readings* readings) {
    // One empty list with a success code, so this is an empty answer and not an engine failure.
    readings->emplace_back();
    return kSuccess;
  };
  TriangularMatrix<RecoBlock> lattice;
  ASSERT_EQ(kSuccess, recognizer_.RecognizeSegments(&line_, &data_, matrix_, &lattice));
  for (unsigned long k = 0; k < lattice.cells.size(); ++k) {
    SCOPED_TRACE(k);
    // Index finds the emptied cell (0, 2), so the loop does not depend on how the triangle is laid
    // out in storage.
    const bool inked = k != TriangularMatrix<RecoBlock>::Index(3, 0, 2);
    const bool last = k + 1 == lattice.cells.size();
    EXPECT_EQ(inked && !last ? 1 : 0, lattice.cells[k].flag);
    EXPECT_EQ(1.0, lattice.cells[k].weight);
    EXPECT_TRUE(lattice.cells[k].candidates.empty());
    // Strokes are filled in for inked cells even when no candidate came back.
    EXPECT_EQ(inked, !lattice.cells[k].strokes.empty());
  }
  EXPECT_EQ((Rect{10, 0, 10, 10}), lattice.At(2, 2).box);
}

TEST_F(VantorSegmentsTest, EngineFailureStopsWithItsCode) {
  int calls = 0;
  Script().run = [&calls](const TraceBase<Point>&, DataMap*, Readings* readings) {
    // The third engine call is for cell (1, 1), since (0, 2) has no ink and makes no call.
    if (++calls == 3) return kNotSupported;
    readings->push_back({Cand(L"a", 1)});
    return kSuccess;
  };
  TriangularMatrix<RecoBlock> lattice;
  // The engine's code reaches RecognizeSegments as RunEngine's failure.
  EXPECT_EQ(kFailure, recognizer_.RecognizeSegments(&line_, &data_, matrix_, &lattice));
  // Work done before the failure stays in the lattice; RecognizeSegments does not roll it back.
  EXPECT_FALSE(lattice.cells[0].candidates.empty());
  EXPECT_FALSE(lattice.cells[1].candidates.empty());
  // Cell (0, 2) has no ink; (1, 1) failed and later cells keep defaults.
  EXPECT_TRUE(lattice.cells[3].candidates.empty());
  EXPECT_TRUE(lattice.cells[5].candidates.empty());
  // Run turns the code into 1 and leaves no blocks.
  calls = 0;
  // Run builds its own matrix from the line features and does not use matrix_. With the counter
  // back at 0, its third engine call fails again.
  DataMap data;
  ASSERT_TRUE(vantor_test::RunLineFeatures(&line_, &data));
  Readings readings;
  EXPECT_EQ(kFailure, recognizer_.Run(&line_, &data, &readings));
  EXPECT_TRUE(readings.empty());
}

TEST(VantorRun, SegmentsAndSearchesTheWords) {
  ScriptedEngine engine;
  // Single strokes read as letters of "cat"; any merged cell reads "#".
  Script().run = [](const TraceBase<Point>& trace, DataMap*, Readings* readings) {
    // A merged cell scores only 0.01, so the path over three single strokes wins against any path
    // that joins strokes.
    if (StrokeCount(trace) != 1) {
      readings->push_back({Cand(L"#", 0.01)});
      return kSuccess;
    }
    const wchar_t* letters[] = {L"c", L"a", L"t"};
    // The strokes start at x 0, 10 and 20, which gives index 0, 1 and 2; a stroke starting at 30
    // would read past the letters.
    const int index = trace[0].x / 10;
    readings->push_back({Cand(letters[index], 0.9), Cand(L"o", 0.2)});
    return kSuccess;
  };
  Vantor recognizer;
  ASSERT_EQ(kSuccess, recognizer.Initialize(Settings(LocaleCode::en_US), NoResources()));
  TraceBase<Point> line = Strokes({{{0, 0}, {3, 10}}, {{10, 0}, {13, 10}}, {{20, 0}, {23, 10}}});
  DataMap data;
  ASSERT_TRUE(vantor_test::RunLineFeatures(&line, &data));
  Readings readings;
  ASSERT_EQ(kSuccess, recognizer.Run(&line, &data, &readings));
  // One block per matrix, the best word first.
  ASSERT_EQ(1u, readings.size());
  ASSERT_FALSE(readings[0].empty());
  EXPECT_EQ(L"cat", readings[0][0].text);
}

// Gives the test its hands on the word searcher manager.
class OpenVantor : public Vantor {
 public:
  // Opens word_searchers_ for changes after Initialize, which leaves exactly one searcher for
  // en_US.
  WordSearcherManager& searchers() { return word_searchers_; }
};

// The searcher count is checked only after the cells are recognised, so a wrong count still costs
// the full engine work. Both two searchers and none are tried.
TEST(VantorRun, WithoutExactlyOneWordSearcherRunFailsAfterTheEngineWork) {
  ScriptedEngine engine;
  AnswerByStrokeCount();
  OpenVantor recognizer;
  ASSERT_EQ(kSuccess, recognizer.Initialize(Settings(LocaleCode::en_US), NoResources()));
  TraceBase<Point> line = Strokes({{{0, 0}, {0, 10}}, {{5, 0}, {5, 10}}});
  DataMap data;
  ASSERT_TRUE(vantor_test::RunLineFeatures(&line, &data));
  Readings readings;
  recognizer.searchers().AddModule(new LatinOptimalPath());
  EXPECT_EQ(kFailure, recognizer.Run(&line, &data, &readings));
  // Two strokes make 2 * 3 / 2 = 3 cells. The second run adds three more traces to the same list,
  // hence 6 below.
  EXPECT_EQ(3u, Script().traces.size());
  recognizer.searchers().Clear();
  EXPECT_EQ(kFailure, recognizer.Run(&line, &data, &readings));
  EXPECT_EQ(6u, Script().traces.size());
  EXPECT_TRUE(readings.empty());
}

}  // namespace
}  // namespace vantor_recognizer_test
}  // namespace varnel::hwr
