/*
 * Checks where strokes are cut into slices and how the cut marks enter the trace. Hand-made
 * strokes go either through the cut search, which appends point indices to a list, or through
 * SliceStrokes, which edits the trace in place. The result is then read back as ranges: level 1
 * splits at stroke ends, level 3 at cut marks as well.
 */
#include <gtest/gtest.h>

#include <vector>

#include "hwr/src/cursive/features/slice/slice_feature_extractor.h"
#include "hwr/src/cursive/tests/slice_test_util.h"

namespace varnel::hwr::cursive {
namespace slice_cutting_test {
namespace {

using hwr::testing::Strokes;
using hwr::testing::Xy;
using Slice = SliceFeatureExtractor;

std::vector<Xy> Column(const std::vector<int>& ys) {
  std::vector<Xy> points;
  for (int y : ys) points.emplace_back(0, y);
  return points;
}

// Visits the strokes from last to first, so the indices come out falling and a mark inserted at
// one cut leaves the smaller ones valid. Strokes under five points are skipped here, which is why
// the four-point zigzag yields nothing.
std::vector<int> Cuts(const TraceBase<Point>& w) {
  const Slice::Ranges strokes(w, 1);
  std::vector<int> cuts;
  for (size_t s = strokes.Size(); s-- > 0;) {
    if (strokes[s].Size() >= 5) Slice::FindSliceCuts(w, strokes[s], &cuts);
  }
  return cuts;
}

struct CutCase {
  const char* name;
  std::vector<int> ys;
  std::vector<int> cuts;
};

TEST(SliceCuttingTest, CutsAtTurningPoints) {
  const std::vector<CutCase> cases = {
      {"down and up again", {0, 10, 20, 30, 40, 50, 40, 30, 20, 10, 0}, {6}},
      {"straight down-stroke", {0, 5, 10, 15, 20, 25, 30, 35, 40}, {}},
      {"flat stroke", {7, 7, 7, 7, 7, 7, 7}, {}},
      {"four points", {0, 30, 0, 30}, {}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Cuts(Strokes({Column(c.ys)})), c.cuts);
  }
}

TEST(SliceCuttingTest, MergesCutsOnePointApart) {
  // A list that already holds 20 and 18 (found in that order) is merged to
  // 19 by the pass that runs after the scan of a stroke.
  std::vector<int> cuts = {20, 18};
  const TraceBase<Point> w = Strokes({Column({0, 5, 10, 15, 20})});
  const Slice::Ranges strokes(w, 1);
  Slice::FindSliceCuts(w, strokes[0], &cuts);
  EXPECT_EQ(cuts, (std::vector<int>{19}));
}

TEST(SliceCuttingTest, SecondStrokeCutsComeFirstAndLandBetweenTheirPoints) {
  const std::vector<int> v = {0, 10, 20, 30, 40, 50, 40, 30, 20, 10, 0};
  TraceBase<Point> w = Strokes({Column(v), Column(v)});
  // Indices count marks too: the first stroke fills 0 to 10 and its end mark is 11, so the second
  // starts at 12 and is cut at 12 + 6 = 18.
  EXPECT_EQ(Cuts(w), (std::vector<int>{18, 6}));
  Slice::SliceStrokes(&w);
  // 22 points, two stroke ends and two cut marks. The mark for cut 18 is found at 19, shifted by
  // the one inserted at 6.
  ASSERT_EQ(w.Size(), 26u);
  EXPECT_EQ(w[6].x, TraceBase<Point>::kAttribMark);
  EXPECT_EQ(w[6].y, 2);
  EXPECT_EQ(w[5].y, 50);  // the lowest point ends the first slice
  EXPECT_EQ(w[7].y, 40);
  EXPECT_EQ(w[19].y, 2);
  EXPECT_EQ(w[18].y, 50);
  const Slice::Ranges slices(w, 3);
  ASSERT_EQ(slices.Size(), 4u);
  EXPECT_EQ(slices[0].Size() + slices[1].Size(), v.size());
  EXPECT_EQ(slices[2].Size() + slices[3].Size(), v.size());
}

TEST(SliceCuttingTest, SlicesCoverEveryPointOfAWavyStroke) {
  std::vector<Xy> wave;
  const int ys[] = {0, 20, 40, 20, 0};
  for (int i = 0; i < 80; ++i) {
    const int phase = i % 8;
    const int y = phase < 4 ? phase * 15 : (8 - phase) * 15;
    wave.emplace_back(i * 3, y + ys[i % 5] / 10);
  }
  TraceBase<Point> w = Strokes({wave});
  Slice::SliceStrokes(&w);
  const Slice::Ranges slices(w, 3);
  EXPECT_GT(slices.Size(), 5u);
  size_t total = 0;
  for (const auto& s : slices) {
    EXPECT_GT(s.Size(), 0u);
    total += s.Size();
  }
  EXPECT_EQ(total, wave.size());
}

TEST(SliceCuttingTest, SmoothVelocity) {
  std::vector<float> q = {3, 6, 9, 12};
  Slice::SmoothVelocity(&q);
  // Both ends become 0. The inner values keep 6 and 9, as a three-point mean of an even ramp
  // would.
  EXPECT_EQ(q, (std::vector<float>{0, 6, 9, 0}));
  std::vector<float> short_run = {4, 5};
  Slice::SmoothVelocity(&short_run);
  EXPECT_EQ(short_run, (std::vector<float>{4, 5}));
}

}  // namespace
}  // namespace slice_cutting_test
}  // namespace varnel::hwr::cursive
