#include "hwr/src/cursive/baseline/baseline_detector.h"
#include "hwr/src/hwr/word_extractor/ws_feature_extractor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "hwr/src/base/common/assoc_array.h"
#include "hwr/src/base/port/memory.h"
#include "hwr/src/hwr/feature_extractor/english_baseline.h"
#include "hwr/src/hwr/geometry/geometry.h"
#include "hwr/src/hwr/preprocessor/cleanup.h"
#include "hwr/src/hwr/preprocessor/normalizetimespace.h"
#include "hwr/src/hwr/preprocessor/slant_correction.h"

namespace varnel {
namespace hwr {
namespace {

constexpr char kWsFeatureExtractorSource[] = "ws_feature_extractor";
constexpr float kNoDistance = std::numeric_limits<float>::max();
// Most points the ink keeps for the gap features (see NormalizeInk).
constexpr size_t kWsMaxPoints = 4096;
// A line of more points than this is far beyond a normal one (as for the
// engine's other stages).
constexpr size_t kWsLongLinePoints = 8192;

// Length of the pen path within the strokes of `ink`.
double WsPathLength(const TraceBase<Point>& ink) {
  double length = 0.0;
  const Point* previous = nullptr;
  for (const Point& p : ink) {
    if (TraceBase<Point>::IsAttrib(p)) {
      if ((p.y & 1) != 0) previous = nullptr;
      continue;
    }
    if (previous != nullptr) {
      length += std::hypot(static_cast<double>(int64_t{p.x} - previous->x),
                           static_cast<double>(int64_t{p.y} - previous->y));
    }
    previous = &p;
  }
  return length;
}

size_t WsCountPoints(const TraceBase<Point>& ink) {
  size_t n = 0;
  for (const Point& p : ink) n += TraceBase<Point>::IsAttrib(p) ? 0 : 1;
  return n;
}

using Trace = TraceBase<Point>;
using ConstRange = Trace::ConstRange;

bool IsPoint(const Point& p) { return !Trace::IsAttrib(p); }

// Box of the points of a range; all 0 without points.
Rect PointBox(const ConstRange& range) {
  return hwr::PointBound(range);
}

struct Centroid {
  int64_t x = 0;
  int64_t y = 0;
};

// (sum x / n, sum y / n) over the points, truncated; (0, 0) without points.
Centroid GetCentroid(const ConstRange& range) {
  int64_t sx = 0;
  int64_t sy = 0;
  int64_t n = 0;
  for (const Point& p : range) {
    if (!IsPoint(p)) continue;
    sx += p.x;
    sy += p.y;
    ++n;
  }
  if (n == 0) return {};
  return {sx / n, sy / n};
}

// Differences of 32-bit coordinates can leave the 32-bit range; they are
// taken in 64 bits and clamped where an int is needed.
int ClampInt(int64_t v) {
  return static_cast<int>(
      std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// The segment at `index`, or an empty range (reported by the checked access)
// when the index names no segment.
ConstRange SegmentAt(const WsFeatureExtractor::Segments& segments, int index) {
  if (index >= 0 && static_cast<size_t>(index) < segments.Size()) {
    return segments[static_cast<size_t>(index)];
  }
  segments.At(static_cast<size_t>(index));
  return {};
}

// Horizontal extent of the points of a range: (min x, max x); false without
// points.
bool XExtent(const ConstRange& range, int* min_x, int* max_x) {
  bool any = false;
  for (const Point& p : range) {
    if (!IsPoint(p)) continue;
    if (!any || p.x < *min_x) *min_x = p.x;
    if (!any || p.x > *max_x) *max_x = p.x;
    any = true;
  }
  return any;
}

}  // namespace

Result WsFeatureExtractor::Run(const Trace& trace, Features* features) {
  std::vector<StrokeGroup> groups;
  return Run(trace, features, &groups);
}

Result WsFeatureExtractor::Run(const Trace& trace, Features* features,
                               std::vector<StrokeGroup>* groups) {
  features->clear();
  if (trace.Empty()) return kSuccess;
  // Only the stroke ends matter here: other attribute entries are dropped.
  Trace ink;
  ink.Reserve(trace.Size());
  for (const Point& p : trace) {
    if (Trace::IsAttrib(p) && (p.y & 1) == 0) continue;
    ink.PushBack(p);
  }
  int h = 0;
  if (HasOption(kWsNormalizeInk)) {
    if (NormalizeInk(&ink, &h) != kSuccess) {
      features->clear();
      return _ParseResultWithLogging(kFailure, kLogError, kWsFeatureExtractorSource, __LINE__,
                                     "Run");
    }
  } else {
    Pair<int, int> band;
    EnglishBaseLine::GetCoreBand(trace, &band);
    h = ClampInt(int64_t{band.second} - band.first + 1);
  }
  if (HasOption(kWsMakeBlocks)) {
    if (make_blocks::Run(ink, groups) != kSuccess) {
      features->clear();
      return _ParseResultWithLogging(kFailure, kLogError, kWsFeatureExtractorSource, __LINE__,
                                     "Run");
    }
  } else {
    MakeStrokeGroups(ink, groups);
  }
  if (HasOption(kWsGapFeatures)) {
    if (ExtractGapFeatures(ink, *groups, h, features) != kSuccess) {
      features->clear();
      return _ParseResultWithLogging(kFailure, kLogError, kWsFeatureExtractorSource, __LINE__,
                                     "Run");
    }
  }
  return kSuccess;
}

Result WsFeatureExtractor::NormalizeInk(Trace* ink, int* height) {
  // Attribute words: 0 and 1 stay, odd words become plain stroke ends, even
  // words carry no stroke end and go.
  size_t kept = 0;
  for (size_t i = 0; i < ink->Size(); ++i) {
    Point entry = (*ink)[i];
    if (Trace::IsAttrib(entry) && entry.y >= 2) {
      if ((entry.y & 1) == 0) continue;
      entry.y = 1;
      entry.z = 0;
    }
    (*ink)[kept++] = entry;
  }
  ink->Resize(kept);

  // Each step works on what the step before left; their results are not
  // examined (a step that refuses an ink leaves it as it was).
  // Each step's object (with its point maps, as long as the line) goes
  // before the next step runs.
  {
    CleanUp cleanup;
    cleanup.option_ =
        CleanUp::kRemoveDuplicatePoints | CleanUp::kMoveToOrigin | CleanUp::kRemoveEmptyStrokes;
    cleanup.Run(ink, nullptr);
  }
  {
    english::SlantCorrection slant;
    slant.Run(ink, nullptr);
  }

  // A detector made for this call: it maps the core band onto fixed rows and
  // reports them. It runs in place (it copies the line before anything else
  // and writes its output last), so that a long line is not held twice.
  int top = 0;
  int bottom = 0;
  // On a line far beyond a normal one, the long arrays kept for reuse (the
  // steps' freed copies of the line, held resident) go before the detector
  // makes its copy and its two curves, each as long as the line.
  if (WsCountPoints(*ink) > kWsLongLinePoints) Memory::ReleaseKeptBlocks();
  {
    cursive::AbstractBaselineDetector detector;
    detector.Detect(*ink, ink, &top, &bottom);
  }

  *height = static_cast<int>(static_cast<float>(bottom - top));

  // The resampling gives about 8 points per unit of pen path; the unit is
  // the core height, widened when the ink would get more than
  // kWsMaxPoints points (a scribble, or ink spread far beyond its core
  // height), since the gap features compare the points of facing strokes
  // pairwise.
  double unit = static_cast<double>(*height);
  const double least = 8.0 * WsPathLength(*ink) / static_cast<double>(kWsMaxPoints);
  if (unit > 0.0 ? unit < least : WsCountPoints(*ink) > kWsMaxPoints) unit = std::max(unit, least);
  NormalizeTimeSpace resample;
  resample.dist_per_point_ = unit;
  resample.Run(ink, nullptr);
  return kSuccess;
}

void WsFeatureExtractor::MakeStrokeGroups(const Trace& ink, std::vector<StrokeGroup>* groups) {
  groups->clear();
  if (ink.Empty()) return;
  size_t n = 1;  // the last entry always counts
  for (size_t i = 0; i + 1 < ink.Size(); ++i) {
    if (Trace::IsAttrib(ink[i]) && (ink[i].y & 1) != 0) ++n;
  }
  groups->resize(n);
  for (size_t k = 0; k < n; ++k) {
    (*groups)[k].strokes.assign(1, static_cast<int>(k));
    (*groups)[k].score = 0.0f;
  }
}

Result WsFeatureExtractor::ExtractGapFeatures(const Trace& ink,
                                              const std::vector<StrokeGroup>& groups, int h,
                                              Features* features) {
  std::vector<float> statistics;
  statistics.reserve(kWsLineStatisticCount);
  ComputeLineStatistics(ink, &statistics);
  const Segments segments(ink, 1);
  if (groups.size() < 2) return kSuccess;
  features->assign(groups.size() - 1, std::vector<float>());
  const size_t width =
      HasOption(kWsLineStatistics) ? kWsGapFeatureCountWithStatistics : kWsGapFeatureCount;
  for (size_t i = 0; i + 1 < groups.size(); ++i) {
    (*features)[i].reserve(width);
    if (ComputeGapFeatures(ink, statistics, segments, groups[i], groups[i + 1], h,
                           &(*features)[i]) != kSuccess) {
      return kFailure;
    }
  }
  return kSuccess;
}

Result WsFeatureExtractor::ComputeLineStatistics(const Trace& ink, std::vector<float>* statistics) {
  const Segments segments(ink, 1);
  const size_t n = segments.Size();
  std::vector<Rect> boxes;
  boxes.reserve(n);
  for (const ConstRange& segment : segments) boxes.push_back(PointBox(segment));

  std::vector<float> widths;    // W
  std::vector<float> spans;     // A
  std::vector<float> steps;     // C
  std::vector<float> cosines;   // P
  std::vector<float> pen_ups;   // U
  std::vector<float> overlaps;  // B
  std::vector<float> angles;    // D
  widths.reserve(n);
  for (const Rect& box : boxes) {
    widths.push_back(static_cast<float>(int64_t{box.right} - box.left));
  }
  for (size_t k = 1; k < n; ++k) {
    const Rect& p = boxes[k - 1];
    const Rect& q = boxes[k];
    spans.push_back(static_cast<float>(std::max<int64_t>(0, int64_t{q.right} - p.left)));
    overlaps.push_back(static_cast<float>(std::max<int64_t>(0, int64_t{p.right} - q.left)));

    const int64_t px = (int64_t{p.left} + p.right) / 2;
    const int64_t py = (int64_t{p.top} + p.bottom) / 2;
    const int64_t qx = (int64_t{q.left} + q.right) / 2;
    const int64_t qy = (int64_t{q.top} + q.bottom) / 2;
    float step = 0.0f;
    if (qx > px) {
      const float dx = static_cast<float>(qx - px);
      const float dy = static_cast<float>(qy - py);
      step = std::sqrt(dx * dx + dy * dy);
    }
    steps.push_back(step);

    const int vertical = ClampInt(Abs64(int64_t{q.bottom} - p.bottom));
    const int horizontal = ClampInt(Abs64(int64_t{q.left} - p.left));
    angles.push_back(static_cast<float>(GetDirectionAngle(vertical, horizontal)));

    // Pen-up move from the last entry of stroke k - 1 to the first of
    // stroke k. Both entries always lie inside the ink.
    const Point& from = *(segments[k - 1].last - 1);
    const Point& to = *segments[k].first;
    const float dx = static_cast<float>(Abs64(int64_t{from.x} - to.x));
    const float dy = static_cast<float>(Abs64(int64_t{from.y} - to.y));
    const float u = std::sqrt(dx * dx + dy * dy);
    pen_ups.push_back(u);
    cosines.push_back(dx / u);
  }
  for (const std::vector<float>* values :
       {&widths, &spans, &steps, &cosines, &pen_ups, &overlaps, &angles}) {
    float mean = 0.0f;
    float variance = 0.0f;
    GetMeanAndVariance(*values, &mean, &variance);
    statistics->push_back(mean);
    statistics->push_back(variance);
  }
  statistics->push_back(static_cast<float>(n));
  return kSuccess;
}

void WsFeatureExtractor::GetMeanAndVariance(const std::vector<float>& values, float* mean,
                                            float* variance) {
  const float n = static_cast<float>(values.size());
  float sum = 0.0f;
  for (float v : values) sum += v;
  const float m = sum / n;
  float squares = 0.0f;
  for (float v : values) squares += (m - v) * (m - v);
  *mean = m;
  *variance = squares / n;
}

Result WsFeatureExtractor::ComputeGapFeatures(const Trace& ink,
                                              const std::vector<float>& statistics,
                                              const Segments& segments, const StrokeGroup& left,
                                              const StrokeGroup& right, int h,
                                              std::vector<float>* vector) {
  if (left.strokes.empty() || right.strokes.empty()) return kFailure;
  const int lf = left.strokes.front();
  const int ll = left.strokes.back();
  const int rf = right.strokes.front();
  const int rl = right.strokes.back();
  const int64_t nl = int64_t{ll} - lf + 1;
  const int64_t nr = int64_t{rl} - rf + 1;

  // A group spans its first to its last stroke, strokes of other groups in
  // between included.
  auto span = [&segments](int first, int last) -> ConstRange {
    const ConstRange a = SegmentAt(segments, first);
    const ConstRange b = SegmentAt(segments, last);
    if (a.first == nullptr || b.first == nullptr || b.last < a.first) return {};
    return {a.first, b.last};
  };
  int l_min = 0;
  int l_max = 0;
  int r_min = 0;
  int r_max = 0;
  const bool l_any = XExtent(span(lf, ll), &l_min, &l_max);
  const bool r_any = XExtent(span(rf, rl), &r_min, &r_max);
  const int64_t lw = l_any ? int64_t{l_max} - l_min : 0;
  const int64_t l_right = l_any ? l_max : 0;
  const int64_t rw = r_any ? int64_t{r_max} - r_min : 0;
  const int64_t r_left = r_any ? r_min : 0;

  int line_min = 0;
  int line_max = 0;
  XExtent(ink.GetRange(), &line_min, &line_max);

  const float gap = std::max(0.0f, static_cast<float>(r_left - l_right));

  const ConstRange facing_left = SegmentAt(segments, ll);
  const ConstRange facing_right = SegmentAt(segments, rf);
  const Centroid cl = GetCentroid(facing_left);
  const Centroid cr = GetCentroid(facing_right);
  const int64_t cdx = Abs64(cr.x - cl.x);
  const int64_t cdy = Abs64(cr.y - cl.y);
  const float d =
      static_cast<float>(std::hypot(static_cast<double>(cdx), static_cast<double>(cdy)));

  // Smallest point distance between the facing strokes. The distance grows
  // with the exact squared distance, so the closest pair is found in integer
  // arithmetic and only its distance is taken with hypot.
  // A point of the left stroke whose distance to the right stroke's box is
  // not below the best so far cannot give a closer pair (only a strictly
  // closer one replaces it): its row of pairs is skipped.
  float m = kNoDistance;
  bool found = false;
  unsigned __int128 best = 0;
  int64_t best_dx = 0;
  int64_t best_dy = 0;
  int64_t box_left = INT64_MAX;
  int64_t box_right = INT64_MIN;
  int64_t box_top = INT64_MAX;
  int64_t box_bottom = INT64_MIN;
  for (const Point& q : facing_right) {
    if (!IsPoint(q)) continue;
    box_left = std::min<int64_t>(box_left, q.x);
    box_right = std::max<int64_t>(box_right, q.x);
    box_top = std::min<int64_t>(box_top, q.y);
    box_bottom = std::max<int64_t>(box_bottom, q.y);
  }
  for (const Point& p : facing_left) {
    if (!IsPoint(p)) continue;
    if (found) {
      const int64_t gx = std::max<int64_t>({0, box_left - p.x, int64_t{p.x} - box_right});
      const int64_t gy = std::max<int64_t>({0, box_top - p.y, int64_t{p.y} - box_bottom});
      const unsigned __int128 reach =
          static_cast<unsigned __int128>(gx) * static_cast<uint64_t>(gx) +
          static_cast<unsigned __int128>(gy) * static_cast<uint64_t>(gy);
      if (reach >= best) continue;
    }
    for (const Point& q : facing_right) {
      if (!IsPoint(q)) continue;
      const int64_t dx = Abs64(int64_t{q.x} - p.x);
      const int64_t dy = Abs64(int64_t{q.y} - p.y);
      const unsigned __int128 squared =
          static_cast<unsigned __int128>(dx) * static_cast<uint64_t>(dx) +
          static_cast<unsigned __int128>(dy) * static_cast<uint64_t>(dy);
      if (!found || squared < best) {
        found = true;
        best = squared;
        best_dx = dx;
        best_dy = dy;
      }
    }
  }
  if (found) {
    m = static_cast<float>(std::hypot(static_cast<double>(best_dx), static_cast<double>(best_dy)));
  }

  const float fcdx = static_cast<float>(cdx);
  const float fcdy = static_cast<float>(cdy);
  const float c = fcdx / std::sqrt(fcdy * fcdy + fcdx * fcdx);

  const float s0 = statistics.size() > 0 ? statistics[0] : 0.0f;
  const float s2 = statistics.size() > 2 ? statistics[2] : 0.0f;
  const float s4 = statistics.size() > 4 ? statistics[4] : 0.0f;
  const float flw1 = static_cast<float>(lw + 1);
  const float frw1 = static_cast<float>(rw + 1);
  const float fnl = static_cast<float>(nl);
  const float fnr = static_cast<float>(nr);
  const float fh = static_cast<float>(h);
  const bool g = HasOption(kWsLineStatistics);

  // The values in their fixed order; the numbers are their positions among
  // the 52 (the "G" values only with the line statistics).
  std::vector<float>& v = *vector;
  v.push_back(gap);  // 1
  if (g) {
    v.push_back(gap / s0);  // 2
    v.push_back(gap / s2);  // 3
    v.push_back(gap / s4);  // 4
  }
  v.push_back(gap / flw1);  // 5
  v.push_back(gap / frw1);  // 6
  if (g) {
    v.push_back(gap / fnl);  // 7
    v.push_back(gap / fnr);  // 8
  }
  v.push_back(d);  // 9
  if (g) {
    v.push_back(d / s0);  // 10
    v.push_back(d / s2);  // 11
    v.push_back(d / s4);  // 12
  }
  v.push_back(d / flw1);  // 13
  v.push_back(d / frw1);  // 14
  if (g) {
    v.push_back(d / fnl);  // 15
    v.push_back(d / fnr);  // 16
  }
  v.push_back(m);  // 17
  if (g) {
    v.push_back(m / s0);  // 18
    v.push_back(m / s2);  // 19
    v.push_back(m / s4);  // 20
  }
  v.push_back(m / flw1);                                             // 21
  v.push_back(m / frw1);                                             // 22
  v.push_back(m / fnl);                                              // 23
  v.push_back(m / fnr);                                              // 24
  if (g) v.push_back(c);                                             // 25
  v.push_back(flw1);                                                 // 26
  v.push_back(frw1);                                                 // 27
  v.push_back(fnl);                                                  // 28
  v.push_back(fnr);                                                  // 29
  v.push_back(gap / fh);                                             // 30
  v.push_back(static_cast<float>(l_right - line_min) / fh);          // 31
  v.push_back(static_cast<float>(int64_t{line_max} - r_left) / fh);  // 32
  v.push_back(d / fh);                                               // 33
  v.push_back(m / fh);                                               // 34
  if (g) {
    v.push_back(static_cast<float>(lw) / fh);             // 35
    v.push_back(static_cast<float>(rw) / fh);             // 36
    v.push_back(static_cast<float>(lw + rw) / fh);        // 37
    for (size_t k = 0; k < kWsLineStatisticCount; ++k) {  // 38 to 52
      v.push_back(k < statistics.size() ? statistics[k] : 0.0f);
    }
  }
  return kSuccess;
}

}  // namespace hwr
}  // namespace varnel
