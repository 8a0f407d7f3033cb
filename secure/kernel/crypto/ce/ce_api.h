// The crypto-engine service layer: engine acquisition, hash / HMAC / CMAC
// contexts and cipher contexts over the engine driver. Results: 0 success,
// 1 failure, 2 bad argument, 3 not possible on this engine or length, 4
// hardware key unavailable.
#pragma once

#include <cstdint>

// One buffer: a kernel address and its length.
struct ce_iovec {
  uint64_t address;
  uint32_t length;
};
// A list of buffers (always one here). Output lists carry the capacity on
// entry and the produced length on return.
struct ce_iovec_list {
  ce_iovec *iov;
  uint32_t count;
};

constexpr uint32_t CE_OK = 0;
constexpr uint32_t CE_FAIL = 1;
constexpr uint32_t CE_BAD_ARG = 2;
constexpr uint32_t CE_NOT_POSSIBLE = 3;
constexpr uint32_t CE_NO_HW_KEY = 4;

// Largest piece of data handed to the engine in one pass (511 blocks of 64).
constexpr uint32_t CE_MAX_PASS = 0x7FC0;

// Hash algorithms of the engine layer.
constexpr uint32_t CE_HASH_SHA1 = 1;
constexpr uint32_t CE_HASH_SHA256 = 2;

struct ce_hash_ctx {
  uint32_t algorithm;          // 1 SHA-1, 2 SHA-256
  uint32_t hmac_mode;          // parameter 1
  uint32_t auth_after_cipher;  // parameter 4
  uint32_t mac_mode;           // 0 hash, 1 CMAC AES-128, 2 CMAC AES-256
  uint8_t hmac_key[64];        // parameter 2, zero-padded
  uint8_t mac_key[32];         // parameter 3
  uint8_t state[32];           // running digest as big-endian bytes of the words
  uint32_t byte_count[2];      // low, high
  uint8_t first;
  uint8_t last;
  uint8_t use_hw_key;
  uint8_t spare;
  uint32_t pass_length;
  uint32_t lead;
  uint32_t padded_length;
  uint8_t opad[64];
  uint8_t block[64];
  uint32_t block_count;
};
static_assert(sizeof(ce_hash_ctx) == 300, "hash context is 300 bytes");

// Cipher algorithms and modes.
constexpr uint32_t CE_AES128 = 0;
constexpr uint32_t CE_AES256 = 1;
constexpr uint32_t CE_TDES = 2;
constexpr uint32_t CE_MODE_ECB = 0;
constexpr uint32_t CE_MODE_CBC = 1;
constexpr uint32_t CE_MODE_CTR = 2;
constexpr uint32_t CE_MODE_XTS = 3;
constexpr uint32_t CE_MODE_CCM = 4;
constexpr uint32_t CE_MODE_CBC_ANY = 5;

struct ce_cipher_ctx {
  uint32_t algorithm;  // 0 AES-128, 1 AES-256, 2 Triple-DES
  uint32_t mode;
  uint32_t direction;  // 0 encrypt, 1 decrypt
  uint8_t key[32];
  uint8_t xts_key[32];
  uint32_t xts_unit_size;
  uint8_t iv[16];
  uint8_t ccm_ctr0[32];
  uint8_t nonce[16];
  uint32_t nonce_length;
  uint8_t first;
  uint8_t last;
  uint8_t use_hw_key;
  uint8_t spare;
  uint32_t hw_key_select;
  uint32_t pass_length;
  uint32_t pass_out_length;
  uint32_t lead;
  uint32_t padded_length;
  uint32_t ccm_payload_length;
  uint32_t ccm_tag_length;
  uint32_t ccm_aad_length;
  uint32_t aad_left;
  uint32_t mac_byte_count[2];
  uint8_t mac_state[32];
  uint8_t reserved[20];
};
static_assert(sizeof(ce_cipher_ctx) == 248, "cipher context is 248 bytes");

// A context is reached through an 8-byte heap cell holding its pointer.
using ce_hash_handle = ce_hash_ctx **;
using ce_cipher_handle = ce_cipher_ctx **;

uint32_t zazez_crypto_engine_acquire();
uint32_t zazez_crypto_engine_release();
uint32_t zazez_crypto_engine_refcount();

uint32_t ce_hash_init(ce_hash_handle *out, uint32_t algorithm);
uint32_t ce_hash_deinit(ce_hash_handle *handle);
uint32_t ce_hash_reset(ce_hash_handle handle);
uint32_t ce_hash_set_param(ce_hash_handle handle, uint32_t id, const void *value, uint32_t length,
                           uint32_t algorithm);
uint32_t ce_hash_update(ce_hash_handle handle, const ce_iovec *input, uint32_t count);
uint32_t ce_hash_final(ce_hash_handle handle, ce_iovec_list *output);
uint32_t ce_hash_update_final(ce_hash_handle handle, const ce_iovec *input, uint32_t count,
                              ce_iovec_list *output);
uint32_t ce_hmac_init(ce_hash_handle *out, uint32_t algorithm);
uint32_t ce_hmac_update(ce_hash_handle *handle, const ce_iovec *input, uint32_t count);
uint32_t ce_hmac_final(ce_hash_handle handle, ce_iovec_list *output);
uint32_t ce_hmac(const uint8_t *key, uint32_t key_length, const ce_iovec *message, uint32_t count,
                 ce_iovec_list *output, uint32_t algorithm);
uint32_t ce_cmac(const uint8_t *key, uint32_t key_length, const ce_iovec *message, uint32_t count,
                 ce_iovec_list *tag, uint32_t key_size_flag);

uint32_t ce_cipher_init(ce_cipher_handle *out, uint32_t algorithm);
uint32_t ce_cipher_deinit(ce_cipher_handle *handle);
uint32_t ce_cipher_reset(ce_cipher_handle handle);
uint32_t ce_cipher_set_param(ce_cipher_handle handle, uint32_t id, const void *value, uint32_t length);
uint32_t ce_cipher_get_param(ce_cipher_handle handle, uint32_t id, void *out, uint32_t *length);
uint32_t ce_cipher_data(ce_cipher_handle handle, ce_iovec *input, uint32_t count, ce_iovec_list *output);
uint32_t ce_cipher_hash_data(ce_cipher_handle cipher, ce_hash_handle hash, ce_iovec *input,
                             uint32_t count, ce_iovec_list *output, uint8_t *digest,
                             uint32_t digest_length);

// Engine driver (passes over the BAM).
uint32_t ce_driver_init();
uint32_t ce_engine_version();  // version register: major in bits 24-31, minor 16-23
bool ce_engine_is_v50();
uint32_t ce_hash_pass(ce_hash_ctx *ctx, uint64_t data, uint32_t length, uint8_t *state_out);
uint32_t ce_cipher_pass(ce_cipher_ctx *ctx, uint64_t input, uint32_t length, uint64_t output);
uint32_t ce_cipher_hash_pass(ce_hash_ctx *hash, ce_cipher_ctx *cipher, uint64_t input, uint32_t length,
                             uint64_t output);

// Lock hooks around engine work (nothing to do in this system).
void ce_engine_lock_hook();
void ce_engine_unlock_hook();

// Kernel address <-> integer helpers of the engine layer.
inline uint64_t ce_addr(const void *p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }
inline uint8_t *ce_ptr(uint64_t a) { return reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(a)); }
// A context handle: an 8-byte heap cell holding a zeroed context of that
// size; null when either allocation failed (nothing is left allocated).
void *ce_handle_alloc(uint32_t ctx_size);
// Zeroes memory in a way the compiler keeps.
void ce_wipe(void *p, uint64_t n);
