// Services of the secure crypto and key management subsystem that the kernel
// core calls: its call handlers, the buffer cipher, the key derivation, the
// caller-state word and the crypto error interrupt.
//
// Until that subsystem is built, every handler answers -4 (not supported)
// with the log record 0x07000301 and the call identifier.
#pragma once

#include <cstdint>

struct zazez_smc_result;

// Call handlers (arguments as the call table passes them, then the answer record).
int32_t zazez_smc_mem_lock_area(uint64_t a0, uint64_t a1, uint64_t a2, zazez_smc_result *res);
int32_t zazez_smc_mem_unlock_area(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                                  zazez_smc_result *res);
int32_t zazez_smc_ssd_decrypt_img(uint64_t buf0, uint64_t buf1, zazez_smc_result *res);
int32_t zazez_smc_keystore_unwrap_blob(uint64_t buf0, uint64_t buf1, zazez_smc_result *res);
int32_t zazez_smc_ssd_load_keystore(uint64_t buf, uint64_t len, zazez_smc_result *res);
int32_t zazez_smc_ssd_parse_md(uint64_t value, uint64_t buf, zazez_smc_result *res);
int32_t zazez_smc_ssd_decrypt_frag(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t buf,
                                   zazez_smc_result *res);
int32_t zazez_smc_ssd_decrypt_elf_seg_frag(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                                           uint64_t a4, uint64_t buf, zazez_smc_result *res);
int32_t zazez_smc_set_security_feature_bit(uint64_t a0, zazez_smc_result *res);
int32_t zazez_smc_get_security_feature_bit(uint64_t a0, zazez_smc_result *res);
int32_t zazez_smc_fuse_write_row(uint64_t a0, uint64_t buf0, uint64_t a2, uint64_t buf1,
                                 zazez_smc_result *res);
int32_t zazez_smc_mp_restore_device_cfg(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                                        zazez_smc_result *res);
int32_t zazez_smc_mp_protect_chunks(uint64_t buf, uint64_t a1, uint64_t a2, uint64_t a3,
                                    uint64_t a4, uint64_t a5, zazez_smc_result *res);
int32_t zazez_smc_mp_protect_chunks_v2(uint64_t buf, uint64_t a1, uint64_t a2, uint64_t a3,
                                       uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7,
                                       zazez_smc_result *res);
int32_t zazez_smc_mp_mem_protect_region(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                                        uint64_t a4, zazez_smc_result *res);
int32_t sekra_smc_object_invoke_stub(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                                     zazez_smc_result *res);

// Empty stub handlers; each returns the value the call table gives.
int32_t zazez_smc_not_supported_105(uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_106(uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_1301(uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_1302(uint64_t, uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_1303(uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_1304(zazez_smc_result *);
int32_t zazez_smc_not_supported_1305(uint64_t, uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_1306(uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_1307(uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_1308(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                                     zazez_smc_result *);
int32_t zazez_smc_not_supported_1309(zazez_smc_result *);
int32_t zazez_smc_not_supported_130a(uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_130b(uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_130c(uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_130d(uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_130e(uint64_t, uint64_t, uint64_t, zazez_smc_result *);
int32_t zazez_smc_not_supported_130f(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                                     zazez_smc_result *);

// The PSTATE word the monitor saved for the calling CPU's normal-world caller.
uint32_t zazez_get_caller_irq_mask();

// Key derivation from the hardware key (key null = hardware key).
int32_t zazez_kdf(const void *key, uint32_t key_len, const void *label, uint32_t label_len,
                  const void *context, uint32_t context_len, void *out, uint32_t out_len);

// Buffer cipher over the crypto engine.
int32_t zazez_cipher_init(uint32_t algorithm, void **ctx);
int32_t zazez_cipher_set_param(void *ctx, uint32_t param, const void *value, uint32_t size);
int32_t zazez_cipher_encrypt(void *ctx, const void *in, uint32_t in_len, void *out,
                             uint32_t *out_len);
int32_t zazez_cipher_decrypt(void *ctx, const void *in, uint32_t in_len, void *out,
                             uint32_t *out_len);
void zazez_cipher_free_ctx(void *ctx);

// Crypto engine power, used by the kernel's service objects.
int32_t zazez_crypto_engine_acquire();
void zazez_crypto_engine_release();

// Crypto engine operations over {address, length} lists.
struct zazez_ce_iovec {
  uint64_t address;
  uint32_t length;
};
int32_t ce_cipher_init(void **slot, uint32_t algorithm);
void ce_cipher_deinit(void **slot);
int32_t ce_cipher_set_param(void *ctx, uint32_t param, const void *value, uint32_t size);
int32_t ce_cipher_get_param(void *ctx, uint32_t param, void *out, uint32_t *size);
int32_t ce_cipher_data(void *ctx, const zazez_ce_iovec *in, uint32_t count, zazez_ce_iovec *out);
int32_t ce_cipher_reset(void *ctx);
int32_t ce_hash_init(void **slot, uint32_t algorithm);
void ce_hash_deinit(void **slot);
int32_t ce_hash_update(void *ctx, const zazez_ce_iovec *in, uint32_t count);
int32_t ce_hash_final(void *ctx, zazez_ce_iovec *out);
int32_t ce_hash_reset(void *ctx);
int32_t ce_hash_set_param(void *ctx, uint32_t param, const void *value, uint32_t size,
                          uint32_t algorithm);
int32_t ce_hash_cipher_data(void *cipher_ctx, void *hash_ctx, const zazez_ce_iovec *in,
                            uint32_t count, zazez_ce_iovec *out, void *digest, uint32_t digest_size);
int32_t ce_hmac_init(void **slot, uint32_t type);
int32_t ce_hmac_update(void *ctx, const zazez_ce_iovec *in, uint32_t count);
int32_t ce_hmac_final(void *ctx, zazez_ce_iovec *out);
int32_t ce_cmac(const void *key, uint32_t key_len, const zazez_ce_iovec *in, uint32_t count,
                zazez_ce_iovec *out, uint32_t variant);

// Key derivations (key null = the hardware key).
int32_t zazez_kdf_ext(const void *key, uint32_t key_len, const void *label, uint32_t label_len,
                      const void *context, uint32_t context_len, void *out, uint32_t out_len);
int32_t zazez_kdf_prehash(const void *key, uint32_t key_len, const void *label, uint32_t label_len,
                          const void *context, uint32_t context_len, void *out, uint32_t out_len);
int32_t zazez_kdf_core(const void *key, uint32_t key_len, const void *label, uint32_t label_len,
                       const void *context, uint32_t context_len, void *out, uint32_t out_len);

// Device attestation routines; each writes its output, the output length and
// its status words.
int32_t brevane_sign_service_data(const void *in, uint32_t in_len, void *out, uint32_t *out_len,
                                  void *status);
int32_t brevane_authenticate_device(const void *in, uint32_t in_len, void *out, uint32_t *out_len,
                                    void *status);
int32_t brevane_provision_service_key(const void *in, uint32_t in_len, void *out,
                                      uint32_t *out_len, void *status);
int32_t brevane_getPublicKeyPoint(const void *in, uint32_t in_len, void *out, uint32_t *out_len,
                                  void *status);

// Hashes.
int32_t zazez_hash(uint32_t algorithm, const void *data, uint32_t len, void *digest,
                   uint32_t digest_size);
int32_t zazez_hmac(uint32_t type, const void *msg, uint32_t msg_len, const void *key,
                   uint32_t key_len, void *digest);
int32_t sekra_hash_image_segments(const void *segments, uint32_t count, void *digest32);

// The image halt hook (hook 1 of the services-image callback block).
uint64_t zazez_image_halt_hook(uint64_t n);
int32_t zazez_image_halt_arm();

// Handler of interrupt 345 (inline-crypto error); raises fatal error 46.
uint64_t zazez_ice_error_isr(uint64_t context);
