// Laying single-character UNIPEN samples out along a line for the Tarvo
// line and block tests.
#ifndef HWR_SRC_TARVO_TESTS_TARVO_LAY_H
#define HWR_SRC_TARVO_TESTS_TARVO_LAY_H

#include <algorithm>
#include <climits>
#include <cstdint>

#include "hwr/src/base/ink/trace.h"
#include "hwr/src/hwr/tests/unipen_reader.h"

namespace tarvo::testing {

// Appends the points of `sample` to `trace`, scaled to a height of 200 and
// with their left edge at x (pen lifts kept); returns the scaled width.
inline int32_t LaySample(const varnel::hwr::testing::UnipenSample& sample, int32_t x,
                         varnel::hwr::TraceBase<varnel::hwr::Point>* trace) {
  using varnel::hwr::Point;
  using varnel::hwr::TraceBase;
  int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
  for (size_t i = 0; i < sample.trace.Size(); ++i) {
    const Point& p = sample.trace[i];
    if (TraceBase<Point>::IsAttrib(p)) continue;
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  const int32_t h = std::max(maxY - minY, 1);
  for (size_t i = 0; i < sample.trace.Size(); ++i) {
    Point p = sample.trace[i];
    if (TraceBase<Point>::IsAttrib(p)) {
      trace->PushBackAttrib(1);
      continue;
    }
    p.x = x + (p.x - minX) * 200 / h;
    p.y = (p.y - minY) * 200 / h;
    trace->PushBack(p);
  }
  return (maxX - minX) * 200 / h;
}

}  // namespace tarvo::testing

#endif  // HWR_SRC_TARVO_TESTS_TARVO_LAY_H
