/*
 * Finds nearly straight strokes drawn towards smaller x or smaller y and reverses their points in
 * place. For each stroke, Process measures a scaled and thinned copy: it fits a line, takes a
 * direction from the line's ends, sums the travel along and against it, and compares the largest
 * deviation with the extent. Only the final swap touches the real trace. The measuring methods
 * treat each entry of the copy as a point, so attribute entries must be gone from it before they
 * run.
 */
#include "hwr/src/hwr/preprocessor/redirection_stroke.h"

#include <algorithm>
#include <cmath>

#include "hwr/src/base/port/math.h"
#include "hwr/src/hwr/preprocessor/normalizetimespace.h"

namespace varnel {
namespace hwr {
namespace {

using preprocess::IsAttrib;

RedirectionStroke::Vec ToVec(const Point& p) { return {p.x, p.y}; }

// Truncates a line ordinate into the int range (a steep fitted line can
// leave it).
int64_t TruncToInt(double v) {
  // The negated comparison also catches NaN, which would otherwise reach the cast below;
  // converting NaN or an out-of-range double to an integer is undefined.
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int64_t>(v);
}

}  // namespace

RedirectionStroke::RedirectionStroke() = default;
RedirectionStroke::~RedirectionStroke() = default;

// The length is rounded to a whole number, so d = (3,4) and v = (6,8) give 50 / 5 = 10, while d =
// v = (1,1) gives 2 / 1 = 2. Only a zero direction has length 0, and it projects everything to 0.
double RedirectionStroke::ProjectOnDirection(const Vec& d, const Vec& v) {
  const double length = std::floor(std::hypot(static_cast<double>(d.x), static_cast<double>(d.y)) + 0.5);
  const double dot = static_cast<double>(d.x) * static_cast<double>(v.x) +
                     static_cast<double>(d.y) * static_cast<double>(v.y);
  return length > 0.0 ? dot / length : 0.0;
}

// Moves the box to the origin and scales its longer side to about 100. For x from 0 to 200, size
// is 201 and q is 257, so 200 becomes 25600 / 257 = 99. Both axes share q, which keeps the slope
// apart from truncation.
void RedirectionStroke::NormalizeStrokeSize(Trace* stroke) const {
  Rect box;
  if (!preprocess::GetPointBound(*stroke, &box)) return;
  const int64_t size = std::max(int64_t{box.right} - box.left + 1, int64_t{box.bottom} - box.top + 1);
  const int64_t q = std::max<int64_t>(size * 128 / 100, 1);
  for (Point& p : *stroke) {
    if (IsAttrib(p)) continue;
    p.x = static_cast<int32_t>((int64_t{p.x} - box.left) * 128 / q);
    p.y = static_cast<int32_t>((int64_t{p.y} - box.top) * 128 / q);
  }
}

void RedirectionStroke::PrepareStroke(Trace* stroke) const {
  Rect box;
  // The test looks at the box edges, not its size, so a small stroke lying at x 500 is moved and
  // scaled too.
  if (preprocess::GetPointBound(*stroke, &box) && (box.right > 100 || box.bottom > 100)) {
    NormalizeStrokeSize(stroke);
  }
  if (stroke->Size() >= 41) {
    // The resampler accepts only a trace ending in a stroke-end entry. It is added for that call
    // and removed after it, as the line fit would count it as a point.
    stroke->PushBackAttrib(1);
    NormalizeTimeSpace resample;
    resample.target_point_count_ = 40;
    resample.Process(stroke);
    if (!stroke->Empty() && IsAttrib((*stroke)[stroke->Size() - 1])) {
      stroke->Resize(stroke->Size() - 1);
    }
  }
}

// Minimises squared perpendicular distance. The two candidate slopes solve m * m + 2 * b * m - 1 =
// 0, so they are at right angles, one the best line through the mean and one the worst; the
// distance sums tell which. For (0,0), (1,1), (2,2), b is 0, the slopes are 1 and -1, and 1 wins
// with sum 0.
bool RedirectionStroke::FitStrokeLine(const Trace& stroke, double* m, double* c) const {
  const size_t n = stroke.Size();
  if (n < 3) return false;
  // Exact wide sums (the working copy is small, but need not start near 0).
  int64_t sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (const Point& p : stroke) {
    sx += p.x;
    sy += p.y;
    sxx += int64_t{p.x} * p.x;
    syy += int64_t{p.y} * p.y;
    sxy += int64_t{p.x} * p.y;
  }
  const double dn = static_cast<double>(n);
  const double mx = static_cast<double>(sx) / dn;
  const double my = static_cast<double>(sy) / dn;
  const double dxy = dn * mx * my - static_cast<double>(sxy);
  // Level and upright strokes end here, as do others whose x and y do not vary together; the
  // caller then falls back to the first and last points.
  if (dxy == 0.0) return false;
  const double b = ((static_cast<double>(syy) - dn * my * my) - (static_cast<double>(sxx) - dn * mx * mx)) /
                   (2.0 * dxy);
  const double r = std::sqrt(b * b + 1.0);
  const double m1 = r - b, c1 = my - mx * m1;
  const double m2 = -b - r, c2 = my - mx * m2;
  if (GetLineDistanceSum(stroke, m1, c1) < GetLineDistanceSum(stroke, m2, c2)) {
    *m = m1;
    *c = c1;
  } else {
    *m = m2;
    *c = c2;
  }
  return true;
}

double RedirectionStroke::GetLineDistanceSum(const Trace& stroke, double m, double c) const {
  const double norm = std::sqrt(m * m + 1.0);
  double sum = 0.0;
  for (const Point& p : stroke) sum += std::fabs(p.y - (m * p.x + c)) / norm;
  return sum;
}

// Points at x 0, 5, 3, 10 with d = (10,0) give forward 5 + 7 = 12 and backward 2.
void RedirectionStroke::GetTravelAlongDirection(const Trace& stroke, const Vec& d, double* forward,
                                                double* backward) const {
  *forward = 0.0;
  *backward = 0.0;
  for (size_t i = 1; i < stroke.Size(); ++i) {
    const Vec step{int64_t{stroke[i].x} - stroke[i - 1].x, int64_t{stroke[i].y} - stroke[i - 1].y};
    const double v = ProjectOnDirection(d, step);
    if (v > 0.0) {
      *forward += v;
    } else {
      *backward += std::fabs(v);
    }
  }
}

void RedirectionStroke::GetProjectionRange(const Trace& stroke, const Vec& d, double* largest,
                                           double* smallest) const {
  *largest = -HUGE_VAL;
  *smallest = HUGE_VAL;
  for (const Point& p : stroke) {
    const double v = ProjectOnDirection(d, ToVec(p));
    *largest = std::max(*largest, v);
    *smallest = std::min(*smallest, v);
  }
}

double RedirectionStroke::GetMaxLineDeviation(const Trace& stroke, bool vertical, double m,
                                              double c) const {
  if (stroke.Empty()) return 0.0;
  double largest = 0.0;
  const double x0 = stroke[0].x;
  const double norm = std::sqrt(m * m + 1.0);
  for (const Point& p : stroke) {
    // An upright line has no slope, so the distance is taken in x from the first point.
    const double v = vertical ? std::fabs(p.x - x0) : std::fabs(p.y - (m * p.x + c)) / norm;
    largest = std::max(largest, v);
  }
  return largest;
}

// A deviation of 10 over an extent of 100 gives 10. The infinite result for a stroke without
// extent fails the caller's upper limit.
double RedirectionStroke::GetDeviationPercent(const Trace& stroke, const Vec& d, double m, double c,
                                              bool vertical) const {
  double largest = 0.0, smallest = 0.0;
  GetProjectionRange(stroke, d, &largest, &smallest);
  const double extent = largest - smallest;
  // No extent along the line: nothing to judge, never reversed.
  if (!(extent > 0.0)) return HUGE_VAL;
  return GetMaxLineDeviation(stroke, vertical, m, c) * 100.0 / extent;
}

void RedirectionStroke::ReverseStroke(Point* first, Point* last) {
  // Points only; attribute entries inside the range stay where they are.
  while (first < last) {
    while (first < last && IsAttrib(*first)) ++first;
    // `last` is one past the end, or the point swapped in the previous round, so it has to step
    // back before it is read.
    do {
      --last;
    } while (last > first && IsAttrib(*last));
    if (!(first < last)) break;
    // Only x and y change places; the third field stays at its position in the stroke.
    std::swap(first->x, last->x);
    std::swap(first->y, last->y);
    ++first;
  }
}

// A fitted line runs from smallest to largest x whichever way the pen went, while the fallback
// follows the pen from first to last point. Process settles the difference by comparing forward
// with backward travel. The stroke must not be empty.
void RedirectionStroke::GetLineEndPoints(const Trace& stroke, bool fitted, double m, double c,
                                         Vec* p1, Vec* p2) const {
  if (fitted) {
    int32_t x_min = stroke[0].x, x_max = stroke[0].x;
    for (const Point& p : stroke) {
      x_min = std::min(x_min, p.x);
      x_max = std::max(x_max, p.x);
    }
    *p1 = {x_min, TruncToInt(m * x_min + c)};
    *p2 = {x_max, TruncToInt(m * x_max + c)};
  } else {
    *p1 = ToVec(stroke[0]);
    *p2 = ToVec(stroke[stroke.Size() - 1]);
  }
}

int RedirectionStroke::Process(Trace* trace) {
  redirected_stroke_index_ = 0;
  redirected_angle_ = 0.0;
  int reversed = 0;
  int k = 0;
  preprocess::Strokes strokes;
  preprocess::SplitStrokes(*trace, 1, &strokes);
  Trace s;
  for (const ConstRange& range : strokes) {
    s.Clear();
    for (const Point& p : range) {
      if (!IsAttrib(p)) s.PushBack(p);
    }
    // Skipped before ++k, so the stored index counts only strokes of three points or more.
    if (s.Size() <= 2) continue;
    PrepareStroke(&s);
    double m = 0.0, c = 0.0;
    const bool fitted = FitStrokeLine(s, &m, &c);
    if (!fitted) m = c = 0.0;
    Vec p1, p2;
    GetLineEndPoints(s, fitted, m, c, &p1, &p2);
    const Vec d{p2.x - p1.x, p2.y - p1.y};
    bool vertical = false;
    if (!fitted) {
      if (d.x == 0) {
        vertical = true;
      } else {
        m = static_cast<double>(d.y) / static_cast<double>(d.x);
        c = (static_cast<double>(p2.x) * static_cast<double>(p1.y) -
             static_cast<double>(p1.x) * static_cast<double>(p2.y)) /
            static_cast<double>(d.x);
      }
    }
    // Coinciding end points give no direction: never reversed.
    if (d.x != 0 || d.y != 0) {
      double forward = 0.0, backward = 0.0;
      GetTravelAlongDirection(s, d, &forward, &backward);
      const double percent = GetDeviationPercent(s, d, m, c, vertical);
      const double low = std::min(forward, backward);
      const double high = std::max(forward, backward);
      // The difference of two int coordinates can exceed int32_t, hence the clamp before the angle
      // is taken.
      const int32_t dy = static_cast<int32_t>(std::clamp<int64_t>(d.y, INT32_MIN, INT32_MAX));
      const int32_t dx = static_cast<int32_t>(std::clamp<int64_t>(d.x, INT32_MIN, INT32_MAX));
      int angle = Math::Atan2(dy, dx);
      // Turns the angle to the way the pen mostly moved, staying within -180 to 180. A stroke from
      // (50,50) to (0,0) is fitted with d = (50,50) at 45 degrees, travels backward, and becomes
      // -135, which is in the reversed range.
      if (forward < backward) angle = angle < 0 ? angle + 180 : angle - 180;
      const bool direction = (135 <= angle && angle <= 180) || (-180 <= angle && angle <= -45);
      // The first condition allows the lesser travel up to 3/7 of the greater, that is 30 percent
      // of the total.
      if (7.0 * low <= 3.0 * high && direction && percent <= 20.0) {
        // The ranges point into `trace`, which the caller passed as writable. Swapping in place
        // moves no storage, so the remaining ranges stay valid.
        ReverseStroke(const_cast<Point*>(range.first), const_cast<Point*>(range.last));
        redirected_stroke_index_ = k;
        redirected_angle_ = angle;
        ++reversed;
      }
    }
    ++k;
  }
  return reversed;
}

}  // namespace hwr
}  // namespace varnel

namespace varnel {
namespace hwr {

// The number of reversed strokes is dropped here; a trace with nothing to reverse also gives
// kSuccess.
Result RedirectionStroke::Run(TraceBase<Point>* trace, DataMap* /*data*/) {
  return preprocess::GuardRun(VARNEL_FILE_NAME, __LINE__, [&] {
    Process(trace);
    return kSuccess;
  });
}

}  // namespace hwr
}  // namespace varnel
