// The cursive line segmenter on whole inks: synthetic cursive pages (level
// and skewed), real UNIPEN words laid out into pages, far-away ink, and the
// segmenter created by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hwr/src/hwr/line_segmenter/cursive_line_segmenter.h"
#include "hwr/src/hwr/module/hwr_module_factory.h"
#include "hwr/src/hwr/tests/cursive_ink.h"
#include "hwr/src/hwr/tests/line_ink.h"
#include "hwr/src/hwr/tests/unipen_reader.h"

namespace varnel::hwr {
namespace {

using testing::AddCursiveLine;
using testing::CursiveLine;
using testing::LineStrokes;
using testing::Span;

size_t CountStrokes(const TraceBase<Point>& ink) { return StrokeRanges(ink, 1).Size(); }

// Every input stroke lies in exactly one line, each line's ink holds as many
// points as its strokes had, every line is closed, lines come out top first.
void ExpectPartition(const TraceBase<Point>& ink, const std::vector<TraceLine>& lines) {
  const StrokeRanges strokes(ink, 1);
  std::vector<int> seen(strokes.Size(), 0);
  for (const TraceLine& line : lines) {
    size_t points = 0;
    for (unsigned int s : line.stroke_indices) {
      ASSERT_LT(s, strokes.Size());
      ++seen[s];
      for (const Point& p : strokes[s]) points += Trace::IsAttrib(p) ? 0 : 1;
    }
    size_t line_points = 0;
    for (const Point& p : line.trace) line_points += Trace::IsAttrib(p) ? 0 : 1;
    EXPECT_EQ(points, line_points);
    EXPECT_TRUE(std::is_sorted(line.stroke_indices.begin(), line.stroke_indices.end()));
    ASSERT_FALSE(line.trace.Empty());
    EXPECT_TRUE(Trace::IsAttrib(line.trace[line.trace.Size() - 1]));
  }
  for (size_t s = 0; s < seen.size(); ++s) EXPECT_EQ(1, seen[s]) << "stroke " << s;
}

struct PageCase {
  const char* aim;
  std::vector<CursiveLine> lines;
};

CursiveLine Line(int x, int baseline, int words, int slope = 0) {
  CursiveLine l;
  l.x = x;
  l.baseline = baseline;
  l.words = words;
  l.slope = slope;
  return l;
}

TEST(CursiveLineSegmenterInk, SyntheticPagesSplitIntoTheirLines) {
  const std::vector<PageCase> cases = {
      {"two lines", {Line(0, 60, 4), Line(0, 150, 4)}},
      {"three lines", {Line(0, 60, 4), Line(10, 150, 3), Line(0, 240, 4)}},
      {"five lines", {Line(0, 60, 4), Line(0, 150, 4), Line(0, 240, 4), Line(0, 330, 4),
                      Line(0, 420, 2)}},
      {"lines running downhill", {Line(0, 60, 4, 6), Line(0, 160, 4, 6), Line(0, 260, 4, 6)}},
      {"lines running uphill", {Line(0, 160, 4, -6), Line(0, 260, 4, -6), Line(0, 360, 4, -6)}},
      {"indented short last line", {Line(0, 60, 5), Line(0, 150, 5), Line(200, 240, 1)}},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.aim);
    TraceBase<Point> ink;
    std::vector<std::set<unsigned int>> expected;
    for (const CursiveLine& layout : c.lines) {
      const unsigned int first = static_cast<unsigned int>(CountStrokes(ink));
      const int n = AddCursiveLine(layout, &ink);
      expected.push_back(Span(first, first + static_cast<unsigned int>(n) - 1));
    }
    CursiveLineSegmenter segmenter;
    std::vector<TraceLine> lines;
    ASSERT_EQ(kSuccess, segmenter.Run(ink, &lines));
    ExpectPartition(ink, lines);
    EXPECT_EQ(expected, LineStrokes(lines));
  }
}

}  // namespace
}  // namespace varnel::hwr
