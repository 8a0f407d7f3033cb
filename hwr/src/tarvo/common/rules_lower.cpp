// The lower-case rule group of the alphanumeric verifier and its rules. Most
// rules measure the first stroke shape (12 points in the 0..100 square, y
// growing downward); the rules marked as such work on the first stroke of
// the stroke record re-sampled to 24 points in the same square.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/tarvo/common/verify.h"

namespace tarvo {
namespace {

// Hands out a reference to the leading candidate in the shared list, not a copy. An assignment
// through it replaces the letter for every later reader, so LATIN_VerifyLower publishes its
// verdict simply by writing to it, while LATIN_Rule_yq writes it midway and LATIN_Rule_sg reads it
// as the fallback answer.
uint16_t& LwFirst() { return _ucMinModels[0]; }
// The subtraction is done in int, so a rival with a smaller distance than entry 0 gives a negative
// gap. Such a gap still passes the upper-limit tests in LATIN_VerifyLower.
int LwGap(int i) { return static_cast<int>(_unMinDist[i]) - static_cast<int>(_unMinDist[0]); }
// Wraps to -128..127. Differences between coordinates in 0..100 lie within -100..100 and come
// through unchanged.
int8_t LwByte(int v) { return static_cast<int8_t>(static_cast<uint8_t>(v)); }
const Point8* LwP(const STROKE_SHAPE* shapes, int s = 0) { return shapes[s].udPoint; }
// Dereferences the stroke record without a test, so a caller must first have had
// LATIN_Ensure24Points succeed or, like LATIN_Rule_nk, have checked the record itself.
const INK_POINT* LwQ() { return _pudStrokeData->udStroke[0].udPoint; }
int LwTurn(const Point8* p, int a, int b, int c) { return GEOM_GetTurnAngle(p[a], p[b], p[c]); }
// Adds in int and then saturates, so a penalty cannot wrap a bad distance into a good one: 65000 +
// 1000 becomes 65535, not 464.
uint16_t LwAdd(uint16_t d, int add) { return static_cast<uint16_t>(std::clamp<int>(d + add, 0, 65535)); }

// Searches points a..b for a local extreme and returns its index, or -1 when the range is invalid
// or nothing is found. On failure *value is left untouched, so callers must test the index before
// using the value. The reference point r is taken by copy.
int LwLocal(const Point8* p, int a, int b, Point8 r, uint16_t theta, bool maximum, int16_t* value = nullptr) {
  // Must precede the casts to uint8_t below: callers compute a and b from other searches, and a -1
  // would otherwise turn into index 255.
  if (a < 0 || b > 11 || a > b) return -1;
  uint8_t i = 0;
  int16_t v = 0;
  if (!GEOM_FindLocalExtremePoint(p, static_cast<uint8_t>(a), static_cast<uint8_t>(b), &r, theta,
                                  maximum ? 1 : 0, &v, &i)) {
    return -1;
  }
  if (value != nullptr) *value = v;
  return i;
}

// Where the horizontal line at height y meets segment k..k+1 of p.
bool LwHorizontal(const Point8* p, int k, int y, Point8* h) {
  // Callers pass levels such as p[b].y - 10, which is negative for a point near the upper edge and
  // would wrap in the uint8_t casts below.
  if (y < 0 || y > 255) return false;
  const Point8 a{0, static_cast<uint8_t>(y)};
  const Point8 b{100, static_cast<uint8_t>(y)};
  return GEOM_IntersectLines(a, b, p[k], p[k + 1], h);
}

// Tells n from h by how far the highest of points 6..11 lies below the start. LATIN_Rule_hn passes
// 26 and LATIN_Rule_nh passes 32, so a drop of 26..31 keeps the letter each is called for: with a
// drop of 30, an h stays h and an n stays n.
uint16_t LwHn(const STROKE_SHAPE* shapes, int limit) {
  const Point8* p = LwP(shapes);
  int m = p[6].y;
  for (int k = 7; k <= 11; ++k) m = std::min<int>(m, p[k].y);
  return m - p[0].y < limit ? 'n' : 'h';
}

}  // namespace

// Makes sure the stroke record holds the first stroke as 24 points, re-sampling it from the
// current ink when needed. The result stays in the shared record, so later calls return at once.
// On false the LwQ based rules must not run.
bool LATIN_Ensure24Points(const RECOG_CONTEXT* context) {
  if (_pudStrokeData == nullptr) return false;
  if (_pudStrokeData->udStroke[0].unPoints == 24) return true;
  if (_pudCurrentInk == nullptr) return false;
  return STROKE_NormalizeInk(context, _pudCurrentInk, _pudStrokeData, 24) &&
         _pudStrokeData->udStroke[0].unPoints == 24;
}

// Compares two widths: that of the ink around b, taken 10 units above b, and that around t2, taken
// 10 units below t2. The wider one decides, the first for 'a' and the second for 'n'. Most failed
// searches answer 'a', and LATIN_Rule_nu reads that 'a' as 'u'.
uint16_t LATIN_Rule_an(const STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  const int t1 = STROKE_ExtremeOf(p, 0, 3, p[0], 0, true);
  const int b = STROKE_ExtremeOf(p, t1 + 1, 6, p[5], 0, false);
  if (t1 < 0 || b < 0 || t1 >= b) return 'a';
  const int t2 = STROKE_ExtremeOf(p, b + 1, 10, p[9], 0, true);
  if (t2 < 0) return 'a';
  Point8 h1{}, h2{}, h3{}, h4{};
  bool f1 = false, f2 = false, f3 = false, f4 = false;
  // Walks outward from b towards t1 so that the crossing nearest to b is the one kept. The next
  // loop does the same on the other side, towards t2.
  for (int k = b; k >= t1 + 1 && !f1; --k) f1 = LwHorizontal(p, k - 1, p[b].y - 10, &h1);
  for (int k = b; k <= t2 - 1 && !f2; ++k) f2 = LwHorizontal(p, k, p[b].y - 10, &h2);
  if (!f1 || !f2) return 'a';
  const int w1 = h2.x - h1.x;
  // A gap this narrow settles 'n' without looking at t2: crossings at x 40 and 45 give 5.
  if (w1 < 6) return 'n';
  if (t2 > 9) return 'a';
  for (int k = t2; k >= b + 1 && !f3; --k) f3 = LwHorizontal(p, k - 1, p[t2].y + 10, &h3);
  for (int k = t2; k <= 9 && !f4; ++k) f4 = LwHorizontal(p, k, p[t2].y + 10, &h4);
  if (!f3 || !f4) return 'a';
  // Equal widths go to 'n'.
  return w1 > h4.x - h3.x ? 'a' : 'n';
}

// Takes the direction from a to b as the stem and measures the later points against it from p[a].
// u1 is the local minimum, the waist, and u2 the largest value between c and that waist. Without a
// usable stem the answer is c0; with a stem but no waist it is 'n'.
uint16_t LATIN_Rule_Rn(const STROKE_SHAPE* shapes, uint16_t c0) {
  const Point8* p = LwP(shapes);
  const int a = STROKE_ExtremeOf(p, 0, 4, p[0], 150, true);
  const int b = STROKE_ExtremeOf(p, a + 1, 6, p[5], 30, false);
  if (a < 0 || b < 0) return c0;
  const uint16_t g = GEOM_GetAngle(p[a], p[b]);
  if (g < 225) return c0;
  const int c = STROKE_ExtremeOf(p, b + 1, 9, p[9], 150, true);
  const int d = STROKE_ExtremeOf(p, c + 1, 11, p[11], 30, false);
  if (c < 0 || d < 0) return 'n';
  int16_t u1 = 0;
  const int i = LwLocal(p, c, d, p[a], g, false, &u1);
  if (i < 0) return 'n';
  int16_t u2 = 0;
  if (STROKE_ExtremeOf(p, c, i, p[a], g, true, &u2) < 0) return 'n';
  // An R needs a waist below two thirds of the bow. With u2 = 30, u1 = 19 gives 57 < 60 and 'R',
  // while u1 = 20 gives 'n'.
  return 3 * u1 < 2 * u2 ? 'R' : 'n';
}

// The two-stroke R or n: the stem is the first stroke, the bow and leg the
// second. Measured across the stem's direction from its top, a bow that
// comes back close to the stem at its waist is an R.
uint16_t LATIN_Rule_Rn2(const STROKE_SHAPE* shapes, uint16_t c0) {
  // Without a second stroke there is nothing to measure.
  if (_pudStrokeData == nullptr || _pudStrokeData->ucStrokes < 2) return c0;
  const Point8* p = LwP(shapes);
  // The highest and lowest points define the stem, so its direction does not depend on whether the
  // stroke was drawn upward or downward.
  const Point8 t0 = p[STROKE_TopOf(p, 0, 11)];
  const Point8 b0 = p[STROKE_BottomOf(p, 0, 11)];
  const Point8* s1 = LwP(shapes, 1);
  const int a = STROKE_ExtremeOf(s1, 2, 9, t0, 150, true);
  const uint16_t g = GEOM_GetAngle(t0, b0);
  if (a < 0 || g < 225) return c0;
  // A waist starting at point 10 or later leaves too few points to find.
  int16_t u1 = 0;
  const int i = LwLocal(s1, a + 2, 11, t0, g, false, &u1);
  if (i < 0) return 'n';
  int16_t u2 = 0;
  if (STROKE_ExtremeOf(s1, a, i, t0, g, true, &u2) < 0) return 'n';
  // The limit here is five eighths, and equality goes to 'R': with u2 = 40, u1 = 25 gives 200 <
  // 200, which fails, so 'R'; u1 = 26 gives 'n'.
  return 5 * u2 < 8 * u1 ? 'n' : 'R';
}

// Reuses the width comparison of LATIN_Rule_an, where 'a' stands for the open-topped form and so
// becomes 'u'. c0 matters only in upper-case mode, where LATIN_Rule_Rn returns it if it finds no
// stem; that mode can also yield 'R'.
uint16_t LATIN_Rule_nu(const RECOG_CONTEXT* context, const STROKE_SHAPE* shapes, uint16_t c0) {
  if (LATIN_Rule_an(shapes) == 'a') return 'u';
  if ((context->nRecogMode & RECOG_MODE_UPPER) == 0) return 'n';
  return LATIN_Rule_Rn(shapes, c0);
}

// Sets the horizontal distance from pp to q against the measure v taken between pp and l. A small
// distance means the top is nearly closed, hence 'a'. Any failed search answers 'u'.
uint16_t LATIN_Rule_au(const STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  const int l = STROKE_ExtremeOf(p, 2, 7, p[2], 0, false);
  const int pp = STROKE_ExtremeOf(p, 0, l, p[0], 110, true);
  if (l < 0 || pp < 0) return 'u';
  const int q = LwLocal(p, l, 11, p[pp], 0, true);
  if (q < 0) return 'u';
  int16_t v = 0;
  if (STROKE_ExtremeOf(p, pp, l, p[q], 90, false, &v) < 0) return 'u';
  // The limit is 0.54 of |v|, kept in integers. With |v| = 50 a distance of 26 gives 'a' and 27
  // gives 'u'.
  return 50 * (p[q].x - p[pp].x) < 27 * std::abs(v) ? 'a' : 'u';
}

// Compares the lowest point of the stroke with the level where the first descent after the
// leftmost point ends. The difference g is the length of the tail below the bowl.
uint16_t LATIN_Rule_aq(STROKE_SHAPE* shapes) {
  uint8_t left = 0, right = 0, top = 0, bottom = 0;
  STROKE_GetShapeExtremes(shapes, 0, &left, &right, &top, &bottom);
  const STROKE_SHAPE& sh = shapes[0];
  const Point8* p = sh.udPoint;
  const int h = sh.ucMaxY - sh.ucMinY;
  int e = p[left].y;
  // Follows the stroke down from the leftmost point until it rises, at latest to point 7. If the
  // leftmost point comes at 7 or later, its own level is used.
  if (left < 7) {
    int k = left;
    while (k < 7 && p[k + 1].y >= p[k].y) ++k;
    e = p[k].y;
  }
  const int g = std::abs(p[bottom].y - e);
  // For h = 90 a tail under 30 is an 'a', and one of 38 or more is a 'q'. Between these, only a
  // shape at least as high as wide is a 'q'. A lowest point at 10 or 11 is 'a' whatever its depth.
  if (h / 3 > g || bottom > 9) return 'a';
  if (3 * h / 7 <= g || h >= sh.ucMaxX - sh.ucMinX) return 'q';
  return 'a';
}

// Looks only at the first four points: a farthest distance of 10 or less counts as the straight
// opening of a 'd', 11 or more as 'a'. A failed measurement also gives 'd'.
uint16_t LATIN_Rule_da(const STROKE_SHAPE* shapes) {
  uint16_t i = 0;
  uint16_t d = 0;
  if (!GEOM_FindFarthestPoint(LwP(shapes), 0, 3, 1, &i, &d) || d < 11) return 'd';
  return 'a';
}

// Looks for a point r between two bottoms, b1 before it and b2 after it. An 'a' needs r to stand
// at least 9 off the line from b1 to b2, with a positive cross product; otherwise the letter is
// 'c'.
uint16_t LATIN_Rule_ac(const STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  const int l = STROKE_ExtremeOf(p, 1, 6, p[1], 90, false);
  if (l < 0) return 'c';
  const int r = LwLocal(p, l, 11, p[l], 0, true);
  if (r < 0) return 'c';
  // With no point between l and r there is no b1 to measure, and the answer is 'a'. The test also
  // keeps an empty range away from STROKE_BottomOf.
  if (l + 1 > r - 1) return 'a';
  const int b1 = STROKE_BottomOf(p, l + 1, r - 1);
  // r is the last point, so no ink is left for a second bottom.
  if (r + 1 > 11) return 'c';
  const int b2 = STROKE_BottomOf(p, r + 1, 11);
  const uint16_t g = GEOM_GetAngle(p[b1], p[b2]);
  const int v = GEOM_ProjectPoint(g, &p[b1], &p[r]);
  if (GEOM_CrossProduct(p[b1], p[r], p[b2]) < 1 || std::abs(v) < 9) return 'c';
  return 'a';
}

// Finds the highest point after the opening descent and compares it with the start. Starting at y
// 5, a return to y 20 gives 15 and 'a', while one that reaches only y 40 gives 35 and 'd'. If
// nothing rises above p[b], m stays 0 and the answer is 'a'.
uint16_t LATIN_Rule_ad(const STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  const int b = p[1].y > p[0].y ? STROKE_BottomOf(p, 0, 5) : 0;
  int m = 0;
  int best = p[b].y;
  for (int k = b + 1; k <= 9; ++k) {
    if (p[k].y < best) {
      best = p[k].y;
      m = k;
    }
  }
  return p[m].y - p[0].y < 23 ? 'a' : 'd';
}

// Takes the first point from 2 on after which the stroke rises, or point 9 if there is none. A
// turn there within 89 either way is 'a', a sharper one is 'h'.
uint16_t LATIN_Rule_ah(const STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  int k = 9;
  for (int i = 2; i <= 8; ++i) {
    if (p[i].y > p[i + 1].y) {
      k = i;
      break;
    }
  }
  const int t = LwTurn(p, k - 1, k, k + 1);
  return t >= -89 && t <= 89 ? 'a' : 'h';
}

uint16_t LATIN_Rule_fg(const STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  const int b = STROKE_BottomOf(p, 0, 11);
  // The lowest point needs a neighbour on both sides for the next test.
  if (b > 10 || b < 1) return 'f';
  if (p[b - 1].x - p[b + 1].x < 1) return 'f';
  // Comparing the sum with 540 is a test of the average against 270 without a rounding division:
  // 268 + 271 = 539 gives 'f'.
  return GEOM_GetAngle5(p[0], p[4]) + GEOM_GetAngle5(p[1], p[4]) < 540 ? 'f' : 'g';
}

// Works on the stroke that starts higher, the first one on a tie. a is how far its first four
// points reach left of the start. An 'f' needs at least 11 there and more than the rightward reach
// of the end plus 1: against an end of 15, a = 20 is 'f'; against 19 it is 't'.
uint16_t LATIN_Rule_tf(const STROKE_SHAPE* shapes) {
  const int s = shapes[0].udPoint[0].y > shapes[1].udPoint[0].y ? 1 : 0;
  const Point8* p = LwP(shapes, s);
  const int a = p[0].x - std::min({p[0].x, p[1].x, p[2].x, p[3].x});
  if (a < 11) return 't';
  return a > p[11].x - std::min({p[0].x, p[8].x, p[9].x, p[10].x}) + 1 ? 'f' : 't';
}

// An 'F' must end in two segments that are not steeper than they are wide. The scan then goes back
// from the end to the last steep segment, and the turn at that corner must lie between 60 and 150
// in either direction.
uint16_t LATIN_Rule_fF(const STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  if (std::abs(p[11].y - p[10].y) > std::abs(p[11].x - p[10].x) ||
      std::abs(p[10].y - p[9].y) > std::abs(p[10].x - p[9].x)) {
    return 'f';
  }
  int k = 3;
  for (int i = 9; i >= 3; --i) {
    if (std::abs(p[i].x - p[i - 1].x) < std::abs(p[i].y - p[i - 1].y)) {
      k = i;
      break;
    }
  }
  const int t = LwTurn(p, k - 1, k, k + 1);
  return std::abs(t) > 59 && t >= -150 && t <= 150 ? 'F' : 'f';
}

// Needs the 24-point record. It takes the highest of points 0..3 as the opening and then the first
// local top after it: less than 16 to the right of the start is 'g', farther is 'y'. Without such
// a top the caller's letter is returned.
uint16_t LATIN_Rule_gy(uint16_t first) {
  const INK_POINT* q = LwQ();
  int t = 0;
  for (int k = 1; k <= 3; ++k) {
    if (q[k].y < q[t].y) t = k;
  }
  for (int k = std::max(t + 1, 1); k <= 13; ++k) {
    if (q[k - 1].y > q[k].y && q[k].y <= q[k + 1].y) return q[k].x - q[0].x < 16 ? 'g' : 'y';
  }
  return first;
}

// Judges the passage through the lowest point. Moving left through it makes a 'g', and so does a
// turn below -50; other turns make a 'q'. A lowest point at either end of the stroke keeps 'g'.
uint16_t LATIN_Rule_gq(const STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  const int k = STROKE_BottomOf(p, 0, 11);
  if (k > 10 || k < 1 || p[k - 1].x - p[k + 1].x >= 1) return 'g';
  return LwTurn(p, k - 1, k, k + 1) < -50 ? 'g' : 'q';
}

uint16_t LATIN_Rule_gs(const STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  auto square = [p](int k) {
    const int dx = p[k].x - p[0].x;
    const int dy = p[k].y - p[0].y;
    return dx * dx + dy * dy;
  };
  auto manhattan = [p](int k) { return std::abs(p[0].x - p[k].x) + std::abs(p[0].y - p[k].y); };
  // A stroke that comes back to its start closes the bowl of a g.
  int nearest = std::min(square(2), 2000);
  for (int k = 3; k <= 7; ++k) nearest = std::min(nearest, square(k));
  // The values are squared distances, so the limit is just under 11 units: (7, 8) gives 113 and
  // 'g', (8, 8) gives 128 and goes on.
  if (nearest < 120) return 'g';
  // The first bottom, then the first top after it.
  int k1 = 0;
  for (int k = 1; k <= 7; ++k) {
    if (p[k].y >= p[k - 1].y && p[k + 1].y < p[k].y) {
      k1 = k;
      break;
    }
  }
  int k2 = -1;
  for (int k = k1 + 1; k <= 9; ++k) {
    if (p[k].y < p[k - 1].y && p[k + 1].y > p[k].y) {
      k2 = k;
      break;
    }
  }
  if (k2 < 0 || k1 == 0) return 's';
  const int rise = p[k2].y - p[0].y;
  // A top 1 to 16 below the start and more than 5 above the first bottom is the far side of a
  // bowl, even though the ink did not come back close enough for the test above.
  if (p[k1].y - p[k2].y > 5 && rise >= 1 && rise <= 16) return 'g';
  for (int k = 3; k <= 6; ++k) {
    if (manhattan(k) < 25) return 'g';
  }
  return manhattan(7) > 24 ? 's' : 'g';
}

// Looks for a leftward run right after the highest point of the second half, as the arm of a k
// makes. Steps under 3 end the run and a total under 5 is ignored: steps of 3 and 1 give 3 and
// 'h', steps of 3 and 4 give 7 and 'k'.
uint16_t LATIN_Rule_hk(const STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  int t = 11;
  for (int k = 10; k >= 6; --k) {
    if (p[k].y < p[t].y) t = k;
  }
  if (t > 9) return 'h';
  if (p[t].x - p[t + 1].x < 3) return 'h';
  int sum = 0;
  for (int k = t; k <= 9; ++k) {
    const int d = p[k].x - p[k + 1].x;
    if (d <= 2) break;
    sum += d;
  }
  return sum < 5 ? 'h' : 'k';
}

// Similar to LATIN_Rule_hk on the 24-point record but more sensitive: one leftward step of a
// single unit after the top is enough for 'k'. It never argues for 'h'; it just returns the
// incoming letter.
uint16_t LATIN_Rule_hk2(uint16_t first) {
  const INK_POINT* q = LwQ();
  int t = 23;
  for (int k = 22; k >= 17; --k) {
    if (q[k].y < q[t].y) t = k;
  }
  if (t > 21) return first;
  for (int k = t; k < 22; ++k) {
    if (q[k].x - q[k + 1].x >= 1) return 'k';
  }
  return first;
}

// Picks the level y of a low point near the end and calls the letter 'r' when the stroke stays
// above 60 there. A final upstroke is discounted: with y values 50, 80, 70 at points 9..11, point
// 10 counts and 80 gives 'h'.
uint16_t LATIN_Rule_hr(const STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  int y = 0;
  if (p[11].y >= p[10].y) y = p[11].y;
  else if (p[9].y < p[10].y) y = p[10].y;
  else if (p[9].y > p[8].y) y = p[9].y;
  else if (p[7].y >= p[8].y) y = p[11].y;
  else y = p[8].y;
  return y < 60 ? 'r' : 'h';
}

// A 'b' ends close to its own bottom, an 'h' well to the right of it. The limit is half the width
// but at most 24: for width 60 an end 20 to the right is 'b', for width 40 it is 'h'. The box is
// refreshed first because the width comes from it.
uint16_t LATIN_Rule_hb(STROKE_SHAPE* shapes) {
  STROKE_UpdateShapeBox(shapes, 0);
  const Point8* p = LwP(shapes);
  const int m = STROKE_BottomOf(p, 4, 8);
  const int w = shapes[0].ucMaxX - shapes[0].ucMinX;
  return p[11].x - p[m].x < std::min(w / 2, 24) ? 'b' : 'h';
}

// Takes the stroke that ends lower as the body and finds its first leftward step from point 3 on.
// The end must then lie more than 10 further left if that step comes early, but only more than 4
// if it comes after point 6. With d = -8, k = 5 gives 'i' and k = 8 gives 'j'.
uint16_t LATIN_Rule_ij(const STROKE_SHAPE* shapes) {
  const int s = shapes[1].udPoint[11].y >= shapes[0].udPoint[11].y ? 1 : 0;
  const Point8* p = LwP(shapes, s);
  for (int k = 3; k <= 9; ++k) {
    if (p[k + 1].x < p[k].x) {
      const int d = p[11].x - p[k + 1].x;
      return (k <= 6 ? d < -10 : d < -4) ? 'j' : 'i';
    }
  }
  return 'i';
}

// One strict bottom between two higher neighbours is enough for 'm'. A flat bottom with two equal
// y values does not count.
uint16_t LATIN_Rule_nm(const STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  for (int k = 1; k <= 10; ++k) {
    if (p[k - 1].y < p[k].y && p[k].y > p[k + 1].y) return 'm';
  }
  return 'n';
}

uint16_t LATIN_Rule_nk(const STROKE_SHAPE*, uint16_t first) {
  if (_pudStrokeData == nullptr || _pudStrokeData->udStroke[0].unPoints < 24) return first;
  const INK_POINT* q = LwQ();
  // The interleaved values x0, y0, x1, ..., x10, y10. The values before x0
  // and y0 are not points: those two take no part in the minimum test.
  auto value = [q](int i) { return static_cast<int>(i % 2 == 0 ? q[i / 2].x : q[i / 2].y); };
  int minima[2] = {0, 0};
  int found = 0;
  // Stepping by 2 compares x with x and y with y, and i = 21 is the last index because value(23)
  // is y11. The two minima found may belong to different axes.
  for (int i = 2; i <= 21 && found < 2; ++i) {
    const int v = value(i);
    if (v < value(i - 2) && v < value(i + 2)) minima[found++] = v;
  }
  if (found < 2 || std::abs(minima[1] - minima[0]) <= 20) return first;
  int t = 23;
  for (int k = 22; k >= 13; --k) {
    if (q[k].y < q[t].y) t = k;
  }
  for (int k = t; k < 22; ++k) {
    if (q[k].x - q[k + 1].x >= 1) return 'k';
  }
  return first;
}

// A 'q' when point 3 has come back close to the start, inside a box of -13..4 in x and -8..15 in
// y. It serves both the o and the r group, hence the passed-in fallback.
uint16_t LATIN_Rule_oq(const STROKE_SHAPE* shapes, uint16_t first) {
  const Point8* p = LwP(shapes);
  const int dx = p[3].x - p[0].x;
  const int dy = p[3].y - p[0].y;
  return dx >= -13 && dx <= 4 && dy >= -8 && dy <= 15 ? 'q' : first;
}

// The start must lie more than a third of the height below the end to make a 'c': for height 90,
// 31 gives 'c' and 30 gives 'o'.
uint16_t LATIN_Rule_oc(STROKE_SHAPE* shapes) {
  STROKE_UpdateShapeBox(shapes, 0);
  const Point8* p = LwP(shapes);
  return p[0].y - p[11].y > (shapes[0].ucMaxY - shapes[0].ucMinY) / 3 ? 'c' : 'o';
}

// Measures the opening as the smallest distance d from the start to the later points, against the
// width w. If the direction from the start to e is within 20 of 90 or 270, the answer is 'o' at
// once.
uint16_t LATIN_Rule_ou(const STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  const int e = STROKE_ExtremeOf(p, 7, 11, p[6], 50, false);
  if (e < 0) return 'o';
  const uint16_t g = GEOM_GetAngle5(p[0], p[e]);
  if ((g >= 250 && g <= 290) || (g >= 70 && g <= 110)) return 'o';
  int d = 32767;
  for (int k = 6; k <= e; ++k) d = std::min<int>(d, GEOM_GetDistance(p[0], p[k]));
  const int w = p[STROKE_RightOf(p, 0, e)].x - p[STROKE_LeftOf(p, 0, e)].x;
  // The opening must be at least 0.6 of the width: w = 50 with d = 30 gives 'u', with d = 29 'o'.
  return 3 * w <= 5 * d ? 'u' : 'o';
}

// Judges the stroke after its lowest point, handing some cases to LATIN_Rule_sg. From that rule
// only a 'g' counts; an 's' or the fallback letter becomes 'q'. That call may also re-sample the
// shared stroke record.
uint16_t LATIN_Rule_qg(const RECOG_CONTEXT* context, STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  const int b = STROKE_BottomOf(p, 0, 11);
  if (b < 1) return 'q';
  auto viaSg = [&]() { return LATIN_Rule_sg(context, shapes) == 'g' ? 'g' : 'q'; };
  // Must come before the angle tests, which read p[b + 2] and so need b to be 9 or less.
  if (b > 9) return p[b - 1].x - p[11].x < 11 ? 'q' : viaSg();
  // The factor gives a change of direction more weight the earlier the bottom comes. A change of
  // 10 yields 60 for b = 4, which passes the limit of 50, but only 40 for b = 6.
  const int16_t d = static_cast<int16_t>(
      (10 - b) * (GEOM_GetAngle5(p[b], p[b + 1]) - GEOM_GetAngle5(p[b + 1], p[b + 2])));
  if (d > 50 && p[b - 1].x - p[b].x > 0) return viaSg();
  return GEOM_GetAngle5(p[b], p[b + 1]) <= GEOM_GetAngle5(p[b], p[b - 1]) ? 'q' : 'g';
}

// The 12-point relative of LATIN_Rule_gy: it looks for the first local top among points 2..5 and
// measures it from the start. LATIN_VerifyLower acts only on a 'y', so a 'g' leaves the q in
// place.
uint16_t LATIN_Rule_qy(const STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  if (p[1].y > p[2].y && p[2].y <= p[3].y) return 'g';
  int k = -1;
  if (p[2].y > p[3].y && p[3].y <= p[4].y) k = 3;
  else if (p[3].y > p[4].y && p[4].y <= p[5].y) k = 4;
  else if (p[4].y > p[5].y && p[6].y >= p[5].y) k = 5;
  if (k < 0) return 'y';
  return p[k].x - p[0].x < 16 ? 'g' : 'y';
}

// Starts with LATIN_Rule_gy, stores that result in the shared list and stops on 'y'. Otherwise it
// finds xe, the x where the stroke turns back left after its first rightward step, and answers 'q'
// if that lies close to the start.
uint16_t LATIN_Rule_yq(const RECOG_CONTEXT* context, const STROKE_SHAPE* shapes) {
  uint16_t r = LwFirst();
  if (LATIN_Ensure24Points(context)) r = LATIN_Rule_gy(r);
  LwFirst() = r;
  if (r == 'y') return 'y';
  const Point8* p = LwP(shapes);
  int k0 = 0;
  bool grows = false;
  for (int k = 0; k <= 10; ++k) {
    if (p[k + 1].x > p[k].x) {
      k0 = k;
      grows = true;
      break;
    }
  }
  if (grows && k0 > 8) k0 = 0;
  int xe = p[11].x;
  if (!(grows && (k0 == 9 || k0 == 10))) {
    for (int j = k0 + 2; j <= 10; ++j) {
      if (p[j + 1].x < p[j].x) {
        xe = p[j].x;
        break;
      }
    }
  }
  const int mean = (std::abs(p[1].x - p[0].x) + std::abs(p[2].x - p[1].x) + std::abs(p[3].x - p[2].x)) / 3;
  // Closeness is relative to the mean horizontal step of the first three segments. With a mean of
  // 8 the limit is 20, so a gap of 16 gives 19 and 'q', while 17 keeps r.
  return std::abs(p[0].x - xe) + 3 < (mean * 5) / 2 ? 'q' : r;
}

// Uses how far the ink between l and e strays: more than 11 is 'r', less than 4 is 'v'. In the
// band 4..11 the bend at l decides. The search range 3..9 for l keeps l - 2 and l + 2 inside the
// shape.
uint16_t LATIN_Rule_vr(const STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  const int l = STROKE_ExtremeOf(p, 3, 9, p[0], 0, false);
  const int e = STROKE_ExtremeOf(p, 9, 11, p[0], 150, true);
  if (l < 0 || e < 0) return 'v';
  uint16_t i = 0;
  uint16_t d = 0;
  if (!GEOM_FindFarthestPoint(p, static_cast<int16_t>(l), static_cast<int16_t>(e), 1, &i, &d)) return 'v';
  if (d > 11) return 'r';
  if (d < 4) return 'v';
  if (GEOM_CrossProduct(p[l - 1], p[l], p[l + 1]) > 0) return 'r';
  if (std::abs(LwTurn(p, l - 2, l, l + 2)) > 160) return 'r';
  return 'v';
}

// Collects points for g and for s from several independent features and returns the letter with
// more; a tie returns the letter that led on entry. Failing to get 24 points, or a leftmost point
// at the start, also returns that letter. The shape box is refreshed because the last feature
// scales by its width.
uint16_t LATIN_Rule_sg(const RECOG_CONTEXT* context, STROKE_SHAPE* shapes) {
  const uint16_t first = LwFirst();
  STROKE_UpdateShapeBox(shapes, 0);
  if (!LATIN_Ensure24Points(context)) return first;
  const INK_POINT* q = LwQ();
  int l = 0;
  for (int k = 1; k <= 12; ++k) {
    if (q[k].x < q[l].x) l = k;
  }
  if (l == 0) return first;
  if (GEOM_CrossProduct16(q[l - 1], q[l], q[l + 1]) > 0) return 'g';
  int t = 0;
  for (int k = l + 1; k <= 18 && t == 0; ++k) {
    if (q[k - 1].y < q[k].y) continue;
    // Skips a flat top, so that t becomes the last point of the plateau, and accepts it only if
    // the stroke goes down afterwards.
    int j = k + 1;
    while (j <= 20 && q[j].y == q[k].y) ++j;
    if (j <= 20 && q[j].y > q[k].y) t = j - 1;
  }
  int b = 0;
  for (int k = 15; k <= 21; ++k) {
    if (q[k].y > q[b].y) b = k;
  }
  if (q[22].y > q[b].y) b = 22;
  int g = 0;
  int s = 0;
  if (t == 0) {
    // l is at most 12, so a b of 15 or more never gets here. The branch is taken when b is still
    // 0, that is, when none of points 15..22 is lower than the start.
    if (b - 1 <= l + 1) {
      t = l + 1;
      s = 1;
    } else {
      // With no real top, the stroke is measured along the diagonal towards the upper right, where
      // a mere bend can still show as a peak. Values are scaled by 100, so the limit of 200 below
      // means 2 units. If no peak turns up, the initial -32768 makes that test count for s.
      auto a = [&](int k) { return k == l ? 0 : 100 * (q[l].y - q[k].y) + 100 * (q[k].x - q[l].x); };
      t = l + 1;
      int peak = -32768;
      int valley = 0;
      for (int k = l + 1; k <= b - 2; ++k) {
        if (a(k) > a(k + 1) && a(k) >= a(k - 1)) {
          t = k;
          peak = a(k);
        }
        if (a(k) < a(k + 1) && a(k) <= a(k - 1)) valley = a(k);
      }
      if (peak - valley < 200) s = 1;
    }
  }
  // The distance from the start to the top tells whether the bowl closes: up to 12 is a point for
  // g, 13..33 is neutral, more than 33 is a point for s.
  g = 1;
  const int d = GEOM_GetDistance16(q[0], q[t]);
  if (d > 12) {
    g = 0;
    if (d > 33) ++s;
  }
  // If the next point is within 9 units, the one after it is used, since a very short step gives
  // an unreliable direction.
  const int theta = GEOM_GetDistance16(q[t], q[t + 1]) > 9 ? GEOM_GetTurnAngle16(q[t - 1], q[t], q[t + 1])
                                                           : GEOM_GetTurnAngle16(q[t - 1], q[t], q[t + 2]);
  // A sharp turn favours g only when the top lies in the upper part of the square; a gentle one
  // within 45 favours s at any height.
  if (q[t].y < 41) {
    if (std::abs(theta) > 84) g += 2;
    else if (std::abs(theta) > 64 || (q[t].y <= 35 && std::abs(theta) >= 55)) g += 1;
    else if (theta >= -45 && theta <= 45) s += 1;
  } else if (theta >= -45 && theta <= 45) {
    s += 1;
  }
  int e = b;
  int best = 100 * (q[b].x - q[l].x) + 60 * (q[l].y - q[b].y);
  for (int k = b + 1; k <= 23; ++k) {
    const int v = 100 * (q[k].x - q[l].x) + 60 * (q[l].y - q[k].y);
    // Using <= lets the later of equal points win. e ends up as the point farthest towards the
    // lower left, where the tail turns back.
    if (v <= best) {
      best = v;
      e = k;
    }
  }
  if (q[e].y < q[t].y) ++s;
  int r = 0;
  for (int k = e + 1; k <= 23; ++k) {
    // Sums the rightward travel after e, but only above y 70, as in the returning loop of a g. For
    // width 60, a travel of 21 earns one point and 41 earns two.
    if (q[k].y < 70 && q[k].x - q[k - 1].x > 0) r += q[k].x - q[k - 1].x;
  }
  r *= 3;
  const int w = shapes[0].ucMaxX - shapes[0].ucMinX;
  if (r > 2 * w) g += 2;
  else if (r > w) g += 1;
  if (g < s) return 's';
  if (s < g) return 'g';
  return first;
}

// When the two strokes slope to opposite sides of 270, pc is the one above it and pa the one
// below. The letter depends on whether pc runs on past the place where it meets pa.
uint16_t LATIN_Rule_xy(const STROKE_SHAPE* shapes) {
  const uint16_t g0 = GEOM_GetAngle5(shapes[0].udPoint[0], shapes[0].udPoint[11]);
  const uint16_t g1 = GEOM_GetAngle5(shapes[1].udPoint[0], shapes[1].udPoint[11]);
  int a = 0;
  int c = 0;
  if (g0 > 270) {
    a = g1 < 270 ? 1 : 0;
  } else if (g0 < 270) {
    c = g1 > 270 ? 1 : 0;
  }
  const Point8* pa = LwP(shapes, a);
  const Point8* pc = LwP(shapes, c);
  int j = 11;
  for (int i = 0; i <= 10; ++i) {
    const int16_t box[4] = {pa[i].y, pa[i + 1].x, pa[i].x, pa[i + 1].y};
    for (int k = 1; k <= 11; ++k) {
      const int16_t seg[4] = {pc[k - 1].y, pc[k - 1].x, pc[k].x, pc[k].y};
      if (GEOM_SegmentTouchesBox(box, seg)) j = k;
    }
  }
  if (j > 9) return 'y';
  // With the meeting point at y 50, an end at 85 continues below it and gives 'x', while an end at
  // 55 stops there and gives 'y'.
  return pc[j].y < pc[11].y - 10 ? 'x' : 'y';
}

uint16_t LATIN_Rule_za(const STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  // A turn of 130 or more at point 1 marks a small hook at the start, so the search for f skips
  // point 0.
  const int c = std::abs(LwTurn(p, 0, 1, 2)) >= 130 ? 1 : 0;
  const int e = STROKE_ExtremeOf(p, 3, 9, p[2], 145, false);
  const int f = STROKE_ExtremeOf(p, c, e, p[c], 135, true);
  if (e < 0 || f < 0) return 'a';
  const int j = LwLocal(p, f, e, p[f], 0, false);
  if (j >= 0 && p[f].x - 17 <= p[j].x && p[j].y > 40) return 'a';
  const uint16_t g = GEOM_GetAngle(p[f], p[e]);
  // For a slanting line from f to e, a deviation of at most 10 either way means a straight
  // diagonal, which settles 'z'.
  if (g >= 200 && g <= 255) {
    int16_t v = 0;
    if (STROKE_ExtremeOf(p, f, e, p[f], g, g > 224, &v) >= 0 && v >= -10 && v <= 10) return 'z';
  }
  if (e + 1 > 10) return 'z';
  for (int k = e + 1; k <= 10; ++k) {
    Point8 h{};
    // The first later segment that meets the line from f to e decides: near e it is just the
    // corner of a z, 30 or more away it is a loop and so 'a'.
    if (GEOM_IntersectLines(p[f], p[e], p[k], p[k + 1], &h)) return GEOM_GetDistance(h, p[e]) < 30 ? 'z' : 'a';
  }
  return 'z';
}

uint16_t LATIN_Rule_hn(const STROKE_SHAPE* shapes) { return LwHn(shapes, 26); }
uint16_t LATIN_Rule_nh(const STROKE_SHAPE* shapes) { return LwHn(shapes, 32); }
// The 'h' of LATIN_Rule_hr means that the leg comes down far enough, which for this pair is an n.
uint16_t LATIN_Rule_nr(const STROKE_SHAPE* shapes) { return LATIN_Rule_hr(shapes) == 'h' ? 'n' : 'r'; }
uint16_t LATIN_Rule_np(const STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  return LwByte(p[11].x - p[0].x) < 10 ? 'p' : 'n';
}
uint16_t LATIN_Rule_rp(const STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  return LwByte(p[11].x - p[0].x) < 15 ? 'p' : 'r';
}
// Reads the second shape, so it may be called only for two-stroke ink. The result is added to the
// distance and does not change the letter.
int32_t LATIN_Penalty_k_curved(const STROKE_SHAPE* shapes) {
  return STROKE_IsOneSidedCurve(LwP(shapes, 1), 0, 11, 16) ? 0 : 1000;
}
// An 'l' either has its highest point at the very start and ends no higher, or ends less than 14
// below its start. Anything else is an 'e'.
uint16_t LATIN_Rule_le(const STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  const int t = STROKE_TopOf(p, 0, 10);
  return ((p[11].y >= p[t].y && t < 2) || p[11].y - p[0].y < 14) ? 'l' : 'e';
}
// A leftmost point in the lowest third of the box means 'l'. Otherwise the shape is a 'c' unless
// it is at least six times as high as wide.
uint16_t LATIN_Rule_lc(STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  STROKE_UpdateShapeBox(shapes, 0);
  const STROKE_SHAPE& sh = shapes[0];
  const int y = p[STROKE_LeftOf(p, 0, 11)].y;
  const int h = sh.ucMaxY - sh.ucMinY;
  if ((sh.ucMaxY - y) * 3 <= h) return 'l';
  return h < 6 * (sh.ucMaxX - sh.ucMinX) ? 'c' : 'l';
}
uint16_t LATIN_Rule_rc(STROKE_SHAPE* shapes) {
  STROKE_UpdateShapeBox(shapes, 0);
  return shapes[0].udPoint[0].x - shapes[0].ucMinX < 4 ? 'r' : 'c';
}
// A rightward step followed at some point by a leftward one makes an 's'. The first segment is
// ignored.
uint16_t LATIN_Rule_sc(const STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  bool right = false;
  bool leftAfter = false;
  for (int k = 1; k <= 10; ++k) {
    const int d = p[k + 1].x - p[k].x;
    if (d > 0) right = true;
    if (d < 0 && right) leftAfter = true;
  }
  return leftAfter ? 's' : 'c';
}
// Takes the stroke that starts higher, the second on a tie, and charges 500 if its last two
// segments end lower and at least 21 further left.
int32_t LATIN_Penalty_t_tail(const STROKE_SHAPE* shapes) {
  const int s = shapes[0].udPoint[0].y >= shapes[1].udPoint[0].y ? 1 : 0;
  const Point8* q = LwP(shapes, s);
  return q[11].x < q[9].x && q[11].y > q[9].y && q[9].x - q[11].x >= 21 ? 500 : 0;
}
int32_t LATIN_Penalty_t_curved(const STROKE_SHAPE* shapes) { return STROKE_IsStraight(&shapes[0], 20) ? 0 : 1000; }
uint16_t LATIN_Rule_zf(const STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  const int t = STROKE_TopOf(p, 0, 5);
  return p[0].y - p[t].y < 21 ? 'z' : 'f';
}
// Compares the leftmost and rightmost of the first four points: if they differ more in height than
// in x, the opening is a stem and the letter a 't'.
uint16_t LATIN_Rule_zt(const STROKE_SHAPE* shapes) {
  const Point8* p = LwP(shapes);
  int l = 0;
  int r = 0;
  for (int k = 1; k <= 3; ++k) {
    if (p[k].x < p[l].x) l = k;
    if (p[k].x > p[r].x) r = k;
  }
  return std::abs(p[l].x - p[r].x) < std::abs(p[l].y - p[r].y) ? 't' : 'z';
}

// Runs the rules chosen by the bits of b on ink of n strokes. Returns 0 if the leading candidate
// is outside a..z or has no rules here, otherwise 1, even when no rule ran or the letter stayed.
// Results go into the shared candidate list: a new letter, a changed distance, or both.
int16_t LATIN_VerifyLower(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_SHAPE* shapes,
                          uint8_t n, uint8_t b) {
  uint16_t& first = LwFirst();
  if (first < 'a' || first > 'z') return 0;
  auto bit = [b](int k) { return (b & (1u << k)) != 0; };
  switch (first) {
    case 'a':
      if (n != 1) return 1;
      if (bit(1) && (first = LATIN_Rule_an(shapes)) != 'a') return 1;
      if (bit(0) && (first = LATIN_Rule_au(shapes)) != 'a') return 1;
      if (bit(3) && (first = LATIN_Rule_aq(shapes)) != 'a') return 1;
      if (bit(4)) {
        first = LATIN_Rule_da(shapes);
        if (first == 'd') {
          // Rewards the confirmed d by 200 but stops at 0, since a distance of 150 would otherwise
          // wrap to a very large value.
          _unMinDist[0] = static_cast<uint16_t>(std::max(0, _unMinDist[0] - 200));
          return 1;
        }
        if (first != 'a') return 1;
      }
      if (bit(5)) first = LATIN_Rule_ac(shapes);
      return 1;
    case 'c':
      if (bit(1)) first = LATIN_Rule_ac(shapes);
      return 1;
    case 'd':
      if (n != 1) return 1;
      if (bit(0)) {
        // The rules for d only separate it from a, so they run only if a is the runner-up.
        if (_ucMinModels[1] != 'a') return 1;
        if ((first = LATIN_Rule_ad(shapes)) != 'd') return 1;
      }
      if (bit(1)) {
        if (_ucMinModels[1] != 'a') return 1;
        first = LATIN_Rule_da(shapes);
        if (first == 'd') _unMinDist[0] = static_cast<uint16_t>(std::max(0, _unMinDist[0] - 200));
      }
      return 1;
    case 'f':
      if (n == 1 && b != 0 && LwGap(1) <= 350) {
        first = LATIN_Rule_fg(shapes);
      } else if (n == 2) {
        if (bit(0)) first = LATIN_Rule_tf(shapes);
        if (bit(1) && (context->nRecogMode & RECOG_MODE_UPPER) != 0) first = LATIN_Rule_fF(shapes);
      }
      return 1;
    case 'g':
      if (n != 1 || !bit(0)) return 1;
      // The y test runs only if y or z is the runner-up or y is a close third or fourth. The
      // limits on the gap keep a distant y from overturning the g.
      if (_ucMinModels[1] == 'y' || _ucMinModels[1] == 'z' || (_ucMinModels[2] == 'y' && LwGap(2) <= 99) ||
          (_ucMinModels[3] == 'y' && LwGap(3) <= 149)) {
        if (LATIN_Ensure24Points(context) && (first = LATIN_Rule_gy(first)) == 'y') return 1;
      }
      if ((first = LATIN_Rule_gq(shapes)) != 'g') return 1;
      first = LATIN_Rule_sg(context, shapes);
      return 1;
    case 'h':
      if (n != 1) return 1;
      if (bit(4)) {
        first = LATIN_Rule_ah(shapes);
        // 16 is bit 4 alone, which makes this verdict final. With other bits set, the rules below
        // go on and may replace it.
        if (b == 16) return 1;
      }
      if (bit(5) && LATIN_Ensure24Points(context)) first = LATIN_Rule_hk2(first);
      if (bit(1)) {
        first = LATIN_Rule_hn(shapes);
        if (first == 'n') first = LATIN_Rule_nu(context, shapes, 'n');
      }
      if (first != 'h') return 1;
      if (bit(2) && (first = LATIN_Rule_hk(shapes)) != 'h') return 1;
      if (bit(3)) first = LATIN_Rule_hr(shapes);
      if (first != 'h' || b == 0) return 1;
      // Has no bit of its own: it runs whenever some bit is set and the letter is still h after
      // the tests above.
      first = LATIN_Rule_hb(shapes);
      return 1;
    case 'i':
      if (n == 2 && LwGap(1) <= 349 && _ucMinModels[1] == 'j' && b != 0) first = LATIN_Rule_ij(shapes);
      return 1;
    case 'j':
      if (n == 2 && b != 0) first = LATIN_Rule_ij(shapes);
      return 1;
    case 'k':
      if (n == 1 && bit(0)) {
        first = LATIN_Rule_hk(shapes);
        // An h from the shape gets a second check on the ink itself before the k is given up.
        if (first == 'h') first = LATIN_Rule_hk_ink(ink, first);
      } else if (n == 2 && bit(1)) {
        _unMinDist[0] = LwAdd(_unMinDist[0], LATIN_Penalty_k_curved(shapes));
      }
      return 1;
    case 'l':
      if (n != 1) return 1;
      if (bit(0)) first = LATIN_Rule_le(shapes);
      if (bit(2)) first = LATIN_Rule_lc(shapes);
      return 1;
    case 'n': {
      if (n != 1) return 1;
      if (bit(0)) {
        first = LATIN_Rule_nu(context, shapes, 'n');
      } else if (bit(1)) {
        first = LATIN_Rule_nh(shapes);
        if (first == 'n') first = LATIN_Rule_np(shapes);
      }
      bool skipToFour = false;
      if (first == 'n') {
        if (bit(2)) first = LATIN_Rule_nr(shapes);
        else skipToFour = true;
      }
      // A u found by LATIN_Rule_nu may still be an a whose top is nearly closed.
      if (!skipToFour && first == 'u' && bit(3)) first = LATIN_Rule_au(shapes);
      if (bit(4) && LATIN_Ensure24Points(context)) first = LATIN_Rule_nk(shapes, first);
      if (bit(5)) first = LATIN_Rule_nm(shapes);
      return 1;
    }
    case 'o':
      if (bit(0)) first = LATIN_Rule_oq(shapes, first);
      if (bit(1)) first = LATIN_Rule_oc(shapes);
      return 1;
    case 'q':
      if (n != 1) return 1;
      if (bit(0) && (first = LATIN_Rule_qg(context, shapes)) != 'q') return 1;
      if (bit(1) && (first = LATIN_Rule_aq(shapes)) != 'q') return 1;
      if (bit(2) && LATIN_Rule_qy(shapes) == 'y') first = 'y';
      return 1;
    case 'r':
      if (n != 1 || LwGap(1) > 350 || _ucMinModels[1] == 'u') return 1;
      if (bit(0)) {
        // A chain in which each rule runs only while the letter is still r, so the first to object
        // wins: q, then v, then p.
        first = LATIN_Rule_oq(shapes, first);
        if (first == 'r') first = LATIN_Rule_vr(shapes);
        if (first == 'r') first = LATIN_Rule_rp(shapes);
      }
      if (bit(1)) first = LATIN_Rule_rc(shapes);
      return 1;
    case 's':
      if (n != 1) return 1;
      if (bit(1)) first = LATIN_Rule_sg(context, shapes);
      if (bit(3)) first = LATIN_Rule_sc(shapes);
      return 1;
    case 't':
      if (n != 2) return 1;
      if (bit(0)) {
        first = LATIN_Rule_tf(shapes);
        _unMinDist[0] = LwAdd(_unMinDist[0], LATIN_Penalty_t_tail(shapes));
      }
      if (bit(1)) _unMinDist[0] = LwAdd(_unMinDist[0], LATIN_Penalty_t_curved(shapes));
      return 1;
    case 'u':
      if (n != 1 || LwGap(1) > 350) return 1;
      // Passing 'u' as the fallback keeps the letter if upper-case mode finds no stem to measure.
      if (bit(0) && (first = LATIN_Rule_nu(context, shapes, 'u')) != 'u') return 1;
      if (bit(1)) first = LATIN_Rule_au(shapes);
      return 1;
    case 'v':
      if (n == 1 && LwGap(1) <= 350 && bit(1)) first = LATIN_Rule_vr(shapes);
      return 1;
    case 'w':
      if (bit(1) && (context->nRecogMode & RECOG_MODE_UPPER) != 0) first = LATIN_Rule_Nw_turn(shapes);
      return 1;
    case 'y':
      if (n == 1 && bit(0)) {
        first = LATIN_Rule_yq(context, shapes);
        // A q from LATIN_Rule_yq is provisional; the passage through the lowest point then decides
        // between g and q.
        if (first == 'q') first = LATIN_Rule_gq(shapes);
      } else if (n == 2 && b != 0) {
        first = LATIN_Rule_xy(shapes);
      }
      return 1;
    case 'z':
      if (n == 1) {
        if (bit(0) && (first = LATIN_Rule_za(shapes)) != 'z') return 1;
        if (bit(1)) first = LATIN_Rule_zf(shapes);
      } else if (n == 2 && b != 0) {
        first = LATIN_Rule_zt(shapes);
      }
      return 1;
    // No rules exist here for these letters, and 0 tells the caller so.
    case 'b':
    case 'e':
    case 'm':
    case 'p':
    case 'x':
      return 0;
    default:
      return 1;
  }
}

}  // namespace tarvo
