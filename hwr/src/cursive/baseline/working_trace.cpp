// Working traces of the baseline detector: resampling of the input copy with
// a map back to it, the x order of a trace's pen points and the gathering of
// curve entries in that order.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "hwr/src/base/port/math.h"
#include "hwr/src/cursive/baseline/baseline_detector.h"
#include "hwr/src/cursive/baseline/wrap_math.h"

namespace varnel {
namespace hwr {
namespace cursive {

namespace {

// Largest index of the working trace that resampling writes.
constexpr int kMaxWorkIndex = 8002;

Point WorkingEntry(int x, int y) {
  Point p;
  p.x = x;
  p.y = y;
  p.z = 0;
  return p;
}

}  // namespace

void BaselineDetector::ResampleTrace(Trace* b, Trace* e, int step) {
  step = static_cast<int16_t>(step);
  int lin = static_cast<int16_t>(Math::Sqrt(step));
  if (lin < 2) lin = 2;
  const Trace& in = *b;
  e->Clear();
  // At least one entry per input entry: reserved at once, so that a long
  // trace is not copied again at every growth step.
  e->Reserve(in.Size() + 1);
  pointMap_.Reserve(pointMap_.Size() + in.Size() + 1);
  order_.Reserve(order_.Size() + in.Size());
  if (!e->PushBack(WorkingEntry(Trace::kAttribMark, 1))) return;
  pointMap_.PushBack(0);
  for (int j = 0; j < static_cast<int>(in.Size()); ++j) order_.PushBack(j);
  int k = 0;
  int i = -1;
  // Appends one output entry standing for input entry `source`.
  auto append = [&](int x, int y, int source) {
    if (e->PushBack(WorkingEntry(x, y)) && pointMap_.PushBack(source)) {
      ++k;
      return true;
    }
    return false;
  };
  bool ok = true;
  const int count = workCount_ < static_cast<int>(in.Size()) ? workCount_ : static_cast<int>(in.Size());
  while (ok && i < count - 1 && k <= kMaxWorkIndex) {
    i = static_cast<int16_t>(i + 1);
    if (i < 0) break;  // more entries than a 16-bit index reaches
    const Point& p = in[static_cast<size_t>(i)];
    if (IsStrokeEnd(in, i)) {
      ok = append(p.x, p.y, i);
      continue;
    }
    if (IsStrokeEnd(*e, k)) {
      ok = append(p.x, p.y, i);
      continue;
    }
    const Point last = (*e)[static_cast<size_t>(k)];
    const int dx = static_cast<int16_t>(wrap::Sub(p.x, last.x));
    const int dy = static_cast<int16_t>(wrap::Sub(p.y, last.y));
    // Two differences of -32768 square to 2^31: summed in 64 bits and held
    // below the 32-bit limit (such a step is never filled in).
    const int d2 = static_cast<int>(
        std::min<int64_t>(int64_t{dx} * dx + int64_t{dy} * dy, INT32_MAX));
    if (d2 > step) {
      const int d = static_cast<int16_t>(Math::Sqrt(d2));
      if (d > lin) {
        for (int t = lin; t < d && k <= kMaxWorkIndex && ok; t += lin) {
          const int source = t < d / 2 ? pointMap_.At(static_cast<size_t>(k)) : i;
          ok = append(static_cast<int16_t>(last.x + (dx * t) / d),
                      static_cast<int16_t>(last.y + (dy * t) / d), source);
        }
      }
      if (ok) ok = append(p.x, p.y, i);
      continue;
    }
    const bool endsStroke =
        i + 1 < static_cast<int>(in.Size()) && i < pointCount_ && IsStrokeEnd(in, i + 1);
    if (!endsStroke) continue;
    if (d2 > ((step + 2) >> 2)) {
      ok = append(p.x, p.y, i);
    } else {
      (*e)[static_cast<size_t>(k)].x = p.x;
      (*e)[static_cast<size_t>(k)].y = p.y;
      pointMap_[static_cast<size_t>(k)] = i;
    }
  }
  if (!IsStrokeEnd(*e, static_cast<int>(e->Size()) - 1)) append(Trace::kAttribMark, 1, i);
  workCount_ = static_cast<int>(e->Size());
  Trace::AssignWithAttrib(b, *e, ~0u);
}

int BaselineDetector::BuildXOrder(const Trace& trace) {
  int n = pointCount_ < static_cast<int>(trace.Size()) ? pointCount_ : static_cast<int>(trace.Size());
  if (n < 0) n = 0;
  if (static_cast<int>(order_.Size()) < n && !order_.Resize(static_cast<size_t>(n), 0)) {
    n = static_cast<int>(order_.Size());
  }
  // The pen points in increasing x, one per distinct x: the first met in
  // trace order. When the x values span no more than the points, the list
  // itself serves as one slot per x, filled from the last point back so that
  // the first point of each x stays, and is then packed toward its start;
  // otherwise the points are sorted by x and index and the later points of
  // each x dropped. Either way the cost is bounded by the points, however
  // the strokes overlap or jump back.
  int* order = order_.Data();
  const auto x_of = [&trace](int i) { return trace[static_cast<size_t>(i)].x; };
  int min_x = 0;
  int max_x = 0;
  int count = static_cast<int>(PenXRange(trace, n, &min_x, &max_x));
  if (count == 0) {
    ++orderCalls_;
    return 0;
  }
  const uint64_t span = static_cast<uint64_t>(int64_t{max_x} - min_x) + 1;
  if (span <= static_cast<uint64_t>(n)) {
    std::fill(order, order + span, -1);
    for (int i = n - 1; i >= 0; --i) {
      if (!IsStrokeEnd(trace, i)) order[static_cast<size_t>(int64_t{x_of(i)} - min_x)] = i;
    }
    count = 0;
    for (uint64_t k = 0; k < span; ++k) {
      if (order[k] >= 0) order[count++] = order[k];
    }
  } else {
    count = 0;
    for (int i = 0; i < n; ++i) {
      if (!IsStrokeEnd(trace, i)) order[count++] = i;
    }
    std::sort(order, order + count, [&x_of](int a, int b) {
      const int xa = x_of(a);
      const int xb = x_of(b);
      return xa != xb ? xa < xb : a < b;
    });
    const int* kept = std::unique(order, order + count,
                                  [&x_of](int a, int b) { return x_of(a) == x_of(b); });
    count = static_cast<int>(kept - order);
  }
  ++orderCalls_;
  return count;
}

void BaselineDetector::GatherByOrder(const Trace& src, int n, Trace* dst) const {
  dst->Clear();
  dst->Reserve(static_cast<size_t>(std::max(n, 0)));
  for (int k = 0; k < n; ++k) {
    const int index = order_[static_cast<size_t>(k)];
    if (index < 0 || static_cast<size_t>(index) >= src.Size()) break;
    if (!dst->PushBack(src[static_cast<size_t>(index)])) break;
  }
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
