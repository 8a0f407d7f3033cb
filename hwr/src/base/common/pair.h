// Two values kept together: a row band (first row, last row), a gap, an
// overlap entry or a half-open index range.
#ifndef HWR_SRC_BASE_COMMON_PAIR_H
#define HWR_SRC_BASE_COMMON_PAIR_H

namespace varnel {

template <class K, class V>
struct Pair {
  K first{};
  V second{};

  friend bool operator==(const Pair&, const Pair&) = default;
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_PAIR_H
