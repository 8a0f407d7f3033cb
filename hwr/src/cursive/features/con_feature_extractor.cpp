#include "hwr/src/cursive/features/con_feature_extractor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include <log4cpp/Category.hh>

#include "hwr/src/base/common/logging.h"
#include "hwr/src/hwr/geometry/raster.h"
#include "hwr/src/hwr/preprocessor/cleanup.h"
#include "hwr/src/hwr/preprocessor/normalizetimespace.h"
#include "hwr/src/hwr/preprocessor/slant_correction.h"

namespace varnel {
namespace hwr {
namespace cursive {

namespace {

using Trace = TraceBase<Point>;

size_t CountPoints(const Trace& trace) {
  size_t n = 0;
  for (const Point& p : trace) n += Trace::IsAttrib(p) ? 0 : 1;
  return n;
}

// Points of `range` before its end, counted from the start of `trace`.
unsigned long PointsBefore(const Trace& trace, const Point* end) {
  unsigned long n = 0;
  for (const Point* p = trace.Data(); p != end; ++p) n += Trace::IsAttrib(*p) ? 0 : 1;
  return n;
}

Rect RangeBound(const ConstRange& range) {
  return hwr::PointBound(range);
}

// Copies `in`, ending the stroke between two consecutive points of a stroke
// that lie more than `limit` apart (a pen skip): the resampling then spends
// no ink points on the jump, and the stroke join gives it pen-up points.
// Points keep their order and number. Returns the number of skips; when
// they are more than `max_cuts`, `out` is left empty.
size_t ConSplitAtSkips(const Trace& in, int64_t limit, size_t max_cuts, Trace* out) {
  out->Clear();
  const double reach = static_cast<double>(limit);
  const Point* previous = nullptr;
  size_t cuts = 0;
  for (const Point& p : in) {
    if (Trace::IsAttrib(p)) {
      if ((p.y & 1) != 0) previous = nullptr;
      continue;
    }
    if (previous != nullptr &&
        Distance(int64_t{p.x} - previous->x, int64_t{p.y} - previous->y) > reach) {
      ++cuts;
    }
    previous = &p;
  }
  if (cuts == 0 || cuts > max_cuts) return cuts;
  // Room for the stroke ends added, reserved at once.
  out->Reserve(in.Size() + cuts);
  previous = nullptr;
  cuts = 0;
  for (const Point& p : in) {
    if (Trace::IsAttrib(p)) {
      out->PushBack(p);
      if ((p.y & 1) != 0) previous = nullptr;
      continue;
    }
    if (previous != nullptr &&
        Distance(int64_t{p.x} - previous->x, int64_t{p.y} - previous->y) > reach) {
      out->PushBackAttrib(1);
      ++cuts;
    }
    out->PushBack(p);
    previous = &p;
  }
  return cuts;
}

// Strokes of a trace: its stroke-end entries, where its last entry ends a
// stroke whatever it is (a trailing run of points, or one closed by a mark
// that ends no stroke, is a stroke too).
size_t CountStrokes(const Trace& trace) {
  size_t n = 0;
  for (size_t i = 0; i < trace.Size(); ++i) {
    const Point& p = trace[i];
    if (i + 1 == trace.Size() || (Trace::IsAttrib(p) && (p.y & 1) != 0)) ++n;
  }
  return n;
}

// Whether some stroke of `trace` holds two points or more.
bool HasStrokeOfTwoPoints(const Trace& trace) {
  size_t run = 0;
  for (const Point& p : trace) {
    if (Trace::IsAttrib(p)) {
      if ((p.y & 1) != 0) run = 0;
      continue;
    }
    if (++run >= 2) return true;
  }
  return false;
}

}  // namespace

ConFeatureExtractor::ConFeatureExtractor(const FeatureParam& feature_param)
    : FeatureExtractor(feature_param) {
  disable_using_image_feature_ = false;
  max_height_ = -1;
  if (ConFeatureExtractor::ReadOptions(feature_param) != kSuccess) {
    LogPrint(kLogError, "con_feature_extractor", __LINE__, "ConFeatureExtractor",
             "Error Feature Extraction Configuration\n");
  }
}

ConFeatureExtractor::~ConFeatureExtractor() = default;

int ConFeatureExtractor::GetType() const { return kType; }

Result ConFeatureExtractor::Extract(const Trace& trace, Frames* frames) {
  return Extract(trace, frames, nullptr);
}

Result ConFeatureExtractor::ReadOptions(const FeatureParam& feature_param) {
  const auto& options = feature_param.options;
  if (options.empty()) return kSuccess;
  const auto image = options.find("disable_using_image_feature");
  if (image != options.end()) disable_using_image_feature_ = image->second == "true";
  const auto height = options.find("max_height");
  if (height != options.end()) max_height_ = std::atoi(height->second.c_str());
  return kSuccess;
}

Result ConFeatureExtractor::Extract(const Trace& trace, Frames* frames, FeatureInfo* info) {
  frames->clear();
  frames->shrink_to_fit();
  Trace work;
  Trace::AssignWithAttrib(&work, trace, 1);
  if (!work.Empty()) work.PushBackAttrib(1);

  if (info != nullptr) {
    info->core_band = Pair<int, int>{0, 0};
    info->dist_per_point = 0.0;
    info->trace.Clear();
    info->mapper.Clear();
    info->pen_up.clear();
    info->ranges.Clear();
    info->working_ranges.Clear();
    info->stroke_index.clear();
    info->core_band_fallback = false;
    const size_t strokes = CountStrokes(trace);
    if (info->ranges.Capacity() < strokes) info->ranges.Reserve(strokes);
    uint64_t count = 0;
    uint64_t begin = 0;
    for (const Point& p : trace) {
      if (!Trace::IsAttrib(p)) {
        ++count;
      } else if ((p.y & 1) != 0) {
        info->ranges.PushBack(TimeRange{begin, count});
        begin = count;
      }
    }
    if (begin != count) info->ranges.PushBack(TimeRange{begin, count});
    info->stroke_index.resize(strokes);
    for (size_t i = 0; i < strokes; ++i) info->stroke_index[i] = static_cast<int>(i);
  }

  NormalizeSize(max_height_, &work);
  CorrectSkew(&work);
  {
    english::SlantCorrection slant;
    slant.Run(&work, nullptr);
  }
  Pair<int, int> band{0, 0};
  Rect box = PointBound(work);
  NormalizeCoreHeight(&work, &band, info);
  {
    CleanUp cleanup;
    cleanup.option_ = 9;
    cleanup.Run(&work, nullptr);
    // The map starts from the line's own points and records the clean-up
    // first: the identity composed with the clean-up's map is that map, taken
    // over when it starts from as many points (otherwise the composition
    // does not apply and the identity stays). Made only now, it is not held
    // through the steps before.
    if (info != nullptr) {
      if (cleanup.trace_mapper_.InitialCount() == CountPoints(trace)) {
        info->mapper = std::move(cleanup.trace_mapper_);
      } else {
        info->mapper.Reset(trace);
      }
    }
  }
  std::vector<int> hat;
  std::vector<int> pen_up;
  if (!PrepareTrace(&work, &band, &box, &hat, &pen_up, info)) return kFailure;

  if (info != nullptr) {
    Trace::AssignWithAttrib(&info->trace, work, 0);
    info->core_band = band;
    for (int flag : pen_up) info->pen_up.push_back(flag == 1);
    GetPointTimeRanges(work, &info->working_ranges);
    for (TimeRange& range : info->ranges) {
      if (range.IsNoFrame()) continue;
      std::pair<unsigned long, unsigned long> mapped{TraceMapper::kNone, TraceMapper::kNone};
      if (!info->mapper.MapRange({range.begin, range.end}, &mapped)) {
        mapped = {TraceMapper::kNone, TraceMapper::kNone};
      }
      range = TimeRange{mapped.first, mapped.second};
    }
  }
  ComputeFrames(work, band, hat, box, pen_up, frames);
  return kSuccess;
}

void ConFeatureExtractor::NormalizeCoreHeight(Trace* trace, Pair<int, int>* band,
                                              FeatureInfo* info) const {
  if (CountPoints(*trace) == 0) {
    GetCoreBand(*trace, 0, band);
    return;
  }
  const Rect box = PointBound(*trace);
  const int64_t h = int64_t{box.bottom} - box.top;
  GetCoreBand(*trace, static_cast<int>(static_cast<float>(h) / 5.0f), band);
  if (h <= 4) return;
  int64_t c = int64_t{band->second} - band->first + 1;
  if (5 * c < h) {
    if (info != nullptr) info->core_band_fallback = true;
    band->first = static_cast<int>((int64_t{box.bottom} + 2 * int64_t{box.top}) / 3);
    band->second = static_cast<int>((int64_t{box.top} + 2 * int64_t{box.bottom}) / 3);
    c = int64_t{band->second} - band->first + 1;
  }
  const int64_t s = (c * 128) / 33;
  auto scale = [s](int64_t v) { return s == 0 ? 0 : static_cast<int32_t>((v * 128) / s); };
  for (Point& p : *trace) {
    if (Trace::IsAttrib(p)) continue;
    p.x = scale(int64_t{p.x} - box.left);
    p.y = scale(int64_t{p.y} - box.top);
  }
  band->first = scale(int64_t{band->first} - box.top);
  band->second = scale(int64_t{band->second} - box.top);
}

bool ConFeatureExtractor::PrepareTrace(Trace* trace, Pair<int, int>* band, Rect* box,
                                       std::vector<int>* hat, std::vector<int>* pen_up,
                                       FeatureInfo* info) const {
  const int reference =
      static_cast<int>(std::min<int64_t>((int64_t{box->bottom} - box->top) / 2,
                                         int64_t{band->second} - band->first));
  Trace kept;
  std::vector<std::pair<int, int>> hats;
  RemoveDelayStrokes(*trace, reference, &kept, &hats, info);
  // The line is made again from `kept` at the end: its storage goes now, so
  // that a long line is not held once more through the resampling.
  trace->DestroyAllocData();
  {
    const int64_t core = std::max<int64_t>(int64_t{band->second} - band->first, 33);
    Trace split;
    const size_t most = max_frames_ > 0 ? max_frames_ / kFramesPerSkip : SIZE_MAX;
    const size_t cuts = ConSplitAtSkips(kept, kSkipCoreHeights * core, most, &split);
    // When every step is a skip (a few points far apart, such as a flat
    // stroke sampled at its corners) the split would leave only strokes of
    // one point, from which the resampling finds no distance and the line
    // gets no frames: the ink then stays as written. So it does when the
    // skips are so many that their pieces alone (each at least one frame,
    // with its pen-up frames) would pass the line's frame limit: the
    // resampling below then widens its step over the whole pen path, jumps
    // included, which keeps the frames within the limit.
    if (cuts > 0 && cuts <= most && HasStrokeOfTwoPoints(split)) kept = std::move(split);
  }
  // The step follows the core height; when that gives more frames than
  // max_frames_, the line is resampled again from the same strokes with the
  // unit widened in proportion (a few rounds at most, each linear in the
  // points; every stroke keeps at least one or two points, so a line of very
  // many strokes may stay above the limit by those).
  // Every round reads the strokes as split (`source`, kept once) and writes
  // its resampling into `kept`.
  NormalizeTimeSpace resample;
  const Trace source(std::move(kept));
  double unit = 0.0;
  double last_good = 0.0;
  for (int round = 0;; ++round) {
    resample.target_point_count_ = 0;
    resample.dist_per_point_ = unit;
    resample.output_dist_per_point_ = 0.0;
    resample.use_z_ = false;
    resample.max_points_ = max_frames_;
    if (resample.RunFrom(source, &kept) != kSuccess) kept = source;
    const double step = resample.output_dist_per_point_;
    if (step == 0.0 && unit != last_good) {
      // The wider unit found no distance: back to the last one that did.
      unit = last_good;
      round = kMaxStepRounds - 1;
      continue;
    }
    if (max_frames_ == 0 || step == 0.0 || round >= kMaxStepRounds) break;
    last_good = unit;
    const size_t frames = CountJoinedFrames(kept, static_cast<double>(static_cast<float>(step)));
    if (frames <= max_frames_) break;
    // A unit u gives about 8 points per u of pen path (step near u / 8).
    const double widen = static_cast<double>(frames) / static_cast<double>(max_frames_);
    unit = std::max(unit, 8.0 * step) * widen * 1.05;
    if (!(unit < 2147483647.0)) break;
  }
  const double chosen = resample.output_dist_per_point_;
  if (info != nullptr) {
    info->mapper.Compose(resample.trace_mapper_);
    info->dist_per_point = chosen;
  }
  if (chosen == 0.0) return false;
  for (auto& interval : hats) {
    if (info == nullptr) {
      interval = {0, 0};
      continue;
    }
    std::pair<unsigned long, unsigned long> mapped{TraceMapper::kNone, TraceMapper::kNone};
    const std::pair<unsigned long, unsigned long> initial{
        static_cast<unsigned long>(static_cast<long>(interval.first)),
        static_cast<unsigned long>(static_cast<long>(interval.second))};
    if (!info->mapper.MapRange(initial, &mapped)) {
      mapped = {TraceMapper::kNone, TraceMapper::kNone};
    }
    interval = {static_cast<int>(static_cast<uint32_t>(mapped.first)),
                static_cast<int>(static_cast<uint32_t>(mapped.second))};
  }
  const double step = static_cast<double>(static_cast<float>(chosen));
  // The rounds above widen the step over the strokes; the pen-up points of
  // the gaps between them, when still too many, are then cut down so that
  // the line keeps within its frames (and the call within its cost).
  JoinStrokes(kept, step, trace, pen_up, info, GapFramesWithin(kept, step, max_frames_));
  MarkHatPoints(*trace, hats, hat);
  const Rect joined = PointBound(*trace);
  if (joined.top != box->top) {
    band->first += box->top - joined.top;
    band->second += box->top - joined.top;
  }
  for (Point& p : *trace) {
    if (Trace::IsAttrib(p)) continue;
    p.x -= joined.left;
    p.y -= joined.top;
  }
  *box = PointBound(*trace);
  if (!trace->Empty()) trace->PushBackAttrib(1);
  return true;
}

bool ConFeatureExtractor::RemoveDelayStrokes(const Trace& trace, int reference_height, Trace* kept,
                                             std::vector<std::pair<int, int>>* hats,
                                             FeatureInfo* info) const {
  hats->clear();
  Trace::AssignWithAttrib(kept, trace, ~0u);
  const size_t stroke_count = CountStrokes(trace);
  std::vector<int> positions;
  if (info != nullptr) {
    for (size_t i = 0; i < stroke_count; ++i) positions.push_back(static_cast<int>(i));
  }
  const int64_t h = reference_height;
  for (;;) {
    const StrokeRanges segments(*kept, -1);
    const size_t n = segments.Size();
    std::vector<Rect> boxes(n);
    for (size_t k = 0; k < n; ++k) boxes[k] = RangeBound(segments[k]);
    std::vector<size_t> candidates;
    for (size_t k = 1; k < n; ++k) {
      if (segments[k - 1].Empty() || segments[k].Empty()) continue;
      const Point& p = *(segments[k - 1].last - 1);
      const Point& q = *segments[k].first;
      if (int64_t{p.x} - q.x >= 3 * h && int64_t{boxes[k].bottom} - boxes[k].top < 2 * h &&
          int64_t{p.y} - q.y >= 0) {
        candidates.push_back(k);
      }
    }
    if (candidates.empty()) break;
    const bool first_is_candidate = candidates.front() == 1;
    int64_t lo = boxes[0].left;
    int64_t hi = boxes[0].right;
    if (!first_is_candidate) {
      for (size_t j = 1; j < n; ++j) {
        lo = std::min<int64_t>(lo, boxes[j].left);
        hi = std::max<int64_t>(hi, boxes[j].right);
      }
    }
    std::vector<size_t> removed;
    for (size_t c : candidates) {
      if (boxes[c].left < lo || boxes[c].right > hi) continue;
      hats->emplace_back(boxes[c].left, boxes[c].right);
      removed.push_back(c);
    }
    if (removed.empty()) break;
    Trace next;
    next.Reserve(kept->Size());
    for (size_t k = 0; k < n; ++k) {
      if (std::find(removed.begin(), removed.end(), k) != removed.end()) continue;
      for (const Point& e : segments[k]) next.PushBack(e);
      next.PushBackAttrib(1);
    }
    if (info != nullptr) {
      for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
        const size_t c = *it;
        const unsigned long a = PointsBefore(*kept, segments[c].first);
        const unsigned long b = PointsBefore(*kept, segments[c].last);
        info->mapper.Erase(a, b);
        if (c < positions.size()) positions.erase(positions.begin() + static_cast<long>(c));
      }
    }
    *kept = std::move(next);
  }
  if (info != nullptr && !positions.empty()) {
    const size_t limit = std::min(stroke_count, info->ranges.Size());
    for (size_t i = 0; i + 1 < positions.size(); ++i) {
      for (int j = positions[i] + 1; j < positions[i + 1]; ++j) {
        if (static_cast<size_t>(j) < limit) info->ranges[static_cast<size_t>(j)] = TimeRange::NoFrame();
      }
    }
    for (size_t j = static_cast<size_t>(positions.back()) + 1; j < limit; ++j) {
      info->ranges[j] = TimeRange::NoFrame();
    }
  }
  return true;
}

size_t ConFeatureExtractor::CountJoinedFrames(const Trace& strokes, double step, int max_gap) {
  // The points JoinStrokes keeps and the pen-up points it adds, without
  // building the joined trace.
  size_t count = 0;
  const Point* last = nullptr;  // last point of the previous non-empty stroke
  const Point* previous = nullptr;
  bool open = false;
  for (const Point& p : strokes) {
    if (Trace::IsAttrib(p)) {
      if ((p.y & 1) != 0) {
        if (open) last = previous;
        else last = nullptr;  // an empty stroke: no gap across it
        open = false;
      }
      continue;
    }
    if (!open && last != nullptr) {
      const double d = Distance(int64_t{p.x} - last->x, int64_t{p.y} - last->y);
      if (2.0 * d > 3.0 * step) {
        count += static_cast<size_t>(std::min(d / step, static_cast<double>(max_gap)));
      }
    }
    open = true;
    previous = &p;
    ++count;
  }
  return count;
}

int ConFeatureExtractor::GapFramesWithin(const Trace& strokes, double step, size_t max_frames) {
  if (max_frames == 0 || CountJoinedFrames(strokes, step) <= max_frames) return kMaxGapFrames;
  // The count grows with the cap: the largest cap within the limit, by
  // halving [lo, hi) (lo = 0 when no cap is).
  int lo = 0;
  int hi = kMaxGapFrames;
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    if (CountJoinedFrames(strokes, step, mid) <= max_frames) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

bool ConFeatureExtractor::JoinStrokes(const Trace& strokes, double step, Trace* joined,
                                      std::vector<int>* pen_up, FeatureInfo* info,
                                      int max_gap) const {
  joined->Clear();
  pen_up->clear();
  const StrokeRanges ranges(strokes, 1);
  const size_t n = ranges.Size();
  // The strokes' entries and the pen-up points of the gaps, reserved at
  // once (and the closing stroke end) so that a long line is not copied
  // again per growth step.
  joined->Reserve(strokes.Size() + CountJoinedFrames(strokes, step, max_gap) + 1);
  for (size_t k = 0; k < n; ++k) {
    const ConstRange& range = ranges[k];
    for (const Point& e : range) joined->PushBack(e);
    const size_t m = range.Size();
    if (m == 0) {
      pen_up->push_back(1);
    } else {
      pen_up->insert(pen_up->end(), m - 1, 0);
      pen_up->push_back(1);
    }
    if (k + 1 == n || range.Empty() || ranges[k + 1].Empty()) continue;
    const Point& a = *(range.last - 1);
    const Point& b = *ranges[k + 1].first;
    const double d = Distance(int64_t{b.x} - a.x, int64_t{b.y} - a.y);
    if (!(2.0 * d > 3.0 * step)) continue;
    // A far gap gets at most max_gap points, spread over its length.
    const int64_t gap = static_cast<int64_t>(std::min(d / step, static_cast<double>(max_gap)));
    if (gap <= 0) continue;
    if (info != nullptr) {
      const unsigned long at = joined->Size();
      info->mapper.Insert(at, at + static_cast<unsigned long>(gap));
    }
    for (int64_t j = 1; j <= gap; ++j) {
      Point p;
      p.x = static_cast<int32_t>(((gap + 1 - j) * a.x + j * int64_t{b.x}) / (gap + 1));
      p.y = static_cast<int32_t>(((gap + 1 - j) * a.y + j * int64_t{b.y}) / (gap + 1));
      p.z = 0;
      joined->PushBack(p);
      pen_up->push_back(1);
    }
  }
  return true;
}

void ConFeatureExtractor::MarkHatPoints(const Trace& joined,
                                        const std::vector<std::pair<int, int>>& hats,
                                        std::vector<int>* hat) const {
  const size_t n = joined.Size();
  hat->assign(n, 0);
  if (hats.empty() || n < 2) return;
  // One segment holds every entry but the last.
  for (size_t i = 1; i + 1 < n; ++i) {
    const int lo = std::min(joined[i - 1].x, joined[i].x);
    const int hi = std::max(joined[i - 1].x, joined[i].x);
    for (const auto& [a, b] : hats) {
      if (int64_t{std::max(lo, a)} - std::min(hi, b) <= 0) {
        (*hat)[i] = 1;
        break;
      }
    }
  }
}

bool ConFeatureExtractor::GetPointTimeRanges(const Trace& trace,
                                             MutableArray<TimeRange>* ranges) const {
  ranges->Clear();
  const size_t n = CountPoints(trace);
  if (n == 0) return true;
  if (!ranges->Resize(n, TimeRange{})) return true;
  for (size_t i = 0; i < n; ++i) (*ranges)[i] = TimeRange{i, i + 1};
  return true;
}

bool ConFeatureExtractor::ComputeFrames(const Trace& trace, const Pair<int, int>& band,
                                        const std::vector<int>& hat, const Rect& box,
                                        const std::vector<int>& pen_up, Frames* frames) const {
  frames->clear();
  size_t count = trace.Size();
  if (count > 0 && Trace::IsAttrib(trace[count - 1])) --count;
  const int n = static_cast<int>(count);
  const int q = (band.second - band.first) / 4;
  const int r = (band.second - band.first + 1) / 2;
  std::vector<int> ascenders;
  std::vector<int> descenders;
  GetAscenderDescenderX(trace, band, &ascenders, &descenders);
  const bool images = !disable_using_image_feature_;
  // A line spread far wider or taller than its writing (pen skips of many
  // core heights) would need an image of its whole box: past
  // kMaxImagePixels the ink-density values are 0 instead.
  const bool drawn = images && static_cast<uint64_t>(int64_t{box.right} + 1) *
                                       static_cast<uint64_t>(int64_t{box.bottom} + 1) <=
                                   kMaxImagePixels;
  BinaryImage image;
  if (drawn) {
    image.width = box.right + 1;
    image.height = box.bottom + 1;
    image.pixels.Resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), false);
    const StrokeRanges segments(trace, -1);
    DrawTrace(trace, segments, &image, false, 1);
  }
  auto at = [&trace](int i) -> const Point& { return trace[static_cast<size_t>(i)]; };
  auto flag = [](const std::vector<int>& flags, int i) {
    return static_cast<size_t>(i) < flags.size() ? flags[static_cast<size_t>(i)] : 0;
  };
  std::vector<float> frame(images ? 23 : 14, 0.0f);
  frames->reserve(count);
  for (int i = 0; i < n; ++i) {
    const Point& p = at(i);
    const int from = std::max(i - 10, 0);
    const int to = std::min(i + 11, n);
    int64_t sum = 0;
    for (int j = from; j < to; ++j) sum += at(j).x;
    frame[0] = static_cast<float>(int64_t{p.x} - sum / (to - from));
    frame[1] = static_cast<float>(int64_t{p.y} - band.first);
    frame[2] = static_cast<float>(flag(pen_up, i));
    frame[3] = static_cast<float>(flag(hat, i));

    const Point& prev = at(i > 0 ? i - 1 : i);
    const Point& next = at(i < n - 1 ? i + 1 : i);
    const int64_t dx = int64_t{next.x} - prev.x;
    const int64_t dy = int64_t{next.y} - prev.y;
    const double d = Distance(dx, dy);
    frame[4] = d > 0.0 ? static_cast<float>(static_cast<double>(dx) / d) : 0.0f;
    frame[5] = d > 0.0 ? static_cast<float>(static_cast<double>(dy) / d) : 1.0f;

    frame[6] = 0.0f;
    frame[7] = 1.0f;
    if (i >= 2 && i < n - 2) {
      const Point& u = at(i - 2);
      const Point& v = at(i + 2);
      const double d1 = Distance(int64_t{p.x} - u.x, int64_t{p.y} - u.y);
      const double d2 = Distance(int64_t{v.x} - p.x, int64_t{v.y} - p.y);
      if (d1 > 0.0 && d2 > 0.0) {
        const double c1 = static_cast<double>(int64_t{p.x} - u.x) / d1;
        const double s1 = static_cast<double>(int64_t{p.y} - u.y) / d1;
        const double c2 = static_cast<double>(int64_t{v.x} - p.x) / d2;
        const double s2 = static_cast<double>(int64_t{v.y} - p.y) / d2;
        frame[6] = static_cast<float>(s1 * c2 + c1 * s2);
        frame[7] = static_cast<float>(s1 * s2 - c1 * c2);
      }
    }

    const int s = std::max(i - 4, 0);
    const int e = std::min(i + 5, n);
    const int c = e - s;
    int left = at(s).x, right = left, top = at(s).y, bottom = top;
    double length = 0.0;
    for (int j = s; j < e; ++j) {
      left = std::min(left, at(j).x);
      right = std::max(right, at(j).x);
      top = std::min(top, at(j).y);
      bottom = std::max(bottom, at(j).y);
      if (j + 1 < e) length += Distance(int64_t{at(j + 1).x} - at(j).x, int64_t{at(j + 1).y} - at(j).y);
    }
    const int64_t w = int64_t{right} - left;
    const int64_t h = int64_t{bottom} - top;
    frame[8] = static_cast<float>(h - w) / static_cast<float>(h + w + 2);
    frame[9] = static_cast<float>(length / static_cast<double>(std::max(w + 1, h + 1)) - 2.0);
    const Point& a = at(s);
    const Point& b = at(e - 1);
    const int64_t bx = int64_t{b.x} - a.x;
    const int64_t by = int64_t{b.y} - a.y;
    const double chord = Distance(bx, by);
    double v = 0.0;
    for (int j = s + 1; j < e; ++j) {
      const int64_t jx = int64_t{at(j).x} - a.x;
      const int64_t jy = int64_t{at(j).y} - a.y;
      if (chord <= 1.0) {
        v += static_cast<double>(jx * jx + jy * jy);
      } else {
        const double t = (static_cast<double>(jx) * static_cast<double>(by) -
                          static_cast<double>(jy) * static_cast<double>(bx)) /
                         chord;
        v += t * t;
      }
    }
    frame[10] = static_cast<float>(v / c);
    frame[11] = chord == 0.0 ? 1.0f : static_cast<float>(static_cast<double>(bx) / chord);
    frame[12] = static_cast<float>(CountInRange(ascenders, p.x - q, p.x + q));
    frame[13] = static_cast<float>(CountInRange(descenders, p.x - q, p.x + q));

    if (images) {
      const int64_t x0 = 3 * (int64_t{p.x} - r);
      const int64_t y0 = 3 * (int64_t{p.y} - r);
      for (int k = 0; k < 3; ++k) {
        for (int m = 0; m < 3; ++m) {
          int64_t cl = (x0 + m * 2 * int64_t{r}) / 3;
          int64_t cr = (x0 + (m + 1) * 2 * int64_t{r}) / 3;
          int64_t ct = (y0 + k * 2 * int64_t{r}) / 3;
          int64_t cb = (y0 + (k + 1) * 2 * int64_t{r}) / 3;
          cl = std::max<int64_t>(cl, box.left);
          ct = std::max<int64_t>(ct, box.top);
          cr = std::min<int64_t>(cr, box.right);
          cb = std::min<int64_t>(cb, box.bottom);
          float value = 0.0f;
          if (drawn && cr >= cl && cb >= ct) {
            value = static_cast<float>(CountInkPixels(
                image, Rect{static_cast<int32_t>(cl), static_cast<int32_t>(ct),
                            static_cast<int32_t>(cr), static_cast<int32_t>(cb)}));
          }
          frame[static_cast<size_t>(14 + 3 * k + m)] = value;
        }
      }
    }
    frames->push_back(frame);
  }
  return true;
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
