// varnel::hwr::NormalizeTimeSpaceWithVirtualStroke: resamples the whole pen
// path of a line, pen-up moves included: joins all strokes into one,
// resamples it at equal distances and flags (third field 1) the points that
// fall on the move into each stroke after the first.
#ifndef HWR_SRC_HWR_PREPROCESSOR_NORMALIZETIMESPACE_WITH_VIRTUAL_STROKE_H
#define HWR_SRC_HWR_PREPROCESSOR_NORMALIZETIMESPACE_WITH_VIRTUAL_STROKE_H

#include "hwr/src/hwr/preprocessor/normalizetimespace.h"

namespace varnel {
namespace hwr {

class NormalizeTimeSpaceWithVirtualStroke : public NormalizeTimeSpace {
 public:
  NormalizeTimeSpaceWithVirtualStroke();
  ~NormalizeTimeSpaceWithVirtualStroke() override;

  // Process as a module; `data` is ignored. No exception leaves it.
  Result Run(TraceBase<Point>* trace, DataMap* data) override;

  // Joins and resamples `trace` in place. kFailure for a malformed trace or
  // when the histogram mode finds no distance unit (trace left joined).
  Result Process(Trace* trace);

  // As Interpolate; when `segments` is given it receives, per output point,
  // the index of the input segment it was taken from (-1 for the first and
  // the last output).
  void InterpolateWithSegments(const MutableArray<double>& positions,
                               const MutableArray<int>& values, const MutableArray<double>& targets,
                               MutableArray<double>* out, MutableArray<int>* segments) const;

  // Appends the interior points of the straight move from `first` to
  // `second`, eight per `distance` of length (third field 1); their midpoint
  // when none falls inside. A distance of 0 or below gives the midpoint.
  static int GetNormalizedTraceWithTwoPoint(const Point& first, const Point& second, int distance,
                                            MutableArray<Point>* out);
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_PREPROCESSOR_NORMALIZETIMESPACE_WITH_VIRTUAL_STROKE_H
