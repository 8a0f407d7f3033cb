// Perfect-hash dictionary of word endings ("Dictionary/dict.mph"), read in
// place.
//
// The file holds a BDZ minimal perfect hash (the CMPH library's "bdz" with its
// "jenkins" hash) over the keys' characters, each taken as its low 16 bits,
// two bytes, low byte first; and per key index a value and a check value over
// the key's full characters, so that keys outside the dictionary are refused
// without storing the keys.
//
// File layout (little-endian u32 fields): bytes 0..7 not read; 8 key count m;
// 12 not read; 16 r (vertices per part of the 3-part hypergraph); 20 seed;
// 24 not read; 28 b (one rank entry per 2^b vertices); 32 offset of the rank
// table (u32 entries); 36 offset of the g array (2 bits per vertex, four per
// byte); 40 offset of the value table (m entries {u32 value, u32 check}).
#ifndef HWR_SRC_HWR_SEARCH_MPH_H
#define HWR_SRC_HWR_SEARCH_MPH_H

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "hwr/src/base/common/data_block.h"

namespace varnel {
namespace mphl {

// Jenkins' lookup2 hash in its three-word form, as CMPH's "jenkins" hash
// computes it: `out` receives a, b and c after the final mix.
void JenkinsHashVector(uint32_t seed, const unsigned char* key, uint32_t length, uint32_t out[3]);

// The check value of a key over its full 32-bit characters.
uint32_t CheckValue(const std::wstring& key);

template <class Key>
class Mphl {
 public:
  static constexpr uint32_t kNotFound = 4294967295u;
  static constexpr size_t kHeaderSize = 44;

  Mphl() = default;
  Mphl(const Mphl&) = default;
  Mphl& operator=(const Mphl&) = default;
  ~Mphl() = default;

  // Views the tables of a "Dictionary/dict.mph" image of `size` bytes at
  // `data`. Every table must lie wholly inside the image and the hash
  // parameters must be usable (r > 0, 3r below 2^32, b < 32); otherwise the
  // image is refused (logged), the object stays empty and false comes back.
  bool Load(const unsigned char* data, size_t size);

  // The key's value, or kNotFound. Without loaded tables logs
  // "raw data fault." and answers kNotFound.
  uint32_t Find(const Key& key) const;

  bool Loaded() const { return rank_table_ != nullptr; }
  uint32_t key_count() const { return key_count_; }
  uint32_t r() const { return r_; }
  uint32_t seed() const { return seed_; }
  uint32_t b() const { return b_; }

 private:
  uint32_t key_count_ = 0;  // m
  uint32_t header2_ = 0;    // copied, not read
  uint32_t r_ = 0;
  uint32_t seed_ = 0;
  uint32_t header5_ = 0;    // copied, not read
  uint32_t b_ = 0;
  const unsigned char* rank_table_ = nullptr;   // u32 entries, little-endian
  const unsigned char* g_ = nullptr;            // 2 bits per vertex
  const unsigned char* value_table_ = nullptr;  // {value, check} per key index
  const unsigned char* data_ = nullptr;
};

extern template class Mphl<std::wstring>;

}  // namespace mphl

namespace hwr {

// The perfect-hash dictionary object of the word searchers.
template <class Key, class V>
class BasicVocabMph {
 public:
  BasicVocabMph() = default;
  BasicVocabMph(const BasicVocabMph&) = delete;
  BasicVocabMph& operator=(const BasicVocabMph&) = delete;
  ~BasicVocabMph() = default;

  // Views the hash of a "Dictionary/dict.mph" block in place. A block without
  // bytes loads nothing (true); a refused image leaves the hash empty (false).
  bool Load(const boost::shared_ptr<DataBlockElementBase>& element) {
    if (!element || element->empty()) return true;
    element_.reset();
    mphl_ = mphl::Mphl<Key>();
    if (!mphl_.Load(reinterpret_cast<const unsigned char*>(element->get()), element->size())) {
      return false;
    }
    element_ = element;
    return true;
  }

  const mphl::Mphl<Key>& mphl() const { return mphl_; }

 private:
  mphl::Mphl<Key> mphl_;
  boost::shared_ptr<DataBlockElementBase> element_;  // keeps the viewed bytes alive
};

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_SEARCH_MPH_H
