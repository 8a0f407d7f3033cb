/*
 * Decides whether a word has the shape of a Latin-script word or number. CheckLatinSyntax first
 * narrows the word to its body by stepping over the marks around it, then offers that body to
 * IsNumber and, if refused, to IsLetterRuns. Both scan the body once from the left, and the letter
 * scan depends on CaseOf for every character that is not a joiner. No state is kept between calls.
 */
#include "hwr/src/lm/latin_syntax.h"

#include <cstddef>
#include <cstdint>

namespace varnel {
namespace hwrlm {
namespace {

// kNone stands for anything CaseOf does not accept as a letter; one such character makes
// IsLetterRuns refuse the body, joiners aside.
enum class LetterCase { kNone, kCapital, kSmall };

// Case of a Latin letter by block. In the paired blocks capitals and small
// letters alternate; `capital_parity` is the parity of the capitals there.
LetterCase CaseOf(std::uint32_t c) {
  auto paired = [c](std::uint32_t capital_parity) {
    return (c & 1u) == capital_parity ? LetterCase::kCapital : LetterCase::kSmall;
  };
  if (c >= 'A' && c <= 'Z') return LetterCase::kCapital;
  if (c >= 'a' && c <= 'z') return LetterCase::kSmall;
  if (c >= 0x00C0 && c <= 0x00DE) return c == 0x00D7 ? LetterCase::kNone : LetterCase::kCapital;
  if (c >= 0x00DF && c <= 0x00FF) return c == 0x00F7 ? LetterCase::kNone : LetterCase::kSmall;
  if (c >= 0x0100 && c <= 0x0137) return paired(0);
  if (c == 0x0138 || c == 0x0149 || c == 0x017F) return LetterCase::kSmall;
  // The unpaired U+0138 shifts the alternation, so capitals are odd here: U+0139 is a capital,
  // U+013A small. U+0149 shifts it back to even.
  if (c >= 0x0139 && c <= 0x0148) return paired(1);
  if (c >= 0x014A && c <= 0x0177) return paired(0);
  if (c == 0x0178) return LetterCase::kCapital;
  if (c >= 0x0179 && c <= 0x017E) return paired(1);
  if (c == 0x01A0 || c == 0x01AF) return LetterCase::kCapital;
  if (c == 0x01A1 || c == 0x01B0) return LetterCase::kSmall;
  if (c >= 0x0218 && c <= 0x021B) return paired(0);
  if (c == 0x1E9E) return LetterCase::kCapital;
  if (c >= 0x1EA0 && c <= 0x1EF9) return paired(0);
  return LetterCase::kNone;
}

bool IsAsciiSymbol(std::uint32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

bool IsOpening(std::uint32_t c) {
  switch (c) {
    case 0x22:
    case 0x27:
    case '(':
    case '[':
    case 0xAB:
    case 0xBF:
    case 0xA1:
    case 0x201C:
    case 0x2018:
    case 0x201E:
      return true;
    default:
      return false;
  }
}

bool IsClosing(std::uint32_t c) {
  switch (c) {
    case '.':
    case ',':
    case ';':
    case ':':
    case '!':
    case '?':
    case 0x22:
    case 0x27:
    case ')':
    case ']':
    case 0xBB:
    case 0x201D:
    case 0x2019:
      return true;
    default:
      return false;
  }
}

bool IsDigit(std::uint32_t c) { return c >= '0' && c <= '9'; }

// Sign, then digit groups joined by single "." or ",".
bool IsNumber(const wchar_t* text, std::size_t size) {
  // The caller must pass at least one character, because text[0] is read before the size is looked
  // at.
  std::size_t i = 0;
  if (text[0] == L'+' || text[0] == L'-') i = 1;
  if (i == size) return false;
  // True only straight after a digit, so a separator needs a digit before it and the body must end
  // in one: "1,234.5" passes, "1..2" and ".5" do not.
  bool after_digit = false;
  for (; i < size; ++i) {
    const auto c = static_cast<std::uint32_t>(text[i]);
    if (IsDigit(c)) {
      after_digit = true;
    } else if ((c == '.' || c == ',') && after_digit) {
      after_digit = false;
    } else {
      return false;
    }
  }
  return after_digit;
}

// Letter runs joined by single hyphens or apostrophes.
bool IsLetterRuns(const wchar_t* text, std::size_t size) {
  std::size_t run_length = 0;
  // Capitals seen in the current run. While it equals run_length the run is all capitals: "hW"
  // fails at W (0 against 1), and "HWr" fails at r because two capitals came before it.
  std::size_t capitals = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const auto c = static_cast<std::uint32_t>(text[i]);
    if (c == '-' || c == 0x27 || c == 0x2019) {
      if (run_length == 0) return false;
      run_length = 0;
      capitals = 0;
      continue;
    }
    const LetterCase letter_case = CaseOf(c);
    if (letter_case == LetterCase::kNone) return false;
    if (letter_case == LetterCase::kCapital) {
      // A capital may start a run or continue a run of capitals.
      if (capitals != run_length) return false;
      ++capitals;
    } else if (capitals > 1) {
      return false;  // small letter after two capitals
    }
    ++run_length;
  }
  // A trailing joiner has just reset the run to zero, so "well-" is refused here.
  return run_length != 0;
}

}  // namespace

bool CheckLatinSyntax(std::wstring const& word) {
  const std::size_t size = word.size();
  if (size == 0) return false;
  const wchar_t* text = word.data();
  // This must come before the stripping, which would leave "(" with an empty body and refuse it.
  if (size == 1 && IsAsciiSymbol(static_cast<std::uint32_t>(text[0]))) return true;
  std::size_t begin = 0;
  std::size_t end = size;
  if (IsOpening(static_cast<std::uint32_t>(text[0]))) begin = 1;
  // A fourth closing mark stays in the body and makes it fail, as in "a....".
  for (int closing = 0; closing < 3 && end > begin; ++closing) {
    if (!IsClosing(static_cast<std::uint32_t>(text[end - 1]))) break;
    --end;
  }
  if (begin >= end) return false;
  return IsNumber(text + begin, end - begin) || IsLetterRuns(text + begin, end - begin);
}

}  // namespace hwrlm
}  // namespace varnel
