// varnel::hwr::cursive::FeatureExtractor: the interface through which the
// cursive recognizer turns a line of ink into feature frames, with its side
// record FeatureInfo, the shared measuring helpers and the default
// extraction (point frames after core-band normalisation and late-stroke
// removal).
#ifndef HWR_SRC_CURSIVE_FEATURES_CURSIVE_FEATURE_EXTRACTOR_H
#define HWR_SRC_CURSIVE_FEATURES_CURSIVE_FEATURE_EXTRACTOR_H

#include <vector>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/common/assoc_array.h"
#include "hwr/src/base/common/result.h"
#include "hwr/src/base/ink/trace.h"
#include "hwr/src/cursive/features/cursive_feature_helpers.h"
#include "hwr/src/cursive/features/feature_param.h"
#include "hwr/src/cursive/main/time_range.h"
#include "hwr/src/cursive/trace_mapper.h"

namespace varnel {
namespace hwr {
namespace cursive {

class DelayStrokeClassifier;

// Side record of Extract, owned by the caller.
struct FeatureInfo {
  FeatureInfo() {
    ranges.SetStep(32);
    working_ranges.SetStep(32);
  }

  TraceBase<Point> trace;
  TraceMapper mapper;
  Pair<int, int> core_band{0, 0};
  bool core_band_fallback = true;
  std::vector<bool> pen_up;
  double dist_per_point = 1.0;
  MutableArray<TimeRange> ranges;
  MutableArray<TimeRange> working_ranges;
  std::vector<int> stroke_index;
};

class FeatureExtractor {
 public:
  using Trace = TraceBase<Point>;
  using Frames = std::vector<std::vector<float>>;

  virtual ~FeatureExtractor();
  // Default extraction: one 23-value frame per point of the normalised line.
  // Always kSuccess; an input without points gives no frames.
  virtual Result Extract(const Trace& trace, Frames* frames, FeatureInfo* info);
  virtual int GetType() const = 0;
  virtual void SetDelayStrokeClassifier(DelayStrokeClassifier* classifier);

  // The line services, each the engine's own module: skew correction
  // (english::SkewCorrection without module data; with `mapper`, the
  // corrector's point mapping is composed into it, as it drops points when it
  // shrinks a wide line), the core band (EnglishBaseLine::GetCoreBand) and
  // baseline detection (an AbstractBaselineDetector made for the call).
  virtual void CorrectSkew(Trace* trace, TraceMapper* mapper = nullptr) const;
  virtual void GetCoreBand(const Trace& trace, int min_height, Pair<int, int>* band) const;
  virtual void DetectBaseline(const Trace& input, Trace* output, Pair<int, int>* band) const;

  DelayStrokeClassifier* delay_stroke_classifier() const { return classifier_; }
  const FeatureParam& feature_param() const { return param; }

  // Most frames one Extract may give (0: no limit). An extractor that
  // resamples the pen path widens its step until the line fits, so a long
  // or dense line costs the network a bounded number of frames; a line within
  // the limit is extracted exactly as without it. Extractors whose frames do
  // not follow the path ignore it.
  size_t max_frames_ = 0;

  // An extractor that works for another one (the L7 owner's version) takes
  // the line services of that owner; null: its own.
  void SetServiceOwner(const FeatureExtractor* owner) { service_owner_ = owner; }
  const FeatureExtractor& line_services() const {
    return service_owner_ != nullptr ? *service_owner_ : *this;
  }

  // Moves the points so that their box starts at (0, 0) and scales them down
  // to `target_height` (when >= 1 and exceeded) or to a larger side of 968.
  static bool NormalizeSize(int target_height, Trace* trace);
  static bool NormalizeSize(Trace* trace) { return NormalizeSize(-1, trace); }
  // x of the points clearly above (ascenders) and below (descenders) the
  // band, each list sorted ascending. Always 1.
  int GetAscenderDescenderX(const Trace& trace, const Pair<int, int>& band,
                            std::vector<int>* ascenders, std::vector<int>* descenders) const;
  // Number of values v of the sorted list with low <= v < high.
  int CountInRange(const std::vector<int>& sorted, int low, int high) const;
  // Number of ink cells in [left, right) x [top, bottom); the rectangle must
  // lie inside the image.
  int CountInkPixels(const BinaryImage& image, const Rect& rect) const;

  // Default extraction steps.
  bool ComputeFrames(const Trace& trace, const Pair<int, int>& band, const Rect& box,
                     const std::vector<int>& late_marks, Frames* frames) const;
  bool SeparatePointFlags(const Trace& trace, const std::vector<int>& late_marks, Trace* points,
                          std::vector<int>* pen_up, std::vector<int>* late) const;
  bool NormalizeTrace(Trace* trace, std::vector<int>* late_marks, Pair<int, int>* band,
                      Rect* box) const;
  bool RemoveLateStrokes(const Trace& input, int distance, Trace* output,
                         std::vector<int>* late_marks, bool unused_option = false) const;

 protected:
  explicit FeatureExtractor(const FeatureParam& feature_param);

  DelayStrokeClassifier* classifier_ = nullptr;
  FeatureParam param;

 private:
  const FeatureExtractor* service_owner_ = nullptr;
};

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_FEATURES_CURSIVE_FEATURE_EXTRACTOR_H
