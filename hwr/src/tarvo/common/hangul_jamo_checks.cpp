// Look-alike letters of the single-jamo recognizer: structural tests that
// re-rank consonants and vowels, and the choice between a consonant and a
// vowel reading of the same strokes. The tests read the segment record S
// (p(i) its points, st(k) the first point of its stroke k counted from 0;
// "stroke 1" in the comments is the first stroke) after it has been fitted
// to the proportions of the ink as written.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/tarvo/common/hangul.h"

namespace tarvo {
namespace hangul_jamo_checks {

// Consonant codes are multiples of 0x400 and vowel codes multiples of 32 below 0x400, so one
// uint16_t can carry a verdict of either kind, and 0 stays free for no verdict.
constexpr uint16_t kGiyeok = 0x400, kNieun = 0x1000, kDigeut = 0x1C00, kRieul = 0x2400, kMieum = 0x4400;
constexpr uint16_t kSiot = 0x5400, kJieut = 0x6000, kChieut = 0x6800, kKieuk = 0x6C00, kTieut = 0x7000;
constexpr uint16_t kPieup = 0x7400;
constexpr uint16_t kA = 64, kAe = 96, kEo = 192, kE = 224, kYeo = 320, kO = 384, kU = 608, kWi = 704, kYu = 736;
constexpr uint16_t kEu = 832, kUi = 864, kI = 896;

const FeaturePointRecord& S() { return gHangulFeatureRecord; }
int N() { return S().pointCount; }
// An index outside the record is pulled to the nearest end, so a test may ask for a neighbour past
// it. An empty record still reads slot 0.
Point8 p(int i) { return S().points[std::clamp(i, 0, std::max(N() - 1, 0))]; }
int X(int i) { return p(i).x; }
int Y(int i) { return p(i).y; }
// With k equal to the stroke count this is the end of the last stroke, so stroke k covers St(k) to
// St(k + 1) - 1. A larger k gives the same end.
int St(int k) { return S().strokeStart[std::clamp<int>(k, 0, S().strokeCount)]; }
int Strokes() { return S().strokeCount; }

// Both a and b belong to the range. A range that is reversed, starts below 0 or passes 255, the
// most a byte index holds, skips the search and returns a, raised to at least 0.
int Extreme(int a, int b, int angle, int flag) {
  uint8_t i = static_cast<uint8_t>(std::max(a, 0));
  if (a >= 0 && b >= a && b < 256) {
    GEOM_FindExtremePoint(S().points, static_cast<uint8_t>(a), static_cast<uint8_t>(b), S().points,
                          static_cast<uint16_t>(angle), static_cast<int16_t>(flag), nullptr, &i);
  }
  return i;
}

struct Far {
  bool found = false;
  int index = 0;
  int distance = 0;
};

// A range of fewer than two points or a failed search leaves found false with index and distance
// 0, so callers must choose their own fallback corner.
Far Farthest(int a, int b, int side) {
  Far f;
  uint16_t i = 0, d = 0;
  if (a >= 0 && b > a &&
      GEOM_FindFarthestPoint(S().points, static_cast<int16_t>(a), static_cast<int16_t>(b), static_cast<int16_t>(side),
                             &i, &d)) {
    f = {true, i, d};
  }
  return f;
}

int Dist(Point8 a, Point8 b) { return GEOM_GetDistance(a, b); }
int Cross(Point8 a, Point8 b, Point8 c) { return GEOM_CrossProduct(a, b, c); }
int Dir(Point8 a, Point8 b) { return GEOM_GetAngle5(a, b); }

TarvoBox StrokeBox(int k) {
  TarvoBox b;
  INK_GetByteBoundingBox(S().points, St(k), St(k + 1), &b);
  return b;
}

TarvoBox RecordBox() {
  TarvoBox b;
  INK_GetByteBoundingBox(S().points, 0, N(), &b);
  return b;
}

// 1 when the slope of a to b is below 45 degrees, 2 otherwise (and for a
// vertical pair).
int SlopeClass(int dx, int dy) {
  // Equal x would divide by zero. Otherwise the slope is taken in whole percent: dx 10 with dy 9
  // gives 90 and class 1, dy 10 gives 100 and class 2.
  if (dx == 0) return 2;
  return std::abs(dy * 100 / dx) < 100 ? 1 : 2;
}

// Fits S and T (8-bit) and the working ink (16-bit) to the ink's proportions.
void Fit(TarvoWorkInk* working, const TarvoBox& box, bool turning, bool ink) {
  // The shared records are rewritten in place, so boxes and distances have to be measured after
  // this call.
  HANGUL_FitToInkAspect(gHangulFeatureRecord.points, gHangulFeatureRecord.pointCount, box);
  if (turning) HANGUL_FitToInkAspect(gHangulTurningRecord.points, gHangulTurningRecord.pointCount, box);
  if (ink && working != nullptr) HANGUL_FitToInkAspect16(working->points, working->pointCount, box);
}

}  // namespace hangul_jamo_checks

// Finds the turn a that ends the first bar and the next turn b, then measures at the middle x how
// far the way back lies below the bar. A small gap relative to the distance a to b means kDigeut,
// a large one kRieul.
uint16_t HANGUL_TestRieulDigeutJamo(uint16_t u) {
  using namespace hangul_jamo_checks;
  const int n = N();
  if (n < 3) return u;
  int a = Extreme(0, n / 2, 150, 1);
  if (a == 0) a = Extreme(0, n / 2, 135, 1);
  if (a == 0) return kRieul;
  int b = Extreme(a + 1, n - 1, 120, 0);
  if (b == n - 1) b = Extreme(a + 1, n - 1, 135, 0);
  if (b == n - 1) return kRieul;
  if (5 * (X(a) - X(b)) < Dist(p(b), p(a))) return kRieul;
  const int xm = (X(a) + X(b)) / 2;
  // The first segment of points [from, to] that crosses the line x = xm.
  auto crossing = [&](int from, int to, Point8* at) {
    // Vertical segments are skipped because the interpolation divides by x1 - x0. For x 10 to 30,
    // y 20 to 40 and xm 15 it gives 20 + 20 * 5 / 20 = 25. Without a crossing the output keeps its
    // old value, here the first point for i1.
    for (int i = from; i < to; ++i) {
      const int x0 = X(i), x1 = X(i + 1);
      if ((x0 - xm) * (x1 - xm) <= 0 && x0 != x1) {
        const int y = Y(i) + (Y(i + 1) - Y(i)) * (xm - x0) / (x1 - x0);
        *at = Point8{static_cast<uint8_t>(xm), static_cast<uint8_t>(std::clamp(y, 0, 255))};
        return true;
      }
    }
    return false;
  };
  Point8 i1 = p(0), i2{};
  crossing(0, a, &i1);
  if (!crossing(a, b, &i2)) return u;
  const int dy = i2.y - i1.y;
  const int dist = Dist(p(a), p(b));
  // For a distance of 60 a gap up to 8 is kDigeut and one from 19 up is kRieul; 9 to 18 is settled
  // by the turn at a.
  if (3 * dist > 20 * dy) return kDigeut;
  if (3 * dist < 10 * dy) return kRieul;
  if (a >= 1 && a + 1 < n) {
    if (std::abs(GEOM_GetTurnAngle(p(a - 1), p(a), p(a + 1))) > 110) return kDigeut;
    if (Cross(p(a - 1), p(a), p(a + 1)) > 0) return kRieul;
  }
  return kDigeut;
}

// Works in percent of the ink's height. A first stroke bulging by 30 or more is kRieul at once;
// otherwise the gap r1 from its last point down to the next stroke decides, 6 or less being kRieul
// and 30 or more kTieut.
uint16_t HANGUL_TestRieulTieutJamo(uint16_t u, const TarvoBox& B) {
  using namespace hangul_jamo_checks;
  const int n = N();
  const int h = std::max(B.bottom - B.top, 1);
  if (Strokes() < 2 || St(1) < 2) return u;
  const Far f0 = Farthest(0, St(1) - 1, 1);
  const int d = f0.found ? f0.distance : 0;
  if (f0.found ? 3 * h <= 10 * d : 3 * h < 1) return kRieul;
  const int e = Extreme(St(1) + 1, n - 1, 145, 0);
  const Far f = Farthest(St(1), e, 1);
  const int r1 = (Y(f.found ? f.index : St(1)) - Y(St(1) - 1)) * 100 / h;
  if (r1 <= 6) return kRieul;
  // For a height of 50, a gap of 10 and a depth of 25 below the first point give 20 - 50 = -30 and
  // kRieul. From -19 to -1 the present code stays, and from 0 up it is kTieut.
  if (r1 < 30 && d != 0) {
    const int g = Extreme(St(1), e, 45, 0);
    const int r2 = (Y(g) - Y(0)) * 100 / h;
    const int k = r1 - r2;
    if (k < -19) return kRieul;
    if (k < 0) return u;
  }
  return kTieut;
}

// Changes scores, not codes. When the stroke directions pass the limits, the amount missing from
// the first score to 100 is added, so 60 adds 40. A first-stroke direction from 235 to 260 needs
// the second stroke to agree.
void HANGUL_TestSiotStrokes(TarvoResultList* list) {
  using namespace hangul_jamo_checks;
  if (Strokes() < 2 || St(2) - St(1) < 2 || list->count < 1) return;
  const int a = Extreme(0, 1, 0, 1);
  const int b = Extreme(St(1) - 2, St(1) - 1, 0, 0);
  const int d = Dir(p(a), p(b));
  if (d <= 234) return;
  const int t = list->entries[0].score;
  if (d >= 261) {
    if (t <= 99) CAND_AddScore(list, 100 - t);
    return;
  }
  const int a2 = Extreme(St(1), St(1) + 1, 40, 1);
  const int b2 = Extreme(St(2) - 2, St(2) - 1, 40, 0);
  if (Dir(p(b2), p(a2)) >= 171 && t <= 99) CAND_AddScore(list, 100 - t);
}

// Splits the stroke at the corner c and compares the bulges of its arms in percent of the longer
// arm: 8 and 2 over 40 give 15. From 13 up is kO, from -13 down kA; in between kA needs a second
// arm no longer than the first.
uint16_t HANGUL_TestOA(uint16_t u) {
  using namespace hangul_jamo_checks;
  const int n = N();
  if (n < 3) return u;
  const int a = Extreme(0, n / 2, 0, 1);
  const int b = Extreme(n - 3, n - 1, 90, 1);
  const Far fc = Farthest(a, b, 0);
  const int c = fc.found ? fc.index : a;
  const int l1 = Dist(p(a), p(c));
  const Far f1 = Farthest(a, c, 1);
  const int l2 = Dist(p(b), p(c));
  const Far f2 = Farthest(c, b, 1);
  if (l1 == 0 || l2 == 0) return u;
  const int q = ((f1.found ? f1.distance : 0) - (f2.found ? f2.distance : 0)) * 100 / std::max(l1, l2);
  return q < 13 && (q < -12 || l2 <= l1) ? kA : kO;
}

// Compares the arms on both sides of the turn a. If their bulges differ by less than 11 percent,
// the first arm's width over the second's height decides: 30 over 40 gives 75 and kEo, 30 over 20
// gives 150 and kU, while 81 to 130 keeps u.
uint16_t HANGUL_TestEoU(uint16_t u) {
  using namespace hangul_jamo_checks;
  const int n = N();
  if (n < 3) return u;
  const int a = Extreme(0, n - 1, 150, 1);
  if (a == 0 || a == n - 1) return u;
  const int l1 = Dist(p(0), p(a));
  const int l2 = Dist(p(n - 1), p(a));
  if (l1 == 0 || l2 == 0) return u;
  const Far f1 = Farthest(0, a, 0);
  const Far f2 = Farthest(a, n - 1, 0);
  const int q = ((f1.found ? f1.distance : 0) - (f2.found ? f2.distance : 0)) * 100 / std::max(l1, l2);
  if (q >= 11) return kEo;
  if (q <= -11) return kU;
  if (Y(n - 1) == Y(a)) return u;
  const int g = (X(a) - X(0)) * 100 / (Y(n - 1) - Y(a));
  if (g >= 131) return kU;
  if (g < 81) return kEo;
  return u;
}

// With three strokes or more, kWi needs the second to end within three quarters of the x where the
// first ends, 30 for an end at 40. With two, the first stroke's end is set against its own
// rightmost point, which shows a turn back.
uint16_t HANGUL_TestEWi() {
  using namespace hangul_jamo_checks;
  if (Strokes() > 2) return X(St(2) - 1) * 4 <= 3 * X(St(1) - 1) ? kWi : kE;
  if (St(1) < 1) return kE;
  int maxX = 0;
  for (int i = 0; i < St(1); ++i) maxX = std::max(maxX, X(i));
  return X(St(1) - 1) * 4 <= 3 * maxX ? kWi : kE;
}

// The steepness of the third stroke decides: 8 wide by 2 high is still kWi, 9 by 2 is kYeo. With
// two strokes that line is cut from the second, starting at its first step left and down, or at
// its start if there is none.
uint16_t HANGUL_TestYeoWi() {
  using namespace hangul_jamo_checks;
  int c, e;
  if (Strokes() < 3) {
    c = St(1);
    e = St(2) - 1;
    for (int i = St(1) + 1; i < St(2) - 1; ++i) {
      if (X(i + 1) < X(i) && Y(i) < Y(i + 1)) {
        c = i;
        break;
      }
    }
  } else {
    c = St(2);
    e = St(3) - 1;
  }
  return std::abs(X(e) - X(c)) <= 4 * std::abs(Y(e) - Y(c)) ? kWi : kYeo;
}

// Compares the start of the last stroke with the points before it. kYu needs it at most 1 above
// their top and within four fifths of their rightmost x, but earlier points that touch y 0 give
// kYu directly.
uint16_t HANGUL_TestYuWi() {
  using namespace hangul_jamo_checks;
  const int k = St(Strokes() - 1);
  if (k < 1) return kWi;
  int minY = 255, maxX = 0;
  for (int i = 0; i < k; ++i) {
    minY = std::min(minY, Y(i));
    maxX = std::max(maxX, X(i));
  }
  if (minY == 0) return kYu;
  return minY - 1 <= Y(k) && X(k) <= 4 * maxX / 5 ? kYu : kWi;
}

// The first point is judged against the box of the points after it: for a box from y 0 to 35, a
// start at 20 or higher up is kEo and a lower one kUi.
uint16_t HANGUL_TestUiEo() {
  using namespace hangul_jamo_checks;
  TarvoBox b1;
  INK_GetByteBoundingBox(S().points, 1, N(), &b1);
  return Y(0) <= b1.top + 4 * (b1.bottom - b1.top) / 7 ? kEo : kUi;
}

// A bulge of about a fifth of the longer box side makes the line kEo: a side of 50 counts as 51,
// so 11 is enough and 10 is not.
uint16_t HANGUL_TestIEo(const TarvoBox& B) {
  using namespace hangul_jamo_checks;
  const int n = N();
  if (n <= 2) return kI;
  const Far f = Farthest(0, n - 1, 1);
  if (!f.found) return kI;
  return std::max(B.right - B.left, B.bottom - B.top) + 1 <= 5 * f.distance ? kEo : kI;
}

// Reads the 16-bit ink, not S. working must not be null and stroke 1 needs a point, since
// strokeEnd[1] - 1 is used as an index.
int HANGUL_TestStrokeSlope(const TarvoWorkInk* working) {
  using namespace hangul_jamo_checks;
  const INK_POINT a = working->points[0];
  const INK_POINT b = working->points[working->strokeEnd[1] - 1];
  return SlopeClass(b.x - a.x, b.y - a.y);
}

// kGiyeok needs a first arm running right and a second arm dropping, both by at least 30 percent
// of m and nearly straight. A u of kEo is checked on the first arm alone, a u of kU on the second,
// and kGiyeok on both.
uint16_t HANGUL_TestGiyeokUEo(uint16_t u, int m) {
  using namespace hangul_jamo_checks;
  const int n = N();
  if (n < 2) return kGiyeok;
  const Far fi = Farthest(0, n - 1, 1);
  const int i = fi.found ? fi.index : 0;
  const int j = n < 4 ? n - 1 : Extreme(n - 3, n - 1, 140, 0);
  if (u == kGiyeok || u == kEo) {
    const Far f = Farthest(0, i, 0);
    const int w = X(i) - X(0);
    if (10 * w < 3 * m || 2 * w <= 9 * (f.found ? f.distance : 0)) return kEo;
  }
  if (u == kU || u == kGiyeok) {
    const Far f = Farthest(i, j, 0);
    const int h = Y(j) - Y(i);
    if (10 * h < 3 * m) return kU;
    if (9 * (f.found ? f.distance : 0) < 2 * h) return kGiyeok;
    return kU;
  }
  return kGiyeok;
}

// A corner with a positive cross product and a turn of 5 to 120 is kO at once. After that u picks
// the arms to measure: the first for kO, the second for kA, and both for kNieun, which has to hold
// against either vowel.
uint16_t HANGUL_TestNieunOA(uint16_t u) {
  using namespace hangul_jamo_checks;
  const int n = N();
  if (n < 3) return kNieun;
  const Far fi = Farthest(0, n - 1, 0);
  const int i = fi.found ? fi.index : n / 2;
  const int a = n < 4 ? 0 : Extreme(0, 2, 150, 1);
  const int b = n < 4 ? n - 1 : Extreme(n - 3, n - 1, 120, 1);
  if (i >= 1 && i + 1 < n && Cross(p(i - 1), p(i), p(i + 1)) > 0) {
    const int t = GEOM_GetTurnAngle(p(i - 1), p(i), p(i + 1));
    if (t >= 5 && t <= 120) return kO;
  }
  if (u == kNieun || u == kO) {
    const Far f = Farthest(a, i, 1);
    const int d = f.found ? f.distance : 0;
    const int h = Y(i) - Y(a);
    if (2 * h <= 9 * d) return kO;
    // The start must lie right of the point two fifths of the way from the corner to the end: with
    // X(i) 10 and X(b) 40 that point is 22, so 23 passes.
    if (h <= 10 * d && 3 * X(i) + 2 * X(b) < 5 * X(a)) return kO;
  }
  if (u == kA || u == kNieun) {
    const Far f = Farthest(i, b, 1);
    if (!f.found) return kNieun;
    const int w = X(b) - X(i);
    // For a width of 45 a bulge up to 4 is kNieun and one from 10 up is kA. From 5 to 9 the height
    // of the end point decides.
    if (9 * f.distance < 2 * w) {
      if (10 * f.distance < w) return kNieun;
      return 3 * Y(i) + 2 * Y(a) <= 5 * Y(b) ? kNieun : kA;
    }
    return kA;
  }
  return kNieun;
}

// kSiot needs a bulge of 16 percent of m between the two turns: for m 50 a distance of 8 is enough
// and 7 is kO.
uint16_t HANGUL_TestOSiot1(uint16_t, int m) {
  using namespace hangul_jamo_checks;
  const int n = N();
  if (n <= 2) return kO;
  const int a = Extreme(1, n - 2, 135, 0);
  const int b = Extreme(a + 1, n - 1, 70, 1);
  const Far f = Farthest(a, b, 1);
  if (!f.found) return kO;
  return 25 * f.distance < 4 * m ? kO : kSiot;
}

// Compares two cross products, each relative to its own base length, by multiplying crosswise, so
// a zero length is never a divisor. A tie gives kO.
uint16_t HANGUL_TestOSiot2(uint16_t u) {
  using namespace hangul_jamo_checks;
  const int n = N();
  if (n <= 2 || St(1) <= 0 || St(2) <= 2) return u;
  const int a = Extreme(1, St(1) - 1, 0, 0);
  const int b = Extreme(St(1), St(2) - 2, 90, 0);
  const Point8 L = p(n - 1);
  return Cross(p(0), p(b), p(a)) * Dist(L, p(b)) <= Cross(p(b), p(a), L) * Dist(p(0), p(a)) ? kO : kSiot;
}

uint16_t HANGUL_TestEuNieun(uint16_t, int m) {
  using namespace hangul_jamo_checks;
  const int n = N();
  if (n < 2) return kEu;
  const int a = Extreme(0, 1, 40, 1);
  const int b = n == 2 ? 1 : Extreme(n - 2, n - 1, 90, 1);
  const Far f = Farthest(a, b, 0);
  if (!f.found) return kEu;
  return 10 * f.distance > m ? kNieun : kEu;
}

// Reads the turning record, which must have been fitted too. For a chord L of 100 a bulge from 21
// is kGiyeok and one up to 11 is kEu; 12 to 20 depends on the direction back to the start, where
// 150 to 190 returns u as undecided.
uint16_t HANGUL_TestEuGiyeok(uint16_t u) {
  using namespace hangul_jamo_checks;
  const FeaturePointRecord& T = gHangulTurningRecord;
  const int n = T.pointCount;
  if (n < 2) return kEu;
  const int L = GEOM_GetDistance(T.points[0], T.points[n - 1]);
  uint16_t i = 0, d = 0;
  if (!GEOM_FindFarthestPoint(T.points, 0, static_cast<int16_t>(n - 1), 1, &i, &d)) return kEu;
  if (L < 5 * d) return kGiyeok;
  const int a = GEOM_GetAngle5(T.points[i], T.points[0]);
  if (a < 191 && 3 * L <= 25 * d) return a > 149 ? u : kGiyeok;
  return kEu;
}

uint16_t HANGUL_TestRieulEu() {
  using namespace hangul_jamo_checks;
  const TarvoBox b = StrokeBox(0);
  return b.right - b.left <= 5 * (b.bottom - b.top) ? kRieul : kEu;
}

// 1 means that neither side of the box is more than five times the other, so the stroke is no
// plain bar in either direction.
int HANGUL_TestFirstStrokeBox() {
  using namespace hangul_jamo_checks;
  const TarvoBox b = StrokeBox(0);
  const int w = b.right - b.left, h = b.bottom - b.top;
  if (5 * h < w) return 2;
  return h <= 5 * w ? 1 : 2;
}

// Rejects tall thin strokes alone; a wide flat one still answers 1, unlike in
// HANGUL_TestFirstStrokeBox.
int HANGUL_TestFirstStrokeNarrow() {
  using namespace hangul_jamo_checks;
  const TarvoBox b = StrokeBox(0);
  return b.bottom - b.top <= 5 * (b.right - b.left) ? 1 : 2;
}

int HANGUL_TestFirstStrokeSlope() {
  using namespace hangul_jamo_checks;
  return SlopeClass(X(St(1) - 1) - X(0), Y(St(1) - 1) - Y(0));
}

// Depends on direction classes refreshed after the fit. Counts of 5 and 3 still balance, 6 and 3
// do not.
int HANGUL_TestSegmentBalance() {
  using namespace hangul_jamo_checks;
  int h = 0, v = 0;
  for (int i = 0; i < N(); ++i) {
    h += S().direction[i] == 1;
    v += S().direction[i] == 2;
  }
  return std::abs(h - v) <= 2 ? 1 : 2;
}

int HANGUL_TestATieut() {
  using namespace hangul_jamo_checks;
  const TarvoBox b = StrokeBox(0);
  return b.right / 2 <= X(St(2) - 1) ? 1 : 2;
}

int HANGUL_TestSecondStrokeRun() {
  using namespace hangul_jamo_checks;
  const int last = St(2) - 1;
  int i = 0;
  for (int k = last; k > St(1); --k) {
    if (X(k) < X(k - 1)) {
      i = k;
      break;
    }
  }
  return X(last) - X(i) > 40 ? 1 : 2;
}

uint16_t HANGUL_TestWiChieut() {
  using namespace hangul_jamo_checks;
  return Y(St(2)) <= Y(St(1)) ? kWi : kChieut;
}

// Three strokes are judged by how far right of the second the third starts, in percent of the
// first one's length: for a length of 50, 3 to the right gives 6 and kYu, 8 to the left gives -16
// and kJieut. In between, strokes of similar direction count as kYu.
uint16_t HANGUL_TestYuJieut(uint16_t u) {
  using namespace hangul_jamo_checks;
  if (Strokes() == 3) {
    const int L = Dist(p(0), p(St(1) - 1));
    if (L == 0) return u;
    const int q = (X(St(2)) - X(St(1))) * 100 / L;
    if (q <= -16) return kJieut;
    if (q > 5) return kYu;
    return std::abs(Dir(p(St(1)), p(St(2) - 1)) - Dir(p(St(2)), p(St(3) - 1))) < 56 ? kYu : kJieut;
  }
  if (Strokes() == 2) {
    const int a = Extreme(1, St(1) - 1, 120, 1);
    const int L = Dist(p(0), p(a));
    if (L == 0) return u;
    // Dividing by L squared makes the offset of stroke 2's start from the line through the turn
    // relative to L, so ink size drops out. With L 40 a product of 80 gives 5, just past the kYu
    // range.
    const int q = Cross(p(a), p(St(1)), p(0)) * 100 / (L * L);
    if (q < 5) return kYu;
    if (q < 41) {
      const int c = Extreme(St(1), (St(1) + St(2)) / 2, 15, 1);
      if (Dir(p(a), p(0)) - Dir(p(St(2) - 1), p(c)) > 80) return kYu;
    }
    return kJieut;
  }
  return u;
}

// A bulge of the third stroke over 60 percent of the first one's length, 31 for a length of 50, or
// a direction above 155 is kPieup. Otherwise 145 to 155 keeps u and less is kYu.
uint16_t HANGUL_TestYuPieup(uint16_t u) {
  using namespace hangul_jamo_checks;
  if (Strokes() < 3) return u;
  const Far f = Farthest(St(2), St(3) - 1, 0);
  if (!f.found) return kYu;
  const int L = Dist(p(0), p(St(1) - 1));
  const int a = Dir(p(St(3) - 1), p(f.index));
  if (3 * L < 5 * f.distance || a > 155) return kPieup;
  if (a > 144) return u;
  return kYu;
}

// The first code and the stroke count choose the test, and the tests for two or more strokes also
// need bit 0 of aux. Only the feature record is fitted, as these tests read nothing else.
void HANGUL_CheckConsonantJamo(const TarvoContext* context, TarvoResultList* list, TarvoWorkInk*,
                               const TarvoBox& box) {
  using namespace hangul_jamo_checks;
  if (list->count < 1) return;
  const uint16_t u = list->entries[0].code;
  const uint16_t f = list->entries[0].aux;
  const int k = Strokes();
  HANGUL_FitToInkAspect(gHangulFeatureRecord.points, gHangulFeatureRecord.pointCount, box);
  const TarvoBox B = RecordBox();
  uint16_t r;
  if ((u == kRieul || u == kDigeut) && k == 1) {
    r = HANGUL_TestRieulDigeutJamo(u);
  } else if ((u == kRieul || u == kTieut) && k >= 2 && (f & 1) != 0) {
    r = HANGUL_TestRieulTieutJamo(u, B);
  } else if (u == kSiot && k == 2 && (f & 1) != 0) {
    HANGUL_TestSiotStrokes(list);
    return;
  } else {
    return;
  }
  // The verdict must already stand somewhere in the list, so a test can reorder the candidates but
  // not bring in a new code.
  if (r != u && r != 0 && HANGUL_HasCandidate(list, r)) CAND_Insert(list, r, context->candidateLimit);
}

// working must not be null: its stroke count, not the record's, selects the test.
void HANGUL_CheckVowelJamo(const TarvoContext* context, TarvoResultList* list, TarvoWorkInk* working,
                           const TarvoBox& box) {
  using namespace hangul_jamo_checks;
  if (list->count < 1) return;
  const uint16_t u = list->entries[0].code;
  const uint16_t f = list->entries[0].aux;
  Fit(working, box, true, true);
  const TarvoBox B = RecordBox();
  const int k = working->strokeCount;
  uint16_t r;
  bool slope = false;
  if (u == kO || u == kA) {
    r = HANGUL_TestOA(u);
  } else if (u == kEo || u == kU) {
    r = HANGUL_TestEoU(u);
  } else if (u == kE && k >= 2) {
    r = HANGUL_TestEWi();
  } else if (u == kYeo && k >= 2) {
    r = HANGUL_TestYeoWi();
  } else if (u == kYu && k >= 2) {
    r = HANGUL_TestYuWi();
  } else if (u == kUi) {
    r = HANGUL_TestUiEo();
  } else if (u == kI && k == 1) {
    // With bit 0 of aux clear only the slope is asked. With it set the bulge comes first, and a
    // bulged line goes on to HANGUL_TestEoU, which can also turn it into kU; a line still read as
    // kI is then tested for slope.
    if ((f & 1) == 0) {
      if (HANGUL_TestStrokeSlope(working) != 1) return;
      r = kEu;
      slope = true;
    } else {
      r = HANGUL_TestIEo(B);
      if (r == kEo) r = HANGUL_TestEoU(kEo);
      if (r == kI || r == 0) {
        if (HANGUL_TestStrokeSlope(working) == 1) {
          r = kEu;
          slope = true;
        }
      }
    }
  } else {
    return;
  }
  if ((r != u && r != 0) || slope) {
    if (r != u && HANGUL_HasCandidate(list, r)) CAND_Insert(list, r, context->candidateLimit);
  }
}

// A vowel at the head of the list is challenged by the consonant c, a consonant by the vowel v. r
// stays 0 while the first code holds or the pair has no test. s matters just for kO against kSiot.
void HANGUL_ResolveJamoKind(const TarvoContext* context, TarvoResultList* list, uint16_t c, uint16_t v, int s,
                            TarvoWorkInk* working, const TarvoBox& box) {
  using namespace hangul_jamo_checks;
  if (list->count < 1 || working == nullptr) return;
  const uint16_t u = list->entries[0].code;
  Fit(working, box, true, true);
  // The classes must be computed after the fit, because new proportions can change a segment's
  // direction.
  HANGUL_ClassifySegments(&gHangulFeatureRecord, gHangulFeatureRecord.direction);
  const TarvoBox B = RecordBox();
  const int m = std::max(B.right - B.left, B.bottom - B.top) + 1;
  const int k = Strokes();
  uint16_t r = 0;
  switch (u) {
    case kYu:
      if (c == kJieut && k >= 2) r = HANGUL_TestYuJieut(kYu);
      else if (c == kPieup && k == 3) r = HANGUL_TestYuPieup(kYu);
      break;
    case kYeo:
      if (c == kTieut && k >= 3 && HANGUL_TestFirstStrokeNarrow() == 1) r = kTieut;
      break;
    case kU:
    case kEo:
      if (c == kGiyeok && HANGUL_TestGiyeokUEo(u, m) == kGiyeok) r = kGiyeok;
      break;
    case kWi:
      if (c == kChieut && working->pointCount >= 3) r = HANGUL_TestWiChieut();
      break;
    case kO:
      if (c == kSiot && s < 100 && (k == 1 || k == 2)) {
        const uint16_t t = k == 1 ? HANGUL_TestOSiot1(kO, m) : HANGUL_TestOSiot2(kO);
        if (t == kSiot) r = kSiot;
      } else if (c == kNieun && HANGUL_TestNieunOA(kO) == kNieun) {
        r = kNieun;
      }
      break;
    case kAe:
      if (c == kMieum && HANGUL_TestSecondStrokeRun() == 1) r = kNieun;
      break;
    case kA:
      if (c == kSiot && HANGUL_TestFirstStrokeSlope() == 1) r = kSiot;
      else if (c == kJieut && HANGUL_TestSegmentBalance() == 1) r = kJieut;
      else if (c == kKieuk && HANGUL_TestFirstStrokeNarrow() == 1) r = kKieuk;
      else if (c == kTieut && HANGUL_TestATieut() == 1) r = kTieut;
      else if (c == kNieun && HANGUL_TestNieunOA(kA) == kNieun) r = kNieun;
      break;
    case kNieun:
      // A verdict for either vowel promotes v, even when the test named the other one. The kGiyeok
      // case treats kU and kEo the same way.
      if ((v == kO || v == kA) && HANGUL_TestNieunOA(kNieun) != kNieun) r = v;
      break;
    case kRieul:
    case kDigeut:
      if (v == kEu && HANGUL_TestRieulEu() == kEu) r = kEu;
      break;
    case kSiot:
      if (v == kO && (k == 1 || k == 2)) {
        const uint16_t t = k == 1 ? HANGUL_TestOSiot1(kSiot, m) : HANGUL_TestOSiot2(kSiot);
        if (t != kSiot) r = kO;
      }
      break;
    case kI:
      if ((c == kDigeut || c == kRieul) && HANGUL_TestFirstStrokeBox() == 1) r = c;
      break;
    case kGiyeok:
      if (k == 1 && (v == kU || v == kEo) && HANGUL_TestGiyeokUEo(kGiyeok, m) != kGiyeok) r = v;
      break;
    case kEu:
      if (c == kGiyeok && HANGUL_TestEuGiyeok(kEu) == kGiyeok) r = kGiyeok;
      else if (c == kNieun && HANGUL_TestEuNieun(kEu, m) == kNieun) r = kNieun;
      break;
    default:
      break;
  }
  if (r == 0 || r == u) return;
  if (HANGUL_HasCandidate(list, r)) CAND_Insert(list, r, context->candidateLimit);
}

}  // namespace tarvo
