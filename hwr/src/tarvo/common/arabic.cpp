// Verification of Arabic-script letters and of Arabic-Indic digits: rules on
// the strokes (how many, which one is the mark, the mark's shape class,
// loops, hooks, teeth and turns) that replace the template matcher's first
// candidate by a look-alike letter or digit.
#include "hwr/src/tarvo/common/arabic.h"

#include <algorithm>
#include <cstdlib>

#include "hwr/src/tarvo/common/verify.h"

namespace tarvo {

namespace {

// The index is taken as it comes, so callers must keep i within the twelve points of a shape,
// 0..11. The four turn tests below also read i - 1 and i + 1, which narrows their own range to
// 1..10.
int arabic_X(const STROKE_SHAPE& s, int i) { return s.udPoint[i].x; }
int arabic_Y(const STROKE_SHAPE& s, int i) { return s.udPoint[i].y; }

// Equality is accepted on the incoming side and refused on the outgoing one, so a flat stretch
// yields a single turn, at its last point: for x values 9, 5, 5, 8 the second 5 passes and the
// first does not. The other three turn tests follow the same pattern.
bool arabic_LeftTurn(const STROKE_SHAPE& s, int i) {
  return arabic_X(s, i - 1) >= arabic_X(s, i) && arabic_X(s, i) < arabic_X(s, i + 1);
}
bool arabic_RightTurn(const STROKE_SHAPE& s, int i) {
  return arabic_X(s, i - 1) <= arabic_X(s, i) && arabic_X(s, i) > arabic_X(s, i + 1);
}
// A top turn is a local minimum of y and a low turn a local maximum, because smaller y values
// count as higher throughout these rules.
bool arabic_TopTurn(const STROKE_SHAPE& s, int i) {
  return arabic_Y(s, i - 1) >= arabic_Y(s, i) && arabic_Y(s, i) < arabic_Y(s, i + 1);
}
bool arabic_LowTurn(const STROKE_SHAPE& s, int i) {
  return arabic_Y(s, i - 1) <= arabic_Y(s, i) && arabic_Y(s, i) > arabic_Y(s, i + 1);
}

// First index in first..last (both within 1..10) passing the turn test; -1.
template <class Test>
int arabic_FirstTurn(const STROKE_SHAPE& s, int first, int last, Test test) {
  // Clamping to 1..10 keeps both neighbours of the tested point inside the shape, so callers may
  // pass a range that starts at 0 or ends beyond 10. A range that is empty after clamping gives
  // -1.
  for (int i = std::max(first, 1); i <= std::min(last, 10); ++i) {
    if (test(s, i)) return i;
  }
  return -1;
}

// Index of the extreme point of first..last: smallest or largest x or y,
// ties to the first or to the later point.
int arabic_Pick(const STROKE_SHAPE& s, int first, int last, bool xAxis, bool largest, bool later) {
  // An empty or one-point range returns first unchanged, so the result is a valid index whenever
  // first is one.
  int best = first;
  for (int i = first + 1; i <= last; ++i) {
    const int v = xAxis ? arabic_X(s, i) : arabic_Y(s, i);
    const int b = xAxis ? arabic_X(s, best) : arabic_Y(s, best);
    // With later set, an equal value moves the choice forward: for y values 4, 2, 2, 7 the
    // smallest is index 2 with later and index 1 without. Rules that go on to examine what follows
    // the extreme depend on this choice.
    if (largest ? (v > b || (later && v == b)) : (v < b || (later && v == b))) best = i;
  }
  return best;
}

int arabic_MinY(const STROKE_SHAPE& s) { return arabic_Y(s, arabic_Pick(s, 0, 11, false, false, false)); }
int arabic_MaxY(const STROKE_SHAPE& s) { return arabic_Y(s, arabic_Pick(s, 0, 11, false, true, false)); }
int arabic_MinX(const STROKE_SHAPE& s) { return arabic_X(s, arabic_Pick(s, 0, 11, true, false, false)); }
int arabic_MaxX(const STROKE_SHAPE& s) { return arabic_X(s, arabic_Pick(s, 0, 11, true, true, false)); }

int arabic_Dir(Point8 a, Point8 b) { return GEOM_GetAngle5(a, b); }

bool arabic_Same(Point8 a, Point8 b) { return a.x == b.x && a.y == b.y; }

// Runs a GEOM extreme-point search over points first..last (none when the
// range is empty or runs outside the points).
template <typename Find>
bool arabic_FindPoint(Find find, const Point8* p, int count, int first, int last, Point8 r, int theta, int largest,
                      int* index, int* offset) {
  // The range is tested while the indices are still int. The casts below narrow them to uint8_t,
  // where -1 would turn into 255.
  if (first < 0 || last >= count || last < first) return false;
  uint8_t i = 0;
  int16_t projection = 0;
  if (!find(p, static_cast<uint8_t>(first), static_cast<uint8_t>(last), &r, static_cast<uint16_t>(theta),
            static_cast<int16_t>(largest), &projection, &i)) {
    return false;
  }
  // The outputs are written only after a successful search, so a caller's preset index survives a
  // failure. Either pointer may be null when the caller has no use for that value.
  if (index != nullptr) *index = i;
  if (offset != nullptr) *offset = projection;
  return true;
}

// Extreme point of points first..last.
bool arabic_Extreme(const Point8* p, int count, int first, int last, Point8 r, int theta, int largest,
                    int* index, int* offset) {
  return arabic_FindPoint(GEOM_FindExtremePoint, p, count, first, last, r, theta, largest, index, offset);
}

bool arabic_Local(const Point8* p, int count, int first, int last, Point8 r, int theta, int largest, int* index,
                  int* offset) {
  return arabic_FindPoint(GEOM_FindLocalExtremePoint, p, count, first, last, r, theta, largest, index, offset);
}

bool arabic_Farthest(const Point8* p, int first, int last, int side, int* index, int* distance) {
  // The upper bound is fixed at 11, so this helper fits the 12-point shapes and not the 24-point
  // arrays of the digit rules.
  if (first < 0 || last > 11 || last < first) return false;
  uint16_t i = 0, d = 0;
  if (!GEOM_FindFarthestPoint(p, static_cast<int16_t>(first), static_cast<int16_t>(last), static_cast<int16_t>(side),
                              &i, &d)) {
    return false;
  }
  *index = i;
  *distance = d;
  return true;
}

// The sharp turn of the segment-direction walks: the previous direction in
// 80..210, the new one at least 181 and more than 59 beyond it.
bool arabic_Sharp(int previous, int next) { return previous >= 80 && previous <= 210 && next >= 181 && next - previous > 59; }

// Compares the directions of neighbouring segments, from segment from..from + 1 up to segment
// to..to + 1, so to must not exceed 10. Directions 150 then 215 count as sharp (215 is at least
// 181 and the step is 65), while 100 then 170 does not, since 170 is below 181. When to is not
// above from, there is no pair to compare and the answer is false.
bool arabic_WalkHasSharpTurn(const STROKE_SHAPE& s, int from, int to) {
  int previous = arabic_Dir(s.udPoint[from], s.udPoint[from + 1]);
  for (int k = from + 1; k <= to; ++k) {
    const int next = arabic_Dir(s.udPoint[k], s.udPoint[k + 1]);
    if (arabic_Sharp(previous, next)) return true;
    previous = next;
  }
  return false;
}

// Sum of the directions of the three segments from s (0 counts as 360).
int arabic_DirectionSum(const STROKE_SHAPE& sh, int s) {
  // The last point read is s + 3, so s may be at most 8. Counting 0 as 360 keeps a segment in
  // direction 0 at the high end of the sum: 270, 270 and 0 give 900 instead of 540, which puts
  // them on the other side of the thresholds near 866 and 889.
  int sum = 0;
  for (int q = 0; q < 3; ++q) {
    const int d = arabic_Dir(sh.udPoint[s + q], sh.udPoint[s + q + 1]);
    sum += d == 0 ? 360 : d;
  }
  return sum;
}

// The count comes from the global stroke data and not from an argument, so the global must
// describe the same strokes as the shapes being judged. Without stroke data the count is 0, and
// rules that ask for exactly two strokes take their other branch.
int arabic_Strokes() { return _pudStrokeData != nullptr ? _pudStrokeData->ucStrokes : 0; }

bool arabic_Admits(const RECOG_CONTEXT* context, uint16_t c) { return CHAR_IsArabicScriptCode(context->nRecogMode, c); }

// The 24 re-normalised points of stroke 0.
struct arabic_Points24 {
  Point8 a[24];
};

arabic_Points24 arabic_Normalize24(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* data) {
  // The re-sampled points are read back from data, which makes it the working buffer of this call;
  // the returned copy stays independent of later changes to it.
  STROKE_NormalizeInk(context, ink, data, 24);
  arabic_Points24 points{};
  for (int i = 0; i < 24; ++i) {
    // The mask keeps the low byte, so coordinates have to lie in 0..255 to survive the move into
    // Point8.
    points.a[i].x = static_cast<uint8_t>(data->udStroke[0].udPoint[i].x & 0xFF);
    points.a[i].y = static_cast<uint8_t>(data->udStroke[0].udPoint[i].y & 0xFF);
  }
  return points;
}

int arabic_Clamp24(int i) { return std::clamp(i, 0, 23); }

}  // namespace

// ---- Shape primitives --------------------------------------------------------

int16_t ARABIC_ClassifyMark(STROKE_SHAPE* shape) {
  // The box is refreshed first because the size test below reads it, which is why the shape cannot
  // be const. The result is a class number: 1 for a tiny mark, 5 for a closed one, 3 and 12 for
  // steep and flat strokes, and 4, 8 and 2 for bent ones.
  STROKE_UpdateShapeBox(shape, 0);
  const STROKE_SHAPE& s = *shape;
  const Point8* p = s.udPoint;
  if (s.ucMaxX - s.ucMinX <= 10 && s.ucMaxY - s.ucMinY <= 7) return 1;
  // A stroke that ends on its starting point has no chord, so it must leave before a direction and
  // slope are derived from its end points.
  if (arabic_Same(p[0], p[11])) return 5;
  const int d = arabic_Dir(p[0], p[11]);
  // Steep means within 29 of direction 90 or 270. The slope is then taken as dx over dy instead of
  // dy over dx, which keeps the divisor the larger part for near-vertical chords. From (10, 10) to
  // (20, 50) the slope is 10 * 100 / 40 = 25.
  const bool steep = (d >= 241 && d <= 299) || (d >= 61 && d <= 119);
  const int dx = p[11].x - p[0].x, dy = p[11].y - p[0].y;
  int slope = 0;
  if (steep && dy != 0) slope = dx * 100 / dy;
  if (!steep && dx != 0) slope = dy * 100 / dx;
  // Entry 0 stays 0, since the first point lies on the chord. The other entries hold the signed
  // offset of their point from the line through the two ends, and the sign tells the side.
  int o[11] = {};
  for (int i = 1; i <= 10; ++i) {
    o[i] = steep ? GEOM_ProjectAlongSlopeX(static_cast<int16_t>(slope), p[0], p[i])
                 : GEOM_ProjectAlongSlope(static_cast<int16_t>(slope), p[0], p[i]);
  }
  int imax = 0, imin = 0;
  for (int i = 1; i <= 10; ++i) {
    if (o[i] > o[imax]) imax = i;
    if (o[i] < o[imin]) imin = i;
  }
  // When the offsets all lie on one side, the search leaves imax or imin at 0. Moving it to 1
  // keeps the later directions from starting at the end point itself, and it also means o[imax]
  // can be negative, hence the test for at least 1 further down.
  imax = std::max(imax, 1);
  imin = std::max(imin, 1);
  // The tolerance scales with the length of the first segment: a length of 4 permits a spread of
  // offsets below 600. With byte coordinates the distance stays near 361 at most, so the product
  // fits in 16 bits.
  const uint16_t straight = static_cast<uint16_t>(150u * GEOM_GetDistance(p[0], p[1]));
  if (std::abs(o[imax] - o[imin]) < straight) return steep ? 3 : 12;
  int recorded = 0, nearEnd = 0, last = -1;
  for (int i = 1; i <= 10; ++i) {
    // A point exactly on the chord has no side. It is skipped, and the next point off the chord is
    // compared with the last one that had a side, so offsets 300, 0, -200 still count as one
    // crossing.
    if (o[i] == 0) continue;
    if (last >= 0 && ((o[last] < 0) != (o[i] < 0))) {
      const Point8 mid{static_cast<uint8_t>((p[last].x + p[i].x) / 2), static_cast<uint8_t>((p[last].y + p[i].y) / 2)};
      ++recorded;
      // Crossings within 2 of an end are counted apart. When recorded equals nearEnd, the stroke
      // does not cross its chord in the middle; this includes the case of no crossing at all.
      if (GEOM_GetDistance(mid, p[0]) <= 2 || GEOM_GetDistance(mid, p[11]) <= 2) ++nearEnd;
    }
    last = i;
  }
  // The angle at the farthest point on the positive side, between the way to the end and the way
  // to the opposite extreme. It is folded to 180 or less: directions 350 and 20 differ by 330,
  // which becomes 30.
  int between = std::abs(arabic_Dir(p[imax], p[11]) - arabic_Dir(p[imax], p[imin]));
  if (between > 180) between = 360 - between;
  if (recorded == nearEnd && !steep && o[imax] >= 1 && between < 120) return 4;
  // The tests run in order, so a flat stroke with a single peak has already left as class 4 and
  // what arrives here is wavy or shallow. A steep chord cannot meet these bounds and ends as class
  // 2.
  if ((d >= 151 && d <= 204) || d < 30 || d > 330) return 12;
  const int lo = std::min(imax, imin), hi = std::max(imax, imin);
  // lo and hi put the two extremes in drawing order, so the sign of the cross product gives the
  // way the stroke bends first and separates class 8 from class 2.
  if (!steep && GEOM_CrossProduct(p[0], p[lo], p[hi]) > 0) return 8;
  return 2;
}

int16_t ARABIC_ClassifyTahMark(STROKE_SHAPE* shape) {
  STROKE_UpdateShapeBox(shape, 0);
  const STROKE_SHAPE& s = *shape;
  if (s.ucMaxX - s.ucMinX < 12 && s.ucMaxY - s.ucMinY < 12) return 1;
  const int t = arabic_Pick(s, 0, 3, false, false, false);
  // If the top is at point 3, or point 4 or 5 is higher still, the stroke is climbing past its
  // opening part and lacks the early peak that class 16 needs.
  if (t == 3 || arabic_Y(s, 4) < arabic_Y(s, t) || arabic_Y(s, 5) < arabic_Y(s, t)) return 5;
  bool rising = false;
  for (int i = 2; i <= 11; ++i) {
    // Class 16 needs a climb followed by a descent, looked for from point 2 on. With y values 20,
    // 10, 30, 40, 25, 35 the climb is seen at 25 and the descent at 35. Equal neighbours change
    // nothing.
    if (!rising && arabic_Y(s, i) < arabic_Y(s, i - 1)) rising = true;
    else if (rising && arabic_Y(s, i) > arabic_Y(s, i - 1)) return 16;
  }
  return 5;
}

bool ARABIC_HasLoop(const STROKE_SHAPE* shapes, int16_t k, int16_t limit) {
  const STROKE_SHAPE& s = shapes[k];
  // The first test accepts a loop that does not quite close: a left turn, a low turn at or after
  // it, and then a top turn that comes back to less than 20 from the starting point.
  const int i = arabic_FirstTurn(s, 1, 3, arabic_LeftTurn);
  if (i >= 0) {
    const int j = arabic_FirstTurn(s, i, 4, arabic_LowTurn);
    if (j >= 0) {
      for (int m = j + 1; m <= 8; ++m) {
        if (arabic_TopTurn(s, m) && GEOM_GetDistance(s.udPoint[m], s.udPoint[0]) < 20) return true;
      }
    }
  }
  // The first point moved back along the first segment, on a copy: the
  // shape itself stays as it is.
  Point8 p[kShapePoints];
  std::copy(s.udPoint, s.udPoint + kShapePoints, p);
  // The start is mirrored away from the second point, which doubles the first segment and lets a
  // loop that stops just short still cross it. (5, 40) followed by (9, 44) becomes (1, 36). The
  // clamp keeps a negative result from wrapping in the byte.
  p[0].x = static_cast<uint8_t>(std::clamp(2 * s.udPoint[0].x - s.udPoint[1].x, 0, 102));
  p[0].y = static_cast<uint8_t>(std::clamp(2 * s.udPoint[0].y - s.udPoint[1].y, 0, 100));
  for (int a = 0; a <= 4; ++a) {
    // Starting at a + 2 leaves out the neighbouring segment, which shares a point with segment a
    // and would register as a crossing.
    for (int b = a + 2; b <= 7; ++b) {
      // A crossing counts only if its later segment starts above limit, so callers choose with 60
      // or 80 how far down a loop may lie before it is taken as part of the tail.
      if (p[b].y < limit && GEOM_SegmentsIntersect(p[a], p[a + 1], p[b], p[b + 1])) return true;
    }
  }
  return false;
}

bool ARABIC_HasHook(const STROKE_SHAPE* shape, int16_t threshold) {
  const STROKE_SHAPE& s = *shape;
  const int t = arabic_Pick(s, 0, 4, false, false, true);
  // A stroke whose top is at point 4, or that has not come down by point 5, has no room for the
  // left and right turns the hook consists of.
  if (t == 4 || arabic_Y(s, 5) <= arabic_Y(s, t)) return false;
  const int i = arabic_FirstTurn(s, t + 1, 4, arabic_LeftTurn);
  if (i < 0) return false;
  const int j = arabic_FirstTurn(s, i + 1, 8, arabic_RightTurn);
  // Equal heights of the top and the right turn would make the divisor of the slope zero.
  if (j < 0 || arabic_Y(s, j) == arabic_Y(s, t)) return false;
  const int slope = (arabic_X(s, t) - arabic_X(s, j)) * 100 / (arabic_Y(s, t) - arabic_Y(s, j));
  // The line from top to right turn runs more than twice as far sideways as down, which settles
  // the matter before the threshold is consulted.
  if (std::abs(slope) > 200) return true;
  const int16_t sl = static_cast<int16_t>(slope);
  // The right turn lies on the reference line apart from rounding, so the difference measures how
  // far the left turn is set back from it. The threshold is in the units of the projection;
  // callers use values from 500 to 1200, and a larger one demands a deeper hook.
  return GEOM_ProjectAlongSlopeX(sl, s.udPoint[t], s.udPoint[j]) - GEOM_ProjectAlongSlopeX(sl, s.udPoint[t], s.udPoint[i]) >
         threshold;
}

// Counts local minima of y, with flat stretches treated as one point. One side must rise by more
// than tolerance and the other by at least 1: y values 10, 7, 7, 12 with tolerance 2 give one
// bump, since 10 > 7 and 12 > 9.
int16_t ARABIC_CountBumps(const STROKE_SHAPE* shape, int16_t from, int16_t to, int16_t tolerance) {
  if (from + 1 >= to) return 0;
  const STROKE_SHAPE& s = *shape;
  int16_t count = 0;
  int i = from + 1;
  while (i < to && i < kShapePoints - 1) {
    int n = i + 1;
    while (n < kShapePoints && arabic_Y(s, n) == arabic_Y(s, i)) ++n;
    // A flat stretch that reaches the last point has no following side to compare, so it cannot be
    // a bump.
    if (n >= kShapePoints) break;
    const int before = arabic_Y(s, i - 1), here = arabic_Y(s, i), after = arabic_Y(s, n);
    if ((before > here && after > here + tolerance) || (before > here + tolerance && after > here)) ++count;
    i = n;
  }
  return count;
}

bool ARABIC_IsSmoothStroke(const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& s = shapes[STROKE_FindLongestStroke(shapes)];
  const int t = arabic_Pick(s, 0, 5, false, false, false);
  const int l = arabic_Pick(s, t, 10, true, false, false);
  const int r = arabic_Pick(s, t, 10, true, true, false);
  // The turn test covers the run from the rightmost to the leftmost point. If the leftmost comes
  // first or both coincide, there is no such run and the stroke counts as smooth.
  if (l <= r) return true;
  return !arabic_WalkHasSharpTurn(s, r, l - 1);
}

// ---- Letter rules --------------------------------------------------------------

uint16_t ARABIC_DecideTehFamily(STROKE_SHAPE* shapes) {
  // The shortest stroke is taken to be the mark and its class picks the letter: noon for 1 and 3,
  // theh for 4, teh for 5, 8 and 12. Class 2 says little about dots, so the body decides between
  // kaf and yeh with hamza.
  const int shortest = STROKE_FindShortestStroke(shapes);
  switch (ARABIC_ClassifyMark(&shapes[shortest])) {
    case 1: case 3: return 0x0646;
    case 4: return 0x062B;
    case 5: case 8: case 12: return 0x062A;
    case 2: {
      const STROKE_SHAPE& other = shapes[shortest == 0 ? 1 : 0];
      // The body must end more than 30 below its own top to be considered for either letter;
      // otherwise the pair is rejected.
      if (arabic_Y(other, 11) - arabic_MinY(other) > 30) {
        const STROKE_SHAPE& low = shapes[STROKE_FindBottomStroke(shapes)];
        const STROKE_SHAPE& sh = shapes[shortest];
        // Kaf needs a lower stroke that starts near the top of the area, above half the height of
        // the mark: with a mark 20 high, its smallest y has to be under 10.
        return arabic_MinY(low) < (arabic_MaxY(sh) - arabic_MinY(sh)) / 2 ? 0x0643 : 0x0626;
      }
      return kRejectCode;
    }
    default: return kRejectCode;
  }
}

uint16_t ARABIC_DecideTteh(STROKE_SHAPE* shapes) {
  // The small tah is tested first because ARABIC_ClassifyMark has no class for it and would sort
  // it among the dots.
  if (ARABIC_ClassifyTahMark(&shapes[STROKE_FindShortestStroke(shapes)]) == 16) return 0x0679;
  return ARABIC_DecideTehFamily(shapes);
}

uint16_t ARABIC_DecideAlefMark(STROKE_SHAPE* shapes) {
  // A steep or twisted mark reads as hamza, a flat or peaked one as madda. Classes 1 and 5 give 0,
  // meaning no opinion.
  switch (ARABIC_ClassifyMark(&shapes[STROKE_FindTopStroke(shapes)])) {
    case 2: case 3: return 0x0623;
    case 4: case 8: case 12: return 0x0622;
    default: return 0;
  }
}

uint16_t ARABIC_DecideFehQaf(const RECOG_CONTEXT* context, STROKE_SHAPE* shapes) {
  switch (ARABIC_ClassifyMark(&shapes[STROKE_FindTopStroke(shapes)])) {
    case 1: return 0x0641;
    // Waw with hamza is offered only where the recognition mode contains it; elsewhere a mark of
    // this kind is read as the single dot of feh.
    case 2: case 3: return arabic_Admits(context, 0x0624) ? 0x0624 : 0x0641;
    default: return 0x0642;
  }
}

uint16_t ARABIC_DecideWawDal(const STROKE_SHAPE* shapes) { return ARABIC_HasLoop(shapes, 0, 60) ? 0x0648 : 0x062F; }

uint16_t ARABIC_DecideHamzaWaw(const STROKE_SHAPE* shape) {
  const STROKE_SHAPE& s = *shape;
  const int i = arabic_FirstTurn(s, 2, 6, arabic_LowTurn);
  if (i < 0) return 0x0621;
  for (int m = i + 1; m <= 5; ++m) {
    // An early left turn that lies higher than the low turn is enough for waw, before the
    // distances are looked at.
    if (arabic_LeftTurn(s, m) && arabic_Y(s, m) < arabic_Y(s, i)) return 0x0648;
  }
  const int k = arabic_FirstTurn(s, i + 1, 7, arabic_TopTurn);
  if (k < 0) return 0x0621;
  int r = -1;
  for (int m = k; m <= 9; ++m) {
    // No break here: r ends up as the last right turn in the range, not the first.
    if (arabic_RightTurn(s, m)) r = m;
  }
  if (r < 0) return 0x0621;
  const int dx = arabic_X(s, 0) - arabic_X(s, k), dy = arabic_Y(s, 0) - arabic_Y(s, k);
  // Squared distance from the start to the top turn, which avoids a square root. Offsets 8 and 8
  // give 128 and mean the head closes, so waw; above 700, a distance of about 26, it is open, so
  // hamza. Values between go on to the right turn.
  const int d2 = dx * dx + dy * dy;
  if (d2 <= 129) return 0x0648;
  if (d2 > 700) return 0x0621;
  if (r > k + 1) return 0x0648;
  // With the right turn at or just after the top turn, a tail whose direction has dropped by less
  // than 70 between that turn and the end is too straight for waw.
  if (arabic_Dir(s.udPoint[r], s.udPoint[r + 1]) - arabic_Dir(s.udPoint[10], s.udPoint[11]) < 70) return 0x0621;
  return 0x0648;
}

uint16_t ARABIC_DecideLamAlefMaksura(const STROKE_SHAPE* shape) {
  return ARABIC_HasHook(shape, 1200) ? 0x0649 : 0x0644;
}

uint16_t ARABIC_DecideSheenTheh(const STROKE_SHAPE* shape) {
  const STROKE_SHAPE& s = *shape;
  // The walk starts at point 1 if the stroke already descends there, otherwise one point later, so
  // an opening climb is not compared as part of the teeth.
  const int from = arabic_Y(s, 2) > arabic_Y(s, 1) ? 1 : 2;
  return arabic_WalkHasSharpTurn(s, from, 7) ? 0x0634 : 0x062B;
}

uint16_t ARABIC_DecideDadSheen(const STROKE_SHAPE* shape) {
  return ARABIC_DecideSheenTheh(shape) == 0x062B ? 0x0636 : 0x0634;
}

uint16_t ARABIC_DecideWawHamzaZain(const STROKE_SHAPE* shapes) {
  return ARABIC_HasLoop(shapes, STROKE_FindBottomStroke(shapes), 60) ? 0x0624 : 0x0632;
}

uint16_t ARABIC_DecideWawHamzaThal(const STROKE_SHAPE* shapes) {
  return ARABIC_HasLoop(shapes, STROKE_FindBottomStroke(shapes), 60) ? 0x0624 : 0x0630;
}

uint16_t ARABIC_DecideWawHamzaAlefHamza(const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& s = shapes[STROKE_FindBottomStroke(shapes)];
  // The stem runs from the last of the highest early points to the lowest point. A lean of more
  // than 100, one unit sideways for each unit down, or a bulge beyond 800 between them rules out
  // the straight alef.
  const int t = arabic_Pick(s, 0, 3, false, false, true);
  const int b = arabic_Pick(s, 0, 11, false, true, false);
  if (arabic_Y(s, b) == arabic_Y(s, t)) return 0;
  const int slope = (arabic_X(s, b) - arabic_X(s, t)) * 100 / (arabic_Y(s, b) - arabic_Y(s, t));
  if (std::abs(slope) > 100) return 0x0624;
  for (int i = t + 1; i <= b - 2; ++i) {
    if (GEOM_ProjectAlongSlopeX(static_cast<int16_t>(slope), s.udPoint[t], s.udPoint[i]) > 800) return 0x0624;
  }
  return 0x0623;
}

uint16_t ARABIC_DecideAinHah(const STROKE_SHAPE* shape) {
  const STROKE_SHAPE& s = *shape;
  const int k = arabic_Pick(s, 0, 3, true, false, true);
  // If the stroke begins at its leftmost point, there is no preceding segment to form a bend with,
  // and hah is assumed. Otherwise the way the stroke bends at that point decides, with a straight
  // passage counted as ain.
  if (k == 0) return 0x062D;
  return GEOM_CrossProduct(s.udPoint[k - 1], s.udPoint[k], s.udPoint[k + 1]) < 1 ? 0x0639 : 0x062D;
}

uint16_t ARABIC_DecideKhahGhain(const STROKE_SHAPE* shapes) {
  return ARABIC_DecideAinHah(&shapes[STROKE_FindBottomStroke(shapes)]) == 0x062D ? 0x062E : 0x063A;
}

uint16_t ARABIC_DecideKhahGhainByBend(const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& s = shapes[STROKE_FindBottomStroke(shapes)];
  const int k = arabic_Pick(s, 0, 3, true, false, true);
  if (k == 0) return 0x062E;
  // Judges the bend just after the leftmost point instead of at it, and asks for a clear one: a
  // cross product between -80 and 0 still gives khah.
  return GEOM_CrossProduct(s.udPoint[k], s.udPoint[k + 1], s.udPoint[k + 2]) < -80 ? 0x063A : 0x062E;
}

uint16_t ARABIC_DecideSeenSad(const STROKE_SHAPE* shape) {
  const STROKE_SHAPE& s = *shape;
  const int k = arabic_Pick(s, 0, 5, true, true, true);
  // The rightmost early point is the start itself, so the stroke does not first move right as the
  // loop of sad would.
  if (k == 0 || arabic_Same(s.udPoint[k], s.udPoint[0])) return 0x0633;
  for (int i = 0; i < k; ++i) {
    // Segments before the rightmost point are tested against those after it. The i + 2 leaves out
    // the neighbour that shares a point; a real crossing is the closed loop of sad.
    for (int j = std::max(k, i + 2); j <= 7; ++j) {
      if (GEOM_SegmentsIntersect(s.udPoint[i], s.udPoint[i + 1], s.udPoint[j], s.udPoint[j + 1])) return 0x0635;
    }
  }
  // Without a crossing, the distance moved right decides: under 8 is seen, over 15 is sad, and
  // 8..15 needs the finer look below.
  const int e = arabic_X(s, k) - arabic_X(s, 0);
  if (e < 8) return 0x0633;
  if (e > 15) return 0x0635;
  const int a = arabic_Y(s, k) - arabic_Y(s, k - 1), b = arabic_Y(s, k + 1) - arabic_Y(s, k);
  // For sad the stroke must go on in the same vertical direction through the rightmost point, as
  // with y values 30, 34, 39. Even then, more than one bump afterwards is read as the teeth of
  // seen.
  if ((a >= 0 && b > 0) || (a <= 0 && b < 0)) {
    return ARABIC_CountBumps(shape, static_cast<int16_t>(k + 1), 8, 2) > 1 ? 0x0633 : 0x0635;
  }
  return 0x0633;
}

uint16_t ARABIC_DecideDadSheenByLoop(const STROKE_SHAPE* shapes) {
  const int low = STROKE_FindBottomStroke(shapes);
  if (ARABIC_HasLoop(shapes, static_cast<int16_t>(low), 60)) return 0x0636;
  return ARABIC_DecideSeenSad(&shapes[low]) == 0x0633 ? 0x0634 : 0x0636;
}

uint16_t ARABIC_DecideAlefMaksuraSeen(const STROKE_SHAPE* shape) {
  const STROKE_SHAPE& s = *shape;
  const int m = arabic_Pick(s, 0, 2, true, true, true);
  // The window ends at point 5 for each possible m: 5 for 0, 1 + 4 for 1 and 2 + 3 for 2.
  const int last = m == 0 ? 5 : (m < 2 ? m + 4 : m + 3);
  int l = arabic_FirstTurn(s, m + 1, last, arabic_LeftTurn);
  if (m == 0 && l == m + 1) return 0x0649;
  // Without a left turn the start takes its place as reference. If m is also 0, both points
  // coincide and the equality test below returns 0 before the division.
  if (l < 0) l = 0;
  if (arabic_X(s, m) == arabic_X(s, l)) return 0;
  const int slope = (arabic_Y(s, m) - arabic_Y(s, l)) * 100 / (arabic_X(s, m) - arabic_X(s, l));
  if (slope < -200 || slope > 200) return 0;
  for (int i = m + 1; i <= l - 1; ++i) {
    const int o = GEOM_ProjectAlongSlope(static_cast<int16_t>(slope), s.udPoint[l], s.udPoint[i]);
    // The first point that strays far enough from the line decides: beyond -400 on one side means
    // seen, beyond 1000 on the other alef maksura. Smaller offsets leave it to the width of the
    // next right turn, which must be at least 11.
    if (o < -400) return 0x0633;
    if (o > 1000) return 0x0649;
  }
  const int j = arabic_FirstTurn(s, l + 1, 8, arabic_RightTurn);
  if (j < 0) return 0;
  return arabic_X(s, j) - arabic_X(s, l) < 11 ? 0 : 0x0649;
}

// The top stroke serves as the body here, since the dots of both letters lie below it.
// ARABIC_DecideNoonYehHamza takes the bottom stroke for the opposite reason.
uint16_t ARABIC_DecideBehYeh(const STROKE_SHAPE* shapes) {
  return ARABIC_HasHook(&shapes[STROKE_FindTopStroke(shapes)], 500) ? 0x064A : 0x0628;
}

uint16_t ARABIC_DecideNoonYehHamza(const STROKE_SHAPE* shapes) {
  return ARABIC_HasHook(&shapes[STROKE_FindBottomStroke(shapes)], 800) ? 0x0626 : 0x0646;
}

uint16_t ARABIC_DecideTehThehByWidth(STROKE_SHAPE* shapes) {
  const int top = STROKE_FindTopStroke(shapes), low = STROKE_FindBottomStroke(shapes);
  int middle = 1;
  // Finds the index, among three strokes, that is neither top nor bottom. With top 2 and bottom 0
  // neither branch applies and the preset 1 stands. A middle mark at least 8 wide gives theh, a
  // narrower one teh.
  if (top != 0 && low != 0) middle = 0;
  else if ((top == 0 && low == 1) || (top == 1 && low == 0)) middle = 2;
  STROKE_UpdateShapeBox(shapes, middle);
  return shapes[middle].ucMaxX - shapes[middle].ucMinX < 8 ? 0x062A : 0x062B;
}

namespace {

bool arabic_TopIsSmallTah(STROKE_SHAPE* shapes) {
  return ARABIC_ClassifyTahMark(&shapes[STROKE_FindTopStroke(shapes)]) == 16;
}

}  // namespace

uint16_t ARABIC_DecideThalZain(STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& s = shapes[STROKE_FindBottomStroke(shapes)];
  const int t = arabic_Pick(s, 0, 2, false, false, true);
  // A stroke that first moves more than 7 to the right on its way to the top has the opening of
  // thal, so the directions need not be summed.
  if (t != 0 && arabic_X(s, t) - arabic_X(s, 0) > 7) return 0x0630;
  const int sum = arabic_DirectionSum(s, t);
  const bool tah = arabic_Strokes() == 2 && arabic_TopIsSmallTah(shapes);
  // A large sum belongs to the thal shape, a small one to zain; 861..889 stays undecided.
  // Directions 250, 260 and 270 add up to 780 and give zain, or rreh if the mark is a small tah.
  if (sum > 889) return tah ? 0x0688 : 0x0630;
  if (sum >= 861) return 0;
  return tah ? 0x0691 : 0x0632;
}

uint16_t ARABIC_DecideAlefMaksuraHamza(const STROKE_SHAPE* shape) {
  const STROKE_SHAPE& s = *shape;
  const int m = arabic_Pick(s, 0, 2, true, true, true);
  int j = -1;
  for (int i = m + 1; i <= 7; ++i) {
    // Unlike arabic_RightTurn, this takes the first point of a flat stretch, because x has to grow
    // strictly on the way in and may stay equal on the way out.
    if (arabic_X(s, i - 1) < arabic_X(s, i) && arabic_X(s, i) >= arabic_X(s, i + 1)) {
      j = i;
      break;
    }
  }
  if (j < 0) return 0;
  if (arabic_Y(s, j) > arabic_Y(s, 11)) return 0x0649;
  if (arabic_Dir(s.udPoint[j], s.udPoint[j + 1]) - arabic_Dir(s.udPoint[10], s.udPoint[11]) < 71) return 0x0621;
  return 0x0649;
}

uint16_t ARABIC_DecideKafYehHamza(const STROKE_SHAPE* shapes) {
  const int r = arabic_MaxY(shapes[0]) > arabic_MaxY(shapes[1]) ? 0 : 1;
  // The stroke reaching lower is the body. A hook in it settles for yeh with hamza; without one,
  // the height of its top is compared with the mark as in ARABIC_DecideTehFamily.
  if (ARABIC_DecideLamAlefMaksura(&shapes[r]) == 0x0649) return 0x0626;
  const STROKE_SHAPE& sh = shapes[STROKE_FindShortestStroke(shapes)];
  return arabic_MinY(shapes[r]) < (arabic_MaxY(sh) - arabic_MinY(sh)) / 2 ? 0x0643 : 0x0626;
}

uint16_t ARABIC_DecideQafTeh(const STROKE_SHAPE* shapes) {
  const int longest = STROKE_FindLongestStroke(shapes);
  if (ARABIC_HasLoop(shapes, static_cast<int16_t>(longest), 80)) return 0x0642;
  const STROKE_SHAPE& s = shapes[longest];
  const int k = arabic_Pick(s, 0, 5, true, true, false);
  // A rightmost point before index 3 leaves too little of a head for qaf. From 3 on, a climb in
  // one of the two segments leading to it is taken as the open head.
  if (k < 3) return 0x062A;
  if (arabic_Y(s, k) < arabic_Y(s, k - 1) || arabic_Y(s, k - 1) < arabic_Y(s, k - 2)) return 0x0642;
  return 0x062A;
}

uint16_t ARABIC_DecideWawAlefMaksura(const STROKE_SHAPE* shapes) {
  return ARABIC_HasLoop(shapes, 0, 80) ? 0x0648 : 0x0649;
}

uint16_t ARABIC_DecideTehSheen(const STROKE_SHAPE* shape) {
  return ARABIC_DecideSheenTheh(shape) == 0x062B ? 0x062A : 0x0634;
}

uint16_t ARABIC_DecideSadWaw(const STROKE_SHAPE* shape) {
  const STROKE_SHAPE& s = *shape;
  const int t = arabic_Pick(s, 0, 4, false, false, true);
  if (t == 0) return 0;
  const int j = arabic_FirstTurn(s, t, 5, arabic_RightTurn);
  if (j >= 0) {
    int leftmost = arabic_X(s, 0);
    for (int i = 1; i <= 4; ++i) leftmost = std::min(leftmost, arabic_X(s, i));
    const int maxY = arabic_MaxY(s);
    for (int m = std::max(j, 1); m <= 9; ++m) {
      // Sad shows a second peak beyond its loop: a top turn more than 10 above the lowest point
      // and to the left of the first five points. If none follows the right turn, the letter is
      // waw.
      if (arabic_TopTurn(s, m) && arabic_Y(s, m) < maxY - 10 && arabic_X(s, m) < leftmost) return 0x0635;
    }
  }
  return 0x0648;
}

uint16_t ARABIC_DecideDadFeh(const STROKE_SHAPE* shapes) {
  return ARABIC_DecideSadWaw(&shapes[STROKE_FindLongestStroke(shapes)]) == 0x0635 ? 0x0636 : 0x0641;
}

uint16_t ARABIC_DecideJehTheh(const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& longest = shapes[STROKE_FindLongestStroke(shapes)];
  if (arabic_Y(longest, 0) > arabic_Y(longest, 11)) return 0x062B;
  int b = 0, bestPath = -1;
  for (int k = 0; k < 4; ++k) {
    int path = 0;
    // The body is the stroke with the greatest total up-and-down movement, which favours a curved
    // or toothed stroke over dots. A mark reaching right of the body's start then indicates jeh.
    // Four valid shapes are required.
    for (int i = 0; i < 11; ++i) path += std::abs(arabic_Y(shapes[k], i + 1) - arabic_Y(shapes[k], i));
    if (path > bestPath) {
      bestPath = path;
      b = k;
    }
  }
  for (int k = 0; k < 4; ++k) {
    if (k == b) continue;
    for (int i = 0; i < kShapePoints; ++i) {
      if (arabic_X(shapes[k], i) > arabic_X(shapes[b], 0)) return 0x0698;
    }
  }
  return arabic_Dir(longest.udPoint[0], longest.udPoint[11]) > 224 ? 0x0698 : 0x062B;
}

uint16_t ARABIC_DecideDdalRreh(STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& s = shapes[STROKE_FindBottomStroke(shapes)];
  const int sum = arabic_DirectionSum(s, arabic_Pick(s, 0, 2, false, false, true));
  // Stroke counts other than two give ddal or rreh without examining the mark, the reverse of
  // ARABIC_DecideThalZain, which then gives the dotted letters. The undecided band here is
  // 866..899.
  const bool plain = arabic_Strokes() == 2 && !arabic_TopIsSmallTah(shapes);
  if (sum < 866) return plain ? 0x0632 : 0x0691;
  if (sum <= 899) return 0;
  return plain ? 0x0630 : 0x0688;
}

uint16_t ARABIC_DecideDdalRrehByTurn(const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& s = shapes[STROKE_FindBottomStroke(shapes)];
  const int t = arabic_Pick(s, 0, 2, false, false, true);
  if (t != 0 && arabic_X(s, t) - arabic_X(s, 0) > 7) return 0x0688;
  const int sum = arabic_DirectionSum(s, t);
  if (sum < 866) return 0x0691;
  if (sum <= 899) return 0;
  return 0x0688;
}

uint16_t ARABIC_DecidePehBeh(STROKE_SHAPE* shapes) {
  // Class 4, the peaked mark, stands for the three dots of peh; other marks are read as the single
  // dot of beh.
  return ARABIC_ClassifyMark(&shapes[STROKE_FindBottomStroke(shapes)]) == 4 ? 0x067E : 0x0628;
}

uint16_t ARABIC_DecideSheenJeh(const STROKE_SHAPE* shape) {
  const STROKE_SHAPE& s = *shape;
  if (arabic_Y(s, 0) > arabic_Y(s, 11)) return 0x0634;
  if (ARABIC_DecideSheenTheh(shape) == 0x0634) return 0x0634;
  return arabic_Dir(s.udPoint[0], s.udPoint[11]) < 200 ? 0x0634 : 0x0698;
}

uint16_t ARABIC_DecideQafTehByLoop(const STROKE_SHAPE* shapes) {
  return ARABIC_HasLoop(shapes, static_cast<int16_t>(STROKE_FindLongestStroke(shapes)), 60) ? 0x0642 : 0x062A;
}

uint16_t ARABIC_DecideFehNoon(const STROKE_SHAPE* shapes) {
  // The limit of 80 accepts loops lower down than the 60 used for qaf against teh.
  return ARABIC_HasLoop(shapes, static_cast<int16_t>(STROKE_FindLongestStroke(shapes)), 80) ? 0x0641 : 0x0646;
}

uint16_t ARABIC_DecideWawHamzaYehHamza(const STROKE_SHAPE* shapes) {
  return ARABIC_HasLoop(shapes, 0, 60) ? 0x0624 : 0x0626;
}

uint16_t ARABIC_DecideAlefMaksuraNoonGhunna(const STROKE_SHAPE* shapes) {
  return ARABIC_HasHook(&shapes[STROKE_FindTopStroke(shapes)], 750) ? 0x0649 : 0x06BA;
}

uint16_t ARABIC_DecideYehHamzaThal(STROKE_SHAPE* shapes) {
  switch (ARABIC_ClassifyMark(&shapes[STROKE_FindTopStroke(shapes)])) {
    case 1: case 3: case 4: case 5: case 8: case 12: {
      const uint16_t r = ARABIC_DecideThalZain(shapes);
      // An undecided thal or zain becomes thal, so this rule gives an answer for each mark class.
      return r == 0 ? 0x0630 : r;
    }
    default: return 0x0626;
  }
}

uint16_t ARABIC_DecideSadHeh(const STROKE_SHAPE* shape, uint16_t input) {
  const Point8* p = shape->udPoint;
  int a = 0, b = 0, c = 0, f = 0, d = 0, offset = 0;
  // The searches depend on one another: b is looked for after a, and the tail runs from b to c. If
  // one fails, or the tail bows by less than 10, the shape offers no evidence and input is
  // returned.
  if (!arabic_Extreme(p, 12, 0, 2, p[0], 90, 0, &a, &offset) || !arabic_Extreme(p, 12, a + 1, 6, p[0], 65, 1, &b, &offset) ||
      !arabic_Extreme(p, 12, 9, 11, p[0], 0, 0, &c, &offset)) {
    return input;
  }
  if (!arabic_Farthest(p, b + 1, c, 0, &f, &d) || d < 10) return input;
  int reference = p[a].x;
  bool found = false;
  for (int i = a; i <= b - 1 && !found; ++i) {
    // Segments up to b are tested against those after it. For the last one, j starts a point later
    // because segment b..b + 1 touches it. The first crossing replaces the start as the horizontal
    // reference.
    for (int j = (i == b - 1 ? b + 1 : b); j < f && j + 1 < kShapePoints; ++j) {
      Point8 cross{};
      if (GEOM_IntersectLines(p[i], p[i + 1], p[j], p[j + 1], &cross)) {
        reference = cross.x;
        found = true;
        break;
      }
    }
  }
  int point = f;
  if (f <= 0 || f >= 11 || GEOM_CrossProduct(p[f - 1], p[f], p[f + 1]) >= 1) {
    int g = f;
    // The farthest point is kept only if it is an inner point with a clear bend; otherwise the
    // tail is searched again. g is preset to f, so a failed search leaves the point where it was.
    if (arabic_Extreme(p, 12, f, c, p[0], 110, 1, &g, &offset)) point = g;
  }
  // The tail of sad swings out to the left of the loop: point x 20 against reference 25 gives -5
  // and sad, while 23 gives -2 and heh.
  return p[point].x - reference < -3 ? 0x0635 : 0x0647;
}

uint16_t ARABIC_DecideDalHeh(const STROKE_SHAPE* shape, uint16_t input) {
  const Point8* p = shape->udPoint;
  int a = 0, b = 0, e = 0, c = 0, f = 0, d = 0, offset = 0;
  if (!arabic_Extreme(p, 12, 0, 2, p[0], 90, 0, &a, &offset) || !arabic_Extreme(p, 12, a + 1, 5, p[0], 60, 1, &b, &offset) ||
      !arabic_Extreme(p, 12, 9, 11, p[0], 90, 0, &e, &offset) ||
      !arabic_Extreme(p, 12, e - 2, e, p[0], 20, 0, &c, &offset)) {
    return input;
  }
  if (!arabic_Farthest(p, b, c, 0, &f, &d)) return 0x062F;
  // The depth of the bow decides at both ends, 13 or more for heh and 3 or less for dal. For
  // 4..12, a stroke that runs steadily leftwards or vertically through the deepest point is dal,
  // one that turns back is heh.
  if (d >= 13) return 0x0647;
  if (d <= 3) return 0x062F;
  if (f <= 0 || f >= 11) return 0x062F;
  return p[f - 1].x >= p[f].x && p[f].x >= p[f + 1].x ? 0x062F : 0x0647;
}

uint16_t ARABIC_DecideTahKhah(const STROKE_SHAPE* shapes) {
  const int h = arabic_MaxY(shapes[0]) - arabic_MinY(shapes[0]);
  const int e = arabic_MaxY(shapes[1]) - arabic_MinY(shapes[1]);
  const int w = arabic_MaxX(shapes[1]) - arabic_MinX(shapes[1]);
  if (3 * e > 2 * h) return 0x0637;
  // The second stroke is tall compared with its width, hence the stem of tah and not a dot. The +
  // 1 keeps the limit above zero for a width of 0: a height of 6 passes there, while a width of 2
  // needs 16.
  if (e > 5 * (w + 1) || e > 15) return 0x0637;
  return 0x062E;
}

// ---- Digit rules --------------------------------------------------------------------

uint16_t ARABIC_DecideDigitTwoThree(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* data) {
  const arabic_Points24 n = arabic_Normalize24(context, ink, data);
  const Point8* a = n.a;
  const int d = GEOM_GetAngle(a[0], a[23]);
  // Both digits must run from start to end within 45 of direction 270; other strokes are left
  // undecided.
  if (d < 225 || d > 315) return 0;
  int k = 0, offset = 0;
  // k must be at least 2, or there would be no point between the start and k for the local search
  // further down.
  if (!arabic_Extreme(a, 24, 0, 16, a[0], d, 0, &k, &offset) || k < 2) return 0;
  const int d2 = GEOM_GetAngle(a[0], a[k]);
  if ((d2 >= 45 && d2 <= 134) || (d2 >= 225 && d2 <= 314)) return 0;
  int p = 0, index = 0;
  if (!arabic_Extreme(a, 24, 0, k, a[0], d2, 0, &index, &p)) return 0;
  // The dip between the start and k must be at least a tenth of their distance. With a distance of
  // 40, a dip of 3 gives two (40 > 30), while one of 5 goes on to the middle tooth (40 is not
  // above 50).
  if (p >= 0 || GEOM_GetDistance(a[0], a[k]) > -10 * p) return 0x0662;
  int q = 0;
  if (!arabic_Local(a, 24, 1, k - 1, a[0], d2, 1, &index, &q)) return 0x0662;
  if (q >= 0) return 0x0663;
  // The middle tooth of three has to come back by more than a quarter of the dip: p = -8 and q =
  // -5 give 20 < 24 and three. Reaching the line, q >= 0, has already been accepted.
  return 4 * std::abs(q) < 3 * std::abs(p) ? 0x0663 : 0x0662;
}

uint16_t ARABIC_DecideDigitOne(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* data) {
  const arabic_Points24 n = arabic_Normalize24(context, ink, data);
  const Point8* a = n.a;
  const int d1 = GEOM_GetAngle(a[0], a[12]);
  const int d2 = GEOM_GetAngle(a[12], a[23]);
  int p1 = 0, i1 = 0, p2 = 0, i2 = 0, p3 = 0, i3 = 0;
  // The stroke is split at point 12 and the deepest dip is found in each half. Since i1 is at most
  // 12 and i2 at least 12, the search for the peak between them gets its indices in order.
  if (!arabic_Extreme(a, 24, 0, 12, a[0], d1, 0, &i1, &p1) || !arabic_Extreme(a, 24, 12, 23, a[12], d2, 0, &i2, &p2) ||
      !arabic_Local(a, 24, i1, i2, a[i1], GEOM_GetAngle(a[i1], a[i2]), 1, &i3, &p3)) {
    return 0;
  }
  // Four needs both dips and a peak between them, so it is tested before the single deep dip of
  // two. A bulge beyond 15 on the other side means six, and what is left is one.
  if (p1 < -4 && p2 < -4 && p3 > 3) return 0x0664;
  if (p1 < -15) return 0x0662;
  int q = 0;
  if (!arabic_Extreme(a, 24, 0, 12, a[0], d1, 1, &i1, &q)) return 0;
  return q > 15 ? 0x0666 : 0x0661;
}

uint16_t ARABIC_DecideDigitTwoSix(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* data) {
  const arabic_Points24 n = arabic_Normalize24(context, ink, data);
  const Point8* a = n.a;
  int k = 0;
  for (int i = 1; i < 24; ++i) {
    if (a[i].x < a[k].x) k = i;
  }
  int p = 0, index = 0;
  // If the leftmost point comes after point 16, the range is empty, the search fails and the
  // result is undecided.
  if (!arabic_Local(a, 24, k, 16, a[k], GEOM_GetAngle(a[k], a[16]), 1, &index, &p)) return 0;
  return std::abs(p) > 10 ? 0x0666 : 0x0662;
}

uint16_t ARABIC_DecideDigitSixNine(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* data) {
  const arabic_Points24 n = arabic_Normalize24(context, ink, data);
  const Point8* a = n.a;
  int k = 0;
  for (int i = 1; i <= 12; ++i) {
    if (a[i].x < a[k].x) k = i;
  }
  int j = 0, offset = 0;
  if (!arabic_Local(a, 24, k, 23, a[23], GEOM_GetAngle(a[k], a[23]), 1, &j, &offset)) return 0;
  // A start within 20 of the turning point means the head is closed, hence nine. With an open
  // head, a start lower than that point gives the extended six.
  if (GEOM_GetDistance(a[0], a[j]) <= 20) return 0x0669;
  return a[0].y > a[j].y ? 0x06F6 : 0x0669;
}

uint16_t ARABIC_DecideDigitFiveEight(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* data) {
  const arabic_Points24 n = arabic_Normalize24(context, ink, data);
  const Point8* a = n.a;
  int t = 0;
  for (int i = 1; i < 24; ++i) {
    if (a[i].y < a[t].y) t = i;
  }
  // Neighbours two points away, kept within the stroke's points.
  const uint16_t turn = static_cast<uint16_t>(GEOM_GetTurnAngle(a[arabic_Clamp24(t - 2)], a[t], a[arabic_Clamp24(t + 2)]));
  // The angle at the top is held in an unsigned variable, so a negative result would count as
  // large and give eight. If the top is the first point, the clamp makes that point its own
  // neighbour.
  return turn > 135 ? 0x0668 : 0x0665;
}

uint16_t ARABIC_DecideDigitOneSix(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* data) {
  const arabic_Points24 n = arabic_Normalize24(context, ink, data);
  const Point8* a = n.a;
  int t = 0;
  for (int i = 1; i < 24; ++i) {
    if (a[i].y < a[t].y) t = i;
  }
  // With the top at point 0 or 1 there are not two points before it to form an angle, so the bulge
  // of the stroke down to point 16 is measured instead: up to 10 is one, more is six.
  if (t < 2) {
    const int d = GEOM_GetAngle(a[t], a[16]);
    const int flag = ((d >= 225 && d <= 314) || (d >= 45 && d <= 134)) ? 1 : 0;
    int p = 0, index = 0;
    if (!arabic_Local(a, 24, t, 16, a[t], d, flag, &index, &p)) return 0;
    return std::abs(p) <= 10 ? 0x0661 : 0x0666;
  }
  const Point8 pa = a[arabic_Clamp24(t + 2)], pb = a[t], pc = a[arabic_Clamp24(t - 2)];
  // The outer points are swapped according to the bend, so the angle is taken in the same sense
  // for left-hand and right-hand bends. Above 160 the top is nearly straight, which means one.
  const int16_t turn = GEOM_CrossProduct(pa, pb, pc) > 0 ? GEOM_GetTurnAngle(pc, pb, pa) : GEOM_GetTurnAngle(pa, pb, pc);
  return static_cast<uint16_t>(turn) > 160 ? 0x0661 : 0x0666;
}

uint16_t ARABIC_DecideDigitEightNine(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* data) {
  const arabic_Points24 n = arabic_Normalize24(context, ink, data);
  const Point8* a = n.a;
  int t = 0;
  for (int i = 1; i <= 16; ++i) {
    if (a[i].y < a[t].y) t = i;
  }
  int l = 0;
  for (int i = 1; i <= t; ++i) {
    if (a[i].y > a[l].y) l = i;
  }
  int p1 = 0, p2 = 0, index = 0;
  if (!arabic_Local(a, 24, l, t, a[l], GEOM_GetAngle(a[l], a[t]), 0, &index, &p1) ||
      !arabic_Local(a, 24, 0, t, a[0], GEOM_GetAngle(a[0], a[t]), 0, &index, &p2)) {
    return 0;
  }
  // Two chords to the top are measured, from the lowest point before it and from the start. If the
  // stroke stays within 9 of either, it is the straight leg of eight; nine has to bow away from
  // both.
  return std::abs(p1) <= 9 || std::abs(p2) <= 9 ? 0x0668 : 0x0669;
}

bool ARABIC_IsDigitOneShape(STROKE_SHAPE* shapes) {
  STROKE_UpdateShapeBox(shapes, 0);
  const Point8* p = shapes[0].udPoint;
  int i = 0, d1 = 0, d2 = 0;
  if (!arabic_Farthest(p, 0, 11, 1, &i, &d1)) d1 = 0;
  if (!arabic_Farthest(p, 0, 11, 0, &i, &d2)) d2 = 0;
  const int w = shapes[0].ucMaxX - shapes[0].ucMinX;
  // If the bow accounts for nearly the whole width, the stroke is curved and must be narrower than
  // 17. Otherwise the width comes from slant and may reach 50: width 20 with a bow of 10 passes,
  // with a bow of 18 it fails.
  if (w - 4 <= std::max(d1, d2)) return w < 17;
  return w < 51;
}

bool ARABIC_IsDigitTwoShape(STROKE_SHAPE* shapes) {
  STROKE_UpdateShapeBox(shapes, 0);
  const STROKE_SHAPE& s = shapes[0];
  int i = 0, d = 0;
  if (!arabic_Farthest(s.udPoint, 0, 11, 0, &i, &d)) return false;
  const int height = s.ucMaxY - s.ucMinY;
  // The farthest point must lie in the upper third: with a height of 60, 15 below the top passes
  // and 20 fails. A stroke of zero height fails too.
  if ((s.udPoint[i].y - s.ucMinY) * 3 >= height) return false;
  return s.ucMaxX - s.ucMinX < 2 * d;
}

bool ARABIC_IsDigitFourShape(STROKE_SHAPE* shapes) {
  STROKE_UpdateShapeBox(shapes, 0);
  const Point8* p = shapes[0].udPoint;
  int reversals[kShapePoints];
  int count = 0;
  for (int i = 1; i <= 8; ++i) {
    const int first = p[i + 1].x - p[i].x;
    int second = p[i + 2].x - p[i + 1].x;
    int at = i;
    // A vertical segment has no horizontal direction, so the following one is compared instead and
    // the loop skips a step. The bound of 7 keeps i + 3 at 10 or less.
    if (second == 0 && i <= 7) {
      second = p[i + 3].x - p[i + 2].x;
      at = i + 1;
      if (first * second < 0) reversals[count++] = at;
      ++i;
      continue;
    }
    if (first * second < 0) reversals[count++] = at;
  }
  // Four needs exactly three changes of horizontal direction, recorded at points that get lower
  // one after the other.
  return count == 3 && p[reversals[0]].y < p[reversals[1]].y && p[reversals[1]].y < p[reversals[2]].y;
}

// ---- Entry operations --------------------------------------------------------------

namespace {

uint16_t arabic_Filter(const RECOG_CONTEXT* context, uint16_t input, uint16_t r) {
  // 0 is the common answer for no change. It covers undecided and rejected results, the candidate
  // itself and letters outside the recognition mode, so the rules may return codes freely.
  if (r == 0 || r == kRejectCode || r == input || !arabic_Admits(context, r)) return 0;
  return r;
}

uint16_t arabic_OneStroke(const RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* data,
                          STROKE_SHAPE* shapes, uint16_t code, uint16_t flags) {
  // The flag bits select which look-alikes are tested for a code, and their meaning differs from
  // case to case. Where a needed bit is missing, the case returns 0 and the candidate stands.
  const bool v1 = (flags & 1) != 0, v2 = (flags & 2) != 0, v4 = (flags & 4) != 0;
  const uint32_t mode = context->nRecogMode;
  switch (code) {
    case 0x0621: return ARABIC_DecideHamzaWaw(&shapes[0]);
    case 0x062D: case 0x0639: return v1 ? ARABIC_DecideAinHah(&shapes[0]) : 0;
    case 0x062F: {
      const uint16_t r = ARABIC_DecideWawDal(shapes);
      return r == 0x062F && v1 ? ARABIC_DecideDalHeh(&shapes[0], 0x062F) : r;
    }
    case 0x0633: return ARABIC_DecideSeenSad(&shapes[0]);
    case 0x0635:
      if (!v1) {
        uint16_t r = ARABIC_DecideSeenSad(&shapes[0]);
        if (v2 && (r == 0 || r == 0x0635)) r = ARABIC_DecideSadHeh(&shapes[0], 0x0635);
        return r;
      }
      return v2 ? ARABIC_DecideSadHeh(&shapes[0], 0x0635) : 0;
    case 0x0644: return ARABIC_DecideLamAlefMaksura(&shapes[0]);
    case 0x0647: {
      uint16_t r = 0;
      if (v1) {
        r = ARABIC_DecideSadHeh(&shapes[0], 0x0647);
        if (v2 && (r == 0 || r == 0x0647)) r = ARABIC_DecideDalHeh(&shapes[0], 0x0647);
      } else if (v2) {
        r = ARABIC_DecideDalHeh(&shapes[0], 0x0647);
      }
      if ((mode & RECOG_MODE_URDU) != 0) {
        // In Urdu mode plain heh is not left as it is: bit 4 selects 0x06C1 and overrides the
        // shape rules, while without it an undecided heh becomes 0x06BE. A decision for sad or dal
        // survives only without bit 4.
        if (v4) r = 0x06C1;
        else if (r == 0 || r == 0x0647) r = 0x06BE;
      } else if ((mode & RECOG_MODE_FARSI) != 0 && !v4 && (r == 0 || r == 0x0647)) {
        r = 0x06BE;
      }
      return r;
    }
    case 0x0648: return ARABIC_DecideSadWaw(&shapes[0]);
    case 0x0649: {
      // Three rules in a row: a loop hands the decision to the sad and waw rule, otherwise seen is
      // tried, and a result of alef maksura is checked once more against hamza.
      uint16_t r = ARABIC_DecideWawAlefMaksura(shapes);
      if (r == 0x0648) return ARABIC_DecideSadWaw(&shapes[0]);
      r = ARABIC_DecideAlefMaksuraSeen(&shapes[0]);
      return r == 0x0649 ? ARABIC_DecideAlefMaksuraHamza(&shapes[0]) : r;
    }
    case 0x0661: return v1 ? ARABIC_DecideDigitOne(context, ink, data) : 0;
    case 0x0662:
      if (v1) return ARABIC_DecideDigitTwoThree(context, ink, data);
      return v2 ? ARABIC_DecideDigitTwoSix(context, ink, data) : 0;
    case 0x0663: return v1 ? ARABIC_DecideDigitTwoThree(context, ink, data) : 0;
    case 0x0665:
      if (v1) return ARABIC_DecideDigitFiveEight(context, ink, data);
      if (v2) {
        const arabic_Points24 n = arabic_Normalize24(context, ink, data);
        // Seven has its end well to the right of its start: start x 20 and end x 50 differ by 30
        // and give seven, one less gives five.
        return n.a[23].x - n.a[0].x > 29 ? 0x0667 : 0x0665;
      }
      return 0;
    case 0x0666: return v1 ? ARABIC_DecideDigitOneSix(context, ink, data) : 0;
    case 0x0669: return v2 ? ARABIC_DecideDigitEightNine(context, ink, data) : 0;
    case 0x06BA: return v1 ? ARABIC_DecideAlefMaksuraNoonGhunna(shapes) : 0;
    case 0x06F4: {
      if (!v1) return 0;
      const arabic_Points24 n = arabic_Normalize24(context, ink, data);
      int t = 0;
      for (int i = 1; i <= 2; ++i) {
        // The <= takes the later of equally high points. The bend over the next four points must
        // not be negative, or the candidate four stands and the two and three rule is not asked.
        if (n.a[i].y <= n.a[t].y) t = i;
      }
      if (GEOM_CrossProduct(n.a[t], n.a[t + 2], n.a[t + 4]) < 0) return 0;
      return ARABIC_DecideDigitTwoThree(context, ink, data);
    }
    case 0x06F6: return v1 ? ARABIC_DecideDigitSixNine(context, ink, data) : 0;
    default: return 0;
  }
}

uint16_t arabic_Noon(const RECOG_CONTEXT*, STROKE_SHAPE* shapes, bool v1) {
  // A sharp turn in the body suggests teeth, which noon lacks, so this test comes before those
  // that look at hook and mark.
  if (v1 && !ARABIC_IsSmoothStroke(shapes)) return ARABIC_DecideDadSheenByLoop(shapes);
  uint16_t r = ARABIC_DecideNoonYehHamza(shapes);
  if (r == 0x0646) {
    r = ARABIC_DecideTehFamily(shapes);
    if (r == 0x0646) {
      r = ARABIC_DecideFehNoon(shapes);
      return r == 0x0641 ? ARABIC_DecideDadFeh(shapes) : r;
    }
  }
  if (r == 0x062B) return ARABIC_DecideSheenTheh(&shapes[0]);
  if (r == 0x0634) return ARABIC_DecideDadSheenByLoop(shapes);
  return r;
}

uint16_t arabic_TwoStrokes(const RECOG_CONTEXT* context, STROKE_SHAPE* shapes, uint16_t code, uint16_t flags) {
  const bool v1 = (flags & 1) != 0, v2 = (flags & 2) != 0, v4 = (flags & 4) != 0;
  switch (code) {
    case 0x0622: case 0x0623: {
      const uint16_t r = ARABIC_DecideAlefMark(shapes);
      return r == 0x0623 ? ARABIC_DecideWawHamzaAlefHamza(shapes) : r;
    }
    case 0x0626: {
      if (!v1) return 0;
      const uint16_t r = ARABIC_DecideNoonYehHamza(shapes);
      if (r != 0x0646) return r;
      const uint16_t t = ARABIC_DecideTehFamily(shapes);
      return t == 0x062B ? ARABIC_DecideSheenTheh(&shapes[0]) : t;
    }
    case 0x0628: case 0x064A: {
      const uint16_t r = ARABIC_DecideBehYeh(shapes);
      return r == 0x0628 && v1 ? ARABIC_DecidePehBeh(shapes) : r;
    }
    case 0x062A: case 0x062B: {
      const uint16_t r = ARABIC_DecideTehFamily(shapes);
      switch (r) {
        case 0x062A: return ARABIC_DecideQafTehByLoop(shapes);
        case 0x062B: return ARABIC_DecideSheenTheh(&shapes[0]);
        case 0x0646: {
          const uint16_t f = ARABIC_DecideFehNoon(shapes);
          // A feh result comes from a loop alone. If the body also has a sharp turn, the stroke is
          // taken as dad.
          return f == 0x0641 && !ARABIC_IsSmoothStroke(shapes) ? 0x0636 : f;
        }
        default: return r;
      }
    }
    case 0x062E: case 0x063A: {
      const uint16_t r = v1 ? ARABIC_DecideKhahGhainByBend(shapes) : ARABIC_DecideKhahGhain(shapes);
      return code == 0x062E && r == 0x062E && v4 ? ARABIC_DecideTahKhah(shapes) : r;
    }
    case 0x0630: {
      const uint16_t r = ARABIC_DecideWawHamzaThal(shapes);
      if (r != 0x0630 || !v1) return r;
      return (context->nRecogMode & RECOG_MODE_ARABIC) != 0 ? ARABIC_DecideYehHamzaThal(shapes)
                                                            : ARABIC_DecideThalZain(shapes);
    }
    case 0x0632: {
      const uint16_t r = ARABIC_DecideWawHamzaZain(shapes);
      return r == 0x0632 ? ARABIC_DecideThalZain(shapes) : r;
    }
    case 0x0634: return v1 ? ARABIC_DecideDadSheenByLoop(shapes) : 0;
    case 0x0636:
      if (v2 && ARABIC_IsSmoothStroke(shapes)) return ARABIC_DecideDadFeh(shapes);
      return v1 ? 0 : ARABIC_DecideDadSheenByLoop(shapes);
    case 0x0641: case 0x0642: {
      if (v1) return 0;
      const uint16_t r = ARABIC_DecideQafTeh(shapes);
      // Anything but teh means a head was found, and the mark on top then separates feh, qaf and
      // waw with hamza. Without a head, the mark class chooses among the letters of the teh
      // family.
      if (r != 0x062A) {
        const uint16_t f = ARABIC_DecideFehQaf(context, shapes);
        return f == 0x0641 ? ARABIC_DecideDadFeh(shapes) : f;
      }
      const uint16_t t = ARABIC_DecideTehFamily(shapes);
      if (t == 0x062A) return ARABIC_DecideDadSheen(&shapes[0]);
      if (t == 0x062B) return ARABIC_DecideSheenTheh(&shapes[0]);
      if (t == 0x0646) return ARABIC_DecideFehNoon(shapes);
      return t;
    }
    case 0x0643: return v2 ? ARABIC_DecideKafYehHamza(shapes) : 0;
    case 0x0646: return arabic_Noon(context, shapes, v1);
    case 0x0679: return v1 ? ARABIC_DecideTteh(shapes) : 0;
    case 0x0688: case 0x0691: {
      uint16_t r = v1 ? ARABIC_DecideDdalRreh(shapes) : 0;
      // When both bits are set, the result of the turn rule replaces the first one, even if it is
      // 0.
      if (v2) r = ARABIC_DecideDdalRrehByTurn(shapes);
      return r;
    }
    // This is the initial presentation form of yeh with hamza above. The rules answer with base
    // letters, so a confirmed yeh with hamza comes back as 0x0626.
    case 0xFE8B: {
      if (!v2) return 0;
      const uint16_t r = ARABIC_DecideWawHamzaYehHamza(shapes);
      return r == 0x0626 ? ARABIC_DecideYehHamzaThal(shapes) : r;
    }
    default: return 0;
  }
}

uint16_t arabic_ThreeStrokes(STROKE_SHAPE* shapes, uint16_t code, uint16_t flags) {
  const bool v1 = (flags & 1) != 0, v2 = (flags & 2) != 0;
  switch (code) {
    case 0x062A: {
      const uint16_t r = ARABIC_DecideTehSheen(&shapes[0]);
      // Bit 2 skips the comparison with qaf, so teh then stands.
      return r == 0x062A && !v2 ? ARABIC_DecideQafTeh(shapes) : r;
    }
    case 0x062B: {
      const uint16_t r = ARABIC_DecideSheenTheh(&shapes[0]);
      return r == 0x062B && v1 ? ARABIC_DecideTehThehByWidth(shapes) : r;
    }
    case 0x0634: return v1 ? ARABIC_DecideSheenJeh(&shapes[0]) : 0;
    case 0x0642: {
      if (!v1) return 0;
      const uint16_t r = ARABIC_DecideQafTeh(shapes);
      return r == 0x062A ? ARABIC_DecideTehThehByWidth(shapes) : r;
    }
    case 0x0688: case 0x0691: return v1 ? ARABIC_DecideDdalRreh(shapes) : 0;
    default: return 0;
  }
}

uint16_t arabic_FourStrokes(STROKE_SHAPE* shapes, uint16_t code, uint16_t flags) {
  const bool v1 = (flags & 1) != 0;
  switch (code) {
    case 0x0634: return v1 ? ARABIC_DecideSheenJeh(&shapes[0]) : 0;
    case 0x0698: return v1 ? ARABIC_DecideJehTheh(shapes) : 0;
    case 0x062B: {
      const uint16_t r = ARABIC_DecideSheenTheh(&shapes[0]);
      return r == 0x062B && v1 ? ARABIC_DecideJehTheh(shapes) : r;
    }
    default: return 0;
  }
}

}  // namespace

int16_t ARABIC_VerifyCharacter(RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* data,
                               STROKE_SHAPE* shapes, uint16_t code, uint16_t flags) {
  if (code == 0 || context == nullptr || data == nullptr || shapes == nullptr) return 0;
  uint16_t r = 0;
  // The stroke count chooses the rule set, and the shapes must hold at least that many valid
  // entries. Counts outside 1..4 have no rules, which leaves r at 0.
  switch (data->ucStrokes) {
    case 1: r = arabic_OneStroke(context, ink, data, shapes, code, flags); break;
    case 2: r = arabic_TwoStrokes(context, shapes, code, flags); break;
    case 3: r = arabic_ThreeStrokes(shapes, code, flags); break;
    case 4: r = arabic_FourStrokes(shapes, code, flags); break;
    default: break;
  }
  if ((context->nRecogMode & RECOG_MODE_URDU) != 0) {
    // Urdu writes teh marbuta as 0x06C3. The rules have no case for the candidate 0x0629, so it
    // arrives undecided and is replaced here without a look at its shape.
    if (r == 0x0629) r = 0x06C3;
    const bool undecided = r == 0 || r == kRejectCode || r == code;
    if (code == 0x0629 && undecided) r = 0x06C3;
  }
  return static_cast<int16_t>(arabic_Filter(context, code, r));
}

int16_t ARABIC_VerifyDigit(RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* data, STROKE_SHAPE* shapes,
                           uint16_t code, uint16_t flags) {
  if (code == 0 || context == nullptr || data == nullptr || shapes == nullptr || data->ucStrokes != 1) return 0;
  const bool v1 = (flags & 1) != 0, v2 = (flags & 2) != 0;
  auto listedWithin = [](uint16_t c, uint16_t places) {
    uint16_t index = 0;
    // True if the code is found and its place lies before the given number, so a digit far down
    // among the candidates is not brought forward by shape alone.
    return CHAR_FindCodeInRun(static_cast<int16_t>(c), &index) != 0 && index < places;
  };
  uint16_t r = 0;
  const bool symbol = CHAR_IsSymbol(context, code);
  if (symbol && listedWithin(0x0661, 3) && ARABIC_IsDigitOneShape(shapes)) {
    r = v1 ? ARABIC_DecideDigitOne(context, ink, data) : 0x0661;
  }
  if (symbol && code != 0x0662 && listedWithin(0x0662, 4) && ARABIC_IsDigitTwoShape(shapes)) {
    // Runs after the test for one and overwrites its result, even with 0. Without either bit, the
    // earlier result stays.
    if (v1) r = ARABIC_DecideDigitTwoThree(context, ink, data);
    else if (v2) r = ARABIC_DecideDigitTwoSix(context, ink, data);
  }
  if (code != 0x0664 && (context->nRecogMode & RECOG_MODE_ARABIC) != 0 && listedWithin(0x0664, 6) &&
      ARABIC_IsDigitFourShape(shapes)) {
    // Four takes precedence over the results above and leaves at once, so the mode check of
    // arabic_Filter is repeated here.
    return arabic_Admits(context, 0x0664) ? 0x0664 : 0;
  }
  return static_cast<int16_t>(arabic_Filter(context, code, r));
}

}  // namespace tarvo
