/*
 * Counts the ASCII capitals and small letters of a word, then lets the two counts decide which
 * recased copies go into the output list.
 */
#include "hwr/src/lm/word_case.h"

#include <cstddef>

namespace varnel {
namespace hwrlm {
namespace {

bool WordCaseIsUpper(wchar_t c) { return c >= L'A' && c <= L'Z'; }
bool WordCaseIsLower(wchar_t c) { return c >= L'a' && c <= L'z'; }
wchar_t WordCaseLower(wchar_t c) {
  return WordCaseIsUpper(c) ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

}  // namespace

void CaseForms(const std::wstring& word, std::vector<std::wstring>* forms) {
  forms->clear();
  size_t capitals = 0;
  size_t smalls = 0;
  for (wchar_t c : word) {
    if (WordCaseIsUpper(c)) ++capitals;
    if (WordCaseIsLower(c)) ++smalls;
  }
  if (capitals == 0) return;
  std::wstring lower(word);
  for (wchar_t& c : lower) c = WordCaseLower(c);
  if (smalls == 0) {
    // A lone capital gets no forms, whatever stands beside it: "A" and "A1" both stop here.
    if (capitals < 2) return;
    forms->push_back(lower);
    // Capitalised: the first letter stays a capital.
    std::wstring capitalised(lower);
    // The first letter need not be the first character: "3RD" gives "3rd", then "3Rd", as the loop
    // passes over the digit.
    for (wchar_t& c : capitalised) {
      if (WordCaseIsLower(c)) {
        c = static_cast<wchar_t>(c - L'a' + L'A');
        break;
      }
    }
    forms->push_back(capitalised);
    return;
  }
  // Capitalised: one capital, the first character, and more after it.
  if (capitals == 1 && word.size() >= 2 && WordCaseIsUpper(word[0])) forms->push_back(lower);
}

}  // namespace hwrlm
}  // namespace varnel
