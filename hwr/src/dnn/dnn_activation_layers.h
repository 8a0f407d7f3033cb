// Weightless layers applying a fixed function to every valid row of their
// input: softmax (type 4), soft-ReLU (type 5) and tanh (type 6). The output
// has the dimensions of the input; rows of steps beyond a sequence's length
// are 0.0.
//
// Softmax of a row x of n values, with the -70 cut:
//   m = max x;  S = sum over k with x[k] - m >= -70 of expf(x[k] - m), in double;
//   z = float(double(m) + log(S));  y[k] = x[k] - z < -70 ? 0 : expf(x[k] - z).
// Soft-ReLU: logf(expf(2x) + 1), with 2x above 10 and logf(expf(-30) + 1)
// below -15. Tanh: tanhf.
#ifndef HWR_SRC_DNN_DNN_ACTIVATION_LAYERS_H
#define HWR_SRC_DNN_DNN_ACTIVATION_LAYERS_H

#include <vector>

#include "hwr/src/dnn/dnn_layer.h"

namespace varnel::dnn {

// The functions, on one row of n values (exposed for the filter layer and
// for tests).
void SoftmaxRow(const float* x, float* y, size_t n);
void SoftreluRow(const float* x, float* y, size_t n);
void TanhRow(const float* x, float* y, size_t n);

// A weightless layer applying `Row` to every valid row of its input. Sizes
// must be equal, non-zero and at most kDnnMaxLayerSize; Forward is false only
// when the arguments break the checks of DnnForwardLayer.
class DnnRowFunctionLayer : public DnnForwardLayer {
 public:
  using RowFunction = void (*)(const float* x, float* y, size_t n);

  explicit DnnRowFunctionLayer(RowFunction row) : row_(row) {}
  ~DnnRowFunctionLayer() override = default;
  bool Initialize(uint64_t input_size, uint64_t output_size) override;
  const float* AssignWeights(const float* cursor) override { return cursor; }
  uint64_t GetWeightCount() override { return 0; }
  bool Forward(const DnnFloatView& input, DnnLengthView lengths, bool flag) override;
  DnnFloatView GetOutput() override { return MakeView(output_); }
  bool ReleaseOutput() override;
  bool ReleaseWorkspace() override { return true; }

 private:
  RowFunction row_;
  uint64_t output_size_ = 0;
  uint64_t input_size_ = 0;
  MatrixBase<BufferVector<float>, 3> output_;
};

class DnnSoftmaxfLayer : public DnnRowFunctionLayer {
 public:
  DnnSoftmaxfLayer() : DnnRowFunctionLayer(SoftmaxRow) {}
};

class DnnSoftrelufLayer : public DnnRowFunctionLayer {
 public:
  DnnSoftrelufLayer() : DnnRowFunctionLayer(SoftreluRow) {}
};

class DnnTanhfLayer : public DnnRowFunctionLayer {
 public:
  DnnTanhfLayer() : DnnRowFunctionLayer(TanhRow) {}
};

}  // namespace varnel::dnn

#endif  // HWR_SRC_DNN_DNN_ACTIVATION_LAYERS_H
