// The static access-control policy of the chip's XPU2 units and the
// functions that apply it, re-apply unit groups after a power collapse and
// program single groups for other drivers.
#include <cstring>

#include "secure/kernel/boot/ac/access.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/platform.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/port/port.h"

namespace {

// Keeps one row of settings per protection unit, converts the flag words of its groups into driver
// configurations and programs them. zazez_xpu_apply_static walks a table and hands its boot rows
// to zazez_xpu_apply_config, which initialises the unit, programs its groups through a converter
// and only then marks it initialised. Group restores and single-group changes come later and look
// rows up in the table applied last, or in the built-in one. All of them share the mode word, and
// several entry points return success without touching the hardware when it is nonzero.
constexpr uint32_t kPolAll = 0xffffffffu;

// Group records.
#define G(i, f, a, b) {i, f, a, b}
#define P(i, f, a, b, s, e) {{i, f, a, b}, s, e}
// All-ones start and end mark a partition without an address range; zazez_xpu_apply_static tests
// for exactly this pair.
#define PE(i, f) {{i, f, 0, 0}, kPolAll, kPolAll}

// Units whose groups are not listed individually below hold secure groups
// open to no VMID (the closed default of this configuration).
#define SEC_GROUPS_2(a) G(a, 0x9, 0, 0), G(a + 1, 0x9, 0, 0)
// The argument is the first group index and the larger macros double the smaller ones, so
// SEC_GROUPS_8(11) gives records 11 to 18.
#define SEC_GROUPS_4(a) SEC_GROUPS_2(a), SEC_GROUPS_2(a + 2)
#define SEC_GROUPS_8(a) SEC_GROUPS_4(a), SEC_GROUPS_4(a + 4)
#define SEC_GROUPS_16(a) SEC_GROUPS_8(a), SEC_GROUPS_8(a + 8)
#define SEC_PARTS_2(a) PE(a, 0x9), PE(a + 1, 0x9)
#define SEC_PARTS_4(a) SEC_PARTS_2(a), SEC_PARTS_2(a + 2)
#define SEC_PARTS_8(a) SEC_PARTS_4(a), SEC_PARTS_4(a + 4)
#define SEC_PARTS_16(a) SEC_PARTS_8(a), SEC_PARTS_8(a + 8)

// The array bound must match the expansion: seven single records, then 7 to 10 and 11 to 18, make
// 19. With a larger bound the tail would be zeroed records, which would program group 0 again.
const zazez_xpu_rg_entry kPolSecCtrl[19] = {
    G(0, 0x5009, kPolAll, 0), G(1, 0x9, 0, 0), G(2, 0x5, 0, 0), G(3, 0x11, kPolAll, 0x10), G(4, 0x9009, kPolAll, 0),
    G(5, 0x1009, kPolAll, 0), G(6, 0x9, 0, 0), SEC_GROUPS_4(7), SEC_GROUPS_8(11)};
const zazez_xpu_rg_entry kPolRpmApu[2] = {SEC_GROUPS_2(0)};
const zazez_xpu_rg_entry kPolMpm2[11] = {SEC_GROUPS_8(0), SEC_GROUPS_2(8), G(10, 0x9, 0, 0)};
const zazez_xpu_rg_entry kPolDehr[2] = {SEC_GROUPS_2(0)};
const zazez_xpu_rg_entry kPolCryptoBam[13] = {SEC_GROUPS_8(0), SEC_GROUPS_4(8), G(12, 0x9, 0, 0)};
const zazez_xpu_rg_entry kPolTcsr[16] = {SEC_GROUPS_16(0)};
const zazez_xpu_rg_entry kPolGpu[14] = {SEC_GROUPS_8(0), SEC_GROUPS_4(8), SEC_GROUPS_2(12)};
const zazez_xpu_rg_entry kPolVcore[3] = {SEC_GROUPS_2(0), G(2, 0x9, 0, 0)};
const zazez_xpu_rg_entry kPolMss[5] = {SEC_GROUPS_4(0), G(4, 0x9, 0, 0)};
const zazez_xpu_rg_entry kPolSdcIce[3] = {SEC_GROUPS_2(0), G(2, 0x9, 0, 0)};
const zazez_xpu_rg_entry kPolBlsp1[7] = {SEC_GROUPS_4(0), SEC_GROUPS_2(4), G(6, 0x9, 0, 0)};
const zazez_xpu_rg_entry kPolIpaBam[38] = {SEC_GROUPS_16(0), SEC_GROUPS_16(16), SEC_GROUPS_4(32), SEC_GROUPS_2(36)};
const zazez_xpu_rg_entry kPolBlsp2[7] = {SEC_GROUPS_4(0), SEC_GROUPS_2(4), G(6, 0x9, 0, 0)};
const zazez_xpu_rg_entry kPolWcss[2] = {SEC_GROUPS_2(0)};
// Opposite of the closed default: both masks are all ones, so a unit in bitmap form gets read and
// write for all 32 VMIDs.
#define OPEN_GROUPS_2(a) G(a, 0x11, kPolAll, kPolAll), G(a + 1, 0x11, kPolAll, kPolAll)
#define OPEN_GROUPS_8(a) OPEN_GROUPS_2(a), OPEN_GROUPS_2(a + 2), OPEN_GROUPS_2(a + 4), OPEN_GROUPS_2(a + 6)
const zazez_xpu_rg_entry kPolClk[32] = {OPEN_GROUPS_8(0), OPEN_GROUPS_8(8), OPEN_GROUPS_8(16), OPEN_GROUPS_8(24)};

const zazez_xpu_partition kPolSnoc[4] = {SEC_PARTS_4(0)};
const zazez_xpu_partition kPolPcnoc[4] = {SEC_PARTS_4(0)};
const zazez_xpu_partition kPolZxpcnoc[20] = {SEC_PARTS_16(0), SEC_PARTS_4(16)};
const zazez_xpu_partition kPolRpmCfg[2] = {SEC_PARTS_2(0)};
const zazez_xpu_partition kPolTcu[16] = {SEC_PARTS_16(0)};
const zazez_xpu_partition kPolMcdma[10] = {SEC_PARTS_8(0), SEC_PARTS_2(8)};
const zazez_xpu_partition kPolGps[10] = {SEC_PARTS_8(0), SEC_PARTS_2(8)};
const zazez_xpu_partition kPolZdsp[16] = {SEC_PARTS_16(0)};
const zazez_xpu_partition kPolIpa[10] = {SEC_PARTS_8(0), SEC_PARTS_2(8)};
const zazez_xpu_partition kPolImem[8] = {SEC_PARTS_8(0)};
const zazez_xpu_partition kPolBootRom[3] = {SEC_PARTS_2(0), PE(2, 0x9)};
const zazez_xpu_partition kPolLpass[3] = {SEC_PARTS_2(0), PE(2, 0x9)};
// DDR: the kernel image (2), the shared-memory area (7), the kernel's
// configuration and key pages (16-18) and the MSA partitions (20-24).
const zazez_xpu_partition kPolBimc[10] = {
    P(2, 0x9, 0, 0, 0x86500000, 0x866fb000),     P(7, 0x11, kPolAll, kPolAll, 0x86300000, 0x8632e000),
    P(16, 0x1009, kPolAll, 0, 0x866fb000, 0x866fd000), P(17, 0x8009, 0, 0, 0x866fd000, 0x866fe000),
    P(18, 0x1009, 0x20, 0, 0x866fe000, 0x866ff000), PE(20, 0x5), PE(21, 0x5), PE(22, 0x5), PE(23, 0x5),
    PE(24, 0x5)};
const zazez_xpu_partition kPolTlmm[16] = {
    P(0, 0x1005, 0x2, 0, 0x1101000, 0x1102000), PE(1, 0x9), PE(2, 0x9), PE(3, 0x9),
    P(4, 0x11, 0x8002, 0x8000, 0x1106000, 0x1107000), PE(5, 0x9), PE(6, 0x9), PE(7, 0x9), PE(8, 0x9),
    PE(9, 0x9), P(10, 0x9, 0, 0, 0x1200000, 0x1201000), PE(11, 0x9), PE(12, 0x9), PE(13, 0x9),
    PE(14, 0x9), PE(15, 0x9)};

// The count comes from the array itself, but the entry type is lost here. zazez_xpu_apply_config
// casts the entries back by the type the hardware reports, so a type 2 unit needs a partition
// array and another unit a group array.
#define ROW(base, id, flags, r, w, vm, e) {base, id, flags, r, w, vm, sizeof(e) / sizeof(e[0]), e}
// Flag bit 0 selects a row for boot. Units 31 and 137 have it clear and are therefore left to
// zazez_xpu_restore_group. The row count 30 is written out again in pol_stored_row and
// zazez_xpu_static_table and has to change with this table.
const zazez_xpu_static kPolPolicy[30] = {
    ROW(0xae000, 60, 0x5, 0, 0, 0, kPolSecCtrl),
    ROW(0x287000, 57, 0x1, 0, 0, 0, kPolRpmApu),
    ROW(0x4a7000, 39, 0x5, 0, 0, 0, kPolMpm2),
    ROW(0x4b0000, 8, 0x5, 0, 0, 0, kPolDehr),
    ROW(0x702000, 6, 0x1, 0, 0, 0, kPolCryptoBam),
    ROW(0x1936000, 63, 0x5, 0, 0, 0, kPolTcsr),
    ROW(0x1c61000, 137, 0x0, 0, 0, 0, kPolGpu),
    ROW(0x1df0000, 31, 0x0, 0, 0, 0, kPolVcore),
    ROW(0x4000000, 40, 0x5, 0, 0, 0, kPolMss),
    ROW(0x7806000, 125, 0x1, 0, 0, 0, kPolSdcIce),
    ROW(0x7882000, 45, 0x5, 0, 0, 0, kPolBlsp1),
    ROW(0x7902000, 134, 0x5, 0, 0, 0, kPolIpaBam),
    ROW(0x7ac2000, 46, 0x5, 0, 0, 0, kPolBlsp2),
    ROW(0xa21f000, 66, 0x1, 0, 0, 0, kPolWcss),
    ROW(0x2d000, 69, 0x5, 0, 0, 0, kPolSnoc),
    ROW(0x2e000, 105, 0x1, 0, 0, 0, kPolPcnoc),
    ROW(0x32000, 136, 0x1, 0x802b, 0x802b, 0, kPolZxpcnoc),
    ROW(0x33000, 107, 0x1, 0x1a, 0x2, 0, kPolRpmCfg),
    ROW(0x34000, 111, 0x5, 0x8, 0x8, 0, kPolTcu),
    ROW(0x35000, 108, 0xc1, 0x10, 0x10, 0, kPolMcdma),
    ROW(0x36000, 109, 0xc1, 0x10, 0x10, 0, kPolGps),
    ROW(0x37000, 110, 0x1, 0, 0, 0, kPolZdsp),
    ROW(0x38000, 72, 0xc1, 0x18, 0x18, 0, kPolIpa),
    ROW(0x53000, 42, 0x1, 0, 0, 0, kPolImem),
    ROW(0x1ff000, 5, 0x5, 0, 0, 0, kPolBootRom),
    ROW(0x44a000, 3, 0x5, kPolAll, kPolAll, 0, kPolBimc),
    ROW(0x1300000, 64, 0x5, kPolAll, kPolAll, 0, kPolTlmm),
    {0x200e000, 55, 0x1, kPolAll, kPolAll, 0x2, 0, nullptr},
    ROW(0xc064000, 18, 0x1, kPolAll, kPolAll, 0, kPolLpass),
    ROW(0x1880000, 9, 0x5, 0, 0, 0x2, kPolClk),
};
#undef ROW
#undef OPEN_GROUPS_8
#undef OPEN_GROUPS_2
#undef SEC_PARTS_16
#undef SEC_PARTS_8
#undef SEC_PARTS_4
#undef SEC_PARTS_2
#undef SEC_GROUPS_16
#undef SEC_GROUPS_8
#undef SEC_GROUPS_4
#undef SEC_GROUPS_2
#undef PE
#undef P
#undef G

// XPU group table: rows 0 (video core) and 31 (graphics) are in use.
struct pol_xpu_group_row {
  const uint16_t *ids;
  uint32_t count;
};
// The number in the name is the group row, the value is a unit id: row 0 restores unit 31, while
// row 31 restores unit 137.
constexpr uint16_t kPolGroup0[] = {31};
constexpr uint16_t kPolGroup31[] = {137};

// Null selects kPolPolicy. Otherwise this is the caller's own table, kept by pointer, so it must
// outlive every later lookup.
const zazez_xpu_static *pol_g_table = nullptr;
uint32_t pol_g_table_count = 0;
// Indexed by unit id and set at the very end of zazez_xpu_apply_config, so a failed first attempt
// leaves the unit open to another try.
uint32_t pol_g_initialised[ZAZEZ_XPU_COUNT] = {};
// 0 applies the full policy, 1 programs only the listed entries with the MSA flag, and 2 programs
// no groups or partitions. Any nonzero value also replaces a row's own unit-wide permissions with
// all ones.
uint32_t pol_g_mode = 0;

pol_xpu_group_row pol_group_row(uint32_t row) {
  if (row == 0) return {kPolGroup0, 1};
  if (row == 31) return {kPolGroup31, 1};
  return {nullptr, 0};
}

// The stored row of a unit: any row, or only one to apply at boot.
const zazez_xpu_static *pol_stored_row(uint32_t id, bool boot_only) {
  const zazez_xpu_static *t = pol_g_table != nullptr ? pol_g_table : kPolPolicy;
  const uint32_t n = pol_g_table != nullptr ? pol_g_table_count : 30;
  for (uint32_t i = 0; i < n; ++i) {
    // The first match wins. With boot_only set, a row whose flag bit 0 is clear counts as absent.
    if (t[i].xpu_id == id && (!boot_only || (t[i].flags & 1) != 0)) return &t[i];
  }
  return nullptr;
}

bool pol_is_bitmap(const zazez_xpu2_ctx *c) { return (c->features & XPU2_F_BITMAP) != 0; }

uint32_t pol_mode_of_flags(uint32_t f) {
  // MSA is tested first, so a record carrying both flags becomes mode 2 and not secure mode 0.
  if ((f & XPU_RF_MSA) != 0) return 2;
  if ((f & XPU_RF_SECURE) != 0) return 0;
  return 1;
}

// Permission words of a record, in the unit's form.
void pol_perm_of(const zazez_xpu2_ctx *c, const zazez_xpu_rg_entry &e, zazez_xpu2_perm *p) {
  // In bitmap form mask_a is the set of readers and mask_b the set of writers, one bit per VMID.
  // Flag bits 8 to 11 have no place in this form, so callers that need them put them into the
  // options.
  if (pol_is_bitmap(c)) {
    *p = zazez_xpu_bitmap_spec(e.mask_a, e.mask_b);
    return;
  }
  std::memset(p, 0, sizeof(*p));
  // The other form takes the masks as plain values: flag bits 8 and 10 go with mask_b in words 1
  // to 3, bits 9 and 11 with mask_a in words 4 to 6. Flags 0x300 thus set words 1 and 4.
  p->w[1] = (e.flags >> 8) & 1;
  p->w[2] = (e.flags >> 10) & 1;
  p->w[3] = e.mask_b;
  p->w[4] = (e.flags >> 9) & 1;
  p->w[5] = (e.flags >> 11) & 1;
  p->w[6] = e.mask_a;
}

uint8_t pol_bit(uint32_t flags, uint32_t b) { return static_cast<uint8_t>((flags >> b) & 1); }

// Secure-group options shared by the converters: 13 -> 3 else 12 -> 1,
// 15 -> 4 else 14 -> 2.
uint8_t pol_secure_options(uint32_t f) {
  // Flags 0x9009 have bits 12 and 15 set and give 0x12; flags 0x5009 have bits 12 and 14 and give
  // 0x6.
  uint8_t o = 0;
  if (pol_bit(f, 13)) {
    o |= 1u << 3;
  } else if (pol_bit(f, 12)) {
    o |= 1u << 1;
  }
  if (pol_bit(f, 15)) {
    o |= 1u << 4;
  } else if (pol_bit(f, 14)) {
    o |= 1u << 2;
  }
  return o;
}

int32_t pol_program(uint32_t id, uint32_t n, const zazez_xpu2_rg_cfg &cfg) {
  return zazez_xpu2_config_partition(id, n, &cfg) == XPU2_OK ? 0 : -1;
}

// Reads group n back for a converter that starts from the hardware state.
zazez_xpu2_rg_cfg pol_read_back(uint32_t id, uint32_t n, const zazez_xpu_rg_entry &e) {
  zazez_xpu2_rg_cfg cfg{};
  // Words 3 and 6 are filled before the driver call. A value of 32 or more, such as an all-ones
  // mask, is replaced by 0.
  cfg.perm.w[3] = e.mask_b < 32 ? e.mask_b : 0;
  cfg.perm.w[6] = e.mask_a < 32 ? e.mask_a : 0;
  zazez_xpu2_get_partition(id, n, &cfg);
  return cfg;
}

int32_t pol_apply_mpu(uint32_t id, const zazez_xpu2_ctx *c, const zazez_xpu_static &row) {
  const auto *parts = static_cast<const zazez_xpu_partition *>(row.entries);
  for (uint32_t i = 0; i < row.count; ++i) {
    const zazez_xpu_partition &p = parts[i];
    // In mode 1 partitions without the MSA flag are left as the hardware has them.
    if (pol_g_mode == 1 && (p.rg.flags & XPU_RF_MSA) == 0) continue;
    zazez_xpu2_rg_cfg cfg{};
    // The converter only adds option bits, so here the options already in the hardware survive,
    // while a bitmap unit starts from zero.
    if (!pol_is_bitmap(c)) cfg = pol_read_back(id, p.rg.index, p.rg);
    zazez_xpu_convert_static_mpu(c, &p, &cfg);
    if (pol_program(id, p.rg.index, cfg) != 0) return -1;
  }
  return 0;
}

int32_t pol_apply_rg(uint32_t id, const zazez_xpu2_ctx *c, const zazez_xpu_static &row) {
  zazez_xpu2_info info{};
  zazez_xpu2_get_config(id, &info);
  // First pass: every group the hardware reports gets wide permissions, in mode 1 as well. The
  // second pass then narrows the listed groups, so the order matters, and a group missing from the
  // row keeps what is set here.
  for (uint32_t n = 0; n < info.group_count; ++n) {
    zazez_xpu2_rg_cfg cfg{};
    zazez_xpu2_get_partition(id, n, &cfg);
    if (pol_is_bitmap(c)) {
      cfg.perm = zazez_xpu2_perm{{1, kPolAll, kPolAll, kPolAll, 0, 0, 0}};
    } else {
      // Only the permission words change; mode, options and words 3 and 6 stay as read back. Words
      // 1 and 4 are the ones pol_perm_of fills from flag bits 8 and 9.
      cfg.perm.w[0] = 0;
      cfg.perm.w[1] = 1;
      cfg.perm.w[4] = 1;
      cfg.perm.w[2] = 0;
      cfg.perm.w[5] = 0;
    }
    if (pol_program(id, n, cfg) != 0) return -1;
  }
  const auto *groups = static_cast<const zazez_xpu_rg_entry *>(row.entries);
  for (uint32_t i = 0; i < row.count; ++i) {
    const zazez_xpu_rg_entry &e = groups[i];
    if (pol_g_mode == 1 && (e.flags & XPU_RF_MSA) == 0) continue;
    zazez_xpu2_rg_cfg cfg = pol_read_back(id, e.index, e);
    zazez_xpu_convert_static_rg(c, &e, &cfg);
    // A failure ends the pass at once, and groups programmed before it keep their new settings.
    if (pol_program(id, e.index, cfg) != 0) return -1;
  }
  return 0;
}

// Applies the stored row of a unit whose policy was never applied.
int32_t pol_ensure_initialised(uint32_t id) {
  if (pol_g_initialised[id] != 0) return 0;
  // Only a boot row is accepted. Unit 137 in the built-in table has none, so it gets the blank row
  // below, with no flags, no masks and no entries, until its group is restored.
  const zazez_xpu_static *row = pol_stored_row(id, true);
  zazez_xpu_static only{};
  only.xpu_id = static_cast<uint16_t>(id);
  zazez_xpu_access_hook(1);
  const int32_t rc = zazez_xpu_apply_config(row != nullptr ? row : &only);
  zazez_xpu_access_hook(0);
  return rc == 0 ? 0 : -1;
}

}  // namespace

uint32_t zazez_ac_mode() { return pol_g_mode; }
void zazez_ac_set_mode(uint32_t mode) { pol_g_mode = mode; }
// The range test comes first because it guards the array read.
bool zazez_xpu_initialised(uint32_t id) { return id < ZAZEZ_XPU_COUNT && pol_g_initialised[id] != 0; }

uint32_t zazez_xpu_perm_word(uint32_t read_mask, uint32_t write_mask) {
  uint32_t w = 0;
  // VMID k takes bit 2k for read and bit 2k+1 for write, so one word holds 16 VMIDs. Read mask 0x3
  // with write mask 0x1 gives 0x7.
  for (uint32_t k = 0; k < 16; ++k) {
    w |= ((read_mask >> k) & 1) << (2 * k);
    w |= ((write_mask >> k) & 1) << (2 * k + 1);
  }
  return w;
}

zazez_xpu2_perm zazez_xpu_bitmap_spec(uint32_t a, uint32_t b) {
  // VMIDs 0 to 15 go to word 2 and 16 to 31 to word 3. Masks 0x8002 and 0x8000 give 0xc0000004 and
  // 0: VMID 1 may read, VMID 15 may read and write.
  return zazez_xpu2_perm{{1, kPolAll, zazez_xpu_perm_word(a, b), zazez_xpu_perm_word(a >> 16, b >> 16), 0, 0, 0}};
}

bool zazez_smmu_owner_type_invalid(uint32_t type) { return type > 27; }

void zazez_xpu_convert_static_mpu(const zazez_xpu2_ctx *c, const zazez_xpu_partition *p, zazez_xpu2_rg_cfg *cfg) {
  const uint32_t f = p->rg.flags;
  cfg->mode = pol_mode_of_flags(f);
  pol_perm_of(c, p->rg, &cfg->perm);
  cfg->start_hi = cfg->end_hi = 0;
  // Without a valid range both ends become all ones. With one, only the low 32 bits are used, as
  // the high words were just cleared.
  if ((f & XPU_RF_RANGE_VALID) != 0) {
    cfg->start_lo = static_cast<uint32_t>(p->start);
    cfg->end_lo = static_cast<uint32_t>(p->end);
  } else {
    cfg->start_lo = cfg->end_lo = kPolAll;
  }
  uint8_t o = 0;
  if (cfg->mode == 0) {
    o = pol_secure_options(f);
    if (pol_bit(f, 16)) o |= 1;
  } else if (cfg->mode == 2) {
    // MSA partitions use flag bits 12, 13 and 16 only; bits 14 and 15 matter just for secure ones.
    // Mode 1 adds no options at all.
    if (pol_bit(f, 13)) {
      o |= 1u << 3;
    } else if (pol_bit(f, 12)) {
      o |= 1u << 1;
    }
    if (pol_bit(f, 16)) o |= 1;
  }
  cfg->options = static_cast<uint8_t>(cfg->options | o);
}

void zazez_xpu_convert_static_rg(const zazez_xpu2_ctx *c, const zazez_xpu_rg_entry *e, zazez_xpu2_rg_cfg *cfg) {
  const uint32_t f = e->flags;
  cfg->mode = pol_mode_of_flags(f);
  pol_perm_of(c, *e, &cfg->perm);
  if (pol_is_bitmap(c)) {
    if (cfg->mode == 0) {
      cfg->options = static_cast<uint8_t>(cfg->options | pol_secure_options(f));
    } else if (cfg->mode == 2) {
      uint8_t o = cfg->options;
      // For MSA groups in bitmap form the options follow from the masks: any writer sets bit 3,
      // any reader bit 1. Flag 12 takes bit 3 away again, so it has to come last.
      if (e->mask_b != 0) o |= 1u << 3;
      if (e->mask_a != 0) o |= 1u << 1;
      if (pol_bit(f, 12)) o &= static_cast<uint8_t>(~(1u << 3));
      cfg->options = o;
    }
    return;
  }
  // Here the five low option bits are rebuilt from the flags instead of being added to those read
  // back.
  uint8_t o = static_cast<uint8_t>(cfg->options & ~0x1fu);
  if (cfg->mode == 0) {
    o |= pol_secure_options(f);
    if (pol_bit(f, 16)) o |= 1;
  } else if (cfg->mode == 2) {
    // Flag 9 sets option bits 1 and 0 together, so flags 8 and 9 give 0xb.
    if (pol_bit(f, 9) || pol_bit(f, 11)) o |= 1u << 1;
    if (pol_bit(f, 9) || pol_bit(f, 16)) o |= 1u << 0;
    if (pol_bit(f, 8) || pol_bit(f, 10)) o |= 1u << 3;
  }
  cfg->options = o;
}

void zazez_xpu_convert_reconfig(const zazez_xpu2_ctx *c, const zazez_xpu_partition *p, zazez_xpu2_rg_cfg *cfg) {
  const uint32_t f = p->rg.flags;
  cfg->mode = pol_mode_of_flags(f);
  pol_perm_of(c, p->rg, &cfg->perm);
  // Unlike the static converter this takes the full 64-bit range and does not look at the range
  // flag, so the caller must supply real bounds.
  cfg->start_lo = static_cast<uint32_t>(p->start);
  cfg->start_hi = static_cast<uint32_t>(p->start >> 32);
  cfg->end_lo = static_cast<uint32_t>(p->end);
  cfg->end_hi = static_cast<uint32_t>(p->end >> 32);
  uint8_t o = cfg->options;
  // Secure mode adds to the options passed in, mode 1 rebuilds the low ones, and mode 2 leaves
  // them as they were.
  if (cfg->mode == 0) {
    o |= pol_secure_options(f);
  } else if (cfg->mode == 1) {
    if (pol_is_bitmap(c)) {
      o &= static_cast<uint8_t>(~0x1fu);
      if (p->rg.mask_b != 0) o |= 1u << 3;
      if (pol_bit(f, 16)) o |= 1;
    } else {
      o &= static_cast<uint8_t>(~0xfu);
      const bool o3 = pol_bit(f, 10) || pol_bit(f, 8);
      if (o3) o |= 1u << 3;
      if (pol_bit(f, 16)) o |= 1;
      // Flag 11 counts only when neither 8 nor 10 is set: flags 0x10900 give 0x9, without bit 1.
      if (!o3 && pol_bit(f, 11)) o |= 1u << 1;
      o &= static_cast<uint8_t>(~((1u << 2) | (1u << 4)));
    }
  }
  cfg->options = o;
}

void zazez_xpu_static_table(const zazez_xpu_static **table, uint32_t *count) {
  // This is the built-in table even after another one has been applied. Either pointer may be
  // null.
  if (table != nullptr) *table = kPolPolicy;
  if (count != nullptr) *count = 30;
}

uint32_t zazez_xpu_id_of_base(uint64_t base) {
  // Searches the built-in table, not the applied one, so a base known only to a caller's table
  // gives ZAZEZ_XPU_NONE.
  for (const zazez_xpu_static &r : kPolPolicy) {
    if (r.base == base) return r.xpu_id;
  }
  return ZAZEZ_XPU_NONE;
}

// This target lets no unit be disabled through the monitor call and has no
// ranges for the assign-range call.
const zazez_xpu_base_list zazez_xpu_disable_list = {nullptr, 0};
namespace {
const zazez_xpu_range *const kPolAssignRanges = nullptr;
constexpr uint32_t kPolAssignRangeCount = 0;
}  // namespace

uint32_t zazez_xpu_id_of_range(uint64_t start, uint64_t end) {
  for (uint32_t i = 0; i < kPolAssignRangeCount; ++i) {
    const zazez_xpu_range &r = kPolAssignRanges[i];
    // One entry has to contain the whole requested range; equal bounds count as inside.
    if (r.start <= start && r.end >= end) return zazez_xpu_id_of_base(r.base);
  }
  return ZAZEZ_XPU_NONE;
}

int32_t zazez_xpu_apply_config(const zazez_xpu_static *row) {
  if (row == nullptr || row->xpu_id >= ZAZEZ_XPU_COUNT) return -1;
  const uint32_t id = row->xpu_id;
  const zazez_xpu2_perm umr =
      pol_g_mode != 0 ? zazez_xpu_bitmap_spec(kPolAll, kPolAll) : zazez_xpu_bitmap_spec(row->umr_read, row->umr_write);
  // Row flag 0x20 takes precedence over 0x40. For row flags 0xc1 the options become 0x88c, where
  // bit 0x80 is already part of 0x880.
  uint16_t options = (id == 3 || id == 4) ? 0xe : 0xc;
  if ((row->flags & 0x20) != 0) {
    options |= 0x480;
  } else if ((row->flags & 0x40) != 0) {
    options |= 0x880;
  }
  if ((row->flags & 0x80) != 0) options |= 0x80;
  const zazez_xpu2_init_cfg init{&umr, nullptr, options};
  zazez_xpu_access_hook(1);
  const int32_t irc = zazez_xpu2_init(id, &init);
  zazez_xpu_access_hook(0);
  zazez_dsb();
  // Checked only after the access hook has been released, so a failed init does not leave it
  // engaged.
  if (irc != XPU2_OK) return -1;
  // Row flag 0x2 drops bit 1 of the error options. The two calls then pass 0xd and 0x2d, otherwise
  // 0xf and 0x2f.
  const uint32_t b = (row->flags & 0x2) != 0 ? 0xd : 0xf;
  if (zazez_xpu2_set_error_options(id, 1, b) != XPU2_OK) return -1;
  if (zazez_xpu2_set_error_options(id, 0, b | 0x20) != XPU2_OK) return -1;
  // One mask serves for both read and write: 0x2 gives VMID 1 both bits, 0xc in word 2.
  const zazez_xpu2_perm vm = zazez_xpu_bitmap_spec(row->vmid_mask, row->vmid_mask);
  (void)zazez_xpu2_set_vmid_mask(id, &vm);
  zazez_xpu2_info info{};
  zazez_xpu2_get_config(id, &info);
  const zazez_xpu2_ctx *c = zazez_xpu2_context(id);
  if (c == nullptr || info.type == ZAZEZ_XPU_INVALID) return -1;
  if (pol_g_mode != 2) {
    const int32_t rc = info.type == 2 ? pol_apply_mpu(id, c, *row) : pol_apply_rg(id, c, *row);
    if (rc != 0) return -1;
  }
  // MSA is enabled only after the groups are programmed, and both error records are cleared after
  // that, so errors raised during setup do not remain.
  if ((row->flags & 0x4) != 0 && zazez_xpu2_enable_msa(id) != XPU2_OK) return -1;
  zazez_dsb();
  if (zazez_xpu2_clear_error(id, 0) != XPU2_OK) return -1;
  if (zazez_xpu2_clear_error(id, 1) != XPU2_OK) return -1;
  zazez_dsb();
  pol_g_initialised[id] = 1;
  return 0;
}

int32_t zazez_xpu_apply_static(const zazez_xpu_static *table, uint32_t count) {
  // Stored before any row is applied, so later lookups use this table even if applying it fails
  // halfway.
  pol_g_table = table;
  pol_g_table_count = count;
  for (uint32_t i = 0; i < count; ++i) {
    const zazez_xpu_static &row = table[i];
    if ((row.flags & 1) == 0) continue;
    // The first failure ends the walk: later rows stay unapplied and the two register writes at
    // the end are not reached.
    if (zazez_xpu_apply_config(&row) != 0) return -1;
    if (row.xpu_id != 3) continue;
    const auto *parts = static_cast<const zazez_xpu_partition *>(row.entries);
    for (uint32_t k = 0; k < row.count; ++k) {
      const zazez_xpu_partition &p = parts[k];
      if (p.rg.index > 24) continue;
      // The constant has 32 bits and the bounds are wider, so an empty partition is recorded with
      // all 64 bits set.
      const bool empty = p.start == kPolAll && p.end == kPolAll;
      zazez_ddr_partition_record(p.rg.index, empty ? ~uint64_t{0} : p.start, empty ? ~uint64_t{0} : p.end);
    }
  }
  zazez_dsb();
  zazez_port_mmio_write32(0x1939040, 0xfffffeffu);
  zazez_port_mmio_write32(0x1939440, 0xfffffeffu);
  return 0;
}

int32_t zazez_xpu_config_rg(uint32_t id, const zazez_xpu_rg_entry *rec, uint32_t secure) {
  // Success in a nonzero mode means only that nothing was done; the arguments have not been
  // checked yet.
  if (pol_g_mode != 0) return 0;
  if (rec == nullptr || id >= ZAZEZ_XPU_COUNT) return -16;
  // The unit's own row must go in first. Applied later, it would reset every group and wipe out
  // the one programmed here.
  if (pol_ensure_initialised(id) != 0) return -1;
  zazez_xpu2_info info{};
  zazez_xpu2_get_config(id, &info);
  const zazez_xpu2_ctx *c = zazez_xpu2_context(id);
  if (c == nullptr || info.type == ZAZEZ_XPU_INVALID || info.type == 2 || rec->index >= info.group_count) {
    return -16;
  }
  zazez_xpu2_rg_cfg cfg = pol_read_back(id, rec->index, *rec);
  cfg.options = static_cast<uint8_t>(cfg.options & ~0x1fu);
  // The caller's argument decides between secure and mode 1; the MSA and secure flags in the
  // record are ignored.
  cfg.mode = secure != 0 ? 0 : 1;
  pol_perm_of(c, *rec, &cfg.perm);
  uint8_t o = cfg.options;
  // Bitmap permissions cannot carry flags 8 and 9, so they become option bits 3 and 1. In the
  // other form pol_perm_of has already placed them.
  if (pol_is_bitmap(c)) {
    if (pol_bit(rec->flags, 9)) o |= 1u << 1;
    if (pol_bit(rec->flags, 8)) o |= 1u << 3;
  }
  if (pol_bit(rec->flags, 16)) o |= 1;
  cfg.options = o;
  return pol_program(id, rec->index, cfg);
}

int32_t zazez_xpu_protect_rg(uint32_t id, const zazez_xpu_rg_entry *rec, uint32_t type) {
  if (pol_g_mode != 0) return 0;
  if (zazez_xpu_config_rg(id, rec, type == 8 ? 1 : 0) != 0) return -1;
  if (type != 4) return 0;
  // zazez_xpu_config_rg can set only modes 0 and 1, so type 4 needs a second write. Reading back
  // first carries over the permissions and options just programmed.
  zazez_xpu2_rg_cfg cfg = pol_read_back(id, rec->index, *rec);
  cfg.mode = 2;
  return pol_program(id, rec->index, cfg);
}

int32_t zazez_xpu_restore_group(uint32_t row) {
  if (pol_g_mode == 2) return 0;
  const pol_xpu_group_row r = pol_group_row(row);
  // A row number without units is rejected here, before ids[0] could be read through a null
  // pointer.
  if (r.count == 0 || pol_stored_row(r.ids[0], false) == nullptr) return -16;
  for (uint32_t i = 0; i < r.count; ++i) {
    // Boot-only lookup would not find units 31 and 137 in the built-in table, since their flag bit
    // 0 is clear.
    const zazez_xpu_static *s = pol_stored_row(r.ids[i], false);
    if (s == nullptr) return -16;
    zazez_xpu_access_hook(1);
    const int32_t rc = zazez_xpu_apply_config(s);
    zazez_xpu_access_hook(0);
    if (rc != 0) return rc;
  }
  return 0;
}

int32_t zazez_xpu_restore_group_31() { return zazez_xpu_restore_group(31); }

int32_t zazez_xpu_set_vmid_perm(uint32_t id, uint32_t vmid, uint32_t read, uint32_t write) {
  if (vmid < 1 || vmid > 31 || id >= ZAZEZ_XPU_COUNT) return -16;
  if (pol_g_mode != 0) return 0;
  // Word 1 names this VMID alone, where zazez_xpu_bitmap_spec puts all ones. For VMID 5 it is
  // 0x20, and read with write passes access value 3.
  zazez_xpu2_perm spec{{1, 1u << vmid, 0, 0, 0, 0, 0}};
  HAL_xpu2_perm_set(&spec, vmid, (read != 0 ? 1u : 0) | (write != 0 ? 2u : 0));
  return zazez_xpu2_set_umr_perms(id, &spec);
}

int32_t zazez_smc_xpu_enable(uint64_t base, uint64_t flag, zazez_smc_result *) {
  if (pol_g_mode != 0) return 0;
  const bool enable = (flag & 1) != 0;
  if (!enable) {
    // Disabling needs both debug permission and a listed base. The list is empty here, so every
    // disable request returns -16.
    bool listed = false;
    for (uint32_t i = 0; i < zazez_xpu_disable_list.count; ++i) listed = listed || zazez_xpu_disable_list.bases[i] == base;
    if (!zazez_is_debug_allowed() || !listed) return -16;
  }
  const uint32_t id = zazez_xpu_id_of_base(base);
  if (id == ZAZEZ_XPU_NONE) return -16;
  const int32_t rc = enable ? zazez_xpu2_enable(id) : zazez_xpu2_disable(id);
  if (rc != XPU2_OK) return -1;
  zazez_dsb();
  return 0;
}

void zazez_ac_policy_reset() {
  // Only software state is cleared: lookups return to the built-in table and units count as not
  // yet applied, while the hardware keeps its settings.
  pol_g_table = nullptr;
  pol_g_table_count = 0;
  std::memset(pol_g_initialised, 0, sizeof(pol_g_initialised));
  pol_g_mode = 0;
}
