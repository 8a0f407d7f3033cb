/*
 * Answers unsupported calls with a log record and -4, and keeps one pointer to floating-point
 * state for each of CPUs 0 to 7.
 */
#include "secure/kernel/core/pending_services.h"

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/smc_dispatch.h"

int32_t zazez_smc_pending_part(const uint64_t *, zazez_smc_result *) {
  zazez_log(3, "(%x %lx)", 0x07000304u, static_cast<unsigned long>(zazez_get_current_smc_id()));
  return -4;
}


namespace {
zazez_thread_fp_state *g_cur_fp[8] = {};
}  // namespace

// The mask keeps the index inside the eight slots.
zazez_thread_fp_state *zazez_thread_cur_fp() { return g_cur_fp[zazez_cur_cpu_num() & 7]; }
void zazez_thread_set_cur_fp(uint32_t cpu, zazez_thread_fp_state *state) {
  if (cpu < 8) g_cur_fp[cpu] = state;
}

