#include "hwr/src/hwr/preprocessor/stroke_spans.h"

namespace varnel {
namespace hwr {

std::vector<StrokeSpan> CutStrokes(const TraceBase<Point>& trace) {
  using Trace = TraceBase<Point>;
  std::vector<StrokeSpan> spans;
  const size_t n = trace.Size();
  if (n == 0) return spans;
  const Point* data = trace.Data();
  StrokeSpan current;
  const auto count = [&](size_t i) {
    if (!Trace::IsAttrib(data[i])) ++current.points;
  };
  count(0);
  if (n == 1) {
    // A lone mark closes nothing and holds no point.
    if (current.points != 0) spans.push_back(StrokeSpan{0, 1, 1});
    return spans;
  }
  for (size_t i = 1; i < n; ++i) {
    if (Trace::IsAttrib(data[i]) && (data[i].y & 1) != 0) {
      current.end = i;
      spans.push_back(current);
      current = StrokeSpan{i + 1, i + 1, 0};
      continue;
    }
    count(i);
    if (i == n - 1) {
      // The last stroke has no closing mark: its last entry belongs to it.
      current.end = n;
      spans.push_back(current);
    }
  }
  return spans;
}

void AppendStrokeSpan(const TraceBase<Point>& source, const StrokeSpan& span, bool zero_third,
                      TraceBase<Point>* out) {
  for (size_t i = span.first; i < span.end && i < source.Size(); ++i) {
    Point p = source[i];
    // Only a trace's first entry can be a stroke-end mark inside a span;
    // copied elsewhere it would end a stroke of its own.
    if (TraceBase<Point>::IsAttrib(p) && (p.y & 1) != 0) continue;
    if (zero_third) p.z = 0;
    out->PushBack(p);
  }
  out->PushBackAttrib(1);
}

std::vector<unsigned int> StrokeOfEveryPoint(const TraceBase<Point>& trace,
                                             const std::vector<StrokeSpan>& spans) {
  std::vector<unsigned int> stroke_of_point;
  for (size_t s = 0; s < spans.size(); ++s) {
    for (size_t i = spans[s].first; i < spans[s].end && i < trace.Size(); ++i) {
      if (!TraceBase<Point>::IsAttrib(trace[i])) {
        stroke_of_point.push_back(static_cast<unsigned int>(s));
      }
    }
  }
  return stroke_of_point;
}

}  // namespace hwr
}  // namespace varnel
