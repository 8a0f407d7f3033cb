/*
 * Puts the random forest behind the per-stroke interface: Initialize streams the model into the
 * forest, and ClassifyStroke then reports its vote as the label.
 */
#include "hwr/src/cursive/delay_stroke/delay_stroke_classifier.h"

#include <boost/shared_ptr.hpp>

#include <vector>

namespace varnel {
namespace hwr {
namespace cursive {

Result RFDelayStrokeClassifer::Initialize(const DataBlock& model) {
  VARNEL_LOG_DEBUG("Random Forests classifier is being used.\n");
  DataBlockStream in(model);
  return forest_.Load(in) ? kSuccess : kFailure;
}

bool RFDelayStrokeClassifer::ClassifyStroke(const std::vector<double>& features, int* label) {
  // The forest is given float values, so the double features are narrowed first.
  const std::vector<float> values(features.begin(), features.end());
  *label = forest_.Predict(values);
  return true;
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
