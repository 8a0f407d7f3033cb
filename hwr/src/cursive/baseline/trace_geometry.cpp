// Integer geometry tests on the working trace of the baseline detector:
// stroke ends, range boxes, chord distances, straightness, exposed turning
// points, curls and horizontal bars. All arithmetic wraps at 32 bits.
#include "hwr/src/cursive/baseline/baseline_detector.h"

#include <algorithm>
#include "hwr/src/cursive/baseline/wrap_math.h"

namespace varnel {
namespace hwr {
namespace cursive {

using wrap::Abs;
using wrap::Add;
using wrap::Mul;
using wrap::Sub;

namespace {

inline int GeometryX(const Trace& t, int i) { return t[static_cast<size_t>(i)].x; }
inline int GeometryY(const Trace& t, int i) { return t[static_cast<size_t>(i)].y; }

// Record i, or a stroke-begin marker in place of a record before the list.
const ExtremumInformation& Rec(const InfoList& infos, int i) {
  static const ExtremumInformation kBegin{kStrokeBegin, 0, 0, 0, 0, 0, 0};
  // An index past the end gives the same marker, so callers can ask for neighbours such as k - 2
  // or m + 1 without a bounds check of their own; the marker's begin and end are both 0.
  if (i < 0 || static_cast<size_t>(i) >= infos.Size()) return kBegin;
  return infos[static_cast<size_t>(i)];
}

// Cross product of the chord a-b with the offset of point m from a.
int32_t ChordCross(const Trace& t, int a, int b, int m) {
  const int32_t dx = Sub(GeometryX(t, b), GeometryX(t, a));
  const int32_t dy = Sub(GeometryY(t, b), GeometryY(t, a));
  // The value is the distance of m from the chord times the chord's length, and its sign tells the
  // side: for a (0,0), b (10,0) and m (5,3) it is 30, for m (5,-3) it is -30.
  return Add(Mul(dx, Sub(GeometryY(t, m), GeometryY(t, a))),
             Mul(dy, Sub(GeometryX(t, a), GeometryX(t, m))));
}

}  // namespace

int StrokeFirstPoint(const Trace& trace, int begin) {
  // A begin that lies on a stroke-end entry moves to the entry after it, but only if there is one;
  // the range tests come first because IsStrokeEnd indexes the trace unchecked.
  if (begin >= 0 && begin + 1 < static_cast<int>(trace.Size()) && IsStrokeEnd(trace, begin)) {
    return begin + 1;
  }
  return begin;
}

bool IsStrokeEnd(const Trace& trace, int i, const Point** entry) {
  const Point& p = trace[static_cast<size_t>(i)];
  if (entry != nullptr) *entry = &p;
  // Both parts are needed: an entry with the mark in x but an even y counts as an ordinary point
  // here.
  return p.x == Trace::kAttribMark && (p.y & 1) != 0;
}

// The first pen point seeds both limits, so their values on entry do not matter. Without a pen
// point the result is 0 and the limits stay unwritten, so callers must test the count before using
// them.
int64_t PenXRange(const Trace& trace, int n, int* min_x, int* max_x) {
  int64_t points = 0;
  for (int i = 0; i < n; ++i) {
    if (IsStrokeEnd(trace, i)) continue;
    const int x = trace[static_cast<size_t>(i)].x;
    *min_x = points == 0 ? x : std::min(*min_x, x);
    *max_x = points == 0 ? x : std::max(*max_x, x);
    ++points;
  }
  return points;
}

void GetRangeBound(const Trace& trace, int first, int last, Rect* out) {
  // These seeds give exact boxes for coordinates from 0 to 32767. A range without pen points keeps
  // them and yields an inverted box, with left and top at 32767 and right and bottom at 0.
  int32_t left = 32767;
  int32_t top = 32767;
  int32_t right = 0;
  int32_t bottom = 0;
  for (int i = first; i <= last; ++i) {
    if (IsStrokeEnd(trace, i)) continue;
    const int32_t x = GeometryX(trace, i);
    const int32_t y = GeometryY(trace, i);
    if (x < left) left = static_cast<int16_t>(x);
    if (x > right) right = static_cast<int16_t>(x);
    if (y < top) top = static_cast<int16_t>(y);
    if (y > bottom) bottom = static_cast<int16_t>(y);
  }
  out->left = left;
  out->top = top;
  out->right = right;
  out->bottom = bottom;
}

// Compares cross products rather than distances: the chord length is the same for all points, so
// no root or division is needed. If all points lie on the chord, or its ends coincide, and no
// stroke end intervenes, the tie rule below gives the middle of the range.
int GetFarthestPointFromChord(const Trace& trace, int first, int last) {
  int result = first;
  if (last < first + 1) return result;
  const int32_t dx = Sub(GeometryX(trace, last), GeometryX(trace, first));
  const int32_t dy = Sub(GeometryY(trace, last), GeometryY(trace, first));
  int32_t best = 0;
  bool run = true;
  bool toggle = false;
  for (int i = first + 1; i <= last; ++i) {
    if (IsStrokeEnd(trace, i)) {
      run = false;
      continue;
    }
    const int32_t measure = Abs(Sub(Mul(dx, Sub(GeometryY(trace, i), GeometryY(trace, first))),
                                    Mul(dy, Sub(GeometryX(trace, i), GeometryX(trace, first)))));
    if (measure > best) {
      best = measure;
      result = i;
      run = true;
      toggle = false;
    } else if (measure == best && run) {
      // On a run of equal maxima the result advances at every second tie and so stays at the run's
      // centre: ties at 5, 6 and 7 give 6. A lower point or a stroke end closes the run, and later
      // equal points no longer move it.
      if (toggle) ++result;
      toggle = !toggle;
    } else {
      run = false;
    }
  }
  return result;
}

bool IsStraightRange(const Trace& trace, int first, int last, int factor) {
  const int m = GetFarthestPointFromChord(trace, first, last);
  const int32_t ddx = Sub(GeometryX(trace, last), GeometryX(trace, first));
  const int32_t ddy = Sub(GeometryY(trace, first), GeometryY(trace, last));
  const int32_t len = Add(Mul(ddx, ddx), Mul(ddy, ddy));
  const int32_t c = Add(Mul(Sub(GeometryY(trace, m), GeometryY(trace, first)), ddx),
                        Mul(Sub(GeometryX(trace, m), GeometryX(trace, first)), ddy));
  // c is distance times chord length and len is the length squared, so this asks that factor times
  // the distance not exceed the length. With factor 5 a chord of 100 allows a bulge of 20; a
  // larger factor is stricter. Coinciding ends are never straight.
  return Mul(factor, Abs(c)) <= len && len != 0;
}

// Tells whether the trace around record k leaves its extremum uncovered: no scanned point may lie
// beyond it in y while being close to it in x. The scan runs from a record before k up to, but not
// including, limit.
bool IsExposedExtremum(const Trace& trace, const InfoList& infos, int k, int type, int mode,
                       int tolerance) {
  const int n = static_cast<int>(infos.Size());
  const ExtremumInformation& r = Rec(infos, k);
  int limit = 0;
  for (int m = k + 1; m < n; ++m) {
    if (infos[static_cast<size_t>(m)].type == type) {
      // The scan reaches through the record after the next one of the same type, or to the
      // stroke's end if that comes first.
      limit = Rec(infos, m + 1).end;
      break;
    }
    if (infos[static_cast<size_t>(m)].type == kStrokeEnd) {
      limit = infos[static_cast<size_t>(m)].end;
      break;
    }
  }
  // In modes up to 1 record k is the only extremum tested, so both entries of xs point to it.
  // Higher modes also test the nearest earlier record of this type with a nonzero mark, or the
  // stroke begin, and start the scan correspondingly further back.
  int oIndex = k;
  int sIndex = 0;
  if (mode <= 1) {
    sIndex = 0;
    for (int j = k - 1; j >= 0; --j) {
      if (infos[static_cast<size_t>(j)].type == kStrokeBegin) {
        sIndex = j;
        break;
      }
      if (infos[static_cast<size_t>(j)].type == type) {
        sIndex = j - 1;
        break;
      }
    }
  } else {
    oIndex = 0;
    for (int j = k - 1; j >= 0; --j) {
      const ExtremumInformation& q = infos[static_cast<size_t>(j)];
      if (q.type == kStrokeBegin || (q.type == type && q.mark != 0)) {
        oIndex = j;
        break;
      }
    }
    const int p = oIndex;
    if (p == 0) {
      sIndex = 0;
    } else if (Rec(infos, p - 1).type == kStrokeBegin || Rec(infos, p - 1).type == type) {
      sIndex = p - 1;
    } else {
      sIndex = 0;
      for (int j = p - 1; j >= 0; --j) {
        if (infos[static_cast<size_t>(j)].type == type) {
          sIndex = j - 1;
          break;
        }
        if (infos[static_cast<size_t>(j)].type == kStrokeBegin) {
          sIndex = j;
          break;
        }
      }
    }
  }
  const ExtremumInformation& o = Rec(infos, oIndex);
  // sIndex is -1 when the matching record was the first in the list; the scan then starts at
  // record 0.
  const ExtremumInformation& s = Rec(infos, sIndex < 0 ? 0 : sIndex);
  const int sign = type == kUpper ? 1 : -1;
  const int half = tolerance >> 1;
  const ExtremumInformation* xs[2] = {&r, &o};
  const int size = static_cast<int>(trace.Size());
  for (int p = s.begin; p < limit && p < size; ++p) {
    if (p < 0) continue;
    for (const ExtremumInformation* xr : xs) {
      // The points of an extremum's own run are part of it and cannot cover it.
      if (p >= xr->begin && p <= xr->end) continue;
      // For kUpper a smaller y is beyond. With the extremum at (100,50) and tolerance 20, a point
      // at (105,40) covers it, while (110,40) does not, as its x offset of 10 is not below half.
      if (Mul(Sub(GeometryY(trace, xr->point), GeometryY(trace, p)), sign) > 0 &&
          Abs(Sub(GeometryX(trace, xr->point), GeometryX(trace, p))) < half) {
        return false;
      }
    }
  }
  return true;
}

// Returns 0 for no curl, otherwise 1 or 74 with the sign of the side to which a-b bulges. The
// records before k are checked first, then the curve's shape.
int GetCurlDirection(const Trace& trace, const InfoList& infos, int k, int a, int b, int factor,
                     uint8_t kind, int tolerance) {
  // The limits are ratios over c1: widths may reach c3 / c1 or c2 / c1 tolerances, which is 2 and
  // 2 normally, but 4 and 2.5 for kind 32.
  int32_t c1 = 1, c2 = 2, c3 = 2;
  if (kind == 32) {
    c1 = 2;
    c2 = 5;
    c3 = 8;
  }
  const int32_t dx = Sub(GeometryX(trace, b), GeometryX(trace, a));
  const int32_t dy = Sub(GeometryY(trace, b), GeometryY(trace, a));
  const int32_t adx = Abs(dx);
  const int32_t ady = Abs(dy);
  // Rejects chords that are too flat, where about three quarters of the width exceeds the height:
  // a width of 40 needs a height of at least 30.
  if (Sub(adx, Add(adx, 2) >> 2) > ady) return 0;
  int ri = k - 1;
  const ExtremumInformation* r = &Rec(infos, ri);
  if (r->type == kStrokeBegin) return 0;
  if (Abs(Sub(GeometryX(trace, r->end), GeometryX(trace, r->begin))) > Add(Mul(2, ady), 1) / 3)
    return 0;
  int result = 1;
  if (r->type == kUpper) {
    if (kind == 16) result = 74;
    if (kind == 32) {
      const ExtremumInformation& r2 = Rec(infos, ri - 1);
      // For kind 32 an upper record is stepped over, provided that the record before it adjoins
      // it; the tests below then use that earlier record.
      if (Sub(r->begin, r2.end) > 1) return 0;
      ri = ri - 1;
      r = &r2;
    }
  }
  if (Mul(c3, tolerance) < Mul(c1, Abs(Sub(GeometryX(trace, r->begin), GeometryX(trace, r->end)))))
    result = 74;
  const int qi = ri - 1;
  const ExtremumInformation& q = Rec(infos, qi);
  if (q.type == kStrokeBegin) return 0;
  // The leftward and rightward travel of q have separate limits: for kind 32 and tolerance 10 they
  // are 40 and 25.
  if (Mul(c1, Sub(GeometryX(trace, q.begin), GeometryX(trace, q.end))) > Mul(c3, tolerance))
    return 0;
  if (Mul(c1, Sub(GeometryX(trace, q.end), GeometryX(trace, q.begin))) > Mul(c2, tolerance))
    return 0;
  const ExtremumInformation& s = Rec(infos, qi - 1);
  if (s.type != kStrokeBegin) {
    if (kind == 16) result = 74;
    // At most one further record may precede q, and it must directly follow the stroke begin, be
    // narrow and end close to where q starts.
    if (Rec(infos, qi - 2).type != kStrokeBegin) return 0;
    if (Abs(Sub(GeometryX(trace, s.begin), GeometryX(trace, s.end))) > tolerance + tolerance / 2)
      return 0;
    if (Abs(Sub(GeometryX(trace, s.end), GeometryX(trace, q.begin))) > tolerance) return 0;
    if (Abs(Sub(GeometryY(trace, s.end), GeometryY(trace, q.begin))) > tolerance) return 0;
    if (kind == 32 && Sub(q.begin, s.end) > 1) return 0;
  }
  const int m = GetFarthestPointFromChord(trace, a, b);
  const int32_t c = ChordCross(trace, a, b, m);
  // The reverse of the straightness test: the bulge must be more than 1 / factor of the chord. It
  // also drops coinciding ends, where both sides are 0.
  if (Add(Mul(dx, dx), Mul(dy, dy)) >= Mul(factor, Abs(c))) return 0;
  const int sign = c > 0 ? 1 : -1;
  const int n = b - a;
  for (int d = 3; d <= 5; ++d) {
    int prev = a;
    for (int i = 1; i <= d; ++i) {
      // Splits the range by index into 3, 4 and then 5 parts; 12 steps in 5 parts end at 2, 4, 7,
      // 9 and 12, so the last part ends exactly at b.
      const int pi = a + (i * n) / d;
      const int mi = GetFarthestPointFromChord(trace, prev, pi);
      const int32_t sdx = Sub(GeometryX(trace, pi), GeometryX(trace, prev));
      const int32_t sdy = Sub(GeometryY(trace, pi), GeometryY(trace, prev));
      const int32_t ci = ChordCross(trace, prev, pi, mi);
      const bool opposite = sign > 0 ? ci < 0 : ci > 0;
      // A part that bulges to the other side by a fifth of its own chord or more makes the curve
      // bend both ways, which is no curl. An empty part has a cross product of 0 and is never
      // opposite.
      if (Mul(5, Abs(ci)) >= Add(Mul(sdx, sdx), Mul(sdy, sdy)) && opposite) return 0;
      prev = pi;
    }
  }
  return result * sign;
}

bool IsHorizontalBarStroke(const Trace& trace, const InfoList& infos, int k, int n) {
  const int last = Rec(infos, k).end;
  int beginIndex = 0;
  for (int j = k - 1; j >= 0; --j) {
    if (infos[static_cast<size_t>(j)].type == kStrokeBegin) {
      beginIndex = j;
      break;
    }
  }
  const int first = StrokeFirstPoint(trace, Rec(infos, beginIndex).begin);
  const int t = k - beginIndex - 1;
  // t counts the records between the stroke begin and record k; a stroke with too many turns is no
  // bar, and n equal to 1 permits two more.
  if ((t > 3 && n > 1) || (t > 5 && n == 1)) return false;
  const int32_t adx = Abs(Sub(GeometryX(trace, last), GeometryX(trace, first)));
  const int32_t ady = Abs(Sub(GeometryY(trace, last), GeometryY(trace, first)));
  // The more the stroke may bulge, the flatter it must be: a fifth of the chord with a width over
  // 1.8 heights, or a quarter with a width over 3 heights.
  if ((IsStraightRange(trace, first, last, 5) && Mul(10, adx) > Mul(18, ady)) ||
      (IsStraightRange(trace, first, last, 4) && Mul(10, adx) > Mul(30, ady))) {
    return true;
  }
  const int mid = (first + last) >> 1;
  // The farthest point of each half is taken as the corner where a hook at that end meets the bar,
  // so that the bar can be tested without its hooks.
  const int m1 = GetFarthestPointFromChord(trace, first, mid);
  const int m2 = GetFarthestPointFromChord(trace, mid, last);
  const int32_t e01x = Abs(Sub(GeometryX(trace, first), GeometryX(trace, m1)));
  const int32_t e01y = Abs(Sub(GeometryY(trace, first), GeometryY(trace, m1)));
  const int32_t e23x = Abs(Sub(GeometryX(trace, last), GeometryX(trace, m2)));
  const int32_t e23y = Abs(Sub(GeometryY(trace, last), GeometryY(trace, m2)));
  // A flat bar section A-B and its quarter length.
  auto flat = [&](int pa, int pb, int32_t* quarter) {
    const int32_t w = Abs(Sub(GeometryX(trace, pb), GeometryX(trace, pa)));
    const int32_t h = Abs(Sub(GeometryY(trace, pb), GeometryY(trace, pa)));
    *quarter = Add(w, 2) >> 2;
    return IsStraightRange(trace, pa, pb, 5) && Mul(10, w) > Mul(20, h);
  };
  int32_t q = 0;
  // flat fills q before the comparisons read it, so it must stay first. Each hook must be smaller
  // in x and y than a quarter of the bar: a bar 80 wide gives 20 and allows 19. The next two tests
  // drop only one hook.
  if (flat(m1, m2, &q) && q > e01x && q > e01y && q > e23x && q > e23y) return true;
  if (flat(m1, last, &q) && q > e01x && q > e01y) return true;
  if (flat(first, m2, &q) && q > e23x && q > e23y) return true;
  return false;
}

int GetEqualXRunCentre(const Trace& trace, int i, int limit) {
  int j = i;
  const int size = static_cast<int>(trace.Size());
  // Looks forward only, so i should be the first point of its run. j stops one past the run: equal
  // x at 4 to 8 leaves j at 9 and the centre at 6. The run may extend past limit; just the centre
  // is capped.
  while (j < size && !IsStrokeEnd(trace, j)) {
    ++j;
    if (j >= size || GeometryX(trace, j) != GeometryX(trace, i)) break;
  }
  const int centre = (i + j - 1) >> 1;
  return centre < limit ? centre : limit;
}

int FindLeftmostPoint(const Trace& trace, int first, int last) {
  if (first > last) return -1;
  int best = -1;
  for (int i = first; i <= last; ++i) {
    if (IsStrokeEnd(trace, i)) continue;
    // The strict comparison keeps the first of equal points, which the run centre below needs as
    // its start.
    if (best < 0 || GeometryX(trace, i) < GeometryX(trace, best)) best = i;
  }
  if (best < 0) return -1;
  return GetEqualXRunCentre(trace, best, last);
}

bool IsSteepStraightRange(const Trace& trace, int a, int b, int factor) {
  const int32_t adx = Abs(Sub(GeometryX(trace, b), GeometryX(trace, a)));
  const int32_t ady = Abs(Sub(GeometryY(trace, b), GeometryY(trace, a)));
  // The slope rule is the one GetCurlDirection applies to its chord: the height must reach about
  // three quarters of the width.
  return IsStraightRange(trace, a, b, factor) && Sub(adx, Add(adx, 2) >> 2) <= ady;
}

bool IsSmallBox(const Rect& box, int size) {
  // The limit is strict and rounded down: size 20 gives 7, so sides up to 6 pass. The inverted box
  // of a range without pen points also passes for any size from 0 up.
  return box.right - box.left < (size + 1) / 3 && box.bottom - box.top < (size + 1) / 3;
}

// Compares instead of subtracting, so values far apart cannot overflow.
int CompareInts(int a, int b) { return a > b ? 1 : (a == b ? 0 : -1); }

}  // namespace cursive
}  // namespace hwr
}  // namespace varnel
