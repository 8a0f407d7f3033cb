// Helpers shared by the feature modules: the ordinary points of a line's
// segments laid out flat (the position of a point is its index there), the
// argument check every Run starts with, and the guard that turns exceptions
// into logged results.
#ifndef HWR_SRC_HWR_FEATURE_EXTRACTOR_FEATURE_UTIL_H
#define HWR_SRC_HWR_FEATURE_EXTRACTOR_FEATURE_UTIL_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "hwr/src/base/common/result.h"
#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace hwr {
namespace feature {

// Reports `code` from a feature module's Run with the module's source name
// and evaluates to it.
#define FEATURE_RUN_FAILURE(source, code) \
  ::varnel::_ParseResultWithLogging((code), ::varnel::kLogError, (source), __LINE__, "Run")

// The ordinary points of every segment, in segment order. Attribute entries
// inside a range are passed over, so positions count points only, as every
// per-point record does.
class SegmentPoints {
 public:
  // Replaces the content with the points of `segments`.
  void Collect(const StrokeSegments& segments);

  size_t SegmentCount() const { return starts_.empty() ? 0 : starts_.size() - 1; }
  // Position of the first point of segment s, and its number of points.
  size_t Start(size_t s) const { return starts_[s]; }
  size_t Count(size_t s) const { return starts_[s + 1] - starts_[s]; }
  const Point* Of(size_t s) const { return points_.data() + starts_[s]; }
  size_t Total() const { return points_.size(); }
  const Point& operator[](size_t position) const { return points_[position]; }

 private:
  std::vector<Point> points_;
  std::vector<size_t> starts_;
};

// Number of ordinary points of the trace.
size_t CountTracePoints(const TraceBase<Point>& trace);

// Runs `body` and turns any exception into a logged failure (kOutOfMemory for
// an allocation failure, kFailure otherwise), so that none leaves Run.
template <class Body>
Result GuardRun(const char* source, int line, Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return _ParseResultWithLogging(kOutOfMemory, kLogError, source, line, "Run");
  } catch (...) {
    return _ParseResultWithLogging(kFailure, kLogError, source, line, "Run");
  }
}

}  // namespace feature
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_FEATURE_EXTRACTOR_FEATURE_UTIL_H
