#include "hwr/src/dnn/dnn_blstm_layer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "hwr/src/dnn/kernels.h"

namespace varnel::dnn {
namespace {

// Block list of one direction, in model order.
std::array<DnnWeightBlock, 4> BlockShapes(uint64_t input_size, uint64_t hidden) {
  std::array<DnnWeightBlock, 4> blocks;
  blocks[0] = {kDnnRoleBias, kDnnUsageBlstmDense, 1, 4 * hidden};
  blocks[1] = {kDnnRoleRecurrent, kDnnUsageBlstmDense, hidden, 4 * hidden};
  blocks[2] = {kDnnRoleInput, kDnnUsageBlstmDense, input_size, 4 * hidden};
  blocks[3] = {kDnnRolePeephole, kDnnUsageBlstmPeephole, 1, 3 * hidden};
  return blocks;
}

std::vector<DnnWeightBlock> MakeBlocks(uint64_t input_size, uint64_t hidden) {
  const std::array<DnnWeightBlock, 4> shapes = BlockShapes(input_size, hidden);
  return std::vector<DnnWeightBlock>(shapes.begin(), shapes.end());
}

// Checked on every pass, so it allocates nothing.
bool ListBound(const std::vector<DnnWeightBlock>& blocks, uint64_t input_size, uint64_t hidden) {
  const std::array<DnnWeightBlock, 4> expected = BlockShapes(input_size, hidden);
  if (blocks.size() != expected.size()) return false;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const DnnWeightBlock& b = blocks[i];
    if (b.role != expected[i].role || b.usage != expected[i].usage || b.rows != expected[i].rows ||
        b.cols != expected[i].cols) {
      return false;
    }
    if (b.Count() != 0 &&
        (b.begin == nullptr || static_cast<uint64_t>(b.end - b.begin) != b.Count())) {
      return false;
    }
  }
  return true;
}

}  // namespace

DnnBlstmFLayer::DnnBlstmFLayer() {
  one_.dims[0] = 1;
  one_.data.assign(1, 1.0f);
}

bool DnnBlstmFLayer::Initialize(uint64_t input_size, uint64_t output_size) {
  if (input_size == 0 || output_size == 0 || input_size > kDnnMaxLayerSize ||
      output_size > kDnnMaxLayerSize) {
    return false;
  }
  output_size_ = output_size;
  input_size_ = input_size;
  hidden_ = output_size / 2;
  forward_blocks_ = MakeBlocks(input_size, hidden_);
  backward_blocks_ = MakeBlocks(input_size, hidden_);
  zero_state_.dims[0] = hidden_;
  zero_state_.data.assign(hidden_, 0.0f);
  packed_for_ = nullptr;
  return true;
}

const float* DnnBlstmFLayer::AssignWeights(const float* cursor) {
  packed_for_ = nullptr;
  cursor = BindBlocks(&forward_blocks_, cursor);
  return BindBlocks(&backward_blocks_, cursor);
}

uint64_t DnnBlstmFLayer::GetWeightCount() {
  return CountWeights(forward_blocks_) + CountWeights(backward_blocks_);
}

bool DnnBlstmFLayer::BlocksBound() const {
  return ListBound(forward_blocks_, input_size_, hidden_) &&
         ListBound(backward_blocks_, input_size_, hidden_);
}

bool DnnBlstmFLayer::PrepareWeights() {
  if (!BlocksBound()) return false;
  if (packed_for_ != kernels::KernelName()) PackWeights();
  return true;
}

bool DnnBlstmFLayer::Forward(const DnnFloatView& input, DnnLengthView lengths, bool /*flag*/) {
  input_ = input;
  if (input.dims[1] == 0) return false;
  if (!CheckForwardArguments(input, lengths) || input.dims[2] != input_size_ || !BlocksBound())
    return false;
  const uint64_t d0 = input.dims[0];
  const uint64_t d1 = input.dims[1];
  const uint64_t gates = 4 * hidden_;
  // The work rows cover a window of steps, not the whole sequence: the
  // pre-activations of kStepWindow steps at a time, the activations and
  // tanh(c) of the present step, and the cell states of the present and the
  // previous step. Memory during the pass then grows only with the output.
  const uint64_t window = std::min<uint64_t>(d1, kStepWindow);
  const uint64_t out_dims[3] = {d0, d1, output_size_};
  const uint64_t gate_dims[4] = {2, 1, window, gates};
  const uint64_t step_dims[4] = {2, 1, 1, gates};
  const uint64_t cell_dims[4] = {2, 1, 2, hidden_};
  const uint64_t output_cell_dims[4] = {2, 1, 1, hidden_};
  size_t out_count = 0;
  if (!ElementCount(out_dims, 3, &out_count)) return false;
  ResizeForOverwrite(output_, out_dims);
  ResizeForOverwrite(gate_inputs_, gate_dims);
  ResizeForOverwrite(gate_outputs_, step_dims);
  ResizeForOverwrite(cell_states_, cell_dims);
  ResizeForOverwrite(cell_outputs_, output_cell_dims);
  // The packed weights are made on the first pass after the weights are
  // bound (or after the kernel set changed) and kept for later passes.
  if (packed_for_ != kernels::KernelName()) PackWeights();
  for (uint64_t s = 0; s < d0; ++s) {
    const uint64_t steps = std::min<uint64_t>(ValidSteps(lengths, s), d1);
    // The output is 0.0 wherever the directions write nothing: the rows
    // past the valid steps, and the last column of an odd output size.
    float* rows = output_.data.data() + s * d1 * output_size_;
    std::fill(rows + steps * output_size_, rows + d1 * output_size_, 0.0f);
    if (output_size_ % 2 != 0) {
      for (uint64_t t = 0; t < steps; ++t) rows[t * output_size_ + output_size_ - 1] = 0.0f;
    }
    if (steps == 0) continue;
    RunDirections(s, steps);
  }
  return true;
}

void DnnBlstmFLayer::PackWeights() {
  // Per direction: bias term (4H), then U and W in the kernels' packed form.
  const uint64_t gates = 4 * hidden_;
  recurrent_size_ = kernels::PackedSize(hidden_, gates);
  const uint64_t per_direction = gates + recurrent_size_ + kernels::PackedSize(input_size_, gates);
  packed_size_ = 2 * per_direction;
  packed_.resize(packed_size_);
  for (int d = 0; d < 2; ++d) {
    const std::vector<DnnWeightBlock>& blocks = d == 0 ? forward_blocks_ : backward_blocks_;
    float* bias = packed_.data() + d * per_direction;
    float* recurrent = bias + gates;
    float* in = recurrent + recurrent_size_;
    // The bias product adds 0 + fma(1, b, 0) to a zeroed row.
    for (uint64_t j = 0; j < gates; ++j)
      bias[j] = 0.0f + std::fma(one_.data[0], blocks[0].begin[j], 0.0f);
    kernels::PackRecurrent(blocks[1].begin, hidden_, gates, recurrent);
    kernels::Pack(blocks[2].begin, input_size_, gates, in);
  }
  packed_for_ = kernels::KernelName();
}

void DnnBlstmFLayer::RunDirections(uint64_t s, uint64_t steps) {
  const uint64_t d1 = input_.dims[1];
  const uint64_t h_size = hidden_;
  const uint64_t gates = 4 * h_size;
  const uint64_t window = gate_inputs_.dims[2];
  const float* x_rows = input_.begin + s * d1 * input_size_;
  float* out_rows = output_.data.data() + s * d1 * output_size_;

  // One direction after the other: alternating their steps would make both
  // recurrent blocks one working set, which for large layers no longer fits
  // the core's cache (measured slower at 256 cells, no faster at 128).
  for (int d = 0; d < 2; ++d) {
    const std::vector<DnnWeightBlock>& blocks = d == 0 ? forward_blocks_ : backward_blocks_;
    const float* bias = packed_.data() + d * (packed_size_ / 2);
    const float* recurrent = bias + gates;
    const float* peephole = blocks[3].begin;
    float* a_rows = gate_inputs_.data.data() + static_cast<uint64_t>(d) * window * gates;
    float* z = gate_outputs_.data.data() + static_cast<uint64_t>(d) * gates;
    float* c_rows = cell_states_.data.data() + static_cast<uint64_t>(d) * 2 * h_size;
    float* u = cell_outputs_.data.data() + static_cast<uint64_t>(d) * h_size;
    const uint64_t column = d == 0 ? 0 : h_size;
    for (uint64_t w0 = 0; w0 < steps; w0 += window) {
      // The window's steps in visiting order are i = w0 .. w0 + n - 1, at
      // times t = i (direction 0) or steps - 1 - i (direction 1): rows
      // [t_lo, t_lo + n) of the input, whose W x(t) go to a_rows[t - t_lo].
      const uint64_t n = std::min(window, steps - w0);
      const uint64_t t_lo = d == 0 ? w0 : steps - w0 - n;
      kernels::ProductRows(x_rows + t_lo * input_size_, input_size_, n, input_size_,
                           recurrent + recurrent_size_, gates, a_rows, gates);
      for (uint64_t i = w0; i < w0 + n; ++i) {
        const uint64_t t = d == 0 ? i : steps - 1 - i;
        float* a = a_rows + (t - t_lo) * gates;
        const float* c_prev = zero_state_.data.data();
        if (i == 0) {
          for (uint64_t j = 0; j < gates; ++j) a[j] = bias[j] + a[j];
        } else {
          const uint64_t q = d == 0 ? t - 1 : t + 1;
          // Every other step takes the tiles in descending order, so that a
          // recurrent block larger than the second-level cache starts each
          // step on the tiles the step before left there (same results).
          kernels::RecurrentStep(out_rows + q * output_size_ + column, h_size, recurrent, gates,
                                 bias, a, i % 2 == 1);
          c_prev = c_rows + ((i - 1) % 2) * h_size;
        }
        kernels::LstmCell(c_prev, peephole, h_size, a, z, c_rows + (i % 2) * h_size, u,
                          out_rows + t * output_size_ + column);
      }
    }
  }
}

bool DnnBlstmFLayer::ReleaseOutput() {
  ReleaseMatrix(output_);
  return true;
}

bool DnnBlstmFLayer::ReleaseWorkspace() {
  ReleaseMatrix(gate_inputs_);
  ReleaseMatrix(cell_states_);
  ReleaseMatrix(gate_outputs_);
  ReleaseMatrix(cell_outputs_);
  return true;
}

bool DnnBlstmFLayer::GetWeightBlocks(std::vector<DnnWeightBlock>* blocks) {
  if (blocks == nullptr) return false;
  blocks->clear();
  blocks->insert(blocks->end(), forward_blocks_.begin(), forward_blocks_.end());
  blocks->insert(blocks->end(), backward_blocks_.begin(), backward_blocks_.end());
  return true;
}

}  // namespace varnel::dnn
