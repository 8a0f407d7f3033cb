// AES cipher interface over the engines of aes_core, gcm and ccm.
#include "secure/appbase/symmetric/cipher.h"

#include <cstring>

namespace {

constexpr uint32_t kInvalid = SEKRA_CRYPTO_INVALID_PARAM;
constexpr uint32_t kFailure = SEKRA_CRYPTO_FAILURE;

bool is_aead(uint32_t mode) { return mode == SEKRA_CIPHER_MODE_GCM || mode == SEKRA_CIPHER_MODE_CCM; }
bool dir_ok(uint32_t dir) { return dir == SEKRA_CIPHER_DIR_ENCRYPT || dir == SEKRA_CIPHER_DIR_DECRYPT; }

uint32_t key_length_of(uint32_t code) {
  switch (code) {
    case SEKRA_CIPHER_KEY_128:
      return 16;
    case SEKRA_CIPHER_KEY_256:
      return 32;
    case SEKRA_CIPHER_KEY_192:
      return 24;
    default:
      return 0;
  }
}

inline void xor16(uint8_t* dst, const uint8_t* a, const uint8_t* b) {
  uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, a, 8);
  std::memcpy(&a1, a + 8, 8);
  std::memcpy(&b0, b, 8);
  std::memcpy(&b1, b + 8, 8);
  a0 ^= b0;
  a1 ^= b1;
  std::memcpy(dst, &a0, 8);
  std::memcpy(dst + 8, &a1, 8);
}

// Rebuilds the key schedule after the direction or the key changed.
uint32_t reschedule(sekra_cipher_ctx_t* ctx, bool key_changed) {
  const uint32_t len = key_length_of(ctx->key_size);
  if (len == 0) return kInvalid;
  if (ctx->mode == SEKRA_CIPHER_MODE_GCM) {
    sekra_gcm_set_key(ctx->key, len, &ctx->gcm);
    return SEKRA_CRYPTO_SUCCESS;
  }
  if (ctx->mode == SEKRA_CIPHER_MODE_CCM && key_changed) {
    sekra_ccm_set_key(ctx->key, len, &ctx->ccm);
    return SEKRA_CRYPTO_SUCCESS;
  }
  const uint32_t flags = (ctx->direction == SEKRA_CIPHER_DIR_ENCRYPT ||
                          ctx->mode == SEKRA_CIPHER_MODE_CTR)
                             ? SEKRA_AES_SCHEDULE_ENCRYPT
                             : SEKRA_AES_SCHEDULE_DECRYPT;
  return sekra_aes_set_key(ctx->key, len, flags, &ctx->gcm.aes) == 0 ? SEKRA_CRYPTO_SUCCESS
                                                                    : kFailure;
}

bool in_ok(const sekra_crypto_buf_t* in, uint32_t count) {
  return count == 1 && in != nullptr && (in->data != nullptr || in->length == 0);
}

bool out_ok(const sekra_crypto_buf_list_t* out, uint32_t need) {
  return out != nullptr && out->count == 1 && out->bufs != nullptr &&
         (out->bufs[0].data != nullptr || need == 0) && out->bufs[0].length >= need;
}

void ecb(sekra_cipher_ctx_t* ctx, const uint8_t* in, uint8_t* out, uint32_t n) {
  const sekra_aes_key_schedule_t* ks = &ctx->gcm.aes;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t blk[16];
    std::memcpy(blk, in + 16 * i, 16);
    if (ctx->direction == SEKRA_CIPHER_DIR_ENCRYPT) {
      sekra_aes_encrypt_block(blk, out + 16 * i, ks);
    } else {
      sekra_aes_decrypt_block(blk, out + 16 * i, ks);
    }
  }
}

// Blocks run through the block function per call in the bulk modes.
constexpr uint32_t kBatch = 16;

// CBC over n whole blocks from chain; chain ends as the last ciphertext block.
// Encryption is serial (each block takes the one before it); decryption
// runs four blocks side by side, since every ciphertext block is known.
void cbc(bool encrypt, const sekra_aes_key_schedule_t* ks, uint8_t chain[16], const uint8_t* in,
         uint8_t* out, uint32_t n) {
  uint32_t i = 0;
  if (!encrypt) {
    // The chain block, then a batch of ciphertext blocks, saved before out
    // is written (in may be out).
    uint64_t c[2 + 2 * kBatch];
    uint32_t s[kBatch][4];
    while (i < n) {
      const uint32_t m = n - i < kBatch ? n - i : kBatch;
      std::memcpy(c, chain, 16);
      std::memcpy(c + 2, in + 16 * i, 16 * m);
      std::memcpy(s, c + 2, 16 * m);
      sekra_aes_decrypt_words_n(s, m, ks);
      uint64_t p[2 * kBatch];
      std::memcpy(p, s, 16 * m);
      for (uint32_t k = 0; k < 2 * m; ++k) p[k] ^= c[k];
      std::memcpy(out + 16 * i, p, 16 * m);
      std::memcpy(chain, c + 2 * m, 16);
      i += m;
    }
    return;
  }
  for (; i < n; ++i) {
    uint8_t blk[16];
    std::memcpy(blk, in + 16 * i, 16);  // saved before out is written (in may be out)
    if (encrypt) {
      xor16(chain, chain, blk);
      sekra_aes_encrypt_block(chain, chain, ks);
      std::memcpy(out + 16 * i, chain, 16);
    } else {
      uint8_t plain[16];
      sekra_aes_decrypt_block(blk, plain, ks);
      xor16(out + 16 * i, plain, chain);
      std::memcpy(chain, blk, 16);
    }
  }
}

// The counter block as a 128-bit big-endian integer, incremented with carry
// across all 16 bytes (all-0xFF wraps to zero).
struct Ctr128 {
  uint64_t hi, lo;
};
inline Ctr128 ctr_load(const uint8_t* p) {
  uint64_t h, l;
  std::memcpy(&h, p, 8);
  std::memcpy(&l, p + 8, 8);
  return {__builtin_bswap64(h), __builtin_bswap64(l)};
}
inline void ctr_words(Ctr128 c, uint32_t w[4]) {
  uint64_t h = __builtin_bswap64(c.hi), l = __builtin_bswap64(c.lo);
  std::memcpy(w, &h, 8);
  std::memcpy(w + 2, &l, 8);
}
inline void ctr_next(Ctr128* c) {
  c->lo += 1u;
  c->hi += c->lo == 0 ? 1u : 0u;
}

// Counter blocks are encrypted in batches that share the counter's upper
// fifteen bytes and XORed eight bytes at a time; a partial last block still
// uses up a whole counter value.
void ctr(sekra_cipher_ctx_t* ctx, const uint8_t* in, uint8_t* out, uint32_t length) {
  Ctr128 c = ctr_load(ctx->iv);
  const sekra_aes_key_schedule_t* ks = &ctx->gcm.aes;
  uint32_t a[4];
  uint32_t off = 0;
  uint32_t s[kBatch][4];
  while (length - off >= 16) {
    // A batch ends where the counter's last byte would carry.
    uint32_t m = (length - off) / 16 < kBatch ? (length - off) / 16 : kBatch;
    const uint32_t room = 256u - static_cast<uint32_t>(c.lo & 0xFFu);
    m = m < room ? m : room;
    ctr_words(c, a);
    sekra_aes_encrypt_counters(a, m, s, ks);
    c.lo += m;
    c.hi += c.lo < m ? 1u : 0u;
    uint64_t k[2 * kBatch], d[2 * kBatch];
    std::memcpy(k, s, 16 * m);
    std::memcpy(d, in + off, 16 * m);
    for (uint32_t j = 0; j < 2 * m; ++j) d[j] ^= k[j];
    std::memcpy(out + off, d, 16 * m);
    off += 16 * m;
  }
  for (; off < length; off += 16) {
    ctr_words(c, a);
    ctr_next(&c);
    sekra_aes_encrypt_words(a, ks);
    uint8_t ksb[16];
    std::memcpy(ksb, a, 16);
    const uint32_t take = length - off < 16 ? length - off : 16;
    for (uint32_t i = 0; i < take; ++i) out[off + i] = static_cast<uint8_t>(in[off + i] ^ ksb[i]);
  }
  uint64_t h = __builtin_bswap64(c.hi), l = __builtin_bswap64(c.lo);
  std::memcpy(ctx->iv, &h, 8);
  std::memcpy(ctx->iv + 8, &l, 8);
}

// CBC with ciphertext stealing, variant CS3 (SP 800-38A Addendum): the last
// two blocks are always swapped; a partial last block steals the tail of the
// one before it. The IV is not updated.
uint32_t cts(sekra_cipher_ctx_t* ctx, const uint8_t* in, uint8_t* out, uint32_t length) {
  if (length <= 16) return kFailure;
  const uint32_t n = (length + 15) / 16;
  const uint32_t r = length - 16 * (n - 1);  // 1..16 bytes in the last block
  const bool encrypt = ctx->direction == SEKRA_CIPHER_DIR_ENCRYPT;
  const sekra_aes_key_schedule_t* ks = &ctx->gcm.aes;
  uint8_t chain[16];
  std::memcpy(chain, ctx->iv, 16);
  cbc(encrypt, ks, chain, in, out, n - 2);
  const uint8_t* a_in = in + 16 * (n - 2);
  const uint8_t* b_in = in + 16 * (n - 1);
  uint8_t a[16];
  uint8_t b[16] = {};
  std::memcpy(a, a_in, 16);
  std::memcpy(b, b_in, r);
  uint8_t* a_out = out + 16 * (n - 2);
  uint8_t* b_out = out + 16 * (n - 1);
  if (encrypt) {
    uint8_t c1[16];
    xor16(c1, a, chain);
    sekra_aes_encrypt_block(c1, c1, ks);  // C(n-1)
    uint8_t c2[16];
    xor16(c2, b, c1);  // the zero padding takes C(n-1)'s tail
    sekra_aes_encrypt_block(c2, c2, ks);  // C(n)
    std::memcpy(a_out, c2, 16);
    std::memcpy(b_out, c1, r);
  } else {
    uint8_t d[16];
    sekra_aes_decrypt_block(a, d, ks);  // = P(n) padded XOR C(n-1)
    uint8_t c1[16];
    std::memcpy(c1, b, r);
    std::memcpy(c1 + r, d + r, 16 - r);  // C(n-1) rebuilt from the stolen tail
    uint8_t pn[16];
    xor16(pn, d, c1);
    uint8_t p1[16];
    sekra_aes_decrypt_block(c1, p1, ks);
    xor16(a_out, p1, chain);
    std::memcpy(b_out, pn, r);
  }
  return SEKRA_CRYPTO_SUCCESS;
}

// Starts a CCM stream once per context. GCM needs no start, but streaming
// runs only inside a message opened by its IV.
uint32_t ensure_stream(sekra_cipher_ctx_t* ctx) {
  if (ctx->mode == SEKRA_CIPHER_MODE_GCM) {
    ctx->stream_started = 1;
    return ctx->gcm_message_open != 0 ? SEKRA_CRYPTO_SUCCESS : kInvalid;
  }
  if (ctx->stream_started != 0 || ctx->mode != SEKRA_CIPHER_MODE_CCM) {
    ctx->stream_started = 1;
    return SEKRA_CRYPTO_SUCCESS;
  }
  ctx->stream_started = 1;
  // The stream's own nonce (type 16) must have been given: the one-shot
  // nonce of type 3 does not reach iv, so starting anyway would run every
  // stream under the same all-zero nonce. The error sticks in the engine.
  const uint32_t n = ctx->ccm_stream_nonce_len;
  if (n < 7 || n > 13) {
    ctx->ccm.state = SEKRA_CCM_ERR_NONCE_LEN;
    return kFailure;
  }
  return sekra_ccm_start(ctx->iv, n, ctx->aad_len, ctx->ccm_payload_len, ctx->tag_len,
                         &ctx->ccm) == 0
             ? SEKRA_CRYPTO_SUCCESS
             : kFailure;
}

// Runs the AEAD engine over data in place; 0 or the engine's failure.
int32_t aead_process(sekra_cipher_ctx_t* ctx, uint8_t* data, uint32_t length) {
  const bool enc = ctx->direction == SEKRA_CIPHER_DIR_ENCRYPT;
  if (ctx->mode == SEKRA_CIPHER_MODE_GCM) {
    return enc ? sekra_gcm_encrypt_update(data, length, &ctx->gcm)
               : sekra_gcm_decrypt_update(data, length, &ctx->gcm);
  }
  return enc ? sekra_ccm_encrypt_update(data, length, &ctx->ccm)
             : sekra_ccm_decrypt_update(data, length, &ctx->ccm);
}

}  // namespace

uint32_t sekra_cipher_init(sekra_cipher_ctx_t** cell, uint32_t alg) {
  if (alg > 2) return SEKRA_CRYPTO_NOT_SUPPORTED;
  if (cell == nullptr) return kInvalid;
  void* mem = nullptr;
  sekra_crypto_alloc(&mem, sizeof(sekra_cipher_ctx_t));
  *cell = static_cast<sekra_cipher_ctx_t*>(mem);
  if (mem == nullptr) return SEKRA_CRYPTO_NO_MEMORY;
  std::memset(mem, 0, sizeof(sekra_cipher_ctx_t));
  (*cell)->alg = alg;
  return SEKRA_CRYPTO_SUCCESS;
}

uint32_t sekra_cipher_free(sekra_cipher_ctx_t** cell, uint32_t alg) {
  if (alg > 2) return kInvalid;
  if (cell == nullptr || *cell == nullptr) return SEKRA_CRYPTO_SUCCESS;
  sekra_crypto_memset(*cell, 0, sizeof(sekra_cipher_ctx_t));
  sekra_crypto_free(*cell);
  return SEKRA_CRYPTO_SUCCESS;
}

uint32_t sekra_cipher_set_param(sekra_cipher_ctx_t* ctx, uint32_t type, const void* value,
                                uint32_t len) {
  if (ctx == nullptr || (value == nullptr && type != SEKRA_CIPHER_PARAM_AAD)) return kInvalid;
  const uint8_t* v = static_cast<const uint8_t*>(value);
  switch (type) {
    case SEKRA_CIPHER_PARAM_DIRECTION:
      if (len < 4) return kInvalid;
      std::memcpy(&ctx->direction, v, 4);
      return reschedule(ctx, false);
    case SEKRA_CIPHER_PARAM_KEY:
      if (len != 16 && len != 24 && len != 32) return kInvalid;
      std::memcpy(ctx->key, v, len);
      ctx->key_size = len == 16 ? SEKRA_CIPHER_KEY_128
                                : len == 32 ? SEKRA_CIPHER_KEY_256 : SEKRA_CIPHER_KEY_192;
      return reschedule(ctx, true);
    case SEKRA_CIPHER_PARAM_IV:
      if (ctx->mode == SEKRA_CIPHER_MODE_CCM) {
        if (len < 7 || len > 13) return kInvalid;
        std::memcpy(ctx->ccm_nonce, v, len);
      } else if (ctx->mode == SEKRA_CIPHER_MODE_GCM) {
        // SP 800-38D requires at least one bit of IV.
        if (len == 0 || len > 60) return kInvalid;
        std::memcpy(ctx->iv, v, len);
        sekra_gcm_set_iv(ctx->iv, len, &ctx->gcm);
        ctx->gcm_message_open = 1;
      } else {
        if (len != 16) return kInvalid;
        std::memcpy(ctx->iv, v, 16);
      }
      ctx->iv_len = len;
      return SEKRA_CRYPTO_SUCCESS;
    case SEKRA_CIPHER_PARAM_MODE: {
      if (len < 4) return kInvalid;
      uint32_t mode = 0;
      std::memcpy(&mode, v, 4);
      if (mode > SEKRA_CIPHER_MODE_CTS) return kInvalid;
      ctx->mode = mode;
      return SEKRA_CRYPTO_SUCCESS;
    }
    case SEKRA_CIPHER_PARAM_AAD:
      if (v == nullptr && len != 0) return kInvalid;
      ctx->aad = v;
      ctx->aad_len = v == nullptr ? 0 : len;
      return SEKRA_CRYPTO_SUCCESS;
    case SEKRA_CIPHER_PARAM_TAG:
      // Tags below 4 bytes give no authentication worth the name (SP 800-38D).
      if (len < 4 || len > 16) return kInvalid;
      std::memcpy(ctx->tag, v, len);
      ctx->tag_len = len;
      return SEKRA_CRYPTO_SUCCESS;
    case SEKRA_CIPHER_PARAM_CCM_NONCE:
      if (ctx->mode != SEKRA_CIPHER_MODE_CCM || len < 7 || len > 13) return kInvalid;
      std::memcpy(ctx->iv, v, len);
      ctx->ccm_stream_nonce_len = len;
      return SEKRA_CRYPTO_SUCCESS;
    case SEKRA_CIPHER_PARAM_CCM_PAYLOAD_LEN:
      if (len > 4) return kInvalid;
      std::memcpy(&ctx->ccm_payload_len, v, len);
      return SEKRA_CRYPTO_SUCCESS;
    default:
      return kInvalid;
  }
}

uint32_t sekra_cipher_get_param(sekra_cipher_ctx_t* ctx, uint32_t type, void* value,
                                uint32_t length) {
  if (ctx == nullptr || value == nullptr) return kInvalid;
  if (type == SEKRA_CIPHER_PARAM_IV && length == 16 &&
      (ctx->mode == SEKRA_CIPHER_MODE_CBC || ctx->mode == SEKRA_CIPHER_MODE_CTR)) {
    std::memcpy(value, ctx->iv, 16);
    return SEKRA_CRYPTO_SUCCESS;
  }
  if (type == SEKRA_CIPHER_PARAM_TAG) {
    std::memcpy(value, ctx->tag, length < 16 ? length : 16);
    return SEKRA_CRYPTO_SUCCESS;
  }
  return kInvalid;
}

uint32_t sekra_cipher_data(sekra_cipher_ctx_t* ctx, const sekra_crypto_buf_t* in,
                           uint32_t in_count, sekra_crypto_buf_list_t* out) {
  if (ctx == nullptr || !in_ok(in, in_count)) return kInvalid;
  const uint32_t mode = ctx->mode;
  const uint32_t len = in->length;
  const bool any_length = mode == SEKRA_CIPHER_MODE_CTR || is_aead(mode) ||
                          mode == SEKRA_CIPHER_MODE_CTS;
  if (!any_length && len % 16 != 0) return kInvalid;
  if (!out_ok(out, len)) return kInvalid;  // the output must hold the whole result
  if (!dir_ok(ctx->direction) && mode != SEKRA_CIPHER_MODE_CTR) return kInvalid;
  const uint8_t* src = in->data;
  uint8_t* dst = out->bufs[0].data;
  const bool enc = ctx->direction == SEKRA_CIPHER_DIR_ENCRYPT;
  switch (mode) {
    case SEKRA_CIPHER_MODE_ECB:
      ecb(ctx, src, dst, len / 16);
      return SEKRA_CRYPTO_SUCCESS;
    case SEKRA_CIPHER_MODE_CBC:
      cbc(enc, &ctx->gcm.aes, ctx->iv, src, dst, len / 16);
      return SEKRA_CRYPTO_SUCCESS;
    case SEKRA_CIPHER_MODE_CTR:
      ctr(ctx, src, dst, len);
      return SEKRA_CRYPTO_SUCCESS;
    case SEKRA_CIPHER_MODE_CTS:
      return cts(ctx, src, dst, len);
    case SEKRA_CIPHER_MODE_GCM: {
      if (enc) {
        // One message per IV: without an open message J0 would be zero or
        // the last message's, and two tags would share one mask.
        if (ctx->gcm_message_open == 0) return kInvalid;
        ctx->gcm_message_open = 0;
        return sekra_gcm_encrypt(ctx->aad, ctx->aad_len, src, len, dst, len, ctx->tag, 16,
                                 &ctx->gcm) == 0
                   ? SEKRA_CRYPTO_SUCCESS
                   : kFailure;
      }
      // Decryption only checks a tag the peer made, so a received message
      // may be decrypted again (a retry): each call restarts from the IV
      // last set. It still needs that IV, and the expected tag: an unset
      // one fails instead of accepting any input.
      if (ctx->iv_len == 0) return kInvalid;
      if (ctx->tag_len < 4) return kFailure;
      sekra_gcm_set_iv(ctx->iv, ctx->iv_len, &ctx->gcm);
      ctx->gcm_message_open = 0;
      return sekra_gcm_decrypt(ctx->aad, ctx->aad_len, src, len, dst, len, ctx->tag, 16,
                               &ctx->gcm) == 0
                 ? SEKRA_CRYPTO_SUCCESS
                 : kFailure;
    }
    case SEKRA_CIPHER_MODE_CCM: {
      if (ctx->iv_len < 7 || ctx->iv_len > 13) return kFailure;
      int32_t r = enc ? sekra_ccm_encrypt(ctx->ccm_nonce, ctx->iv_len, ctx->aad, ctx->aad_len, src,
                                          len, dst, len, ctx->tag, ctx->tag_len, &ctx->ccm)
                      : sekra_ccm_decrypt(ctx->ccm_nonce, ctx->iv_len, ctx->aad, ctx->aad_len, src,
                                          len, dst, len, ctx->tag, ctx->tag_len, &ctx->ccm);
      return r == 0 ? SEKRA_CRYPTO_SUCCESS : kFailure;
    }
    default:
      return kInvalid;
  }
}

uint32_t sekra_cipher_update_aad(sekra_cipher_ctx_t* ctx, const uint8_t* aad, uint32_t length) {
  if (ctx == nullptr || (aad == nullptr && length != 0)) return kInvalid;
  if (!is_aead(ctx->mode)) return SEKRA_CRYPTO_SUCCESS;
  if (ensure_stream(ctx) != SEKRA_CRYPTO_SUCCESS) return kInvalid;
  if (ctx->mode == SEKRA_CIPHER_MODE_GCM) {
    sekra_gcm_update_aad(aad, length, &ctx->gcm);
    return SEKRA_CRYPTO_SUCCESS;
  }
  return sekra_ccm_update_aad(aad, length, &ctx->ccm) == 0 ? SEKRA_CRYPTO_SUCCESS : kInvalid;
}

uint32_t sekra_cipher_update(sekra_cipher_ctx_t* ctx, const sekra_crypto_buf_t* in,
                             uint32_t in_count, sekra_crypto_buf_list_t* out) {
  if (ctx == nullptr || !in_ok(in, in_count) || !out_ok(out, in->length)) return kInvalid;
  if (!is_aead(ctx->mode) && in->length % 16 != 0) return kInvalid;
  // Only the authenticated modes stream; anything else would pass the
  // plaintext through unchanged.
  if (!is_aead(ctx->mode) || !dir_ok(ctx->direction)) return kInvalid;
  if (ensure_stream(ctx) != SEKRA_CRYPTO_SUCCESS) return kInvalid;
  uint8_t* dst = out->bufs[0].data;
  if (dst != in->data && in->length != 0) std::memmove(dst, in->data, in->length);
  return aead_process(ctx, dst, in->length) == 0 ? SEKRA_CRYPTO_SUCCESS : kInvalid;
}

uint32_t sekra_cipher_final(sekra_cipher_ctx_t* ctx, const sekra_crypto_buf_t* in,
                            uint32_t /*in_count*/, sekra_crypto_buf_list_t* out) {
  if (ctx == nullptr || !in_ok(in, 1) || !out_ok(out, in->length)) return kInvalid;
  if (!is_aead(ctx->mode) && in->length % 16 != 0) return kInvalid;
  if (!is_aead(ctx->mode) || !dir_ok(ctx->direction)) return kInvalid;
  const bool enc = ctx->direction == SEKRA_CIPHER_DIR_ENCRYPT;
  const bool gcm = ctx->mode == SEKRA_CIPHER_MODE_GCM;
  // A decryption is only finished against an expected tag of 4 bytes or more.
  if (!enc && ctx->tag_len < 4) return kInvalid;
  if (ensure_stream(ctx) != SEKRA_CRYPTO_SUCCESS) return gcm ? kInvalid : kFailure;
  if (gcm) ctx->gcm_message_open = 0;  // the final ends the message, whatever comes of it
  uint8_t* dst = out->bufs[0].data;
  const uint32_t len = in->length;
  if (dst != in->data && len != 0) std::memmove(dst, in->data, len);
  if (aead_process(ctx, dst, len) != 0) return gcm ? kInvalid : kFailure;
  if (enc) {
    int32_t r = gcm ? sekra_gcm_final(ctx->tag, 16, &ctx->gcm)
                    : sekra_ccm_final(ctx->tag, ctx->tag_len, &ctx->ccm);
    return r == 0 ? SEKRA_CRYPTO_SUCCESS : kInvalid;
  }
  uint8_t tag[16];
  int32_t r = gcm ? sekra_gcm_final(tag, ctx->tag_len, &ctx->gcm)
                  : sekra_ccm_final(tag, ctx->tag_len, &ctx->ccm);
  uint32_t status = SEKRA_CRYPTO_SUCCESS;
  if (r != 0) {
    status = gcm ? kInvalid : kFailure;
  } else if (sekra_crypto_memcmp_ct(tag, ctx->tag, ctx->tag_len) != 0) {
    status = kFailure;
  }
  // On a mismatch no plaintext of this call is left in the output.
  if (status != SEKRA_CRYPTO_SUCCESS && len != 0) sekra_crypto_memset(dst, 0, len);
  sekra_crypto_memset(tag, 0, sizeof tag);
  return status;
}
