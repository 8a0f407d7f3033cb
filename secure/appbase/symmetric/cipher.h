// AES cipher interface: ECB, CBC, CTR, CTS (CBC-CS3), GCM and CCM, one-shot
// and, for GCM and CCM, streaming. Results are the status codes of
// crypto_mem.h.
#ifndef SECURE_APPBASE_SYMMETRIC_CIPHER_H
#define SECURE_APPBASE_SYMMETRIC_CIPHER_H

#include <cstdint>

#include "secure/appbase/symmetric/ccm.h"
#include "secure/appbase/symmetric/crypto_mem.h"
#include "secure/appbase/symmetric/gcm.h"

enum sekra_cipher_mode : uint32_t {
  SEKRA_CIPHER_MODE_ECB = 0,
  SEKRA_CIPHER_MODE_CBC = 1,
  SEKRA_CIPHER_MODE_CTR = 2,
  SEKRA_CIPHER_MODE_GCM = 3,
  SEKRA_CIPHER_MODE_CCM = 4,
  SEKRA_CIPHER_MODE_CTS = 5,
};

constexpr uint32_t SEKRA_CIPHER_DIR_ENCRYPT = 0;
constexpr uint32_t SEKRA_CIPHER_DIR_DECRYPT = 1;

// Key-size codes: 1 is AES-256 and 2 is AES-192.
constexpr uint32_t SEKRA_CIPHER_KEY_128 = 0;
constexpr uint32_t SEKRA_CIPHER_KEY_256 = 1;
constexpr uint32_t SEKRA_CIPHER_KEY_192 = 2;

enum sekra_cipher_param : uint32_t {
  SEKRA_CIPHER_PARAM_DIRECTION = 1,
  SEKRA_CIPHER_PARAM_KEY = 2,
  SEKRA_CIPHER_PARAM_IV = 3,
  SEKRA_CIPHER_PARAM_MODE = 4,
  SEKRA_CIPHER_PARAM_AAD = 8,
  SEKRA_CIPHER_PARAM_TAG = 9,
  SEKRA_CIPHER_PARAM_CCM_NONCE = 16,
  SEKRA_CIPHER_PARAM_CCM_PAYLOAD_LEN = 17,
};

struct sekra_cipher_ctx_t {
  uint32_t alg;  // recorded only; the key length decides the variant
  uint8_t key[32];
  uint8_t iv[60];  // CBC/CTS IV and chaining value, CTR counter, GCM IV, CCM stream nonce
  uint8_t ccm_nonce[60];  // one-shot CCM nonce (type 3)
  uint32_t key_size;
  uint32_t direction;
  sekra_gcm_ctx_t gcm;  // its schedule also serves ECB, CBC, CTR and CTS
  const uint8_t* aad;   // the caller's bytes, not a copy
  uint32_t aad_len;
  uint8_t tag[16];  // expected tag before a decryption, produced tag after encryption
  uint32_t mode;
  uint32_t ccm_payload_len;
  uint32_t tag_len;
  uint32_t iv_len;
  sekra_ccm_ctx_t ccm;
  uint32_t stream_started;
  // Length of the streaming CCM nonce set with type 16; 0 until it is set.
  uint32_t ccm_stream_nonce_len;
  // 1 from a GCM IV (type 3) to the end of that message (one-shot call or
  // final): encryption runs only inside it, so no two messages share J0.
  uint32_t gcm_message_open;
};

// Table slots 1 to 9 (slot 6 is empty).
uint32_t sekra_cipher_init(sekra_cipher_ctx_t** cell, uint32_t alg);
uint32_t sekra_cipher_free(sekra_cipher_ctx_t** cell, uint32_t alg);
uint32_t sekra_cipher_data(sekra_cipher_ctx_t* ctx, const sekra_crypto_buf_t* in,
                           uint32_t in_count, sekra_crypto_buf_list_t* out);
uint32_t sekra_cipher_set_param(sekra_cipher_ctx_t* ctx, uint32_t type, const void* value,
                                uint32_t value_length);
uint32_t sekra_cipher_get_param(sekra_cipher_ctx_t* ctx, uint32_t type, void* value,
                                uint32_t length);
uint32_t sekra_cipher_update_aad(sekra_cipher_ctx_t* ctx, const uint8_t* aad, uint32_t length);
uint32_t sekra_cipher_update(sekra_cipher_ctx_t* ctx, const sekra_crypto_buf_t* in,
                             uint32_t in_count, sekra_crypto_buf_list_t* out);
uint32_t sekra_cipher_final(sekra_cipher_ctx_t* ctx, const sekra_crypto_buf_t* in,
                            uint32_t in_count, sekra_crypto_buf_list_t* out);

#endif  // SECURE_APPBASE_SYMMETRIC_CIPHER_H
