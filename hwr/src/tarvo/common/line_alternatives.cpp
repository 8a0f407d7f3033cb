// Case and size alternatives by line position: the line a character's box
// implies for its code, the codes that differ from another only by size or
// place on the line, and the word-level fit of a baseline that decides
// between them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "hwr/src/base/port/memory.h"
#include "hwr/src/tarvo/common/kana.h"
#include "hwr/src/tarvo/common/line.h"

namespace tarvo {
namespace {

// Rows must stay in ascending code order within each table, because CHAR_GetLineClass gives up at
// the first larger code. A row placed out of order could not be found.
struct LINE_CLASS_ENTRY {
  uint16_t unCode;
  uint32_t unClass;
};

// unRule picks the geometric test in CHAR_CheckAlternativeFit, and unValue is what that function
// returns when the test passes. unValue must not be 2, which is the refusal.
struct POSITION_ALTERNATIVE {
  uint16_t unCode;
  uint16_t unAlternative;
  uint32_t unRule;
  uint32_t unValue;
};

// Codes without a row have class 0, which takes the box itself as the line: 'A', 'b' and the
// digits other than '0' are read that way. The class numbers get their meaning from the switch in
// CHAR_EstimateLineFromBox.
constexpr LINE_CLASS_ENTRY kLineClassAscii[35] = {
    {0x0022, 15}, {0x0027, 15}, {0x002A, 8}, {0x002B, 8}, {0x002C, 9},  {0x002D, 13}, {0x002E, 10},
    {0x0030, 6},  {0x003A, 8},  {0x003B, 4}, {0x003D, 8}, {0x005E, 14}, {0x005F, 11}, {0x0060, 15},
    {0x0061, 1},  {0x0063, 1},  {0x0065, 1}, {0x0067, 2}, {0x0069, 4},  {0x006A, 3},  {0x006D, 1},
    {0x006E, 1},  {0x006F, 1},  {0x0070, 2}, {0x0071, 2}, {0x0072, 1},  {0x0073, 1},  {0x0074, 4},
    {0x0075, 1},  {0x0076, 1},  {0x0077, 1}, {0x0078, 1}, {0x0079, 2},  {0x007A, 1},  {0x007E, 12},
};
constexpr LINE_CLASS_ENTRY kLineClassLatin1[32] = {
    {0x00C0, 5}, {0x00C1, 5}, {0x00C2, 5}, {0x00C3, 5}, {0x00C4, 5}, {0x00C5, 5}, {0x00C7, 3},
    {0x00C8, 5}, {0x00C9, 5}, {0x00CA, 5}, {0x00CB, 5}, {0x00CC, 5}, {0x00CD, 5}, {0x00CE, 5},
    {0x00CF, 5}, {0x00D1, 5}, {0x00D2, 5}, {0x00D3, 5}, {0x00D4, 5}, {0x00D5, 5}, {0x00D6, 5},
    {0x00D9, 5}, {0x00DA, 5}, {0x00DB, 5}, {0x00DC, 5}, {0x00DD, 5}, {0x00E6, 1}, {0x00E7, 2},
    {0x00F8, 1}, {0x00FD, 3}, {0x00FE, 3}, {0x00FF, 3},
};
constexpr LINE_CLASS_ENTRY kLineClassLatinExt[59] = {
    {0x0100, 5}, {0x0102, 5}, {0x0104, 3}, {0x0105, 2}, {0x0106, 5}, {0x010C, 5}, {0x010E, 5},
    {0x010F, 5}, {0x0112, 5}, {0x0116, 5}, {0x0118, 3}, {0x0119, 2}, {0x011A, 5}, {0x011C, 5},
    {0x011D, 3}, {0x011E, 5}, {0x011F, 3}, {0x0121, 3}, {0x0122, 3}, {0x0123, 3}, {0x012A, 5},
    {0x012E, 3}, {0x012F, 3}, {0x0130, 5}, {0x0131, 1}, {0x0136, 3}, {0x0137, 3}, {0x0139, 5},
    {0x013A, 5}, {0x013B, 3}, {0x013C, 3}, {0x013D, 5}, {0x013E, 5}, {0x0143, 5}, {0x0145, 3},
    {0x0146, 2}, {0x0147, 5}, {0x0150, 5}, {0x0154, 5}, {0x0156, 3}, {0x0157, 2}, {0x0158, 5},
    {0x015A, 5}, {0x015E, 3}, {0x015F, 2}, {0x0160, 5}, {0x0162, 3}, {0x0163, 3}, {0x0164, 5},
    {0x0165, 5}, {0x016A, 5}, {0x016E, 5}, {0x0170, 5}, {0x0172, 3}, {0x0173, 2}, {0x0178, 5},
    {0x0179, 5}, {0x017B, 5}, {0x017D, 5},
};
// Class 1 doubles the box height, which suits the small kana; the long vowel mark 0x30FC has its
// own class because its height says nothing about the line.
constexpr LINE_CLASS_ENTRY kLineClassKana[32] = {
    {0x3041, 1}, {0x3043, 1},  {0x3044, 8}, {0x3045, 1}, {0x3047, 1}, {0x3049, 1}, {0x3063, 1},
    {0x3078, 1}, {0x3083, 1},  {0x3085, 1}, {0x3087, 1}, {0x308E, 1}, {0x3095, 1}, {0x3096, 1},
    {0x30A1, 1}, {0x30A3, 1},  {0x30A5, 1}, {0x30A7, 1}, {0x30A8, 8}, {0x30A9, 1}, {0x30C3, 1},
    {0x30D8, 1}, {0x30E3, 1},  {0x30E5, 1}, {0x30E6, 8}, {0x30E7, 1}, {0x30EE, 1}, {0x30F5, 1},
    {0x30F6, 1}, {0x30FC, 16}, {0x30FD, 1}, {0x30FE, 1},
};

// Row order matters only among rows of the same code, where it sets the order of enumeration: a
// backslash offers the comma before the apostrophe. The whole table is scanned, so the codes need
// not be sorted.
constexpr POSITION_ALTERNATIVE kPositionAlternatives[112] = {
    {0x002F, 0x002C, 11, 1}, {0x004A, 0x002C, 11, 1}, {0x006C, 0x002C, 11, 1},
    {0x0031, 0x002C, 11, 1}, {0x007C, 0x002C, 11, 1}, {0x0029, 0x002C, 11, 1},
    {0x003E, 0x002C, 11, 1}, {0x007D, 0x002C, 11, 1}, {0x002C, 0x002F, 12, 1},
    {0x0060, 0x002C, 11, 1}, {0x005C, 0x002C, 11, 1}, {0x005C, 0x0027, 13, 1},
    {0x002F, 0x0027, 13, 1}, {0x002E, 0x0027, 13, 1}, {0x0043, 0x0027, 13, 1},
    {0x0063, 0x0027, 13, 1}, {0x0028, 0x0027, 13, 1}, {0x0029, 0x0027, 13, 1},
    {0x003E, 0x0027, 13, 1}, {0x007D, 0x0027, 13, 1}, {0x002C, 0x0027, 13, 1},
    {0x004A, 0x0027, 13, 1}, {0x0031, 0x0027, 13, 1}, {0x006C, 0x0027, 13, 1},
    {0x002D, 0x005F, 14, 0}, {0x005F, 0x002D, 15, 0}, {0x0039, 0x0071, 8, 0},
    {0x0039, 0x0067, 8, 0},  {0x0043, 0x0063, 7, 0},  {0x004F, 0x006F, 7, 0},
    {0x0050, 0x0070, 7, 0},  {0x0053, 0x0073, 7, 0},  {0x0055, 0x0075, 7, 0},
    {0x0056, 0x0076, 7, 0},  {0x0057, 0x0077, 7, 0},  {0x0058, 0x0078, 7, 0},
    {0x005A, 0x007A, 7, 0},  {0x0063, 0x0043, 0, 0},  {0x0067, 0x0039, 0, 0},
    {0x0068, 0x006E, 7, 0},  {0x0069, 0x0130, 1, 0},  {0x006C, 0x0131, 7, 0},
    {0x006C, 0x0065, 7, 0},  {0x006F, 0x004F, 0, 0},  {0x0070, 0x0050, 2, 0},
    {0x0071, 0x0039, 0, 0},  {0x0073, 0x0053, 0, 0},  {0x0075, 0x0055, 0, 0},
    {0x0076, 0x0056, 0, 0},  {0x0077, 0x0057, 0, 0},  {0x0078, 0x0058, 0, 0},
    {0x007A, 0x005A, 0, 0},  {0x00C7, 0x00E7, 7, 0},  {0x00D2, 0x00F2, 6, 0},
    {0x00D3, 0x00F3, 6, 0},  {0x00D4, 0x00F4, 6, 0},  {0x00D5, 0x00F5, 6, 0},
    {0x00D6, 0x00F6, 6, 0},  {0x00D8, 0x00F8, 7, 0},  {0x00D9, 0x00F9, 6, 0},
    {0x00DA, 0x00FA, 6, 0},  {0x00DB, 0x00FB, 6, 0},  {0x00DC, 0x00FC, 6, 0},
    {0x00DE, 0x00FE, 9, 0},  {0x00E7, 0x00C7, 0, 0},  {0x00ED, 0x013A, 5, 0},
    {0x00F2, 0x00D2, 1, 0},  {0x00F3, 0x00D3, 1, 0},  {0x00F4, 0x00D4, 1, 0},
    {0x00F5, 0x00D5, 1, 0},  {0x00F6, 0x00D6, 1, 0},  {0x00F8, 0x00D8, 0, 0},
    {0x00F9, 0x00D9, 1, 0},  {0x00FA, 0x00DA, 1, 0},  {0x00FB, 0x00DB, 1, 0},
    {0x00FC, 0x00DC, 1, 0},  {0x00FE, 0x00DE, 3, 0},  {0x0106, 0x0107, 6, 0},
    {0x0107, 0x0106, 1, 0},  {0x0108, 0x0109, 6, 0},  {0x0109, 0x0108, 1, 0},
    {0x010C, 0x010D, 6, 0},  {0x010D, 0x010C, 1, 0},  {0x0130, 0x0069, 6, 0},
    {0x0131, 0x006C, 4, 0},  {0x013A, 0x00ED, 6, 0},  {0x0150, 0x0151, 6, 0},
    {0x0151, 0x0150, 1, 0},  {0x015A, 0x015B, 6, 0},  {0x015B, 0x015A, 1, 0},
    {0x015E, 0x015F, 6, 0},  {0x015F, 0x015E, 7, 0},  {0x0160, 0x0161, 6, 0},
    {0x0161, 0x0160, 1, 0},  {0x016A, 0x016B, 6, 0},  {0x016B, 0x016A, 1, 0},
    {0x016E, 0x016F, 6, 0},  {0x016F, 0x016E, 1, 0},  {0x0170, 0x0171, 6, 0},
    {0x0171, 0x0170, 1, 0},  {0x0172, 0x0173, 7, 0},  {0x0173, 0x0172, 0, 0},
    {0x0179, 0x017A, 6, 0},  {0x017A, 0x0179, 1, 0},  {0x017B, 0x017C, 6, 0},
    {0x017C, 0x017B, 1, 0},  {0x017D, 0x017E, 6, 0},  {0x017E, 0x017D, 1, 0},
    {0x01A0, 0x01A1, 6, 0},  {0x01A1, 0x01A0, 0, 0},  {0x01AF, 0x01B0, 6, 0},
    {0x01B0, 0x01AF, 0, 0},
};
// Each pair appears in both directions: rule 17 leads from the small kana to the full-size one,
// rule 16 back.
constexpr POSITION_ALTERNATIVE kKanaSizeAlternatives[44] = {
    {0x3041, 0x3042, 17, 0}, {0x3042, 0x3041, 16, 0}, {0x3043, 0x3044, 17, 0},
    {0x3044, 0x3043, 16, 0}, {0x3045, 0x3046, 17, 0}, {0x3046, 0x3045, 16, 0},
    {0x3047, 0x3048, 17, 0}, {0x3048, 0x3047, 16, 0}, {0x3049, 0x304A, 17, 0},
    {0x304A, 0x3049, 16, 0}, {0x3063, 0x3064, 17, 0}, {0x3064, 0x3063, 16, 0},
    {0x3083, 0x3084, 17, 0}, {0x3084, 0x3083, 16, 0}, {0x3085, 0x3086, 17, 0},
    {0x3086, 0x3085, 16, 0}, {0x3087, 0x3088, 17, 0}, {0x3088, 0x3087, 16, 0},
    {0x308E, 0x308F, 17, 0}, {0x308F, 0x308E, 16, 0}, {0x30A1, 0x30A2, 17, 0},
    {0x30A2, 0x30A1, 16, 0}, {0x30A3, 0x30A4, 17, 0}, {0x30A4, 0x30A3, 16, 0},
    {0x30A5, 0x30A6, 17, 0}, {0x30A6, 0x30A5, 16, 0}, {0x30A7, 0x30A8, 17, 0},
    {0x30A8, 0x30A7, 16, 0}, {0x30A9, 0x30AA, 17, 0}, {0x30AA, 0x30A9, 16, 0},
    {0x30F5, 0x30AB, 17, 0}, {0x30AB, 0x30F5, 16, 0}, {0x30F6, 0x30B1, 17, 0},
    {0x30B1, 0x30F6, 16, 0}, {0x30C3, 0x30C4, 17, 0}, {0x30C4, 0x30C3, 16, 0},
    {0x30E3, 0x30E4, 17, 0}, {0x30E4, 0x30E3, 16, 0}, {0x30E5, 0x30E6, 17, 0},
    {0x30E6, 0x30E5, 16, 0}, {0x30E7, 0x30E8, 17, 0}, {0x30E8, 0x30E7, 16, 0},
    {0x30EE, 0x30EF, 17, 0}, {0x30EF, 0x30EE, 16, 0},
};

// The enumeration of a code's alternatives (one at a time, process-wide).
struct ALTERNATIVE_ENUM {
  const POSITION_ALTERNATIVE* pTable;
  int16_t nRows;
  int16_t nCurrent;  // -1: no enumeration running
};
ALTERNATIVE_ENUM _udAlternativeEnum = {nullptr, 0, -1};

// Only the cursor is cleared. The table pointer and row count remain, but CHAR_NextAlternative
// returns 0 while the cursor is negative.
void LpResetEnum() { _udAlternativeEnum.nCurrent = -1; }

// The alternative table that serves a code; false for codes of neither.
bool LpSelectTable(uint16_t code) {
  // Selecting a table does not move the cursor, so a caller must then scan from the start, set the
  // cursor or reset it.
  if (code <= 0x1CC) {
    _udAlternativeEnum.pTable = kPositionAlternatives;
    _udAlternativeEnum.nRows = static_cast<int16_t>(std::size(kPositionAlternatives));
    return true;
  }
  if (code >= 0x3041 && code <= 0x30FE) {
    _udAlternativeEnum.pTable = kKanaSizeAlternatives;
    _udAlternativeEnum.nRows = static_cast<int16_t>(std::size(kKanaSizeAlternatives));
    return true;
  }
  return false;
}

// One admitting class is enough. The classes are tried in turn, and a code that none of them
// accepts is refused.
bool LpAllowedByMode(const RECOG_CONTEXT* context, uint16_t a) {
  const uint32_t mode = context->nRecogMode;
  // Bit 31 of the language mask does not count as a language here, so letters admitted with that
  // bit alone fall through to the ASCII tests below.
  if ((mode & RECOG_MODE_LETTERS) != 0 && (context->nLangMask1 & 0x7FFFFFFFu) != 0 &&
      CHAR_IsCodeAllowed(context, a)) {
    return true;
  }
  if ((mode & RECOG_MODE_SYMBOL) != 0 &&
      ((context->nClassMask & 0x80) != 0 ? CHAR_IsAllowedPunctuation(context, a)
                                         : CHAR_IsSymbol(context, a))) {
    return true;
  }
  if ((mode & RECOG_MODE_UPPER) != 0 && CHAR_IsUpperAscii(a)) return true;
  if ((mode & RECOG_MODE_LOWER) != 0 && CHAR_IsLowerAscii(a)) return true;
  if ((mode & RECOG_MODE_DIGIT) != 0 && CHAR_IsDigit(a)) return true;
  if ((mode & RECOG_MODE_HIRAGANA) != 0 && KANA_IsHiragana(a)) return true;
  if ((mode & RECOG_MODE_KATAKANA) != 0 && KANA_IsKatakana(a)) return true;
  return false;
}

bool LpUsable(const RECOG_CONTEXT* context, const POSITION_ALTERNATIVE& row, uint16_t code,
              const RECOG_RESULT* list) {
  // The code is compared first, so the mode and candidate checks run just for rows that belong to
  // it.
  return row.unCode == code && LpAllowedByMode(context, row.unAlternative) &&
         CAND_SupportsAlternative(context, list, row.unAlternative);
}

// The next usable row from `from` on; 0 (and the enumeration ended) when
// none is left.
uint16_t LpScanFrom(const RECOG_CONTEXT* context, uint16_t code, const RECOG_RESULT* list,
                    int16_t from) {
  for (int16_t r = from; r < _udAlternativeEnum.nRows; ++r) {
    if (LpUsable(context, _udAlternativeEnum.pTable[r], code, list)) {
      // The row is remembered so that CHAR_NextAlternative can resume one past it.
      _udAlternativeEnum.nCurrent = r;
      return _udAlternativeEnum.pTable[r].unAlternative;
    }
  }
  LpResetEnum();
  return 0;
}

}  // namespace

// Results run from 0 to 16, and CHAR_CountAlternativeClasses sizes its array by that range. A new
// class above 16 needs a larger array there.
int16_t CHAR_GetLineClass(uint16_t code) {
  const LINE_CLASS_ENTRY* table = nullptr;
  size_t count = 0;
  if (code <= 0x7E) {
    table = kLineClassAscii;
    count = std::size(kLineClassAscii);
  } else if (code <= 0xFF) {
    table = kLineClassLatin1;
    count = std::size(kLineClassLatin1);
  } else if (code <= 0x1CC) {
    table = kLineClassLatinExt;
    count = std::size(kLineClassLatinExt);
  } else if (code >= 0x3041 && code <= 0x30FE) {
    table = kLineClassKana;
    count = std::size(kLineClassKana);
  } else {
    return 0;
  }
  for (size_t k = 0; k < count; ++k) {
    if (table[k].unCode == code) return static_cast<int16_t>(table[k].unClass);
    // The tables ascend, so a larger code means there is no row: '5' (0x35) stops at ':' (0x3A)
    // and yields 0.
    if (code < table[k].unCode) return 0;
  }
  return 0;
}

// Works out the baseline and line height that would give this code such a box. y grows downwards.
// Each class scales the box by the part of a line its characters fill, and class 0 keeps the
// bottom and height unchanged.
bool CHAR_EstimateLineFromBox(uint16_t code, const INK_BOX& box, LINE_ESTIMATE* out) {
  if (code == 0 || out == nullptr) return false;
  const int32_t T = box.top;
  const int32_t L = box.left;
  const int32_t R = box.right;
  const int32_t B = box.bottom;
  const int32_t h = B - T + 1;
  const int32_t w = R - L;
  const int32_t cls = CHAR_GetLineClass(code);
  int32_t base = B;
  int32_t height = h;
  switch (cls) {
    case 1:
      // Letters such as 'a' fill about half the line, so a box 40 high implies a line of 80.
      height = 2 * h;
      break;
    case 2:
      // Descenders put the baseline at mid-box: for 'p' from 100 to 139 it is 119.
      base = (T + B) / 2;
      break;
    case 3:
      base = (T + 2 * B) / 3;
      height = 2 * h / 3;
      break;
    case 4:
      height = 5 * h / 4;
      break;
    case 5:
      height = 2 * h / 3;
      break;
    case 6:
      // The box is taken to end above the baseline: a '0' from 100 to 139 gives baseline 149 and
      // height 50.
      base = B + h / 4;
      height = 5 * h / 4;
      break;
    case 8:
      base = B + h / 2;
      height = 2 * h;
      break;
    case 9:
      base = (T + B) / 2;
      // A very small comma would imply a tiny line, so below a span of 8 a height of 21 is used. A
      // comma from 100 to 119 gives 60.
      height = B - T < 8 ? 21 : 3 * h;
      break;
    case 10:
      base = (T + B) / 2;
      // A dot tells nothing about the height. The value is 1 because 0 marks an empty slot in
      // LINE_ESTIMATE.
      height = 1;
      break;
    case 11:
      base = (T + B) / 2;
      height = 3 * w / 2;
      break;
    case 12:
    case 13:
      // Flat strokes have no useful height, so the width stands in for it: a dash 40 wide gives
      // height 60 and a baseline 40 below its bottom.
      base = B + w;
      height = 3 * w / 2;
      break;
    case 14:
      base = B + 3 * (B - T) / 2;
      height = 5 * (B - T) / 2;
      break;
    case 15:
      height = B - T <= 7 ? 21 : 5 * h / 2;
      // The baseline is measured down from the top by the height just found, so the height must be
      // set first: a quote from 100 to 119 gives height 50 and baseline 150.
      base = T + height;
      break;
    case 16:
      base = B + w / 2;
      height = w;
      break;
    default:
      break;
  }
  out->nClass = cls;
  out->nCenterX = static_cast<int16_t>((L + R) / 2);
  // The scaled values can leave the 16-bit range of the fields, so they are clamped instead of
  // wrapping.
  out->nBaseY = static_cast<int16_t>(std::clamp<int32_t>(base, -32768, 32767));
  out->nHeight = static_cast<int16_t>(std::clamp<int32_t>(height, -32768, 32767));
  return true;
}

// These alternatives are offered only when the recognizer itself listed them; position alone is
// not enough evidence.
bool CHAR_NeedsCandidateSupport(uint16_t code) {
  return code == '9' || code == 'e' || code == 'q' || code == 'g' || code == '\'' || code == ',';
}

// Codes that need no support pass even without a list. For the others the search stops at the
// first score over the limit, so it relies on a best-first list: with limit 80 and scores 20 and
// 95, the second entry is not accepted.
bool CAND_SupportsAlternative(const RECOG_CONTEXT* context, const RECOG_RESULT* list,
                              uint16_t alternative) {
  if (!CHAR_NeedsCandidateSupport(alternative)) return true;
  if (context == nullptr || list == nullptr) return false;
  const int32_t limit = (context->nClassMask & 0x3F8) != 0 ? 80 : 1000;
  const int16_t count = std::clamp<int16_t>(list->nCand, 0, kMaxCandidates);
  for (int16_t k = 0; k < count; ++k) {
    if (list->udCandList[k].nScore > limit) return false;
    if (list->udCandList[k].unCode == alternative) return true;
  }
  return false;
}

// Starts the one process-wide enumeration, replacing any in progress. A result of 0 means there is
// no usable alternative and leaves the enumeration ended.
uint16_t CHAR_FirstAlternative(const RECOG_CONTEXT* context, uint16_t code,
                               const RECOG_RESULT* list) {
  if (context == nullptr || !LpSelectTable(code)) {
    LpResetEnum();
    return 0;
  }
  return LpScanFrom(context, code, list, 0);
}

// Continues in the table that CHAR_FirstAlternative chose, so it must be given the same code and
// list.
uint16_t CHAR_NextAlternative(const RECOG_CONTEXT* context, uint16_t code,
                              const RECOG_RESULT* list) {
  if (context == nullptr || _udAlternativeEnum.nCurrent < 0) return 0;
  return LpScanFrom(context, code, list, static_cast<int16_t>(_udAlternativeEnum.nCurrent + 1));
}

// Counts distinct line classes, not alternatives: '9' may become 'q' or 'g', both of class 2,
// which counts once. It uses the shared enumeration and ends it, so it must not be called in the
// middle of another one.
uint8_t CHAR_CountAlternativeClasses(const RECOG_CONTEXT* context, uint16_t code,
                                     const RECOG_RESULT* list) {
  bool seen[17] = {};
  uint8_t count = 0;
  for (uint16_t a = CHAR_FirstAlternative(context, code, list); a != 0;
       a = CHAR_NextAlternative(context, code, list)) {
    const int16_t cls = CHAR_GetLineClass(a);
    if (!seen[cls]) {
      seen[cls] = true;
      ++count;
    }
  }
  LpResetEnum();
  return count;
}

int16_t CHAR_CheckAlternativeFit(const RECOG_CONTEXT* context, const RECOG_RESULT* list,
                                 uint16_t code, uint16_t alternative, int16_t height,
                                 uint16_t baseline, const INK_BOX& box) {
  if (context == nullptr || code == 0 || alternative == 0 ||
      !LpAllowedByMode(context, alternative) || !LpSelectTable(code)) {
    LpResetEnum();
    return 2;
  }
  int16_t found = -1;
  for (int16_t r = 0; r < _udAlternativeEnum.nRows && found < 0; ++r) {
    const POSITION_ALTERNATIVE& row = _udAlternativeEnum.pTable[r];
    if (row.unCode == code && row.unAlternative == alternative &&
        CAND_SupportsAlternative(context, list, alternative)) {
      found = r;
    }
  }
  if (found < 0) {
    LpResetEnum();
    return 2;
  }
  // The cursor moves to the matched row, so a caller walking the alternatives of this code can
  // check the current one and still go on to the next. The refusals above end the enumeration
  // instead.
  _udAlternativeEnum.nCurrent = found;
  const POSITION_ALTERNATIVE& row = _udAlternativeEnum.pTable[found];
  const uint32_t rule = row.unRule;
  const uint32_t mode = context->nRecogMode;
  // Rules 0 to 3 need the upper-case mode and rules 4 to 10 the lower-case mode. Later rules
  // depend on neither.
  if (rule <= 3 && (mode & RECOG_MODE_UPPER) == 0) return 2;
  if (rule >= 4 && rule <= 10 && (mode & RECOG_MODE_LOWER) == 0) return 2;
  const int32_t H = height;
  // The baseline arrives unsigned but may lie above the origin, so it is turned back into a signed
  // value: 65526 means -10.
  const int32_t Y = static_cast<int16_t>(baseline);
  const int32_t T = box.top;
  const int32_t B = box.bottom;
  const int32_t bh = B + 1 - T;
  // top is the line's upper edge and topHigh the edge at one and a half heights, used for accented
  // forms. With Y 200 and H 60 they are 141 and 111.
  const int32_t top = static_cast<int16_t>(Y + 1 - H);
  const int32_t topHigh = static_cast<int16_t>(Y + 1 - 3 * H / 2);
  bool refused = false;
  switch (rule) {
    case 0:
    case 4:
      // The box must start within the top fifth of the line: with top 141 and Y 200, T may be at
      // most 152.
      refused = 5 * T > Y + 4 * top;
      break;
    case 1:
    case 5:
      refused = 5 * T > Y + 4 * topHigh;
      break;
    case 2:
      refused = Y + 3 * top < 4 * T;
      break;
    case 3:
      refused = Y < B;
      break;
    case 6:
      // An accented small letter must start at least three tenths of the way down from topHigh:
      // with Y 200 and topHigh 111, T must be 138 or more.
      refused = 3 * Y + 7 * topHigh > 10 * T;
      break;
    case 7:
      // The box must start at least a third of the way down, at 161 or lower for Y 200 and H 60.
      // Rule 0 accepts up to 152, so between the two neither 'c' nor 'C' is changed and the pair
      // does not flip back and forth.
      refused = 3 * T < Y + 2 * top;
      break;
    case 8:
      refused = Y + top > 2 * T;
      break;
    case 9:
      refused = Y > B;
      break;
    case 10:
      refused = 3 * T < Y + 2 * top || 3 * Y + (Y + H / 2) < 4 * B;
      break;
    case 11:
      // A comma must start in the lowest third of the line and span at most half its height: for Y
      // 200 and H 60, T is at least 181 and B - T at most 30.
      refused = T < Y + 1 - H / 3 || H < 2 * (B - T);
      break;
    case 12:
      refused = H > 2 * (B - T) || T > Y - H / 2;
      break;
    case 13:
      // An apostrophe has the same size limit as the comma but must end in the upper half of the
      // line.
      refused = H < 2 * (B - T) || B > Y - H / 2;
      break;
    case 14:
      refused = T <= Y - H / 3;
      break;
    case 15:
      refused = B > Y - H / 3;
      break;
    case 16:
    case 17: {
      // Slot 0 takes the full-size kana under both rules. The call's slots 2 and 3 are then used
      // as percentages of the line height, for the size limit and for the lowest start above the
      // baseline.
      uint16_t variants[4] = {rule == 16 ? code : alternative, 0, 0, 0};
      if (!KANA_GetVariants(variants)) return 2;
      const int32_t p = variants[2];
      const int32_t q = variants[3];
      const int32_t place = Y * (100 - q) + top * q;
      // Becoming small needs both a low enough height and a low enough start; becoming full-size
      // is refused only if the box is both short and low. With Y 200, H 60, p 75 and q 50, a box
      // 40 high starting at 175 passes rule 16 and fails rule 17.
      refused = rule == 16 ? (100 * bh > H * p || 100 * T < place)
                           : (100 * bh < H * p && 100 * T > place);
      break;
    }
    default:
      refused = true;
      break;
  }
  return refused ? 2 : static_cast<int16_t>(row.unValue);
}

}  // namespace tarvo
