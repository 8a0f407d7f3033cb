// The base library types that the ink data model builds on.
#ifndef HWR_SRC_BASE_INK_INCLUDE_INK_INK_BASE_TYPES_H_
#define HWR_SRC_BASE_INK_INCLUDE_INK_INK_BASE_TYPES_H_

#include "hwr/src/base/common/array.h"
#include "hwr/src/base/common/result.h"
#include "hwr/src/base/ink/candidate.h"
#include "hwr/src/base/ink/point.h"
#include "hwr/src/base/ink/trace.h"
#include "hwr/src/base/port/memory.h"

namespace varnel {

template <class T>
inline size_t ArraySize(MutableArray<T> const& a) {
  return a.Size();
}
template <class T>
inline T* ArrayData(MutableArray<T>& a) {
  return a.Data();
}
template <class T>
inline T const* ArrayData(MutableArray<T> const& a) {
  return a.Data();
}

}  // namespace varnel

#endif  // HWR_SRC_BASE_INK_INCLUDE_INK_INK_BASE_TYPES_H_
