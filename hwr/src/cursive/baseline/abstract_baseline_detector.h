// Handle of the line baseline detector: maps a line's body band onto the
// fixed y range 134..214 and scales x with it.
#ifndef HWR_SRC_CURSIVE_BASELINE_ABSTRACT_BASELINE_DETECTOR_H
#define HWR_SRC_CURSIVE_BASELINE_ABSTRACT_BASELINE_DETECTOR_H

#include "hwr/src/base/common/assoc_array.h"
#include "hwr/src/base/ink/trace.h"

namespace varnel {
namespace hwr {
namespace cursive {

class AbstractBaselineDetector {
 public:
  AbstractBaselineDetector();
  virtual ~AbstractBaselineDetector();
  AbstractBaselineDetector(const AbstractBaselineDetector&) = delete;
  AbstractBaselineDetector& operator=(const AbstractBaselineDetector&) = delete;

  // `output` gets one entry per entry of `input`: points normalised, attribute
  // entries as they were; `band` is always (134, 214).
  void Detect(const TraceBase<Point>& input, TraceBase<Point>* output, Pair<int, int>* band);
};

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_BASELINE_ABSTRACT_BASELINE_DETECTOR_H
