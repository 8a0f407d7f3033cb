/*
 * Cuts the text of lattice nodes into words, and words into the units to be scored. SplitWords
 * does the first step, and the two expanders do the second for their languages. All of them append
 * to the caller's vector and store ranges instead of copies, so the node text and the contraction
 * table must stay unchanged while the units are in use.
 */
#include "hwr/src/lm/lattice_expander.h"

#include "hwr/src/hwr/load_time_tables.h"

namespace varnel {
namespace hwrlm {

void SplitWords(const std::wstring& text, std::vector<TextRange>* words) {
  if (text.empty()) return;
  if (text.size() < 2) {
    words->push_back({text.data(), text.size()});
    return;
  }
  const size_t before = words->size();
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == L' ') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != L' ') ++i;
    if (i > start) words->push_back({text.data() + start, i - start});
  }
  // Compared with the earlier count, not with zero, because the vector may already hold words of
  // other texts.
  if (words->size() == before) {
    static const wchar_t kSpace[] = L" ";
    words->push_back({kSpace, 1});
  }
}

void EnglishLatticeExpander::Expand(const TextRange& word, std::vector<TextRange>* units) {
  // Pairs are read while the index of the ending is below the stored count.
  for (int32_t k = 0; 2 * k < kEnglishContractionCount; ++k) {
    const std::wstring& ending = gEnglishContractions[2 * k];
    const std::wstring& expansion = gEnglishContractions[2 * k + 1];
    // Requiring a longer word keeps the stem from being empty. The first matching pair wins, so
    // table order decides between endings that overlap.
    if (word.length <= ending.size()) continue;
    // For "don't" and the ending "n't" this is 5 - 3 = 2, which leaves the stem "do".
    const size_t stem = word.length - ending.size();
    if (ending.compare(0, ending.size(), word.text + stem, ending.size()) != 0) continue;
    units->push_back({word.text, stem});
    if (expansion.empty()) {
      units->push_back({word.text + stem, ending.size()});
    } else {
      units->push_back({expansion.data(), expansion.size()});
    }
    return;
  }
  units->push_back(word);
}

void KoreanUnitExpander::Expand(const TextRange& word, const WordDictionary& dictionary,
                                std::vector<TextRange>* units) {
  if (dictionary.Find(word.text, word.length) != kNoWord) {
    units->push_back(word);
    return;
  }
  const size_t before = units->size();
  size_t at = 0;
  while (at < word.length) {
    // The longest piece is taken and never reconsidered: with "ab", "abc" and "cd" in the
    // dictionary, "abcd" takes "abc", finds nothing for "d" and stays whole.
    size_t length = word.length - at;
    while (length > 0 && dictionary.Find(word.text + at, length) == kNoWord) --length;
    if (length == 0) {
      // Does not divide into dictionary words: scored whole.
      units->resize(before);
      units->push_back(word);
      return;
    }
    units->push_back({word.text + at, length});
    at += length;
  }
}

}  // namespace hwrlm
}  // namespace varnel
