// 32-bit two's-complement arithmetic on x coordinates for the aligner: the
// extreme edges that stand for "no ink" (2147483647 and -2147483648) must
// wrap like the 32-bit machine words they are instead of overflowing, so
// that 2147483647 - (-2147483648) counts as -1 and 2147483647 + 1 as
// -2147483648.
#ifndef HWR_SRC_HWR_RECOGNIZER_MULTI_INT32_WRAP_H
#define HWR_SRC_HWR_RECOGNIZER_MULTI_INT32_WRAP_H

#include <cstdint>

namespace varnel {
namespace hwr {

inline int32_t WrappingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t WrappingDifference(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_HWR_RECOGNIZER_MULTI_INT32_WRAP_H
