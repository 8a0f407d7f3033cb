#ifndef HWR_SRC_BASE_COMMON_LOCALE_UTIL_H_
#define HWR_SRC_BASE_COMMON_LOCALE_UTIL_H_

#include "hwr/src/base/common/locale_code.h"

namespace varnel {

// Character classes by locale. The per-locale letter tests build an ordered
// lookup set from the locale tables on first use and are a single lookup
// afterwards. A code outside 0..72 has no letters.
class LocaleUtil {
 public:
  // '0'..'9'.
  static bool IsDigit(wchar_t const& c);
  // ASCII punctuation: U+0021..U+002F, U+003A..U+0040, U+005B..U+0060,
  // U+007B..U+007E (grave accent and vertical bar included).
  static bool IsSymbol(wchar_t const& c);
  // c is in the locale's letter set (Locale::GetCodeSet).
  static bool IsAlpha(wchar_t const& c, LocaleCode::IsoCode const& code);
  // c is in the locale's upper-case / lower-case alphabet.
  static bool IsUpper(wchar_t const& c, LocaleCode::IsoCode const& code);
  static bool IsLower(wchar_t const& c, LocaleCode::IsoCode const& code);
  // Neither a letter of the locale nor a digit.
  static bool IsSymbol(wchar_t const& c, LocaleCode::IsoCode const& code);
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_LOCALE_UTIL_H_
