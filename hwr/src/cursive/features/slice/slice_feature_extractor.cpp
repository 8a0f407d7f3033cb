/*
 * Turns a handwritten line into a sequence of frames, one per slice of a stroke plus one or four
 * for the pen movement to the next slice. Extract cleans and straightens the line, labels late
 * strokes, resamples the points, inserts the cuts and lets the hat step measure and erase the late
 * strokes. Only then does it build the frames. The steps pass on one working trace, whose
 * attribute entries carry bit 1 for a stroke end and bit 2 for a cut. The order matters: labels
 * are given per stroke before erasure, and hat entries match the slices left after it. Steps that
 * change the point sequence also update the mapper in the info object.
 */
#include "hwr/src/cursive/features/slice/slice_feature_extractor.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

#include "hwr/src/cursive/delay_stroke/delay_stroke_classifier.h"
#include "hwr/src/hwr/preprocessor/cleanup.h"
#include "hwr/src/hwr/preprocessor/normalizetimespace.h"
#include "hwr/src/hwr/preprocessor/slant_correction.h"

namespace varnel {
namespace hwr {
namespace cursive {
namespace {

// Marks a range without frames or points of its own: a late stroke in the stroke ranges, a pen-up
// frame in the frame ranges.
constexpr uint64_t kNoFrame = std::numeric_limits<uint64_t>::max();

Point StrokeEnd() {
  Point p;
  p.x = TraceBase<Point>::kAttribMark;
  p.y = 1;
  p.z = 0;
  return p;
}

// Attribute bits of the entry that ends `range` (its end pointer).
int EndBits(const SliceFeatureExtractor::Range& range) { return range.last->y; }

// Appends the fixed measures shared by slice and pen-up frames.
void AppendMeasures(float chord, float l1, float l2, std::vector<float>* frame) {
  frame->push_back(chord);
  frame->push_back(l1);
  frame->push_back(l2);
}

}  // namespace

SliceFeatureExtractor::SliceFeatureExtractor(const FeatureParam& p) : FeatureExtractor(p) {
  SliceFeatureExtractor::ReadOptions(p);
}

SliceFeatureExtractor::~SliceFeatureExtractor() = default;

int SliceFeatureExtractor::GetType() const { return kType; }

Result SliceFeatureExtractor::ReadOptions(const FeatureParam& p) {
  // Only the exact value "bound_to_edge" selects the edge mode; any other value, or none, gives
  // the value mode. Text that is not a number makes max_height 0, whereas a missing option makes
  // it -1.
  const auto hat = p.options.find("hat_feature");
  hat_mode_ = (hat != p.options.end() && hat->second == "bound_to_edge") ? kHatModeEdge
                                                                          : kHatModeValue;
  const auto height = p.options.find("max_height");
  max_height_ = height != p.options.end() ? std::atoi(height->second.c_str()) : -1;
  return kSuccess;
}

int SliceFeatureExtractor::CountStrokes(const Trace& trace) {
  const size_t n = trace.Size();
  int count = 0;
  for (size_t i = 0; i < n; ++i) {
    const Point& e = trace[i];
    // The last entry closes a stroke even if it is an ordinary point, so an unterminated line
    // counts correctly: two points, a stroke end and one more point make 2 strokes. An empty trace
    // gives 0.
    if (i + 1 == n || (Trace::IsAttrib(e) && (e.y & 1) != 0)) ++count;
  }
  return count;
}

void SliceFeatureExtractor::CopyAndCleanTrace(const Trace& input, int max_height, Trace* w,
                                              FeatureInfo* info) {
  Trace::AssignWithAttrib(w, input, 1);
  // Later steps read the entry behind the last point of every slice, so the line must finish with
  // an attribute entry.
  if (!w->Empty() && !Trace::IsAttrib((*w)[w->Size() - 1])) w->PushBack(StrokeEnd());
  NormalizeSize(max_height, w);
  CleanUp clean;
  clean.option_ = 11;
  clean.Run(w, nullptr);
  if (info != nullptr) info->mapper.Compose(clean.trace_mapper_);
}

void SliceFeatureExtractor::NormalizeByBaseline(Trace* w, Pair<int, int>* band,
                                                FeatureInfo* info) const {
  english::SlantCorrection slant;
  slant.Run(w, nullptr);
  // Without a baseline detector the line stays as it is and the band is the
  // y extent of its points.
  Trace c = *w;
  const Rect box = PointBound(*w);
  *band = Pair<int, int>{box.top, box.bottom};
  DetectBaseline(*w, &c, band);
  CleanUp clean;
  clean.option_ = 1;
  clean.Run(&c, nullptr);
  // The mapper has to follow each step that may drop or move points, in the order they run, or
  // positions in the result no longer lead back to the input.
  if (info != nullptr) info->mapper.Compose(clean.trace_mapper_);
  *w = std::move(c);
}

void SliceFeatureExtractor::GetDelayStrokeLabels(const Trace& w, const Pair<int, int>& band,
                                                 std::vector<int>* labels) const {
  // Labels hold one value per stroke and nonzero means late. Without a classifier the list is
  // empty at the size check below and is filled with zeros, so no stroke is removed.
  const size_t strokes = static_cast<size_t>(CountStrokes(w));
  labels->clear();
  if (classifier_ != nullptr) {
    classifier_->Classify(w, band, labels);
  }
  // A classifier that failed before sizing the labels counts as none: the
  // later steps index the labels by stroke.
  if (labels->size() != strokes) labels->assign(strokes, 0);
  // The first stroke always stays: it anchors the line.
  if (!labels->empty()) (*labels)[0] = 0;
}

float SliceFeatureExtractor::ResampleTimeSpace(const Pair<int, int>& band, Trace* w,
                                               FeatureInfo* info) {
  NormalizeTimeSpace resample;
  resample.target_point_count_ = 0;
  // The band height serves as the requested point distance. The distance actually reached is
  // returned, and chord lengths are divided by it, hence the replacement of 0 by 1.
  resample.dist_per_point_ = static_cast<double>(band.second - band.first);
  resample.use_z_ = false;
  resample.Run(w, nullptr);
  float scale = static_cast<float>(resample.output_dist_per_point_);
  if (scale == 0.0f) scale = 1.0f;
  if (info != nullptr) {
    info->mapper.Compose(resample.trace_mapper_);
    // The info object gets the distance cut to a whole number, so 7.8 is stored as 7, while the
    // caller keeps the fraction.
    info->dist_per_point = static_cast<double>(static_cast<int64_t>(scale));
  }
  return scale;
}

void SliceFeatureExtractor::GetStrokeTimeRanges(const Ranges& slices,
                                                const std::vector<int>& labels,
                                                MutableArray<TimeRange>* ranges) {
  std::vector<TimeRange> collected;
  uint64_t t = 0;
  uint64_t b = 0;
  const size_t m = slices.Size();
  // Here t is the frame number of slice k, and b the first frame of its stroke. A cut adds 2
  // (slice and one pen frame), a stroke end 5 (slice and four). Slices A and B joined by a cut,
  // then a stroke C, give the ranges 0 to 3 and 7 to 8.
  for (size_t k = 0; k + 1 < m; ++k) {
    if ((EndBits(slices[k]) & 1) != 0) {
      collected.push_back(TimeRange{b, t + 1});
      b = t + 5;
      t += 5;
    } else {
      t += 2;
    }
  }
  collected.push_back(TimeRange{b, t + 1});
  ranges->Resize(0);
  ranges->Resize(labels.size(), TimeRange{0, 0});
  size_t next = 0;
  // Late strokes have no slices any more, so they take a marker and do not use up a collected
  // range. The remaining strokes receive theirs in order.
  for (size_t u = 0; u < labels.size() && u < ranges->Size(); ++u) {
    if (labels[u] != 0) {
      (*ranges)[u] = TimeRange{kNoFrame, kNoFrame};
    } else if (next < collected.size()) {
      (*ranges)[u] = collected[next++];
    }
  }
}

void SliceFeatureExtractor::GetFrameRanges(const Trace& w, MutableArray<TimeRange>* ranges,
                                           std::vector<bool>* pen_up) {
  const Ranges slices(w, 3);
  const size_t m = slices.Size();
  size_t total = m == 0 ? 0 : 1;
  // The total must follow the same frame pattern as Extract: 5 frames for a slice that ends a
  // stroke, 2 for one that ends at a cut, 1 for the last slice.
  for (size_t k = 0; k + 1 < m; ++k) total += (EndBits(slices[k]) & 1) != 0 ? 5 : 2;
  ranges->Resize(0);
  ranges->Reserve(total);
  pen_up->clear();
  pen_up->reserve(total);
  if (m == 0) return;
  uint64_t c = 0;
  for (size_t k = 0; k + 1 < m; ++k) {
    const uint64_t e = c + slices[k].Size();
    ranges->PushBack(TimeRange{c, e});
    pen_up->push_back(false);
    if ((EndBits(slices[k]) & 1) != 0) {
      // The four pen-up frames have no points. The frame at a cut instead repeats the range of its
      // slice and is not flagged as pen-up: slices of 4 and 6 points give 0 to 4, 0 to 4 and 4 to
      // 10.
      for (int i = 0; i < 4; ++i) {
        ranges->PushBack(TimeRange{kNoFrame, kNoFrame});
        pen_up->push_back(true);
      }
    } else {
      ranges->PushBack(TimeRange{c, e});
      pen_up->push_back(false);
    }
    c = e;
  }
  ranges->PushBack(TimeRange{c, c + slices[m - 1].Size()});
  pen_up->push_back(false);
}

void SliceFeatureExtractor::AppendPenUpFrame(const Point& p, const Point& q, float scale, int kind,
                                             size_t hat_count, Frames* frames) const {
  // The two points are wrapped as a tiny stroke so that the measures written for slices work on
  // them. The end marker is needed to close the range.
  Trace pair;
  pair.Reserve(3);
  pair.PushBack(p);
  pair.PushBack(q);
  pair.PushBack(StrokeEnd());
  const Ranges r(pair, 3);
  std::vector<float> frame;
  frame.reserve(kBaseFrameLength + hat_count);
  float l1 = 0.0f;
  float l2 = 0.0f;
  GetCovarianceEigenvalues(r[0], &l1, &l2);
  AppendMeasures(GetChordLength(p, q) / scale, l1, l2, &frame);
  // The layout must match that of a slice frame: 3 measures, 10 direction values, the kind, 10
  // coordinate values and the hat part. A pen movement has no direction values and only its first
  // two coordinate values are used.
  frame.insert(frame.end(), 10, 0.0f);
  frame.push_back(static_cast<float>(kind));
  std::vector<float> spectrum;
  GetCoordinateSpectrum(r[0], &spectrum);
  for (size_t i = 0; i < 10; ++i) frame.push_back(i < 2 && i < spectrum.size() ? spectrum[i] : 0.0f);
  frame.insert(frame.end(), hat_count, hat_mode_ == kHatModeEdge ? -1.0f : 0.0f);
  frames->push_back(std::move(frame));
}

Result SliceFeatureExtractor::Extract(const Trace& trace, Frames* frames, FeatureInfo* info) {
  if (info != nullptr) {
    info->core_band = Pair<int, int>{0, 0};
    info->dist_per_point = 0.0;
    info->trace.Resize(0);
    info->mapper.Clear();
    info->pen_up.clear();
    info->ranges.Resize(0);
    info->working_ranges.Resize(0);
    info->stroke_index.clear();
    info->mapper.Reset(trace);
  }
  frames->clear();

  Trace w;
  CopyAndCleanTrace(trace, max_height_, &w, info);
  Pair<int, int> band;
  NormalizeByBaseline(&w, &band, info);
  std::vector<int> labels;
  GetDelayStrokeLabels(w, band, &labels);
  const float scale = ResampleTimeSpace(band, &w, info);
  // Cuts come after resampling, which sets the point spacing the velocities rely on, and before
  // the hats, which are computed per slice.
  SliceStrokes(&w);
  Frames hats;
  const int h = band.second - band.first;
  if (hat_mode_ == kHatModeEdge) {
    ComputeEdgeHatRecords(labels, h, &w, &hats, info);
  } else {
    ComputeHatValues(labels, h, &w, &hats, info);
  }

  // The slices are taken only now because the hat step replaces the contents of w, and ranges
  // point into it.
  const Ranges slices(w, 3);
  const size_t m = slices.Size();
  if (info != nullptr) {
    info->core_band = band;
    info->core_band_fallback = false;
    info->trace = w;
    const int n = CountStrokes(trace);
    for (int i = 0; i < n; ++i) info->stroke_index.push_back(i);
    if (m > 0) {
      GetStrokeTimeRanges(slices, labels, &info->ranges);
      GetFrameRanges(w, &info->working_ranges, &info->pen_up);
    }
  }

  frames->reserve(m == 0 ? 0 : 5 * m);
  // Every slice has its hat entry; a missing one (never expected) reads as a
  // slice without hat rather than past the list.
  const std::vector<float> no_hat(hat_mode_ == kHatModeEdge ? kEdgeEntryLength : 1,
                                  hat_mode_ == kHatModeEdge ? -1.0f : 0.0f);
  std::vector<float> spectrum;
  for (size_t i = 0; i < m; ++i) {
    const Range& slice = slices[i];
    const Point& first = slice.first[0];
    const Point& last = slice.last[-1];
    const std::vector<float>& hat = i < hats.size() ? hats[i] : no_hat;
    std::vector<float> frame;
    frame.reserve(kBaseFrameLength + hat.size());
    float l1 = 0.0f;
    float l2 = 0.0f;
    GetCovarianceEigenvalues(slice, &l1, &l2);
    AppendMeasures(GetChordLength(first, last) / scale, l1, l2, &frame);
    spectrum.clear();
    GetDirectionSpectrum(slice, &spectrum);
    // Short spectra are padded with zeros so that every frame has the same length. The 1 pushed
    // after them marks a slice; pen frames carry 2 or 3 in that place.
    for (size_t k = 0; k < 10; ++k) frame.push_back(k < spectrum.size() ? spectrum[k] : 0.0f);
    frame.push_back(1.0f);
    spectrum.clear();
    GetCoordinateSpectrum(slice, &spectrum);
    for (size_t k = 0; k < 10; ++k) frame.push_back(k < spectrum.size() ? spectrum[k] : 0.0f);
    frame.insert(frame.end(), hat.begin(), hat.end());
    frames->push_back(std::move(frame));

    if (i + 1 >= m) continue;
    const int bits = EndBits(slice);
    if ((bits & 3) == 0) continue;
    const Range& next = slices[i + 1];
    const Point& next_first = next.first[0];
    const Point& next_last = next.last[-1];
    // A cut gives one frame, from the start of this slice to the end of the next. A stroke end
    // gives four, one for each pairing of the two slices' end points.
    if ((bits & 2) != 0) {
      AppendPenUpFrame(first, next_last, scale, 3, hat.size(), frames);
    } else {
      AppendPenUpFrame(first, next_last, scale, 2, hat.size(), frames);
      AppendPenUpFrame(last, next_first, scale, 2, hat.size(), frames);
      AppendPenUpFrame(first, next_first, scale, 2, hat.size(), frames);
      AppendPenUpFrame(last, next_last, scale, 2, hat.size(), frames);
    }
  }
  return kSuccess;
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
