/*
 * Derives direction, turning-point, overlap, band-distance and dot records from a line's segments
 * and publishes each under its own key in the data map. The modules share no state of their own
 * and are linked only through that map. The overlap, distance and dot modules read the
 * "SegmentBound" boxes, and the distance module may also read "BaseLine", so those records must be
 * published first. The direction and turning-point modules work from the points alone.
 */
#include "hwr/src/hwr/feature_extractor/stroke_features.h"

#include <algorithm>
#include <vector>

#include "hwr/src/hwr/feature_extractor/baseline.h"
#include "hwr/src/hwr/feature_extractor/feature_util.h"
#include "hwr/src/hwr/feature_extractor/line_bands.h"
#include "hwr/src/hwr/feature_extractor/segmentbound.h"
#include "hwr/src/hwr/geometry/geometry.h"

namespace varnel {
namespace hwr {
namespace {

constexpr char kStrokeFeaturesSource[] = "feature_extractor/stroke_features";

// Turning-point marks of one direction (-1: maxima of y, 1: minima).
std::vector<bool> TurningPoints(const StrokeSegments& segments, size_t points, int d) {
  // The direction d selects which sign of the y step arms the flag and which one fires a mark. For
  // d = -1 and y values 0, 5, 5, 3, the step +5 arms it, the level step changes nothing, and the
  // step -2 marks index 2, the last point of the plateau.
  std::vector<bool> marks(points, false);
  size_t position = 0;
  for (const auto& range : segments) {
    const size_t c = feature::SegmentPointCount(range);
    // A turn needs a step away and a step back, hence at least three points.
    if (c > 2) {
      bool flag = false;
      const Point* p = range.first;
      for (size_t k = 1; k < c; ++k) {
        const int64_t e = int64_t{p[k].y} - p[k - 1].y;
        const bool away = d < 0 ? e > 0 : e < 0;
        const bool back = d < 0 ? e < 0 : e > 0;
        if (away) {
          flag = true;
        } else if (back && flag) {
          // The turn lies at the point before the step back. The bound matters because the marks
          // are sized from the trace, while the positions are counted from the segments.
          if (position + k - 1 < marks.size()) marks[position + k - 1] = true;
          // Disarming gives one mark per turn; another step away is needed before the next.
          flag = false;
        }
      }
    }
    // Short segments advance the position too, which keeps later marks aligned with the running
    // point index.
    position += c;
  }
  return marks;
}

}  // namespace

Result SlopeStroke::Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) {
  if (segments == nullptr || data == nullptr)
    return FEATURE_RUN_FAILURE(kStrokeFeaturesSource, kInvalidArgument);
  return feature::GuardRun(kStrokeFeaturesSource, __LINE__, [&] {
    DataType record;
    if (trace != nullptr) {
      const size_t points = feature::CountTracePoints(*trace);
      if (points > 0) record.Reserve(std::max(points, segments->Size()));
    }
    for (const auto& range : *segments) {
      if (range.Empty()) {
        record.PushBack(90);
        continue;
      }
      const Point& f = *range.first;
      const Point& l = *(range.last - 1);
      // The differences are narrowed to 32 bits as the angle takes them.
      record.PushBack(GetDirectionAngle(static_cast<int>(static_cast<int64_t>(l.y) - f.y),
                                        static_cast<int>(static_cast<int64_t>(l.x) - f.x)));
    }
    data->SetModuleData<DataType>("SlopeStroke", record);
    return kSuccess;
  });
}

Result LocalMinMaxima::Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) {
  if (trace == nullptr || segments == nullptr || data == nullptr) {
    return FEATURE_RUN_FAILURE(kStrokeFeaturesSource, kInvalidArgument);
  }
  return feature::GuardRun(kStrokeFeaturesSource, __LINE__, [&] {
    const size_t points = feature::CountTracePoints(*trace);
    const std::vector<bool> maxima = TurningPoints(*segments, points, -1);
    const std::vector<bool> minima = TurningPoints(*segments, points, 1);
    DataType record;
    if (points > 0) record.Reserve(points);
    // The two marks exclude each other, since a maximum needs a falling y step after the point and
    // a minimum a rising one; the order of the tests does not matter.
    for (size_t k = 0; k < points; ++k) record.PushBack(maxima[k] ? -1 : (minima[k] ? 1 : 0));
    data->SetModuleData<DataType>("LocalMinMaxima", record);
    return kSuccess;
  });
}

int32_t OverLapValue::Value(const Rect& a, const Rect& b) {
  if (a.left >= b.right || a.right <= b.left) return 0;
  // For x ranges 0..10 and 6..26 the shared part is 6..10 and the narrower width 10, which gives
  // 40. The 64-bit type keeps the widths and the product with 100 from overflowing.
  const int64_t lo = std::max(a.left, b.left);
  const int64_t hi = std::min(a.right, b.right);
  const int64_t w = std::min(int64_t{b.right} - b.left, int64_t{a.right} - a.left);
  // A box without width, such as a vertical stroke at x = 5 inside 0..10, counts as fully covered;
  // this test also prevents a division by zero.
  if (w == 0 || lo == hi) return 100;
  return static_cast<int32_t>((hi - lo) * 100 / w);
}

Result OverLapValue::Run(TraceBase<Point>* /*trace*/, StrokeSegments* segments, DataMap* data) {
  if (segments == nullptr || data == nullptr)
    return FEATURE_RUN_FAILURE(kStrokeFeaturesSource, kInvalidArgument);
  const auto* boxes = data->FindModuleData<SegmentBound::DataType>("SegmentBound");
  const size_t n = segments->Size();
  if (boxes == nullptr || boxes->Size() < n)
    return FEATURE_RUN_FAILURE(kStrokeFeaturesSource, kInvalidArgument);
  return feature::GuardRun(kStrokeFeaturesSource, __LINE__, [&] {
    DataType record;
    if (n > 0) record.Reserve(n);
    MutableArray<Data> list;
    for (size_t i = 0; i < n; ++i) {
      list.Clear();
      for (size_t j = 0; j < n; ++j) {
        if (j == i) continue;
        const int32_t v = Value((*boxes)[i], (*boxes)[j]);
        // The percentage is truncated, so an overlap of less than one percent comes out as 0 and
        // is left out like no overlap.
        if (v != 0) list.PushBack(Data{static_cast<int32_t>(j), v});
      }
      record.PushBack(list);  // the copy holds exactly the list's entries
    }
    data->SetModuleData<DataType>("OverLapValue", record);
    return kSuccess;
  });
}

Result BaseApartLength::Run(TraceBase<Point>* trace, StrokeSegments* segments, DataMap* data) {
  if (trace == nullptr || segments == nullptr || data == nullptr) {
    return FEATURE_RUN_FAILURE(kStrokeFeaturesSource, kInvalidArgument);
  }
  const auto* boxes = data->FindModuleData<SegmentBound::DataType>("SegmentBound");
  if (boxes == nullptr) return FEATURE_RUN_FAILURE(kStrokeFeaturesSource, kInvalidArgument);
  const size_t b = boxes->Size();
  // One box per stroke ends the run successfully with nothing published. This is tested before the
  // band is looked up, so such a line does not need "BaseLine".
  if (b == feature::CountStrokes(*trace)) return kSuccess;
  const auto* band = data->FindModuleData<BaseLine::DataType>("BaseLine");
  if (band == nullptr) return FEATURE_RUN_FAILURE(kStrokeFeaturesSource, kInvalidArgument);
  const size_t n = segments->Size();
  if (n == b) return kSuccess;
  return feature::GuardRun(kStrokeFeaturesSource, __LINE__, [&] {
    DataType record;
    record.Reserve(n);
    for (size_t i = 0; i < n; ++i) {
      int64_t distance = 0;
      if (i < b) {
        const Rect& box = (*boxes)[i];
        // With a band of 100..200, a box ending at 80 gives -20 and a box starting at 230 gives
        // 30; a box reaching into the band keeps 0.
        if (box.bottom < band->top) {
          distance = int64_t{box.bottom} - band->top;
        } else if (box.top > band->bottom) {
          distance = int64_t{box.top} - band->bottom;
        }
      }
      // The difference of two 32-bit coordinates can exceed 32 bits, so it is clamped before
      // narrowing.
      record.PushBack(static_cast<int>(std::clamp<int64_t>(distance, INT32_MIN, INT32_MAX)));
    }
    data->SetModuleData<DataType>("BaseApartLength", record);
    return kSuccess;
  });
}

Result DigitDot::Run(TraceBase<Point>* /*trace*/, StrokeSegments* segments, DataMap* data) {
  if (segments == nullptr || data == nullptr)
    return FEATURE_RUN_FAILURE(kStrokeFeaturesSource, kInvalidArgument);
  const auto* boxes = data->FindModuleData<SegmentBound::DataType>("SegmentBound");
  return feature::GuardRun(kStrokeFeaturesSource, __LINE__, [&] {
    DataType record;
    if (boxes == nullptr) {
      // No boxes: no stroke can be told to be a dot.
      _ParseResultWithLogging(kInvalidArgument, kLogError, kStrokeFeaturesSource, __LINE__, "Run");
      for (size_t i = 0; i < segments->Size(); ++i) record.PushBack(false);
      data->SetModuleData<DataType>("DigitDot", record);
      return kSuccess;
    }
    if (!segments->Empty()) record.Reserve(segments->Size());
    int32_t lowest = 0;
    // The largest bottom is the lowest ink on the page, because y grows downward.
    for (const Rect& box : *boxes) lowest = std::max(lowest, box.bottom);
    const int32_t half = lowest >> 1;
    for (size_t i = 0; i < boxes->Size(); ++i) {
      const size_t points = i < segments->Size() ? feature::SegmentPointCount((*segments)[i]) : 0;
      // With a lowest y of 101, half is 50: a box must start at 51 or more to pass, and a top of
      // exactly 50 does not.
      record.PushBack((*boxes)[i].top > half && points <= 4);
    }
    data->SetModuleData<DataType>("DigitDot", record);
    return kSuccess;
  });
}

}  // namespace hwr
}  // namespace varnel
