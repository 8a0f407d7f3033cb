// Builders of small traces for the slice and L7 extractor tests.
#ifndef HWR_SRC_CURSIVE_TESTS_SLICE_TEST_UTIL_H
#define HWR_SRC_CURSIVE_TESTS_SLICE_TEST_UTIL_H

#include <string>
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

inline Point Attrib(int bits) {
  Point p;
  p.x = TraceBase<Point>::kAttribMark;
  p.y = bits;
  return p;
}

// Strokes of (x, y) points, each closed by a stroke-end entry.
inline TraceBase<Point> Strokes(const std::vector<std::vector<Xy>>& strokes) {
  TraceBase<Point> t;
  for (const auto& stroke : strokes) {
    for (const Xy& xy : stroke) t.PushBack(P(xy.first, xy.second));
    t.PushBack(Attrib(1));
  }
  return t;
}

// Points from (x0, y0) to (x1, y1) in `count` even steps, both ends included.
inline std::vector<Xy> Line(int x0, int y0, int x1, int y1, int count) {
  std::vector<Xy> points;
  for (int i = 0; i < count; ++i) {
    points.emplace_back(x0 + (x1 - x0) * i / (count - 1), y0 + (y1 - y0) * i / (count - 1));
  }
  return points;
}

inline std::string UnipenRoot() {
  // The data folder of this component sits at <src>/cursive/tests/data.
  std::string dir = INKORA_TEST_DATA_DIR;
  const std::string tail = "/cursive/tests/data";
  if (dir.size() >= tail.size() && dir.compare(dir.size() - tail.size(), tail.size(), tail) == 0) {
    dir.resize(dir.size() - tail.size());
  }
  return dir + "/hwr/tests/data/unipen";
}

}  // namespace varnel::hwr::testing

#endif  // HWR_SRC_CURSIVE_TESTS_SLICE_TEST_UTIL_H
