// EME-OAEP, EMSA-PSS and MGF1 (RFC 8017) over the hash service.
#include <cstring>

#include "secure/appbase/bignum/wipe.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/crypto/pk/ce_rsa.h"
#include "secure/kernel/crypto/pk/ce_rsa_internal.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"

namespace {

// Builds and checks the randomised RSA encodings, OAEP for encryption and PSS for signatures, both
// masked with MGF1. Encoders lay out a data block, fetch random bytes from the kernel generator,
// and XOR the block with a mask hashed from a seed or digest; decoders regenerate the mask and
// check the layout. Work happens in stack buffers sized by this constant, so each entry point
// bounds the encoded length before filling them. The two PSS verifiers share a precheck and a
// common tail, and the precheck must come first because the tail trusts the lengths it is given.
constexpr uint32_t kPadMaxK = CE_BN_MAX_BYTES;

// Digest length in bytes by hash id. Ids 0, 1 and anything above 7 give 0, so callers check the id
// range before using the result in length arithmetic.
uint32_t cepad_hlen(uint32_t id) {
  static const uint8_t kLen[8] = {0, 0, 20, 32, 28, 48, 64, 16};
  return id < 8 ? kLen[id] : 0;
}

// The digests of the empty string, by hash id 2..7.
const uint8_t *cepad_empty_digest(uint32_t id) {
  static const uint8_t kSha1[20] = {0xda, 0x39, 0xa3, 0xee, 0x5e, 0x6b, 0x4b, 0x0d, 0x32, 0x55,
                                    0xbf, 0xef, 0x95, 0x60, 0x18, 0x90, 0xaf, 0xd8, 0x07, 0x09};
  static const uint8_t kSha256[32] = {0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14, 0x9a, 0xfb, 0xf4,
                                      0xc8, 0x99, 0x6f, 0xb9, 0x24, 0x27, 0xae, 0x41, 0xe4, 0x64, 0x9b,
                                      0x93, 0x4c, 0xa4, 0x95, 0x99, 0x1b, 0x78, 0x52, 0xb8, 0x55};
  static const uint8_t kSha224[28] = {0xd1, 0x4a, 0x02, 0x8c, 0x2a, 0x3a, 0x2b, 0xc9, 0x47, 0x61,
                                      0x02, 0xbb, 0x28, 0x82, 0x34, 0xc4, 0x15, 0xa2, 0xb0, 0x1f,
                                      0x82, 0x8e, 0xa6, 0x2a, 0xc5, 0xb3, 0xe4, 0x2f};
  static const uint8_t kSha384[48] = {0x38, 0xb0, 0x60, 0xa7, 0x51, 0xac, 0x96, 0x38, 0x4c, 0xd9, 0x32, 0x7e,
                                      0xb1, 0xb1, 0xe3, 0x6a, 0x21, 0xfd, 0xb7, 0x11, 0x14, 0xbe, 0x07, 0x43,
                                      0x4c, 0x0c, 0xc7, 0xbf, 0x63, 0xf6, 0xe1, 0xda, 0x27, 0x4e, 0xde, 0xbf,
                                      0xe7, 0x6f, 0x65, 0xfb, 0xd5, 0x1a, 0xd2, 0xf1, 0x48, 0x98, 0xb9, 0x5b};
  static const uint8_t kSha512[64] = {
      0xcf, 0x83, 0xe1, 0x35, 0x7e, 0xef, 0xb8, 0xbd, 0xf1, 0x54, 0x28, 0x50, 0xd6, 0x6d, 0x80, 0x07,
      0xd6, 0x20, 0xe4, 0x05, 0x0b, 0x57, 0x15, 0xdc, 0x83, 0xf4, 0xa9, 0x21, 0xd3, 0x6c, 0xe9, 0xce,
      0x47, 0xd0, 0xd1, 0x3c, 0x5d, 0x85, 0xf2, 0xb0, 0xff, 0x83, 0x18, 0xd2, 0x87, 0x7e, 0xec, 0x2f,
      0x63, 0xb9, 0x31, 0xbd, 0x47, 0x41, 0x7a, 0x81, 0xa5, 0x38, 0x32, 0x7a, 0xf9, 0x27, 0xda, 0x3e};
  static const uint8_t kMd5[16] = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                   0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
  // An id outside 2..7 gives null, which cepad_label_hash would hand to memcpy, so the id must be
  // checked beforehand.
  switch (id) {
    case 2: return kSha1;
    case 3: return kSha256;
    case 4: return kSha224;
    case 5: return kSha384;
    case 6: return kSha512;
    case 7: return kMd5;
    default: return nullptr;
  }
}

// OAEP selector -> label hash and MGF1 hash.
void cepad_oaep_hashes(uint32_t selector, uint32_t *label_hash, uint32_t *mgf_hash) {
  // Selectors up to 6 name one hash for both roles. Above that, selector - 7 indexes kLabel and
  // MGF1 uses id 2: selector 8 gives label hash 3 with MGF1 hash 2. Callers must have limited the
  // selector to 2..11, or the index leaves the table.
  if (selector <= 6) {
    *label_hash = selector;
    *mgf_hash = selector;
  } else {
    static const uint8_t kLabel[5] = {7, 3, 4, 5, 6};
    *label_hash = kLabel[selector - 7];
    *mgf_hash = 2;
  }
}

// lHash: the stored empty-string digest, or the service's digest of the label.
int32_t cepad_label_hash(uint32_t id, const uint8_t *label, uint32_t label_len, uint8_t *out) {
  // Only a null label takes the stored digest, and label_len is then ignored. The other path
  // passes a capacity of 64, so out must have room for 64 bytes even when the digest is shorter.
  if (label == nullptr) {
    std::memcpy(out, cepad_empty_digest(id), cepad_hlen(id));
    return CE_BN_OK;
  }
  return zazez_hash(id, label, label_len, out, 64) == 0 ? CE_BN_OK : CE_BN_FAIL;
}

// One hash over up to three pieces through the kernel's incremental hash.
int32_t cepad_hash3(uint32_t id, const uint8_t *a, uint32_t al, const uint8_t *b, uint32_t bl,
                    const uint8_t *c, uint32_t cl, uint8_t *out) {
  // Pieces of length zero are skipped, so their pointers may be null. After the first failure no
  // further step runs, yet the context is still freed if one was created. The result is the hash
  // service's own code, with 0 meaning success.
  zazez_hash_ctx *ctx = nullptr;
  int32_t r = zazez_hash_init(id, &ctx);
  if (r == 0 && al != 0) r = zazez_hash_update(ctx, a, al);
  if (r == 0 && bl != 0) r = zazez_hash_update(ctx, b, bl);
  if (r == 0 && cl != 0) r = zazez_hash_update(ctx, c, cl);
  if (r == 0) r = zazez_hash_final(ctx, out, 64);
  if (ctx != nullptr) zazez_hash_free_ctx(ctx);
  return r;
}

// Kept out of line: inlined, GCC 12 misreads the bounds of the callers' buffers.
[[gnu::noinline]] void cepad_xor(uint8_t *dst, const uint8_t *mask, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) dst[i] ^= mask[i];
}

// All ones when x is zero, otherwise 0. For a non-zero x, either x or its negation has the top bit
// set, so the shift gives 1 and the subtraction 0; for zero the shift gives 0 and the subtraction
// wraps to 0xFFFFFFFF.
inline uint32_t cepad_zero_mask(uint32_t x) { return ((x | (0u - x)) >> 31) - 1u; }
inline uint32_t cepad_eq_mask(uint32_t a, uint32_t b) { return cepad_zero_mask(a ^ b); }

}  // namespace

// Fills mask with hash(seed || counter) for counter 0, 1, 2 and so on, cutting the last digest to
// fit. On failure the mask may be partly written, and the hash service's code is returned, so
// callers should test for non-zero rather than for one value.
int32_t ce_rsa_mgf1(uint32_t hash_id, const uint8_t *seed, uint32_t seed_len, uint8_t *mask,
                    uint32_t mask_len) {
  if (hash_id < 2 || hash_id > 7 || seed == nullptr || mask == nullptr || seed_len == 0 || mask_len == 0) {
    return CE_BN_BAD_ARG;
  }
  const uint32_t hlen = cepad_hlen(hash_id);
  uint8_t block[64];
  int32_t r = 0;
  for (uint32_t counter = 0, done = 0; done < mask_len; ++counter) {
    // The counter is hashed as four bytes, most significant first, as RFC 8017 requires; another
    // byte order would give masks that no other implementation could undo.
    const uint8_t c[4] = {static_cast<uint8_t>(counter >> 24), static_cast<uint8_t>(counter >> 16),
                          static_cast<uint8_t>(counter >> 8), static_cast<uint8_t>(counter)};
    r = cepad_hash3(hash_id, seed, seed_len, c, 4, nullptr, 0, block);
    if (r != 0) break;
    // For a 223-byte mask and a 32-byte digest, six rounds copy 32 bytes each and the seventh
    // copies the remaining 31.
    const uint32_t take = mask_len - done < hlen ? mask_len - done : hlen;
    std::memcpy(mask + done, block, take);
    done += take;
  }
  sekra_wipe(block, sizeof block);
  return r;
}

// Produces 00 || masked seed || masked DB, where DB is the label hash, zeros, a 0x01 byte and the
// message. Because the seed is drawn afresh, encoding the same message twice gives different
// blocks.
int32_t ce_rsa_oaep_encode(const uint8_t *msg, uint32_t msg_len, const uint8_t *label,
                           uint32_t label_len, uint32_t bits, uint32_t selector, uint8_t *out,
                           const uint32_t *out_len) {
  if ((msg == nullptr && msg_len > 0) || bits == 0 || out == nullptr || out_len == nullptr ||
      selector < 2 || selector > 11) {
    return CE_BN_BAD_ARG;
  }
  const uint32_t k = (bits + 7) / 8;
  if (*out_len < k || k > kPadMaxK) return CE_RSA_MSG_TOO_LONG;
  uint32_t lh = 0, mh = 0;
  cepad_oaep_hashes(selector, &lh, &mh);
  const uint32_t hlen = cepad_hlen(lh);
  // The first test keeps the subtraction in the second from wrapping. With k = 256 and a 32-byte
  // label hash, the longest message is 256 - 64 - 2 = 190 bytes.
  if (k < 2 * hlen + 2 || msg_len > k - 2 * hlen - 2) return CE_RSA_MSG_TOO_LONG;
  const uint32_t db_len = k - hlen - 1;
  uint8_t db[kPadMaxK], seed[64], mask[kPadMaxK];
  std::memset(db, 0, db_len);
  int32_t res = cepad_label_hash(lh, label, label_len, db);
  if (res == CE_BN_OK) {
    // The marker sits directly before the message, which ends the block. With db_len 223 and the
    // longest message of 190 bytes it lands at index 32, right behind the label hash with no zeros
    // between.
    db[db_len - msg_len - 1] = 0x01;
    if (msg_len > 0) std::memcpy(db + db_len - msg_len, msg, msg_len);
    if (zazez_prng_getdata(seed, hlen) != hlen) res = CE_BN_FAIL;
  }
  if (res == CE_BN_OK) res = ce_rsa_mgf1(mh, seed, hlen, mask, db_len);
  if (res == CE_BN_OK) {
    cepad_xor(db, mask, db_len);
    // The seed's mask is hashed from the DB after masking, so this order is fixed: the decoder
    // sees only the masked DB and must get the same seed mask from it.
    res = ce_rsa_mgf1(mh, db, db_len, mask, hlen);
  }
  if (res == CE_BN_OK) {
    cepad_xor(seed, mask, hlen);
    out[0] = 0;
    std::memcpy(out + 1, seed, hlen);
    std::memcpy(out + 1 + hlen, db, db_len);
  }
  // The buffers held the message, the seed and the masks that would reveal them, so all three are
  // wiped on every path from here.
  sekra_wipe(db, sizeof db);
  sekra_wipe(seed, sizeof seed);
  sekra_wipe(mask, sizeof mask);
  return res;
}

// Undoes the encoding in reverse: the masked DB gives back the seed, the seed gives back the DB,
// and then the layout is checked. After the argument checks every failure becomes CE_BN_FAIL, and
// out and out_len change only on success.
int32_t ce_rsa_oaep_decode(const uint8_t *em, uint32_t em_len, const uint8_t *label,
                           uint32_t label_len, uint32_t bits, uint32_t selector, uint8_t *out,
                           uint32_t *out_len) {
  if (em == nullptr || out == nullptr || out_len == nullptr || bits == 0 || em_len == 0 ||
      selector < 2 || selector > 11) {
    return CE_BN_BAD_ARG;
  }
  const uint32_t k = (bits + 7) / 8;
  uint32_t lh = 0, mh = 0;
  cepad_oaep_hashes(selector, &lh, &mh);
  const uint32_t hlen = cepad_hlen(lh);
  // The block must be the modulus length (no reading past it).
  if (*out_len < k || em_len != k || k > kPadMaxK || k < 2 * hlen + 2) return CE_BN_FAIL;
  const uint32_t db_len = k - hlen - 1;
  uint8_t seed[64], db[kPadMaxK], lhash[64];
  std::memcpy(seed, em + 1, hlen);
  std::memcpy(db, em + 1 + hlen, db_len);
  // The seed has to be recovered first, since the DB mask is generated from it.
  int32_t res = ce_rsa_mgf1(mh, db, db_len, lhash, hlen);  // lhash as scratch for the seed mask
  if (res == CE_BN_OK) {
    cepad_xor(seed, lhash, hlen);
    uint8_t mask[kPadMaxK];
    res = ce_rsa_mgf1(mh, seed, hlen, mask, db_len);
    if (res == CE_BN_OK) cepad_xor(db, mask, db_len);
    sekra_wipe(mask, sizeof mask);
  }
  // The scratch use of lhash is over by now, so it can take the expected label hash for the
  // comparison below.
  if (res == CE_BN_OK) res = cepad_label_hash(lh, label, label_len, lhash);
  if (res == CE_BN_OK) {
    // Every check runs over the whole block, with masks: the time does not
    // say which one failed.
    uint32_t bad = em[0];
    bad |= cersa_ct_differs(db, lhash, hlen);
    uint32_t found = 0, sep = 0;
    for (uint32_t i = hlen; i < db_len; ++i) {
      const uint32_t is_one = cepad_eq_mask(db[i], 1);
      const uint32_t is_zero = cepad_zero_mask(db[i]);
      // Selects the first 0x01 only. Later 0x01 bytes are message content and must not move sep.
      const uint32_t first = is_one & ~found;
      sep |= i & first;
      // This must run before found is updated: a byte counts as stray only while no marker has
      // been seen, and the test uses the state before the current byte.
      bad |= ~found & ~is_zero & ~is_one & 1u;  // a stray byte before the 0x01
      found |= is_one;
    }
    bad |= ~found & 1u;
    // With db_len 223 and the marker at 213, the message is the last 9 bytes. A marker in the last
    // position gives an empty message. Without a marker sep is 0 and the length is meaningless,
    // but bad stops its use.
    const uint32_t msg_len = db_len - sep - 1;
    if (bad != 0) {
      res = CE_BN_FAIL;
    } else {
      std::memcpy(out, db + sep + 1, msg_len);
      *out_len = msg_len;
    }
  } else {
    res = CE_BN_FAIL;
  }
  sekra_wipe(seed, sizeof seed);
  sekra_wipe(db, sizeof db);
  sekra_wipe(lhash, sizeof lhash);
  return res;
}

// Writes masked DB || H || 0xBC into out, where H hashes eight zero bytes, the message digest and
// a random salt. The length follows bits - 1, not bits, so the result can be one byte shorter than
// the modulus; out_len gets the real length.
int32_t ce_rsa_pss_encode(const uint8_t *mhash, uint32_t mhash_len, uint32_t salt_len,
                          uint32_t bits, uint32_t hash_id, uint8_t *out, uint32_t *out_len) {
  if ((mhash == nullptr && mhash_len > 0) || hash_id < 2 || hash_id > 7 || out == nullptr ||
      out_len == nullptr || bits < 2) {
    return CE_BN_BAD_ARG;
  }
  const uint32_t hlen = cepad_hlen(hash_id);
  const uint32_t em_bits = bits - 1;
  const uint32_t em_len = (em_bits + 7) / 8;
  if (*out_len < em_len || *out_len < salt_len + hlen + 2 || em_len < salt_len + hlen + 2 ||
      em_len > kPadMaxK) {
    return CE_RSA_MSG_TOO_LONG;
  }
  static const uint8_t kZeros[8] = {};
  uint8_t salt[kPadMaxK], h[64], mask[kPadMaxK];
  int32_t res = CE_BN_OK;
  if (salt_len > 0 && zazez_prng_getdata(salt, salt_len) != salt_len) res = CE_BN_FAIL;
  if (res == CE_BN_OK && cepad_hash3(hash_id, kZeros, 8, mhash, mhash_len, salt, salt_len, h) != 0) res = CE_BN_FAIL;
  const uint32_t db_len = em_len - hlen - 1;
  if (res == CE_BN_OK && ce_rsa_mgf1(hash_id, h, hlen, mask, db_len) != 0) res = CE_BN_FAIL;
  if (res == CE_BN_OK) {
    std::memset(out, 0, db_len);
    // DB is built in place in out as zeros, 0x01 and salt. For 2048 bits with a 32-byte digest and
    // salt, db_len is 223, the marker is at 190, the salt at 191..222, H at 223..254 and the
    // trailer at 255.
    out[db_len - salt_len - 1] = 0x01;
    if (salt_len > 0) std::memcpy(out + db_len - salt_len, salt, salt_len);
    cepad_xor(out, mask, db_len);
    std::memcpy(out + db_len, h, hlen);
    out[em_len - 1] = 0xBC;
    // Clears the bits above em_bits so the encoded number stays below the modulus. For 2048 bits
    // the shift is 2048 - 2047 = 1 and the mask 0x7F; for 2049 it is 0 and nothing is cleared. It
    // must follow the XOR, which can set those bits again.
    out[0] &= static_cast<uint8_t>(0xFFu >> (8 * em_len - em_bits));
    *out_len = em_len;
  }
  sekra_wipe(salt, sizeof salt);
  sekra_wipe(mask, sizeof mask);
  return res;
}

namespace {

// Shared tail of the two PSS checks: DB unmasked, the zero run and the
// 0x01, then H' against H.
int32_t cepad_pss_check(const uint8_t *mhash, uint32_t mhash_len, const uint8_t *em, uint32_t em_len,
                        int32_t salt_len_in, uint32_t em_bits, uint32_t hash_id) {
  const uint32_t hlen = cepad_hlen(hash_id);
  const uint32_t db_len = em_len - hlen - 1;
  const uint8_t *h = em + db_len;
  uint8_t db[kPadMaxK];
  if (ce_rsa_mgf1(hash_id, h, hlen, db, db_len) != 0) return CE_BN_FAIL;
  // db already holds the mask, so XORing in the encoding leaves the plain DB without a second
  // buffer.
  cepad_xor(db, em, db_len);
  // The encoder cleared these top bits after masking, so the XOR has just put raw mask bits there.
  // Without this step the first padding byte would usually look non-zero.
  db[0] &= static_cast<uint8_t>(0xFFu >> (8 * em_len - em_bits));
  uint32_t salt_len;
  if (salt_len_in < 0) {
    // Recover the salt length from the first non-zero byte.
    uint32_t idx = 0;
    while (idx < em_len - hlen - 2 && db[idx] == 0) ++idx;
    // With a db_len of 223 and the first non-zero byte at 190, the salt is 222 - 190 = 32 bytes.
    // The scan stops at the last DB byte, so an all-zero DB gives 0.
    salt_len = (em_len - hlen - 2) - idx;
    // A recovered salt shorter than 16 bytes is refused; this minimum does not apply when the
    // caller states the length.
    if (salt_len < 16) return CE_RSA_MISMATCH;
  } else {
    salt_len = static_cast<uint32_t>(salt_len_in);
  }
  const uint32_t ps = em_len - hlen - salt_len - 2;
  for (uint32_t i = 0; i < ps; ++i) {
    if (db[i] != 0) return CE_RSA_MISMATCH;
  }
  // Together with the zero run this pins the salt length: a salt longer than expected puts a
  // non-zero byte in the run, and a shorter one leaves a zero here. In recovery mode the run is
  // zero by construction, so this test does the work.
  if (db[ps] != 0x01) return CE_RSA_MISMATCH;
  static const uint8_t kZeros[8] = {};
  uint8_t h2[64];
  // Recomputes H from the digest and the recovered salt, which is the tail of DB, with the same
  // eight zero bytes in front as the encoder uses.
  if (cepad_hash3(hash_id, kZeros, 8, mhash, mhash_len, db + db_len - salt_len, salt_len, h2) != 0) {
    return CE_BN_FAIL;
  }
  if (cersa_ct_differs(h2, h, hlen) != 0) return CE_RSA_MISMATCH;
  return CE_BN_OK;
}

// Checks that need no hashing, shared by both verifiers. Unusable arguments give CE_BN_BAD_ARG and
// a malformed encoding gives CE_RSA_MISMATCH; em_bits is passed back for the top-bit masks.
int32_t cepad_pss_precheck(const uint8_t *mhash, uint32_t mhash_len, const uint8_t *em,
                           uint32_t em_len, uint32_t bits, uint32_t hash_id, uint32_t *em_bits) {
  if ((mhash == nullptr && mhash_len > 0) || em == nullptr || em_len == 0) return CE_BN_BAD_ARG;
  if (hash_id < 2 || hash_id > 7 || bits < 2) return CE_BN_BAD_ARG;
  *em_bits = bits - 1;
  const uint32_t want = (*em_bits + 7) / 8;
  // The encoding is exactly emLen bytes: a longer one would put H and the
  // trailer in different places.
  if (em_len != want || em_len > kPadMaxK) return CE_RSA_MISMATCH;
  if (em[em_len - 1] != 0xBC) return CE_RSA_MISMATCH;
  // The bits above em_bits must be clear, as the encoder left them: with em_bits 2047 the top bit
  // of the first byte may not be set. The length test above keeps the shift within 0..7.
  if ((em[0] & ~(0xFFu >> (8 * em_len - *em_bits))) != 0) return CE_RSA_MISMATCH;
  return CE_BN_OK;
}

}  // namespace

int32_t ce_rsa_pss_verify(const uint8_t *mhash, uint32_t mhash_len, const uint8_t *em,
                          uint32_t em_len, uint32_t salt_len, uint32_t bits, uint32_t hash_id) {
  uint32_t em_bits = 0;
  const int32_t pre = cepad_pss_precheck(mhash, mhash_len, em, em_len, bits, hash_id, &em_bits);
  if (pre != CE_BN_OK) return pre;
  const uint32_t hlen = cepad_hlen(hash_id);
  if (em_len < salt_len + hlen + 2) return CE_RSA_MISMATCH;
  return cepad_pss_check(mhash, mhash_len, em, em_len, static_cast<int32_t>(salt_len), em_bits, hash_id);
}

// Accepts a signature without knowing its salt length, by passing -1 to the shared check. The
// length is then taken from the position of the 0x01 marker.
int32_t ce_rsa_pss_verify_recover_salt(const uint8_t *mhash, uint32_t mhash_len,
                                       const uint8_t *em, uint32_t em_len, uint32_t bits,
                                       uint32_t hash_id) {
  uint32_t em_bits = 0;
  const int32_t pre = cepad_pss_precheck(mhash, mhash_len, em, em_len, bits, hash_id, &em_bits);
  if (pre != CE_BN_OK) return pre;
  // Leaves room for the digest, the marker and the trailer, so em_len - hlen - 2 in the shared
  // check cannot go below zero.
  if (em_len < cepad_hlen(hash_id) + 2) return CE_RSA_MISMATCH;
  return cepad_pss_check(mhash, mhash_len, em, em_len, -1, em_bits, hash_id);
}
