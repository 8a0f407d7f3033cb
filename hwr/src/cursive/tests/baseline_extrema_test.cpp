// Turning-point records and the candidate lists built from them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "hwr/src/cursive/baseline/baseline_detector.h"
#include "hwr/src/cursive/tests/baseline_test_util.h"

namespace varnel::hwr::cursive {
namespace baseline_extrema_test {
namespace {

using testing::Ext;
using testing::IdentityMap;
using testing::P;
using testing::Rec;
using testing::Working;

struct R {
  int type, begin, end, point;
  bool operator==(const R&) const = default;
};

std::vector<R> Records(const InfoList& infos) {
  std::vector<R> v;
  for (const ExtremumInformation& r : infos) v.push_back({r.type, r.begin, r.end, r.point});
  return v;
}

std::vector<R> Build(const Trace& t, int tolerance) {
  InfoList infos;
  ExtremumInformationBuilder builder;
  builder.Build(t, static_cast<int16_t>(tolerance), &infos);
  for (const ExtremumInformation& r : infos) {
    EXPECT_EQ(r.mark, 0);
    EXPECT_EQ(r.shape, 0);
  }
  return Records(infos);
}

std::vector<std::pair<int, int>> Column(int x, std::initializer_list<int> ys) {
  std::vector<std::pair<int, int>> v;
  for (int y : ys) v.emplace_back(x, y);
  return v;
}

TEST(BaselineExtremumBuilderTest, EmptyAndSinglePointTraces) {
  EXPECT_TRUE(Build(Trace(), 4).empty());
  Trace one;
  one.PushBack(P(3, 3));
  EXPECT_TRUE(Build(one, 4).empty());
}

TEST(BaselineExtremumBuilderTest, FallingStrokeHasTopAndBottomAtItsEnds) {
  const Trace t = Working({Column(0, {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50})});
  EXPECT_EQ(Build(t, 2), (std::vector<R>{{16, 0, 0, 0}, {1, 1, 1, 1}, {3, 11, 11, 11},
                                         {32, 11, 11, 11}}));
}

TEST(BaselineExtremumBuilderTest, PlateauValleyGivesItsMiddle) {
  const Trace t = Working({Column(0, {0, 10, 20, 30, 40, 40, 40, 40, 40, 30, 20, 10, 0})});
  const std::vector<R> r = Build(t, 2);
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[1].type, 1);
  EXPECT_EQ(r[2], (R{3, 5, 9, 7}));
  EXPECT_EQ(r[3].type, 1);
  EXPECT_EQ(r[3].point, 13);
}

TEST(BaselineExtremumBuilderTest, SmallBumpInsideToleranceIsOneValley) {
  const Trace t = Working({Column(0, {0, 20, 40, 38, 40, 20, 0})});
  const std::vector<R> wide = Build(t, 4);
  int valleys = 0;
  for (const R& r : wide) valleys += r.type == 3 ? 1 : 0;
  EXPECT_EQ(valleys, 1);
}

TEST(BaselineExtremumBuilderTest, ToleranceBelowTwoActsAsTwo) {
  const Trace t = Working({Column(0, {0, 20, 40, 39, 40, 20, 0})});
  EXPECT_EQ(Build(t, 0), Build(t, 2));
  EXPECT_EQ(Build(t, 1), Build(t, 2));
}

TEST(BaselineExtremumBuilderTest, LaterStrokesScanFromTheirFirstPoint) {
  const Trace t = Working({Column(0, {0, 10, 20}), Column(10, {0, 10, 20})});
  const std::vector<R> r = Build(t, 2);
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(r[0], (R{16, 0, 0, 0}));
  EXPECT_EQ(r[1].point, 1);  // first stroke: scan starts after the leading stroke end
  EXPECT_EQ(r[4], (R{16, 5, 5, 5}));
  EXPECT_EQ(r[5].point, 5);
}

TEST(BaselineExtremumBuilderTest, FinalStrokeWithoutStrokeEnd) {
  Trace t = Working({Column(0, {0, 10, 20})});
  for (int y : {0, 10, 20, 30}) t.PushBack(P(10, y));
  const std::vector<R> r = Build(t, 2);
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r.back().type, 32);
  EXPECT_EQ(r.back().end, static_cast<int>(t.Size()) - 2);
}

// Turning records of one stroke found by looking at every point of it on
// its own: a point that is the first, the last or a local top or bottom
// has the plateau of the points around it within the tolerance of its y;
// the plateau is a bottom (top) when the points beyond it lie above
// (below) it, and a bottom after a bottom (top after top) is passed over.
// A new record is the middle of the plateau's extreme run; the scan goes
// on after its plateau.
std::vector<R> ScanEveryPoint(const Trace& t, int first, int last, int tol) {
  auto y = [&](int i) { return t[static_cast<size_t>(i)].y; };
  auto near = [&](int a, int b) { return std::abs(int64_t{a} - b) < tol; };
  auto plateau = [&](int i, int* lo, int* hi) {
    *lo = i;
    while (*lo - 1 >= first && near(y(*lo - 1), y(i))) --*lo;
    *hi = i;
    while (*hi + 1 <= last && near(y(*hi + 1), y(i))) ++*hi;
  };
  auto beyond = [&](int lo, int hi, int y0, bool below) {
    auto past = [&](int k) { return below ? y(k) < y0 : y(k) > y0; };
    return (lo != first && past(lo - 1) && (hi == last || past(hi + 1))) ||
           (hi != last && past(hi + 1) && (lo == first || past(lo - 1)));
  };
  std::vector<R> out;
  int prev = 0;
  for (int i = first; i <= last;) {
    const bool candidate = i == first || i == last ||
                           (y(i) <= y(i + 1) && y(i) <= y(i - 1)) ||
                           (y(i + 1) <= y(i) && y(i - 1) <= y(i));
    int lo = 0, hi = 0;
    if (candidate) plateau(i, &lo, &hi);
    const int y0 = y(i);
    const int type = !candidate                  ? 0
                     : beyond(lo, hi, y0, true)  ? kLower
                     : beyond(lo, hi, y0, false) ? kUpper
                                                 : 0;
    if (type == 0 || type == prev) {
      ++i;
      continue;
    }
    int b = i;
    for (int j = lo; j <= hi; ++j) {
      if (type == kLower ? y(j) > y(b) : y(j) < y(b)) b = j;
    }
    int e = b + 1;
    while (e <= last && y(e) == y(b)) ++e;
    const int mid = (b + e - 1) >> 1;
    plateau(mid, &lo, &hi);
    out.push_back({type, lo, hi, mid});
    prev = type;
    i = hi + 1;
  }
  return out;
}

// Long level runs, steps within and beyond the tolerance and zigzags, as
// resampled ink has them: the builder finds the turning points that a scan
// of every point on its own finds (the first and last of each kind may
// reach to the stroke's ends).
TEST(BaselineExtremumBuilderTest, LevelRunsGiveTheRecordsOfAPointByPointScan) {
  std::mt19937 rng(57);
  for (int round = 0; round < 300; ++round) {
    const int tol = 2 + static_cast<int>(rng() % 12);
    std::vector<std::vector<std::pair<int, int>>> strokes(1 + rng() % 3);
    for (auto& stroke : strokes) {
      int y = static_cast<int>(rng() % 100);
      const int runs = 2 + static_cast<int>(rng() % 12);
      for (int r = 0; r < runs; ++r) {
        const int length = 1 + static_cast<int>(rng() % (r % 3 == 0 ? 80 : 6));
        for (int k = 0; k < length; ++k) {
          stroke.emplace_back(static_cast<int>(stroke.size()), y);
          if (r % 3 == 2) y += (k % 2 == 0 ? 1 : -1) * static_cast<int>(rng() % (2 * tol));
        }
        y += static_cast<int>(rng() % (4 * tol)) - 2 * tol;
      }
    }
    const Trace t = Working(strokes);
    const std::vector<R> built = Build(t, tol);
    std::vector<R> turning;
    for (const R& r : built) {
      if (r.type == kUpper || r.type == kLower) turning.push_back(r);
    }
    std::vector<R> expected;
    int first = 1;
    for (size_t s = 0; s < strokes.size(); ++s) {
      const int last = first + static_cast<int>(strokes[s].size()) - 1;
      for (const R& r : ScanEveryPoint(t, first, last, tol)) expected.push_back(r);
      first = last + 2;
    }
    ASSERT_EQ(turning.size(), expected.size()) << "round " << round;
    for (size_t k = 0; k < turning.size(); ++k) {
      EXPECT_EQ(turning[k].type, expected[k].type) << "round " << round << " record " << k;
      EXPECT_EQ(turning[k].point, expected[k].point) << "round " << round << " record " << k;
      EXPECT_LE(turning[k].begin, expected[k].begin) << "round " << round << " record " << k;
      EXPECT_GE(turning[k].end, expected[k].end) << "round " << round << " record " << k;
    }
  }
}

// A detector with a working trace of two strokes whose records are set up
// by hand: stroke 1 has a bottom at x 0..10, stroke 2 a bottom further right.
struct TwoStrokes {
  BaselineDetector d;
  Trace b;
  void Setup(int secondLeft) {
    b = Working({{{0, 0}, {5, 20}, {10, 0}}, {{secondLeft, 0}, {secondLeft + 5, 20}, {secondLeft + 10, 0}}});
    IdentityMap(&d, b.Size());
    InfoList& infos = d.extremumInfo();
    infos.Clear();
    infos.PushBack(Rec(kStrokeBegin, 0, 0, 0));
    infos.PushBack(Rec(kLower, 2, 2, 2, 1));
    infos.PushBack(Rec(kStrokeEnd, 3, 3, 3));
    infos.PushBack(Rec(kStrokeBegin, 5, 5, 5));
    infos.PushBack(Rec(kLower, 6, 6, 6, 1));
    infos.PushBack(Rec(kStrokeEnd, 7, 7, 7));
  }
};

TEST(BaselineExtremumListTest, CollectExtremaShiftsClosesGaps) {
  struct Case {
    int secondLeft;
    int shift;
    int marker;
  } cases[] = {{40, 20, 20}, {5, 0, 0}, {460, 300, 44}};
  for (const Case& c : cases) {
    TwoStrokes s;
    s.Setup(c.secondLeft);
    ExtremumList list;
    int count = 0;
    int shift = 0;
    s.d.CollectExtrema(s.b, kLower, &list, &count, &shift);
    ASSERT_EQ(list.Size(), 2u);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(list[0].shift, 0);
    EXPECT_EQ(list[1].shift, c.shift) << c.secondLeft;
    EXPECT_EQ(shift, c.shift);
    EXPECT_EQ(s.d.extremumInfo()[5].shape, c.marker);
    EXPECT_EQ(s.d.extremumInfo()[1].mark, 100);
    EXPECT_EQ(list[1].info, 4);
    EXPECT_EQ(list[1].source, 6);
  }
}

TEST(BaselineExtremumListTest, CollectExtremaSkipsPenalisedAndOddShapes) {
  TwoStrokes s;
  s.Setup(40);
  s.d.extremumInfo()[1].mark = 111;
  s.d.extremumInfo()[4].shape = 3;  // counted, not listed
  ExtremumList list;
  int count = 0;
  int shift = 0;
  s.d.CollectExtrema(s.b, kLower, &list, &count, &shift);
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(count, 2);
  s.d.extremumInfo()[4].mark = 110;  // a put-back point is listed and keeps its mark
  s.d.CollectExtrema(s.b, kLower, &list, &count, &shift);
  ASSERT_EQ(list.Size(), 1u);
  EXPECT_EQ(s.d.extremumInfo()[4].mark, 110);
}

TEST(BaselineExtremumListTest, SortRemoveInsert) {
  BaselineDetector d;
  ExtremumList l;
  for (int x : {30, 10, 20, 10}) l.PushBack(Ext(x, x, 0, x));
  d.SortExtremaByX(&l);
  EXPECT_EQ(l[0].x, 10);
  EXPECT_EQ(l[1].x, 10);
  EXPECT_EQ(l[2].x, 20);
  EXPECT_EQ(l[3].x, 30);
  l[1].label = 7;
  l[2].label = 7;
  d.RemoveExtremaWithLabel(&l, 7);
  ASSERT_EQ(l.Size(), 2u);
  EXPECT_EQ(l[1].x, 30);
  for (Extremum& e : l) e.label = 9;
  d.RemoveExtremaWithLabel(&l, 9);
  EXPECT_TRUE(l.Empty());

  TwoStrokes s;
  s.Setup(40);
  s.d.extremumInfo()[5].shape = 20;
  ExtremumList list;
  EXPECT_TRUE(s.d.InsertExtremum(s.b, &list, 4));  // into an empty list
  ASSERT_EQ(list.Size(), 1u);
  EXPECT_EQ(list[0].label, 110);
  EXPECT_EQ(list[0].shift, 20);
  EXPECT_TRUE(s.d.InsertExtremum(s.b, &list, 1));  // smaller x goes first
  EXPECT_EQ(list[0].info, 1);
  EXPECT_EQ(list[1].info, 4);
}

TEST(BaselineExtremumListTest, StrokeHeightsAndShallowUppers) {
  BaselineDetector d;
  // bottom (y 40), top (y 0), bottom (y 24), top (y 20) then stroke end.
  const Trace b = Working({{{0, 40}, {5, 0}, {10, 24}, {15, 20}}});
  IdentityMap(&d, b.Size());
  InfoList& infos = d.extremumInfo();
  infos.PushBack(Rec(kStrokeBegin, 0, 0, 0));
  infos.PushBack(Rec(kLower, 1, 1, 1, 1));
  infos.PushBack(Rec(kUpper, 2, 2, 2, 1));
  infos.PushBack(Rec(kLower, 3, 3, 3, 1));
  infos.PushBack(Rec(kUpper, 4, 4, 4, 1));
  infos.PushBack(Rec(kStrokeEnd, 4, 4, 4));
  MutableArray<int> heights;
  d.CollectStrokeHeights(b, &heights);
  ASSERT_EQ(heights.Size(), 3u);
  EXPECT_EQ(heights[0], 40);
  EXPECT_EQ(heights[1], 24);
  EXPECT_EQ(heights[2], 4);
  // Baseline curve at 40: the top at y 0 has deep neighbours and stays, the
  // top at y 20 (a lower point 4 below it and a stroke end) is dropped.
  const Trace c = testing::FlatCurve(b.Size(), 40);
  ExtremumList upper;
  upper.PushBack(Ext(5, 0, 2, 2));
  upper.PushBack(Ext(15, 20, 4, 4));
  d.DropShallowUpperExtrema(b, &upper, false, c);
  ASSERT_EQ(upper.Size(), 1u);
  EXPECT_EQ(upper[0].info, 2);
  EXPECT_EQ(infos[4].mark, 13);
}

TEST(BaselineExtremumListTest, RestoreShallowLowerExtrema) {
  TwoStrokes s;
  s.Setup(40);
  s.d.extremumInfo()[1].mark = 101;
  s.d.extremumInfo()[4].mark = 101;
  const Trace c = testing::FlatCurve(s.b.Size(), 10);  // drops of 10 each
  ExtremumList lower;
  EXPECT_FALSE(s.d.RestoreShallowLowerExtrema(s.b, &lower, 10, c));  // 1000 < 350 fails
  EXPECT_TRUE(s.d.RestoreShallowLowerExtrema(s.b, &lower, 30, c));
  EXPECT_EQ(lower.Size(), 2u);
  EXPECT_EQ(s.d.extremumInfo()[1].mark, 110);
}

TEST(BaselineExtremumListTest, StrokeExtremaTakeOnePointPerQualifyingStroke) {
  BaselineDetector d;
  // One stroke with a flat bottom of three equal points.
  const Trace b = Working({{{0, 0}, {5, 30}, {10, 30}, {15, 30}, {20, 0}}});
  IdentityMap(&d, b.Size());
  InfoList& infos = d.extremumInfo();
  infos.PushBack(Rec(kStrokeBegin, 0, 0, 0));
  infos.PushBack(Rec(kUpper, 1, 1, 1, 1));
  infos.PushBack(Rec(kLower, 2, 2, 2, 1));
  infos.PushBack(Rec(kLower, 3, 3, 3, 1));
  infos.PushBack(Rec(kLower, 4, 4, 4, 1));
  infos.PushBack(Rec(kUpper, 5, 5, 5, 1));
  infos.PushBack(Rec(kStrokeEnd, 5, 5, 5, 1));
  ExtremumList list;
  int count = 0;
  d.CollectStrokeExtrema(b, kLower, &list, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(list[0].info, 4);  // the one nearest the stroke's end
  EXPECT_EQ(list[0].y, 30);
  infos[6].shape = 204;  // a joined stroke adds an upper candidate only
  d.CollectStrokeExtrema(b, kLower, &list, &count);
  EXPECT_EQ(count, 0);
  d.CollectStrokeExtrema(b, kUpper, &list, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(list[0].info, 5);
  infos[6].shape = 2;
  d.CollectStrokeExtrema(b, kUpper, &list, &count);
  EXPECT_EQ(count, 0);
}

TEST(BaselineExtremumListTest, ExtendFromOtherLine) {
  BaselineDetector d;
  ExtremumList target;
  target.PushBack(Ext(20, 10, 2, 1));
  target.PushBack(Ext(30, 10, 3, 2));
  ExtremumList source;
  for (int x : {5, 10, 20, 35, 40}) source.PushBack(Ext(x, 50, x, 9));
  EXPECT_TRUE(d.ExtendFromOtherLine(&target, source, -40, 16));
  ASSERT_EQ(target.Size(), 4u);
  EXPECT_EQ(target[0].x, 5);
  EXPECT_EQ(target[0].y, 10);
  EXPECT_EQ(target[0].label, 110);
  EXPECT_EQ(target[0].info, -1);
  EXPECT_EQ(target[0].source, 5);  // keeps its source
  EXPECT_EQ(target[2].x, 20);
  EXPECT_TRUE(d.ExtendFromOtherLine(&target, source, -40, 32));
  ASSERT_EQ(target.Size(), 6u);
  EXPECT_EQ(target[4].x, 35);
  EXPECT_EQ(target[5].x, 40);
  // Equal first x adds nothing; unknown directions change nothing.
  ExtremumList same;
  same.PushBack(Ext(5, 0, 0, 0));
  EXPECT_TRUE(d.ExtendFromOtherLine(&same, source, 0, 16));
  EXPECT_TRUE(d.ExtendFromOtherLine(&same, source, 0, 7));
  EXPECT_EQ(same.Size(), 1u);
  ExtremumList empty;
  EXPECT_TRUE(d.ExtendFromOtherLine(&empty, source, 0, 16));
  EXPECT_TRUE(empty.Empty());
}

TEST(BaselineExtremumListTest, ResetState) {
  BaselineDetector d;
  d.set_window(3);
  d.ResetState();
  EXPECT_EQ(d.window(), 8);
  EXPECT_EQ(d.mode(), 0);
  EXPECT_EQ(d.flags(), 0x8032);
  EXPECT_EQ(d.orderCalls(), 0);
}

}  // namespace
}  // namespace baseline_extrema_test
}  // namespace varnel::hwr::cursive
