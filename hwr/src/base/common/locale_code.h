#ifndef HWR_SRC_BASE_COMMON_LOCALE_CODE_H_
#define HWR_SRC_BASE_COMMON_LOCALE_CODE_H_

#include <cstdint>
#include <string>

#include "hwr/src/base/common/locale_option.h"

namespace varnel {

// The closed list of locales the engine knows and the constant per-locale
// tables indexed by the locale code. The tables are filled when the library is
// loaded and never written afterwards.
struct LocaleCode {
  // Locale code. Values 0..72 index every per-locale table; kNoLocale (74) is
  // "no locale", the answer of Locale::GetIsoCode for unknown text and the
  // default of every locale setting. 73 is not used.
  // clang-format off
  enum IsoCode : std::int32_t {
    ar_AE = 0, af_ZA, az_AZ, be_BY, bg_BG, bn_BD, ca_ES, cs_CZ, da_DK, de_AT,
    de_DE, el_GR, en_AS, en_UK, en_US, en_CA, es_ES, es_MX, et_EE, eu_ES,
    fa_IR, fi_FI, fj_FJ, fr_FR, ga_IE, gl_ES, he_IL, hi_IN, hr_HR, hu_HU,
    id_ID, is_IS, it_IT, ja_JP, kk_KZ, ko_KR, lt_LT, lv_LV, mi_NZ, mk_MK,
    mn_MN, ms_MY, nl_BE, nl_NL, nb_NO, nn_NO, om_KE, pl_PL, pt_BR, pt_PT,
    ro_RO, ru_RU, sk_SK, sl_SI, sq_AL, sr_RS, ss_ZA, st_ZA, sv_SE, sw_KE,
    th_TH, to_TO, tr_TR, tt_RU, ty_PF, uk_UA, ur_PK, vi_VN, xh_ZA, zh_CN,
    zh_HK, zh_TW, zu_ZA = 72,
    kNoLocale = 74
  };
  // clang-format on

  static constexpr int kNumCodes = 73;

  // Code text of each locale ("ko_KR"; note "en_UK", not en_GB).
  static const std::string kCodeString[kNumCodes];
  // English display name, Language(Region).
  static const std::string kFormalName[kNumCodes];
};

// Upper-case alphabet of each locale (UTF-32), possibly empty.
struct LocaleCodeSetUpper {
  static const std::wstring kLocaleCodeSetUpper[LocaleCode::kNumCodes];
};

// Lower-case alphabet of each locale, letter for letter beside the upper-case
// one except for de_AT / de_DE (ß) and ko_KR.
struct LocaleCodeSetLower {
  static const std::wstring kLocaleCodeSetLower[LocaleCode::kNumCodes];
};

// Symbol characters of each locale: the 30 ASCII punctuation characters
// (all but the grave accent and the vertical bar) followed by local ones.
struct LocaleSymbolSet {
  static const std::wstring kLocaleSymbolSet[LocaleCode::kNumCodes];
};

// Default recognition options of each locale.
struct LocaleDefaultOption {
  static const LocaleOption::Option kLocaleDefaultOption[LocaleCode::kNumCodes];
};

// Hangul jamo sets and the single-byte jaso codes of the Korean text form.
struct LocaleCodeSetHangul {
  // The 51 compatibility jamo U+3131..U+3163: 30 consonants, then 21 vowels.
  static const std::wstring kLocaleCodeSetJamo;
  // The 30 consonant jamo U+3131..U+314E.
  static const std::wstring kLocaleCodeSetConsonant;
  // The 21 vowel jamo U+314F..U+3163.
  static const std::wstring kLocaleCodeSetVowel;

  // Jaso bytes (only the low byte is used). Initial index 0..18 -> 0x82..0x94,
  // medial index 0..20 -> 0x96..0xAA, final index 1..27 -> 0xAB..0xC5 (index
  // 0, no final, is 0), compatibility jamo U+3131..U+3163 -> 0xC8..0xFA.
  static const std::uint32_t kChosungCode[19];
  static const std::uint32_t kJungsungCode[21];
  static const std::uint32_t kJongsungCode[28];
  static const std::uint32_t kJamoCode[51];
};

// Accessors of the locale tables. Codes are passed by constant reference.
class Locale {
 public:
  // The code of a locale text (exact, case-sensitive), or kNoLocale (74) when
  // the text is not one of the 73 codes.
  static LocaleCode::IsoCode GetIsoCode(std::string const& text);

  // Table reads; defined for codes 0..72 only: callers test for kNoLocale first.
  static std::string const& GetString(LocaleCode::IsoCode const& code);
  static std::string const& GetFormalName(LocaleCode::IsoCode const& code);
  static LocaleOption::Option GetDefaultOption(LocaleCode::IsoCode const& code);

  // The alphabets and symbols of a locale; the shared empty wide string for
  // codes above 72.
  static std::wstring const& GetUpperCodeSet(LocaleCode::IsoCode const& code);
  static std::wstring const& GetLowerCodeSet(LocaleCode::IsoCode const& code);
  static std::wstring const& GetSymbolSet(LocaleCode::IsoCode const& code);

  // The letter set used by the alphabetic tests: the upper-case alphabet, then
  // the lower-case one, and for ko_KR also the 51 compatibility jamo and the
  // 11,172 precomposed syllables (11,351 characters). Built once per locale and
  // shared by reference; the empty wide string for codes above 72.
  static std::wstring const& GetCodeSet(LocaleCode::IsoCode const& code);
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_LOCALE_CODE_H_
