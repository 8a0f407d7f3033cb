// Locale tables: every row looked up both ways, the alphabets checked against
// glibc's Unicode case mapping, and the lazily built letter sets.

#include <clocale>
#include <cwctype>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/locale/encoding_utf.hpp>

#include "hwr/src/base/common/locale_code.h"

namespace varnel {
namespace {

using Code = LocaleCode::IsoCode;

// With glibc wchar_t holds a full code point, so one letter is one element and the sizes and
// offsets used below count letters.
std::wstring W(std::string const& utf8) { return boost::locale::conv::utf_to_utf<wchar_t>(utf8); }

// One expected table row. The sets are written as sequences, and order and repeats count: the
// Spanish rows list some symbols twice, and the tests compare whole strings.
struct Row {
  // Must equal the row's position in kRows, because the option test picks its row text by code.
  // HasOneRowPerCode holds the table to it.
  int code;
  const char* text;
  const char* formal_name;
  // Upper-case alphabet as UTF-8, "A-Z" standing for the 26 basic letters.
  const char* upper;
  // Symbols after the 30 ASCII punctuation characters, as UTF-8.
  const char* symbols;
};

// The locale list as published for the engine's users.
const Row kRows[] = {
    {0, "ar_AE", "Arabic(United Arab Emirates)", "", ""},
    {1, "af_ZA", "Afrikaans(South Africa)", "A-ZÁÄÈÉÊËÍÎÏÓÔÖÚÛÜ", "~„"},
    {2, "az_AZ", "Azerbaijani(Azerbaijan)", "A-ZÇÖÜĞİŞƏ", "«»₼"},
    {3, "be_BY", "Belarusian(Belarus)", "A-ZАБВГДЕЁЖЗІЙКЛМНОПРСТУЎФХЦЧШЫЬЭЮЯ", ""},
    {4, "bg_BG", "Bulgarian(Bulgaria)", "A-ZАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЬЮЯ", "«»„"},
    {5, "bn_BD", "Bengali(Bangladesh)", "", ""},
    {6, "ca_ES", "Catalan(Spain)", "A-ZÀÈÉÍÏÒÓÚÜÇĿÑ", "«»€"},
    {7, "cs_CZ", "Czech(Czech Republic)", "A-ZÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ", "«»„°"},
    {8, "da_DK", "Danish(Denmark)", "A-ZÅÆÉØ", "«»"},
    {9, "de_AT", "German(Austria)", "A-ZÄÖÜ", "„€«»"},
    {10, "de_DE", "German(Germany)", "A-ZÄÖÜ", "„€«»"},
    {11, "el_GR", "Greek(Greece)", "", "«»€"},
    {12, "en_AS", "English(American Samoa)", "A-Z", ""},
    {13, "en_UK", "English(United Kingdom)", "A-Z", "€£"},
    {14, "en_US", "English(United States)", "A-Z", ""},
    {15, "en_CA", "English(Canada)", "A-Z", ""},
    {16, "es_ES", "Spanish(Spain)", "A-ZÁÉÍÑÓÚÜ", "¡«»¿€₧¡¿"},
    {17, "es_MX", "Spanish(Mexico)", "A-ZÁÉÍÑÓÚÜ", "¡«»¿€¡¿"},
    {18, "et_EE", "Estonian(Estonia)", "A-ZÄÕÖÜŠŽ", "«»„€"},
    {19, "eu_ES", "Basque(Spain)", "A-ZÑÜŔ", "«»€"},
    {20, "fa_IR", "Persian(Iran)", "", ""},
    {21, "fi_FI", "Finnish(Finland)", "A-ZÅÄÖ", "€»"},
    {22, "fj_FJ", "Fijian(Republic of Fiji)", "", ""},
    {23, "fr_FR", "French(France)", "A-ZÀÂÇÈÉÊËÎÏÔÙÛÜ", "«»°₣€"},
    {24, "ga_IE", "Irish(Ireland)", "A-ZÁÉÍÓÚ", "„€"},
    {25, "gl_ES", "Galician(Spain)", "A-ZÁÉÍÑÓÚÜ", "«»₧€"},
    {26, "he_IL", "Hebrew(Israel)", "", "₪"},
    {27, "hi_IN", "Hindi(India)", "", ""},
    {28, "hr_HR", "Croatian(Croatia)", "A-ZČĆĐŠŽ", "«»„"},
    {29, "hu_HU", "Hungarian(Hungary)", "A-ZÁÉÍÓÖŐÚÜŰ", "«»°„"},
    {30, "id_ID", "Indonesian(Indonesia)", "A-Z", ""},
    {31, "is_IS", "Icelandic(Iceland)", "A-ZÁÐÉÍÓÚÝÞÆÖ", "„"},
    {32, "it_IT", "Italian(Italy)", "A-ZÀÈÉÌÒÙ", "«»€₤"},
    {33, "ja_JP", "Japanese(Japan)", "", ""},
    {34, "kk_KZ", "Kazakh(Cyrillic, Kazakhstan)", "A-ZАӘБВГҒДЕЁЖЗИЙКҚЛМНҢОӨПРСТУҰҮФХҺЦЧШЩЪЫІЬЭЮЯ",
     "«»₸"},
    {35, "ko_KR", "Korean(South Korea)", "A-ZABCDEFGHIJKLMNOPQRSTUVWXYZÇË", ""},
    {36, "lt_LT", "Lithuanian(Lithuania)", "A-ZĄČĖĘĮŠŪŲŽ", ""},
    {37, "lv_LV", "Latvian(Latvia)", "A-ZĀČĒĢĪĶĻŅŠŪŽ", "«»„€"},
    {38, "mi_NZ", "Maori(New Zealand)", "", ""},
    {39, "mk_MK", "Macedonian(Macedonia)", "A-ZАБВГДЃЕЀЖЗЅИЍЈКЛЉМНЊОПРСТЌУФХЦЧЏШ", ""},
    {40, "mn_MN", "Mongolian(Mongolia)", "A-ZАБВГДЕЁЖЗИЙКЛМНОӨПРСТУҮФХЦЧШЩЪЫЬЭЮЯ", "«»₮"},
    {41, "ms_MY", "Malay(Malaysia)", "A-Z", ""},
    {42, "nl_BE", "Dutch(Belgium)", "A-ZÀÁÂÄÇÈÉÊËÌÍÎÏÑÒÓÔÖÙÚÛÜ", "€„"},
    {43, "nl_NL", "Dutch(Netherlands)", "A-ZÀÁÂÄÈÉÊËÌÍÎÏÒÓÔÖÙÚÛÜ", "€ƒ"},
    {44, "nb_NO", "Norwegian Bokmal(Norway)", "A-ZÅÆÉØ", "«»„"},
    {45, "nn_NO", "Norwegian Nynorsk(Norway)", "A-ZÅÆÉØ", "«»"},
    {46, "om_KE", "Oromo(Kenya)", "", ""},
    {47, "pl_PL", "Polish(Poland)", "A-ZĄĆĘŁŃÓŚŹŻ", "«»°„"},
    {48, "pt_BR", "Portuguese(Brazil)", "A-ZÁÂÃÀÇÉÊÍÓÔÕÒÚÜ", "«»€"},
    {49, "pt_PT", "Portuguese(Portugal)", "A-ZÁÂÃÀÇÉÊÍÓÔÕÒÚ", "«»€"},
    {50, "ro_RO", "Romanian(Romania)", "A-ZÂÎĂŞȚ", "«»„°"},
    {51, "ru_RU", "Russian(Russia)", "A-ZАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ", "«»"},
    {52, "sk_SK", "Slovak(Slovakia)", "A-ZÁÄČĎÉÍĹĽŇÓÔŔŠŤÚÝŽ", "«»„€"},
    {53, "sl_SI", "Slovenian(Slovenia)", "A-ZČŠŽ", "«»„€"},
    {54, "sq_AL", "Albanian(Albania)", "A-ZÇË", "„"},
    {55, "sr_RS", "Serbian(Serbia)", "A-ZĐĆŠŽČ", "«»„"},
    {56, "ss_ZA", "Swati(Kingdom of Swaziland)", "", ""},
    {57, "st_ZA", "Sotho(South Africa)", "", ""},
    {58, "sv_SE", "Swedish(Sweden)", "A-ZÅÄÉÖÜ", "«»"},
    {59, "sw_KE", "Swahili(Kenya)", "", ""},
    {60, "th_TH", "Thai(Thailand)", "", ""},
    {61, "to_TO", "Tongan(Tonga)", "", ""},
    {62, "tr_TR", "Turkish(Turkey)", "A-ZÇĞIİÖŞÜ", "°₺«»"},
    {63, "tt_RU", "Tatar(Russia)", "A-ZАӘБВГДЕЁЖҖЗИЙКЛМНҢОӨПРСТУҮФХҺЦЧШЩЪЫЬЭЮЯ", ""},
    {64, "ty_PF", "Tahiti(French Polynesia Tahiti)", "", ""},
    {65, "uk_UA", "Ukrainian(Ukraine)", "A-ZЄІЇҐАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЬЮЯ", ""},
    {66, "ur_PK", "Urdu(Pakistan)", "", ""},
    {67, "vi_VN", "Vietnamese(Vietnam)",
     "A-ZÀÁÂÃÈÉÊÌÍÒÓÔÕÙÚÝĂĐĨŨƠƯẠẢẤẦẨẪẬẮẰẲẴẶẸẺẼẾỀỂỄỆỈỊỌỎỐỒỔỖỘỚỜỞỠỢỤỦỨỪỬỮỰỲỴỶỸ", "₫"},
    {68, "xh_ZA", "Xhosa(South Africa)", "", ""},
    {69, "zh_CN", "Chinese(China)", "", ""},
    {70, "zh_HK", "Chinese(Hong Kong)", "", ""},
    {71, "zh_TW", "Chinese(Taiwan)", "", ""},
    {72, "zu_ZA", "Zulu(South Africa)", "", ""},
};

std::wstring ExpandUpper(std::string const& spec) {
  // An empty spec fails this comparison without reading past its end and converts to an empty
  // alphabet. Otherwise the first three bytes are plain ASCII, so cutting there cannot split a
  // UTF-8 sequence. "A-ZÄÖÜ" becomes 26 + 3 = 29 letters.
  if (spec.compare(0, 3, "A-Z") != 0) return W(spec);
  std::wstring out;
  for (wchar_t c = L'A'; c <= L'Z'; ++c) out.push_back(c);
  return out + W(spec.substr(3));
}

// Thirty of the 32 ASCII punctuation characters; the backquote and the vertical bar are left out.
// Each locale's symbol set starts with these in this order, including locales whose alphabet is
// empty.
const std::wstring kBaseSymbols = L"!\"#$%&'()*+,-./:;<=>?@[\\]^_{}~";

TEST(LocaleTable, HasOneRowPerCode) {
  // An assertion that ends the test, since the loop would read past kRows if the enumeration had
  // grown without a new row here.
  ASSERT_EQ(sizeof(kRows) / sizeof(kRows[0]), static_cast<size_t>(LocaleCode::kNumCodes));
  for (int i = 0; i < LocaleCode::kNumCodes; ++i) EXPECT_EQ(kRows[i].code, i);
}

TEST(LocaleTable, CodeAndTextBothWaysForEveryRow) {
  for (Row const& row : kRows) {
    Code const code = static_cast<Code>(row.code);
    EXPECT_EQ(Locale::GetIsoCode(row.text), code) << row.text;
    EXPECT_EQ(Locale::GetString(code), row.text);
    EXPECT_EQ(Locale::GetFormalName(code), row.formal_name);
    EXPECT_EQ(Locale::GetString(Locale::GetIsoCode(row.text)), row.text);
  }
  // The loop works on numbers taken from the table, so it would not notice an enumerator whose
  // name had moved to another number. These checks tie a few names to their rows.
  EXPECT_EQ(Locale::GetString(LocaleCode::en_UK), "en_UK");
  EXPECT_EQ(Locale::GetFormalName(LocaleCode::zu_ZA), "Zulu(South Africa)");
  EXPECT_EQ(Locale::GetFormalName(LocaleCode::be_BY), "Belarusian(Belarus)");
}

TEST(LocaleTable, UnknownTextIsNoLocale) {
  // The entry with the NUL passes its length, 7, explicitly. Built from the bare literal, the
  // string would end at the NUL and become the valid "ko_KR", and the case would test nothing.
  const std::string kBad[] = {
      "ko_kr",  // case differs
      "KO_KR",
      "ko-KR",  // other spellings
      "",       // empty
      "en_GB",  // not in the list (the list says en_UK)
      " ko_KR",
      "ko_KR ",                    // surrounding blanks
      std::string("ko_KR\0x", 7),  // embedded NUL
      "ko",
      "ko_KR_x",               // prefix and extension
      std::string(4096, 'a'),  // long garbage
      "\xff\xfe",              // not UTF-8
  };
  for (std::string const& text : kBad) {
    EXPECT_EQ(Locale::GetIsoCode(text), LocaleCode::kNoLocale) << text;
  }
}

TEST(LocaleTable, UpperAlphabetsAndSymbolsAsPublished) {
  for (Row const& row : kRows) {
    Code const code = static_cast<Code>(row.code);
    EXPECT_EQ(Locale::GetUpperCodeSet(code), ExpandUpper(row.upper)) << row.text;
    EXPECT_EQ(Locale::GetSymbolSet(code), kBaseSymbols + W(row.symbols)) << row.text;
  }
  // 54 is the basic alphabet twice, 26 + 26, plus the two accented letters at the end of the row.
  EXPECT_EQ(Locale::GetUpperCodeSet(LocaleCode::ko_KR).size(), 54u);
}

// The lower-case alphabet is the upper-case one through the Unicode simple
// lower-case mapping (glibc's towlower is the reference), except for the
// documented German, Azerbaijani, Turkish and Korean sets.
TEST(LocaleTable, LowerAlphabetsFollowUnicodeCaseMapping) {
  // In the "C" locale towlower would change ASCII letters only, leaving the expected sets half in
  // upper case. The setting belongs to the whole process, so it is put back at the end of the
  // test.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (Row const& row : kRows) {
    Code const code = static_cast<Code>(row.code);
    std::wstring const& upper = Locale::GetUpperCodeSet(code);
    std::wstring expected;
    // Maps letter by letter, so the result has the length and order of the upper-case set. The
    // cases below rely on that when they insert or replace at a position.
    for (wchar_t c : upper) expected.push_back(static_cast<wchar_t>(std::towlower(c)));
    switch (code) {
      case LocaleCode::de_AT:
      case LocaleCode::de_DE:
        // The sharp s has no partner in the upper-case row, so mapping cannot produce it. It goes
        // in at position 26, right behind z, which makes the German set 26 + 1 + 3 = 30 letters
        // long.
        expected.insert(26, 1, 0x00DF);
        break;
      case LocaleCode::az_AZ:
        expected[upper.find(0x0130)] = 0x0131;
        break;
      case LocaleCode::tr_TR:
        expected = W("abcdefghijklmnopqrstuvwxyzçğıiöşü");
        break;
      case LocaleCode::ko_KR:
        // Not a mapping of the upper-case set at all: the basic alphabet twice and then 22
        // accented letters, 26 + 26 + 22 = 74, against 54 upper-case ones.
        expected =
            W("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"
              "àáâäçèéêëìíîïñòóôöùúûü");
        break;
      default:
        break;
    }
    EXPECT_EQ(Locale::GetLowerCodeSet(code), expected) << row.text;
  }
  EXPECT_EQ(Locale::GetLowerCodeSet(LocaleCode::de_DE).size(), 30u);
  EXPECT_EQ(Locale::GetLowerCodeSet(LocaleCode::ko_KR).size(), 74u);
  EXPECT_TRUE(Locale::GetUpperCodeSet(LocaleCode::el_GR).empty());
  std::setlocale(LC_CTYPE, "C");
}

TEST(LocaleTable, DefaultOptions) {
  struct Special {
    Code code;
    int option;
  };
  const Special kSpecial[] = {
      {LocaleCode::ar_AE, 0x460},   {LocaleCode::fa_IR, 0x460},   {LocaleCode::ur_PK, 0x460},
      {LocaleCode::bn_BD, 0x6c},    {LocaleCode::he_IL, 0x860},   {LocaleCode::hi_IN, 0x1060},
      {LocaleCode::ja_JP, 0x16060}, {LocaleCode::ko_KR, 0x80ef},  {LocaleCode::sr_RS, 0x363},
      {LocaleCode::tt_RU, 0x363},   {LocaleCode::th_TH, 0x7c},    {LocaleCode::zh_CN, 0xe0063},
      {LocaleCode::zh_HK, 0xe0063}, {LocaleCode::zh_TW, 0xa0063},
  };
  for (int i = 0; i < LocaleCode::kNumCodes; ++i) {
    // The value for a locale that is not listed above. Fourteen codes are listed, so the other 59
    // of the 73 must give it.
    int expected = 0x63;
    for (Special const& s : kSpecial) {
      if (s.code == i) expected = s.option;
    }
    EXPECT_EQ(static_cast<int>(Locale::GetDefaultOption(static_cast<Code>(i))), expected)
        << kRows[i].text;
  }
}

TEST(LocaleTable, OutOfRangeCodesGiveEmptySets) {
  // The last valid code is 72, so 73 is the first one outside. The smallest int is written as a
  // subtraction because 2147483648 does not fit an int, and it also covers range checks that
  // forget negative values.
  const int kOutside[] = {73, 74, 1000, -1, -2147483647 - 1};
  for (int value : kOutside) {
    Code const code = static_cast<Code>(value);
    EXPECT_TRUE(Locale::GetUpperCodeSet(code).empty()) << value;
    EXPECT_TRUE(Locale::GetLowerCodeSet(code).empty()) << value;
    EXPECT_TRUE(Locale::GetSymbolSet(code).empty()) << value;
    EXPECT_TRUE(Locale::GetCodeSet(code).empty()) << value;
    // Table reads outside the table are refused rather than read past it.
    EXPECT_TRUE(Locale::GetString(code).empty()) << value;
    EXPECT_TRUE(Locale::GetFormalName(code).empty()) << value;
    // Zero, and not the 0x63 of an ordinary locale, so a caller can tell a refused code from a
    // locale with the usual options.
    EXPECT_EQ(static_cast<int>(Locale::GetDefaultOption(code)), 0) << value;
  }
}

TEST(LocaleTable, KoreanLetterSet) {
  // Bound as a reference because the last check compares addresses; a copy would have an address
  // of its own.
  std::wstring const& set = Locale::GetCodeSet(LocaleCode::ko_KR);
  // The parts lie one behind the other: 54 upper-case letters, 74 lower-case ones from 54, 51 jamo
  // from 128 and 11172 syllables from 179, in all 11351. A change to one part shifts the offsets
  // of those behind it. The syllables are the Unicode block that begins at U+AC00, 19 * 21 * 28 of
  // them.
  ASSERT_EQ(set.size(), 11351u);
  EXPECT_EQ(set.substr(0, 54), Locale::GetUpperCodeSet(LocaleCode::ko_KR));
  EXPECT_EQ(set.substr(54, 74), Locale::GetLowerCodeSet(LocaleCode::ko_KR));
  EXPECT_EQ(set.substr(128, 51), LocaleCodeSetHangul::kLocaleCodeSetJamo);
  for (int i = 0; i < 11172; ++i) ASSERT_EQ(set[179 + i], static_cast<wchar_t>(0xAC00 + i));
  // Built once and shared: the same object on every call.
  EXPECT_EQ(&Locale::GetCodeSet(LocaleCode::ko_KR), &set);
}

TEST(LocaleTable, LetterSetIsUpperThenLower) {
  for (int i = 0; i < LocaleCode::kNumCodes; ++i) {
    // Korean is left out because its set goes on with jamo and syllables after the two alphabets,
    // as the test above checks.
    if (i == LocaleCode::ko_KR) continue;
    Code const code = static_cast<Code>(i);
    EXPECT_EQ(Locale::GetCodeSet(code),
              Locale::GetUpperCodeSet(code) + Locale::GetLowerCodeSet(code));
  }
  EXPECT_TRUE(Locale::GetCodeSet(LocaleCode::ar_AE).empty());
}

TEST(LocaleTable, HangulJamoSets) {
  std::wstring const& jamo = LocaleCodeSetHangul::kLocaleCodeSetJamo;
  ASSERT_EQ(jamo.size(), 51u);
  // The jamo run without a gap from U+3131 to U+3163. The first 30 are the consonants, up to
  // U+314E, and the remaining 21 the vowels, so both smaller sets are plain slices of this one.
  for (size_t i = 0; i < jamo.size(); ++i) EXPECT_EQ(jamo[i], static_cast<wchar_t>(0x3131 + i));
  EXPECT_EQ(LocaleCodeSetHangul::kLocaleCodeSetConsonant, jamo.substr(0, 30));
  EXPECT_EQ(LocaleCodeSetHangul::kLocaleCodeSetVowel, jamo.substr(30));
}

TEST(LocaleTable, JasoByteCodesAvoidReservedBytes) {
  std::set<unsigned> used;
  for (unsigned i = 0; i < 19; ++i) EXPECT_EQ(LocaleCodeSetHangul::kChosungCode[i], 0x82 + i);
  for (unsigned i = 0; i < 21; ++i) EXPECT_EQ(LocaleCodeSetHangul::kJungsungCode[i], 0x96 + i);
  // Entry 0 stands apart from the run. By the formula it would be 0xAA, which is already the last
  // of the 21 codes that start at 0x96, so the two tables would collide.
  EXPECT_EQ(LocaleCodeSetHangul::kJongsungCode[0], 0u);
  for (unsigned i = 1; i < 28; ++i) EXPECT_EQ(LocaleCodeSetHangul::kJongsungCode[i], 0xAA + i);
  for (unsigned i = 0; i < 51; ++i) EXPECT_EQ(LocaleCodeSetHangul::kJamoCode[i], 0xC8 + i);
  for (unsigned v : LocaleCodeSetHangul::kChosungCode) used.insert(v);
  for (unsigned v : LocaleCodeSetHangul::kJungsungCode) used.insert(v);
  for (unsigned v : LocaleCodeSetHangul::kJongsungCode) used.insert(v);
  for (unsigned v : LocaleCodeSetHangul::kJamoCode) used.insert(v);
  // The four tables fill 0x82 to 0x94, 0x96 to 0xAA, 0xAB to 0xC5 and 0xC8 to 0xFA, plus the
  // single 0. The bytes listed here lie in the gaps and around the edges, so lengthening a table
  // by one code would hit one of them or its neighbour.
  for (unsigned reserved : {0x80u, 0x81u, 0x95u, 0xC6u, 0xC7u, 0xFBu, 0xFFu}) {
    EXPECT_EQ(used.count(reserved), 0u) << reserved;
  }
}

// First use from many threads at once: every thread sees the complete caches.
TEST(LocaleTable, CachesFillOnceUnderConcurrentFirstUse) {
  std::vector<std::thread> threads;
  threads.reserve(8);
  // Each thread writes only to the slot with its own number and the slots are read after the
  // joins, so the vectors need no lock. They get their full size up front because growing them
  // while threads run would move the slots.
  std::vector<size_t> sizes(8);
  std::vector<int> codes(8);
  for (int t = 0; t < 8; ++t) {
    // The loop variable is captured by value; by reference, a thread could see a later number and
    // write to the wrong slot.
    threads.emplace_back([t, &sizes, &codes] {
      sizes[t] = Locale::GetCodeSet(LocaleCode::vi_VN).size();
      codes[t] = Locale::GetIsoCode("zh_TW");
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) {
    // Vietnamese has as many lower-case letters as upper-case ones, so a complete letter set is
    // twice the upper-case size. A thread that saw a half-filled cache would report less.
    EXPECT_EQ(sizes[t], Locale::GetUpperCodeSet(LocaleCode::vi_VN).size() * 2);
    EXPECT_EQ(codes[t], LocaleCode::zh_TW);
  }
}

}  // namespace
}  // namespace varnel
