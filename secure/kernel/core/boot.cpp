/*
 * Brings the EL1 kernel up on a CPU and hands the normal-world entry points to the monitor. An
 * entry made before the cold-done flag is set goes through cold_init, which maps memory and turns
 * translation on, and then post_init, which starts threads, drivers and interrupt delivery. Later
 * entries take warm_path, which reuses the translation tables and per-CPU flags the cold path left
 * behind and does its work under a global lock. Both paths build a registration record, give it to
 * the monitor, report that boot is done and do not return to their caller.
 */
#include "secure/kernel/core/boot.h"

#include <cstring>

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/interrupt.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/mmu.h"
#include "secure/kernel/core/pending_services.h"
#include "secure/kernel/core/syscall.h"
#include "secure/kernel/core/thread.h"
#include "secure/kernel/core/platform.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/core/service_tables.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/core/sysdbg.h"
#include "secure/kernel/core/timer.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/monitor/mon_calls.h"
#include "secure/kernel/port/port.h"

namespace {

uint32_t g_cold_done = 0;
uint32_t g_boot_cpu = 0;
bool g_boot_cpu_started = false;
// CPUs of each cluster that have not yet come up. post_init sets the counts, and a CPU's first
// pass through warm_path lowers its cluster's count by one.
uint32_t g_cluster_pending[ZAZEZ_NUM_CLUSTERS] = {};
uint8_t g_cpu_started[ZAZEZ_NUM_CPUS] = {};
// Each row holds a start and a length, not a start and an end. zazez_kernel_entry converts the
// register values before cold_init reads row 0.
uint64_t g_range[2][2] = {};
uint32_t g_expected_reason = 0;
// Read once in post_init and kept, because warm_path passes it to zazez_cpu_platform_start on
// later entries.
bool g_debug_override = false;
uint8_t g_milestone_once = 0;

const zazez_port_el1_vectors kEl1Vectors = {zazez_fiq_handler, zazez_irq_handler,
                                             zazez_el1_fatal_exception, sekra_svc_vector,
                                             sekra_el0_fault_vector};

// Map-request lists: start and size words ended by 0x1FFFFFFFF.
const uint64_t kCodeStarts[] = {ZAZEZ_KERNEL_CODE_BASE, ZAZEZ_MMU_END};
const uint64_t kCodeSizes[] = {ZAZEZ_KERNEL_CODE_SIZE, ZAZEZ_MMU_END};
const uint64_t kRodataStarts[] = {ZAZEZ_KERNEL_RODATA_BASE, ZAZEZ_MMU_END};
const uint64_t kRodataSizes[] = {ZAZEZ_KERNEL_RODATA_SIZE, ZAZEZ_MMU_END};
const uint64_t kDataStarts[] = {ZAZEZ_KERNEL_DATA_BASE, ZAZEZ_DIAG_AREA_BASE, ZAZEZ_MMU_END};
const uint64_t kDataSizes[] = {ZAZEZ_KERNEL_DATA_SIZE, ZAZEZ_DIAG_AREA_SIZE, ZAZEZ_MMU_END};
const uint64_t kListStarts[] = {ZAZEZ_MAP_LISTS_BASE, ZAZEZ_MMU_END};
const uint64_t kListSizes[] = {0x1000, ZAZEZ_MMU_END};

// Fixed map requests of the kernel's device and on-chip memory: the
// peripheral register space below and above the shared on-chip memory as
// device registers, and the on-chip memory itself as non-cacheable memory.
// The five fixed hardware regions inside the peripheral space are made
// inaccessible again right after the tables are live (step 11).
const zazez_mmu_request kFixedMaps[] = {
    {0x00020000, 0x00020000, (ZAZEZ_IMEM_BASE - 0x00020000) / 1024, 0x9041, 0},
    {ZAZEZ_IMEM_BASE, ZAZEZ_IMEM_BASE, ZAZEZ_IMEM_SIZE / 1024, 0x9042, 0},
    {ZAZEZ_IMEM_BASE + ZAZEZ_IMEM_SIZE, ZAZEZ_IMEM_BASE + ZAZEZ_IMEM_SIZE,
     (0x10000000 - ZAZEZ_IMEM_BASE - ZAZEZ_IMEM_SIZE) / 1024, 0x9041, 0},
    {ZAZEZ_MMU_END, 0, 0, 0, 0},
};

// Code 0 halts without a log line; any other code is logged first and is also passed to the spin
// routine.
[[noreturn]] void stop(uint32_t code) {
  if (code != 0) zazez_log(3, "(%x)", code);
  zazez_cpu_spin_forever(code);
}

void cold_init(uint64_t params) {
  zazez_halt_if_null(reinterpret_cast<const void *>(params));
  zazez_save_boot_image_table(reinterpret_cast<const void *>(params));
  // The boot watchdog is armed here only when the boot image table has no entry 5.
  if (!zazez_boot_image_lookup(5, nullptr)) zazez_sec_wdog_arm_boot();
  if (DAL_PlatformInfoInit() != 0) stop(0x0700021B);
  if (zazez_smem_item137_init() != 0) stop(0x0700021C);
  zazez_diag_area_init();
  if (zazez_kernel_mmu_prepare() != 0) stop(0x07000075);
  if (zazez_ddr_setup() != 0) stop(0x07000077);
  // The chain ends at the first request that fails, and stop(0) then halts without logging which
  // one it was.
  if (zazez_kmap_lists(kCodeStarts, kCodeSizes, 0x8065) != 0 ||
      zazez_kmap_lists(kRodataStarts, kRodataSizes, 0x9065) != 0 ||
      zazez_kmap_lists(kDataStarts, kDataSizes, 0x9045) != 0 ||
      zazez_kmap_lists(kListStarts, kListSizes, 0x9042) != 0 ||
      zazez_kmap_bytes(ZAZEZ_BOOT_STACK_BASE, ZAZEZ_BOOT_STACK_SIZE, 0x9045) != 0) {
    stop(0);
  }
  (void)zazez_kmap_bytes(ZAZEZ_HEAP_POOL_BASE, ZAZEZ_HEAP_POOL_SIZE, 0x9045);  // not checked
  uint64_t mon_size = 0;
  // The call gives two results: the base as its return value and the size through the last
  // pointer. Both are needed for the mapping request below.
  const uint64_t mon_base = zazez_mon_call(ZAZEZ_MON_CODE_RANGE, 0, 0, 0, 0, 0, 0, 0, &mon_size);
  // Range 0 is queued only if its length is not zero. Range 1 is not mapped here; it is just kept
  // for zazez_boot_range.
  if (zazez_kmap_bytes(ZAZEZ_MON_SHARED_BLOCK, ZAZEZ_MON_SHARED_BLOCK_SIZE, 0x9042) != 0 ||
      zazez_kmap_bytes(ZAZEZ_TT_AREA_BASE, ZAZEZ_TT_AREA_SIZE, 0x9045) != 0 ||
      zazez_kmap_bytes(mon_base, mon_size, 0x8025) != 0 ||
      (g_range[0][1] != 0 && zazez_kmap_bytes(g_range[0][0], g_range[0][1], 0x8065) != 0) ||
      zazez_mmu_queue_list(kFixedMaps) != 0) {
    stop(0);
  }
  zazez_mmu_ctx *ctx = zazez_kernel_mmu_ctx();
  // The window over the table area is opened with 1 for the build and closed with 0 after it. The
  // build result is examined only once the window is closed again, so a failed build does not
  // leave it open.
  zazez_mon_call(ZAZEZ_MON_MAP_WINDOW, ZAZEZ_TT_AREA_BASE, ZAZEZ_TT_AREA_SIZE, 1);
  // The monitor builds the tables from the list the requests above were queued in, so a mapping
  // needed at switch-on has to be queued before this call.
  const uint64_t built = zazez_mon_call(ZAZEZ_MON_BUILD_EL1, reinterpret_cast<uintptr_t>(ctx->list),
                                        ZAZEZ_MMU_KERNEL_CAPACITY);
  zazez_mon_call(ZAZEZ_MON_MAP_WINDOW, ZAZEZ_TT_AREA_BASE, ZAZEZ_TT_AREA_SIZE, 0);
  if (built != 0) stop(0);
  zazez_mon_tlb_changed();
  zazez_el1_mmu_enable(reinterpret_cast<uintptr_t>(ctx->l1), ZAZEZ_BOOT_MAIR, ZAZEZ_BOOT_TCR);
  if (zazez_hw_regions_unmap_all() != 0) stop(0x07000076);
}

}  // namespace

// With image 21 present, a cold record is {entry 9, mode 9, entry 21, mode 21, 2, loop}; without
// it, {0, 0, entry, mode, 1, loop}. The leading memset supplies the zeros for words no branch
// fills.
void zazez_boot_build_registration(uint64_t record[6], uint64_t notifier_entry,
                                   uint64_t notifier_ctx, bool warm) {
  std::memset(record, 0, 6 * sizeof(uint64_t));
  uint64_t entry = 0, mode = 0;
  if (zazez_boot_image_lookup(21, nullptr)) {
    zazez_get_ns_entry_alt(&entry, &mode);
    uint64_t e9 = 0, m9 = 0;
    zazez_get_ns_entry(&e9, &m9);
    if (!warm) {
      record[0] = e9;
      record[1] = m9;
    }
    record[4] = 2;
  } else {
    zazez_get_ns_entry(&entry, &mode);
    // Once the milestone call has been made, the mode comes from there and not from the image
    // table. This applies to the single-image case alone.
    if (zazez_boot_milestone_seen()) mode = zazez_boot_ns_image_mode();
    record[4] = 1;
  }
  record[2] = entry;
  record[3] = mode;
  // The notifier's context takes word 0 even when its entry is zero; in that case word 2 keeps the
  // entry found in the image table. Word 3 keeps the table's mode either way.
  if (warm) {
    record[0] = notifier_ctx;
    record[1] = 0;
    if (notifier_entry != 0) record[2] = notifier_entry;
  }
  record[5] = reinterpret_cast<uintptr_t>(&zazez_smc_service_loop);
}

namespace {

// Has static storage because zazez_psci_init is given its address, which stays valid after
// post_init returns.
zazez_psci_callbacks g_psci_cb{};

// Slot 0 of the power-state callbacks: the CPU power-down path with the
// power-down flags of the entered states.
uint32_t psci_power_down(uint32_t, uint16_t flags) { return zazez_cpu_power_down(flags); }

void post_init() {
  g_boot_cpu = zazez_cur_cpu_num();
  if (zazez_service_tables_init(zazez_service_descriptor(), nullptr, nullptr) != 0) stop(0);
  zazez_threads_init();
  zazez_smc_workers_init();
  zazez_thread_become_idle();
  zazez_log(5, "(%x)", 0x04000026u);
  zazez_mon_call(ZAZEZ_MON_REGISTER_PD_ENTRY, reinterpret_cast<uintptr_t>(&zazez_pd_entry_gate));
  zazez_mon_call(ZAZEZ_MON_REGISTER_PSCI_ENTRY, reinterpret_cast<uintptr_t>(&zazez_psci_entry_gate));
  zazez_mon_call(ZAZEZ_MON_REGISTER_EXC_REPORT, reinterpret_cast<uintptr_t>(&zazez_exception_report));
  zazez_mon_call(ZAZEZ_MON_REGISTER_POWER_OFF, reinterpret_cast<uintptr_t>(&zazez_power_off_gate));
  // Each cluster starts at its full size, and the CPU running this code is taken off at once,
  // since it is already up. With two clusters of four, for example, 7 CPUs would be pending.
  for (uint32_t c = 0; c < ZAZEZ_NUM_CLUSTERS; ++c) g_cluster_pending[c] = ZAZEZ_CPUS_PER_CLUSTER;
  g_cluster_pending[zazez_cur_cluster_num()] -= 1;
  g_debug_override = zazez_boot_debug_override();
  const uint32_t rc = static_cast<uint32_t>(zazez_cpu_platform_start(tz_secure_state_fuse_rule_ok() ? 0 : 1));
  if (rc != 0) stop(0x07000078);
  DAL_EnvInit();
  if (sekra_kmod_register() != 0) {
    zazez_log(3, "(%x)", 0x0700007Cu);
    zazez_err_fatal(0);
  }
  zazez_int_cpu_delivery(zazez_cur_cpu_num(), 1);
  if (zazez_security_init(g_debug_override ? 1 : 0) != 0) stop(0x07000079);
  const bool debug = zazez_is_debug_allowed_hw();
  if (!debug) zazez_sysdbg_boot_check();
  if (zazez_pil_init() != 0) stop(0x0700007B);
  // The members are filled by position, so the order of this list has to follow the declaration of
  // zazez_psci_callbacks.
  g_psci_cb = zazez_psci_callbacks{psci_power_down, zazez_lock_init, zazez_spin_lock,
                                   zazez_spin_unlock, zazez_malloc, zazez_free, zazez_read_cntpct,
                                   zazez_cur_cluster_num, zazez_cur_cpu_num, zazez_read_mpidr,
                                   zazez_psci_send_sgi, zazez_psci_int_delivery,
                                   zazez_wdog_bark_cpu_route, zazez_log};
  if (zazez_psci_init(&g_psci_cb) != 0) stop(0x070001F4);
  // FIQ and SError are let through only after the power-state layer is set up. IRQ, which was
  // masked at entry, is not among the sources enabled here.
  zazez_int_enable_mask(ZAZEZ_INT_FIQ | ZAZEZ_INT_SERROR);
  if (!debug) {
    zazez_target_cold_init_hook1(0);
    zazez_target_cold_init_hook2(static_cast<uint64_t>(zazez_subsys5_start()));
    zazez_clk_rpm_ready();
  }
  zazez_security_post_init();
  uint64_t record[6];
  zazez_boot_build_registration(record, 0, 0, false);
  // The record lives in this stack frame, so the monitor can use it only during the call. The
  // second argument is this CPU's own stack top: CPU 0 gets ZAZEZ_CPU_STACK_TOP, CPU 2 gets it
  // less two stack sizes.
  if (zazez_mon_call(ZAZEZ_MON_REGISTER_ENTRIES, reinterpret_cast<uintptr_t>(record),
                     ZAZEZ_CPU_STACK_TOP - zazez_cur_cpu_num() * ZAZEZ_CPU_STACK_SIZE) != 0) {
    zazez_wipe_regs_and_halt();
  }
  // Makes a later return of this CPU through warm_path count as a rerun, so the cluster count is
  // not lowered a second time for it.
  g_cpu_started[zazez_cur_cpu_num()] = 1;
  __atomic_store_n(&g_boot_cpu_started, true, __ATOMIC_RELEASE);
  zazez_power_lock_release();
}

[[noreturn]] void warm_path() {
  const uint32_t cpu = zazez_cur_cpu_num();
  zazez_port_sysreg_write(ZAZEZ_SYSREG_TTBR0_EL1, reinterpret_cast<uintptr_t>(zazez_kernel_mmu_ctx()->l1));
  zazez_port_sysreg_write(ZAZEZ_SYSREG_MAIR_EL1, ZAZEZ_BOOT_MAIR);
  zazez_port_sysreg_write(ZAZEZ_SYSREG_TCR_EL1, ZAZEZ_BOOT_TCR);
  // Written last because this register switches translation on; the table base, memory attributes
  // and translation controls must be in place by then.
  zazez_port_sysreg_write(ZAZEZ_SYSREG_SCTLR_EL1, ZAZEZ_BOOT_SCTLR);
  auto *global = static_cast<zazez_lock *>(zazez_port_phys_ptr(ZAZEZ_MON_SHARED_BLOCK, sizeof(zazez_lock)));
  // Held until the registration is done, so CPUs coming up together pass through the steps below
  // one at a time.
  zazez_spin_lock(&global->word);
  zazez_diag_warm_entry();
  zazez_diag_set_snapshot(cpu, 0xDEADBEEF, 0xBEEFDEAD);
  if (cpu > 7) zazez_cpu_spin_forever(cpu);
  zazez_lp_count_cpu_back(cpu);
  // Sampled before the flag is set further down, since the notifier call still needs to know
  // whether this is the CPU's first pass.
  const bool ran_before = g_cpu_started[cpu] != 0;
  zazez_gic_redist_wake();
  if (!ran_before) {
    zazez_gic_cpu_map_probe(cpu);
    const uint32_t cl = zazez_cur_cluster_num();
    // The test for zero keeps the unsigned count from wrapping.
    if (g_cluster_pending[cl] > 0) --g_cluster_pending[cl];
  }
  zazez_int_cpu_delivery(cpu, 1);
  zazez_wdog_bark_cpu_route(0);
  if (cpu == g_boot_cpu || ran_before) {
    zazez_call_hook3(0);
  } else {
    g_cpu_started[cpu] = 1;
  }
  if (zazez_cpu_platform_start(g_debug_override ? 1 : 0) != 0) {
    zazez_log(3, "(%x)", 0x07000078u);
    zazez_wipe_regs_and_halt();
  }
  if (zazez_warm_boot_cpu_init() != 0) {
    zazez_log(3, "(%x)", 0x0700008Bu);
    zazez_wipe_regs_and_halt();
  }
  zazez_gic_snapshot();
  uint64_t entry = 0, context = 0;
  if (zazez_psci_cpu_boot_notifier(ran_before ? 1 : 0, &entry, &context) != 0) {
    zazez_log(3, "(%x)", 0x070001F5u);
    zazez_wipe_regs_and_halt();
  }
  zazez_int_enable_mask(ZAZEZ_INT_FIQ | ZAZEZ_INT_SERROR);
  uint64_t record[6];
  zazez_boot_build_registration(record, entry, context, true);
  if (zazez_mon_call(ZAZEZ_MON_REGISTER_ENTRIES, reinterpret_cast<uintptr_t>(record),
                     ZAZEZ_CPU_STACK_TOP - cpu * ZAZEZ_CPU_STACK_SIZE) != 0) {
    zazez_wipe_regs_and_halt();
  }
  zazez_diag_warm_exit();
  zazez_spin_unlock(&global->word);
  zazez_power_lock_release();
  zazez_mon_call(ZAZEZ_MON_BOOT_DONE, 0);
  zazez_cpu_spin_forever(0x29);
}

}  // namespace

// Masks interrupts and installs the vectors before anything else, then picks the path by the
// cold-done flag. warm_path does not return, so what follows it is the cold path alone.
void zazez_kernel_entry(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3, uint64_t x4,
                        uint64_t x5, uint64_t, uint64_t) {
  (void)x1;
  zazez_int_disable_mask(ZAZEZ_INT_IRQ | ZAZEZ_INT_FIQ);
  zazez_port_sysreg_write(ZAZEZ_SYSREG_VBAR_EL1, reinterpret_cast<uintptr_t>(&kEl1Vectors));
  zazez_port_sysreg_write(ZAZEZ_SYSREG_SPSR_EL1, 0x10);
  if (__atomic_load_n(&g_cold_done, __ATOMIC_ACQUIRE) != 0) warm_path();
  g_range[0][0] = x2;
  // Turns an end address into a length: 0x1000 and 0x3000 give 0x2000. An end at or below the
  // start gives 0, which cold_init takes as nothing to map.
  g_range[0][1] = x3 > x2 ? x3 - x2 : 0;
  g_range[1][0] = x4;
  g_range[1][1] = x5 > x4 ? x5 - x4 : 0;
  cold_init(x0);
  uint32_t guard = 0;
  zazez_get_random_bytes(&guard, 4);
  // The guard changes between two calls: cold_init has already returned and post_init has not
  // begun, so neither runs with one value on entry and another on return.
  zazez_stack_guard_seed(guard);
  post_init();
  // Set after post_init with release order, so a CPU that reads 1 and takes the warm path also
  // sees the state the cold path wrote.
  __atomic_store_n(&g_cold_done, 1u, __ATOMIC_RELEASE);
  zazez_mon_call(ZAZEZ_MON_BOOT_DONE, 1);
  zazez_cpu_spin_forever(0x29);
}

// The length and range checks come before the once flag, so a malformed call does not use up the
// single accepted one. A second good call gets ZAZEZ_E_ALREADY.
int32_t zazez_smc_boot_milestone_set(uint64_t record, uint64_t length, zazez_smc_result *) {
  if (length != 80) return ZAZEZ_E_BAD_ARG;
  if (!zazez_is_ns_range(record, 80)) return ZAZEZ_E_BAD_BUFFER;
  if (g_milestone_once != 0) return ZAZEZ_E_ALREADY;
  g_milestone_once = 1;
  zazez_mon_call(ZAZEZ_MON_BOOT_MILESTONE, record);
  zazez_boot_milestone_mark();
  return 0;
}

uint32_t zazez_boot_cpus_pending() { return g_cluster_pending[0] + g_cluster_pending[1]; }
uint64_t zazez_passthrough_init_arg(uint64_t value) { return value; }

// Runs on the cold and the warm path. A CPU's first pass does the full interrupt controller setup
// and registers the handlers; later passes just enable the two interrupt groups again. The clock
// vote is held around this work.
int32_t zazez_cpu_platform_start(uint32_t flag) {
  static bool first[ZAZEZ_NUM_CPUS] = {};
  const uint32_t cpu = zazez_cur_cpu_num() & 7;
  zazez_apcs_set_reg48(0);
  Clock_Init();
  zazez_clk_vote_apss(1);
  zazez_pmu_el0_access_set(flag);
  zazez_apcs_cluster_setup(flag);
  if (!first[cpu]) {
    first[cpu] = true;
    zazez_gic_init();
    zazez_register_named_isrs();
  } else {
    HAL_gic_EnableCpuGroup0();
    HAL_gic_EnableCpuGroup1();
  }
  zazez_clk_vote_apss(0);
  zazez_cpu_init_hook(0);
  return 0;
}

// Only the CPU named in the debug configuration copies the reset stub, and the barriers follow
// before the callback runs. Without a callback, or if it returns, the CPU spins.
void zazez_cpu_halt_with_callback() {
  const uint64_t owner = zazez_atomic_load64(zazez_sysdbg_reset_owner_word());
  const zazez_sysdbg_config *cfg = zazez_sysdbg_config_get();
  const uint32_t cpu = zazez_cur_cpu_num();
  if (cfg->reset_cpu == cpu) zazez_sysdbg_copy_reset_stub(0);
  zazez_isb();
  zazez_dsb();
  if (cfg->reset_callback != nullptr) cfg->reset_callback(cpu, owner);
  zazez_cpu_spin_forever(0xCA11);
}

uint32_t zazez_boot_cpu_num() { return g_boot_cpu; }
bool zazez_boot_cpu_started() { return __atomic_load_n(&g_boot_cpu_started, __ATOMIC_ACQUIRE); }
// The bound is tested first, so a CPU number outside the table gives false and does not index past
// its end.
bool zazez_cpu_ran_before(uint32_t cpu) { return cpu < ZAZEZ_NUM_CPUS && g_cpu_started[cpu] != 0; }
bool zazez_cold_boot_done() { return __atomic_load_n(&g_cold_done, __ATOMIC_ACQUIRE) != 0; }
void zazez_boot_expect_reset_reason(uint32_t reason) { g_expected_reason = reason; }
uint32_t zazez_boot_expected_reset_reason() { return g_expected_reason; }

// For an index above 1 the result is 0 and *length is left as it was, so the caller should set it
// beforehand. A null length is accepted.
uint64_t zazez_boot_range(uint32_t which, uint64_t *length) {
  if (which > 1) return 0;
  if (length != nullptr) *length = g_range[which][1];
  return g_range[which][0];
}

