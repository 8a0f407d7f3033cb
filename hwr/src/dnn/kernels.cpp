#include "hwr/src/dnn/kernels.h"

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace varnel::dnn::kernels {
namespace {

#if defined(__GNUC__)
#define DNN_INLINE inline __attribute__((always_inline))
#else
#define DNN_INLINE inline
#endif

// The loops over the units of a panel carry "omp simd" (built with
// -fopenmp-simd): it tells the vectoriser to vectorise exactly those loops,
// across units, whose lanes are independent fma chains, instead of picking
// the chain axis, which would need shuffles. It changes no arithmetic.

// Packed layout: the units are cut into panels of P; panel q holds, for each
// source value k, the weights of units q * P .. q * P + P - 1 side by side,
// zero beyond the last unit. A panel is read front to back by the products.
//   packed[(q * n + k) * P + jj] = w[(q * P + jj) * n + k]

// R rows by the P units of one panel: the R * P accumulators stay in
// registers for the whole chain over k; one load of P weights serves R rows.
template <size_t P, size_t R>
DNN_INLINE void RowTile(const float* x, size_t ldx, size_t n, const float* panel, float* y,
                        size_t ldy, size_t width) {
  float acc[R][P];
  for (size_t r = 0; r < R; ++r) {
    for (size_t j = 0; j < P; ++j) acc[r][j] = 0.0f;
  }
  for (size_t k = 0; k < n; ++k) {
    const float* w = panel + k * P;
    for (size_t r = 0; r < R; ++r) {
      const float xv = x[r * ldx + k];
#pragma omp simd
      for (size_t j = 0; j < P; ++j) acc[r][j] = std::fma(xv, w[j], acc[r][j]);
    }
  }
  for (size_t r = 0; r < R; ++r) {
    for (size_t j = 0; j < width; ++j) y[r * ldy + j] = acc[r][j];
  }
}

template <size_t P, size_t R>
DNN_INLINE void ProductRowsImpl(const float* x, size_t ldx, size_t rows, size_t n,
                                const float* packed, size_t cols, float* y, size_t ldy) {
  for (size_t q = 0; q * P < cols; ++q) {
    const float* panel = packed + q * n * P;
    const size_t width = cols - q * P < P ? cols - q * P : P;
    size_t r = 0;
    for (; r + R <= rows; r += R)
      RowTile<P, R>(x + r * ldx, ldx, n, panel, y + r * ldy + q * P, ldy, width);
    for (; r < rows; ++r)
      RowTile<P, 1>(x + r * ldx, ldx, n, panel, y + r * ldy + q * P, ldy, width);
  }
}

// G panels of one recurrent step: G * P accumulators, G sequential streams.
template <size_t P, size_t G>
DNN_INLINE void StepTile(const float* h, size_t n, const float* panels, const float* bias, float* a,
                         size_t width) {
  float acc[G][P];
  for (size_t g = 0; g < G; ++g) {
    for (size_t j = 0; j < P; ++j) acc[g][j] = 0.0f;
  }
  for (size_t k = 0; k < n; ++k) {
    const float hv = h[k];
    for (size_t g = 0; g < G; ++g) {
      const float* w = panels + (g * n + k) * P;
#pragma omp simd
      for (size_t j = 0; j < P; ++j) acc[g][j] = std::fma(hv, w[j], acc[g][j]);
    }
  }
  for (size_t g = 0; g < G; ++g) {
    for (size_t j = 0; j < P && g * P + j < width; ++j)
      a[g * P + j] = (bias[g * P + j] + acc[g][j]) + a[g * P + j];
  }
}

template <size_t P, size_t G>
DNN_INLINE void RecurrentStepImpl(const float* h, size_t n, const float* packed, size_t cols,
                                  const float* bias, float* a) {
  size_t q = 0;
  for (; (q + G) * P <= cols; q += G)
    StepTile<P, G>(h, n, packed + q * n * P, bias + q * P, a + q * P, G * P);
  for (; q * P < cols; ++q)
    StepTile<P, 1>(h, n, packed + q * n * P, bias + q * P, a + q * P, cols - q * P);
}

DNN_INLINE void Tanh(float* v, size_t n) {
  for (size_t i = 0; i < n; ++i) v[i] = std::tanh(v[i]);
}

// The cell update in passes, so that the tanh calls run in plain loops with
// nothing live across them; every value gets the same operations as in the
// one-unit-at-a-time form. sigma(x) = 0.5 * (tanh(0.5 * x) + 1).
DNN_INLINE void LstmCellImpl(const float* c_prev, const float* p, size_t hidden, float* a, float* z,
                             float* c, float* u, float* h) {
  const size_t n = hidden;
  for (size_t i = 0; i < n; ++i) {
    a[i] = std::fma(c_prev[i], p[i], a[i]);
    a[n + i] = std::fma(c_prev[i], p[n + i], a[n + i]);
    z[i] = 0.5f * a[i];
    z[n + i] = 0.5f * a[n + i];
    z[2 * n + i] = a[2 * n + i];
  }
  Tanh(z, 3 * n);
  for (size_t i = 0; i < n; ++i) {
    z[i] = 0.5f * (z[i] + 1.0f);
    z[n + i] = 0.5f * (z[n + i] + 1.0f);
    c[i] = c_prev[i] * z[n + i];
    c[i] = std::fma(z[2 * n + i], z[i], c[i]);
    a[3 * n + i] = std::fma(c[i], p[2 * n + i], a[3 * n + i]);
    z[3 * n + i] = 0.5f * a[3 * n + i];
    u[i] = c[i];
  }
  Tanh(z + 3 * n, n);
  Tanh(u, n);
  for (size_t i = 0; i < n; ++i) {
    z[3 * n + i] = 0.5f * (z[3 * n + i] + 1.0f);
    h[i] = u[i] * z[3 * n + i];
  }
}

template <size_t P>
DNN_INLINE void PackImpl(const float* w, size_t n, size_t cols, float* packed) {
  for (size_t q = 0; q * P < cols; ++q) {
    float* panel = packed + q * n * P;
    const size_t width = cols - q * P < P ? cols - q * P : P;
    for (size_t j = 0; j < width; ++j) {
      const float* unit = w + (q * P + j) * n;
      for (size_t k = 0; k < n; ++k) panel[k * P + j] = unit[k];
    }
    for (size_t j = width; j < P; ++j) {
      for (size_t k = 0; k < n; ++k) panel[k * P + j] = 0.0f;
    }
  }
}

using PackFn = void (*)(const float*, size_t, size_t, float*);
using ProductRowsFn = void (*)(const float*, size_t, size_t, size_t, const float*, size_t, float*,
                               size_t);
using RecurrentStepFn = void (*)(const float*, size_t, const float*, size_t, const float*, float*);
using LstmCellFn = void (*)(const float*, const float*, size_t, float*, float*, float*, float*,
                            float*);

struct KernelSet {
  size_t panel;
  PackFn pack;
  ProductRowsFn product_rows;
  RecurrentStepFn recurrent_step;
  LstmCellFn lstm_cell;
  const char* name;
};

// Portable build: panels of 8, two 128-bit vector registers.
constexpr size_t kPortablePanel = 8;

void PackPortable(const float* w, size_t n, size_t cols, float* packed) {
  PackImpl<kPortablePanel>(w, n, cols, packed);
}
void ProductRowsPortable(const float* x, size_t ldx, size_t rows, size_t n, const float* packed,
                         size_t cols, float* y, size_t ldy) {
  ProductRowsImpl<kPortablePanel, 4>(x, ldx, rows, n, packed, cols, y, ldy);
}
void RecurrentStepPortable(const float* h, size_t n, const float* packed, size_t cols,
                           const float* bias, float* a) {
  RecurrentStepImpl<kPortablePanel, 4>(h, n, packed, cols, bias, a);
}
void LstmCellPortable(const float* c_prev, const float* p, size_t hidden, float* a, float* z,
                      float* c, float* u, float* h) {
  LstmCellImpl(c_prev, p, hidden, a, z, c, u, h);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define DNN_X86_DISPATCH 1

#define DNN_TARGET_AVX2 __attribute__((target("avx2,fma")))
#define DNN_TARGET_AVX512 \
  __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw,avx2,fma,prefer-vector-width=512")))

// AVX2: panels of 16 (two registers); 6 rows or 6 panels give 12 accumulators.
constexpr size_t kAvx2Panel = 16;

DNN_TARGET_AVX2 void PackAvx2(const float* w, size_t n, size_t cols, float* packed) {
  PackImpl<kAvx2Panel>(w, n, cols, packed);
}
DNN_TARGET_AVX2 void ProductRowsAvx2(const float* x, size_t ldx, size_t rows, size_t n,
                                     const float* packed, size_t cols, float* y, size_t ldy) {
  ProductRowsImpl<kAvx2Panel, 6>(x, ldx, rows, n, packed, cols, y, ldy);
}
DNN_TARGET_AVX2 void RecurrentStepAvx2(const float* h, size_t n, const float* packed, size_t cols,
                                       const float* bias, float* a) {
  RecurrentStepImpl<kAvx2Panel, 6>(h, n, packed, cols, bias, a);
}
DNN_TARGET_AVX2 void LstmCellAvx2(const float* c_prev, const float* p, size_t hidden, float* a,
                                  float* z, float* c, float* u, float* h) {
  LstmCellImpl(c_prev, p, hidden, a, z, c, u, h);
}

// AVX-512: panels of 32 (two registers); 6 rows or 4 panels.
constexpr size_t kAvx512Panel = 32;

DNN_TARGET_AVX512 void PackAvx512(const float* w, size_t n, size_t cols, float* packed) {
  PackImpl<kAvx512Panel>(w, n, cols, packed);
}
DNN_TARGET_AVX512 void ProductRowsAvx512(const float* x, size_t ldx, size_t rows, size_t n,
                                         const float* packed, size_t cols, float* y, size_t ldy) {
  ProductRowsImpl<kAvx512Panel, 6>(x, ldx, rows, n, packed, cols, y, ldy);
}
DNN_TARGET_AVX512 void RecurrentStepAvx512(const float* h, size_t n, const float* packed,
                                           size_t cols, const float* bias, float* a) {
  RecurrentStepImpl<kAvx512Panel, 4>(h, n, packed, cols, bias, a);
}
DNN_TARGET_AVX512 void LstmCellAvx512(const float* c_prev, const float* p, size_t hidden, float* a,
                                      float* z, float* c, float* u, float* h) {
  LstmCellImpl(c_prev, p, hidden, a, z, c, u, h);
}
#endif

// Every set the running CPU can execute, best first.
std::vector<KernelSet> AvailableKernels() {
  std::vector<KernelSet> sets;
#ifdef DNN_X86_DISPATCH
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw")) {
    sets.push_back({kAvx512Panel, PackAvx512, ProductRowsAvx512, RecurrentStepAvx512,
                    LstmCellAvx512, "avx512"});
  }
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    sets.push_back(
        {kAvx2Panel, PackAvx2, ProductRowsAvx2, RecurrentStepAvx2, LstmCellAvx2, "avx2"});
  }
#endif
  sets.push_back({kPortablePanel, PackPortable, ProductRowsPortable, RecurrentStepPortable,
                  LstmCellPortable, "portable"});
  return sets;
}

KernelSet ChooseKernels() { return AvailableKernels().front(); }

// The set in use; chosen on first use. Tests may switch it between passes
// (UseKernelsForTesting); the runtime itself never does.
std::atomic<const KernelSet*> g_kernels{nullptr};

const KernelSet& Kernels() {
  const KernelSet* set = g_kernels.load(std::memory_order_acquire);
  if (set == nullptr) {
    static const KernelSet chosen = ChooseKernels();
    set = &chosen;
    g_kernels.store(set, std::memory_order_release);
  }
  return *set;
}

}  // namespace

size_t PackedSize(size_t n, size_t cols) {
  const size_t p = Kernels().panel;
  return n * ((cols + p - 1) / p) * p;
}

void Pack(const float* w, size_t n, size_t cols, float* packed) {
  Kernels().pack(w, n, cols, packed);
}

void ProductRows(const float* x, size_t ldx, size_t rows, size_t n, const float* packed,
                 size_t cols, float* y, size_t ldy) {
  Kernels().product_rows(x, ldx, rows, n, packed, cols, y, ldy);
}

void RecurrentStep(const float* h, size_t n, const float* packed, size_t cols, const float* bias,
                   float* a) {
  Kernels().recurrent_step(h, n, packed, cols, bias, a);
}

void LstmCell(const float* c_prev, const float* p, size_t hidden, float* a, float* z, float* c,
              float* u, float* h) {
  Kernels().lstm_cell(c_prev, p, hidden, a, z, c, u, h);
}

const char* KernelName() { return Kernels().name; }

std::vector<std::string> AvailableKernelNames() {
  std::vector<std::string> names;
  for (const KernelSet& set : AvailableKernels()) names.push_back(set.name);
  return names;
}

bool UseKernelsForTesting(const std::string& name) {
  static const std::vector<KernelSet> sets = AvailableKernels();
  for (const KernelSet& set : sets) {
    if (name == set.name) {
      g_kernels.store(&set, std::memory_order_release);
      return true;
    }
  }
  return false;
}

}  // namespace varnel::dnn::kernels
