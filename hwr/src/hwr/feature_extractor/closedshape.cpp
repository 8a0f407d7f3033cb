#include "hwr/src/hwr/feature_extractor/closedshape.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "hwr/src/hwr/feature_extractor/crosspoint.h"
#include "hwr/src/hwr/feature_extractor/normalizevalue.h"
#include "hwr/src/hwr/feature_extractor/overlap.h"
#include "hwr/src/hwr/feature_extractor/tracelength.h"

namespace varnel {
namespace hwr {
namespace {

constexpr char kClosedshapeSource[] = "feature_extractor/closedshape";

// A stroke is looked at as possibly closed from this many points on.
constexpr size_t kMinClosedPoints = 6;
// With this many points free of own ink above and below, it is open.
constexpr size_t kMaxOpenPoints = 3;

// Marks position k; positions past the end come only from records computed
// for other segments and are reported by the checked access.
void Mark(std::vector<bool>* marks, size_t k) {
  if (k < marks->size()) {
    (*marks)[k] = true;
  } else {
    VARNEL_REPORT(kOutOfRange);
  }
}

// Distance between two points rounded to the nearest unit, from 64-bit
// differences.
int64_t Distance(const Point& a, const Point& b) {
  const double dx = static_cast<double>(int64_t{b.x} - a.x);
  const double dy = static_cast<double>(int64_t{b.y} - a.y);
  return static_cast<int64_t>(std::floor(std::hypot(dx, dy) + 0.5));
}

}  // namespace

void ClosedShape::MarkLoops(const DataMap& data, std::vector<bool>* marks) const {
  const CrossPoint::DataType* crossings = data.FindModuleData<CrossPoint::DataType>("CrossPoint");
  if (crossings == nullptr) return;
  for (const CrossPoint::CrossPosition& c : *crossings) {
    if (c.first_segment != c.second_segment || c.first_point > c.second_point) continue;
    if (c.first_point < 0) continue;
    // From the start of the first crossing piece to the start of the second;
    // a stretch reaching past the points is reported once.
    const int64_t last = std::min<int64_t>(c.second_point, static_cast<int64_t>(marks->size()) - 1);
    for (int64_t k = c.first_point; k <= last; ++k) (*marks)[static_cast<size_t>(k)] = true;
    if (c.second_point > last) VARNEL_REPORT(kOutOfRange);
  }
}

void ClosedShape::MarkNearlyClosed(const feature::SegmentPoints& points, const DataMap& data,
                                   std::vector<bool>* marks) const {
  const OverLap::DataType* overlap = data.FindModuleData<OverLap::DataType>("OverLap");
  const TraceLength::DataType* lengths = data.FindModuleData<TraceLength::DataType>("TraceLength");
  const NormalizeValue::DataType* value = data.FindModuleData<NormalizeValue::DataType>("NormalizeValue");
  if (overlap == nullptr || lengths == nullptr || value == nullptr) return;
  const int64_t core = value->core_height;
  for (size_t s = 0; s < points.SegmentCount(); ++s) {
    const size_t c = points.Count(s);
    if (c < kMinClosedPoints) continue;
    const size_t p = points.Start(s);
    size_t open = 0;
    int64_t drawn = 0;  // L: the stroke's drawn length
    for (size_t k = p; k < p + c; ++k) {
      const OverLap::Item& item = overlap->At(k);
      if (!item.own_above && !item.own_below) ++open;
      drawn += lengths->At(k);
    }
    if (open >= kMaxOpenPoints) continue;
    const int64_t gap = Distance(points[p], points[p + c - 1]);  // d
    // Gap at most 15 % of the drawn length, drawn length at least 15 % of
    // the core height, gap at most 40 % of the core height (64-bit products).
    if (gap * 100 <= drawn * 15 && drawn * 100 >= core * 15 && gap * 10 <= core * 4) {
      for (size_t k = p; k < p + c; ++k) Mark(marks, k);
    }
  }
}

Result ClosedShape::Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) {
  if (trace == nullptr || segments == nullptr || data == nullptr) {
    return FEATURE_RUN_FAILURE(kClosedshapeSource, kInvalidArgument);
  }
  return feature::GuardRun(kClosedshapeSource, __LINE__, [&] {
    const size_t total = feature::CountTracePoints(*trace);
    feature::SegmentPoints points;
    points.Collect(*segments);
    std::vector<bool> loops(total, false);
    std::vector<bool> near(total, false);
    MarkLoops(*data, &loops);
    MarkNearlyClosed(points, *data, &near);
    DataType record;
    if (total != 0) record.Reserve(total);
    for (size_t k = 0; k < total; ++k) record.PushBack(loops[k] ? 1 : (near[k] ? 2 : 0));
    data->SetModuleData<DataType>("ClosedShape", record);
    return kSuccess;
  });
}

}  // namespace hwr
}  // namespace varnel
