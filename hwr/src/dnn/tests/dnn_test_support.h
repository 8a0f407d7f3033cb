// Test support for the DNN runtime: a writer of model files of every layout
// and element type, random models, and two reference implementations of a
// forward pass written plainly from the model description:
//   - ReferenceForward in double precision (the numerical oracle), and
//   - PlainForward in single precision with the runtime's exact operation
//     order, one unit at a time and with no repacking (the arithmetic
//     oracle: the runtime must match it bit for bit).
#ifndef HWR_SRC_DNN_TESTS_DNN_TEST_SUPPORT_H
#define HWR_SRC_DNN_TESTS_DNN_TEST_SUPPORT_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "hwr/src/dnn/dnn_format.h"

namespace varnel::dnn::testing {

// A model as the runtime sees it after reading: records hold the final
// output widths (BLSTM: both directions). The writer encodes them in the
// chosen layout (layouts 0 and 1 store cells per direction).
struct TestModel {
  uint32_t layout = 2;
  bool use_double = false;
  std::string type_name;  // header name; empty: "float" or "double" by use_double
  uint32_t input_dim = 0;
  std::vector<DnnLayerRecord> records;
  std::vector<double> mean;
  std::vector<double> scale;
  std::vector<std::u16string> labels;
  std::vector<double> weights;  // in model order
};

DnnLayerRecord Record(uint32_t type, uint32_t output_size);

// Number of weights the layer of `record` takes with `input_size` inputs.
uint64_t LayerWeightCount(const DnnLayerRecord& record, uint64_t input_size);
uint64_t ModelWeightCount(const TestModel& desc);

// The model file bytes. Layout 0 requires records {BLSTM...}, FF, softmax.
std::string WriteModel(const TestModel& desc);

// Appends little-endian fields, for hand-made malformed files.
void PutU32(std::string* out, uint32_t v);
void PutF32(std::string* out, float v);

// A model with random weights in [-scale, scale), random normalisation and
// labels "c0", "c1", ... for the last record's width.
TestModel RandomModel(std::mt19937& rng, uint32_t input_dim,
                      const std::vector<DnnLayerRecord>& records, uint32_t layout, bool use_double,
                      double weight_scale = 0.5);

// Random input {d0, d1, d2} in [-2, 2).
std::vector<float> RandomInput(std::mt19937& rng, size_t count);

// Forward passes over input {d0, d1, input_dim} with one length per sequence;
// with `normalize`, (x - mean) / scale per feature where scale != 0. The
// result has {d0, d1, last width} values, 0 beyond each length. Weights and
// normalisation are taken as the runtime stores them (rounded to float).
std::vector<double> ReferenceForward(const TestModel& desc, const std::vector<float>& input,
                                     size_t d0, size_t d1, const std::vector<int>& lengths,
                                     bool normalize);
// True when `got` equals `plain` within the activations' error: the runtime
// evaluates tanh and the logistic with vectorised approximations (a few ulp)
// where the plain loop calls tanhf, so outputs agree to about 1e-5 relative.
// On false, `where` names the first element out of tolerance.
bool CloseToPlain(const std::vector<float>& got, const std::vector<float>& plain,
                  std::string* where);

std::vector<float> PlainForward(const TestModel& desc, const std::vector<float>& input, size_t d0,
                                size_t d1, const std::vector<int>& lengths, bool normalize);

}  // namespace varnel::dnn::testing

#endif  // HWR_SRC_DNN_TESTS_DNN_TEST_SUPPORT_H
