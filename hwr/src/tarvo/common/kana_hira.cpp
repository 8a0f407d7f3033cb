// Hiragana decision rules and the hiragana fine classification: for the
// first hiragana candidate of the kana list, the rules that its template
// enables settle a confusion with a look-alike from the shape of the ink,
// loops and turns read on the raw points.
#include "hwr/src/tarvo/common/kana_rules.h"

namespace tarvo {

using namespace kana_rules;

namespace {

// Unicode code points of the plain full-size hiragana that the rules below name. The small and
// voiced forms have no constant here, nor do か and こ. The lowest and the highest value, 0x3044 and
// 0x309D, are also the bounds that KANA_FineClassifyHiragana checks.
constexpr uint16_t kHiraI = 0x3044, kHiraU = 0x3046, kHiraE = 0x3048, kHiraO = 0x304A,
                   kHiraKi = 0x304D;
constexpr uint16_t kHiraKu = 0x304F, kHiraKe = 0x3051, kHiraSa = 0x3055, kHiraShi = 0x3057,
                   kHiraSu = 0x3059;
constexpr uint16_t kHiraSe = 0x305B, kHiraSo = 0x305D, kHiraTa = 0x305F, kHiraChi = 0x3061,
                   kHiraTsu = 0x3064;
constexpr uint16_t kHiraTe = 0x3066, kHiraTo = 0x3068, kHiraNa = 0x306A, kHiraNi = 0x306B,
                   kHiraNu = 0x306C;
constexpr uint16_t kHiraNe = 0x306D, kHiraHa = 0x306F, kHiraHi = 0x3072, kHiraHe = 0x3078,
                   kHiraHo = 0x307B;
constexpr uint16_t kHiraMa = 0x307E, kHiraMu = 0x3080, kHiraMe = 0x3081, kHiraMo = 0x3082,
                   kHiraYa = 0x3084;
constexpr uint16_t kHiraYu = 0x3086, kHiraYo = 0x3088, kHiraRa = 0x3089, kHiraRi = 0x308A,
                   kHiraRu = 0x308B;
constexpr uint16_t kHiraRe = 0x308C, kHiraRo = 0x308D, kHiraWa = 0x308F, kHiraWi = 0x3090,
                   kHiraWe = 0x3091;
constexpr uint16_t kHiraWo = 0x3092, kHiraN = 0x3093, kHiraIter = 0x309D;

// Three smoothed raw points around shape point q of stroke s.
struct kana_hira_Window {
  // Stays false unless the index check passes and the three points could be smoothed. A, B and C
  // may then be zero or only partly filled, so a caller has to test ok before it reads them.
  bool ok = false;
  INK_POINT A{}, B{}, C{};
};

kana_hira_Window kana_hira_Smooth(const Raw& raw, int iA, int iq, int iC) {
  kana_hira_Window w;
  // Only the outer indices are tested. The middle one relies on the callers, which pick iA below
  // iq and iC above it as long as the source indices do not decrease along the stroke.
  if (raw.n < 1 || iA < 0 || iC >= raw.n) return w;
  const auto n = static_cast<int16_t>(raw.n);
  w.ok = GEOM_SmoothPoint16(raw.p, n, static_cast<int16_t>(iA), &w.A) &&
         GEOM_SmoothPoint16(raw.p, n, static_cast<int16_t>(iq), &w.B) &&
         GEOM_SmoothPoint16(raw.p, n, static_cast<int16_t>(iC), &w.C);
  return w;
}

// The turn test at point q of stroke s: the window reaches half-way to
// the neighbouring shape points.
kana_hira_Window kana_hira_TurnAt(const STROKE_VIEW* view, const STROKE_DATA* data, int s, int q) {
  // Point q needs a shape point on both sides, because q - 1 and q + 1 are looked up. With sources
  // 10, 20 and 30 the window is 15, 20, 25, tighter than that of kana_hira_PointWindow, which
  // would take 10, 20, 30.
  const int iq = Src(data, s, q);
  int iA = (iq + Src(data, s, q - 1)) / 2;
  // Neighbouring shape points can share a raw point, and integer halving can fall back on iq: iq =
  // 10 with the next source at 11 gives 21 / 2 = 10. Stepping one raw point outwards keeps the
  // three window points distinct, since a repeated point would make the cross product meaningless.
  if (iA == iq) --iA;
  int iC = (iq + Src(data, s, q + 1)) / 2;
  if (iC == iq) ++iC;
  return kana_hira_Smooth(RawOf(view, s), iA, iq, iC);
}

// The window of the き/ま turn test: the neighbouring shape points' own raw
// points.
kana_hira_Window kana_hira_PointWindow(const STROKE_VIEW* view, const STROKE_DATA* data, int s,
                                       int p) {
  // Here the window is not halved, so it spans more ink and reacts less to small wobbles at p. The
  // one-point step again covers shape points that share a raw point; at the stroke ends it can
  // leave the raw range, which kana_hira_Smooth turns into ok = false.
  const int iq = Src(data, s, p);
  int iA = Src(data, s, p - 1);
  if (iA == iq) iA = iq - 1;
  int iC = Src(data, s, p + 1);
  if (iC == iq) iC = iq + 1;
  return kana_hira_Smooth(RawOf(view, s), iA, iq, iC);
}

// loop(k, a, e, p): the loop measure of stroke s's raw points i(a)..i(e),
// split at i(p); 0 without a loop.
int kana_hira_Loop(const STROKE_VIEW* view, const STROKE_DATA* data, int s, int a, int e, int p) {
  // The measured slice includes both ends and the split is counted from its start: raw indices 10
  // to 30 split at 18 become 21 points split at 8. An empty stroke, an end past the raw points or
  // a reversed range gives 0, which the callers' size comparisons then read as no loop.
  const Raw raw = RawOf(view, s);
  const int ia = Src(data, s, a), ie = Src(data, s, e), ip = Src(data, s, p);
  if (raw.n < 1 || ie >= raw.n || ie < ia) return 0;
  return STROKE_MeasureLoop(raw.p + ia, static_cast<int16_t>(ie - ia + 1),
                            static_cast<int16_t>(ip - ia));
}

// The strict comparison leaves the earlier stroke in place when two are equally wide. If no stroke
// besides the lowest is there to choose, the result falls back on Other(lowest).
int kana_hira_Widest(const STROKE_DATA* data, int lowest) {
  int best = -1;
  for (int s = 0; s < StrokeCount(data); ++s) {
    if (s != lowest && (best < 0 || data->udStroke[s].nWidth > data->udStroke[best].nWidth))
      best = s;
  }
  return best < 0 ? Other(lowest) : best;
}

}  // namespace

// Compares the heights of the two strokes first and their lower ends second; y grows downwards. A
// clearly taller first stroke means い and a second stroke at least twice as tall means り. With h1
// = 61 and h2 = 45, 305 > 276 gives い.
uint16_t KANA_DecideHiraIRi(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE &S1 = shapes[0], &S2 = shapes[1];
  const int a1 = Hi(S1, 0, 3, 160), b1 = Lo(S1, 7, 11, 160), a2 = Hi(S2, 0, 3, 160),
            b2 = Lo(S2, 7, 11, 160);
  const int h1 = Y(S1, b1) - Y(S1, a1) + 1, h2 = Y(S2, b2) - Y(S2, a2);
  if (5 * h1 > 6 * (h2 + 1)) return kHiraI;
  if (h2 >= 2 * h1) return kHiraRi;
  // For strokes of similar height, g is how far the second one ends below the first. Ends at 80
  // and 100 give g = 20, inside the undecided band of 15 to 25, so the caller's code k comes back.
  const int g = Y(S2, b2) - Y(S1, b1);
  if (g < 15) return kHiraI;
  if (g < 26) return k;
  return kHiraRi;
}

// Follows the stroke to its left bulge p and then asks whether the ink from p to the low end c
// swings out to the right again. A missing swing or one below 7 is ろ, a larger one そ. Without p
// there is nothing to measure and k is kept.
uint16_t KANA_DecideHiraSoRo(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int a = Hi(S1, 0, 4, 135);
  const int b = Lo(S1, a, 6, 135), c = Lo(S1, 8, 11, 30);
  const Far p = FarL(S1, b, c);
  if (!p.found) return k;
  const Far d = FarR(S1, p.i, c);
  return !d.found || d.d < 7 ? kHiraRo : kHiraSo;
}

// The left bulge is searched before the right bulge p, not after it: an entry that bows left by 11
// or more ahead of the right-hand curve speaks for ろ, a plainer one for り.
uint16_t KANA_DecideHiraRiRo(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S1 = shapes[0];
  const Far p = FarR(S1, 0, Hi(S1, 4, 9, 135));
  if (!p.found) return k;
  const Far d = FarL(S1, 0, p.i);
  return !d.found || d.d < 11 ? kHiraRi : kHiraRo;
}

// Walks the right-hand stroke through a right bulge and the left bulge after it. If the ink still
// has a point right of the chord from there to the end, the stroke turns outwards and is れ. The
// size of that last bulge is not tested, so a slight flick is enough.
uint16_t KANA_DecideHiraReWa(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& P = shapes[RightStroke(data)];
  const Far p = FarR(P, 0, 7);
  if (!p.found) return k;
  const Far q = FarL(P, p.i, 11);
  if (!q.found) return k;
  return FarR(P, q.i, 11).found ? kHiraRe : kHiraWa;
}

// Finds the last right bulge q of the right-hand stroke as KANA_DecideHiraReWa does, but then
// needs the direction of the turn there, because both ね and れ may leave the chord. The shape
// points are too coarse for that, so the turn is read on smoothed raw ink.
uint16_t KANA_DecideHiraNeRe(const STROKE_VIEW* view, const STROKE_DATA* data,
                             const STROKE_SHAPE* shapes, uint16_t k) {
  const int s = RightStroke(data);
  const STROKE_SHAPE& P = shapes[s];
  const int a = Lo(P, 1, 6, 140);
  const Far p = FarL(P, a, 11);
  if (!p.found) return k;
  const Far q = FarR(P, p.i, 11);
  if (!q.found) return k;
  const Far d = FarL(P, p.i, q.i);
  // Without a real left bulge between p and q the stroke has not come back in, and れ is returned
  // before the raw ink is looked at.
  if (!d.found || d.d == 0) return kHiraRe;
  const kana_hira_Window w = kana_hira_TurnAt(view, data, s, q.i);
  if (!w.ok) return k;
  // Ink that runs down through the turn without drifting left is れ whatever the sign of the cross
  // product. Otherwise a positive product means ね, while a straight window, with product 0, counts
  // as れ.
  if (w.A.y < w.B.y && w.C.y > w.B.y && w.B.x <= w.C.x) return kHiraRe;
  return GEOM_CrossProduct16(w.A, w.B, w.C) < 1 ? kHiraRe : kHiraNe;
}

// The right bulge is tested before the left one, so a stroke that has both can be settled as し
// first. A right bulge of 12 at height 55 gives し; the same bulge at height 30 lies too high and
// the left bulge decides instead.
uint16_t KANA_DecideHiraShiIter(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int t = Top(S1, 0, 3);
  const Far r = FarR(S1, t, 11);
  if (!r.found) return kHiraIter;
  if (Y(S1, r.i) > 40 && r.d > 10) return kHiraShi;
  const Far l = FarL(S1, t, 11);
  if (!l.found) return kHiraShi;
  // A left bulge in the upper part says too little and leaves k. Lower down it has to exceed 10 to
  // make the iteration mark.
  if (Y(S1, l.i) < 41) return k;
  if (l.d > 10) return kHiraIter;
  return k;
}

// The chord stops at the rightmost of the last four points, so a hook after it does not distort
// the bulges. A right bulge below 13 between the left bulge p and that point leaves the simple
// bend of へ.
uint16_t KANA_DecideHiraTeHe(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int r = Right(S1, 8, 11);
  const Far p = FarL(S1, 0, r);
  if (!p.found) return k;
  const Far d = FarR(S1, p.i, r);
  return !d.found || d.d < 13 ? kHiraHe : kHiraTe;
}

// Takes the right bulge as the corner p and measures how far the ink after it rises left of the
// chord from p to q. A flat second arm is く, a humped one ん. The limit scales with the arm length
// L, so that large and small writing are treated alike.
uint16_t KANA_DecideHiraKuN(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int t = Top(S1, 0, 2), r = Right(S1, 8, 11);
  const Far pf = FarR(S1, t, r);
  if (!pf.found || pf.d < 1) return k;
  int p = pf.i;
  // The farthest point can lie one step ahead of the real corner. If the next point is level or
  // lower, the corner moves on to it, so that the second arm starts at the bottom and not on the
  // way down.
  if (Y(S1, p) <= Y(S1, p + 1)) p = std::min(p + 1, 11);
  const Far qf = FarR(S1, p + 1, r);
  const int q = qf.found ? qf.i : r;
  const Far e = FarL(S1, p, q);
  if (!e.found) return kHiraKu;
  const int L = Dist(Pt(S1, p), Pt(S1, q));
  // An arm that runs to the last point at an angle below 160 needs a hump of at least L / 7 to
  // stay in the running: L = 70 with a hump of 9 gives 63 < 70 and く. Other arms pass on to the
  // softer limits, a hump of at least 6 and more than L / 8.
  if (q == 11 && Angle(Pt(S1, 11), Pt(S1, p)) < 160 && 7 * e.d < L) return kHiraKu;
  if (e.d < 6) return kHiraKu;
  return L < 8 * e.d ? kHiraN : kHiraKu;
}

// The chord ends near the bottom of the tail and starts near the stroke's top left. As b is at
// least 8, the search from b - 4 stays inside the stroke. Two ways lead to ろ, depending on whether
// the ink leaves this chord to the right.
uint16_t KANA_DecideHiraTsuRo(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int b = Bottom(S1, 8, 11);
  const int m = Hi(S1, b - 4, b, 135);
  const int s = Lo(S1, 0, 2, 70);
  const Far q = FarR(S1, s, m);
  // With a right bulge, the zigzag of ろ shows as a left bulge of 8 or more before it. Without one,
  // the code below looks for a right swing of the same size after the left bulge.
  if (q.found && q.d > 0) {
    const Far d = FarL(S1, s, q.i);
    return d.found && d.d > 7 ? kHiraRo : kHiraTsu;
  }
  const Far p = FarL(S1, s, m);
  if (!p.found) return k;
  const Far d = FarR(S1, p.i, m);
  return !d.found || d.d < 8 ? kHiraTsu : kHiraRo;
}

// Counts votes, F for へ and G for つ, from the bend at p: its height against the chord, the bulge
// of both arms, the chord's direction and the position of p along it. No single feature decides. A
// tie, a missing bend or an angle below 90 leaves k.
uint16_t KANA_DecideHiraTsuHe(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S1 = shapes[0];
  const Point8 first = Pt(S1, 0), last = Pt(S1, 11);
  const Far pf = FarL(S1, 0, 11);
  if (!pf.found) return k;
  const int p = pf.i, h = pf.d;
  const int L = Dist(first, last);
  int F = 0, G = 0;
  const Far r1 = FarR(S1, 0, p), r2 = FarR(S1, p, 11);
  // An arm with a right bulge of more than an eighth of its length votes for へ. For an arm of 60 a
  // bulge of 8 is enough, as 60 < 64, and 7 is not.
  if (r1.found && Dist(first, Pt(S1, p)) < 8 * r1.d) ++F;
  if (r2.found && Dist(Pt(S1, p), last) < 8 * r2.d) ++F;
  if (3 * h > 4 * L) ++F;
  const int t = Angle(last, first);
  if (t < 90) return k;
  const int a = t - 90;
  // The two projections switch sign at the same angle, so exactly one of P1 and P2 is negated in
  // either case. Changing one limit without the other would break that pairing.
  int P1 = Proj(a, first, Pt(S1, p));
  if (a <= 44) P1 = -P1;
  if (P1 < 0) ++F;
  // L is not negative, so a negative P1 meets this test too and brings へ two votes, not one. P2
  // works the same way for つ, with the factor 5.
  if (L > 4 * P1) ++F;
  int P2 = Proj(a, last, Pt(S1, p));
  if (a > 44) P2 = -P2;
  G = (P2 < 0 ? 1 : 0) + (L > 5 * P2 ? 1 : 0);
  if (a < 50)
    ++G;
  else if (a > 90)
    ++F;
  const Far l1 = FarL(S1, 0, p), l2 = FarL(S1, p, 11);
  if (!l1.found) ++F;
  if (!l2.found) ++F;
  // An arm without a left bulge adds its projection in place of the bulge, so the sum can be
  // formed in any case. From 21 up it votes for つ, below 12 for へ, and 12 to 20 gives no vote.
  const int sum = (l1.found ? l1.d : P1) + (l2.found ? l2.d : P2);
  if (sum >= 21)
    ++G;
  else if (sum < 12)
    ++F;
  if (F > G) return kHiraHe;
  if (F < G) return kHiraTsu;
  return k;
}

// Looks for an S-shaped second stroke, one that bows to both sides of its chord by at least 10.
// Such a stroke is に; one that bows to a single side is い.
uint16_t KANA_DecideHiraINi(const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& S2 = shapes[1];
  const Far l = FarL(S2, 0, 11), r = FarR(S2, 0, 11);
  int hL = l.found ? l.d : 0, hR = r.found ? r.d : 0;
  // When the whole chord shows a bulge on one side, the other may only appear against a shorter
  // chord. With hL = 0 and hR = 14 the part up to the right bulge is searched again, and a left
  // bulge of 12 there makes に.
  if (hL == 0) {
    if (hR == 0) return kHiraI;
    const Far l2 = FarL(S2, 0, r.i);
    if (!l2.found) return kHiraI;
    hL = l2.d;
  } else if (hR == 0) {
    // With no point right of the chord there is no point to continue from.
    if (!r.found) return kHiraI;
    const Far r2 = FarR(S2, r.i, 11);
    if (!r2.found) return kHiraI;
    hR = r2.d;
  }
  return hL > 9 && hR > 9 ? kHiraNi : kHiraI;
}

// ほ needs three things of the second stroke: bulges on both sides of the chord, together at least
// 10, and a left-side point that does not lie further left on the page than the right-side one.
// Failing one of them gives は.
uint16_t KANA_DecideHiraHaHo(const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& S2 = shapes[1];
  const Far l = FarL(S2, 0, 11), r = FarR(S2, 0, 11);
  if (!l.found || !r.found || l.d + r.d <= 9 || X(S2, l.i) < X(S2, r.i)) return kHiraHa;
  return kHiraHo;
}

// Looks for a left bulge q after the right bulge p. If one exists it decides alone: too low, below
// height 90, or smaller than 5 is て, otherwise そ.
uint16_t KANA_DecideHiraSoTe(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int a = Hi(S1, 0, 5, 145);
  const Far p = FarR(S1, a, 10);
  if (!p.found) return k;
  const Far q = FarL(S1, p.i, 11);
  if (q.found) {
    if (Y(S1, q.i) > 90 || q.d < 5) return kHiraTe;
    return kHiraSo;
  }
  // With nothing left of the chord after p, the zigzag may still lie before it. It counts as そ
  // only if the right bulge comes first, the left one after it, and both together reach 11.
  const Far l = FarL(S1, a, p.i), r = FarR(S1, a, p.i);
  if (!l.found || !r.found || l.i <= r.i || l.d + r.d < 11) return kHiraTe;
  return kHiraSo;
}

uint16_t KANA_DecideHiraKuTe(const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& S1 = shapes[0];
  const Far d = FarL(S1, 0, Lo(S1, 4, 7, 120));
  return !d.found || d.d < 16 ? kHiraKu : kHiraTe;
}

// Ra and ro share the outer path, so the test is on the part between the left bulge q and the
// right bulge p. Less than 5 to the right there is ろ.
uint16_t KANA_DecideHiraRaRo(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S1 = shapes[0];
  const Far p = FarR(S1, 0, 8);
  if (!p.found) return k;
  const Far q = FarL(S1, 0, p.i);
  if (!q.found) return k;
  const Far r = FarR(S1, q.i, p.i);
  if (!r.found || r.d < 5) return kHiraRo;
  // The limit lies a third of the way from p to q in height. With p at 70 and q at 40 it is (140 +
  // 40) / 3 = 60, so an inner bulge at 55 is ら and one at 60 or lower on the page is ろ.
  return Y(S1, r.i) < (2 * Y(S1, p.i) + Y(S1, q.i)) / 3 ? kHiraRa : kHiraRo;
}

// The left stroke of た bows left by at least 21 with the farthest point in its top part, above
// height 30. A flatter stroke or a lower bulge is に.
uint16_t KANA_DecideHiraTaNi(const STROKE_DATA* data, const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& P = shapes[LeftStroke(data)];
  const Far p = FarL(P, 0, 11);
  if (!p.found || p.d < 21) return kHiraNi;
  return Y(P, p.i) < 30 ? kHiraTa : kHiraNi;
}

// The order of the two strokes is not fixed, so the one that starts further right is taken, and
// the second one on a tie. The test then asks for a right bulge of 5 or more near its end, the
// closing turn of ぬ.
uint16_t KANA_DecideHiraNuMe(const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& P = X(shapes[0], 0) <= X(shapes[1], 0) ? shapes[1] : shapes[0];
  // The left bulge only narrows the range to the tail. If none is found the search starts from a
  // itself, so a missing bulge does not end in an undecided result.
  const int a = Hi(P, 5, 8, 30);
  const Far p = FarL(P, a, 10);
  const Far d = FarR(P, p.found ? p.i : a, 11);
  return !d.found || d.d < 5 ? kHiraMe : kHiraNu;
}

uint16_t KANA_DecideHiraTeHi(const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& S1 = shapes[0];
  const Far d = FarL(S1, Lo(S1, 5, 8, 40), Hi(S1, 9, 11, 60));
  return !d.found || d.d < 10 ? kHiraTe : kHiraHi;
}

// The indices a, b and c follow the zigzag down, with each search starting where the last one
// ended, so that q is found on the lower curve. A bulge there below 4 is ろ at once. Otherwise the
// raw ink decides: a positive turn at q is the loop of る.
uint16_t KANA_DecideHiraRuRo(const STROKE_VIEW* view, const STROKE_DATA* data,
                             const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int a = Hi(S1, 0, 3, 145);
  const int b = Lo(S1, a, 5, 110);
  const int c = Hi(S1, b, 8, 160);
  const Far q = FarR(S1, c, 11);
  if (!q.found || q.d < 4) return kHiraRo;
  const kana_hira_Window w = kana_hira_TurnAt(view, data, 0, q.i);
  if (!w.ok) return k;
  return GEOM_CrossProduct16(w.A, w.B, w.C) < 1 ? kHiraRo : kHiraRu;
}

uint16_t KANA_DecideHiraTeTo(const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int t = Top(S1, 0, 1);
  const int a = Hi(S1, t, 7, 120);
  // If the high point is the top itself there is no stretch to measure, and the stroke counts as
  // て.
  if (a == t) return kHiraTe;
  const Far d = FarR(S1, t, a);
  return !d.found || d.d < 16 ? kHiraTe : kHiraTo;
}

// The loop at the end of the third stroke is weighed against the size of the whole character. With
// nSize = 400 the loop measure has to be 21 or more, as 20 * 20 is not above 400. A measure of 0
// gives に.
uint16_t KANA_DecideHiraNiHa(const STROKE_VIEW* view, const STROKE_DATA* data,
                             const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& S3 = shapes[2];
  const int a = Hi(S3, 0, 5, 135);
  const Far p = FarR(S3, a, 11);
  if (!p.found) return kHiraNi;
  return data->nSize < 20 * kana_hira_Loop(view, data, 2, a, 11, p.i) ? kHiraHa : kHiraNi;
}

// Measures the loop between the high start and the next local top after p, or point 9 if there is
// no such top. With nSize = 300 a measure of 24 gives る and 25 gives ゐ, so equality goes to ゐ.
uint16_t KANA_DecideHiraRuWi(const STROKE_VIEW* view, const STROKE_DATA* data,
                             const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int a = Hi(S1, 0, 4, 135);
  const Far p = FarR(S1, a, 7);
  if (!p.found) return k;
  int e = LocExt(S1, p.i + 1, 9, 90, 1);
  if (e < 0) e = 9;
  return data->nSize > 12 * kana_hira_Loop(view, data, 0, a, e, p.i) ? kHiraRu : kHiraWi;
}

uint16_t KANA_DecideHiraSoWo(const STROKE_VIEW* view, const STROKE_DATA* data,
                             const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int a = Hi(S1, 0, 3, 150);
  const int b = Lo(S1, a + 1, 6, 100), c = Lo(S1, 8, 11, 160);
  const Far p = FarL(S1, b, c);
  if (!p.found) return k;
  // Same factor 12 as in KANA_DecideHiraRuWi but a strict comparison the other way round: here
  // equality means the loop is too small, and the result is そ.
  return data->nSize < 12 * kana_hira_Loop(view, data, 0, b, c, p.i) ? kHiraWo : kHiraSo;
}

uint16_t KANA_DecideHiraTaNa3(const STROKE_VIEW* view, const STROKE_DATA* data,
                              const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S3 = shapes[2];
  const int a = Hi(S3, 0, 5, 135);
  const Far p = FarR(S3, a, 11);
  if (!p.found) return k;
  // The same measure and limit as in KANA_DecideHiraNiHa; the difference is that a third stroke
  // without a right bulge keeps k here, while the other rule settles it.
  return data->nSize < 20 * kana_hira_Loop(view, data, 2, a, 11, p.i) ? kHiraNa : kHiraTa;
}

// The direction from the start to the left bulge p decides the clear cases: 271 to 314 is the
// iteration mark, below 50 or above 345 is つ. The angles between go on to the bulges of the two
// halves.
uint16_t KANA_DecideHiraTsuIter(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int s = Lo(S1, 0, 2, 70);
  const Far p = FarL(S1, s, 11);
  if (!p.found) return k;
  const int t = Angle(Pt(S1, s), Pt(S1, p.i));
  if (t >= 271 && t <= 314) return kHiraIter;
  if (t < 50 || t > 345) return kHiraTsu;
  // A first half bowed by less than 6, or a missing bulge in either half, is the iteration mark.
  // Beyond that, a second half above 5 or a first half above 12 is round enough for つ.
  const Far d1 = FarL(S1, s, p.i), d2 = FarL(S1, p.i, 11);
  if (!d1.found || !d2.found || d1.d < 6) return kHiraIter;
  if (d2.d > 5 || d1.d > 12) return kHiraTsu;
  return kHiraIter;
}

// Runs from cheap and clear tests to fine ones. A right bulge under 21, or a corner that sits too
// low or too late in the stroke, is し; a corner before point 5 is く. Only the corners that remain
// are judged by angle and by how straight the arms are.
uint16_t KANA_DecideHiraKuShi(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& S1 = shapes[0];
  const Far pf = FarR(S1, 0, 11);
  if (!pf.found) return k;
  const int p = pf.i;
  if (pf.d < 21) return kHiraShi;
  if (Y(S1, p) > 86 || p > 8) return kHiraShi;
  if (p < 5) return kHiraKu;
  const int t = Angle(Pt(S1, 0), Pt(S1, p));
  // Angles of 240 to 259 are unclear. For those the stroke must still go down by at least 5 after
  // the corner and have two nearly straight arms to be く.
  if (t < 240) return kHiraKu;
  if (t > 259) return kHiraShi;
  if (Y(S1, 11) - Y(S1, p) < 5) return kHiraShi;
  const Far d2 = FarR(S1, 0, p);
  if (!d2.found) return kHiraKu;
  // An upper arm of 60 with a bulge of 13 gives 65 > 60 and し, while 12 passes. The lower arm is
  // held to a sixth of its length instead of a fifth, and an arm with no right bulge counts as
  // straight.
  if (5 * d2.d > Dist(Pt(S1, 0), Pt(S1, p))) return kHiraShi;
  const Far d3 = FarR(S1, p, 11);
  if (!d3.found) return kHiraKu;
  return 6 * d3.d <= Dist(Pt(S1, 11), Pt(S1, p)) ? kHiraKu : kHiraShi;
}

uint16_t KANA_DecideHiraYuWa(const STROKE_DATA* data, const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& P = shapes[RightStroke(data)];
  const Far d = FarL(P, 0, Bottom(P, 1, 5));
  return !d.found || d.d < 8 ? kHiraYu : kHiraWa;
}

// Both tests scale with the width w of the fourth stroke. For w = 60 a right bulge of 19 is too
// small, as 57 < 60. Then the left bulges on both sides of p are added and must reach 15 for な,
// otherwise た.
uint16_t KANA_DecideHiraTaNa4(const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& S4 = shapes[3];
  const Far p = FarR(S4, 0, 11);
  if (!p.found) return kHiraTa;
  const int w = X(S4, Right(S4, 0, 11)) - X(S4, Left(S4, 0, 11));
  if (3 * p.d < w) return kHiraTa;
  const Far l1 = FarL(S4, 0, p.i), l2 = FarL(S4, p.i, 11);
  const int hL = (l1.found ? l1.d : 0) + (l2.found ? l2.d : 0);
  return w > 4 * hL ? kHiraTa : kHiraNa;
}

// Three votes, one from each stroke. N stands for な and M for は. The first two compare a cross
// product with 15 times the chord length, which tests a distance of 15 from the chord without a
// division.
uint16_t KANA_DecideHiraNaHa(const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE &S1 = shapes[0], &S2 = shapes[1], &S3 = shapes[2];
  const int r2 = Right(S2, 5, 11), l2 = Left(S2, 0, 4), t1 = Top(S1, 0, 4);
  // The chord of the first stroke ends eight points on, at most at its last.
  const int e1 = std::min(t1 + 8, 11);
  const int c1 = Cross(Pt(S1, t1), Pt(S1, e1), Pt(S2, l2));
  const int L1 = Dist(Pt(S1, t1), Pt(S1, e1));
  const int t3 = Top(S3, 0, 3);
  const int c3 = Cross(Pt(S3, t3), Pt(S3, t3 + 4), Pt(S2, r2));
  const int L3 = Dist(Pt(S3, t3), Pt(S3, t3 + 4));
  // A stroke cannot vote for both, since the two conditions on c1 exclude each other and so do
  // those on c3. Between the limits it gives no vote.
  int N = (c1 >= 0 ? 1 : 0) + (c3 > 15 * L3 ? 1 : 0);
  int M = (c1 < -15 * L1 ? 1 : 0) + (c3 < 1 ? 1 : 0);
  const int e = Hi(S3, 5, 8, 50);
  const Far p = FarL(S3, t3, e);
  bool bulge = false;
  // The third vote asks for a left bulge followed by a right one, both above 2. It is cast either
  // way, so a tie needs exactly one of the other two to abstain and the remaining one to disagree.
  if (p.found && p.d > 2) {
    const Far r = FarR(S3, p.i, e);
    bulge = r.found && r.d > 2;
  }
  if (bulge)
    ++N;
  else
    ++M;
  if (N > M) return kHiraNa;
  if (M > N) return kHiraHa;
  return k;
}

// Reads the turn at the third stroke's right bulge on the raw ink. Ink that keeps going down
// through it is け even if it bends; otherwise the sign of the turn decides, and an exactly
// straight window keeps k. kana_hira_KiMaTurn applies the same test to き and ま.
uint16_t KANA_DecideHiraKeHa(const STROKE_VIEW* view, const STROKE_DATA* data,
                             const STROKE_SHAPE* shapes, uint16_t k) {
  const Far p = FarR(shapes[2], 2, 11);
  if (!p.found) return k;
  const kana_hira_Window w = kana_hira_PointWindow(view, data, 2, p.i);
  if (!w.ok) return k;
  if (w.A.y < w.B.y && w.B.y < w.C.y) return kHiraKe;
  const int c = GEOM_CrossProduct16(w.A, w.B, w.C);
  if (c < 0) return kHiraKe;
  if (c > 0) return kHiraHa;
  return k;
}

namespace {

// The two bulge tests of a candidate turn k of the raw ink: left of the
// chord from the first raw point to k, then left of the chord from k on.
bool kana_hira_TurnBulges(const Raw& raw, int from, int k, int to) {
  const int D1 = GEOM_GetDistance16(raw.p[from], raw.p[k]);
  // If k lies on the starting point there is no chord to compare with, and this first test is
  // skipped.
  if (D1 >= 1) {
    uint16_t index = 0, h = 0;
    if (!GEOM_FindFarthestPoint16(raw.p, 0, static_cast<int16_t>(k), 1, &index, &h)) return false;
    // A small bulge passes here: with D1 = 100 a value up to 5 or from 13 up is accepted, and 6 to
    // 12 is rejected. The second test below is stricter and wants at least 6 and at least 13
    // percent of D2.
    if (h > 5 && 100 * h < 13 * D1) return false;
  }
  const int D2 = GEOM_GetDistance16(raw.p[k], raw.p[to]);
  if (D2 < 1) return false;
  uint16_t index = 0, h2 = 0;
  if (!GEOM_FindFarthestPoint16(raw.p, static_cast<int16_t>(k), static_cast<int16_t>(to), 1, &index,
                                &h2)) {
    return false;
  }
  return h2 >= 6 && 100 * h2 >= 13 * D2;
}

}  // namespace

// Looks for the extra turns at the foot of ゑ. The shape points are too few to show them, so the
// raw points are scanned for a turn that also bulges on both sides. る is the answer whenever
// nothing is found.
uint16_t KANA_DecideHiraRuWe(const STROKE_VIEW* view, const STROKE_DATA* data,
                             const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& S1 = shapes[0];
  const int r = Right(S1, 9, 11);
  const int m = Lo(S1, r - 4, r, 135);
  // The foot has to run at least 25 to the right of the low point m before a scan is worthwhile.
  if (X(S1, r) - X(S1, m) < 25) return kHiraRu;
  const Raw raw = RawOf(view, 0);
  if (raw.n < 1) return kHiraRu;
  const int im = std::min(Src(data, 0, m), raw.n - 1), ir = std::min(Src(data, 0, r), raw.n - 1);
  // Bottom turns between m and r: y rises into k and falls after it.
  for (int k = im + 2; k < ir - 1; ++k) {
    // The strict comparison makes a flat run start at its first point only. For y values 40, 52,
    // 52, 47 the test passes at the first 52, and j then skips to 47, where the fall confirms the
    // bottom.
    if (!(raw.p[k - 1].y < raw.p[k].y)) continue;
    int j = k + 1;
    while (j <= ir && raw.p[j].y == raw.p[k].y) ++j;
    // A flat run that reaches the end has no fall after it, and later points cannot supply one.
    // This ends the bottom scan alone; the left turns are still tried.
    if (j > ir) break;
    if (raw.p[j].y < raw.p[k].y && kana_hira_TurnBulges(raw, im, k, ir)) return kHiraWe;
  }
  // Left turns between c and m: x falls into k and grows after it.
  const int a = Hi(S1, 1, 2, 135);
  // The three searches step down the upper zigzag, so c lies where its last leg begins. The range
  // from c to m is then the stretch in which ゑ turns back to the left.
  const int b = Lo(S1, a + 1, a + 3, 120);
  const int c = Hi(S1, b, b + 2, 0);
  const int j1 = std::min(Src(data, 0, c), raw.n - 1), j2 = im;
  if (j2 - 1 <= j1 + 2) return kHiraRu;
  for (int k = j1 + 2; k < j2 - 1; ++k) {
    if (!(raw.p[k - 1].x > raw.p[k].x)) continue;
    int j = k + 1;
    while (j <= j2 && raw.p[j].x == raw.p[k].x) ++j;
    // Unlike the bottom scan this one is the last, so a flat run up to j2 settles る.
    if (j > j2) return kHiraRu;
    if (raw.p[j].x > raw.p[k].x && kana_hira_TurnBulges(raw, j1, k, j2)) return kHiraWe;
  }
  return kHiraRu;
}

// Separates the two by the loop of the lowest stroke, す having one. The split point p is its right
// bulge. If it has none, a point between two successive turning points of the stroke stands in,
// and without those k is kept.
uint16_t KANA_DecideHiraSuChi(const STROKE_VIEW* view, const STROKE_DATA* data,
                              const STROKE_SHAPE* shapes, uint16_t k) {
  const int low = Lowest(data);
  const STROKE_SHAPE& P = shapes[low];
  const Far pf = FarR(P, 1, 11);
  int p = pf.i;
  if (!pf.found) {
    const int e1 = LocExt(P, 2, 9, 0, 0);
    if (e1 < 0) return k;
    const int e2 = LocExt(P, e1, 10, 0, 1);
    if (e2 < 0) return k;
    p = Lo(P, e1, e2, 90);
  }
  if (p > 9) return kHiraChi;
  // The clear cases go first: no loop is ち and a measure above 20 is す. Values from 1 to 20 are
  // weighed against how far the stroke reaches to the right.
  const int l = kana_hira_Loop(view, data, low, 1, 11, p);
  if (l == 0) return kHiraChi;
  if (l > 20) return kHiraSu;
  const int e = Hi(P, p, 11, 140);
  const Far q = FarL(P, 1, p);
  const int qi = q.found ? q.i : p;
  const int H = data->nHeight;
  // The loop as a percentage of the height, times 5; the inner division rounds down first and a
  // height of 0 is kept out. With l = 10 and H = 200 this is 25, so a reach of 16 gives 64 - 25 =
  // 39 and す, and 17 gives ち.
  const int second = H == 0 ? 0 : 5 * (100 * l / H);
  return 4 * (X(P, e) - X(P, qi)) - second < 40 ? kHiraSu : kHiraChi;
}

uint16_t KANA_DecideHiraChiWo(const STROKE_DATA* data, const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& P = shapes[Lowest(data)];
  int d1 = 0, d2 = 0, best = 0;
  // Every local top after point 2, in order; the best split sums the right
  // bulges before and after it.
  for (int from = 2;;) {
    const int e = LocExt(P, from, 11, 90, 1);
    // Covers both a search without result, which is negative, and one that does not move on, which
    // would otherwise loop forever.
    if (e <= from) break;
    const Far f1 = FarR(P, 1, e), f2 = FarR(P, e, 11);
    if (f1.found && f2.found && f1.d + f2.d > best) {
      d1 = f1.d;
      d2 = f2.d;
      best = d1 + d2;
    }
    from = e;
  }
  // The minimum sizes are tested on the best split alone. Bulges of 20 and 9 sum to 29 and give を;
  // 20 and 8 stay at 28 and give ち. If no split was found the zeros fail here.
  if (d1 < 11 || d2 < 7) return kHiraChi;
  return best > 28 ? kHiraWo : kHiraChi;
}

uint16_t KANA_DecideHiraIRa(const STROKE_DATA* data, const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& P = shapes[Lowest(data)];
  const Far d = FarL(P, Lo(P, 0, 6, 135), 11);
  return !d.found || d.d < 5 ? kHiraI : kHiraRa;
}

// In ち the crossing stroke cuts the lower one well below its top. No crossing up to point 7, or
// one within 5 of the top, means the strokes merely touch or miss, as in ら.
uint16_t KANA_DecideHiraChiRa(const STROKE_DATA* data, const STROKE_SHAPE* shapes) {
  const int low = Lowest(data);
  const STROKE_SHAPE &B = shapes[low], &O = shapes[Other(low)];
  const int t = Top(B, 0, 3);
  Point8 x{};
  if (!Crossing(O, 0, 11, B, t, 7, &x)) return kHiraRa;
  return Dist(Pt(B, t), x) < 5 ? kHiraRa : kHiraChi;
}

// Follows the lowest stroke from its right bulge to a left bulge and back. む has no left bulge
// there or swings right again by more than 4; a weaker or missing swing is お.
uint16_t KANA_DecideHiraOMu(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& P = shapes[Lowest(data)];
  const Far p = FarR(P, Top(P, 0, 2), 11);
  if (!p.found) return k;
  const int e = Hi(P, p.i, 11, 90);
  const Far q = FarL(P, p.i, e);
  if (!q.found) return kHiraMu;
  const Far d = FarR(P, q.i, e);
  if (!d.found) return kHiraO;
  return d.d > 4 ? kHiraMu : kHiraO;
}

uint16_t KANA_DecideHiraURa(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k) {
  const int low = Lowest(data);
  const STROKE_SHAPE &P = shapes[low], &O = shapes[Other(low)];
  const Far p = FarL(P, 0, 11);
  if (!p.found) return k;
  const Far q = FarR(P, 0, p.i);
  if (!q.found) return kHiraU;
  if (q.d > 14) return kHiraRa;
  // A right bulge of 7 to 14 is unclear by itself. The turn from the end of the other stroke over
  // the start of this one is then measured: less than 26 to either side means that the strokes
  // flow on almost straight, as in う.
  const int u = Turn(Pt(O, 11), Pt(P, 0), Pt(P, q.i));
  return q.d < 7 || std::abs(u) < 26 ? kHiraU : kHiraRa;
}

// A low stroke without the turning point e is を at once. With it, the ink after the next left
// bulge decides: a right swing above 4 is を, a smaller or missing one す.
uint16_t KANA_DecideHiraSuWo(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& P = shapes[Lowest(data)];
  const int a = Hi(P, 0, 3, 0), b = Lo(P, 7, 11, 160);
  const int e = LocExt(P, a, b, 160, 0);
  if (e < 0) return kHiraWo;
  const Far p = FarL(P, e, b);
  if (!p.found) return k;
  const Far d = FarR(P, p.i, b);
  if (!d.found) return kHiraSu;
  return d.d > 4 ? kHiraWo : kHiraSu;
}

uint16_t KANA_DecideHiraToWo(const STROKE_DATA* data, const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& O = shapes[Other(Lowest(data))];
  const Far d = FarL(O, Lo(O, 0, 3, 70), Lo(O, 9, 11, 120));
  return !d.found || d.d < 20 ? kHiraTo : kHiraWo;
}

uint16_t KANA_DecideHiraSoTo(const STROKE_DATA* data, const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& P = shapes[Lowest(data)];
  const Far d = FarL(P, Lo(P, 0, 6, 80), Lo(P, 9, 11, 120));
  return !d.found || d.d < 10 ? kHiraTo : kHiraSo;
}

// Measures the short run at the start of the lowest stroke. A reach of 11 or more to the right is
// the top bar of え; よ goes down almost directly.
uint16_t KANA_DecideHiraEYo(const STROKE_DATA* data, const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& P = shapes[Lowest(data)];
  const int a = Lo(P, 0, 2, 70);
  const int b = Hi(P, a + 1, 4, 135);
  return X(P, b) - X(P, a) < 11 ? kHiraYo : kHiraE;
}

// Here it is the other stroke that counts: how far it comes back to the left from its high point
// a. From 21 up it is the hook of も.
uint16_t KANA_DecideHiraSaMo(const STROKE_DATA* data, const STROKE_SHAPE* shapes) {
  const STROKE_SHAPE& O = shapes[Other(Lowest(data))];
  const int a = Hi(O, 3, 7, 135);
  const int b = Lo(O, a + 1, 9, 135);
  return X(O, a) - X(O, b) < 21 ? kHiraSa : kHiraMo;
}

uint16_t KANA_DecideHiraSaWo(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& P = shapes[Lowest(data)];
  const int a = Hi(P, 0, 2, 30);
  const Far p = FarL(P, a, Left(P, 6, 10));
  if (!p.found) return k;
  const Far d = FarR(P, a, p.i);
  if (!d.found) return kHiraSa;
  // The bow must exceed a sixth of the distance between the two points. For a distance of 60 a
  // bulge of 11 gives を and 10 gives さ.
  return Dist(Pt(P, a), Pt(P, p.i)) < 6 * d.d ? kHiraWo : kHiraSa;
}

// Finds the first bend above 34 after the top and compares the bulges on the two sides of the ink
// that follows. A larger right bulge is さ, a larger or equal left bulge ち. The search stops at
// point 9, and a stroke without such a bend keeps k.
uint16_t KANA_DecideHiraSaChi(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& P = shapes[Lowest(data)];
  const int t = Top(P, 0, 3);
  int turn = -1;
  for (int i = t + 2; i <= 9; ++i) {
    if (std::abs(Turn(Pt(P, i - 1), Pt(P, i), Pt(P, i + 1))) > 34) {
      turn = i;
      break;
    }
  }
  if (turn < 0) return k;
  const Far r = FarR(P, turn, 11);
  if (!r.found) return kHiraChi;
  const Far l = FarL(P, turn, 11);
  if (!l.found) return kHiraSa;
  return r.d > l.d ? kHiraSa : kHiraChi;
}

// Two strokes give one vote at most. The lowest votes や for a right bulge under 10 or none, and せ
// above 25. The widest of the others votes や for a left bulge above 25, and せ up to 9 or none.
// Values between abstain, and opposite votes cancel out to k.
uint16_t KANA_DecideHiraSeYa(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k) {
  const int low = Lowest(data);
  const STROKE_SHAPE& B = shapes[low];
  const Far d = FarR(B, Hi(B, 0, 4, 40), Lo(B, 9, 11, 40));
  int ya = !d.found || d.d < 10 ? 1 : 0;
  int se = d.found && d.d > 25 ? 1 : 0;
  const STROKE_SHAPE& W = shapes[kana_hira_Widest(data, low)];
  const Far w = FarL(W, Lo(W, 0, 4, 90), Lo(W, 9, 11, 20));
  if (w.found && w.d > 25)
    ++ya;
  else if (!w.found || w.d <= 9)
    ++se;
  if (ya > se) return kHiraYa;
  if (se > ya) return kHiraSe;
  return k;
}

// The same turn test as for き and ま, but on the shape points around p instead of the raw ink. A
// straight corner counts as さ here and does not fall back on k.
uint16_t KANA_DecideHiraSaYo(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k) {
  const STROKE_SHAPE& P = shapes[Lowest(data)];
  const Far pf = FarR(P, 0, 11);
  if (!pf.found || pf.d < 5) return k;
  const int p = pf.i;
  if (Y(P, p - 1) < Y(P, p) && Y(P, p) < Y(P, p + 1)) return kHiraSa;
  return Cross(Pt(P, p - 1), Pt(P, p), Pt(P, p + 1)) < 1 ? kHiraSa : kHiraYo;
}

// ---- Fine classification ----------------------------------------------------------------

namespace {

// The lowest stroke's turn after its right bulge, read on the raw ink.
kana_hira_Window kana_hira_KiMaWindow(const KanaInk& ink) {
  // A missing right bulge returns the empty window with ok = false, so the callers handle it in
  // the same way as a window that runs past the ink.
  const int low = Lowest(ink.data);
  const Far p = FarR(ink.s[low], 2, 11);
  if (!p.found) return kana_hira_Window{};
  return kana_hira_PointWindow(ink.view, ink.data, low, p.i);
}

uint16_t kana_hira_KiMaTurn(const KanaInk& ink, uint16_t first) {
  const kana_hira_Window w = kana_hira_KiMaWindow(ink);
  if (!w.ok) return first;
  if (w.A.y < w.B.y && w.B.y < w.C.y) return kHiraKi;
  const int c = GEOM_CrossProduct16(w.A, w.B, w.C);
  if (c < 0) return kHiraKi;
  if (c > 0) return kHiraMa;
  return first;
}

// き against も: a lowest stroke without a left bulge before its right
// bulge is も.
uint16_t kana_hira_KiMo(const KanaInk& ink, uint16_t none) {
  // The result without a right bulge is set by the caller: kana_hira_MaLoop asks for も, the き and
  // も cases for き. Otherwise the left bulge has to reach a twelfth of the distance; with L = 60 a
  // bulge of 4 is も and 5 is き.
  const STROKE_SHAPE& P = ink.s[Lowest(ink.data)];
  const int t = Top(P, 0, 2);
  const Far p = FarR(P, t, 11);
  if (!p.found) return none;
  const int L = Dist(Pt(P, t + 1), Pt(P, p.i));
  const Far d = FarL(P, t + 1, p.i);
  if (!d.found || 12 * d.d < L) return kHiraMo;
  return kHiraKi;
}

// と shows a left bulge of at least 10, and before it a right bulge of 3 or more, the dent where
// its short stroke joins. If either is missing the stroke is し.
uint16_t kana_hira_ShiTo(const KanaInk& ink) {
  const STROKE_SHAPE& S1 = ink.s[0];
  const int s = Lo(S1, 0, 2, 70), a = Lo(S1, 5, 10, 135);
  const Far q = FarL(S1, s, a);
  if (!q.found || q.d <= 9) return kHiraShi;
  const Far d = FarR(S1, s, q.i);
  return !d.found || d.d < 3 ? kHiraShi : kHiraTo;
}

uint16_t kana_hira_TsuTe(const KanaInk& ink) {
  const STROKE_SHAPE& S1 = ink.s[0];
  const Far p = FarL(S1, 0, 11);
  if (!p.found) return kHiraTsu;
  const Far q = FarR(S1, p.i, 11);
  return q.found && Y(S1, q.i) < 91 && q.d > 5 ? kHiraTe : kHiraTsu;
}

// A right bulge after the left one, or no left bulge at all, is ね. Otherwise KANA_DecideHiraYuWa
// decides, so this rule can also answer ゆ.
uint16_t kana_hira_NeWa(const KanaInk& ink) {
  const STROKE_SHAPE& P = ink.s[RightStroke(ink.data)];
  const Far p = FarL(P, Lo(P, 0, 8, 135), 11);
  if (!p.found || FarR(P, p.i, 11).found) return kHiraNe;
  return KANA_DecideHiraYuWa(ink.data, ink.s);
}

uint16_t kana_hira_HoHa(const KanaInk& ink) {
  const STROKE_SHAPE& S3 = ink.s[2];
  const int a = Hi(S3, 0, 5, 135);
  if (a == 0 || X(S3, 0) > X(S3, a) || X(S3, a) - X(S3, 0) <= 9) return kHiraHa;
  return kHiraHo;
}

// A turn that shows no loop rules out ま but does not say which of the others it is, so
// kana_hira_KiMo has to choose between も and き.
uint16_t kana_hira_MaLoop(const KanaInk& ink) {
  const kana_hira_Window w = kana_hira_KiMaWindow(ink);
  if (!w.ok) return kHiraMa;
  const bool descending = w.A.y < w.B.y && w.B.y < w.C.y && w.A.x < w.B.x && w.B.x < w.C.x;
  if (descending || GEOM_CrossProduct16(w.A, w.B, w.C) < 0) return kana_hira_KiMo(ink, kHiraMo);
  return kHiraMa;
}

uint16_t kana_hira_MuYo(const KanaInk& ink) {
  const STROKE_SHAPE& P = ink.s[Lowest(ink.data)];
  const Far d = FarR(P, Lo(P, 4, 6, 135), Hi(P, 9, 11, 0));
  return d.found && d.d >= 15 ? kHiraMu : kHiraYo;
}

// Reads the same window as kana_hira_MaLoop but stays with も unless the turn is positive; き is not
// a possible answer here.
uint16_t kana_hira_MoMa(const KanaInk& ink) {
  const kana_hira_Window w = kana_hira_KiMaWindow(ink);
  if (!w.ok) return kHiraMo;
  if (w.A.y < w.B.y && w.B.y < w.C.y && w.A.x < w.B.x && w.B.x < w.C.x) return kHiraMo;
  return GEOM_CrossProduct16(w.A, w.B, w.C) > 0 ? kHiraMa : kHiraMo;
}

// A left bulge of at least 10 that is not below height 79 is the inner turn of む. Without it を
// stands.
uint16_t kana_hira_WoMu(const KanaInk& ink) {
  const STROKE_SHAPE& P = ink.s[Lowest(ink.data)];
  const Far q = FarL(P, Lo(P, 6, 9, 40), 11);
  if (!q.found || Y(P, q.i) > 79 || q.d < 10) return kHiraWo;
  return kHiraMu;
}

}  // namespace

// Maps the first candidate and its stroke count to the rules that may overrule it. The flag bits
// have a meaning per character: 0x1 picks another rule in each group of cases. 0 is returned for a
// code outside the handled range or for null data or shapes.
uint16_t KANA_FineClassifyHiragana(const STROKE_VIEW* view, const STROKE_DATA* data,
                                   const STROKE_SHAPE* shapes, uint16_t code, uint16_t flags) {
  if (code < 0x3044 || code > 0x309D || data == nullptr || shapes == nullptr) return 0;
  const KanaInk ink{view, data, shapes};
  const STROKE_SHAPE* s = shapes;
  const uint16_t k = code;
  const int n = data->ucStrokes;
  KanaBranch br{code, flags};
  // Chains two rules: the second runs only if the first answered with the code on, otherwise that
  // answer stands. The second rule receives on as its own k, so when it is undecided the
  // intermediate code comes back and not the original candidate.
  auto link = [](uint16_t c, uint16_t on, auto then) -> uint16_t { return c == on ? then(on) : c; };
  switch (code) {
    case kHiraI:
      // The stroke count guards the array access as well as the choice of rule, since both rules
      // read shapes[1].
      if (n == 2) {
        br.Step(0x1, [&] { return KANA_DecideHiraINi(s); });
        br.Step(0x2, [&] { return KANA_DecideHiraIRi(s, k); });
      }
      break;
    case kHiraU:
      if (n == 2) br.Step(0x1, [&] { return KANA_DecideHiraURa(data, s, k); });
      break;
    case kHiraE:
      if (n == 2) br.Step(0x1, [&] { return KANA_DecideHiraEYo(data, s); });
      break;
    case kHiraO:
      if (n == 2 || n == 3) br.Step(0x1, [&] { return KANA_DecideHiraOMu(data, s, k); });
      break;
    case kHiraKi:
      br.Step(0x1, [&] { return kana_hira_KiMo(ink, kHiraKi); });
      br.Step(0x2, [&] { return kana_hira_KiMaTurn(ink, code); });
      break;
    case kHiraKu:
      br.Step(0x1, [&] { return KANA_DecideHiraKuShi(s, k); });
      br.Step(0x2, [&] { return KANA_DecideHiraKuN(s, k); });
      break;
    case kHiraKe:
      if (n == 3) br.Step(0x1, [&] { return KANA_DecideHiraKeHa(view, data, s, k); });
      break;
    case kHiraSa:
      if (n == 2) {
        br.Step(0x1, [&] { return KANA_DecideHiraSaYo(data, s, k); });
        br.Step(0x2, [&] { return KANA_DecideHiraSaMo(data, s); });
        // Bit 0x8 is handed over before 0x4, so the steps follow the order of the lines and not
        // that of the bits. Sorting them would change which rule gets its turn first.
        br.Step(0x8, [&] { return KANA_DecideHiraSaWo(data, s, k); });
        br.Step(0x4, [&] { return KANA_DecideHiraSaChi(data, s, k); });
      }
      break;
    case kHiraShi:
      br.Step(0x1, [&] { return KANA_DecideHiraKuShi(s, k); });
      br.Step(0x2, [&] { return KANA_DecideHiraShiIter(s, k); });
      br.Step(0x4, [&] { return kana_hira_ShiTo(ink); });
      // KANA_DecideHiraKuN can also answer く, which is not wanted for this candidate, so anything
      // but ん is turned back into し.
      br.Step(0x8, [&] { return KANA_DecideHiraKuN(s, k) == kHiraN ? kHiraN : kHiraShi; });
      break;
    case kHiraSu:
      // A す without a proper loop looks like ち, but it may also be を or さ, so the ち answer is put
      // through two more rules before it is accepted.
      br.Step(0x1, [&] {
        return link(KANA_DecideHiraSuChi(view, data, s, k), kHiraChi, [&](uint16_t) {
          return link(KANA_DecideHiraChiWo(data, s), kHiraChi,
                      [&](uint16_t d) { return KANA_DecideHiraSaChi(data, s, d); });
        });
      });
      break;
    case kHiraSe:
    case kHiraYa:
      if (n == 3) br.Step(0x1, [&] { return KANA_DecideHiraSeYa(data, s, k); });
      break;
    case kHiraSo:
      if (n == 1) {
        br.Step(0x1, [&] {
          return link(KANA_DecideHiraSoRo(s, k), kHiraRo, [&](uint16_t d) {
            return link(KANA_DecideHiraRuRo(view, data, s, d), kHiraRu,
                        [&](uint16_t e) { return KANA_DecideHiraRuWi(view, data, s, e); });
          });
        });
        br.Step(0x2, [&] { return KANA_DecideSoRu(view, data, s, k); });
      }
      break;
    case kHiraTa:
      // The three-stroke rules read shapes[2] and the four-stroke rule reads shapes[3], so the
      // bits are honoured only for the matching count.
      if (n == 3) {
        br.Step(0x1, [&] { return KANA_DecideHiraTaNi(data, s); });
        br.Step(0x4, [&] { return KANA_DecideHiraTaNa3(view, data, s, k); });
      } else if (n == 4) {
        br.Step(0x2, [&] { return KANA_DecideHiraTaNa4(s); });
      }
      break;
    case kHiraChi:
      if (n == 2) {
        br.Step(0x1, [&] { return KANA_DecideHiraSuChi(view, data, s, k); });
        br.Step(0x2, [&] { return KANA_DecideHiraChiRa(data, s); });
        br.Step(0x4, [&] { return KANA_DecideHiraChiWo(data, s); });
      }
      break;
    case kHiraTsu:
      br.Step(0x1, [&] { return KANA_DecideHiraTsuIter(s, k); });
      br.Step(0x2, [&] { return kana_hira_TsuTe(ink); });
      br.Step(0x4, [&] {
        return link(KANA_DecideHiraTsuRo(s, k), kHiraRo,
                    [&](uint16_t d) { return KANA_DecideHiraRuRo(view, data, s, d); });
      });
      br.Step(0x8, [&] { return KANA_DecideHiraTsuHe(s, k); });
      break;
    case kHiraTe:
      br.Step(0x1, [&] {
        return link(KANA_DecideHiraSoTe(s, k), kHiraSo,
                    [&](uint16_t d) { return KANA_DecideSoRu(view, data, s, d); });
      });
      br.Step(0x2, [&] { return KANA_DecideHiraTeTo(s); });
      br.Step(0x4, [&] { return KANA_DecideHiraTeHe(s, k); });
      br.Step(0x8, [&] { return KANA_DecideHiraTeHi(s); });
      br.Step(0x10, [&] {
        return link(KANA_DecideHiraKuTe(s), kHiraKu,
                    [&](uint16_t d) { return KANA_DecideHiraKuShi(s, d); });
      });
      break;
    case kHiraTo:
      if (n == 1)
        br.Step(0x2, [&] { return KANA_DecideHiraTeTo(s); });
      else if (n == 2)
        br.Step(0x1, [&] { return KANA_DecideHiraSoTo(data, s); });
      break;
    case kHiraNa:
      if (n == 3)
        br.Step(0x2, [&] { return KANA_DecideHiraTaNa3(view, data, s, k); });
      else if (n == 4)
        br.Step(0x1, [&] { return KANA_DecideHiraTaNa4(s); });
      break;
    case kHiraNi:
      if (n == 2)
        br.Step(0x1, [&] { return KANA_DecideHiraINi(s); });
      else if (n == 3)
        br.Step(0x2, [&] { return KANA_DecideHiraNiHa(view, data, s); });
      break;
    case kHiraNu:
    case kHiraMe:
      if (n == 2) br.Step(0x1, [&] { return KANA_DecideHiraNuMe(s); });
      break;
    case kHiraNe:
      br.Step(0x1, [&] { return KANA_DecideHiraNeRe(view, data, s, k); });
      br.Step(0x2, [&] { return kana_hira_NeWa(ink); });
      break;
    case kHiraHa:
      if (n == 3) br.Step(0x1, [&] { return KANA_DecideHiraNaHa(s, k); });
      break;
    case kHiraHi:
      br.Step(0x1, [&] { return KANA_DecideHiraTeHi(s); });
      break;
    case kHiraHe:
      if (n == 1) br.Step(0x1, [&] { return KANA_DecideHiraTsuHe(s, k); });
      break;
    case kHiraHo:
      if (n == 3) {
        br.Step(0x1, [&] { return kana_hira_HoHa(ink); });
        br.Step(0x2, [&] { return KANA_DecideHiraHaHo(s); });
      }
      break;
    case kHiraMa:
      br.Step(0x1, [&] { return kana_hira_MaLoop(ink); });
      br.Step(0x2, [&] { return kana_hira_KiMaTurn(ink, code); });
      break;
    case kHiraMu:
      if (n == 2) {
        br.Step(0x1, [&] { return KANA_DecideHiraOMu(data, s, k); });
        br.Step(0x2, [&] { return kana_hira_MuYo(ink); });
      } else if (n == 3) {
        br.Step(0x1, [&] { return KANA_DecideHiraOMu(data, s, k); });
      }
      break;
    case kHiraMo:
      br.Step(0x1, [&] { return kana_hira_MoMa(ink); });
      // Passing き as the result for a missing right bulge makes this rule move away from も in that
      // case, unlike the call from kana_hira_MaLoop.
      br.Step(0x2, [&] { return kana_hira_KiMo(ink, kHiraKi); });
      break;
    case kHiraYu:
      if (n == 2) {
        br.Step(0x1, [&] {
          return link(KANA_DecideHiraYuWa(data, s), kHiraWa, [&](uint16_t d) {
            return link(KANA_DecideHiraReWa(data, s, d), kHiraRe,
                        [&](uint16_t e) { return KANA_DecideHiraNeRe(view, data, s, e); });
          });
        });
      }
      break;
    case kHiraYo:
      if (n == 2) br.Step(0x1, [&] { return KANA_DecideHiraSaYo(data, s, k); });
      break;
    case kHiraRa:
      if (n == 1) {
        br.Step(0x1, [&] {
          return link(KANA_DecideHiraRaRo(s, k), kHiraRo,
                      [&](uint16_t d) { return KANA_DecideHiraSoRo(s, d); });
        });
      } else if (n == 2) {
        br.Step(0x2, [&] { return KANA_DecideHiraIRa(data, s); });
        br.Step(0x4, [&] { return KANA_DecideHiraURa(data, s, k); });
        br.Step(0x8, [&] { return KANA_DecideHiraChiRa(data, s); });
      }
      break;
    case kHiraRi:
      if (n == 1)
        br.Step(0x1, [&] { return KANA_DecideHiraRiRo(s, k); });
      else if (n == 2)
        br.Step(0x1, [&] { return KANA_DecideHiraIRi(s, k); });
      break;
    case kHiraRu:
      br.Step(0x1, [&] { return KANA_DecideHiraRuWi(view, data, s, k); });
      br.Step(0x2, [&] { return KANA_DecideSoRu(view, data, s, k); });
      br.Step(0x4, [&] { return KANA_DecideHiraRuRo(view, data, s, k); });
      br.Step(0x8, [&] { return KANA_DecideHiraRuWe(view, data, s); });
      break;
    case kHiraRe:
      br.Step(0x1, [&] { return KANA_DecideHiraReWa(data, s, k); });
      br.Step(0x2, [&] { return KANA_DecideHiraNeRe(view, data, s, k); });
      break;
    case kHiraRo:
      br.Step(0x1, [&] {
        // The chain walks along the look-alikes ろ, そ, る and ゐ, one pair at a time. It ends at the
        // first answer that is not the next link, so ゐ needs three rules to agree on the way.
        return link(KANA_DecideHiraSoRo(s, k), kHiraSo, [&](uint16_t d) {
          return link(KANA_DecideSoRu(view, data, s, d), kHiraRu,
                      [&](uint16_t e) { return KANA_DecideHiraRuWi(view, data, s, e); });
        });
      });
      br.Step(0x2, [&] {
        return link(KANA_DecideHiraRuWi(view, data, s, k), kHiraRu,
                    [&](uint16_t d) { return KANA_DecideHiraRuRo(view, data, s, d); });
      });
      br.Step(0x4, [&] { return KANA_DecideHiraRaRo(s, k); });
      br.Step(0x8, [&] {
        return link(KANA_DecideHiraTsuRo(s, k), kHiraTsu, [&](uint16_t d) {
          return link(KANA_DecideHiraTsuIter(s, d), kHiraTsu,
                      [&](uint16_t e) { return KANA_DecideHiraTsuHe(s, e); });
        });
      });
      break;
    case kHiraWa:
      br.Step(0x1, [&] {
        return link(KANA_DecideHiraReWa(data, s, k), kHiraRe,
                    [&](uint16_t d) { return KANA_DecideHiraNeRe(view, data, s, d); });
      });
      br.Step(0x2, [&] { return KANA_DecideHiraYuWa(data, s); });
      break;
    case kHiraWi:
      br.Step(0x1, [&] {
        return link(KANA_DecideHiraRuWi(view, data, s, k), kHiraRu, [&](uint16_t d) {
          return link(KANA_DecideHiraRuRo(view, data, s, d), kHiraRo,
                      [&](uint16_t e) { return KANA_DecideHiraSoRo(s, e); });
        });
      });
      break;
    case kHiraWo:
      if (n == 1) {
        br.Step(0x1, [&] {
          return link(KANA_DecideHiraSoWo(view, data, s, k), kHiraSo,
                      [&](uint16_t d) { return KANA_DecideSoRu(view, data, s, d); });
        });
      } else if (n == 2) {
        br.Step(0x2, [&] {
          return link(KANA_DecideHiraSuWo(data, s, k), kHiraWo,
                      [&](uint16_t d) { return KANA_DecideHiraSaWo(data, s, d); });
        });
        br.Step(0x4, [&] { return KANA_DecideHiraToWo(data, s); });
        br.Step(0x8, [&] { return kana_hira_WoMu(ink); });
      }
      break;
    case kHiraN:
      br.Step(0x1, [&] {
        return link(KANA_DecideHiraKuN(s, k), kHiraKu,
                    [&](uint16_t d) { return KANA_DecideHiraKuShi(s, d); });
      });
      break;
    // Both answers of the first rule lead on here, つ and ろ, which one link cannot express. The
    // follow-up rules get the new code as fallback, so an undecided KANA_DecideHiraTsuIter yields
    // つ and not the iteration mark.
    case kHiraIter: {
      br.Step(0x1, [&] {
        const uint16_t c = KANA_DecideHiraTsuRo(s, k);
        if (c == kHiraTsu) return KANA_DecideHiraTsuIter(s, kHiraTsu);
        if (c == kHiraRo) return KANA_DecideHiraRuRo(view, data, s, kHiraRo);
        return c;
      });
      break;
    }
    default:
      break;
  }
  return br.last;
}

}  // namespace tarvo
