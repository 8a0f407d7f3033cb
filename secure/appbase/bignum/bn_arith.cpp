// Signed arithmetic on big-number records for key generation. Temporaries
// are whole records on the stack, wiped before return.
#include <cstring>

#include "secure/appbase/bignum/bn.h"
#include "secure/appbase/symmetric/crypto_mem.h"

namespace {

int32_t used_of(const sekra_bn_t* a) { return a->used > SEKRA_BN_WORDS ? SEKRA_BN_WORDS : a->used; }

// Clears the words above used and clamps.
void finish(sekra_bn_t* c) {
  if (c->used < 0) c->used = 0;
  for (int32_t i = c->used; i < SEKRA_BN_WORDS; ++i) c->words[i] = 0;
  sekra_bn_clamp(c);
}

// RAII wipe of a stack record.
struct Temp {
  // Starts as zero with used 0, so a fresh Temp passes bad() and can be handed over as an output.
  sekra_bn_t bn{};
  ~Temp() { sekra_bn_wipe(&bn); }
};

// c takes the magnitude in m and keeps its own sign.
void store_magnitude(sekra_bn_t* c, const sekra_bn_t& m) {
  const int32_t sign = c->sign;
  *c = m;
  c->sign = sign;
  finish(c);
}

bool bad(const sekra_bn_t* a) { return a == nullptr || a->used < 0 || a->used > SEKRA_BN_WORDS; }

}  // namespace

int32_t sekra_bn_cmp_mag(const sekra_bn_t* a, const sekra_bn_t* b) {
  // Leading zero words are skipped before the lengths are compared, since used may count them: the
  // byte import leaves used at 1 for zero.
  int32_t ua = used_of(a), ub = used_of(b);
  while (ua > 0 && a->words[ua - 1] == 0) --ua;
  while (ub > 0 && b->words[ub - 1] == 0) --ub;
  if (ua != ub) return ua > ub ? 1 : -1;
  return sekra_words_cmp(a->words, b->words, ua);
}

int32_t sekra_bn_cmp_word(const sekra_bn_t* a, uint32_t w) {
  int32_t ua = used_of(a);
  while (ua > 0 && a->words[ua - 1] == 0) --ua;
  // The comparison is signed: a nonzero negative value lies below every w. Zero is settled by its
  // word count, so its sign field does not matter.
  if (ua > 0 && a->sign != 0) return -1;
  if (ua == 0) return w != 0 ? -1 : 0;
  if (ua > 1) return 1;
  return a->words[0] > w ? 1 : a->words[0] < w ? -1 : 0;
}

int32_t sekra_bn_add_mag(const sekra_bn_t* a, const sekra_bn_t* b, sekra_bn_t* c) {
  if (bad(a) || bad(b) || bad(c)) return SEKRA_BN_RANGE;
  const int32_t n = a->used > b->used ? a->used : b->used;
  uint64_t carry = 0;
  // The sum is built in a temporary, so c may be a or b, and a carry out of word 128 leaves c
  // unchanged.
  Temp t;
  for (int32_t i = 0; i < n; ++i) {
    carry += static_cast<uint64_t>(i < a->used ? a->words[i] : 0) + (i < b->used ? b->words[i] : 0);
    t.bn.words[i] = static_cast<uint32_t>(carry);
    carry >>= 32;
  }
  t.bn.used = n;
  if (carry != 0) {
    if (n >= SEKRA_BN_WORDS) return SEKRA_BN_RANGE;
    t.bn.words[n] = static_cast<uint32_t>(carry);
    t.bn.used = n + 1;
  }
  store_magnitude(c, t.bn);
  return SEKRA_BN_OK;
}

// Needs |a| >= |b|: a borrow left after the last word is dropped. The signed callers compare
// magnitudes first and swap the operands when needed.
int32_t sekra_bn_sub_mag(const sekra_bn_t* a, const sekra_bn_t* b, sekra_bn_t* c) {
  if (bad(a) || bad(b) || bad(c)) return SEKRA_BN_RANGE;
  const int32_t n = a->used > b->used ? a->used : b->used;
  int64_t borrow = 0;
  Temp t;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t d = static_cast<int64_t>(i < a->used ? a->words[i] : 0) -
                      static_cast<int64_t>(i < b->used ? b->words[i] : 0) + borrow;
    t.bn.words[i] = static_cast<uint32_t>(d);
    borrow = d < 0 ? -1 : 0;
  }
  t.bn.used = n;
  store_magnitude(c, t.bn);
  return SEKRA_BN_OK;
}

int32_t sekra_bn_add(const sekra_bn_t* a, const sekra_bn_t* b, sekra_bn_t* c) {
  if (bad(a) || bad(b) || bad(c)) return SEKRA_BN_FAIL;
  // The signs are read before c is written, because c may be the same record as a or b.
  const int32_t sa = a->sign, sb = b->sign;
  // Equal signs add the magnitudes; otherwise the smaller magnitude is taken from the larger,
  // whose sign wins: 3 + (-5) gives magnitude 2 and sign 1.
  if (sa == sb) {
    if (sekra_bn_add_mag(a, b, c) != 0) return SEKRA_BN_FAIL;
    c->sign = sa;
  } else if (sekra_bn_cmp_mag(a, b) >= 0) {
    if (sekra_bn_sub_mag(a, b, c) != 0) return SEKRA_BN_FAIL;
    c->sign = sa;
  } else {
    if (sekra_bn_sub_mag(b, a, c) != 0) return SEKRA_BN_FAIL;
    c->sign = sb;
  }
  // A sum such as -5 + 5 has just been given a's sign; clamping again returns the zero to sign 0.
  sekra_bn_clamp(c);
  return SEKRA_BN_OK;
}

int32_t sekra_bn_sub(const sekra_bn_t* a, const sekra_bn_t* b, sekra_bn_t* c) {
  if (bad(a) || bad(b) || bad(c)) return SEKRA_BN_FAIL;
  const int32_t sa = a->sign, sb = b->sign;
  if (sa != sb) {
    if (sekra_bn_add_mag(a, b, c) != 0) return SEKRA_BN_FAIL;
    c->sign = sa;
  } else if (sekra_bn_cmp_mag(a, b) >= 0) {
    if (sekra_bn_sub_mag(a, b, c) != 0) return SEKRA_BN_FAIL;
    c->sign = sa;
  } else {
    if (sekra_bn_sub_mag(b, a, c) != 0) return SEKRA_BN_FAIL;
    // Here |a| < |b| with like signs, so the result takes the opposite sign: 3 - 5 is -2 and -3 -
    // (-5) is 2.
    c->sign = sa == 0 ? 1 : 0;
  }
  sekra_bn_clamp(c);
  return SEKRA_BN_OK;
}

int32_t sekra_bn_shl_words(sekra_bn_t* a, int32_t count) {
  if (bad(a) || count < 0) return SEKRA_BN_FAIL;
  if (a->used + count > SEKRA_BN_WORDS) return SEKRA_BN_FAIL;
  if (count == 0) return SEKRA_BN_OK;
  std::memmove(a->words + count, a->words, static_cast<size_t>(a->used) * 4);
  std::memset(a->words, 0, static_cast<size_t>(count) * 4);
  a->used += count;
  return SEKRA_BN_OK;
}

int32_t sekra_bn_shr_words(sekra_bn_t* a, int32_t count) {
  if (bad(a) || count < 0) return SEKRA_BN_FAIL;
  if (count >= a->used) {
    std::memset(a, 0, sizeof(sekra_bn_t));
    return SEKRA_BN_OK;
  }
  std::memmove(a->words, a->words + count, static_cast<size_t>(a->used - count) * 4);
  std::memset(a->words + a->used - count, 0, static_cast<size_t>(count) * 4);
  a->used -= count;
  return SEKRA_BN_OK;
}

int32_t sekra_bn_shl_bits(const sekra_bn_t* a, int32_t bits, sekra_bn_t* c) {
  if (bad(c)) return SEKRA_BN_RANGE;
  if (bad(a) || bits < 0) return SEKRA_BN_FAIL;
  Temp t;
  t.bn = *a;
  if (sekra_bn_shl_words(&t.bn, bits / 32) != 0) return SEKRA_BN_FAIL;
  const int s = bits % 32;
  // A whole-word shift must skip this loop: with s = 0 the expression w >> (32 - s) would shift a
  // 32-bit word by 32, which is undefined.
  if (s != 0) {
    uint32_t carry = 0;
    for (int32_t i = 0; i < t.bn.used; ++i) {
      const uint32_t w = t.bn.words[i];
      t.bn.words[i] = (w << s) | carry;
      carry = w >> (32 - s);
    }
    if (carry != 0) {
      if (t.bn.used >= SEKRA_BN_WORDS) return SEKRA_BN_FAIL;
      t.bn.words[t.bn.used++] = carry;
    }
  }
  *c = t.bn;
  finish(c);
  return SEKRA_BN_OK;
}

int32_t sekra_bn_shr_bits(const sekra_bn_t* a, int32_t bits, sekra_bn_t* c) {
  if (bad(a) || bad(c) || bits < 0) return SEKRA_BN_FAIL;
  Temp t;
  t.bn = *a;
  sekra_bn_shr_words(&t.bn, bits / 32);
  const int s = bits % 32;
  if (s != 0) {
    for (int32_t i = 0; i < t.bn.used; ++i) {
      const uint32_t next = i + 1 < t.bn.used ? t.bn.words[i + 1] : 0;
      t.bn.words[i] = (t.bn.words[i] >> s) | (next << (32 - s));
    }
  }
  // The word shift clears the sign when it empties the record, so it is restored here and finish
  // then settles the sign of a zero result. The shift works on the magnitude, so -5 by one bit
  // gives -2.
  t.bn.sign = a->sign;
  *c = t.bn;
  finish(c);
  return SEKRA_BN_OK;
}

int32_t sekra_bn_half(const sekra_bn_t* a, sekra_bn_t* b) {
  if (bad(a) || bad(b) || a->used == 0) return SEKRA_BN_RANGE;
  return sekra_bn_shr_bits(a, 1, b);
}

int32_t sekra_bn_mul_word(const sekra_bn_t* a, uint32_t w, sekra_bn_t* c) {
  if (bad(a) || bad(c)) return SEKRA_BN_RANGE;
  Temp t;
  uint64_t carry = 0;
  for (int32_t i = 0; i < a->used; ++i) {
    // This cannot overflow: (2^32 - 1)^2 plus a carry of at most 2^32 - 1 is below 2^64.
    carry += static_cast<uint64_t>(a->words[i]) * w;
    t.bn.words[i] = static_cast<uint32_t>(carry);
    carry >>= 32;
  }
  t.bn.used = a->used;
  if (carry != 0) {
    if (a->used >= SEKRA_BN_WORDS) return SEKRA_BN_RANGE;
    t.bn.words[t.bn.used++] = static_cast<uint32_t>(carry);
  }
  t.bn.sign = a->sign;
  *c = t.bn;
  finish(c);
  return SEKRA_BN_OK;
}

int32_t sekra_bn_mul(const sekra_bn_t* a, const sekra_bn_t* b, sekra_bn_t* c) {
  if (bad(a) || bad(b) || bad(c) || a->used + b->used > 128) return SEKRA_BN_RANGE;
  Temp t;
  // The length of b comes before that of a, matching the parameter order of sekra_words_mul. The
  // product goes to a temporary, so c may be an operand.
  sekra_words_mul(t.bn.words, a->words, b->words, b->used, a->used);
  t.bn.used = a->used + b->used;
  t.bn.sign = a->sign ^ b->sign;
  *c = t.bn;
  finish(c);
  return SEKRA_BN_OK;
}

// Division truncates toward zero: the remainder has the dividend's sign, so -7 / 5 gives q = -1
// and r = -2. Either output may be null, and both are stored last, so they may be the same record
// as a or b.
int32_t sekra_bn_div(const sekra_bn_t* a, const sekra_bn_t* b, sekra_bn_t* q, sekra_bn_t* r) {
  if (bad(a) || b == nullptr || b->used < 1 || b->used > SEKRA_BN_WORDS) return SEKRA_BN_FAIL;
  // A zero divisor whose used is not 0 is a zero divisor too.
  if (sekra_bn_cmp_word(b, 0) == 0 && b->sign == 0) return SEKRA_BN_FAIL;
  Temp tq, tr;
  // sekra_words_divmod needs a nonzero top word in the divisor, so leading zero words are left out
  // of its length.
  int32_t bu = b->used;
  while (bu > 0 && b->words[bu - 1] == 0) --bu;
  if (bu == 0) return SEKRA_BN_FAIL;
  if (sekra_bn_cmp_mag(a, b) < 0) {
    tr.bn = *a;
  } else {
    if (sekra_words_divmod(tq.bn.words, tr.bn.words, a->words, a->used, b->words, bu) != 0) {
      return SEKRA_BN_FAIL;
    }
    // A 4-word dividend and a 2-word divisor give up to 3 quotient words; finish drops the top one
    // if it is zero.
    tq.bn.used = a->used - bu + 1;
    tq.bn.sign = a->sign ^ b->sign;
    tr.bn.used = bu;
    tr.bn.sign = a->sign;
  }
  finish(&tq.bn);
  finish(&tr.bn);
  if (q != nullptr) *q = tq.bn;
  if (r != nullptr) *r = tr.bn;
  return SEKRA_BN_OK;
}

int32_t sekra_bn_mod(const sekra_bn_t* a, const sekra_bn_t* b, sekra_bn_t* c) {
  Temp r;
  if (sekra_bn_div(a, b, nullptr, &r.bn) != 0) return SEKRA_BN_FAIL;
  // The truncated remainder is moved to the divisor's sign: for -7 mod 5 it is -2, and -2 + 5 = 3.
  // For a positive b this puts the result into [0, b).
  if (r.bn.used != 0 && r.bn.sign != b->sign) {
    if (sekra_bn_add(&r.bn, b, &r.bn) != 0) return SEKRA_BN_FAIL;
  }
  *c = r.bn;
  return SEKRA_BN_OK;
}

int32_t sekra_bn_gcd(const sekra_bn_t* a, const sekra_bn_t* b, sekra_bn_t* c) {
  if (bad(a) || bad(b) || bad(c)) return SEKRA_BN_FAIL;
  Temp x, y, t;
  const bool a_larger = sekra_bn_cmp_mag(a, b) >= 0;
  x.bn = a_larger ? *a : *b;
  y.bn = a_larger ? *b : *a;
  x.bn.sign = y.bn.sign = 0;
  sekra_bn_clamp(&x.bn);
  sekra_bn_clamp(&y.bn);
  // Euclid on the magnitudes: (18, 12), (12, 6), (6, 0) leaves 6. A single zero operand ends up in
  // y and gives the other one; two zeros give 0.
  while (y.bn.used != 0) {
    if (sekra_bn_div(&x.bn, &y.bn, nullptr, &t.bn) != 0) return SEKRA_BN_FAIL;
    x.bn = y.bn;
    y.bn = t.bn;
  }
  *c = x.bn;
  return SEKRA_BN_OK;
}

int32_t sekra_bn_lcm(const sekra_bn_t* a, const sekra_bn_t* b, sekra_bn_t* c) {
  Temp g, big, t;
  if (sekra_bn_gcd(a, b, &g.bn) != 0 || g.bn.used == 0) return SEKRA_BN_FAIL;
  const bool a_larger = sekra_bn_cmp_mag(a, b) >= 0;
  // Dividing before multiplying keeps the product small, as sekra_bn_mul takes at most 128 words
  // in total: for 12 and 18, 18 / 6 = 3 and 3 * 12 = 36.
  if (sekra_bn_div(a_larger ? a : b, &g.bn, &t.bn, nullptr) != 0) return SEKRA_BN_FAIL;
  t.bn.sign = 0;
  big.bn = a_larger ? *b : *a;
  big.bn.sign = 0;
  if (sekra_bn_mul(&t.bn, &big.bn, c) != 0) return SEKRA_BN_FAIL;
  return SEKRA_BN_OK;
}

namespace {

// One halving phase of the binary extended Euclid: while w is even, halve
// it and its cofactors (P, Q), first adding y to P and subtracting x from
// Q when either is odd, which keeps P*x + Q*y = w.
int32_t halve_out(sekra_bn_t* w, sekra_bn_t* P, sekra_bn_t* Q, const sekra_bn_t* x,
                  const sekra_bn_t* y) {
  int32_t rc = 0;
  while (sekra_bn_is_even(w) == 1 && w->used != 0 && rc == 0) {
    rc |= sekra_bn_shr_bits(w, 1, w);
    if (sekra_bn_is_odd(P) == 1 || sekra_bn_is_odd(Q) == 1) {
      rc |= sekra_bn_add(P, y, P);
      rc |= sekra_bn_sub(Q, x, Q);
    }
    rc |= sekra_bn_shr_bits(P, 1, P);
    rc |= sekra_bn_shr_bits(Q, 1, Q);
  }
  return rc;
}

}  // namespace

int32_t sekra_bn_invmod(const sekra_bn_t* a, const sekra_bn_t* m, sekra_bn_t* c) {
  // Binary extended Euclid: x = a mod m, y = m; u*x0 = ... kept with four
  // cofactors A, B, C, D: A*x0 + B*y0 = u, C*x0 + D*y0 = v.
  if (bad(a) || bad(m) || bad(c) || sekra_bn_cmp_word(m, 1) <= 0) return SEKRA_BN_FAIL;
  Temp x, y, u, v, A, B, C, D;
  if (sekra_bn_mod(a, m, &x.bn) != 0) return SEKRA_BN_FAIL;
  y.bn = *m;
  y.bn.sign = 0;
  sekra_bn_clamp(&y.bn);
  // Two even values share the factor 2, so there is no inverse. Past this check at least one of x
  // and y is odd, which halve_out needs to make both cofactors even.
  if (sekra_bn_is_even(&x.bn) == 1 && sekra_bn_is_even(&y.bn) == 1) return SEKRA_BN_FAIL;
  if (x.bn.used == 0) return SEKRA_BN_FAIL;
  u.bn = x.bn;
  v.bn = y.bn;
  sekra_bn_set_word(&A.bn, 1);
  sekra_bn_set_word(&B.bn, 0);
  sekra_bn_set_word(&C.bn, 0);
  sekra_bn_set_word(&D.bn, 1);
  int32_t rc = 0;
  // Each pass halves u and v until they are odd, then subtracts the smaller from the larger along
  // with its cofactors, so both identities hold. v stays nonzero, and when u reaches zero v is the
  // gcd.
  while (u.bn.used != 0 && rc == 0) {
    rc |= halve_out(&u.bn, &A.bn, &B.bn, &x.bn, &y.bn);
    rc |= halve_out(&v.bn, &C.bn, &D.bn, &x.bn, &y.bn);
    if (sekra_bn_cmp_mag(&u.bn, &v.bn) >= 0) {
      rc |= sekra_bn_sub(&u.bn, &v.bn, &u.bn);
      rc |= sekra_bn_sub(&A.bn, &C.bn, &A.bn);
      rc |= sekra_bn_sub(&B.bn, &D.bn, &B.bn);
    } else {
      rc |= sekra_bn_sub(&v.bn, &u.bn, &v.bn);
      rc |= sekra_bn_sub(&C.bn, &A.bn, &C.bn);
      rc |= sekra_bn_sub(&D.bn, &B.bn, &D.bn);
    }
  }
  if (rc != 0 || sekra_bn_cmp_word(&v.bn, 1) != 0) return SEKRA_BN_FAIL;
  // C*x = 1 mod m: bring C into [0, m).
  while (C.bn.sign != 0 && C.bn.used != 0) {
    if (sekra_bn_add(&C.bn, &y.bn, &C.bn) != 0) return SEKRA_BN_FAIL;
  }
  while (sekra_bn_cmp_mag(&C.bn, &y.bn) >= 0) {
    if (sekra_bn_sub(&C.bn, &y.bn, &C.bn) != 0) return SEKRA_BN_FAIL;
  }
  *c = C.bn;
  return SEKRA_BN_OK;
}

int32_t sekra_bn_invmod_odd(const sekra_bn_t* a, const sekra_bn_t* m, sekra_bn_t* c) {
  if (bad(a) || bad(m) || bad(c)) return SEKRA_BN_FAIL;
  if (sekra_bn_is_odd(m) != 1) return sekra_bn_invmod(a, m, c);
  if (sekra_bn_cmp_word(m, 1) <= 0 && m->sign == 0) return SEKRA_BN_FAIL;
  // Binary inversion for an odd modulus: with y odd, one cofactor per
  // value suffices (x1*x = u, x2*x = v modulo y), and halving an odd
  // cofactor first adds y.
  Temp x, y, u, v, x1, x2;
  y.bn = *m;
  y.bn.sign = 0;
  sekra_bn_clamp(&y.bn);
  if (sekra_bn_cmp_word(&y.bn, 1) <= 0) return SEKRA_BN_FAIL;
  if (sekra_bn_mod(a, &y.bn, &x.bn) != 0 || x.bn.used == 0) return SEKRA_BN_FAIL;
  u.bn = x.bn;
  v.bn = y.bn;
  sekra_bn_set_word(&x1.bn, 1);
  sekra_bn_set_word(&x2.bn, 0);
  int32_t rc = 0;
  auto halve = [&](sekra_bn_t* w, sekra_bn_t* k) {
    while (rc == 0 && w->used != 0 && sekra_bn_is_even(w) == 1) {
      rc |= sekra_bn_shr_bits(w, 1, w);
      // For odd k, k + y is even and has the same residue: with y = 7, k = 3 becomes 10, then 5,
      // and 2 * 5 = 3 mod 7.
      if (sekra_bn_is_odd(k) == 1) rc |= sekra_bn_add(k, &y.bn, k);
      rc |= sekra_bn_shr_bits(k, 1, k);
    }
  };
  // For 3 mod 7, v goes 7, 4, 2, 1 while x2 goes 0, -1, 3, 5; the loop ends with v = 1, and 3 * 5
  // = 15 = 1 mod 7.
  while (rc == 0 && sekra_bn_cmp_word(&u.bn, 1) != 0 && sekra_bn_cmp_word(&v.bn, 1) != 0) {
    // A common factor drives one value to zero: no inverse.
    if (u.bn.used == 0 || v.bn.used == 0) return SEKRA_BN_FAIL;
    halve(&u.bn, &x1.bn);
    halve(&v.bn, &x2.bn);
    if (sekra_bn_cmp_mag(&u.bn, &v.bn) >= 0) {
      rc |= sekra_bn_sub(&u.bn, &v.bn, &u.bn);
      rc |= sekra_bn_sub(&x1.bn, &x2.bn, &x1.bn);
    } else {
      rc |= sekra_bn_sub(&v.bn, &u.bn, &v.bn);
      rc |= sekra_bn_sub(&x2.bn, &x1.bn, &x2.bn);
    }
  }
  if (rc != 0) return SEKRA_BN_FAIL;
  // The cofactor of the value that reached 1 is the inverse; it may be negative or above y, and
  // the final mod brings it into range.
  const sekra_bn_t* r = sekra_bn_cmp_word(&u.bn, 1) == 0 ? &x1.bn : &x2.bn;
  return sekra_bn_mod(r, &y.bn, c) == 0 ? SEKRA_BN_OK : SEKRA_BN_FAIL;
}

int32_t sekra_bn_mod_sub_one(sekra_bn_t* out, const sekra_bn_t* d, const sekra_bn_t* p) {
  if (bad(out) || bad(d) || bad(p)) return SEKRA_BN_FAIL;
  Temp pm1, one;
  sekra_bn_set_word(&one.bn, 1);
  // For d = 17 and p = 11 the result is 17 mod 10 = 7. With p = 1 the divisor becomes zero and the
  // division fails.
  if (sekra_bn_sub(p, &one.bn, &pm1.bn) != 0) return SEKRA_BN_FAIL;
  return sekra_bn_mod(d, &pm1.bn, out) == 0 ? SEKRA_BN_OK : SEKRA_BN_FAIL;
}

// Zero is even. A null record or a negative used gives 0 both here and in sekra_bn_is_odd, so a 0
// from one test does not imply a 1 from the other.
int32_t sekra_bn_is_even(const sekra_bn_t* a) {
  if (a == nullptr || a->used < 0) return 0;
  return (a->used == 0 || (a->words[0] & 1u) == 0) ? 1 : 0;
}

int32_t sekra_bn_is_odd(const sekra_bn_t* a) {
  if (a == nullptr || a->used < 0) return 0;
  return (a->used != 0 && (a->words[0] & 1u) != 0) ? 1 : 0;
}
