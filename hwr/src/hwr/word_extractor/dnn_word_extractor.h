// varnel::hwr::DnnWordExtractor: the word extractor whose gap classifier is
// a neural network. All gaps of a line are scored by one forward pass over
// the sequence of their feature vectors; the class-1 output of frame i is
// the break score of gap i. Grouping, the word-break rule, the result record
// and the logging are those of RfWordExtractor.
#ifndef HWR_SRC_HWR_WORD_EXTRACTOR_DNN_WORD_EXTRACTOR_H
#define HWR_SRC_HWR_WORD_EXTRACTOR_DNN_WORD_EXTRACTOR_H

#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "hwr/src/dnn/dnn.h"
#include "hwr/src/hwr/word_extractor/rf_word_extractor.h"

namespace varnel {
namespace hwr {

class DnnWordExtractor : public RfWordExtractor {
 public:
  // Feature options 0x111 (20 values per gap), low score 0.71, threshold 0.5.
  DnnWordExtractor();
  ~DnnWordExtractor() override;

  // Opens the file in binary mode and builds the network from it.
  Result LoadModelFile(const std::string& path) override;
  Result Run(const TraceBase<Point>& trace, ModuleDataMap<std::string>* data) override;
  // One forward pass over the m = groups - 1 feature vectors (1 x m x d);
  // group i's score is frame i's class-1 output. kFailure for no features,
  // no groups, a count other than groups - 1, vectors of unequal length, a
  // failed pass or an output without class 1.
  Result ClassifyGaps(const std::vector<std::vector<float>>& features,
                      std::vector<StrokeGroup>* groups) override;
  // True when the network was built from the stream.
  bool LoadModel(std::istream& stream) override;

  // The construction defaults of this extractor.
  void Reset();

  const dnn::Dnn& network() const { return *network_; }

 private:
  std::unique_ptr<dnn::Dnn> network_;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_WORD_EXTRACTOR_DNN_WORD_EXTRACTOR_H
