// Character classes of the template engine, the mode filter that admits a
// candidate code, case conversion of Latin letters and the box update of the
// 12-point stroke shapes.
#include "hwr/src/tarvo/common/engine.h"
#include "hwr/src/tarvo/common/kana.h"

namespace tarvo {
namespace {

// Both ends belong to the range.
bool In(uint16_t c, uint16_t lo, uint16_t hi) { return c >= lo && c <= hi; }

// The four gaps around the ASCII digits and letters; space and 0x7F are outside them.
bool IsAsciiPunctuation(uint16_t c) {
  return In(c, 0x21, 0x2F) || In(c, 0x3A, 0x40) || In(c, 0x5B, 0x60) || In(c, 0x7B, 0x7E);
}

}  // namespace

bool CHAR_IsUpperAscii(uint16_t c) { return In(c, 'A', 'Z'); }
bool CHAR_IsLowerAscii(uint16_t c) { return In(c, 'a', 'z'); }
bool CHAR_IsUpperLetter(uint16_t c) { return CHAR_IsUpperAscii(c) || CHAR_IsUpperAccented(c); }
bool CHAR_IsLowerLetter(uint16_t c) { return CHAR_IsLowerAscii(c) || CHAR_IsLowerAccented(c); }
bool CHAR_IsDigit(uint16_t c) { return In(c, '0', '9'); }

// The first test matters: the +1 steps are right for capitals alone, and without it 0x0101 would
// move on to 0x0102. Codes without a listed partner come back unchanged.
uint16_t CHAR_ToLowerLetter(uint16_t c) {
  if (!CHAR_IsUpperLetter(c)) return c;
  if (In(c, 'A', 'Z') || In(c, 0xC0, 0xD6) || In(c, 0xD8, 0xDE)) return static_cast<uint16_t>(c + 32);
  // Must precede the range below, which contains 0x0178 but would step it to 0x0179. Its small
  // form is back in Latin-1 at 0x00FF.
  if (c == 0x0178) return 0x00FF;
  if (In(c, 0x0100, 0x017D) || c == 0x01A0) return static_cast<uint16_t>(c + 1);
  if (c == 0x01AF) return 0x01B0;
  if (In(c, 0x1EA0, 0x1EF8)) return static_cast<uint16_t>(c + 1);
  return c;
}

// Reverses CHAR_ToLowerLetter with the same guard. 0xDF passes the guard as a lower letter but
// falls in no range, so it is returned unchanged.
uint16_t CHAR_ToUpperLetter(uint16_t c) {
  if (!CHAR_IsLowerLetter(c)) return c;
  if (In(c, 'a', 'z') || In(c, 0xE0, 0xF6) || In(c, 0xF8, 0xFE)) return static_cast<uint16_t>(c - 32);
  if (c == 0x00FF) return 0x0178;
  if (In(c, 0x0101, 0x017E) || c == 0x01A1 || c == 0x01B0) return static_cast<uint16_t>(c - 1);
  if (In(c, 0x1EA1, 0x1EF9)) return static_cast<uint16_t>(c - 1);
  return c;
}

// The digit bit switches between two separate sets: without it letters are accepted, with it
// digits alone. For letters Farsi is tested before Urdu and Urdu before Arabic, so the first of
// these bits decides if several are set.
bool CHAR_IsArabicScriptCode(uint32_t mode, uint16_t c) {
  const bool a = In(c, 0x0621, 0x063A);
  const bool b = In(c, 0x0641, 0x064A);
  const bool digit = (mode & RECOG_MODE_DIGIT) != 0;
  if ((mode & RECOG_MODE_FARSI) != 0 && !digit) {
    if (a) return c != 0x0624;
    if (b) return true;
    switch (c) {
      case 0x067E: case 0x0686: case 0x0698: case 0x06A9: case 0x06AF: case 0x06CC: case 0xFE8B:
        return true;
      default:
        return false;
    }
  }
  if ((mode & RECOG_MODE_URDU) != 0 && !digit) {
    // These rejections come first because all three codes lie inside the ranges a and b, and the
    // first two would be accepted on the next line.
    if (c == 0x0623 || c == 0x0625 || c == 0x0643) return false;
    if (a || In(c, 0x0641, 0x0649)) return true;
    switch (c) {
      case 0x0679: case 0x067E: case 0x0686: case 0x0688: case 0x0691: case 0x0698:
      case 0x06A9: case 0x06AF: case 0x06BA: case 0x06BE: case 0x06C0: case 0x06C1:
      case 0x06C2: case 0x06C3: case 0x06CC: case 0x06D2: case 0x06D3:
        return true;
      default:
        return false;
    }
  }
  if ((mode & RECOG_MODE_ARABIC) != 0 && !digit) return a || b || c == 0xFE8B;
  const bool farsiOrUrdu = (mode & (RECOG_MODE_FARSI | RECOG_MODE_URDU)) != 0;
  if ((mode & RECOG_MODE_ARABIC) != 0 && digit && !farsiOrUrdu) return In(c, 0x0660, 0x0669);
  if (farsiOrUrdu && digit) {
    // Farsi and Urdu take the digits 0x06F0 to 0x06F9 and part of the Arabic row. 0x0660, 0x0664
    // and 0x0666 are left out here and pass just when the Arabic bit is set as well.
    if (In(c, 0x06F0, 0x06F9) || In(c, 0x0661, 0x0663) || c == 0x0665 || In(c, 0x0667, 0x0669)) {
      return true;
    }
    return (mode & RECOG_MODE_ARABIC) != 0 && In(c, 0x0660, 0x0669);
  }
  return false;
}

// An empty set means no restriction, so every code is a member.
bool CHAR_IsInCharacterSet(uint16_t c) {
  if (gTarvoCharacterSetLength <= 0) return true;
  for (int32_t i = 0; i < gTarvoCharacterSetLength; ++i) {
    if (TarvoCharacterSetAt(i) == c) return true;
  }
  return false;
}

bool CHAR_IsGestureCode(uint16_t c) {
  return c == 1 || In(c, 3, 15) || c == 24 || c == 31 || c == 32;
}

bool CHAR_IsAllowedPunctuation(const RECOG_CONTEXT*, uint16_t c) {
  return IsAsciiPunctuation(c) && CHAR_IsInCharacterSet(c);
}

// Besides real characters this accepts engine codes such as 10, 26 and 128 to 140.
// EFEATURE_MatchTemplates turns 26 into 0x221A after this test, and converts 10 and the high codes
// at the end when Unicode output is asked for.
bool CHAR_IsSymbol(const RECOG_CONTEXT*, uint16_t c) {
  return In(c, 10, 11) || c == 26 || IsAsciiPunctuation(c) || In(c, 128, 140) ||
         In(c, 143, 157) || In(c, 0xA1, 0xBF) || c == 0xD7 || c == 0xF7;
}

// 10 is the answer for anything that is not a digit.
uint16_t CHAR_GetDigitValue(uint16_t c) { return CHAR_IsDigit(c) ? static_cast<uint16_t>(c - '0') : 10; }

uint16_t CHAR_GetSuperscriptDigitValue(uint16_t c) {
  switch (c) {
    // Superscript 1, 2 and 3 lie in Latin-1 apart from the others, so they need their own cases;
    // 0x2074 to 0x2079 follow from subtraction.
    case 0x2070: return 0;
    case 0x00B9: return 1;
    case 0x00B2: return 2;
    case 0x00B3: return 3;
    default:
      return In(c, 0x2074, 0x2079) ? static_cast<uint16_t>(c - 0x2070) : 10;
  }
}

// A character set narrows just the classes it has members in. With a set of 1, 2 and 3 the class
// bits are 0x100, so 7 is refused, while A still passes if the mode allows letters.
bool CHAR_IsCandidateAllowed(const RECOG_CONTEXT* context, uint16_t c) {
  const bool byMode = CHAR_IsAllowedByMode(context, c);
  if (gTarvoCharacterSetLength <= 0) return byMode;
  if (!byMode) return false;
  if (!CHAR_IsInClasses(gTarvoCharacterSetClasses, c, context)) return true;
  return CHAR_IsInCharacterSet(c);
}

// Order matters: letters and digits are taken out before the test for 0x21 to 0x7E, which would
// otherwise claim them as class 3. Codes that fit no class give 6.
int16_t CHAR_GetScriptClass(uint16_t c) {
  if (In(c, 0xAC00, 0xD7A3) || In(c, 0x3131, 0x3163)) return 0;
  if (In(c, 'A', 'Z') || In(c, 'a', 'z') || In(c, 0xC0, 0xD6) || In(c, 0xD8, 0xF6) ||
      In(c, 0xF8, 0x17F)) {
    return 2;
  }
  if (CHAR_IsDigit(c)) return 1;
  if (In(c, 0x21, 0x7E) || In(c, 0xA1, 0xBF)) return 3;
  if (KANA_IsHiragana(c)) return 4;
  if (KANA_IsKatakana(c)) return 5;
  return 6;
}

// The mode bits work as alternatives: a code passes as soon as one enabled class accepts it.
// Symbols come last because their answer is final.
bool CHAR_IsAllowedByMode(const RECOG_CONTEXT* context, uint16_t c) {
  const uint32_t mode = context->nRecogMode;
  if ((mode & RECOG_MODE_GESTURE) != 0 && CHAR_IsGestureCode(c)) return true;
  if ((mode & RECOG_MODE_HIRAGANA) != 0 && KANA_IsHiragana(c)) return true;
  if ((mode & RECOG_MODE_KATAKANA) != 0 && KANA_IsKatakana(c)) return true;
  bool skipVietnamese = false;
  // Applies when the capital bit is the sole letter bit set. 0xDF counts as a lower letter, and
  // the listed languages refuse it at once.
  if (c == 0x00DF && (mode & RECOG_MODE_LETTERS) == RECOG_MODE_UPPER) {
    constexpr uint32_t kMask1 = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 6) | (1u << 7) |
                                (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12) | (1u << 14) |
                                (1u << 16) | (1u << 19) | (1u << 21) | (1u << 27);
    constexpr uint32_t kMask2 = (1u << 0) | (1u << 4) | (1u << 5) | (1u << 8) | (1u << 13) |
                                (1u << 17) | (1u << 18) | (1u << 20) | (1u << 23) | (1u << 24) |
                                (1u << 25) | (1u << 26) | (1u << 28) | (1u << 29) | (1u << 30);
    if ((context->nLangMask1 & kMask1) != 0 || (context->nLangMask2 & kMask2) != 0) return false;
    skipVietnamese = true;
  }
  if (!skipVietnamese && (mode & RECOG_MODE_LETTERS) != 0 &&
      (context->nLangMask1 & kLangVietnamese) != 0) {
    // The five Vietnamese tone marks as combining characters, accepted as codes of their own in
    // letter modes.
    if (c == 0x0300 || c == 0x0301 || c == 0x0303 || c == 0x0309 || c == 0x0323) return true;
  }
  if ((mode & RECOG_MODE_RTL) != 0 && CHAR_IsArabicScriptCode(mode, c)) return true;
  if ((mode & RECOG_MODE_UPPER) != 0 && CHAR_IsUpperLetter(c)) return true;
  if ((mode & RECOG_MODE_LOWER) != 0 && CHAR_IsLowerLetter(c)) return true;
  if ((mode & RECOG_MODE_DIGIT) != 0 && CHAR_IsDigit(c)) return true;
  if ((mode & RECOG_MODE_SYMBOL) == 0) return false;
  // Class bit 0x80 replaces the wide symbol set by ASCII punctuation, which must also be in the
  // character set.
  if ((context->nClassMask & 0x80) != 0) return CHAR_IsAllowedPunctuation(context, c);
  return CHAR_IsSymbol(context, c);
}

// Adds one bit for each class that has a member in the set and keeps the bits passed in. Accented
// letters set no letter bit, so such a set leaves them unrestricted in CHAR_IsCandidateAllowed.
uint32_t CHAR_GetCharacterSetClasses(uint32_t mask, const RECOG_CONTEXT* context) {
  for (int32_t i = 0; i < gTarvoCharacterSetLength; ++i) {
    const uint16_t c = TarvoCharacterSetAt(i);
    if (CHAR_IsDigit(c)) mask |= 0x100;
    if (CHAR_IsSymbol(context, c)) mask |= 0x200;
    if (CHAR_IsUpperAscii(c)) mask |= 0x40;
    if (CHAR_IsLowerAscii(c)) mask |= 0x80;
  }
  return mask;
}

// The bit values must stay equal to those of CHAR_GetCharacterSetClasses.
bool CHAR_IsInClasses(uint32_t mask, uint16_t c, const RECOG_CONTEXT* context) {
  return ((mask & 0x100) != 0 && CHAR_IsDigit(c)) ||
         ((mask & 0x200) != 0 && CHAR_IsSymbol(context, c)) ||
         ((mask & 0x40) != 0 && CHAR_IsUpperAscii(c)) ||
         ((mask & 0x80) != 0 && CHAR_IsLowerAscii(c));
}

bool CHAR_IsUpperAccented(uint16_t c) {
  if (In(c, 0xC0, 0xD6) || In(c, 0xD8, 0xDE)) return true;
  // Capital and small letters alternate in these blocks, but the parity of the capitals changes
  // between them: 0x0100 is a capital and even, 0x0139 is a capital and odd.
  const bool even = (c & 1) == 0;
  if (In(c, 0x0100, 0x0137) || In(c, 0x0149, 0x0178) || In(c, 0x01A0, 0x01A1) ||
      In(c, 0x1EA0, 0x1EF9)) {
    return even;
  }
  if (In(c, 0x0138, 0x0148) || In(c, 0x0179, 0x017E) || In(c, 0x01AF, 0x01B0)) return !even;
  return false;
}

// Uses the same blocks as CHAR_IsUpperAccented with the opposite parity. Change both together, or
// a code could count as both cases or neither.
bool CHAR_IsLowerAccented(uint16_t c) {
  if (In(c, 0xDF, 0xF6) || In(c, 0xF8, 0xFF)) return true;
  const bool even = (c & 1) == 0;
  if (In(c, 0x0100, 0x0137) || In(c, 0x0149, 0x0178) || In(c, 0x01A0, 0x01A1) ||
      In(c, 0x1EA0, 0x1EF9)) {
    return !even;
  }
  if (In(c, 0x0138, 0x0148) || In(c, 0x0179, 0x017E) || In(c, 0x01AF, 0x01B0)) return even;
  return false;
}

bool CHAR_IsAccented(uint16_t c) { return CHAR_IsUpperAccented(c) || CHAR_IsLowerAccented(c); }

// CHAR_FilterMinLists asks this before it looks for a replacement accent.
bool CHAR_HasAccentBase(uint16_t c) {
  if (In(c, 0xFF, 0x0103)) return true;
  // Folds the small Latin-1 letters onto the capitals so one list serves both: 0xE9 becomes 0xC9
  // and passes, 0xE6 becomes 0xC6 and does not. 0xFF has no partner there and is handled above.
  const uint16_t u = In(c, 0xE0, 0xFE) ? static_cast<uint16_t>(c - 0x20) : c;
  if (In(u, 0xC0, 0xC5) || In(u, 0xC8, 0xCF) || In(u, 0xD1, 0xD6) || In(u, 0xD9, 0xDD)) return true;
  return In(c, 0x0106, 0x010F) || In(c, 0x0112, 0x0117) || In(c, 0x011A, 0x0121) ||
         In(c, 0x0123, 0x012B) || c == 0x0139 || c == 0x013A || c == 0x013D || c == 0x013E ||
         c == 0x0143 || c == 0x0144 || In(c, 0x0147, 0x0155) || In(c, 0x0158, 0x015B) ||
         c == 0x0160 || c == 0x0161 || In(c, 0x0164, 0x0171) || In(c, 0x0178, 0x017E);
}

// Goes by code range alone, so 0xD7 and 0xF7 count as block 1, and 0x1EA0 and above give 3.
int16_t CHAR_GetLatinBlock(uint16_t c) {
  if (In(c, 'A', 'Z') || In(c, 'a', 'z')) return 0;
  if (In(c, 0xC0, 0xFF)) return 1;
  if (In(c, 0x0100, 0x01B0)) return 2;
  return 3;
}

// Stores the box and the indices of the top and bottom points in the shape; the four outputs are
// optional and may be null. Strict comparisons make the first of several equal points the extreme.
void STROKE_GetShapeExtremes(STROKE_SHAPE* shapes, int k, uint8_t* left, uint8_t* right,
                             uint8_t* top, uint8_t* bottom) {
  STROKE_SHAPE& s = shapes[k];
  uint8_t l = 0, r = 0, t = 0, b = 0;
  s.ucMinX = s.ucMaxX = s.udPoint[0].x;
  s.ucMinY = s.ucMaxY = s.udPoint[0].y;
  for (uint8_t i = 1; i < kShapePoints; ++i) {
    const Point8 p = s.udPoint[i];
    if (p.x > s.ucMaxX) { s.ucMaxX = p.x; r = i; }
    if (p.y > s.ucMaxY) { s.ucMaxY = p.y; b = i; }
    if (p.x < s.ucMinX) { s.ucMinX = p.x; l = i; }
    if (p.y < s.ucMinY) { s.ucMinY = p.y; t = i; }
  }
  s.ucTopPoint = t;
  s.ucBottomPoint = b;
  if (left != nullptr) *left = l;
  if (right != nullptr) *right = r;
  if (top != nullptr) *top = t;
  if (bottom != nullptr) *bottom = b;
}

// Called for what it stores in the shape, so no index is asked for.
void STROKE_UpdateShapeBox(STROKE_SHAPE* shapes, int k) {
  STROKE_GetShapeExtremes(shapes, k, nullptr, nullptr, nullptr, nullptr);
}

void STROKE_UpdateShapeBoxes(STROKE_SHAPE* shapes, int n) {
  for (int k = 0; k < n; ++k) STROKE_UpdateShapeBox(shapes, k);
}

}  // namespace tarvo
