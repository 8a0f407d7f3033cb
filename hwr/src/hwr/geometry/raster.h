// Rasters and profiles of ink: Bresenham segments, square-pen drawing into a
// two-valued or a stroke-label image, projection profiles, stroke coverage,
// histogram smoothing, Otsu thresholds and the height of the writing band.
//
// Image column x and row y are the coordinates themselves: points outside
// [0, width) x [0, height) are clipped. Attribute entries are never drawn.
#ifndef HWR_SRC_HWR_GEOMETRY_RASTER_H
#define HWR_SRC_HWR_GEOMETRY_RASTER_H

#include <cstdint>

#include "hwr/src/hwr/geometry/geometry.h"

namespace varnel {
namespace hwr {

// Two-valued raster, row-major: pixel (x, y) is pixels[y * width + x].
struct StrokeImage {
  int width = 0;
  int height = 0;
  MutableArray<bool> pixels;
};

// Integer raster of the same layout: 0 no ink, k drawn by the k-th range.
struct LabelImage {
  int width = 0;
  int height = 0;
  MutableArray<int> labels;
};

// Longest segment GetLinePoints writes out, in points (the drawing calls
// draw segments of any length).
constexpr int kMaxLinePoints = 1023;
// Largest profile or histogram a trace may ask for, in entries; larger
// extents (ink far from the origin) are refused instead of allocated.
constexpr int64_t kMaxProfileEntries = int64_t{1} << 24;
// Longest pen path (pixels visited) a projection profile draws; a trace
// whose path is longer is drawn scaled down until it fits.
constexpr uint64_t kMaxProfilePath = uint64_t{1} << 18;

// Bresenham points from (x0, y0) to (x1, y1), both ends included, into xs and
// ys (room for kMaxLinePoints each). Writes the count; false (arrays
// untouched) when it exceeds kMaxLinePoints.
bool GetLinePoints(int x0, int y0, int x1, int y1, int* xs, int* ys, int* count);
// max(|x1 - x0|, |y1 - y0|) + 1, saturated to the int range.
int GetLinePointCount(int x0, int y0, int x1, int y1);
// Sets the pen square of half side (pen_width - 1) / 2 around (x, y).
Result DrawDot(StrokeImage* image, int x, int y, int pen_width);
Result DrawLabelDot(LabelImage* image, int x, int y, int pen_width, int label);
// Draws every range: a dot at its first point and each segment point by
// point. With skip_flat, segments heading toward +x within 30 degrees of the
// x axis (directions 61 to 119) are skipped. Segments of any length are
// drawn whole.
Result DrawTrace(const Trace& trace, const StrokeRanges& ranges, StrokeImage* image,
                 bool skip_flat, int pen_width);
Result DrawTraceLabels(const Trace& trace, const StrokeRanges& ranges, LabelImage* image,
                       bool skip_flat, int pen_width);
// Mode 0: skip flat rightward segments; mode 1: draw only segments whose y
// increases; other modes: draw every segment.
Result DrawStrokes(const Trace& trace, const StrokeRanges& ranges, StrokeImage* image, int mode,
                   int pen_width);
// Ink pixels per column (axis 0) or row (axis 1) of the rasterised trace.
// Traces over one million pixels, or whose pen path is longer than
// kMaxProfilePath pixels, are drawn scaled down and the profile is
// stretched back. kFailure (profile unchanged) when drawing fails or the
// profile would exceed kMaxProfileEntries.
Result GetProjectionProfile(const Trace& trace, int axis, bool skip_flat, int pen_width,
                            MutableArray<int>* profile);
// The same, drawing into scratch (a raster of one bit per pixel, resized and
// cleared), which a caller that takes many profiles keeps between calls.
Result GetProjectionProfile(const Trace& trace, int axis, bool skip_flat, int pen_width,
                            MutableArray<int>* profile, MutableArray<uint64_t>* scratch);
Result GetDefaultProjectionProfile(const Trace& trace, int axis, MutableArray<int>* profile);
// Repeats every element `factor` times in place.
Result StretchHistogram(int factor, MutableArray<int>* histogram);
// Per coordinate, the number of ranges whose extent on the axis covers it.
Result GetStrokeCoverageHistogram(const Trace& trace, const StrokeRanges& ranges, int axis,
                                  MutableArray<int>* histogram);
// 5-tap smoothing (weights 5 12 15 12 5) in place, renormalised at the ends.
Result SmoothHistogram(MutableArray<int>* histogram);
// Otsu threshold of non-negative values: values <= threshold form the lower
// class. False (threshold unwritten) when no split separates them.
bool GetOtsuThreshold(const MutableArray<int>& values, int* threshold);
// Rows of the dense writing band of the trace.
Result GetCoreHeight(const Trace& trace, int* height);

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_GEOMETRY_RASTER_H
