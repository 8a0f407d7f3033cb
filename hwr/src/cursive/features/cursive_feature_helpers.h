// Shared building blocks of the cursive feature extractors: the drawn ink image and
// the line services (skew correction, core band, baseline detection) that
// live in other modules and reach the extractors through replaceable
// function objects. The measuring helpers themselves (NormalizeSize,
// GetAscenderDescenderX, CountInRange, CountInkPixels) are members of
// FeatureExtractor, declared in cursive_feature_extractor.h and defined in
// cursive_feature_helpers.cpp.
#ifndef HWR_SRC_CURSIVE_FEATURES_CURSIVE_FEATURE_HELPERS_H
#define HWR_SRC_CURSIVE_FEATURES_CURSIVE_FEATURE_HELPERS_H

#include <functional>

#include "hwr/src/base/common/assoc_array.h"
#include "hwr/src/base/ink/trace.h"
#include "hwr/src/hwr/geometry/raster.h"

namespace varnel {
namespace hwr {
namespace cursive {

// A drawn ink image: width, height and one byte per cell, row by row, cell
// (x, y) at y * width + x; non-zero is ink. The layout is the engine's
// two-valued raster, so DrawTrace fills it directly.
using BinaryImage = StrokeImage;

// Line-level services that the extractors call but that other modules
// provide. Each one may be left unset; the extractor then behaves as when
// the service has nothing to offer:
// - correct_skew unset: english::SkewCorrection levels the line;
// - get_core_band unset: the band is the y extent of the points ((0, 0)
//   without points), as the core-band routine answers when it finds no
//   threshold;
// - detect_baseline unset: no detector is available, the call does nothing
//   (outputs untouched).
struct LineServices {
  // Skew correction of the line (default: english::SkewCorrection run on the
  // trace without module data).
  std::function<void(TraceBase<Point>* trace)> correct_skew;
  // Core band of the line (default: EnglishBaseLine::GetCoreBand).
  std::function<void(const TraceBase<Point>& trace, int min_height, Pair<int, int>* band)>
      get_core_band;
  // Baseline detection (default: a detector made for the call,
  // AbstractBaselineDetector::Detect).
  std::function<void(const TraceBase<Point>& input, TraceBase<Point>* output,
                     Pair<int, int>* band)>
      detect_baseline;
};

// Length of the vector (dx, dy).
double Distance(int64_t dx, int64_t dy);

// Bounding box of the points of `trace`; (0, 0, 0, 0) when it has none.
Rect PointBound(const TraceBase<Point>& trace);

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_FEATURES_CURSIVE_FEATURE_HELPERS_H
