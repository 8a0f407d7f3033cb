/*
 * Turns one handwritten line into feature frames, one float vector per point of a single joined
 * pen path. The owner picks one of two implementations from the options at construction and passes
 * its line services on before each extraction. An extraction first prepares the ink (clean, scale,
 * reorder, resample, join) while noting point mapping and time ranges in the caller's FeatureInfo,
 * then derives the per-point sequences and packs them into frames. The first version fails on a
 * line it cannot process; the second mostly answers with zero frames and success, and can also
 * resample to a fixed size or skip the preparation.
 */
#include "hwr/src/cursive/features/l7/l7_feature_extractor.h"

#include <cstdlib>

#include "hwr/src/base/common/result.h"
#include "hwr/src/hwr/geometry/raster.h"
#include "hwr/src/hwr/preprocessor/cleanup.h"
#include "hwr/src/hwr/preprocessor/normalizetimespace_with_virtual_stroke.h"

namespace varnel {
namespace hwr {
namespace cursive {
namespace {

// Shared by the owner and both implementations, so GetType does not tell the versions apart.
constexpr int kL7Type = 1004;

const std::string* Find(const FeatureParam& param, const char* key) {
  const auto it = param.options.find(key);
  return it == param.options.end() ? nullptr : &it->second;
}

// A missing key leaves the default in place. Text that is not a number becomes 0 through atoi, so
// a radius of "abc" ends up as 0 and is caught by the radius check in Extract.
void ReadInt(const FeatureParam& param, const char* key, int* value) {
  if (const std::string* text = Find(param, key)) *value = std::atoi(text->c_str());
}

// Only the exact text "true" switches on; "1" or "True" gives false. For a switch whose default is
// true, such as crop_edge, any other text therefore turns it off.
void ReadSwitch(const FeatureParam& param, const char* key, bool* value) {
  if (const std::string* text = Find(param, key)) *value = *text == "true";
}

void ReadModule(const FeatureParam& param, std::string* value) {
  if (const std::string* text = Find(param, "baseline_module")) {
    *value = text->empty() ? "extremum" : *text;
  }
}

// Entry t of each filled vector belongs to point t of the joined path. k stays empty when Compute
// is told to skip curvature, so it must not be read then.
struct Sequences {
  std::vector<l7::Vector2> d1, u1, d2, u2;
  std::vector<float> k;
};

// The second derivative is the same regression applied to the first one, so near the ends it also
// draws on the zero entries that GetDerivative leaves there. Curvature is taken from the two unit
// vector sequences, which makes it independent of writing speed and size.
void Compute(int radius, const TraceBase<Point>& points, bool curvature, Sequences* s) {
  std::vector<l7::Vector2> p;
  l7::GetPointVectors(points, &p);
  l7::GetDerivative(radius, p, &s->d1);
  l7::GetUnitVectors(s->d1, &s->u1);
  l7::GetDerivative(radius, s->d1, &s->d2);
  l7::GetUnitVectors(s->d2, &s->u2);
  if (curvature) l7::GetCurvature(s->u1, s->u2, &s->k);
}

// Runs before any work on the line, so a record reused from an earlier line carries none of its
// data, even when extraction then fails.
void ResetRecord(FeatureInfo* info) {
  info->trace.Resize(0);
  info->core_band = Pair<int, int>{0, 0};
  info->pen_up.clear();
  info->dist_per_point = 0.0;
  info->mapper.Clear();
  info->ranges.Resize(0);
  info->working_ranges.Resize(0);
  info->stroke_index.clear();
}

}  // namespace

// Version 1 ---------------------------------------------------------------

L7FeatureExtractorV1::L7FeatureExtractorV1(const FeatureParam& p) : FeatureExtractor(p) {
  // A virtual call in a constructor does not reach a further derived class; the qualified name
  // makes that visible.
  L7FeatureExtractorV1::ReadOptions(p);
}

L7FeatureExtractorV1::~L7FeatureExtractorV1() = default;

int L7FeatureExtractorV1::GetType() const { return kL7Type; }

Result L7FeatureExtractorV1::ReadOptions(const FeatureParam& p) {
  ReadInt(p, "radius", &radius_);
  ReadInt(p, "normalize_length_rate", &length_rate_);
  // Despite its key, this switch removes the unit tangent pair from the frame. The second
  // derivative is still computed, because curvature needs it.
  ReadSwitch(p, "disable_second_derivate", &no_unit_tangent_);
  ReadSwitch(p, "disable_virtual_stroke_type", &no_virtual_stroke_type_);
  ReadModule(p, &baseline_module_);
  return kSuccess;
}

// Needs a non-null info. Returns 0 on success and 1 when resampling fails. Each step that drops,
// adds or resamples points composes its mapping into info->mapper in the order it was applied;
// moving a step without its Compose call would misalign the mapping.
int L7FeatureExtractorV1::PrepareTrace(const TraceBase<Point>& trace, TraceBase<Point>* joined,
                                       FeatureInfo* info) const {
  info->mapper.Reset(trace);
  TraceBase<Point> a = l7::ReduceStrokeMarks(trace);
  CleanUp clean;
  clean.option_ = 11;
  clean.Run(&a, nullptr);
  info->mapper.Compose(clean.trace_mapper_);
  Pair<int, int> band{0, 0};
  l7::ApplyBaselineModule(baseline_module_, 1, &line_services(), &a, &band, &info->mapper);
  clean.option_ = 1;
  clean.Run(&a, nullptr);
  info->mapper.Compose(clean.trace_mapper_);
  // Labelling needs the band found above and has to run on the cleaned trace, since the labels are
  // matched to strokes by position.
  std::vector<int> labels;
  l7::GetDelayStrokeLabels(classifier_, a, band, &labels);
  TraceBase<Point> b;
  l7::ReorderDelayStrokes(a, &labels, &info->stroke_index, &b);
  // The point distance follows the height of the writing: a band from 40 to 73 with a rate of 2
  // gives a step of 66, so large and small writing get a similar point density.
  const float step =
      static_cast<float>(length_rate_) * static_cast<float>(band.second - band.first);
  l7::VirtualStrokes virtuals;
  // The connections start and end at the stroke end points as they are before resampling.
  l7::MakeVirtualStrokes(step, b, &virtuals);
  if (l7::ResampleTrace(step, &b, &info->mapper) != kSuccess) return 1;
  // Both range lists are read from b, which still has its stroke marks; the joined path no longer
  // shows where a stroke ends.
  l7::GetStrokeTimeRangesV1(b, virtuals, &info->ranges);
  l7::GetPointTimeRanges(b, virtuals, &info->working_ranges);
  l7::JoinVirtualStrokes(b, virtuals, &info->mapper, joined);
  return 0;
}

Result L7FeatureExtractorV1::Extract(const TraceBase<Point>& trace, Frames* frames,
                                     FeatureInfo* info) {
  frames->clear();
  if (info == nullptr) return kFailure;
  ResetRecord(info);
  TraceBase<Point> joined;
  if (PrepareTrace(trace, &joined, info) != 0) return kFailure;
  const size_t n = joined.Size();
  // The radius is tested first because a negative value cast to size_t would become huge. With
  // radius 2 at least 5 points are needed, so that one point has a full window.
  if (radius_ < 1 || n <= 2 * static_cast<size_t>(radius_)) return kFailure;
  Sequences s;
  Compute(radius_, joined, true, &s);
  frames->reserve(n);
  const size_t width = no_unit_tangent_ ? 4 : 6;
  // Nothing is cropped here: the first and last radius_ frames are kept with zeros in all entries
  // but the stroke type. Indexing by t relies on joined holding no marks, because GetPointVectors
  // skips them.
  for (size_t t = 0; t < n; ++t) {
    std::vector<float> frame;
    frame.reserve(width);
    frame.push_back(s.d1[t].x);
    frame.push_back(s.d1[t].y);
    if (!no_unit_tangent_) {
      frame.push_back(s.u1[t].x);
      frame.push_back(s.u1[t].y);
    }
    frame.push_back(s.k[t]);
    frame.push_back(no_virtual_stroke_type_ ? 0.0f : static_cast<float>(joined[t].z));
    frames->push_back(std::move(frame));
  }
  return kSuccess;
}

// Version 2 ---------------------------------------------------------------

L7FeatureExtractorV2::L7FeatureExtractorV2(const FeatureParam& p) : FeatureExtractor(p) {
  L7FeatureExtractorV2::ReadOptions(p);
}

L7FeatureExtractorV2::~L7FeatureExtractorV2() = default;

int L7FeatureExtractorV2::GetType() const { return kL7Type; }

Result L7FeatureExtractorV2::ReadOptions(const FeatureParam& p) {
  ReadInt(p, "radius", &radius_);
  ReadInt(p, "normalize_length_rate", &length_rate_);
  ReadSwitch(p, "disable_delay_stroke_process", &no_delay_stroke_process_);
  ReadSwitch(p, "disable_byproduct", &no_record_needed_);
  ReadSwitch(p, "disable_space_normalization", &no_space_normalization_);
  ReadInt(p, "normalize_size", &normalize_size_);
  ReadSwitch(p, "disable_virtual_stroke_type", &no_virtual_stroke_type_);
  ReadSwitch(p, "disable_first_derivate", &no_first_derivative_);
  ReadSwitch(p, "disable_normalized_first_derivate", &no_unit_tangent_);
  ReadSwitch(p, "disable_normalized_second_derivate", &no_unit_second_derivative_);
  ReadSwitch(p, "disable_curvature", &no_curvature_);
  ReadSwitch(p, "crop_edge", &crop_);
  ReadSwitch(p, "disable_trace_normalize", &no_preparation_);
  ReadModule(p, &baseline_module_);
  ReadInt(p, "max_height", &max_height_);
  // The stroke type always takes one entry, even when it is switched off and written as 0. The
  // defaults give 1 + 2 + 2 + 0 + 1 = 6. Any change to the frame layout in Extract has to be
  // mirrored here, or zero frames and real frames differ in width.
  dimension_ = 1 + (no_first_derivative_ ? 0 : 2) + (no_unit_tangent_ ? 0 : 2) +
               (no_unit_second_derivative_ ? 0 : 2) + (no_curvature_ ? 0 : 1);
  return kSuccess;
}

// Stands in for a line that cannot be processed: normalize_size_ frames of dimension_ zeros, or no
// frames at all when no fixed size is set.
int L7FeatureExtractorV2::MakeZeroFeatures(Frames* frames) const {
  frames->assign(normalize_size_ > 0 ? static_cast<size_t>(normalize_size_) : 0,
                 std::vector<float>(dimension_, 0.0f));
  return 0;
}

int L7FeatureExtractorV2::ResampleToSize(const TraceBase<Point>& trace, int count,
                                         TraceBase<Point>* out) {
  *out = trace;
  CleanUp clean;
  clean.option_ = 1;
  if (clean.Run(out, nullptr) != kSuccess) return 1;
  NormalizeTimeSpaceWithVirtualStroke resample;
  // Here the count is given and the distance is 0, the reverse of l7::ResampleTrace, which fixes
  // the distance and leaves the count open.
  resample.target_point_count_ = count;
  resample.dist_per_point_ = 0.0;
  resample.output_dist_per_point_ = 0.0;
  resample.use_z_ = false;
  if (resample.Run(out, nullptr) != kSuccess) return 1;
  out->DeleteAttrib(-1);
  // Callers rely on the exact count, so any other number of entries is reported as failure.
  return out->Size() == static_cast<size_t>(count) ? 0 : 1;
}

// Unlike the first version this accepts a null info and then skips the bookkeeping. Returns 1 when
// no writing height is found or resampling fails.
int L7FeatureExtractorV2::PrepareTrace(const TraceBase<Point>& trace, TraceBase<Point>* joined,
                                       FeatureInfo* info) const {
  TraceBase<Point> a = l7::ReduceStrokeMarks(trace);
  if (info != nullptr) info->mapper.Reset(trace);
  CleanUp clean;
  clean.option_ = 11;
  clean.Run(&a, nullptr);
  if (info != nullptr) info->mapper.Compose(clean.trace_mapper_);
  Pair<int, int> band{0, 0};
  int h = 0;
  if (!no_space_normalization_) {
    // Space normalization only measures: the strokes are centred on a copy to get a core height,
    // while a keeps its positions and band stays (0, 0).
    TraceBase<Point> c = a;
    clean.Run(&c, nullptr);
    l7::CenterStrokes(&c);
    int height = 0;
    h = GetCoreHeight(c, &height) == kSuccess ? height : 0;
  } else {
    l7::ApplyBaselineModule(baseline_module_, 2, &line_services(), &a, &band,
                            info != nullptr ? &info->mapper : nullptr);
    clean.option_ = 1;
    h = band.second - band.first;
    clean.Run(&a, nullptr);
  }
  if (info != nullptr) info->mapper.Compose(clean.trace_mapper_);
  // A zero height would make the step below zero.
  if (h == 0) return 1;
  TraceBase<Point> b;
  std::vector<int> order;
  // Reordering needs a real band, which only the baseline branch delivers. Otherwise the strokes
  // keep their written order and stroke_index becomes 0, 1, 2 and so on.
  if (!no_delay_stroke_process_ && no_space_normalization_) {
    std::vector<int> labels;
    l7::GetDelayStrokeLabels(classifier_, a, band, &labels);
    l7::ReorderDelayStrokes(a, &labels, &order, &b);
  } else {
    b = a;
    const int m = l7::CountStrokeEnds(b);
    for (int i = 0; i < m; ++i) order.push_back(i);
  }
  if (info != nullptr) info->stroke_index = order;
  const float step = static_cast<float>(length_rate_) * static_cast<float>(h);
  l7::VirtualStrokes virtuals;
  l7::MakeVirtualStrokes(step, b, &virtuals);
  if (l7::ResampleTrace(step, &b, info != nullptr ? &info->mapper : nullptr) != kSuccess) {
    return 1;
  }
  // clean still carries the option from the branch above: 11 with space normalization, 1 without.
  // It must run before the ranges are taken, since they count the points that remain.
  clean.Run(&b, nullptr);
  if (info != nullptr) {
    info->mapper.Compose(clean.trace_mapper_);
    l7::GetStrokeTimeRangesV2(b, virtuals, radius_, &info->ranges);
    l7::GetPointTimeRanges(b, virtuals, &info->working_ranges);
  }
  l7::JoinVirtualStrokes(b, virtuals, info != nullptr ? &info->mapper : nullptr, joined);
  return 0;
}

Result L7FeatureExtractorV2::Extract(const TraceBase<Point>& trace, Frames* frames,
                                     FeatureInfo* info) {
  frames->clear();
  TraceBase<Point> l;
  TraceBase<Point>::AssignWithAttrib(&l, trace, 1);
  NormalizeSize(max_height_, &l);
  if (!no_record_needed_) {
    // A record is mandatory unless disable_byproduct is set; this is one of the few cases where
    // this version reports failure.
    if (info == nullptr) return kFailure;
    ResetRecord(info);
  }
  TraceBase<Point> b;
  // Only the full preparation fills the mapper, so only then may the crop below erase from it.
  bool prepared = false;
  if (!no_preparation_ && normalize_size_ <= 0) {
    if (PrepareTrace(l, &b, info) != 0) return MakeZeroFeatures(frames), kSuccess;
    prepared = true;
  } else if (!no_preparation_) {
    // The extra 2 * radius_ points make up for the crop: a size of 50 with radius 2 resamples to
    // 54 points, and cropping 2 at each end leaves 50 frames.
    if (ResampleToSize(l, normalize_size_ + 2 * radius_, &b) != 0) {
      return MakeZeroFeatures(frames), kSuccess;
    }
    CleanUp clean;
    clean.option_ = 2;
    if (clean.Run(&b, nullptr) != kSuccess) return kFailure;
  } else {
    b = l;
    // Without preparation the type entry flags the last point of each stroke: a mark with odd y
    // sets z on the entry before it, hence the start at 1. Marks are deleted only afterwards, so l
    // and b share indices during the loop.
    for (size_t k = 1; k < l.Size(); ++k) {
      if (TraceBase<Point>::IsAttrib(l[k]) && (l[k].y & 1) != 0) b[k - 1].z = 1;
    }
    b.DeleteAttrib(-1);
  }
  const size_t n = b.Size();
  if (radius_ < 1 || n <= 2 * static_cast<size_t>(radius_)) {
    MakeZeroFeatures(frames);
    return kSuccess;
  }
  Sequences s;
  Compute(radius_, b, !no_curvature_, &s);
  frames->reserve(n);
  const size_t r = static_cast<size_t>(radius_);
  size_t begin = 0;
  size_t end = n;
  // Drops the points without a full derivative window: 10 points with radius 2 leave frames 2 to
  // 7.
  if (crop_) {
    begin = r;
    end = n - r;
    if (info != nullptr && prepared) {
      // The tail goes first; erasing the head first would shift the tail's indices.
      info->mapper.Erase(n - r, n);
      info->mapper.Erase(0, r);
    }
  }
  for (size_t t = begin; t < end; ++t) {
    std::vector<float> frame;
    frame.reserve(dimension_);
    if (!no_first_derivative_) {
      frame.push_back(s.d1[t].x);
      frame.push_back(s.d1[t].y);
    }
    if (!no_unit_tangent_) {
      frame.push_back(s.u1[t].x);
      frame.push_back(s.u1[t].y);
    }
    if (!no_unit_second_derivative_) {
      frame.push_back(s.u2[t].x);
      frame.push_back(s.u2[t].y);
    }
    if (!no_curvature_) frame.push_back(s.k[t]);
    // The type is the last entry in every layout. Ink from PrepareTrace has z 0, while connection
    // points keep the z they were made with.
    frame.push_back(no_virtual_stroke_type_ ? 0.0f : static_cast<float>(b[t].z));
    frames->push_back(std::move(frame));
  }
  return kSuccess;
}

// Owner -------------------------------------------------------------------

L7FeatureExtractor::L7FeatureExtractor(const FeatureParam& p) : FeatureExtractor(FeatureParam()) {
  // A missing version means 1. Any other value than 1 or 2, including text that atoi reads as 0,
  // leaves implementation_ null, and Extract then fails with empty frames.
  const auto it = p.options.find("version");
  const int version = it == p.options.end() ? 1 : std::atoi(it->second.c_str());
  if (version == 1) {
    implementation_ = std::make_unique<L7FeatureExtractorV1>(p);
  } else if (version == 2) {
    implementation_ = std::make_unique<L7FeatureExtractorV2>(p);
  } else {
    VARNEL_LOG_ERROR("Error Initialize L7 Feature Extractor\n");
  }
}

L7FeatureExtractor::~L7FeatureExtractor() = default;

int L7FeatureExtractor::GetType() const { return kL7Type; }

Result L7FeatureExtractor::Extract(const TraceBase<Point>& trace, Frames* frames,
                                   FeatureInfo* info) {
  if (implementation_ == nullptr) {
    frames->clear();
    return kFailure;
  }
  // The implementation works with the owner's line services.
  implementation_->SetServiceOwner(&line_services());
  return implementation_->Extract(trace, frames, info);
}

// The classifier is handed straight to the implementation; without one the call has no effect.
void L7FeatureExtractor::SetDelayStrokeClassifier(DelayStrokeClassifier* classifier) {
  if (implementation_ != nullptr) implementation_->SetDelayStrokeClassifier(classifier);
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
