/*
 * Tests the points of each segment against the straight pieces of the other segments on both axes,
 * and against their own segment's pieces on the vertical axis only. The two-bit masks that come
 * back are unpacked into the flags of one Item per point. Run lends its local point table and the
 * boxes to SideInOtherSegments through points_ and boxes_, so that helper may be called only while
 * both are set.
 */
#include "hwr/src/hwr/feature_extractor/overlap.h"

#include "hwr/src/hwr/feature_extractor/segmentbound.h"
#include "hwr/src/hwr/geometry/geometry.h"

namespace varnel {
namespace hwr {
namespace {

constexpr char kOverlapSource[] = "feature_extractor/overlap";

}  // namespace

int OverLap::SideInOtherSegments(const Point& p, size_t s, int axis) const {
  int mask = 0;
  for (size_t t = 0; t < points_->SegmentCount(); ++t) {
    const size_t m = points_->Count(t);
    if (t == s || m < 3) continue;
    // The box test skips strokes that cannot hold a matching piece.
    if (GetPointSideOfRect(p, (*boxes_)[t], axis) == 0) continue;
    const Point* q = points_->Of(t);
    for (size_t j = 1; j < m; ++j) {
      const int r = GetPointSideOfSegment(p, q[j - 1], q[j], axis);
      if (r == 1) mask |= 1;
      if (r == 2) mask |= 2;
      // With both sides found, no further piece can change the mask.
      if (mask == 3) return mask;
    }
  }
  return mask;
}

int OverLap::SideInOwnSegment(const Point* q, size_t n, const Point& p, size_t k, int axis) {
  int mask = 0;
  if (n < 2) return mask;
  for (size_t m = 1; m < n && mask != 3; ++m) {
    // Piece m joins q[m - 1] to q[m], so for k = 3 the pieces 3 and 4 touch p itself and say
    // nothing about other ink.
    if (m == k || m == k + 1) continue;  // the pieces ending and starting at p
    const int r = GetPointSideOfSegment(p, q[m - 1], q[m], axis);
    if (r == 1) mask |= 1;
    if (r == 2) mask |= 2;
  }
  return mask;
}

Result OverLap::Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) {
  if (trace == nullptr || segments == nullptr || data == nullptr) {
    return FEATURE_RUN_FAILURE(kOverlapSource, kInvalidArgument);
  }
  return feature::GuardRun(kOverlapSource, __LINE__, [&] {
    feature::SegmentPoints points;
    points.Collect(*segments);
    const SegmentBound::DataType* boxes = data->FindModuleData<SegmentBound::DataType>("SegmentBound");
    const size_t count = points.SegmentCount();
    // A single segment has no others to compare with, so boxes are required only from two segments
    // on.
    if (count >= 2 && (boxes == nullptr || boxes->Size() < count)) {
      return FEATURE_RUN_FAILURE(kOverlapSource, kInvalidArgument);
    }
    points_ = &points;
    boxes_ = boxes;
    DataType record;
    const size_t total = feature::CountTracePoints(*trace);
    if (total != 0) record.Reserve(total);
    for (size_t s = 0; s < count; ++s) {
      const Point* q = points.Of(s);
      const size_t n = points.Count(s);
      for (size_t k = 0; k < n; ++k) {
        const Point& p = q[k];
        const int h = count >= 2 ? SideInOtherSegments(p, s, 0) : 0;
        const int v = count >= 2 ? SideInOtherSegments(p, s, 1) : 0;
        const int o = SideInOwnSegment(q, n, p, k, 1);
        // Passing k as the length leaves only the pieces among points 0 to k - 1; for k below 2
        // the mask is 0.
        const int b = SideInOwnSegment(q, k, p, k, 1);
        record.PushBack(Item{(h & 1) != 0, (h & 2) != 0, (v & 1) != 0, (v & 2) != 0, (o & 1) != 0,
                             (o & 2) != 0, (b & 1) != 0, (b & 2) != 0});
      }
    }
    points_ = nullptr;
    boxes_ = nullptr;
    data->SetModuleData<DataType>("OverLap", record);
    return kSuccess;
  });
}

}  // namespace hwr
}  // namespace varnel
