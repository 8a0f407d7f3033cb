// varnel::hwr::WsFeatureExtractor: turns the ink of one text line into the
// input of the word extractors. It divides the strokes into stroke groups
// ordered left to right and computes one vector of gap features per pair of
// neighbouring groups. The trained gap classifiers read the values by
// position, so their number and order are fixed (20 values, or 52 with the
// line statistics).
#ifndef HWR_SRC_HWR_WORD_EXTRACTOR_WS_FEATURE_EXTRACTOR_H
#define HWR_SRC_HWR_WORD_EXTRACTOR_WS_FEATURE_EXTRACTOR_H

#include <cstdint>
#include <vector>

#include "hwr/src/base/common/result.h"
#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"
#include "hwr/src/hwr/module/module.h"
#include "hwr/src/hwr/word_extractor/make_blocks.h"

namespace varnel {
namespace hwr {

// Option bits of WsFeatureExtractor.
// Normalise the working ink (clean-up, slant, body band, resampling); the
// reference height is then the body band's height, else the core band's.
constexpr uint32_t kWsNormalizeInk = 0x1;
// Groups from block building; otherwise one group per stroke.
constexpr uint32_t kWsMakeBlocks = 0x10;
// Compute one feature vector per gap.
constexpr uint32_t kWsGapFeatures = 0x100;
// 52 values per gap (statistics-normalised values and the line statistics)
// instead of 20.
constexpr uint32_t kWsLineStatistics = 0x1000;

// Values per gap vector without and with kWsLineStatistics.
constexpr size_t kWsGapFeatureCount = 20;
constexpr size_t kWsGapFeatureCountWithStatistics = 52;
// Number of line statistics.
constexpr size_t kWsLineStatisticCount = 15;

class WsFeatureExtractor : public ModuleBase {
 public:
  using Trace = TraceBase<Point>;
  using ConstRange = Trace::ConstRange;
  using Segments = SegmentBase<const Trace, ConstRange>;
  using Features = std::vector<std::vector<float>>;

  // Options 0x1111.
  WsFeatureExtractor() = default;
  ~WsFeatureExtractor() override = default;

  // Run(trace, features, groups) with the groups discarded.
  virtual Result Run(const Trace& trace, Features* features);
  // Groups the strokes of one line (appended to *groups, which the caller
  // passes empty) and, with kWsGapFeatures, fills *features with one vector
  // per gap (entry i: between group i and group i + 1). A trace without
  // entries gives kSuccess with nothing added. kFailure (logged, features
  // empty) when block building fails.
  virtual Result Run(const Trace& trace, Features* features, std::vector<StrokeGroup>* groups);

  // Replaces the whole option word.
  void SetOption(const uint32_t& options) { options_ = options; }
  // True when (signed) (options AND bit) > 0.
  bool HasOption(const uint32_t& bit) const { return static_cast<int32_t>(options_ & bit) > 0; }
  uint32_t options() const { return options_; }

  // Rewrites the attribute entries (odd words of 3 or more become stroke
  // ends, even words of 2 or more are removed), cleans the ink up, corrects
  // its slant, moves it onto the body band and resamples every stroke at the
  // band's height. *height is the band's height. Always kSuccess.
  Result NormalizeInk(Trace* ink, int* height);
  // One group per stroke: the stroke-end entries before the last entry,
  // plus one for the last entry; none for an empty ink.
  void MakeStrokeGroups(const Trace& ink, std::vector<StrokeGroup>* groups);
  // The line statistics, then one vector per gap between consecutive groups.
  // kFailure when a gap's values cannot be computed (a group without
  // strokes).
  Result ExtractGapFeatures(const Trace& ink, const std::vector<StrokeGroup>& groups, int h,
                            Features* features);
  // Appends the 15 line statistics. Always kSuccess.
  Result ComputeLineStatistics(const Trace& ink, std::vector<float>* statistics);
  // Mean and population variance in single precision; NaN for no values.
  void GetMeanAndVariance(const std::vector<float>& values, float* mean, float* variance);
  // Appends the values of the gap between `left` and `right` to *vector.
  // kFailure for a group without strokes.
  Result ComputeGapFeatures(const Trace& ink, const std::vector<float>& statistics,
                            const Segments& segments, const StrokeGroup& left,
                            const StrokeGroup& right, int h, std::vector<float>* vector);

 private:
  uint32_t options_ = 0x1111;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_WORD_EXTRACTOR_WS_FEATURE_EXTRACTOR_H
