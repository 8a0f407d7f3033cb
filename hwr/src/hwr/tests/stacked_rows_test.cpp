// Rows of writing stacked one under another: which strokes form a row, where
// marks and bars go, and when the text recognizer's single line is cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwr/src/hwr/line_segmenter/stacked_rows.h"
#include "hwr/src/hwr/tests/ink_builder.h"

namespace varnel::hwr {
namespace {

using testing::Attrib;
using testing::P;
using testing::Xy;

// One stroke: a letter as a zigzag from (x, bottom) up to top and back,
// 12 units wide.
void Letter(int x, int top, int bottom, TraceBase<Point>* ink) {
  for (const Xy& xy : std::vector<Xy>{{x, bottom}, {x + 4, top}, {x + 8, bottom}, {x + 12, top}}) {
    ink->PushBack(P(xy.first, xy.second));
  }
  ink->PushBackAttrib(1);
}

// A word of `letters` letters, 40 high, starting at x with its top at y.
void Word(int x, int y, int letters, TraceBase<Point>* ink) {
  for (int k = 0; k < letters; ++k) Letter(x + 16 * k, y, y + 40, ink);
}

// A flat stroke (a bar or an underline) from x to x + width at y.
void Bar(int x, int y, int width, TraceBase<Point>* ink) {
  ink->PushBack(P(x, y));
  ink->PushBack(P(x + width, y + 1));
  ink->PushBackAttrib(1);
}

// A dot-sized stroke at (x, y).
void Dot(int x, int y, TraceBase<Point>* ink) {
  ink->PushBack(P(x, y));
  ink->PushBack(P(x + 2, y + 2));
  ink->PushBackAttrib(1);
}

std::vector<std::vector<int>> AsVectors(const MutableArray<MutableArray<int>>& groups) {
  std::vector<std::vector<int>> out;
  for (const MutableArray<int>& g : groups) out.emplace_back(g.begin(), g.end());
  return out;
}

TEST(StackedRows, RowsOfStrokes) {
  struct Case {
    const char* aim;
    TraceBase<Point> ink;
    std::vector<std::vector<int>> rows;
  };
  std::vector<Case> cases;
  {
    // Reference height 40; blank bands of 20 (half of it) between rows.
    TraceBase<Point> ink;
    Word(0, 0, 3, &ink);
    Word(0, 60, 2, &ink);
    Word(0, 120, 3, &ink);
    cases.push_back(
        {"three one-word rows, half a height apart", ink, {{0, 1, 2}, {3, 4}, {5, 6, 7}}});
  }
  {
    // The reach is 15 % of 40: 6 units.
    TraceBase<Point> ink;
    Word(0, 0, 3, &ink);
    Word(0, 45, 3, &ink);
    cases.push_back({"rows 5 units apart: one line", ink, {{0, 1, 2, 3, 4, 5}}});
  }
  {
    TraceBase<Point> ink;
    Word(0, 0, 3, &ink);
    Word(0, 48, 3, &ink);
    cases.push_back({"rows 8 units apart: two lines", ink, {{0, 1, 2}, {3, 4, 5}}});
  }
  {
    TraceBase<Point> ink;
    Word(0, 120, 2, &ink);
    Word(0, 0, 2, &ink);
    Word(0, 60, 2, &ink);
    cases.push_back({"rows written bottom first come back top first, strokes in input order",
                     ink,
                     {{2, 3}, {4, 5}, {0, 1}}});
  }
  {
    // A word whose letters drift down along the line: the extents overlap.
    TraceBase<Point> ink;
    for (int k = 0; k < 6; ++k) Letter(16 * k, 6 * k, 6 * k + 40, &ink);
    cases.push_back({"a sloping line is one row", ink, {{0, 1, 2, 3, 4, 5}}});
  }
  {
    TraceBase<Point> ink;
    Word(0, 0, 3, &ink);
    Dot(20, -30, &ink);     // an i's dot, far above its letter
    Bar(0, 70, 40, &ink);   // an underline, below a blank band
    Word(0, 120, 3, &ink);  // the next row
    cases.push_back(
        {"a dot and an underline stay with their row", ink, {{0, 1, 2, 3, 4}, {5, 6, 7}}});
  }
  {
    TraceBase<Point> ink;
    Word(0, 0, 2, &ink);
    Word(0, 100, 2, &ink);
    Bar(0, 85, 30, &ink);  // a bar nearer the lower row
    cases.push_back({"a bar between rows joins the nearer one", ink, {{0, 1}, {2, 3, 4}}});
  }
  {
    TraceBase<Point> ink;
    Dot(5, 300, &ink);  // below every row, written first
    Word(0, 0, 2, &ink);
    Word(0, 100, 2, &ink);
    Dot(5, 55, &ink);  // between the first two rows, nearer the upper
    Word(0, 200, 1, &ink);
    Dot(5, 150, &ink);  // between the last two rows, nearer the upper
    cases.push_back(
        {"dots go to the nearest row, below or between rows", ink, {{1, 2, 5}, {3, 4, 7}, {0, 6}}});
  }
  {
    TraceBase<Point> ink;
    Word(0, 0, 2, &ink);
    ink.PushBack(Attrib(1));  // an empty stroke after the first row
    Word(0, 100, 2, &ink);
    cases.push_back({"an empty stroke goes with the stroke before it", ink, {{0, 1, 2}, {3, 4}}});
  }
  {
    TraceBase<Point> ink;
    Letter(0, 0, 40, &ink);
    cases.push_back({"one stroke", ink, {{0}}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    EXPECT_EQ(c.rows, AsVectors(FindStackedRows(c.ink, kStackedRowGapPercent)));
  }
}

TEST(StackedRows, OnlyALineHoldingTheWholeInkIsCut) {
  TraceBase<Point> ink;
  Word(0, 0, 2, &ink);
  Word(0, 100, 3, &ink);
  {
    SCOPED_TRACE("the whole ink in one line: cut into its rows, each with its own ink");
    std::vector<TraceLine> lines;
    ASSERT_TRUE(MakeSingleLine(ink, &lines));
    ASSERT_TRUE(CutStackedRows(ink, &lines));
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(std::vector<unsigned int>({0, 1}), lines[0].stroke_indices);
    EXPECT_EQ(std::vector<unsigned int>({2, 3, 4}), lines[1].stroke_indices);
    EXPECT_EQ(2u, StrokeRanges(lines[0].trace, 1).Size());
    const Rect second = Trace::GetBound(lines[1].trace.GetRange());
    EXPECT_EQ(100, second.top);
    EXPECT_EQ(140, second.bottom);
  }
  {
    SCOPED_TRACE("lines a segmenter cut already stay");
    std::vector<TraceLine> lines(2);
    lines[0].stroke_indices = {0, 1};
    lines[1].stroke_indices = {2, 3, 4};
    EXPECT_FALSE(CutStackedRows(ink, &lines));
    EXPECT_EQ(2u, lines.size());
  }
  {
    SCOPED_TRACE("one line naming only some strokes stays");
    std::vector<TraceLine> lines(1);
    lines[0].stroke_indices = {0, 1, 2};
    EXPECT_FALSE(CutStackedRows(ink, &lines));
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(3u, lines[0].stroke_indices.size());
  }
  {
    SCOPED_TRACE("one row: the line stays as it came");
    TraceBase<Point> row;
    Word(0, 0, 5, &row);
    std::vector<TraceLine> lines;
    ASSERT_TRUE(MakeSingleLine(row, &lines));
    EXPECT_FALSE(CutStackedRows(row, &lines));
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(5u, lines[0].stroke_indices.size());
  }
}

}  // namespace
}  // namespace varnel::hwr
