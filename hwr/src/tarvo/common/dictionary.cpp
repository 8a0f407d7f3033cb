// The run-on word dictionary: sorted entries grouped by word length with an
// exact and an accent-blind lookup, and the word sets that remember which
// runs of a line are words.
#include <cstring>

#include "hwr/src/tarvo/common/hangul.h"
#include "hwr/src/tarvo/common/line.h"

namespace tarvo {

DIC_DICTIONARY gTarvoWordDictionary = {};

const uint8_t kLatinBaseLetter[191] = {
    'A', 'A', 'A', 'A', 'A', 'A', 0,   'C', 'E', 'E', 'E', 'E', 'I', 'I', 'I', 'I',  // U+00C0
    'D', 'N', 'O', 'O', 'O', 'O', 'O', 0,   'O', 'U', 'U', 'U', 'U', 'Y', 0,   0,    // U+00D0
    'a', 'a', 'a', 'a', 'a', 'a', 0,   'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',  // U+00E0
    'd', 'n', 'o', 'o', 'o', 'o', 'o', 0,   'o', 'u', 'u', 'u', 'u', 'y', 0,   'y',  // U+00F0
    'A', 'a', 'A', 'a', 'A', 'a', 'C', 'c', 'C', 'c', 'C', 'c', 'C', 'c', 'D', 'd',  // U+0100
    'D', 'd', 'E', 'e', 'E', 'e', 'E', 'e', 'E', 'e', 'E', 'e', 'G', 'g', 'G', 'g',  // U+0110
    'G', 'g', 'G', 'g', 'H', 'h', 'H', 'h', 'I', 'i', 'I', 'i', 'I', 'i', 'I', 'i',  // U+0120
    'I', 'i', 0,   0,   'J', 'j', 'K', 'k', 0,   'L', 'l', 'L', 'l', 'L', 'l', 'L',  // U+0130
    'l', 'L', 'l', 'N', 'n', 'N', 'n', 'N', 'n', 'n', 0,   0,   'O', 'o', 'O', 'o',  // U+0140
    'O', 'o', 0,   0,   'R', 'r', 'R', 'r', 'R', 'r', 'S', 's', 'S', 's', 'S', 's',  // U+0150
    'S', 's', 'T', 't', 'T', 't', 'T', 't', 'U', 'u', 'U', 'u', 'U', 'u', 'U', 'u',  // U+0160
    'U', 'u', 'U', 'u', 'W', 'w', 'Y', 'y', 'Y', 'Z', 'z', 'Z', 'z', 'Z', 'z',       // U+0170
};

namespace {

constexpr uint8_t kMaxDictionaryWord = 10;

uint16_t DcFold(uint16_t c) {
  if (c >= 0xC0 && c <= 0x17E && kLatinBaseLetter[c - 0xC0] != 0) return kLatinBaseLetter[c - 0xC0];
  return c;
}

// The entry size and count of the words of length L; false when the run is
// empty or does not lie within the data block.
bool DcRun(const DIC_DICTIONARY* d, uint8_t L, uint32_t* entry, uint32_t* first, int32_t* count) {
  const uint8_t width = d->ucCharWidth == 0 ? 1 : d->ucCharWidth;
  const uint32_t E = static_cast<uint8_t>(d->ucTrailing + L * width);
  const uint32_t from = d->unLengthStart[L - 1];
  const uint32_t to = d->unLengthStart[L];
  // The length starts come with the data; a run outside the block is not
  // read.
  if (E == 0 || from > to || to > d->unSize) return false;
  *entry = E;
  *first = from;
  *count = static_cast<int32_t>((to - from) / E);
  return *count >= 1;
}

uint8_t DcLength(const uint16_t* word) {
  uint8_t n = 0;
  while (n <= kMaxDictionaryWord && word[n] != 0) ++n;
  return n;
}

// The stored entry (decoded) that the halving search meets first among those
// equal to the word; exact also compares the accented forms.
bool DcSearch(const DIC_DICTIONARY* d, const uint16_t* word, bool exact, uint16_t* found) {
  if (d == nullptr || word == nullptr || d->pData == nullptr) return false;
  const uint8_t L = DcLength(word);
  if (L < 1 || L > kMaxDictionaryWord || L > DIC_GetMaxWordLength(d)) return false;
  uint32_t E = 0, first = 0;
  int32_t count = 0;
  if (!DcRun(d, L, &E, &first, &count)) return false;
  const uint8_t width = d->ucCharWidth == 0 ? 1 : d->ucCharWidth;
  int32_t lo = 0;
  int32_t hi = count - 1;
  uint16_t stored[kMaxDictionaryWord + 1];
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    DIC_ReadWord(stored, d->pData + first + static_cast<uint32_t>(mid) * E, width, L);
    int32_t order = 0;
    for (uint8_t k = 0; k < L && order == 0; ++k)
      order = static_cast<int32_t>(DcFold(word[k])) - DcFold(stored[k]);
    if (order == 0 && exact) {
      for (uint8_t k = 0; k < L && order == 0; ++k)
        order = static_cast<int32_t>(word[k]) - stored[k];
    }
    if (order == 0) {
      if (found != nullptr) std::memcpy(found, stored, sizeof(uint16_t) * (L + 1u));
      return true;
    }
    if (order < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return false;
}

}  // namespace

int16_t DIC_Init(DIC_DICTIONARY* dictionary, const uint8_t* data, uint32_t size, uint8_t width,
                 uint8_t trailing) {
  if (dictionary == nullptr || static_cast<int32_t>(size) < 0 || width > 2) return 1;
  dictionary->unSize = size;
  std::memset(dictionary->unLengthStart, 0, sizeof(dictionary->unLengthStart));
  dictionary->pData = data;
  dictionary->ucCharWidth = width;
  dictionary->ucTrailing = trailing;
  return 0;
}

uint8_t DIC_GetMaxWordLength(const DIC_DICTIONARY* dictionary) {
  if (dictionary == nullptr) return 0;
  for (uint8_t L = kMaxDictionaryWord; L >= 1; --L) {
    if (static_cast<int32_t>(dictionary->unLengthStart[L]) -
            static_cast<int32_t>(dictionary->unLengthStart[L - 1]) >
        0) {
      return L;
    }
  }
  return 0;
}

void DIC_ReadWord(uint16_t* out, const uint8_t* entry, uint8_t width, uint8_t length) {
  for (uint8_t k = 0; k < length; ++k) {
    out[k] = width == 2 ? static_cast<uint16_t>(entry[2 * k] | (entry[2 * k + 1] << 8)) : entry[k];
  }
  out[length] = 0;
}

bool DIC_FindWord(const DIC_DICTIONARY* dictionary, const uint16_t* word) {
  return DcSearch(dictionary, word, true, nullptr);
}

bool DIC_FindWordIgnoringAccents(const DIC_DICTIONARY* dictionary, const uint16_t* word,
                                 uint16_t* out, uint8_t capacity) {
  if (word == nullptr || out == nullptr || DcLength(word) >= capacity) return false;
  return DcSearch(dictionary, word, false, out);
}

// ---- Word sets ----

WSET* WSET_Create(int16_t capacity) { return TST_Create(capacity); }
void WSET_Destroy(WSET* set) { TST_Destroy(set); }
void WSET_Add(WSET* set, const uint16_t* word, int16_t length) { TST_Insert(set, word, length); }
bool WSET_Contains(const WSET* set, const uint16_t* word) { return TST_Find(set, word) != 0; }

}  // namespace tarvo
