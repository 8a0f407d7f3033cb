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

// Least-squares line through the centres of a run of strokes that are not
// small, its right end and their mean height.
struct StrokeRun {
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
  // Lines whose boxes overlap leave strokes that reach into the
  // neighbouring line on the wrong side of a seam.
  ReviseLineGroups(h, boxes, centres, &groups);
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
  auto usable = [&](int s) {
    return IsValidStroke(s, boxes) && static_cast<size_t>(s) < centres.Size();
  };
  // Mean height by which the strokes of `later` that are not small lie
  // below the line of `earlier`; 0 when it has none.
  auto mean_below = [&](const StrokeRun& earlier, const StrokeRun& later) {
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
    std::vector<StrokeRun> runs(1);
    for (int s : group) {
      StrokeRun& run = runs.back();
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
        // Back to the left by more than 1.5h: a short line above a longer
        // one starts its next line less far to the left.
        const bool back = 2 * int64_t{b.left} < 2 * run.right - 3 * int64_t{h};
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
      const StrokeRun& earlier = runs[k - 1];
      const double below = mean_below(earlier, runs[k]);
      if (earlier.n > 0 && runs[k].n > 0 &&
          (below <= 0.5 * h || below <= 0.6 * earlier.height / earlier.n)) {
        StrokeRun& into = runs[k - 1];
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
    for (const StrokeRun& run : runs) {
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

bool BasicLineSegmenter::ReviseLineGroups(int h, const MutableArray<Rect>& boxes,
                                          const MutableArray<Point>& centres,
                                          MutableArray<MutableArray<int>>* groups) {
  if (h <= 0 || groups->Size() < 2) return false;
  const size_t strokes = std::min(boxes.Size(), centres.Size());
  auto usable = [&](int s) { return s >= 0 && static_cast<size_t>(s) < strokes; };
  // Body strokes carry a line: neither small marks nor flat bars and dashes.
  auto body = [&](int s) {
    if (!usable(s)) return false;
    const Rect& b = boxes[static_cast<size_t>(s)];
    return !IsSmallStroke(b, h) && 3 * (int64_t{b.bottom} - b.top) > h;
  };
  auto centre = [&](int s) { return centres[static_cast<size_t>(s)]; };

  // The group of every usable stroke (SIZE_MAX: in none); strokes the
  // boxes do not cover stay in their groups as they are.
  std::vector<size_t> owner(strokes, SIZE_MAX);
  MutableArray<MutableArray<int>> others;  // per group, its strokes without a box
  auto take = [&]() {
    std::fill(owner.begin(), owner.end(), SIZE_MAX);
    others.Clear();
    others.Resize(groups->Size());
    for (size_t g = 0; g < groups->Size(); ++g) {
      for (int s : (*groups)[g]) {
        if (usable(s)) {
          owner[static_cast<size_t>(s)] = g;
        } else {
          others[g].PushBack(s);
        }
      }
    }
  };
  // Rebuilds the groups from the owners, strokes ascending, empty ones
  // dropped.
  auto give_back = [&]() {
    MutableArray<MutableArray<int>> rebuilt;
    rebuilt.Resize(groups->Size());
    for (size_t s = 0; s < strokes; ++s) {
      if (owner[s] != SIZE_MAX) rebuilt[owner[s]].PushBack(static_cast<int>(s));
    }
    for (size_t g = 0; g < rebuilt.Size(); ++g) {
      for (int s : others[g]) rebuilt[g].PushBack(s);
      std::sort(rebuilt[g].begin(), rebuilt[g].end());
    }
    *groups = rebuilt;
    RemoveEmptyGroups(groups);
  };

  // A group's centre line, fitted twice: the second time without the body
  // strokes lying more than half their mean height off the first line.
  struct Line {
    StrokeRun fit;
    double left = 0, right = 0;  // extent of the fitted strokes' centres
    bool Has() const { return fit.n > 0; }
    double Height() const { return fit.height / fit.n; }
  };
  auto fit_line = [&](const MutableArray<int>& group) {
    StrokeRun first;
    for (int s : group) {
      if (body(s)) first.Add(centre(s), boxes[static_cast<size_t>(s)]);
    }
    Line line;
    if (first.n == 0) return line;
    for (int s : group) {
      if (!body(s)) continue;
      const Point c = centre(s);
      if (std::abs(c.y - first.At(c.x, h)) > 0.5 * first.height / first.n) continue;
      if (line.fit.n == 0) line.left = line.right = c.x;
      line.left = std::min<double>(line.left, c.x);
      line.right = std::max<double>(line.right, c.x);
      line.fit.Add(c, boxes[static_cast<size_t>(s)]);
    }
    if (line.fit.n == 0) {
      line.fit = first;
      line.left = line.right = first.sx / first.n;
    }
    return line;
  };

  bool changed = false;
  for (int round = 0; round < 8 && groups->Size() >= 2; ++round) {
    take();
    bool moved = false;
    std::vector<Line> fits;
    for (const MutableArray<int>& g : *groups) fits.push_back(fit_line(g));
    // The line nearest to (x, y) among the groups other than `except` that
    // have a line, its distance in `distance`; SIZE_MAX when none reaches
    // x (within 2h of the ends of its fitted strokes) unless `anywhere`.
    auto nearest = [&](double x, double y, size_t except, bool anywhere, double* distance) {
      size_t best = SIZE_MAX;
      for (size_t o = 0; o < fits.size(); ++o) {
        if (o == except || !fits[o].Has()) continue;
        if (!anywhere && (x < fits[o].left - 2.0 * h || x > fits[o].right + 2.0 * h)) continue;
        const double d = std::abs(y - fits[o].fit.At(x, h));
        if (best == SIZE_MAX || d < *distance) {
          best = o;
          *distance = d;
        }
      }
      return best;
    };
    auto group_of = [&](int s) { return usable(s) ? owner[static_cast<size_t>(s)] : SIZE_MAX; };

    // A group of marks and bars only (a letter's crossbar, a dash or an
    // underline cut off by a seam) joins the nearer of the lines of the
    // strokes written just before and just after it (the letter it belongs
    // to), else the line nearest to it.
    for (size_t g = 0; g < groups->Size(); ++g) {
      const MutableArray<int>& group = (*groups)[g];
      if (fits[g].Has() || group.Empty()) continue;
      double x = 0, y = 0, n = 0;
      for (int s : group) {
        if (!usable(s)) continue;
        x += centre(s).x;
        y += centre(s).y;
        n += 1;
      }
      if (n == 0) continue;
      x /= n;
      y /= n;
      size_t to = SIZE_MAX;
      double d = 0;
      for (const int s : {group[0] - 1, group[group.Size() - 1] + 1}) {
        const size_t o = group_of(s);
        if (o == SIZE_MAX || o == g || !fits[o].Has()) continue;
        const double e = std::abs(y - fits[o].fit.At(x, h));
        if (to == SIZE_MAX || e < d) {
          to = o;
          d = e;
        }
      }
      if (to == SIZE_MAX) to = nearest(x, y, g, true, &d);
      if (to == SIZE_MAX) continue;
      for (int s : group) {
        if (usable(s)) owner[static_cast<size_t>(s)] = to;
      }
      for (int s : others[g]) others[to].PushBack(s);
      others[g].Clear();
      moved = true;
    }
    // Two groups along one line (a seam went round the start or the end
    // of a line whose boxes overlap the next): their lines meet within
    // 0.6 of a stroke height where they overlap, or at their facing ends.
    // A group joins at most one other in a round.
    if (!moved) {
      std::vector<size_t> into(groups->Size(), SIZE_MAX);
      for (size_t a = 0; a < groups->Size(); ++a) {
        for (size_t b = a + 1; b < groups->Size(); ++b) {
          if (!fits[a].Has() || !fits[b].Has() || into[a] != SIZE_MAX || into[b] != SIZE_MAX) {
            continue;
          }
          const double xa =
              std::clamp((fits[b].left + fits[b].right) / 2, fits[a].left, fits[a].right);
          const double xb =
              std::clamp((fits[a].left + fits[a].right) / 2, fits[b].left, fits[b].right);
          const double gap = std::abs(fits[a].fit.At(xa, h) - fits[b].fit.At(xb, h));
          if (gap < 0.6 * std::min(fits[a].Height(), fits[b].Height())) {
            into[b] = a;
            into[a] = a;
            moved = true;
          }
        }
      }
      for (size_t s = 0; s < strokes; ++s) {
        if (owner[s] != SIZE_MAX && into[owner[s]] != SIZE_MAX) owner[s] = into[owner[s]];
      }
      for (size_t b = 0; b < into.size(); ++b) {
        if (into[b] == SIZE_MAX || into[b] == b) continue;
        for (int s : others[b]) others[into[b]].PushBack(s);
        others[b].Clear();
      }
    }
    // A body stroke lying far off its own group's line and near another's
    // goes to that line, and the marks written right after it (before the
    // next body stroke) with it.
    if (!moved) {
      const std::vector<size_t> before = owner;
      for (size_t s = 0; s < strokes; ++s) {
        const size_t g = before[s];
        const int stroke = static_cast<int>(s);
        if (g == SIZE_MAX || !fits[g].Has() || !body(stroke)) continue;
        const Point c = centre(stroke);
        const double own = std::abs(c.y - fits[g].fit.At(c.x, h));
        double other = 0;
        const size_t to = nearest(c.x, c.y, g, false, &other);
        if (to == SIZE_MAX || own <= 0.5 * fits[g].Height() ||
            own - other <= 0.5 * fits[to].Height()) {
          continue;
        }
        owner[s] = to;
        for (size_t t = s + 1; t < strokes && !body(static_cast<int>(t)); ++t) {
          if (before[t] == g) owner[t] = to;
        }
        moved = true;
      }
    }
    if (!moved) break;
    changed = true;
    give_back();
  }

  // A mark (a dot or a bar) written right after a stroke of another line,
  // or, after a move back to the left, right before the next body stroke
  // when that is of another line, and lying over that stroke, no lower
  // than its bottom and at most h above its top, is that letter's dot or
  // bar: it joins the stroke's line.
  if (groups->Size() >= 2) {
    take();
    bool moved = false;
    auto over = [&](size_t t, size_t letter_stroke) {
      const Rect& letter = boxes[letter_stroke];
      const Point c = centre(static_cast<int>(t));
      const int64_t reach = h / 3;
      return c.x >= letter.left - reach && c.x <= letter.right + reach &&
             c.y <= letter.bottom && c.y >= int64_t{letter.top} - h;
    };
    size_t next_body = 0;  // the first body stroke after t, `strokes` for none
    for (size_t t = 0; t < strokes; ++t) {
      if (body(static_cast<int>(t)) || owner[t] == SIZE_MAX) continue;
      if (t > 0 && owner[t - 1] != SIZE_MAX && owner[t - 1] != owner[t] && over(t, t - 1)) {
        owner[t] = owner[t - 1];
        moved = true;
        continue;
      }
      next_body = std::max(next_body, t + 1);
      while (next_body < strokes && !body(static_cast<int>(next_body))) ++next_body;
      // Before the next body stroke only after a move back to the left (a
      // new line begun with a bar or a quote), not beside the stroke before.
      const bool back = t > 0 && centre(static_cast<int>(t)).x < int64_t{boxes[t - 1].left} - h;
      if (back && next_body < strokes && owner[next_body] != SIZE_MAX &&
          owner[next_body] != owner[t] && over(t, next_body)) {
        owner[t] = owner[next_body];
        moved = true;
      }
    }
    if (moved) {
      changed = true;
      give_back();
    }
  }
  if (!changed) return false;
  // Top first: by each group's line at the middle of the ink.
  double lo = 0, hi = 0;
  bool any = false;
  for (size_t s = 0; s < strokes; ++s) {
    const double x = centre(static_cast<int>(s)).x;
    lo = any ? std::min(lo, x) : x;
    hi = any ? std::max(hi, x) : x;
    any = true;
  }
  MutableArray<std::pair<double, size_t>> order;
  for (size_t g = 0; g < groups->Size(); ++g) {
    const Line line = fit_line((*groups)[g]);
    double y = 0;
    if (line.Has()) {
      y = line.fit.At((lo + hi) / 2, h);
    } else {
      double n = 0;
      for (int s : (*groups)[g]) {
        if (usable(s)) {
          y += centre(s).y;
          n += 1;
        }
      }
      y = n > 0 ? y / n : 0.0;
    }
    order.PushBack({y, g});
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  MutableArray<MutableArray<int>> sorted;
  for (const auto& o : order) sorted.PushBack((*groups)[o.second]);
  *groups = sorted;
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
