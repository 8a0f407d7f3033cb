// The alphanumeric verifier's dispatcher: the order of the rule groups, the
// few rules it runs itself, and the accent machinery (accent classes, the
// accented-letter table and the re-decision of an accent from the mark
// stroke's shape).
#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "hwr/src/tarvo/common/verify.h"

namespace tarvo {
namespace {

bool VfIn(uint16_t c, uint16_t lo, uint16_t hi) { return c >= lo && c <= hi; }
bool VfAny(uint16_t c, std::initializer_list<uint16_t> codes) {
  for (uint16_t k : codes) {
    if (c == k) return true;
  }
  return false;
}

// Rows are the numbers LATIN_GetBaseLetter answers, upper and lower case alternating; columns are
// the accent classes 0 to 8 of LATIN_GetAccentClass. Both functions must keep this layout. A 0
// means the pair has no letter, so readers test for it. Row 5, column 1 is 0x00E9.
constexpr uint16_t kAccentedLetter[28][9] = {
    {0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x0100, 0x0102, 0},
    {0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x0101, 0x0103, 0},
    {0, 0x0106, 0, 0, 0, 0, 0, 0x010C, 0},
    {0, 0x0107, 0, 0, 0, 0, 0, 0x010D, 0},
    {0x00C8, 0x00C9, 0x00CA, 0, 0x00CB, 0, 0x0112, 0x011A, 0x0116},
    {0x00E8, 0x00E9, 0x00EA, 0, 0x00EB, 0, 0x0113, 0x011B, 0x0117},
    {0, 0, 0x011C, 0, 0, 0, 0, 0x011E, 0},
    {0, 0x0123, 0x011D, 0, 0, 0, 0, 0x011F, 0x0121},
    {0x00CC, 0x00CD, 0x00CE, 0, 0x00CF, 0, 0x012A, 0, 0x0130},
    {0x00EC, 0x00ED, 0x00EE, 0, 0x00EF, 0, 0x012B, 0, 0x0069},
    {0, 0x0139, 0, 0, 0, 0, 0, 0x013D, 0},
    {0, 0x013A, 0, 0, 0, 0, 0, 0x013E, 0},
    {0, 0x0143, 0, 0x00D1, 0, 0, 0, 0x0147, 0},
    {0, 0x0144, 0, 0x00F1, 0, 0, 0, 0x0148, 0},
    {0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0, 0, 0, 0},
    {0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0, 0, 0, 0},
    {0, 0x0154, 0, 0, 0, 0, 0, 0x0158, 0},
    {0, 0x0155, 0, 0, 0, 0, 0, 0x0159, 0},
    {0, 0x015A, 0, 0, 0, 0, 0, 0x0160, 0},
    {0, 0x015B, 0, 0, 0, 0, 0, 0x0161, 0},
    {0, 0, 0, 0, 0, 0, 0, 0x0164, 0},
    {0, 0, 0, 0, 0, 0, 0, 0x0165, 0},
    {0x00D9, 0x00DA, 0x00DB, 0, 0x00DC, 0x016E, 0x016A, 0, 0},
    {0x00F9, 0x00FA, 0x00FB, 0, 0x00FC, 0x016F, 0x016B, 0, 0},
    {0, 0x00DD, 0, 0, 159, 0, 0, 0, 0},
    {0, 0x00FD, 0, 0, 0x00FF, 0, 0, 0, 0},
    {0, 0x0179, 0, 0, 0, 0, 0, 0x017D, 0x017B},
    {0, 0x017A, 0, 0, 0, 0, 0, 0x017E, 0x017C},
};

// For a wanted accent class (row), the other eight classes in the order LATIN_FindNearestAccent
// tries them. The wanted class itself is absent from its own row.
constexpr uint8_t kAccentFallback[9][8] = {
    {8, 1, 6, 3, 7, 2, 5, 4}, {8, 0, 6, 3, 7, 2, 5, 4}, {5, 3, 6, 8, 0, 7, 1, 4},
    {6, 2, 7, 8, 0, 5, 1, 4}, {3, 2, 7, 5, 6, 8, 0, 1}, {7, 2, 3, 6, 1, 8, 0, 4},
    {3, 2, 0, 7, 8, 1, 5, 4}, {5, 6, 3, 8, 0, 2, 1, 4}, {6, 1, 0, 7, 2, 5, 3, 4},
};

// Answers a reference, so assigning to VfFirst() rewrites place 0 of the engine's shared candidate
// list.
uint16_t& VfFirst() { return _ucMinModels[0]; }

// Swaps place 0 with the place holding `code`, searching from place 1; a
// place holding the rejected code ends the search.
void VfSwapUp(uint16_t code) {
  if (_ucMinModels[1] == kRejectCode) return;
  for (int i = 1; i < kMaxCandidates; ++i) {
    if (i > 1 && _ucMinModels[i] == kRejectCode) return;
    if (_ucMinModels[i] == code) {
      _ucMinModels[i] = _ucMinModels[0];
      _ucMinModels[0] = code;
      return;
    }
  }
}

// Takes a rule's answer when it differs from the first code and is allowed.
void VfTake(const RECOG_CONTEXT* context, uint16_t r) {
  // The new code overwrites place 0 without a swap, so the old first code is lost unless it also
  // stands at another place.
  if (r != VfFirst() && CHAR_IsCodeAllowed(context, r)) VfFirst() = r;
}

const Point8* VfPts(const STROKE_SHAPE* shapes, int s = 0) { return shapes[s].udPoint; }

uint8_t VfMarkPoints(const STROKE_SHAPE* shapes, uint8_t s) {
  // A point takes two coordinate bytes, so 24 bytes give 12 points; the cap keeps callers inside
  // the stored point array.
  return static_cast<uint8_t>(shapes[s].unCoordBytes / 2 > kShapePoints ? kShapePoints
                                                                           : shapes[s].unCoordBytes / 2);
}

// L(p) of the line through a and b, wrapped to 16 bits.
int16_t VfLineSide(Point8 a, Point8 b, Point8 p) {
  // The value is 0 on the line, and its size is twice the area of the triangle a, b, p. With a
  // (50,0) and b (0,50), the point (25,25) gives 0 and (20,10) gives -2500 + 1000 + 500 = -1000. A
  // value of 40000 would wrap to -25536.
  const int32_t v = (a.y * b.x - b.y * a.x) + (b.y - a.y) * p.x + (a.x - b.x) * p.y;
  return static_cast<int16_t>(static_cast<uint16_t>(v));
}

}  // namespace

// ---- Accent classes -----------------------------------------------------------------

bool LATIN_IsGraveLetter(uint16_t c) {
  return VfAny(c, {0xC0, 0xC8, 0xCC, 0xD2, 0xD9, 0xE0, 0xE8, 0xEC, 0xF2, 0xF9});
}
bool LATIN_IsAcuteLetter(uint16_t c) {
  // 0x123 counts as acute to agree with the table, which keeps it in column 1 of row 7.
  return VfAny(c, {0xC1, 0xC9, 0xCD, 0xD3, 0xDA, 0xDD, 0xE1, 0xE9, 0xED, 0xF3, 0xFA, 0xFD, 0x123}) ||
         VfIn(c, 0x106, 0x107) || VfIn(c, 0x139, 0x13A) || VfIn(c, 0x143, 0x144) ||
         VfIn(c, 0x154, 0x155) || VfIn(c, 0x15A, 0x15B) || VfIn(c, 0x179, 0x17A);
}
bool LATIN_IsCircumflexLetter(uint16_t c) {
  return VfAny(c, {0xC2, 0xCA, 0xCE, 0xD4, 0xDB, 0xE2, 0xEA, 0xEE, 0xF4, 0xFB}) || VfIn(c, 0x11C, 0x11D);
}
bool LATIN_IsTildeLetter(uint16_t c) { return VfAny(c, {0xC3, 0xE3, 0xD1, 0xD5, 0xF1, 0xF5}); }
bool LATIN_IsDiaeresisLetter(uint16_t c) {
  // The pairs 0x150-0x151 and 0x170-0x171 share class 4 with the diaeresis letters, though the
  // table holds only the diaeresis forms. 159 and 0x178 are both accepted and share row 24.
  return VfAny(c, {0xC4, 0xCB, 0xCF, 0xD6, 0xDC, 0xE4, 0xEB, 0xEF, 0xF6, 0xFC, 159, 0x178}) ||
         VfIn(c, 0x150, 0x151) || VfIn(c, 0x170, 0x171);
}
bool LATIN_IsRingLetter(uint16_t c) { return VfAny(c, {0xC5, 0xE5}) || VfIn(c, 0x16E, 0x16F); }
bool LATIN_IsMacronLetter(uint16_t c) {
  return VfIn(c, 0x100, 0x101) || VfIn(c, 0x112, 0x113) || VfIn(c, 0x12A, 0x12B) || VfIn(c, 0x16A, 0x16B);
}
bool LATIN_IsCaronLetter(uint16_t c) {
  // Breve letters such as 0x102 and 0x11E are grouped with the caron letters, as in column 7 of
  // the table. 0x10E and 0x10F belong to the class but have no table row.
  return VfIn(c, 0x102, 0x103) || VfIn(c, 0x10C, 0x10F) || VfIn(c, 0x11A, 0x11B) ||
         VfIn(c, 0x11E, 0x11F) || VfIn(c, 0x13D, 0x13E) || VfIn(c, 0x147, 0x148) ||
         VfIn(c, 0x158, 0x159) || VfIn(c, 0x160, 0x161) || VfIn(c, 0x164, 0x165) || VfIn(c, 0x17D, 0x17E);
}
bool LATIN_IsDotAboveLetter(uint16_t c) {
  return VfIn(c, 0x116, 0x117) || c == 0x121 || VfIn(c, 0x17B, 0x17C);
}

// The answer is a column of kAccentedLetter. The letter sets do not overlap, so the order of the
// tests does not affect the result.
uint16_t LATIN_GetAccentClass(uint16_t c) {
  if (LATIN_IsGraveLetter(c)) return 0;
  if (LATIN_IsAcuteLetter(c)) return 1;
  if (LATIN_IsCircumflexLetter(c)) return 2;
  if (LATIN_IsTildeLetter(c)) return 3;
  if (LATIN_IsRingLetter(c)) return 5;
  if (LATIN_IsDiaeresisLetter(c)) return 4;
  if (LATIN_IsMacronLetter(c)) return 6;
  if (LATIN_IsCaronLetter(c)) return 7;
  if (LATIN_IsDotAboveLetter(c)) return 8;
  // 10 lies beyond the last column, 8, so the table lookups refuse it.
  return 10;
}

// Answers a table row, not a character code: 0xE9 gives 5, and 0x151 gives 15.
uint16_t LATIN_GetBaseLetter(uint16_t c) {
  if (VfIn(c, 0xC0, 0xC5)) return 0;
  if (VfIn(c, 0xE0, 0xE5)) return 1;
  if (VfIn(c, 0xC8, 0xCB)) return 4;
  if (VfIn(c, 0xE8, 0xEB)) return 5;
  if (VfIn(c, 0xCC, 0xCF)) return 8;
  if (VfIn(c, 0xEC, 0xEF)) return 9;
  if (c == 0xD1) return 12;
  if (c == 0xF1) return 13;
  if (VfIn(c, 0xD2, 0xD6)) return 14;
  if (VfIn(c, 0xF2, 0xF6)) return 15;
  if (VfIn(c, 0xD9, 0xDC)) return 22;
  if (VfIn(c, 0xF9, 0xFC)) return 23;
  if (c == 0xDD || c == 159) return 24;
  if (c == 0xFD || c == 0xFF) return 25;
  if (VfAny(c, {0x100, 0x102})) return 0;
  if (VfAny(c, {0x101, 0x103})) return 1;
  if (VfAny(c, {0x10C, 0x106})) return 2;
  if (VfAny(c, {0x10D, 0x107})) return 3;
  if (VfAny(c, {0x112, 0x116, 0x11A})) return 4;
  if (VfAny(c, {0x113, 0x117, 0x11B})) return 5;
  if (VfAny(c, {0x11C, 0x11E})) return 6;
  if (VfAny(c, {0x121, 0x123, 0x11D, 0x11F})) return 7;
  if (c == 0x12A) return 8;
  if (c == 0x12B) return 9;
  if (VfAny(c, {0x139, 0x13D})) return 10;
  if (VfAny(c, {0x13A, 0x13E})) return 11;
  if (VfAny(c, {0x143, 0x147})) return 12;
  if (VfAny(c, {0x144, 0x148})) return 13;
  if (c == 0x150) return 14;
  if (c == 0x151) return 15;
  if (VfAny(c, {0x154, 0x158})) return 16;
  if (VfAny(c, {0x155, 0x159})) return 17;
  if (VfAny(c, {0x160, 0x15A})) return 18;
  if (VfAny(c, {0x161, 0x15B})) return 19;
  if (c == 0x164) return 20;
  if (c == 0x165) return 21;
  if (VfAny(c, {0x16A, 0x16E, 0x170})) return 22;
  if (VfAny(c, {0x16B, 0x16F, 0x171})) return 23;
  if (c == 0x178) return 24;
  if (VfAny(c, {0x179, 0x17B, 0x17D})) return 26;
  if (VfAny(c, {0x17A, 0x17C, 0x17E})) return 27;
  // 29 is past the last row, 27, and callers rely on that to reject the code. Unaccented letters
  // end here too, 'i' included, which is why LATIN_CheckDottedI tests 'i' apart from row 9.
  return 29;
}

uint16_t LATIN_GetAccentedLetter(uint16_t accentClass, uint16_t code) {
  // The accent already on the code is ignored, so 0xE8 with class 1 goes through row 5 to 0xE9. An
  // answer of 0 means there is no such letter.
  const uint16_t row = LATIN_GetBaseLetter(code);
  if (row > 27 || accentClass > 8) return 0;
  return kAccentedLetter[row][accentClass];
}

bool LATIN_GetAccentTableEntry(uint16_t row, int8_t accentClass, uint16_t* code) {
  if (accentClass < 0 || accentClass > 8 || row > 27 || code == nullptr) return false;
  *code = kAccentedLetter[row][accentClass];
  // True says only that the indices were valid; the entry stored in *code may still be 0. On false
  // *code is left untouched.
  return true;
}

bool LATIN_SetAccentedLetter(const RECOG_CONTEXT* context, int16_t row, int16_t accentClass) {
  if (row < 0 || row > 27 || accentClass < 0 || accentClass > 8) return false;
  const uint16_t entry = kAccentedLetter[row][accentClass];
  // An empty entry or one outside the mode tables leaves the candidates unchanged. Otherwise the
  // letter replaces place 0 outright, without keeping the former first code.
  if (entry == 0 || !CHAR_IsInModeTables(context, entry)) return false;
  _ucMinModels[0] = entry;
  return true;
}

int16_t LATIN_FindNearestAccent(const RECOG_CONTEXT* context, int16_t row, uint8_t accentClass,
                                uint16_t* penalty) {
  if (row < 0 || row > 27 || accentClass > 8) return -1;
  // The first class with an existing, allowed letter wins. For row 13 and class 1, columns 8, 0
  // and 6 are empty, so class 3 (0xF1) is the fourth try and, if allowed, costs 15 * 4 = 60.
  for (int i = 0; i < 8; ++i) {
    const uint8_t c = kAccentFallback[accentClass][i];
    const uint16_t letter = kAccentedLetter[row][c];
    if (letter != 0 && CHAR_IsCodeAllowed(context, letter)) {
      // The penalty grows with the position in the fallback list, from 15 to 120. It is not
      // written when the function answers -1.
      if (penalty != nullptr) *penalty = static_cast<uint16_t>(15 * (i + 1));
      return c;
    }
  }
  return -1;
}

void LATIN_PromoteAccentedLetter(uint16_t accentClass) {
  // The letter moves up only if the recognizer already listed it: a mark's shape can reorder the
  // candidates here but cannot add one. The displaced first code takes the vacated place, so no
  // candidate is lost.
  const uint16_t letter = LATIN_GetAccentedLetter(accentClass, VfFirst());
  if (letter == 0 || _ucMinModels[1] == kRejectCode) return;
  if (_ucMinModels[1] == letter) {
    _ucMinModels[1] = _ucMinModels[0];
    _ucMinModels[0] = letter;
    return;
  }
  for (int i = 2; i < kMaxCandidates; ++i) {
    if (_ucMinModels[i] == kRejectCode) return;
    if (_ucMinModels[i] == letter) {
      _ucMinModels[i] = _ucMinModels[0];
      _ucMinModels[0] = letter;
      return;
    }
  }
}

void LATIN_MoveCodeFirst(uint16_t code) {
  // Unlike the promotion above, this search does not stop at a rejected place, and it forces the
  // code in even when it is not a candidate.
  for (int i = 0; i < kMaxCandidates; ++i) {
    if (_ucMinModels[i] == code) {
      _ucMinModels[i] = _ucMinModels[0];
      _ucMinModels[0] = code;
      return;
    }
  }
  // The code was not listed, so it replaces the first candidate, which is dropped.
  _ucMinModels[0] = code;
}

// ---- Mark shapes --------------------------------------------------------------------

bool STROKE_IsGraveMark(const STROKE_SHAPE* shapes, uint8_t s) {
  const int m = VfMarkPoints(shapes, s);
  // Under five points there is no inner step to test, so a tiny mark counts as grave.
  // LATIN_VerifyAccentMark asks for grave first and so gives such marks class 0.
  if (m < 5) return true;
  const Point8* p = VfPts(shapes, s);
  // Every inner step must go right or stay, and down or stay, since y grows downward. The first
  // two steps and the last one are skipped, so hooks at the pen's landing and lifting do not
  // count.
  for (int k = 2; k <= m - 3; ++k) {
    if (p[k].x > p[k + 1].x || p[k].y > p[k + 1].y) return false;
  }
  return true;
}

bool STROKE_IsAcuteMark(const STROKE_SHAPE* shapes, uint8_t s) {
  const int m = VfMarkPoints(shapes, s);
  if (m < 4) return true;
  const Point8* p = VfPts(shapes, s);
  const int t = m / 3;
  bool onlyX = false;
  // The inner steps may not go right. One upward step is tolerated within the first third, and
  // after it y is no longer tested. With 12 points t is 4: a rise at step 3 passes, a first rise
  // at step 5 rejects the mark.
  for (int k = 1; k < m - 2; ++k) {
    if (p[k + 1].x > p[k].x) return false;
    if (!onlyX && p[k + 1].y < p[k].y) {
      if (k > t) return false;
      onlyX = true;
    }
  }
  return true;
}

bool STROKE_IsCircumflexMark(const STROKE_SHAPE* shapes, uint8_t s) {
  const int m = VfMarkPoints(shapes, s);
  if (m < 4) return false;
  const Point8* p = VfPts(shapes, s);
  int peak = 1;
  if (p[2].y <= p[1].y) {  // the first step rises
    peak = m - 2;
    // The peak is the first point whose successor lies lower. If the mark does not open with a
    // rise, peak stays 1, which the next test rejects for five points or more.
    for (int k = 2; k < m - 1; ++k) {
      if (p[k].y < p[k + 1].y) {
        peak = k;
        break;
      }
    }
  }
  // The peak must lie in the middle half of the mark: for 12 points, index 3 to 9.
  if (peak * 4 < m || peak * 4 > 3 * m) return false;
  // After the peak the stroke may not rise again; a second rise is what the tilde test looks for.
  for (int k = peak + 1; k < m - 2; ++k) {
    if (p[k + 1].y < p[k].y) return false;
  }
  return true;
}

bool STROKE_IsTildeMark(const STROKE_SHAPE* shapes, uint8_t s) {
  const int m = VfMarkPoints(shapes, s);
  if (m < 4) return false;
  const Point8* p = VfPts(shapes, s);
  // A tilde must rise or stay level first, then fall from a peak to a valley and rise again.
  if (p[1].y < p[2].y) return false;
  int peak = m - 2;
  for (int k = 2; k < m - 1; ++k) {
    if (p[k].y < p[k + 1].y) {
      peak = k;
      break;
    }
  }
  if (peak < 2 || p[0].x >= p[peak].x) return false;
  int valley = -1;
  for (int j = peak + 1; j <= m - 2; ++j) {
    if (p[j + 1].y < p[j].y) {
      valley = j;
      break;
    }
  }
  if (valley < 0) return false;
  // The stroke must end no further left than the valley, and the peak must be higher (smaller y)
  // than the valley.
  return p[valley].x <= p[m - 1].x && p[peak].y < p[valley].y;
}

bool STROKE_IsRingMark(const STROKE_SHAPE* shapes, uint8_t s) {
  const int m = VfMarkPoints(shapes, s);
  const Point8* p = VfPts(shapes, s);
  // A stroke ending at or left of its start is taken as a ring at once. The other marks have been
  // tried before it in LATIN_VerifyAccentMark, so this loose test gets what they refused.
  if (p[0].x >= p[m - 1].x) return true;
  if (m < 5 || p[2].y > p[3].y) return false;
  int q = m - 2;
  for (int k = 3; k < m - 1; ++k) {
    if (p[k + 1].y < p[k].y) {
      q = k;
      break;
    }
  }
  // q is the first low point where the stroke turns up again. It must come near the middle: 4 to 7
  // for a mark of 12 points.
  return q >= 4 && q <= m / 2 + 1;
}

// ---- The letter i and its dot ---------------------------------------------------------

bool LATIN_CheckDottedI(const STROKE_SHAPE*) {
  const uint16_t first = VfFirst();
  // Goes on only for 'i' itself or an accented i of row 9 without a diaeresis; other codes answer
  // false.
  if (first != 'i' && (LATIN_GetBaseLetter(first) != 9 || LATIN_IsDiaeresisLetter(first))) return false;
  const CHAR_INK_DATA* ink = _pudCurrentInk;
  // The second stroke is measured only when the ink has one.
  if (ink != nullptr && ink->nStrokes >= 2) {
    // nStrokeEnd[1] ends the first stroke, so the second one covers points a to b - 1. Offsets
    // that do not fit the ink skip the measurement, and the mark then passes as a dot.
    const int16_t a = ink->nStrokeEnd[1];
    const int16_t b = ink->nStrokeEnd[2];
    if (a >= 0 && b <= ink->nPoints && a < b) {
      INK_BOX box;
      INK_GetBoundingBox(ink->udPoint, a, b, &box);
      // A mark wider than 10 or taller than 6 is too big for a dot, so the accent rules get to
      // judge it.
      if (box.right - box.left > 10 || box.bottom - box.top > 6) return false;
    }
  }
  if (first == 'i') return true;
  if (_ucMinModels[1] == kRejectCode) return true;
  // Has an effect beyond the answer: a plain 'i' further down the list changes places with the
  // accented first code. True is answered even if 'i' is not listed.
  VfSwapUp('i');
  return true;
}

bool LATIN_IsDotOnI(const STROKE_SHAPE* shapes) {
  const CHAR_INK_DATA* ink = _pudCurrentInk;
  if (ink != nullptr && ink->nStrokes >= 1 && ink->nPoints >= 1) {
    const int16_t firstEnd = ink->nStrokeEnd[1];
    if (firstEnd >= 1 && firstEnd <= ink->nPoints &&
        ink->udPoint[ink->nPoints - 1].y > ink->udPoint[firstEnd - 1].y) {
      return true;
    }
  }
  // This call may reorder the candidates, so asking the question can itself change the first code.
  if (LATIN_CheckDottedI(shapes)) return true;
  // The second shape counts only when the ink has a second stroke.
  if (_pudStrokeData == nullptr || _pudStrokeData->ucStrokes < 2) return true;
  const int m = VfMarkPoints(shapes, 1);
  if (m == 0) return true;
  const Point8* p = VfPts(shapes, 1);
  int minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
  for (int k = 1; k < m; ++k) {
    minX = std::min<int>(minX, p[k].x);
    maxX = std::max<int>(maxX, p[k].x);
    minY = std::min<int>(minY, p[k].y);
    maxY = std::max<int>(maxY, p[k].y);
  }
  // A second stroke with no width counts as a dot at any height; otherwise both sides may be at
  // most 13. A mark of 14 by 5 is not a dot.
  return maxX == minX || (maxX - minX <= 13 && maxY - minY <= 13);
}

void LATIN_VerifyAccentMark(const STROKE_SHAPE* shapes, uint8_t s) {
  // Diaeresis letters keep their code, since no single-stroke test below yields class 4.
  if (s >= kMaxShapeStrokes || LATIN_IsDiaeresisLetter(VfFirst())) return;
  int accentClass = -1;
  // The order decides between overlapping shapes: a straight downward stroke satisfies both the
  // grave and the acute test and becomes grave. Classes 6, 7 and 8 have no shape test here.
  if (STROKE_IsGraveMark(shapes, s)) accentClass = 0;
  else if (STROKE_IsAcuteMark(shapes, s)) accentClass = 1;
  else if (STROKE_IsCircumflexMark(shapes, s)) accentClass = 2;
  else if (STROKE_IsTildeMark(shapes, s)) accentClass = 3;
  else if (STROKE_IsRingMark(shapes, s)) accentClass = 5;
  if (accentClass < 0) return;
  if (LATIN_GetAccentClass(VfFirst()) != accentClass) {
    LATIN_PromoteAccentedLetter(static_cast<uint16_t>(accentClass));
  }
  // Checks the first code again after a possible promotion. Small dots pass as grave or acute, so
  // an accented i whose mark proves to be a dot is turned back to 'i', even if 'i' was not a
  // candidate.
  if (accentClass <= 2 && LATIN_GetBaseLetter(VfFirst()) == 9 && LATIN_IsDotOnI(shapes)) {
    LATIN_MoveCodeFirst('i');
  }
}

// ---- Rules of the dispatcher ----------------------------------------------------------

uint16_t LATIN_Rule_kh(const STROKE_SHAPE* shapes) {
  const uint16_t first = VfFirst();
  const Point8* p = VfPts(shapes);
  // Judges only strokes that start upward or level; one that starts downward keeps its code.
  if (p[0].y < p[1].y) return first;
  int m = 0;
  // m becomes the lowest point of the stem, then t the highest point after it, the top of the
  // arch. The search from t on measures how far the right side cuts back in.
  for (int k = 1; k <= 8; ++k) {
    if (p[k].y > p[m].y) m = k;
  }
  int t = m;
  for (int k = m + 1; k <= 9; ++k) {
    if (p[k].y < p[t].y) t = k;
  }
  int from = (t + 1 <= 11 && p[t + 1].x > p[t].x) ? t + 1 : t;
  int l = from;
  for (int k = from + 1; k <= 10; ++k) {
    if (p[k].x < p[l].x) l = k;
  }
  if (l == t) return 'h';
  int r = t;
  for (int k = t + 1; k <= l; ++k) {
    if (p[k].x > p[r].x) r = k;
  }
  // d is the depth of the notch between the arch's rightmost point and the leftmost point after
  // it. More than 10 means the arms of a k, 5 to 10 keeps the current code, and 4 or less means h.
  const int d = p[r].x - p[l].x;
  if (d > 10) return 'k';
  if (d > 4) return first;
  return 'h';
}

uint16_t LATIN_Rule_bo(const STROKE_SHAPE* shapes) {
  const Point8* p = VfPts(shapes);
  int a = 0;
  for (int k = 1; k <= 3; ++k) {
    if (p[k].y < p[a].y) a = k;
  }
  int b = 5;
  for (int k = 6; k <= 9; ++k) {
    if (p[k].y > p[b].y) b = k;
  }
  // Preset to the point after b, so c holds a valid index even if the search does not write one.
  uint8_t c = static_cast<uint8_t>(b + 1);
  GEOM_FindExtremePoint(p, static_cast<uint8_t>(b + 1), 11, &p[0], 0, 1, nullptr, &c);
  // True when c lies more than a quarter of the way down from the top a to the bottom b. With a at
  // y 0 and b at 80 the limit is 20: c at 30 gives 'b', at 15 'o'.
  return p[b].y + 3 * p[a].y < 4 * p[c].y ? 'b' : 'o';
}

uint16_t LATIN_Rule_VX(const STROKE_SHAPE* shapes) {
  const int8_t d = static_cast<int8_t>(static_cast<uint8_t>(shapes[0].udPoint[11].x - shapes[1].udPoint[11].x));
  // Compares where the two strokes end. If the first ends more than 20 to the right of the second,
  // they cross, and adding 2 turns V into X and v into x. Ends at x 60 and 30 give 30, so X.
  // VfTake checks whether the new code is allowed.
  return d > 20 ? static_cast<uint16_t>(VfFirst() + 2) : VfFirst();
}

uint16_t LATIN_Rule_t5(const STROKE_SHAPE* shapes) {
  // Picks the stroke that starts higher, which is then judged for a belly.
  const int s = shapes[0].udPoint[0].y > shapes[1].udPoint[0].y ? 1 : 0;
  const Point8* p = VfPts(shapes, s);
  int r = 0;
  for (int k = 1; k <= 10; ++k) {
    if (p[k].x > p[r].x) r = k;
  }
  // A stroke reaching furthest right at its end has the tail of a t. If its rightmost point lies
  // between start and end, it bulges like a 5.
  if (p[11].x > p[r].x) return 't';
  return r != 0 ? '5' : 't';
}

uint16_t SYMBOL_Rule_less_c(const RECOG_CONTEXT* context, const STROKE_SHAPE* shapes) {
  const Point8* p = VfPts(shapes);
  int m = 4;
  for (int k = 5; k <= 7; ++k) {
    if (p[k].x < p[m].x) m = k;
  }
  int16_t s1 = 0;
  // Adds up how far the upper arm bows away from the chord between the start and the leftmost
  // point m. Straight arms sum to about 0, while the outward bow of a c gives negative values.
  for (int k = 1; k < m; ++k) s1 = static_cast<int16_t>(s1 + VfLineSide(p[0], p[m], p[k]));
  if (s1 >= 0) return '<';
  int16_t s2 = 0;
  for (int k = m + 1; k <= 10; ++k) s2 = static_cast<int16_t>(s2 + VfLineSide(p[m], p[11], p[k]));
  const int16_t t = static_cast<int16_t>(s1 + s2);
  // A weak bow, or a lower arm that does not bow outward, stays '<'. Sums from -8000 to -6000 are
  // undecided and keep the first code; below that the shape is a c. So -7000 keeps the code and
  // -9000 gives 'c'.
  if (t >= -5999 || s2 >= 0) return '<';
  if (t >= -8000) return VfFirst();
  // c takes the first place only where the mode and the character set allow it.
  if (!CHAR_IsCodeAllowed(context, 'c')) return VfFirst();
  VfFirst() = 'c';
  return 'c';
}

uint16_t SYMBOL_Rule_bracket_c(const RECOG_CONTEXT*, STROKE_SHAPE* shapes) {
  // Must come first: the final comparison reads ucMinX and ucMaxX, which this call brings up to
  // date.
  STROKE_UpdateShapeBox(shapes, 0);
  const STROKE_SHAPE& sh = shapes[0];
  const Point8* p = sh.udPoint;
  int d = -1;
  for (int k = 0; k <= 10; ++k) {
    const uint16_t g = GEOM_GetAngle5(p[k], p[k + 1]);
    // d is the first step heading within 19 degrees of 270, the start of the stem.
    if (g >= 251 && g <= 289) {
      d = k;
      break;
    }
  }
  uint8_t previous = 255;
  if (d < 0) d = 0;
  else previous = static_cast<uint8_t>(d - 1);
  int j = 0;
  int v = 0;
  for (int k = d; k <= 10; ++k) {
    const uint16_t g = GEOM_GetAngle5(p[k], p[k + 1]);
    // j is the first step from d on that heads near 0 degrees, the start of the lower arm. It
    // stays 0 if there is none, which also ends in 'c'.
    if (g < 50 || g > 330) {
      j = k;
      break;
    }
  }
  if (j > d + 1) {
    int sum = 0;
    for (int m = d + 1; m < j; ++m) {
      const int t = GEOM_GetTurnAngle(p[d], p[m], p[j]);
      if (t < 91) sum += t;
    }
    // Average bend of the stem between d and j. Turns above 90 are left out of the sum but still
    // count in the divisor. With d = 2 and j = 8, five turns of 30 give 150 / 6 = 25, just within
    // the limit.
    v = sum / (j - d);
  }
  if (previous > 3 || v > 25 || j < 7 || j > 10) {
    VfFirst() = 'c';
    return 'c';
  }
  const int a = p[d].x;
  const int b = p[j].x;
  const int e = a > b ? a : b;
  const int8_t left = static_cast<int8_t>(static_cast<uint8_t>(e - sh.ucMinX));
  const int8_t right = static_cast<int8_t>(static_cast<uint8_t>(sh.ucMaxX - e));
  // A bracket's stem hugs the left edge. With the box from 10 to 60, a stem at x 20 has 10 on its
  // left and 40 on its right and stays '['; at 45 it is 35 against 15 and becomes 'c'.
  if (left <= right) return '[';
  VfFirst() = 'c';
  return 'c';
}

// ---- The dispatcher --------------------------------------------------------------------

int16_t LATIN_VerifyCharacter(RECOG_CONTEXT* context, const CHAR_INK_DATA* ink, STROKE_SHAPE* shapes) {
  // The answer is 0 only when the candidates were wiped; 1 means the list stands, changed or not,
  // including these early exits.
  if (context == nullptr || shapes == nullptr || _pudStrokeData == nullptr) return 1;
  const uint8_t n = _pudStrokeData->ucStrokes;
  if (n == 0 || n > kMaxShapeStrokes) return 1;
  const uint32_t mode = context->nRecogMode;
  const bool upper = (mode & RECOG_MODE_UPPER) != 0;
  const bool lower = (mode & RECOG_MODE_LOWER) != 0;
  const bool digit = (mode & RECOG_MODE_DIGIT) != 0;
  const bool symbol = (mode & RECOG_MODE_SYMBOL) != 0;

  // 1. Accented letters in a Latin language mode.
  if (CHAR_HasAccentBase(VfFirst()) && (context->nLangMask1 & 0x8295ECEu) != 0 &&
      (context->nLangMask1 & 0x77962131u) == 0) {
    // The accent is taken to be the last stroke written. This path returns at once, so none of the
    // later rules touch an accented letter.
    if (!LATIN_CheckDottedI(shapes)) LATIN_VerifyAccentMark(shapes, static_cast<uint8_t>(n - 1));
    return 1;
  }
  // 2. The letter i with an accent-like mark.
  if (VfFirst() == 'i' && (context->nLangMask1 != 0 || context->nLangMask2 != 0) && (upper || lower) &&
      !LATIN_IsDotOnI(shapes)) {
    // LATIN_IsDotOnI answers true for a single stroke, so n is at least 2 here. The mode tables
    // are checked first because LATIN_MoveCodeFirst inserts the code even when it is not a
    // candidate.
    if (STROKE_IsGraveMark(shapes, static_cast<uint8_t>(n - 1)) && CHAR_IsInModeTables(context, 0xEC)) {
      LATIN_MoveCodeFirst(0xEC);
      return 1;
    }
    if (STROKE_IsAcuteMark(shapes, static_cast<uint8_t>(n - 1)) && CHAR_IsInModeTables(context, 0xED)) {
      LATIN_MoveCodeFirst(0xED);
      return 1;
    }
  }
  // 3. One stroke.
  if (n == 1) {
    const uint16_t first = VfFirst();
    const uint8_t bits0 = static_cast<uint8_t>(_unCandFlags[0] & 0x7F);
    if (first == 'k' || first == 'h') {
      VfTake(context, LATIN_Rule_kh(shapes));
    } else if (first == 'b' && (bits0 & 1) != 0) {
      VfTake(context, LATIN_Rule_bo(shapes));
    } else if (VfAny(first, {'^', 'r', 'W', 'n', 'o', 'v', 'w'}) && EFEATURE_IsMonotonicY(&shapes[0], 3)) {
      // Rejects the whole character: these codes do not fit a stroke that passes the monotonic
      // test, so all places get the reject code and the worst score, and 0 tells the caller.
      for (int i = 0; i < kMaxCandidates; ++i) {
        _ucMinModels[i] = kRejectCode;
        _unMinDist[i] = kWorstScore;
      }
      return 0;
    }
  }
  // 4. Two strokes.
  if (n == 2) {
    if (VfFirst() == 'V' || VfFirst() == 'v') VfTake(context, LATIN_Rule_VX(shapes));
    if (lower && digit && VfFirst() == 't') VfTake(context, LATIN_Rule_t5(shapes));
  }
  // 5. Angle and square brackets that may be a c.
  if (upper || lower) {
    // Both bracket rules write 'c' into place 0 themselves, so their answers are not used.
    if (VfFirst() == '<') SYMBOL_Rule_less_c(context, shapes);
    else if (VfFirst() == '[') SYMBOL_Rule_bracket_c(context, shapes);
  }
  // 6. Mixed case.
  const uint8_t bits = static_cast<uint8_t>(_unCandFlags[0] & 0x7F);
  // An active character set turns the mixed-case rules off, except for U and u, which go through
  // them in any mode.
  if ((upper && lower && gTarvoCharacterSetLength == 0) || VfFirst() == 'U' || VfFirst() == 'u') {
    LATIN_VerifyMixedCase(context, ink, shapes, n, bits);
  }
  // 7. Templates that enable no rule.
  if ((_unCandFlags[0] & 0xFF7F) == 0) return 1;
  // 8 - 11. The digit, letter and symbol groups.
  if (digit) DIGIT_Verify(ink, shapes, n, bits);
  // The groups run in sequence on the same place 0, so the letter case is read after the digit
  // rules may have changed it. With both cases enabled, at most one letter group runs.
  if (upper && lower) {
    if (CHAR_IsUpperLetter(VfFirst())) LATIN_VerifyUpper(context, ink, shapes, n, bits);
    else if (CHAR_IsLowerLetter(VfFirst())) LATIN_VerifyLower(context, ink, shapes, n, bits);
  } else if (upper) {
    LATIN_VerifyUpper(context, ink, shapes, n, bits);
  } else if (lower) {
    LATIN_VerifyLower(context, ink, shapes, n, bits);
  }
  if (symbol || (mode & RECOG_MODE_AUX) != 0) SYMBOL_Verify(context, ink, shapes, n, bits);
  // Runs last, so it sees the first code as the digit, letter and symbol groups left it.
  if (digit && symbol) SYMBOL_VerifyParenDigit(context, ink, shapes, n, bits);
  return 1;
}

}  // namespace tarvo
