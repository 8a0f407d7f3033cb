/*
 * Builds, for each language, an automaton that checks the shape of one word, number or symbol and
 * attaches output actions to its edges. A language supplies a row of letter ranges and switches;
 * BuildWordShape turns the row into states and edges, and WordShapeAutomaton builds the rows
 * together and hands out references. The character 0 ends the input and is the only way into
 * kAccept. Actions for marks and digit runs sit on the edge that leaves them, because only the
 * next character shows what they were.
 */
#include "hwr/src/hwr/syntax_parser/word_shape_automata.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace varnel {
namespace hwr {
namespace {

// Grammar states by name. Which of them an automaton has depends on its
// variant; they are numbered in this order, skipping the absent ones, so the
// Cyrillic automata keep these numbers and the accepting state is the last.
enum Sym : int {
  kStart = 1,
  kLeadingMark,
  kFirstCapital,
  kExclamations,
  kClosingQuote,
  kTrailingSign,
  kTrailingDigits,
  kTrailingOperator,
  kTrailingMark,
  kApostrophe,
  kSmallLetters,
  kHyphen,
  kDots,
  kQuestionMarks,
  kCapitals,
  kOpeningQuote,
  kLeadingSign,
  kNumber,
  kNumberOperator,
  kLoneSymbol,
  kTilde,
  kAcronymPlural,
  kAccept,
  // Not a state: this is the bound of the numbering loop and the size of the array indexed by Sym.
  kSymEnd,
};

struct Variant {
  // When false, an apostrophe after letters can only close the word, so "d'Or" has no path.
  bool apostrophe_joins;
  // Lets a small s follow two or more capitals, as in "CDs".
  bool acronym_plural;
  bool additional_symbols;
};

constexpr Variant kCyrillic{true, false, true};
constexpr Variant kLatinA{false, true, false};
// The Croatian row uses this variant and the Serbian row kLatinA. Their letters are identical, so
// the apostrophe is all that separates the two automata.
constexpr Variant kLatinB{true, true, false};
constexpr Variant kGreek{false, false, false};

using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// One row of the table in Letters. A new language needs its enumerator, a higher count and a row
// at the same position; a row missing at the end would compile and leave empty ranges with all
// switches false.
struct LanguageLetters {
  Variant variant;
  Ranges capitals;
  Ranges smalls;
};

// Capital and small letters of each automaton, in WordShapeLanguage order.
const LanguageLetters& Letters(WordShapeLanguage language) {
  // clang-format off
  static const LanguageLetters kLetters[kWordShapeLanguageCount] = {
      // Bulgarian
      {kCyrillic,
       {{0x0410, 0x042A}, {0x042C, 0x042C}, {0x042E, 0x042F}},
       {{0x0430, 0x044A}, {0x044C, 0x044C}, {0x044E, 0x044F}}},
      // Kazakh
      {kCyrillic,
       {{0x0401, 0x0401}, {0x0406, 0x0406}, {0x0410, 0x042F}, {0x0492, 0x0492}, {0x049A, 0x049A},
        {0x04A2, 0x04A2}, {0x04AE, 0x04AE}, {0x04B0, 0x04B0}, {0x04BA, 0x04BA}, {0x04D8, 0x04D8},
        {0x04E8, 0x04E8}},
       {{0x0430, 0x044F}, {0x0451, 0x0451}, {0x0456, 0x0456}, {0x0493, 0x0493}, {0x049B, 0x049B},
        {0x04A3, 0x04A3}, {0x04AF, 0x04AF}, {0x04B1, 0x04B1}, {0x04BB, 0x04BB}, {0x04D9, 0x04D9},
        {0x04E9, 0x04E9}}},
      // Russian
      {kCyrillic, {{0x0401, 0x0401}, {0x0410, 0x042F}}, {{0x0430, 0x044F}, {0x0451, 0x0451}}},
      // Ukrainian
      {kCyrillic,
       {{0x0404, 0x0404}, {0x0406, 0x0407}, {0x0410, 0x0429}, {0x042C, 0x042C}, {0x042E, 0x042F},
        {0x0490, 0x0490}},
       {{0x0430, 0x0449}, {0x044C, 0x044C}, {0x044E, 0x044F}, {0x0454, 0x0454}, {0x0456, 0x0457},
        {0x0491, 0x0491}}},
      // Basque
      {kLatinA,
       {{'A', 'Z'}, {0x00D1, 0x00D1}, {0x00DC, 0x00DC}, {0x0154, 0x0154}},
       {{'a', 'z'}, {0x00F1, 0x00F1}, {0x00FC, 0x00FC}, {0x0155, 0x0155}}},
      // Catalan
      {kLatinA,
       {{'A', 'Z'}, {0x00C0, 0x00C0}, {0x00C7, 0x00C9}, {0x00CD, 0x00CD}, {0x00CF, 0x00CF},
        {0x00D1, 0x00D3}, {0x00DA, 0x00DA}, {0x00DC, 0x00DC}, {0x013F, 0x013F}},
       {{'a', 'z'}, {0x00E0, 0x00E0}, {0x00E7, 0x00E9}, {0x00ED, 0x00ED}, {0x00EF, 0x00EF},
        {0x00F1, 0x00F3}, {0x00FA, 0x00FA}, {0x00FC, 0x00FC}, {0x0140, 0x0140}}},
      // Galician
      {kLatinA,
       {{'A', 'Z'}, {0x00C1, 0x00C1}, {0x00C9, 0x00C9}, {0x00CD, 0x00CD}, {0x00D1, 0x00D1},
        {0x00D3, 0x00D3}, {0x00DA, 0x00DA}, {0x00DC, 0x00DC}},
       {{'a', 'z'}, {0x00E1, 0x00E1}, {0x00E9, 0x00E9}, {0x00ED, 0x00ED}, {0x00F1, 0x00F1},
        {0x00F3, 0x00F3}, {0x00FA, 0x00FA}, {0x00FC, 0x00FC}}},
      // Latvian
      {kLatinA,
       {{'A', 'Z'}, {0x0100, 0x0100}, {0x010C, 0x010C}, {0x0112, 0x0112}, {0x0122, 0x0122},
        {0x012A, 0x012A}, {0x0136, 0x0136}, {0x013B, 0x013B}, {0x0145, 0x0145}, {0x0160, 0x0160},
        {0x016A, 0x016A}, {0x017D, 0x017D}},
       {{'a', 'z'}, {0x0101, 0x0101}, {0x010D, 0x010D}, {0x0113, 0x0113}, {0x0123, 0x0123},
        {0x012B, 0x012B}, {0x0137, 0x0137}, {0x013C, 0x013C}, {0x0146, 0x0146}, {0x0161, 0x0161},
        {0x016B, 0x016B}, {0x017E, 0x017E}}},
      // Lithuanian
      {kLatinA,
       {{'A', 'Z'}, {0x0104, 0x0104}, {0x010C, 0x010C}, {0x0116, 0x0116}, {0x0118, 0x0118},
        {0x012E, 0x012E}, {0x0160, 0x0160}, {0x016A, 0x016A}, {0x0172, 0x0172}, {0x017D, 0x017D}},
       {{'a', 'z'}, {0x0105, 0x0105}, {0x010D, 0x010D}, {0x0117, 0x0117}, {0x0119, 0x0119},
        {0x012F, 0x012F}, {0x0161, 0x0161}, {0x016B, 0x016B}, {0x0173, 0x0173}, {0x017E, 0x017E}}},
      // Serbian
      {kLatinA,
       {{'A', 'Z'}, {0x0106, 0x0106}, {0x010C, 0x010C}, {0x0110, 0x0110}, {0x0160, 0x0160},
        {0x017D, 0x017D}},
       {{'a', 'z'}, {0x0107, 0x0107}, {0x010D, 0x010D}, {0x0111, 0x0111}, {0x0161, 0x0161},
        {0x017E, 0x017E}}},
      // Slovak
      {kLatinA,
       {{'A', 'Z'}, {0x00C1, 0x00C1}, {0x00C4, 0x00C4}, {0x00C9, 0x00C9}, {0x00CD, 0x00CD},
        {0x00D3, 0x00D4}, {0x00D6, 0x00D6}, {0x00DA, 0x00DA}, {0x00DC, 0x00DD}, {0x010C, 0x010C},
        {0x010E, 0x010E}, {0x0139, 0x0139}, {0x013D, 0x013D}, {0x0147, 0x0147}, {0x0150, 0x0150},
        {0x0154, 0x0154}, {0x0160, 0x0160}, {0x0164, 0x0164}, {0x0170, 0x0170}, {0x017D, 0x017D}},
       {{'a', 'z'}, {0x00E1, 0x00E1}, {0x00E4, 0x00E4}, {0x00E9, 0x00E9}, {0x00ED, 0x00ED},
        {0x00F3, 0x00F4}, {0x00F6, 0x00F6}, {0x00FA, 0x00FA}, {0x00FC, 0x00FD}, {0x010D, 0x010D},
        {0x010F, 0x010F}, {0x013A, 0x013A}, {0x013E, 0x013E}, {0x0148, 0x0148}, {0x0151, 0x0151},
        {0x0155, 0x0155}, {0x0161, 0x0161}, {0x0165, 0x0165}, {0x0171, 0x0171}, {0x017E, 0x017E}}},
      // Croatian
      {kLatinB,
       {{'A', 'Z'}, {0x0106, 0x0106}, {0x010C, 0x010C}, {0x0110, 0x0110}, {0x0160, 0x0160},
        {0x017D, 0x017D}},
       {{'a', 'z'}, {0x0107, 0x0107}, {0x010D, 0x010D}, {0x0111, 0x0111}, {0x0161, 0x0161},
        {0x017E, 0x017E}}},
      // Estonian
      {kLatinB,
       {{'A', 'Z'}, {0x00C4, 0x00C4}, {0x00D5, 0x00D6}, {0x00DC, 0x00DC}, {0x0160, 0x0160},
        {0x017D, 0x017D}},
       {{'a', 'z'}, {0x00E4, 0x00E4}, {0x00F5, 0x00F6}, {0x00FC, 0x00FC}, {0x0161, 0x0161},
        {0x017E, 0x017E}}},
      // Slovenian
      {kLatinB,
       {{'A', 'Z'}, {0x010C, 0x010C}, {0x0160, 0x0160}, {0x017D, 0x017D}},
       {{'a', 'z'}, {0x010D, 0x010D}, {0x0161, 0x0161}, {0x017E, 0x017E}}},
      // Greek
      {kGreek,
       {{0x0386, 0x0386}, {0x0388, 0x038A}, {0x038C, 0x038C}, {0x038E, 0x038F}, {0x0391, 0x03A1},
        {0x03A3, 0x03AB}},
       {{0x0390, 0x0390}, {0x03AC, 0x03CE}}},
  };
  // clang-format on
  return kLetters[static_cast<int>(language)];
}

// Both ends of a pair belong to the range, so a single letter is written as a pair with equal
// ends, such as {0x042C, 0x042C}.
CharSet FromRanges(const Ranges& ranges) {
  CharSet set;
  for (const auto& range : ranges) set.Add(range.first, range.second);
  return set;
}

// Numbers the states, prepares the character sets, then adds the edges state by state. The sets
// leaving any one state do not overlap, so a character has at most one edge to follow; keep that
// true when adding characters.
SyntaxAutomaton BuildWordShape(const LanguageLetters& letters) {
  const Variant& variant = letters.variant;
  // Number the states present in this variant.
  std::array<std::uint16_t, kSymEnd> number{};
  // Real states start at 1. A state the variant lacks keeps 0 in the array.
  std::uint16_t next = 1;
  for (int sym = kStart; sym < kSymEnd; ++sym) {
    // Skipping a state moves the later ones down: in kLatinA kSmallLetters becomes 10 instead of
    // 11 and kAccept 22. kLatinB has both optional states and ends at 23, kGreek has neither and
    // ends at 21.
    if (sym == kApostrophe && !variant.apostrophe_joins) continue;
    if (sym == kAcronymPlural && !variant.acronym_plural) continue;
    number[sym] = next++;
  }
  // next is now one past kAccept, for example 23 for kCyrillic, so the size also covers the unused
  // number 0.
  SyntaxAutomatonBuilder builder(next);
  // Translates names to this variant's numbers. An edge naming an absent state would silently use
  // number 0, so edges of the optional states must stay behind their switch.
  auto add = [&](Sym from, const CharSet& chars, Sym to, std::vector<std::int8_t> actions = {}) {
    builder.Add(number[from], chars, number[to], std::move(actions));
  };

  const CharSet upper = FromRanges(letters.capitals);
  const CharSet lower = FromRanges(letters.smalls);
  const CharSet digits = CharSet().Add('0', '9');
  const CharSet nul = CharSet().Add(0u);
  const CharSet operators = CharSet().Add(L"*+,-./=~");
  const CharSet signs = CharSet().Add(L"+#$%");
  const CharSet marks = CharSet().Add(L"&*,:;=").Add(0x0040);
  const CharSet quote = CharSet().Add(0x0022);
  const CharSet apostrophe = CharSet().Add(0x0027);
  const std::vector<std::int8_t> copy{kActionCopy};
  const std::vector<std::int8_t> punct_copy{kActionPunctuation, kActionCopy};
  const std::vector<std::int8_t> join{kActionSpace, kActionPunctuation, kActionCopy};
  const std::vector<std::int8_t> symbol_only{kActionSymbolOnly};
  const std::vector<std::int8_t> punct{kActionPunctuation};
  const std::vector<std::int8_t> close_quote{kActionQuoteToggle, kActionPunctuation};
  // Without the joining state an apostrophe after letters is treated like a double quote, which
  // keeps add_word_end free of edges to an absent state.
  const Sym after_apostrophe = variant.apostrophe_joins ? kApostrophe : kClosingQuote;

  // What may follow the letters of a word (states 3, 11, 15 and the acronym
  // plural): the end, a number tail or one closing part.
  auto add_word_end = [&](Sym from) {
    add(from, nul, kAccept);
    add(from, digits, kTrailingDigits);
    add(from, CharSet().Add('!'), kExclamations);
    add(from, quote, kClosingQuote);
    add(from, apostrophe, after_apostrophe);
    add(from, signs, kTrailingSign);
    add(from, CharSet().Add('~'), kTrailingOperator);
    add(from, marks, kTrailingMark);
    // A hyphen, like the tilde above, cannot end the word: "ab-" and "ab~" have no edge on the
    // final 0, while "ab-5" and "ab~5" go on to a number tail.
    add(from, CharSet().Add('-'), kHyphen);
    add(from, CharSet().Add('.'), kDots);
    add(from, CharSet().Add('?'), kQuestionMarks);
  };

  // 1 Start
  add(kStart, CharSet().Add(L"!&*=?").Add(0x0040), kLeadingMark);
  add(kStart, CharSet().Add(quote).Add(apostrophe), kOpeningQuote);
  // Signs differ from leading marks in that digits may follow them: "#5" reaches kNumber, but "&5"
  // has no path.
  add(kStart, CharSet().Add(L"+-#$%"), kLeadingSign);
  add(kStart, CharSet().Add('~'), kTilde);
  CharSet lone = CharSet().Add(L"(),./:;<>[]^_{}").Add(0x0060);
  // Add changes the set in place, so this must come before the edge is added below.
  if (variant.additional_symbols) lone.Add(L"\u00A3\u00AB\u00B0\u00BB\u2116");
  add(kStart, lone, kLoneSymbol);
  add(kStart, upper, kFirstCapital, copy);
  add(kStart, lower, kSmallLetters, copy);
  // No edge on a digit carries an action; a number is reported once, when its run ends.
  add(kStart, digits, kNumber);
  // 2 Leading mark
  add(kLeadingMark, nul, kAccept, symbol_only);
  // The mark gets its punctuation action only here, once a letter shows that it belongs to a word.
  // Alone it takes the edge above and counts as a symbol.
  add(kLeadingMark, upper, kFirstCapital, punct_copy);
  add(kLeadingMark, lower, kSmallLetters, punct_copy);
  // 3 First capital
  add_word_end(kFirstCapital);
  add(kFirstCapital, upper, kCapitals, copy);
  add(kFirstCapital, lower, kSmallLetters, copy);
  // 4 Exclamations
  add(kExclamations, CharSet().Add('!'), kExclamations);
  // The run is reported once: "no!!!" loops through kExclamations and carries one punctuation
  // action, on the final 0. Dots and question marks work the same way.
  add(kExclamations, nul, kAccept, punct);
  // 5 Closing quote
  add(kClosingQuote, nul, kAccept, close_quote);
  // 6 Trailing sign
  add(kTrailingSign, digits, kTrailingDigits);
  // The sign is punctuation only at the end of the input. In "ab+5" it leads into the digits and
  // leaves no action.
  add(kTrailingSign, nul, kAccept, punct);
  // 7 Trailing digits
  add(kTrailingDigits, digits, kTrailingDigits);
  add(kTrailingDigits, operators, kTrailingOperator);
  // In "ab1-2" the path is kTrailingDigits, kTrailingOperator, kTrailingDigits, and the whole tail
  // yields one kActionNumber. No letter may follow the tail, so "a1b" has no path.
  add(kTrailingDigits, nul, kAccept, {kActionNumber});
  // 8 Trailing operator
  add(kTrailingOperator, digits, kTrailingDigits);
  // 9 Trailing mark
  add(kTrailingMark, nul, kAccept, punct);
  // 10 Apostrophe
  if (variant.apostrophe_joins) {
    // A final apostrophe ends exactly as kClosingQuote does; only a following letter turns it into
    // a joint between two parts.
    add(kApostrophe, nul, kAccept, close_quote);
    add(kApostrophe, upper, kFirstCapital, join);
    add(kApostrophe, lower, kSmallLetters, join);
  }
  // 11 Small letters
  add_word_end(kSmallLetters);
  // There is no edge for a capital, so "abC" has no path. A capital after small letters needs a
  // hyphen, or an apostrophe where that joins, in between.
  add(kSmallLetters, lower, kSmallLetters, copy);
  // 12 Hyphen
  add(kHyphen, upper, kFirstCapital, join);
  add(kHyphen, lower, kSmallLetters, join);
  // Before digits the hyphen has no action: "A-4" is the letter A with a number tail.
  add(kHyphen, digits, kTrailingDigits);
  // 13 Dots
  add(kDots, CharSet().Add('.'), kDots);
  add(kDots, nul, kAccept, punct);
  // 14 Question marks
  add(kQuestionMarks, CharSet().Add('?'), kQuestionMarks);
  add(kQuestionMarks, nul, kAccept, punct);
  // 15 Capitals
  add_word_end(kCapitals);
  add(kCapitals, upper, kCapitals, copy);
  if (variant.acronym_plural) {
    // The plural s of an acronym is not written.
    add(kCapitals, CharSet().Add(0x0073), kAcronymPlural);
    // In "CDs" only C and D are copied, and the word may then end as usual, as in "CDs!". In "As"
    // the s follows a single capital, so it goes to kSmallLetters and is copied.
    add_word_end(kAcronymPlural);
  }
  // 16 Opening quote
  add(kOpeningQuote, nul, kAccept, symbol_only);
  // The opening quote is reported with the first letter. Nothing in the states records it, so a
  // closing quote takes the same edges whether or not the word began with one.
  add(kOpeningQuote, upper, kFirstCapital, {kActionQuote, kActionPunctuation, kActionCopy});
  add(kOpeningQuote, lower, kSmallLetters, {kActionQuote, kActionPunctuation, kActionCopy});
  // 17 Leading sign
  add(kLeadingSign, nul, kAccept, symbol_only);
  add(kLeadingSign, upper, kFirstCapital, punct_copy);
  add(kLeadingSign, lower, kSmallLetters, punct_copy);
  add(kLeadingSign, digits, kNumber);
  // 18 Number
  add(kNumber, digits, kNumber);
  add(kNumber, operators, kNumberOperator);
  // A letter ends the number and starts a word: for "3D" the D carries kActionNumber for the 3,
  // then its own copy action.
  add(kNumber, upper, kFirstCapital, {kActionNumber, kActionCopy});
  add(kNumber, lower, kSmallLetters, {kActionNumber, kActionCopy});
  // kActionNumberOnly marks input without letters. "12.5" passes through kNumberOperator and back,
  // so it still ends here with a single kActionNumber.
  add(kNumber, nul, kAccept, {kActionNumber, kActionNumberOnly});
  // 19 Number operator
  add(kNumberOperator, digits, kNumber);
  // 20 Lone symbol
  add(kLoneSymbol, nul, kAccept, symbol_only);
  // 21 Tilde
  add(kTilde, digits, kNumber);
  add(kTilde, nul, kAccept, symbol_only);
  return builder.Build();
}

}  // namespace

const SyntaxAutomaton& WordShapeAutomaton(WordShapeLanguage language) {
  // Compiled once, on first use; read-only afterwards.
  static const std::vector<SyntaxAutomaton> kAutomata = [] {
    std::vector<SyntaxAutomaton> automata;
    // Space for all rows is taken at once, so finished automata are not moved while the vector
    // grows.
    automata.reserve(kWordShapeLanguageCount);
    for (int i = 0; i < kWordShapeLanguageCount; ++i) {
      // The enumerators run from 0 without gaps, which makes the loop index a valid language and
      // keeps the vector in enum order.
      automata.push_back(BuildWordShape(Letters(static_cast<WordShapeLanguage>(i))));
    }
    return automata;
  }();
  // The index is not checked, so language must be a declared enumerator. The vector is not changed
  // after it is built, so the reference stays valid between calls.
  return kAutomata[static_cast<std::size_t>(language)];
}

}  // namespace hwr
}  // namespace varnel
