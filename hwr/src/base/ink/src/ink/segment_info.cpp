/*
 * Looks up pieces by raw point index. GetSegment turns raw indices into sorted piece positions,
 * MarkLineSegment uses each piece's trace_index to put a line end into a trace, and the remaining
 * methods filter or clear the pieces' attrib bits. SortIndices serves the first two, which accept
 * raw indices in any order.
 */
#include "hwr/src/base/ink/include/ink/segment_info.h"

#include <algorithm>

namespace varnel {
namespace ink {

using detail::Count;
using detail::Elem;
using detail::Push;

void detail::SortIndices(IndexArray* a) {
  unsigned long n = Count(*a);
  if (n > 1) std::sort(ArrayData(*a), ArrayData(*a) + n);
}

// With raw_point_index values 0, 7 and 15, the input {15, 0} yields the indices {0, 2}. One
// unknown index fails the whole call and leaves the segment empty.
Result SegmentInfo::GetSegment(IndexArray const& raw_points, Segment* segment) const {
  if (segment == nullptr) return kFailure;
  segment->attrib = 0;
  detail::Truncate(&segment->indices, 0);
  unsigned long n = Count(*this);
  for (unsigned long v = 0; v < Count(raw_points); ++v) {
    unsigned long value = Elem(raw_points, v);
    unsigned long found = n;
    for (unsigned long i = 0; i < n; ++i) {
      if (Elem(*this, i).raw_point_index == value) {
        found = i;
        break;
      }
    }
    if (found == n) {
      segment->attrib = 0;
      detail::Truncate(&segment->indices, 0);
      return kFailure;
    }
    Push<unsigned long>(&segment->indices, found);
  }
  if (Count(raw_points) == 0) return kFailure;
  detail::SortIndices(&segment->indices);
  return kSuccess;
}

Result SegmentInfo::MarkLineSegment(IndexArray const& raw_points,
                                    varnel::hwr::TraceBase<varnel::hwr::Point>* trace) const {
  if (trace == nullptr || Count(raw_points) == 0) return kFailure;
  IndexArray sorted(raw_points);
  detail::SortIndices(&sorted);
  unsigned long first = Elem(sorted, 0);
  unsigned long last = Elem(sorted, Count(sorted) - 1);
  bool have_start = false, have_end = false;
  unsigned long start = 0, end = 0;
  for (unsigned long i = 0; i < Count(*this); ++i) {
    SegmentInfoElement const& e = Elem(*this, i);
    if (e.raw_point_index == first) {
      start = e.trace_index;
      have_start = true;
    }
    if (e.raw_point_index == last) {
      end = e.trace_index;
      have_end = true;
      break;
    }
  }
  if (!have_end || !have_start) return kFailure;
  unsigned long n = Count(*trace);
  if (end >= n) return kFailure;  // the pieces do not describe this trace
  // A line end already inside the range, the closing entry included, is refused, so marking the
  // same line twice fails the second time.
  if (end >= start) {
    for (unsigned long t = start; t <= end; ++t) {
      Point const& p = Elem(*trace, t);
      if (detail::IsAttrib(p) && (p.y & kAttribLineEnd)) return kFailure;
    }
  }
  Point& closing = Elem(*trace, end);
  // Only a stroke end can also become a line end; a line cannot stop inside a stroke.
  if (detail::IsAttrib(closing) && (closing.y & kAttribStrokeEnd)) {
    closing.y |= kAttribLineEnd;
    return kSuccess;
  }
  return kFailure;
}

// Appends to out without clearing it, so earlier entries stay in front.
Result SegmentInfo::GetLigatureIndex(IndexArray* out) const {
  if (out == nullptr) return kFailure;
  for (unsigned long i = 0; i < Count(*this); ++i) {
    if ((Elem(*this, i).attrib & kInfoCharacter) == 0) {
      if (!Push<unsigned long>(out, i)) break;
    }
  }
  return kSuccess;
}

Result SegmentInfo::DeleteAttrib(int bits) {
  for (unsigned long i = 0; i < Count(*this); ++i) Elem(*this, i).attrib &= ~bits;
  return kSuccess;
}

}  // namespace ink
}  // namespace varnel
