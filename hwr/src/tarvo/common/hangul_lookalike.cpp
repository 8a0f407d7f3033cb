// Look-alike readings of one span from different character classes: a
// Hangul letter against an ASCII symbol (ㄱ and ^, ㅡ and ~, ㄴ or ㄷ and <,
// ㅗ, ㅣ or ㅅ and ( or <) and a letter against a syllable (ㅎ and 능 or 긍,
// ㄹ and 근 or 로, ㄺ and 러). A geometric test on the ink decides, and the
// winning code becomes the first candidate.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/tarvo/common/hangul.h"

namespace tarvo {
namespace hangul_lookalike {

// Compatibility-jamo code points. ClassOf recognises them as letters by the range 0x3131 to
// 0x3163, while the syllables on the next lines fall in 0xAC00 to 0xD7A3.
constexpr uint16_t kGiyeok = 0x3131, kNieun = 0x3134, kDigeut = 0x3137, kRieul = 0x3139, kRieulGiyeok = 0x313A;
constexpr uint16_t kSiot = 0x3145, kHieut = 0x314E, kEo = 0x3153, kO = 0x3157, kEu = 0x3161, kI = 0x3163;
constexpr uint16_t kNeung = 0xB2A5, kGeung = 0xAE0D, kGeun = 0xADFC, kReo = 0xB7EC, kRo = 0xB85C;
constexpr uint16_t kCaret = '^', kTilde = '~', kOpen = '(', kClose = ')', kLess = '<', kMore = '>';

// The 24 normalised points of the first stroke.
const INK_POINT* gP = nullptr;

// Outcome of a farthest-point search against a chord. index and distance carry meaning only while
// found is true, so test found before indexing with it.
struct Far {
  bool found = false;
  int index = 0;
  int distance = 0;
};

// Measures on the shared gP, which must be set beforehand. An empty, reversed or negative range
// gives found = false without a search, so callers may pass a leg of zero length. index counts
// from the start of gP, not from first.
Far Far16(int first, int last, int side) {
  Far f;
  uint16_t i = 0, d = 0;
  if (first >= 0 && last > first &&
      GEOM_FindFarthestPoint16(gP, static_cast<int16_t>(first), static_cast<int16_t>(last),
                               static_cast<int16_t>(side), &i, &d)) {
    f = {true, i, d};
  }
  return f;
}

// The same search on byte points. index is relative to x, so a result found through a pointer into
// the middle of the record must be used with that same pointer.
Far Far8(const Point8* x, int first, int last, int side) {
  Far f;
  uint16_t i = 0, d = 0;
  if (x != nullptr && first >= 0 && last > first &&
      GEOM_FindFarthestPoint(x, static_cast<int16_t>(first), static_cast<int16_t>(last), static_cast<int16_t>(side),
                             &i, &d)) {
    f = {true, i, d};
  }
  return f;
}

int Ext16(int first, int last, int angle, int flag) {
  // Starting at first makes that point the answer if the search leaves i untouched.
  int16_t i = static_cast<int16_t>(first);
  GEOM_FindExtremePoint16(gP, static_cast<int16_t>(first), static_cast<int16_t>(last), gP,
                          static_cast<uint16_t>(angle), static_cast<int16_t>(flag), nullptr, &i);
  return i;
}

// The search takes 8-bit indexes, so a range that is negative, reversed or reaches past 255 is not
// searched at all; a negative first then gives 0.
int Ext8(const Point8* x, int first, int last, int angle, int flag) {
  uint8_t i = static_cast<uint8_t>(std::max(first, 0));
  if (first >= 0 && last >= first && last < 256) {
    GEOM_FindExtremePoint(x, static_cast<uint8_t>(first), static_cast<uint8_t>(last), x, static_cast<uint16_t>(angle),
                          static_cast<int16_t>(flag), nullptr, &i);
  }
  return i;
}

int Dir16(int a, int b) { return GEOM_GetAngle5s(gP[a], gP[b]); }
int Dist16(int a, int b) { return GEOM_GetDistance16(gP[a], gP[b]); }

// Far's distance on the preferred side; minus the other side's when none
// lies on it; 0 when neither. `none` is set when no point lies on any side.
int Bulge16(int first, int last, int side, bool* none = nullptr) {
  const Far a = Far16(first, last, side);
  if (a.found) return a.distance;
  // The opposite side is computed as 1 - side, so side has to be 0 or 1.
  const Far b = Far16(first, last, 1 - side);
  // Written only on this path, so the caller must set the flag to false before the call.
  if (none != nullptr) *none = !b.found;
  return b.found ? -b.distance : 0;
}

// Follows the sign rule of Bulge16 on byte points but has no flag: 0 also stands for a run with no
// point on either side.
int Bulge8(const Point8* x, int first, int last, int side) {
  const Far a = Far8(x, first, last, side);
  if (a.found) return a.distance;
  const Far b = Far8(x, first, last, 1 - side);
  return b.found ? -b.distance : 0;
}

// k is a number of points, not a last index, which is why callers pass c + 1 or b - a + 1. A
// negative count is raised to 0.
TarvoBox Box8(const Point8* x, int k) {
  TarvoBox b;
  INK_GetByteBoundingBox(x, 0, std::max(k, 0), &b);
  return b;
}

// Longer side of the box counted with both end points: left 10, right 50, top 20, bottom 40 gives
// 41. The + 1 keeps a one-dot box at 1, so thresholds scaled by the extent do not collapse to 0.
int Extent(const TarvoBox& b) {
  return b.right - b.left >= b.bottom - b.top ? b.right - b.left + 1 : b.bottom - b.top + 1;
}

enum Class { kSymbol, kLetter, kSyllable, kLatin, kNone };

// The symbol test runs first, so a code it accepts is a symbol even if a later range would hold
// it. Digits share the class of the Latin letters.
Class ClassOf(const TarvoContext* context, uint16_t c) {
  if (CHAR_IsSymbol(context, c)) return kSymbol;
  if (c >= 0x3131 && c <= 0x3163) return kLetter;
  if (c >= 0xAC00 && c <= 0xD7A3) return kSyllable;
  if (CHAR_IsUpperLetter(c) || CHAR_IsLowerLetter(c) || CHAR_IsDigit(c)) return kLatin;
  return kNone;
}

}  // namespace hangul_lookalike

// code is the answer when nothing can be measured: no strokes, fewer than 24 points, or no corner
// on side 1. The function sets gP itself and leaves it set.
uint16_t HANGUL_TestGiyeokCaret(const STROKE_DATA* strokes, uint16_t code) {
  using namespace hangul_lookalike;
  if (strokes == nullptr || strokes->udStroke[0].unPoints < 24) return code;
  gP = strokes->udStroke[0].udPoint;
  // The ends are extreme points within the first nine and last six points, not simply points 0 and
  // 23. The windows do not overlap, so e1 lies before e2.
  const int e1 = Ext16(0, 8, 115, 0);
  const int e2 = Ext16(18, 23, 20, 0);
  const Far f = Far16(e1, e2, 1);
  if (!f.found) return code;
  // Adds the directions end to corner and corner to start. 150 + 170 = 320 gives ㄱ; a sum of 330
  // or more gives ^.
  return Dir16(e2, f.index) + Dir16(f.index, e1) < 330 ? kGiyeok : kCaret;
}

uint16_t HANGUL_TestEuTilde(const STROKE_DATA* strokes) {
  using namespace hangul_lookalike;
  if (strokes == nullptr || strokes->udStroke[0].unPoints < 24) return kEu;
  gP = strokes->udStroke[0].udPoint;
  const int e1 = Ext16(0, 2, 90, 0);
  const int e2 = Ext16(21, 23, 90, 1);
  const int mid = (e1 + e2) / 2;
  bool none1 = false, none2 = false;
  // A wave bulges to opposite sides in its two halves, so the halves are measured with opposite
  // preferred sides. Equal signs then mean a wave, in either orientation, and different signs mean
  // a plain arch.
  const int d1 = Bulge16(e1, mid, 1, &none1);
  const int d2 = Bulge16(mid, e2, 0, &none2);
  if (none1 || none2) return kEu;
  if (d1 != 0 && d2 != 0 && ((d1 > 0) != (d2 > 0))) return kEu;
  // Bulges of 7 and 6 add up to 13 and give ~; 6 and 6 stop at 12 and stay ㅡ.
  return std::abs(d1) + std::abs(d2) > 12 ? kTilde : kEu;
}

uint16_t HANGUL_TestRieulgiyeokReo(const FeaturePointRecord* r, int a, int b, int c, uint16_t code) {
  using namespace hangul_lookalike;
  const int k = b - a + 1;
  // Three points are the least that leave an inner point for the search from 1 to k - 2 below.
  if (k < 3 || a < 0 || b >= r->pointCount) return code;
  const Point8* V = r->points + a;
  const int e = Ext8(V, 1, k - 2, 135, 1);
  // Searching only before e keeps g below e, so the bulge search from g to e has a non-empty
  // range.
  const int g = Ext8(V, 0, e - 1, 90, 0);
  const int y = V[g].y;
  const TarvoBox B = Box8(r->points, c + 1);
  // The height of g inside the initial's box decides the clear cases. With top 0 and bottom 100, y
  // above 55 gives 러 and y below 25 gives ㄺ; from 25 to 55 the bulge has to decide.
  if (20 * y > 9 * B.top + 11 * B.bottom) return kReo;
  if (4 * y < 3 * B.top + B.bottom) return kRieulGiyeok;
  const Far f = Far8(V, g, e, 0);
  if (!f.found) return kRieulGiyeok;
  const TarvoBox vb = Box8(V, k);
  int s = ((vb.bottom - vb.top) + (vb.right - vb.left)) / 2;
  if (s == 0) s = 1;
  // With a mean box side s of 50, a bulge of 2 keeps code, since 50 >= 50, and a bulge of 3 gives
  // 러.
  return s >= 25 * f.distance ? code : kReo;
}

// Looks at the initial's points 0 to c and takes the bulge between an extreme of each half. trace
// and its record must not be null; the resolver checks this before the call.
uint16_t HANGUL_TestHieutNeung(const SyllableTrace* trace, int c, uint16_t code) {
  using namespace hangul_lookalike;
  const FeaturePointRecord* r = trace->record;
  const int k = c + 1;
  if (k < 3 || c >= r->pointCount) return code;
  const Point8* Q = r->points;
  const int h = k / 2;
  const int e1 = Ext8(Q, 0, h, 30, 1);
  const int e2 = Ext8(Q, h, c, 70, 1);
  const Far f = Far8(Q, e1, e2, 0);
  if (!f.found) return kHieut;
  if (GEOM_GetAngle5(Q[e2], Q[f.index]) < 165) return kHieut;
  const int L = Extent(Box8(Q, r->pointCount));
  // Whole percent of the full ink's extent, rounded down. For L = 120 a bulge of 14 gives 11 and
  // 능, 13 gives 10 and keeps code, 9 gives 7 and ㅎ.
  const int ratio = L == 0 ? 0 : 100 * f.distance / L;
  if (ratio > 10) return kNeung;
  if (ratio < 8) return kHieut;
  return code;
}

uint16_t HANGUL_TestHieutGeung(const FeaturePointRecord* r, int a, int b, int c, uint16_t code) {
  using namespace hangul_lookalike;
  const int k = c + 1;
  if (k < 3 || c >= r->pointCount || a < 0 || b >= r->pointCount) return code;
  const Point8* Q = r->points;
  const int L = Extent(Box8(Q, r->pointCount));
  const int h = k / 2;
  const int e1 = Ext8(Q, 0, h, 70, 0);
  const int e2 = Ext8(Q, h, c, 30, 0);
  const Far f = Far8(Q, e1, e2, 1);
  if (!f.found) return kHieut;
  if (GEOM_GetAngle5(Q[e2], Q[f.index]) > 140) return kHieut;
  // w1 and w2 count from V, while e1, e2 and f.index count from Q; the two must not be mixed.
  const Point8* V = Q + a;
  const int m = b - a;
  const int h2 = (m + 1) / 2;
  const int w1 = Ext8(V, 0, h2, 110, 0);
  const int w2 = Ext8(V, h2, m, 110, 1);
  // The cross product is base times height, so dividing by the base leaves the height of the bulge
  // point over the vowel's chord. Less than a fifth of L, or the wrong side, means ㅎ.
  if (5 * GEOM_CrossProduct(V[w1], Q[f.index], V[w2]) < GEOM_GetDistance(V[w1], V[w2]) * L) return kHieut;
  // For L = 100 a bulge of 21 gives 긍 and one of 9 gives ㅎ; from 10 to 20 code is kept.
  if (L < 5 * f.distance) return kGeung;
  if (L > 10 * f.distance) return kHieut;
  return code;
}

uint16_t HANGUL_TestRieulGeun(const SyllableTrace* trace, uint16_t code, int n) {
  using namespace hangul_lookalike;
  const FeaturePointRecord* r = trace->record;
  const int a = trace->best.vowelFirstPoint, b = trace->best.vowelLastPoint;
  const int c = trace->best.initialCut, f = trace->best.finalCut;
  const int N = r->pointCount;
  if (a < 0 || b >= N || c < 0 || f < 0 || f > N) return code;
  const Point8* Q = r->points;
  const Point8* V = Q + a;
  // f may equal N when there are no final points. The clamp keeps F on the last real point, and
  // the box below then gets a count of 0.
  const Point8* F = Q + std::min(f, N - 1);
  const int kv = b - a + 1;
  const TarvoBox all = Box8(Q, N);
  const TarvoBox initial = Box8(Q, c + 1);
  const TarvoBox vowel = Box8(V, kv);
  const TarvoBox fin = Box8(F, N - f);
  const int L = Extent(all);
  // Vowel width plus the gap between the initial's right edge and the final's left edge; overlap
  // makes the gap negative. For L = 100, 41 or more gives 근, below 0 gives ㄹ, and the rest is
  // tested further.
  const int g = fin.left + vowel.right - initial.right - vowel.left;
  if (5 * g > 2 * L) return kGeun;
  if (g < 0) return kRieul;
  const int h = kv / 2;
  const int e1 = Ext8(V, 0, h, 90, 0);
  const int e2 = Ext8(V, h, kv - 1, 90, 1);
  const int X = L * GEOM_GetDistance(V[e1], V[e2]);
  if (n < 2) return code;
  // The final is usable only if it begins exactly where the last stroke begins. The strokeCount
  // test comes first because it guards the strokeStart index.
  if (n - 1 < r->strokeCount && f == r->strokeStart[n - 1] && N - f > 0) {
    const int e3 = Ext8(F, 0, (N - f) / 2, 20, 1);
    if (5 * GEOM_CrossProduct(V[e2], F[e3], V[e1]) > X) return kGeun;
  }
  if (r->strokeCount < 2 || a != r->strokeStart[1]) return code;
  const int e4 = Ext8(Q, (c + 1) / 2, c, 0, 0);
  // The chord ends are swapped against the test on the final, which flips the sign: the final must
  // stand off the vowel on one side and the initial on the other, each by more than a fifth of L.
  if (5 * GEOM_CrossProduct(V[e1], Q[e4], V[e2]) > X) return kGeun;
  return code;
}

namespace hangul_lookalike {

// Splits the vowel at its farthest point on side 0 and measures both halves on side 1. If that
// settles nothing, the distance from this point to the initial's own bulge decides.
uint16_t TestRo(const SyllableTrace* trace) {
  const FeaturePointRecord* r = trace->record;
  const int a = trace->best.vowelFirstPoint, b = trace->best.vowelLastPoint, c = trace->best.initialCut;
  if (a < 0 || b >= r->pointCount || c < 0) return kRieul;
  const Point8* Q = r->points;
  const Point8* V = Q + a;
  const int m = b - a;
  const Far f1 = Far8(V, 0, m, 0);
  if (!f1.found) return kRieul;
  const int L = Extent(Box8(V, m + 1));
  const int d1 = Bulge8(V, 0, f1.index, 1);
  const int d2 = Bulge8(V, f1.index, m, 1);
  // For L = 60, bulges 5 and 2 give 70 and 로. Bulges 5 and -2 give 30, so the test goes on.
  if (L < 10 * (d1 + d2)) return kRo;
  const int e = Ext8(Q, 0, (c + 1) / 2, 120, 1);
  const Far g = Far8(Q, e, c, 0);
  if (!g.found) return kRieul;
  const int D = GEOM_GetDistance(V[f1.index], Q[g.index]);
  return 50 * D >= 19 * L && 5 * L < 4 * D ? kRo : kRieul;
}

// Like the other shape tests that take s, it answers s when the shape fits and 0 for no decision,
// which the resolver ignores.
uint16_t TestHook(uint16_t s) {
  const int a0 = Dir16(0, 23);
  const Far f1 = Far16(0, 23, 1);
  return f1.found && Dir16(f1.index, 0) < 181 && a0 < 281 ? s : 0;
}

uint16_t TestArch(const STROKE_DATA* strokes) {
  const int e0 = Ext16(0, 5, 115, 0);
  const int e1 = Ext16(20, 23, 75, 1);
  const int D = Dist16(e0, e1);
  const Far f = Far16(e0, e1, 1);
  // The rise must reach a third of the chord: for D = 90 a rise of 29 is refused and 30 goes on to
  // the corner test, which may answer ㄱ as well as ^.
  if (D == 0 || !f.found || 3 * f.distance < D) return 0;
  return HANGUL_TestGiyeokCaret(strokes, kCaret);
}

uint16_t TestBow(uint16_t s) {
  const int e0 = Ext16(0, 2, 0, 1);
  const int e1 = Ext16(20, 23, 0, 0);
  const Far f = Far16(e0, e1, 0);
  const int D = Dist16(e0, e1);
  if (!f.found || D == 0) return 0;
  // The bow must be at least 40 percent of the chord deep: 20 is enough for D = 50.
  return 5 * f.distance >= 2 * D ? s : 0;
}

uint16_t TestCorner(uint16_t s) {
  const int e0 = Ext16(0, 2, 15, 1);
  const int e1 = Ext16(21, 23, 75, 1);
  const Far f1 = Far16(e0, e1, 0);
  if (!f1.found) return 0;
  const int a = Dir16(e1, f1.index);
  if (a < 161) return s;
  // In the band from 161 to 194 the direction alone is not conclusive, so the first leg must also
  // bulge less than 7 on side 1.
  if (a < 195) {
    const Far f2 = Far16(e0, f1.index, 1);
    if (!f2.found || f2.distance < 7) return s;
  }
  return 0;
}

uint16_t TestTail(uint16_t s) {
  const int e0 = Ext16(0, 2, 15, 1);
  const int e1 = Ext16(21, 23, 75, 1);
  const Far f1 = Far16(e0, e1, 0);
  if (!f1.found) return 0;
  const Far f2 = Far16(f1.index, e1, 1);
  // Only the leg after the corner is judged: it may bulge by at most 4 on side 1.
  return !f2.found || f2.distance < 5 ? s : 0;
}

uint16_t TestNieunLess() {
  const int e0 = Ext16(0, 2, 15, 1);
  const int e1 = Ext16(21, 23, 75, 1);
  const int a = Dir16(e0, e1);
  const Far f1 = Far16(e0, e1, 0);
  // A stroke without a bulge is ㄴ whatever its direction, so this test must stay ahead of the one
  // for <.
  if (!f1.found || a >= 305) return kNieun;
  if (a < 206) return kLess;
  return Dir16(e0, f1.index) < 236 ? kLess : kNieun;
}

uint16_t TestNieunOpen() {
  const int e0 = Ext16(0, 2, 15, 1);
  const int e1 = Ext16(21, 23, 75, 1);
  const int a = Dir16(e0, e1);
  if (a >= 305) return kNieun;
  if (a < 290) return kOpen;
  const Far f1 = Far16(e0, e1, 0);
  if (!f1.found) return kNieun;
  const Far x = Far16(e0, f1.index, 0);
  const Far y = Far16(f1.index, e1, 0);
  // Reached only for directions 290 to 304. The curvature of both legs is added: up to 12 is an
  // angular ㄴ, above 20 a round (, and 13 to 20 falls to the direction from the end back to the
  // corner.
  const int s = (x.found ? x.distance : 0) + (y.found ? y.distance : 0);
  if (s <= 12) return kNieun;
  if (s > 20) return kOpen;
  return Dir16(e1, f1.index) > 169 ? kNieun : kOpen;
}

uint16_t TestDigeutLess() {
  const int e0 = Ext16(0, 2, 0, 1);
  const int e1 = Ext16(20, 23, 0, 0);
  const Far f1 = Far16(e0, e1, 0);
  if (!f1.found) return kDigeut;
  const int d1 = Bulge16(e0, f1.index, 0);
  const int d2 = Bulge16(f1.index, e1, 0);
  // Legs that are straight or bend the other way give <: 6 and -3 make 3. Legs of 3 and 2 make 5
  // and stay ㄷ.
  return d1 + d2 < 5 ? kLess : kDigeut;
}

}  // namespace hangul_lookalike

void HANGUL_ResolveConfusions(const TarvoContext* context, const TarvoWorkInk* ink, STROKE_DATA* strokes,
                              TarvoResultList* list, const SyllableTrace* trace) {
  using namespace hangul_lookalike;
  if (context == nullptr || ink == nullptr || strokes == nullptr || list == nullptr || list->count < 1) return;
  // Each holds the highest-placed code of its class, and 0 means the class is absent. Fewer than
  // two classes leave nothing to resolve.
  uint16_t S = 0, J = 0, H = 0, A = 0;
  for (int i = 0; i < list->count; ++i) {
    const uint16_t c = list->entries[i].code;
    switch (ClassOf(context, c)) {
      case kSymbol: if (S == 0) S = c; break;
      case kLetter: if (J == 0) J = c; break;
      case kSyllable: if (H == 0) H = c; break;
      case kLatin: if (A == 0) A = c; break;
      case kNone: break;
    }
  }
  if ((S != 0) + (J != 0) + (H != 0) + (A != 0) < 2) return;
  const uint16_t t = list->entries[0].code;
  const uint16_t x = list->entries[0].aux;
  const int n = ink->strokeCount;
  if (S != 0 && J != 0 && n <= 3) {
    // Failure here ends the whole call, the syllable rules included.
    if (!STROKE_NormalizeInk(context, ink, strokes, 24)) return;
    gP = strokes->udStroke[0].udPoint;
    if (strokes->udStroke[0].unPoints < 24) return;
  }
  // The syllable rules read the trace the syllable recognizer left.
  const bool haveTrace = trace != nullptr && trace->record != nullptr;
  const FeaturePointRecord* rec = haveTrace ? trace->record : nullptr;
  const int a = haveTrace ? trace->best.vowelFirstPoint : 0;
  const int b = haveTrace ? trace->best.vowelLastPoint : 0;
  const int c = haveTrace ? trace->best.initialCut : 0;
  // Normalisation accepts up to three strokes, but the tests on gP read just the first one, so
  // they are limited to single-stroke ink.
  const bool symbols = S != 0 && J != 0 && gP != nullptr && n == 1;
  uint16_t r = 0;
  // The leading code picks the test and its rival must be present in the list. Syllable tests
  // receive the leading code as fallback, so an undecided result equals t and leaves the list
  // alone.
  switch (t) {
    case kHieut:
      if (haveTrace && n <= 3 && H == kNeung) r = HANGUL_TestHieutNeung(trace, c, kHieut);
      else if (haveTrace && n <= 3 && H == kGeung) r = HANGUL_TestHieutGeung(rec, a, b, c, kHieut);
      break;
    case kNeung:
      if (haveTrace && n <= 3 && J == kHieut) r = HANGUL_TestHieutNeung(trace, c, kNeung);
      break;
    case kGeung:
      if (haveTrace && n <= 3 && J == kHieut) r = HANGUL_TestHieutGeung(rec, a, b, c, kGeung);
      break;
    case kGeun:
      if (haveTrace && n <= 3 && J == kRieul) r = HANGUL_TestRieulGeun(trace, kGeun, n);
      break;
    case kRieul:
      if (haveTrace && n <= 2 && H == kRo) r = TestRo(trace);
      else if (haveTrace && n <= 3 && H == kGeun) r = HANGUL_TestRieulGeun(trace, kRieul, n);
      break;
    case kRieulGiyeok:
      if (haveTrace && n <= 4 && H == kReo) r = HANGUL_TestRieulgiyeokReo(rec, a, b, c, kRieulGiyeok);
      break;
    case kReo:
      if (haveTrace && n <= 4 && J == kRieulGiyeok) r = HANGUL_TestRieulgiyeokReo(rec, a, b, c, kReo);
      break;
    case kGiyeok:
      if (symbols && S == kCaret && (x & 1) != 0) r = HANGUL_TestGiyeokCaret(strokes, kGiyeok);
      else if (symbols && (S == kClose || S == kMore) && (x & 2) != 0) r = TestHook(S);
      break;
    case kEo:
      // The fallback is ㅓ, so any answer other than ㄱ, including an undecided one, is turned into
      // ^.
      if (symbols && S == kCaret && (x & 1) != 0 && HANGUL_TestGiyeokCaret(strokes, kEo) != kGiyeok) r = kCaret;
      break;
    case kEu:
      if (symbols && S == kCaret && (x & 1) != 0) r = TestArch(strokes);
      else if (symbols && S == kTilde) r = HANGUL_TestEuTilde(strokes);
      break;
    case kTilde:
      if (symbols && J == kEu) r = HANGUL_TestEuTilde(strokes);
      break;
    case kI:
      if (symbols && (S == kOpen || S == kLess)) r = TestBow(S);
      break;
    case kO:
      if (symbols && (S == kOpen || S == kLess)) r = TestCorner(S);
      break;
    case kSiot:
      if (symbols && (S == kLess || S == kOpen) && (x & 1) != 0) r = TestTail(S);
      break;
    case kNieun:
      if (symbols && S == kLess) r = TestNieunLess();
      else if (symbols && S == kOpen) r = TestNieunOpen();
      break;
    case kLess:
      if (symbols && J == kDigeut) r = TestDigeutLess();
      break;
    default:
      break;
  }
  // gP points into the caller's stroke buffer, so it is dropped before returning and cannot be
  // read by a later call.
  gP = nullptr;
  if (r != 0 && r != t) CAND_Insert(list, r, context->candidateLimit);
}

// The segment recognition reaches the resolver through this entry.
void HANGUL_CheckMixedClasses(RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_DATA* strokes,
                              RECOG_RESULT* list, void* trace) {
  // The cast is unchecked: trace must point to a SyllableTrace or be null, in which case the
  // syllable rules are skipped.
  HANGUL_ResolveConfusions(context, ink, strokes, list, static_cast<const SyllableTrace*>(trace));
}

}  // namespace tarvo
