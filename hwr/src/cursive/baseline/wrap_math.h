// 32-bit integer arithmetic that wraps like the detector's original int
// arithmetic instead of overflowing: sums, differences and products are
// formed in unsigned or wide types and narrowed back to 32 bits.
#ifndef HWR_SRC_CURSIVE_BASELINE_WRAP_MATH_H
#define HWR_SRC_CURSIVE_BASELINE_WRAP_MATH_H

#include <cstdint>

namespace varnel {
namespace hwr {
namespace cursive {
namespace wrap {

inline int32_t Add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t Abs(int32_t a) {
  return a < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(a)) : a;
}

}  // namespace wrap
}  // namespace cursive
}  // namespace hwr
}  // namespace varnel

#endif  // HWR_SRC_CURSIVE_BASELINE_WRAP_MATH_H
