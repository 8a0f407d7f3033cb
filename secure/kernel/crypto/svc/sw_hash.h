// Software SHA-1, SHA-224, SHA-256, SHA-384, SHA-512 and MD5 behind a handle,
// and HMAC over them; runs without the crypto engine. Results: 0, 15 out of
// memory, 16 bad argument.
#pragma once

#include <cstdint>

#include "secure/kernel/crypto/ce/ce_api.h"

struct zazez_sw_hash_state;
struct zazez_sw_hash_ctx {
  uint32_t algorithm;  // zazez_hash_algo: 2 SHA-1, 3 SHA-256, 4 SHA-224, 5 SHA-384, 6 SHA-512, 7 MD5
  zazez_sw_hash_state *state;
};

int32_t zazez_sw_hash_init(zazez_sw_hash_ctx **ctx, uint32_t algorithm);
int32_t zazez_sw_hash_update(zazez_sw_hash_ctx *ctx, const ce_iovec *in, uint32_t count);
int32_t zazez_sw_hash_final(zazez_sw_hash_ctx *ctx, ce_iovec_list *out);
int32_t zazez_sw_hash_free(zazez_sw_hash_ctx **ctx);
int32_t zazez_sw_hash_reset(zazez_sw_hash_ctx *ctx);
int32_t zazez_sw_hash(uint32_t algorithm, const uint8_t *data, uint32_t len, uint8_t *digest, uint32_t digest_len);
int32_t zazez_sw_hmac(const uint8_t *key, uint32_t key_len, const ce_iovec *msg, uint32_t msg_count,
                      ce_iovec_list *out, uint32_t algorithm);
int32_t zazez_sw_hmac_init(zazez_sw_hash_ctx **ctx, uint32_t algorithm);
int32_t zazez_sw_hmac_set_param(zazez_sw_hash_ctx *ctx, uint32_t param, const uint8_t *key, uint32_t key_len,
                                uint32_t algorithm);
int32_t zazez_sw_hmac_update(zazez_sw_hash_ctx *ctx, const ce_iovec *in, uint32_t count);
int32_t zazez_sw_hmac_final(zazez_sw_hash_ctx *ctx, ce_iovec_list *out);
int32_t zazez_sw_hmac_free(zazez_sw_hash_ctx **ctx);

int32_t zazez_sw_alloc(void **out, uint32_t n);
int32_t zazez_sw_free_mem(void *p);
int32_t zazez_sw_memcpy(void *dst, const void *src, uint32_t n);
int32_t zazez_sw_memset(void *dst, uint8_t value, uint32_t n);
int32_t zazez_sw_memcmp_differs(const void *a, const void *b, uint32_t n);
// Digest and block sizes of an algorithm id (0 for unsupported ids).
uint32_t zazez_sw_digest_size(uint32_t algorithm);
uint32_t zazez_sw_block_size(uint32_t algorithm);
