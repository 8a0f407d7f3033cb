/*
 * Turns a line of strokes into one resampled stroke whose points lie at equal distances along the
 * whole pen path, the gaps between strokes counted as part of it. Process checks the entries,
 * joins the strokes while noting where each later one starts, gets one point count from the base
 * class, then interpolates x and y separately over the running arc length. The x pass also reports
 * the input segment of each output point, and that list is matched against the noted starts to set
 * the third field. GetNormalizedTraceWithTwoPoint stands apart: it fills a single straight move
 * and needs no object state.
 */
#include "hwr/src/hwr/preprocessor/normalizetimespace_with_virtual_stroke.h"

#include <algorithm>
#include <cmath>

namespace varnel {
namespace hwr {
namespace {

// Entries before the last must be points or attributes with bit 0 set, and the last must be an
// attribute with any word. So a word of 0 can reach Process at the very end but not between
// strokes. An empty trace passes.
bool IsWellFormedWithVirtual(const Trace& trace) {
  const size_t n = trace.Size();
  for (size_t i = 0; i < n; ++i) {
    const Point& e = trace[i];
    if (!preprocess::IsAttrib(e)) {
      if (i + 1 == n) return false;
      continue;
    }
    if ((e.y & 1) == 0 && i + 1 != n) return false;
  }
  return true;
}

}  // namespace

NormalizeTimeSpaceWithVirtualStroke::NormalizeTimeSpaceWithVirtualStroke() = default;
NormalizeTimeSpaceWithVirtualStroke::~NormalizeTimeSpaceWithVirtualStroke() = default;

// Walks the segments once while the targets rise. With positions 0, 10, 30 and values 0, 10, 50, a
// target of 20 falls in segment 1 and gives 10 + (10 * 40) / 20 = 30. Entries are appended to
// `segments`, which is not cleared first.
void NormalizeTimeSpaceWithVirtualStroke::InterpolateWithSegments(
    const MutableArray<double>& positions, const MutableArray<int>& values,
    const MutableArray<double>& targets, MutableArray<double>* out,
    MutableArray<int>* segments) const {
  const size_t n = std::min(positions.Size(), values.Size());
  const size_t m = targets.Size();
  out->Resize(m, 0.0);
  if (out->Size() != m || m == 0 || n == 0) return;
  (*out)[0] = values[0];
  (*out)[m - 1] = values[n - 1];
  if (segments != nullptr) segments->PushBack(-1);
  if (m <= 2) {
    if (segments != nullptr) segments->PushBack(-1);
    return;
  }
  size_t i = 0;
  double previous = -HUGE_VAL;
  for (size_t j = 1; j + 1 < m; ++j) {
    const double t = targets[j];
    if (n == 1) {
      if (segments != nullptr) segments->PushBack(0);
      (*out)[j] = values[0];
      continue;
    }
    // A target below the one before it restarts the search, as the walk only moves forward.
    if (t < previous) i = 0;
    previous = t;
    while (i < n - 1 && !(t < positions[i + 1])) ++i;
    // A target not below the last position, as when all positions are equal, would make s + 1 run
    // past the arrays; segment 0 is used instead, and a span of 0 then gives its first value.
    const size_t s = i < n - 1 ? i : 0;
    if (segments != nullptr) segments->PushBack(static_cast<int>(s));
    const double span = positions[s + 1] - positions[s];
    // Widened before subtracting, since two int values can differ by more than an int holds.
    const double dv = static_cast<double>(int64_t{values[s + 1]} - values[s]);
    (*out)[j] = span > 0.0 ? values[s] + ((t - positions[s]) * dv) / span : values[s];
  }
  if (segments != nullptr) segments->PushBack(-1);
}

// From (0,0) to (100,0) with distance 100 there are 8 steps and 9 targets, 12.5 apart; both ends
// are left out, so 7 points are appended.
int NormalizeTimeSpaceWithVirtualStroke::GetNormalizedTraceWithTwoPoint(const Point& first,
                                                                        const Point& second,
                                                                        int distance,
                                                                        MutableArray<Point>* out) {
  const size_t before = out->Size();
  if (distance > 0) {
    const double d = preprocess::Step2d(first, second);
    const double steps = std::ceil(d * 8.0 / distance);
    // The move is at most a few billion units long; its point count is
    // capped like a resampled stroke's.
    const int n = steps + 1.0 >= kMaxStrokePoints ? kMaxStrokePoints : static_cast<int>(steps) + 1;
    MutableArray<double> positions, targets, out_x, out_y;
    MutableArray<int> xs, ys;
    positions.PushBack(0.0);
    positions.PushBack(d);
    xs.PushBack(first.x);
    xs.PushBack(second.x);
    ys.PushBack(first.y);
    ys.PushBack(second.y);
    LinearSpace(0.0, d, n, &targets);
    Interpolate(positions, xs, targets, &out_x);
    Interpolate(positions, ys, targets, &out_y);
    for (int k = 1; k + 1 < n && static_cast<size_t>(k) < out_x.Size(); ++k) {
      Point p;
      p.x = preprocess::RoundCoordinate(out_x[k], VARNEL_FILE_NAME, __LINE__,
                                        "GetNormalizedTraceWithTwoPoint",
                                        "output_x[%d]'s size was too large.\n", k);
      p.y = preprocess::RoundCoordinate(out_y[k], VARNEL_FILE_NAME, __LINE__,
                                        "GetNormalizedTraceWithTwoPoint",
                                        "output_y[%d]'s size was too large.\n", k);
      p.z = 1;
      out->PushBack(p);
    }
  }
  // Covers a distance of 0 or below and moves too short for an interior point: 12 units at
  // distance 100 give 1 step, so just the two ends.
  if (out->Size() == before) {
    Point p;
    p.x = static_cast<int32_t>((int64_t{first.x} + second.x) / 2);
    p.y = static_cast<int32_t>((int64_t{first.y} + second.y) / 2);
    p.z = 1;
    out->PushBack(p);
  }
  return 0;
}

Result NormalizeTimeSpaceWithVirtualStroke::Process(Trace* trace) {
  if (!IsWellFormedWithVirtual(*trace)) return kFailure;
  // Index in the joined point list of the first point of every stroke after
  // the first.
  MutableArray<int> stroke_starts;
  Trace joined;
  joined.Reserve(trace->Size() + 1);
  int points = 0;
  bool open = false;  // the current stroke has points
  for (const Point& e : *trace) {
    if (preprocess::IsAttrib(e)) {
      if (e.y != 0) {
        // The count so far is the index of the next stroke's first point: strokes of 3 and 2
        // points note 3 and 5, and the 5 is dropped below because no point follows it.
        if (open) stroke_starts.PushBack(points);
        open = false;
      } else {
        joined.PushBack(e);
      }
      continue;
    }
    joined.PushBack(e);
    ++points;
    open = true;
  }
  // The last stroke's start count is not needed.
  if (!stroke_starts.Empty() && stroke_starts[stroke_starts.Size() - 1] == points) {
    stroke_starts.Resize(stroke_starts.Size() - 1);
  }
  joined.PushBackAttrib(1);
  joined.SetStep(MutableArray<Point>::kDefaultStep);
  *trace = std::move(joined);
  if (points == 0) return kSuccess;

  preprocess::Strokes strokes;
  // Must follow the move into `trace`, because the ranges point into its storage. The joined trace
  // holds one separating entry, at its end, so there is one range and bins[0] counts for the whole
  // path.
  preprocess::SplitStrokes(*trace, -1, &strokes);
  MutableArray<int> bins;
  if (target_point_count_ <= 0) {
    if (!GetBinsByHistogram(*trace, strokes, &bins)) return PREPROCESS_RUN_FAILURE(kFailure);
  } else if (!GetBinsByPointCount(strokes, &bins)) {
    // The path has no length, so there is nothing to space out and the joined trace is the result.
    return kSuccess;
  }
  // One point and no bin (histogram mode): the point is its own resampling.
  const int m = bins.Empty() ? 1 : std::max(bins[0], 1);

  MutableArray<double> pos, targets, out_x, out_y;
  MutableArray<int> xs, ys, segments;
  pos.Reserve(static_cast<size_t>(points));
  xs.Reserve(static_cast<size_t>(points));
  ys.Reserve(static_cast<size_t>(points));
  const Point* prev = nullptr;
  for (const Point& p : *trace) {
    if (preprocess::IsAttrib(p)) continue;
    // Running arc length, gaps between strokes included: (0,0), (3,4), (3,10) give 0, 5, 11.
    pos.PushBack(prev == nullptr ? 0.0 : pos[pos.Size() - 1] + preprocess::Step2d(*prev, p));
    xs.PushBack(p.x);
    ys.PushBack(p.y);
    prev = &p;
  }
  LinearSpace(pos[0], pos[pos.Size() - 1], m, &targets);
  // Only the x pass collects segments; the y pass has the same positions and targets and would
  // append the same list again.
  InterpolateWithSegments(pos, xs, targets, &out_x, &segments);
  InterpolateWithSegments(pos, ys, targets, &out_y, nullptr);

  Trace output;
  output.Reserve(static_cast<size_t>(m) + 1);
  size_t next_start = 0;  // stroke_starts rise, so does the segment list
  for (int k = 0; k < m && static_cast<size_t>(k) < out_x.Size(); ++k) {
    Point q;
    q.x = preprocess::RoundCoordinate(out_x[k], VARNEL_FILE_NAME, __LINE__, "Run",
                                      "output_x[%d]'s size was too large.\n", k);
    q.y = preprocess::RoundCoordinate(out_y[k], VARNEL_FILE_NAME, __LINE__, "Run",
                                      "output_y[%d]'s size was too large.\n", k);
    const int segment = static_cast<size_t>(k) < segments.Size() ? segments[k] : -1;
    bool on_move = false;
    if (segment >= 0) {
      while (next_start < stroke_starts.Size() && stroke_starts[next_start] < segment) ++next_start;
      on_move = next_start < stroke_starts.Size() && stroke_starts[next_start] == segment;
    }
    q.z = on_move ? 1 : 0;
    output.PushBack(q);
  }
  output.PushBackAttrib(1);
  *trace = std::move(output);
  return kSuccess;
}

}  // namespace hwr
}  // namespace varnel

namespace varnel {
namespace hwr {

// The base class's Process is not virtual, so this override is what leads a caller holding a base
// pointer to the joining version.
Result NormalizeTimeSpaceWithVirtualStroke::Run(TraceBase<Point>* trace, DataMap* /*data*/) {
  return preprocess::GuardRun(VARNEL_FILE_NAME, __LINE__, [&] { return Process(trace); });
}

}  // namespace hwr
}  // namespace varnel
