/*
 * Resamples each stroke into points evenly spaced along its length, so that point density no
 * longer depends on writing speed. Process, Run and RunFrom all lead to Resample, which checks the
 * trace, cuts it into strokes and lets one of two planners decide how many points each gets.
 * Positions along the stroke then drive the interpolation of x, y and optionally z, and the same
 * positions link old points to new ones in trace_mapper_. The result is built apart from the input
 * and moved out at the end, so one trace may be both input and output.
 */
#include "hwr/src/hwr/preprocessor/normalizetimespace.h"

#include <algorithm>
#include <cmath>

#include "hwr/src/base/port/math.h"
#include "hwr/src/hwr/geometry/raster.h"

namespace varnel {
namespace hwr {

namespace preprocess {

// Adds a half and truncates towards zero: 2.6 gives 3, while -2.6 gives -2. NaN and values too
// large give kMaxCoordinate and values too small kMinCoordinate, before the cast, which is
// undefined outside the int range.
int32_t RoundCoordinate(double v, const char* file, int line, const char* function,
                        const char* what, int k) {
  if (std::isnan(v) || v + 0.5 > 2147483647.0) {
    LogPrint(kLogWarning, file, line, function, what, k);
    return kMaxCoordinate;
  }
  const double r = v + 0.5;
  // kAttribMark is no coordinate: a point keeps at most one below it.
  if (r >= static_cast<double>(kMaxCoordinate) + 1.0) return kMaxCoordinate;
  if (r <= -2147483649.0) {
    LogPrint(kLogWarning, file, line, function, what, k);
    return kMinCoordinate;
  }
  return static_cast<int32_t>(r);
}

// Differences are taken in 64 bits, so points at opposite ends of the int range do not overflow.
double Step2d(const Point& a, const Point& b) {
  const double dx = static_cast<double>(std::llabs(int64_t{b.x} - a.x));
  const double dy = static_cast<double>(std::llabs(int64_t{b.y} - a.y));
  return std::hypot(dx, dy);
}

// Returns a whole number of 1/Point::kPrecision units, not plain coordinate units as Step2d does,
// so the two must not be mixed within one stroke. The negated comparison also catches NaN, and the
// result is capped at 2147483647.
double Step3d(const Point& a, const Point& b) {
  const float dx = static_cast<float>(int64_t{b.x} - a.x);
  const float dy = static_cast<float>(int64_t{b.y} - a.y);
  const float dz = static_cast<float>(int64_t{b.z} - a.z);
  const float len = Math::Sqrt(dx * dx + dy * dy + dz * dz) * static_cast<float>(Point::kPrecision) + 0.5f;
  if (!(len < 2147483647.0f)) return 2147483647.0;
  return static_cast<double>(static_cast<int>(len));
}

}  // namespace preprocess

namespace {

using preprocess::IsAttrib;
using preprocess::Strokes;

// Points of a stroke range, attribute entries passed over.
template <class F>
void ForEachPoint(const ConstRange& range, F f) {
  for (const Point& p : range) {
    if (!IsAttrib(p)) f(p);
  }
}

// Sums the steps between successive points; a stroke with a single point has length 0.
double StrokeLength(const ConstRange& range, bool use_z) {
  double length = 0.0;
  const Point* prev = nullptr;
  ForEachPoint(range, [&](const Point& p) {
    if (prev != nullptr) length += use_z ? preprocess::Step3d(*prev, p) : preprocess::Step2d(*prev, p);
    prev = &p;
  });
  return length;
}

// Whether the trace holds only points and stroke-end entries and ends with
// a stroke-end entry.
bool IsWellFormed(const Trace& trace) {
  const size_t n = trace.Size();
  for (size_t i = 0; i < n; ++i) {
    const Point& e = trace[i];
    if (!IsAttrib(e)) {
      if (i + 1 == n) return false;  // a point as the last entry: not closed
      continue;
    }
    // Odd y values count as stroke ends. The last entry passes with whatever y it has, and an
    // empty trace passes too; Resample deals with that case itself.
    if ((e.y & 1) == 0 && i + 1 != n) return false;
  }
  return true;
}

void CloseStroke(Trace* out) {
  if (out->Empty()) return;
  out->PushBackAttrib(1);
}

}  // namespace

// Both ends are included: 0 to 10 in 5 steps gives 0, 2.5, 5, 7.5, 10. A count of 1 gives just
// first, and a count of 0 or less empties out.
void LinearSpace(const double& first, const double& last, const int& count,
                 MutableArray<double>* out) {
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  out->Resize(n, 0.0);
  if (out->Size() != n || n == 0) return;
  if (n == 1) {
    (*out)[0] = first;
    return;
  }
  const double d = static_cast<double>(count - 1);
  for (size_t i = 0; i < n; ++i) {
    (*out)[i] = (first * static_cast<double>(n - 1 - i) + last * static_cast<double>(i)) / d;
  }
}

// Reads values as a piecewise linear curve over positions, which must not fall. With positions 0,
// 4, 10 and values 0, 8, 20, the target 7 gives 8 + 3 * 12 / 6 = 14. The ends are copied rather
// than computed, so a stroke keeps its exact start and end points when two or more targets are
// asked for.
void Interpolate(const MutableArray<double>& positions, const MutableArray<int>& values,
                 const MutableArray<double>& targets, MutableArray<double>* out) {
  const size_t n = std::min(positions.Size(), values.Size());
  const size_t m = targets.Size();
  out->Resize(m, 0.0);
  if (out->Size() != m || m == 0 || n == 0) return;
  (*out)[0] = values[0];
  (*out)[m - 1] = values[n - 1];
  if (m <= 2) {
    // Two samples of a closed shape would fall on the same value and lose its extent. The second
    // one therefore takes the value farthest from the start: 5, 9, 2, 5 gives 5 and 9.
    if (m == 2 && values[0] == values[n - 1]) {
      int64_t d = 0;
      for (size_t i = 1; i + 1 < n; ++i) {
        const int64_t v = int64_t{values[i]} - values[0];
        if (std::llabs(v) > std::llabs(d)) d = v;
      }
      (*out)[1] = (*out)[0] + static_cast<double>(d);
    }
    return;
  }
  if (n == 1) {
    for (size_t j = 1; j + 1 < m; ++j) (*out)[j] = values[0];
    return;
  }
  // Targets rise, so the segment index only moves forward.
  size_t i = 0;
  double previous = -HUGE_VAL;
  for (size_t j = 1; j + 1 < m; ++j) {
    const double t = targets[j];
    // A target below the previous one restarts the search, since the index cannot move back.
    if (t < previous) i = 0;
    previous = t;
    while (i < n - 1 && !(positions[i + 1] > t)) ++i;
    const size_t s = i < n - 1 ? i : 0;  // no segment ends beyond t: the first
    const double span = positions[s + 1] - positions[s];
    const double dv = static_cast<double>(int64_t{values[s + 1]} - values[s]);
    // A segment without length (repeated points) gives its start value.
    (*out)[j] = span > 0.0 ? values[s] + ((t - positions[s]) * dv) / span : values[s];
  }
}

NormalizeTimeSpace::NormalizeTimeSpace() = default;
NormalizeTimeSpace::~NormalizeTimeSpace() = default;

// Plans counts from a unit of length, either dist_per_point_ rounded or the core height of the
// writing, with about eight steps per unit. Unlike the point-count planner, a false result makes
// Resample fail rather than leave the trace as it is.
bool NormalizeTimeSpace::GetBinsByHistogram(const Trace& trace, const Strokes& strokes,
                                            MutableArray<int>* bins) {
  // As many points as strokes leaves nothing to resample. bins stays empty, which Resample reads
  // as one point per stroke.
  if (preprocess::CountPoints(trace) == strokes.Size()) return true;
  int64_t u = 0;
  if (dist_per_point_ != 0.0) {
    const double rounded = dist_per_point_ + 0.5;
    u = rounded >= 2147483647.0 ? 2147483647 : rounded > 0.0 ? static_cast<int64_t>(rounded) : 0;
    if (u <= 0) {
      // A unit that rounds to 0 or below would divide by zero or size
      // strokes negatively.
      VARNEL_LOG_ERROR("dist_per_point is 0\n");
      return false;
    }
  } else {
    int height = 0;
    const Result r = GetCoreHeight(trace, &height);
    u = height;
    if (u == 0) {
      VARNEL_LOG_ERROR("dist_per_point is 0\n");
      return false;
    }
    if (r != kSuccess || u < 0) return false;
  }
  // Has to come before the loop, which derives the counts from the unit.
  if (max_points_ > 0) WidenUnitForPointLimit(strokes, &u);
  output_dist_per_point_ = 0.0;
  double total = 0.0;
  bins->Reserve(strokes.Size());
  for (const ConstRange& range : strokes) {
    if (preprocess::CountPoints(range) <= 1) {
      bins->PushBack(1);
      continue;
    }
    const double length = StrokeLength(range, false);
    // Repeated points at one spot collapse to a single point and add nothing to total.
    if (length == 0.0) {
      bins->PushBack(1);
      continue;
    }
    total += length;
    // Works in rounded hundredths of a step, then rounds up to whole steps; the extra one is the
    // end point. A length of 100 with unit 40 gives 2000 hundredths, q = 20 and 21 points.
    const double hundredths = length * 8.0 * 100.0 / static_cast<double>(u) + 0.5;
    const int64_t k = hundredths >= 2147483647.0 ? 2147483647 : static_cast<int64_t>(hundredths);
    const int64_t q = (k + 99) / 100;
    // Keeps the widest spacing over the strokes, taken before the count is capped at
    // kMaxStrokePoints.
    output_dist_per_point_ = std::max(output_dist_per_point_, length / static_cast<double>(q + 1));
    const int64_t count = std::min<int64_t>(q + 1, kMaxStrokePoints);
    bins->PushBack(count > 1 ? static_cast<int>(count) : 2);
  }
  return total != 0.0;
}

void NormalizeTimeSpace::WidenUnitForPointLimit(const Strokes& strokes, int64_t* unit) const {
  // Eight points per unit of a stroke's length, plus one or two per stroke:
  // when the strokes' lengths at *unit would give more than max_points_,
  // the unit grows so that their lengths give about what is left after the
  // strokes' own points (half the limit when the strokes alone take it).
  double length = 0.0;
  uint64_t count = 0;
  for (const ConstRange& range : strokes) {
    ++count;
    if (preprocess::CountPoints(range) > 1) length += StrokeLength(range, false);
  }
  const double limit = static_cast<double>(max_points_);
  // Sets aside two points per stroke. With a limit of 100 and 10 strokes, spare is 80; a total
  // length of 4000 at unit 40 would need 800 steps, so the unit becomes 4000 * 8 / 80 = 400.
  const double spare = limit > 2.0 * static_cast<double>(count) ? limit - 2.0 * static_cast<double>(count)
                                                                : limit / 2.0;
  if (!(length * 8.0 > spare * static_cast<double>(*unit))) return;
  const double wider = std::ceil(length * 8.0 / std::max(spare, 1.0));
  *unit = wider >= 2147483647.0 ? 2147483647 : std::max<int64_t>(*unit, static_cast<int64_t>(wider));
}

// Shares target_point_count_ out in proportion to stroke length, then corrects the rounding on the
// stroke with the most points. Lengths 50, 25, 25 and a target of 10 round to 5, 3, 3; the surplus
// of one comes off the first, giving 4, 3, 3.
bool NormalizeTimeSpace::GetBinsByPointCount(const Strokes& strokes, MutableArray<int>* bins) {
  double total = 0.0;
  MutableArray<double> lengths;
  lengths.Reserve(strokes.Size());
  for (const ConstRange& range : strokes) {
    const double length = StrokeLength(range, use_z_);
    lengths.PushBack(length);
    total += length;
  }
  // Also guards the division below. Past this point some stroke has two or more points, so largest
  // refers to a real candidate.
  if (total == 0.0) return false;
  const int target = target_point_count_;
  output_dist_per_point_ = total / target;
  bins->Reserve(strokes.Size());
  int64_t sum = 0;
  size_t largest = 0;
  int largest_count = INT32_MIN;
  for (size_t s = 0; s < strokes.Size(); ++s) {
    int c = 1;
    if (preprocess::CountPoints(strokes[s]) > 1) {
      const double share = static_cast<double>(target) * lengths[s] / total + 0.5;
      c = share >= 2147483647.0 ? INT32_MAX : static_cast<int>(share);
      // A stroke with several points needs at least its two ends.
      if (c <= 1) c = 2;
      if (c > largest_count) {
        largest_count = c;
        largest = s;
      }
    }
    bins->PushBack(c);
    sum += c;
  }
  if (bins->Size() != strokes.Size()) return false;
  if (sum != target) {
    // Three equal strokes and a target of 3 plan 2, 2, 2, so adjusted is 2 + (3 - 6) = -1. The
    // first stroke is set to 1, and the deficit of 2 takes one point from each of the others: 1,
    // 1, 1.
    int64_t adjusted = int64_t{(*bins)[largest]} + (target - sum);
    if (adjusted >= 1) {
      (*bins)[largest] = static_cast<int>(adjusted);
    } else {
      // The remainder would leave the stroke without points: keep one and
      // take the rest from the strokes with the most points, one at a time,
      // never below one point each.
      (*bins)[largest] = 1;
      int64_t deficit = 1 - adjusted;
      while (deficit > 0) {
        int most = 1;
        for (int c : *bins) most = std::max(most, c);
        // With all strokes down to one point a target below the number of strokes cannot be met,
        // and the loop would not end without this.
        if (most <= 1) break;
        for (size_t s = 0; s < bins->Size() && deficit > 0; ++s) {
          if ((*bins)[s] == most) {
            --(*bins)[s];
            --deficit;
          }
        }
      }
    }
  }
  return true;
}

// Links each old point to the nearest new one along the stroke and the other way round. Sources at
// 0, 4, 10 and results at 0, 5, 10 pair up index by index. Both lists rise, so each search goes on
// from the last match instead of starting over.
void NormalizeTimeSpace::AppendStrokeMapping(const MutableArray<double>& source_positions,
                                             const MutableArray<double>& result_positions) {
  MutableArray<unsigned long>& to_current = *trace_mapper_.MutableInitialToCurrent();
  MutableArray<unsigned long>& to_initial = *trace_mapper_.MutableCurrentToInitial();
  const size_t ns = source_positions.Size();
  const size_t nr = result_positions.Size();
  if (ns == 0 || nr == 0) return;
  // Offsets of this stroke in the whole trace's maps. Strokes must be appended in trace order,
  // with one result position per point written to the output.
  const unsigned long o = to_current.Size();
  const unsigned long c = to_initial.Size();
  to_current.ReserveGrowing(o + ns);
  to_initial.ReserveGrowing(c + nr);
  to_current.PushBack(c);
  to_initial.PushBack(o);
  size_t j = 0;
  for (size_t i = 1; i < ns; ++i) {
    const double p = source_positions[i];
    size_t k = j;
    // The strict comparison leaves a point midway between two results with the earlier one.
    while (k + 1 < nr &&
           std::fabs(p - result_positions[k + 1]) < std::fabs(p - result_positions[k])) {
      ++k;
    }
    j = k;
    to_current.PushBack(c + j);
  }
  size_t i = 0;
  for (size_t jj = 1; jj < nr; ++jj) {
    const double q = result_positions[jj];
    const double s = source_positions[i];
    size_t k = i;
    // Source points sharing one position are equally near and would stop the strict test, so those
    // level with the starting point are stepped over.
    while (k + 1 < ns && (std::fabs(q - source_positions[k + 1]) < std::fabs(q - source_positions[k]) ||
                          source_positions[k + 1] == s)) {
      ++k;
    }
    i = k;
    to_initial.PushBack(o + i);
  }
}

Result NormalizeTimeSpace::Process(Trace* trace, TraceMapper* backup) {
  return Resample(*trace, trace, backup);
}

// On failure out is untouched. When the ink is left as it is, trace_mapper_ stays empty and
// nothing is chained into backup.
Result NormalizeTimeSpace::Resample(const Trace& in, Trace* out, TraceMapper* backup) {
  if (!IsWellFormed(in)) return PREPROCESS_RUN_FAILURE(kFailure);
  trace_mapper_.Clear();
  // Where the ink stays as it is, `out` is made a copy of it.
  const auto unchanged = [&] {
    if (out != &in) *out = in;
    return kSuccess;
  };
  if (in.Empty()) return unchanged();
  Strokes strokes;
  preprocess::SplitStrokes(in, 1, &strokes);
  MutableArray<int> bins;
  const bool histogram = target_point_count_ <= 0;
  if (histogram) {
    // Fails when no unit can be found or no stroke has length, apart from ink with as many points
    // as strokes.
    if (!GetBinsByHistogram(in, strokes, &bins)) return PREPROCESS_RUN_FAILURE(kFailure);
  } else if (!GetBinsByPointCount(strokes, &bins)) {
    // Nothing has length: the trace stays as it is.
    return unchanged();
  }
  // Three modes follow from target_point_count_: positive asks for a total number of points, 0
  // plans by length and drops repeated results, negative plans by length and keeps them.
  const bool keep_distinct = target_point_count_ == 0;

  Trace output;
  // One closing mark per stroke, plus its planned points.
  size_t expected = strokes.Size();
  for (int c : bins) expected += static_cast<size_t>(std::max(c, 1));
  output.Reserve(std::max(expected, in.Size()));
  MutableArray<double> pos, targets, out_x, out_y, out_z, kept;
  MutableArray<int> xs, ys, zs;
  MutableArray<unsigned long>& to_current = *trace_mapper_.MutableInitialToCurrent();
  MutableArray<unsigned long>& to_initial = *trace_mapper_.MutableCurrentToInitial();
  // One entry per input point and per output point: reserved at once, so
  // that a long line's map is not grown (and held twice) on the way.
  to_current.Reserve(preprocess::CountPoints(in));
  to_initial.Reserve(expected);
  for (size_t s = 0; s < strokes.Size(); ++s) {
    const ConstRange& range = strokes[s];
    const size_t n = preprocess::CountPoints(range);
    if (n == 1) {
      ForEachPoint(range, [&](const Point& p) { output.PushBack(p); });
      CloseStroke(&output);
      // The order of these two lines matters: the first reads the new index before it is added,
      // the second subtracts the old entry just added. The point itself is copied whole, z
      // included.
      to_current.PushBack(to_initial.Size());
      to_initial.PushBack(to_current.Size() - 1);
      continue;
    }
    pos.Clear();
    xs.Clear();
    ys.Clear();
    zs.Clear();
    pos.Reserve(n);
    xs.Reserve(n);
    ys.Reserve(n);
    if (use_z_) zs.Reserve(n);
    const Point* prev = nullptr;
    // Builds the distance travelled up to each point, using the same step measure as StrokeLength
    // so that the planned counts fit these positions.
    ForEachPoint(range, [&](const Point& p) {
      const double step =
          prev == nullptr ? 0.0 : use_z_ ? preprocess::Step3d(*prev, p) : preprocess::Step2d(*prev, p);
      pos.PushBack(prev == nullptr ? 0.0 : pos[pos.Size() - 1] + step);
      xs.PushBack(p.x);
      ys.PushBack(p.y);
      if (use_z_) zs.PushBack(p.z);
      prev = &p;
    });
    const int m = s < bins.Size() ? std::max(bins[s], 1) : 1;
    LinearSpace(pos[0], pos[n - 1], m, &targets);
    Interpolate(pos, xs, targets, &out_x);
    Interpolate(pos, ys, targets, &out_y);
    if (use_z_) Interpolate(pos, zs, targets, &out_z);
    if (keep_distinct) {
      kept.Clear();
      kept.Reserve(static_cast<size_t>(m));
    }
    output.ReserveGrowing(output.Size() + static_cast<size_t>(m) + 1);
    for (int k = 0; k < m && static_cast<size_t>(k) < out_x.Size(); ++k) {
      Point q;
      q.x = preprocess::RoundCoordinate(out_x[k], VARNEL_FILE_NAME, __LINE__, "Run",
                                        "output_x[%d]'s size was too large.\n", k);
      q.y = preprocess::RoundCoordinate(out_y[k], VARNEL_FILE_NAME, __LINE__, "Run",
                                        "output_y[%d]'s size was too large.\n", k);
      q.z = use_z_ ? preprocess::RoundCoordinate(out_z[k], VARNEL_FILE_NAME, __LINE__, "Run",
                                                 "output_z[%d]'s size was too large.\n", k)
                   : 0;
      if (keep_distinct) {
        // The first point of a later stroke is compared with the previous closing mark, whose x is
        // no valid coordinate. It is therefore kept, and no stroke comes out empty.
        if (!output.Empty()) {
          const Point& last = output[output.Size() - 1];
          if (last.x == q.x && last.y == q.y) continue;
        }
        kept.PushBack(targets[k]);
      }
      output.PushBack(q);
    }
    // Uses kept when repeats were dropped, because the map must count the points actually written,
    // not those planned.
    AppendStrokeMapping(pos, keep_distinct ? kept : targets);
    CloseStroke(&output);
  }
  output.SetStep(MutableArray<Point>::kDefaultStep);
  *out = std::move(output);
  // Chained once, after all strokes are mapped, since the caller's mapping needs indices over the
  // whole line.
  if (backup != nullptr) backup->Compose(trace_mapper_);
  return kSuccess;
}

}  // namespace hwr
}  // namespace varnel

namespace varnel {
namespace hwr {

Result NormalizeTimeSpace::Run(TraceBase<Point>* trace, DataMap* data) {
  return preprocess::GuardRun(VARNEL_FILE_NAME, __LINE__, [&] {
    return Process(trace, preprocess::FindBackupMapper(data));
  });
}

// Leaves in unchanged when out is a different trace. No running mapping is updated; the point
// links of this call can be read from trace_mapper_ until the next one.
Result NormalizeTimeSpace::RunFrom(const Trace& in, Trace* out) {
  return preprocess::GuardRun(VARNEL_FILE_NAME, __LINE__,
                              [&] { return Resample(in, out, nullptr); });
}

}  // namespace hwr
}  // namespace varnel
