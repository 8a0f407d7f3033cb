// The language model's two resource files, read in place from memory:
// the word dictionary ("HwrlmSearcher/word.dict") and the word bigram model
// ("HwrlmSearcher/word.hlm"). The byte layouts are given in
// docs/language_model_format.md. Both readers check the whole file once when
// it is opened (magic, version, exact size, tables in range and in order), so
// later lookups never leave the block; they keep plain pointers into it, and
// the block must outlive them.
//
// The writers produce the same layouts; tools and tests build their files
// with them.
#ifndef HWR_SRC_LM_LM_FORMAT_H
#define HWR_SRC_LM_LM_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varnel {
namespace hwrlm {

// Word id of a word the dictionary does not hold, and of "no context".
constexpr uint32_t kNoWord = 0xFFFFFFFFu;

// Sorted word list; a word's id is its index in the sort order.
class WordDictionary {
 public:
  static constexpr char kMagic[4] = {'H', 'L', 'M', 'D'};
  static constexpr uint16_t kVersion = 1;
  static constexpr size_t kHeaderSize = 16;

  // Checks and adopts the file at `data` (`size` bytes). False, leaving the
  // dictionary empty, when the bytes are not a complete dictionary of this
  // version.
  bool Open(const void* data, uint32_t size);
  void Clear() { *this = WordDictionary(); }

  uint32_t size() const { return count_; }
  // Id of the word of `length` characters at `word`, or kNoWord.
  uint32_t Find(const wchar_t* word, size_t length) const;
  // The word with id `id` (< size()).
  std::wstring Word(uint32_t id) const;

 private:
  // Compares word `id` with the given characters (<0, 0, >0).
  int Compare(uint32_t id, const wchar_t* word, size_t length) const;

  const unsigned char* offsets_ = nullptr;  // count_ + 1 little-endian u32
  const unsigned char* chars_ = nullptr;    // UTF-32LE code points
  uint32_t count_ = 0;
};

// Word bigram model over the ids of one dictionary, with natural-log
// probabilities and back-off:
//   ln P(w | v) = bigram(v, w)                 when the pair is listed,
//               = backoff(v) + unigram(w)      otherwise,
//   ln P(w | none) = unigram(w), ln P(unknown word | any) = unknown.
class BigramModel {
 public:
  static constexpr char kMagic[4] = {'H', 'L', 'M', 'N'};
  static constexpr uint16_t kVersion = 1;
  static constexpr size_t kHeaderSize = 28;

  // As WordDictionary::Open.
  bool Open(const void* data, uint32_t size);
  void Clear() { *this = BigramModel(); }

  uint32_t vocabulary() const { return vocabulary_; }
  uint32_t bigram_count() const { return bigram_count_; }
  // Sentence start and end words, kNoWord when the model has none.
  uint32_t begin_word() const { return begin_word_; }
  uint32_t end_word() const { return end_word_; }
  float unknown() const { return unknown_; }

  // ln P(word | context); either may be kNoWord (or any id out of range):
  // an unknown word gets unknown(), a missing context the unigram.
  double LogProb(uint32_t context, uint32_t word) const;

 private:
  const unsigned char* unigrams_ = nullptr;  // vocabulary_ x {f32 ln p, f32 backoff}
  const unsigned char* rows_ = nullptr;      // vocabulary_ + 1 u32 starts
  const unsigned char* bigrams_ = nullptr;   // bigram_count_ x {u32 word, f32 ln p}
  uint32_t vocabulary_ = 0;
  uint32_t bigram_count_ = 0;
  uint32_t begin_word_ = kNoWord;
  uint32_t end_word_ = kNoWord;
  float unknown_ = 0.0f;
};

// What the writer turns into the two files. Probabilities are natural logs.
struct ModelSource {
  struct Unigram {
    std::wstring word;
    float log_prob = 0.0f;
    float backoff = 0.0f;
  };
  struct Bigram {
    std::wstring first;
    std::wstring second;
    float log_prob = 0.0f;
  };
  std::vector<Unigram> unigrams;  // the vocabulary, any order, no duplicates
  std::vector<Bigram> bigrams;    // pairs of vocabulary words, no duplicates
  std::wstring begin_word;        // empty: none; else a vocabulary word
  std::wstring end_word;          // empty: none; else a vocabulary word
  float unknown = -20.0f;
};

// Writes the dictionary and the model of `source`. False (and nothing
// written) for an empty or duplicate word, a bigram or sentence word outside
// the vocabulary, a duplicate bigram or a value that is not finite.
bool WriteModelFiles(const ModelSource& source, std::string* dictionary, std::string* model);

}  // namespace hwrlm
}  // namespace varnel

#endif  // HWR_SRC_LM_LM_FORMAT_H
