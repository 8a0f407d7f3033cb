#include "hwr/src/hwr/word_extractor/ws_baseline.h"

#include <algorithm>
#include <cstdint>

#include "hwr/src/hwr/feature_extractor/english_baseline.h"

namespace varnel {
namespace hwr {
namespace {

constexpr int64_t kBodyHeight = kWsBodyBottom - kWsBodyTop;  // 80 units
constexpr int64_t kLeftMargin = 80;

// Keeps a mapped coordinate a valid point coordinate (never kAttribMark).
int32_t ClampCoordinate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, -2147483647, 2147483646));
}

}  // namespace

void DetectBodyBand(const TraceBase<Point>& trace, TraceBase<Point>* out, Pair<int, int>* band) {
  band->first = kWsBodyTop;
  band->second = kWsBodyBottom;
  out->Clear();
  Pair<int, int> core;
  EnglishBaseLine::GetCoreBand(trace, &core);
  int64_t left = 0;
  int64_t top = 0;
  int64_t bottom = 0;
  bool any = false;
  for (const Point& p : trace) {
    if (TraceBase<Point>::IsAttrib(p)) continue;
    left = any ? std::min<int64_t>(left, p.x) : p.x;
    top = any ? std::min<int64_t>(top, p.y) : p.y;
    bottom = any ? std::max<int64_t>(bottom, p.y) : p.y;
    any = true;
  }
  // A flat core band (one row of ink) falls back to the ink's height, and a
  // flat ink to one unit, so that the scale is always defined.
  int64_t body = int64_t{core.second} - core.first;
  if (body <= 0) body = bottom - top;
  if (body <= 0) body = 1;
  out->Reserve(trace.Size());
  for (const Point& p : trace) {
    Point q = p;
    if (!TraceBase<Point>::IsAttrib(p)) {
      q.x = ClampCoordinate(kLeftMargin + (p.x - left) * kBodyHeight / body);
      q.y = ClampCoordinate(kWsBodyTop + (p.y - core.first) * kBodyHeight / body);
    }
    out->PushBack(q);
  }
}

}  // namespace hwr
}  // namespace varnel
