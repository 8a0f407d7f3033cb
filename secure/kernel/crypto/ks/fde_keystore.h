// Storage-encryption keys: random 32-byte keys for the inline crypto engine,
// each wrapped (AES-256-CCM) under a key stretched from a 32-byte secret,
// kept as entries of the sealed key store "SEKRA_Dynamic". The store is
// saved in normal-world storage through listener 0x3000 together with the
// "SSD" store and bound to its latest version by the keystore's rollback
// version (type -2) in the replay-protected memory. Wrong secrets cost a
// growing delay; the 30th destroys the key.
#pragma once

#include <cstdint>

struct zazez_smc_result;

constexpr uint32_t SEKRA_KEYSTORE_CMD_LOAD = 0x202;
constexpr uint32_t SEKRA_KEYSTORE_CMD_SAVE = 0x203;
constexpr uint32_t ZAZEZ_FDE_MAX_KEYS = 10;
constexpr uint32_t ZAZEZ_FDE_USAGE = 7;

int32_t zazez_fde_key_create(uint32_t flags, const uint8_t id[32], const uint8_t secret[32]);
// The secret must be the key's: deleting a key needs it.
int32_t zazez_fde_key_delete(uint32_t ignored, const uint8_t id[32], const uint8_t secret[32]);
int32_t zazez_fde_key_update(uint32_t flags, const uint8_t id[32], const uint8_t old_secret[32],
                             const uint8_t new_secret[32]);
int32_t zazez_fde_key_get_limit(uint32_t ignored, uint32_t *out);
int32_t zazez_fde_key_retrieve(const uint8_t id[32], const uint8_t secret[32],
                               const uint32_t *usage, uint8_t *key, uint32_t *key_len,
                               uint32_t mode, uint32_t *flags_out);
int32_t zazez_fde_store_load();
int32_t zazez_fde_store_save();
// The wrapping key of a secret and salt (10000 chained HMAC-SHA256 values).
int32_t zazez_fde_wrap_key(bool wrap, const uint8_t key[32], const uint8_t nonce[12],
                           const uint8_t in[48], uint8_t out[48]);
int32_t zazez_fde_stretch(const uint8_t *input, const uint8_t salt[28], uint8_t out[32]);

// Monitor calls of the rich OS: {u32 flags; 32-byte id; 32-byte secret}
// (create, delete) and {u32 flags; 32-byte id; old secret; new secret}
// (update).
int32_t sekra_smc_fde_create_key(uint64_t record, uint64_t size, zazez_smc_result *res);
int32_t sekra_smc_fde_delete_key(uint64_t record, uint64_t size, zazez_smc_result *res);
int32_t sekra_smc_fde_get_max_keys(uint64_t value, zazez_smc_result *res);
int32_t sekra_smc_fde_update_key(uint64_t record, uint64_t size, zazez_smc_result *res);
// System call -93: the same record as the delete call, from an app.
int32_t sekra_sys_fde_delete_key(const uint64_t *a, uint32_t *second);

// The key stores' 8 KB secure region: the "SSD" store first, then
// "SEKRA_Dynamic" in the rest. The "SSD" store's record (valid 0 until one
// is loaded, from the normal world's call or from what the key-store
// listener kept).
struct zazez_keystore;
zazez_keystore *zazez_ks_ssd_store();
// Takes a sealed "SSD" store into the start of the region and unseals it
// (counter 0), moving a loaded "SEKRA_Dynamic" store up behind it: 0, -15
// (both do not fit), or the unsealing's code; nothing stays of a store that
// did not open. 0 at once when an "SSD" store is already loaded.
int32_t zazez_ks_region_put_ssd(const uint8_t *blob, uint32_t size);

void zazez_fde_reset();
