// The character segmenters' output as the Vantor recognizers read it: per
// block of a line a triangular matrix of candidate characters (cells), and
// the segmentation step that appends those matrices to the recognizer's list.
#ifndef HWR_SRC_HWR_RECOGNIZER_VANTOR_CELL_MATRIX_H
#define HWR_SRC_HWR_RECOGNIZER_VANTOR_CELL_MATRIX_H

#include <boost/function.hpp>
#include <vector>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/common/assoc_array.h"
#include "hwr/src/base/common/triangular_matrix.h"
#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"
#include "hwr/src/hwr/module/stage_interfaces.h"

namespace varnel {
namespace hwr {
namespace character_segmenter {

// One candidate character of a block.
struct Cell {
  // The points of each of the cell's strokes in the line trace; the entry
  // just past a range's end is the attribute entry closing that stroke.
  MutableArray<TraceBase<Point>::ConstRange> ranges;
  MutableArray<Pair<int, int>> pairs;
  // Indices into the per-stroke feature data of the module data map.
  std::vector<unsigned int> feature_strokes;
  // Stroke indices handed on with the cell's candidates.
  std::vector<unsigned int> block_strokes;
  Rect bound;
  float penalty = 0.0f;  // percentage taken off every candidate's score
};

template <class T>
class MatrixBase : public TriangularMatrix<T> {
 public:
  explicit MatrixBase(unsigned long dimension = 0) : TriangularMatrix<T>(dimension) {}
  Rect bound;
};

}  // namespace character_segmenter

using CellMatrix = character_segmenter::MatrixBase<character_segmenter::Cell>;
using CellMatrices = MutableArray<CellMatrix>;

// A character segmentation step that appends the line's cell matrices to the
// list the recognizer passes (the part makers leave it alone).
class MatrixSegmenter : public CharacterSegmenter {
 public:
  virtual Result Run(TraceBase<Point>* trace, DataMap* data, CellMatrices* matrices) = 0;
  // Run on its own, the step keeps its matrices to itself.
  Result Run(TraceBase<Point>* trace, DataMap* data) override {
    CellMatrices matrices;
    return Run(trace, data, &matrices);
  }
};

// Creates the segmentation step registered as `name` ("MakePart", "SortPart",
// "MakeMatrix"); null when it is not available. The default creates it
// through the module registry (category "CharacterSegmenter").
using SegmenterCreator = boost::function<CharacterSegmenter*(const char* name)>;
CharacterSegmenter* CreateCharacterSegmenter(const char* name);
// Replaces the creator; an empty creator restores the default.
void SetCharacterSegmenterCreator(SegmenterCreator creator);

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_RECOGNIZER_VANTOR_CELL_MATRIX_H
