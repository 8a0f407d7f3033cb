// P-256 values, points, ECDH and ECDSA. The value helpers and the Jacobian
// formulas serve public data (verification, conversions); every operation
// on a private scalar goes through the constant-time engine.
#include "secure/kernel/crypto/pk/ecc_p256.h"

#include <cstring>

#include "secure/appbase/bignum/bn.h"
#include "secure/appbase/bignum/wipe.h"
#include "secure/appbase/ecc/p256/p256.h"
#include "secure/kernel/core/prng.h"

// Implements signed 288-bit arithmetic, point formulas on the curve, and the key, ECDH and ECDSA
// calls built on them. Values are nine 32-bit words, least significant first, in two's complement,
// so sums and differences may leave [0, m) and go negative before a later reduction folds them
// back. Scalar multiplication, signing and verification copy their operands into the engine's own
// types, run there, and copy the result back. Status codes differ between calls:
// ECC_point_mult_validated and ECDH_derive return 1 for success, while the generate, compute, sign
// and verify calls return 0.
const bigval_t ecc_p256_one = {{1, 0, 0, 0, 0, 0, 0, 0, 0}};
// p = 2^256 - 2^224 + 2^192 + 2^96 - 1: words 0 to 2 are 2^96 - 1, word 6 is the 2^192 term, and
// word 7 is 2^256 - 2^224. bigval_add_multiple_of_p relies on this shape.
const bigval_t ecc_p256_p = {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, 1, 0xFFFFFFFFu, 0}};
const bigval_t ecc_p256_n = {
    {0xFC632551u, 0xF3B9CAC2u, 0xA7179E84u, 0xBCE6FAADu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0}};
const bigval_t ecc_p256_b = {
    {0x27D2604Bu, 0x3BCE3C3Eu, 0xCC53B0F6u, 0x651D06B0u, 0x769886BCu, 0xB3EBBD55u, 0xAA3A93E7u, 0x5AC635D8u, 0}};
const affine_point_t ecc_p256_G = {
    {{0xD898C296u, 0xF4A13945u, 0x2DEB33A0u, 0x77037D81u, 0x63A440F2u, 0xF8BCE6E5u, 0xE12C4247u, 0x6B17D1F2u, 0}},
    {{0x37BF51F5u, 0xCBB64068u, 0x6B315ECEu, 0x2BCE3357u, 0x7C0F9E16u, 0x8EE7EB4Au, 0xFE1A7F9Bu, 0x4FE342E2u, 0}},
    0};
const affine_point_t ecc_p256_affine_infinity = {{{0}}, {{0}}, 1};
// Only Z = 0 marks infinity in Jacobian form; the formulas below test Z and never look at X or Y
// for it.
const jacobian_point_t ecc_p256_jacobian_infinity = {{{1}}, {{1}}, {{0}}};
// n again in radix 2^32 with signed digits, least significant first. Word 0 of n, 0xFC632551,
// becomes 2^32 - 0x039CDAAF, so its digit is -0x039CDAAF and 1 carries into the next digit; the
// last carry gives the ninth digit, 1.
const int32_t ecc_p256_n_signed_digits[9] = {-0x039CDAAF, -0x0C46353D, -0x58E8617B, -0x43190552, 0, 0, 1, -1, 1};

namespace {

bool ecc_negative(const bigval_t *a) { return static_cast<int32_t>(a->data[8]) < 0; }

void ecc_to_num(sekra_p256_num_t *out, const bigval_t *v) { std::memcpy(out->w, v->data, sizeof out->w); }
void ecc_from_num(bigval_t *out, const sekra_p256_num_t *v) { std::memcpy(out->data, v->w, sizeof out->data); }

void ecc_to_point(sekra_p256_point_t *out, const affine_point_t *p) {
  ecc_to_num(&out->x, &p->x);
  ecc_to_num(&out->y, &p->y);
  out->infinity = p->infinity;
}
void ecc_from_point(affine_point_t *out, const sekra_p256_point_t *p) {
  ecc_from_num(&out->x, &p->x);
  ecc_from_num(&out->y, &p->y);
  // The flag is brought to exactly 0 or 1, and the coordinates of an infinite result are replaced
  // by zeros, so every infinity returned from here has the same contents.
  out->infinity = p->infinity != 0 ? 1u : 0u;
  if (out->infinity != 0) *out = ecc_p256_affine_infinity;
}

// Two's complement negation over 9 words.
void ecc_negate(bigval_t *r, const bigval_t *a) {
  // -a is ~a + 1, and the starting carry supplies the 1. For a = 1 word 0 becomes 0xFFFFFFFE + 1 =
  // 0xFFFFFFFF with no carry, and the other words are all ones, which is -1. Each word is read
  // before it is written, so r may be a.
  uint64_t c = 1;
  for (int i = 0; i < 9; ++i) {
    c += static_cast<uint32_t>(~a->data[i]);
    r->data[i] = static_cast<uint32_t>(c);
    c >>= 32;
  }
}

// a mod m (m positive, below 2^256) into r, fully reduced, for any signed a.
void ecc_mod(bigval_t *r, const uint32_t *mag, int32_t words, bool negative, const bigval_t *m) {
  uint32_t rem[8] = {};
  // Only words 0 to 7 of m are passed as divisor, hence the bound on m. The dividend is an
  // unsigned magnitude; its sign comes separately in negative.
  sekra_words_mod(rem, mag, words, m->data, 8);
  bigval_t t{};
  std::memcpy(t.data, rem, sizeof rem);
  // For a negative value the residue is m - rem, so -1 gives m - 1. A zero remainder must stay
  // zero, because m - 0 = m lies outside the reduced range.
  if (negative && !bigval_is_zero(&t)) bigval_sub(&t, m, &t);
  *r = t;
  sekra_wipe(rem, sizeof rem);
}

// A finite point with coordinates in [0, p) on the curve; the curve
// equation is checked by the engine in Montgomery form (the same test as
// ECC_point_on_curve, without its long divisions).
bool ecc_point_valid(const affine_point_t *P) {
  // The sign tests are needed beside the upper bound: bigval_compare is signed, so a negative
  // coordinate would count as below p and pass.
  if (P->infinity != 0 || ecc_negative(&P->x) || ecc_negative(&P->y) || bigval_compare(&P->x, &ecc_p256_p) >= 0 ||
      bigval_compare(&P->y, &ecc_p256_p) >= 0) {
    return false;
  }
  sekra_p256_point_t pp;
  ecc_to_point(&pp, P);
  return sekra_p256_on_curve(&pp) == 1;
}

}  // namespace

// ---- Values ----------------------------------------------------------------

void bigval_add(bigval_t *r, const bigval_t *a, const bigval_t *b) {
  // The carry out of word 8 is dropped, so the sum is modulo 2^288; that is the right signed
  // result as long as it fits in nine words. r may be a or b.
  uint64_t c = 0;
  for (int i = 0; i < 9; ++i) {
    c += static_cast<uint64_t>(a->data[i]) + b->data[i];
    r->data[i] = static_cast<uint32_t>(c);
    c >>= 32;
  }
}

void bigval_sub(bigval_t *r, const bigval_t *a, const bigval_t *b) {
  uint64_t borrow = 0;
  for (int i = 0; i < 9; ++i) {
    // When the word difference is negative, d wraps modulo 2^64 and bit 32 is set. For 0 - 1 the
    // stored word is 0xFFFFFFFF and the borrow is 1.
    const uint64_t d = static_cast<uint64_t>(a->data[i]) - b->data[i] - borrow;
    r->data[i] = static_cast<uint32_t>(d);
    borrow = (d >> 32) & 1u;
  }
}

int32_t bigval_compare(const bigval_t *a, const bigval_t *b) {
  // The top words decide as signed numbers; with equal tops, the lower words compare as unsigned
  // even for negatives. For -1 against -2 the tops match and word 0 decides, 0xFFFFFFFF against
  // 0xFFFFFFFE, so -1 is the greater.
  const int32_t ta = static_cast<int32_t>(a->data[8]), tb = static_cast<int32_t>(b->data[8]);
  if (ta != tb) return ta > tb ? 1 : -1;
  for (int i = 7; i >= 0; --i) {
    if (a->data[i] != b->data[i]) return a->data[i] > b->data[i] ? 1 : -1;
  }
  return 0;
}

int32_t bigval_is_zero(const bigval_t *a) {
  uint32_t acc = 0;
  for (int i = 0; i < 9; ++i) acc |= a->data[i];
  return acc == 0 ? 1 : 0;
}

int32_t bigval_is_one(const bigval_t *a) {
  uint32_t acc = a->data[0] ^ 1u;
  for (int i = 1; i < 9; ++i) acc |= a->data[i];
  return acc == 0 ? 1 : 0;
}

void bigval_shift_right1(bigval_t *r, const bigval_t *a) {
  // Word i + 1 is read before the loop overwrites it, so the shift works in place.
  for (int i = 0; i < 8; ++i) r->data[i] = (a->data[i] >> 1) | (a->data[i + 1] << 31);
  // The arithmetic shift copies the sign bit down, so -2 becomes -1 instead of a large positive
  // value; bigval_div_mod halves signed coefficients this way.
  r->data[8] = static_cast<uint32_t>(static_cast<int32_t>(a->data[8]) >> 1);
}

// a may be negative: multiplying its two's complement words by a magnitude is still right modulo
// 2^288. With a = -3 and w = -2 the loop gives -6 and the negation gives 6. The result is not
// reduced.
void bigval_mul_word(bigval_t *r, const bigval_t *a, int32_t w) {
  // Signed product over 9 words: |w| times a, then negated for w < 0.
  const uint32_t mag = w < 0 ? 0u - static_cast<uint32_t>(w) : static_cast<uint32_t>(w);
  bigval_t t{};
  uint64_t c = 0;
  for (int i = 0; i < 9; ++i) {
    c += static_cast<uint64_t>(a->data[i]) * mag;
    t.data[i] = static_cast<uint32_t>(c);
    c >>= 32;
  }
  if (w < 0) ecc_negate(&t, &t);
  *r = t;
}

void bigval_triple(bigval_t *r, const bigval_t *a) {
  bigval_t t;
  // The doubled value goes to a temporary because the second addition still needs a; with r equal
  // to a, writing 2a into r first would end in 4a.
  bigval_add(&t, a, a);
  bigval_add(r, &t, a);
}

void bigval_add_multiple_of_p(bigval_t *r, const bigval_t *a, int32_t c) {
  // c * p = c*2^256 - c*2^224 + c*2^192 + c*2^96 - c: signed per-word terms.
  int64_t add[9] = {-static_cast<int64_t>(c), 0, 0, c, 0, 0, c, -static_cast<int64_t>(c), c};
  int64_t carry = 0;
  for (int i = 0; i < 9; ++i) {
    const int64_t v = static_cast<int64_t>(a->data[i]) + add[i] + carry;
    r->data[i] = static_cast<uint32_t>(static_cast<uint64_t>(v));
    // Taking the low 32 bits off first makes the division exact, so the carry rounds towards minus
    // infinity. For v = -1 the stored word is 0xFFFFFFFF and the carry is (-1 - 0xFFFFFFFF) / 2^32
    // = -1.
    carry = (v - static_cast<int64_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)))) / 4294967296LL;
  }
}

void bigval_add_mod_p(bigval_t *r, const bigval_t *a, const bigval_t *b) {
  bigval_add(r, a, b);
  // Word 8 serves as the estimate of how many times p to take off. For inputs in [0, p) it is 0 or
  // 1 and the result lies in [0, 2^256), congruent to the sum but possibly still p or more; use
  // bigval_reduce where a unique value is needed.
  bigval_add_multiple_of_p(r, r, -static_cast<int32_t>(r->data[8]));
}

void bigval_sub_mod_p(bigval_t *r, const bigval_t *a, const bigval_t *b) {
  bigval_sub(r, a, b);
  // For inputs in [0, p) a negative difference has word 8 equal to -1, so p is added once and the
  // result is back in [0, p).
  bigval_add_multiple_of_p(r, r, -static_cast<int32_t>(r->data[8]));
}

// Takes any signed nine-word operands, so callers can pass unreduced sums and differences, and
// returns a value in [0, m). The operands are copied and r is written last, so r may be either of
// them. Any nonzero flag selects n.
void bigval_mult_mod(bigval_t *r, const bigval_t *a, const bigval_t *b, uint32_t flag) {
  const bigval_t *m = flag == 0 ? &ecc_p256_p : &ecc_p256_n;
  bigval_t ma = *a, mb = *b;
  const bool na = ecc_negative(a), nb = ecc_negative(b);
  if (na) ecc_negate(&ma, a);
  if (nb) ecc_negate(&mb, b);
  uint32_t prod[18];
  sekra_words_mul(prod, ma.data, mb.data, 9, 9);
  // The product was formed from magnitudes, so it is negative exactly when one operand was;
  // ecc_mod puts that sign back into the residue.
  ecc_mod(r, prod, 18, na != nb, m);
  sekra_wipe(prod, sizeof prod);
  sekra_wipe(&ma, sizeof ma);
  sekra_wipe(&mb, sizeof mb);
}

void bigval_reduce(bigval_t *r, const bigval_t *a, const bigval_t *m) {
  bigval_t mag = *a;
  const bool neg = ecc_negative(a);
  // The word division in ecc_mod takes unsigned input, so a negative value goes in as its
  // magnitude with the sign beside it.
  if (neg) ecc_negate(&mag, a);
  if (m->data[8] != 0) {
    // A nine-word modulus: subtract and add whole multiples.
    bigval_t t = *a;
    while (bigval_compare(&t, m) >= 0) bigval_sub(&t, &t, m);
    while (ecc_negative(&t)) bigval_add(&t, &t, m);
    *r = t;
    return;
  }
  ecc_mod(r, mag.data, 9, neg, m);
}

// Computes a / b modulo m; b congruent to zero gives 0. m must be odd and share no factor with b,
// since the loop ends only when u or v reaches 1. For a = 1, b = 3, m = 7: v becomes 4 with x2 =
// -1, folded to 6; halving v to 2 and then 1 takes x2 to 3 and then (3 + 7) / 2 = 5, and 3 * 5 =
// 15 is 1 modulo 7.
void bigval_div_mod(bigval_t *r, const bigval_t *a, const bigval_t *b, const bigval_t *m) {
  // Binary extended Euclid on u = b, v = m with x1 = a, x2 = 0, keeping
  // u*a = x1*b and v*a = x2*b (mod m). For public values only.
  bigval_t u, v = *m, x1, x2{};
  bigval_reduce(&u, b, m);
  bigval_reduce(&x1, a, m);
  if (bigval_is_zero(&u)) {
    *r = bigval_t{};
    return;
  }
  auto halve = [m](bigval_t *x) {
    // Halves x modulo m: adding the odd m to an odd x makes it even without changing its residue.
    // With m = 7, x = 3 becomes 10 / 2 = 5.
    if ((x->data[0] & 1u) != 0) bigval_add(x, x, m);
    bigval_shift_right1(x, x);
  };
  while (bigval_is_one(&u) == 0 && bigval_is_one(&v) == 0) {
    // Each halving of u needs the matching halving of x1, or the relation between u, x1 and b
    // would break; the same holds for v and x2.
    while ((u.data[0] & 1u) == 0) {
      bigval_shift_right1(&u, &u);
      halve(&x1);
    }
    while ((v.data[0] & 1u) == 0) {
      bigval_shift_right1(&v, &v);
      halve(&x2);
    }
    // Both are odd here, so the difference is even and the next round can shift again. Taking the
    // smaller from the larger keeps u and v from going negative.
    if (bigval_compare(&u, &v) < 0) {
      bigval_sub(&v, &v, &u);
      bigval_sub(&x2, &x2, &x1);
    } else {
      bigval_sub(&u, &u, &v);
      bigval_sub(&x1, &x1, &x2);
    }
    // Keep the coefficients small: fold them back into (-m, m).
    if (ecc_negative(&x1)) bigval_add(&x1, &x1, m);
    if (ecc_negative(&x2)) bigval_add(&x2, &x2, m);
  }
  // Whichever of u and v reached 1 has the quotient as its coefficient.
  bigval_reduce(r, bigval_is_one(&u) != 0 ? &x1 : &x2, m);
}

void bigval_from_bytes(const uint8_t *in, bigval_t *v, uint32_t len) {
  std::memset(v, 0, sizeof *v);
  // Big-endian input longer than 36 bytes keeps its last 36, the least significant ones. A full 36
  // bytes also fill word 8, so a leading byte of 0x80 or more gives a negative value.
  const uint32_t n = len < 36 ? len : 36;
  const uint8_t *src = in + (len - n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t pos = n - 1 - i;
    // pos counts bytes from the least significant end: for the input 12 34 the first byte has pos
    // 1 and adds 0x1200, the second has pos 0 and adds 0x34.
    v->data[pos / 4] |= static_cast<uint32_t>(src[i]) << (8 * (pos % 4));
  }
}

void bigval_from_bytes_head(bigval_t *v, const uint8_t *in, uint32_t len) {
  std::memset(v, 0, sizeof *v);
  // Keeps the leading 32 bytes, where bigval_from_bytes keeps the trailing ones: a 64-byte input
  // yields its first half. This is how ECDSA shortens a digest longer than the group order. Word 8
  // stays zero, so the value is never negative.
  const uint32_t n = len < 32 ? len : 32;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t pos = n - 1 - i;
    v->data[pos / 4] |= static_cast<uint32_t>(in[i]) << (8 * (pos % 4));
  }
}

void bigval_to_bytes(const bigval_t *v, uint8_t *out, uint32_t len) {
  const uint8_t sign = ecc_negative(v) ? 0xFF : 0x00;
  for (uint32_t i = 0; i < len; ++i) {
    const uint32_t pos = len - 1 - i;  // byte position from the least significant end
    // Output beyond the 36 stored bytes is filled with the sign, and a len below 36 drops the high
    // bytes without notice; 32 writes just words 0 to 7.
    out[i] = pos < 36 ? static_cast<uint8_t>(v->data[pos / 4] >> (8 * (pos % 4))) : sign;
  }
}

// ---- Points ------------------------------------------------------------------

int32_t ECC_point_on_curve(const affine_point_t *P) {
  // Infinity counts as on the curve here, while ecc_point_valid refuses it.
  if (P->infinity != 0) return 1;
  bigval_t lhs, rhs, t;
  bigval_mult_mod(&lhs, &P->y, &P->y, 0);
  bigval_mult_mod(&rhs, &P->x, &P->x, 0);
  bigval_mult_mod(&rhs, &rhs, &P->x, 0);
  bigval_triple(&t, &P->x);
  // x^3 - 3x can go below zero; the signed top word holds that until the reduction, which must
  // come before the comparison because equal residues need equal words.
  bigval_sub(&rhs, &rhs, &t);
  bigval_add(&rhs, &rhs, &ecc_p256_b);
  bigval_reduce(&rhs, &rhs, &ecc_p256_p);
  bigval_reduce(&lhs, &lhs, &ecc_p256_p);
  return bigval_compare(&lhs, &rhs) == 0 ? 1 : 0;
}

void ECC_point_double(jacobian_point_t *R, const jacobian_point_t *P) {
  if (bigval_is_zero(&P->Z) != 0) {
    *R = ecc_p256_jacobian_infinity;
    return;
  }
  bigval_t zz, a, b, m, s, t, x3, y3, z3, yy;
  bigval_mult_mod(&zz, &P->Z, &P->Z, 0);
  // The factored form of M depends on the curve coefficient a = -3: 3X^2 + aZ^4 = 3(X^2 - Z^4) =
  // 3(X - Z^2)(X + Z^2).
  bigval_sub_mod_p(&a, &P->X, &zz);
  bigval_add_mod_p(&b, &P->X, &zz);
  bigval_mult_mod(&m, &a, &b, 0);
  bigval_triple(&m, &m);                       // M = 3 (X - Z^2)(X + Z^2)
  bigval_mult_mod(&z3, &P->Y, &P->Z, 0);
  bigval_add(&z3, &z3, &z3);                   // Z3 = 2 Y Z
  bigval_mult_mod(&yy, &P->Y, &P->Y, 0);
  bigval_mult_mod(&s, &P->X, &yy, 0);
  bigval_mul_word(&s, &s, 4);                  // S = 4 X Y^2
  bigval_mult_mod(&t, &yy, &yy, 0);
  bigval_mul_word(&t, &t, 8);                  // 8 Y^4
  bigval_mult_mod(&x3, &m, &m, 0);
  bigval_sub(&x3, &x3, &s);
  bigval_sub(&x3, &x3, &s);                    // X3 = M^2 - 2S
  bigval_reduce(&x3, &x3, &ecc_p256_p);
  bigval_sub(&y3, &s, &x3);
  bigval_mult_mod(&y3, &m, &y3, 0);
  bigval_sub(&y3, &y3, &t);                    // Y3 = M (S - X3) - 8 Y^4
  // R is written only after the last read of P, so a point can be doubled in place.
  bigval_reduce(&R->Y, &y3, &ecc_p256_p);
  R->X = x3;
  bigval_reduce(&R->Z, &z3, &ecc_p256_p);
}

void ECC_point_add_mixed(jacobian_point_t *R, const jacobian_point_t *Q, const affine_point_t *P) {
  if (P->infinity != 0) {
    *R = *Q;
    return;
  }
  // Q at infinity has no usable coordinates for the formula, so the sum is P itself, lifted with Z
  // = 1.
  if (bigval_is_zero(&Q->Z) != 0) {
    R->X = P->x;
    R->Y = P->y;
    R->Z = ecc_p256_one;
    return;
  }
  bigval_t zz, zzz, u2, s2, h, r;
  bigval_mult_mod(&zz, &Q->Z, &Q->Z, 0);
  bigval_mult_mod(&zzz, &zz, &Q->Z, 0);
  // u2 and s2 are P's coordinates brought to Q's denominator, x * Z^2 and y * Z^3, so they compare
  // directly with Q->X and Q->Y.
  bigval_mult_mod(&u2, &P->x, &zz, 0);
  bigval_mult_mod(&s2, &P->y, &zzz, 0);
  bigval_sub(&h, &u2, &Q->X);
  // h and r must be fully reduced: the tests below recognise only the zero word pattern, not other
  // multiples of p.
  bigval_reduce(&h, &h, &ecc_p256_p);
  bigval_sub(&r, &s2, &Q->Y);
  bigval_reduce(&r, &r, &ecc_p256_p);
  // h = 0 means both points have the same x. If r is also 0 they are the same point, for which the
  // general formula would give Z = 0, so doubling takes over; otherwise they are opposite and the
  // sum is infinity.
  if (bigval_is_zero(&h) != 0) {
    if (bigval_is_zero(&r) != 0) {
      const jacobian_point_t pj = {P->x, P->y, ecc_p256_one};
      ECC_point_double(R, &pj);
    } else {
      *R = ecc_p256_jacobian_infinity;
    }
    return;
  }
  bigval_t hh, hhh, xhh, x3, y3, t;
  bigval_mult_mod(&hh, &h, &h, 0);
  bigval_mult_mod(&hhh, &hh, &h, 0);
  bigval_mult_mod(&xhh, &Q->X, &hh, 0);
  bigval_mult_mod(&x3, &r, &r, 0);
  bigval_sub(&x3, &x3, &xhh);
  bigval_sub(&x3, &x3, &xhh);
  bigval_sub(&x3, &x3, &hhh);                  // X3 = r^2 - 2 X H^2 - H^3
  bigval_reduce(&x3, &x3, &ecc_p256_p);
  bigval_sub(&t, &xhh, &x3);
  bigval_mult_mod(&y3, &r, &t, 0);
  bigval_mult_mod(&t, &Q->Y, &hhh, 0);
  bigval_sub(&y3, &y3, &t);                    // Y3 = r (X H^2 - X3) - Y H^3
  // The last read of Q->Z. X and Y of Q are no longer needed, so R may be Q when points are
  // accumulated.
  bigval_mult_mod(&R->Z, &Q->Z, &h, 0);
  R->X = x3;
  bigval_reduce(&R->Y, &y3, &ecc_p256_p);
}

void ECC_to_affine(affine_point_t *R, const jacobian_point_t *P) {
  if (bigval_is_zero(&P->Z) != 0) {
    *R = ecc_p256_affine_infinity;
    return;
  }
  bigval_t w, ww;
  // A single inversion serves both coordinates: w = 1/Z, then x = X * w^2 and y = Y * w^3.
  // bigval_div_mod branches on its operands, so Z must not depend on a secret.
  bigval_div_mod(&w, &ecc_p256_one, &P->Z, &ecc_p256_p);
  bigval_mult_mod(&ww, &w, &w, 0);
  bigval_mult_mod(&R->x, &P->X, &ww, 0);
  bigval_mult_mod(&ww, &ww, &w, 0);
  bigval_mult_mod(&R->y, &P->Y, &ww, 0);
  R->infinity = 0;
}

void ECC_point_add(affine_point_t *R, const affine_point_t *P, const affine_point_t *Q) {
  // P is lifted to Jacobian form so that the mixed addition can settle equal, opposite and
  // infinite inputs. R is written last and may be P or Q.
  jacobian_point_t j = P->infinity != 0 ? ecc_p256_jacobian_infinity : jacobian_point_t{P->x, P->y, ecc_p256_one};
  jacobian_point_t s;
  ECC_point_add_mixed(&s, &j, Q);
  ECC_to_affine(R, &s);
}

// Reports failure only through R->infinity, so callers must test it. A negative or zero k, or P at
// infinity, gives infinity without calling the engine.
void ECC_point_mult(affine_point_t *R, const bigval_t *k, const affine_point_t *P) {
  // The engine reduces k modulo n and refuses a point off the curve
  // (infinity then).
  if (ecc_negative(k) || bigval_is_zero(k) != 0 || P->infinity != 0) {
    *R = ecc_p256_affine_infinity;
    return;
  }
  sekra_p256_num_t kn;
  sekra_p256_point_t pp, rp;
  ecc_to_num(&kn, k);
  ecc_to_point(&pp, P);
  sekra_p256_scalar_mult(&rp, &kn, &pp);
  ecc_from_point(R, &rp);
  sekra_wipe(&kn, sizeof kn);
}

int32_t ECC_point_mult_validated(affine_point_t *R, const bigval_t *k, const affine_point_t *P) {
  // Returns before R is written when the point is refused, so R keeps its old contents and only
  // the return value tells.
  if (!ecc_point_valid(P)) return 0;
  ECC_point_mult(R, k, P);
  return R->infinity == 0 ? 1 : 0;
}

// Does not range-check k and returns 0 whatever happens; ECDH_generate passes it a scalar that
// ECC_random_scalar has accepted.
int32_t ECC_mul_base_point(affine_point_t *pub, const bigval_t *k) {
  sekra_p256_num_t kn;
  sekra_p256_point_t rp;
  ecc_to_num(&kn, k);
  sekra_p256_mul_base(&rp, &kn);
  ecc_from_point(pub, &rp);
  sekra_wipe(&kn, sizeof kn);
  return 0;
}

// Draws 32 bytes at a time and starts over until the engine accepts the scalar. Reducing a draw
// modulo n instead would favour small values. After -1 the contents of k must not be used.
int32_t ECC_random_scalar(bigval_t *k, int32_t allow_zero) {
  for (;;) {
    // The generator fills only words 0 to 7, so the sign word has to be cleared here.
    k->data[8] = 0;
    if (zazez_prng_getdata(k->data, 32) != 32) return -1;
    sekra_p256_num_t kn;
    ecc_to_num(&kn, k);
    const int32_t ok = sekra_p256_scalar_ok(&kn, allow_zero);
    sekra_wipe(&kn, sizeof kn);
    if (ok != 0) return 0;
  }
}

// The private scalar comes first; if the generator fails, pub is left unwritten.
int32_t ECDH_generate(affine_point_t *pub, bigval_t *priv) {
  if (ECC_random_scalar(priv, 0) != 0) return -1;
  return ECC_mul_base_point(pub, priv);
}

int32_t ECDH_generate_key(affine_point_t *pub, bigval_t *priv) {
  if (pub == nullptr || priv == nullptr) return 16;
  return ECDH_generate(pub, priv) == 0 ? 0 : 1;
}

// Returns 1 with the x coordinate, or 0 with shared_x unwritten when P is refused or the product
// is infinity.
int32_t ECDH_derive(bigval_t *shared_x, const bigval_t *k, const affine_point_t *P) {
  affine_point_t R;
  if (ECC_point_mult_validated(&R, k, P) == 0) return 0;
  *shared_x = R.x;
  sekra_wipe(&R, sizeof R);
  return 1;
}

int32_t ECDH_compute_shared(affine_point_t *R, const bigval_t *k, const affine_point_t *P) {
  if (R == nullptr || k == nullptr || P == nullptr) return 16;
  // The product is checked against the curve equation again before success is reported. R may
  // already have been written when 1 is returned, so it must be ignored then.
  if (ECC_point_mult_validated(R, k, P) != 0 && ECC_point_on_curve(R) != 0) return 0;
  return 1;
}

// Returns 0 when signed, 1 on failure and 16 for a null argument; sig is written only on success,
// r first and then s.
int32_t ECDSA_sign(const bigval_t *e, const bigval_t *d, bigval_t sig[2]) {
  if (e == nullptr || d == nullptr || sig == nullptr) return 16;
  sekra_p256_num_t en, dn;
  ecc_to_num(&en, e);
  ecc_to_num(&dn, d);
  int32_t result = 1;
  for (;;) {
    bigval_t k;
    if (ECC_random_scalar(&k, 0) != 0) break;  // a fresh nonce for every attempt
    sekra_p256_num_t kn;
    sekra_p256_sig_t s;
    ecc_to_num(&kn, &k);
    const int32_t r = sekra_p256_ecdsa_sign_nonce(&en, &dn, &kn, &s);
    // Both nonce copies are wiped before the result is examined, so the retry, success and failure
    // paths all leave them cleared.
    sekra_wipe(&k, sizeof k);
    sekra_wipe(&kn, sizeof kn);
    if (r == 1) continue;  // r or s came out zero
    if (r == 0) {
      ecc_from_num(&sig[0], &s.r);
      ecc_from_num(&sig[1], &s.s);
      result = 0;
    }
    break;
  }
  sekra_wipe(&dn, sizeof dn);
  return result;
}

// Returns 0 for a valid signature, 1 for an invalid one and 16 for a null argument, so the result
// must not be read as a boolean.
int32_t ECDSA_verify(const bigval_t *e, const affine_point_t *Q, const bigval_t sig[2]) {
  if (e == nullptr || Q == nullptr || sig == nullptr) return 16;
  for (int i = 0; i < 2; ++i) {
    // r and s must both lie in [1, n - 1]; the sign test is separate because a negative value
    // would pass the comparison with n.
    if (ecc_negative(&sig[i]) || bigval_is_zero(&sig[i]) != 0 || bigval_compare(&sig[i], &ecc_p256_n) >= 0) {
      return 1;
    }
  }
  sekra_p256_num_t en;
  sekra_p256_point_t q;
  sekra_p256_sig_t s;
  ecc_to_num(&en, e);
  ecc_to_point(&q, Q);
  ecc_to_num(&s.r, &sig[0]);
  ecc_to_num(&s.s, &sig[1]);
  // The engine also refuses a public key off the curve.
  return sekra_p256_ecdsa_verify(&en, &q, &s) == 1 ? 0 : 1;
}

int32_t ECC_flip_random_bit(uint8_t *buf, uint32_t len) {
  if (buf == nullptr || len == 0) return 16;
  uint8_t rnd[16];
  if (zazez_prng_getdata(rnd, sizeof rnd) != sizeof rnd) return 1;
  uint64_t idx = 0, bit = 0;
  std::memcpy(&idx, rnd, 8);
  std::memcpy(&bit, rnd + 8, 8);
  // Eight random bytes choose the byte and eight more the bit. With len 64, idx = 70 and bit = 13
  // pick byte 6 and mask 1 << 5 = 0x20.
  buf[idx % len] ^= static_cast<uint8_t>(1u << (bit & 7u));
  return 0;
}
