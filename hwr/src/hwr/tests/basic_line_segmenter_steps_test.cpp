// The basic line segmenter's parameters, the single-line fall-backs of Run,
// the normalisation and scaling of the working ink and the centroid chains.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "hwr/src/hwr/line_segmenter/basic_line_segmenter.h"
#include "hwr/src/hwr/tests/ink_builder.h"
#include "hwr/src/hwr/tests/line_ink.h"

namespace varnel::hwr {
namespace {

using testing::Attrib;
using testing::MakeTrace;
using testing::P;
using testing::Points;
using testing::Xy;

TEST(BasicLineSegmenterParameters, DefaultsAndReset) {
  const BasicLineSegmenter segmenter;
  const BasicLineSegmenter::Parameters& p = segmenter.parameters();
  const std::vector<std::pair<const char*, int>> expected = {
      {"max_extent", 250},
      {"reference_height", 25},
      {"profile_strip_begin", 0},
      {"profile_strip_end", 35},
      {"line_pitch", 220},
      {"max_band_height", 200},
      {"skeleton_proximity_weight", 4},
      {"skeleton_cost", 10000},
      {"ink_cost", 10000},
      {"margin", 40},
      {"seam_bend_weight", 2},
      {"seam_max_step", 1},
      {"seam_window", 1000},
      {"horizontal_label_reach", 5},
      {"vertical_label_reach", 3},
      {"horizontal_bridge_cost", 1000},
      {"vertical_bridge_cost", 1000},
      {"min_stroke_count", 12},
  };
  const std::vector<int> actual = {p.max_extent,
                                   p.reference_height,
                                   p.profile_strip_begin,
                                   p.profile_strip_end,
                                   p.line_pitch,
                                   p.max_band_height,
                                   p.skeleton_proximity_weight,
                                   p.skeleton_cost,
                                   p.ink_cost,
                                   p.margin,
                                   p.seam_bend_weight,
                                   p.seam_max_step,
                                   p.seam_window,
                                   p.horizontal_label_reach,
                                   p.vertical_label_reach,
                                   p.horizontal_bridge_cost,
                                   p.vertical_bridge_cost,
                                   p.min_stroke_count};
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].second, actual[i]) << expected[i].first;
  }

  // The cursive segmenter's entries are left as they are.
  BasicLineSegmenter::Parameters q;
  q.min_reference_height = 7;
  q.separator_spacing = 1.5f;
  q.seam_end_spacing = 2.5f;
  q.max_extent = 1;
  BasicLineSegmenter::ResetParameters(&q);
  EXPECT_EQ(250, q.max_extent);
  EXPECT_EQ(7, q.min_reference_height);
  EXPECT_EQ(1.5f, q.separator_spacing);
  EXPECT_EQ(2.5f, q.seam_end_spacing);
}

// A subclass replaces single steps; Run calls them through the class.
class NoBandSegmenter : public BasicLineSegmenter {
 public:
  bool FindLineBands(const TraceBase<Point>&, int, MutableArray<int>*) override {
    ++calls;
    return false;
  }
  int calls = 0;
};

class RowZeroSeamSegmenter : public BasicLineSegmenter {
 public:
  // Every seam is a straight line along row `row`.
  bool ExtractLineBand(int, int, const CostImage& image, MutableArray<int>* seam) override {
    seam->Resize(static_cast<size_t>(image.width), row);
    return true;
  }
  int row = 0;
};

TraceBase<Point> TwoLines() {
  TraceBase<Point> ink;
  testing::AddLine({0, 50, 10}, &ink);
  testing::AddLine({0, 150, 10}, &ink);
  return ink;
}

std::vector<unsigned int> Iota(unsigned int n);

TEST(BasicLineSegmenterRun, StepsAreReplaceable) {
  NoBandSegmenter no_band;
  std::vector<TraceLine> lines;
  ASSERT_EQ(kSuccess, no_band.Run(TwoLines(), &lines));
  EXPECT_EQ(1, no_band.calls);
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(20u, lines[0].stroke_indices.size());

  // Seams all along the top row: every stroke lies below them, in one slot;
  // the writing going back left and down to the second line still splits
  // that slot into the two lines.
  RowZeroSeamSegmenter top_seams;
  ASSERT_EQ(kSuccess, top_seams.Run(TwoLines(), &lines));
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(Iota(10), lines[0].stroke_indices);
  EXPECT_EQ(std::vector<unsigned int>({10, 11, 12, 13, 14, 15, 16, 17, 18, 19}),
            lines[1].stroke_indices);
}

std::vector<unsigned int> Iota(unsigned int n) {
  std::vector<unsigned int> v(n);
  for (unsigned int i = 0; i < n; ++i) v[i] = i;
  return v;
}

// Two lines of `per_line` letters each, far apart.
TraceBase<Point> TwoLinesOf(int per_line) {
  TraceBase<Point> ink;
  testing::AddLine({0, 50, per_line}, &ink);
  testing::AddLine({0, 150, per_line}, &ink);
  return ink;
}

TEST(BasicLineSegmenterRun, StrokeCountDecidesWhetherToSegment) {
  struct Case {
    const char* aim;
    TraceBase<Point> ink;
    size_t lines;
  };
  TraceBase<Point> eleven = TwoLinesOf(6);
  eleven.Resize(eleven.Size() - 1);  // 11 closed strokes, an open last one
  TraceBase<Point> eleven_only = TwoLinesOf(6);
  // Drop the last stroke entirely: 11 strokes over two lines.
  {
    const StrokeRanges strokes(eleven_only, 1);
    eleven_only.Resize(static_cast<size_t>(strokes[10].last - eleven_only.Data()) + 1);
  }
  const std::vector<Case> cases = {
      {"11 strokes laid out as two lines stay one line", eleven_only, 1},
      {"12 strokes are segmented", TwoLinesOf(6), 2},
      {"11 stroke-end entries and an open last stroke count 12", eleven, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    BasicLineSegmenter segmenter;
    std::vector<TraceLine> lines;
    ASSERT_EQ(kSuccess, segmenter.Run(c.ink, &lines));
    EXPECT_EQ(c.lines, lines.size());
    if (c.lines == 1) {
      EXPECT_EQ(Iota(11), lines[0].stroke_indices);
    }
  }
}

TEST(BasicLineSegmenterRun, UnreadableStructureGivesOneLine) {
  // Twelve dots on one row: reference height 0.
  TraceBase<Point> dots;
  for (int i = 0; i < 12; ++i) {
    dots.PushBack(P(10 * i, 5));
    dots.PushBack(Attrib(1));
  }
  // Twelve strokes too narrow for several lines: 30 units wide, strokes 50
  // high (scaled, the ink would be 15 units wide).
  TraceBase<Point> narrow;
  for (int i = 0; i < 12; ++i) {
    const int x = (i % 2) * 30;
    const int y = (i / 2) * 35;
    narrow.PushBack(P(x, y));
    narrow.PushBack(P(x, y + 50));
    narrow.PushBack(Attrib(1));
  }
  // Twelve letters on one row: seams only in the margins.
  TraceBase<Point> one_row;
  testing::AddLine({0, 40, 12}, &one_row);
  for (const auto& [aim, ink] : std::vector<std::pair<const char*, TraceBase<Point>>>{
           {"dots", dots}, {"narrow", narrow}, {"one row", one_row}}) {
    SCOPED_TRACE(aim);
    BasicLineSegmenter segmenter;
    std::vector<TraceLine> lines;
    ASSERT_EQ(kSuccess, segmenter.Run(ink, &lines));
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(Iota(12), lines[0].stroke_indices);
    EXPECT_EQ(Points(ink), Points(lines[0].trace));
  }
}

TEST(BasicLineSegmenterRun, EmptyStrokeFailsWithoutLines) {
  TraceBase<Point> ink = TwoLines();
  const Point end = Attrib(1);
  ink.Insert(18, &end, 1);  // a second stroke-end entry after stroke 0
  ASSERT_TRUE(Trace::IsAttrib(ink[17]));
  ASSERT_TRUE(Trace::IsAttrib(ink[18]));
  BasicLineSegmenter segmenter;
  std::vector<TraceLine> lines(1);
  EXPECT_EQ(kFailure, segmenter.Run(ink, &lines));
  EXPECT_TRUE(lines.empty());
}

TEST(BasicLineSegmenterNormalize, FitsTheInkIntoMaxExtent) {
  BasicLineSegmenter segmenter;
  TraceBase<Point> working;

  // 400 x 100: one uniform scale to a width of 250, moved to the origin.
  const TraceBase<Point> wide = MakeTrace({{{0, 0}, {400, 100}}, {{200, 50}}});
  EXPECT_TRUE(segmenter.NormalizeTrace(wide, &working));
  EXPECT_EQ((std::vector<Xy>{
                {0, 0}, {250, 63}, {Trace::kAttribMark, 1}, {125, 32}, {Trace::kAttribMark, 1}}),
            Points(working));

  // 100 x 500: scaled to a height of 250.
  const TraceBase<Point> tall = MakeTrace({{{1000, 1000}, {1100, 1500}}});
  segmenter.NormalizeTrace(tall, &working);
  EXPECT_EQ((std::vector<Xy>{{0, 0}, {50, 250}, {Trace::kAttribMark, 1}}), Points(working));

  // 100 x 100 keeps its coordinates; entries without the stroke-end bit go.
  TraceBase<Point> fits = MakeTrace({{{1000, 1000}, {1100, 1100}}});
  const Point no_end = Attrib(4);  // an attribute entry without the stroke-end bit
  fits.Insert(1, &no_end, 1);
  fits.PushBack(P(1050, 1050));
  fits.PushBack(Attrib(5));
  segmenter.NormalizeTrace(fits, &working);
  EXPECT_EQ((std::vector<Xy>{{1000, 1000},
                             {1100, 1100},
                             {Trace::kAttribMark, 1},
                             {1050, 1050},
                             {Trace::kAttribMark, 5}}),
            Points(working));
}

TEST(BasicLineSegmenterNormalize, ScaleToReferenceHeight) {
  BasicLineSegmenter segmenter;
  struct Case {
    const char* aim;
    int width;
    bool scaled;
    std::vector<Xy> after;
  };
  // h = 50 on a 100-high ink: sh = 50. The width decides: sw = 25 * w / 50.
  const std::vector<Case> cases = {
      {"30 wide: sw 15, 225 <= 250", 30, false, {{0, 0}, {30, 100}, {Trace::kAttribMark, 1}}},
      {"40 wide: sw 20, 300 > 250", 40, true, {{0, 0}, {20, 50}, {Trace::kAttribMark, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    TraceBase<Point> working = MakeTrace({{{0, 0}, {c.width, 100}}});
    int h = 50;
    EXPECT_EQ(c.scaled, segmenter.ScaleToReferenceHeight(&working, &h));
    EXPECT_EQ(c.scaled ? 25 : 50, h);
    EXPECT_EQ(c.after, Points(working));
  }
}

TEST(BasicLineSegmenterNormalize, ShiftTraceAndCloseLastStroke) {
  const TraceBase<Point> ink = MakeTrace({{{10, 20}, {30, 40}}});
  struct Case {
    int m;
    int flags;
    std::vector<Xy> after;
  };
  const std::vector<Case> cases = {
      {5, 1, {{0, 20}, {20, 40}, {Trace::kAttribMark, 1}}},
      {5, 2, {{10, 5}, {30, 25}, {Trace::kAttribMark, 1}}},
      {5, 3, {{0, 5}, {20, 25}, {Trace::kAttribMark, 1}}},
      {0, 0, {{10, 20}, {30, 40}, {Trace::kAttribMark, 1}}},
  };
  for (const Case& c : cases) {
    TraceBase<Point> t(ink);
    ShiftTrace(&t, c.m, c.flags);
    EXPECT_EQ(c.after, Points(t)) << "flags " << c.flags;
  }

  TraceBase<Point> empty;
  EXPECT_FALSE(CloseLastStroke(&empty));
  EXPECT_TRUE(empty.Empty());
  TraceBase<Point> open;
  open.PushBack(P(1, 2));
  EXPECT_TRUE(CloseLastStroke(&open));
  EXPECT_EQ((std::vector<Xy>{{1, 2}, {Trace::kAttribMark, 1}}), Points(open));
  open[1].y = 4;
  EXPECT_TRUE(CloseLastStroke(&open));
  EXPECT_EQ((std::vector<Xy>{{1, 2}, {Trace::kAttribMark, 5}}), Points(open));
}

TEST(BasicLineSegmenterChains, CentresChainedWhilePenUpJumpsStayShort) {
  // Jumps 2 and 80; the long-jump mean is 80, the mean stroke length
  // (10 + 8 + 10) / 3 = 9, so d = 9 and only the second jump ends a chain.
  const TraceBase<Point> working =
      MakeTrace({{{0, 0}, {10, 0}}, {{12, 0}, {20, 0}}, {{100, 0}, {110, 0}}});
  TraceBase<Point> chains;
  ASSERT_TRUE(BasicLineSegmenter::BuildCentroidChains(working, &chains));
  EXPECT_EQ((std::vector<Xy>{
                {5, 0}, {16, 0}, {Trace::kAttribMark, 1}, {105, 0}, {Trace::kAttribMark, 1}}),
            Points(chains));
  for (const Point& p : chains) EXPECT_EQ(0, p.z);

  // Centres truncate toward zero.
  ASSERT_TRUE(BasicLineSegmenter::BuildCentroidChains(
      MakeTrace({{{-3, -3}, {0, 0}}, {{1, 1}, {2, 4}}}), &chains));
  EXPECT_EQ((std::vector<Xy>{{-1, -1}, {1, 2}, {Trace::kAttribMark, 1}}), Points(chains));

  // A trace that starts with an attribute entry: the entry never separates
  // and is no point of the first stroke (d = min(3, (2 + 0) / 2): the jump
  // of 3 ends the chain).
  TraceBase<Point> leading = MakeTrace({{{4, 4}, {6, 6}}, {{8, 8}}});
  const Point start = Attrib(1);
  leading.Insert(0, &start, 1);
  ASSERT_TRUE(BasicLineSegmenter::BuildCentroidChains(leading, &chains));
  EXPECT_EQ((std::vector<Xy>{{5, 5}, {Trace::kAttribMark, 1}, {8, 8}, {Trace::kAttribMark, 1}}),
            Points(chains));

  EXPECT_FALSE(BasicLineSegmenter::BuildCentroidChains(MakeTrace({{{0, 0}, {1, 1}}}), &chains));
  TraceBase<Point> with_empty = MakeTrace({{{0, 0}, {1, 1}}, {{5, 5}}});
  with_empty.Insert(3, &with_empty[2], 1);
  EXPECT_FALSE(BasicLineSegmenter::BuildCentroidChains(with_empty, &chains));
}

TEST(BasicLineSegmenterChains, PenUpAndStrokeLengthMeans) {
  struct Case {
    const char* aim;
    TraceBase<Point> ink;
    int long_pen_up;
    int mean_length;
  };
  const std::vector<Case> cases = {
      {"no stroke", TraceBase<Point>(), 0, 0},
      {"one stroke: no jump", MakeTrace({{{0, 0}, {3, 4}}}), 0, 5},
      {"one jump of 5", MakeTrace({{{0, 0}, {3, 4}}, {{6, 8}, {12, 16}, {12, 17}}}), 5, 8},
      // Jumps 20, 5, 10 sorted 5, 10, 20: the last third is {20}.
      {"jumps 20 5 10", MakeTrace({{{0, 0}}, {{20, 0}}, {{25, 0}}, {{35, 0}}}), 20, 0},
      // Six jumps 1..6: first = 4, mean of 5 and 6 = 5.
      {"six jumps",
       MakeTrace({{{0, 0}}, {{1, 0}}, {{3, 0}}, {{6, 0}}, {{10, 0}}, {{15, 0}}, {{21, 0}}}), 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    EXPECT_EQ(c.long_pen_up, BasicLineSegmenter::GetLongPenUpDistance(StrokeRanges(c.ink, -1)));
    EXPECT_EQ(c.mean_length, BasicLineSegmenter::GetMeanStrokeLength(c.ink));
  }
}

}  // namespace
}  // namespace varnel::hwr
