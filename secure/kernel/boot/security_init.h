// Security initialisation of the cold boot, its late steps, the per-CPU
// warm-boot step and the trace-enable and restore calls.
#pragma once

#include <cstdint>

struct zazez_smc_result;

// Cold boot, with the boot-debug override: 0 or the failing step's status.
int32_t zazez_security_init(uint32_t debug_override);
// Late steps after the power-management and loader set-up.
void zazez_security_post_init();
// Per-CPU step of a warm boot: 0.
int32_t zazez_warm_boot_cpu_init();
// PMIC arbiter and SPMI bus: 0 or -1.
int32_t zazez_pmic_spmi_init();
// The driver layer, once.
void zazez_dal_init();
// Opens the calling CPU's debug lock when trace is enabled.
void zazez_debug_unlock_cpu();
// Writes 0 to the power-hold register and spins.
void zazez_power_off();
// The trace-enable flag (set by the trace-enable call).
uint32_t zazez_trace_enabled();

int32_t zazez_smc_zdss_enable_trace(zazez_smc_result *res);
int32_t zazez_smc_mp_restore_sec_cfg(uint64_t device, uint64_t spare, zazez_smc_result *res);
