// Stroke reordering before recognition: the word-order reorderer
// (TraceReorderer) and the layout reordering of the multi-recognizer
// (ReorderStrokes, RestoreStrokeOrder). Worked examples, the mends (no stroke
// lost or doubled, the last point of an unclosed stroke kept, stable sort,
// numbering of cleaned copies mapped onto the input) and real UNIPEN ink
// written out of order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "hwr/src/hwr/preprocessor/stroke_spans.h"
#include "hwr/src/hwr/preprocessor/trace_reorderer.h"
#include "hwr/src/hwr/recognizer/multi/stroke_reordering.h"
#include "hwr/src/hwr/tests/ink_builder.h"
#include "hwr/src/hwr/tests/multi_test_support.h"
#include "hwr/src/hwr/tests/multi_unipen_lines.h"

namespace varnel::hwr {
namespace {

using testing::Attrib;
using testing::P;
using testing::Xy;
using multi_testing::MultiStrokesTrace;
using multi_testing::MultiZigzag;
using Trace = TraceBase<Point>;
using ReorderStroke = std::vector<Xy>;

// The points of every stroke of a trace, in order (CutStrokes numbering;
// strokes without points left out).
std::vector<ReorderStroke> ReorderStrokesOf(const Trace& t) {
  std::vector<ReorderStroke> strokes;
  for (const StrokeSpan& span : CutStrokes(t)) {
    if (span.points == 0) continue;
    ReorderStroke s;
    for (size_t i = span.first; i < span.end; ++i) {
      if (!Trace::IsAttrib(t[i])) s.emplace_back(t[i].x, t[i].y);
    }
    strokes.push_back(s);
  }
  return strokes;
}

// ---------------------------------------------------------------- spans

TEST(StrokeSpans, CutsLikeTheStrokeRangesButKeepsTheLastPoint) {
  struct Case {
    const char* aim;
    std::vector<Point> entries;
    std::vector<std::pair<size_t, size_t>> spans;  // (first, end)
  };
  const std::vector<Case> cases = {
      {"closed strokes", {P(1, 1), P(2, 2), Attrib(1), P(3, 3), Attrib(1)}, {{0, 2}, {3, 4}}},
      {"unclosed last stroke keeps its last point", {P(1, 1), Attrib(1), P(3, 3), P(4, 4)},
       {{0, 1}, {2, 4}}},
      {"two marks in a row give an empty stroke", {P(1, 1), Attrib(1), Attrib(1), P(2, 2), Attrib(1)},
       {{0, 1}, {2, 2}, {3, 4}}},
      {"a mark without the stroke-end bit stays inside", {P(1, 1), Attrib(2), P(2, 2), Attrib(1)},
       {{0, 3}}},
      {"one point", {P(5, 5)}, {{0, 1}}},
      {"one mark", {Attrib(1)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    Trace t;
    for (const Point& p : c.entries) t.PushBack(p);
    std::vector<std::pair<size_t, size_t>> got;
    for (const StrokeSpan& s : CutStrokes(t)) got.emplace_back(s.first, s.end);
    EXPECT_EQ(c.spans, got);
  }
}

// ------------------------------------------------------- TraceReorderer

TEST(TraceReorderer, SortKeysOfThePartsExamples) {
  EXPECT_NEAR(0.6345, TraceReorderer::SortKey(10, 1), 5e-5);
  EXPECT_NEAR(1.7216, TraceReorderer::SortKey(2, 9), 5e-5);
  EXPECT_NEAR(2.499994, TraceReorderer::SortKey(5, 5), 5e-7);
  EXPECT_LT(TraceReorderer::SortKey(10, 1), TraceReorderer::SortKey(2, 9));
}

TEST(TraceReorderer, RightWordWrittenFirstComesOutLeftWordFirst) {
  // Strokes 0 and 1 form the right word, 2 and 3 the left one.
  const std::vector<ReorderStroke> strokes = {MultiZigzag(600, 0, 30, 100), MultiZigzag(660, 0, 30, 100),
                                       MultiZigzag(0, 0, 30, 100), MultiZigzag(60, 0, 30, 100)};
  Trace trace = MultiStrokesTrace(strokes);
  for (Point& p : trace) p.z = Trace::IsAttrib(p) ? 0 : 7;  // pressure to be dropped
  const Trace input = trace;
  TraceReorderer reorderer;
  EXPECT_FALSE(reorderer.sort_in_block_);
  std::vector<unsigned int> order;
  ASSERT_EQ(kSuccess, reorderer.Reorder(&trace, &order));
  EXPECT_EQ((std::vector<unsigned int>{2, 3, 0, 1}), order);
  EXPECT_EQ((std::vector<ReorderStroke>{strokes[2], strokes[3], strokes[0], strokes[1]}), ReorderStrokesOf(trace));
  ASSERT_FALSE(trace.Empty());
  EXPECT_TRUE(Trace::IsAttrib(trace[trace.Size() - 1]));
  for (const Point& p : trace) EXPECT_EQ(0, p.z);

  // Run gives the same trace, with or without a data map.
  Trace by_run = input;
  ASSERT_EQ(kSuccess, reorderer.Run(&by_run, nullptr));
  EXPECT_EQ(testing::Points(trace), testing::Points(by_run));
  DataMap data;
  Trace with_map = input;
  ASSERT_EQ(kSuccess, reorderer.Run(&with_map, &data));
  EXPECT_EQ(testing::Points(trace), testing::Points(with_map));
}

TEST(TraceReorderer, RewriteKeepsEveryStrokeOnce) {
  const std::vector<ReorderStroke> strokes = {{{10, 10}, {11, 12}}, {{20, 20}}, {{30, 30}, {31, 31}},
                                       {{40, 40}}};
  const Trace input = MultiStrokesTrace(strokes);
  struct Case {
    const char* aim;
    std::vector<std::vector<unsigned int>> blocks;
    std::vector<unsigned int> order;
  };
  const std::vector<Case> cases = {
      {"blocks in their order", {{2, 3}, {0, 1}}, {2, 3, 0, 1}},
      {"a stroke no block lists follows the blocks", {{3}, {1}}, {3, 1, 0, 2}},
      {"a stroke listed twice is written once", {{2, 0}, {0, 1, 2}, {3}}, {2, 0, 1, 3}},
      {"an index past the strokes is ignored", {{9, 1}, {0}}, {1, 0, 2, 3}},
      {"no block at all keeps the input order", {}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    Trace out;
    std::vector<unsigned int> order;
    TraceReorderer::RewriteInBlockOrder(input, c.blocks, false, &out, &order);
    EXPECT_EQ(c.order, order);
    std::vector<ReorderStroke> expected;
    for (unsigned int s : c.order) expected.push_back(strokes[s]);
    EXPECT_EQ(expected, ReorderStrokesOf(out));
  }
}

TEST(TraceReorderer, SortInBlockFollowsTheKeyAndIsStable) {
  // After the move to (1, 1): stroke 0 has the mean point (2, 9), stroke 1
  // (10, 1), strokes 2 and 3 share the mean point (5, 5).
  const std::vector<ReorderStroke> strokes = {{{101, 108}, {101, 110}},
                                       {{109, 100}, {109, 100}},
                                       {{104, 104}, {104, 104}},
                                       {{103, 103}, {105, 105}}};
  const Trace input = MultiStrokesTrace(strokes);
  Trace out;
  std::vector<unsigned int> order;
  TraceReorderer::RewriteInBlockOrder(input, {{0, 1}, {3, 2}}, true, &out, &order);
  // (10, 1) before (2, 9); equal keys keep the block's list order 3, 2.
  EXPECT_EQ((std::vector<unsigned int>{1, 0, 3, 2}), order);
  TraceReorderer::RewriteInBlockOrder(input, {{0, 1}, {2, 3}}, true, &out, &order);
  EXPECT_EQ((std::vector<unsigned int>{1, 0, 2, 3}), order);
}

TEST(TraceReorderer, UnclosedLastStrokeKeepsItsLastPointAndEmptyStrokesAreCounted) {
  // Right stroke 0, an empty stroke 1 (two marks in a row), left stroke 2
  // without its closing mark.
  Trace trace;
  for (const auto& [x, y] : MultiZigzag(600, 0, 30, 100)) trace.PushBack(P(x, y));
  trace.PushBack(Attrib(1));
  trace.PushBack(Attrib(1));
  const ReorderStroke left = MultiZigzag(0, 0, 30, 100);
  for (const auto& [x, y] : left) trace.PushBack(P(x, y));
  TraceReorderer reorderer;
  std::vector<unsigned int> order;
  ASSERT_EQ(kSuccess, reorderer.Reorder(&trace, &order));
  EXPECT_EQ((std::vector<unsigned int>{2, 0}), order);
  const std::vector<ReorderStroke> got = ReorderStrokesOf(trace);
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(left, got[0]);  // with its last point
  EXPECT_EQ(MultiZigzag(600, 0, 30, 100), got[1]);
}

TEST(TraceReorderer, InkWithoutPointsIsLeftAlone) {
  Trace empty;
  TraceReorderer empty_reorderer;
  std::vector<unsigned int> order;
  EXPECT_EQ(kSuccess, empty_reorderer.Reorder(&empty, &order));
  EXPECT_TRUE(empty.Empty());
  EXPECT_TRUE(order.empty());
  Trace marks;
  marks.PushBack(Attrib(1));
  marks.PushBack(Attrib(1));
  TraceReorderer reorderer;
  EXPECT_EQ(kSuccess, reorderer.Run(&marks, nullptr));
  EXPECT_EQ(2u, marks.Size());
}

// ------------------------------------------------------- ReorderStrokes

struct ReorderCase {
  const char* aim;
  std::vector<ReorderStroke> strokes;
  Result result;
  std::vector<unsigned int> table;
};

TEST(ReorderStrokes, WorkedExamples) {
  const std::vector<ReorderCase> cases = {
      {"one stroke", {MultiZigzag(50, 20, 30, 100)}, kSuccess, {}},
      {"two strokes left to right", {MultiZigzag(0, 0, 30, 100), MultiZigzag(300, 0, 30, 100)}, kSuccess, {}},
      {"right group written first",
       {MultiZigzag(500, 0, 20, 100), MultiZigzag(510, 0, 20, 100), MultiZigzag(0, 0, 20, 100),
        MultiZigzag(10, 0, 20, 100)},
       kSuccess,
       {2, 3, 0, 1}},
      {"stacked strokes overlapping in x form one group",
       {MultiZigzag(0, 500, 50, 100), MultiZigzag(10, 0, 50, 100)},
       kSuccess,
       {}},
      {"interleaved groups come out in ascending input order",
       {MultiZigzag(500, 0, 20, 100), MultiZigzag(0, 0, 20, 100), MultiZigzag(510, 0, 20, 100),
        MultiZigzag(10, 0, 20, 100)},
       kSuccess,
       {1, 3, 0, 2}},
      {"all points at one height", {{{0, 5}, {10, 5}, {20, 5}}, {{300, 5}, {310, 5}}}, kFailure, {}},
  };
  for (const ReorderCase& c : cases) {
    SCOPED_TRACE(c.aim);
    const Trace input = MultiStrokesTrace(c.strokes);
    Trace out;
    std::vector<unsigned int> table{99};  // replaced
    EXPECT_EQ(c.result, ReorderStrokes(input, &out, &table));
    EXPECT_EQ(c.table, table);
    std::vector<ReorderStroke> expected;
    if (c.table.empty()) {
      // The cleaned copy: the input moved so that it starts at (1, 1).
      const Rect box = PointBound(input);
      for (ReorderStroke s : c.strokes) {
        for (auto& [x, y] : s) {
          x -= box.left - 1;
          y -= box.top - 1;
        }
        expected.push_back(s);
      }
    } else {
      for (unsigned int s : c.table) expected.push_back(c.strokes[s]);
    }
    EXPECT_EQ(expected, ReorderStrokesOf(out));
  }
}

LineLattice ReorderOneCell(std::vector<unsigned int> strokes, std::vector<unsigned int> cell_strokes = {}) {
  LineLattice lattice(1, TriangularMatrix<RecoBlock>(1));
  Candidate c;
  c.text = L"w";
  c.score = 1000;
  c.stroke_count = static_cast<int64_t>(strokes.size());
  c.strokes = std::move(strokes);
  lattice[0].At(0, 0).candidates.push_back(c);
  lattice[0].At(0, 0).strokes = std::move(cell_strokes);
  return lattice;
}

TEST(RestoreStrokeOrder, MapsSortsAndChecksEveryIndex) {
  // The header's example: reordered strokes 2 and 0 under the table 2, 3, 0, 1.
  LineLattice lattice = ReorderOneCell({2, 0}, {0, 2});
  ASSERT_EQ(kSuccess, RestoreStrokeOrder({2, 3, 0, 1}, &lattice));
  EXPECT_EQ((std::vector<unsigned int>{0, 2}), lattice[0].At(0, 0).candidates[0].strokes);
  EXPECT_EQ((std::vector<unsigned int>{0, 2}), lattice[0].At(0, 0).strokes);

  // Every index is translated, also those past the candidate's stroke count.
  lattice = ReorderOneCell({1, 3});
  lattice[0].At(0, 0).candidates[0].stroke_count = 1;
  ASSERT_EQ(kSuccess, RestoreStrokeOrder({2, 3, 0, 1}, &lattice));
  EXPECT_EQ((std::vector<unsigned int>{1, 3}), lattice[0].At(0, 0).candidates[0].strokes);

  // An empty table or lattice changes nothing.
  lattice = ReorderOneCell({3, 1});
  ASSERT_EQ(kSuccess, RestoreStrokeOrder({}, &lattice));
  EXPECT_EQ((std::vector<unsigned int>{3, 1}), lattice[0].At(0, 0).candidates[0].strokes);
  LineLattice none;
  EXPECT_EQ(kSuccess, RestoreStrokeOrder({1, 0}, &none));

  // An index the table cannot translate fails and leaves the lattice as it was.
  lattice = ReorderOneCell({0, 4});
  EXPECT_EQ(kFailure, RestoreStrokeOrder({2, 3, 0, 1}, &lattice));
  EXPECT_EQ((std::vector<unsigned int>{0, 4}), lattice[0].At(0, 0).candidates[0].strokes);
  lattice = ReorderOneCell({0}, {7});
  EXPECT_EQ(kFailure, RestoreStrokeOrder({2, 3, 0, 1}, &lattice));
  EXPECT_EQ((std::vector<unsigned int>{0}), lattice[0].At(0, 0).candidates[0].strokes);
}

TEST(MapLatticeStrokes, AStrokeNamedTwiceCountsOnce) {
  LineLattice lattice = ReorderOneCell({0, 1, 2});
  ASSERT_EQ(kSuccess, MapLatticeStrokes({5, 3, 5}, &lattice));
  EXPECT_EQ((std::vector<unsigned int>{3, 5}), lattice[0].At(0, 0).candidates[0].strokes);
}

// Strokes the clean-up would renumber: the table carries the cleaned or
// rebuilt ink back to the input's numbers.
TEST(ReorderStrokes, NumbersOfTheCleanedCopyMapOntoTheInput) {
  const ReorderStroke right = MultiZigzag(600, 0, 30, 100);
  const ReorderStroke left = MultiZigzag(0, 0, 30, 100);
  const auto with_empty_stroke = [](const ReorderStroke& a, const ReorderStroke& b, bool close_last) {
    Trace t;
    for (const auto& [x, y] : a) t.PushBack(P(x, y));
    t.PushBack(Attrib(1));
    t.PushBack(Attrib(1));  // stroke 1 holds no point
    for (const auto& [x, y] : b) t.PushBack(P(x, y));
    if (close_last) t.PushBack(Attrib(1));
    return t;
  };

  // In layout order already: the recognizers read the cleaned copy (two
  // strokes), whose stroke 1 is input stroke 2.
  Trace out;
  std::vector<unsigned int> table;
  ASSERT_EQ(kSuccess, ReorderStrokes(with_empty_stroke(left, right, true), &out, &table));
  EXPECT_EQ((std::vector<unsigned int>{0, 2}), table);
  EXPECT_EQ(2u, ReorderStrokesOf(out).size());
  LineLattice lattice = ReorderOneCell({1});
  ASSERT_EQ(kSuccess, RestoreStrokeOrder(table, &lattice));
  EXPECT_EQ((std::vector<unsigned int>{2}), lattice[0].At(0, 0).candidates[0].strokes);

  // Out of layout order, the last stroke unclosed: input stroke 2 comes
  // first with all its points, then input stroke 0.
  ASSERT_EQ(kSuccess, ReorderStrokes(with_empty_stroke(right, left, false), &out, &table));
  EXPECT_EQ((std::vector<unsigned int>{2, 0}), table);
  EXPECT_EQ((std::vector<ReorderStroke>{left, right}), ReorderStrokesOf(out));

  // Two adjacent marks whose second lacks the stroke-end bit still end a
  // stroke: no two input strokes are merged into one.
  Trace marks;
  for (const auto& [x, y] : right) marks.PushBack(P(x, y));
  marks.PushBack(Attrib(1));
  marks.PushBack(Attrib(4));
  for (const auto& [x, y] : left) marks.PushBack(P(x, y));
  marks.PushBack(Attrib(1));
  ASSERT_EQ(kSuccess, ReorderStrokes(marks, &out, &table));
  EXPECT_EQ((std::vector<unsigned int>{1, 0}), table);
  EXPECT_EQ((std::vector<ReorderStroke>{left, right}), ReorderStrokesOf(out));
}

TEST(ReorderStrokes, RepeatedPointsAreDroppedOnlyFromTheCleanedCopy) {
  // Repeated points shift the clean-up's point numbering; the table must not
  // follow them.
  ReorderStroke a = MultiZigzag(0, 0, 30, 100);
  a.insert(a.begin() + 1, a.front());
  a.insert(a.begin() + 1, a.front());
  const ReorderStroke b = MultiZigzag(500, 0, 30, 100);
  Trace out;
  std::vector<unsigned int> table;
  ASSERT_EQ(kSuccess, ReorderStrokes(MultiStrokesTrace({b, a}), &out, &table));
  EXPECT_EQ((std::vector<unsigned int>{1, 0}), table);
  EXPECT_EQ((std::vector<ReorderStroke>{a, b}), ReorderStrokesOf(out));  // input strokes unchanged
}

// ---------------------------------------------------------- UNIPEN ink

// Every input stroke once, stroke k of `out` being input stroke order[k]
// with its points, and the placed words from left to right.
void ExpectWordOrder(const multi_testing::OutOfOrderLine& line, const Trace& out,
                     const std::vector<unsigned int>& order) {
  std::vector<unsigned int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  std::vector<unsigned int> all(line.strokes.size());
  for (size_t s = 0; s < all.size(); ++s) all[s] = static_cast<unsigned int>(s);
  EXPECT_EQ(all, sorted);
  const std::vector<ReorderStroke> got = ReorderStrokesOf(out);
  ASSERT_EQ(order.size(), got.size());
  size_t word = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    EXPECT_EQ(line.strokes[order[k]], got[k]) << "stroke " << k;
    EXPECT_GE(line.word_of_stroke[order[k]], word) << "stroke " << k;
    word = line.word_of_stroke[order[k]];
  }
}

TEST(ReorderingUnipen, WordOrderOfALineWrittenOutOfOrder) {
  ASSERT_EQ(3u, multi_testing::MultiOutOfOrderLines().size());
  for (const multi_testing::OutOfOrderLine& line : multi_testing::MultiOutOfOrderLines()) {
    Trace trace = line.trace;
    TraceReorderer reorderer;
    std::vector<unsigned int> order;
    ASSERT_EQ(kSuccess, reorderer.Reorder(&trace, &order));
    ExpectWordOrder(line, trace, order);
  }
}

TEST(ReorderingUnipen, LayoutOrderOfALineWrittenOutOfOrder) {
  for (const multi_testing::OutOfOrderLine& line : multi_testing::MultiOutOfOrderLines()) {
    Trace out;
    std::vector<unsigned int> table;
    ASSERT_EQ(kSuccess, ReorderStrokes(line.trace, &out, &table));
    ASSERT_FALSE(table.empty());
    ExpectWordOrder(line, out, table);
    // A candidate over every reordered stroke lists every input stroke once.
    std::vector<unsigned int> every(table.size());
    for (size_t k = 0; k < every.size(); ++k) every[k] = static_cast<unsigned int>(k);
    LineLattice lattice = ReorderOneCell(every);
    ASSERT_EQ(kSuccess, RestoreStrokeOrder(table, &lattice));
    EXPECT_EQ(every, lattice[0].At(0, 0).candidates[0].strokes);
  }
}

}  // namespace
}  // namespace varnel::hwr
