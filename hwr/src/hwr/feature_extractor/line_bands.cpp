#include "hwr/src/hwr/feature_extractor/line_bands.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "hwr/src/hwr/geometry/raster.h"

namespace varnel {
namespace hwr {
namespace feature {
namespace {

int64_t StepLength(const Point& a, const Point& b) {
  const int64_t dx = std::llabs(int64_t{b.x} - a.x);
  const int64_t dy = std::llabs(int64_t{b.y} - a.y);
  return dx > dy ? dx : dy;
}

bool HasLongStep(const TraceBase<Point>& trace, int64_t limit) {
  for (size_t i = 1; i < trace.Size(); ++i) {
    const Point& a = trace[i - 1];
    const Point& b = trace[i];
    if (TraceBase<Point>::IsAttrib(a) || TraceBase<Point>::IsAttrib(b)) continue;
    if (StepLength(a, b) > limit) return true;
  }
  return false;
}

// A copy of the trace in which every step longer than `limit` is cut into
// equal pieces by points on the straight line between its ends.
bool SplitLongSteps(const TraceBase<Point>& trace, int64_t limit, TraceBase<Point>* out) {
  out->Clear();
  if (!out->Reserve(trace.Size())) return false;
  for (size_t i = 0; i < trace.Size(); ++i) {
    const Point& b = trace[i];
    if (i > 0 && !TraceBase<Point>::IsAttrib(b) && !TraceBase<Point>::IsAttrib(trace[i - 1])) {
      const Point& a = trace[i - 1];
      const int64_t length = StepLength(a, b);
      if (length > limit) {
        const int64_t pieces = (length + limit - 1) / limit;
        for (int64_t k = 1; k < pieces; ++k) {
          Point p = a;
          p.x = static_cast<int32_t>(a.x + (int64_t{b.x} - a.x) * k / pieces);
          p.y = static_cast<int32_t>(a.y + (int64_t{b.y} - a.y) * k / pieces);
          if (!out->PushBack(p)) return false;
        }
      }
    }
    if (!out->PushBack(b)) return false;
  }
  return true;
}

}  // namespace

Result GetRowProfile(const TraceBase<Point>& trace, MutableArray<int>* profile) {
  // The profile routine draws rasters over one million pixels with the
  // coordinates divided by a whole factor s (so steps shrink by s too), and
  // refuses profiles and rasters over its caps. The same sizes, in 64 bits,
  // decide here whether the steps need cutting, and refuse oversized ink
  // before any point is added.
  int64_t max_x = 0;
  int64_t max_y = 0;
  for (const Point& p : trace) {
    if (TraceBase<Point>::IsAttrib(p)) continue;
    max_x = std::max<int64_t>(max_x, p.x);
    max_y = std::max<int64_t>(max_y, p.y);
  }
  const int64_t pixels = (max_x + 1) * (max_y + 1);
  const int64_t s = pixels > 1000000 ? (pixels / 100000 + 9) / 10 : 1;
  const int64_t rows = max_y / s + 1;
  const int64_t columns = max_x / s + 1;
  if (rows * s > kMaxProfileEntries || rows * columns > 4 * kMaxProfileEntries) return kFailure;
  const int64_t limit = kMaxDrawnStep * s;
  if (!HasLongStep(trace, limit)) return GetDefaultProjectionProfile(trace, 1, profile);
  TraceBase<Point> split;
  if (!SplitLongSteps(trace, limit, &split)) return kFailure;
  return GetDefaultProjectionProfile(split, 1, profile);
}

size_t CountStrokes(const TraceBase<Point>& trace) {
  const size_t n = trace.Size();
  if (n == 0) return 0;
  size_t count = 1;
  for (size_t i = 0; i + 1 < n; ++i) {
    const Point& p = trace[i];
    if (TraceBase<Point>::IsAttrib(p) && (p.y & 1) != 0) ++count;
  }
  return count;
}

size_t SegmentPointCount(const TraceBase<Point>::ConstRange& range) {
  size_t c = 0;
  for (const Point& p : range) {
    if (TraceBase<Point>::IsAttrib(p)) break;
    ++c;
  }
  return c;
}

Pair<int, int> YExtent(const TraceBase<Point>& trace) {
  bool any = false;
  Pair<int, int> extent{0, 0};
  for (const Point& p : trace) {
    if (TraceBase<Point>::IsAttrib(p)) continue;
    if (!any || p.y < extent.first) extent.first = p.y;
    if (!any || p.y > extent.second) extent.second = p.y;
    any = true;
  }
  return extent;
}

DenseRuns FindDenseRuns(const MutableArray<int>& h, int t) {
  DenseRuns runs;
  const size_t n = h.Size();
  if (n == 0) return runs;
  bool found = false;
  int start = 0;
  bool inside = h[0] > t;
  auto close = [&](int end) {
    runs.last_end = end;
    if (!found || end - start >= runs.best.second - runs.best.first) {
      runs.best = Pair<int, int>{start, end};
      found = true;
    }
  };
  for (size_t k = 0; k + 1 < n; ++k) {
    if (h[k] <= t && h[k + 1] > t) {
      inside = true;
      start = static_cast<int>(k + 1);
      runs.last_start = start;
    }
    if (h[k] > t && inside && h[k + 1] <= t) {
      inside = false;
      close(static_cast<int>(k));
    }
  }
  if (inside && h[n - 1] > t) close(static_cast<int>(n - 1));
  return runs;
}

}  // namespace feature
}  // namespace hwr
}  // namespace varnel
