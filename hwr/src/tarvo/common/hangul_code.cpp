// The engine's Korean jamo code, its conversions to and from Unicode, Johab
// and KS X 1001, and the consonant-vowel join tables.
#include <initializer_list>

#include "hwr/src/tarvo/common/hangul.h"

namespace tarvo {
namespace hangul_code {

// Field values in Unicode syllable order.
constexpr uint8_t kInitials[19] = {1, 2, 4, 7, 8, 9, 17, 18, 19, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
// The gaps matter: 0, 1, 8, 9, 16, 17, 24, 25 and 29-31 are not vowels, so a medial field can't be
// turned into a Unicode index by subtraction and has to go through kFields.medial.
constexpr uint8_t kMedials[21] = {2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 18, 19, 20, 21, 22, 23, 26, 27, 28};
// Entry 0 stands for a syllable without a final. Consonants 8, 19 and 25 are absent because they
// occur only as initials.
constexpr uint8_t kFinals[28] = {0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 13, 14,
                                 15, 16, 17, 18, 20, 21, 22, 23, 24, 26, 27, 28, 29, 30};

// Inverse of the three lists above, indexed by a 5-bit field value.
struct FieldTables {
  uint8_t initial[32];
  uint8_t medial[32];
  uint8_t final[32];
};

// Initials and medials are stored as index + 1, so the zero left by value-initialisation marks a
// value that is not in the list. Finals keep their plain index, since index 0 already means no
// final; a zero there is therefore ambiguous unless the field value itself is checked.
constexpr FieldTables MakeFieldTables() {
  FieldTables t{};
  for (int i = 0; i < 19; ++i) t.initial[kInitials[i]] = static_cast<uint8_t>(i + 1);
  for (int i = 0; i < 21; ++i) t.medial[kMedials[i]] = static_cast<uint8_t>(i + 1);
  for (int i = 1; i < 28; ++i) t.final[kFinals[i]] = static_cast<uint8_t>(i);
  return t;
}

constexpr FieldTables kFields = MakeFieldTables();

// Sets one bit per consonant offset, so each value must be 0-31.
constexpr uint32_t Mask(std::initializer_list<int> values) {
  uint32_t m = 0;
  for (int v : values) m |= 1u << v;
  return m;
}

// Consonant offsets: 1 ㄱ 2 ㄲ 3 ㄳ 4 ㄴ 5 ㄵ 6 ㄶ 7 ㄷ 8 ㄸ 9 ㄹ 10-16 ㄺ-ㅀ 17 ㅁ
// 18 ㅂ 19 ㅃ 20 ㅄ 21 ㅅ 22 ㅆ 23 ㅇ 24 ㅈ 25 ㅉ 26 ㅊ 27 ㅋ 28 ㅌ 29 ㅍ 30 ㅎ.
constexpr uint32_t kJoinA = Mask({4, 7, 8, 9, 28});
constexpr uint32_t kJoinEo = Mask({1, 2, 18, 19, 21, 22, 23, 24, 25, 26, 27, 30});
constexpr uint32_t kJoinYeo = Mask({1, 2, 17, 18, 19, 21, 22, 23, 24, 25, 26, 27, 30});
constexpr uint32_t kJoinO = Mask({4, 7, 8, 9, 17, 18, 19, 23, 24, 25, 26, 28, 29, 30});
constexpr uint32_t kJoinYo = Mask({4, 7, 9, 17, 18, 19, 23, 24, 25, 26, 28, 29, 30});
constexpr uint32_t kJoinU = Mask({1, 2, 4, 21, 22, 23, 24, 25, 26, 30});
constexpr uint32_t kJoinWeo = Mask({1, 2, 4, 23, 24, 25, 26, 30});
constexpr uint32_t kJoinWe = Mask({1, 2, 23, 24, 25, 26, 30});
constexpr uint32_t kJoinWi = Mask({1, 2, 21, 23, 24, 25, 26, 30});
constexpr uint32_t kJoinYu = Mask({1, 2, 4, 21, 23, 24, 25, 26, 30});
constexpr uint32_t kJoinEu = Mask({1, 2, 23, 26});
constexpr uint32_t kJoinUi = Mask({2, 23, 26});

// Covers 24 of the 27 finals; 18, 20 and 26 are the ones left out.
constexpr uint32_t kFinal24 =
    Mask({1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 21, 22, 23, 24, 27, 28, 29, 30});
constexpr uint32_t kFinalO = Mask({1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15, 16, 21, 22, 23});
constexpr uint32_t kFinalU =
    Mask({1, 2, 3, 7, 9, 10, 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25, 27, 28, 29, 30});
constexpr uint32_t kFinalYu =
    Mask({1, 2, 3, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25, 27, 28, 29, 30});
constexpr uint32_t kFinalEu = Mask({4, 5, 6, 21, 22});

// Rows by medial value.
constexpr uint32_t kInitialVowelJoin[32] = {
    0,      0,       kJoinA,   kJoinA,   kJoinA, kJoinA, kJoinEo, kJoinEo,  // 0-7
    0,      0,       kJoinYeo, kJoinYeo, kJoinO, kJoinO, kJoinO,  kJoinO,   // 8-15
    0,      0,       kJoinYo,  kJoinU,   kJoinWeo, kJoinWe, kJoinWi, kJoinYu,  // 16-23
    0,      0,       kJoinEu,  kJoinUi,  kJoinA, 0,      0,       0,        // 24-31
};
// A row of 0 belongs to a value that is not a vowel, so no consonant joins there. Row 20 takes
// kFinal24 without consonant 7.
constexpr uint32_t kVowelFinalJoin[32] = {
    0, 0, kFinal24, kFinal24, kFinal24, kFinal24, kFinal24, kFinal24,                      // 0-7
    0, 0, kFinal24, kFinal24, kFinalO,  kFinal24, kFinal24, kFinal24,                      // 8-15
    0, 0, kFinalO,  kFinalU,  kFinal24 & ~Mask({7}), kFinal24, kFinal24, kFinalYu,          // 16-23
    0, 0, kFinalEu, kFinal24, kFinal24, 0,        0,        0,                              // 24-31
};

// Arguments must be below 32, as they index the tables unchecked. Example: i = 30, m = 2, f = 4
// give indices 19, 1 and 4, so 0xAC00 + 18 * 588 + 0 + 4 = 0xD55C.
uint16_t Syllable(unsigned i, unsigned m, unsigned f) {
  const unsigned ii = kFields.initial[i];
  const unsigned mi = kFields.medial[m];
  const unsigned fi = kFields.final[f];
  // A zero final index is an error only when f is nonzero; f = 0 is an open syllable.
  if (ii == 0 || mi == 0 || (f != 0 && fi == 0)) return kHangulNoCode;
  return static_cast<uint16_t>(0xAC00u + (ii - 1) * 588u + (mi - 1) * 28u + fi);
}

}  // namespace hangul_code

unsigned HANGUL_InitialIndex(unsigned value) { return value < 32 ? hangul_code::kFields.initial[value] : 0; }
unsigned HANGUL_MedialIndex(unsigned value) { return value < 32 ? hangul_code::kFields.medial[value] : 0; }
// Returns 0 both for no final and for a value that cannot be a final.
unsigned HANGUL_FinalIndex(unsigned value) { return value < 32 ? hangul_code::kFields.final[value] : 0; }

// Packs bit 15, then initial, medial and final in 5 bits each. Example: 0xD55C is offset 10588,
// which splits into 18, 0 and 4, giving fields 30, 2 and 4 and the code 0xF844.
HangulJamoCode HANGUL_FromUnicode(uint16_t c) {
  using namespace hangul_code;
  if (c >= 0x3131 && c <= 0x314E) {
    const unsigned n = c - 0x3130u;
    // A lone consonant goes in the initial field whenever it can be one. Clusters such as 3
    // cannot, so they go in the final field: 0x3133 becomes 0x8003.
    if (kFields.initial[n] != 0) return static_cast<HangulJamoCode>(0x8000u | n << 10);
    return static_cast<HangulJamoCode>(0x8000u | n);
  }
  if (c >= 0x314F && c <= 0x3163) {
    return static_cast<HangulJamoCode>(0x8000u | unsigned{kMedials[c - 0x314F]} << 5);
  }
  if (c >= 0xAC00 && c <= 0xD7A3) {
    const unsigned s = c - 0xAC00u;
    return static_cast<HangulJamoCode>(0x8000u | unsigned{kInitials[s / 588]} << 10 |
                                       unsigned{kMedials[(s % 588) / 28]} << 5 | kFinals[s % 28]);
  }
  return kHangulNotKorean;
}

uint16_t HANGUL_ToUnicode(HangulJamoCode h) {
  using namespace hangul_code;
  const unsigned i = HANGUL_Initial(h), m = HANGUL_Medial(h), f = HANGUL_Final(h);
  // Medial values 0 and 1 both count as no vowel here. With an initial but no vowel, the result is
  // the lone initial and any final is dropped.
  if (m > 1 && i != 0) return Syllable(i, m, f);
  if (i != 0) return static_cast<uint16_t>(0x3130u + i);
  if (m > 1) {
    const unsigned mi = kFields.medial[m];
    return mi == 0 ? kHangulNoCode : static_cast<uint16_t>(0x314Eu + mi);
  }
  if (f != 0) return static_cast<uint16_t>(0x3130u + f);
  return kHangulNoCode;
}

uint16_t HANGUL_ToJohab(HangulJamoCode h) {
  // The layout is the same as the engine code, so only the field values are translated, each
  // through its own table.
  return static_cast<uint16_t>(0x8000u | unsigned{kHangulJohabInitial[HANGUL_Initial(h)]} << 10 |
                               unsigned{kHangulJohabMedial[HANGUL_Medial(h)]} << 5 |
                               kHangulJohabFinal[HANGUL_Final(h)]);
}

uint16_t HANGUL_ToKsc5601(HangulJamoCode h, uint8_t flags) {
  if ((flags & kHangulOutJamo) != 0) return h;
  const unsigned i = HANGUL_Initial(h), m = HANGUL_Medial(h), f = HANGUL_Final(h);
  // A code without an initial yields a single jamo: the vowel if there is no final, otherwise the
  // final, even when a vowel is present.
  if (i == 0 && f == 0) {
    const unsigned mi = hangul_code::kFields.medial[m];
    return mi == 0 ? kHangulNoCode : static_cast<uint16_t>(0xA4BEu + mi);
  }
  if (i == 0) return static_cast<uint16_t>(0xA4A0u + f);
  if (m == 0) return static_cast<uint16_t>(0xA4A0u + i);
  // Binary search inside the block of syllables with this initial.
  unsigned lo = kHangulKscInitialStart[i];
  // The search range is half-open and ends where the next initial's block starts; the last initial
  // has no successor entry, so the total count is used.
  unsigned hi = i + 1 < 32 ? kHangulKscInitialStart[i + 1] : kHangulKscSyllableCount;
  // Relies on the table being in ascending code order within the block. The position found also
  // gives the result, at 94 syllables per lead byte: position 0 is 0xB0A1 and position 94 is
  // 0xB1A1.
  while (lo < hi) {
    const unsigned mid = lo + (hi - lo) / 2;
    if (kHangulKscSyllables[mid] == h) {
      return static_cast<uint16_t>((0xB0u + mid / 94) << 8 | (0xA1u + mid % 94));
    }
    if (kHangulKscSyllables[mid] < h) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // Reached when the syllable is not among those in the table.
  return kHangulNoCode;
}

// Unicode takes precedence over Johab, and KS X 1001 is the default. Only the low byte of flags is
// passed on.
uint16_t HANGUL_ToOutputCode(HangulJamoCode h, uint32_t flags) {
  if ((flags & kHangulOutUnicode) != 0) return HANGUL_ToUnicode(h);
  if ((flags & kHangulOutJohab) != 0) return HANGUL_ToJohab(h);
  return HANGUL_ToKsc5601(h, static_cast<uint8_t>(flags & 0xFF));
}

uint16_t HANGUL_UnicodeToOutputCode(uint16_t c, uint32_t flags) {
  if ((flags & kHangulOutUnicode) != 0) return c;
  const HangulJamoCode h = HANGUL_FromUnicode(c);
  // Non-Korean characters pass through unchanged, so the result is not necessarily in the
  // requested encoding.
  if (h == kHangulNotKorean) return c;
  if ((flags & kHangulOutJohab) != 0) return HANGUL_ToJohab(h);
  return HANGUL_ToKsc5601(h, static_cast<uint8_t>(flags & 0xFF));
}

// Returns 0 if the pair joins and 20 if not. Example: medial 2 with consonant 4 gives 0, with
// consonant 1 gives 20.
int16_t HANGUL_LookUpInitialVowelJoin(unsigned consonant, unsigned medial) {
  if (consonant >= 32 || medial >= 32) return 20;
  return (hangul_code::kInitialVowelJoin[medial] >> consonant & 1u) != 0 ? 0 : 20;
}

int16_t HANGUL_LookUpVowelFinalJoin(unsigned medial, unsigned consonant) {
  // Out-of-range values count as not joining; the test also keeps the row index and the shift
  // count within 32.
  if (consonant >= 32 || medial >= 32) return 20;
  return (hangul_code::kVowelFinalJoin[medial] >> consonant & 1u) != 0 ? 0 : 20;
}

}  // namespace tarvo
