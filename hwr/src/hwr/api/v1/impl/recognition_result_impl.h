#ifndef HWR_SRC_HWR_API_V1_IMPL_RECOGNITION_RESULT_IMPL_H
#define HWR_SRC_HWR_API_V1_IMPL_RECOGNITION_RESULT_IMPL_H

#include <vector>

#include "hwr/src/base/ink/candidate.h"
#include "hwr/src/hwr/api/v1/impl/context.h"
#include "hwr/src/hwr/api/v1/recognition_result.h"

namespace varnel {
namespace hwr {

class RecognitionResultImpl : public Context<RecognitionResultImpl>, public RecognitionResult {
 public:
  RecognitionResultImpl() = default;
  explicit RecognitionResultImpl(const std::vector<std::vector<hwr::Candidate>>& readings);
  RecognitionResultImpl(const RecognitionResultImpl& other);
  ~RecognitionResultImpl() override = default;

  bool Empty() const override { return document_.empty(); }
  void Clear() override { document_.clear(); }
  RecognitionResultImpl& operator=(const RecognitionResultImpl& other) override;
  const Document& GetDocument() const override { return document_; }

  // Appends a copy of `block` to the last line (a first line is made when
  // there is none). False for a block without candidates or whose first
  // candidate has no text.
  bool PushBlock(const Block& block);
  // Appends a line of one block without candidates and stroke indices.
  bool PushEmptyLine();
  // Appends a line of one block without candidates that names the strokes
  // of an ink line that could not be read, so that a caller finds which
  // strokes the empty line stands for.
  bool PushEmptyLine(const std::vector<unsigned int>& stroke_indices);
  // Appends one line built from the alternative readings of a text line:
  // block k offers what each reading with as many pieces as the first one
  // has at position k. False, with nothing added, for no readings and when a
  // piece of the first reading has no text.
  bool PushLine(const std::vector<std::vector<hwr::Candidate>>& readings);
  // Keeps at most `count` candidates in every block.
  bool FitCandidateSize(unsigned long count);

 private:
  Document document_;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_API_V1_IMPL_RECOGNITION_RESULT_IMPL_H
