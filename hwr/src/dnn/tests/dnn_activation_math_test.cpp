// The vectorised tanh of the LSTM cell against the exact values (double
// precision, rounded once) and its logistic against the logistic's defining
// steps, over a dense sweep of the whole float range and every float around
// the places where the methods change.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "hwr/src/dnn/kernels.h"

namespace varnel::dnn {
namespace {

// Position of a float on the number line in ulps (monotone over all finite
// floats; -0 and +0 meet).
int64_t Ordinal(float f) {
  const int32_t i = std::bit_cast<int32_t>(f);
  return i >= 0 ? int64_t{i} : -int64_t{i & 0x7fffffff};
}

int64_t UlpDistance(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : INT64_MAX;
  const int64_t d = Ordinal(a) - Ordinal(b);
  return d < 0 ? -d : d;
}

float ExactTanh(float x) { return static_cast<float>(std::tanh(static_cast<double>(x))); }
// The cell's logistic, 0.5 (tanh(0.5 x) + 1) in single precision steps, with
// the exact tanh.
float DefinedLogistic(float x) { return 0.5f * (ExactTanh(0.5f * x) + 1.0f); }

struct Worst {
  int64_t ulps = 0;
  float at = 0.0f;
  void Add(float x, float got, float want) {
    const int64_t d = UlpDistance(got, want);
    if (d > ulps) {
      ulps = d;
      at = x;
    }
  }
};

// Every 1,021st bit pattern (all signs and exponents), plus every float of the
// ranges where the methods switch or results turn subnormal.
template <class Check>
void Sweep(Check check) {
  for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 1021) {
    check(std::bit_cast<float>(static_cast<uint32_t>(bits)));
  }
  const float ranges[][2] = {{0.54f, 0.56f}, {-0.56f, -0.54f}, {-104.0f, -86.0f}, {8.0f, 9.5f}};
  for (const auto& r : ranges) {
    for (float x = r[0]; x <= r[1]; x = std::nextafter(x, r[1] + 1.0f)) check(x);
  }
}

TEST(DnnActivationMathTest, TanhWithinTwoUlpOverTheFloatRange) {
  Worst worst;
  Sweep([&](float x) { worst.Add(x, kernels::VectorTanh(x), ExactTanh(x)); });
  EXPECT_LE(worst.ulps, 2) << "at " << worst.at;
  RecordProperty("tanh_max_ulp", static_cast<int>(worst.ulps));
  // Odd, saturating, and exact where tanh(x) rounds to x.
  for (float x : {1e-30f, 1e-6f, 0.3f, 0.55f, 2.0f, 30.0f}) {
    EXPECT_EQ(kernels::VectorTanh(-x), -kernels::VectorTanh(x)) << x;
  }
  EXPECT_EQ(kernels::VectorTanh(std::numeric_limits<float>::denorm_min()),
            std::numeric_limits<float>::denorm_min());
  EXPECT_EQ(kernels::VectorTanh(std::numeric_limits<float>::infinity()), 1.0f);
  EXPECT_EQ(kernels::VectorTanh(-std::numeric_limits<float>::infinity()), -1.0f);
  EXPECT_TRUE(std::signbit(kernels::VectorTanh(-0.0f)));
  EXPECT_TRUE(std::isnan(kernels::VectorTanh(std::numeric_limits<float>::quiet_NaN())));
}

// The logistic follows its defining steps; only tanh's rounding (2 ulp of a
// value below 1, halved) separates it from them.
TEST(DnnActivationMathTest, LogisticFollowsItsTanhFormOverTheFloatRange) {
  float worst = 0.0f, at = 0.0f;
  Sweep([&](float x) {
    const float got = kernels::VectorLogistic(x), want = DefinedLogistic(x);
    if (std::isnan(got) || std::isnan(want)) {
      EXPECT_EQ(std::isnan(got), std::isnan(want)) << x;
      return;
    }
    const float d = std::fabs(got - want);
    if (d > worst) {
      worst = d;
      at = x;
    }
  });
  EXPECT_LE(worst, 0x1p-24f) << "at " << at;
  // Against 1 / (1 + e^-x): the tanh form is as close as a float near 1/2..1
  // allows, and cancels to 0 far below 0.
  double worst_exact = 0.0;
  Sweep([&](float x) {
    if (std::isnan(x)) return;
    const double exact = 1.0 / (1.0 + std::exp(-static_cast<double>(x)));
    const double d = std::fabs(kernels::VectorLogistic(x) - exact);
    if (d > worst_exact) {
      worst_exact = d;
      at = x;
    }
  });
  EXPECT_LE(worst_exact, 0x1p-23) << "at " << at;
  EXPECT_EQ(kernels::VectorLogistic(0.0f), 0.5f);
  EXPECT_EQ(kernels::VectorLogistic(std::numeric_limits<float>::infinity()), 1.0f);
  EXPECT_EQ(kernels::VectorLogistic(-std::numeric_limits<float>::infinity()), 0.0f);
  EXPECT_EQ(kernels::VectorLogistic(-100.0f), 0.0f);
  EXPECT_EQ(kernels::VectorLogistic(100.0f), 1.0f);
  EXPECT_TRUE(std::isnan(kernels::VectorLogistic(std::numeric_limits<float>::quiet_NaN())));
}

}  // namespace
}  // namespace varnel::dnn
