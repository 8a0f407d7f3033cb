// Entry points of the kernel's secure-app environment that are still to be
// built (the services image, the normal world's object invocation, storage
// and the remaining service classes): their call-table rows answer -4 (not
// supported) with the log record 0x07000304 and the call identifier. Also
// the kernel service module's start-up step and the per-CPU floating-point
// state that the interrupt entry saves.
#pragma once

#include <cstdint>

struct zazez_smc_result;

int32_t zazez_smc_pending_part(const uint64_t *args, zazez_smc_result *res);

int32_t sekra_kmod_register();
// The kernel service module's object pair {metadata invoke routine,
// metadata}, for the kernel's own service opens; empty before start-up.
struct sekra_object;
sekra_object sekra_kmod_object();
uint64_t zazez_sgi_notify_isr(uint64_t context);

// Floating-point state of the thread that runs on a CPU: its 528-byte save
// area and whether the registers hold live state that is not saved yet.
// The thread code owns it; the IRQ entry saves live state before the normal
// world takes the CPU.
struct zazez_thread_fp_state {
  uint32_t live;
  alignas(16) uint8_t area[528];
};
zazez_thread_fp_state *zazez_thread_cur_fp();  // null when the CPU runs no thread
void zazez_thread_set_cur_fp(uint32_t cpu, zazez_thread_fp_state *state);
