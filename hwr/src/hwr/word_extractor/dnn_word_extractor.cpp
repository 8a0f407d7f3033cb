/*
 * Scores the gaps of a line with a neural network in place of a forest. Run passes straight to
 * RfWordExtractor::Run, while the overridden ClassifyGaps packs the feature vectors into one
 * matrix, makes a forward pass and writes the class-1 outputs into the groups as scores.
 */
#include "hwr/src/hwr/word_extractor/dnn_word_extractor.h"

#include <fstream>

namespace varnel {
namespace hwr {

DnnWordExtractor::DnnWordExtractor() : network_(std::make_unique<dnn::Dnn>()) { Reset(); }

DnnWordExtractor::~DnnWordExtractor() = default;

// Leaves the network alone, so a model loaded earlier stays in use.
void DnnWordExtractor::Reset() {
  feature_extractor_.SetOption(0x111);
  result_ = DataType();
  result_.low_score = 0.71;
  threshold_ = 0.5;
}

Result DnnWordExtractor::LoadModelFile(const std::string& path) {
  std::ifstream file(path, std::ios::in | std::ios::binary);
  if (!LoadModel(file)) return kFailure;
  file.close();
  return kSuccess;
}

Result DnnWordExtractor::Run(const TraceBase<Point>& trace, ModuleDataMap<std::string>* data) {
  return RfWordExtractor::Run(trace, data);
}

bool DnnWordExtractor::LoadModel(std::istream& stream) { return network_->Build(stream) == 0; }

Result DnnWordExtractor::ClassifyGaps(const std::vector<std::vector<float>>& features,
                                      std::vector<StrokeGroup>* groups) {
  if (features.empty() || groups == nullptr || groups->empty()) return kFailure;
  const size_t m = features.size();
  // The last group has no gap after it: five groups need four vectors, and the fifth score is left
  // as it was.
  if (m != groups->size() - 1) return kFailure;
  const size_t d = features.front().size();
  std::vector<float> input;
  input.reserve(m * d);
  for (const std::vector<float>& frame : features) {
    // The input is one m x d matrix: frames of another width cannot be packed.
    if (frame.size() != d) return kFailure;
    input.insert(input.end(), frame.begin(), frame.end());
  }
  int length = static_cast<int>(m);
  if (network_->Forward(dnn::OneSequence(input, m, d), dnn::OneLength(&length), true) != kSuccess) {
    return kFailure;
  }
  // The last layer's output: one row per frame, one column per class.
  const dnn::DnnFloatView output = network_->layers().back()->GetOutput();
  const size_t classes = static_cast<size_t>(output.dims[2]);
  if (output.dims[0] != 1 || output.dims[1] != m || classes < 2 || output.Size() != m * classes) {
    network_->Clear();
    return kFailure;
  }
  // With two classes, the score of gap 3 is read at index 3 * 2 + 1 = 7. Scores are copied out
  // before the network is cleared.
  for (size_t i = 0; i < m; ++i) (*groups)[i].score = output.begin[i * classes + 1];
  network_->Clear();
  return kSuccess;
}

}  // namespace hwr
}  // namespace varnel
