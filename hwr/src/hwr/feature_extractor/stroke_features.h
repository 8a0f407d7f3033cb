// Per-segment and per-point stroke features of a text line:
// - SlopeStroke: the compass direction of every segment's chord;
// - LocalMinMaxima: the vertical turning points of every point;
// - OverLapValue: for every segment, the other segments that overlap it
//   horizontally and by how much;
// - BaseApartLength: how far each segment's box lies from the base-line band
//   when the segments are not the strokes SegmentBound measured;
// - DigitDot: the dots in the lower half of a digit line.
#ifndef HWR_SRC_HWR_FEATURE_EXTRACTOR_STROKE_FEATURES_H
#define HWR_SRC_HWR_FEATURE_EXTRACTOR_STROKE_FEATURES_H

#include <cstdint>

#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace hwr {

class SlopeStroke : public FeatureExtractor {
 public:
  // Entry i: direction of segment i's chord, 0..359 clockwise from up.
  class DataType : public MutableArray<int> {};
  // Publishes "SlopeStroke". kInvalidArgument (logged) without segments or
  // map; a segment without points gets 90, the angle of a zero vector.
  Result Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) override;
};

class LocalMinMaxima : public FeatureExtractor {
 public:
  // One entry per ordinary point: -1 a local maximum of y (lowest on the
  // page), 1 a local minimum of y, 0 otherwise.
  class DataType : public MutableArray<int> {};
  // Publishes "LocalMinMaxima"; marks past the trace's points are dropped.
  Result Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) override;
};

class OverLapValue : public FeatureExtractor {
 public:
  struct Data {
    int32_t index;  // the other segment
    int32_t value;  // overlap in percent of the narrower box, 1..100
  };
  // One list per segment, the overlapping segments in increasing index.
  class DataType : public MutableArray<MutableArray<Data>> {};
  // Overlap of the x ranges of two boxes in percent of the narrower width;
  // 0 when they do not overlap (touching edges do not).
  static int32_t Value(const Rect& a, const Rect& b);
  // Publishes "OverLapValue" from the "SegmentBound" boxes. kInvalidArgument
  // (logged) without map or segments, or when "SegmentBound" is missing or
  // holds fewer boxes than there are segments.
  Result Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) override;
};

class BaseApartLength : public FeatureExtractor {
 public:
  // Entry i: distance of segment i's box from the band, negative above,
  // positive below, 0 touching or overlapping.
  class DataType : public MutableArray<int> {};
  // Publishes "BaseApartLength" only when the "SegmentBound" boxes are
  // neither one per stroke nor one per segment; a segment without a box
  // gets 0. kInvalidArgument (logged) without trace, segments or map, or when
  // a record it needs ("SegmentBound", then "BaseLine") is missing.
  Result Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) override;
};

class DigitDot : public FeatureExtractor {
 public:
  // One flag per SegmentBound box: true for a stroke of at most 4 points
  // wholly below half the line's lowest y.
  class DataType : public MutableArray<bool> {};
  // Publishes "DigitDot". Without a "SegmentBound" record the line has no
  // dot: an all-false record, one entry per segment, is published (logged).
  Result Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) override;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_FEATURE_EXTRACTOR_STROKE_FEATURES_H
