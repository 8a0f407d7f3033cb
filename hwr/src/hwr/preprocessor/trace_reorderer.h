// varnel::hwr::TraceReorderer: puts the strokes of a text line into the
// left-to-right order of its words. The word-segmentation feature extractor
// cuts the line into word blocks (ordered by the mean x of their ink); the
// trace is rewritten block by block, each block's strokes in the order the
// block lists them (or, with sort_in_block_, in the order of their mean
// points).
//
// Every stroke of the input that has points appears exactly once in the
// rewritten trace: a stroke that no block lists follows the blocks' strokes
// in input order, and a stroke listed again is not copied again. Strokes
// without points (two marks in a row) are left out. Reorder reports, for
// every stroke of the rewritten trace, its number in the input, so that
// results on the rewritten trace can be mapped back.
//
// Not registered with the module registry: the multi-recognizer creates it
// from its configuration and runs it on its working copy of each line.
#ifndef HWR_SRC_HWR_PREPROCESSOR_TRACE_REORDERER_H
#define HWR_SRC_HWR_PREPROCESSOR_TRACE_REORDERER_H

#include <vector>

#include "hwr/src/base/ink/trace.h"

#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace hwr {

class TraceReorderer : public Preprocessor {
 public:
  TraceReorderer() = default;
  ~TraceReorderer() override = default;

  // Rewrites `trace` in word order; `data` is not used. kFailure (nothing
  // logged here, the trace unchanged) when the word blocks cannot be found.
  Result Run(TraceBase<Point>* trace, DataMap* data) override;

  // Run that also gives, for every stroke k of the rewritten trace, the
  // number of the input stroke it holds in (*order)[k] (replaced). An empty
  // trace or one without points is left as it is, with an identity order
  // over its strokes.
  Result Reorder(TraceBase<Point>* trace, std::vector<unsigned int>* order) const;

  // The rewriting step: replaces `*out` by the strokes of `input` block by
  // block (`blocks` lists input stroke numbers), each block sorted first
  // when `sort_in_block` is set, every stroke once (a repeat is skipped, a
  // number past the strokes ignored), then the strokes with points that no
  // block lists, in input order. Every stroke is closed and every entry's
  // third field is 0. `*order` gets the input number of every written stroke.
  static void RewriteInBlockOrder(const TraceBase<Point>& input,
                                  const std::vector<std::vector<unsigned int>>& blocks,
                                  bool sort_in_block, TraceBase<Point>* out,
                                  std::vector<unsigned int>* order);

  // Sort key of a stroke whose mean point is (x, y), after the ink has been
  // moved so that its smallest x and y are 1: x * atan2(y, x) / 1.5708, the
  // constant being the single-precision 1.5708.
  static double SortKey(int x, int y);

  // When true, the strokes of each block are sorted by SortKey of their mean
  // points (stable: equal keys keep the block's order). False after
  // construction.
  bool sort_in_block_ = false;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_PREPROCESSOR_TRACE_REORDERER_H
