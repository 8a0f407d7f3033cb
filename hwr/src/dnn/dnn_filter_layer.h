// Class filter: stands in for the network's last layer and runs it on a copy
// of its input in which the scores of the listed classes are overwritten
// with a huge negative value, so that a wrapped softmax gives them
// probability 0.0. All other operations are those of the wrapped layer.
//
// Fill values by the wrapped layer's type code: softmax, soft-ReLU and tanh
// get -1.7014117e+38 (minus half the largest float); BLSTM and feed-forward
// inputs are passed through unchanged.
//
// When every class of a row is suppressed and the wrapped layer is a softmax,
// no class is left to take the probability mass: every class of that row
// gets 0.0 (instead of the 1.0 each that the softmax arithmetic would give at
// that magnitude). Listed classes outside the row have no score and are
// ignored.
#ifndef HWR_SRC_DNN_DNN_FILTER_LAYER_H
#define HWR_SRC_DNN_DNN_FILTER_LAYER_H

#include <boost/shared_ptr.hpp>
#include <vector>

#include "hwr/src/dnn/dnn_layer.h"

namespace varnel::dnn {

class DnnFilterLayer : public DnnForwardLayer {
 public:
  // `classes` in the caller's order (duplicates allowed), the layer that the
  // filter replaces and that layer's type code.
  DnnFilterLayer(std::vector<int> classes, boost::shared_ptr<DnnLayerInterface> wrapped,
                 int32_t wrapped_type);
  ~DnnFilterLayer() override = default;

  bool Initialize(uint64_t input_size, uint64_t output_size) override;
  const float* AssignWeights(const float* cursor) override;
  uint64_t GetWeightCount() override;
  bool Forward(const DnnFloatView& input, DnnLengthView lengths, bool flag) override;
  DnnFloatView GetOutput() override;
  bool ReleaseOutput() override;
  bool ReleaseWorkspace() override;

  // The fill value for a wrapped layer type; false when the type gets none.
  static bool FillValue(int32_t type, float* value);

  const boost::shared_ptr<DnnLayerInterface>& wrapped() const { return wrapped_; }

 private:
  std::vector<int> classes_;
  boost::shared_ptr<DnnLayerInterface> wrapped_;
  int32_t wrapped_type_;
};

}  // namespace varnel::dnn

#endif  // HWR_SRC_DNN_DNN_FILTER_LAYER_H
