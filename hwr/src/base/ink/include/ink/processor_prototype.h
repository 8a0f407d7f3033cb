// Root of the processors that an application holds by pointer and copies
// with Clone.
#ifndef HWR_SRC_BASE_INK_INCLUDE_INK_PROCESSOR_PROTOTYPE_H_
#define HWR_SRC_BASE_INK_INCLUDE_INK_PROCESSOR_PROTOTYPE_H_

#include "hwr/src/base/ink/include/ink/ink_base.h"

namespace varnel {

class ProcessorPrototype : public BuiltinBase {
 public:
  ~ProcessorPrototype() override = default;
  virtual Result Initialize() { return kSuccess; }
  virtual Result Finalize() { return kSuccess; }
  virtual ProcessorPrototype* Clone() const = 0;
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_INK_INCLUDE_INK_PROCESSOR_PROTOTYPE_H_
