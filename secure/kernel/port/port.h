// Machine port of the secure kernel.
//
// The kernel and monitor logic reach the hardware only through the hooks
// declared here. An arm64 build supplies them in assembly and inline system
// instructions; the host build supplies them from host/securehw, which
// simulates CPUs, memory, registers and the interrupt controller.
//
// Every hook is mandatory. They are grouped in sections; each hook says what
// the kernel relies on.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Section 1: CPU identity
// ---------------------------------------------------------------------------

// MPIDR_EL1 of the calling CPU (affinity 0 in bits 0-7, affinity 1 in 8-15).
uint64_t zazez_port_read_mpidr();

// Current exception level of the caller (0 to 3).
uint32_t zazez_port_current_el();

// ---------------------------------------------------------------------------
// Section 2: interrupt masking
// ---------------------------------------------------------------------------

// DAIF of the calling CPU: bit 9 D, bit 8 A (SError), bit 7 I (IRQ),
// bit 6 F (FIQ). Writing it may let a pending interrupt be taken at once,
// exactly as an MSR DAIF does on the processor.
uint64_t zazez_port_daif_read();
void zazez_port_daif_write(uint64_t daif);

// ---------------------------------------------------------------------------
// Section 3: system registers
// ---------------------------------------------------------------------------

enum zazez_sysreg : uint32_t {
  ZAZEZ_SYSREG_VBAR_EL1,
  ZAZEZ_SYSREG_VBAR_EL3,
  ZAZEZ_SYSREG_ISR_EL1,
  ZAZEZ_SYSREG_CNTPCT_EL0,
  ZAZEZ_SYSREG_CNTFRQ_EL0,
  ZAZEZ_SYSREG_CNTPS_CTL_EL1,
  ZAZEZ_SYSREG_CNTPS_CVAL_EL1,
  ZAZEZ_SYSREG_PMCR_EL0,
  ZAZEZ_SYSREG_PMUSERENR_EL0,
  ZAZEZ_SYSREG_SPSR_EL1,
  ZAZEZ_SYSREG_SPSR_EL2,
  ZAZEZ_SYSREG_SPSR_EL3,
  ZAZEZ_SYSREG_ELR_EL3,
  ZAZEZ_SYSREG_SCR_EL3,
  ZAZEZ_SYSREG_SCTLR_EL1,
  ZAZEZ_SYSREG_SCTLR_EL3,
  ZAZEZ_SYSREG_TTBR0_EL1,
  ZAZEZ_SYSREG_MAIR_EL1,
  ZAZEZ_SYSREG_TCR_EL1,
  ZAZEZ_SYSREG_CTR_EL0,
  ZAZEZ_SYSREG_CLIDR_EL1,
  ZAZEZ_SYSREG_MDSCR_EL1,
  ZAZEZ_SYSREG_DBGDTRTX_EL0,
  ZAZEZ_SYSREG_SDER32_EL3,
  ZAZEZ_SYSREG_MDCR_EL3,
  ZAZEZ_SYSREG_CPUECTLR_EL1,  // S3_1_C15_C2_1
  ZAZEZ_SYSREG_CPUMERRSR_EL1, // S3_1_C15_C2_2
  ZAZEZ_SYSREG_L2MERRSR_EL1,  // S3_1_C15_C2_3
  ZAZEZ_SYSREG_HCR_EL2,
  ZAZEZ_SYSREG_SCTLR_EL2,
  ZAZEZ_SYSREG_CPTR_EL3,
  ZAZEZ_SYSREG_ELR_EL2,
  ZAZEZ_SYSREG_SP_EL2,
  ZAZEZ_SYSREG_ACTLR_EL3,
  ZAZEZ_SYSREG_CPACR_EL1,
  ZAZEZ_SYSREG_FPEXC32_EL2,
  ZAZEZ_SYSREG_CSSELR_EL1,  // cache level selection
  ZAZEZ_SYSREG_CCSIDR_EL1,  // geometry of the selected cache (read only)
  ZAZEZ_SYSREG_TPIDRRO_EL0, // the EL0 thread register (read only at EL0)
  ZAZEZ_SYSREG_COUNT
};

uint64_t zazez_port_sysreg_read(zazez_sysreg reg);
void zazez_port_sysreg_write(zazez_sysreg reg, uint64_t value);

// ---------------------------------------------------------------------------
// Section 4: barriers and events
// ---------------------------------------------------------------------------

enum zazez_barrier : uint32_t { ZAZEZ_BARRIER_DMB, ZAZEZ_BARRIER_DSB, ZAZEZ_BARRIER_ISB };

void zazez_port_barrier(zazez_barrier kind);
void zazez_port_send_event();
void zazez_port_wait_event();       // may return spuriously
void zazez_port_wait_interrupt();   // WFI

// ---------------------------------------------------------------------------
// Section 5: cache and TLB maintenance
// ---------------------------------------------------------------------------

enum zazez_cache_op : uint32_t {
  ZAZEZ_CACHE_CLEAN_INVAL,
  ZAZEZ_CACHE_INVAL,
  ZAZEZ_CACHE_CLEAN,
};

// One data-cache line operation by virtual address (DC CIVAC / IVAC / CVAC).
void zazez_port_dcache_line(zazez_cache_op op, uint64_t addr);
// One pass over the whole data cache by set and way, for the levels in CLIDR.
void zazez_port_dcache_all(zazez_cache_op op);
// One data-cache line operation by set and way (DC CISW / ISW / CSW) with
// the operand {level << 1 | way | set} as the instruction takes it.
void zazez_port_dcache_setway(zazez_cache_op op, uint64_t operand);
void zazez_port_icache_inval_all();

enum zazez_tlb_op : uint32_t {
  ZAZEZ_TLB_EL1_ALL,        // TLBI VMALLE1
  ZAZEZ_TLB_EL1_ALL_IS,     // TLBI VMALLE1IS
  ZAZEZ_TLB_EL1_ASID_IS,    // TLBI ASIDE1IS, value = ASID
  ZAZEZ_TLB_EL1_VA_ALL_ASID,// TLBI VAAE1, value = address
  ZAZEZ_TLB_EL3_VA,         // TLBI VAE3, value = address
};
void zazez_port_tlb_inval(zazez_tlb_op op, uint64_t value);

// Stage-1 EL1 read translation (AT S1E1R); returns PAR_EL1 (bit 0 = fault).
uint64_t zazez_port_at_s1e1r(uint64_t va);
// Normal-world EL1 translation through stages 1 and 2 (AT S12E1R, or
// S12E1W when write is set), issued by the monitor; returns PAR_EL1.
uint64_t zazez_port_at_s12e1(uint64_t va, bool write);

// The implementation-defined L2 maintenance instruction (SYS #1, C15, C14,
// #0, Xt) with the given operand.
void zazez_port_l2_maint(uint64_t operand);

// One entry of a cache RAM read through the CPU's RAM index interface:
// ram 0 L1 instruction, 1 L1 data, 2 L2 (the cluster's); index counts the
// entries way by way. Fills four data words; returns false past the last
// entry of that RAM.
bool zazez_port_cache_ram_read(uint32_t ram, uint32_t index, uint32_t out[4]);

// ---------------------------------------------------------------------------
// Section 6: memory and memory-mapped registers
// ---------------------------------------------------------------------------

// The kernel maps memory one to one. This gives the kernel's pointer for the
// physical range [pa, pa+len), or null when no memory backs all of it.
void *zazez_port_phys_ptr(uint64_t pa, uint64_t len);

// The kernel's pointer for the virtual range [va, va+len) as the calling
// CPU's stage-1 tables map it (the kernel's and the apps' mappings are one
// table set): memory that the kernel places at an address other than its
// physical one (app memory) is reached through this. Null when a page of
// the range is not mapped or the pages do not follow each other physically.
void *zazez_port_virt_ptr(uint64_t va, uint64_t len);

// 32-bit device register access at a physical address.
uint32_t zazez_port_mmio_read32(uint64_t pa);
void zazez_port_mmio_write32(uint64_t pa, uint32_t value);

// ---------------------------------------------------------------------------
// Section 7: exception vectors, monitor calls and exception return
// ---------------------------------------------------------------------------

// The register-level view of the vector tables. On the processor these are
// the assembly vector tables that save the registers and branch to these
// routines; VBAR_EL3 / VBAR_EL1 hold the table's address.
struct zazez_port_el3_vectors {
  // SMC from the secure EL1 kernel: x0-x7 in and out.
  void (*smc_from_secure)(uint64_t regs[8]);
  // SMC from the normal world: x0-x7 in and out.
  void (*smc_from_ns)(uint64_t regs[8]);
  // FIQ taken at EL3 while the normal world runs.
  void (*fiq_from_ns)();
  // A floating-point access trapped to EL3 (exception class 7), from the
  // normal world (from_ns) or from the secure world.
  void (*fp_trap)(bool from_ns);
};

// The register frame of an EL0 thread as the exception entry saves it:
// x0-x30, the program counter (ELR_EL1), SP_EL0 and the saved status
// (SPSR_EL1).
struct zazez_port_el0_frame {
  uint64_t x[31];
  uint64_t pc;
  uint64_t sp;
  uint64_t spsr;
};

struct zazez_port_el1_vectors {
  void (*fiq)();   // FIQ at EL1 (secure interrupt)
  void (*irq)();   // IRQ at EL1 (normal-world interrupt while the kernel runs)
  // An exception the kernel does not handle, with the vector's fatal reason
  // (28 to 43) and the saved registers.
  void (*fatal)(uint32_t reason, const uint64_t gpr[31], uint64_t elr, uint64_t spsr,
                uint64_t esr, uint64_t sp_el0, uint64_t sp);
  // A supervisor call from EL0 (exception class 0x15, or 0x11 from AArch32)
  // with the app's register frame (Section 9); on return the frame holds
  // the registers the app continues with.
  void (*svc)(zazez_port_el0_frame *frame);
  // Any other synchronous exception from EL0 (the app fault path), with the
  // syndrome and fault address.
  void (*el0_fault)(zazez_port_el0_frame *frame, uint64_t esr, uint64_t far);
};

// SMC #0 from EL1: x0-x7 in regs, x0-x7 of the answer back in regs.
void zazez_port_smc(uint64_t regs[8]);

// World switch, run by the monitor at EL3. Entering the secure world runs it
// until it hands the CPU back to the normal world; handing back to the normal
// world returns when the secure world is entered again on this CPU. Both keep
// the register state of the world that is left (the assembly save and restore
// of general registers); the monitor moves argument words itself.
void zazez_port_world_enter_secure();
void zazez_port_world_exit_to_ns();
// The normal world's pending call does not return to its call site: when the
// monitor hands the CPU back, the normal world starts at `address` as at a
// CPU start (its EL1 state reset, A, I and F masked), with x0-x3 of the
// answer. A power-state call that ends at a new entry point (a CPU_OFF that
// a CPU_ON overtook before the CPU lost power) uses it.
void zazez_port_ns_resume_at(uint64_t address);

// Exception return from EL3 into EL1h at `entry` with x0-x7 as given and all
// of A, I and F masked. Does not return.
using zazez_port_el1_entry = void (*)(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3,
                                      uint64_t x4, uint64_t x5, uint64_t x6, uint64_t x7);
[[noreturn]] void zazez_port_eret_el1(zazez_port_el1_entry entry, const uint64_t x[8]);

// Stores the 32 SIMD and floating-point registers (q0-q31), then FPCR and
// FPSR, into a 528-byte area.
void zazez_port_fp_regs_save(void *area);
// Loads q0-q31, FPCR and FPSR from such an area.
void zazez_port_fp_regs_restore(const void *area);

// The monitor's secure object context, where a secure 32-bit image runs.
// Entering it starts the image at `entry` in supervisor mode with
// interrupts masked and r0, r1 as given; resuming it continues the image's
// pending monitor call with x0-x7 from regs. Either returns once the image
// leaves the context from inside a monitor call (zazez_port_obj_leave), with
// that call's x0-x7 in regs. A board that cannot run 32-bit secure code
// stops the CPU at the entry.
void zazez_port_obj_enter_aarch32(uint64_t entry, uint64_t r0, uint64_t r1, uint64_t regs[8]);
void zazez_port_obj_resume(uint64_t regs[8]);
// Run by the monitor inside a monitor call from the object context: hands
// regs to the side that entered or resumed it, and returns with the
// registers of the next resume in regs.
void zazez_port_obj_leave(uint64_t regs[8]);

// A registered kernel entry gate (CPU power-down, power-state call, power
// off) run by the monitor on the CPU's per-CPU context: the gate runs at EL1
// on the CPU's kernel stack with the given registers and ends with a monitor
// call that answers the normal world; the monitor then leaves the gate with
// zazez_port_gate_return, which comes back out of zazez_port_gate_run.
void zazez_port_gate_run(zazez_port_el1_entry entry, const uint64_t x[8]);
[[noreturn]] void zazez_port_gate_return();

// ---------------------------------------------------------------------------
// Section 9: kernel threads and EL0
// ---------------------------------------------------------------------------

// The saved machine context of one kernel thread: its callee-saved
// registers and stack. Only one CPU runs kernel threads at a time, and a
// thread may continue on another CPU than the one it stopped on.
struct zazez_port_context;

// A context that, when first switched to, runs entry(arg) at EL1 on a stack
// of its own (stack_size bytes at least). entry never returns: a thread
// ends by switching away for good. Null when no stack can be had.
zazez_port_context *zazez_port_context_create(void (*entry)(void *arg), void *arg,
                                              uint64_t stack_size);
// Frees a context that no CPU runs and none will switch to again.
void zazez_port_context_destroy(zazez_port_context *ctx);
// Saves the calling thread's context into `from` and continues `to`. A null
// context is the calling CPU's own stack (the boot or exception stack that
// the CPU entered the kernel on): null `from` saves it, null `to` resumes
// it as last saved on this CPU. Returns when some CPU switches back to
// `from`. A CPU stop inside a context ends on the CPU's own stack.
void zazez_port_context_switch(zazez_port_context *from, zazez_port_context *to);

// The EL0 program of an app on this port: an address that the loader
// placed in an executable segment resolves to the routine the image's code
// stands for there (on the processor the instructions themselves).
using zazez_port_el0_routine = void (*)(zazez_port_el0_frame *frame);

// Exception return to EL0 with the frame's registers: runs the code at
// frame->pc until it ends its run (below). System calls and faults on the
// way are taken through the EL1 vectors' svc and el0_fault entries, which
// return into the same EL0 run. The frame is updated with the registers the
// app ends with. Code addresses resolve through zazez_port_el0_resolve.
void zazez_port_el0_run(zazez_port_el0_frame *frame);
// The code at `pc` in the current app's mapped memory: a routine, or null
// when the address holds no code (an instruction abort).
zazez_port_el0_routine zazez_port_el0_resolve(uint64_t pc);
// Called from an EL1 entry taken from EL0 (svc or el0_fault): the EL0 run
// of the calling context ends there, and zazez_port_el0_run returns.
[[noreturn]] void zazez_port_el0_leave();
// The EL0 side of a supervisor call: saves the frame, raises the
// exception into the EL1 svc vector and returns with the registers the
// kernel left (x0, x1 results).
void zazez_port_el0_svc(zazez_port_el0_frame *frame);
// An interrupt point of EL0 code (host port). The processor takes an
// interrupt between any two instructions; EL0 code here is host code, so a
// loop of it calls this each round, and a supervisor call passes here
// first. A pending normal-world interrupt that EL0's mask (its I bit) lets
// through is taken into the EL1 IRQ vector, which hands the CPU to the
// normal world; the call returns once the normal world resumed the secure
// world. The arm64 port has nothing to do here.
void zazez_port_el0_tick();
// The EL0 side of a floating-point instruction (host port): while EL0's
// floating-point access traps (CPACR_EL1.FPEN other than 3) it raises
// exception class 7 into the EL1 el0_fault vector and returns once the
// kernel has made the unit available; otherwise it returns at once.
void zazez_port_el0_fp_access(zazez_port_el0_frame *frame);

// ---------------------------------------------------------------------------
// Section 8: stopping
// ---------------------------------------------------------------------------

// The CPU stops for good (an endless loop or WFE loop on the processor).
// `why` is a diagnostic word only.
[[noreturn]] void zazez_port_halt(uint32_t why);
