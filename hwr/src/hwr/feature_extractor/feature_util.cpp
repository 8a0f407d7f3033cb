/*
 * Flattens segments into one point array with start offsets, and counts points, skipping attribute
 * entries in both.
 */
#include "hwr/src/hwr/feature_extractor/feature_util.h"

namespace varnel {
namespace hwr {
namespace feature {

void SegmentPoints::Collect(const StrokeSegments& segments) {
  points_.clear();
  starts_.clear();
  starts_.reserve(segments.Size() + 1);
  starts_.push_back(0);
  for (const auto& range : segments) {
    for (const Point& p : range) {
      if (!TraceBase<Point>::IsAttrib(p)) points_.push_back(p);
    }
    // Running total: segments of 3 and 2 points give starts 0, 3, 5; an empty segment repeats the
    // previous total.
    starts_.push_back(points_.size());
  }
}

size_t CountTracePoints(const TraceBase<Point>& trace) {
  size_t n = 0;
  for (const Point& p : trace) {
    if (!TraceBase<Point>::IsAttrib(p)) ++n;
  }
  return n;
}

}  // namespace feature
}  // namespace hwr
}  // namespace varnel
