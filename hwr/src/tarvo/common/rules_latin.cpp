// The letter rule groups of the alphanumeric verifier: mixed-case,
// upper-case and lower-case letters that the templates confuse, told apart
// by measurements of the stroke shapes (12 points in the 0..100 square, y
// growing downward) and, for a few rules, of the raw character ink.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/tarvo/common/verify.h"

namespace tarvo {
namespace {

// Returns a reference into the shared candidate list, so an assignment through it replaces the
// leading candidate at once, and rules called later see the new letter.
uint16_t& LtFirst() { return _ucMinModels[0]; }
int8_t LtByte(int v) { return static_cast<int8_t>(static_cast<uint8_t>(v)); }
const Point8* LtP(const STROKE_SHAPE* shapes, int s = 0) { return shapes[s].udPoint; }

int LtTurn(const Point8* p, int a, int b, int c) { return GEOM_GetTurnAngle(p[a], p[b], p[c]); }

// The sum is formed as int before clamping, so 65000 + 1500 stops at 65535 instead of wrapping
// round to 964.
uint16_t LtSaturatedAdd(uint16_t d, int add) {
  return static_cast<uint16_t>(std::clamp<int>(d + add, 0, 65535));
}

bool LtSecondIs(uint16_t c) { return _ucMinModels[1] == c; }
// Slot 0 is left out on purpose: the callers already know the leading letter and ask only about
// its rivals.
bool LtAmongOneToFour(uint16_t c) {
  for (int i = 1; i <= 4; ++i) {
    if (_ucMinModels[i] == c) return true;
  }
  return false;
}

}  // namespace

// ---- Mixed-case rules ----------------------------------------------------------------

uint16_t LATIN_Rule_Dn(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  const int b = STROKE_BottomOf(p, 0, 7);
  // The end has to lie at least 21 units to the right of the bottom point for 'n'. With the bottom
  // at x 30, an end at x 50 still reads as 'D' and one at 51 as 'n'.
  return LtByte(p[11].x - p[b].x) < 21 ? 'D' : 'n';
}

uint16_t LATIN_Rule_Go(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  // The first sharp corner near the end settles the matter alone: high up (y 27 or less) it means
  // 'o', lower down the leading candidate stays. The end point is examined only when there is no
  // such corner.
  for (int k = 8; k <= 10; ++k) {
    if (std::abs(LtTurn(p, k - 1, k, k + 1)) > 119) return p[k].y <= 27 ? 'o' : LtFirst();
  }
  if (p[11].y <= 27) return 'o';
  if (p[11].y > 35) return LtFirst();
  // An end between y 28 and 35 is undecided by height, so it becomes 'o' only if both closing
  // turns are gentle, 49 degrees at most.
  return (std::abs(LtTurn(p, 8, 9, 10)) <= 49 && std::abs(LtTurn(p, 9, 10, 11)) <= 49) ? 'o' : LtFirst();
}

uint16_t LATIN_Rule_Jy(const RECOG_CONTEXT* context, const STROKE_SHAPE*) {
  const uint16_t first = LtFirst();
  // This call must succeed before the stroke points are read; on failure the rule leaves the
  // leading candidate as it is.
  if (!LATIN_Ensure24Points(context)) return first;
  const INK_POINT* q = _pudStrokeData->udStroke[0].udPoint;
  int a = 0;
  int b = 0;
  // The weights 100 and 60 make a the point furthest to the left and towards small y among the
  // first five. The next loop finds b, the one furthest to the right and towards small y among the
  // first eight. Ties keep the earlier point.
  for (int k = 1; k <= 4; ++k) {
    if (100 * (q[k].x - 50) + 60 * (q[k].y - 50) < 100 * (q[a].x - 50) + 60 * (q[a].y - 50)) a = k;
  }
  for (int k = 1; k <= 7; ++k) {
    if (100 * (q[k].x - 50) + 60 * (50 - q[k].y) > 100 * (q[b].x - 50) + 60 * (50 - q[b].y)) b = k;
  }
  // There must be a point between a and b to test, and their x values must differ because the
  // slope below divides by that difference.
  if (b - a <= 1 || q[a].x == q[b].x) return first;
  const int s = 100 * (q[b].y - q[a].y) / (q[b].x - q[a].x);
  if (std::abs(s) > 200) return first;
  for (int k = a + 1; k < b; ++k) {
    // Compares each point with the chord from a to b, in hundredths of a unit. With a level chord
    // at y 10, a point at y 20 gives -1000 and means 'y', while y 19 gives exactly -900 and does
    // not.
    if (100 * (q[a].y - q[k].y) + s * (q[k].x - q[a].x) < -900) return 'y';
  }
  return 'J';
}

// The 12-point shape is tried first. The raw ink is consulted only when the shape shows no 'w',
// and a missing ink record then means 'u'.
uint16_t LATIN_Rule_uw(const STROKE_SHAPE* shapes, const CHAR_INK_DATA* ink) {
  const Point8* p = LtP(shapes);
  for (int k = 2; k <= 7; ++k) {
    // A 'w' needs an inner top between points 2 and 7 while point 9 climbs higher still, so a
    // small bump near the end of a 'u' does not count.
    if (p[k - 1].y > p[k].y && p[k].y < p[k + 1].y && p[9].y < p[k].y) return 'w';
  }
  if (ink == nullptr) return 'u';
  const int n = std::min<int>(ink->nPoints, kMaxCharPoints);
  const INK_POINT* q = ink->udPoint;
  // Neighbours outside the ink's points count as not higher.
  auto higher = [&](int j, int k) { return j >= 0 && j < n && q[j].y < q[k].y; };
  if (n < 3) return 'u';
  // Only the middle third of the ink is searched, which keeps the ends of the strokes out of it:
  // 30 points give k from 10 to 19.
  for (int k = n / 3; k < 2 * n / 3; ++k) {
    if ((higher(k, k - 1) || higher(k, k - 2)) && (higher(k, k + 1) || higher(k, k + 2)) &&
        q[n - 2].y < q[k].y) {
      return 'w';
    }
  }
  return 'u';
}

// Splits the stroke at its bottom into a left and a right arm and adds up how far each one bows.
// It answers with lower-case 'v' or upper-case 'U' whatever the caller's case, so callers that
// need another case must convert.
uint16_t LATIN_Rule_Uv(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  const int a = STROKE_TopOf(p, 0, 2);
  const int c = STROKE_TopOf(p, 9, 11);
  const int b = STROKE_BottomOf(p, a, c);
  uint16_t i = 0;
  uint16_t d1 = 0;
  uint16_t d2 = 0;
  // An arm that cannot be measured counts as straight. Bows of 12 and 7 sum to 19 and give 'v'; 12
  // and 8 give 'U'.
  if (!GEOM_FindFarthestPoint(p, static_cast<int16_t>(a + 1), static_cast<int16_t>(b), 0, &i, &d1)) d1 = 0;
  if (!GEOM_FindFarthestPoint(p, static_cast<int16_t>(b), static_cast<int16_t>(c - 1), 0, &i, &d2)) d2 = 0;
  return d1 + d2 < 20 ? 'v' : 'U';
}

uint16_t LATIN_Rule_CL(STROKE_SHAPE* shapes, uint16_t c0) {
  // The box must be refreshed before ucMinX is read below.
  STROKE_UpdateShapeBox(shapes, 0);
  const STROKE_SHAPE& sh = shapes[0];
  const Point8* p = sh.udPoint;
  uint8_t c = 0;
  GEOM_FindFirstCorner(&sh, 3, &c, 85);
  // A corner after point 3 is too late to be the start of the letter's back, so the measurement
  // begins at point 0 instead.
  if (c > 3) c = 0;
  if (p[c].x - sh.ucMinX < 15) return 'L';
  if (c + 1 > 9) return c0;
  int m = c + 1;
  int best = 100 * ((p[m].x - 50) + (50 - p[m].y));
  // Finds m, the point furthest to the lower left, by minimising x - y. The <= lets the later of
  // two equal points win.
  for (int k = c + 2; k <= 9; ++k) {
    const int v = 100 * ((p[k].x - 50) + (50 - p[k].y));
    if (v <= best) {
      best = v;
      m = k;
    }
  }
  // Equal heights would make the division below divide by zero; a level line from c to m is taken
  // as 'c'.
  if (p[c].y == p[m].y) return 'c';
  const int s = 100 * (p[c].x - p[m].x) / (p[c].y - p[m].y);
  if (std::abs(s) > 150) return 'c';
  for (int k = c + 1; k < m; ++k) {
    // v is the sideways distance from the line c to m, in hundredths. With c at (40,10) and m at
    // (20,90), s is -25, and a point at (19,40) gives -2100 + 750 = -1350: a bulge to the left,
    // hence 'c'. A bulge of more than 11 units to the right means 'L'. The first point past either
    // limit decides.
    const int v = 100 * (p[k].x - p[c].x) + s * (p[c].y - p[k].y);
    if (v < -1250) return 'c';
    if (v > 1100) return 'L';
  }
  // A sharp turn at point 10 marks a closing hook, so the foot is measured only as far as that
  // point.
  const int e = std::abs(LtTurn(p, 9, 10, 11)) >= 65 ? 10 : 11;
  if (p[m].x == p[e].x) return 'c';
  const int s2 = 100 * (p[m].y - p[e].y) / (p[m].x - p[e].x);
  if (std::abs(s2) > 200) return 'c';
  if (e <= m + 1) return 'L';
  for (int k = m + 1; k < e; ++k) {
    // Here v is the height above the line from m to e, in hundredths. A foot sagging more than 12
    // units below it is the round base of a 'c'; one rising more than 7.5 above it ends the search
    // as 'L'.
    const int v = 100 * (p[m].y - p[k].y) + s2 * (p[k].x - p[m].x);
    if (v < -1200) return 'c';
    if (v > 750) break;
  }
  return 'L';
}

// Follows the ink through three successive extremes: the largest y, then the smallest y after it,
// then the smallest x after that. How far the last one falls back to the left tells 'k' from 'h'.
uint16_t LATIN_Rule_hk_ink(const CHAR_INK_DATA* ink, uint16_t first) {
  if (ink == nullptr || ink->nPoints < 2) return 'h';
  const int n = std::min<int>(ink->nPoints, kMaxCharPoints);
  const INK_POINT* q = ink->udPoint;
  // The search skips the first fifth of the ink and the very last point, so the beginning of the
  // stem and a stray final sample cannot become an extreme.
  int l1 = (n - 1) / 5;
  for (int k = (n - 1) / 5 + 1; k <= n - 2; ++k) {
    if (q[k].y > q[l1].y) l1 = k;
  }
  int t1 = l1;
  for (int k = l1 + 1; k <= n - 2; ++k) {
    if (q[k].y <= q[t1].y) t1 = k;
  }
  int l2 = t1;
  for (int k = t1 + 1; k <= n - 2; ++k) {
    if (q[k].x <= q[l2].x) l2 = k;
  }
  // If either later search found nothing new, there is no arch or no move back to the left, and
  // the letter is 'h'.
  if (t1 == l1 || l2 == t1) return 'h';
  const int16_t d = static_cast<int16_t>(q[t1].x - q[l2].x);
  // A retreat of 5 or more means 'k'; smaller ones are too weak to decide and keep the candidate
  // passed in.
  if (d > 4) return 'k';
  if (d < 0) return 'h';
  return first;
}

// Looks for the loop of an 'e' in drawing order: a right-hand extreme, a top after it, then a run
// to the left. If any stage is missing the letter is 'L'.
uint16_t LATIN_Rule_Le(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  // Returns the next x that differs, so points with equal x do not hide a turn. When none differs
  // it returns the point's own x, which makes the strict comparisons below fail.
  auto nextX = [&](int k) {
    for (int j = k + 1; j <= 11; ++j) {
      if (p[j].x != p[k].x) return static_cast<int>(p[j].x);
    }
    return static_cast<int>(p[k].x);
  };
  auto nextY = [&](int k) {
    for (int j = k + 1; j <= 11; ++j) {
      if (p[j].y != p[k].y) return static_cast<int>(p[j].y);
    }
    return static_cast<int>(p[k].y);
  };
  int r = -1;
  for (int k = 1; k <= 4; ++k) {
    if (p[k - 1].x < p[k].x && nextX(k) < p[k].x) {
      r = k;
      break;
    }
  }
  if (r < 0) return 'L';
  int t = -1;
  for (int j = std::max(r, 1); j <= 7; ++j) {
    if (p[j - 1].y > p[j].y && nextY(j) > p[j].y) t = j;
  }
  if (t < 0) return 'L';
  int v = -1;
  for (int j = std::max(t, 1); j <= 9; ++j) {
    // Keeps the last point that lies inside a leftward run, reached from the right and left
    // towards the left. The loop counts only if this point is at least 20 units left of r.
    if (p[j - 1].x > p[j].x && p[j].x > nextX(j)) v = j;
  }
  if (v < 0) return 'L';
  return p[r].x - p[v].x < 20 ? 'L' : 'e';
}

uint16_t LATIN_Rule_hb_end(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  int mx = 0;
  for (int k = 6; k <= 11; ++k) mx = std::max<int>(mx, p[k].x);
  // Measures how far the end curls back from the rightmost point of the second half. With the
  // maximum at 80, an end at 65 is 'h' and one at 64 is 'b'.
  return mx - p[11].x < 16 ? 'h' : 'b';
}

// Returns a distance penalty, not a letter: 250 when no top, flat ones included, is found from
// point 6 to point 10, since an 'h' should show its arch there.
int LATIN_Penalty_h_notop(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  if (p[5].y >= p[6].y && p[6].y <= p[7].y) return 0;
  for (int k = 7; k <= 10; ++k) {
    if (p[k - 1].y >= p[k].y && p[k].y <= p[k + 1].y) return 0;
  }
  return 250;
}

// Takes the last bottom among points 4 to 8 and the last top after it. The rise between them has
// to be at least 15 units for 'h'; from y 90, a top at 76 is still 'L'.
uint16_t LATIN_Rule_hL(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  int b = -1;
  for (int k = 4; k <= 8; ++k) {
    if (p[k - 1].y <= p[k].y && p[k].y > p[k + 1].y) b = k;
  }
  if (b < 0) return 'L';
  int t = -1;
  for (int j = b + 1; j <= 10; ++j) {
    if (p[j - 1].y >= p[j].y && p[j].y <= p[j + 1].y) t = j;
  }
  if (t < 0) return 'L';
  return p[b].y - p[t].y < 15 ? 'L' : 'h';
}

// Reads the second stroke. 'D' needs both a curl back of at least 16 units from its rightmost
// point and an end less than 20 units right of the first stroke's end.
uint16_t LATIN_Rule_nD(const STROKE_SHAPE* shapes) {
  const Point8* q = LtP(shapes, 1);
  int mx = 0;
  for (int k = 6; k <= 11; ++k) mx = std::max<int>(mx, q[k].x);
  if (mx - q[11].x < 16) return 'n';
  return q[11].x - shapes[0].udPoint[11].x < 20 ? 'D' : 'n';
}

uint16_t LATIN_Rule_nM(const STROKE_SHAPE* shapes) {
  const Point8* q = LtP(shapes, 1);
  const int b = STROKE_BottomOf(q, 0, 5);
  int m = q[b].y;
  for (int k = b; k <= 10; ++k) m = std::min<int>(m, q[k].y);
  // 'M' needs a real valley in the second stroke: a climb of at least 11 units after the bottom
  // and, in the next test, a descent of at least 6 before it.
  if (q[b].y - m < 11) return 'n';
  if (q[b].y - q[0].y < 6) return 'n';
  return 'M';
}

uint16_t LATIN_Rule_nB(const STROKE_SHAPE* shapes) {
  const Point8* q = LtP(shapes, 1);
  const int a = STROKE_ExtremeOf(q, 3, 6, q[0], 135, true);
  const int b = STROKE_ExtremeOf(q, 9, 11, q[0], 30, false);
  // A negative index means no extreme was found; it must be caught here because both values bound
  // the loop below.
  if (a < 0 || b < 0) return 'n';
  for (int k = a + 1; k <= b - 2; ++k) {
    // A turn of more than 90 degrees is taken as the waist of a 'B' only when the cross product is
    // negative, so equally sharp corners bending the other way are ignored.
    if (std::abs(LtTurn(q, k - 1, k, k + 1)) > 90 && GEOM_CrossProduct(q[k - 1], q[k], q[k + 1]) < 0) return 'B';
  }
  return 'n';
}

uint16_t LATIN_Rule_sgy(STROKE_SHAPE* shapes, uint16_t c0) {
  STROKE_UpdateShapeBox(shapes, 0);
  const Point8* p = LtP(shapes);
  for (int k = 3; k <= 7; ++k) {
    // Below 30 here means a turn of more than 150 degrees, almost a full reversal. The first one
    // found decides, and without any the answer is 's' whatever c0 was.
    if (180 - std::abs(LtTurn(p, k - 1, k, k + 1)) < 30) {
      if (c0 == 's') return 'y';
      if (c0 != 'g') return 's';
      // For 'g' the reversal point is compared with the start: more than half the box width apart
      // gives 'y', so in a box 60 wide the distance must exceed 30.
      return std::abs(p[k].x - p[0].x) > (shapes[0].ucMaxX - shapes[0].ucMinX) / 2 ? 'y' : 'g';
    }
  }
  return 's';
}

// Runs the checks belonging to the leading letter and edits the candidate list in place. The bits
// of b switch single rules on and mean something different for each letter; n guards the rules
// that read further entries of shapes. The return value 1 says that this group covers the letter,
// not that it was changed.
int16_t LATIN_VerifyMixedCase(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_SHAPE* shapes,
                              uint8_t n, uint8_t b) {
  uint16_t& first = LtFirst();
  auto bit = [b](int k) { return (b & (1u << k)) != 0; };
  switch (first) {
    case 'D':
      if (n == 1 && LtSecondIs('n')) first = LATIN_Rule_Dn(shapes);
      return 1;
    case 'G':
      if (n == 1 && bit(2)) first = LATIN_Rule_Go(shapes);
      return 1;
    case 'M':
    case 'W':
    case 'w':
      // Only a poor match, at distance 500 or more, is worth rejecting, and the stroke data must
      // exist because the check reads its width and height. The check's 'M' merely means no
      // objection, so a 'W' or 'w' keeps its letter.
      if (n == 4 && _unMinDist[0] >= 500 && _pudStrokeData != nullptr &&
          LATIN_Check_MWw(shapes, _pudStrokeData) == kRejectCode) {
        first = kRejectCode;
      }
      return 1;
    case 'J':
      first = LATIN_Rule_Jy(context, shapes);
      return 1;
    case 'S':
      if (LtSecondIs('g') || (LtSecondIs('s') && _ucMinModels[2] == 'g')) {
        const uint16_t r = LATIN_Rule_sg(context, shapes);
        // An 's' result confirms the shape, so the upper-case candidate is kept rather than
        // overwritten with lower case.
        if (r != 's') first = r;
      }
      return 1;
    case 'U':
      if (LtAmongOneToFour('w') && LATIN_Rule_uw(shapes, ink) == 'w') first = 'w';
      return 1;
    case 'y':
      if (n == 1 && bit(1)) first = LATIN_Rule_Jy(context, shapes);
      return 1;
    case 'c':
      if (n == 1) first = LATIN_Rule_CL(shapes, 'c');
      return 1;
    case 'h': {
      if (n != 1) return 1;
      bool toLe = false;
      if (bit(3)) {
        const uint16_t r = LATIN_Rule_hb_end(shapes);
        first = r;
        if (r == 'b') {
          // The candidate becomes 'b' but its distance grows by 125, capped at 65535, and the
          // remaining 'h' rules are skipped.
          _unMinDist[0] = _unMinDist[0] > 65409 ? 65535 : static_cast<uint16_t>(_unMinDist[0] + 125);
          return 1;
        }
        if (r != 'h') toLe = true;
      }
      if (!toLe) {
        bool toInk = false;
        if (bit(5)) {
          // When 'e' is the runner-up the missing-arch penalty is not applied; otherwise it makes
          // the distance worse without changing the letter.
          if (LtSecondIs('e')) toInk = true;
          else _unMinDist[0] = LtSaturatedAdd(_unMinDist[0], LATIN_Penalty_h_notop(shapes));
        }
        if (!toInk && LtSecondIs('L')) {
          first = LATIN_Rule_hL(shapes);
          if (first != 'h') toLe = true;
        }
        if (!toLe) first = LATIN_Rule_hk_ink(ink, first);
      }
      // An 'L' produced above is tested once more, so an 'h' can end up as 'e' by way of 'L'.
      if (first == 'L') first = LATIN_Rule_Le(shapes);
      return 1;
    }
    case 'n':
      if (n == 2 && bit(0)) {
        // The rules run in a chain, each one only while the letter is still 'n', so 'D' takes
        // precedence over 'M' and 'M' over 'B'.
        first = LATIN_Rule_nD(shapes);
        if (first == 'n') first = LATIN_Rule_nM(shapes);
        if (first == 'n') first = LATIN_Rule_nB(shapes);
      }
      return 1;
    case 's':
      if ((LtSecondIs('g') || (LtSecondIs('S') && _ucMinModels[2] == 'g')) && bit(1)) {
        first = LATIN_Rule_sg(context, shapes);
      }
      // Runs after the 's'/'g' decision and receives its result, so the order of these two steps
      // affects the outcome.
      if (CHAR_FindCodeInRun('y', nullptr) != 0 && bit(2)) first = LATIN_Rule_sgy(shapes, first);
      return 1;
    case 'u':
      if (LtAmongOneToFour('w')) first = LATIN_Rule_uw(shapes, ink);
      else if (LtAmongOneToFour('v') && n == 1) first = LATIN_Rule_Uv(shapes);
      return 1;
    case 'v':
      if (n == 1) first = LATIN_Rule_Uv(shapes);
      return 1;
    default:
      return (first >= 'D' && first <= 'y') ? 1 : 0;
  }
}

// ---- Upper-case rules -------------------------------------------------------------------

uint16_t LATIN_Rule_AN(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  int kk = 6;
  while (kk < 9 && p[kk + 1].y <= p[kk].y) ++kk;
  int t = 1;
  // Picks the highest point up to kk, where the opening rise levels out at the latest; <= prefers
  // the later of equal heights. If it stays at point 1, the rule below keeps the leading
  // candidate.
  for (int k = 2; k <= kk; ++k) {
    if (p[k].y <= p[t].y) t = k;
  }
  int e = 9;
  for (int k = kk + 2; k <= 9; ++k) {
    if (p[k - 1].y > p[k].y) {
      e = k - 1;
      break;
    }
  }
  if (t < 2) return LtFirst();
  for (int k = e + 1; k <= 11; ++k) {
    // A cross-product test against the line from top t to the next bottom e. With t (50,0) and e
    // (90,100), a point (60,60) gives 1000 < 2400: it lies left of the line, as a crossbar would,
    // so the letter is 'A'.
    if ((p[k].x - p[t].x) * (p[e].y - p[t].y) < (p[k].y - p[t].y) * (p[e].x - p[t].x)) return 'A';
  }
  return 'N';
}

uint16_t LATIN_Rule_BR(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  int a = 11;
  int b = 9;
  // If point 10, or failing that point 9, is a lower-right extreme, the stroke ends in a small
  // hook. The direction of the leg is then taken from before the hook so that the hook does not
  // spoil the angle.
  if (p[9].x < p[10].x && p[10].x > p[11].x && p[9].y < p[10].y && p[10].y > p[11].y) {
    a = 10;
    b = 8;
  } else if (p[8].x < p[9].x && p[9].x > p[10].x && p[8].y < p[9].y) {
    if (p[10].y < p[9].y) {
      a = 9;
      b = 7;
    }
  }
  const uint16_t g = GEOM_GetAngle(p[a], p[b]);
  if (g < 90) return 'B';
  return g <= 180 ? 'R' : 'B';
}

uint16_t LATIN_Rule_Dp(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  const int b = STROKE_BottomOf(p, 0, 5);
  const int e = std::max({p[9].y, p[10].y, p[11].y});
  // Compares the bottom of the stem with the lowest of the last three points. A stem reaching 21
  // units or more below the end of the bowl makes it 'p'.
  return p[b].y - e < 21 ? 'D' : 'p';
}

uint16_t LATIN_Rule_Db(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  const int b = STROKE_BottomOf(p, 0, 5);
  int t = b;
  for (int k = b + 1; k <= 9; ++k) {
    if (p[k].y < p[t].y) t = k;
  }
  // Takes the height of the stem's start from the first three points, leaving out point 0 when the
  // stroke begins by moving upward. A bowl whose top is 21 or more units below that height gives
  // 'b'.
  const int ref = p[1].y >= p[0].y ? std::min(p[2].y, p[0].y) : std::min(p[2].y, p[1].y);
  return p[t].y - ref < 21 ? 'D' : 'b';
}

uint16_t LATIN_Rule_BD(const RECOG_CONTEXT* context, const STROKE_SHAPE* shapes, uint8_t n) {
  // Used whenever no two-bowl shape can be shown: 'D', or the 'D'/'b' test if lower-case letters
  // are allowed.
  auto fallback = [&]() -> uint16_t {
    return (context->nRecogMode & RECOG_MODE_LOWER) != 0 ? LATIN_Rule_Db(shapes) : 'D';
  };
  if (n != 2) {
    if (!LATIN_Ensure24Points(context)) return fallback();
    const INK_POINT* q = _pudStrokeData->udStroke[0].udPoint;
    int rise = -1;
    for (int k = 2; k <= 22; ++k) {
      if (q[k].y > q[k + 1].y) {
        rise = k;
        break;
      }
    }
    if (rise < 0) return fallback();
    int low = q[2].y;
    for (int k = 3; k <= rise; ++k) low = std::min<int>(low, q[k].y);
    int t = rise + 1;
    // Finds t, the last point after the first rise that climbs above everything before it, which
    // is where the bowls begin. If it comes after point 20 there are too few points left to judge.
    for (int k = rise + 1; k <= 22; ++k) {
      if (q[k].y < low) {
        low = q[k].y;
        t = k;
      }
    }
    if (t > 20) return fallback();
    int stage = 0;
    // Walks back from the end through three stages: a right-hand extreme, a left-hand waist, then
    // a second right-hand extreme. Only the full sequence proves two bowls and returns 'B'. The
    // bounds keep k + 2 and k - 2 within the 24 points.
    for (int k = 21; k >= t + 1 && k >= 2; --k) {
      if (stage == 0) {
        if (q[k].x >= q[k + 2].x && q[k].x > q[k - 1].x) stage = 1;
      } else if (stage == 1) {
        if (q[k].x <= q[k + 2].x && q[k].x <= q[k - 2].x) stage = 2;
      } else if (q[k].x > q[k + 1].x && q[k].x >= q[k - 2].x) {
        return 'B';
      }
    }
    return fallback();
  }
  const Point8* p = LtP(shapes);
  const Point8* q = LtP(shapes, 1);
  if (q[11].y <= p[6].y) return 'p';
  int k1 = 7;
  // k1 is where the second stroke first stops moving right, searched from the front; k2 below is
  // its counterpart from the back. Together they mark the outermost points of the upper and lower
  // bowl.
  for (int k = 3; k <= 6; ++k) {
    if (q[k + 1].x <= q[k].x) {
      k1 = k;
      break;
    }
  }
  int x1 = q[k1].x;
  if (q[3].x == 0) {
    k1 = 0;
    x1 = 0;
  }
  int k2 = 4;
  for (int k = 9; k >= 5; --k) {
    if (q[k - 1].x <= q[k].x) {
      k2 = k;
      break;
    }
  }
  int x2 = q[k2].x;
  if (q[9].x == 0) {
    k2 = 11;
    x2 = 0;
  }
  if (k2 - k1 < 3 && k2 >= k1) {
    const int mid = (k1 + k2) / 2;
    if (k1 == mid) return std::abs(x1 - x2) <= 29 ? 'D' : 'B';
    const int xm = q[mid].x;
    // A waist more than 2 units inside either extreme means 'B': x1 80 against a middle at 77
    // gives 80 > 79. So does a difference of more than 29 between the two extremes.
    if (std::abs(x1 - x2) > 29 || x1 > xm + 2) return 'B';
    if (x2 <= xm + 2) return 'D';
    return 'B';
  }
  if (k1 >= k2) return 'D';
  int sum = 0;
  // Sums how much the direction changes at each point between the two extremes. A path near the
  // straight line averages below 20 and is a single bowl, 'D'.
  for (int k = k1; k < k2; ++k) sum += std::abs(GEOM_GetAngle5(q[k1], q[k]) - GEOM_GetAngle5(q[k], q[k2]));
  return sum / (k2 - k1 + 1) < 20 ? 'D' : 'B';
}

// Mode 0 examines the run that leads to the top point, mode 1 the run that leads to the bottom
// point. True requires a run that is both nearly vertical and nearly straight.
bool LATIN_HasStraightStem(STROKE_SHAPE* shapes, int mode) {
  STROKE_UpdateShapeBox(shapes, 0);
  const Point8* p = LtP(shapes);
  const int e0 = mode == 0 ? shapes[0].ucTopPoint : shapes[0].ucBottomPoint;
  if (e0 == 0) return false;
  int s = e0;
  while (s > 0 && (mode == 0 ? p[s - 1].y > p[s].y : p[s - 1].y < p[s].y)) --s;
  int e = e0;
  if (s + 1 <= 11 && std::abs(p[s].y - p[s + 1].y) < std::abs(p[s].x - p[s + 1].x)) {
    e = s;
  } else {
    for (int j = s + 1; j < e0; ++j) {
      // Cuts the stem at the first segment that is wider than it is tall, so the curve leading
      // into the bowl is not measured as part of the stem.
      if (std::abs(p[j + 1].y - p[j].y) < std::abs(p[j + 1].x - p[j].x)) {
        e = j;
        break;
      }
    }
  }
  const int m = s + (e - s) / 2;
  // The turn below needs a neighbour on each side of m, so the end points cannot be used.
  if (m == 0 || m >= 11) return false;
  const uint16_t g = GEOM_GetAngle(p[e], p[s]);
  const int dev = std::max(std::abs(GEOM_ProjectPoint(g, &p[s], &p[m])),
                           std::abs(GEOM_ProjectPoint(g, &p[s], &p[m + 1])));
  // Two angle ranges are accepted because the stem may be drawn upward or downward.
  const bool vertical = (g >= 251 && g <= 274) || (g >= 86 && g <= 109);
  if (s > 0 && p[0].x - p[s].x > dev) return false;
  const int turn = LtTurn(p, m - 1, m, m + 1);
  if (dev > 9 || turn < -4 || turn > 4) return false;
  return vertical;
}

uint16_t LATIN_Rule_Ga(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  uint8_t l = 0;
  if (!GEOM_FindLocalExtremePoint(p, 6, 11, &p[6], 80, 0, nullptr, &l)) return 'a';
  const uint16_t g = GEOM_GetAngle(p[l], p[11]);
  // With the extreme at point 10 or 11 there is no room for a bend, so its angle to the end
  // decides directly. The angles for 'G' run through zero: 335 to 359 and 0 to 40.
  if (l > 9) return g >= 41 && g <= 334 ? 'a' : 'G';
  int f = 11;
  int best = -1;
  for (int k = l + 1; k <= 10; ++k) {
    const int v = std::abs(GEOM_ProjectPoint(g, &p[l], &p[k]));
    if (v >= best) {
      best = v;
      f = k;
    }
  }
  // A bend of 10 units or less is ignored and the final point is used; a larger one replaces it,
  // so the angle follows the bar and not a tail after it.
  if (best <= 10) f = 11;
  const uint16_t h = GEOM_GetAngle5(p[l], p[f]);
  return h >= 41 && h <= 334 ? 'a' : 'G';
}

uint16_t LATIN_Rule_Es(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  // 'E' requires that neither of the last two steps goes left, as its bottom bar runs out to the
  // right.
  if (p[11].x < p[10].x || p[9].x > p[10].x) return 's';
  return 'E';
}

uint16_t LATIN_Rule_Ec(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  int s = 0;
  for (int k = 2; k <= 9; ++k) {
    if (p[k].x <= p[k + 1].x) {
      s = k;
      break;
    }
  }
  int e = 10;
  if (p[10].x >= p[9].x) {
    e = 2;
    for (int k = 10; k >= 3; --k) {
      if (p[k - 1].x > p[k].x) {
        e = k;
        break;
      }
    }
  }
  // s is the first left-hand extreme and e the last. A 'c' has a single one, so s 3 and e 4 give 2
  // and mean 'c', while s 3 and e 8 show two separate arcs and pass on to the 'E'/'s' test.
  return e - s + 1 > 2 ? LATIN_Rule_Es(shapes) : 'c';
}

uint16_t LATIN_Rule_Eq(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  const int a = STROKE_LeftOf(p, 0, 5);
  int r = a;
  for (int k = a + 1; k <= 8; ++k) {
    if (p[k].x > p[r].x) r = k;
  }
  const int d1 = p[r].y - p[0].y;
  // d1 is how far the rightmost point lies below the start and d2 the step to the right after the
  // bottom. Small values of either mean 'q'; with d1 from 6 to 9, d2 must exceed 9 to give 'E'.
  if (d1 < 6) return 'q';
  const int b = STROKE_BottomOf(p, 3, 10);
  const int d2 = p[b + 1].x - p[b].x;
  if (d2 < 5) return 'q';
  if (d1 > 9) return 'E';
  return d2 <= 9 ? 'q' : 'E';
}

uint16_t LATIN_Rule_EF(const STROKE_SHAPE* shapes) {
  const Point8* q = LtP(shapes, 1);
  if (std::abs(q[11].x - q[10].x) < std::abs(q[11].y - q[10].y)) return 'F';
  if (std::abs(q[10].y - q[9].y) > std::abs(q[10].x - q[9].x)) return 'F';
  int v = 0;
  for (int k = 9; k >= 1; --k) {
    if (std::abs(q[k].y - q[k - 1].y) > std::abs(q[k].x - q[k - 1].x)) {
      v = k;
      break;
    }
  }
  // v ends the last steep segment, which is the stem. The bar after it must reach further right
  // than the part before it for 'E'.
  return q[11].x - q[v].x > q[v].x - q[0].x ? 'E' : 'F';
}

uint16_t LATIN_Rule_HA(const STROKE_SHAPE* shapes) {
  const int16_t d0 = static_cast<int16_t>(shapes[1].udPoint[0].x - shapes[0].udPoint[0].x);
  if (d0 >= -7 && d0 <= 7) return 'A';
  const int e = shapes[1].udPoint[11].x - shapes[0].udPoint[11].x;
  if (e < 1) return 'H';
  // Strokes that start apart can still make an 'A' if they spread enough: starts 20 apart need
  // ends more than 40 apart.
  return e > 2 * std::abs(d0) ? 'A' : 'H';
}

uint16_t LATIN_Rule_IZ(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  const int a = STROKE_ExtremeOf(p, 1, 5, p[0], 135, true);
  const int b = STROKE_ExtremeOf(p, 7, 10, p[0], 135, false);
  if (a < 0 || b < 0) return 'Z';
  const int m = (a + b) / 2;
  uint16_t i = 0;
  uint16_t d1 = 0;
  uint16_t d2 = 0;
  if (GEOM_FindFarthestPoint(p, static_cast<int16_t>(a), static_cast<int16_t>(m), 0, &i, &d1) &&
      GEOM_FindFarthestPoint(p, static_cast<int16_t>(m), static_cast<int16_t>(b), 1, &i, &d2) && d1 >= 5 &&
      d2 >= 5) {
    return 'I';
  }
  return 'Z';
}

uint16_t LATIN_Rule_Nw(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  int down = -1, up = -1, md = 0, mu = 0;
  STROKE_FindLevelCrossings(p, 75, &down, &md, &up, &mu);
  // The -1 presets reveal a crossing that was not found; this must be checked before the values
  // index the points.
  if (up < 0 || down < 0) return 'N';
  if (p[down + 1].x >= p[up + 1].x) return 'N';
  if (std::abs(md - mu) < 5) return 'N';
  return 'w';
}

uint16_t LATIN_Rule_Nw_turn(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  int a = -1;
  if (p[2].y < p[1].y) {
    a = 1;
  } else {
    for (int k = 2; k <= 9; ++k) {
      if (p[k + 1].y < p[k].y) {
        a = k;
        break;
      }
    }
  }
  // Without a first bottom, or without a later point where the stroke turns
  // down again, the rule has no point to measure: the letter stays N.
  if (a < 0) return 'N';
  int t = -1;
  for (int k = a + 1; k <= 9; ++k) {
    if (p[k + 1].y > p[k].y) {
      t = k;
      break;
    }
  }
  if (t < 0) return 'N';
  const int b = t - 1;
  const int turn = LtTurn(p, 1, a, b);
  // A turn of 166 degrees or more is the sharp corner of an 'N'; a softer, non-negative turn at
  // the first bottom gives 'w'.
  if (turn < 0 || std::abs(turn) >= 166) return 'N';
  return 'w';
}

uint16_t LATIN_Rule_DP(const STROKE_SHAPE* shapes) {
  // The strokes may come in either order, so the one that ends higher is taken as the bowl and the
  // other as the stem.
  const int bowl = shapes[0].udPoint[11].y < shapes[1].udPoint[11].y ? 0 : 1;
  const Point8* w = LtP(shapes, bowl);
  const Point8* s = LtP(shapes, 1 - bowl);
  const int wb = STROKE_BottomOf(w, 0, 11);
  const int sb = STROKE_BottomOf(s, 0, 11);
  // The factor 22/16 means a bowl must cover about 73 percent of the stem for 'D'. On a stem of
  // 80, a bowl reaching 58 down gives 79 and 'P', while 59 gives 81 and 'D'.
  return std::abs(w[wb].y - s[0].y) * 22 / 16 > s[sb].y - s[0].y ? 'D' : 'P';
}

uint16_t LATIN_Rule_Rk(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  const int b = STROKE_BottomOf(p, 0, 5);
  const int start = b == 5 ? 6 : b + 1;
  const int t = STROKE_TopOf(p, start, 9);
  // 'k' needs a stem taller than 5/4 of the climb that follows its bottom: with a stem of 80, a
  // climb of 60 gives 75 and 'k', and 64 gives 80 and 'R'.
  return p[b].y - p[0].y > (5 * std::abs(p[b].y - p[t].y)) / 4 ? 'k' : 'R';
}

// The less the stroke turns, the more sideways hook is needed for 'J': none from -179 to -31, 10
// units for turns down to -30, and for those up to 0 a steady leftward drift over the last two
// steps.
uint16_t LATIN_Rule_TJ_on(const Point8* p, int turn) {
  if (turn >= -179 && turn <= -31) return 'J';
  if (turn < -19 && p[9].x - p[11].x > 9) return 'J';
  if (turn < 1 && p[10].x - p[11].x >= 7) return p[9].x - p[11].x > p[10].x - p[11].x + 2 ? 'J' : 'T';
  return 'T';
}

uint16_t LATIN_Rule_TJ(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  int k = 3;
  int m = 7;
  // Searches backwards for the last jump of 11 or more units to the left, where the pen returns
  // from the bar to the stem. The turn is then measured over the stem only: a jump ending at point
  // 5 puts the middle at 8.
  for (int i = 9; i >= 2; --i) {
    if (p[i - 1].x - p[i].x >= 11) {
      k = i;
      m = i + (11 - i) / 2;
      break;
    }
  }
  return LATIN_Rule_TJ_on(p, LtTurn(p, k, m, 11));
}

uint16_t LATIN_Rule_TJ2(const STROKE_SHAPE* shapes) {
  const Point8* q = LtP(shapes, 1);
  return LATIN_Rule_TJ_on(q, LtTurn(q, 0, 3, 11));
}

uint16_t LATIN_Check_MWw(const STROKE_SHAPE* shapes, const STROKE_DATA* data) {
  // A character less than 10/9 as wide as it is tall passes without the straightness test; wider
  // ones are rejected if any of the four strokes is curved.
  if (9 * data->nWidth < 10 * data->nHeight) return 'M';
  for (int s = 0; s < 4; ++s) {
    if (!STROKE_IsStraight(&shapes[s], 16)) return kRejectCode;
  }
  return 'M';
}

int32_t LATIN_Penalty_H_curved(const STROKE_SHAPE* shapes) { return STROKE_IsStraight(&shapes[0], 20) ? 0 : 1500; }
int32_t LATIN_Penalty_M_curved(const STROKE_SHAPE* shapes) { return STROKE_IsStraight(&shapes[0], 20) ? 0 : 1000; }

uint16_t LATIN_Rule_RK(const STROKE_SHAPE* shapes) {
  return shapes[1].udPoint[0].x - shapes[0].udPoint[0].x < 16 ? 'R' : 'K';
}

uint16_t LATIN_Rule_MH(const STROKE_SHAPE* shapes) {
  const int bottom = STROKE_BottomOf(LtP(shapes, 1), 0, 11);
  // Tests the index of the lowest point, not its position: a bottom in the middle of the second
  // stroke is the valley of an 'M', one near either end belongs to an 'H'.
  return bottom >= 4 && bottom <= 7 ? 'M' : 'H';
}

uint16_t LATIN_Rule_RH(const STROKE_SHAPE* shapes) { return shapes[1].udPoint[0].y < 51 ? 'R' : 'H'; }

uint16_t LATIN_Rule_SJ(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  int lo = p[0].x;
  int hi = p[0].x;
  for (int k = 1; k <= 4; ++k) {
    lo = std::min<int>(lo, p[k].x);
    hi = std::max<int>(hi, p[k].x);
  }
  // The spread covers only the first five points, where an 's' swings sideways and a 'J' runs
  // nearly straight down.
  return hi - lo < 15 ? 'J' : 's';
}

uint16_t LATIN_Rule_UW(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  int runs = 0;
  int kind = -1;
  bool counting = false;
  for (int k = 1; k <= 10; ++k) {
    // Counts alternating runs starting from the first downward one, with level steps treated as
    // not downward. A 'U' makes two runs, down and up, and a 'W' four.
    const int down = p[k + 1].y - p[k].y >= 1 ? 1 : 0;
    if (down != kind) {
      kind = down;
      if (down == 1) counting = true;
      if (counting) ++runs;
    }
  }
  return runs < 4 ? 'U' : 'W';
}

uint16_t LATIN_Rule_YJ(const STROKE_SHAPE* shapes) {
  const Point8* p = LtP(shapes);
  const uint16_t g = GEOM_GetAngle5(p[STROKE_LeftOf(p, 0, 10)], p[STROKE_BottomOf(p, 0, 10)]);
  return g >= 271 && g <= 349 ? 'Y' : 'J';
}

uint16_t LATIN_Rule_Yi(const STROKE_SHAPE* shapes) {
  uint16_t i = 0;
  uint16_t d = 0;
  if (!GEOM_FindFarthestPoint(LtP(shapes), 0, 11, 0, &i, &d) || d < 16) return 'i';
  return 'Y';
}

int16_t LATIN_VerifyUpper(const RECOG_CONTEXT* context, const CHAR_INK_DATA*, STROKE_SHAPE* shapes, uint8_t n,
                          uint8_t b) {
  uint16_t& first = LtFirst();
  // 'Z' is excluded here, and letters without a case below also return 0, which tells the caller
  // that this group did not handle them.
  if (first < 'A' || first > 'Y') return 0;
  auto bit = [b](int k) { return (b & (1u << k)) != 0; };
  switch (first) {
    case 'A':
      if (n == 1 && b != 0) first = LATIN_Rule_AN(shapes);
      return 1;
    case 'B':
      if (n < 3) {
        first = LATIN_Rule_BD(context, shapes, n);
        if (bit(1) && first == 'B' && n == 1) first = LATIN_Rule_BR(shapes);
      }
      return 1;
    case 'C':
      if (n == 1 && b != 0) first = LATIN_Rule_CL(shapes, 'C');
      return 1;
    case 'D':
      if (n < 3 && bit(0)) first = LATIN_Rule_BD(context, shapes, n);
      // Runs only if the 'B'/'D' rule left a 'D', so a 'B', 'b' or 'p' found there is not
      // overruled.
      if (first == 'D' && n == 1 && (context->nRecogMode & RECOG_MODE_LOWER) != 0 && bit(0)) {
        first = LATIN_Rule_Dp(shapes);
      }
      // The stem test matters only when a round character competes. Without a zero or an O of
      // either case among the candidates, the 'D' is final.
      if (CHAR_FindCodeInRun('0', nullptr) == 0 && CHAR_FindCodeInRun('o', nullptr) == 0 &&
          CHAR_FindCodeInRun('O', nullptr) == 0) {
        return 1;
      }
      for (int mode = 0; mode < 2; ++mode) {
        // A 'D' without a straight stem gives way to the runner-up, provided that code is allowed
        // in this context. Bit 1 enables the test from the top and bit 2 the one from the bottom.
        if (bit(mode + 1) && n == 1 && !LATIN_HasStraightStem(shapes, mode) &&
            CHAR_IsCodeAllowed(context, _ucMinModels[1])) {
          std::swap(_ucMinModels[0], _ucMinModels[1]);
        }
      }
      return 1;
    case 'E':
      if (n != 1) return 1;
      if (bit(0)) {
        first = LATIN_Rule_Ec(shapes);
        // A 'c' or 's' found by the first rule ends the case, so the 'q' test sees only a
        // confirmed 'E'.
        if (first != 'E') return 1;
      }
      if ((context->nRecogMode & RECOG_MODE_LOWER) != 0 && bit(1)) first = LATIN_Rule_Eq(shapes);
      return 1;
    case 'F':
      if (n == 3 && b != 0) first = LATIN_Rule_EF(shapes);
      return 1;
    case 'G':
      if (bit(1)) first = LATIN_Rule_Ga(shapes);
      return 1;
    case 'H':
      if (n != 3) return 1;
      if (bit(0)) first = LATIN_Rule_HA(shapes);
      if (bit(1)) _unMinDist[0] = LtSaturatedAdd(_unMinDist[0], LATIN_Penalty_H_curved(shapes));
      return 1;
    case 'I':
      if (n == 1 && bit(0)) first = LATIN_Rule_IZ(shapes);
      return 1;
    case 'K':
      if (n == 2 && b != 0) first = LATIN_Rule_RK(shapes);
      return 1;
    case 'M':
      if (n == 2 && bit(0)) _unMinDist[0] = LtSaturatedAdd(_unMinDist[0], LATIN_Penalty_M_curved(shapes));
      if (n == 3 && bit(0)) first = LATIN_Rule_MH(shapes);
      return 1;
    case 'N':
      if (n != 1) return 1;
      if (bit(0)) {
        first = LATIN_Rule_AN(shapes);
        if (first == 'N') first = LATIN_Rule_Nw(shapes);
      }
      // Tested whatever the rules above left in place; the turn rule answers in lower case, so the
      // capital is written explicitly.
      if (bit(1) && LATIN_Rule_Nw_turn(shapes) == 'w') first = 'W';
      return 1;
    case 'P':
      if (n == 2 && b != 0) first = LATIN_Rule_DP(shapes);
      return 1;
    case 'R':
      if (n == 1 && b != 0) first = LATIN_Rule_Rk(shapes);
      else if (n == 2 && b != 0) first = LATIN_Rule_RH(shapes);
      return 1;
    case 'S':
      if (n == 1 && bit(0)) first = LATIN_Rule_SJ(shapes);
      return 1;
    case 'T':
      if (bit(0) && n == 1) first = LATIN_Rule_TJ(shapes);
      if (bit(0) && n == 2) first = LATIN_Rule_TJ2(shapes);
      return 1;
    case 'U':
    case 'V':
      if (n != 1) return 1;
      if (first == 'U' && !bit(0)) {
        if (bit(1)) first = LATIN_Rule_UW(shapes);
        return 1;
      }
      // The shared rule reports 'v' in lower case and is translated here. Only a 'U' result goes
      // on to the 'U'/'W' count.
      if (LATIN_Rule_Uv(shapes) == 'v') {
        first = 'V';
      } else {
        first = 'U';
        if (bit(1)) first = LATIN_Rule_UW(shapes);
      }
      return 1;
    case 'W':
      if (n != 1) return 1;
      if (bit(0)) first = LATIN_Rule_UW(shapes);
      if (bit(1) && LATIN_Rule_Nw_turn(shapes) == 'N') first = 'N';
      return 1;
    case 'Y':
      if (n == 2 && bit(0)) {
        first = LATIN_Rule_YJ(shapes);
        // The bend test refines only a surviving 'Y': a first stroke that bows less than 16 units
        // becomes 'i'.
        if (first == 'Y') first = LATIN_Rule_Yi(shapes);
      }
      return 1;
    default:
      return 0;
  }
}

}  // namespace tarvo
