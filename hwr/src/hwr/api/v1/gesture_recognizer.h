// Exported gesture recognizer: classifies a one-stroke ink with a
// random-forest model loaded from a resource package ("gesture_rf.bin").
#ifndef HWR_SRC_HWR_API_V1_GESTURE_RECOGNIZER_H
#define HWR_SRC_HWR_API_V1_GESTURE_RECOGNIZER_H

#include <cstdint>
#include <string>

#include "hwr/src/hwr/api/v1/engine.h"
#include "hwr/src/hwr/api/v1/ink_context.h"

namespace varnel {
namespace hwr {

// The class label the model predicts; 0 means no gesture.
enum GestureType : int32_t { kNoGesture = 0 };

class GestureRecognizer {
 public:
  virtual ~GestureRecognizer() = default;
  virtual bool Load(const std::string& path) = 0;
  virtual void Clear() = 0;
  virtual bool Run(const InkContext* ink, GestureType* type) = 0;

  static GestureRecognizer* Create(const Engine* engine);
  static void Destroy(GestureRecognizer* recognizer);
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_API_V1_GESTURE_RECOGNIZER_H
