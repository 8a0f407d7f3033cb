// Cross-check of the compiled word-shape automata against a direct,
// state-by-state reading of the grammar on random words.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hwr/src/hwr/syntax_parser/cyrillic_syntax_parser.h"
#include "hwr/src/hwr/syntax_parser/greek_syntax_parser.h"
#include "hwr/src/hwr/syntax_parser/latin_syntax_parser.h"

namespace varnel::hwr {
namespace {

// On rejection the form and flags keep what was gathered up to that point, and the test compares
// them too.
struct Outcome {
  bool verdict = false;
  std::wstring form;
  std::uint32_t flags = 0;
};

// The terminator ends the search before it is compared, so a NUL is never found in a set.
bool In(wchar_t c, const wchar_t* set) {
  for (; *set != L'\0'; ++set) {
    if (*set == c) return true;
  }
  return false;
}

// The grammar read row by row; states keep their grammar numbers, 23 is the
// acronym plural, 22 accepts.
Outcome Reference(const std::wstring& word, bool joins, bool plural, bool additional,
                  const std::function<bool(wchar_t)>& upper,
                  const std::function<bool(wchar_t)>& lower, bool token) {
  Outcome out;
  int state = 1;
  auto digit = [](wchar_t c) { return c >= L'0' && c <= L'9'; };
  // Called once when a number ends, not per digit, so "ab12" gives "ab0" or "ab<num>".
  auto number = [&] {
    out.form += token ? L"<num>" : L"0";
    out.flags |= 0x1;
  };
  // Runs one step past the last character to feed a NUL as the end of the word. An embedded NUL
  // also leads to state 22, but the following step finds no transition there and rejects: "a\0"
  // fails with the form "a". The empty word fails because state 1 has no move on NUL.
  for (std::size_t i = 0; i <= word.size(); ++i) {
    const wchar_t c = i < word.size() ? word[i] : L'\0';
    const bool nul = c == L'\0';
    auto copy = [&] { out.form.push_back(c); };
    // Moves shared by the states that may end a word (3, 11, 15 and 23). Letters give 0 here, so
    // callers test for the letters they allow first.
    auto word_end = [&]() -> int {
      if (nul) return 22;
      if (digit(c)) return 7;
      if (c == L'!') return 4;
      if (c == L'"') return 5;
      // With joins, state 10 waits for the next character to tell a joiner from a closing quote;
      // without it the apostrophe can only close.
      if (c == L'\'') return joins ? 10 : 5;
      if (In(c, L"+#$%")) return 6;
      if (c == L'~') return 8;
      if (In(c, L"&*,:;=@")) return 9;
      if (c == L'-') return 12;
      if (c == L'.') return 13;
      if (c == L'?') return 14;
      return 0;
    };
    int next = 0;
    switch (state) {
      case 1:
        if (In(c, L"!&*=?@")) {
          next = 2;
        } else if (In(c, L"\"'")) {
          next = 16;
        } else if (In(c, L"+-#$%")) {
          next = 17;
        } else if (c == L'~') {
          next = 21;
        } else if (In(c, L"(),./:;<>[]^_`{}") ||
                   (additional && In(c, L"\u00A3\u00AB\u00B0\u00BB\u2116"))) {
          next = 20;
        } else if (upper(c)) {
          next = 3, copy();
        } else if (lower(c)) {
          next = 11, copy();
        } else if (digit(c)) {
          next = 18;
        }
        break;
      case 2:
      case 17:
        if (nul) {
          next = 22, out.flags = (out.flags & ~0x10u) | 0x800;
        } else if (upper(c)) {
          next = 3, out.flags |= 0x10, copy();
        } else if (lower(c)) {
          next = 11, out.flags |= 0x10, copy();
        } else if (state == 17 && digit(c)) {
          // Only the marks of state 17 may lead a number, so "+5" goes on to state 18 but "*5" is
          // rejected.
          next = 18;
        }
        break;
      case 3:
        next = upper(c) ? 15 : lower(c) ? 11 : word_end();
        if (next == 15 || next == 11) copy();
        break;
      case 4:
        if (c == L'!') next = 4;
        if (nul) next = 22, out.flags |= 0x10;
        break;
      case 5:
        // The toggle pairs quotes: an opening one set 0x8, so closing clears it, while a closing
        // quote without an opening one sets it. The two kinds of quote are not matched against
        // each other.
        if (nul) next = 22, out.flags ^= 0x8, out.flags |= 0x10;
        break;
      case 6:
        if (digit(c)) next = 7;
        if (nul) next = 22, out.flags |= 0x10;
        break;
      case 7:
        if (digit(c)) next = 7;
        // A separator must be followed by a digit, so "a1.5" gives "a0" but "a1." is rejected in
        // state 8.
        if (In(c, L"*+,-./=~")) next = 8;
        if (nul) next = 22, number();
        break;
      case 8:
        if (digit(c)) next = 7;
        break;
      case 9:
        if (nul) next = 22, out.flags |= 0x10;
        break;
      case 10:
        if (nul) {
          next = 22, out.flags ^= 0x8, out.flags |= 0x10;
        } else if (upper(c) || lower(c)) {
          // The joiner is written as a space, so "l'eau" becomes "l eau", and the next part may
          // start with a capital again.
          next = upper(c) ? 3 : 11, out.form.push_back(L' '), out.flags |= 0x10, copy();
        }
        break;
      case 11:
        next = lower(c) ? 11 : upper(c) ? 0 : word_end();
        if (next == 11) copy();
        break;
      case 12:
        if (upper(c) || lower(c)) {
          next = upper(c) ? 3 : 11, out.form.push_back(L' '), out.flags |= 0x10, copy();
        } else if (digit(c)) {
          // A hyphen before a digit leaves no space: "a-1" gives "a0".
          next = 7;
        }
        break;
      case 13:
        if (c == L'.') next = 13;
        if (nul) next = 22, out.flags |= 0x10;
        break;
      case 14:
        if (c == L'?') next = 14;
        if (nul) next = 22, out.flags |= 0x10;
        break;
      case 15:
        if (upper(c)) {
          next = 15, copy();
        } else if (plural && c == L's') {
          // The plural s is not copied, so "ABs" gives the form "AB". It needs two capitals before
          // it; in "As" state 3 takes the s as an ordinary lowercase letter.
          next = 23;
        } else if (!lower(c)) {
          next = word_end();
        }
        break;
      case 16:
        if (nul) {
          next = 22, out.flags = (out.flags & ~0x10u) | 0x800;
        } else if (upper(c) || lower(c)) {
          next = upper(c) ? 3 : 11, out.flags |= 0x8 | 0x10, copy();
        }
        break;
      case 18:
        if (digit(c)) {
          next = 18;
        } else if (In(c, L"*+,-./=~")) {
          next = 19;
        } else if (upper(c) || lower(c)) {
          next = upper(c) ? 3 : 11, number(), copy();
        } else if (nul) {
          // When the whole word is a number, 0x100 replaces the 0x1 that number() has just set, so
          // "12" ends with 0x100 while "12ab" keeps 0x1.
          next = 22, number(), out.flags = (out.flags & ~0x1u) | 0x100;
        }
        break;
      case 19:
        if (digit(c)) next = 18;
        break;
      case 20:
        if (nul) next = 22, out.flags = (out.flags & ~0x10u) | 0x800;
        break;
      case 21:
        if (digit(c)) next = 18;
        if (nul) next = 22, out.flags = (out.flags & ~0x10u) | 0x800;
        break;
      case 23:
        // After the plural s no letter may follow directly, though a hyphen or closing mark still
        // can.
        next = (upper(c) || lower(c)) ? 0 : word_end();
        break;
      default:
        next = 0;  // the accepting state has no transitions
        break;
    }
    state = next;
    if (state == 0) return out;
  }
  out.verdict = state == 22;
  return out;
}

struct AutomatonCase {
  const char* name;
  // Returns a new parser that the caller owns; the test puts it in a unique_ptr.
  std::function<SyntaxParser*()> make;
  LocaleCode::IsoCode language;
  // These switches and the two predicates below go only to Reference, so they must match what the
  // parser does for the language.
  bool joins, plural, additional;
  std::function<bool(wchar_t)> upper, lower;
  // Some characters here are in neither predicate, such as U+0452 for Russian or U+00E9 for
  // Slovenian, to test rejection too.
  std::wstring letters;  // letters to draw from, some of both cases
};

TEST(WordShapeReferenceTest, CompiledAutomataAgreeWithTheGrammarOnRandomWords) {
  const std::vector<AutomatonCase> setups = {
      {"Russian", [] { return new CyrillicSyntaxParser; }, LocaleCode::ru_RU, true, false, true,
       [](wchar_t c) { return c == 0x0401 || (c >= 0x0410 && c <= 0x042F); },
       [](wchar_t c) { return c == 0x0451 || (c >= 0x0430 && c <= 0x044F); },
       L"\u0401\u0410\u042F\u0430\u044F\u0451\u0452"},
      {"Basque", [] { return new LatinSyntaxParser; }, LocaleCode::eu_ES, false, true, false,
       [](wchar_t c) { return (c >= L'A' && c <= L'Z') || c == 0xD1 || c == 0xDC || c == 0x154; },
       [](wchar_t c) { return (c >= L'a' && c <= L'z') || c == 0xF1 || c == 0xFC || c == 0x155; },
       L"AZaszs\u00D1\u00F1\u0155\u00FA"},
      {"Slovenian", [] { return new LatinSyntaxParser; }, LocaleCode::sl_SI, true, true, false,
       [](wchar_t c) { return (c >= L'A' && c <= L'Z') || c == 0x10C || c == 0x160 || c == 0x17D; },
       [](wchar_t c) { return (c >= L'a' && c <= L'z') || c == 0x10D || c == 0x161 || c == 0x17E; },
       L"ABsSz\u010C\u010D\u00E9"},
      {"Greek", [] { return new GreekSyntaxParser; }, LocaleCode::el_GR, false, false, false,
       [](wchar_t c) {
         // The capitals skip U+03A2, which is among the Greek letters drawn.
         return c == 0x386 || (c >= 0x388 && c <= 0x38A) || c == 0x38C ||
                (c >= 0x38E && c <= 0x38F) || (c >= 0x391 && c <= 0x3A1) ||
                (c >= 0x3A3 && c <= 0x3AB);
       },
       [](wchar_t c) { return c == 0x390 || (c >= 0x3AC && c <= 0x3CE); },
       L"\u0386\u0391\u03A2\u03AB\u0390\u03AC\u03C2\u03CEs"},
  };
  const std::wstring others =
      L"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~0123456789 \u00A3\u00AB\u00B0\u00BB\u2116";
  // The fixed seed makes each run draw the same words. All setups share the generator, so adding
  // or reordering one changes the words of those after it.
  std::mt19937 random(2024);
  for (const AutomatonCase& setup : setups) {
    SCOPED_TRACE(setup.name);
    std::unique_ptr<SyntaxParser> parser(setup.make());
    const std::wstring alphabet = setup.letters + others;
    // The same parser is switched from "0" to "<num>" output, so the second SetLanguage must fully
    // take effect.
    for (std::uint32_t token : {0u, 1u}) {
      parser->SetLanguage(setup.language, token);
      for (int n = 0; n < 20000; ++n) {
        std::wstring word;
        // Lengths run from 0 to 6, so empty words are drawn as well.
        const int length = static_cast<int>(random() % 7);
        for (int k = 0; k < length; ++k) {
          // The two picks past the alphabet stand for a NUL and for a character above 0xFFFF. The
          // latter's low 16 bits can match a real letter, as 0x10041 does "A", which exposes
          // truncation.
          const unsigned pick = random() % (alphabet.size() + 2);
          if (pick == alphabet.size()) {
            word.push_back(L'\0');
          } else if (pick == alphabet.size() + 1) {
            word.push_back(static_cast<wchar_t>(0x10000 + random() % 0x400));
          } else {
            word.push_back(alphabet[pick]);
          }
        }
        const Outcome expected = Reference(word, setup.joins, setup.plural, setup.additional,
                                           setup.upper, setup.lower, token != 0);
        std::wstring form;
        bool verdict = !expected.verdict;
        std::uint32_t flags = 0;
        // ASSERT stops at the first mismatch, and the trace gives that word as decimal codes.
        ASSERT_EQ(kSuccess, parser->Parse(word, &form, &verdict, &flags));
        std::string trace;
        for (wchar_t c : word) trace += std::to_string(static_cast<long>(c)) + " ";
        ASSERT_EQ(expected.verdict, verdict) << trace;
        ASSERT_EQ(expected.form, form) << trace;
        ASSERT_EQ(expected.flags, flags) << trace;
      }
    }
  }
}

}  // namespace
}  // namespace varnel::hwr
