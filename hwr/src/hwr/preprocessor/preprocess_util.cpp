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

Result RowProjectionProfile(const Trace& trace, StrokeImage* scratch, MutableArray<int>* profile) {
  int64_t max_x = 0;
  int64_t max_y = 0;
  for (const Point& p : trace) {
    if (IsAttrib(p)) continue;
    if (p.x > max_x) max_x = p.x;
    if (p.y > max_y) max_y = p.y;
  }
  const int64_t width = max_x + 1;
  const int64_t height = max_y + 1;
  // Larger rasters are drawn scaled down: that belongs to the shared routine.
  if (width * height > 1000000) return GetDefaultProjectionProfile(trace, 1, profile);
  scratch->width = static_cast<int>(width);
  scratch->height = static_cast<int>(height);
  const size_t pixels = static_cast<size_t>(width * height);
  if (!scratch->pixels.Resize(pixels, false)) return kFailure;
  std::fill(scratch->pixels.begin(), scratch->pixels.end(), false);
  const StrokeRanges ranges(trace, -1);
  if (DrawTrace(trace, ranges, scratch, false, 1) != kSuccess) return kFailure;
  if (!profile->Resize(static_cast<size_t>(height), 0)) return kFailure;
  const bool* px = scratch->pixels.Data();
  for (int64_t y = 0; y < height; ++y) {
    int count = 0;
    const bool* row = px + y * width;
    for (int64_t x = 0; x < width; ++x) count += row[x] ? 1 : 0;
    (*profile)[static_cast<size_t>(y)] = count;
  }
  return kSuccess;
}

}  // namespace preprocess
}  // namespace hwr
}  // namespace varnel
