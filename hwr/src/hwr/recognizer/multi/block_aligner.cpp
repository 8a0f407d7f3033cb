// Cutting sub-recognizer line lattices into common chunks.
#include "hwr/src/hwr/recognizer/multi/block_aligner.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "hwr/src/hwr/recognizer/multi/int32_wrap.h"

namespace varnel {
namespace hwr {
namespace {

// Horizontal extent of a word group over its non-empty cells; a group
// without one keeps the extreme values, so that it overlaps nothing.
struct Extent {
  int32_t left = std::numeric_limits<int32_t>::max();
  int32_t right = std::numeric_limits<int32_t>::min();
};

Extent ExtentOf(const TriangularMatrix<RecoBlock>& group) {
  Extent extent;
  for (const RecoBlock& cell : group.cells) {
    if (cell.Empty()) continue;
    if (cell.box.left < extent.left) extent.left = cell.box.left;
    if (cell.box.right > extent.right) extent.right = cell.box.right;
  }
  return extent;
}

// Overlap of two gaps: min(right) - max(left). Touching gaps overlap by 0; a
// gap whose left exceeds its right overlaps nothing.
int32_t Overlap(const BlockAligner::BlockGap& a, const BlockAligner::BlockGap& b) {
  const int32_t right = a.right < b.right ? a.right : b.right;
  const int32_t left = a.left > b.left ? a.left : b.left;
  return WrappingDifference(right, left);
}

// True when the chunk holds no lattice or only lattices of dimension 1: such
// a chunk needs no common segmentation.
bool IsSingleSegment(const BlockAligner::Chunk& chunk) {
  for (const TriangularMatrix<RecoBlock>& lattice : chunk) {
    if (lattice.Dimension() != 1) return false;
  }
  return true;
}

// Appends the chunk as the new last entry: a new empty entry receives it
// without another deep copy. False when the array cannot grow (reported by
// the array).
bool StoreLast(BlockAligner::Chunk&& chunk, LatticeResultSet* aligned) {
  const size_t position = aligned->Size();
  if (!aligned->Resize(position + 1)) return false;
  (*aligned)[position] = std::move(chunk);
  return true;
}

// A stroke's 64-bit mark (the splitmix64 finaliser): a set of strokes is
// known by its size and the wrapping sum of its marks, so that a way's
// strokes are followed in constant memory per segment boundary.
uint64_t StrokeMark(unsigned int stroke) {
  uint64_t z = uint64_t{stroke} + 0x9E3779B97F4A7C15u;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// The number of strokes that every way through the lattice (a chain of
// non-empty cells from segment 0 to its last) names, when all ways name the
// same strokes, each once, and those are all the strokes its cells name;
// SIZE_MAX otherwise, or when no way leads through. A lattice whose segments
// run left to right in the ink keeps its count through the common
// segmentation; the segments of ink that turns back (a word group over
// several written rows, read as one line) do not, and cells cut by their x
// positions then stand for other strokes or for none. Ways are compared by
// their strokes' count and mark sum (a repeated stroke with another left out
// changes the sum), in memory linear in the segments and the strokes.
size_t StrokesOnEveryWay(const TriangularMatrix<RecoBlock>& lattice) {
  const unsigned long n = lattice.Dimension();
  if (n == 0) return SIZE_MAX;
  // named[s]: some cell names stroke s; `distinct` counts them, `all` sums
  // their marks.
  std::vector<bool> named;
  size_t distinct = 0;
  uint64_t all = 0;
  // The count and mark sum of the strokes named on the way to boundary p,
  // when some way reaches it.
  struct Way {
    bool known = false;
    size_t count = 0;
    uint64_t marks = 0;
  };
  std::vector<Way> reached(n + 1);
  reached[0].known = true;
  for (unsigned long i = 0; i < n; ++i) {
    for (unsigned long j = i; j < n; ++j) {
      const RecoBlock& cell = lattice.At(i, j);
      if (cell.Empty()) continue;
      const std::vector<unsigned int>& strokes = cell.candidates.front().strokes;
      uint64_t marks = 0;
      for (unsigned int s : strokes) {
        const uint64_t mark = StrokeMark(s);
        marks += mark;
        if (s >= named.size()) named.resize(size_t{s} + 1, false);
        if (!named[s]) {
          named[s] = true;
          ++distinct;
          all += mark;
        }
      }
      if (!reached[i].known) continue;
      const Way way{true, reached[i].count + strokes.size(), reached[i].marks + marks};
      Way& at = reached[j + 1];
      if (!at.known) {
        at = way;
      } else if (at.count != way.count || at.marks != way.marks) {
        return SIZE_MAX;
      }
    }
  }
  const Way& end = reached[n];
  if (!end.known || end.count != distinct || end.marks != all) return SIZE_MAX;
  return distinct;
}

// True when the lattices of the chunk, all of one dimension, each name
// strokes once on every way and the resegmented ones do not name the same
// number of strokes so: the common segmentation would lose or repeat some.
bool ResegmentationLosesStrokes(const BlockAligner::Chunk& chunk,
                                const BlockAligner::Chunk& resegmented) {
  if (chunk.empty() || resegmented.size() != chunk.size()) return false;
  bool lost = false;
  for (size_t k = 0; k < chunk.size(); ++k) {
    if (chunk[k].Dimension() != chunk.front().Dimension()) return false;
    const size_t count = StrokesOnEveryWay(chunk[k]);
    if (count == SIZE_MAX || count == 0) return false;
    lost = lost || StrokesOnEveryWay(resegmented[k]) != count;
  }
  return lost;
}

}  // namespace

Result BlockAligner::Align(const LatticeResultSet& results, LatticeResultSet* aligned) const {
  const size_t count = results.Size();
  if (count == 0 || aligned == nullptr) return kFailure;

  GapLists gaps;
  ComputeGaps(results, &gaps);
  if (gaps.Size() != count) return kFailure;  // the array reported its allocation failure

  // The reference is the sub-recognizer that sees the fewest gaps.
  size_t reference = 0;
  for (size_t r = 1; r < count; ++r) {
    if (gaps[r].Size() < gaps[reference].Size()) reference = r;
  }
  const size_t gap_count = gaps[reference].Size();
  if (gap_count == 0) return AlignWhole(results, aligned) ? kSuccess : kFailure;

  Ranges ranges;
  if (!ranges.Reserve(count + Ranges::kDefaultStep) || !ranges.Resize(count)) return kFailure;

  Chunk chunk;
  for (size_t g = 0; g < gap_count; ++g) {
    const BlockGap& cut = gaps[reference][g];
    ranges[reference].second = g + 1;
    bool matched = true;
    for (size_t r = 0; r < count && matched; ++r) {
      if (r == reference) continue;
      // The last of r's gaps that overlaps the reference gap by 0 or more.
      const MutableArray<BlockGap>& own = gaps[r];
      size_t j = own.Size();
      while (j > 0 && Overlap(own[j - 1], cut) < 0) --j;
      if (j == 0) {
        matched = false;  // this reference gap is no common gap: no cut
      } else {
        ranges[r].second = j;  // one past the matching gap's earlier group
      }
    }
    if (!matched) continue;
    CollectChunk(results, ranges, &chunk);
    if (!AppendChunk(std::move(chunk), aligned)) return kFailure;
    for (Pair<unsigned long, unsigned long>& range : ranges) range.first = range.second;
  }

  for (size_t r = 0; r < count; ++r) ranges[r].second = results[r].size();
  CollectChunk(results, ranges, &chunk);
  return AppendChunk(std::move(chunk), aligned) ? kSuccess : kFailure;
}

bool BlockAligner::ComputeGaps(const LatticeResultSet& results, GapLists* gaps) const {
  gaps->DestroyAllocData();
  if (!gaps->Resize(results.Size()))
    return true;  // reported by the array; the caller checks the size
  for (size_t r = 0; r < results.Size(); ++r) {
    const LineLattice& line = results[r];
    if (line.size() < 2) continue;
    MutableArray<BlockGap>& list = (*gaps)[r];
    if (!list.Reserve(line.size() - 1)) continue;
    int32_t edge = ExtentOf(line[0]).right;
    for (size_t k = 1; k < line.size(); ++k) {
      const Extent extent = ExtentOf(line[k]);
      BlockGap gap;
      gap.left = edge;
      gap.right = extent.left;
      list.PushBack(gap);  // fits: reserved above
      edge = extent.right;
    }
  }
  return true;
}

bool BlockAligner::CollectChunk(const LatticeResultSet& results, const Ranges& ranges,
                                Chunk* chunk) const {
  chunk->clear();
  chunk->reserve(results.Size());
  for (size_t r = 0; r < results.Size() && r < ranges.Size(); ++r) {
    chunk->emplace_back();
    JoinGroups(results[r], ranges[r].first, ranges[r].second, &chunk->back());
  }
  return true;
}

bool BlockAligner::JoinGroups(const LineLattice& lattice, unsigned long first, unsigned long last,
                              TriangularMatrix<RecoBlock>* joined) const {
  if (last > lattice.size()) last = lattice.size();
  unsigned long dimension = 0;
  for (unsigned long k = first; k < last; ++k) dimension += lattice[k].Dimension();

  // Built at its final dimension; every cell starts empty.
  *joined = TriangularMatrix<RecoBlock>(dimension);

  unsigned long offset = 0;
  for (unsigned long k = first; k < last; ++k) {
    const TriangularMatrix<RecoBlock>& group = lattice[k];
    const unsigned long n = group.Dimension();
    for (unsigned long i = 0; i < n; ++i) {
      for (unsigned long j = i; j < n; ++j) joined->At(offset + i, offset + j) = group.At(i, j);
    }
    offset += n;
  }
  return true;
}

bool BlockAligner::AppendChunk(const Chunk& chunk, LatticeResultSet* aligned) const {
  if (IsSingleSegment(chunk)) return StoreLast(Chunk(chunk), aligned);
  BoundaryMap map;
  CollectBoundaries(chunk, &map);
  Chunk resegmented;
  if (!Resegment(map, chunk, &resegmented)) return false;
  // A common segmentation that would lose or repeat strokes on the way
  // through a lattice is not used: lattices of one dimension that each name
  // their strokes once stay as they came.
  if (ResegmentationLosesStrokes(chunk, resegmented)) {
    return StoreLast(Chunk(chunk), aligned);
  }
  return StoreLast(std::move(resegmented), aligned);
}

bool BlockAligner::AppendChunk(Chunk&& chunk, LatticeResultSet* aligned) const {
  if (IsSingleSegment(chunk)) return StoreLast(std::move(chunk), aligned);
  return AppendChunk(static_cast<const Chunk&>(chunk), aligned);
}

bool BlockAligner::AlignWhole(const LatticeResultSet& results, LatticeResultSet* aligned) const {
  aligned->Clear();
  aligned->Reserve(results.Size());

  Chunk chunk;
  chunk.reserve(results.Size());
  for (const LineLattice& line : results) {
    chunk.emplace_back();
    JoinGroups(line, 0, line.size(), &chunk.back());
  }
  return AppendChunk(std::move(chunk), aligned);
}

}  // namespace hwr
}  // namespace varnel
