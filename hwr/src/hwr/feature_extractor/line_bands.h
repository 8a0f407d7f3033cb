// Helpers shared by the line-band and stroke-relation feature modules: a row
// profile that does not fail on long pen steps, the stroke count of a trace,
// the y extent of its points and the dense-run search over a histogram.
#ifndef HWR_SRC_HWR_FEATURE_EXTRACTOR_LINE_BANDS_H
#define HWR_SRC_HWR_FEATURE_EXTRACTOR_LINE_BANDS_H

#include <cstddef>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/common/assoc_array.h"
#include "hwr/src/base/common/result.h"
#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"

namespace varnel {
namespace hwr {
namespace feature {

// Longest step between two points that the row profile draws as it is;
// longer steps are drawn as pieces of at most this length, so that a long
// pen skip inside a stroke does not make the profile fail.
constexpr int kMaxDrawnStep = 1000;

// Row projection profile of the trace (one-pixel pen, entry y = inked pixels
// of row y, as GetDefaultProjectionProfile on axis 1). Steps longer than
// kMaxDrawnStep raster units are split first on a copy. kFailure (profile
// unchanged, nothing allocated for oversized ink) when the profile cannot be
// drawn (raster or profile over the size caps).
Result GetRowProfile(const TraceBase<Point>& trace, MutableArray<int>* profile);

// Strokes of a trace counted as the line modules do: the stroke-end entries
// (attribute bit 1) among all entries but the last, plus one for the last
// entry; 0 for an empty trace.
size_t CountStrokes(const TraceBase<Point>& trace);

// Points of a segment: the entries up to its closing stroke-end entry.
size_t SegmentPointCount(const TraceBase<Point>::ConstRange& range);

// Smallest and largest y of the ordinary points; (0, 0) without points.
Pair<int, int> YExtent(const TraceBase<Point>& trace);

// Longest run of entries above `threshold` (h[k] > threshold): the first run
// to end is the best, a later one replaces it when its length (end - start)
// is at least the best length. {0, 0} without a run. Also gives the start of
// the last run that opened and the end of the last run that closed.
struct DenseRuns {
  Pair<int, int> best{0, 0};
  int last_start = 0;
  int last_end = 0;
};
DenseRuns FindDenseRuns(const MutableArray<int>& h, int threshold);

}  // namespace feature
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_FEATURE_EXTRACTOR_LINE_BANDS_H
