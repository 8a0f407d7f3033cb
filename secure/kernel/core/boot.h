// EL1 kernel boot: the entry, cold and warm paths, boot globals and the
// boot-milestone call of the normal-world boot loader.
#pragma once

#include <cstdint>

struct zazez_smc_result;

// The EL1 entry (x0 parameter block, x1 the boot loader's second argument,
// x2/x3 and x4/x5 the two ranges handed over by the monitor).
[[noreturn]] void zazez_kernel_entry(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3,
                                     uint64_t x4, uint64_t x5, uint64_t x6, uint64_t x7);

constexpr uint32_t TZ_SMC_BOOT_MILESTONE_SET = 0x0200010F;
int32_t zazez_smc_boot_milestone_set(uint64_t record, uint64_t length, zazez_smc_result *res);
uint32_t zazez_boot_cpus_pending();
uint64_t zazez_passthrough_init_arg(uint64_t value);
int32_t zazez_cpu_platform_start(uint32_t flag);
[[noreturn]] void zazez_cpu_halt_with_callback();

uint32_t zazez_boot_cpu_num();
bool zazez_boot_cpu_started();
bool zazez_cpu_ran_before(uint32_t cpu);
bool zazez_cold_boot_done();
void zazez_boot_expect_reset_reason(uint32_t reason);
uint32_t zazez_boot_expected_reset_reason();
uint64_t zazez_boot_range(uint32_t which, uint64_t *length);

// Builds the six-word registration record handed to the monitor: the
// normal-world entries from the boot image table (image 21 and image 9 when
// both are there), the image count and the service-loop entry. On the warm
// path the power-state notifier's entry and context take precedence.
void zazez_boot_build_registration(uint64_t record[6], uint64_t notifier_entry,
                                   uint64_t notifier_ctx, bool warm);

// Hooks 3 and 4 of the callback block that boot installs (service_tables.h):
// hook 3 with 0 and the value; hook 4, then the services image's power-down
// primitive while that image runs.
void zazez_call_hook3(uint64_t value);
void zazez_call_hook4();

// Boot globals (link-time constants of the image).
constexpr uint64_t ZAZEZ_BOOT_TCR = 0x1B59C351Cull;
constexpr uint64_t ZAZEZ_BOOT_MAIR = 0x00EEFFAABB440400ull;
constexpr uint64_t ZAZEZ_BOOT_SCTLR = 0x81005;
