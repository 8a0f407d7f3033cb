// varnel::hwr::MultiRecognizer: the recognizer module ("MultiRecognizer" in
// the category "Recognizer") that reads a line with several word recognizers
// at once and fuses their readings.
//
// Set-up reads "MultiRecognizer/multi.ini" from the resource package:
//   aligner                "whitespace_alignment" -> the block aligner
//   combiner               "simplefusion_combiner" -> the result combiner
//   libcursive             comma-separated engine configuration names: one
//                          cursive recognizer per name, configured from
//                          "MultiRecognizer/<name>"
//   libsegcursive          names taken alike; no recognizer of this kind
//                          exists, so set-up fails at its first name
//   word_segmenter         file under "MultiRecognizer/" of the word
//                          extractor's configuration (its "binary" entry
//                          with extension "bin" selects the random-forest
//                          extractor, anything else the network one). With
//                          the random-forest extractor, that file may also
//                          name uncertain word gaps, which the reading
//                          decides (see UncertainGaps): "uncertain_low",
//                          "uncertain_high" (the band of gap scores),
//                          "uncertain_gaps" (at most so many a line).
//   use_reorderer          "true" -> word-order stroke reordering first
//   disable_stroke_reorder "true" -> no layout stroke reordering
// The keys are acted on in ascending key order; other keys are ignored. The
// sentence searcher is the language-model searcher when a lexical unit is
// attached (the setting's default-symbols flag is false), the optimal-path
// searcher otherwise or when the language model cannot be loaded.
//
// Per line (Run): the ink is copied; the optional word-order reorderer runs
// on the copy; then either the word extractor splits it into words (the
// sub-recognizers read the word-ordered ink and the word grouping) or the
// strokes are put into layout order. Every sub-recognizer runs on a thread of
// its own; their line lattices are aligned into chunks, the candidate scores
// compressed (cube root on the scale of 5000) and the chunks fused into the
// line lattice, whose stroke indices are mapped back to the line's own
// numbering. SearchSentence turns that lattice into the line's sentences.
//
// Threads: one POSIX thread per sub-recognizer and line, all joined before
// Run goes on. The workers only read the ink, the data map, the word
// grouping, the setting and the resource data; each writes only its own
// sub-recognizer and its own result entry. One caller at a time drives the
// module.
#ifndef HWR_SRC_HWR_RECOGNIZER_MULTI_MULTI_RECOGNIZER_H
#define HWR_SRC_HWR_RECOGNIZER_MULTI_MULTI_RECOGNIZER_H

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

#include "hwr/src/hwr/module/stage_interfaces.h"
#include "hwr/src/hwr/preprocessor/trace_reorderer.h"
#include "hwr/src/hwr/recognizer/multi/block_aligner.h"
#include "hwr/src/hwr/recognizer/multi/combiner.h"
#include "hwr/src/hwr/recognizer/reco_block.h"
#include "hwr/src/hwr/word_extractor/word_extractor.h"

namespace varnel {
namespace hwr {

class MultiRecognizer : public Recognizer {
 public:
  // Word gaps that the reading decides. The word extractor's forest scores
  // every gap between the line's stroke groups and breaks words where the
  // score reaches its threshold; a score near the threshold is a weak
  // verdict either way. The gaps scoring in [low, high) -- at most `most`
  // of a line, those nearest the threshold first -- become gaps of the
  // word grouping whose break is uncertain: the cursive recognizer reads
  // the words both ending there and going on, and where the lexicon knows
  // one reading's words and not the other's, that reading is taken; else
  // the forest's verdict stands. The other gaps stay as the forest decided.
  // `most` 0 (the default): none. A line of more points than the cursive
  // recognizer's long line has none either.
  struct UncertainGaps {
    double low = 0.0;
    double high = 0.0;
    size_t most = 0;
  };
  // The most uncertain gaps a configuration may ask for a line: each widens
  // the stretch of a line that the searchers read as one.
  static constexpr size_t kMostUncertainGaps = 8;
  // The bound of an uncertain gap's log-odds (WordBreaks): a word end is
  // then given a probability from 0.029 to 0.971, always one that the
  // searchers see.
  static constexpr double kUncertainOddsBound = 3.5;

  // From the extractor's record (its groups with their scores, its words
  // cut at `threshold`): *grouping gets the line's words cut at the certain
  // breaks (score >= threshold, not among the uncertain gaps) and at the
  // uncertain gaps, as positions in the word-ordered ink, and *breaks one
  // entry per gap between them: +infinity for a certain break; for an
  // uncertain one ln(s / (1 - s)) - ln(t / (1 - t)) of the gap's score s and
  // the threshold t, within +-kUncertainOddsBound. False, both left as they
  // are, when the record's groups and words do not agree or the threshold
  // is not inside (0, 1).
  static bool SplitAtUncertainGaps(const WordExtractor::DataType& record, double threshold,
                                   const UncertainGaps& gaps, WordGrouping* grouping,
                                   WordBreaks* breaks);

  // Resource entry of the configuration, and the prefix of every entry it
  // names.
  static constexpr char kDirectory[] = "MultiRecognizer/";
  static constexpr char kConfigName[] = "multi.ini";
  // Scale of the raw candidate scores.
  static constexpr double kMaxScore = 5000.0;

  MultiRecognizer();
  ~MultiRecognizer() override;
  MultiRecognizer(const MultiRecognizer&) = delete;
  MultiRecognizer& operator=(const MultiRecognizer&) = delete;

  // Recognizes one line into the line lattice member; `readings` is not
  // touched. Single-character ink (ink type 0) takes the same road: the
  // sub-recognizers read the ink type themselves. kFailure (logged) when a
  // step fails or when nothing was recognized.
  Result Run(TraceBase<Point>* line, DataMap* data, Readings* readings) override;
  // Initialize with the path "MultiRecognizer/multi.ini".
  Result Initialize(const SettingPtr& setting, const ResourceData& resource_data) override;
  // Runs the sentence searchers in order on the line lattice of the last
  // Run, writing into `readings`; kFailure at the first that fails.
  Result SearchSentence(Readings* readings) override;
  // Sets the module up from the configuration entry `path`. 0 on success;
  // 1 for a missing or unreadable configuration, an empty engine list, a
  // word extractor that cannot be set up, a missing aligner or combiner or
  // sentence searchers that cannot be initialized; 6 when a sub-recognizer
  // cannot be created. A repeated call replaces the sub-recognizers.
  virtual Result Initialize(const SettingPtr& setting, const ResourceData& resource_data,
                            const std::string& path);
  // Creates and initializes the sub-recognizer of `kind` for the engine
  // configuration `name`; empty when the kind has no recognizer or its
  // Initialize fails. Only "libcursive" has one (the cursive recognizer).
  virtual boost::shared_ptr<LatticeRecognizer> CreateSubRecognizer(const std::string& kind,
                                                                    const std::string& name);

  // Runs every sub-recognizer on its own thread over `ink` and fuses their
  // line lattices into `*lattice`. kFailure (logged) without sub-recognizers,
  // when none delivers a lattice, or when alignment or fusion fails.
  Result Recognize(const TraceBase<Point>& ink, DataMap* data, LineLattice* lattice);

  // The compressed score: trunc(5000 * (s / 5000)^(1/3)) for a positive
  // score s (taken in single precision), 0 for any other. An unscored
  // candidate (Candidate::kInf) stays unscored, and no score is compressed
  // up to kInf or beyond.
  static double CompressScore(double score);
  // CompressScore on every candidate of every lattice of `aligned`.
  static void CompressScores(LatticeResultSet* aligned);

  const boost::shared_ptr<WordExtractor>& word_extractor() const { return word_extractor_; }
  const WordGrouping& word_grouping() const { return word_grouping_; }
  const WordBreaks& word_breaks() const { return word_breaks_; }
  const UncertainGaps& uncertain_gaps() const { return uncertain_gaps_; }
  const std::vector<std::string>& engine_names() const { return engine_names_; }
  const std::string& recognizer_kind() const { return recognizer_kind_; }
  const std::vector<boost::shared_ptr<LatticeRecognizer>>& sub_recognizers() const {
    return sub_recognizers_;
  }
  const boost::shared_ptr<Combiner>& combiner() const { return combiner_; }
  const boost::shared_ptr<BlockAligner>& aligner() const { return aligner_; }
  const boost::shared_ptr<TraceReorderer>& reorderer() const { return reorderer_; }
  const SentenceSearcherManager& sentence_searchers() const { return sentence_searchers_; }
  const LineLattice& line_lattice() const { return line_lattice_; }
  bool stroke_reorder_disabled() const { return stroke_reorder_disabled_; }

 private:
  // Sets up the word extractor from the configuration file `file`.
  bool SetUpWordExtractor(const std::string& file);
  // Creates the sentence searcher and initializes it; false when neither
  // searcher can be initialized.
  bool SetUpSentenceSearcher();
  // Recognition through the word extractor; the lattice indices come back
  // in the numbering of `ink`. `*copy` (which `ink` may be) is emptied, its
  // storage freed, once the words are extracted.
  Result RunWithWords(const TraceBase<Point>& ink, TraceBase<Point>* copy, DataMap* data);
  // Reads a short word of its own once when its sub-recognizers are all
  // cursive recognizers (the end of Initialize), and has them make their
  // networks' buffers of a line, so that the first call does not pay for
  // memory and threads the later ones find ready.
  void WarmUp();

  boost::shared_ptr<WordExtractor> word_extractor_;
  WordGrouping word_grouping_;
  WordBreaks word_breaks_;  // empty: every gap of the grouping is certain
  UncertainGaps uncertain_gaps_;
  std::vector<std::string> engine_names_;
  std::string recognizer_kind_;
  std::vector<boost::shared_ptr<LatticeRecognizer>> sub_recognizers_;
  boost::shared_ptr<Combiner> combiner_;
  boost::shared_ptr<BlockAligner> aligner_;
  boost::shared_ptr<TraceReorderer> reorderer_;
  SentenceSearcherManager sentence_searchers_;
  LineLattice line_lattice_;
  bool stroke_reorder_disabled_ = false;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_RECOGNIZER_MULTI_MULTI_RECOGNIZER_H
