// The recognition lattice: one cell (RecoBlock), one word group
// (TriangularMatrix<RecoBlock>), the lattice of a line and the set of line
// lattices that the multi-recognizer and the aligner pass around.
#ifndef HWR_SRC_HWR_RECOGNIZER_RECO_BLOCK_H
#define HWR_SRC_HWR_RECOGNIZER_RECO_BLOCK_H

#include <cstdint>
#include <vector>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/common/triangular_matrix.h"
#include "hwr/src/base/ink/candidate.h"
#include "hwr/src/base/ink/point.h"

namespace varnel {
namespace hwr {

// One lattice cell: the candidates for the stretch of a word group from one
// segment to another. Copies are deep. A cell without candidates is empty.
struct RecoBlock {
  std::vector<Candidate> candidates;  // best first, as the producer ranked them
  Rect box;                           // bounding box of the stretch's ink
  uint8_t flag = 0;                   // set by the producer, copied unchanged
  std::vector<unsigned int> strokes;  // stroke indices of the stretch
  double weight = 1.0;

  bool Empty() const { return candidates.empty(); }
};

// The word groups of one line in writing order; empty when nothing was
// recognized.
using LineLattice = std::vector<TriangularMatrix<RecoBlock>>;

// One line lattice per entry (per sub-recognizer, or per aligned chunk).
using LatticeResultSet = MutableArray<LineLattice>;

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_RECOGNIZER_RECO_BLOCK_H
