/*
 * Cuts a trace into stroke ranges and measures points while passing over the attribute entries
 * mixed in with them. The ranges are pointers into the trace's own storage, so they hold only as
 * long as that storage is neither resized nor replaced.
 */
#include "hwr/src/hwr/preprocessor/preprocess_util.h"

#include <algorithm>

namespace varnel {
namespace hwr {
namespace preprocess {

bool SplitStrokes(const Trace& trace, int mask, Strokes* strokes) {
  strokes->Clear();
  const Point* data = trace.Data();
  const size_t n = trace.Size();
  const Point* first = nullptr;  // first point of the open stroke
  const Point* last = nullptr;   // one past its last point
  for (size_t i = 0; i < n; ++i) {
    const Point& e = data[i];
    if (!IsAttrib(e)) {
      if (first == nullptr) first = &e;
      last = &e + 1;
      continue;
    }
    // A separator with no open stroke is passed over, so two in a row give no empty range.
    if ((e.y & mask) != 0 && first != nullptr) {
      if (!strokes->PushBack(ConstRange{first, last})) return false;
      first = last = nullptr;
    }
  }
  if (first != nullptr && !strokes->PushBack(ConstRange{first, last})) return false;
  return true;
}

size_t CountPoints(const ConstRange& range) {
  size_t n = 0;
  for (const Point& p : range) {
    if (!IsAttrib(p)) ++n;
  }
  return n;
}

size_t CountPoints(const Trace& trace) { return CountPoints(trace.GetRange()); }

// Both edges are inclusive: a single point gives left == right, and a caller wanting a size adds
// 1.
bool GetPointBound(const ConstRange& range, Rect* box) {
  bool any = false;
  Rect b;
  for (const Point& p : range) {
    if (IsAttrib(p)) continue;
    if (!any) {
      b.left = b.right = p.x;
      b.top = b.bottom = p.y;
      any = true;
      continue;
    }
    if (p.x < b.left) b.left = p.x;
    if (p.x > b.right) b.right = p.x;
    if (p.y < b.top) b.top = p.y;
    if (p.y > b.bottom) b.bottom = p.y;
  }
  *box = any ? b : Rect{};
  return any;
}

}  // namespace preprocess
}  // namespace hwr
}  // namespace varnel
