/*
 * Wraps another layer and hides chosen classes from it by overwriting their scores in a private
 * copy of the input. Setup, weight and output calls go straight to the wrapped layer, so the
 * filter adds no weights and owns no output. Forward masks the copy, runs the wrapped layer on it,
 * and then may correct the softmax result in place.
 */
#include "hwr/src/dnn/dnn_filter_layer.h"

#include <bit>
#include <utility>

#include "hwr/src/dnn/dnn_format.h"

namespace varnel::dnn {
namespace {

// -1.7014117e+38: minus half the largest finite float.
constexpr float kSuppressed = std::bit_cast<float>(0xFEFFFFFFu);

struct FillRow {
  int32_t type;
  float value;
};

constexpr FillRow kFillValues[] = {
    {kDnnLayerSoftmax, kSuppressed},
    {kDnnLayerSoftrelu, kSuppressed},
    {kDnnLayerTanh, kSuppressed},
};

}  // namespace

DnnFilterLayer::DnnFilterLayer(std::vector<int> classes,
                               boost::shared_ptr<DnnLayerInterface> wrapped, int32_t wrapped_type)
    : classes_(std::move(classes)), wrapped_(std::move(wrapped)), wrapped_type_(wrapped_type) {}

bool DnnFilterLayer::FillValue(int32_t type, float* value) {
  for (const FillRow& row : kFillValues) {
    if (row.type == type) {
      *value = row.value;
      return true;
    }
  }
  // *value is left untouched here, so callers must test the result before using it.
  return false;
}

bool DnnFilterLayer::Initialize(uint64_t input_size, uint64_t output_size) {
  return wrapped_->Initialize(input_size, output_size);
}

const float* DnnFilterLayer::AssignWeights(const float* cursor) {
  return wrapped_->AssignWeights(cursor);
}

uint64_t DnnFilterLayer::GetWeightCount() { return wrapped_->GetWeightCount(); }

DnnFloatView DnnFilterLayer::GetOutput() { return wrapped_->GetOutput(); }

bool DnnFilterLayer::ReleaseOutput() { return wrapped_->ReleaseOutput(); }

bool DnnFilterLayer::ReleaseWorkspace() { return wrapped_->ReleaseWorkspace(); }

bool DnnFilterLayer::Forward(const DnnFloatView& input, DnnLengthView lengths, bool flag) {
  // Must come before the loops below, which index the input and the lengths through raw pointers.
  if (!CheckForwardArguments(input, lengths)) return false;
  const uint64_t d0 = input.dims[0];
  const uint64_t d1 = input.dims[1];
  const uint64_t d2 = input.dims[2];

  // Work on a copy: the previous layer's output stays as it was.
  MatrixBase<BufferVector<float>, 3> copy;
  copy.data.assign(input.begin, input.end);
  for (size_t i = 0; i < 3; ++i) copy.dims[i] = input.dims[i];

  float fill = 0.0f;
  const bool has_fill = FillValue(wrapped_type_, &fill);
  if (has_fill && !classes_.empty()) {
    for (uint64_t s = 0; s < d0; ++s) {
      const uint64_t steps = ValidSteps(lengths, s);
      for (uint64_t t = 0; t < steps; ++t) {
        // Steps are counted across the whole batch: with d1 = 4 and d2 = 10, step 2 of sequence 1
        // starts at (4 + 2) * 10 = 60.
        float* row = copy.data.data() + (s * d1 + t) * d2;
        for (int c : classes_) {
          // A class outside the row has no score to suppress.
          if (c >= 0 && static_cast<uint64_t>(c) < d2) row[c] = fill;
        }
      }
    }
  }

  if (!wrapped_->Forward(MakeView(copy), lengths, flag)) return false;

  if (has_fill && wrapped_type_ == kDnnLayerSoftmax) {
    // A row whose every score is suppressed (by this list and any filters
    // around this one) leaves no class to take the probability: all 0.0.
    const DnnFloatView out = wrapped_->GetOutput();
    // The offsets below are shared by input and output, so they hold only when both have the same
    // shape.
    if (out.dims[0] != d0 || out.dims[1] != d1 || out.dims[2] != d2) return true;
    for (uint64_t s = 0; s < d0; ++s) {
      const uint64_t steps = ValidSteps(lengths, s);
      for (uint64_t t = 0; t < steps; ++t) {
        const uint64_t offset = (s * d1 + t) * d2;
        const float* in_row = copy.data.data() + offset;
        bool all_suppressed = true;
        // Exact comparison works because the fill is stored unchanged, including one written by an
        // enclosing filter with the same fill value.
        for (uint64_t k = 0; k < d2 && all_suppressed; ++k) all_suppressed = in_row[k] == fill;
        if (!all_suppressed) continue;
        // The view points into the wrapped layer's own output, so these zeros are what GetOutput
        // later shows.
        float* out_row = out.begin + offset;
        for (uint64_t k = 0; k < d2; ++k) out_row[k] = 0.0f;
      }
    }
  }
  return true;
}

}  // namespace varnel::dnn
