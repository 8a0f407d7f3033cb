// varnel::hwr::BaseLine: the core band of a text line, the longest run of
// rows where the smoothed row profile is denser than its Otsu threshold,
// widened when that run is too thin. Published under "BaseLine"; its lower
// edge is the line's baseline.
#ifndef HWR_SRC_HWR_FEATURE_EXTRACTOR_BASELINE_H
#define HWR_SRC_HWR_FEATURE_EXTRACTOR_BASELINE_H

#include <cstdint>

#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace hwr {

class BaseLine : public FeatureExtractor {
 public:
  struct DataType {
    int32_t top;     // upper edge (smaller y) of the core band
    int32_t bottom;  // lower edge, the baseline
  };

  // `segments` is read only when the band has to be widened by the tallest
  // segment. Always kSuccess; kInvalidArgument (logged) without a map.
  Result Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) override;

  // The band of `trace` as Run publishes it.
  static DataType ComputeBand(const TraceBase<Point>& trace, const StrokeSegments* segments);
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_FEATURE_EXTRACTOR_BASELINE_H
