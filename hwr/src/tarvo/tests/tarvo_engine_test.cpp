// The template engine's building blocks: records, candidate lists and
// calibration, character classes, geometry and resampling, stroke features,
// the model readers over valid and hostile models, input checks, the
// character driver and the post-checks.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <string>
#include <vector>

#include "hwr/src/tarvo/common/engine.h"
#include "hwr/src/tarvo/common/model_reader.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"

namespace tarvo {
namespace {

using testing::Engine;

// The pairs are stored in the order given, so a test can hand in an unsorted or repeating list on
// purpose. Entries past nCand stay zero, and there is no check against kMaxCandidates, so a caller
// must not pass more entries than the list can hold.
RECOG_RESULT List(std::initializer_list<std::pair<uint16_t, int16_t>> entries) {
  RECOG_RESULT list{};
  for (const auto& [code, score] : entries) {
    list.udCandList[list.nCand].unCode = code;
    list.udCandList[list.nCand].nScore = score;
    ++list.nCand;
  }
  return list;
}

// Reads just the first nCand entries, so a comparison with it says nothing about the slots behind
// them or about flags and boxes. Tests that care about cleared slots look at udCandList directly.
std::vector<std::pair<uint16_t, int16_t>> Entries(const RECOG_RESULT& list) {
  std::vector<std::pair<uint16_t, int16_t>> out;
  for (int i = 0; i < list.nCand; ++i) out.emplace_back(list.udCandList[i].unCode, list.udCandList[i].nScore);
  return out;
}

using Pairs = std::vector<std::pair<uint16_t, int16_t>>;

// Each value is written through one name and read back through the other, in both directions:
// strokeCount is written and nStrokes read, while nPoints is written and pointCount read. If a
// field were moved or resized under one name alone, the read would return a different value.
TEST(TarvoRecords, BothNamesOfAFieldShareItsStorage) {
  TarvoInk ink{};
  ink.strokeCount = 3;
  ink.nPoints = 7;
  ink.strokeEnd[2] = 5;
  EXPECT_EQ(3, ink.nStrokes);
  EXPECT_EQ(7, ink.pointCount);
  EXPECT_EQ(5, ink.nStrokeEnd[2]);
  TarvoContext context{};
  context.modeFlags = 0x48;
  context.optionFlags = 0x400;
  context.localeFlags = kLangVietnamese;
  EXPECT_EQ(0x48u, context.nRecogMode);
  EXPECT_EQ(0x400u, context.nClassMask);
  EXPECT_EQ(kLangVietnamese, context.nLangMask1);
  TarvoResultList list{};
  // Entry 1 is used instead of entry 0 so that the element size is tested too: with entry 0 both
  // views would agree even if their strides differed.
  list.entries[1].code = 'A';
  list.entries[1].aux = 0x80;
  list.entries[1].box.top = 4;
  EXPECT_EQ('A', list.udCandList[1].unCode);
  EXPECT_EQ(0x80, list.udCandList[1].unFlags);
  EXPECT_EQ(4, list.udCandList[1].udBox.nTop);
  // The first entry is the euro sign, as for code 128 in Windows-1252. The cast keeps both sides
  // of the comparison in the table's own character type.
  EXPECT_EQ(static_cast<wchar_t>(0x20AC), TarvoHighCodeTable[0]);
}

// ---- Candidate lists and calibration ----

TEST(TarvoCandidates, MergeOrdersByScoreKeepsBestOfRepeatsAndFillsTheMirror) {
  // 'B' is in both lists, at 60 and at 50. The merge keeps the better 50, and 'C' at 45 then falls
  // between 'A' at 40 and 'B' at 50, so three entries remain instead of four.
  RECOG_RESULT a = List({{'A', 40}, {'B', 60}});
  const RECOG_RESULT b = List({{'B', 50}, {'C', 45}});
  CAND_MergeLists(&a, &b);
  EXPECT_EQ((Pairs{{'A', 40}, {'C', 45}, {'B', 50}}), Entries(a));
  // The merged list is mirrored in the globals _ucMinModels and _unMinDist, which other tests fill
  // and read as well. With three entries merged, the slots from index 3 on must hold the reject
  // code and worst score, or leftovers of an earlier call would pass for candidates.
  EXPECT_EQ('C', _ucMinModels[1]);
  for (int i = 3; i < kMaxCandidates; ++i) {
    EXPECT_EQ(kRejectCode, _ucMinModels[i]);
    EXPECT_EQ(kWorstScore, _unMinDist[i]);
  }
}

// Forty entries go in with 30 distinct codes: 'A' to 'T' from the target and 'k' to 't' from the
// source, whose first ten entries repeat 'A' to 'J'. The repeats must not use up places, and the
// result must stop at 20.
TEST(TarvoCandidates, MergeOfTwoFullListsKeepsTwentyDistinctCodes) {
  RECOG_RESULT a{};
  RECOG_RESULT b{};
  for (int i = 0; i < 20; ++i) {
    a.udCandList[i].unCode = static_cast<uint16_t>('A' + i);
    a.udCandList[i].nScore = static_cast<int16_t>(10 * i);
    // The source repeats the target's first ten codes with slightly worse
    // scores, then brings ten new codes.
    b.udCandList[i].unCode = static_cast<uint16_t>(i < 10 ? 'A' + i : 'a' + i);
    // One point worse than the target's entry of the same rank, so the two lists interleave (0, 1,
    // 10, 11, ...) and each repeat arrives directly behind the better entry of its code.
    b.udCandList[i].nScore = static_cast<int16_t>(10 * i + 1);
  }
  a.nCand = b.nCand = 20;
  CAND_MergeLists(&a, &b);
  ASSERT_EQ(20, a.nCand);
  for (int i = 0; i < 20; ++i) {
    for (int j = i + 1; j < 20; ++j) EXPECT_NE(a.udCandList[i].unCode, a.udCandList[j].unCode);
  }
}

TEST(TarvoCandidates, ScoreShiftsInsertionAndRemoval) {
  RECOG_RESULT list = List({{'A', 5}, {'B', 20}});
  // 'A' goes from 5 to 4995 and stays, while 'B' would reach 5010 and is dropped from the list.
  // Its slot is set to the reject code and worst score, so code that scans slots without looking
  // at nCand finds no old candidate there.
  CAND_AddScore(&list, 4990);
  EXPECT_EQ((Pairs{{'A', 4995}}), Entries(list));
  EXPECT_EQ(kRejectCode, list.udCandList[1].unCode);
  EXPECT_EQ(kWorstScore, list.udCandList[1].nScore);

  list = List({{'A', 100}, {'B', 130}});
  // The top score 100 is halved to 50, and the following entry is lowered by the same 50, from 130
  // to 80. The distance of 30 between the two is kept, so the order cannot change.
  CAND_DivideTopScore(&list, 2);
  EXPECT_EQ((Pairs{{'A', 50}, {'B', 80}}), Entries(list));

  // Scores stay with their places while the codes move down. Putting 'C' first gives it the old
  // top score 10, 'A' takes the 20 of the second place, and 'B' lands in a new third place at 70,
  // which is 50 above the last score. A code already in the list moves to the front without adding
  // a place, an empty list starts at 100, and a limit of 2 pushes 'B' out.
  const struct {
    Pairs before;
    uint16_t code;
    int16_t limit;
    Pairs after;
  } inserts[] = {
      {{{'A', 10}, {'B', 20}}, 'C', 20, {{'C', 10}, {'A', 20}, {'B', 70}}},
      {{{'A', 10}, {'B', 20}}, 'B', 20, {{'B', 10}, {'A', 20}}},
      {{}, 'C', 20, {{'C', 100}}},
      {{{'A', 10}, {'B', 20}}, 'C', 2, {{'C', 10}, {'A', 20}}},
  };
  for (const auto& row : inserts) {
    RECOG_RESULT l{};
    for (const auto& [code, score] : row.before) {
      l.udCandList[l.nCand].unCode = code;
      l.udCandList[l.nCand++].nScore = score;
    }
    CAND_Insert(&l, row.code, row.limit);
    EXPECT_EQ(row.after, Entries(l)) << static_cast<char>(row.code) << " limit " << row.limit;
  }

  // Three equal codes in a row catch a removal loop that steps on after closing a gap: it would
  // skip the entry that moved up and leave a second 'A'. The first and best-scored copy is the one
  // that stays.
  list = List({{'A', 1}, {'A', 2}, {'A', 3}, {'B', 4}});
  CAND_RemoveDuplicates(&list);
  EXPECT_EQ((Pairs{{'A', 1}, {'B', 4}}), Entries(list));
}

TEST(TarvoCandidates, CalibrationCurves) {
  // Each curve has its own raw range: on curve 1 a raw 0 gives 30 and 5000 gives 160, while curve
  // 0 already reaches 160 at 139. Raw scores from different curves can therefore be compared only
  // after mapping. The numbers -1 and 16 lie just outside the valid curves and give -1.
  const struct {
    int32_t curve;
    int32_t raw;
    int32_t calibrated;
  } rows[] = {{1, 0, 30},     {1, 250, 45},   {1, 625, 72},  {1, 5000, 160}, {0, 8, 30},
              {0, 139, 160},  {6, 167, 30},   {6, 2500, 160}, {12, 2000, 100}, {15, 500, 200},
              {-1, 100, -1},  {16, 100, -1}};
  for (const auto& row : rows) {
    EXPECT_EQ(row.calibrated, CAND_MapScore(row.curve, row.raw)) << row.curve << "/" << row.raw;
  }
  // Calibration overwrites the scores in place, so the list is built afresh before each call.
  // Calibrating the same list twice would send an already mapped 45 through a curve as if it were
  // a raw distance.
  RECOG_RESULT list = List({{'A', 1400}});
  EXPECT_EQ(1, CAND_CalibrateScores(&list, 0));  // curve 6
  EXPECT_EQ(45, list.udCandList[0].nScore);
  list = List({{'A', 1400}});
  CAND_CalibrateScores(&list, 9);
  EXPECT_EQ(45, list.udCandList[0].nScore);
  list = List({{'A', 240}});
  CAND_CalibrateKanaScores(&list, 1);  // curve 7
  EXPECT_EQ(45, list.udCandList[0].nScore);
  // An invalid curve number is reported here by a return of 0, unlike CAND_MapScore, which returns
  // -1.
  EXPECT_EQ(0, CAND_ApplyScoreCurve(&list, 16));
}

// ---- Character classes ----

TEST(TarvoClasses, CaseConversionSymbolsAndScriptClasses) {
  // The rows sit where a fixed offset between the cases fails. 0x00FF and 0x0178 are partners from
  // different blocks, 0x0139 is an upper-case letter with an odd code, and 0x00DF has no
  // single-code partner here, so both directions return it unchanged, just as they do for the
  // digit '5'.
  const struct {
    uint16_t in;
    uint16_t lower;
    uint16_t upper;
  } cases[] = {{'A', 'a', 'A'},       {'z', 'z', 'Z'},          {0x0178, 0x00FF, 0x0178},
               {0x00FF, 0x00FF, 0x0178}, {0x0139, 0x013A, 0x0139}, {0x00DF, 0x00DF, 0x00DF},
               {0x01AF, 0x01B0, 0x01AF}, {0x1EA1, 0x1EA1, 0x1EA0}, {'5', '5', '5'}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.lower, CHAR_ToLowerLetter(c.in)) << std::hex << c.in;
    EXPECT_EQ(c.upper, CHAR_ToUpperLetter(c.in)) << std::hex << c.in;
  }
  RECOG_CONTEXT context{};
  // Codes from 128 on are read as Windows-1252 numbers: 130 is a quotation mark there, 141 has no
  // character, and 158 is a letter. Being in the high range is therefore not enough to count as a
  // symbol.
  EXPECT_TRUE(CHAR_IsSymbol(&context, 130));
  EXPECT_FALSE(CHAR_IsSymbol(&context, 141));
  EXPECT_FALSE(CHAR_IsSymbol(&context, 158));
  EXPECT_EQ(0, CHAR_GetScriptClass(0x3131));
  EXPECT_EQ(1, CHAR_GetScriptClass('7'));
  EXPECT_EQ(2, CHAR_GetScriptClass(0x00E9));
  EXPECT_EQ(3, CHAR_GetScriptClass('!'));
  // Kana classes are those of the kana tables: the codes at the blocks'
  // edges that are no kana of the tables are class 6.
  EXPECT_EQ(4, CHAR_GetScriptClass(0x309D));
  // The function returns one class per code, so this sound mark is class 4 here even though the
  // katakana mode filter admits it as well. Do not use the class to decide whether a kana mode
  // accepts a code.
  EXPECT_EQ(4, CHAR_GetScriptClass(0x309B));
  EXPECT_EQ(5, CHAR_GetScriptClass(0x30FC));
  EXPECT_EQ(6, CHAR_GetScriptClass(0x309F));
  EXPECT_EQ(6, CHAR_GetScriptClass(0x30A0));
  EXPECT_EQ(6, CHAR_GetScriptClass(0x30FF));
  // In this block case mostly follows even and odd codes, and the pattern flips at these two
  // letters, which have no upper-case partner beside them. A plain parity test would call 0x0138
  // and 0x0149 upper case.
  EXPECT_TRUE(CHAR_IsLowerAccented(0x0138));
  EXPECT_TRUE(CHAR_IsLowerAccented(0x0149));
  EXPECT_TRUE(CHAR_IsUpperAccented(0x0178));
}

TEST(TarvoClasses, ModeFilterAndCharacterSet) {
  RECOG_CONTEXT context{};
  // The digit bit changes what a script bit means. With Farsi and digits the letter 0x0628 is
  // refused and the digit 0x06F4 passes, while Farsi alone admits the letter 0x067E. Even then a
  // script mode is narrower than its Unicode block, as 0x0624 shows.
  const struct {
    uint32_t mode;
    uint16_t code;
    bool allowed;
  } rows[] = {
      {RECOG_MODE_FARSI | RECOG_MODE_DIGIT, 0x0628, false},
      {RECOG_MODE_FARSI | RECOG_MODE_DIGIT, 0x06F4, true},
      {RECOG_MODE_FARSI, 0x0624, false},
      {RECOG_MODE_FARSI, 0x067E, true},
      {RECOG_MODE_ARABIC | RECOG_MODE_DIGIT, 0x0663, true},
      {RECOG_MODE_UPPER, 'a', false},
      {RECOG_MODE_UPPER, 'A', true},
      {RECOG_MODE_DIGIT, '7', true},
      {RECOG_MODE_SYMBOL, '?', true},
      {RECOG_MODE_DIGIT, '?', false},
      {RECOG_MODE_GESTURE, 24, true},
      // The kana modes admit the codes of the kana tables: the sound marks
      // are katakana too, the block edges outside the tables are neither.
      {RECOG_MODE_KATAKANA, 0x309B, true},
      {RECOG_MODE_KATAKANA, 0x309C, true},
      {RECOG_MODE_KATAKANA, 0x30FE, true},
      {RECOG_MODE_KATAKANA, 0x30A0, false},
      {RECOG_MODE_KATAKANA, 0x30FF, false},
      {RECOG_MODE_HIRAGANA, 0x309E, true},
      {RECOG_MODE_HIRAGANA, 0x309F, false},
  };
  for (const auto& row : rows) {
    context.nRecogMode = row.mode;
    EXPECT_EQ(row.allowed, CHAR_IsAllowedByMode(&context, row.code)) << std::hex << row.mode << " " << row.code;
  }
  // A character set restricts only the classes it has members of.
  Engine engine;
  // The set holds digits and no letters, so 'A' still passes through the upper-case mode and '5'
  // is refused for not being in the set. 'b' fails for another reason: the mode has no lower-case
  // bit, and a character set does not widen the mode.
  ASSERT_EQ(0, TarvoSetCharacterSet(L"0123"));
  context.nRecogMode = RECOG_MODE_DIGIT | RECOG_MODE_UPPER;
  EXPECT_TRUE(CHAR_IsCandidateAllowed(&context, 'A'));
  EXPECT_TRUE(CHAR_IsCandidateAllowed(&context, '2'));
  EXPECT_FALSE(CHAR_IsCandidateAllowed(&context, '5'));
  EXPECT_FALSE(CHAR_IsCandidateAllowed(&context, 'b'));
  // The set is engine-wide state that outlives the Engine object. Without this reset the checks
  // below, and tests that run later, would still be limited to the digits 0 to 3.
  TarvoResetState();
  // Language tables: accented letters pass only with the Vietnamese bit.
  context.nLangMask1 = 0;
  EXPECT_FALSE(CHAR_IsInModeTables(&context, 0x00E9));
  EXPECT_TRUE(CHAR_IsInModeTables(&context, 'e'));
  // The bit does not open the whole accented range: 0x00E9 stays refused while 0x00EA now passes.
  context.nLangMask1 = kLangVietnamese;
  EXPECT_FALSE(CHAR_IsInModeTables(&context, 0x00E9));
  EXPECT_TRUE(CHAR_IsInModeTables(&context, 0x00EA));
}

// ---- Geometry and resampling ----

Point8 P(int x, int y) { return Point8{static_cast<uint8_t>(x), static_cast<uint8_t>(y)}; }
// Sets the coordinates by field name after zeroing the point. The casts cut values to 16 bits, so
// the arguments must lie within int16_t.
INK_POINT Q(int x, int y) {
  INK_POINT p{};
  p.x = static_cast<int16_t>(x);
  p.y = static_cast<int16_t>(y);
  return p;
}

TEST(TarvoGeometry, DirectionsDistancesAndTurns) {
  // Ink coordinates grow downwards, yet angles run counter-clockwise as seen on the page: a step
  // to a smaller y is 90 degrees and a step to a larger y is 270. The last row is a hair below the
  // horizontal and rounds up to 360, so callers must accept 360 as well as 0 for rightward.
  const struct {
    Point8 a, b;
    uint16_t angle;
  } angles[] = {{P(10, 10), P(11, 10), 0},   {P(10, 10), P(10, 9), 90}, {P(10, 10), P(9, 10), 180},
                {P(10, 10), P(10, 11), 270}, {P(0, 10), P(200, 11), 360}};
  for (const auto& row : angles) EXPECT_EQ(row.angle, GEOM_GetAngle(row.a, row.b));
  EXPECT_EQ(0, GEOM_GetAngle5(P(0, 0), P(10, 0)));
  // One down for ten across is about 5.7 degrees below the horizontal, or 354.3, and the nearest
  // multiple of five is 355.
  EXPECT_EQ(355, GEOM_GetAngle5(P(0, 0), P(10, 1)));
  // These pairs fix both ends of the slope steps: 3 is still flat and 4 is already 5 degrees, 1142
  // is still 85 and 1143 is vertical. A change of one in either limit shows up here.
  EXPECT_EQ(0, GEOM_SlopeToAngle5(3));
  EXPECT_EQ(5, GEOM_SlopeToAngle5(4));
  EXPECT_EQ(85, GEOM_SlopeToAngle5(1142));
  EXPECT_EQ(90, GEOM_SlopeToAngle5(1143));
  // The result is 4 and not the Euclidean 5, so thresholds compared with this distance must not be
  // taken for true lengths.
  EXPECT_EQ(4, GEOM_GetDistance(P(0, 0), P(3, 4)));
  EXPECT_EQ(7, GEOM_GetDistance(P(0, 0), P(0, 7)));
  EXPECT_EQ(0, GEOM_GetTurnAngle(P(0, 0), P(5, 5), P(10, 10)));
  // Going right and then down the page is a clockwise turn and counts as negative.
  EXPECT_EQ(-90, GEOM_GetTurnAngle(P(0, 0), P(10, 0), P(10, 10)));
  // The first two points coincide, so the incoming leg has no direction. The turn is then reported
  // as 0, the same as for a straight line.
  EXPECT_EQ(0, GEOM_GetTurnAngle(P(3, 3), P(3, 3), P(10, 10)));
  // The same turn on full ink coordinates: products such as 1000 * 1000 do not fit in 16 bits, so
  // the calculation needs wider integers than the points themselves have.
  EXPECT_EQ(-90, GEOM_GetTurnAngle16(Q(0, 0), Q(1000, 0), Q(1000, 1000)));
  EXPECT_EQ(30, GEOM_IntSqrt(900));
  // The root is rounded down: 31 * 31 is 961 and 32 * 32 is 1024, so 1023 still gives 31.
  EXPECT_EQ(31, GEOM_IntSqrt(1023));
}

TEST(TarvoGeometry, ChordsExtremesCrossingsAndSmoothing) {
  // Two points have no point between them, so there is nothing to find. In the next case the ends
  // coincide, which leaves the chord without a direction, and the call fails although (5, 5) lies
  // well away from both.
  const Point8 line[] = {P(0, 0), P(10, 0)};
  uint16_t index = 0;
  uint16_t distance = 0;
  EXPECT_FALSE(GEOM_FindFarthestPoint(line, 0, 1, 1, &index, &distance));
  const Point8 same[] = {P(0, 0), P(5, 5), P(0, 0)};
  EXPECT_FALSE(GEOM_FindFarthestPoint(same, 0, 2, 1, &index, &distance));
  const Point8 bulge[] = {P(0, 0), P(5, 8), P(10, 0)};
  EXPECT_TRUE(GEOM_FindFarthestPoint(bulge, 0, 2, 0, &index, &distance));
  EXPECT_EQ(1, index);
  EXPECT_EQ(8, distance);
  // The bulge is 8 away from a chord of length 10 and is refused with 1 where 0 accepted it. The
  // fourth argument is therefore not a plain minimum distance, since 8 would pass a minimum of 1.
  EXPECT_FALSE(GEOM_FindFarthestPoint(bulge, 0, 2, 1, &index, &distance));

  // Both index bounds are inclusive, as the range from 1 to 1 shows by finding its single point.
  // An end index of 255 is refused; with eight-bit indices, a loop up to and including 255 could
  // not end.
  const Point8 points[] = {P(0, 50), P(20, 10), P(40, 90)};
  uint8_t at = 0;
  EXPECT_FALSE(GEOM_FindExtremePoint(points, 0, 255, &points[0], 90, 1, nullptr, &at));
  EXPECT_TRUE(GEOM_FindExtremePoint(points, 1, 1, &points[0], 90, 1, nullptr, &at));
  EXPECT_EQ(1, at);
  // Along 0 degrees the projection is measured on the upward normal (the
  // highest point wins), along 90 degrees on the normal to the right.
  EXPECT_TRUE(GEOM_FindExtremePoint(points, 0, 2, &points[0], 0, 1, nullptr, &at));
  EXPECT_EQ(1, at);
  EXPECT_TRUE(GEOM_FindExtremePoint(points, 0, 2, &points[0], 90, 1, nullptr, &at));
  EXPECT_EQ(2, at);
  // The sixth argument picks the side: 0 asks for the extreme opposite to the one found with 1.
  // The reference point itself may win, as here, where no point lies to its left.
  EXPECT_TRUE(GEOM_FindExtremePoint(points, 0, 2, &points[0], 90, 0, nullptr, &at));
  EXPECT_EQ(0, at);

  Point8 cross{};
  // All four points lie on one line, so there is no single crossing to report. The next call
  // shares just the end point (10, 10), and that counts as a crossing.
  EXPECT_FALSE(GEOM_IntersectLines(P(0, 0), P(10, 10), P(20, 20), P(30, 30), &cross));
  EXPECT_TRUE(GEOM_IntersectLines(P(0, 0), P(10, 10), P(10, 10), P(20, 0), &cross));
  EXPECT_TRUE(GEOM_IntersectLines(P(0, 0), P(10, 10), P(0, 10), P(10, 0), &cross));
  EXPECT_EQ(5, cross.x);
  EXPECT_EQ(5, cross.y);
  EXPECT_TRUE(GEOM_SegmentsIntersect(P(0, 0), P(10, 10), P(0, 10), P(10, 0)));
  // The first segment stops at (4, 4), short of the crossing at (5, 5). GEOM_IntersectLines must
  // not replace this test where the question is whether the drawn pieces touch.
  EXPECT_FALSE(GEOM_SegmentsIntersect(P(0, 0), P(4, 4), P(0, 10), P(10, 0)));

  // The smoothing window spans two points on each side. Of five points only index 2 has both pairs
  // of neighbours, so the other four come back unchanged.
  const INK_POINT smooth[] = {Q(0, 0), Q(10, 0), Q(20, 49), Q(30, 0), Q(40, 0)};
  INK_POINT out{};
  for (int16_t i : {0, 1, 3, 4}) {
    ASSERT_TRUE(GEOM_SmoothPoint16(smooth, 5, i, &out));
    EXPECT_EQ(smooth[i].x, out.x);
    EXPECT_EQ(smooth[i].y, out.y);
  }
  ASSERT_TRUE(GEOM_SmoothPoint16(smooth, 5, 2, &out));
  // All neighbours have y = 0, so the result shows the centre weight alone: 18 of 49. The spike of
  // 49 makes the division exact and gives 18.
  EXPECT_EQ((18 * 49) / 49, out.y);
  EXPECT_FALSE(GEOM_SmoothPoint16(smooth, 5, 5, &out));
}

TEST(TarvoResampling, StraightCornerAndShortStrokes) {
  STROKE_DATA data{};
  data.ucStrokes = 1;
  STROKE_ITEM& stroke = data.udStroke[0];
  // An evenly spaced straight stroke stays evenly spaced on its line.
  stroke.unPoints = 45;
  // The stroke runs from x = 0 to x = 440. Twelve points leave eleven gaps of 40, which is where
  // the expected 40 * i comes from; the tolerance of 2 allows for integer rounding at inner
  // points, while both ends must match exactly.
  for (int i = 0; i < 45; ++i) stroke.udPoint[i] = Q(10 * i, 100);
  INK_POINT buffer[24];
  STROKE_ResamplePoints(&data, 12, buffer);
  ASSERT_EQ(12, stroke.unPoints);
  EXPECT_EQ(0, stroke.udPoint[0].x);
  EXPECT_EQ(440, stroke.udPoint[11].x);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(100, stroke.udPoint[i].y);
    EXPECT_NEAR(40 * i, stroke.udPoint[i].x, 2) << i;
  }
  // An L keeps its corner among the resampled points.
  stroke.unPoints = 41;
  // Both arms are 200 long and share the corner at index 20, giving 41 points. Even spacing would
  // be about 36.4, which puts the corner 5.5 gaps along, between two samples. It survives only if
  // the resampling picks it on purpose.
  for (int i = 0; i <= 20; ++i) stroke.udPoint[i] = Q(0, 10 * i);
  for (int i = 1; i <= 20; ++i) stroke.udPoint[20 + i] = Q(10 * i, 200);
  STROKE_ResampleTo12Points(&data);
  bool corner = false;
  for (int i = 0; i < 12; ++i) corner = corner || (stroke.udPoint[i].x == 0 && stroke.udPoint[i].y == 200);
  EXPECT_TRUE(corner);
  // unSource maps each resampled point back to its index in the original stroke, so the ends must
  // be 0 and 40, the first and last of the 41 points.
  EXPECT_EQ(0, stroke.unSource[0]);
  EXPECT_EQ(40, stroke.unSource[11]);
  // Five points are filled up; the ends stay.
  stroke.unPoints = 5;
  for (int i = 0; i < 5; ++i) stroke.udPoint[i] = Q(10 + 20 * i, 30);
  STROKE_ResampleTo12Points(&data);
  EXPECT_EQ(10, stroke.udPoint[0].x);
  EXPECT_EQ(90, stroke.udPoint[11].x);
  // A stroke without points stays within its own (empty) points.
  stroke.unPoints = 0;
  STROKE_ResampleTo12Points(&data);
  // The count is 12 even for an empty stroke, so after this call unPoints no longer tells how much
  // ink there was.
  EXPECT_EQ(12, stroke.unPoints);
}

TEST(TarvoResampling, InkCopies) {
  static INK_DATA ink;
  static CHAR_INK_DATA out;
  // The structures are static and keep their content between uses, so the ink is cleared before it
  // is filled.
  ink = INK_DATA{};
  ink.nStrokes = 21;
  ink.nPoints = 500;
  // Strokes 1 to 20 have 20 points each, and the last takes the remaining 100, so both limits of
  // the copy, 21 strokes and 500 points, are met at once. One more of either is refused below.
  for (int s = 1; s <= 21; ++s) ink.nStrokeEnd[s] = static_cast<int16_t>(s == 21 ? 500 : 20 * s);
  EXPECT_TRUE(INK_CopyInk(&out, &ink));
  ink.nStrokes = 22;
  EXPECT_FALSE(INK_CopyInk(&out, &ink));
  ink.nStrokes = 21;
  ink.nPoints = 501;
  EXPECT_FALSE(INK_CopyInk(&out, &ink));
  ink.nPoints = 500;
  // The range is half open: from 3 to 3 holds no stroke and is refused, while 2 to 4 below takes
  // strokes 2 and 3.
  EXPECT_FALSE(INK_CopyStrokeRange(&ink, 3, 3, &out));
  ASSERT_TRUE(INK_CopyStrokeRange(&ink, 2, 4, &out));
  EXPECT_EQ(2, out.nStrokes);
  EXPECT_EQ(40, out.nPoints);
  // Boundaries are counted from the start of the copied part: the first copied stroke ends at 20,
  // not at its old position of 60.
  EXPECT_EQ(20, out.nStrokeEnd[1]);
  EXPECT_FALSE(INK_CopyStrokeRange(&ink, 0, 21, &out));  // 500 points
}

// ---- Stroke features ----

TEST(TarvoFeatures, LoadNormaliseAndShapes) {
  static CHAR_INK_DATA ink;
  RECOG_CONTEXT context{};
  context.nRecogMode = RECOG_MODE_LETTERS;
  ink = CHAR_INK_DATA{};
  // A one-point stroke and a diagonal line.
  ink.nStrokes = 2;
  ink.nPoints = 11;
  ink.nStrokeEnd[1] = 1;
  ink.nStrokeEnd[2] = 11;
  ink.udPoint[0] = Q(100, 100);
  // The line goes from (100, 300) to (280, 120). Together with the dot at (100, 100) the ink is
  // 180 wide and 200 high, and nSize takes the larger of the two.
  for (int i = 0; i < 10; ++i) ink.udPoint[1 + i] = Q(100 + 20 * i, 300 - 20 * i);
  ASSERT_TRUE(STROKE_LoadInk(&context, &ink, &_udStrokeData));
  EXPECT_EQ(100, _udStrokeData.nMinX);
  EXPECT_EQ(280, _udStrokeData.nMaxX);
  EXPECT_EQ(200, _udStrokeData.nSize);
  EFEATURE_ComputeShapes(&_udStrokeData, _udStrokeShape);
  // Coordinates are stored as two bytes per point. A one-point stroke keeps its single point and
  // is not padded to twelve, while the line takes the full 24 bytes.
  EXPECT_EQ(2, _udStrokeShape[0].unCoordBytes);
  EXPECT_EQ(24, _udStrokeShape[1].unCoordBytes);
  // The diagonal runs from bottom left to top right: direction group 0,
  // first point bottom-left, last point top-right, no low turn.
  EXPECT_EQ(0x8000 | (0x8000 >> 5) | (0x8000 >> 10) | (0x8000 >> 12), _udStrokeShape[1].unClass);
  // Inks of small strokes only are refused in a letter mode, and of 7 strokes
  // or 499 points in any mode.
  ink = CHAR_INK_DATA{};
  ink.nStrokes = 1;
  ink.nPoints = 2;
  ink.nStrokeEnd[1] = 2;
  ink.udPoint[1] = Q(3, 3);
  EXPECT_FALSE(STROKE_LoadInk(&context, &ink, &_udStrokeData));
  // The symbol bit lets the same tiny ink through, since it may now be a punctuation mark. The two
  // refusals that follow keep this bit set, so they come from the size limits and not from the
  // small-stroke rule.
  context.nRecogMode |= RECOG_MODE_SYMBOL;
  EXPECT_TRUE(STROKE_LoadInk(&context, &ink, &_udStrokeData));
  ink.nStrokes = 7;
  for (int s = 1; s <= 7; ++s) ink.nStrokeEnd[s] = 2;
  EXPECT_FALSE(STROKE_LoadInk(&context, &ink, &_udStrokeData));
  ink.nStrokes = 1;
  // INK_CopyInk accepts up to 500 points and 21 strokes, so an ink can pass the copy and still be
  // refused by this loader.
  ink.nPoints = 499;
  ink.nStrokeEnd[1] = 499;
  EXPECT_FALSE(STROKE_LoadInk(&context, &ink, &_udStrokeData));
}

TEST(TarvoFeatures, InsertMinAndCaseOrDigitRemapping) {
  // CAND_InsertMin works on the global candidate mirror. It must be emptied first, or entries left
  // by an earlier test would compete with the ones inserted here.
  for (int i = 0; i < kMaxCandidates; ++i) {
    _ucMinModels[i] = kRejectCode;
    _unMinDist[i] = kWorstScore;
  }
  // Follow the list: 'a' enters at 300, 'b' at 200 goes ahead of it, and 'c' at an equal 200 goes
  // behind 'b', so ties keep their order of arrival. 'a' at 250 then replaces its own 300 without
  // taking a second slot, and 'b' at 400 is ignored because 200 is better.
  CAND_InsertMin(300, 'a', 0);
  CAND_InsertMin(200, 'b', 0);
  CAND_InsertMin(200, 'c', 0);
  CAND_InsertMin(250, 'a', 0);
  CAND_InsertMin(400, 'b', 0);
  EXPECT_EQ('b', _ucMinModels[0]);
  EXPECT_EQ('c', _ucMinModels[1]);
  EXPECT_EQ('a', _ucMinModels[2]);
  EXPECT_EQ(250, _unMinDist[2]);
  EXPECT_EQ(kRejectCode, _ucMinModels[3]);

  // The remapping is off while a character set is in force, and releasing a
  // module keeps its set: start from a reset engine, whatever ran before.
  Engine engine;
  TarvoResetState();
  ASSERT_EQ(0, gTarvoCharacterSetLength);
  RECOG_CONTEXT context{};
  // A look-alike is exchanged only when its flags carry 0x80 and the mode does not want the code
  // as it is: 'O' becomes '0' in digit mode but stays without the flag. '0' becomes 'o' in a pure
  // letter mode and stays '0' once digits are allowed too.
  const struct {
    uint32_t mode;
    uint16_t code;
    uint16_t flags;
    uint16_t result;
  } rows[] = {
      {RECOG_MODE_DIGIT, 'O', 0x80, '0'}, {RECOG_MODE_DIGIT, 'O', 0x00, 'O'},
      {RECOG_MODE_DIGIT, 'l', 0x80, '1'}, {RECOG_MODE_UPPER, 'o', 0x80, 'O'},
      {RECOG_MODE_UPPER, '1', 0x80, 'I'}, {RECOG_MODE_LOWER, 'K', 0x80, 'k'},
      {RECOG_MODE_LETTERS, '0', 0x80, 'o'}, {RECOG_MODE_LETTERS | RECOG_MODE_DIGIT, '0', 0x80, '0'},
  };
  for (const auto& row : rows) {
    context.nRecogMode = row.mode;
    uint16_t code = row.code;
    // The return value tells whether the code was changed, so it must be false for the rows where
    // input and result are equal.
    EXPECT_EQ(row.result != row.code, EFEATURE_RemapCaseOrDigit(&context, &code, row.flags));
    EXPECT_EQ(row.result, code);
  }
}

// ---- Template models ----

std::string U16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// Model numbers are little endian, so the low half is written first.
std::string U32(uint32_t v) { return U16(static_cast<uint16_t>(v)) + U16(static_cast<uint16_t>(v >> 16)); }

// A model with one one-stroke template of `code` whose points are `points`.
std::string OneTemplateModel(uint8_t code, const std::vector<Point8>& points, uint16_t count = 1) {
  // The block starts with the template count, followed by an eight-byte record header: a zero
  // field, the code with a zero byte, the length of the points in bytes, and another zero field.
  // The count is a parameter so that a test can claim more templates than the block holds.
  std::string block = U16(count) + U16(0) + std::string{static_cast<char>(code), 0} +
                      U16(static_cast<uint16_t>(2 * points.size())) + U16(0);
  for (const Point8& p : points) block += std::string{static_cast<char>(p.x), static_cast<char>(p.y)};
  std::string model;
  // Six four-byte offsets make a 24-byte table, and all of them point to the one block right
  // behind it. Every entry from 1 to 6 thus leads to the same template.
  for (int s = 0; s < 6; ++s) model += U32(24);
  return model + block;
}

TEST(TarvoModels, EntryAccessAndTemplateRecordsStayWithinTheModel) {
  std::vector<Point8> twelve(12, P(50, 50));
  const std::string valid = OneTemplateModel('x', twelve);
  const auto* bytes = reinterpret_cast<const uint8_t*>(valid.data());
  uint32_t first = 0;
  uint16_t count = 0;
  ASSERT_TRUE(TPL_GetModelEntry(bytes, valid.size(), 1, &first, &count));
  // The block starts at 24 and its two-byte count comes first, so the first record lies at 26.
  // Eight header bytes and 24 point bytes then bring the end to 58, the size of the whole model.
  EXPECT_EQ(26u, first);
  EXPECT_EQ(1, count);
  TemplateRecord record;
  uint32_t offset = first;
  ASSERT_TRUE(TPL_ReadTemplate(bytes, valid.size(), &offset, 1, false, &record));
  EXPECT_EQ('x', record.code);
  EXPECT_EQ(24, record.length[0]);
  // Reading moves the offset past the record, which is how a caller reaches the next template of
  // the block.
  EXPECT_EQ(valid.size(), offset);

  // Entry and record are judged separately, because a model can have a readable block start and
  // still break off inside a template. Entry 3 has its offset in bytes 8 to 11, so a cut at 10
  // breaks it. Byte 30 is where the record keeps its point length, and 60000 there points far
  // beyond the 58 bytes.
  const struct {
    const char* name;
    std::string model;
    uint8_t entry;
    bool entryOk;
    bool recordOk;
  } hostile[] = {
      {"offset table cut", valid.substr(0, 10), 3, false, false},
      {"offset past the end", U32(4000) + valid.substr(4), 1, false, false},
      {"count cut", valid.substr(0, 25), 1, false, false},
      {"points cut", valid.substr(0, valid.size() - 1), 1, true, false},
      {"byte count past the end", valid.substr(0, 30) + U16(60000) + valid.substr(32), 1, true, false},
      {"entry 0", valid, 0, false, false},
      {"entry 7", valid, 7, false, false},
  };
  for (const auto& row : hostile) {
    const auto* data = reinterpret_cast<const uint8_t*>(row.model.data());
    uint32_t at = 0;
    const bool entry = TPL_GetModelEntry(data, row.model.size(), row.entry, &at, &count);
    EXPECT_EQ(row.entryOk, entry) << row.name;
    if (entry) {
      // The read continues from the position that TPL_GetModelEntry stored, so it is tried only
      // when that call succeeded; otherwise the offset means nothing.
      EXPECT_EQ(row.recordOk, TPL_ReadTemplate(data, row.model.size(), &at, row.entry, false, &record)) << row.name;
    }
  }
}

// A Korean model record of `n` strokes and `m` points.
std::string KoreanRecord(int16_t key, uint8_t n, uint8_t m, uint16_t code) {
  // The fixed part is 23 bytes. It is followed by n + 1 stroke starts and two bytes per point, so
  // a record takes 24 + n + 2 * m bytes: 29 for one stroke of two points. The sizes written in the
  // table of broken models rely on this sum.
  std::string r = U16(static_cast<uint16_t>(key)) + U16(n) + U16(m) + U16(0x1) + U16(0) + U16(code) +
                  U32(0) + U32(0) + U16(0) + std::string(1, '\0');
  // Points are shared evenly among the strokes: two strokes of four points start at 0 and 2. The
  // closing entry, equal to m, marks the end of the last stroke.
  for (int k = 0; k < n; ++k) r += static_cast<char>(k * m / n);
  r += static_cast<char>(m);
  for (int i = 0; i < m; ++i) r += std::string{static_cast<char>(10 * i), static_cast<char>(5 * i)};
  return r;
}

TEST(TarvoModels, KoreanTableFromValidAndHostileModels) {
  // The table is global and a load is skipped while one is present, so it is emptied first to make
  // sure this model is the one that gets read.
  TPL_FreeKoreanModel();
  // Two records share key 7 and must end up in one bucket in file order. Key 398 is the last valid
  // one; 399 is refused both as a lookup and as a record key.
  const std::string records = KoreanRecord(7, 1, 3, 0x8841) + KoreanRecord(7, 2, 4, 0x8C41) +
                              KoreanRecord(398, 1, 2, 0x9041);
  const std::string valid = U32(static_cast<uint32_t>(records.size())) + records;
  ASSERT_TRUE(TPL_LoadKoreanModel(reinterpret_cast<const uint8_t*>(valid.data()), valid.size()));
  const KoreanBucket* bucket = TPL_GetKoreanBucket(7);
  ASSERT_NE(nullptr, bucket);
  EXPECT_EQ(2, bucket->count);
  // Each record counts its strokes, two bytes per point and 8 more: 15 for one stroke of three
  // points and 18 for two strokes of four, 33 in all. The size kept in each template uses 32 in
  // place of the 8.
  EXPECT_EQ((1 + 6 + 8) + (2 + 8 + 8), bucket->bytes);
  EXPECT_EQ(0x8841, bucket->first->code);
  EXPECT_EQ(0x8C41, bucket->first->next->code);
  EXPECT_EQ(1 + 6 + 32, bucket->first->size);
  EXPECT_EQ(nullptr, TPL_GetKoreanBucket(399));
  EXPECT_EQ(nullptr, TPL_GetKoreanBucket(-1));
  // A second load changes nothing; after freeing, the table is built again.
  EXPECT_TRUE(TPL_LoadKoreanModel(nullptr, 0));
  // Without this call each broken model below would seem to load, because a present table makes
  // the loader return true without looking at its input.
  TPL_FreeKoreanModel();
  EXPECT_FALSE(TPL_IsKoreanModelLoaded());

  std::string badStarts = KoreanRecord(5, 2, 4, 1);
  badStarts[23 + 2] = 3;  // the last stroke start differs from the point count
  // The first four bytes give the size of the record area, and every record must end inside it:
  // the first record needs 31 bytes, so an area of 30 fails. Records with the same key must be
  // adjacent, so the key order 1, 2, 1 is refused although each record is sound by itself.
  const struct {
    const char* name;
    std::string model;
  } hostile[] = {
      {"shorter than its count", valid.substr(0, 4)},
      {"count past the end", U32(1000) + records},
      {"record past the area", U32(30) + records},
      {"key 399", U32(29) + KoreanRecord(399, 1, 2, 1)},
      {"negative key", U32(29) + KoreanRecord(-3, 1, 2, 1)},
      {"bucket records apart", U32(3 * 29) + KoreanRecord(1, 1, 2, 1) + KoreanRecord(2, 1, 2, 1) +
                                   KoreanRecord(1, 1, 2, 1)},
      {"stroke starts", U32(static_cast<uint32_t>(badStarts.size())) + badStarts},
      {"template too large", U32(24 + 1 + 2 * 120) + KoreanRecord(1, 1, 120, 1)},
      {"three bytes", std::string("\x01\x00\x00", 3)},
  };
  for (const auto& row : hostile) {
    EXPECT_FALSE(TPL_LoadKoreanModel(reinterpret_cast<const uint8_t*>(row.model.data()), row.model.size()))
        << row.name;
    // A failed load must leave nothing behind. Several of these models contain a good record with
    // key 1 before or at the point of failure, and its bucket must not be found afterwards.
    EXPECT_FALSE(TPL_IsKoreanModelLoaded()) << row.name;
    EXPECT_EQ(nullptr, TPL_GetKoreanBucket(1)) << row.name;
  }
}

TEST(TarvoModels, MatchingStopsAtATemplateThatLeavesTheModel) {
  // The block claims three templates but holds one: the one is matched and
  // the rest is not read.
  std::vector<Point8> twelve;
  // A flat line from x = 0 to x = 88, the shape of the dash that the ink below draws with a
  // one-unit ripple.
  for (int i = 0; i < 12; ++i) twelve.push_back(P(8 * i, 50));
  Engine engine;
  engine.AddModel("Tarvo/latin_1.mod", OneTemplateModel('-', twelve, 3));
  engine.Configure(0x40);  // symbols
  static INK_DATA ink;
  testing::FillInk(&ink, {{{100, 200}, {150, 201}, {200, 200}, {250, 201}, {300, 200}, {350, 200}}});
  RECOG_CONTEXT context = gTarvoState.activeContext;
  RECOG_RESULT result{};
  ASSERT_EQ(1, CHAR_Recognize(&context, &ink, &result));
  EXPECT_EQ('-', result.udCandList[0].unCode);
}

// ---- Input checks and the driver ----

TEST(TarvoDriver, InitVarChecksAndRepairs) {
  static INK_DATA ink;
  RECOG_RESULT result{};
  // The limit is corrected in the caller's context: 35 drops to 20 and -3 rises to 1. Zero is left
  // as it is and not raised to 1.
  const struct {
    int16_t in;
    int16_t out;
  } limits[] = {{35, 20}, {-3, 1}, {0, 0}, {7, 7}};
  for (const auto& row : limits) {
    testing::FillInk(&ink, {{{0, 0}, {10, 10}}});
    RECOG_CONTEXT context{};
    context.nCandidate = row.in;
    ASSERT_EQ(1, CHAR_InitVar(&context, &ink, &result, nullptr, &_udInkC));
    EXPECT_EQ(row.out, context.nCandidate);
  }
  RECOG_CONTEXT context{};
  // A last boundary of 0 is repaired when the one before lies below the
  // point count, refused otherwise.
  testing::FillInk(&ink, {{{0, 0}, {10, 10}}, {{20, 0}, {30, 10}}});
  // The ink has four points and the first stroke ends at 2, so the missing last boundary can be
  // set to 4. When the first stroke already ends at 4, no points are left for the second and the
  // ink is refused.
  ink.nStrokeEnd[2] = 0;
  ASSERT_EQ(1, CHAR_InitVar(&context, &ink, &result, nullptr, &_udInkC));
  EXPECT_EQ(4, ink.nStrokeEnd[2]);
  ink.nStrokeEnd[2] = 0;
  ink.nStrokeEnd[1] = 4;
  EXPECT_EQ(0, CHAR_InitVar(&context, &ink, &result, nullptr, &_udInkC));
  // Every boundary is checked, not only the last.
  testing::FillInk(&ink, {{{0, 0}, {10, 10}}, {{20, 0}, {30, 10}}, {{40, 0}}});
  // A boundary of 3 followed by 2 would give the second stroke a negative length. The later value
  // 3000 lies far beyond the five points, although the last boundary is correct in both cases.
  ink.nStrokeEnd[1] = 3;
  ink.nStrokeEnd[2] = 2;
  EXPECT_EQ(0, CHAR_InitVar(&context, &ink, &result, nullptr, &_udInkC));
  ink.nStrokeEnd[1] = 2;
  ink.nStrokeEnd[2] = 3000;
  EXPECT_EQ(0, CHAR_InitVar(&context, &ink, &result, nullptr, &_udInkC));
  testing::FillInk(&ink, {{{0, 0}}});
  // The call also rewrites two fields of the context: the mode 0x14 gains the bit 0x08, and the
  // language mask 0x400000 is replaced by 0x200000. Callers that need their original values must
  // keep a copy.
  context.nRecogMode = 0x14;
  context.nLangMask1 = 0x400000;
  ASSERT_EQ(1, CHAR_InitVar(&context, &ink, &result, nullptr, &_udInkC));
  EXPECT_EQ(0x1Cu, context.nRecogMode);
  EXPECT_EQ(0x200000u, context.nLangMask1);
  ink.nStrokes = 0;
  EXPECT_EQ(0, CHAR_InitVar(&context, &ink, &result, nullptr, &_udInkC));
}

TEST(TarvoDriver, LoneDotsTapsAndCodePages) {
  Engine engine;
  static INK_DATA ink;
  const struct {
    const char* name;
    varnel::LocaleCode::IsoCode locale;
    int options;
    int answer;
    int16_t count;
    uint16_t code;
  } rows[] = {
      {"Latin with symbols", varnel::LocaleCode::en_US, 0x1 | 0x40, 1, 1, '.'},
      {"letters only", varnel::LocaleCode::en_US, 0x1 | 0x2, 1, 0, 0},
      // No dot rule with Arabic digits: the small-mark check answers the
      // Arabic zero, and a mark this low becomes a full stop before it.
      {"Arabic with digits and symbols", varnel::LocaleCode::ar_AE, 0x400 | 0x20 | 0x40, 1, 2, '.'},
      {"Farsi with symbols", varnel::LocaleCode::fa_IR, 0x400 | 0x40, 1, 1, '.'},
  };
  // The locale is set before Configure, and the context is copied after it, so each row works on
  // the state of its own locale. The copy also keeps changes made by CHAR_Recognize out of the
  // shared context.
  for (const auto& row : rows) {
    engine.settings->locale = row.locale;
    engine.Configure(row.options);
    testing::FillInk(&ink, {{{100, 280}}});
    RECOG_CONTEXT context = gTarvoState.activeContext;
    RECOG_RESULT result{};
    // An answer of 1 does not promise a candidate: with letters only, the dot is handled and the
    // list stays empty. Callers have to look at nCand as well.
    EXPECT_EQ(row.answer, CHAR_Recognize(&context, &ink, &result)) << row.name;
    ASSERT_EQ(row.count, result.nCand) << row.name;
    if (row.count > 0) {
      EXPECT_EQ(row.code, result.udCandList[0].unCode) << row.name;
    }
    if (row.count == 1) {
      // A lone dot gets a fixed raw distance of 99 mapped through curve 1, so it can be compared
      // with calibrated template scores.
      EXPECT_EQ(CAND_MapScore(1, 99), result.udCandList[0].nScore) << row.name;
    }
    if (row.count == 2) {
      EXPECT_EQ(0x0660, result.udCandList[1].unCode) << row.name;
    }
  }
  // With digits enabled, a dot is the zero of the script in use, which has a different code in
  // Arabic and in Farsi.
  RECOG_CONTEXT context{};
  context.nRecogMode = RECOG_MODE_ARABIC | RECOG_MODE_DIGIT;
  EXPECT_EQ(0x0660, CHAR_GetDotCode(&context));
  context.nRecogMode = RECOG_MODE_FARSI | RECOG_MODE_DIGIT;
  EXPECT_EQ(0x06F0, CHAR_GetDotCode(&context));
  // Windows-1252 codes from the upper range are turned into Unicode, while 127 lies below that
  // range and comes back unchanged.
  EXPECT_EQ(0x0160, CHAR_MapHighCode(138));
  EXPECT_EQ(0x2030, CHAR_MapHighCode(137));
  EXPECT_EQ(127, CHAR_MapHighCode(127));
  // A tiny mark is never tried as a gesture.
  testing::FillInk(&ink, {{{100, 100}, {105, 104}}});
  static CHAR_INK_DATA working;
  ASSERT_TRUE(INK_CopyInk(&working, &ink));
  EXPECT_EQ(1, CHAR_IsTinyStroke(&working, &context));
  // The second mark is no taller than the first but 15 wide instead of 5, so width alone is enough
  // to lift an ink out of the tiny class.
  testing::FillInk(&ink, {{{100, 100}, {115, 104}}});
  ASSERT_TRUE(INK_CopyInk(&working, &ink));
  EXPECT_EQ(0, CHAR_IsTinyStroke(&working, &context));
  // Gesture codes 32 and 8 trade places in right-to-left modes without digits.
  RECOG_RESULT answer{};
  for (const auto& [mode, in, out] : std::vector<std::tuple<uint32_t, uint16_t, uint16_t>>{
           {RECOG_MODE_ARABIC, 32, 8}, {RECOG_MODE_ARABIC, 8, 32}, {RECOG_MODE_ARABIC | RECOG_MODE_DIGIT, 32, 32},
           {RECOG_MODE_UPPER, 8, 8}}) {
    // The gesture bit is set again for each row because it does not outlast the handling of a
    // gesture, as the last check of this test shows. The digit bit keeps code 32 in place even in
    // an Arabic mode.
    context.nRecogMode = mode | RECOG_MODE_GESTURE;
    uint16_t code = in;
    ASSERT_EQ(1, CHAR_GesPostProcessing(&context, nullptr, &answer, nullptr, nullptr, &code, nullptr));
    EXPECT_EQ(out, answer.udCandList[0].unCode);
    EXPECT_EQ(0, answer.udCandList[0].nScore);
  }
  uint16_t none = 0;
  // Code 0 means that no gesture was found. The answer 0 lets character recognition go on, and
  // with the gesture bit gone the ink is not tried as a gesture again.
  EXPECT_EQ(0, CHAR_GesPostProcessing(&context, nullptr, &answer, nullptr, nullptr, &none, nullptr));
  EXPECT_EQ(0u, context.nRecogMode & RECOG_MODE_GESTURE);
}

TEST(TarvoDriver, OneStrokeConfusions) {
  RECOG_CONTEXT context{};
  context.nRecogMode = RECOG_MODE_DIGIT | RECOG_MODE_LETTERS;
  // For a single stroke, '5' and 's' trade codes while the scores stay with their places, so the
  // list remains sorted. If 's' is not in the list, the '5' is simply rewritten. With two strokes
  // nothing changes.
  RECOG_RESULT list = List({{'5', 40}, {'s', 50}});
  CHAR_FixConfusions(&context, &list, 1);
  EXPECT_EQ((Pairs{{'s', 40}, {'5', 50}}), Entries(list));
  list = List({{'5', 40}});
  CHAR_FixConfusions(&context, &list, 1);
  EXPECT_EQ((Pairs{{'s', 40}}), Entries(list));
  list = List({{'5', 40}, {'s', 50}});
  CHAR_FixConfusions(&context, &list, 2);
  EXPECT_EQ((Pairs{{'5', 40}, {'s', 50}}), Entries(list));
  context.nRecogMode = RECOG_MODE_SYMBOL | RECOG_MODE_ARABIC;
  // The Arabic letter trades places with '1' from the third position, and the entry between them
  // is not touched. The mode here has no digit bit.
  list = List({{'1', 40}, {'x', 45}, {0x0627, 50}});
  CHAR_FixConfusions(&context, &list, 1);
  EXPECT_EQ((Pairs{{0x0627, 40}, {'x', 45}, {'1', 50}}), Entries(list));
}

// ---- Post-checks ----

TEST(TarvoPostChecks, SmallMarkDecisions) {
  Engine engine;
  // The line box has to be set before Configure, because the context and the writing area used
  // below are read after it. Its edges are inclusive, so 0 to 299 makes a height of 300.
  engine.settings->line_box = varnel::hwr::Rect{0, 0, 1000, 299};  // H = 300
  engine.Configure(0x20 | 0x40 | 0x1 | 0x2);
  RECOG_CONTEXT context = gTarvoState.activeContext;
  const INK_BOX area = TarvoGetWritingArea();
  auto box = [](int top, int bottom) {
    INK_BOX b{};
    b.nTop = static_cast<int16_t>(top);
    b.nBottom = static_cast<int16_t>(bottom);
    b.nLeft = 10;
    b.nRight = 20;
    return b;
  };
  // Height and position within the area of 300 decide together: a '(' 30 high becomes an
  // apostrophe near the top, but stays near the bottom or when 190 high. A decision of 0 means no
  // change, another code replaces the candidate, and kRejectCode asks for the next candidate. '0'
  // is special in that a low one is answered with its own code.
  const struct {
    const char* name;
    uint16_t code;
    INK_BOX ink;
    uint16_t decision;
  } rows[] = {
      {"0 high up becomes a degree sign", '0', box(10, 60), 0x00B0},
      {"0 low stays 0", '0', box(200, 260), '0'},
      {"small ( high up becomes an apostrophe", '(', box(10, 40), '\''},
      {"small ( low stays", '(', box(240, 270), 0},
      {"tall ( stays", '(', box(10, 200), 0},
      {"small ) low becomes a comma", ')', box(240, 270), ','},
      {"tall apostrophe asks for the second candidate", '\'', box(10, 200), kRejectCode},
      {"dash in the lowest third becomes an underscore", '-', box(250, 255), '_'},
      {"dash in the middle stays", '-', box(150, 155), 0},
      {"small backslash high up becomes a grave accent", '\\', box(10, 40), 0x60},
      {"tall grave accent becomes a backslash", 0x60, box(10, 200), '\\'},
      {"letter", 'A', box(10, 200), 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.decision, CHAR_DecideSmallMark(&context, row.code, row.ink, area)) << row.name;
  }
  // With an area just 10 units high, positions tell nothing, so no decision is made even for a
  // code that is otherwise answered.
  INK_BOX small = area;
  small.nBottom = 10;
  EXPECT_EQ(0, CHAR_DecideSmallMark(&context, '0', box(1, 5), small));
}

TEST(TarvoPostChecks, SecondCandidateIsPromotedOnlyWhenAdmitted) {
  Engine engine;
  engine.settings->line_box = varnel::hwr::Rect{0, 0, 1000, 299};
  engine.Configure(0x40 | 0x1);
  static INK_DATA ink;
  // The ink is 190 of 300 high, too tall for an apostrophe, so CHAR_DecideSmallMark asks for the
  // second candidate. '|' moves up and takes the first place's score of 40.
  testing::FillInk(&ink, {{{100, 10}, {101, 200}}});  // tall
  RECOG_CONTEXT context = gTarvoState.activeContext;
  RECOG_RESULT list = List({{'\'', 40}, {'|', 50}});
  CHAR_CheckSmallMarks(&context, &list, &ink);
  EXPECT_EQ((Pairs{{'|', 40}, {'\'', 50}}), Entries(list));
  // A second candidate the mode refuses stays second.
  list = List({{'\'', 40}, {0x0627, 50}});
  CHAR_CheckSmallMarks(&context, &list, &ink);
  EXPECT_EQ((Pairs{{'\'', 40}, {0x0627, 50}}), Entries(list));
}

TEST(TarvoPostChecks, SuperscriptsAndCase) {
  Engine engine;
  engine.settings->line_box = varnel::hwr::Rect{0, 0, 1000, 299};
  engine.Configure(0x20 | 0x40);
  static INK_DATA ink;
  static CHAR_INK_DATA working;
  testing::FillInk(&ink, {{{100, 20}, {120, 100}}});  // upper half
  ASSERT_TRUE(INK_CopyInk(&working, &ink));
  RECOG_RESULT list = List({{'5', 40}, {'S', 45}, {0x2075, 50}});
  // The ink spans 20 to 100 in an area of 300. Here whole entries trade places, scores included,
  // so the list reads 50, 45, 40 and is no longer sorted by score. Code that runs later must take
  // the order from the positions.
  CHAR_CheckSuperscript(&working, &list);
  EXPECT_EQ((Pairs{{0x2075, 50}, {'S', 45}, {'5', 40}}), Entries(list));
  testing::FillInk(&ink, {{{100, 200}, {120, 280}}});  // lower half
  ASSERT_TRUE(INK_CopyInk(&working, &ink));
  // The list from the first call is used again: ink in the lower half swaps the pair back, which
  // shows that the check works in both directions.
  CHAR_CheckSuperscript(&working, &list);
  EXPECT_EQ((Pairs{{'5', 40}, {'S', 45}, {0x2075, 50}}), Entries(list));

  list = List({{'o', 40}, {'O', 45}, {'0', 50}});
  // Forcing upper case turns 'o' into a second 'O', so the duplicates have to be removed
  // afterwards; the first, at 40, is the one kept. The digit '0' has no case and stays.
  CHAR_ForceCase(&list, RECOG_MODE_UPPER);
  CAND_RemoveDuplicates(&list);
  EXPECT_EQ((Pairs{{'O', 40}, {'0', 50}}), Entries(list));
  list = List({{'A', 40}});
  CHAR_ForceCase(&list, RECOG_MODE_SYMBOL);
  EXPECT_EQ('A', list.udCandList[0].unCode);

  // With both cases, "s" first gets "S" second with its score.
  engine.Configure(0x1 | 0x2);
  RECOG_CONTEXT context = gTarvoState.activeContext;
  // CHAR_PostProcessLatin is called directly here and not through the driver, so the global mode
  // is brought in line with the context by hand.
  _nRecogMode = context.nRecogMode;
  testing::FillInk(&ink, {{{100, 100}, {120, 200}}});
  ASSERT_TRUE(INK_CopyInk(&working, &ink));
  list = List({{'s', 40}, {'5', 60}});
  // 'S' is inserted behind 's' with the same score of 40, and '5' moves down with its own 60. The
  // cases differ only in size, so both readings are offered.
  CHAR_PostProcessLatin(&context, &working, &list, nullptr);
  EXPECT_EQ((Pairs{{'s', 40}, {'S', 40}, {'5', 60}}), Entries(list));
  INK_BOX area{};
  area.nBottom = 299;
  INK_BOX tall{};
  tall.nTop = 100;
  // Edges are inclusive: 100 to 219 is 120 units of 300, exactly 40 percent, and that already
  // counts as large. One unit less is 39.67 percent and does not. Code 0xFE is answered with 0 at
  // the same size.
  tall.nBottom = 219;  // 120 of 300: 40 percent
  INK_BOX low = tall;
  low.nBottom = 218;
  EXPECT_EQ(1, CHAR_IsLargeInk('s', area, tall, 40));
  EXPECT_EQ(0, CHAR_IsLargeInk('s', area, low, 40));
  EXPECT_EQ(0, CHAR_IsLargeInk(0xFE, area, tall, 40));
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// ---- Gestures ----

std::vector<std::pair<int, int>> Polyline(std::initializer_list<std::pair<int, int>> corners, int steps) {
  // Each segment adds its start and the steps before its end, and the last corner is added once
  // after the loop, so no corner is doubled. Two corners with 20 steps give 21 points. The list
  // must hold at least one corner, because back() is called on it.
  std::vector<std::pair<int, int>> points;
  const std::vector<std::pair<int, int>> c(corners);
  for (size_t i = 1; i < c.size(); ++i) {
    for (int k = 0; k < steps; ++k) {
      points.emplace_back(c[i - 1].first + (c[i].first - c[i - 1].first) * k / steps,
                          c[i - 1].second + (c[i].second - c[i - 1].second) * k / steps);
    }
  }
  points.push_back(c.back());
  return points;
}

TEST(TarvoGestures, TemplatesGivenPointByPointKeepTheirPoints) {
  // The 24 bytes are twelve x, y pairs. They are compared byte by byte, so a single shifted
  // coordinate in the built-in templates is noticed.
  const struct {
    uint16_t code;
    uint16_t flags;
    uint16_t mask;
    uint8_t points[24];
  } given[] = {
      {32, 0, 0x9D7F, {9, 49, 9, 52, 15, 53, 23, 52, 33, 50, 45, 50, 56, 48, 66, 49, 78, 50, 89, 51, 98, 51, 98, 51}},
      {13, 1, 0x2A4C, {67, 0, 66, 13, 66, 25, 66, 37, 66, 49, 66, 60, 66, 73, 66, 85, 66, 100, 54, 98, 43, 98, 33, 98}},
  };
  for (const auto& want : given) {
    bool found = false;
    for (uint16_t i = 0; i < EFEATURE_GestureTemplateCount() && !found; ++i) {
      TemplateRecord record;
      ASSERT_TRUE(EFEATURE_GetGestureTemplate(i, &record));
      // Code and class mask are both compared, since a gesture code may have more than one
      // template. Going by the code alone could stop at a different one and compare the wrong
      // points.
      if (record.code != want.code || record.classMask[0] != want.mask) continue;
      found = true;
      EXPECT_EQ(want.flags, record.flags) << want.code;
      ASSERT_EQ(24, record.length[0]) << want.code;
      for (int k = 0; k < 24; ++k) EXPECT_EQ(want.points[k], record.points[0][k]) << want.code << " byte " << k;
    }
    EXPECT_TRUE(found) << want.code;
  }
  TemplateRecord record;
  // The index is zero based, so the count itself is the first index that must be refused.
  EXPECT_FALSE(EFEATURE_GetGestureTemplate(static_cast<uint16_t>(EFEATURE_GestureTemplateCount()), &record));
}

TEST(TarvoGestures, BuiltInTemplatesAndDecisions) {
  EXPECT_EQ(59u, EFEATURE_GestureTemplateCount());
  Engine engine;
  engine.Configure(0x1 | 0x2);
  static INK_DATA ink;
  // The shapes test where one gesture ends and the next begins: a rightward line is 32, but bent
  // 120 units down in the middle it is 2, and a wobbling leftward line is nothing. In Arabic the
  // space line is answered as 8, because CHAR_GesPostProcessing exchanges the two codes in
  // right-to-left modes.
  const struct {
    const char* name;
    uint32_t extraMode;
    std::vector<std::pair<int, int>> stroke;
    uint16_t gesture;  // 0: recognition goes on
  } rows[] = {
      {"space", 0, Polyline({{100, 200}, {400, 200}}, 20), 32},
      {"backspace", 0, Polyline({{400, 200}, {100, 202}}, 20), 8},
      {"space bent into a V", 0, Polyline({{100, 100}, {250, 220}, {400, 100}}, 10), 2},
      {"backspace that wobbles", 0, Polyline({{400, 200}, {300, 320}, {200, 160}, {100, 300}}, 8), 0},
      {"return", 0, Polyline({{300, 100}, {300, 400}, {150, 400}}, 12), 13},
      {"straight down", 0, Polyline({{200, 100}, {200, 400}}, 20), 5},
      {"caret", 0, Polyline({{100, 400}, {250, 100}, {400, 400}}, 12), 4},
      {"down-left diagonal", 0, Polyline({{400, 100}, {100, 400}}, 20), 3},
      {"down-left diagonal in Arabic", RECOG_MODE_ARABIC, Polyline({{400, 100}, {100, 400}}, 20), 0},
      {"space in Arabic becomes backspace", RECOG_MODE_ARABIC, Polyline({{100, 200}, {400, 200}}, 20), 8},
      {"tiny mark", 0, Polyline({{100, 100}, {108, 104}}, 4), 0},
  };
  for (const auto& row : rows) {
    *(&ink) = INK_DATA{};
    for (const auto& [x, y] : row.stroke) {
      ink.udPoint[ink.nPoints].x = static_cast<int16_t>(x);
      ink.udPoint[ink.nPoints].y = static_cast<int16_t>(y);
      ++ink.nPoints;
    }
    ink.nStrokes = 1;
    ink.nStrokeEnd[1] = ink.nPoints;
    RECOG_CONTEXT context = gTarvoState.activeContext;
    // The gesture bit is added to a copy of the configured context, so it does not stay on for the
    // next row.
    context.nRecogMode |= RECOG_MODE_GESTURE | row.extraMode;
    RECOG_RESULT result{};
    const int16_t answer = CHAR_Recognize(&context, &ink, &result);
    if (row.gesture != 0) {
      EXPECT_EQ(1, answer) << row.name;
      ASSERT_EQ(1, result.nCand) << row.name;
      EXPECT_EQ(row.gesture, result.udCandList[0].unCode) << row.name;
      // A gesture is answered as a single candidate with score 0, the best possible, so nothing
      // else competes with it.
      EXPECT_EQ(0, result.udCandList[0].nScore) << row.name;
    } else {
      // No gesture: character recognition went on (no model is loaded
      // here, so at most a small mark can be read).
      for (int i = 0; i < result.nCand; ++i) {
        EXPECT_FALSE(CHAR_IsGestureCode(result.udCandList[i].unCode)) << row.name << " " << result.udCandList[i].unCode;
      }
    }
  }
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

TEST(TarvoSentence, GesturesAndRefusals) {
  Engine engine;
  engine.Configure(0x1 | 0x2);
  static INK_DATA ink;
  static RECOG_RESULT results[4];
  auto run = [&](std::vector<std::pair<int, int>> stroke) {
    ink = INK_DATA{};
    for (const auto& [x, y] : stroke) {
      ink.udPoint[ink.nPoints].x = static_cast<int16_t>(x);
      ink.udPoint[ink.nPoints].y = static_cast<int16_t>(y);
      ++ink.nPoints;
    }
    ink.nStrokes = 1;
    ink.nStrokeEnd[1] = ink.nPoints;
    // The result array is static. Clearing it before each run makes sure the later check for an
    // empty list does not see the space gesture of the run before.
    std::memset(results, 0, sizeof(results));
    RECOG_CONTEXT context = gTarvoState.activeContext;
    context.nRecogMode |= RECOG_MODE_GESTURE;
    return vrnRecognizeSentence(&context, &ink, results, 4);
  };
  EXPECT_EQ(1, run(Polyline({{100, 200}, {400, 200}}, 20)));
  EXPECT_EQ(32, results[0].udCandList[0].unCode);
  // A tiny mark is no gesture and does not answer with an empty code.
  EXPECT_EQ(0, run(Polyline({{100, 100}, {106, 104}}, 4)));
  EXPECT_EQ(0, results[0].nCand);
  RECOG_CONTEXT context{};
  // A result array of size 0 and an ink without strokes are both answered with 0, the same value
  // as for an ink that gave no reading.
  EXPECT_EQ(0, vrnRecognizeSentence(&context, &ink, results, 0));
  ink.nStrokes = 0;
  EXPECT_EQ(0, vrnRecognizeSentence(&context, &ink, results, 4));
  // Mixed modes move their class bits into the class mask.
  context.nRecogMode = RECOG_MODE_UPPER | RECOG_MODE_SYMBOL | RECOG_MODE_CODE_UNICODE;
  EXPECT_EQ(1, CHAR_MoveClassesToMask(&context));
  // The upper-case and symbol bits have left the mode and appear as 16 and 128 in nClassMask,
  // while the code-page bit stays where it was. After this call a test of the mode for a class bit
  // would fail.
  EXPECT_EQ(static_cast<uint32_t>(RECOG_MODE_CODE_UNICODE), context.nRecogMode);
  EXPECT_EQ(16u | 128u, context.nClassMask);
  context = RECOG_CONTEXT{};
  context.nRecogMode = RECOG_MODE_LETTERS;
  // Letters of both cases do not count as mixed, so nothing is moved and the call returns 0.
  EXPECT_EQ(0, CHAR_MoveClassesToMask(&context));
}

}  // namespace
}  // namespace tarvo
