// CCM engine (NIST SP 800-38C, formatting as in RFC 3610) over the AES
// block cipher. Works inside the record; allocates nothing.
#ifndef SECURE_APPBASE_SYMMETRIC_CCM_H
#define SECURE_APPBASE_SYMMETRIC_CCM_H

#include <cstdint>

#include "secure/appbase/symmetric/aes_core.h"

struct sekra_ccm_ctx_t {
  uint8_t counter[16];    // A(i): flags q - 1, nonce, q-byte block index
  uint8_t keystream[16];  // current encrypted counter block
  uint8_t mac[16];        // CBC-MAC state
  sekra_aes_key_schedule_t aes;
  uint64_t aad_len;     // declared additional-data length
  uint64_t msg_len;     // declared message length
  uint64_t header_len;  // length encoding plus additional data
  uint64_t done_ctr;    // header bytes (header phase), then message bytes
  uint64_t done_mac;    // message bytes through the MAC stage
  uint32_t nonce_len;
  uint32_t tag_len;
  int32_t state;  // 0 keyed, 1 header phase, 2 message phase, < 0 sticky error
};

// Errors kept in state and returned by every later step.
constexpr int32_t SEKRA_CCM_ERR_KEY = -2;
constexpr int32_t SEKRA_CCM_ERR_TAG_LEN = -3;
constexpr int32_t SEKRA_CCM_ERR_NONCE_LEN = -4;
constexpr int32_t SEKRA_CCM_ERR_ORDER = -5;
constexpr int32_t SEKRA_CCM_ERR_HEADER = -6;
constexpr int32_t SEKRA_CCM_ERR_MESSAGE = -7;

int32_t sekra_ccm_set_key(const uint8_t* key, uint32_t length, sekra_ccm_ctx_t* ctx);
int32_t sekra_ccm_start(const uint8_t* nonce, uint32_t nonce_length, uint64_t aad_length,
                        uint64_t message_length, uint32_t tag_length, sekra_ccm_ctx_t* ctx);
int32_t sekra_ccm_update_aad(const uint8_t* data, uint32_t length, sekra_ccm_ctx_t* ctx);
int32_t sekra_ccm_encrypt_update(uint8_t* data, uint32_t length, sekra_ccm_ctx_t* ctx);
int32_t sekra_ccm_decrypt_update(uint8_t* data, uint32_t length, sekra_ccm_ctx_t* ctx);
int32_t sekra_ccm_final(uint8_t* tag, uint32_t tag_length, sekra_ccm_ctx_t* ctx);
// One message: 0 or -1. Decryption compares the tag in constant time and
// wipes the output when it does not match.
int32_t sekra_ccm_encrypt(const uint8_t* nonce, uint32_t nonce_length, const uint8_t* aad,
                          uint32_t aad_length, const uint8_t* in, uint32_t in_length,
                          uint8_t* out, uint32_t length, uint8_t* tag, uint32_t tag_length,
                          sekra_ccm_ctx_t* ctx);
int32_t sekra_ccm_decrypt(const uint8_t* nonce, uint32_t nonce_length, const uint8_t* aad,
                          uint32_t aad_length, const uint8_t* in, uint32_t in_length,
                          uint8_t* out, uint32_t length, const uint8_t* expected_tag,
                          uint32_t tag_length, sekra_ccm_ctx_t* ctx);

#endif  // SECURE_APPBASE_SYMMETRIC_CCM_H
