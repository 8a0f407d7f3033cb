// The kernel sets against their definitions, bit for bit. Dense products:
// every unit's sum is one fma chain over the source values in ascending
// order, for every packed layout (whole recurrent tiles, single panels,
// partial panels). The LSTM cell: the update of kernels.h with the scalar
// VectorTanh and VectorLogistic, over inputs spread across all floats.
#include <gtest/gtest.h>

#include <algorithm>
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
    for (bool backward : {false, true}) {
      std::vector<float> got = start;
      kernels::RecurrentStep(h.data(), s.n, packed.data(), s.cols, bias.data(), got.data(),
                             backward);
      EXPECT_EQ(FirstDifference(got, want), -1) << (backward ? "tiles backward" : "tiles forward");
    }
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

// The cell update of kernels.h, one unit at a time.
struct Cell {
  std::vector<float> a, z, c, u, h;
};

Cell ScalarCell(const std::vector<float>& c_prev, const std::vector<float>& p, size_t n,
                std::vector<float> a) {
  Cell out{std::move(a), std::vector<float>(4 * n), std::vector<float>(n), std::vector<float>(n),
           std::vector<float>(n)};
  std::vector<float>& x = out.a;
  for (size_t i = 0; i < n; ++i) {
    x[i] = std::fma(c_prev[i], p[i], x[i]);
    out.z[i] = kernels::VectorLogistic(x[i]);
    x[n + i] = std::fma(c_prev[i], p[n + i], x[n + i]);
    out.z[n + i] = kernels::VectorLogistic(x[n + i]);
    out.z[2 * n + i] = kernels::VectorTanh(x[2 * n + i]);
    out.c[i] = c_prev[i] * out.z[n + i];
    out.c[i] = std::fma(out.z[2 * n + i], out.z[i], out.c[i]);
    x[3 * n + i] = std::fma(out.c[i], p[2 * n + i], x[3 * n + i]);
    out.z[3 * n + i] = kernels::VectorLogistic(x[3 * n + i]);
    out.u[i] = kernels::VectorTanh(out.c[i]);
    out.h[i] = out.u[i] * out.z[3 * n + i];
  }
  return out;
}

// The same update through the kernel set in use.
Cell KernelCell(const std::vector<float>& c_prev, const std::vector<float>& p, size_t n,
                std::vector<float> a) {
  Cell out{std::move(a), std::vector<float>(4 * n), std::vector<float>(n), std::vector<float>(n),
           std::vector<float>(n)};
  kernels::LstmCell(c_prev.data(), p.data(), n, out.a.data(), out.z.data(), out.c.data(),
                    out.u.data(), out.h.data());
  return out;
}

TEST_P(DnnKernelsTest, LstmCellIsTheScalarCellUpdate) {
  std::mt19937 rng(3);
  // Pre-activations from a walk over all float bit patterns (NaN, infinities,
  // subnormals, both zeros among them), with zero peepholes and cell state so
  // that the activations see them as they are; then ordinary random cells of
  // widths that leave partial vectors.
  uint32_t bits = 0;
  for (int round = 0; round < 24; ++round) {
    const size_t n = 4096;
    std::vector<float> a(4 * n);
    for (float& v : a) {
      std::memcpy(&v, &bits, sizeof v);
      bits += 10007u;
    }
    const std::vector<float> zero(3 * n, 0.0f);
    const Cell want = ScalarCell(zero, zero, n, a);
    const Cell got = KernelCell(zero, zero, n, a);
    ASSERT_EQ(FirstDifference(got.z, want.z), -1) << "round " << round;
    ASSERT_EQ(FirstDifference(got.u, want.u), -1) << "round " << round;
  }
  // The edges of the activations' ranges: the switch between tanh's series
  // and its exponential form, the clamp at e^-104, results that turn
  // subnormal, signed zeros, infinities and NaN.
  {
    std::vector<float> edges = {0.55f, -0.55f, 52.0f, -52.0f, 104.0f, -104.0f, 87.0f, -87.0f,
                                -90.5f, -100.0f, 1e-45f, -1e-45f, 0.0f, -0.0f, 9.0f, -9.0f,
                                INFINITY, -INFINITY, NAN, 1e-20f};
    for (float e : std::vector<float>(edges)) {
      edges.push_back(std::nextafter(e, INFINITY));
      edges.push_back(std::nextafter(e, -INFINITY));
    }
    const size_t n = edges.size();
    std::vector<float> a(4 * n);
    for (size_t g = 0; g < 4; ++g) std::copy(edges.begin(), edges.end(), a.begin() + g * n);
    const std::vector<float> zero(3 * n, 0.0f);
    const Cell want = ScalarCell(zero, zero, n, a);
    const Cell got = KernelCell(zero, zero, n, a);
    EXPECT_EQ(FirstDifference(got.z, want.z), -1);
    EXPECT_EQ(FirstDifference(got.u, want.u), -1);
  }
  for (size_t n : {1u, 15u, 16u, 37u, 128u}) {
    SCOPED_TRACE(n);
    std::vector<float> a = RandomValues(rng, 4 * n);
    for (float& v : a) v *= 8.0f;
    const std::vector<float> c_prev = RandomValues(rng, n);
    const std::vector<float> p = RandomValues(rng, 3 * n);
    const Cell want = ScalarCell(c_prev, p, n, a);
    const Cell got = KernelCell(c_prev, p, n, a);
    EXPECT_EQ(FirstDifference(got.a, want.a), -1);
    EXPECT_EQ(FirstDifference(got.z, want.z), -1);
    EXPECT_EQ(FirstDifference(got.c, want.c), -1);
    EXPECT_EQ(FirstDifference(got.u, want.u), -1);
    EXPECT_EQ(FirstDifference(got.h, want.h), -1);
  }
}

std::string SetName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

INSTANTIATE_TEST_SUITE_P(EveryKernelSet, DnnKernelsTest,
                         ::testing::ValuesIn(kernels::AvailableKernelNames()), SetName);

}  // namespace dnn_kernels_test
}  // namespace varnel::dnn
