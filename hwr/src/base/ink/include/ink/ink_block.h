// One labelled ink sample: its trace, label text, character segmentation,
// lines, words, deleted strokes, verification record and origin.
#ifndef HWR_SRC_BASE_INK_INCLUDE_INK_INK_BLOCK_H_
#define HWR_SRC_BASE_INK_INCLUDE_INK_INK_BLOCK_H_

#include <memory>
#include <string>
#include <vector>

#include "hwr/src/base/ink/include/ink/segment_array.h"
#include "hwr/src/base/ink/include/ink/verify.h"

namespace varnel {
namespace ink {

// Moves the ordinary points of `trace` so that the bounding box's left edge
// lands on x (axes bit 1) and its top edge on y (axes bit 2). Attribute
// entries and the third point field are left alone.
void MoveTrace(varnel::hwr::TraceBase<varnel::hwr::Point>* trace, int x, int y, int axes);

// Splits a label text into its words: maximal runs of characters other than
// U+0020.
std::vector<std::wstring> SplitWords(std::wstring const& code);

class InkBlock {
 public:
  using TraceType = varnel::hwr::TraceBase<varnel::hwr::Point>;

  InkBlock() = default;
  InkBlock(InkBlock const&) = default;
  InkBlock& operator=(InkBlock const&) = default;
  ~InkBlock() = default;

  // Empties code, file_path, trace and segmentation, sets attrib and
  // file_index to 0 and gives up the verification record; origin_code,
  // lines, words, deleted_strokes and page stay.
  void Clear();

  Result GetTrace(RangeType const& segments, TraceType* out) const;
  Result GetTraceWithAttrib(RangeType const& segments, TraceType* out) const;
  Result GetText(RangeType const& segments, std::wstring* out) const;

  // Index of the word that holds character `position` (spaces not counted).
  int GetWordIndex(int position) const;
  // Appends one list per word: the point index of the first piece of each
  // character's segment.
  void MakeWord();
  // Builds in `out` the block of word `index`, its ink moved to the origin.
  Result GetWordBlock(int index, InkBlock* out) const;

  Result ConvertTextIndexToSegmentIndex(SegmentInfo const& info, IndexArray const& in,
                                        IndexArray* out) const;
  Result ConvertSegmentIndexToTextIndex(SegmentInfo const& info, IndexArray const& in,
                                        IndexArray* out) const;
  Result ConvertTextIndexToSegmentIndexForLine(SegmentInfo const& info, IndexArray const& in,
                                               IndexArray* out) const;
  Result ConvertSegmentIndexToTextIndexForLine(SegmentInfo const& info, IndexArray const& in,
                                               IndexArray* out) const;

  // Whether the block is completely and consistently segmented.
  bool IsCorrectSegment() const;

  // Composition.
  bool AddLine(InkBlock const& other);
  Result AddWord(InkBlock const& other);
  Result AddLineWithPosition(InkBlock const& other, varnel::hwr::Point* position);
  bool MakeOneLine();
  Result LineSegmentationByCharacterSegment();
  Result UpdateCharacterSegmentWithRawpoint(SegmentArray const& source, int offset);

  std::wstring code;
  std::wstring origin_code;
  TraceType trace;
  int attrib = 0;
  SegmentArray segment_array;
  MutableArray<IndexArray> lines;
  std::vector<std::vector<int>> words;
  // Copies of a block share one record; it is released with the last copy.
  std::shared_ptr<Verify> verify;
  DeletedStrokeArray deleted_strokes;
  std::string file_path;
  int file_index = 0;
  int page = -1;
};

}  // namespace ink
}  // namespace varnel

#endif  // HWR_SRC_BASE_INK_INCLUDE_INK_INK_BLOCK_H_
