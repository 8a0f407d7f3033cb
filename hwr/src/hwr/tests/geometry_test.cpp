/*
 * Checks the geometry routines on hand-worked examples and, for the median, the distance to a line
 * and the removal of repeated points, against a plain reference on random input. Traces and arrays
 * are built with the ink helpers, and many results are turned back into plain vectors so that they
 * can be compared whole. Since y grows downwards, angles run like a compass: 0 up, 90 right, 180
 * down. Slopes and cosines are integers in hundredths. The random generators have fixed seeds.
 */
#include "hwr/src/hwr/geometry/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "hwr/src/cursive/trace_mapper.h"
#include "hwr/src/hwr/tests/ink_builder.h"

namespace varnel::hwr {
namespace {

using testing::Ints;
using testing::MakeTrace;
using testing::P;
using testing::Points;
using testing::Vec;
using testing::Xy;

// An attribute entry carries this mark in x and its bits in y, so {kMark, 1} in the expected lists
// below is a stroke end.
constexpr int kMark = TraceBase<Point>::kAttribMark;

TEST(GeometryStatistics, MeanAndMedianTable) {
  struct Case {
    std::vector<int> values;
    int median;
  };
  // For an even count the middle pair alone does not decide: {1, 2, 3, 4} gives 3 and {1, 2, 3,
  // 10} gives 2, though both have 2 and 3 in the middle. An empty array gives 0.
  const Case cases[] = {
      {{}, 0},           {{1, 2, 3, 4}, 3},   {{1, 2, 3, 10}, 2},       {{1, 2, 10}, 2},
      {{0, 0, 0, 10}, 0}, {{1, 3, 5, 7}, 4},   {{1, 2, 3, 4, 5, 6}, 4}, {{-11, 1, -3, 5}, -2},
      {{7}, 7},          {{5, 5, 5, 5}, 5},
  };
  for (const Case& c : cases) {
    MutableArray<int> a;
    for (int v : c.values) a.PushBack(v);
    EXPECT_EQ(GetMedian(a), c.median) << ::testing::PrintToString(c.values);
  }
  EXPECT_EQ(GetMean(Ints({}), false), 0);
  // With true, zeros are left out of both sum and count: {0, 4, 0, 2} gives 6 / 2 = 3, while {0,
  // 0} has nothing left to divide by and gives 0.
  EXPECT_EQ(GetMean(Ints({0, 0}), true), 0);
  EXPECT_EQ(GetMean(Ints({1, 2}), false), 1);
  EXPECT_EQ(GetMean(Ints({0, 4, 0, 2}), true), 3);
  EXPECT_EQ(GetMean(Ints({-3, -4}), false), -3);  // truncation toward zero
}

TEST(GeometryStatistics, MedianOfOddSamplesIsTheMiddleValue) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    // Sizes are odd, from 1 to 19. The array is filled before v is sorted, so GetMedian gets
    // unordered values.
    std::vector<int> v(2 * (rng() % 10) + 1);
    for (int& x : v) x = static_cast<int>(rng() % 2000) - 1000;
    MutableArray<int> a;
    for (int x : v) a.PushBack(x);
    std::sort(v.begin(), v.end());
    EXPECT_EQ(GetMedian(a), v[v.size() / 2]);
  }
}

TEST(GeometryDuplicates, RemovesRunsWithinStrokesAndRecordsThem) {
  // The (6, 5) that opens the second stroke repeats the point before the stroke end and must stay,
  // since runs are cut at stroke ends.
  TraceBase<Point> t = MakeTrace({{{5, 5}, {5, 5}, {5, 5}, {6, 5}}, {{6, 5}, {7, 7}}});
  TraceMapper mapper;
  mapper.Reset(t);
  ASSERT_EQ(RemoveDuplicatePoints(&t, &mapper), kSuccess);
  EXPECT_EQ(Points(t), (std::vector<Xy>{{5, 5}, {6, 5}, {kMark, 1}, {6, 5}, {7, 7}, {kMark, 1}}));
  // Initial points 1 and 2 are gone; the rest shifted down by two.
  EXPECT_EQ(mapper.InitialToCurrent()[0], 0u);
  EXPECT_EQ(mapper.InitialToCurrent()[1], TraceMapper::kNone);
  EXPECT_EQ(mapper.InitialToCurrent()[2], TraceMapper::kNone);
  EXPECT_EQ(mapper.InitialToCurrent()[3], 1u);
  EXPECT_EQ(mapper.InitialToCurrent()[4], 2u);
  EXPECT_EQ(mapper.CurrentCount(), 4u);
}

TEST(GeometryDuplicates, UnterminatedLastStrokeAndNullMapper) {
  TraceBase<Point> t;
  for (Xy xy : std::vector<Xy>{{1, 1}, {1, 1}, {2, 2}, {2, 2}}) t.PushBack(P(xy.first, xy.second));
  ASSERT_EQ(RemoveDuplicatePoints(&t, nullptr), kSuccess);
  EXPECT_EQ(Points(t), (std::vector<Xy>{{1, 1}, {2, 2}}));
}

TEST(GeometryLineFit, TooFewOrVerticalPoints) {
  MutableArray<Point> pts;
  pts.PushBack(P(0, 0));
  pts.PushBack(P(5, 5));
  MutableArray<Point> ends;
  // The outputs hold values beforehand to tell the two failures apart: two points are refused
  // before an output is written, while three vertical points fail with both arrays cleared.
  ends.PushBack(P(9, 9));
  MutableArray<int> dev;
  dev.PushBack(42);
  int slope = -1, intercept = -1;
  EXPECT_FALSE(FitLine(pts, &ends, &slope, &intercept, &dev, nullptr, nullptr));
  EXPECT_EQ(ends.Size(), 1u);  // untouched
  EXPECT_EQ(dev.Size(), 1u);
  EXPECT_EQ(slope, -1);

  MutableArray<Point> vertical;
  for (int y : {0, 3, 9}) vertical.PushBack(P(4, y));
  EXPECT_FALSE(FitLine(vertical, &ends, &slope, &intercept, &dev, nullptr, nullptr));
  EXPECT_TRUE(ends.Empty());
  EXPECT_TRUE(dev.Empty());
}

TEST(GeometryLineFit, SlopeInterceptAndDeviations) {
  MutableArray<Point> pts;
  for (int x = 0; x <= 10; ++x) pts.PushBack(P(x, 2 * x + 3));
  pts.PushBack(P(5, 33));  // 20 below the line (larger y)
  MutableArray<Point> ends;
  MutableArray<int> dev;
  int slope = 0, intercept = 0, pos = 0, neg = 0;
  ASSERT_TRUE(FitLine(pts, &ends, &slope, &intercept, &dev, &pos, &neg));
  // The slope is in hundredths: 2 becomes 200, with a margin for the pull of the outlier.
  EXPECT_NEAR(slope, 200, 40);
  ASSERT_EQ(ends.Size(), 2u);
  EXPECT_EQ(ends[0].x, 0);
  EXPECT_EQ(ends[1].x, 10);
  EXPECT_EQ(dev.Size(), pts.Size());
  EXPECT_GT(pos, 5);  // the outlier lies on the larger-y side
  EXPECT_LE(neg, 0);
}

TEST(GeometryLineFit, LargeCoordinatesStayExact) {
  // Sums of squares here exceed 32 bits; the fit must still find the line.
  MutableArray<Point> pts;
  for (int i = 0; i < 50; ++i) pts.PushBack(P(20000 + 100 * i, 30000 + 50 * i));
  MutableArray<Point> ends;
  MutableArray<int> dev;
  int slope = 0, intercept = 0, pos = 0, neg = 0;
  ASSERT_TRUE(FitLine(pts, &ends, &slope, &intercept, &dev, &pos, &neg));
  EXPECT_EQ(slope, 50);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(neg, 0);
}

TEST(GeometryLineFit, StraightnessThreshold) {
  EXPECT_TRUE(IsStraightTrace(MakeTrace({{{3, 0}, {3, 10}, {3, 20}}})));  // vertical
  EXPECT_TRUE(IsStraightTrace(MakeTrace({{{0, 0}, {9, 9}}})));             // two points
  // Points at exactly 9 and 10 units off a horizontal line fitted through
  // many points at y = 0.
  for (int off : {9, 10}) {
    std::vector<Xy> stroke;
    for (int x = 0; x <= 200; x += 10) stroke.emplace_back(x, 0);
    stroke.emplace_back(100, off);
    TraceBase<Point> t;
    for (auto [x, y] : stroke) t.PushBack(P(x, y));
    EXPECT_EQ(IsStraightTrace(t), off <= 9) << off;
  }
}

TEST(GeometryDirections, AnglesAndQuantisation) {
  // The first argument is the vertical step, the second the horizontal one: (1, 0) is down, 180.
  EXPECT_EQ(GetDirectionAngle(0, 1), 90);
  EXPECT_EQ(GetDirectionAngle(1, 0), 180);
  EXPECT_EQ(GetDirectionAngle(0, -1), 270);
  EXPECT_EQ(GetDirectionAngle(-1, 0), 0);

  // 8 levels: 0-44 degrees map to sector 0 and 315-359 to sector 7.
  const TraceBase<Point> t = MakeTrace({{{0, 0}, {0, -10}, {100, -199}, {100, -300}, {50, -400}}});
  const StrokeRanges strokes(t, 1);
  ASSERT_EQ(strokes.Size(), 1u);
  MutableArray<int> d;
  // A sector spans 360 / 8 = 45 degrees. The last step, (-50, -100), points at about 333.4 degrees
  // and lands in sector 7. Five points give four directions; no value is added for the last point.
  ASSERT_EQ(GetQuantizedDirections(strokes[0], 8, &d), kSuccess);
  ASSERT_EQ(d.Size(), 4u);
  EXPECT_EQ(d[0], 0);  // straight up: 0 degrees
  EXPECT_EQ(d[1], 0);  // up and a little right: below 45 degrees
  EXPECT_EQ(d[3], 7);  // up and to the left: 334 degrees
  // Zero levels is accepted and gives zeros, one per step, rather than a division by zero.
  ASSERT_EQ(GetQuantizedDirections(strokes[0], 0, &d), kSuccess);
  EXPECT_EQ(Vec(d), (std::vector<int>{0, 0, 0, 0}));
  ASSERT_EQ(GetDirectionAngles(strokes[0], &d), kSuccess);
  EXPECT_EQ(d[0], 0);
}

TEST(GeometryDirections, AttributeEntriesAreMeasuredAcross) {
  TraceBase<Point> t;
  t.PushBack(P(0, 0));
  t.PushBack(P(10, 0));
  // Bit 0 is clear, so this entry does not end the stroke and (10, 0) is measured to (10, 10),
  // which is 180.
  t.PushBack(testing::Attrib(4));
  t.PushBack(P(10, 10));
  const auto range = t.GetRange();
  MutableArray<int> d;
  GetDirectionAngles(TraceBase<Point>::ConstRange(range), &d);
  EXPECT_EQ(Vec(d), (std::vector<int>{90, 180}));
}

TEST(GeometrySegments, LengthsRoundAtHundredths) {
  const TraceBase<Point> t = MakeTrace({{{0, 0}, {3, 4}, {4, 5}, {4, 5}}});
  const StrokeRanges strokes(t, 1);
  MutableArray<int> len;
  GetSegmentLengths(strokes[0], &len);
  // From (3, 4) to (4, 5) is 1.41 and becomes 1. Unlike the TraceLength module, there is no
  // closing 0: four points give three lengths, and the last is 0 because its point is repeated.
  EXPECT_EQ(Vec(len), (std::vector<int>{5, 1, 0}));
}

TEST(GeometryRelations, RectanglesAndSides) {
  const Rect a{0, 0, 10, 10};
  // In these checks 3 stands for rectangles that overlap or touch and 4 for ones with a gap
  // between them.
  EXPECT_EQ(GetRectRelation(a, Rect{10, 0, 20, 10}), 3);  // shared edge
  EXPECT_EQ(GetRectRelation(a, Rect{11, 0, 20, 10}), 4);
  EXPECT_EQ(GetRectRelation(a, Rect{0, 11, 10, 20}), 4);
  EXPECT_EQ(GetRectRelation(Rect{0, 11, 10, 20}, a), 4);
  EXPECT_EQ(GetRectRelation(a, Rect{5, 5, 6, 6}), 3);

  EXPECT_EQ(GetPointSideOfSegment(P(8, 5), P(0, 0), P(10, 10), 0), 1);
  EXPECT_EQ(GetPointSideOfSegment(P(5, 5), P(0, 0), P(10, 10), 0), 2);
  EXPECT_EQ(GetPointSideOfSegment(P(5, 11), P(0, 0), P(10, 10), 0), 0);
  EXPECT_EQ(GetPointSideOfSegment(P(5, 8), P(0, 0), P(10, 10), 1), 1);
  EXPECT_EQ(GetPointSideOfSegment(P(5, 8), P(0, 0), P(10, 10), 2), 0);
  EXPECT_EQ(GetPointSideOfRect(P(9, 3), a, 0), 1);
  EXPECT_EQ(GetPointSideOfRect(P(9, 3), a, 1), 2);
  EXPECT_EQ(GetPointSideOfRect(P(9, 30), a, 0), 0);
}

TEST(GeometryIntersections, ScaledGridCrossings) {
  Point c;
  EXPECT_EQ(IntersectSegments(P(0, 0), P(10, 0), P(0, 5), P(10, 5), &c), kFailure);  // parallel
  EXPECT_EQ(IntersectSegments(P(0, 0), P(2, 2), P(2, 2), P(4, 0), &c), kSuccess);     // end point
  EXPECT_EQ(c.x, 2);
  EXPECT_EQ(c.y, 2);
  EXPECT_EQ(IntersectSegments(P(0, 0), P(10, 10), P(0, 10), P(10, 0), &c), kSuccess);
  EXPECT_EQ(c.x, 5);
  EXPECT_EQ(c.y, 5);
  EXPECT_EQ(IntersectSegments(P(0, 0), P(1, 1), P(5, 0), P(6, -1), &c), kFailure);  // apart
  // A span of 10000 units is computed on a grid of about 256 steps.
  ASSERT_EQ(IntersectSegments(P(0, 0), P(10000, 10000), P(0, 10000), P(10000, 0), &c), kSuccess);
  // The tolerance is 10000 / 256 + 1 = 40, about one grid step.
  EXPECT_NEAR(c.x, 5000, 10000 / 256 + 1);
  EXPECT_NEAR(c.y, 5000, 10000 / 256 + 1);

  EXPECT_TRUE(SegmentsIntersect(P(0, 0), P(2, 0), P(1, -1), P(1, 1)));
  EXPECT_TRUE(SegmentsIntersect(P(0, 0), P(2, 2), P(2, 2), P(4, 0)));   // touching ends
  EXPECT_FALSE(SegmentsIntersect(P(0, 0), P(4, 0), P(2, 0), P(6, 0)));  // collinear overlap
  EXPECT_FALSE(SegmentsIntersect(P(0, 0), P(1, 0), P(3, -1), P(3, 1)));
}

TEST(GeometryClipping, StrokeAcrossRectangleGivesOnePiece) {
  const Rect r{10, 0, 20, 10};
  const TraceBase<Point> t = MakeTrace({{{0, 5}, {15, 5}, {30, 5}}});
  const StrokeRanges strokes(t, 1);
  TraceBase<Point> out;
  ASSERT_EQ(GetRectCrossings(strokes, r, &out), kSuccess);
  EXPECT_EQ(Points(out), (std::vector<Xy>{{10, 5}, {15, 5}, {20, 5}, {kMark, 1}}));
}

TEST(GeometryClipping, OutsideStartInsideAndRepeats) {
  const Rect r{0, 0, 10, 10};
  // Shared by the three blocks without being cleared, so a call has to replace the old contents:
  // the second leaves seven entries and the third must end with two.
  TraceBase<Point> out;
  {
    const TraceBase<Point> t = MakeTrace({{{20, 20}, {30, 30}}});
    ASSERT_EQ(GetRectCrossings(StrokeRanges(t, 1), r, &out), kSuccess);
    EXPECT_TRUE(out.Empty());
  }
  {
    const TraceBase<Point> t = MakeTrace({{{5, 5}, {6, 6}, {15, 6}}, {{2, 2}, {3, 3}}});
    ASSERT_EQ(GetRectCrossings(StrokeRanges(t, 1), r, &out), kSuccess);
    // The first piece begins at an inner start point and gets its exit at (10, 6); the second
    // stroke lies inside and is copied whole.
    EXPECT_EQ(Points(out), (std::vector<Xy>{
                               {5, 5}, {6, 6}, {10, 6}, {kMark, 1}, {2, 2}, {3, 3}, {kMark, 1}}));
  }
  {
    // A diagonal through a corner region crosses two sides: ordered by
    // distance from the segment's start.
    const TraceBase<Point> t = MakeTrace({{{-5, 5}, {5, -5}}});
    ASSERT_EQ(GetRectCrossings(StrokeRanges(t, 1), r, &out), kSuccess);
    // The left and the top side are met in the same point (0, 0), which is stored once.
    EXPECT_EQ(Points(out), (std::vector<Xy>{{0, 0}, {kMark, 1}}));
  }
}

TEST(GeometryVectors, CosineAndDistance) {
  // The result is the cosine times 100. A vector of length zero, as in the fourth check, gives 0.
  EXPECT_EQ(GetCosine(P(0, 0), P(5, 0), P(0, 0), P(0, 7)), 0);
  EXPECT_EQ(GetCosine(P(0, 0), P(5, 5), P(1, 1), P(6, 6)), 100);
  EXPECT_EQ(GetCosine(P(0, 0), P(5, 0), P(0, 0), P(-5, 0)), -100);
  EXPECT_EQ(GetCosine(P(3, 3), P(3, 3), P(0, 0), P(1, 0)), 0);
  // Products past 64 bits fall back to the product of the roots.
  const int big = std::numeric_limits<int>::max() / 2;
  EXPECT_EQ(GetCosine(P(-big, -big), P(big, big), P(-big, -big), P(big, big)), 100);

  // With equal end points there is no line, so the distance to that point is used: 3 * 3 + 4 * 4 =
  // 25.
  EXPECT_EQ(GetSquaredDistanceToLine(P(1, 1), P(1, 1), P(4, 5)), 25);
  EXPECT_EQ(GetSquaredDistanceToLine(P(0, 0), P(10, 0), P(3, 7)), 49);
  // The line is endless: x = -30 lies beyond the segment, yet just the vertical offset of 2
  // counts.
  EXPECT_EQ(GetSquaredDistanceToLine(P(0, 0), P(10, 0), P(-30, -2)), 4);
  // Against the floating-point formula on random input.
  std::mt19937 rng(3);
  for (int i = 0; i < 500; ++i) {
    const auto r = [&] { return static_cast<int>(rng() % 20001) - 10000; };
    const Point a = P(r(), r()), b = P(r(), r()), p = P(r(), r());
    // Equal points would make the formula below divide by zero.
    if (a == b) continue;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double cross = (p.x - a.x) * dy - (p.y - a.y) * dx;
    const double expected = cross * cross / (dx * dx + dy * dy);
    // The function returns a whole number, hence the margin of 1; the relative part allows for
    // rounding in double at large distances.
    EXPECT_NEAR(static_cast<double>(GetSquaredDistanceToLine(a, b, p)), expected, 1.0 + expected * 1e-9);
  }
}

TEST(GeometryTriangles, AreaAndDots) {
  int area = 0;
  // The result is twice the area with a sign: 10 * 5 = 50, and mirroring the third point to
  // smaller y turns it negative.
  GetTriangleArea2(P(0, 0), P(10, 0), P(5, 5), &area);
  EXPECT_EQ(area, 50);
  GetTriangleArea2(P(0, 0), P(10, 0), P(5, -5), &area);
  EXPECT_EQ(area, -50);
  EXPECT_TRUE(IsDotTrace(MakeTrace({{{0, 0}, {7, 7}}})));
  // The diagonal is not what counts: (7, 7) is about 9.9 away from the start and still makes a
  // dot, while 8 along one axis does not.
  EXPECT_FALSE(IsDotTrace(MakeTrace({{{0, 0}, {8, 0}}})));
  EXPECT_TRUE(IsDotTrace(TraceBase<Point>()));
}

}  // namespace
}  // namespace varnel::hwr

namespace varnel::hwr {
namespace {

// The one-pass removal leaves the trace and the mapper exactly as removing the
// repeated points one by one from the back would.
TEST(GeometryDuplicates, MatchesRemovalOneByOneOnRandomTraces) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    TraceBase<Point> t;
    const int entries = static_cast<int>(rng() % 40);
    for (int i = 0; i < entries; ++i) {
      if (rng() % 6 == 0) {
        // Bit 0 ends a stroke. The values 0 and 2 give attribute entries that the removal has to
        // look across.
        t.PushBack(testing::Attrib(static_cast<int>(rng() % 3)));  // bits 0, 1 or 2
      } else {
        t.PushBack(testing::P(static_cast<int>(rng() % 3), static_cast<int>(rng() % 2)));
      }
    }
    TraceMapper fast;
    fast.Reset(t);
    TraceBase<Point> result(t);
    ASSERT_EQ(RemoveDuplicatePoints(&result, &fast), kSuccess);

    // Reference: walk from the back, erase a point equal to the point before
    // it in its stroke.
    TraceBase<Point> ref(t);
    TraceMapper slow;
    slow.Reset(t);
    // Stops at index 1, since the first entry has nothing before it. Going backwards, an erase
    // leaves the entries still to be visited in place.
    for (size_t i = ref.Size(); i-- > 1;) {
      if (TraceBase<Point>::IsAttrib(ref[i])) continue;
      size_t j = i;
      bool found = false;
      while (j-- > 0) {
        if (TraceBase<Point>::IsAttrib(ref[j])) {
          if ((ref[j].y & 1) != 0) break;  // stroke boundary
          continue;
        }
        found = true;
        break;
      }
      if (!found || ref[j].x != ref[i].x || ref[j].y != ref[i].y) continue;
      // The mapper counts points alone, so the entry index is turned into the number of points
      // before i.
      unsigned long index = 0;
      for (size_t k = 0; k < i; ++k) index += TraceBase<Point>::IsAttrib(ref[k]) ? 0 : 1;
      slow.Erase(index, index + 1);
      ref.Erase(i, 1);
    }
    ASSERT_EQ(Points(result), Points(ref)) << round;
    ASSERT_EQ(std::vector<unsigned long>(fast.InitialToCurrent().begin(), fast.InitialToCurrent().end()),
              std::vector<unsigned long>(slow.InitialToCurrent().begin(), slow.InitialToCurrent().end()));
    ASSERT_EQ(std::vector<unsigned long>(fast.CurrentToInitial().begin(), fast.CurrentToInitial().end()),
              std::vector<unsigned long>(slow.CurrentToInitial().begin(), slow.CurrentToInitial().end()));
  }
}

}  // namespace
}  // namespace varnel::hwr
