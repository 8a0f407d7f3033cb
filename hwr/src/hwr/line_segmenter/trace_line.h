// Text lines as the line segmenters hand them to the text recognizer: the
// line's own ink and, per stroke of that ink, the stroke's number in the
// input ink; plus the building blocks every line segmenter uses.
#ifndef HWR_SRC_HWR_LINE_SEGMENTER_TRACE_LINE_H
#define HWR_SRC_HWR_LINE_SEGMENTER_TRACE_LINE_H

#include <vector>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"

namespace varnel {
namespace hwr {

struct TraceLine {
  // Points of the line's strokes, each stroke closed by a stroke-end entry.
  TraceBase<Point> trace;
  // For every stroke of `trace`, in order, its 0-based number in the input.
  std::vector<unsigned int> stroke_indices;
};

// Reference height of an ink: the mean height of the taller half of its
// strokes, or the height of the whole ink when that is 0 or there is at most
// one stroke.
int GetAverageStrokeHeight(const TraceBase<Point>& trace);

// Appends one line holding the whole ink (attribute entries without bits
// dropped) with stroke indices 0 .. n-1. Always true.
bool MakeSingleLine(const TraceBase<Point>& ink, std::vector<TraceLine>* lines);

// Builds line k from group k of input stroke numbers, strokes in group order,
// each closed by a stroke-end entry. False, with `lines` untouched, for an
// empty ink. Numbers that name no stroke of the ink are skipped.
bool BuildTraceLines(const MutableArray<MutableArray<int>>& groups, const TraceBase<Point>& ink,
                     std::vector<TraceLine>* lines);

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_LINE_SEGMENTER_TRACE_LINE_H
