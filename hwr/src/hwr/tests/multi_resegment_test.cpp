// Common segmentation of a chunk: boundary numbering from the cell extents of
// all lattices, and every lattice rebuilt over the common boundaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwr/src/hwr/recognizer/multi/block_aligner.h"
#include "hwr/src/hwr/tests/multi_lattice_builder.h"

namespace varnel::hwr {
namespace {

using namespace multi_testing;
using Map = BlockAligner::BoundaryMap;

struct ResegmentCase {
  std::string aim;
  std::vector<Group> chunk;
  Map boundaries;                        // expected result of CollectBoundaries
  std::vector<std::vector<Span>> spans;  // expected non-empty cells per output lattice
};

class ResegmentTableTest : public ::testing::TestWithParam<ResegmentCase> {};

TEST_P(ResegmentTableTest, BoundariesAndRebuiltCells) {
  const ResegmentCase& c = GetParam();
  const BlockAligner aligner;
  Map map;
  ASSERT_TRUE(aligner.CollectBoundaries(c.chunk, &map));
  EXPECT_EQ(c.boundaries, map);

  std::vector<Group> out;
  ASSERT_TRUE(aligner.Resegment(map, c.chunk, &out));
  const unsigned long d = map.empty() ? 0 : static_cast<unsigned long>(map.rbegin()->second);
  ASSERT_EQ(c.chunk.size(), out.size());
  std::vector<std::vector<Span>> spans;
  for (const Group& lattice : out) {
    EXPECT_EQ(d, lattice.Dimension());
    EXPECT_EQ(d * (d + 1) / 2, lattice.cells.size());
    spans.push_back(Spans(lattice));
  }
  EXPECT_EQ(c.spans, spans);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResegmentTableTest,
    ::testing::Values(
        // A two-segment and a one-segment reading of the same ink: the
        // intervals (min, 10), (min, 12), (21, 30), (41, max), (42, max)
        // get the indices 0, 1, 2, 3, 3.
        ResegmentCase{"two segments against one",
                      {MakeGroup(2, {{0, 0, 10, 20}, {1, 1, 30, 40}, {0, 1, 10, 40}}),
                       MakeGroup(1, {{0, 0, 12, 41}})},
                      {{kMin, 0}, {21, 2}, {41, 3}, {42, 3}},
                      {{{0, 1, 10, 20}, {0, 2, 10, 40}, {2, 2, 30, 40}}, {{0, 2, 12, 41}}}},
        // Equal extents give equal intervals and equal positions.
        ResegmentCase{"same extents",
                      {MakeGroup(2, {{0, 0, 0, 9}, {1, 1, 20, 30}}),
                       MakeGroup(2, {{0, 0, 0, 9}, {1, 1, 20, 30}})},
                      {{kMin, 0}, {10, 1}, {31, 2}},
                      {{{0, 0, 0, 9}, {1, 1, 20, 30}}, {{0, 0, 0, 9}, {1, 1, 20, 30}}}},
        // Gaps (10, 20) and (19, 20) overlap by 1: one boundary.
        ResegmentCase{"overlap by one shares a boundary",
                      {MakeGroup(2, {{0, 0, 0, 9}, {1, 1, 20, 30}}),
                       MakeGroup(2, {{0, 0, 0, 18}, {1, 1, 20, 30}})},
                      {{kMin, 0}, {10, 1}, {19, 1}, {31, 2}},
                      {{{0, 0, 0, 9}, {1, 1, 20, 30}}, {{0, 0, 0, 18}, {1, 1, 20, 30}}}},
        // Gaps (10, 20) and (20, 20) only touch: two boundaries, so the
        // second reading's first segment ends one boundary later.
        ResegmentCase{"touching gaps are two boundaries",
                      {MakeGroup(2, {{0, 0, 0, 9}, {1, 1, 20, 30}}),
                       MakeGroup(2, {{0, 0, 0, 19}, {1, 1, 20, 30}})},
                      {{kMin, 0}, {10, 1}, {20, 2}, {31, 3}},
                      {{{0, 0, 0, 9}, {1, 2, 20, 30}}, {{0, 1, 0, 19}, {2, 2, 20, 30}}}},
        // (min, 0) and (min, 5): 0 - min wraps negative, so the index
        // advances although min keeps 0; index 1 is carried by no key and
        // the output has an empty row and column.
        ResegmentCase{"line starts wrap and leave an unused index",
                      {MakeGroup(1, {{0, 0, 0, 10}}), MakeGroup(1, {{0, 0, 5, 10}})},
                      {{kMin, 0}, {11, 2}},
                      {{{0, 1, 0, 10}}, {{0, 1, 5, 10}}}},
        // (min, -5) and (min, 0): -5 - min does not wrap, one boundary.
        ResegmentCase{"negative left edges share the line start",
                      {MakeGroup(1, {{0, 0, -5, 10}}), MakeGroup(1, {{0, 0, 0, 10}})},
                      {{kMin, 0}, {11, 1}},
                      {{{0, 0, -5, 10}}, {{0, 0, 0, 10}}}},
        // Cell (1, 1) ends at x 30 inside the longer span (0, 1) that ends
        // at 40; no interval starts at 31, so the cell is left out.
        ResegmentCase{
            "cell without a boundary key is left out",
            {MakeGroup(3, {{0, 0, 0, 10}, {0, 1, 0, 40}, {1, 1, 20, 30}, {2, 2, 50, 60}})},
            {{kMin, 0}, {11, 1}, {41, 2}, {61, 3}},
            {{{0, 0, 0, 10}, {0, 1, 0, 40}, {2, 2, 50, 60}}}},
        // Segment 1 lies inside segment 0: its end index (0) is below its
        // row's start (2), and the symmetric cell (0, 2) receives it.
        ResegmentCase{
            "end before start lands in the mirrored cell",
            {MakeGroup(2, {{0, 0, 0, 50}, {1, 1, 20, 30}}), MakeGroup(1, {{0, 0, 0, 70}})},
            {{kMin, 0}, {31, 1}, {51, 2}, {71, 3}},
            {{{0, 1, 0, 50}, {0, 2, 20, 30}}, {{0, 2, 0, 70}}}},
        // No non-empty span ends with segment 1, so row 2 has no start of
        // its own: its cell (2, 2) is left out instead of landing at start 0,
        // where it replaced the span (0, 2) over the whole ink.
        ResegmentCase{"row no span leads into is left out",
                      {MakeGroup(3, {{0, 0, 0, 10}, {0, 2, 0, 60}, {2, 2, 50, 60}})},
                      {{kMin, 0}, {61, 1}},
                      {{{0, 0, 0, 60}}}},
        // Alone, the same two-segment lattice has D = 2: its second row
        // starts at index 2 and is left out.
        ResegmentCase{"start at the dimension is left out",
                      {MakeGroup(2, {{0, 0, 0, 50}, {1, 1, 20, 30}})},
                      {{kMin, 0}, {31, 1}, {51, 2}},
                      {{{0, 1, 0, 50}}}},
        // A single-segment reading is re-expressed over the boundaries of a
        // three-segment one.
        ResegmentCase{
            "single segment over three",
            {MakeGroup(3, {{0, 0, 0, 9}, {1, 1, 15, 29}, {2, 2, 35, 50}, {0, 2, 0, 50}}),
             MakeGroup(1, {{0, 0, 0, 50}})},
            {{kMin, 0}, {10, 1}, {30, 2}, {51, 3}},
            {{{0, 0, 0, 9}, {0, 2, 0, 50}, {1, 1, 15, 29}, {2, 2, 35, 50}}, {{0, 2, 0, 50}}}},
        // No non-empty cell anywhere: no boundary, lattices of dimension 0.
        ResegmentCase{"empty cells only", {Group(2), Group(0)}, {}, {{}, {}}},
        ResegmentCase{"no lattice", {}, {}, {}}),
    [](const ::testing::TestParamInfo<ResegmentCase>& info) {
      std::string name;
      for (char ch : info.param.aim) name += (ch == ' ' || ch == '-') ? '_' : ch;
      return name;
    });

TEST(ResegmentTest, CopiesEveryFieldOfACell) {
  // Cell copies carry candidates, box, flag, stroke indices and weight.
  Group a = MakeGroup(2, {{0, 0, 10, 20}, {1, 1, 30, 40}});
  RecoBlock& source = a.At(1, 1);
  source.candidates = {Cand(L"ab", 1234.5, {3, 4})};
  source.box = Rect{30, -7, 40, 99};
  source.flag = 7;
  source.strokes = {3, 4};
  source.weight = 0.25;

  const BlockAligner aligner;
  Map map;
  const std::vector<Group> chunk = {a};
  aligner.CollectBoundaries(chunk, &map);
  std::vector<Group> out = {Group(5)};  // replaced, not appended to
  ASSERT_TRUE(aligner.Resegment(map, chunk, &out));
  ASSERT_EQ(1u, out.size());
  const RecoBlock& copy = out[0].At(1, 1);
  ASSERT_EQ(1u, copy.candidates.size());
  EXPECT_EQ(L"ab", copy.candidates[0].text);
  EXPECT_EQ(1234.5, copy.candidates[0].score);
  EXPECT_EQ((std::vector<unsigned int>{3, 4}), copy.candidates[0].strokes);
  EXPECT_EQ((Rect{30, -7, 40, 99}), copy.box);
  EXPECT_EQ(7, copy.flag);
  EXPECT_EQ((std::vector<unsigned int>{3, 4}), copy.strokes);
  EXPECT_EQ(0.25, copy.weight);

  // Cells no lattice cell reaches are empty default cells.
  const RecoBlock& blank = out[0].At(0, 1);
  EXPECT_TRUE(blank.Empty());
  EXPECT_EQ(Rect{}, blank.box);
  EXPECT_EQ(0, blank.flag);
  EXPECT_TRUE(blank.strokes.empty());
  EXPECT_EQ(1.0, blank.weight);
}

TEST(ResegmentTest, CollectBoundariesReplacesAnEarlierMap) {
  const BlockAligner aligner;
  Map map = {{-3, 9}, {500, 7}};
  aligner.CollectBoundaries({MakeGroup(1, {{0, 0, 0, 10}})}, &map);
  EXPECT_EQ((Map{{kMin, 0}, {11, 1}}), map);
}

TEST(ResegmentTest, RightEdgeAtTheLargestXFails) {
  // Cell (1, 1) of the first lattice ends at 2147483647: its key wraps to
  // -2147483648, index 0, so its end index is -1 while its row starts at 1
  // below the dimension 2.
  const std::vector<Group> chunk = {MakeGroup(2, {{0, 0, 0, 10}, {1, 1, 20, kMax}}),
                                    MakeGroup(1, {{0, 0, 0, 100}})};
  const BlockAligner aligner;
  Map map;
  aligner.CollectBoundaries(chunk, &map);
  EXPECT_EQ((Map{{kMin, 0}, {11, 1}, {101, 2}}), map);
  std::vector<Group> out;
  EXPECT_FALSE(aligner.Resegment(map, chunk, &out));
}

TEST(ResegmentTest, NegativeStartIndexFails) {
  // A map whose indices are not from CollectBoundaries: row 1 starts at -1.
  const std::vector<Group> chunk = {MakeGroup(2, {{0, 0, 0, 10}, {1, 1, 20, 30}})};
  const Map map = {{kMin, 0}, {11, -1}, {31, 2}};
  const BlockAligner aligner;
  std::vector<Group> out;
  EXPECT_FALSE(aligner.Resegment(map, chunk, &out));
}

}  // namespace
}  // namespace varnel::hwr
