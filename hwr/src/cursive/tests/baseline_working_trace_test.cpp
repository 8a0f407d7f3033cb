// Filtered copies, resampling, x order and gathering of the detector's
// working traces.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "hwr/src/cursive/baseline/baseline_detector.h"
#include "hwr/src/cursive/tests/baseline_test_util.h"

namespace varnel::hwr::cursive {
namespace baseline_working_trace_test {
namespace {

using testing::kMark;
using testing::P;
using testing::StrokeEnd;

// Checks how input ink becomes the detector's working trace and how that trace is read in x order.
// Resample sends one input through ResampleTrace and returns the points, the point map and the
// entry count, which the tests compare with results worked out by hand. The map ties output
// entries to input indices, so a change in which points are kept shows in both lists. For the x
// order, BuildXOrder fills order() and returns its length, and GatherByOrder then picks points by
// that list. Both paths call set_counts first.
std::vector<int> Ints(const MutableArray<int>& a) { return {a.begin(), a.end()}; }

std::vector<std::pair<int, int>> Xy(const Trace& t) {
  std::vector<std::pair<int, int>> v;
  for (const Point& p : t) v.emplace_back(p.x, p.y);
  return v;
}

struct Resampled {
  std::vector<std::pair<int, int>> points;
  std::vector<int> map;
  int workCount;
};

// The input is taken by value because ResampleTrace writes through its first pointer as well:
// afterwards it must equal the second trace point for point, with z at 0 throughout.
Resampled Resample(Trace b, int step) {
  BaselineDetector d;
  d.set_counts(static_cast<int>(b.Size()), static_cast<int>(b.Size()));
  Trace e;
  d.ResampleTrace(&b, &e, step);
  EXPECT_EQ(Xy(b), Xy(e));
  for (const Point& p : b) EXPECT_EQ(p.z, 0);
  return {Xy(b), Ints(d.pointMap()), d.workCount()};
}

TEST(BaselineWorkingTraceTest, AssignWithAttribMasks) {
  Trace src;
  src.PushBack(P(1, 2));
  src.PushBack(P(kMark, 2));  // attribute without the stroke-end bit
  src.PushBack(P(3, 4));
  src.PushBack(P(kMark, 3));
  Trace dst;
  // Pen points pass whatever their y: (1, 2) stays although 2 & 1 is 0. Entries at kMark are
  // tested against the mask, so y 2 drops out, while y 3 stays with its full value instead of
  // being cut down to 1.
  Trace::AssignWithAttrib(&dst, src, 1);
  EXPECT_EQ(Xy(dst), (std::vector<std::pair<int, int>>{{1, 2}, {3, 4}, {kMark, 3}}));
  Trace::AssignWithAttrib(&dst, src, ~0u);
  // With all mask bits set the four entries pass. The size also shows that the three entries of
  // the first call were replaced, not appended to.
  EXPECT_EQ(dst.Size(), src.Size());
}

TEST(BaselineWorkingTraceTest, ResampleFillsLongGapsAndMapsHalves) {
  Trace b;
  b.PushBack(P(0, 0));
  b.PushBack(P(1, 0));  // too near the previous point: dropped
  b.PushBack(P(20, 0));
  b.PushBack(StrokeEnd());
  // With index 1 dropped, the gap runs from x 0 to x 20 and 1 does not occur in the map. Its
  // middle is 10, so the point at 9 maps to input 0 and the one at 12 to input 2.
  const Resampled r = Resample(b, 10);  // lin = 3
  EXPECT_EQ(r.points, (std::vector<std::pair<int, int>>{{kMark, 1},
                                                         {0, 0},
                                                         {3, 0},
                                                         {6, 0},
                                                         {9, 0},
                                                         {12, 0},
                                                         {15, 0},
                                                         {18, 0},
                                                         {20, 0},
                                                         {kMark, 1}}));
  // Interpolated points of the first half map to the gap's start.
  EXPECT_EQ(r.map, (std::vector<int>{0, 0, 0, 0, 0, 2, 2, 2, 2, 3}));
  // Eight pen points and two stroke ends, the leading one added by the resampling.
  EXPECT_EQ(r.workCount, 10);
}

TEST(BaselineWorkingTraceTest, ResampleGapOfTen) {
  Trace b;
  b.PushBack(P(0, 0));
  b.PushBack(P(10, 0));
  b.PushBack(StrokeEnd());
  // The last interpolated point, 9, lies one unit from the real point at 10, and both stay. The
  // middle is 5, so x 3 maps to input 0 and x 6 to input 1.
  const Resampled r = Resample(b, 9);  // lin = 3
  EXPECT_EQ(r.points, (std::vector<std::pair<int, int>>{
                          {kMark, 1}, {0, 0}, {3, 0}, {6, 0}, {9, 0}, {10, 0}, {kMark, 1}}));
  EXPECT_EQ(r.map, (std::vector<int>{0, 0, 0, 1, 1, 1, 2}));
}

TEST(BaselineWorkingTraceTest, ResampleStrokeLastPoint) {
  struct Case {
    int lastX;
    std::vector<std::pair<int, int>> points;
    std::vector<int> map;
  } cases[] = {
      // d2 = 1 <= (10 + 2) >> 2: the last point replaces the previous output.
      {1, {{kMark, 1}, {1, 0}, {kMark, 1}}, {0, 1, 2}},
      // d2 = 4: appended.
      {2, {{kMark, 1}, {0, 0}, {2, 0}, {kMark, 1}}, {0, 0, 1, 2}},
  };
  for (const Case& c : cases) {
    Trace b;
    b.PushBack(P(0, 0));
    b.PushBack(P(c.lastX, 0));
    b.PushBack(StrokeEnd());
    // The limit is 3 here. When the last point replaces (0, 0), the entry maps to input 1, so the
    // stroke still ends where the pen did.
    const Resampled r = Resample(b, 10);
    EXPECT_EQ(r.points, c.points) << c.lastX;
    EXPECT_EQ(r.map, c.map) << c.lastX;
  }
}

TEST(BaselineWorkingTraceTest, ResampleKeepsStrokeStartsAndClosesTrace) {
  Trace b;
  b.PushBack(P(0, 0));
  b.PushBack(StrokeEnd());
  b.PushBack(P(1, 0));  // starts a stroke: kept although near
  const Resampled r = Resample(b, 10);
  EXPECT_EQ(r.points, (std::vector<std::pair<int, int>>{
                          {kMark, 1}, {0, 0}, {kMark, 1}, {1, 0}, {kMark, 1}}));
  // The input lacks a final stroke end, so the added one has no entry of its own to map to and
  // takes the last input index.
  EXPECT_EQ(r.map.back(), 2);
}

TEST(BaselineWorkingTraceTest, ResampleCapsLongInk) {
  Trace b;
  for (int i = 0; i < 9000; ++i) b.PushBack(P(2 * i, 0));
  b.PushBack(StrokeEnd());
  const Resampled r = Resample(b, 2);
  EXPECT_EQ(r.workCount, static_cast<int>(r.points.size()));
  EXPECT_LE(r.workCount, 8005);
  EXPECT_EQ(r.points.back().first, kMark);
  // Uncut ink would end at x 2 * 8999 = 17998. A smaller last pen x shows that the tail was cut,
  // while the check above shows that the trace is still closed.
  EXPECT_LT(r.points[r.points.size() - 2].first, 2 * 8999);
}

TEST(BaselineWorkingTraceTest, XOrderAndGather) {
  BaselineDetector d;
  Trace t;
  for (int x : {5, 3, 5, 7}) t.PushBack(P(x, x * 10));
  t.PushBack(StrokeEnd());
  d.set_counts(5, 5);
  // Index 2 repeats x 5 and is left out, so the first point at an x is the one listed. The stroke
  // end at index 4 is not listed either.
  const int n = d.BuildXOrder(t);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(d.order()[0], 1);
  EXPECT_EQ(d.order()[1], 0);
  EXPECT_EQ(d.order()[2], 3);
  EXPECT_EQ(d.orderCalls(), 1);
  Trace out;
  d.GatherByOrder(t, n, &out);
  EXPECT_EQ(Xy(out), (std::vector<std::pair<int, int>>{{3, 30}, {5, 50}, {7, 70}}));
  // A count of 0 must also clear the three points left in the output by the call before.
  d.GatherByOrder(t, 0, &out);
  EXPECT_TRUE(out.Empty());
}

// Negative x sorts like any other: -7 goes ahead of the first point at -5, and the second -5 is
// dropped as a repeat.
TEST(BaselineWorkingTraceTest, XOrderNegativeFirstPointIsListed) {
  BaselineDetector d;
  Trace t;
  for (int x : {-5, -7, 0, -5, 2}) t.PushBack(P(x, 0));
  d.set_counts(5, 5);
  ASSERT_EQ(d.BuildXOrder(t), 4);
  EXPECT_EQ(d.order()[0], 1);
  EXPECT_EQ(d.order()[1], 0);
  EXPECT_EQ(d.order()[2], 2);
  EXPECT_EQ(d.order()[3], 4);
}

// The x order is the list that inserting point by point gives (each pen
// point placed after the last listed smaller x, dropped at an equal one),
// whatever the strokes do: overlapping strokes, runs back and forth,
// repeated and negative x, stroke ends among them, and long inks, where
// inserting point by point would cost the square of the points.
TEST(BaselineWorkingTraceTest, XOrderIsTheListOfPointByPointInsertion) {
  std::mt19937 random(11);
  for (int round = 0; round < 60; ++round) {
    // The last ten rounds use long inks. Their spread is at most 200, which keeps the expected
    // list short and the slow reference insertion affordable.
    const int size = round < 50 ? 1 + static_cast<int>(random() % 300) : 10000;
    const int spread =
        1 + static_cast<int>(random() % (round % 3 == 0 ? 20u : round < 50 ? 2000u : 200u));
    Trace t;
    for (int i = 0; i < size; ++i) {
      // Entry 0 is kept a pen point, so the expected list has at least one element even at size 1.
      if (i > 0 && random() % 23 == 0) {
        t.PushBack(StrokeEnd());
      } else if (round % 5 == 4) {
        t.PushBack(P(i % 2 == 0 ? 50 : 100000, i));  // a stroke jumping back and forth
      } else {
        // Subtracting a quarter of the spread puts part of the range below zero: a spread of 20
        // gives x from -5 to 14.
        t.PushBack(P(static_cast<int>(random() % static_cast<unsigned>(spread)) - spread / 4, 0));
      }
    }
    std::vector<int> expected;
    for (int i = 0; i < size; ++i) {
      if (IsStrokeEnd(t, i)) continue;
      const int x = t[static_cast<size_t>(i)].x;
      size_t at = expected.size();
      bool equal = false;
      // Walks back from the end to the last listed x that is not larger. With 3, 5, 7 listed, x 4
      // passes 7 and 5 and stops with at = 1, right after 3; an x below them all ends at 0.
      while (at > 0) {
        const int listed = t[static_cast<size_t>(expected[at - 1])].x;
        if (listed == x) equal = true;
        if (listed <= x) break;
        --at;
      }
      if (!equal) expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), i);
    }
    BaselineDetector d;
    d.set_counts(size, size);
    const int n = d.BuildXOrder(t);
    ASSERT_EQ(n, static_cast<int>(expected.size())) << round;
    for (int k = 0; k < n; ++k) ASSERT_EQ(d.order()[static_cast<size_t>(k)], expected[static_cast<size_t>(k)]) << round;
  }
}

}  // namespace
}  // namespace baseline_working_trace_test
}  // namespace varnel::hwr::cursive
