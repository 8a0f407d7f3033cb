// varnel::hwr::cursive::MultiSearcher: the n-best searchers of one cursive
// recognizer and the settings they share. It reads the searchers' keys of the
// cursive configuration, creates the searchers, cuts a line's network output
// into search blocks and collects one candidate matrix per block.
//
// Configuration keys (texts of the cursive configuration's option map):
//   "search_acceptor"  entry (relative to the configuration's directory) of a
//                      search acceptor (docs/search_acceptor_format.md),
//                      shared by every searcher.
//   "ligature_class"   "no_ligature" (the default) or "2_ligature".
//   "oov_penalty"      factor (> 0, default 1.0) by which the language-model
//                      searchers multiply the probability of a word outside
//                      their dictionary.
//   "length_bonus"     natural log (>= 0, default 0) that the language-model
//                      searchers add per character to the value of a word
//                      of their dictionary (see lm_nbest_searcher.h).
//   "disable_using_search_block"
//                      exactly "true": search-block mode 2 (the whole line is
//                      one block and there is no word separator); anything
//                      else: mode 1.
//   "searchers"        the searchers to create, comma separated, in order:
//                      "nbest" (plain n-best search) and "lm" (language-model
//                      search; for Korean the Hangul variant). Absent: "nbest".
//   "language_model"   entry name N of the language model the "lm" searcher
//                      reads: the dictionary N + ".dict" and the bigram model
//                      N + ".hlm" (docs/language_model_format.md). Required
//                      when "lm" is listed.
// Unknown values, unreadable entries and a search acceptor whose class count
// differs from the network's make Initialize fail with a log.
//
// Search blocks (mode 1 with a separator class): the line is cut after every
// frame at which the separator class is certain (probability 1, as the
// recognizer forces it between word blocks) and which lies between the first
// and the last stroke frame; a stretch of certain separators is one cut. Each
// block then ends with a separator frame except the last, which is what the
// searchers expect of a block that does not end the line.
#ifndef HWR_SRC_CURSIVE_SEARCHER_MULTI_SEARCHER_H
#define HWR_SRC_CURSIVE_SEARCHER_MULTI_SEARCHER_H

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/common/hangul_code.h"
#include "hwr/src/cursive/main/candidate.h"
#include "hwr/src/cursive/searcher/nbest_searcher.h"
#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace hwr {
namespace cursive {

class SearchLanguageModel;

class MultiSearcher {
 public:
  static constexpr int32_t kMaxNBest = 30;
  // Search-block modes.
  static constexpr int32_t kUseSearchBlock = 1;
  static constexpr int32_t kNoSearchBlock = 2;
  // "ligature_class" values.
  static constexpr int32_t kNoLigature = 0;
  static constexpr int32_t kTwoLigatures = 2;
  // The fewest letters written apart that JoinLoneLetters joins.
  static constexpr uint64_t kLoneLetterRun = 3;

  MultiSearcher();
  ~MultiSearcher();
  MultiSearcher(const MultiSearcher&) = delete;
  MultiSearcher& operator=(const MultiSearcher&) = delete;

  // Reads the keys above from `options`, resolves entries as
  // directory + "/" + value in `resource`, and replaces the searchers. 0 on
  // success (at least one searcher held), 1 (logged) on failure, with no
  // searcher held.
  int Initialize(dnn::Dnn* network, const std::map<std::string, std::string>& options,
                 const std::string& directory, const SettingPtr& setting,
                 const ResourceData& resource);

  // Searches every block of the line (see above) with every searcher and
  // appends one candidate matrix per block to *matrices. `ranges` are the
  // strokes' frame ranges. With several searchers the first one's matrix is
  // kept and the candidates of the others are merged into its cells (a
  // language-model searcher's copy of a word replaces the plain one; the
  // cell is ordered by score and cut to 30). 0 on success; 1 when a
  // searcher fails (what was appended stays) or nothing can be searched.
  int Run(const MutableArray<TimeRange>& ranges, const PosteriorView& view,
          CandidateMatrices* matrices);

  // Single-character ink: the whole of `view` spells exactly one of
  // `classes`. Appends one matrix of one cell over all frames whose
  // candidates are those classes, each scored by the probability that the
  // frames spell it alone (blanks, the class on one or more frames, blanks),
  // best first, at most kMaxNBest; a class of probability zero, or one that
  // the search acceptor does not take as a whole token sequence, is left out.
  // 0 on success; 1 when nothing can be searched or no class remains.
  int RunOneCharacter(const PosteriorView& view, const std::vector<unsigned int>& classes,
                      CandidateMatrices* matrices);

  // The blocks Run searches for `view` (exposed for tests).
  void FindBlocks(const MutableArray<TimeRange>& ranges, const PosteriorView& view,
                  std::vector<TimeRange>* blocks) const;

  // Deletes every searcher.
  void ClearSearchers();

  // Gaps of the line that the reading decides, in line order (set before
  // Run, which empties it). Run first reads each block that holds such a
  // gap with the gap open (the block goes on across the gap's frame, where
  // a word may end). A gap is then split where the first candidates of the
  // words on either side are both dictionary words and that of the word
  // across it is an unknown word (two characters or more); joined where the
  // word across it is a dictionary word and a side's is an unknown word;
  // where all three are dictionary words, read as the network reads the
  // same frames better (the two words or the one); otherwise it is what the
  // word extractor made of it. Letters written apart are joined where they
  // spell a dictionary word (JoinLoneLetters). Then the line is read as
  // always, the split gaps certain spaces and the joined ones as the network
  // gave their frames (a frame that a certain break cut stays cut). Without a
  // language-model searcher every gap is what the word extractor made of it.
  std::vector<UncertainGapFrame> uncertain_gaps;

  MutableArray<NBestSearcher*> searchers;
  int32_t separator_class = -1;
  int32_t search_block_mode = kUseSearchBlock;
  float oov_penalty = 1.0f;
  float length_bonus = 0.0f;
  HangulEncoding encoding{-1, 0, 0};
  int32_t ligature_class = kNoLigature;
  int32_t ligature_count = 2;

 private:
  // *loaded_model: the language model loaded for the "lm" searchers, if any.
  bool CreateSearchers(const std::map<std::string, std::string>& options,
                       const std::string& directory, const SettingPtr& setting,
                       const ResourceData& resource,
                       boost::shared_ptr<SearchLanguageModel>* loaded_model);
  void MergeInto(const CandidateMatrix& from, bool replace, CandidateMatrix* into);
  // Runs every searcher over blocks_[b] and merges their matrices into
  // *merged; false when a searcher fails.
  bool SearchBlock(size_t b, CandidateMatrix* merged);
  // Cuts view_ into blocks and searches every block into *matrices.
  int SearchBlocks(const MutableArray<TimeRange>& ranges, CandidateMatrices* matrices);
  // Decides the gaps whose frames lie inside `block` at a word segment end
  // of `matrix` (the block's reading): *decisions entry k becomes 1 (split)
  // or 2 (joined) for gaps[k]; undecided entries are left.
  void DecideUncertainGaps(const std::vector<UncertainGapFrame>& gaps, const TimeRange& block,
                           const CandidateMatrix& matrix, std::vector<int>* decisions) const;

  // Letters written apart ("M a y" for "May"): a lower-case letter read
  // alone that is no word alone (any but "a") is joined with the letters
  // around it when the longest run of at least kLoneLetterRun segments
  // holding it, each read as one letter (the first of either case, the
  // others lower case) and parted only by gaps of the line's uncertain
  // gaps, reads as a dictionary word: the gaps inside the run become joined,
  // whatever the other rules made of them. `gap_after[k]` is the index of the
  // gap that ends segment k, or decisions->size() when that is no such gap.
  // Runs of capitals or digits ("G H I J K", "1 2 3"), and two letters
  // ("p q"), are left: they are often written apart on purpose.
  void JoinLoneLetters(const CandidateMatrix& matrix, const std::vector<size_t>& gap_after,
                       std::vector<int>* decisions) const;

  PosteriorView view_;
  std::vector<TimeRange> blocks_;
  CandidateSortScratch sort_scratch_;
};

// The first class whose label is exactly `label`, or -1.
int32_t FindLabelClass(const dnn::Dnn& network, const std::wstring& label);

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_SEARCHER_MULTI_SEARCHER_H
