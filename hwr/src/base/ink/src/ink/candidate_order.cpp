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

bool DescendingScoreCompare(Candidate const& a, Candidate const& b) {
  int ra = Rank(a.score), rb = Rank(b.score);
  if (ra != rb) return ra > rb;
  return ra == 0 && a.score < b.score;
}

}  // namespace hwr
}  // namespace varnel
