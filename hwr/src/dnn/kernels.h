// Dense products of the DNN layers, vectorised across destination units.
//
// Every layer product is defined per destination unit j as one fused
// multiply-add chain over the source values in ascending order:
//   acc_j = 0; for k: acc_j = fma(x[k], w_j[k], acc_j)
// These kernels keep exactly that chain for every j and run many j (and, for
// the products over several time steps, several rows) side by side, which
// needs the weights of one source value to be contiguous across units. The
// layers therefore repack each block from its stored unit-major order (unit
// j's weights at w[j * n + k]) into panels of a few units each (Pack) for the
// duration of a pass.
//
// The best kernel for the running CPU is chosen once (AVX-512, AVX2 with FMA,
// or the portable build); all produce identical results because fma is
// correctly rounded everywhere. The environment variable INKORA_DNN_KERNELS
// ("avx512", "avx2" or "portable") picks another set the CPU can run, so
// that one machine runs a whole test suite on each of its sets.
#ifndef HWR_SRC_DNN_KERNELS_H
#define HWR_SRC_DNN_KERNELS_H

#include <cstddef>
#include <string>
#include <vector>

namespace varnel::dnn::kernels {

// Floats taken by the packed form of a block of `cols` units of `n` weights.
size_t PackedSize(size_t n, size_t cols);

// Packs the block w (unit j's weights at w[j * n + k]) into `packed`, which
// holds PackedSize(n, cols) floats.
void Pack(const float* w, size_t n, size_t cols, float* packed);

// Packs the recurrent block w (same order as for Pack) into the form
// RecurrentStep reads, PackedSize(n, cols) floats.
void PackRecurrent(const float* w, size_t n, size_t cols, float* packed);

// For each row r < rows and unit j < cols:
//   y[r * ldy + j] = fma chain over k < n of x[r * ldx + k] * w[j * n + k],
// with w given in packed form.
void ProductRows(const float* x, size_t ldx, size_t rows, size_t n, const float* packed,
                 size_t cols, float* y, size_t ldy);

// One recurrent step: for j < cols,
//   a[j] = (bias[j] + acc_j) + a[j],  acc_j = fma chain over k < n of h[k] * w[j * n + k],
// with w given in the form of PackRecurrent. The units are taken tile by tile
// in ascending order, or in descending order with `backward` (the results
// are the same): a layer alternating the two starts each step on the tiles
// the step before read last, which are still in the cache when the block is
// larger than it.
void RecurrentStep(const float* h, size_t n, const float* packed, size_t cols, const float* bias,
                   float* a, bool backward = false);

// LSTM cell update of one step for the H units of one direction, with
// peepholes p (input gate [0, H), forget gate [H, 2H), output gate [2H, 3H)).
// a and z are the 4H pre-activation and activation rows (gates i, f, g, o),
// c_prev the previous cell state, c and u this step's cell state and tanh(c),
// h the H hidden outputs. In single precision, with tanh by VectorTanh and
// sigma(x) = 0.5 (tanh(0.5 x) + 1) by VectorLogistic, for every i < H:
//   a[i]    = fma(c_prev[i], p[i], a[i]);       z[i]    = sigma(a[i])
//   a[H+i]  = fma(c_prev[i], p[H+i], a[H+i]);   z[H+i]  = sigma(a[H+i])
//   z[2H+i] = tanh(a[2H+i])
//   c[i]    = fma(z[2H+i], z[i], c_prev[i] * z[H+i])
//   a[3H+i] = fma(c[i], p[2H+i], a[3H+i]);      z[3H+i] = sigma(a[3H+i])
//   u[i]    = tanh(c[i]);                       h[i]    = u[i] * z[3H+i]
void LstmCell(const float* c_prev, const float* p, size_t hidden, float* a, float* z, float* c,
              float* u, float* h);

// The activations of LstmCell, one value at a time. The cell runs them in
// vector registers with the same bits for every float (the AVX-512 set
// scales by 2^n in one instruction where this form takes an exact product
// and a rounded one). Tanh is within 2 ulp of the exact value over the whole
// float range (subnormal results included; NaN stays NaN); the logistic is
// 0.5 (tanh(0.5 x) + 1), evaluated as multiply by 0.5, tanh, add 1, multiply
// by 0.5.
float VectorTanh(float x);
float VectorLogistic(float x);

// Name of the kernel set in use ("avx512", "avx2", "portable").
const char* KernelName();

// Names of the kernel sets this CPU can run, best first.
std::vector<std::string> AvailableKernelNames();

// Test hook: makes the named set the one in use; false when this CPU cannot
// run it. Not for concurrent use with passes in flight.
bool UseKernelsForTesting(const std::string& name);

}  // namespace varnel::dnn::kernels

#endif  // HWR_SRC_DNN_KERNELS_H
