// Small helpers to write traces in tests: strokes as lists of (x, y).
#ifndef HWR_SRC_HWR_TESTS_INK_BUILDER_H
#define HWR_SRC_HWR_TESTS_INK_BUILDER_H

#include <initializer_list>
#include <utility>
#include <vector>

#include "hwr/src/base/ink/trace.h"

namespace varnel::hwr::testing {

using Xy = std::pair<int, int>;

inline Point P(int x, int y) {
  Point p;
  p.x = x;
  p.y = y;
  return p;
}

inline Point Attrib(int bits) { return P(TraceBase<Point>::kAttribMark, bits); }

// Each stroke is followed by a stroke-end entry.
inline TraceBase<Point> MakeTrace(std::initializer_list<std::vector<Xy>> strokes) {
  TraceBase<Point> t;
  for (const auto& stroke : strokes) {
    for (const auto& [x, y] : stroke) t.PushBack(P(x, y));
    t.PushBack(Attrib(1));
  }
  return t;
}

inline std::vector<Xy> Points(const TraceBase<Point>& t) {
  std::vector<Xy> out;
  for (const Point& p : t) out.emplace_back(p.x, p.y);
  return out;
}

inline MutableArray<int> Ints(std::initializer_list<int> values) {
  MutableArray<int> a;
  for (int v : values) a.PushBack(v);
  return a;
}

inline std::vector<int> Vec(const MutableArray<int>& a) { return {a.begin(), a.end()}; }

}  // namespace varnel::hwr::testing

#endif  // HWR_SRC_HWR_TESTS_INK_BUILDER_H
