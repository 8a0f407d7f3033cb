#include "hwr/src/hwr/feature_extractor/slope.h"

#include <cstdint>

#include "hwr/src/hwr/feature_extractor/feature_util.h"
#include "hwr/src/hwr/geometry/geometry.h"

namespace varnel {
namespace hwr {
namespace {

constexpr char kSlopeSource[] = "feature_extractor/slope";

// Direction of the step from p to q. The differences are taken in 64 bits;
// a step too long for 32 bits is halved on both axes until it fits, which
// keeps its direction instead of wrapping it around.
int StepDirection(const Point& p, const Point& q) {
  int64_t dx = int64_t{q.x} - p.x;
  int64_t dy = int64_t{q.y} - p.y;
  while (dx > INT32_MAX || dx < INT32_MIN || dy > INT32_MAX || dy < INT32_MIN) {
    dx /= 2;
    dy /= 2;
  }
  return GetDirectionAngle(static_cast<int>(dy), static_cast<int>(dx));
}

}  // namespace

Result Slope::Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) {
  if (trace == nullptr || segments == nullptr || data == nullptr) {
    return FEATURE_RUN_FAILURE(kSlopeSource, kInvalidArgument);
  }
  return feature::GuardRun(kSlopeSource, __LINE__, [&] {
    DataType record;
    const size_t total = feature::CountTracePoints(*trace);
    if (total != 0) record.Reserve(total);
    for (const auto& range : *segments) {
      // Attribute entries that do not end the stroke are passed over: the
      // step runs from one point to the next.
      const Point* prev = nullptr;
      for (const Point& p : range) {
        if (TraceBase<Point>::IsAttrib(p)) continue;
        if (prev != nullptr) record.PushBack(StepDirection(*prev, p));
        prev = &p;
      }
      if (prev != nullptr) record.PushBack(0);
    }
    data->SetModuleData<DataType>("Slope", record);
    return kSuccess;
  });
}

}  // namespace hwr
}  // namespace varnel
