// Orchestration of the basic line segmenter, the normalisation of the working
// ink and the centroid chains. The cost image and the seams are in
// line_cost_image.cpp, the stroke-to-line assignment in line_assignment.cpp.
#include "hwr/src/hwr/line_segmenter/basic_line_segmenter.h"

#include "hwr/src/hwr/feature_extractor/charwidth.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "hwr/src/base/port/math.h"
#include "hwr/src/hwr/preprocessor/normalizespace.h"

namespace varnel {
namespace hwr {
namespace {

// Coordinates move with 32-bit wrap-around, like the scaling they follow;
// written on unsigned values so that far-away ink never overflows.
int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int64_t Width(const Rect& r) { return int64_t{r.right} - r.left; }
int64_t Height(const Rect& r) { return int64_t{r.bottom} - r.top; }

// Runs NormalizeSpace in one of its fitting modes with a target box, as a
// local step without a data map.
void FitToBox(uint32_t mode, const Rect& box, TraceBase<Point>* trace) {
  NormalizeSpace normalize;
  normalize.option_ = mode;
  normalize.target_rect_ = box;
  normalize.ProcessUnmapped(trace);
}

// Moves every ordinary point by (-dx, -dy).
void MovePoints(TraceBase<Point>* trace, int32_t dx, int32_t dy) {
  for (Point& p : *trace) {
    if (TraceBase<Point>::IsAttrib(p)) continue;
    p.x = WrapSub(p.x, dx);
    p.y = WrapSub(p.y, dy);
  }
}

// Pen-up jump from the last point of one stroke to the first of the next.
int PenUpJump(const Point& from, const Point& to) {
  const int64_t dx = std::llabs(int64_t{from.x} - to.x) * Point::kPrecision;
  const int64_t dy = std::llabs(int64_t{from.y} - to.y) * Point::kPrecision;
  // Math::Hypot takes int; jumps beyond that range only compare as long.
  if (dx > INT32_MAX || dy > INT32_MAX) return INT32_MAX;
  return Math::Hypot(static_cast<int>(dx), static_cast<int>(dy));
}

// The ordinary points of a stroke range. A range holds no attribute entry
// except when the trace itself starts with one, which never separates.
ConstRange PointsOf(const ConstRange& r) {
  ConstRange points = r;
  while (!points.Empty() && Trace::IsAttrib(*points.first)) ++points.first;
  return points;
}

}  // namespace

BasicLineSegmenter::BasicLineSegmenter() { BasicLineSegmenter::SetDefaultParameters(); }

BasicLineSegmenter::~BasicLineSegmenter() = default;

void BasicLineSegmenter::SetDefaultParameters() { ResetParameters(&parameters_); }

void BasicLineSegmenter::ResetParameters(Parameters* p) {
  // min_reference_height, separator_spacing and seam_end_spacing belong to
  // the cursive segmenter and are left as they are.
  p->max_extent = 250;
  p->reference_height = 25;
  p->profile_strip_begin = 0;
  p->profile_strip_end = 35;
  p->line_pitch = 220;
  p->max_band_height = 200;
  p->skeleton_proximity_weight = 4;
  p->skeleton_cost = 10000;
  p->ink_cost = 10000;
  p->margin = 40;
  p->seam_bend_weight = 2;
  p->seam_max_step = 1;
  p->seam_window = 1000;
  p->horizontal_label_reach = 5;
  p->vertical_label_reach = 3;
  p->horizontal_bridge_cost = 1000;
  p->vertical_bridge_cost = 1000;
  p->min_stroke_count = 12;
}

Result BasicLineSegmenter::Run(const TraceBase<Point>& ink, std::vector<TraceLine>* lines) {
  if (ink.Empty()) return kFailure;
  lines->clear();

  TraceBase<Point> working;
  NormalizeTrace(ink, &working);
  // Scaling works in 32-bit arithmetic; an ink spanning more than that range
  // cannot be brought down to max_extent, and its rasters would be sized by
  // the input. Such an ink is kept whole.
  const Rect normalized = Trace::GetBound(working.GetRange());
  if (Width(normalized) > parameters_.max_extent || Height(normalized) > parameters_.max_extent) {
    MakeSingleLine(ink, lines);
    return kSuccess;
  }

  int h = GetAverageStrokeHeight(working);
  if (h == 0) {
    MakeSingleLine(ink, lines);
    return kSuccess;
  }

  // Strokes of the input: its stroke-end entries, and one more for an open
  // last stroke (the last entry always counts).
  int64_t strokes = 1;
  for (size_t i = 0; i + 1 < ink.Size(); ++i) {
    if (Trace::IsAttrib(ink[i]) && (ink[i].y & 1) != 0) ++strokes;
  }
  if (strokes < parameters_.min_stroke_count) {
    MakeSingleLine(ink, lines);
    return kSuccess;
  }

  if (h > parameters_.reference_height && !ScaleToReferenceHeight(&working, &h)) {
    MakeSingleLine(ink, lines);
    return kSuccess;
  }

  const int m = h * parameters_.margin / 100 + 1;
  ShiftTrace(&working, m, 3);

  TraceBase<Point> chains;
  if (!BuildCentroidChains(working, &chains)) return kFailure;

  CostImage image;
  if (!BuildStrokeImage(working, chains, h, &image)) return kFailure;

  MutableArray<int> start_rows;
  if (!FindLineBands(working, h, &start_rows)) {
    MakeSingleLine(ink, lines);
    return kSuccess;
  }

  MutableArray<MutableArray<int>> separators;
  for (int row : start_rows) {
    MutableArray<int> seam;
    if (ExtractLineBand(row, h, image, &seam)) separators.PushBack(seam);
  }
  if (separators.Empty()) {
    MakeSingleLine(ink, lines);
    return kSuccess;
  }

  return BuildLinesFromSeparators(ink, working, chains, separators, h, lines) ? kSuccess : kFailure;
}

bool BasicLineSegmenter::NormalizeTrace(const TraceBase<Point>& ink, TraceBase<Point>* working) {
  working->Clear();
  working->Reserve(ink.Size());
  for (const Point& p : ink) {
    if (Trace::IsAttrib(p) && (p.y & 1) == 0) continue;
    working->PushBack(p);
  }

  const int extent = parameters_.max_extent;
  const Rect box{std::min(extent, 0), std::min(extent, 0), std::max(extent, 0),
                 std::max(extent, 0)};
  Rect bound = Trace::GetBound(working->GetRange());
  if (extent < Width(bound)) {
    FitToBox(NormalizeSpace::kScaleToWidth, box, working);
    ShiftTrace(working, 0, 3);
    bound = Trace::GetBound(working->GetRange());
  }
  if (Height(bound) > extent) {
    FitToBox(NormalizeSpace::kScaleToHeight, box, working);
    bound = Trace::GetBound(working->GetRange());
    MovePoints(working, bound.left, bound.top);
  }
  return true;
}

bool BasicLineSegmenter::ScaleToReferenceHeight(TraceBase<Point>* working, int* h) const {
  if (*h <= 0) return false;
  const Rect bound = Trace::GetBound(working->GetRange());
  const int64_t sh = int64_t{parameters_.reference_height} * Height(bound) / *h;
  const int64_t sw = int64_t{parameters_.reference_height} * Width(bound) / *h;
  if (15 * sh <= parameters_.max_extent || 15 * sw <= parameters_.max_extent) return false;
  // From Run (reference_height < h) the target never exceeds the ink itself.
  if (sh > INT32_MAX || sw > INT32_MAX) return false;
  const int ish = static_cast<int>(sh);
  const int isw = static_cast<int>(sw);
  FitToBox(NormalizeSpace::kScaleToHeight,
           Rect{std::min(isw, 0), std::min(ish, 0), std::max(isw, 0), std::max(ish, 0)}, working);
  const Rect scaled = Trace::GetBound(working->GetRange());
  MovePoints(working, scaled.left, scaled.top);
  *h = parameters_.reference_height;
  return true;
}

void ShiftTrace(TraceBase<Point>* trace, int m, int flags) {
  const Rect bound = Trace::GetBound(trace->GetRange());
  const int32_t dx = (flags & 1) != 0 ? bound.left : 0;
  const int32_t dy = (flags & 2) != 0 ? WrapSub(bound.top, m) : 0;
  MovePoints(trace, dx, dy);
}

bool CloseLastStroke(TraceBase<Point>* trace) {
  if (trace->Empty()) return false;
  trace->PushBackAttrib(1);
  return true;
}

bool BasicLineSegmenter::BuildCentroidChains(const TraceBase<Point>& working,
                                             TraceBase<Point>* chains) {
  const StrokeRanges strokes(working, -1);
  if (strokes.Size() < 2) return false;
  for (const ConstRange& r : strokes) {
    if (PointsOf(r).Empty()) return false;
  }
  const int d = std::min(GetLongPenUpDistance(strokes), GetMeanStrokeLength(working));

  chains->Clear();
  chains->Reserve(strokes.Size() * 2);
  for (size_t k = 0; k < strokes.Size(); ++k) {
    const ConstRange r = PointsOf(strokes[k]);
    int64_t sx = 0;
    int64_t sy = 0;
    int64_t n = 0;
    for (const Point& p : r) {
      sx += p.x;
      sy += p.y;
      ++n;
    }
    if (k >= 1 && PenUpJump(*(strokes[k - 1].last - 1), *r.first) > d) CloseLastStroke(chains);
    Point centre;
    centre.x = static_cast<int32_t>(sx / n);
    centre.y = static_cast<int32_t>(sy / n);
    chains->PushBack(centre);
  }
  CloseLastStroke(chains);
  return true;
}

int BasicLineSegmenter::GetLongPenUpDistance(const StrokeRanges& strokes) {
  MutableArray<int> jumps;
  for (size_t k = 1; k < strokes.Size(); ++k) {
    const ConstRange before = PointsOf(strokes[k - 1]);
    const ConstRange after = PointsOf(strokes[k]);
    if (before.Empty() || after.Empty()) continue;
    jumps.PushBack(PenUpJump(*(before.last - 1), *after.first));
  }
  std::sort(jumps.begin(), jumps.end());
  const size_t first = (2 * jumps.Size()) / 3;
  if (first >= jumps.Size()) return 0;
  int64_t sum = 0;
  for (size_t i = first; i < jumps.Size(); ++i) sum += jumps[i];
  return static_cast<int>(sum / static_cast<int64_t>(jumps.Size() - first));
}

int BasicLineSegmenter::GetMeanStrokeLength(const TraceBase<Point>& trace) {
  const StrokeRanges strokes(trace, -1);
  if (strokes.Empty()) return 0;
  int64_t total = 0;
  MutableArray<int> lengths;
  for (const ConstRange& r : strokes) {
    GetSegmentLengths(PointsOf(r), &lengths);
    for (int l : lengths) total += l;
  }
  return static_cast<int>(total / static_cast<int64_t>(strokes.Size()));
}

bool BasicLineSegmenter::TakeAsSingleLine(const TraceBase<Point>& ink,
                                          std::vector<TraceLine>* lines) {
  // Strokes: the stroke-end entries, and the last entry always ends one.
  int64_t strokes = 1;
  for (size_t i = 0; i + 1 < ink.Size(); ++i) {
    if (TraceBase<Point>::IsAttrib(ink[i]) && (ink[i].y & 1) != 0) ++strokes;
  }
  if (strokes >= 2) {
    CharWidth::DataType width;
    CharWidth::Compute(ink, &width);
    if (width.confidence >= 2) return false;
  }
  MakeSingleLine(ink, lines);
  return true;
}

}  // namespace hwr
}  // namespace varnel
