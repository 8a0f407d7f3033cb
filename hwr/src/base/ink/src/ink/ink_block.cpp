/*
 * Edits and queries a block of handwriting: its text, a trace that mixes points with attribute
 * entries, and a segment_array that ties characters to the trace. A segment's indices select
 * pieces in segment_info, and each piece carries stroke, point, trace and raw point indices.
 * Methods that join blocks must therefore keep text, trace, segments and pieces in step. AddWord
 * and AddLineWithPosition rebuild the pieces from the joined trace and then find the characters
 * again by raw point index, while AddLine shifts the existing indices itself.
 */
#include "hwr/src/base/ink/include/ink/ink_block.h"

#include <algorithm>
#include <cstdint>

#include "hwr/src/base/common/string_format.h"

namespace varnel {
namespace ink {

using detail::Count;
using detail::Elem;
using detail::IsAttrib;
using detail::Push;
using detail::Truncate;

// Shifts the trace so that the left and top of its bounding box land on x and y. Bit 1 of axes
// enables the horizontal move and bit 2 the vertical one, so 3 moves both. With left 120 and x 1,
// dx is 119 and a point at 130 goes to 11. A trace without ordinary points is left alone.
void MoveTrace(varnel::hwr::TraceBase<varnel::hwr::Point>* trace, int x, int y, int axes) {
  if (trace == nullptr || !detail::HasOrdinaryPoint(*trace)) return;
  Rect b = detail::Bound(*trace);
  // Taken in 64 bits, as the difference of two ints can overflow an int.
  int64_t dx = (axes & 1) ? int64_t{b.left} - x : 0;
  int64_t dy = (axes & 2) ? int64_t{b.top} - y : 0;
  for (unsigned long i = 0; i < Count(*trace); ++i) {
    Point& p = Elem(*trace, i);
    // The y of an attribute entry holds flag bits, which a shift would corrupt.
    if (IsAttrib(p)) continue;
    p.x = static_cast<int>(p.x - dx);
    p.y = static_cast<int>(p.y - dy);
  }
}

// Only a space separates words here, so a newline stays inside its word.
std::vector<std::wstring> SplitWords(std::wstring const& code) {
  std::vector<std::wstring> words;
  string_tokenize(code, std::wstring(L" "), &words);
  return words;
}

void InkBlock::Clear() {
  code.clear();
  file_path.clear();
  file_index = 0;
  Truncate<Point>(&trace, 0);
  attrib = 0;
  // segment_array is itself the list of character segments and also contains two further arrays,
  // so each of the three is emptied separately.
  Truncate<Segment>(&segment_array, 0);
  Truncate(&segment_array.segment_info, 0);
  Truncate(&segment_array.text_to_segment, 0);
  verify.reset();
}

// Without character segments there is nothing to select by, so this and the two getters below fail
// before touching out.
Result InkBlock::GetTrace(RangeType const& segments, TraceType* out) const {
  if (out == nullptr || Count(segment_array) == 0) return kFailure;
  return segment_array.GetTrace(trace, segments, out);
}

Result InkBlock::GetTraceWithAttrib(RangeType const& segments, TraceType* out) const {
  if (out == nullptr || Count(segment_array) == 0) return kFailure;
  return segment_array.GetTraceWithAttrib(trace, segments, out);
}

Result InkBlock::GetText(RangeType const& segments, std::wstring* out) const {
  if (out == nullptr || Count(segment_array) == 0) return kFailure;
  return segment_array.GetText(code, segments, out);
}

// Position counts characters without the spaces. In "ab cde", position 2 is the c: 2 - 2 = 0 is
// not yet negative, 0 - 3 is, so the result is word 1. A position past the end, such as 5, gives
// the number of words, and a negative one gives 0.
int InkBlock::GetWordIndex(int position) const {
  std::vector<std::wstring> words_of_code = SplitWords(code);
  if (position < 0) return 0;
  long r = position;
  for (std::size_t i = 0; i < words_of_code.size(); ++i) {
    r -= static_cast<long>(words_of_code[i].size());
    if (r < 0) return static_cast<int>(i);
  }
  return static_cast<int>(words_of_code.size());
}

// Gives each word a list with the point_index of the first piece of each of its characters.
// Segments are matched to characters in order with spaces left out, so cursor runs on from word to
// word: "ab c" uses segments 0 and 1, then 2. A character without a valid first piece adds
// nothing, so a list can be shorter than its word.
void InkBlock::MakeWord() {
  std::vector<std::wstring> words_of_code = SplitWords(code);
  unsigned long cursor = 0;
  unsigned long ns = Count(segment_array);
  unsigned long np = Count(segment_array.segment_info);
  for (std::wstring const& w : words_of_code) {
    std::vector<int> list;
    for (std::size_t c = 0; c < w.size() && cursor < ns; ++c, ++cursor) {
      Segment const& seg = Elem(segment_array, cursor);
      if (Count(seg.indices) == 0) continue;
      unsigned long piece = Elem(seg.indices, 0);
      if (piece >= np) continue;
      list.push_back(static_cast<int>(Elem(segment_array.segment_info, piece).point_index));
    }
    words.push_back(list);
  }
}

// Cuts one word out into a block of its own: copies its part of the trace, moves that to the
// origin, rebuilds the pieces and then looks up the word's character segments in them. A bad index
// fails before out is changed, and a later failure clears out.
Result InkBlock::GetWordBlock(int index, InkBlock* out) const {
  if (out == nullptr) return kFailure;
  std::vector<std::wstring> ws = SplitWords(code);
  if (index < 0 || static_cast<std::size_t>(index) >= ws.size()) return kFailure;
  std::wstring const& word = ws[static_cast<std::size_t>(index)];
  out->code = word;
  out->origin_code = word;
  // Position of the word's first character in code, separators counted.
  std::size_t pos = 0, seen = 0;
  {
    // Two positions are needed because the text range counts separators while segments exist only
    // for the other characters. For word 1 of "ab cd", pos is 3 and seen is 2.
    std::size_t i = 0;
    int w = 0;
    while (i < code.size()) {
      while (i < code.size() && code[i] == L' ') ++i;
      if (i >= code.size()) break;
      if (w == index) {
        pos = i;
        break;
      }
      while (i < code.size() && code[i] != L' ') ++i;
      ++w;
    }
    for (int k = 0; k < index; ++k) seen += ws[static_cast<std::size_t>(k)].size();
  }
  RangeType text_range;
  text_range.start = pos;
  text_range.length = word.size();
  Result r = segment_array.GetTraceWithAttribByText(trace, text_range, &out->trace);
  if (r != kSuccess) {
    out->Clear();
    return r;
  }
  MoveTrace(&out->trace, 0, 0, 3);
  out->lines = lines;
  // Runs on the cut trace before the last loop asks out's segment_info for segments.
  r = out->segment_array.UpdateAttributeInfo(out->trace, out->deleted_strokes);
  if (r != kSuccess) {
    out->Clear();
    return r;
  }
  SegmentInfo const& info = segment_array.segment_info;
  unsigned long np = Count(info);
  unsigned long ns = Count(segment_array);
  unsigned long offset = 0;
  if (np > 0) {
    // Finds offset, which is one past the highest raw point index used by the characters before
    // the word. If they reach up to 7 and the first piece has 0, offset is 8. It stays 0 when no
    // earlier character goes beyond the first piece.
    unsigned long candidate = Elem(info, 0).raw_point_index;
    for (unsigned long k = 0; k < seen && k < ns; ++k) {
      Segment const& seg = Elem(segment_array, k);
      for (unsigned long j = 0; j < Count(seg.indices); ++j) {
        unsigned long piece = Elem(seg.indices, j);
        if (piece >= np) continue;
        if (Elem(info, piece).raw_point_index > candidate) {
          candidate = Elem(info, piece).raw_point_index;
          offset = candidate + 1;
        }
      }
    }
  }
  for (unsigned long k = seen; k < seen + word.size() && k < ns; ++k) {
    Segment const& seg = Elem(segment_array, k);
    IndexArray raw;
    for (unsigned long j = 0; j < Count(seg.indices); ++j) {
      unsigned long piece = Elem(seg.indices, j);
      if (piece >= np) continue;
      // Rebases the index to the cut trace: with offset 8, raw point 8 becomes 0.
      Push<unsigned long>(&raw, Elem(info, piece).raw_point_index - offset);
    }
    Segment made;
    out->segment_array.segment_info.GetSegment(raw, &made);
    made.attrib = seg.attrib;
    // Pushed whatever GetSegment returned, so that the segments keep following the characters one
    // for one.
    Push<Segment>(&out->segment_array, made);
  }
  out->segment_array.UpdateSegmentInfo(out->code);
  out->attrib = attrib;
  return kSuccess;
}

namespace {

// Selects which index of a piece a conversion matches on or hands back.
enum class Field { kPoint, kTrace, kRaw };

unsigned long FieldOf(SegmentInfoElement const& e, Field f) {
  switch (f) {
    case Field::kPoint:
      return e.point_index;
    case Field::kTrace:
      return e.trace_index;
    case Field::kRaw:
      return e.raw_point_index;
  }
  return 0;
}

// Looks up each input value in the match field and collects the give field of the first piece that
// has it. With point and trace indices (0, 0), (1, 1) and (2, 3), the input {2, 0} gives {0, 3}.
// Values without a match are skipped, and the call fails only when none is found. The output is
// sorted, so it does not follow the input order. Out must not be the same array as in, because it
// is emptied before in is copied.
Result ConvertIndices(SegmentInfo const& info, IndexArray const& in, IndexArray* out, Field match,
                      Field give) {
  if (out == nullptr) return kFailure;
  Truncate(out, 0);
  IndexArray sorted(in);
  detail::SortIndices(&sorted);
  for (unsigned long i = 0; i < Count(sorted); ++i) {
    unsigned long v = Elem(sorted, i);
    for (unsigned long k = 0; k < Count(info); ++k) {
      if (FieldOf(Elem(info, k), match) == v) {
        Push<unsigned long>(out, FieldOf(Elem(info, k), give));
        break;
      }
    }
  }
  if (Count(*out) == 0) return kFailure;
  detail::SortIndices(out);
  return kSuccess;
}

}  // namespace

// What is called a text index in this pair of methods is the point_index of a piece, and a segment
// index is its trace_index.
Result InkBlock::ConvertTextIndexToSegmentIndex(SegmentInfo const& info, IndexArray const& in,
                                                IndexArray* out) const {
  return ConvertIndices(info, in, out, Field::kPoint, Field::kTrace);
}

Result InkBlock::ConvertSegmentIndexToTextIndex(SegmentInfo const& info, IndexArray const& in,
                                                IndexArray* out) const {
  return ConvertIndices(info, in, out, Field::kTrace, Field::kPoint);
}

// The two ForLine variants go by raw_point_index instead of point_index. The two numbers can
// differ by a shift, which AddLine carries over to the pieces it adds.
Result InkBlock::ConvertTextIndexToSegmentIndexForLine(SegmentInfo const& info,
                                                       IndexArray const& in,
                                                       IndexArray* out) const {
  return ConvertIndices(info, in, out, Field::kRaw, Field::kTrace);
}

Result InkBlock::ConvertSegmentIndexToTextIndexForLine(SegmentInfo const& info,
                                                       IndexArray const& in,
                                                       IndexArray* out) const {
  return ConvertIndices(info, in, out, Field::kTrace, Field::kRaw);
}

// Requires text, trace, pieces and segments to be present, attrib to be 0 on the block and on each
// segment, no unused stroke, and exactly one segment per character. Spaces and newlines have no
// segment, so "ab c\nd" needs 4.
bool InkBlock::IsCorrectSegment() const {
  if (Count(segment_array) == 0 || Count(segment_array.segment_info) == 0 ||
      Count(segment_array.text_to_segment) == 0 || Count(trace) == 0 || code.empty() || attrib != 0)
    return false;
  for (unsigned long i = 0; i < Count(segment_array); ++i)
    if (Elem(segment_array, i).attrib != 0) return false;
  if (segment_array.HaveUnUsedStroke()) return false;
  // Worked on as a copy, since the replacements change the string in place.
  std::wstring characters = code;
  string_replace_all(characters, std::wstring(L" "), std::wstring());
  string_replace_all(characters, std::wstring(L"\n"), std::wstring());
  return characters.size() == Count(segment_array);
}

// Composition.

namespace {

// Copies points and attribute entries alike. With keep_third the whole entry is kept, otherwise
// only x and y are passed on. From must not be the array being extended, as its count would grow
// with each push.
void AppendEntries(InkBlock::TraceType* to, InkBlock::TraceType const& from, bool keep_third) {
  to->Reserve(Count(*to) + Count(from));
  for (unsigned long i = 0; i < Count(from); ++i) {
    Point const& p = Elem(from, i);
    if (keep_third) {
      Push<Point>(to, p);
    } else {
      detail::PushPoint(to, p.x, p.y);
    }
  }
}

// Sets the line end bit on the last entry when it is an attribute entry,
// else appends a line end entry of its own.
void MarkEnd(InkBlock::TraceType* t) {
  unsigned long n = Count(*t);
  if (n == 0) return;
  if (IsAttrib(Elem(*t, n - 1))) {
    Elem(*t, n - 1).y |= kAttribLineEnd;
  } else {
    Push<Point>(t, detail::MakePoint(kMark, kAttribLineEnd));
  }
}

}  // namespace

// Puts other below the ink already here and joins the texts with a newline. Instead of rebuilding
// the pieces, it copies those of other with shifted indices. An empty block simply becomes a copy
// of other, moved to (1, 1).
bool InkBlock::AddLine(InkBlock const& other) {
  if (Count(trace) == 0) {
    *this = other;
    MoveTrace(&trace, 1, 1, 3);
    return true;
  }
  code += L'\n';
  code += other.code;
  // The new line's top, 20 below the ink; wraps (as an unsigned sum) for an
  // ink that reaches the bottom of the coordinate range.
  int const top = static_cast<int>(static_cast<unsigned>(detail::Bound(trace).bottom) + 20u);
  // The last stroke has to be closed before the line end entry is added. Both entries must be in
  // place before the offsets below are taken, as those count the trace.
  if (!IsAttrib(Elem(trace, Count(trace) - 1))) trace.PushBackAttrib(kAttribStrokeEnd);
  trace.PushBackAttrib(kAttribLineEnd);
  // Offsets of the appended pieces: from the last piece of this block, or
  // from the trace itself when its pieces were never built.
  SegmentInfo& info = segment_array.segment_info;
  unsigned long stroke_off = 0, point_off = 0, trace_off = Count(trace), raw_shift = 0;
  if (Count(info) > 0) {
    SegmentInfoElement const& last = Elem(info, Count(info) - 1);
    stroke_off = last.stroke_index + 1;
    point_off = last.point_index + 1;
    trace_off = last.trace_index + 1;
    // Keeps the distance between raw and plain point numbers. If the last piece has point 40 and
    // raw point 45, point_off is 41 and raw_shift is 5, so an added piece with point 0 becomes
    // point 41 and raw point 46.
    raw_shift = last.raw_point_index - last.point_index;
  } else {
    for (unsigned long i = 0; i < Count(trace); ++i) {
      Point const& p = Elem(trace, i);
      if (!IsAttrib(p)) {
        ++point_off;
      } else if (p.y & kAttribStrokeEnd) {
        ++stroke_off;
      }
    }
  }
  // Other is const and keeps its position, so a copy is moved.
  TraceType moved(other.trace);
  MoveTrace(&moved, 1, top, 3);
  AppendEntries(&trace, moved, false);
  trace.PushBackAttrib(kAttribLineEnd);
  // Segment indices are positions in info, so they shift by the number of pieces already there:
  // with 12 pieces, index 0 becomes 12. The count must be taken before pieces are pushed.
  unsigned long n = Count(info);
  for (unsigned long s = 0; s < Count(other.segment_array); ++s) {
    Segment const& src = Elem(other.segment_array, s);
    Segment seg;
    seg.attrib = src.attrib;
    for (unsigned long k = 0; k < Count(src.indices); ++k)
      Push<unsigned long>(&seg.indices, Elem(src.indices, k) + n);
    Push<Segment>(&segment_array, seg);
  }
  SegmentInfo const& oinfo = other.segment_array.segment_info;
  for (unsigned long i = 0; i < Count(oinfo); ++i) {
    SegmentInfoElement e = Elem(oinfo, i);
    e.stroke_index += stroke_off;
    e.point_index += point_off;
    e.trace_index += trace_off;
    // Raw point indices stay unique across the joined lines: the added
    // pieces follow every raw point of this block.
    e.raw_point_index = e.point_index + raw_shift;
    Push(&info, e);
  }
  // Comes last, when the text, segments and pieces of both lines are complete.
  segment_array.UpdateSegmentInfo(code);
  return true;
}

// Puts other to the right of the ink as a further word and joins the texts with a space. If the
// rebuilt pieces cannot take back this block's own segments, the whole block returns to its
// earlier state.
Result InkBlock::AddWord(InkBlock const& other) {
  InkBlock backup(*this);
  int tx = 0, ty = 0;
  unsigned long n = 0;
  if (Count(trace) == 0) {
    code = other.code;
    origin_code = code;
  } else {
    code += L' ';
    code += other.code;
    origin_code = code;
    Rect a = detail::Bound(trace);
    Rect b = detail::Bound(other.trace);
    // Leaves a gap of 50 and aligns the vertical centres. With ink from top 0 to bottom 100 and
    // right 200, a word 40 high goes to x 250 and y 50 - 20 = 30.
    tx = static_cast<int>(int64_t{a.right} + 50);
    ty = static_cast<int>((int64_t{a.top} + a.bottom) / 2 - (int64_t{b.bottom} - b.top) / 2);
    if (!IsAttrib(Elem(trace, Count(trace) - 1))) trace.PushBackAttrib(kAttribStrokeEnd);
    // Taken after the closing entry is added, so it is the trace position where the first entry of
    // other will land.
    n = Count(trace);
  }
  TraceType moved(other.trace);
  MoveTrace(&moved, tx, ty, 3);
  AppendEntries(&trace, moved, false);
  MarkEnd(&trace);
  // The old segments and pieces are needed after the rebuild, both to find the characters again
  // and to list the line's trace indices.
  SegmentArray saved(segment_array);
  Result r = segment_array.UpdateAttributeInfo(trace, deleted_strokes);
  if (r == kSuccess) r = UpdateCharacterSegmentWithRawpoint(saved, 0);
  if (r != kSuccess) {
    *this = backup;
    return r;
  }
  UpdateCharacterSegmentWithRawpoint(
      other.segment_array,
      static_cast<int>(static_cast<long>(n) - static_cast<long>(Count(saved.segment_info))));
  segment_array.UpdateSegmentInfo(code);
  // All the ink now counts as a single line, so lines is replaced by one entry with the trace
  // indices of both parts. Those of other move up by n.
  MutableArray<IndexArray> one;
  IndexArray line;
  for (unsigned long i = 0; i < Count(saved.segment_info); ++i)
    Push<unsigned long>(&line, Elem(saved.segment_info, i).trace_index);
  for (unsigned long i = 0; i < Count(other.segment_array.segment_info); ++i)
    Push<unsigned long>(&line, Elem(other.segment_array.segment_info, i).trace_index + n);
  Push(&one, line);
  lines = one;
  return kSuccess;
}

// Adds other below the ink at a chosen place. On entry position->y is the gap under the present
// ink, and it is rewritten to the absolute top: bottom 100 and gap 20 give 120. For an empty block
// it becomes 0. The texts are joined with a space, not with a newline as in AddLine. Failure to
// match the segments of either block undoes the change to this block, but position keeps its new
// y.
Result InkBlock::AddLineWithPosition(InkBlock const& other, varnel::hwr::Point* position) {
  if (position == nullptr) return kFailure;
  InkBlock backup(*this);
  if (Count(trace) == 0) {
    code = other.code;
    origin_code = code;
    position->y = 0;
  } else {
    code += L' ';
    code += other.code;
    origin_code = code;
    position->y = static_cast<int>(int64_t{position->y} + detail::Bound(trace).bottom);
    if (!IsAttrib(Elem(trace, Count(trace) - 1))) trace.PushBackAttrib(kAttribStrokeEnd);
    trace.PushBackAttrib(kAttribLineEnd);
  }
  unsigned long n = Count(trace);
  TraceType moved(other.trace);
  MoveTrace(&moved, position->x, position->y, 3);
  AppendEntries(&trace, moved, false);
  MarkEnd(&trace);
  SegmentArray saved(segment_array);
  Result r = segment_array.UpdateAttributeInfo(trace, deleted_strokes);
  if (r == kSuccess) r = UpdateCharacterSegmentWithRawpoint(saved, 0);
  if (r == kSuccess)
    r = UpdateCharacterSegmentWithRawpoint(
        other.segment_array,
        static_cast<int>(static_cast<long>(n) - static_cast<long>(Count(saved.segment_info))));
  if (r != kSuccess) {
    *this = backup;
    return r;
  }
  segment_array.UpdateSegmentInfo(code);
  IndexArray line;
  for (unsigned long i = 0; i < Count(other.segment_array.segment_info); ++i)
    Push<unsigned long>(&line, Elem(other.segment_array.segment_info, i).trace_index + n);
  // Adds one line and leaves the earlier ones as they are, where AddWord replaces them.
  Push(&lines, line);
  return kSuccess;
}

// Lays the lines of the trace side by side from left to right. Entries keep their number and order
// and only coordinates change, so trace indices held elsewhere still select the same entries. A
// trace with fewer than two lines is left unchanged.
bool InkBlock::MakeOneLine() {
  unsigned long n = Count(trace);
  if (n == 0) return true;
  std::vector<std::pair<unsigned long, unsigned long>> parts;  // [first, last]
  unsigned long b = 0;
  for (unsigned long t = 1; t < n; ++t) {
    Point const& p = Elem(trace, t);
    // The line end entry belongs to the line it closes, and the next line starts right after it.
    // Entries left after the last one form a final line.
    if (IsAttrib(p) && (p.y & kAttribLineEnd)) {
      parts.emplace_back(b, t);
      b = t + 1;
    }
  }
  if (b < n) parts.emplace_back(b, n - 1);
  if (parts.size() < 2) return true;
  TraceType out;
  out.Reserve(n);
  for (unsigned long t = parts[0].first; t <= parts[0].second; ++t)
    Push<Point>(&out, Elem(trace, t));
  MoveTrace(&out, 1, 1, 3);
  for (std::size_t k = 1; k < parts.size(); ++k) {
    TraceType line;
    for (unsigned long t = parts[k].first; t <= parts[k].second; ++t)
      Push<Point>(&line, Elem(trace, t));
    // Measured again on each round so that a line is placed after all those before it.
    Rect a = detail::Bound(out);
    Rect l = detail::Bound(line);
    MoveTrace(&line, static_cast<int>(int64_t{a.right} + 50),
              static_cast<int>((int64_t{a.top} + a.bottom) / 2 - (int64_t{l.bottom} - l.top) / 2),
              3);
    AppendEntries(&out, line, true);
  }
  MoveTrace(&out, 1, 1, 3);
  trace = out;
  return true;
}

// Marks line breaks by comparing neighbouring characters: when one lies wholly to the left of the
// one before it, the writing has returned to the margin. With fewer than two segments there is
// nothing to compare, and the call fails after adding the final line end.
Result InkBlock::LineSegmentationByCharacterSegment() {
  unsigned long ns = Count(segment_array);
  if (ns < 2) {
    trace.PushBackAttrib(kAttribLineEnd);
    return kFailure;
  }
  // Closing entry of each stroke (the run's last entry).
  std::vector<unsigned long> stroke_end;
  unsigned long n = Count(trace);
  for (unsigned long t = 1; t < n; ++t) {
    Point const& p = Elem(trace, t);
    if (IsAttrib(p) && (p.y & kAttribStrokeEnd)) stroke_end.push_back(t);
  }
  // A last stroke without a closing entry ends at the last entry of the trace. This lets a piece's
  // stroke_index be used as a position in stroke_end.
  if (n > 0 && (stroke_end.empty() || stroke_end.back() != n - 1)) stroke_end.push_back(n - 1);
  SegmentInfo const& info = segment_array.segment_info;
  // Gives the stroke of the character's last listed piece, or fallback when it has no pieces or
  // the index is out of range.
  auto last_stroke_of = [&](unsigned long s, unsigned long fallback) {
    Segment const& seg = Elem(segment_array, s);
    if (Count(seg.indices) == 0) return fallback;
    unsigned long piece = Elem(seg.indices, Count(seg.indices) - 1);
    if (piece >= Count(info)) return fallback;
    return Elem(info, piece).stroke_index;
  };
  auto bound_of = [&](unsigned long s) {
    TraceType part;
    RangeType r;
    r.start = s;
    r.length = 1;
    segment_array.GetTrace(trace, r, &part);
    return detail::Bound(part);
  };
  Rect prev = bound_of(0);
  unsigned long last_stroke = last_stroke_of(0, 0);
  for (unsigned long i = 1; i < ns; ++i) {
    Rect cur = bound_of(i);
    // If the previous character begins at 300 and this one ends at 80, a line ends between them.
    // Overlap, or edges that just touch, is not a break.
    if (cur.right < prev.left && last_stroke < stroke_end.size()) {
      Point& closing = Elem(trace, stroke_end[last_stroke]);
      // Only an attribute entry can carry the bit. An ordinary point that ends an unclosed stroke
      // is left alone, as the flag would alter its y.
      if (IsAttrib(closing)) closing.y |= kAttribLineEnd;
    }
    prev = cur;
    // Never goes back, so a character made of earlier strokes does not move the break before ink
    // already passed.
    last_stroke = std::max(last_stroke, last_stroke_of(i, last_stroke));
  }
  trace.PushBackAttrib(kAttribLineEnd);
  return kSuccess;
}

// Appends the characters of source to this segment_array. Piece indices are turned into raw point
// indices through source's own pieces, shifted by offset and looked up in the pieces here, which
// must therefore be up to date. The first lookup that fails restores the array as it was on entry.
// Source must be a separate object, since the array grows during the loop.
Result InkBlock::UpdateCharacterSegmentWithRawpoint(SegmentArray const& source, int offset) {
  SegmentArray saved(segment_array);
  SegmentInfo const& sinfo = source.segment_info;
  for (unsigned long s = 0; s < Count(source); ++s) {
    Segment const& src = Elem(source, s);
    IndexArray raw;
    for (unsigned long k = 0; k < Count(src.indices); ++k) {
      unsigned long piece = Elem(src.indices, k);
      if (piece >= Count(sinfo)) continue;
      // Offset may be negative. Unsigned addition wraps, so raw point 10 with offset -3 gives 7.
      Push<unsigned long>(&raw, Elem(sinfo, piece).raw_point_index +
                                    static_cast<unsigned long>(static_cast<long>(offset)));
    }
    Segment made;
    Result r = segment_array.segment_info.GetSegment(raw, &made);
    if (r != kSuccess) {
      segment_array = saved;
      return r;
    }
    made.attrib = src.attrib;
    Push<Segment>(&segment_array, made);
  }
  return kSuccess;
}

}  // namespace ink
}  // namespace varnel
