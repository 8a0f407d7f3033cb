// Common segmentation of a chunk: the lattices of the sub-recognizers cut the
// same stretch of ink into segments of their own; these two steps number the
// segment boundaries of all of them together and rebuild every lattice over
// that one numbering, so that cell (s, e) of every rebuilt lattice covers the
// ink from common boundary s to common boundary e + 1.
//
// A boundary is a gap interval (a, b): a is the first x after the ink to the
// left of a segment start, b the left edge of the cell that starts there
// (raised to a when smaller). Intervals that overlap by 1 or more are the
// same boundary. All coordinate arithmetic is 32-bit two's complement, so a
// right edge of 2147483647 gives the key -2147483648.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "hwr/src/hwr/recognizer/multi/block_aligner.h"
#include "hwr/src/hwr/recognizer/multi/int32_wrap.h"

namespace varnel {
namespace hwr {
namespace {

using Interval = std::pair<int32_t, int32_t>;  // (a, b), a <= b

constexpr int32_t kLineStart = std::numeric_limits<int32_t>::min();
constexpr int32_t kLineEnd = std::numeric_limits<int32_t>::max();

// The first x after the cell's ink.
int32_t KeyAfter(const RecoBlock& cell) { return WrappingAdd(cell.box.right, 1); }

// The longest non-empty span that ends with segment `last`: the first
// non-empty cell among (0, last), (1, last), ..., (last, last); null when all
// of them are empty.
const RecoBlock* LongestSpanEndingAt(const TriangularMatrix<RecoBlock>& lattice,
                                     unsigned long last) {
  for (unsigned long k = 0; k <= last; ++k) {
    const RecoBlock& cell = lattice.At(k, last);
    if (!cell.Empty()) return &cell;
  }
  return nullptr;
}

}  // namespace

bool BlockAligner::CollectBoundaries(const Chunk& chunk, BoundaryMap* map) const {
  map->clear();
  // The interval set, kept as a sorted vector without duplicates.
  std::vector<Interval> intervals;
  for (const TriangularMatrix<RecoBlock>& lattice : chunk) {
    const unsigned long n = lattice.Dimension();
    for (unsigned long i = 0; i < n; ++i) {
      int32_t lo = kLineStart;
      if (i > 0) {
        // A row that no span leads into starts at no boundary of its own:
        // taken as starting at the line's start, its cells would stand for
        // the whole ink before them while naming only their own strokes.
        const RecoBlock* before = LongestSpanEndingAt(lattice, i - 1);
        if (before == nullptr) continue;
        lo = KeyAfter(*before);
      }
      for (unsigned long j = i; j < n; ++j) {
        const RecoBlock& cell = lattice.At(i, j);
        if (cell.Empty()) continue;
        intervals.emplace_back(lo, std::max(cell.box.left, lo));
      }
      const RecoBlock& last = lattice.At(i, n - 1);
      if (!last.Empty()) intervals.emplace_back(KeyAfter(last), kLineEnd);
    }
  }
  std::sort(intervals.begin(), intervals.end());
  intervals.erase(std::unique(intervals.begin(), intervals.end()), intervals.end());

  // Number the intervals in order: an interval overlapping its predecessor
  // by 1 or more shares its index, any other starts the next one. A key is
  // entered once; the count goes on from the index just computed even when
  // the key was already there.
  int32_t index = 0;
  for (size_t k = 0; k < intervals.size(); ++k) {
    if (k > 0) {
      const Interval& p = intervals[k - 1];
      const Interval& e = intervals[k];
      const int32_t overlap =
          WrappingDifference(std::min(p.second, e.second), std::max(p.first, e.first));
      if (overlap < 1) ++index;
    }
    map->emplace(intervals[k].first, index);
  }
  return true;
}

bool BlockAligner::Resegment(const BoundaryMap& map, const Chunk& chunk, Chunk* resegmented) const {
  // D: the index of the largest key. A chunk without any non-empty cell has
  // no boundary; its lattices become lattices of dimension 0.
  const long dimension = map.empty() ? 0 : map.rbegin()->second;
  const unsigned long d = dimension > 0 ? static_cast<unsigned long>(dimension) : 0;

  resegmented->clear();
  resegmented->reserve(chunk.size());
  for (size_t k = 0; k < chunk.size(); ++k) resegmented->emplace_back(d);

  for (size_t k = 0; k < chunk.size(); ++k) {
    const TriangularMatrix<RecoBlock>& lattice = chunk[k];
    TriangularMatrix<RecoBlock>& out = (*resegmented)[k];
    const unsigned long n = lattice.Dimension();
    long start = 0;  // common start index of the current row, -1: none
    for (unsigned long i = 0; i < n; ++i) {
      for (unsigned long j = i; j < n && start >= 0; ++j) {
        const RecoBlock& cell = lattice.At(i, j);
        if (cell.Empty()) continue;
        const BoundaryMap::const_iterator found = map.find(KeyAfter(cell));
        if (found == map.end()) continue;  // no common boundary ends this cell
        const long end = static_cast<long>(found->second) - 1;
        if (start >= dimension || end >= dimension) continue;
        if (start < 0 || end < 0) return false;
        // A cell ending before its row's start lands at (end, start).
        out.At(static_cast<unsigned long>(start), static_cast<unsigned long>(end)) = cell;
      }
      if (i + 1 == n) break;
      // Row i + 1 starts where the longest span ending with segment i ends.
      // Without such a span (or its boundary) the row has no common start
      // and its cells are left out: placed at start 0 they would replace the
      // spans over everything before them (and lose those strokes).
      start = -1;
      const RecoBlock* before = LongestSpanEndingAt(lattice, i);
      if (before != nullptr) {
        const BoundaryMap::const_iterator found = map.find(KeyAfter(*before));
        if (found != map.end()) start = found->second;
      }
    }
  }
  return true;
}

}  // namespace hwr
}  // namespace varnel
