// Time segments of a recognised line: the frame axis cut at every frame
// where some candidate span ends, with every stroke of the line assigned to
// one segment (in stroke order, maximising the frames they share) and the
// bounding box of each segment's strokes.
#ifndef HWR_SRC_CURSIVE_MAIN_TIME_SEGMENTS_H
#define HWR_SRC_CURSIVE_MAIN_TIME_SEGMENTS_H

#include <vector>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"
#include "hwr/src/cursive/main/candidate.h"
#include "hwr/src/cursive/main/time_range.h"

namespace varnel {
namespace hwr {
namespace cursive {

struct FeatureInfo;

struct TimeSegment {
  TimeRange range;
  std::vector<unsigned int> strokes;
  Rect bound;
};

// The cut ranges (0, k1), (k1, k2), ... from the distinct non-zero frame
// range ends of every cell of every matrix (read as 32-bit signed values;
// ends that are not positive are ignored). Empty when there is none.
void BuildCutRanges(const CandidateMatrices& matrices, MutableArray<TimeRange>* cuts);

// Replaces *segments by one segment per (merged) cut range and assigns the
// strokes that have frames to them by the order-keeping alignment; stroke
// numbers are positions in `stroke_ranges`. False when there is no cut range.
bool AlignStrokesToSegments(const MutableArray<TimeRange>& cuts,
                            const MutableArray<TimeRange>& stroke_ranges,
                            std::vector<TimeSegment>* segments);

// The whole stage: cuts, alignment, mapping of the extractor's strokes to
// the trace's strokes through the record's stroke order (each trace stroke
// listed once), segment bounds, and the strokes without frames attached to
// the segment that overlaps them most horizontally (ties: the later one).
// The segment lists then hold trace stroke numbers. False when there is no
// cut range.
bool BuildTimeSegments(const TraceBase<Point>& trace, const CandidateMatrices& matrices,
                       const FeatureInfo& record, std::vector<TimeSegment>* segments);

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_MAIN_TIME_SEGMENTS_H
