/*
 * Computes statistics, line fits, directions, lengths, crossings and clipping over ink points with
 * 32-bit coordinates. The functions keep no state between calls; RemoveDuplicatePoints edits its
 * trace in place, the others hand back a value or fill output arguments. Traces mix points with
 * attribute entries, so the walks over them test for attributes as they go. Sums and products are
 * formed in 64 or 128 bits and then narrowed by wrapping or by saturating. GetRectCrossings
 * combines several helpers: CrossSide finds where a segment meets each side, the hits are ordered
 * along the segment, and the pieces are joined into strokes.
 */
#include "hwr/src/hwr/geometry/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "hwr/src/base/port/math.h"
#include "hwr/src/cursive/trace_mapper.h"

namespace varnel {
namespace hwr {
namespace {

using Wide = __int128;

// Attribute entries sit in the same array as points, but their x and y are not coordinates.
// Letting one through would distort boxes, sums and segments.
bool IsGeometryAttrib(const Point& p) { return Trace::IsAttrib(p); }

// Narrows modulo 2^32, as 32-bit arithmetic would have wrapped.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(v); }

// The comparison is made in 128 bits, before the cast; after it, an out-of-range value could no
// longer be told from a valid one.
int32_t Saturate32(Wide v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int64_t Saturate64(Wide v) {
  if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// With a = (0, 0), b = (4, 0), c = (0, 3) this gives 12, twice the area of 6; swapping b and c
// flips the sign. FitLine divides it by the length of ab to get a signed distance.
int64_t TriangleArea2(const Point& a, const Point& b, const Point& c) {
  const int64_t ax = a.x, ay = a.y, bx = b.x, by = b.y, cx = c.x, cy = c.y;
  return ax * by - ay * bx + bx * cy - by * cx + ay * cx - ax * cy;
}

// Hypot(x, y) for wide arguments: the rounded Euclidean length.
int64_t HypotWide(int64_t x, int64_t y) {
  // Math::Hypot is called with int arguments, so anything wider must take the double path or lose
  // its high bits in the casts.
  if (x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX) {
    return Math::Hypot(static_cast<int>(x), static_cast<int>(y));
  }
  return static_cast<int64_t>(std::hypot(static_cast<double>(x), static_cast<double>(y)) + 0.5);
}

bool AppendPoint(MutableArray<Point>* out, int64_t x, int64_t y) {
  Point p;
  p.x = Wrap32(x);
  p.y = Wrap32(y);
  return out->PushBack(p);
}

}  // namespace

int GetMean(const MutableArray<int>& values, bool non_zero_only) {
  int64_t sum = 0;
  int64_t count = 0;
  for (int v : values) {
    if (non_zero_only && v == 0) continue;
    sum += v;
    ++count;
  }
  if (count == 0) return 0;
  // The sum is wrapped to 32 bits before the division, so the mean of values whose sum leaves that
  // range follows the wrapped sum. The division truncates: -7 over 2 values gives -3.
  return Wrap32(static_cast<int64_t>(Wrap32(sum)) / count);
}

int GetMedian(const MutableArray<int>& values) {
  int64_t m = GetMean(values, false);
  if (values.Empty()) return static_cast<int>(m);
  int64_t below = 0;
  int64_t above = 0;
  for (int v : values) {
    if (v < m) ++below;
    if (v > m) ++above;
  }
  // As many values lie on one side as on the other, so the mean is the answer whether or not it
  // occurs among the values: 1 and 3 give 2.
  if (below == above) return static_cast<int>(m);
  const int64_t s = above > below ? 1 : -1;
  int64_t step = 0;
  int64_t k = 0;
  // Each pass moves m to the nearest value on the heavier side, s giving the direction. The z
  // values equal to the old m join the side left behind, and the k values at the new m leave the
  // side ahead. Both are counted against the m they belong to, so z must be taken before m moves
  // and k before step is applied.
  while ((above - below) * s > 0) {
    bool found = false;
    int64_t z = 0;
    for (int v : values) {
      const int64_t d = s * (v - m);
      if (d > 0 && (!found || d < step)) {
        step = d;
        found = true;
      }
      if (v == m) ++z;
    }
    if (!found) return static_cast<int>(m);
    k = 0;
    for (int v : values) {
      if (s * (v - m) == step) ++k;
    }
    m += s * step;
    if (s > 0) {
      below += z;
      above -= k;
    } else {
      above += z;
      below -= k;
    }
  }
  // e is how far the side left behind now outweighs the side ahead. Below k, the new m is the
  // median; above k, the last step went too far and the old m is; at k, the middle falls between
  // the two. For 1, 2, 4, 20 the mean is 6, m goes to 4 and then 2, e and k are both 1, and the
  // result is 2 + 2 / 2 = 3.
  const int64_t e = s * (below - above);
  if (e < k) return static_cast<int>(m);
  if (e > k) return static_cast<int>(m - s * step);
  return static_cast<int>(m - (s * step) / 2);
}

Result RemoveDuplicatePoints(Trace* trace, TraceMapper* mapper) {
  const size_t n = trace->Size();
  if (n < 2) return kSuccess;
  // A point goes when it equals, in x and y, the point before it in the same
  // stroke (strokes end at entries with the stroke-end bit); in a run of
  // equal points the first stays. One forward pass gives the same result as
  // removing them one by one from the back.
  Point* data = trace->Data();
  // Indexed by point, not by trace entry: attributes get no slot. Points A A B, a stroke end and B
  // give 0, kNone, 1, 2, the last B surviving because the stroke end separates it from the first.
  MutableArray<unsigned long> new_index;  // per point: its index afterwards, or kNone
  const bool track = mapper != nullptr;
  // Reserved once: growing by the array's fixed step would copy the list
  // again every few points, quadratic in the number of points.
  if (track) new_index.Reserve(n);
  // kept counts entries of both kinds and is the write position; kept_points counts points only
  // and supplies the new indices. kept never passes i, so compacting in place overwrites no entry
  // still to be read.
  size_t kept = 0;
  unsigned long kept_points = 0;
  bool have_previous = false;
  Point previous;
  for (size_t i = 0; i < n; ++i) {
    const Point e = data[i];
    if (IsGeometryAttrib(e)) {
      // Only an attribute with the stroke-end bit breaks the comparison. Points on either side of
      // another attribute are still compared with each other.
      if ((e.y & 1) != 0) have_previous = false;
      data[kept++] = e;
      continue;
    }
    const bool repeated = have_previous && e.x == previous.x && e.y == previous.y;
    if (track) new_index.PushBack(repeated ? TraceMapper::kNone : kept_points);
    previous = e;
    have_previous = true;
    if (repeated) continue;
    ++kept_points;
    data[kept++] = e;
  }
  if (kept == n) return kSuccess;
  trace->Resize(kept);
  if (!track) return kSuccess;
  // The removals in one step when the mapper follows this trace; a mapper of
  // another trace takes them one by one, from the back, as far as it can.
  if (mapper->CurrentCount() == new_index.Size()) {
    if (!RemapCurrent(new_index, kept_points, mapper)) return kOutOfMemory;
  } else {
    // Going from the back keeps the lower indices valid, since each erase shifts only what comes
    // after it.
    for (size_t j = new_index.Size(); j-- > 0;) {
      if (new_index[j] == TraceMapper::kNone) mapper->Erase(j, j + 1);
    }
  }
  return kSuccess;
}

Result GetTriangleArea2(const Point& a, const Point& b, const Point& c, int* area) {
  *area = Wrap32(TriangleArea2(a, b, c));
  return kSuccess;
}

bool FitLine(const MutableArray<Point>& points, MutableArray<Point>* end_points, int* slope,
             int* intercept, MutableArray<int>* deviations, int* max_positive,
             int* max_negative) {
  const int64_t n = static_cast<int64_t>(points.Size());
  // A false result can leave the outputs partly written: nothing is touched here, the lists are
  // already empty when all x are equal, and slope and intercept are not set in either case.
  if (n < 3) return false;
  // The outputs are cleared before the points are read, so end_points must not be the same array
  // as points.
  end_points->Clear();
  deviations->Clear();
  // Exact sums: the quotients below must not depend on 32-bit wrap-around.
  Wide sx = 0, sy = 0, sxx = 0, sxy = 0;
  int32_t min_x = points[0].x;
  int32_t max_x = points[0].x;
  for (const Point& p : points) {
    sx += p.x;
    sy += p.y;
    sxx += static_cast<Wide>(p.x) * p.x;
    sxy += static_cast<Wide>(p.x) * p.y;
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
  }
  // Zero exactly when all x are equal, and positive otherwise, so it also guards the division for
  // the slope.
  const Wide d = sxx * n - sx * sx;
  if (d == 0) return false;
  // The slope is in hundredths. Points (0, 0), (10, 5), (20, 10) give d = 1500 - 900 = 600 and a
  // numerator of 300 * 100, so k = 50; the intercept is then (15 - 50 * 30 / 100) / 3 = 0.
  const int32_t k = Saturate32(((sxy * n - sy * sx) * 100) / d);
  const int32_t b = Saturate32((sy - (static_cast<Wide>(k) * sx) / 100) / n);
  *slope = k;
  *intercept = b;
  Point a_end;
  a_end.x = min_x;
  a_end.y = Saturate32(b + (static_cast<Wide>(k) * min_x) / 100);
  Point b_end;
  b_end.x = max_x;
  b_end.y = Saturate32(b + (static_cast<Wide>(k) * max_x) / 100);
  end_points->PushBack(a_end);
  end_points->PushBack(b_end);
  const int64_t len = HypotWide(static_cast<int64_t>(b_end.x) - a_end.x,
                                static_cast<int64_t>(b_end.y) - a_end.y);
  if (len == 0) return false;
  int64_t largest = 0;
  int64_t smallest = 0;
  for (const Point& p : points) {
    // Twice the triangle's area over its base is the height, held in hundredths. For a line from
    // (0, 0) to (10, 0) and p = (5, 3): 30 * 100 / 10 = 300, a deviation of 3. As a_end is the
    // left end, positive means a larger y than the line's.
    const int64_t dist = Saturate64((static_cast<Wide>(TriangleArea2(a_end, b_end, p)) * 100) / len);
    largest = std::max(largest, dist);
    smallest = std::min(smallest, dist);
    const int64_t whole = dist / 100;
    deviations->PushBack(Saturate32(whole < 0 ? -static_cast<Wide>(whole) : whole));
  }
  // Both extremes start from 0, so this is never negative and max_negative is never positive, even
  // when all points lie on one side.
  if (max_positive != nullptr) *max_positive = Saturate32(largest / 100);
  if (max_negative != nullptr) *max_negative = Saturate32(smallest / 100);
  return true;
}

bool IsStraightTrace(const Trace& trace) {
  MutableArray<Point> points;
  // FitLine treats each entry as a point, so attributes are dropped first. The points of all
  // strokes are pooled and judged against a single line.
  for (const Point& p : trace) {
    if (!IsGeometryAttrib(p)) points.PushBack(p);
  }
  MutableArray<Point> ends;
  MutableArray<int> deviations;
  int slope = 0;
  int intercept = 0;
  int positive = 0;
  int negative = 0;
  if (!FitLine(points, &ends, &slope, &intercept, &deviations, &positive, &negative)) return true;
  // FitLine has cut the distances to whole units, so 9.99 still passes and 10 does not.
  return positive <= 9 && negative >= -9;
}

// Turns the angle by 90 degrees and keeps it within 0 to 359. An arctangent of -90 becomes 270,
// and since 270 + 90 is not below 360 the result is 270 - 270 = 0.
int GetDirectionAngle(int dy, int dx) {
  const int a = Math::Atan2(dy, dx);
  const int a360 = a < 0 ? a + 360 : a;
  return a360 + 90 < 360 ? a360 + 90 : a360 - 270;
}

Result GetQuantizedDirections(const ConstRange& range, const int& levels,
                              MutableArray<int>* directions) {
  directions->Clear();
  if (range.Empty()) return kSuccess;
  // Sector width in hundredths of a degree. With 8 levels it is 4500, so 90 degrees falls in
  // sector 9000 / 4500 = 2 and 359 in sector 7; sector 0 begins at angle 0 rather than being
  // centred on it.
  const int step = levels == 0 ? 0 : 36000 / levels;
  // The first entry is used as a point without a test, so the range must begin with one.
  const Point* prev = range.first;
  for (const Point* p = range.first + 1; p < range.last; ++p) {
    if (IsGeometryAttrib(*p)) continue;
    const int angle = GetDirectionAngle(Wrap32(static_cast<int64_t>(p->y) - prev->y),
                                        Wrap32(static_cast<int64_t>(p->x) - prev->x));
    // One entry is pushed per segment, even for step 0, because WalkRanges in raster.cpp matches
    // directions to segments by position.
    directions->PushBack(step == 0 ? 0 : (angle * 100) / step);
    prev = p;
  }
  return kSuccess;
}

Result GetDirectionAngles(const ConstRange& range, MutableArray<int>* directions) {
  return GetQuantizedDirections(range, 360, directions);
}

Result GetSegmentLengths(const ConstRange& range, MutableArray<int>* lengths) {
  lengths->Clear();
  if (range.Empty()) return kSuccess;
  // Measured from the previous point: an attribute entry inside the range
  // (callers pass one stroke, so there should be none) is passed over.
  const Point* prev = range.first;
  for (const Point* p = range.first + 1; p < range.last; ++p) {
    if (IsGeometryAttrib(*p)) continue;
    // The factor of 100 moves the rounding to hundredths, and the later division cuts the rest: a
    // step of (2, 2) measures 283 and yields 2, not 3.
    const int64_t dx = std::abs(static_cast<int64_t>(p->x) - prev->x) * 100;
    const int64_t dy = std::abs(static_cast<int64_t>(p->y) - prev->y) * 100;
    lengths->PushBack(Saturate32(HypotWide(dx, dy) / 100));
    prev = p;
  }
  return kSuccess;
}

// The tests accept the edges of b in either order but need a.left <= a.right and a.top <=
// a.bottom. They are strict: with a.right = 10, b.left = 10 gives 3 and b.left = 11 gives 4, if
// the other axis overlaps.
int GetRectRelation(const Rect& a, const Rect& b) {
  if (a.left > b.left && a.left > b.right) return 4;
  if (b.left > a.right && b.right > a.right) return 4;
  if (a.top > b.top && a.top > b.bottom) return 4;
  if (a.bottom < b.top && a.bottom < b.bottom) return 4;
  return 3;
}

namespace {

// Side of p against the span [lo1, lo2] on one axis and the middle of
// [m1, m2] on the other.
int SideOf(int p_span, int p_mid, int s1, int s2, int m1, int m2) {
  // The span's ends may come in either order and belong to it. A point exactly on the middle of
  // the other axis gets 2; the middle of 3 and 6 is cut to 4.
  if (p_span < std::min(s1, s2) || p_span > std::max(s1, s2)) return 0;
  const int64_t middle = (static_cast<int64_t>(m1) + m2) / 2;
  return p_mid > middle ? 1 : 2;
}

}  // namespace

int GetPointSideOfSegment(const Point& p, const Point& a, const Point& b, const int& axis) {
  if (axis == 0) return SideOf(p.y, p.x, a.y, b.y, a.x, b.x);
  if (axis == 1) return SideOf(p.x, p.y, a.x, b.x, a.y, b.y);
  return 0;
}

int GetPointSideOfRect(const Point& p, const Rect& r, const int& axis) {
  if (axis == 0) return SideOf(p.y, p.x, r.top, r.bottom, r.left, r.right);
  if (axis == 1) return SideOf(p.x, p.y, r.left, r.right, r.top, r.bottom);
  return 0;
}

Result IntersectSegments(Point p1, Point p2, Point p3, Point p4, Point* crossing) {
  const int64_t min_x = std::min({p1.x, p2.x, p3.x, p4.x});
  const int64_t max_x = std::max({p1.x, p2.x, p3.x, p4.x});
  const int64_t min_y = std::min({p1.y, p2.y, p3.y, p4.y});
  const int64_t max_y = std::max({p1.y, p2.y, p3.y, p4.y});
  int64_t sx = 128;
  int64_t sy = 128;
  // Spans up to 256 keep their units, since 128 / 128 leaves a coordinate unchanged. A span of
  // 1000 gives sx = 500, so an offset of 1000 maps to 256 and back to 1000, with grid steps of
  // about 4 units.
  if (max_x - min_x > 256) sx = (max_x - min_x + 1) / 2;
  if (max_y - min_y > 256) sy = (max_y - min_y + 1) / 2;
  const auto gx = [&](const Point& p) { return ((p.x - min_x) * 128) / sx; };
  const auto gy = [&](const Point& p) { return ((p.y - min_y) * 128) / sy; };
  const int64_t x1 = gx(p1), y1 = gy(p1), x2 = gx(p2), y2 = gy(p2);
  const int64_t x3 = gx(p3), y3 = gy(p3), x4 = gx(p4), y4 = gy(p4);
  const int64_t den = (x4 - x3) * (y1 - y2) + (y4 - y3) * (x2 - x1);
  // Tested on the grid, so segments that are nearly parallel, or so short that they shrink to one
  // grid point, fail here too.
  if (den == 0) return kFailure;
  // t runs along p3p4 and u along p1p2, with 128 for the full length. The quotients truncate, so a
  // crossing less than 1/128 of a length past an end is still accepted.
  const int64_t t = (((x3 - x1) * (y2 - y1) + (x2 - x1) * (y1 - y3)) * 128) / den;
  const int64_t u = (((y4 - y3) * (x3 - x1) + (x4 - x3) * (y1 - y3)) * 128) / den;
  if (t < 0 || t > 128 || u < 0 || u > 128) return kFailure;
  const int64_t x = x1 + ((x2 - x1) * u) / 128;
  const int64_t y = y1 + ((y2 - y1) * u) / 128;
  crossing->x = Wrap32(min_x + (sx * x) / 128);
  crossing->y = Wrap32(min_y + (sy * y) / 128);
  return kSuccess;
}

namespace {

// Crossing of segment pq with the line where coordinate A equals `at`,
// written as (A, B) through `make`; lo and hi bound B.
template <class GetA, class GetB, class Make>
void CrossSide(const Point& p, const Point& q, int at, int lo, int hi, GetA a, GetB b, Make make) {
  if (at < std::min(a(p), a(q)) || at > std::max(a(p), a(q))) return;
  // Interpolates B where the segment reaches the side's line: from (0, 0) to (10, 5), x = 4 gives
  // 0 + 4 * -5 / -10 = 2.
  if (a(p) != a(q)) {
    const int64_t v = b(p) + ((static_cast<int64_t>(at) - a(p)) * (static_cast<int64_t>(b(p)) - b(q))) /
                                 (static_cast<int64_t>(a(p)) - a(q));
    if (lo <= v && v <= hi) make(at, v);
    return;
  }
  // The segment runs along the side's line, so there is no single crossing. The corners it covers
  // are reported instead, and none when it lies strictly between them.
  const int b_min = std::min(b(p), b(q));
  const int b_max = std::max(b(p), b(q));
  if (b_min <= lo && lo <= b_max) make(at, lo);
  if (b_min <= hi && hi <= b_max) make(at, hi);
}

}  // namespace

void CrossVerticalSide(const Rect& r, const Point& p, const Point& q, int x,
                       MutableArray<Point>* crossings) {
  CrossSide(
      p, q, x, r.top, r.bottom, [](const Point& v) { return v.x; },
      [](const Point& v) { return v.y; },
      [&](int64_t at, int64_t v) { AppendPoint(crossings, at, v); });
}

void CrossHorizontalSide(const Rect& r, const Point& p, const Point& q, int y,
                         MutableArray<Point>* crossings) {
  CrossSide(
      p, q, y, r.left, r.right, [](const Point& v) { return v.y; },
      [](const Point& v) { return v.x; },
      [&](int64_t at, int64_t v) { AppendPoint(crossings, v, at); });
}

namespace {

// Borders count as inside, as they do in CrossSide. A point on the border is therefore both inside
// and a crossing, and AppendUnlessRepeated merges the two.
bool Inside(const Point& p, const Rect& r) {
  return r.left <= p.x && p.x <= r.right && r.top <= p.y && p.y <= r.bottom;
}

// Appends p unless the output's last entry has the same x and y.
bool AppendUnlessRepeated(Trace* out, const Point& p) {
  if (!out->Empty()) {
    const Point& last = (*out)[out->Size() - 1];
    if (last.x == p.x && last.y == p.y) return false;
  }
  Point copy;
  copy.x = p.x;
  copy.y = p.y;
  out->PushBack(copy);
  return true;
}

void ClosePiece(Trace* out) {
  if (out->Empty()) return;
  out->PushBackAttrib(1);
}

// Used only to order crossings, so the square root is not needed.
int64_t SquaredDistance(const Point& a, const Point& b) {
  const int64_t dx = static_cast<int64_t>(a.x) - b.x;
  const int64_t dy = static_cast<int64_t>(a.y) - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

Result GetRectCrossings(const StrokeRanges& strokes, const Rect& r, Trace* clipped) {
  clipped->Clear();
  MutableArray<Point> crossings;
  for (const ConstRange& range : strokes) {
    // Number of entries added to the piece now open; it decides whether the stroke's end must
    // still close a piece.
    int count = 0;
    const Point* prev = nullptr;
    for (const Point* q = range.first; q < range.last; ++q) {
      if (IsGeometryAttrib(*q)) continue;
      if (prev == nullptr) {
        prev = q;
        if (Inside(*q, r)) {
          Point copy;
          copy.x = q->x;
          copy.y = q->y;
          clipped->PushBack(copy);
          count = 1;
        }
        continue;
      }
      crossings.Clear();
      CrossVerticalSide(r, *prev, *q, r.left, &crossings);
      CrossHorizontalSide(r, *prev, *q, r.top, &crossings);
      CrossVerticalSide(r, *prev, *q, r.right, &crossings);
      CrossHorizontalSide(r, *prev, *q, r.bottom, &crossings);
      if (crossings.Empty()) {
        if (Inside(*q, r) && AppendUnlessRepeated(clipped, *q)) ++count;
      } else {
        const Point from = *prev;
        // Crossings arrive in side order, not in the order the pen meets them; without the sort, a
        // segment running right to left through the rectangle would be written backwards. A corner
        // hit by two sides comes out as equal neighbours, and the second is dropped.
        std::stable_sort(crossings.begin(), crossings.end(), [&](const Point& a, const Point& b) {
          return SquaredDistance(from, a) < SquaredDistance(from, b);
        });
        for (const Point& c : crossings) {
          if (AppendUnlessRepeated(clipped, c)) ++count;
        }
        if (Inside(*q, r)) {
          if (AppendUnlessRepeated(clipped, *q)) ++count;
        } else {
          // The segment ends outside, so the piece stops at its last crossing. In a square from 0
          // to 10, the stroke (-5, 5), (5, 5), (15, 5) yields (0, 5), (5, 5), (10, 5) and a stroke
          // end.
          ClosePiece(clipped);
          count = 0;
        }
      }
      prev = q;
    }
    if (count != 0) ClosePiece(clipped);
  }
  return kSuccess;
}

int64_t GetCosine(Point a1, Point a2, Point b1, Point b2) {
  const int64_t vx = Wrap32(static_cast<int64_t>(a2.x) - a1.x);
  const int64_t vy = Wrap32(static_cast<int64_t>(a2.y) - a1.y);
  const int64_t wx = Wrap32(static_cast<int64_t>(b2.x) - b1.x);
  const int64_t wy = Wrap32(static_cast<int64_t>(b2.y) - b1.y);
  const Wide l1 = static_cast<Wide>(vx) * vx + static_cast<Wide>(vy) * vy;
  const Wide l2 = static_cast<Wide>(wx) * wx + static_cast<Wide>(wy) * wy;
  const Wide dot = static_cast<Wide>(vx) * wx + static_cast<Wide>(vy) * wy;
  const Wide product = l1 * l2;
  double root = 0;
  // A product beyond 64 bits would be damaged by the cast, so the roots are taken separately and
  // multiplied.
  if (product <= std::numeric_limits<int64_t>::max()) {
    root = Math::Sqrt(static_cast<double>(static_cast<int64_t>(product)));
  } else {
    root = Math::Sqrt(static_cast<double>(l1)) * Math::Sqrt(static_cast<double>(l2));
  }
  // The length is cut to an integer, which is coarse for short vectors: (1, 1) and (1, 2) have dot
  // 3 and root 3.16, cut to 3, and give 100. For (3, 4) and (5, 0) it is 15 * 100 / 25 = 60.
  const int64_t len = static_cast<int64_t>(root);
  if (len <= 0) return 0;
  return Saturate64((dot * 100) / len);
}

int64_t GetSquaredDistanceToLine(Point a, Point b, Point p) {
  const Wide wx = static_cast<Wide>(p.x) - a.x;
  const Wide wy = static_cast<Wide>(p.y) - a.y;
  const Wide w2 = wx * wx + wy * wy;
  // Besides giving the distance to a, this keeps l from being zero in the division below.
  if (a.x == b.x && a.y == b.y) return Saturate64(w2);
  const Wide dx = static_cast<Wide>(b.x) - a.x;
  const Wide dy = static_cast<Wide>(b.y) - a.y;
  const Wide l = dx * dx + dy * dy;
  const Wide dot = wx * dx + wy * dy;
  // |w|^2 - floor(dot^2 / L), with dot = q L + r so that dot^2 is never formed.
  const Wide q = dot / l;
  const Wide rem = dot - q * l;
  return Saturate64(w2 - (q * q * l + 2 * q * rem + (rem * rem) / l));
}

bool SegmentsIntersect(Point a1, Point a2, Point b1, Point b2) {
  const int64_t dax = static_cast<int64_t>(a2.x) - a1.x, day = static_cast<int64_t>(a2.y) - a1.y;
  const int64_t dbx = static_cast<int64_t>(b2.x) - b1.x, dby = static_cast<int64_t>(b2.y) - b1.y;
  const int64_t ex = static_cast<int64_t>(a1.x) - b1.x, ey = static_cast<int64_t>(a1.y) - b1.y;
  const Wide den = static_cast<Wide>(dax) * dby - static_cast<Wide>(day) * dbx;
  // Also covers segments on one line that overlap, and segments without length.
  if (den == 0) return false;
  const Wide na = static_cast<Wide>(dbx) * ey - static_cast<Wide>(dby) * ex;
  const Wide nb = static_cast<Wide>(ex) * day - static_cast<Wide>(ey) * dax;
  const auto same_sign_or_zero = [](Wide v, Wide ref) { return v == 0 || (v > 0) == (ref > 0); };
  const auto abs = [](Wide v) { return v < 0 ? -v : v; };
  // The crossing lies at na / den along a and nb / -den along b; both must be within 0 to 1.
  // Comparing signs and sizes avoids dividing, so the test is exact and shared end points count.
  return same_sign_or_zero(na, den) && same_sign_or_zero(nb, -den) && abs(na) <= abs(den) &&
         abs(nb) <= abs(den);
}

bool IsDotTrace(const Trace& trace) {
  bool any = false;
  int32_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  for (const Point& p : trace) {
    if (IsGeometryAttrib(p)) continue;
    if (!any) {
      min_x = max_x = p.x;
      min_y = max_y = p.y;
      any = true;
      continue;
    }
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  if (!any) return true;
  // One box covers all strokes, so two dots far apart are not a dot. A span of 7 passes and 8 does
  // not; the widening keeps the difference of distant coordinates from overflowing.
  return static_cast<int64_t>(max_x) - min_x < 8 && static_cast<int64_t>(max_y) - min_y < 8;
}

}  // namespace hwr
}  // namespace varnel
