// A text line laid from isolated words of a writer, for the tools and tests
// that measure or train how the engine finds the gaps between words: the
// words keep their own shapes and sizes, and the gaps between them are
// chosen, so every word gap is known by its strokes.
#ifndef HWR_SRC_HWR_TESTS_LAID_LINE_H
#define HWR_SRC_HWR_TESTS_LAID_LINE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "hwr/src/base/ink/trace.h"

namespace varnel::hwr::testing {

// Appends `trace` moved by (dx, dy) to `out`, ending a stroke at every
// attribute point and after the last point, and numbers its strokes from
// *next on; the numbers given.
inline std::set<int> AppendShifted(const TraceBase<Point>& trace, int64_t dx, int64_t dy,
                                   TraceBase<Point>* out, int* next) {
  std::set<int> strokes;
  bool open = false;
  for (const Point& p : trace) {
    if (TraceBase<Point>::IsAttrib(p)) {
      if (open) {
        out->PushBackAttrib(1);
        strokes.insert((*next)++);
      }
      open = false;
      continue;
    }
    Point q = p;
    q.x = static_cast<int32_t>(p.x + dx);
    q.y = static_cast<int32_t>(p.y + dy);
    out->PushBack(q);
    open = true;
  }
  if (open) {
    out->PushBackAttrib(1);
    strokes.insert((*next)++);
  }
  return strokes;
}

// Lays isolated words side by side into one line, in the given order: the
// first word stays where it was written, each later one is moved in x so
// that its left edge lies gaps[k - 1] median word heights (bounding-box
// heights) right of the previous word's right edge. With `align` each word
// is also moved in y so that the median y of its points (the middle of its
// main body) lies on the first word's; otherwise y is kept. `word_strokes`
// gets the input stroke numbers of every word. Missing gaps count as one
// word height. `shifts`, when given, moves word k down by shifts[k] median
// word heights more (a baseline that wanders).
inline TraceBase<Point> LayWords(const std::vector<const TraceBase<Point>*>& words,
                                 const std::vector<double>& gaps, bool align,
                                 std::vector<std::set<int>>* word_strokes,
                                 const std::vector<double>* shifts = nullptr) {
  std::vector<int64_t> heights, middles;
  for (const TraceBase<Point>* word : words) {
    const Rect b = TraceBase<Point>::GetBound(word->GetRange());
    heights.push_back(int64_t{b.bottom} - b.top);
    std::vector<int32_t> ys;
    for (const Point& p : *word) {
      if (!TraceBase<Point>::IsAttrib(p)) ys.push_back(p.y);
    }
    std::nth_element(ys.begin(), ys.begin() + static_cast<std::ptrdiff_t>(ys.size() / 2), ys.end());
    middles.push_back(ys.empty() ? 0 : ys[ys.size() / 2]);
  }
  std::vector<int64_t> sorted = heights;
  std::sort(sorted.begin(), sorted.end());
  const double height = sorted.empty() ? 0.0 : static_cast<double>(sorted[sorted.size() / 2]);
  TraceBase<Point> line;
  int64_t right = 0;
  int stroke = 0;
  for (size_t k = 0; k < words.size(); ++k) {
    const Rect b = TraceBase<Point>::GetBound(words[k]->GetRange());
    const double gap = k == 0 ? 0.0 : (k - 1 < gaps.size() ? gaps[k - 1] : 1.0) * height;
    const int64_t dx = k == 0 ? 0 : right + static_cast<int64_t>(gap + 0.5) - b.left;
    const double shift = shifts != nullptr && k < shifts->size() ? (*shifts)[k] * height : 0.0;
    const int64_t dy = (align ? middles[0] - middles[k] : 0) + static_cast<int64_t>(std::lround(shift));
    word_strokes->push_back(AppendShifted(*words[k], dx, dy, &line, &stroke));
    right = b.right + dx;
  }
  return line;
}

// The same line with its words entered in another order: word order[0]'s
// strokes first, then order[1]'s, and so on (each word's strokes in their
// own order), as when a writer goes back to add a word. `word_strokes` is
// renumbered to match.
inline TraceBase<Point> EnterWordsInOrder(const TraceBase<Point>& line,
                                          const std::vector<size_t>& order,
                                          std::vector<std::set<int>>* word_strokes) {
  // The entries of every stroke, stroke-end entry included.
  std::vector<std::vector<Point>> strokes(1);
  for (const Point& p : line) {
    strokes.back().push_back(p);
    if (TraceBase<Point>::IsAttrib(p)) strokes.emplace_back();
  }
  if (strokes.back().empty()) strokes.pop_back();
  TraceBase<Point> out;
  std::vector<std::set<int>> renumbered(word_strokes->size());
  int next = 0;
  for (size_t w : order) {
    if (w >= word_strokes->size()) continue;
    for (int s : (*word_strokes)[w]) {
      if (s < 0 || static_cast<size_t>(s) >= strokes.size()) continue;
      for (const Point& p : strokes[static_cast<size_t>(s)]) out.PushBack(p);
      renumbered[w].insert(next++);
    }
  }
  *word_strokes = std::move(renumbered);
  return out;
}

}  // namespace varnel::hwr::testing

#endif  // HWR_SRC_HWR_TESTS_LAID_LINE_H
