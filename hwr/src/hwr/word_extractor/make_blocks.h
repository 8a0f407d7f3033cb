// Stroke block building for word segmentation: the strokes of one text line
// are merged into blocks wherever their boxes overlap horizontally (a dot
// over a stem, a bar across it, a stroke added later over earlier ones), and
// the blocks are ordered left to right by the mean x of their ink. The word
// extractors decide between neighbouring blocks where a word ends.
#ifndef HWR_SRC_HWR_WORD_EXTRACTOR_MAKE_BLOCKS_H
#define HWR_SRC_HWR_WORD_EXTRACTOR_MAKE_BLOCKS_H

#include <vector>

#include "hwr/src/base/common/result.h"
#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"

namespace varnel {
namespace hwr {

// One stroke group of a line as the word extractors receive it.
struct StrokeGroup {
  // Indices of the group's strokes in the line's trace, ascending.
  std::vector<int> strokes;
  // Break score of the gap after this group; 0 until a classifier writes it.
  float score = 0.0f;
};

namespace make_blocks {

// One block: the entries of its strokes (each stroke followed by the entry
// that ends its segment, as in the line) and its stroke indices, ascending.
struct BlockRecord {
  TraceBase<Point> ink;
  std::vector<int> strokes;
};

// Appends one group per block of `line`, left to right, each with score 0.
// kFailure (logged) for a line without entries or without strokes.
Result Run(const TraceBase<Point>& line, std::vector<StrokeGroup>* groups);

// Replaces *records by the blocks of `line` in the order of their first
// stroke. With `overlap_only` false, a candidate also absorbs the candidate
// right after it when the gap is below 40% of the reference height.
// kFailure (logged) without a record list.
Result BlockConstruct(const TraceBase<Point>& line, std::vector<BlockRecord>* records,
                      bool overlap_only);

// Stable reordering of the records by the integer mean x of their points
// (0 for a record without points). kFailure (logged) without a record list.
Result ArrangeBlock(std::vector<BlockRecord>* records);

// The merge rule: a (the growing block) and b overlap horizontally by more
// than touching, unless a has zero width exactly at b's horizontal centre.
bool IsOverlapping(const Rect& a, const Rect& b);

// The proximity rule: b stands right after a in the candidate list
// (j - i <= 1), lies to its right, and the gap times 100 is below avg * 40.
bool IsNear(int avg, const Rect& a, const Rect& b, int i, int j);

}  // namespace make_blocks
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_WORD_EXTRACTOR_MAKE_BLOCKS_H
