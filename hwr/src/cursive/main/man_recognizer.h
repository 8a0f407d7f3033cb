// varnel::hwr::cursive::ManRecognizer: the engine's own cursive word
// recognizer. One line of ink goes through a feature extractor, the character
// network and the n-best word search, and comes out as block lattices. The
// multi-recognizer creates one per configured "libcursive" sub-recognizer.
#ifndef HWR_SRC_CURSIVE_MAIN_MAN_RECOGNIZER_H
#define HWR_SRC_CURSIVE_MAIN_MAN_RECOGNIZER_H

#include <map>
#include <string>

#include "hwr/src/cursive/delay_stroke/delay_stroke_classifier.h"
#include "hwr/src/cursive/main/candidate.h"
#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace dnn {
class Dnn;
}
namespace hwr {
class FeatureParam;
namespace cursive {

class FeatureExtractor;
class MultiSearcher;
struct FeatureInfo;

// Word-block spaces: each word block of `groups` (stroke numbers of the
// line, which has `line_strokes` strokes) spans the frame midpoints of its
// strokes (info.ranges, one frame range per extractor stroke, mapped to the
// line's strokes by info.stroke_index when that is not empty); between two
// consecutive spans the frame (from the earlier span's last midpoint to the
// later one's first, both included) with the highest probability of
// `space_class` becomes a certain space (that class 1, every other 0) when
// that probability is above 0.001; the earliest frame wins a tie. Collection
// stops at a block that is empty or starts with an invalid stroke number
// (not below the range count, or with a map not below `line_strokes`), and
// within a block at its first invalid number; a stroke without frames (or
// that the map does not name), or with its midpoint beyond the view, takes
// no part. Nothing outside the view is read or written.
// With `breaks` (see WordBreaks), a gap whose entry L is finite (the
// largest entry of the gaps between two spans, when blocks without a span
// lie between them) is left to the reading instead: when the frame's space
// probability is below p = 1 / (1 + e^-L), it becomes p and every other
// class is scaled to share 1 - p in its proportion, so that the searchers
// see a possible word end there (read as a space or not) and the block
// goes on across it. Such gaps are appended to *uncertain (when given)
// with their frame, verdict (L >= 0), what a certain break would have made
// of them and the frame's probabilities before, in line order. A gap whose
// entry is -infinity is left as it is.
void ForceWordBlockSpaces(const WordGrouping& groups, const FeatureInfo& info, size_t line_strokes,
                          int32_t space_class, PosteriorView* view,
                          const WordBreaks* breaks = nullptr,
                          std::vector<UncertainGapFrame>* uncertain = nullptr);

class ManRecognizer : public LatticeRecognizer {
 public:
  // Frames the network runs for one recognition call: a line gets the share
  // of kCallFrames that its points hold of the ink's (the setting's
  // ink_points), so a call costs at most about kCallFrames frames however
  // many lines it has. Single-character ink gets at most kCharacterFrames.
  // Ordinary writing stays well within both and is read unchanged.
  static constexpr size_t kCallFrames = 3072;
  static constexpr size_t kCharacterFrames = 512;
  // Lines of more frames than this are far beyond a normal one: the heap's
  // free pages go back to the system before their network pass.
  static constexpr size_t kTrimFrames = 1024;
  // Lines of more points than this are far beyond a normal one too: the
  // network's buffers kept from earlier calls (a normal line's) go before
  // their features are made, instead of standing idle beside them.
  static constexpr size_t kLongLinePoints = 8192;
  // The most frames of WarmNetwork's pass.
  static constexpr size_t kWarmFrames = dnn::kKeptPassSteps;

  ManRecognizer();
  ~ManRecognizer() override;
  ManRecognizer(const ManRecognizer&) = delete;
  ManRecognizer& operator=(const ManRecognizer&) = delete;

  // Answers 0; takes no part in recognition.
  Result Reserved() override;
  // Recognizes one line and appends its lattices. Single-character ink (the
  // setting's ink type 0) is read as one character: one lattice of one block
  // whose candidates are the single classes the setting allows.
  Result Run(const TraceBase<Point>* ink, DataMap* data, LineLattice* lattice) override;
  // Reads the module's configuration entry `config_path` from the resource
  // data and builds the components it names.
  Result Initialize(const SettingPtr& setting, const ResourceData& resource_data,
                    const std::string& config_path) override;

  // For the end of set-up: a recognizer of words (one with a lexicon
  // searcher) runs its network once over frames of zeros (one step
  // computed, every buffer made for all of them), as many as a normal line
  // has (up to kWarmFrames, and no more than keep every buffer
  // within the sizes the network keeps whatever pass follows: some 680
  // frames with the cursive package), so that the first recognition of a
  // line finds the network's buffers made and their pages touched, as later
  // ones do, instead of faulting a few megabytes of fresh pages in (most of
  // a line's first-call cost). Nothing for a recognizer without a lexicon
  // (single characters: short ink, whose buffers would stand idle).
  void WarmNetwork();

  const dnn::Dnn* network() const { return network_; }
  const FeatureExtractor* extractor() const { return extractor_; }
  const MultiSearcher& searcher() const { return *searcher_; }

 private:
  bool InitComponents(const std::map<std::string, std::string>& options,
                      const std::string& directory);
  bool CreateFeatureExtractor(const FeatureParam& param);
  // The frame limit of a line (see kCallFrames).
  size_t FrameLimit(const TraceBase<Point>& ink) const;
  bool ApplyClassFilter();
  bool BuildDotLattice(const TraceBase<Point>& ink, LineLattice* lattice) const;

  dnn::Dnn* network_ = nullptr;
  FeatureExtractor* extractor_ = nullptr;
  MultiSearcher* searcher_ = nullptr;
  DelayStrokeClassifier delay_stroke_;
};

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_MAIN_MAN_RECOGNIZER_H
