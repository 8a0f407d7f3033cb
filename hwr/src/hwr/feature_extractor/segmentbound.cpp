#include "hwr/src/hwr/feature_extractor/segmentbound.h"

#include "hwr/src/hwr/feature_extractor/feature_util.h"

namespace varnel {
namespace hwr {
namespace {

constexpr char kSegmentboundSource[] = "feature_extractor/segmentbound";

}  // namespace

Result SegmentBound::Run(TraceBase<Point>* /*trace*/, StrokeSegments* segments, DataMap* data) {
  if (segments == nullptr || data == nullptr)
    return FEATURE_RUN_FAILURE(kSegmentboundSource, kInvalidArgument);
  return feature::GuardRun(kSegmentboundSource, __LINE__, [&] {
    DataType record;
    // A failed reservation or growth is logged by the array; the boxes that
    // fit are still published.
    if (!segments->Empty()) record.Reserve(segments->Size());
    for (const auto& range : *segments) record.PushBack(TraceBase<Point>::GetBound(range));
    data->SetModuleData<DataType>("SegmentBound", record);
    return kSuccess;
  });
}

}  // namespace hwr
}  // namespace varnel
