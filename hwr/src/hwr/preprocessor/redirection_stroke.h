// varnel::hwr::RedirectionStroke: reverses the point order of strokes that
// are nearly straight, run mostly one way and were written right to left or
// bottom to top, so that later steps see them left to right or top to bottom.
#ifndef HWR_SRC_HWR_PREPROCESSOR_REDIRECTION_STROKE_H
#define HWR_SRC_HWR_PREPROCESSOR_REDIRECTION_STROKE_H

#include <cstdint>

#include "hwr/src/hwr/preprocessor/backup_trace.h"

namespace varnel {
namespace hwr {

class RedirectionStroke : public Preprocessor {
 public:
  // A point of the working copy in wide integers.
  struct Vec {
    int64_t x = 0;
    int64_t y = 0;
  };

  RedirectionStroke();
  ~RedirectionStroke() override;

  // Process as a module; `data` is not used. Succeeds whether or not a
  // stroke was reversed: leaving the ink as it is is no failure.
  Result Run(TraceBase<Point>* trace, DataMap* data) override;

  // Reverses the qualifying strokes of `trace` in place; returns the number
  // of strokes reversed. Never fails.
  int Process(Trace* trace);

  void PrepareStroke(Trace* stroke) const;
  void NormalizeStrokeSize(Trace* stroke) const;
  // Orthogonal least-squares line y = m x + c; false with fewer than three
  // points or a degenerate spread.
  bool FitStrokeLine(const Trace& stroke, double* m, double* c) const;
  double GetLineDistanceSum(const Trace& stroke, double m, double c) const;
  // The stroke's end points on its fitted line (at its smallest and largest
  // x), or its first and last points when no line was fitted.
  void GetLineEndPoints(const Trace& stroke, bool fitted, double m, double c, Vec* p1,
                        Vec* p2) const;
  void GetTravelAlongDirection(const Trace& stroke, const Vec& d, double* forward,
                               double* backward) const;
  void GetProjectionRange(const Trace& stroke, const Vec& d, double* largest,
                          double* smallest) const;
  double GetMaxLineDeviation(const Trace& stroke, bool vertical, double m, double c) const;
  double GetDeviationPercent(const Trace& stroke, const Vec& d, double m, double c,
                             bool vertical) const;
  // Reverses the x and y values of the points of `range` (third fields stay).
  static void ReverseStroke(Point* first, Point* last);
  // (d . v) / |d| with |d| rounded to a whole number.
  static double ProjectOnDirection(const Vec& d, const Vec& v);

  int32_t redirected_stroke_index_ = 0;
  double redirected_angle_ = 0.0;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_PREPROCESSOR_REDIRECTION_STROKE_H
