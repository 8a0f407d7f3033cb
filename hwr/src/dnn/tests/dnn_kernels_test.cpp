// The dense products of the kernel sets against their definition: every
// unit's sum is one fma chain over the source values in ascending order, so
// each kernel set must give exactly the bits of the plain scalar loop, for
// every packed layout (whole recurrent tiles, single panels, partial panels).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hwr/src/dnn/kernels.h"

namespace varnel::dnn {
namespace dnn_kernels_test {

std::vector<float> RandomValues(std::mt19937& rng, size_t count) {
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(count);
  for (float& x : v) x = dist(rng);
  return v;
}

// acc = 0; for k ascending: acc = fma(x[k], w[j * n + k], acc).
float Chain(const float* x, const float* w, size_t n, size_t j) {
  float acc = 0.0f;
  for (size_t k = 0; k < n; ++k) acc = std::fma(x[k], w[j * n + k], acc);
  return acc;
}

// The first unit whose bits differ, or -1.
long FirstDifference(const std::vector<float>& got, const std::vector<float>& want) {
  for (size_t i = 0; i < want.size(); ++i) {
    if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0) return static_cast<long>(i);
  }
  return -1;
}

struct Shape {
  size_t n;     // source values
  size_t cols;  // units
};

// Widths around the packed layouts of every set: single partial panels, whole
// recurrent tiles (256 units for AVX-512, 96 for AVX2, 32 for the portable
// set), tiles followed by whole and partial panels, several tiles.
constexpr Shape kShapes[] = {{1, 5},    {7, 32},   {3, 256},  {128, 512}, {75, 300},
                             {20, 1057}, {256, 1024}, {23, 100}, {2, 96},    {9, 33}};

class DnnKernelsTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    chosen_ = kernels::KernelName();
    ASSERT_TRUE(kernels::UseKernelsForTesting(GetParam()));
  }
  void TearDown() override { kernels::UseKernelsForTesting(chosen_); }

 private:
  std::string chosen_;
};

TEST_P(DnnKernelsTest, RecurrentStepIsTheUnitByUnitFmaChain) {
  std::mt19937 rng(42);
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(::testing::Message() << "n " << s.n << " cols " << s.cols);
    const std::vector<float> w = RandomValues(rng, s.n * s.cols);
    const std::vector<float> h = RandomValues(rng, s.n);
    const std::vector<float> bias = RandomValues(rng, s.cols);
    const std::vector<float> start = RandomValues(rng, s.cols);
    std::vector<float> packed(kernels::PackedSize(s.n, s.cols));
    kernels::PackRecurrent(w.data(), s.n, s.cols, packed.data());
    std::vector<float> want(s.cols);
    for (size_t j = 0; j < s.cols; ++j) want[j] = (bias[j] + Chain(h.data(), w.data(), s.n, j)) + start[j];
    std::vector<float> got = start;
    kernels::RecurrentStep(h.data(), s.n, packed.data(), s.cols, bias.data(), got.data());
    EXPECT_EQ(FirstDifference(got, want), -1);
  }
}

TEST_P(DnnKernelsTest, ProductRowsIsTheUnitByUnitFmaChain) {
  std::mt19937 rng(7);
  for (const Shape& s : kShapes) {
    for (size_t rows : {1u, 9u, 17u}) {
      SCOPED_TRACE(::testing::Message() << "n " << s.n << " cols " << s.cols << " rows " << rows);
      const std::vector<float> w = RandomValues(rng, s.n * s.cols);
      const size_t ldx = s.n + 3;  // rows of x and y wider than what is read and written
      const size_t ldy = s.cols + 5;
      const std::vector<float> x = RandomValues(rng, rows * ldx);
      std::vector<float> packed(kernels::PackedSize(s.n, s.cols));
      kernels::Pack(w.data(), s.n, s.cols, packed.data());
      std::vector<float> want(rows * ldy, -7.0f);
      for (size_t r = 0; r < rows; ++r) {
        for (size_t j = 0; j < s.cols; ++j) want[r * ldy + j] = Chain(x.data() + r * ldx, w.data(), s.n, j);
      }
      std::vector<float> got(rows * ldy, -7.0f);
      kernels::ProductRows(x.data(), ldx, rows, s.n, packed.data(), s.cols, got.data(), ldy);
      EXPECT_EQ(FirstDifference(got, want), -1);
    }
  }
}

std::string SetName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

INSTANTIATE_TEST_SUITE_P(EveryKernelSet, DnnKernelsTest,
                         ::testing::ValuesIn(kernels::AvailableKernelNames()), SetName);

}  // namespace dnn_kernels_test
}  // namespace varnel::dnn
