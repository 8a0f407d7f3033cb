// varnel::hwr::Combiner: fuses the aligned chunks of several sub-recognizers
// into one line lattice.
//
// Output lattice c pools, cell by cell, the candidates of every lattice of
// chunk c. Within each cell, candidates with equal texts are merged by adding
// their scores; every surviving score is then divided by R (the number of
// sub-recognizers, the lattice count of chunk 0) and truncated toward zero,
// so a sub-recognizer that proposes nothing for a text counts as 0. Each list
// is sorted best first (AscendingScoreCompare) and cut at the first score of
// exactly 0; a list whose best score is 0 keeps that candidate alone, scored 1.
//
// MergeCandidates reaches AddScore and AverageScore through the virtual
// table, so a derived class can change the fusion arithmetic alone.
//
// The combiner holds no state and logs nothing of its own.
#ifndef HWR_SRC_HWR_RECOGNIZER_MULTI_COMBINER_H
#define HWR_SRC_HWR_RECOGNIZER_MULTI_COMBINER_H

#include "hwr/src/base/common/result.h"
#include "hwr/src/base/ink/candidate.h"
#include "hwr/src/hwr/recognizer/reco_block.h"

namespace varnel {
namespace hwr {

// Virtual operations in this order and no virtual destructor: the combiner is
// owned through a pointer to the class that was created.
class Combiner {
 public:
  static constexpr int kType = 9000;

  virtual int GetType() const { return kType; }

  // Rebuilds `lattice` from the aligned array (one lattice per chunk) and
  // merges its candidates. Expects an array that IsAligned accepts; cells of
  // a chunk lattice smaller than its first lattice throw
  // std::out_of_range("vector"). kSuccess.
  virtual Result Combine(const LatticeResultSet& aligned, LineLattice* lattice) const;

  // target score += source score.
  virtual void AddScore(const Candidate& source, Candidate* target) const;

  // score = trunc(score / count) as a 32-bit signed integer, stored back as a
  // double. Quotients beyond the 32-bit range saturate at its limits; a
  // quotient that is not a number gives 0.
  virtual void AverageScore(int count, Candidate* candidate) const;

  // kFailure, leaving `lattice` untouched, when IsAligned rejects the array
  // (or `lattice` is null); otherwise what Combine returns.
  Result Apply(const LatticeResultSet& aligned, LineLattice* lattice) const;

  // True when the array has a chunk 0 holding at least one lattice, every
  // chunk holds as many lattices as chunk 0, and the lattices of each chunk
  // share one dimension.
  bool IsAligned(const LatticeResultSet& aligned) const;

  // In every cell of every lattice: sorts best first, merges equal texts
  // (AddScore into the first, then AverageScore with `count` once for every
  // survivor), sorts again and cuts at the first score of 0. Always true.
  bool MergeCandidates(int count, LineLattice* lattice) const;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_RECOGNIZER_MULTI_COMBINER_H
