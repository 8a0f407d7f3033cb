// varnel::hwr::cursive::ConFeatureExtractor (type 1001, "conn"): one frame
// per point of the line resampled along the pen path, strokes joined by
// pen-up points, delay strokes removed and remembered as hat flags; 14 path
// values per frame plus 9 ink-density values unless
// "disable_using_image_feature" is "true".
#ifndef HWR_SRC_CURSIVE_FEATURES_CON_FEATURE_EXTRACTOR_H
#define HWR_SRC_CURSIVE_FEATURES_CON_FEATURE_EXTRACTOR_H

#include <utility>
#include <vector>

#include "hwr/src/cursive/features/cursive_feature_extractor.h"

namespace varnel {
namespace hwr {
namespace cursive {

class ConFeatureExtractor : public FeatureExtractor {
 public:
  static constexpr int kType = 1001;
  // Most pen-up frames that one gap between strokes gives, and the longest
  // step between two points of a stroke, in core heights, before it counts
  // as a pen skip (the stroke is cut there): far-apart ink costs frames for
  // its ink, not for its distance.
  static constexpr int kMaxGapFrames = 48;
  static constexpr int kSkipCoreHeights = 6;
  // A line cut at its pen skips only while it has at most one skip per
  // kFramesPerSkip frames of its limit (max_frames_).
  static constexpr size_t kFramesPerSkip = 8;
  // Rounds of resampling with a wider step when a line gives more than
  // max_frames_ frames.
  static constexpr int kMaxStepRounds = 4;
  // Largest line image (pixels) drawn for the ink-density values; a line of
  // 3,000 frames of ordinary writing needs about a tenth of it.
  static constexpr uint64_t kMaxImagePixels = uint64_t{1} << 22;

  explicit ConFeatureExtractor(const FeatureParam& feature_param);
  ~ConFeatureExtractor() override;

  // 0 on success, 1 when the resampling finds no distance (no frames).
  Result Extract(const Trace& trace, Frames* frames, FeatureInfo* info) override;
  int GetType() const override;
  virtual Result Extract(const Trace& trace, Frames* frames);
  virtual Result ReadOptions(const FeatureParam& feature_param);

  // Scales the line so that its core zone is about 33 units tall.
  void NormalizeCoreHeight(Trace* trace, Pair<int, int>* band, FeatureInfo* info) const;
  // Removes delay strokes, resamples and joins the strokes, sets the flags.
  bool PrepareTrace(Trace* trace, Pair<int, int>* band, Rect* box, std::vector<int>* hat,
                    std::vector<int>* pen_up, FeatureInfo* info) const;
  bool RemoveDelayStrokes(const Trace& trace, int reference_height, Trace* kept,
                          std::vector<std::pair<int, int>>* hats, FeatureInfo* info) const;
  // Joins the strokes into one pen path, with pen-up points across the gaps
  // longer than 1.5 steps (at most `max_gap` points a gap).
  bool JoinStrokes(const Trace& strokes, double step, Trace* joined, std::vector<int>* pen_up,
                   FeatureInfo* info, int max_gap = kMaxGapFrames) const;
  // Entries JoinStrokes would give for `strokes` at `step` and `max_gap`.
  static size_t CountJoinedFrames(const Trace& strokes, double step,
                                  int max_gap = kMaxGapFrames);
  // The most pen-up points a gap may get at `step` so that the joined line
  // keeps within `max_frames` entries: kMaxGapFrames when it does so anyway
  // (or without a limit), fewer for a line of very many strokes far apart,
  // whose resampling cannot go below a point or two a stroke (0 when even
  // the strokes alone pass the limit).
  static int GapFramesWithin(const Trace& strokes, double step, size_t max_frames);
  void MarkHatPoints(const Trace& joined, const std::vector<std::pair<int, int>>& hats,
                     std::vector<int>* hat) const;
  bool GetPointTimeRanges(const Trace& trace, MutableArray<TimeRange>* ranges) const;
  bool ComputeFrames(const Trace& trace, const Pair<int, int>& band, const std::vector<int>& hat,
                     const Rect& box, const std::vector<int>& pen_up, Frames* frames) const;

  bool disable_using_image_feature() const { return disable_using_image_feature_; }
  int max_height() const { return max_height_; }

 private:
  bool disable_using_image_feature_ = false;
  int max_height_ = -1;
};

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_FEATURES_CON_FEATURE_EXTRACTOR_H
