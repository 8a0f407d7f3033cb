// Traces: all strokes of an ink in one point array, and the list of point
// ranges (one per stroke) derived from it.
//
// A trace stores its strokes one after another. An entry whose x equals
// kAttribMark is not a point but an attribute entry: its y holds attribute
// bits (bit value 1: the stroke before it ends there) and its third field is
// 0. Two strokes are stored as
//   p p p {kAttribMark, 1, 0} p p {kAttribMark, 1, 0}
#ifndef HWR_SRC_BASE_INK_TRACE_H
#define HWR_SRC_BASE_INK_TRACE_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/ink/point.h"

namespace varnel {
namespace hwr {

template <class P>
class TraceBase : public MutableArray<P> {
 public:
  // x of an attribute entry: the largest signed 32-bit value.
  static constexpr int32_t kAttribMark = 2147483647;

  // Half-open run [first, last) of entries of one trace.
  template <class Pointer>
  struct RangeBase {
    RangeBase() noexcept = default;
    RangeBase(Pointer begin, Pointer end) noexcept : first(begin), last(end) {}
    // A writable range converts to a read-only one.
    template <class Other>
    requires std::is_convertible_v<Other, Pointer> RangeBase(const RangeBase<Other>& other)
    noexcept  // NOLINT(google-explicit-constructor)
        : first(other.first), last(other.last) {}

    Pointer first = nullptr;
    Pointer last = nullptr;

    bool Empty() const noexcept { return first == last; }
    size_t Size() const noexcept { return static_cast<size_t>(last - first); }
    Pointer begin() const noexcept { return first; }
    Pointer end() const noexcept { return last; }
  };
  using ConstRange = RangeBase<const P*>;
  using Range = RangeBase<P*>;

  static bool IsAttrib(const P& entry) noexcept { return entry.x == kAttribMark; }

  // Whole trace as a range.
  ConstRange GetRange() const noexcept { return {this->begin(), this->end()}; }
  Range GetRange() noexcept { return {this->begin(), this->end()}; }

  // Closes the current stroke: ORs `bits` into the last entry when it is an
  // attribute entry, otherwise appends {kAttribMark, bits, 0}. False on an
  // empty trace (nothing changes) and after a reported growth failure.
  bool PushBackAttrib(int bits) {
    if (this->Empty()) return false;
    P& last = (*this)[this->Size() - 1];
    if (IsAttrib(last)) {
      last.y |= bits;
      return true;
    }
    P entry{};
    entry.x = kAttribMark;
    entry.y = bits;
    return this->PushBack(entry);
  }

  // Removes `bits` from every attribute entry that has any of them; an entry
  // left without bits is removed. Points and other entries keep their order.
  bool DeleteAttrib(int bits) {
    size_t kept = 0;
    for (size_t i = 0; i < this->Size(); ++i) {
      P entry = (*this)[i];
      if (IsAttrib(entry) && (entry.y & bits) != 0) {
        entry.y &= ~bits;
        entry.z = 0;
        if (entry.y == 0) continue;
      }
      (*this)[kept++] = entry;
    }
    return this->Resize(kept);
  }

  // Makes `dst` a copy of the points of `src` and of those attribute entries
  // whose bits share a bit with `mask`, in order (mask 0: points only).
  static bool AssignWithAttrib(TraceBase* dst, const TraceBase& src, unsigned int mask) {
    if (dst == &src) {
      TraceBase copy(src);
      return AssignWithAttrib(dst, copy, mask);
    }
    dst->Clear();
    // Room for every entry at once: growing by the step per entry would copy
    // a long trace over and over.
    if (!dst->Reserve(src.Size())) return false;
    for (const P& entry : src) {
      if (IsAttrib(entry) && (static_cast<unsigned int>(entry.y) & mask) == 0) continue;
      if (!dst->PushBack(entry)) return false;
    }
    return true;
  }

  // Bounding box of the points of `range`, attribute entries skipped. An empty
  // range gives {0, 0, 0, 0}; a range holding only attribute entries gives
  // {-2147483648, -2147483648, 2147483647, 2147483647}.
  static Rect GetBound(const ConstRange& range) {
    if (range.Empty()) return Rect{};
    int32_t left = INT32_MAX;
    int32_t top = INT32_MAX;
    int32_t right = INT32_MIN;
    int32_t bottom = INT32_MIN;
    for (const P& entry : range) {
      if (IsAttrib(entry)) continue;
      if (entry.x < left) left = entry.x;
      if (entry.x > right) right = entry.x;
      if (entry.y < top) top = entry.y;
      if (entry.y > bottom) bottom = entry.y;
    }
    Rect box;
    box.left = left < right ? left : right;
    box.top = top < bottom ? top : bottom;
    box.right = left < right ? right : left;
    box.bottom = top < bottom ? bottom : top;
    return box;
  }
};

// Bounding box (min x, min y, max x, max y) of the points of `entries` (a
// trace or a range of one), attribute entries skipped; {0, 0, 0, 0} when it
// holds no point.
template <class Entries>
Rect PointBound(const Entries& entries) {
  bool any = false;
  Rect box{};
  for (const auto& p : entries) {
    if (p.x == TraceBase<Point>::kAttribMark) continue;
    if (!any) {
      box = Rect{p.x, p.y, p.x, p.y};
      any = true;
      continue;
    }
    if (p.x < box.left) box.left = p.x;
    if (p.y < box.top) box.top = p.y;
    if (p.x > box.right) box.right = p.x;
    if (p.y > box.bottom) box.bottom = p.y;
  }
  return box;
}

// The point ranges of a trace, split at attribute entries whose bits share a
// bit with a mask. `Trace` is TraceBase<Point> const (ranges of type
// ConstRange) or TraceBase<Point> (ranges of type Range).
//
// The entries are examined from the second one on (the first never separates):
// each separating entry closes the range [start, entry) and the next range
// starts after it, so separators belong to no range and two adjacent ones
// give an empty range. When the last entry is not a separator, a last range
// [start, last entry) is added, so the last entry is not part of it. A trace
// of fewer than two entries gives no range. Mask 1 gives the strokes; mask -1
// splits at every attribute entry.
template <class Trace, class RangeType>
class SegmentBase : public MutableArray<RangeType> {
 public:
  SegmentBase(Trace& trace, int mask) : mask_(mask) {
    const size_t n = trace.Size();
    if (n < 2) return;
    auto* data = trace.Data();
    size_t separators = 0;
    for (size_t i = 1; i < n; ++i) {
      if (Trace::IsAttrib(data[i])) ++separators;
    }
    // A failed reservation is reported; growing below reports again and stops.
    this->Reserve(separators);
    size_t start = 0;
    for (size_t i = 1; i < n; ++i) {
      const bool separator = Trace::IsAttrib(data[i]) && (data[i].y & mask) != 0;
      if (separator) {
        if (!this->PushBack(RangeType{data + start, data + i})) return;
        start = i + 1;
      } else if (i == n - 1) {
        if (!this->PushBack(RangeType{data + start, data + i})) return;
      }
    }
  }

  int mask() const noexcept { return mask_; }

 private:
  int mask_;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_BASE_INK_TRACE_H
