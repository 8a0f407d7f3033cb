// The default extraction of the base class: late-stroke removal, point
// flags, core-band normalisation and the 23 point values.
#include <gtest/gtest.h>

#include <cmath>

#include "hwr/src/cursive/tests/features_test_util.h"

namespace varnel::hwr::cursive {
namespace features_default_test {
namespace {

using testing::DefaultExtractor;
using testing::Line;
using testing::MakeTrace;
using testing::PointsOf;
using testing::Trace;

TEST(RemoveLateStrokesTest, SingleStrokeIsCopied) {
  DefaultExtractor extractor;
  const Trace input = MakeTrace({Line(0, 50, 100, 50, 11)});
  Trace output;
  std::vector<int> marks{9};
  EXPECT_TRUE(extractor.RemoveLateStrokes(input, 10, &output, &marks));
  EXPECT_EQ(PointsOf(output), PointsOf(input));
  EXPECT_EQ(output.Size(), input.Size());
  EXPECT_TRUE(marks.empty());
}

TEST(RemoveLateStrokesTest, Table) {
  const struct {
    const char* name;
    std::vector<testing::Stroke> strokes;
    size_t kept_points;
    std::vector<int> marks;
  } cases[] = {
      // Starts 60 left of the end (>= 2k) inside the first stroke's extent:
      // dropped; the segments touching [40, 60] are marked, ends included.
      {"late bar", {Line(0, 50, 100, 50, 11), Line(40, 20, 60, 20, 3)}, 11, {4, 5, 6, 7}},
      // Starts far left but reaches beyond the ink: not late, nothing changes.
      {"reaches beyond", {Line(0, 50, 100, 50, 11), Line(40, 20, 140, 20, 3)}, 14, {}},
      // Not far enough to the left (< 2k).
      {"near", {Line(0, 50, 100, 50, 11), Line(85, 20, 95, 20, 3)}, 14, {}},
      // One late stroke: every backward stroke goes, the one that reached
      // beyond included.
      {"all backward dropped",
       {Line(0, 50, 100, 50, 11), Line(40, 20, 140, 20, 3), Line(50, 10, 60, 10, 2)},
       11,
       {5, 6, 7}},
  };
  for (const auto& c : cases) {
    DefaultExtractor extractor;
    const Trace input = MakeTrace(c.strokes);
    Trace output;
    std::vector<int> marks;
    EXPECT_TRUE(extractor.RemoveLateStrokes(input, 10, &output, &marks));
    EXPECT_EQ(PointsOf(output).size(), c.kept_points) << c.name;
    EXPECT_EQ(marks, c.marks) << c.name;
    ASSERT_FALSE(output.Empty());
    EXPECT_TRUE(Trace::IsAttrib(output[output.Size() - 1])) << c.name;
  }
}

TEST(SeparatePointFlagsTest, PenUpAtStrokeEndsAndLateByPointNumber) {
  DefaultExtractor extractor;
  const Trace trace = MakeTrace({Line(0, 0, 20, 0, 3), Line(30, 0, 40, 0, 2)});
  Trace points;
  std::vector<int> pen_up, late;
  EXPECT_TRUE(extractor.SeparatePointFlags(trace, {1, 3}, &points, &pen_up, &late));
  EXPECT_EQ(points.Size(), 5u);
  EXPECT_EQ(pen_up, (std::vector<int>{0, 0, 1, 0, 1}));
  EXPECT_EQ(late, (std::vector<int>{0, 1, 0, 1, 0}));
}

TEST(DefaultComputeFramesTest, SinglePoint) {
  DefaultExtractor extractor;
  const Trace trace = MakeTrace({{{3, 7}}});
  std::vector<std::vector<float>> frames;
  EXPECT_TRUE(extractor.ComputeFrames(trace, Pair<int, int>{2, 9}, Rect{3, 7, 3, 7}, {}, &frames));
  ASSERT_EQ(frames.size(), 1u);
  const std::vector<float>& f = frames[0];
  ASSERT_EQ(f.size(), 23u);
  EXPECT_EQ(f[0], 3.0f);
  EXPECT_EQ(f[1], 5.0f);
  EXPECT_EQ(f[2], 1.0f);
  EXPECT_EQ(f[3], 0.0f);
  EXPECT_EQ(f[4], 0.0f);
  EXPECT_EQ(f[5], 1.0f);
  EXPECT_EQ(f[6], 0.0f);
  EXPECT_EQ(f[7], 1.0f);
  // 0/0 window measures are replaced by the values of a shapeless window.
  EXPECT_EQ(f[8], 0.0f);
  EXPECT_EQ(f[9], -2.0f);
  EXPECT_EQ(f[10], 0.0f);
  EXPECT_EQ(f[11], 1.0f);
  for (float v : f) EXPECT_TRUE(std::isfinite(v));
}

TEST(DefaultComputeFramesTest, HorizontalStroke) {
  DefaultExtractor extractor;
  const Trace trace = MakeTrace({Line(0, 10, 90, 10, 10)});
  std::vector<std::vector<float>> frames;
  extractor.ComputeFrames(trace, Pair<int, int>{0, 19}, Rect{0, 10, 90, 10}, {}, &frames);
  ASSERT_EQ(frames.size(), 10u);
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::vector<float>& f = frames[i];
    EXPECT_EQ(f[0], static_cast<float>(10 * i));
    EXPECT_EQ(f[4], 1.0f);
    EXPECT_EQ(f[5], 0.0f);
    const bool interior = i >= 2 && i + 2 < frames.size();
    EXPECT_EQ(f[6], 0.0f) << i;
    EXPECT_EQ(f[7], interior ? -1.0f : 1.0f) << i;
    EXPECT_EQ(f[8], -1.0f);  // (H - W) / (H + W) with H = 0
    EXPECT_EQ(f[10], 0.0f);
    EXPECT_EQ(f[11], 1.0f);
  }
  // Window cut at the ends: point 0 sees points 0..4, point 5 sees 1..9.
  EXPECT_FLOAT_EQ(frames[0][9], 40.0f / 40.0f - 2.0f);
  EXPECT_FLOAT_EQ(frames[5][9], 80.0f / 80.0f - 2.0f);
  // The ink lies on the box's last row, which the cells never count.
  for (const auto& f : frames) {
    for (size_t k = 14; k < 23; ++k) EXPECT_EQ(f[k], 0.0f);
  }
  // With room below, point 0's cells (g = 10) are cut at x = 0: columns
  // [0, 3) and [3, 10) of the middle row [6, 13) hold the ink of row 10.
  extractor.ComputeFrames(trace, Pair<int, int>{0, 19}, Rect{0, 10, 90, 20}, {}, &frames);
  const std::vector<float> expected{0, 0, 0, 0, 3, 7, 0, 0, 0};
  EXPECT_EQ(std::vector<float>(frames[0].begin() + 14, frames[0].end()), expected);
}

TEST(DefaultExtractTest, BandFallbackAndRecord) {
  // A vertical stroke 70 units tall: a band 10 rows thick (x 7 = 70) is kept,
  // 9 rows is replaced by the box's y extent.
  const struct {
    int band_second;
    bool fallback;
  } cases[] = {{9, false}, {8, true}};
  for (const auto& c : cases) {
    ServicedExtractor<DefaultExtractor> extractor;
    LineServices services;
    services.get_core_band = [&c](const Trace&, int, Pair<int, int>* band) {
      *band = Pair<int, int>{0, c.band_second};
    };
    extractor.SetLineServices(services);
    const Trace input = MakeTrace({Line(300, 100, 300, 170, 15)});
    FeatureInfo info;
    std::vector<std::vector<float>> with_record, without;
    EXPECT_EQ(extractor.Extract(input, &with_record, &info), kSuccess);
    EXPECT_EQ(extractor.Extract(input, &without, nullptr), kSuccess);
    EXPECT_EQ(info.core_band_fallback, c.fallback) << c.band_second;
    EXPECT_EQ(with_record, without);
    ASSERT_FALSE(with_record.empty());
    EXPECT_EQ(PointsOf(info.trace).size(), with_record.size());
    for (const auto& f : with_record) EXPECT_EQ(f.size(), 23u);
    // The band is about 40 units high after the normalisation.
    EXPECT_NEAR(info.core_band.second - info.core_band.first, 40 * (c.fallback ? 70 : c.band_second) /
                                                                  (c.fallback ? 71 : c.band_second + 1),
                2);
  }
}

TEST(DefaultExtractTest, EmptyInputGivesNoFrames) {
  DefaultExtractor extractor;
  std::vector<std::vector<float>> frames{{1.0f}};
  EXPECT_EQ(extractor.Extract(Trace(), &frames, nullptr), kSuccess);
  EXPECT_TRUE(frames.empty());
}

TEST(NormalizeTraceTest, BandScaledToForty) {
  const struct {
    int band_height;
    int expected_second;
  } cases[] = {{40, 39}, {80, 39}, {20, 39}};
  for (const auto& c : cases) {
    DefaultExtractor extractor;
    Trace trace = MakeTrace({Line(0, 0, 200, 0, 21)});
    Pair<int, int> band{0, c.band_height - 1};
    Rect box{0, 0, 200, 0};
    std::vector<int> marks;
    EXPECT_TRUE(extractor.NormalizeTrace(&trace, &marks, &band, &box));
    EXPECT_EQ(band.first, 0);
    EXPECT_EQ(band.second, ((c.band_height - 1) * 128) / ((c.band_height * 128) / 40));
    EXPECT_NEAR(band.second, c.expected_second, 1);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    // 200 units wide at the band scale 40 / band height.
    EXPECT_NEAR(box.right, 200 * 40 / c.band_height, 2);
  }
}

}  // namespace
}  // namespace features_default_test
}  // namespace varnel::hwr::cursive
