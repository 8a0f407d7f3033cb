// Per-script rescoring of the Vantor recognizers and the Latin letter-size
// rule, as tables of cells and candidates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwr/src/hwr/feature_extractor/normalizevalue.h"
#include "hwr/src/hwr/feature_extractor/segmentbound.h"
#include "hwr/src/hwr/feature_extractor/baseline.h"
#include "hwr/src/hwr/feature_extractor/line_features.h"
#include "hwr/src/hwr/tests/vantor_test_util.h"

namespace varnel::hwr {
namespace {

using character_segmenter::Cell;
using vantor_test::Cand;

// MainSub class values (1 main, 2 sub) and marks.
constexpr int kMain = 0x1;
// Class and mark bits share one flag word and combine freely: a low sub stroke is kSub | kBelow =
// 0x202. A word of 0 has neither class.
constexpr int kSub = 0x2;
constexpr int kAbove = 0x100;
constexpr int kBelow = 0x200;

// A cell over strokes 0 .. flags.size() - 1 of a line whose MainSub flag
// words are `flags`; `points` points per stroke; box height `height`.
struct CellSpec {
  // One word per stroke, so the length of this list is also the stroke count that the rules for
  // punctuation look at.
  std::vector<int> flags;
  // Equal to the default NV of 100, so a row that leaves it alone stays clear of the rules that
  // lower thin characters under half NV.
  int height = 100;
  // A percentage taken off each score before the script rules: 10 leaves a factor of 0.9, and 0
  // changes nothing.
  float penalty = 0.0f;
  // Low enough that the Latin rule for a full stop with too many points stays quiet for one or two
  // strokes; it lets 5 points pass and lowers 6.
  int points = 2;
};

// Make fills the feature records in data_ and returns a cell whose ranges point into trace_. The
// next Make replaces both, so a cell must be used before another one is made.
class RescoringTest : public ::testing::Test {
 protected:
  // Builds the data map and the cell of `spec`, NV = 100 (half 50).
  Cell Make(const CellSpec& spec, int nv = 100) {
    MainSub::DataType flags;
    for (int f : spec.flags) flags.PushBack(f);
    data_.SetModuleData("MainSub", flags);
    data_.SetModuleData("NormalizeValue", NormalizeValue::DataType{nv});
    // Starts from an empty trace so that strokes of the previous row do not shift the offsets
    // below.
    trace_ = TraceBase<Point>();
    // The ranges stored in the cell are built from iterators of trace_, and a reallocation while
    // later strokes are added would leave them dangling. The largest row needs 2 * (4 + 1) = 10
    // entries; a spec above 64 would need a larger reserve.
    trace_.Reserve(64);
    Cell cell;
    for (size_t s = 0; s < spec.flags.size(); ++s) {
      const size_t first = trace_.Size();
      for (int k = 0; k < spec.points; ++k) trace_.PushBack(Point{static_cast<int>(s) * 10, k, 0});
      trace_.PushBackAttrib(1);
      // The range ends before the closing mark, so a point count over the segment sees exactly
      // spec.points per stroke.
      cell.segment.PushBack(TraceBase<Point>::ConstRange(trace_.begin() + first, trace_.begin() + first + spec.points));
      cell.segment_indices.push_back(static_cast<int>(s));
      // Positions count from 1 while segment_indices count from 0; the flag words are looked up by
      // the latter.
      cell.positions.push_back(static_cast<int>(s) + 1);
    }
    // Only the height varies between rows, and it is what the half-NV comparisons depend on.
    cell.bound = Rect{0, 0, 10, spec.height};
    cell.overlap = spec.penalty;
    return cell;
  }

  DataMap data_;
  TraceBase<Point> trace_;
};


// With a starting score of 1 the expected score is simply the product of the factors that apply,
// and the rows spell that product out.
struct RuleCase {
  const char* what;
  std::wstring text;
  CellSpec cell;
  double score;  // expected score for a starting score of 1
};

class RuleTableTest : public RescoringTest {
 protected:
  // PostProcess also sorts its list, so each row passes a single candidate and the result can be
  // read at index 0.
  void Check(Vantor* recognizer, const std::vector<RuleCase>& cases) {
    for (const RuleCase& c : cases) {
      SCOPED_TRACE(c.what);
      const Cell cell = Make(c.cell);
      std::vector<Candidate> list{Cand(c.text, 1.0)};
      EXPECT_EQ(kSuccess, recognizer->PostProcess(&data_, cell, &list));
      ASSERT_EQ(1u, list.size());
      // Compares within a few units in the last place, because the order in which factors are
      // multiplied can change the rounding.
      EXPECT_DOUBLE_EQ(c.score, list[0].score);
    }
  }
};

// Rules multiply. The first row collects 0.5 for having one stroke, 0.5 for having no main stroke
// and 0.9 for lacking a low mark, which makes 0.225. For thin characters the limit is half of NV
// 100: height 50 passes and 49 is halved.
TEST_F(RuleTableTest, Cyrillic) {
  CyrillicVantor recognizer;
  Check(&recognizer, {
      {"! of one sub stroke without the low mark", L"!", {{kSub}}, 0.5 * 0.5 * 0.9},
      {"! of a main and a low sub stroke", L"!", {{kMain, kSub | kBelow}}, 1.0},
      {"! of two main strokes", L"!", {{kMain, kMain}}, 0.9},
      {"quote marked low", L"\"", {{kMain, kBelow}}, 0.9},
      {"quote unmarked", L"\"", {{kMain, kMain}}, 1.0},
      {"apostrophe of one low stroke", L"'", {{kMain | kBelow}}, 0.9 * 0.9},
      {"apostrophe of one stroke", L"'", {{kMain}}, 0.9},
      {"apostrophe of two strokes", L"'", {{kMain, kMain}}, 0.5},
      {"comma marked high", L",", {{kMain | kAbove}}, 0.9},
      {"comma unmarked", L",", {{kMain}}, 1.0},
      {"full stop of two strokes", L".", {{kMain, kMain}}, 0.5},
      {"hyphen without the macron mark", L"-", {{kMain}}, 0.95},
      {"hyphen with it", L"-", {{kMain | 0x20000}}, 1.0},
      {"one of sub strokes, low, short", L"1", {{kSub | kBelow}, 40}, 0.5 * 0.9 * 0.5},
      {"bar of a main stroke, tall", L"|", {{kMain}, 50}, 1.0},
      {"slash, short", L"/", {{kMain}, 49}, 0.5},
      {"colon of one stroke", L":", {{kMain}}, 0.5},
      {"semicolon of two", L";", {{kMain, kSub}}, 1.0},
      {"letter", L"\u0436", {{kSub}}, 1.0},
      {"empty text", L"", {{kSub}}, 1.0},
  });
}

// Differs from the Cyrillic table in places: "!" on two strokes needs no low mark, and a hyphen
// without its mark costs 0.9 instead of 0.95. The full stop also counts points over the whole
// cell, so two strokes of 4 points make 8 and add a factor of 0.9 to the 0.5 for the second
// stroke.
TEST_F(RuleTableTest, LatinPunctuationAndThinCharacters) {
  LatinVantor recognizer;
  Check(&recognizer, {
      {"! on a single stroke", L"!", {{kMain}}, 0.5},
      {"! on two strokes", L"!", {{kMain, kSub}}, 1.0},
      {"colon of three", L":", {{kMain, 0, kMain}}, 0.5},
      {"quote marked low", L"\"", {{kMain | kBelow, kMain}}, 0.9},
      {"apostrophe of one low stroke", L"'", {{kMain | kBelow}}, 0.81},
      {"comma on a single stroke without the high mark", L",", {{kMain}}, 1.0},
      {"comma marked high", L",", {{kMain | kAbove}}, 0.9},
      {"full stop of two strokes and 8 points", L".", {{kMain, kMain}, 100, 0.0f, 4}, 0.5 * 0.9},
      {"full stop of one stroke, 5 points", L".", {{kMain}, 100, 0.0f, 5}, 1.0},
      {"full stop marked high, 6 points", L".", {{kMain | kAbove}, 100, 0.0f, 6}, 0.9 * 0.9},
      {"hyphen without the macron mark", L"-", {{kMain}}, 0.9},
      {"short l", L"l", {{kMain}, 49}, 0.5},
      {"tall l", L"l", {{kMain}, 50}, 1.0},
      {"short brace", L"}", {{kMain}, 10}, 0.5},
      {"short backslash", L"\\", {{kMain}, 10}, 0.5},
      {"letter without a rule", L"a", {{kMain}, 1}, 1.0},
  });
}

// An accented letter is multiplied by 0.9 when no stroke of the cell carries a mark bit that suits
// it. Letters with two accents are satisfied by one suitable bit, as U+1EAE is by 0x2000 or
// 0x40000, but U+1EB6 does not accept 0x40000 alone.
TEST_F(RuleTableTest, LatinDiacritics) {
  LatinVantor recognizer;
  Check(&recognizer, {
      {"e grave with its mark", L"\u00E8", {{kMain, kSub | 0x1000}}, 1.0},
      {"e grave without", L"\u00E8", {{kMain, kSub}}, 0.9},
      {"n acute with 0x2000", L"\u0144", {{kMain, kSub | 0x2000}}, 1.0},
      {"circumflex on another mark", L"\u00F4", {{kMain, kSub | 0x2000}}, 0.9},
      {"n tilde", L"\u00F1", {{kMain, kSub | 0x8000}}, 1.0},
      {"a macron", L"\u0101", {{kMain, kSub | 0x20000}}, 1.0},
      {"g breve without", L"\u011F", {{kMain}}, 0.9},
      {"s caron", L"\u0161", {{kMain, kSub | 0x100000}}, 1.0},
      {"A breve acute with 0x2000 only", L"\u1EAE", {{kMain, kSub | 0x2000}}, 1.0},
      {"A breve acute with 0x40000 only", L"\u1EAE", {{kMain, kSub | 0x40000}}, 1.0},
      {"A breve acute with neither", L"\u1EAE", {{kMain, kSub}}, 0.9},
      {"A breve dot below needs 0x4000", L"\u1EB6", {{kMain, kSub | 0x40000}}, 0.9},
      {"A breve dot below with 0x4000", L"\u1EB6", {{kMain, kSub | 0x4000}}, 1.0},
      {"o circumflex grave, either mark", L"\u1ED3", {{kMain, kSub | 0x1000}}, 1.0},
      {"mark on a main stroke counts", L"\u00E9", {{kMain | 0x2000}}, 1.0},
      {"diaeresis has no rule", L"\u00E4", {{kMain}}, 1.0},
      {"ring has no rule", L"\u00E5", {{kMain}}, 1.0},
  });
}

TEST_F(RuleTableTest, PenaltyComesFirstInSinglePrecision) {
  LatinVantor recognizer;
  const Cell cell = Make({{kMain}, 100, 10.0f});
  std::vector<Candidate> list{Cand(L"a", 1.0), Cand(L"!", 0.5)};
  ASSERT_EQ(kSuccess, recognizer.PostProcess(&data_, cell, &list));
  // The penalty is subtracted in float and only the result is widened to double; repeating the
  // same steps here gives the same rounding.
  const double keep = static_cast<double>(100.0f - 10.0f) * 0.01;
  EXPECT_DOUBLE_EQ(keep, list[0].score);
  // "!" takes both factors: 0.5 * 0.9 * 0.5 = 0.225, the last one for standing on a single stroke.
  EXPECT_DOUBLE_EQ(0.5 * keep * 0.5, list[1].score);
  // A penalty that single precision cannot take exactly.
  const Cell odd = Make({{kMain}, 100, 33.3f});
  list = {Cand(L"a", 2.0)};
  ASSERT_EQ(kSuccess, recognizer.PostProcess(&data_, odd, &list));
  // Exact equality on purpose, unlike the checks above: the tolerance there could hide a change in
  // the order or precision of the arithmetic.
  EXPECT_EQ(2.0 * (static_cast<double>(100.0f - 33.3f) * 0.01), list[0].score);
}

// Greek rules add and subtract instead of multiplying. One step is 2u, where u is a tenth of the
// first candidate's score, so a list starting at 1 moves by 0.2 per rule.
TEST_F(RuleTableTest, Greek) {
  struct GreekCase {
    const char* what;
    std::wstring text;
    CellSpec cell;
    double score;  // u = 0.1 (first score 1), so raise/lower is +-0.2
  };
  // Rules can cancel: "!" with a low sub stroke gains 0.2 but loses 0.2 for having no main stroke.
  // An apostrophe that is both low and taller than half NV loses twice and ends at 0.6, while a
  // full stop of exactly height 50 does not count as tall.
  const GreekCase cases[] = {
      {"letter with a main stroke", L"\u03B1", {{kMain}}, 1.0},
      {"letter of sub strokes only: main check", L"\u03B1", {{kSub}}, 0.8},
      {"! low sub, no main", L"!", {{kSub | kBelow}}, 1.0 + 0.2 - 0.2},
      {"! low sub with main", L"!", {{kMain, kSub | kBelow}}, 1.2},
      {"quote of two high strokes, no main check", L"\"", {{kSub | kAbove, kSub}}, 1.2},
      {"quote of one stroke", L"\"", {{kSub | kAbove}}, 1.0},
      {"apostrophe low and tall", L"'", {{kMain | kBelow}, 60}, 0.6},
      {"grave accent of two strokes: nothing", L"`", {{kSub | kBelow, kSub}, 60}, 1.0},
      {"comma of two strokes", L",", {{kMain, kAbove}, 60}, 0.8},
      {"full stop high and tall", L".", {{kMain | kAbove}, 60}, 0.6},
      {"full stop low and short", L".", {{kMain | kBelow}, 50}, 1.0},
      {"alpha tonos without sub", L"\u03AC", {{kMain}}, 0.8},
      {"alpha tonos with sub", L"\u03AC", {{kMain, kSub}}, 1.0},
      {"Omega tonos of sub strokes only", L"\u038F", {{kSub}}, 1.0 - 0.2 - 0.2 + 0.2},
      {"iota dialytika without sub", L"\u03CA", {{kMain}}, 0.8},
      {"iota dialytika with two high subs", L"\u03CA", {{kMain, kSub | kAbove, kSub}}, 1.2},
      {"iota dialytika with one high sub", L"\u03CA", {{kMain, kSub | kAbove}}, 1.0},
  };
  for (const GreekCase& c : cases) {
    SCOPED_TRACE(c.what);
    GreekVantor recognizer;
    const Cell cell = Make(c.cell);
    std::vector<Candidate> list{Cand(c.text, 1.0)};
    ASSERT_EQ(kSuccess, recognizer.PostProcess(&data_, cell, &list));
    // Sums such as 1.0 + 0.2 - 0.2 are not exact in binary, so a small absolute tolerance is used.
    EXPECT_NEAR(c.score, list[0].score, 1e-12);
  }
}

// The penalty of 50 halves the scores, yet the step still comes from the original 2.0. Taken after
// the penalty, 2u would be 0.2 and not 0.4.
TEST_F(RuleTableTest, GreekStepComesFromTheFirstScoreBeforeAnyChange) {
  GreekVantor recognizer;
  // All strokes are sub strokes: every candidate loses 2u, u = 0.1 * 2.0.
  const Cell cell = Make({{kSub}, 100, 50.0f});
  // The step is shared by the whole list and not worked out per candidate.
  std::vector<Candidate> list{Cand(L"\u03B1", 2.0), Cand(L"\u03B2", 1.5), Cand(L"\u03B3", 0.5)};
  ASSERT_EQ(kSuccess, recognizer.PostProcess(&data_, cell, &list));
  ASSERT_EQ(3u, list.size());
  EXPECT_NEAR(2.0 * 0.5 - 0.4, list[0].score, 1e-12);
  EXPECT_NEAR(1.5 * 0.5 - 0.4, list[1].score, 1e-12);
  // 0.25 - 0.4 gives -0.15: scores may fall below zero and are not clamped.
  EXPECT_NEAR(0.5 * 0.5 - 0.4, list[2].score, 1e-12);
}

// Rescoring can change the order, so PostProcess sorts at the end. "!" drops from 1.0 to 0.5 and
// falls behind "a" at 0.7, while the kInf candidate moves to the back.
TEST_F(RuleTableTest, ListIsSortedAgainWithUnscoredLast) {
  LatinVantor recognizer;
  const Cell cell = Make({{kMain}});
  std::vector<Candidate> list{Cand(L"!", 1.0), Cand(L"z", Candidate::kInf), Cand(L"a", 0.7)};
  ASSERT_EQ(kSuccess, recognizer.PostProcess(&data_, cell, &list));
  ASSERT_EQ(3u, list.size());
  EXPECT_EQ(L"a", list[0].text);
  EXPECT_EQ(L"!", list[1].text);
  EXPECT_DOUBLE_EQ(0.5, list[1].score);
  EXPECT_EQ(L"z", list[2].text);
}

TEST_F(RuleTableTest, EmptyListsAndMissingRecordsChangeNothing) {
  // A wrong type under "MainSub" is not even looked at for an empty list.
  data_.SetModuleData("MainSub", 5);
  // Has a stroke index but no segment or box; the calls below must return before they need more
  // than that.
  Cell cell;
  cell.segment_indices = {0};
  std::vector<Candidate> empty;
  LatinVantor latin;
  CyrillicVantor cyrillic;
  GreekVantor greek;
  Vantor plain;
  // Called through the base pointer, so the same loop reaches the override of each variant.
  for (Vantor* r : std::initializer_list<Vantor*>{&latin, &cyrillic, &greek, &plain}) {
    EXPECT_EQ(kSuccess, r->PostProcess(&data_, cell, &empty));
    EXPECT_TRUE(empty.empty());
  }
  // The plain recognizer leaves candidates alone.
  std::vector<Candidate> list{Cand(L"!", 0.2), Cand(L"a", 0.9)};
  // The list is deliberately out of order, 0.2 before 0.9, which shows that the plain recognizer
  // does not sort either.
  EXPECT_EQ(kSuccess, plain.PostProcess(&data_, cell, &list));
  EXPECT_EQ(L"!", list[0].text);
  EXPECT_EQ(0.2, list[0].score);
  // Without the feature records the variants keep the engine's list.
  DataMap none;
  // Missing records are not an error: the call succeeds, and the unsorted order shows that the
  // final sort is skipped as well.
  EXPECT_EQ(kSuccess, latin.PostProcess(&none, cell, &list));
  EXPECT_EQ(L"!", list[0].text);
  EXPECT_EQ(0.2, list[0].score);
  // A stroke index beyond the record likewise.
  MainSub::DataType short_flags;
  // The record exists but is empty, so index 0 of the cell already lies past its end.
  none.SetModuleData("MainSub", short_flags);
  // Present so that the stroke index is the only thing left that can stop the rescoring.
  none.SetModuleData("NormalizeValue", NormalizeValue::DataType{100});
  EXPECT_EQ(kSuccess, cyrillic.PostProcess(&none, cell, &list));
  EXPECT_EQ(0.2, list[0].score);
}

// ------------------------------------------------------------ letter size

class LetterSizeTest : public RescoringTest {
 protected:
  // Base line y 100, corpus line y `corpus`; the cell's strokes have the
  // given flags and boxes.
  void Line(int corpus, bool valid, const std::vector<std::pair<int, Rect>>& strokes, int nv = 0) {
    // Writes the whole set of records the size rule reads, so a second call in the same test fully
    // replaces the first line.
    MainSub::DataType flags;
    SegmentBound::DataType bounds;
    // Only segment_indices are filled; the rule finds the stroke boxes through them in
    // SegmentBound, not through the cell's own box.
    cell_ = Cell();
    for (size_t k = 0; k < strokes.size(); ++k) {
      flags.PushBack(strokes[k].first);
      bounds.PushBack(strokes[k].second);
      cell_.segment_indices.push_back(static_cast<int>(k));
    }
    data_.SetModuleData("MainSub", flags);
    data_.SetModuleData("SegmentBound", bounds);
    // Matters to the size rule only when the distance between the lines is below 1; the default of
    // 0 then leaves no height to measure against.
    data_.SetModuleData("NormalizeValue", NormalizeValue::DataType{nv});
    data_.SetModuleData("BaseLine", BaseLine::DataType{50, 100});
    data_.SetModuleData("CorpusLine", CorpusLine::DataType{corpus, valid, 0});
  }
  // The factor each text's score of 1 is multiplied by.
  std::vector<double> Factors(const std::vector<std::wstring>& texts) {
    // Starting at 1 makes the resulting score equal to the factor.
    std::vector<Candidate> list;
    for (const auto& t : texts) list.push_back(Cand(t, 1.0));
    LatinVantor recognizer;
    // Calls the rule directly and not through PostProcess, so nothing is sorted and the factors
    // stay in the order of the texts. EXPECT is used because ASSERT cannot be used in a function
    // that returns a value.
    EXPECT_EQ(kSuccess, recognizer.RescoreByLetterSize(&data_, cell_, &list));
    std::vector<double> out;
    for (const auto& c : list) out.push_back(c.score);
    return out;
  }
  Cell cell_;
};

// With h = 100 - 60 = 40 the limits are 28 (70%) and 32 (80%). Short forms such as "o" are lowered
// above 32 and tall forms such as "O" below 28. "p" and "P" depend on the top instead: "p" is
// lowered under a high top and "P" under a low one.
TEST_F(LetterSizeTest, WorkedExamples) {
  // h = 40, strokes 62..100: height 38 > 32, rise 95: a high top.
  Line(60, true, {{kMain, Rect{0, 62, 10, 100}}});
  // Rise is the top's distance from the base line in percent of h: 38 * 100 / 40 = 95.
  EXPECT_EQ((std::vector<double>{0.8, 1.0, 0.8, 1.0, 1.0}), Factors({L"o", L"O", L"p", L"P", L"a"}));
  // Strokes 75..100: height 25 < 28, rise 62: a low top.
  Line(60, true, {{kMain, Rect{0, 75, 10, 100}}});
  // 25 * 100 / 40 is 62.5, cut to 62.
  EXPECT_EQ((std::vector<double>{0.8, 0.8, 0.8, 1.0, 1.0, 0.8}),
            Factors({L"O", L"l", L"P", L"o", L"p", L"\u0134"}));
  // Sub strokes do not count; the main strokes' union does.
  Line(60, true, {{kMain, Rect{0, 80, 10, 100}}, {kSub, Rect{0, 0, 5, 5}}, {0, Rect{10, 62, 20, 90}}});
  // A stroke with flag word 0 counts along with the main ones: 80..100 joined with 62..90 gives
  // 62..100, again height 38 and rise 95. The main stroke alone would give a low top and lower the
  // capital instead.
  EXPECT_EQ((std::vector<double>{0.8, 1.0}), Factors({L"\u00F6", L"\u00D6"}));
}

TEST_F(LetterSizeTest, RuleIsOffOrWithoutMainStrokes) {
  // The same stroke lowered "o" and "p" to 0.8 above; here the invalid corpus line alone turns the
  // rule off.
  Line(60, false, {{kMain, Rect{0, 62, 10, 100}}});
  EXPECT_EQ((std::vector<double>{1.0, 1.0}), Factors({L"o", L"p"}));
  Line(60, true, {{kSub, Rect{0, 62, 10, 100}}});
  EXPECT_EQ((std::vector<double>{1.0, 1.0}), Factors({L"o", L"p"}));
  Line(60, true, {});
  EXPECT_EQ((std::vector<double>{1.0}), Factors({L"o"}));
  // Without the line records nothing changes.
  data_.clear();
  // Factors also expects kSuccess, so missing records are a quiet no-op here too.
  EXPECT_EQ((std::vector<double>{1.0}), Factors({L"o"}));
}

// When the corpus line is not above the base line, h would be zero or negative and useless as a
// divisor, so NV takes its place, and with NV 0 the rise is fixed at 0.
TEST_F(LetterSizeTest, CorpusLineAtOrBelowTheBaseLineUsesTheNormalisationHeight) {
  // h < 1 and NV 0: rise 0 (low top), h70 = h80 = 0.
  Line(100, true, {{kMain, Rect{0, 90, 10, 100}}}, 0);
  // Height 10 is above h80 = 0, which lowers "o", but not below h70 = 0, which spares "O". "P"
  // falls because rise 0 is a low top.
  EXPECT_EQ((std::vector<double>{0.8, 0.8, 1.0}), Factors({L"P", L"o", L"O"}));
  // A flat cell is not above h80 = 0.
  Line(120, true, {{kMain, Rect{0, 100, 10, 100}}}, 0);
  // The comparison is strict: height 0 against a limit of 0 leaves the score alone.
  EXPECT_EQ((std::vector<double>{1.0}), Factors({L"o"}));
  // NV 40 stands in for h: strokes 62..100 give rise 95.
  Line(130, true, {{kMain, Rect{0, 62, 10, 100}}}, 40);
  // h = 100 - 130 = -30 is below 1, so NV 40 is used and gives the same numbers as the first
  // worked example.
  EXPECT_EQ((std::vector<double>{0.8, 0.8}), Factors({L"p", L"o"}));
}

TEST_F(LetterSizeTest, SetsHoldTheirDistinctLetters) {
  // Every tall form is lowered on a low short cell, every short form on a
  // tall one; each at most once.
  const std::wstring tall = L"ĆĈĊČĨĪĬİŌŎŐŚŜŠŨŪŬŮŰŴŹŻŽÌÍÎÏÒÓÔÕÖØÙÚÛÜĺļľŀłlCIOSUVWXZỎỌỒỐỖỔỘƠỜỚỠỞỢỤỦỨỪỬỮỰ";
  // Not a mirror of the tall list: the n forms appear only here, and the l forms only among the
  // tall ones.
  const std::wstring small = L"ćĉċčĩīĭıōŏőśŝšũūŭůűŵźżžìíîïòóôõöøùúûüĸńňŉñciosuvwxzỏọồốỗổộơờớỡởợụủứừửữự";
  Line(60, true, {{kMain, Rect{0, 75, 10, 100}}});
  // One letter per call, with exactly 0.8 expected; a letter lowered twice would come out at 0.64.
  for (wchar_t ch : tall) EXPECT_EQ(0.8, Factors({std::wstring(1, ch)})[0]) << static_cast<int>(ch);
  for (wchar_t ch : small) EXPECT_EQ(1.0, Factors({std::wstring(1, ch)})[0]) << static_cast<int>(ch);
  // Height 34 is above 32, so short forms fall by height alone, without help from a high top.
  Line(60, true, {{kMain, Rect{0, 66, 10, 100}}});  // rise 85: neither top
  for (wchar_t ch : small) EXPECT_EQ(0.8, Factors({std::wstring(1, ch)})[0]) << static_cast<int>(ch);
  for (wchar_t ch : tall) EXPECT_EQ(1.0, Factors({std::wstring(1, ch)})[0]) << static_cast<int>(ch);
}

TEST_F(LetterSizeTest, ExtremeCoordinatesDoNotOverflow) {
  // The distance between the lines is 2147483747 and the stroke height 4294967294; neither fits a
  // 32-bit int.
  Line(-2147483647, true, {{kMain, Rect{0, -2147483647, 10, 2147483647}}});
  const std::vector<double> f = Factors({L"o", L"P"});
  // Only the number of results is checked; the factors for such a line are left open.
  EXPECT_EQ(2u, f.size());
}

TEST_F(LetterSizeTest, LatinPostProcessAppliesItBeforeSorting) {
  Line(60, true, {{kMain, Rect{0, 62, 10, 100}}});
  // Line left NV at 0, while the other Latin rules in PostProcess need a real height to compare
  // with.
  data_.SetModuleData("NormalizeValue", NormalizeValue::DataType{40});
  cell_.bound = Rect{0, 62, 10, 100};
  // "o" drops to 0.8 and must end up behind "O" at 0.9. If the size rule ran after the sort, "o"
  // would still be first.
  std::vector<Candidate> list{Cand(L"o", 1.0), Cand(L"O", 0.9)};
  LatinVantor recognizer;
  ASSERT_EQ(kSuccess, recognizer.PostProcess(&data_, cell_, &list));
  EXPECT_EQ(L"O", list[0].text);
  EXPECT_DOUBLE_EQ(0.8, list[1].score);
}

}  // namespace
}  // namespace varnel::hwr
