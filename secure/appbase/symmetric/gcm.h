// GCM engine (NIST SP 800-38D) over the AES block cipher. Works inside the
// record; allocates nothing.
#ifndef SECURE_APPBASE_SYMMETRIC_GCM_H
#define SECURE_APPBASE_SYMMETRIC_GCM_H

#include <cstdint>

#include "secure/appbase/symmetric/aes_core.h"

// A 128-bit field element as two big-endian halves (hi = bytes 0..7).
struct sekra_gf128_t {
  uint64_t hi;
  uint64_t lo;
};

struct sekra_gcm_ctx_t {
  uint32_t j0_tail;     // last four bytes of J0; the tag mask needs J0 again
  uint32_t aad_bytes;   // additional-data bytes absorbed
  uint32_t ctr_bytes;   // message bytes through the counter stage
  uint32_t hash_bytes;  // message bytes absorbed into the ciphertext hash
  sekra_aes_key_schedule_t aes;  // always an encryption schedule
  sekra_gf128_t htable[256];     // H times every byte value (8-bit table)
  uint8_t counter[16];
  uint8_t keystream[16];  // last encrypted counter block
  sekra_gf128_t x_aad;    // GHASH accumulator over the additional data
  sekra_gf128_t x_text;   // GHASH accumulator over the ciphertext
  sekra_gf128_t h;        // hash subkey E(K, 0^128)
  // H^(2^k) for k below hpow_count, squared out on demand by the finals of
  // this key: the tag's H^n then costs one product per set bit of n.
  sekra_gf128_t hpow[32];
  uint32_t hpow_count;
};

int32_t sekra_gcm_set_key(const uint8_t* key, uint32_t length, sekra_gcm_ctx_t* ctx);
// Starts a message: J0 from the IV (any length, 0 included).
int32_t sekra_gcm_set_iv(const uint8_t* iv, uint32_t length, sekra_gcm_ctx_t* ctx);
int32_t sekra_gcm_update_aad(const uint8_t* data, uint32_t length, sekra_gcm_ctx_t* ctx);
// In place; pieces of any length. Encryption hashes its output, decryption
// its input.
int32_t sekra_gcm_encrypt_update(uint8_t* data, uint32_t length, sekra_gcm_ctx_t* ctx);
int32_t sekra_gcm_decrypt_update(uint8_t* data, uint32_t length, sekra_gcm_ctx_t* ctx);
// The two stages of an update, for callers that drive them apart.
void sekra_gcm_ctr_update(uint8_t* data, uint32_t length, sekra_gcm_ctx_t* ctx);
void sekra_gcm_hash_text(const uint8_t* data, uint32_t length, sekra_gcm_ctx_t* ctx);
// Tag of tag_length (0..16) bytes. 0; 1 when text was hashed but not run
// through the counter stage; -1 when the two stages disagree or the tag
// length is above 16.
int32_t sekra_gcm_final(uint8_t* tag, uint32_t tag_length, sekra_gcm_ctx_t* ctx);
// One message after set_iv; the tag length must be 16. Decryption wipes the
// output when the tag does not match. 0 or -1.
int32_t sekra_gcm_encrypt(const uint8_t* aad, uint32_t aad_length, const uint8_t* in,
                          uint32_t in_length, uint8_t* out, uint32_t length, uint8_t* tag,
                          uint32_t tag_length, sekra_gcm_ctx_t* ctx);
int32_t sekra_gcm_decrypt(const uint8_t* aad, uint32_t aad_length, const uint8_t* in,
                          uint32_t in_length, uint8_t* out, uint32_t length,
                          const uint8_t* expected_tag, uint32_t tag_length, sekra_gcm_ctx_t* ctx);

// Field products used by the engine: X * H through the key's table, and the
// general product of two elements.
sekra_gf128_t sekra_gf128_mul_h(sekra_gf128_t x, const sekra_gcm_ctx_t* ctx);
sekra_gf128_t sekra_gf128_mul(sekra_gf128_t x, sekra_gf128_t y);

#endif  // SECURE_APPBASE_SYMMETRIC_GCM_H
