// The layer interface of the DNN runtime and what all layers share.
//
// A network is an ordered list of layers behind DnnLayerInterface. Every
// layer input and output is a float tensor {d0 sequences, d1 time steps, d2
// values per step}, row by row. Forward also receives one signed 32-bit
// length per sequence: only steps t < length(s) are computed, every other
// output element is 0.0, and a length of 0 or below is an empty sequence.
//
// Calling order used by the runtime: Initialize on every layer (building),
// AssignWeights with a running cursor over the flat weight array (binding),
// then per pass Forward, ReleaseWorkspace, and ReleaseOutput of the previous
// layer once its output has been consumed.
//
// Layer operations report failure by returning false and log nothing; the
// runtime reports. Forward checks its arguments (the input holds d0 * d1 * d2
// values, there are d0 lengths and none exceeds d1, and a layer with weights
// gets rows of its input size) and refuses a call that breaks them instead of
// reading out of bounds.
#ifndef HWR_SRC_DNN_DNN_LAYER_H
#define HWR_SRC_DNN_DNN_LAYER_H

#include <cstdint>
#include <vector>

#include "hwr/src/dnn/tensor.h"

namespace varnel::dnn {

using DnnFloatView = DnnTensorView<float, 3>;
using DnnLengthView = DnnTensorView<int, 1>;

// The input view of one sequence: all of `input`, as `frames` frames of
// `width` values.
inline DnnFloatView OneSequence(std::vector<float>& input, uint64_t frames, uint64_t width) {
  DnnFloatView view;
  view.begin = input.data();
  view.end = input.data() + input.size();
  view.dims[0] = 1;
  view.dims[1] = frames;
  view.dims[2] = width;
  return view;
}

// The lengths view of that one sequence: *length frames are read.
inline DnnLengthView OneLength(int* length) {
  DnnLengthView view;
  view.begin = length;
  view.end = length + 1;
  view.dims[0] = 1;
  return view;
}

// Widest layer input or output accepted by Initialize (values per time
// step). Model sizes beyond it would need absurd memory and are refused.
inline constexpr uint64_t kDnnMaxLayerSize = uint64_t{1} << 20;

// Roles of a weight block: what the block feeds.
enum DnnWeightRole : int32_t {
  kDnnRoleInput = 0,
  kDnnRoleBias = 1,
  kDnnRoleRecurrent = 2,
  kDnnRolePeephole = 3,
};

// Usages of a weight block: how the owning layer applies it.
enum DnnWeightUsage : int32_t {
  kDnnUsageBlstmDense = 2,     // dense product inside the BLSTM layer
  kDnnUsageBlstmPeephole = 3,  // element-wise peephole inside the BLSTM layer
  kDnnUsageFeedForward = 4,    // dense product inside the feed-forward layer
};

// One weight matrix of a layer bound to a slice of the runtime's flat weight
// array. A dense block stores its rows x cols matrix M column by column:
// M(k, j) lies at index j * rows + k, so the weights of one destination value
// are contiguous. The weights belong to the runtime; blocks only point there.
struct DnnWeightBlock {
  int32_t role = 0;              // DnnWeightRole
  int32_t usage = 0;             // DnnWeightUsage
  uint64_t rows = 0;             // source values of the product
  uint64_t cols = 0;             // destination values
  const float* begin = nullptr;  // first weight; null until bound
  const float* end = nullptr;    // one past the last weight
  uint64_t view_rows = 0;        // copy of rows, set when bound
  uint64_t view_cols = 0;        // copy of cols, set when bound

  uint64_t Count() const { return rows * cols; }
};

// Root of all layers. Virtual slots in order: destructor, (2), Initialize,
// AssignWeights, GetWeightCount, Forward, GetOutput, ReleaseOutput,
// ReleaseWorkspace, (10) to (15), GetWeightBlocks. Slots 2 and 10 to 15 are
// unused by this runtime; DnnForwardLayer gives them their fixed defaults.
class DnnLayerInterface {
 public:
  virtual ~DnnLayerInterface() = default;

  virtual bool Reserved2() = 0;
  // Checks and records the sizes and builds the (unbound) weight blocks.
  virtual bool Initialize(uint64_t input_size, uint64_t output_size) = 0;
  // Binds the weight blocks to consecutive slices starting at `cursor`;
  // returns the cursor after this layer's weights.
  virtual const float* AssignWeights(const float* cursor) = 0;
  // Floats over all weight blocks (0 for layers without weights).
  virtual uint64_t GetWeightCount() = 0;
  // Computes the output matrix from `input`. `flag` is passed as true by the
  // runtime, handed on by the filter layer and ignored by the others.
  virtual bool Forward(const DnnFloatView& input, DnnLengthView lengths, bool flag) = 0;
  // View of the output matrix (all zero after ReleaseOutput).
  virtual DnnFloatView GetOutput() = 0;
  // Output dimensions to 0, storage freed.
  virtual bool ReleaseOutput() = 0;
  // Frees the buffers that Forward built.
  virtual bool ReleaseWorkspace() = 0;
  virtual void* Reserved10() = 0;
  virtual bool Reserved11() = 0;
  virtual DnnFloatView Reserved12() = 0;
  virtual bool Reserved13(double* first, double* second) = 0;
  virtual bool Reserved14() = 0;
  virtual bool Reserved15() = 0;
  // Replaces the list's contents with copies of the layer's weight blocks.
  virtual bool GetWeightBlocks(std::vector<DnnWeightBlock>* blocks) = 0;
};

// Common base of the concrete layers: the defaults of the unused slots and
// of GetWeightBlocks (false: no blocks to report).
class DnnForwardLayer : public DnnLayerInterface {
 public:
  bool Reserved2() override { return false; }
  void* Reserved10() override { return nullptr; }
  bool Reserved11() override { return false; }
  DnnFloatView Reserved12() override { return DnnFloatView(); }
  bool Reserved13(double* first, double* second) override;
  bool Reserved14() override { return true; }
  bool Reserved15() override { return false; }
  bool GetWeightBlocks(std::vector<DnnWeightBlock>*) override { return false; }

 protected:
  // True when `input` holds exactly d0 * d1 * d2 elements and `lengths`
  // holds at least d0 lengths, none above d1.
  static bool CheckForwardArguments(const DnnFloatView& input, const DnnLengthView& lengths);

  // Binds `blocks` in list order from `cursor`; returns the cursor after them.
  static const float* BindBlocks(std::vector<DnnWeightBlock>* blocks, const float* cursor);
  // Sum of rows * cols over `blocks`.
  static uint64_t CountWeights(const std::vector<DnnWeightBlock>& blocks);
};

// Number of valid steps of sequence s: its length clamped below at 0.
inline uint64_t ValidSteps(const DnnLengthView& lengths, uint64_t s) {
  const int length = lengths.begin[s];
  return length > 0 ? static_cast<uint64_t>(length) : 0;
}

}  // namespace varnel::dnn

#endif  // HWR_SRC_DNN_DNN_LAYER_H
