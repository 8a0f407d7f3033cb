// The shared measuring helpers of the extractors.
#include <gtest/gtest.h>

#include "hwr/src/cursive/tests/features_test_util.h"

namespace varnel::hwr::cursive {
namespace features_helpers_test {
namespace {

using testing::MakeTrace;
using testing::PointsOf;
using testing::Trace;

Rect BoxOf(const Trace& trace) { return PointBound(trace); }

TEST(NormalizeSizeTest, Table) {
  const struct {
    int target;
    int width;   // box width - 1
    int height;  // box height - 1
    Rect expected;
  } cases[] = {
      // Only moved.
      {-1, 99, 49, {0, 0, 99, 49}},
      // s = (2000 * 128) / 968 = 264.
      {-1, 1999, 499, {0, 0, (1999 * 128) / 264, (499 * 128) / 264}},
      // Target 100 on height 300: s = 384, y from 0 to 99.
      {100, 49, 299, {0, 0, (49 * 128) / 384, 99}},
      // Target plays no part on a trace 80 high; width above 968 scales.
      {100, 49, 79, {0, 0, 49, 79}},
      {100, 1999, 79, {0, 0, (1999 * 128) / 264, (79 * 128) / 264}},
      // Target 0 or below sets no limit.
      {0, 49, 299, {0, 0, 49, 299}},
  };
  for (const auto& c : cases) {
    // Both corners start at an offset of (500, 700), so an expected box beginning at (0, 0) shows
    // that the trace is moved as well as scaled. For 49x299 with target 100, the corner lands on
    // (16, 99) at s = 384, each quotient cut to an integer.
    Trace trace = MakeTrace({{{500, 700}, {500 + c.width, 700 + c.height}}});
    ASSERT_TRUE(FeatureExtractor::NormalizeSize(c.target, &trace));
    EXPECT_EQ(BoxOf(trace), c.expected) << c.target << " " << c.width << "x" << c.height;
    // Entry 2 is the stroke end appended by MakeTrace. Its mark and its y of 1 must come through
    // unscaled, or the stroke boundary would be lost.
    EXPECT_TRUE(Trace::IsAttrib(trace[2]));
    EXPECT_EQ(trace[2].y, 1);
  }
}

// With no real point there is no box to scale by; the call still reports success and leaves both
// entries as they were.
TEST(NormalizeSizeTest, AttributeOnlyTraceUnchanged) {
  Trace trace;
  trace.PushBack(Point{Trace::kAttribMark, 1, 0});
  trace.PushBack(Point{Trace::kAttribMark, 2, 0});
  const Trace before = trace;
  EXPECT_TRUE(FeatureExtractor::NormalizeSize(&trace));
  ASSERT_EQ(trace.Size(), 2u);
  EXPECT_EQ(trace[0], before[0]);
  EXPECT_EQ(trace[1], before[1]);
}

TEST(AscenderDescenderTest, MarginIsAFifthOfTheBand) {
  testing::DefaultExtractor extractor;
  // Band (100, 139): h = 40, m = 8.
  const Trace trace = MakeTrace({{{5, 91}, {6, 92}, {7, 148}, {8, 147}, {1, 10}, {9, 200}}});
  std::vector<int> asc, desc;
  // The limits are 100 - 8 = 92 and 139 + 8 = 147, and a point must lie strictly outside them: y =
  // 91 and 148 count, 92 and 147 do not. The x values come back in ascending order, although x = 5
  // precedes x = 1 in the trace.
  EXPECT_EQ(extractor.GetAscenderDescenderX(trace, Pair<int, int>{100, 139}, &asc, &desc), 1);
  EXPECT_EQ(asc, (std::vector<int>{1, 5}));
  EXPECT_EQ(desc, (std::vector<int>{7, 9}));
}

TEST(CountInRangeTest, Table) {
  testing::DefaultExtractor extractor;
  const std::vector<int> list{1, 3, 3, 7};
  // The upper bound is excluded: [3, 7) takes both 3s, each counted separately, and leaves out the
  // 7.
  EXPECT_EQ(extractor.CountInRange(list, 3, 7), 2);
  EXPECT_EQ(extractor.CountInRange(list, 8, 9), 0);
  EXPECT_EQ(extractor.CountInRange(list, 0, 100), 4);
  EXPECT_EQ(extractor.CountInRange(list, 4, 4), 0);
  EXPECT_EQ(extractor.CountInRange({}, 0, 10), 0);
}

TEST(CountInkPixelsTest, CountsHalfOpenRectangle) {
  testing::DefaultExtractor extractor;
  BinaryImage image;
  image.width = 4;
  image.height = 3;
  image.pixels.Resize(12, false);
  // Row-major indices in a 4-wide image: ink at (0, 0), (1, 0), (1, 1), (2, 1) and (3, 2). The
  // rectangle {1, 0, 3, 2} covers columns 1..2 and rows 0..1, which hold three of them.
  for (int i : {0, 1, 5, 6, 11}) image.pixels[static_cast<size_t>(i)] = true;
  EXPECT_EQ(extractor.CountInkPixels(image, Rect{0, 0, 4, 3}), 5);
  EXPECT_EQ(extractor.CountInkPixels(image, Rect{1, 0, 3, 2}), 3);
  EXPECT_EQ(extractor.CountInkPixels(image, Rect{2, 0, 2, 3}), 0);
  EXPECT_EQ(extractor.CountInkPixels(image, Rect{0, 1, 4, 1}), 0);
}

TEST(PointBoundTest, NoPointsGivesZeros) {
  Trace trace;
  EXPECT_EQ(PointBound(trace), Rect{});
  trace.PushBack(Point{Trace::kAttribMark, 1, 0});
  EXPECT_EQ(PointBound(trace), Rect{});
  // Right and bottom are the largest coordinates themselves, not one past them as in the
  // rectangles given to CountInkPixels.
  EXPECT_EQ(PointBound(MakeTrace({{{3, 9}, {-2, 4}}})), (Rect{-2, 4, 3, 9}));
}

}  // namespace
}  // namespace features_helpers_test
}  // namespace varnel::hwr::cursive
