// Block aligner: gaps between word groups, the reference cuts, joined word
// groups and the chunks appended to the aligned array.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwr/src/hwr/recognizer/multi/block_aligner.h"
#include "hwr/src/hwr/tests/multi_lattice_builder.h"

namespace varnel::hwr {
namespace {

using namespace multi_testing;

// One lattice of a chunk as the tests see it.
struct LatticeView {
  unsigned long dimension = 0;
  std::vector<Span> spans;

  friend bool operator==(const LatticeView&, const LatticeView&) = default;
  friend std::ostream& operator<<(std::ostream& out, const LatticeView& v) {
    out << "dim " << v.dimension << " {";
    for (const Span& s : v.spans) out << s;
    return out << "}";
  }
};

using ChunkView = std::vector<LatticeView>;

std::vector<ChunkView> View(const LatticeResultSet& aligned) {
  std::vector<ChunkView> out;
  for (const std::vector<Group>& chunk : aligned) {
    ChunkView view;
    for (const Group& lattice : chunk) view.push_back({lattice.Dimension(), Spans(lattice)});
    out.push_back(view);
  }
  return out;
}

struct AlignCase {
  std::string aim;
  std::vector<LineLattice> lines;  // one line lattice per sub-recognizer
  std::vector<ChunkView> chunks;   // expected aligned array
};

class AlignTableTest : public ::testing::TestWithParam<AlignCase> {};

TEST_P(AlignTableTest, Chunks) {
  const AlignCase& c = GetParam();
  const BlockAligner aligner;
  LatticeResultSet aligned;
  ASSERT_EQ(kSuccess, aligner.Align(MakeSet(c.lines), &aligned));
  EXPECT_EQ(c.chunks, View(aligned));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AlignTableTest,
    ::testing::Values(
        // Three words against two: sub-recognizer 1 (one gap) is the
        // reference; its gap (120, 150) matches gap 1 of sub-recognizer 0
        // (overlap 30) and not gap 0 (overlap -40).
        AlignCase{"three words against two",
                  {{Word(0, 50), Word(80, 120), Word(150, 200)}, {Word(0, 120), Word(150, 200)}},
                  {{{2, {{0, 0, 0, 50}, {1, 1, 80, 120}}}, {2, {{0, 1, 0, 120}}}},
                   {{1, {{0, 0, 150, 200}}}, {1, {{0, 0, 150, 200}}}}}},
        // One word group: no gap, so the whole line is one chunk.
        AlignCase{"one word group aligns the whole line",
                  {{Word(0, 50), Word(80, 120)}, {Word(0, 120)}},
                  {{{2, {{0, 0, 0, 50}, {1, 1, 80, 120}}}, {2, {{0, 1, 0, 120}}}}}},
        // A sub-recognizer that recognized nothing sees no gap either.
        AlignCase{"empty line lattice aligns the whole line",
                  {{Word(0, 50), Word(100, 150)}, {}},
                  {{{2, {{0, 0, 0, 50}, {1, 1, 100, 150}}}, {2, {}}}}},
        // R = 1: every gap is a cut, also one whose groups overlap in x.
        AlignCase{"one sub-recognizer cuts at every gap",
                  {{MakeGroup(2, {{0, 0, 0, 10}, {1, 1, 20, 30}, {0, 1, 0, 30}}), Word(50, 60),
                    Word(55, 80)}},
                  {{{2, {{0, 0, 0, 10}, {0, 1, 0, 30}, {1, 1, 20, 30}}}},
                   {{1, {{0, 0, 50, 60}}}},
                   {{1, {{0, 0, 55, 80}}}}}},
        // Gaps (120, 150) and (150, 170) touch: overlap 0 is a match.
        AlignCase{"touching gap matches",
                  {{Word(0, 120), Word(150, 200)}, {Word(0, 150), Word(170, 200)}},
                  {{{1, {{0, 0, 0, 120}}}, {1, {{0, 0, 0, 150}}}},
                   {{1, {{0, 0, 150, 200}}}, {1, {{0, 0, 170, 200}}}}}},
        // Gaps (120, 150) and (151, 170): overlap -1, no cut; the one chunk
        // is resegmented over four boundaries.
        AlignCase{
            "gap one apart does not match",
            {{Word(0, 120), Word(150, 200)}, {Word(0, 151), Word(170, 200)}},
            {{{3, {{0, 0, 0, 120}, {1, 2, 150, 200}}}, {3, {{0, 1, 0, 151}, {2, 2, 170, 200}}}}}},
        // Gaps (100, 130) and (140, 160) both overlap the reference gap
        // (120, 150): the cut goes after the later one, so the last chunk
        // holds group 2 only.
        AlignCase{"cut after the last overlapping gap",
                  {{Word(0, 100), Word(130, 140), Word(160, 200)}, {Word(0, 120), Word(150, 200)}},
                  {{{1, {{0, 0, 0, 100}}}, {1, {{0, 0, 0, 120}}}},
                   {{1, {{0, 0, 160, 200}}}, {1, {{0, 0, 150, 200}}}}}},
        // Groups that overlap in x give the gap (100, 90), which overlaps
        // nothing: with two sub-recognizers it makes no cut.
        AlignCase{
            "overlapping word groups make no cut",
            {{Word(0, 100), Word(90, 200)}, {Word(0, 100), Word(90, 200)}},
            {{{2, {{0, 0, 0, 100}, {1, 1, 90, 200}}}, {2, {{0, 0, 0, 100}, {1, 1, 90, 200}}}}}},
        // In another reading the gap (60, 40) between overlapping groups is
        // never chosen, and its other gap (120, 130) misses the reference
        // gap (50, 100): no cut.
        AlignCase{"overlapping word groups are never matched",
                  {{Word(0, 50), Word(100, 150)}, {Word(0, 60), Word(40, 120), Word(130, 150)}},
                  {{{4, {{0, 0, 0, 50}, {1, 3, 100, 150}}},
                    {4, {{0, 1, 0, 60}, {2, 2, 40, 120}, {3, 3, 130, 150}}}}}},
        // Sub-recognizer 2 has no gap overlapping (50, 100): no cut, both
        // words of every reading end up in one chunk.
        AlignCase{"reference gap without a match in every reading",
                  {{Word(0, 50), Word(100, 150)},
                   {Word(0, 50), Word(100, 150)},
                   {Word(0, 110), Word(120, 150)}},
                  {{{3, {{0, 0, 0, 50}, {1, 2, 100, 150}}},
                    {3, {{0, 0, 0, 50}, {1, 2, 100, 150}}},
                    {3, {{0, 1, 0, 110}, {2, 2, 120, 150}}}}}},
        // Gap 1 of sub-recognizer 1 matches both reference gaps; for the
        // second the range [2, 2) is empty and its lattice has dimension 0
        // before resegmentation (then the chunk's dimension, empty).
        AlignCase{"match before the previous cut gives an empty range",
                  {{Word(0, 100), Word(110, 120), Word(130, 200)},
                   {Word(0, 50), Word(60, 100), Word(130, 200)}},
                  {{{2, {{0, 1, 0, 100}}}, {2, {{0, 0, 0, 50}, {1, 1, 60, 100}}}},
                   {{1, {{0, 0, 110, 120}}}, {1, {}}},
                   {{1, {{0, 0, 130, 200}}}, {1, {{0, 0, 130, 200}}}}}},
        // A word group without a non-empty cell has the edges 2147483647
        // and -2147483648: the gaps around it are (50, max) and (min, 100),
        // and the second matches the reference gap (50, 100).
        AlignCase{"empty word group between two words",
                  {{Word(0, 50), Group(1), Word(100, 150)}, {Word(0, 50), Word(100, 150)}},
                  {{{1, {{0, 0, 0, 50}}}, {1, {{0, 0, 0, 50}}}},
                   {{1, {{0, 0, 100, 150}}}, {1, {{0, 0, 100, 150}}}}}},
        // Two extreme gaps (min, max): max - min wraps to -1, no overlap.
        AlignCase{"extreme gaps do not overlap",
                  {{Group(1), Group(1)}, {Group(1), Group(1)}},
                  {{{0, {}}, {0, {}}}}}),
    [](const ::testing::TestParamInfo<AlignCase>& info) {
      std::string name;
      for (char ch : info.param.aim) name += (ch == ' ' || ch == '-' || ch == ',') ? '_' : ch;
      return name;
    });

TEST(BlockAlignerTest, TypeIs10000) {
  const BlockAligner aligner;
  EXPECT_EQ(10000, aligner.GetType());
}

TEST(BlockAlignerTest, GapsRunFromRightEdgeToLeftEdge) {
  // Edges are taken over the non-empty cells of a group; a group without one
  // contributes the extreme edges.
  const LatticeResultSet results = MakeSet({
      {MakeGroup(2, {{0, 0, 5, 20}, {1, 1, 25, 50}}), Word(80, 120), Word(150, 200)},
      {Word(0, 120)},
      {},
      {Word(0, 50), Group(2), Word(100, 150)},
  });
  const BlockAligner aligner;
  BlockAligner::GapLists gaps;
  gaps.Resize(7);  // replaced
  ASSERT_TRUE(aligner.ComputeGaps(results, &gaps));
  ASSERT_EQ(4u, gaps.Size());
  auto pairs = [](const MutableArray<BlockAligner::BlockGap>& list) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const BlockAligner::BlockGap& g : list) out.emplace_back(g.left, g.right);
    return out;
  };
  using Gaps = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ((Gaps{{50, 80}, {120, 150}}), pairs(gaps[0]));
  EXPECT_EQ(Gaps{}, pairs(gaps[1]));
  EXPECT_EQ(Gaps{}, pairs(gaps[2]));
  EXPECT_EQ((Gaps{{50, kMax}, {kMin, 100}}), pairs(gaps[3]));
}

TEST(BlockAlignerTest, JoinGroupsIsBlockDiagonal) {
  LineLattice line = {MakeGroup(2, {{0, 0, 0, 10}, {1, 1, 20, 30}, {0, 1, 0, 30}}), Word(50, 60),
                      MakeGroup(2, {{0, 1, 70, 90}})};
  line[1].At(0, 0).flag = 3;
  line[1].At(0, 0).strokes = {4, 5};
  line[1].At(0, 0).weight = 0.5;
  const BlockAligner aligner;

  Group joined(9);  // replaced
  ASSERT_TRUE(aligner.JoinGroups(line, 0, 3, &joined));
  EXPECT_EQ(5u, joined.Dimension());
  EXPECT_EQ(15u, joined.cells.size());
  EXPECT_EQ((std::vector<Span>{
                {0, 0, 0, 10}, {0, 1, 0, 30}, {1, 1, 20, 30}, {2, 2, 50, 60}, {3, 4, 70, 90}}),
            Spans(joined));
  EXPECT_EQ(3, joined.At(2, 2).flag);
  EXPECT_EQ((std::vector<unsigned int>{4, 5}), joined.At(2, 2).strokes);
  EXPECT_EQ(0.5, joined.At(2, 2).weight);

  ASSERT_TRUE(aligner.JoinGroups(line, 1, 2, &joined));
  EXPECT_EQ((std::vector<Span>{{0, 0, 50, 60}}), Spans(joined));

  // An empty or reversed range gives dimension 0.
  ASSERT_TRUE(aligner.JoinGroups(line, 2, 2, &joined));
  EXPECT_EQ(0u, joined.Dimension());
  EXPECT_TRUE(joined.cells.empty());
  ASSERT_TRUE(aligner.JoinGroups(line, 3, 1, &joined));
  EXPECT_EQ(0u, joined.Dimension());
}

TEST(BlockAlignerTest, SingleSegmentChunkIsAppendedUnchanged) {
  // No resegmentation: every field of the cells stays, even a right edge
  // that resegmentation could not number.
  Group word = Word(10, kMax, {{L"a", 42}});
  word.At(0, 0).flag = 9;
  const BlockAligner::Chunk chunk = {word, Word(0, 5)};
  const BlockAligner aligner;
  LatticeResultSet aligned = MakeSet({{Word(1, 2)}});
  ASSERT_TRUE(aligner.AppendChunk(chunk, &aligned));
  ASSERT_EQ(2u, aligned.Size());
  EXPECT_EQ((std::vector<ChunkView>{{{1, {{0, 0, 1, 2}}}},
                                    {{1, {{0, 0, 10, kMax}}}, {1, {{0, 0, 0, 5}}}}}),
            View(aligned));
  EXPECT_EQ(9, aligned[1][0].At(0, 0).flag);
  EXPECT_EQ((std::vector<Scored>{{L"a", 42}}), Texts(aligned[1][0].At(0, 0)));

  // A chunk without lattices is appended as an empty entry.
  ASSERT_TRUE(aligner.AppendChunk(BlockAligner::Chunk{}, &aligned));
  ASSERT_EQ(3u, aligned.Size());
  EXPECT_TRUE(aligned[2].empty());
}

TEST(BlockAlignerTest, FailedResegmentationAppendsNothing) {
  const BlockAligner::Chunk chunk = {MakeGroup(2, {{0, 0, 0, 10}, {1, 1, 20, kMax}}), Word(0, 100)};
  const BlockAligner aligner;
  LatticeResultSet aligned;
  EXPECT_FALSE(aligner.AppendChunk(chunk, &aligned));
  EXPECT_EQ(0u, aligned.Size());
}

TEST(BlockAlignerTest, AlignAppendsToTheArray) {
  const BlockAligner aligner;
  LatticeResultSet aligned = MakeSet({{Word(1, 2)}});
  ASSERT_EQ(kSuccess, aligner.Align(MakeSet({{Word(0, 50), Word(80, 120)}}), &aligned));
  EXPECT_EQ((std::vector<ChunkView>{
                {{1, {{0, 0, 1, 2}}}}, {{1, {{0, 0, 0, 50}}}}, {{1, {{0, 0, 80, 120}}}}}),
            View(aligned));
}

TEST(BlockAlignerTest, AlignWholeReplacesTheArray) {
  // Without a gap the line goes through AlignWhole, which empties the array.
  const BlockAligner aligner;
  LatticeResultSet aligned = MakeSet({{Word(1, 2)}, {Word(3, 4)}});
  ASSERT_EQ(kSuccess, aligner.Align(MakeSet({{Word(0, 50)}, {Word(5, 50)}}), &aligned));
  EXPECT_EQ((std::vector<ChunkView>{{{1, {{0, 0, 0, 50}}}, {1, {{0, 0, 5, 50}}}}}), View(aligned));
}

TEST(BlockAlignerTest, FailureKeepsTheChunksBefore) {
  // Chunk 1 holds a cell ending at x 2147483647 beside a one-segment
  // reading: its resegmentation fails after chunk 0 was appended.
  const LatticeResultSet results =
      MakeSet({{Word(0, 10), MakeGroup(2, {{0, 0, 20, 30}, {1, 1, 40, kMax}})},
               {Word(0, 10), Word(20, 130)}});
  const BlockAligner aligner;
  LatticeResultSet aligned;
  EXPECT_EQ(kFailure, aligner.Align(results, &aligned));
  EXPECT_EQ((std::vector<ChunkView>{{{1, {{0, 0, 0, 10}}}, {1, {{0, 0, 0, 10}}}}}), View(aligned));

  // The same failure on the whole-line road.
  aligned.Clear();
  EXPECT_EQ(
      kFailure,
      aligner.Align(MakeSet({{MakeGroup(2, {{0, 0, 0, 10}, {1, 1, 20, kMax}})}, {Word(0, 100)}}),
                    &aligned));
  EXPECT_EQ(0u, aligned.Size());
}

TEST(BlockAlignerTest, NoSubRecognizerResultIsAFailure) {
  const BlockAligner aligner;
  LatticeResultSet aligned = MakeSet({{Word(1, 2)}});
  EXPECT_EQ(kFailure, aligner.Align(LatticeResultSet(), &aligned));
  EXPECT_EQ(1u, aligned.Size());
}

TEST(BlockAlignerTest, InputIsNotChanged) {
  const std::vector<LineLattice> lines = {{Word(0, 50), Word(80, 120), Word(150, 200)},
                                          {Word(0, 120), Word(150, 200)}};
  const LatticeResultSet results = MakeSet(lines);
  const BlockAligner aligner;
  LatticeResultSet aligned;
  ASSERT_EQ(kSuccess, aligner.Align(results, &aligned));
  ASSERT_EQ(2u, results.Size());
  for (size_t r = 0; r < lines.size(); ++r) {
    ASSERT_EQ(lines[r].size(), results[r].size());
    for (size_t k = 0; k < lines[r].size(); ++k)
      EXPECT_EQ(Spans(lines[r][k]), Spans(results[r][k]));
  }
}

}  // namespace
}  // namespace varnel::hwr
