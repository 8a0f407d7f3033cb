// Iterator categories and the iterator base of the engine's containers,
// interoperable with the standard algorithms through the usual member types.
#ifndef HWR_SRC_BASE_COMMON_ITERATOR_H
#define HWR_SRC_BASE_COMMON_ITERATOR_H

#include <iterator>

namespace varnel {

struct BidirectionalIteratorTag : std::bidirectional_iterator_tag {};

template <class Category, class T, class Distance = long, class Pointer = T*,
          class Reference = T&>
struct Iterator {
  using iterator_category = Category;
  using value_type = T;
  using difference_type = Distance;
  using pointer = Pointer;
  using reference = Reference;
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_ITERATOR_H
