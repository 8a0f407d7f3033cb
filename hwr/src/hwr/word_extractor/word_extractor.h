// varnel::hwr::WordExtractor: splits the ink of one text line into words and
// publishes the result record under "WordExtractor" in the line's module
// data map. The multi-recognizer creates one extractor, configures it once
// and runs it once per line.
#ifndef HWR_SRC_HWR_WORD_EXTRACTOR_WORD_EXTRACTOR_H
#define HWR_SRC_HWR_WORD_EXTRACTOR_WORD_EXTRACTOR_H

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "hwr/src/base/common/accessor.h"
#include "hwr/src/base/common/result.h"
#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"
#include "hwr/src/hwr/module/internal_setting.h"
#include "hwr/src/hwr/module/module.h"
#include "hwr/src/hwr/module/module_data_map.h"
#include "hwr/src/hwr/word_extractor/make_blocks.h"

namespace varnel {
namespace hwr {

// Option bits of the word extractors.
// Scored mode: break scores per sub-stroke instead of words.
constexpr uint32_t kWordExtractScored = 0x100;
// In the scored mode, leave the gap scores out of break_scores.
constexpr uint32_t kWordExtractNoGapScores = 0x1;

class WordExtractor : public ModuleBase {
 public:
  // The extractor's result, published under "WordExtractor".
  struct DataType {
    double full_score = 1.0;
    double high_score = 0.98;
    double low_score = 0.13;
    double break_threshold = 0.98;
    // The line's stroke groups with their break scores.
    std::vector<StrokeGroup> groups;
    // Index mode: per word, the ascending stroke indices of its strokes.
    std::vector<std::vector<int>> words;
    // Index mode: the line's strokes re-ordered word by word.
    TraceBase<Point> word_trace;
    // For every stroke of word_trace (or every index of the scored order),
    // its index in the input trace.
    std::vector<int> stroke_order;
    // Scored mode: the sub-stroke indices in group order.
    std::vector<int> sub_stroke_order;
    // Scored mode: entry j is the position of sub-stroke j in
    // sub_stroke_order, kAbsent when it is not there.
    std::vector<int> sub_stroke_position;
    // One vector per gap between consecutive groups.
    std::vector<std::vector<float>> gap_features;
    // Scored mode: one break score per position of sub_stroke_order.
    std::vector<float> break_scores;

    static constexpr int kAbsent = 2147483647;

    // Empties every list and the trace; the four scores stay.
    void Clear() {
      groups.clear();
      words.clear();
      word_trace.Clear();
      stroke_order.clear();
      sub_stroke_order.clear();
      sub_stroke_position.clear();
      gap_features.clear();
      break_scores.clear();
    }
  };

  using Resources = boost::shared_ptr<DataBlockMap>;
  using Setting = boost::shared_ptr<InternalSettingBase>;

  WordExtractor() = default;
  ~WordExtractor() override = default;

  // Keeps both pointers and applies the configuration entry at `path` of
  // the resources ("binary": the model entry under "MultiRecognizer/",
  // "threshold": the break threshold).
  virtual Result Configure(const Setting& setting, const Resources& resources,
                           const std::string& path) = 0;
  // Keeps both pointers and loads the model from the fixed resource entry.
  virtual Result Initialize(const Setting& setting, const Resources& resources) = 0;
  // Loads the model from a file.
  virtual Result LoadModelFile(const std::string& path) = 0;
  // Extracts the words of one line and stores a copy of the result record in
  // *data under "WordExtractor".
  virtual Result Run(const TraceBase<Point>& trace, ModuleDataMap<std::string>* data) = 0;

  uint32_t options() const { return options_; }
  void set_options(uint32_t options) { options_ = options; }
  const Resources& resources() const { return resources_; }
  const Setting& setting() const { return setting_; }

 protected:
  Resources resources_;
  Setting setting_;
  uint32_t options_ = 0;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_WORD_EXTRACTOR_WORD_EXTRACTOR_H
