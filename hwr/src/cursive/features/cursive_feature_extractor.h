// The cursive feature-extractor interface: the feature configuration, the
// side record of one extraction and the abstract extractor class that every
// cursive extractor derives from.
#ifndef HWR_SRC_CURSIVE_FEATURES_CURSIVE_FEATURE_EXTRACTOR_H
#define HWR_SRC_CURSIVE_FEATURES_CURSIVE_FEATURE_EXTRACTOR_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/common/assoc_array.h"
#include "hwr/src/base/common/configuration.h"
#include "hwr/src/base/common/result.h"
#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"
#include "hwr/src/cursive/trace_mapper.h"

namespace varnel {
namespace hwr {

// The feature-extraction configuration: every top-level key as text and the
// extractor type code named by "extractor".
class FeatureParam : public Configuration {
 public:
  FeatureParam();
  FeatureParam(const FeatureParam& other);
  FeatureParam& operator=(const FeatureParam& other);
  ~FeatureParam() override;

  void Clear() override;
  Version GetVersion() const override;

  std::map<std::string, std::string> options;
  int type = 0;
};

namespace cursive {

// Half-open range of frames or points; both ends all-ones means no frame.
struct TimeRange {
  uint64_t begin = 0;
  uint64_t end = 0;
};

class DelayStrokeClassifier;

// Side record of one extraction, owned by the caller.
struct FeatureInfo {
  TraceBase<Point> trace;
  TraceMapper mapper;
  Pair<int, int> core_band;
  bool core_band_fallback = true;
  std::vector<bool> pen_up;
  double dist_per_point = 1.0;
  MutableArray<TimeRange> ranges;
  MutableArray<TimeRange> working_ranges;
  std::vector<int> stroke_index;
};

class FeatureExtractor {
 public:
  virtual ~FeatureExtractor();

  virtual Result Extract(const TraceBase<Point>& trace, std::vector<std::vector<float>>* frames,
                         FeatureInfo* info);
  virtual int GetType() const = 0;
  virtual void SetDelayStrokeClassifier(DelayStrokeClassifier* classifier);

  // Moves the trace's box to the origin and bounds its size (height to
  // `target_height` when that is at least 1, else the larger side to 968).
  static bool NormalizeSize(int target_height, TraceBase<Point>* trace);
  static bool NormalizeSize(TraceBase<Point>* trace);

 protected:
  explicit FeatureExtractor(const FeatureParam& param);

  DelayStrokeClassifier* delay_stroke_classifier_ = nullptr;
  FeatureParam param;
};

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_FEATURES_CURSIVE_FEATURE_EXTRACTOR_H
