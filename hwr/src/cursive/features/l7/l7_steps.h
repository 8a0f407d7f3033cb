// Steps shared by both L7 feature extractor versions: frame sequences
// (regression derivative, unit vectors, curvature), ink normalisation and
// delayed-stroke order, pen-up connections and time ranges.
#ifndef HWR_SRC_CURSIVE_FEATURES_L7_L7_STEPS_H
#define HWR_SRC_CURSIVE_FEATURES_L7_L7_STEPS_H

#include <string>
#include <vector>

#include "hwr/src/cursive/features/cursive_feature_extractor.h"

namespace varnel {
namespace hwr {
namespace cursive {
namespace l7 {

using Trace = TraceBase<Point>;

struct Vector2 {
  float x = 0.0f;
  float y = 0.0f;
};

// Frame sequences.
void GetDerivative(int radius, const std::vector<Vector2>& in, std::vector<Vector2>* out);
void GetUnitVectors(const std::vector<Vector2>& in, std::vector<Vector2>* out);
void GetCurvature(const std::vector<Vector2>& a, const std::vector<Vector2>& b,
                  std::vector<float>* out);
void GetPointVectors(const Trace& points, std::vector<Vector2>* out);

// Ink normalisation and stroke order.
Trace ReduceStrokeMarks(const Trace& trace);
// `version` 1 or 2 picks the band replacement rule of the core-band mode.
// The baseline detector, the skew correction and the core band come from
// the extractor `services`; without one there is no detector and no core
// band (the band stays as it is) and english::SkewCorrection levels the line.
// In the core-band mode the skew correction's point mapping is composed into
// `mapper` (may be null); the detector keeps every point.
void ApplyBaselineModule(const std::string& mode, int version, const FeatureExtractor* services,
                         Trace* trace, Pair<int, int>* band, TraceMapper* mapper);
void GetDelayStrokeLabels(DelayStrokeClassifier* classifier, const Trace& trace,
                          const Pair<int, int>& band, std::vector<int>* labels);
void ReorderDelayStrokes(const Trace& trace, std::vector<int>* labels, std::vector<int>* order,
                         Trace* out);
void CenterStrokes(Trace* trace);
// Stroke ends plus one for an unterminated last stroke.
int CountStrokeEnds(const Trace& trace);

// Pen-up connections and time ranges.
using VirtualStrokes = MutableArray<Trace>;
void MakeVirtualStrokes(float step, const Trace& trace, VirtualStrokes* out);
// Resamples with the distance `step`; kSuccess or the resampler's error.
Result ResampleTrace(float step, Trace* trace, TraceMapper* mapper);
void JoinVirtualStrokes(const Trace& trace, const VirtualStrokes& virtuals, TraceMapper* mapper,
                        Trace* joined);
void GetStrokeTimeRangesV1(const Trace& trace, const VirtualStrokes& virtuals,
                           MutableArray<TimeRange>* ranges);
void GetStrokeTimeRangesV2(const Trace& trace, const VirtualStrokes& virtuals, int radius,
                           MutableArray<TimeRange>* ranges);
void GetPointTimeRanges(const Trace& trace, const VirtualStrokes& virtuals,
                        MutableArray<TimeRange>* ranges);

}  // namespace l7
}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_FEATURES_L7_L7_STEPS_H
