// The segmentation state of one annotated ink: character segments, the piece
// list of its trace and the map from label characters to segments, with the
// conversions between stroke, segment, text, piece, point and trace ranges
// and the edits that merge pieces.
#ifndef HWR_SRC_BASE_INK_INCLUDE_INK_SEGMENT_ARRAY_H_
#define HWR_SRC_BASE_INK_INCLUDE_INK_SEGMENT_ARRAY_H_

#include <string>

#include "hwr/src/base/ink/include/ink/segment_info.h"

namespace varnel {
namespace ink {

class SegmentArray : public MutableArray<Segment> {
 public:
  using TraceType = varnel::hwr::TraceBase<varnel::hwr::Point>;

  // Marks a label character that has no segment (a space or a line feed).
  static constexpr unsigned long kCharacterNotMatching = ~0UL;

  SegmentArray() = default;
  SegmentArray(SegmentArray const&) = default;
  SegmentArray& operator=(SegmentArray const&) = default;
  ~SegmentArray() override = default;

  // Rebuilds the pieces from the stroke ends and segment marks of `trace`,
  // raising the raw point indices by the points of the deleted strokes that
  // lie before each piece; empties the segments and the text map. Always 0.
  Result UpdateAttributeInfo(TraceType const& trace, DeletedStrokeArray const& deleted);
  // Marks the pieces of the segments as character pieces and maps every
  // character of `text` to its segment (spaces and line feeds to
  // kCharacterNotMatching). 1 when a piece is claimed twice, when the text is
  // empty while segments exist, or when the segment count does not match.
  Result UpdateSegmentInfo(std::wstring const& text);

  bool IsCorrectStrokeRange(RangeType const& r) const;
  bool IsCorrectSegmentRange(RangeType const& r) const;
  bool IsCorrectTextRange(RangeType const& r) const;

  Result ConvertStrokeRangeToSegmentRange(RangeType const& strokes, RangeType* segments) const;
  Result ConvertTextRangeToSegmentRange(RangeType const& text, RangeType* segments) const;
  Result ConvertSegmentRangeToInfoRange(RangeType const& segments, Ranges* pieces) const;
  Result GetPointRange(RangeType const& segments, Ranges* points) const;
  Result GetTraceRange(RangeType const& segments, Ranges* positions) const;
  Result GetStrokeRange(RangeType const& segments, Ranges* strokes) const;
  Result GetStrokeRangeByText(RangeType const& text, Ranges* strokes) const;

  Result GetTrace(TraceType const& trace, RangeType const& segments, TraceType* out) const;
  Result GetTraceWithAttrib(TraceType const& trace, RangeType const& segments,
                            TraceType* out) const;
  Result GetTraceByText(TraceType const& trace, RangeType const& text, TraceType* out) const;
  Result GetTraceWithAttribByText(TraceType const& trace, RangeType const& text,
                                  TraceType* out) const;
  Result GetTraceByStroke(TraceType const& trace, RangeType const& strokes, TraceType* out) const;
  Result GetText(std::wstring const& text, RangeType const& segments, std::wstring* out) const;
  Result GetTextByStroke(std::wstring const& text, RangeType const& strokes,
                         std::wstring* out) const;
  // True when a whole stroke belongs to no character.
  bool HaveUnUsedStroke() const;

  // Segment editing. `trace` and `lines` are the owning block's trace and
  // line lists. Every operation leaves the segmentation consistent.
  //
  // Erases the segment mark that closes piece `piece` and joins the piece
  // with the next one. Gives 1 and changes nothing when the piece ends a
  // stroke, does not exist, or is still listed by a character.
  Result EraseSegmentPoint(unsigned long const& piece, TraceType* trace,
                           MutableArray<IndexArray>* lines);
  Result RemoveContinuosLigature(TraceType* trace, MutableArray<IndexArray>* lines,
                                 unsigned long* count);
  Result RemoveLigatureOnTouchUpDown(TraceType* trace, MutableArray<IndexArray>* lines,
                                     unsigned long* count);
  Result RemoveContinuosSegmentOnOneCharacter(TraceType* trace, MutableArray<IndexArray>* lines,
                                              unsigned long* count);

  SegmentInfo segment_info;
  MutableArray<unsigned long> text_to_segment;

 private:
  bool IsReady() const;
  Result CutTrace(TraceType const& trace, RangeType const& segments, TraceType* out,
                  bool keep_segment_marks) const;
};

namespace detail {
// Sorts by start then length and merges ranges that touch end to start.
void SortAndMerge(Ranges* r);
}  // namespace detail

}  // namespace ink
}  // namespace varnel

#endif  // HWR_SRC_BASE_INK_INCLUDE_INK_SEGMENT_ARRAY_H_
