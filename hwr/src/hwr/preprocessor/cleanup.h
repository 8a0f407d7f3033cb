// varnel::hwr::CleanUp: tidies a line's trace before anything measures it.
// Option bits select the steps, run in the order 1, 2, 8, 4: remove repeated
// points, move the ink next to the origin, remove empty strokes and close the
// last stroke, move leading one-point strokes behind the first longer one.
#ifndef HWR_SRC_HWR_PREPROCESSOR_CLEANUP_H
#define HWR_SRC_HWR_PREPROCESSOR_CLEANUP_H

#include <cstdint>

#include "hwr/src/hwr/preprocessor/backup_trace.h"

namespace varnel {
namespace hwr {

class CleanUp : public Preprocessor {
 public:
  static constexpr uint32_t kRemoveDuplicatePoints = 1;
  static constexpr uint32_t kMoveToOrigin = 2;
  static constexpr uint32_t kMoveLeadingDotStrokes = 4;
  static constexpr uint32_t kRemoveEmptyStrokes = 8;

  CleanUp();
  ~CleanUp() override;

  // The step as a pipeline module: chains the mapping into the line's
  // "BackupTrace" record when `data` holds one. No exception leaves it.
  Result Run(TraceBase<Point>* trace, DataMap* data) override;

  // Runs the selected steps on `trace` and chains the point mapping (which
  // follows every step, reordering included) into `backup` (may be null).
  // kInvalidArgument for a trace without points (unchanged) and when bit 4
  // finds nothing to move behind (the other steps' changes stay).
  Result Process(Trace* trace, TraceMapper* backup = nullptr);

  // Merges adjacent attribute entries pairwise and closes a trace that ends
  // with a point. Always 0.
  int RemoveEmptyStrokes(Trace* trace);
  // Moves the leading one-point strokes behind the first longer stroke,
  // recording the new order in `mapper` (may be null). 1 when there is no
  // such stroke or the trace has one entry (trace unchanged).
  int MoveLeadingDotStrokes(Trace* trace, TraceMapper* mapper);

  uint32_t option_ = 11;
  TraceMapper trace_mapper_;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_PREPROCESSOR_CLEANUP_H
