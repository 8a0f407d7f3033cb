// P-256 engine on four 64-bit limbs. Field elements and scalars are kept in
// Montgomery form (R = 2^256) and multiplied by operand scanning with
// 128-bit products; every reduction ends with a masked subtraction. Where
// the processor has BMI2 and ADX, field products and squares run in inline
// assembly with two carry chains instead, and the Jacobian formulas also
// take their sums and differences from assembly (same results). Points
// are homogeneous projective (X/Z, Y/Z) and use the complete addition and
// doubling formulas for a = -3 of Renes, Costello and Batina, which need no
// case analysis: a scalar multiplication runs the same operations for every
// scalar, and table entries are read by masked scans. Inverses (affine
// coordinates, the signing nonce, the verification's s) come from the
// divstep gcd of modinv256.h, which also runs one sequence for every value.
#include "secure/appbase/ecc/p256/p256.h"

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>

#include <atomic>
#endif

#include "cmake/sanitizers.h"
#include "secure/appbase/bignum/bn.h"
#include "secure/appbase/bignum/carry.h"
#include "secure/appbase/bignum/modinv256.h"
#include "secure/appbase/bignum/mont_ps.h"
#include "secure/appbase/bignum/wide.h"
#include "secure/appbase/bignum/wipe.h"

namespace {

using u128 = sekra_detail::u128;

struct Fe {
  uint64_t v[4];
};

using sekra_detail::addc;
using sekra_detail::subb;

struct Mod {
  uint64_t m[4];
  uint64_t k0;     // -m^-1 mod 2^64
  uint64_t r[4];   // R mod m (one in Montgomery form)
  uint64_t rr[4];  // R^2 mod m
};

constexpr uint64_t neg_inverse(uint64_t m0) {
  uint64_t x = m0;
  for (int i = 0; i < 6; ++i) x *= 2 - m0 * x;
  return 0 - x;
}

// a = 2a mod m for a below m (m above 2^255).
constexpr void double_mod(uint64_t a[4], const uint64_t m[4]) {
  uint64_t carry = 0;
  for (int i = 0; i < 4; ++i) {
    const uint64_t next = a[i] >> 63;
    a[i] = (a[i] << 1) | carry;
    carry = next;
  }
  uint64_t d[4] = {};
  uint64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    const uint64_t t = a[i] - m[i];
    const uint64_t b1 = a[i] < m[i] ? 1 : 0;
    d[i] = t - borrow;
    borrow = b1 | (t < borrow ? 1 : 0);
  }
  if (carry != 0 || borrow == 0) {
    for (int i = 0; i < 4; ++i) a[i] = d[i];
  }
}

constexpr Mod make_mod(uint64_t m0, uint64_t m1, uint64_t m2, uint64_t m3) {
  Mod md{};
  md.m[0] = m0;
  md.m[1] = m1;
  md.m[2] = m2;
  md.m[3] = m3;
  md.k0 = neg_inverse(m0);
  // R mod m = 2^256 - m (m above 2^255).
  uint64_t borrow = 1;
  for (int i = 0; i < 4; ++i) {
    const uint64_t t = ~md.m[i] + borrow;
    borrow = (borrow != 0 && t == 0) ? 1 : 0;
    md.r[i] = t;
  }
  uint64_t a[4] = {md.r[0], md.r[1], md.r[2], md.r[3]};
  for (int i = 0; i < 256; ++i) double_mod(a, md.m);
  for (int i = 0; i < 4; ++i) md.rr[i] = a[i];
  return md;
}

constexpr Mod kP = make_mod(0xFFFFFFFFFFFFFFFFULL, 0x00000000FFFFFFFFULL, 0, 0xFFFFFFFF00000001ULL);
constexpr Mod kN = make_mod(0xF3B9CAC2FC632551ULL, 0xBCE6FAADA7179E84ULL, 0xFFFFFFFFFFFFFFFFULL,
                            0xFFFFFFFF00000000ULL);
static_assert(kP.k0 == 1, "p = -1 mod 2^64");
static_assert(kN.k0 == 0xCCD1C8AAEE00BC4FULL, "order's Montgomery constant");

constexpr Fe kB = {{0x3BCE3C3E27D2604BULL, 0x651D06B0CC53B0F6ULL, 0xB3EBBD55769886BCULL,
                    0x5AC635D8AA3A93E7ULL}};
constexpr Fe kGx = {{0xF4A13945D898C296ULL, 0x77037D812DEB33A0ULL, 0xF8BCE6E563A440F2ULL,
                     0x6B17D1F2E12C4247ULL}};
constexpr Fe kGy = {{0xCBB6406837BF51F5ULL, 0x2BCE33576B315ECEULL, 0x8EE7EB4A7C0F9E16ULL,
                     0x4FE342E2FE1A7F9BULL}};

// Four-limb add and subtract with carry chains the compiler keeps in the
// flags register.
// Results go through locals so the chain stays in registers.
inline uint64_t sub4(uint64_t* out, const uint64_t* a, const uint64_t* b) {
  uint64_t r0, r1, r2, r3;
  unsigned char c = subb(0, a[0], b[0], &r0);
  c = subb(c, a[1], b[1], &r1);
  c = subb(c, a[2], b[2], &r2);
  c = subb(c, a[3], b[3], &r3);
  out[0] = r0;
  out[1] = r1;
  out[2] = r2;
  out[3] = r3;
  return c;
}

inline uint64_t add4(uint64_t* out, const uint64_t* a, const uint64_t* b) {
  uint64_t r0, r1, r2, r3;
  unsigned char c = addc(0, a[0], b[0], &r0);
  c = addc(c, a[1], b[1], &r1);
  c = addc(c, a[2], b[2], &r2);
  c = addc(c, a[3], b[3], &r3);
  out[0] = r0;
  out[1] = r1;
  out[2] = r2;
  out[3] = r3;
  return c;
}

// Keeps a when mask is zero, b when it is all ones.
inline void select4(uint64_t* out, uint64_t mask, const uint64_t* a, const uint64_t* b) {
  for (int i = 0; i < 4; ++i) out[i] = (a[i] & ~mask) | (b[i] & mask);
}

// Montgomery product modulo md.m by product scanning.
inline void mont_mul(Fe& out, const Fe& a, const Fe& b, const Mod& md) {
  sekra_detail::mont_mul_ps<4>(out.v, a.v, b.v, md.m, md.k0, 4);
}

// Modular sum and difference for a, b below m; the limbs stay in scalars
// and the correction is chosen by a mask.
inline void add_mod(Fe& out, const Fe& a, const Fe& b, const Mod& md) {
  uint64_t s0, s1, s2, s3, d0, d1, d2, d3;
  unsigned char c = addc(0, a.v[0], b.v[0], &s0);
  c = addc(c, a.v[1], b.v[1], &s1);
  c = addc(c, a.v[2], b.v[2], &s2);
  c = addc(c, a.v[3], b.v[3], &s3);
  unsigned char w = subb(0, s0, md.m[0], &d0);
  w = subb(w, s1, md.m[1], &d1);
  w = subb(w, s2, md.m[2], &d2);
  w = subb(w, s3, md.m[3], &d3);
  const uint64_t use_d = 0 - static_cast<uint64_t>(c >= w);
  out.v[0] = s0 ^ ((s0 ^ d0) & use_d);
  out.v[1] = s1 ^ ((s1 ^ d1) & use_d);
  out.v[2] = s2 ^ ((s2 ^ d2) & use_d);
  out.v[3] = s3 ^ ((s3 ^ d3) & use_d);
}

inline void sub_mod(Fe& out, const Fe& a, const Fe& b, const Mod& md) {
  uint64_t d0, d1, d2, d3, r0, r1, r2, r3;
  unsigned char w = subb(0, a.v[0], b.v[0], &d0);
  w = subb(w, a.v[1], b.v[1], &d1);
  w = subb(w, a.v[2], b.v[2], &d2);
  w = subb(w, a.v[3], b.v[3], &d3);
  const uint64_t mask = 0 - static_cast<uint64_t>(w);
  unsigned char c = addc(0, d0, md.m[0] & mask, &r0);
  c = addc(c, d1, md.m[1] & mask, &r1);
  c = addc(c, d2, md.m[2] & mask, &r2);
  addc(c, d3, md.m[3] & mask, &r3);
  out.v[0] = r0;
  out.v[1] = r1;
  out.v[2] = r2;
  out.v[3] = r3;
}

// Montgomery product modulo p, using p's form for the reduction: with
// -p^-1 = 1 mod 2^64 each step's multiple is the low limb q itself, and
// q*p = q*2^256 - q*2^224 + q*2^192 + q*2^96 - q costs one multiplication
// (by the top limb of p) and shifts.
// Reduces an eight-limb product t (below p * 2^256) to a*b/R mod p, using
// p's form: with -p^-1 = 1 mod 2^64 each step's multiple is the low limb q
// itself, and q*p = q*2^256 - q*2^224 + q*2^192 + q*2^96 - q costs one
// multiplication (by the top limb of p) and shifts.
inline void reduce_p(Fe& out, uint64_t t[8]) {
  uint64_t top = 0;
  constexpr uint64_t kP3 = 0xFFFFFFFF00000001ULL;
  for (int i = 0; i < 4; ++i) {
    const uint64_t q = t[i];
    const u128 qp3 = static_cast<u128>(q) * kP3;
    uint64_t r;
    unsigned char c = addc(0, t[i + 1], q << 32, &r);
    t[i + 1] = r;
    c = addc(c, t[i + 2], q >> 32, &r);
    t[i + 2] = r;
    c = addc(c, t[i + 3], static_cast<uint64_t>(qp3), &r);
    t[i + 3] = r;
    c = addc(c, t[i + 4], static_cast<uint64_t>(qp3 >> 64), &r);
    t[i + 4] = r;
    for (int j = i + 5; j < 8; ++j) {
      c = addc(c, t[j], 0, &r);
      t[j] = r;
    }
    top += c;
  }
  // t[4..7] + top * 2^256 is below 2p: subtract p once, chosen by a mask.
  // Kept in scalars so the choice stays in registers.
  const uint64_t r0 = t[4], r1 = t[5], r2 = t[6], r3 = t[7];
  uint64_t d0, d1, d2, d3;
  unsigned char b = subb(0, r0, kP.m[0], &d0);
  b = subb(b, r1, kP.m[1], &d1);
  b = subb(b, r2, kP.m[2], &d2);
  b = subb(b, r3, kP.m[3], &d3);
  const uint64_t use_d = 0 - static_cast<uint64_t>(b <= top);
  out.v[0] = r0 ^ ((r0 ^ d0) & use_d);
  out.v[1] = r1 ^ ((r1 ^ d1) & use_d);
  out.v[2] = r2 ^ ((r2 ^ d2) & use_d);
  out.v[3] = r3 ^ ((r3 ^ d3) & use_d);
}

// Montgomery product modulo p: the 4x4 product row by row (each row's
// products and carries in 128-bit sums), then reduce_p.
__attribute__((noinline)) void fmul_portable(Fe& out, const Fe& a, const Fe& b) {
  uint64_t t[8];
  u128 acc = static_cast<u128>(a.v[0]) * b.v[0];
  t[0] = static_cast<uint64_t>(acc);
SEKRA_UNROLL
  for (int j = 1; j < 4; ++j) {
    acc = static_cast<u128>(a.v[0]) * b.v[j] + static_cast<uint64_t>(acc >> 64);
    t[j] = static_cast<uint64_t>(acc);
  }
  t[4] = static_cast<uint64_t>(acc >> 64);
SEKRA_UNROLL
  for (int i = 1; i < 4; ++i) {
    uint64_t carry = 0;
SEKRA_UNROLL
    for (int j = 0; j < 4; ++j) {
      acc = static_cast<u128>(a.v[i]) * b.v[j] + t[i + j] + carry;
      t[i + j] = static_cast<uint64_t>(acc);
      carry = static_cast<uint64_t>(acc >> 64);
    }
    t[i + 4] = carry;
  }
  reduce_p(out, t);
}

// Montgomery square modulo p: the six cross products once, doubled by a
// shift, then the four squares added in one carry chain, then reduce_p.
__attribute__((noinline)) void fsqr_portable(Fe& out, const Fe& a) {
  const uint64_t a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3];
  u128 p = static_cast<u128>(a0) * a1;
  uint64_t t1 = static_cast<uint64_t>(p);
  p = static_cast<u128>(a0) * a2 + static_cast<uint64_t>(p >> 64);
  uint64_t t2 = static_cast<uint64_t>(p);
  p = static_cast<u128>(a0) * a3 + static_cast<uint64_t>(p >> 64);
  uint64_t t3 = static_cast<uint64_t>(p);
  uint64_t t4 = static_cast<uint64_t>(p >> 64);
  p = static_cast<u128>(a1) * a2 + t3;
  t3 = static_cast<uint64_t>(p);
  p = static_cast<u128>(a1) * a3 + t4 + static_cast<uint64_t>(p >> 64);
  t4 = static_cast<uint64_t>(p);
  uint64_t t5 = static_cast<uint64_t>(p >> 64);
  p = static_cast<u128>(a2) * a3 + t5;
  t5 = static_cast<uint64_t>(p);
  uint64_t t6 = static_cast<uint64_t>(p >> 64);
  // Twice the cross products (below 2^511).
  const uint64_t t7 = t6 >> 63;
  t6 = (t6 << 1) | (t5 >> 63);
  t5 = (t5 << 1) | (t4 >> 63);
  t4 = (t4 << 1) | (t3 >> 63);
  t3 = (t3 << 1) | (t2 >> 63);
  t2 = (t2 << 1) | (t1 >> 63);
  t1 <<= 1;
  const u128 s0 = static_cast<u128>(a0) * a0, s1 = static_cast<u128>(a1) * a1;
  const u128 s2 = static_cast<u128>(a2) * a2, s3 = static_cast<u128>(a3) * a3;
  uint64_t t[8];
  t[0] = static_cast<uint64_t>(s0);
  unsigned char c = addc(0, t1, static_cast<uint64_t>(s0 >> 64), &t[1]);
  c = addc(c, t2, static_cast<uint64_t>(s1), &t[2]);
  c = addc(c, t3, static_cast<uint64_t>(s1 >> 64), &t[3]);
  c = addc(c, t4, static_cast<uint64_t>(s2), &t[4]);
  c = addc(c, t5, static_cast<uint64_t>(s2 >> 64), &t[5]);
  c = addc(c, t6, static_cast<uint64_t>(s3), &t[6]);
  addc(c, t7, static_cast<uint64_t>(s3 >> 64), &t[7]);
  reduce_p(out, t);
}

// The assembly products hold thirteen registers at once: only an optimising
// build can give them (an unoptimised one keeps the operands' addresses in
// registers of their own), so unoptimised builds use the portable path.
#if defined(__x86_64__) && defined(__OPTIMIZE__)
#define SEKRA_P256_ADX 1

// One row of the product for fmul_adx: the accumulator A..E (A lowest, E
// at most 1) plus a * b[off/8] into A..F. mulx leaves the flags alone, so
// the products' low halves run in one carry chain (adcx, CF) and their high
// halves in another (adox, OF); rax is zero.
#define SEKRA_P256_ROW(off, A, B, C, D, E, F) \
  "movq " #off "(%[b]), %%rdx\n\t"            \
  "xorl %%eax, %%eax\n\t"                     \
  "movq $0, %[" #F "]\n\t"                    \
  "mulxq 0(%[a]), %[lo], %[hi]\n\t"           \
  "adcxq %[lo], %[" #A "]\n\t"                \
  "adoxq %[hi], %[" #B "]\n\t"                \
  "mulxq 8(%[a]), %[lo], %[hi]\n\t"           \
  "adcxq %[lo], %[" #B "]\n\t"                \
  "adoxq %[hi], %[" #C "]\n\t"                \
  "mulxq 16(%[a]), %[lo], %[hi]\n\t"          \
  "adcxq %[lo], %[" #C "]\n\t"                \
  "adoxq %[hi], %[" #D "]\n\t"                \
  "mulxq 24(%[a]), %[lo], %[hi]\n\t"          \
  "adcxq %[lo], %[" #D "]\n\t"                \
  "adoxq %[hi], %[" #E "]\n\t"                \
  "adcxq %%rax, %[" #E "]\n\t"                \
  "adoxq %%rax, %[" #F "]\n\t"                \
  "adcxq %%rax, %[" #F "]\n\t"

// One reduction step: q = A, and A..F += q*p as in reduce_p (A becomes
// zero and is dropped: the accumulator moves up one limb).
#define SEKRA_P256_RED(A, B, C, D, E, F) \
  "movq %[" #A "], %%rdx\n\t"            \
  "mulxq %[p3], %[lo], %[hi]\n\t"        \
  "movq %%rdx, %[s]\n\t"                 \
  "shlq $32, %[s]\n\t"                   \
  "shrq $32, %%rdx\n\t"                  \
  "addq %[s], %[" #B "]\n\t"             \
  "adcq %%rdx, %[" #C "]\n\t"            \
  "adcq %[lo], %[" #D "]\n\t"            \
  "adcq %[hi], %[" #E "]\n\t"            \
  "adcq $0, %[" #F "]\n\t"

// The same Montgomery product with the BMI2 and ADX instructions, each row
// followed by its reduction step (interleaved, so the accumulator stays in
// six registers that rotate: after a row and its step the lowest is free
// and takes the next row's top). The sum before the last subtraction is
// the one reduce_p reaches, so both paths give the same result for every
// pair of operands below 2^256.
__attribute__((always_inline)) inline void fmul_adx(Fe& out, const Fe& a, const Fe& b) {
  uint64_t t0, t1, t2, t3, t4, t5, lo, hi, s;
  __asm__(
      "movq 0(%[b]), %%rdx\n\t"
      "mulxq 0(%[a]), %[t0], %[t1]\n\t"
      "mulxq 8(%[a]), %[lo], %[t2]\n\t"
      "addq %[lo], %[t1]\n\t"
      "mulxq 16(%[a]), %[lo], %[t3]\n\t"
      "adcq %[lo], %[t2]\n\t"
      "mulxq 24(%[a]), %[lo], %[t4]\n\t"
      "adcq %[lo], %[t3]\n\t"
      "adcq $0, %[t4]\n\t"
      "movq $0, %[t5]\n\t"
      SEKRA_P256_RED(t0, t1, t2, t3, t4, t5)
      SEKRA_P256_ROW(8, t1, t2, t3, t4, t5, t0)
      SEKRA_P256_RED(t1, t2, t3, t4, t5, t0)
      SEKRA_P256_ROW(16, t2, t3, t4, t5, t0, t1)
      SEKRA_P256_RED(t2, t3, t4, t5, t0, t1)
      SEKRA_P256_ROW(24, t3, t4, t5, t0, t1, t2)
      SEKRA_P256_RED(t3, t4, t5, t0, t1, t2)
      // t4 t5 t0 t1 and the top bit in t2, below 2p: subtract p and keep
      // the difference unless it borrows (cmov, no branch).
      "movq %[t4], %[lo]\n\t"
      "movq %[t5], %[hi]\n\t"
      "movq %[t0], %[s]\n\t"
      "movq %[t1], %%rdx\n\t"
      "subq $-1, %[t4]\n\t"
      "sbbq %[p1], %[t5]\n\t"
      "sbbq $0, %[t0]\n\t"
      "sbbq %[p3], %[t1]\n\t"
      "sbbq $0, %[t2]\n\t"
      "cmovcq %[lo], %[t4]\n\t"
      "cmovcq %[hi], %[t5]\n\t"
      "cmovcq %[s], %[t0]\n\t"
      "cmovcq %%rdx, %[t1]\n\t"
      : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4),
        [t5] "=&r"(t5), [lo] "=&r"(lo), [hi] "=&r"(hi), [s] "=&r"(s)
      : [a] "r"(a.v), [b] "r"(b.v), "m"(*reinterpret_cast<const uint64_t(*)[4]>(a.v)),
        "m"(*reinterpret_cast<const uint64_t(*)[4]>(b.v)), [p1] "m"(kP.m[1]), [p3] "m"(kP.m[3])
      : "rax", "rdx", "cc");
  out.v[0] = t4;
  out.v[1] = t5;
  out.v[2] = t0;
  out.v[3] = t1;
}

// One reduction step of the low half in fsqr_adx: q = A, and A..D += q*p
// as in reduce_p; A (now zero) takes the step's top limb, so the half
// moves up one limb in the four registers.
#define SEKRA_P256_RED4(A, B, C, D) \
  "movq %[" #A "], %%rdx\n\t"       \
  "mulxq %[p3], %[lo], %[hi]\n\t"   \
  "movq %%rdx, %[s]\n\t"            \
  "shlq $32, %[s]\n\t"              \
  "shrq $32, %%rdx\n\t"             \
  "addq %[s], %[" #B "]\n\t"        \
  "adcq %%rdx, %[" #C "]\n\t"       \
  "adcq %[lo], %[" #D "]\n\t"       \
  "adcq $0, %[hi]\n\t"              \
  "movq %[hi], %[" #A "]\n\t"

// Montgomery square with BMI2 and ADX: the six cross products, doubled in
// the CF chain while the four squares go in through the OF chain; then the
// low half is reduced (four steps, as in reduce_p) and the high half added.
// The sum before the last subtraction is reduce_p's, so the result is
// fsqr_portable's for every operand below 2^256.
__attribute__((always_inline)) inline void fsqr_adx(Fe& out, const Fe& a) {
  uint64_t t0, t1, t2, t3, t4, t5, t6, t7, lo, hi, s;
  __asm__(
      // Cross products a_i a_j (i < j) into t1..t6.
      "movq 0(%[a]), %%rdx\n\t"
      "mulxq 8(%[a]), %[t1], %[t2]\n\t"
      "mulxq 16(%[a]), %[lo], %[t3]\n\t"
      "addq %[lo], %[t2]\n\t"
      "mulxq 24(%[a]), %[lo], %[t4]\n\t"
      "adcq %[lo], %[t3]\n\t"
      "movq 8(%[a]), %%rdx\n\t"
      "mulxq 24(%[a]), %[lo], %[t5]\n\t"
      "adcq %[lo], %[t4]\n\t"
      "movq 16(%[a]), %%rdx\n\t"
      "mulxq 24(%[a]), %[lo], %[t6]\n\t"
      "adcq %[lo], %[t5]\n\t"
      "adcq $0, %[t6]\n\t"
      "movq 8(%[a]), %%rdx\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "addq %[lo], %[t3]\n\t"
      "adcq %[hi], %[t4]\n\t"
      "adcq $0, %[t5]\n\t"
      "adcq $0, %[t6]\n\t"
      // Twice that plus the squares a_i^2 into t0..t7; rax is zero.
      "xorl %%eax, %%eax\n\t"
      "movq $0, %[t7]\n\t"
      "movq 0(%[a]), %%rdx\n\t"
      "mulxq %%rdx, %[t0], %[lo]\n\t"
      "adcxq %[t1], %[t1]\n\t"
      "adoxq %[lo], %[t1]\n\t"
      "movq 8(%[a]), %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "adcxq %[t2], %[t2]\n\t"
      "adoxq %[lo], %[t2]\n\t"
      "adcxq %[t3], %[t3]\n\t"
      "adoxq %[hi], %[t3]\n\t"
      "movq 16(%[a]), %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "adcxq %[t4], %[t4]\n\t"
      "adoxq %[lo], %[t4]\n\t"
      "adcxq %[t5], %[t5]\n\t"
      "adoxq %[hi], %[t5]\n\t"
      "movq 24(%[a]), %%rdx\n\t"
      "mulxq %%rdx, %[lo], %[hi]\n\t"
      "adcxq %[t6], %[t6]\n\t"
      "adoxq %[lo], %[t6]\n\t"
      "adcxq %%rax, %[t7]\n\t"
      "adoxq %[hi], %[t7]\n\t"
      // Reduce t0..t3 (below p + 1 after the four steps), add t4..t7.
      SEKRA_P256_RED4(t0, t1, t2, t3)
      SEKRA_P256_RED4(t1, t2, t3, t0)
      SEKRA_P256_RED4(t2, t3, t0, t1)
      SEKRA_P256_RED4(t3, t0, t1, t2)
      "addq %[t4], %[t0]\n\t"
      "adcq %[t5], %[t1]\n\t"
      "adcq %[t6], %[t2]\n\t"
      "adcq %[t7], %[t3]\n\t"
      "movl $0, %%eax\n\t"
      "adcq $0, %%rax\n\t"
      // Below 2p: subtract p unless it borrows.
      "movq %[t0], %[lo]\n\t"
      "movq %[t1], %[hi]\n\t"
      "movq %[t2], %[s]\n\t"
      "movq %[t3], %%rdx\n\t"
      "subq $-1, %[t0]\n\t"
      "sbbq %[p1], %[t1]\n\t"
      "sbbq $0, %[t2]\n\t"
      "sbbq %[p3], %[t3]\n\t"
      "sbbq $0, %%rax\n\t"
      "cmovcq %[lo], %[t0]\n\t"
      "cmovcq %[hi], %[t1]\n\t"
      "cmovcq %[s], %[t2]\n\t"
      "cmovcq %%rdx, %[t3]\n\t"
      : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4),
        [t5] "=&r"(t5), [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi),
        [s] "=&r"(s)
      : [a] "r"(a.v), "m"(*reinterpret_cast<const uint64_t(*)[4]>(a.v)), [p1] "m"(kP.m[1]),
        [p3] "m"(kP.m[3])
      : "rax", "rdx", "cc");
  out.v[0] = t0;
  out.v[1] = t1;
  out.v[2] = t2;
  out.v[3] = t3;
}

// Modular sum and difference for operands below p in assembly: the carry
// chains stay in the flags and the correction is chosen by cmov, where the
// portable forms rebuild masks from the carries. Same results as add_mod
// and sub_mod with kP. The limbs go in and out in registers (the second
// operand's registers are reused as scratch), so a chain of sums and
// differences between products does not pass through memory: the compiler
// forwards each result to the next step and stores only what a product
// reads.
__attribute__((always_inline)) inline void fadd_asm(Fe& out, const Fe& a, const Fe& b) {
  uint64_t r0 = a.v[0], r1 = a.v[1], r2 = a.v[2], r3 = a.v[3];
  uint64_t s0 = b.v[0], s1 = b.v[1], s2 = b.v[2], s3 = b.v[3], c;
  __asm__(
      "xorl %k[c], %k[c]\n\t"
      "addq %[s0], %[r0]\n\t"
      "adcq %[s1], %[r1]\n\t"
      "adcq %[s2], %[r2]\n\t"
      "adcq %[s3], %[r3]\n\t"
      "adcq $0, %[c]\n\t"
      "movq %[r0], %[s0]\n\t"
      "movq %[r1], %[s1]\n\t"
      "movq %[r2], %[s2]\n\t"
      "movq %[r3], %[s3]\n\t"
      "subq $-1, %[r0]\n\t"
      "sbbq %[p1], %[r1]\n\t"
      "sbbq $0, %[r2]\n\t"
      "sbbq %[p3], %[r3]\n\t"
      "sbbq $0, %[c]\n\t"
      "cmovcq %[s0], %[r0]\n\t"
      "cmovcq %[s1], %[r1]\n\t"
      "cmovcq %[s2], %[r2]\n\t"
      "cmovcq %[s3], %[r3]\n\t"
      : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [s0] "+&r"(s0),
        [s1] "+&r"(s1), [s2] "+&r"(s2), [s3] "+&r"(s3), [c] "=&r"(c)
      : [p1] "m"(kP.m[1]), [p3] "m"(kP.m[3])
      : "cc");
  out.v[0] = r0;
  out.v[1] = r1;
  out.v[2] = r2;
  out.v[3] = r3;
}

__attribute__((always_inline)) inline void fsub_asm(Fe& out, const Fe& a, const Fe& b) {
  uint64_t r0 = a.v[0], r1 = a.v[1], r2 = a.v[2], r3 = a.v[3];
  uint64_t m = b.v[0], m1 = b.v[1], m2 = b.v[2], m3 = b.v[3];
  __asm__(
      "subq %[m], %[r0]\n\t"
      "sbbq %[m1], %[r1]\n\t"
      "sbbq %[m2], %[r2]\n\t"
      "sbbq %[m3], %[r3]\n\t"
      // m = all ones after a borrow: add p & m.
      "sbbq %[m], %[m]\n\t"
      "movq %[m], %[m1]\n\t"
      "shrq $32, %[m1]\n\t"
      "movq %[m], %[m3]\n\t"
      "andq %[p3], %[m3]\n\t"
      "addq %[m], %[r0]\n\t"
      "adcq %[m1], %[r1]\n\t"
      "adcq $0, %[r2]\n\t"
      "adcq %[m3], %[r3]\n\t"
      : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [m] "+&r"(m),
        [m1] "+&r"(m1), [m2] "+&r"(m2), [m3] "+&r"(m3)
      : [p3] "m"(kP.m[3])
      : "cc");
  out.v[0] = r0;
  out.v[1] = r1;
  out.v[2] = r2;
  out.v[3] = r3;
}
#undef SEKRA_P256_ROW
#undef SEKRA_P256_RED
#undef SEKRA_P256_RED4
#endif  // __x86_64__ && __OPTIMIZE__

// The field path: BMI2/ADX where the processor has both (a public property
// of the machine, read once), else the portable code; tests switch it to
// compare the two.
#ifdef SEKRA_P256_ADX
bool cpu_has_adx() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ebx & bit_BMI2) != 0 && (ebx & bit_ADX) != 0;
}
std::atomic<bool> g_fast_field{cpu_has_adx()};
#endif

inline void fmul(Fe& out, const Fe& a, const Fe& b) {
#ifdef SEKRA_P256_ADX
  if (g_fast_field.load(std::memory_order_relaxed)) {
    fmul_adx(out, a, b);
    return;
  }
#endif
  fmul_portable(out, a, b);
}

inline void fsqr(Fe& out, const Fe& a) {
#ifdef SEKRA_P256_ADX
  if (g_fast_field.load(std::memory_order_relaxed)) {
    fsqr_adx(out, a);
    return;
  }
#endif
  fsqr_portable(out, a);
}

// The field operations as types, so the point formulas most used in the
// scalar multiplications are compiled once per path and chosen once per
// formula instead of once per product.
struct PortableField {
  static void mul(Fe& out, const Fe& a, const Fe& b) { fmul_portable(out, a, b); }
  static void sqr(Fe& out, const Fe& a) { fsqr_portable(out, a); }
  static void add(Fe& out, const Fe& a, const Fe& b) { add_mod(out, a, b, kP); }
  static void sub(Fe& out, const Fe& a, const Fe& b) { sub_mod(out, a, b, kP); }
};
#ifdef SEKRA_P256_ADX
// Products and squares are inlined into the formulas: their results then
// leave the assembly in registers and go straight into the next sum or
// difference, whose limbs also pass in registers, instead of through a
// store and a load (the formulas' chains of dependent steps are what
// bounds a doubling). Sanitizer builds leave the choice to the compiler:
// instrumented, the inlined formulas take it minutes to allocate.
#if VENDOR_SANITIZE_ADDRESS || VENDOR_SANITIZE_THREAD
#define SEKRA_P256_INLINE_PRODUCT
#else
#define SEKRA_P256_INLINE_PRODUCT __attribute__((always_inline))
#endif
struct AdxField {
  SEKRA_P256_INLINE_PRODUCT static void mul(Fe& out, const Fe& a, const Fe& b) { fmul_adx(out, a, b); }
  SEKRA_P256_INLINE_PRODUCT static void sqr(Fe& out, const Fe& a) { fsqr_adx(out, a); }
  __attribute__((always_inline)) static void add(Fe& out, const Fe& a, const Fe& b) { fadd_asm(out, a, b); }
  __attribute__((always_inline)) static void sub(Fe& out, const Fe& a, const Fe& b) { fsub_asm(out, a, b); }
};
#endif
struct DispatchField {
  static void mul(Fe& out, const Fe& a, const Fe& b) { fmul(out, a, b); }
  static void sqr(Fe& out, const Fe& a) { fsqr(out, a); }
  static void add(Fe& out, const Fe& a, const Fe& b) { add_mod(out, a, b, kP); }
  static void sub(Fe& out, const Fe& a, const Fe& b) { sub_mod(out, a, b, kP); }
};

// Inversion modulo p in Montgomery form: the divstep inverse of the stored
// value a R is a^-1 R^-1; one product with R^3 gives a^-1 R. The inverse
// of 0 is 0. The same operations run for every a.
constexpr sekra_modinv256_t kPInv = sekra_modinv256_setup(kP.m);
constexpr sekra_modinv256_t kNInv = sekra_modinv256_setup(kN.m);

constexpr Fe r_cubed(const Mod& md) {
  Fe out{};
  uint64_t a[4] = {md.rr[0], md.rr[1], md.rr[2], md.rr[3]};
  for (int i = 0; i < 256; ++i) double_mod(a, md.m);
  for (int i = 0; i < 4; ++i) out.v[i] = a[i];
  return out;
}

inline void fadd(Fe& out, const Fe& a, const Fe& b) { add_mod(out, a, b, kP); }
inline void fsub(Fe& out, const Fe& a, const Fe& b) { sub_mod(out, a, b, kP); }

Fe finv(const Fe& a) {
  static constexpr Fe kR3 = r_cubed(kP);
  Fe t;
  sekra_modinv256(t.v, a.v, &kPInv);
  fmul(t, t, kR3);
  return t;
}

Fe to_mont(const Fe& a, const Mod& md) {
  Fe out, rr;
  std::memcpy(rr.v, md.rr, 32);
  mont_mul(out, a, rr, md);
  return out;
}
Fe from_mont(const Fe& a, const Mod& md) {
  const Fe one = {{1, 0, 0, 0}};
  Fe out;
  mont_mul(out, a, one, md);
  return out;
}

// a^-1 mod n for a plain value below n (0 for 0), the same operations for
// every a.
Fe inv_n(const Fe& a) {
  Fe out;
  sekra_modinv256(out.v, a.v, &kNInv);
  return out;
}

bool is_zero(const Fe& a) { return (a.v[0] | a.v[1] | a.v[2] | a.v[3]) == 0; }
bool below(const Fe& a, const Mod& md) {
  uint64_t d[4];
  return sub4(d, a.v, md.m) != 0;
}

// Projective point, coordinates in Montgomery form; infinity is (0, 1, 0).
struct Pt {
  Fe x, y, z;
};
struct Affine {
  Fe x, y;
};

// SEKRA_P256_NO_LAZY_TABLES (the common library image, which the kernel
// maps read-only and which keeps no state between calls): the curve's
// constant b and the generator's multiples are computed on the stack in
// each call instead of in static tables built on first use; the results are
// the same.
#if defined(SEKRA_P256_NO_LAZY_TABLES)
Fe b_mont() { return to_mont(kB, kP); }
#else
const Fe& b_mont() {
  static const Fe b = to_mont(kB, kP);
  return b;
}
#endif

// Complete addition, a = -3 (Renes-Costello-Batina, algorithm 4).
void point_add(Pt& out, const Pt& p, const Pt& q) {
  const Fe& b = b_mont();
  Fe t0, t1, t2, t3, t4, x3, y3, z3;
  fmul(t0, p.x, q.x);
  fmul(t1, p.y, q.y);
  fmul(t2, p.z, q.z);
  fadd(t3, p.x, p.y);
  fadd(t4, q.x, q.y);
  fmul(t3, t3, t4);
  fadd(t4, t0, t1);
  fsub(t3, t3, t4);
  fadd(t4, p.y, p.z);
  fadd(x3, q.y, q.z);
  fmul(t4, t4, x3);
  fadd(x3, t1, t2);
  fsub(t4, t4, x3);
  fadd(x3, p.x, p.z);
  fadd(y3, q.x, q.z);
  fmul(x3, x3, y3);
  fadd(y3, t0, t2);
  fsub(y3, x3, y3);
  fmul(z3, b, t2);
  fsub(x3, y3, z3);
  fadd(z3, x3, x3);
  fadd(x3, x3, z3);
  fsub(z3, t1, x3);
  fadd(x3, t1, x3);
  fmul(y3, b, y3);
  fadd(t1, t2, t2);
  fadd(t2, t1, t2);
  fsub(y3, y3, t2);
  fsub(y3, y3, t0);
  fadd(t1, y3, y3);
  fadd(y3, t1, y3);
  fadd(t1, t0, t0);
  fadd(t0, t1, t0);
  fsub(t0, t0, t2);
  fmul(t1, t4, y3);
  fmul(t2, t0, y3);
  fmul(y3, x3, z3);
  fadd(y3, y3, t2);
  fmul(x3, t3, x3);
  fsub(x3, x3, t1);
  fmul(z3, t4, z3);
  fmul(t1, t3, t0);
  fadd(z3, z3, t1);
  out.x = x3;
  out.y = y3;
  out.z = z3;
}

// Mixed addition with an affine q (algorithm 5); q must be finite. Kept
// out of line: inlined into the fixed-base loop it measured a third slower
// (the loop's registers spill around the inlined products).
[[maybe_unused]] __attribute__((noinline)) void point_add_affine(Pt& out, const Pt& p, const Affine& q) {
  const Fe& b = b_mont();
  Fe t0, t1, t2, t3, t4, x3, y3, z3;
  fmul(t0, p.x, q.x);
  fmul(t1, p.y, q.y);
  fadd(t3, q.x, q.y);
  fadd(t4, p.x, p.y);
  fmul(t3, t3, t4);
  fadd(t4, t0, t1);
  fsub(t3, t3, t4);
  fmul(t4, q.y, p.z);
  fadd(t4, t4, p.y);
  fmul(y3, q.x, p.z);
  fadd(y3, y3, p.x);
  fmul(z3, b, p.z);
  fsub(x3, y3, z3);
  fadd(z3, x3, x3);
  fadd(x3, x3, z3);
  fsub(z3, t1, x3);
  fadd(x3, t1, x3);
  fmul(y3, b, y3);
  fadd(t1, p.z, p.z);
  fadd(t2, t1, p.z);
  fsub(y3, y3, t2);
  fsub(y3, y3, t0);
  fadd(t1, y3, y3);
  fadd(y3, t1, y3);
  fadd(t1, t0, t0);
  fadd(t0, t1, t0);
  fsub(t0, t0, t2);
  fmul(t1, t4, y3);
  fmul(t2, t0, y3);
  fmul(y3, x3, z3);
  fadd(y3, y3, t2);
  fmul(x3, t3, x3);
  fsub(x3, x3, t1);
  fmul(z3, t4, z3);
  fmul(t1, t3, t0);
  fadd(z3, z3, t1);
  out.x = x3;
  out.y = y3;
  out.z = z3;
}

// Doubling, a = -3 (algorithm 6).
void point_double(Pt& out, const Pt& p) {
  const Fe& b = b_mont();
  Fe t0, t1, t2, t3, x3, y3, z3;
  fsqr(t0, p.x);
  fsqr(t1, p.y);
  fsqr(t2, p.z);
  fmul(t3, p.x, p.y);
  fadd(t3, t3, t3);
  fmul(z3, p.x, p.z);
  fadd(z3, z3, z3);
  fmul(y3, b, t2);
  fsub(y3, y3, z3);
  fadd(x3, y3, y3);
  fadd(y3, x3, y3);
  fsub(x3, t1, y3);
  fadd(y3, t1, y3);
  fmul(y3, x3, y3);
  fmul(x3, x3, t3);
  fadd(t3, t2, t2);
  fadd(t2, t2, t3);
  fmul(z3, b, z3);
  fsub(z3, z3, t2);
  fsub(z3, z3, t0);
  fadd(t3, z3, z3);
  fadd(z3, z3, t3);
  fadd(t3, t0, t0);
  fadd(t0, t3, t0);
  fsub(t0, t0, t2);
  fmul(t0, t0, z3);
  fadd(y3, y3, t0);
  fmul(t0, p.y, p.z);
  fadd(t0, t0, t0);
  fmul(z3, t0, z3);
  fsub(x3, x3, z3);
  fmul(z3, t0, t1);
  fadd(z3, z3, z3);
  fadd(z3, z3, z3);
  out.x = x3;
  out.y = y3;
  out.z = z3;
}

[[maybe_unused]] Pt infinity() {
  Pt p{};
  std::memcpy(p.y.v, kP.r, 32);
  return p;
}

[[maybe_unused]] void select_pt(Pt& out, uint64_t mask, const Pt& a, const Pt& b) {
  select4(out.x.v, mask, a.x.v, b.x.v);
  select4(out.y.v, mask, a.y.v, b.y.v);
  select4(out.z.v, mask, a.z.v, b.z.v);
}

inline uint64_t eq_mask(uint64_t a, uint64_t b) {
  const uint64_t x = a ^ b;
  return 0 - (((x | (0 - x)) >> 63) ^ 1u);
}

// Signed W-bit digits of a scalar below n: k = sum d_i 2^(W i) with d_i in
// -(2^(W-1) - 1)..2^(W-1), kCount digits, by branch-free carries (a window
// above 2^(W-1) becomes negative and carries one into the next).
template <int W, int kCount>
void signed_window_digits(int64_t digits[kCount], const uint64_t k[4]) {
  static_assert(W * kCount >= 257, "the digits cover a 256-bit scalar and its last carry");
  constexpr uint64_t kFull = uint64_t{1} << W, kHalf = kFull / 2;
  uint64_t ext[5] = {k[0], k[1], k[2], k[3], 0};
  uint64_t carry = 0;
  for (int i = 0; i < kCount; ++i) {
    const int pos = W * i, limb = pos / 64, off = pos % 64;
    uint64_t w = limb < 5 ? ext[limb] >> off : 0;
    if (off > 64 - W && limb + 1 < 5) w |= ext[limb + 1] << (64 - off);  // public position
    w = (w & (kFull - 1)) + carry;                                      // 0..2^W
    carry = (w + kHalf - 1) >> W;
    digits[i] = static_cast<int64_t>(w) - static_cast<int64_t>(carry << W);
  }
  sekra_wipe(ext, sizeof ext);
}

Affine to_affine_mont(const Pt& p) {
  const Fe zi = finv(p.z);
  Affine a;
  fmul(a.x, p.x, zi);
  fmul(a.y, p.y, zi);
  return a;
}

#if defined(SEKRA_P256_NO_LAZY_TABLES)
Pt mul_point(const uint64_t k[4], const Pt& p);

// k*G by the variable-base multiplication (constant time like the comb):
// no table to keep.
Pt mul_base(const uint64_t k[4]) {
  Pt g;
  g.x = to_mont(kGx, kP);
  g.y = to_mont(kGy, kP);
  std::memcpy(g.z.v, kP.r, 32);
  return mul_point(k, g);
}
#else
// Fixed-base table for signed 6-bit digits: t[i][j] = (j+1) * 64^i * G in
// affine Montgomery coordinates, 43 rows of 32 entries, built once on first
// use from the constant generator (each row brought to affine with one
// inversion shared by its 32 points).
constexpr int kCombWidth = 6;
constexpr int kCombRows = 43;
constexpr int kCombEntries = 1 << (kCombWidth - 1);
struct Comb {
  Affine t[kCombRows][kCombEntries];
};

const Comb& comb() {
  static const Comb* table = [] {
    static Comb c;
    Pt base;
    base.x = to_mont(kGx, kP);
    base.y = to_mont(kGy, kP);
    std::memcpy(base.z.v, kP.r, 32);
    Pt row[kCombEntries];
    Fe prefix[kCombEntries];
    for (int i = 0; i < kCombRows; ++i) {
      row[0] = base;
      for (int j = 1; j < kCombEntries; ++j) point_add(row[j], row[j - 1], base);
      // Montgomery's trick: one inversion for the row's z values.
      prefix[0] = row[0].z;
      for (int j = 1; j < kCombEntries; ++j) fmul(prefix[j], prefix[j - 1], row[j].z);
      Fe inv = finv(prefix[kCombEntries - 1]);
      for (int j = kCombEntries - 1; j >= 0; --j) {
        Fe zi = inv;
        if (j > 0) {
          fmul(zi, inv, prefix[j - 1]);
          fmul(inv, inv, row[j].z);
        }
        fmul(c.t[i][j].x, row[j].x, zi);
        fmul(c.t[i][j].y, row[j].y, zi);
      }
      for (int k = 0; k < kCombWidth; ++k) point_double(base, base);
    }
    return &c;
  }();
  return *table;
}

// k*G for k given as four limbs (below n): one mixed addition per signed
// digit; every entry of the digit's row is read, a negative digit negates
// y by a mask, and a zero digit keeps the accumulator by a mask.
Pt mul_base(const uint64_t k[4]) {
  const Comb& c = comb();
  int64_t digits[kCombRows];
  signed_window_digits<kCombWidth, kCombRows>(digits, k);
  Pt acc = infinity();
  const Fe zero{};
  for (int i = 0; i < kCombRows; ++i) {
    const uint64_t neg = 0 - (static_cast<uint64_t>(digits[i]) >> 63);
    const uint64_t mag = (static_cast<uint64_t>(digits[i]) ^ neg) - neg;
    Affine pick{};
    for (uint64_t j = 0; j < kCombEntries; ++j) {
      const uint64_t m = eq_mask(j + 1, mag);
      select4(pick.x.v, m, pick.x.v, c.t[i][j].x.v);
      select4(pick.y.v, m, pick.y.v, c.t[i][j].y.v);
    }
    Fe minus_y;
    fsub(minus_y, zero, pick.y);
    select4(pick.y.v, neg, pick.y.v, minus_y.v);
    Pt sum;
    point_add_affine(sum, acc, pick);
    select_pt(acc, ~eq_mask(mag, 0), acc, sum);
  }
  sekra_wipe(digits, sizeof digits);
  return acc;
}
#endif

// Jacobian coordinates (x/z^2, y/z^3) for the variable-base multiplication,
// whose doublings cost 3 products and 5 squares (a = -3).
struct JPt {
  Fe x, y, z;
};

inline uint64_t fe_zero_mask(const Fe& a) {
  const uint64_t x = a.v[0] | a.v[1] | a.v[2] | a.v[3];
  return 0 - (((x | (0 - x)) >> 63) ^ 1u);
}

// 2P; z = 0 (infinity) stays at z = 0.
template <class F>
void jdouble_f(JPt& out, const JPt& p) {
  // The results go straight into out, which may be p: each coordinate of
  // p is read for the last time before the same coordinate of out is
  // written (a copy of freshly stored limbs through wider loads would wait
  // for the stores).
  Fe delta, gamma, beta, alpha, t, t2;
  Fe &x3 = out.x, &y3 = out.y, &z3 = out.z;
  F::sqr(delta, p.z);
  F::sqr(gamma, p.y);
  F::mul(beta, p.x, gamma);
  F::sub(t, p.x, delta);
  F::add(t2, p.x, delta);
  F::mul(alpha, t, t2);
  F::add(t, alpha, alpha);
  F::add(alpha, alpha, t);  // 3 (x - delta)(x + delta)
  F::sqr(x3, alpha);
  F::add(t, beta, beta);
  F::add(t, t, t);  // 4 beta
  F::add(t2, t, t);
  F::sub(x3, x3, t2);
  F::add(z3, p.y, p.z);
  F::sqr(z3, z3);
  F::sub(z3, z3, gamma);
  F::sub(z3, z3, delta);
  F::sub(t, t, x3);
  F::mul(y3, alpha, t);
  F::sqr(t2, gamma);
  F::add(t2, t2, t2);
  F::add(t2, t2, t2);
  F::add(t2, t2, t2);
  F::sub(y3, y3, t2);
}

void jdouble(JPt& out, const JPt& p) {
#ifdef SEKRA_P256_ADX
  if (g_fast_field.load(std::memory_order_relaxed)) {
    jdouble_f<AdxField>(out, p);
    return;
  }
#endif
  jdouble_f<PortableField>(out, p);
}

// The common end of the Jacobian additions: x3 = r^2 - j - 2v and
// y3 = r (v - x3) - 2 s1 j.
template <class F>
inline void jadd_xy(Fe& x3, Fe& y3, const Fe& r, const Fe& j, const Fe& v, const Fe& s1) {
  Fe t;
  F::sqr(x3, r);
  F::sub(x3, x3, j);
  F::sub(x3, x3, v);
  F::sub(x3, x3, v);
  F::sub(t, v, x3);
  F::mul(y3, r, t);
  F::mul(t, s1, j);
  F::add(t, t, t);
  F::sub(y3, y3, t);
}

// P + Q with either at infinity chosen by masks. P = Q does not occur
// inside the multiplication below: the accumulator is a multiple of 16P
// below n while a table entry is at most 15P, and every point has prime
// order n. (P = -Q gives H = 0 and so z = 0, the point at infinity.)
template <class F>
void jadd_f(JPt& out, const JPt& p, const JPt& q) {
  Fe z1z1, z2z2, u1, u2, s1, s2, h, i, j, r, v, x3, y3, z3;
  F::sqr(z1z1, p.z);
  F::sqr(z2z2, q.z);
  F::mul(u1, p.x, z2z2);
  F::mul(u2, q.x, z1z1);
  F::mul(s1, p.y, q.z);
  F::mul(s1, s1, z2z2);
  F::mul(s2, q.y, p.z);
  F::mul(s2, s2, z1z1);
  F::sub(h, u2, u1);
  F::add(i, h, h);
  F::sqr(i, i);
  F::mul(j, h, i);
  F::sub(r, s2, s1);
  F::add(r, r, r);
  F::mul(v, u1, i);
  jadd_xy<F>(x3, y3, r, j, v, s1);
  F::add(z3, p.z, q.z);
  F::sqr(z3, z3);
  F::sub(z3, z3, z1z1);
  F::sub(z3, z3, z2z2);
  F::mul(z3, z3, h);
  // out = q if p is at infinity, else p if q is, else the sum; limb by
  // limb, so out may be p or q.
  const uint64_t p_inf = fe_zero_mask(p.z), q_inf = fe_zero_mask(q.z);
  const uint64_t use_q = p_inf, use_p = q_inf & ~p_inf, use_sum = ~(p_inf | q_inf);
  const Fe* sums[3] = {&x3, &y3, &z3};
  const Fe* ps[3] = {&p.x, &p.y, &p.z};
  const Fe* qs[3] = {&q.x, &q.y, &q.z};
  Fe* outs[3] = {&out.x, &out.y, &out.z};
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 4; ++i) {
      outs[c]->v[i] = (sums[c]->v[i] & use_sum) | (qs[c]->v[i] & use_q) | (ps[c]->v[i] & use_p);
    }
  }
}

void jadd(JPt& out, const JPt& p, const JPt& q) {
#ifdef SEKRA_P256_ADX
  if (g_fast_field.load(std::memory_order_relaxed)) {
    jadd_f<AdxField>(out, p, q);
    return;
  }
#endif
  jadd_f<PortableField>(out, p, q);
}

// P + Q for a Jacobian P and an affine Q, 7 products and 4 squares, with
// Q's absence (q_inf all ones: a zero digit) and P at infinity chosen by
// masks. As in jadd, P = Q does not occur where it is used; P = -Q gives
// H = 0 and so z = 0.
template <class F>
void jadd_affine_f(JPt& out, const JPt& p, const Affine& q, uint64_t q_inf) {
  Fe z1z1, u2, s2, h, hh, i, j, r, v, x3, y3, z3;
  F::sqr(z1z1, p.z);
  F::mul(u2, q.x, z1z1);
  F::mul(s2, q.y, p.z);
  F::mul(s2, s2, z1z1);
  F::sub(h, u2, p.x);
  F::sub(r, s2, p.y);
  F::sqr(hh, h);
  F::add(i, hh, hh);
  F::add(i, i, i);  // 4 H^2
  F::mul(j, h, i);
  F::add(r, r, r);
  F::mul(v, p.x, i);
  jadd_xy<F>(x3, y3, r, j, v, p.y);
  F::add(z3, p.z, h);
  F::sqr(z3, z3);
  F::sub(z3, z3, z1z1);
  F::sub(z3, z3, hh);
  // out = p without q, (q, 1) when p is at infinity, else the sum; limb by
  // limb, so out may be p.
  const uint64_t p_inf = fe_zero_mask(p.z);
  const uint64_t use_p = q_inf, use_q = p_inf & ~q_inf, use_sum = ~(p_inf | q_inf);
  for (int l = 0; l < 4; ++l) {
    out.x.v[l] = (x3.v[l] & use_sum) | (q.x.v[l] & use_q) | (p.x.v[l] & use_p);
    out.y.v[l] = (y3.v[l] & use_sum) | (q.y.v[l] & use_q) | (p.y.v[l] & use_p);
    out.z.v[l] = (z3.v[l] & use_sum) | (kP.r[l] & use_q) | (p.z.v[l] & use_p);
  }
}

void jadd_affine(JPt& out, const JPt& p, const Affine& q, uint64_t q_inf) {
#ifdef SEKRA_P256_ADX
  if (g_fast_field.load(std::memory_order_relaxed)) {
    jadd_affine_f<AdxField>(out, p, q, q_inf);
    return;
  }
#endif
  jadd_affine_f<PortableField>(out, p, q, q_inf);
}

// k*P (k below n) for a projective P: signed 5-bit windows over all 52
// digits; every table entry (1..16 P, affine) is read for every digit and the
// entry's y is negated by a mask for a negative digit. P = Q does not occur
// in the additions: before the last digit the accumulator is 32 S P with
// 0 < 32 S < n - 16 or S = 0, and a table entry is at most 16 P; at the
// last digit 32 S = k - d, which would need k = 2d mod n, ruled out by the
// low bits of n.
Pt mul_point(const uint64_t k[4], const Pt& p) {
  constexpr int kEntries = 17;
  JPt table[kEntries];
  std::memcpy(table[0].x.v, kP.r, 32);
  std::memcpy(table[0].y.v, kP.r, 32);
  std::memset(table[0].z.v, 0, 32);
  Fe zz;
  fsqr(zz, p.z);
  fmul(table[1].x, p.x, p.z);
  fmul(table[1].y, p.y, zz);
  table[1].z = p.z;
  for (int i = 2; i < kEntries; i += 2) {
    jdouble(table[i], table[i / 2]);
    if (i + 1 < kEntries) jadd(table[i + 1], table[i], table[1]);
  }
  // The entries 1..16 to affine with one inversion (Montgomery's trick):
  // the additions below become mixed ones and the scans read two
  // coordinates instead of three.
  Affine atable[kEntries - 1];
  Fe prefix[kEntries - 1];
  prefix[0] = table[1].z;
  for (int i = 1; i < kEntries - 1; ++i) fmul(prefix[i], prefix[i - 1], table[i + 1].z);
  Fe inv = finv(prefix[kEntries - 2]);
  for (int i = kEntries - 2; i >= 0; --i) {
    Fe zi = inv;
    if (i > 0) {
      fmul(zi, inv, prefix[i - 1]);
      fmul(inv, inv, table[i + 1].z);
    }
    Fe zi2;
    fsqr(zi2, zi);
    fmul(atable[i].x, table[i + 1].x, zi2);
    fmul(zi2, zi2, zi);
    fmul(atable[i].y, table[i + 1].y, zi2);
  }
  int64_t digits[52];
  signed_window_digits<5, 52>(digits, k);
  JPt acc = table[0];
  const Fe zero{};
  for (int i = 51; i >= 0; --i) {
    if (i != 51) {
      for (int d = 0; d < 5; ++d) jdouble(acc, acc);
    }
    const uint64_t neg = 0 - (static_cast<uint64_t>(digits[i]) >> 63);
    const uint64_t mag = (static_cast<uint64_t>(digits[i]) ^ neg) - neg;
    Affine pick{};
    for (uint64_t j = 1; j < kEntries; ++j) {
      const uint64_t m = eq_mask(j, mag);
      select4(pick.x.v, m, pick.x.v, atable[j - 1].x.v);
      select4(pick.y.v, m, pick.y.v, atable[j - 1].y.v);
    }
    Fe minus_y;
    fsub(minus_y, zero, pick.y);
    select4(pick.y.v, neg, pick.y.v, minus_y.v);
    jadd_affine(acc, acc, pick, eq_mask(mag, 0));
  }
  sekra_wipe(table, sizeof table);
  sekra_wipe(atable, sizeof atable);
  sekra_wipe(prefix, sizeof prefix);
  sekra_wipe(&inv, sizeof inv);
  sekra_wipe(digits, sizeof digits);
  // Back to projective: (x z, y, z^3).
  Pt out;
  fmul(out.x, acc.x, acc.z);
  out.y = acc.y;
  fsqr(zz, acc.z);
  fmul(out.z, zz, acc.z);
  return out;
}

// Public-data multiplications (signature verification) below: they may
// branch and index tables by the scalars' digits.

// P + Q for any two Jacobian points: jadd, and a doubling in the one case
// it leaves out (P = Q, both finite), which only public inputs can steer.
void jadd_public(JPt& out, const JPt& p, const JPt& q) {
  JPt sum;
  jadd(sum, p, q);
  if (fe_zero_mask(sum.z) != 0 && fe_zero_mask(p.z) == 0 && fe_zero_mask(q.z) == 0) {
    // x coordinates agree: P = Q or P = -Q.
    Fe z1z1, z2z2, s1, s2, t;
    fsqr(z1z1, p.z);
    fsqr(z2z2, q.z);
    fmul(s1, p.y, q.z);
    fmul(s1, s1, z2z2);
    fmul(s2, q.y, p.z);
    fmul(s2, s2, z1z1);
    fsub(t, s1, s2);
    if (is_zero(t)) jdouble(sum, p);
  }
  out = sum;
}

// P + Q for a Jacobian P and an affine Q (finite), 7 products and 4
// squares; the cases the formula leaves out (P at infinity, P = Q, P = -Q)
// are taken by branches, which only public inputs steer.
void jadd_affine_public(JPt& out, const JPt& p, const Affine& q) {
  if (is_zero(p.z)) {
    out.x = q.x;
    out.y = q.y;
    std::memcpy(out.z.v, kP.r, 32);
    return;
  }
  Fe z1z1, u2, s2, h, hh, i, j, r, v, x3, y3, z3;
  fsqr(z1z1, p.z);
  fmul(u2, q.x, z1z1);
  fmul(s2, q.y, p.z);
  fmul(s2, s2, z1z1);
  fsub(h, u2, p.x);
  fsub(r, s2, p.y);
  if (is_zero(h)) {
    if (is_zero(r)) {
      jdouble(out, p);
    } else {
      out = JPt{};
      std::memcpy(out.x.v, kP.r, 32);
      std::memcpy(out.y.v, kP.r, 32);  // z = 0: infinity
    }
    return;
  }
  fsqr(hh, h);
  fadd(i, hh, hh);
  fadd(i, i, i);  // 4 H^2
  fmul(j, h, i);
  fadd(r, r, r);
  fmul(v, p.x, i);
  jadd_xy<DispatchField>(x3, y3, r, j, v, p.y);
  fadd(z3, p.z, h);
  fsqr(z3, z3);
  fsub(z3, z3, z1z1);
  fsub(z3, z3, hh);
  out.x = x3;
  out.y = y3;
  out.z = z3;
}

// Width-w NAF of a 256-bit scalar: 257 digits, each zero or odd with
// |digit| < 2^(w-1), and at most one nonzero digit in any w in a row.
void wnaf(int digits[257], const uint64_t k[4], int w) {
  uint64_t v[5] = {k[0], k[1], k[2], k[3], 0};
  const uint64_t full = 1u << w, mask = full - 1u;
  for (int i = 0; i < 257; ++i) {
    int d = 0;
    if ((v[0] & 1u) != 0) {
      const uint64_t low = v[0] & mask;
      if (low >= full / 2) {
        d = static_cast<int>(low) - static_cast<int>(full);
        // v += -d: the low w bits become zero and carry upwards.
        uint64_t add = static_cast<uint64_t>(-d);
        for (int j = 0; j < 5 && add != 0; ++j) {
          v[j] += add;
          add = v[j] < add ? 1 : 0;
        }
      } else {
        d = static_cast<int>(low);
        v[0] -= low;
      }
    }
    digits[i] = d;
    for (int j = 0; j < 4; ++j) v[j] = (v[j] >> 1) | (v[j + 1] << 63);
    v[4] >>= 1;
  }
}

constexpr int kGenWindow = 7;  // wNAF width of the generator's scalar
constexpr int kPeerWindow = 5;

// Odd multiples G, 3G, .., 63G in affine Montgomery coordinates.
constexpr int kGenOdd = 1 << (kGenWindow - 2);
void fill_gen_odd_multiples(Affine* t) {
  Pt g, g2, acc;
  g.x = to_mont(kGx, kP);
  g.y = to_mont(kGy, kP);
  std::memcpy(g.z.v, kP.r, 32);
  point_double(g2, g);
  acc = g;
  for (int i = 0; i < kGenOdd; ++i) {
    t[i] = to_affine_mont(acc);
    point_add(acc, acc, g2);
  }
}

// The table, built once on first use (or into `scratch`, kGenOdd entries,
// on each call where nothing is kept).
const Affine* gen_odd_multiples([[maybe_unused]] Affine* scratch) {
#if defined(SEKRA_P256_NO_LAZY_TABLES)
  fill_gen_odd_multiples(scratch);
  return scratch;
#else
  static const Affine* table = [] {
    static Affine t[kGenOdd];
    fill_gen_odd_multiples(t);
    return t;
  }();
  return table;
#endif
}

// a*G + b*Q (public scalars below n, Q finite and affine in Montgomery
// form): interleaved wNAF digits sharing one chain of doublings.
JPt mul_two_public(const uint64_t a[4], const uint64_t b[4], const Affine& q) {
#if defined(SEKRA_P256_NO_LAZY_TABLES)
  Affine scratch[kGenOdd];
#else
  Affine* scratch = nullptr;
#endif
  const Affine* gt = gen_odd_multiples(scratch);
  JPt qt[1 << (kPeerWindow - 2)];
  qt[0].x = q.x;
  qt[0].y = q.y;
  std::memcpy(qt[0].z.v, kP.r, 32);
  JPt q2;
  jdouble(q2, qt[0]);
  for (int i = 1; i < (1 << (kPeerWindow - 2)); ++i) jadd_public(qt[i], qt[i - 1], q2);
  int da[257], db[257];
  wnaf(da, a, kGenWindow);
  wnaf(db, b, kPeerWindow);
  JPt acc{};
  std::memcpy(acc.x.v, kP.r, 32);
  std::memcpy(acc.y.v, kP.r, 32);  // z = 0: infinity
  bool started = false;
  const Fe zero{};
  for (int i = 256; i >= 0; --i) {
    if (started) jdouble(acc, acc);
    if (da[i] != 0) {
      const Affine& e = gt[(da[i] < 0 ? -da[i] : da[i]) / 2];
      Affine add = e;
      if (da[i] < 0) fsub(add.y, zero, e.y);
      jadd_affine_public(acc, acc, add);
      started = true;
    }
    if (db[i] != 0) {
      JPt add = qt[(db[i] < 0 ? -db[i] : db[i]) / 2];
      if (db[i] < 0) fsub(add.y, zero, add.y);
      jadd_public(acc, acc, add);
      started = true;
    }
  }
  return acc;
}

void num_to_fe(Fe& out, const sekra_p256_num_t* n) {
  for (int i = 0; i < 4; ++i) {
    out.v[i] = static_cast<uint64_t>(n->w[2 * i]) | static_cast<uint64_t>(n->w[2 * i + 1]) << 32;
  }
}
void fe_to_num(sekra_p256_num_t* out, const Fe& a) {
  for (int i = 0; i < 4; ++i) {
    out->w[2 * i] = static_cast<uint32_t>(a.v[i]);
    out->w[2 * i + 1] = static_cast<uint32_t>(a.v[i] >> 32);
  }
  out->w[8] = 0;
}

// A 288-bit record reduced modulo n; false for a negative value. A value
// below 2^256 (every key and nonce) is below 2n and is reduced by one masked
// subtraction, so a private key's bits steer no branch; larger values go
// through a long division.
bool scalar_of(Fe& out, const sekra_p256_num_t* k) {
  if (static_cast<int32_t>(k->w[8]) < 0) return false;
  if (k->w[8] == 0) {
    Fe v;
    num_to_fe(v, k);
    uint64_t d[4];
    const uint64_t borrow = sub4(d, v.v, kN.m);
    select4(out.v, 0 - (borrow ^ 1u), v.v, d);
    sekra_wipe(&v, sizeof v);
    return true;
  }
  uint32_t n32[8], r[8] = {};
  for (int i = 0; i < 4; ++i) {
    n32[2 * i] = static_cast<uint32_t>(kN.m[i]);
    n32[2 * i + 1] = static_cast<uint32_t>(kN.m[i] >> 32);
  }
  sekra_words_mod(r, k->w, 9, n32, 8);
  for (int i = 0; i < 4; ++i) out.v[i] = static_cast<uint64_t>(r[2 * i]) | static_cast<uint64_t>(r[2 * i + 1]) << 32;
  sekra_wipe(r, sizeof r);
  return true;
}

void to_record(sekra_p256_point_t* out, const Pt& p) {
  std::memset(out, 0, sizeof *out);
  if (is_zero(p.z)) {
    out->infinity = 1;
    return;
  }
  const Affine a = to_affine_mont(p);
  fe_to_num(&out->x, from_mont(a.x, kP));
  fe_to_num(&out->y, from_mont(a.y, kP));
}

// A finite point record with canonical coordinates on the curve.
bool import_point(Pt& out, const sekra_p256_point_t* q) {
  if (q->infinity != 0 || q->x.w[8] != 0 || q->y.w[8] != 0) return false;
  Fe x, y;
  num_to_fe(x, &q->x);
  num_to_fe(y, &q->y);
  if (!below(x, kP) || !below(y, kP)) return false;
  out.x = to_mont(x, kP);
  out.y = to_mont(y, kP);
  std::memcpy(out.z.v, kP.r, 32);
  // y^2 = x^3 - 3x + b
  Fe lhs, rhs, t;
  fmul(lhs, out.y, out.y);
  fmul(rhs, out.x, out.x);
  fmul(rhs, rhs, out.x);
  fadd(t, out.x, out.x);
  fadd(t, t, out.x);
  fsub(rhs, rhs, t);
  fadd(rhs, rhs, b_mont());
  fsub(t, lhs, rhs);
  return is_zero(t);
}

// a*b mod n for plain values.
Fe mul_n(const Fe& a, const Fe& b) {
  Fe t, rr;
  mont_mul(t, a, b, kN);
  std::memcpy(rr.v, kN.rr, 32);
  mont_mul(t, t, rr, kN);
  return t;
}

// The point formulas take add and sub from the path's field type.
template <class F>
void field_add_sub(uint64_t out[4], const uint64_t a[4], const uint64_t b[4], bool add) {
  Fe x, y, r;
  std::memcpy(x.v, a, 32);
  std::memcpy(y.v, b, 32);
  if (add) {
    F::add(r, x, y);
  } else {
    F::sub(r, x, y);
  }
  std::memcpy(out, r.v, 32);
}

void field_add_sub_path(uint64_t out[4], const uint64_t a[4], const uint64_t b[4], bool add) {
#ifdef SEKRA_P256_ADX
  if (g_fast_field.load(std::memory_order_relaxed)) {
    field_add_sub<AdxField>(out, a, b, add);
    return;
  }
#endif
  field_add_sub<PortableField>(out, a, b, add);
}

}  // namespace

int32_t sekra_p256_fast_field_available() {
#ifdef SEKRA_P256_ADX
  return cpu_has_adx() ? 1 : 0;
#else
  return 0;
#endif
}

int32_t sekra_p256_set_fast_field(int32_t on) {
#ifdef SEKRA_P256_ADX
  return g_fast_field.exchange(on != 0 && cpu_has_adx()) ? 1 : 0;
#else
  (void)on;
  return 0;
#endif
}

void sekra_p256_field_mul(uint64_t out[4], const uint64_t a[4], const uint64_t b[4]) {
  Fe x, y, r;
  std::memcpy(x.v, a, 32);
  std::memcpy(y.v, b, 32);
  fmul(r, x, y);
  std::memcpy(out, r.v, 32);
}


void sekra_p256_field_add(uint64_t out[4], const uint64_t a[4], const uint64_t b[4]) {
  field_add_sub_path(out, a, b, true);
}

void sekra_p256_field_sub(uint64_t out[4], const uint64_t a[4], const uint64_t b[4]) {
  field_add_sub_path(out, a, b, false);
}

void sekra_p256_field_sqr(uint64_t out[4], const uint64_t a[4]) {
  Fe x, r;
  std::memcpy(x.v, a, 32);
  fsqr(r, x);
  std::memcpy(out, r.v, 32);
}

void sekra_p256_load_bytes(sekra_p256_num_t* out, const uint8_t* bytes, uint32_t length) {
  std::memset(out, 0, sizeof *out);
  const uint32_t n = length < 32 ? length : 32;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t pos = n - 1 - i;  // byte position from the least significant end
    out->w[pos / 4] |= static_cast<uint32_t>(bytes[i]) << (8 * (pos % 4));
  }
}

int32_t sekra_p256_on_curve(const sekra_p256_point_t* point) {
  if (point->infinity != 0) return 1;
  Pt p;
  return import_point(p, point) ? 1 : 0;
}

int32_t sekra_p256_scalar_ok(const sekra_p256_num_t* k, int allow_zero) {
  if (k->w[8] != 0) return 0;
  Fe v;
  num_to_fe(v, k);
  const bool ok = below(v, kN) && (allow_zero != 0 || !is_zero(v));
  sekra_wipe(&v, sizeof v);
  return ok ? 1 : 0;
}

void sekra_p256_scalar_mult(sekra_p256_point_t* out, const sekra_p256_num_t* k,
                            const sekra_p256_point_t* base) {
  Fe s;
  Pt p;
  if (base->infinity != 0 || !scalar_of(s, k) || !import_point(p, base)) {
    std::memset(out, 0, sizeof *out);
    out->infinity = 1;
    return;
  }
  const Pt r = mul_point(s.v, p);
  to_record(out, r);
  sekra_wipe(&s, sizeof s);
}

void sekra_p256_mul_base(sekra_p256_point_t* pub, const sekra_p256_num_t* k) {
  Fe s;
  if (!scalar_of(s, k)) {
    std::memset(pub, 0, sizeof *pub);
    pub->infinity = 1;
    return;
  }
  to_record(pub, mul_base(s.v));
  sekra_wipe(&s, sizeof s);
}

int32_t sekra_p256_ecdsa_sign_nonce(const sekra_p256_num_t* e, const sekra_p256_num_t* d,
                                    const sekra_p256_num_t* nonce, sekra_p256_sig_t* sig) {
  Fe ez, dz, k;
  if (!scalar_of(ez, e) || !scalar_of(dz, d) || !scalar_of(k, nonce)) return -1;
  int32_t result = 1;
  if (!is_zero(k)) {
    sekra_p256_point_t rpt;
    to_record(&rpt, mul_base(k.v));
    Fe r;
    num_to_fe(r, &rpt.x);
    uint64_t tmp[4];
    if (sub4(tmp, r.v, kN.m) == 0) std::memcpy(r.v, tmp, 32);  // x < p < 2n
    if (!is_zero(r)) {
      // s = k^-1 (e + r d) mod n; the inverse runs the same operations for
      // every k.
      const Fe kinv = inv_n(k);
      Fe t = mul_n(r, dz);
      add_mod(t, t, ez, kN);
      const Fe s = mul_n(kinv, t);
      sekra_wipe(&t, sizeof t);
      if (!is_zero(s)) {
        fe_to_num(&sig->r, r);
        fe_to_num(&sig->s, s);
        result = 0;
      }
    }
  }
  sekra_wipe(&k, sizeof k);
  sekra_wipe(&dz, sizeof dz);
  return result;
}

int32_t sekra_p256_ecdsa_verify(const sekra_p256_num_t* e, const sekra_p256_point_t* q,
                                const sekra_p256_sig_t* sig) {
  if (sig->r.w[8] != 0 || sig->s.w[8] != 0) return 0;
  Fe r, s, ez;
  num_to_fe(r, &sig->r);
  num_to_fe(s, &sig->s);
  if (is_zero(r) || is_zero(s) || !below(r, kN) || !below(s, kN)) return 0;
  // The public key must be a point of the curve.
  Pt qp;
  if (!import_point(qp, q) || !scalar_of(ez, e)) return 0;
  const Fe w = inv_n(s);
  const Fe u1 = mul_n(ez, w), u2 = mul_n(r, w);
  const Affine qa{qp.x, qp.y};
  const JPt sum = mul_two_public(u1.v, u2.v, qa);
  if (is_zero(sum.z)) return 0;
  // The affine x is X/Z^2; x mod n = r holds when X = r Z^2, or, for
  // r + n below p, X = (r + n) Z^2. No inversion needed.
  Fe zz, cand, rhs;
  fsqr(zz, sum.z);
  cand = to_mont(r, kP);
  fmul(rhs, cand, zz);
  if (std::memcmp(rhs.v, sum.x.v, 32) == 0) return 1;
  Fe rn;
  if (add4(rn.v, r.v, kN.m) != 0 || !below(rn, kP)) return 0;
  cand = to_mont(rn, kP);
  fmul(rhs, cand, zz);
  return std::memcmp(rhs.v, sum.x.v, 32) == 0 ? 1 : 0;
}

int32_t sekra_p256_ecdh(sekra_p256_point_t* shared, const sekra_p256_num_t* d,
                        const sekra_p256_point_t* peer) {
  Pt p;
  if (!import_point(p, peer)) return 0;
  Fe k;
  if (!scalar_of(k, d)) {
    std::memset(shared, 0, sizeof *shared);
    shared->infinity = 1;
    return 0;
  }
  const Pt r = mul_point(k.v, p);
  sekra_wipe(&k, sizeof k);
  to_record(shared, r);
  return shared->infinity == 0 ? 1 : 0;
}
