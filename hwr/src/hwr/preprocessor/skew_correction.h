// varnel::hwr::english::SkewCorrection: levels a tilted line by its baseline.
// Ink larger than 1000 units is scaled down first; the lowest turning points
// near the lower edge of the line's core band get a fitted straight line, and
// the trace is rotated by that line's angle in whole degrees.
#ifndef HWR_SRC_HWR_PREPROCESSOR_SKEW_CORRECTION_H
#define HWR_SRC_HWR_PREPROCESSOR_SKEW_CORRECTION_H

#include "hwr/src/base/common/assoc_array.h"
#include "hwr/src/cursive/trace_mapper.h"
#include "hwr/src/hwr/preprocessor/histogram_skew_correction.h"
#include "hwr/src/hwr/preprocessor/normalizespace.h"

namespace varnel {
namespace hwr {
namespace english {

class SkewCorrection : public AbstactSkewCorrection {
 public:
  SkewCorrection() = default;
  ~SkewCorrection() override = default;

  // Levels `trace` in place. `data` (may be null) is only handed to the size
  // limit's NormalizeSpace, which keeps the "BackupTrace" mapping up to
  // date. Always kSuccess.
  Result Run(TraceBase<Point>* trace, DataMap* data) override;

  // Ink wider or taller than 1000 units is scaled uniformly so that the
  // larger side (the height when both exceed) becomes 1000, repeated points
  // are dropped and the ink is moved to the origin; trace_mapper_ then holds
  // the scaling's point mapping.
  void NormalizeSize(TraceBase<Point>* trace, DataMap* data);
  // The bottom turning points whose distance from band.second is at most the
  // mean distance of all of them. False with fewer than 3 bottom points or
  // fewer than 3 selected.
  bool SelectBaselinePoints(const TraceBase<Point>& trace, Pair<int, int> band,
                            TraceBase<Point>* selected) const;
  // Rotates the points by `degrees` (fixed-point sine and cosine, scale 1000)
  // and moves their smallest x and y to 0. The arithmetic is 64-bit and the
  // results saturate, so ink far from the origin cannot overflow.
  void RotateTrace(int degrees, TraceBase<Point>* trace) const;

  // Maps the points Run received to the points it left.
  TraceMapper trace_mapper_;

 private:
  // The size limit's scaling, kept from line to line so that its point
  // mapping reuses its storage: for long lines fresh arrays of a few hundred
  // kilobytes per call went to the system and back every time.
  NormalizeSpace size_limit_;
};

}  // namespace english
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_PREPROCESSOR_SKEW_CORRECTION_H
