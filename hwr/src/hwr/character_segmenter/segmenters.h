// The character-segmentation steps of the script-engine recognizers, run in
// this order on a line whose feature records are in the data map:
// - a part maker (MakePart, ThaiMakePart) groups the stroke segments into
//   blocks of parts and publishes them under "MakePart";
// - SortPart republishes the blocks under "SortPart";
// - a matrix maker (MakeMatrix, DigitMakeMatrix, ThaiMakeMatrix) builds one
//   triangular matrix of candidate characters per block.
#ifndef HWR_SRC_HWR_CHARACTER_SEGMENTER_SEGMENTERS_H
#define HWR_SRC_HWR_CHARACTER_SEGMENTER_SEGMENTERS_H

#include "hwr/src/hwr/character_segmenter/segment_records.h"

namespace varnel {
namespace hwr {

class MakePart : public CharacterSegmenter {
 public:
  class DataType : public MutableArray<character_segmenter::Block> {};

  // Cuts the line's strokes into blocks and publishes them under "MakePart"
  // (also the blocks made before a failing MakeBlock). Ink type 0 makes one
  // block of every stroke. kInvalidArgument (logged) without trace, map or
  // setting; `matrices` is not touched.
  Result Run(TraceBase<Point>* trace, DataMap* data, CellMatrices* matrices) override;
  // Fills `block` from segment *next on and advances *next past it. At least
  // one part is added. kInvalidArgument (logged) when "SegmentBound",
  // "MainSub" or "SpaceWidthThreadhold" is missing or too short.
  virtual Result MakeBlock(const StrokeSegments& segments, DataMap* data, int* next,
                           character_segmenter::Block* block);
  // Every segment becomes a part of `block`, at positions 1 to n.
  virtual void MakeSingleBlock(const StrokeSegments& segments, character_segmenter::Block* block);
  virtual void AddPart(const TraceBase<Point>::ConstRange& range, int index, int position,
                       character_segmenter::Block* block);
};

class ThaiMakePart : public MakePart {
 public:
  // Ends a block at a segment more than a space width away on its side of
  // the block when the segment after it is as far (or it is the last);
  // lines of at most two segments are one block. Records the block's box.
  // kInvalidArgument (logged) when "SegmentBound" or "SpaceWidthThreadhold"
  // is missing or too short.
  Result MakeBlock(const StrokeSegments& segments, DataMap* data, int* next,
                   character_segmenter::Block* block) override;
};

class SortPart : public CharacterSegmenter {
 public:
  class DataType : public MutableArray<character_segmenter::Block> {};
  // Publishes a copy of the "MakePart" blocks under "SortPart".
  // kInvalidArgument (logged) without map or "MakePart" record.
  Result Run(TraceBase<Point>* trace, DataMap* data, CellMatrices* matrices) override;
};

class MakeMatrix : public CharacterSegmenter {
 public:
  // Longest run of parts in one cell, and the largest outside overlap a
  // stored cell may have.
  static constexpr int kMaxParts = 5;
  static constexpr float kMaxOverlap = 50.0f;

  // Replaces the matrices by one per "SortPart" block. kInvalidArgument
  // (logged) without map, matrices, setting or one of the records "SortPart",
  // "SegmentBound" and "OverLapValue"; a block naming a segment without a
  // box also fails.
  Result Run(TraceBase<Point>* trace, DataMap* data, CellMatrices* matrices) override;
  // Stores the block's candidate cells. Ink type 0 (one character) stores
  // only the cell of the whole block, whatever its number of parts.
  virtual Result MakeBlockMatrix(const character_segmenter::Block& block, DataMap* data,
                                 CellMatrix* matrix);
  // Adds part j to cell w (first part i). False when the part or its box is
  // missing.
  virtual bool AddPartToCell(const MutableArray<character_segmenter::Part>& parts, DataMap* data, int i,
                             int j, character_segmenter::Cell* w);
  // Sets w's overlap: the largest overlap of its segments with segments
  // outside it.
  virtual void ComputeCellOverlap(DataMap* data, character_segmenter::Cell* w);

 protected:
  // The ink type of the setting (0 without setting).
  int InkType() const;
  // The whole block as one cell; false when a part could not be added.
  bool MakeWholeCell(const MutableArray<character_segmenter::Part>& parts, DataMap* data,
                     character_segmenter::Cell* w);
  // Stores the runs of up to `max_parts` parts from every first part; a run
  // of three or more parts more than twice as wide as tall ends its row.
  // With `bar_overlap`, runs overlapped from outside by more than
  // kMaxOverlap are left out and the matrix bound is kept.
  Result StoreRuns(const character_segmenter::Block& block, DataMap* data, int max_parts, bool bar_overlap,
                   CellMatrix* matrix);
};

class DigitMakeMatrix : public MakeMatrix {
 public:
  // Leaves the strokes flagged by "DigitDot" out of the overlap (a missing
  // record flags none, logged).
  void ComputeCellOverlap(DataMap* data, character_segmenter::Cell* w) override;
};

class ThaiMakeMatrix : public MakeMatrix {
 public:
  static constexpr int kMaxThaiParts = 3;
  // Cells of at most 3 parts; the overlap is kept in the cell but bars none.
  // The matrix bound is left all zero.
  Result MakeBlockMatrix(const character_segmenter::Block& block, DataMap* data,
                         CellMatrix* matrix) override;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_CHARACTER_SEGMENTER_SEGMENTERS_H
