/*
 * Measures each straight piece between neighbouring points and stores its length at the index of
 * the piece's first point. Run flattens the segments into a point table, sizes the record from the
 * trace, and fills it through PieceLength. The point total is checked before the first write,
 * because the segments supply the indexes and the trace supplies the size.
 */
#include "hwr/src/hwr/feature_extractor/tracelength.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "hwr/src/hwr/feature_extractor/feature_util.h"

namespace varnel {
namespace hwr {
namespace {

constexpr char kTracelengthSource[] = "feature_extractor/tracelength";

}  // namespace

int TraceLength::PieceLength(const Point& p, const Point& q) {
  // Hundredths of a unit, rounded to the nearest, then truncated to whole
  // units: (1, 1) is 141.42 -> 141 -> 1.
  const double dx = static_cast<double>(std::llabs(int64_t{q.x} - p.x)) * 100.0;
  const double dy = static_cast<double>(std::llabs(int64_t{q.y} - p.y)) * 100.0;
  const double hundredths = std::floor(std::hypot(dx, dy) + 0.5);
  const double whole = std::floor(hundredths / 100.0);
  // The limit is tested before the cast, since converting a double outside the range of int is
  // undefined.
  return whole >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int>(whole);
}

Result TraceLength::Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) {
  if (trace == nullptr || segments == nullptr || data == nullptr) {
    return FEATURE_RUN_FAILURE(kTracelengthSource, kInvalidArgument);
  }
  return feature::GuardRun(kTracelengthSource, __LINE__, [&] {
    feature::SegmentPoints points;
    points.Collect(*segments);
    DataType record;
    // Filling with 0 gives points outside the segments their value.
    if (!record.Resize(feature::CountTracePoints(*trace), 0)) {
      return FEATURE_RUN_FAILURE(kTracelengthSource, kOutOfMemory);
    }
    // Segments from another trace would write past the record.
    if (points.Total() > record.Size())
      return FEATURE_RUN_FAILURE(kTracelengthSource, kInvalidArgument);
    for (size_t s = 0; s < points.SegmentCount(); ++s) {
      const Point* q = points.Of(s);
      const size_t base = points.Start(s);
      const size_t n = points.Count(s);
      // The test is k + 1 < n because n is unsigned: n - 1 would wrap around for an empty segment.
      for (size_t k = 0; k + 1 < n; ++k) record[base + k] = PieceLength(q[k], q[k + 1]);
      if (n != 0) record[base + n - 1] = 0;
    }
    data->SetModuleData<DataType>("TraceLength", record);
    return kSuccess;
  });
}

}  // namespace hwr
}  // namespace varnel
