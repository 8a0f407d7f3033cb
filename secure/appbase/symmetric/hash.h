// Hash and HMAC interface: MD5, SHA-1, SHA-224, SHA-256, SHA-384, SHA-512
// and HMAC (RFC 2104) over any of them. Results are the status codes of
// crypto_mem.h.
#ifndef SECURE_APPBASE_SYMMETRIC_HASH_H
#define SECURE_APPBASE_SYMMETRIC_HASH_H

#include <cstdint>

#include "secure/appbase/symmetric/crypto_mem.h"

constexpr uint32_t SEKRA_HASH_SHA1 = 2;
constexpr uint32_t SEKRA_HASH_SHA256 = 3;
constexpr uint32_t SEKRA_HASH_SHA224 = 4;
constexpr uint32_t SEKRA_HASH_SHA384 = 5;
constexpr uint32_t SEKRA_HASH_SHA512 = 6;
constexpr uint32_t SEKRA_HASH_MD5 = 7;

constexpr uint32_t SEKRA_HMAC_PARAM_KEY = 3;

struct sekra_sha512_ctx_t {
  uint64_t h[8];
  uint64_t count[2];  // bit count, low word first
  uint8_t buf[128];
};

struct sekra_hash_state_t {
  uint32_t bit_count[2];  // low word first; SHA-1, SHA-224, SHA-256, MD5
  uint32_t chain[16];
  uint8_t block[64];
  uint32_t buffered;
  uint32_t alg;
  uint8_t hmac_pending;
  uint8_t outer_pad[128];
  uint8_t key_block[128];
  sekra_sha512_ctx_t sha512;
};

// The handle the application holds. state is null while no computation is
// set up (after a final or a refused update).
struct sekra_hash_ctx_t {
  uint32_t alg;
  sekra_hash_state_t* state;
};

// Digest and block sizes; 0 for an identifier outside 2..7.
uint32_t sekra_hash_digest_size(uint32_t alg);
uint32_t sekra_hash_block_size(uint32_t alg);

// Table slots 1 to 11.
uint32_t sekra_hash_init(sekra_hash_ctx_t** cell, uint32_t alg);
uint32_t sekra_hash_reset(sekra_hash_ctx_t* ctx);
uint32_t sekra_hash_update(sekra_hash_ctx_t* ctx, const sekra_crypto_buf_t* in, uint32_t count);
uint32_t sekra_hash_final(sekra_hash_ctx_t* ctx, sekra_crypto_buf_list_t* out);
uint32_t sekra_hash_free(sekra_hash_ctx_t** cell);
uint32_t sekra_hmac_set_param(sekra_hash_ctx_t* ctx, uint32_t type, const uint8_t* key,
                              uint32_t key_length, uint32_t alg);
uint32_t sekra_hmac_init(sekra_hash_ctx_t** cell, uint32_t alg);
uint32_t sekra_hmac_update(sekra_hash_ctx_t* ctx, const sekra_crypto_buf_t* in, uint32_t count);
uint32_t sekra_hmac_final(sekra_hash_ctx_t* ctx, sekra_crypto_buf_list_t* out);
uint32_t sekra_hmac_free(sekra_hash_ctx_t** cell);
uint32_t sekra_hmac(const uint8_t* key, uint32_t key_length, const sekra_crypto_buf_t* data,
                    uint32_t count, sekra_crypto_buf_list_t* out, uint32_t alg);

// Internal entry points of the public-key code. out must hold the digest.
int32_t sekra_hash_digest(uint32_t alg, const uint8_t* data, uint32_t length, uint8_t* out,
                          uint32_t out_length);
int32_t sekra_hash_update_buf(sekra_hash_ctx_t* ctx, const uint8_t* data, uint32_t length);
int32_t sekra_hash_final_buf(sekra_hash_ctx_t* ctx, uint8_t* out, uint32_t out_length);

#endif  // SECURE_APPBASE_SYMMETRIC_HASH_H
