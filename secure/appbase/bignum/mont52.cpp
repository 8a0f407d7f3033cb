// Montgomery multiplication on 52-bit digits with AVX-512 IFMA
// (vpmadd52luq / vpmadd52huq), and the secret-exponent exponentiation on
// it. Only these functions are compiled for those instructions; the
// processor is asked once at run time, and the 64-bit limb code serves
// every other machine.
//
// A value of D digits lives in K = D/8 + 1 vectors of eight 64-bit lanes,
// one digit per lane, lanes from D up zero. The product is the "almost"
// Montgomery form: operands and results below 2m, which R52 = 2^(52D) > 4m
// keeps closed; only the exponentiation's last step reduces fully. Every
// step runs the same instructions for every value: the digit carries are
// resolved with lane masks combined as integers, not with branches.
#include "secure/appbase/bignum/mont52.h"

#include <cstring>

#include "secure/appbase/bignum/wipe.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define SEKRA_MONT52_IFMA 1
#include <immintrin.h>
#endif

namespace {

#ifdef SEKRA_MONT52_IFMA

constexpr uint64_t kMont52Mask = (1ULL << 52) - 1;
constexpr int kMont52MaxVecs = 6;
constexpr int kMont52MaxDigits = 8 * kMont52MaxVecs - 1;
// Smallest limb count served: below it the 64-bit code is as fast.
constexpr int kMont52MinLimbs = 8;

// D such that 2^(52D) > 4m for any m of `limbs` limbs.
int mont52_digits_raw(int limbs) { return (64 * limbs + 2 + 51) / 52; }

void mont52_from_limbs(uint64_t* d, int lanes, const uint64_t* a, int limbs) {
  std::memset(d, 0, static_cast<size_t>(lanes) * 8);
  const int digits = (64 * limbs + 51) / 52;
  for (int j = 0; j < digits; ++j) {
    const int bit = 52 * j, w = bit / 64, off = bit % 64;
    uint64_t v = a[w] >> off;
    if (off > 12 && w + 1 < limbs) v |= a[w + 1] << (64 - off);
    d[j] = v & kMont52Mask;
  }
}

// out (n limbs) = the value of `digits` normalized digits, which is below
// 2m, reduced below m. The subtraction is always done; a mask keeps one.
void mont52_to_limbs_reduced(uint64_t* out, const uint64_t* d, int digits,
                             const sekra_mont64_t* ctx) {
  const int n = ctx->n;
  uint64_t t[kMont64Limbs + 1] = {};
  for (int j = 0; j < digits; ++j) {
    const int bit = 52 * j, w = bit / 64, off = bit % 64;
    if (w <= n) t[w] |= d[j] << off;
    if (off > 12 && w + 1 <= n) t[w + 1] |= d[j] >> (64 - off);
  }
  uint64_t s[kMont64Limbs + 1];
  uint64_t borrow = 0;
  for (int i = 0; i <= n; ++i) {
    const uint64_t mi = i < n ? ctx->m[i] : 0;
    const uint64_t x = t[i] - mi;
    const uint64_t b2 = static_cast<uint64_t>(t[i] < mi) | static_cast<uint64_t>(x < borrow);
    s[i] = x - borrow;
    borrow = b2;
  }
  const uint64_t keep_t = 0 - borrow;  // t < m: keep t
  for (int i = 0; i < n; ++i) out[i] = (t[i] & keep_t) | (s[i] & ~keep_t);
  sekra_wipe(t, sizeof t);
  sekra_wipe(s, sizeof s);
}

#define SEKRA_IFMA __attribute__((target("avx512f,avx512ifma,avx512vl")))

// Digit-aligned storage of one value (K vectors).
template <int K>
struct alignas(64) Mont52Val {
  uint64_t d[8 * K];
};

// Context of one modulus in digit form.
template <int K>
struct Mont52Ctx {
  Mont52Val<K> m;     // modulus
  Mont52Val<K> m_up;  // modulus moved up one digit
  Mont52Val<K> rr;    // R52^2 mod m
  Mont52Val<K> one;   // the value 1
  uint64_t k0;        // -m^-1 mod 2^52
  int digits;
};

// Carries every lane above 52 bits into the next: afterwards all digits
// are below 2^52. The value must fit in the lanes.
template <int K>
SEKRA_IFMA inline void mont52_normalize(__m512i* x) {
  const __m512i mask = _mm512_set1_epi64(static_cast<long long>(kMont52Mask));
  const __m512i zero = _mm512_setzero_si512();
  __m512i hi[K];
  for (int k = 0; k < K; ++k) {
    hi[k] = _mm512_maskz_srli_epi64(0xFF, x[k], 52);
    x[k] = _mm512_and_si512(x[k], mask);
  }
  for (int k = 0; k < K; ++k) {
    x[k] = _mm512_add_epi64(x[k], _mm512_maskz_alignr_epi64(0xFF, hi[k], k > 0 ? hi[k - 1] : zero, 7));
  }
  // Each digit is now at most 2^52 - 1 + 2^12: a digit above the mask
  // sends one carry, a digit equal to it passes a carry on. The carries
  // into the digits are those of the integer sum (g << 1) + p.
  uint64_t g = 0, p = 0;
  for (int k = 0; k < K; ++k) {
    g |= static_cast<uint64_t>(_mm512_cmpgt_epu64_mask(x[k], mask)) << (8 * k);
    p |= static_cast<uint64_t>(_mm512_cmpeq_epu64_mask(x[k], mask)) << (8 * k);
  }
  const uint64_t carry_in = ((g << 1) + p) ^ p;
  const __m512i one = _mm512_set1_epi64(1);
  for (int k = 0; k < K; ++k) {
    const __mmask8 c = static_cast<__mmask8>(carry_in >> (8 * k));
    x[k] = _mm512_and_si512(_mm512_mask_add_epi64(x[k], c, x[k], one), mask);
  }
}

// r = a*b/R52 mod m, below 2m for a, b below 2m; r may alias a or b. Digit
// by digit of b: the products with b_i and with q = the multiple of m that
// clears digit 0 are added (low halves in place, high halves through the
// operands moved up one digit), then the sum moves down one digit. S
// independent products (own operands and moduli of one digit count) run
// in one loop, so that the processor overlaps their dependency chains.
template <int K, int S>
SEKRA_IFMA void mont52_amm(uint64_t* const* r, const uint64_t* const* a, const uint64_t* const* b,
                           const Mont52Ctx<K>* const* c) {
  const __m512i zero = _mm512_setzero_si512();
  __m512i av[S][K], aup[S][K], acc[S][K];
  uint64_t a0[S], k0[S];
  for (int s = 0; s < S; ++s) {
    for (int k = 0; k < K; ++k) {
      av[s][k] = _mm512_load_si512(a[s] + 8 * k);
      acc[s][k] = zero;
    }
    for (int k = 0; k < K; ++k) {
      aup[s][k] = _mm512_maskz_alignr_epi64(0xFF, av[s][k], k > 0 ? av[s][k - 1] : zero, 7);
    }
    a0[s] = a[s][0];
    k0[s] = c[s]->k0;
  }
  const int digits = c[0]->digits;
  for (int i = 0; i < digits; ++i) {
    for (int s = 0; s < S; ++s) {
      const uint64_t bi = b[s][i];
      const __m512i bv = _mm512_set1_epi64(static_cast<long long>(bi));
      const uint64_t acc0 = static_cast<uint64_t>(
          _mm_cvtsi128_si64(_mm512_maskz_extracti32x4_epi32(0xF, acc[s][0], 0)));
      const uint64_t q = ((acc0 + a0[s] * bi) * k0[s]) & kMont52Mask;
      const __m512i qv = _mm512_set1_epi64(static_cast<long long>(q));
      __m512i sum[K];
      for (int k = 0; k < K; ++k) {
        const __m512i lo = _mm512_madd52lo_epu64(acc[s][k], av[s][k], bv);
        const __m512i hi = _mm512_madd52hi_epu64(zero, aup[s][k], bv);
        sum[k] = _mm512_add_epi64(
            _mm512_madd52lo_epu64(lo, _mm512_load_si512(c[s]->m.d + 8 * k), qv),
            _mm512_madd52hi_epu64(hi, _mm512_load_si512(c[s]->m_up.d + 8 * k), qv));
      }
      // Digit 0 is now a multiple of 2^52: its carry joins digit 1, which
      // becomes digit 0.
      const __m512i carry = _mm512_maskz_mov_epi64(1, _mm512_maskz_srli_epi64(0xFF, sum[0], 52));
      for (int k = 0; k < K; ++k) {
        acc[s][k] = _mm512_maskz_alignr_epi64(0xFF, k + 1 < K ? sum[k + 1] : zero, sum[k], 1);
      }
      acc[s][0] = _mm512_add_epi64(acc[s][0], carry);
    }
  }
  for (int s = 0; s < S; ++s) {
    mont52_normalize<K>(acc[s]);
    for (int k = 0; k < K; ++k) _mm512_store_si512(r[s] + 8 * k, acc[s][k]);
  }
}

template <int K>
void mont52_setup(Mont52Ctx<K>* c, const sekra_mont64_t* ctx) {
  const int n = ctx->n;
  c->digits = mont52_digits_raw(n);
  c->k0 = ctx->k0 & kMont52Mask;
  mont52_from_limbs(c->m.d, 8 * K, ctx->m, n);
  std::memset(c->m_up.d, 0, sizeof c->m_up.d);
  std::memcpy(c->m_up.d + 1, c->m.d, sizeof c->m.d - 8);
  // R52^2 mod m by division.
  const int bits = 2 * 52 * c->digits;
  const int wide_limbs = bits / 64 + 1;
  uint64_t wide[2 * kMont64Limbs + 2] = {};
  wide[bits / 64] = 1ULL << (bits % 64);
  uint64_t rr[kMont64Limbs];
  sekra_limbs_mod(rr, wide, wide_limbs, ctx->m, n);
  mont52_from_limbs(c->rr.d, 8 * K, rr, n);
  sekra_wipe(rr, sizeof rr);
  std::memset(c->one.d, 0, sizeof c->one.d);
  c->one.d[0] = 1;
}

// pick = table[index] of 32 entries, reading every entry whole.
template <int K>
SEKRA_IFMA inline void mont52_lookup(Mont52Val<K>* pick, const Mont52Val<K>* table,
                                     uint64_t index) {
  __m512i v[K];
  for (int k = 0; k < K; ++k) v[k] = _mm512_setzero_si512();
  for (int i = 0; i < 32; ++i) {
    const uint64_t diff = static_cast<uint64_t>(i) ^ index;
    const __m512i mask = _mm512_set1_epi64(static_cast<long long>(0 - ((diff - 1) >> 63)));
    for (int k = 0; k < K; ++k) {
      v[k] = _mm512_or_si512(v[k], _mm512_and_si512(_mm512_load_si512(table[i].d + 8 * k), mask));
    }
  }
  for (int k = 0; k < K; ++k) _mm512_store_si512(pick->d + 8 * k, v[k]);
}

// out[s] = a[s]^e[s] mod m[s] for S moduli of one size, side by side.
template <int K, int S>
SEKRA_IFMA void mont52_exp_k(uint64_t* const* out, const uint64_t* const* a,
                             const uint64_t* const* e, int e_limbs,
                             const sekra_mont64_t* const* ctx) {
  constexpr int kWidth = 5;
  constexpr int kEntries = 1 << kWidth;
  Mont52Ctx<K> c[S];
  const Mont52Ctx<K>* cp[S];
  Mont52Val<K> table[S][kEntries];
  Mont52Val<K> acc[S], pick[S];
  uint64_t* accp[S];
  const uint64_t* arg[S];
  const uint64_t* arg2[S];
  for (int s = 0; s < S; ++s) {
    mont52_setup<K>(&c[s], ctx[s]);
    cp[s] = &c[s];
    mont52_from_limbs(acc[s].d, 8 * K, a[s], ctx[s]->n);
    accp[s] = acc[s].d;
  }
  // table[0] = one and table[1] = a in Montgomery form, then the powers.
  for (int step = 0; step < kEntries; ++step) {
    uint64_t* dst[S];
    for (int s = 0; s < S; ++s) {
      dst[s] = table[s][step].d;
      arg[s] = step == 0 ? c[s].one.d : step == 1 ? acc[s].d : table[s][step - 1].d;
      arg2[s] = step < 2 ? c[s].rr.d : table[s][1].d;
    }
    mont52_amm<K, S>(dst, arg, arg2, cp);
  }
  const int bits = 64 * e_limbs;
  int pos = ((bits - 1) / kWidth) * kWidth;  // lowest bit of the top window
  uint64_t ext[S][kMont64Limbs + 3] = {};
  for (int s = 0; s < S; ++s) std::memcpy(ext[s], e[s], static_cast<size_t>(e_limbs) * 8);
  auto window = [&ext](int s, int at) {
    const int limb = at / 64, off = at % 64;
    uint64_t v = ext[s][limb] >> off;
    if (off + kWidth > 64) v |= ext[s][limb + 1] << (64 - off);
    return v & ((1u << kWidth) - 1u);
  };
  for (int s = 0; s < S; ++s) {
    mont52_lookup<K>(&pick[s], table[s], window(s, pos));
    acc[s] = pick[s];
    arg[s] = acc[s].d;
  }
  for (pos -= kWidth; pos >= 0; pos -= kWidth) {
    for (int k = 0; k < kWidth; ++k) mont52_amm<K, S>(accp, arg, arg, cp);
    for (int s = 0; s < S; ++s) {
      mont52_lookup<K>(&pick[s], table[s], window(s, pos));
      arg2[s] = pick[s].d;
    }
    mont52_amm<K, S>(accp, arg, arg2, cp);
  }
  for (int s = 0; s < S; ++s) arg2[s] = c[s].one.d;
  mont52_amm<K, S>(accp, arg, arg2, cp);
  for (int s = 0; s < S; ++s) mont52_to_limbs_reduced(out[s], acc[s].d, c[s].digits, ctx[s]);
  sekra_wipe(c, sizeof c);  // the modulus may be a secret prime
  sekra_wipe(table, sizeof table);
  sekra_wipe(acc, sizeof acc);
  sekra_wipe(pick, sizeof pick);
  sekra_wipe(ext, sizeof ext);
}

// r = a*b/R52 (b = a for the square) reduced below m, for tests.
template <int K>
void mont52_mul_k(uint64_t* out, const uint64_t* a, const uint64_t* b,
                  const sekra_mont64_t* ctx) {
  Mont52Ctx<K> c;
  mont52_setup<K>(&c, ctx);
  Mont52Val<K> x, y;
  mont52_from_limbs(x.d, 8 * K, a, ctx->n);
  mont52_from_limbs(y.d, 8 * K, b, ctx->n);
  uint64_t* r[1] = {x.d};
  const uint64_t* xa[1] = {x.d};
  const uint64_t* ya[1] = {y.d};
  const Mont52Ctx<K>* cp[1] = {&c};
  mont52_amm<K, 1>(r, xa, ya, cp);
  mont52_to_limbs_reduced(out, x.d, c.digits, ctx);
  sekra_wipe(&c, sizeof c);
  sekra_wipe(&x, sizeof x);
  sekra_wipe(&y, sizeof y);
}

int mont52_vecs(int limbs) {
  if (limbs < kMont52MinLimbs || !sekra_mont52_available()) return 0;
  const int digits = mont52_digits_raw(limbs);
  return digits > kMont52MaxDigits ? 0 : digits / 8 + 1;
}

// The S exponentiations by the vector count of their (common) size.
template <int S>
int mont52_exp_sized(uint64_t* const* o, const uint64_t* const* a, const uint64_t* const* e,
                     int e_limbs, const sekra_mont64_t* const* ctx) {
  if (e_limbs > kMont64Limbs + 2) return -1;
  switch (mont52_vecs(ctx[0]->n)) {
    case 2: mont52_exp_k<2, S>(o, a, e, e_limbs, ctx); return 0;
    case 3: mont52_exp_k<3, S>(o, a, e, e_limbs, ctx); return 0;
    case 4: mont52_exp_k<4, S>(o, a, e, e_limbs, ctx); return 0;
    case 5: mont52_exp_k<5, S>(o, a, e, e_limbs, ctx); return 0;
    case 6: mont52_exp_k<6, S>(o, a, e, e_limbs, ctx); return 0;
    default: return -1;
  }
}

#endif  // SEKRA_MONT52_IFMA

}  // namespace

bool sekra_mont52_available() {
#ifdef SEKRA_MONT52_IFMA
  static const bool has = __builtin_cpu_supports("avx512f") &&
                          __builtin_cpu_supports("avx512ifma") &&
                          __builtin_cpu_supports("avx512vl");
  return has;
#else
  return false;
#endif
}

int sekra_mont52_digits(int limbs) {
#ifdef SEKRA_MONT52_IFMA
  return mont52_vecs(limbs) == 0 ? 0 : mont52_digits_raw(limbs);
#else
  (void)limbs;
  return 0;
#endif
}

int sekra_mont52_exp_secret(uint64_t* out, const uint64_t* a, const uint64_t* e, int e_limbs,
                            const sekra_mont64_t* ctx) {
#ifdef SEKRA_MONT52_IFMA
  uint64_t* o[1] = {out};
  const uint64_t* av[1] = {a};
  const uint64_t* ev[1] = {e};
  const sekra_mont64_t* cv[1] = {ctx};
  return mont52_exp_sized<1>(o, av, ev, e_limbs, cv);
#else
  (void)out, (void)a, (void)e, (void)e_limbs, (void)ctx;
  return -1;
#endif
}

int sekra_mont52_exp_secret2(uint64_t* out0, const uint64_t* a0, const uint64_t* e0,
                             const sekra_mont64_t* ctx0, uint64_t* out1, const uint64_t* a1,
                             const uint64_t* e1, const sekra_mont64_t* ctx1, int e_limbs) {
#ifdef SEKRA_MONT52_IFMA
  if (ctx0->n != ctx1->n) return -1;
  uint64_t* o[2] = {out0, out1};
  const uint64_t* av[2] = {a0, a1};
  const uint64_t* ev[2] = {e0, e1};
  const sekra_mont64_t* cv[2] = {ctx0, ctx1};
  return mont52_exp_sized<2>(o, av, ev, e_limbs, cv);
#else
  (void)out0, (void)a0, (void)e0, (void)ctx0, (void)out1, (void)a1, (void)e1, (void)ctx1,
      (void)e_limbs;
  return -1;
#endif
}

int sekra_mont52_mul(uint64_t* out, const uint64_t* a, const uint64_t* b,
                     const sekra_mont64_t* ctx) {
#ifdef SEKRA_MONT52_IFMA
  switch (mont52_vecs(ctx->n)) {
    case 2: mont52_mul_k<2>(out, a, b, ctx); return 0;
    case 3: mont52_mul_k<3>(out, a, b, ctx); return 0;
    case 4: mont52_mul_k<4>(out, a, b, ctx); return 0;
    case 5: mont52_mul_k<5>(out, a, b, ctx); return 0;
    case 6: mont52_mul_k<6>(out, a, b, ctx); return 0;
    default: return -1;
  }
#else
  (void)out, (void)a, (void)b, (void)ctx;
  return -1;
#endif
}

int sekra_mont52_sqr(uint64_t* out, const uint64_t* a, const sekra_mont64_t* ctx) {
  return sekra_mont52_mul(out, a, a, ctx);
}
