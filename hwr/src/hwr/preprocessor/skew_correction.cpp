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
  NormalizeSpace scale;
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
  std::vector<Point> p;
  p.reserve(trace.Size());
  for (const Point& entry : trace) {
    if (!preprocess::IsAttrib(entry)) p.push_back(entry);
  }
  const size_t n = p.size();
  if (n < 3) return false;
  std::vector<size_t> bottoms;
  for (size_t j = 1; j + 1 < n; ++j) {
    if (!(p[j - 1].y < p[j].y)) continue;
    size_t k = j + 1;
    while (k < n && p[k].y == p[j].y) ++k;  // a flat bottom
    if (k < n && p[k].y < p[j].y) bottoms.push_back(j);
  }
  if (bottoms.size() < 3) return false;
  // 32-bit sum as the distances are taken; kept wide so that ink far from
  // the band cannot overflow it.
  int64_t sum = 0;
  for (size_t j : bottoms) sum += std::llabs(int64_t{p[j].y} - band.second);
  const int64_t limit = sum / static_cast<int64_t>(bottoms.size());
  selected->Clear();
  for (size_t j : bottoms) {
    if (std::llabs(int64_t{p[j].y} - band.second) <= limit) selected->PushBack(p[j]);
  }
  return selected->Size() >= 3;
}

void SkewCorrection::RotateTrace(int degrees, TraceBase<Point>* trace) const {
  const Float c = Math::Cos(degrees);
  const Float s = Math::Sin(degrees);
  const int64_t cs = c.scale == 0 ? 1 : c.scale;
  const int64_t ss = s.scale == 0 ? 1 : s.scale;
  std::vector<int64_t> rotated;
  rotated.reserve(trace->Size() * 2);
  bool any = false;
  int64_t min_x = 0;
  int64_t min_y = 0;
  for (const Point& p : *trace) {
    if (preprocess::IsAttrib(p)) continue;
    const int64_t x = int64_t{p.x} * 1000;
    const int64_t y = int64_t{p.y} * 1000;
    const int64_t nx = (x * c.value / cs + y * s.value / ss) / 1000;
    const int64_t ny = (y * c.value / cs - x * s.value / ss) / 1000;
    rotated.push_back(nx);
    rotated.push_back(ny);
    min_x = any ? std::min(min_x, nx) : nx;
    min_y = any ? std::min(min_y, ny) : ny;
    any = true;
  }
  if (!any) return;
  size_t k = 0;
  for (Point& p : *trace) {
    if (preprocess::IsAttrib(p)) continue;
    p.x = preprocess::ClampCoordinate(rotated[k++] - min_x);
    p.y = preprocess::ClampCoordinate(rotated[k++] - min_y);
  }
}

}  // namespace english
}  // namespace hwr
}  // namespace varnel
