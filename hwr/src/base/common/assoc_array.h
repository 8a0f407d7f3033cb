// varnel::AssocArray<K, V, Compare>: a small sorted map kept in a
// MutableArray of (key, value) pairs, each key at most once, in increasing
// key order. Lookups are binary searches; find-or-insert adds a missing key
// with a value-initialised value (0.0 for a double).
#ifndef HWR_SRC_BASE_COMMON_ASSOC_ARRAY_H
#define HWR_SRC_BASE_COMMON_ASSOC_ARRAY_H

#include <cstddef>

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/common/functional.h"

namespace varnel {

template <class K, class V>
struct Pair {
  K first{};
  V second{};
};

namespace Private {

// Holds the key order of an associative array.
template <class V, class Compare>
class AssocArrayCompare : public Compare {
 public:
  const Compare& key_compare() const { return *this; }
};

}  // namespace Private

template <class K, class V, class Compare = Less<K>>
class AssocArray : public MutableArray<Pair<K, V>>, private Private::AssocArrayCompare<V, Compare> {
 public:
  using Base = MutableArray<Pair<K, V>>;

  AssocArray() = default;
  AssocArray(const AssocArray&) = default;
  AssocArray& operator=(const AssocArray&) = default;
  AssocArray(AssocArray&&) noexcept = default;
  AssocArray& operator=(AssocArray&&) noexcept = default;
  ~AssocArray() override = default;

  // The value stored under `key`, inserted first as (key, V()) when absent.
  // When the array cannot grow (reported by the array), the result is a
  // scratch value that is not stored.
  V& FindOrInsert(const K& key) {
    const size_t at = LowerBound(key);
    if (at < this->Size() && !this->key_compare()(key, this->Data()[at].first)) {
      return this->Data()[at].second;
    }
    const Pair<K, V> entry{key, V()};
    if (!this->Insert(at, &entry, 1)) {
      thread_local V scratch;
      scratch = V();
      return scratch;
    }
    return this->Data()[at].second;
  }

  // The value stored under `key`, or null.
  const V* Find(const K& key) const {
    const size_t at = LowerBound(key);
    if (at < this->Size() && !this->key_compare()(key, this->Data()[at].first)) {
      return &this->Data()[at].second;
    }
    return nullptr;
  }

 private:
  // Index of the first pair whose key is not less than `key`.
  size_t LowerBound(const K& key) const {
    size_t low = 0;
    size_t high = this->Size();
    while (low < high) {
      const size_t mid = low + (high - low) / 2;
      if (this->key_compare()(this->Data()[mid].first, key)) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    return low;
  }
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_ASSOC_ARRAY_H
