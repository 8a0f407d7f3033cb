// Small helpers that the ink data model uses over the base library's
// growable array and trace types: element count, checked element access,
// append, truncate and remove, and the trace conventions (attribute entries,
// attribute bits, bounding boxes).
#ifndef HWR_SRC_BASE_INK_INCLUDE_INK_INK_BASE_H_
#define HWR_SRC_BASE_INK_INCLUDE_INK_INK_BASE_H_

#include <climits>
#include <cstdint>

#include "hwr/src/base/ink/include/ink/ink_base_types.h"

namespace varnel {
namespace ink {

using Point = varnel::hwr::Point;
using Rect = varnel::hwr::Rect;
using Trace = varnel::hwr::TraceBase<varnel::hwr::Point>;

// Trace attribute bits carried in the y of an attribute entry.
constexpr int kAttribStrokeEnd = 1;
constexpr int kAttribSegment = 4;
constexpr int kAttribLineEnd = 16;

// The marker in x that makes an entry an attribute entry.
constexpr int kMark = INT_MAX;

namespace detail {

template <class T>
inline unsigned long Count(MutableArray<T> const& a) {
  return static_cast<unsigned long>(ArraySize(a));
}

// Element access for indices the caller has checked against Count().
template <class T>
inline T& Elem(MutableArray<T>& a, unsigned long i) {
  return ArrayData(a)[i];
}
template <class T>
inline T const& Elem(MutableArray<T> const& a, unsigned long i) {
  return ArrayData(a)[i];
}

template <class T>
inline bool Push(MutableArray<T>* a, T const& v) {
  return a->Resize(Count(*a) + 1, v);
}

// Destroys the elements from n on.
template <class T>
inline void Truncate(MutableArray<T>* a, unsigned long n) {
  if (n < Count(*a)) a->Resize(n, T());
}

template <class T>
inline void RemoveAt(MutableArray<T>* a, unsigned long i) {
  unsigned long n = Count(*a);
  if (i >= n) return;
  for (unsigned long k = i + 1; k < n; ++k) Elem(*a, k - 1) = Elem(*a, k);
  Truncate(a, n - 1);
}

inline bool IsAttrib(Point const& p) { return p.x == kMark; }

inline Point MakePoint(int x, int y) {
  Point p{};
  p.x = x;
  p.y = y;
  return p;
}

inline bool PushPoint(Trace* t, int x, int y) { return Push<Point>(t, MakePoint(x, y)); }

// Closes the current stroke: ORs `bits` into a trailing attribute entry or
// appends one. Nothing happens on an empty trace.
inline void CloseStroke(Trace* t, int bits) {
  unsigned long n = Count(*t);
  if (n == 0) return;
  Point& last = Elem(*t, n - 1);
  if (IsAttrib(last)) {
    last.y |= bits;
  } else {
    Push<Point>(t, MakePoint(kMark, bits));
  }
}

// Bounding box of the ordinary points of entries [first, last): {0,0,0,0} for
// an empty range, {INT_MIN, INT_MIN, INT_MAX, INT_MAX} when only attribute
// entries lie in it.
inline Rect Bound(Trace const& t, unsigned long first, unsigned long last) {
  if (last > Count(t)) last = Count(t);
  if (first >= last) return Rect{};
  return Trace::GetBound(Trace::ConstRange(t.Data() + first, t.Data() + last));
}

inline Rect Bound(Trace const& t) { return Bound(t, 0, Count(t)); }

inline bool HasOrdinaryPoint(Trace const& t) {
  for (unsigned long i = 0; i < Count(t); ++i)
    if (!IsAttrib(Elem(t, i))) return true;
  return false;
}

}  // namespace detail
}  // namespace ink
}  // namespace varnel

#endif  // HWR_SRC_BASE_INK_INCLUDE_INK_INK_BASE_H_
