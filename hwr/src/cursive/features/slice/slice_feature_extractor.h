// Slice feature extractor: cuts every stroke of a normalised line at the
// turning points of its vertical motion and describes each slice, and each
// pen movement between slices, by one frame of shape measures. Late strokes
// (dots, bars) are measured against the slices below them and removed; what
// they leave travels with those slices as hat values.
#ifndef HWR_SRC_CURSIVE_FEATURES_SLICE_SLICE_FEATURE_EXTRACTOR_H
#define HWR_SRC_CURSIVE_FEATURES_SLICE_SLICE_FEATURE_EXTRACTOR_H

#include <utility>
#include <vector>

#include "hwr/src/cursive/features/cursive_feature_extractor.h"
#include "hwr/src/cursive/features/cursive_feature_helpers.h"

namespace varnel {
namespace hwr {
namespace cursive {

class SliceFeatureExtractor : public FeatureExtractor {
 public:
  using Trace = TraceBase<Point>;
  using Range = Trace::ConstRange;
  using Ranges = SegmentBase<const Trace, Range>;
  using Frames = std::vector<std::vector<float>>;

  static constexpr int kType = 1002;
  static constexpr int kHatModeValue = 1;
  static constexpr int kHatModeEdge = 2;
  static constexpr int kBaseFrameLength = 24;
  static constexpr int kEdgeRecordLength = 13;
  static constexpr int kEdgeEntryLength = 52;

  explicit SliceFeatureExtractor(const FeatureParam& param);
  ~SliceFeatureExtractor() override;

  Result Extract(const Trace& trace, Frames* frames, FeatureInfo* info) override;
  int GetType() const override;
  virtual Result ReadOptions(const FeatureParam& param);

  int hat_mode() const { return hat_mode_; }
  int max_height() const { return max_height_; }

  // Steps of Extract.
  static void CopyAndCleanTrace(const Trace& input, int max_height, Trace* w, FeatureInfo* info);
  // Straightens the slant and hands the line to the baseline detector.
  void NormalizeByBaseline(Trace* w, Pair<int, int>* band, FeatureInfo* info) const;
  void GetDelayStrokeLabels(const Trace& w, const Pair<int, int>& band,
                            std::vector<int>* labels) const;
  static float ResampleTimeSpace(const Pair<int, int>& band, Trace* w, FeatureInfo* info);
  static void GetStrokeTimeRanges(const Ranges& slices, const std::vector<int>& labels,
                                  MutableArray<TimeRange>* ranges);
  static void GetFrameRanges(const Trace& w, MutableArray<TimeRange>* ranges,
                             std::vector<bool>* pen_up);
  static int CountStrokes(const Trace& trace);

  // Cutting.
  static bool SliceStrokes(Trace* w);
  static int FindSliceCuts(const Trace& w, const Range& stroke, std::vector<int>* cuts);
  static void SmoothVelocity(std::vector<float>* q);

  // Shape measures.
  static float GetChordLength(const Point& p, const Point& q);
  static void GetCovarianceEigenvalues(const Range& range, float* l1, float* l2);
  static float GetAngle(const Point& p, const Point& q);
  static void GetDirectionSpectrum(const Range& range, std::vector<float>* out);
  static void GetCoordinateSpectrum(const Range& range, std::vector<float>* out);
  static void Dct(const std::vector<float>& v, std::vector<float>* out);
  static void StretchSequence(const std::vector<float>& c, std::vector<float>* out);
  static void PoolSequence(const std::vector<float>& u, std::vector<float>* out);
  static float LargerMagnitude(float a, float b);

  // Hat values of the default mode and removal of late strokes.
  static void ComputeHatValues(const std::vector<int>& labels, int h, Trace* w, Frames* hats,
                               FeatureInfo* info);
  static bool EraseDelayedStrokes(const std::vector<int>& labels, Trace* w, FeatureInfo* info);
  static float HatWeight(float x);

  // Hat records of the "bound_to_edge" mode.
  static void ComputeEdgeHatRecords(const std::vector<int>& labels, int h, Trace* w, Frames* hats,
                                    FeatureInfo* info);
  static float EdgeWeight(float x);
  static std::pair<int, int> GetCentroid(const Range& range);
  static float GetPointRectRelation(const Point& p, const Rect& rect, float* direction);
  static int ClassifyHatZone(const std::vector<Rect>& zones, const Rect& box, bool cross,
                             int label);
  static bool Crosses(const Range& d, const Range& j);
  static bool GetInkProfile(const Trace& w, const Range& d, const Rect& box,
                            std::vector<float>* out);

 private:
  void AppendPenUpFrame(const Point& p, const Point& q, float scale, int kind, size_t hat_count,
                        Frames* frames) const;

  int hat_mode_ = kHatModeValue;
  int max_height_ = -1;
};

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_FEATURES_SLICE_SLICE_FEATURE_EXTRACTOR_H
