#include "hwr/src/base/ink/include/ink/candidate_order.h"

#include <cmath>

namespace varnel {
namespace hwr {

namespace {

// Rank groups in ascending order: 0 scored, 1 not a number, 2 unscored. A
// plain floating-point comparison is no strict weak ordering once a NaN takes
// part, so NaN scores form a group of their own.
int Rank(double score) {
  if (score == Candidate::kInf) return 2;
  if (std::isnan(score)) return 1;
  return 0;
}

}  // namespace

// AscendingScoreCompare is defined inline beside Candidate, where the
// recognizers' sorts use it; it and the unscored mark kInf are also part of
// this library's interface for applications. These references make the
// library hold one definition of each, which its export list then exports.
[[gnu::used]] bool (*const kAscendingScoreCompare)(Candidate const&,
                                                   Candidate const&) = &AscendingScoreCompare;
[[gnu::used]] double const* const kUnscoredMark = &Candidate::kInf;

bool DescendingScoreCompare(Candidate const& a, Candidate const& b) {
  int ra = Rank(a.score), rb = Rank(b.score);
  if (ra != rb) return ra > rb;
  return ra == 0 && a.score < b.score;
}

}  // namespace hwr
}  // namespace varnel
