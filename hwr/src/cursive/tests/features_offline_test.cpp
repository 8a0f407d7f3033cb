// The offline extractor: image windows of three columns, 13 values each.
#include <gtest/gtest.h>

#include <cmath>

#include "hwr/src/cursive/features/offline_feature_extractor.h"
#include "hwr/src/cursive/tests/features_test_util.h"

namespace varnel::hwr::cursive {
namespace features_offline_test {
namespace {

using testing::Line;
using testing::MakeTrace;
using testing::Trace;
using Frames = std::vector<std::vector<float>>;

// Builds a row-major image from (x, y) pairs; in a 6-wide image the cell (0, 2) is index 12. The
// cells are not range-checked here, so callers must keep x below width and y below height.
BinaryImage Image(int width, int height, const std::vector<std::pair<int, int>>& cells) {
  BinaryImage image;
  image.width = width;
  image.height = height;
  image.pixels.Resize(static_cast<size_t>(width * height), false);
  for (const auto& [x, y] : cells) image.pixels[static_cast<size_t>(y * width + x)] = true;
  return image;
}

TEST(OfflineExtractTest, EmptyTraceGivesTwoZeroFrames) {
  ServicedExtractor<OfflineFeatureExtractor> extractor{FeatureParam()};
  Frames frames;
  FeatureInfo info;
  EXPECT_EQ(extractor.Extract(Trace(), &frames, &info), kSuccess);
  ASSERT_EQ(frames.size(), 2u);
  for (const auto& f : frames) EXPECT_EQ(f, std::vector<float>(13, 0.0f));
  // Even without ink the image is 4 columns wide, and windows of three columns give (4 + 2) / 3 =
  // 2 frames. The per-stroke ranges stay empty because there is no stroke to describe.
  EXPECT_EQ(info.working_ranges.Size(), 4u);
  EXPECT_TRUE(info.ranges.Empty());
}

TEST(OfflineFrameTest, SingleCellAtTheLeftBorder) {
  ServicedExtractor<OfflineFeatureExtractor> extractor{FeatureParam()};
  const BinaryImage image = Image(6, 5, {{0, 2}});
  std::vector<float> f(13);
  // The window starts at column 0 and is 3 columns wide. The cell touches the image's left edge,
  // so there is no left neighbour for a central difference in x.
  extractor.ComputeFrame(image, 0, 3, 3, &f);
  EXPECT_EQ(f[0], 1.0f);
  EXPECT_EQ(f[1], -1.0f);
  EXPECT_EQ(f[2], 1.0f);
  EXPECT_EQ(f[3], 0.0f);
  EXPECT_FLOAT_EQ(f[4], -1.0f / 5.0f);
  EXPECT_EQ(f[5], 0.0f);
  EXPECT_FLOAT_EQ(f[6], -1.0f / 5.0f);
  // gx one-sided: right cell minus the cell itself = -1; gy central = 0.
  EXPECT_EQ(f[7], -1.0f);
  EXPECT_EQ(f[8], 0.0f);
  EXPECT_EQ(f[9], -1.0f);
  EXPECT_EQ(f[10], 0.0f);
  // One run inside the column: 2 changes - 1 - 1 = 0.
  EXPECT_EQ(f[11], 0.0f);
  // One cell spread over the window's 3 columns.
  EXPECT_FLOAT_EQ(f[12], 1.0f / 3.0f);
}

TEST(OfflineFrameTest, RowOfCellsAndNarrowWindow) {
  ServicedExtractor<OfflineFeatureExtractor> extractor{FeatureParam()};
  // Cells (3, 1), (4, 1) in a window of columns 3..4 (the last, 2 wide).
  const BinaryImage image = Image(5, 4, {{3, 1}, {4, 1}});
  std::vector<float> f(13);
  // The window holds columns 3 and 4 only, yet the gradient at (3, 1) also reads column 2, so the
  // neighbours come from the image and not just from the window.
  extractor.ComputeFrame(image, 3, 2, 2, &f);
  EXPECT_EQ(f[0], 2.0f);
  EXPECT_EQ(f[1], -1.0f);
  EXPECT_FLOAT_EQ(f[2], 2.0f / 4.0f);
  EXPECT_EQ(f[3], 0.0f);  // leftmost of the row
  EXPECT_EQ(f[5], 0.0f);
  // Value 13 = n / w when the cells lie in one row.
  EXPECT_EQ(f[12], 1.0f);
  // gx at (3, 1): (cell 4 - cell 2) / 2 = 0.5; gy: (0 - 0) / 2 = 0 -> unit.
  EXPECT_EQ(f[7], 1.0f);
  EXPECT_EQ(f[8], 0.0f);
}

TEST(OfflineFrameTest, TransitionsPerColumn) {
  ServicedExtractor<OfflineFeatureExtractor> extractor{FeatureParam()};
  // The expected values are the changes down the column, less one for each end of the column that
  // is empty. Two inner runs give 4 - 1 - 1 = 2, a run from the top gives 1 - 1 = 0, and runs at
  // both ends give 2 - 0 = 2. A column without ink gives 0, not -2.
  const struct {
    const char* name;
    std::vector<std::pair<int, int>> cells;
    float value;
  } cases[] = {
      {"one inner run", {{0, 2}, {0, 3}}, 0.0f},
      {"two inner runs", {{0, 1}, {0, 4}}, 2.0f},
      {"run from the top", {{0, 0}, {0, 1}}, 0.0f},
      {"runs touching both ends", {{0, 0}, {0, 6}}, 2.0f},
      {"empty", {}, 0.0f},
  };
  for (const auto& c : cases) {
    const BinaryImage image = Image(1, 7, c.cells);
    std::vector<float> f(13);
    extractor.ComputeFrame(image, 0, 1, 3, &f);
    EXPECT_EQ(f[11], c.value) << c.name;
  }
}

TEST(OfflineExtractTest, RecordRangesSortedWithStrokeIndex) {
  ServicedExtractor<OfflineFeatureExtractor> extractor{FeatureParam()};
  // Stroke 0 lies right of stroke 1.
  const Trace input = MakeTrace({Line(200, 0, 300, 80, 20), Line(0, 0, 100, 80, 20)});
  FeatureInfo info;
  Frames frames, plain;
  ASSERT_EQ(extractor.Extract(input, &frames, &info), kSuccess);
  ASSERT_EQ(extractor.Extract(input, &plain), kSuccess);
  EXPECT_EQ(frames, plain);
  ASSERT_EQ(info.ranges.Size(), 2u);
  // The ranges are ordered from left to right, not by writing order. stroke_index leads back to
  // the input: ranges[0] belongs to stroke 1, which was written second but lies on the left.
  EXPECT_EQ(info.stroke_index, (std::vector<int>{1, 0}));
  EXPECT_EQ(info.ranges[0].begin, 0u);
  // For integers this means end <= begin of the next range: the two strokes are far enough apart
  // that their frame ranges do not overlap.
  EXPECT_LT(info.ranges[0].end, info.ranges[1].begin + 1);
  const size_t width = info.working_ranges.Size();
  // The frame count is the image width divided by 3, rounded up, so a last window of one or two
  // columns still gets a frame. The stroke ranges count frames, whereas the working ranges count
  // single image columns.
  EXPECT_EQ(frames.size(), (width + 2) / 3);
  EXPECT_LE(info.ranges[1].end, frames.size());
  for (size_t k = 0; k < width; ++k) EXPECT_EQ(info.working_ranges[k], (TimeRange{k, k + 1}));
  // The extractor overwrites the fresh record's value of 1.0.
  EXPECT_EQ(info.dist_per_point, 0.0);
  EXPECT_TRUE(info.pen_up.empty());
  EXPECT_FALSE(info.trace.Empty());
  for (const auto& f : frames) {
    ASSERT_EQ(f.size(), 13u);
    for (float v : f) EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(OfflineExtractTest, BaselineDetectorSetsTheBand) {
  ServicedExtractor<OfflineFeatureExtractor> extractor{FeatureParam()};
  int calls = 0;
  LineServices services;
  services.detect_baseline = [&calls](const Trace& in, Trace* out, Pair<int, int>* band) {
    ++calls;
    *out = in;
    // Band (134, 214): s = (81 * 128) / 40 = 259.
    for (Point& p : *out) {
      // Doubling and shifting y maps the input's 0..40 onto 134..214, exactly the band reported
      // below. The stroke-end entries must keep their y, which is no coordinate.
      if (!Trace::IsAttrib(p)) p.y = p.y * 2 + 134;
    }
    *band = Pair<int, int>{134, 214};
  };
  extractor.SetLineServices(services);
  FeatureInfo info;
  Frames frames;
  extractor.Extract(MakeTrace({Line(0, 0, 80, 40, 30)}), &frames, &info);
  EXPECT_EQ(calls, 1);
  const Rect box = PointBound(info.trace);
  // Both extents come to 39. The input was 80 wide but only 40 high, so equal sides show that the
  // detector's stretched trace was used and not the original one.
  EXPECT_EQ(box.bottom, (80 * 128) / 259);
  EXPECT_EQ(box.right, (80 * 128) / 259);
}

}  // namespace
}  // namespace features_offline_test
}  // namespace varnel::hwr::cursive
