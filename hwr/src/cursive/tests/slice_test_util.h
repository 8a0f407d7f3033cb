// Builders of small traces for the slice and L7 extractor tests.
#ifndef HWR_SRC_CURSIVE_TESTS_SLICE_TEST_UTIL_H
#define HWR_SRC_CURSIVE_TESTS_SLICE_TEST_UTIL_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hwr/src/base/common/assoc_array.h"
#include "hwr/src/base/ink/trace.h"
#include "hwr/src/cursive/features/cursive_feature_helpers.h"
#include "hwr/src/cursive/tests/line_services_test_util.h"
#include "hwr/src/hwr/geometry/raster.h"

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

// A small baseline detector for the tests: the dense-band height of the
// writing, centred on the median y of the points, is mapped onto y 134..214
// and x to 80 units per body height starting at 80; one output entry per
// input entry, attribute entries as they were, band always (134, 214).
inline void BodyBandDetect(const TraceBase<Point>& input, TraceBase<Point>* output,
                           Pair<int, int>* band) {
  band->first = 134;
  band->second = 214;
  output->Clear();
  std::vector<int> ys;
  int left = INT32_MAX;
  for (const Point& p : input) {
    if (TraceBase<Point>::IsAttrib(p)) continue;
    ys.push_back(p.y);
    left = std::min(left, p.x);
  }
  if (ys.empty()) {
    *output = input;
    return;
  }
  std::nth_element(ys.begin(), ys.begin() + static_cast<long>(ys.size() / 2), ys.end());
  const int64_t median = ys[ys.size() / 2];
  int height = 0;
  if (GetCoreHeight(input, &height) != kSuccess || height < 1) height = 1;
  const int64_t h = height;
  const int64_t top = median - h / 2;
  output->Reserve(input.Size());
  for (const Point& p : input) {
    Point q = p;
    if (!TraceBase<Point>::IsAttrib(p)) {
      q.x = static_cast<int32_t>(80 + ((int64_t{p.x} - left) * 80) / h);
      q.y = static_cast<int32_t>(134 + ((int64_t{p.y} - top) * 80) / h);
    }
    output->PushBack(q);
  }
}

// Line services with the test baseline detector; skew correction and the
// core band keep the extractors' fallbacks.
inline cursive::LineServices DetectorServices() {
  cursive::LineServices services;
  services.detect_baseline = BodyBandDetect;
  return services;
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
