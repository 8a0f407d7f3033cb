// Rows of writing stacked one under another with a blank band between them,
// found on the strokes' boxes alone. A line segmenter keeps an ink of few
// strokes as one line whatever its layout (it has too little ink to read a
// page structure from its profile and seams), yet three words written one
// under the other are three lines: the text recognizer cuts such a line here.
#ifndef HWR_SRC_HWR_LINE_SEGMENTER_STACKED_ROWS_H
#define HWR_SRC_HWR_LINE_SEGMENTER_STACKED_ROWS_H

#include <vector>

#include "hwr/src/base/common/array.h"
#include "hwr/src/hwr/line_segmenter/trace_line.h"

namespace varnel {
namespace hwr {

// Share of the reference height that a blank band between two rows must
// exceed, in percent. Chosen on the training writers' text lines: stacked
// two to five at a quarter of a line's height apart, every page of fewer
// strokes than the segmenter reads is cut right from 10 % to 20 % (9 of 13
// stay one line at 30 %), and no written line of theirs is cut from 10 %
// on (one at 0 %).
constexpr int kStackedRowGapPercent = 15;

// Groups the strokes (split at stroke ends) of `ink` into rows, top first:
// the body strokes (neither small in both directions nor flat: at most a
// third of the reference height h of GetAverageStrokeHeight) whose vertical
// extents overlap or lie within gap_percent of h of each other form one row;
// every other stroke joins the row nearest to its centre (rows it lies in
// first, then the nearer edge), a stroke without points the row of the
// stroke before it (of the one after it at the start). Strokes of a row are
// in input order. One group holding every stroke when there are fewer than
// two rows, h is 0 or the ink has no body stroke. The ink's coordinates
// grow downwards.
MutableArray<MutableArray<int>> FindStackedRows(const TraceBase<Point>& ink, int gap_percent);

// When the one line of `lines` holds the whole of `ink` (stroke indices
// 0 .. n - 1) and FindStackedRows gives it two rows or more, replaces it by
// one line per row (BuildTraceLines). True when the line was cut.
bool CutStackedRows(const TraceBase<Point>& ink, std::vector<TraceLine>* lines);

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_LINE_SEGMENTER_STACKED_ROWS_H
