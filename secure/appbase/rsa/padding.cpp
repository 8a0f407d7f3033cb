// RSA padding: PKCS #1 v1.5 block types 01 and 02, OAEP and PSS with MGF1.
// The decoders of encryption blocks run without branches on the block's
// contents until the single verdict, so their timing does not tell where a
// padding check failed.
#include <cstring>

#include "secure/appbase/rsa/rsa.h"
#include "secure/appbase/runtime/app_ctx.h"
#include "secure/appbase/symmetric/crypto_mem.h"
#include "secure/appbase/symmetric/hash.h"

namespace {

// One entry of the hash table the paddings read, indexed by hash id.
struct sekra_rsa_hash_desc_t {
  // Digest length in bytes; the MGF1 step and all OAEP and PSS offsets are derived from it.
  uint64_t digest_size;
  uint64_t block_size;
  uint64_t arcs[16];
  uint64_t arc_count;
  // DER DigestInfo up to the digest itself, which a type 01 block places right after it. Its last
  // octet is the digest length, such as 0x14 = 20 for SHA-1.
  uint8_t prefix[32];
  uint64_t prefix_length;
};
// 8 + 8 + 16 * 8 + 8 + 32 + 8 = 192 bytes, with no padding between the fields.
static_assert(sizeof(sekra_rsa_hash_desc_t) == 192, "entry size");

// The row order is the hash id, so rows cannot be moved: SHA-256 is 3 and SHA-224 is 4. Rows 0 and
// 1 are empty; id 1 serves type 01 blocks that carry the data without a DigestInfo.
const sekra_rsa_hash_desc_t kHashes[8] = {
    {0, 0, {}, 0, {}, 0},
    {0, 0, {}, 0, {}, 0},
    {20, 64, {1, 3, 14, 3, 2, 26}, 6,
     {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14}, 15},
    {32, 64, {2, 16, 840, 1, 101, 3, 4, 2, 1}, 9,
     {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01,
      0x05, 0x00, 0x04, 0x20}, 19},
    {28, 64, {2, 16, 840, 1, 101, 3, 4, 2, 4}, 9,
     {0x30, 0x2d, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x04,
      0x05, 0x00, 0x04, 0x1c}, 19},
    {48, 128, {2, 16, 840, 1, 101, 3, 4, 2, 2}, 9,
     {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02,
      0x05, 0x00, 0x04, 0x30}, 19},
    {64, 128, {2, 16, 840, 1, 101, 3, 4, 2, 3}, 9,
     {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03,
      0x05, 0x00, 0x04, 0x40}, 19},
    {16, 64, {1, 2, 840, 113549, 2, 5}, 6,
     {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05,
      0x00, 0x04, 0x10}, 18},
};

// Keeps out the empty rows: with a digest size of 0, the loop in sekra_rsa_mgf1 would not advance.
bool hash_ok(uint32_t id) { return id >= 2 && id <= 7; }

// OAEP selector: label hash and MGF1 hash.
bool oaep_hashes(uint32_t selector, uint32_t* label_hash, uint32_t* mgf_hash) {
  // Selectors 2 to 6 use that hash id for both purposes. Selectors 7 to 11 pick the label hash
  // from the table and keep SHA-1 for MGF1: 8 reads kLabel[1], which is SHA-256.
  if (selector < 2 || selector > 11) return false;
  if (selector <= 6) {
    *label_hash = *mgf_hash = selector;
  } else {
    static const uint32_t kLabel[5] = {SEKRA_HASH_MD5, SEKRA_HASH_SHA256, SEKRA_HASH_SHA224,
                                       SEKRA_HASH_SHA384, SEKRA_HASH_SHA512};
    *label_hash = kLabel[selector - 7];
    *mgf_hash = SEKRA_HASH_SHA1;
  }
  return true;
}

// Constant-time masks: all ones or zero.
inline uint32_t ct_is_zero(uint32_t x) { return 0u - ((~x & (x - 1)) >> 31); }
inline uint32_t ct_eq(uint32_t a, uint32_t b) { return ct_is_zero(a ^ b); }
inline uint32_t ct_lt(uint32_t a, uint32_t b) {  // a < b for values below 2^31
  // For 3 < 5 the difference wraps to 0xFFFFFFFE, its top bit gives 1, and 0 - 1 is all ones; for
  // 5 < 3 the top bit is 0 and so is the mask.
  return 0u - ((a - b) >> 31);
}
inline uint32_t ct_select(uint32_t mask, uint32_t a, uint32_t b) { return (a & mask) | (b & ~mask); }

// Asks for at least one byte, so a null result means that memory ran out and not that the size was
// zero.
uint8_t* take(uint32_t n) { return static_cast<uint8_t*>(sekra_malloc(n == 0 ? 1 : n)); }
// Accepts null so that the callers' common exit can run after a partly failed allocation. Here n
// must be the size given to take, because that many bytes are wiped before the release.
void drop(uint8_t* p, uint32_t n) {
  if (p == nullptr) return;
  sekra_crypto_memset(p, 0, n);
  sekra_free(p);
}

// Applying the same mask twice restores the data, so encoders and decoders share this.
void xor_into(uint8_t* dst, const uint8_t* mask, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) dst[i] ^= mask[i];
}

// Digest of the label (or of the empty string for a null label).
int32_t label_hash(uint32_t id, const uint8_t* label, int32_t label_length, uint8_t* out) {
  // Gives the hash a non-null pointer even when there are no bytes to read.
  static const uint8_t kEmpty[1] = {0};
  const uint8_t* data = label != nullptr ? label : kEmpty;
  const uint32_t len = label != nullptr ? static_cast<uint32_t>(label_length) : 0;
  return sekra_hash_digest(id, data, len, out, 64) == 0 ? 0 : 1;
}

}  // namespace

// Fills the mask with Hash(seed || counter) blocks, the counter starting at 0. A 50-byte mask with
// SHA-256 takes one whole block of 32 bytes and the first 18 bytes of a second.
int32_t sekra_rsa_mgf1(uint32_t hash_id, const uint8_t* seed, uint32_t seed_length, uint8_t* mask,
                       uint32_t mask_length) {
  if (!hash_ok(hash_id) || seed == nullptr || mask == nullptr || seed_length == 0 ||
      mask_length == 0) {
    return SEKRA_BN_BAD_ARG;
  }
  const uint32_t h = static_cast<uint32_t>(kHashes[hash_id].digest_size);
  uint8_t last[64];
  int32_t result = 0;
  for (uint32_t done = 0, counter = 0; done < mask_length && result == 0; ++counter) {
    sekra_hash_ctx_t* ctx = nullptr;
    uint32_t r = sekra_hash_init(&ctx, hash_id);
    if (r != 0) return static_cast<int32_t>(r);
    // The counter is hashed as four big-endian octets, whatever the machine's byte order.
    const uint8_t c[4] = {static_cast<uint8_t>(counter >> 24), static_cast<uint8_t>(counter >> 16),
                          static_cast<uint8_t>(counter >> 8), static_cast<uint8_t>(counter)};
    // A whole block goes straight into the mask; a partial one goes through last, since the hash
    // writes h bytes and would run past the end of the mask.
    const bool whole = mask_length - done >= h;
    if (sekra_hash_update_buf(ctx, seed, seed_length) != 0 || sekra_hash_update_buf(ctx, c, 4) != 0 ||
        sekra_hash_final_buf(ctx, whole ? mask + done : last, h) != 0) {
      result = SEKRA_BN_FAIL;
    }
    sekra_hash_free(&ctx);
    if (result == 0 && !whole) std::memcpy(mask + done, last, mask_length - done);
    done += whole ? h : mask_length - done;
  }
  sekra_crypto_memset(last, 0, sizeof last);
  return result;
}

// Redraws only the zero bytes, because a zero inside the type 02 padding string would be taken for
// the separator. A failed draw puts the zero back, so the loop tries again.
void sekra_random_nonzero(uint8_t* buffer, uint32_t length) {
  for (uint32_t i = length; i-- > 0;) {
    while (buffer[i] == 0) {
      if (sekra_random_bytes(&buffer[i], 1) != 1) buffer[i] = 0;
    }
  }
}

// Builds 00 02 PS 00 M for mode 2 and 00 01 FF..FF 00 prefix data for mode 1. *capacity holds the
// size of out on entry and the block size k on success.
int32_t sekra_rsa_pkcs1_encode(const uint8_t* data, uint32_t length, uint32_t mode, uint32_t bits,
                               uint32_t hash_id, uint8_t* out, int32_t* capacity) {
  if ((data == nullptr && length != 0) || out == nullptr || capacity == nullptr || *capacity <= 0) {
    return SEKRA_BN_BAD_ARG;
  }
  const uint32_t k = (bits + 7) / 8;
  uint32_t prefix = 0;
  if (mode == 2) {
    // The 11 bytes are three fixed octets and at least eight of padding, so a 128-byte modulus
    // takes up to 117 bytes. Testing k first keeps the unsigned subtraction from wrapping.
    if (k < 11 || length > k - 11) return SEKRA_RSA_TOO_LONG;
  } else {
    if (mode != 1 || hash_id < 1 || hash_id > 7) return SEKRA_BN_BAD_TEXT;
    prefix = static_cast<uint32_t>(kHashes[hash_id].prefix_length);
    if (k < prefix + 11 || length > k - 11 - prefix) return SEKRA_RSA_TOO_LONG;
  }
  // Reports the size needed, so the caller can repeat the call with a larger buffer.
  if (static_cast<uint32_t>(*capacity) < k) {
    *capacity = static_cast<int32_t>(k);
    return SEKRA_BN_RANGE;
  }
  if (mode == 2) {
    const uint32_t ps = k - length - 3;
    out[0] = 0;
    out[1] = 2;
    if (sekra_random_bytes(out + 2, ps) != ps) return SEKRA_BN_FAIL;
    sekra_random_nonzero(out + 2, ps);
    out[2 + ps] = 0;
    if (length != 0) std::memcpy(out + 3 + ps, data, length);
  } else {
    // With a real hash id the data must be a finished digest of that hash; id 1 has no prefix and
    // accepts other lengths.
    if (hash_id >= 2) {
      if (data == nullptr || length == 0) return SEKRA_BN_BAD_ARG;
      if (length != kHashes[hash_id].digest_size) return SEKRA_BN_RANGE;
    }
    // For a 256-byte modulus and SHA-256 this is 256 - 19 - 32 - 3 = 202 octets of FF; the length
    // check above guarantees at least 8.
    const uint32_t ff = k - prefix - length - 3;
    out[0] = 0;
    out[1] = 1;
    std::memset(out + 2, 0xFF, ff);
    out[2 + ff] = 0;
    std::memcpy(out + 3 + ff, kHashes[hash_id].prefix, prefix);
    if (length != 0) std::memcpy(out + 3 + ff + prefix, data, length);
  }
  *capacity = static_cast<int32_t>(k);
  return 0;
}

int32_t sekra_rsa_pkcs1_decode(const uint8_t* block, uint32_t length, uint32_t mode,
                               uint32_t bits, uint32_t /*hash_id*/, uint8_t* out,
                               int32_t* capacity) {
  if (block == nullptr || length == 0 || out == nullptr || capacity == nullptr || *capacity <= 0) {
    return SEKRA_BN_BAD_ARG;
  }
  const uint32_t k = (bits + 7) / 8;
  // These tests depend on sizes and mode, not on the block's contents, so they may return early.
  if (mode != 2 || k < length || k < 11 || length < 11) return SEKRA_BN_FAIL;
  // 00 02 PS 00 M with PS at least 8 non-zero bytes; the separator is found
  // by a masked scan over the whole block.
  uint32_t good = ct_is_zero(block[0]) & ct_eq(block[1], 2);
  uint32_t found = 0, zero_at = 0;
  // Once a zero has been seen, found keeps later zeros from moving zero_at, yet the scan still
  // goes on to the last byte.
  for (uint32_t i = 2; i < length; ++i) {
    const uint32_t is_zero = ct_is_zero(block[i]);
    zero_at = ct_select(~found & is_zero, i, zero_at);
    found |= is_zero;
  }
  good &= found;
  // The padding string starts at index 2, so eight non-zero bytes put the separator at index 10 or
  // later.
  good &= ~ct_lt(zero_at, 10);
  const uint32_t mlen = length - zero_at - 1;
  // A buffer that is too small joins the same verdict as bad padding and returns the same code. If
  // no zero was found, zero_at is 0 and mlen is length - 1, so the subtraction did not wrap.
  good &= ~ct_lt(static_cast<uint32_t>(*capacity), mlen);
  if (good == 0) return SEKRA_BN_FAIL;
  std::memcpy(out, block + zero_at + 1, mlen);
  *capacity = static_cast<int32_t>(mlen);
  return 0;
}

int32_t sekra_rsa_oaep_encode(const uint8_t* message, uint32_t length, const uint8_t* label,
                              int32_t label_length, uint32_t bits, uint32_t selector,
                              uint8_t* out, uint64_t* capacity) {
  uint32_t lh = 0, mh = 0;
  if ((message == nullptr && length != 0) || bits == 0 || out == nullptr || capacity == nullptr ||
      !oaep_hashes(selector, &lh, &mh) || label_length < 0 ||
      (label == nullptr && label_length != 0)) {
    return SEKRA_BN_BAD_ARG;
  }
  const uint32_t k = (bits + 7) / 8;
  const uint32_t h = static_cast<uint32_t>(kHashes[lh].digest_size);
  if (*capacity < k) return SEKRA_RSA_TOO_LONG;
  // The first test keeps k - 2 * h - 2 from wrapping. With k = 256 and SHA-256 the longest message
  // is 256 - 64 - 2 = 190 bytes.
  if (k < 2 * h + 2 || length > k - 2 * h - 2) return SEKRA_RSA_TOO_LONG;
  const uint32_t db_len = k - h - 1;
  uint8_t* db = take(db_len);
  uint8_t* mask = take(db_len);
  uint8_t seed[64];
  int32_t result = 0;
  if (db == nullptr || mask == nullptr) {
    result = SEKRA_BN_NO_MEMORY;
  } else if (label_hash(lh, label, label_length, db) != 0) {
    result = SEKRA_BN_FAIL;
  } else {
    // The data block is label hash, zeros, 01, message. With k = 256, SHA-256 and a 20-byte
    // message, db_len is 223, the 01 sits at index 202 and the message starts at 203.
    std::memset(db + h, 0, db_len - h);
    db[db_len - length - 1] = 1;
    if (length != 0) std::memcpy(db + db_len - length, message, length);
    if (sekra_random_bytes(seed, h) != h) {
      result = SEKRA_BN_FAIL;
    } else if ((result = sekra_rsa_mgf1(mh, seed, h, mask, db_len)) == 0) {
      xor_into(db, mask, db_len);
      if ((result = sekra_rsa_mgf1(mh, db, db_len, mask, h)) == 0) {
        xor_into(seed, mask, h);
        // The leading zero octet keeps the block, read as a number, below a modulus of k bytes.
        out[0] = 0;
        std::memcpy(out + 1, seed, h);
        std::memcpy(out + 1 + h, db, db_len);
      }
    }
  }
  drop(db, db_len);
  drop(mask, db_len);
  sekra_crypto_memset(seed, 0, sizeof seed);
  return result;
}

int32_t sekra_rsa_oaep_decode(const uint8_t* block, uint32_t length, const uint8_t* label,
                              int32_t label_length, uint32_t bits, uint32_t selector,
                              uint8_t* out, uint64_t* capacity) {
  uint32_t lh = 0, mh = 0;
  if (block == nullptr || out == nullptr || capacity == nullptr || length == 0 || bits == 0 ||
      !oaep_hashes(selector, &lh, &mh) || label_length < 0 ||
      (label == nullptr && label_length != 0)) {
    return SEKRA_BN_BAD_ARG;
  }
  const uint32_t k = (bits + 7) / 8;
  const uint32_t h = static_cast<uint32_t>(kHashes[lh].digest_size);
  // The message is always shorter than k, so requiring room for k bytes here means that no
  // capacity check is needed once the contents are known.
  if (*capacity < k || length != k || k < 2 * h + 2) return SEKRA_BN_FAIL;
  const uint32_t db_len = k - h - 1;
  uint8_t* db = take(db_len);
  uint8_t* mask = take(db_len);
  uint8_t seed[64];
  uint8_t lhash[64];
  // Starting from failure gives running out of memory, a hash error and bad padding the same
  // result.
  int32_t result = SEKRA_BN_FAIL;
  if (db != nullptr && mask != nullptr && label_hash(lh, label, label_length, lhash) == 0) {
    std::memcpy(seed, block + 1, h);
    std::memcpy(db, block + 1 + h, db_len);
    // The seed has to be recovered while db still holds the masked bytes, since its mask is
    // computed from them.
    if (sekra_rsa_mgf1(mh, db, db_len, mask, h) == 0) {
      xor_into(seed, mask, h);
      if (sekra_rsa_mgf1(mh, seed, h, mask, db_len) == 0) {
        xor_into(db, mask, db_len);
        uint32_t good = ct_is_zero(sekra_crypto_memcmp_ct(lhash, db, h)) & ct_is_zero(block[0]);
        // DB = lHash || 00..00 || 01 || M: the 01 is found by a masked scan
        // that reads every byte; any other byte before it is a failure.
        uint32_t found = 0, one_at = 0, stray = 0;
        // If the bytes after the label hash are 00 00 01 4D 5A, one_at becomes h + 2 and mlen is
        // 2. Bytes after the first 01 belong to the message and no longer affect stray.
        for (uint32_t i = h; i < db_len; ++i) {
          const uint32_t is_one = ct_eq(db[i], 1), is_zero = ct_is_zero(db[i]);
          one_at = ct_select(~found & is_one, i, one_at);
          stray |= ~found & ~is_one & ~is_zero;
          found |= is_one;
        }
        good &= found & ~stray;
        if (good != 0) {
          const uint32_t mlen = db_len - one_at - 1;
          std::memcpy(out, db + one_at + 1, mlen);
          *capacity = mlen;
          result = 0;
        }
      }
    }
  }
  drop(db, db_len);
  drop(mask, db_len);
  sekra_crypto_memset(seed, 0, sizeof seed);
  return result;
}

// emBits = bits - 1 (bits is the modulus's exact bit length); emLen bytes.
int32_t sekra_rsa_pss_encode(const uint8_t* mhash, uint32_t mhash_length, int32_t salt_length,
                             uint32_t bits, uint32_t hash_id, uint8_t* out, uint64_t* capacity) {
  if ((mhash == nullptr && mhash_length != 0) || !hash_ok(hash_id) || out == nullptr ||
      capacity == nullptr || salt_length < 0 || bits < 2) {
    return SEKRA_BN_BAD_ARG;
  }
  const uint32_t em_bits = bits - 1;
  const uint32_t em_len = (em_bits + 7) / 8;
  const uint32_t h = static_cast<uint32_t>(kHashes[hash_id].digest_size);
  // Held in 64 bits so that h + s + 2 cannot wrap for a large salt length.
  const uint64_t s = static_cast<uint64_t>(salt_length);
  // The two extra bytes are the 01 separator and the BC trailer. A 2048-bit modulus gives em_len =
  // 256; one of 2049 bits also gives 256, one byte less than the modulus itself.
  if (*capacity < em_len || *capacity < h + s + 2 || em_len < h + s + 2) return SEKRA_RSA_TOO_LONG;
  const uint32_t salt_len = static_cast<uint32_t>(s);
  const uint32_t m_len = 8 + mhash_length + salt_len;
  const uint32_t db_len = em_len - h - 1;
  uint8_t* m = take(m_len);
  uint8_t* db = take(db_len);
  uint8_t* mask = take(db_len);
  int32_t result = 0;
  if (m == nullptr || db == nullptr || mask == nullptr) {
    result = SEKRA_BN_NO_MEMORY;
  } else {
    // The hashed message is eight zero octets, mhash and the salt. The salt is drawn in place and
    // copied into the data block afterwards.
    std::memset(m, 0, 8);
    if (mhash_length != 0) std::memcpy(m + 8, mhash, mhash_length);
    uint8_t* salt = m + 8 + mhash_length;
    uint8_t hbuf[64];
    if (salt_len != 0 && sekra_random_bytes(salt, salt_len) != salt_len) {
      result = SEKRA_BN_FAIL;
    } else if (sekra_hash_digest(hash_id, m, m_len, hbuf, sizeof hbuf) != 0) {
      result = SEKRA_BN_FAIL;
    } else {
      std::memset(db, 0, db_len);
      // For 2048 bits, SHA-256 and a 32-byte salt, db_len is 223, so the 01 lands at index 190 and
      // the salt fills 191 to 222.
      db[db_len - salt_len - 1] = 1;
      if (salt_len != 0) std::memcpy(db + db_len - salt_len, salt, salt_len);
      if (sekra_rsa_mgf1(hash_id, hbuf, h, mask, db_len) != 0) {
        result = SEKRA_BN_FAIL;
      } else {
        xor_into(db, mask, db_len);
        // Clears the bits above em_bits: for 2048 bits, 8 * 256 - 2047 = 1, so the mask is 0x7F.
        db[0] &= static_cast<uint8_t>(0xFF >> (8 * em_len - em_bits));
        std::memcpy(out, db, db_len);
        std::memcpy(out + db_len, hbuf, h);
        out[em_len - 1] = 0xBC;
        *capacity = em_len;
      }
    }
  }
  drop(m, m_len);
  drop(db, db_len);
  drop(mask, db_len);
  return result;
}

namespace {

// Shared by both PSS verifications; salt_length < 0 derives it.
int32_t pss_check(const uint8_t* mhash, uint32_t mhash_length, const uint8_t* block,
                  uint32_t block_length, int32_t salt_length, bool any_salt, uint32_t bits,
                  uint32_t hash_id) {
  if ((mhash == nullptr && mhash_length != 0) || block == nullptr || block_length == 0 ||
      bits < 2) {
    return SEKRA_BN_BAD_ARG;
  }
  if (!hash_ok(hash_id)) return SEKRA_BN_FAIL;
  const uint32_t em_bits = bits - 1;
  const uint32_t em_len = (em_bits + 7) / 8;
  const uint32_t h = static_cast<uint32_t>(kHashes[hash_id].digest_size);
  if (em_len > block_length || h + 2 > em_len) return SEKRA_RSA_MISMATCH;
  // Without this bound, the separator index computed from the salt length below would wrap. It
  // does not apply when the salt length is read from the block.
  if (!any_salt && static_cast<uint64_t>(h) + static_cast<uint32_t>(salt_length) + 2 > em_len) {
    return SEKRA_RSA_MISMATCH;
  }
  if (block[em_len - 1] != 0xBC) return SEKRA_RSA_MISMATCH;
  // Marks the bits that the encoder clears. With em_bits = 2047 the shift is 7 and the cast leaves
  // 0x80; when em_bits is a multiple of 8 the mask is 0.
  const uint8_t top_mask = static_cast<uint8_t>(0xFF << (8 - (8 * em_len - em_bits)));
  if ((block[0] & top_mask) != 0) return SEKRA_RSA_MISMATCH;
  const uint32_t db_len = em_len - h - 1;
  const uint8_t* hh = block + db_len;
  uint8_t* db = take(db_len);
  if (db == nullptr) return SEKRA_BN_NO_MEMORY;
  int32_t result = SEKRA_RSA_MISMATCH;
  if (sekra_rsa_mgf1(hash_id, hh, h, db, db_len) != 0) {
    result = SEKRA_BN_FAIL;
  } else {
    // db holds the MGF1 output at this point, so XORing the block into it yields the data block
    // and leaves the caller's buffer unchanged.
    xor_into(db, block, db_len);
    // The mask put random bits where the encoder had cleared them; they must be zero again before
    // the padding is compared.
    db[0] &= static_cast<uint8_t>(~top_mask);
    uint32_t sep = 0;
    bool ok = true;
    if (any_salt) {
      while (sep < db_len && db[sep] == 0) ++sep;
      // The first non-zero byte must be the 01, and what follows is the salt. Salts shorter than
      // 16 bytes are refused in this form.
      ok = sep < db_len && db[sep] == 1 && db_len - sep - 1 >= 16;
    } else {
      // The salt fills the end of the block, which fixes the separator: 223 - 32 - 1 = 190 for a
      // 32-byte salt. All bytes before it must be zero.
      sep = db_len - static_cast<uint32_t>(salt_length) - 1;
      for (uint32_t i = 0; i < sep; ++i) ok = ok && db[i] == 0;
      ok = ok && db[sep] == 1;
    }
    if (ok) {
      const uint32_t salt_len = db_len - sep - 1;
      // Rebuilds the message that the encoder hashed, now with the recovered salt; the signature
      // matches only if its digest equals the one in the block.
      const uint32_t m_len = 8 + mhash_length + salt_len;
      uint8_t* m = take(m_len);
      uint8_t hprime[64];
      if (m == nullptr) {
        result = SEKRA_BN_NO_MEMORY;
      } else {
        std::memset(m, 0, 8);
        if (mhash_length != 0) std::memcpy(m + 8, mhash, mhash_length);
        if (salt_len != 0) std::memcpy(m + 8 + mhash_length, db + sep + 1, salt_len);
        if (sekra_hash_digest(hash_id, m, m_len, hprime, sizeof hprime) != 0) {
          result = SEKRA_BN_FAIL;
        } else {
          result = sekra_crypto_memcmp_ct(hprime, hh, h) == 0 ? 0 : SEKRA_RSA_MISMATCH;
        }
      }
      drop(m, m_len);
    }
  }
  drop(db, db_len);
  return result;
}

}  // namespace

int32_t sekra_rsa_pss_verify(const uint8_t* mhash, uint32_t mhash_length, const uint8_t* block,
                             uint32_t block_length, int32_t salt_length, uint32_t bits,
                             uint32_t hash_id) {
  // pss_check casts the length to unsigned, so a negative value has to be stopped here.
  if (salt_length < 0) return SEKRA_BN_BAD_ARG;
  return pss_check(mhash, mhash_length, block, block_length, salt_length, false, bits, hash_id);
}

int32_t sekra_rsa_pss_verify_any_salt(const uint8_t* mhash, uint32_t mhash_length,
                                      const uint8_t* block, uint32_t block_length, uint32_t bits,
                                      uint32_t hash_id) {
  // The 0 is a placeholder, as pss_check does not read the salt length when any_salt is true.
  return pss_check(mhash, mhash_length, block, block_length, 0, true, bits, hash_id);
}
