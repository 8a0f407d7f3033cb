/*
 * Applies softmax, soft-ReLU or tanh to a batch, one row at a time. Forward passes the layer's
 * stored row function and the result of the argument check to ApplyRows, which sizes the layer's
 * own output and calls the function on each valid row. Rows do not depend on one another, and a
 * later pass overwrites the output.
 */
#include "hwr/src/dnn/dnn_activation_layers.h"

#include <cmath>

namespace varnel::dnn {
namespace {

// Scores more than this far below the reference come out as exactly 0.0.
constexpr float kSoftmaxCut = -70.0f;

bool CheckSizes(uint64_t input_size, uint64_t output_size) {
  return output_size != 0 && input_size == output_size && input_size != 0 &&
         input_size <= kDnnMaxLayerSize;
}

// Shared Forward: output dims = input dims, all 0.0, then each valid row.
bool ApplyRows(const DnnFloatView& input, const DnnLengthView& lengths,
               MatrixBase<BufferVector<float>, 3>* output,
               DnnRowFunctionLayer::RowFunction function, bool arguments_ok) {
  if (!arguments_ok) return false;
  const uint64_t d0 = input.dims[0];
  const uint64_t d1 = input.dims[1];
  const uint64_t d2 = input.dims[2];
  // Zeroing here is what fills the rows past a sequence's valid steps, since the loop below never
  // visits them.
  if (!ResizeZero(*output, input.dims)) return false;
  for (uint64_t s = 0; s < d0; ++s) {
    const uint64_t steps = ValidSteps(lengths, s);
    for (uint64_t t = 0; t < steps; ++t) {
      // Sequences lie d1 rows apart whatever their length: with d1 = 5 and d2 = 3, step 2 of
      // sequence 1 starts at (5 + 2) * 3 = 21.
      const uint64_t row = (s * d1 + t) * d2;
      function(input.begin + row, output->data.data() + row, d2);
    }
  }
  return true;
}

}  // namespace

void SoftmaxRow(const float* x, float* y, size_t n) {
  if (n == 0) return;
  float m = x[0];
  for (size_t k = 1; k < n; ++k) {
    if (x[k] > m) m = x[k];
  }
  // For finite scores the maximum itself adds exp(0) = 1, so the logarithm below never sees 0.
  double sum = 0.0;
  for (size_t k = 0; k < n; ++k) {
    const float d = x[k] - m;
    if (d < kSoftmaxCut) continue;
    sum += static_cast<double>(std::exp(d));
  }
  // Scores {0, 0} give m = 0, sum = 2 and z = 0.693, so both outputs are 0.5.
  const float z = static_cast<float>(static_cast<double>(m) + std::log(sum));
  for (size_t k = 0; k < n; ++k) {
    const float d = x[k] - z;
    y[k] = d < kSoftmaxCut ? 0.0f : std::exp(d);
  }
}

void SoftreluRow(const float* x, float* y, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    const float v = x[k];
    if (v < -15.0f) {
      y[k] = std::log(std::exp(-30.0f) + 1.0f);
    } else if (v > 10.0f) {
      // Past 10 the added 1 is lost in single precision anyway, and skipping exp avoids overflow
      // for large v.
      y[k] = 2.0f * v;
    } else {
      y[k] = std::log(std::exp(2.0f * v) + 1.0f);
    }
  }
}

void TanhRow(const float* x, float* y, size_t n) {
  for (size_t k = 0; k < n; ++k) y[k] = std::tanh(x[k]);
}

bool DnnRowFunctionLayer::Initialize(uint64_t input_size, uint64_t output_size) {
  if (!CheckSizes(input_size, output_size)) return false;
  input_size_ = input_size;
  output_size_ = output_size;
  return true;
}

bool DnnRowFunctionLayer::Forward(const DnnFloatView& input, DnnLengthView lengths,
                                  bool /*flag*/) {
  return ApplyRows(input, lengths, &output_, row_, CheckForwardArguments(input, lengths));
}

bool DnnRowFunctionLayer::ReleaseOutput() {
  ReleaseMatrix(output_);
  return true;
}

}  // namespace varnel::dnn
