// Arabic letter and Arabic-Indic digit verification on hand-drawn polylines:
// the mark classes, the dot and cap decisions of the teh family, the Urdu
// and Farsi heh forms, the digit decisions and the digit promotion.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "hwr/src/tarvo/common/arabic.h"
#include "hwr/src/tarvo/tests/tarvo_test_util.h"

namespace tarvo {
namespace tarvo_arabic_test {

using Pts = std::vector<std::pair<int, int>>;

// A 12-point shape along a polyline (points spread evenly over its corners)
// with its shape box.
STROKE_SHAPE Shape(const Pts& corners) {
  STROKE_SHAPE s = tarvo::testing::ShapeAlong(corners);
  STROKE_UpdateShapeBox(&s, 0);
  return s;
}

// The engine's stroke record and shapes for a character of `n` strokes.
struct Strokes {
  STROKE_SHAPE shapes[kMaxShapeStrokes]{};
  explicit Strokes(std::initializer_list<STROKE_SHAPE> list) {
    int k = 0;
    for (const auto& s : list) shapes[k++] = s;
    _pudStrokeData = &_udStrokeData;
    _udStrokeData.ucStrokes = static_cast<uint8_t>(k);
  }
};

RECOG_CONTEXT Mode(uint32_t mode) {
  RECOG_CONTEXT c{};
  c.nCandidate = 10;
  c.nRecogMode = mode;
  return c;
}

constexpr uint32_t kArabic = 0x208008;
constexpr uint32_t kFarsi = 0x88008;
constexpr uint32_t kUrdu = 0xC008;

// A shallow bowl: the body of ب, ت, ث and ن.
const Pts kBowl = {{95, 40}, {90, 70}, {50, 85}, {10, 70}, {5, 45}};

TEST(TarvoArabic, MarkClasses) {
  struct Case {
    Pts points;
    int16_t cls;
  } cases[] = {
      {{{50, 50}, {55, 52}, {58, 50}}, 1},               // a dot
      {{{30, 30}, {60, 30}, {45, 60}, {30, 30}}, 5},     // closed
      {{{50, 10}, {52, 60}}, 3},                         // short steep line
      {{{10, 50}, {60, 52}}, 12},                        // short flat line
      {{{30, 50}, {45, 30}, {60, 50}}, 4},               // a cap
  };
  for (const auto& c : cases) {
    STROKE_SHAPE s = Shape(c.points);
    EXPECT_EQ(ARABIC_ClassifyMark(&s), c.cls) << c.points.size();
  }
  STROKE_SHAPE tiny = Shape({{50, 50}, {55, 52}});
  EXPECT_EQ(ARABIC_ClassifyTahMark(&tiny), 1);
}

TEST(TarvoArabic, TehFamilyByItsMark) {
  RECOG_CONTEXT arabic = Mode(kArabic);
  struct Case {
    Pts mark;
    uint16_t input;
    int16_t want;
  } cases[] = {
      {{{50, 10}, {53, 12}, {55, 10}}, 0x062A, 0x0646},     // ت with one dot reads ن
      {{{30, 20}, {45, 5}, {60, 20}}, 0x062A, 0x062B},      // with a cap: ث
      {{{50, 10}, {53, 12}, {55, 10}}, 0x0646, 0},          // ن with one dot stays
  };
  for (const auto& c : cases) {
    Strokes s{Shape(kBowl), Shape(c.mark)};
    EXPECT_EQ(ARABIC_VerifyCharacter(&arabic, nullptr, &_udStrokeData, s.shapes, c.input, 0), c.want)
        << std::hex << c.input;
  }
}

TEST(TarvoArabic, UrduAndFarsiForms) {
  const Pts hook = {{80, 20}, {40, 40}, {60, 80}, {80, 60}, {20, 90}};
  struct Case {
    uint32_t mode;
    int strokes;
    uint16_t input;
    uint16_t flags;
    int16_t want;
  } cases[] = {
      {kUrdu, 1, 0x0629, 0, 0x06C3},   // teh marbuta takes its Urdu form
      {kUrdu, 1, 0x06C3, 0, 0},        // and stays when it has it
      {kUrdu, 5, 0x0629, 0, 0x06C3},   // for any stroke count
      {kArabic, 5, 0x0629, 0, 0},
      {kUrdu, 1, 0x0647, 4, 0x06C1},   // heh goal with its template bit
      {kUrdu, 1, 0x0647, 0, 0x06BE},   // else heh doachashmee
      {kArabic, 1, 0x0647, 0, 0},
      // Farsi turns the heh into U+06BE, which its mode does not admit.
      {kFarsi, 1, 0x0647, 0, 0},
      {kUrdu, 6, 0x0647, 0, 0},
  };
  for (const auto& c : cases) {
    RECOG_CONTEXT context = Mode(c.mode);
    Strokes s{};
    for (int k = 0; k < c.strokes; ++k) s.shapes[k] = Shape(hook);
    _udStrokeData.ucStrokes = static_cast<uint8_t>(c.strokes);
    EXPECT_EQ(ARABIC_VerifyCharacter(&context, nullptr, &_udStrokeData, s.shapes, c.input, c.flags), c.want)
        << std::hex << c.mode << " " << c.input << " strokes " << std::dec << c.strokes;
  }
  RECOG_CONTEXT urdu = Mode(kUrdu);
  Strokes none{Shape(hook)};
  EXPECT_EQ(ARABIC_VerifyCharacter(&urdu, nullptr, &_udStrokeData, none.shapes, 0, 0), 0);
  EXPECT_EQ(ARABIC_VerifyDigit(&urdu, nullptr, &_udStrokeData, none.shapes, 0, 0), 0);
}

TEST(TarvoArabic, LoopTestLeavesTheShape) {
  const STROKE_SHAPE loop = Shape({{50, 50}, {20, 40}, {30, 10}, {60, 15}, {55, 45}, {30, 70}, {20, 95}});
  STROKE_SHAPE copy = loop;
  ARABIC_HasLoop(&copy, 0, 80);
  EXPECT_EQ(copy.udPoint[0].x, loop.udPoint[0].x);
  EXPECT_EQ(copy.udPoint[0].y, loop.udPoint[0].y);
}

// One-stroke digit ink of many points along the corners.
CHAR_INK_DATA DigitInk(const Pts& corners) {
  CHAR_INK_DATA ink{};
  for (size_t k = 0; k + 1 < corners.size(); ++k) {
    for (int i = 0; i < 10; ++i) {
      const auto& a = corners[k];
      const auto& b = corners[k + 1];
      ink.udPoint[ink.nPoints++] = INK_POINT{{static_cast<int16_t>(a.first + (b.first - a.first) * i / 10)},
                                             {static_cast<int16_t>(a.second + (b.second - a.second) * i / 10)}};
    }
  }
  ink.udPoint[ink.nPoints++] = INK_POINT{{static_cast<int16_t>(corners.back().first)},
                                         {static_cast<int16_t>(corners.back().second)}};
  ink.nStrokes = 1;
  ink.nStrokeEnd[1] = ink.nPoints;
  return ink;
}

TEST(TarvoArabic, DigitDecisions) {
  RECOG_CONTEXT digits = Mode(kArabic | RECOG_MODE_DIGIT);
  struct Case {
    Pts ink;
    uint16_t input;
    uint16_t flags;
    int16_t want;
  } cases[] = {
      {{{0, 200}, {100, 0}, {200, 200}}, 0x0665, 1, 0x0668},  // ٥ with a sharp top reads ٨
      {{{0, 0}, {100, 200}, {200, 0}}, 0x0665, 2, 0x0667},    // ٥ opening right reads ٧
      {{{200, 0}, {100, 200}, {0, 0}}, 0x0665, 2, 0},         // drawn leftward: stays ٥
      {{{0, 100}, {200, 110}}, 0x0663, 1, 0},                 // left to right: no decision
      {{{100, 0}, {100, 200}}, 0x0662, 0, 0},                 // no template bit: no rule
  };
  for (const auto& c : cases) {
    CHAR_INK_DATA ink = DigitInk(c.ink);
    Strokes s{Shape({{50, 0}, {50, 100}})};
    EXPECT_EQ(ARABIC_VerifyCharacter(&digits, &ink, &_udStrokeData, s.shapes, c.input, c.flags), c.want)
        << std::hex << c.input << " flags " << c.flags;
  }
  // A top point at the end of the stroke: the turn reads the points next to
  // it within the stroke.
  CHAR_INK_DATA rising = DigitInk({{0, 200}, {200, 0}});
  Strokes s{Shape({{0, 100}, {100, 0}})};
  EXPECT_EQ(ARABIC_DecideDigitFiveEight(&digits, &rising, &_udStrokeData), 0x0665);
  EXPECT_NE(ARABIC_DecideDigitOneSix(&digits, &rising, &_udStrokeData), 0);
}

TEST(TarvoArabic, DigitPromotion) {
  RECOG_CONTEXT context = Mode(kArabic | RECOG_MODE_DIGIT | RECOG_MODE_SYMBOL);
  // A zigzag walking down: three reversals of x at growing heights.
  STROKE_SHAPE four{};
  const int xs[12] = {60, 50, 40, 50, 60, 50, 40, 50, 60, 70, 80, 90};
  for (int i = 0; i < 12; ++i) four.udPoint[i] = Point8{static_cast<uint8_t>(xs[i]), static_cast<uint8_t>(8 * i)};
  ASSERT_TRUE(ARABIC_IsDigitFourShape(&four));
  for (int place : {3, 5, 6, 19}) {
    for (auto& c : _ucMinModels) c = kRejectCode;
    _ucMinModels[place] = 0x0664;
    Strokes s{four};
    EXPECT_EQ(ARABIC_VerifyDigit(&context, nullptr, &_udStrokeData, s.shapes, '.', 0), place <= 5 ? 0x0664 : 0)
        << place;
  }
  // Two strokes: nothing.
  Strokes two{four, four};
  _ucMinModels[0] = 0x0664;
  EXPECT_EQ(ARABIC_VerifyDigit(&context, nullptr, &_udStrokeData, two.shapes, '.', 0), 0);
}

}  // namespace tarvo_arabic_test
}  // namespace tarvo
