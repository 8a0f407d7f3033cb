/*
 * Applies the affine step to a batch of sequences, reading a packed private copy of weights that
 * it otherwise only points to. Initialize must come first, as it sets the sizes and creates two
 * unbound blocks; AssignWeights then points them at the caller's array. PrepareWeights or the next
 * Forward builds the packed copy, and a null packed_for_ marks that copy as stale.
 */
#include "hwr/src/dnn/dnn_feed_forward_layer.h"

#include <cmath>

#include "hwr/src/dnn/kernels.h"

namespace varnel::dnn {

DnnFeedForwardFLayer::DnnFeedForwardFLayer() {
  one_.dims[0] = 1;
  one_.data.assign(1, 1.0f);
}

bool DnnFeedForwardFLayer::Initialize(uint64_t input_size, uint64_t output_size) {
  if (input_size == 0 || output_size == 0 || input_size > kDnnMaxLayerSize ||
      output_size > kDnnMaxLayerSize) {
    return false;
  }
  output_size_ = output_size;
  input_size_ = input_size;
  blocks_.assign(2, DnnWeightBlock());
  blocks_[0] = {kDnnRoleInput, kDnnUsageFeedForward, input_size, output_size};
  // The order matters: binding follows the list, so b starts right after W. With input size 3 and
  // output size 2, W takes floats 0 to 5 and b takes 6 and 7.
  blocks_[1] = {kDnnRoleBias, kDnnUsageFeedForward, 1, output_size};
  packed_for_ = nullptr;
  return true;
}

const float* DnnFeedForwardFLayer::AssignWeights(const float* cursor) {
  packed_for_ = nullptr;
  return BindBlocks(&blocks_, cursor);
}

uint64_t DnnFeedForwardFLayer::GetWeightCount() { return CountWeights(blocks_); }

bool DnnFeedForwardFLayer::BlocksBound() const {
  if (blocks_.size() != 2) return false;
  for (const DnnWeightBlock& b : blocks_) {
    if (b.usage != kDnnUsageFeedForward || b.begin == nullptr ||
        static_cast<uint64_t>(b.end - b.begin) != b.Count()) {
      return false;
    }
  }
  return blocks_[0].role == kDnnRoleInput && blocks_[0].rows == input_size_ &&
         blocks_[0].cols == output_size_ && blocks_[1].role == kDnnRoleBias &&
         blocks_[1].cols == output_size_;
}

void DnnFeedForwardFLayer::PackWeights() {
  // W packed for the vectorised product, then the bias term fma(1, b, 0).
  const size_t packed_size = kernels::PackedSize(input_size_, output_size_);
  packed_.resize(packed_size + output_size_);
  kernels::Pack(blocks_[0].begin, input_size_, output_size_, packed_.data());
  for (uint64_t j = 0; j < output_size_; ++j)
    packed_[packed_size + j] = std::fma(one_.data[0], blocks_[1].begin[j], 0.0f);
  packed_for_ = kernels::KernelName();
}

bool DnnFeedForwardFLayer::PrepareWeights() {
  if (!BlocksBound()) return false;
  // This compares addresses, not text, so the packed copy is reused only while KernelName returns
  // the same pointer.
  if (packed_for_ != kernels::KernelName()) PackWeights();
  return true;
}

bool DnnFeedForwardFLayer::Forward(const DnnFloatView& input, DnnLengthView lengths,
                                   bool /*flag*/) {
  input_ = input;
  if (input.dims[1] == 0) return false;
  if (!CheckForwardArguments(input, lengths) || input.dims[2] != input_size_ || !BlocksBound())
    return false;
  const uint64_t d0 = input.dims[0];
  const uint64_t d1 = input.dims[1];
  const uint64_t out_dims[3] = {d0, d1, output_size_};
  if (!ResizeZero(output_, out_dims)) return false;

  if (packed_for_ != kernels::KernelName()) PackWeights();
  const size_t packed_size = kernels::PackedSize(input_size_, output_size_);
  // Taken only after any packing, because the resize in PackWeights can move the storage.
  const float* bias = packed_.data() + packed_size;

  for (uint64_t s = 0; s < d0; ++s) {
    const uint64_t steps = ValidSteps(lengths, s);
    if (steps == 0) continue;
    // Sequences lie d1 steps apart however short they are. With d1 = 5 and input size 3, sequence
    // 2 starts at float 30.
    const float* x = input.begin + s * d1 * input_size_;
    float* y = output_.data.data() + s * d1 * output_size_;
    kernels::ProductRows(x, input_size_, steps, input_size_, packed_.data(), output_size_, y,
                         output_size_);
    for (uint64_t t = 0; t < steps; ++t) {
      float* row = y + t * output_size_;
      // Adding 0.0f first turns a product of -0.0 into +0.0, so the addition is not redundant.
      for (uint64_t j = 0; j < output_size_; ++j) row[j] = (0.0f + row[j]) + bias[j];
    }
  }
  return true;
}

bool DnnFeedForwardFLayer::ReleaseOutput() {
  ReleaseMatrix(output_);
  return true;
}

bool DnnFeedForwardFLayer::GetWeightBlocks(std::vector<DnnWeightBlock>* blocks) {
  if (blocks == nullptr) return false;
  // The copied blocks still point into the bound weight array and are usable only while it lives.
  if (blocks != &blocks_) *blocks = blocks_;
  return true;
}

}  // namespace varnel::dnn
