// varnel::hwr::OverLap: for every point of a line, on which sides other ink
// lies (pieces of other strokes left or right at its height, above or below
// at its x; pieces of its own stroke above or below), published under
// "OverLap".
#ifndef HWR_SRC_HWR_FEATURE_EXTRACTOR_OVERLAP_H
#define HWR_SRC_HWR_FEATURE_EXTRACTOR_OVERLAP_H

#include <cstddef>

#include "hwr/src/hwr/feature_extractor/feature_util.h"
#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace hwr {

class OverLap : public FeatureExtractor {
 public:
  // A piece "spans" the point when the point's y (left/right) or x
  // (above/below) lies within the piece's range, bounds included; the side is
  // taken against the piece's midpoint, a point on it counting as right or
  // below. Other strokes count only with 3 points or more.
  struct Item {
    bool other_left;
    bool other_right;
    bool other_above;
    bool other_below;
    bool own_above;  // pieces of the own stroke except the two at the point
    bool own_below;
    bool before_above;  // pieces of the own stroke before the point
    bool before_below;
  };
  // One item per point of the segments, in order.
  class DataType : public MutableArray<Item> {};

  // Needs the "SegmentBound" record when there are two segments or more.
  // kSuccess; kInvalidArgument (logged, nothing published) without trace,
  // segments or map, or when those boxes are missing or too few.
  Result Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) override;

 private:
  // Side mask (bit 1: a piece with its midpoint before p on the other axis,
  // bit 2: at or after it) of the pieces of the other segments.
  int SideInOtherSegments(const Point& p, size_t s, int axis) const;
  // Side mask of the pieces of q[0 .. n) except the two that meet at q[k];
  // p is the point q[k] of the whole segment (n may equal k).
  static int SideInOwnSegment(const Point* q, size_t n, const Point& p, size_t k, int axis);

  const feature::SegmentPoints* points_ = nullptr;
  const MutableArray<Rect>* boxes_ = nullptr;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_FEATURE_EXTRACTOR_OVERLAP_H
