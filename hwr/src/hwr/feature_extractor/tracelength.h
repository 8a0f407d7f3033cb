// varnel::hwr::TraceLength: the length of every straight piece of a line's
// strokes, one per point, published under "TraceLength".
#ifndef HWR_SRC_HWR_FEATURE_EXTRACTOR_TRACELENGTH_H
#define HWR_SRC_HWR_FEATURE_EXTRACTOR_TRACELENGTH_H

#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace hwr {

class TraceLength : public FeatureExtractor {
 public:
  // One entry per ordinary point of the trace: the whole-unit length of the
  // piece to the next point of the same segment, 0 for a segment's last point
  // (and for points that no segment covers).
  class DataType : public MutableArray<int> {};

  // kSuccess; kInvalidArgument (logged, nothing published) without trace,
  // segments or map, or when the segments hold more points than the trace.
  Result Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) override;

  // Length of the piece from p to q: round(hypot(100 dx, 100 dy)) / 100 in
  // integers, from 64-bit differences, saturated at the largest int.
  static int PieceLength(const Point& p, const Point& q);
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_FEATURE_EXTRACTOR_TRACELENGTH_H
