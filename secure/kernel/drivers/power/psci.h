// Power state coordination of the normal world's CPU_ON, CPU_OFF,
// CPU_SUSPEND and AFFINITY_INFO calls over a tree of power nodes (eight
// CPUs, two clusters, the interconnect at the root), each with its own lock,
// states and power sequencers.
#pragma once

#include <cstdint>

struct zazez_lock;

// The kernel's platform callbacks, in slot order.
struct zazez_psci_callbacks {
  uint32_t (*power_down)(uint32_t zero, uint16_t flags);       // 0: power the calling CPU down
  int32_t (*lock_init)(zazez_lock *lock);                       // 1
  int32_t (*lock)(uint32_t *word);                              // 2
  int32_t (*unlock)(uint32_t *word);                            // 3
  void *(*alloc)(uint64_t size);                                // 4
  void (*free)(void *p);                                        // 5
  uint64_t (*read_counter)();                                   // 6: CNTPCT for trace stamps
  uint32_t (*cluster_num)();                                    // 7
  uint32_t (*cpu_num)();                                        // 8
  uint64_t (*read_mpidr)();                                     // 9
  int32_t (*send_sgi)(uint32_t sgi, uint32_t target_mpidr);     // 10
  int32_t (*cpu_online)(uint32_t mpidr, uint32_t online);       // 11
  void (*wdog_route)(uint32_t flag);                            // 12
  void (*log)(uint32_t level, const char *format, ...);         // 13
};

// AFFINITY_INFO values.
constexpr uint32_t ZAZEZ_PSCI_ON = 0, ZAZEZ_PSCI_OFF = 1, ZAZEZ_PSCI_ON_PENDING = 2;
constexpr int64_t ZAZEZ_PSCI_NOT_SUPPORTED = -1, ZAZEZ_PSCI_INVALID = -2, ZAZEZ_PSCI_DENIED = -3,
                  ZAZEZ_PSCI_ALREADY_ON = -4, ZAZEZ_PSCI_ON_PENDING_ERR = -5, ZAZEZ_PSCI_INTERNAL = -6;
constexpr uint32_t ZAZEZ_PSCI_NODES = 11;
constexpr uint32_t ZAZEZ_PSCI_BARK_IRQ = 213;

int32_t zazez_psci_init(const zazez_psci_callbacks *callbacks);
// The call record: word 0 function id in, result out; words 1-3 arguments;
// word 7 the normal-world resume address after a CPU_OFF that returns.
int32_t zazez_psci_smc_handler(uint64_t record[8]);
int32_t zazez_psci_cpu_boot_notifier(uint32_t ignored, uint64_t *entry, uint64_t *context);

// Read-only views for the kernel's diagnostics and tests: a node's
// AFFINITY_INFO state, its current state id and its coordination entries.
struct zazez_psci_node_view {
  const char *name;
  uint32_t state;
  uint16_t current;
  uint32_t flags;
};
bool zazez_psci_node(uint32_t id, zazez_psci_node_view *out);
uint32_t zazez_psci_bark_mask();
// Trace ring entry and the global ring's counter.
struct zazez_psci_trace {
  uint64_t stamp;
  uint32_t event;
  uint16_t node;
  uint16_t state;
};
uint32_t zazez_psci_trace_count();
zazez_psci_trace zazez_psci_trace_at(uint32_t index);
// Forgets the tree (a fresh boot).
void zazez_psci_reset();
