// The kana decision rules: each settles one pair (or triple) of kana that the
// template match confuses, from extreme points, bulges, crossings and
// directions of the 12-point stroke shapes and, for some, of the raw ink.
// Rules read the engine's stroke records and answer a code; `k` is the code
// answered when a rule cannot decide. The measurements below are the
// rules' shared vocabulary; every point range is inclusive and clamped to
// the 12 points of a shape.
#ifndef HWR_SRC_TARVO_COMMON_KANA_RULES_H
#define HWR_SRC_TARVO_COMMON_KANA_RULES_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "hwr/src/tarvo/common/kana.h"
#include "hwr/src/tarvo/common/verify.h"

namespace tarvo {

// ---- Katakana rules -------------------------------------------------------------

uint16_t KANA_DecideKataHaHe(const STROKE_DATA* data, const STROKE_SHAPE* shapes);
uint16_t KANA_DecideKataKuKe2(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideKataAFu(const STROKE_SHAPE* shapes);
uint16_t KANA_DecideKataTsuWa(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideKataToRe(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideKataToHi(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideKataHaRu(const STROKE_DATA* data, const STROKE_SHAPE* shapes);
uint16_t KANA_DecideKataKuSo(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideKataAMa1(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideKataNiN(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideKataKoMa(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideKataKoYu(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideKataKiWi(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideKataKiChi(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideKataHeIter(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideKataKaYa(const STROKE_DATA* data, const STROKE_SHAPE* shapes);
uint16_t KANA_DecideKataSuNuMa2(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideKataSuTo(const STROKE_SHAPE* shapes);
uint16_t KANA_DecideKataYuN(const STROKE_SHAPE* shapes);
uint16_t KANA_DecideKataKuKe1(const STROKE_SHAPE* shapes);
uint16_t KANA_DecideKataKuFu(const STROKE_SHAPE* shapes);
uint16_t KANA_DecideKataYuWe(const STROKE_SHAPE* shapes);
uint16_t KANA_DecideKataReIter(const STROKE_SHAPE* shapes);
uint16_t KANA_DecideKataSuNuMa1(const STROKE_SHAPE* shapes);
uint16_t KANA_DecideKataKuWa(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideKataChiWo(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideKataNaMe(const STROKE_SHAPE* shapes);
uint16_t KANA_DecideKataEWe2(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideKataEWe1(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideKataKaRo(const STROKE_SHAPE* shapes);
uint16_t KANA_DecideKataIKu1(const STROKE_SHAPE* shapes);
uint16_t KANA_DecideKataAYa(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideKataSoRi(const STROKE_VIEW* view, const STROKE_DATA* data,
                             const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideKataSeHi(const STROKE_DATA* data, const STROKE_SHAPE* shapes);
uint16_t KANA_DecideKataToNa(const STROKE_DATA* data, const STROKE_SHAPE* shapes);
uint16_t KANA_DecideKataTeRa(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideKataIKu2(const STROKE_DATA* data, const STROKE_SHAPE* shapes);
uint16_t KANA_DecideKataKeChi(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideKataAMa2(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideKataChiMo(const STROKE_DATA* data, const STROKE_SHAPE* shapes);
uint16_t KANA_DecideKataURa(const STROKE_DATA* data, const STROKE_SHAPE* shapes);

// ---- Hiragana rules ---------------------------------------------------------------

uint16_t KANA_DecideHiraIRi(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraSoRo(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraRiRo(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraReWa(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraNeRe(const STROKE_VIEW* view, const STROKE_DATA* data,
                             const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraShiIter(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraTeHe(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraKuN(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraTsuRo(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraTsuHe(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraINi(const STROKE_SHAPE* shapes);
uint16_t KANA_DecideHiraHaHo(const STROKE_SHAPE* shapes);
uint16_t KANA_DecideHiraSoTe(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraKuTe(const STROKE_SHAPE* shapes);
uint16_t KANA_DecideHiraRaRo(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraTaNi(const STROKE_DATA* data, const STROKE_SHAPE* shapes);
uint16_t KANA_DecideHiraNuMe(const STROKE_SHAPE* shapes);
uint16_t KANA_DecideHiraTeHi(const STROKE_SHAPE* shapes);
uint16_t KANA_DecideHiraRuRo(const STROKE_VIEW* view, const STROKE_DATA* data,
                             const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraTeTo(const STROKE_SHAPE* shapes);
uint16_t KANA_DecideHiraNiHa(const STROKE_VIEW* view, const STROKE_DATA* data,
                             const STROKE_SHAPE* shapes);
uint16_t KANA_DecideHiraRuWi(const STROKE_VIEW* view, const STROKE_DATA* data,
                             const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraSoWo(const STROKE_VIEW* view, const STROKE_DATA* data,
                             const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraTaNa3(const STROKE_VIEW* view, const STROKE_DATA* data,
                              const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraTsuIter(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraKuShi(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraYuWa(const STROKE_DATA* data, const STROKE_SHAPE* shapes);
uint16_t KANA_DecideHiraTaNa4(const STROKE_SHAPE* shapes);
uint16_t KANA_DecideHiraNaHa(const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraKeHa(const STROKE_VIEW* view, const STROKE_DATA* data,
                             const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraRuWe(const STROKE_VIEW* view, const STROKE_DATA* data,
                             const STROKE_SHAPE* shapes);
uint16_t KANA_DecideHiraSuChi(const STROKE_VIEW* view, const STROKE_DATA* data,
                              const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraChiWo(const STROKE_DATA* data, const STROKE_SHAPE* shapes);
uint16_t KANA_DecideHiraIRa(const STROKE_DATA* data, const STROKE_SHAPE* shapes);
uint16_t KANA_DecideHiraChiRa(const STROKE_DATA* data, const STROKE_SHAPE* shapes);
uint16_t KANA_DecideHiraOMu(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraURa(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraSuWo(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraToWo(const STROKE_DATA* data, const STROKE_SHAPE* shapes);
uint16_t KANA_DecideHiraSoTo(const STROKE_DATA* data, const STROKE_SHAPE* shapes);
uint16_t KANA_DecideHiraEYo(const STROKE_DATA* data, const STROKE_SHAPE* shapes);
uint16_t KANA_DecideHiraSaMo(const STROKE_DATA* data, const STROKE_SHAPE* shapes);
uint16_t KANA_DecideHiraSaWo(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraSaChi(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraSeYa(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k);
uint16_t KANA_DecideHiraSaYo(const STROKE_DATA* data, const STROKE_SHAPE* shapes, uint16_t k);

// ---- Measurements shared by the rules -------------------------------------------------

namespace kana_rules {

inline int Clamp11(int i) { return std::clamp(i, 0, 11); }

// hi / lo: the point of P[a..b] with the largest / smallest projection onto
// direction t (first on ties). An empty range answers its clamped start.
inline int Ext(const STROKE_SHAPE& P, int a, int b, int t, bool largest) {
  a = Clamp11(a);
  b = Clamp11(b);
  if (a > b) return a;
  const int i = STROKE_ExtremeOf(P.udPoint, a, b, P.udPoint[0], static_cast<uint16_t>(t), largest);
  return i < 0 ? a : i;
}
inline int Hi(const STROKE_SHAPE& P, int a, int b, int t) { return Ext(P, a, b, t, true); }
inline int Lo(const STROKE_SHAPE& P, int a, int b, int t) { return Ext(P, a, b, t, false); }

// left / top / bottom / right: coordinate extremes of P[a..b].
inline int Left(const STROKE_SHAPE& P, int a, int b) {
  a = Clamp11(a);
  return STROKE_LeftOf(P.udPoint, a, std::max(a, Clamp11(b)));
}
inline int Right(const STROKE_SHAPE& P, int a, int b) {
  a = Clamp11(a);
  return STROKE_RightOf(P.udPoint, a, std::max(a, Clamp11(b)));
}
inline int Top(const STROKE_SHAPE& P, int a, int b) {
  a = Clamp11(a);
  return STROKE_TopOf(P.udPoint, a, std::max(a, Clamp11(b)));
}
inline int Bottom(const STROKE_SHAPE& P, int a, int b) {
  a = Clamp11(a);
  return STROKE_BottomOf(P.udPoint, a, std::max(a, Clamp11(b)));
}

// farL / farR: the point strictly between P[a] and P[b] farthest left or
// right of their chord, with its distance; not found when the search fails.
struct Far {
  bool found = false;
  int i = 0;
  int d = 0;
};
inline Far FarOf(const STROKE_SHAPE& P, int a, int b, int side) {
  Far f;
  a = Clamp11(a);
  b = Clamp11(b);
  if (b - a < 2) return f;
  uint16_t index = 0, distance = 0;
  f.found = GEOM_FindFarthestPoint(P.udPoint, static_cast<int16_t>(a), static_cast<int16_t>(b),
                                   static_cast<int16_t>(side), &index, &distance);
  f.i = index;
  f.d = distance;
  return f;
}
inline Far FarL(const STROKE_SHAPE& P, int a, int b) { return FarOf(P, a, b, 1); }
inline Far FarR(const STROKE_SHAPE& P, int a, int b) { return FarOf(P, a, b, 0); }

// The first local extreme of the projection onto t along P[a..b]
// (maximum with flag 1), or -1.
inline int LocExt(const STROKE_SHAPE& P, int a, int b, int t, int maximum) {
  a = Clamp11(a);
  b = Clamp11(b);
  if (a > b) return -1;
  uint8_t index = 0;
  int16_t projection = 0;
  if (!GEOM_FindLocalExtremePoint(P.udPoint, static_cast<uint8_t>(a), static_cast<uint8_t>(b),
                                  &P.udPoint[0], static_cast<uint16_t>(t),
                                  static_cast<int16_t>(maximum), &projection, &index)) {
    return -1;
  }
  return index;
}

inline Point8 Pt(const STROKE_SHAPE& P, int k) { return P.udPoint[Clamp11(k)]; }
inline int X(const STROKE_SHAPE& P, int k) { return Pt(P, k).x; }
inline int Y(const STROKE_SHAPE& P, int k) { return Pt(P, k).y; }
inline int Dist(Point8 a, Point8 b) { return GEOM_GetDistance(a, b); }
inline int Angle(Point8 a, Point8 b) { return GEOM_GetAngle(a, b); }
inline int Angle5(Point8 a, Point8 b) { return GEOM_GetAngle5(a, b); }
inline int Turn(Point8 a, Point8 b, Point8 c) { return GEOM_GetTurnAngle(a, b, c); }
inline int Cross(Point8 a, Point8 b, Point8 c) { return GEOM_CrossProduct(a, b, c); }
inline int Proj(int t, Point8 a, Point8 b) {
  return GEOM_ProjectPoint(static_cast<uint16_t>(((t % 360) + 360) % 360), &a, &b);
}

// Crossing of P's segments a..b-1 (outer) with Q's segments c..d-1 (inner):
// the first pair whose lines meet within both segments, and the point.
inline bool Crossing(const STROKE_SHAPE& P, int a, int b, const STROKE_SHAPE& Q, int c, int d,
                     Point8* at) {
  a = Clamp11(a);
  b = Clamp11(b);
  c = Clamp11(c);
  d = Clamp11(d);
  for (int i = a; i < b; ++i) {
    for (int j = c; j < d; ++j) {
      if (GEOM_IntersectLines(P.udPoint[i], P.udPoint[i + 1], Q.udPoint[j], Q.udPoint[j + 1], at))
        return true;
    }
  }
  return false;
}

// Strokes chosen by their boxes.
inline int StrokeCount(const STROKE_DATA* data) {
  return std::min<int>(data->ucStrokes, kMaxShapeStrokes);
}
inline int Lowest(const STROKE_DATA* data) { return KANA_FindLowestStroke(data); }
inline int RightStroke(const STROKE_DATA* data) {
  int best = 0;
  for (int s = 1; s < StrokeCount(data); ++s) {
    if (data->udStroke[s].nMaxX >= data->udStroke[best].nMaxX) best = s;
  }
  return best;
}
inline int TopStroke(const STROKE_DATA* data) {
  int best = 0;
  for (int s = 1; s < StrokeCount(data); ++s) {
    if (data->udStroke[s].nMinY <= data->udStroke[best].nMinY) best = s;
  }
  return best;
}
inline int LeftStroke(const STROKE_DATA* data) {
  int best = 0;
  for (int s = 1; s < StrokeCount(data); ++s) {
    if (data->udStroke[s].nMinX < data->udStroke[best].nMinX) best = s;
  }
  return best;
}
// The remaining one of strokes 1 and 2.
inline int Other(int s) { return s == 0 ? 1 : 0; }

// Raw points of stroke s and the source index of its shape point k.
struct Raw {
  const INK_POINT* p = nullptr;
  int n = 0;
};
inline Raw RawOf(const STROKE_VIEW* view, int s) {
  Raw r;
  if (view == nullptr || s < 0 || s >= kMaxShapeStrokes || s >= view->nStrokes) return r;
  r.p = view->udStroke[s].pudPoints;
  r.n = r.p == nullptr ? 0 : view->udStroke[s].nPoints;
  return r;
}
inline int Src(const STROKE_DATA* data, int s, int k) {
  return data->udStroke[s].unSource[Clamp11(k)];
}

// The steps of one fine-classification branch: each runs when its bit is
// set, the first decisive code (neither 0 nor the first code) ends the
// branch, otherwise the code of the last step that ran stands.
struct KanaBranch {
  uint16_t first;
  uint16_t flags;
  uint16_t last = 0;
  bool decided = false;
  template <class F>
  void Step(uint16_t bit, F rule) {
    if (decided || (flags & bit) == 0) return;
    last = rule();
    decided = last != 0 && last != first;
  }
};

// The ink a fine-classification rule reads: the raw strokes, the stroke
// data and the 12-point shapes.
struct KanaInk {
  const STROKE_VIEW* view;
  const STROKE_DATA* data;
  const STROKE_SHAPE* s;
};

}  // namespace kana_rules
}  // namespace tarvo

#endif  // HWR_SRC_TARVO_COMMON_KANA_RULES_H
