#ifndef HWR_SRC_BASE_COMMON_LOCALE_CONVERT_H_
#define HWR_SRC_BASE_COMMON_LOCALE_CONVERT_H_

#include <string>

#include "hwr/src/base/common/locale_code.h"
#include "hwr/src/base/common/result.h"

namespace varnel {

// Locale-aware case conversion, UTF-8 <-> UTF-32 conversion and the Korean
// jaso byte form, in which every Hangul syllable is spelled as its jamo bytes
// (see LocaleCodeSetHangul for the byte values).
//
// UTF-8 decoding drops every invalid byte, incomplete or overlong sequence,
// surrogate and code point above U+10FFFF without a replacement character and
// resumes at the next byte, so a broken sequence never swallows the valid
// character after it. Encoding drops surrogates and values above U+10FFFF.
class LocaleConvert {
 public:
  // Case of one character by the rules of the locale: Cyrillic for be_BY,
  // bg_BG, kk_KZ, mk_MK, mn_MN, ru_RU and uk_UA; Greek for el_GR; Latin
  // (with the Turkish dotted and dotless i under tr_TR) for every other code,
  // codes outside 0..72 included. Characters without a rule are unchanged.
  static wchar_t ToLower(wchar_t const& c, LocaleCode::IsoCode const& code);
  static wchar_t ToUpper(wchar_t const& c, LocaleCode::IsoCode const& code);

  // Every character through ToLower / ToUpper.
  static std::wstring StrLwr(std::wstring const& text, LocaleCode::IsoCode const& code);
  static std::wstring StrUpr(std::wstring const& text, LocaleCode::IsoCode const& code);
  // UTF-8 text: decoded, converted and encoded again.
  static std::string StrLwr(std::string const& text, LocaleCode::IsoCode const& code);
  static std::string StrUpr(std::string const& text, LocaleCode::IsoCode const& code);

  // Jaso bytes of one character: initial, medial [, final] bytes for a
  // syllable, one byte for a compatibility jamo, otherwise its UTF-8 form
  // (empty for U+0000 and for values UTF-8 cannot carry).
  static std::string ToJaso(wchar_t const& c);
  static std::string StrToJaso(std::wstring const& text);
  // Decodes jaso bytes: bytes 0x01..0x7F are ASCII, 0xC8..0xFF compatibility
  // jamo, and an initial byte 0x82..0x94 followed by a medial byte 0x96..0xAA
  // (and an optional final byte 0xAB..0xC5) one syllable. Any other byte
  // (0x00, 0x80, 0x81, an initial without a medial after it, a medial or final
  // byte in initial position) is dropped.
  static std::wstring JasoToStr(std::string const& bytes);

  // Narrow form of a text for a locale given by its code text: the jaso bytes
  // (StrToJaso) for exactly "ko_KR" or "ko_kr", UTF-8 for any other text.
  static std::string Narrow(std::wstring const& text, std::string const& locale);
  // The reverse: JasoToStr for exactly "ko_KR" or "ko_kr", UTF-8 decoding for
  // any other text.
  static std::wstring Widen(std::string const& text, std::string const& locale);
};

// True for the locales written in Cyrillic: be_BY, bg_BG, kk_KZ, mk_MK,
// mn_MN, ru_RU and uk_UA.
bool IsCyrillicLocale(LocaleCode::IsoCode code);

}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_LOCALE_CONVERT_H_
