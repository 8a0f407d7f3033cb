/*
 * Opens, queries and writes the two resource files of the language model. Each Open checks the
 * whole block before it sets a member, and the lookups afterwards rely on those checks when they
 * follow offsets and row starts. Word ids tie the files together: the position Find returns in the
 * sorted dictionary is the index LogProb uses for unigrams and rows. WriteModelFiles therefore
 * numbers words in the same unsigned code point order that WordDictionary::Open demands.
 */
#include "hwr/src/lm/lm_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

namespace varnel {
namespace hwrlm {
namespace {

// Largest Unicode code point; dictionary characters above it are refused.
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// Little-endian loads from possibly unaligned bytes.
inline uint32_t LoadU32(const unsigned char* p) {
  // Each byte is widened before its shift; as a plain int, a high p[3] would be shifted into the
  // sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t LoadU16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline float LoadF32(const unsigned char* p) {
  const uint32_t bits = LoadU32(p);
  float value = 0.0f;
  static_assert(sizeof(value) == sizeof(bits), "IEEE 754 single precision expected");
  // Copying the bytes reinterprets the bits without breaking the aliasing rules.
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
}
void PutU16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xFFu));
  out->push_back(static_cast<char>(v >> 8));
}
void PutF32(std::string* out, float v) {
  uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof(bits));
  PutU32(out, bits);
}

// Magic and version, then a zero reserved half-word.
bool HeaderMatches(const unsigned char* p, const char (&magic)[4], uint16_t version) {
  // Reads eight bytes, so callers test the block size first.
  return std::memcmp(p, magic, 4) == 0 && LoadU16(p + 4) == version && LoadU16(p + 6) == 0;
}

// Compares two code point sequences as unsigned 32-bit values.
bool WordLess(const std::wstring& a, const std::wstring& b) {
  // The comparison is unsigned because wchar_t is signed on some platforms. It has to agree with
  // the order checked in Open and used by Compare, or Find would bisect wrongly.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](wchar_t x, wchar_t y) {
                                        return static_cast<uint32_t>(x) < static_cast<uint32_t>(y);
                                      });
}

}  // namespace

// Before C++17, a static constexpr array bound to a reference, as in the HeaderMatches calls,
// needs this definition outside the class.
constexpr char WordDictionary::kMagic[4];
constexpr char BigramModel::kMagic[4];

bool WordDictionary::Open(const void* data, uint32_t size) {
  // Clearing first means every failed return below leaves the dictionary empty, even if it held
  // another file before.
  Clear();
  const auto* p = static_cast<const unsigned char*>(data);
  if (p == nullptr || size < kHeaderSize || !HeaderMatches(p, kMagic, kVersion)) return false;
  // The counts are held in 64 bits so that the size sum cannot wrap for huge values in a damaged
  // header. With 2 words and 3 characters the file must have 16 + 4 * 3 + 4 * 3 = 40 bytes.
  const uint64_t count = LoadU32(p + 8);
  const uint64_t chars = LoadU32(p + 12);
  // Exact size: header, count + 1 offsets, the characters.
  if (kHeaderSize + 4 * (count + 1) + 4 * chars != size) return false;
  const unsigned char* offsets = p + kHeaderSize;
  const unsigned char* pool = offsets + 4 * (count + 1);
  // With the ends pinned to 0 and the character count, the ascent checked next keeps every word's
  // range inside the pool.
  if (LoadU32(offsets) != 0 || LoadU32(offsets + 4 * count) != chars) return false;
  for (uint64_t i = 0; i < count; ++i) {
    // Every word is non-empty.
    if (LoadU32(offsets + 4 * i) >= LoadU32(offsets + 4 * (i + 1))) return false;
  }
  for (uint64_t i = 0; i < chars; ++i) {
    if (LoadU32(pool + 4 * i) > kMaxCodePoint) return false;
  }
  // Strictly ascending words, so that Find may bisect.
  for (uint64_t i = 1; i < count; ++i) {
    const uint32_t a = LoadU32(offsets + 4 * (i - 1));
    const uint32_t b = LoadU32(offsets + 4 * i);
    const uint32_t e = LoadU32(offsets + 4 * (i + 1));
    const uint32_t la = b - a;
    const uint32_t lb = e - b;
    int order = 0;
    for (uint32_t k = 0; k < std::min(la, lb) && order == 0; ++k) {
      const uint32_t ca = LoadU32(pool + 4 * (a + k));
      const uint32_t cb = LoadU32(pool + 4 * (b + k));
      order = ca < cb ? -1 : (ca > cb ? 1 : 0);
    }
    // When the common part is equal the shorter word must come first, so "a" precedes "ab". Equal
    // lengths mean a duplicate, which is refused too.
    if (order > 0 || (order == 0 && la >= lb)) return false;
  }
  offsets_ = offsets;
  chars_ = pool;
  count_ = static_cast<uint32_t>(count);
  return true;
}

// The sign describes the stored word relative to the given one: negative means the stored word
// sorts earlier. The id is not checked here; Find passes only ids below count_.
int WordDictionary::Compare(uint32_t id, const wchar_t* word, size_t length) const {
  const uint32_t begin = LoadU32(offsets_ + 4 * static_cast<size_t>(id));
  const uint32_t end = LoadU32(offsets_ + 4 * (static_cast<size_t>(id) + 1));
  const size_t stored = end - begin;
  const unsigned char* c = chars_ + 4 * static_cast<size_t>(begin);
  const size_t n = std::min(stored, length);
  for (size_t k = 0; k < n; ++k) {
    const uint32_t a = LoadU32(c + 4 * k);
    const uint32_t b = static_cast<uint32_t>(word[k]);
    if (a != b) return a < b ? -1 : 1;
  }
  if (stored == length) return 0;
  return stored < length ? -1 : 1;
}

// Bisects the half-open range from low to high. An empty dictionary never enters the loop, so its
// null pointers are not read.
uint32_t WordDictionary::Find(const wchar_t* word, size_t length) const {
  uint32_t low = 0;
  uint32_t high = count_;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    const int order = Compare(mid, word, length);
    if (order == 0) return mid;
    if (order < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return kNoWord;
}

std::wstring WordDictionary::Word(uint32_t id) const {
  std::wstring word;
  if (id >= count_) return word;
  const uint32_t begin = LoadU32(offsets_ + 4 * static_cast<size_t>(id));
  const uint32_t end = LoadU32(offsets_ + 4 * (static_cast<size_t>(id) + 1));
  word.reserve(end - begin);
  for (uint32_t k = begin; k < end; ++k) {
    word.push_back(static_cast<wchar_t>(LoadU32(chars_ + 4 * static_cast<size_t>(k))));
  }
  return word;
}

bool BigramModel::Open(const void* data, uint32_t size) {
  Clear();
  const auto* p = static_cast<const unsigned char*>(data);
  if (p == nullptr || size < kHeaderSize || !HeaderMatches(p, kMagic, kVersion)) return false;
  // Again 64-bit for the size sum: 2 words and 1 bigram need 28 + 16 + 12 + 8 = 64 bytes.
  const uint64_t vocabulary = LoadU32(p + 8);
  const uint64_t bigrams = LoadU32(p + 12);
  const uint32_t begin_word = LoadU32(p + 16);
  const uint32_t end_word = LoadU32(p + 20);
  const float unknown = LoadF32(p + 24);
  // Exact size: header, unigrams, row starts, bigrams.
  if (kHeaderSize + 8 * vocabulary + 4 * (vocabulary + 1) + 8 * bigrams != size) return false;
  // kNoWord is let through because it marks a model without that sentence word; any other id must
  // lie in the vocabulary.
  if ((begin_word != kNoWord && begin_word >= vocabulary) ||
      (end_word != kNoWord && end_word >= vocabulary) || !std::isfinite(unknown)) {
    return false;
  }
  const unsigned char* unigrams = p + kHeaderSize;
  const unsigned char* rows = unigrams + 8 * vocabulary;
  const unsigned char* pairs = rows + 4 * (vocabulary + 1);
  // Each unigram is two floats, the log probability and the back-off, hence twice the vocabulary.
  for (uint64_t i = 0; i < 2 * vocabulary; ++i) {
    if (!std::isfinite(LoadF32(unigrams + 4 * i))) return false;
  }
  // Row starts: from 0, never going back, ending at the bigram count; all
  // of them are checked before any row is read.
  if (LoadU32(rows) != 0 || LoadU32(rows + 4 * vocabulary) != bigrams) return false;
  for (uint64_t v = 0; v < vocabulary; ++v) {
    if (LoadU32(rows + 4 * v) > LoadU32(rows + 4 * (v + 1))) return false;
  }
  // Row v covers the bigrams from its own start up to the start of row v + 1; an empty row has
  // equal starts.
  for (uint64_t v = 0; v < vocabulary; ++v) {
    const uint32_t first = LoadU32(rows + 4 * v);
    const uint32_t last = LoadU32(rows + 4 * (v + 1));
    for (uint32_t k = first; k < last; ++k) {
      const uint32_t word = LoadU32(pairs + 8 * static_cast<uint64_t>(k));
      if (word >= vocabulary || !std::isfinite(LoadF32(pairs + 8 * static_cast<uint64_t>(k) + 4))) {
        return false;
      }
      // Strictly ascending within a row, so that LogProb may bisect.
      if (k > first && LoadU32(pairs + 8 * static_cast<uint64_t>(k - 1)) >= word) return false;
    }
  }
  unigrams_ = unigrams;
  rows_ = rows;
  bigrams_ = pairs;
  vocabulary_ = static_cast<uint32_t>(vocabulary);
  bigram_count_ = static_cast<uint32_t>(bigrams);
  begin_word_ = begin_word;
  end_word_ = end_word;
  unknown_ = unknown;
  return true;
}

// Looks for the pair by bisecting the context's row and falls back to back-off plus unigram when
// it is not listed.
double BigramModel::LogProb(uint32_t context, uint32_t word) const {
  // This also catches kNoWord: a block whose size fits 32 bits cannot hold that many words. A
  // model that is not open has vocabulary 0 and returns here before touching its pointers.
  if (word >= vocabulary_) return unknown_;
  const double unigram = LoadF32(unigrams_ + 8 * static_cast<size_t>(word));
  if (context >= vocabulary_) return unigram;
  // With row starts 3 and 5, only bigrams 3 and 4 are searched.
  uint32_t low = LoadU32(rows_ + 4 * static_cast<size_t>(context));
  uint32_t high = LoadU32(rows_ + 4 * (static_cast<size_t>(context) + 1));
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    const uint32_t listed = LoadU32(bigrams_ + 8 * static_cast<size_t>(mid));
    if (listed == word) return LoadF32(bigrams_ + 8 * static_cast<size_t>(mid) + 4);
    if (listed < word) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  // The context's back-off lies 4 bytes after its log probability. A back-off of -0.5 and a
  // unigram of -3.0 give -3.5.
  return LoadF32(unigrams_ + 8 * static_cast<size_t>(context) + 4) + unigram;
}

// Sorts the words to fix their ids, translates the bigrams into ids, and builds both files in
// local strings. The outputs are assigned only at the end, so a refused source leaves them
// untouched.
bool WriteModelFiles(const ModelSource& source, std::string* dictionary, std::string* model) {
  if (dictionary == nullptr || model == nullptr || !std::isfinite(source.unknown)) return false;
  std::vector<const ModelSource::Unigram*> sorted;
  sorted.reserve(source.unigrams.size());
  for (const ModelSource::Unigram& u : source.unigrams) {
    if (u.word.empty() || !std::isfinite(u.log_prob) || !std::isfinite(u.backoff)) return false;
    for (wchar_t c : u.word) {
      if (static_cast<uint32_t>(c) > kMaxCodePoint) return false;
    }
    sorted.push_back(&u);
  }
  std::sort(sorted.begin(), sorted.end(),
            [](const ModelSource::Unigram* a, const ModelSource::Unigram* b) {
              return WordLess(a->word, b->word);
            });
  std::map<std::wstring, uint32_t, bool (*)(const std::wstring&, const std::wstring&)> ids(
      &WordLess);
  for (size_t i = 0; i < sorted.size(); ++i) {
    // The index in sorted order becomes the id, matching the dictionary's positions; a failed
    // insertion reveals a duplicate word.
    if (!ids.emplace(sorted[i]->word, static_cast<uint32_t>(i)).second) return false;
  }
  // An empty word yields kNoWord, which suits an absent sentence word. Bigrams have to refuse
  // empty words themselves before calling this.
  auto id_of = [&ids](const std::wstring& word, uint32_t* id) {
    if (word.empty()) {
      *id = kNoWord;
      return true;
    }
    const auto it = ids.find(word);
    if (it == ids.end()) return false;
    *id = it->second;
    return true;
  };
  uint32_t begin_word = kNoWord;
  uint32_t end_word = kNoWord;
  if (!id_of(source.begin_word, &begin_word) || !id_of(source.end_word, &end_word)) return false;

  // Bigrams by (first id, second id).
  std::vector<std::pair<std::pair<uint32_t, uint32_t>, float>> pairs;
  pairs.reserve(source.bigrams.size());
  for (const ModelSource::Bigram& b : source.bigrams) {
    uint32_t first = kNoWord;
    uint32_t second = kNoWord;
    if (b.first.empty() || b.second.empty() || !id_of(b.first, &first) ||
        !id_of(b.second, &second) || !std::isfinite(b.log_prob)) {
      return false;
    }
    pairs.push_back({{first, second}, b.log_prob});
  }
  // Sorting groups the pairs by context and orders the second ids within each group, as
  // BigramModel::Open requires. It also puts duplicates side by side; only the ids are compared,
  // so a repeated pair fails even with a different probability.
  std::sort(pairs.begin(), pairs.end());
  for (size_t i = 1; i < pairs.size(); ++i) {
    if (pairs[i].first == pairs[i - 1].first) return false;
  }

  std::string dict;
  dict.append(WordDictionary::kMagic, 4);
  PutU16(&dict, WordDictionary::kVersion);
  PutU16(&dict, 0);
  PutU32(&dict, static_cast<uint32_t>(sorted.size()));
  uint32_t chars = 0;
  for (const ModelSource::Unigram* u : sorted) chars += static_cast<uint32_t>(u->word.size());
  PutU32(&dict, chars);
  // A leading 0 and then the end of each word: lengths 2 and 3 give the offsets 0, 2, 5.
  uint32_t offset = 0;
  PutU32(&dict, offset);
  for (const ModelSource::Unigram* u : sorted) {
    offset += static_cast<uint32_t>(u->word.size());
    PutU32(&dict, offset);
  }
  for (const ModelSource::Unigram* u : sorted) {
    for (wchar_t c : u->word) PutU32(&dict, static_cast<uint32_t>(c));
  }

  std::string lm;
  lm.append(BigramModel::kMagic, 4);
  PutU16(&lm, BigramModel::kVersion);
  PutU16(&lm, 0);
  PutU32(&lm, static_cast<uint32_t>(sorted.size()));
  PutU32(&lm, static_cast<uint32_t>(pairs.size()));
  PutU32(&lm, begin_word);
  PutU32(&lm, end_word);
  PutF32(&lm, source.unknown);
  for (const ModelSource::Unigram* u : sorted) {
    PutF32(&lm, u->log_prob);
    PutF32(&lm, u->backoff);
  }
  // Writes one start per word plus a final one equal to the bigram count. For first ids 0, 0, 2
  // and three words the starts are 0, 2, 2, 3, so word 1 has an empty row.
  size_t k = 0;
  for (uint32_t v = 0; v <= sorted.size(); ++v) {
    while (k < pairs.size() && pairs[k].first.first < v) ++k;
    PutU32(&lm, static_cast<uint32_t>(k));
  }
  // The first id is not stored, since the row starts already imply it.
  for (const auto& pair : pairs) {
    PutU32(&lm, pair.first.second);
    PutF32(&lm, pair.second);
  }
  *dictionary = std::move(dict);
  *model = std::move(lm);
  return true;
}

}  // namespace hwrlm
}  // namespace varnel
