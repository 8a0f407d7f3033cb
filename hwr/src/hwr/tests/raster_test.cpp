#include "hwr/src/hwr/geometry/raster.h"

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "hwr/src/hwr/tests/ink_builder.h"

namespace varnel::hwr {
namespace {

using testing::Ints;
using testing::MakeTrace;
using testing::P;
using testing::Vec;

StrokeImage MakeImage(int w, int h) {
  StrokeImage image;
  image.width = w;
  image.height = h;
  image.pixels.Resize(static_cast<size_t>(w * h), false);
  return image;
}

int CountInk(const StrokeImage& image) {
  int n = 0;
  for (bool b : image.pixels) n += b ? 1 : 0;
  return n;
}

TEST(RasterLines, BresenhamPoints) {
  int xs[kMaxLinePoints], ys[kMaxLinePoints], n = 0;
  ASSERT_TRUE(GetLinePoints(4, 4, 4, 4, xs, ys, &n));
  EXPECT_EQ(n, 1);
  ASSERT_TRUE(GetLinePoints(0, 0, 3, 1, xs, ys, &n));
  ASSERT_EQ(n, 4);
  const int ex[] = {0, 1, 2, 3}, ey[] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(xs[i], ex[i]);
    EXPECT_EQ(ys[i], ey[i]);
  }
  ASSERT_TRUE(GetLinePoints(5, 5, 2, 8, xs, ys, &n));  // tie: y is the major axis
  EXPECT_EQ(n, 4);
  EXPECT_EQ(xs[3], 2);
  EXPECT_EQ(ys[3], 8);
  xs[0] = -7;
  EXPECT_FALSE(GetLinePoints(0, 0, 1023, 0, xs, ys, &n));
  EXPECT_EQ(n, 1024);
  EXPECT_EQ(xs[0], -7);  // untouched
  EXPECT_TRUE(GetLinePoints(0, 0, 1022, 0, xs, ys, &n));
  EXPECT_EQ(GetLinePointCount(0, 0, -3, 7), 8);
  EXPECT_EQ(GetLinePointCount(-2147483647, 0, 2147483647, 0), 2147483647);
}

TEST(RasterDots, PenWidthsAndClipping) {
  StrokeImage a = MakeImage(5, 5), b = MakeImage(5, 5);
  DrawDot(&a, 2, 2, 1);
  DrawDot(&b, 2, 2, 2);
  EXPECT_EQ(CountInk(a), 1);
  EXPECT_EQ(CountInk(b), 1);
  StrokeImage c = MakeImage(5, 5);
  DrawDot(&c, 0, 0, 3);
  EXPECT_EQ(CountInk(c), 4);
  StrokeImage d = MakeImage(5, 5);
  DrawDot(&d, 2, 2, 5);
  EXPECT_EQ(CountInk(d), 25);
  DrawDot(&d, 100, -100, 3);  // far outside: nothing, no crash
  LabelImage l;
  l.width = l.height = 3;
  l.labels.Resize(9, 0);
  DrawLabelDot(&l, 1, 1, 3, 7);
  for (int v : l.labels) EXPECT_EQ(v, 7);
}

TEST(RasterDrawing, SkipFlatRisingOnlyAndLabels) {
  // A flat rightward segment, then a falling one (y increasing).
  const TraceBase<Point> t = MakeTrace({{{0, 0}, {10, 0}, {10, 5}}});
  const StrokeRanges ranges(t, 1);
  StrokeImage all = MakeImage(12, 8), flat = MakeImage(12, 8), rising = MakeImage(12, 8);
  ASSERT_EQ(DrawTrace(t, ranges, &all, false, 1), kSuccess);
  ASSERT_EQ(DrawTrace(t, ranges, &flat, true, 1), kSuccess);
  ASSERT_EQ(DrawStrokes(t, ranges, &rising, 1, 1), kSuccess);
  EXPECT_EQ(CountInk(all), 11 + 5);
  EXPECT_EQ(CountInk(flat), 1 + 6);   // first dot plus the vertical segment
  EXPECT_EQ(CountInk(rising), 1 + 6);

  const TraceBase<Point> two = MakeTrace({{{0, 0}, {0, 2}}, {{2, 0}, {2, 2}}});
  LabelImage labels;
  labels.width = labels.height = 3;
  labels.labels.Resize(9, 0);
  ASSERT_EQ(DrawTraceLabels(two, StrokeRanges(two, 1), &labels, false, 1), kSuccess);
  EXPECT_EQ(Vec(labels.labels), (std::vector<int>{1, 0, 2, 1, 0, 2, 1, 0, 2}));
}

// Drawing a walk with a square pen inks the union of the pen's squares
// around every pixel the strokes pass through, whatever the pen width, the
// filter or the clipping at the image's edges: the two-valued image equals
// the squares drawn whole (the label image's dots, or every line point's
// dot for the rising-only filter). A third of the rounds are sparse walks,
// drawn dot by dot; the others cross their image many times over, which is
// drawn through a mask of dot centres: a scribble that inks most of it, and
// a walk back and forth between a few points that leaves most of it blank.
TEST(RasterDrawing, SquarePenInksTheUnionOfItsSquares) {
  std::mt19937 random(23);
  for (int round = 0; round < 120; ++round) {
    const int w = 5 + static_cast<int>(random() % 60);
    const int h = 5 + static_cast<int>(random() % 40);
    const int pen = static_cast<int>(random() % 7);
    TraceBase<Point> t;
    const int kind = round % 3;
    const int n = kind == 0 ? 2 + static_cast<int>(random() % 40)
                : kind == 1 ? 200 + static_cast<int>(random() % 600)
                            : 3000;
    // Some points outside the image: their dots are clipped.
    const auto any_point = [&] {
      return P(static_cast<int>(random() % static_cast<unsigned>(w + 8)) - 4,
               static_cast<int>(random() % static_cast<unsigned>(h + 8)) - 4);
    };
    std::vector<Point> anchors;
    for (int k = 0; k < 4; ++k) anchors.push_back(any_point());
    for (int i = 0; i < n; ++i) {
      if (i > 0 && random() % 6 == 0) {
        t.PushBackAttrib(1);
      } else {
        t.PushBack(kind == 2 ? anchors[random() % anchors.size()] : any_point());
      }
    }
    const StrokeRanges ranges(t, -1);
    for (bool skip_flat : {false, true}) {
      StrokeImage image = MakeImage(w, h);
      ASSERT_EQ(DrawTrace(t, ranges, &image, skip_flat, pen), kSuccess);
      LabelImage labels;
      labels.width = w;
      labels.height = h;
      labels.labels.Resize(static_cast<size_t>(w * h), 0);
      ASSERT_EQ(DrawTraceLabels(t, ranges, &labels, skip_flat, pen), kSuccess);
      for (size_t i = 0; i < image.pixels.Size(); ++i) {
        ASSERT_EQ(image.pixels[i], labels.labels[i] != 0) << round << " pixel " << i;
      }
    }
    StrokeImage rising = MakeImage(w, h);
    ASSERT_EQ(DrawStrokes(t, ranges, &rising, 1, pen), kSuccess);
    StrokeImage expected = MakeImage(w, h);
    for (const auto& range : ranges) {
      const Point* prev = nullptr;
      for (const Point& q : range) {
        if (TraceBase<Point>::IsAttrib(q)) continue;
        if (prev == nullptr) {
          DrawDot(&expected, q.x, q.y, pen);
        } else if (q.y > prev->y) {
          const int count = GetLinePointCount(prev->x, prev->y, q.x, q.y);
          std::vector<int> xs(static_cast<size_t>(count)), ys(static_cast<size_t>(count));
          int got = 0;
          ASSERT_TRUE(GetLinePoints(prev->x, prev->y, q.x, q.y, xs.data(), ys.data(), &got));
          for (int k = 0; k < got; ++k) DrawDot(&expected, xs[static_cast<size_t>(k)], ys[static_cast<size_t>(k)], pen);
        }
        prev = &q;
      }
    }
    for (size_t i = 0; i < rising.pixels.Size(); ++i) {
      ASSERT_EQ(rising.pixels[i], expected.pixels[i]) << round << " pixel " << i;
    }
  }
}

// A step of 1,024 points or more (a pen skip) is drawn whole, with the same
// pixels as the point list of a short step.
TEST(RasterDrawing, LongSegmentIsDrawnWhole) {
  const TraceBase<Point> t = MakeTrace({{{0, 0}, {1547, 3}, {1547, 1500}}});
  StrokeImage image = MakeImage(1548, 1501);
  ASSERT_EQ(DrawTrace(t, StrokeRanges(t, 1), &image, false, 1), kSuccess);
  size_t inked = 0;
  for (size_t i = 0; i < image.pixels.Size(); ++i) inked += image.pixels[i] ? 1 : 0;
  EXPECT_EQ(inked, 1548u + 1497u);  // both ends of the corner counted once
  for (int x : {0, 500, 1000, 1547}) {
    const int y = (2 * 3 * x + 1547) / (2 * 1547);  // Bresenham's row for column x
    EXPECT_TRUE(image.pixels[static_cast<size_t>(y) * 1548 + x]) << x;
  }
  EXPECT_TRUE(image.pixels[1500u * 1548 + 1547]);
  // The profile and the core height of such ink are computed.
  MutableArray<int> rows;
  ASSERT_EQ(GetDefaultProjectionProfile(t, 1, &rows), kSuccess);
  int height = 0;
  EXPECT_EQ(GetCoreHeight(t, &height), kSuccess);
}

TEST(RasterProfiles, ColumnsRowsAndClipping) {
  const TraceBase<Point> t = MakeTrace({{{0, 0}, {0, 3}}, {{2, 1}, {4, 1}}});
  MutableArray<int> cols, rows;
  ASSERT_EQ(GetDefaultProjectionProfile(t, 0, &cols), kSuccess);
  ASSERT_EQ(GetDefaultProjectionProfile(t, 1, &rows), kSuccess);
  EXPECT_EQ(Vec(cols), (std::vector<int>{4, 0, 1, 1, 1}));
  EXPECT_EQ(Vec(rows), (std::vector<int>{1, 4, 1, 1}));

  // Points at negative x are clipped: their columns do not exist.
  const TraceBase<Point> neg = MakeTrace({{{-3, 0}, {-3, 2}}, {{1, 0}, {1, 2}}});
  ASSERT_EQ(GetDefaultProjectionProfile(neg, 0, &cols), kSuccess);
  EXPECT_EQ(Vec(cols), (std::vector<int>{0, 3}));
}

TEST(RasterProfiles, LargeTracesAreScaledAndStretched) {
  // 2000 x 1000 = 2,000,000 pixels: drawn at s = 2, profile of 2000 entries.
  const TraceBase<Point> t = MakeTrace({{{0, 0}, {1999, 0}}, {{0, 999}, {0, 999}}});
  MutableArray<int> cols;
  ASSERT_EQ(GetDefaultProjectionProfile(t, 0, &cols), kSuccess);
  ASSERT_EQ(cols.Size(), 2000u);
  for (size_t i = 0; i < cols.Size(); i += 2) EXPECT_EQ(cols[i], cols[i + 1]) << i;
  // 1,050,000 pixels: s is 1, full size.
  const TraceBase<Point> u = MakeTrace({{{0, 0}, {999, 0}}, {{0, 1049}, {0, 1049}}});
  ASSERT_EQ(GetDefaultProjectionProfile(u, 1, &cols), kSuccess);
  EXPECT_EQ(cols.Size(), 1050u);
}

// The profile counts pixels as the pen inks them; drawing the same trace
// into an image and counting its inked pixels per column and row must give
// the same numbers, however the strokes cross, whatever the pen and filter.
TEST(RasterProfiles, CountsMatchTheDrawnImage) {
  std::mt19937 random(5);
  MutableArray<uint64_t> scratch;
  for (int round = 0; round < 80; ++round) {
    TraceBase<Point> t;
    const int extent = 20 + static_cast<int>(random() % 600);
    const int n = 2 + static_cast<int>(random() % 60);
    for (int i = 0; i < n; ++i) {
      if (i > 0 && random() % 7 == 0) {
        t.PushBackAttrib(1);
      } else {
        // A few points left of or above the raster: their pixels are
        // clipped.
        const int shift = round % 4 == 3 ? extent / 8 : 0;
        t.PushBack(P(static_cast<int>(random() % extent) - shift,
                     static_cast<int>(random() % extent) - shift));
      }
    }
    const int pen = static_cast<int>(random() % 6);
    const bool skip_flat = random() % 2 == 0;
    int max_x = 0, max_y = 0;
    for (const Point& p : t) {
      if (TraceBase<Point>::IsAttrib(p)) continue;
      max_x = std::max(max_x, p.x);
      max_y = std::max(max_y, p.y);
    }
    StrokeImage image = MakeImage(max_x + 1, max_y + 1);
    ASSERT_EQ(DrawTrace(t, StrokeRanges(t, -1), &image, skip_flat, pen), kSuccess);
    std::vector<int> cols(static_cast<size_t>(max_x) + 1), rows(static_cast<size_t>(max_y) + 1);
    for (int y = 0; y <= max_y; ++y) {
      for (int x = 0; x <= max_x; ++x) {
        if (!image.pixels[static_cast<size_t>(y) * (max_x + 1) + x]) continue;
        ++cols[static_cast<size_t>(x)];
        ++rows[static_cast<size_t>(y)];
      }
    }
    MutableArray<int> profile;
    ASSERT_EQ(GetProjectionProfile(t, 0, skip_flat, pen, &profile), kSuccess);
    EXPECT_EQ(Vec(profile), cols) << round;
    // The same scratch raster serves calls of every size.
    ASSERT_EQ(GetProjectionProfile(t, 1, skip_flat, pen, &profile, &scratch), kSuccess);
    EXPECT_EQ(Vec(profile), rows) << round;
  }
}

TEST(RasterProfiles, InkFarFromTheOriginIsRefusedNotAllocated) {
  const TraceBase<Point> t = MakeTrace({{{2147483000, 0}, {2147483001, 0}}});
  MutableArray<int> cols = Ints({9});
  EXPECT_EQ(GetDefaultProjectionProfile(t, 0, &cols), kFailure);
  EXPECT_EQ(Vec(cols), (std::vector<int>{9}));  // left as it was
  EXPECT_EQ(GetStrokeCoverageHistogram(t, StrokeRanges(t, 1), 0, &cols), kFailure);
}

TEST(RasterHistograms, StretchCoverageSmooth) {
  MutableArray<int> h = Ints({1, 2, 3});
  StretchHistogram(3, &h);
  EXPECT_EQ(Vec(h), (std::vector<int>{1, 1, 1, 2, 2, 2, 3, 3, 3}));
  MutableArray<int> empty;
  StretchHistogram(4, &empty);
  EXPECT_TRUE(empty.Empty());

  const TraceBase<Point> t = MakeTrace({{{0, 0}, {3, 0}}, {{2, 1}, {5, 1}}});
  ASSERT_EQ(GetStrokeCoverageHistogram(t, StrokeRanges(t, 1), 0, &h), kSuccess);
  EXPECT_EQ(Vec(h), (std::vector<int>{1, 1, 2, 2, 1, 1}));

  MutableArray<int> one = Ints({9});
  SmoothHistogram(&one);
  EXPECT_EQ(Vec(one), (std::vector<int>{9}));
  MutableArray<int> two = Ints({27, 0});
  SmoothHistogram(&two);
  EXPECT_EQ(Vec(two), (std::vector<int>{(15 * 27) / 27, (12 * 27) / 27}));
  MutableArray<int> three = Ints({0, 39, 0});
  SmoothHistogram(&three);
  EXPECT_EQ(Vec(three), (std::vector<int>{(12 * 39) / 32, (15 * 39) / 39, (12 * 39) / 32}));
  MutableArray<int> five = Ints({0, 0, 49, 0, 0});
  SmoothHistogram(&five);
  EXPECT_EQ(Vec(five), (std::vector<int>{(5 * 49) / 32, (12 * 49) / 44, 15, (12 * 49) / 44,
                                         (5 * 49) / 32}));
}

TEST(RasterThresholds, OtsuAndCoreHeight) {
  int threshold = -1;
  EXPECT_FALSE(GetOtsuThreshold(Ints({3, 3, 3}), &threshold));
  EXPECT_EQ(threshold, -1);
  EXPECT_TRUE(GetOtsuThreshold(Ints({1, 5}), &threshold));
  EXPECT_EQ(threshold, 1);
  EXPECT_TRUE(GetOtsuThreshold(Ints({0, 1, 1, 2, 9, 10, 10, 11}), &threshold));
  EXPECT_GE(threshold, 2);
  EXPECT_LT(threshold, 9);

  int height = 0;
  ASSERT_EQ(GetCoreHeight(MakeTrace({{{100, 50}, {180, 50}}}), &height), kSuccess);
  EXPECT_EQ(height, 2);
}

}  // namespace
}  // namespace varnel::hwr
