// Delay-stroke classification: for every stroke of a line after the first, a
// trained model decides whether the stroke was written late (a dot, bar or
// accent added after the writer moved on). The model is a support-vector
// machine in LIBSVM's text format or a random forest in the engine's own
// format, chosen by the model data's first word. The feature extractors ask
// for one label per stroke; a non-zero label marks a delayed stroke.
#ifndef HWR_SRC_CURSIVE_DELAY_STROKE_DELAY_STROKE_CLASSIFIER_H
#define HWR_SRC_CURSIVE_DELAY_STROKE_DELAY_STROKE_CLASSIFIER_H

#include <vector>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/common/assoc_array.h"
#include "hwr/src/base/common/data_block.h"
#include "hwr/src/base/common/result.h"
#include "hwr/src/base/ink/trace.h"
#include "hwr/src/cursive/delay_stroke/svm_model.h"
#include "hwr/src/cursive/random_forest.h"
#include "hwr/src/hwr/module/module.h"

namespace varnel {
namespace hwr {
namespace cursive {

// One trained model behind the per-stroke decision.
class BaseDelayStrokeClassifier : public ModuleBase {
 public:
  ~BaseDelayStrokeClassifier() override = default;
  virtual Result Initialize(const DataBlock& model) = 0;
  // Sets *label from the stroke's features; false when no decision can be made.
  virtual bool ClassifyStroke(const std::vector<double>& features, int* label) = 0;
};

class SVMDelayStrokeClassifer : public BaseDelayStrokeClassifier {
 public:
  ~SVMDelayStrokeClassifer() override = default;
  // Reads the model from the block's bytes, never past the block's end.
  Result Initialize(const DataBlock& model) override;
  // The model's prediction truncated toward zero; false for an empty holder.
  bool ClassifyStroke(const std::vector<double>& features, int* label) override;

 private:
  SvmModel model_;
};

class RFDelayStrokeClassifer : public BaseDelayStrokeClassifier {
 public:
  ~RFDelayStrokeClassifer() override = default;
  Result Initialize(const DataBlock& model) override;
  // The forest's vote; an empty forest answers RandomForest::kNoClass.
  bool ClassifyStroke(const std::vector<double>& features, int* label) override;

 private:
  RandomForest forest_;
};

class DelayStrokeClassifier : public ModuleManager<BaseDelayStrokeClassifier> {
 public:
  using Trace = TraceBase<Point>;
  using ConstRange = Trace::ConstRange;
  // Number of values GetStrokeFeature writes, and of one window descriptor.
  static constexpr size_t kFeatureCount = 74;
  static constexpr size_t kWindowFeatureCount = 32;

  ~DelayStrokeClassifier() override = default;
  // Modules come in only through Create.
  bool AddModule(ModuleBase* module) override;

  // Creates the classifier the model's first word selects ("random_forest":
  // the forest, anything else: LIBSVM) and loads the model. A later Create
  // replaces the held classifier; on failure nothing stays held.
  Result Create(const DataBlock& model);
  // One label per stroke of `trace` (split at stroke-end marks) against the
  // core band (first: upper y, second: lower y). kFailure, labels untouched,
  // unless exactly one classifier is held.
  Result Classify(const Trace& trace, const Pair<int, int>& band, std::vector<int>* labels);

  Result ClassifyStrokes(BaseDelayStrokeClassifier* classifier, const Trace& trace,
                         const Pair<int, int>& band, std::vector<int>* labels);
  Result CheckDelayStroke(BaseDelayStrokeClassifier* classifier, const Trace& trace,
                          const ConstRange& stroke, const MutableArray<ConstRange>& context,
                          const Pair<int, int>& band, const std::vector<Rect>& context_rects,
                          int* label);

  // The stroke's 74 values against the strokes accepted before it and the
  // band; kFailure when no decision is needed (a stroke without points, or one
  // that starts right of where the context ends). A band of zero height
  // divides by 1 instead.
  static Result GetStrokeFeature(const Trace& trace, const ConstRange& stroke,
                                 const MutableArray<ConstRange>& context,
                                 const std::vector<Rect>& context_rects,
                                 const Pair<int, int>& band, std::vector<double>* features);
  // The 32-value ring and sector histogram of the strokes' ink inside the
  // window.
  static void GetWindowFeature(const MutableArray<ConstRange>& strokes, const Rect& window,
                               std::vector<double>* features);
};

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_DELAY_STROKE_DELAY_STROKE_CLASSIFIER_H
