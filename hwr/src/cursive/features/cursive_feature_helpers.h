// Shared building blocks of the cursive feature extractors: the drawn ink
// image and small geometry helpers. The line services (skew correction, core
// band, baseline detection) and the measuring helpers (NormalizeSize,
// GetAscenderDescenderX, CountInRange, CountInkPixels) are members of
// FeatureExtractor, declared in cursive_feature_extractor.h and defined in
// cursive_feature_helpers.cpp.
#ifndef HWR_SRC_CURSIVE_FEATURES_CURSIVE_FEATURE_HELPERS_H
#define HWR_SRC_CURSIVE_FEATURES_CURSIVE_FEATURE_HELPERS_H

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

// Length of the vector (dx, dy).
double Distance(int64_t dx, int64_t dy);

// Bounding box of the points of `trace`; (0, 0, 0, 0) when it has none.
Rect PointBound(const TraceBase<Point>& trace);

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_FEATURES_CURSIVE_FEATURE_HELPERS_H
