// The letter changes of the text-mode candidate lists: for a letter read
// first and a further candidate of its position, how likely that candidate is
// the letter written, learned by hwr/tools/tarvo_letter_changes from the
// words of the writers the Latin template model was built from. The table is
// compiled in (tarvo_letter_changes.cpp, written by that tool); it must be
// written again whenever latin_1.mod is rebuilt.
#ifndef HWR_SRC_TARVO_WRAPPER_TARVO_LETTER_CHANGES_H
#define HWR_SRC_TARVO_WRAPPER_TARVO_LETTER_CHANGES_H

#include <cstddef>
#include <cstdint>

// One pair: the code read first, a further candidate of the same position,
// whether the candidate fits the case of the word's other letters (below),
// how often the candidate was offered there and how often it was the letter
// written, and its weight (100 times a smoothed log-odds of its being the
// letter written, against the rate over all pairs: above 0 likelier than an
// average pair, below 0 less likely). Rows are sorted by (read, offered,
// fits).
struct TarvoLetterChange {
  uint16_t read;
  uint16_t offered;
  uint16_t fits;
  int32_t offers;
  int32_t written;
  int32_t weight;
};

extern const TarvoLetterChange gTarvoLetterChanges[];
extern const size_t gTarvoLetterChangeCount;

// The weight of offering `offered` where `read` was read first; 0 for a pair
// the table does not hold.
int32_t TarvoLetterChangeWeight(uint16_t read, uint16_t offered, bool fits);

// Whether a letter `offered` at `position` of a first reading (`codes`, `n`
// codes) fits the case of the reading's other letters: a capital fits a word
// whose other letters are all capitals, the first position, or a word of no
// other letters; a small letter fits where another letter is small or none is
// a capital. Codes that are no ASCII letter always fit.
inline bool TarvoChangeFitsWordCase(const uint16_t* codes, size_t n, size_t position,
                                    uint16_t offered) {
  const bool upper = offered >= 'A' && offered <= 'Z';
  const bool lower = offered >= 'a' && offered <= 'z';
  if (!upper && !lower) return true;
  size_t capitals = 0, small = 0;
  for (size_t q = 0; q < n; ++q) {
    if (q == position) continue;
    capitals += codes[q] >= 'A' && codes[q] <= 'Z' ? 1 : 0;
    small += codes[q] >= 'a' && codes[q] <= 'z' ? 1 : 0;
  }
  if (upper) return position == 0 || small == 0;
  return small != 0 || capitals == 0;
}

#endif  // HWR_SRC_TARVO_WRAPPER_TARVO_LETTER_CHANGES_H
