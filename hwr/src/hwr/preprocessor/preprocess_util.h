// Helpers shared by the preprocessing steps: stroke splitting over points
// only, point bounding boxes, saturating coordinate narrowing and a one-pass
// removal of repeated points that keeps a point mapping.
#ifndef HWR_SRC_HWR_PREPROCESSOR_PREPROCESS_UTIL_H
#define HWR_SRC_HWR_PREPROCESSOR_PREPROCESS_UTIL_H

#include <cstdint>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/common/result.h"
#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"
#include "hwr/src/cursive/trace_mapper.h"
#include "hwr/src/hwr/geometry/geometry.h"

// Reports a failing step from its Run operation: logs `code` with this
// source file and line and the function name "Run", and evaluates to it.
#define PREPROCESS_RUN_FAILURE(code)                                                       \
  ::varnel::_ParseResultWithLogging((code), ::varnel::kLogError, VARNEL_FILE_NAME, __LINE__, \
                                    "Run")

namespace varnel {
namespace hwr {
namespace preprocess {

using Strokes = MutableArray<ConstRange>;

// Largest value a point coordinate may take: kAttribMark itself would turn
// the point into an attribute entry.
constexpr int32_t kMaxCoordinate = Trace::kAttribMark - 1;
constexpr int32_t kMinCoordinate = INT32_MIN;

inline bool IsAttrib(const Point& p) { return Trace::IsAttrib(p); }

// Narrows a wide coordinate into [kMinCoordinate, kMaxCoordinate].
inline int32_t ClampCoordinate(int64_t v) {
  if (v > kMaxCoordinate) return kMaxCoordinate;
  if (v < kMinCoordinate) return kMinCoordinate;
  return static_cast<int32_t>(v);
}

// Stroke ranges over the points of `trace`: an attribute entry whose word
// shares a bit with `mask` ends the current stroke; the last entry ends the
// last one. A range starts at a point, ends after its last point and may hold
// attribute entries that do not separate; runs without any point give no
// range. False after a reported allocation failure (ranges so far kept).
bool SplitStrokes(const Trace& trace, int mask, Strokes* strokes);

// Number of points (attribute entries skipped) of a range or trace.
size_t CountPoints(const ConstRange& range);
size_t CountPoints(const Trace& trace);

// Bounding box of the points: smallest and largest x and y. False, with the
// box set to all 0, when there is no point.
bool GetPointBound(const ConstRange& range, Rect* box);
inline bool GetPointBound(const Trace& trace, Rect* box) {
  return GetPointBound(trace.GetRange(), box);
}

}  // namespace preprocess
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_PREPROCESSOR_PREPROCESS_UTIL_H
