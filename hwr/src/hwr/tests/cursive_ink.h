// Synthetic cursive handwriting for the cursive line segmenter tests: words
// written as one pen stroke of joined arches, with a dot or bar stroke now
// and then, on lines that may run uphill or downhill.
#ifndef HWR_SRC_HWR_TESTS_CURSIVE_INK_H
#define HWR_SRC_HWR_TESTS_CURSIVE_INK_H

#include <cstdint>
#include <set>
#include <vector>

#include "hwr/src/base/ink/trace.h"
#include "hwr/src/hwr/tests/line_ink.h"
#include "hwr/src/hwr/tests/line_pages.h"

namespace varnel::hwr::testing {

struct CursiveLine {
  int x = 0;          // left edge of the first word
  int baseline = 0;   // y of the baseline at x (y grows downward)
  int words = 3;
  int letters = 5;    // arches per word
  int width = 24;     // letter width
  int height = 24;    // x-height
  int space = 30;     // blank between words
  int slope = 0;      // baseline drop per 100 units of x (negative: uphill)
  int64_t offset_x = 0;  // added to every x (far-away ink)
  int64_t offset_y = 0;  // added to every y
};

// Appends the line; returns the number of strokes added. Each word is one
// stroke of arches (up to the x-height and back down to the baseline, every
// third letter with an ascender loop); every second word gets a short bar
// above it as a separate stroke.
inline int AddCursiveLine(const CursiveLine& s, TraceBase<Point>* ink) {
  int strokes = 0;
  auto put = [&](int64_t x, int64_t y) {
    Point p;
    p.x = static_cast<int32_t>(x + s.offset_x);
    p.y = static_cast<int32_t>(y + s.baseline + (x - s.x) * s.slope / 100 + s.offset_y);
    ink->PushBack(p);
  };
  int64_t x = s.x;
  for (int w = 0; w < s.words; ++w) {
    const int64_t word_x = x;
    for (int k = 0; k < s.letters; ++k) {
      const int top = k % 3 == 1 ? -2 * s.height : -s.height;
      for (int t = 0; t < 6; ++t) put(x + s.width * t / 12, top * t / 6);
      for (int t = 0; t < 6; ++t) put(x + s.width / 2 + s.width * t / 12, top + (-top) * t / 6);
      x += s.width;
    }
    put(x, 0);
    ink->PushBackAttrib(1);
    ++strokes;
    if (w % 2 == 1) {
      const int64_t mid = (word_x + x) / 2;
      for (int t = 0; t <= 4; ++t) put(mid - s.width / 2 + s.width * t / 4, -s.height - s.height / 2);
      ink->PushBackAttrib(1);
      ++strokes;
    }
    x += s.space;
  }
  return strokes;
}


// A line of `words` words with the default letter shapes.
inline CursiveLine Line(int x, int baseline, int words, int slope = 0) {
  CursiveLine l;
  l.x = x;
  l.baseline = baseline;
  l.words = words;
  l.slope = slope;
  return l;
}

// Appends the lines in order; returns the strokes of each line.
inline std::vector<std::set<unsigned int>> AddCursiveLines(const std::vector<CursiveLine>& layouts,
                                                           TraceBase<Point>* ink) {
  std::vector<std::set<unsigned int>> spans;
  for (const CursiveLine& layout : layouts) {
    const unsigned int first = static_cast<unsigned int>(CountStrokes(*ink));
    const int n = AddCursiveLine(layout, ink);
    spans.push_back(Span(first, first + static_cast<unsigned int>(n) - 1));
  }
  return spans;
}

// A page of `lines` cursive lines of `words` words, 90 units apart; the
// strokes of each line go to `expected` when it is given.
inline TraceBase<Point> CursivePage(int lines, int words,
                                    std::vector<std::set<unsigned int>>* expected) {
  std::vector<CursiveLine> layouts;
  for (int k = 0; k < lines; ++k) layouts.push_back(Line(0, 60 + 90 * k, words));
  TraceBase<Point> ink;
  std::vector<std::set<unsigned int>> spans = AddCursiveLines(layouts, &ink);
  if (expected != nullptr) *expected = std::move(spans);
  return ink;
}

// The ink moved by (dx, dy); attribute entries stay as they are.
inline TraceBase<Point> Moved(const TraceBase<Point>& ink, int64_t dx, int64_t dy) {
  TraceBase<Point> out(ink);
  for (Point& p : out) {
    if (TraceBase<Point>::IsAttrib(p)) continue;
    p.x = static_cast<int32_t>(p.x + dx);
    p.y = static_cast<int32_t>(p.y + dy);
  }
  return out;
}

}  // namespace varnel::hwr::testing

#endif  // HWR_SRC_HWR_TESTS_CURSIVE_INK_H
