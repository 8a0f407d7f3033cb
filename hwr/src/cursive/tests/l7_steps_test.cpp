/*
 * Tests the L7 building blocks one at a time on small traces whose results can be worked out by
 * hand. They cover the numeric side (derivative, unit vector, curvature), the preparation of a
 * line (stroke marks, late strokes, centring, baseline or core band), and the connections between
 * strokes with the time ranges and point map that depend on them. Stub line services show which
 * service a baseline mode calls and with what arguments. Ranges are half open, and a connection's
 * points are told apart from ink by a third field of 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hwr/src/cursive/features/con_feature_extractor.h"
#include "hwr/src/cursive/features/l7/l7_steps.h"
#include "hwr/src/cursive/tests/slice_test_util.h"

namespace varnel::hwr::cursive {
namespace l7_steps_test {
namespace {

using hwr::testing::Attrib;
using hwr::testing::Line;
using hwr::testing::P;
using hwr::testing::Strokes;
using hwr::testing::Xy;
using l7::Vector2;

// Expected as both begin and end for connection points, which have no input point to refer to.
constexpr uint64_t kNoFrame = std::numeric_limits<uint64_t>::max();
using RangeList = std::vector<std::pair<uint64_t, uint64_t>>;

// Copies the ranges into standard pairs so that a whole list can be compared in one expectation.
RangeList Pairs(const MutableArray<TimeRange>& a) {
  RangeList out;
  for (const TimeRange& r : a) out.emplace_back(r.begin, r.end);
  return out;
}

std::vector<Vector2> Vectors(const std::vector<Xy>& xy) {
  std::vector<Vector2> v;
  for (const Xy& p : xy) v.push_back(Vector2{static_cast<float>(p.first), static_cast<float>(p.second)});
  return v;
}

TEST(L7StepsTest, DerivativeWindow) {
  std::vector<Vector2> d;
  // With radius 2 the divisor is 2 * (1 * 1 + 2 * 2) = 10. Of five points just index 2 has two
  // neighbours on both sides; the others get zero instead of a shortened window.
  l7::GetDerivative(2, Vectors({{0, 0}, {1, 5}, {2, 1}, {3, 9}, {4, 2}}), &d);
  ASSERT_EQ(d.size(), 5u);
  for (size_t t : {0u, 1u, 3u, 4u}) {
    EXPECT_EQ(d[t].x, 0.0f);
    EXPECT_EQ(d[t].y, 0.0f);
  }
  // (1 * (3 - 1) + 2 * (4 - 0)) / 10 and (1 * (9 - 5) + 2 * (2 - 0)) / 10.
  EXPECT_FLOAT_EQ(d[2].x, 1.0f);
  EXPECT_FLOAT_EQ(d[2].y, 0.8f);
  // Four points cannot hold a window of five, so the result is all zeros but still has one entry
  // per point. The vector is reused, which also shows that old contents are replaced.
  l7::GetDerivative(2, Vectors({{0, 0}, {1, 5}, {2, 1}, {3, 9}}), &d);
  ASSERT_EQ(d.size(), 4u);
  for (const Vector2& v : d) EXPECT_TRUE(v.x == 0.0f && v.y == 0.0f);
}

TEST(L7StepsTest, StraightEvenLine) {
  for (int spacing : {1, 3, 7}) {
    std::vector<Xy> xy;
    for (int i = 0; i < 12; ++i) xy.emplace_back(i * spacing, 40);
    std::vector<Vector2> d1, u1, d2, u2;
    std::vector<float> k;
    // The steps form a chain: the second derivative is taken from the first, and curvature needs
    // the unit vectors of both.
    l7::GetDerivative(2, Vectors(xy), &d1);
    l7::GetUnitVectors(d1, &u1);
    l7::GetDerivative(2, d1, &d2);
    l7::GetUnitVectors(d2, &u2);
    l7::GetCurvature(u1, u2, &k);
    for (size_t t = 2; t < 10; ++t) {
      // For spacing 3 the window gives (1 * 6 + 2 * 12) / 10 = 3, the spacing itself.
      EXPECT_FLOAT_EQ(d1[t].x, static_cast<float>(spacing));
      EXPECT_FLOAT_EQ(d1[t].y, 0.0f);
      EXPECT_FLOAT_EQ(u1[t].x, 1.0f);
      // Near the ends the second derivative is not zero, since the window meets the zeros at the
      // edge: at index 2 it is 0.3 times the spacing. It still points along x, so the cross
      // product stays 0.
      EXPECT_EQ(k[t], 0.0f);
    }
    EXPECT_EQ(u1[0].x, 0.0f);  // zero derivative: zero unit vector and curvature
    EXPECT_EQ(k[0], 0.0f);
  }
}

TEST(L7StepsTest, CurvatureIsTheCrossProductOfUnitVectors) {
  std::vector<float> k;
  // The cross product is divided by the cubed length of the first vector: for (0, 2) and (1, 0) it
  // is (0 * 0 - 2 * 1) / 8. A zero first vector gives 0 rather than a division by zero.
  l7::GetCurvature({{1, 0}, {0, 2}, {0, 0}}, {{0, 1}, {1, 0}, {1, 1}}, &k);
  ASSERT_EQ(k.size(), 3u);
  EXPECT_FLOAT_EQ(k[0], 1.0f);
  EXPECT_FLOAT_EQ(k[1], -2.0f / 8.0f);
  EXPECT_EQ(k[2], 0.0f);
}

TEST(L7StepsTest, ReduceStrokeMarks) {
  TraceBase<Point> t;
  t.PushBack(P(1, 1));
  t.PushBack(Attrib(3));
  t.PushBack(P(2, 2));
  t.PushBack(Attrib(2));
  t.PushBack(P(3, 3));
  t.PushBack(Attrib(0));
  t.PushBack(Attrib(1));
  Point marked = Attrib(5);
  marked.z = 9;
  t.PushBack(marked);
  const TraceBase<Point> r = l7::ReduceStrokeMarks(t);
  // Mark 2 is removed, which joins the points around it into one stroke. Marks 0 and 1 stay, 3 and
  // 5 become 1, and the third field of the changed mark is reset, so eight entries shrink to
  // seven.
  const std::vector<Point> expected = {P(1, 1), Attrib(1), P(2, 2), P(3, 3), Attrib(0), Attrib(1),
                                       Attrib(1)};
  ASSERT_EQ(r.Size(), expected.size());
  for (size_t i = 0; i < r.Size(); ++i) EXPECT_EQ(r[i], expected[i]) << i;
}

TEST(L7StepsTest, ReorderDelayStrokes) {
  const std::vector<Xy> s0 = Line(100, 50, 200, 60, 5);
  const std::vector<Xy> s1 = Line(300, 50, 400, 60, 5);
  struct Case {
    const char* name;
    std::vector<Xy> late;
    std::vector<int> order;
  };
  // The expected order lists input stroke numbers by output position. Stroke 0 covers x 100 to
  // 200, so a late stroke at 110 to 120 goes right behind it, one at 10 to 20 goes to the front,
  // and one at 500 to 520 stays last.
  const std::vector<Case> cases = {
      {"over the start of stroke 0", Line(110, 10, 120, 12, 3), {0, 2, 1}},
      {"left of stroke 0", Line(10, 10, 20, 12, 3), {2, 0, 1}},
      {"right of both", Line(500, 10, 520, 12, 3), {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceBase<Point> t = Strokes({s0, s1, c.late});
    // Label 1 marks the third stroke as late. The labels are rewritten in the new stroke order, so
    // afterwards they must be read together with the order vector.
    std::vector<int> labels = {0, 0, 1};
    std::vector<int> order;
    TraceBase<Point> out;
    l7::ReorderDelayStrokes(t, &labels, &order, &out);
    EXPECT_EQ(order, c.order);
    std::vector<int> expected_labels;
    for (int k : c.order) expected_labels.push_back(k == 2 ? 1 : 0);
    EXPECT_EQ(labels, expected_labels);
    EXPECT_EQ(out.Size(), t.Size());
  }
  // No late stroke: the input again, every third field 0.
  TraceBase<Point> t = Strokes({s0, s1, Line(0, 0, 5, 5, 3)});
  // Ink points get a third field of 7 so that the reset to 0 in the output can be seen.
  for (Point& p : t) p.z = TraceBase<Point>::IsAttrib(p) ? 0 : 7;
  std::vector<int> labels;
  // Without a classifier no stroke counts as late: the result is a zero label for each stroke, and
  // the reorder step then keeps the input order.
  l7::GetDelayStrokeLabels(nullptr, t, Pair<int, int>{0, 0}, &labels);
  EXPECT_EQ(labels, (std::vector<int>{0, 0, 0}));
  std::vector<int> order;
  TraceBase<Point> out;
  l7::ReorderDelayStrokes(t, &labels, &order, &out);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  ASSERT_EQ(out.Size(), t.Size());
  for (size_t i = 0; i < t.Size(); ++i) {
    Point p = t[i];
    p.z = 0;
    EXPECT_EQ(out[i], p);
  }
}

TEST(L7StepsTest, ReorderWithTooFewLabelsWritesErrorAndKeepsOrder) {
  TraceBase<Point> t = Strokes({{{0, 0}, {1, 1}}, {{5, 5}, {6, 6}}});
  std::vector<int> labels;
  std::vector<int> order;
  TraceBase<Point> out;
  ::testing::internal::CaptureStdout();
  // Too few labels are not fatal: the step prints its message, keeps the strokes in place and
  // fills the label list up with zeros to one per stroke.
  l7::ReorderDelayStrokes(t, &labels, &order, &out);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "error\n");
  EXPECT_EQ(order, (std::vector<int>{0, 1}));
  EXPECT_EQ(labels, (std::vector<int>{0, 0}));
}

TEST(L7StepsTest, CenterStrokes) {
  TraceBase<Point> t = Strokes({{{10, 20}, {30, 60}}});
  l7::CenterStrokes(&t);
  // A single stroke is moved so that its top left corner is the origin; its size of 20 by 40 is
  // kept.
  EXPECT_EQ(t[0], P(0, 0));
  EXPECT_EQ(t[1], P(20, 40));
  TraceBase<Point> two = Strokes({{{0, 0}, {10, 10}}, {{100, 100}, {104, 120}}});
  l7::CenterStrokes(&two);
  // Index 2 holds the mark between the strokes, so the second stroke begins at index 3. Both
  // bounding boxes must end up with the same centre.
  const Rect a = TraceBase<Point>::GetBound(TraceBase<Point>::ConstRange(two.Data(), two.Data() + 2));
  const Rect b =
      TraceBase<Point>::GetBound(TraceBase<Point>::ConstRange(two.Data() + 3, two.Data() + 5));
  EXPECT_EQ((a.left + a.right) / 2, (b.left + b.right) / 2);
  EXPECT_EQ((a.top + a.bottom) / 2, (b.top + b.bottom) / 2);
}

TEST(L7StepsTest, CoreBandScaling) {
  struct Case {
    const char* name;
    int version;
    int height;
    Pair<int, int> band;
    Pair<int, int> expected_band;
    int scaled_bottom;
  };
  // The scaled numbers follow from s = B * 128 / 33 in whole numbers, with coordinates multiplied
  // by 128 / s. For B = 4, s is 15 and row 3 lands on 3 * 128 / 15 = 25; for B = 33, s is 128 and
  // nothing is scaled. A scaled_bottom of -1 means the bottom is not checked.
  const std::vector<Case> cases = {
      {"band of 33 rows: moved only", 1, 100, {30, 62}, {20, 52}, 100},
      {"height 4: untouched", 1, 4, {0, 0}, {0, 0}, 14},
      // Ink rows 10..20: middle third rows 13..16, B = 4, s = 512 / 33 = 15.
      {"height 10, one-row band: middle third (v1)", 1, 10, {5, 5}, {25, 51}, -1},
      {"height 10, one-row band: middle third (v2)", 2, 10, {5, 5}, {25, 51}, -1},
      // Rows 10..15, band row 12: v1 keeps it (B = 1, s = 3); v2 takes rows
      // 11..13 (B = 3, s = 11).
      {"height 5, one-row band: kept in v1", 1, 5, {12, 12}, {85, 85}, -1},
      {"height 5, one-row band: middle third in v2", 2, 5, {12, 12}, {11, 34}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceBase<Point> t = Strokes({{{50, 10}, {60, 10 + c.height}}});
    // The core band comes from the line services; the stub answers the
    // case's band and records the minimum height it was asked for.
    int asked_min_height = -1;
    int skew_calls = 0;
    LineServices services;
    services.correct_skew = [&](TraceBase<Point>*) { ++skew_calls; };
    services.get_core_band = [&](const TraceBase<Point>&, int min_height, Pair<int, int>* out) {
      asked_min_height = min_height;
      *out = c.band;
    };
    services.detect_baseline = [](const TraceBase<Point>&, TraceBase<Point>*, Pair<int, int>*) {
      ADD_FAILURE() << "the core-band mode does not detect a baseline";
    };
    ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
    extractor.SetLineServices(services);
    Pair<int, int> band{0, 0};
    l7::ApplyBaselineModule("core", c.version, &extractor, &t, &band, nullptr);
    EXPECT_EQ(skew_calls, 1);
    // The minimum band height is a fifth of the ink height in whole numbers, so height 4 asks for
    // 0. Skew correction and the band request happen even when the ink is then too low to be
    // scaled.
    EXPECT_EQ(asked_min_height, c.height / 5);
    if (c.height < 5) {
      EXPECT_EQ(t[1].y, 10 + c.height);
      EXPECT_EQ(band.first, 0);
      continue;
    }
    // Top left corner at the origin; the band follows the points.
    EXPECT_EQ(t[0].x, 0);
    EXPECT_EQ(t[0].y, 0);
    if (c.scaled_bottom >= 0) {
      EXPECT_EQ(t[1].y, c.scaled_bottom);
    }
    EXPECT_EQ(band.first, c.expected_band.first);
    EXPECT_EQ(band.second, c.expected_band.second);
  }
}

TEST(L7StepsTest, ExtremumModeUsesTheBaselineDetector) {
  const TraceBase<Point> line = Strokes({Line(0, 0, 40, 100, 11), Line(60, 0, 60, 100, 11)});
  // With the detector: its trace and its band, the entries one for one.
  {
    TraceBase<Point> t = line;
    Pair<int, int> band{0, 0};
    LineServices services = hwr::testing::DetectorServices();
    // These stubs fail the test when called: the extremum mode must rely on the detector alone.
    services.correct_skew = [](TraceBase<Point>*) { ADD_FAILURE() << "no skew correction here"; };
    services.get_core_band = [](const TraceBase<Point>&, int, Pair<int, int>*) {
      ADD_FAILURE() << "no core band here";
    };
    ServicedExtractor<ConFeatureExtractor> extractor{FeatureParam()};
    extractor.SetLineServices(services);
    l7::ApplyBaselineModule("extremum", 1, &extractor, &t, &band, nullptr);
    EXPECT_EQ(band.first, 134);
    EXPECT_EQ(band.second, 214);
    // The detector may move points, but entries and marks must stay at the same indices, because
    // later steps match strokes and points by position.
    ASSERT_EQ(t.Size(), line.Size());
    EXPECT_EQ(t[0].x, 80);
    for (size_t i = 0; i < t.Size(); ++i) {
      EXPECT_EQ(TraceBase<Point>::IsAttrib(t[i]), TraceBase<Point>::IsAttrib(line[i]));
    }
  }
  // Without a detector the points stay and the band stays (0, 0).
  {
    TraceBase<Point> t = line;
    // The band starts with values other than zero to show that it is reset, not just left alone.
    Pair<int, int> band{7, 9};
    l7::ApplyBaselineModule("extremum", 2, nullptr, &t, &band, nullptr);
    EXPECT_EQ(band.first, 0);
    EXPECT_EQ(band.second, 0);
    EXPECT_EQ(t.Size(), line.Size());
  }
}

TEST(L7StepsTest, VirtualStrokeAcrossAGap) {
  const TraceBase<Point> t = Strokes({{{0, 0}, {10, 0}}, {{110, 0}, {120, 0}}});
  l7::VirtualStrokes v;
  l7::MakeVirtualStrokes(50.9f, t, &v);
  ASSERT_EQ(v.Size(), 1u);
  // The gap runs from x = 10 to 110, and the generated points lie strictly inside it, so neither
  // stroke's end point is repeated.
  ASSERT_EQ(v[0].Size(), 15u);
  for (const Point& p : v[0]) {
    EXPECT_EQ(p.z, 1);
    EXPECT_GT(p.x, 10);
    EXPECT_LT(p.x, 110);
  }
  l7::VirtualStrokes none;
  // Connections exist between neighbouring strokes, so a line with one stroke yields none.
  l7::MakeVirtualStrokes(50.0f, Strokes({{{0, 0}, {10, 0}}}), &none);
  EXPECT_EQ(none.Size(), 0u);
}

// Strokes of 10 and 12 points with a connection of 4 points.
struct TwoStrokes {
  TraceBase<Point> trace = Strokes({Line(0, 0, 90, 0, 10), Line(200, 0, 310, 0, 12)});
  l7::VirtualStrokes virtuals;
  TwoStrokes() {
    TraceBase<Point> v;
    for (int i = 0; i < 4; ++i) {
      Point p = P(110 + 20 * i, 0);
      p.z = 1;
      v.PushBack(p);
    }
    virtuals.PushBack(v);
  }
};

TEST(L7StepsTest, TimeRanges) {
  TwoStrokes line;
  MutableArray<TimeRange> ranges;
  l7::GetStrokeTimeRangesV1(line.trace, line.virtuals, &ranges);
  // Stroke 0 takes positions 0 to 9, the connection 10 to 13, and stroke 1 starts at 14 and ends
  // at 14 + 12 = 26.
  EXPECT_EQ(Pairs(ranges), (RangeList{{0, 10}, {14, 26}}));
  l7::GetStrokeTimeRangesV2(line.trace, line.virtuals, 2, &ranges);
  // Version 2 shifts the ranges back by the two cropped frames and clips them to the 26 - 4 = 22
  // that remain: [0, 10) becomes [0, 8), and [14, 26) becomes [12, 22).
  EXPECT_EQ(Pairs(ranges), (RangeList{{0, 8}, {12, 22}}));
  l7::GetPointTimeRanges(line.trace, line.virtuals, &ranges);
  RangeList expected;
  for (uint64_t i = 0; i < 10; ++i) expected.emplace_back(i, i + 1);
  for (int i = 0; i < 4; ++i) expected.emplace_back(kNoFrame, kNoFrame);
  for (uint64_t i = 14; i < 26; ++i) expected.emplace_back(i, i + 1);
  EXPECT_EQ(Pairs(ranges), expected);
}

TEST(L7StepsTest, CroppedTailDropsAStroke) {
  // A last stroke of two points lies inside the cropped tail.
  const TraceBase<Point> t = Strokes({Line(0, 0, 90, 0, 10), {{200, 0}, {210, 0}}});
  l7::VirtualStrokes v;
  // The empty connection keeps one entry for the gap but adds no positions, so the second stroke
  // starts directly at 10.
  v.PushBack(TraceBase<Point>());
  MutableArray<TimeRange> ranges;
  l7::GetStrokeTimeRangesV2(t, v, 2, &ranges);
  // Positions [0, 10) and [10, 12); shifted [0, 8) and [8, 10); F = 8.
  EXPECT_EQ(Pairs(ranges), (RangeList{{0, 8}}));
}

TEST(L7StepsTest, JoinVirtualStrokes) {
  TwoStrokes line;
  TraceMapper mapper;
  // The mapper has to be set to the original trace first; joining then updates it to the positions
  // in the joined line.
  mapper.Reset(line.trace);
  TraceBase<Point> joined;
  l7::JoinVirtualStrokes(line.trace, line.virtuals, &mapper, &joined);
  ASSERT_EQ(joined.Size(), 26u);
  for (size_t i = 0; i < joined.Size(); ++i) {
    EXPECT_FALSE(TraceBase<Point>::IsAttrib(joined[i]));
    EXPECT_EQ(joined[i].z, (i >= 10 && i < 14) ? 1 : 0) << i;
  }
  EXPECT_EQ(mapper.CurrentCount(), 26u);
  // Input point 10 is the first of the second stroke, as marks are not counted. The four
  // connection points before it push it to position 14.
  EXPECT_EQ(mapper.InitialToCurrent()[10], 14u);

  l7::VirtualStrokes none;
  ::testing::internal::CaptureStdout();
  // Two strokes need one connection, and none is given. The step prints its message and clears the
  // output, which still held the 26 points from the call above.
  l7::JoinVirtualStrokes(line.trace, none, nullptr, &joined);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Not match segment and virtual stroke\n");
  EXPECT_TRUE(joined.Empty());
}

}  // namespace
}  // namespace l7_steps_test
}  // namespace varnel::hwr::cursive
