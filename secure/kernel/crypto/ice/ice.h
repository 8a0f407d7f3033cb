// The storage controller's inline crypto engine (engine id 20): its 32 key
// slots, programmed with given, stored, derived or random keys, configured
// and invalidated; scrubbed at cold boot and on the engine's error
// interrupt.
#pragma once

#include <cstdint>

constexpr uint32_t ZAZEZ_ICE_ENGINE = 20;
constexpr uint64_t ZAZEZ_ICE_SLOTS_BASE = 0x07805000;
constexpr uint64_t ZAZEZ_ICE_CONTROL = 0x0780505C;
constexpr uint32_t ZAZEZ_ICE_SLOT_COUNT = 32;

int32_t zazez_ice_write_words(uint64_t reg, uint32_t reg_bytes, const uint8_t *src, uint32_t src_bytes);
int32_t zazez_ice_write_key(uint32_t slot, const uint8_t key[32], const uint8_t salt[32]);
int32_t zazez_ice_program_slot(uint32_t engine, uint32_t slot, uint32_t part_mask, const uint8_t *key,
                               uint32_t key_length, uint32_t key_flags);
int32_t zazez_ice_clear_key_slot(uint32_t slot, uint32_t engine);
int32_t zazez_ice_config_key_slot(uint32_t engine, uint32_t slot, uint8_t clear_options, uint8_t size_code,
                                  uint8_t option2, uint8_t option1);
int32_t zazez_ice_program_key(uint32_t slot, const uint8_t key[32], const uint8_t salt[32]);
int32_t zazez_ice_program_random_key(uint32_t slot);
void zazez_ice_randomize_key_slots(uint32_t descriptor_word);
void zazez_ice_log_state(uint32_t code);
int32_t zazez_ce_pipe_set_user_key(uint32_t engine, uint32_t slot, uint32_t part_mask, uint32_t flags,
                                   const uint8_t record[64]);

// Calls of the normal world (owner 0x32) and of apps.
struct zazez_smc_result;
int32_t sekra_smc_ce_pipe_set_user_key(uint64_t record, uint64_t size, zazez_smc_result *res);
int32_t sekra_smc_ice_clear_key_slot(uint64_t engine, uint64_t slot, zazez_smc_result *res);
