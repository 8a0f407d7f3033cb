// Pages for the line segmenter tests: checks that lines partition the
// input strokes, and pages laid out from real UNIPEN words.
#ifndef HWR_SRC_HWR_TESTS_LINE_PAGES_H
#define HWR_SRC_HWR_TESTS_LINE_PAGES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "hwr/src/base/ink/trace.h"
#include "hwr/src/hwr/line_segmenter/trace_line.h"

namespace varnel::hwr::testing {

inline size_t CountStrokes(const TraceBase<Point>& ink) { return StrokeRanges(ink, 1).Size(); }

// Every input stroke lies in exactly one line, each line's ink holds exactly
// its strokes' points, closed, and lines come out top first.
inline void ExpectPartition(const TraceBase<Point>& ink, const std::vector<TraceLine>& lines) {
  const StrokeRanges strokes(ink, 1);
  std::vector<int> seen(strokes.Size(), 0);
  int64_t previous_top = INT64_MIN;
  for (const TraceLine& line : lines) {
    size_t points = 0;
    for (unsigned int s : line.stroke_indices) {
      ASSERT_LT(s, strokes.Size());
      ++seen[s];
      points += strokes[s].Size();
    }
    size_t line_points = 0;
    for (const Point& p : line.trace) line_points += Trace::IsAttrib(p) ? 0 : 1;
    EXPECT_EQ(points, line_points);
    EXPECT_TRUE(std::is_sorted(line.stroke_indices.begin(), line.stroke_indices.end()));
    ASSERT_FALSE(line.trace.Empty());
    EXPECT_TRUE(Trace::IsAttrib(line.trace[line.trace.Size() - 1]));
    const Rect box = Trace::GetBound(line.trace.GetRange());
    const int64_t middle = (int64_t{box.top} + box.bottom) / 2;
    EXPECT_GT(middle, previous_top) << "lines come out top first";
    previous_top = middle;
  }
  for (size_t s = 0; s < seen.size(); ++s) EXPECT_EQ(1, seen[s]) << "stroke " << s;
}

// The UNIPEN word files (level WORD samples) under `root`, sorted, as paths
// relative to `root`.
inline std::vector<std::string> UnipenWordFiles(const std::string& root) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/data/6")) {
    if (entry.is_regular_file() && entry.path().extension() == ".dat") {
      files.push_back(std::filesystem::relative(entry.path(), root).string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Lays the words out in lines of `per_line` words, each word centred on its
// line's middle, words 40% of the line height apart; the line pitch is
// (100 + gap_percent)% of the line's tallest word. `expected` gets the
// stroke numbers of every line.
inline TraceBase<Point> WordPage(const std::vector<TraceBase<Point>>& words, size_t per_line,
                                 int gap_percent, std::vector<std::set<unsigned int>>* expected) {
  TraceBase<Point> page;
  int64_t y = 0;
  unsigned int stroke = 0;
  for (size_t first = 0; first < words.size(); first += per_line) {
    const size_t last = std::min(words.size(), first + per_line);
    int tallest = 0;
    for (size_t i = first; i < last; ++i) {
      const Rect b = Trace::GetBound(words[i].GetRange());
      tallest = std::max(tallest, b.bottom - b.top);
    }
    const int centre = static_cast<int>(y + tallest / 2);
    int x = 0;
    std::set<unsigned int> line;
    for (size_t i = first; i < last; ++i) {
      const Rect b = Trace::GetBound(words[i].GetRange());
      for (Point p : words[i]) {
        if (!Trace::IsAttrib(p)) {
          p.x = p.x - b.left + x;
          p.y = p.y - (b.top + b.bottom) / 2 + centre;
        }
        page.PushBack(p);
      }
      const unsigned int n = static_cast<unsigned int>(CountStrokes(words[i]));
      for (unsigned int k = 0; k < n; ++k) line.insert(stroke++);
      x += (b.right - b.left) + tallest * 4 / 10;
    }
    expected->push_back(line);
    y += tallest * (100 + gap_percent) / 100;
  }
  return page;
}

}  // namespace varnel::hwr::testing

#endif  // HWR_SRC_HWR_TESTS_LINE_PAGES_H
