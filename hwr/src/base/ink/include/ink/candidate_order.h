// Orderings of recognition candidates by score, for sorting candidate lists.
// AscendingScoreCompare lives beside Candidate itself.
#ifndef HWR_SRC_BASE_INK_INCLUDE_INK_CANDIDATE_ORDER_H_
#define HWR_SRC_BASE_INK_INCLUDE_INK_CANDIDATE_ORDER_H_

#include "hwr/src/base/ink/candidate.h"

namespace varnel {
namespace hwr {

// Unscored candidates (score Candidate::kInf) first, then candidates whose
// score is not a number, then scored ones with the smaller score first. A
// strict weak ordering, so sorting with it is defined.
bool DescendingScoreCompare(Candidate const& a, Candidate const& b);

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_BASE_INK_INCLUDE_INK_CANDIDATE_ORDER_H_
