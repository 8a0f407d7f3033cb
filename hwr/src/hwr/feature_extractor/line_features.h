// Line-level feature modules that classify strokes and measure the line:
// - ThaiBaseLine: the core band of a Thai line;
// - MainSub: main and subordinate strokes with their shape marks;
// - CorpusLine: the top of the main strokes, the short-piece flag and the
//   average stroke height;
// - SpaceWidthThreadhold and DigitSpaceWidthThreadhold: the gap width above
//   which the part makers see a space.
#ifndef HWR_SRC_HWR_FEATURE_EXTRACTOR_LINE_FEATURES_H
#define HWR_SRC_HWR_FEATURE_EXTRACTOR_LINE_FEATURES_H

#include <cstdint>

#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace hwr {

class ThaiBaseLine : public FeatureExtractor {
 public:
  struct DataType {
    int32_t top;     // upper edge, from the ink-density profile
    int32_t bottom;  // lower edge, from the stroke-coverage histogram
  };
  // Publishes "ThaiBaseLine". Lines of one to three strokes take the first
  // SegmentBound box (the histogram band when that record is missing or
  // empty). The published top is never below the bottom: when the two
  // histograms disagree so, the ink-density band is published whole.
  Result Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) override;
  // The histogram band of a trace.
  static DataType HistogramBand(const TraceBase<Point>& trace);
};

class MainSub : public FeatureExtractor {
 public:
  // Class values (assigned) and shape bits (ORed) of a segment's flag word.
  static constexpr int kMain = 0x1;
  static constexpr int kSub = 0x2;
  static constexpr int kBelowOrUnder = 0x100;
  static constexpr int kAboveOrOver = 0x200;
  static constexpr int kChordFalling = 0x1000;
  static constexpr int kChordRising = 0x2000;
  static constexpr int kArch = 0x4000;
  static constexpr int kWave = 0x8000;
  static constexpr int kSelfLoop = 0x10000;
  static constexpr int kChordFlat = 0x20000;
  static constexpr int kCup = 0x140000;
  static constexpr int kDot = 0x80000;
  static constexpr int kRightThenDown = 0x200000;
  static constexpr int kStraight = 0x400000;

  // Entry i: the flag word of segment i.
  class DataType : public MutableArray<int> {};
  // Publishes "MainSub". kInvalidArgument (logged) when "SegmentBound" or
  // "BaseLine" is missing or holds fewer boxes than there are segments; the
  // per-point records ("LocalMinMaxima", "OverLap", "ClosedShape") count as
  // all zero where they are missing or short, and "BaseApartLength" as 0.
  Result Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) override;
  // True when the points turn from a rightward run into a downward run.
  static bool TurnsRightThenDown(const Point* p, size_t count);
};

class CorpusLine : public FeatureExtractor {
 public:
  struct DataType {
    int32_t top;            // smallest top of the main strokes' boxes
    bool has_short_pieces;  // clearly shorter pieces cover a noticeable width
    int32_t stroke_height;  // average stroke height of the line
  };
  // Publishes "CorpusLine". kInvalidArgument (logged) when "MainSub",
  // "SegmentBound" or "BaseLine" is missing or the first two hold fewer
  // entries than there are segments.
  Result Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) override;
  // The short-piece flag of a trace over a baseline at `bottom`.
  static bool HasShortPieces(const TraceBase<Point>& trace, int32_t bottom);
};

class SpaceWidthThreadhold : public FeatureExtractor {
 public:
  struct DataType {
    int32_t width_threshold;
  };
  // Publishes the core band's height under "SpaceWidthThreadhold".
  // kInvalidArgument (logged), publishing nothing, without "BaseLine".
  Result Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) override;
};

class DigitSpaceWidthThreadhold : public SpaceWidthThreadhold {
 public:
  // Publishes 0.8 of (baseline - main-stroke top) under the same key.
  // kInvalidArgument (logged) without "CorpusLine" or "BaseLine".
  Result Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) override;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_FEATURE_EXTRACTOR_LINE_FEATURES_H
