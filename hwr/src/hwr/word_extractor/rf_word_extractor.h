// varnel::hwr::RfWordExtractor: the word extractor whose gap classifier is a
// random forest. The member WsFeatureExtractor groups the strokes of a line
// and computes one feature vector per gap; the forest's class-1 vote share
// is the gap's break score, and a word ends after every group whose score
// reaches the threshold. The scored mode (option 0x100) turns the same
// scores into a break score per sub-stroke.
#ifndef HWR_SRC_HWR_WORD_EXTRACTOR_RF_WORD_EXTRACTOR_H
#define HWR_SRC_HWR_WORD_EXTRACTOR_RF_WORD_EXTRACTOR_H

#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "hwr/src/cursive/random_forest.h"
#include "hwr/src/hwr/word_extractor/word_extractor.h"
#include "hwr/src/hwr/word_extractor/ws_feature_extractor.h"

namespace varnel {
namespace hwr {

class RfWordExtractor : public WordExtractor {
 public:
  // The resource entry Initialize loads the model from.
  static constexpr char kModelEntry[] = "MultiRecognizer/word_seg_rf.bin";
  // Prefix of the configured "binary" entry.
  static constexpr char kModelDirectory[] = "MultiRecognizer/";
  // Key of the published result record.
  static constexpr char kDataKey[] = "WordExtractor";
  // Fixed bounds of the scored mode: above kScoredHigh a gap counts as a
  // full break, above kScoredLow its score is kept.
  static constexpr double kScoredHigh = 0.98;
  static constexpr double kScoredLow = 0.13;

  RfWordExtractor();
  ~RfWordExtractor() override;
  RfWordExtractor(const RfWordExtractor&) = delete;
  RfWordExtractor& operator=(const RfWordExtractor&) = delete;

  Result Configure(const Setting& setting, const Resources& resources,
                   const std::string& path) override;
  Result Initialize(const Setting& setting, const Resources& resources) override;
  Result LoadModelFile(const std::string& path) override;
  Result Run(const TraceBase<Point>& trace, ModuleDataMap<std::string>* data) override;
  // Writes the score of gap i into group i. kFailure for no features, no
  // groups, more feature vectors than groups, or a forest without the two
  // classes.
  virtual Result ClassifyGaps(const std::vector<std::vector<float>>& features,
                              std::vector<StrokeGroup>* groups);
  // Reads the model; true when it was read whole.
  virtual bool LoadModel(std::istream& stream);
  // Groups and scores the line and cuts it into words after every group
  // whose score reaches the threshold.
  virtual Result GetWordIndexList(const TraceBase<Point>& trace,
                                  std::vector<std::vector<int>>* words,
                                  std::vector<StrokeGroup>* groups);

  // Runs the gap features and the classifier; the last group scores 1.0.
  Result GetWordGroup(const TraceBase<Point>& trace, std::vector<StrokeGroup>* groups);
  // Index mode: fills groups, words, word_trace and stroke_order.
  Result GetWordWithIndice(const TraceBase<Point>& trace);
  // Scored mode: fills groups, stroke_order, sub_stroke_order,
  // sub_stroke_position and break_scores.
  Result GetWordWithScore(const TraceBase<Point>& trace, ModuleDataMap<std::string>* data);
  // Appends the strokes of every word, in word order, to an emptied
  // *word_trace, each closed by a stroke-end entry, and their input indices
  // to *stroke_order. Indices that name no stroke are reported and skipped.
  // Always kSuccess.
  Result BuildWordTrace(const TraceBase<Point>& trace, const std::vector<std::vector<int>>& words,
                        TraceBase<Point>* word_trace, std::vector<int>* stroke_order);
  // Removes the strokes flagged in "ClassifySub" from the groups; a group of
  // flagged strokes only keeps them and they are released. Always kSuccess.
  Result ApplyClassifySub(ModuleDataMap<std::string>* data, std::vector<StrokeGroup>* groups);
  // Replaces every group's stroke indices by the indices of their
  // sub-strokes ("OversegmentStroke"); without that record the groups stay.
  void MapGroupsToSubStrokes(ModuleDataMap<std::string>* data, std::vector<StrokeGroup>* groups);

  // Construction defaults: a forest, the default result record, options 0.
  void Reset();

  const DataType& result() const { return result_; }
  // Lets the result record go (a reader done with it: a long line's
  // word-ordered ink is not held until the next call).
  void ReleaseResult() { result_ = DataType(); }
  // Lets only the record's word-ordered ink go (a reader that reads an
  // equal ink instead).
  void ReleaseWordTrace() { result_.word_trace = TraceBase<Point>(); }
  double threshold() const { return threshold_; }
  void set_threshold(double threshold) { threshold_ = threshold; }
  WsFeatureExtractor& feature_extractor() { return feature_extractor_; }
  const RandomForest& forest() const { return *forest_; }

 protected:
  WsFeatureExtractor feature_extractor_;
  DataType result_;
  double threshold_ = 0.98;
  std::unique_ptr<RandomForest> forest_;
};


}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_WORD_EXTRACTOR_RF_WORD_EXTRACTOR_H
