// Modular exponentiations: a public one for public exponents and
// self-tests, and a private one whose base is blinded and whose exponent is
// walked by a fixed schedule with a masked table read. Word-array forms
// (u32 words, least significant first) carry the arithmetic; the record
// forms check the records and hand their words over.
#include <cstring>

#include "secure/appbase/bignum/bn.h"
#include "secure/appbase/bignum/mont64.h"
#include "secure/appbase/runtime/app_ctx.h"
#include "secure/appbase/symmetric/crypto_mem.h"

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "word arrays are read as limbs");

// Common checks: records valid, n odd and of at least 2 words. The top
// word of n may be small: any odd modulus works with the 64-bit engine.
bool modulus_ok(const sekra_bn_t* n) {
  return sekra_bn_valid(n) && (n->words[0] & 1u) != 0 && sekra_bn_num_bytes(n) > 4;
}

// Words of the value itself (leading zero words of the record skipped).
int32_t value_words(const sekra_bn_t* bn) { return (sekra_bn_num_bytes(bn) + 3) / 4; }

struct Limbs {
  uint64_t v[kMont64Limbs];
};

int limbs_for_words(int32_t words) { return (words + 1) / 2; }

// limbs limbs from `words` words (zero above).
void words_to_limbs(uint64_t* out, int limbs, const uint32_t* in, int32_t words) {
  std::memset(out, 0, static_cast<size_t>(limbs) * 8);
  std::memcpy(out, in, static_cast<size_t>(words) * 4);
}

// A record's significant words, zero above, in a buffer of the record's size.
struct Words {
  uint32_t w[SEKRA_BN_WORDS + 1];
};
void record_words(Words* out, const sekra_bn_t* bn, int32_t words) {
  std::memset(out->w, 0, sizeof out->w);
  std::memcpy(out->w, bn->words, static_cast<size_t>(words) * 4);
}

// y's record from n_words result words: used as n's, sign 0.
void set_result(sekra_bn_t* y, const uint32_t* words, int32_t n_words, int32_t used) {
  std::memset(y->words, 0, sizeof y->words);
  std::memcpy(y->words, words, static_cast<size_t>(n_words) * 4);
  y->used = used;
  y->sign = 0;
}

}  // namespace

int32_t sekra_rsa_exptmod_window(uint32_t* y, const uint32_t* x, const uint32_t* e,
                                 const uint32_t* n, int32_t n_words, int32_t e_words,
                                 sekra_mont64_t* workspace) {
  if (n_words < 2 || n_words > SEKRA_BN_WORDS || e_words < 1 || e_words > SEKRA_BN_WORDS ||
      (n[0] & 1u) == 0) {
    return -1;
  }
  const int limbs = limbs_for_words(n_words);
  const int e_limbs = limbs_for_words(e_words);
  Limbs nl, xl, el, yl;
  words_to_limbs(nl.v, limbs, n, n_words);
  words_to_limbs(xl.v, limbs, x, n_words);
  words_to_limbs(el.v, e_limbs, e, e_words);
  if (sekra_mont64_setup(workspace, nl.v, limbs) != 0) return -1;
  // x must lie below n.
  uint64_t diff[kMont64Limbs];
  if (sekra_limbs_sub(diff, xl.v, nl.v, workspace->n) == 0) return -1;
  sekra_mont64_exp_public(yl.v, xl.v, el.v, e_limbs, workspace);
  std::memcpy(y, yl.v, static_cast<size_t>(n_words) * 4);
  return 0;
}

int32_t sekra_rsa_exptmod_ladder(uint32_t* y, const uint32_t* x, const uint32_t* d,
                                 const uint32_t* m, int32_t m_words, int32_t d_words) {
  if (m_words < 1 || m_words > 2 * kMont64Limbs || d_words < 1 || d_words > 2 * kMont64Limbs) {
    return -1;
  }
  const int limbs = limbs_for_words(m_words);
  const int d_limbs = limbs_for_words(d_words);
  sekra_mont64_t* ctx = static_cast<sekra_mont64_t*>(sekra_malloc(sizeof(sekra_mont64_t)));
  if (ctx == nullptr) return -1;
  Limbs ml, xl, dl, yl;
  words_to_limbs(ml.v, limbs, m, m_words);
  words_to_limbs(xl.v, limbs, x, m_words);
  words_to_limbs(dl.v, d_limbs, d, d_words);
  int32_t result = 0;
  if (sekra_mont64_setup(ctx, ml.v, limbs) != 0 || ctx->n != limbs) {
    result = -1;
  } else {
    // Every bit of the d_words words costs the same operations in the same
    // order, and every table read touches all entries.
    sekra_mont64_exp_secret(yl.v, xl.v, dl.v, d_limbs, ctx);
    std::memcpy(y, yl.v, static_cast<size_t>(m_words) * 4);
  }
  sekra_crypto_memset(ctx, 0, sizeof(sekra_mont64_t));
  sekra_free(ctx);
  sekra_crypto_memset(&xl, 0, sizeof xl);
  sekra_crypto_memset(&dl, 0, sizeof dl);
  sekra_crypto_memset(&yl, 0, sizeof yl);
  return result;
}

int32_t sekra_rsa_exptmod_blinded(uint32_t* y, const uint32_t* x, const uint32_t* d,
                                  const uint32_t* n, int32_t n_words, int32_t d_words) {
  if (n_words < 2 || n_words > SEKRA_BN_WORDS || d_words < 1 || d_words > SEKRA_BN_WORDS) {
    return -1;
  }
  // Blinding: a and b random, b odd with its top bit set; the exponentiation
  // runs on x' = x + n*a modulo N = n*b, which is congruent to x modulo n.
  uint64_t ab[2];
  if (sekra_random_bytes(ab, sizeof ab) != sizeof ab) return -1;
  ab[1] |= 0x8000000000000001ULL;
  const int limbs = limbs_for_words(n_words);
  const int big = limbs + 1;
  Limbs nl, bigN, xl, xb, yl;
  uint64_t wide[2 * kMont64Limbs + 2];
  words_to_limbs(nl.v, limbs, n, n_words);
  sekra_limbs_mul(bigN.v, nl.v, limbs, &ab[1], 1);
  words_to_limbs(xl.v, big, x, n_words);  // x < n < N
  sekra_limbs_mul(wide, nl.v, limbs, &ab[0], 1);  // n*a, limbs + 1 limbs
  wide[big] = sekra_limbs_add(wide, wide, xl.v, big);
  sekra_limbs_mod(xb.v, wide, big + 1, bigN.v, big);
  // The exponent is walked over at least the modulus's size, so its own
  // length does not show.
  const int32_t dw = d_words > n_words ? d_words : n_words;
  uint32_t dfix[2 * kMont64Limbs] = {};
  std::memcpy(dfix, d, static_cast<size_t>(d_words) * 4);
  int32_t result = sekra_rsa_exptmod_ladder(reinterpret_cast<uint32_t*>(yl.v),
                                            reinterpret_cast<const uint32_t*>(xb.v), dfix,
                                            reinterpret_cast<const uint32_t*>(bigN.v), 2 * big, dw);
  if (result == 0) {
    Limbs r;
    sekra_limbs_mod(r.v, yl.v, big, nl.v, limbs);
    std::memcpy(y, r.v, static_cast<size_t>(n_words) * 4);
    sekra_crypto_memset(&r, 0, sizeof r);
  }
  sekra_crypto_memset(dfix, 0, sizeof dfix);
  sekra_crypto_memset(&xl, 0, sizeof xl);
  sekra_crypto_memset(&xb, 0, sizeof xb);
  sekra_crypto_memset(&yl, 0, sizeof yl);
  sekra_crypto_memset(wide, 0, sizeof wide);
  sekra_crypto_memset(ab, 0, sizeof ab);
  return result;
}

int32_t sekra_bn_exptmod_public(sekra_bn_t* y, const sekra_bn_t* x, const sekra_bn_t* e,
                                const sekra_bn_t* n) {
  if (!sekra_bn_valid(y) || !sekra_bn_valid(x) || !sekra_bn_valid(e) || !modulus_ok(n)) {
    return SEKRA_BN_FAIL;
  }
  if (sekra_bn_num_bytes(x) > sekra_bn_num_bytes(n)) return SEKRA_BN_FAIL;
  sekra_mont64_t* ctx = static_cast<sekra_mont64_t*>(sekra_malloc(sizeof(sekra_mont64_t)));
  if (ctx == nullptr) return SEKRA_BN_NO_MEMORY;
  const int32_t n_words = value_words(n);
  const int32_t e_words = value_words(e) == 0 ? 1 : value_words(e);
  Words xw, ew, yw;
  record_words(&xw, x, value_words(x));
  record_words(&ew, e, value_words(e));
  const int32_t r = sekra_rsa_exptmod_window(yw.w, xw.w, ew.w, n->words, n_words, e_words, ctx);
  if (r == 0) set_result(y, yw.w, n_words, n->used);
  sekra_crypto_memset(ctx, 0, sizeof(sekra_mont64_t));
  sekra_free(ctx);
  return r == 0 ? SEKRA_BN_OK : SEKRA_BN_FAIL;
}

int32_t sekra_bn_exptmod_private(sekra_bn_t* y, const sekra_bn_t* x, const sekra_bn_t* d,
                                 const sekra_bn_t* n) {
  if (!sekra_bn_valid(y) || !sekra_bn_valid(x) || !sekra_bn_valid(d) || !modulus_ok(n)) {
    return SEKRA_BN_FAIL;
  }
  // x must lie below n, as for the public exponentiation: reduced instead,
  // a ciphertext with n added would decrypt as the original.
  if (sekra_bn_cmp_mag(x, n) >= 0) return SEKRA_BN_FAIL;
  const int32_t n_words = value_words(n);
  const int32_t d_words = value_words(d) == 0 ? 1 : value_words(d);
  Words xw, dw, yw;
  record_words(&xw, x, value_words(x));
  record_words(&dw, d, value_words(d));
  const int32_t r = sekra_rsa_exptmod_blinded(yw.w, xw.w, dw.w, n->words, n_words, d_words);
  if (r == 0) set_result(y, yw.w, n_words, n->used);
  sekra_crypto_memset(&xw, 0, sizeof xw);
  sekra_crypto_memset(&dw, 0, sizeof dw);
  sekra_crypto_memset(&yw, 0, sizeof yw);
  return r == 0 ? SEKRA_BN_OK : SEKRA_BN_FAIL;
}
