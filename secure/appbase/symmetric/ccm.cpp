// CCM (NIST SP 800-38C): CBC-MAC over B0, the encoded additional data and the
// plaintext, and CTR encryption with counters A(1), A(2), ...; the tag is
// the MAC XOR E(K, A(0)). Additional data and message may come in pieces of
// any length; a partly used MAC or keystream block is continued.
#include "secure/appbase/symmetric/ccm.h"

#include <cstring>

#include "secure/appbase/symmetric/crypto_mem.h"

namespace {

constexpr int32_t kHeaderPhase = 1;
constexpr int32_t kMessagePhase = 2;

inline void encrypt_mac(sekra_ccm_ctx_t* ctx) { sekra_aes_encrypt_block(ctx->mac, ctx->mac, &ctx->aes); }

uint32_t q_of(const sekra_ccm_ctx_t* ctx) { return 15u - ctx->nonce_len; }

void set_counter_index(sekra_ccm_ctx_t* ctx, uint64_t index) {
  // q is 2..8 once the engine has started (nonce of 7..13 bytes).
  const uint32_t q = q_of(ctx) < 8 ? q_of(ctx) : 8;
  for (uint32_t i = 0; i < q; ++i) {
    ctx->counter[15 - i] = static_cast<uint8_t>(index >> (8 * i));
  }
}

// MAC stage over message bytes: CBC-MAC, a block encrypted each time it fills.
void mac_stage(const uint8_t* data, uint32_t length, sekra_ccm_ctx_t* ctx) {
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t pos = static_cast<uint32_t>(ctx->done_mac & 15u);
    if (pos == 0 && ctx->done_mac != 0) encrypt_mac(ctx);
    ctx->mac[pos] ^= data[i];
    ++ctx->done_mac;
  }
}

// Counter stage: keystream of A(1), A(2), ...
void ctr_stage(uint8_t* data, uint32_t length, sekra_ccm_ctx_t* ctx) {
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t pos = static_cast<uint32_t>(ctx->done_ctr & 15u);
    if (pos == 0) {
      set_counter_index(ctx, ctx->done_ctr / 16 + 1);
      sekra_aes_encrypt_block(ctx->counter, ctx->keystream, &ctx->aes);
    }
    data[i] ^= ctx->keystream[pos];
    ++ctx->done_ctr;
  }
}

int32_t check_message(uint32_t length, sekra_ccm_ctx_t* ctx) {
  if (ctx->state < 0) return ctx->state;
  if (ctx->state != kMessagePhase) return ctx->state = SEKRA_CCM_ERR_HEADER;
  if (length > ctx->msg_len || ctx->done_ctr > ctx->msg_len - length ||
      ctx->done_mac > ctx->msg_len - length) {
    return ctx->state = SEKRA_CCM_ERR_MESSAGE;
  }
  return 0;
}

}  // namespace

int32_t sekra_ccm_set_key(const uint8_t* key, uint32_t length, sekra_ccm_ctx_t* ctx) {
  ctx->state = (length == 16 || length == 24 || length == 32) ? 0 : SEKRA_CCM_ERR_KEY;
  (void)sekra_aes_set_key(key, length, SEKRA_AES_SCHEDULE_ENCRYPT, &ctx->aes);
  return 0;
}

int32_t sekra_ccm_start(const uint8_t* nonce, uint32_t nonce_length, uint64_t aad_length,
                        uint64_t message_length, uint32_t tag_length, sekra_ccm_ctx_t* ctx) {
  if (ctx->state == SEKRA_CCM_ERR_KEY) return ctx->state;
  ctx->state = 0;
  if (tag_length < 4 || tag_length > 16 || (tag_length & 1u) != 0) {
    return ctx->state = SEKRA_CCM_ERR_TAG_LEN;
  }
  if (nonce_length == 0) {
    // q from the message length: the fewest bytes, at least 2, that hold it.
    uint32_t q = 2;
    while (q < 8 && (message_length >> (8 * q)) != 0) ++q;
    nonce_length = 15 - q;
    nonce = nullptr;
  } else if (nonce_length < 7 || nonce_length > 13 || nonce == nullptr) {
    return ctx->state = SEKRA_CCM_ERR_NONCE_LEN;
  }
  const uint32_t q = 15 - nonce_length;
  if (q < 8 && (message_length >> (8 * q)) != 0) {
    return ctx->state = SEKRA_CCM_ERR_MESSAGE;  // length does not fit in q bytes
  }
  ctx->nonce_len = nonce_length;
  ctx->tag_len = tag_length;
  ctx->aad_len = aad_length;
  ctx->msg_len = message_length;
  std::memset(ctx->counter, 0, 16);
  ctx->counter[0] = static_cast<uint8_t>(q - 1);
  if (nonce != nullptr) std::memcpy(ctx->counter + 1, nonce, nonce_length);
  uint8_t b0[16];
  std::memcpy(b0, ctx->counter, 16);
  b0[0] = static_cast<uint8_t>((aad_length > 0 ? 64 : 0) + 8 * ((tag_length - 2) / 2) + (q - 1));
  for (uint32_t i = 0; i < q; ++i) {
    b0[15 - i] = i < 8 ? static_cast<uint8_t>(message_length >> (8 * i)) : 0;
  }
  sekra_aes_encrypt_block(b0, ctx->mac, &ctx->aes);
  // Length encoding of the additional data (SP 800-38C A.2.2).
  uint8_t enc[10];
  uint32_t enc_len = 0;
  if (aad_length == 0) {
    enc_len = 0;
  } else if (aad_length < 0xFF00u) {
    enc[0] = static_cast<uint8_t>(aad_length >> 8);
    enc[1] = static_cast<uint8_t>(aad_length);
    enc_len = 2;
  } else if (aad_length <= 0xFFFFFFFFu) {
    enc[0] = 0xFF;
    enc[1] = 0xFE;
    for (int i = 0; i < 4; ++i) enc[2 + i] = static_cast<uint8_t>(aad_length >> (24 - 8 * i));
    enc_len = 6;
  } else {
    enc[0] = 0xFF;
    enc[1] = 0xFF;
    for (int i = 0; i < 8; ++i) enc[2 + i] = static_cast<uint8_t>(aad_length >> (56 - 8 * i));
    enc_len = 10;
  }
  for (uint32_t i = 0; i < enc_len; ++i) ctx->mac[i] ^= enc[i];
  ctx->header_len = enc_len + aad_length;
  ctx->done_ctr = enc_len;
  ctx->done_mac = 0;
  ctx->state = aad_length > 0 ? kHeaderPhase : kMessagePhase;
  return 0;
}

int32_t sekra_ccm_update_aad(const uint8_t* data, uint32_t length, sekra_ccm_ctx_t* ctx) {
  if (length == 0) return 0;
  if (ctx->state < 0) return ctx->state;
  if (ctx->state != kHeaderPhase) return ctx->state = SEKRA_CCM_ERR_ORDER;
  if (length > ctx->header_len - ctx->done_ctr) return ctx->state = SEKRA_CCM_ERR_HEADER;
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t pos = static_cast<uint32_t>(ctx->done_ctr & 15u);
    if (pos == 0) encrypt_mac(ctx);  // a block filled and more bytes follow
    ctx->mac[pos] ^= data[i];
    ++ctx->done_ctr;
  }
  if (ctx->done_ctr == ctx->header_len) {
    encrypt_mac(ctx);  // the last (zero-padded) header block
    ctx->done_ctr = 0;
    ctx->done_mac = 0;
    ctx->state = kMessagePhase;
  }
  return 0;
}

// The MAC state after the header holds E(previous); message bytes XOR into
// it at done_mac mod 16 and a block is encrypted before the next one starts.
// mac_stage encrypts at a block boundary only after the first message
// block, so the header's last encryption is not repeated.
int32_t sekra_ccm_encrypt_update(uint8_t* data, uint32_t length, sekra_ccm_ctx_t* ctx) {
  int32_t r = check_message(length, ctx);
  if (r != 0) return r;
  mac_stage(data, length, ctx);
  ctr_stage(data, length, ctx);
  return 0;
}

int32_t sekra_ccm_decrypt_update(uint8_t* data, uint32_t length, sekra_ccm_ctx_t* ctx) {
  int32_t r = check_message(length, ctx);
  if (r != 0) return r;
  ctr_stage(data, length, ctx);
  mac_stage(data, length, ctx);
  return 0;
}

int32_t sekra_ccm_final(uint8_t* tag, uint32_t tag_length, sekra_ccm_ctx_t* ctx) {
  if (ctx->state < 0) return ctx->state;
  if (tag_length != ctx->tag_len || ctx->state != kMessagePhase) {
    return ctx->state = SEKRA_CCM_ERR_HEADER;
  }
  if (ctx->done_mac != ctx->done_ctr && ctx->done_ctr != 0) return -1;
  if (ctx->done_ctr < ctx->msg_len || ctx->done_mac < ctx->msg_len) {
    return ctx->state = SEKRA_CCM_ERR_MESSAGE;
  }
  if (ctx->done_mac != 0) encrypt_mac(ctx);  // last message block, zero padded
  set_counter_index(ctx, 0);
  uint8_t s0[16];
  sekra_aes_encrypt_block(ctx->counter, s0, &ctx->aes);
  for (uint32_t i = 0; i < tag_length; ++i) tag[i] = static_cast<uint8_t>(ctx->mac[i] ^ s0[i]);
  sekra_crypto_memset(s0, 0, sizeof s0);
  return 0;
}

int32_t sekra_ccm_encrypt(const uint8_t* nonce, uint32_t nonce_length, const uint8_t* aad,
                          uint32_t aad_length, const uint8_t* in, uint32_t in_length,
                          uint8_t* out, uint32_t length, uint8_t* tag, uint32_t tag_length,
                          sekra_ccm_ctx_t* ctx) {
  if (in_length != length) return -1;
  if (sekra_ccm_start(nonce, nonce_length, aad_length, length, tag_length, ctx) != 0) return -1;
  if (sekra_ccm_update_aad(aad, aad_length, ctx) != 0) return -1;
  if (in != out && length != 0) std::memmove(out, in, length);
  if (sekra_ccm_encrypt_update(out, length, ctx) != 0) return -1;
  return sekra_ccm_final(tag, tag_length, ctx) == 0 ? 0 : -1;
}

int32_t sekra_ccm_decrypt(const uint8_t* nonce, uint32_t nonce_length, const uint8_t* aad,
                          uint32_t aad_length, const uint8_t* in, uint32_t in_length,
                          uint8_t* out, uint32_t length, const uint8_t* expected_tag,
                          uint32_t tag_length, sekra_ccm_ctx_t* ctx) {
  if (in_length != length || expected_tag == nullptr) return -1;
  int32_t result = 0;
  if (sekra_ccm_start(nonce, nonce_length, aad_length, length, tag_length, ctx) != 0 ||
      sekra_ccm_update_aad(aad, aad_length, ctx) != 0) {
    return -1;
  }
  if (in != out && length != 0) std::memmove(out, in, length);
  uint8_t tag[16];
  if (sekra_ccm_decrypt_update(out, length, ctx) != 0 ||
      sekra_ccm_final(tag, tag_length, ctx) != 0 ||
      sekra_crypto_memcmp_ct(tag, expected_tag, tag_length) != 0) {
    result = -1;
  }
  // No unauthenticated plaintext is left behind.
  if (result != 0 && length != 0) sekra_crypto_memset(out, 0, length);
  sekra_crypto_memset(tag, 0, sizeof tag);
  return result;
}
