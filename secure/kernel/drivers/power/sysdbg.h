// System debug ("sysdbg"): at cold boot the debug reset path is armed and
// the on-chip memory (IMEM) marked; after a debug reset every CPU that was
// running runs the reset step table (registers, caches, trace, memories into
// the buffers of the normal world's dump table), brings up the next CPU, and
// the last one puts DDR into self-refresh from the reset stub.
#pragma once

#include <cstdint>

// IMEM words of the debug path (offsets from 0x08600000).
constexpr uint64_t ZAZEZ_SYSDBG_IMEM = 0x08600000;
constexpr uint32_t ZAZEZ_SYSDBG_ROOT = 0x010;          // u64 dump-table root, "SYDB" = none
constexpr uint32_t ZAZEZ_SYSDBG_RESET_REASON = 0x764;  // 32-byte reset-reason record
constexpr uint32_t ZAZEZ_SYSDBG_CPU_IDLE = 0x7BC;      // + 4n: bit 0, CPU n not running
constexpr uint32_t ZAZEZ_SYSDBG_ARMED = 0xB10;         // 0x5d1 once armed
constexpr uint32_t ZAZEZ_SYSDBG_PROGRESS = 0xB14;      // progress word
constexpr uint32_t ZAZEZ_SYSDBG_MAGIC = 0x42445953;    // "SYDB"
// The reset-debug register: bit 0 arms the path (read: the debug-reset
// status), the rest is the address the reset stub is copied to.
constexpr uint64_t ZAZEZ_SYSDBG_RESET_DEBUG_REG = 0x01940000;
constexpr uint32_t ZAZEZ_SYSDBG_STUB_SIZE = 512;
constexpr uint32_t ZAZEZ_SYSDBG_CONTEXT_AREA = 408;  // the monitor's per-CPU save area
constexpr uint32_t ZAZEZ_SYSDBG_CONTEXT_SIZE = 0x10 + ZAZEZ_SYSDBG_CONTEXT_AREA;

// A row of the reset step table: the CPUs that run it, and the step (1 to
// go on, 0 to stop the runner on this CPU).
using zazez_sysdbg_step_fn = uint32_t (*)();
struct zazez_sysdbg_step_row {
  uint8_t run_on[8];
  zazez_sysdbg_step_fn step;
};

void zazez_sysdbg_boot_check();
uint64_t zazez_sysdbg_get_dump_entry(uint32_t id, uint32_t index);
uint64_t *zazez_sysdbg_reset_cpu_word();
const zazez_sysdbg_step_row *zazez_sysdbg_get_reset_table();
uint64_t zazez_sysdbg_copy_reset_stub(uint64_t value);
uint64_t zazez_sysdbg_noop();
uint32_t zazez_sysdbg_cpu_num();
[[noreturn]] void zazez_sysdbg_cpu_hold(uint64_t a, uint64_t b, uint64_t c);
[[noreturn]] void zazez_sysdbg_reset_runner();
[[noreturn]] void zazez_sysdbg_reset_finish(uint32_t cpu);
// The reset stub: with (CPU, designated CPU) equal, DDR into self-refresh;
// then the CPU spins.
[[noreturn]] void zazez_sysdbg_reset_stub(uint64_t cpu, uint64_t designated);

// The steps.
uint32_t zazez_sysdbg_step_prepare();
uint32_t zazez_sysdbg_step_reset_reason();
uint32_t zazez_sysdbg_step_disarm();
uint32_t zazez_sysdbg_step_flush_caches();
uint32_t zazez_sysdbg_parse_dump_table();
uint32_t zazez_sysdbg_step_cpu_context();
uint32_t zazez_sysdbg_step_trace();
uint32_t zazez_sysdbg_step_debug_unit();
uint32_t zazez_sysdbg_step_memories();
uint32_t zazez_sysdbg_step_log_buffer();
uint32_t zazez_sysdbg_step_rpm_memory();
uint32_t zazez_sysdbg_step_next_cpu();

// Operations no step uses.
void zazez_sysdbg_trace_flush_setup();
uint32_t zazez_sysdbg_counter_read();
uint32_t zazez_sysdbg_cpu_index_in_cluster(uint32_t cpu);
uint32_t zazez_sysdbg_cluster_cpu_count(uint32_t cluster);
uint32_t zazez_sysdbg_cluster_first_cpu(uint32_t cluster);
uint32_t zazez_sysdbg_dump_235();

// The reset-reason record as the last reset path built it.
const uint32_t *zazez_sysdbg_reset_reason();
// Forgets the topology, the parsed dump table and the once-flags (a fresh
// boot).
void zazez_sysdbg_state_reset();

// The kernel's entry for debug resets (registered with the monitor).
[[noreturn]] void zazez_dump_entry(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
