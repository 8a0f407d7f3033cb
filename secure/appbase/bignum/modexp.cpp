// Record-level modular exponentiations: a public one for public exponents
// and self-tests, and a private one whose base is blinded and whose
// exponent is walked by a fixed window with a masked table read.
#include <cstring>

#include "secure/appbase/bignum/bn.h"
#include "secure/appbase/bignum/mont64.h"
#include "secure/appbase/runtime/app_ctx.h"
#include "secure/appbase/symmetric/crypto_mem.h"

namespace {

// Common checks: records valid, n odd and of at least 2 words. The top
// word of n may be small: any odd modulus works with the 64-bit engine.
bool modulus_ok(const sekra_bn_t* n) {
  return sekra_bn_valid(n) && (n->words[0] & 1u) != 0 && sekra_bn_num_bytes(n) > 4;
}

// Limbs of the value itself (leading zero words of the record skipped).
int value_limbs(const sekra_bn_t* bn) { return (sekra_bn_num_bytes(bn) + 7) / 8; }

struct Limbs {
  uint64_t v[kMont64Limbs];
};

}  // namespace

int32_t sekra_bn_exptmod_public(sekra_bn_t* y, const sekra_bn_t* x, const sekra_bn_t* e,
                                const sekra_bn_t* n) {
  if (!sekra_bn_valid(y) || !sekra_bn_valid(x) || !sekra_bn_valid(e) || !modulus_ok(n)) {
    return SEKRA_BN_FAIL;
  }
  const int limbs = value_limbs(n);
  if (sekra_bn_num_bytes(x) > sekra_bn_num_bytes(n)) return SEKRA_BN_FAIL;
  sekra_mont64_t* ctx = static_cast<sekra_mont64_t*>(sekra_malloc(sizeof(sekra_mont64_t)));
  if (ctx == nullptr) return SEKRA_BN_NO_MEMORY;
  int32_t result = SEKRA_BN_OK;
  Limbs nl, xl, el, yl;
  sekra_bn_to_limbs(nl.v, limbs, n);
  sekra_bn_to_limbs(xl.v, limbs, x);
  const int e_limbs = value_limbs(e) == 0 ? 1 : value_limbs(e);
  sekra_bn_to_limbs(el.v, e_limbs, e);
  if (sekra_mont64_setup(ctx, nl.v, limbs) != 0) {
    result = SEKRA_BN_FAIL;
  } else {
    // x must lie below n.
    uint64_t diff[kMont64Limbs];
    if (sekra_limbs_sub(diff, xl.v, nl.v, ctx->n) == 0) result = SEKRA_BN_FAIL;
  }
  if (result == SEKRA_BN_OK) {
    sekra_mont64_exp_public(yl.v, xl.v, el.v, e_limbs, ctx);
    const int32_t used = n->used;
    sekra_limbs_to_bn(y, yl.v, ctx->n);
    y->used = used;
  }
  sekra_crypto_memset(ctx, 0, sizeof(sekra_mont64_t));
  sekra_free(ctx);
  return result;
}

int32_t sekra_bn_exptmod_private(sekra_bn_t* y, const sekra_bn_t* x, const sekra_bn_t* d,
                                 const sekra_bn_t* n) {
  if (!sekra_bn_valid(y) || !sekra_bn_valid(x) || !sekra_bn_valid(d) || !modulus_ok(n)) {
    return SEKRA_BN_FAIL;
  }
  // x must lie below n, as for the public exponentiation: reduced instead,
  // a ciphertext with n added would decrypt as the original.
  if (sekra_bn_cmp_mag(x, n) >= 0) return SEKRA_BN_FAIL;
  // Blinding: a and b random, b odd with its top bit set; the exponentiation
  // runs on x' = x + n*a modulo N = n*b, which is congruent to x modulo n.
  uint64_t ab[2];
  if (sekra_random_bytes(ab, sizeof ab) != sizeof ab) return SEKRA_BN_FAIL;
  ab[1] |= 0x8000000000000001ULL;
  const int limbs = value_limbs(n);
  const int big = limbs + 1;
  sekra_mont64_t* ctx = static_cast<sekra_mont64_t*>(sekra_malloc(sizeof(sekra_mont64_t)));
  if (ctx == nullptr) return SEKRA_BN_FAIL;
  Limbs nl, bigN, xl, xb, dl, yl;
  uint64_t wide[2 * kMont64Limbs + 2];
  sekra_bn_to_limbs(nl.v, limbs, n);
  sekra_limbs_mul(bigN.v, nl.v, limbs, &ab[1], 1);
  // x (below n) in limbs of N's size.
  const int x_limbs = value_limbs(x) < 1 ? 1 : value_limbs(x);
  std::memset(wide, 0, sizeof wide);
  sekra_bn_to_limbs(wide, x_limbs, x);
  sekra_limbs_mod(xl.v, wide, x_limbs, bigN.v, big);
  sekra_limbs_mul(wide, nl.v, limbs, &ab[0], 1);  // n*a, limbs + 1 limbs
  wide[big] = sekra_limbs_add(wide, wide, xl.v, big);
  sekra_limbs_mod(xb.v, wide, big + 1, bigN.v, big);
  const int d_limbs = value_limbs(d) < 1 ? 1 : value_limbs(d);
  sekra_bn_to_limbs(dl.v, d_limbs, d);
  int32_t result = SEKRA_BN_OK;
  if (sekra_mont64_setup(ctx, bigN.v, big) != 0 || ctx->n != big) {
    result = SEKRA_BN_FAIL;
  } else {
    // The exponent is walked over all bits of the modulus's size, so its
    // own length does not show.
    Limbs dfix;
    std::memset(dfix.v, 0, sizeof dfix.v);
    std::memcpy(dfix.v, dl.v, static_cast<size_t>(d_limbs) * 8);
    const int e_limbs = d_limbs > limbs ? d_limbs : limbs;
    sekra_mont64_exp_secret(yl.v, xb.v, dfix.v, e_limbs, ctx);
    sekra_crypto_memset(&dfix, 0, sizeof dfix);
    Limbs r;
    sekra_limbs_mod(r.v, yl.v, big, nl.v, limbs);
    sekra_limbs_to_bn(y, r.v, limbs);
    y->used = n->used;
    sekra_crypto_memset(&r, 0, sizeof r);
  }
  sekra_crypto_memset(ctx, 0, sizeof(sekra_mont64_t));
  sekra_free(ctx);
  sekra_crypto_memset(&xl, 0, sizeof xl);
  sekra_crypto_memset(&xb, 0, sizeof xb);
  sekra_crypto_memset(&dl, 0, sizeof dl);
  sekra_crypto_memset(&yl, 0, sizeof yl);
  sekra_crypto_memset(wide, 0, sizeof wide);
  sekra_crypto_memset(ab, 0, sizeof ab);
  return result;
}
