// nubra: modulus contexts, curve set-up, point arithmetic, scalar
// multiplication and the ECDSA / ECDH operations on general curves.
#include "secure/appbase/ecc/nubra/nubra.h"

#include <cstring>

#include "secure/appbase/bignum/bn.h"
#include "secure/appbase/ecc/ecc.h"
#include "secure/appbase/symmetric/crypto_mem.h"

namespace {

using W = uint32_t;
constexpr int kN = kNubraWords;

int words_of(const nubra_mod_ctx_t* c) { return static_cast<int>(c->words); }

// Accepts a context only if its words fit the kN-word stack buffers used by the helpers below; a
// larger count would overrun them.
bool ctx_ok(const nubra_mod_ctx_t* c) {
  return c != nullptr && c->modulus != nullptr && c->r1 != nullptr && c->r2 != nullptr &&
         c->capacity <= 513 && c->words >= 1 && c->words <= static_cast<size_t>(kN);
}

// Subtracts from the lowest word up and returns 1 exactly when a is below b, which callers use as
// a comparison. Each word is read before it is written, so out may be a or b.
W sub_n(W* out, const W* a, const W* b, int n) {
  uint64_t borrow = 0;
  for (int i = 0; i < n; ++i) {
    const uint64_t d = static_cast<uint64_t>(a[i]) - b[i] - borrow;
    out[i] = static_cast<W>(d);
    // A negative difference wraps in 64 bits and sets bit 32: 0 - 1 stores 0xFFFFFFFF and passes
    // on a borrow of 1.
    borrow = (d >> 32) & 1u;
  }
  return static_cast<W>(borrow);
}

W add_n(W* out, const W* a, const W* b, int n) { return sekra_words_add(out, a, b, n); }

// out = mask ? b : a, word by word.
void sel_n(W* out, W mask, const W* a, const W* b, int n) {
  // The mask must be all ones or all zeros; anything else would mix bits of both inputs.
  for (int i = 0; i < n; ++i) out[i] = (a[i] & ~mask) | (b[i] & mask);
}

// Returns all ones if the first n words are all zero, else 0, ready for use with sel_n and without
// a branch on the value.
W zero_mask(const W* a, int n) {
  W x = 0;
  for (int i = 0; i < n; ++i) x |= a[i];
  // x | -x has its top bit set for each x except 0. For x = 5 the shift gives 1 and the result is
  // 0; for x = 0 it gives 0 and the result is 0xFFFFFFFF.
  return 0u - (((x | (0u - x)) >> 31) ^ 1u);
}

// Canonical residues below m; words above the count stay zero.
void mod_add(W* out, const W* a, const W* b, const nubra_mod_ctx_t* c) {
  const int n = words_of(c);
  W s[kN], d[kN];
  add_n(s, a, b, n);  // the spare bits above m absorb the carry
  const W borrow = sub_n(d, s, c->modulus, n);
  // A borrow means s was already below m, so s is kept; otherwise d is. With m = 7, 5 + 4 gives s
  // = 9 and d = 2 without a borrow, so 2 is chosen.
  sel_n(out, 0u - borrow, d, s, n);
}

// Adds m back under a mask when the subtraction borrowed, the carry of that addition cancelling
// the borrow. With m = 7, 2 - 5 becomes -3 + 7 = 4. Both inputs must already be below m.
void mod_sub(W* out, const W* a, const W* b, const nubra_mod_ctx_t* c) {
  const int n = words_of(c);
  W d[kN], fix[kN];
  const W borrow = sub_n(d, a, b, n);
  for (int i = 0; i < n; ++i) fix[i] = c->modulus[i] & (0u - borrow);
  add_n(out, d, fix, n);
}

// Montgomery product a * b / R mod m with R = 2^(32n), n being the context's word count. The
// result is built in t, so out may be a or b. Only n words of out are written, which is why
// callers that later copy whole kN-word arrays clear them first.
void mmul(W* out, const W* a, const W* b, const nubra_mod_ctx_t* c) {
  const int n = words_of(c);
  W t[kN], d[kN];
  // The context stores the inverse of the lowest modulus word, while the multiplication is given
  // its negative.
  sekra_mont_mul(t, a, b, c->modulus, static_cast<uint32_t>(n), 0u - c->n0inv);
  const W borrow = sub_n(d, t, c->modulus, n);
  sel_n(out, 0u - borrow, d, t, n);
}

// The product with r2 = R^2 mod m leaves a * R, the Montgomery form; from_mont multiplies by a
// plain 1, which strips the factor R again.
void to_mont(W* out, const W* a, const nubra_mod_ctx_t* c) { mmul(out, a, c->r2, c); }
void from_mont(W* out, const W* a, const nubra_mod_ctx_t* c) {
  W one[kN] = {1};
  mmul(out, a, one, c);
}

// a^e in Montgomery form for a public exponent e of n words.
void mpow(W* out, const W* a, const W* e, const nubra_mod_ctx_t* c) {
  const int n = words_of(c);
  W acc[kN];
  // r1 is R mod m, the Montgomery form of 1, so it is the neutral start for the products.
  std::memcpy(acc, c->r1, static_cast<size_t>(n) * 4);
  const int top = sekra_words_top_bit(e, n);
  // Square and multiply from the top bit down. For e = 5, binary 101, acc runs through a, a^2 and
  // a^5. The branch depends on the bits of e, so a secret may be the base but not the exponent.
  for (int bit = top; bit >= 0; --bit) {
    mmul(acc, acc, acc, c);
    if ((e[bit / 32] >> (bit % 32)) & 1u) mmul(acc, acc, a, c);
  }
  std::memcpy(out, acc, static_cast<size_t>(n) * 4);
}

// Inverse in Montgomery form by a^(m-2): the same products for every a.
void minv(W* out, const W* a, const nubra_mod_ctx_t* c) {
  // Rests on Fermat's little theorem, so m must be prime. An input of 0 has no inverse and comes
  // out as 0; nubra_to_affine tests for Z = 0 before it calls this.
  const int n = words_of(c);
  W e[kN] = {}, two[kN] = {2};
  sub_n(e, c->modulus, two, n);
  mpow(out, a, e, c);
}

// a below m with every word from the count up to 18 zero.
bool field_value_ok(const W* a, const nubra_mod_ctx_t* c) {
  const int n = words_of(c);
  // The subtraction below covers n words only, so a value with anything set higher up has to be
  // refused here.
  for (int i = n; i < kN; ++i) {
    if (a[i] != 0) return false;
  }
  W d[kN];
  return sub_n(d, a, c->modulus, n) != 0;
}

// Uniform value in [lower, m).
int random_in_range(W* out, W lower, const nubra_mod_ctx_t* c) {
  const int n = words_of(c);
  // top is the word that holds the modulus's highest bit and mask keeps that word's valid bits.
  // For 521 bits top is 16 and the mask is 0x1FF. A multiple of 32 is handled apart because a
  // shift of 1u by 0 would give an empty mask.
  const int top = static_cast<int>((c->bits - 1) / 32);
  const W mask = (c->bits % 32) == 0 ? 0xFFFFFFFFu : ((1u << (c->bits % 32)) - 1u);
  std::memset(out, 0, static_cast<size_t>(kN) * 4);
  // Draws outside the range are thrown away rather than reduced, since reducing them would favour
  // small values. After masking, a draw is below m more than half the time, so few rounds are
  // needed.
  for (;;) {
    if (sekra_crypto_random(out, static_cast<uint32_t>(top + 1) * 4) != 0) return -1;
    out[top] &= mask;
    W d[kN];
    W low[kN] = {lower};
    if (sub_n(d, out, c->modulus, n) != 0 && sub_n(d, out, low, n) == 0) return 0;
  }
}

// Jacobian helpers over the field context.
using Pt = nubra_jpoint_t;

// Infinity is stored as (1, 1, 0) in Montgomery form. The arithmetic recognises it by Z = 0; the
// flag only mirrors that for callers.
void set_inf(Pt* p, const nubra_curve_t* cv) {
  std::memset(p, 0, sizeof *p);
  std::memcpy(p->X.w, cv->one_p.w, sizeof p->X.w);
  std::memcpy(p->Y.w, cv->one_p.w, sizeof p->Y.w);
  p->flags = NUBRA_INFINITY;
}

// Copies all kN words, so both points need defined words above the field's count too.
void sel_pt(Pt* out, W mask, const Pt* a, const Pt* b) {
  sel_n(out->X.w, mask, a->X.w, b->X.w, kN);
  sel_n(out->Y.w, mask, a->Y.w, b->Y.w, kN);
  sel_n(out->Z.w, mask, a->Z.w, b->Z.w, kN);
  out->flags = (a->flags & ~mask) | (b->flags & mask);
}

// Derives the flags from Z by masks alone, so computing them does not branch on the point. Unit Z
// means Z equals the Montgomery form of 1, not the plain number 1.
void set_flags(Pt* p, const nubra_curve_t* cv) {
  const int n = words_of(&cv->field);
  const W inf = zero_mask(p->Z.w, n);
  W diff[kN];
  for (int i = 0; i < n; ++i) diff[i] = p->Z.w[i] ^ cv->one_p.w[i];
  const W unit = zero_mask(diff, n);
  p->flags = (NUBRA_INFINITY & inf) | (NUBRA_UNIT_Z & unit & ~inf);
}

// 2P without branches (Z = 0 stays at infinity), general a.
void dbl(Pt* out, const Pt* p, const nubra_curve_t* cv) {
  const nubra_mod_ctx_t* f = &cv->field;
  // Cleared in full because the field helpers write n words, while the copies into r at the end
  // take all kN.
  W xx[kN] = {}, yy[kN] = {}, yyyy[kN] = {}, zz[kN] = {}, s[kN] = {}, m[kN] = {}, t[kN] = {},
      x3[kN] = {}, y3[kN] = {}, z3[kN] = {};
  mmul(xx, p->X.w, p->X.w, f);
  mmul(yy, p->Y.w, p->Y.w, f);
  mmul(yyyy, yy, yy, f);
  mmul(zz, p->Z.w, p->Z.w, f);
  mmul(s, p->X.w, yy, f);
  mod_add(s, s, s, f);
  mod_add(s, s, s, f);  // S = 4 X Y^2
  mmul(t, zz, zz, f);
  mmul(t, t, cv->aM.w, f);  // a Z^4
  mod_add(m, xx, xx, f);
  mod_add(m, m, xx, f);
  mod_add(m, m, t, f);  // M = 3 X^2 + a Z^4
  // X3 = M^2 - 2S, then Y3 = M (S - X3) - 8 Y^4; the three doublings of yyyy below make the factor
  // 8.
  mmul(x3, m, m, f);
  mod_sub(x3, x3, s, f);
  mod_sub(x3, x3, s, f);
  mod_sub(t, s, x3, f);
  mmul(y3, m, t, f);
  mod_add(yyyy, yyyy, yyyy, f);
  mod_add(yyyy, yyyy, yyyy, f);
  mod_add(yyyy, yyyy, yyyy, f);
  mod_sub(y3, y3, yyyy, f);
  // Z3 = 2YZ is 0 if Z is 0, and also if Y is 0, so a point of order two doubles to infinity
  // without a special case.
  mmul(z3, p->Y.w, p->Z.w, f);
  mod_add(z3, z3, z3, f);
  Pt r{};
  std::memcpy(r.X.w, x3, sizeof x3);
  std::memcpy(r.Y.w, y3, sizeof y3);
  std::memcpy(r.Z.w, z3, sizeof z3);
  set_flags(&r, cv);
  *out = r;
}

// P + Q for any P and Q (infinity, equal or opposite points included),
// chosen by masks: the same operations run whatever the inputs are.
void add(Pt* out, const Pt* p, const Pt* q, const nubra_curve_t* cv) {
  const nubra_mod_ctx_t* f = &cv->field;
  const int n = words_of(f);
  W z1z1[kN], z2z2[kN], u1[kN], u2[kN], s1[kN], s2[kN], h[kN], r[kN], hh[kN], hhh[kN], v[kN],
      t[kN];
  // Both points are brought to a common denominator: U1 = X1 Z2^2 and U2 = X2 Z1^2 compare x, S1 =
  // Y1 Z2^3 and S2 = Y2 Z1^3 compare y. H and r are the differences of these pairs.
  mmul(z1z1, p->Z.w, p->Z.w, f);
  mmul(z2z2, q->Z.w, q->Z.w, f);
  mmul(u1, p->X.w, z2z2, f);
  mmul(u2, q->X.w, z1z1, f);
  mmul(s1, p->Y.w, q->Z.w, f);
  mmul(s1, s1, z2z2, f);
  mmul(s2, q->Y.w, p->Z.w, f);
  mmul(s2, s2, z1z1, f);
  mod_sub(h, u2, u1, f);
  mod_sub(r, s2, s1, f);
  mmul(hh, h, h, f);
  mmul(hhh, h, hh, f);
  mmul(v, u1, hh, f);
  Pt sum{};
  // X3 = r^2 - H^3 - 2V with V = U1 H^2, then Y3 = r (V - X3) - S1 H^3 and Z3 = Z1 Z2 H.
  mmul(sum.X.w, r, r, f);
  mod_sub(sum.X.w, sum.X.w, hhh, f);
  mod_sub(sum.X.w, sum.X.w, v, f);
  mod_sub(sum.X.w, sum.X.w, v, f);
  mod_sub(t, v, sum.X.w, f);
  mmul(sum.Y.w, r, t, f);
  mmul(t, s1, hhh, f);
  mod_sub(sum.Y.w, sum.Y.w, t, f);
  mmul(sum.Z.w, p->Z.w, q->Z.w, f);
  mmul(sum.Z.w, sum.Z.w, h, f);  // H = 0 alone gives Z = 0: infinity
  set_flags(&sum, cv);
  Pt twice;
  // Computed on each call, needed or not: for equal points H and r are both 0 and the formula
  // above yields infinity instead of 2P.
  dbl(&twice, p, cv);
  const W p_inf = zero_mask(p->Z.w, n), q_inf = zero_mask(q->Z.w, n);
  // Equal x and equal y mean the same point only if both are finite, because the coordinates of
  // infinity carry no meaning.
  const W same = zero_mask(h, n) & zero_mask(r, n) & ~p_inf & ~q_inf;
  Pt res;
  sel_pt(&res, same, &sum, &twice);
  // If P is infinity the answer is Q, and if only Q is infinity it is P; with both infinite the
  // first choice already gives infinity. The result is gathered in res, so out may be P or Q.
  sel_pt(&res, p_inf, &res, q);
  sel_pt(&res, q_inf & ~p_inf, &res, p);
  *out = res;
  sekra_crypto_memset(&twice, 0, sizeof twice);
}

int order_bits(const nubra_curve_t* cv) { return static_cast<int>(cv->order.bits); }

// The contexts point into the curve object itself. A curve copied by plain assignment keeps
// pointers to its source and is refused here; nubra_curve_layout has to be run on the object that
// is used.
bool layout_ok(const nubra_curve_t* cv) {
  return cv != nullptr && cv->state == 1 && cv->field.modulus == cv->p.w &&
         cv->field.r1 == cv->one_p.w && cv->field.r2 == cv->r2_p.w &&
         cv->order.modulus == cv->n.w && cv->order.r1 == cv->one_n.w &&
         cv->order.r2 == cv->r2_n.w && cv->field.capacity == kN && cv->order.capacity == kN &&
         ctx_ok(&cv->field) && ctx_ok(&cv->order);
}

// a*b mod n for plain values.
void mul_n(W* out, const W* a, const W* b, const nubra_curve_t* cv) {
  W t[kN] = {};
  // The first product leaves a * b / R, and the second, by R^2, cancels that factor, so neither
  // operand needs converting.
  mmul(t, a, b, &cv->order);
  mmul(out, t, cv->order.r2, &cv->order);
}

// A secret value below 2m (words above the count zero) reduced by one
// masked subtraction; anything else by the long division of reduce().
void reduce(W* out, const W* a, int count, const nubra_mod_ctx_t* c);
void reduce_secret(W* out, const W* a, const nubra_mod_ctx_t* c) {
  const int n = words_of(c);
  W high = 0;
  for (int i = n; i < kN; ++i) high |= a[i];
  W d[kN] = {}, v[kN] = {};
  std::memcpy(v, a, static_cast<size_t>(n) * 4);
  const W borrow = sub_n(d, v, c->modulus, n);
  W twice[kN] = {};
  // 2m still fits in n words because nubra_ctx_setup leaves at least 24 spare bits above the
  // modulus.
  add_n(twice, c->modulus, c->modulus, n);
  W chk[kN];
  if (high != 0 || sub_n(chk, v, twice, n) == 0) {
    reduce(out, a, kN, c);  // not a key: nothing secret to hide
    return;
  }
  std::memset(out, 0, static_cast<size_t>(kN) * 4);
  // No borrow means v was at least m, so v - m is taken. With m = 7, v = 9 gives 2, while v = 5
  // borrows and stays 5.
  sel_n(out, 0u - (borrow ^ 1u), v, d, n);
  sekra_crypto_memset(v, 0, sizeof v);
  sekra_crypto_memset(d, 0, sizeof d);
}

// A value of any count of words reduced modulo the context's modulus.
void reduce(W* out, const W* a, int count, const nubra_mod_ctx_t* c) {
  W r[kN] = {};
  sekra_words_divmod(nullptr, r, a, count, c->modulus, words_of(c));
  std::memset(out, 0, static_cast<size_t>(kN) * 4);
  std::memcpy(out, r, static_cast<size_t>(words_of(c)) * 4);
}

// Square root of w in Montgomery form. Returns 0 with the root in out, or -2 with out cleared if w
// has none. Which of the two roots comes out is not fixed; nubra_import picks the sign.
int sqrt_mont(W* out, const W* w, const nubra_curve_t* cv) {
  const nubra_mod_ctx_t* f = &cv->field;
  const int n = words_of(f);
  W e[kN] = {}, one[kN] = {1}, r[kN], chk[kN];
  // For p = 3 mod 4 the root is w^((p+1)/4). With p = 7 and w = 2 the exponent is 2 and the result
  // 4, and 16 mod 7 is 2 again. The addition cannot overflow thanks to the spare bits.
  if ((cv->p.w[0] & 3u) == 3u) {
    add_n(e, cv->p.w, one, n);
    for (int i = 0; i < n; ++i) e[i] = (e[i] >> 2) | (i + 1 < n ? e[i + 1] << 30 : 0);
    mpow(r, w, e, f);
  } else {
    // Tonelli-Shanks with the stored constant c = z^t.
    W t[kN];
    sub_n(t, cv->p.w, one, n);
    // Splits p - 1 into 2^s * t with t odd; for p = 13 that is s = 2 and t = 3.
    int s = 0;
    while ((t[0] & 1u) == 0) {
      for (int i = 0; i < n; ++i) t[i] = (t[i] >> 1) | (i + 1 < n ? t[i + 1] << 31 : 0);
      ++s;
    }
    W c[kN], u[kN], b[kN], tp1[kN];
    std::memcpy(c, cv->root.w, sizeof c);
    // Starts with r = w^((t+1)/2) and u = w^t, so r^2 = w * u. The rounds keep this relation and
    // drive u to 1, at which point r is the root.
    add_n(tp1, t, one, n);
    for (int i = 0; i < n; ++i) tp1[i] = (tp1[i] >> 1) | (i + 1 < n ? tp1[i + 1] << 31 : 0);
    mpow(r, w, tp1, f);
    mpow(u, w, t, f);
    int m = s;
    for (int round = 0; round < s + 2; ++round) {
      W diff[kN];
      for (int i = 0; i < n; ++i) diff[i] = u[i] ^ cv->one_p.w[i];
      // A zero w makes u zero, which would never become 1; leaving here keeps r = 0, the right
      // root.
      if (zero_mask(diff, n) != 0 || zero_mask(w, n) != 0) break;
      int j = 0;
      W sq[kN];
      std::memcpy(sq, u, sizeof sq);
      // Finds the least j for which squaring u j times gives 1. For a square w this j is below m,
      // so reaching m proves that no root exists.
      for (;;) {
        for (int i = 0; i < n; ++i) diff[i] = sq[i] ^ cv->one_p.w[i];
        if (zero_mask(diff, n) != 0) break;
        mmul(sq, sq, sq, f);
        if (++j >= m) {
          std::memset(out, 0, static_cast<size_t>(kN) * 4);
          return -2;
        }
      }
      // With p = 13, w = 10 and c = 8: r = 9, u = 12, j = 1 and b = 8, so r becomes 72 mod 13 = 7
      // and u becomes 1. Indeed 49 mod 13 is 10. As m drops to j each time, the rounds come to an
      // end.
      std::memcpy(b, c, sizeof b);
      for (int k = 0; k < m - j - 1; ++k) mmul(b, b, b, f);
      mmul(r, r, b, f);
      mmul(c, b, b, f);
      mmul(u, u, c, f);
      m = j;
    }
  }
  // The p = 3 mod 4 path yields a number even when w is not a square, so the root is confirmed by
  // squaring it.
  mmul(chk, r, r, f);
  for (int i = 0; i < n; ++i) chk[i] ^= w[i];
  if (zero_mask(chk, n) == 0) {
    std::memset(out, 0, static_cast<size_t>(kN) * 4);
    return -2;
  }
  std::memset(out, 0, static_cast<size_t>(kN) * 4);
  std::memcpy(out, r, static_cast<size_t>(n) * 4);
  return 0;
}

// x^3 + a x + b (Montgomery form).
void rhs(W* out, const W* x, const nubra_curve_t* cv) {
  const nubra_mod_ctx_t* f = &cv->field;
  W t[kN];
  // Evaluated as (x^2 + a) x + b, which saves a product.
  mmul(t, x, x, f);
  mod_add(t, t, cv->aM.w, f);
  mmul(t, t, x, f);
  mod_add(out, t, cv->bM.w, f);
}

}  // namespace

// Stores pointers and copies nothing, so the three buffers must outlive the context. The modulus
// has to be filled in before nubra_ctx_setup, which writes r1 and r2.
int nubra_ctx_layout(nubra_mod_ctx_t* ctx, size_t capacity, uint32_t* modulus, uint32_t* r1,
                     uint32_t* r2) {
  if (ctx == nullptr) return -1;
  ctx->capacity = capacity;
  ctx->modulus = modulus;
  ctx->r1 = r1;
  ctx->r2 = r2;
  return 0;
}

// Derives the sizes and Montgomery constants from the modulus. Everything that takes a context
// relies on the word count and n0inv set here, so it must succeed first.
int nubra_ctx_setup(nubra_mod_ctx_t* ctx, size_t flags) {
  if (ctx == nullptr || ctx->modulus == nullptr || ctx->r1 == nullptr || ctx->r2 == nullptr ||
      ctx->capacity > 513 || ctx->capacity == 0) {
    return -1;
  }
  const int cap = static_cast<int>(ctx->capacity < static_cast<size_t>(kN) ? ctx->capacity : kN);
  const int top = sekra_words_top_bit(ctx->modulus, cap);
  // Moduli shorter than 41 bits are refused.
  if (top <= 39) return -1;
  ctx->flags = flags;
  ctx->bits = static_cast<size_t>(top + 1);
  // Rounds up so that 24 to 55 bits stay free above the modulus: 256 bits take 9 words and 521
  // bits take 18. mod_add and the sums p + 1 and 2m depend on this room.
  ctx->words = (ctx->bits + 55) / 32;
  if (ctx->words > ctx->capacity || ctx->words > static_cast<size_t>(kN)) return -1;
  ctx->shift = static_cast<uint32_t>(ctx->bits + 56 - 32 * ctx->words);
  ctx->recip = 0;  // not used: reductions are Montgomery products
  // Montgomery reduction needs the lowest word to have an inverse modulo 2^32, which only odd
  // numbers have.
  if ((ctx->modulus[0] & 1u) == 0) {
    ctx->n0inv = 0;
    return -1;
  }
  ctx->n0inv = sekra_word_inverse(ctx->modulus[0]);
  // With bit 2 of flags set, r1 and r2 are left as they are and the caller must have filled them.
  if ((flags & 4u) == 0) {
    const int n = words_of(ctx);
    W big[2 * kN + 1] = {};
    W r[kN] = {};
    // A single 1 in word n is R = 2^(32n), whose remainder is r1; a 1 in word 2n below is R^2,
    // whose remainder is r2.
    big[n] = 1;
    sekra_words_divmod(nullptr, r, big, n + 1, ctx->modulus, n);
    std::memcpy(ctx->r1, r, static_cast<size_t>(n) * 4);
    std::memset(big, 0, sizeof big);
    std::memset(r, 0, sizeof r);
    big[2 * n] = 1;
    sekra_words_divmod(nullptr, r, big, 2 * n + 1, ctx->modulus, n);
    std::memcpy(ctx->r2, r, static_cast<size_t>(n) * 4);
  }
  return 0;
}

// Reads a big-endian byte string (256), hex text (16) or decimal text (10) into words with the
// lowest first. Blanks and tabs in text are skipped, and an empty input reads as 0.
int nubra_parse_number(nubra_num_t* out, const void* input, size_t length, uint32_t kind) {
  if (out == nullptr) return -1;
  std::memset(out, 0, sizeof *out);
  if (input == nullptr || (kind != 10 && kind != 16 && kind != 256)) return -1;
  const uint8_t* in = static_cast<const uint8_t*>(input);
  if (kind == 256) {
    for (size_t i = 0; i < length; ++i) {
      const size_t pos = length - 1 - i;
      // Leading zero bytes beyond the capacity are harmless and skipped; a non-zero one means the
      // number does not fit.
      if (pos >= 4 * static_cast<size_t>(kN)) {
        if (in[i] != 0) return -1;
        continue;
      }
      // For the bytes 01 02 03 the first has pos 2 and lands in bits 16 to 23, giving 0x010203.
      out->w[pos / 4] |= static_cast<W>(in[i]) << (8 * (pos % 4));
    }
  } else if (kind == 16) {
    size_t nibble = 0;
    // Read from the right so that each digit's place is known without counting the digits first,
    // blanks included.
    for (size_t i = length; i-- > 0;) {
      const uint8_t ch = in[i];
      if (ch == ' ' || ch == '\t') continue;
      W v = 0;
      if (ch >= '0' && ch <= '9') {
        v = ch - '0';
      } else if (ch >= 'a' && ch <= 'f') {
        v = ch - 'a' + 10u;
      } else if (ch >= 'A' && ch <= 'F') {
        v = ch - 'A' + 10u;
      } else {
        std::memset(out, 0, sizeof *out);
        return -1;
      }
      if (nibble >= 8 * static_cast<size_t>(kN)) {
        if (v != 0) return -1;
      } else {
        out->w[nibble / 8] |= v << (4 * (nibble % 8));
      }
      ++nibble;
    }
  } else {
    for (size_t i = 0; i < length; ++i) {
      const uint8_t ch = in[i];
      if (ch == ' ' || ch == '\t') continue;
      if (ch < '0' || ch > '9') {
        std::memset(out, 0, sizeof *out);
        return -1;
      }
      // Multiplies the number so far by ten and adds the digit: "42" goes from 4 to 4 * 10 + 2. A
      // carry left after the top word means overflow.
      uint64_t carry = ch - '0';
      for (int w = 0; w < kN; ++w) {
        carry += static_cast<uint64_t>(out->w[w]) * 10u;
        out->w[w] = static_cast<W>(carry);
        carry >>= 32;
      }
      if (carry != 0) return -1;
    }
  }
  // The top bit must stay clear because nubra_compare reads the top word as signed.
  return (out->w[kN - 1] >> 31) != 0 ? -1 : 0;
}

// Writes the low count words as big-endian bytes, padded with zeros on the left if length is
// larger than the number.
int nubra_store_bytes(uint8_t* out, size_t length, const nubra_num_t* a, size_t count) {
  if (out == nullptr || a == nullptr || count == 0 || count > static_cast<size_t>(kN)) return -1;
  if ((a->w[count - 1] >> 31) != 0) return -1;
  // Bytes that would be cut off must be zero. This is checked before the first write, so a number
  // that is too long leaves out untouched.
  for (size_t b = length; b < 4 * count; ++b) {
    if (((a->w[b / 4] >> (8 * (b % 4))) & 0xFFu) != 0) return -1;
  }
  for (size_t i = 0; i < length; ++i) {
    const size_t b = length - 1 - i;
    out[i] = b < 4 * count ? static_cast<uint8_t>(a->w[b / 4] >> (8 * (b % 4))) : 0;
  }
  return 0;
}

// The top word is compared as signed and the rest as unsigned words. The pointers and the word
// count are used unchecked, so callers test them first.
int nubra_compare(const nubra_num_t* a, const nubra_num_t* b, const nubra_mod_ctx_t* ctx) {
  const int n = words_of(ctx);
  const int32_t ta = static_cast<int32_t>(a->w[n - 1]), tb = static_cast<int32_t>(b->w[n - 1]);
  if (ta != tb) return ta < tb ? -1 : 1;
  return sekra_words_cmp(a->w, b->w, n - 1);
}

// Clears the whole curve, so it must run before any parameter is stored in it.
int nubra_curve_layout(nubra_curve_t* curve) {
  if (curve == nullptr) return -1;
  std::memset(curve, 0, sizeof *curve);
  curve->state = 1;
  nubra_ctx_layout(&curve->field, kN, curve->p.w, curve->one_p.w, curve->r2_p.w);
  nubra_ctx_layout(&curve->order, kN, curve->n.w, curve->one_n.w, curve->r2_n.w);
  return 0;
}

// Expects p, n, a, b and the affine generator to be filled in after nubra_curve_layout, and
// derives the rest. The contexts come first because the range checks and conversions below need
// their word counts and r2.
int nubra_curve_setup(nubra_curve_t* cv, uint64_t cofactor) {
  if (!(cv != nullptr && cv->state == 1 && cv->field.modulus == cv->p.w &&
        cv->order.modulus == cv->n.w && cv->field.capacity == kN && cv->order.capacity == kN)) {
    return -1;
  }
  if (nubra_ctx_setup(&cv->field, 0) != 0 || nubra_ctx_setup(&cv->order, 0) != 0) return -1;
  const nubra_mod_ctx_t* f = &cv->field;
  if (!field_value_ok(cv->a.w, f) || !field_value_ok(cv->b.w, f) ||
      !field_value_ok(cv->g_affine.x.w, f) || !field_value_ok(cv->g_affine.y.w, f)) {
    return -1;
  }
  to_mont(cv->aM.w, cv->a.w, f);
  to_mont(cv->bM.w, cv->b.w, f);
  to_mont(cv->g.X.w, cv->g_affine.x.w, f);
  to_mont(cv->g.Y.w, cv->g_affine.y.w, f);
  std::memcpy(cv->g.Z.w, cv->one_p.w, sizeof cv->g.Z.w);
  cv->g.flags = NUBRA_UNIT_Z;
  cv->g_affine.flags = 0;
  cv->cofactor = cofactor;
  if (cofactor == 0) return -1;
  // The generator must lie on the curve.
  W lhs[kN] = {}, r[kN] = {};
  mmul(lhs, cv->g.Y.w, cv->g.Y.w, f);
  rhs(r, cv->g.X.w, cv);
  for (int i = 0; i < kN; ++i) lhs[i] ^= r[i];
  if (zero_mask(lhs, words_of(f)) == 0) return -1;
  std::memset(cv->root.w, 0, sizeof cv->root.w);
  // Only these primes need the constant that sqrt_mont uses; for p = 3 mod 4 root stays zero.
  if ((cv->p.w[0] & 3u) == 1u) {
    // z^t for a non-residue z (Euler's criterion), t the odd part of p - 1.
    const int n = words_of(f);
    W pm1[kN] = {}, half[kN] = {}, one[kN] = {1}, t[kN] = {}, minus_one[kN] = {};
    sub_n(pm1, cv->p.w, one, n);
    for (int i = 0; i < n; ++i) half[i] = (pm1[i] >> 1) | (i + 1 < n ? pm1[i + 1] << 31 : 0);
    std::memcpy(t, pm1, sizeof t);
    while ((t[0] & 1u) == 0) {
      for (int i = 0; i < n; ++i) t[i] = (t[i] >> 1) | (i + 1 < n ? t[i + 1] << 31 : 0);
    }
    // The Montgomery form of -1 is p - (R mod p), so the power below can be compared without
    // converting it.
    sub_n(minus_one, cv->p.w, cv->one_p.w, n);
    int found = -1;
    // Half of the non-zero residues of a prime are non-residues, so 256 draws all but never fail.
    // With p = 13 and z = 2, half is 6, 2^6 mod 13 is 12 = -1, and root becomes 2^3 = 8. Draws
    // start at 2 because 0 and 1 never qualify.
    for (int draw = 0; draw < 256 && found != 0; ++draw) {
      W z[kN], zm[kN], e[kN];
      if (random_in_range(z, 2, f) != 0) return -1;
      to_mont(zm, z, f);
      mpow(e, zm, half, f);
      for (int i = 0; i < n; ++i) e[i] ^= minus_one[i];
      if (zero_mask(e, n) != 0) {
        mpow(cv->root.w, zm, t, f);
        found = 0;
      }
    }
    if (found != 0) return -1;
  }
  return 0;
}

int nubra_curve_from_text(nubra_curve_t* cv, const char* p, const char* a, const char* b,
                          const char* gx, const char* gy, const char* n, uint64_t cofactor,
                          uint32_t kind) {
  if (cv == nullptr || p == nullptr || a == nullptr || b == nullptr || gx == nullptr ||
      gy == nullptr || n == nullptr || (kind != 10 && kind != 16)) {
    return -1;
  }
  nubra_curve_layout(cv);
  int r = 0;
  // Failures are collected with OR and tested once, before any derived value is computed.
  r |= nubra_parse_number(&cv->p, p, sekra_strnlen(p, 4096), kind);
  r |= nubra_parse_number(&cv->a, a, sekra_strnlen(a, 4096), kind);
  r |= nubra_parse_number(&cv->b, b, sekra_strnlen(b, 4096), kind);
  r |= nubra_parse_number(&cv->g_affine.x, gx, sekra_strnlen(gx, 4096), kind);
  r |= nubra_parse_number(&cv->g_affine.y, gy, sekra_strnlen(gy, 4096), kind);
  r |= nubra_parse_number(&cv->n, n, sekra_strnlen(n, 4096), kind);
  if (r != 0) return -1;
  return nubra_curve_setup(cv, cofactor);
}

// Turns an affine point into a Montgomery-form point with Z = 1. Bit 2 of mode means y is given
// and is checked against the curve equation. Without it y is computed from x, and bit 1 then asks
// for the parity in bit 0. Infinity is accepted, so callers that cannot use it must test for it.
int nubra_import(nubra_jpoint_t* out, const nubra_point_t* q, const nubra_curve_t* cv,
                 uint32_t mode) {
  if (out == nullptr || q == nullptr || !layout_ok(cv)) return -1;
  if ((q->flags & NUBRA_INFINITY) != 0) {
    set_inf(out, cv);
    return 0;
  }
  const nubra_mod_ctx_t* f = &cv->field;
  int err = 0;
  Pt r{};
  if (!field_value_ok(q->x.w, f)) err = -1;
  if (err == 0) {
    to_mont(r.X.w, q->x.w, f);
    std::memcpy(r.Z.w, cv->one_p.w, sizeof r.Z.w);
    r.flags = NUBRA_UNIT_Z;
    if ((mode & 4u) != 0) {
      if (!field_value_ok(q->y.w, f)) {
        err = -1;
      } else {
        to_mont(r.Y.w, q->y.w, f);
        W lhs[kN] = {}, rr[kN] = {};
        mmul(lhs, r.Y.w, r.Y.w, f);
        rhs(rr, r.X.w, cv);
        for (int i = 0; i < kN; ++i) lhs[i] ^= rr[i];
        if (zero_mask(lhs, words_of(f)) == 0) err = -1;
      }
    } else {
      W w[kN];
      rhs(w, r.X.w, cv);
      if (sqrt_mont(r.Y.w, w, cv) != 0) {
        err = -1;
      } else {
        r.flags |= 0x04;
        if ((mode & 2u) != 0) {
          W y[kN];
          // Parity belongs to the plain y; the Montgomery form may have a different lowest bit.
          from_mont(y, r.Y.w, f);
          W zero[kN] = {};
          // The other root is p - y, and as p is odd its parity differs: with p = 7, y = 2 turns
          // into 5.
          if ((y[0] & 1u) != (mode & 1u)) mod_sub(r.Y.w, zero, r.Y.w, f);
        }
      }
    }
  }
  // On failure out receives the generator, a well-formed point, so only the return value tells
  // that the import failed.
  if (err != 0) {
    *out = cv->g;
    return -1;
  }
  *out = r;
  return 0;
}

// Computes k * P with 4-bit windows. Bit 0 of flags marks k as public, which allows direct table
// access and longer scalars; clear, it selects the masked path with a randomised start point.
int nubra_scalar_mult(nubra_jpoint_t* out, const nubra_num_t* k, const nubra_jpoint_t* p,
                      const nubra_curve_t* cv, uint32_t flags) {
  if (out == nullptr || k == nullptr || p == nullptr || out == p || !layout_ok(cv)) return -1;
  if ((p->flags & NUBRA_INFINITY) != 0) {
    *out = *p;
    return 0;
  }
  const nubra_mod_ctx_t* f = &cv->field;
  const bool secret = (flags & 1u) == 0;
  Pt base = *p;
  int rc = 0;
  if (secret) {
    // A random projective representative of the start point.
    W lam[kN], lm[kN], l2[kN], l3[kN];
    // (X l^2, Y l^3, Z l) is the same affine point for any non-zero l, hence the lower bound 1. A
    // failed draw does not stop the work but shows in rc, so callers must check it.
    rc |= random_in_range(lam, 1, f);
    to_mont(lm, lam, f);
    mmul(l2, lm, lm, f);
    mmul(l3, l2, lm, f);
    mmul(base.X.w, base.X.w, l2, f);
    mmul(base.Y.w, base.Y.w, l3, f);
    mmul(base.Z.w, base.Z.w, lm, f);
    // Z is no longer 1, so the unit flag copied from p would be false.
    base.flags = 0;
    sekra_crypto_memset(lam, 0, sizeof lam);
  }
  Pt table[16];
  set_inf(&table[0], cv);
  table[1] = base;
  // table[i] holds i * P. The first step adds P to itself, which add handles through its doubling
  // branch of the selection.
  for (int i = 2; i < 16; ++i) add(&table[i], &table[i - 1], &base, cv);
  // Windows over the order's length (or k's for a public scalar larger
  // than n, as in the subgroup check).
  int bits = order_bits(cv);
  const int kbits = sekra_words_top_bit(k->w, kN) + 1;
  if (!secret && kbits > bits) bits = kbits;
  // For a secret k the count comes from n alone, so it says nothing about k's length; 256 bits
  // give 64 windows. Digits above that are not read, so a secret k must not be longer than n.
  const int windows = (bits + 3) / 4;
  Pt acc;
  set_inf(&acc, cv);
  for (int i = windows - 1; i >= 0; --i) {
    // Four doublings multiply acc by 16 before the next digit is added. For k = 0x2B acc goes from
    // 2P to 32P and then to 43P.
    for (int d = 0; d < 4; ++d) dbl(&acc, &acc, cv);
    const W digit = (k->w[i / 8] >> (4 * (i % 8))) & 15u;
    Pt pick;
    if (secret) {
      pick = table[0];
      for (W j = 1; j < 16; ++j) {
        const W x = j ^ digit;
        // Each entry is read for each digit and the mask is all ones only where j equals digit, so
        // memory access does not depend on the secret. Digit 0 keeps table[0], infinity, and the
        // addition below still runs.
        sel_pt(&pick, 0u - (((x | (0u - x)) >> 31) ^ 1u), &pick, &table[j]);
      }
    } else {
      pick = table[digit];
    }
    add(&acc, &acc, &pick, cv);
  }
  *out = acc;
  set_flags(out, cv);
  if (secret) sekra_crypto_memset(table, 0, sizeof table);
  return rc;
}

// Recovers x = X / Z^2 and y = Y / Z^3 with one inversion and returns plain values. Infinity is a
// success with its flag set and zero coordinates, so callers that need an x must rule it out
// themselves.
int nubra_to_affine(nubra_point_t* out, const nubra_jpoint_t* p, const nubra_curve_t* cv) {
  if (out == nullptr || p == nullptr || !layout_ok(cv)) return -1;
  const nubra_mod_ctx_t* f = &cv->field;
  std::memset(out, 0, sizeof *out);
  if (zero_mask(p->Z.w, words_of(&cv->field)) != 0) {
    out->flags = NUBRA_INFINITY;
    return 0;
  }
  W zi[kN], z2[kN], z3[kN], x[kN], y[kN];
  minv(zi, p->Z.w, f);
  mmul(z2, zi, zi, f);
  mmul(z3, z2, zi, f);
  mmul(x, p->X.w, z2, f);
  mmul(y, p->Y.w, z3, f);
  from_mont(out->x.w, x, f);
  from_mont(out->y.w, y, f);
  const int n = words_of(f);
  for (int i = n; i < kN; ++i) out->x.w[i] = out->y.w[i] = 0;
  return 0;
}

// Takes the leftmost bits of the digest, as many as n has. The result may still be n or more;
// nubra_sign and nubra_verify reduce it. The curve must be set up, since the length of n is read
// from its context.
int nubra_digest_to_int(nubra_num_t* out, const uint8_t* digest, size_t length,
                        const nubra_curve_t* cv) {
  if (out == nullptr) return -1;
  std::memset(out, 0, sizeof *out);
  if (digest == nullptr || cv == nullptr || cv->order.modulus != cv->n.w || cv->order.bits == 0) {
    return -1;
  }
  const size_t nb = cv->order.bits;
  size_t take = length;
  // With a 163-bit n and a 32-byte digest, 21 bytes or 168 bits are taken, and the shift below
  // drops 5 of them.
  if (nb < 8 * length) take = (nb + 7) / 8;
  if (take > 4 * static_cast<size_t>(kN)) return -1;
  for (size_t i = 0; i < take; ++i) {
    const size_t pos = take - 1 - i;
    out->w[pos / 4] |= static_cast<W>(digest[i]) << (8 * (pos % 4));
  }
  if (nb < 8 * length && nb % 8 != 0) {
    // Keep the leftmost nb bits: drop the surplus low bits of the last byte.
    const int drop = static_cast<int>(8 - nb % 8);
    for (int i = 0; i < kN; ++i) {
      // drop lies between 1 and 7, so the opposite shift stays below 32 and is defined.
      out->w[i] = (out->w[i] >> drop) | (i + 1 < kN ? out->w[i + 1] << (32 - drop) : 0);
    }
  }
  return 0;
}

int nubra_sign(nubra_sig_t* sig, const nubra_num_t* e, const nubra_num_t* d,
               const nubra_curve_t* cv) {
  if (sig == nullptr) return -1;
  if (e == nullptr || d == nullptr || !layout_ok(cv)) {
    std::memset(sig, 0, sizeof *sig);
    return -1;
  }
  const nubra_mod_ctx_t* o = &cv->order;
  const int on = words_of(o);
  // Each pass draws a new nonce and blinding value; a zero r or s makes the signature unusable and
  // starts over.
  for (;;) {
    nubra_num_t k{}, beta{}, r{}, s{};
    W km[kN], bm[kN], h[kN], w[kN], t[kN], ez[kN], dz[kN];
    nubra_jpoint_t rp;
    nubra_point_t ra;
    int rc = random_in_range(k.w, 1, o);
    rc |= nubra_scalar_mult(&rp, &k, &cv->g, cv, 0);
    rc |= nubra_to_affine(&ra, &rp, cv);
    if (rc != 0) return -1;
    // x is a residue modulo p and may exceed n, so it is brought below n first.
    reduce(r.w, ra.x.w, words_of(&cv->field), o);
    if (zero_mask(r.w, on) != 0) continue;
    // The nonce is inverted blinded: w = (k beta)^-1, s = w (beta (e + r d)).
    if (random_in_range(beta.w, 1, o) != 0) return -1;
    to_mont(km, k.w, o);
    to_mont(bm, beta.w, o);
    mmul(h, km, bm, o);
    sekra_crypto_memset(&k, 0, sizeof k);
    sekra_crypto_memset(km, 0, sizeof km);
    minv(w, h, o);
    // The digest value goes through long division, while the key takes the masked path of
    // reduce_secret.
    reduce(ez, e->w, kN, o);
    reduce_secret(dz, d->w, o);
    mul_n(t, r.w, dz, cv);
    mod_add(t, t, ez, o);
    mul_n(t, t, beta.w, cv);
    // minv returns Montgomery form but mul_n takes plain values. Modulo 7 with k = 3, beta = 2 and
    // e + r d = 5: w = 6, t = 3 and s = 4, the same as 5 / 3.
    from_mont(w, w, o);
    mul_n(s.w, w, t, cv);
    sekra_crypto_memset(dz, 0, sizeof dz);
    sekra_crypto_memset(t, 0, sizeof t);
    sekra_crypto_memset(&beta, 0, sizeof beta);
    sekra_crypto_memset(bm, 0, sizeof bm);
    sekra_crypto_memset(h, 0, sizeof h);
    sig->r = r;
    if (zero_mask(s.w, on) != 0) continue;
    sig->s = s;
    return 0;
  }
}

// Returns 1 for a valid signature and 0 for everything else, bad arguments included. Mode 4 uses
// the full public point, mode 2 its x and the parity of y.
int nubra_verify(const nubra_num_t* e, const nubra_point_t* q, const nubra_sig_t* sig,
                 const nubra_curve_t* cv, uint32_t mode) {
  if (e == nullptr || q == nullptr || sig == nullptr || !layout_ok(cv)) return 0;
  const uint32_t m = mode & 0xEu;
  if (m != 4 && m != 2) return 0;
  // Mode 2: the wanted parity of y is bit 0 of the given y.
  if (m == 2) mode = (mode & ~1u) | (q->y.w[0] & 1u);
  const nubra_mod_ctx_t* o = &cv->order;
  const int on = words_of(o);
  // r and s must lie in [1, n); a zero s would have no inverse below.
  if (zero_mask(sig->r.w, kN) != 0 || zero_mask(sig->s.w, kN) != 0 ||
      !field_value_ok(sig->r.w, o) || !field_value_ok(sig->s.w, o) ||
      (q->flags & NUBRA_INFINITY) != 0) {
    return 0;
  }
  nubra_jpoint_t qj;
  if (nubra_import(&qj, q, cv, mode) != 0) return 0;
  W sm[kN], w[kN], ez[kN];
  nubra_num_t u1{}, u2{};
  to_mont(sm, sig->s.w, o);
  minv(w, sm, o);
  from_mont(w, w, o);
  reduce(ez, e->w, kN, o);
  // u1 = e / s and u2 = r / s. If e is a multiple of n, u1 is 0 and the first product is infinity,
  // which add copes with.
  mul_n(u1.w, ez, w, cv);
  mul_n(u2.w, sig->r.w, w, cv);
  nubra_jpoint_t p1, p2, sum;
  int rc = nubra_scalar_mult(&p1, &u1, &cv->g, cv, 1);
  rc |= nubra_scalar_mult(&p2, &u2, &qj, cv, 1);
  if (rc != 0) return 0;
  add(&sum, &p1, &p2, cv);
  // Infinity has no x to compare with r.
  if (zero_mask(sum.Z.w, words_of(&cv->field)) != 0) return 0;
  nubra_point_t a;
  if (nubra_to_affine(&a, &sum, cv) != 0) return 0;
  W v[kN];
  // The signer reduced x modulo n as well, so the comparison needs the same reduction.
  reduce(v, a.x.w, words_of(&cv->field), o);
  return std::memcmp(v, sig->r.w, static_cast<size_t>(on) * 4) == 0 ? 1 : 0;
}

int nubra_ecdh(uint8_t secret[72], const nubra_num_t* d, const nubra_point_t* q,
               const nubra_curve_t* cv, uint32_t mode) {
  if (secret == nullptr) return -1;
  // Cleared before any check, so a call that fails leaves zeros instead of old bytes. The buffer
  // must hold 72 bytes whatever the curve.
  std::memset(secret, 0, 72);
  if (d == nullptr || q == nullptr || !layout_ok(cv)) return -1;
  uint32_t m = mode & 0xEu;
  // Only x of the result is used, and Q and -Q lead to the same x, so the parity asked for by mode
  // 2 does not matter and either root will do.
  if (m == 2) {
    mode = (mode & ~0xEu) | 8u;
    m = 8;
  }
  if (m != 8 && m != 4) return -1;
  nubra_jpoint_t qj;
  if (nubra_import(&qj, q, cv, mode) != 0) return -1;
  // With cofactor 1 each point on the curve is already in the group. Otherwise n * Q must be
  // infinity, unless bit 4 of mode turns the test off.
  if (cv->cofactor != 1 && (mode & 16u) == 0) {
    // The peer point must lie in the subgroup of order n.
    nubra_jpoint_t t;
    if (nubra_scalar_mult(&t, &cv->n, &qj, cv, 1) != 0 || zero_mask(t.Z.w, words_of(&cv->field)) == 0) return -1;
  }
  nubra_jpoint_t s;
  int rc = nubra_scalar_mult(&s, d, &qj, cv, 0);
  // An infinite result has no x; this also catches a peer point that was infinity from the start.
  if (rc != 0 || zero_mask(s.Z.w, words_of(&cv->field)) != 0) return -1;
  nubra_point_t a;
  rc = nubra_to_affine(&a, &s, cv);
  // The words are copied as they lie in memory, lowest first, spare word included: a 256-bit field
  // fills 36 bytes. This differs from the big-endian order of nubra_store_bytes.
  if (rc == 0) std::memcpy(secret, a.x.w, static_cast<size_t>(words_of(&cv->field)) * 4);
  sekra_crypto_memset(&s, 0, sizeof s);
  sekra_crypto_memset(&a, 0, sizeof a);
  return rc;
}

int nubra_keypair(nubra_num_t* d, nubra_point_t* q, const nubra_curve_t* cv) {
  if (d == nullptr || q == nullptr || !layout_ok(cv)) return -1;
  std::memset(d, 0, sizeof *d);
  nubra_jpoint_t j;
  // The private value is drawn from [1, n), so the public point cannot be infinity when n is the
  // generator's order.
  int rc = random_in_range(d->w, 1, &cv->order);
  rc |= nubra_scalar_mult(&j, d, &cv->g, cv, 0);
  rc |= nubra_to_affine(q, &j, cv);
  sekra_crypto_memset(&j, 0, sizeof j);
  return rc;
}

int nubra_public_key(const nubra_num_t* d, nubra_point_t* q, const nubra_curve_t* cv) {
  if (d == nullptr || q == nullptr || !layout_ok(cv)) return -1;
  int rc = 0;
  // An out-of-range d is noted in rc and the computation still runs, so q is written even when the
  // result is -1.
  if (zero_mask(d->w, kN) != 0 || !field_value_ok(d->w, &cv->order)) rc = -1;
  nubra_jpoint_t j;
  rc |= nubra_scalar_mult(&j, d, &cv->g, cv, 0);
  rc |= nubra_to_affine(q, &j, cv);
  sekra_crypto_memset(&j, 0, sizeof j);
  return rc;
}

// Interface slots 11 to 20.

int32_t sekra_ecc_curve_init(nubra_curve_t* curve, const char* p, const char* a, const char* b,
                             const char* gx, const char* gy, const char* n, uint32_t cofactor) {
  if (curve == nullptr || p == nullptr || a == nullptr || b == nullptr || gx == nullptr ||
      gy == nullptr || n == nullptr) {
    return SEKRA_ECC_MISSING;
  }
  // The parameters are read as hex text.
  return nubra_curve_from_text(curve, p, a, b, gx, gy, n, cofactor, 16) == 0 ? 0 : 1;
}

int32_t sekra_ecc_sign(const uint8_t* digest, uint32_t length, const nubra_num_t* priv,
                       nubra_sig_t* sig, const nubra_curve_t* curve) {
  if (digest == nullptr || length == 0 || priv == nullptr || sig == nullptr || curve == nullptr) {
    return SEKRA_ECC_MISSING;
  }
  nubra_num_t e;
  (void)nubra_digest_to_int(&e, digest, length, curve);
  return nubra_sign(sig, &e, priv, curve) < 0 ? 1 : 0;
}

int32_t sekra_ecc_verify(const uint8_t* digest, uint32_t length, const nubra_point_t* pub,
                         const nubra_sig_t* sig, const nubra_curve_t* curve) {
  if (digest == nullptr || length == 0 || pub == nullptr || sig == nullptr || curve == nullptr) {
    return SEKRA_ECC_MISSING;
  }
  nubra_num_t e;
  // A digest that cannot be converted is reported as 21, apart from the 1 for a signature that
  // does not verify.
  if (nubra_digest_to_int(&e, digest, length, curve) != 0) return 21;
  return nubra_verify(&e, pub, sig, curve, 4) == 1 ? 0 : 1;
}

int32_t sekra_ecc_ecdh(uint8_t* secret, const nubra_num_t* priv, const nubra_point_t* peer,
                       const nubra_curve_t* curve) {
  if (secret == nullptr || priv == nullptr || peer == nullptr || curve == nullptr) {
    return SEKRA_ECC_MISSING;
  }
  // Mode 4 requires both peer coordinates and leaves the subgroup test on. secret must have room
  // for 72 bytes.
  return nubra_ecdh(secret, priv, peer, curve, 4) == 0 ? 0 : 1;
}

int32_t sekra_ecc_gen_keypair(nubra_num_t* priv, nubra_point_t* pub, const nubra_curve_t* curve) {
  if (priv == nullptr || pub == nullptr || curve == nullptr) return SEKRA_ECC_MISSING;
  return nubra_keypair(priv, pub, curve) < 0 ? 1 : 0;
}

int32_t sekra_ecc_public_from_private(const nubra_num_t* priv, nubra_point_t* pub,
                                      const nubra_curve_t* curve) {
  if (priv == nullptr || pub == nullptr || curve == nullptr) return SEKRA_ECC_MISSING;
  return nubra_public_key(priv, pub, curve) < 0 ? 1 : 0;
}

int32_t sekra_ecc_load_bytes(nubra_num_t* out, const uint8_t* bytes, uint32_t length,
                             const nubra_curve_t* curve, uint32_t kind) {
  if (out == nullptr || bytes == nullptr || length == 0 || curve == nullptr) {
    return SEKRA_ECC_MISSING;
  }
  // Kind 7 cuts the input to the bit length of n as for a digest; other kinds read the whole
  // string as a big-endian number.
  const int r = kind == 7 ? nubra_digest_to_int(out, bytes, length, curve)
                          : nubra_parse_number(out, bytes, length, 256);
  return r < 0 ? 1 : 0;
}

int32_t sekra_ecc_store_bytes(uint8_t* out, uint32_t length, const nubra_num_t* num,
                              const nubra_curve_t* curve, uint32_t kind) {
  if (out == nullptr || length == 0 || num == nullptr || curve == nullptr) return SEKRA_ECC_MISSING;
  if (kind > 9) return 1;
  // Kinds 0 to 4 are sized by the field and 5 to 9 by the group order, whose word counts can
  // differ.
  const size_t count = kind <= 4 ? curve->field.words : curve->order.words;
  return nubra_store_bytes(out, length, num, count) < 0 ? 1 : 0;
}

int32_t sekra_ecc_less_than(const nubra_num_t* a, const nubra_num_t* b, const nubra_mod_ctx_t* ctx) {
  if (a == nullptr || b == nullptr || ctx == nullptr) return SEKRA_ECC_MISSING;
  if (!ctx_ok(ctx)) return 1;
  return nubra_compare(a, b, ctx) < 0 ? 1 : 0;
}

int32_t sekra_ecc_parse_number(nubra_num_t* out, const void* input, uint32_t length,
                               uint32_t kind) {
  // An empty input is refused here, whereas nubra_parse_number itself would read it as 0.
  if (out == nullptr || input == nullptr || length == 0) return SEKRA_ECC_MISSING;
  return nubra_parse_number(out, input, length, kind) < 0 ? 1 : 0;
}
