// The free-style recognizer: a dynamic recognizer over the outside engine
// library libinkora-hwql.
#ifndef HWR_SRC_HWR_RECOGNIZER_QUILLO_RECOGNIZER_H
#define HWR_SRC_HWR_RECOGNIZER_QUILLO_RECOGNIZER_H

#include "hwr/src/hwr/recognizer/dynamic_recognizer.h"

namespace varnel {
namespace hwr {

class QuilloRecognizer : public DynamicRecognizer {
 public:
  QuilloRecognizer() = default;
  ~QuilloRecognizer() override = default;
  const char* GetLibraryName() const override { return "libinkora-hwql"; }
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_RECOGNIZER_QUILLO_RECOGNIZER_H
