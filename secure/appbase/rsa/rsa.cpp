// RSA operations: argument checks, padding, and the raw exponentiation.
// Private operations use the CRT values when the key carries them (with
// blinded exponents, a fixed-window exponentiation and a check of the result
// against the public exponent), otherwise the blinded exponentiation of the
// whole modulus.
#include <cstring>

#include "secure/appbase/bignum/mont52.h"
#include "secure/appbase/bignum/mont64.h"
#include "secure/appbase/rsa/rsa.h"
#include "secure/appbase/runtime/app_ctx.h"
#include "secure/appbase/symmetric/crypto_mem.h"
#include "secure/appbase/symmetric/hash.h"

namespace {

// Turns digests, messages and ciphertexts into RSA blocks and back. For the padded types, sign and
// encrypt build a block of k bytes, k being the byte length of n, and hand it to sekra_rsa_raw;
// verify and decrypt call sekra_rsa_raw first and then check or strip the padding. sekra_rsa_raw
// picks the exponentiation from its mode and the key's values, and on success returns exactly k
// bytes, which the padding code relies on. With CRT values the work runs in a fixed order: prepare
// each prime, exponentiate, recombine. Keys are only read, and scratch memory belongs to a single
// call.
bool key_n_ok(const sekra_rsa_key_t* key) { return key != nullptr && sekra_bn_valid(key->n); }

// Exact bit length of a record's value.
uint32_t bit_length(const sekra_bn_t* bn) {
  // The top byte is taken from its 32-bit word and widened to 32 bits for the leading-zero count.
  // For 257 bytes with a top byte of 1, b is 256 and the count is 31, giving 2048 + 32 - 31 = 2049
  // bits. Zero returns early because the count is undefined for 0.
  const int32_t bytes = sekra_bn_num_bytes(bn);
  if (bytes == 0) return 0;
  const int32_t b = bytes - 1;
  const uint8_t top = static_cast<uint8_t>(bn->words[b / 4] >> (8 * (b % 4)));
  return static_cast<uint32_t>(8 * b + 32 - __builtin_clz(top));
}

// A request for 0 bytes still asks for 1, so a null result can be read as an allocation failure.
uint8_t* take(uint32_t n) { return static_cast<uint8_t*>(sekra_malloc(n == 0 ? 1 : n)); }
// Null is accepted, so a failed take can be dropped like any other. With wipe set, n bytes are
// overwritten, so n must not exceed the size that was taken.
void drop(uint8_t* p, uint32_t n, bool wipe) {
  if (p == nullptr) return;
  if (wipe) sekra_crypto_memset(p, 0, n);
  sekra_free(p);
}

// Limb 0 is the least significant. A value fills only as many low limbs as its limb count says;
// the rest stay uninitialized, so each use must pass the right count.
struct Limbs {
  uint64_t v[kMont64Limbs];
};

// Rounds bytes up to 64-bit limbs: 128 bytes give 16 and 129 give 17. A zero value gives 0 limbs.
int value_limbs(const sekra_bn_t* bn) { return (sekra_bn_num_bytes(bn) + 7) / 8; }

// Decides whether the CRT path may run: all five values must be present and non-zero. Otherwise
// sekra_rsa_raw falls back to d.
bool has_crt(const sekra_rsa_key_t* key) {
  const sekra_bn_t* parts[5] = {key->p, key->q, key->dP, key->dQ, key->qInv};
  for (const sekra_bn_t* b : parts) {
    if (!sekra_bn_valid(b) || sekra_bn_num_bytes(b) == 0) return false;
  }
  // Montgomery arithmetic needs odd moduli. The limb sum may exceed that of n by one because each
  // prime is rounded up separately: two 65-byte primes take 9 + 9 limbs, while a 129-byte n takes
  // 17.
  return (key->p->words[0] & 1u) != 0 && (key->q->words[0] & 1u) != 0 &&
         value_limbs(key->p) + value_limbs(key->q) <= value_limbs(key->n) + 1;
}

// The inputs of m^d mod p: x mod p and d' = d + r*(p - 1) for a random
// 64-bit r (pl + 1 limbs), with ctx set up for p.
struct CrtHalf {
  uint64_t xr[kMont64Limbs];
  uint64_t blinded[kMont64Limbs + 2];
  // Limb count of blinded, one more than the prime's own count to hold the product with r.
  int dl;
};

// Returns false when the random bytes fall short, the modulus setup fails or the exponent has more
// limbs than the prime; h must not be used then.
bool crt_prepare(CrtHalf* h, const uint64_t* x, int x_limbs, const sekra_bn_t* p_bn,
                 const sekra_bn_t* d_bn, sekra_mont64_t* ctx) {
  const int pl = value_limbs(p_bn);
  Limbs p, d, pm1;
  uint64_t r = 0;
  if (sekra_random_bytes(&r, sizeof r) != sizeof r) return false;
  sekra_bn_to_limbs(p.v, pl, p_bn);
  if (sekra_mont64_setup(ctx, p.v, pl) != 0) return false;
  h->dl = pl + 1;
  std::memset(h->blinded, 0, sizeof h->blinded);
  sekra_bn_to_limbs(d.v, h->dl, d_bn);
  if (value_limbs(d_bn) > pl) return false;
  std::memcpy(pm1.v, p.v, static_cast<size_t>(pl) * 8);
  pm1.v[0] -= 1;  // p is odd: no borrow
  // Adding a multiple of p - 1 leaves the power mod p unchanged, by Fermat's little theorem, while
  // the exponent bits differ from call to call. The sum cannot overflow pl + 1 limbs: with B =
  // 2^64, it is at most (B - 1)(B^pl - 1) + (B^pl - 1) = B^(pl+1) - B.
  sekra_limbs_mul(h->blinded, pm1.v, pl, &r, 1);
  sekra_limbs_add(h->blinded, h->blinded, d.v, h->dl);
  sekra_limbs_mod(h->xr, x, x_limbs, p.v, pl);
  sekra_crypto_memset(&d, 0, sizeof d);
  sekra_crypto_memset(&r, 0, sizeof r);
  return true;
}

// m1 = x^dP mod p and m2 = x^dQ mod q; both at once where the processor's
// 52-bit path takes them together (p and q of one limb count).
bool crt_halves(uint64_t* m1, uint64_t* m2, const uint64_t* x, int x_limbs,
                const sekra_rsa_key_t* key, sekra_mont64_t* ctx) {
  // The second prepare is skipped if the first fails, and m1 and m2 are then left unwritten. ctx
  // must point at two contexts: the first serves p, the second q.
  CrtHalf hp, hq;
  bool ok = crt_prepare(&hp, x, x_limbs, key->p, key->dP, &ctx[0]) &&
            crt_prepare(&hq, x, x_limbs, key->q, key->dQ, &ctx[1]);
  // The paired routine takes a single exponent length, so it is tried only when both halves have
  // the same one. A non-zero return from it leads to the two separate exponentiations below, which
  // write both results.
  if (ok && (hp.dl != hq.dl ||
             sekra_mont52_exp_secret2(m1, hp.xr, hp.blinded, &ctx[0], m2, hq.xr, hq.blinded,
                                      &ctx[1], hp.dl) != 0)) {
    sekra_mont64_exp_secret(m1, hp.xr, hp.blinded, hp.dl, &ctx[0]);
    sekra_mont64_exp_secret(m2, hq.xr, hq.blinded, hq.dl, &ctx[1]);
  }
  sekra_crypto_memset(&hp, 0, sizeof hp);
  sekra_crypto_memset(&hq, 0, sizeof hq);
  return ok;
}

// y = x^d mod n by the CRT; x below n. 0 or 1.
int32_t private_crt(const sekra_rsa_key_t* key, const sekra_bn_t* x, sekra_bn_t* y) {
  // Recombines with h = qInv * (m1 - m2) mod p and y = m2 + h * q. With p = 5, q = 3, qInv = 2 and
  // a result of 5: m1 = 0, m2 = 2, the difference -2 becomes 3, h = 6 mod 5 = 1, and y = 2 + 3 =
  // 5.
  const int nl = value_limbs(key->n);
  const int pl = value_limbs(key->p), ql = value_limbs(key->q);
  // One context for each prime.
  sekra_mont64_t* ctx =
      static_cast<sekra_mont64_t*>(sekra_malloc(2 * sizeof(sekra_mont64_t)));
  if (ctx == nullptr) return SEKRA_BN_NO_MEMORY;
  Limbs xl, m1, m2, m2p, qinv, h, q;
  uint64_t prod[2 * kMont64Limbs + 2] = {};
  sekra_bn_to_limbs(xl.v, nl, x);
  const bool ok = crt_halves(m1.v, m2.v, xl.v, nl, key, ctx);
  if (ok) {
    // h = qInv * (m1 - m2) mod p, in the p context.
    Limbs p;
    sekra_bn_to_limbs(p.v, pl, key->p);
    sekra_mont64_setup(ctx, p.v, pl);
    // m2 is only known to be below q, which may be larger than p. Reducing it first keeps the
    // difference above -p, so a single addition of p is enough to correct it.
    sekra_limbs_mod(m2p.v, m2.v, ql, p.v, pl);
    const int qi_limbs = value_limbs(key->qInv) < 1 ? 1 : value_limbs(key->qInv);
    Limbs qi_raw;
    sekra_bn_to_limbs(qi_raw.v, qi_limbs, key->qInv);
    sekra_limbs_mod(qinv.v, qi_raw.v, qi_limbs, p.v, pl);
    Limbs diff, fix;
    const uint64_t borrow = sekra_limbs_sub(diff.v, m1.v, m2p.v, pl);
    // A borrow of 1 turns into all ones and 0 into all zeros, so p or zero is added without a
    // branch on secret data. The carry out of that addition cancels the borrow and is ignored.
    const uint64_t mask = 0 - borrow;
    for (int i = 0; i < pl; ++i) fix.v[i] = p.v[i] & mask;
    sekra_limbs_add(diff.v, diff.v, fix.v, pl);
    // One Montgomery product leaves a stray factor 1/R; the second, with rr, removes it, so h ends
    // up as an ordinary residue below p.
    sekra_mont64_mul(h.v, diff.v, qinv.v, ctx);  // diff * qInv / R
    sekra_mont64_mul(h.v, h.v, ctx->rr, ctx);    // * R
    sekra_bn_to_limbs(q.v, ql, key->q);
    // Since h is at most p - 1 and m2 at most q - 1, h * q + m2 is at most p * q - 1, so the sum
    // needs no final reduction.
    sekra_limbs_mul(prod, h.v, pl, q.v, ql);
    Limbs m2w;
    // The addition runs over pl + ql limbs but m2 has only ql, so it is widened with zeros first.
    std::memset(m2w.v, 0, sizeof m2w.v);
    std::memcpy(m2w.v, m2.v, static_cast<size_t>(ql) * 8);
    sekra_limbs_add(prod, prod, m2w.v, pl + ql);
    sekra_limbs_to_bn(y, prod, pl + ql < kMont64Limbs ? pl + ql : kMont64Limbs);
    sekra_crypto_memset(&diff, 0, sizeof diff);
    sekra_crypto_memset(&qi_raw, 0, sizeof qi_raw);
  }
  sekra_crypto_memset(ctx, 0, 2 * sizeof(sekra_mont64_t));
  sekra_free(ctx);
  sekra_crypto_memset(&m1, 0, sizeof m1);
  sekra_crypto_memset(&m2, 0, sizeof m2);
  sekra_crypto_memset(&m2p, 0, sizeof m2p);
  sekra_crypto_memset(&qinv, 0, sizeof qinv);
  sekra_crypto_memset(&h, 0, sizeof h);
  sekra_crypto_memset(prod, 0, sizeof prod);
  return ok ? SEKRA_BN_OK : SEKRA_BN_FAIL;
}

}  // namespace

// Computes data^e mod n for mode 0 and data^d mod n for mode 1, with no padding. On success out
// holds exactly k bytes and *capacity is set to k.
int32_t sekra_rsa_raw(const sekra_rsa_key_t* key, const uint8_t* data, uint32_t data_length,
                      uint8_t* out, uint32_t* capacity, uint32_t mode) {
  if (data == nullptr || out == nullptr || capacity == nullptr || key == nullptr || mode > 1 ||
      key->kind > 2) {
    return SEKRA_BN_BAD_ARG;
  }
  // Mode 0 goes only with a public key and mode 1 only with the two private kinds; the pair kinds
  // 3 and 4 were already refused above.
  if ((mode == 0) != (key->kind == SEKRA_RSA_KIND_PUBLIC)) return SEKRA_BN_BAD_ARG;
  if (!sekra_bn_valid(key->n)) return SEKRA_BN_BAD_ARG;
  // With usable CRT values d is not needed, so a key without it is still accepted. Without them, d
  // must be valid.
  const bool crt = mode == 1 && has_crt(key);
  if (mode == 0 && !sekra_bn_valid(key->e)) return SEKRA_BN_BAD_ARG;
  if (mode == 1 && !crt && !sekra_bn_valid(key->d)) return SEKRA_BN_BAD_ARG;
  sekra_bn_t* x = nullptr;
  sekra_bn_t* y = nullptr;
  int32_t result = sekra_bn_alloc(&x);
  if (result == 0) result = sekra_bn_alloc(&y);
  if (result == 0) result = sekra_bn_from_bytes(x, data, data_length);
  if (result == 0) {
    // Counts 32-bit words over the whole input, leading zero bytes included: 5 bytes give 2 words.
    x->used = static_cast<int32_t>((data_length + 3) / 4);
    const uint32_t k = static_cast<uint32_t>(sekra_bn_num_bytes(key->n));
    // The representative must lie below n in both directions.
    if (sekra_bn_cmp_mag(x, key->n) >= 0) {
      result = SEKRA_BN_FAIL;
    } else if (mode == 0) {
      result = sekra_bn_exptmod_public(y, x, key->e, key->n);
    } else if (crt) {
      result = private_crt(key, x, y);
      // A fault in either half would let the result factor n: check it
      // against the public exponent when the key has one.
      if (result == 0 && sekra_bn_valid(key->e) && sekra_bn_num_bytes(key->e) != 0) {
        sekra_bn_t* back = nullptr;
        result = sekra_bn_alloc(&back);
        // The tests run in order: y must be below n, then y^e mod n is computed, then it must
        // equal x. A failure at any point turns the result into an error, so y is not copied to
        // out.
        if (result == 0 && (sekra_bn_cmp_mag(y, key->n) >= 0 ||
                            sekra_bn_exptmod_public(back, y, key->e, key->n) != 0 ||
                            sekra_bn_cmp_mag(back, x) != 0)) {
          result = SEKRA_BN_FAIL;
        }
        sekra_bn_free(back);
      }
    } else {
      result = sekra_bn_exptmod_private(y, x, key->d, key->n);
    }
    if (result == 0) {
      // A buffer that is too small gets the needed size back in *capacity, but only after the
      // exponentiation has run.
      if (k > *capacity) {
        *capacity = k;
        result = SEKRA_BN_RANGE;
      } else if (!sekra_bn_valid(y)) {
        result = SEKRA_BN_RANGE;
      } else if (static_cast<uint32_t>(sekra_bn_num_bytes(y)) > k) {
        result = SEKRA_BN_FAIL;
      } else {
        *capacity = k;
        // Leading zero bytes of y must be kept for the padding checks. If k is 256 and y has 254
        // bytes, out starts with two zeros and y is written from out + 2.
        std::memset(out, 0, k);
        const int32_t yb = sekra_bn_num_bytes(y);
        result = sekra_bn_to_bytes(y, out + (k - static_cast<uint32_t>(yb)), &yb);
      }
    }
  }
  sekra_bn_free(x);  // wipes
  sekra_bn_free(y);
  return result;
}

// Null arguments and an invalid n give SEKRA_BN_BAD_ARG; later failures are all reported as
// SEKRA_BN_FAIL. The key must be of a private kind, as sekra_rsa_raw runs in mode 1.
int32_t sekra_rsa_sign(const sekra_rsa_key_t* key, uint32_t type,
                       const sekra_rsa_pss_params_t* pss, uint32_t hash_id, const uint8_t* data,
                       uint32_t data_length, uint8_t* out, uint32_t* capacity) {
  if ((type == SEKRA_RSA_PAD_NONE && data == nullptr) || out == nullptr || capacity == nullptr ||
      !key_n_ok(key)) {
    return SEKRA_BN_BAD_ARG;
  }
  if (type != 1 && type != 4 && type != 5 && type != 6) return SEKRA_BN_FAIL;
  const uint32_t k = static_cast<uint32_t>(sekra_bn_num_bytes(key->n));
  // Unlike encrypt, a short buffer is refused here without writing the needed size to *capacity.
  if (k > *capacity || k == 0) return SEKRA_BN_FAIL;
  uint8_t* block = take(k);
  if (block == nullptr) return SEKRA_BN_FAIL;
  int32_t result = 0;
  uint32_t block_len = k;
  if (type == SEKRA_RSA_PAD_PKCS1_SIGN) {
    int32_t cap = static_cast<int32_t>(k);
    result = sekra_rsa_pkcs1_encode(data, data_length, 1, 8 * k, hash_id, block, &cap);
  } else if (type == SEKRA_RSA_PAD_NONE) {
    // Unpadded data goes straight to the exponentiation and the result straight to out; the
    // scratch block is not used.
    result = sekra_rsa_raw(key, data, data_length, out, capacity, 1);
    drop(block, k, false);
    return result == 0 ? 0 : SEKRA_BN_FAIL;
  } else if (pss == nullptr || pss->hash_id < 0) {
    result = SEKRA_BN_FAIL;
  } else {
    // The encoded message has emBits = modBits - 1; for a modulus of 8j + 1
    // bits it is one byte shorter than n and leads with a zero byte.
    const uint32_t bits = bit_length(key->n);
    // For 2048 bits em_len is 2054 / 8 = 256, equal to k, and encoding starts at block. For 2049
    // bits k is 257 but em_len is 2055 / 8 = 256, so encoding starts at block + 1, after the zero
    // byte.
    const uint32_t em_len = (bits - 1 + 7) / 8;
    block[0] = 0;
    uint64_t cap = em_len;
    result = sekra_rsa_pss_encode(data, data_length, pss->salt_length, bits,
                                  static_cast<uint32_t>(pss->hash_id), block + (k - em_len), &cap);
  }
  if (result == 0) result = sekra_rsa_raw(key, block, block_len, out, capacity, 1);
  drop(block, k, false);
  return result == 0 ? 0 : SEKRA_BN_FAIL;
}

// Returns 0 only when the signature matches. The key must be of the public kind, since
// sekra_rsa_raw runs in mode 0.
int32_t sekra_rsa_verify(const sekra_rsa_key_t* key, uint32_t type,
                         const sekra_rsa_pss_params_t* pss, uint32_t hash_id,
                         const uint8_t* message, uint32_t message_length, const uint8_t* signature,
                         uint32_t signature_length) {
  if (signature == nullptr || (type == SEKRA_RSA_PAD_NONE && message == nullptr) ||
      !key_n_ok(key)) {
    return SEKRA_BN_BAD_ARG;
  }
  if (type != 1 && type != 4 && type != 5 && type != 6) return SEKRA_BN_FAIL;
  const uint32_t k = static_cast<uint32_t>(sekra_bn_num_bytes(key->n));
  if (type != SEKRA_RSA_PAD_NONE && signature_length != k) return SEKRA_BN_FAIL;
  // Type 5 compares the message with the start of the recovered block: a
  // longer message would be compared past its end.
  if (type == SEKRA_RSA_PAD_NONE && message_length > signature_length) return SEKRA_BN_FAIL;
  if (signature_length == 0) return SEKRA_BN_FAIL;
  uint8_t* block = take(signature_length);
  if (block == nullptr) return SEKRA_BN_FAIL;
  uint32_t got = signature_length;
  int32_t result = sekra_rsa_raw(key, signature, signature_length, block, &got, 0);
  // This also holds unpadded signatures to k bytes. With k = 256, a 257-byte one comes back with
  // got = 256 and fails here, while a 255-byte one offers too little room and is refused by
  // sekra_rsa_raw.
  if (result != 0 || got != signature_length) result = SEKRA_BN_FAIL;
  if (result == 0) {
    if (type == SEKRA_RSA_PAD_PKCS1_SIGN) {
      // The expected block is rebuilt from the message and compared whole, so no padding has to be
      // parsed and any differing byte fails.
      uint8_t* want = take(k);
      int32_t cap = static_cast<int32_t>(k);
      if (want == nullptr ||
          sekra_rsa_pkcs1_encode(message, message_length, 1, 8 * k, hash_id, want, &cap) != 0 ||
          sekra_crypto_memcmp_ct(want, block, k) != 0) {
        result = SEKRA_BN_FAIL;
      }
      drop(want, k, false);
    } else if (type == SEKRA_RSA_PAD_NONE) {
      if (sekra_crypto_memcmp_ct(message, block, message_length) != 0) result = SEKRA_BN_FAIL;
    } else if (pss == nullptr || pss->hash_id < 0) {
      result = SEKRA_BN_FAIL;
    } else {
      const uint32_t bits = bit_length(key->n);
      const uint32_t em_len = (bits - 1 + 7) / 8;
      const uint32_t skip = k - em_len;  // a leading zero byte when em_len < k
      // The byte before the encoded message lies outside what the PSS check sees, so it must be
      // tested here.
      if (skip != 0 && block[0] != 0) {
        result = SEKRA_BN_FAIL;
      } else {
        const uint32_t id = static_cast<uint32_t>(pss->hash_id);
        const int32_t r =
            type == SEKRA_RSA_PAD_PSS
                ? sekra_rsa_pss_verify(message, message_length, block + skip, em_len,
                                       pss->salt_length, bits, id)
                : sekra_rsa_pss_verify_any_salt(message, message_length, block + skip, em_len,
                                                bits, id);
        if (r != 0) result = SEKRA_BN_FAIL;
      }
    }
  }
  drop(block, signature_length, false);
  return result;
}

int32_t sekra_rsa_encrypt(const sekra_rsa_key_t* key, uint32_t type,
                          const sekra_rsa_oaep_params_t* oaep, const uint8_t* data,
                          uint32_t data_length, uint8_t* out, uint32_t* capacity) {
  if ((type == SEKRA_RSA_PAD_NONE && data == nullptr) || out == nullptr || capacity == nullptr ||
      !key_n_ok(key)) {
    return SEKRA_BN_BAD_ARG;
  }
  if (type != 2 && type != 3 && type != 5) return SEKRA_BN_FAIL;
  const uint32_t k = static_cast<uint32_t>(sekra_bn_num_bytes(key->n));
  // Checked before any padding work, so a caller can learn the needed size from *capacity and try
  // again.
  if (k > *capacity) {
    *capacity = k;
    return SEKRA_BN_FAIL;
  }
  if (type == SEKRA_RSA_PAD_NONE && data_length != k) return SEKRA_BN_FAIL;
  // k < 11 is tested first because k - 11 is unsigned and would wrap. For k = 256 the longest
  // accepted message is 245 bytes.
  if (type != SEKRA_RSA_PAD_NONE && (k < 11 || data_length > k - 11)) return SEKRA_BN_FAIL;
  uint8_t* block = take(k);
  if (block == nullptr) return SEKRA_BN_FAIL;
  int32_t result = 0;
  if (type == SEKRA_RSA_PAD_PKCS1_ENCRYPT) {
    int32_t cap = static_cast<int32_t>(k);
    result = sekra_rsa_pkcs1_encode(data, data_length, 2, 8 * k, 0, block, &cap);
  } else if (type == SEKRA_RSA_PAD_OAEP) {
    uint64_t cap = k;
    result = oaep == nullptr ? SEKRA_BN_FAIL
                             : sekra_rsa_oaep_encode(data, data_length, oaep->label,
                                                     oaep->label_length, 8 * k, oaep->selector,
                                                     block, &cap);
  } else {
    std::memcpy(block, data, k);
  }
  if (result == 0) result = sekra_rsa_raw(key, block, k, out, capacity, 0);
  // The block holds the padded plaintext, so it is wiped on success and failure alike.
  drop(block, k, true);
  return result == 0 ? 0 : SEKRA_BN_FAIL;
}

// On failure *capacity keeps its old value, even when the output buffer is too small. The key must
// be of a private kind.
int32_t sekra_rsa_decrypt(const sekra_rsa_key_t* key, uint32_t type,
                          const sekra_rsa_oaep_params_t* oaep, const uint8_t* ciphertext,
                          uint32_t ciphertext_length, uint8_t* out, uint32_t* capacity) {
  if (ciphertext == nullptr || out == nullptr || capacity == nullptr || !key_n_ok(key)) {
    return SEKRA_BN_BAD_ARG;
  }
  if (type != 2 && type != 3 && type != 5) return SEKRA_BN_BAD_ARG;
  const uint32_t k = static_cast<uint32_t>(sekra_bn_num_bytes(key->n));
  // The ciphertext must be exactly k bytes, leading zeros included, and gets its own error code
  // otherwise.
  if (k < 11 || ciphertext_length != k) return SEKRA_RSA_BAD_LENGTH;
  uint8_t* block = take(ciphertext_length);
  if (block == nullptr) return SEKRA_BN_NO_MEMORY;
  uint32_t got = ciphertext_length;
  int32_t result = sekra_rsa_raw(key, ciphertext, ciphertext_length, block, &got, 1);
  if (result == 0) {
    if (type == SEKRA_RSA_PAD_NONE) {
      if (got > *capacity) {
        result = SEKRA_BN_BAD_ARG;
      } else {
        std::memcpy(out, block, got);
        *capacity = got;
      }
    } else if (type == SEKRA_RSA_PAD_PKCS1_ENCRYPT) {
      // The decoder takes a signed capacity; without the clamp 0xFFFFFFFF would turn into -1.
      int32_t cap = *capacity > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(*capacity);
      result = sekra_rsa_pkcs1_decode(block, got, 2, 8 * k, 0, out, &cap) == 0 ? 0 : SEKRA_BN_FAIL;
      if (result == 0) *capacity = static_cast<uint32_t>(cap);
    } else if (oaep == nullptr) {
      result = SEKRA_BN_BAD_ARG;
    } else {
      uint64_t cap = *capacity;
      const int32_t r = sekra_rsa_oaep_decode(block, got, oaep->label, oaep->label_length, 8 * k,
                                              oaep->selector, out, &cap);
      // SEKRA_BN_BAD_ARG is passed through, while every other decoder error becomes SEKRA_BN_FAIL.
      result = r == 0 ? 0 : r == SEKRA_BN_BAD_ARG ? SEKRA_BN_BAD_ARG : SEKRA_BN_FAIL;
      if (result == 0) *capacity = static_cast<uint32_t>(cap);
    }
  }
  // The recovered block contains the plaintext and is wiped whatever the outcome.
  drop(block, ciphertext_length, true);
  return result;
}
