// Secure interrupt management over the GICv2 controller: the handler table,
// controller set-up, FIQ dispatch, delivery routing and CPU power-down.
#pragma once

#include <cstdint>

// A handler is called with its context and returns the context for its next call.
using zazez_isr_fn = uint64_t (*)(uint64_t context);

struct zazez_int_config {
  uint8_t enabled;
  uint8_t edge;
  uint8_t secure;
  uint32_t priority;
  uint32_t targets;
};

struct zazez_isr_entry {
  uint32_t number;
  uint16_t flags;
  uint8_t registered_cpus;
  uint8_t enabled_cpus;
  zazez_isr_fn handler;
  uint64_t context;
  zazez_int_config *saved;
};

constexpr uint32_t ZAZEZ_ISR_MAX = 32;

// Registration flags.
constexpr uint32_t ZAZEZ_ISR_EDGE = 0x1;
constexpr uint32_t ZAZEZ_ISR_SAVE_CONFIG = 0x4000;
constexpr uint32_t ZAZEZ_ISR_MATCH = 0x8000;
constexpr uint32_t ZAZEZ_ISR_TO_NS_ON_UNREG = 0x10000000;
constexpr uint32_t ZAZEZ_ISR_CPU0_ONLY = 0x20000000;
constexpr uint32_t ZAZEZ_ISR_ALL_CPUS = 0x40000000;
constexpr uint32_t ZAZEZ_ISR_TABLE_ONLY = 0x80000000;

// Target kinds of zazez_int_configure.
constexpr uint32_t ZAZEZ_TARGET_THIS_CPU = 0;
constexpr uint32_t ZAZEZ_TARGET_ALL_CPUS = 1;
constexpr uint32_t ZAZEZ_TARGET_CPU0 = 2;

int32_t zazez_register_isr(uint32_t number, const char *name, zazez_isr_fn handler,
                           uint64_t context, uint32_t flags, uint32_t enable);
int32_t zazez_unregister_isr(uint32_t number, uint32_t flags);
void zazez_enable_int(uint32_t number);
void zazez_disable_int(uint32_t number);
void zazez_configure_int_local(uint32_t number, uint32_t target_kind, uint32_t flags, uint32_t enable);
void zazez_int_configure(uint32_t number, uint32_t target_kind, uint32_t flags, uint32_t enable);
zazez_int_config *zazez_int_save_config(uint32_t number);
void zazez_int_restore_config(uint32_t number, const zazez_int_config *cfg);
void zazez_int_get_config(uint32_t number, uint8_t *enabled, uint8_t *edge, uint8_t *secure, uint32_t *priority,
                          uint32_t *targets);
void zazez_int_set_config(uint32_t number, uint8_t enabled, uint8_t edge, uint8_t secure, uint32_t priority,
                          uint32_t targets);
void zazez_set_fiq_top_handler(void (*top)());
uint32_t zazez_gic_cpu_target(uint32_t cpu);
void zazez_int_cpu_delivery(uint32_t cpu, uint32_t on);
uint32_t zazez_isr_count();
const zazez_isr_entry *zazez_isr_find(uint32_t number);  // under no lock: for inspection

void zazez_isr_stats_add(uint32_t number, const char *name);
void zazez_isr_stats_remove(uint32_t number);
void zazez_isr_stats_count(uint32_t number);

void zazez_gic_init();
void zazez_register_named_isrs();
void zazez_gic_snapshot();
bool zazez_gic_snapshot_pending();
void zazez_gic_redist_wake();

void zazez_fiq_top();
void zazez_fiq_dispatch(uint32_t number);
void zazez_fiq_handler();
void zazez_irq_handler();
void zazez_set_irq_hook(void (*hook)());

int32_t zazez_psci_send_sgi(uint32_t irq, uint32_t cpu_code);
int32_t zazez_psci_int_delivery(uint32_t cpu_code, uint32_t on);
uint32_t zazez_cpu_power_down(uint32_t state);
// A CPU that lost power inside the power-down path comes back through the
// warm boot path instead of the exit steps: it leaves its cluster's
// low-power count there. Run with the global power lock held.
void zazez_lp_count_cpu_back(uint32_t cpu);
uint32_t zazez_psci_cpu_suspend_cb(uint32_t state, uint32_t param);
void zazez_apcs_cluster_setup(uint32_t flag);

// Entry gates registered with the monitor (run on the CPU's per-CPU context).
void zazez_pd_entry_gate(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3, uint64_t x4,
                         uint64_t x5, uint64_t x6, uint64_t x7);
void zazez_psci_entry_gate(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3, uint64_t x4,
                           uint64_t x5, uint64_t x6, uint64_t x7);
void zazez_power_off_gate(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3, uint64_t x4,
                          uint64_t x5, uint64_t x6, uint64_t x7);

// The interrupt-table lock (a spin lock taken with interrupts masked).
uint64_t zazez_int_table_lock();
void zazez_int_table_unlock(uint64_t saved);

// Per-CPU first-start flags of the controller set-up.
bool zazez_gic_cpu_started(uint32_t cpu);
