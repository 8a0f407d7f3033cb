// L7 feature extractor: one frame per point of the line's pen path after
// normalisation, resampling and joining of the strokes across pen-up gaps
// (first derivative, unit tangent, curvature, virtual-stroke type). The owner
// forwards to the implementation chosen by the option "version".
#ifndef HWR_SRC_CURSIVE_FEATURES_L7_L7_FEATURE_EXTRACTOR_H
#define HWR_SRC_CURSIVE_FEATURES_L7_L7_FEATURE_EXTRACTOR_H

#include <memory>
#include <string>
#include <vector>

#include "hwr/src/cursive/features/cursive_feature_extractor.h"
#include "hwr/src/cursive/features/l7/l7_steps.h"

namespace varnel {
namespace hwr {
namespace cursive {

// Strict variant: Extract returns kFailure with empty frames for a null info, a failed preparation
// or a path too short for the derivative window.
class L7FeatureExtractorV1 : public FeatureExtractor {
 public:
  using Frames = std::vector<std::vector<float>>;

  explicit L7FeatureExtractorV1(const FeatureParam& param);
  ~L7FeatureExtractorV1() override;

  Result Extract(const TraceBase<Point>& trace, Frames* frames, FeatureInfo* info) override;
  int GetType() const override;
  // Options that are absent keep their current values, so a second call changes only the keys it
  // names.
  virtual Result ReadOptions(const FeatureParam& param);

  // Fills joined with a path free of stroke marks and returns 0, or a non-zero value on failure.
  int PrepareTrace(const TraceBase<Point>& trace, TraceBase<Point>* joined,
                   FeatureInfo* info) const;

  int radius() const { return radius_; }
  int length_rate() const { return length_rate_; }
  bool no_unit_tangent() const { return no_unit_tangent_; }
  bool no_virtual_stroke_type() const { return no_virtual_stroke_type_; }
  const std::string& baseline_module() const { return baseline_module_; }

 private:
  // Half width of the derivative window: frame t looks at points t - 2 to t + 2.
  int radius_ = 2;
  // Multiplied by the band height to give the distance between resampled points.
  int length_rate_ = 2;
  bool no_unit_tangent_ = false;
  bool no_virtual_stroke_type_ = false;
  std::string baseline_module_ = "extremum";
};

// Configurable variant: each part of the frame has its own switch, and lines that are too short or
// cannot be prepared give zero features with kSuccess.
class L7FeatureExtractorV2 : public FeatureExtractor {
 public:
  using Frames = std::vector<std::vector<float>>;

  explicit L7FeatureExtractorV2(const FeatureParam& param);
  ~L7FeatureExtractorV2() override;

  Result Extract(const TraceBase<Point>& trace, Frames* frames, FeatureInfo* info) override;
  int GetType() const override;
  virtual Result ReadOptions(const FeatureParam& param);

  int PrepareTrace(const TraceBase<Point>& trace, TraceBase<Point>* joined,
                   FeatureInfo* info) const;
  // Returns 0 only if out ends up with exactly count entries.
  static int ResampleToSize(const TraceBase<Point>& trace, int count, TraceBase<Point>* out);
  int MakeZeroFeatures(Frames* frames) const;

  unsigned long dimension() const { return dimension_; }
  bool crop() const { return crop_; }
  int normalize_size() const { return normalize_size_; }
  int max_height() const { return max_height_; }
  const std::string& baseline_module() const { return baseline_module_; }

 private:
  int radius_ = 2;
  int length_rate_ = 2;
  int max_height_ = -1;
  bool no_first_derivative_ = false;
  bool no_unit_tangent_ = false;
  // Off by default, unlike the other derivative parts, so u2 is computed but not written to the
  // frame.
  bool no_unit_second_derivative_ = true;
  bool no_curvature_ = false;
  bool crop_ = true;
  bool no_preparation_ = false;
  bool no_virtual_stroke_type_ = false;
  bool no_delay_stroke_process_ = false;
  // When set, Extract accepts a null info.
  bool no_record_needed_ = false;
  // While true, the baseline module scales the ink and delayed strokes may be reordered; when
  // false, reordering is skipped.
  bool no_space_normalization_ = true;
  // A positive value fixes the number of points before cropping; 0 or less lets the length follow
  // the ink.
  int normalize_size_ = 0;
  std::string baseline_module_ = "extremum";
  // Matches the default switches and is recomputed by each ReadOptions call.
  unsigned long dimension_ = 6;
};

// Holds no options of its own: the base receives an empty FeatureParam and the implementation gets
// the real one.
class L7FeatureExtractor : public FeatureExtractor {
 public:
  using Frames = std::vector<std::vector<float>>;

  explicit L7FeatureExtractor(const FeatureParam& param);
  ~L7FeatureExtractor() override;
  L7FeatureExtractor(const L7FeatureExtractor&) = delete;
  L7FeatureExtractor& operator=(const L7FeatureExtractor&) = delete;

  // kFailure when the configured version has no implementation.
  Result Extract(const TraceBase<Point>& trace, Frames* frames, FeatureInfo* info) override;
  int GetType() const override;
  void SetDelayStrokeClassifier(DelayStrokeClassifier* classifier) override;

  // Null when the version is not supported; the pointer stays owned by this object.
  const FeatureExtractor* implementation() const { return implementation_.get(); }

 private:
  std::unique_ptr<FeatureExtractor> implementation_;
};

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_FEATURES_L7_L7_FEATURE_EXTRACTOR_H
