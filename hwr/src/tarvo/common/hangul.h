// Korean recognition of the Tarvo engine: the internal 16-bit jamo code and
// its code pages, the template keys and the Korean template table.
#ifndef HWR_SRC_TARVO_COMMON_HANGUL_H
#define HWR_SRC_TARVO_COMMON_HANGUL_H

#include <cstddef>
#include <cstdint>

namespace tarvo {

// ---- Jamo code and code pages ------------------------------------------------

// The engine's Korean code: bit 15 set; bits 10-14 the initial consonant
// (compatibility-jamo offset, U+3130 + n), bits 5-9 the medial vowel (one less
// than its Johab value), bits 0-4 the final consonant (compatibility-jamo
// offset). 0x8000 alone: not a Korean character.
using HangulJamoCode = uint16_t;

inline constexpr HangulJamoCode kHangulNotKorean = 0x8000;
// Answer of the KS X 1001 page for a character it does not hold ("??").
inline constexpr uint16_t kHangulNoCode = 0x3F3F;
inline constexpr int kHangulKscSyllableCount = 2350;

inline constexpr unsigned HANGUL_Initial(HangulJamoCode h) { return (h >> 10) & 0x1Fu; }
inline constexpr unsigned HANGUL_Medial(HangulJamoCode h) { return (h >> 5) & 0x1Fu; }
inline constexpr unsigned HANGUL_Final(HangulJamoCode h) { return h & 0x1Fu; }

// Output page bits of the context's modeFlags.
inline constexpr uint32_t kHangulOutUnicode = 0x8;
inline constexpr uint32_t kHangulOutJohab = 0x4;
inline constexpr uint32_t kHangulOutJamo = 0x10;

// Tables written by hwr/tools/tarvo_hangul_tables.cpp from iconv.
extern const uint16_t kHangulKscSyllables[kHangulKscSyllableCount];
extern const uint16_t kHangulKscInitialStart[32];
extern const uint16_t kHangulJohabInitial[32];
extern const uint16_t kHangulJohabMedial[32];
extern const uint16_t kHangulJohabFinal[32];

// Positions of a field value in the Unicode syllable order: initial and medial
// give index + 1 (0: not an initial / vowel), final gives the jongseong index
// (0: none or not a final). Values above 31 give 0.
unsigned HANGUL_InitialIndex(unsigned value);
unsigned HANGUL_MedialIndex(unsigned value);
unsigned HANGUL_FinalIndex(unsigned value);

HangulJamoCode HANGUL_FromUnicode(uint16_t c);
// A code whose fields do not form a character answers 0x3F3F.
uint16_t HANGUL_ToUnicode(HangulJamoCode h);
uint16_t HANGUL_ToJohab(HangulJamoCode h);
uint16_t HANGUL_ToKsc5601(HangulJamoCode h, uint8_t flags);
uint16_t HANGUL_ToOutputCode(HangulJamoCode h, uint32_t flags);
uint16_t HANGUL_UnicodeToOutputCode(uint16_t c, uint32_t flags);

// Penalty of writing a consonant and a vowel in one stroke: 0 when the pair
// is usually joined, else 20.
int16_t HANGUL_LookUpInitialVowelJoin(unsigned consonant, unsigned medial);
int16_t HANGUL_LookUpVowelFinalJoin(unsigned medial, unsigned consonant);

}  // namespace tarvo

#endif  // HWR_SRC_TARVO_COMMON_HANGUL_H
