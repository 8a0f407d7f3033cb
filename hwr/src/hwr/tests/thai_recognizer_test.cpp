// The Thai recognizer with the scripted stand-in engine "libinkora-hwth":
// set-up, score normalisation, the candidate rules and whole lines through
// the real segmenters and the Thai word searcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwr/src/base/tests/temp_dir.h"
#include "hwr/src/hwr/api/v1/impl/engine_impl.h"
#include "hwr/src/hwr/api/v1/impl/ink_context_impl.h"
#include "hwr/src/hwr/api/v1/impl/recognition_result_impl.h"
#include "hwr/src/hwr/api/v1/impl/text_recognizer_impl.h"
#include "hwr/src/hwr/feature_extractor/segmentbound.h"
#include "hwr/src/hwr/feature_extractor/stroke_features.h"
#include "hwr/src/hwr/recognizer/thai/thai_recognizer.h"
#include "hwr/src/hwr/search/thai_optimal_path.h"
#include "hwr/src/hwr/tests/search_test_util.h"
#include "hwr/src/hwr/tests/test_modules.h"
#include "hwr/src/hwr/tests/vantor_test_util.h"

namespace varnel::hwr {
namespace {

using vantor_test::Cand;
using vantor_test::StrokeCount;
using vantor_test::Strokes;

constexpr wchar_t kKoKai = 0x0E01;
const std::wstring kPhinthu(1, 0x0E3A);
const std::wstring kOne = L"1";

hostsub::DynamicEngineScript& Script() { return hostsub::EngineScript(); }

SettingPtr ThaiSettings(InkContext::InkType ink_type = InkContext::kType1, const std::string& dir = vantor_test::EngineDir()) {
  SettingPtr setting = vantor_test::Settings(LocaleCode::th_TH, dir, ink_type);
  setting->candidate_count = 10;
  setting->line_box = Rect{0, 0, 1000, 150};
  return setting;
}

ResourceData ThaiDictionary() {
  return search_test::Resources({{"Dictionary/dict.tst", search_test::TstWords({std::wstring(1, kKoKai)})}});
}

std::vector<std::wstring> Texts(const std::vector<Candidate>& list) {
  std::vector<std::wstring> out;
  for (const Candidate& c : list) out.push_back(c.text);
  return out;
}

class ThaiTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(kSuccess, recognizer_.Initialize(ThaiSettings(), ThaiDictionary())); }

  vantor_test::ScriptedEngine engine_;
  ThaiRecognizer recognizer_;
};

TEST(ThaiSetUp, ModulesInOrderAndFailures) {
  vantor_test::ScriptedEngine engine;
  ThaiRecognizer recognizer;
  EXPECT_EQ(std::string("libinkora-hwth"), recognizer.GetLibraryName());
  // Without Initialize there is no word searcher.
  TraceBase<Point> line = Strokes({{{0, 0}, {0, 10}}});
  DataMap data;
  Readings readings;
  EXPECT_EQ(kFailure, recognizer.Run(&line, &data, &readings));
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(kSuccess, recognizer.Initialize(ThaiSettings(), ThaiDictionary()));
    const auto& steps = recognizer.character_segmenters().modules;
    ASSERT_EQ(3u, steps.size());
    EXPECT_NE(nullptr, dynamic_cast<ThaiMakePart*>(steps[0].get()));
    EXPECT_NE(nullptr, dynamic_cast<SortPart*>(steps[1].get()));
    EXPECT_NE(nullptr, dynamic_cast<ThaiMakeMatrix*>(steps[2].get()));
    ASSERT_EQ(1u, recognizer.word_searchers().Size());
    EXPECT_NE(nullptr, dynamic_cast<ThaiOptimalPath*>(recognizer.word_searchers().modules[0].get()));
  }
  EXPECT_EQ(2, Script().created);  // each Initialize loads the engine afresh
  // No engine library, or a searcher without its dictionary.
  ThaiRecognizer missing;
  EXPECT_EQ(kFailure, missing.Initialize(ThaiSettings(InkContext::kType1, "/nonexistent/"), ThaiDictionary()));
  ThaiRecognizer no_dictionary;
  EXPECT_EQ(kFailure, no_dictionary.Initialize(ThaiSettings(), search_test::Resources({})));
}

TEST(ThaiNormalize, RawScoresOntoTheCommonScale) {
  ThaiRecognizer recognizer;
  const std::pair<double, double> cases[] = {
      {65535.0, 0.0}, {0.0, 5000.0}, {65535.5, Candidate::kInf}, {-1.0, 5000.0}, {32767.5, 2500.0}};
  for (const auto& [raw, expected] : cases) {
    EXPECT_NEAR(expected, recognizer.normalizer().Normalize(raw), 1e-9) << raw;
  }
}

TEST(ThaiStrokes, CountsAndMarkSets) {
  EXPECT_EQ(0u, GetStrokeCount(TraceBase<Point>()));
  EXPECT_EQ(2u, GetStrokeCount(Strokes({{{0, 0}}, {{1, 1}}})));
  TraceBase<Point> open = Strokes({{{0, 0}}});
  open.PushBack(Point{5, 5, 0});  // a last stroke without its end entry
  EXPECT_EQ(2u, GetStrokeCount(open));
  EXPECT_EQ(2, FindLowerMark(0x0E3A));
  EXPECT_EQ(-1, FindLowerMark(0x0E31));
  EXPECT_EQ(0, FindUpperMark(0x0E31));
  EXPECT_EQ(13, FindUpperMark(0x0E4B));
  DataMap data;
  EXPECT_EQ(nullptr, FindBaseLineData(data));
  data.SetModuleData("BaseLine", 3);
  EXPECT_THROW(FindBaseLineData(data), boost::bad_any_cast);
}

TEST_F(ThaiTest, PhinthuAgainstDigitOne) {
  // Line height 150: a segment below 10 units is short.
  const TraceBase<Point> small = Strokes({{{0, 0}, {3, 5}, {1, 8}, {2, 9}}});
  const TraceBase<Point> tall = Strokes({{{0, 0}, {3, 50}, {1, 80}, {2, 90}}});
  const TraceBase<Point> tall_dot = Strokes({{{0, 0}, {3, 50}, {1, 80}}});
  struct Case {
    const char* what;
    const TraceBase<Point>* segment;
    std::vector<Candidate> in;
    std::vector<std::wstring> texts;
    double first_score;
  };
  const Case cases[] = {
      {"found third: texts exchanged", &small, {Cand(kOne, 800), Cand(L"x", 700), Cand(kPhinthu, 600)},
       {kPhinthu, L"x", kOne}, 800},
      {"not found: inserted above", &small, {Cand(kOne, 800), Cand(L"x", 700)}, {kPhinthu, kOne, L"x"}, 900},
      {"tall with four points: stays", &tall, {Cand(kOne, 800), Cand(kPhinthu, 600)}, {kOne, kPhinthu}, 800},
      {"tall with three points", &tall_dot, {Cand(kOne, 800)}, {kPhinthu, kOne}, 900},
      {"already phinthu", &small, {Cand(kPhinthu, 800), Cand(kOne, 700)}, {kPhinthu, kOne}, 800},
      {"another top", &small, {Cand(L"x", 800), Cand(kPhinthu, 600)}, {L"x", kPhinthu}, 800},
  };
  for (const Case& c : cases) {
    std::vector<Candidate> list = c.in;
    EXPECT_EQ(kSuccess, recognizer_.CheckPhinthu(*c.segment, &list));
    EXPECT_EQ(c.texts, Texts(list)) << c.what;
    EXPECT_EQ(c.first_score, list[0].score) << c.what;
  }
  std::vector<Candidate> empty;
  EXPECT_EQ(kSuccess, recognizer_.CheckPhinthu(small, &empty));
  EXPECT_TRUE(empty.empty());
}

// Answers a single stroke by its first point's x: below 100 `first`,
// otherwise `second`; each answer a list of the given texts.
void AnswerStrokes(std::vector<std::wstring> first, std::vector<std::wstring> second) {
  Script().run = [first, second](const TraceBase<Point>& trace, DataMap*, Readings* readings) {
    const auto& texts = trace[0].x < 100 ? first : second;
    std::vector<Candidate> list;
    for (const auto& t : texts) list.push_back(Cand(t, 100));
    readings->push_back(list);
    return kSuccess;
  };
}

TEST_F(ThaiTest, TwoStrokeRules) {
  const std::wstring e(1, 0x0E40), ae(1, 0x0E41), a(1, 0x0E30), bo(1, 0x0E1A), so_sua(1, 0x0E2A),
      so_rusi(1, 0x0E29), lo(1, 0x0E25), kho(1, 0x0E02);
  DataMap data;
  // SARA AE: both strokes read as SARA E.
  const TraceBase<Point> pair = Strokes({{{0, 0}, {10, 40}, {0, 80}}, {{200, 0}, {210, 40}, {200, 80}}});
  std::vector<Candidate> list{Cand(ae, 1000), Cand(L"x", 900)};
  AnswerStrokes({e}, {e});
  recognizer_.CheckSaraAe(pair, &data, &list);
  EXPECT_EQ(2000, list[0].score);
  list = {Cand(ae, 1000)};
  AnswerStrokes({e}, {L"x"});
  recognizer_.CheckSaraAe(pair, &data, &list);
  EXPECT_EQ(1000, list[0].score);
  // An engine failure ends the rule with 1; the list stays.
  Script().run = [](const TraceBase<Point>&, DataMap*, Readings*) { return kFailure; };
  EXPECT_EQ(kFailure, recognizer_.CheckSaraAe(pair, &data, &list));
  EXPECT_EQ(1000, list[0].score);

  // SARA A: five candidates are looked at, a sixth does not count.
  list = {Cand(a, 1000)};
  AnswerStrokes({L"1", L"2", L"3", L"4", bo}, {bo});
  recognizer_.CheckSaraA(pair, &data, &list);
  EXPECT_EQ(3000, list[0].score);
  list = {Cand(a, 1000)};
  AnswerStrokes({L"1", L"2", L"3", L"4", L"5", bo}, {bo});
  recognizer_.CheckSaraA(pair, &data, &list);
  EXPECT_EQ(1000, list[0].score);

  // SO SUA needs a straight second stroke; SO RUSI with KHO KHAI does not.
  const TraceBase<Point> touching = Strokes({{{0, 0}, {50, 40}, {0, 80}}, {{40, 10}, {80, 40}, {40, 70}}});
  list = {Cand(so_rusi, 1000)};
  AnswerStrokes({kho}, {L"x"});
  recognizer_.CheckSoSua(touching, &data, &list);
  EXPECT_EQ(2000, list[0].score);
  list = {Cand(so_sua, 1000)};
  AnswerStrokes({lo}, {L"x"});
  recognizer_.CheckSoSua(touching, &data, &list);
  EXPECT_EQ(1000, list[0].score);
  const TraceBase<Point> straight = Strokes({{{0, 0}, {50, 40}, {0, 80}}, {{40, 10}, {40, 40}, {40, 70}}});
  recognizer_.CheckSoSua(straight, &data, &list);
  EXPECT_EQ(2000, list[0].score);

  // An unscored top candidate is never scaled into the scored range.
  list = {Cand(ae, Candidate::kInf)};
  AnswerStrokes({e}, {e});
  recognizer_.CheckSaraAe(pair, &data, &list);
  EXPECT_EQ(Candidate::kInf, list[0].score);
}

TEST(ThaiRules, PenalizeDigits) {
  std::vector<Candidate> list{Cand(L"1", 1000), Cand(L"x", 900), Cand(std::wstring(1, 0x0E52), 700),
                              Cand(L"9", Candidate::kInf)};
  ThaiRecognizer::PenalizeDigits(&list);
  EXPECT_EQ(800, list[0].score);
  EXPECT_EQ(900, list[1].score);
  EXPECT_EQ(500, list[2].score);
  EXPECT_EQ(Candidate::kInf, list[3].score);
  // An unscored first candidate gives no reference.
  std::vector<Candidate> unscored{Cand(L"1", Candidate::kInf), Cand(L"2", 50)};
  ThaiRecognizer::PenalizeDigits(&unscored);
  EXPECT_EQ(50, unscored[1].score);
}

TEST_F(ThaiTest, RescoreMarks) {
  const std::wstring upper(1, 0x0E34), lower(1, 0x0E38);
  DataMap data;
  SegmentBound::DataType boxes;
  boxes.PushBack(Rect{0, 100, 50, 200});  // a consonant
  boxes.PushBack(Rect{10, 40, 40, 80});   // above it
  data.SetModuleData("SegmentBound", boxes);
  data.SetModuleData("BaseLine", BaseLine::DataType{100, 200});
  OverLapValue::DataType lists;
  lists.PushBack(MutableArray<OverLapValue::Data>());
  MutableArray<OverLapValue::Data> over;
  over.PushBack(OverLapValue::Data{0, 60});
  over.PushBack(OverLapValue::Data{-3, 90});  // an index without a box
  lists.PushBack(over);
  data.SetModuleData("OverLapValue", lists);

  // A cell overlapping nothing: every mark candidate is divided by 3.
  character_segmenter::Cell alone;
  alone.segment_indices = {0};
  std::vector<Candidate> list{Cand(upper, 900), Cand(L"x", 800), Cand(lower, 600),
                              Cand(L"y", Candidate::kInf)};
  ASSERT_EQ(kSuccess, recognizer_.RescoreMarks(&data, alone, &list));
  ASSERT_EQ(3u, list.size());  // the unscored one is dropped, never lifted
  EXPECT_EQ(L"x", list[0].text);
  EXPECT_EQ(300, list[1].score);
  EXPECT_EQ(200, list[2].score);

  // The mark above: ink below it (segment 0) makes a lower mark unlikely
  // and keeps an upper one.
  character_segmenter::Cell mark;
  mark.segment_indices = {1};
  list = {Cand(lower, 900), Cand(upper, 800)};
  ASSERT_EQ(kSuccess, recognizer_.RescoreMarks(&data, mark, &list));
  EXPECT_EQ(upper, list[0].text);
  EXPECT_EQ(800, list[0].score);
  EXPECT_EQ(100, list[1].score);

  // Without its records the rule leaves the list alone.
  DataMap none;
  list = {Cand(upper, 900), Cand(L"y", Candidate::kInf)};
  ASSERT_EQ(kSuccess, recognizer_.RescoreMarks(&none, alone, &list));
  EXPECT_EQ(2u, list.size());
  EXPECT_EQ(900, list[0].score);
}

TEST_F(ThaiTest, CellsBecomeBlocks) {
  const TraceBase<Point> line = Strokes({{{0, 0}, {0, 10}}, {{5, 0}, {5, 10}}});
  CellMatrix matrix = vantor_test::StrokeMatrix(line);
  matrix.At(0, 1) = character_segmenter::Cell();
  Script().run = [](const TraceBase<Point>& trace, DataMap*, Readings* readings) {
    readings->emplace_back();
    if (trace[0].x == 0) readings->back().push_back(Cand(std::wstring(1, kKoKai), 0));
    return kSuccess;
  };
  DataMap data;
  TriangularMatrix<RecoBlock> lattice;
  ASSERT_EQ(kSuccess, recognizer_.BuildBlockLattice(line, &data, matrix, &lattice));
  ASSERT_EQ(3u, lattice.cells.size());
  EXPECT_EQ(5000, lattice.At(0, 0).candidates.at(0).score);
  EXPECT_EQ((std::vector<unsigned int>{1}), lattice.At(0, 0).strokes);
  // The cell without ink keeps a default block; the last cell's empty list
  // is not flagged.
  EXPECT_TRUE(lattice.At(0, 1).candidates.empty());
  EXPECT_EQ(0, lattice.At(0, 1).flag);
  EXPECT_TRUE(lattice.At(1, 1).candidates.empty());
  EXPECT_EQ(0, lattice.At(1, 1).flag);
  EXPECT_EQ(2u, Script().traces.size());
  EXPECT_EQ(3u, Script().traces[0].Size());  // two points and the end entry
}

TEST_F(ThaiTest, LineWithABlockWithoutWordFails) {
  // Two groups far apart; the engine reads the left one and nothing on the
  // right one. A line whose block has no word is not read: the reading
  // would leave the right group's strokes out of every block.
  TraceBase<Point> line = Strokes({{{0, 0}, {4, 40}}, {{6, 0}, {10, 40}}, {{500, 0}, {504, 40}},
                                   {{506, 0}, {510, 40}}});
  DataMap data;
  ASSERT_TRUE(vantor_test::RunLineFeatures(&line, &data));
  Script().run = [](const TraceBase<Point>& trace, DataMap*, Readings* readings) {
    readings->emplace_back();
    if (trace[0].x < 100) readings->back().push_back(Cand(std::wstring(1, kKoKai), 100));
    return kSuccess;
  };
  Readings readings;
  EXPECT_EQ(kFailure, recognizer_.Run(&line, &data, &readings));
  ASSERT_NE(nullptr, data.FindModuleData<MakePart::DataType>("MakePart"));
  EXPECT_EQ(2u, data.FindModuleData<MakePart::DataType>("MakePart")->Size());
  // Both groups read: one list per group, the left one first.
  Script().run = [](const TraceBase<Point>&, DataMap*, Readings* readings) {
    readings->push_back({Cand(std::wstring(1, kKoKai), 100)});
    return kSuccess;
  };
  readings.clear();
  ASSERT_EQ(kSuccess, recognizer_.Run(&line, &data, &readings));
  ASSERT_EQ(2u, readings.size());
  EXPECT_EQ(kKoKai, readings[0].at(0).text.at(0));
  // An engine failure fails the line.
  Script().run = [](const TraceBase<Point>&, DataMap*, Readings*) { return kFailure; };
  readings.clear();
  EXPECT_EQ(kFailure, recognizer_.Run(&line, &data, &readings));
}

// A package naming "ThaiRecognizer" run through the text recognizer on two
// rows of writing: a row one of whose groups has no word comes back as an
// unread line naming its strokes, and the other row is still read.
class ThaiTextRecognizerTest : public testing::TextRecognizerFixture {
 protected:
  bool Compile() {
    std::string features;
    for (const std::string& name : vantor_test::LineFeatureNames()) {
      features += (features.empty() ? "" : ", ") + ("\"" + name + "\": \"\"");
    }
    tmp_.Write("th_TH/manifest.json",
               "{\"Version\": \"1.9.6\", \"LineSegmenter\": {\"BasicLineSegmenter\": \"\"}, "
               "\"FeatureExtractor\": {" +
                   features + "}, \"Recognizer\": {\"ThaiRecognizer\": \"\"}}");
    tmp_.Write("th_TH/Dictionary/dict.tst", search_test::TstWords({std::wstring(1, kKoKai)}));
    if (!context_->Load(tmp_ / "th_TH")) return false;
    context_->SetExternalLibraryPath(vantor_test::EngineDir());
    return recognizer_->Attach(context_) && recognizer_->Compile();
  }

  vantor_test::ScriptedEngine engine_script_;
};

TEST_F(ThaiTextRecognizerTest, RowWithAWordlessGroupIsAnUnreadLine) {
  ASSERT_TRUE(Compile());
  // Row 0: strokes 0, 1 (left group) and 2, 3 (right group, read as
  // nothing); row 1: strokes 4, 5.
  Script().run = [](const TraceBase<Point>& trace, DataMap*, Readings* readings) {
    readings->emplace_back();
    if (trace[0].x < 100) readings->back().push_back(Cand(std::wstring(1, kKoKai), 100));
    return kSuccess;
  };
  ink_->SetType(InkContext::kType2);
  ink_->AddTrace(Strokes({{{0, 0}, {4, 40}},
                          {{6, 0}, {10, 40}},
                          {{500, 0}, {504, 40}},
                          {{506, 0}, {510, 40}},
                          {{0, 200}, {4, 240}},
                          {{6, 200}, {10, 240}}}));
  ASSERT_TRUE(recognizer_->Run(ink_, result_));
  const auto& doc = result_->GetDocument();
  ASSERT_EQ(2u, doc.size());
  // The unread row: one block without candidates naming its four strokes.
  ASSERT_EQ(1u, doc[0].size());
  EXPECT_TRUE(doc[0][0].candidates.empty());
  EXPECT_EQ((std::vector<unsigned int>{0, 1, 2, 3}), doc[0][0].stroke_indices);
  // The read row.
  ASSERT_EQ(1u, doc[1].size());
  ASSERT_FALSE(doc[1][0].candidates.empty());
  EXPECT_EQ(std::wstring(1, kKoKai), doc[1][0].candidates[0].text);
  EXPECT_EQ((std::vector<unsigned int>{4, 5}), doc[1][0].stroke_indices);
}

}  // namespace
}  // namespace varnel::hwr
