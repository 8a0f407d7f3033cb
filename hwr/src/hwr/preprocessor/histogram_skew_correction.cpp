/*
 * Estimates the tilt of a line of ink from the low turning points of its strokes and rotates the
 * ink level. Process collects those points, links them into a light skeleton and gives up early
 * when the skeleton is too short to judge. It then rotates fresh copies of the skeleton through
 * the trial angles and keeps the angle whose projection profile has the largest sum of squares.
 * The trace itself is touched once, at the end, and only for a nonzero best angle. Y grows
 * downwards here, so the bottom of a stroke is a local maximum of y.
 */
#include "hwr/src/hwr/preprocessor/histogram_skew_correction.h"

#include <algorithm>
#include <cmath>

#include "hwr/src/hwr/geometry/raster.h"
#include "hwr/src/hwr/preprocessor/normalizespace.h"

namespace varnel {
namespace hwr {
namespace {

using preprocess::IsAttrib;

bool IsStrokeEnd(const Point& p) { return IsAttrib(p) && p.y == 1; }

// Starts inverted (min above max), so the first Add sets all four sides and merging an empty
// extent changes nothing. An empty extent has negative spans and is therefore not Large.
struct SkewExtent {
  int32_t min_x = INT32_MAX, max_x = INT32_MIN, min_y = INT32_MAX, max_y = INT32_MIN;
  void Add(const Point& p) {
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  void Add(const SkewExtent& e) {
    min_x = std::min(min_x, e.min_x);
    max_x = std::max(max_x, e.max_x);
    min_y = std::min(min_y, e.min_y);
    max_y = std::max(max_y, e.max_y);
  }
  // More than 8 units wide or high.
  bool Large() const {
    return int64_t{max_x} - min_x > 8 || int64_t{max_y} - min_y > 8;
  }
};

}  // namespace

AbstactSkewCorrection::~AbstactSkewCorrection() = default;
HistogramSkewCorrection::HistogramSkewCorrection() = default;
HistogramSkewCorrection::~HistogramSkewCorrection() = default;

// A candidate has a point two steps later that is higher and a point two steps earlier that is not
// lower. With y = 0, 5, 9, 6, 2, index 2 qualifies: ahead is -7 and behind is 9. Appends to points
// without clearing it.
bool HistogramSkewCorrection::CollectBottomPoints(const Trace& trace,
                                                  std::vector<Point>* points) const {
  preprocess::Strokes strokes;
  preprocess::SplitStrokes(trace, 1, &strokes);
  std::vector<Point> p;
  std::vector<SkewExtent> suffix;
  for (const ConstRange& range : strokes) {
    p.clear();
    for (const Point& e : range) {
      if (!IsAttrib(e)) p.push_back(e);
    }
    const size_t n = p.size();
    if (n < 5) continue;
    // SkewExtent of p[i] .. p[n-1] for every i, so that each candidate's part
    // after costs nothing.
    suffix.assign(n + 1, SkewExtent{});
    // Runs backwards so that each extent extends the one after it; suffix[n] stays empty as the
    // seed.
    for (size_t i = n; i-- > 0;) {
      suffix[i] = suffix[i + 1];
      suffix[i].Add(p[i]);
    }
    size_t start = 0;
    size_t i = 2;
    while (i + 3 <= n) {
      const int64_t ahead = int64_t{p[i + 2].y} - p[i].y;
      const int64_t behind = int64_t{p[i].y} - p[i - 2].y;
      if (!(ahead < 0 && behind >= 0)) {
        ++i;
        continue;
      }
      // The ink since the last candidate and the ink from this one on must both be Large, which
      // drops small wiggles. start moves on even when the candidate is rejected, so each point is
      // added to a before extent at most once.
      SkewExtent before;
      for (size_t j = start; j < i; ++j) before.Add(p[j]);
      if (start < i && before.Large() && suffix[i].Large()) points->push_back(p[i]);
      start = i + 1;
      i += 2;
    }
  }
  return true;
}

bool HistogramSkewCorrection::LinkBottomPoints(const std::vector<Point>& points,
                                               Trace* linked) const {
  if (points.empty()) return true;
  linked->PushBack(points[0]);
  for (size_t i = 1; i < points.size(); ++i) {
    const int64_t dx = int64_t{points[i].x} - points[i - 1].x;
    // Subtracted the other way round from dx, so that a positive angle means upwards.
    const int64_t dy = int64_t{points[i - 1].y} - points[i].y;
    if (dx == 0 && dy == 0) continue;
    const double a =
        std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * 180.0 / 3.1415927410125732;
    // The divisor is slightly larger than pi, so a straight vertical step comes out just inside 90
    // degrees and stays linked.
    if (a < -90.0 || a > 90.0) linked->PushBackAttrib(1);
    linked->PushBack(points[i]);
  }
  linked->PushBackAttrib(1);
  return true;
}

// Keeps the trial rasters small. Only the larger side picks the rule and both axes share its
// scale, so the angles of the skeleton survive: 400 by 100 units shrink to about 100 by 25.
void HistogramSkewCorrection::LimitSize(Trace* linked) const {
  Rect box;
  if (!preprocess::GetPointBound(*linked, &box)) return;
  const int64_t width = int64_t{box.right} - box.left;
  const int64_t height = int64_t{box.bottom} - box.top;
  if (width < 257 && height < 257) return;
  NormalizeSpace normalize;
  normalize.option_ = height < width ? NormalizeSpace::kScaleToWidth : NormalizeSpace::kScaleToHeight;
  normalize.ProcessUnmapped(linked);
}

// A positive angle turns the ink counterclockwise on a page with y downwards: at 45 degrees (100,
// 0) becomes (70, -70) before the shift to the origin. Attribute entries keep their place and
// value.
void HistogramSkewCorrection::RotateTrace(const float* degrees, Trace* trace) const {
  const float r = *degrees * 3.1415927f / 180.0f;
  const float c = std::cos(r);
  const float s = std::sin(r);
  bool any = false;
  int64_t min_x = 0, min_y = 0;
  // Rotated coordinates can leave the int range for ink far from the
  // origin; they are kept wide until the move to the origin.
  std::vector<int64_t> rotated;
  rotated.reserve(trace->Size() * 2);
  for (const Point& p : *trace) {
    if (IsAttrib(p)) continue;
    const float x = static_cast<float>(p.x);
    const float y = static_cast<float>(p.y);
    const float ys = y * s;
    const float yc = y * c;
    const int64_t nx = static_cast<int64_t>(std::trunc(std::fmaf(x, c, ys)));
    const int64_t ny = static_cast<int64_t>(std::trunc(std::fmaf(-s, x, yc)));
    rotated.push_back(nx);
    rotated.push_back(ny);
    min_x = any ? std::min(min_x, nx) : nx;
    min_y = any ? std::min(min_y, ny) : ny;
    any = true;
  }
  if (!any) return;
  size_t k = 0;
  // Must skip the same entries as the first pass, because k walks the stored pairs in that order.
  for (Point& p : *trace) {
    if (IsAttrib(p)) continue;
    p.x = preprocess::ClampCoordinate(rotated[k++] - min_x);
    p.y = preprocess::ClampCoordinate(rotated[k++] - min_y);
  }
}

void HistogramSkewCorrection::Process(Trace* trace, float* applied_angle) {
  *applied_angle = 0.0f;
  std::vector<Point> points;
  CollectBottomPoints(*trace, &points);
  if (points.size() < 2) return;
  Trace linked;
  LinkBottomPoints(points, &linked);
  size_t pieces = 0;
  // Counts the segments between neighbouring points of one stroke. The bound leaves out the last
  // pair, which holds the closing mark; an unbroken skeleton needs 13 points to reach 12 segments.
  for (size_t i = 0; i + 2 < linked.Size(); ++i) {
    if (!IsStrokeEnd(linked[i]) && !IsStrokeEnd(linked[i + 1])) ++pieces;
  }
  if (pieces < 12) return;
  LimitSize(&linked);

  int32_t best_score = 0;
  float best_angle = 0.0f;
  Trace copy;
  MutableArray<int> profile;
  MutableArray<uint64_t> scratch;  // the raster every trial draws into
  // Half-degree steps are exact in binary, so the loop meets 0 exactly and an already level line
  // can win with it.
  for (float a = -35.0f; a < 35.0f; a += 0.5f) {
    // Each trial starts from the unrotated skeleton, so truncation errors do not add up from angle
    // to angle.
    Trace::AssignWithAttrib(&copy, linked, 1);
    RotateTrace(&a, &copy);
    profile.Clear();
    // A profile that cannot be drawn scores nothing.
    if (GetProjectionProfile(copy, 1, false, 1, &profile, &scratch) != kSuccess ||
        profile.Empty()) {
      continue;
    }
    uint32_t score = 0;
    // Squaring rewards ink gathered in few rows: ten units in one row score 100, split over two
    // rows of five only 50.
    for (int v : profile) score += static_cast<uint32_t>(v) * static_cast<uint32_t>(v);
    // The strict comparison keeps the earlier, more negative angle on a tie.
    if (static_cast<int32_t>(score) > best_score) {
      best_score = static_cast<int32_t>(score);
      best_angle = a;
    }
  }
  if (best_angle != 0.0f) {
    RotateTrace(&best_angle, trace);
    *applied_angle = best_angle;
  }
}

}  // namespace hwr
}  // namespace varnel

namespace varnel {
namespace hwr {

// The rotation neither adds, drops nor reorders points, so no point mapping is recorded. The angle
// is dropped here; callers that need it use Process.
Result HistogramSkewCorrection::Run(TraceBase<Point>* trace, DataMap* /*data*/) {
  return preprocess::GuardRun(VARNEL_FILE_NAME, __LINE__, [&] {
    float angle = 0.0f;
    Process(trace, &angle);
    return kSuccess;
  });
}

}  // namespace hwr
}  // namespace varnel
