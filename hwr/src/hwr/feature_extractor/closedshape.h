// varnel::hwr::ClosedShape: marks the points of a line that lie on closed
// shapes (loops closed by a stroke crossing itself, and strokes whose ends
// come back close together), published under "ClosedShape".
#ifndef HWR_SRC_HWR_FEATURE_EXTRACTOR_CLOSEDSHAPE_H
#define HWR_SRC_HWR_FEATURE_EXTRACTOR_CLOSEDSHAPE_H

#include <vector>

#include "hwr/src/hwr/feature_extractor/feature_util.h"
#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace hwr {

class ClosedShape : public FeatureExtractor {
 public:
  // One mark per ordinary point of the trace, in order: 1 on a loop closed
  // by a self-crossing, else 2 on a nearly closed stroke, else 0.
  class DataType : public MutableArray<int> {};

  // Reads the "CrossPoint", "OverLap", "TraceLength" and "NormalizeValue"
  // records. Without "CrossPoint" no loop is marked; without any of the
  // other three no stroke is marked nearly closed. kSuccess, or
  // kInvalidArgument (logged) without trace, segments or map.
  Result Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) override;

 private:
  void MarkLoops(const DataMap& data, std::vector<bool>* marks) const;
  void MarkNearlyClosed(const feature::SegmentPoints& points, const DataMap& data,
                        std::vector<bool>* marks) const;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_FEATURE_EXTRACTOR_CLOSEDSHAPE_H
