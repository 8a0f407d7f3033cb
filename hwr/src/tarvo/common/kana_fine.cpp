// Stroke-shape checks of kana candidates and the pairwise decisions そ/る
// and テ/チ.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/tarvo/common/kana.h"
#include "hwr/src/tarvo/common/verify.h"

namespace tarvo {

namespace {

// Checks whether the strokes of a kana candidate have the shape its character calls for, and
// settles two pairs of similar characters. The helpers measure a stroke through its twelve shape
// points: the farthest point from a chord on one side, extreme points, and straightness.
// KANA_CheckStrokeShape turns such measures into one penalty on the candidate list, while the two
// Decide functions return a code. Where twelve points are too coarse, the raw ink around a shape
// point is consulted through its source index.
struct kana_fine_Bulge {
  bool found = false;
  int index = 0;
  int distance = 0;
};

// At least one point must lie between the ends, or nothing is searched. Index and distance are
// copied even when the search fails, so callers have to look at found first.
kana_fine_Bulge kana_fine_FindBulge(const STROKE_SHAPE& s, int first, int last, int side) {
  kana_fine_Bulge b;
  if (first < 0 || last > 11 || last - first < 2) return b;
  uint16_t index = 0, distance = 0;
  b.found = GEOM_FindFarthestPoint(s.udPoint, static_cast<int16_t>(first), static_cast<int16_t>(last),
                                   static_cast<int16_t>(side), &index, &distance);
  b.index = index;
  b.distance = distance;
  return b;
}

// Index of the point of largest (or smallest) projection onto theta among
// first..last; -1 for an empty range.
int kana_fine_Extreme(const STROKE_SHAPE& s, int first, int last, int theta, bool largest) {
  if (first < 0 || last > 11 || last < first) return -1;
  uint8_t index = 0;
  int16_t projection = 0;
  if (!GEOM_FindExtremePoint(s.udPoint, static_cast<uint8_t>(first), static_cast<uint8_t>(last), &s.udPoint[0],
                             static_cast<uint16_t>(theta), largest ? 1 : 0, &projection, &index)) {
    return -1;
  }
  return index;
}

// First point of smallest or largest x or y among first..last.
int kana_fine_Pick(const STROKE_SHAPE& s, int first, int last, bool xAxis, bool largest) {
  uint16_t index = 0;
  int16_t value = 0;
  const auto* p = s.udPoint;
  const uint8_t a = static_cast<uint8_t>(first), b = static_cast<uint8_t>(last + 1);
  if (xAxis) largest ? STROKE_FindMaxX(p, a, b, &index, &value) : STROKE_FindMinX(p, a, b, &index, &value);
  else largest ? STROKE_FindMaxY(p, a, b, &index, &value) : STROKE_FindMinY(p, a, b, &index, &value);
  // The cap keeps the result usable as an index into the twelve shape points.
  return std::min<int>(index, 11);
}

int kana_fine_Rightmost(const STROKE_DATA* data) {
  int best = 0;
  for (int k = 1; k < data->ucStrokes; ++k) {
    // On equal right edges the later stroke wins.
    if (data->udStroke[k].nMaxX >= data->udStroke[best].nMaxX) best = k;
  }
  return best;
}

bool kana_fine_Straight(const STROKE_SHAPE* shapes, int k, int16_t t) { return STROKE_IsStraight(&shapes[k], t); }

// Smoothed raw points around shape point k of stroke s; false when they lie
// outside the stroke's points.
bool kana_fine_RawNeighbourhood(const STROKE_VIEW* view, const STROKE_DATA* data, int s, int k, INK_POINT* a,
                                INK_POINT* b, INK_POINT* c) {
  // Both neighbours of k are needed, hence 1 to 10 rather than 0 to 11.
  if (view == nullptr || k < 1 || k > 10 || s >= view->nStrokes || s >= kMaxShapeStrokes) return false;
  const uint16_t* source = data->udStroke[s].unSource;
  const int32_t r0 = source[k];
  int32_t rm = source[k - 1], rp = source[k + 1];
  // Several shape points can come from the same raw point. Moving the neighbour by one keeps the
  // three positions apart: sources 7, 7, 9 become 6, 7, 9. At the stroke's edge the moved index
  // falls outside and the range test refuses it.
  if (rm == r0) --rm;
  if (rp == r0) ++rp;
  const int16_t n = view->udStroke[s].nPoints;
  if (rm < 0 || rp >= n) return false;
  const INK_POINT* raw = view->udStroke[s].pudPoints;
  return GEOM_SmoothPoint16(raw, n, static_cast<int16_t>(rm), a) &&
         GEOM_SmoothPoint16(raw, n, static_cast<int16_t>(r0), b) &&
         GEOM_SmoothPoint16(raw, n, static_cast<int16_t>(rp), c);
}

// The first part of the は and ほ rules: a hook of the last stroke that
// turns back upward.
int32_t kana_fine_HaHook(const STROKE_VIEW* view, const STROKE_DATA* data, const STROKE_SHAPE* shapes) {
  const int last = data->ucStrokes - 1;
  const kana_fine_Bulge k = kana_fine_FindBulge(shapes[last], 2, 11, 0);
  if (!k.found) return 0;
  INK_POINT a, b, c;
  if (!kana_fine_RawNeighbourhood(view, data, last, k.index, &a, &b, &c)) return 0;
  // Three points that keep going down count as a missing upward turn, whatever the sign of the
  // cross product. Without a bulge or usable raw points the result is 0, so doubt costs nothing.
  if (a.y < b.y && b.y < c.y) return 1600;
  return GEOM_CrossProduct16(a, b, c) < 0 ? 1600 : 0;
}

}  // namespace

uint8_t KANA_FindLowestStroke(const STROKE_DATA* data) {
  uint8_t best = 0;
  for (uint8_t k = 1; k < data->ucStrokes; ++k) {
    // Larger y is lower, and on a tie the later stroke wins. The result is 0 for an empty record
    // too.
    if (data->udStroke[k].nMaxY >= data->udStroke[best].nMaxY) best = k;
  }
  return best;
}

void KANA_CheckStrokeShape(RECOG_RESULT* list, const STROKE_VIEW* view, const STROKE_DATA* data,
                           const STROKE_SHAPE* shapes) {
  if (list->nCand < 1 || data->ucStrokes < 1) return;
  const uint16_t c = list->udCandList[0].unCode;
  // Only the first candidate is looked at, and only with bit 64 set in its flags; the penalty
  // found for it goes to CAND_AddScore with the whole list.
  if (c == kRejectCode || (list->udCandList[0].unFlags & 64) == 0 || c < 0x3044 || c > 0x30EC) return;
  const int n = std::min<int>(data->ucStrokes, kMaxShapeStrokes);
  // The usual penalty grows with the number of strokes: 1600 for two, 2400 for three.
  const int32_t common = 800 * n;
  const STROKE_SHAPE& s0 = shapes[0];
  const int lowest = KANA_FindLowestStroke(data);
  const int rightmost = kana_fine_Rightmost(data);
  int32_t penalty = 0;
  switch (c) {
    case 0x3044:  // い
      if (n == 1) {
        if (kana_fine_Straight(shapes, 0, 20)) penalty = 800;
      } else if (n == 2) {
        const int other = rightmost == 0 ? 1 : 0;
        const kana_fine_Bulge r = kana_fine_FindBulge(shapes[rightmost], 0, 11, 0);
        const kana_fine_Bulge o = kana_fine_FindBulge(shapes[other], 0, 11, 1);
        // The right stroke must run steadily in x and bulge by less than 21 on side 0, and the
        // other by less than 12 on side 1. One failure is enough for the penalty.
        const bool fine = EFEATURE_IsMonotonicX(&shapes[rightmost], 10) && !(r.found && r.distance >= 21) &&
                          !(o.found && o.distance >= 12);
        if (!fine) penalty = common;
      }
      break;
    case 0x3046: {  // う
      if (n != 2) break;
      const kana_fine_Bulge b = kana_fine_FindBulge(shapes[lowest], 0, 11, 1);
      if (!(b.found && b.distance > 9)) penalty = common;
      break;
    }
    case 0x304B:  // か
      if (!kana_fine_Straight(shapes, rightmost, 19)) penalty = common;
      break;
    case 0x3051: {  // け
      if (n != 3) break;
      const kana_fine_Bulge b = kana_fine_FindBulge(shapes[2], 0, 11, 0);
      // The tests run from the costliest to the mildest: a deep bulge of the third stroke costs
      // 2400, a bent second stroke 1600, and a straight second stroke whose angle is within 19 of
      // 270 still costs 800.
      if (b.found && b.distance >= 16) {
        penalty = common;
      } else if (!kana_fine_Straight(shapes, 1, 20)) {
        penalty = 1600;
      } else {
        const int angle = GEOM_GetAngle(shapes[1].udPoint[0], shapes[1].udPoint[11]);
        if (angle >= 251 && angle <= 289) penalty = 800;
      }
      break;
    }
    case 0x3055:  // さ
      if (n == 2 && kana_fine_Straight(shapes, lowest, 20)) penalty = common;
      break;
    case 0x3057: {  // し
      // The penalty is not simply graded by depth: no bulge costs 800, a depth below 4 costs 1600,
      // 4 to 9 costs 800, 10 to 13 costs 400, and from 14 on it is free.
      const kana_fine_Bulge b = kana_fine_FindBulge(s0, 0, 11, 0);
      if (!b.found) penalty = 800;
      else if (b.distance < 4) penalty = 1600;
      else if (b.distance <= 9) penalty = 800;
      else if (b.distance < 14) penalty = 400;
      break;
    }
    case 0x305D: case 0x3088:  // そ よ
      if (kana_fine_Straight(shapes, lowest, 15)) penalty = common;
      break;
    case 0x305F:  // た
      if (n == 4 && !(kana_fine_Straight(shapes, 0, 20) && kana_fine_Straight(shapes, 1, 20))) penalty = common;
      break;
    case 0x3061:  // ち
      if (kana_fine_Straight(shapes, lowest, 19)) penalty = common;
      break;
    case 0x3064: {  // つ
      // The chord starts at point 1, which leaves the very start of the stroke out. A depth of 6
      // to 9 costs 400, 10 to 19 costs 200, 20 to 25 costs 100, and more is free.
      const kana_fine_Bulge b = kana_fine_FindBulge(s0, 1, 11, 1);
      if (!b.found || b.distance <= 5) penalty = 800;
      else if (b.distance <= 9) penalty = 400;
      else if (b.distance <= 19) penalty = 200;
      else if (b.distance <= 25) penalty = 100;
      break;
    }
    case 0x3066:  // て
      if (kana_fine_Straight(shapes, 0, 32)) penalty = 800;
      break;
    case 0x3068:  // と
      if (n == 2 && !kana_fine_Straight(shapes, 0, 20)) penalty = common;
      break;
    case 0x306A: {  // な
      if (n != 4) break;
      const kana_fine_Bulge b1 = kana_fine_FindBulge(shapes[1], 0, 11, 1);
      const kana_fine_Bulge b3 = kana_fine_FindBulge(shapes[3], 0, 11, 1);
      // The top and bottom of the second stroke must lie on opposite sides of the first stroke's
      // chord, which means that the second stroke crosses it. A cross product of 0, a point on the
      // line, passes in both tests.
      const int t = kana_fine_Pick(shapes[1], 0, 2, false, false);
      const int bottom = kana_fine_Pick(shapes[1], 8, 11, false, true);
      if (b1.found && b1.distance > 20) penalty = 1600;
      else if (b3.found && b3.distance > 20) penalty = 800;
      else if (GEOM_CrossProduct(s0.udPoint[0], shapes[1].udPoint[t], s0.udPoint[11]) < 0) penalty = 800;
      else if (GEOM_CrossProduct(s0.udPoint[0], shapes[1].udPoint[bottom], s0.udPoint[11]) >= 1) penalty = 800;
      break;
    }
    case 0x306B: {  // に
      if (n != 2) break;
      // Looks for an S-shaped second stroke: a bulge on side 1, then one on side 0 after it. The
      // first is measured again up to the second, since the chord has changed. Both need a depth
      // of 6 and together 36: 16 and 20 pass, 6 and 29 do not.
      const kana_fine_Bulge a = kana_fine_FindBulge(shapes[1], 0, 8, 1);
      const kana_fine_Bulge b = a.found ? kana_fine_FindBulge(shapes[1], a.index, 11, 0) : kana_fine_Bulge{};
      const kana_fine_Bulge d1 = b.found ? kana_fine_FindBulge(shapes[1], 0, b.index, 1) : kana_fine_Bulge{};
      const bool fine = a.found && b.found && d1.found && d1.distance >= 6 && b.distance >= 6 &&
                        d1.distance + b.distance >= 36;
      if (!fine) penalty = common;
      break;
    }
    case 0x306D: case 0x308C: case 0x308F:  // ね れ わ
      if (n == 2 && kana_fine_Straight(shapes, rightmost, 20)) penalty = 1600 * n;
      break;
    case 0x306F: {  // は
      penalty = kana_fine_HaHook(view, data, shapes);
      // The finer test is made only if the hook raised no penalty and there are three strokes.
      // Each point found bounds the search for the next, and if one is missing the candidate goes
      // unpunished.
      if (penalty != 0 || n != 3) break;
      const int e = kana_fine_Extreme(shapes[1], 0, 11, 90, false);
      const int f = kana_fine_Extreme(shapes[2], 0, 2, 30, true);
      if (e < 0 || f < 0) break;
      const kana_fine_Bulge g = kana_fine_FindBulge(shapes[2], f, 11, 0);
      if (!g.found) break;
      const int h = kana_fine_Extreme(shapes[2], f + 1, g.index, 30, false);
      if (h < 0) break;
      if (GEOM_CrossProduct(shapes[2].udPoint[h], shapes[1].udPoint[e], shapes[2].udPoint[f]) <= 0) penalty = 800;
      break;
    }
    case 0x3072:  // ひ
      if (kana_fine_Straight(shapes, 0, 32)) penalty = 1600;
      break;
    case 0x3075:  // ふ
      if (n == 2) {
        const kana_fine_Bulge b = kana_fine_FindBulge(shapes[1], 0, 11, 1);
        if (b.found && b.distance > 15) penalty = 800;
      } else if (n == 4) {
        // The gap between neighbouring strokes may be at most three quarters of the height. At
        // height 40 a gap of 30 passes (120 against 120) and 31 does not (120 against 124).
        const int32_t h3 = 3 * data->nHeight;
        if (h3 < 4 * (data->udStroke[3].nMinX - data->udStroke[1].nMaxX)) penalty = 3200;
        else if (h3 < 4 * (data->udStroke[1].nMinX - data->udStroke[2].nMaxX)) penalty = 3200;
      }
      break;
    case 0x3078: case 0x30D8:  // へ ヘ
      if (kana_fine_Straight(shapes, 0, 16)) penalty = 800;
      break;
    case 0x307B:  // ほ
      penalty = kana_fine_HaHook(view, data, shapes);
      break;
    case 0x3082:  // も
      if (n == 3 && !(kana_fine_Straight(shapes, 0, 18) && kana_fine_Straight(shapes, 1, 18))) penalty = common;
      break;
    case 0x3089:  // ら
      if (kana_fine_Straight(shapes, lowest, 20)) penalty = common;
      break;
    case 0x308A: {  // り
      if (n != 2) break;
      const kana_fine_Bulge b0 = kana_fine_FindBulge(s0, 0, 11, 1);
      const kana_fine_Bulge b1 = kana_fine_FindBulge(shapes[1], 0, 11, 0);
      if (b0.found && b0.distance > 25) penalty = 800;
      else if (b1.found && b1.distance >= 21) penalty = 1600;
      break;
    }
    case 0x3092:  // を
      if (n <= 2) {
        if (kana_fine_Straight(shapes, lowest, 15)) penalty = common;
      } else if (n == 3) {
        const kana_fine_Bulge b = kana_fine_FindBulge(shapes[2], 0, 11, 1);
        if (b.found && b.distance >= 16) penalty = common;
      }
      break;
    case 0x309D: {  // ゝ
      // Depths of 6 to 9 cost 400, 10 to 14 cost 266 and 15 to 19 cost 200. Deeper bulges are
      // judged by direction first, and then by the turn at the bulge, where one of 19 or less
      // counts as nearly straight and costs 200.
      const kana_fine_Bulge b = kana_fine_FindBulge(s0, 1, 11, 1);
      if (!b.found || b.distance <= 5) penalty = 800;
      else if (b.distance <= 9) penalty = 400;
      else if (b.distance <= 14) penalty = 266;
      else if (b.distance <= 19) penalty = 200;
      else if (GEOM_GetAngle(s0.udPoint[1], s0.udPoint[b.index]) <= 274) penalty = 800;
      else if (b.index >= 1 && b.index <= 10 &&
               std::abs(GEOM_GetTurnAngle(s0.udPoint[b.index - 1], s0.udPoint[b.index], s0.udPoint[b.index + 1])) <= 19) {
        penalty = 200;
      }
      break;
    }
    case 0x30A4:  // イ
      if (n == 1 && kana_fine_Straight(shapes, 0, 20)) penalty = 800;
      break;
    case 0x30B1:  // ケ
      if (n == 3 && !kana_fine_Straight(shapes, 2, 20)) penalty = common;
      break;
    case 0x30B7:  // シ
      if (n != 3) break;
      // The first stroke must end within the upper two thirds of the character: with y from 0 to
      // 60 a lower edge of 40 passes and 41 fails. After that, the gap between the first and third
      // strokes may not exceed a third of the height.
      if (3 * data->udStroke[0].nMaxY > data->nMinY + 2 * data->nMaxY) penalty = 2400;
      else if (3 * (data->udStroke[2].nMinX - data->udStroke[0].nMaxX) > data->nHeight) penalty = 2400;
      break;
    case 0x30BF:  // タ
      if (n == 3 && data->udStroke[2].nMinX > data->udStroke[1].nMaxX) penalty = 2400;
      break;
    case 0x30C4: {  // ツ
      if (n != 3) break;
      int right = 0;
      for (int k = 1; k < 3; ++k) {
        if (data->udStroke[k].nMaxX >= data->udStroke[right].nMaxX) right = k;
      }
      for (int k = 0; k < 3 && penalty == 0; ++k) {
        // The rightmost stroke may bend: without a bulge on side 0 it skips the straightness test
        // altogether, and with one deeper than 20 it fails at once. Otherwise it must be straight
        // like the other two.
        if (k == right) {
          const kana_fine_Bulge b = kana_fine_FindBulge(shapes[k], 0, 11, 0);
          if (!b.found) continue;
          if (b.distance > 20) {
            penalty = common;
            break;
          }
        }
        if (!kana_fine_Straight(shapes, k, 20)) penalty = common;
      }
      break;
    }
    case 0x30C8:  // ト
      if (n == 2 && !kana_fine_Straight(shapes, 1, 13)) penalty = common;
      break;
    case 0x30CD:  // ネ
      if (n == 2 && (kana_fine_Straight(shapes, 0, 20) || kana_fine_Straight(shapes, 1, 20))) penalty = 800;
      break;
    case 0x30CF:  // ハ
      if (n == 2 && !kana_fine_Straight(shapes, rightmost, 25)) penalty = common;
      break;
    case 0x30E0: {  // ム
      if (n != 2) break;
      // The strokes may come in either order, so the one reaching further left is the one that
      // needs the bulge.
      const int k = data->udStroke[0].nMinX > data->udStroke[1].nMinX ? 1 : 0;
      const kana_fine_Bulge b = kana_fine_FindBulge(shapes[k], 0, 11, 0);
      if (!(b.found && b.distance >= 20)) penalty = common;
      break;
    }
    case 0x30EC: {  // レ
      const kana_fine_Bulge b = kana_fine_FindBulge(s0, 0, 11, 0);
      if (!b.found || b.distance < 18) penalty = 800;
      break;
    }
    default:
      break;
  }
  if (penalty > 0) CAND_AddScore(list, penalty);
}

uint16_t KANA_DecideSoRu(const STROKE_VIEW* view, const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& s = shapes[0];
  // Follows the first stroke through its bends: an extreme point near the start, a bulge on side 1
  // after it, then one on side 0. Each search starts where the last one ended, and if a step fails
  // the code passed in is returned unchanged.
  const int a = kana_fine_Extreme(s, 2, 6, 135, false);
  if (a < 0) return k;
  const kana_fine_Bulge b = kana_fine_FindBulge(s, a, 11, 1);
  if (!b.found) return k;
  const kana_fine_Bulge c = kana_fine_FindBulge(s, b.index, 11, 0);
  if (!c.found || c.index < 1 || c.index > 10 || view == nullptr || view->nStrokes < 1) return k;
  const uint16_t* source = data->udStroke[0].unSource;
  const int32_t r0 = source[c.index];
  // Takes raw points two thirds of the way to the neighbouring shape points: 30 and 21 give (30 +
  // 42) / 3 = 24. Truncation can give r0 itself, as 10 and 11 give 32 / 3 = 10, so the next lines
  // move such a point by one.
  int32_t rm = (r0 + 2 * source[c.index - 1]) / 3;
  int32_t rp = (r0 + 2 * source[c.index + 1]) / 3;
  if (rm == r0) --rm;
  if (rp == r0) ++rp;
  const int16_t count = view->udStroke[0].nPoints;
  if (rp >= count || rm < 0) return k;
  const INK_POINT* raw = view->udStroke[0].pudPoints;
  INK_POINT A, B, C;
  if (!GEOM_SmoothPoint16(raw, count, static_cast<int16_t>(rm), &A) ||
      !GEOM_SmoothPoint16(raw, count, static_cast<int16_t>(r0), &B) ||
      !GEOM_SmoothPoint16(raw, count, static_cast<int16_t>(rp), &C)) {
    return k;
  }
  // A path that keeps going down, never turns left and goes right in at least one of its two steps
  // is decided without the cross product. In the remaining cases 0 counts as そ.
  if (A.y < B.y && B.y < C.y && A.x <= B.x && (B.x < C.x || (A.x < B.x && B.x <= C.x))) return 0x305D;
  return GEOM_CrossProduct16(A, B, C) < 1 ? 0x305D : 0x308B;
}

uint16_t KANA_DecideTeChi(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k) {
  const int n = std::min<int>(data->ucStrokes, kMaxShapeStrokes);
  if (n < 2) return k;
  const int l = KANA_FindLowestStroke(data);
  int t = -1;
  for (int s = 0; s < n; ++s) {
    // Picks the lowest of the strokes other than l, so that t is the lower bar and the stroke left
    // over, m, the upper one. With just two strokes m stays 0 and is the same stroke as one of the
    // others.
    if (s != l && (t < 0 || data->udStroke[s].nMaxY >= data->udStroke[t].nMaxY)) t = s;
  }
  if (t < 0) t = 1;
  int m = 0;
  for (int s = 0; s < n; ++s) {
    if (s != t && s != l) {
      m = s;
      break;
    }
  }
  const STROKE_SHAPE& T = shapes[t];
  const STROKE_SHAPE& L = shapes[l];
  const STROKE_SHAPE& M = shapes[m];
  const int a = kana_fine_Pick(T, 0, 2, true, false), b = kana_fine_Pick(T, 8, 11, true, true);
  const int top = kana_fine_Pick(L, 0, 2, false, false);
  // Tells on which side of the lower bar the lowest stroke starts; a negative value decides for テ
  // at once.
  const int32_t c1 = GEOM_CrossProduct(T.udPoint[a], L.udPoint[top], T.udPoint[b]);
  if (c1 < 0) return 0x30C6;
  const int32_t d1 = GEOM_GetDistance(T.udPoint[a], T.udPoint[b]);
  if (d1 == 0) return k;
  const int a2 = kana_fine_Pick(M, 0, 2, true, false), b2 = kana_fine_Pick(M, 8, 11, true, true);
  // The ends are passed in the reverse order of the first product, so both values are non-negative
  // when the starting point lies between the bars.
  const int32_t c2 = GEOM_CrossProduct(M.udPoint[b2], L.udPoint[top], M.udPoint[a2]);
  if (c2 < 0) return 0x30C1;
  const int32_t d2 = GEOM_GetDistance(M.udPoint[a2], M.udPoint[b2]);
  if (d2 == 0) return k;
  // A cross product divided by the chord's length is the distance from the chord, so this compares
  // how far the stroke starts from each bar. At distances 4 and 6 it is テ (12 <= 12), at 5 and 6
  // it is チ (15 > 12). The zero-length returns above also keep these divisions valid.
  return 3 * (c1 / d1) <= 2 * (c2 / d2) ? 0x30C6 : 0x30C1;
}

}  // namespace tarvo
