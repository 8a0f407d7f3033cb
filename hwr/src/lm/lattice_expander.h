// Expansion of the words of lattice nodes into the units that the word
// bigram model scores.
//
// The searcher splits a node's text into words (see SplitWords); each word is
// then looked up as one unit, except where a language's expander divides it:
//   - English: a word ending in a contraction is scored as its stem followed
//     by the expanded word ("we're" -> "we", "are"); endings without an
//     expansion stay as their own unit ("don't" -> "do", "n't").
//   - Korean, with the expansion switch on: a word the dictionary does not
//     hold whole is scored as the dictionary words it divides into, longest
//     first from the left (a stem and its particles); a word that does not
//     divide that way stays whole. With the switch off, or for any other
//     language, nothing is divided.
#ifndef HWR_SRC_LM_LATTICE_EXPANDER_H
#define HWR_SRC_LM_LATTICE_EXPANDER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hwr/src/lm/lm_format.h"

namespace varnel {
namespace hwrlm {

// A run of characters inside a string that outlives it.
struct TextRange {
  const wchar_t* text = nullptr;
  size_t length = 0;
};

// The words of a node's text as the sentence searcher writes them: a text of
// fewer than 2 characters is its only word; otherwise the non-empty runs
// between U+0020 characters, or the single word " " when the text holds
// only spaces. An empty text gives no word.
void SplitWords(const std::wstring& text, std::vector<TextRange>* words);

// English contraction expansion over the table gEnglishContractions.
class EnglishLatticeExpander {
 public:
  // Appends the units of `word`: for the first pair (ending, expansion) of
  // the table with the word longer than the ending and ending with it, the
  // stem and then the expansion (the ending itself when the expansion is
  // empty); otherwise the word alone.
  static void Expand(const TextRange& word, std::vector<TextRange>* units);
};

// Korean n-gram-unit expansion against the loaded dictionary.
class KoreanUnitExpander {
 public:
  // Appends the units of `word` as described at the top of this file.
  static void Expand(const TextRange& word, const WordDictionary& dictionary,
                     std::vector<TextRange>* units);
};

}  // namespace hwrlm
}  // namespace varnel

#endif  // HWR_SRC_LM_LATTICE_EXPANDER_H
