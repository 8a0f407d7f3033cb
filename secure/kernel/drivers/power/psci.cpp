/*
 * Implements the PSCI power calls over a tree of eight CPUs, two clusters and a root. setup builds
 * the tree from a constant table, marks the boot CPU as running and only then lets the SMC handler
 * accept calls. Each request walks from a CPU towards the root: every node's lock is taken before
 * its parent's, and each child records in its parent how deep a state it permits. Parents are
 * powered before their children, and a failure undoes the steps already taken. A started or
 * resumed CPU comes back through zazez_psci_cpu_boot_notifier, which completes the pending walk.
 */
#include "secure/kernel/drivers/power/psci.h"

#include <cstring>
#include <initializer_list>

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/timer.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/drivers/power/pwrseq.h"
#include "secure/kernel/port/port.h"

namespace {

// One low-power state of a node. The id is the value a request carries, not the table position,
// and coordination is the deepest parent state id that the node permits while it is in this state.
struct state_rec {
  uint16_t id;
  uint16_t coordination;
  uint16_t entry_flags;
  uint16_t pd_flags;
};

struct node;

// The walks test these pointers before calling, so a null entry means that the node has nothing to
// do at that step.
struct node_ops {
  int32_t (*init)(node *);
  int32_t (*power_on)(node *, uint32_t type, uint64_t target);
  int32_t (*on_finish)(node *, uint32_t type, uint64_t mpidr);
  int32_t (*enter)(node *, uint32_t context, const state_rec *, uint64_t mpidr);
  int32_t (*exit)(node *, uint32_t context, const state_rec *);
  int32_t (*wake)(node *, uint32_t context, const state_rec *);
};

struct node {
  // Static part.
  const char *name;
  const char *parent_name;
  const node_ops *ops;
  const state_rec *states;
  uint8_t state_count;
  // Positions in the states table, not state ids: a CPU's off_index 2 selects the entry with id 3.
  uint8_t off_index;
  uint8_t active_index;
  // Where this node's state id sits in the power_state argument of a suspend request.
  uint8_t shift, width;
  // Slot in the parent's children and coord arrays; it must be unique and below the parent's child
  // count, or setup fails.
  uint8_t child_index;
  // Must equal the node's position in g_nodes, because the trace rings, the bark mask and
  // zazez_psci_node all index by it.
  uint8_t id;
  uint8_t is_cpu;
  uint64_t mpidr;
  uint64_t block_offset;
  // Run-time part.
  HAL_pwrseq_instance *seq[4];
  uint32_t seq_count;
  uint64_t regs;
  zazez_lock *lock;
  // One claim per child, written by set_child_entry under this node's lock. This node may enter a
  // state only if no claim is below that state's id.
  uint16_t *coord;
  // Where a CPU resumes, and the value handed to it there; set by a power-on or a power-down
  // suspend.
  uint64_t entry, context;
  uint32_t state;
  // State id in force or being entered; 0 means running, and the wake-up walk stops climbing at
  // such a node.
  uint16_t current;
  uint32_t flags;
  node *parent;
  node **children;
  uint32_t child_count;
};

// Set on every node by setup and cleared when its first power-on completes. It selects the full
// hardware power-up; later starts of a CPU need only an interrupt.
constexpr uint32_t kCold = 1;
constexpr uint32_t kCtxSuspend = 3, kCtxOff = 6;

// CPU states 3 and 4 both permit cluster state 5, while state 1 permits nothing deeper than
// cluster state 1.
const state_rec kCpuStates[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {3, 5, 1, 0}, {4, 5, 1, 0}};
// Cluster state 5 permits root state 3, but state 4 permits only root state 1.
const state_rec kClusterStates[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {3, 0, 0, 0}, {4, 1, 1, 3}, {5, 3, 1, 1}};
const state_rec kRootStates[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {3, 0, 0, 0}};

zazez_psci_callbacks g_cb{};
node g_nodes[ZAZEZ_PSCI_NODES];
node *g_mpidr_table[8] = {};
uint32_t g_mpidr_count = 0;
// One bit per PSCI function number; a set bit makes feature_check refuse the function.
uint64_t g_disabled = 0;
bool g_ready = false;

zazez_psci_trace g_ring[128] = {};
// Runs on past 128; the slot is the count modulo the ring size.
uint32_t g_ring_count = 0;
zazez_lock g_ring_lock{};
zazez_psci_trace g_node_ring[ZAZEZ_PSCI_NODES][4] = {};
uint32_t g_node_ring_count[ZAZEZ_PSCI_NODES] = {};
uint32_t g_bark_mask = 0;
zazez_lock g_bark_lock{};

uint32_t rd(uint64_t a) { return zazez_port_mmio_read32(a); }
void wr(uint64_t a, uint32_t v) {
  zazez_port_mmio_write32(a, v);
  // Keeps register writes in program order, which the power-up sequences depend on.
  zazez_dmb();
}

void lock(node *n) { g_cb.lock(&n->lock->word); }
void unlock(node *n) { g_cb.unlock(&n->lock->word); }

void trace(node *n, uint32_t event, uint16_t state_id) {
  const uint64_t stamp = g_cb.read_counter != nullptr ? g_cb.read_counter() : 0;
  g_cb.lock(&g_ring_lock.word);
  zazez_psci_trace &e = g_ring[g_ring_count++ % 128];
  // The lock covers only the claim of a slot, so it is held briefly; the fields are filled in
  // afterwards and the stamp is stored last with release ordering.
  g_cb.unlock(&g_ring_lock.word);
  e.event = event;
  e.node = n != nullptr ? n->id : 0xFFFF;
  e.state = state_id;
  __atomic_store_n(&e.stamp, stamp, __ATOMIC_RELEASE);
  if (n != nullptr) {
    // The per-node ring takes no lock of its own because callers passing a node already hold that
    // node's lock.
    zazez_psci_trace &o = g_node_ring[n->id][g_node_ring_count[n->id]++ % 4];
    o = zazez_psci_trace{stamp, event, n->id, state_id};
  }
}

const state_rec *find_state(const node *n, uint16_t id) {
  for (uint32_t i = 0; i < n->state_count; ++i) {
    if (n->states[i].id == id) return &n->states[i];
  }
  return nullptr;
}

// An unknown state id gives 0, the claim that permits the parent nothing but running.
uint16_t coord_of(const node *n, uint16_t id) {
  const state_rec *s = find_state(n, id);
  return s != nullptr ? s->coordination : 0;
}

// The caller must hold the parent's lock. Null arguments are accepted, so walks can call it for a
// leaf that has no child.
void set_child_entry(node *parent, const node *child, uint16_t coordination) {
  if (parent != nullptr && parent->coord != nullptr && child != nullptr) parent->coord[child->child_index] = coordination;
}

// Programs a state on the node's sequencers and its power-mode registers.
int32_t program_state(node *n, uint16_t id) {
  // State 0 switches the sequencers off. If one refuses the mode, it is disabled and -1 tells the
  // caller to restore the active setting.
  for (uint32_t i = 0; i < n->seq_count; ++i) {
    if (id == 0) {
      HAL_pwrseq_Enable(n->seq[i], 0);
    } else if (HAL_pwrseq_SelectMode(n->seq[i], static_cast<uint8_t>(id)) != 0) {
      HAL_pwrseq_Enable(n->seq[i], 0);
      return -1;
    }
  }
  uint32_t word = 2, flag = 0;
  // Picks the power-mode word and the enable flag. State 3 is the one that depends on the node
  // kind: 4 for a CPU, 0 for a cluster.
  if (id == 4 || id == 5) {
    word = 6;
    flag = 1;
  } else if (id == 3) {
    word = n->is_cpu != 0 ? 4 : 0;
    flag = 1;
  } else if (id == 2) {
    word = 0;
    flag = 1;
  }
  // The root has no power-mode register of its own: its block offset is 0
  // and the word would land in the interrupt controller's distributor.
  if (n->block_offset == 0) return 0;
  wr(n->regs + (n->is_cpu != 0 ? 0x64 : 0x210), word);
  if (n->is_cpu != 0) wr(n->regs + 0x90, (rd(n->regs + 0x90) & 0x7FEu) | flag);
  return 0;
}

// Goes back to the running configuration. The mode word and the flag are written again after
// program_state, so they are restored even if a sequencer refused the mode.
void restore_active(node *n) {
  program_state(n, n->states[n->active_index].id);
  if (n->block_offset == 0) return;
  wr(n->regs + (n->is_cpu != 0 ? 0x64 : 0x210), 2);
  if (n->is_cpu != 0) wr(n->regs + 0x90, rd(n->regs + 0x90) & 0x7FEu);
}

node *node_of_mpidr(uint64_t mpidr) {
  const int32_t aff0 = static_cast<int8_t>(mpidr & 0xFF);
  const uint32_t aff1 = static_cast<uint32_t>((mpidr >> 8) & 0xFF);
  // The low affinity byte is sign-extended, so 0xFF in cluster 0 gives -1 and is refused. MPIDR
  // 0x102 gives 4 * 1 + 2 = 6, which is C6.
  const int64_t index = 4 * int64_t{aff1} + aff0;
  if (index < 0 || index >= static_cast<int64_t>(g_mpidr_count)) return nullptr;
  return g_mpidr_table[index];
}

void wait_bit29(uint64_t a, uint32_t want) {
  // There is no time limit: the CPU stays here until the hardware changes the bit.
  while (((rd(a) >> 29) & 1) != want) {
  }
}

// ---- Watchdog bark routing ----------------------------------------------------

uint32_t bark_targets() {
  uint32_t t = 0;
  HAL_gic_GetTargets(ZAZEZ_PSCI_BARK_IRQ, &t);
  return t;
}

void bark_add(uint32_t cpu) {
  g_cb.lock(&g_bark_lock.word);
  // A CPU already in the mask is skipped; otherwise the routing and the mask change together under
  // the lock so that they stay in step.
  if ((g_bark_mask & (1u << cpu)) == 0) {
    HAL_gic_SetTargets(ZAZEZ_PSCI_BARK_IRQ, bark_targets() | (1u << cpu));
    g_bark_mask |= 1u << cpu;
  }
  g_cb.unlock(&g_bark_lock.word);
}

void bark_remove(uint32_t cpu) {
  g_cb.lock(&g_bark_lock.word);
  // Clearing the lowest set bit leaves something only if two or more CPUs are routed: 0x6 & 0x5 is
  // 0x4, but 0x4 & 0x3 is 0.
  const bool several = (g_bark_mask & (g_bark_mask - 1)) != 0;
  bool clear = several;
  if (!several) {
    // The last routed CPU keeps the interrupt unless it is off. In that case a running CPU is
    // looked for and added before this one is removed, so the target list does not pass through
    // empty when one is found.
    if (g_nodes[cpu].state == ZAZEZ_PSCI_OFF) {
      for (uint32_t i = 0; i < ZAZEZ_PSCI_NODES; ++i) {
        if (g_nodes[i].is_cpu != 0 && g_nodes[i].state == ZAZEZ_PSCI_ON && (g_bark_mask & (1u << i)) == 0) {
          HAL_gic_SetTargets(ZAZEZ_PSCI_BARK_IRQ, bark_targets() | (1u << i));
          g_bark_mask |= 1u << i;
          break;
        }
      }
      clear = true;
    }
  }
  if (clear) {
    HAL_gic_SetTargets(ZAZEZ_PSCI_BARK_IRQ, bark_targets() & ~(1u << cpu));
    g_bark_mask &= ~(1u << cpu);
  }
  g_cb.unlock(&g_bark_lock.word);
}

// ---- CPU and cluster operations -------------------------------------------------

int32_t op_zero(node *) { return 0; }
int32_t op_on_finish_none(node *, uint32_t, uint64_t) { return 0; }

int32_t cpu_power_on(node *n, uint32_t type, uint64_t target) {
  const uint64_t b = n->regs;
  // A CPU that has run before is woken by SGI 8. For type 1 the request bit that cpu_enter set on
  // the way off is then cleared, and the code waits for the hardware to drop it.
  if ((n->flags & kCold) == 0) {
    g_cb.send_sgi(8, static_cast<uint32_t>(target));
    if (type == 1) {
      wr(b + 0x04, rd(b + 0x04) & 0x6FFu);
      wait_bit29(b + 0x04, 0);
    }
    return 0;
  }
  node *cl = n->parent;
  // Both tested bits are set in 0x14100203, the last value cluster_power_on writes to this
  // register. If the cluster's sequencer is still busy, the code waits for it to go idle before
  // starting the CPU.
  if (cl != nullptr && (rd(cl->regs + 0x14) & ((1u << 28) | (1u << 9))) == ((1u << 28) | (1u << 9)) &&
      cl->seq_count != 0 && HAL_pwrseq_ReadBusy(cl->seq[0]->regs) != 0) {
    wr(0x0B1D1208, rd(0x0B1D1208) | 1);
    wr(cl->regs + 0x218, rd(cl->regs + 0x218) & ~0x10u);
    while (HAL_pwrseq_ReadBusy(cl->seq[0]->regs) != 0) zazez_busywait_us(2);
  }
  wr(b + 0x04, 0x33);
  wr(b + 0x14, 0x10000001);
  // The values are successive stages, so their order and the 2 microsecond pause after each must
  // be kept.
  for (uint32_t v : {0x31u, 0x39u, 0x239u, 0x4239u, 0x239u, 0x238u, 0x208u, 0x288u}) {
    wr(b + 0x04, v);
    zazez_busywait_us(2);
  }
  wr(0x0B1D1208, rd(0x0B1D1208) & ~1u);
  return 0;
}

int32_t cpu_enter(node *n, uint32_t context, const state_rec *s, uint64_t mpidr) {
  // State 4 takes the CPU out of service and moves the watchdog bark elsewhere. CPU_OFF uses state
  // 3 and so skips this; cpu_off reports the CPU offline itself.
  if (s->id == 4) {
    g_cb.cpu_online(static_cast<uint32_t>(mpidr), 0);
    bark_remove(n->id);
  } else if (s->id != 0 && s->id != 1 && s->id != 3) {
    return -2;
  }
  // Only the off path raises bit 29 and waits for it to read back as set; cpu_exit, or the next
  // cpu_power_on, lowers it again.
  if (context == kCtxOff) {
    wr(n->regs + 0x04, (rd(n->regs + 0x04) & 0x6FFu) | (1u << 29));
    wait_bit29(n->regs + 0x04, 1);
  }
  return 0;
}

// Mirror of cpu_enter, used to undo an entry that failed later on.
int32_t cpu_exit(node *n, uint32_t context, const state_rec *s) {
  if (s->id == 4) {
    g_cb.cpu_online(static_cast<uint32_t>(n->mpidr), 1);
    bark_add(n->id);
  }
  if (context == kCtxOff) {
    wr(n->regs + 0x04, rd(n->regs + 0x04) & 0x6FFu);
    wait_bit29(n->regs + 0x04, 0);
  }
  return 0;
}

// Needs no bit 29 handling, unlike cpu_exit, because a suspend never set it.
int32_t cpu_wake(node *n, uint32_t, const state_rec *s) {
  if (s->id == 4) {
    g_cb.cpu_online(static_cast<uint32_t>(n->mpidr), 1);
    bark_add(n->id);
  }
  return 0;
}

int32_t cluster_power_on(node *n, uint32_t, uint64_t) {
  // A cluster that has already been brought up once needs no sequence on later starts.
  if ((n->flags & kCold) == 0) return 0;
  const uint64_t b = n->regs;
  struct step {
    uint64_t off;
    uint32_t value;
    uint32_t wait_us;  // 0: no wait
  };
  // Ordered register writes with their settling times, 71 microseconds in all. Reordering or
  // merging rows changes the power-up.
  const step seq[] = {{0x14, 0x0010f700, 2}, {0x14, 0x0410f700, 2}, {0x0c, 0x00400000, 2},
                      {0x14, 0x04103700, 0}, {0x14, 0x04103703, 4}, {0x14, 0x04101703, 4},
                      {0x14, 0x04101783, 1}, {0x14, 0x04101703, 0}, {0x58, 1, 0},
                      {0x14, 0x04101603, 2}, {0x0c, 0, 0},          {0x14, 0x04100203, 54},
                      {0x14, 0x14100203, 0}, {0x58, 3, 0}};
  for (const step &s : seq) {
    wr(b + s.off, s.value);
    if (s.wait_us != 0) zazez_busywait_us(s.wait_us);
  }
  return 0;
}

int32_t cluster_enter(node *, uint32_t, const state_rec *s, uint64_t) {
  return s->id == 2 || s->id > 5 ? -2 : 0;
}
int32_t nothing3(node *, uint32_t, const state_rec *) { return 0; }

const node_ops kCpuOps = {op_zero, cpu_power_on, op_on_finish_none, cpu_enter, cpu_exit, cpu_wake};
const node_ops kClusterOps = {op_zero, cluster_power_on, op_on_finish_none, cluster_enter, nothing3, nothing3};
const node_ops kRootOps = {op_zero, nullptr, nullptr, nullptr, nullptr, nullptr};

#define CPU(NAME, PARENT, IDX, ID, MPIDR, OFF)                                                 \
  node {                                                                                       \
    NAME, PARENT, &kCpuOps, kCpuStates, 4, 2, 1, 0, 4, IDX, ID, 1, MPIDR, OFF, {}, 0, 0,       \
        nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, 0                                   \
  }
#define GROUP(NAME, PARENT, OPS, STATES, COUNT, OFFI, SHIFT, IDX, ID, OFF)                     \
  node {                                                                                       \
    NAME, PARENT, OPS, STATES, COUNT, OFFI, 1, SHIFT, 4, IDX, ID, 0, 0, OFF, {}, 0, 0,          \
        nullptr, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, 0                                   \
  }
// Rows must stay in id order. The shifts 0, 4 and 8 give CPU, cluster and root one hex digit each
// of a suspend request, lowest digit first.
const node kTopology[ZAZEZ_PSCI_NODES] = {
    CPU("C0", "CL0", 0, 0, 0x000, 0x188000), CPU("C1", "CL0", 1, 1, 0x001, 0x198000),
    CPU("C2", "CL0", 2, 2, 0x002, 0x1a8000), CPU("C3", "CL0", 3, 3, 0x003, 0x1b8000),
    CPU("C4", "CL1", 0, 4, 0x100, 0x088000), CPU("C5", "CL1", 1, 5, 0x101, 0x098000),
    CPU("C6", "CL1", 2, 6, 0x102, 0x0a8000), CPU("C7", "CL1", 3, 7, 0x103, 0x0b8000),
    GROUP("CL0", "CCI", &kClusterOps, kClusterStates, 5, 4, 4, 0, 8, 0x111000),
    GROUP("CL1", "CCI", &kClusterOps, kClusterStates, 5, 4, 4, 1, 9, 0x011000),
    GROUP("CCI", nullptr, &kRootOps, kRootStates, 3, 2, 8, 0, 10, 0),
};
#undef CPU
#undef GROUP

// ---- Walks ------------------------------------------------------------------------

int32_t wakeup_walk(node *n, node *child, uint32_t type, uint64_t mpidr);

// Marks nodes as pending from the CPU upwards and powers them on the way back, so a cluster is up
// before its CPU. With do_power_on false, as for the boot CPU, only the bookkeeping changes.
int32_t power_on_walk(node *n, node *child, bool do_power_on, uint64_t target, uint64_t entry, uint64_t context) {
  lock(n);
  if (child != nullptr) set_child_entry(n, child, coord_of(child, child->current));
  int32_t rc = 0;
  if (n->is_cpu != 0 && n->state != ZAZEZ_PSCI_OFF) {
    // These are the PSCI codes for a start already pending (-5) and a CPU already on (-4).
    rc = n->state == ZAZEZ_PSCI_ON_PENDING ? -5 : -4;
  } else if (n->state == ZAZEZ_PSCI_ON) {
    // The group is on but in a low-power state, so it has to be woken first. wakeup_walk takes
    // this node's lock itself, hence the release around the call.
    if (n->current != 0) {
      unlock(n);
      rc = wakeup_walk(n, child, 3, target);
      lock(n);
    }
  } else if (n->state == ZAZEZ_PSCI_OFF) {
    n->state = ZAZEZ_PSCI_ON_PENDING;
    n->current = 0;
    if (n->parent != nullptr) rc = power_on_walk(n->parent, n, do_power_on, target, entry, context);
    if (rc == 0 && do_power_on) {
      if (n->is_cpu != 0) {
        // Stored before the hardware is started, because the new CPU fetches them in
        // zazez_psci_cpu_boot_notifier.
        n->entry = entry;
        n->context = context;
      }
      if (n->ops->power_on != nullptr) rc = n->ops->power_on(n, 1, target);
    }
  }
  unlock(n);
  return rc;
}

// Runs on the CPU that has just started and completes what power_on_walk left pending, parents
// first. The climb ends at the first node that is not pending, such as a cluster another CPU
// already brought up.
int32_t on_finish_walk(node *n, uint32_t type, uint64_t mpidr) {
  lock(n);
  if (n->state == ZAZEZ_PSCI_ON_PENDING) {
    if (n->parent != nullptr) {
      const int32_t rc = on_finish_walk(n->parent, type, mpidr);
      if (rc != 0) {
        unlock(n);
        return rc;
      }
    }
    if (n->ops->on_finish != nullptr) n->ops->on_finish(n, type, mpidr);
    trace(n, 0x302, 0);
    n->state = ZAZEZ_PSCI_ON;
    // From here on, power_on takes the warm path for this node.
    n->flags &= ~kCold;
    n->current = 0;
    restore_active(n);
    // The boot CPU passes type 0 and so is not reported online here.
    if (type == 1 && n->is_cpu != 0) g_cb.cpu_online(static_cast<uint32_t>(mpidr), 1);
  }
  unlock(n);
  return 0;
}

int32_t wakeup_walk(node *n, node *child, uint32_t type, uint64_t mpidr) {
  lock(n);
  // The child is running again, so its claim drops to 0 and the parent can no longer pass the
  // depth check for a low-power state.
  if (child != nullptr) set_child_entry(n, child, 0);
  int32_t rc = 0;
  // A node that is already running ends the climb; otherwise parents are woken before this node.
  if (n->current != 0) {
    if (n->parent != nullptr) rc = wakeup_walk(n->parent, n, type, mpidr);
    const state_rec *s = find_state(n, n->current);
    if (s == nullptr) {
      g_cb.log(0, "PSCI: Invalid power state upon wakeup (%u)", static_cast<unsigned>(n->current));
      rc = -6;
    } else if (rc == 0) {
      if (n->ops->wake != nullptr) n->ops->wake(n, type, s);
      n->current = 0;
      trace(n, type == 4 ? 0x103 : 0x102, s->id);
      restore_active(n);
    }
  }
  unlock(n);
  return rc;
}

// Undoes entries from just below stop down to n, parents first. The stop node itself is not
// exited; it only loses the child's claim.
void unwind(node *n, node *child, node *stop, uint32_t context) {
  lock(n);
  if (n != stop) {
    if (n->parent != nullptr) unwind(n->parent, n, stop, context);
    const state_rec *s = find_state(n, n->current);
    if (s != nullptr && n->ops->exit != nullptr) n->ops->exit(n, context, s);
    if (context == kCtxOff) n->state = ZAZEZ_PSCI_ON;
    n->current = 0;
  }
  set_child_entry(n, child, 0);
  unlock(n);
}

void low_power(uint16_t entry_flags, uint16_t pd_flags) {
  // One node with bit 0 set in its entry flags is enough to choose the power-down callback;
  // otherwise the CPU waits for an interrupt after a barrier completes its earlier memory
  // accesses.
  if ((entry_flags & 1) != 0) {
    g_cb.power_down(0, pd_flags);
  } else {
    zazez_dsb();
    zazez_port_wait_interrupt();
  }
}

// First locks and checks nodes from the CPU up to the requested level, then programs them from the
// top down. For 0x42000354 the level is 2 and bit 30 marks a power-down; the CPU takes state 4,
// the cluster 5 and the root 3.
int64_t cpu_suspend(uint64_t power_state, uint64_t entry, uint64_t context) {
  const uint64_t mpidr = g_cb.read_mpidr();
  node *cpu = node_of_mpidr(mpidr);
  if (cpu == nullptr) return ZAZEZ_PSCI_INTERNAL;
  const uint32_t level = static_cast<uint32_t>((power_state >> 24) & 0xF);
  const bool pd = ((power_state >> 30) & 1) != 0;
  node *path[8] = {};
  uint32_t n = 0;
  int64_t rc = 0;
  node *cur = cpu;
  for (uint32_t l = 0;; ++l) {
    if (cur == nullptr || n >= 8) {
      rc = ZAZEZ_PSCI_INVALID;
      break;
    }
    lock(cur);
    path[n++] = cur;
    cur->current = static_cast<uint16_t>((power_state >> cur->shift) & ((1u << cur->width) - 1));
    if (cur->child_count != 0 && n >= 2) {
      set_child_entry(cur, path[n - 2], coord_of(path[n - 2], path[n - 2]->current));
      for (uint32_t c = 0; c < cur->child_count; ++c) {
        // Another child permits less than this request needs. With one CPU of the cluster running,
        // its claim is 0 and cluster state 5 is denied.
        if (cur->coord[c] < cur->current) rc = ZAZEZ_PSCI_DENIED;
      }
    }
    if (l == level) {
      // The node above the requested level is not entered, but it must learn the new claim so that
      // a later, deeper request from a sibling counts it.
      if (cur->parent != nullptr) {
        lock(cur->parent);
        set_child_entry(cur->parent, cur, coord_of(cur, cur->current));
        unlock(cur->parent);
      }
      break;
    }
    if (cur->parent == nullptr) {
      rc = ZAZEZ_PSCI_INVALID;
      break;
    }
    if (rc != 0) break;
    cur = cur->parent;
  }
  uint16_t acc_entry = 0, acc_pd = 0;
  node *top = n != 0 ? path[n - 1] : nullptr;
  if (rc != 0 && top != nullptr && top->parent != nullptr) {
    // A refused request leaves no claim of the top node in its parent.
    lock(top->parent);
    set_child_entry(top->parent, top, 0);
    unlock(top->parent);
  }
  // Each node is programmed and unlocked in turn. After a refusal the same loop only clears the
  // current states and child claims and releases the locks.
  for (uint32_t i = n; i-- > 0;) {
    node *x = path[i];
    if (rc == 0) {
      const state_rec *s = find_state(x, x->current);
      if (s == nullptr) {
        rc = ZAZEZ_PSCI_INVALID;
      } else {
        // Flags gather over the whole path, so low_power sees what any entered level requires.
        acc_entry |= s->entry_flags;
        acc_pd |= s->pd_flags;
        if (program_state(x, s->id) != 0) {
          restore_active(x);
          rc = ZAZEZ_PSCI_INVALID;
        }
        trace(x, 0x100, s->id);
        if (rc == 0 && x->ops->enter != nullptr) rc = x->ops->enter(x, kCtxSuspend, s, mpidr);
        // A plain standby resumes after the wait instruction and needs no entry point.
        if (rc == 0 && x->is_cpu != 0 && pd) {
          x->entry = entry;
          x->context = context;
        }
      }
      if (rc != 0) {
        if (top->parent != nullptr) {
          lock(top->parent);
          set_child_entry(top->parent, top, 0);
          unlock(top->parent);
        }
        if (i + 1 < n) {
          unwind(path[i + 1], x, top, kCtxSuspend);
          trace(x, 0x101, x->current);
        }
        if (s != nullptr && x->ops->exit != nullptr) x->ops->exit(x, kCtxSuspend, s);
      }
    }
    if (rc != 0) {
      x->current = 0;
      if (i > 0) set_child_entry(x, path[i - 1], 0);
    }
    unlock(x);
  }
  if (rc != 0) return rc;
  low_power(acc_entry, acc_pd);
  // Reached when low_power returns; a CPU that restarts through the boot path does the same walk
  // from zazez_psci_cpu_boot_notifier.
  const int32_t w = wakeup_walk(cpu, nullptr, pd ? 4 : 3, mpidr);
  if (w != 0) {
    g_cb.log(0, "PSCI: Error in wakeup from suspend (context: %u)(code: %d)", 3u, static_cast<int>(w));
  }
  return w;
}

int32_t off_walk(node *n, node *child, uint16_t *acc_entry, uint16_t *acc_pd, uint64_t mpidr) {
  lock(n);
  if (n->child_count != 0) {
    set_child_entry(n, child, coord_of(child, child->states[child->off_index].id));
    const uint16_t off_id = n->states[n->off_index].id;
    bool all = true;
    for (uint32_t c = 0; c < n->child_count; ++c) {
      const uint32_t st = __atomic_load_n(&n->children[c]->state, __ATOMIC_ACQUIRE);
      // A cluster goes off only if each CPU in it is off and claims at least 5, its off state.
      // Otherwise the walk ends here successfully and the cluster stays up.
      if (st != ZAZEZ_PSCI_OFF || n->coord[c] < off_id) all = false;
    }
    if (!all || n->state != ZAZEZ_PSCI_ON) {
      unlock(n);
      return 0;
    }
  }
  const state_rec *off = &n->states[n->off_index];
  // Published before the climb, because the parent's check reads this state to decide whether it
  // can go off too.
  __atomic_store_n(&n->state, ZAZEZ_PSCI_OFF, __ATOMIC_RELEASE);
  n->current = off->id;
  int32_t rc = 0;
  bool parent_failed = false;
  if (n->parent != nullptr) {
    rc = off_walk(n->parent, n, acc_entry, acc_pd, mpidr);
    // A parent that failed has already undone its own levels, so this node must not unwind them
    // again.
    parent_failed = rc != 0;
  }
  if (rc == 0) {
    *acc_entry |= off->entry_flags;
    *acc_pd |= off->pd_flags;
    if (n->ops->enter != nullptr) rc = n->ops->enter(n, kCtxOff, off, mpidr);
    if (rc == 0 && program_state(n, off->id) != 0) {
      restore_active(n);
      rc = -2;
    }
    trace(n, 0x200, off->id);
  }
  if (rc != 0) {
    __atomic_store_n(&n->state, ZAZEZ_PSCI_ON, __ATOMIC_RELEASE);
    n->current = 0;
    if (!parent_failed) {
      node *up = n->parent;
      while (up != nullptr && up->state == ZAZEZ_PSCI_OFF) up = up->parent;
      // Finds the first ancestor that did not go off and unwinds the levels in between; if the
      // direct parent stayed up, there is nothing to unwind.
      if (n->parent != nullptr && n->parent != up) unwind(n->parent, n, up, kCtxOff);
      trace(n, 0x201, off->id);
      if (n->ops->exit != nullptr) n->ops->exit(n, kCtxOff, off);
    }
    if (child != nullptr) set_child_entry(n, child, 0);
  }
  unlock(n);
  return rc;
}

int64_t cpu_off(uint64_t *word7) {
  const uint64_t mpidr = g_cb.read_mpidr();
  node *cpu = node_of_mpidr(mpidr);
  if (cpu == nullptr) return ZAZEZ_PSCI_DENIED;
  uint16_t acc_entry = 0, acc_pd = 0;
  // A non-null child is needed only for group nodes, so the walk can start at the CPU with null.
  const int32_t rc = off_walk(cpu, nullptr, &acc_entry, &acc_pd, mpidr);
  if (rc != 0) {
    g_cb.log(0, "PSCI: Wrapper Error (context: %u) (code: %d)", 6u, static_cast<int>(rc));
    return ZAZEZ_PSCI_DENIED;
  }
  // The off state of a CPU has id 3, which cpu_enter lets through without reporting, so the CPU is
  // reported offline here once the walk has succeeded.
  g_cb.cpu_online(static_cast<uint32_t>(mpidr), 0);
  low_power(acc_entry, acc_pd);
  // Back only when a CPU_ON woke this CPU again.
  const int32_t fin = on_finish_walk(cpu, 1, mpidr);
  if (fin != 0) {
    g_cb.log(0, "PSCI: Error from ON handler (context: %u) (code: %d)", 6u, static_cast<int>(fin));
    return fin;
  }
  *word7 = cpu->entry;
  return static_cast<int64_t>(cpu->context);
}

int64_t feature_check(uint32_t id) {
  const uint32_t num = id & 0xFFFF;
  // Function 11, for example, tests bit 11, which setup sets, and is refused.
  if (((g_disabled >> (num % 64)) & 1) != 0) return -1;
  switch (num) {
    case 0:
    case 2:
    case 10:
      // These functions exist only in the 32-bit calling convention; the mask in the cases below
      // ignores bit 30 and so accepts both conventions.
      return (id >> 16) == 0x8400 ? 0 : -1;
    case 3:
    case 4:
      return (id & 0xBFFF0000u) == 0x84000000u ? 0 : -1;
    case 1:
      // As a feature reply, 3 announces the extended power_state format and OS-initiated mode.
      return (id & 0xBFFF0000u) == 0x84000000u ? 3 : -1;
    default:
      return -1;
  }
}

// Post-order walk over the tree from a node.
template <typename F>
int32_t post_order(node *n, F f) {
  // Children come before their parent, and the first non-zero result stops the walk.
  for (uint32_t c = 0; c < n->child_count; ++c) {
    const int32_t rc = post_order(n->children[c], f);
    if (rc != 0) return rc;
  }
  return f(n);
}

int32_t setup() {
  std::memcpy(g_nodes, kTopology, sizeof(g_nodes));
  g_disabled = (uint64_t{1} << 11) | (uint64_t{1} << 12) | (uint64_t{1} << 32);
  node *root = nullptr;
  // Links nodes by parent name and counts children; exactly one node may have no parent.
  for (node &n : g_nodes) {
    if (n.parent_name == nullptr || n.parent_name[0] == 0) {
      if (root != nullptr) {
        g_cb.log(0, "PSCI: Setting nodes parents failed");
        g_cb.log(0, "PSCI: Setting up topology failed");
        return -1;
      }
      root = &n;
      continue;
    }
    for (node &p : g_nodes) {
      if (&p != &n && std::strcmp(p.name, n.parent_name) == 0) {
        n.parent = &p;
        ++p.child_count;
        break;
      }
    }
    if (n.parent == nullptr) {
      g_cb.log(0, "PSCI: Setting nodes parents failed");
      g_cb.log(0, "PSCI: Setting up topology failed");
      return -1;
    }
  }
  if (root == nullptr) {
    g_cb.log(0, "PSCI: Setting nodes parents failed");
    g_cb.log(0, "PSCI: Setting up topology failed");
    return -1;
  }
  // Child arrays can be sized only now that all the counts are final.
  for (node &n : g_nodes) {
    if (n.child_count == 0) continue;
    n.children = static_cast<node **>(g_cb.alloc(n.child_count * sizeof(node *)));
    if (n.children == nullptr) return -1;
    std::memset(n.children, 0, n.child_count * sizeof(node *));
  }
  for (node &n : g_nodes) {
    if (n.parent == nullptr) continue;
    if (n.child_index >= n.parent->child_count || n.parent->children[n.child_index] != nullptr) {
      g_cb.log(0, "PSCI: Setting nodes children failed");
      g_cb.log(0, "PSCI: Setting up topology failed");
      return -1;
    }
    n.parent->children[n.child_index] = &n;
  }
  const int32_t init_rc = post_order(root, [](node *n) -> int32_t {
    const uint32_t count = HAL_pwrseq_CountByName(n->name);
    // A node needs between one and four sequencers carrying its name, because seq holds four.
    if (count == 0 || count > 4 || HAL_pwrseq_FindByName(n->name, 4, n->seq) != count) return -1;
    n->seq_count = count;
    for (uint32_t i = 0; i < count; ++i) {
      if (HAL_pwrseq_Init(n->seq[i]) != 0) return -1;
    }
    n->regs = HAL_PWRSEQ_APCS_BASE + n->block_offset;
    if (n->lock == nullptr) {
      n->lock = static_cast<zazez_lock *>(g_cb.alloc(128));
      if (n->lock == nullptr || g_cb.lock_init(n->lock) != 0) return -1;
    }
    if (n->child_count != 0) {
      n->coord = static_cast<uint16_t *>(g_cb.alloc(2 * n->child_count));
      if (n->coord == nullptr) return -1;
      for (uint32_t c = 0; c < n->child_count; ++c) {
        const node *ch = n->children[c];
        // All nodes start as off, so each claim starts at the child's off value: 5 for CPUs and 3
        // for clusters.
        n->coord[c] = ch->states[ch->off_index].coordination;
      }
    }
    n->state = ZAZEZ_PSCI_OFF;
    n->current = n->states[n->off_index].id;
    n->flags |= kCold;
    return 0;
  });
  if (init_rc != 0) {
    g_cb.log(0, "PSCI: Topology nodes setup failed");
    return init_rc;
  }
  g_mpidr_count = 4 * 2 * 1;
  std::memset(g_mpidr_table, 0, sizeof(g_mpidr_table));
  for (node &n : g_nodes) {
    if (n.child_count != 0 || n.is_cpu == 0) continue;
    const uint64_t idx = 4 * ((n.mpidr >> 8) & 0xFF) + (n.mpidr & 0xFF);
    if (idx >= g_mpidr_count || g_mpidr_table[idx] != nullptr) {
      g_cb.log(0, "PSCI: MPIDR table failed");
      return -1;
    }
    g_mpidr_table[idx] = &n;
  }
  // Needed before the boot walk below, whose trace call already takes the ring lock.
  g_cb.lock_init(&g_ring_lock);
  g_cb.lock_init(&g_bark_lock);
  const uint64_t mpidr = g_cb.read_mpidr();
  node *boot = node_of_mpidr(mpidr);
  // The boot CPU is already running, so its path is moved to on without touching power_on, and
  // type 0 marks this special finish.
  if (boot == nullptr || power_on_walk(boot, nullptr, false, mpidr, 0, 0) != 0 ||
      on_finish_walk(boot, 0, mpidr) != 0) {
    g_cb.log(0, "PSCI: Internal Update failed");
    return -1;
  }
  const int32_t plat = post_order(root, [](node *n) -> int32_t { return n->ops->init != nullptr ? n->ops->init(n) : 0; });
  if (plat != 0) {
    g_cb.log(0, "PSCI: PSCI nodes' platform init failed");
    return plat;
  }
  // Set last, so the SMC handler refuses calls until the whole tree is usable.
  g_ready = true;
  return 0;
}

}  // namespace

int32_t zazez_psci_init(const zazez_psci_callbacks *callbacks) {
  if (callbacks == nullptr) return -1;
  // The table is copied, so the caller's structure need not outlive this call.
  g_cb = *callbacks;
  return setup();
}

int32_t zazez_psci_smc_handler(uint64_t record[8]) {
  if (record == nullptr) return -2;
  // Stays 0 for all calls except a CPU_OFF that returns: there it receives the new entry point,
  // while word 0 receives the context.
  record[7] = 0;
  const uint32_t id = static_cast<uint32_t>(record[0]);
  const int64_t check = feature_check(id);
  if (check < 0 || !g_ready) {
    // Refusals travel in word 0; the return value is negative only for a null record.
    record[0] = static_cast<uint64_t>(int64_t{-1});
    return 0;
  }
  int64_t result = -1;
  switch (id & 0xFFFF) {
    case 0:
      result = 0x00010000;
      break;
    case 1:
      result = cpu_suspend(static_cast<uint32_t>(record[1]), record[2], record[3]);
      break;
    case 2:
      result = cpu_off(&record[7]);
      break;
    case 3: {
      node *t = node_of_mpidr(record[1]);
      result = t == nullptr ? ZAZEZ_PSCI_INVALID : power_on_walk(t, nullptr, true, record[1], record[2], record[3]);
      break;
    }
    case 4: {
      node *t = node_of_mpidr(record[1]);
      // Climbs one parent per affinity level: level 1 from a CPU reports its cluster, and a level
      // beyond the root runs out of parents and is invalid.
      for (uint32_t l = static_cast<uint32_t>(record[2]); t != nullptr && l > 0; --l) t = t->parent;
      result = t == nullptr ? ZAZEZ_PSCI_INVALID : static_cast<int64_t>(__atomic_load_n(&t->state, __ATOMIC_ACQUIRE));
      break;
    }
    case 10:
      result = feature_check(static_cast<uint32_t>(record[1]));
      break;
    default:
      result = -1;
      break;
  }
  record[0] = static_cast<uint64_t>(result);
  return 0;
}

int32_t zazez_psci_cpu_boot_notifier(uint32_t, uint64_t *entry, uint64_t *context) {
  // The callback table is still empty if zazez_psci_init has not run, hence the direct register
  // read.
  const uint64_t mpidr = g_cb.read_mpidr != nullptr ? g_cb.read_mpidr() : zazez_read_mpidr();
  node *n = g_ready ? node_of_mpidr(mpidr) : nullptr;
  if (n == nullptr) {
    if (g_cb.log != nullptr) g_cb.log(0, "PSCI: Invalid MPIDR (%s)", "zazez_psci_cpu_boot_notifier");
    return -1;
  }
  if (entry == nullptr || context == nullptr) {
    g_cb.log(0, "PSCI: Invalid parameters");
    return -1;
  }
  *entry = n->entry;
  *context = n->context;
  const uint32_t st = __atomic_load_n(&n->state, __ATOMIC_ACQUIRE);
  if (st == ZAZEZ_PSCI_OFF) {
    // A CPU that nobody turned on: let the secure watchdog reset the device.
    trace(nullptr, 0x201, 0xdead);
    zazez_sec_wdog_set_times(20, 10);
    zazez_cpu_spin_forever(0x201);
  }
  // Pending means a CPU_ON started this CPU. The remaining case is a return from suspend, where
  // the node stayed on and only its low-power state must be left.
  if (st == ZAZEZ_PSCI_ON_PENDING) {
    const int32_t rc = on_finish_walk(n, 1, mpidr);
    if (rc != 0) {
      g_cb.log(0, "PSCI: Error from on handler (%d)", static_cast<int>(rc));
      return -1;
    }
  } else {
    const int32_t rc = wakeup_walk(n, nullptr, 3, mpidr);
    if (rc != 0) {
      g_cb.log(0, "PSCI: Error on wakeup from suspend (%d)", static_cast<int>(rc));
      return -1;
    }
  }
  return 0;
}

// A snapshot taken without the node's lock; only the state is read atomically, so the other fields
// may be from a different moment.
bool zazez_psci_node(uint32_t id, zazez_psci_node_view *out) {
  if (id >= ZAZEZ_PSCI_NODES || out == nullptr || !g_ready) return false;
  const node &n = g_nodes[id];
  out->name = n.name;
  out->state = __atomic_load_n(&n.state, __ATOMIC_ACQUIRE);
  out->current = n.current;
  out->flags = n.flags;
  return true;
}

uint32_t zazez_psci_bark_mask() { return g_bark_mask; }
uint32_t zazez_psci_trace_count() { return g_ring_count; }
// Old indexes wrap: 130 reads slot 2, which holds the newest entry written there.
zazez_psci_trace zazez_psci_trace_at(uint32_t index) { return g_ring[index % 128]; }

void zazez_psci_reset() {
  // Cleared before the tables, so calls are refused until setup has run again; the callbacks stay
  // recorded.
  g_ready = false;
  std::memset(g_nodes, 0, sizeof(g_nodes));
  std::memset(g_mpidr_table, 0, sizeof(g_mpidr_table));
  g_ring_count = 0;
  g_bark_mask = 0;
}
