/*
 * Edits, resets, exchanges and sorts search hypotheses, and does the log-domain arithmetic that
 * needs more than an inline function. Candidates are moved rather than copied, so sorting
 * exchanges list storage instead of duplicating it. Sorting works on integer keys taken from each
 * candidate's score, which must therefore be final before the sort.
 */
#include "hwr/src/cursive/main/candidate.h"

#include <algorithm>
#include <cmath>

#include "hwr/src/base/port/math.h"

namespace varnel {
namespace hwr {
namespace cursive {

// Each list is checked against its own length, so an entry missing from one list is still removed
// from the others.
void Candidate::RemoveEntry(size_t k) {
  if (k < classes.size()) classes.erase(classes.begin() + static_cast<std::ptrdiff_t>(k));
  if (k < class_scores.Size()) class_scores.Erase(k, 1);
  if (k < class_ranges.Size()) class_ranges.Erase(k, 1);
}

void Candidate::AppendEntry(unsigned int cls, const Prob& prob, const TimeRange& range) {
  classes.push_back(cls);
  class_scores.PushBack(prob);
  class_ranges.PushBack(range);
}

// These values must match the member defaults in the class; a field left out here would carry its
// old value into the next use.
void Candidate::Reset() {
  classes.clear();
  class_scores.Clear();
  score = Prob();
  second_score = Prob();
  lm_values.Clear();
  class_ranges.Clear();
  lm_flag1 = false;
  lm_flag2 = true;
  lm_data.clear();
  state = 0;
}

void SwapCandidates(Candidate& a, Candidate& b) noexcept {
  if (&a == &b) return;
  Candidate temp(std::move(a));
  a = std::move(b);
  b = std::move(temp);
}

void ResetCandidateMatrix(uint64_t n, CandidateMatrix* matrix) {
  // Clearing first destroys the old cells; resize alone would keep their candidate lists.
  matrix->data.clear();
  matrix->dims[0] = n;
  matrix->dims[1] = n;
  matrix->data.resize(static_cast<size_t>(n * n));
  for (CandidateCell& cell : matrix->data) cell.second.SetStep(32);
}

float ProbabilityOf(Prob* p) {
  if (p->value >= 0.0f) return p->value;
  const float l = p->log_value;
  float value = 0.0f;
  if (l >= 88.72284f) {
    value = 3.4028235e38f;
  } else if (l > Prob::kLogZero) {
    value = Math::Exp(l);
  }
  p->value = value;
  return value;
}

Prob LogSum(const Prob& a, const Prob& b) {
  if (a.log_value <= Prob::kLogZero) return LogOnly(b.log_value);
  if (b.log_value <= Prob::kLogZero) return LogOnly(a.log_value);
  // Factoring out the larger log keeps the exponent at or below zero, so Exp cannot overflow. For
  // probabilities 0.5 and 0.25, e = 0.5 and the result is -0.693 + 0.405 = -0.288, the log of
  // 0.75.
  const float hi = a.log_value > b.log_value ? a.log_value : b.log_value;
  const float lo = a.log_value > b.log_value ? b.log_value : a.log_value;
  const float e = Math::Exp(lo - hi);
  const double sum = static_cast<double>(hi) + Math::Log(1.0 + static_cast<double>(e));
  return LogOnly(static_cast<float>(sum));
}

Result SortCandidatesByScore(CandidateList& candidates, CandidateSortScratch* scratch) {
  const size_t n = candidates.Size();
  if (n < 2) return kSuccess;
  auto& keyed = scratch->keyed;
  keyed.clear();
  bool sorted = true;
  for (size_t i = 0; i < n; ++i) {
    keyed.emplace_back(CandidateSortKey(candidates[i]), static_cast<uint32_t>(i));
    if (i > 0 && keyed[i].first < keyed[i - 1].first) sorted = false;
  }
  if (sorted) return kSuccess;
  // Key, then original position: the same order as a stable sort by key,
  // without the temporary buffer of std::stable_sort.
  std::sort(keyed.begin(), keyed.end());
  auto& order = scratch->order;
  order.resize(n);
  // order[i] is the old index of the candidate that belongs at i: keys 30, 10, 20 give order 1, 2,
  // 0.
  for (size_t i = 0; i < n; ++i) order[i] = keyed[i].second;
  // Apply the permutation cycle by cycle, moving candidates (storage
  // exchange) instead of copying their lists.
  for (size_t i = 0; i < n; ++i) {
    if (order[i] == i) continue;
    Candidate temp(std::move(candidates[i]));
    size_t j = i;
    while (order[j] != i) {
      const size_t from = order[j];
      candidates[j] = std::move(candidates[from]);
      // Marking the slot as settled lets the outer loop skip it later, so each cycle is rotated
      // once.
      order[j] = static_cast<uint32_t>(j);
      j = from;
    }
    candidates[j] = std::move(temp);
    order[j] = static_cast<uint32_t>(j);
  }
  return kSuccess;
}

Result SortCandidatesByScore(CandidateList& candidates) {
  CandidateSortScratch scratch;
  return SortCandidatesByScore(candidates, &scratch);
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
