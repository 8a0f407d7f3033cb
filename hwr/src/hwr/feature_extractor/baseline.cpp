/*
 * Finds the core band of a line from its row profile, with three answers tried in turn by
 * ComputeBand: the best dense run, the span of all dense rows, then that span stretched downward.
 * Row numbers of the profile serve directly as y coordinates. Without a usable profile or
 * threshold the band is the full y extent. Run checks its pointers and publishes the result.
 */
#include "hwr/src/hwr/feature_extractor/baseline.h"

#include <algorithm>

#include "hwr/src/hwr/feature_extractor/feature_util.h"
#include "hwr/src/hwr/feature_extractor/line_bands.h"
#include "hwr/src/hwr/geometry/raster.h"

namespace varnel {
namespace hwr {
namespace {

constexpr char kBaselineSource[] = "feature_extractor/baseline";

}  // namespace

BaseLine::DataType BaseLine::ComputeBand(const TraceBase<Point>& trace, const StrokeSegments* segments) {
  const Pair<int, int> extent = feature::YExtent(trace);
  MutableArray<int> profile;
  int t = 0;
  if (feature::GetRowProfile(trace, &profile) != kSuccess || profile.Empty()) {
    return DataType{extent.first, extent.second};
  }
  SmoothHistogram(&profile);
  if (!GetOtsuThreshold(profile, &t)) return DataType{extent.first, extent.second};

  const feature::DenseRuns runs = feature::FindDenseRuns(profile, t);
  // The band must span a fifth of the y extent: 100 to 350 gives m = 50. A run from 200 to 249
  // measures 49 here and fails, but passes as the span below, where both end rows count.
  const int m = static_cast<int>((int64_t{extent.second} - extent.first) / 5);
  if (runs.best.second - runs.best.first >= m) return DataType{runs.best.first, runs.best.second};

  // Too thin: all dense rows.
  const int n = static_cast<int>(profile.Size());
  int start = 0;
  int end = 0;
  for (int k = 0; k < n; ++k) {
    if (profile[k] > t) {
      start = k;
      break;
    }
  }
  for (int k = n - 1; k >= 0; --k) {
    if (profile[k] > t) {
      end = k;
      break;
    }
  }
  if (int64_t{end} - start + 1 >= m) return DataType{start, end};

  // Still too thin: reach down by a fifth of the tallest segment.
  int64_t tallest = 0;
  if (segments != nullptr) {
    for (const auto& range : *segments) {
      const Rect box = PointBound(range);
      tallest = std::max(tallest, int64_t{box.bottom} - box.top);
    }
  }
  // The cap keeps the widened edge within the y extent; without segments nothing is added.
  const int64_t reach = int64_t{end} + tallest / 5;
  return DataType{start, static_cast<int32_t>(std::min<int64_t>(reach, extent.second))};
}

Result BaseLine::Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) {
  if (trace == nullptr || data == nullptr)
    return FEATURE_RUN_FAILURE(kBaselineSource, kInvalidArgument);
  return feature::GuardRun(kBaselineSource, __LINE__, [&] {
    data->SetModuleData<DataType>("BaseLine", ComputeBand(*trace, segments));
    return kSuccess;
  });
}

}  // namespace hwr
}  // namespace varnel
