// The digit rule group of the alphanumeric verifier and its rules: each rule
// measures the first stroke shape (12 points in the 0..100 square, y growing
// downward) and answers the digit, or the letter, that the shape shows.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/tarvo/common/verify.h"

namespace tarvo {
namespace {

// Returns a reference, so an assignment through it changes the shared candidate list itself.
uint16_t& DgFirst() { return _ucMinModels[0]; }
// Both distances are widened to int before subtracting, so the result can be negative.
int DgGap() { return static_cast<int>(_unMinDist[1]) - static_cast<int>(_unMinDist[0]); }
// Keeps the low eight bits as a signed value. Differences of coordinates in 0..100 pass unchanged,
// while 200 would become -56.
int8_t DgByte(int v) { return static_cast<int8_t>(static_cast<uint8_t>(v)); }

struct DgExtremes {
  uint8_t left, right, top, bottom;
};
// The four results serve as point indices, not coordinates. Some rules ignore them and go on to
// read the shape's minimum and maximum fields.
DgExtremes DgBox(STROKE_SHAPE* shapes) {
  DgExtremes e{};
  STROKE_GetShapeExtremes(shapes, 0, &e.left, &e.right, &e.top, &e.bottom);
  return e;
}

uint16_t DgInterior(const Point8* p, int k) { return STROKE_InteriorAngle(p, k); }

// A corner needs a neighbour on both sides, so the range starts at 1 or later. The presets 11 and
// 360 stand for no corner if the search writes nothing.
uint16_t DgSharpest(const Point8* p, int first, int last, uint16_t* index) {
  uint16_t i = 11;
  uint16_t a = 360;
  STROKE_FindSharpestCorner(p, static_cast<uint8_t>(std::max(first, 1)), static_cast<uint8_t>(last), &i, &a);
  if (index != nullptr) *index = i;
  return a;
}

bool DgRotation(const Point8* p, int first, int last, uint8_t mode, uint16_t* sense) {
  uint16_t s = 0;
  const bool r = STROKE_GetRotation(p, static_cast<uint8_t>(first), static_cast<uint8_t>(last), &s, mode);
  if (sense != nullptr) *sense = s;
  return r;
}

// First crossing of segment a-b with the segments k..k+1 of p, k = from..to.
bool DgCross(Point8 a, Point8 b, const Point8* p, int from, int to, Point8* h, int* at = nullptr) {
  for (int k = from; k <= to && k + 1 < kShapePoints; ++k) {
    if (GEOM_IntersectLines(a, b, p[k], p[k + 1], h)) {
      if (at != nullptr) *at = k;
      return true;
    }
  }
  return false;
}

}  // namespace

// A 6 needs each of the first three points above the end point. Heights 0, 20 and 45 with an end
// at 80 give 6; a third point level with the end gives 0.
uint16_t DIGIT_Rule_06(const STROKE_SHAPE* shapes) {
  const Point8* p = shapes[0].udPoint;
  if (p[0].y >= p[11].y || p[1].y >= p[11].y) return '0';
  return p[2].y < p[11].y ? '6' : '0';
}

uint16_t DIGIT_Rule_16(const STROKE_SHAPE* shapes) {
  const Point8* p = shapes[0].udPoint;
  if (EFEATURE_IsMonotonicX(&shapes[0], 3)) return '1';
  // Finds the first point from which the pen moves up again; 0 means that it does not do so after
  // point 1.
  int k = 0;
  for (int i = 1; i <= 10; ++i) {
    if (p[i + 1].y < p[i].y) {
      k = i;
      break;
    }
  }
  int maxX = 0;
  for (int i = k; i <= 11; ++i) maxX = std::max<int>(maxX, p[i].x);
  // The turn must have a point on each side for the cross product, and it must bend clearly in the
  // negative sense.
  const bool s = k >= 1 && k < 9 && GEOM_CrossProduct(p[k - 1], p[k], p[k + 1]) < -70;
  // A bend at the turn or just before the end is not enough: the end must also lie left of the
  // furthest right point reached since the turn.
  if (GEOM_CrossProduct(p[9], p[10], p[11]) < -80 || s) return p[11].x < maxX ? '6' : '1';
  return '1';
}

// Compares the height of the third point with the start: a difference of 11 still reads as 5, 12
// as 3.
uint16_t DIGIT_Rule_53(const STROKE_SHAPE* shapes) {
  const Point8* p = shapes[0].udPoint;
  return std::abs(p[2].y - p[0].y) > 11 ? '3' : '5';
}

// Measures horizontally how far the second stroke's start is from each end of the first stroke.
// Only when it is strictly nearer the first stroke's end is the answer 7: 40 from the start and 10
// from the end give 7, a tie gives 5.
uint16_t DIGIT_Rule_57(const STROKE_SHAPE* shapes) {
  const int a = std::abs(shapes[0].udPoint[0].x - shapes[1].udPoint[0].x);
  const int c = std::abs(shapes[0].udPoint[11].x - shapes[1].udPoint[0].x);
  return a != c && a >= c ? '7' : '5';
}

uint16_t DIGIT_Rule_59(STROKE_SHAPE* shapes) {
  const DgExtremes e = DgBox(shapes);
  const Point8* p = shapes[0].udPoint;
  if (e.top == 0) return '5';
  // Looks for the first late segment that falls more than it moves right; point 10 stands in when
  // there is none.
  int s = 10;
  for (int k = 6; k <= 9; ++k) {
    if (DgByte(p[k + 1].y - p[k].y) > DgByte(p[k + 1].x - p[k].x)) {
      s = k;
      break;
    }
  }
  if (s < 1) return '5';
  if (p[s].y - p[s - 1].y > 1) return '5';
  // The rise above the start must exceed the drop from the start to point s. A start at 30, a top
  // at 0 and a point s at 50 compare 30 with 20 and give 9.
  return p[0].y - shapes[0].ucMinY > p[s].y - p[0].y ? '9' : '5';
}

uint16_t DIGIT_Rule_15(STROKE_SHAPE* shapes) {
  // The box is updated first because the end-height test below reads its limits.
  STROKE_UpdateShapeBox(shapes, 0);
  const STROKE_SHAPE& sh = shapes[0];
  const Point8* p = sh.udPoint;
  if (p[0].y <= p[11].y) return '1';
  // The stroke must end in the top eighth of its box. With a top of 10 and a height of 80, an end
  // below 20 is a 1.
  if (p[11].y > sh.ucMinY + (sh.ucMaxY - sh.ucMinY) / 8) return '1';
  int c = 0;
  int direction = p[1].x - p[0].x;
  for (int k = 1; k <= 10; ++k) {
    const int d = p[k + 1].x - p[k].x;
    // Vertical steps are skipped without clearing the direction, so a right, vertical, left
    // sequence still counts as one reversal.
    if (d == 0) continue;
    if (direction == 0) {
      direction = d;
    } else if ((d > 0) != (direction > 0)) {
      ++c;
      direction = d;
    }
  }
  // Two reversals need a last step to the right as well; three or more are enough alone.
  return ((c == 2 && p[11].x - p[10].x >= 1) || c >= 3) ? '5' : '1';
}

uint16_t DIGIT_Rule_04(STROKE_SHAPE* shapes) {
  const DgExtremes e = DgBox(shapes);
  const STROKE_SHAPE& sh = shapes[0];
  const Point8* p = sh.udPoint;
  // The stroke must reach its right, left, top and bottom extremes in that order, and the next
  // test pins the start to the right edge and the end to the lowest level.
  if (!(e.right < e.left && e.left < e.top && e.top < e.bottom)) return '0';
  if (p[0].x != sh.ucMaxX || p[11].y != sh.ucMaxY) return '0';
  const int t = e.top;
  if (t > 10 || t < 1) return '0';
  // Slope in percent, so (10,20) to (20,50) is 300. A vertical step is treated as if it were one
  // unit wide, which avoids dividing by zero.
  auto slope = [](Point8 a, Point8 b) {
    const int dx = b.x - a.x;
    const int dy = b.y - a.y;
    return dx == 0 ? 100 * dy : 100 * dy / dx;
  };
  if (std::abs(slope(p[t], p[t + 1]) - slope(p[t - 1], p[t])) < 111) return '0';
  Point8 h{};
  // The part drawn after the top must cut the line from the start to the leftmost point, as the
  // upright of a 4 cuts its bar.
  if (!DgCross(p[0], p[e.left], p, t, 10, &h)) return '0';
  // The cut must stand clear of both ends: at least a fifth of the width left of the start, and a
  // fifth of the height above the end.
  if (p[0].x - h.x < (sh.ucMaxX - sh.ucMinX) / 5) return '0';
  if (p[11].y - h.y < (sh.ucMaxY - sh.ucMinY) / 5) return '0';
  return '4';
}

uint16_t DIGIT_Rule_79(const STROKE_SHAPE* shapes) {
  const Point8* p = shapes[0].udPoint;
  int down = -1, up = -1, xd = 0, xu = 0;
  STROKE_FindLevelCrossings(p, 25, &down, &xd, &up, &xu);
  const bool both = down >= 0 && up >= 0;
  const int g = std::abs(xu - xd);
  // Picks the leftmost of points 0..5, the earliest on a tie. If that is point 0 or 1, the stroke
  // has no useful dent to the left and only the crossing gap decides.
  int m = 0;
  for (int k = 1; k <= 5; ++k) {
    if (p[k].x < p[m].x) m = k;
  }
  if (m < 2) return both && g > 20 ? '9' : '7';
  const int t = GEOM_GetTurnAngle(p[m - 1], p[m], p[m + 1]);
  // A moderate turn well away from the start suggests the bowl of a 9. Here a missing level
  // crossing counts for 9, whereas in the branch above it counts for 7.
  if (std::abs(t) > 15 && t >= -120 && t <= 120 && std::abs(p[m].x - p[0].x) > 15) {
    return (!both || g > 4) ? '9' : '7';
  }
  return '7';
}

uint16_t DIGIT_Rule_73(STROKE_SHAPE* shapes) {
  const DgExtremes e = DgBox(shapes);
  const Point8* p = shapes[0].udPoint;
  const int t = e.top;
  const int b = e.bottom;
  if (t > b || t > 10) return '7';
  int l = 0;
  int r = 0;
  bool second = false;
  // From the top down, looks for a step left, then one right, then another left. l and r keep the
  // first two segments, and without the third the shape stays 7.
  for (int k = t; k < b && k <= 10; ++k) {
    const int dx = DgByte(p[k + 1].x - p[k].x);
    if (l == 0) {
      if (dx < 0) l = k;
    } else if (r == 0) {
      if (dx > 0) r = k;
    } else if (dx < 0) {
      second = true;
      break;
    }
  }
  if (!second) return '7';
  if (r < 4 && l < 4) return '7';
  if (r < 1) return '7';
  const int dx = p[r + 1].x - p[r].x;
  // A rightward step wider than its drop settles for 3. A steeper one must move at least 5 right
  // and follow a step of at least 5 left.
  if (dx > p[r + 1].y - p[r].y) return '3';
  if (dx < 5) return '7';
  if (p[r - 1].x - p[r].x < 5) return '7';
  return '3';
}

uint16_t DIGIT_Rule_13(STROKE_SHAPE* shapes) {
  DgExtremes e = DgBox(shapes);
  const STROKE_SHAPE& sh = shapes[0];
  const Point8* p = sh.udPoint;
  if (p[0].y == sh.ucMinY && p[11].y == sh.ucMaxY) {
    // Start and end are opposite corners of the box, so the stroke is taken as a plain slanted
    // line.
    if ((p[0].x >= p[11].x && sh.ucMinX == p[11].x && sh.ucMaxX == p[0].x) ||
        (p[0].x < p[11].x && sh.ucMinX == p[0].x && sh.ucMaxX == p[11].x)) {
      return '1';
    }
    // First attempt at a 3: walks the sideways reversals of a stroke that begins to the right.
    // Failing here does not give 1; the landmark test below still runs.
    if (p[1].x > p[0].x) {
      int direction = p[1].x - p[0].x;
      int count = 0;
      int last = 1;
      bool failed = false;
      for (int k = 2; k <= 11 && !failed; ++k) {
        const int d = p[k].x - p[k - 1].x;
        if (d == 0 || (d > 0) == (direction > 0)) continue;
        // Reversals may be at most 6 points apart. The first must come above height 51, the second
        // between 35 and 55, and a reversing step to the left must not rise.
        if (k - last > 6) failed = true;
        if (count == 0 && p[k].y >= 51) failed = true;
        if (count == 1 && (p[k].y < 35 || p[k].y > 55)) failed = true;
        if (d < 0 && p[k].y < p[k - 1].y) failed = true;
        ++count;
        last = k;
        direction = d;
      }
      if (!failed && count == 3) return '3';
    }
  }
  e = DgBox(shapes);
  uint16_t a = 11;
  int16_t v = 0;
  // Second attempt: a is the waist between the two bows, bp the furthest right before it and d the
  // furthest right after it.
  STROKE_FindMinX(p, 3, 8, &a, &v);
  // A leftmost point in the top tenth belongs to the opening of the stroke, so the search is
  // repeated beyond it.
  if (a < kShapePoints && p[a].y < 10) STROKE_FindMinX(p, static_cast<uint8_t>(a + 1), 8, &a, &v);
  if (a >= kShapePoints) return '1';
  uint16_t bp = 1;
  STROKE_FindMaxX(p, 1, static_cast<uint8_t>(a), &bp, &v);
  uint16_t c0 = 11;
  STROKE_FindMinX(p, 0, static_cast<uint8_t>(bp), &c0, &v);
  if (bp == 1 || bp == a) return '1';
  if (c0 >= kShapePoints) c0 = 0;
  // Averages two point indices, not positions: leftmost 0 and top 3 give point 1. The lower end f
  // is formed the same way.
  const int c = (c0 + e.top) / 2;
  const int t1 = GEOM_GetTurnAngle(p[c], p[bp], p[a]);
  const int x1 = GEOM_CrossProduct(p[c], p[bp], p[a]);
  uint16_t d = a;
  STROKE_FindMaxX(p, static_cast<uint8_t>(a), 11, &d, &v);
  uint16_t ei = 11;
  STROKE_FindMinX(p, static_cast<uint8_t>(d), 12, &ei, &v);
  // The lower bow must lie strictly between the waist and the end, which also keeps p[d + 1] valid
  // below.
  if (d == a || d == 11) return '1';
  const int f = std::min<int>((ei + e.bottom) / 2, 11);
  const int t2 = GEOM_GetTurnAngle(p[a], p[d], p[f]);
  const int x2 = GEOM_CrossProduct(p[a], p[d], p[f]);
  const int t3 = GEOM_GetTurnAngle(p[bp], p[a], p[d]);
  // A turn of more than 150 degrees at the waist is nearly a full reversal and rejects the 3.
  if (180 - std::abs(t3) < 30) return '1';
  // Each bow must turn by 31 to 150 degrees in size; the cross products then require both to bend
  // in the same, positive sense.
  if (t1 < -150 || t1 > 150 || t2 < -150 || t2 > 150 || std::abs(t1) < 31 || std::abs(t2) < 31) return '1';
  if (x1 < 1 || x2 < 1) return '1';
  if (p[d + 1].y - p[d - 1].y < 6) return '1';
  return '3';
}

uint16_t DIGIT_Rule_71(const STROKE_SHAPE* shapes) {
  const Point8* p = shapes[0].udPoint;
  uint16_t a = 11;
  const uint16_t angleA = DgSharpest(p, 2, 6, &a);
  if (a > 9) a = 5;  // no corner in 2..5: the range's last point stands for it
  uint16_t c = 0;
  const uint16_t angleC = a > 1 ? DgSharpest(p, 1, a, &c) : 360;
  // An earlier corner replaces the start point only when it is close to a right angle, 81 to 99
  // degrees.
  if (angleC < 81 || angleC > 99 || c > 10) c = 0;
  const uint16_t g1 = GEOM_GetAngle5(p[c], p[a]);
  uint16_t m = 360;
  // Since a is at most 9 here, the loop visits at least one point. m is the smallest direction
  // from the corner to what follows.
  for (int k = a + 2; k <= 11; ++k) m = std::min(m, GEOM_GetAngle5(p[a], p[k]));
  const uint16_t e = std::max(GEOM_GetAngle5(p[a], p[11]), GEOM_GetAngle5(p[a + 1], p[11]));
  const bool g = g1 >= 16 && g1 <= 89;
  const uint16_t angle = angleA;
  // From here the corner angle chooses the test: above 119 is 7 at once, and the narrower bands
  // accept a 1 more readily. A corner of 60 with g1 = 40 and m = 262 reaches the 55..74 band and
  // gives 1.
  if (angle > 119) return '7';
  if (g1 >= 31 && g1 <= 89 && e >= 266 && e <= 279) return '1';
  if (g && m >= 266 && m <= 279) return '1';
  if (angle < 35) {
    if (g1 >= 26 && g1 <= 89) return '1';
  } else if (angle > 54) {
    if (angle > 74) return '7';
    if (m > 255 && g) return '1';
    if (m < 260) return '7';
    return (g1 >= 11 && g1 <= 89) ? '1' : '7';
  }
  if (m > 245 && g) return '1';
  if (m < 260 || g1 < 6 || g1 > 89) return '7';
  return '1';
}

uint16_t DIGIT_Rule_7top(const STROKE_SHAPE* shapes) {
  const Point8* p = shapes[0].udPoint;
  int u = 0;
  int r = 0;
  for (int k = 0; k <= 5; ++k) {
    uint16_t g = GEOM_GetAngle5(p[k], p[k + 1]);
    const bool upward = g >= 60 && g <= 150;
    // Only segments after the first upward one are counted as flat. Directions just under 360 are
    // mirrored, so 340 counts as 20 while 310 becomes 50 and fails.
    if (u >= 1 && !upward) {
      if (g > 300) g = static_cast<uint16_t>(360 - g);
      if (g < 45) ++r;
    }
    if (upward) ++u;
  }
  // Two flat segments after a rise settle for 7; otherwise the corner rule decides.
  if (u >= 1 && r >= 2) return '7';
  return DIGIT_Rule_71(shapes);
}

uint16_t DIGIT_Rule_17(const STROKE_SHAPE* shapes) {
  const Point8* p = shapes[0].udPoint;
  int k = -1;
  // Finds the first segment after the opening one whose direction is below 180. If there is none,
  // the presets below fail each test for 1 and the answer is 7.
  for (int i = 1; i <= 5; ++i) {
    if (GEOM_GetAngle5(p[i], p[i + 1]) < 180) {
      k = i;
      break;
    }
  }
  int angle = 360;
  bool f = false;
  int bend = 11;
  if (k >= 0) {
    int a = GEOM_GetAngle5(p[k], p[k + 1]);
    for (int m = k + 1; m <= 7; ++m) {
      const int am = GEOM_GetAngle5(p[m], p[m + 1]);
      const int diff = std::abs(am - a);
      // A clear change into a nearly level direction marks the top bar of a 7: 80 followed by 30
      // differs by 50 and returns at once.
      if (diff >= 20 && diff <= 179 && am < 40) return '7';
      // The first direction of 180 or more ends the upward part, and the angle at that point is
      // kept for the final test.
      if (am > 179) {
        bend = m;
        angle = DgInterior(p, m);
        f = angle < 50;
        break;
      }
      a = am;
    }
  } else {
    k = 11;
  }
  const int g = GEOM_GetAngle5(p[0], p[k]);
  const int dx = DgByte(p[bend].x - p[0].x);
  if ((f && std::abs(dx) < 30 && g <= 249) || (g < 180 && k == 1) || angle < 35) return '1';
  return '7';
}

uint16_t DIGIT_Rule_19(STROKE_SHAPE* shapes) {
  const DgExtremes e = DgBox(shapes);
  const STROKE_SHAPE& sh = shapes[0];
  const Point8* p = sh.udPoint;
  const int t = e.top;
  // Tries for a closed loop only when the stroke first moves up and right and finally ends below
  // its start.
  if (t > 1 && p[11].y > p[0].y && p[1].y < p[0].y && p[0].x < p[1].x && t < 11) {
    Point8 h{};
    int at = 0;
    if (DgCross(p[0], p[1], p, t, 10, &h, &at)) {
      uint32_t l = 0;
      for (int i = 0; i < at; ++i) {
        const int dx = p[i + 1].x - p[i].x;
        const int dy = p[i + 1].y - p[i].y;
        l += GEOM_IntSqrt(static_cast<uint32_t>(dx * dx + dy * dy));
      }
      uint32_t r = 0;
      for (int i = 1; i <= at; ++i) {
        const int dx = p[i].x - h.x;
        const int dy = p[i].y - h.y;
        r = std::max(r, GEOM_IntSqrt(static_cast<uint32_t>(dx * dx + dy * dy)));
      }
      // Going straight out to distance r and back measures 2r, so only a path longer than that
      // opens into a loop.
      if (l > 2 * r) return '9';
    }
  }
  if (DgByte(sh.ucMaxX) <= DgByte(sh.ucMinX)) return '1';
  int gap = 0;
  for (int x = sh.ucMinX; x < sh.ucMaxX; x += 5) {
    const Point8 top{static_cast<uint8_t>(x), 0};
    const Point8 bottom{static_cast<uint8_t>(x), 100};
    int found = 0;
    int y1 = 0;
    int y2 = 0;
    bool firstRight = false;
    for (int k = 0; k <= 7 && found < 2; ++k) {
      Point8 h{};
      if (!GEOM_IntersectLines(top, bottom, p[k], p[k + 1], &h)) continue;
      if (found == 0) {
        y1 = h.y;
        firstRight = p[k + 1].x > p[k].x;
      } else {
        y2 = h.y;
      }
      ++found;
    }
    // A pair is skipped when the first crossing runs to the right and the second is not above it;
    // other pairs can widen the gap.
    if (found == 2 && (y1 > y2 || !firstRight)) gap = std::max(gap, std::abs(y1 - y2));
  }
  // A gap of 14 or more is a 9 and one under 8 a 1; from 8 to 13 the rotation of the opening
  // points decides.
  if (gap >= 14) return '9';
  if (gap < 8) return '1';
  return DgRotation(p, 0, 6, 2, nullptr) ? '9' : '1';
}

uint16_t DIGIT_Rule_19loop(STROKE_SHAPE* shapes) {
  // Acts as a stricter second opinion: a 9 from DIGIT_Rule_19 is only the entry condition, and the
  // loop's width must confirm it.
  if (DIGIT_Rule_19(shapes) != '9') return '1';
  DgBox(shapes);
  const STROKE_SHAPE& sh = shapes[0];
  const Point8* p = sh.udPoint;
  const int h = sh.ucMaxY - sh.ucMinY;
  const int w3 = (sh.ucMaxX - sh.ucMinX) / 3;
  for (int i = 0; i <= 10; ++i) {
    // Starts two segments on because neighbouring segments share a point and would meet there.
    for (int j = i + 2; j <= 10; ++j) {
      Point8 c{};
      if (!GEOM_IntersectLines(p[i], p[i + 1], p[j], p[j + 1], &c)) continue;
      // Only crossings in the middle three fifths count. With a top of 0 and a height of 100, that
      // is 21 to 79. The first such crossing decides, even if its loop turns out too narrow.
      if (c.y > sh.ucMinY + h / 5 && c.y < sh.ucMaxY - h / 5) {
        int lo = 255;
        int hi = 0;
        for (int k = i + 1; k < j; ++k) {
          lo = std::min<int>(lo, p[k].x);
          hi = std::max<int>(hi, p[k].x);
        }
        return hi - lo >= w3 ? '9' : '1';
      }
    }
  }
  // With no usable crossing, takes the shortest opening part that shows a rotation and judges its
  // width from the rightmost point back to the left.
  for (int c = 1; c <= 7; ++c) {
    uint16_t sense = 0;
    if (!DgRotation(p, 0, c, 1, &sense)) continue;
    uint16_t m = 1;
    int16_t v = 0;
    STROKE_FindMaxX(p, 1, static_cast<uint8_t>(c + 1), &m, &v);
    uint16_t mi = 11;
    int16_t lo = 0;
    STROKE_FindMinX(p, static_cast<uint8_t>(m), static_cast<uint8_t>(c + 1), &mi, &lo);
    return p[m].x - lo >= w3 ? '9' : '1';
  }
  return '1';
}

uint16_t DIGIT_Rule_19b(const STROKE_SHAPE* shapes) {
  const Point8* p = shapes[0].udPoint;
  int k = 2;
  // Walks back from the end and stops at the first segment whose reversed direction leaves
  // 11..180. If none does, the answer is 9.
  for (int i = 9; i >= 3; --i) {
    const uint16_t g = GEOM_GetAngle5(p[i], p[i - 1]);
    if (g < 11 || g > 180) {
      k = i;
      break;
    }
  }
  if (k == 2) return '9';
  const int d = GEOM_GetDistance(p[0], p[k]);
  const int s = DgSharpest(p, 1, k, nullptr);
  const bool rotation = DgRotation(p, 0, k, 1, nullptr);
  // The order of these tests matters. A corner of 50 with rotation gives 9 at a distance of 20,
  // but 1 at 30, because the distance test comes before the last one.
  if (s < 40) return '1';
  if (d < 50 && s > 60 && rotation) return '9';
  if (d > 24) return '1';
  if (s < 61 && !rotation) return '1';
  return '9';
}

uint16_t DIGIT_Rule_18(const STROKE_SHAPE* shapes) {
  const Point8* p = shapes[0].udPoint;
  // Start and end must be less than 20 apart on both axes, so 19 across and 19 down still closes
  // an 8.
  return std::max(std::abs(p[0].y - p[11].y), std::abs(p[0].x - p[11].x)) < 20 ? '8' : '1';
}

uint16_t DIGIT_Rule_48(const STROKE_SHAPE* shapes) { return DIGIT_Rule_18(shapes) == '8' ? '8' : '4'; }

// Answers 9 only when points 0..4 show a rotation with sense 0; no rotation or the other sense
// leaves 3.
uint16_t DIGIT_Rule_39(const STROKE_SHAPE* shapes) {
  uint16_t sense = 0;
  if (!DgRotation(shapes[0].udPoint, 0, 4, 2, &sense)) return '3';
  return sense != 0 ? '3' : '9';
}

uint16_t DIGIT_Rule_46(const STROKE_SHAPE* shapes) {
  const Point8* p = shapes[0].udPoint;
  // A corner sharper than 45 degrees early in the stroke settles for 4 before the bowl is
  // examined.
  if (DgSharpest(p, 1, 7, nullptr) < 45) return '4';
  uint16_t im = 2;
  int16_t vm = 0;
  // Finds the low point of the bowl, then the highest point that follows it, where the stroke
  // turns back down.
  STROKE_FindMaxY(p, 2, 8, &im, &vm);
  uint16_t m = 11;
  int16_t v = 0;
  STROKE_FindMinY(p, static_cast<uint8_t>(im), 10, &m, &v);
  if (im > m || m > 10 || m < 1) return '4';
  const uint16_t g = GEOM_GetAngle5(p[m], p[m + 1]);
  const uint16_t a = DgInterior(p, m);
  if (p[11].y - vm > 24) return '4';
  // Directions of 171..229 pass outright; others need a corner of at least 71 and a direction up
  // to 249. A direction of 240 gives 6 with a corner of 80, but 4 with one of 60.
  if ((g < 171 || g > 229) && (a < 71 || g > 249)) return '4';
  return '6';
}

uint16_t DIGIT_Rule_95(const STROKE_SHAPE* shapes) {
  const Point8* p = shapes[0].udPoint;
  // Finds where the stroke comes back closest to its start, the earlier point on a tie. A small
  // distance there means that the head is closed.
  int i = 2;
  int d = GEOM_GetDistance(p[0], p[2]);
  for (int k = 3; k <= 7; ++k) {
    const int v = GEOM_GetDistance(p[0], p[k]);
    if (v < d) {
      d = v;
      i = k;
    }
  }
  const uint16_t a = DgInterior(p, 1);
  // A nearly straight opening that stays at least 26 away from its start reads as 5. The next test
  // accepts a shorter gap if the stroke passes the nearest point within the fourth quadrant.
  if (a >= 150 && d >= 26) return '5';
  if (GEOM_GetQuadrant(GEOM_GetAngle5(p[i], p[i + 1])) == 4 &&
      GEOM_GetQuadrant(GEOM_GetAngle5(p[i - 1], p[i])) == 4 && d > 15) {
    return '5';
  }
  return '9';
}

uint16_t DIGIT_Rule_94(STROKE_SHAPE* shapes) {
  DgBox(shapes);
  const STROKE_SHAPE& sh = shapes[0];
  const Point8* p = sh.udPoint;
  const int endX = p[0].x > p[11].x ? p[0].x : p[11].x;
  const int w4 = (sh.ucMaxX - sh.ucMinX) / 4;
  bool x = false;
  for (int i = 0; i <= 10 && !x; ++i) {
    for (int j = i + 2; j <= 10; ++j) {
      Point8 c{};
      // The crossing must be more than a quarter of the width away from the end that lies further
      // right, so a crossing close to that end is ignored.
      if (GEOM_IntersectLines(p[i], p[i + 1], p[j], p[j + 1], &c) && std::abs(c.x - endX) > w4) {
        x = true;
        break;
      }
    }
  }
  const uint16_t a = DgSharpest(p, 1, 10, nullptr);
  uint16_t g1 = 0;
  uint16_t g2 = 0;
  // Takes the two outermost segments at the higher end of the stroke, each directed outward
  // towards the tip.
  if (p[0].y < p[11].y) {
    g1 = GEOM_GetAngle5(p[1], p[0]);
    g2 = GEOM_GetAngle5(p[2], p[1]);
  } else {
    g1 = GEOM_GetAngle5(p[10], p[11]);
    g2 = GEOM_GetAngle5(p[9], p[10]);
  }
  // Directions wrap at 360, so the outer segment must be within 20 degrees of 0 on either side:
  // 350 and 10 pass, 20 does not. The next segment has the tighter limit of 15.
  if (!x || a > 99 || (g1 >= 20 && g1 <= 340)) return '9';
  if (g2 >= 15 && g2 <= 345) return '9';
  return '4';
}

uint16_t DIGIT_Rule_94two(STROKE_SHAPE* shapes) {
  DgBox(shapes);
  const STROKE_SHAPE& sh = shapes[0];
  const Point8* p = sh.udPoint;
  const Point8* q = shapes[1].udPoint;
  for (int k = 10; k >= 3; --k) {
    for (int j = 0; j <= 10; ++j) {
      Point8 c{};
      // The first stroke must also end more than 20 right of the crossed segment's start, and its
      // drop from start to end must exceed half its height. A height of 60 passes with a drop of
      // 35.
      if (GEOM_IntersectLines(p[k], p[k + 1], q[j], q[j + 1], &c) && p[11].x - p[k].x > 20 &&
          sh.ucMaxY - sh.ucMinY < 2 * (p[11].y - p[0].y)) {
        return '4';
      }
    }
  }
  return '9';
}

uint16_t DIGIT_Check_8(const STROKE_SHAPE* shapes) {
  const Point8* p = shapes[0].udPoint;
  int nx = 0;
  int ny = 0;
  bool rx = p[1].x - p[0].x >= 0;
  bool ry = p[1].y - p[0].y >= 0;
  for (int k = 1; k <= 10; ++k) {
    const bool ux = p[k + 1].x - p[k].x >= 1;
    const bool uy = p[k + 1].y - p[k].y >= 1;
    if (ux != rx) ++nx;
    if (uy != ry) ++ny;
    rx = ux;
    ry = uy;
  }
  // An 8 needs at least two vertical and three sideways changes of direction; anything less is
  // answered with the reject code, not with another digit.
  return (ny < 2 || nx < 3) ? kRejectCode : '8';
}

// Used as a yes or no test: DIGIT_Verify looks only for 0, which a negative bend at point 3
// produces.
uint16_t DIGIT_Check_2(const STROKE_SHAPE* shapes) {
  const Point8* p = shapes[0].udPoint;
  return GEOM_CrossProduct(p[2], p[3], p[4]) < 0 ? 0 : 50;
}

uint16_t DIGIT_Rule_08(STROKE_SHAPE* shapes) {
  const DgExtremes e = DgBox(shapes);
  const STROKE_SHAPE& sh = shapes[0];
  const Point8* p = sh.udPoint;
  const int t = e.top;
  const int b = e.bottom;
  auto cross = [&](int i) { return static_cast<int32_t>(GEOM_CrossProduct(p[i - 1], p[i], p[i + 1])); };
  // The bend is taken at the top point, or two points inward when the top is an end of the stroke.
  // In that case ce measures the bend near the opposite end.
  int32_t ct = t == 0 ? cross(2) : t == 11 ? cross(9) : cross(t);
  int32_t ce = 0;
  if (t == 0) ce = cross(10) - 100;
  else if (t == 11) ce = cross(1) - 100;
  const int32_t cb = b == 0 ? cross(1) : b == 11 ? cross(10) : cross(b);
  const int h = sh.ucMaxY - sh.ucMinY;
  bool m = false;
  // Looks for a self-crossing in the middle three fifths of the height. Failing that, the loop
  // below lets the line from start to end cross the stroke in the middle third.
  for (int i = 0; i <= 9 && !m; ++i) {
    for (int j = i + 2; j <= 10; ++j) {
      Point8 c{};
      if (GEOM_IntersectLines(p[i], p[i + 1], p[j], p[j + 1], &c) && c.y > DgByte(sh.ucMinY + h / 5) &&
          c.y < DgByte(sh.ucMaxY - h / 5)) {
        m = true;
        break;
      }
    }
  }
  if (!m) {
    for (int k = 0; k <= 10; ++k) {
      Point8 c{};
      if (GEOM_IntersectLines(p[0], p[11], p[k], p[k + 1], &c) && c.y > DgByte(sh.ucMinY + h / 3) &&
          c.y < DgByte(sh.ucMaxY - h / 3)) {
        m = true;
        break;
      }
    }
  }
  // Only the low 16 bits are kept as a signed value, so a large product can change sign: ct = 400
  // and cb = 200 give 60000, which becomes -5536.
  const int16_t p1 = static_cast<int16_t>(static_cast<uint16_t>((ct - 100) * cb));
  const int16_t p2 = static_cast<int16_t>(static_cast<uint16_t>(cb * ce));
  // When the top is not an end of the stroke, ce is 0 and so is p2, which leaves the decision to
  // p1.
  if (p1 >= 0 && p2 >= 0) return '0';
  if (ct < -1899 || ct > 2099 || ce < -1999 || ce > 1999) return '0';
  if (!m) return '0';
  return (cb >= -1999 && cb <= 1999) ? '8' : '0';
}

uint16_t DIGIT_Rule_80(STROKE_SHAPE* shapes) {
  DgBox(shapes);
  const STROKE_SHAPE& sh = shapes[0];
  const Point8* p = sh.udPoint;
  const int w4 = (sh.ucMaxX - sh.ucMinX) / 4;
  for (int k = 1; k <= 8; ++k) {
    const int a = p[k + 1].x - p[k].x;
    const int b = p[k + 2].x - p[k + 1].x;
    // Two neighbouring steps must swing in opposite directions, each by more than a quarter of the
    // width. At a width of 80, 25 right and 30 left give 8.
    if (((a > 0 && b < 0) || (a < 0 && b > 0)) && std::abs(a) > w4 && std::abs(b) > w4) return '8';
  }
  return '0';
}

uint16_t DIGIT_Rule_21(const STROKE_SHAPE* shapes) {
  const Point8* p = shapes[0].udPoint;
  // Limits the corner search to the upper half: it ends at the first of points 4, 5 and 6 below
  // height 50, or at 7.
  const int e = p[4].y >= 51 ? 4 : p[5].y >= 51 ? 5 : p[6].y > 50 ? 6 : 7;
  uint16_t c = 11;
  const uint16_t a = DgSharpest(p, 2, e, &c);
  if (c >= 11) return '2';
  if (GEOM_GetAngle5(p[c], p[c + 1]) > 230 && a < 15) return '1';
  int d = 0;
  int s = 1;
  // Finds the first segment from point 2 on that heads downward, by its direction above 180;
  // without one, d stays 0 and the tests start from the first point.
  for (int k = 2; k <= 5; ++k) {
    if (GEOM_GetAngle5(p[k], p[k + 1]) > 180) {
      d = k;
      s = k + 1;
      break;
    }
  }
  // If even the sharpest later corner is wider than 140 degrees, the rest is nearly straight and
  // has no foot for a 2.
  if (DgSharpest(p, s, 11, nullptr) > 140) return '1';
  if (GEOM_GetAngle5(p[d], p[d + 1]) < 280) {
    const uint16_t g = GEOM_GetAngle5(p[d], p[d + 3]);
    uint16_t sense = 0;
    DgRotation(p, 0, s, 1, &sense);
    if (a <= 49 && g >= 261 && g <= 279 && sense == 0) return '1';
  }
  const uint16_t g2 = GEOM_GetAngle5(p[d], p[d + 2]);
  const uint16_t g3 = GEOM_GetAngle5(p[d + 2], p[d + 3]);
  // Two checks for a straight descent around 270 degrees: the wider band also needs a sharp
  // corner, while the band of 266..274 is enough alone.
  if (a <= 29 && g2 >= 261 && g2 <= 279 && g3 >= 261 && g3 <= 279) return '1';
  if (g2 >= 266 && g2 <= 274 && g3 >= 266 && g3 <= 274) return '1';
  if (STROKE_CountStraightPoints(&shapes[0], static_cast<uint8_t>(d), 10) < 4) return '2';
  return a > 24 ? '2' : '1';
}

uint16_t DIGIT_Rule_49(const STROKE_SHAPE* shapes) {
  const Point8* p = shapes[0].udPoint;
  int k = 10;
  // Looks back from the end for the point where the final stem begins. Point 10 is the default, so
  // the interior angle has a neighbour on both sides in either case.
  for (int i = 9; i >= 5; --i) {
    if (GEOM_GetAngle5(p[i], p[i - 1]) > 180) {
      k = i;
      break;
    }
  }
  const uint16_t a = DgInterior(p, k);
  const int d = GEOM_GetDistance(p[0], p[k]);
  const uint16_t s = DgSharpest(p, 1, k, nullptr);
  const bool rotation = DgRotation(p, 0, k, 1, nullptr);
  if (STROKE_CountStraightPairs(&shapes[0], 1, static_cast<uint8_t>(k)) > 1) return '4';
  const uint16_t g01 = GEOM_GetAngle5(p[0], p[1]);
  // Two ways to a 9 while the stem begins within 33 of the start: a long first segment heading
  // into 90..179, or a rounded, rotating head above a sharp stem corner.
  if (GEOM_GetDistance(p[0], p[1]) > 12 && d < 33 && g01 >= 90 && g01 <= 179) return '9';
  if (d < 33 && s > 60 && rotation && a < 45) return '9';
  // The last route to 9 needs a distance up to 24, no corner under 101 degrees, and rotation.
  if (d > 24) return '4';
  if (s < 101) return '4';
  return rotation ? '9' : '4';
}

// Rewrites the first candidate in place and returns 1 whenever it was a digit, even if it stays
// the same; 0 means that nothing was examined. The bits of b have a separate meaning for each
// digit, so a bit must be read within its own case.
int16_t DIGIT_Verify(const CHAR_INK_DATA*, STROKE_SHAPE* shapes, uint8_t n, uint8_t b) {
  uint16_t& first = DgFirst();
  if (!CHAR_IsDigit(first)) return 0;
  auto bit = [b](int k) { return (b & (1u << k)) != 0; };
  switch (first) {
    case '0':
      if (bit(0) && _ucMinModels[1] == '8' && DgGap() < 400) {
        first = DIGIT_Rule_08(shapes);
        return 1;
      }
      if (n != 1 || !bit(1)) return 1;
      if (DIGIT_Rule_04(shapes) == '4') first = '4';
      return 1;
    case '1':
      if (n == 2 && bit(5)) {
        first = DIGIT_Rule_18(shapes);
        return 1;
      }
      if (n != 1) return 1;
      // For a single stroke, 3, 5 and 6 are tried in this order, and each rule counts only when it
      // gives that digit; the first success ends the case.
      if ((bit(1) || bit(5)) && DIGIT_Rule_13(shapes) == '3') {
        first = '3';
        return 1;
      }
      if (bit(0) && DIGIT_Rule_15(shapes) == '5') {
        first = '5';
        return 1;
      }
      if (bit(2) && DIGIT_Rule_16(shapes) == '6') {
        first = '6';
        return 1;
      }
      if (first != '1') return 1;
      // The loop rule replaces a 1 only with a 9, never with whatever the
      // second place happens to hold.
      if (bit(5) && DgGap() < 50 && DIGIT_Rule_19(shapes) == '9') {
        first = '9';
        return 1;
      }
      if (bit(3)) {
        first = DIGIT_Rule_19b(shapes);
        if (first != '1') return 1;
        // A 7 in second place is considered only when its distance is at most 9 more than that of
        // the 1.
        if (_ucMinModels[1] == '7' && DgGap() <= 9) {
          first = DIGIT_Rule_17(shapes);
          if (first != '1') return 1;
        }
      }
      if (_unMinDist[0] <= 499 && bit(4)) first = DIGIT_Rule_19loop(shapes);
      return 1;
    case '2':
      // A failed check promotes the second candidate, whatever it is; the 2 against 1 rule then
      // runs only if the first place still holds a 2.
      if (bit(0) && DIGIT_Check_2(shapes) == 0) first = _ucMinModels[1];
      if (first == '2' && bit(1)) first = DIGIT_Rule_21(shapes);
      return 1;
    case '3':
      if (n != 1) return 1;
      if (bit(0)) first = DIGIT_Rule_39(shapes);
      // This answer overwrites that of DIGIT_Rule_39, so a 9 found there does not last when this
      // condition holds.
      if (bit(1) || (bit(2) && _ucMinModels[1] == '1' && DgGap() <= 9)) first = DIGIT_Rule_13(shapes);
      return 1;
    case '4':
      if (n == 2 && bit(2)) {
        first = DIGIT_Rule_48(shapes);
        return 1;
      }
      if (n != 1) return 1;
      if (bit(0)) {
        first = DIGIT_Rule_49(shapes);
        if (first != '4') return 1;
      }
      if (bit(1)) first = DIGIT_Rule_46(shapes);
      return 1;
    case '5':
      if (n == 2 && bit(0)) {
        first = DIGIT_Rule_57(shapes);
        return 1;
      }
      if (n != 1) return 1;
      if (bit(0)) first = DIGIT_Rule_53(shapes);
      // When both bits are set, this rule runs last and its answer stands.
      if (bit(1)) first = DIGIT_Rule_59(shapes);
      return 1;
    case '6':
      if (n != 1) return 1;
      if (bit(0)) first = DIGIT_Rule_06(shapes);
      else if (bit(1)) first = DIGIT_Rule_16(shapes);
      return 1;
    case '7':
      if (n != 1) return 1;
      if (bit(0)) {
        first = DIGIT_Rule_79(shapes);
        // With bit 1 also set, a 9 from DIGIT_Rule_79 is not final: the next rule runs and writes
        // its own answer.
        if (!bit(1) && first != '7') return 1;
      }
      if (bit(1)) {
        first = DIGIT_Rule_73(shapes);
        if (first != '7') return 1;
      }
      if (bit(2)) {
        first = DIGIT_Rule_71(shapes);
        if (first != '7') return 1;
      }
      if (bit(3)) {
        first = DIGIT_Rule_17(shapes);
        if (first != '7') return 1;
      }
      if (bit(4)) first = DIGIT_Rule_7top(shapes);
      return 1;
    case '8':
      if (n != 1) return 1;
      if (bit(1)) {
        first = DIGIT_Rule_08(shapes);
        // A 0 is checked once more for an open 4, while an 8 is accepted at once.
        if (first != '0') return 1;
        if (DIGIT_Rule_04(shapes) == '4') first = '4';
        return 1;
      }
      first = bit(2) ? DIGIT_Rule_80(shapes) : DIGIT_Check_8(shapes);
      return 1;
    case '9':
      if (n == 2 && bit(2)) {
        first = DIGIT_Rule_94two(shapes);
        return 1;
      }
      if (n != 1) return 1;
      if (bit(0)) {
        first = DIGIT_Rule_19(shapes);
        if (first == '1') {
          // A 1 is kept unless 3 is the second candidate and DIGIT_Rule_13 confirms it.
          if (_ucMinModels[1] != '3') return 1;
          if (DIGIT_Rule_13(shapes) == '3') {
            first = '3';
            return 1;
          }
        }
        if (first != '9') return 1;
      }
      if (bit(1)) {
        first = DIGIT_Rule_95(shapes);
        if (first != '9') return 1;
      }
      if (bit(2)) first = DIGIT_Rule_94(shapes);
      return 1;
    default:
      return 1;
  }
}

}  // namespace tarvo
