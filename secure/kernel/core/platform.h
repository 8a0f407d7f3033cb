// Kernel platform wrappers: clock votes, power domain, power-management lock.
#pragma once

#include <cstdint>

#include "secure/kernel/core/cpu.h"

// Returns 0, or 1 if a lookup or vote reported an error. Mask bits without a named clock are
// ignored.
uint32_t zazez_clk_vote(uint32_t on, uint32_t mask);
uint32_t zazez_clk_vote_apss(uint32_t on);
// Does not return when a vote fails.
void zazez_crypto_clocks_enable(uint32_t on);
uint32_t zazez_power_domain3_enable();
int32_t zazez_subsys5_start();
// The end comes first: it goes to the region with id 1, the start to the region with id 0.
void zazez_secure_region_set_bounds(uint64_t end, uint64_t start);
void zazez_power_lock_acquire();
void zazez_power_lock_release();
zazez_lock *zazez_power_lock();
void zazez_halt_if_null(const void *ptr);
uint32_t zazez_xpu_access_hook(uint32_t flag);
int32_t zazez_crypto_client_request(const char *name, uint32_t name_len, uint32_t index,
                                    uint32_t op);
uint32_t zazez_fatal_reason_passthrough(uint32_t reason);
uint32_t zazez_final_halt_passthrough(uint32_t value);
const void *zazez_warm_ptr_passthrough(const void *ptr);
