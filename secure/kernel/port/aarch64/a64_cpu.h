// Per-CPU state of the arm64 port and the entry points shared between the
// assembly (entry.S), the port hooks and the board layer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace a64 {

constexpr uint32_t kCpus = 8;

// Callee-saved registers x19-x30 and SP of a suspended monitor path.
struct ctx {
  uint64_t r[13];
};

// A kernel thread's saved registers: x19-x30, SP, TPIDR_EL1 (entry.S,
// a64_thread_switch).
struct thread_ctx {
  uint64_t r[14];
};

// The EL1 system registers that both worlds use: kept for the world that
// does not run (AArch64 does not bank them between the security states).
struct el1_regs {
  uint64_t sctlr, ttbr0, ttbr1, tcr, mair, amair, vbar, cpacr, contextidr, tpidr, tpidr0, tpidrro,
      sp_el0, sp_el1, elr, spsr, esr, far, par, cntkctl, csselr, afsr0, afsr1, mdscr;
};

struct alignas(2048) cpu {
  uint64_t num;        // offsets 0-24 are used by entry.S
  uint64_t ns_top;     // EL3 stack of the normal world's exceptions
  uint64_t sec_top;    // EL3 stack of the secure world's exceptions
  uint64_t el1_top;    // EL1 kernel stack
  ctx ns_side;         // the monitor path of a normal-world exception, suspended
  ctx sec_side;        // the monitor path of a secure-world exception, suspended
  ctx gate;            // the monitor path that runs a kernel gate
  uint32_t ns_valid;
  uint32_t sec_valid;
  uint32_t gate_valid;
  uint32_t released;   // holding pen: set when the CPU is powered up
  uint32_t pad;
  uint32_t trace_next;  // the last monitor calls, for the stop report
  uint64_t trace[16];
  uint64_t gate_sp_el1;
  uint64_t sec_scr;    // SCR_EL3 as the monitor set it for the secure world
  uint64_t ns_scr;
  uint64_t vbar_el1;   // the kernel's vector routines (zazez_port_el1_vectors)
  el1_regs ns_el1;
  el1_regs sec_el1;
  uint64_t ns_resume_at;  // non-zero: the pending normal-world call ends there (zazez_port_ns_resume_at)
};
static_assert(offsetof(cpu, ns_top) == 8 && offsetof(cpu, sec_top) == 16 && offsetof(cpu, el1_top) == 24);
static_assert(sizeof(cpu) == 2048);

cpu &me();
cpu &of(uint32_t n);

// Semihosting: text to the debug console, and the end of the run.
void console(const char *s);
void console_hex(const char *label, uint64_t v);
[[noreturn]] void exit_run(uint32_t status);

// Board layer.
void board_cold_init();                       // what the boot chain leaves for the kernel
void *board_phys(uint64_t pa, uint64_t len);
uint32_t board_read32(uint64_t pa);
void board_write32(uint64_t pa, uint32_t value);
bool board_cpu_off_requested(uint32_t n);     // the CPU loses power at its next WFI
// The power controller cuts the CPU's power now when it still asks for it:
// true, and the CPU is held in the pen until a power-up value releases it.
// Decided under the register lock, so a power-up written at the same time
// either comes first (false: the CPU stays up) or releases the CPU after.
bool board_cpu_power_cut(uint32_t n);
void board_cpu_init();                        // at EL3, on every start of a CPU
// What only EL3 can do, asked by the board layer running in the secure EL1
// kernel through its own call (x0 kBoardEl3Call, x1 op, x2 value; never
// reaches the monitor): read or write the non-secure Group 1 enable of this
// CPU's interrupt controller interface, set the secure physical timer
// (value: compare value, 0 off).
constexpr uint64_t kBoardEl3Call = 0xA64B0FF1;
constexpr uint64_t kEl3Grp1Read = 0, kEl3Grp1Write = 1, kEl3Clock = 2;
uint64_t board_el3_call(uint64_t op, uint64_t value);
// The interrupt controller: an FIQ of the board's own (the watchdog's
// clock), served and answered true; whether the FIQ is a Group 0 (secure)
// interrupt rather than a non-secure one signalled as FIQ in the secure
// state.
bool board_fiq_intercept();
bool board_fiq_is_secure();
void board_take_clock(uint64_t iar);

void cpu_power_down();  // the CPU loses power (back to the pen) unless a power-up overtook the request

}  // namespace a64

extern "C" {
extern a64::cpu a64_cpus[a64::kCpus];
void a64_ctx_switch(a64::ctx *save, const a64::ctx *load);
[[noreturn]] void a64_ctx_load(void *unused, const a64::ctx *load);
void a64_ctx_save_and_eret(a64::ctx *save, const uint64_t *x, uint64_t elr, uint64_t spsr,
                           uint64_t sp_el3);
[[noreturn]] void a64_eret_to(void *unused, const uint64_t *x, uint64_t elr, uint64_t spsr,
                              uint64_t sp_el3);
[[noreturn]] void a64_image_entry();
void a64_thread_switch(a64::thread_ctx *save, const a64::thread_ctx *load);
void a64_thread_first();
extern char a64_el3_vector_table[];
extern char a64_el1_vector_table[];
}
