/*
 * Supplies the measuring helpers of FeatureExtractor and forwards its line services to the engine
 * modules. NormalizeSize runs before the band is known, while the ascender, descender and ink
 * counts are taken on the finished line. The x lists from GetAscenderDescenderX are sorted because
 * CountInRange stops at the first value past its range.
 */
#include "hwr/src/cursive/features/cursive_feature_helpers.h"

#include "hwr/src/cursive/baseline/baseline_detector.h"
#include "hwr/src/hwr/feature_extractor/english_baseline.h"
#include "hwr/src/hwr/preprocessor/skew_correction.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "hwr/src/cursive/features/cursive_feature_extractor.h"

namespace varnel {
namespace hwr {
namespace cursive {

namespace {

using Trace = TraceBase<Point>;

// (v * 128) / s in wide arithmetic, narrowed back to 32 bits.
int32_t HelperScaleBy(int64_t v, int64_t s) {
  return s == 0 ? 0 : static_cast<int32_t>((v * 128) / s);
}

}  // namespace

double Distance(int64_t dx, int64_t dy) {
  return std::hypot(static_cast<double>(dx < 0 ? -dx : dx), static_cast<double>(dy < 0 ? -dy : dy));
}

// The qualifier selects the function of the outer namespace; an unqualified name would also find
// this one.
Rect PointBound(const Trace& trace) {
  return hwr::PointBound(trace);
}

bool FeatureExtractor::NormalizeSize(int target_height, Trace* trace) {
  const Rect box = PointBound(*trace);
  const int64_t width = int64_t{box.right} - box.left + 1;
  const int64_t height = int64_t{box.bottom} - box.top + 1;
  bool any = false;
  for (const Point& p : *trace) any = any || !Trace::IsAttrib(p);
  int64_t s = 128;
  if (!any) {
    s = 128;
  } else if (target_height >= 1 && height > target_height) {
    s = (height * 128) / target_height;
  } else if (height > 968 || width > 968) {
    s = (std::max(width, height) * 128) / 968;
  }
  for (Point& p : *trace) {
    // The y of an attribute holds pen bits, which scaling would destroy.
    if (Trace::IsAttrib(p)) continue;
    p.x = HelperScaleBy(int64_t{p.x} - box.left, s);
    p.y = HelperScaleBy(int64_t{p.y} - box.top, s);
  }
  return true;
}

// A margin of a fifth of the band keeps points just outside it from counting: for a band from 10
// to 49 it is 8, so ascenders have y below 2 and descenders y above 57. Both lists are appended
// to, so pass them in empty.
int FeatureExtractor::GetAscenderDescenderX(const Trace& trace, const Pair<int, int>& band,
                                            std::vector<int>* ascenders,
                                            std::vector<int>* descenders) const {
  const int64_t h = int64_t{band.second} - band.first + 1;
  const int64_t m = h / 5;
  for (const Point& p : trace) {
    if (Trace::IsAttrib(p)) continue;
    if (p.y < band.first - m) {
      ascenders->push_back(p.x);
    } else if (p.y > band.second + m) {
      descenders->push_back(p.x);
    }
  }
  std::sort(ascenders->begin(), ascenders->end());
  std::sort(descenders->begin(), descenders->end());
  return 1;
}

int FeatureExtractor::CountInRange(const std::vector<int>& sorted, int low, int high) const {
  auto it = sorted.begin();
  while (it != sorted.end() && *it < low) ++it;
  int count = 0;
  for (; it != sorted.end() && *it < high; ++it) ++count;
  return count;
}

// Reads cells without a bounds check; an empty or inverted rectangle gives 0.
int FeatureExtractor::CountInkPixels(const BinaryImage& image, const Rect& rect) const {
  int count = 0;
  for (int y = rect.top; y < rect.bottom; ++y) {
    const bool* row = image.pixels.Data() + static_cast<size_t>(y) * image.width;
    for (int x = rect.left; x < rect.right; ++x) count += row[x] ? 1 : 0;
  }
  return count;
}

void FeatureExtractor::CorrectSkew(Trace* trace, TraceMapper* mapper) const {
  english::SkewCorrection skew;
  skew.Run(trace, nullptr);
  // Composed only after Run, which works out the mapping of the points.
  if (mapper != nullptr) mapper->Compose(skew.trace_mapper_);
}

void FeatureExtractor::GetCoreBand(const Trace& trace, int min_height, Pair<int, int>* band) const {
  EnglishBaseLine::GetCoreBand(trace, min_height, band);
}

void FeatureExtractor::DetectBaseline(const Trace& input, Trace* output,
                                      Pair<int, int>* band) const {
  AbstractBaselineDetector detector;
  detector.Detect(input, output, &band->first, &band->second);
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
