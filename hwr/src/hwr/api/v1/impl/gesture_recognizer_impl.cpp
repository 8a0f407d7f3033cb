/*
 * Classifies a one-stroke ink by turning it into a feature vector and handing that to a random
 * forest. Load reads the forest from a package entry and must succeed before Run gives an answer;
 * both hold the recognizer's lock, which guards the model and its loaded flag. Run copies the ink,
 * and ClassifyGesture sorts out multi-stroke and dot traces before any features are computed.
 * ExtractFeatures then resamples the trace and lets each extractor append its values to the same
 * vector, so the order of these calls fixes what each position means to the model.
 */
#include "hwr/src/hwr/api/v1/impl/gesture_recognizer_impl.h"

#include "hwr/src/hwr/feature_extractor/closedshape.h"
#include "hwr/src/hwr/feature_extractor/crosspoint.h"
#include "hwr/src/hwr/feature_extractor/normalizevalue.h"
#include "hwr/src/hwr/feature_extractor/overlap.h"
#include "hwr/src/hwr/feature_extractor/segmentbound.h"
#include "hwr/src/hwr/feature_extractor/slope.h"
#include "hwr/src/hwr/feature_extractor/tracelength.h"
#include "hwr/src/hwr/preprocessor/normalizespace.h"
#include "hwr/src/hwr/preprocessor/normalizetimespace.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "hwr/src/base/common/directory_utils.h"
#include "hwr/src/base/port/math.h"
#include "hwr/src/hwr/api/v1/impl/engine_impl.h"
#include "hwr/src/hwr/api/v1/impl/ink_context_impl.h"
#include "hwr/src/hwr/geometry/geometry.h"
#include "hwr/src/hwr/geometry/raster.h"

namespace varnel {
namespace hwr {
namespace {

constexpr char kGestureRecognizerImplSource[] = "gesture_recognizer_impl";
// A macro rather than a function, so that the logged line number and function name are those of
// the place that logs.
#define GR_LOG(level, ...) \
  ::varnel::LogPrint((level), kGestureRecognizerImplSource, __LINE__, __func__, __VA_ARGS__)

// Side of the square the ring histogram is drawn in, in pixels.
constexpr int kBox = 50;
constexpr int kCentre = kBox / 2;
// Histogram cell increment.
constexpr float kCount = 100.0f;

}  // namespace

const char GestureRecognizerImpl::kModelEntry[] = "gesture_rf.bin";

GestureRecognizer* GestureRecognizer::Create(const Engine* engine) {
  if (!IsEngineReady(engine)) return nullptr;
  return NewObject<GestureRecognizerImpl>();
}

void GestureRecognizer::Destroy(GestureRecognizer* recognizer) { delete recognizer; }

bool GestureRecognizerImpl::loaded() const {
  ScopedLock lock(*this);
  return loaded_;
}

Result LoadGestureModel(RandomForest* model, const DataBlock& block) {
  DataBlockStream stream(block);
  return model->Load(stream) ? kSuccess : kFailure;
}

// The lock is held through the package lookup and the parsing, so a Run on another thread waits
// and sees either the previous model or the complete new one.
bool GestureRecognizerImpl::Load(const std::string& path) {
  ScopedLock lock(*this);
  try {
    boost::shared_ptr<Resource> package;
    if (!LibraryResourceManager().Get(DirectoryUtils::CheckError(path), &package) ||
        package == nullptr || package->data == nullptr) {
      return false;
    }
    const auto it = package->data->find(kModelEntry);
    if (it == package->data->end() || it->second == nullptr) {
      GR_LOG(kLogError, "File open error:%s\n", kModelEntry);
      return false;
    }
    // A rejected stream leaves the model that was loaded before.
    RandomForest model;
    if (LoadGestureModel(&model, *it->second) != kSuccess) return false;
    model_ = std::move(model);
    loaded_ = true;
    return true;
  } catch (const std::exception& e) {
    GR_LOG(kLogError, "exception while loading: %s\n", e.what());
    return false;
  }
}

bool GestureRecognizerImpl::Run(const InkContext* ink, GestureType* type) {
  if (ink == nullptr || type == nullptr) return false;
  ScopedLock lock(*this);
  try {
    // Copying locks the ink only for as long as the copy takes; classification then works on
    // private data while the ink may go on changing.
    InkContextImpl copy(*static_cast<const InkContextImpl*>(ink));
    if (!loaded_) return false;
    TraceBase<Point> trace;
    // False when the entries could not all be copied, so a shortened trace is never classified.
    if (!copy.GetTrace(&trace)) return false;
    return ClassifyGesture(model_, trace, type) == kSuccess;
  } catch (const std::exception& e) {
    GR_LOG(kLogError, "exception while classifying: %s\n", e.what());
    return false;
  }
}

Result ClassifyGesture(const RandomForest& model, const TraceBase<Point>& trace,
                       GestureType* type) {
  size_t strokes = 0;
  // A stroke ends at an attribute entry with an odd y, and the last entry closes a stroke whatever
  // it is, so an unterminated stroke counts too. Two points, an odd attribute and two more points
  // give 2 strokes and therefore no gesture.
  for (size_t i = 0; i < trace.Size(); ++i) {
    const Point& p = trace[i];
    if (i + 1 == trace.Size() || (TraceBase<Point>::IsAttrib(p) && (p.y & 1) != 0)) ++strokes;
  }
  if (strokes > 1 || IsDotTrace(trace)) {
    *type = kNoGesture;
    return kSuccess;
  }
  std::vector<float> features;
  if (GestureRecognizerImpl::ExtractFeatures(trace, &features) != kSuccess) return kFailure;
  *type = static_cast<GestureType>(model.Predict(features));
  return kSuccess;
}

// The vector must arrive empty, because the ring histogram addresses it from position 0. Its
// length varies with the ink: one direction value is added per step between neighbouring points,
// and one closed-shape mark per entry that module publishes.
Result GestureRecognizerImpl::ExtractFeatures(const TraceBase<Point>& trace,
                                              std::vector<float>* features) {
  if (trace.Empty()) return kFailure;
  // The working copy carries about 40 points evenly spaced along the strokes;
  // the resampling's result is ignored, as a failed resampling leaves the
  // copy as written.
  TraceBase<Point> copy(trace);
  NormalizeTimeSpace resample;
  resample.target_point_count_ = 40;
  resample.Run(&copy, nullptr);
  ExtractSizeAndRingFeatures(copy, features);
  ExtractDirectionFeatures(copy, features);
  ExtractShapeFeatures(copy, features);
  ExtractTurnFeatures(copy, features);
  // Turns are measured a second time on the trace as written, since resampling to evenly spaced
  // points can smooth or shift sharp corners.
  ExtractTurnFeatures(trace, features);
  return kSuccess;
}

void GestureRecognizerImpl::FitToBox(TraceBase<Point>* trace, int size, bool wide) {
  // Scale to the box width (wide ink) or height, then move the bounding box
  // to the origin.
  NormalizeSpace fit;
  fit.target_rect_ = Rect{0, 0, size, size};
  fit.option_ = wide ? NormalizeSpace::kScaleToWidth : NormalizeSpace::kScaleToHeight;
  fit.Run(trace, nullptr);
  int64_t min_x = INT64_MAX;
  int64_t min_y = INT64_MAX;
  for (const Point& p : *trace) {
    // The y of an attribute entry holds flag bits, not a position; moving it would change where
    // strokes end.
    if (TraceBase<Point>::IsAttrib(p)) continue;
    min_x = std::min<int64_t>(min_x, p.x);
    min_y = std::min<int64_t>(min_y, p.y);
  }
  // No point was found, so there is no box to move.
  if (min_x == INT64_MAX) return;
  for (Point& p : *trace) {
    if (TraceBase<Point>::IsAttrib(p)) continue;
    p.x = static_cast<int32_t>(p.x - min_x);
    p.y = static_cast<int32_t>(p.y - min_y);
  }
}

bool GestureRecognizerImpl::ExtractSizeAndRingFeatures(const TraceBase<Point>& trace,
                                                       std::vector<float>* features) {
  // The differences are taken in 64 bits, since the two sides of a box may lie further apart than
  // a 32-bit integer can hold.
  const Rect b = TraceBase<Point>::GetBound(trace.GetRange());
  const float w = static_cast<float>(int64_t{b.right} - b.left);
  const float h = static_cast<float>(int64_t{b.bottom} - b.top);
  // Sizes are percentages of the 50-pixel box and come from the trace before fitting: a width of
  // 30 gives 60.
  features->push_back(w * 100.0f / kBox);
  features->push_back(h * 100.0f / kBox);

  TraceBase<Point> scaled(trace);
  // The longer side is the one fitted, so the shorter side stays within the box as well; equal
  // sides are fitted by height.
  FitToBox(&scaled, kBox, w > h);
  features->insert(features->end(), 64, 0.0f);

  StrokeImage image;
  image.width = kBox;
  image.height = kBox;
  image.pixels.Resize(kBox * kBox, false);
  const StrokeRanges ranges(scaled, -1);
  DrawTrace(scaled, ranges, &image, false, 2);
  for (int r = 0; r < kBox; ++r) {
    for (int c = 0; c < kBox; ++c) {
      if (!image.pixels[static_cast<size_t>(r * kBox + c)]) continue;
      const int dr = r - kCentre;
      const int dc = c - kCentre;
      // The distance is cut to a whole number before the ring is chosen. An offset of 3 rows and 4
      // columns gives 5, which is ring 1; pixels beyond 25, towards the corners of the square, are
      // not counted.
      const int d = static_cast<int>(std::sqrt(static_cast<double>(dr * dr + dc * dc)));
      if (d > kCentre) continue;
      const int ring = d <= 3 ? 0 : d <= 6 ? 1 : d <= 13 ? 2 : 3;
      int angle = Math::Atan2(kCentre - r, kCentre - c);
      if (angle < 0) angle += 360;
      const int a = (angle + 90) % 360;
      // Sixteen sectors of 22.5 degrees, computed in integers by scaling both sides by 100. An
      // angle of -45 becomes 315, then 45 after the quarter turn, and 4500 / 2250 gives sector 2.
      // The largest value, 359, gives 15, so the index never passes 16 * 3 + 15 = 63.
      const int sector = a * 100 / 2250;
      // Positions count from the start of the whole vector, so the two size
      // values take counts too and the last two appended zeros stay 0.
      (*features)[static_cast<size_t>(16 * ring + sector)] += kCount;
    }
  }
  return true;
}

bool GestureRecognizerImpl::ExtractDirectionFeatures(const TraceBase<Point>& trace,
                                                     std::vector<float>* features) {
  // Start of the eight histogram cells. They are addressed by index because the loop keeps
  // appending behind them, which may move the vector's storage.
  const size_t n = features->size();
  features->insert(features->end(), 8, 0.0f);
  for (size_t i = 0; i + 1 < trace.Size(); ++i) {
    const Point& p = trace[i];
    const Point& q = trace[i + 1];
    if (TraceBase<Point>::IsAttrib(p) || TraceBase<Point>::IsAttrib(q)) continue;
    // y grows downwards in the ink, so it is negated to make upward strokes give positive angles.
    const float dy = -static_cast<float>(int64_t{q.y} - p.y);
    const float dx = static_cast<float>(int64_t{q.x} - p.x);
    const float angle = std::atan2(dy, dx) * 180.0f / static_cast<float>(M_PI);
    int bin = 0;
    // Each bin spans 45 degrees around a multiple of 45: a step of (10, -10) has the angle 45 and
    // falls into bin 1. Leftward steps lie where the angle jumps between 180 and -180, so bin 4
    // has to test both ends. Two equal neighbouring points give an angle of zero and count in bin
    // 0.
    if (angle > 157.5f || angle <= -157.5f) {
      bin = 4;
    } else if (angle > 112.5f) {
      bin = 3;
    } else if (angle > 67.5f) {
      bin = 2;
    } else if (angle > 22.5f) {
      bin = 1;
    } else if (angle > -22.5f) {
      bin = 0;
    } else if (angle > -67.5f) {
      bin = 7;
    } else if (angle > -112.5f) {
      bin = 6;
    } else {
      bin = 5;
    }
    (*features)[n + static_cast<size_t>(bin)] += kCount;
    // Besides the histogram, the bins are kept in writing order, so the model also sees the
    // sequence of directions.
    features->push_back(static_cast<float>(bin));
  }
  return true;
}

bool GestureRecognizerImpl::ExtractShapeFeatures(const TraceBase<Point>& trace,
                                                 std::vector<float>* features) {
  // The feature modules only read the trace; their Run takes it writable.
  TraceBase<Point>* ink = const_cast<TraceBase<Point>*>(&trace);
  StrokeSegments strokes(trace, 1);
  DataMap data;
  // Results are ignored: a module that fails publishes nothing, and what is
  // missing reads as none.
  SegmentBound().Run(ink, &strokes, &data);
  CrossPoint().Run(ink, &strokes, &data);
  const auto* crossings = data.FindModuleData<CrossPoint::DataType>("CrossPoint");
  // Pushed before the closed-shape marks, so the count keeps its place in front of a list whose
  // length varies.
  features->push_back(crossings == nullptr ? 0.0f : static_cast<float>(crossings->Size()));
  OverLap().Run(ink, &strokes, &data);
  TraceLength().Run(ink, &strokes, &data);
  NormalizeValue().Run(ink, &strokes, &data);
  ClosedShape().Run(ink, &strokes, &data);
  // Without published marks nothing is appended, not even zeros, and the turn values that follow
  // move forward.
  if (const auto* marks = data.FindModuleData<ClosedShape::DataType>("ClosedShape")) {
    for (int mark : *marks) features->push_back(static_cast<float>(mark));
  }
  return true;
}

bool GestureRecognizerImpl::ExtractTurnFeatures(const TraceBase<Point>& trace,
                                                std::vector<float>* features) {
  // Writing direction at every point, stroke by stroke (0 at a stroke's last
  // point), from the Slope module.
  StrokeSegments strokes(trace, 1);
  DataMap data;
  Slope().Run(const_cast<TraceBase<Point>*>(&trace), &strokes, &data);
  const Slope::DataType* slope = data.FindModuleData<Slope::DataType>("Slope");
  static const Slope::DataType kNone;
  const Slope::DataType& angles = slope == nullptr ? kNone : *slope;
  int count = 0;
  int64_t sum = 0;
  for (size_t i = 1; i < angles.Size(); ++i) {
    int d = std::abs(angles[i] - angles[i - 1]);
    // Directions wrap at 360, so the shorter way round is taken: 350 and 10 differ by 340, which
    // becomes 20 and is no sharp turn, while 10 and 120 differ by 110 and count.
    if (d > 180 && (angles[i] > 180 || angles[i - 1] > 180)) d = 360 - d;
    if (d > 90) {
      ++count;
      sum += d;
    }
  }
  features->push_back(static_cast<float>(count));
  // The mean is 0 when there is no sharp turn, which avoids dividing by zero.
  features->push_back(count == 0 ? 0.0f : static_cast<float>(sum) / static_cast<float>(count));
  return true;
}

}  // namespace hwr
}  // namespace varnel
