#include "hwr/src/cursive/delay_stroke/delay_stroke_classifier.h"

namespace varnel {
namespace hwr {
namespace cursive {

DelayStrokeClassifier::DelayStrokeClassifier() = default;
DelayStrokeClassifier::~DelayStrokeClassifier() = default;

// No classifier model is loaded into this holder.
Result DelayStrokeClassifier::Classify(const TraceBase<Point>&, const Pair<int, int>&,
                                       std::vector<int>*) {
  return kFailure;
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
