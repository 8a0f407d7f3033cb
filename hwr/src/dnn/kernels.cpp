#include "hwr/src/dnn/kernels.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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
  // Whole panels store in vector registers; only the last, partial panel
  // goes unit by unit.
  if (width == P) {
    for (size_t r = 0; r < R; ++r) {
#pragma omp simd
      for (size_t j = 0; j < P; ++j) y[r * ldy + j] = acc[r][j];
    }
  } else {
    for (size_t r = 0; r < R; ++r) {
      for (size_t j = 0; j < width; ++j) y[r * ldy + j] = acc[r][j];
    }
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

// Recurrent layout: the units are cut into tiles of G panels (the last
// units into tiles of one panel). A full tile is stored as S streams of G / S
// panels each, one after the other; a stream holds, for each source value k,
// the weights of its G / S * P units side by side. One step reads the S
// streams of a tile side by side, front to back:
//   stream s of full tile t, with G' = G / S:
//     stream[(k * G' + g) * P + jj] = w[((t * G + s * G' + g) * P + jj) * n + k]
// Several streams keep more cache lines in flight than one: the step is
// bound by how fast the weights come from the second-level cache. A tile
// of one panel is laid out as a panel of Pack.
template <size_t P, size_t G, size_t S>
DNN_INLINE void PackRecurrentImpl(const float* w, size_t n, size_t cols, float* packed) {
  static_assert(G % S == 0, "a tile splits into whole streams");
  constexpr size_t kPanels = G / S;
  size_t q = 0;
  for (; (q + G) * P <= cols; q += G) {
    for (size_t s = 0; s < S; ++s) {
      for (size_t g = 0; g < kPanels; ++g) {
        for (size_t jj = 0; jj < P; ++jj) {
          const float* unit = w + ((q + s * kPanels + g) * P + jj) * n;
          for (size_t k = 0; k < n; ++k) packed[(k * kPanels + g) * P + jj] = unit[k];
        }
      }
      packed += kPanels * n * P;
    }
  }
  for (; q * P < cols; ++q) {
    const size_t width = cols - q * P < P ? cols - q * P : P;
    for (size_t jj = 0; jj < P; ++jj) {
      const float* unit = w + (q * P + jj) * n;
      for (size_t k = 0; k < n; ++k) packed[k * P + jj] = jj < width ? unit[k] : 0.0f;
    }
    packed += n * P;
  }
}

// One tile of a recurrent step, laid out as one stream: G * P accumulators.
// With Ahead > 0 the stream is prefetched that many source values ahead.
template <size_t P, size_t G, size_t Ahead>
DNN_INLINE void StepTile(const float* h, size_t n, const float* tile, const float* bias, float* a,
                         size_t width) {
  float acc[G][P];
  for (size_t g = 0; g < G; ++g) {
    for (size_t j = 0; j < P; ++j) acc[g][j] = 0.0f;
  }
  for (size_t k = 0; k < n; ++k) {
    const float hv = h[k];
    const float* w = tile + k * G * P;
    if (Ahead > 0) {
      for (size_t l = 0; l < G * P; l += 16) __builtin_prefetch(w + Ahead * G * P + l, 0, 3);
    }
    for (size_t g = 0; g < G; ++g) {
#pragma omp simd
      for (size_t j = 0; j < P; ++j) acc[g][j] = std::fma(hv, w[g * P + j], acc[g][j]);
    }
  }
  if (width == G * P) {
    for (size_t g = 0; g < G; ++g) {
#pragma omp simd
      for (size_t j = 0; j < P; ++j) a[g * P + j] = (bias[g * P + j] + acc[g][j]) + a[g * P + j];
    }
  } else {
    for (size_t g = 0; g < G; ++g) {
      for (size_t j = 0; j < P && g * P + j < width; ++j)
        a[g * P + j] = (bias[g * P + j] + acc[g][j]) + a[g * P + j];
    }
  }
}

// Prefetch distance of the one-stream tiles, in source values.
constexpr size_t kPrefetchAhead = 4;

// Where tile `index` of a recurrent block starts, in panels (`full` whole
// tiles of G panels, then single panels); *width gets its units.
template <size_t P, size_t G>
DNN_INLINE size_t TilePanel(size_t index, size_t full, size_t cols, size_t* width) {
  if (index < full) {
    *width = G * P;
    return index * G;
  }
  const size_t q = full * G + (index - full);
  *width = cols - q * P < P ? cols - q * P : P;
  return q;
}

// A recurrent step over tiles packed as one stream each (S = 1), the tiles
// in ascending order or, with `backward`, in descending order.
template <size_t P, size_t G>
DNN_INLINE void RecurrentStepImpl(const float* h, size_t n, const float* packed, size_t cols,
                                  const float* bias, float* a, bool backward) {
  const size_t full = cols / (G * P);
  const size_t tiles = full + (cols - full * G * P + P - 1) / P;
  for (size_t i = 0; i < tiles; ++i) {
    size_t width = 0;
    const size_t q = TilePanel<P, G>(backward ? tiles - 1 - i : i, full, cols, &width);
    if (q < full * G) {
      StepTile<P, G, kPrefetchAhead>(h, n, packed + q * n * P, bias + q * P, a + q * P, width);
    } else {
      StepTile<P, 1, kPrefetchAhead>(h, n, packed + q * n * P, bias + q * P, a + q * P, width);
    }
  }
}

// Vectorisable tanh and logistic, branch-free so that whole loops of them
// run in vector registers. Every multiply-add is an explicit fma, so each
// kernel set computes the same bits. Error bounds, measured against the
// correctly rounded values over a dense sweep of all floats (the tests check
// them): tanh within 2 ulp of the exact value, subnormal results included.
// The logistic is computed from tanh.

DNN_INLINE float Bits(int32_t i) { return std::bit_cast<float>(i); }

// e^y for y <= 0 (y >= -104 after clamping; NaN must not reach it): y =
// n ln2 + r with |r| <= ln2 / 2, e^r by its Taylor polynomial to degree 7,
// scaled by 2^n in two halves so that results below 2^-126 are rounded once
// into the subnormals.
DNN_INLINE float ExpNonPositive(float y) {
  y = y > -104.0f ? y : -104.0f;
  const float n = std::nearbyint(y * 1.44269504088896341f);
  float r = std::fma(n, -0.693145751953125f, y);  // n * ln2_hi is exact
  r = std::fma(n, -1.42860682030941723212e-6f, r);
  float p = 1.0f / 5040.0f;
  p = std::fma(p, r, 1.0f / 720.0f);
  p = std::fma(p, r, 1.0f / 120.0f);
  p = std::fma(p, r, 1.0f / 24.0f);
  p = std::fma(p, r, 1.0f / 6.0f);
  p = std::fma(p, r, 0.5f);
  p = std::fma(p, r, 1.0f);
  p = std::fma(p, r, 1.0f);
  const int32_t k = static_cast<int32_t>(n);
  const int32_t half = k / 2;
  const int32_t rest = k - half;
  return (p * Bits((half + 127) << 23)) * Bits((rest + 127) << 23);
}

DNN_INLINE float TanhOne(float x) {
  const float ax = std::fabs(x);
  // |x| < 0.55: x + x^3 P(x^2), the Taylor series to x^19 (the next term is
  // below 0.01 ulp there).
  const float x2 = x * x;
  float q = -0.000239129114243552481f;
  q = std::fma(q, x2, 0.000590027440945586f);
  q = std::fma(q, x2, -0.00145583438705131826f);
  q = std::fma(q, x2, 0.00359212803657248102f);
  q = std::fma(q, x2, -0.00886323552990219656f);
  q = std::fma(q, x2, 0.0218694885361552028f);
  q = std::fma(q, x2, -0.0539682539682539683f);
  q = std::fma(q, x2, 0.133333333333333333f);
  q = std::fma(q, x2, -0.333333333333333333f);
  const float small = std::fma(x * x2, q, x);
  // Otherwise (1 - e) / (1 + e) with e = e^-2|x| <= e^-1.1: no cancellation.
  float t = -2.0f * ax;
  t = t > -104.0f ? t : -104.0f;  // also takes NaN and -inf out of ExpNonPositive
  const float e = ExpNonPositive(t);
  const float large = std::copysign((1.0f - e) / (1.0f + e), x);
  const float r = ax < 0.55f ? std::copysign(small, x) : large;
  return x != x ? x : r;
}

// sigma(x) = 0.5 (tanh(0.5 x) + 1), evaluated as multiply by 0.5, tanh, add
// 1, multiply by 0.5 (far below 0 the sum cancels to 0, as it does there).
DNN_INLINE float LogisticOne(float x) { return 0.5f * (TanhOne(0.5f * x) + 1.0f); }

DNN_INLINE void Tanh(float* v, size_t n) {
#pragma omp simd
  for (size_t i = 0; i < n; ++i) v[i] = TanhOne(v[i]);
}

DNN_INLINE void Logistic(float* v, size_t n) {
#pragma omp simd
  for (size_t i = 0; i < n; ++i) v[i] = LogisticOne(v[i]);
}

// The cell update in passes, so that the activations run in plain
// vectorised loops with nothing live across them; every value gets the same
// operations as in the one-unit-at-a-time form.
DNN_INLINE void LstmCellImpl(const float* c_prev, const float* p, size_t hidden, float* a, float* z,
                             float* c, float* u, float* h) {
  const size_t n = hidden;
#pragma omp simd
  for (size_t i = 0; i < n; ++i) {
    a[i] = std::fma(c_prev[i], p[i], a[i]);
    a[n + i] = std::fma(c_prev[i], p[n + i], a[n + i]);
    z[i] = a[i];
    z[n + i] = a[n + i];
    z[2 * n + i] = a[2 * n + i];
  }
  Logistic(z, 2 * n);
  Tanh(z + 2 * n, n);
#pragma omp simd
  for (size_t i = 0; i < n; ++i) {
    c[i] = c_prev[i] * z[n + i];
    c[i] = std::fma(z[2 * n + i], z[i], c[i]);
    a[3 * n + i] = std::fma(c[i], p[2 * n + i], a[3 * n + i]);
    z[3 * n + i] = a[3 * n + i];
    u[i] = c[i];
  }
  Logistic(z + 3 * n, n);
  Tanh(u, n);
#pragma omp simd
  for (size_t i = 0; i < n; ++i) h[i] = u[i] * z[3 * n + i];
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
using PackRecurrentFn = void (*)(const float*, size_t, size_t, float*);
using ProductRowsFn = void (*)(const float*, size_t, size_t, size_t, const float*, size_t, float*,
                               size_t);
using RecurrentStepFn = void (*)(const float*, size_t, const float*, size_t, const float*, float*,
                                 bool);
using LstmCellFn = void (*)(const float*, const float*, size_t, float*, float*, float*, float*,
                            float*);

struct KernelSet {
  size_t panel;
  PackFn pack;
  PackRecurrentFn pack_recurrent;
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
void PackRecurrentPortable(const float* w, size_t n, size_t cols, float* packed) {
  PackRecurrentImpl<kPortablePanel, 4, 1>(w, n, cols, packed);
}
void ProductRowsPortable(const float* x, size_t ldx, size_t rows, size_t n, const float* packed,
                         size_t cols, float* y, size_t ldy) {
  ProductRowsImpl<kPortablePanel, 4>(x, ldx, rows, n, packed, cols, y, ldy);
}
void RecurrentStepPortable(const float* h, size_t n, const float* packed, size_t cols,
                           const float* bias, float* a, bool backward) {
  RecurrentStepImpl<kPortablePanel, 4>(h, n, packed, cols, bias, a, backward);
}
void LstmCellPortable(const float* c_prev, const float* p, size_t hidden, float* a, float* z,
                      float* c, float* u, float* h) {
  LstmCellImpl(c_prev, p, hidden, a, z, c, u, h);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define DNN_X86_DISPATCH 1

#define DNN_TARGET_AVX2 __attribute__((target("avx2,fma")))
// clang (the sanitizer stage and the fuzzers) names the vector width its own
// way. Built by it too, the x86 sets run under the sanitizers.
#if defined(__clang__)
#define DNN_TARGET_AVX512 \
  __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw,avx2,fma"), min_vector_width(512)))
#else
#define DNN_TARGET_AVX512 \
  __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw,avx2,fma,prefer-vector-width=512")))
#endif

// AVX2: panels of 16 (two registers); 6 rows or 6 panels give 12 accumulators.
constexpr size_t kAvx2Panel = 16;

DNN_TARGET_AVX2 void PackAvx2(const float* w, size_t n, size_t cols, float* packed) {
  PackImpl<kAvx2Panel>(w, n, cols, packed);
}
DNN_TARGET_AVX2 void PackRecurrentAvx2(const float* w, size_t n, size_t cols, float* packed) {
  PackRecurrentImpl<kAvx2Panel, 6, 1>(w, n, cols, packed);
}
DNN_TARGET_AVX2 void ProductRowsAvx2(const float* x, size_t ldx, size_t rows, size_t n,
                                     const float* packed, size_t cols, float* y, size_t ldy) {
  ProductRowsImpl<kAvx2Panel, 6>(x, ldx, rows, n, packed, cols, y, ldy);
}
DNN_TARGET_AVX2 void RecurrentStepAvx2(const float* h, size_t n, const float* packed, size_t cols,
                                       const float* bias, float* a, bool backward) {
  RecurrentStepImpl<kAvx2Panel, 6>(h, n, packed, cols, bias, a, backward);
}
DNN_TARGET_AVX2 void LstmCellAvx2(const float* c_prev, const float* p, size_t hidden, float* a,
                                  float* z, float* c, float* u, float* h) {
  LstmCellImpl(c_prev, p, hidden, a, z, c, u, h);
}

// AVX-512: panels of 32 (two registers); 8 rows or 8 panels give 16
// accumulators, enough independent fma chains for two fma units (4 panels
// left the recurrent step at half the rate; 12 spill).
constexpr size_t kAvx512Panel = 32;
// The recurrent tiles of 8 panels as 4 streams of 2 panels, read without
// software prefetch: 12-18 % faster steps at 128 cells than one stream with
// prefetch (dropping the prefetch alone gave about half of that; four streams
// with the prefetch, nothing).
constexpr size_t kAvx512Streams = 4;

DNN_TARGET_AVX512 void PackAvx512(const float* w, size_t n, size_t cols, float* packed) {
  PackImpl<kAvx512Panel>(w, n, cols, packed);
}
DNN_TARGET_AVX512 void PackRecurrentAvx512(const float* w, size_t n, size_t cols, float* packed) {
  PackRecurrentImpl<kAvx512Panel, 8, kAvx512Streams>(w, n, cols, packed);
}
DNN_TARGET_AVX512 void ProductRowsAvx512(const float* x, size_t ldx, size_t rows, size_t n,
                                         const float* packed, size_t cols, float* y, size_t ldy) {
  ProductRowsImpl<kAvx512Panel, 8>(x, ldx, rows, n, packed, cols, y, ldy);
}
// A full tile of the recurrent step: 16 accumulators, the four streams read
// one after the other for each source value, each front to back (the
// vectoriser's own order of these loads, mixed across the streams, measured
// slower). Same fma chain per unit as StepTile.
DNN_TARGET_AVX512 inline void StepTileAvx512(const float* h, size_t n, const float* tile,
                                             const float* bias, float* a) {
  constexpr size_t kRow = 2 * kAvx512Panel;  // floats of one stream per source value
  static_assert(8 / kAvx512Streams == 2, "two panels per stream");
  __m512 acc[16];
  for (__m512& v : acc) v = _mm512_setzero_ps();
  const float* w0 = tile;
  const float* w1 = tile + n * kRow;
  const float* w2 = tile + 2 * n * kRow;
  const float* w3 = tile + 3 * n * kRow;
  for (size_t k = 0; k < n; ++k) {
    const __m512 hv = _mm512_set1_ps(h[k]);
    for (size_t v = 0; v < 4; ++v) acc[v] = _mm512_fmadd_ps(hv, _mm512_loadu_ps(w0 + 16 * v), acc[v]);
    for (size_t v = 0; v < 4; ++v)
      acc[4 + v] = _mm512_fmadd_ps(hv, _mm512_loadu_ps(w1 + 16 * v), acc[4 + v]);
    for (size_t v = 0; v < 4; ++v)
      acc[8 + v] = _mm512_fmadd_ps(hv, _mm512_loadu_ps(w2 + 16 * v), acc[8 + v]);
    for (size_t v = 0; v < 4; ++v)
      acc[12 + v] = _mm512_fmadd_ps(hv, _mm512_loadu_ps(w3 + 16 * v), acc[12 + v]);
    w0 += kRow;
    w1 += kRow;
    w2 += kRow;
    w3 += kRow;
  }
  for (size_t v = 0; v < 16; ++v) {
    const __m512 sum = _mm512_add_ps(_mm512_loadu_ps(bias + 16 * v), acc[v]);
    _mm512_storeu_ps(a + 16 * v, _mm512_add_ps(sum, _mm512_loadu_ps(a + 16 * v)));
  }
}

DNN_TARGET_AVX512 void RecurrentStepAvx512(const float* h, size_t n, const float* packed,
                                           size_t cols, const float* bias, float* a, bool backward) {
  constexpr size_t P = kAvx512Panel;
  const size_t full = cols / (8 * P);
  const size_t tiles = full + (cols - full * 8 * P + P - 1) / P;
  for (size_t i = 0; i < tiles; ++i) {
    size_t width = 0;
    const size_t q = TilePanel<P, 8>(backward ? tiles - 1 - i : i, full, cols, &width);
    if (q < full * 8) {
      StepTileAvx512(h, n, packed + q * n * P, bias + q * P, a + q * P);
    } else {
      StepTile<P, 1, kPrefetchAhead>(h, n, packed + q * n * P, bias + q * P, a + q * P, width);
    }
  }
}

// The activations of TanhOne and LogisticOne on 16 lanes, operation for
// operation, except that ExpNonPositive's scaling by 2^n in two halves is one
// vscalefps: both give p * 2^n rounded once (p * 2^half is exact, since p is
// near 1 and half >= -75), so the bits are the same.
// The intrinsics without a mask start from an undefined register, which
// GCC 12 reports as uninitialised in unoptimised builds: these take the
// zero-masked forms with every lane selected (the same instructions).
constexpr __mmask16 kAllLanes = 0xFFFF;

DNN_TARGET_AVX512 inline __m512 Max16(__m512 a, __m512 b) {
  return _mm512_maskz_max_ps(kAllLanes, a, b);
}

DNN_TARGET_AVX512 inline __m512 ExpNonPositive16(__m512 y) {
  y = Max16(y, _mm512_set1_ps(-104.0f));
  const __m512 n =
      _mm512_maskz_roundscale_ps(kAllLanes, _mm512_mul_ps(y, _mm512_set1_ps(1.44269504088896341f)),
                                 _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __m512 r = _mm512_fmadd_ps(n, _mm512_set1_ps(-0.693145751953125f), y);
  r = _mm512_fmadd_ps(n, _mm512_set1_ps(-1.42860682030941723212e-6f), r);
  __m512 q = _mm512_set1_ps(1.0f / 5040.0f);
  q = _mm512_fmadd_ps(q, r, _mm512_set1_ps(1.0f / 720.0f));
  q = _mm512_fmadd_ps(q, r, _mm512_set1_ps(1.0f / 120.0f));
  q = _mm512_fmadd_ps(q, r, _mm512_set1_ps(1.0f / 24.0f));
  q = _mm512_fmadd_ps(q, r, _mm512_set1_ps(1.0f / 6.0f));
  q = _mm512_fmadd_ps(q, r, _mm512_set1_ps(0.5f));
  q = _mm512_fmadd_ps(q, r, _mm512_set1_ps(1.0f));
  q = _mm512_fmadd_ps(q, r, _mm512_set1_ps(1.0f));
  return _mm512_maskz_scalef_ps(kAllLanes, q, n);
}

DNN_TARGET_AVX512 inline __m512 CopySign16(__m512 magnitude, __m512 sign) {
  const __m512 mask = _mm512_set1_ps(-0.0f);
  return _mm512_or_ps(_mm512_andnot_ps(mask, magnitude), _mm512_and_ps(mask, sign));
}

DNN_TARGET_AVX512 inline __m512 Tanh16(__m512 x) {
  const __m512 ax = _mm512_andnot_ps(_mm512_set1_ps(-0.0f), x);
  const __m512 x2 = _mm512_mul_ps(x, x);
  __m512 q = _mm512_set1_ps(-0.000239129114243552481f);
  q = _mm512_fmadd_ps(q, x2, _mm512_set1_ps(0.000590027440945586f));
  q = _mm512_fmadd_ps(q, x2, _mm512_set1_ps(-0.00145583438705131826f));
  q = _mm512_fmadd_ps(q, x2, _mm512_set1_ps(0.00359212803657248102f));
  q = _mm512_fmadd_ps(q, x2, _mm512_set1_ps(-0.00886323552990219656f));
  q = _mm512_fmadd_ps(q, x2, _mm512_set1_ps(0.0218694885361552028f));
  q = _mm512_fmadd_ps(q, x2, _mm512_set1_ps(-0.0539682539682539683f));
  q = _mm512_fmadd_ps(q, x2, _mm512_set1_ps(0.133333333333333333f));
  q = _mm512_fmadd_ps(q, x2, _mm512_set1_ps(-0.333333333333333333f));
  const __m512 small = _mm512_fmadd_ps(_mm512_mul_ps(x, x2), q, x);
  // max(t, -104) gives -104 for a NaN t, as the scalar form's comparison.
  const __m512 t = Max16(_mm512_mul_ps(_mm512_set1_ps(-2.0f), ax), _mm512_set1_ps(-104.0f));
  const __m512 e = ExpNonPositive16(t);
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512 large = CopySign16(_mm512_div_ps(_mm512_sub_ps(one, e), _mm512_add_ps(one, e)), x);
  const __mmask16 is_small = _mm512_cmp_ps_mask(ax, _mm512_set1_ps(0.55f), _CMP_LT_OQ);
  const __m512 r = _mm512_mask_blend_ps(is_small, large, CopySign16(small, x));
  return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(x, x, _CMP_UNORD_Q), r, x);
}

DNN_TARGET_AVX512 inline __m512 Logistic16(__m512 x) {
  const __m512 half = _mm512_set1_ps(0.5f);
  return _mm512_mul_ps(half, _mm512_add_ps(Tanh16(_mm512_mul_ps(half, x)), _mm512_set1_ps(1.0f)));
}

// The cell update of LstmCellImpl for 16 units at a time (the last ones
// masked), every unit through the same operations, with nothing written
// through memory between its steps.
DNN_TARGET_AVX512 void LstmCellAvx512(const float* c_prev, const float* p, size_t hidden, float* a,
                                      float* z, float* c, float* u, float* h) {
  const size_t n = hidden;
  for (size_t i = 0; i < n; i += 16) {
    const __mmask16 m = n - i >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - i)) - 1u);
    const __m512 cp = _mm512_maskz_loadu_ps(m, c_prev + i);
    const __m512 ai = _mm512_fmadd_ps(cp, _mm512_maskz_loadu_ps(m, p + i), _mm512_maskz_loadu_ps(m, a + i));
    const __m512 af =
        _mm512_fmadd_ps(cp, _mm512_maskz_loadu_ps(m, p + n + i), _mm512_maskz_loadu_ps(m, a + n + i));
    const __m512 zi = Logistic16(ai);
    const __m512 zf = Logistic16(af);
    const __m512 zg = Tanh16(_mm512_maskz_loadu_ps(m, a + 2 * n + i));
    const __m512 ci = _mm512_fmadd_ps(zg, zi, _mm512_mul_ps(cp, zf));
    const __m512 ao = _mm512_fmadd_ps(ci, _mm512_maskz_loadu_ps(m, p + 2 * n + i),
                                      _mm512_maskz_loadu_ps(m, a + 3 * n + i));
    const __m512 zo = Logistic16(ao);
    const __m512 ui = Tanh16(ci);
    _mm512_mask_storeu_ps(a + i, m, ai);
    _mm512_mask_storeu_ps(a + n + i, m, af);
    _mm512_mask_storeu_ps(a + 3 * n + i, m, ao);
    _mm512_mask_storeu_ps(z + i, m, zi);
    _mm512_mask_storeu_ps(z + n + i, m, zf);
    _mm512_mask_storeu_ps(z + 2 * n + i, m, zg);
    _mm512_mask_storeu_ps(z + 3 * n + i, m, zo);
    _mm512_mask_storeu_ps(c + i, m, ci);
    _mm512_mask_storeu_ps(u + i, m, ui);
    _mm512_mask_storeu_ps(h + i, m, _mm512_mul_ps(ui, zo));
  }
}
#endif

// Every set the running CPU can execute, best first.
std::vector<KernelSet> AvailableKernels() {
  std::vector<KernelSet> sets;
#ifdef DNN_X86_DISPATCH
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw")) {
    sets.push_back({kAvx512Panel, PackAvx512, PackRecurrentAvx512, ProductRowsAvx512,
                    RecurrentStepAvx512, LstmCellAvx512, "avx512"});
  }
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
    sets.push_back({kAvx2Panel, PackAvx2, PackRecurrentAvx2, ProductRowsAvx2, RecurrentStepAvx2,
                    LstmCellAvx2, "avx2"});
  }
#endif
  sets.push_back({kPortablePanel, PackPortable, PackRecurrentPortable, ProductRowsPortable,
                  RecurrentStepPortable, LstmCellPortable, "portable"});
  return sets;
}

// The best set, or the one INKORA_DNN_KERNELS names ("avx512", "avx2",
// "portable") when this CPU can run it: a test run sets it to check a whole
// suite on a set other than the best. A name the CPU cannot run is ignored.
KernelSet ChooseKernels() {
  const std::vector<KernelSet> sets = AvailableKernels();
  if (const char* wanted = std::getenv("INKORA_DNN_KERNELS"); wanted != nullptr) {
    for (const KernelSet& set : sets) {
      if (std::strcmp(set.name, wanted) == 0) return set;
    }
  }
  return sets.front();
}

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

void PackRecurrent(const float* w, size_t n, size_t cols, float* packed) {
  Kernels().pack_recurrent(w, n, cols, packed);
}

void ProductRows(const float* x, size_t ldx, size_t rows, size_t n, const float* packed,
                 size_t cols, float* y, size_t ldy) {
  Kernels().product_rows(x, ldx, rows, n, packed, cols, y, ldy);
}

void RecurrentStep(const float* h, size_t n, const float* packed, size_t cols, const float* bias,
                   float* a, bool backward) {
  Kernels().recurrent_step(h, n, packed, cols, bias, a, backward);
}

float VectorTanh(float x) { return TanhOne(x); }
float VectorLogistic(float x) { return LogisticOne(x); }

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
