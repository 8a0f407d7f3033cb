// Porting layer: integer and floating-point maths, including fixed-point
// trigonometry in whole degrees.
#ifndef HWR_SRC_BASE_PORT_MATH_H
#define HWR_SRC_BASE_PORT_MATH_H

#include <cstdint>

#include "hwr/src/base/port/memory.h"

namespace varnel {

// Fixed-point number value / scale.
class Float : private BuiltinBase {
 public:
  Float() = default;
  Float(int32_t value, int32_t scale) : value(value), scale(scale) {}
  Float(const Float&) = default;
  Float& operator=(const Float&) = default;
  ~Float() override = default;

  using BuiltinBase::operator new;
  using BuiltinBase::operator delete;

  int32_t value = 0;
  int32_t scale = 1;
};

// All angles are in radians unless the name says degrees; "truncated" means
// converted to int toward zero. The degree functions use pi as 3.14159265.
class Math {
 public:
  // Scale of the fixed-point trigonometric results.
  static constexpr int32_t kTrigScale = 1000;
  static constexpr double kPi = 3.14159265;

  // hypot(x, y) + 0.5, truncated.
  static int Hypot(int x, int y);
  // sqrt(v) + 0.5, truncated; 0 for a negative v.
  static int Sqrt(int v);
  static double Sqrt(double v);
  static float Sqrt(float v);
  static double Exp(double v);
  static float Exp(float v);
  static double Log(double v);
  static float Log(float v);
  static float Atan2(float y, float x);
  static float Cos(float radians);
  static float Ceil(float v);
  static float Floor(float v);

  // f(degrees * pi / 180) * 1000, truncated and clamped to the int32 range,
  // with scale 1000.
  static Float Sin(int degrees);
  static Float Cos(int degrees);
  static Float Tan(int degrees);
  // atan2(y, x) in degrees, truncated.
  static int Atan2(int y, int x);
  // z component of (p1 - p3) x (p2 - p3):
  //   (x1 - x3)(y2 - y3) - (y1 - y3)(x2 - x3), wrapping in 32 bits.
  static int CrossProduct(int x1, int y1, int x2, int y2, int x3, int y3);
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_PORT_MATH_H
