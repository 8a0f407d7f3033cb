/*
 * Sorts physical address ranges into secure memory, normal-world memory and DDR, and answers the
 * boot-time questions about dumps, debugging and version fuses. zazez_is_ns_range and
 * zazez_is_s_range combine the locked-area checks with a walk over one table of secure rows.
 * zazez_ddr_setup turns the boot configuration into two separate records: g_boot_ddr holds the
 * channel ranges, and what is left of the span goes through zazez_ddr_add_region into g_ddr. Until
 * it has run, zazez_is_range_in_ddr accepts nothing, and the DDR totals need at least one added
 * region. Fuse and security control words are reached by mapping a fixed hardware region just
 * around the access.
 */
#include "secure/kernel/core/memregion.h"

#include <cstring>

#include "secure/kernel/boot/ac/access.h"
#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/core/mmu.h"
#include "secure/kernel/core/platform.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/monitor/mon_calls.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr uint32_t kEn = ZAZEZ_SR_ENABLED;
constexpr uint32_t kCfg = ZAZEZ_SR_CONFIGURABLE;

// Rows 1 and 0 cover everything below and above DDR: row 1 from address 0
// (the low peripheral space is not normal-world memory either) and row 0
// open-ended, so that no address outside DDR ever passes as a normal-world
// buffer. Row 4 keeps the secure dump area (1 MB below the image) out of the
// normal world's reach.
constexpr zazez_secure_region kInitialRegions[] = {
    {1, kEn, 0, 0x10000000},
    {0, kEn, 0, 0},
    {15, kCfg, 0, 0}, {17, kCfg, 0, 0}, {16, kCfg, 0, 0}, {19, kCfg, 0, 0}, {20, kCfg, 0, 0},
    {3, kEn, 0x866FD000, 0x866FE000},
    {5, kEn, 0x86500000, 0x86700000},
    {4, kEn, ZAZEZ_DUMP_AREA_BASE, ZAZEZ_DUMP_AREA_BASE + ZAZEZ_DUMP_AREA_SIZE},
    {6, kCfg, 0, 0}, {7, kCfg, 0, 0}, {8, kCfg, 0, 0}, {9, kCfg, 0, 0}, {10, kCfg, 0, 0},
    {11, kCfg, 0, 0},
    {-1, 0, 0, 0},
};
// Counts the closing row with id -1 as well, so the copy in g_regions keeps the terminator that
// every table walk below stops at.
constexpr size_t kRegionRows = sizeof(kInitialRegions) / sizeof(kInitialRegions[0]);

// Working copy of the rows. As initialised, row 0 starts at 0 and is open-ended, so it overlaps
// every address and no range passes as normal-world until its start is raised.
zazez_secure_region g_regions[kRegionRows];
bool g_regions_ready = false;

// A slot with base 0 and size 0 is free. That works as a marker because zazez_ddr_add_region
// refuses a zero base or size.
struct ddr_slot {
  uint64_t base;
  uint32_t size;
  uint32_t offset;  // 128 KB units
};

struct ddr_table {
  ddr_slot slot[ZAZEZ_DDR_SLOTS];
  bool finalised;
  uint32_t slots;
  uint32_t total_128k;
  // 1 when the slot sizes add up to 256 MB or more, otherwise 0.
  uint32_t large;
};
ddr_table g_ddr{};

struct boot_range {
  uint64_t start;
  uint64_t size;
};
// Ranges recorded by zazez_ddr_setup, packed at the front in channel order. They are not the slots
// of g_ddr, which receive the parts of the span that these ranges leave uncovered.
boot_range g_boot_ddr[4] = {};
uint32_t g_boot_ddr_count = 0;

// The two fuse answers are read from hardware once and then kept; each _read flag tells whether
// its value is valid yet.
bool g_dump_fuse_read = false;
bool g_dump_fuse_bit = false;
bool g_forced_dump = false;
bool g_fuse_debug_read = false;
bool g_fuse_debug = false;
bool g_milestone_seen = false;

bool overlaps(const zazez_secure_region &r, uint64_t start, uint64_t last) {
  // Inclusive [start, last] against [r.start, r.end) (end 0: open-ended).
  if (r.end != 0 && start >= r.end) return false;
  // The last byte is inclusive, so touching from below is not an overlap: against
  // 0x86500000-0x86700000, a last byte of 0x864FFFFF misses and 0x86500000 hits.
  return last >= r.start;
}

}  // namespace

zazez_secure_region *zazez_secure_region_table() {
  // Filled on first use, so callers need no set-up call.
  if (!g_regions_ready) zazez_secure_region_table_reset();
  return g_regions;
}

// Drops every change made to the rows since the last reset, including ranges that were set and
// rows that were enabled.
void zazez_secure_region_table_reset() {
  std::memcpy(g_regions, kInitialRegions, sizeof(g_regions));
  g_regions_ready = true;
}

// Here end is the last byte, not one past it. A null table or a reversed range gives false, the
// same answer as an overlap, so a caller that requires true refuses bad input too. Disabled rows
// are skipped.
bool zazez_secure_region_no_overlap(const zazez_secure_region *t, uint64_t start, uint64_t end) {
  if (t == nullptr || end < start) return false;
  for (; t->id != -1; ++t) {
    if ((t->flags & kEn) != 0 && overlaps(*t, start, end)) return false;
  }
  return true;
}

// The range must fit inside a single enabled row; neighbouring rows are not joined. For example,
// 0x864FF000 to 0x86500FFF crosses from row 4 into row 5, and neither of them contains it.
bool zazez_secure_region_contains(const zazez_secure_region *t, uint64_t start, uint64_t end) {
  if (t == nullptr || end < start) return false;
  for (; t->id != -1; ++t) {
    if ((t->flags & kEn) == 0) continue;
    if (start >= t->start && (t->end == 0 || end < t->end)) return true;
  }
  return false;
}

bool zazez_secure_region_range_in_id(const zazez_secure_region *t, int32_t id, uint64_t start,
                                     uint64_t end) {
  if (t == nullptr || end < start) return false;
  for (; t->id != -1; ++t) {
    if (t->id != id || (t->flags & kEn) == 0) continue;
    // The first enabled row with this id decides; later rows with the same id are not looked at.
    return start >= t->start && (t->end == 0 || (start < t->end && end < t->end));
  }
  return false;
}

bool zazez_is_ns_range(uint64_t start, uint64_t len) {
  if (zazez_area_overlaps_locked(start, len)) return false;
  // A zero length gives an inclusive end below the start: never normal-world.
  const uint64_t last = start + len - 1;
  // The length needs its own test: start 0 with length 0 gives a last byte of 2^64 - 1, which the
  // wrap test alone would let through.
  if (len == 0 || last < start) return false;
  return zazez_secure_region_no_overlap(zazez_secure_region_table(), start, last);
}

bool zazez_is_ns_area(uint64_t start, uint64_t len) { return zazez_is_ns_range(start, len); }
bool zazez_is_ns_memory(uint64_t start, uint64_t len) { return zazez_is_ns_range(start, len); }

// Not the opposite of zazez_is_ns_range. A range that lies partly in a secure row overlaps it
// without being contained, so both functions can return false for it.
bool zazez_is_s_range(uint64_t start, uint64_t len) {
  // An empty or wrapping range is never secure memory.
  const uint64_t last = start + len - 1;
  if (len == 0 || last < start) return false;
  if (!zazez_area_not_fully_locked(start, len)) return true;
  return zazez_secure_region_contains(zazez_secure_region_table(), start, last);
}

bool zazez_is_s_area(uint64_t start, uint64_t len) { return zazez_is_s_range(start, len); }

bool zazez_is_shareable_range(uint64_t start, uint64_t len) {
  constexpr uint64_t k64G = 0x1000000000ull;
  // Testing the length first keeps k64G - len from wrapping. A range may end exactly at 64 GB:
  // start 0xFFFFFF000 with length 0x1000 passes, with length 0x2000 it does not.
  if (len > k64G || start > k64G - len) return false;
  if (zazez_is_ns_range(start, len)) return true;
  const uint64_t end = start + len - 1;
  const uint32_t classes[] = {1, 2, 3, 4, 6};
  for (uint32_t c : classes) {
    // Memory that is not normal-world can still be shared if one of these tag classes accepts the
    // whole inclusive range.
    if (zazez_mem_tag_range_check(c, start, end)) return true;
  }
  return false;
}

bool zazez_is_range_in_secure_region(int32_t id, uint64_t start, uint64_t len) {
  const zazez_secure_region *t = zazez_secure_region_table();
  for (; t->id != -1; ++t) {
    if (t->id != id || (t->flags & kEn) == 0) continue;
    const uint64_t end = start + len;
    if (end < start) return false;
    const bool below = t->end == 0 || (start < t->end && end < t->end);
    return start >= t->start && below;
  }
  return false;
}

// Changes only rows marked configurable, so the fixed rows, such as the image and dump area, give
// -1. The end is exclusive as stored. The row's enabled flag is left alone: a row that was off
// takes part in the checks only after zazez_secure_region_enable, which makes it natural to set
// the range first.
int32_t zazez_secure_region_set(zazez_secure_region *t, int32_t id, uint64_t start, uint64_t end) {
  if (t == nullptr || end < start) return -1;
  for (; t->id != -1; ++t) {
    if (t->id == id && (t->flags & kCfg) != 0) {
      t->start = start;
      t->end = end;
      return 0;
    }
  }
  return -1;
}

int32_t zazez_secure_region_enable(zazez_secure_region *t, int32_t id) {
  if (t == nullptr) return -1;
  for (; t->id != -1; ++t) {
    if (t->id == id) {
      t->flags |= kEn;
      return 0;
    }
  }
  return -1;
}

int32_t zazez_secure_region_disable(zazez_secure_region *t, int32_t id) {
  if (t == nullptr) return -1;
  for (; t->id != -1; ++t) {
    if (t->id == id) {
      // Fixed rows cannot be switched off, so their protection lasts as long as the table does.
      if ((t->flags & kCfg) == 0) return -1;
      t->flags &= ~kEn;
      return 0;
    }
  }
  return -1;
}

// ---- DDR region table -------------------------------------------------------

namespace {
// Recomputes offsets and totals from scratch after each change. Offsets are running sums in slot
// order, so a merge can shift those of later slots. With sizes of 512 MB and 256 MB in slots 0 and
// 1, the offsets are 0 and 4096 and the total is 6144 units.
void ddr_finalise() {
  uint64_t sum = 0;
  for (const ddr_slot &s : g_ddr.slot) sum += s.size;
  if (sum == 0) return;
  g_ddr.finalised = true;
  g_ddr.slots = ZAZEZ_DDR_SLOTS;
  uint32_t off = 0;
  for (ddr_slot &s : g_ddr.slot) {
    s.offset = off;
    // Rounds down per slot: a 192 KB slot counts as one unit.
    off += s.size >> 17;
  }
  g_ddr.total_128k = off;
  g_ddr.large = sum >= 0x10000000ull ? 1 : 0;
}

// Joins slots that overlap or touch, and repeats until a pass changes nothing, because a grown
// slot may now reach one it was already compared with. Take 256 MB slots at 0x80000000, 0xA0000000
// and 0x90000000: the first pass joins the first and third into 0x80000000-0xA0000000, and only
// the second pass finds that this touches the middle one.
void ddr_merge() {
  bool again = true;
  while (again) {
    again = false;
    for (uint32_t i = 0; i < ZAZEZ_DDR_SLOTS; ++i) {
      ddr_slot &a = g_ddr.slot[i];
      if (a.size == 0) continue;
      for (uint32_t j = i + 1; j < ZAZEZ_DDR_SLOTS; ++j) {
        ddr_slot &b = g_ddr.slot[j];
        if (b.size == 0) continue;
        const uint64_t a_end = a.base + a.size;
        const uint64_t b_end = b.base + b.size;
        if (b.base <= a_end && a.base <= b_end) {
          const uint64_t lo = a.base < b.base ? a.base : b.base;
          const uint64_t hi = a_end > b_end ? a_end : b_end;
          a.base = lo;
          a.size = static_cast<uint32_t>(hi - lo);
          // Clearing both fields makes the slot free for zazez_ddr_add_region again.
          b = ddr_slot{};
          again = true;
        }
      }
    }
  }
}
}  // namespace

void zazez_ddr_table_reset() {
  g_ddr = ddr_table{};
  g_boot_ddr_count = 0;
  std::memset(g_boot_ddr, 0, sizeof(g_boot_ddr));
}

int32_t zazez_ddr_add_region(uint64_t base, uint64_t size) {
  constexpr uint64_t k4G = 0x100000000ull;
  if (base == 0 || size == 0 || (base & 0xFFF) != 0 || (size & 0xFFF) != 0) return ZAZEZ_E_BAD_ARG;
  if (base >= k4G) return 0;  // above 4 GB: ignored
  // The slot size has 32 bits. As the base is at least 0x1000, a region cut at 4 GB is at most
  // 0xFFFFF000 bytes long and fits.
  if (base + size > k4G) size = k4G - base;
  ddr_slot *free_slot = nullptr;
  for (ddr_slot &s : g_ddr.slot) {
    if (s.base == 0 && s.size == 0) {
      free_slot = &s;
      break;
    }
  }
  // A free slot is needed even when the new region would merge with an existing one, since merging
  // happens only after it is stored.
  if (free_slot == nullptr) return ZAZEZ_E_TABLE_FULL;
  free_slot->base = base;
  free_slot->size = static_cast<uint32_t>(size);
  ddr_merge();
  ddr_finalise();
  return 0;
}

// Returns the slot index. Touching regions were merged when added, so a range that spans two
// neighbouring additions is still found in one slot.
int32_t zazez_ddr_find_region(uint64_t addr, uint64_t len) {
  if (addr == 0 || len == 0) return ZAZEZ_E_BAD_ARG;
  for (uint32_t i = 0; i < ZAZEZ_DDR_SLOTS; ++i) {
    const ddr_slot &s = g_ddr.slot[i];
    if (s.base <= addr && addr + len <= s.base + s.size) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t zazez_ddr_check_index(uint32_t index) {
  if (index > 10) {
    zazez_log(3, "(%x)", 0x0700004Fu);
    return ZAZEZ_E_BAD_ARG;
  }
  return 0;
}

int64_t zazez_ddr_region_base(uint32_t i) {
  return zazez_ddr_check_index(i) != 0 ? int64_t{ZAZEZ_E_BAD_ARG} : static_cast<int64_t>(g_ddr.slot[i].base);
}
// The 64-bit result keeps a size of 2 GB or more positive.
int64_t zazez_ddr_region_size(uint32_t i) {
  return zazez_ddr_check_index(i) != 0 ? int64_t{ZAZEZ_E_BAD_ARG} : int64_t{g_ddr.slot[i].size};
}
int64_t zazez_ddr_region_offset(uint32_t i) {
  return zazez_ddr_check_index(i) != 0 ? int64_t{ZAZEZ_E_BAD_ARG} : int64_t{g_ddr.slot[i].offset};
}
uint32_t zazez_ddr_region_count() { return ZAZEZ_DDR_SLOTS; }
uint32_t zazez_ddr_max_regions() { return ZAZEZ_DDR_SLOTS; }
uint32_t zazez_ddr_large_mode_value() { return 1; }
bool zazez_ddr_is_init() { return g_ddr.finalised; }

// Hands the value back unchanged once the table is finalised. Before that, the CPU goes into the
// spin call, so the totals below must not be asked for until a region has been added.
uint64_t zazez_ddr_assert_init(uint64_t value) {
  if (!g_ddr.finalised) zazez_cpu_spin_forever(0x0700004F);
  return value;
}

uint32_t zazez_ddr_total_128k() {
  zazez_ddr_assert_init(0);
  return g_ddr.total_128k;
}

uint32_t zazez_ddr_large_mode() {
  zazez_ddr_assert_init(0);
  return g_ddr.large;
}

// Checks against the boot ranges, not the slots of g_ddr. The range must lie within one entry, and
// its end may equal the entry's end.
bool zazez_is_range_in_ddr(uint64_t start, uint64_t len) {
  const uint64_t end = start + len;
  if (end < start) return false;
  for (uint32_t i = 0; i < g_boot_ddr_count; ++i) {
    const boot_range &r = g_boot_ddr[i];
    if (start >= r.start && end <= r.start + r.size) return true;
  }
  return false;
}

bool zazez_ddr_get_span(uint64_t *start, uint64_t *end) {
  if (start == nullptr || end == nullptr || g_boot_ddr_count == 0) return false;
  *start = g_boot_ddr[0].start;
  *end = g_boot_ddr[g_boot_ddr_count - 1].start + g_boot_ddr[g_boot_ddr_count - 1].size;
  return true;
}

// Splits the configured span into boot ranges, which are mapped as normal-world DDR, and the rest,
// which becomes g_ddr slots. Example: span 0x80000000-0xC0000000 and a single 1 GB channel with
// its flag set give a boot range of 0x80000000-0xA0000000, and the remaining 512 MB from
// 0xA0000000 is added as a slot.
int32_t zazez_ddr_setup() {
  uint64_t span[2] = {0, 0};
  int32_t rc = icbcfg_get_info("/dev/icbcfg/boot", span);
  if (rc != 0) {
    zazez_log(3, "(%x %lx)", 0x01000001u, static_cast<unsigned long>(rc));
    return -1;
  }
  icbcfg_channel_map state{};
  rc = icbcfg_apply_config("/dev/icbcfg/boot", &state);
  if (rc != 0) {
    zazez_log(3, "(%x %lx)", 0x01000001u, static_cast<unsigned long>(rc));
    zazez_log(3, "(%x)", 0x0700005Bu);
    return -1;
  }
  // Four entries are read from the map below, so fewer are refused.
  if (state.slots < 4) {
    zazez_log(3, "(%x)", 0x0700005Au);
    return -1;
  }
  zazez_ddr_channel_region channels[4] = {};
  for (uint32_t i = 0; i < 4; ++i) {
    channels[i] = zazez_ddr_channel_region{state.range[i].start, state.range[i].size, state.range[i].flag};
  }
  zazez_ddr_channel_regions_set(channels);
  boot_range ranges[4] = {};
  for (uint32_t i = 0; i < 4; ++i) {
    ranges[i].start = state.range[i].start;
    // A flagged channel contributes only the first half of its size here;
    // zazez_ddr_channel_regions_set above still receives the full size.
    ranges[i].size = state.range[i].flag != 0 ? state.range[i].size / 2 : state.range[i].size;
  }
  // Merge overlapping or touching ranges: the earlier absorbs the later.
  for (uint32_t i = 0; i < 4; ++i) {
    if (ranges[i].size == 0) continue;
    for (uint32_t j = i + 1; j < 4; ++j) {
      if (ranges[j].size == 0) continue;
      const uint64_t ie = ranges[i].start + ranges[i].size;
      const uint64_t je = ranges[j].start + ranges[j].size;
      if (ranges[j].start <= ie && ranges[i].start <= je) {
        const uint64_t lo = ranges[i].start < ranges[j].start ? ranges[i].start : ranges[j].start;
        const uint64_t hi = ie > je ? ie : je;
        ranges[i].start = lo;
        ranges[i].size = hi - lo;
        ranges[j] = boot_range{};
      }
    }
  }
  g_boot_ddr_count = 0;
  for (const boot_range &r : ranges) {
    if (r.size != 0) g_boot_ddr[g_boot_ddr_count++] = r;
  }
  // Marks how far the span has been accounted for. Whatever lies between it and the next boot
  // range, or the end of the span, is added to g_ddr.
  uint64_t running = span[0];
  uint64_t lowest = 0;
  uint64_t highest = 0;
  for (uint32_t i = 0; i < g_boot_ddr_count; ++i) {
    const boot_range &r = g_boot_ddr[i];
    zazez_kmap_bytes(r.start, r.size, ZAZEZ_MMU_NS_DDR_ATTR);
    if (r.start > running) zazez_ddr_add_region(running, r.start - running);
    if (r.start + r.size > running) running = r.start + r.size;
    if (i == 0 || r.start < lowest) lowest = r.start;
    if (r.start + r.size > highest) highest = r.start + r.size;
  }
  if (span[1] > running) zazez_ddr_add_region(running, span[1] - running);
  zazez_secure_region_set_bounds(lowest, highest);
  // Remaps page 0 with the attribute zazez_hw_region_unmap uses. It has to follow the loop, which
  // would otherwise map the page again as part of the DDR range.
  if (lowest == 0) zazez_kmap_bytes(0, 0x1000, 0x800);
  return 0;
}

// ---- Fixed hardware regions -------------------------------------------------

namespace {
// Mapping and unmapping are the same operation with different attributes. The monitor is told of
// the change even if the mapping call fails, and that call's result is what the caller gets.
int32_t hw_region_remap(uint32_t index, uint32_t attr) {
  zazez_hw_region_descriptor d{};
  int32_t rc = zazez_hw_region_desc(index, &d);
  if (rc != 0) return rc;
  rc = zazez_mmu_map(d.va, d.pa, d.size_kb, attr);
  zazez_mon_tlb_changed();
  return rc;
}
}  // namespace

int32_t zazez_hw_region_map(uint32_t index) { return hw_region_remap(index, 0x9041); }
int32_t zazez_hw_region_unmap(uint32_t index) { return hw_region_remap(index, 0x800); }

// Stops at the first failure, leaving the regions with higher indexes as they were.
int32_t zazez_hw_regions_unmap_all() {
  for (uint32_t i = 0; i <= 4; ++i) {
    const int32_t rc = zazez_hw_region_unmap(i);
    if (rc != 0) return rc;
  }
  return 0;
}

// ---- Boot-configuration queries ---------------------------------------------

void zazez_set_forced_dump(bool on) { g_forced_dump = on; }

bool zazez_is_dump_allowed() {
  // The overrides are tested on each call and before the fuse, so switching one on takes effect
  // even after the fuse value has been stored.
  if (g_forced_dump || zazez_dbgp_flag_enabled(1) || zazez_dbgp_flag_enabled(0)) return true;
  if (!g_dump_fuse_read) {
    zazez_hw_region_map(0);
    g_dump_fuse_bit = (zazez_port_mmio_read32(0xA0154) & (1u << 12)) != 0;
    zazez_hw_region_unmap(0);
    g_dump_fuse_read = true;
  }
  // Without an override, a dump needs both the fuse bit clear and boot authentication off.
  return !g_dump_fuse_bit && !zazez_secboot_auth_enabled();
}

bool zazez_dump_allowed_check() { return zazez_is_dump_allowed(); }

bool zazez_is_debug_allowed() {
  return !zazez_secboot_auth_enabled() || zazez_boot_debug_override() || zazez_dbgp_flag_enabled(1);
}

bool zazez_is_debug_allowed_hw() {
  // The register is read only if policy already allows debugging.
  return zazez_is_debug_allowed() && (zazez_port_mmio_read32(ZAZEZ_REG_DEBUG_CTRL) & 0x10) != 0;
}

// Tells an override apart from a device that simply has authentication off: the latter gives false
// here but true from zazez_is_debug_allowed.
bool zazez_secboot_debug_override() {
  return zazez_secboot_auth_enabled() && zazez_boot_debug_override();
}

bool zazez_fuse_debug_enabled() {
  if (!g_fuse_debug_read) {
    zazez_hw_region_map(3);
    const uint32_t a = zazez_port_mmio_read32(0xA6020);
    const uint32_t b = zazez_port_mmio_read32(0xA600C);
    zazez_hw_region_unmap(3);
    // All five bits must be clear. A first word of 0x800 passes because bit 11 is not tested,
    // while 0x400 fails on bit 10.
    g_fuse_debug = (a & ((1u << 0) | (1u << 10) | (1u << 12))) == 0 &&
                   (b & ((1u << 12) | (1u << 14))) == 0;
    g_fuse_debug_read = true;
  }
  return g_fuse_debug;
}

namespace {
// The mask words of the security control block; region 3 is mapped by the
// caller.
void sec_ctrl_mask_write(uint32_t flag) {
  zazez_port_mmio_write32(0xA6060, flag != 0 ? 0x3EFC00 : 0);
  zazez_port_mmio_write32(0xA6064, flag != 0 ? 31 : 0);
}
}  // namespace

void zazez_sec_ctrl_set_mask(uint32_t flag) {
  zazez_hw_region_map(3);
  sec_ctrl_mask_write(flag);
  zazez_hw_region_unmap(3);
}

void zazez_sec_ctrl_config(uint32_t flag) {
  zazez_hw_region_map(3);
  zazez_port_mmio_write32(0xA606C, zazez_port_mmio_read32(0xA606C) & 0x1FFFF);
  zazez_port_mmio_write32(0xA6058, 0);
  // Uses the bare helper because zazez_sec_ctrl_set_mask would unmap region 3 before the write
  // that follows.
  sec_ctrl_mask_write(flag);
  zazez_port_mmio_write32(0xA6088, flag == 0 ? 1 : 0);
  zazez_hw_region_unmap(3);
}

// Goes from 1 to 2 once the milestone is marked; nothing here sets it back.
uint32_t zazez_boot_ns_image_mode() { return g_milestone_seen ? 2 : 1; }
bool zazez_boot_milestone_seen() { return g_milestone_seen; }
void zazez_boot_milestone_mark() { g_milestone_seen = true; }

int32_t zazez_smc_get_security_state(zazez_smc_result *res) {
  if (res == nullptr) {
    zazez_log(3, "(%x)", 0x0700003Du);
    return ZAZEZ_E_BAD_BUFFER;
  }
  // Wider than zazez_is_debug_allowed: a pending debug request also counts as open.
  const bool open = !zazez_secboot_auth_enabled() || zazez_boot_debug_override() ||
                    zazez_boot_debug_pending() || zazez_dbgp_flag_enabled(1);
  res->word[0] = open ? 1 : 0;
  res->word[1] = (zazez_port_mmio_read32(ZAZEZ_REG_DEBUG_CTRL) >> 4) & 1;
  res->word[2] = 0;
  return 0;
}

int32_t zazez_smc_get_security_flag(uint64_t, uint64_t, zazez_smc_result *res) {
  if (res == nullptr) {
    zazez_log(3, "(%x)", 0x0700003Eu);
    return ZAZEZ_E_BAD_BUFFER;
  }
  res->word[0] = zazez_boot_debug_pending() ? 1 : 0;
  res->word[1] = 0;
  res->word[2] = 0;
  return 0;
}

// Returns 0 without halting when dumps are not allowed. Otherwise interrupts go off first, so that
// no handler runs on the spinning CPU.
int32_t zazez_smc_halt_cpu(uint64_t, zazez_smc_result *) {
  if (zazez_dump_allowed_check()) {
    zazez_int_disable();
    zazez_cpu_spin_forever(TZ_SMC_HALT_CPU);
  }
  return 0;
}

int32_t zazez_smc_get_diag_record(uint64_t buffer, uint64_t length, zazez_smc_result *) {
  constexpr uint64_t kRecord = 960;
  uint64_t image = 0;
  // No image at all is not an error: the caller then gets a zeroed record. An image without the
  // magic is reported as not found.
  const bool have = zazez_dbgp_get_image(&image);
  if (have && !zazez_dbgp_has_magic(image)) return ZAZEZ_E_NOT_FOUND;
  if (length < kRecord) return ZAZEZ_E_BAD_ARG;
  // The buffer comes from the caller, so it must be entirely normal-world memory before anything
  // is written; otherwise the copy could land in secure memory. Only the 960 bytes used are
  // checked, even if the length is larger.
  if (!zazez_is_ns_range(buffer, kRecord)) return ZAZEZ_E_BAD_BUFFER;
  void *dst = zazez_port_phys_ptr(buffer, kRecord);
  if (dst == nullptr) return ZAZEZ_E_BAD_BUFFER;
  const void *src = have ? zazez_port_phys_ptr(image, kRecord) : nullptr;
  if (src != nullptr) {
    std::memcpy(dst, src, kRecord);
  } else {
    std::memset(dst, 0, kRecord);
  }
  // Pushes the record out of the data cache, so that a reader with a different view of the memory
  // sees it.
  zazez_dcache_flush_region(buffer, kRecord);
  return 0;
}

namespace {
int32_t fuse_blow(uint32_t word_index, uint32_t mask) {
  uint32_t words[2] = {0, 0};
  // Preset to failure, so a call that returns 0 without setting the status is still treated as
  // failed.
  uint32_t status = 1;
  if (zazez_fuse_read(0xA4138, 1, words, &status) != 0 || status != 0) {
    zazez_log(3, "(%x)", 0x08000021u);
    return -1;
  }
  // Reads both words and ORs the new bits in, so bits that are already set are kept in what is
  // written back.
  words[word_index] |= mask;
  status = 1;
  if (zazez_fuse_write(0xA0138, words, 64000, &status) != 0 || status != 0) {
    zazez_log(3, "(%x)", 0x08000005u);
    return -1;
  }
  return 0;
}
}  // namespace

// The version is stored as a count of ones, from bit 26 up: 3 gives 0x1C000000, and 6 or more
// gives 0xFC000000. A higher version therefore only adds bits, which suits fuses that cannot be
// cleared.
int32_t zazez_fuse_blow_version_hi(uint32_t v) {
  const uint32_t ones = v >= 6 ? 6 : v;
  const uint32_t mask = ones == 0 ? 0 : (((1u << ones) - 1) << 26);
  return fuse_blow(0, mask);
}

int32_t zazez_fuse_blow_version_lo(uint32_t v) {
  const uint32_t ones = v >= 18 ? 18 : v;
  // The same counting scheme from bit 0 of the second word: 3 gives 0x7, and 18 or more gives
  // 0x3FFFF. Version 0 adds no bits but still goes through the read and the write.
  return fuse_blow(1, (1u << ones) - 1);
}

uint32_t zazez_fuse_version_hi_bits() { return 6; }
uint32_t zazez_fuse_version_lo_bits() { return 18; }
