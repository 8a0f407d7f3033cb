// Test helpers of the cursive feature extractors: traces from stroke lists,
// feature configurations from JSON text and a concrete extractor that keeps
// the base class's default extraction.
#ifndef HWR_SRC_CURSIVE_TESTS_FEATURES_TEST_UTIL_H
#define HWR_SRC_CURSIVE_TESTS_FEATURES_TEST_UTIL_H

#include <algorithm>
#include <string>
#include <vector>

#include "hwr/src/base/common/data_block.h"
#include "hwr/src/cursive/features/cursive_feature_extractor.h"
#include "hwr/src/cursive/tests/line_services_test_util.h"

namespace varnel::hwr::cursive::testing {

using Trace = TraceBase<Point>;
using Stroke = std::vector<std::pair<int, int>>;

// Each stroke's points followed by a stroke-end entry.
inline Trace MakeTrace(const std::vector<Stroke>& strokes, bool close_last = true) {
  Trace trace;
  for (size_t s = 0; s < strokes.size(); ++s) {
    for (const auto& [x, y] : strokes[s]) trace.PushBack(Point{x, y, 0});
    if (s + 1 < strokes.size() || close_last) trace.PushBack(Point{Trace::kAttribMark, 1, 0});
  }
  return trace;
}

// A straight stroke from (x0, y0) to (x1, y1) with `n` points.
inline Stroke Line(int x0, int y0, int x1, int y1, int n) {
  Stroke s;
  for (int i = 0; i < n; ++i) {
    const int d = n > 1 ? n - 1 : 1;
    s.emplace_back(x0 + (x1 - x0) * i / d, y0 + (y1 - y0) * i / d);
  }
  return s;
}

inline std::vector<Point> PointsOf(const Trace& trace) {
  std::vector<Point> points;
  for (const Point& p : trace) {
    if (!Trace::IsAttrib(p)) points.push_back(p);
  }
  return points;
}

inline MemoryDataBlock Block(const std::string& text) {
  MemoryDataBlock block;
  boost::shared_ptr<DataBlockElementBase> element = block;
  element->resize(text.size());
  if (!text.empty()) std::copy(text.begin(), text.end(), element->get());
  return block;
}

inline FeatureParam Param(const std::string& json) {
  FeatureParam param;
  param.Read(Block(json));
  return param;
}

// The base class with its default extraction.
class DefaultExtractor : public FeatureExtractor {
 public:
  explicit DefaultExtractor(const FeatureParam& param = FeatureParam()) : FeatureExtractor(param) {}
  int GetType() const override { return 0; }
};

}  // namespace varnel::hwr::cursive::testing

#endif  // HWR_SRC_CURSIVE_TESTS_FEATURES_TEST_UTIL_H
