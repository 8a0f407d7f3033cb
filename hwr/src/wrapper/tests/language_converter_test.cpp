// Language conversion: both tables against the published list, and the
// choice of locale, option bits and file suffix.
#include "hwr/src/wrapper/src/language_converter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "hwr/src/base/common/locale_code.h"

namespace {

using varnel::LocaleCode;
using varnel::hwr::LanguageConverter;

// Compares the converter's tables with copies written out here, then checks the calls that use
// them. Find and Convert are tested alone first; Run is then tested as a whole, from lists of
// languages and types to a locale, option bits and a file suffix. Identifiers and masks are kept
// as plain integers and cast at the call, so values without a table entry can be tried too.
struct LanguageRow {
  int language;
  // Numbered differently from `language`: identifier 0 is locale 14, while locale 0 belongs to
  // identifier 106.
  int iso_code;
  const char* locale;
};

// The interface's language list: identifier, engine locale number, locale text.
constexpr LanguageRow kLanguages[] = {
    {0, 14, "en_US"},   {1, 13, "en_UK"},   {2, 15, "en_CA"},   {3, 54, "sq_AL"},
    {4, 9, "de_AT"},    {5, 19, "eu_ES"},   {6, 6, "ca_ES"},    {7, 28, "hr_HR"},
    {8, 7, "cs_CZ"},    {9, 8, "da_DK"},    {10, 43, "nl_NL"},  {11, 18, "et_EE"},
    {12, 21, "fi_FI"},  {13, 23, "fr_FR"},  {14, 16, "es_ES"},  {15, 17, "es_MX"},
    {16, 29, "hu_HU"},  {17, 31, "is_IS"},  {18, 32, "it_IT"},  {19, 37, "lv_LV"},
    {20, 36, "lt_LT"},  {21, 44, "nb_NO"},  {22, 47, "pl_PL"},  {23, 49, "pt_PT"},
    {24, 48, "pt_BR"},  {25, 50, "ro_RO"},  {26, 52, "sk_SK"},  {27, 53, "sl_SI"},
    {28, 58, "sv_SE"},  {29, 62, "tr_TR"},  {30, 67, "vi_VN"},  {31, 3, "be_BY"},
    {32, 4, "bg_BG"},   {33, 11, "el_GR"},  {34, 34, "kk_KZ"},  {35, 39, "mk_MK"},
    {36, 40, "mn_MN"},  {37, 51, "ru_RU"},  {38, 65, "uk_UA"},  {39, 55, "sr_RS"},
    {40, 63, "tt_RU"},  {41, 22, "fj_FJ"},  {42, 38, "mi_NZ"},  {43, 12, "en_AS"},
    {44, 64, "ty_PF"},  {45, 61, "to_TO"},  {46, 46, "om_KE"},  {47, 57, "st_ZA"},
    {48, 59, "sw_KE"},  {49, 56, "ss_ZA"},  {50, 68, "xh_ZA"},  {51, 72, "zu_ZA"},
    {52, 30, "id_ID"},  {53, 41, "ms_MY"},  {54, 25, "gl_ES"},  {55, 10, "de_DE"},
    {56, 24, "ga_IE"},  {57, 1, "af_ZA"},   {58, 45, "nn_NO"},  {59, 42, "nl_BE"},
    {60, 2, "az_AZ"},   {101, 35, "ko_KR"}, {102, 69, "zh_CN"}, {103, 71, "zh_TW"},
    {104, 70, "zh_HK"}, {105, 33, "ja_JP"}, {106, 0, "ar_AE"},  {107, 20, "fa_IR"},
    {108, 66, "ur_PK"}, {109, 27, "hi_IN"}, {110, 5, "bn_BD"},  {111, 26, "he_IL"},
    {112, 60, "th_TH"},
};

// {option bits, type mask}, in table order.
constexpr std::pair<int, unsigned int> kTypes[] = {
    {0x1, 0x2},        {0x2, 0x4},       {0x4, 0x8},       {0x8, 0x10},       {0x8000, 0x80000},
    {0x80, 0x100000},  {0x20, 0x40},     {0x40, 0x80},     {0x10, 0x20},      {0x2000, 0x100},
    {0x4000, 0x200},   {0x10000, 0x400}, {0x20000, 0x800}, {0x80000, 0x1000}, {0x40000, 0x2000},
    {0x100, 0x4000},   {0x200, 0x8000},  {0x400, 0x10000}, {0x800, 0x20000},  {0x1000, 0x40000},
    {0x1000, 0x40000},
};

TEST(LanguageTable, HoldsExactlyThePublishedLanguages) {
  ASSERT_EQ(73, LanguageConverter::kSizeLanguageTable);
  ASSERT_EQ(73u, std::size(kLanguages));
  // Collects the locale numbers to show that no two languages share one: 73 distinct integers with
  // least 0 and greatest 72 must be exactly 0 to 72.
  std::set<int> iso_codes;
  for (const LanguageRow& row : kLanguages) {
    SCOPED_TRACE(row.language);
    const auto* entry = LanguageConverter::Find(static_cast<INKORA_LANG>(row.language));
    // Asserted because the lines below dereference the entry.
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(row.language, static_cast<int>(entry->language));
    EXPECT_EQ(row.iso_code, static_cast<int>(entry->iso_code));
    EXPECT_EQ(row.locale, varnel::Locale::GetString(entry->iso_code));
    // The table itself adds no option bits and no suffix, so what Run reports must come from the
    // types and the ink type.
    EXPECT_EQ(0, entry->option);
    EXPECT_EQ("", entry->suffix);
    iso_codes.insert(row.iso_code);
  }
  // Every locale 0..72 once.
  EXPECT_EQ(73u, iso_codes.size());
  EXPECT_EQ(0, *iso_codes.begin());
  EXPECT_EQ(72, *iso_codes.rbegin());
}

TEST(LanguageTable, UnknownIdentifiersAreNotFound) {
  // Identifiers run from 0 to 60 and from 101 to 112. The values tried lie below, between and
  // above these ranges, several right at their edges.
  for (int language : {-1, 61, 62, 99, 100, 113, 200}) {
    EXPECT_EQ(nullptr, LanguageConverter::Find(static_cast<INKORA_LANG>(language))) << language;
  }
}

TEST(TypeTable, HoldsThePublishedPairsInOrder) {
  // The 21 rows hold 20 different pairs, as {0x1000, 0x40000} stands there twice.
  ASSERT_EQ(21, LanguageConverter::kSizeTypeTable);
  for (int i = 0; i < LanguageConverter::kSizeTypeTable; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kTypes[i].first, LanguageConverter::kTypeTable[i].option);
    EXPECT_EQ(kTypes[i].second, static_cast<unsigned int>(LanguageConverter::kTypeTable[i].type));
  }
}

// 0x6 is 0x2 | 0x4, whose rows give 0x1 and 0x2, so the result is 0x3. Bits without a row, such as
// 0x1 and 0x200000, add nothing. The repeated row does no harm because bits are ORed: 0x40000
// gives 0x1000, where adding would give 0x2000.
TEST(Convert, OrsTheOptionBitsOfEveryMatchingPair) {
  const struct {
    unsigned int type;
    int options;
  } cases[] = {
      {0x40000, 0x1000},
      {0x1, 0},
      {0x200000, 0},
      {0x6, 0x3},
      {0x0, 0},
      {0x100000, 0x80},
      {0x80000, 0x8000},
      {0xFFC00000u, 0},
      // All type bits together give every option bit of the table.
      {0x1FFFFE, 0x1 | 0x2 | 0x4 | 0x8 | 0x8000 | 0x80 | 0x20 | 0x40 | 0x10 | 0x2000 | 0x4000 |
                     0x10000 | 0x20000 | 0x80000 | 0x40000 | 0x100 | 0x200 | 0x400 | 0x800 |
                     0x1000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.options, LanguageConverter::Convert(static_cast<INKORA_TYPE>(c.type)))
        << std::hex << c.type;
  }
}

// One call of Run with its expected results. `languages` and `types` are parallel: the type at an
// index belongs to the language at that index.
struct RunCase {
  // Becomes part of the test's name, so it must be unique and hold only letters and digits.
  const char* name;
  std::vector<int> languages;
  std::vector<unsigned int> types;
  int ink_type;
  bool chosen;
  // 74 is expected when no language is known; it lies outside the table's locale numbers 0 to 72.
  int iso_code;
  int options;
  const char* suffix;
};

class RunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunTest, ChoosesLocaleOptionsAndSuffix) {
  const RunCase& c = GetParam();
  std::vector<INKORA_LANG> languages;
  std::vector<INKORA_TYPE> types;
  for (int l : c.languages) languages.push_back(static_cast<INKORA_LANG>(l));
  for (unsigned int t : c.types) types.push_back(static_cast<INKORA_TYPE>(t));
  // Starts at locale 0, and the options at -1, values that no case expects. Run therefore has to
  // write both outputs, even when it returns false.
  LocaleCode::IsoCode iso_code = LocaleCode::ar_AE;
  int options = -1;
  std::string suffix;
  EXPECT_EQ(c.chosen,
            LanguageConverter::Run(languages, types, c.ink_type, &iso_code, &options, &suffix));
  EXPECT_EQ(c.iso_code, static_cast<int>(iso_code));
  EXPECT_EQ(c.options, options);
  EXPECT_EQ(c.suffix, suffix);
}

// The first known language fixes the locale, and only entries of that language add options. In
// OtherLanguageAddsNothing, language 13 gives locale 23, and its types 0x2 and 0x8 give 0x1 | 0x4
// = 0x5, while the 0x4 of language 0 is left out. Ink type 0 gives "_sp" for English and
// Indonesian, "_single" for Vietnamese and nothing for French. For Korean, type 0x100000 gives
// "_zh" with ink type 0 as well as 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunTest,
    ::testing::Values(
        RunCase{"Empty", {}, {}, 2, false, 74, 0, ""},
        RunCase{"OnlyUnknown", {61, 100}, {0x2, 0x4}, 2, false, 74, 0, ""},
        RunCase{"FirstKnownDecides", {0, 101}, {0x2, 0x4}, 2, true, 14, 0x1, ""},
        RunCase{"EnglishSingleInkType0", {0, 101}, {0x2, 0x4}, 0, true, 14, 0x1, "_sp"},
        RunCase{"KoreanZh", {101, 101}, {0x100000, 0x2}, 2, true, 35, 0x81, "_zh"},
        // An empty suffix is chosen again at every entry of the locale.
        RunCase{"KoreanZhFromLaterEntry", {101, 101}, {0x2, 0x100000}, 2, true, 35, 0x81, "_zh"},
        // A suffix once set stays: a later ink-type rule cannot replace "_zh".
        RunCase{"KoreanZhKept", {101, 101}, {0x100000, 0x0}, 0, true, 35, 0x80, "_zh"},
        RunCase{"VietnameseSingle", {30}, {0x2}, 0, true, 67, 0x1, "_single"},
        RunCase{"VietnameseInkType1", {30}, {0x2}, 1, true, 67, 0x1, ""},
        RunCase{"VietnameseInkType2", {30}, {0x2}, 2, true, 67, 0x1, ""},
        RunCase{"IndonesianSp", {52}, {0x0}, 0, true, 30, 0, "_sp"},
        RunCase{"UnknownFirstSkipped", {61, 105, 105}, {0x2, 0x40, 0x80}, 2, true, 33, 0x60, ""},
        RunCase{"OtherLanguageAddsNothing", {13, 0, 13}, {0x2, 0x4, 0x8}, 0, true, 23, 0x5, ""},
        RunCase{"GestureBitSelectsNoOption", {0}, {0x200000}, 2, true, 14, 0, ""}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
