// Test support for the cursive recognizer module and its searchers: resource
// packages held in memory, small networks written with the DNN tests' model
// writer, settings, and hand-made posterior views.
#ifndef HWR_SRC_CURSIVE_TESTS_RECOGNIZER_TEST_UTIL_H
#define HWR_SRC_CURSIVE_TESTS_RECOGNIZER_TEST_UTIL_H

#include <boost/shared_ptr.hpp>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "hwr/src/base/common/accessor.h"
#include "hwr/src/base/common/data_block.h"
#include "hwr/src/cursive/main/candidate.h"
#include "hwr/src/dnn/dnn.h"
#include "hwr/src/dnn/tests/dnn_test_support.h"
#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel::hwr::cursive::testing {

inline boost::shared_ptr<DataBlock> RecBlock(const std::string& bytes) {
  boost::shared_ptr<MemoryDataBlock> block(new MemoryDataBlock());
  if (!bytes.empty()) {
    boost::shared_ptr<DataBlockElementBase> element = *block;
    element->resize(bytes.size());
    std::memcpy(element->get(), bytes.data(), bytes.size());
  }
  return block;
}

// A resource package in memory: entry path -> bytes.
class RecPackage {
 public:
  RecPackage() : data_(new DataBlockMap()) {}
  void Put(const std::string& path, const std::string& bytes) { (*data_)[path] = RecBlock(bytes); }
  void PutNull(const std::string& path) { (*data_)[path].reset(); }
  void Remove(const std::string& path) { data_->erase(path); }
  const ResourceData& data() const { return data_; }

 private:
  ResourceData data_;
};

// Ink type 1 (spaces allowed), en_US, the given option bits, symbols ".,".
inline SettingPtr RecSetting(int option_bits, LocaleCode::IsoCode locale = LocaleCode::en_US) {
  SettingPtr setting(new InternalSettingBase());
  setting->ink_type = InkContext::kType1;
  setting->locale = locale;
  setting->locale_option = LocaleOption::Option(option_bits);
  setting->symbol_list = L".,";
  return setting;
}

// Letters, digits and symbols allowed.
constexpr int kRecAllOptions = 0x1 | 0x2 | 0x20 | 0x40;

// The labels of the test networks: space, a..e, then the blank, whose label
// has two characters so that the class filter never suppresses it.
inline std::vector<std::u16string> RecLabels() {
  return {u" ", u"a", u"b", u"c", u"d", u"e", u"<blank>"};
}

// A small BLSTM network over `input_dim` features with random weights. The
// output layer's bias gets `bias` added per class (missing entries 0); the
// default makes the first class (the space) rare and the last (the blank)
// frequent, as in a trained network.
inline std::string RecModelBytes(uint32_t input_dim, const std::vector<std::u16string>& labels,
                                 uint32_t seed = 3, std::vector<double> bias = {}) {
  std::mt19937 rng(seed);
  const uint32_t classes = static_cast<uint32_t>(labels.size());
  dnn::testing::TestModel model = dnn::testing::RandomModel(
      rng, input_dim,
      {dnn::testing::Record(dnn::kDnnLayerBlstm, 8),
       dnn::testing::Record(dnn::kDnnLayerFeedForward, classes),
       dnn::testing::Record(dnn::kDnnLayerSoftmax, classes)},
      2, false);
  model.labels = labels;
  if (bias.empty()) {
    bias.assign(classes, 0.0);
    bias.front() = -3.0;
    bias.back() = 1.0;
  }
  // The feed-forward layer's bias is the last block of weights (the softmax
  // has none).
  const size_t first_bias = model.weights.size() - classes;
  for (size_t j = 0; j < bias.size() && j < classes; ++j) model.weights[first_bias + j] += bias[j];
  return dnn::testing::WriteModel(model);
}

// A built network with those labels (input width 2); its weights do not
// matter to the searchers, which read only its labels.
inline std::unique_ptr<dnn::Dnn> RecNetwork(const std::vector<std::u16string>& labels) {
  std::unique_ptr<dnn::Dnn> network(new dnn::Dnn());
  std::istringstream stream(RecModelBytes(2, labels));
  if (network->Build(stream) != kSuccess) network.reset();
  return network;
}

// A frames x classes matrix of probabilities, row by row, and its view.
struct RecPosteriors {
  RecPosteriors(uint64_t frames, uint64_t classes, float fill)
      : cells(frames * classes, Prob(fill)),
        view(PosteriorView::Over(cells.data(), frames, classes)) {}
  void Set(uint64_t t, uint64_t c, float p) { cells[t * view.classes + c] = Prob(p); }
  float Get(uint64_t t, uint64_t c) const { return cells[t * view.classes + c].value; }
  // Frame t: the given (class, probability) pairs, every other class 0.
  void Frame(uint64_t t, std::initializer_list<std::pair<uint64_t, float>> probs) {
    for (uint64_t c = 0; c < view.classes; ++c) Set(t, c, 0.0f);
    for (const auto& [c, p] : probs) Set(t, c, p);
  }
  std::vector<Prob> cells;
  PosteriorView view;
};

// The classes of a word of the letters a.. under labels " ", "a", "b", ...
inline std::vector<unsigned int> RecClasses(const std::string& word) {
  std::vector<unsigned int> out;
  for (char ch : word) out.push_back(static_cast<unsigned int>(ch - 'a' + 1));
  return out;
}

}  // namespace varnel::hwr::cursive::testing

#endif  // HWR_SRC_CURSIVE_TESTS_RECOGNIZER_TEST_UTIL_H
