// DDR partitions of the memory controller's MPU (and of other MPUs), the
// fixed partition users, the four region-lock slots and the monitor calls
// that protect ranges on request.
#include <cstring>

#include "secure/kernel/boot/ac/access.h"
#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/platform.h"
#include "secure/kernel/drivers/smem/smem.h"
#include "secure/kernel/port/port.h"

namespace {

// Requests to protect a DDR range end in ddr_mpu_config, which makes sure the unit has a policy,
// finds the channel of the range, refuses overlaps, programs the partition and only then records
// it. The partition table, the channel array and the lock slots are plain shared state without a
// lock of their own here, and they have to agree with what the units hold. Locking takes a slot,
// programs its partition and then enables a secure region; unlocking undoes this with the same
// exact range. The channel regions must be set before the first DDR request, because a range on no
// channel is refused.
constexpr uint32_t kDdrAll = 0xffffffffu;
// Callers name the DDR MPU by the first id alone; ddr_program_channel decides whether the second
// unit is written instead or as well.
constexpr uint32_t kDdrMpuCh0 = 3, kDdrMpuCh1 = 4;
constexpr uint64_t kDdrPage = 0x1000;

// Range held by each partition, indexed by partition number. A zeroed row is the empty range [0,
// 0), which ddr_overlap_row can't match, so unused rows need no extra flag.
zazez_ddr_partition_row ddr_g_rows[ZAZEZ_DDR_PARTITIONS] = {};
// Channel placement per partition: 0 none, 1 first unit, 2 second unit, 3 both.
// zazez_mpu_clear_partition reads it to know which units to write.
uint8_t ddr_g_channel[ZAZEZ_DDR_PARTITIONS] = {};
// State 0 is free and 1 is locked. Slot i belongs to partition 11 + i and secure region 6 + i.
zazez_mpu_lock_slot ddr_g_slots[ZAZEZ_MPU_LOCK_SLOTS] = {};
// Regions 0 and 1 lie on the first channel, 2 and 3 on the second, unless a region is marked
// interleaved and so needs both units.
zazez_ddr_channel_region ddr_g_channels[4] = {};
bool ddr_g_once_done = false;

// Access-control VMs: {VM id, state}.
struct ddr_ac_vm {
  uint32_t vm;
  uint32_t width_a, width_b;
  uint32_t state;
};
// VM ids with no row, such as 7 and 11, fail the lookup for whatever state is asked. State 1
// appears only in the row of VM 15, which makes it the one type that zazez_smc_mp_assign_range
// accepts.
constexpr ddr_ac_vm kDdrVms[12] = {{2, 36, 36, 0},  {3, 36, 36, 0},  {4, 36, 36, 3},  {5, 32, 36, 0},
                            {6, 32, 36, 0},  {8, 36, 36, 0},  {9, 36, 36, 0},  {10, 36, 36, 0},
                            {12, 32, 36, 0}, {13, 36, 36, 0}, {14, 36, 36, 2}, {15, 32, 32, 1}};

// Read VMID mask of a lock type; 0xff for a type outside 1-5.
uint32_t ddr_lock_read_mask(uint32_t type) {
  // The 0xff result is a marker, not a mask: no valid type yields it, and zazez_mpu_lock_region
  // turns it into an error. The masks hold one bit per VMID, so 0x8 means VMID 3 alone.
  switch (type) {
    case 1: return kDdrAll;
    case 2:
    case 5: return 0x8;
    case 3:
    case 4: return 0;
    default: return 0xff;
  }
}

// The first partition row that [start, end) overlaps, or -1.
int32_t ddr_overlap_row(uint64_t start, uint64_t end) {
  for (uint32_t i = 0; i < ZAZEZ_DDR_PARTITIONS; ++i) {
    const uint64_t s = ddr_g_rows[i].start, e = ddr_g_rows[i].end;
    // Three cases: the request starts inside the row, ends inside it, or encloses it. Ends are
    // exclusive, so [0x2000, 0x3000) doesn't hit a row of [0x1000, 0x2000). The row of the
    // partition about to be written counts too, so moving a partition to a range overlapping its
    // old one needs a clear first.
    const bool hit = (start >= s && start < e) || (s < end && e >= end) || (start < s && e < end);
    if (hit) return static_cast<int32_t>(i);
  }
  return -1;
}

bool ddr_refuse_overlap(const char *text, uint64_t start, uint64_t end) {
  const int32_t i = ddr_overlap_row(start, end);
  if (i < 0) return false;
  // The casts keep the low 32 bits, so an address above 4 GB is logged without its high word.
  zazez_log(3, text, static_cast<unsigned>(i), static_cast<unsigned>(start), static_cast<unsigned>(end));
  return true;
}

// Applies a unit's policy when it was never applied (for the DDR MPU also
// that of the second channel).
int32_t ddr_ensure_unit(uint32_t id, bool default_row) {
  // A unit that already has a policy is left alone, which keeps later partition requests from
  // resetting it.
  if (zazez_xpu_initialised(id)) return 0;
  zazez_xpu_static row{};
  row.xpu_id = static_cast<uint16_t>(id);
  const zazez_xpu_static *use = &row;
  if (default_row) {
    // The default policy opens both umr masks to all 32 VMIDs, so memory outside the partitions
    // stays reachable once the unit is on.
    row.umr_read = row.umr_write = kDdrAll;
  } else {
    const zazez_xpu_static *t = nullptr;
    uint32_t n = 0;
    zazez_xpu_static_table(&t, &n);
    for (uint32_t i = 0; i < n; ++i) {
      // The loop has no break, so the last enabled row for this unit wins. With no such row, the
      // zeroed row carrying just the unit id is applied.
      if (t[i].xpu_id == id && (t[i].flags & 1) != 0) use = &t[i];
    }
  }
  // The hook is switched on around the register work and off again below on success and failure
  // alike; a new early return in between would leave it on.
  zazez_xpu_access_hook(1);
  int32_t rc = zazez_xpu_apply_config(use);
  // The second channel's unit is set up alongside when the configuration
  // binds one; a chip whose configuration has none has a single channel.
  if (rc == 0 && default_row && id == kDdrMpuCh0 && !zazez_xpu_initialised(kDdrMpuCh1) &&
      zazez_xpu2_attach(kDdrMpuCh1) == 0) {
    // The second unit gets the same open masks as the first, so both channels start from one
    // policy.
    zazez_xpu_static second = row;
    second.xpu_id = kDdrMpuCh1;
    rc = zazez_xpu_apply_config(&second);
  }
  zazez_xpu_access_hook(0);
  return rc == 0 ? 0 : -1;
}

// Builds a bitmap-form record of mode 1. The 64-bit bounds are split into words: 0x180000000
// becomes high 1 and low 0x80000000.
zazez_xpu2_rg_cfg ddr_ns_partition(uint64_t start, uint64_t end, uint32_t read, uint32_t write) {
  zazez_xpu2_rg_cfg cfg{};
  cfg.start_lo = static_cast<uint32_t>(start);
  cfg.start_hi = static_cast<uint32_t>(start >> 32);
  cfg.end_lo = static_cast<uint32_t>(end);
  cfg.end_hi = static_cast<uint32_t>(end >> 32);
  cfg.perm = zazez_xpu_bitmap_spec(read, write);
  cfg.mode = 1;
  return cfg;
}

bool ddr_program_on(uint32_t id, uint32_t p, const zazez_xpu2_rg_cfg &cfg) {
  return zazez_xpu2_config_partition(id, p, &cfg) == XPU2_OK;
}

// Programs a DDR partition on the units of its channel placement.
bool ddr_program_channel(uint32_t channel, uint32_t p, const zazez_xpu2_rg_cfg &cfg) {
  switch (channel) {
    case 1: return ddr_program_on(kDdrMpuCh0, p, cfg);
    case 2: return ddr_program_on(kDdrMpuCh1, p, cfg);
    case 3: {
      // The first result is kept and tested last, so the second unit is written even when the
      // first fails. Swapping the operands would skip it through short-circuiting.
      const bool a = ddr_program_on(kDdrMpuCh0, p, cfg);
      return ddr_program_on(kDdrMpuCh1, p, cfg) && a;
    }
    default: return false;
  }
}

// Partition, region id and type stay behind in the slot. This does no harm, as the searches go by
// state and the next lock rewrites the whole slot.
void ddr_free_slot(zazez_mpu_lock_slot &s) {
  s.state = 0;
  s.start = 0;
  s.end = 0;
}

// The first free region-lock slot, or ZAZEZ_MPU_LOCK_SLOTS when all are locked.
uint32_t zazez_mpu_lock_slot_find() {
  for (uint32_t i = 0; i < ZAZEZ_MPU_LOCK_SLOTS; ++i) {
    if (ddr_g_slots[i].state == 0) return i;
  }
  return ZAZEZ_MPU_LOCK_SLOTS;
}

}  // namespace

const zazez_ddr_partition_row *zazez_ddr_partition_table() { return ddr_g_rows; }
uint8_t zazez_ddr_partition_channel(uint32_t p) { return p < ZAZEZ_DDR_PARTITIONS ? ddr_g_channel[p] : 0; }
// Books a range without writing a unit, so that ddr_overlap_row also respects partitions
// programmed elsewhere.
void zazez_ddr_partition_record(uint32_t p, uint64_t start, uint64_t end) {
  if (p < ZAZEZ_DDR_PARTITIONS) ddr_g_rows[p] = zazez_ddr_partition_row{start, end, static_cast<uint16_t>(p)};
}
const zazez_mpu_lock_slot *zazez_mpu_lock_slots() { return ddr_g_slots; }

void zazez_ddr_channel_regions_set(const zazez_ddr_channel_region regions[4]) {
  std::memcpy(ddr_g_channels, regions, sizeof(ddr_g_channels));
}

uint32_t zazez_ddr_channel_of_range(uint64_t start, uint64_t end) {
  // An end of exactly 0x100000000 is still accepted, since it is exclusive. Anything beyond 4 GB
  // belongs to no channel.
  if (end < start || end > 0x100000000ull) return 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const zazez_ddr_channel_region &r = ddr_g_channels[i];
    if (r.size == 0) continue;
    // The range must fit in one region as a whole. One that straddles two regions gives 0, even
    // where the two touch.
    if (r.base <= start && r.base + r.size >= end) {
      // Interleaving is tested before the index, because both units see parts of such a region and
      // a partition on one of them would cover only some of it.
      if (r.interleaved != 0) return 3;
      return i < 2 ? 1 : 2;
    }
  }
  return 0;
}

int32_t ddr_mpu_config(uint32_t id, uint32_t p, uint64_t start, uint64_t end, uint32_t read, uint32_t write) {
  // In a nonzero access-control mode nothing is programmed or recorded, yet the caller gets
  // success.
  if (zazez_ac_mode() != 0) return 0;
  if (id >= ZAZEZ_XPU_COUNT) return -1;
  if (ddr_ensure_unit(id, true) != 0) return -1;
  const zazez_xpu2_rg_cfg cfg = ddr_ns_partition(start, end, read, write);
  // Units other than the first DDR MPU have no rows here, so they get neither the overlap check
  // nor a channel.
  if (id != kDdrMpuCh0) {
    zazez_dsb();
    const bool ok = ddr_program_on(id, p, cfg);
    zazez_dsb();
    return ok ? 0 : -1;
  }
  // Partitions outside the bookkeeping table would escape the overlap check.
  if (p >= ZAZEZ_DDR_PARTITIONS) return -1;
  const uint32_t channel = zazez_ddr_channel_of_range(start, end);
  ddr_g_channel[p] = static_cast<uint8_t>(channel);
  if (start >= end) return -1;
  if (ddr_refuse_overlap("ddr_mpu_config: overlap found at index %x for [%08x, %08x]", start, end)) return -1;
  zazez_dsb();
  if (channel == 0) {
    // A range on no DDR channel is refused; the caller sees an error.
    zazez_log(3, "EBI_CH_NONE: [%08x, %08x)", static_cast<unsigned>(start), static_cast<unsigned>(end));
    return -1;
  }
  const bool ok = ddr_program_channel(channel, p, cfg);
  zazez_dsb();
  if (!ok) return -1;
  // Recorded after the units accepted the range, so that a failed write doesn't block later
  // requests with a range that isn't protected.
  ddr_g_rows[p] = zazez_ddr_partition_row{start, end, static_cast<uint16_t>(p)};
  return 0;
}

// Changes one partition from a static-style record. Bad arguments give -16, while an overlap or a
// failed write gives -1. Unlike ddr_mpu_config, it takes the unit's policy from the static table.
int32_t ddr_mpu_reconfig(uint32_t id, const zazez_xpu_partition *rec) {
  if (zazez_ac_mode() != 0) return 0;
  if (rec == nullptr || id >= ZAZEZ_XPU_COUNT) return -16;
  if (ddr_ensure_unit(id, false) != 0) return -1;
  zazez_xpu2_info info{};
  zazez_xpu2_get_config(id, &info);
  const zazez_xpu2_ctx *c = zazez_xpu2_context(id);
  // Type 2 is an MPU, the kind with address ranges. An unattached unit is caught here as well, by
  // its null context.
  if (c == nullptr || info.type != 2 || rec->rg.index >= info.group_count) return -16;
  if (id == kDdrMpuCh0) {
    if (rec->rg.index >= ZAZEZ_DDR_PARTITIONS) return -16;
    if (rec->start >= rec->end) return -1;
    if (ddr_refuse_overlap("ddr_mpu_reconfig: overlap found at index %x for [%08x, %08x]", rec->start, rec->end)) {
      return -1;
    }
  }
  zazez_xpu2_rg_cfg cfg{};
  // HAL_xpu2_get_rg reads these two words as the read and write VMID selectors of an index-form
  // unit. Values of 32 and up become 0, because such a unit refuses them when it is programmed.
  cfg.perm.w[3] = rec->rg.mask_b < 32 ? rec->rg.mask_b : 0;
  cfg.perm.w[6] = rec->rg.mask_a < 32 ? rec->rg.mask_a : 0;
  // The current partition is loaded before the conversion, which then works on live settings
  // rather than on zeros.
  zazez_xpu2_get_partition(id, rec->rg.index, &cfg);
  zazez_xpu_convert_reconfig(c, rec, &cfg);
  if (!ddr_program_on(id, rec->rg.index, cfg)) return -1;
  if (id == kDdrMpuCh0) ddr_g_rows[rec->rg.index] = zazez_ddr_partition_row{rec->start, rec->end, rec->rg.index};
  return 0;
}

int32_t zazez_mpu_clear_partition(uint32_t id, uint32_t p) {
  if (zazez_ac_mode() != 0) return 0;
  if (!zazez_xpu_initialised(id)) return -16;
  zazez_xpu2_rg_cfg cfg{};
  cfg.start_lo = cfg.start_hi = cfg.end_lo = cfg.end_hi = kDdrAll;
  // Bitmap form with all VMIDs selected and no permission bits, so access is withdrawn from each
  // of the 32. Together with the all-ones range this is what zazez_xpu_partition_is_empty
  // recognises.
  cfg.perm = zazez_xpu2_perm{{1, kDdrAll, 0, 0, 0, 0, 0}};
  cfg.mode = 1;
  zazez_dsb();
  int32_t rc = 0;
  if (id == kDdrMpuCh0) {
    if (p >= ZAZEZ_DDR_PARTITIONS) return -16;
    const uint32_t channel = ddr_g_channel[p];
    ddr_g_channel[p] = 0;
    if (channel >= 1 && channel <= 3) {
      rc = ddr_program_channel(channel, p, cfg) ? 0 : -1;
    }
    // On failure the row stays, so the range still counts as taken in the overlap check.
    if (rc == 0) ddr_g_rows[p] = zazez_ddr_partition_row{0, 0, 0xffff};
  } else {
    rc = ddr_program_on(id, p, cfg) ? 0 : -1;
  }
  zazez_dsb();
  return rc;
}

int32_t zazez_config_reserved_mpu_region(uint32_t region, uint64_t start, uint64_t end, uint32_t read,
                                         uint32_t write) {
  // Region numbers map to partitions by region - 15: 15 gives 15, 16 gives 0, 17 gives 1 and 19
  // gives 3. The 0xff entry for 18 is unreachable because 18 is refused first;
  // zazez_clear_reserved_mpu_region needs the same table.
  static constexpr uint32_t kPart[5] = {15, 0, 1, 0xff, 3};
  if (region < 15 || region > 19 || region == 18) return -16;
  return ddr_mpu_config(kDdrMpuCh0, kPart[region - 15], start, end, read, write);
}

int32_t zazez_clear_reserved_mpu_region(uint32_t region) {
  static constexpr uint32_t kPart[5] = {15, 0, 1, 0xff, 3};
  if (region < 15 || region > 19 || region == 18) return -16;
  (void)zazez_mpu_clear_partition(kDdrMpuCh0, kPart[region - 15]);
  // Success means that the region number was valid; the result of the clear isn't passed on.
  return 0;
}

int32_t zazez_smem_mpu_config(uint32_t region, uint64_t start, uint64_t end, uint32_t read, uint32_t write) {
  switch (region) {
    // Region 0 is accepted without programming anything.
    case 0: return 0;
    case 1: return ddr_mpu_config(kDdrMpuCh0, 6, start, end, read, write);
    case 2: return ddr_mpu_config(kDdrMpuCh0, 5, start, end, read, write);
    case 4: return ddr_mpu_config(kDdrMpuCh0, 4, start, end, read, write);
    case 6: return ddr_mpu_config(kDdrMpuCh0, 9, start, end, read, write);
    default: return -16;
  }
}

int32_t zazez_pil_lock_range(uint32_t one, uint64_t start, uint64_t end) {
  if (one != 1) return -4;
  // Partition 19 is reserved for this range, and 0x4 gives read and write to VMID 2 alone.
  // zazez_pil_unlock_range clears the same partition, so the two numbers must change together.
  return ddr_mpu_config(kDdrMpuCh0, 19, start, end, 0x4, 0x4);
}

int32_t zazez_pil_unlock_range(uint32_t one) {
  if (one != 1) return -4;
  return zazez_mpu_clear_partition(kDdrMpuCh0, 19);
}

int32_t tlmm_target_protect_partitions(uint32_t *first, uint32_t *count) {
  // Partitions 10 to 14: number 10 is used by zazez_mpu_protect_range_once, and 11 to 14 belong to
  // the four lock slots.
  if (first != nullptr) *first = 10;
  if (count != nullptr) *count = 5;
  return 0;
}

int32_t zazez_mpu_lock_region(uint64_t start, uint64_t end, uint32_t type) {
  // The order matters: end <= start is ruled out first, so the subtractions can't wrap.
  if (end <= start || !zazez_is_ns_range(start, end - start) || zazez_area_overlaps_locked(start, end - start)) {
    return -1;
  }
  const uint32_t i = zazez_mpu_lock_slot_find();
  if (i == ZAZEZ_MPU_LOCK_SLOTS) return ZAZEZ_E_NO_LOCK_SLOT;
  // The slot is claimed before the hardware is touched. Slot 2, for example, takes partition 13
  // and secure region 8.
  zazez_mpu_lock_slot *slot = &ddr_g_slots[i];
  *slot = zazez_mpu_lock_slot{1, static_cast<uint8_t>(i + 11), static_cast<uint8_t>(i + 6), type, start, end};
  const uint32_t read = ddr_lock_read_mask(type);
  // The write mask is 0 for all types, so no VMID may write to the range while it is locked.
  if (read == 0xff || ddr_mpu_config(kDdrMpuCh0, slot->partition, start, end, read, 0) != 0) {
    ddr_free_slot(*slot);
    return -1;
  }
  zazez_secure_region *t = zazez_secure_region_table();
  if (zazez_secure_region_set(t, slot->region_id, start, end) != 0) {
    zazez_log(3, "(%x)", 0x0100006eu);
    ddr_free_slot(*slot);
    return -1;
  }
  if (zazez_secure_region_enable(t, slot->region_id) != 0) {
    zazez_log(3, "(%x)", 0x0100006fu);
    ddr_free_slot(*slot);
    return -1;
  }
  return 0;
}

int32_t zazez_mpu_unlock_region(uint64_t start, uint64_t end, uint32_t, uint32_t flags) {
  if (end <= start || !zazez_is_s_range(start, end - start)) return -1;
  zazez_mpu_lock_slot *slot = nullptr;
  for (zazez_mpu_lock_slot &s : ddr_g_slots) {
    // Only the exact range of an earlier lock matches; part of a locked range can't be released.
    if (s.state == 1 && s.start == start && s.end == end) {
      slot = &s;
      break;
    }
  }
  if (slot == nullptr) return ZAZEZ_E_NO_LOCK_SLOT;
  // The contents survive for types 2 and 5, which VMID 3 could read during the lock anyway, and
  // when dumps are allowed and the caller asks for it with flag bit 0.
  const bool keep = slot->type == 2 || slot->type == 5 || (zazez_is_dump_allowed() && (flags & 1) != 0);
  if (!keep) {
    // The wipe and the cache flush come before the partition is cleared; the other way round, the
    // old contents would be readable for a moment.
    void *p = zazez_port_phys_ptr(start, end - start);
    if (p != nullptr) std::memset(p, 0, end - start);
    zazez_dcache_flush_region(start, end - start);
  }
  const int32_t rc = zazez_mpu_clear_partition(kDdrMpuCh0, slot->partition);
  // The slot stays locked after a failed clear, so the caller can try the unlock again.
  if (rc != 0) return rc;
  int32_t result = 0;
  if (zazez_secure_region_disable(zazez_secure_region_table(), slot->region_id) != 0) {
    zazez_log(3, "(%x)", 0x01000070u);
    result = -1;
  }
  ddr_free_slot(*slot);
  return result;
}

int32_t zazez_protect_mem_range(uint64_t start, uint64_t length, uint32_t type, uint32_t lock, uint32_t flags) {
  if (length == 0) return -18;
  // The whole 64-bit length takes part; a range that wraps the address space
  // or cannot be rounded to whole pages is refused.
  if (start + length < start || start + length > ~uint64_t{0} - (kDdrPage - 1)) return -16;
  // Rounds outward to whole pages. Start 0x80000800 with length 0x1000 becomes [0x80000000,
  // 0x80002000), two pages. Since lock and unlock round alike, the same start and length find the
  // same slot.
  const uint64_t first = start & ~(kDdrPage - 1);
  const uint64_t last = (start + length + kDdrPage - 1) & ~(kDdrPage - 1);
  if (last <= first) return -16;
  return lock != 0 ? zazez_mpu_lock_region(first, last, type) : zazez_mpu_unlock_region(first, last, 0, flags);
}

int32_t zazez_mpu_protect_range_once(uint64_t start, uint64_t end) {
  if (end <= start || !zazez_is_ns_range(start, end - start)) return -1;
  return ddr_mpu_config(kDdrMpuCh0, 10, start, end, 0x8, 0x8);
}

int32_t zazez_smc_mp_protect_ddr_once(uint64_t start, uint64_t size, zazez_smc_result *) {
  // The wrap test comes first, so start + size can be used as the end below.
  if (start + size < start || ddr_g_once_done || size == 0) return -1;
  if (zazez_mpu_protect_range_once(start, start + size) != 0) return -1;
  // Set after success only, so a refused attempt doesn't use up the single call.
  ddr_g_once_done = true;
  return 0;
}

bool zazez_ac_vm_state_is(uint32_t vm, uint32_t state) {
  for (const ddr_ac_vm &v : kDdrVms) {
    if (v.vm == vm) return v.state == state;
  }
  return false;
}

namespace {
uint64_t ddr_rg_start(const zazez_xpu2_rg_cfg *p) { return (uint64_t{p->start_hi} << 32) | p->start_lo; }
uint64_t ddr_rg_end(const zazez_xpu2_rg_cfg *p) { return (uint64_t{p->end_hi} << 32) | p->end_lo; }
}  // namespace

bool zazez_xpu_partition_matches(const zazez_xpu2_ctx *ctx, const zazez_xpu2_rg_cfg *p, uint64_t start,
                                 uint64_t end) {
  if (ctx == nullptr || p == nullptr) return false;
  // A unit stores just the address bits between its granule and its top bit, so both sides are
  // compared under that mask. With 4 KB granules, 0x80000123 matches a stored 0x80000000.
  const uint64_t m = HAL_xpu2_addr_mask(ctx);
  return (ddr_rg_start(p) & m) == (start & m) && (ddr_rg_end(p) & m) == (end & m);
}

bool zazez_xpu_partition_is_empty(const zazez_xpu2_ctx *ctx, const zazez_xpu2_rg_cfg *p) {
  if (ctx == nullptr || p == nullptr) return false;
  // A cleared partition holds all ones in both words, a static one all ones
  // in the low word: either reads back as the all-ones range.
  const uint64_t m = HAL_xpu2_addr_mask(ctx);
  const uint64_t s = ddr_rg_start(p) & m, e = ddr_rg_end(p) & m;
  // With a mask of 0xffffff000, a cleared partition reads 0xffffff000 and a static one 0xfffff000.
  // Their low words are equal, which is why only those are compared with the mask.
  return s == e && (s & 0xffffffffu) == (m & 0xffffffffu);
}

int32_t zazez_xpu_assign_partition(uint32_t id, uint64_t start, uint64_t end) {
  const zazez_xpu2_ctx *c = zazez_xpu2_context(id);
  zazez_xpu2_info info{};
  zazez_xpu2_get_config(id, &info);
  if (c == nullptr) return -16;
  int32_t empty = -1;
  for (uint32_t n = 0; n < info.group_count; ++n) {
    zazez_xpu2_rg_cfg g{};
    zazez_xpu2_get_partition(id, n, &g);
    if (zazez_xpu_partition_matches(c, &g, start, end)) return static_cast<int32_t>(n);
    // The first empty partition is remembered but the scan goes on, as an exact match further up
    // takes precedence. Returning early could put the same range into two partitions.
    if (empty < 0 && zazez_xpu_partition_is_empty(c, &g)) empty = static_cast<int32_t>(n);
  }
  return empty;
}

int32_t zazez_smc_mp_assign_range(uint64_t start, uint64_t end, uint64_t vm_type, uint64_t flags, uint64_t apply,
                                  zazez_smc_result *) {
  if (start >= end || vm_type == 0 || vm_type > 27) return -16;
  const uint32_t type = static_cast<uint32_t>(vm_type);
  if (!zazez_ac_vm_state_is(type, 1)) return -16;
  if ((apply & 1) == 0) return -4;
  const uint32_t id = zazez_xpu_id_of_range(start, end);
  // A range that no unit covers needs no change and counts as success.
  if (id == ZAZEZ_XPU_NONE || (id == 55 && type == 2)) return 0;
  const int32_t n = zazez_xpu_assign_partition(id, start, end);
  if (n == -16) return -16;
  if (n < 0) return -1;
  zazez_xpu_partition rec{{static_cast<uint16_t>(n), 0x9, 0, 0}, start, end};
  // Bit 1 is tested before bit 2, so flags of 6 take this branch. With neither bit set, both masks
  // stay 0.
  if ((flags & 2) != 0) {
    rec.rg.mask_a = rec.rg.mask_b = kDdrAll;
    rec.rg.flags = type == 15 ? 0xa009 : 0x2009;
  } else if ((flags & 4) != 0) {
    rec.rg.mask_a = kDdrAll;
    rec.rg.flags = type == 15 ? 0x5009 : 0x1009;
  }
  return ddr_mpu_reconfig(id, &rec);
}

// Forgets the bookkeeping without touching a unit. The channel regions stay as they were set.
void zazez_ddr_mpu_reset() {
  std::memset(ddr_g_rows, 0, sizeof(ddr_g_rows));
  std::memset(ddr_g_channel, 0, sizeof(ddr_g_channel));
  std::memset(ddr_g_slots, 0, sizeof(ddr_g_slots));
  ddr_g_once_done = false;
}
