// Shape checks of the best candidate in mixed-class modes: when the
// candidate's template is marked ambiguous (flag 0x40), a code-specific test
// on the 12-point stroke shapes decides whether the ink has the shape that
// tells the candidate from its look-alike in another class; when it does
// not, every score of the list is raised by a penalty.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/tarvo/common/verify.h"

namespace tarvo {
namespace {

// E(S, a..b, theta, max|min) with the shape's point 0 as reference; the
// range's first index when the search cannot run.
int TsE(const STROKE_SHAPE& s, int a, int b, uint16_t theta, bool maximum) {
  // Clamping lets callers pass ranges computed from an earlier result, such as b - 2 or a + 2,
  // without checking the ends themselves. A range that is still reversed afterwards yields its
  // clamped start.
  a = std::clamp(a, 0, 11);
  b = std::clamp(b, 0, 11);
  uint8_t i = static_cast<uint8_t>(a);
  if (a > b) return a;
  GEOM_FindExtremePoint(s.udPoint, static_cast<uint8_t>(a), static_cast<uint8_t>(b), &s.udPoint[0], theta,
                        maximum ? 1 : 0, nullptr, &i);
  return i;
}

// F1 / F0: the farthest distance on one side over a..b; -1 when none.
int TsF(const STROKE_SHAPE& s, int a, int b, int side, int* index = nullptr) {
  // A range reaching outside 0..11 fails here instead of being clamped as in TsE, and *index is
  // written only on success, so a caller that needs an index after a failure must set its own
  // default.
  uint16_t i = 0;
  uint16_t d = 0;
  if (a < 0 || b > 11 || !GEOM_FindFarthestPoint(s.udPoint, static_cast<int16_t>(a), static_cast<int16_t>(b),
                                                 static_cast<int16_t>(side), &i, &d)) {
    return -1;
  }
  if (index != nullptr) *index = i;
  return d;
}
// Turns the "none" result of -1 into 0, so that two distances can be added without a failed search
// lowering the sum.
int TsF0z(const STROKE_SHAPE& s, int a, int b, int side) { return std::max(0, TsF(s, a, b, side)); }

// The indices go straight into the 12-point array with no clamp, so callers must keep a, b and c
// within 0..11.
int TsTurn(const STROKE_SHAPE& s, int a, int b, int c) {
  return GEOM_GetTurnAngle(s.udPoint[a], s.udPoint[b], s.udPoint[c]);
}

// The shape of the stroke that reaches lowest (largest y).
int TsLowest(const STROKE_SHAPE* shapes, int n) {
  int best = 0;
  int bestY = -1;
  for (int s = 0; s < n && s < kMaxShapeStrokes; ++s) {
    for (const Point8& p : shapes[s].udPoint) {
      // The strict comparison keeps the earlier stroke when two reach the same depth.
      if (p.y > bestY) {
        bestY = p.y;
        best = s;
      }
    }
  }
  return best;
}

bool TsAny(uint32_t v, uint32_t bits) { return (v & bits) != 0; }

// The "a b i j" construction shared by 3 and ろ; false when i or j is none.
bool TsLoopBows(const STROKE_SHAPE& s, int* sum) {
  // Finds a in 1..7, then a0 before it and b towards the end. Point i is the deepest on side 0
  // between a and b, and j the deepest on side 1 between a0 and i. The result adds the side 1 bows
  // of a0..j and j..i. *sum is left untouched when false is returned.
  const int a = TsE(s, 1, 7, 135, true);
  const int a0 = TsE(s, 0, a - 1, 135, false);
  const int b = TsE(s, 5, 11, 45, true);
  int i = -1;
  int j = -1;
  if (TsF(s, a, b, 0, &i) < 0) return false;
  if (TsF(s, a0, i, 1, &j) < 0) return false;
  *sum = TsF0z(s, a0, j, 1) + TsF0z(s, j, i, 1);
  return true;
}

// Grades how narrow the ink is. With height 100, a width of 60 gives 180 < 200 and costs 100, a
// width of 70 passes that test but gives 300 > 280 and costs 66, and a width of 75 or more is
// free.
int TsFu(const STROKE_DATA* data) {
  const int w = data->nWidth;
  const int h = data->nHeight;
  if (3 * w < 2 * h) return 100;
  if (3 * h > 4 * w) return 66;
  return 0;
}

// Returns the amount to add to the scores, 0 when the shape fits or the case does not apply. Most
// cases first check the stroke count and the mask bits, then pick landmark points with TsE and
// measure the bow between them with TsF.
int TsPenalty(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, const STROKE_DATA* data,
              const STROKE_SHAPE* sh, const CAND_ITEM& top) {
  const uint32_t f = context->nClassMask;
  const uint32_t m = context->nRecogMode;
  const int k = ink->nStrokes;
  const STROKE_SHAPE& s0 = sh[0];
  // Only meaningful for ink of two or more strokes; the cases that read s1 check k == 2 first.
  const STROKE_SHAPE& s1 = sh[1];
  const bool f32 = TsAny(f, 32);
  const bool f816 = TsAny(f, 8 | 16);
  switch (top.unCode) {
    case '+': {
      if (k != 2 || !f32) return 0;
      // The stroke whose higher end lies further up (smaller y) is taken as the upright one. With
      // equal heights no upright can be chosen, which itself costs 200.
      const int u0 = std::min(s0.udPoint[0].y, s0.udPoint[11].y);
      const int u1 = std::min(s1.udPoint[0].y, s1.udPoint[11].y);
      if (u0 == u1) return 200;
      const STROKE_SHAPE& v = u0 < u1 ? s0 : s1;
      int maxX = 0;
      int minY = 255;
      for (int i = 0; i < 12; ++i) {
        if (i >= 6) maxX = std::max<int>(maxX, v.udPoint[i].x);
        minY = std::min<int>(minY, v.udPoint[i].y);
      }
      // A tail that swings back left by more than 15 from the second half's rightmost point counts
      // as a hook.
      if (maxX - v.udPoint[11].x > 15) return 200;
      // The start may lie below the stroke's top by at most a quarter of the end's depth. With the
      // top at y 10 and the end at 210 the limit is 50, so a start at y 60 passes and one at 61
      // costs 400.
      return v.udPoint[0].y - minY > (v.udPoint[11].y - minY) / 4 ? 400 : 0;
    }
    case '1': {
      if (k != 1 || !TsAny(f, 128)) return 0;
      const int t = TsE(s0, 0, 2, 0, true);
      const int b = TsE(s0, 9, 11, 0, true);
      // Straightness is tested before direction, so a bent stroke costs 200 whatever its angle. A
      // failed search gives -1 and counts as straight.
      if (TsF(s0, t, b, 1) > 15 || TsF(s0, t, b, 0) > 15) return 200;
      const uint16_t a = GEOM_GetAngle5(s0.udPoint[t], s0.udPoint[b]);
      return a < 241 || a > 299 ? 400 : 0;
    }
    case '3': {
      if (k != 1) return 0;
      if (f816) {
        // A dent penalty ends the case at once, so a dent of 100 is returned even if the bow test
        // below would have given 200.
        const int p = CHAR_GetRightDentPenalty(s0);
        if (p != 0) return p;
      }
      if (TsAny(f, 0x100)) {
        int sum = 0;
        // Mirrors the test of U+308D: a bow sum of 13 costs 200 here and nothing there, while 14
        // does the reverse. Bows that cannot be measured count against the 3.
        if (!TsLoopBows(s0, &sum) || sum <= 13) return 200;
      }
      return 0;
    }
    case '5':
      if (k == 2 && (TsAny(f, 8 | 16 | 32 | 0x200) || TsAny(m, RECOG_MODE_HANGUL_WHOLE | RECOG_MODE_HANGUL |
                                                                  RECOG_MODE_HANGUL_STROKES |
                                                                  RECOG_MODE_HANGUL_SHORT))) {
        // A side 1 bow of 4 or less in the first stroke costs 400, and so does a failed search,
        // since -1 is not above 4.
        return TsF(s0, 2, 11, 1) > 4 ? 0 : 400;
      }
      return 0;
    case 'B':
      return k == 2 && f32 ? CHAR_GetRightDentPenalty(s1) : 0;
    case 'C':
    case 'c': {
      if (k != 1 || !TsAny(f, 128)) return 0;
      const int a = TsE(s0, 0, 2, 90, true);
      const int a2 = TsE(s0, a, a + 2, 180, true);
      // When the two searches disagree by more than one point the end is not clear enough to
      // judge, and the candidate keeps its score.
      if (std::abs(a - a2) > 1) return 0;
      const int b = TsE(s0, 9, 11, 90, true);
      const int b2 = TsE(s0, b - 2, b, 180, false);
      if (std::abs(b - b2) > 1) return 0;
      const int d = TsF(s0, a, b, 0);
      // The opening must be deeper than 34: a depth of 34 costs 200, 35 costs nothing.
      return d < 0 || d <= 34 ? 200 : 0;
    }
    case 'G':
      return k == 1 && f32 && (top.unFlags & 4) != 0 ? 200 : 0;
    case 'H': {
      if (k == 2 && (f32 || TsAny(m, RECOG_MODE_HANGUL | RECOG_MODE_HANGUL_STROKES))) {
        const int r = TsE(s0, 9, 11, 90, true);
        const int l = TsE(s0, 3, r, 150, false);
        return TsF(s0, l, r, 1) > 2 ? 0 : 400;
      }
      if (k == 3) {
        int sum = 0;
        for (int s = 0; s < 3; ++s) {
          // Adding both sides gives the full spread of a stroke around its chord. Each stroke is
          // charged separately, so spreads of 10, 25 and 31 add 0 + 200 + 400 = 600.
          const int v = TsF0z(sh[s], 0, 11, 1) + TsF0z(sh[s], 0, 11, 0);
          sum += v > 30 ? 400 : v > 20 ? 200 : 0;
        }
        return sum;
      }
      return 0;
    }
    case 'J': {
      if (k != 1 || !f32) return 0;
      const int f1 = TsF(s0, 0, 11, 1);
      if (f1 < 6) return 200;
      const int l = TsE(s0, 0, 2, 90, false);
      // Both a and b are found in two steps, a wide search in one direction and then a short one
      // nearby in another, which settles them on the corner.
      int a = TsE(s0, l, l + 2, 135, true);
      int b = TsE(s0, 5, 11, 45, true);
      a = TsE(s0, a, a + 2, 100, true);
      b = TsE(s0, b - 2, b, 90, true);
      int i = 0;
      const int d = TsF(s0, a, b, 0, &i);
      // Also catches -1, so i is a real index in the code below.
      if (d < 9) return 0;
      const int len = GEOM_GetDistance(s0.udPoint[l], s0.udPoint[a]);
      if (len == 0) return 0;
      // The cross product divided by the chord length is the distance of point i from the line
      // l..a, hence the check for a zero length above. The bow of l..a itself is added next, and
      // 15 in total is needed before a penalty is considered.
      int q = GEOM_CrossProduct(s0.udPoint[l], s0.udPoint[a], s0.udPoint[i]) / len;
      const int extra = TsF(s0, l, a, 1);
      if (extra >= 0) q += extra;
      if (q < 15) return 0;
      // The turn at a needs a neighbour on both sides, so an end point cannot be judged.
      if (a < 1 || a > 10 || std::abs(TsTurn(s0, a - 1, a, a + 1)) > 150) return 0;
      return d < 10 ? 100 : 200;
    }
    case 'L': {
      const int t = TsE(s0, 0, 2, 0, true);
      const int c = TsE(s0, 2, 9, 135, false);
      const int r = TsE(s0, 9, 11, 90, true);
      // The same three points and limits serve U+3057 and U+30EC with the opposite outcome. A bow
      // sum of 9 is free for L and costs U+3057 133; a sum of 10 does the reverse.
      if (TsAny(f, 0x100) && TsF0z(s0, t, c, 0) + TsF0z(s0, c, r, 0) > 9) return 133;
      if (TsAny(f, 0x200) && std::abs(TsTurn(s0, t, c, r)) > 95) return 133;
      return 0;
    }
    case 'T': {
      if (k != 2 || !f32) return 0;
      const STROKE_SHAPE& p = sh[STROKE_FindBottomStroke(sh)];
      // Point i is where the lower stroke bows most to side 0; from there to the end a side 1 bow
      // above 13 is taken as a curled foot. The default of 9 keeps a short tail to test when no
      // such point exists.
      int i = 9;
      if (TsF(p, 1, 9, 0, &i) < 0) i = 9;
      return TsF(p, i, 11, 1) > 13 ? 200 : 0;
    }
    case 'Y': {
      if (k != 2 || !f32) return 0;
      const int dx = s1.udPoint[0].x - s0.udPoint[0].x;
      // The required gap between the two starts depends on which way the second stroke runs. A gap
      // of 10 costs 200 when that stroke ends at or left of its start, but is enough when it ends
      // to the right.
      if (s1.udPoint[11].x <= s1.udPoint[0].x) return dx <= 14 ? 200 : 0;
      return dx <= 2 ? 200 : 0;
    }
    case 'Z':
    case 'z': {
      if (k != 1 || !f32) return 0;
      const int a = TsE(s0, 0, 3, 70, false);
      // Each search begins one point after the previous result, which keeps a, b and c in stroke
      // order.
      const int b = TsE(s0, a + 1, 6, 130, true);
      const int c = TsE(s0, b + 1, 9, 135, false);
      const int s = TsF0z(s0, a, b, 1) + TsF0z(s0, b, c, 1);
      // Bow sums up to 12 are free, 13 to 20 cost 100 and larger ones 200.
      return s > 20 ? 200 : s > 12 ? 100 : 0;
    }
    case 'a': {
      if (k != 1 || !f32) return 0;
      const int j = TsE(s0, 3, 9, 135, false);
      if (j == 0) return 200;
      const Point8* p = s0.udPoint;
      for (int i = 0; i < j; ++i) {
        // Looks for the stroke crossing itself, pairing a segment before j with one from j on. For
        // i == j - 1 the search skips segment j, because the two share point j and would count as
        // crossing.
        for (int mm = (i == j - 1 ? j + 1 : j); mm <= 9; ++mm) {
          if (!GEOM_SegmentsIntersect(p[i], p[i + 1], p[mm], p[mm + 1])) continue;
          Point8 c{};
          if (!GEOM_IntersectLines(p[i], p[i + 1], p[mm], p[mm + 1], &c)) return 0;
          int x = 0;
          for (int nn = i; nn < j; ++nn) x = std::max<int>(x, GEOM_CrossProduct(c, p[nn], p[j]));
          // Cross product against 20 times the base length asks whether the loop is at least 20
          // deep, without dividing. With a base of 10, x must reach 200. Only the first crossing
          // found is judged.
          return x < 20 * GEOM_GetDistance(p[j], c) ? 200 : 0;
        }
      }
      return 200;
    }
    case 'b':
      return k == 1 && f32 && (top.unFlags & 1) != 0 ? 200 : 0;
    case 'g': {
      if (k != 1 || !f32) return 0;
      const int t = TsE(s0, 1, 3, 0, true);
      // With t in 1..3, l stays within 2..5, so both neighbours used in the turn below exist.
      const int l = TsE(s0, t + 1, t + 2, 90, false);
      return GEOM_CrossProduct(s0.udPoint[l - 1], s0.udPoint[l], s0.udPoint[l + 1]) > 0 ? 200 : 0;
    }
    case 'l': {
      if (k != 1 || !f32) return 0;
      const int t = TsE(s0, 0, 2, 0, true);
      const int b = TsE(s0, 9, 11, 0, false);
      return TsF(s0, t, b, 1) > 20 || TsF(s0, t, b, 0) >= 21 ? 200 : 0;
    }
    case 's': {
      if (k != 1 || !f32) return 0;
      const int a = TsE(s0, 0, 1, 135, true);
      const int b = TsE(s0, 3, 7, 100, false);
      return TsF(s0, a, b, 1) >= 11 ? 200 : 0;
    }
    case 't': {
      if (k != 2) return 0;
      const bool korean = TsAny(m, RECOG_MODE_HANGUL | RECOG_MODE_HANGUL_STROKES | RECOG_MODE_HANGUL_SHORT);
      const int bottom = STROKE_FindBottomStroke(sh);
      int base = 0;
      if (f32) {
        const STROKE_SHAPE& p = sh[bottom];
        int i = 9;
        if (TsF(p, 1, 9, 0, &i) < 0) i = 9;
        if (TsF(p, i, 11, 1) > 13) {
          // Korean modes carry the 200 on, so a curled foot and a missing crossing can add up to
          // 500; other modes stop here.
          if (!korean) return 200;
          base = 200;
        }
      }
      if (korean) {
        const STROKE_SHAPE& p = sh[bottom];
        // Picks the other of the two strokes; the min keeps the index from going negative.
        const STROKE_SHAPE& q = sh[1 - std::min(bottom, 1)];
        const int a = TsE(p, 0, 2, 30, true);
        const int r = TsE(q, 0, 11, 90, true);
        const int l = TsE(q, 0, 11, 90, false);
        // The upper part of the lower stroke must cross the other stroke's widest span. Since a is
        // at most 2, a + 5 stays inside the shape.
        if (!GEOM_SegmentsIntersect(p.udPoint[a], p.udPoint[a + 5], q.udPoint[l], q.udPoint[r])) base += 300;
      }
      return base;
    }
    case 'x': {
      if (k != 2 || !TsAny(f, 8 | 16 | 32 | 128)) return 0;
      const int t = TsE(s1, 0, 3, 0, true);
      const int b = TsE(s1, 9, 11, 0, false);
      return TsF(s1, t, b, 0) > 19 ? 0 : 400;
    }
    case 'y':
      if (k != 2 || !f32) return 0;
      if (TsF(s0, 0, 11, 0) >= 21) return 200;
      return TsF(s1, 0, 11, 1) >= 31 ? 200 : 0;
    case 0x304F: {
      // The test also runs when '(' is allowed in this context, because the two differ mainly in
      // how round the arms are.
      if (!f816 && !CHAR_IsCandidateAllowed(context, '(')) return 0;
      const int a = TsE(s0, 0, 2, 135, true);
      const int b = TsE(s0, 9, 11, 45, true);
      const int l = TsE(s0, a, b, 90, false);
      const int d1 = TsF(s0, a, l, 0);
      const int d2 = TsF(s0, l, b, 0);
      if (d1 < 0 || d2 < 0) return 0;
      // The bows of the two arms are added, so 12 and 8 together cost 200 though neither is large
      // alone.
      return d1 + d2 >= 20 ? 200 : 0;
    }
    case 0x3055: {
      if (k != 2 || !f816) return 0;
      const STROKE_SHAPE& p = sh[TsLowest(sh, k)];
      const int t = TsE(p, 0, 2, 0, true);
      const int c = TsE(p, 6, 10, 135, false);
      const int d = TsF(p, t, c, 1);
      return d < 0 || d <= 9 ? 200 : 0;
    }
    case 0x3057: {
      if (!f816) return 0;
      const int t = TsE(s0, 0, 2, 0, true);
      const int c = TsE(s0, 2, 9, 135, false);
      const int r = TsE(s0, 9, 11, 90, true);
      // Reverse of the bow test for L: a sum of 9 or less means the stroke is too angular for this
      // code.
      return TsF0z(s0, t, c, 0) + TsF0z(s0, c, r, 0) <= 9 ? 133 : 0;
    }
    case 0x3078:
    case 0x30D8: {
      if (k != 1 || !CHAR_IsCandidateAllowed(context, '^')) return 0;
      const Point8* p = s0.udPoint;
      const int l = TsE(s0, 0, 2, 135, false);
      const int r = TsE(s0, 9, 11, 45, true);
      const int t = TsE(s0, l, r, 0, true);
      auto sq = [p](int i, int j) {
        const int dx = p[i].x - p[j].x;
        const int dy = p[i].y - p[j].y;
        return dx * dx + dy * dy;
      };
      // Only the order of the two arm lengths matters, so squares suffice. A left arm as long as
      // the right one already costs 200.
      return sq(l, t) >= sq(r, t) ? 200 : 0;
    }
    case 0x308D: {
      if (!f32) return 0;
      int sum = 0;
      // Unlike the 3, this code keeps its score when the bows cannot be measured.
      if (!TsLoopBows(s0, &sum)) return 0;
      return sum > 13 ? 200 : 0;
    }
    case 0x30A8:
      // Three strokes are judged by proportion: with width 90, a height of 100 gives 900 against
      // 900 and passes, while 101 costs 400.
      if (k == 3 && f816) return 9 * data->nHeight > 10 * data->nWidth ? 400 : 0;
      return k == 1 && f32 ? 200 : 0;
    case 0x30B3: {
      if (k != 1 || !f816) return 0;
      const int b = TsE(s0, 9, 11, 110, false);
      const int c = TsE(s0, 4, b - 2, 50, true);
      const int a = TsE(s0, 1, 4, 135, true);
      if (TsF(s0, c, b, 1) > 6) return 300;
      return std::abs(TsTurn(s0, a, c, b)) > 105 ? 200 : 0;
    }
    case 0x30BB: {
      if (k != 2 || !f816) return 0;
      // Takes the stroke that does not reach lowest; passing 2 keeps the index at 0 or 1.
      const STROKE_SHAPE& p = sh[1 - TsLowest(sh, 2)];
      return TsF(p, 5, 11, 1) > 9 ? 0 : 400;
    }
    case 0x30C1: {
      if (k != 2 || !f32) return 0;
      const int t = TsE(s1, 0, 2, 0, true);
      const int b = TsE(s1, 9, 11, 0, false);
      return TsF(s1, t, b, 1) > 9 ? 0 : 400;
    }
    case 0x30C8: {
      if (k == 2 && f32) {
        const int t = TsE(s0, 0, 2, 0, true);
        const int b = TsE(s0, 9, 11, 0, false);
        return TsF0z(s0, t, b, 1) + TsF0z(s0, t, b, 0) > 20 ? 400 : 0;
      }
      if (k == 1 && f816) {
        const Point8* p = s0.udPoint;
        const int t = TsE(s0, 0, 2, 0, true);
        const int mm = TsE(s0, 3, 8, 0, false);
        const int c = TsE(s0, mm, 10, 45, false);
        // True when c lies more than 15 off the line from t to mm, written as a product to avoid
        // dividing by a zero length.
        if (GEOM_CrossProduct(p[t], p[c], p[mm]) > 15 * GEOM_GetDistance(p[t], p[mm])) return 200;
        return TsF0z(s0, mm, c, 1) + TsF0z(s0, c, 11, 1) >= 13 ? 200 : 0;
      }
      return 0;
    }
    case 0x30CA: {
      if (k != 2 || !f816) return 0;
      const int low = TsLowest(sh, 2);
      const STROKE_SHAPE& p = sh[low];
      const STROKE_SHAPE& q = sh[1 - low];
      const int t = TsE(p, 0, 2, 0, true);
      const int e = TsE(p, 9, 11, 40, false);
      const int d1 = TsF0z(p, t, e, 1);
      const int d0 = TsF0z(p, t, e, 0);
      // Any bow to side 0 settles the case here; it costs 200 only if it is at least 6 and side 1
      // has none. The angle between the strokes is compared only when side 0 is flat.
      if (d0 > 0) return d1 == 0 && d0 >= 6 ? 200 : 0;
      if (d1 > 5) return 0;
      const int l = TsE(q, 0, 2, 90, false);
      const int r = TsE(q, 9, 11, 90, true);
      return GEOM_GetAngle5(p.udPoint[t], p.udPoint[e]) - GEOM_GetAngle5(q.udPoint[r], q.udPoint[l]) >= 86 ? 200
                                                                                                        : 0;
    }
    case 0x30CC: {
      if (k != 2 || !f32) return 0;
      const int a = TsE(s0, 0, 2, 45, false);
      const int b = TsE(s0, a + 2, 8, 135, true);
      const int c = TsE(s1, 0, 2, 70, false);
      const int e = TsE(s1, 9, 11, 70, true);
      // The two strokes must differ in direction by at least 25 in GEOM_GetAngle5 units.
      return GEOM_GetAngle5(s0.udPoint[b], s0.udPoint[a]) - GEOM_GetAngle5(s1.udPoint[e], s1.udPoint[c]) < 25
                 ? 200
                 : 0;
    }
    case 0x30D5:
      return f32 ? TsFu(data) : 0;
    case 0x30EE:
    case 0x30EF:
      return k == 2 && f32 ? TsFu(data) : 0;
    case 0x30E5:
    case 0x30E6:
    case 0x30F1:
      return k == 1 && f32 ? 200 : 0;
    case 0x30EC: {
      if (!f816) return 0;
      const int t = TsE(s0, 0, 2, 0, true);
      const int c = TsE(s0, 2, 9, 135, false);
      const int r = TsE(s0, 9, 11, 90, true);
      if (std::abs(TsTurn(s0, t, c, r)) <= 95) return 133;
      // A sharp enough turn can still fail: the end must lie above the middle height of t and c,
      // and the rising part must bow by 6 or more. With t at y 20 and c at 220, r must be above y
      // 120.
      return s0.udPoint[t].y + s0.udPoint[c].y > 2 * s0.udPoint[r].y && TsF(s0, c, r, 1) >= 6 ? 133 : 0;
    }
    case 0x30F2: {
      if (k != 2 || !f32) return 0;
      const Point8* p = s0.udPoint;
      const Point8* q = s1.udPoint;
      const int l = TsE(s1, 0, 2, 90, false);
      const int r = TsE(s1, 9, 11, 90, true);
      const int a = TsE(s0, 2, 7, 135, true);
      const int b = TsE(s0, 9, 11, 0, false);
      // Walks the first stroke to its first crossing with the second stroke's span; b is at most
      // 11, so i + 1 stays in range. No crossing means no penalty.
      for (int i = a; i < b; ++i) {
        if (!GEOM_SegmentsIntersect(p[i], p[i + 1], q[l], q[r])) continue;
        Point8 c{};
        if (!GEOM_IntersectLines(p[i], p[i + 1], q[l], q[r], &c)) return 0;
        // Costs 200 when the part right of the crossing exceeds half the left part: with 60 on the
        // left, 31 on the right is penalised and 30 is not.
        return GEOM_GetDistance(q[l], c) / 2 < GEOM_GetDistance(q[r], c) ? 200 : 0;
      }
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace

// Measures the side 0 bow between the stroke's two outer corners, each refined by a second short
// search. A bow of 2 or less, or none, costs 200, 3 to 5 costs 100, and a deeper one is free.
// Serves the 3 on its only stroke and the B on its second.
int16_t CHAR_GetRightDentPenalty(const STROKE_SHAPE& s) {
  int a = TsE(s, 0, 2, 135, true);
  int b = TsE(s, 5, 11, 45, true);
  a = TsE(s, a, a + 1, 100, true);
  b = TsE(s, b - 2, b, 90, true);
  const int d = TsF(s, a, b, 0);
  if (d < 0 || d <= 2) return 200;
  return d <= 5 ? 100 : 0;
}

// Judges only the first candidate, and returns without touching the list for null arguments, an
// empty or rejected result, an unmarked template or a stroke count outside 1..kMaxShapeStrokes.
// The shapes must already be filled for the strokes of ink.
void CHAR_CheckTemplateShape(RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* strokes,
                             STROKE_SHAPE* shapes, RECOG_RESULT* result) {
  if (context == nullptr || ink == nullptr || strokes == nullptr || shapes == nullptr || result == nullptr) return;
  // The count is tested first because entry 0 holds no answer in an empty list.
  if (result->nCand < 1 || result->udCandList[0].unCode == kRejectCode) return;
  if ((result->udCandList[0].unFlags & 0x40) == 0) return;
  if (ink->nStrokes < 1 || ink->nStrokes > kMaxShapeStrokes) return;
  const int penalty = TsPenalty(context, ink, strokes, shapes, result->udCandList[0]);
  if (penalty != 0) CAND_AddScore(result, penalty);
}

}  // namespace tarvo
