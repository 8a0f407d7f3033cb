// varnel::hwr::NormalizeValue: the core height of a line (the height of the
// band of densely inked rows), published under "NormalizeValue" as the
// line's scale.
#ifndef HWR_SRC_HWR_FEATURE_EXTRACTOR_NORMALIZEVALUE_H
#define HWR_SRC_HWR_FEATURE_EXTRACTOR_NORMALIZEVALUE_H

#include <cstdint>

#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace hwr {

class NormalizeValue : public FeatureExtractor {
 public:
  struct DataType {
    int32_t core_height;
  };

  // Reads only `trace`. kFailure (logged, nothing published) when the height
  // cannot be measured; kInvalidArgument without trace or map.
  Result Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) override;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_FEATURE_EXTRACTOR_NORMALIZEVALUE_H
