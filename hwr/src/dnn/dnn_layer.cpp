/*
 * Provides the argument check that layers run before indexing raw pointers, and the helpers that
 * lay weight blocks over one flat array and count their floats.
 */
#include "hwr/src/dnn/dnn_layer.h"

namespace varnel::dnn {

bool DnnForwardLayer::Reserved13(double* first, double* second) {
  if (first != nullptr) *first = 0.0;
  if (second != nullptr) *second = 0.0;
  return true;
}

bool DnnForwardLayer::CheckForwardArguments(const DnnFloatView& input,
                                            const DnnLengthView& lengths) {
  size_t count = 0;
  if (!ElementCount(input.dims, 3, &count)) return false;
  if (input.end < input.begin || input.Size() != count) return false;
  if (lengths.end < lengths.begin || lengths.Size() < input.dims[0] ||
      lengths.dims[0] < input.dims[0]) {
    return false;
  }
  for (uint64_t s = 0; s < input.dims[0]; ++s) {
    // The sign is tested first because -1 cast to uint64_t would be huge and wrongly refused as
    // too long.
    if (lengths.begin[s] > 0 && static_cast<uint64_t>(lengths.begin[s]) > input.dims[1])
      return false;
  }
  return true;
}

const float* DnnForwardLayer::BindBlocks(std::vector<DnnWeightBlock>* blocks, const float* cursor) {
  for (DnnWeightBlock& b : *blocks) {
    b.begin = cursor;
    b.end = cursor + b.Count();
    b.view_rows = b.rows;
    b.view_cols = b.cols;
    // Each block starts where the last ended: blocks of 3 x 2 and 1 x 2 take 6 and 2 floats, and
    // cursor + 8 is returned.
    cursor = b.end;
  }
  return cursor;
}

uint64_t DnnForwardLayer::CountWeights(const std::vector<DnnWeightBlock>& blocks) {
  uint64_t total = 0;
  for (const DnnWeightBlock& b : blocks) total += b.Count();
  return total;
}

}  // namespace varnel::dnn
