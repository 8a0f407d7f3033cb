#include "hwr/src/cursive/delay_stroke/delay_stroke_classifier.h"

#include <boost/shared_ptr.hpp>

#include <climits>
#include <cmath>
#include <cstdint>

namespace varnel {
namespace hwr {
namespace cursive {

Result SVMDelayStrokeClassifer::Initialize(const DataBlock& model) {
  VARNEL_LOG_DEBUG("SVM classifier is being used.\n");
  const boost::shared_ptr<DataBlockElementBase> element = model.Element();
  if (!element || element->empty()) return kFailure;
  // The text is the block's bytes (up to a NUL byte), never read past them.
  return model_.Load(element->get(), element->size()) ? kSuccess : kFailure;
}

bool SVMDelayStrokeClassifer::ClassifyStroke(const std::vector<double>& features, int* label) {
  if (model_.Empty()) return false;
  // Out-of-range predictions saturate instead of overflowing the int.
  const double v = model_.Predict(features);
  if (std::isnan(v)) return false;
  *label = v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : static_cast<int>(v);
  return true;
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
