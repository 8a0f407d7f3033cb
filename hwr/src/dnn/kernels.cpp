#include "hwr/src/dnn/kernels.h"

#include <cmath>

namespace varnel::dnn::kernels {
namespace {

#if defined(__GNUC__)
#define DNN_INLINE inline __attribute__((always_inline))
#else
#define DNN_INLINE inline
#endif

// R rows by J units: the J accumulators of each row stay in registers for the
// whole chain over k; one load of J weights serves R rows.
template <size_t R, size_t J>
DNN_INLINE void RowTile(const float* x, size_t ldx, size_t n, const float* packed, size_t cols, float* y,
                        size_t ldy) {
  float acc[R][J];
  for (size_t r = 0; r < R; ++r) {
    for (size_t j = 0; j < J; ++j) acc[r][j] = 0.0f;
  }
  for (size_t k = 0; k < n; ++k) {
    const float* w = packed + k * cols;
    for (size_t r = 0; r < R; ++r) {
      const float xv = x[r * ldx + k];
      for (size_t j = 0; j < J; ++j) acc[r][j] = std::fma(xv, w[j], acc[r][j]);
    }
  }
  for (size_t r = 0; r < R; ++r) {
    for (size_t j = 0; j < J; ++j) y[r * ldy + j] = acc[r][j];
  }
}

// One unit, any number of rows: the scalar chain, for the last units.
DNN_INLINE void RowUnit(const float* x, size_t ldx, size_t rows, size_t n, const float* packed, size_t cols,
                        float* y, size_t ldy) {
  for (size_t r = 0; r < rows; ++r) {
    float acc = 0.0f;
    for (size_t k = 0; k < n; ++k) acc = std::fma(x[r * ldx + k], packed[k * cols], acc);
    y[r * ldy] = acc;
  }
}

template <size_t R, size_t J>
DNN_INLINE void ProductRowsImpl(const float* x, size_t ldx, size_t rows, size_t n, const float* packed,
                                size_t cols, float* y, size_t ldy) {
  size_t j = 0;
  for (; j + J <= cols; j += J) {
    size_t r = 0;
    for (; r + R <= rows; r += R) RowTile<R, J>(x + r * ldx, ldx, n, packed + j, cols, y + r * ldy + j, ldy);
    for (; r < rows; ++r) RowTile<1, J>(x + r * ldx, ldx, n, packed + j, cols, y + r * ldy + j, ldy);
  }
  for (; j + 8 <= cols; j += 8) {
    for (size_t r = 0; r < rows; ++r) RowTile<1, 8>(x + r * ldx, ldx, n, packed + j, cols, y + r * ldy + j, ldy);
  }
  for (; j < cols; ++j) RowUnit(x, ldx, rows, n, packed + j, cols, y + j, ldy);
}

template <size_t J>
DNN_INLINE void StepTile(const float* h, size_t n, const float* packed, size_t cols, const float* bias,
                         float* a) {
  float acc[J];
  for (size_t j = 0; j < J; ++j) acc[j] = 0.0f;
  for (size_t k = 0; k < n; ++k) {
    const float hv = h[k];
    const float* w = packed + k * cols;
    for (size_t j = 0; j < J; ++j) acc[j] = std::fma(hv, w[j], acc[j]);
  }
  for (size_t j = 0; j < J; ++j) a[j] = (bias[j] + acc[j]) + a[j];
}

template <size_t J>
DNN_INLINE void RecurrentStepImpl(const float* h, size_t n, const float* packed, size_t cols, const float* bias,
                                  float* a) {
  size_t j = 0;
  for (; j + J <= cols; j += J) StepTile<J>(h, n, packed + j, cols, bias + j, a + j);
  for (; j + 8 <= cols; j += 8) StepTile<8>(h, n, packed + j, cols, bias + j, a + j);
  for (; j < cols; ++j) StepTile<1>(h, n, packed + j, cols, bias + j, a + j);
}

DNN_INLINE float Sigmoid(float x) { return 0.5f * (std::tanh(0.5f * x) + 1.0f); }

DNN_INLINE void LstmCellImpl(const float* c_prev, const float* p, size_t hidden, float* a, float* z, float* c,
                             float* u, float* h) {
  const size_t n = hidden;
  for (size_t i = 0; i < n; ++i) {
    a[i] = std::fma(c_prev[i], p[i], a[i]);
    z[i] = Sigmoid(a[i]);
    a[n + i] = std::fma(c_prev[i], p[n + i], a[n + i]);
    z[n + i] = Sigmoid(a[n + i]);
    z[2 * n + i] = std::tanh(a[2 * n + i]);
    c[i] = c_prev[i] * z[n + i];
    c[i] = std::fma(z[2 * n + i], z[i], c[i]);
    a[3 * n + i] = std::fma(c[i], p[2 * n + i], a[3 * n + i]);
    z[3 * n + i] = Sigmoid(a[3 * n + i]);
    u[i] = std::tanh(c[i]);
    h[i] = u[i] * z[3 * n + i];
  }
}

void LstmCellPortable(const float* c_prev, const float* p, size_t hidden, float* a, float* z, float* c,
                      float* u, float* h) {
  LstmCellImpl(c_prev, p, hidden, a, z, c, u, h);
}

void ProductRowsPortable(const float* x, size_t ldx, size_t rows, size_t n, const float* packed, size_t cols,
                         float* y, size_t ldy) {
  ProductRowsImpl<4, 16>(x, ldx, rows, n, packed, cols, y, ldy);
}

void RecurrentStepPortable(const float* h, size_t n, const float* packed, size_t cols, const float* bias,
                           float* a) {
  RecurrentStepImpl<32>(h, n, packed, cols, bias, a);
}

using ProductRowsFn = void (*)(const float*, size_t, size_t, size_t, const float*, size_t, float*, size_t);
using RecurrentStepFn = void (*)(const float*, size_t, const float*, size_t, const float*, float*);
using LstmCellFn = void (*)(const float*, const float*, size_t, float*, float*, float*, float*, float*);

struct KernelSet {
  ProductRowsFn product_rows;
  RecurrentStepFn recurrent_step;
  LstmCellFn lstm_cell;
  const char* name;
};

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define DNN_X86_DISPATCH 1

#define DNN_TARGET_AVX2 __attribute__((target("avx2,fma")))
#define DNN_TARGET_AVX512 \
  __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw,avx2,fma,prefer-vector-width=512")))

DNN_TARGET_AVX2 void ProductRowsAvx2(const float* x, size_t ldx, size_t rows, size_t n, const float* packed,
                                     size_t cols, float* y, size_t ldy) {
  ProductRowsImpl<4, 16>(x, ldx, rows, n, packed, cols, y, ldy);
}

DNN_TARGET_AVX2 void RecurrentStepAvx2(const float* h, size_t n, const float* packed, size_t cols,
                                       const float* bias, float* a) {
  RecurrentStepImpl<64>(h, n, packed, cols, bias, a);
}

DNN_TARGET_AVX2 void LstmCellAvx2(const float* c_prev, const float* p, size_t hidden, float* a, float* z,
                                  float* c, float* u, float* h) {
  LstmCellImpl(c_prev, p, hidden, a, z, c, u, h);
}

DNN_TARGET_AVX512 void ProductRowsAvx512(const float* x, size_t ldx, size_t rows, size_t n,
                                         const float* packed, size_t cols, float* y, size_t ldy) {
  ProductRowsImpl<4, 32>(x, ldx, rows, n, packed, cols, y, ldy);
}

DNN_TARGET_AVX512 void RecurrentStepAvx512(const float* h, size_t n, const float* packed, size_t cols,
                                           const float* bias, float* a) {
  RecurrentStepImpl<128>(h, n, packed, cols, bias, a);
}
#endif

KernelSet ChooseKernels() {
#ifdef DNN_X86_DISPATCH
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw")) {
    return {ProductRowsAvx512, RecurrentStepAvx512, LstmCellAvx2, "avx512"};
  }
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    return {ProductRowsAvx2, RecurrentStepAvx2, LstmCellAvx2, "avx2"};
  }
#endif
  return {ProductRowsPortable, RecurrentStepPortable, LstmCellPortable, "portable"};
}

const KernelSet& Kernels() {
  static const KernelSet kernels = ChooseKernels();
  return kernels;
}

}  // namespace

void PackSourceMajor(const float* w, size_t n, size_t cols, float* packed) {
  // Blocked transpose so that both sides stay within a few cache lines.
  constexpr size_t kBlock = 16;
  for (size_t j0 = 0; j0 < cols; j0 += kBlock) {
    const size_t j1 = j0 + kBlock < cols ? j0 + kBlock : cols;
    for (size_t k0 = 0; k0 < n; k0 += kBlock) {
      const size_t k1 = k0 + kBlock < n ? k0 + kBlock : n;
      for (size_t j = j0; j < j1; ++j) {
        for (size_t k = k0; k < k1; ++k) packed[k * cols + j] = w[j * n + k];
      }
    }
  }
}

void ProductRows(const float* x, size_t ldx, size_t rows, size_t n, const float* packed, size_t cols, float* y,
                 size_t ldy) {
  Kernels().product_rows(x, ldx, rows, n, packed, cols, y, ldy);
}

void RecurrentStep(const float* h, size_t n, const float* packed, size_t cols, const float* bias, float* a) {
  Kernels().recurrent_step(h, n, packed, cols, bias, a);
}

void LstmCell(const float* c_prev, const float* p, size_t hidden, float* a, float* z, float* c, float* u,
              float* h) {
  Kernels().lstm_cell(c_prev, p, hidden, a, z, c, u, h);
}

const char* KernelName() { return Kernels().name; }

}  // namespace varnel::dnn::kernels
