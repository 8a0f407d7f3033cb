// The cost image, the strip clipping, the blank bands, the seam start rows
// and the seams of the basic line segmenter.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hwr/src/hwr/geometry/raster.h"
#include "hwr/src/hwr/line_segmenter/basic_line_segmenter.h"
#include "hwr/src/hwr/tests/ink_builder.h"

namespace varnel::hwr {
namespace {

using testing::Ints;
using testing::MakeTrace;
using testing::P;
using testing::Points;
using testing::Vec;
using testing::Xy;

constexpr int kMark = Trace::kAttribMark;

// Chains of one point per stroke, all in one chain, at the given points.
TraceBase<Point> Chain(std::initializer_list<Xy> centres) {
  TraceBase<Point> chains;
  for (const auto& [x, y] : centres) chains.PushBack(P(x, y));
  chains.PushBackAttrib(1);
  return chains;
}

struct CellCase {
  int x;
  int y;
  int cost;
  const char* aim;
};

void ExpectCells(const CostImage& image, const std::vector<CellCase>& cells) {
  for (const CellCase& c : cells) {
    ASSERT_LT(c.x, image.width);
    ASSERT_LT(c.y, image.height);
    EXPECT_EQ(c.cost, image.At(c.x, c.y)) << c.aim << " at (" << c.x << ", " << c.y << ")";
  }
}

TEST(BasicLineSegmenterCostImage, SizeAndChainProximity) {
  // h = 25: D = 10. One stroke along row 40, its chain point in row 17 (far
  // from the ink, so only the chain costs reach rows 3 to 27).
  BasicLineSegmenter segmenter;
  const TraceBase<Point> working = MakeTrace({{{0, 40}, {20, 40}}});
  CostImage image;
  ASSERT_TRUE(segmenter.BuildStrokeImage(working, Chain({{10, 17}}), 25, &image));
  EXPECT_EQ(21, image.width);   // right + 1
  EXPECT_EQ(51, image.height);  // bottom + D + 1
  ExpectCells(image, {
                         {5, 17, 10 * 4 + 10000, "a chain pixel"},
                         {5, 14, (10 - 3) * 4, "three rows above the chain"},
                         {5, 20, (10 - 3) * 4, "three rows below the chain"},
                         {5, 26, (10 - 9) * 4, "nine rows below"},
                         {5, 27, 0, "ten rows below: out of reach"},
                         {5, 8, 0, "nine rows above: the mirrored row -1 is outside"},
                     });

  // Chain in row 12: from row 3 it is not seen (k = 9 would need row -6).
  ASSERT_TRUE(segmenter.BuildStrokeImage(working, Chain({{10, 12}}), 25, &image));
  ExpectCells(image, {
                         {5, 3, 0, "mirrored row outside the image"},
                         {5, 5, 0, "k = 7 needs row -2"},
                         {5, 6, (10 - 6) * 4, "k = 6 reaches row 0"},
                         {5, 13, 9 * 4, "one row below"},
                     });
}

TEST(BasicLineSegmenterCostImage, InkJustBelow) {
  // A single ink pixel at (3, 40) in an image 4 columns wide; D = 10. The
  // chain point sits in row 2, out of reach of the cells examined.
  BasicLineSegmenter segmenter;
  const TraceBase<Point> working = MakeTrace({{{3, 40}}});
  CostImage image;
  ASSERT_TRUE(segmenter.BuildStrokeImage(working, Chain({{3, 2}}), 25, &image));
  ASSERT_EQ(4, image.width);
  ExpectCells(image, {
                         {3, 38, 20 - 4, "two rows above: 2D - 2j"},
                         {3, 36, 20 - 8, "four rows above"},
                         {3, 35, 0, "five rows above: out of reach"},
                         {2, 38, 20 - 4 - 1, "one column beside"},
                         {1, 38, 0, "x - k would be negative"},
                         {0, 38, 0, "x - k would be negative"},
                         {3, 41, 0, "below the ink"},
                     });
}

TEST(BasicLineSegmenterCostImage, ZeroMarginBridgesAndInk) {
  // h = 2: D = 0, so only chain pixels, bridges and ink cost. Strokes 1, 2
  // and 3 are single pixels in row 5 with a blank column between them; the
  // chain runs along row 0 from column 0 to 4.
  BasicLineSegmenter segmenter;
  const TraceBase<Point> working = MakeTrace({{{0, 5}}, {{2, 5}}, {{4, 5}}});
  CostImage image;
  ASSERT_TRUE(segmenter.BuildStrokeImage(working, Chain({{0, 0}, {2, 0}, {4, 0}}), 2, &image));
  ASSERT_EQ(5, image.width);
  ASSERT_EQ(6, image.height);
  std::vector<int> row0;
  std::vector<int> row5;
  std::vector<int> row3;
  for (int x = 0; x < 5; ++x) {
    row0.push_back(image.At(x, 0));
    row3.push_back(image.At(x, 3));
    row5.push_back(image.At(x, 5));
  }
  EXPECT_EQ((std::vector<int>{10000, 10000, 10000, 10000, 10000}), row0);
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0}), row3);
  // Pair (1, 2) bridged on its left pixel and the gap; the search restarts
  // after stroke 2's pixel, so 2 and 3 are not bridged.
  EXPECT_EQ((std::vector<int>{11000, 1000, 10000, 0, 10000}), row5);

  // A chain break leaves the skeleton open between its chains.
  TraceBase<Point> broken;
  broken.PushBack(P(0, 0));
  broken.PushBack(P(2, 0));
  broken.PushBackAttrib(1);
  broken.PushBack(P(4, 0));
  broken.PushBackAttrib(1);
  ASSERT_TRUE(segmenter.BuildStrokeImage(working, broken, 2, &image));
  EXPECT_EQ(0, image.At(3, 0));
  EXPECT_EQ(10000, image.At(2, 0));
  EXPECT_EQ(10000, image.At(4, 0));
}

TEST(BasicLineSegmenterCostImage, LabelReach) {
  // D = 0. Column 0: strokes 1 and 3 (difference 2, within the vertical
  // reach 3) at rows 1 and 4. Row 8: strokes 2 and 8 (difference 6, beyond
  // the horizontal reach 5). Row 10: strokes 4 and 9 (difference 5).
  BasicLineSegmenter segmenter;
  const TraceBase<Point> working = MakeTrace({{{0, 1}},
                                              {{3, 8}},
                                              {{0, 4}},
                                              {{3, 10}},
                                              {{20, 20}},
                                              {{21, 20}},
                                              {{22, 20}},
                                              {{9, 8}},
                                              {{9, 10}}});
  const TraceBase<Point> chains =
      Chain({{0, 30}, {3, 30}, {0, 30}, {3, 30}, {20, 30}, {21, 30}, {22, 30}, {9, 30}, {9, 30}});
  CostImage image;
  ASSERT_TRUE(segmenter.BuildStrokeImage(working, chains, 2, &image));
  ExpectCells(image, {
                         {0, 1, 10000 + 1000, "column bridge from stroke 1"},
                         {0, 2, 1000, "column bridge gap"},
                         {0, 3, 1000, "column bridge gap"},
                         {0, 4, 10000, "the lower pixel is not bridged"},
                         {5, 8, 0, "strokes 2 and 8: too far apart in order"},
                         {5, 10, 1000, "strokes 4 and 9: within reach"},
                     });
}

TEST(BasicLineSegmenterStrip, ClipsStrokesToTheStrip) {
  // Bound x 10 to 100: strip 0-35 % is x 10 to (35 * 100 + 65 * 10) / 100 = 41.
  const TraceBase<Point> trace =
      MakeTrace({{{10, 0}, {50, 10}, {20, 20}}, {{60, 30}, {80, 30}}, {{100, 0}}});
  TraceBase<Point> strip;
  ClipTraceToStrip(trace, 0, 35, &strip);
  // Leaving at x 41: y = 10 + (41 - 50) * 10 / 40 = 8 (truncated); entering
  // from the right: y = 20 + (41 - 20) * (20 - 10) / (20 - 50) = 13.
  EXPECT_EQ((std::vector<Xy>{{10, 0}, {41, 8}, {kMark, 1}, {41, 13}, {20, 20}, {kMark, 1}}),
            Points(strip));

  // Strip 10-35 %: x 10 to 35.
  const TraceBase<Point> left =
      MakeTrace({{{50, 30}, {0, 30}}, {{0, 40}, {20, 40}}, {{0, 50}, {10, 50}}, {{100, 0}}});
  ClipTraceToStrip(left, 10, 35, &strip);
  EXPECT_EQ((std::vector<Xy>{// crossing the whole strip outside-to-outside: nothing
                             {10, 40},
                             {20, 40},
                             {kMark, 1},  // entering from the left
                             {10, 50},
                             {kMark, 1}}),  // arriving on xlo: no edge point
            Points(strip));
}

TEST(BasicLineSegmenterBands, FindProfileGaps) {
  struct Case {
    const char* aim;
    std::vector<int> profile;
    int first;
    int end;
    bool found;
    std::vector<std::pair<int, int>> bands;
  };
  const std::vector<Case> cases = {
      {"two blank runs", {5, 0, 0, 5, 5, 0, 5}, 0, 7, true, {{1, 2}, {5, 5}}},
      {"slice rows numbered in the profile", {5, 0, 0, 5, 5, 0, 5}, 3, 7, true, {{5, 5}}},
      {"runs touching both ends", {0, 5, 0}, 0, 3, true, {{0, 0}, {2, 2}}},
      {"all equal: no threshold", {3, 3, 3}, 0, 3, false, {}},
      {"empty slice", {3, 0, 3}, 2, 2, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    MutableArray<int> profile;
    for (int v : c.profile) profile.PushBack(v);
    MutableArray<Pair<int, int>> bands;
    bands.PushBack(Pair<int, int>{99, 99});  // emptied first
    EXPECT_EQ(c.found, BasicLineSegmenter::FindProfileGaps(profile, c.first, c.end, &bands));
    std::vector<std::pair<int, int>> got;
    for (const Pair<int, int>& b : bands) got.emplace_back(b.first, b.second);
    EXPECT_EQ(c.bands, got);
  }
}

TEST(BasicLineSegmenterBands, PlaceLineCenters) {
  BasicLineSegmenter segmenter;
  MutableArray<int> flat;
  flat.Resize(80, 0);
  MutableArray<int> dipped(flat);
  for (int y = 0; y < 80; ++y) dipped[static_cast<size_t>(y)] = 5;
  dipped[15] = 1;
  dipped[25] = 1;
  struct Case {
    const char* aim;
    const MutableArray<int>* profile;
    int h;
    std::pair<int, int> band;
    std::vector<int> rows;
  };
  const std::vector<Case> cases = {
      {"20 rows, h 10: L 22, one row at the centre", &flat, 10, {10, 29}, {19}},
      {"20 rows: the first row of least profile", &dipped, 10, {10, 29}, {15}},
      {"50 rows: n 2, cut at 10 22 34 46 59", &flat, 10, {10, 59}, {16, 28, 40, 52}},
      {"22 rows: n 1, three rows", &flat, 10, {0, 21}, {3, 10, 17}},
      {"h 0: L 0, one row", &flat, 0, {10, 59}, {34}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    MutableArray<Pair<int, int>> bands;
    bands.PushBack(Pair<int, int>{c.band.first, c.band.second});
    MutableArray<int> rows;
    rows.PushBack(-7);  // appended to
    EXPECT_TRUE(segmenter.PlaceLineCenters(*c.profile, bands, c.h, &rows));
    std::vector<int> expected = {-7};
    expected.insert(expected.end(), c.rows.begin(), c.rows.end());
    EXPECT_EQ(expected, Vec(rows));
  }
}

// Profiles the strip from 50 to 60 % of the width.
class StripSegmenter : public BasicLineSegmenter {
 public:
  StripSegmenter() {
    parameters_.profile_strip_begin = 50;
    parameters_.profile_strip_end = 60;
  }
};

TEST(BasicLineSegmenterBands, FindLineBandsOnTwoLines) {
  // Two rows of strokes in the left strip, far apart: start rows in the top
  // margin, the gap and the bottom margin, ink rows avoided.
  BasicLineSegmenter segmenter;
  TraceBase<Point> working;
  for (int line = 0; line < 2; ++line) {
    for (int k = 0; k < 6; ++k) {
      working.PushBack(P(k * 20, 11 + line * 60));
      working.PushBack(P(k * 20 + 10, 31 + line * 60));
      working.PushBackAttrib(1);
    }
  }
  MutableArray<int> rows;
  ASSERT_TRUE(segmenter.FindLineBands(working, 25, &rows));
  ASSERT_GE(rows.Size(), 3u);
  EXPECT_LT(rows[0], 11);
  bool in_gap = false;
  for (int r : rows) {
    EXPECT_FALSE(r >= 11 && r <= 31) << r;
    EXPECT_FALSE(r >= 71 && r <= 91) << r;
    in_gap = in_gap || (r > 31 && r < 71);
  }
  EXPECT_TRUE(in_gap);
  EXPECT_GT(rows[rows.Size() - 1], 91);

  // A strip without ink has no threshold.
  StripSegmenter blank_strip;
  TraceBase<Point> sides = MakeTrace({{{0, 10}, {0, 40}}, {{100, 10}}});
  MutableArray<int> none;
  EXPECT_FALSE(blank_strip.FindLineBands(sides, 25, &none));
  EXPECT_TRUE(none.Empty());
}

TEST(BasicLineSegmenterBands, TallInkBandIsSplitAtItsWidestInnerGap) {
  // In the strip: two blocks of rows 10-19 and 30-39 (a horizontal stroke
  // per row) joined by 18 vertical strokes through the gap rows 20-29, and
  // a far dot (row 300) that makes most rows blank. The global threshold
  // keeps the gap inside one ink band; with h = 5 that band (30 rows) is
  // taller than 2h, and the gap, thinner than the blocks, is inserted as a
  // blank band of its own with a start row.
  TraceBase<Point> working;
  auto stroke = [&](int x0, int y0, int x1, int y1) {
    working.PushBack(P(x0, y0));
    working.PushBack(P(x1, y1));
    working.PushBackAttrib(1);
  };
  for (int y = 10; y < 20; ++y) stroke(0, y, 33, y);
  for (int y = 30; y < 40; ++y) stroke(0, y, 33, y);
  for (int x = 0; x <= 34; x += 2) stroke(x, 10, x, 39);
  working.PushBack(P(100, 300));
  working.PushBackAttrib(1);

  BasicLineSegmenter segmenter;
  auto gap_rows = [](const MutableArray<int>& rows) {
    std::vector<int> in_gap;
    for (int r : rows) {
      if (r >= 20 && r <= 29) in_gap.push_back(r);
    }
    return in_gap;
  };
  MutableArray<int> rows;
  ASSERT_TRUE(segmenter.FindLineBands(working, 5, &rows));
  ASSERT_GE(rows.Size(), 3u);
  EXPECT_EQ(std::vector<int>{24}, gap_rows(rows));
  EXPECT_EQ(24, rows[1]);  // bands stay in top-to-bottom order

  // With h = 20 the band is not taller than 2h: no start row in the gap.
  MutableArray<int> unsplit;
  ASSERT_TRUE(segmenter.FindLineBands(working, 20, &unsplit));
  EXPECT_TRUE(gap_rows(unsplit).empty());
}

CostImage Image(int width, int height, int fill = 0) {
  CostImage image;
  image.width = width;
  image.height = height;
  image.values.Resize(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
  return image;
}

TEST(BasicLineSegmenterSeam, StraightThroughBlankSpace) {
  BasicLineSegmenter segmenter;
  MutableArray<int> seam;
  const CostImage blank = Image(10, 20);
  ASSERT_TRUE(segmenter.ExtractLineBand(5, 2, blank, &seam));
  EXPECT_EQ(std::vector<int>(10, 5), Vec(seam));

  // A window that starts below row 0: rows come back in image rows
  // (h 1: R = 10, rows 20 to 39).
  const CostImage tall = Image(6, 40);
  ASSERT_TRUE(segmenter.ExtractLineBand(30, 1, tall, &seam));
  EXPECT_EQ(std::vector<int>(6, 30), Vec(seam));

  EXPECT_FALSE(segmenter.ExtractLineBand(20, 2, blank, &seam));
  EXPECT_FALSE(segmenter.ExtractLineBand(-1, 2, blank, &seam));
}

TEST(BasicLineSegmenterSeam, OneColumnImage) {
  BasicLineSegmenter segmenter;
  struct Case {
    int cost;
    bool accepted;
  };
  for (const Case& c : {Case{9999, true}, Case{10000, false}, Case{0, true}}) {
    CostImage image = Image(1, 9);
    image.At(0, 4) = c.cost;
    MutableArray<int> seam;
    EXPECT_EQ(c.accepted, segmenter.ExtractLineBand(4, 3, image, &seam)) << c.cost;
    if (c.accepted) {
      EXPECT_EQ(std::vector<int>{4}, Vec(seam));
    }
  }
}

TEST(BasicLineSegmenterSeam, BendsAroundInkOrIsRejected) {
  BasicLineSegmenter segmenter;
  MutableArray<int> seam;

  // Ink in column 3, rows 3 to 5, across the start row 4. A cost of 1 at
  // (1, 2) lies near the start row, so the search starts at column 1 and
  // the seam can climb around the ink: up one row per column, cubed step
  // cost 2 each. Back-tracking takes the cheapest cell within one row of
  // the next column's row.
  CostImage ink = Image(5, 9);
  for (int y = 3; y <= 5; ++y) ink.At(3, y) = 10000;
  ink.At(1, 2) = 1;
  ASSERT_TRUE(segmenter.ExtractLineBand(4, 2, ink, &seam));
  EXPECT_EQ((std::vector<int>{4, 4, 3, 2, 2}), Vec(seam));

  // Without the early cost the seam keeps to its row through the blank
  // leading columns and must cross the ink: rejected.
  ink.At(1, 2) = 0;
  EXPECT_FALSE(segmenter.ExtractLineBand(4, 2, ink, &seam));

  // A full column of ink blocks every seam.
  CostImage wall = Image(5, 9);
  for (int y = 0; y < 9; ++y) wall.At(2, y) = 10000;
  wall.At(1, 4) = 1;
  EXPECT_FALSE(segmenter.ExtractLineBand(4, 2, wall, &seam));
}

TEST(BasicLineSegmenterSeam, SmallCostsDoNotAddUpToARefusal) {
  // Small costs add up along a long seam (every column of 600 adds 1200: its
  // own cost and the cost of the step into it), past the chain and ink cost
  // of 10000 from the ninth column on; the seam still crosses neither, and
  // is kept. A single cell of 10000 on its row refuses it.
  BasicLineSegmenter segmenter;
  MutableArray<int> seam;
  for (int columns : {8, 9, 200}) {
    // Column 0 costs nothing; from column 1 every cell costs 600.
    CostImage image = Image(columns + 1, 5, 600);
    for (int y = 0; y < 5; ++y) image.At(0, y) = 0;
    EXPECT_TRUE(segmenter.ExtractLineBand(2, 1, image, &seam)) << columns;
    EXPECT_EQ(std::vector<int>(static_cast<size_t>(columns) + 1, 2), Vec(seam));
    for (int y = 0; y < 5; ++y) image.At(columns / 2, y) = 10000;
    EXPECT_FALSE(segmenter.ExtractLineBand(2, 1, image, &seam)) << columns;
  }
}

}  // namespace
}  // namespace varnel::hwr

namespace varnel::hwr {
namespace {

TEST(BasicLineSegmenterSteps, ExtremeArgumentsAreRefused) {
  // The steps are public and replaceable; called directly with a reference
  // height no Run would hand in, they refuse instead of sizing rasters by it.
  BasicLineSegmenter segmenter;
  const TraceBase<Point> working = MakeTrace({{{0, 10}, {20, 30}}, {{0, 50}, {20, 70}}});
  const TraceBase<Point> chains = Chain({{10, 20}, {10, 60}});
  CostImage image;
  EXPECT_FALSE(segmenter.BuildStrokeImage(working, chains, INT32_MAX, &image));
  MutableArray<int> rows;
  EXPECT_FALSE(segmenter.FindLineBands(working, INT32_MAX, &rows));

  // A far-off ink would need a raster sized by its coordinates.
  const TraceBase<Point> far = MakeTrace({{{2000000000, 2000000000}}});
  EXPECT_FALSE(segmenter.BuildStrokeImage(far, Chain({{2000000000, 2000000000}}), 10, &image));

  // Seams take any height and image shape.
  ASSERT_TRUE(segmenter.BuildStrokeImage(working, chains, 10, &image));
  MutableArray<int> seam;
  for (int h : {0, 1, INT32_MAX, INT32_MIN}) {
    EXPECT_TRUE(segmenter.ExtractLineBand(0, h, image, &seam)) << h;
    EXPECT_EQ(static_cast<size_t>(image.width), seam.Size());
  }
  CostImage mismatched = image;
  mismatched.width += 1;  // values no longer cover width x height
  EXPECT_FALSE(segmenter.ExtractLineBand(0, 10, mismatched, &seam));
}

}  // namespace
}  // namespace varnel::hwr

namespace varnel::hwr {
namespace {

// Straight transcriptions of the cost image and the seam search, cell by
// cell, to cross-check the segmenter's faster versions on random input.
CostImage ReferenceCostImage(const TraceBase<Point>& working, const TraceBase<Point>& chains, int h,
                             const BasicLineSegmenter::Parameters& prm) {
  const int D = h * prm.margin / 100;
  const Rect bound = Trace::GetBound(working.GetRange());
  const int W = bound.right + 1;
  const int H = bound.bottom + D + 1;
  auto fresh = [&] {
    StrokeImage b;
    b.width = W;
    b.height = H;
    b.pixels.Resize(static_cast<size_t>(W * H), false);
    return b;
  };
  auto set = [&](const StrokeImage& b, int x, int y) {
    return b.pixels[static_cast<size_t>(y * W + x)];
  };
  const StrokeRanges strokes(working, -1);
  TraceBase<Point> skeleton;
  size_t c = 0;
  for (const ConstRange& r : strokes) {
    while (c < chains.Size() && Trace::IsAttrib(chains[c])) {
      if ((chains[c].y & 1) != 0 && !skeleton.Empty()) skeleton.PushBackAttrib(1);
      ++c;
    }
    const Rect box = Trace::GetBound(r);
    skeleton.PushBack(P(box.left, chains[c].y));
    if (box.right != box.left) skeleton.PushBack(P(box.right, chains[c].y));
    ++c;
  }
  skeleton.PushBackAttrib(1);
  StrokeImage B = fresh();
  DrawTrace(skeleton, StrokeRanges(skeleton, -1), &B, false, 1);
  CostImage I = Image(W, H);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      for (int k = 0; k < D; ++k) {
        if (y + k < H && y - k >= 0 && (set(B, x, y + k) || set(B, x, y - k))) {
          I.At(x, y) = (D - k) * prm.skeleton_proximity_weight;
          break;
        }
      }
      if (set(B, x, y)) I.At(x, y) += prm.skeleton_cost;
    }
  }
  B = fresh();
  DrawTrace(working, strokes, &B, false, 1);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      int v = 0;
      if (D / 2 >= 1) {
        for (int j = 0; j < D / 2 && y + j < H; ++j) {
          for (int k = 0; k < D && x + k < W && x - k >= 0; ++k) {
            if (set(B, x + k, y + j) || set(B, x - k, y + j)) v = std::max(v, 2 * D - 2 * j - k);
          }
        }
      }
      I.At(x, y) += v;
    }
  }
  LabelImage L;
  L.width = W;
  L.height = H;
  L.labels.Resize(static_cast<size_t>(W * H), 0);
  DrawTraceLabels(working, strokes, &L, false, 1);
  auto label = [&](int x, int y) { return L.labels[static_cast<size_t>(y * W + x)]; };
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W;) {
      int x1 = x;
      while (x1 < W && label(x1, y) == 0) ++x1;
      int x2 = x1 + 1;
      while (x2 < W && label(x2, y) == 0) ++x2;
      if (x2 >= W) break;
      const int a = label(x1, y), b = label(x2, y);
      if (a - prm.horizontal_label_reach <= b && b <= a + prm.horizontal_label_reach) {
        for (int i = x1; i < x2; ++i) I.At(i, y) += prm.horizontal_bridge_cost;
      }
      x = x2 + 1;
    }
  }
  for (int x = 0; x < W; ++x) {
    for (int y = 0; y < H;) {
      int y1 = y;
      while (y1 < H && label(x, y1) == 0) ++y1;
      int y2 = y1 + 1;
      while (y2 < H && label(x, y2) == 0) ++y2;
      if (y2 >= H) break;
      const int a = label(x, y1), b = label(x, y2);
      if (a - prm.vertical_label_reach <= b && b <= a + prm.vertical_label_reach) {
        for (int i = y1; i < y2; ++i) I.At(x, i) += prm.vertical_bridge_cost;
      }
      y = y2 + 1;
    }
  }
  B = fresh();
  DrawTrace(working, strokes, &B, false, 1);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      if (set(B, x, y)) I.At(x, y) += prm.ink_cost;
    }
  }
  return I;
}

bool ReferenceSeam(int y0, int h, const CostImage& I, const BasicLineSegmenter::Parameters& prm,
                   std::vector<int>* seam) {
  const int64_t INF = 16777216;
  const int W = I.width, H = I.height;
  const int R = h * prm.seam_window / 100;
  const int top = std::max(y0 - R, 0);
  const int M = std::min(y0 + R + 1, H) - top;
  const int r0 = y0 - top;
  const int step = prm.seam_max_step;
  std::vector<std::vector<int64_t>> C(static_cast<size_t>(M), std::vector<int64_t>(W));
  for (int r = 0; r < M; ++r) {
    for (int x = 0; x < W; ++x) C[r][x] = I.At(x, top + r);
  }
  for (int r = 0; r < M; ++r) {
    if (r != r0) C[r][0] = INF;
  }
  int x = 1;
  if (W >= 2) {
    for (; x < W; ++x) {
      bool blank = true;
      for (int r = std::max(r0 - h, 0); r < std::min(r0 + h, M); ++r) blank = blank && C[r][x] <= 0;
      if (!blank) break;
      for (int r = 0; r < M; ++r) {
        if (r != r0) C[r][x] = INF;
      }
    }
    for (; x < W; ++x) {
      std::vector<int64_t> column(static_cast<size_t>(M));
      for (int r = 0; r < M; ++r) {
        int64_t best = INF;
        for (int j = std::max(r - step, 0); j < std::min(r + step + 1, M); ++j) {
          int64_t candidate = C[j][x - 1];
          if (C[j][x - 1] <= 16777215) {
            int64_t sum = 0;
            for (int y = std::min(r, j); y <= std::max(r, j); ++y) sum += I.At(x, top + y);
            const int64_t d = std::abs(r - j);
            candidate = C[j][x - 1] + d * d * d * prm.seam_bend_weight + sum;
          }
          best = std::min(best, candidate);
        }
        column[r] = std::min(C[r][x] + best, INF);
      }
      for (int r = 0; r < M; ++r) C[r][x] = column[r];
    }
  }
  seam->assign(static_cast<size_t>(W), 0);
  auto least = [&](int col, int lo, int hi) {
    int row = 0;
    int64_t best = INF;
    for (int r = lo; r <= hi; ++r) {
      if (C[r][col] < best) {
        best = C[r][col];
        row = r;
      }
    }
    return row;
  };
  int p = least(W - 1, 0, M - 1);
  (*seam)[W - 1] = p;
  for (int col = W - 2; col >= 0; --col) {
    p = least(col, std::max(p - step, 0), std::min(p + step, M - 1));
    (*seam)[col] = p;
  }
  // Refused when a cell of the seam costs at least the chain or ink cost on
  // its own.
  for (int col = 0; col < W; ++col) {
    if (I.At(col, top + (*seam)[col]) >= std::min(prm.skeleton_cost, prm.ink_cost)) return false;
  }
  for (int& row : *seam) row += top;
  return true;
}

TEST(BasicLineSegmenterCrossCheck, CostImageAndSeamsMatchCellByCellTranscription) {
  std::mt19937 rng(7);
  BasicLineSegmenter segmenter;
  const BasicLineSegmenter::Parameters& prm = segmenter.parameters();
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int h = std::vector<int>{2, 5, 10, 25}[static_cast<size_t>(round % 4)];
    const int D = h * prm.margin / 100;
    // Random strokes in a box of 20 to 80 units, moved like Run moves them.
    const int size = 20 + static_cast<int>(rng() % 60);
    TraceBase<Point> working;
    const int strokes = 2 + static_cast<int>(rng() % 14);
    for (int s = 0; s < strokes; ++s) {
      const int points = 1 + static_cast<int>(rng() % 5);
      for (int k = 0; k < points; ++k) {
        working.PushBack(P(static_cast<int>(rng() % static_cast<unsigned>(size)),
                           static_cast<int>(rng() % static_cast<unsigned>(size))));
      }
      working.PushBackAttrib(1);
    }
    ShiftTrace(&working, D + 1, 3);
    TraceBase<Point> chains;
    ASSERT_TRUE(BasicLineSegmenter::BuildCentroidChains(working, &chains));

    CostImage fast;
    ASSERT_TRUE(segmenter.BuildStrokeImage(working, chains, h, &fast));
    const CostImage reference = ReferenceCostImage(working, chains, h, prm);
    ASSERT_EQ(reference.width, fast.width);
    ASSERT_EQ(reference.height, fast.height);
    ASSERT_EQ(Vec(reference.values), Vec(fast.values));

    for (int y0 = 0; y0 < fast.height; y0 += 1 + static_cast<int>(rng() % 5)) {
      MutableArray<int> seam;
      std::vector<int> expected;
      const bool accepted = ReferenceSeam(y0, h, fast, prm, &expected);
      ASSERT_EQ(accepted, segmenter.ExtractLineBand(y0, h, fast, &seam)) << y0;
      if (accepted) {
        ASSERT_EQ(expected, Vec(seam)) << y0;
      }
    }
  }
}

}  // namespace
}  // namespace varnel::hwr
