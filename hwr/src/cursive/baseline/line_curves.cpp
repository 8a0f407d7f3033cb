// Baseline and midline curves: one y per entry of the input copy, a moving
// average of the polyline through the sorted candidates; the flat fallback
// curves; the medians of body height and line heights; and the scoring of a
// fitted pair of curves against the turning points.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "hwr/src/cursive/baseline/baseline_detector.h"
#include "hwr/src/hwr/geometry/geometry.h"

namespace varnel {
namespace hwr {
namespace cursive {

namespace {

inline int CurvesX(const Trace& t, int i) { return t[static_cast<size_t>(i)].x; }
inline int CurvesY(const Trace& t, int i) { return t[static_cast<size_t>(i)].y; }

Point CurvesEntry(int x, int y) {
  Point p;
  p.x = x;
  p.y = y;
  return p;
}

// Polyline vertices of one window; short windows stay on the stack, whose
// vertices are left unset until written (a curve asks for one window per
// point).
struct Vertex {
  int x;
  int y;
};

// Holds n vertices, up to 64 inline and more on the heap. n alone decides the storage, so
// operator[] and ok() agree on it for the object's whole life.
class Polyline {
 public:
  explicit Polyline(size_t n) : n_(n) {
    if (n > kInline) heap_.Resize(n);
  }
  Vertex& operator[](size_t i) { return n_ > kInline ? heap_[i] : inline_[i]; }
  bool ok() const { return n_ <= kInline || heap_.Size() == n_; }

 private:
  static constexpr size_t kInline = 64;
  size_t n_;
  Vertex inline_[kInline];
  MutableArray<Vertex> heap_;
};

// The line through a and b at x. With a at (10,100), b at (20,130) and x = 14 it gives 100 + 4 *
// 30 / 10 = 112. The span is at least 1, so two candidates with the same x cause no division by
// zero.
int Interpolate(const Extremum& a, const Extremum& b, int x) {
  const int64_t span = std::max(1, b.x - a.x);
  return static_cast<int>(a.y + (static_cast<int64_t>(x - a.x) * (b.y - a.y)) / span);
}

// A line's y at a point depends on the point's x alone. A curve over many
// points that share few x values (a long stroke, a scribble) works out each
// x once: the values are kept in a table over the points' x range when that
// range is no wider than the points and kMaxXs.
class LineYByX {
 public:
  static constexpr int64_t kMaxXs = 65536;

  explicit LineYByX(const Trace& a) {
    int max_x = 0;
    const int64_t points = PenXRange(a, static_cast<int>(a.Size()), &min_x_, &max_x);
    const int64_t span = int64_t{max_x} - min_x_ + 1;
    if (points > 0 && span <= std::min(points, kMaxXs)) {
      y_.resize(static_cast<size_t>(span));
      known_.assign(static_cast<size_t>(span), false);
    }
  }

  // The y at x, from `compute` the first time x is asked for.
  template <class Compute>
  int At(int x, Compute compute) {
    // Reuse holds only while the list and w behind compute stay the same, so each curve builds its
    // own table. x must lie in the range found by the constructor, as the index is not checked.
    if (y_.empty()) return compute();
    const size_t k = static_cast<size_t>(int64_t{x} - min_x_);
    if (!known_[k]) {
      y_[k] = compute();
      known_[k] = true;
    }
    return y_[k];
  }

 private:
  int min_x_ = 0;
  std::vector<int> y_;
  std::vector<bool> known_;
};

// Equal x values count as ordered, and so does an empty list. The curve builders call this once
// per list, because the answer selects binary search or linear scan for all their points.
bool InXOrder(const ExtremumList& list) {
  for (size_t j = 1; j < list.Size(); ++j) {
    if (list[j].x < list[j - 1].x) return false;
  }
  return true;
}

}  // namespace

int BaselineDetector::GetLineYAt(const Trace& a, const ExtremumList& list, int i, int w) const {
  return GetLineYAt(a, list, i, w, InXOrder(list));
}

// Averages the polyline through the list over [x - w, x + w] by summing trapezoids and dividing by
// the width; beyond the list the line runs on flat at the first or last y. The list must not be
// empty, since its end entries are read without a check.
int BaselineDetector::GetLineYAt(const Trace& a, const ExtremumList& list, int i, int w,
                                 bool sorted) const {
  const int x = CurvesX(a, i);
  const int lo = x - w;
  const int hi = x + w;
  const int m = static_cast<int>(list.Size());
  // The window: j0 the last of the leading entries at or left of lo (-1 when
  // none), j1 the first entry after it at or right of hi (m when none).
  int j0 = -1;
  int j1 = m;
  if (sorted) {
    const Extremum* begin = list.Data();
    const Extremum* end = begin + m;
    const Extremum* past = std::upper_bound(
        begin, end, lo, [](int v, const Extremum& e) { return v < e.x; });
    // upper_bound finds the first entry right of lo, so the one before it is j0, or -1. Searching
    // j1 from there on keeps cnt at least 1.
    j0 = static_cast<int>(past - begin) - 1;
    j1 = static_cast<int>(
        std::lower_bound(past, end, hi, [](const Extremum& e, int v) { return e.x < v; }) - begin);
  } else {
    for (int j = 0; j < m && list[static_cast<size_t>(j)].x <= lo; ++j) j0 = j;
    for (int j = j0 + 1; j < m; ++j) {
      if (list[static_cast<size_t>(j)].x >= hi) {
        j1 = j;
        break;
      }
    }
  }
  // The cnt - 1 entries between j0 and j1 plus the two window ends make cnt + 1 vertices. Entries
  // at x 10, 30, 50, 70 with lo = 15 and hi = 65 give j0 = 0, j1 = 3 and four vertices.
  const int cnt = j1 - j0;
  Polyline p(static_cast<size_t>(cnt) + 1);
  if (!p.ok()) return list[0].y;
  int yLo = 0;
  if (j0 == m - 1) {
    yLo = list[static_cast<size_t>(m - 1)].y;
  } else if (j0 == -1) {
    yLo = list[0].y;
  } else {
    yLo = Interpolate(list[static_cast<size_t>(j0)], list[static_cast<size_t>(j0 + 1)], lo);
  }
  int yHi = 0;
  if (j1 == m) {
    yHi = list[static_cast<size_t>(m - 1)].y;
  } else if (j1 == 0) {
    yHi = list[0].y;
  } else {
    yHi = Interpolate(list[static_cast<size_t>(j1 - 1)], list[static_cast<size_t>(j1)], hi);
  }
  p[0] = Vertex{std::max(lo, bound_.left), yLo};
  p[static_cast<size_t>(cnt)] = Vertex{std::min(hi, bound_.right), yHi};
  for (int j = 1; j < cnt; ++j) {
    const Extremum& e = list[static_cast<size_t>(j0 + j)];
    p[static_cast<size_t>(j)] = Vertex{e.x, e.y};
  }
  // Points that share an x are replaced at both ends of their run by their
  // mean, so the area below them counts their average.
  for (int s = 0; s < cnt;) {
    int e = s;
    int64_t sum = p[static_cast<size_t>(s)].y;
    while (e + 1 <= cnt && p[static_cast<size_t>(e + 1)].x == p[static_cast<size_t>(s)].x) {
      ++e;
      sum += p[static_cast<size_t>(e)].y;
    }
    if (e > s) {
      // Vertices inside the run need no change because they only border zero-width trapezoids.
      // With y 10, 40 and 70 at one x, both ends become 40.
      const int mean = static_cast<int>(sum / (e - s + 1));
      p[static_cast<size_t>(s)].y = mean;
      p[static_cast<size_t>(e)].y = mean;
    }
    s = e + 1;
  }
  const int width = p[static_cast<size_t>(cnt)].x - p[0].x;
  // A zero width, as with w = 0, would divide by zero below; the first y already holds the mean of
  // its run.
  if (width == 0) return p[0].y;
  int64_t area = 0;
  for (int j = 1; j <= cnt; ++j) {
    area += static_cast<int64_t>(p[static_cast<size_t>(j)].y + p[static_cast<size_t>(j - 1)].y) *
            (p[static_cast<size_t>(j)].x - p[static_cast<size_t>(j - 1)].x);
  }
  // The loop sums twice the area, so it is halved once at the end. Vertices (0,10), (10,20),
  // (20,20) give 300 + 400 = 700, then 350, and 350 / 20 = 17.
  area >>= 1;
  return static_cast<int>(area / width);
}

// Writes one entry per entry of a, stroke ends included with y 0, so that the curve can be indexed
// like a. Without candidates the line is flat at the bottom bound.
void BaselineDetector::BuildBaselineCurve(const Trace& a, const ExtremumList& lower, int w,
                                          Trace* c) const {
  c->Clear();
  c->Reserve(a.Size());  // one entry per entry of a, without regrowing
  const bool sorted = InXOrder(lower);
  LineYByX line(a);
  for (int i = 0; i < static_cast<int>(a.Size()); ++i) {
    const int x = CurvesX(a, i);
    if (IsStrokeEnd(a, i)) {
      c->PushBack(CurvesEntry(x, 0));
    } else if (lower.Empty()) {
      c->PushBack(CurvesEntry(x, bound_.bottom));
    } else {
      c->PushBack(CurvesEntry(x, line.At(x, [&] { return GetLineYAt(a, lower, i, w, sorted); })));
    }
  }
}

// Needs the finished baseline curve c. Two or more upper candidates give a moving average, a
// single one gives the baseline shifted to pass through it, and none gives a flat line.
void BaselineDetector::BuildMidlineCurve(const Trace& a, const ExtremumList& upper, int w,
                                         const Trace& c, Trace* d) const {
  d->Clear();
  d->Reserve(std::min(a.Size(), c.Size()));
  const int n = static_cast<int>(std::min(a.Size(), c.Size()));
  int flat = 0;
  if (upper.Empty()) {
    int minC = 32767;
    for (int i = 0; i < n; ++i) {
      // Stroke ends hold y 0 in c and would win the minimum, so they are skipped.
      if (!IsStrokeEnd(a, i)) minC = std::min(minC, CurvesY(c, i));
    }
    // A third of the way down from the top bound to the highest baseline point: top 100 and minC
    // 190 give 67 + 63 = 130.
    flat = (2 * bound_.top + 1) / 3 + (minC + 1) / 3;
  }
  const bool sorted = InXOrder(upper);
  LineYByX line(a);
  for (int i = 0; i < n; ++i) {
    if (IsStrokeEnd(a, i)) {
      d->PushBack(CurvesEntry(CurvesX(a, i), 0));
      continue;
    }
    int y = flat;
    if (upper.Size() >= 2) {
      y = line.At(CurvesX(a, i), [&] { return GetLineYAt(a, upper, i, w, sorted); });
    } else if (upper.Size() == 1) {
      const Extremum& u = upper[0];
      y = CurvesY(c, i) - CurvesY(c, u.source) + u.y;
    }
    d->PushBack(CurvesEntry(CurvesX(a, i), y));
  }
}

// Replaces both curves by constant lines. The wide form moves them outside the box by its height,
// at least 12. Otherwise base is the median of the lower candidates, or the bottom bound for fewer
// than two, and mid lies two thirds of the box height above it, but not above the top bound.
void BaselineDetector::BuildFallbackLines(const Trace& a, Trace* c, Trace* d, int* base, int* mid,
                                          int* xh, int* n, bool wide, const ExtremumList& lower) {
  const int bh = bound_.bottom - bound_.top;
  if (wide) {
    const int h = std::max(12, bh);
    *base = bound_.bottom + h;
    *mid = bound_.top - h;
  } else {
    if (lower.Size() > 1) {
      MutableArray<int> ys;
      for (const Extremum& e : lower) ys.PushBack(e.y);
      *base = GetMedian(ys);
    } else {
      *base = bound_.bottom;
    }
    *mid = std::max(*base - (2 * bh + 1) / 3, bound_.top);
  }
  c->Clear();
  d->Clear();
  c->Reserve(a.Size());
  d->Reserve(a.Size());
  for (int i = 0; i < static_cast<int>(a.Size()); ++i) {
    const bool end = IsStrokeEnd(a, i);
    c->PushBack(CurvesEntry(CurvesX(a, i), end ? 0 : *base));
    d->PushBack(CurvesEntry(CurvesX(a, i), end ? 0 : *mid));
  }
  *xh = *base - *mid;
  *n = BuildXOrder(a);
}

// Takes medians over samples of the two curves, visited through order_. Each median is taken on
// its own, so xh need not equal base - mid. With n below 1 the outputs keep their old values.
void BaselineDetector::MeasureLines(const Trace& a, const ExtremumList& upper,
                                    const ExtremumList& lower, int n, int* xh, int* mid, int* base,
                                    const Trace& c, const Trace& d) const {
  if (n < 1) return;
  auto xAt = [&](int position) { return CurvesX(a, order_[static_cast<size_t>(position)]); };
  int first = 0;
  int last = n - 1;
  if (upper.Size() >= 2 && lower.Size() >= 2) {
    const int xs = std::min(upper[0].x, lower[0].x);
    const int xe = std::max(upper[upper.Size() - 1].x, lower[lower.Size() - 1].x);
    // The samples are limited to the stretch between the outermost candidates of both lists. n - 1
    // stands when no position reaches xs.
    first = n - 1;
    for (int p = 0; p < n; ++p) {
      if (xAt(p) >= xs) {
        first = p;
        break;
      }
    }
    last = first;
    if (xAt(first) < xe) {
      last = n - 1;
      for (int p = first + 1; p < n; ++p) {
        if (xAt(p) >= xe) {
          last = p;
          break;
        }
      }
    }
  }
  const int count = last - first + 1;
  MutableArray<int> heights;
  MutableArray<int> bases;
  MutableArray<int> mids;
  auto sample = [&](int position) {
    const size_t p = static_cast<size_t>(order_[static_cast<size_t>(position)]);
    heights.PushBack(c[p].y - d[p].y);
    bases.PushBack(c[p].y);
    mids.PushBack(d[p].y);
  };
  if (count < 50) {
    for (int p = first; p <= last; ++p) sample(p);
  } else {
    const int x0 = xAt(first);
    const int x1 = xAt(last);
    int j = first;
    for (int s = 0; s < 50; ++s) {
      // Targets are evenly spaced in x, so a dense cluster of points gets no extra weight. From x0
      // = 100 to x1 = 600 they are 100, 110 and so on up to 590.
      const int t = x0 + static_cast<int>((static_cast<int64_t>(s) * (x1 - x0)) / 50);
      while (j < last && xAt(j) < t) ++j;
      int choice = j;
      if (j > first && t - xAt(j - 1) < xAt(j) - t) choice = j - 1;
      sample(choice);
      j = choice;
    }
  }
  *xh = GetMedian(heights);
  *base = GetMedian(bases);
  *mid = GetMedian(mids);
}

// True when each of the first k strokes, k being 1 or 2, has shape 2 on the record just before its
// end marker. Without any end marker the answer is true for k = 1 alone.
bool BaselineDetector::StartsWithBarStrokes(int k) const {
  if (k != 1 && k != 2) return false;
  const int n = static_cast<int>(extremumInfo_.Size());
  int e1 = -1;
  for (int i = 0; i < n; ++i) {
    if (extremumInfo_[static_cast<size_t>(i)].type == kStrokeEnd) {
      e1 = i;
      break;
    }
  }
  if (e1 < 0) return k == 1;
  if (e1 == 0 || extremumInfo_[static_cast<size_t>(e1 - 1)].shape != 2) return false;
  if (k == 1) return true;
  for (int i = e1 + 1; i < n; ++i) {
    if (extremumInfo_[static_cast<size_t>(i)].type == kStrokeEnd) {
      return extremumInfo_[static_cast<size_t>(i - 1)].shape == 2;
    }
  }
  return false;
}

// Adds points for turning points that contradict the curves and rewrites marks in extremumInfo_ as
// it goes, so a second call starts from changed marks. The votes are written only when a count
// tips, so the caller must set them beforehand.
int BaselineDetector::ScoreLines(const Trace& a, const Trace& b, const ExtremumList& lower,
                                 int upperCount, int mid, int base, int xh, int* upperVote,
                                 int* lowerVote, bool retried, const Trace& c, const Trace& d) {
  const int points = std::min({pointCount_, static_cast<int>(a.Size()),
                               static_cast<int>(c.Size()), static_cast<int>(d.Size())});
  int span = 0;
  for (int i = 0; i < points; ++i) {
    if (IsStrokeEnd(a, i)) continue;
    span = std::max(span, std::max(CurvesY(a, i) - CurvesY(d, i), CurvesY(c, i) - CurvesY(a, i)));
  }
  // A body height of at most an eighth of span adds 5 points: with span 80, xh 10 does and xh 11
  // does not.
  int score = 8 * xh <= span ? 5 : 0;
  const int w = window_;
  const int n = static_cast<int>(extremumInfo_.Size());
  int lowest = 0;
  int highest = 32767;
  int topRun = 0;
  int topFlag = 0;
  int bottomRun = 0;
  int bottomFlag = 0;
  int first = 1;
  int tops = 0;
  int bottoms = 0;
  int upperAbove = 0;
  int upperBelow = 0;
  int lowerAbove = 0;
  int lowerBelow = 0;
  int strokes = 0;
  bool edgeBottom = false;
  int beginIndex = 0;
  // r.point indexes b, while the curves are indexed by the entries of a; pointMap_ translates
  // between them.
  auto curveAt = [&](const Trace& curve, const ExtremumInformation& r) {
    return curve[static_cast<size_t>(pointMap_[static_cast<size_t>(r.point)])].y;
  };
  // A flag of -1 is a lock: once reset has set it, later reversed records of the stroke no longer
  // count, until the next begin marker puts it back to 0. The run, in contrast, can grow again.
  auto increment = [](int* flag) {
    if (*flag >= 0) ++*flag;
  };
  auto reset = [](int* flag, int* run) {
    *flag = -1;
    *run = 0;
  };
  // Nearest earlier record of the stroke of the given type with a mark (or
  // the stroke's begin marker) gets mark 110.
  auto excludeEarlier = [&](int k, uint8_t type) {
    for (int j = k - 1; j >= 0; --j) {
      ExtremumInformation& q = extremumInfo_[static_cast<size_t>(j)];
      if (q.type == kStrokeBegin || (q.type == type && q.mark != 0)) {
        q.mark = 110;
        return;
      }
    }
  };
  // y of the nearest record of the type with mark 100 before (dir -1) or
  // after (dir 1) record k; false when none.
  auto nearest100 = [&](int k, uint8_t type, int dir, int* y) {
    // The search crosses stroke borders. Records before k already carry the marks this loop
    // rewrote, those after k still carry their earlier ones.
    for (int j = k + dir; j >= 0 && j < n; j += dir) {
      const ExtremumInformation& q = extremumInfo_[static_cast<size_t>(j)];
      if (q.type == type && q.mark == 100) {
        *y = CurvesY(b, q.point);
        return true;
      }
    }
    return false;
  };
  for (int k = 0; k < n; ++k) {
    ExtremumInformation& r = extremumInfo_[static_cast<size_t>(k)];
    if (r.type == kStrokeBegin) {
      lowest = 0;
      highest = 32767;
      topRun = topFlag = bottomRun = bottomFlag = 0;
      first = r.begin == 0 ? 1 : r.begin;
      beginIndex = k;
      continue;
    }
    if (r.type == kUpper) {
      const int yR = CurvesY(b, r.point);
      const int cR = curveAt(c, r);
      const int dR = curveAt(d, r);
      ++tops;
      if (r.shape == 1 || r.shape == 5) highest = std::min(highest, yR);
      // Verdicts are renewed against the current curves: 110 goes back to 100, and 111 becomes 103
      // below the midline or 102 above it, staying 111 when exactly on it.
      if (r.mark == 110) r.mark = 100;
      if (r.mark == 111) {
        if (yR > dR) r.mark = 103;
        if (yR < dR) r.mark = 102;
      }
      if (r.mark == 102 || r.mark == 103 || r.shape == 3) {
        if (yR < dR) ++upperAbove;
        if (yR > dR) ++upperBelow;
      }
      if (r.mark == 103) {
        if (yR < cR && topRun != 0 && IsExposedExtremum(b, extremumInfo_, k, kUpper, 2, w)) {
          r.mark = 110;
          excludeEarlier(k, kUpper);
          ++score;
        } else {
          if (yR < cR) ++topRun;
          increment(&topFlag);
        }
      }
      if (r.mark == 102 || r.mark == 100 || (r.mark == 0 && yR <= mid)) reset(&topFlag, &topRun);
      if (r.mark == 100) {
        if (yR > cR) {
          score += 4;
          r.mark = 111;
        } else {
          const int h = cR - yR;
          // A top is accepted when its height is at least an eighth of span and, unless its shape
          // is 5, half of xh. Otherwise it adds a point if it lies a tenth of xh or more below a
          // neighbouring 100: with xh 40, y 104 against 100 suffices.
          if (!(span <= 8 * h && (r.shape == 5 || xh <= 2 * h))) {
            int yP = 0;
            int yN = 0;
            const int64_t av = nearest100(k, kUpper, -1, &yP) ? 100 * static_cast<int64_t>(yR - yP) : 0;
            const int64_t bv = nearest100(k, kUpper, 1, &yN) ? yR - yN : 0;
            if (av >= 10 * static_cast<int64_t>(xh) || 100 * bv >= 10 * static_cast<int64_t>(xh)) {
              ++score;
              r.mark = 111;
            }
          }
        }
      }
    } else if (r.type == kLower) {
      const int yR = CurvesY(b, r.point);
      const int cR = curveAt(c, r);
      const int dR = curveAt(d, r);
      ++bottoms;
      if (r.shape == 1) lowest = std::max(lowest, yR);
      if (r.mark == 110) r.mark = 100;
      if (r.mark == 111) {
        if (yR < cR) r.mark = 103;
        if (yR > cR) r.mark = 101;
      }
      if (r.mark == 101 || r.mark == 103) {
        if (yR > cR) ++lowerBelow;
        if (yR < cR) ++lowerAbove;
      }
      if (r.mark == 103) {
        // Bottoms need two earlier reversed records below the midline, where tops need one above
        // the baseline. A run of exactly 2 adds 2 points, a longer one 1.
        if (yR > dR && bottomRun > 1 && IsExposedExtremum(b, extremumInfo_, k, kLower, 2, w)) {
          r.mark = 110;
          excludeEarlier(k, kLower);
          score += bottomRun == 2 ? 2 : 1;
        } else {
          if (yR > dR) ++bottomRun;
          increment(&bottomFlag);
        }
      }
      if (r.mark == 100 || r.mark == 101 || (r.mark == 0 && yR >= base)) {
        reset(&bottomFlag, &bottomRun);
      }
      if (r.mark == 100) {
        if (yR < dR) {
          score += 4;
          r.mark = 111;
        } else {
          const int h = yR - dR;
          if (!(span <= 8 * h && xh <= 2 * h)) {
            int yP = 0;
            int yN = 0;
            const int64_t av = nearest100(k, kLower, -1, &yP) ? 100 * static_cast<int64_t>(yP - yR) : 0;
            const int64_t bv = nearest100(k, kLower, 1, &yN) ? yN - yR : 0;
            if (av >= 10 * static_cast<int64_t>(xh) || 100 * bv >= 10 * static_cast<int64_t>(xh)) {
              ++score;
              r.mark = 111;
            }
          }
        }
      }
    } else if (r.type == kStrokeEnd) {
      ++strokes;
      const ExtremumInformation& t = extremumInfo_[static_cast<size_t>(k - 1)];
      if (k - 1 == beginIndex || t.type == kStrokeBegin) continue;
      // A flag is positive only if the stroke has reversed records on that side and no regular
      // one, which would have set it to -1.
      if (!(bottomFlag > 0 || topFlag > 0)) continue;
      const int l = r.end;
      Rect box;
      GetRangeBound(b, first, l, &box);
      const int hh = box.bottom - box.top;
      if (box.right > bound_.right - w && hh < (xh >> 1) && box.right - box.left < hh + (hh >> 1)) {
        continue;
      }
      // Straight or curled strokes keep their marks. They can only set edgeBottom, when the stroke
      // is at least as tall as wide and ends in a bottom more than a quarter of xh above the
      // baseline.
      if (IsStraightRange(b, first, l, 5) ||
          GetCurlDirection(b, extremumInfo_, k, first, l, 5, 16, w) != 0) {
        if (bottomFlag > 0 && t.type == kLower && box.right - box.left <= box.bottom - box.top &&
            curveAt(c, t) - CurvesY(b, t.point) > ((xh + 2) >> 2)) {
          edgeBottom = true;
        }
        continue;
      }
      const int quarter = (base - mid + 2) >> 2;
      const bool spread = retried && lowest - highest > quarter;
      for (int j = k - 1; j > beginIndex; --j) {
        ExtremumInformation& q = extremumInfo_[static_cast<size_t>(j)];
        const int yq = CurvesY(b, q.point);
        // With base 200 and mid 100, the highest top is marked 110 when it lies above y 180, and
        // the lowest bottom when it lies below y 125 while the highest top is below the midline.
        // Three reversed records, or a wide spread on a retry, suffice without this.
        if (q.type == kUpper && yq == highest && topFlag > 0 &&
            (topFlag > 2 || spread || highest < (4 * base) / 5 + mid / 5)) {
          q.mark = 110;
          ++score;
        } else if (q.type == kLower && yq == lowest && bottomFlag > 0 &&
                   (bottomFlag > 2 || spread || (lowest > base / 4 + (3 * mid) / 4 && highest > mid))) {
          q.mark = 110;
          ++score;
        }
      }
    }
  }
  const int nl = static_cast<int>(lower.Size());
  const int u = upperCount;
  // With u = 4 and 7 counted tops above the midline, 7 > 5 adds 2 points and votes -1. The vote 1
  // further down needs upperAbove <= u + 1, so the two cannot both be cast.
  if (upperAbove >= 6 && upperAbove > u + 1) {
    score += upperAbove - u - 1;
    *upperVote = -1;
  }
  const bool tallSingle =
      strokes == 1 && bound_.right - bound_.left <= bound_.bottom - bound_.top;
  if (!tallSingle) {
    if (lowerAbove > nl && lowerBelow <= nl + 1) {
      score += lowerAbove - nl;
      *lowerVote = 1;
    }
    if (upperBelow > u && upperAbove <= u + 1) {
      score += upperBelow - u;
      *upperVote = 1;
    }
    if (lowerAbove <= nl && lowerBelow > nl + 1) {
      score += lowerBelow - nl - 1;
      *lowerVote = -1;
    }
    // Applies when the last lower candidate lies in the left half of the box: with bounds 0 and
    // 400, x 150 leaves 250 > 200. The test of nl guards the index.
    if (tops > 4 && bottoms > 4 && lowerAbove > 1 && nl > 0 &&
        !(bound_.right - lower[static_cast<size_t>(nl - 1)].x <= (bound_.right - bound_.left) >> 1)) {
      score += 2;
    }
  }
  // Requires that both lists are short and that no counted extreme lies on the outer side of its
  // curve.
  if (edgeBottom && u < 6 && nl < 6 && upperAbove == 0 && lowerBelow == 0) score += 100;
  return score;
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
