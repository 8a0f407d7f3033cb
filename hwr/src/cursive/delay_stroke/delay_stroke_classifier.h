// Delay-stroke classification as the feature extractors see it: one label per
// stroke of a line, non-zero for a stroke written late. The trained
// classifiers are not part of this build yet, so the holder never has one
// loaded and every Classify call fails, as it does for an empty holder.
#ifndef HWR_SRC_CURSIVE_DELAY_STROKE_DELAY_STROKE_CLASSIFIER_H
#define HWR_SRC_CURSIVE_DELAY_STROKE_DELAY_STROKE_CLASSIFIER_H

#include <vector>

#include "hwr/src/base/common/assoc_array.h"
#include "hwr/src/base/common/result.h"
#include "hwr/src/base/ink/trace.h"

namespace varnel {
namespace hwr {
namespace cursive {

class DelayStrokeClassifier {
 public:
  // kFailure, labels untouched, unless exactly one classifier is loaded.
  Result Classify(const TraceBase<Point>& trace, const Pair<int, int>& band,
                  std::vector<int>* labels) {
    (void)trace;
    (void)band;
    (void)labels;
    return kFailure;
  }
};

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_DELAY_STROKE_DELAY_STROKE_CLASSIFIER_H
