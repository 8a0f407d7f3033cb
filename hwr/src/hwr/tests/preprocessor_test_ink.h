// Synthetic handwriting lines for the preprocessing tests and benchmark:
// strokes shaped like a "w" (three bottoms each), placed left to right, with
// optional baseline tilt, slant, backwards strokes and repeated points.
#ifndef HWR_SRC_HWR_TESTS_PREPROCESSOR_TEST_INK_H
#define HWR_SRC_HWR_TESTS_PREPROCESSOR_TEST_INK_H

#include <cmath>
#include <vector>

#include "hwr/src/base/ink/trace.h"

namespace varnel::hwr::testing {

struct LineShape {
  int strokes = 10;
  int points_per_stroke = 50;
  double tilt_degrees = 0.0;   // baseline descends to the right by this angle
  double slant_degrees = 0.0;  // tops lean right by this angle
  int origin_x = 100;
  int origin_y = 300;
  int height = 60;             // top to bottom of a stroke
  int width = 60;              // of a stroke
  int gap = 25;                // between strokes
};

constexpr double kPi = 3.14159265358979323846;

inline Point MakePoint(double x, double y) {
  Point p;
  p.x = static_cast<int32_t>(std::lround(x));
  p.y = static_cast<int32_t>(std::lround(y));
  return p;
}

// The ideal point of stroke s at parameter t in [0, 1], before tilt and slant:
// y grows downward, the bottoms lie on y = 0.
inline void StrokePoint(const LineShape& shape, int s, double t, double* x, double* y) {
  *x = s * (shape.width + shape.gap) + shape.width * t;
  *y = -shape.height * 0.5 * (1.0 + std::cos(6.0 * kPi * t));
}

inline TraceBase<Point> MakeLine(const LineShape& shape) {
  TraceBase<Point> trace;
  const double tilt = std::tan(shape.tilt_degrees * kPi / 180.0);
  const double slant = std::tan(shape.slant_degrees * kPi / 180.0);
  for (int s = 0; s < shape.strokes; ++s) {
    for (int i = 0; i < shape.points_per_stroke; ++i) {
      const double t = shape.points_per_stroke == 1 ? 0.0 : static_cast<double>(i) / (shape.points_per_stroke - 1);
      double x = 0.0, y = 0.0;
      StrokePoint(shape, s, t, &x, &y);
      x += -y * slant;  // y is negative above the baseline: tops move right
      y += x * tilt;
      trace.PushBack(MakePoint(shape.origin_x + x, shape.origin_y + y));
    }
    trace.PushBackAttrib(1);
  }
  return trace;
}

// Least-squares slope of the lowest point (largest y) of every stroke
// against its x: 0 for a level baseline.
inline double BaselineSlope(const TraceBase<Point>& trace) {
  std::vector<Point> lows;
  bool open = false;
  Point low;
  for (const Point& p : trace) {
    if (TraceBase<Point>::IsAttrib(p)) {
      if (open && (p.y & 1) != 0) {
        lows.push_back(low);
        open = false;
      }
      continue;
    }
    if (!open || p.y > low.y) low = p;
    open = true;
  }
  if (lows.size() < 2) return 0.0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const double n = static_cast<double>(lows.size());
  for (const Point& p : lows) {
    sx += p.x;
    sy += p.y;
    sxx += static_cast<double>(p.x) * p.x;
    sxy += static_cast<double>(p.x) * p.y;
  }
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

}  // namespace varnel::hwr::testing

#endif  // HWR_SRC_HWR_TESTS_PREPROCESSOR_TEST_INK_H
