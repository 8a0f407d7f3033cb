// Stroke-to-line assignment of the basic line segmenter: slots between
// seams, tidying of small and side-by-side slots, and text lines built from
// the separators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwr/src/hwr/line_segmenter/basic_line_segmenter.h"
#include "hwr/src/hwr/tests/ink_builder.h"

namespace varnel::hwr {
namespace {

using testing::MakeTrace;
using testing::P;
using Groups = std::vector<std::vector<int>>;

MutableArray<MutableArray<int>> ToArrays(const Groups& groups) {
  MutableArray<MutableArray<int>> out;
  for (const std::vector<int>& g : groups) {
    MutableArray<int> a;
    for (int s : g) a.PushBack(s);
    out.PushBack(a);
  }
  return out;
}

Groups ToGroups(const MutableArray<MutableArray<int>>& groups) {
  Groups out;
  for (const MutableArray<int>& g : groups) out.emplace_back(g.begin(), g.end());
  return out;
}

// A stroke by its box: left x, centre row y, width and height.
struct BoxStroke {
  int x, y, w, h;
};

// `n` letters 8 wide and 10 high from x0, 10 apart, their centres on row y
// (moving dy_per_letter down per letter).
std::vector<BoxStroke> LetterRow(int x0, int y, int n, int dy_per_letter = 0) {
  std::vector<BoxStroke> out;
  for (int k = 0; k < n; ++k) out.push_back({x0 + 10 * k, y + dy_per_letter * k, 8, 10});
  return out;
}

std::vector<BoxStroke> JoinRows(const std::vector<std::vector<BoxStroke>>& parts) {
  std::vector<BoxStroke> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The strokes' boxes and centres, as the segmenter measures them.
void MeasureStrokes(const std::vector<BoxStroke>& strokes, MutableArray<Rect>* boxes,
             MutableArray<Point>* centres) {
  for (const BoxStroke& st : strokes) {
    boxes->PushBack(Rect{st.x, st.y - st.h / 2, st.x + st.w, st.y + st.h / 2});
    centres->PushBack(P(st.x + st.w / 2, st.y));
  }
}

// Flat seams of `width` columns at the given rows.
MutableArray<MutableArray<int>> FlatSeams(std::initializer_list<int> rows, int width) {
  MutableArray<MutableArray<int>> seams;
  for (int r : rows) {
    MutableArray<int> seam;
    seam.Resize(static_cast<size_t>(width), r);
    seams.PushBack(seam);
  }
  return seams;
}

MutableArray<Rect> Boxes(std::initializer_list<Rect> boxes) {
  MutableArray<Rect> out;
  for (const Rect& b : boxes) out.PushBack(b);
  return out;
}

TEST(BasicLineSegmenterAssign, SlotsBetweenSeams) {
  // Seams at rows 10 and 20: slot 0 above 10, slot 1 from 10 to 19, slot 2
  // from 20 on. Centres on a seam belong below it.
  TraceBase<Point> chains;
  for (int y : {5, 10, 15, 20, 25, 9}) chains.PushBack(P(3, y));
  chains.PushBackAttrib(1);
  const MutableArray<MutableArray<int>> seams = FlatSeams({10, 20}, 8);
  MutableArray<MutableArray<int>> groups;
  groups.Resize(3);
  EXPECT_TRUE(BasicLineSegmenter::AssignStrokesToSeparators(seams, chains, &groups));
  EXPECT_EQ((Groups{{0, 5}, {1, 2}, {3, 4}}), ToGroups(groups));

  // Strokes are numbered across chain breaks; a seam that dips at the
  // centre's column decides by that column.
  TraceBase<Point> broken;
  broken.PushBack(P(1, 15));
  broken.PushBackAttrib(1);
  broken.PushBack(P(6, 15));
  broken.PushBackAttrib(1);
  MutableArray<MutableArray<int>> dipped = FlatSeams({10}, 8);
  dipped[0][6] = 16;
  MutableArray<MutableArray<int>> two;
  two.Resize(2);
  BasicLineSegmenter::AssignStrokesToSeparators(dipped, broken, &two);
  EXPECT_EQ((Groups{{1}, {0}}), ToGroups(two));
}

TEST(BasicLineSegmenterAssign, GroupHelpers) {
  MutableArray<MutableArray<int>> groups = ToArrays({{}, {3, 4}, {}, {1}, {}});
  BasicLineSegmenter::RemoveEmptyGroups(&groups);
  EXPECT_EQ((Groups{{3, 4}, {1}}), ToGroups(groups));

  MutableArray<int> destination;
  destination.PushBack(5);
  destination.PushBack(1);
  BasicLineSegmenter::MergeStrokeGroup(groups[0], &destination);
  EXPECT_EQ((std::vector<int>{1, 3, 4, 5}), testing::Vec(destination));
}

TEST(BasicLineSegmenterAssign, SideBySide) {
  struct Case {
    const char* aim;
    Rect a;
    Rect b;
    int h;
    bool side_by_side;
  };
  const std::vector<Case> cases = {
      {"two blocks on one line, far apart", {0, 0, 50, 30}, {200, 0, 250, 30}, 30, true},
      // Centres 10 apart horizontally and 3 vertically: 4 * 3 = 12 is not below 10.
      {"centres 10 by 3", {0, 4, 10, 10}, {10, 10, 20, 10}, 30, false},
      {"centres 13 by 3", {0, 4, 10, 10}, {13, 10, 23, 10}, 30, true},
      {"overlapping horizontally by more than h / 2", {0, 0, 100, 30}, {40, 0, 200, 30}, 30, false},
      {"overlapping horizontally by less than h / 2", {0, 0, 100, 30}, {90, 0, 200, 30}, 30, true},
      {"two rows apart vertically", {0, 0, 50, 30}, {200, 32, 250, 60}, 30, false},
      {"touching vertically (gap 1)", {0, 0, 50, 30}, {200, 31, 250, 31}, 30, true},
      {"one above the other", {0, 0, 250, 30}, {0, 60, 250, 90}, 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    const MutableArray<Rect> boxes = Boxes({c.a, c.b});
    MutableArray<int> a;
    a.PushBack(0);
    MutableArray<int> b;
    b.PushBack(1);
    EXPECT_EQ(c.side_by_side, BasicLineSegmenter::AreSideBySide(a, b, c.h, boxes));
    EXPECT_EQ(c.side_by_side, BasicLineSegmenter::AreSideBySide(b, a, c.h, boxes));
  }
}

TEST(BasicLineSegmenterAssign, RefineStrokeGroups) {
  // h = 30: a stroke is small when width and height are at most 10.
  // Strokes 0, 1: line A (rows 0-30); 2, 3: dots (rows 40-43); 4, 5: line B
  // (rows 60-90); 6, 7: a second block of line B far to the right.
  const MutableArray<Rect> boxes = Boxes({{0, 0, 40, 30},
                                          {50, 0, 90, 30},
                                          {10, 40, 13, 43},
                                          {60, 40, 63, 43},
                                          {0, 60, 40, 90},
                                          {50, 60, 90, 90},
                                          {300, 62, 340, 88},
                                          {350, 60, 390, 90}});
  struct Case {
    const char* aim;
    Groups before;
    Groups after;
  };
  const std::vector<Case> cases = {
      {"empty slots dropped", {{}, {0, 1}, {}, {4, 5}, {}}, {{0, 1}, {4, 5}}},
      {"dots join the line below", {{0, 1}, {2, 3}, {4, 5}}, {{0, 1}, {2, 3, 4, 5}}},
      {"dots in the last slot join the line above", {{0, 1}, {2, 3}}, {{0, 1, 2, 3}}},
      {"runs of small slots move down together", {{2}, {3}, {4, 5}}, {{2, 3, 4, 5}}},
      {"a single slot stays", {{}, {2, 3}, {}}, {{2, 3}}},
      {"blocks side by side are joined", {{0, 1}, {4, 5}, {6, 7}}, {{0, 1}, {4, 5, 6, 7}}},
      {"joined blocks are sorted", {{6, 7}, {4, 5}}, {{4, 5, 6, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    MutableArray<MutableArray<int>> groups = ToArrays(c.before);
    EXPECT_TRUE(BasicLineSegmenter::RefineStrokeGroups(30, boxes, &groups));
    EXPECT_EQ(c.after, ToGroups(groups));
  }
}

// Line returns in the writing order, h = 10 (a stroke is small at most 3
// units both ways). Letters are 8 wide and 10 high, their centres on the
// given rows.
TEST(BasicLineSegmenterAssign, SplitAtLineReturns) {
  struct Case {
    const char* aim;
    std::vector<BoxStroke> strokes;
    Groups after;
    bool split;
  };
  const std::vector<Case> cases = {
      {"two touching lines: back to the left, one line height down",
       JoinRows({LetterRow(0, 10, 6), LetterRow(0, 22, 6)}),
       {{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11}},
       true},
      {"delayed strokes higher up and dots stay with their line",
       JoinRows({LetterRow(0, 10, 6), {{12, 2, 8, 2}, {32, 3, 2, 2}}}),
       {{0, 1, 2, 3, 4, 5, 6, 7}},
       false},
      {"a line written downhill, then the next one from the left",
       JoinRows({LetterRow(0, 10, 8, 1), LetterRow(0, 26, 8, 1)}),
       {{0, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11, 12, 13, 14, 15}},
       true},
      {"a word put down later at the left, its first stroke low, stays on the line",
       JoinRows({LetterRow(40, 10, 4), {{0, 17, 8, 6}}, LetterRow(10, 10, 2)}),
       {{0, 1, 2, 3, 4, 5, 6}},
       false},
      {"a short line of two letters: the next line begins 1.8h back",
       JoinRows({LetterRow(0, 10, 2), LetterRow(0, 26, 3)}),
       {{0, 1}, {2, 3, 4}},
       true},
      {"a letter a line lower but only 1.2h back stays",
       JoinRows({LetterRow(0, 10, 2), LetterRow(6, 26, 1)}),
       {{0, 1, 2}},
       false},
      {"a word lower but to the right is no new line",
       JoinRows({LetterRow(0, 10, 4), LetterRow(45, 18, 4)}),
       {{0, 1, 2, 3, 4, 5, 6, 7}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    MutableArray<Rect> boxes;
    MutableArray<Point> centres;
    MeasureStrokes(c.strokes, &boxes, &centres);
    Groups all(1);
    for (size_t k = 0; k < c.strokes.size(); ++k) all[0].push_back(static_cast<int>(k));
    MutableArray<MutableArray<int>> groups = ToArrays(all);
    EXPECT_EQ(c.split, BasicLineSegmenter::SplitAtLineReturns(10, boxes, centres, &groups));
    EXPECT_EQ(c.after, ToGroups(groups));
  }
}

// Groups of lines that come close, revised on their centre lines; h = 10.
// Letters are 8 wide and 10 high, their centres on the given rows: the
// lines at rows 10 and 22 have boxes one row apart, as stacked lines
// overlapping by their ascenders and descenders leave them after the seams.
TEST(BasicLineSegmenterAssign, ReviseLineGroups) {
  struct Case {
    const char* aim;
    std::vector<BoxStroke> strokes;
    Groups before;
    Groups after;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"a letter at the end of the lower line, left above the seam, goes down",
       JoinRows({LetterRow(0, 10, 6), LetterRow(0, 22, 6)}),
       {{0, 1, 2, 3, 4, 5, 11}, {6, 7, 8, 9, 10}},
       {{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11}},
       true},
      {"a bar on its own joins the line of the letters written around it, not the nearer line",
       JoinRows({LetterRow(0, 10, 3), LetterRow(0, 22, 1), {{0, 15, 12, 2}}, LetterRow(10, 22, 2)}),
       {{0, 1, 2}, {4}, {3, 5, 6}},
       {{0, 1, 2}, {3, 4, 5, 6}},
       true},
      {"two groups along one line are one line",
       JoinRows({LetterRow(0, 10, 6), LetterRow(0, 22, 6)}),
       {{0, 1, 2, 3, 4, 5}, {6, 9, 10, 11}, {7, 8}},
       {{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11}},
       true},
      {"a dot written right after a letter of the lower line, just above it, joins it",
       JoinRows({LetterRow(0, 10, 4), LetterRow(0, 22, 4), {{32, 15, 2, 2}}}),
       {{0, 1, 2, 3, 8}, {4, 5, 6, 7}},
       {{0, 1, 2, 3}, {4, 5, 6, 7, 8}},
       true},
      {"a bar written first on a new line, back at the left, joins the letter written next",
       JoinRows({LetterRow(0, 10, 6), {{0, 15, 8, 2}}, LetterRow(0, 22, 6)}),
       {{0, 1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}},
       {{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9, 10, 11, 12}},
       true},
      {"a full stop beside the letter before it stays, over a tall letter written next or not",
       JoinRows({LetterRow(0, 10, 3), {{34, 14, 2, 2}}, {{0, 24, 40, 20}}}),
       {{0, 1, 2, 3}, {4}},
       {{0, 1, 2, 3}, {4}},
       false},
      {"a downhill line over a short one, and a full stop after the upper line, stay",
       JoinRows({LetterRow(0, 10, 8, 1), {{82, 21, 2, 2}}, LetterRow(0, 30, 3, 1)}),
       {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11}},
       {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11}},
       false},
      {"a single group stays",
       JoinRows({LetterRow(0, 10, 3)}),
       {{0, 1, 2}},
       {{0, 1, 2}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    MutableArray<Rect> boxes;
    MutableArray<Point> centres;
    MeasureStrokes(c.strokes, &boxes, &centres);
    MutableArray<MutableArray<int>> groups = ToArrays(c.before);
    EXPECT_EQ(c.changed, BasicLineSegmenter::ReviseLineGroups(10, boxes, centres, &groups));
    EXPECT_EQ(c.after, ToGroups(groups));
  }
}

TEST(BasicLineSegmenterAssign, LinesFromSeparators) {
  // Two rows of three strokes in the working ink, seams in the top margin,
  // the middle gap and the bottom margin: four slots, the first and the
  // last empty, two lines top first. The input ink is the working ink at
  // another scale: lines copy the input's points.
  TraceBase<Point> working;
  TraceBase<Point> input;
  TraceBase<Point> chains;
  const int rows[] = {20, 70, 20, 70, 20, 70};  // strokes alternate between the rows
  for (int k = 0; k < 6; ++k) {
    const int x = (k / 2) * 40;
    const int y = rows[k];
    working.PushBack(P(x, y));
    working.PushBack(P(x + 30, y + 20));
    working.PushBackAttrib(1);
    input.PushBack(P(10 * x, 10 * y));
    input.PushBack(P(10 * (x + 30), 10 * (y + 20)));
    input.PushBackAttrib(1);
    chains.PushBack(P(x + 15, y + 10));
  }
  chains.PushBackAttrib(1);
  const MutableArray<MutableArray<int>> seams = FlatSeams({5, 50, 100}, 111);
  BasicLineSegmenter segmenter;
  std::vector<TraceLine> lines;
  ASSERT_TRUE(segmenter.BuildLinesFromSeparators(input, working, chains, seams, 25, &lines));
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ((std::vector<unsigned int>{0, 2, 4}), lines[0].stroke_indices);
  EXPECT_EQ((std::vector<unsigned int>{1, 3, 5}), lines[1].stroke_indices);
  EXPECT_EQ((std::vector<testing::Xy>{{0, 200},
                                      {300, 400},
                                      {Trace::kAttribMark, 1},
                                      {400, 200},
                                      {700, 400},
                                      {Trace::kAttribMark, 1},
                                      {800, 200},
                                      {1100, 400},
                                      {Trace::kAttribMark, 1}}),
            testing::Points(lines[0].trace));

  // One seam: two slots. (Lines already in the vector would be extended:
  // Run hands in an empty one.)
  lines.clear();
  ASSERT_TRUE(
      segmenter.BuildLinesFromSeparators(input, working, chains, FlatSeams({50}, 111), 25, &lines));
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ((std::vector<unsigned int>{1, 3, 5}), lines[1].stroke_indices);

  // An empty input ink builds nothing.
  EXPECT_FALSE(
      segmenter.BuildLinesFromSeparators(TraceBase<Point>(), working, chains, seams, 25, &lines));
}

}  // namespace
}  // namespace varnel::hwr
