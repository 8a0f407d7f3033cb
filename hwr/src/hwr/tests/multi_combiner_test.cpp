// Result combiner: pooling the cells of aligned chunks, merging equal texts,
// averaging over the sub-recognizers and cutting at the first zero score.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "hwr/src/hwr/recognizer/multi/combiner.h"
#include "hwr/src/hwr/tests/multi_lattice_builder.h"

namespace varnel::hwr {
namespace {

using namespace multi_testing;

// One aligned chunk of single-cell lattices: the candidates that each
// sub-recognizer proposed for the same stretch.
LatticeResultSet CombinerOneCell(const std::vector<std::vector<Scored>>& readings) {
  std::vector<Group> chunk;
  for (const std::vector<Scored>& reading : readings) {
    // A lattice of dimension 1 has the single cell (0, 0), so all candidates of the chunk meet in
    // one cell. A sub-recognizer that proposed nothing still adds a lattice here and so still
    // counts in the divisor.
    Group lattice(1);
    lattice.At(0, 0).candidates = Cands(reading);
    chunk.push_back(lattice);
  }
  LatticeResultSet aligned;
  aligned.PushBack(chunk);
  return aligned;
}

struct FuseCase {
  std::string aim;
  // The outer size is the divisor of the average, empty readings included: 3001 from one of two
  // readings gives 1500, not 3001.
  std::vector<std::vector<Scored>> readings;  // per sub-recognizer, one cell
  // Compared as a vector, so the order of the fused candidates is checked as well as their scores.
  std::vector<Scored> fused;
};

class FuseCellTest : public ::testing::TestWithParam<FuseCase> {};

TEST_P(FuseCellTest, OneCell) {
  const FuseCase& c = GetParam();
  const Combiner combiner;
  LineLattice lattice;
  // ASSERT rather than EXPECT, because the lines below index into the lattice and must not run on
  // an empty one.
  ASSERT_EQ(kSuccess, combiner.Apply(CombinerOneCell(c.readings), &lattice));
  ASSERT_EQ(1u, lattice.size());
  ASSERT_EQ(1u, lattice[0].Dimension());
  EXPECT_EQ(c.fused, Texts(lattice[0].At(0, 0)));
}

// The steps the cases pin down are pooling, summing equal texts, dividing by the number of
// readings with truncation, sorting by descending score and cutting at the first zero. In "three
// readings", "the" is (5000 + 3000 + 1000) / 3 = 3000, "she" is 4000 / 3 = 1333 after truncation
// and "tho" is 900 / 3 = 300.
INSTANTIATE_TEST_SUITE_P(
    Cases, FuseCellTest,
    ::testing::Values(
        FuseCase{"two readings of one text are summed and halved",
                 {{{L"a", 3000}}, {{L"a", 1000}}},
                 {{L"a", 2000}}},
        FuseCase{
            "a text of one reading is halved and truncated", {{{L"a", 3001}}, {}}, {{L"a", 1500}}},
        FuseCase{
            "three readings",
            {{{L"the", 5000}, {L"tho", 900}}, {{L"the", 3000}}, {{L"she", 4000}, {L"the", 1000}}},
            {{L"the", 3000}, {L"she", 1333}, {L"tho", 300}}},
        // Every fused score truncates to 0: the first candidate alone, 1.
        FuseCase{"all zero keeps the first with score one",
                 {{{L"a", 2}, {L"b", 1}}, {}, {}},
                 {{L"a", 1}}},
        FuseCase{"negative quotient truncates toward zero", {{{L"a", -5}}, {}}, {{L"a", -2}}},
        // Negative scores sort after 0 and are cut with it.
        FuseCase{"cut at the first zero", {{{L"a", 10}, {L"b", 0}, {L"c", -4}}}, {{L"a", 10}}},
        FuseCase{"negative scores stay without a zero",
                 {{{L"a", 10}, {L"c", -4}}},
                 {{L"a", 10}, {L"c", -4}}},
        FuseCase{"a zero after merging is cut",
                 {{{L"a", 3000}, {L"b", 1}}, {{L"a", 1000}}},
                 {{L"a", 2000}}},
        // "a" is a prefix of "ab": different texts.
        FuseCase{"prefix texts are not merged",
                 {{{L"ab", 3000}}, {{L"a", 1000}}},
                 {{L"ab", 1500}, {L"a", 500}}},
        FuseCase{"one reading keeps whole scores",
                 {{{L"a", 10.75}, {L"b", 7}}},
                 {{L"a", 10}, {L"b", 7}}},
        FuseCase{"one reading below one becomes one", {{{L"a", 0.5}}}, {{L"a", 1}}},
        // Equal texts inside one reading merge as well.
        FuseCase{"duplicates within a reading",
                 {{{L"a", 1000}, {L"b", 900}, {L"a", 600}}, {}},
                 {{L"a", 800}, {L"b", 450}}},
        // Merging can reorder: the second sort puts the sum first.
        FuseCase{"merged text overtakes",
                 {{{L"b", 3000}, {L"a", 2000}}, {{L"a", 2000}}},
                 {{L"a", 2000}, {L"b", 1500}}},
        FuseCase{"wide characters compare whole",
                 {{{L"\x0e01\x0e32", 4000}}, {{L"\x0e01\x0e33", 2000}}},
                 {{L"\x0e01\x0e32", 2000}, {L"\x0e01\x0e33", 1000}}},
        FuseCase{"no candidate in any reading", {{}, {}}, {}}),
    [](const ::testing::TestParamInfo<FuseCase>& info) {
      // gtest accepts only letters, digits and underscores in a parameter name and requires names
      // to be unique in the suite. Each aim therefore has to be plain words separated by spaces,
      // and no two may be alike.
      std::string name;
      for (char ch : info.param.aim) name += ch == ' ' ? '_' : ch;
      return name;
    });

TEST(CombinerTest, TypeIs9000) {
  const Combiner combiner;
  EXPECT_EQ(9000, combiner.GetType());
}

TEST(CombinerTest, SurvivorKeepsItsOwnFields) {
  // The survivor of equal texts is the best scored one, with its strokes;
  // the fused cell itself is a default cell.
  LatticeResultSet aligned = CombinerOneCell({{}, {}});
  aligned[0][0].At(0, 0).candidates = {Cand(L"a", 1000, {1})};
  // Values unlike the defaults are set on the first input cell, so that copying that cell into the
  // output would fail the checks on box, flag, strokes and weight below.
  aligned[0][0].At(0, 0).box = Rect{1, 2, 3, 4};
  aligned[0][0].At(0, 0).flag = 5;
  aligned[0][0].At(0, 0).strokes = {1};
  aligned[0][0].At(0, 0).weight = 0.5;
  // The better candidate sits in the second lattice, so keeping whichever came first would be
  // noticed. The score becomes (1000 + 3000) / 2 = 2000, while strokes and value come from the
  // candidate that scored 3000.
  aligned[0][1].At(0, 0).candidates = {Cand(L"a", 3000, {2, 3})};
  aligned[0][1].At(0, 0).candidates[0].value = 17;

  const Combiner combiner;
  LineLattice lattice;
  ASSERT_EQ(kSuccess, combiner.Apply(aligned, &lattice));
  const RecoBlock& cell = lattice[0].At(0, 0);
  ASSERT_EQ(1u, cell.candidates.size());
  EXPECT_EQ(2000, cell.candidates[0].score);
  EXPECT_EQ((std::vector<unsigned int>{2, 3}), cell.candidates[0].strokes);
  EXPECT_EQ(17, cell.candidates[0].value);
  EXPECT_EQ(Rect{}, cell.box);
  EXPECT_EQ(0, cell.flag);
  EXPECT_TRUE(cell.strokes.empty());
  EXPECT_EQ(1.0, cell.weight);
}

TEST(CombinerTest, CellsArePooledPositionByPosition) {
  // Two chunks over a common segmentation: cell (i, j) of the output pools
  // cell (i, j) of every lattice; unfilled cells stay empty.
  LatticeResultSet aligned;
  // The first two numbers of an entry are the cell's position. In cell (0, 1) "cl" collects 3000 +
  // 1000 and halves to 2000, behind "d" with 5000 / 2 = 2500. In cell (0, 0) "c" is known to one
  // lattice alone and still halves, from 4000 to 2000.
  aligned.PushBack({MakeGroup(2, {{0, 0, 0, 9, {{L"c", 4000}}}, {0, 1, 0, 30, {{L"cl", 3000}}}}),
                    MakeGroup(2, {{0, 1, 0, 30, {{L"d", 5000}, {L"cl", 1000}}}})});
  aligned.PushBack({Word(50, 80, {{L"a", 2000}}), Word(50, 80, {{L"a", 2000}, {L"o", 1000}})});
  const Combiner combiner;
  // More groups, and larger ones, than the input has: anything left over would show in the size or
  // dimension checks.
  LineLattice lattice = {Group(4), Group(4), Group(4)};  // replaced
  ASSERT_EQ(kSuccess, combiner.Apply(aligned, &lattice));
  ASSERT_EQ(2u, lattice.size());
  ASSERT_EQ(2u, lattice[0].Dimension());
  EXPECT_EQ((std::vector<Scored>{{L"c", 2000}}), Texts(lattice[0].At(0, 0)));
  EXPECT_EQ((std::vector<Scored>{{L"d", 2500}, {L"cl", 2000}}), Texts(lattice[0].At(0, 1)));
  EXPECT_TRUE(lattice[0].At(1, 1).Empty());
  ASSERT_EQ(1u, lattice[1].Dimension());
  EXPECT_EQ((std::vector<Scored>{{L"a", 2000}, {L"o", 500}}), Texts(lattice[1].At(0, 0)));
}

TEST(CombinerTest, DimensionZeroChunkGivesAnEmptyLattice) {
  LatticeResultSet aligned;
  // A chunk without cells still takes its place in the output, so lattice index and chunk index
  // stay in step.
  aligned.PushBack({Group(0), Group(0)});
  aligned.PushBack({Word(0, 5, {{L"a", 10}}), Word(0, 5)});
  const Combiner combiner;
  LineLattice lattice;
  ASSERT_EQ(kSuccess, combiner.Apply(aligned, &lattice));
  ASSERT_EQ(2u, lattice.size());
  EXPECT_EQ(0u, lattice[0].Dimension());
  EXPECT_TRUE(lattice[0].cells.empty());
  EXPECT_EQ(1u, lattice[1].Dimension());
}

struct MalformedCase {
  std::string aim;
  // Chunks on the outside, the lattices of the sub-recognizers within each chunk on the inside.
  std::vector<std::vector<Group>> chunks;
};

class MalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedTest, ApplyFailsAndLeavesTheLattice) {
  LatticeResultSet aligned;
  for (const std::vector<Group>& chunk : GetParam().chunks) aligned.PushBack(chunk);
  const Combiner combiner;
  EXPECT_FALSE(combiner.IsAligned(aligned));
  // The output starts with recognizable content, so clearing it before the alignment check would
  // be caught.
  LineLattice lattice = {Word(1, 2, {{L"keep", 7}})};
  EXPECT_EQ(kFailure, combiner.Apply(aligned, &lattice));
  ASSERT_EQ(1u, lattice.size());
  EXPECT_EQ((std::vector<Scored>{{L"keep", 7}}), Texts(lattice[0].At(0, 0)));
}

// Alignment needs at least one chunk, a first chunk that is not empty, the same number of lattices
// in every chunk and one dimension within a chunk. The aims serve as test names unchanged, hence
// the underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedTest,
    ::testing::Values(
        MalformedCase{"no_chunk", {}}, MalformedCase{"empty_first_chunk", {{}, {Word(0, 1)}}},
        MalformedCase{"fewer_lattices_later", {{Word(0, 1), Word(0, 1)}, {Word(0, 1)}}},
        MalformedCase{"more_lattices_later", {{Word(0, 1)}, {Word(0, 1), Word(0, 1)}}},
        MalformedCase{"empty_later_chunk", {{Word(0, 1)}, {}}},
        MalformedCase{"dimensions_differ", {{Word(0, 1), Word(0, 1)}, {Group(2), Group(1)}}}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return info.param.aim; });

TEST(CombinerTest, ApplyWithoutOutputFails) {
  // The input is well formed, so the failure can come from the null output alone.
  EXPECT_EQ(kFailure, Combiner().Apply(CombinerOneCell({{{L"a", 1}}}), nullptr));
}

TEST(CombinerTest, IsAlignedAcceptsConsistentChunks) {
  LatticeResultSet aligned;
  // Dimensions may differ from chunk to chunk, here 2, 0 and 1; they have to agree only inside a
  // chunk.
  aligned.PushBack({Group(2), Group(2), Group(2)});
  aligned.PushBack({Group(0), Group(0), Group(0)});
  aligned.PushBack({Group(1), Group(1), Group(1)});
  EXPECT_TRUE(Combiner().IsAligned(aligned));
}

TEST(CombinerTest, CombineOnASmallerLatticeThrows) {
  // Combine itself expects an aligned array: cell (0, 1) of a lattice of
  // dimension 1 is out of range.
  LatticeResultSet aligned;
  aligned.PushBack({Group(2), Group(1)});
  const Combiner combiner;
  LineLattice lattice;
  // Apply turns the same kind of mismatch into kFailure, as the "dimensions_differ" case shows. A
  // direct caller of Combine has to check alignment first or be ready for the exception.
  EXPECT_THROW(combiner.Combine(aligned, &lattice), std::out_of_range);
}

TEST(CombinerTest, AverageScoreTruncatesToInt32) {
  const Combiner combiner;
  struct Row {
    double score;
    int count;
    double expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Quotients outside the int32 range are pinned to its ends, and NaN becomes 0. A count of 0
  // follows from the same rules: 5 / 0 is infinite and gives the maximum, -5 / 0 gives the
  // minimum, and 0 / 0 is NaN and gives 0.
  const Row rows[] = {
      {3001, 2, 1500},
      {-5, 2, -2},
      {7.99, 1, 7},
      {-7.99, 1, -7},
      {1e12, 1, 2147483647},
      {-1e12, 1, -2147483648.0},
      {nan, 3, 0},
      {2147483647.0, 1, 2147483647},
      {5, 0, 2147483647},
      {-5, 0, -2147483648.0},
      {0, 0, 0},
  };
  for (const Row& row : rows) {
    Candidate c = Cand(L"a", row.score);
    combiner.AverageScore(row.count, &c);
    EXPECT_EQ(row.expected, c.score) << row.score << " / " << row.count;
    // The equality above treats -0.0 and 0.0 as the same, so the sign needs a check of its own.
    EXPECT_FALSE(std::signbit(c.score) && c.score == 0.0) << "no negative zero";
  }
}

TEST(CombinerTest, AddScoreAddsSourceToTarget) {
  const Combiner combiner;
  Candidate target = Cand(L"a", 1000.5);
  const Candidate source = Cand(L"a", 250.25);
  // The source comes first and stays unchanged. Fractions survive the sum, as truncation belongs
  // to AverageScore; these values are exact in binary, which permits comparing with EXPECT_EQ.
  combiner.AddScore(source, &target);
  EXPECT_EQ(1250.75, target.score);
  EXPECT_EQ(250.25, source.score);
}

// Keeps the best score of equal texts instead of their sum, and does not
// divide: the fusion arithmetic alone changes.
class MaxCombiner : public Combiner {
 public:
  void AddScore(const Candidate& source, Candidate* target) const override {
    if (source.score > target->score) target->score = source.score;
  }
  // Leaving the score alone also skips the truncation and the int32 limits.
  void AverageScore(int, Candidate*) const override {}
};

TEST(CombinerTest, DerivedArithmeticIsUsedByMerge) {
  const MaxCombiner combiner;
  LineLattice lattice;
  // The result tells which overrides took part: both give "a" 3000, the base arithmetic would give
  // 2000, AddScore alone 1500 and AverageScore alone 4000.
  ASSERT_EQ(kSuccess,
            combiner.Apply(CombinerOneCell({{{L"a", 3000}, {L"b", 500}}, {{L"a", 1000}}}), &lattice));
  EXPECT_EQ((std::vector<Scored>{{L"a", 3000}, {L"b", 500}}), Texts(lattice[0].At(0, 0)));
}

TEST(CombinerTest, MergeCandidatesWorksInPlace) {
  LineLattice lattice = {MakeGroup(
      2, {{0, 0, 0, 5, {{L"x", 900}, {L"y", 3000}, {L"x", 300}}}, {1, 1, 6, 9, {{L"z", 1}}}})};
  const Combiner combiner;
  // The divisor is the argument, not something read from the lattice. "x" becomes (900 + 300) / 3
  // = 400 and drops behind "y" with 3000 / 3 = 1000. "z" truncates to 0 but is first in its cell,
  // so it stays with score 1.
  EXPECT_TRUE(combiner.MergeCandidates(3, &lattice));
  EXPECT_EQ((std::vector<Scored>{{L"y", 1000}, {L"x", 400}}), Texts(lattice[0].At(0, 0)));
  EXPECT_TRUE(lattice[0].At(0, 1).Empty());
  EXPECT_EQ((std::vector<Scored>{{L"z", 1}}), Texts(lattice[0].At(1, 1)));
}

}  // namespace
}  // namespace varnel::hwr
