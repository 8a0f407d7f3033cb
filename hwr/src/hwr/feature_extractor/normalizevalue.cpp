/*
 * Measures the core height of the whole trace and publishes it under "NormalizeValue"; the
 * segments are not read, so their split has no effect here.
 */
#include "hwr/src/hwr/feature_extractor/normalizevalue.h"

#include "hwr/src/hwr/feature_extractor/feature_util.h"
#include "hwr/src/hwr/geometry/raster.h"

namespace varnel {
namespace hwr {
namespace {

constexpr char kNormalizevalueSource[] = "feature_extractor/normalizevalue";

}  // namespace

Result NormalizeValue::Run(TraceBase<Point>* trace, StrokeSegments* /*segments*/, DataMap* data) {
  if (trace == nullptr || data == nullptr)
    return FEATURE_RUN_FAILURE(kNormalizevalueSource, kInvalidArgument);
  return feature::GuardRun(kNormalizevalueSource, __LINE__, [&] {
    int height = 0;
    // Leaving here on failure keeps the initial 0 from being published as a line's scale.
    if (GetCoreHeight(*trace, &height) != kSuccess)
      return FEATURE_RUN_FAILURE(kNormalizevalueSource, kFailure);
    data->SetModuleData<DataType>("NormalizeValue", DataType{height});
    return kSuccess;
  });
}

}  // namespace hwr
}  // namespace varnel
