// The EL3 monitor: reset entry, world contexts, normal-world calls it serves
// itself, monitor calls from the kernel and the hand-over of secure
// interrupts that arrive while the normal world runs.
//
// For writers of normal-world drivers: a call runs in the secure world under
// one secure-world lock for all CPUs, and nothing but an interrupt of the
// normal world takes the CPU back from it. A secure app that loops in a
// request (or a handler that never ends) is contained only when all of these
// hold on the calling CPU:
// - the call is a yielding call (bit 31 of the identifier clear) of a kind
//   that runs with interrupts open (app starts, requests, shutdowns and
//   the other calls whose table row allows it);
// - the caller's IRQs are unmasked (PSTATE.I clear) when it calls;
// - an interrupt of the normal world targets that CPU and fires (its timer).
// Then each such interrupt ends the secure run: the call comes back with
// x0 = 1 and x6 = 1, and must be continued from the same CPU with x6 = 1.
// While it is suspended so, every other normal-world call, on any CPU,
// answers -13 (busy) at once, and the shutdown of the looping app answers
// -13 too, for as long as the app loops: nothing ends it before the next
// boot. Without such an interrupt (no timer on the calling CPU, or IRQs
// masked at the call) the call never returns and every other CPU's call
// waits on the lock unanswered; only the power-state calls, which the
// monitor serves per CPU without the lock, are still answered.
#pragma once

#include <cstdint>

#include "secure/kernel/port/port.h"

// Per-CPU context states.
enum : uint32_t {
  ZAZEZ_MON_STATE_IDLE = 0,
  ZAZEZ_MON_STATE_INT_TAKEN = 1,
  ZAZEZ_MON_STATE_WINDOW_CLOSED = 2,
  ZAZEZ_MON_STATE_FIRST_ENTRY = 3,
  ZAZEZ_MON_STATE_KERNEL_ENTRY = 4,
  ZAZEZ_MON_STATE_ANSWER = 5,
};

// What the normal world of a CPU is started with (monitor calls 14 and 7).
struct zazez_mon_ns_entry {
  uint64_t x[9];
  uint64_t entry;
  uint64_t scr;
  uint64_t spsr;
  uint32_t prepared;  // 0 none, 14 or 7: the call that prepared it
};

// Reset entry of every CPU: x0 is the boot loader's parameter block (the
// 1368-byte boot image table), x1 its second argument. Never returns.
[[noreturn]] void zazez_mon_reset_entry(uint64_t x0, uint64_t x1);

// Exception vectors of EL3 (installed in VBAR_EL3 at reset).
const zazez_port_el3_vectors *zazez_mon_vectors();
void zazez_mon_smc_from_secure(uint64_t regs[8]);
void zazez_mon_smc_from_ns(uint64_t regs[8]);
void zazez_mon_fiq_from_ns();
// Floating-point trap (exception class 7): records the calling world and
// makes the unit available to it.
void zazez_mon_fp_trap(bool from_ns);

// The world that last had the floating-point unit on a CPU.
enum : uint32_t { ZAZEZ_MON_FP_NONE = 0, ZAZEZ_MON_FP_NS = 1, ZAZEZ_MON_FP_SECURE = 2 };
uint32_t zazez_mon_fp_world(uint32_t cpu);

// Fatal path of the monitor for an exception taken at or into EL3 (reasons
// 12 to 27, 20 for an unknown call class): builds the exception frame and
// hands it to the kernel's registered exception report, or, when the
// debug-dump word is set, records the CPU in the shared debug word and stops.
[[noreturn]] void zazez_mon_fatal(uint32_t reason, const uint64_t gpr[31], uint64_t elr,
                                  uint64_t spsr, uint64_t esr);

// The PSTATE saved for the calling CPU's normal-world caller.
uint32_t zazez_mon_caller_pstate();
// Whether the monitor serves an identifier itself (key = id & 0x3F00FFFF).
bool zazez_mon_serves(uint32_t id);

// Inspection for tests and dump tools.
const zazez_mon_ns_entry *zazez_mon_ns_entry_of(uint32_t cpu);
uint32_t zazez_mon_cpu_state(uint32_t cpu);
uint32_t zazez_mon_cpu_entry_count(uint32_t cpu);
uint64_t zazez_mon_registered_call_entry();
