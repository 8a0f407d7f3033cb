#include "secure/kernel/boot/boot_services.h"

#include <cstring>

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/platform.h"
#include "secure/kernel/core/sysdbg.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/core/timer.h"
#include "secure/kernel/port/port.h"

namespace {

// Boot image table layout: header, 11 entries of 120 bytes, normal-world index.
constexpr uint32_t kOffVersion = 8;
constexpr uint32_t kOffCount = 12;
constexpr uint32_t kOffEntries = 24;
constexpr uint32_t kEntrySize = 120;
constexpr uint32_t kMaxEntries = 11;
constexpr uint32_t kOffNsIndex = 1360;

zazez_boot_image_table g_boot_table{};
uint8_t *const g_table = g_boot_table.bytes;
uint8_t g_dbgp[960] = {};
bool g_dbgp_loaded = false;

uint32_t u32_at(uint32_t off) {
  uint32_t v = 0;
  std::memcpy(&v, g_table + off, 4);
  return v;
}

uint64_t u64_at(uint32_t off) {
  uint64_t v = 0;
  std::memcpy(&v, g_table + off, 8);
  return v;
}

uint32_t entry_count() {
  const uint32_t c = u32_at(kOffCount);
  return c > kMaxEntries ? kMaxEntries : c;
}

int32_t find_image(uint32_t id) {
  for (uint32_t i = 0; i < entry_count(); ++i) {
    if (u32_at(kOffEntries + i * kEntrySize) == id) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace


int32_t zazez_smc_not_supported_402(uint64_t, uint64_t, zazez_smc_result *) { return -4; }
int32_t zazez_smc_not_supported_c05(uint64_t, uint64_t, zazez_smc_result *) { return -4; }
int32_t zazez_smc_not_supported_1101(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                                     uint64_t, uint64_t, uint64_t, zazez_smc_result *) {
  return -4;
}
int32_t zazez_smc_mp_reserved_c17(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *) {
  return 19;
}

namespace {
// The three fuse calls this system refuses: -2 once the boot is done, -18
// before; before, the early code is logged only when the call's named
// argument (a buffer, or for 803 the response record) is missing.
int32_t fuse_reserved(uint32_t late_code, uint32_t early_code, bool named_argument_missing) {
  if (zazez_late_boot_flag()) {
    zazez_log(3, "(%x)", late_code);
    return -2;
  }
  if (named_argument_missing) zazez_log(3, "(%x)", early_code);
  return -18;
}
}  // namespace

int32_t zazez_smc_fuse_reserved_803(uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *res) {
  return fuse_reserved(0x0700001C, 0x07000018, res == nullptr);
}
int32_t zazez_smc_fuse_reserved_804(uint64_t, uint64_t, uint64_t, uint64_t a4, zazez_smc_result *) {
  return fuse_reserved(0x07000021, 0x0700001D, a4 == 0);
}
int32_t zazez_smc_fuse_reserved_805(uint64_t, uint64_t, uint64_t a3, uint64_t, zazez_smc_result *) {
  return fuse_reserved(0x07000017, 0x07000015, a3 == 0);
}

int32_t zazez_hw_region_desc(uint32_t index, zazez_hw_region_descriptor *out) {
  // The fixed hardware regions: fuse and security-control blocks (0-3) and
  // the random-number generator (4).
  static constexpr zazez_hw_region_descriptor zazez_hw_region[5] = {
      {0xA0000, 0xA0000, 8, 0}, {0xA2000, 0xA2000, 8, 0}, {0xA4000, 0xA4000, 8, 0},
      {0xA6000, 0xA6000, 4, 0}, {0xE1000, 0xE1000, 4, 0},
  };
  if (index > 4 || out == nullptr) {
    zazez_log(3, "(%x)", 0x07000029u);
    return -1;
  }
  *out = zazez_hw_region[index];
  return 0;
}

void zazez_save_boot_image_table(const void *table) {
  if (table == nullptr) return;
  std::memcpy(g_boot_table.bytes, table, sizeof(g_boot_table.bytes));
}

uint32_t zazez_boot_image_count() { return entry_count(); }

bool zazez_boot_image_rollback(uint32_t index, uint32_t *type, uint32_t *version) {
  if (index >= entry_count() || type == nullptr || version == nullptr) return false;
  *type = u32_at(kOffEntries + index * kEntrySize + 24);
  *version = u32_at(kOffEntries + index * kEntrySize + 28);
  return true;
}

bool zazez_boot_image_lookup(uint32_t image_id, uint64_t *address) {
  const int32_t i = find_image(image_id);
  if (i < 0) return false;
  const uint64_t a = u64_at(kOffEntries + static_cast<uint32_t>(i) * kEntrySize + 8);
  if (a == 0) return false;
  if (address != nullptr) *address = a;
  return true;
}

namespace {
void entry_of(int32_t i, uint64_t *entry, uint64_t *mode) {
  if (i < 0) zazez_cpu_spin_forever(0x09);
  const uint32_t base = kOffEntries + static_cast<uint32_t>(i) * kEntrySize;
  if (entry != nullptr) *entry = u64_at(base + 8);
  if (mode != nullptr) *mode = u32_at(base + 4);
}
}  // namespace

void zazez_get_ns_entry(uint64_t *entry, uint64_t *mode) {
  int32_t i = find_image(9);
  if (u32_at(kOffVersion) >= 3) {
    const uint32_t idx = u32_at(kOffNsIndex);
    i = idx < entry_count() ? static_cast<int32_t>(idx) : -1;
  }
  entry_of(i, entry, mode);
}

void zazez_get_ns_entry_alt(uint64_t *entry, uint64_t *mode) { entry_of(find_image(21), entry, mode); }

bool zazez_boot_debug_override() {
  const int32_t i = find_image(0);
  const bool state3 = i >= 0 && u32_at(kOffEntries + static_cast<uint32_t>(i) * kEntrySize + 40) == 3;
  return state3 || zazez_dbgp_flag_enabled(2);
}

bool zazez_boot_debug_pending() {
  const int32_t i = find_image(0);
  if (i < 0) return false;
  const bool bit0 = (u32_at(kOffEntries + static_cast<uint32_t>(i) * kEntrySize + 96) & 1) != 0;
  return bit0 && !zazez_boot_debug_override();
}

bool zazez_dbgp_get_image(uint64_t *address) {
  if (address == nullptr) return false;
  return zazez_boot_image_lookup(512, address);
}

bool zazez_dbgp_has_magic(uint64_t image) {
  const void *p = zazez_port_phys_ptr(image, 4);
  return p != nullptr && std::memcmp(p, "DBGP", 4) == 0;
}

namespace {
// The policy is checked once, at its first use, and only the checked copy is
// used afterwards: the boot loader's memory is not read again, so a record
// changed after the check changes nothing.
bool g_dbgp_checked = false;

uint32_t dbgp_u32(uint32_t off) {
  uint32_t v = 0;
  std::memcpy(&v, g_dbgp + off, 4);
  return v;
}

// A record that applies to this device: the size and revision this kernel
// knows, no reserved flag bits, sane counts, root hashes for any image mask,
// and this device's serial number among its serials.
bool dbgp_valid() {
  if (std::memcmp(g_dbgp, "DBGP", 4) != 0 || dbgp_u32(4) != 960 || dbgp_u32(8) != 2) return false;
  uint64_t flags = 0;
  std::memcpy(&flags, g_dbgp + 12, 8);
  if ((flags & ~uint64_t{0xF}) != 0) return false;
  const uint32_t roots = dbgp_u32(24), serials = dbgp_u32(156);
  if (roots > 4 || (dbgp_u32(20) != 0 && roots == 0) || serials == 0 || serials > 200) return false;
  zazez_hw_region_map(2);
  const uint32_t serial = zazez_port_mmio_read32(0xA4128);
  zazez_hw_region_unmap(2);
  for (uint32_t i = 0; i < serials; ++i) {
    if (dbgp_u32(160 + 4 * i) == serial) return true;
  }
  return false;
}

void dbgp_check_once() {
  if (g_dbgp_checked) return;
  uint64_t image = 0;
  if (!zazez_dbgp_get_image(&image) || image == 0) return;  // looked for again later
  zazez_dbgp_load(&image);
}
}  // namespace

void zazez_dbgp_load(const uint64_t *address) {
  if (g_dbgp_checked || address == nullptr || *address == 0) return;
  const uint64_t image = *address;
  g_dbgp_checked = true;
  const void *p = zazez_port_phys_ptr(image, sizeof(g_dbgp));
  if (p == nullptr) return;
  std::memcpy(g_dbgp, p, sizeof(g_dbgp));
  g_dbgp_loaded = dbgp_valid();
  if (!g_dbgp_loaded) {
    zazez_log(3, "(%x)", 0x07000147u);
    std::memset(g_dbgp, 0, sizeof(g_dbgp));
  }
}

bool zazez_dbgp_trace_permitted() {
  return zazez_dbgp_flag_enabled(2) || (!zazez_dbgp_flag_enabled(1) && !zazez_dbgp_flag_enabled(0));
}

bool zazez_dbgp_flag_enabled(uint32_t flag) {
  dbgp_check_once();
  if (!g_dbgp_loaded || flag > 3) return false;
  uint32_t flags = 0;
  std::memcpy(&flags, g_dbgp + 12, 4);
  return ((flags >> flag) & 1) != 0;
}

const uint8_t *zazez_dbgp_checked_copy() {
  dbgp_check_once();
  return g_dbgp_loaded ? g_dbgp : nullptr;
}

void zazez_dbgp_reset() {
  g_dbgp_checked = false;
  g_dbgp_loaded = false;
  std::memset(g_dbgp, 0, sizeof(g_dbgp));
}

uint64_t zazez_target_cold_init_hook1(uint64_t value) { return value; }
uint64_t zazez_target_cold_init_hook2(uint64_t value) { return value; }
void zazez_target_idle_hook() {}
bool zazez_cpu_wakeup_pending(uint32_t type) {
  if ((zazez_port_mmio_read32(0x0B008054) & 0x7FFF) != 0x7FFF) return true;
  if (type == 1 || type == 4) {
    const uint64_t reg = zazez_cur_cluster_num() == 1 ? 0x0B011204 : 0x0B111204;
    if ((zazez_port_mmio_read32(reg) & 0xFFFFFF) != 0xFFFFFF) return true;
  }
  return false;
}
// The last step of a power collapse, on the CPU going down with its
// cluster lock and the power-management lock held: its stack and caches
// are written back, it leaves coherency, releases both locks, marks itself
// down in the shared power-status word and waits for an interrupt. When
// the CPU comes back without having lost power it is put back as it was
// (data cache, coherency, status bit) and 1 is returned.
uint32_t zazez_cpu_wfi_power_down() {
  const uint32_t cpu = zazez_cur_cpu_num();
  const uint32_t cluster = zazez_cur_cluster_num();
  // The stack is written back without masking (interrupts are already
  // masked on this path), then the data cache goes off and the CPU's own
  // cache levels are written back to the point of unification.
  const uint64_t top = zazez_cpu_stack_top();
  zazez_dcache_flush_region_raw(top - ZAZEZ_CPU_STACK_SIZE, ZAZEZ_CPU_STACK_SIZE);
  const uint64_t sctlr = zazez_port_sysreg_read(ZAZEZ_SYSREG_SCTLR_EL1);
  zazez_el1_dcache_disable();
  zazez_dcache_flush_louis();
  zazez_dmb();
  zazez_cpu_exit_coherency();
  // Released only when this CPU holds them, so a second release by the
  // caller never frees a lock another CPU took in between.
  auto *locks = static_cast<zazez_lock *>(zazez_port_phys_ptr(ZAZEZ_MON_SHARED_BLOCK, 3 * sizeof(zazez_lock)));
  if (locks != nullptr && zazez_lock_held_by_me(&locks[1 + cluster])) zazez_spin_unlock(&locks[1 + cluster].word);
  zazez_lock *pm = zazez_power_lock();
  if (pm != nullptr && zazez_lock_held_by_me(pm)) zazez_spin_unlock(&pm->word);
  auto *status = static_cast<uint32_t *>(zazez_port_phys_ptr(ZAZEZ_IMEM_POWER_STATUS + 4ull * cpu, 4));
  if (status != nullptr) __atomic_fetch_or(status, 1u, __ATOMIC_SEQ_CST);
  zazez_port_wait_interrupt();
  if (status != nullptr) __atomic_fetch_and(status, ~1u, __ATOMIC_SEQ_CST);
  zazez_port_sysreg_write(ZAZEZ_SYSREG_CPUECTLR_EL1, zazez_port_sysreg_read(ZAZEZ_SYSREG_CPUECTLR_EL1) | 0x40);
  zazez_isb();
  zazez_port_sysreg_write(ZAZEZ_SYSREG_SCTLR_EL1, sctlr);
  zazez_isb();
  return 1;
}

void zazez_sysdbg_set_apcs_reg() { zazez_port_mmio_write32(0x0B011004, 2); }

uint32_t zazez_cp_locked_count() { return 0; }



namespace {
zazez_timer *g_target_timer = nullptr;

void target_timer_expired(uint32_t, uint64_t) { zazez_err_fatal(ZAZEZ_FATAL_RESET_TIMER_EXP); }
}  // namespace

int32_t zazez_target_timer_start(int32_t ms) {
  if (g_target_timer != nullptr) {
    zazez_timer_cancel(g_target_timer);
    g_target_timer = nullptr;
  }
  if (ms <= 0) zazez_err_fatal(ZAZEZ_FATAL_RESET_TIMER_EXP);
  return zazez_timer_create_oneshot(static_cast<uint32_t>(ms), target_timer_expired, 0, &g_target_timer);
}

int32_t zazez_target_timer_stop() {
  if (g_target_timer == nullptr) return 0;
  const int32_t rc = zazez_timer_cancel(g_target_timer);
  g_target_timer = nullptr;
  return rc;
}

int32_t zazez_target_op_unsupported(uint64_t) { return -4; }
int32_t zazez_target_app_op_unsupported(uint64_t) { return -4; }
int32_t sekra_sys_not_supported_77() { return -4; }
int32_t sekra_sys_not_supported_76() { return -4; }
int32_t sekra_sys_not_supported_74() { return -4; }
int32_t sekra_sys_not_supported_113() { return -4; }
int32_t sekra_sys_not_supported_70() { return -4; }

uint32_t zazez_boot_image_find(uint32_t image_id) {
  const uint32_t count = u32_at(kOffCount);
  if (count == 0 || count > kMaxEntries) zazez_cpu_spin_forever(0x09);
  for (uint32_t i = 0; i < count; ++i) {
    if (u32_at(kOffEntries + i * kEntrySize) == image_id) return i;
  }
  return count;
}

uint32_t zazez_boot_image_index(uint32_t image_id) {
  const uint32_t i = zazez_boot_image_find(image_id);
  if (i >= u32_at(kOffCount)) zazez_cpu_spin_forever(0x09);
  return i;
}

bool zazez_boot_flag_set() { return u32_at(16) == 1; }

namespace {
bool g_shared_word_answered = false;
}  // namespace

int32_t zazez_smc_get_shared_word_addr(zazez_smc_result *res) {
  // Answered once per boot, a failing first call included. A failure is
  // also told in the first response word.
  auto answer = [res](uint64_t w0, int32_t rc) {
    if (res != nullptr) {
      res->word[0] = w0;
      res->word[1] = 0;
      res->word[2] = 0;
    }
    return rc;
  };
  if (g_shared_word_answered) return answer(static_cast<uint64_t>(int64_t{-2}), -2);
  g_shared_word_answered = true;
  uint64_t address = 0;
  if (!zazez_boot_image_lookup(28, &address)) return answer(static_cast<uint64_t>(int64_t{-4}), -4);
  if (!zazez_is_ns_range(address, 4)) return answer(static_cast<uint64_t>(int64_t{-1}), -1);
  return answer(address, 0);
}


