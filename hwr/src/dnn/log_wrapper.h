// A probability or score kept together with its natural logarithm.
//
// The DNN runtime hands its final per-frame class scores to the recognizers
// in this form; the recognizers and the word searchers add them up in the
// log domain. Values at or below the smallest positive normal float have no
// usable logarithm and get the log-zero constant instead.
#ifndef HWR_SRC_DNN_LOG_WRAPPER_H
#define HWR_SRC_DNN_LOG_WRAPPER_H

#include <bit>
#include <cstdint>

#include "hwr/src/base/port/math.h"
#include "hwr/src/base/port/memory.h"

namespace varnel {

template <class T>
class LogWrapper;

template <>
class LogWrapper<float> : public BuiltinBase {
 public:
  // log(0) stand-in: -1.0e35 (bits 0xF99A130C).
  static constexpr float kLogZero = -1.0e35f;
  // Smallest positive normal float, 1.17549435e-38 (bits 0x00800000).
  static constexpr float kMinValue = 1.17549435e-38f;

  LogWrapper() : LogWrapper(0.0f) {}

  // value = x; log_value = ln x in single precision, or kLogZero when
  // x <= kMinValue (zero, negative and subnormal values and kMinValue itself);
  // extra_log_value = kLogZero.
  explicit LogWrapper(float x)
      : value(x), log_value(x <= kMinValue ? kLogZero : Math::Log(x)), extra_log_value(kLogZero) {}

  LogWrapper(const LogWrapper&) = default;
  LogWrapper& operator=(const LogWrapper&) = default;
  ~LogWrapper() override = default;

  float value;            // the plain value
  float log_value;        // natural logarithm of value, or kLogZero
  float extra_log_value;  // a further log-domain value; kLogZero when built from a value
};

static_assert(std::bit_cast<uint32_t>(LogWrapper<float>::kLogZero) == 0xF99A130Cu);
static_assert(std::bit_cast<uint32_t>(LogWrapper<float>::kMinValue) == 0x00800000u);

}  // namespace varnel

#endif  // HWR_SRC_DNN_LOG_WRAPPER_H
