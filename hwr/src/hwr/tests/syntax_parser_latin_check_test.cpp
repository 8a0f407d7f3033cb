// The language model's Latin word check, which the Latin parser takes as its
// verdict for the languages without a word-shape automaton.
#include <gtest/gtest.h>

#include <string>

#include "hwr/src/lm/latin_syntax.h"

namespace varnel::hwrlm {
namespace {

TEST(CheckLatinSyntaxTest, Verdicts) {
  struct Case {
    std::wstring word;
    bool accepted;
  };
  const Case cases[] = {
      // Case patterns.
      {L"house", true},
      {L"House", true},
      {L"HOUSE", true},
      {L"hOuse", false},
      {L"HOuse", false},
      {L"McDonald", false},
      {L"x", true},
      {L"X", true},
      // Joiners.
      {L"well-known", true},
      {L"Jean-Pierre", true},
      {L"don't", true},
      {L"O'Neill", true},
      {L"l\u2019eau", true},
      {L"well--known", false},
      {L"-known", false},
      {L"well-", false},
      {L"a'-b", false},
      // Opening and closing marks.
      {L"\"house\"", true},
      {L"(house),", true},
      {L"house...", true},
      {L"house!?", true},
      {L"\u00BFqu\u00E9?", true},
      {L"\u00ABmaison\u00BB", true},
      {L"dogs'", true},
      {L"house....", false},  // at most three closing marks
      {L"((house", false},    // at most one opening mark
      {L"house(", false},
      // Numbers.
      {L"123", true},
      {L"-12.5", true},
      {L"1,000,000", true},
      {L"12.", true},  // a full stop closes the number
      {L"1..2", false},
      {L"+", true},
      {L"++1", false},
      {L"12abc", false},
      {L"abc12", false},
      // Lone symbols.
      {L".", true},
      {L"&", true},
      {L"~", true},
      {L"\u00A7", false},
      {L"!!", false},
      // Letters of the languages that use the check.
      {L"Stra\u00DFe", true},
      {L"\u00C5ngstr\u00F6m", true},
      {L"\u0141\u00F3d\u017A", true},
      {L"\u0130stanbul", true},
      {L"\u0131s\u0131k", true},
      {L"Vi\u1EC7t", true},
      {L"\u01A0n", true},
      {L"\u0218tefan", true},
      {L"\u0152UVRE", true},
      {L"\u0153uvre", true},
      {L"\u00D7", false},  // multiplication sign
      {L"\u041C\u0438\u0440", false},
      {L"\u03B1", false},
      // Never acceptable.
      {L"", false},
      {L"a b", false},
      {L"a\tb", false},
      {std::wstring(L"ab\0", 3), false},
      {std::wstring(L"a\0b", 3), false},
      {std::wstring(L"a") + wchar_t(0x1D400), false},
      {std::wstring(1, wchar_t(-1)), false},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (wchar_t ch : c.word) trace += std::to_string(static_cast<long>(ch)) + " ";
    EXPECT_EQ(c.accepted, CheckLatinSyntax(c.word)) << trace;
  }
}

}  // namespace
}  // namespace varnel::hwrlm
