/*
 * Keeps the links between a pen trace, the pieces its marks cut it into, the segments that group
 * pieces into characters, and the text. UpdateAttributeInfo rebuilds the pieces from a trace and
 * empties the segments and the text map; once segments are filled in again, UpdateSegmentInfo
 * flags the used pieces and maps text positions to segments. Range queries then go from text or
 * strokes to segments, from there to runs of pieces, and finally to points, trace entries or
 * strokes. The editing methods merge neighbouring pieces and must keep trace, pieces, segments and
 * line lists in step, all of which goes through EraseSegmentPoint.
 */
#include "hwr/src/base/ink/include/ink/segment_array.h"

#include <algorithm>
#include <vector>

namespace varnel {
namespace ink {

using detail::Count;
using detail::Elem;
using detail::IsAttrib;
using detail::Push;
using detail::Truncate;

namespace {

// Uses binary search, so the vector must be in ascending order.
bool Contains(std::vector<unsigned long> const& sorted, unsigned long v) {
  return std::binary_search(sorted.begin(), sorted.end(), v);
}

}  // namespace

// Joins ranges only where one ends exactly where the next starts: {5,2}, {0,3}, {3,2} become
// {0,7}. Overlapping or equal ranges stay separate. The array is compacted in place, which works
// because the write position never passes the read position.
void detail::SortAndMerge(Ranges* r) {
  unsigned long n = Count(*r);
  if (n == 0) return;
  RangeType* d = ArrayData(*r);
  std::sort(d, d + n, [](RangeType const& a, RangeType const& b) {
    return a.start != b.start ? a.start < b.start : a.length < b.length;
  });
  unsigned long out = 0;
  for (unsigned long i = 1; i < n; ++i) {
    if (d[out].start + d[out].length == d[i].start) {
      d[out].length += d[i].length;
    } else {
      d[++out] = d[i];
    }
  }
  Truncate(r, out + 1);
}

// Walks the trace once, counting points in c and finished strokes in s, and creates pieces at the
// attribute entries. For two points, a segment mark, one point and a stroke end, the pieces get
// point indexes 1 and 2, trace indexes 2 and 4, and attrib 2 and 1. Segments are emptied because
// their piece indexes would refer to the old list.
Result SegmentArray::UpdateAttributeInfo(TraceType const& trace,
                                         DeletedStrokeArray const& deleted) {
  Truncate<Segment>(this, 0);
  Truncate(&segment_info, 0);
  Truncate(&text_to_segment, 0);
  unsigned long s = 0, c = 0;
  for (unsigned long t = 0; t < Count(trace); ++t) {
    Point const& p = Elem(trace, t);
    if (!IsAttrib(p)) {
      ++c;
      continue;
    }
    unsigned long e = c - 1;  // all bits set before the first point
    unsigned long np = Count(segment_info);
    // The first piece, or one that follows a stroke end, opens a stroke. Hence 3 opens and closes
    // a stroke, 2 only opens it, 1 only closes it and 0 lies in between.
    bool after_end = np == 0 || (Elem(segment_info, np - 1).attrib & kInfoStrokeEnd) != 0;
    SegmentInfoElement el;
    el.point_index = e;
    el.trace_index = t;
    el.raw_point_index = e;
    if (p.y & kAttribStrokeEnd) {
      el.attrib = after_end ? 3 : 1;
      el.stroke_index = s;
      Push(&segment_info, el);
      ++s;
      if (p.y & kAttribSegment) {
        el.stroke_index = s;
        Push(&segment_info, el);
      }
    } else if (p.y & kAttribSegment) {
      el.attrib = after_end ? 2 : 0;
      el.stroke_index = s;
      Push(&segment_info, el);
    }
  }
  unsigned long q = 0;
  unsigned long np = Count(segment_info);
  for (unsigned long k = 0; k < Count(deleted); ++k) {
    DeletedStroke const& d = Elem(deleted, k);
    // Deleted strokes are numbered as if none had been removed, so k earlier deletions shift the
    // target down by k. Deletions at 1 and 3 affect pieces from current strokes 1 and 2 onward.
    // The array must be in ascending order of index, since q only moves forward.
    unsigned long target = d.index - k;
    while (q < np && Elem(segment_info, q).stroke_index != target) ++q;
    if (q >= np) break;
    unsigned long n = Count(d.trace);
    unsigned long add = n > 0 ? n - 1 : 0;
    // The shift applies to the target stroke and everything after it, so the offsets of several
    // deletions add up.
    for (unsigned long i = q; i < np; ++i) Elem(segment_info, i).raw_point_index += add;
  }
  return kSuccess;
}

// Needs pieces from UpdateAttributeInfo and segments already filled in. It fails if a piece index
// is out of range, if two segments claim the same piece, or if the segment count differs from the
// number of characters that are not separators. A failure does not undo flags or map entries
// already written.
Result SegmentArray::UpdateSegmentInfo(std::wstring const& text) {
  unsigned long np = Count(segment_info);
  if (np == 0) return kFailure;
  segment_info.DeleteAttrib(kInfoCharacter);
  for (unsigned long s = 0; s < Count(*this); ++s) {
    Segment const& seg = Elem(*this, s);
    for (unsigned long k = 0; k < Count(seg.indices); ++k) {
      unsigned long idx = Elem(seg.indices, k);
      if (idx >= np) return kFailure;
      SegmentInfoElement& e = Elem(segment_info, idx);
      if (e.attrib & kInfoCharacter) return kFailure;
      e.attrib |= kInfoCharacter;
    }
  }
  Truncate(&text_to_segment, 0);
  if (text.empty()) return Count(*this) > 0 ? kFailure : kSuccess;
  if (!text_to_segment.Resize(text.size(), kCharacterNotMatching)) {
    Truncate(&text_to_segment, 0);
    return kFailure;
  }
  // Characters are numbered in text order and separators keep kCharacterNotMatching, so "ab c"
  // maps to 0, 1, no match, 2.
  unsigned long n = 0;
  for (unsigned long i = 0; i < text.size(); ++i) {
    if (text[i] == L' ' || text[i] == L'\n') continue;
    Elem(text_to_segment, i) = n++;
  }
  return n != Count(*this) ? kFailure : kSuccess;
}

bool SegmentArray::IsReady() const {
  return Count(*this) > 0 && Count(segment_info) > 0 && Count(text_to_segment) > 0;
}

// Takes the last piece's stroke number as the highest one. Comparing the length with what remains
// after start avoids an overflow in start + length. A range of length 0 is accepted.
bool SegmentArray::IsCorrectStrokeRange(RangeType const& r) const {
  if (!IsReady()) return false;
  unsigned long last = Elem(segment_info, Count(segment_info) - 1).stroke_index;
  return r.start <= last && r.length <= last + 1 - r.start;
}

bool SegmentArray::IsCorrectSegmentRange(RangeType const& r) const {
  if (!IsReady()) return false;
  unsigned long n = Count(*this);
  return r.start < n && r.length <= n - r.start;
}

bool SegmentArray::IsCorrectTextRange(RangeType const& r) const {
  if (!IsReady()) return false;
  unsigned long n = Count(text_to_segment);
  return r.start < n && r.length <= n - r.start;
}

// Returns the span from the first to the last segment with a piece in the given strokes. Segments
// in between are included even if they do not touch those strokes.
Result SegmentArray::ConvertStrokeRangeToSegmentRange(RangeType const& strokes,
                                                      RangeType* segments) const {
  if (segments == nullptr || Count(*this) == 0) return kFailure;
  bool hit = false;
  unsigned long lo = 0, hi = 0;
  unsigned long np = Count(segment_info);
  for (unsigned long i = 0; i < Count(*this); ++i) {
    Segment const& seg = Elem(*this, i);
    for (unsigned long k = 0; k < Count(seg.indices); ++k) {
      unsigned long idx = Elem(seg.indices, k);
      if (idx >= np) continue;
      unsigned long s = Elem(segment_info, idx).stroke_index;
      // The lower bound is tested first so that the unsigned subtraction cannot wrap around.
      if (s >= strokes.start && s - strokes.start < strokes.length) {
        if (!hit) lo = i;
        hi = i;
        hit = true;
      }
    }
  }
  if (!hit) return kFailure;
  segments->start = lo;
  segments->length = hi - lo + 1;
  return kSuccess;
}

// Cuts the range to the end of the text and ignores separators at both edges. With the map 0, 1,
// no match, 2, the text range {1,2} covers "b " and gives segment range {1,1}. A range of
// separators alone fails.
Result SegmentArray::ConvertTextRangeToSegmentRange(RangeType const& text,
                                                    RangeType* segments) const {
  if (segments == nullptr || text.length == 0) return kFailure;
  unsigned long n = Count(text_to_segment);
  if (text.start >= n) return kFailure;
  unsigned long end = text.length > n - text.start ? n : text.start + text.length;
  unsigned long first = n;
  for (unsigned long p = text.start; p < end; ++p) {
    if (Elem(text_to_segment, p) != kCharacterNotMatching) {
      first = p;
      break;
    }
  }
  if (first == n) return kFailure;
  unsigned long last = first;
  // The comparison runs before the decrement, so the loop visits end - 1 down to first without
  // going below zero.
  for (unsigned long p = end; p-- > first;) {
    if (Elem(text_to_segment, p) != kCharacterNotMatching) {
      last = p;
      break;
    }
  }
  unsigned long a = Elem(text_to_segment, first);
  unsigned long b = Elem(text_to_segment, last);
  if (b < a) return kFailure;
  segments->start = a;
  segments->length = b - a + 1;
  return kSuccess;
}

// Collects the pieces of the segments and lets ligature pieces bridge the gaps between them. With
// own pieces 2 and 4 and ligature 3 the result is {2,3}. If 3 is a ligature, 4 belongs to another
// segment and 5 is an own piece, the results are {2,1} and {5,1}. A segment range of length 0
// yields no pieces and fails.
Result SegmentArray::ConvertSegmentRangeToInfoRange(RangeType const& segments,
                                                    Ranges* pieces) const {
  if (pieces == nullptr || !IsCorrectSegmentRange(segments)) return kFailure;
  Truncate(pieces, 0);
  unsigned long np = Count(segment_info);
  std::vector<unsigned long> s;
  for (unsigned long i = segments.start; i < segments.start + segments.length; ++i) {
    Segment const& seg = Elem(*this, i);
    for (unsigned long k = 0; k < Count(seg.indices); ++k) {
      unsigned long idx = Elem(seg.indices, k);
      if (idx >= np) return kFailure;
      s.push_back(idx);
    }
  }
  if (s.empty()) return kFailure;
  std::sort(s.begin(), s.end());
  IndexArray g_list;
  if (segment_info.GetLigatureIndex(&g_list) != kSuccess) return kFailure;
  // Contains searches this list below, so GetLigatureIndex has to deliver it in ascending order.
  std::vector<unsigned long> g(ArrayData(g_list), ArrayData(g_list) + Count(g_list));
  unsigned long lo = s.front(), hi = s.back();
  std::vector<unsigned long> base(s);
  for (unsigned long v : g) {
    if (v >= lo && v <= hi && !Contains(base, v)) s.push_back(v);
  }
  std::sort(s.begin(), s.end());
  unsigned long i = 0;
  while (i < s.size()) {
    unsigned long j = i;
    while (j + 1 < s.size() && s[j + 1] == s[j] + 1) ++j;
    // Ligatures at either end of a run join nothing that was asked for, so they are trimmed. A run
    // made up only of ligatures disappears.
    unsigned long f = i;
    while (f <= j && Contains(g, s[f])) ++f;
    if (f <= j) {
      unsigned long l = j;
      while (l > f && Contains(g, s[l])) --l;
      RangeType r;
      r.start = s[f];
      r.length = s[l] - s[f] + 1;
      Push(pieces, r);
    }
    i = j + 1;
  }
  detail::SortAndMerge(pieces);
  return kSuccess;
}

namespace {

enum class RangeKind { kPoint, kTrace, kStroke };

// A piece record marks only where the piece ends, so a run's start comes from the piece before it.
// Results are added to whatever out already holds and then merged with it.
Result PieceRangesTo(SegmentArray const& sa, RangeType const& segments, Ranges* out,
                     RangeKind kind) {
  if (out == nullptr) return kFailure;
  Ranges pieces;
  if (sa.ConvertSegmentRangeToInfoRange(segments, &pieces) != kSuccess) return kFailure;
  SegmentInfo const& info = sa.segment_info;
  for (unsigned long k = 0; k < Count(pieces); ++k) {
    RangeType const& pr = Elem(pieces, k);
    unsigned long a = pr.start;
    SegmentInfoElement const& q = Elem(info, a + pr.length - 1);
    SegmentInfoElement const* p = a > 0 ? &Elem(info, a - 1) : nullptr;
    // If the piece before did not end its stroke, the run starts mid-stroke and shares the
    // boundary point. With points at entries 0, 1 and 3, a mark at 2 and a stroke end at 4, the
    // second piece covers points 1 to 2 and trace entries 1 to 4.
    bool shared = p != nullptr && (p->attrib & kInfoStrokeEnd) == 0;
    unsigned long first = 0, last = 0;
    switch (kind) {
      case RangeKind::kPoint:
        first = p == nullptr ? 0 : (shared ? p->point_index : p->point_index + 1);
        last = q.point_index;
        break;
      case RangeKind::kTrace:
        first = p == nullptr ? 0 : (shared ? p->trace_index - 1 : p->trace_index + 1);
        last = q.trace_index;
        break;
      case RangeKind::kStroke:
        first = Elem(info, a).stroke_index;
        last = q.stroke_index;
        break;
    }
    if (last < first) continue;
    RangeType r;
    r.start = first;
    r.length = last - first + 1;
    Push(out, r);
  }
  detail::SortAndMerge(out);
  return kSuccess;
}

}  // namespace

Result SegmentArray::GetPointRange(RangeType const& segments, Ranges* points) const {
  return PieceRangesTo(*this, segments, points, RangeKind::kPoint);
}

Result SegmentArray::GetTraceRange(RangeType const& segments, Ranges* positions) const {
  return PieceRangesTo(*this, segments, positions, RangeKind::kTrace);
}

Result SegmentArray::GetStrokeRange(RangeType const& segments, Ranges* strokes) const {
  return PieceRangesTo(*this, segments, strokes, RangeKind::kStroke);
}

Result SegmentArray::GetStrokeRangeByText(RangeType const& text, Ranges* strokes) const {
  RangeType seg;
  if (strokes == nullptr || !IsCorrectTextRange(text) ||
      ConvertTextRangeToSegmentRange(text, &seg) != kSuccess)
    return kFailure;
  return GetStrokeRange(seg, strokes);
}

// Copies the trace ranges of the segments into out and closes each one, so that ranges from
// different places do not run together as one stroke. out is emptied before trace is read, so the
// two must be different objects.
Result SegmentArray::CutTrace(TraceType const& trace, RangeType const& segments, TraceType* out,
                              bool keep_segment_marks) const {
  if (out == nullptr || !IsCorrectSegmentRange(segments)) return kFailure;
  Truncate<Point>(out, 0);
  Ranges ranges;
  if (GetTraceRange(segments, &ranges) != kSuccess) return kFailure;
  unsigned long n = Count(trace);
  for (unsigned long k = 0; k < Count(ranges); ++k) {
    RangeType const& r = Elem(ranges, k);
    if (r.start >= n) continue;
    // Ranges come from the stored pieces, not from the trace passed in, so they are cut to its
    // actual length.
    unsigned long end = r.length > n - r.start ? n : r.start + r.length;
    for (unsigned long t = r.start; t < end; ++t) {
      Point const& p = Elem(trace, t);
      detail::PushPoint(out, p.x, p.y);
    }
    detail::CloseStroke(out, kAttribStrokeEnd);
  }
  if (!keep_segment_marks) out->DeleteAttrib(kAttribSegment);
  return kSuccess;
}

Result SegmentArray::GetTrace(TraceType const& trace, RangeType const& segments,
                              TraceType* out) const {
  return CutTrace(trace, segments, out, false);
}

Result SegmentArray::GetTraceWithAttrib(TraceType const& trace, RangeType const& segments,
                                        TraceType* out) const {
  return CutTrace(trace, segments, out, true);
}

Result SegmentArray::GetTraceByText(TraceType const& trace, RangeType const& text,
                                    TraceType* out) const {
  RangeType seg;
  if (out == nullptr || !IsCorrectTextRange(text) ||
      ConvertTextRangeToSegmentRange(text, &seg) != kSuccess)
    return kFailure;
  return GetTrace(trace, seg, out);
}

Result SegmentArray::GetTraceWithAttribByText(TraceType const& trace, RangeType const& text,
                                              TraceType* out) const {
  RangeType seg;
  if (out == nullptr || !IsCorrectTextRange(text) ||
      ConvertTextRangeToSegmentRange(text, &seg) != kSuccess)
    return kFailure;
  return GetTraceWithAttrib(trace, seg, out);
}

// Finds the strokes directly in the trace, without going through segments, and copies everything
// from the first to the last one. A length of 0 is refused here because the range check accepts it
// and last would be wrong.
Result SegmentArray::GetTraceByStroke(TraceType const& trace, RangeType const& strokes,
                                      TraceType* out) const {
  if (out == nullptr || !IsCorrectStrokeRange(strokes) || strokes.length == 0) return kFailure;
  // Stroke k covers entries [begin[k], end[k]] with its closing entry.
  std::vector<unsigned long> begin, end;
  unsigned long n = Count(trace);
  if (n >= 2) {
    unsigned long b = 0;
    for (unsigned long t = 1; t < n; ++t) {
      Point const& p = Elem(trace, t);
      if (IsAttrib(p) && (p.y & kAttribStrokeEnd)) {
        begin.push_back(b);
        end.push_back(t);
        b = t + 1;
      }
    }
    // Entries after the final stroke end count as one more stroke, which ends at the last entry.
    if (b < n) {
      begin.push_back(b);
      end.push_back(n - 1);
    }
  }
  unsigned long last = strokes.start + strokes.length - 1;
  // The earlier check compared the range with the pieces; this one compares it with the strokes
  // found in the given trace.
  if (last >= begin.size()) return kFailure;
  Truncate<Point>(out, 0);
  for (unsigned long t = begin[strokes.start]; t <= end[last]; ++t) {
    Point const& p = Elem(trace, t);
    detail::PushPoint(out, p.x, p.y);
  }
  out->DeleteAttrib(kAttribSegment);
  return kSuccess;
}

// Finds the text positions of the first and last segment and returns everything between them,
// separators included. For "ab c", segments {1,2} lie at positions 1 and 3 and give "b c".
Result SegmentArray::GetText(std::wstring const& text, RangeType const& segments,
                             std::wstring* out) const {
  if (out == nullptr || !IsCorrectSegmentRange(segments) || Count(text_to_segment) == 0 ||
      segments.length == 0)
    return kFailure;
  unsigned long want_b = segments.start;
  unsigned long want_e = segments.start + segments.length - 1;
  bool have_b = false;
  unsigned long b = 0;
  for (unsigned long i = 0; i < Count(text_to_segment); ++i) {
    unsigned long v = Elem(text_to_segment, i);
    if (v == want_b) {
      b = i;
      have_b = true;
    }
    if (v == want_e) {
      if (!have_b || i >= text.size()) return kFailure;
      *out = text.substr(b, i - b + 1);
      return kSuccess;
    }
  }
  return kFailure;
}

Result SegmentArray::GetTextByStroke(std::wstring const& text, RangeType const& strokes,
                                     std::wstring* out) const {
  RangeType seg;
  if (out == nullptr || !IsCorrectStrokeRange(strokes) ||
      ConvertStrokeRangeToSegmentRange(strokes, &seg) != kSuccess)
    return kFailure;
  return GetText(text, seg, out);
}

// Looks for a piece that both opens and closes its stroke, attrib 3, and carries no character
// flag, meaning that no segment uses it.
bool SegmentArray::HaveUnUsedStroke() const {
  for (unsigned long i = 0; i < Count(segment_info); ++i) {
    if ((Elem(segment_info, i).attrib & (kInfoStrokeEnd | kInfoStrokeStart | kInfoCharacter)) == 3)
      return true;
  }
  return false;
}

// Segment editing.

Result SegmentArray::EraseSegmentPoint(unsigned long const& piece, TraceType* trace,
                                       MutableArray<IndexArray>* lines) {
  // Removes a piece's mark from the trace and closes the gap in all other indexes. It refuses a
  // piece that ends a stroke or is still used by a segment, so callers first hand its flags and
  // its place in a segment to a neighbour. The copy keeps the index stable if the reference points
  // into an array changed below.
  unsigned long p = piece;
  unsigned long np = Count(segment_info);
  if (trace == nullptr || lines == nullptr || p >= np) return kFailure;
  if (Elem(segment_info, p).attrib & kInfoStrokeEnd) return kFailure;
  unsigned long t = Elem(segment_info, p).trace_index;
  if (t >= Count(*trace) || !IsAttrib(Elem(*trace, t))) return kFailure;
  // Every check runs before the first change, so a refusal leaves the trace,
  // the pieces, the segments and the lines as they were.
  for (unsigned long s = 0; s < Count(*this); ++s) {
    Segment const& seg = Elem(*this, s);
    for (unsigned long k = 0; k < Count(seg.indices); ++k)
      if (Elem(seg.indices, k) == p) return kFailure;
  }
  bool has_next = p + 1 < np;
  // u is where the next piece's entry will stand after the removal. Erasing the first of the
  // pieces at 4, 9 and 12 gives u = 8, and the line list 4, 9, 12 becomes 8, 11.
  unsigned long u = has_next ? Elem(segment_info, p + 1).trace_index - 1 : t;
  MutableArray<IndexArray> new_lines(*lines);
  for (unsigned long l = 0; l < Count(new_lines); ++l) {
    IndexArray& line = Elem(new_lines, l);
    for (unsigned long k = 0; k < Count(line); ++k) {
      if (Elem(line, k) == t) {
        detail::RemoveAt<unsigned long>(&line, k);
        break;
      }
    }
    for (unsigned long k = 0; k < Count(line); ++k) {
      unsigned long& v = Elem(line, k);
      // The next piece's entry moves down to u, so a line that already holds u would end up with
      // two equal entries.
      if (has_next && v == u) return kFailure;
      if (v > u) --v;
    }
  }
  detail::RemoveAt<Point>(trace, t);
  *lines = new_lines;
  // Only trace_index changes for the later pieces; the removed entry is a mark and not a point, so
  // the point indexes stay right.
  for (unsigned long i = p + 1; i < np; ++i) --Elem(segment_info, i).trace_index;
  detail::RemoveAt(&segment_info, p);
  for (unsigned long s = 0; s < Count(*this); ++s) {
    Segment& seg = Elem(*this, s);
    for (unsigned long k = 0; k < Count(seg.indices); ++k)
      if (Elem(seg.indices, k) > p) --Elem(seg.indices, k);
  }
  return kSuccess;
}

// Merges neighbouring pieces that carry no character flag and lie in the same stroke. Going
// backwards, the merged piece moves to i - 1 and is compared with its predecessor next, so attribs
// 2, 0, 0, 1 shrink to a single 3.
Result SegmentArray::RemoveContinuosLigature(TraceType* trace, MutableArray<IndexArray>* lines,
                                             unsigned long* count) {
  if (count != nullptr) *count = 0;
  unsigned long n = Count(segment_info);
  for (unsigned long i = n; i-- > 1;) {
    if (i >= Count(segment_info)) continue;
    SegmentInfoElement& cur = Elem(segment_info, i);
    SegmentInfoElement const& prev = Elem(segment_info, i - 1);
    if ((cur.attrib & kInfoCharacter) == 0 &&
        (prev.attrib & (kInfoCharacter | kInfoStrokeEnd)) == 0) {
      if (count != nullptr) ++*count;
      int saved = cur.attrib;
      // The surviving piece inherits the flags, above all the stroke start, which would otherwise
      // vanish with the erased piece.
      cur.attrib |= prev.attrib;
      if (EraseSegmentPoint(i - 1, trace, lines) != kSuccess) {
        Elem(segment_info, i).attrib = saved;
        return kFailure;
      }
    }
  }
  return kSuccess;
}

// Folds unused pieces at the start or end of a stroke into their neighbour. An unused piece that
// is a whole stroke cannot be erased, so the call fails on it; HaveUnUsedStroke detects that case
// beforehand. Merges made before a failure stay.
Result SegmentArray::RemoveLigatureOnTouchUpDown(TraceType* trace, MutableArray<IndexArray>* lines,
                                                 unsigned long* count) {
  if (count != nullptr) *count = 0;
  unsigned long n = Count(segment_info);
  for (unsigned long i = n; i-- > 0;) {
    if (i >= Count(segment_info)) continue;
    int attrib = Elem(segment_info, i).attrib;
    if (attrib & kInfoCharacter) continue;
    if (attrib & kInfoStrokeStart) {
      bool has_next = i + 1 < Count(segment_info);
      int saved = has_next ? Elem(segment_info, i + 1).attrib : 0;
      if (has_next) Elem(segment_info, i + 1).attrib |= kInfoStrokeStart;
      if (EraseSegmentPoint(i, trace, lines) != kSuccess) {
        if (has_next) Elem(segment_info, i + 1).attrib = saved;
        return kFailure;
      }
      if (count != nullptr) ++*count;
    } else if ((attrib & kInfoStrokeEnd) && i > 0) {
      // The piece that ends a stroke cannot be erased, so its predecessor is erased instead and
      // passes on its flags and its segment. If piece 4 belongs to a segment with indices 3,4 and
      // 5 is the unused end, the indices become 3,5 and, after the erase, 3,4 again.
      Elem(segment_info, i).attrib |= Elem(segment_info, i - 1).attrib;
      Segment* owner = nullptr;
      unsigned long owner_k = 0;
      for (unsigned long s = 0; s < Count(*this) && owner == nullptr; ++s) {
        Segment& seg = Elem(*this, s);
        for (unsigned long k = 0; k < Count(seg.indices); ++k) {
          if (Elem(seg.indices, k) == i - 1) {
            owner = &seg;
            owner_k = k;
            Elem(seg.indices, k) = i;
            break;
          }
        }
      }
      if (EraseSegmentPoint(i - 1, trace, lines) != kSuccess) {
        Elem(segment_info, i).attrib = attrib;
        // The refused erase changed nothing, so putting back the flags and the segment index
        // restores the state before this step.
        if (owner != nullptr) Elem(owner->indices, owner_k) = i - 1;
        return kFailure;
      }
      if (count != nullptr) ++*count;
    }
  }
  return kSuccess;
}

// Merges consecutive pieces of one segment as long as the earlier one does not end its stroke.
// Indices 3,4,5 within one stroke become 3,4 and then 3.
Result SegmentArray::RemoveContinuosSegmentOnOneCharacter(TraceType* trace,
                                                          MutableArray<IndexArray>* lines,
                                                          unsigned long* count) {
  if (count != nullptr) *count = 0;
  for (unsigned long s = 0; s < Count(*this); ++s) {
    if (Count(Elem(*this, s).indices) == 0) continue;
    unsigned long prev = Elem(Elem(*this, s).indices, 0);
    unsigned long j = 1;
    while (j < Count(Elem(*this, s).indices)) {
      IndexArray& idx = Elem(*this, s).indices;
      unsigned long cur = Elem(idx, j);
      if (cur == prev + 1 && cur < Count(segment_info) &&
          (Elem(segment_info, prev).attrib & kInfoStrokeEnd) == 0) {
        if (count != nullptr) ++*count;
        int saved = Elem(segment_info, cur).attrib;
        Elem(segment_info, cur).attrib |= Elem(segment_info, prev).attrib;
        IndexArray saved_idx(idx);
        // The index has to leave the segment first, because EraseSegmentPoint refuses a piece that
        // is still in use. Afterwards the merged piece has the number prev, so neither prev nor j
        // moves before the next comparison.
        detail::RemoveAt<unsigned long>(&idx, j - 1);
        if (EraseSegmentPoint(prev, trace, lines) != kSuccess) {
          Elem(*this, s).indices = saved_idx;
          Elem(segment_info, cur).attrib = saved;
          return kFailure;
        }
      } else {
        prev = cur;
        ++j;
      }
    }
  }
  return kSuccess;
}

}  // namespace ink
}  // namespace varnel
