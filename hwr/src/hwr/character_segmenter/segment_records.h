// Records shared by the character-segmentation steps: a part (one stroke
// segment as member of a block), a block (a run of consecutive segments kept
// together), a cell (one candidate character made of consecutive parts) and
// the triangular cell matrix of one block.
#ifndef HWR_SRC_HWR_CHARACTER_SEGMENTER_SEGMENT_RECORDS_H
#define HWR_SRC_HWR_CHARACTER_SEGMENTER_SEGMENT_RECORDS_H

#include <vector>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/common/triangular_matrix.h"
#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"
#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace hwr {
namespace character_segmenter {

// A segment list over a line trace with the attribute mask member -1.
inline StrokeSegments EmptySegments() {
  const TraceBase<Point> none;
  return StrokeSegments(none, -1);
}

struct Part {
  StrokeSegments segment = EmptySegments();  // exactly one range
  std::vector<int> segment_indices;           // exactly one index
  int position = 0;                           // 1-based place in the block
};

struct Block {
  Block() { parts.SetStep(32); }
  MutableArray<Part> parts;
  Rect bound{};  // union of the segments' boxes (ThaiMakePart only)
};

struct Cell {
  // The range of each of the cell's parts, in part order; each range ends
  // just before the stroke-end entry that closes its stroke.
  StrokeSegments segment = EmptySegments();
  std::vector<int> segment_indices;  // ascending segment indices
  std::vector<int> positions;        // the parts' positions in the block
  Rect bound{};                      // union of the segments' boxes
  float overlap = 0.0f;              // largest overlap with outside segments
};

// The cell matrix of one block: row and column k stand for the part at
// position k + 1.
template <class T>
class MatrixBase : public TriangularMatrix<T> {
 public:
  explicit MatrixBase(unsigned long dimension = 0) : TriangularMatrix<T>(dimension) {}
  ~MatrixBase() override = default;
  MatrixBase(const MatrixBase&) = default;
  MatrixBase& operator=(const MatrixBase&) = default;
  MatrixBase(MatrixBase&&) noexcept = default;
  MatrixBase& operator=(MatrixBase&&) noexcept = default;

  // Removes every cell, then holds n(n+1)/2 default cells.
  void Reset(unsigned long dimension) {
    this->cells.clear();
    this->n = dimension;
    this->cells.resize(dimension * (dimension + 1) / 2);
  }

  Rect bound{};  // union of the stored cells' bounds (not kept by Thai)
};

}  // namespace character_segmenter
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_CHARACTER_SEGMENTER_SEGMENT_RECORDS_H
