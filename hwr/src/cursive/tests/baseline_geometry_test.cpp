// Integer geometry primitives of the baseline detector.
#include <gtest/gtest.h>

#include "hwr/src/cursive/baseline/baseline_detector.h"
#include "hwr/src/cursive/tests/baseline_test_util.h"

namespace varnel::hwr::cursive {
namespace baseline_geometry_test {
namespace {

using testing::P;
using testing::Rec;
using testing::StrokeEnd;

Trace Line(std::initializer_list<std::pair<int, int>> points) {
  Trace t;
  for (const auto& [x, y] : points) t.PushBack(P(x, y));
  return t;
}

TEST(BaselineGeometryTest, StrokeEndNeedsMarkAndBit) {
  Trace t;
  t.PushBack(P(1, 1));
  t.PushBack(StrokeEnd());
  t.PushBack(P(Trace::kAttribMark, 2));  // other attribute: an ordinary point here
  const Point* entry = nullptr;
  EXPECT_FALSE(IsStrokeEnd(t, 0));
  EXPECT_TRUE(IsStrokeEnd(t, 1, &entry));
  EXPECT_EQ(entry, &t[1]);
  EXPECT_FALSE(IsStrokeEnd(t, 2));
}

TEST(BaselineGeometryTest, RangeBound) {
  Trace t = Line({{5, 7}, {-3, 20}, {40000, 2}});
  t.PushBack(StrokeEnd());
  struct Case {
    int first, last;
    Rect expected;
  } cases[] = {
      {0, 0, {5, 7, 5, 7}},
      {0, 1, {-3, 7, 5, 20}},           // negative x never raises right
      {1, 1, {-3, 20, 0, 20}},
      {2, 2, {32767, 2, -25536, 2}},    // stored cut to 16 bits
      {3, 3, {32767, 32767, 0, 0}},     // only a stroke end
      {2, 1, {32767, 32767, 0, 0}},     // empty range
  };
  for (const Case& c : cases) {
    Rect r;
    GetRangeBound(t, c.first, c.last, &r);
    EXPECT_EQ(r, c.expected) << c.first << ".." << c.last;
  }
}

TEST(BaselineGeometryTest, FarthestPointFromChord) {
  EXPECT_EQ(GetFarthestPointFromChord(Line({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}), 0, 4), 2);
  // Two highest measures at consecutive points 7 and 8: the first.
  Trace two = Line({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 1}, {7, 5}, {8, 5},
                    {9, 1}, {10, 0}});
  EXPECT_EQ(GetFarthestPointFromChord(two, 0, 10), 7);
  // At 7, 8 and 9: the middle one.
  Trace three = Line({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 1}, {7, 5}, {8, 5},
                      {9, 5}, {10, 0}});
  EXPECT_EQ(GetFarthestPointFromChord(three, 0, 10), 8);
  EXPECT_EQ(GetFarthestPointFromChord(three, 4, 4), 4);
  // A stroke end inside the range ends a plateau run.
  Trace broken = Line({{0, 0}, {1, 5}});
  broken.PushBack(StrokeEnd());
  broken.PushBack(P(3, 5));
  broken.PushBack(P(4, 0));
  EXPECT_EQ(GetFarthestPointFromChord(broken, 0, 4), 1);
}

TEST(BaselineGeometryTest, StraightRange) {
  const Trace flat = Line({{0, 0}, {5, 1}, {10, 0}, {15, 0}, {20, 0}});
  EXPECT_TRUE(IsStraightRange(flat, 0, 4, 5));
  EXPECT_FALSE(IsStraightRange(flat, 0, 4, 40));
  const Trace bent = Line({{0, 0}, {5, 5}, {10, 0}});
  EXPECT_FALSE(IsStraightRange(bent, 0, 2, 5));
  // End points that coincide are never straight, however flat.
  const Trace loop = Line({{0, 0}, {1, 0}, {0, 0}});
  EXPECT_FALSE(IsStraightRange(loop, 0, 2, 1));
}

TEST(BaselineGeometryTest, CurlOfFlatSectionIsZeroBeforeRecords) {
  const Trace t = Line({{0, 0}, {4, 3}, {8, 5}});
  InfoList none;  // never looked at
  EXPECT_EQ(GetCurlDirection(t, none, 0, 0, 2, 7, 32, 4), 0);
}

TEST(BaselineGeometryTest, CurlOfHookedStemAndValueSet) {
  // A stem falling from (10, 0) to (10, 60) after a short lead-in whose
  // bottom and top are steep and narrow; the stem bulges to the right.
  Trace t;
  t.PushBack(StrokeEnd());
  const std::pair<int, int> pts[] = {{0, 10}, {2, 20}, {4, 12}, {6, 4}, {10, 0}, {16, 10},
                                     {20, 20}, {22, 30}, {20, 40}, {16, 50}, {10, 60}};
  for (const auto& [x, y] : pts) t.PushBack(P(x, y));
  t.PushBack(StrokeEnd());
  InfoList infos;
  infos.PushBack(Rec(kStrokeBegin, 0, 0, 0));
  infos.PushBack(Rec(kLower, 1, 3, 2));
  infos.PushBack(Rec(kUpper, 3, 6, 5));
  infos.PushBack(Rec(kStrokeEnd, 11, 11, 11));
  for (uint8_t kind : {uint8_t{16}, uint8_t{32}, uint8_t{0}}) {
    for (int factor : {2, 5, 7}) {
      const int c = GetCurlDirection(t, infos, 3, 5, 11, factor, kind, 4);
      EXPECT_TRUE(c == 0 || c == 1 || c == -1 || c == 74 || c == -74) << c;
    }
  }
  // The section right after a begin marker never curls.
  EXPECT_EQ(GetCurlDirection(t, infos, 1, 5, 11, 7, 16, 4), 0);
}

TEST(BaselineGeometryTest, HorizontalBar) {
  InfoList infos;
  infos.PushBack(Rec(kStrokeBegin, 0, 0, 0));
  infos.PushBack(Rec(kStrokeEnd, 4, 4, 4));
  const Trace bar = Line({{0, 10}, {10, 11}, {20, 10}, {30, 11}, {40, 10}});
  EXPECT_TRUE(IsHorizontalBarStroke(bar, infos, 1, 1));
  const Trace stem = Line({{10, 0}, {10, 10}, {11, 20}, {10, 30}, {10, 40}});
  EXPECT_FALSE(IsHorizontalBarStroke(stem, infos, 1, 1));
  // Six turning points in a one-stroke ink: false before any geometry.
  InfoList six;
  six.PushBack(Rec(kStrokeBegin, 0, 0, 0));
  for (int i = 0; i < 6; ++i) six.PushBack(Rec(i % 2 ? kUpper : kLower, 1, 1, 1));
  six.PushBack(Rec(kStrokeEnd, 4, 4, 4));
  EXPECT_FALSE(IsHorizontalBarStroke(bar, six, 7, 1));
  // Four turning points are too many once there are two strokes.
  InfoList four;
  four.PushBack(Rec(kStrokeBegin, 0, 0, 0));
  for (int i = 0; i < 4; ++i) four.PushBack(Rec(i % 2 ? kUpper : kLower, 1, 1, 1));
  four.PushBack(Rec(kStrokeEnd, 4, 4, 4));
  EXPECT_TRUE(IsHorizontalBarStroke(bar, four, 5, 1));
  EXPECT_FALSE(IsHorizontalBarStroke(bar, four, 5, 2));
}

TEST(BaselineGeometryTest, ExposedExtremum) {
  // A crest at index 3 with a higher point of another section 1 unit to
  // the side is not exposed; alone it is.
  Trace t;
  t.PushBack(StrokeEnd());
  const std::pair<int, int> pts[] = {{0, 30}, {5, 20}, {10, 10}, {15, 20}, {20, 30}, {11, 5}};
  for (const auto& [x, y] : pts) t.PushBack(P(x, y));
  t.PushBack(StrokeEnd());
  InfoList infos;
  infos.PushBack(Rec(kStrokeBegin, 0, 0, 0));
  infos.PushBack(Rec(kUpper, 3, 3, 3));
  infos.PushBack(Rec(kLower, 5, 5, 5));
  infos.PushBack(Rec(kUpper, 6, 6, 6));
  infos.PushBack(Rec(kStrokeEnd, 7, 7, 7));
  EXPECT_FALSE(IsExposedExtremum(t, infos, 1, kUpper, 1, 8));
  EXPECT_TRUE(IsExposedExtremum(t, infos, 1, kUpper, 1, 2));  // half tolerance 1
  EXPECT_TRUE(IsExposedExtremum(t, infos, 3, kUpper, 1, 8));
}

TEST(BaselineGeometryTest, SmallHelpers) {
  EXPECT_EQ(CompareInts(3, 2), 1);
  EXPECT_EQ(CompareInts(2, 2), 0);
  EXPECT_EQ(CompareInts(-5, 2), -1);
  EXPECT_TRUE(IsSmallBox(Rect{0, 0, 5, 5}, 30));
  EXPECT_FALSE(IsSmallBox(Rect{0, 0, 10, 5}, 30));
  const Trace t = Line({{5, 0}, {3, 1}, {3, 2}, {3, 3}, {8, 4}});
  EXPECT_EQ(GetEqualXRunCentre(t, 1, 10), 2);
  EXPECT_EQ(GetEqualXRunCentre(t, 1, 1), 1);
  EXPECT_EQ(FindLeftmostPoint(t, 0, 4), 2);
  EXPECT_EQ(FindLeftmostPoint(t, 3, 1), -1);
  EXPECT_TRUE(IsSteepStraightRange(Line({{0, 0}, {1, 10}, {2, 20}}), 0, 2, 5));
  EXPECT_FALSE(IsSteepStraightRange(Line({{0, 0}, {10, 1}, {20, 2}}), 0, 2, 5));
}

TEST(BaselineGeometryTest, NegateLabelRun) {
  ExtremumList l;
  for (int label : {0, 30, 30, 30, 30, 103}) l.PushBack(testing::Ext(0, 0, 0, 0, 0, label));
  NegateLabelRun(&l, 1, true);  // at most three equal labels
  EXPECT_EQ(l[1].label, -30);
  EXPECT_EQ(l[3].label, -30);
  EXPECT_EQ(l[4].label, 30);
  NegateLabelRun(&l, 6, false);  // starts at 5 and stops at the different label
  EXPECT_EQ(l[5].label, -103);
  EXPECT_EQ(l[4].label, 30);
}

}  // namespace
}  // namespace baseline_geometry_test
}  // namespace varnel::hwr::cursive
