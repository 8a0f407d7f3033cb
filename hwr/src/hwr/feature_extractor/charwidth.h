// varnel::hwr::CharWidth: the typical character width of a line of
// handwriting, estimated from the horizontal extents of the monotone pieces
// of its strokes, with a confidence level. Published under "CharWidth"; the
// line segmenters call Compute directly.
#ifndef HWR_SRC_HWR_FEATURE_EXTRACTOR_CHARWIDTH_H
#define HWR_SRC_HWR_FEATURE_EXTRACTOR_CHARWIDTH_H

#include <vector>

#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace hwr {

class CharWidth : public FeatureExtractor {
 public:
  struct DataType {
    int char_width = 0;       // estimated character width in trace units
    int confidence = 0;       // 0: under 4 widths measured, 1: 4 to 8, 2: more than 8
    std::vector<int> widths;  // measured piece widths, ascending; never empty after Compute
  };

  // Measures `trace` into `record` (whose widths should be empty). Returns 0.
  static Result Compute(const TraceBase<Point>& trace, DataType* record);

  // Publishes Compute's record of `trace` under "CharWidth"; kSuccess.
  // kInvalidArgument (logged, nothing published) without trace or map.
  Result Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) override;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_FEATURE_EXTRACTOR_CHARWIDTH_H
