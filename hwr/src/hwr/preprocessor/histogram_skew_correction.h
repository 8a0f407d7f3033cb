// varnel::hwr::HistogramSkewCorrection: straightens a line whose baseline is
// tilted. The line is reduced to a skeleton of its bottom turning points; 140
// rotations of the skeleton from -35 to +34.5 degrees are scored by the
// sharpness of their row projection profile, and the whole line is rotated
// by the best angle and moved to the origin.
#ifndef HWR_SRC_HWR_PREPROCESSOR_HISTOGRAM_SKEW_CORRECTION_H
#define HWR_SRC_HWR_PREPROCESSOR_HISTOGRAM_SKEW_CORRECTION_H

#include <vector>

#include "hwr/src/hwr/preprocessor/backup_trace.h"

namespace varnel {
namespace hwr {

class AbstactSkewCorrection : public Preprocessor {
 public:
  ~AbstactSkewCorrection() override;
};

class HistogramSkewCorrection : public AbstactSkewCorrection {
 public:
  HistogramSkewCorrection();
  ~HistogramSkewCorrection() override;

  // Process as a module; `data` is not used. Always kSuccess unless memory
  // runs out.
  Result Run(TraceBase<Point>* trace, DataMap* data) override;

  // Rotates `trace` in place by the best angle, writing it (0 when the
  // trace is left alone). Never fails.
  void Process(Trace* trace, float* applied_angle);

  // Bottom turning points of the strokes of five or more points.
  bool CollectBottomPoints(const Trace& trace, std::vector<Point>* points) const;
  // Joins consecutive bottom points into strokes while the writing moves
  // rightwards; a leftward step starts a new stroke.
  bool LinkBottomPoints(const std::vector<Point>& points, Trace* linked) const;
  // Scales a skeleton that reaches 257 units in either direction so that
  // its larger side becomes 100.
  void LimitSize(Trace* linked) const;
  // Rotates the points by `degrees` in single precision and moves their
  // smallest x and y to 0. Coordinates are computed wide and saturate, so
  // ink far from the origin cannot overflow.
  void RotateTrace(const float* degrees, Trace* trace) const;
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_PREPROCESSOR_HISTOGRAM_SKEW_CORRECTION_H
