// The last step of the basic line segmenter: every stroke goes to the slot
// between the two seams around its centre; the slots are tidied and become
// text lines, top first, the strokes of a line in input order.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hwr/src/hwr/line_segmenter/basic_line_segmenter.h"

namespace varnel {
namespace hwr {
namespace {

bool IsSmallStroke(const Rect& box, int h) {
  return 3 * (int64_t{box.right} - box.left) <= h && 3 * (int64_t{box.bottom} - box.top) <= h;
}

bool IsValidStroke(int s, const MutableArray<Rect>& boxes) {
  return s >= 0 && static_cast<size_t>(s) < boxes.Size();
}

// A group is small when every stroke of it is small.
bool IsSmallGroup(const MutableArray<int>& group, int h, const MutableArray<Rect>& boxes) {
  for (int s : group) {
    if (IsValidStroke(s, boxes) && !IsSmallStroke(boxes[static_cast<size_t>(s)], h)) return false;
  }
  return true;
}

// Union of the boxes of a group's strokes.
Rect GroupBox(const MutableArray<int>& group, const MutableArray<Rect>& boxes) {
  Rect u{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int s : group) {
    if (!IsValidStroke(s, boxes)) continue;
    const Rect& b = boxes[static_cast<size_t>(s)];
    u.left = std::min(u.left, b.left);
    u.top = std::min(u.top, b.top);
    u.right = std::max(u.right, b.right);
    u.bottom = std::max(u.bottom, b.bottom);
  }
  return u;
}

// Merges group `from` into group `into` and removes `from`.
void MergeAndRemove(MutableArray<MutableArray<int>>* groups, size_t from, size_t into) {
  BasicLineSegmenter::MergeStrokeGroup((*groups)[from], &(*groups)[into]);
  groups->Erase(from, 1);
}

}  // namespace

bool BasicLineSegmenter::BuildLinesFromSeparators(const TraceBase<Point>& ink,
                                                  const TraceBase<Point>& working,
                                                  const TraceBase<Point>& chains,
                                                  const MutableArray<MutableArray<int>>& separators,
                                                  int h, std::vector<TraceLine>* lines) {
  const StrokeRanges strokes(working, -1);
  MutableArray<Rect> boxes;
  boxes.Reserve(strokes.Size());
  for (const ConstRange& r : strokes) boxes.PushBack(Trace::GetBound(r));

  MutableArray<MutableArray<int>> groups;
  groups.Resize(separators.Size() + 1);
  AssignStrokesToSeparators(separators, chains, &groups);
  RefineStrokeGroups(h, boxes, &groups);
  // Seams miss lines that come close or touch; the writing order still shows
  // where each line began. Pieces that turn out to lie side by side on one
  // line are joined again.
  MutableArray<Point> centres;
  StrokeCentres(chains, &centres);
  if (SplitAtLineReturns(h, boxes, centres, &groups)) {
    RefineStrokeGroups(h, boxes, &groups);
  } else if (separators.Empty()) {
    // No seam and no line return: the whole ink, as it came, is one line.
    return MakeSingleLine(ink, lines);
  }
  return BuildTraceLines(groups, ink, lines);
}

void BasicLineSegmenter::StrokeCentres(const TraceBase<Point>& chains,
                                       MutableArray<Point>* centres) {
  centres->Clear();
  for (const Point& p : chains) {
    if (!Trace::IsAttrib(p)) centres->PushBack(p);
  }
}

bool BasicLineSegmenter::SplitAtLineReturns(int h, const MutableArray<Rect>& boxes,
                                            const MutableArray<Point>& centres,
                                            MutableArray<MutableArray<int>>* groups) {
  if (h <= 0) return false;
  // Least-squares line through the centres of a run's strokes that are not
  // small, its right end and their mean height.
  struct Run {
    MutableArray<int> strokes;
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, height = 0;
    int64_t right = INT64_MIN;
    void Add(const Point& c, const Rect& b) {
      const double x = c.x, y = c.y;
      n += 1;
      sx += x;
      sy += y;
      sxx += x * x;
      sxy += x * y;
      height += static_cast<double>(b.bottom) - b.top;
      right = std::max<int64_t>(right, b.right);
    }
    // The line's y at x: the mean when the centres spread too little in x
    // to give a direction, and a slope of at most 0.2 otherwise.
    double At(double x, int h) const {
      const double mx = sx / n, my = sy / n;
      const double vx = sxx / n - mx * mx;
      if (n < 3 || vx < 4.0 * h * h) return my;
      const double slope = std::clamp((sxy / n - mx * my) / vx, -0.2, 0.2);
      return my + slope * (x - mx);
    }
  };
  auto usable = [&](int s) {
    return IsValidStroke(s, boxes) && static_cast<size_t>(s) < centres.Size();
  };
  // Mean height by which the strokes of `later` that are not small lie
  // below the line of `earlier`; 0 when it has none.
  auto mean_below = [&](const Run& earlier, const Run& later) {
    double sum = 0;
    int n = 0;
    for (int s : later.strokes) {
      if (!usable(s) || IsSmallStroke(boxes[static_cast<size_t>(s)], h)) continue;
      const Point& c = centres[static_cast<size_t>(s)];
      sum += c.y - earlier.At(c.x, h);
      ++n;
    }
    return n > 0 ? sum / n : 0.0;
  };
  bool split = false;
  MutableArray<MutableArray<int>> out;
  for (const MutableArray<int>& group : *groups) {
    std::vector<Run> runs(1);
    for (int s : group) {
      Run& run = runs.back();
      if (!usable(s)) {
        run.strokes.PushBack(s);
        continue;
      }
      const Rect& b = boxes[static_cast<size_t>(s)];
      const Point& c = centres[static_cast<size_t>(s)];
      const bool small = IsSmallStroke(b, h);
      if (!small && run.n > 0) {
        const double centre_line = run.At(c.x, h);
        const double below = c.y - centre_line;
        const bool back = int64_t{b.left} < run.right - 2 * int64_t{h};
        // The stroke lies wholly below the line of the strokes before it (a
        // taller word of the same line, written later, reaches above it).
        if (back && b.top > centre_line && below > 0.5 * h && below > 0.6 * run.height / run.n) {
          runs.emplace_back();
        }
      }
      runs.back().strokes.PushBack(s);
      if (!small) runs.back().Add(c, b);
    }
    // A piece whose strokes lie, taken together, hardly below the line of
    // the piece before it belongs to that line: one stroke of a word put
    // down later at its left was lower than the rest.
    size_t k = 1;
    while (k < runs.size()) {
      const Run& earlier = runs[k - 1];
      const double below = mean_below(earlier, runs[k]);
      if (earlier.n > 0 && runs[k].n > 0 &&
          (below <= 0.5 * h || below <= 0.6 * earlier.height / earlier.n)) {
        Run& into = runs[k - 1];
        for (int s : runs[k].strokes) {
          into.strokes.PushBack(s);
          if (usable(s) && !IsSmallStroke(boxes[static_cast<size_t>(s)], h)) {
            into.Add(centres[static_cast<size_t>(s)], boxes[static_cast<size_t>(s)]);
          }
        }
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(k));
      } else {
        ++k;
      }
    }
    split = split || runs.size() > 1;
    for (const Run& run : runs) {
      if (!run.strokes.Empty()) out.PushBack(run.strokes);
    }
  }
  if (!split) return false;
  // Top first: by the mean centre of each group's strokes.
  MutableArray<std::pair<double, size_t>> order;
  for (size_t g = 0; g < out.Size(); ++g) {
    double y = 0;
    size_t n = 0;
    for (int s : out[g]) {
      if (static_cast<size_t>(s) < centres.Size()) {
        y += centres[static_cast<size_t>(s)].y;
        ++n;
      }
    }
    order.PushBack({n > 0 ? y / static_cast<double>(n) : 0.0, g});
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  groups->Clear();
  for (const auto& o : order) groups->PushBack(out[o.second]);
  return true;
}

bool BasicLineSegmenter::AssignStrokesToSeparators(
    const MutableArray<MutableArray<int>>& separators, const TraceBase<Point>& chains,
    MutableArray<MutableArray<int>>* groups) {
  if (groups->Size() < separators.Size() + 1) groups->Resize(separators.Size() + 1);
  const size_t last_slot = separators.Size();
  int k = 0;
  for (const ConstRange& chain : StrokeRanges(chains, 1)) {
    for (const Point& centre : chain) {
      if (Trace::IsAttrib(centre)) continue;
      const int stroke = k++;
      if (separators.Empty()) {
        (*groups)[0].PushBack(stroke);
        continue;
      }
      // Row of seam i in the centre's column; centres lie inside the
      // image, the clamp only guards seams of another width.
      auto row = [&](size_t i) {
        const MutableArray<int>& seam = separators[i];
        if (seam.Empty()) return INT32_MIN;
        const int64_t x = std::clamp<int64_t>(centre.x, 0, static_cast<int64_t>(seam.Size()) - 1);
        return seam[static_cast<size_t>(x)];
      };
      const int y = centre.y;
      size_t slot = SIZE_MAX;
      if (y < row(0)) {
        slot = 0;
      } else if (y >= row(last_slot - 1)) {
        slot = last_slot;
      } else {
        for (size_t i = 1; i < last_slot; ++i) {
          if (row(i - 1) <= y && y < row(i)) {
            slot = i;
            break;
          }
        }
      }
      // Seams that cross at this column leave the stroke in no slot.
      if (slot != SIZE_MAX) (*groups)[slot].PushBack(stroke);
    }
  }
  return true;
}

bool BasicLineSegmenter::RefineStrokeGroups(int h, const MutableArray<Rect>& boxes,
                                            MutableArray<MutableArray<int>>* groups) {
  RemoveEmptyGroups(groups);
  if (groups->Size() <= 1) return true;

  // Slots of small marks only (dots, accents) join the slot below.
  size_t i = 0;
  while (i + 1 < groups->Size()) {
    if (IsSmallGroup((*groups)[i], h, boxes)) {
      MergeStrokeGroup((*groups)[i], &(*groups)[i + 1]);
      groups->Erase(i, 1);  // the merged group now stands at i
    } else {
      ++i;
    }
  }
  // ... and a last one joins the slot above.
  if (groups->Size() >= 2 && IsSmallGroup((*groups)[groups->Size() - 1], h, boxes)) {
    MergeAndRemove(groups, groups->Size() - 1, groups->Size() - 2);
  }

  // Slots that sit side by side on one line are joined, top pair first.
  while (groups->Size() > 1) {
    size_t g = 0;
    while (g + 1 < groups->Size() && !AreSideBySide((*groups)[g], (*groups)[g + 1], h, boxes)) ++g;
    if (g + 1 >= groups->Size()) return true;
    MergeAndRemove(groups, g + 1, g);
  }
  return true;
}

bool BasicLineSegmenter::AreSideBySide(const MutableArray<int>& a, const MutableArray<int>& b,
                                       int h, const MutableArray<Rect>& boxes) {
  const Rect A = GroupBox(a, boxes);
  const Rect B = GroupBox(b, boxes);
  if (A.left > A.right || B.left > B.right) return false;  // a group without strokes
  const int64_t gx = int64_t{std::max(A.left, B.left)} - std::min(A.right, B.right) - 1;
  const int64_t gy = int64_t{std::max(A.top, B.top)} - std::min(A.bottom, B.bottom);
  const int64_t dy = ((int64_t{A.bottom} + A.top) - (int64_t{B.bottom} + B.top)) / 2;
  const int64_t dx = ((int64_t{A.left} + A.right) - (int64_t{B.left} + B.right)) / 2;
  return 2 * gx > -int64_t{h} && gy <= 1 && 4 * std::llabs(dy) < std::llabs(dx);
}

void BasicLineSegmenter::RemoveEmptyGroups(MutableArray<MutableArray<int>>* groups) {
  size_t i = 0;
  while (i < groups->Size()) {
    if ((*groups)[i].Empty()) {
      groups->Erase(i, 1);
    } else {
      ++i;
    }
  }
}

void BasicLineSegmenter::MergeStrokeGroup(const MutableArray<int>& source,
                                          MutableArray<int>* destination) {
  for (int s : source) destination->PushBack(s);
  std::sort(destination->begin(), destination->end());
}

}  // namespace hwr
}  // namespace varnel
