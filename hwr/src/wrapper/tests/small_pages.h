// Pages written very small, for the tests that read whole pages through the
// function interface and the JNI bridge: real UNIPEN words shrunk to a few
// units of height (as ink from a device with a coarse grid, or a note
// written in a corner), laid out in rows. Every parameter of a page is
// drawn from its seed; the stroke numbers of each row are known.
#ifndef HWR_SRC_WRAPPER_TESTS_SMALL_PAGES_H_
#define HWR_SRC_WRAPPER_TESTS_SMALL_PAGES_H_

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hwr/src/base/ink/trace.h"
#include "hwr/src/hwr/tests/unipen_reader.h"

namespace varnel::hwr::testing {

// The number of strokes of a trace (runs of points ended by an attribute
// entry or by the trace's end).
inline size_t SmallPageStrokes(const TraceBase<Point>& trace) {
  size_t strokes = 0;
  bool open = false;
  for (const Point& p : trace) {
    const bool attrib = TraceBase<Point>::IsAttrib(p);
    if (attrib && open) ++strokes;
    open = !attrib;
  }
  return strokes + (open ? 1 : 0);
}

// The WORD samples of two strokes or more under root/data/6 (the engine's
// UNIPEN sample), pen-down strokes only, in sorted file order.
inline std::vector<TraceBase<Point>> SmallPageWords(const std::string& root) {
  std::vector<std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/data/6", error)) {
    if (entry.is_regular_file() && entry.path().extension() == ".dat") {
      files.push_back(std::filesystem::relative(entry.path(), root).string());
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<TraceBase<Point>> words;
  UnipenReader reader(root, /*pen_down_only=*/true);
  for (const std::string& file : files) {
    std::vector<UnipenSample> all;
    std::string message;
    if (!reader.Read(file, &all, &message)) continue;
    for (auto& s : all) {
      if (s.level == "WORD" && SmallPageStrokes(s.trace) >= 2) words.push_back(std::move(s.trace));
    }
  }
  return words;
}

struct SmallPage {
  TraceBase<Point> ink;
  std::vector<std::set<int>> rows;  // the stroke numbers of each row, top first
  double word_height = 0;           // units
};

// Page `seed`: 2 to 4 rows of 1 to 4 words drawn from `words`, every word
// scaled to one height drawn from [2.5, 5] units (coordinates rounded to
// whole units), words 0.5 to 1.2 heights apart, rows 1.8 to 2.8 heights
// apart, each row indented by up to one height; the page's top left corner
// lies at a point drawn from [0, 2000) on both axes.
inline SmallPage MakeSmallPage(const std::vector<TraceBase<Point>>& words, uint32_t seed) {
  std::mt19937 rng(seed);
  // Uniform in [lo, hi] from the generator's raw output (the standard's
  // distributions may differ between libraries).
  auto uniform = [&rng](double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(rng()) / 4294967295.0);
  };
  SmallPage page;
  page.word_height = uniform(2.5, 5.0);
  const double h = page.word_height;
  const double left = std::floor(uniform(0, 1999));
  double y = std::floor(uniform(0, 1999));
  const uint32_t row_count = 2 + rng() % 3;
  int stroke = 0;
  for (uint32_t r = 0; r < row_count; ++r) {
    const uint32_t per_row = 1 + rng() % 4;
    double x = left + uniform(0, h);
    std::set<int> row;
    for (uint32_t w = 0; w < per_row && !words.empty(); ++w) {
      const TraceBase<Point>& word = words[rng() % words.size()];
      const Rect b = TraceBase<Point>::GetBound(word.GetRange());
      const double scale = h / std::max(1, b.bottom - b.top);
      bool open = false;
      for (const Point& p : word) {
        if (TraceBase<Point>::IsAttrib(p)) {
          if (open) {
            page.ink.PushBackAttrib(1);
            row.insert(stroke++);
          }
          open = false;
          continue;
        }
        Point q = p;
        q.x = static_cast<int32_t>(std::lround(x + (p.x - b.left) * scale));
        q.y = static_cast<int32_t>(std::lround(y + (p.y - b.top) * scale));
        page.ink.PushBack(q);
        open = true;
      }
      if (open) {
        page.ink.PushBackAttrib(1);
        row.insert(stroke++);
      }
      x += (b.right - b.left) * scale + uniform(0.5, 1.2) * h;
    }
    page.rows.push_back(row);
    y += uniform(1.8, 2.8) * h;
  }
  return page;
}

}  // namespace varnel::hwr::testing

#endif  // HWR_SRC_WRAPPER_TESTS_SMALL_PAGES_H_
