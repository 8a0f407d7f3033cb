/*
 * Finds the core band of a line as the longest run of rows whose smoothed profile exceeds the Otsu
 * threshold. Run calls GetCoreBand without a minimum height; a caller that gives one gets the span
 * of all dense rows when the longest run is too short. If no profile or threshold can be had, the
 * y extent of the points is used instead.
 */
#include "hwr/src/hwr/feature_extractor/english_baseline.h"

#include "hwr/src/hwr/feature_extractor/feature_util.h"
#include "hwr/src/hwr/feature_extractor/line_bands.h"
#include "hwr/src/hwr/geometry/raster.h"

namespace varnel {
namespace hwr {
namespace {

constexpr char kEnglishBaselineSource[] = "feature_extractor/english_baseline";

}  // namespace

Result EnglishBaseLine::Run(TraceBase<Point>* trace, StrokeSegments* /*segments*/, DataMap* data) {
  if (trace == nullptr || data == nullptr)
    return FEATURE_RUN_FAILURE(kEnglishBaselineSource, kInvalidArgument);
  return feature::GuardRun(kEnglishBaselineSource, __LINE__, [&] {
    Pair<int, int> band{0, 0};
    GetCoreBand(*trace, &band);
    data->SetModuleData<DataType>("EnglishBaseLine", DataType{band.first, band.second});
    return kSuccess;
  });
}

// A minimum of 0 is met by any run, so this form never widens the band.
int EnglishBaseLine::GetCoreBand(const TraceBase<Point>& trace, Pair<int, int>* band) {
  return GetCoreBand(trace, 0, band);
}

int EnglishBaseLine::GetCoreBand(const TraceBase<Point>& trace, int minimum_height,
                                 Pair<int, int>* band) {
  MutableArray<int> profile;
  if (feature::GetRowProfile(trace, &profile) == kSuccess && !profile.Empty()) {
    SmoothHistogram(&profile);
    int threshold = 0;
    if (GetOtsuThreshold(profile, &threshold)) {
      FindLongestRun(profile, threshold, minimum_height, band);
      return 0;
    }
  }
  // No usable profile: the plain y extent of the points.
  bool any = false;
  int top = 0;
  int bottom = 0;
  for (const Point& p : trace) {
    // Attribute entries carry no position and would distort the extent. A trace without ordinary
    // points leaves the band at 0, 0.
    if (TraceBase<Point>::IsAttrib(p)) continue;
    if (!any || p.y < top) top = p.y;
    if (!any || p.y > bottom) bottom = p.y;
    any = true;
  }
  band->first = top;
  band->second = bottom;
  return 0;
}

bool EnglishBaseLine::FindLongestRun(const MutableArray<int>& h, int t, int minimum_height,
                                     Pair<int, int>* band) {
  const int n = static_cast<int>(h.Size());
  band->first = 0;
  band->second = 0;
  if (n == 0) return true;
  int start = 0;
  int end = 0;
  // A run that begins at row 0 has no rising edge for the loop to see; this flag opens it, with
  // start already 0.
  bool inside = h[0] > t;
  for (int k = 0; k + 1 < n; ++k) {
    if (h[k] <= t && h[k + 1] > t) {
      inside = true;
      start = k + 1;
    }
    if (h[k] > t && inside && h[k + 1] <= t) {
      end = k;
      inside = false;
      // On equal length the later, lower run wins: of rows 10 to 20 and 30 to 40, the band becomes
      // 30 to 40.
      if (end - start >= band->second - band->first) {
        band->first = start;
        band->second = end;
      }
    }
  }
  // A run reaching the last row has no falling edge, so it is closed and compared here.
  if (inside && h[n - 1] > t) {
    end = n - 1;
    if (end - start >= band->second - band->first) {
      band->first = start;
      band->second = n - 1;
    }
  }
  // The band chosen above is the one that must be tall enough (the last run
  // met may be another, shorter or longer one).
  if (minimum_height <= band->second - band->first) return true;
  // Too short: take the envelope of the dense rows.
  int first = start;
  // With runs 10 to 14 and 30 to 38 and a minimum of 12, the longest measures 8, so the band
  // becomes 10 to 38. The widened band is not measured again and may still be below the minimum.
  for (int k = 0; k < n; ++k) {
    if (h[k] > t) {
      first = k;
      break;
    }
  }
  int last = end;
  for (int k = n - 1; k >= 1; --k) {
    if (h[k] > t) {
      last = k;
      break;
    }
  }
  band->first = first;
  band->second = last;
  return true;
}

}  // namespace hwr
}  // namespace varnel
