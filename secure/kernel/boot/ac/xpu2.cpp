// XPU2 unit layer: register programming of one unit through the operation
// table, and the locked wrappers that find a unit by its id.
#include "secure/kernel/boot/ac/xpu2.h"

#include <cstring>

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/port/port.h"

namespace {

// Register offsets within a unit.
constexpr uint32_t kXpu2Scr = 0x000, kXpu2Scr2 = 0x004, kXpu2SStage = 0x008;
// HAL_xpu2_init decodes these words into the unit's context, and most later code goes by the
// context instead of reading them again.
constexpr uint32_t kXpu2Id0 = 0x074, kXpu2Id1 = 0x078, kXpu2Rev = 0x07c;
constexpr uint32_t kXpu2Nscr = 0x080, kXpu2NsStage = 0x088, kXpu2VmidMask = 0x0a0;
// Each pair has a read word and a write word with one bit per VMID.
constexpr uint32_t kXpu2Umr0R = 0x0e0, kXpu2Umr0W = 0x0e4, kXpu2Umr1R = 0x0e8, kXpu2Umr1W = 0x0ec, kXpu2F0 = 0x0f0;
constexpr uint32_t kXpu2Mscr = 0x100;
// Within a block the address high word is at +0x04, the status at +0x08, the word used for
// clearing at +0x0c and the three syndrome words from +0x10.
constexpr uint32_t kXpu2ErrBlock[3] = {0x040, 0x0c0, 0x140};  // address low of each block
constexpr uint32_t kXpu2CtrlBlock[3] = {kXpu2Scr, kXpu2Nscr, kXpu2Mscr};
// Group n starts at 0x200 + 0x80 * n, so group 3 is at 0x380.
constexpr uint32_t kXpu2Groups = 0x200, kXpu2GroupStride = 0x80;
// Within a group.
constexpr uint32_t kXpu2GRead = 0x00, kXpu2GWrite = 0x20, kXpu2GStart = 0x40, kXpu2GEnd = 0x48, kXpu2GCtl = 0x50;
constexpr uint32_t kXpu2GMsa = 0x54, kXpu2GHold = 0x58, kXpu2GCommit = 0x5c;
constexpr uint64_t kXpu2BimcBase = 0x44a000;
// Bits 0 to 3 and bit 31 are the error bits; other status bits don't count as a pending error.
constexpr uint32_t kXpu2StatusBits = 0x8000000fu;

// The offset is added to the unit's base, so callers rule out a base of 0 first; otherwise the
// offset itself would be used as an address.
uint32_t xpu2_rd(const zazez_xpu2_ctx *c, uint32_t off) { return zazez_port_mmio_read32(c->base + off); }
void xpu2_wr(const zazez_xpu2_ctx *c, uint32_t off, uint32_t v) { zazez_port_mmio_write32(c->base + off, v); }

// Writes the word and reads it back under the bits it meant to change.
bool xpu2_wr_chk(const zazez_xpu2_ctx *c, uint32_t off, uint32_t v, uint32_t mask) {
  xpu2_wr(c, off, v);
  // The XOR leaves the bits that differ, and only those under the mask decide. A register that
  // refuses a bit is noticed this way, while unrelated bits may change freely.
  return ((xpu2_rd(c, off) ^ v) & mask) == 0;
}

// Sets the bits of `mask` to those of `bits`, keeping the others (only those
// of `keep` for words treated narrower than 32 bits), with read-back.
bool xpu2_update(const zazez_xpu2_ctx *c, uint32_t off, uint32_t mask, uint32_t bits,
                 uint32_t keep = 0xffffffffu) {
  // With 0x106 in the register, a mask and bits of 0x80 give 0x186. Bits of the argument outside
  // the mask are dropped, so callers may pass a full word.
  const uint32_t v = (xpu2_rd(c, off) & keep & ~mask) | (bits & mask);
  return xpu2_wr_chk(c, off, v, mask);
}
bool xpu2_set_bit(const zazez_xpu2_ctx *c, uint32_t off, uint32_t bit, bool on, uint32_t keep = 0xffffffffu) {
  return xpu2_update(c, off, 1u << bit, on ? (1u << bit) : 0, keep);
}

// Revision number from bits 16 to 27: 0x20060000 gives 6. The code compares it with 0, 2, 4, 5 and
// 6 to decide which registers and bits exist.
uint32_t xpu2_minor(const zazez_xpu2_ctx *c) { return (c->hw_version >> 16) & 0xfff; }
bool xpu2_is_mpu(const zazez_xpu2_ctx *c) { return c->type == 2; }
uint32_t xpu2_group(uint32_t n) { return kXpu2Groups + kXpu2GroupStride * n; }
// The bitmap follows the last group, at 0xc00 for a unit with 20 groups. The group count must
// therefore be known before the bitmap is touched.
uint32_t xpu2_bitmap_off(const zazez_xpu2_ctx *c) { return kXpu2Groups + kXpu2GroupStride * c->group_count; }
// The secure control word is 12 bits wide.
constexpr uint32_t kXpu2ScrKeep = 0xfffu;

uint64_t xpu2_addr_mask(const zazez_xpu2_ctx *c) {
  const uint32_t msb = c->addr_msb > 63 ? 63 : c->addr_msb;
  // Bit 63 needs its own case because a shift by 64 is undefined. A top bit of 35 and a lowest bit
  // of 12 give the mask 0xffffff000.
  const uint64_t top = msb == 63 ? ~uint64_t{0} : ((uint64_t{1} << (msb + 1)) - 1);
  const uint32_t lsb = c->addr_lsb > 63 ? 63 : c->addr_lsb;
  return top & ~((uint64_t{1} << lsb) - 1);
}

// Single-VMID word of an index-form spec.
uint32_t xpu2_index_word(const zazez_xpu2_perm &p) {
  // Read side in bits 0 to 9, write side in bits 16 to 25: the VMID, then a flag for a nonzero
  // w[2] or w[5], then one for w[1] or w[4] being exactly 1. A spec with w[3] = 3, w[1] = 1 and
  // the rest 0 gives 0x203.
  uint32_t w = (p.w[3] & 0xff) | (p.w[2] != 0 ? 0x100u : 0) | (p.w[1] == 1 ? 0x200u : 0);
  w |= ((p.w[6] & 0xff) << 16) | (p.w[5] != 0 ? 0x1000000u : 0) | (p.w[4] == 1 ? 0x2000000u : 0);
  return w;
}
uint32_t xpu2_index_mask(const zazez_xpu2_ctx *c) {
  // Without separate read and write fields, only bit 25 of the write side is written and compared.
  return (c->features & XPU2_F_SPLIT_RW) != 0 ? 0x3ff03ffu : 0x20003ffu;
}

// Read and write bits of the VMIDs of a bitmap spec, and the spec's mask.
void xpu2_split(const zazez_xpu2_perm *spec, uint32_t *rd, uint32_t *wr, uint32_t *both) {
  *rd = *wr = *both = 0;
  for (uint32_t v = 0; v < 32; ++v) {
    // Word 1 of a bitmap spec says which VMIDs take part. The others yield no bits, and callers
    // use the same word as update mask, so their register bits stay as they are.
    if (((spec->w[1] >> v) & 1) == 0) continue;
    const uint32_t p = HAL_xpu2_perm_get(spec, v);
    if ((p & 1) != 0) *rd |= 1u << v;
    if ((p & 2) != 0) *wr |= 1u << v;
    // Units with a single bit per VMID can express only full access, so just a permission of 3
    // counts. Read-only, which is 1, sets the read bit but not this one.
    if (p == 3) *both |= 1u << v;
  }
}

// ---- Slots -------------------------------------------------------------------

int32_t xpu2_pair_perms(zazez_xpu2_ctx *c, uint32_t off_r, uint32_t off_w, const zazez_xpu2_perm *spec) {
  if (spec == nullptr) return XPU2_BAD_ARG;
  uint32_t rd = 0, wr = 0, both = 0;
  xpu2_split(spec, &rd, &wr, &both);
  // Read and write words are updated separately. When the second one fails, the first has already
  // changed.
  if (!xpu2_update(c, off_r, spec->w[1], rd)) return XPU2_READBACK;
  if (!xpu2_update(c, off_w, spec->w[1], wr)) return XPU2_READBACK;
  return XPU2_OK;
}

int32_t HAL_xpu2_set_unmapped_perms(zazez_xpu2_ctx *c, const zazez_xpu2_perm *spec) {
  if (c->base == 0) return XPU2_NO_BASE;
  // A unit without these registers reports success and is left alone, so one configuration can be
  // applied to units of different kinds.
  if (!xpu2_is_mpu(c) || (c->features & XPU2_F_EXTENDED) == 0) return XPU2_OK;
  return xpu2_pair_perms(c, kXpu2Umr1R, kXpu2Umr1W, spec);
}

int32_t HAL_xpu2_set_umr_perms(zazez_xpu2_ctx *c, const zazez_xpu2_perm *spec) {
  if (c->base == 0) return XPU2_NO_BASE;
  if (!xpu2_is_mpu(c)) return XPU2_OK;
  return xpu2_pair_perms(c, kXpu2Umr0R, kXpu2Umr0W, spec);
}

// Fills the context from the identification words, puts the unit into a known state with bit 0 of
// its control words off, applies permissions and options, and sets bit 0 last. A read-back failure
// returns at once and leaves the unit partly set up.
int32_t HAL_xpu2_init(zazez_xpu2_ctx *c, const zazez_xpu2_init_cfg *cfg) {
  if (c->base == 0) return XPU2_NO_BASE;
  if (cfg == nullptr) return XPU2_BAD_ARG;
  const uint32_t id0 = xpu2_rd(c, kXpu2Id0);
  c->type = (id0 >> 12) & 3;
  // Bits 10 and 11 of the word move to bits 2 and 3 of the feature byte; the bits tested in Id1
  // below are added to the same byte.
  uint8_t f = static_cast<uint8_t>(((id0 >> 10) & 3) << 2);
  c->addr_lsb = static_cast<uint8_t>((id0 >> 16) & 0x1f);
  // A count already in the context wins over the register. The register holds the last index, so
  // 0x13 means 20 groups.
  if (c->group_count == 0) c->group_count = (id0 & 0x3ff) + 1;
  // As with the group count, a value present in the context is kept; zazez_xpu2_reset clears it to
  // have it read again.
  if (c->type == 2 && c->addr_msb == 0) c->addr_msb = static_cast<uint8_t>((id0 >> 24) & 0x3f);
  const uint32_t id1 = xpu2_rd(c, kXpu2Id1);
  c->err_addr_msb = (id1 >> 24) & 0x3f;
  c->vmid_count = (id1 & 0xff) + 1;
  if ((id1 & (1u << 30)) != 0) f |= XPU2_F_EXTENDED;
  if ((id1 & (1u << 11)) != 0) f |= XPU2_F_MSA;
  c->features = f;
  c->hw_version = xpu2_rd(c, kXpu2Rev);

  // 0x106 has bit 0 clear, the bit HAL_xpu2_enable sets, so the unit isn't enabled while its
  // groups and permissions are being changed.
  xpu2_wr(c, kXpu2Nscr, 0x106);
  xpu2_wr(c, kXpu2Scr, 0x106);
  xpu2_wr(c, kXpu2Mscr, 0x106);
  // Drops errors left from before, in the same way as HAL_xpu2_clear_error, so that they aren't
  // taken for new ones.
  for (uint32_t off : kXpu2ErrBlock) xpu2_wr(c, off + 0x0c, 0);
  for (uint32_t n = 0; n < c->group_count; ++n) xpu2_wr(c, xpu2_group(n) + kXpu2GMsa, 0);
  if (xpu2_is_mpu(c) && (c->features & XPU2_F_EXTENDED) != 0) {
    // 128 words of 32 bits cover the 4096 bitmap entries.
    for (uint32_t i = 0; i < 128; ++i) xpu2_wr(c, xpu2_bitmap_off(c) + 4 * i, 0);
  }
  const uint32_t o = cfg->options;
  const auto opt = [o](uint32_t b) { return ((o >> b) & 1) != 0; };
  const uint32_t minor = xpu2_minor(c);
  if ((c->features & XPU2_F_EXTENDED) != 0 && c->base == kXpu2BimcBase) {
    // Bit 11 is written before bit 7. HAL_xpu2_get_config lets bit 7 decide whose bit 11 counts,
    // so the mode is in place by the time it is selected.
    if (minor >= 5) {
      if (!xpu2_set_bit(c, kXpu2Scr, 11, opt(5), kXpu2ScrKeep)) return XPU2_READBACK;
      if (!xpu2_set_bit(c, kXpu2Nscr, 11, opt(6))) return XPU2_READBACK;
    }
    if (!xpu2_set_bit(c, kXpu2Scr, 7, opt(0), kXpu2ScrKeep)) return XPU2_READBACK;
    if (!xpu2_set_bit(c, kXpu2Nscr, 7, opt(1))) return XPU2_READBACK;
    if (minor >= 6) {
      if (!xpu2_set_bit(c, kXpu2Nscr, 13, opt(8))) return XPU2_READBACK;
      if (!xpu2_set_bit(c, kXpu2Nscr, 12, opt(9))) return XPU2_READBACK;
    }
  }
  // A null spec leaves the corresponding registers as they were found.
  if (cfg->umr0 != nullptr) {
    const int32_t rc = HAL_xpu2_set_umr_perms(c, cfg->umr0);
    if (rc != XPU2_OK) return rc;
  }
  if (cfg->umr1 != nullptr) {
    const int32_t rc = HAL_xpu2_set_unmapped_perms(c, cfg->umr1);
    if (rc != XPU2_OK) return rc;
  }
  if (minor >= 6) {
    if (!xpu2_set_bit(c, kXpu2Nscr, 16, opt(7))) return XPU2_READBACK;
    if (!xpu2_set_bit(c, kXpu2F0, 1, opt(10))) return XPU2_READBACK;
    if (!xpu2_set_bit(c, kXpu2F0, 0, opt(11))) return XPU2_READBACK;
  }
  // Bit 0 goes on after the permissions are in place; earlier, accesses would be judged by
  // half-written settings. Options 3 and 2 decide this for the two control words separately.
  if (!xpu2_set_bit(c, kXpu2Scr, 0, opt(3), kXpu2ScrKeep)) return XPU2_READBACK;
  if (!xpu2_set_bit(c, kXpu2Nscr, 0, opt(2))) return XPU2_READBACK;
  // The whole word is written rather than updated, so bits other than bit 0 become 0.
  if (!xpu2_wr_chk(c, kXpu2Scr2, opt(4) ? 1u : 0u, 1)) return XPU2_READBACK;
  return XPU2_OK;
}

int32_t HAL_xpu2_enable(zazez_xpu2_ctx *c) {
  if (c->base == 0) return XPU2_NO_BASE;
  if (!xpu2_set_bit(c, kXpu2Scr, 0, true, kXpu2ScrKeep)) return XPU2_READBACK;
  if (!xpu2_set_bit(c, kXpu2Nscr, 0, true)) return XPU2_READBACK;
  return XPU2_OK;
}

int32_t HAL_xpu2_disable(zazez_xpu2_ctx *c) {
  if (c->base == 0) return XPU2_NO_BASE;
  // Switches off in the reverse order of HAL_xpu2_enable, which sets the secure word first.
  if (!xpu2_set_bit(c, kXpu2Nscr, 0, false)) return XPU2_READBACK;
  if (!xpu2_set_bit(c, kXpu2Scr, 0, false, kXpu2ScrKeep)) return XPU2_READBACK;
  return XPU2_OK;
}

int32_t HAL_xpu2_set_vmid_mask(zazez_xpu2_ctx *c, const zazez_xpu2_perm *spec) {
  if (c->base == 0) return XPU2_NO_BASE;
  if (spec == nullptr) return XPU2_BAD_ARG;
  uint32_t rd = 0, wr = 0, both = 0;
  xpu2_split(spec, &rd, &wr, &both);
  // Only VMIDs with both read and write set their bit; a selected VMID with less loses it.
  return xpu2_update(c, kXpu2VmidMask, spec->w[1], both) ? XPU2_OK : XPU2_READBACK;
}

void HAL_xpu2_enable_msa(zazez_xpu2_ctx *c) {
  if (c->base == 0 || (c->features & XPU2_F_MSA) == 0) return;
  // Keeps bits 1 to 4 and 8 to 10 and sets bit 0. There is no read-back, so a failed write isn't
  // reported.
  xpu2_wr(c, kXpu2Mscr, (xpu2_rd(c, kXpu2Mscr) & 0x71e) | 1);
}

int32_t xpu2_rg_hold_bit(zazez_xpu2_ctx *c, uint32_t n, bool hold) {
  if (c->base == 0) return XPU2_NO_BASE;
  if (n >= c->group_count) return XPU2_BAD_ARG;
  // Units that aren't MPUs and revision 0 don't use the hold bit, and the request counts as done.
  if (!xpu2_is_mpu(c) || xpu2_minor(c) == 0) return XPU2_OK;
  return xpu2_set_bit(c, xpu2_group(n) + kXpu2GHold, 31, hold) ? XPU2_OK : XPU2_READBACK;
}
int32_t HAL_xpu2_rg_release(zazez_xpu2_ctx *c, uint32_t n) { return xpu2_rg_hold_bit(c, n, false); }
int32_t HAL_xpu2_rg_hold(zazez_xpu2_ctx *c, uint32_t n) { return xpu2_rg_hold_bit(c, n, true); }

// Group bitmap: consecutive list entries in one word are written together.
int32_t xpu2_bitmap_change(zazez_xpu2_ctx *c, const uint32_t *list, uint32_t count, bool set) {
  if (c->base == 0) return XPU2_NO_BASE;
  if (!xpu2_is_mpu(c) || (c->features & XPU2_F_EXTENDED) == 0) return XPU2_OK;
  if (list == nullptr || count == 0 || count > 4096) return XPU2_BAD_ARG;
  // Setting entries requires bit 7 to be on in exactly one of the two control words. Clearing is
  // allowed in any state.
  if (set && ((xpu2_rd(c, kXpu2Scr) >> 7) & 1) == ((xpu2_rd(c, kXpu2Nscr) >> 7) & 1)) return XPU2_BAD_ARG;
  uint32_t i = 0;
  while (i < count) {
    // Entries beyond the bitmap are skipped, not refused, so the rest of the list still takes
    // effect.
    if (list[i] >= 4096) {
      ++i;
      continue;
    }
    // The list {33, 34, 70} takes two writes: bits 0x6 in word 1, then 0x40 in word 2. An unsorted
    // list gives the same result with more writes.
    const uint32_t word = list[i] / 32;
    uint32_t bits = 0;
    while (i < count && list[i] < 4096 && list[i] / 32 == word) bits |= 1u << (list[i++] % 32);
    const uint32_t off = xpu2_bitmap_off(c) + 4 * word;
    // Words changed before a failure aren't rolled back.
    if (!xpu2_update(c, off, bits, set ? bits : 0)) return XPU2_READBACK;
  }
  return XPU2_OK;
}
int32_t HAL_xpu2_set_bitmap(zazez_xpu2_ctx *c, const uint32_t *l, uint32_t n) { return xpu2_bitmap_change(c, l, n, true); }
int32_t HAL_xpu2_clear_bitmap(zazez_xpu2_ctx *c, const uint32_t *l, uint32_t n) { return xpu2_bitmap_change(c, l, n, false); }

int32_t HAL_xpu2_set_bimc_mode(zazez_xpu2_ctx *c, uint32_t value, uint32_t block) {
  if (c->base == 0) return XPU2_NO_BASE;
  if (c->base != kXpu2BimcBase || (c->features & XPU2_F_EXTENDED) == 0 || value >= ZAZEZ_XPU_INVALID || block > 1) {
    return XPU2_BAD_ARG;
  }
  // Earlier revisions lack the mode bit, so the request succeeds without effect. Of the value,
  // only bit 0 is used below.
  if (xpu2_minor(c) < 5) return XPU2_OK;
  const bool ok = block == 0 ? xpu2_set_bit(c, kXpu2Scr, 11, (value & 1) != 0, kXpu2ScrKeep)
                             : xpu2_set_bit(c, kXpu2Nscr, 11, (value & 1) != 0);
  return ok ? XPU2_OK : XPU2_READBACK;
}

// Error-report options: option bit -> control-word bit.
struct xpu2_opt_map {
  uint32_t option, bit;
};
// Shared by the setter and the getter, which keeps the two inverse to each other. Options 0x3, for
// example, become control bits 4 and 3, or 0x18.
constexpr xpu2_opt_map kXpu2OptMap[] = {{0, 4}, {1, 3}, {2, 2}, {3, 1}, {4, 6}, {5, 5}, {6, 10}, {7, 9}};

uint32_t xpu2_opt_mask(uint32_t block, uint32_t minor) {
  // Bits 1 to 4 exist in all three blocks, bits 5 and 6 in block 0 only, and bits 9 and 10 from
  // revision 1 on.
  uint32_t m = 0x1e;
  if (block == 0) m |= 0x60;
  if (minor != 0) m |= 0x600;
  return m;
}

int32_t HAL_xpu2_set_error_options(zazez_xpu2_ctx *c, uint32_t block, uint32_t options) {
  if (c->base == 0) return XPU2_NO_BASE;
  if (block > 2) return XPU2_BAD_ARG;
  const uint32_t minor = xpu2_minor(c);
  // Refuses options the block can't hold. Revision 0 takes up to 63 in block 0 and up to 15 in the
  // others; later ones take up to 255, but without options 4 and 5 outside block 0.
  if (minor == 0) {
    if ((block != 0 && options > 15) || options >= 64) return XPU2_BAD_ARG;
  } else if ((block != 0 && (options & ~0xcfu) != 0) || options >= 256) {
    return XPU2_BAD_ARG;
  }
  const uint32_t mapped_mask = xpu2_opt_mask(block, minor);
  uint32_t mapped = 0;
  for (const xpu2_opt_map &m : kXpu2OptMap) {
    // On revision 6, options 0x41 give bits 4 and 10, or 0x410.
    if (((options >> m.option) & 1) != 0 && ((mapped_mask >> m.bit) & 1) != 0) mapped |= 1u << m.bit;
  }
  // Bits outside the options must survive the write, above all bit 0, which turns the block on.
  // Bits 9 and 10 are kept on revision 0, where they aren't options.
  uint32_t keep = 0;
  if (block == 0) {
    keep = 0x981u | (minor == 0 ? 0x600u : 0);
  } else if (block == 1) {
    keep = ~mapped_mask;
  } else {
    keep = 0x101u | (minor == 0 ? 0x600u : 0);
  }
  const uint32_t off = kXpu2CtrlBlock[block];
  const uint32_t v = (xpu2_rd(c, off) & keep) | mapped;
  return xpu2_wr_chk(c, off, v, mapped_mask) ? XPU2_OK : XPU2_READBACK;
}

// Reverses the mapping of HAL_xpu2_set_error_options. On a refused call the output isn't written,
// so the caller should preset it.
void HAL_xpu2_get_error_options(zazez_xpu2_ctx *c, uint32_t block, uint32_t *out) {
  if (c->base == 0 || out == nullptr || block > 2) return;
  uint32_t word = xpu2_rd(c, kXpu2CtrlBlock[block]);
  if (block == 2) word &= 0x71f;
  const uint32_t mask = xpu2_opt_mask(block, xpu2_minor(c));
  uint32_t o = 0;
  for (const xpu2_opt_map &m : kXpu2OptMap) {
    if (((mask >> m.bit) & 1) != 0 && ((word >> m.bit) & 1) != 0) o |= 1u << m.option;
  }
  *out = o;
}

// Answers from the context and reads registers just for the mode bit, so the values are meaningful
// after HAL_xpu2_init has filled the context.
void HAL_xpu2_get_config(zazez_xpu2_ctx *c, zazez_xpu2_info *out) {
  if (out == nullptr) return;
  out->type = c->type;
  out->group_count = c->group_count;
  out->vmid_count = c->vmid_count;
  // A lowest address bit of 12 gives a granule of 4096 bytes; 0 stands for a size that doesn't fit
  // in 32 bits.
  out->granule = c->addr_lsb < 32 ? (1u << c->addr_lsb) : 0;
  out->range = c->addr_msb < 32 ? (1u << c->addr_msb) : 0;
  uint8_t f = 0;
  if ((c->features & XPU2_F_BITMAP) != 0) f |= 1;
  if ((c->features & XPU2_F_SPLIT_RW) != 0) f |= 2;
  if ((c->features & XPU2_F_EXTENDED) != 0) f |= 4;
  if ((c->features & XPU2_F_MSA) != 0) f |= 8;
  out->features = f;
  // The invalid marker stays for units without the mode bit, which sets them apart from a unit
  // whose mode is 0.
  out->bimc_bit = ZAZEZ_XPU_INVALID;
  if (c->base == kXpu2BimcBase && xpu2_minor(c) >= 5) {
    const uint32_t ns = xpu2_rd(c, kXpu2Nscr), s = xpu2_rd(c, kXpu2Scr);
    out->bimc_bit = 0;
    // Bit 7 tells which control word is in use, and its bit 11 is the mode. The non-secure word is
    // asked first; with bit 7 off in both, the result is 0.
    if ((ns & 0x80) != 0) {
      out->bimc_bit = (ns >> 11) & 1;
    } else if ((s & 0x80) != 0) {
      out->bimc_bit = (s >> 11) & 1;
    }
  }
  out->name = c->name;
}

void HAL_xpu2_get_vmid_mask(zazez_xpu2_ctx *c, zazez_xpu2_perm *out) {
  if (c->base == 0 || out == nullptr) return;
  std::memset(out, 0, sizeof(*out));
  out->w[0] = 1;
  out->w[1] = 0xffffffffu;
  const uint32_t word = xpu2_rd(c, kXpu2VmidMask);
  for (uint32_t v = 0; v < 32; ++v) {
    // The unit keeps one bit per VMID, so it is reported as full access, the counterpart of how
    // HAL_xpu2_set_vmid_mask writes it.
    if (((word >> v) & 1) != 0) HAL_xpu2_perm_set(out, v, 3);
  }
}

void xpu2_get_pair(zazez_xpu2_ctx *c, uint32_t off_r, uint32_t off_w, zazez_xpu2_perm *out) {
  // Cleared first because HAL_xpu2_perm_set only adds bits. All VMIDs are then marked as selected,
  // so the result can be passed back to the setter as it is.
  std::memset(out, 0, sizeof(*out));
  out->w[0] = 1;
  out->w[1] = 0xffffffffu;
  const uint32_t r = xpu2_rd(c, off_r), w = xpu2_rd(c, off_w);
  for (uint32_t v = 0; v < 32; ++v) {
    HAL_xpu2_perm_set(out, v, ((r >> v) & 1) | (((w >> v) & 1) << 1));
  }
}
void HAL_xpu2_get_unmapped_perms(zazez_xpu2_ctx *c, zazez_xpu2_perm *out) {
  // On a unit without these registers the output stays untouched.
  if (c->base == 0 || out == nullptr || !xpu2_is_mpu(c) || (c->features & XPU2_F_EXTENDED) == 0) return;
  xpu2_get_pair(c, kXpu2Umr1R, kXpu2Umr1W, out);
}
void HAL_xpu2_get_umr_perms(zazez_xpu2_ctx *c, zazez_xpu2_perm *out) {
  if (c->base == 0 || out == nullptr || !xpu2_is_mpu(c)) return;
  xpu2_get_pair(c, kXpu2Umr0R, kXpu2Umr0W, out);
}

void HAL_xpu2_get_bitmap(zazez_xpu2_ctx *c, uint16_t *list, uint32_t *count) {
  if (c->base == 0 || count == nullptr || !xpu2_is_mpu(c) || (c->features & XPU2_F_EXTENDED) == 0) return;
  // A null list asks for the number of set entries, so a caller can size its buffer first.
  if (list == nullptr) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < 128; ++i) n += static_cast<uint32_t>(__builtin_popcount(xpu2_rd(c, xpu2_bitmap_off(c) + 4 * i)));
    *count = n;
    return;
  }
  // On entry the count is the capacity of the list, on return the number of entries stored. A full
  // list ends the scan early, so set entries may remain unreported.
  if (*count == 0 || *count > 4096) return;
  uint32_t got = 0;
  for (uint32_t i = 0; i < 128 && got < *count; ++i) {
    const uint32_t w = xpu2_rd(c, xpu2_bitmap_off(c) + 4 * i);
    for (uint32_t b = 0; b < 32 && got < *count; ++b) {
      if (((w >> b) & 1) != 0) list[got++] = static_cast<uint16_t>(32 * i + b);
    }
  }
  *count = got;
}

// Returns 1 when all listed entries are set, which includes an empty list. An entry of 4096 or
// more, or a unit without a bitmap, gives 0.
int32_t HAL_xpu2_bitmap_all_set(zazez_xpu2_ctx *c, const uint16_t *list, uint32_t count) {
  if (c->base == 0 || list == nullptr || !xpu2_is_mpu(c) || (c->features & XPU2_F_EXTENDED) == 0) return 0;
  uint32_t i = 0;
  while (i < count) {
    if (list[i] >= 4096) return 0;
    const uint32_t word = list[i] / 32u;
    uint32_t bits = 0;
    while (i < count && list[i] < 4096 && list[i] / 32u == word) bits |= 1u << (list[i++] % 32u);
    if ((xpu2_rd(c, xpu2_bitmap_off(c) + 4 * word) & bits) != bits) return 0;
  }
  return 1;
}

int32_t HAL_xpu2_error_pending(zazez_xpu2_ctx *c, uint32_t block) {
  if (c->base == 0 || block > 2) return 0;
  return (xpu2_rd(c, kXpu2ErrBlock[block] + 0x08) & kXpu2StatusBits) != 0 ? 1 : 0;
}

// Bus-flag sources: syndrome 1 bit, then syndrome 2 bits.
constexpr uint8_t kXpu2Syn1Bits[16] = {30, 31, 3, 4, 5, 6, 7, 25, 22, 24, 27, 29, 28, 26, 23, 15};

void HAL_xpu2_get_error(zazez_xpu2_ctx *c, uint32_t block, zazez_xpu2_error *out) {
  if (out == nullptr) return;
  // Cleared before the other checks, so a refused request leaves an empty error and not stale
  // data.
  std::memset(out, 0, sizeof(*out));
  if (c->base == 0 || block > 2) return;
  if ((xpu2_rd(c, kXpu2Id1) & (1u << 10)) != 0) return;
  const uint32_t b = kXpu2ErrBlock[block];
  out->uPhysicalAddress = xpu2_rd(c, b);
  // The high address word is read only when the unit reports addresses wider than 32 bits;
  // otherwise it stays 0.
  if (c->err_addr_msb > 31) out->uPhysicalAddressHi = xpu2_rd(c, b + 0x04);
  const uint32_t st = xpu2_rd(c, b + 0x08);
  if ((st & 1) != 0) out->uErrorFlags |= 1;
  if ((st & 2) != 0) out->uErrorFlags |= 2;
  // Bit 31 becomes flag 4, and status bits 2 and 3 become 8 and 0x10. HAL_xpu2_clear_error_flags
  // takes its selection in this same layout.
  if ((st & 0x80000000u) != 0) out->uErrorFlags |= 4;
  if (xpu2_minor(c) != 0) {
    if ((st & 4) != 0) out->uErrorFlags |= 8;
    if ((st & 8) != 0) out->uErrorFlags |= 0x10;
  }
  const uint32_t s0 = xpu2_rd(c, b + 0x10), s1 = xpu2_rd(c, b + 0x14), s2 = xpu2_rd(c, b + 0x18);
  // The first syndrome word packs five fields: 0x01032042 gives master 0x42, APID 0, ABID 1, AVMID
  // 3 and ATID 1.
  out->uMasterId = s0 & 0xff;
  out->uAPID = (s0 >> 8) & 0x1f;
  out->uABID = (s0 >> 13) & 7;
  out->uAVMID = (s0 >> 16) & 0xff;
  out->uATID = s0 >> 24;
  out->uAPReqPriority = s1 & 7;
  out->uALen = (s1 >> 8) & 0x7f;
  out->uASize = (s1 >> 16) & 7;
  out->uAMemType = (s1 >> 19) & 7;
  for (uint32_t i = 0; i < 16; ++i) {
    // The position in the table is the flag number and the entry is the source bit. The first
    // entry is 30, so bit 30 becomes flag 0.
    if (((s1 >> kXpu2Syn1Bits[i]) & 1) != 0) out->uBusFlags |= 1u << i;
  }
  for (uint32_t i = 0; i < 4; ++i) {
    // The order is reversed here: bit 3 of the third word becomes flag 16 and bit 0 becomes flag
    // 19.
    if (((s2 >> (3 - i)) & 1) != 0) out->uBusFlags |= 1u << (16 + i);
  }
}

int32_t HAL_xpu2_clear_error(zazez_xpu2_ctx *c, uint32_t block) {
  if (c->base == 0) return XPU2_NO_BASE;
  if (block > 2) return XPU2_BAD_ARG;
  const uint32_t off = kXpu2ErrBlock[block] + 0x0c;
  xpu2_wr(c, off, 0);
  // The same word is read back, and a status bit still set there means that the clear didn't take.
  return (xpu2_rd(c, off) & kXpu2StatusBits) != 0 ? XPU2_READBACK : XPU2_OK;
}

int32_t HAL_xpu2_clear_error_flags(zazez_xpu2_ctx *c, uint32_t block, uint32_t sel) {
  if (c->base == 0) return XPU2_NO_BASE;
  const uint32_t minor = xpu2_minor(c);
  // Revision 0 has no status bits 2 and 3, so only the three lower selection bits are accepted
  // there.
  if (block > 2 || sel >= 32 || (minor == 0 && sel >= 8)) return XPU2_BAD_ARG;
  uint32_t selected = 0;
  if ((sel & 1) != 0) selected |= 1;
  if ((sel & 2) != 0) selected |= 2;
  if ((sel & 4) != 0) selected |= 0x80000000u;
  if ((sel & 8) != 0) selected |= 4;
  if ((sel & 16) != 0) selected |= 8;
  // Selected errors are written as 0 and the others with their present value. A selection of 4
  // clears bit 31 and keeps bits 0 to 3.
  const uint32_t keep = kXpu2StatusBits & ~selected;
  const uint32_t off = kXpu2ErrBlock[block] + 0x0c;
  const uint32_t v = xpu2_rd(c, off) & keep;
  return xpu2_wr_chk(c, off, v, kXpu2StatusBits) ? XPU2_OK : XPU2_READBACK;
}

// Filled by position, so the entries must stay in the order of the fields of zazez_xpu2_ops. The
// two null entries hold the places of operations this layer doesn't provide.
const zazez_xpu2_ops kXpu2Ops = {
    HAL_xpu2_init, HAL_xpu2_enable, HAL_xpu2_disable, nullptr, nullptr,
    HAL_xpu2_set_vmid_mask, HAL_xpu2_set_unmapped_perms, HAL_xpu2_set_umr_perms, HAL_xpu2_enable_msa,
    HAL_xpu2_rg_release, HAL_xpu2_rg_hold, HAL_xpu2_config_rg, HAL_xpu2_set_bitmap, HAL_xpu2_clear_bitmap,
    HAL_xpu2_set_bimc_mode, HAL_xpu2_set_error_options, HAL_xpu2_get_config, HAL_xpu2_get_vmid_mask,
    HAL_xpu2_get_unmapped_perms, HAL_xpu2_get_umr_perms, HAL_xpu2_get_rg, HAL_xpu2_get_bitmap,
    HAL_xpu2_bitmap_all_set, HAL_xpu2_get_error_options, HAL_xpu2_error_pending, HAL_xpu2_get_error,
    HAL_xpu2_clear_error, HAL_xpu2_clear_error_flags,
};

// ---- Binding -------------------------------------------------------------------

struct xpu2_instance_row {
  // Null means that the unit isn't attached; xpu2_row relies on it. The context belongs to the
  // device properties and is only referenced here.
  zazez_xpu2_ctx *ctx;
  const zazez_xpu2_ops *ops;
};
xpu2_instance_row zazez_xpu2_instance[ZAZEZ_XPU_COUNT] = {};
zazez_lock g_xpu2_lock{};
// zazez_xpu2_reset doesn't clear this flag, so the lock object isn't initialised again while the
// units are being rebound.
bool g_xpu2_lock_ready = false;
bool g_xpu2_chip_read = false;
uint32_t g_xpu2_chip = 0;

bool xpu2_find_value(uint32_t id, const char *dev, DALPropValue *v, bool loaded) {
  DALPropHandle h{};
  const int32_t rc = loaded ? DAL_GetPropHandleByNameInDir(dev, &h, 3) : DAL_GetPropHandleByName(dev, &h);
  if (rc != 0) return false;
  // Only a record property is accepted, because zazez_xpu2_attach uses the value as the address of
  // a context.
  return DAL_GetPropValue(&h, nullptr, id, v) == 0 && v->type == DAL_VALUE_RECORD;
}

// The unit's row when it is attached, else null (with the wrapper's result).
xpu2_instance_row *xpu2_row(uint32_t id, int32_t *rc) {
  // The range is tested before the table is indexed. The result code is set on all paths, so a
  // caller can return it directly when the row is null.
  if (id >= ZAZEZ_XPU_COUNT) {
    *rc = XPU2_BAD_ID;
    return nullptr;
  }
  if (zazez_xpu2_instance[id].ctx == nullptr) {
    *rc = XPU2_NOT_ATTACHED;
    return nullptr;
  }
  *rc = XPU2_OK;
  return &zazez_xpu2_instance[id];
}

// Finds the unit and runs the operation with the layer lock held, passing on its result. The HAL
// functions called this way take no lock themselves; an operation that called a locking wrapper
// would ask for a lock already held.
template <typename F>
int32_t xpu2_locked(uint32_t id, bool slot_present, F f) {
  int32_t rc = XPU2_OK;
  xpu2_instance_row *r = xpu2_row(id, &rc);
  if (r == nullptr) return rc;
  if (!slot_present) return XPU2_EMPTY_SLOT;
  zazez_xpu2_lock();
  rc = f(r->ctx);
  zazez_xpu2_unlock();
  return rc;
}

// Same as xpu2_locked for operations without a result. With an unknown or unattached unit nothing
// happens, so outputs keep what the caller put there.
template <typename F>
void xpu2_locked_void(uint32_t id, F f) {
  int32_t rc = XPU2_OK;
  xpu2_instance_row *r = xpu2_row(id, &rc);
  if (r == nullptr) return;
  zazez_xpu2_lock();
  f(r->ctx);
  zazez_xpu2_unlock();
}

}  // namespace

uint32_t HAL_xpu2_perm_get(const zazez_xpu2_perm *spec, uint32_t vmid) {
  if (spec == nullptr || vmid > 31) return 0;
  // Two bits per VMID, bit 0 for read and bit 1 for write, with 16 VMIDs in each word from w[2]
  // on. VMID 17 is in bits 2 and 3 of w[3].
  return (spec->w[2 + vmid / 16] >> (2 * (vmid % 16))) & 3;
}

void HAL_xpu2_perm_set(zazez_xpu2_perm *spec, uint32_t vmid, uint32_t perm) {
  if (spec == nullptr || vmid > 31) return;
  // Adds permissions and can't take any away, so the spec has to start out zeroed.
  spec->w[2 + vmid / 16] |= (perm & 3) << (2 * (vmid % 16));
}

// Writes the group's own permission registers without the staging used for MPU groups in
// HAL_xpu2_config_rg. The form of the spec follows the unit's features, not w[0], so a caller has
// to supply the matching form.
int32_t HAL_xpu2_write_rg_perms(zazez_xpu2_ctx *c, uint32_t n, const zazez_xpu2_perm *spec) {
  if (c->base == 0) return XPU2_NO_BASE;
  if (spec == nullptr || n >= c->group_count) return XPU2_BAD_ARG;
  const uint32_t g = xpu2_group(n);
  if ((c->features & XPU2_F_BITMAP) != 0) {
    uint32_t rd = 0, wr = 0, both = 0;
    xpu2_split(spec, &rd, &wr, &both);
    if ((c->features & XPU2_F_SPLIT_RW) != 0) {
      if (!xpu2_update(c, g + kXpu2GRead, spec->w[1], rd)) return XPU2_READBACK;
      if (!xpu2_update(c, g + kXpu2GWrite, spec->w[1], wr)) return XPU2_READBACK;
    } else if (!xpu2_update(c, g + kXpu2GRead, spec->w[1], both)) {
      return XPU2_READBACK;
    }
    return XPU2_OK;
  }
  // In index form these two words are the read and write VMIDs, which must be below 32. In bitmap
  // form w[3] holds permission bits, so the test would be wrong there.
  if (spec->w[3] >= 32 || spec->w[6] >= 32) return XPU2_BAD_ARG;
  const uint32_t word = xpu2_index_word(*spec);
  if ((c->features & XPU2_F_SPLIT_RW) != 0 && !xpu2_update(c, g + kXpu2GRead, 0x3ffu, word)) return XPU2_READBACK;
  return xpu2_update(c, g + kXpu2GRead, xpu2_index_mask(c), word) ? XPU2_OK : XPU2_READBACK;
}

// Programs one group in one of two ways. Mode 2 writes the group's registers directly; modes 0 and
// 1 write the control word, stage permissions and range, commit them and compare the group with
// the request. A group of a non-MPU unit has no range and ends after its permissions.
int32_t HAL_xpu2_config_rg(zazez_xpu2_ctx *c, uint32_t n, const zazez_xpu2_rg_cfg *rec) {
  if (c->base == 0) return XPU2_NO_BASE;
  if (rec == nullptr || n >= c->group_count || rec->mode > 2) return XPU2_BAD_ARG;
  const bool bitmap = (c->features & XPU2_F_BITMAP) != 0;
  if (!bitmap && (rec->perm.w[3] >= 32 || rec->perm.w[6] >= 32)) return XPU2_BAD_ARG;
  const uint32_t g = xpu2_group(n), minor = xpu2_minor(c);
  const uint64_t amask = xpu2_addr_mask(c);
  const uint32_t mask_lo = static_cast<uint32_t>(amask), mask_hi = static_cast<uint32_t>(amask >> 32);
  // The high address words are written and compared only when the unit's addresses reach bit 32.
  const bool high = c->addr_msb >= 32;
  const uint8_t o = rec->options;
  const auto opt = [o](uint32_t b) { return ((o >> b) & 1) != 0; };

  if (rec->mode == 2) {
    int32_t rc = HAL_xpu2_write_rg_perms(c, n, &rec->perm);
    if (rc != XPU2_OK) return rc;
    if (xpu2_is_mpu(c)) {
      if (!xpu2_update(c, g + kXpu2GEnd, mask_lo, rec->end_lo)) return XPU2_READBACK;
      if (high && !xpu2_update(c, g + kXpu2GEnd + 4, mask_hi, rec->end_hi)) return XPU2_READBACK;
      if (!xpu2_update(c, g + kXpu2GStart, mask_lo, rec->start_lo)) return XPU2_READBACK;
      if (high && !xpu2_update(c, g + kXpu2GStart + 4, mask_hi, rec->start_hi)) return XPU2_READBACK;
    }
    // The options have other bit positions in this word, and some exist only from revision 1 or 4
    // on; unsupported ones are dropped without an error. Options 0x28 set bits 2 and 1, or 0x6.
    uint32_t msa = 0;
    if (opt(0) && minor != 0) msa |= 1u << 3;
    if (opt(1) && minor != 0) msa |= 1u << 4;
    if (opt(2) && minor >= 4) msa |= 1u << 5;
    if (opt(3)) msa |= 1u << 2;
    if (opt(5)) msa |= 1u << 1;
    if (!xpu2_update(c, g + kXpu2GMsa, 0x3e, msa)) return XPU2_READBACK;
    // Bit 0 goes on last, when permissions, range and options are already in place.
    if ((c->features & XPU2_F_MSA) != 0 && !xpu2_set_bit(c, g + kXpu2GMsa, 0, true)) return XPU2_READBACK;
    return XPU2_OK;
  }

  // Bit 0 is the mode and the options follow in bits 1 to 5. Mode 1 with options 0x02 gives 0x11.
  // Before revision 2 the options are ignored.
  uint32_t ctl = rec->mode;
  if (minor >= 2) {
    if (opt(0) && rec->mode == 0 && minor >= 4) ctl |= 1u << 5;
    if (opt(1)) ctl |= 1u << 4;
    if (opt(2)) ctl |= 1u << 3;
    if (opt(3)) ctl |= 1u << 2;
    if (opt(4)) ctl |= 1u << 1;
  }
  if (!xpu2_wr_chk(c, g + kXpu2GCtl, ctl, 0x3f)) return XPU2_READBACK;
  if (!xpu2_is_mpu(c)) return HAL_xpu2_write_rg_perms(c, n, &rec->perm);

  if (minor != 0 && !xpu2_set_bit(c, g + kXpu2GCommit, 1, true)) return XPU2_READBACK;
  // Revision 0 has a staging area of its own for mode 1; all other cases use the secure one. The
  // areas belong to the unit and not to the group, so two groups can't be staged at once.
  const uint32_t st = (minor == 0 && rec->mode == 1) ? kXpu2NsStage : kXpu2SStage;
  if (bitmap) {
    uint32_t rd = 0, wr = 0, both = 0;
    xpu2_split(&rec->perm, &rd, &wr, &both);
    if ((c->features & XPU2_F_SPLIT_RW) != 0) {
      if (!xpu2_update(c, st + 0x0, rec->perm.w[1], rd)) return XPU2_READBACK;
      if (!xpu2_update(c, st + 0x4, rec->perm.w[1], wr)) return XPU2_READBACK;
    } else if (!xpu2_update(c, st + 0x0, rec->perm.w[1], both)) {
      return XPU2_READBACK;
    }
  } else if (!xpu2_update(c, st + 0x0, xpu2_index_mask(c), xpu2_index_word(rec->perm))) {
    return XPU2_READBACK;
  }
  // In the staging area the start is at +0x8 and +0xc and the end at +0x10 and +0x14. Address bits
  // below the granule are masked off, so an unaligned bound is silently rounded down.
  if (!xpu2_update(c, st + 0x8, mask_lo, rec->start_lo)) return XPU2_READBACK;
  if (!xpu2_update(c, st + 0x10, mask_lo, rec->end_lo)) return XPU2_READBACK;
  if (high) {
    if (!xpu2_update(c, st + 0xc, mask_hi, rec->start_hi)) return XPU2_READBACK;
    if (!xpu2_update(c, st + 0x14, mask_hi, rec->end_hi)) return XPU2_READBACK;
  }
  // The commit comes after the complete staging, so the group doesn't pass through a state with a
  // new start and an old end.
  xpu2_wr(c, g + kXpu2GCommit, 1);

  zazez_xpu2_rg_cfg back{};
  // For an index-form unit, HAL_xpu2_get_rg uses these two words to choose the permission words it
  // reads.
  back.perm.w[3] = rec->perm.w[3];
  back.perm.w[6] = rec->perm.w[6];
  HAL_xpu2_get_rg(c, n, &back);
  const uint64_t want_s = ((uint64_t{rec->start_hi} << 32) | rec->start_lo) & amask;
  const uint64_t want_e = ((uint64_t{rec->end_hi} << 32) | rec->end_lo) & amask;
  const uint64_t got_s = ((uint64_t{back.start_hi} << 32) | back.start_lo) & amask;
  const uint64_t got_e = ((uint64_t{back.end_hi} << 32) | back.end_lo) & amask;
  // Without high address words, only the low halves were written, so only they are compared.
  const uint64_t cmp = high ? ~uint64_t{0} : 0xffffffffull;
  if (((want_s ^ got_s) & cmp) != 0 || ((want_e ^ got_e) & cmp) != 0) return XPU2_READBACK;
  if (bitmap) {
    for (uint32_t v = 0; v < 32; ++v) {
      // Unselected VMIDs were left as they were, so their permissions may differ from the request.
      if (((rec->perm.w[1] >> v) & 1) == 0) continue;
      uint32_t want = HAL_xpu2_perm_get(&rec->perm, v);
      // With one bit per VMID, a request for read-only was written as no access. The expected
      // value is adapted, or a correct write would be reported as failed.
      if ((c->features & XPU2_F_SPLIT_RW) == 0) want = want == 3 ? 3 : 0;
      if (HAL_xpu2_perm_get(&back.perm, v) != want) return XPU2_READBACK;
    }
  } else {
    const uint32_t m = xpu2_index_mask(c);
    if (((xpu2_index_word(back.perm) ^ xpu2_index_word(rec->perm)) & m) != 0) return XPU2_READBACK;
  }
  return back.mode == rec->mode ? XPU2_OK : XPU2_READBACK;
}

uint64_t HAL_xpu2_addr_mask(const zazez_xpu2_ctx *c) { return xpu2_addr_mask(c); }

void HAL_xpu2_get_rg(zazez_xpu2_ctx *c, uint32_t n, zazez_xpu2_rg_cfg *rec) {
  if (c->base == 0 || rec == nullptr || n >= c->group_count) return;
  // The record is input as well as output: on index-form units w[3] and w[6] select the words to
  // read. They are saved across the memset, so the caller must have set them.
  const uint32_t rsel = rec->perm.w[3], wsel = rec->perm.w[6];
  std::memset(rec, 0, sizeof(*rec));
  rec->perm.w[3] = rsel;
  rec->perm.w[6] = wsel;
  const uint32_t g = xpu2_group(n), minor = xpu2_minor(c);
  if (xpu2_is_mpu(c)) {
    const uint64_t amask = xpu2_addr_mask(c);
    // Both words are read whatever the address width; the mask then drops the bits the unit
    // doesn't have.
    const uint64_t s = ((uint64_t{xpu2_rd(c, g + kXpu2GStart + 4)} << 32) | xpu2_rd(c, g + kXpu2GStart)) & amask;
    const uint64_t e = ((uint64_t{xpu2_rd(c, g + kXpu2GEnd + 4)} << 32) | xpu2_rd(c, g + kXpu2GEnd)) & amask;
    rec->start_lo = static_cast<uint32_t>(s);
    rec->start_hi = static_cast<uint32_t>(s >> 32);
    rec->end_lo = static_cast<uint32_t>(e);
    rec->end_hi = static_cast<uint32_t>(e >> 32);
  }
  if ((c->features & XPU2_F_BITMAP) != 0) {
    rec->perm.w[0] = 1;
    rec->perm.w[1] = 0xffffffffu;
    // In bitmap form w[3] holds the permissions of VMIDs 16 to 31. A selector left in it would be
    // merged into them, since HAL_xpu2_perm_set only adds bits.
    rec->perm.w[3] = 0;
    rec->perm.w[6] = 0;
    const uint32_t r = xpu2_rd(c, g + kXpu2GRead);
    if ((c->features & XPU2_F_SPLIT_RW) != 0) {
      const uint32_t w = xpu2_rd(c, g + kXpu2GWrite);
      for (uint32_t v = 0; v < 32; ++v) HAL_xpu2_perm_set(&rec->perm, v, ((r >> v) & 1) | (((w >> v) & 1) << 1));
    } else {
      for (uint32_t v = 0; v < 32; ++v) {
        if (((r >> v) & 1) != 0) HAL_xpu2_perm_set(&rec->perm, v, 3);
      }
    }
  } else {
    // Each word serves 32 VMIDs, so a selector of 40 reads the second word, at +4. The fields
    // below undo xpu2_index_word.
    const uint32_t word = xpu2_rd(c, g + kXpu2GRead + 4 * ((rsel / 32) & 7));
    rec->perm.w[0] = 0;
    rec->perm.w[1] = (word >> 9) & 1;
    rec->perm.w[2] = (word >> 8) & 1;
    rec->perm.w[3] = word & 0xff;
    uint32_t wword = word;
    if ((c->features & XPU2_F_SPLIT_RW) != 0) wword = xpu2_rd(c, g + kXpu2GRead + 4 * ((wsel / 32) & 7));
    rec->perm.w[4] = (wword >> 25) & 1;
    if ((c->features & XPU2_F_SPLIT_RW) != 0) {
      rec->perm.w[5] = (wword >> 24) & 1;
      rec->perm.w[6] = (wword >> 16) & 0xff;
    } else {
      rec->perm.w[5] = 0;
      rec->perm.w[6] = 0;
    }
  }
  const uint32_t ctl = xpu2_rd(c, g + kXpu2GCtl);
  // Only modes 0 and 1 can be told from the control word; mode 2 isn't reported back.
  rec->mode = (ctl & 1) != 0 ? 1 : 0;
  if (minor >= 2) {
    // Reverses the option mapping of HAL_xpu2_config_rg, so the record can be modified and written
    // again.
    uint8_t o = 0;
    if ((ctl & (1u << 4)) != 0) o |= 1u << 1;
    if ((ctl & (1u << 3)) != 0) o |= 1u << 2;
    if ((ctl & (1u << 2)) != 0) o |= 1u << 3;
    if ((ctl & (1u << 1)) != 0) o |= 1u << 4;
    if (minor >= 4 && (ctl & (1u << 5)) != 0) o |= 1u << 0;
    rec->options = o;
  }
}

const zazez_xpu2_ops *zazez_xpu2_ops_table() { return &kXpu2Ops; }

void zazez_xpu2_lock() { zazez_spin_lock(&g_xpu2_lock.word); }
void zazez_xpu2_unlock() { zazez_spin_unlock(&g_xpu2_lock.word); }

int32_t zazez_xpu2_attach(uint32_t id) {
  constexpr const char *kDev = "/dev/xpu2";
  DALPropHandle h{};
  // The second lookup, in directory 3, is the fallback. Result 1 means that the device isn't known
  // at all, 2 that it has no usable record for this unit.
  if (DAL_GetPropHandleByName(kDev, &h) != 0 && DAL_GetPropHandleByNameInDir(kDev, &h, 3) != 0) return 1;
  DALPropValue v{};
  if (!xpu2_find_value(id, kDev, &v, false) && !xpu2_find_value(id, kDev, &v, true)) return 2;
  // The id is checked before it is used as a table index below.
  if (v.length == 0 || v.value == 0 || id >= ZAZEZ_XPU_COUNT) return 2;
  auto *ctx = reinterpret_cast<zazez_xpu2_ctx *>(static_cast<uintptr_t>(v.value));
  zazez_xpu2_lock();
  zazez_xpu2_instance[id] = xpu2_instance_row{ctx, &kXpu2Ops};
  zazez_xpu2_unlock();
  if (!g_xpu2_chip_read) {
    // The chip version is read by the first successful attach and cached until zazez_xpu2_reset.
    g_xpu2_chip = zazez_port_mmio_read32(DAL_SOC_HW_VERSION_REG);
    g_xpu2_chip_read = true;
  }
  // On chips with a version below 0x10000, two units sit at other addresses. The base is corrected
  // in the shared context itself, so it holds for later users of that context too.
  if (g_xpu2_chip < 0x10000) {
    if (id == 18) ctx->base = 0xc040000;
    if (id == 12) ctx->base = 0xc03e000;
  }
  return 0;
}

// Hands out the context without taking the lock, and null for an unknown or unattached unit, so
// callers have to test it.
zazez_xpu2_ctx *zazez_xpu2_context(uint32_t id) { return id < ZAZEZ_XPU_COUNT ? zazez_xpu2_instance[id].ctx : nullptr; }

void zazez_xpu2_reset() {
  // The bound records go back to their image state: identification unread.
  for (uint32_t id = 0; id < ZAZEZ_XPU_COUNT; ++id) {
    // The contexts are restored before the table is wiped, since the table holds the pointers to
    // them.
    zazez_xpu2_ctx *c = zazez_xpu2_instance[id].ctx;
    if (c == nullptr) continue;
    c->type = ZAZEZ_XPU_INVALID;
    // A count of 0 makes HAL_xpu2_init take it from the hardware again. Unit 42 is different in
    // that it gets back a preset top address bit of 20.
    c->group_count = 0;
    c->addr_msb = id == 42 ? 20 : 0;
  }
  std::memset(zazez_xpu2_instance, 0, sizeof(zazez_xpu2_instance));
  g_xpu2_chip_read = false;
  g_xpu2_chip = 0;
}

namespace {
// The layer lock object is set up once, by the first unit init.
void zazez_xpu2_lock_init() {
  if (!g_xpu2_lock_ready) {
    zazez_lock_init(&g_xpu2_lock);
    g_xpu2_lock_ready = true;
  }
}
}  // namespace

int32_t zazez_xpu2_init(uint32_t id, const zazez_xpu2_init_cfg *cfg) {
  // The lock has to exist before the attach, which takes it.
  zazez_xpu2_lock_init();
  // Called outside xpu2_locked because it takes the lock itself. Its result isn't needed: a unit
  // that is still unbound makes the next call return XPU2_NOT_ATTACHED.
  if (id < ZAZEZ_XPU_COUNT) zazez_xpu2_attach(id);
  return xpu2_locked(id, true, [cfg](zazez_xpu2_ctx *c) { return HAL_xpu2_init(c, cfg); });
}

int32_t zazez_xpu2_enable(uint32_t id) { return xpu2_locked(id, true, HAL_xpu2_enable); }
int32_t zazez_xpu2_disable(uint32_t id) { return xpu2_locked(id, true, HAL_xpu2_disable); }
// The spec is used during the call, under the lock, and the pointer isn't kept by this layer.
int32_t zazez_xpu2_set_vmid_mask(uint32_t id, const zazez_xpu2_perm *s) {
  return xpu2_locked(id, true, [s](zazez_xpu2_ctx *c) { return HAL_xpu2_set_vmid_mask(c, s); });
}
int32_t zazez_xpu2_set_unmapped_perms(uint32_t id, const zazez_xpu2_perm *s) {
  return xpu2_locked(id, true, [s](zazez_xpu2_ctx *c) { return HAL_xpu2_set_unmapped_perms(c, s); });
}
int32_t zazez_xpu2_set_umr_perms(uint32_t id, const zazez_xpu2_perm *s) {
  return xpu2_locked(id, true, [s](zazez_xpu2_ctx *c) { return HAL_xpu2_set_umr_perms(c, s); });
}
int32_t zazez_xpu2_enable_msa(uint32_t id) {
  // The operation has no result of its own, so success here means just that the unit is attached.
  return xpu2_locked(id, true, [](zazez_xpu2_ctx *c) {
    HAL_xpu2_enable_msa(c);
    return XPU2_OK;
  });
}
int32_t zazez_xpu2_rg_release(uint32_t id, uint32_t n) {
  return xpu2_locked(id, true, [n](zazez_xpu2_ctx *c) { return HAL_xpu2_rg_release(c, n); });
}
int32_t zazez_xpu2_rg_hold(uint32_t id, uint32_t n) {
  return xpu2_locked(id, true, [n](zazez_xpu2_ctx *c) { return HAL_xpu2_rg_hold(c, n); });
}
// The lock spans staging, commit and read-back. Another caller in between could overwrite the
// staging area and have its range committed to this group.
int32_t zazez_xpu2_config_partition(uint32_t id, uint32_t n, const zazez_xpu2_rg_cfg *rec) {
  return xpu2_locked(id, true, [n, rec](zazez_xpu2_ctx *c) { return HAL_xpu2_config_rg(c, n, rec); });
}
int32_t zazez_xpu2_set_rg_bitmap(uint32_t id, const uint32_t *bits, uint32_t count) {
  return xpu2_locked(id, true, [bits, count](zazez_xpu2_ctx *c) { return HAL_xpu2_set_bitmap(c, bits, count); });
}
int32_t zazez_xpu2_clear_rg_bitmap(uint32_t id, const uint32_t *bits, uint32_t count) {
  return xpu2_locked(id, true, [bits, count](zazez_xpu2_ctx *c) { return HAL_xpu2_clear_bitmap(c, bits, count); });
}
int32_t zazez_xpu2_set_bimc_mode(uint32_t id, uint32_t value, uint32_t block) {
  return xpu2_locked(id, true, [value, block](zazez_xpu2_ctx *c) { return HAL_xpu2_set_bimc_mode(c, value, block); });
}
int32_t zazez_xpu2_set_error_options(uint32_t id, uint32_t block, uint32_t options) {
  return xpu2_locked(id, true,
                     [block, options](zazez_xpu2_ctx *c) { return HAL_xpu2_set_error_options(c, block, options); });
}
void zazez_xpu2_get_config(uint32_t id, zazez_xpu2_info *out) {
  if (out == nullptr) return;
  int32_t rc = XPU2_OK;
  // Marks an unattached unit with an invalid type, so callers can tell it from a real answer; the
  // other fields aren't written.
  if (xpu2_row(id, &rc) == nullptr) {
    out->type = ZAZEZ_XPU_INVALID;
    return;
  }
  xpu2_locked_void(id, [out](zazez_xpu2_ctx *c) { HAL_xpu2_get_config(c, out); });
}
void zazez_xpu2_get_vmid_mask(uint32_t id, zazez_xpu2_perm *out) {
  xpu2_locked_void(id, [out](zazez_xpu2_ctx *c) { HAL_xpu2_get_vmid_mask(c, out); });
}
void zazez_xpu2_get_unmapped_perms(uint32_t id, zazez_xpu2_perm *out) {
  xpu2_locked_void(id, [out](zazez_xpu2_ctx *c) { HAL_xpu2_get_unmapped_perms(c, out); });
}
void zazez_xpu2_get_umr_perms(uint32_t id, zazez_xpu2_perm *out) {
  xpu2_locked_void(id, [out](zazez_xpu2_ctx *c) { HAL_xpu2_get_umr_perms(c, out); });
}
// The record is read first: for an index-form unit the caller fills in the VMID selectors w[3] and
// w[6], as ddr_mpu_reconfig does.
void zazez_xpu2_get_partition(uint32_t id, uint32_t n, zazez_xpu2_rg_cfg *out) {
  xpu2_locked_void(id, [n, out](zazez_xpu2_ctx *c) { HAL_xpu2_get_rg(c, n, out); });
}
void zazez_xpu2_get_rg_bitmap(uint32_t id, uint16_t *list, uint32_t *count) {
  xpu2_locked_void(id, [list, count](zazez_xpu2_ctx *c) { HAL_xpu2_get_bitmap(c, list, count); });
}
// Besides the 1 or 0 of the check, the lookup error of an unknown or unattached unit can come
// back.
int32_t zazez_xpu2_rg_bitmap_all_set(uint32_t id, const uint16_t *list, uint32_t count) {
  return xpu2_locked(id, true, [list, count](zazez_xpu2_ctx *c) { return HAL_xpu2_bitmap_all_set(c, list, count); });
}
void zazez_xpu2_get_error_options(uint32_t id, uint32_t block, uint32_t *out) {
  xpu2_locked_void(id, [block, out](zazez_xpu2_ctx *c) { HAL_xpu2_get_error_options(c, block, out); });
}
int32_t zazez_xpu2_error_pending(uint32_t id, uint32_t block) {
  return xpu2_locked(id, true, [block](zazez_xpu2_ctx *c) { return HAL_xpu2_error_pending(c, block); });
}
void zazez_xpu2_get_error(uint32_t id, uint32_t block, zazez_xpu2_error *out) {
  xpu2_locked_void(id, [block, out](zazez_xpu2_ctx *c) { HAL_xpu2_get_error(c, block, out); });
}
int32_t zazez_xpu2_clear_error(uint32_t id, uint32_t block) {
  return xpu2_locked(id, true, [block](zazez_xpu2_ctx *c) { return HAL_xpu2_clear_error(c, block); });
}
int32_t zazez_xpu2_clear_error_flags(uint32_t id, uint32_t block, uint32_t selection) {
  // The invalid marker as selection means all errors, and the full clear is used instead of being
  // refused as out of range.
  if (selection == ZAZEZ_XPU_INVALID) return zazez_xpu2_clear_error(id, block);
  return xpu2_locked(id, true,
                     [block, selection](zazez_xpu2_ctx *c) { return HAL_xpu2_clear_error_flags(c, block, selection); });
}

// This and the functions below do the same work without the layer lock. The caller must hold it
// already or be sure that nobody else is using the unit.
int32_t zazez_xpu2_error_pending_nolock(uint32_t id, uint32_t block) {
  int32_t rc = XPU2_OK;
  xpu2_instance_row *r = xpu2_row(id, &rc);
  return r == nullptr ? rc : HAL_xpu2_error_pending(r->ctx, block);
}
void zazez_xpu2_get_error_nolock(uint32_t id, uint32_t block, zazez_xpu2_error *out) {
  int32_t rc = XPU2_OK;
  // With an unattached unit the output isn't written, so it has to be preset to tell this case
  // apart.
  if (xpu2_instance_row *r = xpu2_row(id, &rc)) HAL_xpu2_get_error(r->ctx, block, out);
}
int32_t zazez_xpu2_clear_error_nolock(uint32_t id, uint32_t block) {
  int32_t rc = XPU2_OK;
  xpu2_instance_row *r = xpu2_row(id, &rc);
  return r == nullptr ? rc : HAL_xpu2_clear_error(r->ctx, block);
}
void zazez_xpu2_get_config_nolock(uint32_t id, zazez_xpu2_info *out) {
  if (out == nullptr) return;
  int32_t rc = XPU2_OK;
  xpu2_instance_row *r = xpu2_row(id, &rc);
  // Same marker as in zazez_xpu2_get_config, so callers can test the type in the same way.
  if (r == nullptr) {
    out->type = ZAZEZ_XPU_INVALID;
    return;
  }
  HAL_xpu2_get_config(r->ctx, out);
}
void zazez_xpu2_get_partition_nolock(uint32_t id, uint32_t n, zazez_xpu2_rg_cfg *out) {
  int32_t rc = XPU2_OK;
  // The VMID selectors in the record matter here just as in the locked variant.
  if (xpu2_instance_row *r = xpu2_row(id, &rc)) HAL_xpu2_get_rg(r->ctx, n, out);
}
