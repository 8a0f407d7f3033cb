// Strokes of a trace as spans of entry positions, for the steps that rewrite
// a line stroke by stroke (the word-order reordering and the multi-recognizer's
// stroke reordering) and must map stroke numbers between the rewritten ink and
// the ink they were given.
//
// Strokes are numbered as SegmentBase at mask 1 numbers them: the first stroke
// begins at the first entry; from the second entry on, an attribute entry with
// the stroke-end bit ends the current stroke and the next begins after it, so
// two marks in a row give an empty stroke. Unlike SegmentBase, a trace that
// does not end with a stroke-end mark keeps its last point in its last stroke.
#ifndef HWR_SRC_HWR_PREPROCESSOR_STROKE_SPANS_H
#define HWR_SRC_HWR_PREPROCESSOR_STROKE_SPANS_H

#include <cstddef>
#include <vector>

#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"

namespace varnel {
namespace hwr {

struct StrokeSpan {
  size_t first = 0;   // position of the stroke's first entry
  size_t end = 0;     // one past its last entry; the closing mark is not part
  size_t points = 0;  // its points (attribute entries not counted)
};

// The strokes of `trace` in order (see above). An empty trace has none; a
// trace of one point has one stroke.
std::vector<StrokeSpan> CutStrokes(const TraceBase<Point>& trace);

// Appends the entries of `span` of `source` (a leading stroke-end mark left
// out) to `out` and closes the stroke
// (PushBackAttrib with the stroke-end bit). With `zero_third` the entries'
// third fields are written as 0. A span without entries appends nothing and
// only sets the stroke-end bit of a mark already at the end of `out`.
void AppendStrokeSpan(const TraceBase<Point>& source, const StrokeSpan& span, bool zero_third,
                      TraceBase<Point>* out);

// For every point of `trace`, in order, the number of the stroke that holds
// it (CutStrokes numbering).
std::vector<unsigned int> StrokeOfEveryPoint(const TraceBase<Point>& trace,
                                             const std::vector<StrokeSpan>& spans);

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_PREPROCESSOR_STROKE_SPANS_H
