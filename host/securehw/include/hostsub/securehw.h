// Test-side control of the simulated secure hardware: CPUs as host threads,
// physical memory, device registers with small models, the interrupt
// controller, injected time and a normal world that issues SMCs.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace securehw {

// Thrown out of a port hook when the simulated CPU stops for good.
struct Halted : std::exception {
  uint32_t code;
  explicit Halted(uint32_t c) : code(c) {}
  const char *what() const noexcept override { return "simulated CPU halted"; }
};

// Simulated memory: normal-world and secure DDR 0x80000000-0xC0000000 and
// shared on-chip memory 0x08600000-0x08610000.
constexpr uint64_t kDdrBase = 0x80000000ull;
constexpr uint64_t kDdrSize = 0x40000000ull;
constexpr uint64_t kImemBase = 0x08600000ull;
constexpr uint64_t kImemSize = 0x10000ull;
// The power manager's message RAM 0x00060000-0x00068000.
constexpr uint64_t kRpmRamBase = 0x00060000ull;
constexpr uint64_t kRpmRamSize = 0x8000ull;
// Hardware mutex n at kHwMutexBase + n * 0x1000: a write of a non-zero lock
// value takes it only while it reads 0; a write of 0 frees it.
constexpr uint64_t kHwMutexBase = 0x01905000ull;
uint8_t *phys(uint64_t pa, uint64_t len);
// A kernel access through the port to physical memory that nothing backs is
// a bus fault: the CPU stops with this code and the address is kept.
constexpr uint32_t kUnbackedHalt = 0xBADAu;
uint64_t unbacked_address(uint32_t cpu);

// The calling host thread acts as this CPU (thread-local CPU number) at the
// given exception level, in the secure or normal world.
void bind_thread(uint32_t cpu, uint32_t el, bool secure);

// Device registers.
uint32_t reg_read(uint64_t pa);
void reg_write(uint64_t pa, uint32_t value);   // a test write, without device side effects
std::vector<std::pair<uint64_t, uint32_t>> reg_writes_to(uint64_t pa);  // kernel writes, in order
uint32_t prng_config_writes();

// A model of one device's register window. While attached, every kernel read
// and write inside [base, base + size) goes to it instead of the plain
// register store (writes are still recorded for reg_writes_to and events).
// Both calls run under the machine's register lock, which is recursive, so a
// model may call reg_read/reg_write, phys and inject from inside them.
struct device_model {
  virtual ~device_model() = default;
  virtual uint32_t read(uint64_t pa) = 0;
  virtual void write(uint64_t pa, uint32_t value) = 0;
};
// Attaching over a window that overlaps an attached one replaces it.
void attach_device(uint64_t base, uint64_t size, std::shared_ptr<device_model> model);
void detach_device(uint64_t base);

// Called on the writing CPU's own thread after each kernel register write
// has taken effect (after a power-up write, the CPU it starts runs), outside
// the machine's locks: a test may hold a CPU there to order its next steps
// after what the other CPUs do. An empty hook removes it.
using write_hook = std::function<void(uint32_t cpu, uint64_t pa, uint32_t value)>;
void set_write_hook(write_hook hook);

// Time: the 19.2 MHz counter. Reads of the CPU counter advance it by one
// microsecond so that polling loops end; the memory-mapped timer frame moves
// only when a test advances time.
void advance_ticks(uint64_t ticks);
uint64_t ticks();

// Interrupt controller.
void inject(uint32_t irq);               // set pending (SPI, or PPI/SGI on the bound CPU)
void inject_on(uint32_t cpu, uint32_t irq);
void clear_pending_on(uint32_t cpu, uint32_t irq);
// Forgets every pending interrupt and latched wake event.
void clear_all_pending();
bool pending(uint32_t irq);
// A normal-world (group 1) interrupt line routed to a CPU, raised and cleared.
void raise_ns_irq(uint32_t cpu, uint32_t irq);
void clear_ns_irq(uint32_t irq);
// Whether the CPU's normal world would take an interrupt now: its group
// enabled on the distributor and on the CPU's interface, and an enabled
// group-1 interrupt pending for the CPU.
bool ns_irq_deliverable(uint32_t cpu);
uint32_t eoi_count(uint32_t irq);
// The normal world's timer of a CPU (its non-secure physical timer, PPI 30,
// Group 1, which the call enables): pending again each `period_us` of host
// time once it fired, seen wherever the CPU may take an interrupt (EL0's
// interrupt points, the kernel's unmasking). The normal world takes it
// (clears it) when an SMC returns to it with IRQs unmasked. 0 stops it.
constexpr uint32_t kNsTimerIrq = 30;
void set_ns_timer(uint32_t cpu, uint32_t period_us);
// How often the CPU's normal world took its timer's interrupt.
uint32_t ns_timer_taken(uint32_t cpu);
// Port internal: sets the calling CPU's DAIF bits without taking anything.
void port_set_daif(uint64_t daif);

// CPUs as threads.
using reset_fn = void (*)(uint64_t x0, uint64_t x1);
void start_cpu(uint32_t cpu, reset_fn reset, uint64_t x0, uint64_t x1);
// The CPU power controller starts a CPU that is not running at this entry
// when the kernel's power-up sequence for it completes.
void set_reset_entry(reset_fn reset);
// WFI waits for a latched wake event (a software-generated interrupt sent to
// the CPU, or an interrupt injected on it); true while a CPU waits there.
bool in_wfi(uint32_t cpu);
// A CPU whose power-control register asks for power-off (bit 29) loses power
// at its next WFI: its thread ends there. CPU_ON's power-up (bit 29 cleared
// again, or the cold power-up sequence) starts it afresh at the reset entry.
// True from the end of the thread until that restart.
bool powered_off(uint32_t cpu);
bool wait_normal_world(uint32_t cpu, uint32_t timeout_ms);  // true once it runs the normal world
// True once the CPU has stopped (within the timeout).
bool wait_halted(uint32_t cpu, uint32_t timeout_ms);
// A debug reset (the watchdog or a debug request resets the CPUs, memory
// and registers keep their contents): every CPU waiting in the normal world
// or at WFI loses its thread; the reset-debug register 0x01940000 reads
// bit 0 as the debug-reset status from here on when the path was armed
// (bit 0 written 1), else as 0; `first_cpu` starts at the reset entry. The
// other CPUs stay off until a power-up sequence starts them.
void debug_reset(uint32_t first_cpu);
bool halted(uint32_t cpu);
uint32_t halt_code(uint32_t cpu);
void shutdown();

// The normal world of a CPU issues an SMC (x0-x7 in and out); caller_daif is
// the PSTATE mask bits it has at the call. Returns false when the secure
// world stopped instead of answering.
bool ns_smc(uint32_t cpu, uint64_t regs[8], uint64_t caller_daif = 0);
// A secure interrupt arrives while the normal world runs on this CPU.
bool ns_fiq(uint32_t cpu);

// Every register write and monitor call, in the order they happened.
struct event {
  uint32_t cpu;
  char kind;       // 'w' register write, 's' monitor call
  uint64_t what;   // register address or call number
  uint64_t value;  // value written or first argument
};
std::vector<event> events();

// Requests the power manager received through its message RAM, in order.
struct rpm_request {
  uint32_t msg, set, type, id;
  std::vector<uint8_t> data;  // key-value entries
};
std::vector<rpm_request> rpm_requests();

// A floating-point access of the normal world (from_ns) or of the secure
// world traps to EL3 on this CPU. False when no EL3 vectors are installed.
bool fp_trap(uint32_t cpu, bool from_ns);
// A CPU's system register (a zazez_sysreg value) as last written.
uint64_t sysreg(uint32_t cpu, uint32_t reg);
// Operands of the implementation-defined L2 maintenance instruction, in order.
std::vector<uint64_t> l2_maint_ops(uint32_t cpu);
// The last entry into a secure 32-bit image. Its code on this host is a
// code record {"A32CODE", routine(r0, r1)} at the entry, run on the
// monitor's object context; without one the CPU stops there (code 0xA32).
struct aarch32_entry {
  bool taken;
  uint64_t entry, r0, r1;
};
aarch32_entry last_aarch32_entry(uint32_t cpu);
// The simulated cache-RAM contents read back by the RAM index interface:
// word k of entry `index` of RAM `ram` (0 L1 I, 1 L1 D, 2 L2) on a CPU.
uint32_t cache_ram_word(uint32_t cpu, uint32_t ram, uint32_t index, uint32_t k);

// Word i of the simulated floating-point register file of a CPU (q0-q31,
// FPCR, FPSR as 132 words): a recognisable pattern until the kernel loads
// the registers, then what it loaded.
uint32_t fp_reg_word(uint32_t cpu, uint32_t i);

// Monitor calls issued by the kernel, in order, per CPU.
std::vector<uint64_t> monitor_calls(uint32_t cpu);
// Data-cache maintenance by address: every line cleaned or invalidated.
std::vector<uint64_t> dcache_lines();
// Data-cache maintenance by set and way on a CPU: {operation, operand}.
std::vector<std::pair<uint32_t, uint64_t>> dcache_setway_ops(uint32_t cpu);
void clear_traces();  // forgets the cache lines and set/way operations recorded so far
void clear_reg_writes();  // forgets the register writes and events recorded so far

}  // namespace securehw
