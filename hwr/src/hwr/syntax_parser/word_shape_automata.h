// The fifteen word-shape automata of the Cyrillic, Latin and Greek parsers.
// All are one grammar over a language's capital and small letters, in four
// variants that differ by three switches (joining apostrophe, acronym plural
// "s", additional lone symbols).
#ifndef HWR_SRC_HWR_SYNTAX_PARSER_WORD_SHAPE_AUTOMATA_H
#define HWR_SRC_HWR_SYNTAX_PARSER_WORD_SHAPE_AUTOMATA_H

#include "hwr/src/hwr/syntax_parser/syntax_automaton.h"

namespace varnel {
namespace hwr {

enum class WordShapeLanguage {
  kBulgarian,
  kKazakh,
  kRussian,
  kUkrainian,
  kBasque,
  kCatalan,
  kGalician,
  kLatvian,
  kLithuanian,
  kSerbian,
  kSlovak,
  kCroatian,
  kEstonian,
  kSlovenian,
  kGreek,
};

inline constexpr int kWordShapeLanguageCount = 15;

// The automaton of `language`, compiled on first use and shared read-only.
const SyntaxAutomaton& WordShapeAutomaton(WordShapeLanguage language);

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_SYNTAX_PARSER_WORD_SHAPE_AUTOMATA_H
