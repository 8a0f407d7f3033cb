// varnel::hwr::EnglishBaseLine: the core band of a line of writing, the
// longest run of rows where the ink is denser than the Otsu threshold of the
// smoothed row projection profile (between the top of the small letters and
// the baseline). Many modules call GetCoreBand directly.
#ifndef HWR_SRC_HWR_FEATURE_EXTRACTOR_ENGLISH_BASELINE_H
#define HWR_SRC_HWR_FEATURE_EXTRACTOR_ENGLISH_BASELINE_H

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/common/assoc_array.h"
#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"

namespace varnel {
namespace hwr {

class EnglishBaseLine {
 public:
  // Writes (upper row, lower row) of the core band into *band. When the run
  // that the scan met last is shorter than `minimum_height`, the band is the
  // envelope of all rows above the threshold. A trace whose profile cannot be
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
