// The cursive recognizer's output class filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hwr/src/base/common/locale_code.h"
#include "hwr/src/cursive/main/class_filter.h"

namespace varnel::hwr::cursive {
namespace class_filter_test {
namespace {

InternalSettingBase ClassFilterSetting(int ink, LocaleCode::IsoCode locale, int bits,
                                       std::wstring symbols = L"") {
  InternalSettingBase s;
  s.ink_type = static_cast<InkContext::InkType>(ink);
  s.locale = locale;
  s.locale_option = LocaleOption::Option(bits);
  s.symbol_list = std::move(symbols);
  return s;
}

const std::vector<std::wstring> kClassFilterLabels = {L"A", L"7", L" ", L"ab",     L"",
                                                      L"a", L"7", L"?", L"\x3131", L"\x314F"};
const HangulEncoding kNoJamo{-1, 0, 0};

std::vector<int> ClassFilterRun(const InternalSettingBase& s, const HangulEncoding& e = kNoJamo) {
  std::vector<int> out = {42};  // replaced, not appended to
  EXPECT_TRUE(MakeClassFilter(kClassFilterLabels, s, e, &out));
  return out;
}

TEST(CursiveClassFilterTest, AllowedSets) {
  std::vector<unsigned int> allowed = {1, 2};
  MakeAllowedCodeSet(ClassFilterSetting(0, LocaleCode::en_US, 0), &allowed);
  EXPECT_TRUE(allowed.empty());
  MakeAllowedCodeSet(ClassFilterSetting(1, LocaleCode::en_US, 0x20), &allowed);
  EXPECT_EQ(allowed,
            (std::vector<unsigned int>{' ', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
  MakeAllowedCodeSet(ClassFilterSetting(0, LocaleCode::en_US, 0x40 | 0x20, L"?9?"), &allowed);
  EXPECT_EQ(allowed.size(), 11u);  // digits and "?", "9" once
  EXPECT_TRUE(std::is_sorted(allowed.begin(), allowed.end()));
  MakeAllowedCodeSet(ClassFilterSetting(0, LocaleCode::en_US, 0x1 | 0x2), &allowed);
  const std::wstring& upper = Locale::GetUpperCodeSet(LocaleCode::en_US);
  const std::wstring& lower = Locale::GetLowerCodeSet(LocaleCode::en_US);
  ASSERT_FALSE(upper.empty());
  EXPECT_EQ(allowed.size(), upper.size() + lower.size());
  // Jamo bits outside Korean add nothing.
  MakeAllowedCodeSet(ClassFilterSetting(0, LocaleCode::en_US, 0x4 | 0x8), &allowed);
  EXPECT_TRUE(allowed.empty());
  MakeAllowedCodeSet(ClassFilterSetting(0, LocaleCode::ko_KR, 0x4 | 0x8), &allowed);
  EXPECT_EQ(allowed.size(), 51u);
}

TEST(CursiveClassFilterTest, LabelPass) {
  struct Case {
    int ink;
    int bits;
    std::vector<int> expected;
  } cases[] = {
      // Nothing allowed: every one-character or empty label goes, "ab" stays.
      {0, 0, {0, 1, 2, 4, 5, 6, 7, 8, 9}},
      // Space and digits: "A" goes, "7" (twice) and " " stay.
      {1, 0x20, {0, 4, 5, 7, 8, 9}},
      {1, 0x1 | 0x2 | 0x20 | 0x40, {4, 8, 9}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassFilterRun(ClassFilterSetting(c.ink, LocaleCode::en_US, c.bits, L"?")),
              c.expected);
  }
}

TEST(CursiveClassFilterTest, KoreanJamoClasses) {
  const HangulEncoding at100{100, 0, 0};
  std::vector<int> got = ClassFilterRun(ClassFilterSetting(1, LocaleCode::ko_KR, 0x4 | 0x8), at100);
  // Label pass: everything but " ", "ab" and the two jamo labels.
  const std::vector<int> label_pass = {0, 1, 4, 5, 6, 7};
  ASSERT_EQ(got.size(), label_pass.size() + 67);
  EXPECT_TRUE(std::equal(label_pass.begin(), label_pass.end(), got.begin()));
  for (int k = 0; k < 67; ++k) EXPECT_EQ(got[label_pass.size() + k], 100 + k);
  EXPECT_EQ(ClassFilterRun(ClassFilterSetting(1, LocaleCode::ko_KR, 0x4 | 0x8 | 0x8000), at100),
            label_pass);
  EXPECT_EQ(ClassFilterRun(ClassFilterSetting(1, LocaleCode::ko_KR, 0x4 | 0x8), kNoJamo),
            label_pass);
  // An offset so large that the jamo classes would pass the int range.
  const HangulEncoding huge{2147483600, 0, 0};
  EXPECT_EQ(ClassFilterRun(ClassFilterSetting(1, LocaleCode::ko_KR, 0x4 | 0x8), huge), label_pass);
}

TEST(CursiveClassFilterTest, NoLabels) {
  std::vector<int> out = {3};
  EXPECT_TRUE(MakeClassFilter({}, ClassFilterSetting(0, LocaleCode::en_US, 0), kNoJamo, &out));
  EXPECT_TRUE(out.empty());
}

TEST(CursiveClassFilterTest, OneCharacterClasses) {
  // Labels: 0 "A", 1 "7", 2 " ", 3 "ab", 4 "", 5 "a", 6 "7", 7 "?", 8 and 9
  // jamo; the last class is the blank and never offered.
  struct Case {
    int ink;
    int bits;
    std::wstring symbols;
    std::vector<unsigned int> classes;
  };
  const Case cases[] = {
      {0, 0x1, L"", {0}},
      {0, 0x1 | 0x2 | 0x20, L"", {0, 1, 5, 6}},
      {0, 0x40, L"?14F", {7}},      // the last class stays out even when allowed
      {1, 0x1, L"", {0, 2}},           // ink that is not single-character allows the space
      {0, 0, L"", {}},
  };
  for (const Case& c : cases) {
    std::vector<unsigned int> out = {42};  // replaced, not appended to
    MakeOneCharacterClasses(kClassFilterLabels,
                            ClassFilterSetting(c.ink, LocaleCode::en_US, c.bits, c.symbols), &out);
    EXPECT_EQ(out, c.classes) << c.ink << " " << c.bits;
  }
}

}  // namespace
}  // namespace class_filter_test
}  // namespace varnel::hwr::cursive
