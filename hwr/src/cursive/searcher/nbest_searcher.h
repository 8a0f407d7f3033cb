// varnel::hwr::cursive::NBestSearcher: the n best character strings of every
// span of word segments of one block of network output frames, found by a
// beam search over character runs with the CTC collapse of frame paths.
#ifndef HWR_SRC_CURSIVE_SEARCHER_NBEST_SEARCHER_H
#define HWR_SRC_CURSIVE_SEARCHER_NBEST_SEARCHER_H

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <utility>
#include <vector>

#include "hwr/src/cursive/main/candidate.h"
#include "hwr/src/cursive/searcher/search_acceptor.h"

namespace varnel {
namespace dnn {
class Dnn;
}
namespace hwr {
namespace cursive {

class Searcher {
 public:
  virtual ~Searcher() = default;
  virtual int GetType() const = 0;
  virtual bool Search() = 0;
  virtual bool IsReady() const = 0;
  virtual void SetNetwork(dnn::Dnn* network) = 0;
  virtual void SetSeparatorClass(int separator) = 0;
  virtual bool SearchWordBlock() = 0;
};

// Operations on candidate lists alone; each keeps the order of the
// candidates it does not remove and returns true.
// Drops the trailing `separator` entry of candidates ending with it and
// removes every other candidate.
bool RequireTrailingSeparator(CandidateList& candidates, int separator);
// Removes candidates without classes or with `separator` among them.
bool DropSeparatorCandidates(CandidateList& candidates, int separator);
// Adds up the scores of candidates with equal classes (and, for paths,
// different frame ranges) into the first of them, then sorts and drops the
// absorbed ones.
bool MergeEqualPaths(CandidateList& candidates);
bool MergeEqualClasses(CandidateList& candidates);
// Shell sort, best score log first (equal scores may change order).
bool ShellSortByScore(CandidateList& candidates);

class NBestSearcher : public Searcher {
 public:
  static constexpr int kRunBeam = 30;
  static constexpr size_t kMaxWordSegments = 10;
  static constexpr float kSeparatorThreshold = 0.02f;
  static constexpr float kBlankThreshold = 0.98f;
  static constexpr float kActivityThreshold = 0.001f;
  static constexpr int kMinExpandBeam = 10;

  using Ranges = std::vector<TimeRange>;

  NBestSearcher() = default;
  ~NBestSearcher() override = default;

  int GetType() const override { return 1; }
  bool Search() override { return SearchWordBlock(); }
  // True when a view is set.
  bool IsReady() const override { return posteriors != nullptr; }
  void SetNetwork(dnn::Dnn* net) override { network = net; }
  void SetSeparatorClass(int separator) override { separator_class = separator; }
  // Searches `block` and rebuilds `matrix`. False, with an empty matrix,
  // when the block, the blank class or the separator class does not fit
  // the view.
  bool SearchWordBlock() override;

  // False when not ready, else the block search.
  bool Run() { return IsReady() && Search(); }

  // Word segments and character runs.
  bool SplitWordSegments(const TimeRange& range, Ranges* segments, bool limit, float threshold);
  bool FindCharacterRuns(const Ranges& segments, const Prob& threshold, std::vector<Ranges>* runs);
  // Maximal stretches of `range` in which class `cls` stays below the
  // threshold; with `limit`, at most 10 (merged across the highest
  // boundaries). An empty range gives one empty run and reads nothing; a
  // class or range outside the view gives the range as one run and false.
  bool FindRuns(const TimeRange& range, int cls, const Prob& threshold, Ranges* runs, bool limit);
  static bool JoinSegments(Ranges* segments);
  static bool LimitSegments(Ranges* segments, std::vector<Prob>* boundaries);

  // Run search and chaining.
  bool SearchRun(const TimeRange& run, const int& excluded, CandidateList& hypotheses);
  bool SearchRun(const TimeRange& run, CandidateList& hypotheses);
  bool CollapsePaths(CandidateList& hypotheses);
  bool CollapsePath(Candidate& candidate) const;
  bool ExpandCandidate(const CandidateList& hypotheses, CandidateList& candidates);

  // Span filters that read the searcher's separator class or acceptor.
  bool StripLeadingSeparator(CandidateList& candidates) const;
  bool StripTrailingSeparators(CandidateList& candidates) const;
  bool KeepAccepted(CandidateList& candidates) const;

  PosteriorView* posteriors = nullptr;
  uint32_t blank_class = 0;
  uint32_t mode = 0;
  uint32_t locale = 74;
  int32_t nbest = 1;
  int32_t separator_class = -1;
  dnn::Dnn* network = nullptr;
  bool last_block = false;
  TimeRange* block = nullptr;
  CandidateMatrix matrix;
  boost::shared_ptr<SearchAcceptor> acceptor;

 protected:
  bool SearchSpan(const Ranges& runs, int separator, bool first, bool last, CandidateList& carry,
                  CandidateList& candidates);
  // The state reached from `state` over `classes`, or -1.
  int32_t Accept(int64_t state, const std::vector<unsigned int>& classes) const;

 private:
  static constexpr size_t kSpareCandidates = 96;
  // Cuts `list` to at most n candidates, parking the cut ones (with their
  // storage) among the spares while there is room.
  void ShrinkList(CandidateList& list, size_t n);
  // Grows `list` to n candidates, taking parked ones first. The added
  // candidates hold stale contents: callers overwrite or reset them.
  bool GrowList(CandidateList& list, size_t n);

  // Work lists reused from call to call.
  CandidateList next_;
  CandidateList hypotheses_;
  std::vector<unsigned int> active_;
  std::vector<std::pair<int32_t, uint32_t>> extensions_;
  std::vector<uint32_t> ranked_;
  CandidateList merged_;
  CandidateList spare_;
  std::vector<Prob> boundaries_;
  CandidateSortScratch sort_scratch_;
};

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_SEARCHER_NBEST_SEARCHER_H
