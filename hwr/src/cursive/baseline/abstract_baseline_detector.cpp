#include "hwr/src/cursive/baseline/abstract_baseline_detector.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "hwr/src/hwr/geometry/raster.h"

namespace varnel {
namespace hwr {
namespace cursive {

AbstractBaselineDetector::AbstractBaselineDetector() = default;
AbstractBaselineDetector::~AbstractBaselineDetector() = default;

// Body band estimate: the dense-band height of the writing, centred on the
// median y of the points; the band is mapped to 134..214 and x to 80 units
// per body height starting at 80.
void AbstractBaselineDetector::Detect(const TraceBase<Point>& input, TraceBase<Point>* output,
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

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
