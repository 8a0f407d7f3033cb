#include "hwr/src/hwr/preprocessor/skew_correction.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "hwr/src/base/port/math.h"
#include "hwr/src/hwr/feature_extractor/english_baseline.h"
#include "hwr/src/hwr/preprocessor/normalizespace.h"
#include "hwr/src/hwr/preprocessor/preprocess_util.h"

namespace varnel {
namespace hwr {
namespace english {
namespace {

constexpr int64_t kSizeLimit = 1000;

// Moves the points so that their smallest x and y become 0.
void MoveToOrigin(TraceBase<Point>* trace) {
  Rect box;
  if (!preprocess::GetPointBound(*trace, &box)) return;
  for (Point& p : *trace) {
    if (preprocess::IsAttrib(p)) continue;
    p.x = preprocess::ClampCoordinate(int64_t{p.x} - box.left);
    p.y = preprocess::ClampCoordinate(int64_t{p.y} - box.top);
  }
}

}  // namespace

Result SkewCorrection::Run(TraceBase<Point>* trace, DataMap* data) {
  if (trace == nullptr) return PREPROCESS_RUN_FAILURE(kInvalidArgument);
  return preprocess::GuardRun(VARNEL_FILE_NAME, __LINE__, [&] {
    trace_mapper_.Reset(*trace);
    NormalizeSize(trace, data);
    Pair<int, int> band{0, 0};
    EnglishBaseLine::GetCoreBand(*trace, &band);
    TraceBase<Point> selected;
    if (!SelectBaselinePoints(*trace, band, &selected)) return kSuccess;
    MutableArray<Point> ends;
    MutableArray<int> deviations;
    int slope = 0;
    int intercept = 0;
    if (!FitLine(selected, &ends, &slope, &intercept, &deviations, nullptr, nullptr)) return kSuccess;
    const int angle = Math::Atan2(slope, 100);
    if (angle != 0) RotateTrace(angle, trace);
    return kSuccess;
  });
}

void SkewCorrection::NormalizeSize(TraceBase<Point>* trace, DataMap* data) {
  Rect box;
  if (!preprocess::GetPointBound(*trace, &box)) return;
  const int64_t width = int64_t{box.right} - box.left;
  const int64_t height = int64_t{box.bottom} - box.top;
  if (width <= kSizeLimit && height <= kSizeLimit) return;
  NormalizeSpace& scale = size_limit_;
  if (height > kSizeLimit) {
    scale.option_ = NormalizeSpace::kScaleToHeight;
    scale.target_rect_ = Rect{0, 0, preprocess::ClampCoordinate(width + 1), 1000};
  } else {
    scale.option_ = NormalizeSpace::kScaleToWidth;
    scale.target_rect_ = Rect{0, 0, 1000, preprocess::ClampCoordinate(height + 1)};
  }
  scale.Run(trace, data);
  MoveToOrigin(trace);
  trace_mapper_ = scale.trace_mapper_;
}

bool SkewCorrection::SelectBaselinePoints(const TraceBase<Point>& trace, Pair<int, int> band,
                                          TraceBase<Point>* selected) const {
  // One pass over the pen points: a point reached by a rise is a candidate;
  // it is a bottom when the first point after its flat run (if any) lies
  // higher. The bottoms come in order.
  std::vector<Point> bottoms;
  size_t n = 0;
  int32_t previous_y = 0;
  bool pending = false;
  Point candidate{};
  for (const Point& q : trace) {
    if (preprocess::IsAttrib(q)) continue;
    if (pending && q.y != candidate.y) {
      if (q.y < candidate.y) bottoms.push_back(candidate);
      pending = false;
    }
    if (n > 0 && previous_y < q.y) {
      candidate = q;
      pending = true;
    }
    previous_y = q.y;
    ++n;
  }
  if (n < 3 || bottoms.size() < 3) return false;
  // 32-bit sum as the distances are taken; kept wide so that ink far from
  // the band cannot overflow it.
  int64_t sum = 0;
  for (const Point& p : bottoms) sum += std::llabs(int64_t{p.y} - band.second);
  const int64_t limit = sum / static_cast<int64_t>(bottoms.size());
  selected->Clear();
  selected->Reserve(bottoms.size());
  for (const Point& p : bottoms) {
    if (std::llabs(int64_t{p.y} - band.second) <= limit) selected->PushBack(p);
  }
  return selected->Size() >= 3;
}

void SkewCorrection::RotateTrace(int degrees, TraceBase<Point>* trace) const {
  const Float c = Math::Cos(degrees);
  const Float s = Math::Sin(degrees);
  const int64_t cs = c.scale == 0 ? 1 : c.scale;
  const int64_t ss = s.scale == 0 ? 1 : s.scale;
  auto rotate = [&](const Point& p, int64_t* nx, int64_t* ny) {
    const int64_t x = int64_t{p.x} * 1000;
    const int64_t y = int64_t{p.y} * 1000;
    *nx = (x * c.value / cs + y * s.value / ss) / 1000;
    *ny = (y * c.value / cs - x * s.value / ss) / 1000;
  };
  // Two passes, the rotation computed again in the second: no buffer of
  // rotated points, whose allocation costs more than the arithmetic.
  bool any = false;
  int64_t min_x = 0;
  int64_t min_y = 0;
  for (const Point& p : *trace) {
    if (preprocess::IsAttrib(p)) continue;
    int64_t nx = 0;
    int64_t ny = 0;
    rotate(p, &nx, &ny);
    min_x = any ? std::min(min_x, nx) : nx;
    min_y = any ? std::min(min_y, ny) : ny;
    any = true;
  }
  if (!any) return;
  for (Point& p : *trace) {
    if (preprocess::IsAttrib(p)) continue;
    int64_t nx = 0;
    int64_t ny = 0;
    rotate(p, &nx, &ny);
    p.x = preprocess::ClampCoordinate(nx - min_x);
    p.y = preprocess::ClampCoordinate(ny - min_y);
  }
}

}  // namespace english
}  // namespace hwr
}  // namespace varnel
