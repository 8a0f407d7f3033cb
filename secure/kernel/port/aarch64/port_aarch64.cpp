// Machine port of the secure kernel on an arm64 processor: the hooks of
// port.h over system instructions, the world switch between the normal and
// the secure world at EL3, and the dispatch of the exception vectors of
// entry.S to the routines the monitor and the kernel register.
//
// The EL3 stack rule: when the monitor returns to a world, SP_EL3 is the
// stack on which that world's next exception is taken. A normal exception
// return pops back to where the exception came in; a world switch resumes
// the other world's suspended monitor path, which returns through its own
// frame. So the suspended path of one world never lies under the frames of
// the other.
#include <cstdint>
#include <cstring>

#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/monitor/monitor.h"
#include "secure/kernel/port/aarch64/a64_cpu.h"
#include "secure/kernel/port/port.h"

#define A64_MRS(reg)                                   \
  ({                                                   \
    uint64_t v_;                                       \
    asm volatile("mrs %0, " #reg : "=r"(v_)::"memory"); \
    v_;                                                \
  })
#define A64_MSR(reg, v) asm volatile("msr " #reg ", %0" ::"r"(static_cast<uint64_t>(v)) : "memory")

// Outside the zero-initialised data: the CPUs fill their blocks before CPU 0
// clears that data, and the holding pen lives here. The board's RAM starts
// cleared.
__attribute__((section(".port_cpus"))) a64::cpu a64_cpus[a64::kCpus];

namespace {

constexpr uint64_t kSctlrM = 1, kSctlrA = 2, kSctlrWxn = uint64_t{1} << 19;
constexpr uint64_t kScrNs = 1, kScrRw = uint64_t{1} << 10;
constexpr uint64_t kSpsrEl1h = 0x5, kSpsrAif = 0x1C0;
// The board's own call from the secure EL1 kernel: the CPU loses power (the
// power controller's model; never reaches the monitor).
constexpr uint64_t kBoardPowerDown = 0xA64B0FF0;

// FIQ masked by the port in the kernel's interrupted state, per CPU: a
// non-secure interrupt is signalled as FIQ in the secure state, and waits
// while the kernel has IRQs masked (see a64_el1_exception).
uint32_t g_forced_f[a64::kCpus];

const zazez_port_el3_vectors *g_el3_vec = nullptr;

// Registers that this processor model does not have at this level (the
// implementation-defined CPU registers, EL2 with EL2 absent, 32-bit EL3
// state), and the secure physical timer, which is the board's watchdog
// clock (board_virt.cpp): kept per CPU so that what the kernel writes reads
// back.
uint64_t g_shadow[a64::kCpus][ZAZEZ_SYSREG_COUNT];

// CPU number from MPIDR (four CPUs per cluster); readable at EL1 and EL3.
uint32_t cpu_num() {
  const uint64_t mpidr = A64_MRS(mpidr_el1);
  return static_cast<uint32_t>(((mpidr >> 8) & 0xFF) * 4 + (mpidr & 0xFF));
}

void save_el1(a64::el1_regs &r) {
  r.sctlr = A64_MRS(sctlr_el1);
  r.ttbr0 = A64_MRS(ttbr0_el1);
  r.ttbr1 = A64_MRS(ttbr1_el1);
  r.tcr = A64_MRS(tcr_el1);
  r.mair = A64_MRS(mair_el1);
  r.amair = A64_MRS(amair_el1);
  r.vbar = A64_MRS(vbar_el1);
  r.cpacr = A64_MRS(cpacr_el1);
  r.contextidr = A64_MRS(contextidr_el1);
  r.tpidr = A64_MRS(tpidr_el1);
  r.tpidr0 = A64_MRS(tpidr_el0);
  r.tpidrro = A64_MRS(tpidrro_el0);
  r.sp_el0 = A64_MRS(sp_el0);
  r.sp_el1 = A64_MRS(sp_el1);
  r.elr = A64_MRS(elr_el1);
  r.spsr = A64_MRS(spsr_el1);
  r.esr = A64_MRS(esr_el1);
  r.far = A64_MRS(far_el1);
  r.par = A64_MRS(par_el1);
  r.cntkctl = A64_MRS(cntkctl_el1);
  r.csselr = A64_MRS(csselr_el1);
  r.afsr0 = A64_MRS(afsr0_el1);
  r.afsr1 = A64_MRS(afsr1_el1);
  r.mdscr = A64_MRS(mdscr_el1);
}

void load_el1(const a64::el1_regs &r) {
  A64_MSR(sctlr_el1, r.sctlr);
  A64_MSR(ttbr0_el1, r.ttbr0);
  A64_MSR(ttbr1_el1, r.ttbr1);
  A64_MSR(tcr_el1, r.tcr);
  A64_MSR(mair_el1, r.mair);
  A64_MSR(amair_el1, r.amair);
  A64_MSR(vbar_el1, r.vbar);
  A64_MSR(cpacr_el1, r.cpacr);
  A64_MSR(contextidr_el1, r.contextidr);
  A64_MSR(tpidr_el1, r.tpidr);
  A64_MSR(tpidr_el0, r.tpidr0);
  A64_MSR(tpidrro_el0, r.tpidrro);
  A64_MSR(sp_el0, r.sp_el0);
  A64_MSR(sp_el1, r.sp_el1);
  A64_MSR(elr_el1, r.elr);
  A64_MSR(spsr_el1, r.spsr);
  A64_MSR(esr_el1, r.esr);
  A64_MSR(far_el1, r.far);
  A64_MSR(par_el1, r.par);
  A64_MSR(cntkctl_el1, r.cntkctl);
  A64_MSR(csselr_el1, r.csselr);
  A64_MSR(afsr0_el1, r.afsr0);
  A64_MSR(afsr1_el1, r.afsr1);
  A64_MSR(mdscr_el1, r.mdscr);
  asm volatile("isb" ::: "memory");
}

// The EL1 registers a normal world finds at its first entry: MMU and caches
// off, floating point not trapped.
void reset_el1_for_ns() {
  a64::el1_regs r{};
  r.sctlr = 0x30D00800;  // the register's RES1 bits
  r.cpacr = uint64_t{3} << 20;
  load_el1(r);
}

// The normal world's call ends at the address the monitor named instead of
// its call site: entered as at a CPU start, with its EL1 state reset, the
// state word of this CPU's prepared entry (all of A, I and F masked without
// one), x0-x3 of the answer and the other registers clear.
void restart_ns_at(uint64_t *frame, a64::cpu &c) {
  const zazez_mon_ns_entry *e = zazez_mon_ns_entry_of(static_cast<uint32_t>(c.num));
  reset_el1_for_ns();
  for (int i = 4; i < 31; ++i) frame[i] = 0;
  frame[31] = c.ns_resume_at;
  frame[32] = e != nullptr && e->prepared != 0 ? e->spsr : kSpsrEl1h | kSpsrAif;
  c.ns_resume_at = 0;
}

uint64_t semihost(uint64_t op, uint64_t arg) {
  register uint64_t x0 asm("x0") = op;
  register uint64_t x1 asm("x1") = arg;
  asm volatile("hlt #0xf000" : "+r"(x0) : "r"(x1) : "memory");
  return x0;
}

}  // namespace

namespace a64 {

cpu &of(uint32_t n) { return a64_cpus[n % kCpus]; }
cpu &me() { return of(cpu_num()); }

void console(const char *s) { semihost(0x04, reinterpret_cast<uintptr_t>(s)); }

void console_hex(const char *label, uint64_t v) {
  char buf[96];
  size_t n = 0;
  while (*label != '\0' && n < 70) buf[n++] = *label++;
  buf[n++] = ' ';
  buf[n++] = '0';
  buf[n++] = 'x';
  for (int s = 60; s >= 0; s -= 4) buf[n++] = "0123456789abcdef"[(v >> s) & 0xF];
  buf[n++] = '\n';
  buf[n] = '\0';
  console(buf);
}

void exit_run(uint32_t status) {
  const uint64_t block[2] = {0x20026, status};  // application exit with a status
  semihost(0x20, reinterpret_cast<uintptr_t>(block));
  for (;;) asm volatile("wfe");
}

void cpu_power_down() {
  cpu &c = me();
  // A CPU_ON may have cleared the request (and released the pen) since the
  // caller looked: then the CPU stays up and waits for its interrupt.
  if (!board_cpu_power_cut(cpu_num())) return;
  c.ns_resume_at = 0;
  c.ns_valid = 0;
  c.sec_valid = 0;
  c.gate_valid = 0;
  asm volatile("dsb sy" ::: "memory");
  // The CPU comes back through the reset entry, as after a power cycle.
  asm volatile("msr daifset, #0xf" ::: "memory");
  uint64_t none[8] = {};
  a64_eret_to(nullptr, none, reinterpret_cast<uintptr_t>(&a64_image_entry), 0x3CD, c.sec_top);
}

}  // namespace a64

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

extern "C" {
extern char __bss_start[], __bss_end[];
using ctor_fn = void (*)();
extern ctor_fn __init_array_start[], __init_array_end[];

void a64_cold_start() {
  for (char *p = __bss_start; p < __bss_end; ++p) *reinterpret_cast<volatile char *>(p) = 0;
  for (ctor_fn *f = __init_array_start; f < __init_array_end; ++f) (*f)();
  a64::board_cold_init();
}

void a64_pen_wait(uint64_t n) {
  a64::cpu &c = a64::of(static_cast<uint32_t>(n));
  while (__atomic_load_n(&c.released, __ATOMIC_ACQUIRE) == 0) asm volatile("wfe" ::: "memory");
}

[[noreturn]] void a64_cpu_start(uint64_t n) {
  // Until the monitor sets its own value: lower levels in AArch64, secure.
  a64::me().sec_scr = A64_MRS(scr_el3) & ~kScrNs;
  a64::board_cpu_init();
  // The boot loader hands CPU 0 its parameter block; other CPUs get none.
  zazez_mon_reset_entry(n == 0 ? 0x8FF00000 : 0, 0);
}

// An exception from the normal world or the secure EL1 kernel. kind: 0
// synchronous, 1 IRQ, 2 FIQ, 3 SError. frame: x0-x30, ELR, SPSR.
void a64_el3_lower(uint64_t *frame, uint64_t kind) {
  const bool from_ns = (A64_MRS(scr_el3) & kScrNs) != 0;
  const zazez_port_el3_vectors *v = g_el3_vec;
  const uint64_t esr = A64_MRS(esr_el3);
  if (v != nullptr && kind == 0) {
    const uint32_t ec = static_cast<uint32_t>(esr >> 26);
    if (ec == 0x13) {
      // An SMC from AArch32 code (the object context's image): its
      // registers are 32 bits wide.
      for (int i = 0; i < 8; ++i) frame[i] &= 0xFFFFFFFFu;
    }
    if (ec == 0x17 || ec == 0x13) {
      a64::cpu &c = a64::me();
      if (!from_ns && frame[0] == kBoardPowerDown) {
        // Back to the caller's WFI when a CPU_ON overtook the request.
        a64::cpu_power_down();
        frame[0] = 0;
        return;
      }
      if (!from_ns && frame[0] == a64::kBoardEl3Call) {
        frame[0] = a64::board_el3_call(frame[1], frame[2]);
        return;
      }
      c.trace[c.trace_next++ % 16] = (from_ns ? uint64_t{1} << 63 : 0) | (frame[0] & 0xFFFFFFFF);
      if (from_ns) {
        v->smc_from_ns(frame);
        if (c.ns_resume_at != 0) restart_ns_at(frame, c);
      } else {
        v->smc_from_secure(frame);
      }
      return;
    }
    if (ec == 0x07) {
      v->fp_trap(from_ns);
      return;
    }
  }
  if (v != nullptr && kind == 2 && from_ns) {
    // The board's own interrupt is served first; a secure interrupt enters
    // the kernel.
    if (!a64::board_fiq_intercept()) v->fiq_from_ns();
    return;
  }
  a64::console_hex("EL3: unexpected exception from a lower level, kind", kind);
  a64::console_hex("  ESR", esr);
  a64::console_hex("  ELR", frame[31]);
  a64::console_hex("  FAR", A64_MRS(far_el3));
  a64::console_hex("  x0", frame[0]);
  a64::console_hex("  from the normal world", from_ns);
  a64::console_hex("  monitor vectors", reinterpret_cast<uintptr_t>(v));
  a64::exit_run(0xE3);
}

void a64_el3_current(uint64_t *frame, uint64_t kind) {
  a64::console_hex("EL3: exception in the monitor, vector", kind);
  a64::console_hex("  ESR", A64_MRS(esr_el3));
  a64::console_hex("  ELR", frame[31]);
  a64::console_hex("  FAR", A64_MRS(far_el3));
  a64::console_hex("  x30", frame[30]);
  a64::exit_run(0xE3);
}

// An exception at the secure EL1 kernel; kind is the vector slot 0-15.
void a64_el1_exception(uint64_t *frame, uint64_t kind) {
  const auto *v = reinterpret_cast<const zazez_port_el1_vectors *>(a64::me().vbar_el1);
  if (kind == 13 || kind == 14) {
    // An IRQ or FIQ from AArch32 EL0: SPSR bit 9 cleared, then as from
    // AArch64 EL0.
    frame[32] &= ~uint64_t{0x200};
    kind -= 4;
  }
  if (v != nullptr && (kind == 5 || kind == 9)) {
    v->irq();
    return;
  }
  if (v != nullptr && (kind == 6 || kind == 10)) {
    if (a64::board_fiq_intercept()) return;
    if (a64::board_fiq_is_secure()) {
      v->fiq();
      return;
    }
    // A non-secure interrupt, which the interrupt controller signals as FIQ
    // while the secure world runs: the kernel takes it as the IRQ it is,
    // when its IRQs are unmasked. Otherwise the interrupted state keeps FIQs
    // masked until the kernel next writes its mask or the normal world runs.
    if ((A64_MRS(isr_el1) & 0x40) == 0) return;  // no longer signalled
    if ((frame[32] & 0x80) == 0) {
      v->irq();
    } else {
      frame[32] |= 0x40;
      g_forced_f[cpu_num() % a64::kCpus] = 1;
    }
    return;
  }
  const uint64_t esr = A64_MRS(esr_el1);
  if (kind == 4 && (esr >> 26) == 0) {
    // Class 0 at the current level: flip SPSR bit 5 and return.
    frame[32] ^= 0x20;
    return;
  }
  a64::console_hex("EL1: fatal exception, vector", kind);
  a64::console_hex("  ESR", esr);
  a64::console_hex("  ELR", frame[31]);
  a64::console_hex("  FAR", A64_MRS(far_el1));
  if (v != nullptr) {
    v->fatal(static_cast<uint32_t>(28 + kind), frame, frame[31], frame[32], esr, A64_MRS(sp_el0),
             reinterpret_cast<uintptr_t>(frame) + 272);
  }
  a64::exit_run(0xE1);
}
}  // extern "C"

// ---------------------------------------------------------------------------
// Section 1 and 2: identity and interrupt masking
// ---------------------------------------------------------------------------

// The chip has two clusters of four CPUs; the board numbers its eight CPUs
// in affinity 0 (0-7). The kernel sees the chip's affinities.
uint64_t zazez_port_read_mpidr() {
  const uint32_t n = cpu_num();
  return (A64_MRS(mpidr_el1) & ~uint64_t{0xFFFF}) | ((n / 4) << 8) | (n % 4);
}
uint32_t zazez_port_current_el() { return static_cast<uint32_t>((A64_MRS(CurrentEL) >> 2) & 3); }
// The FIQ mask that the port set for a waiting non-secure interrupt is not
// the kernel's: it reads as clear and goes with the kernel's next write.
uint64_t zazez_port_daif_read() {
  const uint64_t daif = A64_MRS(daif);
  return g_forced_f[cpu_num() % a64::kCpus] != 0 ? daif & ~uint64_t{0x40} : daif;
}
void zazez_port_daif_write(uint64_t daif) {
  g_forced_f[cpu_num() % a64::kCpus] = 0;
  A64_MSR(daif, daif & 0x3C0);
}

// ---------------------------------------------------------------------------
// Section 3: system registers
// ---------------------------------------------------------------------------

uint64_t zazez_port_sysreg_read(zazez_sysreg reg) {
  switch (reg) {
    case ZAZEZ_SYSREG_VBAR_EL1: {
      // The kernel's vector routines; at EL3 the secure world's.
      return a64::me().vbar_el1;
    }
    case ZAZEZ_SYSREG_VBAR_EL3: return reinterpret_cast<uintptr_t>(g_el3_vec);
    case ZAZEZ_SYSREG_ISR_EL1: return A64_MRS(isr_el1);
    case ZAZEZ_SYSREG_CNTPCT_EL0: asm volatile("isb"); return A64_MRS(cntpct_el0);
    case ZAZEZ_SYSREG_CNTFRQ_EL0: return A64_MRS(cntfrq_el0);
    case ZAZEZ_SYSREG_PMCR_EL0: return A64_MRS(pmcr_el0);
    case ZAZEZ_SYSREG_PMUSERENR_EL0: return A64_MRS(pmuserenr_el0);
    case ZAZEZ_SYSREG_SPSR_EL1: return A64_MRS(spsr_el1);
    case ZAZEZ_SYSREG_SPSR_EL3: return A64_MRS(spsr_el3);
    case ZAZEZ_SYSREG_ELR_EL3: return A64_MRS(elr_el3);
    case ZAZEZ_SYSREG_SCR_EL3: return a64::me().sec_scr;
    case ZAZEZ_SYSREG_SCTLR_EL1: return A64_MRS(sctlr_el1);
    case ZAZEZ_SYSREG_SCTLR_EL3: return A64_MRS(sctlr_el3);
    case ZAZEZ_SYSREG_TTBR0_EL1: return A64_MRS(ttbr0_el1);
    case ZAZEZ_SYSREG_MAIR_EL1: return A64_MRS(mair_el1);
    case ZAZEZ_SYSREG_TCR_EL1: return A64_MRS(tcr_el1);
    case ZAZEZ_SYSREG_CTR_EL0: return A64_MRS(ctr_el0);
    case ZAZEZ_SYSREG_CLIDR_EL1: return A64_MRS(clidr_el1);
    case ZAZEZ_SYSREG_MDSCR_EL1: return A64_MRS(mdscr_el1);
    case ZAZEZ_SYSREG_MDCR_EL3: return A64_MRS(mdcr_el3);
    case ZAZEZ_SYSREG_CPTR_EL3: return A64_MRS(cptr_el3);
    case ZAZEZ_SYSREG_ACTLR_EL3: return A64_MRS(actlr_el3);
    case ZAZEZ_SYSREG_CPACR_EL1: return A64_MRS(cpacr_el1);
    case ZAZEZ_SYSREG_CSSELR_EL1: return A64_MRS(csselr_el1);
    case ZAZEZ_SYSREG_CCSIDR_EL1: return A64_MRS(ccsidr_el1);
    case ZAZEZ_SYSREG_TPIDRRO_EL0: return A64_MRS(tpidrro_el0);
    default:
      return reg < ZAZEZ_SYSREG_COUNT ? g_shadow[cpu_num() % a64::kCpus][reg] : 0;
  }
}

void zazez_port_sysreg_write(zazez_sysreg reg, uint64_t value) {
  switch (reg) {
    case ZAZEZ_SYSREG_VBAR_EL1:
      // The kernel names its vector routines; the processor takes the
      // exception through the port's table, which calls them.
      a64::me().vbar_el1 = value;
      A64_MSR(vbar_el1, reinterpret_cast<uintptr_t>(a64_el1_vector_table));
      break;
    case ZAZEZ_SYSREG_VBAR_EL3: g_el3_vec = reinterpret_cast<const zazez_port_el3_vectors *>(value); break;
    case ZAZEZ_SYSREG_CNTFRQ_EL0: A64_MSR(cntfrq_el0, value); break;
    case ZAZEZ_SYSREG_PMCR_EL0: A64_MSR(pmcr_el0, value); break;
    case ZAZEZ_SYSREG_PMUSERENR_EL0: A64_MSR(pmuserenr_el0, value); break;
    case ZAZEZ_SYSREG_SPSR_EL1: A64_MSR(spsr_el1, value); break;
    case ZAZEZ_SYSREG_SPSR_EL3: A64_MSR(spsr_el3, value); break;
    case ZAZEZ_SYSREG_ELR_EL3: A64_MSR(elr_el3, value); break;
    case ZAZEZ_SYSREG_SCR_EL3: {
      // The monitor's value is the secure world's; the NS bit stays with the
      // world switch, and the lower levels run in AArch64.
      a64::me().sec_scr = (value & ~kScrNs) | kScrRw;
      const uint64_t ns = A64_MRS(scr_el3) & kScrNs;
      A64_MSR(scr_el3, a64::me().sec_scr | ns);
      break;
    }
    case ZAZEZ_SYSREG_SCTLR_EL1: A64_MSR(sctlr_el1, value); break;
    // The monitor's own translation stays off on this board (see the
    // README): its map covers the device's monitor slots, not this image's
    // layout. Its tables are built all the same.
    case ZAZEZ_SYSREG_SCTLR_EL3: A64_MSR(sctlr_el3, value & ~(kSctlrM | kSctlrA | kSctlrWxn)); break;
    case ZAZEZ_SYSREG_TTBR0_EL1: A64_MSR(ttbr0_el1, value); break;
    case ZAZEZ_SYSREG_MAIR_EL1: A64_MSR(mair_el1, value); break;
    case ZAZEZ_SYSREG_TCR_EL1: A64_MSR(tcr_el1, value); break;
    case ZAZEZ_SYSREG_MDSCR_EL1: A64_MSR(mdscr_el1, value); break;
    case ZAZEZ_SYSREG_MDCR_EL3: A64_MSR(mdcr_el3, value); break;
    case ZAZEZ_SYSREG_CPTR_EL3: A64_MSR(cptr_el3, value); break;
    case ZAZEZ_SYSREG_ACTLR_EL3: A64_MSR(actlr_el3, value); break;
    case ZAZEZ_SYSREG_CPACR_EL1: A64_MSR(cpacr_el1, value); break;
    case ZAZEZ_SYSREG_CSSELR_EL1: A64_MSR(csselr_el1, value); break;
    case ZAZEZ_SYSREG_TPIDRRO_EL0: A64_MSR(tpidrro_el0, value); break;
    case ZAZEZ_SYSREG_ISR_EL1:
    case ZAZEZ_SYSREG_CNTPCT_EL0:
    case ZAZEZ_SYSREG_CTR_EL0:
    case ZAZEZ_SYSREG_CLIDR_EL1:
    case ZAZEZ_SYSREG_CCSIDR_EL1:
      break;  // read only
    default:
      if (reg < ZAZEZ_SYSREG_COUNT) g_shadow[cpu_num() % a64::kCpus][reg] = value;
      break;
  }
  asm volatile("isb" ::: "memory");
}

// ---------------------------------------------------------------------------
// Section 4 and 5: barriers, events, caches, TLBs, translation
// ---------------------------------------------------------------------------

void zazez_port_barrier(zazez_barrier kind) {
  switch (kind) {
    case ZAZEZ_BARRIER_DMB: asm volatile("dmb sy" ::: "memory"); break;
    case ZAZEZ_BARRIER_DSB: asm volatile("dsb sy" ::: "memory"); break;
    default: asm volatile("isb" ::: "memory"); break;
  }
}
void zazez_port_send_event() { asm volatile("sev" ::: "memory"); }
void zazez_port_wait_event() { asm volatile("wfe" ::: "memory"); }
void zazez_port_wait_interrupt() {
  asm volatile("dsb sy" ::: "memory");
  if (a64::board_cpu_off_requested(cpu_num())) {
    // The power controller cuts the CPU's power at this WFI. From EL1 the
    // board's power-down call takes the CPU to EL3 first.
    if (zazez_port_current_el() == 3) {
      a64::cpu_power_down();
    } else {
      uint64_t regs[8] = {kBoardPowerDown, 0, 0, 0, 0, 0, 0, 0};
      zazez_port_smc(regs);
    }
  }
  asm volatile("wfi" ::: "memory");
}

void zazez_port_dcache_line(zazez_cache_op op, uint64_t addr) {
  switch (op) {
    case ZAZEZ_CACHE_CLEAN_INVAL: asm volatile("dc civac, %0" ::"r"(addr) : "memory"); break;
    case ZAZEZ_CACHE_INVAL: asm volatile("dc ivac, %0" ::"r"(addr) : "memory"); break;
    default: asm volatile("dc cvac, %0" ::"r"(addr) : "memory"); break;
  }
}

void zazez_port_dcache_setway(zazez_cache_op op, uint64_t operand) {
  switch (op) {
    case ZAZEZ_CACHE_CLEAN_INVAL: asm volatile("dc cisw, %0" ::"r"(operand) : "memory"); break;
    case ZAZEZ_CACHE_INVAL: asm volatile("dc isw, %0" ::"r"(operand) : "memory"); break;
    default: asm volatile("dc csw, %0" ::"r"(operand) : "memory"); break;
  }
}

void zazez_port_dcache_all(zazez_cache_op op) {
  const uint64_t clidr = A64_MRS(clidr_el1);
  const uint32_t loc = static_cast<uint32_t>((clidr >> 24) & 7);
  asm volatile("dsb sy" ::: "memory");
  for (uint32_t level = 0; level < loc; ++level) {
    const uint32_t type = static_cast<uint32_t>((clidr >> (3 * level)) & 7);
    if (type < 2) continue;  // no data cache at this level
    A64_MSR(csselr_el1, level << 1);
    asm volatile("isb" ::: "memory");
    const uint64_t ccsidr = A64_MRS(ccsidr_el1);
    const uint32_t line_shift = static_cast<uint32_t>((ccsidr & 7) + 4);
    const uint32_t ways = static_cast<uint32_t>(((ccsidr >> 3) & 0x3FF) + 1);
    const uint32_t sets = static_cast<uint32_t>(((ccsidr >> 13) & 0x7FFF) + 1);
    const uint32_t way_shift = ways > 1 ? static_cast<uint32_t>(__builtin_clz(ways - 1)) : 0;
    for (uint32_t w = 0; w < ways; ++w) {
      for (uint32_t s = 0; s < sets; ++s) {
        const uint64_t operand = (level << 1) | (static_cast<uint64_t>(w) << way_shift) |
                                 (static_cast<uint64_t>(s) << line_shift);
        zazez_port_dcache_setway(op, operand);
      }
    }
  }
  A64_MSR(csselr_el1, 0);
  asm volatile("dsb sy\n\tisb" ::: "memory");
}

void zazez_port_icache_inval_all() { asm volatile("ic iallu\n\tdsb sy\n\tisb" ::: "memory"); }

void zazez_port_tlb_inval(zazez_tlb_op op, uint64_t value) {
  asm volatile("dsb ishst" ::: "memory");
  switch (op) {
    case ZAZEZ_TLB_EL1_ALL: asm volatile("tlbi vmalle1" ::: "memory"); break;
    case ZAZEZ_TLB_EL1_ALL_IS: asm volatile("tlbi vmalle1is" ::: "memory"); break;
    case ZAZEZ_TLB_EL1_ASID_IS: asm volatile("tlbi aside1is, %0" ::"r"(value << 48) : "memory"); break;
    case ZAZEZ_TLB_EL1_VA_ALL_ASID: asm volatile("tlbi vaae1, %0" ::"r"(value >> 12) : "memory"); break;
    case ZAZEZ_TLB_EL3_VA: asm volatile("tlbi vae3, %0" ::"r"(value >> 12) : "memory"); break;
  }
  asm volatile("dsb ish\n\tisb" ::: "memory");
}

uint64_t zazez_port_at_s1e1r(uint64_t va) {
  asm volatile("at s1e1r, %0\n\tisb" ::"r"(va) : "memory");
  return A64_MRS(par_el1);
}

uint64_t zazez_port_at_s12e1(uint64_t va, bool write) {
  // Without EL2 there is no second stage: the stage-1 forms give the answer.
  if (write) {
    asm volatile("at s1e1w, %0\n\tisb" ::"r"(va) : "memory");
  } else {
    asm volatile("at s1e1r, %0\n\tisb" ::"r"(va) : "memory");
  }
  return A64_MRS(par_el1);
}

// The implementation-defined L2 operation and the cache RAM index interface
// do not exist on the board's processor model.
void zazez_port_l2_maint(uint64_t) { asm volatile("dsb sy" ::: "memory"); }
bool zazez_port_cache_ram_read(uint32_t, uint32_t, uint32_t[4]) { return false; }

// ---------------------------------------------------------------------------
// Section 6: memory and registers (the board layer)
// ---------------------------------------------------------------------------

void *zazez_port_phys_ptr(uint64_t pa, uint64_t len) { return a64::board_phys(pa, len); }

void *zazez_port_virt_ptr(uint64_t va, uint64_t len) {
  // The MMU translates the kernel's accesses itself: the range is usable as
  // it is when every page of it is mapped (each page checked by the address
  // translation instruction, with interrupts masked so that none changes
  // PAR_EL1 between the translation and its read). The walk ends at the
  // page of the last byte: a range in the last page of the address space
  // does not go on at page 0.
  const uint64_t last = va + (len != 0 ? len - 1 : 0);
  if (last < va) return nullptr;
  const uint64_t last_page = last & ~uint64_t{0xFFF};
  const uint64_t daif = zazez_port_daif_read();
  zazez_port_daif_write(daif | 0x3C0);
  bool mapped = true;
  for (uint64_t page = va & ~uint64_t{0xFFF}; mapped; page += 0x1000) {
    mapped = (zazez_port_at_s1e1r(page) & 1) == 0;
    if (page == last_page) break;
  }
  zazez_port_daif_write(daif);
  return mapped ? reinterpret_cast<void *>(static_cast<uintptr_t>(va)) : nullptr;
}
uint32_t zazez_port_mmio_read32(uint64_t pa) { return a64::board_read32(pa); }
void zazez_port_mmio_write32(uint64_t pa, uint32_t value) { a64::board_write32(pa, value); }

// ---------------------------------------------------------------------------
// Section 7: world switch and exception returns
// ---------------------------------------------------------------------------

void zazez_port_world_enter_secure() {
  a64::cpu &c = a64::me();
  if (c.sec_valid == 0) {
    a64::console("monitor: no secure world to enter on this CPU\n");
    zazez_port_halt(0xA64E);
  }
  save_el1(c.ns_el1);
  load_el1(c.sec_el1);
  A64_MSR(scr_el3, c.sec_scr);
  asm volatile("isb" ::: "memory");
  c.sec_valid = 0;
  c.ns_valid = 1;
  a64_ctx_switch(&c.ns_side, &c.sec_side);
  // Back here when the secure world hands the CPU to the normal world again:
  // exit_to_ns has put the normal world's registers back.
}

void zazez_port_ns_resume_at(uint64_t address) { a64::me().ns_resume_at = address; }

void zazez_port_world_exit_to_ns() {
  a64::cpu &c = a64::me();
  save_el1(c.sec_el1);
  c.sec_valid = 1;
  if (c.ns_valid != 0) {
    load_el1(c.ns_el1);
    A64_MSR(scr_el3, c.ns_scr);
    asm volatile("isb" ::: "memory");
    c.ns_valid = 0;
    a64_ctx_switch(&c.sec_side, &c.ns_side);
    return;
  }
  // The first entry of the normal world on this CPU.
  const zazez_mon_ns_entry *e = zazez_mon_ns_entry_of(static_cast<uint32_t>(c.num));
  if (e == nullptr || e->prepared == 0) {
    a64::console("monitor: no normal-world entry prepared\n");
    zazez_port_halt(0xA64F);
  }
  reset_el1_for_ns();
  c.ns_scr = (e->scr & ~uint64_t{2}) | kScrNs | kScrRw;
  A64_MSR(scr_el3, c.ns_scr);
  uint64_t x[8];
  for (int i = 0; i < 8; ++i) x[i] = e->x[i];
  a64_ctx_save_and_eret(&c.sec_side, x, e->entry, e->spsr, c.ns_top);
  // Back here when the normal world enters the secure world.
}

void zazez_port_eret_el1(zazez_port_el1_entry entry, const uint64_t x[8]) {
  a64::cpu &c = a64::me();
  uint64_t regs[8];
  for (int i = 0; i < 8; ++i) regs[i] = x[i];
  A64_MSR(sp_el1, c.el1_top);
  A64_MSR(vbar_el1, reinterpret_cast<uintptr_t>(a64_el1_vector_table));
  A64_MSR(scr_el3, c.sec_scr & ~kScrNs);
  c.gate_valid = 0;
  // Everything the monitor ran on the secure stack is left behind.
  a64_eret_to(nullptr, regs, reinterpret_cast<uintptr_t>(entry), kSpsrEl1h | kSpsrAif, c.sec_top);
}

void zazez_port_gate_run(zazez_port_el1_entry entry, const uint64_t x[8]) {
  a64::cpu &c = a64::me();
  // The kernel is suspended in a monitor call on its stack: the gate runs
  // below what it uses.
  c.gate_sp_el1 = A64_MRS(sp_el1);
  A64_MSR(sp_el1, (c.gate_sp_el1 - 1024) & ~uint64_t{15});
  c.gate_valid = 1;
  a64_ctx_save_and_eret(&c.gate, x, reinterpret_cast<uintptr_t>(entry), kSpsrEl1h | kSpsrAif, 0);
  // Back here through zazez_port_gate_return.
  A64_MSR(sp_el1, c.gate_sp_el1);
}

void zazez_port_gate_return() {
  a64::cpu &c = a64::me();
  if (c.gate_valid == 0) zazez_port_halt(0x6A7E);
  c.gate_valid = 0;
  a64_ctx_load(nullptr, &c.gate);
}

// ---------------------------------------------------------------------------
// The monitor's object context: a secure AArch32 image at EL1
// ---------------------------------------------------------------------------
//
// EL1 has one execution state and one set of system registers: while the
// image runs, SCR_EL3.RW is clear and the EL1 registers hold the image's
// AArch32 view (SCTLR, TTBCR, TTBR0, MAIR0/1, VBAR, ...), and the kernel's
// AArch64 EL1 state waits here. The image's general registers (r0-r14 of
// every mode) are x0-x30, kept in the EL3 frame of its pending monitor call.
// Its exceptions to EL3 are taken on a stack of its own, so that its
// suspended monitor path never lies under the kernel's (the EL3 stack rule
// above). The normal world's EL1 is not touched: it stays AArch64 in its
// own saved set (ns_el1 and ns_scr).
//
// The image starts with translation off: the loader places it one to one
// (its addresses are physical), and the kernel's tables cannot serve it as
// they are, since the long-descriptor format reads their EL0
// execute-never bit as execute-never at every level. Its data accesses are
// then of device memory, so the image is built for aligned accesses. Its
// exception vectors are the port's guard table until it sets its own, and
// A, I and F are masked: a secure interrupt that arrives while it runs stays
// pending until the kernel has the CPU again, where the kernel's own
// handlers take it.

namespace {

struct obj_context {
  a64::ctx kernel;          // the monitor path that entered or resumed the image
  a64::ctx image;           // the image's monitor path, suspended in its call
  uint32_t image_waits;     // the image left inside a monitor call
  uint32_t pad;
  uint64_t regs[8];         // the registers handed between the two paths
  uint64_t kernel_scr;
  a64::el1_regs kernel_el1;  // the kernel's AArch64 EL1 state while the image runs
  a64::el1_regs image_el1;   // the image's AArch32 view while the kernel runs
};
obj_context g_objc;

// The image's exceptions to EL3 (one image at a time, on whichever CPU runs
// it). Its monitor calls go no deeper than the kernel's.
alignas(16) uint8_t g_obj_el3_stack[4096];

constexpr uint64_t kSpsrA32Svc = 0x13 | 0x10;  // M[4] set: AArch32; supervisor mode
constexpr uint64_t kSpsrA32Thumb = 0x20;
// SCTLR (AArch32) bits that read as one, as the processor resets them; the
// instruction cache follows the kernel's.
constexpr uint64_t kA32SctlrBase = 0x00C50838;
constexpr uint64_t kSctlrI = uint64_t{1} << 12;

// The image's first vectors (A32): every exception ends its run with monitor
// call 0 and the answer word 0xFA32, so that an image that faults before it
// sets its own vectors gives the CPU back instead of faulting for ever.
alignas(32) const uint32_t kA32GuardVectors[13] = {
    0xEA000006, 0xEA000005, 0xEA000004, 0xEA000003, 0xEA000002, 0xEA000001, 0xEA000000, 0xEAFFFFFF,  // b 1f
    0xE3A00000,  // 1: mov r0, #0
    0xE30F1A32,  //    movw r1, #0xFA32
    0xE1A02000,  //    mov r2, r0
    0xE1600070,  //    smc #0
    0xEAFFFFFA,  //    b 1b (a resume ends the run again)
};

// The image's first EL1 state: translation off, the guard vectors,
// everything else cleared.
a64::el1_regs a32_view_of(const a64::el1_regs &k) {
  a64::el1_regs r{};
  r.sctlr = kA32SctlrBase | (k.sctlr & kSctlrI);
  r.vbar = reinterpret_cast<uintptr_t>(kA32GuardVectors);
  r.cpacr = k.cpacr;
  r.cntkctl = k.cntkctl;
  return r;
}

// EL1 from the kernel to the image: keeps the kernel's registers, loads
// `image` and turns EL1 to AArch32.
void el1_to_image(const a64::el1_regs &image) {
  g_objc.kernel_scr = A64_MRS(scr_el3);
  save_el1(g_objc.kernel_el1);
  load_el1(image);
  A64_MSR(scr_el3, g_objc.kernel_scr & ~(kScrRw | kScrNs));
  asm volatile("isb" ::: "memory");
}

}  // namespace

void zazez_port_obj_enter_aarch32(uint64_t entry, uint64_t r0, uint64_t r1, uint64_t regs[8]) {
  // An image that ended its last run left its path suspended: it is dropped.
  g_objc.image_waits = 0;
  a64::el1_regs start{};
  save_el1(start);
  el1_to_image(a32_view_of(start));
  const uint64_t x[8] = {r0 & 0xFFFFFFFFu, r1 & 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0};
  const uint64_t spsr = kSpsrA32Svc | kSpsrAif | ((entry & 1) != 0 ? kSpsrA32Thumb : 0);
  a64_ctx_save_and_eret(&g_objc.kernel, x, entry & 0xFFFFFFFEu, spsr,
                        reinterpret_cast<uintptr_t>(g_obj_el3_stack + sizeof(g_obj_el3_stack)));
  // Back here when the image leaves (zazez_port_obj_leave).
  std::memcpy(regs, g_objc.regs, sizeof(g_objc.regs));
}

void zazez_port_obj_resume(uint64_t regs[8]) {
  if (g_objc.image_waits == 0) {
    a64::console("monitor: no image waits in the object context\n");
    zazez_port_halt(0xA35);
  }
  g_objc.image_waits = 0;
  std::memcpy(g_objc.regs, regs, sizeof(g_objc.regs));
  el1_to_image(g_objc.image_el1);
  a64_ctx_switch(&g_objc.kernel, &g_objc.image);
  std::memcpy(regs, g_objc.regs, sizeof(g_objc.regs));
}

void zazez_port_obj_leave(uint64_t regs[8]) {
  // On the image's EL3 stack, inside its monitor call: the kernel's EL1
  // comes back in AArch64 and the path that entered or resumed the image
  // goes on; the call returns to the image with the next resume's values.
  std::memcpy(g_objc.regs, regs, sizeof(g_objc.regs));
  save_el1(g_objc.image_el1);
  load_el1(g_objc.kernel_el1);
  A64_MSR(scr_el3, g_objc.kernel_scr);
  asm volatile("isb" ::: "memory");
  g_objc.image_waits = 1;
  a64_ctx_switch(&g_objc.image, &g_objc.kernel);
  std::memcpy(regs, g_objc.regs, sizeof(g_objc.regs));
}

void zazez_port_halt(uint32_t why) {
  a64::console_hex("CPU stopped, reason", why);
  a64::console_hex("  CPU", cpu_num());
  a64::console_hex("  EL", zazez_port_current_el());
  // The call chain (frame records) and the last monitor calls of this CPU.
  const uint64_t *fp = static_cast<const uint64_t *>(__builtin_frame_address(0));
  for (int depth = 0; depth < 16 && fp != nullptr && a64::board_phys(reinterpret_cast<uintptr_t>(fp), 16) != nullptr;
       ++depth) {
    a64::console_hex("  called from", fp[1]);
    fp = reinterpret_cast<const uint64_t *>(fp[0]);
  }
  const a64::cpu &c = a64::me();
  for (uint32_t i = 0; i < 16 && i < c.trace_next; ++i) {
    a64::console_hex("  monitor call (bit 63: normal world)", c.trace[(c.trace_next - 1 - i) % 16]);
  }
  // The kernel's log ring, for the one who reads the console.
  const auto *diag = static_cast<const char *>(a64::board_phys(ZAZEZ_DIAG_AREA_BASE, ZAZEZ_DIAG_AREA_SIZE));
  if (diag != nullptr) {
    uint16_t hdr[2];
    std::memcpy(hdr, diag + ZAZEZ_DIAG_OFF_RING_HDR, 4);
    static char text[ZAZEZ_DIAG_LOG_SIZE + 1];
    const uint32_t n = hdr[1] < ZAZEZ_DIAG_LOG_SIZE ? hdr[1] : ZAZEZ_DIAG_LOG_SIZE;
    // The text without its binary words' zero bytes.
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const char ch = diag[ZAZEZ_DIAG_OFF_LOG + i];
      if (ch != '\0') text[k++] = ch;
    }
    text[k] = '\0';
    a64::console("kernel log:\n");
    a64::console(text);
    a64::console("\n");
  }
  a64::exit_run(3);
}
