// Stroke reordering of the multi-recognizer: before the sub-recognizers read
// a line, its strokes are put into layout order (groups of strokes that lie
// apart horizontally, taken left to right; inside a group the strokes keep
// ascending input order); afterwards the stroke indices of their lattices are
// mapped back, so that the caller sees the numbering of the ink it passed.
#ifndef HWR_SRC_HWR_RECOGNIZER_MULTI_STROKE_REORDERING_H
#define HWR_SRC_HWR_RECOGNIZER_MULTI_STROKE_REORDERING_H

#include <vector>

#include "hwr/src/base/common/result.h"
#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"
#include "hwr/src/hwr/recognizer/reco_block.h"

namespace varnel {
namespace hwr {

// Puts the strokes of `line` into layout order. `*out` is replaced; `*table`
// is replaced by the table from the strokes of `*out` to the strokes of
// `line`: entry k is the input number of stroke k. An empty table means that
// the strokes of `*out` are those of `line`, numbered alike.
//
// The working copy is cleaned (repeated points dropped, ink moved next to
// the origin, runs of marks merged, the last stroke closed). When the layout
// order is the cleaned copy's own order, `*out` is the cleaned copy;
// otherwise it is rebuilt from the input's strokes (unchanged entries) in the
// new order. Every input stroke with points appears once in `*out`; strokes
// without points are left out (the table then accounts for them).
//
// kFailure, with `*out` the cleaned copy and the table empty, when the ink's
// height cannot be estimated (all points at about the same height) or no
// stroke group can be built.
Result ReorderStrokes(const TraceBase<Point>& line, TraceBase<Point>* out,
                      std::vector<unsigned int>* table);

// Replaces every stroke index s of every candidate (and of every cell) of
// `lattice` by table[s] and sorts each list ascending. Nothing changes for an
// empty table or an empty lattice. kFailure, with the lattice unchanged, when
// an index is not below the table's size. Example: under the table 2, 3, 0, 1
// a candidate of the reordered strokes 2 and 0 names the ink's strokes 0 and 2
// (table[2] = 0, table[0] = 2, sorted).
Result RestoreStrokeOrder(const std::vector<unsigned int>& table, LineLattice* lattice);

// Maps the stroke lists of `lattice` through `table` like RestoreStrokeOrder
// and also drops repeated entries from every list (a table that names one
// stroke at two positions). kFailure, with the lattice unchanged, for an
// index outside the table.
Result MapLatticeStrokes(const std::vector<unsigned int>& table, LineLattice* lattice);

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_RECOGNIZER_MULTI_STROKE_REORDERING_H
