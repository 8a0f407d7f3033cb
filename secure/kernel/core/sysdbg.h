// System debug and crash-dump support: the "PMUD" dump descriptor, CPU
// context records "SYDB", the trace flush and the reset path.
#pragma once

#include <cstdint>

struct zazez_smc_result;

constexpr uint32_t ZAZEZ_PMUD_MAGIC = 0x44554D50;
constexpr uint32_t ZAZEZ_SYDB_MAGIC = 0x42445953;
constexpr uint32_t ZAZEZ_CPU_DUMP_MIN = 1880;

// Per-CPU context record: saved register words 0-104 and the trailer.
struct zazez_cpu_context {
  uint64_t word[105];
  uint32_t cpus_pending;
  uint32_t apcs_status;
  uint32_t imem58;
  uint32_t imem5c;
  uint32_t imem60;
  uint32_t flags;
  uint32_t magic;
  uint32_t version;
  uint32_t spare;
};

void zazez_dump_table_init();
void zazez_sysdbg_on_fatal(uint32_t reason);
void zazez_sysdbg_trace_flush();
[[noreturn]] void zazez_sysdbg_reset();
void zazez_sysdbg_save_cpu_context(uint32_t flags);
void zazez_sysdbg_write_cpu_dump(const zazez_cpu_context *ctx, uint32_t magic, uint32_t version);
void zazez_sysdbg_dump_kind1();
void zazez_sysdbg_dump_kind0();
void zazez_sysdbg_dump_cluster();
uint64_t zazez_sgi_reset_isr(uint64_t context);
uint64_t zazez_ns_wdog_bite_isr(uint64_t context);
constexpr uint32_t TZ_SMC_UTIL_RESERVED_302 = 0x02000302;
constexpr uint32_t TZ_SMC_PREPARE_DEBUG_RESET = 0x0200030F;
int32_t zazez_smc_prepare_debug_reset(uint64_t value, zazez_smc_result *res);
int32_t zazez_smc_not_supported_302(uint64_t, uint64_t, zazez_smc_result *);
void zazez_power_locks_release_held();
const zazez_cpu_context *zazez_sysdbg_context(uint32_t cpu);
// Records the interrupted frame of a CPU at FIQ entry (35 words).
void zazez_sysdbg_record_fiq_frame(const uint64_t *frame35);
