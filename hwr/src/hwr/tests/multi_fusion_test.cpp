// Aligning and combining together: line lattices of one, two and three
// sub-recognizers that segment the same line differently are cut at their
// common gaps and fused into one line lattice.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hwr/src/hwr/recognizer/multi/block_aligner.h"
#include "hwr/src/hwr/recognizer/multi/combiner.h"
#include "hwr/src/hwr/tests/multi_lattice_builder.h"

namespace varnel::hwr {
namespace {

using namespace multi_testing;

// "the cat" read as "t|he cat": two segments for the first word, one for
// the second.
LineLattice ReadingSplitFirstWord() {
  return {MakeGroup(2, {{0, 0, 0, 20, {{L"t", 4000}}},
                        {1, 1, 25, 60, {{L"he", 3000}}},
                        {0, 1, 0, 60, {{L"the", 5000}}}}),
          Word(100, 160, {{L"cat", 5000}, {L"cut", 1000}})};
}

// "the ca|t": one segment for the first word, two for the second.
LineLattice ReadingSplitSecondWord() {
  return {Word(0, 60, {{L"the", 3000}, {L"tho", 2000}}),
          MakeGroup(2, {{0, 0, 100, 130, {{L"ca", 2000}}},
                        {1, 1, 135, 160, {{L"t", 3000}}},
                        {0, 1, 100, 160, {{L"cat", 3000}}}})};
}

// The whole line as one word group of three segments, "the|ca|t".
LineLattice ReadingWholeLine() {
  return {MakeGroup(3, {{0, 0, 0, 60, {{L"the", 6000}}},
                        {1, 1, 100, 130, {{L"ca", 1000}}},
                        {2, 2, 135, 160, {{L"t", 2000}}},
                        {1, 2, 100, 160, {{L"cat", 4000}}},
                        {0, 2, 0, 160, {{L"thecat", 1000}}}})};
}

// Both words unsplit, with another reading of the second.
LineLattice ReadingTwoWords() {
  return {Word(0, 60, {{L"the", 1000}}), Word(100, 160, {{L"cat", 2000}, {L"eat", 3000}})};
}

// Candidates of every non-empty cell: ((i, j), candidates).
using CellTexts =
    std::vector<std::pair<std::pair<unsigned long, unsigned long>, std::vector<Scored>>>;

CellTexts Cells(const Group& lattice) {
  CellTexts out;
  for (unsigned long i = 0; i < lattice.Dimension(); ++i) {
    for (unsigned long j = i; j < lattice.Dimension(); ++j) {
      if (!lattice.At(i, j).Empty()) out.push_back({{i, j}, Texts(lattice.At(i, j))});
    }
  }
  return out;
}

LineLattice Fuse(const std::vector<LineLattice>& readings) {
  const BlockAligner aligner;
  const Combiner combiner;
  LatticeResultSet aligned;
  EXPECT_EQ(kSuccess, aligner.Align(MakeSet(readings), &aligned));
  LineLattice fused;
  EXPECT_EQ(kSuccess, combiner.Apply(aligned, &fused));
  return fused;
}

TEST(FusionTest, TwoReadingsCutAtTheCommonGap) {
  // Both see the gap (60, 100): two chunks, each resegmented over the
  // finer of the two segmentations.
  const LineLattice fused = Fuse({ReadingSplitFirstWord(), ReadingSplitSecondWord()});
  ASSERT_EQ(2u, fused.size());
  ASSERT_EQ(2u, fused[0].Dimension());
  EXPECT_EQ((CellTexts{{{0, 0}, {{L"t", 2000}}},
                       {{0, 1}, {{L"the", 4000}, {L"tho", 1000}}},
                       {{1, 1}, {{L"he", 1500}}}}),
            Cells(fused[0]));
  ASSERT_EQ(2u, fused[1].Dimension());
  EXPECT_EQ((CellTexts{{{0, 0}, {{L"ca", 1000}}},
                       {{0, 1}, {{L"cat", 4000}, {L"cut", 500}}},
                       {{1, 1}, {{L"t", 1500}}}}),
            Cells(fused[1]));
}

TEST(FusionTest, ThreeReadingsWithTheCommonGap) {
  const LineLattice fused =
      Fuse({ReadingSplitFirstWord(), ReadingSplitSecondWord(), ReadingTwoWords()});
  ASSERT_EQ(2u, fused.size());
  EXPECT_EQ((CellTexts{{{0, 0}, {{L"t", 1333}}},
                       {{0, 1}, {{L"the", 3000}, {L"tho", 666}}},
                       {{1, 1}, {{L"he", 1000}}}}),
            Cells(fused[0]));
  EXPECT_EQ((CellTexts{{{0, 0}, {{L"ca", 666}}},
                       {{0, 1}, {{L"cat", 3333}, {L"eat", 1000}, {L"cut", 333}}},
                       {{1, 1}, {{L"t", 1000}}}}),
            Cells(fused[1]));
}

TEST(FusionTest, ThreeReadingsOneWithoutGap) {
  // The whole-line reading sees no gap: one chunk over four common
  // boundaries, where "the" of all three readings meets in cell (0, 1).
  const LineLattice fused =
      Fuse({ReadingSplitFirstWord(), ReadingSplitSecondWord(), ReadingWholeLine()});
  ASSERT_EQ(1u, fused.size());
  ASSERT_EQ(4u, fused[0].Dimension());
  EXPECT_EQ((CellTexts{{{0, 0}, {{L"t", 1333}}},
                       {{0, 1}, {{L"the", 4666}, {L"tho", 666}}},
                       {{0, 3}, {{L"thecat", 333}}},
                       {{1, 1}, {{L"he", 1000}}},
                       {{2, 2}, {{L"ca", 1000}}},
                       {{2, 3}, {{L"cat", 4000}, {L"cut", 333}}},
                       {{3, 3}, {{L"t", 1666}}}}),
            Cells(fused[0]));
}

TEST(FusionTest, OneReadingKeepsItsLattice) {
  // R = 1: every word group is a chunk and the scores stay.
  const LineLattice fused = Fuse({ReadingSplitFirstWord()});
  ASSERT_EQ(2u, fused.size());
  EXPECT_EQ(
      (CellTexts{{{0, 0}, {{L"t", 4000}}}, {{0, 1}, {{L"the", 5000}}}, {{1, 1}, {{L"he", 3000}}}}),
      Cells(fused[0]));
  EXPECT_EQ((CellTexts{{{0, 0}, {{L"cat", 5000}, {L"cut", 1000}}}}), Cells(fused[1]));
}

TEST(FusionTest, SingleSegmentReadings) {
  // Every reading is one single-segment word: nothing to resegment.
  const LineLattice fused = Fuse({{Word(0, 50, {{L"a", 3000}})},
                                  {Word(2, 48, {{L"a", 1000}, {L"o", 900}})},
                                  {Word(0, 52, {{L"o", 600}})}});
  ASSERT_EQ(1u, fused.size());
  EXPECT_EQ((CellTexts{{{0, 0}, {{L"a", 1333}, {L"o", 500}}}}), Cells(fused[0]));
}

TEST(FusionTest, ReadingsWithoutCandidates) {
  // Word groups without any candidate: the aligned chunk has dimension 0
  // and the fused lattice is one empty word group.
  const LineLattice fused = Fuse({{Group(1), Group(1)}, {Group(2)}});
  ASSERT_EQ(1u, fused.size());
  EXPECT_EQ(0u, fused[0].Dimension());
}

// Random readings of one line: every aligned array that Align produces is
// one that the combiner accepts, with at most G + 1 chunks of R lattices,
// and the fused cells are merged and ordered.
TEST(FusionTest, RandomReadingsAlwaysCombine) {
  std::mt19937 random(20261213);
  auto uniform = [&random](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(random);
  };
  const std::vector<std::wstring> texts = {L"a", L"b", L"ab", L"ba", L"c"};

  for (int round = 0; round < 300; ++round) {
    const int count = uniform(1, 3);
    std::vector<LineLattice> readings(count);
    size_t fewest_gaps = 1000;
    for (LineLattice& line : readings) {
      const int groups = uniform(0, 4);
      int x = uniform(0, 20);
      for (int g = 0; g < groups; ++g) {
        const unsigned long n = static_cast<unsigned long>(uniform(1, 3));
        std::vector<int> starts, ends;
        for (unsigned long s = 0; s < n; ++s) {
          starts.push_back(x);
          x += uniform(5, 30);
          ends.push_back(x);
          x += uniform(0, 5);
        }
        std::vector<CellDef> cells;
        for (unsigned long i = 0; i < n; ++i) {
          for (unsigned long j = i; j < n; ++j) {
            if (uniform(0, 9) < 3) continue;
            std::vector<Scored> candidates;
            for (int k = uniform(1, 3); k > 0; --k)
              candidates.push_back({texts[uniform(0, 4)], double(uniform(0, 5000))});
            cells.push_back({i, j, starts[i], ends[j], candidates});
          }
        }
        line.push_back(MakeGroup(n, cells));
        x += uniform(-10, 40);
      }
      fewest_gaps = std::min(fewest_gaps, line.size() < 2 ? size_t{0} : line.size() - 1);
    }

    const BlockAligner aligner;
    LatticeResultSet aligned;
    ASSERT_EQ(kSuccess, aligner.Align(MakeSet(readings), &aligned)) << "round " << round;
    ASSERT_GE(aligned.Size(), 1u);
    EXPECT_LE(aligned.Size(), fewest_gaps + 1);
    for (const std::vector<Group>& chunk : aligned)
      EXPECT_EQ(static_cast<size_t>(count), chunk.size());

    const Combiner combiner;
    ASSERT_TRUE(combiner.IsAligned(aligned)) << "round " << round;
    LineLattice fused;
    ASSERT_EQ(kSuccess, combiner.Apply(aligned, &fused));
    ASSERT_EQ(aligned.Size(), fused.size());
    for (const Group& lattice : fused) {
      for (const RecoBlock& cell : lattice.cells) {
        std::set<std::wstring> seen;
        for (size_t k = 0; k < cell.candidates.size(); ++k) {
          EXPECT_TRUE(seen.insert(cell.candidates[k].text).second) << "texts are merged";
          if (k > 0) {
            EXPECT_GE(cell.candidates[k - 1].score, cell.candidates[k].score);
            EXPECT_NE(0.0, cell.candidates[k].score) << "cut at zero";
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace varnel::hwr
