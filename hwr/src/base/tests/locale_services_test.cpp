// Locale option bits, character classes and case / jaso conversions.

#include <clocale>
#include <cwctype>
#include <string>

#include <gtest/gtest.h>

#include "hwr/src/base/common/locale_convert.h"
#include "hwr/src/base/common/locale_option.h"
#include "hwr/src/base/common/locale_util.h"
#include "hwr/src/base/tests/log_test_util.h"

namespace varnel {
namespace {

using Option = LocaleOption::Option;
using Code = LocaleCode::IsoCode;

// Have() is a subset test: 0x63 holds both bits of 0x41 but lacks the 0x80 of 0x81. Asking for no
// bits is true even on a default-built Option.
TEST(LocaleOption, BitSetOperations) {
  EXPECT_TRUE(Option(0x63).Have(Option(0)));
  EXPECT_TRUE(Option().Have(Option()));
  EXPECT_TRUE(Option(0x63).Have(Option(0x41)));
  EXPECT_FALSE(Option(0x63).Have(Option(0x81)));

  // + adds (bits carry), += unites.
  EXPECT_EQ(static_cast<int>(Option(3) + Option(1)), 4);
  // The same operands separate the two operators: 3 + 1 carries to 4, while 3 united with 1 stays
  // 3 because bit 0 is already set. With disjoint bits such as 0x20 and 0x40 addition gives the
  // same result as a union.
  Option united(3);
  united += Option(1);
  EXPECT_EQ(static_cast<int>(united), 3);
  EXPECT_EQ(static_cast<int>(Option(0x20) + Option(0x40)), 0x60);
  // A carry out of bit 31 wraps instead of overflowing.
  EXPECT_EQ(static_cast<int>(Option(-1) + Option(1)), 0);

  // Intersect changes the object in place: 0xF0 and 0x3C share only 0x30. The comparison is made
  // once against a plain int and once against an Option, so both spellings must keep compiling.
  Option o(0xF0);
  o.Intersect(Option(0x3C));
  EXPECT_TRUE(o == 0x30);
  EXPECT_TRUE(o == Option(0x30));
  EXPECT_TRUE(o != Option(0x31));
  EXPECT_FALSE(o.Empty());
  o.Clear();
  EXPECT_TRUE(o.Empty());
  Option copy = Option(7);
  Option assigned;
  assigned = copy;
  EXPECT_EQ(static_cast<int>(assigned), 7);
}

// The overloads without a locale know ASCII only. Space, control characters and 0x7F are not
// symbols, and neither the quotation mark 0x00AB nor a non-Latin digit is recognised.
TEST(LocaleUtil, ContextFreeClasses) {
  for (wchar_t c = 0; c < 0x80; ++c) {
    bool const punct = c > 0x20 && c < 0x7F && !std::isalnum(static_cast<int>(c));
    EXPECT_EQ(LocaleUtil::IsSymbol(c), punct) << static_cast<int>(c);
    EXPECT_EQ(LocaleUtil::IsDigit(c), c >= L'0' && c <= L'9') << static_cast<int>(c);
  }
  EXPECT_TRUE(LocaleUtil::IsSymbol(L'`'));
  EXPECT_TRUE(LocaleUtil::IsSymbol(L'|'));
  EXPECT_FALSE(LocaleUtil::IsSymbol(static_cast<wchar_t>(0x00AB)));
  EXPECT_FALSE(LocaleUtil::IsDigit(static_cast<wchar_t>(0x0660)));  // Arabic-Indic zero
}

// With a locale the answer depends on that locale's letter tables, so the same character can
// change class: L'A' is a letter for ru_RU but not for ar_AE, whose alphabets are empty. Syllables
// and jamo are letters without case, so alpha can be true while upper and lower are both false.
TEST(LocaleUtil, ClassesByLocale) {
  struct Case {
    wchar_t c;
    Code code;
    bool alpha, upper, lower;
  };
  // The rows cast from 73 and -1 must answer false for all three classes, so a lookup has to cope
  // with a code such as -1 that cannot index a table.
  const Case kCases[] = {
      {L'A', LocaleCode::ar_AE, false, false, false},   // empty alphabets
      {0xAC00, LocaleCode::ko_KR, true, false, false},  // syllable
      {0xD7A3, LocaleCode::ko_KR, true, false, false},
      {0x3131, LocaleCode::ko_KR, true, false, false},   // jamo
      {0x00C7, LocaleCode::ko_KR, true, true, false},    // Ç
      {0x00E0, LocaleCode::ko_KR, true, false, true},    // à
      {0x03B1, LocaleCode::el_GR, false, false, false},  // α: Greek alphabets are empty
      {L'A', LocaleCode::kNoLocale, false, false, false},
      {L'a', static_cast<Code>(73), false, false, false},
      {L'a', static_cast<Code>(-1), false, false, false},
      {0x0131, LocaleCode::tr_TR, true, false, true},  // ı
      {0x0130, LocaleCode::tr_TR, true, true, false},  // İ
      {0x00DF, LocaleCode::de_DE, true, false, true},  // ß
      {0x042F, LocaleCode::ru_RU, true, true, false},  // Я
      {L'Q', LocaleCode::ru_RU, true, true, false},    // every alphabet starts with A..Z
      {0x0451, LocaleCode::ru_RU, true, false, true},  // ё
      {0x00E9, LocaleCode::en_US, false, false, false},
  };
  for (Case const& k : kCases) {
    // std::hex stays in force for the rest of the message, so the locale code after the character
    // is printed in hexadecimal too.
    EXPECT_EQ(LocaleUtil::IsAlpha(k.c, k.code), k.alpha)
        << std::hex << static_cast<unsigned>(k.c) << " " << k.code;
    EXPECT_EQ(LocaleUtil::IsUpper(k.c, k.code), k.upper)
        << std::hex << static_cast<unsigned>(k.c) << " " << k.code;
    EXPECT_EQ(LocaleUtil::IsLower(k.c, k.code), k.lower)
        << std::hex << static_cast<unsigned>(k.c) << " " << k.code;
    // Symbol is the exact opposite of alpha here only because no row holds a digit. Digits are
    // neither, as the checks on L'7' and L'0' after the loop show, even for a locale with no
    // letters.
    EXPECT_EQ(LocaleUtil::IsSymbol(k.c, k.code), !k.alpha)
        << std::hex << static_cast<unsigned>(k.c);
  }
  EXPECT_TRUE(LocaleUtil::IsSymbol(L'A', LocaleCode::ar_AE));
  EXPECT_FALSE(LocaleUtil::IsSymbol(L'7', LocaleCode::ar_AE));
  EXPECT_TRUE(LocaleUtil::IsSymbol(L'#', LocaleCode::kNoLocale));
  EXPECT_FALSE(LocaleUtil::IsSymbol(L'0', LocaleCode::kNoLocale));
}

// Walks the tables themselves, so a letter added to a locale's alphabet is covered without a new
// row. Empty alphabets add no checks. The first miss stops the test and prints the locale's index.
TEST(LocaleUtil, EveryTableLetterIsFound) {
  for (int i = 0; i < LocaleCode::kNumCodes; ++i) {
    Code const code = static_cast<Code>(i);
    for (wchar_t c : Locale::GetUpperCodeSet(code)) {
      ASSERT_TRUE(LocaleUtil::IsUpper(c, code) && LocaleUtil::IsAlpha(c, code)) << i;
    }
    for (wchar_t c : Locale::GetLowerCodeSet(code)) {
      ASSERT_TRUE(LocaleUtil::IsLower(c, code) && LocaleUtil::IsAlpha(c, code)) << i;
    }
  }
}

// Each row checks both directions, so a character that is already in the wanted case, or has no
// rule, must come back unchanged.
TEST(LocaleConvert, CaseOfOneCharacter) {
  struct Case {
    wchar_t in;
    Code code;
    wchar_t lower, upper;
  };
  // The distance between the cases depends on the block: 0x042F to 0x044F is 0x20, 0x0401 to
  // 0x0451 is 0x50, and the extended Latin pairs are neighbours. In those pairs the capital may be
  // even (0x0100, 0x0101) or odd (0x0139, 0x013A), so one parity rule cannot serve them all.
  // Conversion also does not depend on the class tables: el_GR has empty alphabets and still maps
  // 0x0391 to 0x03B1, and kNoLocale still turns q into Q.
  const Case kCases[] = {
      {L'I', LocaleCode::tr_TR, 0x0131, L'I'},
      {L'i', LocaleCode::tr_TR, L'i', 0x0130},
      {0x0130, LocaleCode::tr_TR, L'i', 0x0130},
      {0x0131, LocaleCode::tr_TR, 0x0131, L'I'},
      {L'I', LocaleCode::en_US, L'i', L'I'},
      {0x0130, LocaleCode::en_US, 0x0131, 0x0130},  // İ -> ı outside Turkish
      {0x0131, LocaleCode::en_US, 0x0131, 0x0130},  // ı -> İ
      {L'A', LocaleCode::ru_RU, L'A', L'A'},        // Latin untouched under Cyrillic
      {0x042F, LocaleCode::ru_RU, 0x044F, 0x042F},  // Я
      {0x0401, LocaleCode::ru_RU, 0x0451, 0x0401},  // Ё
      {0x04BE, LocaleCode::kk_KZ, 0x04BF, 0x04BE},
      {0x04FF, LocaleCode::mn_MN, 0x04FF, 0x04FE},
      {0x042F, LocaleCode::en_US, 0x042F, 0x042F},
      {0x00FF, LocaleCode::fr_FR, 0x00FF, 0x0178},  // ÿ -> Ÿ, but Ÿ stays
      {0x0178, LocaleCode::fr_FR, 0x0178, 0x0178},
      {0x00DF, LocaleCode::de_DE, 0x00DF, 0x00DF},  // ß has no upper case here
      {0x00D7, LocaleCode::en_US, 0x00D7, 0x00D7},  // ×
      {0x00F7, LocaleCode::en_US, 0x00F7, 0x00F7},  // ÷
      {0x0100, LocaleCode::lv_LV, 0x0101, 0x0100},  // Ā
      {0x0139, LocaleCode::sk_SK, 0x013A, 0x0139},  // Ĺ
      {0x017D, LocaleCode::cs_CZ, 0x017E, 0x017D},  // Ž
      {0x1EA0, LocaleCode::vi_VN, 0x1EA1, 0x1EA0},  // Ạ
      {0x1EF9, LocaleCode::vi_VN, 0x1EF9, 0x1EF8},  // ỹ
      {0x1EA2, LocaleCode::vi_VN, 0x1EA3, 0x1EA2},  // Ả stays a capital
      {0x01A0, LocaleCode::vi_VN, 0x01A0, 0x01A0},  // Ơ has no rule
      {L'B', LocaleCode::uk_UA, L'B', L'B'},        // Latin untouched under Cyrillic
      {0x0490, LocaleCode::uk_UA, 0x0490, 0x0490},  // Ґ has no rule
      {0x0391, LocaleCode::el_GR, 0x03B1, 0x0391},  // Α
      {0x03C2, LocaleCode::el_GR, 0x03C2, 0x03A2},  // final sigma
      {0x0386, LocaleCode::el_GR, 0x03AC, 0x0386},  // Ά
      {0x03CE, LocaleCode::el_GR, 0x03CE, 0x038F},  // ώ
      {L'A', LocaleCode::el_GR, L'A', L'A'},
      {L'q', LocaleCode::kNoLocale, L'q', L'Q'},
      {0xAC00, LocaleCode::ko_KR, 0xAC00, 0xAC00},
  };
  for (Case const& k : kCases) {
    EXPECT_EQ(LocaleConvert::ToLower(k.in, k.code), k.lower)
        << std::hex << static_cast<unsigned>(k.in) << " " << k.code;
    EXPECT_EQ(LocaleConvert::ToUpper(k.in, k.code), k.upper)
        << std::hex << static_cast<unsigned>(k.in) << " " << k.code;
  }
}

// For the Latin-script locales the table alphabets convert into each other
// letter for letter (the documented exceptions aside).
TEST(LocaleConvert, TableAlphabetsRoundTrip) {
  // Comparing whole strings makes position matter: the nth capital of a locale must pair with the
  // nth small letter. A letter added to one table without its partner at the same place in the
  // other breaks both checks.
  const Code kLocales[] = {LocaleCode::fr_FR, LocaleCode::pl_PL, LocaleCode::cs_CZ,
                           LocaleCode::sk_SK, LocaleCode::lv_LV, LocaleCode::hu_HU,
                           LocaleCode::es_ES, LocaleCode::is_IS, LocaleCode::lt_LT};
  for (Code code : kLocales) {
    std::wstring const& upper = Locale::GetUpperCodeSet(code);
    std::wstring const& lower = Locale::GetLowerCodeSet(code);
    EXPECT_EQ(LocaleConvert::StrLwr(upper, code), lower) << code;
    EXPECT_EQ(LocaleConvert::StrUpr(lower, code), upper) << code;
  }
}

// Vietnamese capitals are even, small letters odd: both directions invert.
TEST(LocaleConvert, VietnameseExtendedPairs) {
  // Runs over 45 pairs, from 0x1EA0/0x1EA1 to 0x1EF8/0x1EF9. The last two checks in the body
  // ensure that a letter already in the target case is not moved on to its neighbour.
  for (wchar_t upper = 0x1EA0; upper <= 0x1EF8; upper += 2) {
    EXPECT_EQ(LocaleConvert::ToLower(upper, LocaleCode::vi_VN), upper + 1);
    EXPECT_EQ(LocaleConvert::ToUpper(upper + 1, LocaleCode::vi_VN), upper);
    EXPECT_EQ(LocaleConvert::ToUpper(upper, LocaleCode::vi_VN), upper);
    EXPECT_EQ(LocaleConvert::ToLower(upper + 1, LocaleCode::vi_VN), upper + 1);
  }
}

// The std::string overloads work on UTF-8 text, not on single bytes, so a letter may change its
// length: the two-byte ı becomes the one-byte I, and i becomes the two-byte İ. A conversion in
// place, byte for byte, would fail here.
TEST(LocaleConvert, NarrowCaseConversion) {
  EXPECT_EQ(LocaleConvert::StrLwr(std::string("ÀÉÎ Straße"), LocaleCode::fr_FR), "àéî straße");
  EXPECT_EQ(LocaleConvert::StrUpr(std::string("ıi"), LocaleCode::tr_TR), "Iİ");
  EXPECT_EQ(LocaleConvert::StrUpr(std::string("привет"), LocaleCode::ru_RU), "ПРИВЕТ");
  EXPECT_EQ(LocaleConvert::StrLwr(std::wstring(L"ABC"), LocaleCode::en_US), L"abc");
  EXPECT_EQ(LocaleConvert::StrUpr(std::string(), LocaleCode::en_US), "");
}

// Malformed UTF-8 is dropped byte by byte; the text around it survives.
TEST(LocaleConvert, MalformedUtf8IsDropped) {
  struct Case {
    const char* aim;
    std::string in;
    std::string lower;
  };
  // In the truncated row the Z that cuts the sequence short must still be read as a letter of its
  // own, so only the bytes E2 82 go. The surrogate row encodes U+D800 and the row after it
  // 0x110000, the first value past the Unicode range. The last row passes a length because a
  // string built from a plain literal would end at the NUL.
  const Case kCases[] = {
      {"stray byte", std::string("A\xffZ"), "az"},
      {"lone continuation", std::string("A\x80Z"), "az"},
      {"truncated sequence before ASCII", std::string("A\xe2\x82Z"), "az"},
      {"truncated sequence at the end", std::string("AZ\xe2\x82"), "az"},
      {"overlong NUL", std::string("A\xc0\x80Z"), "az"},
      {"overlong slash", std::string("A\xe0\x80\xafZ"), "az"},
      {"surrogate", std::string("A\xed\xa0\x80Z"), "az"},
      {"above U+10FFFF", std::string("A\xf4\x90\x80\x80Z"), "az"},
      {"valid four-byte kept", std::string("A\xf0\x9f\x98\x80Z"), "a\xf0\x9f\x98\x80z"},
      {"embedded NUL kept", std::string("A\0Z", 3), std::string("a\0z", 3)},
  };
  for (Case const& k : kCases) {
    EXPECT_EQ(LocaleConvert::StrLwr(k.in, LocaleCode::en_US), k.lower) << k.aim;
  }
}

// A syllable becomes an initial byte from 0x82, a medial byte from 0x96 and, if it has one, a
// final byte from 0xAB. For 0xD7A3 the index is 11171, giving initial 18, medial 20 and final 27,
// so 94 AA C5. A jamo is one byte, 0xC8 plus its distance from 0x3131. Other characters are
// written as UTF-8, while zero, surrogates and values above 0x10FFFF give an empty string.
TEST(LocaleConvert, JasoOfOneCharacter) {
  EXPECT_EQ(LocaleConvert::ToJaso(0xAC00), "\x82\x96");
  EXPECT_EQ(LocaleConvert::ToJaso(0xD7A3), "\x94\xaa\xc5");
  EXPECT_EQ(LocaleConvert::ToJaso(0xAC01), "\x82\x96\xab");
  EXPECT_EQ(LocaleConvert::ToJaso(0x3131), "\xc8");
  EXPECT_EQ(LocaleConvert::ToJaso(0x3163), "\xfa");
  EXPECT_EQ(LocaleConvert::ToJaso(L'A'), "A");
  EXPECT_EQ(LocaleConvert::ToJaso(0x00E9), "\xc3\xa9");
  EXPECT_EQ(LocaleConvert::ToJaso(0), "");
  EXPECT_EQ(LocaleConvert::ToJaso(0xD800), "");
  EXPECT_EQ(LocaleConvert::ToJaso(0x110000), "");
}

// Every syllable, every jamo and ASCII survive the jaso form unchanged.
TEST(LocaleConvert, JasoRoundTripOfAllHangul) {
  std::wstring text;
  for (wchar_t c = 0xAC00; c <= 0xD7A3; ++c) {
    text.push_back(c);
    // Mixes in ASCII from space (0x20) to y (0x79), so that syllables with and without a final
    // byte are also followed by something other than Hangul.
    if (c % 7 == 0) text.push_back(static_cast<wchar_t>(L' ' + c % 90));
  }
  for (wchar_t c = 0x3131; c <= 0x3163; ++c) text.push_back(c);
  std::string const jaso = LocaleConvert::StrToJaso(text);
  EXPECT_EQ(LocaleConvert::JasoToStr(jaso), text);
  // The round trip alone would pass with any reversible coding, so this loop pins the bytes
  // themselves. There are 19 * 21 * 28 = 11172 syllables, and 588 is 21 * 28. Index 600 gives
  // initial 1, medial 0 and final 12, hence 83 96 B6.
  for (int s = 0; s < 11172; ++s) {
    int const initial = s / 588;
    int const medial = (s % 588) / 28;
    int const final = s % 28;
    std::string expected;
    expected.push_back(static_cast<char>(0x82 + initial));
    expected.push_back(static_cast<char>(0x96 + medial));
    // Final 0 means that the syllable has no final consonant, and it gets no byte. The first final
    // byte is therefore 0xAB, just past 0xAA, the last medial, which keeps the two ranges apart.
    if (final != 0) expected.push_back(static_cast<char>(0xAA + final));
    ASSERT_EQ(LocaleConvert::ToJaso(static_cast<wchar_t>(0xAC00 + s)), expected) << s;
  }
}

// Bytes that StrToJaso never produces in their position are dropped, and a
// syllable never reads beyond the end of the text.
TEST(LocaleConvert, MalformedJaso) {
  struct Case {
    const char* aim;
    std::string in;
    std::wstring out;
  };
  // Many literals are split in two because the letters A to F are hex digits and would otherwise
  // be read as part of the \x escape before them. The row that starts with a NUL needs its
  // explicit length of 5. When an initial is dropped, the byte after it is judged again on its
  // own: in 82 AB B the AB is then a final without a syllable and goes as well.
  const Case kCases[] = {
      {"initial as the last byte", std::string("A\x82"), L"A"},
      {"initial before ASCII",
       std::string("\x82"
                   "A"),
       L"A"},
      {"initial before a non-medial byte",
       std::string("\x82\xab"
                   "B"),
       L"B"},
      {"medial out of place",
       std::string("\x96"
                   "C"),
       L"C"},
      {"final out of place",
       std::string("\xab"
                   "D"),
       L"D"},
      {"unused bytes 0x00 0x80 0x81 0x95",
       std::string("\0\x80\x81\x95"
                   "E",
                   5),
       L"E"},
      {"initial byte 0xC7 is not an initial",
       std::string("\xc7\x96"
                   "F"),
       L"F"},
      {"syllable then final-range byte at end", std::string("\x82\x96\xab"), L"\uAC01"},
      {"jamo bytes up to 0xFF", std::string("\xc8\xfa\xff"), L"\u3131\u3163\u3168"},
  };
  for (Case const& k : kCases) EXPECT_EQ(LocaleConvert::JasoToStr(k.in), k.out) << k.aim;
}

// The locale name selects the byte form, and the match is exact: only the two spellings in the
// first loop give jaso, while a different case, a hyphen or a trailing space falls back to UTF-8.
TEST(LocaleConvert, NarrowAndWidenByLocale) {
  std::wstring const text = L"A\uAC00\u3131\u00E9";
  // Korean: jaso bytes, in both accepted spellings.
  for (const char* korean : {"ko_KR", "ko_kr"}) {
    EXPECT_EQ(LocaleConvert::Narrow(text, korean), "A\x82\x96\xc8\xc3\xa9");
    // The input leaves out the C3 A9 of é, because in jaso text those values lie in the final and
    // medial ranges.
    EXPECT_EQ(LocaleConvert::Widen("A\x82\x96\xc8", korean), L"A\uAC00\u3131");
  }
  // Every other locale code, and any other spelling of Korean: UTF-8.
  std::vector<std::string> others = {"KO_KR", "ko-KR", "Ko_KR", "", "ko", "ko_KR ", "\xff"};
  // Adds the name of every other locale, so a new locale code is expected to use UTF-8 unless this
  // test is changed.
  for (int i = 0; i < LocaleCode::kNumCodes; ++i) {
    if (i != LocaleCode::ko_KR) others.push_back(Locale::GetString(static_cast<Code>(i)));
  }
  for (std::string const& locale : others) {
    std::string const narrow = LocaleConvert::Narrow(text, locale);
    EXPECT_EQ(narrow, "A\xea\xb0\x80\xe3\x84\xb1\xc3\xa9") << locale;
    EXPECT_EQ(LocaleConvert::Widen(narrow, locale), text) << locale;
  }
  // Malformed UTF-8 is dropped on the way in (the byte after a truncated
  // sequence survives), invalid code points on the way out.
  EXPECT_EQ(LocaleConvert::Widen("a\xe2\x82"
                                 "b\xff",
                                 "en_US"),
            L"ab");
  EXPECT_EQ(LocaleConvert::Narrow(std::wstring(1, static_cast<wchar_t>(0xD800)) + L"z", "en_US"),
            "z");
}

}  // namespace
}  // namespace varnel
