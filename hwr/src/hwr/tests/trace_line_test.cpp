/*
 * Checks the reference stroke height of an ink and the copying of its strokes into per-line
 * traces. An ink is a flat list of points in which attribute entries close the strokes, and stroke
 * numbers count those closed runs. Each built line pairs its copied points with the numbers of the
 * strokes it took, so the tests compare both and also cover empty strokes, unknown numbers and
 * empty ink.
 */
#include "hwr/src/hwr/line_segmenter/trace_line.h"

#include <gtest/gtest.h>

#include "hwr/src/hwr/tests/ink_builder.h"

namespace varnel::hwr {
namespace {

using testing::Attrib;
using testing::MakeTrace;
using testing::P;
using testing::Points;
using testing::Xy;

// In the expected lists a pair {kMark, v} stands for an attribute entry of value v, not for a
// point.
constexpr int kMark = TraceBase<Point>::kAttribMark;

TEST(TraceLineHeight, ReferenceHeightTable) {
  EXPECT_EQ(GetAverageStrokeHeight(MakeTrace({{{0, 3}, {5, 17}}})), 14);
  // Heights 10, 30, 20: the upper half is 20 and 30.
  EXPECT_EQ(GetAverageStrokeHeight(MakeTrace({{{0, 0}, {0, 10}}, {{5, 0}, {5, 30}}, {{9, 0}, {9, 20}}})),
            25);
  // Two dots at different heights: the mean is 0, the whole ink's height wins.
  EXPECT_EQ(GetAverageStrokeHeight(MakeTrace({{{0, 0}}, {{0, 40}}})), 40);
}

TEST(TraceLineBuild, SingleLineKeepsNonZeroAttributes) {
  TraceBase<Point> ink;
  ink.PushBack(P(1, 1));
  ink.PushBack(Attrib(1));
  ink.PushBack(P(2, 2));
  // A zero attribute is dropped and ends no stroke: (2,2) and (3,3) run on as stroke 1, which
  // gives two indices, not three.
  ink.PushBack(Attrib(0));
  ink.PushBack(P(3, 3));
  ink.PushBack(Attrib(4));
  // The vector starts with one entry to show that the new line is appended behind it, at index 1.
  std::vector<TraceLine> lines(1);
  ASSERT_TRUE(MakeSingleLine(ink, &lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Points(lines[1].trace),
            (std::vector<Xy>{{1, 1}, {kMark, 1}, {2, 2}, {3, 3}, {kMark, 4}}));
  EXPECT_EQ(lines[1].stroke_indices, (std::vector<unsigned int>{0, 1}));
}

TEST(TraceLineBuild, GroupsBecomeLines) {
  const TraceBase<Point> ink = MakeTrace({{{0, 0}, {1, 0}}, {{5, 5}}, {{9, 9}, {9, 8}}});
  MutableArray<MutableArray<int>> groups;
  MutableArray<int> g0;
  g0.PushBack(0);
  g0.PushBack(2);
  MutableArray<int> g1;
  g1.PushBack(1);
  g1.PushBack(7);  // names no stroke: skipped
  groups.PushBack(g0);
  groups.PushBack(g1);
  std::vector<TraceLine> lines;
  ASSERT_TRUE(BuildTraceLines(groups, ink, &lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Points(lines[0].trace),
            (std::vector<Xy>{{0, 0}, {1, 0}, {kMark, 1}, {9, 9}, {9, 8}, {kMark, 1}}));
  EXPECT_EQ(lines[0].stroke_indices, (std::vector<unsigned int>{0, 2}));
  EXPECT_EQ(Points(lines[1].trace), (std::vector<Xy>{{5, 5}, {kMark, 1}}));
  EXPECT_EQ(lines[1].stroke_indices, (std::vector<unsigned int>{1}));

  // Empty ink is refused before the output is touched, so the three entries remain.
  std::vector<TraceLine> untouched(3);
  EXPECT_FALSE(BuildTraceLines(groups, TraceBase<Point>(), &untouched));
  EXPECT_EQ(untouched.size(), 3u);
}

TEST(TraceLineBuild, EmptyStrokeAddsIndexOnly) {
  TraceBase<Point> ink = MakeTrace({{{0, 0}, {1, 1}}});
  ink.PushBack(Attrib(1));  // an empty stroke between two stroke ends
  ink.PushBack(P(4, 4));
  ink.PushBack(Attrib(1));
  MutableArray<MutableArray<int>> groups;
  MutableArray<int> g;
  g.PushBack(0);
  g.PushBack(1);
  groups.PushBack(g);
  std::vector<TraceLine> lines;
  ASSERT_TRUE(BuildTraceLines(groups, ink, &lines));
  EXPECT_EQ(Points(lines[0].trace), (std::vector<Xy>{{0, 0}, {1, 1}, {kMark, 1}}));
  // Stroke 1 has no points and leaves no second end entry in the trace, yet its number is kept.
  // The index list can therefore be longer than the number of strokes in the trace.
  EXPECT_EQ(lines[0].stroke_indices, (std::vector<unsigned int>{0, 1}));
}

}  // namespace
}  // namespace varnel::hwr
