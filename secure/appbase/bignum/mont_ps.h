// Montgomery product and square by product scanning on 64-bit limbs,
// shared by the RSA exponentiation (any limb count up to kMontPsMaxLimbs)
// and the fixed-size curve arithmetic. Every limb count runs the same
// instructions for every value: the final subtraction is chosen by a mask.
#ifndef SECURE_APPBASE_BIGNUM_MONT_PS_H
#define SECURE_APPBASE_BIGNUM_MONT_PS_H

#include <cstdint>

#include "secure/appbase/bignum/carry.h"
#include "secure/appbase/bignum/wide.h"

namespace sekra_detail {

using u128 = sekra_detail::u128;

// Loops with compile-time bounds unroll fully under GCC; clang unrolls
// such loops on its own and warns when a request cannot be met.
#if defined(__GNUC__) && !defined(__clang__)
#define SEKRA_UNROLL _Pragma("GCC unroll 32")
#else
#define SEKRA_UNROLL
#endif

// Largest limb count of the run-time sized form (kN = 0).
constexpr int kMontPsMaxLimbs = 68;

// Column sum of the product-scanning loops: the low and the high halves of
// the products are summed apart (two short carry chains the processor runs
// side by side); the column's value is lo + hi * 2^64. It starts from the
// carry out of the previous column, which stays far below 2^128.
struct Col {
  uint64_t l0, l1, h0, h1;
  explicit Col(u128 carry)
      : l0(static_cast<uint64_t>(carry)), l1(static_cast<uint64_t>(carry >> 64)), h0(0), h1(0) {}
  inline void mac(uint64_t a, uint64_t b) {
    const u128 p = static_cast<u128>(a) * b;
    uint64_t r;
    unsigned char c = addc(0, l0, static_cast<uint64_t>(p), &r);
    l0 = r;
    addc(c, l1, 0, &r);
    l1 = r;
    c = addc(0, h0, static_cast<uint64_t>(p >> 64), &r);
    h0 = r;
    addc(c, h1, 0, &r);
    h1 = r;
  }
  inline void add_low(u128 v) {
    uint64_t r;
    unsigned char c = addc(0, l0, static_cast<uint64_t>(v), &r);
    l0 = r;
    addc(c, l1, static_cast<uint64_t>(v >> 64), &r);
    l1 = r;
  }
  // Doubles the sum (each half stays far below 2^127).
  inline void twice() {
    l1 = (l1 << 1) | (l0 >> 63);
    l0 <<= 1;
    h1 = (h1 << 1) | (h0 >> 63);
    h0 <<= 1;
  }
  inline uint64_t low() const { return l0; }
  inline u128 carry() const {
    return static_cast<u128>(l1) + ((static_cast<u128>(h1) << 64) | h0);
  }
};

// out = t (n limbs) + top * 2^(64n), minus m when that is not below m; the
// choice is a mask. t + top * 2^(64n) is below 2m.
template <int kN>
inline void mont_final_sub(uint64_t* out, const uint64_t* t, uint64_t top, const uint64_t* m,
                           int n) {
  uint64_t d[kN > 0 ? kN : kMontPsMaxLimbs];
  unsigned char borrow = 0;
SEKRA_UNROLL
  for (int j = 0; j < n; ++j) {
    uint64_t r;
    borrow = subb(borrow, t[j], m[j], &r);
    d[j] = r;
  }
  const uint64_t keep_t = 0 - static_cast<uint64_t>(borrow > top);
  for (int j = 0; j < n; ++j) out[j] = (t[j] & keep_t) | (d[j] & ~keep_t);
}

// Column k of a*b plus carry, over the limb pairs (j, k - j), lo <= j <= hi.
// For a square (b = a) the cross products a_j a_(k-j), j < k - j, are
// summed once and doubled as a whole before the carry and, for even k, the
// square of a_(k/2) join.
template <bool kSquare>
inline Col mont_product_column(const uint64_t* a, const uint64_t* b, int k, int lo, int hi,
                               u128 carry) {
  if (!kSquare) {
    Col col(carry);
SEKRA_UNROLL
    for (int j = lo; j <= hi; ++j) col.mac(a[j], b[k - j]);
    return col;
  }
  Col col(0);
SEKRA_UNROLL
  for (int j = lo; 2 * j < k; ++j) col.mac(a[j], a[k - j]);
  col.twice();
  col.add_low(carry);
  if ((k & 1) == 0) col.mac(a[k / 2], a[k / 2]);
  return col;
}

// Montgomery product (or square, b = a) by product scanning: column k of
// a*b and of q*m is summed at once; the low columns fix the multiples q
// (each clears its column), the high ones give the result. kN > 0 fixes
// the limb count at compile time (the loops then unroll around constant
// indices); kN = 0 takes it from n_run.
template <int kN, bool kSquare>
inline void mont_ps(uint64_t* out, const uint64_t* a, const uint64_t* b, const uint64_t* m,
                    uint64_t k0, int n_run) {
  const int n = kN > 0 ? kN : n_run;
  uint64_t q[kN > 0 ? kN : kMontPsMaxLimbs];
  uint64_t t[kN > 0 ? kN : kMontPsMaxLimbs];
  u128 carry = 0;
SEKRA_UNROLL
  for (int k = 0; k < n; ++k) {
    Col col = mont_product_column<kSquare>(a, b, k, 0, k, carry);
SEKRA_UNROLL
    for (int j = 0; j < k; ++j) col.mac(q[j], m[k - j]);
    q[k] = col.low() * k0;
    col.mac(q[k], m[0]);
    carry = col.carry();
  }
SEKRA_UNROLL
  for (int k = n; k < 2 * n - 1; ++k) {
    Col col = mont_product_column<kSquare>(a, b, k, k - n + 1, n - 1, carry);
SEKRA_UNROLL
    for (int j = k - n + 1; j < n; ++j) col.mac(q[j], m[k - j]);
    t[k - n] = col.low();
    carry = col.carry();
  }
  t[n - 1] = static_cast<uint64_t>(carry);
  mont_final_sub<kN>(out, t, static_cast<uint64_t>(carry >> 64), m, n);
}

template <int kN>
inline void mont_mul_ps(uint64_t* out, const uint64_t* a, const uint64_t* b, const uint64_t* m,
                        uint64_t k0, int n_run) {
  mont_ps<kN, false>(out, a, b, m, k0, n_run);
}

template <int kN>
inline void mont_sqr_ps(uint64_t* out, const uint64_t* a, const uint64_t* m, uint64_t k0,
                        int n_run) {
  mont_ps<kN, true>(out, a, a, m, k0, n_run);
}

}  // namespace sekra_detail

#endif  // SECURE_APPBASE_BIGNUM_MONT_PS_H
