// Synthetic cursive handwriting for the cursive line segmenter tests: words
// written as one pen stroke of joined arches, with a dot or bar stroke now
// and then, on lines that may run uphill or downhill.
#ifndef HWR_SRC_HWR_TESTS_CURSIVE_INK_H
#define HWR_SRC_HWR_TESTS_CURSIVE_INK_H

#include <cstdint>

#include "hwr/src/base/ink/trace.h"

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

}  // namespace varnel::hwr::testing

#endif  // HWR_SRC_HWR_TESTS_CURSIVE_INK_H
