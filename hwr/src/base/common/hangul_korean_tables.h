#ifndef HWR_SRC_BASE_COMMON_HANGUL_KOREAN_TABLES_H_
#define HWR_SRC_BASE_COMMON_HANGUL_KOREAN_TABLES_H_

// Mapping tables of the Korean code conversions (hangul_korean.h). Internal to
// the base library.

#include <array>
#include <cstdint>

namespace varnel {
namespace utility {
namespace korean {
namespace tables {

// Pair value meaning "no mapping", written as two question marks.
constexpr std::uint16_t kUnmapped = 0x3F3F;
// KS C 5601 Hangul filler, the answer for Johab symbols without a KS symbol.
constexpr std::uint16_t kKscFiller = 0xA4D4;
// Two blanks: a KS C 5601 symbol without an ASCII stand-in.
constexpr std::uint16_t kTwoBlanks = 0x2020;

constexpr int kWansungSize = 25 * 94;      // lead 0xB0..0xC8, trail 0xA1..0xFE
constexpr int kExtension1Size = 32 * 190;  // lead 0x81..0xA0, trail 0x41..0xFE
constexpr int kExtension2Size = 38 * 96;   // lead 0xA1..0xC6, trail 0x41..0xA0
constexpr int kKssmSize = 0xD3BD - 0x8861 + 1;
constexpr int kKssmSymbolSize = 0xDEF1 - 0xD931 + 1;
constexpr int kKscSymbolSize = 12 * 94;  // lead 0xA1..0xAC, trail 0xA1..0xFE

// Wansung syllable -> Johab, by (lead - 0xB0) * 94 + (trail - 0xA1).
extern const std::array<std::uint16_t, kWansungSize> kWansungToKssm;
// Code page 949 extension syllable -> Johab (kUnmapped where a slot has none).
extern const std::array<std::uint16_t, kExtension1Size> kExtension1ToKssm;
extern const std::array<std::uint16_t, kExtension2Size> kExtension2ToKssm;
// Johab (code - 0x8861) -> code page 949: every syllable and the initial-only
// jamo codes; kUnmapped elsewhere.
extern const std::array<std::uint16_t, kKssmSize> kKssmToKsc;
// Johab symbol (code - 0xD931) -> KS C 5601 symbol; kKscFiller where none.
extern const std::array<std::uint16_t, kKssmSymbolSize> kKssmSymbolToKsc;
// KS C 5601 symbol (rows 0xA1..0xAC) -> two-byte stand-in written in its place.
extern const std::array<std::uint16_t, kKscSymbolSize> kKscSymbolToKssm;

// Johab code of a compatibility jamo U+3131..U+3163, by (unit - 0x3131).
extern const std::array<std::uint16_t, 51> kJamoToKssm;

}  // namespace tables
}  // namespace korean
}  // namespace utility
}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_HANGUL_KOREAN_TABLES_H_
