// Synthetic handwriting for the line segmenter tests: lines of zigzag
// letters, some with ascenders or descenders, and helpers that read back
// which input strokes each text line holds.
#ifndef HWR_SRC_HWR_TESTS_LINE_INK_H
#define HWR_SRC_HWR_TESTS_LINE_INK_H

#include <set>
#include <string>
#include <vector>

#include "hwr/src/base/ink/trace.h"
#include "hwr/src/hwr/line_segmenter/trace_line.h"

namespace varnel::hwr::testing {

struct LineLayout {
  int x = 0;         // left edge of the first letter
  int baseline = 0;  // y of the line's baseline (y grows downward)
  int letters = 0;
  int height = 30;  // x-height of a letter
  int width = 16;   // letter width; letters are one pen stroke each
  int gap = 4;      // space between letters
  // Letter k gets an ascender when k % 5 == 1, a descender when k % 5 == 3
  // (both reaching `extra` beyond the x-height band).
  int extra = 15;
};

// One stroke per letter: a zigzag over the x-height band, sampled every few
// units, with an ascender or descender stem on some letters.
inline void AddLine(const LineLayout& s, TraceBase<Point>* ink) {
  for (int k = 0; k < s.letters; ++k) {
    const int x0 = s.x + k * (s.width + s.gap);
    const int top = s.baseline - s.height - (k % 5 == 1 ? s.extra : 0);
    const int bottom = s.baseline + (k % 5 == 3 ? s.extra : 0);
    const int peaks[][2] = {{0, s.baseline},
                            {s.width / 4, top},
                            {s.width / 2, bottom},
                            {3 * s.width / 4, s.baseline - s.height},
                            {s.width, s.baseline}};
    for (int i = 0; i + 1 < 5; ++i) {
      for (int t = 0; t < 4; ++t) {
        Point p;
        p.x = x0 + peaks[i][0] + (peaks[i + 1][0] - peaks[i][0]) * t / 4;
        p.y = peaks[i][1] + (peaks[i + 1][1] - peaks[i][1]) * t / 4;
        ink->PushBack(p);
      }
    }
    Point last;
    last.x = x0 + s.width;
    last.y = s.baseline;
    ink->PushBack(last);
    ink->PushBackAttrib(1);
  }
}

// Stroke indices of every line, as sets.
inline std::vector<std::set<unsigned int>> LineStrokes(const std::vector<TraceLine>& lines) {
  std::vector<std::set<unsigned int>> out;
  for (const TraceLine& line : lines) {
    out.emplace_back(line.stroke_indices.begin(), line.stroke_indices.end());
  }
  return out;
}

// {first, first + 1, ..., last}
inline std::set<unsigned int> Span(unsigned int first, unsigned int last) {
  std::set<unsigned int> s;
  for (unsigned int i = first; i <= last; ++i) s.insert(i);
  return s;
}

}  // namespace varnel::hwr::testing

#endif  // HWR_SRC_HWR_TESTS_LINE_INK_H
