// The steps of the cursive line segmenter: the character width estimate, the
// defaults, the scaling by character width, the cost image, the blank bands
// and start rows, the seam search and the seam selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "hwr/src/hwr/feature_extractor/charwidth.h"
#include "hwr/src/hwr/geometry/raster.h"
#include "hwr/src/hwr/line_segmenter/cursive_line_segmenter.h"
#include "hwr/src/hwr/line_segmenter/line_cost_steps.h"
#include "hwr/src/hwr/tests/cursive_ink.h"
#include "hwr/src/hwr/tests/ink_builder.h"

namespace varnel::hwr {
namespace {

using testing::MakeTrace;
using testing::P;

// A stroke that is one piece from (x, y) to (x + w, y + h).
void AddPiece(int x, int y, int w, int h, TraceBase<Point>* ink) {
  ink->PushBack(P(x, y));
  ink->PushBack(P(x + w, y + h));
  // The stroke end is needed for the measurement: the last piece of an unclosed stroke gets no
  // width, as the open stroke case in PieceRules shows.
  ink->PushBackAttrib(1);
}

// Lays out one diagonal stroke per width, as high as it is wide, so that no piece falls under the
// long flat or tall thin rule. Widths {10, 20} give strokes from x = 0 to 10 and from x = 15 to
// 35, in the order of the list, which lets a test check that the record is sorted.
TraceBase<Point> PiecesOfWidths(const std::vector<int>& widths) {
  TraceBase<Point> ink;
  int x = 0;
  for (int w : widths) {
    AddPiece(x, 0, w, w, &ink);
    x += w + 5;
  }
  return ink;
}

// Covers the mean and the confidence steps of the estimate. The character width is 1.6 times the
// mean piece width, cut to an integer; three pieces give confidence 0, four to eight give 1, nine
// give 2.
TEST(CursiveCharWidth, WidthsAndConfidence) {
  struct Case {
    const char* aim;
    std::vector<int> widths;
    int char_width;
    int confidence;
    std::vector<int> sorted;
  };
  // With five widths the 8 and the 100 are left out: (10 + 11 + 12) / 3 = 11, times 1.6 is 17.6,
  // so 17. With four the mean takes in both ends: 100 / 4 = 25, times 1.6 is 40.
  const std::vector<Case> cases = {
      {"three equal widths", {10, 10, 10}, 16, 0, {10, 10, 10}},
      {"five: smallest and largest dropped", {8, 100, 10, 12, 11}, 17, 1, {8, 10, 11, 12, 100}},
      {"exactly four: none dropped", {10, 20, 30, 40}, 40, 1, {10, 20, 30, 40}},
      {"nine: reliable", {10, 10, 10, 10, 10, 10, 10, 10, 10}, 16, 2,
       {10, 10, 10, 10, 10, 10, 10, 10, 10}},
      {"eight: not yet reliable", {10, 10, 10, 10, 10, 10, 10, 10}, 16, 1,
       {10, 10, 10, 10, 10, 10, 10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    CharWidth::DataType record;
    EXPECT_EQ(0, CharWidth::Compute(PiecesOfWidths(c.widths), &record));
    EXPECT_EQ(c.char_width, record.char_width);
    EXPECT_EQ(c.confidence, record.confidence);
    // The record lists the widths in rising order and still holds those left out of the mean, such
    // as the 8 and the 100 of the second case.
    EXPECT_EQ(c.sorted, record.widths);
  }
}

// Checks which parts of a stroke count as a piece and what happens when none yields a width. These
// inks have at most three pieces, so the confidence stays 0.
TEST(CursiveCharWidth, PieceRules) {
  struct Case {
    const char* aim;
    TraceBase<Point> ink;
    std::vector<int> widths;
    int char_width;
  };
  TraceBase<Point> open_last;  // the last piece of an unclosed stroke is not measured
  open_last.PushBack(P(0, 0));
  open_last.PushBack(P(20, 20));
  // When no piece gives a width, 3/4 of the largest single extent becomes both the one listed
  // width and the character width, without the factor 1.6: 7 * 3 / 4 = 5, 100 * 3 / 4 = 75, 40 * 3
  // / 4 = 30. A measured piece does get the factor, so 20 becomes 32. With nothing measured the
  // list holds a single 0 and is not empty.
  const std::vector<Case> cases = {
      {"dots and short ticks: 3/4 of the largest extent", MakeTrace({{{0, 0}, {6, 4}}, {{20, 0}, {21, 7}}}),
       {5}, 5},
      {"long flat stroke gives no width", MakeTrace({{{0, 0}, {100, 20}}}), {75}, 75},
      {"tall thin stroke gives no width", MakeTrace({{{0, 0}, {5, 40}}}), {30}, 30},
      {"zigzag splits at each turning point",
       MakeTrace({{{0, 0}, {10, 20}, {20, 0}, {30, 20}}}), {10, 10, 10}, 16},
      {"a straight run through collinear points is one piece",
       MakeTrace({{{0, 0}, {5, 5}, {10, 10}, {20, 20}}}), {20}, 32},
      {"an unclosed last stroke is not measured", open_last, {0}, 0},
      {"no points", TraceBase<Point>(), {0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    CharWidth::DataType record;
    CharWidth::Compute(c.ink, &record);
    EXPECT_EQ(c.widths, record.widths);
    EXPECT_EQ(c.char_width, record.char_width);
    EXPECT_EQ(0, record.confidence);
  }
}

// Goes through the module interface: Run stores its record in the data map under the name
// "CharWidth", where later readers look it up by type and name. A null ink is reported as
// kInvalidArgument.
TEST(CursiveCharWidth, RunPublishes) {
  CharWidth module;
  DataMap data;
  TraceBase<Point> ink = PiecesOfWidths({10, 10, 10});
  EXPECT_EQ(kSuccess, module.Run(&ink, nullptr, &data));
  const CharWidth::DataType* record = data.FindModuleData<CharWidth::DataType>("CharWidth");
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(16, record->char_width);
  EXPECT_EQ(kInvalidArgument, module.Run(nullptr, nullptr, &data));
}

// Pins the defaults because the worked numbers in the tests below depend on them; a changed
// default also changes expected rows, costs and distances there.
TEST(CursiveLineSegmenterParameters, Defaults) {
  CursiveLineSegmenter segmenter;
  const auto& p = segmenter.parameters();
  EXPECT_EQ(250, p.max_extent);
  EXPECT_EQ(25, p.reference_height);
  EXPECT_EQ(10, p.min_reference_height);
  EXPECT_EQ(0, p.profile_strip_begin);
  EXPECT_EQ(35, p.profile_strip_end);
  EXPECT_EQ(250, p.line_pitch);
  EXPECT_EQ(200, p.max_band_height);
  // These two spacings are factors of the character height h: with h = 25 start rows must be 1.5 *
  // 25 = 37 rows apart and seam ends 0.5 * 25 = 12, both cut to whole rows.
  EXPECT_EQ(1.5f, p.separator_spacing);
  EXPECT_EQ(0.5f, p.seam_end_spacing);
  EXPECT_EQ(4, p.skeleton_proximity_weight);
  EXPECT_EQ(1000, p.skeleton_cost);
  EXPECT_EQ(10000, p.ink_cost);
  // A percentage of h: h = 25 gives D = 25 * 20 / 100 = 5, the reach of the ink and skeleton costs
  // and the number of rows added below the ink.
  EXPECT_EQ(20, p.margin);
  EXPECT_EQ(1, p.seam_bend_weight);
  EXPECT_EQ(3, p.seam_max_step);
  // Also a percentage of h: a seam may wander 10 * h rows up or down from its start row, 250 rows
  // for h = 25.
  EXPECT_EQ(1000, p.seam_window);
  EXPECT_EQ(5, p.horizontal_label_reach);
  EXPECT_EQ(3, p.vertical_label_reach);
  EXPECT_EQ(1000, p.horizontal_bridge_cost);
  EXPECT_EQ(1000, p.vertical_bridge_cost);
  EXPECT_EQ(12, p.min_stroke_count);
  // The basic segmenter keeps its own values.
  BasicLineSegmenter basic;
  EXPECT_EQ(220, basic.parameters().line_pitch);
  EXPECT_EQ(10000, basic.parameters().skeleton_cost);
}

// Ten pieces of width 25 (character width 40) inside a box of w x h, the
// box's corners set by one-point strokes.
TraceBase<Point> WidthFortyInk(int w, int h) {
  TraceBase<Point> ink;
  // Ten pieces are enough for a reliable width: 25 * 1.6 = 40. They fill x = 10 to 305 and y = 10
  // to 35, so w and h must be at least 305 and 35 for the corner strokes to set the bounds.
  for (int k = 0; k < 10; ++k) AddPiece(10 + 30 * k, 10, 25, 25, &ink);
  ink.PushBack(P(0, 0));
  ink.PushBackAttrib(1);
  ink.PushBack(P(w, h));
  ink.PushBackAttrib(1);
  return ink;
}

// Checks how the scale s is chosen and when scaling is refused. The reference height is 40 * s cut
// to an integer, kept between min_reference_height and reference_height.
TEST(CursiveLineSegmenterNormalize, ScaleLimits) {
  struct Case {
    const char* aim;
    int w;
    int h;
    bool ok;
    int reference;
  };
  // For 600 wide, 40 * 250 / 601 = 16.6 gives 16; the larger side counts as w + 1. For 2000 wide
  // the same rule would give 4, so the minimum of 10 takes over. For 320 wide it would give 31, so
  // 25 takes over. The height test uses the plain difference: 99 is below 2.5 * 40 = 100 and
  // fails, while 100 passes.
  const std::vector<Case> cases = {
      {"larger side limits the scale: s = 250 / 601", 600, 300, true, 16},
      {"never below min_reference_height: s = 10 / 40", 2000, 300, true, 10},
      {"small ink: the character width becomes 25", 320, 120, true, 25},
      {"lower than 2.5 character widths", 600, 99, false, -1},
      {"exactly 2.5 character widths is enough", 600, 100, true, 16},
  };
  CursiveLineSegmenter segmenter;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    const TraceBase<Point> ink = WidthFortyInk(c.w, c.h);
    CharWidth::DataType width;
    CharWidth::Compute(ink, &width);
    ASSERT_EQ(40, width.char_width);
    TraceBase<Point> out;
    // One point in the output and -1 in the height act as markers: a refused ink must leave both
    // as they were.
    out.PushBack(P(1, 1));
    int h = -1;
    EXPECT_EQ(c.ok, segmenter.NormalizeByCharWidth(ink, &out, &h));
    EXPECT_EQ(c.reference, h);
    if (!c.ok) {
      EXPECT_EQ(1u, out.Size());  // nothing written
      continue;
    }
    const Rect b = Trace::GetBound(out.GetRange());
    EXPECT_EQ(0, b.left);
    EXPECT_EQ(0, b.top);
  }
}

// Checks the copy point by point: neighbours that land on the same scaled position are merged, and
// attribute entries without the stroke-end bit are dropped.
TEST(CursiveLineSegmenterNormalize, PointsScaledCollapsedAndAttributesFiltered) {
  CursiveLineSegmenter segmenter;
  TraceBase<Point> ink = WidthFortyInk(2000, 300);  // s = 0.25
  // A stroke whose points fall together once scaled, with an attribute
  // entry without the stroke-end bit inside.
  ink.PushBack(P(100, 200));
  // With s = 0.25 the positions are cut, not rounded: (101, 201) and (102, 202) both land on (25,
  // 50), the same place as (100, 200), and (108, 200) lands on (27, 50). The attribute entry
  // between them must not keep the equal points apart.
  ink.PushBack(P(101, 201));
  ink.PushBack(testing::Attrib(4));
  ink.PushBack(P(102, 202));
  ink.PushBack(P(108, 200));
  ink.PushBackAttrib(1);
  TraceBase<Point> out;
  int h = 0;
  ASSERT_TRUE(segmenter.NormalizeByCharWidth(ink, &out, &h));
  const std::vector<testing::Xy> points = testing::Points(out);
  const std::vector<testing::Xy> tail(points.end() - 3, points.end());
  EXPECT_EQ((std::vector<testing::Xy>{{25, 50}, {27, 50}, {TraceBase<Point>::kAttribMark, 1}}),
            tail);
  for (const Point& p : out) {
    // The value of an attribute entry is held in y, so 1 means that the stroke-end bit is the only
    // one left.
    if (Trace::IsAttrib(p)) {
      EXPECT_EQ(1, p.y);
    }
  }
}

TEST(CursiveLineSegmenterNormalize, NoCharacterWidth) {
  CursiveLineSegmenter segmenter;
  TraceBase<Point> out;
  int h = 0;
  // Two one-point strokes have no extent, so there is no width to divide by; the call must return
  // false and leave the output empty.
  EXPECT_FALSE(segmenter.NormalizeByCharWidth(MakeTrace({{{0, 0}}, {{0, 0}}}), &out, &h));
  EXPECT_TRUE(out.Empty());
}

// The cost image transcribed cell by cell from its description.
CostImage ReferenceCostImage(const CursiveLineSegmenter& segmenter, const TraceBase<Point>& working,
                             const TraceBase<Point>& chains, int h) {
  // The rasters are indexed directly with ink coordinates, so the working ink must have no
  // negative ones. Bounds are inclusive, hence the + 1 in both sizes; D more rows lie below the
  // ink.
  const auto& prm = segmenter.parameters();
  const int D = h * prm.margin / 100;
  const Rect bound = Trace::GetBound(working.GetRange());
  const int W = bound.right + 1;
  const int H = bound.bottom + D + 1;
  StrokeImage ink;
  ink.width = W;
  ink.height = H;
  ink.pixels.Resize(static_cast<size_t>(W) * H, false);
  DrawTrace(working, StrokeRanges(working, -1), &ink, false, 1);
  auto at = [&](const StrokeImage& b, int x, int y) {
    return b.pixels[static_cast<size_t>(y) * W + x];
  };
  CostImage image;
  image.width = W;
  image.height = H;
  image.values.Resize(static_cast<size_t>(W) * H, 0);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      int v = 0;
      // Ink cost reaches upward and sideways: a pixel looks at ink in its own row and in the D / 2
      // - 1 rows below, up to D - 1 columns to either side, and takes the largest value. With D =
      // 5, ink at the pixel itself gives 10, ink one column away 9, ink one row below 8.
      for (int j = 0; j < D / 2; ++j) {
        for (int k = 0; k < D; ++k) {
          // Both sides are skipped as soon as one of them leaves the image, so in column 0 only k
          // = 0 counts, even if there is ink to the right. The comparison is exact, so this edge
          // rule has to match too.
          if (y + j >= H || x - k < 0 || x + k >= W) continue;
          if (at(ink, x + k, y + j) || at(ink, x - k, y + j)) v = std::max(v, 2 * D - 2 * j - k);
        }
      }
      image.At(x, y) += v;
    }
  }
  TraceBase<Point> skeleton;
  BuildChainSkeleton(working, chains, &skeleton);
  StrokeImage sk;
  sk.width = W;
  sk.height = H;
  sk.pixels.Resize(static_cast<size_t>(W) * H, false);
  DrawTrace(skeleton, StrokeRanges(skeleton, -1), &sk, false, 1);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      // The search runs outward and stops at the first hit, so the nearest skeleton row decides.
      // The value is assigned, not added: within D rows of the skeleton the ink cost is lost. With
      // D = 5 it is 20 on the skeleton and 16 one row away.
      for (int k = 0; k < D; ++k) {
        if (y - k < 0 || y + k >= H) continue;
        if (at(sk, x, y + k) || at(sk, x, y - k)) {
          image.At(x, y) = (D - k) * prm.skeleton_proximity_weight;
          break;
        }
      }
      // The flag has to be set after the loop, since the assignment above would wipe it out. It
      // shares the integer with the cost, so readers mask it off before they add costs up.
      if (at(sk, x, y)) image.At(x, y) |= CursiveLineSegmenter::kSkeletonFlag;
    }
  }
  return image;
}

// Lines of two words whose baselines lie 4 * h apart, leaning downhill and uphill in turn, so the
// skeleton is not just level runs. The first baseline at 2 * h leaves room for the ascenders,
// which are 2 * h high. A line has three strokes, as the second word carries a bar.
TraceBase<Point> Working(int lines, int h) {
  TraceBase<Point> ink;
  for (int k = 0; k < lines; ++k) {
    testing::CursiveLine l;
    l.baseline = 2 * h + k * 4 * h;
    l.words = 2;
    l.letters = 3;
    l.width = h;
    l.height = h;
    l.space = h;
    l.slope = k % 2 == 0 ? 5 : -5;
    testing::AddCursiveLine(l, &ink);
  }
  ShiftTrace(&ink, h * 20 / 100 + 1, 3);
  return ink;
}

TEST(CursiveLineSegmenterCostImage, MatchesTheDirectTranscription) {
  // These heights give D = 1, 2, 5 and 8, and so D / 2 = 0, 1, 2 and 4 rows of ink cost, including
  // the case with none.
  for (int h : {6, 10, 25, 40}) {
    SCOPED_TRACE("h = " + std::to_string(h));
    CursiveLineSegmenter segmenter;
    const TraceBase<Point> working = Working(3, h);
    TraceBase<Point> chains;
    ASSERT_TRUE(BasicLineSegmenter::BuildCentroidChains(working, &chains));
    CostImage image;
    ASSERT_TRUE(segmenter.BuildStrokeImage(working, chains, h, &image));
    const CostImage expected = ReferenceCostImage(segmenter, working, chains, h);
    ASSERT_EQ(expected.width, image.width);
    ASSERT_EQ(expected.height, image.height);
    // Differences are counted so that a mismatch gives one failure and not one per pixel. The flag
    // count makes sure that a skeleton was drawn at all; two images without one could agree and
    // prove little.
    int flagged = 0;
    int differing = 0;
    for (size_t i = 0; i < image.values.Size(); ++i) {
      differing += image.values[i] != expected.values[i] ? 1 : 0;
      flagged += (image.values[i] & CursiveLineSegmenter::kSkeletonFlag) != 0 ? 1 : 0;
    }
    EXPECT_EQ(0, differing);
    EXPECT_GT(flagged, 0);
    if (h < 10) {
      // D / 2 = 0: only skeleton nearness and flags.
      for (int v : image.values) {
        // For h = 6, D is 1, so the cost without the flag is 4 on the skeleton and 0 elsewhere.
        const int cost = v & ~CursiveLineSegmenter::kSkeletonFlag;
        EXPECT_EQ(0, cost % segmenter.parameters().skeleton_proximity_weight);
      }
    }
  }
}

TEST(CursiveLineSegmenterCostImage, NearnessReplacesInkBelow) {
  // h = 25, D = 5: ink in row 20, a skeleton (chain of one centred stroke)
  // in row 20 too; the pixel right above the ink within D rows of the
  // skeleton holds the nearness alone.
  CursiveLineSegmenter segmenter;
  const TraceBase<Point> working = MakeTrace({{{0, 20}, {30, 20}}, {{40, 20}, {60, 20}}});
  TraceBase<Point> chains;
  ASSERT_TRUE(BasicLineSegmenter::BuildCentroidChains(working, &chains));
  CostImage image;
  ASSERT_TRUE(segmenter.BuildStrokeImage(working, chains, 25, &image));
  EXPECT_EQ(26, image.height);  // bottom 20 + D 5 + 1
  // The ink one row below would give 2 * 5 - 2 = 8 here; 16 shows that the nearness took its
  // place, where a sum would be 24.
  EXPECT_EQ((5 - 1) * 4, image.At(10, 19));
  EXPECT_EQ(5 * 4 | CursiveLineSegmenter::kSkeletonFlag, image.At(10, 20));
  // Far from the skeleton: nothing.
  EXPECT_EQ(0, image.At(10, 5));
}

TEST(CursiveLineSegmenterBands, StartRowsDeepestFirstAndApart) {
  CursiveLineSegmenter segmenter;
  struct Case {
    const char* aim;
    std::vector<int> profile;
    std::vector<Pair<int, int>> gaps;
    int h;
    std::vector<int> rows;
  };
  std::vector<int> flat(120, 50);
  // Gives the flat profile of 50 with single rows lowered, so the least value in a gap is at a
  // known row.
  auto with = [&](std::initializer_list<std::pair<int, int>> dips) {
    std::vector<int> p = flat;
    for (auto [row, value] : dips) p[static_cast<size_t>(row)] = value;
    return p;
  };
  // Gaps are taken by their least value, and a row too close to one already chosen is dropped. In
  // the last case row 10 (value 0) comes first, then row 60 (2); row 40 (5) is 30 and 20 rows away
  // from them and goes; row 100 (9) is 40 rows from 60 and stays. The result is listed from top to
  // bottom, not by depth.
  const std::vector<Case> cases = {
      {"30 rows apart with h 25: only the deeper", with({{20, 3}, {50, 1}}),
       {{10, 30}, {40, 60}}, 25, {50}},
      {"37 rows apart: both", with({{20, 3}, {57, 1}}), {{10, 30}, {40, 60}}, 25, {20, 57}},
      {"first row of the least value", with({{12, 0}, {14, 0}}), {{10, 30}}, 25, {12}},
      {"three gaps, middle one too close", with({{10, 0}, {40, 5}, {60, 2}, {100, 9}}),
       {{5, 15}, {35, 45}, {55, 65}, {95, 110}}, 25, {10, 60, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    MutableArray<int> profile;
    for (int v : c.profile) profile.PushBack(v);
    MutableArray<Pair<int, int>> gaps;
    for (const auto& g : c.gaps) gaps.PushBack(g);
    MutableArray<int> rows;
    rows.PushBack(999);  // emptied first
    EXPECT_TRUE(segmenter.PlaceLineCenters(profile, gaps, c.h, &rows));
    EXPECT_EQ(c.rows, std::vector<int>(rows.begin(), rows.end()));
  }
}

// Records the gaps that reach PlaceLineCenters.
class GapRecorder : public CursiveLineSegmenter {
 public:
  bool PlaceLineCenters(const MutableArray<int>& profile, const MutableArray<Pair<int, int>>& bands,
                        int h, MutableArray<int>* start_rows) override {
    // The bands are copied before the base method runs, and assign replaces those of an earlier
    // call. FindLineBands has already split wide gaps when it gets here, which is what the test
    // needs to see.
    gaps.assign(bands.begin(), bands.end());
    return CursiveLineSegmenter::PlaceLineCenters(profile, bands, h, start_rows);
  }
  std::vector<Pair<int, int>> gaps;
};

TEST(CursiveLineSegmenterBands, WideGapHidingFaintLinesIsSplit) {
  // h = 10: two dense lines far apart with two faint lines of sparse ticks
  // between them, 12 rows tall and 28 rows apart. The blank band between
  // the dense lines is cut at the faint lines into the bands above, between
  // and below them.
  TraceBase<Point> ink;
  // The step sets how dense a line is: 4 gives 50 ticks across 200 columns, 40 gives only 5. A
  // line covers the rows top to top + 12. The lambda appends to ink by reference, so it can be
  // used again after Clear.
  auto line = [&](int top, int step) {
    for (int x = 0; x < 200; x += step) AddPiece(x, top, 2, 12, &ink);
  };
  line(10, 4);
  line(40, 40);
  line(80, 40);
  line(130, 4);
  GapRecorder segmenter;
  MutableArray<int> rows;
  ASSERT_TRUE(segmenter.FindLineBands(ink, 10, &rows));
  // True when some gap lies wholly inside [lo, hi]; a gap that sticks out on either side does not
  // count.
  auto has_gap = [](const std::vector<Pair<int, int>>& gaps, int lo, int hi) {
    for (const auto& g : gaps) {
      if (g.first >= lo && g.second <= hi) return true;
    }
    return false;
  };
  // The limits run from the last row of one line to two rows into the next: the first line ends at
  // 10 + 12 = 22 and the second starts at 40, which gives 22 to 42.
  EXPECT_TRUE(has_gap(segmenter.gaps, 22, 42));
  EXPECT_TRUE(has_gap(segmenter.gaps, 52, 82));
  EXPECT_TRUE(has_gap(segmenter.gaps, 92, 132));
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
  for (size_t i = 1; i < segmenter.gaps.size(); ++i) {
    EXPECT_LT(segmenter.gaps[i - 1].second, segmenter.gaps[i].first);
  }

  // Without the faint lines the band stays whole.
  ink.Clear();
  line(10, 4);
  line(130, 4);
  GapRecorder whole;
  ASSERT_TRUE(whole.FindLineBands(ink, 10, &rows));
  EXPECT_TRUE(has_gap(whole.gaps, 20, 132));
  // A gap cut at the former faint lines would have a middle part between rows 52 and 82, inside
  // these limits; the whole gap reaches beyond them.
  EXPECT_FALSE(has_gap(whole.gaps, 30, 120));
}

TEST(CursiveLineSegmenterBands, NoGapIsNoBand) {
  CursiveLineSegmenter segmenter;
  MutableArray<int> rows;
  // A single dot: a profile without any split.
  EXPECT_FALSE(segmenter.FindLineBands(MakeTrace({{{0, 0}}}), 10, &rows));
}

CostImage Blank(int w, int h) {
  CostImage image;
  image.width = w;
  image.height = h;
  image.values.Resize(static_cast<size_t>(w) * h, 0);
  return image;
}

// The seam search transcribed from its description, with GetCrossingPenalty.
SeparatorSeam ReferenceSeam(const CursiveLineSegmenter& s, const CostImage& image, int y0, int h) {
  // A column by column search over the window of rows around y0: cost[x][r] is the cheapest way
  // from y0 in column 0 to row top + r in column x, and from[x][r] is the row it came by. INF
  // marks cells not reached. y0 must be a row of the image, because it indexes the first column.
  const auto& prm = s.parameters();
  const int W = image.width;
  const int H = image.height;
  const int R = h * prm.seam_window / 100;
  const int top = std::max(y0 - R, 0);
  const int M = std::min(y0 + R + 1, H) - top;
  const int INF = 16777216;
  std::vector<std::vector<int>> cost(W, std::vector<int>(M, INF));
  std::vector<std::vector<int>> from(W, std::vector<int>(M, -1));
  cost[0][y0 - top] = 0;
  for (int x = 1; x < W; ++x) {
    for (int r = 0; r < M; ++r) {
      for (int j = std::max(r - prm.seam_max_step, 0); j < std::min(r + prm.seam_max_step + 1, M);
           ++j) {
        if (cost[x - 1][j] >= INF) continue;
        // Bends grow with the cube of the step: 1, 8 and 27 for one, two and three rows at weight
        // 1. A pixel's own cost is paid on entry, so the start pixel is free.
        const int d = std::abs(r - j);
        const long c = long{cost[x - 1][j]} + d * d * d * prm.seam_bend_weight +
                       (image.At(x, top + r) & ~CursiveLineSegmenter::kSkeletonFlag) +
                       s.GetCrossingPenalty(image, x - 1, top + j, x, top + r);
        // Strictly less keeps the topmost predecessor on a tie, as j rises. The seams are compared
        // row by row, so another tie rule could give an equally cheap but different path.
        if (c < INF && c < cost[x][r]) {
          cost[x][r] = static_cast<int>(c);
          from[x][r] = j;
        }
      }
    }
  }
  SeparatorSeam seam;
  int end = 0;
  int best = INF;
  for (int r = 0; r < M; ++r) {
    // Ties go to the topmost row here as well. The end row is counted from the top of the window,
    // whereas rows holds image rows.
    if (cost[W - 1][r] < best) {
      best = cost[W - 1][r];
      end = r;
    }
  }
  seam.end_row = end;
  seam.cost = best;
  std::vector<int> rows(W);
  int r = end;
  for (int x = W - 1; x >= 0; --x) {
    rows[x] = top + r;
    // Column 0 has no predecessor, so the walk ends there with r at the start row.
    if (from[x][r] >= 0) r = from[x][r];
  }
  for (int v : rows) seam.rows.PushBack(v);
  return seam;
}

TEST(CursiveLineSegmenterSeam, EdgeCases) {
  CursiveLineSegmenter segmenter;
  SeparatorSeam seam;
  // One column: [y0], cost 0, end_row y0 - top (top = 40 - 10 * 2 = 20).
  ASSERT_TRUE(segmenter.TraceSeparatorSeam(Blank(1, 100), 40, 2, &seam));
  EXPECT_EQ(std::vector<int>{40}, std::vector<int>(seam.rows.begin(), seam.rows.end()));
  EXPECT_EQ(0, seam.cost);
  EXPECT_EQ(20, seam.end_row);
  // A start row outside the image is refused.
  EXPECT_FALSE(segmenter.TraceSeparatorSeam(Blank(5, 10), 10, 2, &seam));
  EXPECT_FALSE(segmenter.TraceSeparatorSeam(Blank(5, 10), -1, 2, &seam));
}

TEST(CursiveLineSegmenterSeam, CrossingPenalty) {
  CursiveLineSegmenter segmenter;
  CostImage image = Blank(6, 6);
  image.At(3, 2) = CursiveLineSegmenter::kSkeletonFlag | 7;
  struct Case {
    int x0, y0, x1, y1, penalty;
  };
  // A step pays when the box spanned by its two ends holds a flagged pixel, whichever way it runs.
  // From (2, 0) to (3, 4) column 3 is covered in rows 0 to 4, which includes row 2; from (2, 3) to
  // (3, 5) only rows 3 to 5 are. The cost 7 beside the flag plays no part.
  for (const Case& c : std::vector<Case>{{2, 0, 3, 4, 1000},
                                         {3, 2, 4, 2, 1000},
                                         {4, 4, 3, 1, 1000},
                                         {2, 3, 3, 5, 0},
                                         {3, 0, 4, 1, 0},
                                         {0, 0, 1, 5, 0}}) {
    EXPECT_EQ(c.penalty, segmenter.GetCrossingPenalty(image, c.x0, c.y0, c.x1, c.y1))
        << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
  }
}

TEST(CursiveLineSegmenterSeam, DetoursAroundTheSkeletonThroughAGap) {
  // A skeleton wall in row 10 across the image except columns 20-24: a seam
  // from row 14 that must end above the wall (cheap rows there) passes the
  // gap instead of paying the crossing penalty.
  CursiveLineSegmenter segmenter;
  CostImage image = Blank(40, 30);
  for (int x = 0; x < 40; ++x) {
    if (x < 20 || x > 24) image.At(x, 10) = CursiveLineSegmenter::kSkeletonFlag;
    // Staying below the wall costs 9 * 50 = 450 in columns 31 to 39 and crossing it costs 1000,
    // while climbing from row 14 to row 9 through the gap takes five one-row steps, 5 in all.
    for (int y = 11; y < 30; ++y) image.At(x, y) = x > 30 ? 50 : 0;
  }
  SeparatorSeam seam;
  // h = 3 gives a window of 30 rows to either side, so it covers the whole image and does not
  // restrict the path.
  ASSERT_TRUE(segmenter.TraceSeparatorSeam(image, 14, 3, &seam));
  EXPECT_LT(seam.cost, 1000);
  EXPECT_LT(seam.rows[39], 10);
  for (int x = 0; x < 40; ++x) {
    if (seam.rows[x] <= 10) {
      EXPECT_TRUE(x >= 20) << x;
    }
  }
  const SeparatorSeam expected = ReferenceSeam(segmenter, image, 14, 3);
  EXPECT_EQ(std::vector<int>(expected.rows.begin(), expected.rows.end()),
            std::vector<int>(seam.rows.begin(), seam.rows.end()));
}

TEST(CursiveLineSegmenterSeam, MatchesTheDirectTranscriptionOnCostImages) {
  // The fixed seed makes the start rows the same on each run. They are drawn from the full image
  // height, so a seam may also start on ink or on a skeleton.
  std::mt19937 rng(7);
  for (int h : {6, 10, 25}) {
    CursiveLineSegmenter segmenter;
    const TraceBase<Point> working = Working(3, h);
    TraceBase<Point> chains;
    ASSERT_TRUE(BasicLineSegmenter::BuildCentroidChains(working, &chains));
    CostImage image;
    ASSERT_TRUE(segmenter.BuildStrokeImage(working, chains, h, &image));
    for (int trial = 0; trial < 4; ++trial) {
      const int y0 = static_cast<int>(rng() % static_cast<unsigned>(image.height));
      SCOPED_TRACE("h " + std::to_string(h) + ", y0 " + std::to_string(y0));
      SeparatorSeam seam;
      ASSERT_TRUE(segmenter.TraceSeparatorSeam(image, y0, h, &seam));
      const SeparatorSeam expected = ReferenceSeam(segmenter, image, y0, h);
      EXPECT_EQ(expected.cost, seam.cost);
      EXPECT_EQ(expected.end_row, seam.end_row);
      EXPECT_EQ(std::vector<int>(expected.rows.begin(), expected.rows.end()),
                std::vector<int>(seam.rows.begin(), seam.rows.end()));
      EXPECT_EQ(y0, seam.rows[0]);
    }
  }
}

// The same row is stored in both columns and in end_row, so the seam ends at last_row by either
// field.
SeparatorSeam SeamEnding(int last_row, int cost) {
  SeparatorSeam s;
  s.rows.PushBack(last_row);
  s.rows.PushBack(last_row);
  s.end_row = last_row;
  s.cost = cost;
  return s;
}

TEST(CursiveLineSegmenterSeam, CloseEndsKeepTheCheaper) {
  CursiveLineSegmenter segmenter;  // h 25: ends at least 12 rows apart
  struct Case {
    const char* aim;
    std::vector<std::pair<int, int>> seams;  // (last row, cost)
    std::vector<int> kept_rows;
  };
  // In the first two cases the ends are only 10 rows apart, so cost decides and input order does
  // not. In the chain, row 50 is dropped because of the cheaper row 40; once gone it no longer
  // counts against row 60, which is 20 rows from 40 and stays.
  const std::vector<Case> cases = {
      {"cheaper second survives", {{50, 300}, {60, 100}}, {60}},
      {"cheaper first survives", {{60, 100}, {50, 300}}, {60}},
      {"12 rows apart: both, top first", {{62, 100}, {50, 300}}, {50, 62}},
      {"chain: the middle one is dropped only by its kept neighbour",
       {{40, 5}, {50, 7}, {60, 6}}, {40, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    std::vector<SeparatorSeam> seams;
    for (auto [row, cost] : c.seams) seams.push_back(SeamEnding(row, cost));
    std::vector<const SeparatorSeam*> kept;
    segmenter.KeepSeparatedSeams(&seams, 25, &kept);
    std::vector<int> rows;
    for (const SeparatorSeam* s : kept) rows.push_back(s->rows[1]);
    EXPECT_EQ(c.kept_rows, rows);
  }
}

}  // namespace
}  // namespace varnel::hwr
