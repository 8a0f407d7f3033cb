// varnel::hwr::BlockAligner: cuts the line lattices of several sub-recognizers
// into chunks at the whitespace gaps that all of them see, and re-expresses
// every chunk over one common segmentation so that the result combiner can
// fuse the chunks cell by cell.
//
// Input, the result set: entry r is sub-recognizer r's line lattice, a row of
// word groups in writing order. Output, the aligned array: entry c is chunk c
// in writing order, holding exactly one lattice per sub-recognizer in
// result-set order.
//
// How a line is cut. The gap between two consecutive word groups of one
// sub-recognizer runs from the right edge of the earlier group to the left
// edge of the later one (edges over the groups' non-empty cells). The
// sub-recognizer with the fewest gaps is the reference (the lowest index on a
// tie). A reference gap becomes a cut when every other sub-recognizer has a
// gap that overlaps it by 0 or more (32-bit two's-complement difference); the
// other sub-recognizer is then cut after the last such gap. Between two cuts
// the word groups of each sub-recognizer are joined block-diagonally into one
// lattice; when the lattices of a chunk are not all single-segment lattices,
// they are resegmented over the common boundaries of their cells
// (CollectBoundaries, Resegment).
//
// The aligner holds no state and logs nothing of its own (array allocation
// failures are reported by the arrays). Calls on different arguments may run
// on different threads at once.
#ifndef HWR_SRC_HWR_RECOGNIZER_MULTI_BLOCK_ALIGNER_H
#define HWR_SRC_HWR_RECOGNIZER_MULTI_BLOCK_ALIGNER_H

#include <cstdint>
#include <map>
#include <vector>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/common/assoc_array.h"
#include "hwr/src/base/common/result.h"
#include "hwr/src/base/common/triangular_matrix.h"
#include "hwr/src/hwr/recognizer/reco_block.h"

namespace varnel {
namespace hwr {

// The aligner has one virtual operation and no virtual destructor: it is
// owned through a pointer to this concrete class.
class BlockAligner {
 public:
  // The whitespace between two consecutive word groups of one
  // sub-recognizer. `left` is greater than `right` when the two groups
  // overlap in x.
  struct BlockGap {
    int32_t left = 0;   // right edge of the earlier word group
    int32_t right = 0;  // left edge of the later word group
  };

  // Entry r: sub-recognizer r's gaps in writing order; gap k lies between
  // word groups k and k + 1.
  using GapLists = MutableArray<MutableArray<BlockGap>>;
  // Entry r: the half-open range [first, second) of sub-recognizer r's word
  // groups that make up the chunk under construction.
  using Ranges = MutableArray<Pair<unsigned long, unsigned long>>;
  // One joined lattice per sub-recognizer, in result-set order.
  using Chunk = std::vector<TriangularMatrix<RecoBlock>>;
  // Common boundary numbering of a chunk: the start x of a gap interval
  // (its `a`) to its boundary index; a key is entered once, the first index
  // given to it stays.
  using BoundaryMap = std::map<int32_t, int32_t>;

  static constexpr int kType = 10000;

  virtual int GetType() const { return kType; }

  // Cuts the result set into chunks and appends them to `aligned` (which is
  // not emptied first). kSuccess when every chunk was appended; kFailure when
  // a chunk could not be resegmented or stored (the chunks appended before
  // stay) or when the result set has no entry.
  Result Align(const LatticeResultSet& results, LatticeResultSet* aligned) const;

  // Fills `gaps` with one list per sub-recognizer. Always true.
  bool ComputeGaps(const LatticeResultSet& results, GapLists* gaps) const;

  // Replaces the lattices of `chunk` by the word groups [first, second) of
  // every sub-recognizer, each joined into one lattice. Always true.
  bool CollectChunk(const LatticeResultSet& results, const Ranges& ranges, Chunk* chunk) const;

  // Joins the word groups [first, last) of one line lattice into `joined`:
  // a lattice whose dimension is the sum of theirs, with every group's cells
  // copied onto the diagonal block at the group's offset. Cells spanning two
  // groups stay empty. A range with first >= last gives dimension 0.
  bool JoinGroups(const LineLattice& lattice, unsigned long first, unsigned long last,
                  TriangularMatrix<RecoBlock>* joined) const;

  // Appends the chunk as the new last entry of `aligned`: unchanged when it
  // holds no lattice or only single-segment lattices, otherwise resegmented.
  // False when the resegmentation fails or the entry cannot be stored.
  bool AppendChunk(const Chunk& chunk, LatticeResultSet* aligned) const;
  // The same for a chunk that the caller gives up: a single-segment chunk is
  // moved into the array instead of copied.
  bool AppendChunk(Chunk&& chunk, LatticeResultSet* aligned) const;

  // Empties `aligned` and appends one chunk holding every sub-recognizer's
  // whole line. Returns what AppendChunk returns.
  bool AlignWhole(const LatticeResultSet& results, LatticeResultSet* aligned) const;

  // Derives the common boundaries of a chunk from the horizontal extents of
  // the non-empty cells of all its lattices and numbers them into `map`
  // (emptied first). Always true.
  bool CollectBoundaries(const Chunk& chunk, BoundaryMap* map) const;

  // Rebuilds every lattice of `chunk` over the boundaries of `map` into
  // `resegmented` (replaced): cell (s, e) of an output lattice covers the ink
  // from boundary s to boundary e + 1. False, with `resegmented` partly
  // filled, when a start or end index comes out negative.
  bool Resegment(const BoundaryMap& map, const Chunk& chunk, Chunk* resegmented) const;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_RECOGNIZER_MULTI_BLOCK_ALIGNER_H
