// The kernel's crypto interface: hash, HMAC and cipher records over the
// crypto engine, key derivation, the crypto service table (kernel service
// table 4), security feature bits, the software hash and the small
// secure-state services. Results: 0, -1 failure, -16 bad argument, -4
// unknown parameter id.
#pragma once

#include <cstdint>

#include "secure/kernel/crypto/ce/ce_api.h"

struct zazez_smc_result;

// The kernel's numbering of hash algorithms: the engine hash service takes
// SHA-1 and SHA-256, the software hashes and HMAC SHA-1 to MD5, the RSA
// encodings all seven.
enum zazez_hash_algo : uint32_t {
  ZAZEZ_HASH_NONE = 1,  // RSA DigestInfo only
  ZAZEZ_HASH_SHA1 = 2,
  ZAZEZ_HASH_SHA256 = 3,
  ZAZEZ_HASH_SHA224 = 4,
  ZAZEZ_HASH_SHA384 = 5,
  ZAZEZ_HASH_SHA512 = 6,
  ZAZEZ_HASH_MD5 = 7,
};

struct zazez_hash_ctx {
  uint8_t algorithm;  // engine algorithm: 1 SHA-1, 2 SHA-256
  ce_hash_handle handle;
};
static_assert(sizeof(zazez_hash_ctx) == 16, "hash record is 16 bytes");

struct zazez_cipher_ctx {
  uint32_t algorithm;  // 0 AES-128, 1 AES-256, 2 Triple-DES
  ce_cipher_handle handle;
  uint32_t padding;    // 0 ISO 10126, 1 PKCS#7, 2 none
};
static_assert(sizeof(zazez_cipher_ctx) == 24, "cipher record is 24 bytes");

// Hash (type 2 SHA-1, 3 SHA-256).
int32_t zazez_hash_init(uint32_t type, zazez_hash_ctx **out);
int32_t zazez_hash_update(zazez_hash_ctx *ctx, const void *data, uint32_t length);
int32_t zazez_hash_final(zazez_hash_ctx *ctx, void *digest, uint32_t capacity);
int32_t zazez_hash_free_ctx(zazez_hash_ctx *ctx);
int32_t zazez_hash(uint32_t type, const void *data, uint32_t length, void *digest, uint32_t capacity);
int32_t zazez_hash_reset(zazez_hash_ctx *ctx);
int32_t zazez_hash_set_param(zazez_hash_ctx *ctx, uint32_t id, const void *value, uint32_t length);

// HMAC (type 1 SHA-1, 2 SHA-256).
int32_t zazez_hmac(uint32_t type, const void *msg, uint32_t msg_len, const void *key, uint32_t key_len,
                   void *digest);
int32_t zazez_hmac_init(uint32_t type, zazez_hash_ctx **out);
int32_t zazez_hmac_update(zazez_hash_ctx *ctx, const void *data, uint32_t length);
int32_t zazez_hmac_final(zazez_hash_ctx *ctx, void *digest, uint32_t capacity);
int32_t zazez_hmac_free_ctx(zazez_hash_ctx *ctx);

// Cipher.
int32_t zazez_cipher_init(uint32_t selector, zazez_cipher_ctx **out);
int32_t zazez_cipher_free_ctx(zazez_cipher_ctx *ctx);
int32_t zazez_cipher_reset(zazez_cipher_ctx *ctx);
int32_t zazez_cipher_set_param(zazez_cipher_ctx *ctx, uint32_t id, const void *value, uint32_t length);
int32_t zazez_cipher_get_param(zazez_cipher_ctx *ctx, uint32_t id, void *out, uint32_t *length);
int32_t zazez_cipher_encrypt(zazez_cipher_ctx *ctx, const void *in, uint32_t length, void *out,
                             uint32_t *out_length);
int32_t zazez_cipher_decrypt(zazez_cipher_ctx *ctx, const void *in, uint32_t length, void *out,
                             uint32_t *out_length);
int32_t zazez_cipher_hash_encrypt(zazez_cipher_ctx *cipher, zazez_hash_ctx *hash, const void *in,
                                  uint32_t in_length, void *out, uint32_t out_length, void *digest,
                                  uint32_t digest_capacity);
int32_t zazez_cipher_hash_decrypt(zazez_cipher_ctx *cipher, zazez_hash_ctx *hash, const void *in,
                                  uint32_t in_length, void *out, uint32_t out_length, void *digest,
                                  uint32_t digest_capacity);
int32_t zazez_cipher_random_iv(void *iv16);

// Key derivation (key null = the hardware key).
int32_t zazez_kdf(const void *key, uint32_t key_len, const void *label, uint32_t label_len, const void *context,
                  uint32_t context_len, void *out, uint32_t out_len);
int32_t zazez_kdf_ext(const void *key, uint32_t key_len, const void *label, uint32_t label_len,
                      const void *context, uint32_t context_len, void *out, uint32_t out_len);
uint32_t zazez_kdf_core(const void *key, uint32_t key_len, const void *label, uint32_t label_len,
                        const void *context, uint32_t context_len, void *out, uint32_t out_len);
uint32_t zazez_kdf_prehash(const void *key, uint32_t key_len, const void *label, uint32_t label_len,
                           const void *context, uint32_t context_len, void *out, uint32_t out_len);
uint32_t zazez_kdf_aes_block(const void *key, uint32_t key_len, const uint8_t *in, uint32_t in_len, uint8_t *out,
                             uint32_t out_cap);
int32_t zazez_kdf_put_be32(uint32_t value, uint8_t *buffer, uint32_t n);
// Forgets the cached hardware-key availability (start-up state).
void zazez_kdf_reset_cache();

// The crypto service table: {id, handler} rows ending with id 0xFFFFFFFF.
struct zazez_service_row {
  uint64_t id;
  uint64_t handler;
};
const zazez_service_row *zazez_crypto_service_table();

// Security feature bits.
int32_t zazez_set_security_feature_bit(uint32_t bit);  // also system call -10
int32_t zazez_get_security_feature_bit(uint32_t bit, uint8_t *out, uint32_t flag);  // system call -9
int32_t zazez_read_security_feature_bit(uint32_t bit, zazez_smc_result *res);
bool zazez_kdf_fix_enabled();
uint32_t zazez_security_feature_word();
int32_t zazez_smc_set_security_feature_bit(uint64_t bit, zazez_smc_result *res);
int32_t zazez_smc_get_security_feature_bit(uint64_t bit, zazez_smc_result *res);

// Services of the secure boot subsystem that the crypto code reads.
bool zazez_oem_kdf_fix_enabled();
bool zazez_oem_counter_measure_enabled();
uint8_t zazez_crypto_query_31(uint8_t);

// Image version table and small secure-state services.
uint32_t zazez_popcount32(uint32_t w);
int32_t zazez_image_version_init(uint32_t index);
int32_t zazez_image_version_publish(uint32_t index);
int32_t zazez_image_version_clear();
int32_t zazez_app_level_vote(uint8_t selector);
int32_t zazez_get_max_app_level(uint8_t *out);
int32_t zazez_hw_block_select(uint8_t selector);
int32_t zazez_cmac(uint32_t algorithm, const uint8_t *msg, uint32_t msg_len, const uint8_t *key, uint32_t key_len,
                   uint8_t *mac, uint32_t mac_len);
// The name of the secure app whose thread runs (set by the app manager).
const char *sekra_get_current_app_name();
void sekra_set_current_app_name(const char *name);
