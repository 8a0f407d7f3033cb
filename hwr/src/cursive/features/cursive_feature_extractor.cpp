#include "hwr/src/cursive/features/cursive_feature_extractor.h"

#include <algorithm>

namespace varnel {
namespace hwr {

FeatureParam::FeatureParam() = default;

FeatureParam::FeatureParam(const FeatureParam& other) : Configuration(), options(other.options), type(other.type) {
  tree_ = other.tree_;
}

FeatureParam& FeatureParam::operator=(const FeatureParam& other) {
  if (this == &other) return *this;
  options = other.options;
  type = other.type;
  tree_ = other.tree_;
  return *this;
}

FeatureParam::~FeatureParam() = default;

void FeatureParam::Clear() {
  options.clear();
  Configuration::Clear();
}

Version FeatureParam::GetVersion() const { return Version("1.9.6"); }

namespace cursive {

FeatureExtractor::FeatureExtractor(const FeatureParam& p) : param(p) {}

FeatureExtractor::~FeatureExtractor() = default;

Result FeatureExtractor::Extract(const TraceBase<Point>&, std::vector<std::vector<float>>* frames,
                                 FeatureInfo*) {
  if (frames != nullptr) frames->clear();
  return kFailure;
}

void FeatureExtractor::SetDelayStrokeClassifier(DelayStrokeClassifier* classifier) {
  delay_stroke_classifier_ = classifier;
}

bool FeatureExtractor::NormalizeSize(TraceBase<Point>* trace) { return NormalizeSize(-1, trace); }

bool FeatureExtractor::NormalizeSize(int target_height, TraceBase<Point>* trace) {
  bool any = false;
  int left = 0, top = 0, right = 0, bottom = 0;
  for (const Point& p : *trace) {
    if (TraceBase<Point>::IsAttrib(p)) continue;
    if (!any) {
      left = right = p.x;
      top = bottom = p.y;
      any = true;
      continue;
    }
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  if (!any) return true;
  const int64_t w = int64_t{right} - left + 1;
  const int64_t h = int64_t{bottom} - top + 1;
  int64_t s = 128;
  if (target_height >= 1 && h > target_height) {
    s = (h * 128) / target_height;
  } else if (h > 968 || w > 968) {
    s = (std::max(w, h) * 128) / 968;
  }
  for (Point& p : *trace) {
    if (TraceBase<Point>::IsAttrib(p)) continue;
    p.x = static_cast<int32_t>(((int64_t{p.x} - left) * 128) / s);
    p.y = static_cast<int32_t>(((int64_t{p.y} - top) * 128) / s);
  }
  return true;
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
