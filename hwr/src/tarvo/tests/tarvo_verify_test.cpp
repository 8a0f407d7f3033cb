// The alphanumeric verifier: shape measurements, the dispatcher and its
// accent machinery, the letter, digit and symbol rule groups (hand-made
// shapes showing rules firing and not firing, hostile indices), and the
// template shape checks of mixed-class modes.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "hwr/src/tarvo/common/verify.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"

namespace tarvo {
namespace {

using Pts = std::vector<std::pair<int, int>>;

// A 12-point shape; a shorter list repeats its last point.
STROKE_SHAPE Shape(const Pts& points) {
  STROKE_SHAPE s{};
  s.unCoordBytes = 24;
  for (int k = 0; k < kShapePoints; ++k) {
    const auto& p = points[std::min<size_t>(static_cast<size_t>(k), points.size() - 1)];
    s.udPoint[k] = Point8{static_cast<uint8_t>(p.first), static_cast<uint8_t>(p.second)};
  }
  return s;
}

// A straight 12-point stroke from a to b.
STROKE_SHAPE Line(std::pair<int, int> a, std::pair<int, int> b) {
  Pts p;
  for (int k = 0; k < 12; ++k) p.emplace_back(a.first + (b.first - a.first) * k / 11, a.second + (b.second - a.second) * k / 11);
  return Shape(p);
}

// Engine state for one verification: shapes, stroke count and lists.
struct Verify {
  STROKE_SHAPE shapes[kMaxShapeStrokes]{};
  CHAR_INK_DATA ink{};
  RECOG_CONTEXT context{};

  explicit Verify(std::initializer_list<STROKE_SHAPE> strokes, uint32_t mode = RECOG_MODE_LETTERS | RECOG_MODE_DIGIT) {
    int n = 0;
    for (const STROKE_SHAPE& s : strokes) shapes[n++] = s;
    STROKE_UpdateShapeBoxes(shapes, n);
    _pudStrokeData = &_udStrokeData;
    _udStrokeData = STROKE_DATA{};
    _udStrokeData.ucStrokes = static_cast<uint8_t>(n);
    _udStrokeData.nWidth = 100;
    _udStrokeData.nHeight = 100;
    // A raw ink of the same strokes (trace units = shape units).
    for (int s = 0; s < n; ++s) {
      for (const Point8& p : shapes[s].udPoint) {
        ink.udPoint[ink.nPoints].x = p.x;
        ink.udPoint[ink.nPoints].y = p.y;
        ++ink.nPoints;
      }
      ++ink.nStrokes;
      ink.nStrokeEnd[ink.nStrokes] = ink.nPoints;
    }
    _pudCurrentInk = &ink;
    context.nCandidate = 20;
    context.nRecogMode = mode;
    gTarvoCharacterSetLength = 0;
    Candidates({});
  }
  // The candidate lists: codes with distances 100, 150, ... and flags.
  void Candidates(std::initializer_list<uint16_t> codes, uint16_t flags = 0x7F) {
    for (int i = 0; i < kMaxCandidates; ++i) {
      _ucMinModels[i] = kRejectCode;
      _unMinDist[i] = kWorstScore;
      _unCandFlags[i] = 0;
    }
    int i = 0;
    for (uint16_t c : codes) {
      _ucMinModels[i] = c;
      _unMinDist[i] = static_cast<uint16_t>(100 + 50 * i);
      _unCandFlags[i] = flags;
      ++i;
    }
  }
};

// ---- Shape measurements --------------------------------------------------------------

TEST(TarvoShapeMeasures, ExtremesCornersAndEmptyRanges) {
  const STROKE_SHAPE s = Line({10, 10}, {10, 90});
  uint16_t index = 0;
  uint16_t angle = 0;
  EXPECT_FALSE(STROKE_FindSharpestCorner(s.udPoint, 0, 5, &index, &angle));
  EXPECT_TRUE(STROKE_FindSharpestCorner(s.udPoint, 4, 4, &index, &angle));
  EXPECT_EQ(index, 11);
  EXPECT_EQ(angle, 360);
  int16_t value = 0;
  EXPECT_TRUE(STROKE_FindMaxY(s.udPoint, 5, 5, &index, &value));
  EXPECT_EQ(index, 5);
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(STROKE_FindMinY(s.udPoint, 5, 5, &index, &value));
  EXPECT_EQ(index, 11);
  EXPECT_EQ(value, 32767);
  EXPECT_TRUE(STROKE_FindMaxY(s.udPoint, 0, 12, &index, &value));
  EXPECT_EQ(index, 11);
  EXPECT_EQ(STROKE_CountStraightPoints(&s, 0, 12), 10);
  const STROKE_SHAPE corner = Shape({{10, 10}, {10, 30}, {10, 50}, {10, 70}, {10, 90}, {30, 90}, {50, 90},
                                     {70, 90}, {90, 90}, {90, 90}, {90, 90}, {90, 90}});
  EXPECT_TRUE(STROKE_FindSharpestCorner(corner.udPoint, 1, 8, &index, &angle));
  EXPECT_EQ(index, 4);
  EXPECT_EQ(angle, 90);
}

TEST(TarvoShapeMeasures, RotationByQuadrantRuns) {
  // Right, up, left: counter-clockwise on the screen.
  const STROKE_SHAPE ccw = Shape({{10, 80}, {30, 80}, {50, 80}, {70, 80}, {70, 60}, {70, 40}, {70, 20},
                                  {50, 20}, {30, 20}, {10, 20}, {0, 20}, {0, 20}});
  uint16_t sense = 9;
  EXPECT_TRUE(STROKE_GetRotation(ccw.udPoint, 0, 10, &sense, 1));
  EXPECT_EQ(sense, 0);
  // Right, down, left: clockwise.
  const STROKE_SHAPE cw = Shape({{10, 20}, {30, 20}, {50, 20}, {70, 20}, {70, 40}, {70, 60}, {70, 80},
                                 {50, 80}, {30, 80}, {10, 80}, {0, 80}, {0, 80}});
  EXPECT_TRUE(STROKE_GetRotation(cw.udPoint, 0, 10, &sense, 1));
  EXPECT_EQ(sense, 1);
  // Two quadrants only: false in every mode.
  const STROKE_SHAPE two = Shape({{10, 20}, {20, 20}, {30, 20}, {40, 20}, {50, 20}, {60, 20}, {70, 20},
                                  {70, 35}, {70, 50}, {70, 65}, {70, 80}, {70, 95}});
  for (uint8_t mode : {1, 2}) EXPECT_FALSE(STROKE_GetRotation(two.udPoint, 0, 10, &sense, mode));
}

TEST(TarvoShapeMeasures, SegmentBoxContactAndOneSidedCurves) {
  const int16_t box[4] = {40, 40, 60, 60};
  const int16_t vertical[4] = {0, 50, 50, 100};
  EXPECT_FALSE(GEOM_SegmentTouchesBox(box, vertical));
  const int16_t diagonal[4] = {100, 0, 100, 0};
  EXPECT_TRUE(GEOM_SegmentTouchesBox(box, diagonal));
  const int16_t far[4] = {10, 0, 20, 5};
  EXPECT_FALSE(GEOM_SegmentTouchesBox(box, far));
  // Walking down, side 0 is the left of the chord.
  const STROKE_SHAPE arc = Shape({{50, 10}, {40, 25}, {33, 40}, {30, 50}, {33, 60}, {40, 75}, {50, 90}});
  const STROKE_SHAPE mirrored = Shape({{50, 10}, {60, 25}, {67, 40}, {70, 50}, {67, 60}, {60, 75}, {50, 90}});
  const STROKE_SHAPE wave = Shape({{50, 10}, {35, 20}, {30, 30}, {35, 40}, {50, 50}, {65, 60}, {70, 70},
                                   {65, 80}, {50, 90}});
  EXPECT_TRUE(STROKE_IsOneSidedCurve(arc.udPoint, 0, 6, 5));
  EXPECT_FALSE(STROKE_IsOneSidedCurve(mirrored.udPoint, 0, 6, 5));
  EXPECT_FALSE(STROKE_IsOneSidedCurve(wave.udPoint, 0, 8, 5));
  EXPECT_FALSE(STROKE_IsOneSidedCurve(Line({10, 10}, {10, 90}).udPoint, 0, 11, 5));
}

TEST(TarvoShapeMeasures, StrokeLoadingMeasuresNegativeCoordinates) {
  // Traces with y flipped upwards have negative coordinates; their boxes are
  // the true boxes, so the shapes fill the normalised square.
  CHAR_INK_DATA ink{};
  for (int i = 0; i < 11; ++i) {
    ink.udPoint[i].x = static_cast<int16_t>(-5 + i);
    ink.udPoint[i].y = static_cast<int16_t>(-200 + 10 * i);
  }
  ink.nPoints = 11;
  ink.nStrokes = 1;
  ink.nStrokeEnd[1] = 11;
  RECOG_CONTEXT context{};
  context.nRecogMode = RECOG_MODE_DIGIT;
  STROKE_DATA data{};
  ASSERT_TRUE(STROKE_LoadInk(&context, &ink, &data));
  EXPECT_EQ(data.nHeight, 100);
  EXPECT_EQ(data.nWidth, 10);
  EXPECT_EQ(data.nMaxY, -100);
  EXPECT_EQ(data.udStroke[0].nMaxX, 5);
  STROKE_SHAPE shapes[kMaxShapeStrokes]{};
  EFEATURE_ComputeShapes(&data, shapes);
  EXPECT_EQ(shapes[0].udPoint[0].y, 0);
  EXPECT_EQ(shapes[0].udPoint[11].y, 100);
}

// ---- Accent machinery -----------------------------------------------------------------------

TEST(TarvoAccents, ClassesBaseRowsAndTable) {
  const struct {
    uint16_t code;
    uint16_t accentClass;
    uint16_t row;
  } rows[] = {{0xE0, 0, 1},  {0xC9, 1, 4},   {0x11D, 2, 7},  {0xF1, 3, 13}, {0xC5, 5, 0},   {0xFC, 4, 23},
              {159, 4, 24},  {0x16B, 6, 23}, {0x10C, 7, 2},  {0x17C, 8, 27}, {'a', 10, 29}, {0xFF, 10, 25},
              {0x123, 1, 7}, {0x178, 4, 24}, {0x16F, 5, 23}};
  for (const auto& r : rows) {
    EXPECT_EQ(LATIN_GetAccentClass(r.code), r.accentClass) << r.code;
    EXPECT_EQ(LATIN_GetBaseLetter(r.code), r.row) << r.code;
  }
  EXPECT_EQ(LATIN_GetAccentedLetter(1, 0xE0), 0xE1);
  EXPECT_EQ(LATIN_GetAccentedLetter(4, 0xDD), 159);
  EXPECT_EQ(LATIN_GetAccentedLetter(9, 0xE0), 0);
  EXPECT_EQ(LATIN_GetAccentedLetter(1, 'q'), 0);
  uint16_t code = 1;
  EXPECT_TRUE(LATIN_GetAccentTableEntry(9, 8, &code));
  EXPECT_EQ(code, 'i');
  EXPECT_TRUE(LATIN_GetAccentTableEntry(2, 0, &code));
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(LATIN_GetAccentTableEntry(28, 0, &code));
  EXPECT_FALSE(LATIN_GetAccentTableEntry(0, -1, &code));
  EXPECT_FALSE(LATIN_GetAccentTableEntry(0, 9, &code));
}

TEST(TarvoAccents, NearestAccentFollowsTheFallbackOrder) {
  RECOG_CONTEXT context{};
  context.nRecogMode = RECOG_MODE_LETTERS;
  context.nLangMask1 = kLangVietnamese;
  gTarvoCharacterSetLength = 0;
  // The Vietnamese table holds the circumflex and breve forms of a, not the
  // macron, acute or grave forms.
  ASSERT_TRUE(CHAR_IsCodeAllowed(&context, 0x103));
  ASSERT_FALSE(CHAR_IsCodeAllowed(&context, 0x101));
  ASSERT_FALSE(CHAR_IsCodeAllowed(&context, 0xE1));
  uint16_t penalty = 0;
  // a wanting a dot above: macron, acute and grave are passed over, the
  // breve in the fourth place is taken.
  EXPECT_EQ(LATIN_FindNearestAccent(&context, 1, 8, &penalty), 7);
  EXPECT_EQ(penalty, 60);
  EXPECT_TRUE(LATIN_SetAccentedLetter(&context, 1, 2));
  EXPECT_EQ(_ucMinModels[0], 0xE2);
  EXPECT_FALSE(LATIN_SetAccentedLetter(&context, 1, 1));
  EXPECT_EQ(LATIN_FindNearestAccent(&context, 28, 0, &penalty), -1);
  EXPECT_EQ(LATIN_FindNearestAccent(&context, 24, 9, nullptr), -1);
  // Without a language table no accented letter is admitted.
  context.nLangMask1 = 0;
  EXPECT_EQ(LATIN_FindNearestAccent(&context, 24, 0, &penalty), -1);
  EXPECT_FALSE(LATIN_SetAccentedLetter(&context, 1, 1));
  EXPECT_FALSE(LATIN_SetAccentedLetter(&context, 2, 0));
}

TEST(TarvoAccents, PromotionAndMoveFirstTouchOnlyCodes) {
  Verify v({Line({10, 10}, {10, 90})});
  v.Candidates({0xE9, 'e', 0xE8});
  LATIN_PromoteAccentedLetter(0);
  EXPECT_EQ(_ucMinModels[0], 0xE8);
  EXPECT_EQ(_ucMinModels[2], 0xE9);
  EXPECT_EQ(_unMinDist[0], 100);
  // A rejected place ends the search.
  v.Candidates({0xE9, 'e', kRejectCode, 0xE8});
  LATIN_PromoteAccentedLetter(0);
  EXPECT_EQ(_ucMinModels[0], 0xE9);
  v.Candidates({'a', 'b', 'c'});
  LATIN_MoveCodeFirst('c');
  EXPECT_EQ(_ucMinModels[0], 'c');
  EXPECT_EQ(_ucMinModels[2], 'a');
  LATIN_MoveCodeFirst('z');
  EXPECT_EQ(_ucMinModels[0], 'z');
}

TEST(TarvoAccents, MarkShapes) {
  const STROKE_SHAPE grave = Line({10, 10}, {40, 40});
  const STROKE_SHAPE acute = Line({40, 10}, {10, 40});
  const STROKE_SHAPE caret = Shape({{0, 40}, {5, 35}, {10, 30}, {15, 25}, {20, 20}, {25, 15}, {30, 20}, {35, 25},
                                    {40, 30}, {45, 35}, {50, 40}, {55, 45}});
  const STROKE_SHAPE ring = Shape({{50, 10}, {60, 20}, {60, 30}, {50, 40}, {40, 30}, {40, 20}, {48, 10}});
  STROKE_SHAPE shapes[4] = {grave, acute, caret, ring};
  STROKE_UpdateShapeBoxes(shapes, 4);
  EXPECT_TRUE(STROKE_IsGraveMark(shapes, 0));
  EXPECT_FALSE(STROKE_IsGraveMark(shapes, 1));
  EXPECT_TRUE(STROKE_IsAcuteMark(shapes, 1));
  EXPECT_FALSE(STROKE_IsAcuteMark(shapes, 0));
  EXPECT_TRUE(STROKE_IsCircumflexMark(shapes, 2));
  EXPECT_FALSE(STROKE_IsCircumflexMark(shapes, 0));
  EXPECT_TRUE(STROKE_IsRingMark(shapes, 3));
  // A dot (one point) is a grave and an acute mark, never a circumflex.
  shapes[0].unCoordBytes = 2;
  EXPECT_TRUE(STROKE_IsGraveMark(shapes, 0));
  EXPECT_TRUE(STROKE_IsAcuteMark(shapes, 0));
  EXPECT_FALSE(STROKE_IsCircumflexMark(shapes, 0));
}

TEST(TarvoAccents, AccentedFirstCandidateIsDecidedByItsMark) {
  // e with a last stroke running down and right: the grave form is promoted
  // when it is among the candidates.
  Verify v({Shape({{60, 60}, {40, 50}, {30, 60}, {40, 80}, {60, 80}}), Line({30, 10}, {50, 30})});
  v.context.nLangMask1 = 0x2;  // a Latin language table
  v.Candidates({0xE9, 0xE8, 'e'});
  EXPECT_EQ(LATIN_VerifyCharacter(&v.context, &v.ink, v.shapes), 1);
  EXPECT_EQ(_ucMinModels[0], 0xE8);
  v.Candidates({0xE9, 'e', 'c'});
  LATIN_VerifyCharacter(&v.context, &v.ink, v.shapes);
  EXPECT_EQ(_ucMinModels[0], 0xE9);
}

TEST(TarvoAccents, DottedIOnAOneStrokeInkReadsNoSecondStroke) {
  Verify v({Line({50, 10}, {50, 90})});
  // Hostile values behind the only stroke boundary are never read.
  v.ink.nStrokeEnd[2] = 30000;
  v.Candidates({'i', 'l'});
  EXPECT_TRUE(LATIN_CheckDottedI(v.shapes));
  EXPECT_TRUE(LATIN_IsDotOnI(v.shapes));
  v.Candidates({0xEC, 'i'});
  EXPECT_TRUE(LATIN_CheckDottedI(v.shapes));
  EXPECT_EQ(_ucMinModels[0], 'i');
}

// ---- The dispatcher -------------------------------------------------------------------

TEST(TarvoDispatch, DownwardOneStrokeLettersRejectEverything) {
  Verify v({Line({50, 5}, {52, 95})});
  v.Candidates({'n', 'l', '1'});
  EXPECT_EQ(LATIN_VerifyCharacter(&v.context, &v.ink, v.shapes), 0);
  for (int i = 0; i < kMaxCandidates; ++i) {
    EXPECT_EQ(_ucMinModels[i], kRejectCode);
    EXPECT_EQ(_unMinDist[i], kWorstScore);
  }
  // An n that turns back up keeps its place.
  Verify w({Shape({{10, 90}, {10, 60}, {10, 30}, {30, 20}, {50, 30}, {50, 60}, {50, 90}})});
  w.Candidates({'n', 'h'}, 0);
  EXPECT_EQ(LATIN_VerifyCharacter(&w.context, &w.ink, w.shapes), 1);
  EXPECT_EQ(_ucMinModels[0], 'n');
}

TEST(TarvoDispatch, LessThanBecomesCOnlyWhenCIsAllowed) {
  // A round c shape matched as '<'.
  const STROKE_SHAPE round = Shape({{80, 20}, {60, 10}, {40, 12}, {25, 25}, {15, 40}, {12, 50}, {15, 60},
                                    {25, 75}, {40, 88}, {60, 90}, {75, 85}, {85, 78}});
  Verify v({round}, RECOG_MODE_LETTERS | RECOG_MODE_SYMBOL);
  v.Candidates({'<', 'c'}, 0);
  EXPECT_EQ(SYMBOL_Rule_less_c(&v.context, v.shapes), 'c');
  EXPECT_EQ(_ucMinModels[0], 'c');
  // Upper-case only: c is not allowed and the first code stays.
  v.context.nRecogMode = RECOG_MODE_UPPER | RECOG_MODE_SYMBOL;
  v.Candidates({'<', 'C'}, 0);
  EXPECT_EQ(SYMBOL_Rule_less_c(&v.context, v.shapes), '<');
  EXPECT_EQ(_ucMinModels[0], '<');
  // A sharp angle stays '<'.
  Verify w({Shape({{80, 10}, {65, 20}, {50, 30}, {35, 40}, {20, 50}, {35, 60}, {50, 70}, {65, 80}, {80, 90}})},
           RECOG_MODE_LETTERS | RECOG_MODE_SYMBOL);
  w.Candidates({'<', 'c'}, 0);
  EXPECT_EQ(SYMBOL_Rule_less_c(&w.context, w.shapes), '<');
}

TEST(TarvoDispatch, KAndHAndVAndX) {
  // k: after the bottom the stroke rises, then loops left and out right.
  const STROKE_SHAPE k = Shape({{20, 100}, {20, 50}, {20, 0}, {20, 40}, {20, 70}, {45, 45}, {60, 35}, {35, 58},
                                {15, 62}, {40, 80}, {60, 95}, {70, 100}});
  Verify v({k});
  v.Candidates({'h', 'k'}, 0);
  EXPECT_EQ(LATIN_Rule_kh(v.shapes), 'k');
  // h: the arch comes down on the right without a loop.
  const STROKE_SHAPE h = Shape({{20, 100}, {20, 50}, {20, 0}, {20, 40}, {20, 70}, {25, 55}, {40, 45}, {55, 50},
                                {60, 65}, {62, 80}, {64, 95}, {65, 100}});
  Verify w({h});
  w.Candidates({'k', 'h'}, 0);
  EXPECT_EQ(LATIN_Rule_kh(w.shapes), 'h');
  // V with a second stroke ending far left of the first: X.
  Verify x({Line({10, 10}, {90, 90}), Line({90, 10}, {10, 90})});
  x.Candidates({'V'}, 0);
  EXPECT_EQ(LATIN_Rule_VX(x.shapes), 'X');
  Verify y({Line({10, 10}, {50, 90}), Line({50, 90}, {90, 10})});
  y.Candidates({'V'}, 0);
  EXPECT_EQ(LATIN_Rule_VX(y.shapes), 'V');
}

TEST(TarvoDispatch, FlagsWithOnlyBitSevenStopAfterTheMixedCaseGroup) {
  // A 2 whose turn at point 3 has a negative cross product would become the
  // second code with rule bits; with only bit 7 the digit group never runs.
  const STROKE_SHAPE two = Shape({{20, 30}, {40, 10}, {60, 10}, {40, 35}, {60, 60}, {40, 80}, {20, 95},
                                  {40, 95}, {60, 95}, {80, 95}, {90, 95}, {95, 95}});
  Verify v({two}, RECOG_MODE_DIGIT);
  v.Candidates({'2', 'z'}, 0x80);
  LATIN_VerifyCharacter(&v.context, &v.ink, v.shapes);
  EXPECT_EQ(_ucMinModels[0], '2');
}

// ---- Rule groups --------------------------------------------------------------------------

TEST(TarvoDigitRules, RuleTable) {
  const STROKE_SHAPE six = Shape({{60, 0}, {40, 20}, {25, 45}, {20, 70}, {30, 90}, {50, 95}, {65, 85}, {65, 65},
                                  {50, 55}, {35, 60}, {25, 70}, {22, 80}});
  const STROKE_SHAPE zero = Shape({{50, 0}, {25, 20}, {15, 50}, {25, 85}, {50, 100}, {75, 85}, {85, 50},
                                   {75, 20}, {55, 2}, {50, 0}, {48, 2}, {45, 5}});
  const STROKE_SHAPE straight = Line({50, 0}, {50, 100});
  const struct {
    const char* name;
    STROKE_SHAPE shape;
    uint16_t (*rule)(const STROKE_SHAPE*);
    uint16_t want;
  } rows[] = {
      {"06 six", six, DIGIT_Rule_06, '6'},
      {"06 zero", zero, DIGIT_Rule_06, '0'},
      {"53 flat top", Shape({{80, 10}, {50, 12}, {20, 11}, {20, 50}}), DIGIT_Rule_53, '5'},
      {"53 curved top", Shape({{20, 10}, {50, 5}, {60, 30}, {40, 50}}), DIGIT_Rule_53, '3'},
      {"check8 straight", straight, DIGIT_Check_8, kRejectCode},
      {"check2 round top", Shape({{20, 30}, {40, 10}, {70, 15}, {75, 35}, {60, 60}}), DIGIT_Check_2, 50},
      {"check2 reversed turn", Shape({{20, 30}, {40, 10}, {60, 10}, {40, 35}, {60, 60}}), DIGIT_Check_2, 0},
  };
  for (const auto& row : rows) {
    Verify v({row.shape}, RECOG_MODE_DIGIT);
    EXPECT_EQ(row.rule(v.shapes), row.want) << row.name;
  }
  const STROKE_SHAPE eight = Shape({{60, 10}, {30, 5}, {30, 30}, {70, 60}, {70, 90}, {30, 95}, {30, 60}, {70, 30},
                                    {75, 10}, {60, 5}, {50, 8}, {45, 10}});
  Verify v({eight}, RECOG_MODE_DIGIT);
  EXPECT_EQ(DIGIT_Check_8(v.shapes), '8');
}

TEST(TarvoDigitRules, LoopRuleReplacesAOneOnlyWithANine) {
  // A 9: a loop at the top and a stem; matched as 1 with a letter second.
  const STROKE_SHAPE nine = Shape({{70, 20}, {50, 5}, {30, 15}, {30, 35}, {50, 45}, {70, 35}, {72, 20},
                                   {72, 45}, {70, 65}, {68, 80}, {66, 90}, {65, 100}});
  Verify v({nine}, RECOG_MODE_DIGIT | RECOG_MODE_LETTERS);
  ASSERT_EQ(DIGIT_Rule_19(v.shapes), '9');
  v.Candidates({'1', 'x'}, 0x20);
  _unMinDist[1] = 120;
  DIGIT_Verify(&v.ink, v.shapes, 1, 0x20);
  EXPECT_EQ(_ucMinModels[0], '9');
  // A straight 1 stays.
  Verify w({Line({50, 0}, {52, 100})}, RECOG_MODE_DIGIT);
  EXPECT_EQ(DIGIT_Rule_19(w.shapes), '1');
  w.Candidates({'1', 'x'}, 0x20);
  _unMinDist[1] = 120;
  DIGIT_Verify(&w.ink, w.shapes, 1, 0x20);
  EXPECT_EQ(_ucMinModels[0], '1');
}

TEST(TarvoDigitRules, GroupActions) {
  // A 2 whose turn at point 3 has a negative cross product takes the second
  // code, even a letter.
  const STROKE_SHAPE two = Shape({{20, 30}, {40, 10}, {60, 10}, {40, 35}, {60, 60}, {40, 80}, {20, 95},
                                  {40, 95}, {60, 95}, {80, 95}, {90, 95}, {95, 95}});
  Verify v({two}, RECOG_MODE_DIGIT);
  v.Candidates({'2', 'z'}, 0x01);
  DIGIT_Verify(&v.ink, v.shapes, 1, 0x01);
  EXPECT_EQ(_ucMinModels[0], 'z');
  // An 8 without bits 1 and 2 whose stroke changes direction too rarely is
  // rejected.
  Verify w({Line({50, 0}, {50, 100})}, RECOG_MODE_DIGIT);
  w.Candidates({'8', '1'}, 0x01);
  DIGIT_Verify(&w.ink, w.shapes, 1, 0x01);
  EXPECT_EQ(_ucMinModels[0], kRejectCode);
  // A letter is outside the group.
  w.Candidates({'a'}, 0x7F);
  EXPECT_EQ(DIGIT_Verify(&w.ink, w.shapes, 1, 0x7F), 0);
}

TEST(TarvoLetterRules, RuleTableAndHostileIndices) {
  const STROKE_SHAPE m = Shape({{10, 90}, {12, 50}, {20, 30}, {30, 40}, {35, 70}, {38, 90}, {45, 60}, {55, 30},
                                {65, 35}, {70, 60}, {72, 80}, {75, 90}});
  const STROKE_SHAPE n = Shape({{10, 90}, {12, 50}, {20, 30}, {30, 25}, {40, 30}, {45, 50}, {48, 70}, {50, 90}});
  const STROKE_SHAPE w = Shape({{10, 10}, {15, 50}, {20, 90}, {30, 60}, {40, 30}, {50, 60}, {60, 90}, {70, 50},
                                {80, 10}, {82, 8}, {84, 6}, {85, 5}});
  const STROKE_SHAPE u = Shape({{10, 5}, {11, 30}, {13, 55}, {18, 78}, {28, 92}, {40, 96}, {52, 92}, {62, 78},
                                {67, 55}, {69, 30}, {70, 10}, {70, 5}});
  const struct {
    const char* name;
    STROKE_SHAPE shape;
    uint16_t (*rule)(const STROKE_SHAPE*);
    uint16_t want;
  } rows[] = {
      {"nm m", m, LATIN_Rule_nm, 'm'},           {"nm n", n, LATIN_Rule_nm, 'n'},
      {"UW w", w, LATIN_Rule_UW, 'W'},           {"UW u", u, LATIN_Rule_UW, 'U'},
      {"Uv v", Shape({{10, 10}, {30, 50}, {50, 90}, {70, 50}, {90, 10}}), LATIN_Rule_Uv, 'v'},
      {"Uv u", u, LATIN_Rule_Uv, 'U'},
  };
  for (const auto& row : rows) {
    Verify v({row.shape});
    EXPECT_EQ(row.rule(v.shapes), row.want) << row.name;
  }
  // Nw_turn without a first bottom (the stroke only falls) has no point to
  // measure and answers N; a first bottom whose next turn is the very next
  // point gives a zero turn and w.
  Verify falling({Line({10, 10}, {90, 90})});
  EXPECT_EQ(LATIN_Rule_Nw_turn(falling.shapes), 'N');
  Verify zigzag({Shape({{10, 10}, {20, 50}, {30, 90}, {40, 50}, {50, 60}, {60, 90}, {70, 50}, {80, 10}})});
  EXPECT_EQ(LATIN_Rule_Nw_turn(zigzag.shapes), 'w');
  // uw on a working ink of 3 points reads no neighbour before its first.
  Verify tiny({Shape({{10, 10}, {50, 90}, {90, 10}})});
  tiny.ink.nPoints = 3;
  tiny.ink.nStrokeEnd[1] = 3;
  EXPECT_EQ(LATIN_Rule_uw(tiny.shapes, &tiny.ink), 'u');
  EXPECT_EQ(LATIN_Rule_uw(tiny.shapes, nullptr), 'u');
  // nk on a stroke record that holds no 24 points keeps the first code.
  _udStrokeData.udStroke[0].unPoints = 3;
  EXPECT_EQ(LATIN_Rule_nk(tiny.shapes, 'n'), 'n');
}

// The bow and leg of a two-stroke R drawn beside a stem at x = 30: its
// waist comes back to 5 from the stem, its bow reaches 45.
STROKE_SHAPE RBow() {
  return Shape({{30, 10}, {50, 8}, {65, 10}, {75, 20}, {75, 32}, {65, 45}, {45, 50}, {35, 52}, {45, 62}, {55, 72},
                {65, 82}, {75, 92}});
}

// The rules that decide the base letter of an accented g/s, o/u and the
// two-stroke R/n: one row per answer of each rule.
TEST(TarvoLetterRules, AccentBaseRulesOneRowPerAnswer) {
  // g or s, all started at (70, 20).
  const STROKE_SHAPE closedBowl = Shape({{70, 20}, {45, 10}, {25, 25}, {30, 45}, {50, 50}, {68, 35}, {70, 25},
                                         {70, 50}, {68, 75}, {55, 95}, {35, 92}, {25, 80}});
  // Bottom at point 4, top at point 6 a little below the start, end far.
  const STROKE_SHAPE shallowDip = Shape({{70, 20}, {50, 15}, {30, 25}, {25, 45}, {45, 55}, {60, 45}, {55, 32},
                                         {60, 45}, {65, 60}, {60, 80}, {45, 95}, {30, 90}});
  // The same with the top 20 below the start: nothing near the start.
  const STROKE_SHAPE deepDip = Shape({{70, 20}, {50, 15}, {30, 25}, {25, 45}, {45, 55}, {60, 45}, {55, 40},
                                      {60, 45}, {65, 60}, {60, 80}, {45, 95}, {30, 90}});
  // Top at point 5 level with the start and 12 to its left.
  const STROKE_SHAPE nearTop = Shape({{70, 20}, {50, 15}, {30, 25}, {25, 45}, {45, 55}, {58, 20}, {55, 40},
                                      {60, 45}, {65, 60}, {60, 80}, {45, 95}, {30, 90}});
  // Point 7 only 24 (city-block) from the start.
  const STROKE_SHAPE nearEnd = Shape({{70, 20}, {50, 15}, {30, 25}, {25, 45}, {45, 55}, {60, 45}, {55, 40},
                                      {68, 42}, {68, 60}, {60, 80}, {45, 95}, {30, 90}});
  // Rises first (a top at point 2) and then only falls: no bottom before it.
  const STROKE_SHAPE topFirst = Shape({{70, 50}, {60, 30}, {50, 20}, {40, 30}, {35, 45}, {32, 60}, {30, 75},
                                       {30, 90}, {30, 95}, {31, 97}, {32, 98}, {33, 99}});
  // A bottom at point 4, then rising to the end: no top after it.
  const STROKE_SHAPE noTop = Shape({{70, 20}, {50, 15}, {30, 25}, {25, 45}, {45, 55}, {60, 45}, {70, 40},
                                    {75, 35}, {78, 30}, {80, 25}, {82, 20}, {84, 15}});
  // o or u.
  const STROKE_SHAPE u = Shape({{10, 5}, {11, 30}, {13, 55}, {18, 78}, {28, 92}, {40, 96}, {52, 92}, {62, 78},
                                {67, 55}, {69, 30}, {70, 10}, {70, 5}});
  const STROKE_SHAPE o = Shape({{50, 5}, {30, 10}, {15, 30}, {10, 50}, {15, 70}, {30, 88}, {50, 95}, {70, 88},
                                {85, 70}, {90, 50}, {85, 30}, {70, 10}});
  // A left half circle ending straight below its start.
  const STROKE_SHAPE halfBelow = Shape({{50, 5}, {30, 10}, {15, 30}, {10, 50}, {15, 70}, {30, 88}, {40, 95},
                                        {50, 95}});
  // R or n of two strokes: an upright stem and the bow with the leg.
  const STROKE_SHAPE stem = Line({30, 10}, {30, 90});
  const STROKE_SHAPE bowR = RBow();
  const STROKE_SHAPE wideWaist = Shape({{30, 10}, {50, 8}, {65, 10}, {75, 20}, {75, 32}, {68, 45}, {62, 50},
                                        {60, 52}, {65, 62}, {70, 72}, {75, 82}, {80, 92}});
  const STROKE_SHAPE arch = Shape({{30, 40}, {35, 30}, {45, 22}, {55, 20}, {65, 25}, {70, 35}, {72, 50}, {73, 60},
                                   {74, 70}, {75, 80}, {75, 88}, {75, 95}});
  enum Rule { kGs, kOu, kRn2 };
  const struct {
    const char* name;
    std::vector<STROKE_SHAPE> strokes;
    Rule rule;
    uint16_t c0;
    uint16_t want;
  } rows[] = {
      {"gs closed bowl", {closedBowl}, kGs, 0, 'g'},
      {"gs shallow dip", {shallowDip}, kGs, 0, 'g'},
      {"gs deep dip, end far", {deepDip}, kGs, 0, 's'},
      {"gs point near start", {nearTop}, kGs, 0, 'g'},
      {"gs end near start", {nearEnd}, kGs, 0, 'g'},
      {"gs no bottom before the top", {topFirst}, kGs, 0, 's'},
      {"gs no top after the bottom", {noTop}, kGs, 0, 's'},
      {"gs straight", {Line({70, 10}, {30, 90})}, kGs, 0, 's'},
      {"ou u", {u}, kOu, 0, 'u'},
      {"ou closing loop", {o}, kOu, 0, 'o'},
      {"ou end below start", {halfBelow}, kOu, 0, 'o'},
      {"Rn2 R", {stem, bowR}, kRn2, 'n', 'R'},
      {"Rn2 wide waist", {stem, wideWaist}, kRn2, 'R', 'n'},
      {"Rn2 no waist", {stem, arch}, kRn2, 'R', 'n'},
      {"Rn2 leaning stem keeps R", {Line({60, 10}, {10, 40}), bowR}, kRn2, 'R', 'R'},
      {"Rn2 leaning stem keeps n", {Line({60, 10}, {10, 40}), bowR}, kRn2, 'n', 'n'},
      // Hostile: the most up-right point of the bow is its point 9, leaving
      // no points for a waist; a stem of one dot has no direction.
      {"Rn2 bow peak at point 9", {stem, Line({30, 90}, {80, 10})}, kRn2, 'R', 'n'},
      {"Rn2 dot stem", {Shape({{30, 50}}), bowR}, kRn2, 'R', 'R'},
  };
  for (const auto& row : rows) {
    Verify v({});
    for (size_t s = 0; s < row.strokes.size(); ++s) v.shapes[s] = row.strokes[s];
    STROKE_UpdateShapeBoxes(v.shapes, static_cast<int>(row.strokes.size()));
    _udStrokeData.ucStrokes = static_cast<uint8_t>(row.strokes.size());
    uint16_t got = 0;
    switch (row.rule) {
      case kGs: got = LATIN_Rule_gs(v.shapes); break;
      case kOu: got = LATIN_Rule_ou(v.shapes); break;
      case kRn2: got = LATIN_Rule_Rn2(v.shapes, row.c0); break;
    }
    EXPECT_EQ(got, row.want) << row.name;
  }
}

TEST(TarvoLetterRules, AccentBaseRulesOnHostileInks) {
  // One dot: every point is the start. gs finds it closed (g); ou finds no
  // width and no distance (u).
  STROKE_SHAPE dot = Shape({{40, 40}});
  dot.unCoordBytes = 2;
  Verify v({dot});
  EXPECT_EQ(LATIN_Rule_gs(v.shapes), 'g');
  EXPECT_EQ(LATIN_Rule_ou(v.shapes), 'u');
  // Rn2 on a one-stroke ink, or with no stroke record, has no bow to
  // measure: the given code, whatever stale shape lies behind the stroke.
  const STROKE_SHAPE bowR = RBow();
  Verify one({Line({30, 10}, {30, 90})});
  one.shapes[1] = bowR;
  EXPECT_EQ(LATIN_Rule_Rn2(one.shapes, 'n'), 'n');
  _udStrokeData.ucStrokes = 2;
  EXPECT_EQ(LATIN_Rule_Rn2(one.shapes, 'n'), 'R');
  _pudStrokeData = nullptr;
  EXPECT_EQ(LATIN_Rule_Rn2(one.shapes, 'n'), 'n');
  _pudStrokeData = &_udStrokeData;
}

TEST(TarvoLetterRules, HkInkAndGroups) {
  CHAR_INK_DATA empty{};
  EXPECT_EQ(LATIN_Rule_hk_ink(&empty, 'h'), 'h');
  EXPECT_EQ(LATIN_Rule_hk_ink(nullptr, 'k'), 'h');
  // Upper-case group: Y of two strokes with a wide bowl stays Y, a stem
  // without bow is the lower-case i.
  Verify v({Shape({{10, 10}, {30, 40}, {50, 50}, {70, 40}, {90, 10}}), Line({50, 50}, {50, 95})},
           RECOG_MODE_UPPER);
  EXPECT_EQ(LATIN_Rule_UW(v.shapes), 'U');
  // A first code outside each group's range.
  v.Candidates({'z'});
  EXPECT_EQ(LATIN_VerifyUpper(&v.context, &v.ink, v.shapes, 2, 0x7F), 0);
  v.Candidates({'Z'});
  EXPECT_EQ(LATIN_VerifyLower(&v.context, &v.ink, v.shapes, 2, 0x7F), 0);
  v.Candidates({'b'});
  EXPECT_EQ(LATIN_VerifyLower(&v.context, &v.ink, v.shapes, 2, 0x7F), 0);
  v.Candidates({'1'});
  EXPECT_EQ(LATIN_VerifyMixedCase(&v.context, &v.ink, v.shapes, 2, 0x7F), 0);
  // o with bit 1: an open top is c.
  Verify o({Shape({{70, 10}, {40, 5}, {15, 30}, {10, 60}, {30, 90}, {60, 95}, {85, 70}, {88, 40}, {85, 25},
                   {80, 15}, {80, 12}, {80, 10}})},
           RECOG_MODE_LOWER);
  EXPECT_EQ(LATIN_Rule_oc(o.shapes), 'o');
  // Started at the bottom: the start lies far below the end.
  Verify c({Shape({{85, 80}, {70, 95}, {40, 95}, {15, 70}, {12, 40}, {30, 10}, {60, 5}, {85, 20}})},
           RECOG_MODE_LOWER);
  EXPECT_EQ(LATIN_Rule_oc(c.shapes), 'c');
}

TEST(TarvoSymbolRules, RowsAndPenalties) {
  // Any '#' that is not rejected gets the distance 16.
  Verify hash({Line({30, 0}, {30, 100})}, RECOG_MODE_SYMBOL);
  hash.Candidates({'#'});
  SYMBOL_Verify(&hash.context, &hash.ink, hash.shapes, 1, 0x7F);
  EXPECT_EQ(_unMinDist[0], 16);
  Verify four({Line({30, 0}, {30, 100}), Line({70, 0}, {70, 100}), Line({0, 30}, {100, 30}),
               Line({0, 70}, {100, 70})},
              RECOG_MODE_SYMBOL);
  four.Candidates({'#'});
  SYMBOL_Verify(&four.context, &four.ink, four.shapes, 4, 0x7F);
  EXPECT_EQ(_ucMinModels[0], '#');
  EXPECT_EQ(_unMinDist[0], 16);
  // A short ')' has its distance lowered by 200; a tall one keeps it.
  Verify paren({Shape({{40, 40}, {50, 45}, {52, 50}, {50, 55}, {40, 60}})}, RECOG_MODE_SYMBOL);
  paren.Candidates({')'});
  _unMinDist[0] = 500;
  SYMBOL_Verify(&paren.context, &paren.ink, paren.shapes, 1, 0x01);
  EXPECT_EQ(_unMinDist[0], 300);
  Verify tall({Shape({{40, 0}, {60, 30}, {65, 50}, {60, 70}, {40, 100}})}, RECOG_MODE_SYMBOL);
  tall.Candidates({')'});
  _unMinDist[0] = 500;
  SYMBOL_Verify(&tall.context, &tall.ink, tall.shapes, 1, 0x01);
  EXPECT_EQ(_unMinDist[0], 500);
  // A straight, steep backslash is rejected with distance 5000.
  Verify slash({Line({48, 0}, {52, 100})}, RECOG_MODE_SYMBOL);
  slash.Candidates({'\\'});
  SYMBOL_Verify(&slash.context, &slash.ink, slash.shapes, 1, 0);
  EXPECT_EQ(_ucMinModels[0], kRejectCode);
  EXPECT_EQ(_unMinDist[0], 5000);
  Verify back({Line({10, 10}, {90, 90})}, RECOG_MODE_SYMBOL);
  back.Candidates({'\\'});
  SYMBOL_Verify(&back.context, &back.ink, back.shapes, 1, 0);
  EXPECT_EQ(_ucMinModels[0], '\\');
  EXPECT_EQ(SYMBOL_Rule_comma(nullptr, 'x'), ',');
}

// ---- Template shape checks ----------------------------------------------------------------

RECOG_RESULT OneList(uint16_t code, uint16_t flags) {
  RECOG_RESULT r{};
  r.nCand = 2;
  r.udCandList[0] = CAND_ITEM{};
  r.udCandList[0].unCode = code;
  r.udCandList[0].nScore = 100;
  r.udCandList[0].unFlags = flags;
  r.udCandList[1].unCode = 'x';
  r.udCandList[1].nScore = 4950;
  return r;
}

TEST(TarvoTemplateShape, PenaltiesByCode) {
  const struct {
    const char* name;
    std::vector<STROKE_SHAPE> shapes;
    uint16_t code;
    uint16_t flags;
    uint32_t classes;
    int penalty;
  } rows[] = {
      {"1 at 270", {Line({50, 0}, {50, 100})}, '1', 0x40, 128, 0},
      {"1 at 235", {Line({30, 0}, {100, 100})}, '1', 0x40, 128, 400},
      {"1 without flag", {Line({30, 0}, {100, 100})}, '1', 0x00, 128, 0},
      {"H straight", {Line({10, 0}, {10, 100}), Line({90, 0}, {90, 100}), Line({10, 50}, {90, 50})}, 'H', 0x40, 0, 0},
      {"H bulging",
       {Shape({{10, 0}, {17, 9}, {23, 18}, {29, 27}, {33, 36}, {35, 45}, {35, 55}, {33, 64}, {29, 73}, {23, 82},
               {17, 91}, {10, 100}}),
        Line({90, 0}, {90, 100}),
        Line({10, 50}, {90, 50})},
       'H',
       0x40,
       0,
       200},
  };
  for (const auto& row : rows) {
    Verify v({});
    for (size_t s = 0; s < row.shapes.size(); ++s) v.shapes[s] = row.shapes[s];
    STROKE_UpdateShapeBoxes(v.shapes, static_cast<int>(row.shapes.size()));
    v.ink.nStrokes = static_cast<int16_t>(row.shapes.size());
    v.context.nClassMask = row.classes;
    RECOG_RESULT r = OneList(row.code, row.flags);
    CHAR_CheckTemplateShape(&v.context, &v.ink, &_udStrokeData, v.shapes, &r);
    EXPECT_EQ(r.udCandList[0].nScore, 100 + row.penalty) << row.name;
    EXPECT_EQ(r.udCandList[0].unCode, row.code) << row.name;
    if (row.penalty > 50) {
      EXPECT_EQ(r.udCandList[1].unCode, kRejectCode) << row.name;
    }
  }
  // The Katakana fu by its height-to-width ratio.
  const struct {
    int w, h, penalty;
  } fu[] = {{60, 100, 100}, {70, 100, 66}, {100, 70, 0}};
  for (const auto& row : fu) {
    Verify v({Line({10, 10}, {90, 10})});
    v.context.nClassMask = 32;
    _udStrokeData.nWidth = static_cast<int16_t>(row.w);
    _udStrokeData.nHeight = static_cast<int16_t>(row.h);
    RECOG_RESULT r = OneList(0x30D5, 0x40);
    CHAR_CheckTemplateShape(&v.context, &v.ink, &_udStrokeData, v.shapes, &r);
    EXPECT_EQ(r.udCandList[0].nScore, 100 + row.penalty) << row.w << "x" << row.h;
  }
}

}  // namespace
}  // namespace tarvo
