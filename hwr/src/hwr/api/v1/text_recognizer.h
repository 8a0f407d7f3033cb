// Exported text recognizer: compiles a resource package into a pipeline of
// modules and runs ink through it line by line.
#ifndef HWR_SRC_HWR_API_V1_TEXT_RECOGNIZER_H
#define HWR_SRC_HWR_API_V1_TEXT_RECOGNIZER_H

#include "hwr/src/hwr/api/v1/engine.h"
#include "hwr/src/hwr/api/v1/ink_context.h"
#include "hwr/src/hwr/api/v1/lexical_unit.h"
#include "hwr/src/hwr/api/v1/recognition_result.h"

namespace varnel {
namespace hwr {

class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // True when the attached resource context holds no package.
  virtual bool Empty() const = 0;
  virtual void Clear() = 0;
  // How many candidates each result block keeps (default 30).
  virtual void SetBlockCandidateSize(unsigned long size) = 0;
  virtual bool Attach(const LexiconUnit* unit) = 0;
  virtual bool Attach(const LexicalUnit* unit) = 0;
  virtual bool Attach(const ResourceContext* context) = 0;
  virtual bool DetachLexiconUnit() = 0;
  virtual bool DetachLexicalUnit() = 0;
  virtual bool Compile() = 0;
  virtual bool IsCompiled() const = 0;
  virtual bool Run(const InkContext* ink, RecognitionResult* result) = 0;

  static TextRecognizer* Create(const Engine* engine);
  static void Destroy(TextRecognizer* recognizer);
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_API_V1_TEXT_RECOGNIZER_H
