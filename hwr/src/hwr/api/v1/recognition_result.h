// The recognition result document: lines of blocks, each block a list of
// candidate readings with the indices of the ink strokes it covers.
#ifndef HWR_SRC_HWR_API_V1_RECOGNITION_RESULT_H
#define HWR_SRC_HWR_API_V1_RECOGNITION_RESULT_H

#include <string>
#include <vector>

#include "hwr/src/hwr/api/v1/engine.h"

namespace varnel {
namespace hwr {

class RecognitionResult {
 public:
  struct Candidate {
    std::wstring text;
    float score = 0.0f;
  };
  struct Block {
    std::vector<Candidate> candidates;  // best first
    std::vector<unsigned int> stroke_indices;
  };
  using Document = std::vector<std::vector<Block>>;

  virtual ~RecognitionResult() = default;
  // True when the document holds no line.
  virtual bool Empty() const = 0;
  virtual void Clear() = 0;
  virtual const Document& GetDocument() const = 0;

  static RecognitionResult* Create(const Engine* engine);
  static void Destroy(RecognitionResult* result);
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_API_V1_RECOGNITION_RESULT_H
