// Katakana decision rules and the katakana fine classification: for the
// first katakana candidate of the kana list, the rules that its template
// enables settle a confusion with a look-alike from the shape of the ink.
#include "hwr/src/tarvo/common/kana_rules.h"

namespace tarvo {

using namespace kana_rules;

namespace {

// Unicode code points of the full-size unvoiced katakana that have a case below. Small and voiced
// forms lie between them in the same block and reach the default branch of the classifier.
constexpr uint16_t kKataA = 0x30A2, kKataI = 0x30A4, kKataU = 0x30A6, kKataE = 0x30A8,
                   kKataO = 0x30AA;
constexpr uint16_t kKataKa = 0x30AB, kKataKi = 0x30AD, kKataKu = 0x30AF, kKataKe = 0x30B1,
                   kKataKo = 0x30B3;
constexpr uint16_t kKataSu = 0x30B9, kKataSe = 0x30BB, kKataSo = 0x30BD, kKataChi = 0x30C1,
                   kKataTsu = 0x30C4;
constexpr uint16_t kKataTe = 0x30C6, kKataTo = 0x30C8, kKataNa = 0x30CA, kKataNi = 0x30CB,
                   kKataNu = 0x30CC;
constexpr uint16_t kKataHa = 0x30CF, kKataHi = 0x30D2, kKataFu = 0x30D5, kKataHe = 0x30D8,
                   kKataMa = 0x30DE;
constexpr uint16_t kKataMi = 0x30DF, kKataMe = 0x30E1, kKataMo = 0x30E2, kKataYa = 0x30E4,
                   kKataYu = 0x30E6;
constexpr uint16_t kKataRa = 0x30E9, kKataRi = 0x30EA, kKataRu = 0x30EB, kKataRe = 0x30EC,
                   kKataRo = 0x30ED;
constexpr uint16_t kKataWa = 0x30EF, kKataWi = 0x30F0, kKataWe = 0x30F1, kKataWo = 0x30F2,
                   kKataN = 0x30F3;
constexpr uint16_t kKataIter = 0x30FD;

// Direction of a chord measured from the horizontal, 0..90.
int kana_kata_Deviation(int t) {
  // Folds a direction and its reverse onto one value: 350 becomes 10, 200 becomes 20, 100 becomes
  // 80, and 270 stays at 90.
  const int u = t > 270 ? 360 - t : t;
  return u > 180 ? u - 180 : std::min(u, 180 - u);
}

}  // namespace

// Works from the stroke boxes alone, so the shapes are not needed, and it has no undecided answer.
uint16_t KANA_DecideKataHaHe(const STROKE_DATA* data, const STROKE_SHAPE*) {
  const int r = RightStroke(data);
  const STROKE_ITEM& R = data->udStroke[r];
  const STROKE_ITEM& L = data->udStroke[Other(r)];
  // The gap between the boxes counts when it reaches a quarter of the right stroke's width: width
  // 40 with gap 10 passes, gap 9 does not. Overlapping boxes make the gap negative, so they fall
  // through to the next test.
  if (R.nWidth <= 4 * (R.nMinX - L.nMaxX)) return kKataHa;
  // Compares the width with the difference between the two top edges. Width 40 gives ヘ at a
  // difference of 13 (39) and ハ at 14 (42).
  if (R.nWidth > 3 * std::abs(R.nMinY - L.nMinY)) return kKataHe;
  return kKataHa;
}

// Looks on the right stroke for a FarR bend that follows the first FarL bend. A second FarL bend,
// if there is one, ends that search, so ink after it cannot pass for the shoulder of ケ.
uint16_t KANA_DecideKataKuKe2(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& P = shapes[RightStroke(data)];
  const Far p = FarL(P, 0, 11);
  if (!p.found) return k;
  const Far q = FarL(P, p.i, 11);
  const Far r = FarR(P, p.i, q.found ? q.i : 11);
  if (!r.found) return kKataKu;
  // ケ needs both a depth of at least 7 and a bend whose Y is at most 64.
  if (Y(P, r.i) > 64 || r.d < 7) return kKataKu;
  return kKataKe;
}

// Takes the part of the stroke after index a and asks whether a FarR bend comes before the next
// FarL bend. With depth 10 or more and Y up to 69 it is ア, otherwise フ. There is no undecided
// answer, so callers pass no default.
uint16_t KANA_DecideKataAFu(const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int a = Hi(S1, 2, 6, 120);
  const Far p = FarL(S1, a + 2, 11);
  const Far q = FarR(S1, a, p.found ? p.i : 11);
  if (!q.found || Y(S1, q.i) > 69 || q.d < 10) return kKataFu;
  return kKataA;
}

// Two tests in order: the horizontal distance between the stroke starts, then the FarR bend of the
// second stroke. The default comes back when the second stroke has no FarL bend to end the search,
// or when the depth is 5 to 8.
uint16_t KANA_DecideKataTsuWa(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE &S1 = shapes[0], &S2 = shapes[1];
  if (X(S2, 0) - X(S1, 0) < 18) return kKataWa;
  const Far p = FarL(S2, 1, 8);
  if (!p.found) return k;
  const Far d = FarR(S2, 0, p.i);
  if (!d.found || d.d < 5) return kKataWa;
  if (d.d < 9) return k;
  return kKataTsu;
}

// Measures how deep the stroke turns back after its FarR bend. A depth up to 9 is レ, 16 or more is
// ト, and 10 to 15 keeps the caller's code.
uint16_t KANA_DecideKataToRe(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S1 = shapes[0];
  const Far p = FarR(S1, 0, 11);
  if (!p.found) return k;
  const Far d = FarL(S1, p.i, 11);
  if (!d.found || d.d <= 9) return kKataRe;
  if (d.d < 16) return k;
  return kKataTo;
}

// A FarR bend that is missing or shallower than 5 means ト. For ヒ the bend must be deeper than 13
// and have a Y of at least 51; what remains keeps the default.
uint16_t KANA_DecideKataToHi(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int t = Top(S1, 0, 3), r = Right(S1, 8, 11);
  const Far p = FarR(S1, t, r);
  if (!p.found || p.d < 5) return kKataTo;
  if (Y(S1, p.i) < 51) return k;
  if (p.d > 13) return kKataHi;
  return k;
}

// The right stroke decides alone: a FarR depth of 21 or more between its top and its right end is
// ル, and anything less is ハ.
uint16_t KANA_DecideKataHaRu(const STROKE_DATA* data, const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& P = shapes[RightStroke(data)];
  const Far d = FarR(P, Top(P, 0, 4), Right(P, 8, 11));
  if (!d.found || d.d < 21) return kKataHa;
  return kKataRu;
}

// Depth settles the clear cases: under 1 is ソ and over 15 is ク. For 1 to 15 the direction of the
// opening part from point 0 to point a decides, with 265 to 280 left undecided.
uint16_t KANA_DecideKataKuSo(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int a = Lo(S1, 0, 3, 150);
  // With a at 0 the opening chord used for the angle below would have no length.
  if (a == 0) return k;
  const int b = Hi(S1, a + 1, 8, 134);
  const Far d = FarL(S1, a, b);
  if (!d.found || d.d < 1) return kKataSo;
  if (d.d > 15) return kKataKu;
  const int t = Angle(Pt(S1, 0), Pt(S1, a));
  if (t < 265) return kKataKu;
  if (t < 281) return k;
  return kKataSo;
}

// Follows the stroke through a FarL bend and then a FarR bend, and judges the direction of the
// tail after the second one. If either bend is missing, or the second is shallower than 5, there
// is no tail to judge and the default stands.
uint16_t KANA_DecideKataAMa1(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int a = Lo(S1, 0, 3, 90), b = Lo(S1, 8, 11, 0);
  const Far p = FarL(S1, a, b);
  if (!p.found) return k;
  const Far q = FarR(S1, p.i, b);
  if (!q.found || q.d < 5) return k;
  const int t = Angle(Pt(S1, q.i), Pt(S1, b));
  if (t > 292) return kKataMa;
  if (t < 286) return kKataA;
  // Tail directions from 286 to 292 are ambiguous, so the curvature of the tail decides: a FarL
  // depth over 4 is ア, while a straighter tail is マ.
  const Far d2 = FarL(S1, q.i, b);
  if (!d2.found) return kKataMa;
  return d2.d > 4 ? kKataA : kKataMa;
}

// Decides from the slope of the second stroke, and then from how far it differs from the slope of
// the first. The default is returned for a difference of 15 to 30 degrees.
uint16_t KANA_DecideKataNiN(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE &S1 = shapes[0], &S2 = shapes[1];
  const Far f = FarR(S2, 0, 6);
  const int p = f.found ? f.i : 0;
  // In both cases s is the point after p, so the right end is searched beyond the start of the
  // chord.
  const int s = f.found ? f.i + 1 : 1;
  const int r = Right(S2, s, 11);
  if (X(S2, r) - X(S2, p) <= 9) return kKataNi;
  // Both chords are measured from right to left, which places a level stroke near 180 and keeps
  // the subtraction below away from the jump between 359 and 0.
  const int t2 = Angle(Pt(S2, r), Pt(S2, p));
  if (t2 > 222) return kKataN;
  const int l = Left(S1, 0, 11), r1 = Right(S1, 0, 11);
  if (X(S1, r1) - X(S1, l) < 5) return kKataN;
  const int t1 = Angle(Pt(S1, r1), Pt(S1, l));
  // With t1 at 180, t2 at 190 is ニ, 200 is undecided and 215 is ン. A first stroke outside 135 to
  // 240 is too far from level to serve as a reference.
  if (t1 < 135 || t1 > 240 || t2 - t1 > 30) return kKataN;
  if (t2 - t1 < 15) return kKataNi;
  return k;
}

// The slope of the lower stroke decides when it is clear: under 159 is マ and over 179 is コ.
// Between those values it is compared with the slope of the top bar, which allows for tilted
// writing.
uint16_t KANA_DecideKataKoMa(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k) {
  const int top = TopStroke(data);
  const STROKE_SHAPE &T = shapes[top], &O = shapes[Other(top)];
  const int l = Left(O, 0, 5), r = Right(O, 6, 11);
  const int t = Angle(Pt(O, r), Pt(O, l));
  if (t < 159) return kKataMa;
  if (t > 179) return kKataKo;
  const int l2 = Left(T, 0, 3);
  const int e = Hi(T, l2 + 1, 8, 120);
  const int tT = Angle(Pt(T, e), Pt(T, l2));
  // A bar angle under 90 lies on the other side of the wrap from 360 to 0, so the difference below
  // would be meaningless.
  if (tT < 90) return k;
  // With t at 165, a bar at 180 differs by 15 and gives コ, 184 differs by 19 and is undecided, and
  // 190 differs by 25 and gives マ.
  if (tT - t < 17) return kKataKo;
  if (tT - t > 20) return kKataMa;
  return k;
}

// Compares how far the lower stroke reaches to each side of the descending part of the top stroke,
// the line from e to b.
uint16_t KANA_DecideKataKoYu(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k) {
  const int top = TopStroke(data);
  const STROKE_SHAPE &T = shapes[top], &O = shapes[Other(top)];
  const int l = Left(O, 0, 5), r = Right(O, 6, 11);
  const int e = Hi(T, 2, 9, 125);
  const int b = Bottom(T, e + 1, 11);
  // c1 and c2 are triangles on the same base, the line from e to b, so their ratio is the ratio of
  // the two end distances. The base is given in opposite order, so both are positive when the ends
  // lie on opposite sides.
  const int c1 = Cross(Pt(T, e), Pt(O, r), Pt(T, b));
  if (c1 < 1) return kKataKo;
  const int c2 = Cross(Pt(T, b), Pt(O, l), Pt(T, e));
  if (c2 < 1) return k;
  // With c1 at 21, c2 below 60 is ユ, 60 to 70 is undecided and 71 or more is コ.
  if (7 * c2 < 20 * c1) return kKataYu;
  if (3 * c2 <= 10 * c1) return k;
  return kKataKo;
}

// Measures how far the start of the second stroke lies from the chord between its FarR bend and
// its right end. A distance of 5 or more is ヰ; without a bend of depth 5 the stroke counts as a
// plain bar, which is キ.
uint16_t KANA_DecideKataKiWi(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S2 = shapes[1];
  const int r = Right(S2, 6, 11);
  const Far p = FarR(S2, 0, r);
  if (!p.found || p.d < 5) return kKataKi;
  const int c = Cross(Pt(S2, r), Pt(S2, p.i), Pt(S2, 0));
  const int L = Dist(Pt(S2, p.i), Pt(S2, r));
  // Cross divided by the chord length is a distance, so a chord of zero length must leave before
  // the division.
  if (L == 0) return k;
  return c / L < 5 ? kKataKi : kKataWi;
}

// Checks whether the third stroke starts clear of the first one, by the distance of its top from
// the first stroke's chord.
uint16_t KANA_DecideKataKiChi(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE &S1 = shapes[0], &S3 = shapes[2];
  const int l = Left(S1, 0, 11), r = Right(S1, 0, 11), t = Top(S3, 0, 3);
  const int L = Dist(Pt(S1, l), Pt(S1, r));
  if (L == 0) return k;
  const int c = Cross(Pt(S1, l), Pt(S3, t), Pt(S1, r));
  // The integer division drops the fraction: for a chord of 50, a product of 399 gives 7 and チ,
  // while 400 gives 8 and キ. A product below 1 means the top is on the wrong side or on the line.
  if (c < 1 || c / L < 8) return kKataChi;
  return kKataKi;
}

// Height of the top point over the chord between the two ends: 11 or more is ヘ, less is ヽ. When
// the top is the first point there is no rising part, and the answer is ヽ at once.
uint16_t KANA_DecideKataHeIter(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int t = Top(S1, 0, 7);
  if (t == 0) return kKataIter;
  const int c = Cross(Pt(S1, 0), Pt(S1, t), Pt(S1, 11));
  if (c < 1) return kKataIter;
  const int L = Dist(Pt(S1, 0), Pt(S1, 11));
  if (L == 0) return k;
  return c / L < 11 ? kKataIter : kKataHe;
}

// A steep enough top stroke gives ヤ directly; otherwise the lengths of the two descending parts
// below the bar are compared.
uint16_t KANA_DecideKataKaYa(const STROKE_DATA* data, const STROKE_SHAPE* shapes) {
  const int top = TopStroke(data);
  const STROKE_SHAPE &T = shapes[top], &O = shapes[Other(top)];
  const int a = Hi(O, 0, 3, 30);
  const int b = Hi(O, a + 1, 7, 135);
  const int bT = Bottom(T, 9, 11), tT = Top(T, 0, 3), bO = Bottom(O, 9, 11);
  if (Angle(Pt(T, tT), Pt(T, bT)) > 280) return kKataYa;
  // Both products use the bar from a to b as base, so they compare distances from it. It is ヤ when
  // the other stroke reaches less than two thirds as far as the top stroke: 20 against 31 passes,
  // 20 against 30 does not.
  if (3 * Cross(Pt(O, b), Pt(O, bO), Pt(O, a)) < 2 * Cross(Pt(O, b), Pt(T, bT), Pt(O, a)))
    return kKataYa;
  return kKataKa;
}

// Finds where the second stroke cuts the main part of the first one and judges by what sticks out
// at the crossing. The default is used only where a needed length is zero.
uint16_t KANA_DecideKataSuNuMa2(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE &S1 = shapes[0], &S2 = shapes[1];
  const int a1 = Hi(S1, 0, 6, 120), b1 = Lo(S1, 9, 11, 120);
  const int a2 = Hi(S2, 0, 5, 18), b2 = Lo(S2, 9, 11, 30);
  int ti = -1, tj = -1;
  // Stops at the first segment of the first stroke that is cut. The inner break leaves the j loop
  // and the test on ti ends the outer one, so ti and tj are set together or both stay at -1.
  for (int i = a1; i < b1 && ti < 0; ++i) {
    for (int j = a2; j < b2; ++j) {
      if (GEOM_SegmentsIntersect(Pt(S1, i), Pt(S1, i + 1), Pt(S2, j), Pt(S2, j + 1))) {
        ti = i;
        tj = j;
        break;
      }
    }
  }
  const int L2 = Dist(Pt(S2, a2), Pt(S2, b2));
  if (ti < 0) {
    if (L2 == 0) return k;
    // Without a crossing, the signed distance from the end of the first stroke to the second
    // stroke's chord decides. Division truncates toward zero, so anything down to just above -14
    // still counts as -13 and gives マ.
    return Cross(Pt(S2, b2), Pt(S2, a2), Pt(S1, b1)) / L2 >= -13 ? kKataMa : kKataSu;
  }
  const int lj = Dist(Pt(S2, tj), Pt(S2, tj + 1));
  if (L2 == 0 || lj == 0) return k;
  const int e = Cross(Pt(S2, tj + 1), Pt(S1, b1), Pt(S2, tj)) / lj;
  // The first stroke ends close behind the crossing: e is its overhang, and under a seventh of its
  // length means マ. For a length of 70 an overhang of 9 passes and 10 does not.
  if (e >= 0 && 7 * e < Dist(Pt(S1, a1), Pt(S1, b1))) return kKataMa;
  const int li = Dist(Pt(S1, ti), Pt(S1, ti + 1));
  if (li == 0) return k;
  const int f = Cross(Pt(S1, ti + 1), Pt(S2, a2), Pt(S1, ti)) / li;
  // f is the overhang of the second stroke's start past the first stroke. ス allows at most 11 and
  // less than a fifth of L2: with L2 at 50, 9 is ス and 10 is ヌ. A negative f also gives ヌ.
  if (f < 0 || f > 11 || 5 * f >= L2) return kKataNu;
  return kKataSu;
}

// Uses the first stroke alone: a FarL depth of 21 or more is ス, and a missing or shallower bend is
// ト.
uint16_t KANA_DecideKataSuTo(const STROKE_SHAPE* shapes) {
  const Far d = FarL(shapes[0], 0, 11);
  return !d.found || d.d < 21 ? kKataTo : kKataSu;
}

// Same test as for ス and ト, but the limit is 26: a first stroke that turns that deeply is ユ,
// otherwise ン.
uint16_t KANA_DecideKataYuN(const STROKE_SHAPE* shapes) {
  const Far d = FarL(shapes[0], 0, 11);
  return !d.found || d.d < 26 ? kKataN : kKataYu;
}

// Looks for a FarR bend between a and the next FarL bend, or up to b when there is none. A depth
// of 8 or more is ケ, less is ク.
uint16_t KANA_DecideKataKuKe1(const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int a = Hi(S1, 2, 8, 115);
  const int b = Lo(S1, a + 1, 11, 0);
  const Far p = FarL(S1, a + 2, b);
  const Far d = FarR(S1, a, p.found ? p.i : b);
  return !d.found || d.d < 8 ? kKataKu : kKataKe;
}

// Only the part of the stroke up to the index found by Hi is searched, so later ink cannot add to
// the depth. The limit for ク is 14.
uint16_t KANA_DecideKataKuFu(const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& S1 = shapes[0];
  const Far d = FarR(S1, 0, Hi(S1, 2, 8, 150));
  return !d.found || d.d < 14 ? kKataFu : kKataKu;
}

// Relates the depth of the FarR bend to the length of the span it lies in, so size has less
// influence. A depth under 6 is ユ outright.
uint16_t KANA_DecideKataYuWe(const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int a = Hi(S1, 2, 6, 120);
  // The span ends one point before the one that Hi finds.
  const int b = Hi(S1, 9, 11, 60) - 1;
  const Far d = FarR(S1, a, b);
  if (!d.found || d.d < 6) return kKataYu;
  // At depth 6 a span of 47 is ヱ and one of 48 is ユ.
  return Dist(Pt(S1, a), Pt(S1, b)) < 8 * d.d ? kKataWe : kKataYu;
}

// Depth of the FarR bend between the top and the right end: 29 or more is レ, otherwise ヽ.
uint16_t KANA_DecideKataReIter(const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& S1 = shapes[0];
  const Far d = FarR(S1, Top(S1, 0, 4), Right(S1, 8, 11));
  return !d.found || d.d < 29 ? kKataIter : kKataRe;
}

// Works on a single stroke whose tail may cross back over its own descending part. The depth of
// the FarL bend, the place of the crossing and the overhang beyond it are tested in that order.
// Several other rules link to it as their last stage.
uint16_t KANA_DecideKataSuNuMa1(const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int a = Hi(S1, 1, 4, 135);      // the upper-left corner
  const int b = Lo(S1, a + 1, 8, 115);  // the lower-right turn
  const int c = Hi(S1, b + 1, 11, 90);  // the highest point after it
  const Far q = FarL(S1, b, c);
  if (!q.found || q.d <= 9) return kKataMa;
  // Depths 10 to 14 are weak evidence of a tail that returns, so the tail must also climb at least
  // as high as the turn at b; otherwise it is マ.
  if (q.d < 15 && Y(S1, c) > Y(S1, b)) return kKataMa;
  // Without a descending part between a and b there is nothing for the tail to cross.
  if (b <= a) return kKataSu;
  Point8 x{};
  if (!Crossing(S1, a, b, S1, q.i, c, &x)) return kKataSu;
  // A crossing within the last quarter of the part from a to b is マ. For a length of 80, 19 from b
  // passes (76) and 20 does not.
  if (Dist(Pt(S1, b), Pt(S1, a)) > 4 * Dist(Pt(S1, b), x)) return kKataMa;
  const int e = Hi(S1, q.i - 1, q.i, 25);
  // The overhang from e to the crossing must stay under a fifth of the tail for ス: with a tail of
  // 60, 11 is ス and 12 is ヌ.
  return 5 * Dist(Pt(S1, e), x) < Dist(Pt(S1, e), Pt(S1, c)) ? kKataSu : kKataNu;
}

// Collects votes for ク and ワ from the slope of the left stroke, the turn in the right stroke, the
// height of that stroke's start and the proportions of the ink. A tie returns the default.
uint16_t KANA_DecideKataKuWa(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k) {
  const int right = RightStroke(data);
  const STROKE_SHAPE &R = shapes[right], &O = shapes[Other(right)];
  const int t = Top(O, 0, 11), b = Bottom(O, 0, 11);
  const int tO = Angle(Pt(O, t), Pt(O, b));
  if (tO < 181) return k;
  const Far pf = FarL(R, 0, 7);
  if (!pf.found) return k;
  const int p = pf.i;
  // Both neighbours of p are read, so p must be an inner point. Searching no further than 7 keeps
  // p + 1 within the twelve points.
  const int u = Turn(Pt(R, p - 1), Pt(R, p), Pt(R, p + 1));
  const int e = Lo(R, 0, p - 1, 50);
  int A = 1, B = 0, C = 0;
  // The turn must be sharper than 44 degrees before its bar is compared with the left stroke.
  // Otherwise the starting values stay, and A gives ク one vote when the left stroke is slanted.
  if (std::abs(u) > 44) {
    const int g = tO - Angle(Pt(R, p), Pt(R, e));
    // g is the angle between the left stroke and the bar. Under 70 it favours ク whatever the
    // slant, 83 or more gives ワ a vote, and 70 to 82 adds nothing for ワ.
    if (g < 70) {
      A = 2;
      C = 1;
    } else {
      B = g >= 83 ? 1 : 0;
    }
  }
  // With tO at 250 and g at 65, ku starts at 2 and wa can reach 1 at most, so ク wins. With tO at
  // 275 and g at 90, ku can reach 1 while wa is at least 2, so ワ wins.
  int ku = tO < 255 ? A : C;
  // One more vote for ク when e lies at least two fifths of the way down the left stroke. For a
  // stroke from Y 10 to 60 that begins at Y 30: 3 * 20 against 2 * 30.
  if (3 * (Y(R, e) - Y(O, t)) >= 2 * (Y(O, b) - Y(R, e))) ++ku;
  int wa = B;
  if (tO >= 271) ++wa;
  // Ink wider than four fifths of its height speaks for ワ.
  if (5 * data->nWidth > 4 * data->nHeight) ++wa;
  if (ku > wa) return kKataKu;
  if (wa > ku) return kKataWa;
  return k;
}

// Compares the parts of the second stroke to the left and right of the third one. If that is
// undecided the first stroke is tested with the same ratios, and the default is the last resort.
uint16_t KANA_DecideKataChiWo(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE &S1 = shapes[0], &S2 = shapes[1], &S3 = shapes[2];
  const int t3 = Top(S3, 0, 3), b3 = Bottom(S3, 6, 11), l2 = Left(S2, 0, 3), r2 = Right(S2, 6, 11);
  if (l2 >= r2) return kKataWo;
  Point8 x{};
  if (!Crossing(S2, l2, r2, S3, t3, b3, &x)) return kKataWo;
  const int A = Dist(Pt(S2, l2), x), B = Dist(Pt(S2, r2), x);
  // With a left part of 50, a right part of 21 or more is チ, 9 or less is ヲ, and 10 to 20 goes on
  // to the first stroke.
  if (5 * B > 2 * A) return kKataChi;
  if (5 * B < A) return kKataWo;
  const int l1 = Left(S1, 0, 3), r1 = Right(S1, 6, 11);
  Point8 x1{};
  if (l1 < r1 && Crossing(S1, l1, r1, S3, t3, b3, &x1)) {
    const int A1 = Dist(Pt(S1, l1), x1), B1 = Dist(Pt(S1, r1), x1);
    if (5 * B1 > 2 * A1) return kKataChi;
    if (5 * B1 < A1) return kKataWo;
    return k;
  }
  // The third stroke does not cross the first one, so the horizontal distances from its top to the
  // two ends of the first stroke stand in for the parts.
  const int a = X(S1, r1) - X(S3, t3), b = X(S3, t3) - X(S1, l1);
  if (5 * a > 2 * b) return kKataChi;
  if (5 * a < b) return kKataWo;
  return k;
}

// Picks the stroke nearer to horizontal and looks at which way it slopes. On a tie the second
// stroke is taken.
uint16_t KANA_DecideKataNaMe(const STROKE_SHAPE* shapes) {
  const int d1 = kana_kata_Deviation(Angle(Pt(shapes[0], 0), Pt(shapes[0], 11)));
  const int d2 = kana_kata_Deviation(Angle(Pt(shapes[1], 0), Pt(shapes[1], 11)));
  const STROKE_SHAPE& S = d1 < d2 ? shapes[0] : shapes[1];
  // Neither stroke is within 35 degrees of horizontal, so there is no crossbar as in ナ.
  if (std::min(d1, d2) > 35) return kKataMe;
  const int r = Right(S, 6, 11), l = Left(S, 0, 5);
  const int t = Angle(Pt(S, l), Pt(S, r));
  // The chord runs from left to right, so a level bar lies near 0 or 360 and gives ナ. Directions
  // 270 to 350 slope too much for a bar and give メ.
  return t >= 270 && t <= 350 ? kKataMe : kKataNa;
}

// Judges how far the first stroke turns back after its right end, measured from the chord l to r.
// If the last point is itself the right end there is no return, and the answer is エ.
uint16_t KANA_DecideKataEWe2(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE &S1 = shapes[0], &S2 = shapes[1];
  const int r = Right(S1, 8, 11);
  if (r == 11) return kKataE;
  const int l = Left(S1, 0, 3);
  const int c = Cross(Pt(S1, l), Pt(S1, r), Pt(S1, 11));
  if (c < 0) return kKataE;
  const int L = Dist(Pt(S1, l), Pt(S1, r));
  if (L == 0) return k;
  if (c / L < 5) return kKataE;
  if (c / L > 10) return kKataWe;
  // For a distance of 5 to 10 the horizontal reach of the hook is used, relative to the top of the
  // second stroke. With b at 30, a over 20 is エ, under 15 is ヱ, and 15 to 20 is undecided.
  const int t = Top(S2, 0, 3);
  const int a = X(S1, 11) - X(S2, t), b = X(S1, r) - X(S2, t);
  if (3 * a > 2 * b) return kKataE;
  if (b > 2 * a) return kKataWe;
  return k;
}

// Measures the return after the right end against the length of the bar. A return too shallow to
// measure, with depth 2 or less, keeps the default.
uint16_t KANA_DecideKataEWe1(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int l = Left(S1, 0, 3);
  const int r = Right(S1, l + 1, 8);
  const int b = Bottom(S1, r + 1, 11);
  const Far p = FarR(S1, r, b);
  if (!p.found || p.d <= 2) return k;
  const int c = Cross(Pt(S1, r), Pt(S1, p.i), Pt(S1, l));
  if (c < 1) return kKataE;
  const int L = Dist(Pt(S1, l), Pt(S1, r));
  if (L == 0) return k;
  // The quotient is a whole number of units, so a bar of 60 needs a distance of 8 for ヱ; 7 gives
  // 56 and エ.
  return L < 8 * (c / L) ? kKataWe : kKataE;
}

// ロ needs the first stroke to go on after e, to reach a Y of at least 70 at its left end, and to
// have that end on the negative side of the second stroke's chord. Failing one of these gives カ.
uint16_t KANA_DecideKataKaRo(const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE &S1 = shapes[0], &S2 = shapes[1];
  const int e = Hi(S1, 5, 11, 45);
  if (e == 11) return kKataKa;
  const int l = Left(S1, e, 11);
  if (Y(S1, l) < 70) return kKataKa;
  return Cross(Pt(S2, 0), Pt(S1, l), Pt(S2, 11)) < 0 ? kKataRo : kKataKa;
}

// Compares the opening bar from a to b with the position of c after it. A c that is too low, or
// too close to the line of the bar, gives イ.
uint16_t KANA_DecideKataIKu1(const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int a = Hi(S1, 0, 2, 0);
  const int b = Lo(S1, a + 1, 5, 135);
  const int c = Hi(S1, b + 1, b + 4, 165);
  // The limit is the point seven tenths of the way from a to b: with Y 10 and 50 it is 38, so a c
  // at 39 is イ.
  if (7 * Y(S1, b) + 3 * Y(S1, a) < 10 * Y(S1, c)) return kKataI;
  const int kk = Cross(Pt(S1, a), Pt(S1, c), Pt(S1, b));
  if (kk < 1) return kKataI;
  const int d = Dist(Pt(S1, a), Pt(S1, b));
  // The product is the bar length times the distance of c from it, so this asks whether that
  // distance is under a quarter of the bar, without dividing. For a bar of 40 a product of 399 is
  // イ and 400 is ク. The squares are taken in 64 bits to avoid overflow.
  if (static_cast<int64_t>(d) * d > 4 * static_cast<int64_t>(kk)) return kKataI;
  return kKataKu;
}

// Tests whether the second stroke starts above the bar of the first one. No crossing is ア, more
// than 6 from its top to the crossing is ヤ, and a shorter overhang is settled by the direction of
// its upper part.
uint16_t KANA_DecideKataAYa(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE &S1 = shapes[0], &S2 = shapes[1];
  const int t = Top(S2, 0, 3), l = Left(S1, 0, 3), r = Right(S1, 6, 11);
  if (l >= r) return kKataA;
  Point8 x{};
  if (!Crossing(S1, l, r, S2, t, 5, &x)) return kKataA;
  if (Dist(Pt(S2, t), x) > 6) return kKataYa;
  const int a = Angle5(Pt(S2, t), Pt(S2, 6));
  if (a > 280) return kKataYa;
  if (a < 260) return kKataA;
  return k;
}

// Compares the direction of the first short mark with that of the long part of the same stroke.
// The end of the mark is taken from the raw ink, because the twelve resampled points may miss the
// true turn.
uint16_t KANA_DecideKataSoRi(const STROKE_VIEW* view, const STROKE_DATA* data,
                             const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int a = Lo(S1, 0, 3, 150);
  if (a == 0) return k;
  const Raw raw = RawOf(view, 0);
  // An empty stroke has to leave here: the clamps below need an upper bound that is not negative,
  // and raw.p[0] is read later.
  if (raw.n < 1) return k;
  // The lowest raw point around the turn at a.
  const int from = std::clamp((Src(data, 0, a) + Src(data, 0, a - 1)) / 2, 0, raw.n - 1);
  // The window runs half way to each neighbouring shape point. For raw indices 10, 20 and 32 it
  // covers 15 to 26. Since a is not 0 here, a - 1 is a valid index.
  const int to = std::clamp((Src(data, 0, a) + Src(data, 0, a + 1)) / 2, 0, raw.n - 1);
  int m = from;
  for (int i = from + 1; i <= to; ++i) {
    if (raw.p[i].y > raw.p[m].y) m = i;
  }
  const int b = Hi(S1, a + 1, 7, 150);
  // The long part is at least two points long and is extended until it comes down to the level of
  // a, so both directions cover a similar height.
  int e = std::min(b + 2, 11);
  while (e < 11 && Y(S1, e) < Y(S1, a)) ++e;
  const int g = static_cast<int>(GEOM_GetAngle5s(raw.p[0], raw.p[m])) - Angle(Pt(S1, b), Pt(S1, e));
  // Parallel parts give a small difference: under 16 is リ, over 24 is ソ, and 16 to 24 keeps the
  // default.
  if (g > 24) return kKataSo;
  if (g < 16) return kKataRi;
  return k;
}

// The stroke that is not the lowest decides by its FarL bend. Depths of 7 to 14 are unclear, and
// the place of the bend settles them: index 7 or later is セ.
uint16_t KANA_DecideKataSeHi(const STROKE_DATA* data, const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& O = shapes[Other(Lowest(data))];
  const Far p = FarL(O, Left(O, 0, 4), 11);
  if (!p.found || p.d < 7) return kKataHi;
  if (p.d > 14) return kKataSe;
  return p.i < 7 ? kKataHi : kKataSe;
}

// Compares the parts of the crossbar on either side of the lowest stroke. It is ト when the right
// part is more than twice the left one, or when the two do not cross.
uint16_t KANA_DecideKataToNa(const STROKE_DATA* data, const STROKE_SHAPE* shapes) {
  const int low = Lowest(data);
  const STROKE_SHAPE &L = shapes[low], &O = shapes[Other(low)];
  const int t = Top(L, 0, 3), l = Left(O, 0, 4), r = Right(O, 7, 11);
  if (l >= r) return kKataTo;
  Point8 x{};
  if (!Crossing(O, l, r, L, t, 11, &x)) return kKataTo;
  return Dist(Pt(O, r), x) > 2 * Dist(Pt(O, l), x) ? kKataTo : kKataNa;
}

// Checks the lowest stroke for a FarR bend after its FarL bend. テ needs that bend to be at least 8
// deep and not too far down.
uint16_t KANA_DecideKataTeRa(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S = shapes[Lowest(data)];
  const Far p = FarL(S, 0, 11);
  if (!p.found) return k;
  const Far r = FarR(S, p.i, 11);
  if (!r.found) return kKataRa;
  // The limit lies 24 below the mean height of the start and the first bend: with Y 10 and 20 it
  // is 39, so a bend at 40 is ラ.
  if ((Y(S, p.i) + Y(S, 0)) / 2 + 24 < Y(S, r.i)) return kKataRa;
  return r.d < 8 ? kKataRa : kKataTe;
}

// The depth of the lowest stroke settles the clear cases, up to 3 for イ and over 20 for ク. In
// between, the position of the other stroke relative to the opening bar decides.
uint16_t KANA_DecideKataIKu2(const STROKE_DATA* data, const STROKE_SHAPE* shapes) {
  const int low = Lowest(data);
  const STROKE_SHAPE &S = shapes[low], &O = shapes[Other(low)];
  const int b = Bottom(S, 7, 11), a = Lo(S, 0, 3, 45);
  const Far d = FarL(S, a, b);
  if (!d.found || d.d <= 3) return kKataI;
  if (d.d > 20) return kKataKu;
  const int c = Hi(S, a + 2, 6, 120);
  const int tO = Top(O, 0, 3), bO = Bottom(O, 7, 11);
  const int c1 = Cross(Pt(S, c), Pt(S, a), Pt(O, tO));
  if (c1 < 1) return kKataKu;
  // Both products have the bar from a to c as base, with opposite orientation, so they compare how
  // far the other stroke reaches on each side. With c1 at 30, c2 at 61 is ク and 60 is イ.
  const int c2 = Cross(Pt(O, bO), Pt(S, a), Pt(S, c));
  if (c2 >= 1 && c2 > 2 * c1) return kKataKu;
  return kKataI;
}

// Locates the top of the lowest stroke relative to the bent other stroke: first against its part
// from t to e, then against its part from e to r.
uint16_t KANA_DecideKataKeChi(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k) {
  const int low = Lowest(data);
  const STROKE_SHAPE &B = shapes[low], &O = shapes[Other(low)];
  const int t = Top(O, 0, 2);
  const int e = Lo(O, t + 1, 8, 135);
  const int r = Right(O, e + 1, 11);
  const int tB = Top(B, 0, 2);
  const int c = Cross(Pt(O, t), Pt(B, tB), Pt(O, e));
  if (c < 1) return kKataChi;
  if (Cross(Pt(O, e), Pt(B, tB), Pt(O, r)) < 1) return kKataKe;
  const int L = Dist(Pt(O, t), Pt(O, e));
  if (L == 0) return k;
  if (e >= r) return kKataKe;
  Point8 x{};
  if (!Crossing(O, e, r, B, tB, 8, &x)) return kKataKe;
  // The distance of that top from the first part is weighed against its overhang to the crossing
  // with the second part. More than double gives ケ.
  return c / L > 2 * Dist(Pt(B, tB), x) ? kKataKe : kKataChi;
}

// Compares the direction of the lowest stroke with that of the bar. A very steep stroke, over 290,
// is マ without looking at the bar.
uint16_t KANA_DecideKataAMa2(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k) {
  const int low = Lowest(data);
  const STROKE_SHAPE &S = shapes[low], &O = shapes[Other(low)];
  const int t = Top(S, 0, 3), b = Bottom(S, 8, 11);
  const Far sf = FarL(S, t, b - 2);
  const int s = sf.found ? sf.i : t;
  const int a = Angle(Pt(S, s), Pt(S, b));
  if (a > 290) return kKataMa;
  const int l = Left(O, 0, 3);
  const int e = Hi(O, l + 1, 8, 120);
  const int aO = Angle(Pt(O, e), Pt(O, l));
  // As in the rule for コ and マ, a bar angle under 90 has wrapped past 360 and cannot be
  // subtracted.
  if (aO < 90) return k;
  // With the bar at 185, a stroke at 280 differs by 95 and is ア, 290 differs by 105 and is
  // undecided, and a bar at 180 would make that 110 and マ.
  if (a - aO < 99) return kKataA;
  if (a - aO < 108) return k;
  return kKataMa;
}

// モ needs a FarR bend on the lowest stroke that is at least 11 deep and has a Y of 51 or more;
// otherwise it is チ.
uint16_t KANA_DecideKataChiMo(const STROKE_DATA* data, const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& S = shapes[Lowest(data)];
  const Far p = FarR(S, Top(S, 0, 3), Right(S, 9, 11));
  if (!p.found || Y(S, p.i) < 51 || p.d < 11) return kKataChi;
  return kKataMo;
}

// Adds the FarL and FarR depths over the first two thirds of the points before a. If the sum
// exceeds a quarter of the chord, that part is not a simple straight bar, and the answer is ウ: a
// sum of 10 with a chord of 39 passes, 40 does not.
uint16_t KANA_DecideKataURa(const STROKE_DATA* data, const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& S = shapes[Lowest(data)];
  const int a = Hi(S, 3, 8, 135);
  const int m = (2 * a) / 3;
  const Far l = FarL(S, 0, m), r = FarR(S, 0, m);
  const int h = (l.found ? l.d : 0) + (r.found ? r.d : 0);
  return Dist(Pt(S, 0), Pt(S, m)) < 4 * h ? kKataU : kKataRa;
}

// ---- Fine classification --------------------------------------------------------------

namespace {

// The エ vote over the first stroke's corners and its raw ink.
uint16_t kana_kata_EVote(const KanaInk& ink, uint16_t k) {
  const STROKE_SHAPE& S1 = ink.s[0];
  const Raw raw = RawOf(ink.view, 0);
  if (raw.n < 1) return k;
  const int a = Left(S1, 0, 3);
  const int b = Hi(S1, a + 1, 7, 135);
  const int c = Lo(S1, b + 2, 9, 135);
  const int r = Right(S1, c, 11);
  auto at = [&](int i) { return raw.p[std::clamp(i, 0, raw.n - 1)]; };
  // Indices are capped at the last raw point, so a short stroke cannot be read past its end.
  const int ia = std::min(Src(ink.data, 0, a), raw.n - 1),
            ib = std::min(Src(ink.data, 0, b), raw.n - 1);
  const int ic = std::min(Src(ink.data, 0, c), raw.n - 1);
  uint16_t q = 0, h = 0, ql = 0, hl = 0;
  const bool right = GEOM_FindFarthestPoint16(raw.p, static_cast<int16_t>(ib),
                                              static_cast<int16_t>(ic), 0, &q, &h);
  const bool left = GEOM_FindFarthestPoint16(raw.p, static_cast<int16_t>(ib),
                                             static_cast<int16_t>(ic), 1, &ql, &hl);
  // A depth counts only when a point was found on that side.
  if (!right) h = 0;
  if (!left) hl = 0;
  int E = 0, N = 0;
  if (right) {
    // Same quarter test as in the rule for イ and ク: the first bend must stay close to the line of
    // the top bar. D is 64 bits wide because it is squared.
    const int64_t D = GEOM_GetDistance16(at(ia), at(ib));
    const int kk = GEOM_CrossProduct16(at(ib), at(q), at(ia));
    if (D > 0 && (kk < 1 || D * D > 4 * static_cast<int64_t>(kk))) E = 1;
  }
  N += right ? 0 : 1;
  N += left ? 0 : 1;
  // Depth on both sides of the middle part marks a stroke that swings back, and this counts
  // double. With a length of 50, depths 8 and 3 give 55 and pass.
  if (h > 5 && 5 * (h + hl) > GEOM_GetDistance16(at(ib), at(ic))) E += 2;
  // A straight last part speaks for エ, a deep FarL bend for the others, and depths 5 to 15 give no
  // point.
  const Far f = FarL(S1, c, r);
  if (!f.found) {
    E += 1;
  } else if (f.d > 15) {
    N += 1;
  } else if (f.d < 5) {
    E += 1;
  }
  return E >= N ? kKataE : KANA_DecideKataSuNuMa1(ink.s);
}

// The rule for チ and ヲ is reused to detect a right part that is long enough, which here means キ.
// Its other answers lead to the second test, where キ needs the third stroke to start at least 8
// clear of the first.
uint16_t kana_kata_KiWo(const KanaInk& ink) {
  if (KANA_DecideKataChiWo(ink.s, kKataKi) == kKataChi) return kKataKi;
  const STROKE_SHAPE &S1 = ink.s[0], &S3 = ink.s[2];
  const int l = Left(S1, 0, 11), r = Right(S1, 0, 11), t = Top(S3, 0, 3);
  const int L = Dist(Pt(S1, l), Pt(S1, r));
  if (L == 0) return kKataKi;
  const int c = Cross(Pt(S1, l), Pt(S3, t), Pt(S1, r));
  if (c < 1 || c / L < 8) return kKataWo;
  return kKataKi;
}

// Depth of the FarR bend on the lowest stroke: 21 or more is セ, under 16 is ヤ. From 16 to 20 it is
// ヤ when the stroke drops more than 24 below the bend.
uint16_t kana_kata_SeYa(const KanaInk& ink) {
  const STROKE_SHAPE& P = ink.s[Lowest(ink.data)];
  const int t = Top(P, 0, 6);
  const Far p = FarR(P, t, 11);
  if (!p.found) return kKataYa;
  if (p.d >= 21) return kKataSe;
  if (p.d < 16) return kKataYa;
  if (Y(P, Bottom(P, p.i, 11)) > Y(P, p.i) + 24) return kKataYa;
  return kKataSe;
}

// Compares the direction of the first stroke with the matching part of the second. The limit
// depends on the code that came in, 16 for ソ and 23 for リ, so a difference between them, such as
// 20, leaves either code unchanged.
uint16_t kana_kata_SoRiTwo(const KanaInk& ink, uint16_t first, int limit) {
  const STROKE_SHAPE &S1 = ink.s[0], &S2 = ink.s[1];
  const int t = Top(S1, 0, 3), b = Bottom(S1, 5, 11);
  const int a1 = Angle(Pt(S1, t), Pt(S1, b));
  if (a1 == 0) return first;
  const int a = Hi(S2, 0, 4, 135);
  const int g = Angle5(Pt(S1, t), Pt(S2, a + 1));
  // The line between the two strokes must be within about 45 degrees of horizontal, or they do not
  // stand side by side and cannot be compared.
  if (g >= 45 && g <= 314) return first;
  int kk = 11;
  // Ends the second stroke's part at the first point level with the end of the first stroke, so
  // its longer tail does not distort the angle. If no such point is found, the last point is used.
  for (int i = a + 2; i <= 10; ++i) {
    if (Proj(g, Pt(S1, b), Pt(S2, i)) < 1) {
      kk = i;
      break;
    }
  }
  const int e = a1 - Angle(Pt(S2, a + 1), Pt(S2, kk));
  if (first == kKataSo) return e < limit ? kKataRi : kKataSo;
  return e > limit ? kKataSo : kKataRi;
}

// ヤ when the upper stroke has a FarL bend of at least 11, otherwise ト.
uint16_t kana_kata_ToYa(const KanaInk& ink) {
  const Far d = FarL(ink.s[Other(Lowest(ink.data))], 0, 11);
  return d.found && d.d >= 11 ? kKataYa : kKataTo;
}

// A depth over 14 is enough for ヤ; a depth of 7 to 14 also needs the bend to come after point 6.
uint16_t kana_kata_NaYa(const KanaInk& ink) {
  const Far q = FarL(ink.s[0], 0, 11);
  if (q.found && (q.d > 14 || (q.d > 6 && q.i > 6))) return kKataYa;
  return kKataNa;
}

// A FarR bend of 21 or more after the descending part of the lowest stroke is taken as the hook of
// オ.
uint16_t kana_kata_NaO(const KanaInk& ink) {
  const STROKE_SHAPE& P = ink.s[Lowest(ink.data)];
  const Far d = FarR(P, Hi(P, 4, 8, 45), 11);
  return d.found && d.d >= 21 ? kKataO : kKataNa;
}

// メ needs the strokes to cross with at least 21 left between the crossing and the left end of the
// first stroke.
uint16_t kana_kata_HiMe(const KanaInk& ink) {
  const STROKE_SHAPE &S1 = ink.s[0], &S2 = ink.s[1];
  const int l = Left(S1, 6, 11);
  Point8 x{};
  if (!Crossing(S1, 0, l, S2, 0, 11, &x)) return kKataHi;
  return Dist(Pt(S1, l), x) < 21 ? kKataHi : kKataMe;
}

// Asks whether the start of the second stroke touches the bar of the first one. If so the rule for
// セ and ヤ decides and マ is no longer possible; otherwise マ stands.
uint16_t kana_kata_MaSe(const KanaInk& ink) {
  const STROKE_SHAPE &S1 = ink.s[0], &S2 = ink.s[1];
  const int a = Lo(S1, 0, 3, 90);
  const int b = Hi(S1, a + 1, 8, 135);
  const int c = Hi(S2, 0, 3, 25);
  if (b <= a) return kKataMa;
  bool touch = false;
  for (int i = a; i < b && !touch; ++i) {
    // Tests at most five segments, and the cap of 10 keeps j + 1 on the last point.
    for (int j = c; j <= std::min(c + 4, 10) && !touch; ++j) {
      touch = GEOM_SegmentsIntersect(Pt(S1, i), Pt(S1, i + 1), Pt(S2, j), Pt(S2, j + 1));
    }
  }
  return touch ? kana_kata_SeYa(ink) : kKataMa;
}

// A second stroke within 29 degrees of vertical is the upright of エ.
uint16_t kana_kata_MiE(const KanaInk& ink) {
  const int a = Angle5(Pt(ink.s[1], 0), Pt(ink.s[1], 11));
  return a >= 241 && a <= 299 ? kKataE : kKataMi;
}

// ヒ needs a FarR bend of at least 10 on the lowest stroke and no FarL bend of that depth on the
// other.
uint16_t kana_kata_YaHi(const KanaInk& ink) {
  const int low = Lowest(ink.data);
  const Far r = FarR(ink.s[low], 0, 11);
  if (!r.found || r.d < 10) return kKataYa;
  const Far l = FarL(ink.s[Other(low)], 2, 11);
  if (!l.found || l.d < 10) return kKataHi;
  return kKataYa;
}

// Hands over to the rule for ス, ヌ and マ when the part after the turn bends deeper than 15.
uint16_t kana_kata_YuSu(const KanaInk& ink) {
  const STROKE_SHAPE& S1 = ink.s[0];
  const Far d = FarL(S1, Lo(S1, 4, 9, 135), 11);
  return d.found && d.d > 15 ? KANA_DecideKataSuNuMa1(ink.s) : kKataYu;
}

// Measures only the part between the two indices found by Lo; a depth under 15 is レ.
uint16_t kana_kata_YuRe(const KanaInk& ink) {
  const STROKE_SHAPE& S1 = ink.s[0];
  const Far d = FarL(S1, Lo(S1, 0, 2, 45), Lo(S1, 3, 9, 135));
  return !d.found || d.d < 15 ? kKataRe : kKataYu;
}

// Confirms ユ by the depth of the first stroke's bend. If that fails, the rule for ニ and ン chooses
// between those two, so ユ does not come back from it.
uint16_t kana_kata_YuJoint(const KanaInk& ink) {
  const STROKE_SHAPE &S1 = ink.s[0], &S2 = ink.s[1];
  const Far p = FarL(S1, Left(S1, 0, 3), 11);
  if (p.found) {
    if (p.d >= 21) return kKataYu;
    // Depths 13 to 20 need support from the second stroke: the path from the bend through the end
    // of the first stroke to the start of the second must turn by at least 21 degrees, to the
    // positive side.
    if (p.d >= 13 && p.d <= 20 && std::abs(Turn(Pt(S1, p.i), Pt(S1, 11), Pt(S2, 0))) >= 21 &&
        Cross(Pt(S1, p.i), Pt(S1, 11), Pt(S2, 0)) >= 1) {
      return kKataYu;
    }
  }
  return KANA_DecideKataNiN(ink.s, kKataNi);
}

// Compares the slope of the top bar with that of the other stroke, then uses the side on which
// that stroke lies for differences of 15 to 20.
uint16_t kana_kata_YuMa(const KanaInk& ink) {
  const int top = TopStroke(ink.data);
  const STROKE_SHAPE &T = ink.s[top], &O = ink.s[Other(top)];
  const int l1 = Left(T, 0, 3), l2 = Left(O, 0, 3), r2 = Right(O, 7, 11);
  const int e = Hi(T, 5, 11, 135);
  if (e == 11) return kKataYu;
  const int aT = Angle(Pt(T, e), Pt(T, l1));
  const int aO = Angle(Pt(O, r2), Pt(O, l2));
  if (aT == 0 || aO > 173) return kKataYu;
  if (aT - aO > 20) return kKataMa;
  if (aT - aO < 15) return kKataYu;
  const int c1 = Cross(Pt(T, e), Pt(T, 11), Pt(O, l2));
  if (c1 < 1) return kKataMa;
  const int c2 = Cross(Pt(T, e), Pt(T, 11), Pt(O, r2));
  if (c2 >= 0) return kKataYu;
  // Here the ends lie on opposite sides of the line from e to the last point. ユ needs l2 at least
  // two fifths as far from it as r2: with c2 at -100, c1 at 40 is ユ and 39 is マ.
  return 5 * c1 >= -2 * c2 ? kKataYu : kKataMa;
}

// Same search and same limit as the one-stroke rule for ク and ケ, with リ in place of ク.
uint16_t kana_kata_RiKe(const KanaInk& ink) {
  const STROKE_SHAPE& S1 = ink.s[0];
  const int a = Hi(S1, 2, 8, 115);
  const int b = Lo(S1, a + 1, 11, 0);
  const Far p = FarL(S1, a + 2, b);
  const Far d = FarR(S1, a, p.found ? p.i : b);
  return d.found && d.d > 7 ? kKataKe : kKataRi;
}

// Judges how much the two strokes spread apart. Directions that do not fit a pair of descending
// strokes, or a spread under 6, give リ.
uint16_t kana_kata_RiHa(const KanaInk& ink) {
  const STROKE_SHAPE &S1 = ink.s[0], &S2 = ink.s[1];
  const int t1 = Top(S1, 0, 3), b1 = Bottom(S1, 7, 11), t2 = Top(S2, 0, 3), b2 = Bottom(S2, 7, 11);
  const int g1 = Angle5(Pt(S1, t1), Pt(S1, b1)), g2 = Angle5(Pt(S2, t2), Pt(S2, b2));
  const int e = g2 - g1;
  if (g2 < 181 || g1 < 181 || g1 > 279 || g2 < 261 || e < 6) return kKataRi;
  // When the strokes lean to opposite sides of 270, a spread of 15 is enough for ハ: 260 and 274
  // give リ, 260 and 275 give ハ.
  if (g2 >= 271 && g1 <= 269) return e < 15 ? kKataRi : kKataHa;
  if (e < 11) return kKataRi;
  // When both lean the same way, a first stroke less than a third as high as the second is リ.
  if (3 * (Y(S1, b1) - Y(S1, t1)) < Y(S2, b2) - Y(S2, t2)) return kKataRi;
  return kKataHa;
}

// Same measurement as for ユ against ス, with ヱ as the answer for a shallow bend.
uint16_t kana_kata_WeSu(const KanaInk& ink) {
  const STROKE_SHAPE& S1 = ink.s[0];
  const Far d = FarL(S1, Lo(S1, 4, 9, 135), 11);
  return !d.found || d.d < 16 ? kKataWe : KANA_DecideKataSuNuMa1(ink.s);
}

}  // namespace

// Returns 0 for a code outside the range or when data or shapes is null. The stroke count chooses
// the group of rules, because each rule reads a fixed set of strokes and must not run with fewer.
uint16_t KANA_FineClassifyKatakana(const STROKE_VIEW* view, const STROKE_DATA* data,
                                   const STROKE_SHAPE* shapes, uint8_t strokes, uint16_t code,
                                   uint16_t flags) {
  if (code < 0x30A2 || code > 0x30FD || data == nullptr || shapes == nullptr) return 0;
  const KanaInk ink{view, data, shapes};
  const STROKE_SHAPE* s = shapes;
  const uint16_t k = code;
  // The result is read from br.last at the end, so a code without a case, or a stroke count
  // without rules, makes no step at all.
  KanaBranch br{code, flags};
  const int n = strokes;
  // Runs `rule`; when it answers `on`, `then` decides with that code as
  // its default.
  auto link = [](uint16_t c, uint16_t on, auto then) -> uint16_t { return c == on ? then(on) : c; };
  switch (code) {
    case kKataA:
      if (n == 1) {
        br.Step(0x1, [&] { return KANA_DecideKataAFu(s); });
        br.Step(0x8, [&] {
          return link(KANA_DecideKataAMa1(s, k), kKataMa,
                      [&](uint16_t) { return KANA_DecideKataSuNuMa1(s); });
        });
      } else if (n == 2) {
        br.Step(0x2, [&] { return KANA_DecideKataAMa2(data, s, k); });
        br.Step(0x4, [&] { return KANA_DecideKataAYa(s, k); });
      }
      break;
    case kKataI:
      if (n == 1) br.Step(0x1, [&] { return KANA_DecideKataIKu1(s); });
      break;
    case kKataU:
      if (n == 2) br.Step(0x1, [&] { return KANA_DecideKataURa(data, s); });
      break;
    case kKataE:
      if (n == 1) {
        br.Step(0x4, [&] { return kana_kata_EVote(ink, k); });
      } else if (n == 2) {
        br.Step(0x1, [&] { return KANA_DecideKataEWe2(s, k); });
        // ユ from the first rule stands as it is; ヱ is checked again and may become エ.
        br.Step(0x2, [&] {
          return link(KANA_DecideKataYuWe(s), kKataWe,
                      [&](uint16_t d) { return KANA_DecideKataEWe1(s, d); });
        });
      } else if (n == 3) {
        br.Step(0x1, [&] { return KANA_DecideKataEWe2(s, k); });
      }
      break;
    case kKataKa:
      if (n == 2) {
        br.Step(0x1, [&] { return KANA_DecideKataKaRo(s); });
        br.Step(0x2, [&] { return KANA_DecideKataKaYa(data, s); });
      }
      break;
    case kKataKi:
      if (n == 3) br.Step(0x1, [&] { return kana_kata_KiWo(ink); });
      break;
    case kKataKu:
      if (n == 1) {
        br.Step(0x1, [&] { return KANA_DecideKataKuKe1(s); });
        br.Step(0x2, [&] {
          return link(KANA_DecideKataKuSo(s, k), kKataSo,
                      [&](uint16_t d) { return KANA_DecideKataSoRi(view, data, s, d); });
        });
      } else if (n == 2) {
        // Reduces the three answers to ツ or ク. A ワ from this rule is dropped here and left to the
        // next step, which compares ク and ワ directly.
        br.Step(0x4, [&] { return KANA_DecideKataTsuWa(s, k) == kKataTsu ? kKataTsu : kKataKu; });
        br.Step(0x1, [&] { return KANA_DecideKataKuWa(data, s, k); });
        br.Step(0x2, [&] { return KANA_DecideKataKuKe2(data, s, k); });
        br.Step(0x8, [&] { return KANA_DecideKataIKu2(data, s); });
      }
      break;
    case kKataKe:
      if (n == 1) {
        br.Step(0x1, [&] { return KANA_DecideKataKuKe1(s); });
      } else if (n == 2) {
        br.Step(0x1, [&] { return KANA_DecideKataKuKe2(data, s, k); });
        br.Step(0x2, [&] { return KANA_DecideKataKeChi(data, s, k); });
      }
      break;
    case kKataKo:
      if (n == 2) {
        br.Step(0x1, [&] { return KANA_DecideKataKoMa(data, s, k); });
        br.Step(0x2, [&] {
          // A chain of three rules, so コ can end as ユ, ヱ or エ.
          return link(KANA_DecideKataKoYu(data, s, k), kKataYu, [&](uint16_t) {
            return link(KANA_DecideKataYuWe(s), kKataWe,
                        [&](uint16_t d) { return KANA_DecideKataEWe1(s, d); });
          });
        });
      }
      break;
    case kKataSu:
    // ス and ヌ share their rules, and k passes on whichever code came in for the undecided cases.
    case kKataNu:
      if (n == 1)
        br.Step(0x2, [&] { return KANA_DecideKataSuNuMa1(s); });
      else if (n == 2)
        br.Step(0x1, [&] { return KANA_DecideKataSuNuMa2(s, k); });
      break;
    case kKataSe:
      if (n == 2) {
        br.Step(0x1, [&] { return kana_kata_SeYa(ink); });
        br.Step(0x2, [&] { return KANA_DecideKataSeHi(data, s); });
      }
      break;
    case kKataSo:
      if (n == 1) {
        br.Step(0x1, [&] { return KANA_DecideKataKuSo(s, k); });
        br.Step(0x2, [&] { return KANA_DecideKataSoRi(view, data, s, k); });
      } else if (n == 2) {
        br.Step(0x1, [&] { return kana_kata_SoRiTwo(ink, code, 16); });
      }
      break;
    case kKataChi:
      if (n == 2) {
        br.Step(0x2, [&] { return KANA_DecideKataKeChi(data, s, k); });
      } else if (n == 3) {
        br.Step(0x1, [&] { return KANA_DecideKataKiChi(s, k); });
        br.Step(0x4, [&] { return KANA_DecideTeChi(data, s, k); });
        br.Step(0x8, [&] { return KANA_DecideKataChiWo(s, k); });
        br.Step(0x10, [&] { return KANA_DecideKataChiMo(data, s); });
      }
      break;
    case kKataTsu:
      if (n == 2) {
        // ワ is not final here: the comparison with ク follows and may replace it.
        br.Step(0x1, [&] {
          return link(KANA_DecideKataTsuWa(s, k), kKataWa,
                      [&](uint16_t d) { return KANA_DecideKataKuWa(data, s, d); });
        });
      }
      break;
    case kKataTe:
      if (n == 2) {
        br.Step(0x1, [&] { return KANA_DecideKataTeRa(data, s, k); });
      } else if (n == 3) {
        br.Step(0x2, [&] {
          return link(KANA_DecideTeChi(data, s, k), kKataChi,
                      [&](uint16_t) { return KANA_DecideKataChiMo(data, s); });
        });
      }
      break;
    case kKataTo:
      if (n == 2) {
        // Through the second rule a ト can also become セ.
        br.Step(0x1, [&] {
          return link(KANA_DecideKataToHi(s, k), kKataHi,
                      [&](uint16_t) { return KANA_DecideKataSeHi(data, s); });
        });
        br.Step(0x2, [&] { return kana_kata_ToYa(ink); });
        br.Step(0x4, [&] {
          return link(KANA_DecideKataToNa(data, s), kKataNa,
                      [&](uint16_t) { return KANA_DecideKataNaMe(s); });
        });
        br.Step(0x8, [&] { return KANA_DecideKataSuTo(s); });
      }
      break;
    case kKataNa:
      if (n == 2) {
        br.Step(0x1, [&] { return kana_kata_NaYa(ink); });
        br.Step(0x2, [&] { return KANA_DecideKataNaMe(s); });
        br.Step(0x4, [&] { return kana_kata_NaO(ink); });
      }
      break;
    case kKataNi:
      if (n == 2) br.Step(0x1, [&] { return KANA_DecideKataNiN(s, k); });
      break;
    case kKataHa:
      if (n == 2) {
        br.Step(0x1, [&] { return KANA_DecideKataHaRu(data, s); });
        br.Step(0x2, [&] { return KANA_DecideKataHaHe(data, s); });
      }
      break;
    case kKataHi:
      if (n == 2) {
        br.Step(0x1, [&] { return KANA_DecideKataSeHi(data, s); });
        br.Step(0x2, [&] { return kana_kata_HiMe(ink); });
      }
      break;
    case kKataFu:
      if (n == 1) {
        br.Step(0x1, [&] {
          return link(KANA_DecideKataAFu(s), kKataA,
                      [&](uint16_t d) { return KANA_DecideKataAMa1(s, d); });
        });
        br.Step(0x2, [&] {
          return link(KANA_DecideKataKuFu(s), kKataKu,
                      [&](uint16_t d) { return KANA_DecideKataKuSo(s, d); });
        });
      }
      break;
    case kKataHe:
      if (n == 1)
        br.Step(0x2, [&] { return KANA_DecideKataHeIter(s, k); });
      else if (n == 2)
        br.Step(0x1, [&] { return KANA_DecideKataHaHe(data, s); });
      break;
    case kKataMa:
      if (n == 1) {
        br.Step(0x4, [&] { return KANA_DecideKataAMa1(s, k); });
        br.Step(0x8, [&] { return KANA_DecideKataSuNuMa1(s); });
      } else if (n == 2) {
        br.Step(0x1, [&] { return KANA_DecideKataSuNuMa2(s, k); });
        br.Step(0x2, [&] { return KANA_DecideKataAMa2(data, s, k); });
        br.Step(0x4, [&] { return kana_kata_MaSe(ink); });
      }
      break;
    case kKataMi:
      if (n == 3) br.Step(0x1, [&] { return kana_kata_MiE(ink); });
      break;
    case kKataMe:
      if (n == 2) br.Step(0x1, [&] { return KANA_DecideKataNaMe(s); });
      break;
    case kKataMo:
      if (n == 3) {
        br.Step(0x1, [&] {
          // Each rule runs only if the one before it answered チ, so チ is confirmed against モ, キ
          // and テ in turn.
          return link(KANA_DecideKataChiMo(data, s), kKataChi, [&](uint16_t d) {
            return link(KANA_DecideKataKiChi(s, d), kKataChi,
                        [&](uint16_t e) { return KANA_DecideTeChi(data, s, e); });
          });
        });
      }
      break;
    case kKataYa:
      if (n == 2) {
        br.Step(0x1, [&] {
          return link(kana_kata_SeYa(ink), kKataSe,
                      [&](uint16_t) { return KANA_DecideKataSeHi(data, s); });
        });
        br.Step(0x2, [&] { return kana_kata_NaYa(ink); });
        br.Step(0x4, [&] { return KANA_DecideKataKaYa(data, s); });
        br.Step(0x8, [&] { return kana_kata_YaHi(ink); });
      }
      break;
    case kKataYu:
      if (n == 1) {
        br.Step(0x4, [&] { return kana_kata_YuSu(ink); });
        br.Step(0x10, [&] { return kana_kata_YuRe(ink); });
      } else if (n == 2) {
        br.Step(0x1, [&] { return kana_kata_YuJoint(ink); });
        br.Step(0x4, [&] { return KANA_DecideKataKoYu(data, s, k); });
        br.Step(0x2, [&] {
          return link(KANA_DecideKataYuWe(s), kKataWe,
                      [&](uint16_t d) { return KANA_DecideKataEWe1(s, d); });
        });
        br.Step(0x8, [&] { return kana_kata_YuMa(ink); });
      }
      break;
    case kKataRa:
      if (n == 2) {
        br.Step(0x1, [&] { return KANA_DecideKataTeRa(data, s, k); });
        br.Step(0x2, [&] { return KANA_DecideKataURa(data, s); });
      }
      break;
    case kKataRi:
      if (n == 1) {
        br.Step(0x1, [&] { return kana_kata_RiKe(ink); });
        br.Step(0x2, [&] { return KANA_DecideKataSoRi(view, data, s, k); });
      } else if (n == 2) {
        // The higher limit makes it harder for リ to become ソ than for ソ to stay ソ.
        br.Step(0x1, [&] { return kana_kata_SoRiTwo(ink, code, 23); });
        br.Step(0x2, [&] { return kana_kata_RiHa(ink); });
      }
      break;
    case kKataRu:
      if (n == 2) {
        br.Step(0x1, [&] {
          return link(KANA_DecideKataHaRu(data, s), kKataHa,
                      [&](uint16_t) { return KANA_DecideKataHaHe(data, s); });
        });
      }
      break;
    case kKataRe:
      if (n == 1) br.Step(0x1, [&] { return KANA_DecideKataToRe(s, k); });
      break;
    case kKataWa:
      if (n == 2) {
        br.Step(0x1, [&] { return KANA_DecideKataKuWa(data, s, k); });
        br.Step(0x2, [&] { return KANA_DecideKataTsuWa(s, k); });
      }
      break;
    case kKataWi:
      if (n == 3) br.Step(0x1, [&] { return KANA_DecideKataKiWi(s, k); });
      break;
    case kKataWe:
      if (n == 1) {
        br.Step(0x8, [&] { return kana_kata_WeSu(ink); });
      } else if (n == 2) {
        br.Step(0x1, [&] { return KANA_DecideKataYuWe(s); });
        br.Step(0x4, [&] { return KANA_DecideKataEWe1(s, k); });
        br.Step(0x2, [&] { return KANA_DecideKataEWe2(s, k); });
      } else if (n == 3) {
        br.Step(0x2, [&] { return KANA_DecideKataEWe2(s, k); });
      }
      break;
    case kKataWo:
      if (n == 3) {
        br.Step(0x1, [&] {
          // チ rather than k is the default here, so an undecided first test goes on to the
          // comparison with ヲ. キ can still result from the last rule.
          return link(KANA_DecideTeChi(data, s, kKataChi), kKataChi, [&](uint16_t d) {
            return link(KANA_DecideKataChiWo(s, d), kKataChi,
                        [&](uint16_t e) { return KANA_DecideKataKiChi(s, e); });
          });
        });
      }
      break;
    case kKataN:
      if (n == 2) {
        br.Step(0x2, [&] {
          return link(KANA_DecideKataYuN(s), kKataYu,
                      [&](uint16_t) { return KANA_DecideKataYuWe(s); });
        });
        br.Step(0x1, [&] { return KANA_DecideKataNiN(s, k); });
      }
      break;
    case kKataIter:
      // Both rules read the first stroke only, so the stroke count is not checked.
      br.Step(0x1, [&] { return KANA_DecideKataHeIter(s, k); });
      br.Step(0x2, [&] { return KANA_DecideKataReIter(s); });
      break;
    default:
      break;
  }
  return br.last;
}

}  // namespace tarvo
