// varnel::hwr::NormalizeTimeSpace: replaces the pen's time-driven sampling by
// sampling at equal distances along each stroke (linear interpolation over
// the arc length), keeping a point mapping from the input points to the
// output points.
#ifndef HWR_SRC_HWR_PREPROCESSOR_NORMALIZETIMESPACE_H
#define HWR_SRC_HWR_PREPROCESSOR_NORMALIZETIMESPACE_H

#include <cstdint>

#include "hwr/src/hwr/preprocessor/backup_trace.h"

namespace varnel {
namespace hwr {

class NormalizeTimeSpace : public Preprocessor {
 public:
  // Largest number of points one stroke is resampled to; longer strokes (ink
  // spread over huge coordinate ranges) are capped here.
  static constexpr int kMaxStrokePoints = 1 << 16;

  NormalizeTimeSpace();
  ~NormalizeTimeSpace() override;

  // The step as a pipeline module: chains the mapping into the line's
  // "BackupTrace" record when `data` holds one. No exception leaves it.
  Result Run(TraceBase<Point>* trace, DataMap* data) override;

  // Resamples every stroke of `trace` in place and chains the mapping into
  // `backup` (the running mapping of the line, may be null). kFailure for a
  // trace that is not made of points and stroke-end entries ending with a
  // stroke-end entry, or when the histogram mode finds no distance unit.
  Result Process(Trace* trace, TraceMapper* backup = nullptr);
  // The same resampling of `in` into `out`, `in` left as it is, as a step
  // without a data map (no exception leaves it): a caller that resamples one
  // ink several times keeps it once, not once more as a spare copy.
  Result RunFrom(const Trace& in, Trace* out);

  // Output point count per stroke, eight points per distance unit of length.
  bool GetBinsByHistogram(const Trace& trace, const preprocess::Strokes& strokes,
                          MutableArray<int>* bins);
  // In the histogram mode with max_points_ set: widens `unit` so that the
  // strokes give about max_points_ points in all (never narrows it).
  void WidenUnitForPointLimit(const preprocess::Strokes& strokes, int64_t* unit) const;
  // target_point_count_ points shared among the strokes by length; false
  // when the total length is 0.
  bool GetBinsByPointCount(const preprocess::Strokes& strokes, MutableArray<int>* bins);
  // Appends one stroke's correspondences (nearest arc positions, walking
  // forward only) to trace_mapper_.
  void AppendStrokeMapping(const MutableArray<double>& source_positions,
                           const MutableArray<double>& result_positions);

  TraceMapper trace_mapper_;
  int32_t target_point_count_ = 0;
  double output_dist_per_point_ = 0.0;
  double dist_per_point_ = 0.0;
  // Histogram mode: most points the whole trace is resampled to (0: no
  // limit); the distance unit widens as needed, each stroke still keeping
  // its one or two points. Bounds the work of resampling a trace whose pen
  // path is very long against its writing.
  uint64_t max_points_ = 0;
  bool use_z_ = false;

 private:
  // Process with the input and the output apart (`out` may be `&in`).
  Result Resample(const Trace& in, Trace* out, TraceMapper* backup);
};

// `count` values evenly spaced from `first` to `last` (count 1: first).
void LinearSpace(const double& first, const double& last, const int& count,
                 MutableArray<double>* out);
// Piecewise-linear values at `targets` of the polyline (positions, values);
// the first and last outputs are the first and last values. Two outputs
// whose ends are equal take the largest interior deviation as the second.
void Interpolate(const MutableArray<double>& positions, const MutableArray<int>& values,
                 const MutableArray<double>& targets, MutableArray<double>* out);

namespace preprocess {
// Rounds an interpolated coordinate (+0.5, truncated) into the point range,
// logging the warning `what` with index `k` when it was too large. Never
// gives kAttribMark.
int32_t RoundCoordinate(double v, const char* file, int line, const char* function,
                        const char* what, int k);
// Step length in three dimensions as the resampling measures it.
double Step3d(const Point& a, const Point& b);
// Euclidean length of a step in two dimensions.
double Step2d(const Point& a, const Point& b);
}  // namespace preprocess

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_PREPROCESSOR_NORMALIZETIMESPACE_H
