/*
 * Measures the typical stroke height of an ink and turns strokes into TraceLine objects.
 * MakeSingleLine appends one line for the whole ink, while BuildTraceLines makes one line per
 * group of stroke numbers. Both number strokes as StrokeRanges splits the ink, so groups passed in
 * must use that numbering.
 */
#include "hwr/src/hwr/line_segmenter/trace_line.h"

#include <algorithm>
#include <utility>

#include "hwr/src/hwr/geometry/geometry.h"

namespace varnel {
namespace hwr {

int GetAverageStrokeHeight(const TraceBase<Point>& trace) {
  if (!trace.Empty()) {
    const StrokeRanges strokes(trace, 1);
    const size_t n = strokes.Size();
    if (n > 1) {
      std::vector<int64_t> heights;
      heights.reserve(n);
      for (const ConstRange& r : strokes) {
        const Rect b = Trace::GetBound(r);
        heights.push_back(int64_t{b.bottom} - b.top);
      }
      std::sort(heights.begin(), heights.end());
      int64_t sum = 0;
      // Averages only the taller half, so dots and dashes do not pull the value down. Heights 2,
      // 10, 30 and 40 give (30 + 40) / 2 = 35; for an odd count the middle one is included.
      for (size_t i = n / 2; i < n; ++i) sum += heights[i];
      const int64_t mean = sum / static_cast<int64_t>(n - n / 2);
      if (mean != 0) return static_cast<int>(mean);
    }
  }
  // Reached for an empty trace, a single stroke, or a mean of 0 from flat strokes.
  const Rect whole = Trace::GetBound(trace.GetRange());
  return static_cast<int>(static_cast<int64_t>(whole.bottom) - whole.top);
}

bool MakeSingleLine(const TraceBase<Point>& ink, std::vector<TraceLine>* lines) {
  TraceLine line;
  line.trace.Reserve(ink.Size());  // one allocation, not one per 32 entries
  for (const Point& p : ink) {
    if (Trace::IsAttrib(p) && p.y == 0) continue;
    line.trace.PushBack(p);
  }
  if (!ink.Empty()) {
    const StrokeRanges strokes(ink, 1);
    for (unsigned int i = 0; i < strokes.Size(); ++i) line.stroke_indices.push_back(i);
  }
  lines->push_back(std::move(line));
  return true;
}

bool BuildTraceLines(const MutableArray<MutableArray<int>>& groups, const TraceBase<Point>& ink,
                     std::vector<TraceLine>* lines) {
  if (ink.Empty()) return false;
  const TraceBase<Point> copy(ink);
  const StrokeRanges strokes(copy, 1);
  // Lines already present would keep their strokes and get more appended; CutStackedRows passes a
  // fresh vector.
  lines->resize(groups.Size());
  for (size_t k = 0; k < groups.Size(); ++k) {
    TraceLine& line = (*lines)[k];
    size_t entries = 0;
    for (int s : groups[k]) {
      if (s >= 0 && static_cast<size_t>(s) < strokes.Size()) {
        entries += strokes[static_cast<size_t>(s)].Size() + 1;
      }
    }
    line.trace.Reserve(entries);
    for (int s : groups[k]) {
      if (s < 0 || static_cast<size_t>(s) >= strokes.Size()) continue;
      line.stroke_indices.push_back(static_cast<unsigned int>(s));
      for (const Point& p : strokes[static_cast<size_t>(s)]) line.trace.PushBack(p);
      // An empty stroke at the start of a line adds no end mark, though its number is still
      // recorded.
      if (!line.trace.Empty()) line.trace.PushBackAttrib(1);
    }
  }
  return true;
}

}  // namespace hwr
}  // namespace varnel
