// Line building of the random-forest line segmenter: lines from group
// labels, the geometric tests that settle disagreeing labels, and the
// tidying of tiny and overlapping lines.
#include <gtest/gtest.h>

#include <vector>

#include "hwr/src/hwr/line_segmenter/rf_line_segmenter.h"
#include "hwr/src/hwr/tests/ink_builder.h"

namespace varnel::hwr {
namespace {

using Lines = std::vector<std::vector<StrokeCluster>>;

// A group of the given strokes drawn as the diagonal of `box` (one stroke)
// or as that diagonal and a second diagonal (two strokes).
StrokeCluster Group(std::vector<unsigned int> strokes, const Rect& box) {
  // The first stroke runs from the top left to the bottom right corner, any later one from the
  // bottom left to the top right, and each ends with an attribute record. Either diagonal alone
  // already spans the whole box, so the ink's bounds equal `box`.
  StrokeCluster c;
  c.stroke_indices = strokes;
  for (size_t k = 0; k < strokes.size(); ++k) {
    c.points.PushBack(testing::P(box.left, k == 0 ? box.top : box.bottom));
    c.points.PushBack(testing::P(box.right, k == 0 ? box.bottom : box.top));
    c.points.PushBackAttrib(1);
  }
  return c;
}

// Works on a copy because MakeNeighbourTriples pads the list it is given with empty groups, and
// the case tables are const.
std::vector<std::vector<StrokeCluster>> Triples(const std::vector<StrokeCluster>& groups) {
  std::vector<StrokeCluster> padded = groups;
  std::vector<std::vector<StrokeCluster>> triples;
  RfLineSegmenter::MakeNeighbourTriples(&padded, &triples);
  return triples;
}

// Flattens each line to its stroke numbers in group order without sorting, so a group joined at
// the front can be told from one joined at the back.
std::vector<std::vector<unsigned int>> Strokes(const Lines& lines) {
  std::vector<std::vector<unsigned int>> out;
  for (const auto& line : lines) {
    out.emplace_back();
    for (const StrokeCluster& g : line) {
      out.back().insert(out.back().end(), g.stroke_indices.begin(), g.stroke_indices.end());
    }
  }
  return out;
}

TEST(RfLineSegmenterBuilding, NeighbourTriples) {
  std::vector<StrokeCluster> groups = {Group({0}, {0, 0, 10, 10}), Group({1}, {20, 0, 30, 10})};
  std::vector<std::vector<StrokeCluster>> triples;
  // The call changes its input: an empty group is added at each end, turning two groups into four.
  // Each real group is then the middle of one triple: (empty, 0, 1) and (0, 1, empty).
  ASSERT_TRUE(RfLineSegmenter::MakeNeighbourTriples(&groups, &triples));
  ASSERT_EQ(4u, groups.size());
  EXPECT_TRUE(groups.front().stroke_indices.empty());
  EXPECT_TRUE(groups.back().points.Empty());
  ASSERT_EQ(2u, triples.size());
  EXPECT_EQ((std::vector<unsigned int>{}), triples[0][0].stroke_indices);
  EXPECT_EQ((std::vector<unsigned int>{0}), triples[0][1].stroke_indices);
  EXPECT_EQ((std::vector<unsigned int>{1}), triples[0][2].stroke_indices);
  EXPECT_EQ((std::vector<unsigned int>{0}), triples[1][0].stroke_indices);
  EXPECT_EQ((std::vector<unsigned int>{}), triples[1][2].stroke_indices);
}

TEST(RfLineSegmenterBuilding, AssembleLinesFromLabels) {
  const int h = 20;
  // Same rows: g1 fits a line of g0. Far below: it does not.
  const StrokeCluster g0 = Group({0}, {0, 0, 40, 20});
  // Shares rows 2 to 20 with g0 and starts 10 to the right of it, whereas `below` begins 80 under
  // g0's last row.
  const StrokeCluster fits = Group({1}, {50, 2, 90, 22});
  const StrokeCluster below = Group({1}, {0, 100, 40, 120});
  const StrokeCluster g2 = Group({2}, {100, 0, 140, 20});
  struct Case {
    const char* aim;
    std::vector<StrokeCluster> groups;
    std::vector<int> labels;
    std::vector<std::vector<unsigned int>> lines;
  };
  // In the expected lines, label 2 ties a group to the next one, 1 to the previous one, 3 to both
  // and 0 to neither. Where two neighbours agree, position does not matter: (2, 1) joins even
  // `below`. Where they disagree, the fit decides. In (2, 2, 1) the first group asks for the
  // second, which does not ask back, and the two do not fit, so they split; the second and third
  // agree and join although they lie far apart.
  const std::vector<Case> cases = {
      {"(2, 1): one line", {g0, below}, {2, 1}, {{0, 1}}},
      {"(0, 0): two lines", {g0, fits}, {0, 0}, {{0}, {1}}},
      {"(2, 0), fitting: one line", {g0, fits}, {2, 0}, {{0, 1}}},
      {"(2, 0), not fitting: two lines", {g0, below}, {2, 0}, {{0}, {1}}},
      {"(0, 1), fitting: joins the closed line", {g0, fits}, {0, 1}, {{0, 1}}},
      {"(0, 1), not fitting: two lines", {g0, below}, {0, 1}, {{0}, {1}}},
      {"(0, 2, 1)", {g0, fits, g2}, {0, 2, 1}, {{0}, {1, 2}}},
      {"(3, 3, 3): one line", {g0, fits, g2}, {3, 3, 3}, {{0, 1, 2}}},
      {"(2, 1, 0): line closed after the middle", {g0, fits, g2}, {2, 1, 0}, {{0, 1}, {2}}},
      {"(2, 0, 1), middle fits the first: last reopens it", {g0, fits, g2}, {2, 0, 1},
       {{0, 1, 2}}},
      {"(2, 2, 1), middle does not fit the first", {g0, below, g2}, {2, 2, 1}, {{0}, {1, 2}}},
      {"(0, 3, 1), middle fits the closed first line", {g0, fits, g2}, {0, 3, 1}, {{0, 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    Lines lines(3);  // emptied first
    ASSERT_TRUE(RfLineSegmenter::AssembleLines(h, Triples(c.groups), c.labels, &lines));
    EXPECT_EQ(c.lines, Strokes(lines));
  }
}

TEST(RfLineSegmenterBuilding, AssembleLinesRefusals) {
  const std::vector<StrokeCluster> groups = {Group({0}, {0, 0, 10, 10}),
                                             Group({1}, {20, 0, 30, 10})};
  Lines lines;
  // Two triples need two labels, so an empty label list is refused.
  EXPECT_FALSE(RfLineSegmenter::AssembleLines(20, Triples(groups), {}, &lines));
  EXPECT_FALSE(RfLineSegmenter::AssembleLines(20, Triples(groups), {-10, -10}, &lines));
  EXPECT_TRUE(lines.empty());
  // Labels outside 0 to 3 are refused in the first as well as the last position. The content of
  // `lines` is not checked after these two calls.
  EXPECT_FALSE(RfLineSegmenter::AssembleLines(20, Triples(groups), {4, 1}, &lines));
  EXPECT_FALSE(RfLineSegmenter::AssembleLines(20, Triples(groups), {2, 7}, &lines));
}

TEST(RfLineSegmenterBuilding, CheckVerticalOverlap) {
  struct Case {
    const char* aim;
    Rect a, b;
    bool result;
  };
  const int h = 20;
  // The first case shares 20 of 40 rows, exactly the 0.5 passed in the call, and is accepted; the
  // fourth shares 5 of 40 and is not. The second has the same rows as the first but a gap of 180 -
  // 100 = 80, which is 4h. The small mark at rows 10 to 15 lies wholly inside and passes in spite
  // of a gap of 200, while the one at 38 to 47 shares only 2 of its 9 rows.
  const std::vector<Case> cases = {
      {"half of the lower height shared, close in x", {0, 0, 100, 40}, {110, 20, 150, 60}, true},
      {"shared but 4h away in x", {0, 0, 100, 40}, {180, 20, 220, 60}, false},
      {"shared, left edge 4h left of the right edge", {0, 0, 100, 40}, {21, 20, 50, 60}, true},
      {"too little shared, both tall", {0, 0, 100, 40}, {110, 35, 150, 75}, false},
      {"a small mark inside the rows, far in x", {0, 0, 100, 40}, {300, 10, 305, 15}, true},
      {"a small mark sticking out", {0, 0, 100, 40}, {300, 38, 305, 47}, false},
      {"touching rows", {0, 0, 100, 40}, {0, 40, 100, 80}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    EXPECT_EQ(c.result, RfLineSegmenter::CheckVerticalOverlap(h, c.a, c.b, 0.5));
  }
  Rect box;
  // Each group supplies two edges of the union: top 5 and right 10 come from the first, left 0 and
  // bottom 30 from the second, so neither box alone would pass.
  RfLineSegmenter::GetGroupsBound({Group({0}, {5, 5, 10, 10}), Group({1}, {0, 7, 8, 30})}, &box);
  EXPECT_EQ(0, box.left);
  EXPECT_EQ(5, box.top);
  EXPECT_EQ(10, box.right);
  EXPECT_EQ(30, box.bottom);
}

TEST(RfLineSegmenterBuilding, TidyLines) {
  const int h = 20;
  // Returns its argument unchanged; it only gives the nested braces below a definite type, one
  // line of groups.
  auto line = [](std::vector<StrokeCluster> groups) { return groups; };
  // An ordinary line for comparison: one stroke, 300 wide and 30 high, more than h in both
  // directions.
  const auto body = [](unsigned int s, int top) { return Group({s}, {0, top, 300, top + 30}); };
  struct Case {
    const char* aim;
    Lines lines;
    std::vector<std::vector<unsigned int>> result;
  };
  // The distances that matter are between rows. The dot at 60 to 62 is 30 below the upper line's
  // end at 30 and 30 above the lower line's start at 92, a tie that goes to the lower line. At 40
  // to 42 the gaps are 10 and 50, so it goes up. In the nested case rows 10 to 20 lie inside 0 to
  // 30, and the 4700 between the two in x does not keep them apart.
  const std::vector<Case> cases = {
      {"tiny first line (15 high, 40 wide) joins the second at its front",
       {line({Group({0}, {0, 0, 40, 15})}), line({body(1, 100)}), line({body(2, 200)})},
       {{0, 1}, {2}}},
      {"first line 60 high stays",
       {line({Group({0}, {0, 0, 40, 60})}), line({body(1, 100)})}, {{0}, {1}}},
      {"middle dot equally far from both: the line below, at its front",
       {line({body(0, 0)}), line({Group({1}, {10, 60, 12, 62})}), line({body(2, 92)})},
       {{0}, {1, 2}}},
      {"middle dot nearer the line above",
       {line({body(0, 0)}), line({Group({1}, {10, 40, 12, 42})}), line({body(2, 92)})},
       {{0, 1}, {2}}},
      {"middle group of two strokes is never moved",
       {line({body(0, 0)}), line({Group({1, 2}, {10, 60, 12, 62})}), line({body(3, 200)})},
       {{0}, {1, 2}, {3}}},
      {"last line of one mark joins the line before",
       {line({body(0, 0)}), line({body(1, 100)}), line({Group({2}, {10, 200, 12, 202})})},
       {{0}, {1, 2}}},
      {"lines with nested bands merge however far apart",
       {line({body(0, 0)}), line({Group({1}, {5000, 10, 5300, 20})}), line({body(2, 200)})},
       {{0, 1}, {2}}},
      {"one line stays", {line({Group({0}, {0, 0, 2, 2})})}, {{0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    // TidyLines edits the lines in place, so each case hands it a copy.
    Lines lines = c.lines;
    ASSERT_TRUE(RfLineSegmenter::TidyLines(h, &lines));
    EXPECT_EQ(c.result, Strokes(lines));
  }
}

TEST(RfLineSegmenterBuilding, AreSameLine) {
  // Two crossing strokes per box, together touching all four corners, so the bounds of the ink are
  // the rectangle given in the case.
  auto ink = [](const Rect& box) {
    return testing::MakeTrace({{{box.left, box.top}, {box.right, box.bottom}},
                               {{box.left, box.bottom}, {box.right, box.top}}});
  };
  struct Case {
    const char* aim;
    Rect x, y;
    bool same;
  };
  // Where the rows overlap only in part, the columns decide. The first box is 100 wide: a second
  // one starting 20 past its right edge is accepted, one starting 200 past it is not. The order of
  // the arguments counts too, as the last case puts the second box to the left and is refused.
  const std::vector<Case> cases = {
      {"nested bands", {0, 0, 100, 40}, {500, 10, 600, 30}, true},
      {"apart", {0, 0, 100, 40}, {0, 60, 100, 100}, false},
      {"overlapping rows, overlapping columns", {0, 0, 100, 40}, {50, 20, 150, 60}, true},
      {"overlapping rows, following within the first one's width", {0, 0, 100, 40},
       {120, 20, 220, 60}, true},
      {"overlapping rows, following farther than that", {0, 0, 100, 40}, {300, 20, 400, 60},
       false},
      {"overlapping rows, the second far to the left", {300, 0, 400, 40}, {0, 20, 100, 60},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aim);
    EXPECT_EQ(c.same, RfLineSegmenter::AreSameLine(20, ink(c.x), ink(c.y)));
  }
}

TEST(RfLineSegmenterBuilding, MakeTraceLines) {
  const TraceBase<Point> ink = testing::MakeTrace({{{0, 0}}, {{1, 1}}, {{2, 2}}});
  // The lines are listed against the stroke order on purpose: the output must keep the order of
  // the lines, with stroke 2 first, and gather the strokes of both groups of the second line into
  // one list.
  const Lines lines = {{Group({2}, {2, 2, 2, 2})}, {Group({0}, {0, 0, 0, 0}), Group({1}, {1, 1, 1, 1})}};
  std::vector<TraceLine> out;
  ASSERT_TRUE(RfLineSegmenter::MakeTraceLines(lines, ink, &out));
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ((std::vector<unsigned int>{2}), out[0].stroke_indices);
  EXPECT_EQ((std::vector<unsigned int>{0, 1}), out[1].stroke_indices);
}

}  // namespace
}  // namespace varnel::hwr
