/*
 * Keeps a table of interrupt handlers sorted by number, programs the interrupt controller to
 * match, and runs the handler when an FIQ arrives. Registration and delivery share the table under
 * one spin lock taken with interrupts off, and the lock is dropped while a handler runs. The same
 * code takes a CPU through power-down and back, with per-cluster counts that decide how deep the
 * sleep may go and locks that the monitor shares. The gates at the end enter this from outside and
 * answer through the monitor. The controller set-up must run before handlers are registered,
 * because it resets the group and priority of all interrupts.
 */
#include "secure/kernel/core/interrupt.h"

#include <cstring>

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/core/boot.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/pending_services.h"
#include "secure/kernel/core/platform.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/core/sysdbg.h"
#include "secure/kernel/core/timer.h"
#include "secure/kernel/crypto/crypto_services.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/drivers/power/psci.h"
#include "secure/kernel/monitor/mon_calls.h"
#include "secure/kernel/port/port.h"

namespace {

// Interrupt numbers 1020 and above are special acknowledge values.
constexpr uint32_t kMaxInterrupt = 1020;

// Entries 0 to g_count - 1 are in use and sorted by ascending interrupt number without duplicates.
// The binary search depends on that order, so entries are inserted and removed by shifting.
zazez_isr_entry g_table[ZAZEZ_ISR_MAX] = {};
uint32_t g_count = 0;
uint32_t g_table_lock = 0;
// Bit n is set while CPU n takes shared interrupts. It starts at 0, so the first switch-on of each
// CPU does real work.
uint32_t g_delivery_mask = 0;
bool g_gic_system_done = false;
// Set per CPU at the end of its first controller set-up. Later passes on that CPU then only
// re-enable the two groups.
bool g_cpu_first_done[ZAZEZ_NUM_CPUS] = {};
bool g_named_done = false;
void (*g_irq_hook)() = nullptr;
void (*g_fiq_top)() = zazez_fiq_top;  // the top-level FIQ routine; the controller set-up installs it
uint32_t g_apcs_flag = 0;

// Fault-state records handed to the access-control fault handler.
uint64_t g_xpu_sec_state = 0;
// Registered by address as handler contexts, like the record above it. The different starting
// values, 0 and 1, let one fault handler tell its two interrupts apart.
uint64_t g_xpu_nonsec_state = 1;
uint64_t g_ice_state = 0;

// Low-power bookkeeping in the block shared with the monitor.
struct lp_block {
  // This block is mapped at a fixed physical address and used by the monitor too, so the order and
  // size of its members cannot change on this side alone.
  zazez_lock global;
  zazez_lock cluster[ZAZEZ_NUM_CLUSTERS];
};
lp_block *lp() {
  return static_cast<lp_block *>(zazez_port_phys_ptr(ZAZEZ_MON_SHARED_BLOCK, sizeof(lp_block)));
}
uint32_t g_lp_count[ZAZEZ_NUM_CLUSTERS] = {};
// Level in the low bits, number of the last CPU to write it from bit 16 up. CPU 2 going down at
// level 1 leaves 0x20001, and coming back leaves 0x20003.
uint32_t g_lp_state[ZAZEZ_NUM_CLUSTERS] = {};
// The CPUs counted in their cluster's low-power count (changed under the
// global power lock, as the counts are).
uint8_t g_lp_counted[ZAZEZ_NUM_CPUS] = {};

// Binary search, so callers hold the table lock to keep entries from shifting underneath it. The
// bounds are signed because an empty table gives hi = -1, which skips the loop and returns -1.
int32_t find_index(uint32_t number) {
  int32_t lo = 0;
  int32_t hi = static_cast<int32_t>(g_count) - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    if (g_table[mid].number == number) return mid;
    if (g_table[mid].number < number) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return -1;
}

uint8_t my_bit() { return static_cast<uint8_t>(1u << (zazez_cur_cpu_num() & 7)); }

// The all-CPUs flag wins if both flags are set; with neither, the interrupt goes to the
// registering CPU.
uint32_t target_kind_of(uint32_t flags) {
  if ((flags & ZAZEZ_ISR_ALL_CPUS) != 0) return ZAZEZ_TARGET_ALL_CPUS;
  if ((flags & ZAZEZ_ISR_CPU0_ONLY) != 0) return ZAZEZ_TARGET_CPU0;
  return ZAZEZ_TARGET_THIS_CPU;
}

// Returns null when there is no diagnostic area, in which case the statistics functions quietly do
// nothing. In an entry, byte 2 is 0 when in use and 1 when free, the number is at byte 4, the name
// at byte 8 and the per-CPU counters start at byte 24.
uint8_t *stats_entry(uint32_t i) {
  uint8_t *area = zazez_diag_area();
  return area != nullptr ? area + ZAZEZ_DIAG_OFF_ISR_STATS + i * ZAZEZ_DIAG_ISR_ENTRY_SIZE : nullptr;
}

uint64_t wake_ipi(uint64_t ctx) {
  (void)ctx;
  return 0;
}

}  // namespace

// Interrupts go off before the lock is taken: an FIQ on this CPU while it held the lock would spin
// forever in the dispatcher. The returned state must be handed to the matching unlock, which
// undoes the two steps in reverse.
uint64_t zazez_int_table_lock() {
  const uint64_t saved = zazez_int_disable();
  zazez_spin_lock(&g_table_lock);
  return saved;
}

void zazez_int_table_unlock(uint64_t saved) {
  zazez_spin_unlock(&g_table_lock);
  zazez_int_restore(saved);
}

void zazez_isr_stats_add(uint32_t number, const char *name) {
  int32_t free_slot = -1;
  for (uint32_t i = 0; i < ZAZEZ_DIAG_ISR_ENTRIES; ++i) {
    uint8_t *e = stats_entry(i);
    if (e == nullptr) return;
    uint32_t n = 0;
    std::memcpy(&n, e + 4, 4);
    // A number that already has an entry keeps it, with its counts and its first name.
    if (e[2] == 0 && n == number) return;
    if (e[2] == 1 && free_slot < 0) free_slot = static_cast<int32_t>(i);
  }
  if (free_slot < 0) return;
  uint8_t *e = stats_entry(static_cast<uint32_t>(free_slot));
  std::memset(e, 0, ZAZEZ_DIAG_ISR_ENTRY_SIZE);
  std::memcpy(e + 4, &number, 4);
  if (name != nullptr) {
    // At most 7 characters are copied into the zeroed entry, so a zero byte follows the name. "SPI
    // XPU Sec" and "SPI XPU NonSec" both become "SPI XPU", and only the number tells them apart.
    size_t len = 0;
    while (len < 7 && name[len] != '\0') ++len;
    std::memcpy(e + 8, name, len);
  }
}

void zazez_isr_stats_remove(uint32_t number) {
  for (uint32_t i = 0; i < ZAZEZ_DIAG_ISR_ENTRIES; ++i) {
    uint8_t *e = stats_entry(i);
    if (e == nullptr) return;
    uint32_t n = 0;
    std::memcpy(&n, e + 4, 4);
    if (e[2] == 0 && n == number) {
      std::memset(e, 0, ZAZEZ_DIAG_ISR_ENTRY_SIZE);
      // The clear leaves byte 2 at 0, which means in use, so the free mark has to be set after it.
      e[2] = 1;
      return;
    }
  }
}

void zazez_isr_stats_count(uint32_t number) {
  const uint32_t cpu = zazez_cur_cpu_num();
  for (uint32_t i = 0; i < ZAZEZ_DIAG_ISR_ENTRIES; ++i) {
    uint8_t *e = stats_entry(i);
    if (e == nullptr) return;
    uint32_t n = 0;
    std::memcpy(&n, e + 4, 4);
    if (e[2] == 0 && n == number && cpu < ZAZEZ_NUM_CPUS) {
      uint32_t c = 0;
      // One 32-bit counter per CPU: for CPU 2 the offset is 24 + 4 * 2 = 32. An interrupt without
      // an entry is not counted.
      std::memcpy(&c, e + 24 + 4 * cpu, 4);
      ++c;
      std::memcpy(e + 24 + 4 * cpu, &c, 4);
      return;
    }
  }
}

// Translates a kernel CPU number to its controller interface number. The map is consulted for CPUs
// 0 to 7 only, and an entry of 0xFF counts as unfilled and is fatal.
uint32_t zazez_gic_cpu_target(uint32_t cpu) {
  if (cpu > 7) return cpu;
  const uint8_t entry = zazez_gic_cpu_map()[cpu];
  if (entry == 0xFF) {
    zazez_log(4, "Invalid GIC CPU num to target map");
    zazez_err_fatal(ZAZEZ_FATAL_GIC_MAP);
  }
  return entry;
}

void zazez_int_configure(uint32_t number, uint32_t target_kind, uint32_t flags, uint32_t enable) {
  HAL_gic_SetTrigger(number, flags & ZAZEZ_ISR_EDGE);
  HAL_gic_SetSecurity(number, 1);  // group 0
  HAL_gic_SetPriority(number, 0);
  // Numbers below 32 are private to each CPU and have no selectable target. For the rest the mask
  // starts as 1, interface 0; a this-CPU target with map entry 2 gives 1 << 2 = 4.
  if (number >= 32) {
    uint32_t targets = 1;
    if (target_kind == ZAZEZ_TARGET_THIS_CPU) targets = 1u << (zazez_gic_cpu_target(zazez_cur_cpu_num()) & 7);
    if (target_kind == ZAZEZ_TARGET_ALL_CPUS) targets = 0xFF;
    HAL_gic_SetTargets(number, targets);
  }
  // The enable comes last, so an interrupt that was off does not go live with half of its
  // settings.
  if (enable != 0) {
    HAL_gic_Enable(number);
  } else {
    HAL_gic_Disable(number);
  }
}

// Reads the controller settings into a heap block that the caller then owns. Null means the
// allocation failed, and nothing has been read or changed.
zazez_int_config *zazez_int_save_config(uint32_t number) {
  auto *cfg = static_cast<zazez_int_config *>(zazez_malloc(sizeof(zazez_int_config)));
  if (cfg == nullptr) return nullptr;
  uint32_t edge = 0, secure = 0;
  cfg->enabled = HAL_gic_IsEnabled(number) != 0 ? 1 : 0;
  HAL_gic_GetTrigger(number, &edge);
  cfg->edge = static_cast<uint8_t>(edge);
  HAL_gic_GetSecurity(number, &secure);
  cfg->secure = static_cast<uint8_t>(secure);
  HAL_gic_GetPriority(number, &cfg->priority);
  HAL_gic_GetTargets(number, &cfg->targets);
  return cfg;
}

void zazez_int_get_config(uint32_t number, uint8_t *enabled, uint8_t *edge, uint8_t *secure, uint32_t *priority,
                          uint32_t *targets) {
  uint32_t e = 0, s = 0;
  if (enabled != nullptr) *enabled = HAL_gic_IsEnabled(number) != 0 ? 1 : 0;
  HAL_gic_GetTrigger(number, &e);
  if (edge != nullptr) *edge = static_cast<uint8_t>(e);
  HAL_gic_GetSecurity(number, &s);
  if (secure != nullptr) *secure = static_cast<uint8_t>(s);
  if (priority != nullptr) HAL_gic_GetPriority(number, priority);
  if (targets != nullptr) HAL_gic_GetTargets(number, targets);
}

void zazez_int_set_config(uint32_t number, uint8_t enabled, uint8_t edge, uint8_t secure, uint32_t priority,
                          uint32_t targets) {
  const zazez_int_config cfg{enabled, edge, secure, priority, targets};
  zazez_int_restore_config(number, &cfg);
}

// Null is accepted and changes nothing. The record is only read, so the caller still has to free
// it if it came from the heap.
void zazez_int_restore_config(uint32_t number, const zazez_int_config *cfg) {
  if (cfg == nullptr) return;
  HAL_gic_SetTrigger(number, cfg->edge);
  HAL_gic_SetSecurity(number, cfg->secure != 0 ? 1 : 0);
  HAL_gic_SetPriority(number, cfg->priority);
  HAL_gic_SetTargets(number, cfg->targets);
  if (cfg->enabled != 0) {
    HAL_gic_Enable(number);
  } else {
    HAL_gic_Disable(number);
  }
}

// Adds a new entry, or joins this CPU to an existing one. It returns -1 for a number out of range,
// a full table, a failed save of the old settings, or flags that clash with the existing entry.
int32_t zazez_register_isr(uint32_t number, const char *name, zazez_isr_fn handler,
                           uint64_t context, uint32_t flags, uint32_t enable) {
  if (number >= kMaxInterrupt) return -1;  // not an interrupt the controller has
  const uint64_t saved = zazez_int_table_lock();
  int32_t rc = 0;
  const int32_t idx = find_index(number);
  // One bit per CPU. Later registrations by other CPUs add their bits, and the entry lives until
  // the last bit is gone.
  const uint8_t regs_mask = (flags & ZAZEZ_ISR_ALL_CPUS) != 0 ? 0xFF : my_bit();
  if (idx < 0) {
    if (g_count >= ZAZEZ_ISR_MAX) {
      rc = -1;
    } else {
      zazez_int_config *cfg = nullptr;
      if ((flags & ZAZEZ_ISR_SAVE_CONFIG) != 0) {
        cfg = zazez_int_save_config(number);
        if (cfg == nullptr) rc = -1;
      }
      if (rc == 0) {
        // Finds the first entry with a larger number. With 8, 14 and 36 present, adding 15 gives
        // pos 2 and 36 moves to index 3.
        uint32_t pos = 0;
        while (pos < g_count && g_table[pos].number < number) ++pos;
        // Copies from the end downwards, so that no entry is overwritten before it has been moved.
        for (uint32_t i = g_count; i > pos; --i) g_table[i] = g_table[i - 1];
        zazez_isr_entry &e = g_table[pos];
        e = zazez_isr_entry{};
        e.number = number;
        // Only the low 16 bits are kept: 0x40000001 is stored as 0x0001. The upper bits act during
        // this call only.
        e.flags = static_cast<uint16_t>(flags & 0xFFFF);
        e.handler = handler;
        e.context = context;
        e.registered_cpus = regs_mask;
        e.enabled_cpus = enable != 0 ? regs_mask : 0;
        // From here the entry owns the saved settings; removing the entry restores and frees them.
        e.saved = cfg;
        zazez_isr_stats_add(number, name);
        if ((flags & ZAZEZ_ISR_TABLE_ONLY) == 0) {
          zazez_int_configure(number, target_kind_of(flags), flags, enable);
        }
        ++g_count;
      }
    }
  } else {
    zazez_isr_entry &e = g_table[idx];
    // An entry holds one saved configuration, so a second request to save is refused, as is a
    // change in the flags covered by ZAZEZ_ISR_MATCH. Both checks come before the entry is
    // touched.
    if (((flags & ZAZEZ_ISR_SAVE_CONFIG) != 0 && e.saved != nullptr) ||
        ((flags ^ e.flags) & ZAZEZ_ISR_MATCH) != 0) {
      rc = -1;
    } else {
      e.number = number;
      e.flags = static_cast<uint16_t>(flags & 0xFFFF);
      // Handler and context are shared by all CPUs of the entry, so the latest registration
      // replaces them for everyone.
      e.handler = handler;
      e.context = context;
      e.registered_cpus = static_cast<uint8_t>(e.registered_cpus | regs_mask);
      if (enable != 0) e.enabled_cpus = static_cast<uint8_t>(e.enabled_cpus | regs_mask);
      if ((flags & ZAZEZ_ISR_TABLE_ONLY) == 0) {
        zazez_int_configure(number, target_kind_of(flags), flags, enable);
      }
    }
  }
  // The barrier completes the controller writes before the lock is released and interrupts are
  // restored.
  zazez_dsb();
  zazez_int_table_unlock(saved);
  return rc;
}

// Withdraws this CPU, or all CPUs with the all-CPUs flag, and removes the entry when no CPU is
// left. An unknown number or flags that do not match give -1 with nothing changed.
int32_t zazez_unregister_isr(uint32_t number, uint32_t flags) {
  const uint64_t saved = zazez_int_table_lock();
  const int32_t idx = find_index(number);
  if (idx < 0 || ((flags ^ g_table[idx].flags) & ZAZEZ_ISR_MATCH) != 0) {
    zazez_int_table_unlock(saved);
    return -1;
  }
  zazez_isr_entry &e = g_table[idx];
  HAL_gic_Disable(number);
  if ((flags & ZAZEZ_ISR_TO_NS_ON_UNREG) != 0) HAL_gic_SetSecurity(number, 0);
  if ((flags & ZAZEZ_ISR_ALL_CPUS) != 0) {
    e.registered_cpus = 0;
    e.enabled_cpus = 0;
  } else {
    e.registered_cpus = static_cast<uint8_t>(e.registered_cpus & ~my_bit());
    e.enabled_cpus = static_cast<uint8_t>(e.enabled_cpus & ~my_bit());
    if (e.registered_cpus != 0) {
      // Other CPUs still use the entry, so it stays. Removing and adding the statistics restarts
      // the counts at zero, without a name.
      zazez_isr_stats_remove(number);
      zazez_isr_stats_add(number, nullptr);
      zazez_int_table_unlock(saved);
      return 0;
    }
  }
  // Taken out before the shift, because e refers to a table position that the next entry is about
  // to overwrite.
  zazez_int_config *cfg = e.saved;
  for (uint32_t i = static_cast<uint32_t>(idx); i + 1 < g_count; ++i) g_table[i] = g_table[i + 1];
  --g_count;
  g_table[g_count] = zazez_isr_entry{};
  zazez_isr_stats_remove(number);
  zazez_int_table_unlock(saved);
  // The entry is already gone, so this call is the sole owner of the saved settings and can
  // restore and free them outside the lock.
  if (cfg != nullptr) {
    zazez_int_restore_config(number, cfg);
    zazez_free(cfg);
  }
  return 0;
}

// Works for unregistered numbers too: the controller is switched either way, and only the
// bookkeeping bit needs an entry.
void zazez_enable_int(uint32_t number) {
  const uint64_t saved = zazez_int_table_lock();
  const int32_t idx = find_index(number);
  if (idx >= 0) g_table[idx].enabled_cpus = static_cast<uint8_t>(g_table[idx].enabled_cpus | my_bit());
  HAL_gic_Enable(number);
  zazez_int_table_unlock(saved);
}

void zazez_disable_int(uint32_t number) {
  const uint64_t saved = zazez_int_table_lock();
  const int32_t idx = find_index(number);
  if (idx >= 0) g_table[idx].enabled_cpus = static_cast<uint8_t>(g_table[idx].enabled_cpus & ~my_bit());
  HAL_gic_Disable(number);
  zazez_int_table_unlock(saved);
}

// Configures the interrupt from the calling CPU, which matters for numbers below 32, whose
// settings each CPU has for itself. It does not create an entry or set a handler.
void zazez_configure_int_local(uint32_t number, uint32_t target_kind, uint32_t flags, uint32_t enable) {
  const uint64_t saved = zazez_int_table_lock();
  const int32_t idx = find_index(number);
  if (idx >= 0) {
    zazez_isr_entry &e = g_table[idx];
    e.registered_cpus = static_cast<uint8_t>(e.registered_cpus | my_bit());
    e.enabled_cpus = enable != 0 ? static_cast<uint8_t>(e.enabled_cpus | my_bit())
                                 : static_cast<uint8_t>(e.enabled_cpus & ~my_bit());
  }
  zazez_int_configure(number, target_kind, flags, enable);
  zazez_int_table_unlock(saved);
}

void zazez_int_cpu_delivery(uint32_t cpu, uint32_t on) {
  if (cpu >= ZAZEZ_NUM_CPUS) return;
  const uint32_t bit = 1u << cpu;
  if (on != 0 && (g_delivery_mask & bit) != 0) return;
  // Refuses to switch off the last receiving CPU, so shared interrupts keep a target. With mask
  // 0b0001, turning CPU 0 off leaves 0 and returns; with 0b0011, turning CPU 1 off goes on and
  // leaves 0b0001.
  if (on == 0 && (g_delivery_mask & ~bit) == 0) return;
  const uint64_t saved = zazez_int_table_lock();
  g_delivery_mask = on != 0 ? (g_delivery_mask | bit) : (g_delivery_mask & ~bit);
  const uint32_t tbit = 1u << (zazez_gic_cpu_target(cpu) & 7);
  for (uint32_t i = 0; i < g_count; ++i) {
    // Private interrupts have no targets to edit.
    if (g_table[i].number <= 31) continue;
    uint32_t t = 0;
    HAL_gic_GetTargets(g_table[i].number, &t);
    HAL_gic_SetTargets(g_table[i].number, on != 0 ? (t | tbit) : (t & ~tbit));
  }
  zazez_int_table_unlock(saved);
}

uint32_t zazez_isr_count() { return g_count; }

// The result points into the table itself, so it holds only until a registration or removal shifts
// the entries.
const zazez_isr_entry *zazez_isr_find(uint32_t number) {
  const int32_t idx = find_index(number);
  return idx >= 0 ? &g_table[idx] : nullptr;
}

bool zazez_gic_cpu_started(uint32_t cpu) { return cpu < ZAZEZ_NUM_CPUS && g_cpu_first_done[cpu]; }

void zazez_gic_init() {
  const uint32_t cpu = zazez_cur_cpu_num();
  // The distributor is shared, so this part runs once. It puts everything in group 1 first; later
  // registrations move their own interrupts to group 0, and repeating this step would undo them.
  if (!g_gic_system_done) {
    zazez_set_fiq_top_handler(zazez_fiq_top);
    static const uint64_t kGicConfig[5] = {0x0B000000, 0x0B002000, 0x0B001000, 0x0B004000, 0};
    HAL_gic_Init(kGicConfig);
    HAL_gic_SetSecurityAll(0);  // every interrupt in group 1
    HAL_gic_SetPriorityAll(0x80);
    HAL_gic_SetNsAccessControl(0xFFFFFFFF);
    HAL_gic_EnableDistributor();
    g_gic_system_done = true;
  }
  // A CPU coming back from power-down needs both groups on again, since group 1 was switched off
  // on its way down.
  if (cpu < ZAZEZ_NUM_CPUS && g_cpu_first_done[cpu]) {
    HAL_gic_EnableCpuGroup0();
    HAL_gic_EnableCpuGroup1();
    return;
  }
  // The map entry must exist before it is looked up. The lookup's result is dropped: it is made
  // for its check, which is fatal if this CPU has no entry.
  if (!zazez_boot_cpu_started()) zazez_gic_cpu_map_probe(cpu);
  (void)zazez_gic_cpu_target(cpu);
  for (uint32_t i = 0; i < 32; ++i) {
    // Software interrupts 8 to 15 go to group 0 at the highest priority, 0, and the other private
    // ones to group 1 at 0x80. These registers are banked, so each CPU sets its own.
    const bool secure_sgi = i >= 8 && i <= 15;
    HAL_gic_SetSecurity(i, secure_sgi ? 1 : 0);
    HAL_gic_SetPriority(i, secure_sgi ? 0 : 0x80);
  }
  HAL_gic_ClearCpuControl();
  HAL_gic_SetCommonBinaryPoint(0);
  HAL_gic_SetBinaryPoint(0);
  HAL_gic_SetAckControl(0);
  // Group 0 is signalled as FIQ, which is what brings these interrupts to the FIQ handler here.
  HAL_gic_SetFiqEnable(1);
  HAL_gic_SetPriorityMask(254);
  HAL_gic_EnableCpuGroup0();
  if (cpu < ZAZEZ_NUM_CPUS) g_cpu_first_done[cpu] = true;
}

void zazez_register_named_isrs() {
  // The first caller registers the whole list. Later callers only repeat 15 and 8, whose enable is
  // banked per CPU and so has to be set on each one.
  if (!g_named_done) {
    g_named_done = true;
    zazez_register_isr(227, "SPI XPU Sec", zazez_xpu_fault_isr, reinterpret_cast<uintptr_t>(&g_xpu_sec_state), 0, 1);
    zazez_register_isr(228, "SPI XPU NonSec", zazez_xpu_fault_isr, reinterpret_cast<uintptr_t>(&g_xpu_nonsec_state), 0, 1);
    zazez_register_isr(36, "SPI WDOG NS Bite", zazez_ns_wdog_bite_isr, 0, 0x40000001, 1);
    zazez_register_isr(15, "SGI Reset", zazez_sgi_reset_isr, 0, 1, 1);
    zazez_register_isr(14, "SGI Notify", zazez_sgi_notify_isr, 0, 0x20000001, 0);
    zazez_register_isr(8, "CPU Wake up IPI", wake_ipi, 0, 1, 1);
    // This and the next interrupt share a handler; the contexts 4 and 5 tell it which one fired.
    zazez_register_isr(269, "SPI RPM WDOG Bite", zazez_err_fatal_cb, 4, 0x40000001, 1);
    zazez_register_isr(206, "SPI RPM Error Ind", zazez_err_fatal_cb, 5, 0x40000001, 1);
    if (!zazez_secboot_debug_override()) {
      zazez_register_isr(345, "EMMC ICE Interrupt", zazez_ice_error_isr, reinterpret_cast<uintptr_t>(&g_ice_state), 0x40000000, 1);
    }
    return;
  }
  zazez_register_isr(15, "SGI Reset", zazez_sgi_reset_isr, 0, 1, 1);
  zazez_register_isr(8, "CPU Wake up IPI", wake_ipi, 0, 1, 1);
}

void zazez_gic_snapshot() {
  uint32_t a = 0, b = 0, s = 0;
  HAL_gic_GetHighestPending(&a, &s);
  HAL_gic_GetHighestPendingAliased(&b, &s);
  zazez_diag_set_snapshot(zazez_cur_cpu_num(), a, b);
}

// Records both pending numbers for diagnosis and returns whether either is real. A false result
// has a side effect, so call it only as the last check before going down.
bool zazez_gic_snapshot_pending() {
  uint32_t a = 0, b = 0, s = 0;
  HAL_gic_GetHighestPending(&a, &s);
  HAL_gic_GetHighestPendingAliased(&b, &s);
  zazez_diag_set_snapshot(zazez_cur_cpu_num(), a, b);
  // 1023 is the controller's number for nothing pending.
  if (a != 1023 || b != 1023) return true;
  // Nothing pending: the CPU may go down, and stops signalling the normal
  // world's group until its next start enables it again. With an interrupt
  // pending the CPU stays up, and the group stays enabled so that the normal
  // world takes it.
  HAL_gic_DisableCpuGroup1();
  return false;
}

void zazez_gic_redist_wake() {}

void zazez_fiq_dispatch(uint32_t number) {
  uint64_t saved = zazez_int_table_lock();
  const int32_t idx = find_index(number);
  if (idx < 0) {
    zazez_int_table_unlock(saved);
    zazez_log(5, "isr: Stray FIQ: %u", number);
    return;
  }
  if (number != 1024) zazez_isr_stats_count(number);
  // Copied under the lock and called without it, so a handler may itself register, remove or
  // enable interrupts without deadlocking.
  const zazez_isr_fn handler = g_table[idx].handler;
  const uint64_t context = g_table[idx].context;
  zazez_int_table_unlock(saved);
  const uint64_t next = handler != nullptr ? handler(context) : context;
  saved = zazez_int_table_lock();
  // The table may have shifted while the handler ran, so the old index cannot be reused. The
  // handler's return value becomes the context of its next call, unless the entry has been
  // removed.
  const int32_t again = find_index(number);
  if (again >= 0) g_table[again].context = next;
  zazez_int_table_unlock(saved);
}

void zazez_fiq_top() {
  uint32_t number = 0;
  uint32_t source = 0;
  HAL_gic_Acknowledge(&number, &source);
  if (number <= 1020) {
    // The trace is flushed before the dispatch, because handlers for such interrupts may not
    // return. Of these numbers, 36 and 269 are registered here as watchdog bites and 206 as an
    // error signal.
    if (number == 36 || number == 206 || number == 225 || number == 226 || number == 229 ||
        number == 269) {
      zazez_sysdbg_trace_flush();
    }
    zazez_fiq_dispatch(number);
  }
  // The end must carry the same number and source that the acknowledge returned, since for
  // software interrupts the source names the sending CPU.
  HAL_gic_EndOfInterrupt(number, source);
  zazez_dsb();
  zazez_isb();
}

void zazez_set_fiq_top_handler(void (*top)()) { g_fiq_top = top; }

void zazez_fiq_handler() {
  const uint32_t cpu = zazez_cur_cpu_num();
  if (g_fiq_top != nullptr) g_fiq_top();
  // Only a mark of 1 advances to 2, and only after the FIQ has been handled.
  if (zazez_int_window_mark(cpu) == 1) zazez_int_window_set(cpu, 2);
}

void zazez_set_irq_hook(void (*hook)()) { g_irq_hook = hook; }

void zazez_irq_handler() {
  if (g_irq_hook != nullptr) g_irq_hook();
  zazez_thread_fp_state *fp = zazez_thread_cur_fp();
  // Live floating-point registers are saved before the handover, so the thread's area holds them
  // when control leaves. Clearing the flag keeps them from being saved again later.
  if (fp != nullptr && fp->live != 0) {
    zazez_fp_save_context(fp->area);
    fp->live = 0;
  }
  zazez_mon_irq_handover();
}

int32_t zazez_psci_send_sgi(uint32_t irq, uint32_t cpu_code) {
  // Bits 8 to 15 of the code are the cluster and bits 0 to 7 the CPU in it, so 0x0102 is CPU
  // ZAZEZ_CPUS_PER_CLUSTER + 2.
  const uint32_t cpu = ((cpu_code >> 8) & 0xFF) * ZAZEZ_CPUS_PER_CLUSTER + (cpu_code & 0xFF);
  if (cpu >= ZAZEZ_NUM_CPUS || irq > 15) return -1;
  HAL_gic_SendSGI(irq, 1, 1u << zazez_gic_cpu_target(cpu));
  return 0;
}

int32_t zazez_psci_int_delivery(uint32_t cpu_code, uint32_t on) {
  const uint32_t cpu = ((cpu_code >> 8) & 0xFF) * ZAZEZ_CPUS_PER_CLUSTER + (cpu_code & 0xFF);
  zazez_int_cpu_delivery(cpu, on);
  return 0;
}

// Takes the calling CPU down as far as s and the other CPUs allow, then runs the exit steps, also
// when it never went down. Bits 0-1 of s ask for a cluster level, bits 2-3 for the system level,
// and bits 4-7 for withdrawing interrupt delivery. Returns 3.
uint32_t zazez_cpu_power_down(uint32_t s) {
  const uint32_t cpu = zazez_cur_cpu_num();
  const uint32_t cl = zazez_cur_cluster_num();
  lp_block *b = lp();
  zazez_diag_pd_entry();
  // Lock order is power lock, cluster lock, global lock; the exit path takes the last two in the
  // same order, so CPUs entering and leaving cannot deadlock.
  zazez_power_lock_acquire();
  bool pm_held = true;
  zazez_spin_lock(&b->cluster[cl].word);
  zazez_spin_lock(&b->global.word);
  zazez_port_mmio_write32(0x0190C000, 0);
  zazez_wdog_bark_cpu_route(1);
  if (((s >> 4) & 0xF) != 0) zazez_int_cpu_delivery(cpu, 0);
  ++g_lp_count[cl];
  // More CPUs counted than the cluster has means the bookkeeping is broken, so the CPU halts here.
  if (g_lp_count[cl] > ZAZEZ_CPUS_PER_CLUSTER) zazez_cpu_spin_forever(0x07000300);
  g_lp_counted[cpu] = 1;
  uint32_t *shared = static_cast<uint32_t *>(zazez_port_phys_ptr(ZAZEZ_IMEM_CLUSTER_UP, 4));
  uint32_t level = 0;
  bool go_down = true;
  const bool cluster_down = g_lp_count[cl] == ZAZEZ_CPUS_PER_CLUSTER;
  if (((s >> 2) & 3) == 1) {
    // The system level needs both clusters fully counted. If one CPU is still up, this CPU does
    // not go down at all and falls through to the exit.
    if (g_lp_count[0] == ZAZEZ_CPUS_PER_CLUSTER && g_lp_count[1] == ZAZEZ_CPUS_PER_CLUSTER) {
      if (shared != nullptr) *shared &= ~(0x80000000u | (1u << cl));
      zazez_call_hook4();
      zazez_mon_power_level_report(2);
      level = 2;
    } else {
      go_down = false;
    }
  }
  if (go_down && (s & 3) == 1 && cluster_down) {
    if (shared != nullptr) *shared &= ~(1u << cl);
    // After a system-level decision the level stays 2, and only the cluster's bit is cleared here.
    if (level != 2) {
      zazez_mon_power_level_report(1);
      level = 1;
    }
  } else if (go_down && (s & 3) == 3 && cluster_down) {
    zazez_mon_power_level_report(4);
    level = 4;
  }
  bool collapsed = false;
  // The order matters: the snapshot check disables group 1 when it finds nothing, so it must run
  // only once the other conditions have passed.
  if (go_down && !zazez_cpu_wakeup_pending(level) && !zazez_gic_snapshot_pending()) {
    zazez_spin_unlock(&b->global.word);
    g_lp_state[cl] = level | (cpu << 16);
    // Levels 1, 2 and 4 were reported when they were chosen, which leaves level 0 to report here.
    if (level != 1 && level != 2 && level != 4) zazez_mon_power_level_report(0);
    const uint32_t r = zazez_cpu_wfi_power_down();
    // The final step released both locks itself; a lock this CPU no longer
    // holds is not released again.
    if (zazez_lock_held_by_me(&b->cluster[cl])) zazez_spin_unlock(&b->cluster[cl].word);
    if (r == 1) {
      if (zazez_lock_held_by_me(zazez_power_lock())) zazez_power_lock_release();
      // Tells the exit path that the power lock is no longer this CPU's to release.
      pm_held = false;
      zazez_dsb();
      zazez_port_wait_interrupt();
    }
    collapsed = true;
  } else {
    zazez_spin_unlock(&b->global.word);
    zazez_spin_unlock(&b->cluster[cl].word);
  }
  (void)collapsed;
  // Exit: back in service.
  zazez_spin_lock(&b->cluster[cl].word);
  zazez_spin_lock(&b->global.word);
  zazez_wdog_bark_cpu_route(0);
  zazez_target_idle_hook();
  --g_lp_count[cl];
  g_lp_counted[cpu] = 0;
  zazez_gic_redist_wake();
  // Does nothing if delivery was not withdrawn on entry, because the CPU's bit is then still set.
  zazez_int_cpu_delivery(cpu, 1);
  if (shared != nullptr) *shared |= 0x80000000u | (1u << cl);
  zazez_mon_power_level_report(3);
  zazez_spin_unlock(&b->global.word);
  // Recorded under the cluster lock: the cluster's other CPUs write it too.
  g_lp_state[cl] = (cpu << 16) | 3;
  zazez_spin_unlock(&b->cluster[cl].word);
  zazez_diag_pd_exit();
  if (pm_held) zazez_power_lock_release();
  return 3;
}

// Undoes the count for a CPU that did not pass through the exit path above. The per-CPU mark makes
// a repeated call harmless and keeps the unsigned count from wrapping below zero. The caller must
// hold the global power lock.
void zazez_lp_count_cpu_back(uint32_t cpu) {
  if (cpu >= ZAZEZ_NUM_CPUS || g_lp_counted[cpu] == 0) return;
  g_lp_counted[cpu] = 0;
  --g_lp_count[cpu / ZAZEZ_CPUS_PER_CLUSTER];
}

uint32_t zazez_psci_cpu_suspend_cb(uint32_t state, uint32_t param) {
  zazez_mon_power_bookkeeping(state, param);
  zazez_cpu_power_down(state);
  zazez_mon_power_bookkeeping(3, param);
  return 3;
}

void zazez_apcs_cluster_setup(uint32_t f) {
  g_apcs_flag = f;
  zazez_mon_set_cntfrq(zazez_port_mmio_read32(0x0B120000));
  if (zazez_late_boot_flag()) return;
  const uint64_t blocks[2] = {0x0B120000, 0x0B020000};
  for (uint64_t b : blocks) {
    zazez_port_mmio_write32(b + 0x04, 123);
    const uint64_t offs[] = {0x40, 0x44, 0x4C, 0x50, 0x54, 0x58};
    for (uint64_t o : offs) zazez_port_mmio_write32(b + o, 63);
    // Covers 14 registers, from 0x80 to 0xB4 in steps of 4.
    for (uint64_t o = 0x80; o <= 0xB4; o += 4) zazez_port_mmio_write32(b + o, 0);
  }
  zazez_port_mmio_write32(0x0B017000, 1);
  // 15 and 11 differ only in bit 2, so f decides that one bit.
  const uint32_t v = f != 0 ? 15 : 11;
  struct cluster_regs {
    uint64_t v_regs[4];
    uint64_t r63;
    uint64_t r7[5];
    uint64_t ctl;
  };
  const cluster_regs cls[2] = {
      {{0x0B188000, 0x0B198000, 0x0B1A8000, 0x0B1B8000}, 0x0B111000,
       {0x0B112C00, 0x0B189C00, 0x0B199C00, 0x0B1A9C00, 0x0B1B9C00}, 0x0B110000},
      {{0x0B088000, 0x0B098000, 0x0B0A8000, 0x0B0B8000}, 0x0B011000,
       {0x0B012C00, 0x0B089C00, 0x0B099C00, 0x0B0A9C00, 0x0B0B9C00}, 0x0B010000},
  };
  for (const cluster_regs &c : cls) {
    for (uint64_t r : c.v_regs) zazez_port_mmio_write32(r, v);
    zazez_port_mmio_write32(c.r63, 63);
    for (uint64_t r : c.r7) zazez_port_mmio_write32(r, 7);
    (void)zazez_port_mmio_read32(c.ctl);
    zazez_dsb();
    zazez_port_mmio_write32(c.ctl, 0);
  }
  zazez_port_mmio_write32(0x0B016040, 1);
  zazez_port_mmio_write32(0x0B116040, 1);
  zazez_port_mmio_write32(0x0B1D0030, 1);
  zazez_port_mmio_write32(0x0B1D2C00, 7);
  zazez_port_mmio_write32(0x0B010004, 0x86500001);
  zazez_port_mmio_write32(0x0B110004, 0x86500001);
  zazez_port_mmio_write32(0x0B01000C, 1);
  zazez_port_mmio_write32(0x0B11000C, 1);
}

// Only x2 is used, as the power-down state. The answer leaves through the monitor call, and the
// spin catches the CPU if that call returns.
void zazez_pd_entry_gate(uint64_t, uint64_t, uint64_t x2, uint64_t, uint64_t, uint64_t, uint64_t,
                         uint64_t) {
  const uint32_t result = zazez_cpu_power_down(static_cast<uint32_t>(x2));
  zazez_mon_call(ZAZEZ_MON_PD_ANSWER, result, 0, 0, 0);
  zazez_cpu_spin_forever(0x9);
}

namespace {

// A CPU_ON, or a CPU_SUSPEND that may power the CPU down, names the address
// at which the normal world continues: it must lie in normal-world memory,
// or the CPU would run secure memory in the normal world.
bool psci_entry_point_ok(const uint64_t record[8]) {
  // Masking to 16 bits makes the 32-bit and 64-bit forms of a call compare equal: 0x84000003 and
  // 0xC4000003 both give 3.
  const uint32_t fn = static_cast<uint32_t>(record[0]) & 0xFFFF;
  const bool names_entry = fn == 3 || (fn == 1 && (record[1] & (uint64_t{1} << 30)) != 0);
  return !names_entry || zazez_is_ns_range(record[2], 4);
}

}  // namespace

void zazez_psci_entry_gate(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3, uint64_t x4,
                           uint64_t x5, uint64_t x6, uint64_t x7) {
  // The handler reads its arguments from this record and writes its answer back into it.
  uint64_t record[8] = {x0, x1, x2, x3, x4, x5, x6, x7};
  zazez_diag_psci_entry();
  if (!psci_entry_point_ok(record)) {
    zazez_log(3, "(%x %lx)", 0x07000224u, static_cast<unsigned long>(record[2]));
    record[0] = static_cast<uint64_t>(ZAZEZ_PSCI_INVALID);
    // Word 7 still holds the caller's x7 and is sent on below as a resume address, so a refused
    // call has to clear it.
    record[7] = 0;
  } else {
    zazez_psci_smc_handler(record);
  }
  zazez_diag_psci_exit();
  if (record[0] != 0) {
    zazez_log(3, "(%x %lx)", 0x07000207u, static_cast<unsigned long>(record[0]));
  }
  // Word 7 is the resume address after a CPU_OFF that a CPU_ON ended.
  zazez_mon_call(ZAZEZ_MON_PSCI_ANSWER, record[0], 0, 0, 0, 0, 0, record[7]);
  zazez_cpu_spin_forever(0x33);
}

void zazez_power_off_gate(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                          uint64_t) {
  zazez_power_off();
}
