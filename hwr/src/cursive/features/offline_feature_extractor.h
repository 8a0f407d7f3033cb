// varnel::hwr::cursive::OfflineFeatureExtractor (type 1003, "offline"): draws
// the normalised line into an image and describes it left to right in
// windows three columns wide, 13 values per window; the pen order plays no
// part.
#ifndef HWR_SRC_CURSIVE_FEATURES_OFFLINE_FEATURE_EXTRACTOR_H
#define HWR_SRC_CURSIVE_FEATURES_OFFLINE_FEATURE_EXTRACTOR_H

#include <vector>

#include "hwr/src/cursive/features/cursive_feature_extractor.h"

namespace varnel {
namespace hwr {
namespace cursive {

class OfflineFeatureExtractor : public FeatureExtractor {
 public:
  static constexpr int kType = 1003;
  static constexpr int kFrameWidth = 3;
  static constexpr size_t kFrameSize = 13;

  explicit OfflineFeatureExtractor(const FeatureParam& feature_param);
  ~OfflineFeatureExtractor() override;

  // Always kSuccess.
  Result Extract(const Trace& trace, Frames* frames, FeatureInfo* info) override;
  int GetType() const override;
  virtual Result Extract(const Trace& trace, Frames* frames);
  // The extractor has no options.
  virtual Result ReadOptions(const FeatureParam& feature_param);

  // The 13 values of the window of columns [x, x + w) of `image`, with the
  // scaled band's lower line `baseline`.
  void ComputeFrame(const BinaryImage& image, int x, int w, int baseline,
                    std::vector<float>* frame) const;
};

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_FEATURES_OFFLINE_FEATURE_EXTRACTOR_H
