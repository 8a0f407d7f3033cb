/*
 * Arms a debug reset path at cold boot and, when the monitor enters that path, saves CPU, trace
 * and memory state into dump records supplied by the normal world before the final reset. Each CPU
 * that enters walks the same step table, whose rows say which CPUs run them. Near the end a CPU
 * may power up the next one and pass it the designation; the CPU still designated when its walk
 * ends performs the final reset, and the others halt. The boot CPU, the dump slots and the
 * hand-over flags are module state shared by these CPUs, so the boot check and the runner both set
 * up the topology first.
 */
#include "secure/kernel/drivers/power/sysdbg.h"

#include <cstring>
#include <initializer_list>

#include "secure/kernel/core/boot.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/drivers/dal/lowlevel.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/drivers/pmic/pmic_dbg.h"
#include "secure/kernel/drivers/pmic/spmi_bus.h"
#include "secure/kernel/drivers/power/hal_gic.h"
#include "secure/kernel/monitor/mon_debug.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr uint32_t kArmedWord = 0x5D1;
constexpr uint64_t kGccDebugCtrl = 0x01814000;
constexpr uint64_t kGccResetStatus = 0x01815008;
// Bounds the runner's walk. The table has 14 rows including the null row that ends it, so a longer
// table needs this raised past 16.
constexpr uint32_t kMaxRows = 16;

uint32_t rd(uint64_t a) { return zazez_port_mmio_read32(a); }
void wr(uint64_t a, uint32_t v) { zazez_port_mmio_write32(a, v); }
void rmw(uint64_t a, uint32_t keep, uint32_t set) { wr(a, (rd(a) & keep) | set); }

// Turns an offset in the shared memory into a pointer. The accessors below copy through memcpy, so
// offsets need no particular alignment.
uint8_t *imem(uint32_t off, uint32_t n) {
  return static_cast<uint8_t *>(zazez_port_phys_ptr(ZAZEZ_SYSDBG_IMEM + off, n));
}
uint32_t imem32(uint32_t off) {
  uint32_t v = 0;
  std::memcpy(&v, imem(off, 4), 4);
  return v;
}
void set_imem32(uint32_t off, uint32_t v) { std::memcpy(imem(off, 4), &v, 4); }
uint64_t imem64(uint32_t off) {
  uint64_t v = 0;
  std::memcpy(&v, imem(off, 8), 8);
  return v;
}
void set_imem64(uint32_t off, uint64_t v) { std::memcpy(imem(off, 8), &v, 8); }

// ---- Module state --------------------------------------------------------------------

// Topology: eight CPUs, configuration 2 of {0, 0, 1} (both clusters take
// part), clusters of four CPUs from 0 and from 4.
constexpr uint8_t kClusterConfigs[3] = {0, 0, 1};
// Filled once by topology_init. `config` indexes kClusterConfigs, and `boot_cpu` decides which
// cluster counts as the other one and in which order next_cpu hands over.
struct topology {
  bool ready;
  uint32_t cpu_count;
  uint32_t config;
  uint32_t boot_cpu;
};
topology g_topo{};

// Dump slots (record addresses, 0 none).
uint64_t g_context[8];                      // ids 0x00-0x1f
uint64_t g_slot60[8], g_slot80[8], g_slotA0[8];  // per CPU
uint64_t g_slotC0[2], g_slot100[2];         // per cluster
// Ids without a per-CPU or per-cluster group. The position in this list is the position in
// g_single, so both follow from the one array.
constexpr uint32_t kSingleIds[] = {228, 229, 230, 231, 233, 234, 235, 240, 288};
constexpr uint32_t kSingles = sizeof(kSingleIds) / sizeof(kSingleIds[0]);
uint64_t g_single[kSingles];
bool g_parsed = false;

// Passed from CPU to CPU by step_next_cpu and compared by reset_finish; exactly one CPU number is
// held at a time, so one CPU takes the final reset.
uint64_t g_designated = 0;  // the CPU that performs the final reset
uint64_t g_stub_address = 0;
bool g_stub_copied = false;
// Set when a CPU of the other cluster is brought up by bring_up_other_cluster; step_next_cpu then
// returns at once, which makes that CPU the last in the chain.
bool g_ctrl_reinit = false;
// Keeps the other cluster's L2 from being powered up a second time by a later CPU in the chain.
bool g_other_handled = false;
// Counts passes to a CPU outside the boot cluster. Any value but 0 rules out the extra bring-up
// when no running CPU is left.
uint32_t g_handovers = 0;
uint32_t g_reason[8] = {};
// A snapshot of both clusters takes 75 words: 1 common word, 34 for cluster 0 and 40 for cluster
// 1.
uint32_t g_power_snapshot[160] = {};
uint32_t g_snapshot_count = 0;
uint64_t g_hold[3] = {};
// The area the monitor saves a CPU's registers into on its debug reset entry.
alignas(16) uint8_t g_context_area[ZAZEZ_SYSDBG_CONTEXT_AREA];

// The CPU that gets here first becomes the boot CPU; later callers find `ready` set and leave it
// unchanged.
void topology_init() {
  if (g_topo.ready) return;
  g_topo = topology{true, 8, 2, zazez_cur_cpu_num()};
  zazez_sysdbg_config_get()->reset_cpu = g_topo.boot_cpu;
}
bool both_clusters() { return kClusterConfigs[g_topo.config] != 0; }
// 0 or 1, or -1 for a CPU in no cluster.
int32_t cluster_of(uint32_t cpu) { return cpu < 4 ? 0 : cpu < 8 ? 1 : -1; }

// Finds the slot for an id, or null when the id or index has none. The caller passes the index
// separately: id 0x63 with index 3 gives g_slot60[3]. Ids 0x02 and 0x12 both lead to g_context[2]
// when the index is the low four bits. Single ids ignore the index.
uint64_t *slot_of(uint32_t id, uint32_t index) {
  const uint32_t kind = id & ~0xFu;
  if (id <= 0x1F) return index < 8 ? &g_context[index] : nullptr;
  if (kind == 0x60) return index < 8 ? &g_slot60[index] : nullptr;
  if (kind == 0x80) return index < 8 ? &g_slot80[index] : nullptr;
  if (kind == 0xA0) return index < 8 ? &g_slotA0[index] : nullptr;
  if (kind == 0xC0) return index < 2 ? &g_slotC0[index] : nullptr;
  if (kind == 0x100) return index < 2 ? &g_slot100[index] : nullptr;
  for (uint32_t i = 0; i < kSingles; ++i) {
    if (kSingleIds[i] == id) return &g_single[i];
  }
  return nullptr;
}

// ---- Dump records -------------------------------------------------------------------
// Record: u32 version; u32 magic; 32 bytes of name; u64 buffer; u64 length;
// u64 reserved. Everything the normal world wrote is checked to be
// normal-world memory before the kernel reads or writes it.
constexpr uint64_t kRecordSize = 64;

struct record_view {
  uint8_t *rec;  // null: no record
  uint64_t buffer;
  uint64_t length;
};

// Buffer and length are copied out of the record once, so the values that buffer_for checks are
// the ones the caller goes on to use, even if the normal world rewrites the record meanwhile.
record_view view(uint64_t rec) {
  if (rec == 0 || !zazez_is_ns_range(rec, kRecordSize)) return {nullptr, 0, 0};
  auto *r = static_cast<uint8_t *>(zazez_port_phys_ptr(rec, kRecordSize));
  record_view v{r, 0, 0};
  std::memcpy(&v.buffer, r + 40, 8);
  std::memcpy(&v.length, r + 48, 8);
  return v;
}
// The magic is what mark writes after a dump, so a filled record is not overwritten. The caller
// must have ruled out a null `rec` first.
bool filled(const record_view &v) {
  uint32_t magic = 0;
  std::memcpy(&magic, v.rec + 4, 4);
  return magic == ZAZEZ_SYSDBG_MAGIC;
}
// The record's buffer when it takes `need` bytes, or null.
uint8_t *buffer_for(const record_view &v, uint64_t need) {
  // The whole stated length must be normal-world memory, not just the part needed. With a need of
  // 4096, a length of 4096 passes and 4095 is refused.
  if (v.buffer == 0 || v.length < need || v.length > 0xFFFFFFFFu || !zazez_is_ns_range(v.buffer, v.length)) {
    return nullptr;
  }
  return static_cast<uint8_t *>(zazez_port_phys_ptr(v.buffer, v.length));
}

enum class name_kind { sysdbg, sdi, sysdbg_upper };
void mark(const record_view &v, uint32_t version, name_kind n) {
  // Completes the writes of the dumped data before the header declares the record filled.
  zazez_dsb();
  std::memcpy(v.rec, &version, 4);
  const uint32_t magic = ZAZEZ_SYSDBG_MAGIC;
  std::memcpy(v.rec + 4, &magic, 4);
  switch (n) {
    case name_kind::sysdbg: std::memcpy(v.rec + 8, "sysdbg", 7); break;
    case name_kind::sdi: std::memcpy(v.rec + 8, "sdi", 4); break;
    case name_kind::sysdbg_upper: std::memcpy(v.rec + 8, "SYSDBG", 6); break;
  }
}

// Copies `words` 32-bit registers from `from` into the buffer.
void copy_regs(uint8_t *out, uint64_t from, uint32_t words) {
  for (uint32_t i = 0; i < words; ++i) {
    const uint32_t w = rd(from + 4ull * i);
    std::memcpy(out + 4ull * i, &w, 4);
  }
}

// A dump of `bytes` registers or memory words at `from` into the record of
// `id` (version 20, "sysdbg"); 1, or 0 for a record without a usable buffer.
record_view slot_view(uint32_t id, uint32_t index);
uint32_t dump_block(uint32_t id, uint32_t index, uint64_t from, uint32_t bytes) {
  const record_view v = slot_view(id, index);
  // Nothing to write counts as success, so a dump the normal world did not ask for does not stop
  // the path.
  if (v.rec == nullptr || filled(v)) return 1;
  uint8_t *out = buffer_for(v, bytes);
  if (out == nullptr) return 0;
  copy_regs(out, from, bytes / 4);
  mark(v, 20, name_kind::sysdbg);
  return 1;
}

// The record of an id and index as the slot holds it (buffer not checked).
record_view slot_view(uint32_t id, uint32_t index) {
  // Parsing on demand lets a dump run before the table's own parse row; after the first full parse
  // this call returns at once.
  zazez_sysdbg_parse_dump_table();
  const uint64_t *s = slot_of(id, index);
  return view(s != nullptr ? *s : 0);
}

// ---- CPU state checks ---------------------------------------------------------------

bool cpu_running(uint32_t n) {
  if (n >= 8) return false;
  const uint32_t w = rd((n < 4 ? 0x0B188008ull : 0x0B048008ull) + n * 0x10000ull);
  if ((w & 0x80) == 0) return false;
  return n == g_topo.boot_cpu || (imem32(ZAZEZ_SYSDBG_CPU_IDLE + 4 * n) & 1) == 0;
}

// Tests bit 9 and the low byte of the cluster's status. 0x2FF meets modes 0 and 1, 0x0FF meets
// modes 1 and 2, and 0 meets none. Another mode or cluster gives false.
bool l2_state(uint32_t cluster, uint32_t mode) {
  if (cluster > 1) return false;
  const uint32_t s = rd(cluster == 0 ? 0x0B111018 : 0x0B011018);
  const bool h = (s & 0x200) != 0;
  const uint32_t l = s & 0xFF;
  switch (mode) {
    case 0: return h && l == 0xFF;
    case 2: return !h && l == 0xFF;
    case 1: return h || l != 0;
    default: return false;
  }
}

// Picks the next running CPU in a fixed order, or returns `cur` when none is left, which the
// caller takes as the end of the chain. With boot CPU 4 the order is 4 to 7, then 0 to 3. It only
// looks forward, so no CPU is visited twice.
uint32_t next_cpu(uint32_t cur) {
  if (g_topo.boot_cpu == 0) {
    for (uint32_t c = cur + 1; c < 8; ++c) {
      if (cpu_running(c)) return c;
    }
  } else if (g_topo.boot_cpu == 4) {
    if (cur >= 4) {
      for (uint32_t c = cur + 1; c < 8; ++c) {
        if (cpu_running(c)) return c;
      }
      for (uint32_t c = 0; c < 4; ++c) {
        if (cpu_running(c)) return c;
      }
    } else {
      for (uint32_t c = cur + 1; c < 4; ++c) {
        if (cpu_running(c)) return c;
      }
    }
  }
  return cur;
}

void designate(uint32_t cpu) { zazez_atomic_store64(&g_designated, cpu); }

// The order of these writes and the delays are the sequence itself: bit 8 goes first, then bits 10
// and 12, and bit 28 is set last. Cluster 1 also needs bit 26 held in each value, hence `hi`.
void l2_power_up(uint32_t cluster) {
  const uint64_t b = cluster == 1 ? 0x0B011000 : 0x0B111000;
  const uint32_t hi = cluster == 1 ? 0x04000000u : 0;
  if (cluster == 1) rmw(b + 0x14, 0x27FFFF87, 0x10000000);
  wr(b + 0x14, hi | 0x00101707);
  zazez_busywait_us(2);
  wr(b + 0x58, 1);
  wr(b + 0x14, hi | 0x00101607);
  zazez_busywait_us(2);
  wr(b + 0x14, hi | 0x00100207);
  zazez_busywait_us(2);
  wr(b + 0x14, hi | 0x10100207);
  wr(b + 0x58, 3);
}

// CPU 5's control register is 0x0B048004 + 0x50000 = 0x0B098004. After the delay bit 0 is cleared,
// then bit 4, and bit 7 is set last. The cluster's L2 has to be up beforehand; callers see to
// that.
void cpu_power_up(uint32_t n) {
  const uint64_t p = (n < 4 ? 0x0B188004ull : 0x0B048004ull) + n * 0x10000ull;
  wr(p, 0x483D);
  wr(p, 0x21D);
  wr(p + 0x10, 0x10000001);
  zazez_busywait_us(2);
  wr(p, 0x21C);
  zazez_busywait_us(2);
  wr(p, 0x20C);
  wr(p, 0x28C);
}

// The first CPU of the other cluster, with the interrupt controller set up
// again and a timer interrupt that wakes it.
void bring_up_other_cluster(uint32_t n) {
  ++g_handovers;
  // Must be set before the CPU is powered up, because that CPU reads it in its own step_next_cpu.
  g_ctrl_reinit = true;
  l2_power_up(static_cast<uint32_t>(cluster_of(n)));
  cpu_power_up(n);
  static const uint64_t kGicConfig[5] = {0x0B000000, 0x0B002000, 0x0B001000, 0x0B004000, 0};
  HAL_gic_Init(kGicConfig);
  HAL_gic_Reset();
  HAL_gic_SetPriorityMask(0xFE);
  HAL_gic_EnableDistributor();
  HAL_gic_EnableCpuGroup0();
  HAL_gic_EnableDistributorGroup1();
  HAL_gic_EnableCpuGroup1();
  HAL_gic_SetAckControl(1);
  HAL_gic_SetSecurity(40, 1);
  // Priority 0 is the highest and passes the mask of 0xFE set above.
  HAL_gic_SetPriority(40, 0);
  // The target is a bit mask: CPU 4 gives 0x10 and CPU 0 gives 1. Enabling comes after security,
  // priority and target, so the interrupt cannot fire half configured.
  HAL_gic_SetTargets(40, 1u << n);
  HAL_gic_Enable(40);
  wr(0x004A1000, 1);
  wr(0x0B121028, 80);
  wr(0x0B12102C, 1);
}

// Words are stored without their address, so the order of the calls is the layout of the snapshot;
// adding one shifts those after it. When the array is full, further words are dropped.
void snap(uint64_t a, uint32_t mask) {
  if (g_snapshot_count < sizeof(g_power_snapshot) / sizeof(g_power_snapshot[0])) {
    g_power_snapshot[g_snapshot_count++] = rd(a) & mask;
  }
}

// The three words the snapshot keeps of each power sequencer it reads (a
// CPU's, a cluster's, and cluster 1's further one), with the same masks.
void snap_sequencer(uint64_t seq) {
  snap(seq + 0xC0C, 0xFFFFFFFF);
  snap(seq + 0x000, 0xFF7E1FFF);
  snap(seq + 0x008, 0xFFFFFFFF);
}

void snapshot_cluster(uint32_t cluster) {
  for (uint32_t n = cluster * 4; n < cluster * 4 + 4; ++n) {
    const uint64_t cpu = (n < 4 ? 0x0B188000ull : 0x0B048000ull) + n * 0x10000ull;
    snap_sequencer(cpu + 0x1000);
    snap(cpu + 0x008, 0x0B1F37FF);
    snap(cpu + 0x030, 0x10003);
    snap(cpu + 0x080, 0x1FF);
  }
  const uint64_t c = cluster == 0 ? 0x0B111000 : 0x0B011000;
  snap_sequencer(c + 0x1000);
  snap(c + 0x260, 0x1FF);
  snap(c + 0x018, 0x1F1F37FF);
  snap(c + 0x218, 0x31);
  snap(c + 0x2B4, 0xFFFFFFFF);
  snap(c + 0x2A8, 0xFFFF);
  snap(c + 0x2AC, 0xFFFFFFFF);
  snap(c + 0x2B0, 0xFFFFFFFF);
  if (cluster == 1) {
    snap_sequencer(0x0B1D2000);
    snap(0x0B1D4050, 0xFF);
    snap(0x0B1C0858, 0xF);
    snap(0x0B1C08B0, 3);
  }
}

// A failed read gives 0, which cannot be told from a register that holds 0.
uint32_t pmic(uint32_t index, uint8_t offset) {
  uint8_t b = 0;
  return pmic_dbg_read(index, offset, &b) == 1 ? b : 0;
}

void stub_callback(uint32_t cpu, uint64_t designated) { zazez_sysdbg_reset_stub(cpu, designated); }

[[noreturn]] void final_reset(uint32_t cpu) {
  zazez_sysdbg_mark_progress();
  // Normally done already in step_next_cpu, and a repeat has no effect. It matters when a failed
  // step ended the boot CPU's walk before that row.
  if (cpu == g_topo.boot_cpu) zazez_sysdbg_copy_reset_stub(0);
  pmic_dbg_timers_off(0);
  // Clears bits 17, 19, 18, 21 and 20, one per write; all but bit 21 were set by the boot check.
  for (uint32_t keep : {0x01FDFFFFu, 0x01F7FFFFu, 0x01FBFFFFu, 0x01DFFFFFu, 0x01EFFFFFu}) rmw(kGccDebugCtrl, keep, 0);
  wr(ZAZEZ_SYSDBG_RESET_DEBUG_REG, 0);
  rmw(kGccDebugCtrl, 0x01BFFFFF, 0);
  wr(kGccResetStatus, 2);
  zazez_isb();
  zazez_dsb();
  // The stub does not return, so the spin below is reached only when there is no stub address.
  if (g_stub_address != 0) zazez_sysdbg_reset_stub(cpu, zazez_atomic_load64(&g_designated));
  zazez_cpu_spin_forever(0xDEADD00D);
}

// The reset step table.
constexpr uint8_t kCpu0[8] = {1, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kAll[8] = {1, 1, 1, 1, 1, 1, 1, 1};
#define ROW(cpus, fn) {{cpus[0], cpus[1], cpus[2], cpus[3], cpus[4], cpus[5], cpus[6], cpus[7]}, fn}
// Row numbers go into the progress word and the event log, so a reader of those depends on this
// order. The hand-over row comes after the dumps, because from then on another CPU may be running
// and may take the final reset.
const zazez_sysdbg_step_row kResetTable[] = {
    ROW(kCpu0, zazez_sysdbg_step_prepare),     ROW(kCpu0, SpmiBus_DebugBringUp),
    ROW(kCpu0, zazez_sysdbg_step_reset_reason), ROW(kCpu0, zazez_sysdbg_step_disarm),
    ROW(kAll, zazez_sysdbg_step_flush_caches),  ROW(kAll, zazez_sysdbg_parse_dump_table),
    ROW(kAll, zazez_sysdbg_step_cpu_context),   ROW(kAll, zazez_sysdbg_step_trace),
    ROW(kCpu0, zazez_sysdbg_step_debug_unit),   ROW(kCpu0, zazez_sysdbg_step_memories),
    ROW(kAll, zazez_sysdbg_step_log_buffer),    ROW(kCpu0, zazez_sysdbg_step_rpm_memory),
    ROW(kAll, zazez_sysdbg_step_next_cpu),      ROW(kAll, nullptr),
};
#undef ROW

}  // namespace

// ---- Cold boot ----------------------------------------------------------------------

void zazez_sysdbg_boot_check() {
  // When dumps are not allowed nothing is armed and no entry is registered with the monitor.
  if (!zazez_dump_allowed_check()) return;
  // The boot clear table: the event ring's location, the reset-reason copy
  // and the dump-table root.
  std::memset(imem(0xAF8, 16), 0, 16);
  std::memset(imem(ZAZEZ_SYSDBG_RESET_REASON, 32), 0, 32);
  std::memset(imem(ZAZEZ_SYSDBG_ROOT, 8), 0, 8);
  // The bare magic as a 64-bit root stands for "no table registered";
  // zazez_sysdbg_parse_dump_table compares against exactly this value.
  set_imem64(ZAZEZ_SYSDBG_ROOT, ZAZEZ_SYSDBG_MAGIC);
  set_imem32(ZAZEZ_SYSDBG_PROGRESS, kArmedWord);
  zazez_event_ring_init();
  // Arm the debug reset path.
  set_imem32(ZAZEZ_SYSDBG_ROOT, ZAZEZ_SYSDBG_MAGIC);
  set_imem32(ZAZEZ_SYSDBG_ARMED, kArmedWord);
  // Clears bits 0-14 apart from bit 8, which it sets; the four writes after it each set one more
  // bit and keep the rest.
  rmw(kGccDebugCtrl, 0x01FF8000, 0x100);
  rmw(kGccDebugCtrl, 0x01EFFFFF, 0x100000);
  rmw(kGccDebugCtrl, 0x01FDFFFF, 0x20000);
  rmw(kGccDebugCtrl, 0x01F7FFFF, 0x80000);
  rmw(kGccDebugCtrl, 0x01FBFFFF, 0x40000);
  wr(0x01815000, 0x180);
  wr(0x01815004, 0x40);
  wr(ZAZEZ_SYSDBG_RESET_DEBUG_REG, rd(ZAZEZ_SYSDBG_RESET_DEBUG_REG) | 1);
  rmw(0x01829004, 0x80000000, 1);
  rmw(0x01829008, 0xF0008000, 1);
  rmw(0x01845004, 0x001FF7FF, 0x800);
  // The CoreSight unlock key at offset 0xFB0, without which writes to the block's registers may be
  // ignored.
  wr(0x06108FB0, 0xC5ACCE55);
  wr(0x06108004, 1);
  wr(0x06108008, 0);
  rmw(0x0193D0F0, 0x001008F0, 1);
  rmw(0x0193D0F0, 0x8F1, 0x100000);
  rmw(0x01815018, 6, 1);
  pmic_dbg_init();
  topology_init();
  zazez_mon_register_dump_entry(reinterpret_cast<uintptr_t>(&zazez_dump_entry),
                                reinterpret_cast<uintptr_t>(g_context_area));
}

// ---- Dump table ---------------------------------------------------------------------

uint32_t zazez_sysdbg_parse_dump_table() {
  // The flag is set only after a walk, so the early return for an unregistered table leaves later
  // calls free to try again.
  if (g_parsed) return 1;
  const uint64_t root = imem64(ZAZEZ_SYSDBG_ROOT);
  // No table registered: nothing to parse (a table registered later is still
  // read), and the reset path goes on, since the CPUs still clean their
  // caches and hand the path on to the final reset.
  if (root == ZAZEZ_SYSDBG_MAGIC) return 1;
  // Table: u32 version, u32 count, 48-byte entries {u32 id; 32-byte name;
  // u32 type; u64 address}.
  auto table = [](uint64_t at, uint32_t *count) -> const uint8_t * {
    if (!zazez_is_ns_range(at, 8)) return nullptr;
    std::memcpy(count, static_cast<const uint8_t *>(zazez_port_phys_ptr(at, 8)) + 4, 4);
    // The product is taken in 64 bits, so a large count cannot wrap. A count of 3 requires 144
    // bytes after the 8-byte header.
    if (*count == 0 || !zazez_is_ns_range(at + 8, 48ull * *count)) return nullptr;
    return static_cast<const uint8_t *>(zazez_port_phys_ptr(at + 8, 48ull * *count));
  };
  auto entry = [](const uint8_t *e, uint32_t *id, uint32_t *type, uint64_t *addr) {
    std::memcpy(id, e, 4);
    std::memcpy(type, e + 36, 4);
    std::memcpy(addr, e + 40, 8);
  };
  uint32_t n = 0;
  const uint8_t *top = table(root, &n);
  for (uint32_t i = 0; top != nullptr && i < n; ++i) {
    uint32_t id = 0, type = 0;
    uint64_t sub_at = 0;
    entry(top + 48ull * i, &id, &type, &sub_at);
    // Only top-level entries with id 0 and type 1 lead to a sub-table; within that, type 0 marks a
    // record. There is no deeper nesting.
    if (id != 0 || type != 1) continue;
    uint32_t m = 0;
    const uint8_t *sub = table(sub_at, &m);
    for (uint32_t k = 0; sub != nullptr && k < m; ++k) {
      uint32_t sid = 0, stype = 0;
      uint64_t rec = 0;
      entry(sub + 48ull * k, &sid, &stype, &rec);
      if (stype != 0 || rec == 0) continue;
      // The low four bits serve as the index: id 0x85 goes to g_slot80[5], while 0x89 has index 9
      // and gets no slot.
      uint64_t *slot = slot_of(sid, sid & 0xF);
      // The first record for a slot wins; later duplicates are ignored.
      if (slot != nullptr && *slot == 0) *slot = rec;
    }
  }
  g_parsed = true;
  return 1;
}

// Gives the record's address only if both the record and its whole buffer lie in normal-world
// memory, otherwise 0. Whether the record is already filled is not tested.
uint64_t zazez_sysdbg_get_dump_entry(uint32_t id, uint32_t index) {
  zazez_sysdbg_parse_dump_table();
  const uint64_t *slot = slot_of(id, index);
  if (slot == nullptr || *slot == 0) return 0;
  const record_view v = view(*slot);
  // The dump writers take 32-bit sizes: a longer buffer is refused, not cut.
  if (v.rec == nullptr || v.length > 0xFFFFFFFFu || !zazez_is_ns_range(v.buffer, v.length)) return 0;
  return *slot;
}

// ---- Interfaces ----------------------------------------------------------------------

uint64_t *zazez_sysdbg_reset_cpu_word() { return &g_designated; }
uint64_t *zazez_sysdbg_reset_owner_word() { return &g_designated; }

const zazez_sysdbg_step_row *zazez_sysdbg_get_reset_table() { return kResetTable; }

// Works once: the first call reads the address, and later calls just give `value` back. On success
// the result is the address of the copy. The register must still hold the stub's address when the
// first call is made.
uint64_t zazez_sysdbg_copy_reset_stub(uint64_t value) {
  if (g_stub_copied) return value;
  g_stub_copied = true;
  // The word's two low bits are not address bits: bit 0 reads as the
  // debug-reset status, so an address of 0 with the status set is no address.
  g_stub_address = rd(ZAZEZ_SYSDBG_RESET_DEBUG_REG) & ~uint32_t{3};
  if (g_stub_address == 0) return value;
  const uint64_t at = g_stub_address;
  // The stub's code, where the reset finds it; these boards run the routine
  // from the image when a CPU jumps to it.
  void *dst = std::memcpy(zazez_port_phys_ptr(at, ZAZEZ_SYSDBG_STUB_SIZE),
                          reinterpret_cast<const void *>(&zazez_sysdbg_reset_stub), ZAZEZ_SYSDBG_STUB_SIZE);
  // Pushes the copied code out of the data cache, so a CPU fetching from memory gets it.
  zazez_dcache_flush_region(at, ZAZEZ_SYSDBG_STUB_SIZE);
  zazez_sysdbg_config_get()->reset_callback = stub_callback;
  return reinterpret_cast<uintptr_t>(dst);
}

uint64_t zazez_sysdbg_noop() { return 0; }
uint32_t zazez_sysdbg_cpu_num() { return zazez_cur_cpu_num(); }

void zazez_sysdbg_cpu_hold(uint64_t a, uint64_t b, uint64_t c) {
  // The progress word carries the CPU in its low byte, so CPU 3 leaves 0xDEADE103. It is written
  // before the spin, which does not return.
  set_imem32(ZAZEZ_SYSDBG_PROGRESS, 0xDEADE100u | (zazez_cur_cpu_num() & 0xFF));
  g_hold[0] = a;
  g_hold[1] = b;
  g_hold[2] = c;
  zazez_cpu_spin_forever(0xDEADE100u | (zazez_cur_cpu_num() & 0xFF));
}

const uint32_t *zazez_sysdbg_reset_reason() { return g_reason; }

// The slots and g_parsed are cleared together, because the parser fills only empty slots and runs
// only while the flag is false.
void zazez_sysdbg_state_reset() {
  g_topo = topology{};
  std::memset(g_context, 0, sizeof(g_context));
  std::memset(g_slot60, 0, sizeof(g_slot60));
  std::memset(g_slot80, 0, sizeof(g_slot80));
  std::memset(g_slotA0, 0, sizeof(g_slotA0));
  std::memset(g_slotC0, 0, sizeof(g_slotC0));
  std::memset(g_slot100, 0, sizeof(g_slot100));
  std::memset(g_single, 0, sizeof(g_single));
  g_parsed = false;
  g_designated = 0;
  g_stub_address = 0;
  g_stub_copied = false;
  g_ctrl_reinit = false;
  g_other_handled = false;
  g_handovers = 0;
  g_snapshot_count = 0;
}

// ---- The reset path -------------------------------------------------------------------

// The monitor enters here at EL1 with the kernel's vectors and an entry
// stack of the port; the path never comes back.
void zazez_dump_entry(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
  zazez_sysdbg_reset_runner();
}

void zazez_sysdbg_reset_runner() {
  topology_init();
  const uint32_t cpu = zazez_cur_cpu_num();
  // A CPU that was handed the path finds its own number here already; for the first CPU this is
  // what makes it the designated one.
  designate(cpu);
  const zazez_sysdbg_step_row *table = zazez_sysdbg_get_reset_table();
  if (table != nullptr) {
    zazez_event_ring_log(4, cpu, 0, 0);
    for (uint32_t r = 0; r < kMaxRows; ++r) {
      // Written before the row runs, so the word shows where a hang happened: CPU 2 at row 6 gives
      // 0x602.
      set_imem32(ZAZEZ_SYSDBG_PROGRESS, cpu | (r << 8));
      if (table[r].step == nullptr) break;
      if (cpu >= 8 || table[r].run_on[cpu] == 0) continue;
      zazez_event_ring_log(6, cpu, r, 0);
      const uint32_t result = table[r].step();
      zazez_event_ring_log(7, cpu, r, result);
      // Only the low byte of the result counts. A failed step also skips the hand-over row, so
      // this CPU stays designated and performs the final reset itself.
      if ((result & 0xFF) == 0) break;
    }
    zazez_event_ring_log(5, cpu, 0, 0);
  }
  zazez_sysdbg_reset_finish(cpu);
}

void zazez_sysdbg_reset_finish(uint32_t cpu) {
  // Read again only after the walk, since step_next_cpu may have passed the designation on.
  // final_reset does not return, so the halt below is for CPUs that are no longer designated.
  if (zazez_atomic_load64(&g_designated) == cpu) {
    zazez_event_ring_log(10, cpu, 0, 0);
    final_reset(cpu);
  }
  zazez_event_ring_log(8, cpu, 0, 0);
  zazez_cpu_halt_with_callback();
}

void zazez_sysdbg_reset_stub(uint64_t cpu, uint64_t designated) {
  // Only the designated CPU touches the memory controller. The write to 0x004AB000 comes after the
  // self-refresh wait, since self-refresh is what keeps memory contents without the controller.
  if (cpu == designated) {
    rmw(0x00448420, 0x7FFF, 0);
    rmw(0x00448424, 0x7FFF, 0);
    rmw(0x0044D0F4, 0x20FFF100, 0);
    rmw(0x0044D0F4, 0x10FFF100, 0);
    rmw(0x0044D0F4, 0x30FFF000, 0);
    rmw(0x004800C0, 0xBFFFFFFF, 0);
    rmw(0x0044D020, 0x3FFF7BFE, 0x8000);
    // DDR enters self-refresh.
    while ((rd(0x0044D020) & 0x8000) != 0) {
    }
    (void)rd(0x004AB000);
    wr(0x004AB000, 0);
    zazez_dsb();
    zazez_dsb();
  }
  zazez_cpu_spin_forever(0x5D1E5700);
}

// ---- The steps -----------------------------------------------------------------------

uint32_t zazez_sysdbg_step_prepare() {
  // Cluster configuration: the other cluster's block first when both take part.
  const uint64_t own = g_topo.boot_cpu == 4 ? 0x0B010000 : 0x0B110000;
  const uint64_t other = g_topo.boot_cpu == 4 ? 0x0B110000 : 0x0B010000;
  if (g_topo.boot_cpu == 0 || g_topo.boot_cpu == 4) {
    if (both_clusters()) {
      wr(other, 1);
      wr(other + 0xC, 1);
      // Copies the boot cluster's value to the other cluster with bits 3-15 cleared.
      wr(other + 4, rd(own + 4) & 0xFFFF0007);
    }
    wr(own, 1);
    wr(own + 0xC, 1);
  }
  rmw(0x004A1000, 0x102, 1);
  zazez_apcs_set_reg48(0);
  for (uint64_t a : {0x0182701Cull, 0x01827020ull, 0x01830030ull, 0x01830034ull, 0x01829004ull, 0x01829008ull,
                     0x01829024ull, 0x01829044ull, 0x0182907Cull, 0x01829080ull, 0x01829088ull, 0x0182908Cull,
                     0x01829090ull, 0x01829060ull, 0x01829028ull, 0x01827028ull, 0x01826030ull, 0x01826024ull,
                     0x01877004ull}) {
    // Keeps every bit and sets bit 0, so the order of the list does not affect the values written.
    rmw(a, 0xFFFFFFFF, 1);
  }
  rmw(0x01813014, 0x1FFFBF, 0x40);
  for (uint32_t bit : {11u, 12u, 15u, 14u, 13u}) rmw(0x01845004, 0x001FFFFF, 1u << bit);
  return 1;
}

// Gathers the reset reason and the power snapshot. It has to run before the disarm step, which
// rewrites the status register read here.
uint32_t zazez_sysdbg_step_reset_reason() {
  rmw(0x004A1000, 0x102, 1);
  wr(0x0B120000, 19200000);
  zazez_apcs_set_reg48(0);
  const uint32_t status = rd(kGccResetStatus) & 0x3F;
  // A status of 0x3E is reported as 0; any other value gets bit 0 set, so 0x02 becomes 0x03.
  g_reason[0] = status == 0x3E ? 0 : (status | 1);
  g_reason[1] = pmic(0x7E, 8) << 8;
  g_reason[2] = pmic(0x7E, 11) | pmic(0x7E, 10) << 8;
  g_reason[3] = pmic(0x7E, 13) | pmic(0x7E, 12) << 8;
  g_reason[4] = pmic(0x7E, 7) | pmic(0x7E, 0x5A) << 8 | pmic(0x7E, 0x5B) << 16;
  g_reason[5] = pmic(0x86, 0x4B) << 24 | pmic(0x86, 0x4A) << 16 | pmic(0x86, 0x49) << 8 | pmic(0x86, 0x48);
  g_reason[6] = pmic(0xBA, 8) | pmic(0xBA, 10) << 8 | pmic(0xBA, 11) << 16 | pmic(0xBA, 12) << 24;
  g_reason[7] = pmic(0xBA, 13) | pmic(0xBA, 7) << 8 | pmic(0xF4, 9) << 16;
  // Writes the eight words to the area that the boot check clears at cold boot.
  std::memcpy(imem(ZAZEZ_SYSDBG_RESET_REASON, 32), g_reason, 32);
  g_snapshot_count = 0;
  snap(0x004A3000, 0xFFFFFFFF);
  const int32_t boot_cluster = cluster_of(g_topo.boot_cpu);
  if (boot_cluster >= 0) {
    // The boot cluster comes first, so offsets depend on it: with boot CPU 0, cluster 0 starts at
    // word 1 and cluster 1 at word 35.
    snapshot_cluster(static_cast<uint32_t>(boot_cluster));
    if (both_clusters()) snapshot_cluster(static_cast<uint32_t>(1 - boot_cluster));
  }
  return 1;
}

uint32_t zazez_sysdbg_step_disarm() {
  wr(ZAZEZ_SYSDBG_RESET_DEBUG_REG, rd(ZAZEZ_SYSDBG_RESET_DEBUG_REG) & ~1u);
  rmw(kGccDebugCtrl, 0x01BFFFFF, 0);
  // Writes the status back without bit 0; the next write then sets bit 1.
  wr(kGccResetStatus, rd(kGccResetStatus) & 0x3E);
  rmw(kGccResetStatus, 0x3D, 2);
  pmic_dbg_timers_on(0, 0);
  return 1;
}

uint32_t zazez_sysdbg_step_flush_caches() {
  const uint32_t cpu = zazez_cur_cpu_num();
  // The inner level goes first, so lines it pushes out into L2 are still caught by the L2 pass. L2
  // is cleaned only when its status meets mode 0.
  if (cpu_running(cpu)) zazez_dcache_clean_inv_level(0);
  const int32_t cluster = cluster_of(cpu);
  if (cluster >= 0 && l2_state(static_cast<uint32_t>(cluster), 0)) zazez_dcache_clean_inv_level(1);
  return 1;
}

// Builds the context in a local copy and writes the record at the end. A record without a usable
// buffer returns 0, which ends this CPU's walk and with it any hand-over.
uint32_t zazez_sysdbg_step_cpu_context() {
  const uint32_t cpu = zazez_cur_cpu_num();
  const record_view v = slot_view(0, cpu);
  if (v.rec == nullptr || filled(v)) return 1;
  uint8_t *out = buffer_for(v, ZAZEZ_SYSDBG_CONTEXT_SIZE);
  if (out == nullptr) return 0;
  // The fix-ups below change this copy only; the shared save area stays as the monitor left it.
  uint8_t ctx[ZAZEZ_SYSDBG_CONTEXT_AREA];
  std::memcpy(ctx, g_context_area, sizeof(ctx));
  if (cpu == g_topo.boot_cpu) {
    // The boot CPU's registers as they were before the reset, from the
    // area its saved x0 names (when that is readable memory).
    uint64_t w0 = 0;
    std::memcpy(&w0, ctx, 8);
    const uint64_t from = w0 & 0xFFFFFFFFu;
    if (zazez_is_ns_range(from, 31 * 8)) {
      const auto *src = static_cast<const uint8_t *>(zazez_port_phys_ptr(from, 31 * 8));
      for (uint32_t i = 0; i < 31; ++i) {
        uint64_t w = 0, value = 0;
        std::memcpy(&w, ctx + 8 * i, 8);
        std::memcpy(&value, src + 8 * i, 8);
        // Keeps the upper half from the save area and ORs in the value read: 0x100000005 with a
        // value of 9 gives 0x100000009.
        w = (w & 0xFFFFFFFF00000000ull) | value;
        std::memcpy(ctx + 8 * i, &w, 8);
      }
    }
  }
  std::memset(out, 0, ZAZEZ_SYSDBG_CONTEXT_SIZE);
  const uint32_t one = 1;
  std::memcpy(out, &one, 4);
  std::memcpy(out + 0x10, ctx, sizeof(ctx));
  // The two halves sit 12 bytes apart, with 16 bytes per CPU: CPU 2 reads 0x06108150 and
  // 0x0610815C.
  const uint64_t pc = uint64_t{rd(0x06108130 + 16ull * cpu)} | uint64_t{rd(0x0610813C + 16ull * cpu)} << 32;
  // 0x108 is 0x10 plus 31 registers of 8 bytes. It must follow the context copy, which would
  // otherwise overwrite it.
  std::memcpy(out + 0x108, &pc, 8);
  const uint64_t merr = zazez_read_cpumerrsr(), l2 = zazez_read_l2merrsr();
  std::memcpy(out + 0x168, &merr, 8);
  std::memcpy(out + 0x170, &l2, 8);
  mark(v, 20, name_kind::sysdbg);
  return 1;
}

namespace {
// Id 240: the trace sink's buffer, up to the first all-ones word.
uint32_t dump_trace_buffer() {
  const record_view v = slot_view(240, 0);
  if (v.rec == nullptr || filled(v)) return 1;
  if ((rd(0x06001070) & 0xFFFF) == 0) return 1;
  const uint32_t n = rd(0x06027004) & 0x7FFFFFFF;
  // Widened before the multiplication, since 0x7FFFFFFF words take more than 32 bits of byte
  // count.
  uint8_t *out = buffer_for(v, uint64_t{n} * 4);
  if (out == nullptr) return 0;
  wr(0x06027FB0, 0xC5ACCE55);
  // Waits for a pending flush, then for the sink to report ready. Each wait is 50 reads at most,
  // and the dump goes on either way.
  for (int i = 0; i < 50 && (rd(0x06027304) & 0x40) != 0; ++i) {
  }
  for (int i = 0; i < 50 && (rd(0x0602700C) & 0x4) == 0; ++i) {
  }
  for (uint32_t i = 0; i < n; ++i) {
    // Each read of this one address yields the next word, so it must be read once per word.
    const uint32_t w = rd(0x06027010);
    if (w == 0xFFFFFFFFu) break;
    std::memcpy(out + 4ull * i, &w, 4);
  }
  // Any value but the unlock key locks the CoreSight block again.
  wr(0x06027FB0, 0xF00DD00D);
  mark(v, 17, name_kind::sdi);
  return 1;
}

// 1024 words of a trace block (skipping `skip_a` and `skip_b`, -1 none).
uint32_t dump_trace_block(uint32_t id, uint32_t index, uint64_t block, int32_t skip_a, int32_t skip_b,
                          bool clear_300) {
  const record_view v = slot_view(id, index);
  if (v.rec == nullptr || filled(v)) return 1;
  uint8_t *out = buffer_for(v, 4096);
  if (out == nullptr) return 0;
  if (clear_300) wr(block + 0x300, 0);
  wr(block + 0xFB0, 0xC5ACCE55);
  for (int32_t i = 0; i < 1024; ++i) {
    // Skipped words leave their place in the buffer untouched. For the sink at 0x06027000, word 4
    // is 0x06027010, the data port that dump_trace_buffer drains.
    if (i == skip_a || i == skip_b) continue;
    const uint32_t w = rd(block + 4ull * static_cast<uint32_t>(i));
    std::memcpy(out + 4 * i, &w, 4);
  }
  mark(v, 17, name_kind::sdi);
  return 1;
}
}  // namespace

// Runs all four dumps even if one fails and returns 0 if any did. The sink is drained before its
// registers are dumped.
uint32_t zazez_sysdbg_step_trace() {
  const uint32_t cpu = zazez_cur_cpu_num();
  uint32_t ok = dump_trace_buffer();
  // CPU 5's block is at 0x061B8000 + 0x5000 = 0x061BD000.
  const uint64_t etm = cpu < 4 ? 0x0619C000ull + cpu * 0x1000ull : 0x061B8000ull + cpu * 0x1000ull;
  ok &= dump_trace_block(160, cpu, etm, -1, -1, true);
  ok &= dump_trace_block(256, 1, 0x06027000, 4, 9, false);
  ok &= dump_trace_block(256, 0, 0x06028000, 4, 9, false);
  return ok;
}

uint32_t zazez_sysdbg_step_debug_unit() {
  const record_view v = slot_view(229, 0);
  if (v.rec == nullptr || filled(v)) return 1;
  uint8_t *out = buffer_for(v, 4096);
  // Unlike the CPU context step, an unusable buffer counts as success here, so the path goes on.
  if (out == nullptr) return 1;
  copy_regs(out, 0x06108000, 1024);
  mark(v, 20, name_kind::sysdbg_upper);
  return 1;
}

uint32_t zazez_sysdbg_step_memories() {
  // Both results are ignored, so a missing buffer does not end the walk. The sizes are bytes: 2048
  // is 512 words and 52 is 13.
  dump_block(231, 0, 0x000B4000, 2048);
  dump_block(230, 0, 0x000B3000, 52);
  return 1;
}

uint32_t zazez_sysdbg_step_log_buffer() {
  const uint32_t cpu = zazez_cur_cpu_num();
  zazez_mon_log_record *log = zazez_mon_log();
  uint32_t *pending = zazez_mon_log_copy_pending();
  // The boot CPU decides for all: the copy stays pending only if at least one log record exists
  // and none has been filled.
  if (cpu == g_topo.boot_cpu && *pending == 1) {
    bool any = false, one_filled = false;
    for (uint32_t c = 0; c < 8; ++c) {
      for (uint32_t id : {0x60u, 0x80u}) {
        const record_view v = slot_view(id, c);
        if (v.rec == nullptr) continue;
        any = true;
        one_filled = one_filled || filled(v);
      }
    }
    if (!any || one_filled) *pending = 0;
  }
  if (*pending == 0) return 1;
  const record_view v = slot_view(0x80, cpu);
  // `used` is checked against the log's size before it serves as the copy length.
  if (v.rec == nullptr || filled(v) || log->marker != ZAZEZ_MON_LOG_MARKER || log->used > ZAZEZ_MON_LOG_SIZE) return 1;
  uint8_t *out = buffer_for(v, log->used);
  if (out == nullptr) return 1;
  std::memcpy(out, log->text, log->used);
  mark(v, 20, name_kind::sysdbg_upper);
  // Without its marker the log fails the check above, so it is copied into one CPU's record only.
  log->marker = 0;
  return 1;
}

uint32_t zazez_sysdbg_step_rpm_memory() {
  // 0x28000 bytes are copied as 40960 words; the result is ignored as in step_memories.
  dump_block(234, 0, 0x00200000, 0x28000);
  return 1;
}

// Hands the path to the next running CPU, or tries the other cluster when none is left. With boot
// CPU 0 and CPUs 0, 1 and 5 running, the designation goes from 0 to 1 to 5, and CPU 5 then
// performs the final reset.
uint32_t zazez_sysdbg_step_next_cpu() {
  wr(0x004AA000, 1);
  if (g_ctrl_reinit) return 1;
  const uint32_t cur = zazez_cur_cpu_num();
  // The stub is set up before any hand-over, so whichever CPU ends up last finds its address.
  if (cur == g_topo.boot_cpu) zazez_sysdbg_copy_reset_stub(0);
  const uint32_t next = next_cpu(cur);
  const int32_t next_cluster = cluster_of(next);
  if (next_cluster < 0) return 0;
  const uint32_t boot_cluster = g_topo.boot_cpu == 4 ? 1 : 0;
  if (next == cur) {
    if (both_clusters() && g_handovers == 0 && !g_other_handled) {
      const uint32_t other = 1 - boot_cluster;
      // Reached only if no hand-over left the boot cluster. The other cluster's first CPU, 4 or 0,
      // is started when its L2 status meets mode 2.
      if (l2_state(other, 2)) {
        const uint32_t first = other == 1 ? 4 : 0;
        // Designated before it is powered up, as in a hand-over below.
        designate(first);
        g_other_handled = true;
        zazez_dsb();
        bring_up_other_cluster(first);
      }
    }
    return 1;
  }
  if (both_clusters() && !g_other_handled) {
    if (static_cast<uint32_t>(next_cluster) != boot_cluster && l2_state(static_cast<uint32_t>(next_cluster), 1)) {
      // The first CPU taken from the other cluster needs its L2 up before cpu_power_up runs below.
      l2_power_up(static_cast<uint32_t>(next_cluster));
      g_other_handled = true;
    }
  } else {
    g_other_handled = true;
  }
  // The hand-over is recorded and the designation passed before the next
  // CPU is powered up: once it runs, it may pass the designation on before
  // this CPU would get to write it, and a later write here would take the
  // final reset away from the last CPU.
  if (static_cast<uint32_t>(next_cluster) != boot_cluster) ++g_handovers;
  designate(next);
  zazez_dsb();
  cpu_power_up(next);
  return 1;
}

// ---- Operations no step uses -----------------------------------------------------------

void zazez_sysdbg_trace_flush_setup() {
  const bool status = (rd(0x06001070) & 0xFFFF) != 0;
  wr(0x06027FB0, 0xC5ACCE55);
  if (status) {
    // Stop-on-flush, bit 12, is set before bit 6 triggers the flush, so that capture ends once the
    // flush completes. dump_trace_buffer waits for that bit 6 to clear.
    rmw(0x06027304, 0x6773, 0x1000);
    rmw(0x06027304, 0x7733, 0x40);
  }
  wr(0x06027FB0, 0xF00DD00D);
  // The second sink takes part when it is capturing in mode 0, or whenever the first one has a
  // nonzero status.
  const bool enabled = (rd(0x06028020) & 1) != 0 && (rd(0x06028028) & 3) == 0;
  if (enabled || status) {
    wr(0x06028FB0, 0xC5ACCE55);
    rmw(0x06028304, 0x2773, 0x1000);
    rmw(0x06028304, 0x3733, 0x40);
    wr(0x06028FB0, 0xF00DD00D);
  }
}

uint32_t zazez_sysdbg_counter_read() {
  // Sets bit 0 and keeps only bits 1 and 8 before the count is read.
  rmw(0x004A1000, 0x102, 1);
  return rd(0x004A1008);
}

uint32_t zazez_sysdbg_cpu_index_in_cluster(uint32_t cpu) { return cpu < 8 ? cpu % 4 : 0; }
uint32_t zazez_sysdbg_cluster_cpu_count(uint32_t cluster) { return cluster < 2 ? 4 : 0; }
// An unknown cluster gives 0, the same as cluster 0; the CPU count of 0 tells them apart.
uint32_t zazez_sysdbg_cluster_first_cpu(uint32_t cluster) { return cluster < 2 ? 4 * cluster : 0; }

uint32_t zazez_sysdbg_dump_235() {
  const record_view v = slot_view(235, 0);
  if (v.rec == nullptr || filled(v)) return 1;
  // Only the header is written, with version 16; the record's buffer is neither checked nor
  // touched.
  mark(v, 16, name_kind::sysdbg);
  return 1;
}
