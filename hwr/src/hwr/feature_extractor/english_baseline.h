// varnel::hwr::EnglishBaseLine: the core band of a line of writing, the
// longest run of rows where the ink is denser than the Otsu threshold of the
// smoothed row projection profile (between the top of the small letters and
// the baseline). Many modules call GetCoreBand directly; as a feature module
// it publishes the band under "EnglishBaseLine" with BaseLine's record.
#ifndef HWR_SRC_HWR_FEATURE_EXTRACTOR_ENGLISH_BASELINE_H
#define HWR_SRC_HWR_FEATURE_EXTRACTOR_ENGLISH_BASELINE_H

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/common/assoc_array.h"
#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"
#include "hwr/src/hwr/feature_extractor/baseline.h"

namespace varnel {
namespace hwr {

class EnglishBaseLine : public BaseLine {
 public:
  // Publishes the band of `trace` (minimum height 0) as a BaseLine record
  // under "EnglishBaseLine"; `segments` is not read. Always kSuccess;
  // kInvalidArgument (logged) without trace or map.
  Result Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) override;

  // Writes (upper row, lower row) of the core band into *band. When the
  // chosen band is shorter than `minimum_height`, the band is the envelope of
  // all rows above the threshold. Long pen steps are drawn in pieces, so they
  // do not make the profile fail. A trace whose profile cannot be
  // drawn or has no between-class variance gets its y extent ((0, 0) without
  // points). Always 0.
  static int GetCoreBand(const TraceBase<Point>& trace, int minimum_height, Pair<int, int>* band);
  static int GetCoreBand(const TraceBase<Point>& trace, Pair<int, int>* band);

 private:
  // Longest run of rows with h[k] > threshold (a later run of equal length
  // wins), widened as GetCoreBand describes. Always true.
  static bool FindLongestRun(const MutableArray<int>& profile, int threshold, int minimum_height,
                             Pair<int, int>* band);
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_FEATURE_EXTRACTOR_ENGLISH_BASELINE_H
