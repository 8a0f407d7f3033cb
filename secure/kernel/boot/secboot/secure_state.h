// The secure-state word: how locked-down the device is, computed at each
// request from fuse rules, a probe of the fuse controller and the boot
// debug override; each bit is 1 when its condition is not met. And the
// storage-encryption key calls of the inline crypto engine.
#pragma once

#include <cstdint>

struct zazez_smc_result;

struct tz_fuse_rule {
  uint32_t row;
  uint32_t expected_lo;
  uint32_t expected_hi;
  uint32_t mask_lo;
  uint32_t mask_hi;
};

bool tz_fuse_field_equals(const tz_fuse_rule *rule);
bool tz_fuse_field_nonzero(const tz_fuse_rule *rule);
bool tz_fuse_rules_all_match(const tz_fuse_rule *table, uint32_t count);
int32_t tz_fuse_read_locked(uint32_t row, uint32_t out[2]);
bool tz_root_hash_programmed();
bool tz_secure_state_fuse_rule_ok();
int32_t tz_get_secure_state(uint64_t *word);

int32_t zazez_smc_get_secure_state(zazez_smc_result *res);
int32_t zazez_smc_get_secure_state_buf(uint64_t buf, uint64_t len, zazez_smc_result *res);
int32_t tzbps_es_set_ice_key(uint64_t index, uint64_t key, uint64_t key_size, uint64_t salt, uint64_t salt_size,
                             zazez_smc_result *res);
int32_t zazez_smc_es_clear_ice_key(uint64_t index, zazez_smc_result *res);
