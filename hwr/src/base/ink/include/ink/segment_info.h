// Segmentation records of an annotated ink: ranges, index lists, character
// segments, pieces (the runs of points between stroke ends and segment marks)
// and deleted strokes.
#ifndef HWR_SRC_BASE_INK_INCLUDE_INK_SEGMENT_INFO_H_
#define HWR_SRC_BASE_INK_INCLUDE_INK_SEGMENT_INFO_H_

#include "hwr/src/base/ink/include/ink/ink_base.h"

namespace varnel {
namespace ink {

// Positions [start, start + length).
struct RangeType {
  unsigned long start = 0;
  unsigned long length = 0;
};

class Ranges : public MutableArray<RangeType> {};

class IndexArray : public MutableArray<unsigned long> {};

// One character of the label text: the pieces that form it.
struct Segment {
  int attrib = 0;
  IndexArray indices;  // ascending piece indices
};

// Piece bits of SegmentInfoElement::attrib.
constexpr int kInfoStrokeEnd = 1;
constexpr int kInfoStrokeStart = 2;
constexpr int kInfoCharacter = 16;

// One piece of the trace.
struct SegmentInfoElement {
  int attrib = 0;
  unsigned long stroke_index = 0;
  unsigned long point_index = 0;      // point index of the piece's last point
  unsigned long trace_index = 0;      // trace position of the closing entry
  unsigned long raw_point_index = 0;  // last point counted with deleted strokes
};

class SegmentInfo : public MutableArray<SegmentInfoElement> {
 public:
  // Builds a segment from the raw point indices of its pieces' last points.
  // Gives 1 (and an empty segment) when a value has no piece or the list is
  // empty.
  Result GetSegment(IndexArray const& raw_points, Segment* segment) const;
  // ORs the line end bit into the stroke end that closes the last of the
  // given pieces, unless a line end already lies between the first and last.
  Result MarkLineSegment(IndexArray const& raw_points,
                         varnel::hwr::TraceBase<varnel::hwr::Point>* trace) const;
  // Appends the index of every piece without kInfoCharacter.
  Result GetLigatureIndex(IndexArray* out) const;
  Result DeleteAttrib(int bits);
};

// A stroke removed by the writer, with the stroke index it had in the ink as
// first written.
struct DeletedStroke {
  varnel::hwr::TraceBase<varnel::hwr::Point> trace;
  unsigned long index = 0;
};

class DeletedStrokeArray : public MutableArray<DeletedStroke> {};

namespace detail {
void SortIndices(IndexArray* a);
}  // namespace detail

}  // namespace ink
}  // namespace varnel

#endif  // HWR_SRC_BASE_INK_INCLUDE_INK_SEGMENT_INFO_H_
