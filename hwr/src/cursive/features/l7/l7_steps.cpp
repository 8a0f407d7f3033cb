/*
 * Supplies the steps that turn a marked pen trace into one joined path, and the per-point
 * sequences computed on that path. Strokes are separated by mark entries whose odd y means a
 * stroke end, and the steps here rely on that convention. Pen-up connections are kept in a
 * separate list where entry i fills the gap between strokes i and i + 1. Joining and the time
 * range functions walk strokes and connections in this same order, so they must be given the same
 * trace and list for ranges and path positions to agree.
 */
#include "hwr/src/cursive/features/l7/l7_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>

#include "hwr/src/base/port/math.h"
#include "hwr/src/cursive/delay_stroke/delay_stroke_classifier.h"
#include "hwr/src/hwr/geometry/geometry.h"
#include "hwr/src/hwr/preprocessor/normalizetimespace.h"
#include "hwr/src/hwr/preprocessor/normalizetimespace_with_virtual_stroke.h"
#include "hwr/src/hwr/preprocessor/slant_correction.h"
#include "hwr/src/hwr/preprocessor/skew_correction.h"

namespace varnel {
namespace hwr {
namespace cursive {
namespace l7 {
namespace {

// Marks entries that belong to a pen-up connection and so have no ink frame; it is not an index.
constexpr uint64_t kNoFrame = std::numeric_limits<uint64_t>::max();
using Ranges = SegmentBase<const Trace, Trace::ConstRange>;

size_t CountPoints(const Trace::ConstRange& range) {
  size_t n = 0;
  for (const Point& p : range) n += Trace::IsAttrib(p) ? 0 : 1;
  return n;
}


// Stroke lengths (points) of `trace` split at stroke ends.
std::vector<uint64_t> StrokeLengths(const Trace& trace) {
  // Splits with the same argument as JoinVirtualStrokes, so lengths and joined path are based on
  // the same strokes.
  const Ranges strokes(trace, 1);
  std::vector<uint64_t> lengths;
  lengths.reserve(strokes.Size());
  for (const auto& s : strokes) lengths.push_back(CountPoints(s));
  return lengths;
}

Point StrokeEnd() {
  Point p;
  p.x = Trace::kAttribMark;
  p.y = 1;
  return p;
}

}  // namespace

// Regression slope over 2 * radius + 1 points. With radius 2 the divisor s is 2 * (1 + 4) = 10; x
// values 0, 3, 6, 9, 12 give (1 * (9 - 3) + 2 * (12 - 0)) / 10 = 3 at the middle point. The output
// has the size of the input, and the first and last radius entries stay (0, 0).
void GetDerivative(int radius, const std::vector<Vector2>& in, std::vector<Vector2>* out) {
  out->clear();
  const size_t n = in.size();
  out->resize(n);
  float s = 0.0f;
  for (int k = 1; k <= radius; ++k) s += static_cast<float>(k * k);
  s *= 2.0f;
  if (radius < 1) return;  // no window: every derivative stays (0, 0)
  const size_t r = static_cast<size_t>(radius);
  // Written as t + r < n because n - r would wrap around in unsigned arithmetic for short input,
  // which here simply yields no iterations.
  for (size_t t = r; t + r < n; ++t) {
    float dx = 0.0f;
    float dy = 0.0f;
    for (size_t k = 1; k <= r; ++k) {
      const float w = static_cast<float>(k);
      dx += w * (in[t + k].x - in[t - k].x) / s;
      dy += w * (in[t + k].y - in[t - k].y) / s;
    }
    (*out)[t] = Vector2{dx, dy};
  }
}

// A zero vector maps to zero instead of a division by zero, and the output keeps one entry per
// input.
void GetUnitVectors(const std::vector<Vector2>& in, std::vector<Vector2>* out) {
  out->clear();
  out->reserve(in.size());
  for (const Vector2& v : in) {
    const float length = Math::Sqrt(v.x * v.x + v.y * v.y);
    out->push_back(length == 0.0f ? Vector2{} : Vector2{v.x / length, v.y / length});
  }
}

// Cross product of a and b divided by the cubed length of a. For unit vectors the divisor is 1:
// (1, 0) and (0, 1) give 1, swapped they give -1, and parallel ones give 0. A zero a gives 0, and
// missing entries of b count as zero.
void GetCurvature(const std::vector<Vector2>& a, const std::vector<Vector2>& b,
                  std::vector<float>* out) {
  out->clear();
  out->reserve(a.size());
  for (size_t t = 0; t < a.size(); ++t) {
    const Vector2 u = a[t];
    const Vector2 v = t < b.size() ? b[t] : Vector2{};
    const float square = u.x * u.x + u.y * u.y;
    const float q = Math::Sqrt(square * square * square);
    out->push_back(q == 0.0f ? 0.0f : (u.x * v.y - v.x * u.y) / q);
  }
}

// Marks are left out, so output indices match trace indices only for a trace without marks.
void GetPointVectors(const Trace& points, std::vector<Vector2>* out) {
  out->clear();
  out->reserve(points.Size());
  for (const Point& p : points) {
    if (Trace::IsAttrib(p)) continue;
    out->push_back(Vector2{static_cast<float>(p.x), static_cast<float>(p.y)});
  }
}

// Marks with y 0 or 1 pass unchanged, larger odd values become a plain stroke end and other even
// values are dropped: 3 turns into 1, while 2 disappears.
Trace ReduceStrokeMarks(const Trace& trace) {
  Trace out;
  out.Reserve(trace.Size());
  for (const Point& p : trace) {
    if (!Trace::IsAttrib(p) || p.y == 0 || p.y == 1) {
      out.PushBack(p);
    } else if ((p.y & 1) != 0) {
      out.PushBack(StrokeEnd());
    }
  }
  return out;
}

// The mode "extremum" leaves band and points to the detector; any other text selects the core-band
// scaling. The mapper is touched only by the skew correction, since the scaling moves points
// without adding or dropping any.
void ApplyBaselineModule(const std::string& mode, int version, const FeatureExtractor* services,
                         Trace* trace, Pair<int, int>* band, TraceMapper* mapper) {
  english::SlantCorrection slant;
  if (mode == "extremum") {
    slant.Run(trace, nullptr);
    // Without a detector the trace keeps its points and the band stays (0, 0).
    Trace detected = *trace;
    Pair<int, int> found{0, 0};
    if (services != nullptr) services->DetectBaseline(*trace, &detected, &found);
    *trace = std::move(detected);
    *band = found;
    return;
  }
  // Core-band scaling: straighten, then bring the band to 33 units. The
  // skew correction drops points when it shrinks a wide line; its point
  // mapping goes into the record's.
  if (services != nullptr) {
    services->CorrectSkew(trace, mapper);
  } else {
    english::SkewCorrection skew;
    skew.Run(trace, nullptr);
    if (mapper != nullptr) mapper->Compose(skew.trace_mapper_);
  }
  slant.Run(trace, nullptr);
  // The bounds are taken after skew and slant correction, and marks are skipped because their
  // coordinates are not positions.
  bool any = false;
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  for (const Point& p : *trace) {
    if (Trace::IsAttrib(p)) continue;
    if (!any) {
      left = right = p.x;
      top = bottom = p.y;
      any = true;
    }
    left = std::min<int64_t>(left, p.x);
    right = std::max<int64_t>(right, p.x);
    top = std::min<int64_t>(top, p.y);
    bottom = std::max<int64_t>(bottom, p.y);
  }
  const int64_t h = bottom - top;
  if (services != nullptr) {
    services->GetCoreBand(*trace, static_cast<int>(static_cast<float>(h) / 5.0f), band);
  }
  // Ink this flat is not scaled; it keeps the corrected points and the band as it stands.
  if (h < 5) return;
  int64_t first = band->first;
  int64_t second = band->second;
  int64_t b = second - first + 1;
  // A band below a fifth of the height is replaced by the middle third: top 0, bottom 90 and a
  // band of 10 rows give 30 to 60. An empty band counts as one row, so the extra test for version
  // 2 changes the result only when h is exactly 5.
  if (5 * b < h || (version == 2 && first == second)) {
    first = (bottom + 2 * top) / 3;
    second = (top + 2 * bottom) / 3;
    b = second - first + 1;
  }
  // Scale in steps of 1/128: a band of 66 rows gives s = 256, so a point 100 units right of the
  // left edge lands at 50. The same scale is applied to the band, and both now count from the top
  // left corner of the ink.
  const int64_t s = (b * 128) / 33;
  for (Point& p : *trace) {
    if (Trace::IsAttrib(p)) continue;
    p.x = s == 0 ? 0 : static_cast<int32_t>(((p.x - left) * 128) / s);
    p.y = s == 0 ? 0 : static_cast<int32_t>(((p.y - top) * 128) / s);
  }
  band->first = s == 0 ? 0 : static_cast<int>(((first - top) * 128) / s);
  band->second = s == 0 ? 0 : static_cast<int>(((second - top) * 128) / s);
}

int CountStrokeEnds(const Trace& trace) {
  int n = 0;
  for (const Point& p : trace) n += (Trace::IsAttrib(p) && (p.y & 1) != 0) ? 1 : 0;
  if (!trace.Empty()) {
    const Point& last = trace[trace.Size() - 1];
    if (!(Trace::IsAttrib(last) && (last.y & 1) != 0)) ++n;
  }
  return n;
}

void GetDelayStrokeLabels(DelayStrokeClassifier* classifier, const Trace& trace,
                          const Pair<int, int>& band, std::vector<int>* labels) {
  if (classifier != nullptr) {
    classifier->Classify(trace, band, labels);
    return;
  }
  // Without a classifier every stroke gets label 0, which ReorderDelayStrokes reads as keeping its
  // place.
  labels->assign(static_cast<size_t>(CountStrokeEnds(trace)), 0);
}

// Moves each stroke with a non-zero label next to the earlier ink it belongs to by horizontal
// position. order receives the original stroke numbers in their new sequence, and out the strokes
// with their marks.
void ReorderDelayStrokes(const Trace& trace, std::vector<int>* labels, std::vector<int>* order,
                         Trace* out) {
  const Ranges strokes(trace, -1);
  const size_t n = strokes.Size();
  if (n != labels->size()) std::fputs("error\n", stdout);
  // A stroke without a label (a classifier that failed early) is ordinary.
  auto label = [&](size_t i) { return i < labels->size() ? (*labels)[i] : 0; };
  std::vector<Rect> boxes(n);
  for (size_t i = 0; i < n; ++i) boxes[i] = Trace::GetBound(strokes[i]);
  order->clear();
  order->reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const int index = static_cast<int>(i);
    if (label(i) == 0) {
      order->push_back(index);
      continue;
    }
    size_t position = i;
    // The first earlier stroke that lies wholly to the right puts the delayed stroke before it;
    // the first that overlaps or ends beyond its left edge puts it after. With strokes at 0 to 20
    // and 30 to 50, a later one at 5 to 8 gets position 1, giving the order 0, 2, 1. Without a
    // match it keeps its place.
    for (size_t j = 0; j < i; ++j) {
      if (boxes[j].left > boxes[i].right) {
        position = j;
        break;
      }
      if (boxes[j].right >= boxes[i].left) {
        position = j + 1;
        break;
      }
    }
    position = std::min(position, order->size());
    order->insert(order->begin() + static_cast<long>(position), index);
  }
  out->Clear();
  out->Reserve(trace.Size());
  const Point* end = trace.Data() + trace.Size();
  for (int k : *order) {
    const auto& s = strokes[static_cast<size_t>(k)];
    // Takes the mark that follows the stroke along, so the stroke stays terminated at its new
    // place.
    const Point* last = s.last < end ? s.last + 1 : end;
    for (const Point* e = s.first; e != last; ++e) {
      Point copy = *e;
      copy.z = 0;
      out->PushBack(copy);
    }
  }
  // The labels follow the strokes, so labels[i] afterwards describes the i-th stroke of out.
  std::vector<int> reordered;
  reordered.reserve(order->size());
  for (int k : *order) reordered.push_back(label(static_cast<size_t>(k)));
  *labels = std::move(reordered);
}

// Lays all strokes over each other by moving each bounding box centre to the middle of the widest
// and tallest extents. All boxes are measured before any stroke moves.
void CenterStrokes(Trace* trace) {
  const Ranges strokes(*trace, -1);
  int64_t width = 0;
  int64_t height = 0;
  std::vector<Rect> boxes(strokes.Size());
  for (size_t i = 0; i < strokes.Size(); ++i) {
    boxes[i] = Trace::GetBound(strokes[i]);
    width = std::max<int64_t>(width, int64_t{boxes[i].right} - boxes[i].left);
    height = std::max<int64_t>(height, int64_t{boxes[i].bottom} - boxes[i].top);
  }
  Point* data = trace->Data();
  for (size_t i = 0; i < strokes.Size(); ++i) {
    const Rect& b = boxes[i];
    // With a greatest width of 40, a stroke from 100 to 120 moves by 20 - 110 = -90 and ends up at
    // 10 to 30.
    const int64_t dx = width / 2 - (int64_t{b.left} + b.right) / 2;
    const int64_t dy = height / 2 - (int64_t{b.top} + b.bottom) / 2;
    for (Point* e = data + (strokes[i].first - trace->Data()); e != data + (strokes[i].last - trace->Data()); ++e) {
      if (Trace::IsAttrib(*e)) continue;
      e->x = static_cast<int32_t>(e->x + dx);
      e->y = static_cast<int32_t>(e->y + dy);
    }
  }
}

// Gives one entry per gap, so n strokes give n - 1 entries. The fraction of step is cut off.
void MakeVirtualStrokes(float step, const Trace& trace, VirtualStrokes* out) {
  out->Resize(0);
  const Ranges strokes(trace, -1);
  if (strokes.Size() < 2) return;
  const int s = static_cast<int>(step);
  out->Reserve(strokes.Size() - 1);
  for (size_t i = 1; i < strokes.Size(); ++i) {
    Trace segment;
    // A gap next to an empty stroke still gets an empty segment, because the list is matched to
    // the strokes by position.
    if (!strokes[i - 1].Empty() && !strokes[i].Empty()) {
      NormalizeTimeSpaceWithVirtualStroke::GetNormalizedTraceWithTwoPoint(
          strokes[i - 1].last[-1], strokes[i].first[0], s, &segment);
    }
    out->PushBack(segment);
  }
}

Result ResampleTrace(float step, Trace* trace, TraceMapper* mapper) {
  NormalizeTimeSpace resample;
  resample.target_point_count_ = 0;
  resample.output_dist_per_point_ = 0.0;
  resample.dist_per_point_ = static_cast<double>(step);
  resample.use_z_ = false;
  const Result r = resample.Run(trace, nullptr);
  // The mapping is composed only on success, so a failed run leaves the mapper as it was.
  if (r == kSuccess && mapper != nullptr) mapper->Compose(resample.trace_mapper_);
  return r;
}

// Writes strokes and connections alternately, without marks. If the counts do not match, joined
// stays empty and there is no error code; the extractors then see a path too short to use.
void JoinVirtualStrokes(const Trace& trace, const VirtualStrokes& virtuals, TraceMapper* mapper,
                        Trace* joined) {
  joined->Clear();
  const Ranges strokes(trace, 1);
  if (strokes.Size() == 0) return;
  if (strokes.Size() - 1 != virtuals.Size()) {
    std::fputs("Not match segment and virtual stroke\n", stdout);
    return;
  }
  joined->Reserve(5 * (strokes.Size() - 1) + trace.Size());
  for (size_t i = 0; i < strokes.Size(); ++i) {
    for (const Point& p : strokes[i]) {
      if (Trace::IsAttrib(p)) continue;
      Point copy = p;
      copy.z = 0;
      joined->PushBack(copy);
    }
    if (i + 1 == strokes.Size()) break;
    const Trace& v = virtuals[i];
    // Must come before the points are appended, while the size of joined is still the start of the
    // gap: with 12 points so far and 4 in the connection, positions 12 to 16 are inserted, the end
    // not included.
    if (mapper != nullptr && !v.Empty()) mapper->Insert(joined->Size(), joined->Size() + v.Size());
    for (const Point& p : v) joined->PushBack(p);
  }
}

// Ranges are half open and leave out the connections: strokes of 10 and 8 points with 4 points
// between them give 0 to 10 and 14 to 22.
void GetStrokeTimeRangesV1(const Trace& trace, const VirtualStrokes& virtuals,
                           MutableArray<TimeRange>* ranges) {
  const std::vector<uint64_t> lengths = StrokeLengths(trace);
  ranges->Resize(0);
  ranges->Reserve(lengths.size());
  uint64_t k = 0;
  for (size_t i = 0; i < lengths.size(); ++i) {
    ranges->PushBack(TimeRange{k, k + lengths[i]});
    if (i + 1 < lengths.size()) k += lengths[i] + (i < virtuals.Size() ? virtuals[i].Size() : 0);
  }
}

// Expresses the ranges in frames after radius frames have been cropped at each end. For 0 to 10
// and 14 to 22 with radius 2 the shift gives 0 to 8 and 12 to 20, and the end limit makes the last
// one 12 to 18.
void GetStrokeTimeRangesV2(const Trace& trace, const VirtualStrokes& virtuals, int radius,
                           MutableArray<TimeRange>* ranges) {
  GetStrokeTimeRangesV1(trace, virtuals, ranges);
  if (ranges->Empty()) return;
  const uint64_t r = radius > 0 ? static_cast<uint64_t>(radius) : 0;
  // Stops at 0, since unsigned subtraction would wrap around for ranges inside the cropped head.
  auto lower = [r](uint64_t v) { return v > r ? v - r : 0; };
  for (TimeRange& t : *ranges) t = TimeRange{lower(t.begin), lower(t.end)};
  // The last end has already been shifted for the head crop; subtracting the radius again accounts
  // for the tail and gives the frame count. Ranges starting at or beyond it are removed.
  const uint64_t f = lower((*ranges)[ranges->Size() - 1].end);
  size_t keep = ranges->Size();
  while (keep > 0 && (*ranges)[keep - 1].begin >= f) --keep;
  ranges->Resize(keep);
  if (keep > 0 && (*ranges)[keep - 1].end > f) (*ranges)[keep - 1].end = f;
}

// Builds one entry per position of the joined path: ink gets its own single frame, connection
// points get kNoFrame. Strokes of 2 and 2 points with one point between them give 0 to 1, 1 to 2,
// no frame, 3 to 4 and 4 to 5.
void GetPointTimeRanges(const Trace& trace, const VirtualStrokes& virtuals,
                        MutableArray<TimeRange>* ranges) {
  ranges->Resize(0);
  ranges->Reserve(5 * virtuals.Size() + trace.Size());
  if (trace.Size() < 2) return;
  uint64_t k = 0;
  size_t v = 0;
  // The last entry is left out; in a terminated trace it is the closing mark, which has no gap
  // after it.
  for (size_t i = 0; i + 1 < trace.Size(); ++i) {
    const Point& e = trace[i];
    if (Trace::IsAttrib(e) && (e.y & 1) != 0) {
      const size_t count = v < virtuals.Size() ? virtuals[v].Size() : 0;
      for (size_t j = 0; j < count; ++j) ranges->PushBack(TimeRange{kNoFrame, kNoFrame});
      k += count;
      ++v;
    } else {
      ranges->PushBack(TimeRange{k, k + 1});
      ++k;
    }
  }
}

}  // namespace l7
}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
