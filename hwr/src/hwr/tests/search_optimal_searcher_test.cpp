// Optimal sentence searcher: word paths over each block lattice, the joined
// texts as one block per lattice, then the search modeler over those blocks;
// and the shared path and candidate orders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwr/src/hwr/search/optimal_searcher.h"
#include "hwr/src/hwr/search/word_path.h"
#include "hwr/src/hwr/tests/search_test_util.h"

namespace varnel::hwr {
namespace search_optimal_searcher_test {
namespace {

using namespace search_test;
using word_searcher::Path;
using word_searcher::PathList;

// Sets text and score and leaves the other fields at their defaults, so candidates made here name
// no strokes.
Candidate C(const std::wstring& text, double score) {
  Candidate c;
  c.text = text;
  c.score = score;
  return c;
}

// ---------------------------------------------------------------- orders

TEST(SearchPathOrder, PathScoreComparePutsUnscoredLast) {
  // Works as a strict order: two equal scores, or two unscored paths holding kInf, give false
  // whichever comes first. Returning true for a tie would break a sort that uses this comparison.
  // A score of -5 still comes before kInf, so unscored means worse than any number in the table,
  // not the largest value.
  struct Case {
    double a;
    double b;
    bool before;
  } const cases[] = {
      {2.0, 1.0, true},
      {1.0, 2.0, false},
      {1.0, 1.0, false},
      {Candidate::kInf, 1.0, false},
      {1.0, Candidate::kInf, true},
      {Candidate::kInf, Candidate::kInf, false},
      {-5.0, Candidate::kInf, true},
  };
  for (const Case& c : cases) {
    Path a;
    Path b;
    a.score = c.a;
    b.score = c.b;
    EXPECT_EQ(c.before, word_searcher::PathScoreCompare(a, b)) << c.a << " " << c.b;
  }
}

// Sorting by this order puts equal texts side by side with the highest score in front, so keeping
// the first of each run keeps the best reading of that text.
TEST(SearchPathOrder, CandidateTextLessByCodePointThenScore) {
  struct Case {
    const wchar_t* a;
    double sa;
    const wchar_t* b;
    double sb;
    bool less;
  } const cases[] = {
      {L"ab", 1, L"ac", 9, true},     // first difference decides
      {L"ac", 9, L"ab", 1, false},
      {L"ab", 1, L"abc", 9, true},    // a proper prefix first
      {L"abc", 9, L"ab", 1, false},
      {L"ab", 5, L"ab", 3, true},     // equal texts: higher score first
      {L"ab", 3, L"ab", 5, false},
      {L"ab", 3, L"ab", 3, false},
      {L"", 0, L"a", 0, true},
      {L"Z", 0, L"a", 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.less, CandidateTextLess(C(c.a, c.sa), C(c.b, c.sb))) << c.a << " " << c.b;
  }
  // Code points compare unsigned.
  EXPECT_TRUE(CandidateTextLess(C(L"a", 0), C(std::wstring{wchar_t(0x10000)}, 0)));
}

// ---------------------------------------------------------------- searches

struct LatticeCase {
  const char* aim;
  // Number of segments in the lattice; cell indices run from 0 to n - 1, and a complete reading
  // covers all of them.
  unsigned long n;
  std::vector<CellSpec> cells;
  std::vector<std::pair<std::wstring, double>> block;  // expected, in order
};

TEST(SearchOptimalSearcher, BlocksOfWorkedExamples) {
  // Each step multiplies the score so far by the next candidate's score and cell weight, then
  // divides by 5000. For "a c": 4000 * 3000 / 5000 = 2400, just below "b" at 2500, which covers
  // both segments alone. With weights of 0.5: 2000 * 2500 / 5000 = 1000. In the duplicate case "a
  // b" + "c" gives 4000 and replaces the 1000 of the single cell. In the last case "a" ends at
  // segment 0 and no cell starts at 1, so "z" is the one reading left.
  const std::vector<LatticeCase> cases = {
      {"order 1: both candidates complete at once", 1,
       {{0, 0, {{L"x", 4000}, {L"y", 3000}}}},
       {{L"x", 4000}, {L"y", 3000}}},
      {"order 2: scores multiply on the 5000 scale", 2,
       {{0, 0, {{L"a", 4000}}}, {0, 1, {{L"b", 2500}}}, {1, 1, {{L"c", 3000}}}},
       {{L"b", 2500}, {L"a c", 2400}}},
      {"cell values multiply into the score", 2,
       {{0, 0, {{L"a", 4000}}, 0.5}, {1, 1, {{L"c", 5000}}, 0.5}},
       {{L"a c", 1000}}},
      {"equal joined texts keep the higher score", 2,
       {{0, 0, {{L"a b", 4000}}}, {0, 1, {{L"a b c", 1000}}}, {1, 1, {{L"c", 5000}}}},
       {{L"a b c", 4000}}},
      {"a covering that cannot reach the end is dropped", 3,
       {{0, 0, {{L"a", 5000}}}, {0, 2, {{L"z", 100}}}, {2, 2, {{L"q", 5000}}}},
       {{L"z", 100}}},
  };
  for (const LatticeCase& c : cases) {
    OptimalSearcher searcher;
    std::vector<Candidate> list;
    ASSERT_EQ(kSuccess, searcher.SearchLattice(MakeLattice(c.n, c.cells), &list)) << c.aim;
    ASSERT_EQ(c.block.size(), list.size()) << c.aim;
    for (size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(c.block[i].first, list[i].text) << c.aim;
      EXPECT_NEAR(c.block[i].second, list[i].score, 1e-9) << c.aim;
      // MakeLattice puts no strokes on the candidates, so the joined reading has none to collect
      // and its count is 0.
      EXPECT_EQ(0, list[i].stroke_count) << c.aim;
      EXPECT_TRUE(list[i].strokes.empty()) << c.aim;
    }
  }
}

// The first lattice becomes the block {"b" 2500, "a c" 2400} and the second {"x" 4000, "y" 3000}.
// The modeler rates each candidate against the first of its block, so "b" and "x" both rate 1,
// ahead of "a c" at 0.96 and "y" at 0.75.
TEST(SearchOptimalSearcher, RunChoosesSentencesOverTheLatticeBlocks) {
  OptimalSearcher searcher;
  const LineLattice lattices = {
      MakeLattice(2, {{0, 0, {{L"a", 4000}}}, {0, 1, {{L"b", 2500}}}, {1, 1, {{L"c", 3000}}}}),
      MakeLattice(1, {{0, 0, {{L"x", 4000}, {L"y", 3000}}}})};
  // With lattices given, the incoming blocks are output space: the old entry must not show up as a
  // word of the result.
  Readings blocks = {{C(L"stale", 1)}};
  ASSERT_EQ(kSuccess, searcher.Run(lattices, &blocks));
  // The modeler's sentences: one word per lattice block, best first.
  ASSERT_FALSE(blocks.empty());
  ASSERT_EQ(2u, blocks[0].size());
  EXPECT_EQ(L"b", blocks[0][0].text);
  EXPECT_EQ(L"x", blocks[0][1].text);
  // The sentence carries the candidate's score from the lattice search, not the ratio or logarithm
  // used for ranking.
  EXPECT_EQ(2500.0, blocks[0][0].score);
}

// Each block names the strokes of the candidates chosen along its path, in
// segment order, so that a line read by this searcher (in place of the
// language model) places every stroke; the sentences keep them.
TEST(SearchOptimalSearcher, BlocksNameTheStrokesOfTheirPath) {
  // Takes the lattice by value and returns the changed copy, so the caller has to assign the
  // result. Strokes go on the candidates, not on the cell's own stroke list.
  auto with_strokes = [](TriangularMatrix<RecoBlock> lattice, unsigned long first,
                         unsigned long last, std::vector<unsigned int> strokes) {
    for (Candidate& c : lattice.At(first, last).candidates) c.strokes = strokes;
    return lattice;
  };
  TriangularMatrix<RecoBlock> word =
      MakeLattice(2, {{0, 0, {{L"a", 4000}}}, {0, 1, {{L"b", 2500}}}, {1, 1, {{L"c", 3000}}}});
  word = with_strokes(word, 0, 0, {0});
  // Out of order on purpose: a searcher that sorted the strokes would return {0, 1, 2} and fail
  // below.
  word = with_strokes(word, 0, 1, {1, 0, 2});
  word = with_strokes(word, 1, 1, {1, 2});
  OptimalSearcher searcher;
  std::vector<Candidate> list;
  ASSERT_EQ(kSuccess, searcher.SearchLattice(word, &list));
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(L"b", list[0].text);
  EXPECT_EQ((std::vector<unsigned int>{1, 0, 2}), list[0].strokes);
  EXPECT_EQ(3, list[0].stroke_count);
  EXPECT_EQ(L"a c", list[1].text);
  // The strokes of "a", {0}, followed by those of "c", {1, 2}; the count is the length of the
  // joined list.
  EXPECT_EQ((std::vector<unsigned int>{0, 1, 2}), list[1].strokes);
  EXPECT_EQ(3, list[1].stroke_count);

  const LineLattice lattices = {word,
                                with_strokes(MakeLattice(1, {{0, 0, {{L"x", 4000}}}}), 0, 0, {3})};
  Readings sentences;
  ASSERT_EQ(kSuccess, searcher.Run(lattices, &sentences));
  ASSERT_FALSE(sentences.empty());
  ASSERT_EQ(2u, sentences[0].size());
  EXPECT_EQ((std::vector<unsigned int>{1, 0, 2}), sentences[0][0].strokes);
  EXPECT_EQ((std::vector<unsigned int>{3}), sentences[0][1].strokes);
}

// Run reports kFailure for the whole line as soon as one lattice has no complete reading, even
// after a good one. SearchLattice, called directly, reports the same conditions as
// kInvalidArgument.
TEST(SearchOptimalSearcher, FailuresOfRun) {
  struct Case {
    const char* aim;
    LineLattice lattices;
  };
  const std::vector<Case> cases = {
      {"a lattice of order 0", {TriangularMatrix<RecoBlock>(0)}},
      {"no cell starting at segment 0 has a candidate",
       {MakeLattice(2, {{1, 1, {{L"c", 3000}}}})}},
      {"second lattice fails after a good one",
       {MakeLattice(1, {{0, 0, {{L"x", 1}}}}), MakeLattice(1, {})}},
  };
  for (const Case& c : cases) {
    OptimalSearcher searcher;
    Readings blocks;
    EXPECT_EQ(kFailure, searcher.Run(c.lattices, &blocks)) << c.aim;
  }
  OptimalSearcher searcher;
  std::vector<Candidate> list;
  EXPECT_EQ(kInvalidArgument, searcher.SearchLattice(TriangularMatrix<RecoBlock>(0), &list));
  EXPECT_EQ(kInvalidArgument, searcher.SearchLattice(MakeLattice(2, {}), &list));
}

// Here the blocks are both input and output. One sentence comes back for each candidate of the
// last block, each with its best predecessor: "p" rates 1 against 0.5 for "q", so it leads both
// "r" and "s".
TEST(SearchOptimalSearcher, WithoutLatticeTheIncomingBlocksAreSearched) {
  OptimalSearcher searcher;
  Readings blocks = {{C(L"p", 5000), C(L"q", 2500)}, {C(L"r", 4000), C(L"s", 1000)}};
  ASSERT_EQ(kSuccess, searcher.Run(LineLattice(), &blocks));
  ASSERT_EQ(2u, blocks.size());
  EXPECT_EQ(L"p", blocks[0][0].text);
  EXPECT_EQ(L"r", blocks[0][1].text);
  EXPECT_EQ(L"p", blocks[1][0].text);
  EXPECT_EQ(L"s", blocks[1][1].text);

  Readings empty;
  EXPECT_EQ(kFailure, searcher.Run(LineLattice(), &empty));
}

TEST(SearchOptimalSearcher, PruneKeepsTheBestHundredScoredPaths) {
  OptimalSearcher searcher;
  PathList open;
  for (int i = 0; i < 1005; ++i) {
    // Every fifth path, 201 of the 1005, stays unscored. That leaves 804 scored ones, more than
    // enough to fill the hundred places without any kInf.
    Path* p = open.EmplaceBack();
    p->score = i % 5 == 0 ? Candidate::kInf : static_cast<double>(i);
  }
  searcher.PrunePaths(&open);
  ASSERT_EQ(100u, open.Size());
  double expected = 1004.0;
  for (auto it = open.begin(); it != open.end(); ++it) {
    // Steps over the scores that were never given out. The expected run is 1004 to 1001, then 999
    // to 996, and so on down to 881; multiples of five are never adjacent, so one step is enough.
    if (static_cast<int>(expected) % 5 == 0) expected -= 1.0;
    EXPECT_EQ(expected, it->score);
    expected -= 1.0;
  }
}

TEST(SearchOptimalSearcher, LargeLatticeStaysBoundedAndComplete) {
  // 12 segments, 10 candidates per cell: the open list passes 1000 and is
  // pruned; the search still ends with 100 distinct complete readings.
  std::vector<CellSpec> cells;
  for (unsigned long s = 0; s < 12; ++s) {
    for (unsigned long e = s; e < 12; ++e) {
      CellSpec cell{s, e, {}};
      for (int k = 0; k < 10; ++k) {
        // The digits give the cell's span and the letter its rank, so different paths join to
        // different texts and merging equal texts cannot shrink the list. Longer spans and later
        // letters score lower: "a1" has 4990 and "b0" 4900.
        cell.candidates.push_back({std::wstring(1, wchar_t(L'a' + k)) + std::to_wstring(e - s),
                                   5000.0 - 100.0 * k - 10.0 * static_cast<double>(e - s)});
      }
      cells.push_back(cell);
    }
  }
  OptimalSearcher searcher;
  std::vector<Candidate> list;
  ASSERT_EQ(kSuccess, searcher.SearchLattice(MakeLattice(12, cells), &list));
  EXPECT_LE(list.size(), 100u);
  EXPECT_GT(list.size(), 1u);
  for (size_t i = 1; i < list.size(); ++i) EXPECT_GE(list[i - 1].score, list[i].score);
  // Twelve one-segment readings of score 5000 keep the full score.
  std::wstring best = L"a0";
  for (int i = 1; i < 12; ++i) best += L" a0";
  EXPECT_EQ(best, list[0].text);
  // Exact comparison works because 5000 * 5000 / 5000 has no rounding at any step. Any other
  // reading contains a factor below 5000, so this one is the single best and must survive pruning.
  EXPECT_EQ(5000.0, list[0].score);
}

}  // namespace
}  // namespace search_optimal_searcher_test
}  // namespace varnel::hwr
