// Filters, merges and the shell sort of candidate lists.
#include <utility>

#include "hwr/src/cursive/searcher/nbest_searcher.h"

namespace varnel {
namespace hwr {
namespace cursive {
namespace {

// Keeps the candidates for which keep(candidate) is true, in order, moving
// them down instead of copying.
template <class Keep>
void ListKeepIf(CandidateList& candidates, Keep keep) {
  // w never passes r, so a move only overwrites a slot already dealt with. keep runs before the
  // move and may change the candidate, which RequireTrailingSeparator uses.
  size_t w = 0;
  for (size_t r = 0; r < candidates.Size(); ++r) {
    if (!keep(candidates[r])) continue;
    if (w != r) candidates[w] = std::move(candidates[r]);
    ++w;
  }
  candidates.Resize(w);
}

bool ListIsClass(unsigned int cls, int64_t separator) {
  // Compared in 64 bits so that a negative separator matches no class; as a 32-bit unsigned value,
  // -1 would equal the largest class number.
  return static_cast<int64_t>(cls) == separator;
}

Prob ListDeadScore() {
  Prob p;
  p.value = Prob::kLogZero;
  p.log_value = Prob::kLogZero;
  p.extra_log_value = Prob::kLogZero;
  return p;
}

bool ListRangesDiffer(const Candidate& a, const Candidate& b) {
  if (a.class_ranges.Size() != b.class_ranges.Size()) return true;
  for (size_t k = 0; k < a.class_ranges.Size(); ++k) {
    if (!(a.class_ranges[k] == b.class_ranges[k])) return true;
  }
  return false;
}

template <class Equal>
void ListMergeEqual(CandidateList& candidates, Equal equal) {
  const size_t n = candidates.Size();
  if (n <= 1) return;
  size_t absorbed = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    // An absorbed candidate must not absorb others. With frame ranges X, Y, X under the path test,
    // the first takes in the second and the third stays; without this line the dead second would
    // take in the third.
    if (candidates[i].score.log_value == Prob::kLogZero) continue;
    for (size_t j = i + 1; j < n; ++j) {
      // An absorbed candidate is not absorbed again: with the path test,
      // which is not transitive, that would count it twice and cut a live
      // candidate off the list.
      if (candidates[j].score.log_value == Prob::kLogZero) continue;
      if (!equal(candidates[i], candidates[j])) continue;
      // The earlier candidate survives with its own classes and ranges and gains the other's
      // probability: 0.2 and 0.1 become 0.3.
      candidates[i].score = LogSum(candidates[i].score, candidates[j].score);
      candidates[i].second_score = LogSum(candidates[i].second_score, candidates[j].second_score);
      candidates[j].score = ListDeadScore();
      candidates[j].second_score = ListDeadScore();
      ++absorbed;
    }
  }
  if (absorbed > 0) {
    // Sorting by falling score brings the dead entries to the end, where the resize cuts off as
    // many as were absorbed. A list in which nothing merged keeps its order.
    ShellSortByScore(candidates);
    candidates.Resize(n - absorbed);
  }
}

}  // namespace

bool RequireTrailingSeparator(CandidateList& candidates, int separator) {
  ListKeepIf(candidates, [separator](Candidate& c) {
    if (c.classes.empty() || !ListIsClass(c.classes.back(), separator)) return false;
    // Removes just one separator, so a candidate that was only a separator stays in the list with
    // no classes.
    c.RemoveEntry(c.classes.size() - 1);
    return true;
  });
  return true;
}

bool DropSeparatorCandidates(CandidateList& candidates, int separator) {
  ListKeepIf(candidates, [separator](const Candidate& c) {
    // Candidates without classes are dropped too, not only those holding a separator.
    if (c.classes.empty()) return false;
    for (unsigned int cls : c.classes) {
      if (ListIsClass(cls, separator)) return false;
    }
    return true;
  });
  return true;
}

bool MergeEqualPaths(CandidateList& candidates) {
  ListMergeEqual(candidates, [](const Candidate& a, const Candidate& b) {
    // Candidates that agree in both classes and ranges are left apart; only differing ranges make
    // two of them merge.
    return a.classes == b.classes && ListRangesDiffer(a, b);
  });
  return true;
}

bool MergeEqualClasses(CandidateList& candidates) {
  ListMergeEqual(candidates,
                 [](const Candidate& a, const Candidate& b) { return a.classes == b.classes; });
  return true;
}

bool ShellSortByScore(CandidateList& candidates) {
  const size_t n = candidates.Size();
  // An empty list has to leave here, because n - 1 would wrap below.
  if (n <= 1) return true;
  size_t h = 1;
  while (h < (n - 1) / 3) h = 3 * h + 1;
  while (h > 0) {
    for (size_t i = h; i < n; ++i) {
      for (size_t j = i;
           j >= h && candidates[j - h].score.log_value <= candidates[j].score.log_value; j -= h) {
        SwapCandidates(candidates[j - h], candidates[j]);
      }
    }
    // Steps back through the same gaps; 20 candidates are sorted with gaps 13, 4 and 1, and then h
    // becomes 0.
    h = (h - 1) / 3;
  }
  return true;
}

bool NBestSearcher::StripLeadingSeparator(CandidateList& candidates) const {
  for (Candidate& c : candidates) {
    // At most one leading separator goes, while the trailing ones below are all removed. Neither
    // method drops a candidate that ends up empty.
    if (!c.classes.empty() && ListIsClass(c.classes[0], separator_class)) c.RemoveEntry(0);
  }
  return true;
}

bool NBestSearcher::StripTrailingSeparators(CandidateList& candidates) const {
  for (Candidate& c : candidates) {
    while (!c.classes.empty() && ListIsClass(c.classes.back(), separator_class)) {
      c.RemoveEntry(c.classes.size() - 1);
    }
  }
  return true;
}

bool NBestSearcher::KeepAccepted(CandidateList& candidates) const {
  // Without an acceptor there is no final state to ask for, and the list stays as it is.
  if (!acceptor) return true;
  const SearchAcceptor& automaton = *acceptor;
  ListKeepIf(candidates, [&automaton](const Candidate& c) { return automaton.IsFinal(c.state); });
  return true;
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
