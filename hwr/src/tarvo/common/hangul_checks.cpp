// Structural checks of the Hangul components: the pair tests that re-rank
// consonants differing in one stroke detail, the double-consonant test, and
// the placement rules that penalise components sitting wrongly against each
// other. Every penalty is added to a score (lower is better).
#include <algorithm>
#include <cstdlib>

#include "hwr/src/tarvo/common/hangul.h"

namespace tarvo {
namespace hangul_checks {

// Consonant codes of the tests.
constexpr uint16_t kGiyeok = 0x400, kSsangGiyeok = 0x800, kNieun = 0x1000, kDigeut = 0x1C00, kSsangDigeut = 0x2000;
constexpr uint16_t kRieul = 0x2400, kMieum = 0x4400, kBieup = 0x4800, kSsangBieup = 0x4C00, kSiot = 0x5400;
constexpr uint16_t kSsangSiot = 0x5800, kJieut = 0x6000, kSsangJieut = 0x6400, kChieut = 0x6800, kKieuk = 0x6C00;
constexpr uint16_t kTieut = 0x7000, kHieut = 0x7800, kIeung = 0x5C00, kRieulGiyeok = 0x2800;
// The mark lies inside the medial field (bits 5-9), which a bare consonant code leaves at 0, so
// code and mark travel in one value: 0x1000 | 64 is 0x1040, and CodeOf brings it back to 0x1000.
constexpr uint16_t kDecisive = 64;

// Bit 0: a horizontal overlap with the vowel is tolerated; bit 1: a vertical
// one. By consonant index.
constexpr uint8_t TailFlags(unsigned index) {
  // Bit 0 is read by HANGUL_PenalizeInitialOverlap for sideways overlap, bit 1 there and in
  // HANGUL_PenalizeLowerVowelOverlap for vertical overlap. A consonant that falls to the default
  // takes the full penalty in both directions.
  switch (index) {
    case 4: case 7: case 8: case 9: case 28: case 29: case 30: return 1;
    case 1: case 2: case 27: return 2;
    case 21: case 22: case 24: case 25: case 26: return 3;
    default: return 0;
  }
}

// Clears the whole medial field and with it the decisive mark. A result of 0 stays 0, which
// HANGUL_CheckConsonantPairs takes as "no test ran".
uint16_t CodeOf(uint16_t result) { return static_cast<uint16_t>(result & ~0x3E0u); }
bool IsDecisive(uint16_t result) { return (result & kDecisive) != 0; }

// The record being matched, while the checks run.
const FeaturePointRecord* gCurrent = nullptr;
// Set by HANGUL_CheckConsonantPairs alone. HANGUL_CheckInitialVowelLayout sets just gCurrent, so a
// corner turn measured from there uses the ink of the last pair check; the pair check therefore
// has to come first, on the same ink.
const TarvoWorkInk* gInk = nullptr;

int Cx(int j) { return gCurrent->points[j].x; }
int Cy(int j) { return gCurrent->points[j].y; }
Point8 Cp(int j) { return gCurrent->points[j]; }
// The clamp makes stroke numbers outside the record harmless: s at or past strokeCount gives the
// end of the last stroke, so a range such as First(s) to First(s + 1) is simply empty there.
int First(const FeaturePointRecord* r, int s) { return r->strokeStart[std::clamp<int>(s, 0, r->strokeCount)]; }

// Brings an ink point into byte range so that it can be combined with pattern points in one cross
// product or direction; coordinates outside 0..255 are pinned to the border.
Point8 To8(INK_POINT p) {
  return Point8{static_cast<uint8_t>(std::clamp<int>(p.x, 0, 255)), static_cast<uint8_t>(std::clamp<int>(p.y, 0, 255))};
}

int Manhattan(INK_POINT a, INK_POINT b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y); }
int Manhattan8(Point8 a, Point8 b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y); }

// The point finder takes 8-bit indexes, so a larger last is refused before the casts could wrap
// it. On failure *index keeps the caller's value; the callers either give up or have set a default
// beforehand.
bool Extreme(const Point8* p, int first, int last, int angle, int flag, int* index) {
  if (first < 0 || last < first || last > 255) return false;
  uint8_t i = 0;
  if (!GEOM_FindExtremePoint(p, static_cast<uint8_t>(first), static_cast<uint8_t>(last), p,
                             static_cast<uint16_t>(angle), static_cast<int16_t>(flag), nullptr, &i)) {
    return false;
  }
  *index = i;
  return true;
}

// Counterpart of Extreme for ink points, where indexes are 16 bits wide. A backward range fails
// here too and leaves *index as it was.
bool Extreme16(const INK_POINT* p, int first, int last, int angle, int flag, int* index) {
  if (first < 0 || last < first) return false;
  int16_t i = 0;
  if (!GEOM_FindExtremePoint16(p, static_cast<int16_t>(first), static_cast<int16_t>(last), p,
                               static_cast<uint16_t>(angle), static_cast<int16_t>(flag), nullptr, &i)) {
    return false;
  }
  *index = i;
  return true;
}

// Finds the point of the range that lies farthest from its chord on the given side. It needs at
// least two points, and both outputs stay untouched on failure, which callers use to keep a
// default bend at an end of the range.
bool Farthest(const Point8* p, int first, int last, int side, int* index, int* distance) {
  uint16_t i = 0, d = 0;
  if (first < 0 || last <= first || !GEOM_FindFarthestPoint(p, static_cast<int16_t>(first), static_cast<int16_t>(last),
                                                            static_cast<int16_t>(side), &i, &d)) {
    return false;
  }
  *index = i;
  *distance = d;
  return true;
}

bool Farthest16(const INK_POINT* p, int first, int last, int side, int* index, int* distance) {
  uint16_t i = 0, d = 0;
  if (first < 0 || last <= first ||
      !GEOM_FindFarthestPoint16(p, static_cast<int16_t>(first), static_cast<int16_t>(last),
                                static_cast<int16_t>(side), &i, &d)) {
    return false;
  }
  *index = i;
  *distance = d;
  return true;
}

// HANGUL_GetDirection takes untyped pointers, so the format number must agree with the point type:
// 1 here, 2 in Dir16.
int Dir8(Point8 a, Point8 b) { return HANGUL_GetDirection(&a, &b, 1); }
int Dir16(INK_POINT a, INK_POINT b) { return HANGUL_GetDirection(&a, &b, 2); }

// A code of 0 or a score of 300 and above marks an entry that holds no match.
bool Valid(const TemplateMatch& m) { return m.code != 0 && m.score <= 299; }

// Codes that lost a decisive test at the current list position. Additions beyond four are dropped
// silently.
struct Penalised {
  uint16_t codes[4];
  int count = 0;
  void Add(uint16_t c) {
    if (count < 4) codes[count++] = c;
  }
};

}  // namespace hangul_checks

// Searches only behind index, so a code that already stands ahead is not reported. The limit is
// exclusive: with a score of 40 at index, an alternative at 94 counts and one at 95 does not.
bool HANGUL_HasCloseAlternative(const TemplateMatch* buffer, int count, int index, uint16_t code) {
  for (int j = index + 1; j < count; ++j) {
    if (buffer[j].code == code && buffer[j].score < buffer[index].score + 55) return true;
  }
  return false;
}

// Puts code at index, unless it already stands there or earlier, and then adds 20 to the penalised
// codes from index onwards. The marks run parallel to the buffer and move with its entries, so
// that no entry is charged twice. The buffer must have room for four entries. Example: scores 30
// and 50, the second code wins: it takes index 0 with score 30, the former head moves to index 1
// and rises from 30 to 50.
void HANGUL_PromoteConsonant(TemplateMatch* buffer, int* count, int index, uint16_t code, const uint16_t* penalised,
                             int penalisedCount, bool* marks) {
  bool present = false;
  for (int j = 0; j <= index && j < *count; ++j) present = present || buffer[j].code == code;
  if (!present) {
    int j = -1;
    for (int k = index + 1; k < *count; ++k) {
      if (buffer[k].code == code) {
        j = k;
        break;
      }
    }
    // A code that was not in the list enters with no flags, so the pair tests that depend on flag
    // bits 0 and 1 will not run for it.
    uint16_t flags = 0;
    if (j >= 0) {
      flags = buffer[j].flags;
    } else {
      j = *count;
      // A short list grows by the inserted entry; a full one keeps its length and loses its last
      // entry in the shift below.
      if (*count < 4) ++*count;
    }
    // With four entries and an absent code, j is 4 and the shift has to end at slot 3. For a code
    // found at j, the shift closes the gap it leaves, and the entries behind j stay where they
    // are.
    const int jj = std::min(j, 3);
    // The promoted code takes over the score of the entry it displaces, so it is no worse than
    // that entry when the penalties follow.
    const uint16_t score = buffer[index].score;
    for (int k = jj; k > index; --k) {
      buffer[k] = buffer[k - 1];
      marks[k] = marks[k - 1];
    }
    buffer[index] = TemplateMatch{code, flags, score};
    marks[index] = false;
  }
  for (int c = 0; c < penalisedCount; ++c) {
    // Entries before index were settled by an earlier pass and are not charged again.
    for (int k = index; k < *count; ++k) {
      if (buffer[k].code == penalised[c] && !marks[k]) {
        marks[k] = true;
        buffer[k].score = static_cast<uint16_t>(buffer[k].score + 20);
      }
    }
  }
}

// Compares the bends on the two sides of the chord from first to last point. Their order along the
// stroke and the sizes of the two end triangles decide; the input code comes back when neither
// triangle is more than one and a half times the other.
uint16_t HANGUL_TestGiyeokNieun(const ComponentPattern* shape, uint16_t code) {
  using namespace hangul_checks;
  const Point8* p = shape->points;
  const int m = shape->pointCount;
  if (m < 3) return code;
  int i1 = 0, d1 = 0, i2 = m - 1, d2 = 0;
  // A side without a bend is represented by an end of the stroke, the first point for side 1 and
  // the last for side 0, so the order test below still works with one bend.
  if (!Farthest(p, 0, m - 1, 1, &i1, &d1)) i1 = 0, d1 = 0;
  if (!Farthest(p, 0, m - 1, 0, &i2, &d2)) i2 = m - 1, d2 = 0;
  // With no bend at all, the first segment chooses: 10 across and 4 down gives kNieun. The answer
  // carries no decisive mark, so the caller may promote the code but penalises nothing.
  if (d1 == 0 && d2 == 0) return p[1].y - p[0].y < p[1].x - p[0].x ? kNieun : kGiyeok;
  if (i1 == i2) return code;
  // One cross product is taken at the start of the stroke, the other at its end, each with the two
  // bends. A negative value settles the question by its sign alone; otherwise the sizes are
  // compared.
  const int c1 = GEOM_CrossProduct(p[0], p[i1], p[i2]);
  const int c2 = GEOM_CrossProduct(p[m - 1], p[i2], p[i1]);
  if (i1 < i2) {
    if (c1 < 0) return kNieun | kDecisive;
    if (c2 < 0) return kGiyeok | kDecisive;
    // With c1 = 100, a c2 of 160 gives 320 > 300 and kNieun, a c2 of 60 gives 180 < 200 and
    // kGiyeok, and a c2 of 120 leaves the code open.
    if (2 * c2 > 3 * c1) return kNieun | kDecisive;
    if (3 * c2 < 2 * c1) return kGiyeok | kDecisive;
    return code;
  }
  // The bends come in the opposite order, so the signs and the ratio are read with the roles of c1
  // and c2 exchanged.
  if (c1 < 0) return kGiyeok | kDecisive;
  if (c2 < 0) return kNieun | kDecisive;
  if (2 * c1 > 3 * c2) return kNieun | kDecisive;
  if (3 * c1 < 2 * c2) return kGiyeok | kDecisive;
  return code;
}

// Works on the same two bends as HANGUL_TestGiyeokNieun, but can decide only when the side 1 bend
// comes first. A marked second bend near the end speaks for kRieul, a weak one for kGiyeok.
uint16_t HANGUL_TestGiyeokRieul(const ComponentPattern* shape, uint16_t code) {
  using namespace hangul_checks;
  const Point8* p = shape->points;
  const int m = shape->pointCount;
  if (m < 4) return code;
  int i1 = 0, d1 = 0, i2 = m - 1, d2 = 0;
  if (!Farthest(p, 0, m - 1, 1, &i1, &d1)) i1 = 0, d1 = 0;
  if (!Farthest(p, 0, m - 1, 0, &i2, &d2)) i2 = m - 1, d2 = 0;
  if (d1 == 0 && d2 == 0) return code;
  if (i1 >= i2) return code;
  int k = 0, d = 0;
  // The farthest point from the whole chord need not be the sharpest bend between the two. If the
  // stretch from i1 to i2 has its own point at least 11 off on side 0, that point becomes the
  // second bend before the triangles are measured.
  if (i2 - i1 > 1 && Farthest(p, i1, i2, 0, &k, &d) && d >= 11) i2 = k;
  const int c1 = GEOM_CrossProduct(p[0], p[i1], p[i2]);
  const int c2 = GEOM_CrossProduct(p[m - 1], p[i2], p[i1]);
  if (c1 < 0) return code;
  // With c2 = 30, a c1 of 101 gives 303 > 300 and kGiyeok, and a c1 of 59 is below 60 and gives
  // kRieul. From 60 to 100 the input code stands.
  if (c2 < 0 || 3 * c1 > 10 * c2) return kGiyeok | kDecisive;
  if (c1 < 2 * c2) return kRieul | kDecisive;
  return code;
}

// Decides by how the first stroke sets out: a clear drop means kSiot, a clear run to the right
// means kJieut.
uint16_t HANGUL_TestSiotJieut(const ComponentPattern* shape, uint16_t code) {
  using namespace hangul_checks;
  const Point8* p = shape->points;
  if (shape->pointCount <= 2) return code;
  if (shape->direction[0] == 2) {
    // Two opening segments of the same class are measured as one. Heights 10, 14 and 21 with both
    // segments downward give a drop of 11, which passes the limit of 8, while the first segment
    // alone would give 4. The point count checked above guarantees that p[2] exists.
    const int k = shape->direction[1] == 2 ? 2 : 1;
    return p[k].y - p[0].y > 8 ? (kSiot | kDecisive) : code;
  }
  if (shape->direction[0] == 1) {
    const int k = shape->direction[1] == 1 ? 2 : 1;
    return p[k].x - p[0].x > 8 ? (kJieut | kDecisive) : code;
  }
  return code;
}

// Locates corners on the coarse pattern, then measures the stretch between two of them on the full
// ink, where a dent shows that the pattern's few points can miss. The order of the three searches
// matters, because each range ends just before the corner found last.
uint16_t HANGUL_TestMieumBieupByCorner(const TarvoWorkInk* ink, const ComponentPattern* shape, uint16_t code) {
  using namespace hangul_checks;
  const Point8* s = shape->points;
  const INK_POINT* P = ink->points;
  const int m = shape->pointCount;
  // Turns a pattern point into its index in the working ink, so the pattern must have been built
  // from this same ink.
  auto ix = [&](int j) { return static_cast<int>(shape->inkIndex[j]); };
  if (m <= 2) return code;
  int a = 0, b = 0, c = 0;
  if (!Extreme(s, m - 3, m - 2, 135, 0, &a) || a == 0) return code;
  if (!Extreme(s, 1, a - 1, 135, 1, &b) || b == 0) return code;
  if (!Extreme(s, 1, b - 1, 150, 0, &c)) return code;
  int e = 0, d = 0;
  // Without a bend on side 1 the corner c itself serves as the start of the measured stretch.
  if (!Farthest16(P, ix(c), ix(b) - 1, 1, &e, &d)) e = ix(c);
  int f = 0;
  if (!Extreme16(P, ix(b - 1), ix(b + 1), 180, 1, &f)) return code;
  const int D = GEOM_GetDistance16(P[e], P[f]);
  int g = 0, h = 0;
  // A stretch that is straight to within 2 units has no dent and gives kMieum.
  if (!Farthest16(P, e, f, 0, &g, &h) || h <= 2) return kMieum | kDecisive;
  // A dent must be at least 6 deep and more than a tenth of the chord: for a chord of 100, a depth
  // of 11 decides for kBieup, while a depth of 8 goes on to the height comparison.
  if (h >= 6 && 10 * h > D) return kBieup | kDecisive;
  // For middling dents the height of e decides. It must lie below the level a quarter of the way
  // from the stroke's start to corner c: with the start at 40 and c at 20 that level is 35, so e.y
  // = 36 gives kBieup.
  return P[ix(c)].y + 3 * P[ix(0)].y < 4 * P[e].y ? (kBieup | kDecisive) : (kMieum | kDecisive);
}

// Makes the same distinction on the second stroke, by the bulge of the side between its corners b
// and a. It answers kMieum without the mark when the bulge is slight, so that the caller does not
// penalise kBieup for it.
uint16_t HANGUL_TestMieumBieupBySide(const TarvoWorkInk* ink, const ComponentPattern* shape, uint16_t code) {
  using namespace hangul_checks;
  const Point8* s = shape->points;
  const INK_POINT* P = ink->points;
  const int m = shape->pointCount;
  auto ix = [&](int j) { return static_cast<int>(shape->inkIndex[j]); };
  if (shape->strokeCount < 2) return code;
  const int s1 = shape->strokeStart[1];
  int a = 0, b = 0;
  if (!Extreme(s, s1 + 1, m - 2, 135, 1, &a) || a == 0) return code;
  if (!Extreme(s, s1, a - 1, 135, 0, &b)) return code;
  int e = ix(b), d = 0, k = 0;
  if (ix(a) > 1 && Farthest16(P, ix(b), ix(a) - 2, 1, &k, &d)) e = k;
  int f = 0;
  // Looks for f a third of the way from corner a towards each neighbour. With ink indexes 24, 30
  // and 36 the window is 28 to 32, which keeps the search on the corner.
  if (!Extreme16(P, (2 * ix(a) + ix(a - 1)) / 3, (2 * ix(a) + ix(a + 1)) / 3, 180, 1, &f)) return code;
  const int D = GEOM_GetDistance16(P[e], P[f]);
  int g = 0, h = 0;
  if (!Farthest16(P, e, f, 0, &g, &h)) return kMieum | kDecisive;
  // The bulge counts when it lies to the right of the middle of e and f. For a chord of 50, a
  // depth of 5 gives 50 > 45 and an unmarked kMieum; a depth of 6 gives a decisive kBieup.
  if (P[e].x + P[f].x < 2 * P[g].x && h > 2) return D > 9 * h ? kMieum : (kBieup | kDecisive);
  return h != 0 ? kMieum : (kMieum | kDecisive);
}

// Checks the first stroke by its bend, then the position of the second stroke against it, and last
// the direction in which the two meet. Every early answer is decisive; a search that fails, or a
// final angle in the middle range, returns the input code.
uint16_t HANGUL_TestRieulTieut(const TarvoWorkInk* ink, const ComponentPattern* shape, uint16_t code) {
  using namespace hangul_checks;
  const Point8* s = shape->points;
  const INK_POINT* P = ink->points;
  const int m = shape->pointCount;
  auto ix = [&](int j) { return static_cast<int>(shape->inkIndex[j]); };
  if (m < 4 || shape->strokeCount < 2) return code;
  const int s1 = shape->strokeStart[1];
  const int s2 = shape->strokeCount >= 3 ? shape->strokeStart[2] : m;
  if (s1 < 1) return code;
  int a = 0;
  if (!Extreme16(P, ix(0), ix(s1 / 2), 90, 0, &a)) return code;
  int b = 0, h = 0;
  // A first stroke with no bend on side 1 settles for kTieut at once.
  if (!Farthest16(P, a, ix(s1 - 1), 1, &b, &h) || h == 0) return kTieut | kDecisive;
  // A bend deeper than a third of its chord gives kRieul: for a chord of 50, a depth of 17 decides
  // and a depth of 16 goes on.
  if (GEOM_GetDistance16(P[a], P[ix(s1 - 1)]) < 3 * h) return kRieul | kDecisive;
  int k = 0, d = 0;
  // In the two-stroke form, a second bend of more than 15 on the other side, behind b, also shows
  // kRieul.
  if (shape->strokeCount == 2 && Farthest16(P, b, ix(s1 - 1), 0, &k, &d) && d > 15) return kRieul | kDecisive;
  int e = 0, g2 = 0, g1 = 0;
  if (!Extreme(s, s1 + 2, m - 1, 145, 0, &e)) return code;
  if (!Extreme(s, s1, e, 120, 1, &g2)) return code;
  // With three strokes the point is sought in the first half of the third stroke, otherwise in the
  // second stroke. If it coincides with g2 there is no separate corner to compare.
  const bool g1ok = shape->strokeCount == 3 ? Extreme(s, s2, (s2 + m) / 2, 0, 1, &g1) : Extreme(s, s1, e, 30, 1, &g1);
  if (!g1ok || g1 == g2) return code;
  const Point8 A = To8(P[a]);
  const int c1 = GEOM_CrossProduct(s[s1], A, s[g2]);
  if (c1 < 1) return kTieut | kDecisive;
  if (g1 != s1) {
    const int c2 = GEOM_CrossProduct(s[s1], s[g1], s[g2]);
    if (c2 > 0 && c1 <= 2 * c2) return kTieut | kDecisive;
  }
  const INK_POINT Q = P[ix(s1 - 1)];
  const INK_POINT O = P[ix(0)];
  const int u = Manhattan(P[b], Q);
  if (u < 5) {
    // The direction of the first stroke is measured from b to its end. If b lies within 5 units of
    // that end, the direction would rest on too short a piece, so the stroke's first point
    // replaces it.
    b = ix(0);
  } else {
    const int v = Manhattan(O, Q);
    int t = std::abs(Dir16(P[b], O) - Dir16(P[b], Q));
    t = std::min(t, 360 - t);
    // A sharp fold at b with a short tail behind it is treated as a flick at the stroke's end, and
    // b again gives way to the start. The wider the angle, the longer the stroke must be against
    // the tail: with a tail of 6 and an angle of 15, the ends must be more than 36 apart.
    if ((t < 11 && v > 5 * u) || (t >= 11 && t < 20 && v > 6 * u) || (t >= 20 && t < 35 && v > 8 * u)) b = ix(0);
  }
  int kk = 0;
  if (g2 > 0 && Extreme(s, s1, g2 - 1, 45, 0, &kk) && kk != g2) {
    // Directions come in steps of 5, so in effect a difference up to 20 gives kTieut, one from 50
    // gives kRieul, and 25 to 45 leaves the code open.
    const int w = Dir8(s[g2], s[kk]) - Dir8(s[s1 - 1], To8(P[b]));
    if (w < 21) return kTieut | kDecisive;
    if (w > 49) return kRieul | kDecisive;
  }
  return code;
}

// Reaches a decision in every case, starting with the cheapest evidence. The caller therefore asks
// for it only when the other code is a close alternative.
uint16_t HANGUL_TestSsangGiyeokJieut(const ComponentPattern* shape) {
  using namespace hangul_checks;
  const Point8* p = shape->points;
  if (shape->strokeCount < 2) return kSsangGiyeok | kDecisive;
  const int s1 = shape->strokeStart[1];
  const int s2 = shape->strokeStart[2];
  // A second stroke of just two points has no corner and cannot be a second kGiyeok.
  if (s2 - s1 == 2) return kJieut | kDecisive;
  TarvoBox b1, b2;
  INK_GetByteBoundingBox(p, 0, s1, &b1);
  INK_GetByteBoundingBox(p, s1, s2, &b2);
  // A second stroke that starts below the middle of the first and is less than half as high and
  // half as wide is read as the small last stroke of kJieut.
  if (b2.top > (b1.top + b1.bottom) / 2 && (b2.bottom - b2.top) < (b1.bottom - b1.top) / 2 &&
      (b2.right - b2.left) < (b1.right - b1.left) / 2) {
    return kJieut | kDecisive;
  }
  if (p[s1].x <= b1.right && s2 - s1 == 3) {
    const int dy = p[s1 + 2].y - p[s1 + 1].y;
    const int dx = p[s1 + 2].x - p[s1 + 1].x;
    // The unsigned cast folds two limits into one: turns of 16 to 134 pass, while a turn of 10
    // becomes 65530 and fails. A single corner inside these limits, with a steep second leg at
    // least 5 high, is required for kSsangGiyeok.
    const uint16_t turn = static_cast<uint16_t>(HANGUL_GetTurnUnsigned(p[s1], p[s1 + 1], p[s1 + 2]) - 16);
    if (!(dy > dx) || dy < 5 || turn > 118) return kJieut | kDecisive;
    return kSsangGiyeok | kDecisive;
  }
  return kSsangGiyeok | kDecisive;
}

// Reads the same pair as HANGUL_TestSsangGiyeokJieut, but from strokes f and f + 1 of gCurrent and
// starting from kJieut. Most exits return kJieut without the mark, so kSsangGiyeok is penalised
// only for a two-point second stroke.
uint16_t HANGUL_TestJieutSsangGiyeok(int f) {
  using namespace hangul_checks;
  const FeaturePointRecord* r = gCurrent;
  if (r == nullptr || f < 0 || f + 2 > r->strokeCount) return kJieut;
  const int s = First(r, f + 1);
  const int e = First(r, f + 2);
  if (e - s == 2) return kJieut | kDecisive;
  int top1 = 127, right1 = 0, top2 = 127, right2 = 0;
  for (int i = First(r, f); i < s; ++i) {
    top1 = std::min(top1, Cy(i));
    right1 = std::max(right1, Cx(i));
  }
  for (int i = s; i < e; ++i) {
    top2 = std::min(top2, Cy(i));
    right2 = std::max(right2, Cx(i));
  }
  // Above the first stroke's top, the second stroke is taken for a separate kGiyeok, but not when
  // the consonant opens the record.
  if (top2 < top1 && f != 0) return kSsangGiyeok | kDecisive;
  const int h = Cy(s - 1) - top1;
  // To go on, the second stroke must start high, reach far enough right and drop far enough. With
  // top1 = 5 and h = 30, its top must be above 15 and its drop more than 15.
  if (top1 + h / 3 <= top2 || right2 - Cx(s) <= (right1 - Cx(First(r, f))) / 4 || Cy(e - 1) - top2 <= h / 2) {
    return kJieut;
  }
  if (e - s == 3 && f == 0) {
    // The same unsigned folding as before: turns from 31 to 104 pass.
    if (static_cast<uint16_t>(HANGUL_GetTurnUnsigned(Cp(s), Cp(s + 1), Cp(s + 2)) - 31) > 73) return kJieut;
    const int l1 = Manhattan8(Cp(s), Cp(s + 1));
    const int l2 = Manhattan8(Cp(s + 1), Cp(s + 2));
    // The shorter leg must exceed a third of the longer one: 30 and 11 pass, 30 and 10 do not.
    // This rejects corners made by a small hook at an end.
    if ((l1 > l2 && l2 > l1 / 3) || (l2 > l1 && l1 > l2 / 3)) return kSsangGiyeok | kDecisive;
    return kJieut;
  }
  // A stroke with more points, or one that does not open the record, may have its corner at any
  // inner point; here turns from 31 to 134 pass.
  for (int i = s + 1; i <= e - 2; ++i) {
    if (static_cast<uint16_t>(HANGUL_GetTurnUnsigned(Cp(i - 1), Cp(i), Cp(i + 1)) - 31) < 104) {
      const int l1 = Manhattan8(Cp(i), Cp(i - 1));
      const int l2 = Manhattan8(Cp(i), Cp(i + 1));
      if ((l2 < l1 && l2 > l1 / 3) || (l1 < l2 && l1 > l2 / 3)) return kSsangGiyeok | kDecisive;
    }
  }
  return kJieut;
}

// Measures the turn of ink stroke s at point k with arms of similar length on both sides, so that
// pen jitter next to the corner does not set the angle. The result is 0 when it cannot be
// measured, which callers cannot tell from a straight line.
int16_t HANGUL_GetCornerTurn(int s, int k) {
  using namespace hangul_checks;
  const TarvoWorkInk* W = gInk;
  if (W == nullptr || s < 0 || s >= W->strokeCount || k < 0 || k >= W->pointCount) return 0;
  const INK_POINT* P = W->points;
  const int s0 = W->strokeEnd[s];
  const int e = W->strokeEnd[s + 1];
  // The backward arm must span a quarter of the way from the stroke's start, but no more than 10
  // units, so that short strokes can still supply one.
  const int lim = std::min((P[k].x - P[s0].x) / 4, 10);
  int b = k - 1;
  while (b > s0 && !(P[k].x - P[b].x > lim)) --b;
  if (b <= s0) return 0;
  // The backward arm's length in city-block measure, capped at 12, is the target length for the
  // forward arm.
  const int L = std::min(P[k].x + std::abs(P[k].y - P[b].y) - P[b].x, 12);
  INK_POINT F;
  if (k + 1 < e) {
    int kept = k + 1;
    int bestU = 1 << 30;
    int count = 0;
    int lastCross = 0;
    for (int m = k + 1; m < e; ++m) {
      // The forward arm ends at the point whose distance from the corner comes closest to L. The
      // walk stops once a point lies beyond L or has dropped 5 or more below the corner.
      const int u = L - (std::abs(P[k].x - P[m].x) + std::abs(P[k].y - P[m].y));
      if (std::abs(u) <= bestU) {
        bestU = std::abs(u);
        kept = m;
      }
      // Positive when the pen is above the line from b through the corner. With b at (0, 0), the
      // corner at (10, 0) and the next point at (12, -1) the value is 10, which counts.
      lastCross = (P[k].x - P[b].x) * (P[b].y - P[m].y) + (P[b].y - P[k].y) * (P[b].x - P[m].x);
      if (lastCross > 2) ++count;
      if (!(u >= 0 && P[m].y - P[k].y < 5)) break;
    }
    if (kept == e) return 0;
    // A pen that rises past the corner has doubled back over its own line. It gets a fixed 151,
    // just above the limit of 149 in HANGUL_ClassifyRieulDigeut.
    if (lastCross >= 3 || count >= 2) return 151;
    F = P[kept];
  } else {
    if (e == 0) return 0;
    F = P[0];
  }
  const INK_POINT Pk = P[k];
  const INK_POINT B = P[b];
  if ((F.x == Pk.x && F.y == Pk.y) || (B.x == Pk.x && B.y == Pk.y)) return 0;
  // Both directions point backwards along the stroke, so going straight on gives 0. An arm to the
  // right followed by one straight down gives 180 - 90 = 90, and a full reversal comes out near
  // 180.
  int t = Dir16(Pk, B) - Dir16(F, Pk);
  if (t > 180) t = 360 - t;
  if (t < -180) t += 360;
  return static_cast<int16_t>(t);
}

// Answers relative to the code passed in: for kRieul or kDigeut, 2 confirms that code, 1 names the
// other of the pair, and 0 leaves it open. It counts the runs to the right below the upper right
// corner and, if they do not settle it, measures the turn at that corner.
int HANGUL_ClassifyRieulDigeut(int f, uint16_t code) {
  using namespace hangul_checks;
  const FeaturePointRecord* r = gCurrent;
  if (r == nullptr || f < 0 || f >= r->strokeCount) return 0;
  // The corner turn is measured on whole ink strokes. Consonant stroke 0 is ink stroke 0, and a
  // later one is looked for in the last stroke of the turning record.
  const int prev = f == 0 ? 0 : gHangulTurningRecord.strokeCount - 1;
  const int first = First(r, f);
  const int end = First(r, f + 1);
  TarvoBox B;
  INK_GetByteBoundingBox(r->points, first, end, &B);
  int j = -1;
  int best = 1 << 30;
  for (int i = first + 1; i <= end - 2 && 2 * Cy(i) <= B.top + B.bottom; ++i) {
    // City-block distance from the upper right corner of the box; the nearest inner point in the
    // upper half becomes the corner j.
    const int v = B.right + Cy(i) - Cx(i) - B.top;
    if (v < best) {
      best = v;
      j = i;
    }
  }
  if (j < 0) return 0;
  int steps = 0;
  for (int i = j + 1; i <= end - 2; ++i) {
    const bool afterLeft = i == j + 1 || Cx(i) - Cx(i - 1) < 0;
    // A run counts when it is longer than half the run up to the corner and follows a move to the
    // left or the corner itself. With the stroke starting at x = 10 and its corner at 40, it must
    // exceed 15. Two such runs show kRieul.
    if (Cx(i + 1) - Cx(i) > (Cx(j) - Cx(first)) / 2 && afterLeft) ++steps;
  }
  if (steps > 1) return code != kDigeut ? 2 : 1;
  int index = r->inkIndex[j];
  // The ink index is taken from the turning record by finding the point with the same coordinates.
  // Without an equal point nothing can be measured and the answer is 0.
  if (f != 0 && r != &gHangulTurningRecord) {
    const FeaturePointRecord& T = gHangulTurningRecord;
    index = -1;
    for (int i = First(&T, prev); i < First(&T, prev + 1); ++i) {
      if (T.points[i].x == Cx(j) && T.points[i].y == Cy(j)) {
        index = T.inkIndex[i];
        break;
      }
    }
    if (index < 0) return 0;
  }
  const int t = HANGUL_GetCornerTurn(prev, index);
  if (t == 0) return 0;
  if (t > 149) return code == kRieul ? 1 : 2;
  return code != kDigeut ? 2 : 1;
}

// Asks with kRieul whatever code is given, so that answer 1 always stands for kDigeut and 2 for
// kRieul.
uint16_t HANGUL_TestRieulDigeut(int f, uint16_t code) {
  using namespace hangul_checks;
  const int r = HANGUL_ClassifyRieulDigeut(f, kRieul);
  if (r == 1) return kDigeut | kDecisive;
  if (r == 2) return kRieul | kDecisive;
  return code;
}

// Re-ranks the matches in place. For the head, and for a close second, it picks the tests that
// suit code, stroke count and flags, and passes the outcome to HANGUL_PromoteConsonant. The buffer
// must hold four entries even if *count is smaller, since a promotion can add one.
void HANGUL_CheckConsonantPairs(const TarvoWorkInk* ink, const FeaturePointRecord* record,
                                const ComponentPattern* shape, TemplateMatch* buffer, int* count, int first) {
  using namespace hangul_checks;
  if (ink == nullptr || record == nullptr || shape == nullptr || buffer == nullptr || count == nullptr) return;
  if (*count < 1 || !Valid(buffer[0])) return;
  // The tests that take a stroke number instead of a pattern read these two pointers, so they must
  // be set before the loop.
  gCurrent = record;
  gInk = ink;
  int valid = 0;
  while (valid < *count && valid < 4 && Valid(buffer[valid])) ++valid;
  *count = valid;
  bool marks[4] = {false, false, false, false};
  // The second entry is examined when it is less than 36 behind: 30 and 65 qualify, 30 and 66 do
  // not. This is fixed before the loop, so penalties given for the head do not change it.
  const int examined = valid >= 2 && buffer[1].score < buffer[0].score + 36 ? 2 : 1;
  for (int index = 0; index < examined; ++index) {
    // An entry that has just lost a decisive test is not tested again, which keeps it from being
    // promoted back.
    if (marks[index]) continue;
    Penalised pen;
    const uint16_t c = buffer[index].code;
    const uint16_t f = buffer[index].flags;
    const int n = shape->strokeCount;
    auto close = [&](uint16_t code) { return HANGUL_HasCloseAlternative(buffer, *count, index, code); };
    // Decisive results penalise the other code of the pair.
    auto decide = [&](uint16_t r, uint16_t a, uint16_t b) {
      // Takes the pair in either order, because it penalises whichever of the two the result did
      // not name.
      if (IsDecisive(r)) pen.Add(CodeOf(r) == a ? b : a);
    };
    uint16_t result = 0;
    if (c == kRieul && n == 1) {
      // Two tests may run in a row. The second follows only while the first has not turned against
      // the examined code, and its result then replaces the first one.
      bool next = true;
      if (close(kDigeut)) {
        const uint16_t r = HANGUL_TestRieulDigeut(first, kRieul);
        result = r;
        if (IsDecisive(r) && CodeOf(r) == kRieul) {
          pen.Add(kDigeut);
        } else if (IsDecisive(r) && CodeOf(r) == kDigeut) {
          pen.Add(kRieul);
          next = false;
        } else if (!(CodeOf(r) == kRieul || r == 0)) {
          next = false;
        }
      }
      if (next && close(kGiyeok)) {
        const uint16_t r = HANGUL_TestGiyeokRieul(shape, kRieul);
        decide(r, kRieul, kGiyeok);
        result = r;
      }
    } else if (c == kRieul && n >= 2 && (f & 1) != 0) {
      // No close alternative is demanded here; flag bit 0 of the match is enough. The winner may
      // thus be a code the matcher did not list, which the promotion then inserts.
      result = HANGUL_TestRieulTieut(ink, shape, kRieul);
      decide(result, kRieul, kTieut);
    } else if (c == kSsangGiyeok && n == 2 && close(kJieut)) {
      result = HANGUL_TestSsangGiyeokJieut(shape);
      decide(result, kSsangGiyeok, kJieut);
    } else if (c == kGiyeok && n == 1) {
      bool next = true;
      if (close(kNieun)) {
        const uint16_t r = HANGUL_TestGiyeokNieun(shape, kGiyeok);
        result = r;
        if (IsDecisive(r) && CodeOf(r) == kGiyeok) {
          pen.Add(kNieun);
        } else if (IsDecisive(r) && CodeOf(r) == kNieun) {
          pen.Add(kGiyeok);
          next = false;
        } else if (!(CodeOf(r) == kGiyeok || r == 0)) {
          next = false;
        }
      }
      if (next && close(kRieul)) {
        const uint16_t r = HANGUL_TestGiyeokRieul(shape, kGiyeok);
        decide(r, kGiyeok, kRieul);
        result = r;
      }
    } else if (c == kNieun && n == 1 && close(kGiyeok)) {
      result = HANGUL_TestGiyeokNieun(shape, kNieun);
      decide(result, kGiyeok, kNieun);
    } else if (c == kDigeut && n == 1 && close(kRieul)) {
      result = HANGUL_TestRieulDigeut(first, kDigeut);
      decide(result, kRieul, kDigeut);
    } else if (c == kSiot && n == 2 && close(kJieut)) {
      result = HANGUL_TestSiotJieut(shape, kSiot);
      decide(result, kSiot, kJieut);
    } else if (c == kMieum || c == kBieup) {
      bool ended = false;
      if ((f & 1) != 0) {
        result = HANGUL_TestMieumBieupByCorner(ink, shape, c);
        decide(result, kMieum, kBieup);
        // The side test follows when the match asks for both and the corner test kept the code.
        // Its result replaces the earlier one, while the penalties of both tests collect in pen.
        ended = !((f & 2) != 0 && (CodeOf(result) == c || result == 0));
      }
      if ((f & 2) != 0 && !ended) {
        result = HANGUL_TestMieumBieupBySide(ink, shape, c);
        decide(result, kMieum, kBieup);
      }
    } else if (c == kJieut && n == 2) {
      bool next = true;
      if (close(kSsangGiyeok)) {
        const uint16_t r = HANGUL_TestJieutSsangGiyeok(first);
        result = r;
        if (IsDecisive(r) && CodeOf(r) == kJieut) {
          pen.Add(kSsangGiyeok);
        } else if (IsDecisive(r) && CodeOf(r) == kSsangGiyeok) {
          pen.Add(kJieut);
          next = false;
        } else if (!(CodeOf(r) == kJieut || r == 0)) {
          next = false;
        }
      }
      if (next && close(kSiot)) {
        const uint16_t r = HANGUL_TestSiotJieut(shape, kJieut);
        decide(r, kJieut, kSiot);
        result = r;
      }
    } else if (c == kTieut && n >= 2 && (f & 1) != 0) {
      result = HANGUL_TestRieulTieut(ink, shape, kTieut);
      decide(result, kRieul, kTieut);
    }
    // Undecided results pass through here as well. When the result is the examined code itself
    // nothing moves, and only the collected penalties take effect.
    if (CodeOf(result) != 0) HANGUL_PromoteConsonant(buffer, count, index, CodeOf(result), pen.codes, pen.count, marks);
  }
}

bool HANGUL_IsSingleOfDouble(uint16_t single, uint16_t pair) {
  using namespace hangul_checks;
  return (single == kGiyeok && pair == kSsangGiyeok) || (single == kDigeut && pair == kSsangDigeut) ||
         (single == kBieup && pair == kSsangBieup) || (single == kSiot && pair == kSsangSiot) ||
         (single == kJieut && pair == kSsangJieut);
}

// Matches strokes [first, end) on their own as a consonant and writes up to four matches, best
// first, to out, which must have room for four. An empty or unusable range has no key and gives 0.
// The scratch buffer must be large enough for an InputPattern.
int HANGUL_MatchConsonantStrokes(const TarvoContext* context, TemplateMatch* out, const FeaturePointRecord* record,
                                 int first, int end, const SyllableHypothesis* h, void* scratch) {
  auto* pattern = static_cast<InputPattern*>(scratch);
  const int16_t key = TPL_ComputeKey(record, first, end, kHangulKindInitial, 0, pattern);
  if (key < 0) return 0;
  TPL_MatchBucket(context, key, pattern, h->vowelCode);
  int n = 0;
  while (n < 4 && TPL_PopBestMatch(&out[n])) ++n;
  return n;
}

// Checks a doubled consonant at the head by matching its two halves separately. Each half that
// does not show the single letter costs 20, so the penalty is 0, 20 or 40. It works from stroke 0
// to the vowel's first stroke and therefore suits initial consonants.
void HANGUL_CheckDoubleConsonant(const TarvoContext* context, TemplateMatch* buffer, int count,
                                 const FeaturePointRecord* record, const SyllableHypothesis* h, void* scratch) {
  using namespace hangul_checks;
  if (buffer == nullptr || record == nullptr || h == nullptr || count < 1) return;
  const uint16_t pair = buffer[0].code;
  if ((buffer[0].flags & 0x4000) == 0 ||
      !(pair == kSsangGiyeok || pair == kSsangDigeut || pair == kSsangBieup || pair == kSsangSiot ||
        pair == kSsangJieut)) {
    return;
  }
  // Bits 12-13 of the flags hold the first half's stroke count less one: flags 0x5000 have bit 14
  // set and the value 1, so the first half takes two strokes.
  const int s = ((buffer[0].flags >> 12) & 3) + 1;
  TemplateMatch m[4];
  auto holdsSingle = [&](int n) {
    // The matches come best first, so the search can stop at the first score of 74 or more.
    for (int i = 0; i < n && m[i].score < 74; ++i) {
      if (HANGUL_IsSingleOfDouble(m[i].code, pair)) return true;
    }
    return false;
  };
  // The pair holds the cost so far and the cost if the second half matches. Neither half gives 40,
  // either one alone 20, both 0.
  int penalty = 40, fallback = 20;
  if (holdsSingle(HANGUL_MatchConsonantStrokes(context, m, record, 0, s, h, scratch))) {
    penalty = 20;
    fallback = 0;
  }
  if (holdsSingle(HANGUL_MatchConsonantStrokes(context, m, record, s, h->matchVowelStroke, h, scratch))) {
    penalty = fallback;
  }
  if (penalty == 0) return;
  // All candidates are charged alike, so their order stays the same.
  for (int i = 0; i < count; ++i) buffer[i].score = static_cast<uint16_t>(buffer[i].score + penalty);
}

namespace hangul_checks {

void Penalise(TemplateMatch* c, int n, int16_t amount, bool (*applies)(uint16_t)) {
  for (int i = 0; i < n && i < 3; ++i) {
    if (c[i].code != 0 && applies(c[i].code)) c[i].score = static_cast<uint16_t>(c[i].score + amount);
  }
}

// Charges the best-placed candidate of this code and leaves later duplicates alone.
void PenaliseFirst(TemplateMatch* c, int n, uint16_t code, int amount) {
  for (int i = 0; i < n && i < 3; ++i) {
    if (c[i].code == code) {
      c[i].score = static_cast<uint16_t>(c[i].score + amount);
      return;
    }
  }
}

unsigned IndexOf(uint16_t code) { return (code >> 10) & 0x1F; }

// Handles vowels that lie beneath the initial. It measures how far the initial's lowest point
// reaches into the vowel and charges both the vowel and the consonants that do not tolerate
// vertical overlap.
void HANGUL_PenalizeLowerVowelOverlap(const FeaturePointRecord* r, SyllableHypothesis* h, int n, uint16_t v) {
  const FeaturePointRecord& S = gHangulFeatureRecord;
  if (h->initialCut < 0) return;
  int m = 0;
  for (int i = 0; i <= h->initialCut && i < S.pointCount; ++i) {
    if (S.points[i].y > S.points[m].y) m = i;
  }
  const int vs = First(r, h->matchVowelStroke);
  const int ve = First(r, h->matchVowelStroke + 1);
  if (ve <= vs) return;
  int d;
  // For most of these vowels the overlap is taken against the vowel's highest point. The two
  // values excluded here are measured against the line between the ends of the vowel's first
  // stroke, since a slanting stroke would give a misleading highest point.
  if (v != 832 && v != 864) {
    int t = vs;
    for (int i = vs; i < ve; ++i) {
      if (r->points[i].y < r->points[t].y) t = i;
    }
    d = S.points[m].y - r->points[t].y;
    if (d < 2) return;
  } else {
    const int L = GEOM_GetDistance(r->points[vs], r->points[ve - 1]);
    if (L == 0) return;
    const int c = GEOM_CrossProduct(r->points[vs], S.points[m], r->points[ve - 1]);
    if (c >= 0) return;
    // The cross product divided by the chord length is the distance from the line. With c = -300
    // and L = 50 the point lies 6 past it, and d is 12.
    d = 2 * std::abs(c / L);
  }
  h->vowelScore = static_cast<int16_t>(h->vowelScore + d);
  for (int i = 0; i < n && i < 3; ++i) {
    if ((TailFlags(IndexOf(h->initialCandidates[i].code)) & 2) == 0) {
      h->initialCandidates[i].score = static_cast<uint16_t>(h->initialCandidates[i].score + d);
    }
  }
}

TarvoBox StrokesBox(const FeaturePointRecord* r, int first, int end) {
  TarvoBox b;
  INK_GetByteBoundingBox(r->points, First(r, first), First(r, end), &b);
  return b;
}

// Charges an initial that runs into the vowel, first sideways and then downwards. Which vowel
// strokes are measured depends on the vowel value and its stroke count, because some strokes may
// reach over the consonant without being misplaced.
void HANGUL_PenalizeInitialOverlap(const FeaturePointRecord* r, SyllableHypothesis* h, int n, const TarvoBox& BI,
                            const TarvoBox& BV, uint16_t v) {
  const int vs = h->matchVowelStroke;
  const int strokes = h->matchFinalStroke - vs;
  const bool eoGroup = v == 192 || v == 224 || v == 320 || v == 352;
  bool applies = true;
  int o = 0;
  if (v == 64 && strokes == 3) {
    // Measures against the later strokes when the vowel has enough of them; otherwise the branch
    // further down takes the left edge of the whole vowel.
    o = BI.right - StrokesBox(r, vs + 1, vs + 3).left;
  } else if (v == 128 && strokes == 4) {
    o = BI.right - StrokesBox(r, vs + 1, vs + 4).left;
  } else if (v == 896 && strokes == 2) {
    o = BI.right - StrokesBox(r, vs + 1, vs + 2).left;
  } else if ((v == 416 || v == 448 || v == 480 || v == 704) && strokes >= 3) {
    o = BI.right - StrokesBox(r, vs + 2, vs + 3).left;
  } else if (v == 864 && strokes >= 2) {
    o = BI.right - StrokesBox(r, vs + 1, vs + 2).left;
  } else if (eoGroup) {
    // These vowels reach towards the consonant, so only a third of the overlap counts, and the
    // vowel's own score is left alone below.
    o = (BI.right - BV.left) / 3;
  } else if (v == 64 || v == 128 || v == 896 || v == 96 || v == 160) {
    o = BI.right - BV.left;
  } else {
    applies = false;
  }
  TemplateMatch* c = h->initialCandidates;
  auto isG = [](uint16_t code) { return code == kGiyeok || code == kSsangGiyeok || code == kKieuk; };
  if (applies && (eoGroup ? o > 2 : o >= 3)) {
    if (!eoGroup) h->vowelScore = static_cast<int16_t>(h->vowelScore + o);
    for (int i = 0; i < n && i < 3; ++i) {
      const bool tail = (TailFlags(IndexOf(c[i].code)) & 1) != 0;
      int add = 0;
      // With o = 8 a kGiyeok-like consonant gets 3, one that tolerates the overlap 0 and the
      // others 8. Below 6 the kGiyeok-like ones go free.
      if (eoGroup && o < 6) {
        add = (!isG(c[i].code) && !tail) ? o : 0;
      } else if (eoGroup) {
        add = isG(c[i].code) ? o - 5 : (!tail ? o : 0);
      } else {
        add = isG(c[i].code) ? o : (!tail ? o : 0);
      }
      c[i].score = static_cast<uint16_t>(c[i].score + add);
    }
  }
  int vv = -1;
  if (v == 384 || v == 576) {
    vv = (BI.bottom - BV.top) / 3;
  } else if (v == 416 || v == 448 || v == 480) {
    vv = (BI.bottom - StrokesBox(r, vs, vs + 1).top) / 3;
  } else if (v == 608 || v == 640 || v == 672 || v == 704 || v == 736 || v == 832 || v == 864) {
    // This call adds its penalties itself; vv stays at -1, so the loop below does not charge the
    // overlap a second time.
    HANGUL_PenalizeLowerVowelOverlap(r, h, n, v);
  }
  if (vv >= 3) {
    for (int i = 0; i < n && i < 3; ++i) {
      if ((TailFlags(IndexOf(c[i].code)) & 2) == 0) c[i].score = static_cast<uint16_t>(c[i].score + vv);
    }
  }
}

}  // namespace hangul_checks

// Judges the initial against the vowel: general overlap first, then rules for single consonants by
// vowel group. Needs at least one stroke before the vowel and the candidates already filled in;
// the penalties add up across the rules.
void HANGUL_CheckInitialVowelLayout(const FeaturePointRecord* r, SyllableHypothesis* h) {
  using namespace hangul_checks;
  if (r == nullptr || h == nullptr || h->matchVowelStroke < 1 || h->matchFinalStroke > r->strokeCount) return;
  gCurrent = r;
  TemplateMatch* c = h->initialCandidates;
  int n = 0;
  while (n < 3 && c[n].code != 0) ++n;
  const int vs = h->matchVowelStroke;
  const int ve = h->matchFinalStroke;
  const int vFirst = First(r, vs);
  TarvoBox BI, BV, B0;
  INK_GetByteBoundingBox(r->points, 0, vFirst, &BI);
  INK_GetByteBoundingBox(r->points, vFirst, First(r, ve), &BV);
  INK_GetByteBoundingBox(r->points, 0, First(r, 1), &B0);
  const FeaturePointRecord& S = gHangulFeatureRecord;
  // True when the vowel begins inside a stroke, that is, when it was written in one stroke with
  // the consonant.
  const bool joined = h->vowelFirstStroke >= 0 && h->vowelFirstPoint != S.strokeStart[h->vowelFirstStroke];
  const uint16_t v = static_cast<uint16_t>(h->vowelCode & 0x3E0u);
  HANGUL_PenalizeInitialOverlap(r, h, n, BI, BV, v);
  if (v == 64 || v == 96 || v == 128 || v == 160 || v == 896) {
    if (joined && BI.top + BI.bottom < 2 * BV.top) h->vowelScore = static_cast<int16_t>(h->vowelScore + 30);
    if (v == 896) {
      if (vs == 2) {
        const int f1 = First(r, 1), l1 = First(r, 2) - 1;
        const int y0 = r->points[f1].y;
        // A two-stroke kJieut stands only if its second stroke ends lower than it starts and
        // starts below the top of the first.
        if (!(r->points[l1].y > y0 && B0.top < y0)) PenaliseFirst(c, n, kJieut, 30);
        const int xe = r->points[l1].x;
        // The second stroke of kKieuk should not run out past the first and end nearer the vowel's
        // right edge than the first stroke's.
        if (xe >= B0.right && std::abs(xe - B0.right) > std::abs(xe - BV.right)) PenaliseFirst(c, n, kKieuk, 30);
      }
      if (vs == 2 || vs == 3) {
        const int t = vs - 1;
        const int ft = First(r, t);
        TarvoBox Bp;
        INK_GetByteBoundingBox(r->points, 0, ft, &Bp);
        if (ft >= 1 && r->points[ft].y < r->points[ft - 1].y &&
            std::abs(r->points[ft].x - Bp.left) > std::abs(BV.right - r->points[vFirst - 1].x)) {
          PenaliseFirst(c, n, kTieut, 30);
        }
      }
      // Relies on gCurrent set above. Answer 1 for kRieul means the stroke looks like kDigeut, so
      // the head is charged.
      if (vs == 1 && First(r, 1) > 5 && !joined && n > 0 && c[0].code == kRieul &&
          HANGUL_ClassifyRieulDigeut(0, kRieul) == 1) {
        c[0].score = static_cast<uint16_t>(c[0].score + 30);
      }
    }
  } else if (v == 192 || v == 224 || v == 320 || v == 352) {
    if (vs == 2) {
      const int f1 = First(r, 1), l1 = First(r, 2) - 1;
      const bool down = r->points[l1].y > r->points[f1].y;
      if (!(down && B0.top < r->points[f1].y && r->points[vFirst].y <= r->points[l1].y)) {
        PenaliseFirst(c, n, kJieut, 30);
      }
    }
    const int vStrokes = ve - vs;
    const int end1 = First(r, vs + 1) - 1;
    if (vStrokes == 2 && v == 192 &&
        std::abs(r->points[vFirst].x - BI.left) < std::abs(BV.right - r->points[end1].x)) {
      PenaliseFirst(c, n, kDigeut, 30);
    }
    // The full overlap this time, not a third of it; these charges come on top of those of
    // HANGUL_PenalizeInitialOverlap.
    const int o = BI.right - BV.left;
    for (int i = 0; i < n; ++i) {
      if (c[i].code != kGiyeok) continue;
      int add = o > 2 ? o - 2 : 0;
      // An extra 30 applies when the vowel's first stroke ends more than 2 units lower than its
      // second.
      if ((v == 320 || v == 352) && vStrokes > 2 && r->points[end1].y > r->points[First(r, vs + 2) - 1].y + 2) add += 30;
      if (v == 192 && vStrokes == 2 && r->points[end1].y > r->points[vFirst].y + 5 &&
          r->points[end1].y > BI.bottom - (BI.bottom - BI.top) / 3) {
        add += 30;
      }
      c[i].score = static_cast<uint16_t>(c[i].score + add);
    }
    auto isHard = [](uint16_t code) {
      return code == kSsangGiyeok || code == kBieup || code == kSsangBieup || code == kKieuk;
    };
    auto isSoft = [](uint16_t code) {
      return code == kSiot || code == kJieut || code == kSsangJieut || code == kChieut || code == kSsangSiot ||
             code == kHieut;
    };
    // The comparison with the midpoint holds when the boxes overlap by 1 at most, so the charge
    // inside takes effect for joined writing. In the other branch the soft shapes pay the whole
    // overlap and the hard ones 2 less: for an overlap of 7, 7 and 5.
    if (joined || BV.left >= (BV.left + BI.right) / 2) {
      if (o >= 3) {
        for (int i = 0; i < n; ++i) {
          if (isHard(c[i].code)) c[i].score = static_cast<uint16_t>(c[i].score + o - 2);
        }
      }
    } else {
      for (int i = 0; i < n; ++i) {
        if (isSoft(c[i].code)) c[i].score = static_cast<uint16_t>(c[i].score + o);
        if (o >= 3 && isHard(c[i].code)) c[i].score = static_cast<uint16_t>(c[i].score + o - 2);
      }
    }
  } else if (v == 384 || v == 576) {
    const int last0 = First(r, 1) - 1;
    for (int i = 0; i < n && i < 3; ++i) {
      if (c[i].code == kGiyeok && r->points[last0].x < r->points[vFirst].x) {
        c[i].score = static_cast<uint16_t>(c[i].score + 30);
        break;
      }
    }
  }
  // The head is held at the no-match score, so that accumulated penalties do not carry it beyond
  // 300.
  if (n > 0 && c[0].score > kHangulNoMatch) c[0].score = kHangulNoMatch;
}

// Tells how far the final consonant rises above a flat vowel: twice the distance of its highest
// point from the line between the leftmost and rightmost points of the vowel's last piece. A cross
// product of 200 over a length of 40 gives 5 and a result of 10. Missing pieces, or a final that
// stays below the line, give 0.
int HANGUL_GetFinalRise(const SyllableHypothesis* h) {
  const FeaturePointRecord& S = gHangulFeatureRecord;
  const int k = std::clamp<int>(h->vowelStrokeCount, 1, 5) - 1;
  const int first = h->vowelStrokeFirst[k];
  const int last = h->vowelStrokeLast[k];
  if (first < 0 || last < first || last >= S.pointCount || h->finalCut < 0) return 0;
  int a = first, b = first;
  for (int i = first; i <= last; ++i) {
    if (S.points[i].x < S.points[a].x) a = i;
    if (S.points[i].x > S.points[b].x) b = i;
  }
  int c = h->finalCut;
  if (c >= S.pointCount) return 0;
  for (int i = h->finalCut; i < S.pointCount; ++i) {
    if (S.points[i].y < S.points[c].y) c = i;
  }
  const int cross = GEOM_CrossProduct(S.points[a], S.points[c], S.points[b]);
  if (cross < 1) return 0;
  const int L = GEOM_GetDistance(S.points[a], S.points[b]);
  if (L == 0) return 0;
  return 2 * (cross / L);
}

// The final consonant's overlap with the vowel: o below it, then the
// horizontal reach past it; consonants whose shape tolerates the overlap get
// less.
void HANGUL_PenalizeFinalOverlap(SyllableHypothesis* h, int n, int o, const TarvoBox& BF, const TarvoBox& BV,
                                 bool flat) {
  using namespace hangul_checks;
  TemplateMatch* c = h->finalCandidates;
  const uint16_t v = static_cast<uint16_t>(h->vowelCode & 0x3E0u);
  auto open = [](uint16_t code) {
    return code == kNieun || code == kSiot || code == kBieup || code == kSsangSiot || code == kChieut ||
           code == kHieut;
  };
  if (o >= 3) {
    for (int i = 0; i < n; ++i) {
      // Shapes that open upwards are allowed an overlap of 6: with o = 10 they get 4 and the
      // others 10.
      const int add = open(c[i].code) ? (o >= 7 ? o - 6 : 0) : o;
      c[i].score = static_cast<uint16_t>(c[i].score + add);
    }
  }
  if (flat) return;
  const bool narrow = v == 192 || v == 320 || v == 480 || v == 640 || v == 704 || v == 864 || v == 896;
  // How far the final sticks out to the right of the vowel, scaled down more for the vowels listed
  // above. A reach of 24 becomes 12, or 8 for those.
  const int hh = (BF.right - BV.right) / (narrow ? 3 : 2);
  if (hh < 3) return;
  for (int i = 0; i < n; ++i) {
    const uint16_t code = c[i].code;
    const bool round = code == kGiyeok || code == kSsangGiyeok || code == kRieulGiyeok || code == kIeung ||
                       code == kKieuk;
    // The listed shapes pay the whole reach, the others only what exceeds 6: for 12 that is 12
    // against 6.
    const int add = round ? hh : (hh > 6 ? hh - 6 : 0);
    c[i].score = static_cast<uint16_t>(c[i].score + add);
  }
}

// Judges the final consonant against the vowel and does nothing when no stroke follows the vowel.
// The final candidates must be filled in beforehand.
void HANGUL_CheckVowelFinalLayout(const FeaturePointRecord* r, SyllableHypothesis* h) {
  using namespace hangul_checks;
  if (r == nullptr || h == nullptr || h->matchFinalStroke >= r->strokeCount) return;
  TemplateMatch* c = h->finalCandidates;
  int n = 0;
  while (n < 3 && c[n].code != 0) ++n;
  TarvoBox BF, BV;
  INK_GetByteBoundingBox(r->points, First(r, h->matchFinalStroke), r->pointCount, &BF);
  INK_GetByteBoundingBox(r->points, First(r, h->matchVowelStroke), First(r, h->matchFinalStroke), &BV);
  const uint16_t v = static_cast<uint16_t>(h->vowelCode & 0x3E0u);
  const bool flat = v == 384 || v == 576 || v == 832;
  int o;
  if (flat) {
    // A flat vowel may slant, so its overlap is measured from its own line instead of from the
    // boxes, and the vowel shares the penalty.
    o = HANGUL_GetFinalRise(h);
    if (o >= 3) h->vowelScore = static_cast<int16_t>(h->vowelScore + o);
  } else {
    // Half the overlap of the boxes; a negative value means a gap and brings no charge.
    o = (BV.bottom - BF.top) / 2;
  }
  HANGUL_PenalizeFinalOverlap(h, n, o, BF, BV, flat);
}

}  // namespace tarvo
