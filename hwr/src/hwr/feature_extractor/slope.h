// varnel::hwr::Slope: the writing direction at every point of a line (the
// direction of the step to the next point of the same stroke), published
// under "Slope".
#ifndef HWR_SRC_HWR_FEATURE_EXTRACTOR_SLOPE_H
#define HWR_SRC_HWR_FEATURE_EXTRACTOR_SLOPE_H

#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace hwr {

class Slope : public FeatureExtractor {
 public:
  // One entry per point of the segments, in order: whole degrees 0 to 359
  // clockwise from up (y grows downward), 0 for the last point of a stroke.
  // A segment without points gives no entry.
  class DataType : public MutableArray<int> {};

  // `trace` only sizes the record. kSuccess, or kInvalidArgument (logged)
  // without trace, segments or map.
  Result Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) override;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_FEATURE_EXTRACTOR_SLOPE_H
