#include "hwr/src/hwr/feature_extractor/charwidth.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "hwr/src/hwr/feature_extractor/feature_util.h"

namespace varnel {
namespace hwr {
namespace {

constexpr char kCharwidthSource[] = "feature_extractor/charwidth";

int SaturateToInt(int64_t v) { return static_cast<int>(std::min<int64_t>(v, INT32_MAX)); }

int Sign(int64_t v) { return (v > 0) - (v < 0); }

// Walks the pieces of the trace along which neither x nor y turns back,
// keeping the largest extent of any piece and the widths of the pieces that
// are large enough and not too flat or too thin.
class PieceMeter {
 public:
  explicit PieceMeter(std::vector<int>* widths) : widths_(widths) {}

  void Measure(const TraceBase<Point>& trace) {
    const size_t n = trace.Size();
    if (n < 2) return;
    size_t start = 0;
    int64_t last_dx = 0;
    int64_t last_dy = 0;
    for (size_t i = 1; i < n; ++i) {
      const Point& cur = trace[i];
      const Point& prev = trace[i - 1];
      if (!TraceBase<Point>::IsAttrib(cur)) {
        // A piece never starts on an attribute entry: one before the first
        // point of a stroke moves the start onto that point.
        if (start < n && TraceBase<Point>::IsAttrib(trace[start]) && start + 1 == i) start = i;
        if (start + 1 == i) {
          last_dx = int64_t{cur.x} - prev.x;
          last_dy = int64_t{cur.y} - prev.y;
          continue;
        }
        if (TraceBase<Point>::IsAttrib(prev)) continue;
        const int64_t dx = int64_t{cur.x} - prev.x;
        const int64_t dy = int64_t{cur.y} - prev.y;
        if (Sign(dx) * Sign(last_dx) < 0 || Sign(dy) * Sign(last_dy) < 0) {
          if (start != i) Close(trace, start, i - 1);
          start = i - 1;
        }
        if (dx != 0) last_dx = dx;
        if (dy != 0) last_dy = dy;
      } else {
        if ((cur.y & 1) == 0) continue;
        if (start != i) Close(trace, start, i - 1);
        start = i + 1;
      }
    }
  }

  int64_t largest_extent() const { return largest_; }

 private:
  // Piece from entry `first` to entry `last`. Attribute entries carry no
  // position: the piece ends at the last point before them.
  void Close(const TraceBase<Point>& trace, size_t first, size_t last) {
    if (first >= trace.Size() || TraceBase<Point>::IsAttrib(trace[first])) return;
    while (last > first && TraceBase<Point>::IsAttrib(trace[last])) --last;
    const int64_t w = std::llabs(int64_t{trace[last].x} - trace[first].x);
    const int64_t h = std::llabs(int64_t{trace[last].y} - trace[first].y);
    largest_ = std::max({largest_, w, h});
    if ((w >= 8 || h >= 8) && h <= 4 * w && w <= 4 * h) widths_->push_back(SaturateToInt(w));
  }

  std::vector<int>* widths_;
  int64_t largest_ = 0;
};

}  // namespace

Result CharWidth::Compute(const TraceBase<Point>& trace, DataType* record) {
  PieceMeter meter(&record->widths);
  meter.Measure(trace);

  record->confidence = 0;
  record->char_width = SaturateToInt(3 * meter.largest_extent() / 4);
  std::vector<int>& widths = record->widths;
  if (widths.empty()) {
    widths.push_back(record->char_width);
    return kSuccess;
  }
  std::sort(widths.begin(), widths.end());
  const size_t n = widths.size();
  const size_t first = n > 4 ? 1 : 0;
  const size_t end = n > 4 ? n - 1 : n;
  int64_t sum = 0;
  for (size_t i = first; i < end; ++i) sum += widths[i];
  const int64_t mean = sum / static_cast<int64_t>(end - first);
  const float scaled = static_cast<float>(mean) * 1.6f;
  record->char_width = scaled >= 2147483647.0f ? INT32_MAX : static_cast<int>(scaled);
  record->confidence = n > 8 ? 2 : (n >= 4 ? 1 : 0);
  return kSuccess;
}

Result CharWidth::Run(TraceBase<Point>* trace, StrokeSegments* /*segments*/, DataMap* data) {
  if (trace == nullptr || data == nullptr)
    return FEATURE_RUN_FAILURE(kCharwidthSource, kInvalidArgument);
  return feature::GuardRun(kCharwidthSource, __LINE__, [&] {
    DataType record;
    Compute(*trace, &record);
    data->SetModuleData<DataType>("CharWidth", record);
    return kSuccess;
  });
}

}  // namespace hwr
}  // namespace varnel
