// varnel::hwr::SegmentBound: the bounding box of every stroke segment of a
// line, published under "SegmentBound" for the modules that relate strokes to
// each other.
#ifndef HWR_SRC_HWR_FEATURE_EXTRACTOR_SEGMENTBOUND_H
#define HWR_SRC_HWR_FEATURE_EXTRACTOR_SEGMENTBOUND_H

#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace hwr {

class SegmentBound : public FeatureExtractor {
 public:
  // Entry i: left, top, right, bottom of the points of segment i; (0, 0, 0, 0)
  // for an empty segment.
  class DataType : public MutableArray<Rect> {};

  // `trace` is not read. kSuccess, or kInvalidArgument (logged) without
  // segments or map.
  Result Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) override;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_FEATURE_EXTRACTOR_SEGMENTBOUND_H
