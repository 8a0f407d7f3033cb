#ifndef HWR_SRC_HWR_API_V1_IMPL_GESTURE_RECOGNIZER_IMPL_H
#define HWR_SRC_HWR_API_V1_IMPL_GESTURE_RECOGNIZER_IMPL_H

#include <string>
#include <vector>

#include "hwr/src/base/common/data_block.h"
#include "hwr/src/base/common/result.h"
#include "hwr/src/cursive/random_forest.h"
#include "hwr/src/hwr/api/v1/gesture_recognizer.h"
#include "hwr/src/hwr/api/v1/impl/context.h"

namespace varnel {
namespace hwr {

class GestureRecognizerImpl : public Context<GestureRecognizerImpl>, public GestureRecognizer {
 public:
  // Package entry holding the model.
  static const char kModelEntry[];  // "gesture_rf.bin"

  GestureRecognizerImpl() = default;
  // A copy starts with an empty model, not loaded.
  GestureRecognizerImpl(const GestureRecognizerImpl& /*other*/)
      : Context<GestureRecognizerImpl>(), GestureRecognizer() {}
  ~GestureRecognizerImpl() override = default;

  bool Empty() const override { return false; }
  void Clear() override {}
  GestureRecognizerImpl& operator=(const GestureRecognizerImpl& /*other*/) override {
    return *this;
  }
  bool Load(const std::string& path) override;
  bool Run(const InkContext* ink, GestureType* type) override;

  // Feature vector of a one-stroke trace; kFailure for a trace
  // without entries.
  static Result ExtractFeatures(const TraceBase<Point>& trace, std::vector<float>* features);
  static bool ExtractSizeAndRingFeatures(const TraceBase<Point>& trace, std::vector<float>* features);
  static bool ExtractDirectionFeatures(const TraceBase<Point>& trace, std::vector<float>* features);
  // Number of crossings, then the closed-shape mark of every point.
  static bool ExtractShapeFeatures(const TraceBase<Point>& trace, std::vector<float>* features);
  // Number of sharp turns (direction changes above 90 degrees) and their
  // mean size.
  static bool ExtractTurnFeatures(const TraceBase<Point>& trace, std::vector<float>* features);
  // Scales the trace so that its width (wide) or height fits `size`, then
  // moves its bounding box to start at (0, 0).
  static void FitToBox(TraceBase<Point>* trace, int size, bool wide);

  bool loaded() const;

 private:
  RandomForest model_;
  bool loaded_ = false;
};

Result LoadGestureModel(RandomForest* model, const DataBlock& block);
Result ClassifyGesture(const RandomForest& model, const TraceBase<Point>& trace, GestureType* type);

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_API_V1_IMPL_GESTURE_RECOGNIZER_IMPL_H
