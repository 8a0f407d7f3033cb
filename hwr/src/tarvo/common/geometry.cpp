// Integer geometry of the template engine: directions in 5-degree and
// 1-degree steps, approximate distances, turns, projections onto a direction,
// chord distances, crossings and small point utilities. All trigonometry comes
// from fixed tables so that every caller sees the same numbers.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/base/port/memory.h"
#include "hwr/src/tarvo/common/engine.h"

namespace tarvo {
namespace {

// Hundredths of the cosine, indexed by whole degrees from 0 to 45. kTan100 has the same index, and
// OctantOf reduces every direction to that range.
constexpr uint8_t kCos100[46] = {100, 99, 99, 99, 99, 99, 99, 99, 99, 98, 98, 98, 97, 97, 97, 96,
                                 96,  95, 95, 94, 93, 93, 92, 92, 91, 90, 89, 89, 88, 87, 86, 85,
                                 84,  83, 82, 81, 80, 79, 78, 77, 76, 75, 74, 73, 71, 70};
constexpr uint8_t kTan100[46] = {0,  1,  3,  5,  6,  8,  10, 12, 14, 15, 17, 19, 21, 23, 24, 26,
                                 28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 53, 55, 57, 60,
                                 62, 64, 67, 70, 72, 75, 78, 80, 83, 86, 90, 93, 96, 100};
// Cosine in 5-degree steps, so the index is the angle divided by 5.
constexpr int8_t kCos100By5[10] = {100, 99, 98, 96, 93, 90, 86, 81, 76, 70};
// Entry i is the exclusive upper limit of 100 * |dy / dx| for the angle 5 * i. Slope 50 is first
// exceeded by 51 at index 5 and gives 25 degrees.
constexpr int16_t kSlopeAngleSteps[18] = {4,   12,  21,  31,  41,  51,  63,  76,  91,
                                          109, 130, 157, 193, 244, 323, 470, 855, 1143};

// Keeps the low 16 bits, so 40000 becomes -25536, whereas Clamp16 stops at 32767. The two are not
// interchangeable where the sign of a large value matters.
int16_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }
int16_t Clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

// dy is expected with up as positive, so angles grow counter-clockwise. The table yields 0 to 90,
// and the signs then pick the quadrant. A very flat line to the lower right gives 360, not 0; Turn
// folds that difference away.
uint16_t Angle5(int16_t dx, int16_t dy) {
  if (dx == 0) return dy == 0 ? 0 : (dy > 0 ? 90 : 270);
  const int32_t slope = std::abs(100 * static_cast<int32_t>(dy) / dx);
  const uint16_t a = GEOM_SlopeToAngle5(static_cast<uint16_t>(static_cast<uint32_t>(slope)));
  if (dy >= 0) return dx > 0 ? a : static_cast<uint16_t>(180 - a);
  return dx < 0 ? static_cast<uint16_t>(180 + a) : static_cast<uint16_t>(360 - a);
}

// Divides the longer leg by the cosine of the angle it makes with the line, avoiding a square
// root. For legs 30 and 40 the slope is 133 and the angle 55, so the result is 4000 / 81 = 49
// where the exact length is 50.
uint16_t Distance(int32_t ax, int32_t ay) {
  ax = std::abs(ax);
  ay = std::abs(ay);
  if (ax == 0) return static_cast<uint16_t>(ay);
  if (ay == 0) return static_cast<uint16_t>(ax);
  const uint8_t a = GEOM_SlopeToAngle5(static_cast<uint16_t>(static_cast<uint32_t>(100 * ay / ax)));
  if (a <= 45) return static_cast<uint16_t>(100 * ax / kCos100By5[a / 5]);
  // Above 45 degrees the sine is needed, which is the cosine of 90 - a; index 18 - a / 5 reads it
  // from the same table.
  return static_cast<uint16_t>(100 * ay / kCos100By5[18 - a / 5]);
}

// Brings the difference into -180 to 180, the shorter way round: from 350 to 10 degrees is -340,
// returned as 20.
int16_t Turn(uint16_t d1, uint16_t d2) {
  const int16_t t = static_cast<int16_t>(d2 - d1);
  if (t > 180) return static_cast<int16_t>(t - 360);
  if (t < -180) return static_cast<int16_t>(t + 360);
  return t;
}

// The octant of a direction: reduced angle, slope and form (true: X form).
struct Octant {
  int rho;
  int16_t slope;
  bool xForm;
};

// theta must be 0 to 359, as 360 would select a ninth row; the public callers check this. For 120
// degrees the row for band 2 gives rho 30, slope 57 and the X form. Opposite directions give the
// same result, so 120 and 300 are equivalent.
Octant OctantOf(uint16_t theta) {
  const int t = theta;
  const int band = t / 45;
  static constexpr struct {
    int base;
    bool reversed;
    int sign;
    bool xForm;
  } kTable[8] = {{0, false, -1, false},  {90, true, -1, true},   {90, false, 1, true},
                 {180, true, 1, false},  {180, false, -1, false}, {270, true, -1, true},
                 {270, false, 1, true},  {360, true, 1, false}};
  const auto& row = kTable[band];
  const int rho = row.reversed ? row.base - t : t - row.base;
  return {rho, static_cast<int16_t>(row.sign * kTan100[rho]), row.xForm};
}

int32_t Raw8(const Octant& o, Point8 r, Point8 p) {
  return o.xForm ? GEOM_ProjectAlongSlopeX(o.slope, r, p) : GEOM_ProjectAlongSlope(o.slope, r, p);
}

int32_t Raw16(const Octant& o, INK_POINT r, INK_POINT p) {
  return o.xForm ? GEOM_ProjectAlongSlopeX16(o.slope, r, p) : GEOM_ProjectAlongSlope16(o.slope, r, p);
}

// The slope forms leave out the factor cos(rho), which is applied here along with the two scales
// of 100. A raw value of 4000 at rho 30 becomes 40 * 86 / 100 = 34.
int16_t Scaled(const Octant& o, int32_t raw) {
  return Wrap16(Wrap16(raw / 100) * kCos100[o.rho] / 100);
}

// Finds the point between first and last that lies farthest from their chord on one side. The
// cross product grows with the distance, so it is compared directly and divided by the chord
// length only at the end. For a chord from (0,0) to (10,0) the point (5,4) gives -40, hence
// distance 4 with side 0.
template <class P>
bool FarthestPoint(const P* points, int16_t first, int16_t last, int16_t side, uint16_t* index,
                   uint16_t* distance, uint16_t length) {
  if (points == nullptr || first < 0 || last < 0 || last - first < 2) return false;
  if (index == nullptr && distance == nullptr) return false;
  if (length == 0) return false;
  const int32_t dx = Wrap16(points[last].x - points[first].x);
  const int32_t dy = Wrap16(points[last].y - points[first].y);
  bool found = false;
  int32_t best = 0;
  int16_t bestIndex = 0;
  for (int16_t i = static_cast<int16_t>(first + 1); i < last; ++i) {
    const int32_t v = (points[i].x - points[first].x) * dy - (points[i].y - points[first].y) * dx;
    // Points on the chord count for either side, and the strict comparison keeps the first of
    // equals. If every inner point lies on the other side, nothing is found.
    if (side != 0 ? (v >= 0 && (!found || v > best)) : (v <= 0 && (!found || v < best))) {
      best = v;
      bestIndex = i;
      found = true;
    }
  }
  if (!found) return false;
  if (index != nullptr) *index = static_cast<uint16_t>(bestIndex);
  if (distance != nullptr) {
    *distance = static_cast<uint16_t>(side != 0 ? best / length : -(best / length));
  }
  return true;
}

}  // namespace

// The slope is in hundredths; from 1143 up the line counts as vertical.
uint8_t GEOM_SlopeToAngle5(uint16_t slope) {
  for (int i = 0; i < 18; ++i) {
    if (kSlopeAngleSteps[i] > slope) return static_cast<uint8_t>(5 * i);
  }
  return 90;
}

uint16_t GEOM_GetAngle(Point8 a, Point8 b) {
  const int16_t dx = static_cast<int16_t>(b.x - a.x);
  const int16_t dy = static_cast<int16_t>(a.y - b.y);
  if (dx == 0) return dy == 0 ? 0 : (dy > 0 ? 90 : 270);
  if (dy == 0) return dx > 0 ? 0 : 180;
  const int32_t s = std::abs(100 * dy / dx);
  // Flat lines search the tangent table directly, steep ones with the inverse slope and count from
  // the vertical, so 45 degrees of table are enough. A rise of 20 over 30 gives 66 and the first
  // entry not below it, 34 degrees; 30 over 20 gives 90 - 34 = 56.
  if (s <= 100) {
    int k = 0;
    while (k < 45 && kTan100[k] < s) ++k;
    if (dx > 0) return static_cast<uint16_t>(dy > 0 ? k : 360 - k);
    return static_cast<uint16_t>(dy > 0 ? 180 - k : 180 + k);
  }
  const int32_t s2 = std::abs(100 * dx / dy);
  int k = 0;
  while (k < 46 && kTan100[k] < s2) ++k;
  if (k > 45) k = 45;
  if (dx > 0) return static_cast<uint16_t>(dy > 0 ? 90 - k : 270 + k);
  return static_cast<uint16_t>(dy > 0 ? 90 + k : 270 - k);
}

uint16_t GEOM_GetAngle5(Point8 a, Point8 b) {
  // The ink's y grows downwards, hence the swapped order in the second difference.
  return Angle5(static_cast<int16_t>(b.x - a.x), static_cast<int16_t>(a.y - b.y));
}

uint16_t GEOM_GetAngle5s(INK_POINT a, INK_POINT b) {
  return Angle5(Wrap16(b.x - a.x), Wrap16(a.y - b.y));
}

uint16_t GEOM_GetDistance(Point8 a, Point8 b) { return Distance(a.x - b.x, a.y - b.y); }
uint16_t GEOM_GetDistance16(INK_POINT a, INK_POINT b) { return Distance(a.x - b.x, a.y - b.y); }

// The angle by which the path a, b, c bends at b, positive for a left turn as seen on the page:
// right and then up gives 90. If two neighbouring points coincide there is no direction to
// compare, and the turn is 0.
int16_t GEOM_GetTurnAngle(Point8 a, Point8 b, Point8 c) {
  if ((a.x == b.x && a.y == b.y) || (c.x == b.x && c.y == b.y)) return 0;
  return Turn(GEOM_GetAngle5(a, b), GEOM_GetAngle5(b, c));
}

int16_t GEOM_GetTurnAngle16(INK_POINT a, INK_POINT b, INK_POINT c) {
  if ((a.x == b.x && a.y == b.y) || (c.x == b.x && c.y == b.y)) return 0;
  return Turn(GEOM_GetAngle5s(a, b), GEOM_GetAngle5s(b, c));
}

// Looks upwards from point 1 for a bend of at least threshold degrees. The return value reports
// only whether the arguments were usable; "no corner" is true with index 0. The limit of 10 on n
// is needed because point i + 1 is read.
bool GEOM_FindFirstCorner(const STROKE_SHAPE* shape, uint8_t n, uint8_t* index, uint16_t threshold) {
  if (shape == nullptr || index == nullptr || n > 10) return false;
  const Point8* p = shape->udPoint;
  for (uint8_t i = 1; i <= n; ++i) {
    if (std::abs(GEOM_GetTurnAngle(p[i - 1], p[i], p[i + 1])) >= threshold) {
      *index = i;
      return true;
    }
  }
  *index = 0;
  return true;
}

// The mirror search, from point 10 down to n but never below 1, as point i - 1 is read. Here "no
// corner" is index 11.
bool GEOM_FindLastCorner(const STROKE_SHAPE* shape, uint8_t n, uint8_t* index, uint16_t threshold) {
  if (shape == nullptr || index == nullptr || n > 10) return false;
  const Point8* p = shape->udPoint;
  for (int i = 10; i >= std::max<int>(n, 1); --i) {
    if (std::abs(GEOM_GetTurnAngle(p[i - 1], p[i], p[i + 1])) >= threshold) {
      *index = static_cast<uint8_t>(i);
      return true;
    }
  }
  *index = 11;
  return true;
}

// Whole part of the root, found bit by bit from the largest power of four not above v, without
// multiplication. For 10 the bits 4 and 1 are both taken and the result is 3.
uint32_t GEOM_IntSqrt(uint32_t v) {
  if (v < 2) return v;
  uint32_t result = 0;
  uint32_t bit = 1u << 30;
  while (bit > v) bit >>= 2;
  while (bit != 0) {
    if (v >= result + bit) {
      v -= result + bit;
      result = (result >> 1) + bit;
    } else {
      result >>= 1;
    }
    bit >>= 2;
  }
  return result;
}

// The slope is in hundredths, and 32767 signals one beyond 199. The result is a hundred times the
// offset before scaling by the cosine; OctantOf never passes more than 100.
int16_t GEOM_ProjectAlongSlopeX(int16_t s, Point8 r, Point8 p) {
  if (std::abs(s) > 199) return 32767;
  return Wrap16(100 * (p.x - r.x) + s * (r.y - p.y));
}

int16_t GEOM_ProjectAlongSlope(int16_t s, Point8 r, Point8 p) {
  if (std::abs(s) > 199) return 32767;
  return Wrap16(100 * (r.y - p.y) + s * (p.x - r.x));
}

// The larger coordinates are summed in 64 bits and then limited, so offsets beyond about 327 units
// all read as the end of the range and keep their sign.
int16_t GEOM_ProjectAlongSlopeX16(int16_t s, INK_POINT r, INK_POINT p) {
  if (std::abs(s) > 199) return 32767;
  return Clamp16(100LL * (p.x - r.x) + static_cast<int64_t>(s) * (r.y - p.y));
}

int16_t GEOM_ProjectAlongSlope16(int16_t s, INK_POINT r, INK_POINT p) {
  if (std::abs(s) > 199) return 32767;
  return Clamp16(100LL * (r.y - p.y) + static_cast<int64_t>(s) * (p.x - r.x));
}

// The value is the signed offset of p from the line through r that runs at theta, so it measures
// across that direction: at 0 degrees it is the height above r, at 90 the distance to its right.
// Invalid arguments also give 0.
int16_t GEOM_ProjectPoint(uint16_t theta, const Point8* r, const Point8* p) {
  if (r == nullptr || p == nullptr || theta > 359) return 0;
  const Octant o = OctantOf(theta);
  return Scaled(o, Raw8(o, *r, *p));
}

// All points share one direction, so their raw values can be compared and only the winner needs
// scaling. Of equal points the first is kept. Either output may be null, but not both.
bool GEOM_FindExtremePoint(const Point8* points, uint8_t first, uint8_t last, const Point8* r,
                           uint16_t theta, int16_t maximum, int16_t* projection, uint8_t* index) {
  if (points == nullptr || r == nullptr || last < first || last == 255 || theta > 359) return false;
  if (projection == nullptr && index == nullptr) return false;
  const Octant o = OctantOf(theta);
  int best = first;
  int16_t bestValue = Wrap16(Raw8(o, *r, points[first]));
  for (int i = first + 1; i <= last; ++i) {
    const int16_t v = Wrap16(Raw8(o, *r, points[i]));
    if (maximum != 0 ? v > bestValue : v < bestValue) {
      bestValue = v;
      best = i;
    }
  }
  if (index != nullptr) *index = static_cast<uint8_t>(best);
  if (projection != nullptr) *projection = Scaled(o, bestValue);
  return true;
}

bool GEOM_FindExtremePoint16(const INK_POINT* points, int16_t first, int16_t last,
                             const INK_POINT* r, uint16_t theta, int16_t maximum,
                             int16_t* projection, int16_t* index) {
  if (points == nullptr || r == nullptr || last < first || first < 0 || theta > 359) return false;
  if (projection == nullptr && index == nullptr) return false;
  const Octant o = OctantOf(theta);
  int16_t best = first;
  int16_t bestValue = Wrap16(Raw16(o, *r, points[first]));
  for (int16_t i = static_cast<int16_t>(first + 1); i <= last; ++i) {
    const int16_t v = Wrap16(Raw16(o, *r, points[i]));
    if (maximum != 0 ? v > bestValue : v < bestValue) {
      bestValue = v;
      best = i;
    }
  }
  if (index != nullptr) *index = best;
  if (projection != nullptr) *projection = Scaled(o, bestValue);
  return true;
}

// Finds the first inner point where the values stop rising and fall again; first and last are
// never returned. For raw values 5, 3, 7, 7, 4 the start falls and is passed over, 7 rises, and
// the second 7 is returned because a plateau is reported at its last point.
bool GEOM_FindLocalExtremePoint(const Point8* points, uint8_t first, uint8_t last,
                                const Point8* r, uint16_t theta, int16_t maximum,
                                int16_t* projection, uint8_t* index) {
  if (points == nullptr || r == nullptr || theta > 359 || last < first || last - first < 2) {
    return false;
  }
  if (projection == nullptr && index == nullptr) return false;
  const Octant o = OctantOf(theta);
  // With the minimum flag the values are negated so that one search serves.
  auto raw = [&](int i) {
    const int32_t v = Wrap16(Raw8(o, *r, points[i]));
    return maximum != 0 ? v : -v;
  };
  int32_t prev = raw(first);
  int i = first + 1;
  while (i < last) {
    const int32_t v = raw(i);
    if (v <= prev) {
      prev = v;
      ++i;
      continue;
    }
    int c = i;
    while (c + 1 < last && raw(c + 1) == v) ++c;
    const int32_t w = raw(c + 1);
    if (w < v) {
      if (index != nullptr) *index = static_cast<uint8_t>(c);
      if (projection != nullptr) *projection = Scaled(o, maximum != 0 ? v : -v);
      return true;
    }
    // The values are still rising behind the plateau, so the search goes on from there with this
    // level as the new base.
    prev = v;
    i = c + 1;
  }
  return false;
}

bool GEOM_FindFarthestPoint(const Point8* points, int16_t first, int16_t last, int16_t side,
                            uint16_t* index, uint16_t* distance) {
  // Checked here as well because the chord length in the call below already reads both end points.
  if (points == nullptr || first < 0 || last < 0 || last - first < 2) return false;
  return FarthestPoint(points, first, last, side, index, distance,
                       GEOM_GetDistance(points[first], points[last]));
}

bool GEOM_FindFarthestPoint16(const INK_POINT* points, int16_t first, int16_t last, int16_t side,
                              uint16_t* index, uint16_t* distance) {
  if (points == nullptr || first < 0 || last < 0 || last - first < 2) return false;
  return FarthestPoint(points, first, last, side, index, distance,
                       GEOM_GetDistance16(points[first], points[last]));
}

// Twice the signed area of the triangle a, b, c. The products can exceed 16 bits, and limiting
// instead of wrapping preserves the sign, which is what GEOM_SegmentsIntersect relies on.
int16_t GEOM_CrossProduct(Point8 a, Point8 b, Point8 c) {
  return Clamp16((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

int16_t GEOM_CrossProduct16(INK_POINT a, INK_POINT b, INK_POINT c) {
  return Clamp16(static_cast<int64_t>(b.x - a.x) * (c.y - a.y) -
                 static_cast<int64_t>(b.y - a.y) * (c.x - a.x));
}

// a and b may be any two opposite corners, and the border counts as inside.
bool GEOM_IsInBox(Point8 a, Point8 b, Point8 c) {
  return std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= c.y &&
         c.y <= std::max(a.y, b.y);
}

bool GEOM_SegmentsIntersect(Point8 a, Point8 b, Point8 c, Point8 d) {
  const int16_t d1 = GEOM_CrossProduct(c, d, a);
  const int16_t d2 = GEOM_CrossProduct(c, d, b);
  const int16_t d3 = GEOM_CrossProduct(a, b, c);
  const int16_t d4 = GEOM_CrossProduct(a, b, d);
  // A proper crossing: each segment has its end points strictly on both sides of the other.
  // Touching and collinear cases have a zero product and are left to the box tests below.
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) {
    return true;
  }
  return (d1 == 0 && GEOM_IsInBox(c, d, a)) || (d2 == 0 && GEOM_IsInBox(c, d, b)) ||
         (d3 == 0 && GEOM_IsInBox(a, b, c)) || (d4 == 0 && GEOM_IsInBox(a, b, d));
}

// Returns the crossing of the segments a-b and c-d, not of the endless lines. t and u are the
// places on c-d and a-b in percent, and both must lie in 0 to 100. For (0,0)-(10,10) and
// (0,10)-(10,0) both are 50 and the point is (5,5). Parallel segments give false, even when they
// overlap.
bool GEOM_IntersectLines(Point8 a, Point8 b, Point8 c, Point8 d, Point8* out) {
  if (out == nullptr) return false;
  const int16_t den = Wrap16((b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x));
  if (den == 0) return false;
  const int16_t nt = Wrap16((c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x));
  const int16_t nu = Wrap16((c.x - a.x) * (d.y - c.y) - (c.y - a.y) * (d.x - c.x));
  const int32_t t = nt * 100 / den;
  const int32_t u = nu * 100 / den;
  if (t < 0 || t > 100 || u < 0 || u > 100) return false;
  out->x = static_cast<uint8_t>(a.x + (b.x - a.x) * u / 100);
  out->y = static_cast<uint8_t>(a.y + (b.y - a.y) * u / 100);
  return true;
}

// Measures how wide the loop around point k is. The stroke is cut at k, the first crossing of the
// two parts closes the loop, and the result is the sum of the largest bulges on both branches away
// from the line from point k to the crossing. It is 0 when the parts do not cross.
int16_t STROKE_MeasureLoop(const INK_POINT* stroke, int16_t n, int16_t k) {
  if (stroke == nullptr || k < 1 || n < 4 || k >= n - 1) return 0;
  // The first part needs two points to have a segment, so for k == 1 the cut moves to 2.
  const int16_t s = k == 1 ? 2 : k;
  if (n - s < 2) return 0;
  INK_BOX a;
  INK_BOX b;
  GEOM_ResetBox(&a);
  GEOM_ResetBox(&b);
  auto grow = [](INK_BOX* box, INK_POINT p) {
    box->nLeft = std::min(box->nLeft, p.x);
    box->nRight = std::max(box->nRight, p.x);
    box->nTop = std::min(box->nTop, p.y);
    box->nBottom = std::max(box->nBottom, p.y);
  };
  for (int16_t i = 0; i < s; ++i) grow(&a, stroke[i]);
  for (int16_t i = s; i < n; ++i) grow(&b, stroke[i]);
  if (a.nRight < b.nLeft || b.nRight < a.nLeft || a.nBottom < b.nTop || b.nBottom < a.nTop) return 0;
  const int32_t left = std::min(a.nLeft, b.nLeft);
  const int32_t top = std::min(a.nTop, b.nTop);
  const int32_t width = std::max(a.nRight, b.nRight) + 1 - left;
  const int32_t height = std::max(a.nBottom, b.nBottom) + 1 - top;
  // Larger strokes are shrunk so that both coordinates stay at 99 or less. The products in
  // GEOM_IntersectLines are then at most 19602 and fit its 16-bit values.
  const bool scaled = width > 100 || height > 100;
  auto* pa = static_cast<Point8*>(varnel::Memory::Allocate(2 * static_cast<size_t>(s)));
  auto* pb = static_cast<Point8*>(varnel::Memory::Allocate(2 * static_cast<size_t>(n - s)));
  if (pa == nullptr || pb == nullptr) {
    varnel::Memory::Deallocate(pa);
    varnel::Memory::Deallocate(pb);
    return 0;
  }
  auto to8 = [&](INK_POINT p) {
    const int32_t x = p.x - left;
    const int32_t y = p.y - top;
    return Point8{static_cast<uint8_t>(scaled ? x * 100 / width : x),
                  static_cast<uint8_t>(scaled ? y * 100 / height : y)};
  };
  for (int16_t i = 0; i < s; ++i) pa[i] = to8(stroke[i]);
  for (int16_t i = s; i < n; ++i) pb[i - s] = to8(stroke[i]);
  bool found = false;
  Point8 cross{};
  int16_t foundI = 0;
  int16_t foundJ = 0;
  for (int16_t i = 0; i + 1 < s && !found; ++i) {
    for (int16_t j = 0; j + 1 < n - s && !found; ++j) {
      const Point8 a0 = pa[i], a1 = pa[i + 1], b0 = pb[j], b1 = pb[j + 1];
      // A cheap rejection in one direction per axis; pairs that are apart the other way are still
      // sorted out by GEOM_IntersectLines.
      if (std::max(a0.x, a1.x) < std::min(b0.x, b1.x)) continue;
      if (std::max(a0.y, a1.y) < std::min(b0.y, b1.y)) continue;
      if (GEOM_IntersectLines(a0, a1, b0, b1, &cross)) {
        found = true;
        foundI = i;
        foundJ = j;
      }
    }
  }
  varnel::Memory::Deallocate(pa);
  varnel::Memory::Deallocate(pb);
  if (!found) return 0;
  INK_POINT x{};
  x.x = static_cast<int16_t>(scaled ? left + cross.x * width / 100 : left + cross.x);
  x.y = static_cast<int16_t>(scaled ? top + cross.y * height / 100 : top + cross.y);
  const INK_POINT p = stroke[k];
  const uint16_t length = GEOM_GetDistance16(p, x);
  // Point k is itself the crossing, so there is no line to measure from and no length to divide
  // by; the distance to the start of the crossing segment stands in.
  if (length == 0) {
    return Wrap16(GEOM_GetDistance16(p, stroke[s + foundJ]));
  }
  // The sum is the cross product with the line from p to x, so dividing by its length gives the
  // distance of each point from that line.
  auto bulge = [&](int16_t from, int16_t to) {
    int32_t best = 0;
    for (int16_t q = from; q <= to; ++q) {
      const int32_t v = std::abs(Wrap16(p.y - stroke[q].y) * Wrap16(x.x - p.x) +
                                 Wrap16(stroke[q].x - p.x) * Wrap16(x.y - p.y));
      best = std::max(best, v);
    }
    return best / length;
  };
  const int32_t d1 = bulge(foundI, k);
  const int32_t d2 = bulge(k, static_cast<int16_t>(s + foundJ));
  return Wrap16(d1 + d2);
}

// A weighted mean of five neighbours needs two points on each side, so the first two and last two
// points are copied unchanged. The input is not altered, which lets a caller smooth one point
// after another from the original values.
bool GEOM_SmoothPoint16(const INK_POINT* points, int16_t n, int16_t i, INK_POINT* out) {
  if (points == nullptr || out == nullptr || n < 1 || i < 0 || i >= n) return false;
  if (i >= 2 && i < n - 2) {
    out->x = static_cast<int16_t>((5 * points[i - 2].x + 10 * points[i - 1].x + 18 * points[i].x +
                                   10 * points[i + 1].x + 5 * points[i + 2].x) / 49);
    out->y = static_cast<int16_t>((5 * points[i - 2].y + 10 * points[i - 1].y + 18 * points[i].y +
                                   10 * points[i + 1].y + 5 * points[i + 2].y) / 49);
  } else {
    *out = points[i];
  }
  return true;
}

int16_t GEOM_GetInverseSlope16(INK_POINT a, INK_POINT b) {
  if (a.y == b.y) return 0;
  return Wrap16((b.x - a.x) * 100 / (b.y - a.y));
}

// An inverted box, so the first point added sets all four sides, including negative coordinates.
void GEOM_ResetBox(INK_BOX* box) {
  box->nTop = 32767;
  box->nLeft = 32767;
  box->nRight = -32768;
  box->nBottom = -32768;
}

void GEOM_CopyPoint16(const INK_POINT* from, INK_POINT* to) {
  to->x = from->x;
  to->y = from->y;
}

// d is measured from b towards a: 0 gives b and the full length gives a. Between (0,0) and (10,0),
// d = 3 yields x = 7. d must not exceed the length, since the remainder is kept as an unsigned
// 16-bit value.
void GEOM_InterpolatePoint16(INK_POINT a, INK_POINT b, INK_POINT* out, uint16_t d) {
  const int64_t length = GEOM_GetDistance16(a, b);
  if (length == 0) {
    *out = b;
    return;
  }
  const int64_t rest = static_cast<uint16_t>(length - d);
  out->x = static_cast<int16_t>((d * a.x + rest * b.x + length / 2) / length);
  out->y = static_cast<int16_t>((d * a.y + rest * b.y + length / 2) / length);
}

// end is exclusive. Right and bottom start at 0, unlike in GEOM_ResetBox, so they never become
// negative; an empty range leaves left and top at 32767 with right and bottom at 0.
void INK_GetBoundingBox(const INK_POINT* points, int16_t first, int16_t end, INK_BOX* box) {
  box->nTop = 32767;
  box->nLeft = 32767;
  box->nRight = 0;
  box->nBottom = 0;
  for (int16_t i = first; i < end; ++i) {
    box->nTop = std::min(box->nTop, points[i].y);
    box->nLeft = std::min(box->nLeft, points[i].x);
    box->nRight = std::max(box->nRight, points[i].x);
    box->nBottom = std::max(box->nBottom, points[i].y);
  }
}

}  // namespace tarvo
