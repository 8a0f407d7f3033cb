// Measurements of a 12-point stroke shape asked by the character verifiers:
// extreme points, the sharpest corner, rotation, straightness, one-sided
// curves and segment-box contact. Plain functions without state.
#include <cstdlib>

#include "hwr/src/tarvo/common/verify.h"

namespace tarvo {
namespace {

// Keeps the low 16 bits and reads them as signed, so 40000 becomes -25536.
int16_t SmWrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// Quadrant step kinds between consecutive runs: -1 falls, +1 rises, by one
// or two quadrants (a change by two counts both ways).
bool SmStepClockwise(uint16_t from, uint16_t to) {
  // Adding 4 keeps the operand of % from going negative. With quadrants 1 to 4, a step from 1 to 4
  // gives (1 - 4 + 4) % 4 = 1, a single clockwise step across the wrap.
  const int d = (static_cast<int>(from) - static_cast<int>(to) + 4) % 4;
  return d == 1 || d == 2;
}
bool SmStepCounter(uint16_t from, uint16_t to) {
  const int d = (static_cast<int>(to) - static_cast<int>(from) + 4) % 4;
  return d == 1 || d == 2;
}

}  // namespace

// Computes 180 minus the size of the turn at p[k], so turns of 30 and -30 both give 150 and no
// turn gives 180. It reads both neighbours, so in a 12-point shape k must be 1 to 10.
uint16_t STROKE_InteriorAngle(const Point8* p, int k) {
  const int16_t t = GEOM_GetTurnAngle(p[k - 1], p[k], p[k + 1]);
  return static_cast<uint16_t>(t < 0 ? t + 180 : 180 - t);
}

// Searches first up to but not including last, stopping at point 10 so that both neighbours exist;
// first == 0 is refused for the same reason. An empty range still returns true, with index 11 and
// angle 360. Of equally sharp corners the earliest wins.
bool STROKE_FindSharpestCorner(const Point8* p, uint8_t first, uint8_t last, uint16_t* index,
                               uint16_t* angle) {
  if (p == nullptr || index == nullptr || angle == nullptr || first == 0) return false;
  *index = 11;
  *angle = 360;
  const int end = last < kShapePoints - 1 ? last : kShapePoints - 1;
  for (int k = first; k < end; ++k) {
    const uint16_t a = STROKE_InteriorAngle(p, k);
    if (static_cast<int16_t>(a) < static_cast<int16_t>(*angle)) {
      *angle = a;
      *index = static_cast<uint16_t>(k);
    }
  }
  return true;
}

namespace {
// Common search behind the four finders below: kX picks the axis, kMax the direction. The range
// excludes last, ties keep the earliest point, and a point must beat startValue to be chosen at
// all, so the start pair is also the result for an empty range.
template <bool kX, bool kMax>
bool SmFindExtreme(const Point8* p, uint8_t first, uint8_t last, uint16_t* index, int16_t* value,
                   int16_t startValue, uint16_t startIndex) {
  if (p == nullptr || index == nullptr || value == nullptr) return false;
  *index = startIndex;
  *value = startValue;
  const int end = last < kShapePoints ? last : kShapePoints;
  for (int k = first; k < end; ++k) {
    const int16_t v = kX ? p[k].x : p[k].y;
    if (kMax ? v > *value : v < *value) {
      *value = v;
      *index = static_cast<uint16_t>(k);
    }
  }
  return true;
}
}  // namespace

// Points with x of 360 or more are never chosen; if none lies below, the result is 360 at index 11
// and still true.
bool STROKE_FindMinX(const Point8* p, uint8_t first, uint8_t last, uint16_t* index, int16_t* value) {
  return SmFindExtreme<true, false>(p, first, last, index, value, 360, 11);
}
bool STROKE_FindMinY(const Point8* p, uint8_t first, uint8_t last, uint16_t* index, int16_t* value) {
  return SmFindExtreme<false, false>(p, first, last, index, value, 32767, 11);
}
// Starting from 0 at index first means that a range whose y values are all 0 reports its own first
// point.
bool STROKE_FindMaxY(const Point8* p, uint8_t first, uint8_t last, uint16_t* index, int16_t* value) {
  return SmFindExtreme<false, true>(p, first, last, index, value, 0, first);
}
bool STROKE_FindMaxX(const Point8* p, uint8_t first, uint8_t last, uint16_t* index, int16_t* value) {
  return SmFindExtreme<true, true>(p, first, last, index, value, 0, first);
}

// Each bound belongs to the next quadrant: 89 gives 1, 90 gives 2. Anything from 270 up, even
// above 360, gives 4.
uint16_t GEOM_GetQuadrant(uint16_t d) {
  if (d < 90) return 1;
  if (d < 180) return 2;
  if (d < 270) return 3;
  return 4;
}

// Reduces the segment directions between first and last to runs of equal quadrants, then judges
// the order of those runs. A true result sets sense to 1 for clockwise or 0 for counterclockwise;
// mode decides how strict the test is.
bool STROKE_GetRotation(const Point8* p, uint8_t first, uint8_t last, uint16_t* sense, uint8_t mode) {
  if (p == nullptr || sense == nullptr || last >= kShapePoints || first >= kShapePoints - 1) return false;
  uint16_t runs[4] = {GEOM_GetQuadrant(GEOM_GetAngle5(p[first], p[first + 1])), 0, 0, 0};
  int count = 1;
  if (first + 1 >= last) return false;
  int clockwiseBends = 0;
  int counterBends = 0;
  for (int k = first + 1; k < last; ++k) {
    const uint16_t q = GEOM_GetQuadrant(GEOM_GetAngle5(p[k], p[k + 1]));
    if (q != runs[count - 1]) {
      // A fifth run ends the scan, bend counting included; the verdict then rests on the first
      // four runs.
      if (count == 4) break;
      runs[count++] = q;
    }
    // Only turns of more than 30 degrees count as bends. Gentler ones can still start a new run.
    if (STROKE_InteriorAngle(p, k) < 150) {
      const int16_t c = GEOM_CrossProduct(p[k - 1], p[k], p[k + 1]);
      if (c > 0) ++clockwiseBends;
      else if (c < 0) ++counterBends;
    }
  }
  // Two quadrants are not enough to show a rotation; sense is left unwritten here.
  if (count < 3) return false;
  bool allClockwise = true;
  bool allCounter = true;
  bool oneClockwise = false;
  bool oneCounter = false;
  for (int i = 1; i < count; ++i) {
    const uint16_t a = runs[i - 1];
    const uint16_t b = runs[i];
    // Runs 1, 4, 3 give steps 1 and 1, all clockwise. Runs 1, 3, 1 consist of half turns, which
    // satisfy both directions, and mode 1 then reports clockwise because it tests that first.
    allClockwise = allClockwise && SmStepClockwise(a, b);
    allCounter = allCounter && SmStepCounter(a, b);
    if ((a - b + 4) % 4 == 1) oneClockwise = true;
    if ((b - a + 4) % 4 == 1) oneCounter = true;
  }
  // Mode 1 demands that no step goes against the sense.
  if (mode == 1) {
    if (allClockwise) {
      *sense = 1;
      return true;
    }
    *sense = 0;
    return allCounter;
  }
  // Mode 2 accepts one single-quadrant step in the sense, provided the bends that way outnumber
  // the others; equal counts fail.
  if (mode == 2) {
    if (oneClockwise && counterBends < clockwiseBends) {
      *sense = 1;
      return true;
    }
    *sense = 0;
    return oneCounter && counterBends > clockwiseBends;
  }
  *sense = 1;
  // Any other mode accepts every shape with three runs and reports sense 1.
  return true;
}

// End points have no interior angle, so the range is clipped to points 1 to 10: a straight shape
// asked for 0 to 12 yields 10.
uint8_t STROKE_CountStraightPoints(const STROKE_SHAPE* shape, uint8_t first, uint8_t last) {
  if (shape == nullptr || first >= last) return 0;
  uint8_t n = 0;
  const int end = last < kShapePoints - 1 ? last : kShapePoints - 1;
  for (int k = first < 1 ? 1 : first; k < end; ++k) {
    if (STROKE_InteriorAngle(shape->udPoint, k) > 164) ++n;
  }
  return n;
}

// Counts neighbouring points that are both straight. Overlapping pairs count separately, so three
// straight points in a row make two pairs.
uint8_t STROKE_CountStraightPairs(const STROKE_SHAPE* shape, uint8_t first, uint8_t last) {
  if (shape == nullptr || first >= last) return 0;
  uint8_t n = 0;
  const int end = last < kShapePoints - 1 ? last : kShapePoints - 1;
  for (int k = first + 1; k < end; ++k) {
    if (k < 2) continue;  // the point before k must have its own neighbours
    if (STROKE_InteriorAngle(shape->udPoint, k) >= 165 &&
        STROKE_InteriorAngle(shape->udPoint, k - 1) > 164) {
      ++n;
    }
  }
  return n;
}

// The farthest point found with side argument 0 must reach the threshold; the parts before and
// after it are then searched with 1 and must not exceed it. A distance equal to the threshold
// passes all three tests.
bool STROKE_IsOneSidedCurve(const Point8* p, int16_t first, int16_t last, int16_t threshold) {
  uint16_t i = 0;
  uint16_t d = 0;
  if (!GEOM_FindFarthestPoint(p, first, last, 0, &i, &d) || d < threshold) return false;
  uint16_t j = 0;
  uint16_t e = 0;
  if (GEOM_FindFarthestPoint(p, first, static_cast<int16_t>(i), 1, &j, &e) && e > threshold) return false;
  // A search that finds nothing counts as no deviation, here as in the part before.
  if (!GEOM_FindFarthestPoint(p, static_cast<int16_t>(i), last, 1, &j, &e)) return true;
  return e <= threshold;
}

namespace {
// Unlike the finders above, b is included, ties keep the lowest index, and nothing is checked: a
// and b must lie within the shape.
template <bool kY, bool kMax>
int SmIndexOf(const Point8* p, int a, int b) {
  int t = a;
  for (int k = a + 1; k <= b; ++k) {
    const int v = kY ? p[k].y : p[k].x;
    const int w = kY ? p[t].y : p[t].x;
    if (kMax ? v > w : v < w) t = k;
  }
  return t;
}
}  // namespace

// Y grows downward, so the top is the smallest y.
int STROKE_TopOf(const Point8* p, int a, int b) { return SmIndexOf<true, false>(p, a, b); }
int STROKE_BottomOf(const Point8* p, int a, int b) { return SmIndexOf<true, true>(p, a, b); }
int STROKE_LeftOf(const Point8* p, int a, int b) { return SmIndexOf<false, false>(p, a, b); }
int STROKE_RightOf(const Point8* p, int a, int b) { return SmIndexOf<false, true>(p, a, b); }

// Both ends are included. Returns -1 for a bad range or a failed search, leaving value untouched
// in either case.
int STROKE_ExtremeOf(const Point8* p, int a, int b, Point8 r, uint16_t theta, bool maximum, int16_t* value) {
  if (a < 0 || b > 11 || a > b) return -1;
  uint8_t i = 0;
  int16_t v = 0;
  if (!GEOM_FindExtremePoint(p, static_cast<uint8_t>(a), static_cast<uint8_t>(b), &r, theta, maximum ? 1 : 0,
                             &v, &i)) {
    return -1;
  }
  if (value != nullptr) *value = v;
  return i;
}

// Reports the first segment crossing the level in each direction among the first five segments; -1
// means there is none.
void STROKE_FindLevelCrossings(const Point8* p, int level, int* down, int* downX, int* up, int* upX) {
  *down = -1;
  *up = -1;
  *downX = 0;
  *upX = 0;
  for (int k = 0; k <= 4; ++k) {
    // The reported x is the middle of the segment, not the exact crossing: x values 10 and 15 give
    // 12.
    const int mid = p[k].x + (p[k + 1].x - p[k].x) / 2;
    // A segment that starts on the level counts, one that merely ends on it does not. For y values
    // 40, 50, 60 and level 50, the second segment is the crossing.
    if (*down < 0 && p[k].y <= level && p[k + 1].y > level) {
      *down = k;
      *downX = mid;
    }
    if (*up < 0 && p[k].y >= level && p[k + 1].y < level) {
      *up = k;
      *upX = mid;
    }
  }
}

// The box is ordered top, left, right, bottom, while the segment is y, x, x, y.
bool GEOM_SegmentTouchesBox(const int16_t box[4], const int16_t seg[4]) {
  const int16_t ay = seg[0], ax = seg[1], bx = seg[2], by = seg[3];
  const int16_t x1 = ax < bx ? ax : bx;
  const int16_t x2 = ax < bx ? bx : ax;
  const int16_t y1 = ay > by ? ay : by;
  const int16_t y2 = ay > by ? by : ay;
  // The slope below divides by the difference in x, so equal x values must leave first.
  if (x1 == x2) return false;
  const int16_t s = SmWrap16((y2 - y1) / (x2 - x1));
  for (int32_t x = x1; x < x2; ++x) {
    const int16_t y = SmWrap16(y1 + s * (x - x1));
    if (box[1] <= x && x <= box[2] && box[0] <= y && y <= box[3]) return true;
  }
  return false;
}

}  // namespace tarvo
