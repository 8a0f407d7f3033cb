// Korean syllables written in one or two strokes that look like Latin
// letters (니 and a/u/n, 디, 그 and z/e, 오 and Q, two-stroke x): when a
// list mixes both kinds at a middling best score, a small verifier looks at
// the ink and the code it prefers may exchange places with the first one.
#include <algorithm>
#include <cstdlib>

#include "hwr/src/tarvo/common/hangul.h"

namespace tarvo {
namespace hangul_latin {

constexpr uint16_t kNi = 0x9380, kDi = 0x9F80, kGeu = 0x8740, kO = 0xC624;

bool IsLatinLetter(uint16_t c) { return (c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A); }
uint16_t Lower(uint16_t c) { return c >= 0x41 && c <= 0x5A ? static_cast<uint16_t>(c + 0x20) : c; }
bool IsKorean(uint16_t c) { return c >= 0x8000; }

// The first candidate's code of each syllable in the list's page.
uint16_t Target(uint16_t jamo, uint16_t unicode, uint32_t mode) {
  return (mode & RECOG_MODE_CODE_UNICODE) != 0 ? unicode : jamo;
}

const INK_POINT& P(const TarvoWorkInk* ink, int i) { return ink->points[i]; }

// The turn angle works on byte points, so larger coordinates are cut off: 300 becomes 255.
Point8 To8(INK_POINT p) {
  return Point8{static_cast<uint8_t>(std::clamp<int>(p.x, 0, 255)), static_cast<uint8_t>(std::clamp<int>(p.y, 0, 255))};
}

// Left and right sums of the horizontal offsets of points [from, to) from
// the line of slope s through o.
void OffsetSums(const TarvoWorkInk* ink, int from, int to, int16_t s, INK_POINT o, uint16_t* left, uint16_t* right) {
  for (int i = from; i < to; ++i) {
    const int d = GEOM_LineOffsetX(s, P(ink, i), o);
    if (d > 0) *right = static_cast<uint16_t>(*right + d);
    if (d < 0) *left = static_cast<uint16_t>(*left - d);
  }
}

}  // namespace hangul_latin

// Ten times the slope in whole numbers, so a rise of 6 over 4 gives 15. Equal x would divide by
// zero and returns the largest value instead.
int16_t GEOM_Slope10(INK_POINT p, INK_POINT q) {
  if (p.x == q.x) return 32767;
  return static_cast<int16_t>((q.y - p.y) * 10 / (q.x - p.x));
}

int16_t GEOM_LineOffsetX(int16_t s, INK_POINT p, INK_POINT o) {
  if (s == 0) return o.y;
  // Subtracts the line's x at the height of p, so a positive result lies to the right. For s 10, o
  // at 0, 0 and p at 8, 5 the line is at 5 and the offset is 3.
  const int32_t v = p.x - (int32_t{s} * o.x + 10 * int32_t{p.y} - 10 * int32_t{o.y}) / s;
  return static_cast<int16_t>(v);
}

// letter must be passed in lower case, since the list's codes are lowered before the comparison;
// code has to match exactly.
bool CHAR_ListHasCodeAndLetter(const TarvoResultList* list, uint16_t code, uint16_t letter) {
  bool hasCode = false, hasLetter = false;
  for (int i = 0; i < list->count; ++i) {
    hasCode = hasCode || list->entries[i].code == code;
    hasLetter = hasLetter || hangul_latin::Lower(list->entries[i].code) == letter;
  }
  return hasCode && hasLetter;
}

bool CHAR_ListHasCode(const TarvoResultList* list, uint16_t code) {
  for (int i = 0; i < list->count; ++i) {
    if (list->entries[i].code == code) return true;
  }
  return false;
}

// Lets the verifiers run just for a first score from 41 to 70 and a mix of both scripts among the
// leading candidates. A zero code ends the scan early.
bool CHAR_IsHangulLatinConfusable(const TarvoContext* context, const TarvoResultList* list) {
  using namespace hangul_latin;
  if (list->count < 1 || list->entries[0].score < 41 || list->entries[0].score > 70) return false;
  if (context->candidateLimit < 1) return false;
  bool latin = false, korean = false;
  for (int i = 0; i < context->candidateLimit && i < kMaxCandidates; ++i) {
    const uint16_t c = list->entries[i].code;
    if (c == 0) break;
    latin = latin || IsLatinLetter(c);
    korean = korean || IsKorean(c);
  }
  return latin && korean;
}

// Collects votes for four readings from the first stroke: the runner-up's code, the place of the
// bottom turn B and the top turn T after it, and the side to which the stroke bulges between and
// after them. The reading with strictly the most votes wins.
uint16_t CHAR_VerifyNi(const TarvoWorkInk* ink, const TarvoResultList* list) {
  using namespace hangul_latin;
  const int m = ink->strokeEnd[1];
  if (m < 1) return 0;
  uint16_t ni = 0, a = 0, u = 0, n = 0;
  if (list->count >= 2 && list->entries[1].score - list->entries[0].score <= 14) {
    ni = 5;
    const uint16_t second = Lower(list->entries[1].code);
    if (second == 'a') a = 5;
    if (second == 'u') u = 5;
    if (second == 'n') n = 5;
  }
  int minX = P(ink, 0).x, minY = P(ink, 0).y, maxY = P(ink, 0).y;
  for (int i = 1; i < m; ++i) {
    minX = std::min<int>(minX, P(ink, i).x);
    minY = std::min<int>(minY, P(ink, i).y);
    maxY = std::max<int>(maxY, P(ink, i).y);
  }
  const int half = (maxY - minY) / 2;
  struct Key {
    int x = 0, y = 0, index = 0;
  } B, T;
  // y grows downwards. B is the first point in the lower half from which the pen rises, and T the
  // first later point, more than half the height above B, from which it falls again. A y of 0
  // marks a turn not found yet.
  for (int i = 0; i + 1 < m; ++i) {
    const int y0 = P(ink, i).y, y1 = P(ink, i + 1).y;
    if (y1 < y0) {
      if (B.y == 0 && std::abs(y0 - minY) > half) B = {P(ink, i).x, y0, i};
    } else if (y1 > y0 && B.y != 0) {
      if (T.y == 0 && std::abs(y0 - B.y) > half) T = {P(ink, i).x, y0, i};
    }
  }
  if (minX == B.x) {
    n = static_cast<uint16_t>(n + 5);
    ni = static_cast<uint16_t>(ni + 3);
  }
  const INK_POINT last = P(ink, m - 1);
  if (last.y <= B.y) {
    u = static_cast<uint16_t>(u + 5);
    n = static_cast<uint16_t>(n + 3);
    a = static_cast<uint16_t>(a + 5);
  }
  if (std::abs(P(ink, 0).x - T.x) < std::abs(minX - T.x) / 2) a = static_cast<uint16_t>(a + 10);
  const INK_POINT bp{{static_cast<int16_t>(B.x)}, {static_cast<int16_t>(B.y)}};
  const INK_POINT tp{{static_cast<int16_t>(T.x)}, {static_cast<int16_t>(T.y)}};
  if (B.x != T.x) {
    // Compares the way up with the straight line from B to T. If one side holds less than a tenth
    // of the other, the stroke bulges one way: to the right speaks for u, to the left for n. A mix
    // speaks for a.
    if (T.index > B.index) {
      uint16_t L = 0, R = 0;
      OffsetSums(ink, B.index, T.index, GEOM_Slope10(bp, tp), bp, &L, &R);
      if (L < R / 10) {
        u = static_cast<uint16_t>(u + 10);
        ni = static_cast<uint16_t>(ni + 2);
      } else if (R < L / 10) {
        n = static_cast<uint16_t>(n + 10);
      } else {
        a = static_cast<uint16_t>(a + 2);
      }
    } else {
      a = static_cast<uint16_t>(a + 2);
    }
  }
  if (last.x != T.x) {
    uint16_t L2 = 0, R2 = 0;
    OffsetSums(ink, T.index, m, GEOM_Slope10(tp, last), tp, &L2, &R2);
    // Here a tail that lies on both sides of its line, the smaller sum above a tenth of the
    // larger, speaks for kNi: sums of 30 and 100 qualify, 8 and 100 do not.
    if ((L2 < R2 && L2 > R2 / 10) || (L2 > R2 && R2 > L2 / 10)) {
      ni = static_cast<uint16_t>(ni + 5);
    } else {
      u = static_cast<uint16_t>(u + 3);
      n = static_cast<uint16_t>(n + 1);
      a = static_cast<uint16_t>(a + 5);
    }
  } else if (P(ink, T.index + (m - T.index) / 2).x != last.x) {
    u = static_cast<uint16_t>(u + 5);
    n = static_cast<uint16_t>(n + 5);
  }
  // A tie for first place has no winner and returns 0.
  if (ni > n && ni > u && ni > a) return kNi;
  if (u > n && u > ni && u > a) return 'u';
  if (n > u && n > ni && n > a) return 'n';
  if (a > n && a > ni && a > u) return 'a';
  return 0;
}

// Looks for the first point at which the pen, after moving left, is back at or left of the
// starting x. If it is within 4 of the starting height the answer is kDi; otherwise the best later
// candidate below 0x8000 is returned, or 0 without one.
uint16_t CHAR_VerifyDi(const TarvoWorkInk* ink, const TarvoResultList* list) {
  using namespace hangul_latin;
  const int m = ink->strokeEnd[1];
  if (m - 1 > 2) {
    const INK_POINT p0 = P(ink, 0);
    bool left = false;
    for (int i = 2; i <= m - 2; ++i) {
      left = left || P(ink, i + 1).x < P(ink, i).x;
      if (left && P(ink, i).x <= p0.x) {
        if (std::abs(P(ink, i).y - p0.y) <= 4) return kDi;
        break;
      }
    }
  }
  if (list->count < 2) return 0;
  for (int k = 1; k < list->count; ++k) {
    if (list->entries[k].code < 0x8000) return list->entries[k].code;
  }
  return 0;
}

uint16_t CHAR_VerifyGeuOrZ(const TarvoWorkInk* ink) {
  using namespace hangul_latin;
  const int n = ink->strokeEnd[1] - 1;
  if (n < 1) return kGeu;
  // Walks back over the final run to the right, so c is the lower left corner where a z turns into
  // its last bar.
  int c = n;
  while (c > 0 && P(ink, c).x >= P(ink, c - 1).x) --c;
  // The arms are measured at the nearest points more than a tenth of the run away from the corner,
  // which keeps small wobbles there out of the angle. A run from x 20 to 80 gives 6, so they must
  // lie beyond x 26.
  int w = (P(ink, n).x - P(ink, c).x) / 10;
  if (w == 0) w = P(ink, c).x + 2;
  int a = -1, b = -1;
  for (int j = c - 1; j >= 1; --j) {
    if (P(ink, j).x - P(ink, c).x > w) {
      a = j;
      break;
    }
  }
  for (int j = c + 1; j <= n - 1; ++j) {
    if (P(ink, j).x - P(ink, c).x > w) {
      b = j;
      break;
    }
  }
  // Without both arms there is no turn to measure: the stroke is read as
  // the plain bar of 그.
  if (a < 0 || b < 0) return kGeu;
  const int turn = GEOM_GetTurnAngle(To8(P(ink, a)), To8(P(ink, c)), To8(P(ink, b)));
  return turn < 10 ? kGeu : 'z';
}

// l is where the pen first heads left and r where it heads right again. If the part between lies
// mostly left of the line from the start to l, the stroke is read as e; a tie stays kGeu.
uint16_t CHAR_VerifyGeuOrE(const TarvoWorkInk* ink) {
  using namespace hangul_latin;
  const int n = ink->strokeEnd[1] - 1;
  if (n <= 2) return kGeu;
  int l = -1, r = -1;
  for (int i = 2; i <= n - 1; ++i) {
    if (l < 0 && P(ink, i + 1).x < P(ink, i).x) {
      l = i;
    } else if (l >= 0 && P(ink, i + 1).x > P(ink, i).x) {
      r = i;
      break;
    }
  }
  if (l < 0 || r < 0) return kGeu;
  const int16_t s = GEOM_Slope10(P(ink, 0), P(ink, l));
  uint16_t pos = 0, neg = 0;
  for (int j = l; j < r; ++j) {
    const int d = GEOM_LineOffsetX(s, P(ink, j), P(ink, 0));
    if (d >= 0) pos = static_cast<uint16_t>(pos + d);
    else neg = static_cast<uint16_t>(neg - d);
  }
  return neg > pos ? static_cast<uint16_t>('e') : kGeu;
}

// The start of the second stroke decides. If the first reaches down to y 60, a start at 40 or
// lower is kO, and one higher up is Q, provided that the second stroke has at least two points.
uint16_t CHAR_VerifyOOrQ(const TarvoWorkInk* ink) {
  using namespace hangul_latin;
  const int e = ink->strokeEnd[1];
  int maxY1 = 0;
  for (int i = 0; i < e; ++i) maxY1 = std::max<int>(maxY1, P(ink, i).y);
  const int limit = 2 * maxY1 / 3;
  if (e >= ink->pointCount || P(ink, e).y >= limit) return kO;
  return ink->strokeEnd[2] - e <= 1 ? kO : static_cast<uint16_t>('Q');
}

// Reads x when the second stroke begins no more than 2 to the right of the first one's right edge,
// or when their widths differ by at most 4. Otherwise 0 leaves the verdict open.
uint16_t CHAR_VerifyX(const TarvoWorkInk* ink) {
  using namespace hangul_latin;
  const int e = ink->strokeEnd[1];
  const int m = ink->pointCount;
  int minX1 = 32767, maxX1 = 0, minX2 = 32767, maxX2 = 0;
  for (int i = 0; i < e; ++i) {
    minX1 = std::min<int>(minX1, P(ink, i).x);
    maxX1 = std::max<int>(maxX1, P(ink, i).x);
  }
  for (int i = e; i <= m - 2; ++i) {
    minX2 = std::min<int>(minX2, P(ink, i).x);
    maxX2 = std::max<int>(maxX2, P(ink, i).x);
  }
  if (maxX1 + 2 >= minX2) return 'x';
  if (std::abs((maxX1 - minX1) - (maxX2 - minX2)) <= 4) return 'x';
  return 0;
}

namespace hangul_latin {

// Step 5: the verdict's code rises to the top when it stands further down
// and the runner-up scores close to the best.
void Apply(const TarvoContext* context, TarvoResultList* list, uint16_t r, bool lowerSought) {
  const uint16_t f = list->entries[0].code;
  if (r == f) return;
  uint16_t sought;
  // Without a verdict the first code itself is sought. As list codes are lowered for the
  // comparison, a first q can then change places with a Q further down.
  if (r == 0) {
    sought = f;
  } else if ((r & 0x8000) != 0) {
    // Verifiers return Korean codes in a fixed form, while the list uses the code page of the
    // mode, so the code is converted before the search. Letters need no conversion.
    const uint32_t mode = context->modeFlags;
    if ((mode & RECOG_MODE_CODE_KSSM) != 0) {
      sought = HANGUL_ToJohab(HANGUL_GetJohabJamoCode(r));
    } else if ((mode & RECOG_MODE_CODE_UNICODE) != 0) {
      sought = HANGUL_ToUnicode(r);
    } else {
      sought = HANGUL_ToKsc5601(r, static_cast<uint8_t>(mode & 0xFF));
    }
  } else {
    sought = r;
  }
  if (lowerSought) sought = Lower(sought);
  if (list->count < 2) return;
  for (int k = 1; k < list->count; ++k) {
    // The gap is measured between the first two entries wherever the match stands: scores 50 and
    // 64 allow the exchange, 50 and 65 do not. The codes alone change places, so the score order
    // of the list stays intact.
    if (Lower(list->entries[k].code) == sought && list->entries[1].score - list->entries[0].score <= 14) {
      list->entries[0].code = list->entries[k].code;
      list->entries[k].code = f;
      return;
    }
  }
}

}  // namespace hangul_latin

// The list must not be empty, which CHAR_IsHangulLatinConfusable has ensured. If both z and e are
// present, the z test is the one that runs.
void CHAR_ResolveOneStroke(const TarvoContext* context, const TarvoWorkInk* ink, TarvoResultList* list) {
  using namespace hangul_latin;
  const uint32_t mode = context->modeFlags;
  const uint16_t f = list->entries[0].code;
  uint16_t r;
  if (f == Target(kNi, 0xB2C8, mode)) {
    r = CHAR_VerifyNi(ink, list);
  } else if (f == Target(kDi, 0xB514, mode)) {
    r = CHAR_VerifyDi(ink, list);
  } else if (f == Target(kGeu, 0xADF8, mode)) {
    if (CHAR_ListHasCodeAndLetter(list, f, 'z')) {
      r = CHAR_VerifyGeuOrZ(ink);
    } else if (CHAR_ListHasCodeAndLetter(list, f, 'e')) {
      r = CHAR_VerifyGeuOrE(ink);
    } else {
      return;
    }
  } else if (f == 'q' || f == 'g' || f == '8' || f == '9' || f == 'y' || f == '7') {
    r = 0;
  } else {
    return;
  }
  Apply(context, list, r, false);
}

void CHAR_ResolveTwoStrokes(const TarvoContext* context, const TarvoWorkInk* ink, TarvoResultList* list) {
  if (list->count < 1) return;
  const uint16_t f = list->entries[0].code;
  uint16_t r;
  if (f == hangul_latin::kO) {
    r = CHAR_VerifyOOrQ(ink);
  } else if (CHAR_ListHasCode(list, f)) {
    r = CHAR_VerifyX(ink);
  } else {
    return;
  }
  hangul_latin::Apply(context, list, r, true);
}

// Ink of three or more strokes passes through unchanged.
void CHAR_ResolveByStrokeCount(const TarvoContext* context, const TarvoWorkInk* ink, TarvoResultList* list) {
  if (ink->strokeCount == 1) CHAR_ResolveOneStroke(context, ink, list);
  if (ink->strokeCount == 2) CHAR_ResolveTwoStrokes(context, ink, list);
}

void CHAR_ResolveHangulLatin(const TarvoContext* context, const TarvoWorkInk* ink, TarvoResultList* list) {
  if (context == nullptr || ink == nullptr || list == nullptr) return;
  // The verifiers index the first point and strokeEnd[1] without checks of their own, so ink
  // without strokes or points has to stop here.
  if (ink->strokeCount < 1 || ink->pointCount < 1 || ink->strokeCount > kMaxCharStrokes) return;
  if (CHAR_IsHangulLatinConfusable(context, list)) CHAR_ResolveByStrokeCount(context, ink, list);
}

// The engine's character recognition calls the resolver through this entry.
void HANGUL_CheckResult(RECOG_CONTEXT* context, CHAR_INK_DATA* ink, RECOG_RESULT* list) {
  CHAR_ResolveHangulLatin(context, ink, list);
}

}  // namespace tarvo
