// Serial-core ownership: who may use each serial core of the two BLSP
// blocks, and the switch of the core's BAM pipes, its resource group in the
// BLSP's XPU and its pins' registers when the owner changes.
#pragma once

#include <cstdint>

#include "secure/kernel/drivers/dal/dal_prop.h"

struct zazez_smc_result;

// Owners: 0 everyone, 1 the secure world, 3 and 6 other execution
// environments.
constexpr uint32_t ZAZEZ_BLSP_OWNER_ANY = 0;
constexpr uint32_t ZAZEZ_BLSP_OWNER_SECURE = 1;
constexpr uint32_t ZAZEZ_BLSP_BAD_INDEX = 16;

int32_t zazez_blsp_init();
int32_t zazez_blsp_set_owner(uint32_t core, uint32_t owner);
int32_t zazez_smc_blsp_set_owner(uint64_t core, uint64_t owner, zazez_smc_result *res);
int32_t zazez_blsp_get_default_owner(uint32_t core, uint32_t *out);
// The configured owner, as the secure-app service saves it (same answer as
// zazez_blsp_get_default_owner).
int32_t zazez_blsp_get_owner(uint32_t core, uint32_t *owner);
int32_t zazez_blsp_get_props(const char *path, DALPropHandle *h);
int32_t zazez_blsp_config_core(const char *path);
int32_t zazez_blsp_apply_protection(uint32_t core, uint32_t owner, const DALPropHandle *h);
int32_t zazez_blsp_bus_clock_vote(uint32_t blsp, uint32_t on);

// The owner the core was last handed to (0xFFFFFFFF unknown); 16 for a bad
// index or when ownership is not set up.
int32_t zazez_blsp_current_owner(uint32_t core, uint32_t *out);
// True when the secure world holds the core: the serial drivers run
// transfers only on such cores.
bool zazez_blsp_secure_owned(uint32_t core);
// Forgets the tables (a fresh boot).
void zazez_blsp_reset();
