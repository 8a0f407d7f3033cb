#include "hwr/src/hwr/line_segmenter/stacked_rows.h"

#include <algorithm>
#include <cstdint>

#include "hwr/src/hwr/geometry/geometry.h"

namespace varnel {
namespace hwr {
namespace {

struct StrokeBox {
  bool has_points = false;
  int64_t left = 0, top = 0, right = 0, bottom = 0;
};

// A row's vertical extent (its body strokes') and its strokes.
struct Row {
  int64_t top = 0, bottom = 0;
  MutableArray<int> strokes;
};

}  // namespace

MutableArray<MutableArray<int>> FindStackedRows(const TraceBase<Point>& ink, int gap_percent) {
  MutableArray<MutableArray<int>> one;
  const StrokeRanges ranges(ink, 1);
  // Out of memory: no rows, which the caller reads as nothing to cut.
  if (!one.Resize(1)) return one;
  for (size_t s = 0; s < ranges.Size(); ++s) one[0].PushBack(static_cast<int>(s));
  if (ranges.Size() < 2) return one;
  const int64_t h = GetAverageStrokeHeight(ink);
  if (h <= 0) return one;

  std::vector<StrokeBox> boxes(ranges.Size());
  for (size_t s = 0; s < ranges.Size(); ++s) {
    StrokeBox& b = boxes[s];
    for (const Point& p : ranges[s]) {
      if (Trace::IsAttrib(p)) continue;
      if (!b.has_points) {
        b = {true, p.x, p.y, p.x, p.y};
        continue;
      }
      b.left = std::min<int64_t>(b.left, p.x);
      b.right = std::max<int64_t>(b.right, p.x);
      b.top = std::min<int64_t>(b.top, p.y);
      b.bottom = std::max<int64_t>(b.bottom, p.y);
    }
  }
  // A body stroke carries a row: neither a small mark nor a flat bar or dash.
  auto body = [&](const StrokeBox& b) {
    const bool small = 3 * (b.right - b.left) <= h && 3 * (b.bottom - b.top) <= h;
    return b.has_points && !small && 3 * (b.bottom - b.top) > h;
  };
  std::vector<size_t> bodies;
  for (size_t s = 0; s < boxes.size(); ++s) {
    if (body(boxes[s])) bodies.push_back(s);
  }
  if (bodies.empty()) return one;
  std::stable_sort(bodies.begin(), bodies.end(),
                   [&](size_t a, size_t b) { return boxes[a].top < boxes[b].top; });
  const int64_t reach = h * gap_percent / 100;
  std::vector<Row> rows;
  std::vector<size_t> row_of(boxes.size(), SIZE_MAX);
  for (size_t s : bodies) {
    const StrokeBox& b = boxes[s];
    if (rows.empty() || b.top > rows.back().bottom + reach) {
      rows.push_back({b.top, b.bottom, {}});
    } else {
      rows.back().bottom = std::max(rows.back().bottom, b.bottom);
    }
    row_of[s] = rows.size() - 1;
  }
  if (rows.size() < 2) return one;

  // Every other stroke with points goes to the row nearest to its centre:
  // the rows are disjoint and ordered, so the first row not ending above
  // the centre and the one before it are the only candidates.
  for (size_t s = 0; s < boxes.size(); ++s) {
    const StrokeBox& b = boxes[s];
    if (!b.has_points || row_of[s] != SIZE_MAX) continue;
    const int64_t centre = (b.top + b.bottom) / 2;
    const auto below = std::lower_bound(rows.begin(), rows.end(), centre,
                                        [](const Row& r, int64_t y) { return r.bottom < y; });
    size_t r = static_cast<size_t>(below - rows.begin());
    if (r == rows.size()) {
      r = rows.size() - 1;
    } else if (centre < rows[r].top && r > 0 &&
               centre - rows[r - 1].bottom <= rows[r].top - centre) {
      r = r - 1;
    }
    row_of[s] = r;
  }
  for (size_t s = 0; s < row_of.size(); ++s) {
    if (row_of[s] == SIZE_MAX && s > 0) row_of[s] = row_of[s - 1];
  }
  for (size_t s = row_of.size(); s-- > 0;) {
    if (row_of[s] == SIZE_MAX) row_of[s] = s + 1 < row_of.size() ? row_of[s + 1] : 0;
  }
  for (size_t s = 0; s < row_of.size(); ++s) rows[row_of[s]].strokes.PushBack(static_cast<int>(s));

  MutableArray<MutableArray<int>> out;
  for (const Row& row : rows) {
    if (!row.strokes.Empty()) out.PushBack(row.strokes);
  }
  return out.Size() >= 2 ? out : one;
}

bool CutStackedRows(const TraceBase<Point>& ink, std::vector<TraceLine>* lines) {
  if (lines->size() != 1 || ink.Empty()) return false;
  const std::vector<unsigned int>& held = lines->front().stroke_indices;
  const size_t strokes = StrokeRanges(ink, 1).Size();
  if (held.size() != strokes) return false;
  for (size_t s = 0; s < held.size(); ++s) {
    if (held[s] != s) return false;
  }
  const MutableArray<MutableArray<int>> rows = FindStackedRows(ink, kStackedRowGapPercent);
  if (rows.Size() < 2) return false;
  std::vector<TraceLine> cut;
  if (!BuildTraceLines(rows, ink, &cut)) return false;
  lines->swap(cut);
  return true;
}

}  // namespace hwr
}  // namespace varnel
