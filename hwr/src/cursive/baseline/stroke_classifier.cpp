// Stroke shape classes of one detection: lead-ins, end hooks, loops, dots
// and their tops, horizontal bars and the stems they cross, strokes written
// over earlier writing, and detached first or last strokes.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/cursive/baseline/baseline_detector.h"
#include "hwr/src/hwr/geometry/geometry.h"

namespace varnel {
namespace hwr {
namespace cursive {

namespace {

inline int ClassifierX(const Trace& t, int i) { return t[static_cast<size_t>(i)].x; }
inline int ClassifierY(const Trace& t, int i) { return t[static_cast<size_t>(i)].y; }
inline Point Pt(const Trace& t, int i) { return t[static_cast<size_t>(i)]; }
inline Point Pt(int x, int y) {
  Point p;
  p.x = x;
  p.y = y;
  return p;
}

// Index of the begin marker of the stroke that holds record k.
int StrokeBeginIndex(const InfoList& infos, int k) {
  for (int j = k; j >= 0; --j) {
    if (infos[static_cast<size_t>(j)].type == kStrokeBegin) return j;
  }
  // With no begin marker at or before k, the first record stands in for it.
  return 0;
}

bool IsTurning(uint8_t type) { return type == kUpper || type == kLower; }

}  // namespace

// Classify reads these sizes but does not set them, so they must fit the current writing before it
// runs. The record list and the bound are taken from each Classify call instead.
void StrokeClassifier::Setup(int median, int max, int count, int window, uint16_t flags) {
  medianHeight_ = median;
  maxHeight_ = max;
  heightCount_ = count;
  window_ = window;
  flags_ = flags;
}

// Adds to *count without clearing it, so the caller starts it at zero. Tops and bottoms restart at
// each begin marker, and a single stroke with four of either makes the whole result false.
bool StrokeClassifier::CountSimpleStrokes(int* count) const {
  bool simple = true;
  int tops = 0;
  int bottoms = 0;
  for (const ExtremumInformation& r : *infos_) {
    if (r.type == kStrokeBegin) {
      tops = bottoms = 0;
    } else if (r.type == kUpper) {
      ++tops;
    } else if (r.type == kLower) {
      ++bottoms;
    } else if (r.type == kStrokeEnd) {
      ++*count;
      if (tops > 3 || bottoms > 3) simple = false;
    }
  }
  return simple;
}

// Writes the class to the end marker and walks back over the stroke's tops and bottoms, leaving
// the begin marker alone. It replaces earlier classes, so the last call for a stroke wins.
void StrokeClassifier::SetStrokeShape(int endMarker, uint8_t shape) {
  InfoList& infos = *infos_;
  infos[static_cast<size_t>(endMarker)].shape = shape;
  for (int j = endMarker - 1; j >= 0 && infos[static_cast<size_t>(j)].type != kStrokeBegin; --j) {
    if (IsTurning(infos[static_cast<size_t>(j)].type)) infos[static_cast<size_t>(j)].shape = shape;
  }
}

bool StrokeClassifier::IsStemLike(const Trace& trace, int k, int a, int b, int factor) const {
  return IsSteepStraightRange(trace, a, b, factor) ||
         GetCurlDirection(trace, *infos_, k, a, b, factor, 16, window_) != 0;
}

// Reduces the stem at top k to one segment, from the top's end to the start of the following
// bottom or else of the previous record, and the bar to the line between its first and last
// points. *height is written just in the branch for a stroke that ends in this top.
bool StrokeClassifier::IsStemCrossedByBar(const Trace& trace, int k, const Rect& box, int window,
                                          int first, int last, bool proximity,
                                          int* height) const {
  const InfoList& infos = *infos_;
  const int n = static_cast<int>(infos.Size());
  const ExtremumInformation& r = infos[static_cast<size_t>(k)];
  const bool nextIsBottom = k + 1 < n && infos[static_cast<size_t>(k + 1)].type == kLower;
  const int ni = nextIsBottom ? k + 1 : k - 1;
  if (ni < 0 || ni >= n) return false;
  const ExtremumInformation& nr = infos[static_cast<size_t>(ni)];
  const int d = ClassifierX(trace, r.end) - ClassifierX(trace, r.begin);
  const int yR = ClassifierY(trace, r.point);
  const int yN = ClassifierY(trace, nr.point);
  const Point s1a = Pt(ClassifierX(trace, r.end), yR);
  const Point s1b = Pt(ClassifierX(trace, nr.begin), yN);
  const bool crosses = SegmentsIntersect(s1a, s1b, Pt(trace, first), Pt(trace, last));
  if (std::abs(d) < window && k + 1 < n && infos[static_cast<size_t>(k + 1)].type == kStrokeEnd) {
    if (crosses) {
      *height = yN - yR;
      return true;
    }
    const int xR = ClassifierX(trace, r.point);
    // The looser test accepts a stem that the bar does not quite meet: the bar's lower edge lies
    // between the stem's ends and the top is within a window of the bar sideways.
    if (proximity && yR < box.bottom && box.bottom < yN && box.left - window < xR &&
        xR < box.right + window) {
      *height = yN - yR;
      return true;
    }
  }
  // The left side is the point a quarter of the way down the stem, which must lie above the bar's
  // middle. For yR = 100 and yN = 200 it is 100 - 25 + 50 = 125. Accepting here leaves *height as
  // the caller had it.
  if (d < 0 && (yR - ((yR + 2) >> 2)) + ((yN + 2) >> 2) < (box.top + box.bottom) >> 1 && crosses) {
    return true;
  }
  return false;
}

// Besides answering, this marks the top under the dot with shape 5, so a true result changes a
// record of an earlier stroke.
bool StrokeClassifier::IsDotStroke(const Trace& trace, int k, const Rect& box, int size) {
  InfoList& infos = *infos_;
  const int w = box.right - box.left;
  // The box must end above two thirds of the writing's height and stay under a third of size both
  // ways. With a bound from 0 to 90 and size 30, its bottom is below 60 in value and its sides are
  // under 10.
  if (!(box.bottom < (2 * bound_.bottom + 1) / 3 + (bound_.top + 1) / 3 &&
        box.bottom - box.top < (size + 1) / 3 && w < (size + 1) / 3)) {
    return false;
  }
  const int centre = (box.left + box.right) / 2;
  int best = -1;
  int bestDistance = 0;
  // Starts at this stroke's begin marker, so just earlier strokes are searched. Going backwards
  // with a strict comparison, a tie in distance keeps the later top.
  for (int j = StrokeBeginIndex(infos, k); j >= 0; --j) {
    const ExtremumInformation& t = infos[static_cast<size_t>(j)];
    if (t.type != kUpper) continue;
    if (infos[static_cast<size_t>(j + 1)].type == kStrokeEnd) continue;
    if (!(box.bottom < ClassifierY(trace, t.point))) continue;
    if (t.shape == 3 || t.shape == 6 || t.shape == 73) continue;
    if (!IsExposedExtremum(trace, infos, j, kUpper, 1, window_)) continue;
    const int distance = std::abs(ClassifierX(trace, t.point) - centre);
    if (best < 0 || distance < bestDistance) {
      best = j;
      bestDistance = distance;
    }
  }
  if (best >= 0 && bestDistance <= std::max(w >> 1, 2 * window_)) {
    infos[static_cast<size_t>(best)].shape = 5;
    return true;
  }
  return false;
}

// Decides from the tops of earlier strokes, so their shapes must already be set when it runs.
// Strokes with more than two tops or bottoms, or with nothing before them, are turned down at
// once.
bool StrokeClassifier::IsOverwritingStroke(const Trace& trace, int k, const Rect& box, int first,
                                           int last, int size) const {
  const InfoList& infos = *infos_;
  const int begin = StrokeBeginIndex(infos, k);
  int tops = 0;
  int bottoms = 0;
  for (int j = begin + 1; j < k; ++j) {
    if (infos[static_cast<size_t>(j)].type == kUpper) ++tops;
    if (infos[static_cast<size_t>(j)].type == kLower) ++bottoms;
  }
  if (tops > 2 || bottoms > 2 || begin < 2) return false;
  auto isLast = [&](int j) { return infos[static_cast<size_t>(j + 1)].type == kStrokeEnd; };
  auto isTop = [&](int j) {
    const ExtremumInformation& r = infos[static_cast<size_t>(j)];
    return r.type == kUpper && (r.shape == 1 || r.shape == 5);
  };
  for (int j = begin; j >= 0; --j) {
    if (!isTop(j)) continue;
    const ExtremumInformation& t = infos[static_cast<size_t>(j)];
    const int xT = ClassifierX(trace, t.point);
    const int yT = ClassifierY(trace, t.point);
    // A top at or right of the box's left edge can accept the stroke or be passed over. The first
    // top further left settles the matter, as each path after this block returns.
    if (xT >= box.left) {
      if (yT > box.bottom && !isLast(j)) return true;
      continue;
    }
    int p = -1;
    for (int m = j - 1; m >= 0; --m) {
      if (isTop(m)) {
        p = m;
        break;
      }
    }
    int nx = -1;
    for (int m = j + 1; m < k; ++m) {
      if (isTop(m)) {
        nx = m;
        break;
      }
    }
    // The stroke sits above the gap between two neighbouring tops, with the later one wholly to
    // its right.
    if (yT > box.bottom && !isLast(j) && nx >= 0 &&
        ClassifierY(trace, infos[static_cast<size_t>(nx)].point) > box.bottom &&
        ClassifierX(trace, infos[static_cast<size_t>(nx)].point) > box.right) {
      return true;
    }
    if (yT <= box.bottom || p < 0) return false;
    if (ClassifierY(trace, infos[static_cast<size_t>(p)].point) > box.bottom && !isLast(p)) {
      return IsStraightRange(trace, first, last, 5) || box.bottom - box.top < (size >> 1);
    }
    return false;
  }
  // Reached when no usable top lies left of the box. The first top or stroke end in the list
  // decides alone: a top at x = 50 whose range starts at 30 needs a box narrower than 2 * 20 = 40.
  for (size_t j = 1; j < infos.Size(); ++j) {
    const ExtremumInformation& r = infos[j];
    if (r.type != kUpper && r.type != kStrokeEnd) continue;
    if (r.type != kUpper || r.shape != 1) return false;
    const int m = std::min(ClassifierX(trace, r.begin), ClassifierX(trace, r.end));
    return ClassifierY(trace, r.point) > box.bottom && m < box.right &&
           box.right - box.left < 2 * (ClassifierX(trace, r.point) - m);
  }
  return false;
}

// Returns how many strokes at the end of the writing count as detached: 0, 1 or 2. A large last
// stroke must look like a stem to count, while a small one counts at least as 1.
int StrokeClassifier::GetTrailingDetachedStrokes(const Trace& trace, int last, int size) const {
  const InfoList& infos = *infos_;
  const int lBegin = StrokeBeginIndex(infos, last);
  const int pEnd = lBegin - 1;
  if (pEnd < 1) return 0;
  const int pBegin = StrokeBeginIndex(infos, pEnd);
  const int lF = StrokeFirstPoint(trace, infos[static_cast<size_t>(lBegin)].begin);
  const int lL = infos[static_cast<size_t>(last)].end;
  const int pF = StrokeFirstPoint(trace, infos[static_cast<size_t>(pBegin)].begin);
  const int pL = infos[static_cast<size_t>(pEnd)].end;
  Rect bL;
  Rect bP;
  GetRangeBound(trace, lF, lL, &bL);
  GetRangeBound(trace, pF, pL, &bP);
  const int mid = (bound_.top + bound_.bottom) >> 1;
  const int w = window_;
  const bool apart = bP.bottom < bL.top || bL.bottom < bP.top;
  if (!IsSmallBox(bL, size)) {
    const bool lStem = IsStemLike(trace, last, lF, lL, 5);
    if (lStem && IsSmallBox(bP, size) && apart && bL.left - w < bP.right &&
        bP.right < bL.right + w) {
      return 2;
    }
    if (lStem && bL.bottom < mid) {
      return IsStemLike(trace, pEnd, pF, pL, 5) && bP.bottom < mid ? 2 : 1;
    }
    // A stem that reaches the lower half still counts if it starts below the top third. With a
    // bound from 0 to 90 its top must exceed 0 + 30 = 30.
    if (!lStem || bL.top <= (2 * bound_.top + 1) / 3 + (bound_.bottom + 1) / 3) return 0;
    return 1;
  }
  if (IsSmallBox(bP, size) && std::abs(bL.left - bP.left) < w && apart) return 2;
  if (bL.top <= bP.bottom) return 1;
  if (IsSteepStraightRange(trace, pF, pL, 5) &&
      (std::abs(bL.right - bP.left) < w || std::abs(bL.left - bP.right) < w)) {
    return 2;
  }
  // The small last stroke lies below the previous one here, since overlap in height returned
  // above. If it also lies within that stroke's width, the two count together.
  return bL.right < bP.right && bP.left < bL.left ? 2 : 1;
}

// Counterpart for the start of the writing, with a stricter rule: a stroke counts when it is
// stem-like and ends above the middle, and the second is considered just after the first has
// passed. Fewer than two complete strokes give 0.
int StrokeClassifier::GetLeadingDetachedStrokes(const Trace& trace) const {
  const InfoList& infos = *infos_;
  const int n = static_cast<int>(infos.Size());
  int end0 = -1;
  for (int j = 1; j < n; ++j) {
    if (infos[static_cast<size_t>(j)].type == kStrokeEnd) {
      end0 = j;
      break;
    }
  }
  if (end0 < 0 || end0 + 1 >= n) return 0;
  int end1 = -1;
  for (int j = end0 + 2; j < n; ++j) {
    if (infos[static_cast<size_t>(j)].type == kStrokeEnd) {
      end1 = j;
      break;
    }
  }
  if (end1 < 0) return 0;
  const int f0 = StrokeFirstPoint(trace, infos[1].begin);
  const int l0 = infos[static_cast<size_t>(end0)].end;
  const int f1 = infos[static_cast<size_t>(end0 + 1)].begin;
  const int l1 = infos[static_cast<size_t>(end1)].end;
  Rect b0;
  Rect b1;
  GetRangeBound(trace, f0, l0, &b0);
  GetRangeBound(trace, f1, l1, &b1);
  const int mid = (bound_.top + bound_.bottom) >> 1;
  if (!(IsStemLike(trace, end0, f0, l0, 5) && b0.bottom < mid)) return 0;
  if (!IsStemLike(trace, end1, f1, l1, 5)) return 1;
  return b1.bottom < mid ? 2 : 1;
}

// Shapes single records in one forward pass, then whole strokes at their end markers, and last the
// detached strokes at both ends. Returns 1 for one or two records, leaving *strokeCount unset. The
// two height outputs are raised and not reset, so the caller supplies their starting values.
int StrokeClassifier::Classify(const Trace& trace, InfoList* infos, const Rect& bound,
                               int* crossedStemHeight, int* anyCrossedStemHeight,
                               int* strokeCount, uint8_t* simple) {
  infos_ = infos;
  bound_ = bound;
  int strokes = 0;
  *simple = CountSimpleStrokes(&strokes) ? 1 : 0;
  InfoList& list = *infos;
  const int n = static_cast<int>(list.Size());
  Rect prevBox;
  int prevF = 0;
  int prevL = 0;
  bool bar = false;
  int h = 0;
  int curF = 0;
  static const ExtremumInformation kNone{};
  auto rec = [&](int i) -> const ExtremumInformation& {
    return i >= 0 && i < n ? list[static_cast<size_t>(i)] : kNone;
  };
  // The second height takes part just when the top does not run leftward by a window or more.
  auto crossed = [&](int j) {
    *anyCrossedStemHeight = std::max(*anyCrossedStemHeight, h);
    const ExtremumInformation& r = list[static_cast<size_t>(j)];
    if (ClassifierX(trace, r.end) - ClassifierX(trace, r.begin) > -window_) {
      *crossedStemHeight = std::max(*crossedStemHeight, h);
    }
  };
  for (int k = 0; k < n; ++k) {
    if (k == n - 1 && n < 3) return 1;
    ExtremumInformation& r = list[static_cast<size_t>(k)];
    const ExtremumInformation& p = rec(k - 1);
    const ExtremumInformation& nx = k + 1 < n ? rec(k + 1) : r;
    const ExtremumInformation& n2 = k < n - 2 ? rec(k + 2) : kNone;
    if (r.type == kStrokeBegin) {
      curF = StrokeFirstPoint(trace, r.begin);
      continue;
    }
    // Every top and bottom starts again from shape 1. The tests that follow overwrite one another,
    // so their order sets which class wins.
    if (IsTurning(r.type)) {
      r.shape = 1;
      r.mark = 0;
      // Covers a bar written directly before the stem; stems written before their bar are found
      // when the bar's end marker is reached.
      if (r.type == kUpper && bar && nx.type == kLower &&
          IsStemCrossedByBar(trace, k, prevBox, window_, prevF, prevL, false, &h)) {
        r.shape = 3;
        crossed(k);
      }
    }
    const int yR = ClassifierY(trace, r.point);
    const int xR = ClassifierX(trace, r.point);
    if (r.type == kLower) {
      if (p.type == kStrokeBegin) {
        if ((k < 3 && heightCount_ > 5 && n2.type == kLower && yR < ClassifierY(trace, n2.point)) ||
            (nx.type == kUpper &&
             yR - ClassifierY(trace, nx.point) < std::max(medianHeight_, 12))) {
          r.shape = 9;
        }
      } else if (nx.type == kStrokeEnd && p.type == kUpper) {
        // The limit is an eighth of the largest height but at least 12: for maxHeight_ = 120 a
        // final drop of up to 15 gets shape 12.
        if (yR - ClassifierY(trace, p.point) <= std::max((maxHeight_ + 4) >> 3, 12)) r.shape = 12;
      }
      const ExtremumInformation& p2 = rec(k - 2);
      if (p.type == kUpper && p2.type == kLower) {
        // Equivalent to asking that this bottom lie above the one before by more than a quarter of
        // its own drop from the top. With the top at 100 and this bottom at 140, the earlier
        // bottom must be below 150.
        const int64_t lhs = 5 * static_cast<int64_t>(yR) - ClassifierY(trace, p.point);
        if (lhs < 4 * static_cast<int64_t>(ClassifierY(trace, p2.point)) &&
            ClassifierX(trace, p2.begin) < ClassifierX(trace, p2.end) &&
            ClassifierX(trace, p.end) < ClassifierX(trace, p.begin) &&
            ClassifierX(trace, p2.begin) < xR &&
            ClassifierX(trace, r.begin) < ClassifierX(trace, p2.end) + window_ &&
            ClassifierX(trace, r.begin) < ClassifierX(trace, p.begin) + window_) {
          r.shape = 71;
        }
      }
      if (nx.type == kUpper && n2.type == kLower) {
        if (yR < ClassifierY(trace, n2.point) && ClassifierX(trace, n2.begin) < xR &&
            xR < ClassifierX(trace, n2.end) && ClassifierX(trace, nx.end) < xR &&
            xR < ClassifierX(trace, nx.begin)) {
          r.shape = 72;
        }
      }
    } else if (r.type == kUpper) {
      if (nx.type == kStrokeEnd) {
        if (p.type == kLower && ClassifierY(trace, p.point) - yR < std::max(medianHeight_, 12))
          r.shape = 10;
        if (k + 2 >= n || ClassifierX(trace, r.end) <= bound_.left + window_ ||
            ClassifierX(trace, r.end) >= bound_.right - window_) {
          const int m = GetFarthestPointFromChord(trace, p.point, r.end);
          // Cross product of the chord from the last bottom to the stroke's end with the path's
          // farthest point. For a chord from (0, 50) to (40, 0) and a point at (30, 40) it is -400
          // + 1500 = 1100, so the path sags below the rising chord.
          const int64_t c =
              static_cast<int64_t>(ClassifierY(trace, m) - ClassifierY(trace, p.point)) *
                  (ClassifierX(trace, r.end) - ClassifierX(trace, p.point)) +
              static_cast<int64_t>(ClassifierX(trace, m) - ClassifierX(trace, p.point)) *
                  (ClassifierY(trace, p.point) - ClassifierY(trace, r.end));
          if (c > 0) r.shape = 10;
        }
        if (p.type == kLower && xR < ClassifierX(trace, p.point) &&
            ClassifierX(trace, p.end) < ClassifierX(trace, p.begin)) {
          r.shape = 6;
        }
        if (p.type == kStrokeBegin && ClassifierY(trace, nx.point) - yR <= 12) r.shape = 11;
      } else {
        if (p.type == kStrokeBegin) {
          const int d = ClassifierY(trace, nx.point) - yR;
          // A short first drop passes at up to 12, or up to both an eighth of the largest height
          // and half the median: 120 and 28 allow min(15, 14) = 14.
          if (d <= 12 || (d <= (maxHeight_ + 4) >> 3 && d <= medianHeight_ >> 1)) r.shape = 11;
        } else if (p.type == kLower) {
          // A small loop top: the pen runs left through the bottom before it and right through the
          // bottom after it, and the top lies no further right than either.
          if (xR <= ClassifierX(trace, p.point) &&
              ClassifierX(trace, p.end) < ClassifierX(trace, p.begin) &&
              xR <= ClassifierX(trace, nx.point) &&
              ClassifierX(trace, nx.begin) < ClassifierX(trace, nx.end) &&
              std::max(ClassifierY(trace, nx.point), ClassifierY(trace, p.point)) - yR <
                  (maxHeight_ + 1) / 3 &&
              rec(k - 2).type == kUpper) {
            r.shape = 6;
          }
        }
      }
    } else if (r.type == kStrokeEnd) {
      const int f = curF;
      const int l = r.end;
      r.shape = 0;
      Rect box;
      GetRangeBound(trace, f, l, &box);
      // The checks for overwriting, bar and dot run in this order and each may replace the class
      // before it, so a dot wins over both.
      if (IsOverwritingStroke(trace, k, box, f, l, medianHeight_)) SetStrokeShape(k, 7);
      if (IsHorizontalBarStroke(trace, list, k, strokes)) {
        SetStrokeShape(k, 2);
        const int begin = StrokeBeginIndex(list, k);
        bool accepted = false;
        // The first pass takes real crossings and the second adds near misses if there were none.
        // A pass does not stop at its first hit, so one bar can mark several stems.
        for (int pass = 0; pass < 2 && !accepted; ++pass) {
          for (int j = begin; j >= 0; --j) {
            if (list[static_cast<size_t>(j)].type != kUpper) continue;
            if (IsStemCrossedByBar(trace, j, box, window_, f, l, pass == 1, &h)) {
              list[static_cast<size_t>(j)].shape = 3;
              crossed(j);
              accepted = true;
            }
          }
        }
        bar = true;
      } else {
        bar = false;
      }
      if (IsDotStroke(trace, k, box, medianHeight_)) SetStrokeShape(k, 4);
      // A stroke without turning records becomes a dot by width alone, with no top needed beneath
      // it.
      if (p.type == kStrokeBegin && box.right - box.left < window_) r.shape = 4;
      prevBox = box;
      prevF = f;
      prevL = l;
    }
  }
  if (strokes > 1) {
    const int t = GetTrailingDetachedStrokes(trace, n - 1, medianHeight_);
    if (t > 0) {
      SetStrokeShape(n - 1, 8);
      // The second stroke from the end is marked just when a third one exists, so the writing is
      // not used up by detached strokes.
      if (t == 2 && strokes > 2) {
        const int prevEnd = StrokeBeginIndex(list, n - 1) - 1;
        if (prevEnd > 0) SetStrokeShape(prevEnd, 8);
      }
    }
    // Trailing strokes are taken off first. With four strokes and t = 2, two remain, so the first
    // may be marked but not the second.
    if (strokes - t > 1) {
      const int l = GetLeadingDetachedStrokes(trace);
      if (l > 0) {
        int end0 = -1;
        for (int j = 1; j < n; ++j) {
          if (list[static_cast<size_t>(j)].type == kStrokeEnd) {
            end0 = j;
            break;
          }
        }
        if (end0 > 0) {
          SetStrokeShape(end0, 8);
          if (l == 2 && strokes - t > 2) {
            for (int j = end0 + 1; j < n; ++j) {
              if (list[static_cast<size_t>(j)].type == kStrokeEnd) {
                SetStrokeShape(j, 8);
                break;
              }
            }
          }
        }
      }
    }
  }
  *strokeCount = strokes;
  return 0;
}

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
