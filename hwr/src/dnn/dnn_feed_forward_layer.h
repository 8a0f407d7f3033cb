// Affine layer (layer type 2): y = x W + b for every valid time step.
//
// Weights in model order: W (output size runs of input size floats; run j
// holds the weights into output unit j), then b (output size). Per unit:
//   y[j] = (0 + fma chain over k of x[k] * W[j][k]) + fma(1, b[j], 0).
#ifndef HWR_SRC_DNN_DNN_FEED_FORWARD_LAYER_H
#define HWR_SRC_DNN_DNN_FEED_FORWARD_LAYER_H

#include <vector>

#include "hwr/src/dnn/dnn_layer.h"

namespace varnel::dnn {

class DnnFeedForwardFLayer : public DnnForwardLayer {
 public:
  DnnFeedForwardFLayer();
  ~DnnFeedForwardFLayer() override = default;

  // False when either size is 0 or above kDnnMaxLayerSize.
  bool Initialize(uint64_t input_size, uint64_t output_size) override;
  const float* AssignWeights(const float* cursor) override;
  // input size * output size + output size.
  uint64_t GetWeightCount() override;
  // False when the input has no time steps, breaks the argument checks, has
  // a width other than the input size, or the weights are not bound.
  bool Forward(const DnnFloatView& input, DnnLengthView lengths, bool flag) override;
  DnnFloatView GetOutput() override { return MakeView(output_); }
  bool ReleaseOutput() override;
  bool ReleaseWorkspace() override { return true; }
  // Copies of W and b.
  bool GetWeightBlocks(std::vector<DnnWeightBlock>* blocks) override;
  // Makes the packed weights from the bound ones now (a model being loaded),
  // so that the first pass does not; false when the weights are not bound.
  bool PrepareWeights();

 private:
  bool BlocksBound() const;
  void PackWeights();

  uint64_t output_size_ = 0;
  uint64_t input_size_ = 0;
  std::vector<DnnWeightBlock> blocks_;        // W, then b
  MatrixBase<BufferVector<float>, 3> output_;  // {d0, d1, output size}
  // W packed for the products and the bias term: made from the bound
  // weights when the model is loaded (or on the first pass after
  // AssignWeights, or after the kernel set changed) and kept while the binding
  // stands (a caller that changes bound weights in place binds them again).
  WorkVector packed_;
  const char* packed_for_ = nullptr;          // kernel set packed_ was made for; null: none
  DnnFloatView input_;                        // input of the current pass
  MatrixBase<std::vector<float>, 1> one_;     // [1.0], source of the bias product
};

}  // namespace varnel::dnn

#endif  // HWR_SRC_DNN_DNN_FEED_FORWARD_LAYER_H
