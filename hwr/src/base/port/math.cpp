/*
 * Integer square roots, lengths and angles are computed in double and pass through ClampToInt32,
 * which keeps the conversion defined for every input; CrossProduct stays in 32-bit integers.
 */
#include "hwr/src/base/port/math.h"

#include <cmath>
#include <cstdint>

namespace varnel {
namespace {

// Truncates toward zero and clamps to the int32 range (NaN gives 0).
int32_t ClampToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

double DegreesToRadians(int degrees) { return degrees * Math::kPi / 180.0; }

}  // namespace

// Adding 0.5 before the truncation rounds to nearest: Hypot(1, 1) is 1.914, giving 1.
int Math::Hypot(int x, int y) { return ClampToInt32(std::hypot(x, y) + 0.5); }

int Math::Sqrt(int v) {
  // The square root of a negative number is not a number; its conversion is
  // defined here as 0.
  if (v < 0) return 0;
  return ClampToInt32(std::sqrt(static_cast<double>(v)) + 0.5);
}

double Math::Sqrt(double v) { return std::sqrt(v); }
float Math::Sqrt(float v) { return std::sqrt(v); }
double Math::Exp(double v) { return std::exp(v); }
float Math::Exp(float v) { return std::exp(v); }
double Math::Log(double v) { return std::log(v); }
float Math::Log(float v) { return std::log(v); }
float Math::Atan2(float y, float x) { return std::atan2(y, x); }
float Math::Cos(float radians) { return std::cos(radians); }
float Math::Ceil(float v) { return std::ceil(v); }
float Math::Floor(float v) { return std::floor(v); }

// The result is cut, not rounded: kPi lies just below pi, so Sin(30) reaches 499.9999995 and gives
// value 499.
Float Math::Sin(int degrees) {
  return Float(ClampToInt32(std::sin(DegreesToRadians(degrees)) * kTrigScale), kTrigScale);
}

Float Math::Cos(int degrees) {
  return Float(ClampToInt32(std::cos(DegreesToRadians(degrees)) * kTrigScale), kTrigScale);
}

Float Math::Tan(int degrees) {
  return Float(ClampToInt32(std::tan(DegreesToRadians(degrees)) * kTrigScale), kTrigScale);
}

// Dividing by the slightly small kPi lifts exact angles just above the whole degree, so Atan2(1,
// 1) survives truncation as 45.
int Math::Atan2(int y, int x) {
  return ClampToInt32(std::atan2(static_cast<double>(y), static_cast<double>(x)) * 180.0 / kPi);
}

int Math::CrossProduct(int x1, int y1, int x2, int y2, int x3, int y3) {
  const auto u = [](int v) { return static_cast<uint32_t>(v); };
  // Unsigned arithmetic makes overflow wrap instead of being undefined. Points (1, 0), (0, 1), (0,
  // 0) give 1 * 1 - 0 * 0 = 1; swapping the first two gives -1.
  const uint32_t result = (u(x1) - u(x3)) * (u(y2) - u(y3)) - (u(y1) - u(y3)) * (u(x2) - u(x3));
  return static_cast<int32_t>(result);
}

}  // namespace varnel
