// varnel::hwr::CrossPoint: every place where the writing of a line crosses
// itself, within one stroke or between two strokes, published under
// "CrossPoint" with the crossing point and the directions of both pieces.
#ifndef HWR_SRC_HWR_FEATURE_EXTRACTOR_CROSSPOINT_H
#define HWR_SRC_HWR_FEATURE_EXTRACTOR_CROSSPOINT_H

#include <cstddef>
#include <cstdint>

#include "hwr/src/hwr/feature_extractor/feature_util.h"
#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace hwr {

class CrossPoint : public FeatureExtractor {
 public:
  // One crossing of two pieces (a piece runs from a point to the next point
  // of its segment). Point indices count the points over the segments in
  // order.
  struct CrossPosition {
    int32_t first_segment;
    int32_t first_point;     // start point of the first piece
    int32_t second_segment;  // == first_segment within one stroke, greater otherwise
    int32_t second_point;    // start point of the second piece, > first_point
    Point position;          // the crossing, z = 0
    int32_t second_dx;       // second piece: end minus start
    int32_t second_dy;
    int32_t first_dx;  // first piece: end minus start
    int32_t first_dy;
  };
  // Ascending by (first_segment, first_point, second_segment, second_point).
  class DataType : public MutableArray<CrossPosition> {};

  // Most crossings one line may record; a search that reaches it stops with
  // a logged warning, keeping what it found.
  static constexpr size_t kMaxCrossings = 65536;

  // Needs the "SegmentBound" record when two segments of two or more points
  // are present. kSuccess; kInvalidArgument (logged, nothing published)
  // without segments or map, or when those boxes are missing or too few.
  Result Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) override;

  // True when the pieces a0a1 and b0b1 cross or touch (exact products).
  static bool SegmentsCross(Point a0, Point a1, Point b0, Point b1);

 private:
  // Appends the crossing of the two pieces when there is one; false once the
  // record is full.
  bool Test(int32_t sa, size_t ia, const Point* a, int32_t sb, size_t ib, const Point* b,
            DataType* record);
  void FindSelfCrossings(const feature::SegmentPoints& points, DataType* record);
  void FindMutualCrossings(const feature::SegmentPoints& points, const MutableArray<Rect>& boxes,
                           DataType* record);

  bool full_ = false;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_FEATURE_EXTRACTOR_CROSSPOINT_H
