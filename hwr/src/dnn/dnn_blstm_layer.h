// Bidirectional LSTM layer with peephole connections (layer type 1).
//
// For every sequence it runs one LSTM over the valid time steps from first
// to last (direction 0) and an independent one from last to first
// (direction 1), and writes both hidden states side by side into each output
// row: columns [0, H) forward, [H, 2H) backward, H = output size / 2. An odd
// output size leaves the last column 0.0.
//
// Weights of one direction, in model order: bias b (4H), recurrent U (4H
// runs of H), input W (4H runs of input size), peepholes p (3H); forward
// direction first. Gate order in every 4H row: input i, forget f, cell
// candidate g, output o. Per step the pre-activations are b + U h(q) + W x(t)
// accumulated in that order (no U term at a direction's first step), then
// the cell update of kernels::LstmCell.
#ifndef HWR_SRC_DNN_DNN_BLSTM_LAYER_H
#define HWR_SRC_DNN_DNN_BLSTM_LAYER_H

#include <memory>
#include <vector>

#include "hwr/src/dnn/dnn_layer.h"

namespace varnel::dnn {

class DnnBlstmFLayer : public DnnForwardLayer {
 public:
  DnnBlstmFLayer();
  ~DnnBlstmFLayer() override = default;

  // False when either size is 0 or above kDnnMaxLayerSize.
  bool Initialize(uint64_t input_size, uint64_t output_size) override;
  const float* AssignWeights(const float* cursor) override;
  // 2 * (4H + 4H * H + 4H * input size + 3H).
  uint64_t GetWeightCount() override;
  // False when the input has no time steps, breaks the argument checks, has
  // a width other than the input size, or the weights are not bound.
  bool Forward(const DnnFloatView& input, DnnLengthView lengths, bool flag) override;
  DnnFloatView GetOutput() override { return MakeView(output_); }
  bool ReleaseOutput() override;
  bool ReleaseWorkspace() override;
  // Copies of the forward blocks, then the backward blocks.
  bool GetWeightBlocks(std::vector<DnnWeightBlock>* blocks) override;
  // Makes the packed weights from the bound ones now (a model being loaded),
  // so that the first pass does not; false when the weights are not bound.
  bool PrepareWeights();

 private:
  bool BlocksBound() const;
  void PackWeights();
  void RunDirections(uint64_t s, uint64_t steps);

  uint64_t output_size_ = 0;
  uint64_t input_size_ = 0;
  // Steps whose pre-activations are computed together (one product over
  // their input rows); the work buffers hold no more than that, so a pass
  // over a long sequence needs memory only for its output.
  static constexpr uint64_t kStepWindow = 64;
  // Work buffers, per direction: only the rows a step writes are read, so
  // they are neither cleared nor freed between passes.
  MatrixBase<WorkVector, 4> gate_inputs_;   // {2, 1, window, 4H} pre-activations
  MatrixBase<WorkVector, 4> cell_states_;   // {2, 1, 2, H}: c of alternate steps
  MatrixBase<WorkVector, 4> gate_outputs_;  // {2, 1, 1, 4H} activations of a step
  MatrixBase<WorkVector, 4> cell_outputs_;  // {2, 1, 1, H} tanh(c) of a step
  std::vector<DnnWeightBlock> forward_blocks_;
  std::vector<DnnWeightBlock> backward_blocks_;
  MatrixBase<WorkVector, 3> output_;              // {d0, d1, output size}
  DnnFloatView input_;                            // input of the current pass
  MatrixBase<std::vector<float>, 1> one_;         // [1.0], source of the bias product
  MatrixBase<std::vector<float>, 1> zero_state_;  // H zeros: cell state before a first step
  // Per direction the bias term 0 + 1 * b, then U and W repacked for the
  // vectorised products (kernels::Pack): made from the bound weights on the
  // first pass after AssignWeights and kept while the binding stands, so a
  // caller that changes bound weights in place binds them again.
  WorkVector packed_;
  const char* packed_for_ = nullptr;  // kernel set packed_ was made for; null: none
  uint64_t packed_size_ = 0;     // floats of packed_ in use
  uint64_t recurrent_size_ = 0;  // floats of packed U
  uint64_t hidden_ = 0;
};

}  // namespace varnel::dnn

#endif  // HWR_SRC_DNN_DNN_BLSTM_LAYER_H
