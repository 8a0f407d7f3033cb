// The records through which the cursive recognizer's stages hand over
// probabilities and hypotheses: the read view over the network's per-frame
// class probabilities, one character-string hypothesis (Candidate), the
// candidate matrix of one block of frames, and the score order of candidate
// lists.
#ifndef HWR_SRC_CURSIVE_MAIN_CANDIDATE_H
#define HWR_SRC_CURSIVE_MAIN_CANDIDATE_H

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/common/assoc_array.h"
#include "hwr/src/base/common/result.h"
#include "hwr/src/cursive/main/time_range.h"
#include "hwr/src/dnn/log_wrapper.h"
#include "hwr/src/dnn/tensor.h"

namespace varnel {
namespace hwr {
namespace cursive {

using Prob = LogWrapper<float>;

// A frames x classes view of the network output; owns nothing. Element
// (t, c) is data[t * classes + c].
struct PosteriorView {
  Prob* data = nullptr;
  Prob* data_end = nullptr;
  uint64_t frames = 0;
  uint64_t classes = 0;

  // A view over `frames` x `classes` elements from `first`.
  static PosteriorView Over(Prob* first, uint64_t frames, uint64_t classes) {
    return PosteriorView{first, first + frames * classes, frames, classes};
  }
  // Unchecked element access.
  Prob& At(uint64_t t, uint64_t c) const { return data[t * classes + c]; }
  // True when frame t and class c lie inside the view.
  bool Holds(uint64_t t, uint64_t c) const { return t < frames && c < classes; }
};

// A gap of a line that the reading decides (see WordBreaks): the frame at
// which a word end may be read, and the word extractor's verdict (true: a
// word end).
struct UncertainGapFrame {
  uint64_t frame = 0;
  bool split = false;
  // What the word extractor alone would have made of the gap: a certain
  // space at the frame.
  bool forced = false;
  // The frame's class probabilities before the gap was opened to the
  // reading.
  std::vector<Prob> original;
};

// One hypothesis of the search. Copies are deep; moves and Swap exchange
// storage without copying elements.
struct Candidate {
  Candidate() {
    class_scores.SetStep(32);
    lm_values.SetStep(32);
    class_ranges.SetStep(32);
  }
  Candidate(const Candidate&) = default;
  Candidate& operator=(const Candidate&) = default;
  Candidate(Candidate&&) noexcept = default;
  Candidate& operator=(Candidate&&) noexcept = default;
  ~Candidate() = default;

  // Removes entry k of classes, class_scores and class_ranges together.
  void RemoveEntry(size_t k);
  // Appends one entry to the three per-class lists.
  void AppendEntry(unsigned int cls, const Prob& prob, const TimeRange& range);
  size_t Length() const { return classes.size(); }
  // Empties the lists and restores the default scalar fields, keeping the
  // lists' storage for reuse.
  void Reset();

  std::vector<unsigned int> classes;
  MutableArray<Prob> class_scores;
  Prob score;
  Prob second_score;
  MutableArray<float> lm_values;
  MutableArray<TimeRange> class_ranges;
  bool lm_flag1 = false;
  bool lm_flag2 = true;
  std::vector<float> lm_data;
  int32_t state = 0;
};

// Exchanges the whole contents of two candidates.
void SwapCandidates(Candidate& a, Candidate& b) noexcept;

using CandidateList = MutableArray<Candidate>;
using CandidateCell = Pair<TimeRange, CandidateList>;
// dims[0] = n segments, dims[1] = row stride; cell (i, j) at i * dims[1] + j.
using CandidateMatrix = MatrixBase<std::vector<CandidateCell>, 2>;
using CandidateMatrices = MutableArray<CandidateMatrix>;

// Replaces the matrix by an n x n matrix of empty cells with range (0, 0).
void ResetCandidateMatrix(uint64_t n, CandidateMatrix* matrix);
inline CandidateCell& CellAt(CandidateMatrix& m, uint64_t i, uint64_t j) {
  return m.data[i * m.dims[1] + j];
}
inline const CandidateCell& CellAt(const CandidateMatrix& m, uint64_t i, uint64_t j) {
  return m.data[i * m.dims[1] + j];
}

// Probability arithmetic of the search, on log fields; the value field of
// every result is -1 (not computed). The small ones are inline: the search
// calls them for every extension of every frame.
// A score with value -1, the given log and the log-zero third field.
inline Prob LogOnly(float log_value) {
  Prob p;
  p.value = -1.0f;
  p.log_value = log_value;
  p.extra_log_value = Prob::kLogZero;
  return p;
}
// Product: the sum of the logs, or log zero when either is log zero.
inline Prob LogProduct(const Prob& a, const Prob& b) {
  if (a.log_value <= Prob::kLogZero || b.log_value <= Prob::kLogZero) {
    return LogOnly(Prob::kLogZero);
  }
  return LogOnly(a.log_value + b.log_value);
}
// Sum: hi + ln(1 + e^(lo - hi)); a log-zero operand gives the other one.
Prob LogSum(const Prob& a, const Prob& b);
// The probability of `p`: its value, or when that has not been computed
// (negative) e^log (the largest float from a log of 88.72284 on, 0 for log
// zero), which is then stored as its value.
float ProbabilityOf(Prob* p);

// Sort key of a score: -1e7 x its log truncated to int, saturating at
// 2147483647; 0 for a negative result or NaN. Smaller is better.
inline int32_t ScoreSortKey(const Prob& score) {
  const float k = score.log_value * -10000000.0f;
  if (std::isnan(k)) return 0;
  if (k >= 2147483648.0f) return 2147483647;
  if (k <= 0.0f) return 0;
  return static_cast<int32_t>(k);
}
// Sort key of a candidate: the key of its score.
inline int32_t CandidateSortKey(const Candidate& candidate) {
  return ScoreSortKey(candidate.score);
}

// Scratch storage of SortCandidatesByScore, reused across calls so that a
// search sorts without allocating once the buffers have grown.
struct CandidateSortScratch {
  std::vector<std::pair<int32_t, uint32_t>> keyed;
  std::vector<uint32_t> order;
};

// Orders the list by ascending sort key (best first), stable for equal keys.
// Always kSuccess.
Result SortCandidatesByScore(CandidateList& candidates, CandidateSortScratch* scratch);
Result SortCandidatesByScore(CandidateList& candidates);

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_MAIN_CANDIDATE_H
