// Device attestation: device-unique P-256 keys derived from the hardware key
// on each use, the signed challenge response that names the calling app and
// the device, the ECIES construction towards the device's encryption key,
// and the service object apps open for them.
#pragma once

#include <cstdint>

#include "secure/kernel/crypto/pk/ecc_p256.h"

struct sekra_arg;

constexpr uint32_t BREVANE_HEADER_LEN = 330;

int32_t brevane_check_secure_state(uint8_t *secure);
int32_t brevane_generate_device_key(uint32_t type, bigval_t *out, uint32_t size);
uint32_t brevane_get_hw_version();
uint32_t brevane_get_oem_id();
int32_t brevane_read_oem_pk_hash(uint8_t *buf, uint32_t size);
int32_t brevane_generate_keys();

int32_t brevane_ecc_sign(const bigval_t *priv, const uint8_t *data, uint32_t len, uint8_t *sig, uint32_t *sig_len);
int32_t brevane_ecc_verify(const bigval_t *priv, const uint8_t *data, uint32_t len, const uint8_t *sig);
int32_t brevane_service_ecc_sign(uint8_t *data, uint32_t len, uint8_t *sig, uint32_t *sig_len);
int32_t brevane_service_ecc_verify(const uint8_t *sig, const uint8_t *data, uint32_t len);

int32_t brevane_authenticate_device(const uint8_t *service_nonce, uint32_t service_nonce_len,
                                    const uint8_t *device_nonce, uint32_t device_nonce_len, const uint8_t *opaque,
                                    uint32_t opaque_len, uint8_t *msg, uint32_t capacity, uint32_t *msg_len);
int32_t brevane_sign_service_data(const uint8_t *data, uint32_t len, uint8_t *msg, uint32_t capacity,
                                  uint32_t *msg_len);
int32_t brevane_getPublicKeyPoint(void *buf, uint32_t capacity, uint32_t *len, uint32_t type);
uint32_t brevane_get_signed_msg_header_length();
int32_t brevane_hash_bigval(const uint8_t *data, uint32_t len, bigval_t *e);
// The four parts of the message, each returning 0 or the message's code.
int32_t write_brevane_msg_hdr_common_fields(uint8_t *msg, uint32_t total);
int32_t write_brevane_msg_TA_firewalling_fields(uint8_t *msg);
int32_t write_brevane_msg_device_identifier_fields(uint8_t *msg);
int32_t write_brevane_msg_opaque_data_fields(uint8_t *msg, uint32_t total, const uint8_t *service_nonce,
                                             uint32_t service_nonce_len, const uint8_t *device_nonce,
                                             uint32_t device_nonce_len, const uint8_t *opaque, uint32_t opaque_len);

// Service-key provisioning: checks the provisioning message, its
// certificate and signature and the device nonce, then unwraps the key.
int32_t brevane_provision_service_key(const uint8_t *msg, uint32_t msg_len, uint8_t *key, uint32_t *key_len,
                                      const uint8_t *nonce, uint32_t nonce_len);
int32_t brevane_get_utc_time(uint64_t *seconds);

// ECIES with associated data (P-256, KDF2 over SHA-256, AES-128-CBC, HMAC-SHA256).
int32_t brevane_ECIES_KDF2(const uint8_t secret[32], uint8_t out[64]);
int32_t brevane_ECIESAD_encrypt(const affine_point_t *recipient, const uint8_t *ad, uint32_t ad_len,
                                const uint8_t *plain, uint32_t plain_len, uint8_t *out, uint32_t *out_len);
int32_t brevane_ECIESAD_decrypt(const bigval_t *priv, const uint8_t *msg, uint32_t msg_len, uint8_t *plain,
                                uint32_t *plain_len, const uint8_t **ad, uint32_t *ad_len);
int32_t brevane_SC1_encrypt(const uint8_t keys[32], const uint8_t *plain, uint32_t plain_len, uint8_t *ct, uint32_t c);
int32_t brevane_SC1_decrypt(const uint8_t keys[32], const uint8_t *ct, uint32_t c, uint8_t *plain,
                            uint32_t *plain_len);
int32_t brevane_ECIESAD_get_ad(const uint8_t *msg, const uint8_t **ad, uint32_t *ad_len);

// The attestation service object (class 49): opening gives its invoke
// routine and context.
int32_t brevane_service_open(sekra_arg &out);
int32_t brevane_service_invoke(void *ctx, uint32_t op, sekra_arg *args, uint32_t counts);
