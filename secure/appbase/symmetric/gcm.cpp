// GCM (NIST SP 800-38D). GHASH uses Shoup's 8-bit table method: a per-key
// table of H times every byte value and a shared table of the reduction
// terms, so one multiplication by H costs 16 table steps. The additional data
// and the ciphertext are hashed into two accumulators, joined at the final
// by X_aad * H^n (n = ciphertext blocks), so additional data may arrive
// before, between or after the message pieces.
#include "secure/appbase/symmetric/gcm.h"

#include <cstring>

#include "secure/appbase/symmetric/crypto_mem.h"
#include "secure/appbase/symmetric/hash_blocks.h"

namespace {

using sekra_detail::load_be64;
using sekra_detail::store_be64;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "AES words are little endian");

// Reduction terms: entry b is the XOR, over every set bit k of b, of 0xE100
// shifted right by 7 - k (the 8 bits shifted out of X * x^8 folded back).
struct Rem8 {
  uint16_t v[256];
};
constexpr Rem8 make_rem8() {
  Rem8 r{};
  for (int b = 0; b < 256; ++b) {
    uint16_t acc = 0;
    for (int k = 0; k < 8; ++k) {
      if ((b >> k) & 1) acc = static_cast<uint16_t>(acc ^ (0xE100u >> (7 - k)));
    }
    r.v[b] = acc;
  }
  return r;
}
constexpr Rem8 kRem8 = make_rem8();
static_assert(kRem8.v[0x80] == 0xE100 && kRem8.v[1] == 0x01C2, "GHASH reduction table");

// X * x: shift right by one bit in GCM's reflected order, reducing by R.
inline sekra_gf128_t mul_x(sekra_gf128_t v) {
  uint64_t carry = v.lo & 1u;
  v.lo = (v.lo >> 1) | (v.hi << 63);
  v.hi = (v.hi >> 1) ^ (0xE100000000000000ULL & (0 - carry));
  return v;
}

inline sekra_gf128_t load_block(const uint8_t* p) { return {load_be64(p), load_be64(p + 8)}; }
inline void store_block(uint8_t* p, sekra_gf128_t v) {
  store_be64(p, v.hi);
  store_be64(p + 8, v.lo);
}

inline sekra_gf128_t mul_h(sekra_gf128_t x, const sekra_gf128_t* t) {
  // Horner over the bytes from the last to the first: Z = Z * x^8 + T[byte].
  sekra_gf128_t z = t[x.lo & 0xFF];
  uint64_t lo = x.lo >> 8;
  for (int i = 0; i < 7; ++i) {
    uint32_t rem = z.lo & 0xFF;
    z.lo = (z.hi << 56) | (z.lo >> 8);
    z.hi = (z.hi >> 8) ^ (static_cast<uint64_t>(kRem8.v[rem]) << 48);
    const sekra_gf128_t& e = t[lo & 0xFF];
    z.hi ^= e.hi;
    z.lo ^= e.lo;
    lo >>= 8;
  }
  uint64_t hi = x.hi;
  for (int i = 0; i < 8; ++i) {
    uint32_t rem = z.lo & 0xFF;
    z.lo = (z.hi << 56) | (z.lo >> 8);
    z.hi = (z.hi >> 8) ^ (static_cast<uint64_t>(kRem8.v[rem]) << 48);
    const sekra_gf128_t& e = t[hi & 0xFF];
    z.hi ^= e.hi;
    z.lo ^= e.lo;
    hi >>= 8;
  }
  return z;
}

// Absorbs bytes into an accumulator at position count mod 16; the product
// with H of a completed block is taken only when the next byte arrives (or
// at the final), which is what lets the final find the last block pending.
void ghash_absorb(sekra_gf128_t* acc, uint32_t* count, const uint8_t* data, uint32_t length,
                  const sekra_gf128_t* table) {
  if (length == 0) {
    return;
  }
  uint32_t pos = *count & 15u;
  uint8_t blk[16];
  // Finish a partial block byte by byte.
  while (pos != 0 && length != 0) {
    store_block(blk, *acc);
    blk[pos] ^= *data++;
    *acc = load_block(blk);
    ++*count;
    --length;
    pos = *count & 15u;
  }
  while (length >= 16) {
    if (*count != 0) *acc = mul_h(*acc, table);
    sekra_gf128_t in = load_block(data);
    acc->hi ^= in.hi;
    acc->lo ^= in.lo;
    *count += 16;
    data += 16;
    length -= 16;
  }
  if (length != 0) {
    if (*count != 0) *acc = mul_h(*acc, table);
    store_block(blk, *acc);
    for (uint32_t i = 0; i < length; ++i) blk[i] ^= data[i];
    *acc = load_block(blk);
    *count += length;
  }
}

inline void next_keystream(sekra_gcm_ctx_t* ctx) {
  uint32_t c = (static_cast<uint32_t>(ctx->counter[12]) << 24 |
                static_cast<uint32_t>(ctx->counter[13]) << 16 |
                static_cast<uint32_t>(ctx->counter[14]) << 8 | ctx->counter[15]) + 1u;
  ctx->counter[12] = static_cast<uint8_t>(c >> 24);
  ctx->counter[13] = static_cast<uint8_t>(c >> 16);
  ctx->counter[14] = static_cast<uint8_t>(c >> 8);
  ctx->counter[15] = static_cast<uint8_t>(c);
  sekra_aes_encrypt_block(ctx->counter, ctx->keystream, &ctx->aes);
}

// Whole blocks with both stages block-aligned and level: counter, XOR and
// hash in one pass. Returns the bytes done (a multiple of 16).
uint32_t bulk_blocks(uint8_t* data, uint32_t length, sekra_gcm_ctx_t* ctx, bool encrypt) {
  if ((ctx->ctr_bytes & 15u) != 0 || ctx->ctr_bytes != ctx->hash_bytes || length < 16) {
    return 0;
  }
  uint32_t words[4];
  std::memcpy(words, ctx->counter, 16);
  uint32_t c = __builtin_bswap32(words[3]);
  sekra_gf128_t acc = ctx->x_text;
  uint32_t count = ctx->hash_bytes;
  const sekra_gf128_t* table = ctx->htable;
  uint32_t done = 0;
  uint32_t s[2][4];
  // Counter blocks are encrypted two at a time; GHASH then takes the two
  // ciphertext blocks in order.
  for (; length - done >= 16; done += 16) {
    const bool pair = length - done >= 32;
    s[0][0] = s[1][0] = words[0];
    s[0][1] = s[1][1] = words[1];
    s[0][2] = s[1][2] = words[2];
    s[0][3] = __builtin_bswap32(++c);
    if (pair) {
      s[1][3] = __builtin_bswap32(++c);
      sekra_aes_encrypt_words2(s[0], s[1], &ctx->aes);
    } else {
      sekra_aes_encrypt_words(s[0], &ctx->aes);
    }
    for (int k = 0; k < (pair ? 2 : 1); ++k) {
      uint8_t* p = data + done + 16 * k;
      uint64_t k0, k1, d0, d1;
      std::memcpy(&k0, s[k], 8);
      std::memcpy(&k1, s[k] + 2, 8);
      std::memcpy(&d0, p, 8);
      std::memcpy(&d1, p + 8, 8);
      if (count != 0) acc = mul_h(acc, table);
      uint64_t o0 = d0 ^ k0, o1 = d1 ^ k1;
      // GHASH takes the ciphertext: the output when encrypting, the input
      // when decrypting.
      uint64_t h0 = encrypt ? o0 : d0, h1 = encrypt ? o1 : d1;
      acc.hi ^= __builtin_bswap64(h0);
      acc.lo ^= __builtin_bswap64(h1);
      std::memcpy(p, &o0, 8);
      std::memcpy(p + 8, &o1, 8);
      std::memcpy(ctx->keystream, s[k], 16);
      count += 16;
    }
    if (pair) done += 16;
  }
  words[3] = __builtin_bswap32(c);
  std::memcpy(ctx->counter, words, 16);
  ctx->x_text = acc;
  ctx->hash_bytes = count;
  ctx->ctr_bytes += done;
  return done;
}

}  // namespace

sekra_gf128_t sekra_gf128_mul_h(sekra_gf128_t x, const sekra_gcm_ctx_t* ctx) {
  return mul_h(x, ctx->htable);
}

sekra_gf128_t sekra_gf128_mul(sekra_gf128_t x, sekra_gf128_t y) {
  // Bit by bit, most significant (x^0) first; only the tag's power of H
  // uses it, once per message.
  sekra_gf128_t z = {0, 0};
  sekra_gf128_t v = y;
  for (int i = 0; i < 128; ++i) {
    uint64_t word = i < 64 ? x.hi : x.lo;
    uint64_t bit = (word >> (63 - (i & 63))) & 1u;
    z.hi ^= v.hi & (0 - bit);
    z.lo ^= v.lo & (0 - bit);
    v = mul_x(v);
  }
  return z;
}

int32_t sekra_gcm_set_key(const uint8_t* key, uint32_t length, sekra_gcm_ctx_t* ctx) {
  std::memset(&ctx->h, 0, sizeof ctx->h);
  (void)sekra_aes_set_key(key, length, SEKRA_AES_SCHEDULE_ENCRYPT, &ctx->aes);
  uint8_t zero[16] = {};
  uint8_t hb[16];
  sekra_aes_encrypt_block(zero, hb, &ctx->aes);
  ctx->h = load_block(hb);
  sekra_crypto_memset(hb, 0, sizeof hb);
  sekra_gf128_t* t = ctx->htable;
  ctx->hpow[0] = ctx->h;
  ctx->hpow_count = 1;
  t[0] = {0, 0};
  t[0x80] = ctx->h;
  for (int i = 0x40; i >= 1; i >>= 1) t[i] = mul_x(t[2 * i]);
  for (int i = 2; i < 256; i <<= 1) {
    for (int j = 1; j < i; ++j) t[i + j] = {t[i].hi ^ t[j].hi, t[i].lo ^ t[j].lo};
  }
  return 0;
}

int32_t sekra_gcm_set_iv(const uint8_t* iv, uint32_t length, sekra_gcm_ctx_t* ctx) {
  std::memset(ctx->counter, 0, 16);
  if (length == 12) {
    std::memcpy(ctx->counter, iv, 12);
    ctx->counter[15] = 1;
  } else {
    // J0 = GHASH(IV || 0-pad || [0]64 || [len(IV) in bits]64).
    sekra_gf128_t y = {0, 0};
    uint32_t n = 0;
    ghash_absorb(&y, &n, iv, length, ctx->htable);
    if (n != 0) y = mul_h(y, ctx->htable);
    y.lo ^= static_cast<uint64_t>(length) * 8u;
    y = mul_h(y, ctx->htable);
    store_block(ctx->counter, y);
  }
  ctx->j0_tail = static_cast<uint32_t>(ctx->counter[12]) << 24 |
                 static_cast<uint32_t>(ctx->counter[13]) << 16 |
                 static_cast<uint32_t>(ctx->counter[14]) << 8 | ctx->counter[15];
  ctx->x_aad = {0, 0};
  ctx->x_text = {0, 0};
  ctx->aad_bytes = ctx->ctr_bytes = ctx->hash_bytes = 0;
  return 0;
}

int32_t sekra_gcm_update_aad(const uint8_t* data, uint32_t length, sekra_gcm_ctx_t* ctx) {
  ghash_absorb(&ctx->x_aad, &ctx->aad_bytes, data, length, ctx->htable);
  return 0;
}

void sekra_gcm_hash_text(const uint8_t* data, uint32_t length, sekra_gcm_ctx_t* ctx) {
  ghash_absorb(&ctx->x_text, &ctx->hash_bytes, data, length, ctx->htable);
}

void sekra_gcm_ctr_update(uint8_t* data, uint32_t length, sekra_gcm_ctx_t* ctx) {
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t pos = ctx->ctr_bytes & 15u;
    if (pos == 0) next_keystream(ctx);
    data[i] ^= ctx->keystream[pos];
    ++ctx->ctr_bytes;
  }
}

int32_t sekra_gcm_encrypt_update(uint8_t* data, uint32_t length, sekra_gcm_ctx_t* ctx) {
  uint32_t done = bulk_blocks(data, length, ctx, true);
  sekra_gcm_ctr_update(data + done, length - done, ctx);
  sekra_gcm_hash_text(data + done, length - done, ctx);
  return 0;
}

int32_t sekra_gcm_decrypt_update(uint8_t* data, uint32_t length, sekra_gcm_ctx_t* ctx) {
  uint32_t done = bulk_blocks(data, length, ctx, false);
  sekra_gcm_hash_text(data + done, length - done, ctx);
  sekra_gcm_ctr_update(data + done, length - done, ctx);
  return 0;
}

int32_t sekra_gcm_final(uint8_t* tag, uint32_t tag_length, sekra_gcm_ctx_t* ctx) {
  if ((ctx->ctr_bytes != ctx->hash_bytes && ctx->ctr_bytes != 0) || tag_length > 16) {
    return -1;
  }
  sekra_gf128_t a = ctx->x_aad;
  sekra_gf128_t c = ctx->x_text;
  // Deferred products of the last blocks.
  a = mul_h(a, ctx->htable);
  c = mul_h(c, ctx->htable);
  if (ctx->aad_bytes != 0) {
    // a = a * H^n, n = ciphertext blocks: a few table products for short
    // messages; otherwise one general product per set bit of n, with the
    // powers H^(2^k) squared out once per key.
    uint32_t n = ctx->hash_bytes / 16 + ((ctx->hash_bytes & 15u) != 0 ? 1 : 0);
    if (n <= 8) {
      for (uint32_t i = 0; i < n; ++i) a = mul_h(a, ctx->htable);
    } else {
      if (ctx->hpow_count == 0) {
        ctx->hpow[0] = ctx->h;
        ctx->hpow_count = 1;
      }
      for (uint32_t k = 0; (n >> k) != 0; ++k) {
        while (ctx->hpow_count <= k) {
          ctx->hpow[ctx->hpow_count] =
              sekra_gf128_mul(ctx->hpow[ctx->hpow_count - 1], ctx->hpow[ctx->hpow_count - 1]);
          ++ctx->hpow_count;
        }
        if ((n >> k) & 1u) a = sekra_gf128_mul(a, ctx->hpow[k]);
      }
    }
  }
  a.hi ^= c.hi ^ static_cast<uint64_t>(ctx->aad_bytes) * 8u;
  a.lo ^= c.lo ^ static_cast<uint64_t>(ctx->hash_bytes) * 8u;
  a = mul_h(a, ctx->htable);
  uint8_t j0[16];
  std::memcpy(j0, ctx->counter, 12);
  j0[12] = static_cast<uint8_t>(ctx->j0_tail >> 24);
  j0[13] = static_cast<uint8_t>(ctx->j0_tail >> 16);
  j0[14] = static_cast<uint8_t>(ctx->j0_tail >> 8);
  j0[15] = static_cast<uint8_t>(ctx->j0_tail);
  sekra_aes_encrypt_block(j0, ctx->keystream, &ctx->aes);
  uint8_t s[16];
  store_block(s, a);
  for (uint32_t i = 0; i < tag_length; ++i) tag[i] = static_cast<uint8_t>(s[i] ^ ctx->keystream[i]);
  sekra_crypto_memset(s, 0, sizeof s);
  return ctx->ctr_bytes != ctx->hash_bytes ? 1 : 0;
}

int32_t sekra_gcm_encrypt(const uint8_t* aad, uint32_t aad_length, const uint8_t* in,
                          uint32_t in_length, uint8_t* out, uint32_t length, uint8_t* tag,
                          uint32_t tag_length, sekra_gcm_ctx_t* ctx) {
  if (tag_length != 16 || in_length != length) {
    return -1;
  }
  sekra_gcm_update_aad(aad, aad_length, ctx);
  if (in != out && length != 0) std::memmove(out, in, length);
  sekra_gcm_encrypt_update(out, length, ctx);
  return sekra_gcm_final(tag, tag_length, ctx) == 0 ? 0 : -1;
}

int32_t sekra_gcm_decrypt(const uint8_t* aad, uint32_t aad_length, const uint8_t* in,
                          uint32_t in_length, uint8_t* out, uint32_t length,
                          const uint8_t* expected_tag, uint32_t tag_length, sekra_gcm_ctx_t* ctx) {
  if (tag_length != 16 || in_length != length || expected_tag == nullptr) {
    return -1;
  }
  sekra_gcm_update_aad(aad, aad_length, ctx);
  if (in != out && length != 0) std::memmove(out, in, length);
  sekra_gcm_decrypt_update(out, length, ctx);
  uint8_t tag[16];
  int32_t result = sekra_gcm_final(tag, 16, ctx) == 0 ? 0 : -1;
  if (result == 0 && sekra_crypto_memcmp_ct(tag, expected_tag, 16) != 0) result = -1;
  if (result != 0 && length != 0) sekra_crypto_memset(out, 0, length);
  return result;
}
