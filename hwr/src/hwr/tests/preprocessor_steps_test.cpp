// The preprocessing steps on small traces: the worked examples as tables,
// the edge cases of each step and the mends (wide arithmetic, no point at
// kAttribMark, no empty stroke, reordering kept in the mapping).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "hwr/src/base/port/math.h"
#include "hwr/src/hwr/preprocessor/cleanup.h"
#include "hwr/src/hwr/preprocessor/histogram_skew_correction.h"
#include "hwr/src/hwr/preprocessor/normalizespace.h"
#include "hwr/src/hwr/preprocessor/normalizetimespace.h"
#include "hwr/src/hwr/preprocessor/normalizetimespace_with_virtual_stroke.h"
#include "hwr/src/hwr/preprocessor/redirection_stroke.h"
#include "hwr/src/hwr/preprocessor/slant_correction.h"
#include "hwr/src/hwr/tests/ink_builder.h"
#include "hwr/src/hwr/tests/preprocessor_test_ink.h"

namespace varnel::hwr {
namespace {

using testing::Attrib;
using testing::MakeTrace;
using testing::P;
using testing::Points;
using testing::Xy;
// Feeds small hand-made traces to the preprocessing steps one at a time and compares the resulting
// entries with values worked out by hand. Many tests are tables whose inputs are built entry by
// entry, run through Process and turned into plain vectors by Strokes, Points or Vec for
// comparison. Where a step keeps a point mapping, both of its directions are checked against the
// points. The slant score and the row profile are also held against a second computation on seeded
// random data. Several tests put ink near the int limits, where 32-bit products or sums would
// overflow.
constexpr int kMark = TraceBase<Point>::kAttribMark;

// Copied into a std::vector so that EXPECT_EQ can compare the mapping with a literal list and
// print both on a mismatch.
std::vector<unsigned long> Vec(const MutableArray<unsigned long>& a) { return {a.begin(), a.end()}; }

// Points only, strokes as lists.
std::vector<std::vector<Xy>> Strokes(const TraceBase<Point>& t) {
  std::vector<std::vector<Xy>> out(1);
  for (const Point& p : t) {
    if (TraceBase<Point>::IsAttrib(p)) {
      // Only a mark with the low bit set ends a stroke, and only if the stroke has points. Point,
      // mark 2, point therefore reads as one stroke of two points, and adjacent marks add no empty
      // list.
      if ((p.y & 1) != 0 && !out.back().empty()) out.emplace_back();
      continue;
    }
    out.back().emplace_back(p.x, p.y);
  }
  // After a closing mark the last list is open and empty, so it is removed. A trace that ends with
  // a point keeps its last stroke, and an empty trace gives no strokes at all.
  if (out.back().empty()) out.pop_back();
  return out;
}

// ---------------------------------------------------------------- NormalizeSpace

struct SpaceCase {
  const char* aim;
  uint32_t option;
  Rect target;
  // Read by the reference rules alone, bits 4 and 8 in the table; the other cases leave it as {}.
  Rect reference;
  std::vector<Xy> in;
  std::vector<Xy> out;
};

TEST(NormalizeSpaceTest, FittingRules) {
  // In the first case the box is 10 wide and 20 high. The target height 100 gives scale 5, so the
  // width becomes 50: the bottom lands on 100 and the centre on x 100, hence x from 75 to 125. In
  // the reference-centre case the scale is 100 / 50 = 2, taken from the reference height and not
  // from the ink.
  const SpaceCase cases[] = {
      {"height fit: bottom to tB, centre to tR", 0x2, {0, 0, 100, 100}, {}, {{10, 10}, {20, 30}},
       {{75, 0}, {125, 100}}},
      {"the same far from the origin: wrapping products cancel", 0x2, {0, 0, 100, 100}, {},
       {{2000000000, 2000000000}, {2000000010, 2000000020}}, {{75, 0}, {125, 100}}},
      {"reference centre: scale 2, centre to (50, 50)", 0x8, {0, 0, 100, 100}, {0, 0, 0, 50},
       {{10, 10}, {30, 20}}, {{30, 40}, {70, 60}}},
      {"width fit of a vertical stroke: moved, not scaled", 0x1, {0, 0, 100, 100}, {},
       {{5, 10}, {5, 30}}, {{100, 90}, {100, 110}}},
      {"width fit: width 10 becomes 100", 0x1, {0, 0, 100, 100}, {}, {{0, 0}, {10, 4}},
       {{0, 80}, {100, 120}}},
      {"reference bottom: reference bottom to tB", 0x4, {0, 0, 100, 100}, {0, 0, 0, 100},
       {{0, 50}, {20, 100}}, {{90, 50}, {110, 100}}},
      {"no rule bit: every point to (0, 0)", 0x40, {0, 0, 100, 100}, {}, {{3, 4}, {7, 9}},
       {{0, 0}, {0, 0}}},
  };
  for (const SpaceCase& c : cases) {
    SCOPED_TRACE(c.aim);
    TraceBase<Point> t = MakeTrace({c.in});
    NormalizeSpace n;
    n.option_ = c.option;
    n.target_rect_ = c.target;
    n.reference_rect_ = c.reference;
    ASSERT_EQ(n.Process(&t), kSuccess);
    EXPECT_EQ(Strokes(t), std::vector<std::vector<Xy>>{c.out});
    // The closing mark must come through untouched: its x is the mark value, and scaling it like a
    // coordinate would turn it into a point.
    EXPECT_EQ(t[t.Size() - 1].x, kMark);
    // Without a point mapping: the same ink, no mapping kept.
    TraceBase<Point> u = MakeTrace({c.in});
    ASSERT_EQ(n.ProcessUnmapped(&u), kSuccess);
    EXPECT_EQ(Strokes(u), std::vector<std::vector<Xy>>{c.out});
    // n has already run Process above, so a mapping left over from that run would show up here as
    // a non-zero count.
    EXPECT_EQ(n.trace_mapper_.InitialCount(), 0u);
  }
}

TEST(NormalizeSpaceTest, NothingAskedChangesNothing) {
  // The default option word (as made by name) is a no-op, not a failure.
  TraceBase<Point> t = MakeTrace({{{3, 4}, {3, 4}, {9, 9}}});
  // The copy includes the repeated (3, 4). With no option set even that stays, so dropping repeats
  // is tied to a fitting run.
  const TraceBase<Point> before = t;
  NormalizeSpace n;
  EXPECT_EQ(n.option_, 0u);
  EXPECT_EQ(n.target_rect_, (Rect{200, 200, 300, 300}));
  EXPECT_EQ(n.Process(&t), kSuccess);
  EXPECT_EQ(Points(t), Points(before));
}

TEST(NormalizeSpaceTest, RepeatedPointsAndMapping) {
  TraceBase<Point> t = MakeTrace({{{0, 0}, {0, 0}, {10, 10}}, {{20, 0}, {30, 10}}});
  TraceBase<Point> kept = t;
  NormalizeSpace n;
  n.option_ = NormalizeSpace::kScaleToHeight;
  // The ink is 10 high and so is the target, which makes the scale 1: points move but do not
  // merge, and the one point lost is the repeat.
  n.target_rect_ = Rect{0, 0, 10, 10};
  TraceMapper backup;
  backup.Reset(t);
  ASSERT_EQ(n.Process(&t, &backup), kSuccess);
  EXPECT_EQ(Strokes(t)[0].size(), 2u);
  // Point 1 repeats point 0 and is dropped, so it maps to kNone and the later points move down by
  // one. The opposite direction skips it: current 1 is original 2.
  EXPECT_EQ(Vec(backup.InitialToCurrent()), (std::vector<unsigned long>{0, TraceMapper::kNone, 1, 2, 3}));
  EXPECT_EQ(Vec(backup.CurrentToInitial()), (std::vector<unsigned long>{0, 2, 3, 4}));

  TraceBase<Point> unmapped = kept;
  ASSERT_EQ(n.ProcessUnmapped(&unmapped), kSuccess);
  EXPECT_EQ(Points(unmapped), Points(t));  // repeated points dropped as well

  n.option_ |= NormalizeSpace::kKeepDuplicatePoints;
  ASSERT_EQ(n.Process(&kept), kSuccess);
  EXPECT_EQ(Strokes(kept)[0].size(), 3u);
}

TEST(NormalizeSpaceTest, SnapHeightAndBottom) {
  // The ink is scaled to a height of 50, which is 10 away from both values, so the result depends
  // on the order of this table.
  const int32_t heights[] = {40, 60};
  TraceBase<Point> t = MakeTrace({{{0, 0}, {50, 50}}});
  NormalizeSpace n;
  n.option_ = NormalizeSpace::kScaleToHeight | NormalizeSpace::kSnapHeight | NormalizeSpace::kKeepDuplicatePoints;
  n.target_rect_ = Rect{0, 0, 50, 50};
  // The field takes a pointer and the count is set separately, so the array has to outlive the
  // Process call and the count must match it.
  n.height_values_ = heights;
  n.height_value_count_ = 2;
  ASSERT_EQ(n.Process(&t), kSuccess);
  Rect box;
  preprocess::GetPointBound(t, &box);
  EXPECT_EQ(box.bottom - box.top, 40) << "a tie picks the first value";

  const int32_t bottoms[] = {10, 70, 100};
  TraceBase<Point> u = MakeTrace({{{0, 0}, {5, 60}}});
  NormalizeSpace b;
  b.option_ = NormalizeSpace::kSnapBottom | NormalizeSpace::kKeepDuplicatePoints;
  b.bottom_values_ = bottoms;
  b.bottom_value_count_ = 3;
  ASSERT_EQ(b.Process(&u), kSuccess);
  EXPECT_EQ(Strokes(u)[0], (std::vector<Xy>{{0, 10}, {0, 10}}))
      << "no rule bit: points to (0, 0), then the bottom 0 snaps to 10";
}

// ---------------------------------------------------------------- NormalizeTimeSpace

TEST(NormalizeTimeSpaceTest, CountModeBins) {
  struct Case {
    const char* aim;
    int target;
    std::vector<std::vector<Xy>> strokes;
    std::vector<int> bins;
  };
  // Shares follow length: 30 and 10 of 40 units give 30 and 10 points. In the second case 1 of 100
  // units would earn 0.4 points, which is raised to 2, and the long stroke takes the remaining 38.
  // In the third the single point takes 1 and leaves 9.
  const Case cases[] = {
      {"share by length", 40, {{{0, 0}, {30, 0}}, {{0, 5}, {10, 5}}}, {30, 10}},
      {"raised to two, remainder to the largest", 40, {{{0, 0}, {1, 0}}, {{0, 5}, {99, 5}}}, {2, 38}},
      {"a one-point stroke counts one", 10, {{{0, 0}}, {{0, 5}, {50, 5}}}, {1, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    TraceBase<Point> t;
    for (const auto& s : c.strokes) {
      for (auto [x, y] : s) t.PushBack(P(x, y));
      t.PushBack(Attrib(1));
    }
    NormalizeTimeSpace n;
    n.target_point_count_ = c.target;
    preprocess::Strokes strokes;
    preprocess::SplitStrokes(t, 1, &strokes);
    MutableArray<int> bins;
    // The bins are read from a separate split of the same trace, before Process changes it. A
    // wrong share is then told apart from a wrong resampling.
    ASSERT_TRUE(n.GetBinsByPointCount(strokes, &bins));
    EXPECT_EQ(testing::Vec(bins), c.bins);
    ASSERT_EQ(n.Process(&t), kSuccess);
    EXPECT_EQ(preprocess::CountPoints(t), static_cast<size_t>(c.target));
  }
}

TEST(NormalizeTimeSpaceTest, RemainderNeverEmptiesAStroke) {
  // 22 strokes of equal length and 40 points: 2 each would make 44.
  TraceBase<Point> t;
  for (int s = 0; s < 22; ++s) {
    t.PushBack(P(0, s * 10));
    t.PushBack(P(10, s * 10));
    t.PushBack(Attrib(1));
  }
  NormalizeTimeSpace n;
  n.target_point_count_ = 40;
  ASSERT_EQ(n.Process(&t), kSuccess);
  const auto strokes = Strokes(t);
  ASSERT_EQ(strokes.size(), 22u);
  // Four points have to be taken back from the 44. Taking them from one stroke would use up more
  // than its two, so the shortage must be spread and each stroke keeps a point.
  for (const auto& s : strokes) EXPECT_GE(s.size(), 1u);
  EXPECT_EQ(preprocess::CountPoints(t), 40u);
}

TEST(NormalizeTimeSpaceTest, HistogramModeBinsAndDrops) {
  // Unit 10: a stroke of length 30 gets 30 * 8 / 10 + 1 = 25 points.
  TraceBase<Point> t = MakeTrace({{{0, 0}, {30, 0}}});
  NormalizeTimeSpace n;
  n.dist_per_point_ = 10.0;
  ASSERT_EQ(n.Process(&t), kSuccess);
  EXPECT_EQ(preprocess::CountPoints(t), 25u);
  // The reported spacing is the length divided by the number of points, 30 / 25 = 1.2, and not by
  // the 24 gaps between them.
  EXPECT_DOUBLE_EQ(n.output_dist_per_point_, 30.0 / 25.0);

  // Unit 100: 3 points over 2 units of x; the middle one rounds onto an end
  // and is dropped in histogram mode, kept in count mode.
  TraceBase<Point> u = MakeTrace({{{0, 0}, {2, 0}, {2, 0}}});
  NormalizeTimeSpace h;
  h.dist_per_point_ = 100.0;
  ASSERT_EQ(h.Process(&u), kSuccess);
  // Pairs that touch a mark are skipped, because equal points on either side of a stroke end are
  // allowed. Only repeats within a stroke must be gone.
  for (size_t i = 1; i < u.Size(); ++i) {
    if (!TraceBase<Point>::IsAttrib(u[i]) && !TraceBase<Point>::IsAttrib(u[i - 1])) {
      EXPECT_FALSE(u[i].x == u[i - 1].x && u[i].y == u[i - 1].y);
    }
  }
}

TEST(NormalizeTimeSpaceTest, DegenerateTraces) {
  struct Case {
    const char* aim;
    std::vector<Point> in;
    int target;
    Result result;
    std::vector<Point> out;
  };
  const Point m1 = Attrib(1);
  // The two modes differ where no stroke has length. Histogram mode rebuilds the trace from its
  // points, so a lone mark vanishes and mark 3 comes back as mark 1. Count mode leaves such a
  // trace exactly as it came.
  const Case cases[] = {
      {"only a stroke-end mark, histogram: emptied", {m1}, 0, kSuccess, {}},
      {"only a stroke-end mark, count: unchanged", {m1}, 40, kSuccess, {m1}},
      {"one-point strokes, histogram: rebuilt", {P(1, 2), Attrib(3), P(5, 6), m1}, 0, kSuccess,
       {P(1, 2), m1, P(5, 6), m1}},
      {"one-point strokes, count: untouched", {P(1, 2), Attrib(3), P(5, 6), m1}, 40, kSuccess,
       {P(1, 2), Attrib(3), P(5, 6), m1}},
      {"ends with a point: rejected", {P(1, 2), P(3, 4)}, 0, kFailure, {P(1, 2), P(3, 4)}},
      {"a mark without the stroke-end bit inside: rejected", {P(1, 2), Attrib(2), P(3, 4), m1}, 0,
       kFailure, {P(1, 2), Attrib(2), P(3, 4), m1}},
      {"empty trace: nothing to do", {}, 0, kSuccess, {}},
      {"adjacent marks: the empty stroke vanishes", {P(0, 0), P(4, 0), m1, m1, P(9, 9), m1}, 0,
       kSuccess, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    TraceBase<Point> t;
    // Entries are pushed as they are, without MakeTrace, because some cases need a missing final
    // mark or a mark inside a stroke.
    for (const Point& p : c.in) t.PushBack(p);
    const TraceBase<Point> in = t;
    NormalizeTimeSpace n;
    n.target_point_count_ = c.target;
    n.dist_per_point_ = 1.0;
    EXPECT_EQ(n.Process(&t), c.result);
    // Resampling from a kept input: the same result and mapping, the input
    // left as it was, and on a failure the output untouched.
    NormalizeTimeSpace from;
    from.target_point_count_ = c.target;
    from.dist_per_point_ = 1.0;
    // The output starts with unrelated ink: on success it must be replaced completely, and on
    // failure this ink must still be there.
    TraceBase<Point> out = MakeTrace({{{7, 7}}});
    const TraceBase<Point> before = out;
    EXPECT_EQ(from.RunFrom(in, &out), c.result);
    const TraceBase<Point>& expected = c.result == kSuccess ? t : before;
    EXPECT_EQ(std::vector<Point>(out.begin(), out.end()),
              std::vector<Point>(expected.begin(), expected.end()));
    EXPECT_EQ(std::vector<Point>(in.begin(), in.end()), c.in);
    EXPECT_EQ(Vec(from.trace_mapper_.InitialToCurrent()), Vec(n.trace_mapper_.InitialToCurrent()));
    EXPECT_EQ(Vec(from.trace_mapper_.CurrentToInitial()), Vec(n.trace_mapper_.CurrentToInitial()));
    // rfind with position 0 matches only at the start, so this is a prefix test on the aim text.
    // That case lists no output points and is judged by its stroke count alone; rewording its aim
    // would send it to the full comparison.
    if (std::string(c.aim).rfind("adjacent", 0) == 0) {
      EXPECT_EQ(Strokes(t).size(), 2u);
      continue;
    }
    EXPECT_EQ(std::vector<Point>(t.begin(), t.end()), c.out);
  }
}

TEST(NormalizeTimeSpaceTest, RepeatedPointsStrokeAndTwoPointRule) {
  // A stroke of identical points: one point in histogram mode, two in count
  // mode when another stroke has length.
  TraceBase<Point> h = MakeTrace({{{5, 5}, {5, 5}, {5, 5}}, {{0, 20}, {40, 20}}});
  NormalizeTimeSpace hist;
  hist.dist_per_point_ = 5.0;
  // The first stroke has length 0, so the bin rule gives 0 * 8 / 5 + 1 = 1 point, although three
  // were drawn.
  ASSERT_EQ(hist.Process(&h), kSuccess);
  EXPECT_EQ(Strokes(h)[0], (std::vector<Xy>{{5, 5}}));

  TraceBase<Point> c = MakeTrace({{{5, 5}, {5, 5}, {5, 5}}, {{0, 20}, {400, 20}}});
  NormalizeTimeSpace count;
  count.target_point_count_ = 20;
  // The stroke without length is raised to two points. Both are (5, 5), and count mode keeps the
  // repeat because dropping it would miss the target.
  ASSERT_EQ(count.Process(&c), kSuccess);
  EXPECT_EQ(Strokes(c)[0], (std::vector<Xy>{{5, 5}, {5, 5}}));

  // A loop resampled to two points: the second takes the largest interior
  // deviation in each coordinate its ends share.
  TraceBase<Point> loop = MakeTrace({{{0, 0}, {10, 3}, {-4, 8}, {0, 0}}, {{0, 50}, {1000, 50}}});
  NormalizeTimeSpace two;
  two.target_point_count_ = 20;
  // The loop is about 34 units long beside a stroke of 1000, so its share of 20 points is below
  // one and is raised to two. Its ends coincide in x and y, so the second point takes the largest
  // deviations: 10 from the point (10, 3) and 8 from the point (-4, 8).
  ASSERT_EQ(two.Process(&loop), kSuccess);
  EXPECT_EQ(Strokes(loop)[0], (std::vector<Xy>{{0, 0}, {10, 8}}));
}

TEST(NormalizeTimeSpaceTest, CoordinatesAtTheLimitsNeverBecomeMarks) {
  // The smallest int is written as -2147483647 - 1, because 2147483648 does not fit an int and its
  // negation would have a wider type.
  TraceBase<Point> t = MakeTrace({{{2147483640, 2147483647}, {2147483646, 2147483647}},
                                  {{-2147483647 - 1, 0}, {-2147483640, 5}}});
  NormalizeTimeSpace n;
  n.target_point_count_ = 10;
  ASSERT_EQ(n.Process(&t), kSuccess);
  size_t points = 0;
  for (size_t i = 0; i < t.Size(); ++i) {
    if (TraceBase<Point>::IsAttrib(t[i])) {
      // A point whose x had reached the mark value would be taken for a mark here. Its y would
      // then most likely fail this check, and the count of 10 below would come out short.
      EXPECT_EQ(t[i].y, 1);
      continue;
    }
    ++points;
    EXPECT_LE(t[i].y, 2147483646);
  }
  EXPECT_EQ(points, 10u);
  EXPECT_EQ(Strokes(t).size(), 2u);
}

TEST(NormalizeTimeSpaceTest, MappingIsMonotoneAndNearest) {
  const TraceBase<Point> in =
      MakeTrace({{{0, 0}, {3, 0}, {4, 0}, {20, 0}, {21, 0}, {40, 0}}, {{0, 10}, {0, 30}}});
  TraceBase<Point> t = in;
  NormalizeTimeSpace n;
  n.target_point_count_ = 12;
  ASSERT_EQ(n.Process(&t), kSuccess);
  const auto& to_current = n.trace_mapper_.InitialToCurrent();
  const auto& to_initial = n.trace_mapper_.CurrentToInitial();
  // The sizes are 6 + 2 points on the input side and the target of 12 on the other. They are
  // asserted first because the loops below index both arrays.
  ASSERT_EQ(to_current.Size(), 8u);
  ASSERT_EQ(to_initial.Size(), 12u);
  for (size_t i = 1; i < to_current.Size(); ++i) EXPECT_LE(to_current[i - 1], to_current[i]);
  for (size_t i = 1; i < to_initial.Size(); ++i) EXPECT_LE(to_initial[i - 1], to_initial[i]);
  // The first stroke is a straight line along x, so arc position is x: each
  // input point maps to the output point nearest in x (earlier on ties).
  std::vector<int> out_x;
  for (const Point& p : t) {
    if (!TraceBase<Point>::IsAttrib(p)) out_x.push_back(p.x);
  }
  const int xs[] = {0, 3, 4, 20, 21, 40};
  // Only outputs of the first stroke may be searched, so those of the second are subtracted. Its
  // points lie at x 0 and would otherwise compete as nearest matches.
  const int first_stroke_outputs = static_cast<int>(out_x.size()) - static_cast<int>(Strokes(t)[1].size());
  for (int i = 0; i < 6; ++i) {
    int best = 0;
    for (int j = 1; j < first_stroke_outputs; ++j) {
      if (std::abs(out_x[j] - xs[i]) < std::abs(out_x[best] - xs[i])) best = j;
    }
    // The slack of one unit is needed because out_x holds whole numbers, while nearness along the
    // stroke is decided on positions that need not be whole.
    EXPECT_LE(std::abs(out_x[to_current[i]] - xs[i]), std::abs(out_x[best] - xs[i]) + 1) << i;
  }
}

TEST(NormalizeTimeSpaceTest, InvalidDistanceUnitIsRejected) {
  // A positive unit that is too small and a negative one are both refused, and the ink is left
  // alone.
  for (double unit : {0.2, -3.0}) {
    TraceBase<Point> t = MakeTrace({{{0, 0}, {30, 0}}});
    const TraceBase<Point> before = t;
    NormalizeTimeSpace n;
    n.dist_per_point_ = unit;
    EXPECT_EQ(n.Process(&t), kFailure) << unit;
    EXPECT_EQ(Points(t), Points(before));
  }
}

TEST(InterpolateTest, LinearSpaceAndInterpolate) {
  MutableArray<double> out;
  // Both ends are included, so five values have four gaps: 10 / 4 = 2.5.
  LinearSpace(0.0, 10.0, 5, &out);
  EXPECT_EQ(std::vector<double>(out.begin(), out.end()), (std::vector<double>{0, 2.5, 5, 7.5, 10}));
  // One value has no gap to divide by, so the result is the start value alone.
  LinearSpace(3.0, 10.0, 1, &out);
  EXPECT_EQ(std::vector<double>(out.begin(), out.end()), (std::vector<double>{3.0}));

  MutableArray<double> pos, targets;
  for (double p : {0.0, 0.0, 0.0}) pos.PushBack(p);
  MutableArray<int> values = testing::Ints({7, 7, 7});
  // There are four targets for three positions: the output takes its size from the targets and not
  // from the input points.
  for (double p : {0.0, 0.0, 0.0, 0.0}) targets.PushBack(p);
  Interpolate(pos, values, targets, &out);
  EXPECT_EQ(std::vector<double>(out.begin(), out.end()), (std::vector<double>{7, 7, 7, 7}))
      << "a stroke without length gives its point, no 0/0";
}

// ---------------------------------------------------------------- virtual strokes

TEST(VirtualStrokeTest, JoinsAndFlagsTheMoveIntoEachStroke) {
  TraceBase<Point> t = MakeTrace({{{0, 0}, {10, 0}, {20, 0}}, {{30, 0}, {40, 0}, {50, 0}}});
  NormalizeTimeSpaceWithVirtualStroke n;
  n.target_point_count_ = 11;
  ASSERT_EQ(n.Process(&t), kSuccess);
  // Two strokes went in but there is one mark: 11 points and a closing entry make 12, which shows
  // that the strokes were joined.
  ASSERT_EQ(t.Size(), 12u);
  EXPECT_EQ(t[11], Attrib(1));
  // The joined path is 50 units long, so 11 points lie 5 apart and output i is at x = 5 * i.
  // Outputs 6 and 7, at x 30 and 35, fall into the flagged segment. Output 8 at x 40 already
  // belongs to the next one, and output 5 at x 25 to the one before.
  std::vector<int> flags;
  for (size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(t[i].x, static_cast<int>(i) * 5);
    flags.push_back(t[i].z);
  }
  // Segment 3 runs from the second stroke's first point (x 30) to x 40.
  EXPECT_EQ(flags, (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0}));
}

TEST(VirtualStrokeTest, SinglePointsAndCounts) {
  TraceBase<Point> one = MakeTrace({{{4, 4}}});
  NormalizeTimeSpaceWithVirtualStroke hist;
  hist.dist_per_point_ = 3.0;
  ASSERT_EQ(hist.Process(&one), kSuccess) << "one point, no bin: kept as it is";
  EXPECT_EQ(Points(one), (std::vector<Xy>{{4, 4}, {kMark, 1}}));

  TraceBase<Point> t = MakeTrace({{{0, 0}, {7, 1}}, {{9, 9}}, {{20, 3}, {25, 9}}});
  NormalizeTimeSpaceWithVirtualStroke c;
  // With a single output point the result is the last input point, (25, 9), not the first.
  c.target_point_count_ = 1;
  ASSERT_EQ(c.Process(&t), kSuccess);
  EXPECT_EQ(Points(t), (std::vector<Xy>{{25, 9}, {kMark, 1}}));
}

TEST(VirtualStrokeTest, TwoPointMove) {
  MutableArray<Point> out;
  NormalizeTimeSpaceWithVirtualStroke::GetNormalizedTraceWithTwoPoint(P(0, 0), P(30, 0), 10, &out);
  // A length of 30 with unit 10 gives 30 * 8 / 10 + 1 = 25 points. The two ends are left out,
  // which leaves 23, spaced 30 / 24 = 1.25 apart.
  ASSERT_EQ(out.Size(), 23u);
  EXPECT_EQ(out[0], (Point{1, 0, 1}));
  EXPECT_EQ(out[1], (Point{3, 0, 1}));  // 2.5 rounds up
  // Cleared before the next call, so that out[0] and the size can only come from that call.
  out.Clear();
  NormalizeTimeSpaceWithVirtualStroke::GetNormalizedTraceWithTwoPoint(P(3, 3), P(3, 3), 10, &out);
  ASSERT_EQ(out.Size(), 1u);
  EXPECT_EQ(out[0], (Point{3, 3, 1}));
  out.Clear();
  NormalizeTimeSpaceWithVirtualStroke::GetNormalizedTraceWithTwoPoint(P(0, 0), P(9, 5), 0, &out);
  ASSERT_EQ(out.Size(), 1u) << "no distance unit: the midpoint";
  // The midpoint (4.5, 2.5) is cut to (4, 2), unlike the interpolated points above, where 2.5
  // becomes 3.
  EXPECT_EQ(out[0], (Point{4, 2, 1}));
}

// ---------------------------------------------------------------- CleanUp

TEST(CleanUpTest, Steps) {
  struct Case {
    const char* aim;
    uint32_t option;
    std::vector<Point> in;
    Result result;
    // Compared after failures as well, so a rejected case lists its own input here.
    std::vector<Point> out;
  };
  const Point m1 = Attrib(1);
  // In the bit 2 case the smallest x is -5 and the smallest y is 3, so everything moves by (+6,
  // -2) and (10, 8) becomes (16, 6). With bit 8 a trace that ends in a point also gains a closing
  // mark, and of three adjacent marks only the first pair is merged: 1, 2, 4 becomes 2, 4.
  const Case cases[] = {
      {"only marks: rejected, unchanged", 11, {m1, m1}, kInvalidArgument, {m1, m1}},
      {"option 0: nothing but success", 0, {P(5, 5), P(5, 5)}, kSuccess, {P(5, 5), P(5, 5)}},
      {"bit 2 moves the smallest x and y to 1", 2, {P(-5, 3), P(10, 8), m1}, kSuccess,
       {P(1, 1), P(16, 6), m1}},
      {"bit 8: two adjacent marks become the later", 8, {P(1, 1), Attrib(2), Attrib(5), P(2, 2)},
       kSuccess, {P(1, 1), Attrib(5), P(2, 2), m1}},
      {"bit 8: three adjacent marks leave two", 8, {P(1, 1), m1, Attrib(2), Attrib(4)}, kSuccess,
       {P(1, 1), Attrib(2), Attrib(4)}},
      {"bit 1: repeats within a stroke go, across strokes stay", 1,
       {P(1, 1), P(1, 1), P(2, 2), m1, P(2, 2), P(2, 2), m1}, kSuccess,
       {P(1, 1), P(2, 2), m1, P(2, 2), m1}},
      {"bit 4: dot dot long dot -> long dot dot dot", 4,
       {P(1, 1), m1, P(2, 2), m1, P(3, 3), P(4, 4), m1, P(5, 5), m1}, kSuccess,
       {P(3, 3), P(4, 4), m1, P(1, 1), m1, P(2, 2), m1, P(5, 5), m1}},
      {"bit 4: long dot unchanged", 4, {P(3, 3), P(4, 4), m1, P(5, 5), m1}, kSuccess,
       {P(3, 3), P(4, 4), m1, P(5, 5), m1}},
      {"bit 4: dots only fail", 4, {P(1, 1), m1, P(2, 2), m1}, kInvalidArgument,
       {P(1, 1), m1, P(2, 2), m1}},
      {"bit 4: a single point fails", 4, {P(1, 1)}, kInvalidArgument, {P(1, 1)}},
      {"a single point without bit 4 succeeds", 11, {P(7, 9)}, kSuccess, {P(1, 1), m1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    TraceBase<Point> t;
    for (const Point& p : c.in) t.PushBack(p);
    CleanUp clean;
    clean.option_ = c.option;
    EXPECT_EQ(clean.Process(&t), c.result);
    EXPECT_EQ(std::vector<Point>(t.begin(), t.end()), c.out);
  }
}

TEST(CleanUpTest, ReorderingKeepsTheBackupMappingRight) {
  // Points: 0 dot, 1 dot, 2 3 long (with a repeat 3=4), 5 dot.
  TraceBase<Point> t;
  for (const Point& p : {P(1, 1), Attrib(1), P(2, 2), Attrib(1), P(3, 3), P(4, 4), P(4, 4),
                         Attrib(1), P(5, 5), Attrib(1)}) {
    t.PushBack(p);
  }
  const TraceBase<Point> original = t;
  TraceMapper backup;
  backup.Reset(t);
  CleanUp clean;
  // Bit 2 is left out on purpose: it would move the coordinates, and the checks below recognise
  // points by their coordinates. The long stroke moves to the front, so the originals 0 to 5 map
  // to 2, 3, 0, 1, none and 4.
  clean.option_ = 1 | 4 | 8;
  ASSERT_EQ(clean.Process(&t, &backup), kSuccess);
  // Every surviving original point maps to a current point with the same
  // coordinates, and back.
  std::vector<Point> orig_points, cur_points;
  for (const Point& p : original) {
    if (!TraceBase<Point>::IsAttrib(p)) orig_points.push_back(p);
  }
  for (const Point& p : t) {
    if (!TraceBase<Point>::IsAttrib(p)) cur_points.push_back(p);
  }
  // Checked before the loops, because the mapped values are used as indices into cur_points.
  ASSERT_EQ(backup.CurrentCount(), cur_points.size());
  for (size_t i = 0; i < orig_points.size(); ++i) {
    const unsigned long c = backup.InitialToCurrent()[i];
    // A dropped point has no current position. kNone must be skipped here, as it is not an index.
    if (c == TraceMapper::kNone) continue;
    EXPECT_EQ(cur_points[c], orig_points[i]) << i;
  }
  for (size_t j = 0; j < cur_points.size(); ++j) {
    EXPECT_EQ(orig_points[backup.CurrentToInitial()[j]], cur_points[j]) << j;
  }
  EXPECT_EQ(backup.InitialToCurrent()[4], TraceMapper::kNone) << "the repeated point";
}

// ---------------------------------------------------------------- SlantCorrection

TEST(SlantCorrectionTest, SimpleTracesStay) {
  english::SlantCorrection slant;
  for (const TraceBase<Point>& in : {MakeTrace({{{0, 0}, {0, 50}}}),
                                     MakeTrace({{{0, 0}, {2, 80}, {4, 160}, {6, 240}}})}) {
    TraceBase<Point> t = in;
    // Starts at 7 so that the 0 below proves the step wrote the angle even though it left the ink
    // alone.
    int32_t angle = 7;
    EXPECT_EQ(slant.Process(&t, &angle), kSuccess);
    EXPECT_EQ(angle, 0);
    EXPECT_EQ(Points(t), Points(in));
  }
}

TEST(SlantCorrectionTest, CandidateGridAndScores) {
  english::SlantCorrection slant;
  // An image of one vertical bar scores best upright.
  StrokeImage image;
  image.width = 20;
  image.height = 62;
  image.pixels.Resize(20 * 62, false);
  for (int r = 1; r < 61; ++r) image.pixels[static_cast<size_t>(r * 20 + 10)] = true;
  // The bar fills rows 1 to 60, so its column has 60 ink pixels without a gap and scores (60 /
  // 2)^2 = 900.
  EXPECT_EQ(slant.GetSlantScore(image, 0), 900);
  EXPECT_EQ(slant.EstimateSlantAngle(image, -35, 35, 16), 0);
  EXPECT_EQ(slant.EstimateSlantAngle(image, -35, 35, -1), 0);
  StrokeImage blank;
  blank.width = 5;
  blank.height = 5;
  blank.pixels.Resize(25, false);
  EXPECT_EQ(slant.EstimateSlantAngle(blank, -35, 35, 16), 0) << "no score above 0";
}

// Mean lean, in degrees from vertical, of the segments along which y grows
// (the downstrokes the estimate lines up); positive when they lean right.
double DownstrokeLean(const TraceBase<Point>& t) {
  double dx = 0.0, dy = 0.0;
  for (size_t i = 1; i < t.Size(); ++i) {
    // A pair that includes a mark is no pen movement, and the mark's x would swamp the sum.
    if (TraceBase<Point>::IsAttrib(t[i]) || TraceBase<Point>::IsAttrib(t[i - 1])) continue;
    if (t[i].y <= t[i - 1].y) continue;
    dx += t[i - 1].x - t[i].x;  // top minus bottom: leaning right is positive
    dy += t[i].y - t[i - 1].y;
  }
  // The sums are divided once at the end, so longer segments weigh more. The trace needs at least
  // one downstroke: with none, dx / dy is 0 / 0 and the result is not a number.
  return std::atan(dx / dy) * 180.0 / testing::kPi;
}

TEST(SlantCorrectionTest, RemovesSlantWithinTheGrid) {
  testing::LineShape shape;
  shape.strokes = 6;
  shape.slant_degrees = 20.0;
  TraceBase<Point> t = testing::MakeLine(shape);
  const double before = DownstrokeLean(t);
  // The lower limit of 8 lies above the 5 allowed after the step, so passing both checks means
  // that the lean really shrank.
  EXPECT_GT(before, 8.0);
  english::SlantCorrection slant;
  int32_t angle = 0;
  ASSERT_EQ(slant.Process(&t, &angle), kSuccess);
  // These are the 17 candidates of 16 equal steps from -35 to 35. Each step is 70 / 16 = 4.375
  // degrees and fractions are cut toward zero: -35 + 4.375 = -30.625 gives -30.
  const std::vector<int> grid = {-35, -30, -26, -21, -17, -13, -8, -4, 0, 4, 8, 13, 17, 21, 26, 30, 35};
  EXPECT_NE(std::find(grid.begin(), grid.end(), angle), grid.end()) << angle;
  EXPECT_NE(angle, 0);
  // The remaining lean is within about one grid step (4 to 5 degrees).
  EXPECT_LT(std::fabs(DownstrokeLean(t)), 5.0) << "before " << before << ", angle " << angle;
  Rect box;
  preprocess::GetPointBound(t, &box);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 0);
}

// The column score as the sheared columns are fed row by row: a counter
// grows with each ink pixel, notes a gap after its first ink and is closed by
// ink after a gap; open counters score (count / 2)^2.
int32_t ReferenceSlantScore(const StrokeImage& image, int angle) {
  const Float t = Math::Tan(angle);
  std::vector<int> count(static_cast<size_t>(image.width), 0);
  // 0 means no gap after ink yet, 1 means a gap was seen after ink, and 2 means ink came back
  // after the gap. A column in state 2 stays closed and scores nothing.
  std::vector<int> state(static_cast<size_t>(image.width), 0);
  for (int r = 0; r < image.height; ++r) {
    // The shift grows with the row for a positive tangent and shrinks for a negative one, so it is
    // never below zero. With value 500 and scale 1000, row 10 shifts by 10 * 500 * 1000 / 1000 /
    // 1000 = 5 pixels.
    const int64_t shift = t.value >= 0 ? (int64_t{r} * t.value * 1000 / t.scale) / 1000
                                       : ((int64_t{image.height} - r) * 1000 * -t.value / t.scale) / 1000;
    // Starting at the shift keeps k from going negative; pixels to the left of it are sheared out
    // of the image and are not counted.
    for (int64_t c = shift; c < image.width; ++c) {
      const size_t k = static_cast<size_t>(c - shift);
      if (state[k] == 2) continue;
      if (image.pixels[static_cast<size_t>(r * image.width + c)]) {
        ++count[k];
        if (state[k] == 1) state[k] = 2;
      } else if (count[k] >= 1) {
        state[k] = 1;
      }
    }
  }
  uint32_t score = 0;
  for (size_t k = 0; k < count.size(); ++k) {
    // The count is halved in whole numbers before squaring, so a column with a single ink pixel
    // adds nothing and 61 pixels score the same 900 as 60.
    if (state[k] != 2) score += static_cast<uint32_t>((count[k] / 2) * (count[k] / 2));
  }
  return static_cast<int32_t>(score);
}

TEST(SlantCorrectionTest, ScoreMatchesTheRowByRowCounters) {
  std::mt19937 random(7);
  english::SlantCorrection slant;
  // The heights include 63 and 64, on either side of a 64-row boundary, as well as one well below
  // it and one well above.
  for (int height : {13, 40, 63, 64, 90}) {
    for (int density : {5, 30, 70}) {
      StrokeImage image;
      image.width = 150;
      image.height = height;
      image.pixels.Resize(static_cast<size_t>(150 * height), false);
      // The density is the percentage of ink pixels. Sparse images have many empty or open
      // columns, dense ones many columns closed by a gap.
      for (size_t i = 0; i < image.pixels.Size(); ++i) image.pixels[i] = static_cast<int>(random() % 100) < density;
      for (int angle : {-35, -30, -26, -21, -17, -13, -8, -4, 0, 4, 8, 13, 17, 21, 26, 30, 35}) {
        EXPECT_EQ(slant.GetSlantScore(image, angle), ReferenceSlantScore(image, angle))
            << "height " << height << " density " << density << " angle " << angle;
      }
    }
  }
}

TEST(SlantCorrectionTest, ShearFarFromTheOriginDoesNotOverflow) {
  english::SlantCorrection slant;
  TraceBase<Point> t = MakeTrace({{{0, 1000000}, {2000000000, -2000000000}}});
  slant.ApplySlant(20, &t);
  const Float tan20 = Math::Tan(20);
  // The shear adds y * tan(20) to x, so the first point moves from 0 by 1000000 * tan(20). For the
  // second point y is -2000000000, and its product with the tangent value no longer fits 32 bits,
  // hence the int64_t factors.
  EXPECT_EQ(t[0].x, static_cast<int32_t>(int64_t{1000000} * tan20.value / 1000));
  EXPECT_EQ(t[1].x, static_cast<int32_t>((int64_t{2000000000} * 1000 -
                                          int64_t{2000000000} * 1000 * tan20.value / 1000) / 1000));
}

TEST(SlantCorrectionTest, HugeLinesAreNotRasterised) {
  // A line far wider than the image cap is left as it is.
  TraceBase<Point> t;
  for (int s = 0; s < 8; ++s) {
    // The strokes start 300000000 apart. The last point is at 7 * 300000000 + 9000 = 2100009000,
    // still inside the int range, so only the width of the image is at issue.
    for (int i = 0; i < 10; ++i) t.PushBack(P(s * 300000000 + i * 1000, (i % 2) * 40));
    t.PushBackAttrib(1);
  }
  const TraceBase<Point> before = t;
  english::SlantCorrection slant;
  StrokeImage image;
  EXPECT_FALSE(slant.MakeSlantImage(t, &image));
  int32_t angle = 1;
  EXPECT_EQ(slant.Process(&t, &angle), kSuccess);
  EXPECT_EQ(angle, 0);
  EXPECT_EQ(Points(t), Points(before));
}

// ---------------------------------------------------------------- RedirectionStroke

TEST(RedirectionStrokeTest, ReversesBackwardsStraightStrokes) {
  struct Case {
    const char* aim;
    std::vector<Xy> stroke;
    bool reversed;
  };
  // y grows downward, so the stroke from y 30 to y 0 is drawn bottom to top and counts as
  // backwards. The zigzag goes back and forth, the curve is not straight and the closed stroke has
  // no direction from end to end; these three must stay.
  const Case cases[] = {
      {"horizontal right to left", {{30, 5}, {20, 5}, {10, 5}, {0, 5}}, true},
      {"horizontal left to right", {{0, 5}, {10, 5}, {20, 5}, {30, 5}}, false},
      {"vertical bottom to top", {{5, 30}, {5, 20}, {5, 10}, {5, 0}}, true},
      {"vertical top to bottom", {{5, 0}, {5, 10}, {5, 20}, {5, 30}}, false},
      {"zigzag", {{0, 0}, {20, 0}, {2, 0}, {22, 0}, {4, 0}, {24, 0}}, false},
      {"curved", {{0, 0}, {10, 30}, {20, 40}, {30, 30}, {40, 0}}, false},
      {"closed: ends coincide", {{0, 0}, {10, 0}, {10, 10}, {0, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    TraceBase<Point> t = MakeTrace({c.stroke});
    RedirectionStroke r;
    // The return value is the number of strokes reversed, so an untouched trace gives 0, which is
    // not an error.
    const int count = r.Process(&t);
    EXPECT_EQ(count, c.reversed ? 1 : 0);
    std::vector<Xy> expected = c.stroke;
    if (c.reversed) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(Strokes(t)[0], expected);
  }
}

TEST(RedirectionStrokeTest, CountsOnlyLongStrokesAndKeepsThirdFields) {
  TraceBase<Point> t;
  for (const Point& p : {P(0, 0), Attrib(1), P(0, 0), P(9, 9), Attrib(1), P(0, 0), P(10, 0),
                         P(20, 0), Attrib(1)}) {
    t.PushBack(p);
  }
  for (Point p : {P(90, 40), P(60, 40), P(30, 40), P(0, 40)}) {
    t.PushBack(p);
  }
  t.PushBackAttrib(1);
  // The entries pushed first take indices 0 to 8, so the backwards stroke occupies 9 to 12. Each
  // of its points gets a distinct third field to show where that field ends up.
  t[9].z = 1;
  t[10].z = 2;
  t[11].z = 3;
  t[12].z = 4;
  RedirectionStroke r;
  EXPECT_EQ(r.Process(&t), 1);
  EXPECT_EQ(r.redirected_stroke_index_, 1) << "the one- and two-point strokes are not counted";
  EXPECT_DOUBLE_EQ(r.redirected_angle_, 180.0);
  // x and y come from the other end of the stroke, while the third field stays with its position:
  // entry 9 keeps 1 and entry 12 keeps 4.
  EXPECT_EQ(t[9], (Point{0, 40, 1}));
  EXPECT_EQ(t[12], (Point{90, 40, 4}));
}

TEST(RedirectionStrokeTest, LineEndPointsOnTheFittedLineOrTheStrokesEnds) {
  RedirectionStroke r;
  TraceBase<Point> s;
  // The x values are out of order, so the smallest and largest, 10 and 40, are not simply those of
  // the first and last points.
  for (const Point& p : {P(40, 3), P(10, 7), P(25, 1), P(30, 9)}) s.PushBack(p);
  RedirectionStroke::Vec p1, p2;
  // Fitted: smallest and largest x, y on the line truncated toward zero.
  r.GetLineEndPoints(s, true, 0.5, -2.25, &p1, &p2);
  // On the line, x 10 gives 0.5 * 10 - 2.25 = 2.75, cut to 2, and x 40 gives 17.75, cut to 17.
  EXPECT_EQ(p1.x, 10);
  EXPECT_EQ(p1.y, 2);
  EXPECT_EQ(p2.x, 40);
  EXPECT_EQ(p2.y, 17);
  r.GetLineEndPoints(s, true, -1.0, 0.5, &p1, &p2);
  EXPECT_EQ(p1.y, -9) << "toward zero, not down";
  // Not fitted: the first and last points, whatever m and c say.
  r.GetLineEndPoints(s, false, 0.5, -2.25, &p1, &p2);
  EXPECT_EQ(p1.x, 40);
  EXPECT_EQ(p1.y, 3);
  EXPECT_EQ(p2.x, 30);
  EXPECT_EQ(p2.y, 9);
}

TEST(RedirectionStrokeTest, LongStrokesAreJudgedResampled) {
  TraceBase<Point> t;
  // x falls from 4000 to 20 while y wavers between 100 and 102, so the stroke is nearly straight
  // but not exactly.
  for (int i = 0; i < 200; ++i) t.PushBack(P(4000 - i * 20, 100 + (i % 3)));
  t.PushBackAttrib(1);
  RedirectionStroke r;
  EXPECT_EQ(r.Process(&t), 1);
  EXPECT_EQ(t.Size(), 201u) << "the trace keeps all its points";
  EXPECT_EQ(t[0].x, 4000 - 199 * 20);
}

// ---------------------------------------------------------------- HistogramSkewCorrection

TEST(HistogramSkewCorrectionTest, ShortStrokesStay) {
  TraceBase<Point> t = MakeTrace({{{0, 0}, {5, 9}, {10, 0}, {15, 9}}, {{30, 0}, {40, 9}}});
  const TraceBase<Point> before = t;
  HistogramSkewCorrection skew;
  // Starts at 1 so that the 0 below must have been written by Process.
  float angle = 1.0f;
  skew.Process(&t, &angle);
  EXPECT_EQ(angle, 0.0f);
  EXPECT_EQ(Points(t), Points(before));
}

TEST(HistogramSkewCorrectionTest, LevelsATiltedLine) {
  for (double tilt : {5.0, -5.0}) {
    SCOPED_TRACE(tilt);
    testing::LineShape shape;
    shape.strokes = 8;
    shape.tilt_degrees = tilt;
    TraceBase<Point> t = testing::MakeLine(shape);
    // 5 degrees is a slope of about 0.087, so 0.07 confirms that the input is really tilted before
    // the step is judged.
    EXPECT_GT(std::fabs(testing::BaselineSlope(t)), 0.07);
    HistogramSkewCorrection skew;
    float angle = 0.0f;
    skew.Process(&t, &angle);
    // The reported angle carries the sign of the tilt in the ink, not that of the rotation that
    // removes it.
    EXPECT_NEAR(angle, tilt, 1.0);
    EXPECT_LT(std::fabs(testing::BaselineSlope(t)), 0.02);
    Rect box;
    preprocess::GetPointBound(t, &box);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
  }
}

TEST(HistogramSkewCorrectionTest, BottomPointsAndLinks) {
  HistogramSkewCorrection skew;
  std::vector<Point> bottoms;
  // One dip in the middle, parts before and after wider than 8.
  const TraceBase<Point> t = MakeTrace({{{0, 0}, {10, 10}, {20, 20}, {30, 10}, {40, 0}}});
  // y grows downward, so the bottom is the point with the largest y, (20, 20). The parts on either
  // side each span 20 units, while in the small trace they span only 2.
  skew.CollectBottomPoints(t, &bottoms);
  ASSERT_EQ(bottoms.size(), 1u);
  EXPECT_EQ(bottoms[0], P(20, 20));
  bottoms.clear();
  const TraceBase<Point> small = MakeTrace({{{0, 0}, {1, 1}, {2, 2}, {3, 1}, {4, 0}}});
  skew.CollectBottomPoints(small, &bottoms);
  EXPECT_TRUE(bottoms.empty()) << "parts within 8 units are not taken";

  TraceBase<Point> linked;
  // The repeated (10, 0) is taken once, and a new stroke begins where x falls back from 20 to 5.
  skew.LinkBottomPoints({P(0, 0), P(10, 0), P(10, 0), P(20, 1), P(5, 3), P(15, 3)}, &linked);
  EXPECT_EQ(Points(linked), (std::vector<Xy>{{0, 0}, {10, 0}, {20, 1}, {kMark, 1}, {5, 3}, {15, 3}, {kMark, 1}}));
}

// The skew trials keep one scratch raster for all their row profiles: it
// must give what a fresh one gives, for traces of every size, scaled or not.
TEST(HistogramSkewCorrectionTest, RowProfileWithAKeptScratchMatchesAFreshOne) {
  std::mt19937 random(11);
  // Declared outside the loop so that each round finds what the previous one left in it. Bits that
  // are not reset would add to a later, smaller profile.
  MutableArray<uint64_t> scratch;
  for (int round = 0; round < 60; ++round) {
    TraceBase<Point> t;
    const int extent = round < 50 ? 400 : 3000;  // the last ones need scaling down
    const int n = static_cast<int>(random() % 40);
    for (int i = 0; i < n; ++i) {
      // About one entry in six is a mark, and nothing forces a final one, so traces may be empty,
      // begin with a mark or end with a point.
      if (random() % 6 == 0) {
        t.PushBackAttrib(static_cast<int>(random() % 3) + 1);
      } else {
        t.PushBack(P(static_cast<int>(random() % extent), static_cast<int>(random() % extent)));
      }
    }
    MutableArray<int> mine, shared;
    const Result a = GetProjectionProfile(t, 1, false, 1, &mine, &scratch);
    const Result b = GetDefaultProjectionProfile(t, 1, &shared);
    EXPECT_EQ(a, b) << round;
    // The profiles are compared only after success; on a failure it is enough that both calls
    // return the same code.
    if (a == kSuccess) {
      EXPECT_EQ(testing::Vec(mine), testing::Vec(shared)) << round;
    }
  }
}

TEST(HistogramSkewCorrectionTest, RotationFarFromTheOriginSaturates) {
  HistogramSkewCorrection skew;
  TraceBase<Point> t = MakeTrace({{{2147483000, 2147483000}, {-2147483000, -2147483000}, {0, 5}}});
  const float angle = 30.0f;
  skew.RotateTrace(&angle, &t);
  for (const Point& p : t) {
    if (TraceBase<Point>::IsAttrib(p)) continue;
    EXPECT_GE(p.x, 0);
    EXPECT_GE(p.y, 0);
    EXPECT_LT(p.x, kMark);
  }
  // Near the origin the rotation is the plain single-precision one.
  TraceBase<Point> u = MakeTrace({{{100, 0}, {0, 100}}});
  const float ninety = 90.0f;
  skew.RotateTrace(&ninety, &u);
  // The turn takes (100, 0) to (0, -100) and (0, 100) to (100, 0). Moving the smallest x and y to
  // 0 then adds 100 to both y values.
  EXPECT_EQ(Strokes(u)[0], (std::vector<Xy>{{0, 0}, {100, 100}}));
}

}  // namespace
}  // namespace varnel::hwr
