// The language-model lattice: positions, nodes per candidate, scores, the
// memory pool with Extend and Fork, and rebuilding.
#include "hwr/src/hwr/recognizer/lattice.h"

#include <gtest/gtest.h>

#include <boost/weak_ptr.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace varnel::hwr {
namespace {

// Hand-filled line lattices go through Lattice::Build, and the tests read back the graph's nodes
// and the memory pool. Cell (i, j) of a block becomes one arc per candidate, from offset + i to
// offset + j + 1, where the offset is the sum of the dimensions of the blocks before it. Nodes
// hold raw pointers to memories that the pool owns, and Extend and Fork add theirs to that same
// pool, so the pool must live as long as any node or derived memory is used.
Candidate C(const std::wstring& text, double score, std::vector<unsigned int> strokes = {}) {
  Candidate c;
  c.text = text;
  c.score = score;
  c.strokes = std::move(strokes);
  return c;
}

// (begin, end, text) of every node in order.
std::vector<std::tuple<int, int, std::wstring>> Arcs(const Lattice& lattice) {
  // The graph is dereferenced unchecked, so Build must have run first. Node order is kept, which
  // makes the comparisons in the tests check order as well as content.
  std::vector<std::tuple<int, int, std::wstring>> arcs;
  for (const Lattice::Node& node : lattice.graph->nodes) arcs.emplace_back(node.begin, node.end, node.text);
  return arcs;
}

TEST(LatticeTest, NewLatticeHasNoGraph) {
  Lattice lattice;
  EXPECT_EQ(nullptr, lattice.graph);
  EXPECT_TRUE(lattice.pool.empty());
}

TEST(LatticeTest, EmptyLineLatticeGivesPositionsZero) {
  Lattice lattice;
  const LineLattice empty;
  ASSERT_TRUE(lattice.Build(&empty));
  ASSERT_NE(nullptr, lattice.graph);
  EXPECT_EQ(0, lattice.graph->start);
  EXPECT_EQ(0, lattice.graph->end);
  EXPECT_TRUE(lattice.graph->nodes.empty());
  // A null line is accepted like an empty one: Build succeeds and leaves a graph that ends at 0.
  ASSERT_TRUE(lattice.Build(nullptr));
  EXPECT_EQ(0, lattice.graph->end);
}

TEST(LatticeTest, PositionsFollowTheBlockLattices) {
  // Dimensions 2 and 3: end position 5; cell (1, 2) of the second block
  // lattice covers positions 3 to 5.
  LineLattice line;
  line.emplace_back(2);
  line.emplace_back(3);
  line[0].At(0, 0).candidates = {C(L"a", 5000, {0})};
  // Two candidates in one cell give two parallel arcs from 0 to 2, in candidate order.
  line[0].At(0, 1).candidates = {C(L"ab", 5000, {0, 1}), C(L"ob", 2500, {0, 1})};
  line[0].At(1, 1).candidates = {C(L"b", 500, {1})};
  // The first block takes up two positions, so this arc begins at 2 + 1 = 3 and ends at 2 + 2 + 1
  // = 5.
  line[1].At(1, 2).candidates = {C(L"de", 5000, {3, 4})};
  line[1].At(2, 2).candidates = {C(L"e", 1000, {4})};
  // Cells (1, 0) and (0, 1) are one cell; empty cells give no node.
  Lattice lattice;
  ASSERT_TRUE(lattice.Build(&line));
  EXPECT_EQ(0, lattice.graph->start);
  EXPECT_EQ(5, lattice.graph->end);
  const std::vector<std::tuple<int, int, std::wstring>> expected = {
      {0, 1, L"a"}, {0, 2, L"ab"}, {0, 2, L"ob"}, {1, 2, L"b"}, {3, 5, L"de"}, {4, 5, L"e"}};
  EXPECT_EQ(expected, Arcs(lattice));

  // One memory per node, in node order, holding the candidate's strokes.
  ASSERT_EQ(6u, lattice.pool.size());
  size_t k = 0;
  for (const Lattice::Node& node : lattice.graph->nodes) {
    EXPECT_EQ(lattice.pool[k].get(), node.memory);
    EXPECT_EQ(&lattice.pool, node.memory->pool);
    ++k;
  }
  // Index 2 is the node of "ob", the second candidate of its cell: it has a memory of its own
  // although its strokes equal those of "ab".
  EXPECT_EQ((std::vector<unsigned int>{0, 1}), lattice.pool[2]->ids);
  EXPECT_EQ((std::vector<unsigned int>{3, 4}), lattice.pool[4]->ids);
}

TEST(LatticeTest, NodeScoreIsTheLogOfTheScaledScore) {
  struct Case {
    double score;
    double expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The expected value is log(score / 5000) without clamping: 2500 gives log(0.5), zero gives
  // minus infinity, and a score above 5000 gives a positive value.
  const Case cases[] = {{5000.0, 0.0},
                        {2500.0, std::log(0.5)},
                        {500.0, std::log(0.1)},
                        {0.0, -inf},
                        {Candidate::kInf, std::log(2147483647.0 / 5000.0)}};
  for (const Case& c : cases) {
    LineLattice line(1, TriangularMatrix<RecoBlock>(1));
    line[0].At(0, 0).candidates = {C(L"x", c.score)};
    Lattice lattice;
    lattice.Build(&line);
    ASSERT_EQ(1u, lattice.graph->nodes.size());
    EXPECT_EQ(c.expected, lattice.graph->nodes.front().score) << c.score;
  }
  EXPECT_NEAR(-0.693, std::log(0.5), 1e-3);
}

TEST(LatticeTest, BlocksWithoutCandidatesStillCountPositions) {
  LineLattice line;
  line.emplace_back(2);  // no candidate anywhere
  line.emplace_back(0);  // no position
  line.emplace_back(1);
  line[2].At(0, 0).candidates = {C(L"z", 5000)};
  Lattice lattice;
  lattice.Build(&line);
  // The dimensions add up as 2 + 0 + 1 = 3, so "z" runs from 2 to 3 even though no arc leads to
  // position 2.
  EXPECT_EQ(3, lattice.graph->end);
  const std::vector<std::tuple<int, int, std::wstring>> expected = {{2, 3, L"z"}};
  EXPECT_EQ(expected, Arcs(lattice));
}

TEST(LatticeTest, MemoryExtendAndFork) {
  LineLattice line(1, TriangularMatrix<RecoBlock>(1));
  line[0].At(0, 0).candidates = {C(L"x", 5000, {4, 2})};
  Lattice lattice;
  lattice.Build(&line);
  // This pointer stays valid while the pool grows, because the pool stores pointers and only those
  // can move.
  Lattice::Memory* source = lattice.graph->nodes.front().memory;

  Lattice::Memory* extended = nullptr;
  source->Extend({7, 8}, &extended);
  ASSERT_NE(nullptr, extended);
  // The ids are out of order on purpose: new ones are appended after the source's, with no
  // sorting.
  EXPECT_EQ((std::vector<unsigned int>{4, 2, 7, 8}), extended->ids);
  EXPECT_EQ(&lattice.pool, extended->pool);
  EXPECT_EQ(2u, lattice.pool.size());
  EXPECT_EQ(extended, lattice.pool.back().get());

  // An empty extension is a copy of its source, as a new memory.
  Lattice::Memory* same = nullptr;
  extended->Extend({}, &same);
  EXPECT_NE(extended, same);
  EXPECT_EQ(extended->ids, same->ids);
  EXPECT_EQ(3u, lattice.pool.size());

  // Fork always adds exactly two memories, first then second.
  Lattice::Memory* first = nullptr;
  Lattice::Memory* second = nullptr;
  source->Fork(&first, &second);
  // One memory from Build, two from Extend and two from Fork make five.
  ASSERT_EQ(5u, lattice.pool.size());
  EXPECT_EQ(first, lattice.pool[3].get());
  EXPECT_EQ(second, lattice.pool[4].get());
  EXPECT_EQ(source->ids, first->ids);
  EXPECT_EQ(source->ids, second->ids);
  EXPECT_EQ(&lattice.pool, second->pool);
  // Derived memories stay in the pool whether or not anything points to them.
  EXPECT_EQ(1, lattice.pool[1].use_count());
}

TEST(LatticeTest, RebuildLeavesOnlyTheNewNodesAndMemories) {
  LineLattice first(1, TriangularMatrix<RecoBlock>(2));
  first[0].At(0, 1).candidates = {C(L"old", 5000, {1})};
  Lattice lattice;
  lattice.Build(&first);
  Lattice::Memory* extended = nullptr;
  lattice.graph->nodes.front().memory->Extend({2}, &extended);
  // A weak pointer watches the memory without owning it; a shared one would keep it alive and
  // expired() could never become true.
  const boost::weak_ptr<Lattice::Memory> old_memory = lattice.pool.front();
  ASSERT_EQ(2u, lattice.pool.size());

  LineLattice second(1, TriangularMatrix<RecoBlock>(1));
  second[0].At(0, 0).candidates = {C(L"new", 2500, {9})};
  lattice.Build(&second);
  EXPECT_TRUE(old_memory.expired());
  const std::vector<std::tuple<int, int, std::wstring>> expected = {{0, 1, L"new"}};
  EXPECT_EQ(expected, Arcs(lattice));
  // A count of one shows that the extended memory went too, so raw pointers taken before a rebuild
  // must not be used after it.
  ASSERT_EQ(1u, lattice.pool.size());
  EXPECT_EQ((std::vector<unsigned int>{9}), lattice.pool[0]->ids);
  EXPECT_EQ(1, lattice.graph->end);
}

TEST(LatticeTest, CellsShortOfTheDimensionThrowAndKeepWhatWasBuilt) {
  LineLattice line(1, TriangularMatrix<RecoBlock>(2));
  line[0].At(0, 0).candidates = {C(L"a", 5000, {0})};
  // Dimension 2 needs 2 * 3 / 2 = 3 cells; shrinking the storage leaves the dimension as it was,
  // so Build still asks for the third.
  line[0].cells.resize(2);  // cell (1, 1) is missing
  Lattice lattice;
  try {
    lattice.Build(&line);
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& e) {
    // The text is compared exactly, so an exception of the same type with another message fails
    // here.
    EXPECT_STREQ("vector", e.what());
  }
  // Cells (0, 0) and (0, 1) were read; the lattice stays destructible.
  ASSERT_NE(nullptr, lattice.graph);
  // Build does not roll back: the node of "a" and its memory remain, still one to one, and the
  // empty cell (0, 1) added nothing.
  EXPECT_EQ(1u, lattice.graph->nodes.size());
  EXPECT_EQ(1u, lattice.pool.size());
}

}  // namespace
}  // namespace varnel::hwr
