// Stroke grouping: clusters of neighbouring strokes, the closeness and
// overlap tests, the ink height estimate and the left-to-right ordering of
// clusters.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "hwr/src/hwr/line_segmenter/stroke_grouping.h"
#include "hwr/src/hwr/tests/ink_builder.h"

namespace varnel::hwr {
namespace {

using testing::MakeTrace;
using testing::P;

// A stroke drawn as the diagonal of the box.
TraceBase<Point> BoxStrokes(const std::vector<Rect>& boxes) {
  TraceBase<Point> ink;
  for (const Rect& b : boxes) {
    // Two opposite corners are enough to make the bounds of the stroke equal to the box.
    ink.PushBack(P(b.left, b.top));
    ink.PushBack(P(b.right, b.bottom));
    // Ends the stroke at level 1, the level the tests also pass to StrokeRanges.
    ink.PushBackAttrib(1);
  }
  return ink;
}

// Keeps the order of the clusters and of the strokes inside them, so the comparisons below check
// both.
std::vector<std::vector<unsigned int>> Indices(const std::vector<StrokeCluster>& clusters) {
  std::vector<std::vector<unsigned int>> out;
  for (const StrokeCluster& c : clusters) out.push_back(c.stroke_indices);
  return out;
}

TEST(StrokeGrouping, GroupStrokesCases) {
  struct Case {
    const char* aim;
    std::vector<Rect> boxes;
    int threshold;
    bool vertical;
    std::vector<std::vector<unsigned int>> clusters;
  };
  // In the first two cases the gap is 40 - 15 = 25, which threshold 20 leaves open and 30 closes.
  // In the height cases the x gap is only 2, so the rows decide: sharing 2 of the lower stroke's 5
  // units (40 percent) links, sharing 1 (20 percent) does not. In the neighbour case the third box
  // lies inside the first one's x range, yet stays apart because the distant second stroke was
  // written between them.
  const std::vector<Case> cases = {
      {"overlap joins, a gap of 25 is not below 20",
       {{0, 0, 10, 10}, {5, 0, 15, 10}, {40, 0, 50, 10}}, 20, false, {{0, 1}, {2}}},
      {"threshold 30: all one cluster", {{0, 0, 10, 10}, {5, 0, 15, 10}, {40, 0, 50, 10}}, 30,
       false, {{0, 1, 2}}},
      {"heights 100 and 5 overlapping by 2: linked", {{0, 0, 10, 100}, {12, 98, 20, 103}}, 10,
       true, {{0, 1}}},
      {"heights 100 and 5 overlapping by 1: not linked", {{0, 0, 10, 100}, {12, 99, 20, 104}},
       10, true, {{0}, {1}}},
      {"only immediate neighbours link", {{0, 0, 100, 10}, {200, 0, 210, 10}, {50, 0, 60, 10}},
       5, false, {{0}, {1}, {2}}},
      {"vertical test off ignores rows", {{0, 0, 10, 10}, {5, 500, 15, 510}}, 5, false,
       {{0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    StrokeGrouper grouper;
    std::vector<StrokeCluster> clusters;
    ASSERT_EQ(kSuccess, grouper.GroupStrokes(BoxStrokes(c.boxes), c.threshold, c.vertical,
                                             &clusters));
    EXPECT_EQ(c.clusters, Indices(clusters));
    // The grouper keeps the threshold of its last call, and IsCloseInX uses it later.
    EXPECT_EQ(static_cast<double>(c.threshold), grouper.threshold());
  }
}

TEST(StrokeGrouping, ClusterPointsAreClosedWithThirdFieldCleared) {
  // The x ranges 0 to 5 and 3 to 8 overlap, so both strokes fall into one cluster whose points
  // must equal the whole ink.
  TraceBase<Point> ink = MakeTrace({{{0, 0}, {5, 5}}, {{3, 0}, {8, 8}}});
  ink[0].z = 77;
  StrokeGrouper grouper;
  // Starts with one element, so the new cluster must land at index 1.
  std::vector<StrokeCluster> clusters(1);  // appended to
  ASSERT_EQ(kSuccess, grouper.GroupStrokes(ink, 10, false, &clusters));
  ASSERT_EQ(2u, clusters.size());
  EXPECT_EQ(testing::Points(ink), testing::Points(clusters[1].points));
  // The input had 77 here. The field is checked apart because it must differ from the ink, while
  // the points above must match it.
  EXPECT_EQ(0, clusters[1].points[0].z);
}

// Empty ink, ink made of stroke marks only and a threshold of 0 are each refused, and the output
// list stays empty.
TEST(StrokeGrouping, GroupStrokesRefusals) {
  StrokeGrouper grouper;
  std::vector<StrokeCluster> clusters;
  EXPECT_EQ(kFailure, grouper.GroupStrokes(TraceBase<Point>(), 10, true, &clusters));
  TraceBase<Point> marks;
  marks.PushBack(testing::Attrib(1));
  EXPECT_EQ(kFailure, grouper.GroupStrokes(marks, 10, true, &clusters));
  EXPECT_EQ(kFailure, grouper.GroupStrokes(MakeTrace({{{0, 0}, {1, 1}}}), 0, true, &clusters));
  EXPECT_TRUE(clusters.empty());
  // A single point has no stroke range: success without a cluster.
  TraceBase<Point> one;
  one.PushBack(P(3, 3));
  EXPECT_EQ(kSuccess, grouper.GroupStrokes(one, 10, true, &clusters));
  EXPECT_TRUE(clusters.empty());
}

TEST(StrokeGrouping, ClosenessAndOverlapTests) {
  StrokeGrouper grouper;
  std::vector<StrokeCluster> clusters;
  // Called only to set the threshold that IsCloseInX reads; the clusters are not looked at.
  grouper.GroupStrokes(MakeTrace({{{0, 0}}}), 10, false, &clusters);  // threshold 10
  struct Case {
    Rect a, b;
    bool overlaps, close, near10;
  };
  // Both limits are strict. A gap of 9 is close and a gap of 10 is not; touching boxes have gap 0,
  // so they are close but do not overlap. The last pair lies 4294967293 apart, which does not fit
  // in an int, so the difference must not be computed in that type.
  const std::vector<Case> cases = {
      {{0, 0, 10, 10}, {19, 0, 30, 10}, false, true, true},    // gap 9
      {{0, 0, 10, 10}, {1, 0, 30, 10}, true, true, true},      // overlap 9
      {{0, 0, 10, 10}, {20, 0, 30, 10}, false, false, false},  // gap of exactly 10
      {{0, 0, 10, 10}, {10, 0, 30, 10}, false, true, true},    // touching
      {{0, 0, 100, 10}, {-50, 0, -40, 10}, false, false, false},
      {{INT_MIN, 0, INT_MIN + 1, 1}, {INT_MAX - 1, 0, INT_MAX, 1}, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.overlaps, StrokeGrouper::OverlapsInX(c.a, c.b));
    EXPECT_EQ(c.close, grouper.IsCloseInX(c.a, c.b));
    EXPECT_EQ(c.near10, IsNearInX(c.a, c.b, 10));
  }
  // Sharing rows 98 to 100 gives 2 of the lower box's 5 units and passes; the next line shares
  // only 1 and fails. Boxes that merely touch share nothing.
  EXPECT_TRUE(StrokeGrouper::HasVerticalOverlap({0, 0, 1, 100}, {0, 98, 1, 103}));
  EXPECT_FALSE(StrokeGrouper::HasVerticalOverlap({0, 0, 1, 100}, {0, 99, 1, 104}));
  EXPECT_FALSE(StrokeGrouper::HasVerticalOverlap({0, 0, 1, 10}, {0, 10, 1, 20}));
  // Similar heights need 70 percent of the lower one.
  EXPECT_TRUE(StrokeGrouper::HasVerticalOverlap({0, 0, 1, 10}, {0, 2, 1, 12}));
  // Sharing 7 of 10 is exactly 70 percent and is still refused; the 8 of 10 above passes.
  EXPECT_FALSE(StrokeGrouper::HasVerticalOverlap({0, 0, 1, 10}, {0, 3, 1, 13}));
}

TEST(StrokeGrouping, StartsLeftOfCenter) {
  // The second box spans 5 to 25, so its centre is 15: a start at 0 is left of it, a start at 16
  // is not.
  EXPECT_TRUE(StartsLeftOfCenter({0, 0, 10, 10}, {5, 0, 25, 10}));
  EXPECT_FALSE(StartsLeftOfCenter({16, 0, 20, 10}, {5, 0, 25, 10}));
  EXPECT_FALSE(StartsLeftOfCenter({0, 0, 4, 10}, {5, 0, 25, 10}));  // no overlap
  // Adding the two edges would overflow an int, so the centre has to be found without such a sum.
  EXPECT_TRUE(StartsLeftOfCenter({INT_MAX - 3, 0, INT_MAX, 1}, {INT_MAX - 2, 0, INT_MAX, 1}));
}

TEST(StrokeGrouping, EstimateInkHeight) {
  struct Case {
    const char* aim;
    std::vector<int> ys;
    int height;
    // The expected return value, true in just the cases whose height is above 0.
    bool positive;
  };
  std::vector<int> hundred;
  for (int y = 0; y < 100; ++y) hundred.push_back(y);
  std::vector<int> far;
  // The largest value is 2000000190, which still fits in an int. A table with one entry per row
  // down to there would be huge.
  for (int y = 0; y < 20; ++y) far.push_back(2000000000 + y * 10);
  const std::vector<Case> cases = {
      {"fewer than 10 points: the whole extent", {5, 9, 30}, 25, true},
      {"one point per row 0 to 99: 88 - 11", hundred, 77, true},
      {"all on one row", std::vector<int>(20, 7), 0, false},
      {"far down the page: no bin per row is made", far, 148, true},
      {"no points", {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    TraceBase<Point> ink;
    for (size_t i = 0; i < c.ys.size(); ++i) ink.PushBack(P(static_cast<int>(i), c.ys[i]));
    ink.PushBackAttrib(1);
    // Starts at -1 so that a written 0 can be told from an untouched output: the two false cases
    // must still store 0.
    int h = -1;
    EXPECT_EQ(c.positive, EstimateInkHeight(ink, &h));
    EXPECT_EQ(c.height, h);
  }
}

TEST(StrokeGrouping, CopyStrokesInListOrder) {
  const TraceBase<Point> ink = MakeTrace({{{0, 0}, {1, 1}}, {{5, 5}}, {{9, 9}, {8, 8}}});
  // Holds an old stroke to show that CopyStrokes replaces the content instead of appending.
  TraceBase<Point> out = MakeTrace({{{100, 100}}});
  // The list sets the order, so stroke 2 comes before stroke 0, and stroke 1 is left out.
  ASSERT_TRUE(CopyStrokes(StrokeRanges(ink, 1), {2, 0}, &out));
  EXPECT_EQ(testing::Points(MakeTrace({{{9, 9}, {8, 8}}, {{0, 0}, {1, 1}}})),
            testing::Points(out));
  // An empty list is a success that empties the output.
  ASSERT_TRUE(CopyStrokes(StrokeRanges(ink, 1), {}, &out));
  EXPECT_TRUE(out.Empty());
}

TEST(StrokeGrouping, OrderStrokeClusters) {
  struct Case {
    const char* aim;
    std::vector<Rect> boxes;
    int threshold;
    std::vector<std::vector<unsigned int>> clusters;
    std::vector<int> order;
  };
  // Each order lists cluster indices from left to right. Threshold -5 keeps the two clusters
  // starting at x 10 apart although they overlap. The delayed stroke spans 5 to 8, inside the
  // first cluster's 0 to 20, and joins it across the stroke written in between, which GroupStrokes
  // alone would not do. In the third case the gap is 100 - 95 = 5, below 10.
  const std::vector<Case> cases = {
      {"equal left edges keep their cluster order (30, 10, 500, 10 give 1, 3, 0, 2)",
       {{30, 0, 35, 5}, {10, 0, 12, 5}, {500, 0, 510, 5}, {10, 20, 11, 25}}, -5,
       {{0}, {1}, {2}, {3}}, {1, 3, 0, 2}},
      {"a delayed stroke merges into the cluster it lies near",
       {{0, 0, 20, 10}, {100, 0, 120, 10}, {5, -10, 8, -5}}, 10, {{0, 2}, {1}}, {0, 1}},
      {"the last two clusters merge too", {{0, 0, 10, 10}, {100, 0, 110, 10}, {50, 0, 95, 10}},
       10, {{0}, {1, 2}}, {0, 1}},
      {"written right to left", {{200, 0, 210, 10}, {100, 0, 110, 10}, {0, 0, 10, 10}}, 10,
       {{0}, {1}, {2}}, {2, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    std::vector<StrokeCluster> clusters;
    std::vector<int> order;
    ASSERT_TRUE(OrderStrokeClusters(BoxStrokes(c.boxes), c.threshold, &clusters, &order));
    EXPECT_EQ(c.clusters, Indices(clusters));
    EXPECT_EQ(c.order, order);
  }
  std::vector<StrokeCluster> clusters;
  std::vector<int> order;
  // Empty ink is refused and leaves no order behind.
  EXPECT_FALSE(OrderStrokeClusters(TraceBase<Point>(), 10, &clusters, &order));
  EXPECT_TRUE(order.empty());
}

}  // namespace
}  // namespace varnel::hwr
