#include "secure/kernel/monitor/monitor.h"

#include <cstring>

#include "secure/kernel/core/boot.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/core/mmu.h"
#include "secure/kernel/monitor/mon_calls.h"

namespace {

constexpr uint32_t kParamBlockSize = 1368;
constexpr uint32_t kMonListCapacity = 15;
constexpr uint64_t kMonL1 = 0x86516000;
constexpr uint32_t kMonL2 = 4;
constexpr uint32_t kMonL3 = 8;

// A CPU's view from the monitor.
struct mon_cpu {
  uint64_t ns_regs[8];        // the normal world's x0-x7 (normal-world context)
  uint32_t ns_pstate;
  uint32_t ns_call_id;
  uint32_t state;
  uint64_t entry_regs[8];     // what the kernel receives at its next entry
  uint64_t call_entry;
  uint64_t stack_top;
  uint32_t present;
  uint64_t gate;              // a kernel entry gate to run at the next secure entry
  uint64_t gate_args[8];
  uint32_t entries;
  uint32_t exits;
  zazez_mon_ns_entry ns_entry;
};

mon_cpu g_cpu[ZAZEZ_NUM_CPUS] = {};
uint32_t g_cold_flag = 0;
uint32_t g_secure_lock = 0;
// The order in which CPUs take the secure-world lock: each waiter draws the
// next ticket and takes the lock when its ticket is served, so a CPU that
// gives the lock back and asks again at once (a normal world continuing its
// interrupted call) queues behind the CPUs already waiting instead of
// winning the lock again and again.
uint32_t g_secure_next = 0, g_secure_serving = 0;
uint32_t g_busy = 0;
uint32_t g_busy_cpu = 0;  // the CPU whose call is suspended
uint64_t g_call_entry = 0;
uint64_t g_pd_entry = 0, g_psci_entry = 0, g_power_off_entry = 0, g_exc_report = 0;
// The kernel's debug-reset entry and the 408-byte area a CPU's registers are
// saved into before it is entered.
uint64_t g_debug_reset_entry = 0, g_debug_reset_area = 0;
uint32_t g_psci_version = 0xDEADBEEF;
uint8_t g_param_block[kParamBlockSize] = {};
uint32_t g_stack_guard = 0;

// The secure object context: which side waits at each level of object
// traffic between the worlds. The kernel's invocation of a normal-world
// object (0x3400FA01) waits here until the normal world answers it
// (0x3400FA05) or, while it is waiting, invokes a secure object itself
// (0x3400FA04), whose answer the kernel then gives with 0x3400FA05; a
// secure 32-bit image started by call 52 runs here and reaches the kernel
// with 0x3400FA04 too. Levels nest up to kObjDepth.
enum obj_wait : uint32_t {
  OBJ_KERNEL_WAITS = 1,  // the kernel waits for the normal world's answer
  OBJ_NS_WAITS = 2,      // the normal world waits for the kernel's answer
  OBJ_IMAGE_RUNS = 3,    // the 32-bit image runs
  OBJ_IMAGE_WAITS = 4,   // the 32-bit image waits for the kernel's answer
};
constexpr uint32_t kObjDepth = 4;
struct obj_context {
  uint32_t level[kObjDepth];
  uint32_t depth;
  uint32_t cpu;  // the CPU whose normal-world call carries the traffic
  uint32_t image_ended;  // the image's last leave was call 0
};
obj_context g_obj = {};

// The depth is read by every CPU's normal-world calls; the levels only by
// the CPU that carries the traffic.
uint32_t obj_depth() { return __atomic_load_n(&g_obj.depth, __ATOMIC_ACQUIRE); }
void obj_push(uint32_t kind) {
  __atomic_store_n(&g_obj.cpu, zazez_cur_cpu_num(), __ATOMIC_RELAXED);
  __atomic_store_n(&g_obj.level[g_obj.depth], kind, __ATOMIC_RELEASE);
  __atomic_store_n(&g_obj.depth, g_obj.depth + 1, __ATOMIC_RELEASE);
}
void obj_pop() { __atomic_store_n(&g_obj.depth, g_obj.depth - 1, __ATOMIC_RELEASE); }
bool obj_on_this_cpu() {
  return obj_depth() != 0 && __atomic_load_n(&g_obj.cpu, __ATOMIC_RELAXED) == zazez_cur_cpu_num();
}
// The waiting side at the top level, as any CPU sees it.
uint32_t obj_top_any() {
  const uint32_t d = obj_depth();
  return d != 0 ? __atomic_load_n(&g_obj.level[d - 1], __ATOMIC_ACQUIRE) : 0;
}
// The same for the CPU that carries the traffic (0 on any other).
uint32_t obj_top() { return obj_on_this_cpu() ? obj_top_any() : 0; }
void obj_set_top(uint32_t kind) { __atomic_store_n(&g_obj.level[g_obj.depth - 1], kind, __ATOMIC_RELEASE); }
// The kernel ends the normal-world call that carried the object traffic:
// whatever still waited on either side is over.
void obj_call_ends() {
  if (obj_on_this_cpu()) __atomic_store_n(&g_obj.depth, 0u, __ATOMIC_RELEASE);
}
// A further level can start on this CPU.
bool obj_room() {
  const uint32_t d = obj_depth();
  return d < kObjDepth && (d == 0 || __atomic_load_n(&g_obj.cpu, __ATOMIC_RELAXED) == zazez_cur_cpu_num());
}

zazez_mmu_request g_mon_list[kMonListCapacity] = {};
zazez_lock g_mon_tt_lock{};
uint16_t g_mon_usage[4] = {};
zazez_mmu_ctx g_mon_ctx{};

const zazez_port_el3_vectors kVectors = {zazez_mon_smc_from_secure, zazez_mon_smc_from_ns,
                                         zazez_mon_fiq_from_ns, zazez_mon_fp_trap};

// CPTR_EL3.TFP and the CPACR_EL1.FPEN field.
constexpr uint64_t kCptrTfp = uint64_t{1} << 10;
constexpr uint64_t kFpenMask = uint64_t{3} << 20;

// The world that last had the floating-point unit, per CPU.
uint32_t g_fp_world[ZAZEZ_NUM_CPUS] = {};

// Makes the floating-point unit available to a world: FPEN 3 (EL0 and EL1)
// for the normal world, 1 (EL1 only) for the secure world, and no EL3 trap.
void fp_enable_for(bool ns) {
  g_fp_world[zazez_cur_cpu_num() & 7] = ns ? ZAZEZ_MON_FP_NS : ZAZEZ_MON_FP_SECURE;
  const uint64_t cpacr = zazez_port_sysreg_read(ZAZEZ_SYSREG_CPACR_EL1) & ~kFpenMask;
  zazez_port_sysreg_write(ZAZEZ_SYSREG_CPACR_EL1, cpacr | ((ns ? uint64_t{3} : uint64_t{1}) << 20));
  zazez_port_sysreg_write(ZAZEZ_SYSREG_CPTR_EL3, zazez_port_sysreg_read(ZAZEZ_SYSREG_CPTR_EL3) & ~kCptrTfp);
  zazez_isb();
}

// Cache-RAM dump into a buffer of `size` bytes: the RAM's entries as a
// stream of 32-bit words, then the number of data bytes and the marker
// 0xCADDCADD right after the data.
void cache_ram_dump(uint32_t ram, uint64_t buffer, uint64_t size) {
  if (size < 8) return;
  auto *out = static_cast<uint8_t *>(zazez_port_phys_ptr(buffer, size));
  if (out == nullptr) return;
  const uint64_t room = (size - 8) / 4;
  uint64_t words = 0;
  uint32_t entry[4];
  for (uint32_t index = 0; words < room && zazez_port_cache_ram_read(ram, index, entry); ++index) {
    for (uint32_t k = 0; k < 4 && words < room; ++k, ++words) std::memcpy(out + 4 * words, &entry[k], 4);
  }
  const uint32_t tail[2] = {static_cast<uint32_t>(4 * words), 0xCADDCADDu};
  std::memcpy(out + 4 * words, tail, sizeof(tail));
}

mon_cpu &me() { return g_cpu[zazez_cur_cpu_num() & 7]; }

struct lock_block {
  zazez_lock global;
  zazez_lock cluster[ZAZEZ_NUM_CLUSTERS];
  zazez_lock pm;
};

lock_block *locks() {
  return static_cast<lock_block *>(zazez_port_phys_ptr(ZAZEZ_MON_SHARED_BLOCK, sizeof(lock_block)));
}

// The 18 registers the normal world may read and write through the monitor:
// the debug control register and the CPU power-controller status registers.
constexpr uint64_t kPermitted[18] = {
    0x0193D100, 0x0B18800C, 0x0B19800C, 0x0B1A800C, 0x0B1B800C, 0x0B08800C, 0x0B09800C,
    0x0B0A800C, 0x0B0B800C, 0x0B188030, 0x0B198030, 0x0B1A8030, 0x0B1B8030, 0x0B088030,
    0x0B098030, 0x0B0A8030, 0x0B0B8030, 0x0B01700C,
};

bool permitted(uint64_t reg) {
  for (uint64_t r : kPermitted) {
    if (r == reg) return true;
  }
  return false;
}

void cpu_setup() {
  const uint32_t cpu = zazez_cur_cpu_num();
  auto *status = static_cast<uint32_t *>(zazez_port_phys_ptr(ZAZEZ_IMEM_POWER_STATUS + 4 * cpu, 4));
  lock_block *l = locks();
  zazez_port_sysreg_write(ZAZEZ_SYSREG_CPUECTLR_EL1, zazez_port_sysreg_read(ZAZEZ_SYSREG_CPUECTLR_EL1) | 0x40);
  // Floating point is not trapped at any level.
  zazez_port_sysreg_write(ZAZEZ_SYSREG_CPTR_EL3, zazez_port_sysreg_read(ZAZEZ_SYSREG_CPTR_EL3) & ~kCptrTfp);
  zazez_port_sysreg_write(ZAZEZ_SYSREG_CPACR_EL1,
                          (zazez_port_sysreg_read(ZAZEZ_SYSREG_CPACR_EL1) & ~kFpenMask) | kFpenMask);
  zazez_port_sysreg_write(ZAZEZ_SYSREG_FPEXC32_EL2, 0x40000000);
  zazez_port_sysreg_write(ZAZEZ_SYSREG_SDER32_EL3, zazez_port_sysreg_read(ZAZEZ_SYSREG_SDER32_EL3) & ~uint64_t{3});
  if (status != nullptr) *status &= ~1u;
  zazez_spin_lock(&l->pm.word);
  zazez_spin_lock(&l->cluster[zazez_cur_cluster_num()].word);
  zazez_spin_lock(&l->global.word);
  zazez_actlr_el3_set_bit1();
  zazez_spin_unlock(&l->global.word);
  zazez_spin_unlock(&l->cluster[zazez_cur_cluster_num()].word);
  // The power-management lock stays held until the kernel's boot path ends.
}

void build_monitor_tables() {
  g_mon_ctx = zazez_mmu_ctx{};
  g_mon_ctx.lock = &g_mon_tt_lock;
  g_mon_ctx.lock_fn = zazez_spin_lock;
  g_mon_ctx.unlock_fn = zazez_spin_unlock;
  g_mon_ctx.held_fn = zazez_lock_held_by_me;
  auto *tables = static_cast<uint64_t *>(zazez_port_phys_ptr(kMonL1, (1 + kMonL2 + kMonL3) * 4096));
  if (tables == nullptr) return;
  g_mon_ctx.l1 = tables;
  g_mon_ctx.l2_pool = tables + 512;
  g_mon_ctx.l2_count = kMonL2;
  g_mon_ctx.l3_pool = tables + 512 * (1 + kMonL2);
  g_mon_ctx.l3_count = kMonL3;
  g_mon_ctx.usage = g_mon_usage;
  zazez_mmu_ctx_register(&g_mon_ctx);
  const zazez_mmu_request reqs[] = {
      {0x20000, 0x20000, (0x10000000 - 0x20000) / 1024, 0x8041, 0},
      {ZAZEZ_MON_CODE_BASE, ZAZEZ_MON_CODE_BASE, ZAZEZ_MON_CODE_SIZE / 1024, 0x8025, 0},
      {0x86509000, 0x86509000, 0x7000 / 1024, 0x8042, 0},
      {ZAZEZ_MON_DATA_AREA0, ZAZEZ_MON_DATA_AREA0, 0x4000 / 1024, 0x8045, 0},
      {ZAZEZ_MON_SHARED_BLOCK, ZAZEZ_MON_SHARED_BLOCK, 0x2000 / 1024, 0x8042, 0},
      {kMonL1, kMonL1, (1 + kMonL2 + kMonL3) * 4, 0x8045, 0},
      {ZAZEZ_MMU_END, ZAZEZ_MMU_END, 0, 0, 0},
  };
  std::memcpy(g_mon_list, reqs, sizeof(reqs));
  zazez_mmu_build(&g_mon_ctx, g_mon_list, kMonListCapacity);
  zazez_port_sysreg_write(ZAZEZ_SYSREG_SCTLR_EL3, 0x81005);
}

[[noreturn]] void enter_kernel(const uint64_t x[8]) {
  zazez_port_eret_el1(zazez_kernel_entry, x);
}

// Hands the CPU to the normal world and returns the registers with which the
// secure world is entered next. Per-CPU operations (power-down, power-state
// calls, power off) run their kernel gate in between and answer the normal
// world without touching the secure call context.
void resume_ns(uint64_t regs[8]) {
  mon_cpu &c = me();
  for (;;) {
    zazez_port_world_exit_to_ns();
    if (c.gate == 0) break;
    const uint64_t gate = c.gate;
    c.gate = 0;
    c.state = ZAZEZ_MON_STATE_KERNEL_ENTRY;
    zazez_port_gate_run(reinterpret_cast<zazez_port_el1_entry>(gate), c.gate_args);
  }
  std::memcpy(regs, c.entry_regs, sizeof(c.entry_regs));
}

// Takes the secure-world lock in ticket order; the lock word then names the
// holder (CPU number + 1), as monitor call 17 reads it.
void secure_lock() {
  const uint32_t ticket = __atomic_fetch_add(&g_secure_next, 1u, __ATOMIC_ACQ_REL);
  while (__atomic_load_n(&g_secure_serving, __ATOMIC_ACQUIRE) != ticket) zazez_port_wait_event();
  zazez_spin_lock(&g_secure_lock);
}

// Gives the lock to the next ticket and wakes the waiters.
void secure_unlock() {
  zazez_port_barrier(ZAZEZ_BARRIER_DMB);
  __atomic_store_n(&g_secure_lock, 0u, __ATOMIC_RELEASE);
  __atomic_fetch_add(&g_secure_serving, 1u, __ATOMIC_ACQ_REL);
  zazez_port_barrier(ZAZEZ_BARRIER_DSB);
  zazez_port_send_event();
}

// While a call is suspended after an IRQ hand-over, every call but its
// continuation (x6 = 1 from the CPU that made it) answers -13.
bool refused_while_suspended(uint64_t regs[8]) {
  if (__atomic_load_n(&g_busy, __ATOMIC_ACQUIRE) == 0) return false;
  if (regs[6] == 1 && __atomic_load_n(&g_busy_cpu, __ATOMIC_ACQUIRE) == zazez_cur_cpu_num()) return false;
  regs[0] = static_cast<uint64_t>(int64_t{-13});
  return true;
}

// Hands a normal-world request to a registered kernel entry on this CPU.
void run_kernel_gate(uint64_t gate, uint64_t regs[8]) {
  mon_cpu &c = me();
  if (gate == 0) {
    regs[0] = static_cast<uint64_t>(int64_t{-1});
    return;
  }
  std::memcpy(c.ns_regs, regs, sizeof(c.ns_regs));
  std::memcpy(c.gate_args, regs, sizeof(c.gate_args));
  c.gate = gate;
  zazez_port_world_enter_secure();
  std::memcpy(regs, c.ns_regs, sizeof(c.ns_regs));
}

// The kernel waits for its normal world's next object call. A secure
// interrupt taken meanwhile is not for this wait: it stays pending at the
// interrupt controller and is taken once the kernel unmasks FIQ again, and
// the wait goes on.
void wait_ns(uint64_t regs[8]) {
  mon_cpu &c = me();
  for (;;) {
    resume_ns(regs);
    if (c.state != ZAZEZ_MON_STATE_INT_TAKEN) return;
    c.state = ZAZEZ_MON_STATE_IDLE;
  }
}

// The kernel hands the normal world an invocation of one of its objects
// (object, operation, count word, argument page) and waits in the object
// context. The normal world's SMC returns with x0 = 0x3400FA01 and the
// four values in x1-x4; what it answers comes back in regs.
void obj_invoke_ns(uint64_t regs[8]) {
  mon_cpu &c = me();
  // Only the CPU whose normal-world call the kernel serves can carry it,
  // and only to a bounded depth.
  if (__atomic_load_n(&g_secure_lock, __ATOMIC_ACQUIRE) != zazez_cur_cpu_num() + 1 ||
      !obj_room()) {
    regs[0] = static_cast<uint64_t>(int64_t{-4});
    return;
  }
  obj_push(OBJ_KERNEL_WAITS);
  c.ns_regs[0] = 0x3400FA01;
  for (int i = 1; i < 5; ++i) c.ns_regs[i] = regs[i];
  for (int i = 5; i < 8; ++i) c.ns_regs[i] = 0;
  wait_ns(regs);
}

// The image in the object context gave the CPU back (0x3400FA04, or call 0
// at the end of a run): regs holds its registers for the kernel.
void obj_image_returned(uint64_t regs[8]) {
  if (g_obj.image_ended == 0) {
    obj_set_top(OBJ_IMAGE_WAITS);
    return;
  }
  // A run that ends with call 0: the answer words go to the kernel, which
  // hands them to the normal world.
  obj_pop();
  const uint64_t answer[4] = {regs[1], regs[2], regs[3], regs[4]};
  for (int i = 0; i < 8; ++i) regs[i] = i < 4 ? answer[i] : 0;
}

// The kernel answers the side that waits at the top level with two values
// (0x3400FA05).
void obj_return(uint64_t regs[8]) {
  mon_cpu &c = me();
  const uint32_t top = obj_top();
  if (top == OBJ_NS_WAITS) {
    // The normal world's own invocation is answered; the kernel waits
    // again for the answer to its outer invocation.
    obj_set_top(OBJ_KERNEL_WAITS);
    c.ns_regs[0] = regs[1];
    c.ns_regs[1] = regs[2];
    for (int i = 2; i < 8; ++i) c.ns_regs[i] = 0;
    wait_ns(regs);
    return;
  }
  if (top == OBJ_IMAGE_WAITS) {
    obj_set_top(OBJ_IMAGE_RUNS);
    g_obj.image_ended = 0;
    uint64_t x[8] = {regs[1], regs[2], 0, 0, 0, 0, 0, 0};
    zazez_port_obj_resume(x);
    obj_image_returned(x);
    std::memcpy(regs, x, sizeof(x));
    return;
  }
  // Nothing waits for an object answer.
  zazez_cpu_spin_forever(0x3E0000u | 0xFA05u);
}

// A monitor call made by the image running in the object context: calls
// 0x3400FA04 and 0 leave it; others are served as for the kernel.
bool obj_image_call(uint64_t regs[8]) {
  if (obj_top() != OBJ_IMAGE_RUNS) return false;
  if (regs[0] != 0x3400FA04 && regs[0] != ZAZEZ_MON_RETURN_ANSWER) return false;
  g_obj.image_ended = regs[0] == ZAZEZ_MON_RETURN_ANSWER ? 1 : 0;
  zazez_port_obj_leave(regs);
  return true;
}

}  // namespace

const zazez_port_el3_vectors *zazez_mon_vectors() { return &kVectors; }

uint32_t zazez_mon_caller_pstate() { return me().ns_pstate; }

bool zazez_mon_serves(uint32_t id) {
  const uint32_t key = id & 0x3F00FFFFu;
  switch (key) {
    case 0x02000102: case 0x02000109: case 0x02000112: case 0x02000305:
    case 0x02000501: case 0x02000502: case 0x02000902: case 0x3400FA04:
      return true;
    default:
      break;
  }
  return (key >= 0x04000000 && key <= 0x0400000C) || key == 0x04000020;
}

const zazez_mon_ns_entry *zazez_mon_ns_entry_of(uint32_t cpu) {
  return cpu < ZAZEZ_NUM_CPUS ? &g_cpu[cpu].ns_entry : nullptr;
}
uint32_t zazez_mon_cpu_state(uint32_t cpu) { return cpu < ZAZEZ_NUM_CPUS ? g_cpu[cpu].state : 0; }
uint32_t zazez_mon_cpu_entry_count(uint32_t cpu) {
  return cpu < ZAZEZ_NUM_CPUS ? __atomic_load_n(&g_cpu[cpu].entries, __ATOMIC_RELAXED) -
                                   __atomic_load_n(&g_cpu[cpu].exits, __ATOMIC_RELAXED)
                             : 0;
}
uint64_t zazez_mon_registered_call_entry() { return g_call_entry; }
uint32_t zazez_mon_fp_world(uint32_t cpu) { return cpu < ZAZEZ_NUM_CPUS ? g_fp_world[cpu] : 0; }

void zazez_mon_fp_trap(bool from_ns) { fp_enable_for(from_ns); }

void zazez_mon_fatal(uint32_t reason, const uint64_t gpr[31], uint64_t elr, uint64_t spsr,
                     uint64_t esr) {
  static zazez_exception_frame frames[ZAZEZ_NUM_CPUS];
  const uint32_t cpu = zazez_cur_cpu_num() & 7;
  zazez_exception_frame &f = frames[cpu];
  f = zazez_exception_frame{};
  if (gpr != nullptr) std::memcpy(f.x, gpr, sizeof(f.x));
  f.pc = elr;
  f.cpsr = spsr;
  f.esr = esr;
  f.monitor_sp = 0x8650F190 + 0x100 * (cpu + 1);
  const auto *dump_word = static_cast<const uint32_t *>(zazez_port_phys_ptr(ZAZEZ_IMEM_DEBUG_DUMP, 4));
  auto *debug_word = static_cast<uint32_t *>(zazez_port_phys_ptr(ZAZEZ_IMEM_DEBUG_WORD, 4));
  if (dump_word != nullptr && *dump_word != 0) {
    if (debug_word != nullptr) *debug_word = 0xDEADE300u | cpu;
    zazez_cpu_spin_forever(0xDEADE300u | cpu);
  }
  if (g_exc_report == 0) zazez_cpu_spin_forever(reason);
  for (uint64_t a = reinterpret_cast<uintptr_t>(&f); a < reinterpret_cast<uintptr_t>(&f + 1); a += 64) {
    zazez_port_dcache_line(ZAZEZ_CACHE_CLEAN_INVAL, a);
  }
  const uint64_t x[8] = {reason, reinterpret_cast<uintptr_t>(&f), 0, 0, 0, 0, 0, 0};
  using report_fn = void (*)(uint32_t, const zazez_exception_frame *);
  struct trampoline {
    static void enter(uint64_t r, uint64_t frame, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
      reinterpret_cast<report_fn>(g_exc_report)(static_cast<uint32_t>(r),
                                                reinterpret_cast<const zazez_exception_frame *>(frame));
    }
  };
  zazez_port_eret_el1(trampoline::enter, x);
}

namespace {
// The registers a CPU arrives with after a debug reset, into the area the
// kernel registered (51 words): x0 to x30 as far as the entry has them,
// then the exception registers of EL3, EL2 and EL1.
void save_debug_context(uint64_t x0, uint64_t x1) {
  if (g_debug_reset_area == 0) return;
  uint64_t w[51] = {};
  w[0] = x0;
  w[1] = x1;
  w[31] = zazez_port_sysreg_read(ZAZEZ_SYSREG_ELR_EL3);
  w[32] = zazez_port_sysreg_read(ZAZEZ_SYSREG_SPSR_EL3);
  w[33] = zazez_port_sysreg_read(ZAZEZ_SYSREG_ELR_EL2);
  w[34] = zazez_port_sysreg_read(ZAZEZ_SYSREG_SPSR_EL2);
  w[35] = zazez_port_sysreg_read(ZAZEZ_SYSREG_SP_EL2);
  w[36] = zazez_port_sysreg_read(ZAZEZ_SYSREG_SPSR_EL1);
  w[37] = zazez_port_sysreg_read(ZAZEZ_SYSREG_VBAR_EL1);
  std::memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(g_debug_reset_area)), w, sizeof(w));
}
}  // namespace

void zazez_mon_reset_entry(uint64_t x0, uint64_t x1) {
  zazez_port_sysreg_write(ZAZEZ_SYSREG_VBAR_EL3, reinterpret_cast<uintptr_t>(&kVectors));
  zazez_port_daif_write(zazez_port_daif_read() | ZAZEZ_INT_ALL);
  mon_cpu &c = me();
  if ((zazez_port_mmio_read32(0x01940000) & 1) != 0) {
    // Debug reset: mark progress in the shared debug word and enter the
    // kernel's registered debug-reset entry on its debug stack.
    auto *debug_word = static_cast<uint32_t *>(zazez_port_phys_ptr(ZAZEZ_IMEM_DEBUG_WORD, 4));
    if (debug_word != nullptr) *debug_word = 0x5D1E1350;
    save_debug_context(x0, x1);
    if (debug_word != nullptr) *debug_word = 0x5D1E13A0;
    if (g_debug_reset_entry == 0) zazez_cpu_spin_forever(0x5D1E13A0);
    const uint64_t x[8] = {};
    zazez_port_eret_el1(reinterpret_cast<zazez_port_el1_entry>(static_cast<uintptr_t>(g_debug_reset_entry)), x);
  }
  const bool cold = __atomic_exchange_n(&g_cold_flag, 1u, __ATOMIC_ACQ_REL) == 0;
  if (cold) {
    zazez_port_sysreg_write(ZAZEZ_SYSREG_SCR_EL3, 0xE00);
    const auto *guard = static_cast<const uint32_t *>(zazez_port_phys_ptr(0x086007AC, 4));
    g_stack_guard = guard != nullptr ? *guard : 0;
    cpu_setup();
    if (x0 != 0) {
      const void *blk = zazez_port_phys_ptr(x0, kParamBlockSize);
      if (blk != nullptr) std::memcpy(g_param_block, blk, kParamBlockSize);
    }
    c.present = 1;
    __atomic_fetch_add(&c.entries, 1u, __ATOMIC_RELAXED);
    for (const mon_cpu &o : g_cpu) {
      if (__atomic_load_n(&o.entries, __ATOMIC_RELAXED) - __atomic_load_n(&o.exits, __ATOMIC_RELAXED) > 1) zazez_cpu_spin_forever(0x3E1);
    }
    lock_block *l = locks();
    if (l != nullptr) std::memset(l, 0, sizeof(*l));
    build_monitor_tables();
    const uint64_t x[8] = {x0 != 0 ? reinterpret_cast<uintptr_t>(g_param_block) : 0, x1,
                           ZAZEZ_MON_SHARED_CODE_START, ZAZEZ_MON_SHARED_CODE_END, 0, 0, 0, 0};
    enter_kernel(x);
  }
  cpu_setup();
  lock_block *l = locks();
  zazez_spin_lock(&l->cluster[zazez_cur_cluster_num()].word);
  c.present = 1;
  // A CPU out of reset runs nothing of what it ran before it lost power.
  __atomic_store_n(&c.exits, __atomic_load_n(&c.entries, __ATOMIC_RELAXED), __ATOMIC_RELAXED);
  __atomic_fetch_add(&c.entries, 1u, __ATOMIC_RELAXED);
  zazez_spin_unlock(&l->cluster[zazez_cur_cluster_num()].word);
  for (const mon_cpu &o : g_cpu) {
    if (__atomic_load_n(&o.entries, __ATOMIC_RELAXED) - __atomic_load_n(&o.exits, __ATOMIC_RELAXED) > 1) zazez_cpu_spin_forever(0x3E2);
  }
  const uint64_t zero[8] = {};
  enter_kernel(zero);
}

void zazez_mon_smc_from_ns(uint64_t regs[8]) {
  mon_cpu &c = me();
  c.ns_pstate = static_cast<uint32_t>(zazez_port_sysreg_read(ZAZEZ_SYSREG_SPSR_EL3));
  const uint32_t id = static_cast<uint32_t>(regs[0]);
  const uint32_t key = id & 0x3F00FFFFu;
  // Object traffic while the kernel waits for this CPU's normal world: its
  // answer, or an invocation of a secure object of its own (the identifiers
  // exactly, in their 32-bit yielding form).
  const bool obj_answer = regs[0] == 0x3400FA05, obj_nested = regs[0] == 0x3400FA04;
  if ((obj_answer || obj_nested) && obj_on_this_cpu() && obj_top() == OBJ_KERNEL_WAITS) {
    std::memcpy(c.ns_regs, regs, sizeof(c.ns_regs));
    c.ns_call_id = id;
    if (obj_answer) {
      obj_pop();
      std::memset(c.entry_regs, 0, sizeof(c.entry_regs));
      c.entry_regs[0] = regs[1];
      c.entry_regs[1] = regs[2];
    } else {
      obj_set_top(OBJ_NS_WAITS);
      std::memcpy(c.entry_regs, regs, sizeof(c.entry_regs));
    }
    zazez_port_world_enter_secure();
    std::memcpy(regs, c.ns_regs, sizeof(c.ns_regs));
    return;
  }
  if (regs[0] == 3) {
    regs[0] = static_cast<uint64_t>(int64_t{-1});
    return;
  }
  if (zazez_mon_serves(id)) {
    switch (key) {
      case 0x02000109:
        if (regs[2] == 1 && regs[3] == 0) {
          const uint32_t v = zazez_port_mmio_read32(0x01814000);
          zazez_port_mmio_write32(0x01814000, v & ~0x1u);
          zazez_port_mmio_write32(0x01814000, v | 0x1u);
          zazez_port_mmio_write32(0x01814000, v & ~0x1u);
          zazez_port_mmio_write32(0x01940000, 0);
          auto *w = static_cast<uint32_t *>(zazez_port_phys_ptr(ZAZEZ_IMEM_RESTART_WORD, 4));
          if (w != nullptr) *w |= 0x5AB1E000;
          regs[0] = 0;
        } else {
          regs[0] = static_cast<uint64_t>(int64_t{-4});
        }
        return;
      case 0x02000112:
        regs[0] = regs[1] == 1 ? 0 : static_cast<uint64_t>(int64_t{-1});
        return;
      case 0x02000501:
        regs[1] = permitted(regs[2]) ? zazez_port_mmio_read32(regs[2]) : 0;
        regs[0] = 0;
        return;
      case 0x02000502:
        if (permitted(regs[2])) zazez_port_mmio_write32(regs[2], static_cast<uint32_t>(regs[3]));
        regs[0] = 0;
        return;
      case 0x02000102:
        run_kernel_gate(g_pd_entry, regs);
        return;
      case 0x02000902:
        run_kernel_gate(g_power_off_entry, regs);
        return;
      case 0x02000305:
      case 0x3400FA04:
        regs[0] = static_cast<uint64_t>(int64_t{-4});
        return;
      default:
        // Power-state coordination; version queries are answered from the
        // cached version once the kernel has answered one.
        if (key == 0x04000000 && g_psci_version != 0xDEADBEEF) {
          regs[0] = g_psci_version;
          return;
        }
        run_kernel_gate(g_psci_entry, regs);
        return;
    }
  }
  // Any other call finds the secure world suspended while the kernel waits
  // for a normal world's answer.
  if (obj_top_any() == OBJ_KERNEL_WAITS) {
    regs[0] = static_cast<uint64_t>(int64_t{-13});
    return;
  }
  // A suspended call continues only on the CPU that suspended it: the
  // kernel's interrupted state lives on that CPU. Any other call, and a
  // continuation from another CPU, is refused and the call stays suspended.
  // The rule is checked again under the lock: a call may have been handed
  // back at an IRQ while this CPU waited for it.
  if (refused_while_suspended(regs)) return;
  secure_lock();
  if (refused_while_suspended(regs)) {
    secure_unlock();
    return;
  }
  std::memcpy(c.ns_regs, regs, sizeof(c.ns_regs));
  c.ns_call_id = id;
  if (__atomic_exchange_n(&g_busy, 0u, __ATOMIC_ACQ_REL) != 0) {
    // Continue the call that was suspended by an IRQ hand-over.
    std::memset(c.entry_regs, 0, sizeof(c.entry_regs));
  } else {
    std::memcpy(c.entry_regs, regs, sizeof(c.entry_regs));
  }
  zazez_port_world_enter_secure();
  std::memcpy(regs, c.ns_regs, sizeof(c.ns_regs));
}

void zazez_mon_fiq_from_ns() {
  mon_cpu &c = me();
  c.state = ZAZEZ_MON_STATE_INT_TAKEN;
  std::memset(c.entry_regs, 0, sizeof(c.entry_regs));
  c.entry_regs[0] = 3;
  zazez_port_world_enter_secure();
}

void zazez_mon_smc_from_secure(uint64_t regs[8]) {
  if (obj_image_call(regs)) return;
  mon_cpu &c = me();
  const uint64_t n = regs[0];
  switch (n) {
    case ZAZEZ_MON_RETURN_ANSWER:
      obj_call_ends();
      for (int i = 0; i < 4; ++i) c.ns_regs[i] = regs[1 + i];
      if ((c.ns_call_id & 0x40000000u) == 0) {
        for (int i = 4; i < 8; ++i) c.ns_regs[i] = 0;
      }
      secure_unlock();
      resume_ns(regs);
      return;
    case ZAZEZ_MON_RETURN_DONE:
      obj_call_ends();
      secure_unlock();
      resume_ns(regs);
      return;
    case ZAZEZ_MON_INT_WINDOW_CLOSED:
      c.state = ZAZEZ_MON_STATE_WINDOW_CLOSED;
      resume_ns(regs);
      c.state = ZAZEZ_MON_STATE_IDLE;
      return;
    case ZAZEZ_MON_MAP:
      regs[0] = static_cast<uint64_t>(static_cast<int64_t>(
          zazez_mmu_map(regs[1], regs[2], regs[3], static_cast<uint32_t>(regs[4]))));
      return;
    case 4:
    case 5:
      regs[0] = static_cast<uint64_t>(int64_t{-4});
      return;
    case 6:
    case ZAZEZ_MON_BOOT_MILESTONE: {
      const auto *rec = static_cast<const uint64_t *>(zazez_port_phys_ptr(regs[1], 80));
      if (rec != nullptr) {
        for (int i = 0; i < 9; ++i) c.ns_entry.x[i] = rec[i];
        c.ns_entry.entry = rec[9];
        c.ns_entry.spsr = 0x285;
        c.ns_entry.scr = 0x404;
        c.ns_entry.prepared = 7;
      }
      regs[0] = 0;
      return;
    }
    case ZAZEZ_MON_REGISTER_PD_ENTRY:
      g_pd_entry = regs[1];
      regs[0] = 0;
      return;
    case ZAZEZ_MON_IRQ_HANDOVER:
      __atomic_store_n(&g_busy_cpu, zazez_cur_cpu_num(), __ATOMIC_RELEASE);
      __atomic_store_n(&g_busy, 1u, __ATOMIC_RELEASE);
      c.ns_regs[0] = 1;
      c.ns_regs[6] = 1;
      secure_unlock();
      resume_ns(regs);
      regs[0] = 0;
      return;
    case ZAZEZ_MON_COPY_CONTEXT: {
      auto *dst = reinterpret_cast<uint64_t *>(regs[1]);
      if (dst != nullptr) {
        std::memset(dst, 0, 105 * sizeof(uint64_t));
        std::memcpy(dst, c.ns_regs, sizeof(c.ns_regs));
      }
      regs[0] = 0;
      return;
    }
    case ZAZEZ_MON_REGISTER_DEBUG_RESET:
      g_debug_reset_entry = regs[1];
      g_debug_reset_area = regs[2];
      regs[0] = 0;
      return;
    case ZAZEZ_MON_SET_CNTFRQ:
      zazez_port_sysreg_write(ZAZEZ_SYSREG_CNTFRQ_EL0, regs[1]);
      regs[0] = 0;
      return;
    case ZAZEZ_MON_REGISTER_ENTRIES: {
      const auto *w = reinterpret_cast<const uint64_t *>(regs[1]);
      if (w == nullptr) {
        regs[0] = static_cast<uint64_t>(int64_t{-1});
        return;
      }
      zazez_mon_ns_entry &e = c.ns_entry;
      std::memset(e.x, 0, sizeof(e.x));
      e.x[0] = w[0];
      e.x[1] = w[1];
      e.entry = w[2];
      const bool aarch64 = w[3] == 2;
      if (w[4] == 2) {
        e.scr = aarch64 ? 0x504 : 0x104;
        e.spsr = aarch64 ? 0x89 : 0x9A;
      } else {
        e.scr = aarch64 ? 0x404 : 0x4;
        e.spsr = aarch64 ? 0x85 : 0x93;
      }
      e.prepared = 14;
      c.state = ZAZEZ_MON_STATE_FIRST_ENTRY;
      g_call_entry = w[5];
      c.call_entry = w[5];
      c.stack_top = regs[2];
      regs[0] = 0;
      return;
    }
    case 16:
      regs[0] = c.state == ZAZEZ_MON_STATE_INT_TAKEN ? 1 : 0;
      return;
    case 17:
      regs[0] = __atomic_load_n(&g_secure_lock, __ATOMIC_ACQUIRE);
      return;
    case 21:
      regs[0] = c.ns_entry.entry;
      return;
    case 22:
      regs[0] = zazez_port_sysreg_read(ZAZEZ_SYSREG_SPSR_EL2);
      return;
    case 23:
      if (regs[1] != 0) {
        zazez_port_sysreg_write(ZAZEZ_SYSREG_SDER32_EL3, 3);
        zazez_port_sysreg_write(ZAZEZ_SYSREG_MDCR_EL3, 0x2C000);
      }
      regs[0] = 0;
      return;
    case 24:
      regs[0] = static_cast<uint64_t>(int64_t{-1});
      return;
    case ZAZEZ_MON_IS_SERVED:
      regs[0] = zazez_mon_serves(static_cast<uint32_t>(regs[1])) ? 1 : 0;
      return;
    case ZAZEZ_MON_REGISTER_POWER_OFF:
      g_power_off_entry = regs[1];
      regs[0] = 0;
      return;
    case ZAZEZ_MON_TLB_CHANGED:
      zazez_port_tlb_inval(ZAZEZ_TLB_EL1_ALL, 0);
      regs[0] = 0;
      return;
    case ZAZEZ_MON_TLB_CHANGED_IS:
      zazez_port_tlb_inval(ZAZEZ_TLB_EL1_ALL_IS, 0);
      regs[0] = 0;
      return;
    case ZAZEZ_MON_BOOT_DONE: {
      c.state = ZAZEZ_MON_STATE_IDLE;
      __atomic_fetch_add(&c.exits, 1u, __ATOMIC_RELAXED);
      uint64_t next[8];
      resume_ns(next);
      __atomic_fetch_add(&c.entries, 1u, __ATOMIC_RELAXED);
      zazez_port_eret_el1(reinterpret_cast<zazez_port_el1_entry>(c.call_entry), next);
    }
    case ZAZEZ_MON_REGISTER_PSCI_ENTRY:
      g_psci_entry = regs[1];
      regs[0] = 0;
      return;
    case ZAZEZ_MON_PD_ANSWER:
    case ZAZEZ_MON_PSCI_ANSWER:
      for (int i = 0; i < 4; ++i) c.ns_regs[i] = regs[1 + i];
      if (n == ZAZEZ_MON_PSCI_ANSWER && (c.gate_args[0] & 0x3F00FFFFu) == 0x04000000) {
        g_psci_version = static_cast<uint32_t>(regs[1]);
      }
      if (n == ZAZEZ_MON_PSCI_ANSWER && regs[7] != 0) {
        // The answer names where the normal world continues: the entry point
        // of the CPU_ON that woke this CPU, never the CPU_OFF's call site.
        c.ns_entry.entry = regs[7];
        zazez_port_ns_resume_at(regs[7]);
      }
      c.state = ZAZEZ_MON_STATE_ANSWER;
      zazez_port_gate_return();
    case ZAZEZ_MON_POWER_LEVEL:
    case 43:
    case 46:
    case 60:
      regs[0] = 0;
      return;
    case ZAZEZ_MON_FP_HANDOVER:
      fp_enable_for(false);
      regs[0] = 0;
      return;
    case 36:
      zazez_port_wait_interrupt();
      regs[0] = 0;
      return;
    case ZAZEZ_MON_REGISTER_EXC_REPORT:
      g_exc_report = regs[1];
      regs[0] = 0;
      return;
    case ZAZEZ_MON_PD_BOOKKEEPING:
      if (regs[1] == 3) {
        __atomic_fetch_add(&c.entries, 1u, __ATOMIC_RELAXED);
      } else {
        __atomic_fetch_add(&c.exits, 1u, __ATOMIC_RELAXED);
      }
      regs[0] = 0;
      return;
    case ZAZEZ_MON_DATA_AREA:
      regs[0] = regs[1] == 0 ? ZAZEZ_MON_DATA_AREA0 : ZAZEZ_MON_DATA_AREA1;
      return;
    case ZAZEZ_MON_MAP_WINDOW:
      if (regs[3] == 0) {
        zazez_dcache_flush_region_raw(regs[1], regs[2]);
      }
      regs[0] = 0;
      return;
    case ZAZEZ_MON_BUILD_EL1:
      regs[0] = static_cast<uint64_t>(static_cast<int64_t>(zazez_mmu_build_el1(
          reinterpret_cast<zazez_mmu_request *>(regs[1]), static_cast<uint32_t>(regs[2]))));
      return;
    case ZAZEZ_MON_TRANSLATE_READ:
    case ZAZEZ_MON_TRANSLATE_WRITE:
      regs[0] = zazez_port_at_s12e1(regs[1], n == ZAZEZ_MON_TRANSLATE_WRITE);
      return;
    case ZAZEZ_MON_CACHE_DUMP_SIZE:
      regs[0] = ZAZEZ_MON_CPU_CACHE_DUMP_SIZE;
      return;
    case ZAZEZ_MON_CACHE_DUMP_SIZE_CLUSTER:
      regs[0] = ZAZEZ_MON_CLUSTER_CACHE_DUMP_SIZE;
      return;
    case ZAZEZ_MON_CACHE_DUMP:
      // Kind 0 is the L1 instruction cache, kind 1 the L1 data cache.
      cache_ram_dump(regs[1] == 0 ? 0 : 1, regs[2], ZAZEZ_MON_CPU_CACHE_DUMP_SIZE);
      regs[0] = 0;
      return;
    case ZAZEZ_MON_CACHE_DUMP_CLUSTER:
      // The L2 of the cluster this CPU belongs to.
      cache_ram_dump(2, regs[2], ZAZEZ_MON_CLUSTER_CACHE_DUMP_SIZE);
      regs[0] = 0;
      return;
    case ZAZEZ_MON_ENTER_AARCH32: {
      // The image runs in the object context until it calls the kernel
      // (0x3400FA04) or ends its run with call 0.
      if (!obj_room()) {
        regs[0] = static_cast<uint64_t>(int64_t{-4});
        return;
      }
      obj_push(OBJ_IMAGE_RUNS);
      g_obj.image_ended = 0;
      uint64_t x[8] = {};
      zazez_port_obj_enter_aarch32(regs[1], regs[2], regs[3], x);
      obj_image_returned(x);
      std::memcpy(regs, x, sizeof(x));
      return;
    }
    case ZAZEZ_MON_OBJECT_INVOKE_NS:
      obj_invoke_ns(regs);
      return;
    case ZAZEZ_MON_OBJECT_RESUME:
      // Only the image in the object context resumes the kernel this way.
      zazez_cpu_spin_forever(0x3E0000u | 0xFA04u);
    case ZAZEZ_MON_OBJECT_RETURN:
      obj_return(regs);
      return;
    case ZAZEZ_MON_OBJECT_ABORT:
      regs[0] = static_cast<uint64_t>(int64_t{-4});
      zazez_cpu_spin_forever(0x3E0000u | static_cast<uint32_t>(n & 0xFFFF));
    case ZAZEZ_MON_CODE_RANGE:
      regs[0] = ZAZEZ_MON_CODE_BASE;
      regs[1] = ZAZEZ_MON_CODE_SIZE;
      return;
    case 18:
    case 19:
    case 20:
      regs[0] = reinterpret_cast<uintptr_t>(&c.ns_regs);
      return;
    default:
      zazez_cpu_spin_forever(0x3E0000u | static_cast<uint32_t>(n & 0xFFFF));
  }
}
