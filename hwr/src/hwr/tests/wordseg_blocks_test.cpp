// Stroke blocks of a text line: the overlap merge rule, the proximity rule,
// the left-to-right order and the failures of block building.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwr/src/base/tests/log_test_util.h"
#include "hwr/src/hwr/tests/ink_builder.h"
#include "hwr/src/hwr/word_extractor/make_blocks.h"

namespace varnel::hwr {
namespace {

using testing::Attrib;
using testing::MakeTrace;
using testing::P;
using Groups = std::vector<std::vector<int>>;

// Reduces a run to its stroke index lists, so that a table row can be compared with one ==. The
// status is checked with EXPECT because an ASSERT cannot return from a function that has a result;
// after a failed run the groups added so far are still returned and the test goes on. Block
// building must leave the score of each group at 0.
Groups RunBlocks(const TraceBase<Point>& line) {
  std::vector<StrokeGroup> groups;
  EXPECT_EQ(kSuccess, make_blocks::Run(line, &groups));
  Groups out;
  for (const StrokeGroup& g : groups) {
    EXPECT_EQ(0.0f, g.score);
    out.push_back(g.strokes);
  }
  return out;
}

// Each row gives a line and the blocks expected from it, listed left to right with stroke indices
// in drawing order. In the chain row, strokes 0 (0 to 10) and 2 (18 to 30) do not overlap, but
// stroke 1 grows the first box to 0 to 20, which reaches stroke 2. In the row where only 0 and 2
// overlap, their points average (0 + 10 + 5 + 12) / 4, about 7, so that block precedes stroke 1 at
// 55.
TEST(WordsegBlocksTest, OverlapRuleTable) {
  struct Case {
    const char* aim;
    TraceBase<Point> line;
    Groups groups;
  };
  const Case cases[] = {
      {"boxes that only touch stay apart",
       MakeTrace({{{0, 0}, {10, 0}}, {{10, 5}, {20, 5}}}),
       {{0}, {1}}},
      {"one unit of overlap merges", MakeTrace({{{0, 0}, {10, 0}}, {{9, 5}, {20, 5}}}), {{0, 1}}},
      {"a dot inside a stem's x range joins it, far above",
       MakeTrace({{{10, 100}, {14, 200}}, {{12, 0}, {13, 1}}}),
       {{0, 1}}},
      {"a chain 0-1-2 becomes one block through the grown box",
       MakeTrace({{{0, 0}, {10, 0}}, {{8, 0}, {20, 0}}, {{18, 0}, {30, 0}}}),
       {{0, 1, 2}}},
      {"the grown box reaches a stroke passed over: 0 and 2 do not overlap, 2 and 1 do",
       MakeTrace({{{0, 0}, {10, 0}}, {{25, 0}, {40, 0}}, {{8, 0}, {30, 0}}}),
       {{0, 1, 2}}},
      {"only 0 and 2 overlap: blocks ordered by mean x",
       MakeTrace({{{0, 0}, {10, 0}}, {{50, 0}, {60, 0}}, {{5, 0}, {12, 0}}}),
       {{0, 2}, {1}}},
      {"a later block further left comes first",
       MakeTrace({{{100, 0}, {110, 0}}, {{0, 0}, {10, 0}}}),
       {{1}, {0}}},
      {"a zero-width stroke drawn first at the centre of a later bar stays apart; "
       "equal mean x keeps the order of the first strokes",
       MakeTrace({{{10, 0}, {10, 20}}, {{0, 10}, {20, 10}}}),
       {{0}, {1}}},
      {"one unit off the centre it merges",
       MakeTrace({{{11, 0}, {11, 20}}, {{0, 10}, {20, 10}}}),
       {{0, 1}}},
      {"drawn after the bar it merges",
       MakeTrace({{{0, 10}, {20, 10}}, {{10, 0}, {10, 20}}}),
       {{0, 1}}},
  };
  // The aim is attached to any failure in this scope, including one raised inside RunBlocks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    EXPECT_EQ(c.groups, RunBlocks(c.line));
  }
}

TEST(WordsegBlocksTest, StrokeWithoutPointsSortsFirst) {
  // p p | (empty) | p p: the empty stroke has box (0, 0, 0, 0) and mean 0.
  TraceBase<Point> line;
  // Two end entries in a row close a stroke that has no points, so the indices are 0 for 10 to 20,
  // 1 for the empty stroke and 2 for 30 to 40. The means 15, 0 and 35 give the order 1, 0, 2.
  for (const Point& p : {P(10, 0), P(20, 0), Attrib(1), Attrib(1), P(30, 0), P(40, 0), Attrib(1)}) {
    line.PushBack(p);
  }
  // The inner parentheses are needed: the preprocessor would otherwise split the macro argument at
  // the commas between the braces.
  EXPECT_EQ((Groups{{1}, {0}, {2}}), RunBlocks(line));
  // It merges only with boxes reaching below x = 0.
  TraceBase<Point> left;
  // Stroke 0 spans -10 to 5, so the empty stroke's box at x = 0 lies strictly inside it and the
  // two merge. In the line above, the nearest stroke started at 10.
  for (const Point& p : {P(-10, 0), P(5, 0), Attrib(1), Attrib(1)}) left.PushBack(p);
  EXPECT_EQ((Groups{{0, 1}}), RunBlocks(left));
}

TEST(WordsegBlocksTest, RecordsHoldStrokesWithTheirEndEntries) {
  // The z of 7 and the end value 3 set the last stroke's entries apart from those of the others,
  // so the comparison below can tell where each entry came from.
  Point zp = P(5, 0);
  zp.z = 7;
  TraceBase<Point> line;
  for (const Point& p :
       {P(0, 0), P(10, 0), Attrib(1), P(50, 0), P(60, 0), Attrib(1), zp, P(6, 3), Attrib(3)}) {
    line.PushBack(p);
  }
  std::vector<make_blocks::BlockRecord> records;
  ASSERT_EQ(kSuccess, make_blocks::BlockConstruct(line, &records, true));
  ASSERT_EQ(2u, records.size());
  // Stroke 2 runs from x = 5 to 6, inside stroke 0's 0 to 10, so they share a block although
  // stroke 1 was drawn between them.
  EXPECT_EQ((std::vector<int>{0, 2}), records[0].strokes);
  EXPECT_EQ((std::vector<int>{1}), records[1].strokes);
  const std::vector<Point> block0(records[0].ink.begin(), records[0].ink.end());
  // The ink of a block is its strokes joined in index order, each with its own end entry: three
  // entries of stroke 0, then three of stroke 2, with stroke 1 left out.
  EXPECT_EQ((std::vector<Point>{P(0, 0), P(10, 0), Attrib(1), zp, P(6, 3), Attrib(3)}), block0);
  // A record list is replaced, not appended to.
  ASSERT_EQ(kSuccess, make_blocks::BlockConstruct(MakeTrace({{{0, 0}, {1, 1}}}), &records, true));
  EXPECT_EQ(1u, records.size());
}

// Unlike BlockConstruct, which replaces its list, Run keeps what the vector holds. A caller that
// wants the groups of one line only must pass an empty vector. The new stroke indices still count
// from 0 within the line, whatever the earlier groups contain.
TEST(WordsegBlocksTest, RunAppendsToTheGroups) {
  std::vector<StrokeGroup> groups(1);
  groups[0].strokes = {9};
  ASSERT_EQ(kSuccess, make_blocks::Run(MakeTrace({{{0, 0}, {1, 0}}, {{5, 0}, {6, 0}}}), &groups));
  ASSERT_EQ(3u, groups.size());
  EXPECT_EQ(std::vector<int>{9}, groups[0].strokes);
  EXPECT_EQ(std::vector<int>{1}, groups[2].strokes);
}

// IsNear needs three things at once: b starts to the right of a's right edge, the gap is below the
// limit, and j is i + 1. With an average of 10, a right edge at 10 and b at 13 leave a gap of 3,
// which passes; b at 14 leaves 4, which does not.
TEST(WordsegBlocksTest, ProximityRule) {
  struct Case {
    const char* aim;
    Rect a;
    Rect b;
    int i;
    int j;
    bool near;
  };
  // avg 10: a gap below 4 is near.
  const Case cases[] = {
      {"gap 3 is near", {0, 0, 10, 5}, {13, 0, 20, 5}, 0, 1, true},
      {"gap 4 is not", {0, 0, 10, 5}, {14, 0, 20, 5}, 0, 1, false},
      {"only the next candidate qualifies", {0, 0, 10, 5}, {11, 0, 20, 5}, 0, 2, false},
      {"touching is not a gap", {0, 0, 10, 5}, {10, 0, 20, 5}, 0, 1, false},
      {"b on the left is not near", {20, 0, 30, 5}, {0, 0, 10, 5}, 3, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    EXPECT_EQ(c.near, make_blocks::IsNear(10, c.a, c.b, c.i, c.j));
  }
  // This is the rule behind the zero-width rows of the overlap table: the centre of b is (0 + 20)
  // / 2 = 10, and a box without width exactly there does not overlap, while one at 11 does.
  EXPECT_FALSE(make_blocks::IsOverlapping({10, 0, 10, 9}, {0, 0, 20, 0}));
  EXPECT_TRUE(make_blocks::IsOverlapping({11, 0, 11, 9}, {0, 0, 20, 0}));
  // The centre of b is truncated toward zero: (-9 + 0) / 2 = -4.
  EXPECT_FALSE(make_blocks::IsOverlapping({-4, 0, -4, 9}, {-9, 0, 0, 0}));
  // Rounding down instead of toward zero would put the centre at -5 and swap this result with the
  // one before it.
  EXPECT_TRUE(make_blocks::IsOverlapping({-5, 0, -5, 9}, {-9, 0, 0, 0}));

  // Without the overlap-only restriction a near neighbour joins the block.
  // Strokes of height 10 and a gap of 3 between them.
  const TraceBase<Point> line =
      MakeTrace({{{0, 0}, {10, 10}}, {{13, 0}, {20, 10}}, {{40, 0}, {50, 10}}});
  std::vector<make_blocks::BlockRecord> records;
  ASSERT_EQ(kSuccess, make_blocks::BlockConstruct(line, &records, false));
  ASSERT_EQ(2u, records.size());
  // Stroke 1 starts 3 after stroke 0 ends and joins it; stroke 2 starts 20 after stroke 1 ends and
  // stays alone.
  EXPECT_EQ((std::vector<int>{0, 1}), records[0].strokes);
  ASSERT_EQ(kSuccess, make_blocks::BlockConstruct(line, &records, true));
  // With the restriction on, a gap of 3 counts for nothing and each stroke is its own block.
  EXPECT_EQ(3u, records.size());
}

TEST(WordsegBlocksTest, FailuresAreLoggedAndAddNoGroup) {
  // The capture must exist before the first failing call, because the lines are later matched to
  // the calls by position.
  varnel::testing::HwrLogCapture log;
  std::vector<StrokeGroup> groups;
  struct Case {
    const char* aim;
    TraceBase<Point> line;
  };
  // A point without an end entry after it does not make a stroke, so this line is not empty but
  // still has nothing to group.
  TraceBase<Point> single;
  single.PushBack(P(3, 4));
  const Case cases[] = {{"no entries", TraceBase<Point>()}, {"one entry, no stroke", single}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    EXPECT_EQ(kFailure, make_blocks::Run(c.line, &groups));
    EXPECT_TRUE(groups.empty());
  }
  EXPECT_EQ(kFailure, make_blocks::BlockConstruct(single, nullptr, true));
  EXPECT_EQ(kFailure, make_blocks::ArrangeBlock(nullptr));
  const std::vector<std::string> lines = log.lines();
  // Four failing calls leave one report each, in call order. The count is asserted before the
  // lines are indexed.
  ASSERT_EQ(4u, lines.size());
  EXPECT_TRUE(
      varnel::testing::IsReportLine(lines[0], "make_blocks", "Run", "Error Code:0x00000001\n"));
  EXPECT_TRUE(
      varnel::testing::IsReportLine(lines[1], "make_blocks", "Run", "Error Code:0x00000001\n"));
  EXPECT_NE(lines[0], lines[1]);  // two different causes, two lines of the source
  EXPECT_TRUE(varnel::testing::IsReportLine(lines[2], "make_blocks", "BlockConstruct",
                                            "Error Code:0x00000001\n"));
  EXPECT_TRUE(varnel::testing::IsReportLine(lines[3], "make_blocks", "ArrangeBlock",
                                            "Error Code:0x00000001\n"));
}

// The means are whole numbers: (10 + 11) / 2 and (21 - 1) / 2 both give 10. Records 1 and 3
// therefore tie and keep their order; with fractions, 10.5 would put record 1 after record 3.
TEST(WordsegBlocksTest, ArrangeBlockIsAStableSortByMeanX) {
  std::vector<make_blocks::BlockRecord> records(4);
  const int xs[][2] = {{30, 30}, {10, 11}, {-4, 4}, {21, -1}};  // means 30, 10, 0, 10
  for (size_t i = 0; i < 4; ++i) {
    records[i].ink = MakeTrace({{{xs[i][0], 0}, {xs[i][1], 0}}});
    records[i].strokes = {static_cast<int>(i)};
  }
  ASSERT_EQ(kSuccess, make_blocks::ArrangeBlock(&records));
  std::vector<int> order;
  for (const auto& r : records) order.push_back(r.strokes[0]);
  EXPECT_EQ((std::vector<int>{2, 1, 3, 0}), order);
}

}  // namespace
}  // namespace varnel::hwr
