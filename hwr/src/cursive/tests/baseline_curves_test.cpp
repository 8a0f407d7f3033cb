// Line curves, fallback lines, line measurement and fit scoring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "hwr/src/cursive/baseline/baseline_detector.h"
#include "hwr/src/cursive/tests/baseline_test_util.h"
#include "hwr/src/hwr/geometry/geometry.h"

namespace varnel::hwr::cursive {
namespace baseline_curves_test {
namespace {

using testing::Ext;
using testing::FlatCurve;
using testing::IdentityMap;
using testing::P;
using testing::Rec;

Trace Row(int from, int to, int step, int y) {
  Trace t;
  for (int x = from; x <= to; x += step) t.PushBack(P(x, y));
  return t;
}

TEST(BaselineCurveTest, LineYAtWindows) {
  BaselineDetector d;
  d.set_bound(Rect{0, 0, 100, 300});
  const Trace a = Row(0, 100, 10, 0);
  ExtremumList one;
  one.PushBack(Ext(50, 77, 5, 0));
  for (int i = 0; i < static_cast<int>(a.Size()); ++i) EXPECT_EQ(d.GetLineYAt(a, one, i, 10), 77);

  ExtremumList two;
  two.PushBack(Ext(0, 100, 0, 0));
  two.PushBack(Ext(100, 200, 10, 0));
  // A window between the two elements averages to the value at its centre.
  EXPECT_EQ(d.GetLineYAt(a, two, 5, 10), 150);
  EXPECT_EQ(d.GetLineYAt(a, two, 2, 5), 120);
  // Beyond the last element the line is flat.
  ExtremumList left;
  left.PushBack(Ext(0, 100, 0, 0));
  left.PushBack(Ext(20, 140, 2, 0));
  EXPECT_EQ(d.GetLineYAt(a, left, 8, 10), 140);

  // Two elements with the same x are averaged before the area is taken.
  ExtremumList same;
  same.PushBack(Ext(0, 100, 0, 0));
  same.PushBack(Ext(50, 100, 5, 0));
  same.PushBack(Ext(50, 120, 5, 0));
  same.PushBack(Ext(100, 100, 10, 0));
  EXPECT_EQ(d.GetLineYAt(a, same, 5, 10), 109);
}

// A list in x order has its window found by bisection: the same window, and
// so the same y, as the scan from the start (taken for a list out of order),
// with repeated x, windows past either end, and zero and negative widths.
TEST(BaselineCurveTest, LineYAtBisectionMatchesTheScan) {
  std::srand(5);
  BaselineDetector d;
  d.set_bound(Rect{-50, 0, 650, 300});
  const Trace a = Row(-60, 660, 3, 0);
  for (int round = 0; round < 40; ++round) {
    ExtremumList list;
    int x = -40 + std::rand() % 30;
    const int m = 1 + std::rand() % 80;
    for (int j = 0; j < m; ++j) {
      list.PushBack(Ext(x, 50 + std::rand() % 200, j, 0));
      x += std::rand() % 3 == 0 ? 0 : std::rand() % 25;
    }
    for (int w : {-4, 0, 1, 7, 40, 300}) {
      for (int i = 0; i < static_cast<int>(a.Size()); ++i) {
        ASSERT_EQ(d.GetLineYAt(a, list, i, w, true), d.GetLineYAt(a, list, i, w, false))
            << round << " w " << w << " i " << i;
      }
    }
  }
}

// Each point of a curve gets the line's y at its x, whether the points
// share a narrow x range (each x is worked out once) or spread wider than
// their count.
TEST(BaselineCurveTest, CurvesTakeTheLineAtEachPointsX) {
  std::srand(9);
  for (int round = 0; round < 30; ++round) {
    BaselineDetector d;
    d.set_bound(Rect{0, 0, 900, 300});
    const int spread = round % 2 == 0 ? 40 : 5000;
    Trace a;
    for (int i = 0; i < 400; ++i) {
      if (i > 0 && std::rand() % 17 == 0) {
        a.PushBack(testing::StrokeEnd());
      } else {
        a.PushBack(P(std::rand() % spread - spread / 8, std::rand() % 300));
      }
    }
    a.PushBack(testing::StrokeEnd());
    ExtremumList lower, upper;
    for (int x = -50; x < spread; x += 1 + std::rand() % 60) {
      lower.PushBack(Ext(x, 200 + std::rand() % 50, 0, 0));
      upper.PushBack(Ext(x + 3, 60 + std::rand() % 50, 0, 0));
    }
    const int w = 1 + std::rand() % 30;
    Trace c, dcurve;
    d.BuildBaselineCurve(a, lower, w, &c);
    d.BuildMidlineCurve(a, upper, w, c, &dcurve);
    ASSERT_EQ(c.Size(), a.Size());
    ASSERT_EQ(dcurve.Size(), a.Size());
    for (int i = 0; i < static_cast<int>(a.Size()); ++i) {
      if (IsStrokeEnd(a, i)) continue;
      ASSERT_EQ(c[static_cast<size_t>(i)].y, d.GetLineYAt(a, lower, i, w)) << round << " " << i;
      ASSERT_EQ(dcurve[static_cast<size_t>(i)].y, d.GetLineYAt(a, upper, i, w)) << round << " " << i;
    }
  }
}

TEST(BaselineCurveTest, CurvesKeepStrokeEndPlaceholders) {
  BaselineDetector d;
  d.set_bound(Rect{0, 40, 20, 90});
  Trace a = Row(0, 20, 10, 50);
  a.PushBack(testing::StrokeEnd());
  ExtremumList lower;
  Trace c;
  d.BuildBaselineCurve(a, lower, 5, &c);  // no candidates: the box bottom
  ASSERT_EQ(c.Size(), 4u);
  EXPECT_EQ(c[0].y, 90);
  EXPECT_EQ(c[3].x, Trace::kAttribMark);
  EXPECT_EQ(c[3].y, 0);
  lower.PushBack(Ext(10, 80, 1, 1));
  d.BuildBaselineCurve(a, lower, 5, &c);
  EXPECT_EQ(c[2].y, 80);

  Trace dcurve;
  ExtremumList upper;
  d.BuildMidlineCurve(a, upper, 5, c, &dcurve);  // none: a third below the top
  EXPECT_EQ(dcurve[0].y, (2 * 40 + 1) / 3 + (80 + 1) / 3);
  upper.PushBack(Ext(0, 60, 0, 0));  // one: the baseline moved through it
  d.BuildMidlineCurve(a, upper, 5, c, &dcurve);
  EXPECT_EQ(dcurve[1].y, 60);
  EXPECT_EQ(dcurve[3].y, 0);
}

TEST(BaselineCurveTest, FallbackLines) {
  BaselineDetector d;
  d.set_bound(Rect{0, 10, 50, 16});
  Trace a = Row(0, 50, 10, 12);
  a.PushBack(testing::StrokeEnd());
  d.set_counts(static_cast<int>(a.Size()), static_cast<int>(a.Size()));
  Trace c;
  Trace dc;
  int base = 0, mid = 0, xh = 0, n = 0;
  ExtremumList lower;
  d.BuildFallbackLines(a, &c, &dc, &base, &mid, &xh, &n, true, lower);
  EXPECT_EQ(base, 16 + 12);
  EXPECT_EQ(mid, 10 - 12);
  EXPECT_EQ(xh, 30);
  EXPECT_EQ(n, 6);
  d.BuildFallbackLines(a, &c, &dc, &base, &mid, &xh, &n, false, lower);
  EXPECT_EQ(base, 16);
  EXPECT_EQ(mid, 12);
  EXPECT_EQ(xh, 4);
  EXPECT_EQ(c[6].y, 0);
  EXPECT_EQ(dc[2].y, 12);
  // The midline never rises above the box top.
  lower.PushBack(Ext(0, 12, 0, 0));
  lower.PushBack(Ext(10, 12, 1, 0));
  d.BuildFallbackLines(a, &c, &dc, &base, &mid, &xh, &n, false, lower);
  EXPECT_EQ(base, 12);
  EXPECT_EQ(mid, 10);
}

TEST(BaselineCurveTest, MeasureLinesSamplesFiftyNearestPoints) {
  BaselineDetector d;
  Trace a;
  for (int i = 0; i < 120; ++i) a.PushBack(P(i * 990 / 119, 0));
  d.set_counts(120, 120);
  d.set_bound(Rect{0, 0, 990, 100});
  const int n = d.BuildXOrder(a);
  ASSERT_EQ(n, 120);
  // C - D at each point is its index, so the medians tell which were taken.
  Trace c;
  Trace dc;
  for (int i = 0; i < 120; ++i) {
    c.PushBack(P(a[i].x, 1000 + i));
    dc.PushBack(P(a[i].x, 1000));
  }
  MutableArray<int> expected;
  for (int s = 0; s < 50; ++s) {
    const int t = s * 990 / 50;
    int best = 0;
    for (int i = 1; i < 120; ++i) {
      if (std::abs(a[i].x - t) <= std::abs(a[best].x - t)) best = i;
      if (a[i].x > t) break;
    }
    expected.PushBack(best);
  }
  ExtremumList empty;
  int xh = 0, mid = 0, base = 0;
  d.MeasureLines(a, empty, empty, n, &xh, &mid, &base, c, dc);
  EXPECT_EQ(xh, GetMedian(expected));
  EXPECT_EQ(base, 1000 + GetMedian(expected));
  EXPECT_EQ(mid, 1000);
}

TEST(BaselineCurveTest, StartsWithBarStrokes) {
  BaselineDetector d;
  EXPECT_TRUE(d.StartsWithBarStrokes(1));  // no records
  EXPECT_FALSE(d.StartsWithBarStrokes(2));
  InfoList& infos = d.extremumInfo();
  infos.PushBack(Rec(kStrokeBegin, 0, 0, 0));
  infos.PushBack(Rec(kUpper, 1, 1, 1, 2));
  infos.PushBack(Rec(kStrokeEnd, 2, 2, 2));
  infos.PushBack(Rec(kStrokeBegin, 3, 3, 3));
  infos.PushBack(Rec(kLower, 4, 4, 4, 2));
  infos.PushBack(Rec(kStrokeEnd, 5, 5, 5));
  EXPECT_TRUE(d.StartsWithBarStrokes(1));
  EXPECT_TRUE(d.StartsWithBarStrokes(2));
  EXPECT_FALSE(d.StartsWithBarStrokes(3));
  infos[4].shape = 1;
  EXPECT_FALSE(d.StartsWithBarStrokes(2));
  infos[1].shape = 1;
  EXPECT_FALSE(d.StartsWithBarStrokes(1));
}

// One stroke: a bottom at y `bottom` and a top at y `top`, both between or
// around a flat baseline curve at 100 and midline curve at 50.
struct Scored {
  BaselineDetector d;
  Trace a;
  Trace c = FlatCurve(5, 100);
  Trace dc = FlatCurve(5, 50);
  int upperVote = 0;
  int lowerVote = 0;
  int Score(int bottom, int top, uint8_t topMark, int xh) {
    a.Clear();
    a.PushBack(testing::StrokeEnd());
    a.PushBack(P(0, 60));
    a.PushBack(P(10, bottom));
    a.PushBack(P(20, top));
    a.PushBack(testing::StrokeEnd());
    IdentityMap(&d, a.Size());
    d.set_counts(5, 5);
    d.set_bound(Rect{0, 50, 200, 100});
    InfoList& infos = d.extremumInfo();
    infos.Clear();
    infos.PushBack(Rec(kStrokeBegin, 0, 0, 0));
    infos.PushBack(Rec(kLower, 2, 2, 2, 1));
    infos.PushBack(Rec(kUpper, 3, 3, 3, 1, topMark));
    infos.PushBack(Rec(kStrokeEnd, 3, 3, 3));
    ExtremumList lower;
    lower.PushBack(Ext(10, static_cast<int16_t>(bottom), 2, 1));
    return d.ScoreLines(a, a, lower, 1, 50, 100, xh, &upperVote, &lowerVote, false, c, dc);
  }
};

TEST(BaselineScoreTest, Penalties) {
  struct Case {
    int bottom, top, mark, xh, score, finalMark;
  } cases[] = {
      {90, 60, 0, 50, 0, 0},      // everything between the curves
      {100, 50, 0, 5, 5, 0},      // a span of 8 * xh alone
      {90, 120, 100, 50, 4, 111}, // a kept top below the baseline curve
      // A penalised top below the midline becomes a reversed step; in a
      // curved stroke it is then the stroke's highest top and is excluded.
      {90, 60, 111, 50, 1, 110},
  };
  for (const Case& k : cases) {
    Scored s;
    EXPECT_EQ(s.Score(k.bottom, k.top, static_cast<uint8_t>(k.mark), k.xh), k.score)
        << k.bottom << " " << k.top;
    EXPECT_EQ(s.d.extremumInfo()[2].mark, k.finalMark);
    EXPECT_EQ(s.upperVote, 0);
    EXPECT_EQ(s.lowerVote, 0);
  }
}

}  // namespace
}  // namespace baseline_curves_test
}  // namespace varnel::hwr::cursive
