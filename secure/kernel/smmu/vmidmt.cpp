// VMIDMT hardware layer, cold-boot configuration and error interrupts.
#include "secure/kernel/smmu/vmidmt.h"

#include <initializer_list>

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/interrupt.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/port/port.h"
#include "secure/kernel/smmu/smmu.h"
#include "secure/kernel/smmu/smmu_hal.h"

namespace {

// Register offsets (secure bank; the non-secure bank is at +0x400).
constexpr uint32_t kVmidmtCtrl0 = 0x000, kVmidmtCtrl1 = 0x004, kVmidmtCtrl2 = 0x008, kVmidmtAux = 0x010;
constexpr uint32_t kVmidmtId0 = 0x020, kVmidmtId1 = 0x024, kVmidmtId2 = 0x028, kVmidmtId5 = 0x034;
constexpr uint32_t kVmidmtFar0 = 0x040, kVmidmtFar1 = 0x044, kVmidmtFsr = 0x048, kVmidmtFsrRestore = 0x04C;
constexpr uint32_t kVmidmtSyn0 = 0x050, kVmidmtSyn1 = 0x054, kVmidmtSyn2 = 0x058;
constexpr uint32_t kVmidmtSsd = 0x080, kVmidmtCfg90 = 0x090, kVmidmtCfg9c = 0x09C;
// Each of these three is an array with one 4-byte register per entry, so entry n lies at the base
// offset + 4n. The same n selects a stream's match, its routing and its extra attributes.
constexpr uint32_t kVmidmtSmr = 0x800, kVmidmtS2vr = 0xC00, kVmidmtAs2vr = 0xE00;
constexpr uint32_t kVmidmtNs = 0x400;
// Bits 31, 30, 7, 5, 2 and 1. These are the same six bits that vmidmt_op_error_info reports and
// vmidmt_op_clear_flags can clear, so the three places must change together.
constexpr uint32_t kVmidmtErrBits = 0xC00000A6u;
// The keep mask and the write mask below are exact complements. Route updates carry the keep bits
// over from the old register value and compare only the write-mask bits on readback.
constexpr uint32_t kVmidmtS2vrKeep = 0xCF030400u;
constexpr uint32_t kVmidmtS2vrMask = 0x30FCFBFFu;

struct vmidmt_ops;
// Both pointers stay null until HAL_vmidmt_Attach fills them. vmidmt_hal_call treats a null in
// either as an absent instance.
struct vmidmt_entry {
  vmidmt_instance_record *rec;
  const vmidmt_ops *ops;
};
vmidmt_entry g_vmidmt_table[VMIDMT_INSTANCES] = {};
// Hardware version word, read once by HAL_vmidmt_Attach and then reused for every instance until
// zazez_vmidmt_reset.
uint32_t g_vmidmt_hw_word = 0;
bool g_vmidmt_hw_read = false;

uint32_t vmidmt_hal_rd(const vmidmt_instance_record *r, uint32_t off) { return zazez_port_mmio_read32(r->base + off); }
void vmidmt_hal_wr(const vmidmt_instance_record *r, uint32_t off, uint32_t v) { zazez_port_mmio_write32(r->base + off, v); }
// Writes and reads back under the bits meant to change.
bool vmidmt_hal_wr_check(const vmidmt_instance_record *r, uint32_t off, uint32_t v, uint32_t mask = 0xFFFFFFFFu) {
  vmidmt_hal_wr(r, off, v);
  return (vmidmt_hal_rd(r, off) & mask) == (v & mask);
}
// Side 1 is the secure bank; any other value, not just 0, selects the non-secure bank at +0x400.
uint32_t vmidmt_hal_side(uint32_t side) { return side == 1 ? 0 : kVmidmtNs; }

// Number of secure-state words (0 when the size is not supported).
uint32_t vmidmt_hal_ssd_words(const vmidmt_instance_record *r) {
  // One word holds 32 streams. Sizes below 5 bits still need a whole word, 5 bits gives 1, 6 gives
  // 2 and 7 gives 4. From 8 bits on the result is 0, which callers treat as an error.
  if (r->ssd_bits < 5) return 1;
  if (r->ssd_bits <= 7) return (1u << r->ssd_bits) / 32;
  return 0;
}

// A value too large for its field becomes 0 instead of being cut to width: 5 in a 2-bit field
// gives 0, not 1. This keeps it from spilling into neighbouring fields.
uint32_t vmidmt_hal_field(uint32_t v, uint32_t width) { return v > ((1u << width) - 1) ? 0 : v; }

// Packs the attributes into their S2VR positions; vmidmt_op_get_stream unpacks with the same
// shifts. A null attribute set gives all-zero fields. a[5] is masked to 4 bits here, but callers
// have already rejected values above 7.
uint32_t vmidmt_hal_s2vr_fields(const vmidmt_attr *a) {
  if (a == nullptr) return 0;
  return vmidmt_hal_field(a->a[0], 2) << 18 | vmidmt_hal_field(a->a[1], 2) << 22 | vmidmt_hal_field(a->a[2], 2) << 20 |
         vmidmt_hal_field(a->a[3], 2) << 8 | vmidmt_hal_field(a->a[4], 1) << 11 | (a->a[5] & 0xF) << 12 | vmidmt_hal_field(a->a[6], 2) << 28;
}

// The same attributes as in S2VR, but at the CTRL0 positions. a[0] goes to bits 28-29 in the
// secure bank only, since the non-secure bank keeps bits 28-31 at zero.
uint32_t vmidmt_hal_ctrl0_fields(const vmidmt_attr *a, bool secure) {
  if (a == nullptr) return 0;
  return (secure ? vmidmt_hal_field(a->a[0], 2) << 28 : 0) | vmidmt_hal_field(a->a[1], 2) << 26 | vmidmt_hal_field(a->a[2], 2) << 24 |
         vmidmt_hal_field(a->a[3], 2) << 22 | vmidmt_hal_field(a->a[4], 1) << 20 | (a->a[5] & 0xF) << 16 |
         vmidmt_hal_field(a->a[6], 2) << 6;
}

// The five fields cover exactly the bits of 0x70000013, the mask used when this value goes into
// the AUX register. Null gives 0.
uint32_t vmidmt_hal_aux_fields(const vmidmt_aux *b) {
  if (b == nullptr) return 0;
  return vmidmt_hal_field(b->b[0], 1) << 30 | vmidmt_hal_field(b->b[1], 1) << 29 | vmidmt_hal_field(b->b[2], 1) << 28 |
         vmidmt_hal_field(b->b[3], 1) << 4 | vmidmt_hal_field(b->b[4], 2);
}

// Caches the instance's sizes in its record. Only configure and get_info refresh them; the other
// operations use the cached register count, ID width and secure-state size without reading the
// hardware again.
void vmidmt_hal_read_ids(vmidmt_instance_record *r) {
  const uint32_t id0 = vmidmt_hal_rd(r, kVmidmtId0);
  r->smr_count = static_cast<uint16_t>(id0 & 0xFF);
  r->sid_bits = static_cast<uint8_t>((id0 >> 9) & 0xF);
  r->matching = static_cast<uint8_t>((id0 >> 27) & 1);
  r->ssd_bits = static_cast<uint8_t>((vmidmt_hal_rd(r, kVmidmtId1) >> 8) & 0xF);
  r->far_high = static_cast<uint8_t>(vmidmt_hal_rd(r, kVmidmtId2) & 0xF);
  r->vmid_field = static_cast<uint16_t>(vmidmt_hal_rd(r, kVmidmtId5) & 0xFF);
}

// Applies one bank's settings, each by read-modify-write with a readback check. It stops at the
// first mismatch, and the writes made before that stay in place. The caller must pass a non-null
// s.
uint32_t vmidmt_hal_apply_side(vmidmt_instance_record *r, const vmidmt_side_config *s, bool secure) {
  if (s->attr != nullptr && s->attr->a[5] > 7) return VMIDMT_E_ARG;
  // Only the bits in the mask change, so a pair of {0, 0} leaves the register as it was. The
  // register is addressed without the bank offset, so both sides update the same one.
  if (s->reg09c != nullptr) {
    const uint32_t old = vmidmt_hal_rd(r, kVmidmtCfg9c);
    vmidmt_hal_wr(r, kVmidmtCfg9c, (old & ~s->reg09c->mask) | (s->reg09c->value & s->reg09c->mask));
  }
  const uint32_t o = secure ? 0 : kVmidmtNs;
  // f selects the bits taken from the attributes and k the bits kept from the register. For the
  // secure bank they cover all 32 bits together; for the non-secure bank bits 28-31 are in neither
  // and so become 0.
  const uint32_t f = secure ? 0x3FDF00C0u : 0x0FDF00C0u;
  const uint32_t k = secure ? 0xC020FF3Fu : 0x0020FF3Fu;
  uint32_t c0 = (vmidmt_hal_ctrl0_fields(s->attr, secure) & f) | (vmidmt_hal_rd(r, o + kVmidmtCtrl0) & k);
  if (!vmidmt_hal_wr_check(r, o + kVmidmtCtrl0, c0)) return VMIDMT_E_READBACK;
  // Bit 11 belongs to the kept bits above, so it needs its own update after the attribute fields
  // are written.
  c0 = (vmidmt_hal_rd(r, o + kVmidmtCtrl0) & ~(1u << 11)) | (uint32_t{s->ctrl0_bit11 & 1u} << 11);
  if (!secure) c0 &= 0x0FFFFFFFu;
  if (!vmidmt_hal_wr_check(r, o + kVmidmtCtrl0, c0)) return VMIDMT_E_READBACK;
  if (!vmidmt_hal_wr_check(r, o + kVmidmtCtrl2, (vmidmt_hal_rd(r, o + kVmidmtCtrl2) & ~0xFFu) | s->ctrl2_byte)) return VMIDMT_E_READBACK;
  if (!vmidmt_hal_wr_check(r, o + kVmidmtAux, vmidmt_hal_aux_fields(s->aux) & 0x70000013u)) return VMIDMT_E_READBACK;
  return VMIDMT_OK;
}

// Brings an instance from any state to a known one: identification, secure bank, split, non-secure
// bank, fault state, secure-state words, stream registers. A failure skips the remaining steps
// except the last, and its code is still returned.
uint32_t vmidmt_op_configure(vmidmt_instance_record *r, const vmidmt_instance_config *cfg, const vmidmt_side_config *ns) {
  vmidmt_hal_read_ids(r);
  // Must come before vmidmt_hal_apply_side, whose masked update starts from this all-ones value.
  // With a zero mask the register therefore keeps all ones.
  vmidmt_hal_wr(r, kVmidmtCfg9c, 0xFFFFFFFFu);
  uint32_t rc = VMIDMT_OK;
  if (cfg != nullptr) {
    // An ns_count of 0xFF stands for all stream registers. With 48 registers the split becomes 48
    // and the secure part [48, 48) starts empty; vmidmt_hal_place later lowers the split as secure
    // streams arrive.
    const uint32_t count = cfg->ns_count == 0xFF ? r->smr_count : cfg->ns_count;
    if (count > r->smr_count) rc = VMIDMT_E_ARG;
    if (rc == 0 && cfg->secure != nullptr) rc = vmidmt_hal_apply_side(r, cfg->secure, true);
    if (rc == 0) {
      // Only bit 0 of the flags is used; it becomes bit 24 of CTRL1 and the other bits are left
      // alone.
      const uint32_t c1 = (vmidmt_hal_rd(r, kVmidmtCtrl1) & ~(1u << 24)) | ((cfg->flags & 1u) << 24);
      if (!vmidmt_hal_wr_check(r, kVmidmtCtrl1, c1)) rc = VMIDMT_E_READBACK;
    }
    if (rc == 0) {
      // Bits 8-15 of CTRL1 hold the split: stream registers below this number are non-secure, the
      // rest secure.
      const uint32_t c1 = (vmidmt_hal_rd(r, kVmidmtCtrl1) & ~0xFF00u) | ((count & 0xFF) << 8);
      if (!vmidmt_hal_wr_check(r, kVmidmtCtrl1, c1)) rc = VMIDMT_E_READBACK;
    }
  } else {
    // Without a configuration the secure bank gets fixed defaults. 0x111 includes bit 0, the bit
    // that vmidmt_op_client clears to enable the client, so the client stays disabled until then.
    vmidmt_hal_wr(r, kVmidmtCtrl0, 0x111);
    vmidmt_hal_wr(r, kVmidmtCtrl1, uint32_t{r->smr_count} << 8);
    vmidmt_hal_wr(r, kVmidmtCtrl2, 0);
    vmidmt_hal_wr(r, kVmidmtAux, 0);
  }
  if (rc == 0) {
    if (ns != nullptr) {
      rc = vmidmt_hal_apply_side(r, ns, false);
    } else {
      // The non-secure bank gets the same defaults, including the disabled client. Fault settings
      // must therefore be applied after configure, or this write would drop them.
      vmidmt_hal_wr(r, kVmidmtNs + kVmidmtCtrl0, 0x111);
      vmidmt_hal_wr(r, kVmidmtNs + kVmidmtCtrl2, 0);
      vmidmt_hal_wr(r, kVmidmtNs + kVmidmtAux, 0);
    }
  }
  if (rc == 0) {
    vmidmt_hal_wr(r, kVmidmtCfg90, 1);
    vmidmt_hal_wr(r, kVmidmtNs + kVmidmtCfg90, 1);
    // Writing 0 to the restore register clears the recorded fault status, so errors from before
    // this configuration are not reported later. Both banks are cleared.
    vmidmt_hal_wr(r, kVmidmtFsrRestore, 0);
    vmidmt_hal_wr(r, kVmidmtNs + kVmidmtFsrRestore, 0);
    // A set bit marks a stream as non-secure, so all ones makes every stream non-secure until
    // SetSecureStreams or ConfigStream clears bits. An unsupported size gives 0 words: the error
    // is recorded and the loop does not run.
    const uint32_t words = vmidmt_hal_ssd_words(r);
    if (words == 0) rc = VMIDMT_E_SSD_SIZE;
    for (uint32_t w = 0; w < words; ++w) vmidmt_hal_wr(r, kVmidmtSsd + 4 * w, 0xFFFFFFFFu);
  }
  // The stream registers are always brought to their reset routing.
  for (uint32_t n = 0; n < r->smr_count; ++n) {
    if (r->matching != 0) vmidmt_hal_wr(r, kVmidmtSmr + 4 * n, 0);
    // Leaves only bit 16 set. That bit is in the keep mask, so later route writes and
    // vmidmt_hal_clear carry it over.
    vmidmt_hal_wr(r, kVmidmtS2vr + 4 * n, 0x00010000u);
    vmidmt_hal_wr(r, kVmidmtAs2vr + 4 * n, 0);
  }
  return rc;
}

// Bit 0 of CTRL0 is a disable bit: enabling clears it and disabling sets it.
uint32_t vmidmt_op_client(vmidmt_instance_record *r, uint32_t side, bool enable) {
  const uint32_t o = vmidmt_hal_side(side) + kVmidmtCtrl0;
  const uint32_t v = vmidmt_hal_rd(r, o);
  vmidmt_hal_wr(r, o, enable ? (v & ~1u) : (v | 1u));
  const bool set = (vmidmt_hal_rd(r, o) & 1u) != 0;
  // The bit must read back as the opposite of enable; when the two are equal the write did not
  // take effect.
  return set == enable ? VMIDMT_E_READBACK : VMIDMT_OK;
}

// The words are ANDed in, so a 0 bit makes its stream secure and a 1 bit leaves it alone. This
// call can never make a stream non-secure again. A count of 0 with non-null words changes nothing.
uint32_t vmidmt_op_set_secure(vmidmt_instance_record *r, const uint32_t *words, uint32_t count) {
  const uint32_t limit = r->ssd_bits < 5 ? 1u : (r->ssd_bits <= 7 ? 1u << (r->ssd_bits - 5) : 0u);
  if (words == nullptr || count > 4 || count > limit) return VMIDMT_E_ARG;
  for (uint32_t i = 0; i < count; ++i) vmidmt_hal_wr(r, kVmidmtSsd + 4 * i, vmidmt_hal_rd(r, kVmidmtSsd + 4 * i) & words[i]);
  return VMIDMT_OK;
}

// Duplicates one stream's match and routing into another register; the source stays valid, so the
// caller must overwrite or clear it afterwards. The destination keeps its own S2VR keep bits.
uint32_t vmidmt_hal_copy(vmidmt_instance_record *r, uint32_t from, uint32_t to) {
  if (!vmidmt_hal_wr_check(r, kVmidmtSmr + 4 * to, vmidmt_hal_rd(r, kVmidmtSmr + 4 * from))) return VMIDMT_E_READBACK;
  const uint32_t s = (vmidmt_hal_rd(r, kVmidmtS2vr + 4 * to) & ~kVmidmtS2vrMask) | (vmidmt_hal_rd(r, kVmidmtS2vr + 4 * from) & kVmidmtS2vrMask);
  if (!vmidmt_hal_wr_check(r, kVmidmtS2vr + 4 * to, s, kVmidmtS2vrMask)) return VMIDMT_E_READBACK;
  if (!vmidmt_hal_wr_check(r, kVmidmtAs2vr + 4 * to, vmidmt_hal_rd(r, kVmidmtAs2vr + 4 * from))) return VMIDMT_E_READBACK;
  return VMIDMT_OK;
}

// The match register is zeroed first, so the entry stops matching before its routing is wiped.
// Otherwise the stream would briefly run with cleared attributes.
uint32_t vmidmt_hal_clear(vmidmt_instance_record *r, uint32_t n) {
  if (!vmidmt_hal_wr_check(r, kVmidmtSmr + 4 * n, 0)) return VMIDMT_E_READBACK;
  if (!vmidmt_hal_wr_check(r, kVmidmtS2vr + 4 * n, vmidmt_hal_rd(r, kVmidmtS2vr + 4 * n) & ~kVmidmtS2vrMask, kVmidmtS2vrMask)) {
    return VMIDMT_E_READBACK;
  }
  if (!vmidmt_hal_wr_check(r, kVmidmtAs2vr + 4 * n, 0)) return VMIDMT_E_READBACK;
  return VMIDMT_OK;
}

// Changes only bits 8-15 of CTRL1. Moving the split changes which world owns the register next to
// it, so vmidmt_hal_place has to keep it in step with the register contents.
uint32_t vmidmt_hal_set_split(vmidmt_instance_record *r, uint32_t g) {
  const uint32_t c1 = (vmidmt_hal_rd(r, kVmidmtCtrl1) & ~0xFF00u) | ((g & 0xFF) << 8);
  return vmidmt_hal_wr_check(r, kVmidmtCtrl1, c1) ? VMIDMT_OK : VMIDMT_E_READBACK;
}

// Rebuilds S2VR from its keep bits, the attributes and the low 8 bits of the VMID. From the reset
// value 0x00010000, VMID 12 with zero attributes gives 0x0001000C. A null aux leaves AS2VR
// unchanged.
uint32_t vmidmt_hal_write_route(vmidmt_instance_record *r, uint32_t n, const vmidmt_stream_config *cfg) {
  const uint32_t v = (vmidmt_hal_rd(r, kVmidmtS2vr + 4 * n) & kVmidmtS2vrKeep) | vmidmt_hal_s2vr_fields(cfg->attr) | (cfg->vmid & 0xFF);
  if (!vmidmt_hal_wr_check(r, kVmidmtS2vr + 4 * n, v, kVmidmtS2vrMask)) return VMIDMT_E_READBACK;
  if (cfg->aux != nullptr && !vmidmt_hal_wr_check(r, kVmidmtAs2vr + 4 * n, vmidmt_hal_aux_fields(cfg->aux))) return VMIDMT_E_READBACK;
  return VMIDMT_OK;
}

// Finds the stream-match register for stream s, moving it across the split
// between the non-secure registers [0, g) and the secure ones [g, count)
// when its security changed. Registers are only ever moved or taken when
// free, never overwritten while they route another stream.
uint32_t vmidmt_hal_place(vmidmt_instance_record *r, uint32_t s, bool secure, uint32_t *chosen) {
  const uint32_t count = r->smr_count;
  // Valid bit 31 plus the ID with an empty mask. A register that vmidmt_op_config_group wrote with
  // a non-zero mask never equals this, so the search below does not find it.
  const uint32_t want = 0x80000000u | s;
  uint32_t g = (vmidmt_hal_rd(r, kVmidmtCtrl1) >> 8) & 0xFF;
  if (g > count) return VMIDMT_E_ARG;
  uint32_t c = 0;
  while (c < count && vmidmt_hal_rd(r, kVmidmtSmr + 4 * c) != want) ++c;
  uint32_t rc = VMIDMT_OK;
  if (c < count) {
    // The stream already sits on the right side of the split, so its register is reused and only
    // the route needs rewriting.
    if ((!secure && c < g) || (secure && c >= g)) {
      *chosen = c;
      return VMIDMT_OK;
    }
    // A secure stream just below the split takes its register into the
    // secure part: left where it is, a later rise of the split would leave
    // it among the registers the normal world programs.
    if (secure && c + 1 == g) {
      *chosen = c;
      return vmidmt_hal_set_split(r, g - 1);
    }
    // The stream becomes non-secure but sits at or above the split. The entries in [g, c) move up
    // by one, from the top down so that none is overwritten before it is copied, and the stream's
    // old entry at c disappears. With g = 4 and c = 6: 5 goes to 6, 4 to 5, the split becomes 5
    // and register 4 is cleared for the non-secure part.
    if (!secure) {
      const uint32_t g_old = g;
      for (uint32_t k = c; k-- > g && rc == 0;) rc = vmidmt_hal_copy(r, k, k + 1);
      if (rc == 0) rc = vmidmt_hal_set_split(r, g + 1);
      if (rc == 0) rc = vmidmt_hal_clear(r, g_old);
      g += 1;
    } else {
      // The stream becomes secure but sits more than one below the split. The non-secure entries
      // above it move down by one, lowest first, which frees the register just below the split.
      // With g = 5 and c = 2: 3 goes to 2, 4 to 3, and 4 is cleared. The split itself moves only
      // if the search below picks that register.
      for (uint32_t k = c; k + 2 <= g && rc == 0; ++k) rc = vmidmt_hal_copy(r, k + 1, k);
      if (rc == 0) rc = vmidmt_hal_clear(r, g - 1);
    }
    if (rc != 0) return rc;
  }
  auto usable = [&](uint32_t n) {
    const uint32_t v = vmidmt_hal_rd(r, kVmidmtSmr + 4 * n);
    return (v & 0x80000000u) == 0 || v == want;
  };
  uint32_t n = count;
  if (secure) {
    // Secure streams are placed from the top down and non-secure ones from the bottom up, so free
    // registers gather around the split, where it can move.
    for (uint32_t k = count; k-- > 0;) {
      if (usable(k)) {
        n = k;
        break;
      }
    }
    // The split can drop by only one register at a time. A free register further down is refused,
    // because non-secure entries would lie between it and the secure part.
    if (n == count || n + 1 < g) return VMIDMT_E_ARG;
  } else {
    // A non-secure stream only looks below the split; if nothing is free there the call fails and
    // does not take a register from the secure part.
    for (uint32_t k = 0; k < g; ++k) {
      if (usable(k)) {
        n = k;
        break;
      }
    }
    if (n == count) return VMIDMT_E_ARG;
  }
  if (!vmidmt_hal_wr_check(r, kVmidmtSmr + 4 * n, want)) return VMIDMT_E_READBACK;
  // A secure stream that took the last non-secure register pulls the split down over it. With 48
  // registers and the split at 48, the first secure stream takes 47 and the split becomes 47. The
  // test on g keeps g - 1 from wrapping.
  if (secure && g != 0 && n == g - 1) rc = vmidmt_hal_set_split(r, g - 1);
  *chosen = n;
  return rc;
}

// Routes one stream in a fixed order: check the arguments, set its secure-state bit, find its
// match register, then write the route. Argument errors found here return before any register is
// written.
uint32_t vmidmt_op_config_stream(vmidmt_instance_record *r, uint32_t s, const vmidmt_stream_config *cfg) {
  if (cfg == nullptr) return VMIDMT_E_ARG;
  // The largest ID that the ID width can hold, for example 31 for 5 bits. An ID above it is still
  // accepted when it is below the number of stream registers.
  const uint32_t id_limit = (1u << r->sid_bits) - 1;
  if (!(s <= id_limit || s < r->smr_count)) return VMIDMT_E_ARG;
  if (cfg->attr != nullptr && cfg->attr->a[5] > 7) return VMIDMT_E_ARG;
  // The stream's secure-state bit must lie inside the secure-state words;
  // a larger ID would write into the registers behind them.
  const uint32_t words = vmidmt_hal_ssd_words(r);
  // With a 6-bit size there are 2 words, so IDs up to 63 pass. An unsupported size gives 0 words
  // and refuses every stream.
  if (s / 32 >= words) return VMIDMT_E_ARG;
  // Only the value 2 in a[0] asks for a secure stream; a null attribute set means non-secure.
  const bool secure = cfg->attr != nullptr && cfg->attr->a[0] == 2;
  const uint32_t ssd = kVmidmtSsd + 4 * (s / 32);
  const uint32_t bit = 1u << (s % 32);
  // A cleared bit means secure. The readback compares just this bit, so the state of the other
  // streams in the word does not matter.
  if (!vmidmt_hal_wr_check(r, ssd, secure ? (vmidmt_hal_rd(r, ssd) & ~bit) : (vmidmt_hal_rd(r, ssd) | bit), bit)) return VMIDMT_E_READBACK;
  uint32_t chosen = 0;
  if (r->matching != 0) {
    const uint32_t rc = vmidmt_hal_place(r, s, secure, &chosen);
    if (rc != 0) return rc;
  }
  return vmidmt_hal_write_route(r, chosen, cfg);
}

// Routes several IDs through one register chosen by the caller. Unlike vmidmt_op_config_stream it
// changes neither the secure-state words nor the split.
uint32_t vmidmt_op_config_group(vmidmt_instance_record *r, uint32_t index, const uint32_t *ids, uint32_t count,
                         const vmidmt_stream_config *cfg) {
  if (cfg == nullptr || ids == nullptr || count == 0 || index >= r->smr_count) return VMIDMT_E_ARG;
  if (cfg->attr != nullptr && cfg->attr->a[5] > 7) return VMIDMT_E_ARG;
  if (r->matching != 0) {
    // The ID is the OR of all IDs, and the mask collects the bits in which neighbours differ; a
    // bit that differs between any two IDs also differs between some neighbours. IDs 4, 5, 6 and 7
    // give ID 7 and mask 3, so the register becomes 0x80030007.
    uint32_t id = 0, mask = 0;
    for (uint32_t i = 0; i < count; ++i) {
      id |= ids[i];
      if (i + 1 < count) mask |= ids[i] ^ ids[i + 1];
    }
    // The width is at most 15 bits, so the limit keeps the ID in bits 0-14 and the mask in bits
    // 16-30, clear of the valid bit. A width of 0 still allows ID 1.
    const uint32_t limit = r->sid_bits == 0 ? 1u : (1u << r->sid_bits) - 1;
    if (id > limit || mask > limit) return VMIDMT_E_ARG;
    if (!vmidmt_hal_wr_check(r, kVmidmtSmr + 4 * index, 0x80000000u | (mask << 16) | id)) return VMIDMT_E_READBACK;
  }
  return vmidmt_hal_write_route(r, index, cfg);
}

// Flags 1, 2, 4, 8 and 16 set bits 21, 10, 5, 4 and 2 of CTRL0; 0x1F on an instance with stream
// matching sets 0x00200434. A flag that is not given leaves its bit as it was, so this cannot
// switch a setting off.
uint32_t vmidmt_op_set_fault(vmidmt_instance_record *r, uint32_t side, uint32_t flags) {
  if (flags >= 32) return VMIDMT_E_ARG;
  const uint32_t o = vmidmt_hal_side(side) + kVmidmtCtrl0;
  uint32_t v = vmidmt_hal_rd(r, o);
  // Bit 21 is only set on instances with stream matching.
  if ((flags & 1) != 0 && r->matching != 0) v |= 1u << 21;
  if ((flags & 2) != 0) v |= 1u << 10;
  if ((flags & 4) != 0) v |= 1u << 5;
  if ((flags & 8) != 0) v |= 1u << 4;
  if ((flags & 16) != 0) v |= 1u << 2;
  if (side != 1) v &= 0x0FFFFFFFu;
  vmidmt_hal_wr(r, o, v);
  return VMIDMT_OK;
}

uint32_t vmidmt_op_get_info(vmidmt_instance_record *r, vmidmt_info *out) {
  if (out == nullptr) return VMIDMT_E_ARG;
  vmidmt_hal_read_ids(r);
  *out = {r->smr_count, r->vmid_field, r->matching, r->ssd_bits, r->sid_bits};
  return VMIDMT_OK;
}

// The inverse of vmidmt_op_set_fault: CTRL0 bits 21, 10, 5, 4 and 2 come back as flag bits 0-4.
uint32_t vmidmt_op_get_fault(vmidmt_instance_record *r, uint32_t side, uint32_t *flags) {
  if (flags == nullptr) return VMIDMT_E_ARG;
  const uint32_t v = vmidmt_hal_rd(r, vmidmt_hal_side(side) + kVmidmtCtrl0);
  *flags = ((v >> 21) & 1) | ((v >> 10) & 1) << 1 | ((v >> 5) & 1) << 2 | ((v >> 4) & 1) << 3 | ((v >> 2) & 1) << 4;
  return VMIDMT_OK;
}

uint32_t vmidmt_op_pending(vmidmt_instance_record *r, uint32_t side) {
  return (vmidmt_hal_rd(r, vmidmt_hal_side(side) + kVmidmtFsr) & kVmidmtErrBits) != 0 ? 1 : 0;
}

// Reads the fault registers of one bank into a decoded record without clearing them. It must run
// before vmidmt_op_clear_error, which resets the status it reports.
uint32_t vmidmt_op_error_info(vmidmt_instance_record *r, uint32_t side, vmidmt_error *e) {
  if (e == nullptr) return VMIDMT_E_ARG;
  const uint32_t o = vmidmt_hal_side(side);
  const uint32_t fsr = vmidmt_hal_rd(r, o + kVmidmtFsr);
  const uint32_t syn0 = vmidmt_hal_rd(r, o + kVmidmtSyn0), syn1 = vmidmt_hal_rd(r, o + kVmidmtSyn1), syn2 = vmidmt_hal_rd(r, o + kVmidmtSyn2);
  *e = {};
  // Packs the six error bits from the highest down into bits 0-5, in the order of kBits in
  // vmidmt_op_clear_flags. A status of 0x80000002 gives 0x21.
  e->error_flags = ((fsr >> 31) & 1) | ((fsr >> 30) & 1) << 1 | ((fsr >> 7) & 1) << 2 | ((fsr >> 5) & 1) << 3 |
                   ((fsr >> 2) & 1) << 4 | ((fsr >> 1) & 1) << 5;
  e->bus_flags = ((syn0 >> 5) & 1) | ((syn0 >> 4) & 1) << 1 | ((syn0 >> 1) & 1) << 2;
  e->addr_low = vmidmt_hal_rd(r, o + kVmidmtFar0);
  // The upper address word is read only when the instance reports a non-zero high address field;
  // otherwise it stays 0 from the initialisation above.
  if (r->far_high != 0) e->addr_high = vmidmt_hal_rd(r, o + kVmidmtFar1);
  e->ssd_index = (syn1 >> 16) & 0xFF;
  e->sid = syn1 & 0x7FFF;
  e->mid = syn2 & 0xFF;
  e->avmid = (syn2 >> 16) & 0xFF;
  e->atid = (syn2 >> 24) & 0xFF;
  e->abid = (syn2 >> 13) & 0x7;
  e->apid = (syn2 >> 8) & 0x1F;
  return VMIDMT_OK;
}

// Writes 0 through the restore register, then checks that none of the six error bits is still set.
// A failure can also mean that a new error arrived in between.
uint32_t vmidmt_op_clear_error(vmidmt_instance_record *r, uint32_t side) {
  const uint32_t o = vmidmt_hal_side(side);
  vmidmt_hal_wr(r, o + kVmidmtFsrRestore, 0);
  return (vmidmt_hal_rd(r, o + kVmidmtFsr) & kVmidmtErrBits) != 0 ? VMIDMT_E_READBACK : VMIDMT_OK;
}

// Takes flags in the numbering of vmidmt_op_error_info, so its error_flags can be passed straight
// back. The special value 0x7FFFFFFE clears everything and has to be tested before the range
// check, which would refuse it.
uint32_t vmidmt_op_clear_flags(vmidmt_instance_record *r, uint32_t side, uint32_t flags) {
  if (flags == 0x7FFFFFFEu) return vmidmt_op_clear_error(r, side);
  if (flags >= 64) return VMIDMT_E_ARG;
  static constexpr uint32_t kBits[6] = {1u << 31, 1u << 30, 1u << 7, 1u << 5, 1u << 2, 1u << 1};
  uint32_t clear = 0;
  for (uint32_t i = 0; i < 6; ++i) {
    if ((flags >> i) & 1) clear |= kBits[i];
  }
  const uint32_t o = vmidmt_hal_side(side);
  // The restore register receives the current status without the chosen bits, so the other
  // recorded errors remain. Flags 0x21, for example, drop bits 31 and 1.
  vmidmt_hal_wr(r, o + kVmidmtFsrRestore, vmidmt_hal_rd(r, o + kVmidmtFsr) & ~clear);
  return VMIDMT_OK;
}

// The result points at the caller's a and b, so they must live as long as it does; either may be
// null. The VMID member receives the whole S2VR value, so a reader must take its low 8 bits, as
// vmidmt_hal_write_route does.
uint32_t vmidmt_op_get_stream(vmidmt_instance_record *r, uint32_t index, vmidmt_stream_config *out, vmidmt_attr *a,
                       vmidmt_aux *b) {
  if (out == nullptr || index >= r->smr_count) return VMIDMT_E_ARG;
  const uint32_t s = vmidmt_hal_rd(r, kVmidmtS2vr + 4 * index);
  const uint32_t x = vmidmt_hal_rd(r, kVmidmtAs2vr + 4 * index);
  if (a != nullptr) {
    *a = {{(s >> 18) & 3, (s >> 22) & 3, (s >> 20) & 3, (s >> 8) & 3, (s >> 11) & 1, (s >> 12) & 0xF, (s >> 28) & 3}};
  }
  if (b != nullptr) *b = {{(x >> 30) & 1, (x >> 29) & 1, (x >> 28) & 1, (x >> 4) & 1, x & 3}};
  *out = {a, b, s};
  return VMIDMT_OK;
}

// The one operations table, in slot order (slots 1-3 are empty).
struct vmidmt_ops {
  uint32_t (*configure)(vmidmt_instance_record *, const vmidmt_instance_config *, const vmidmt_side_config *);
  void *empty[3];
  uint32_t (*enable_client)(vmidmt_instance_record *, uint32_t);
  uint32_t (*disable_client)(vmidmt_instance_record *, uint32_t);
  uint32_t (*set_secure)(vmidmt_instance_record *, const uint32_t *, uint32_t);
  uint32_t (*config_stream)(vmidmt_instance_record *, uint32_t, const vmidmt_stream_config *);
  uint32_t (*config_group)(vmidmt_instance_record *, uint32_t, const uint32_t *, uint32_t,
                           const vmidmt_stream_config *);
  uint32_t (*set_fault)(vmidmt_instance_record *, uint32_t, uint32_t);
  uint32_t (*get_info)(vmidmt_instance_record *, vmidmt_info *);
  uint32_t (*get_stream)(vmidmt_instance_record *, uint32_t, vmidmt_stream_config *, vmidmt_attr *, vmidmt_aux *);
  uint32_t (*get_fault)(vmidmt_instance_record *, uint32_t, uint32_t *);
  uint32_t (*pending)(vmidmt_instance_record *, uint32_t);
  uint32_t (*error_info)(vmidmt_instance_record *, uint32_t, vmidmt_error *);
  uint32_t (*clear_error)(vmidmt_instance_record *, uint32_t);
  uint32_t (*clear_flags)(vmidmt_instance_record *, uint32_t, uint32_t);
};
// The entries are matched to the slots by position. The enable, disable, pending and clear-error
// slots have the same signature, so swapping them would still compile.
constexpr vmidmt_ops kVmidmtOps = {
    vmidmt_op_configure, {nullptr, nullptr, nullptr},
    [](vmidmt_instance_record *r, uint32_t side) { return vmidmt_op_client(r, side, true); },
    [](vmidmt_instance_record *r, uint32_t side) { return vmidmt_op_client(r, side, false); },
    vmidmt_op_set_secure, vmidmt_op_config_stream, vmidmt_op_config_group, vmidmt_op_set_fault, vmidmt_op_get_info, vmidmt_op_get_stream, vmidmt_op_get_fault,
    vmidmt_op_pending, vmidmt_op_error_info, vmidmt_op_clear_error, vmidmt_op_clear_flags,
};

// Runs one operation of an instance between two barriers.
template <typename F>
uint32_t vmidmt_hal_call(uint32_t instance, bool attach, F f) {
  if (instance >= VMIDMT_INSTANCES) return VMIDMT_E_INSTANCE;
  // Only Configure and GetInfo attach. For the other operations an instance that was never
  // attached gives VMIDMT_E_ABSENT.
  if (attach) {
    const uint32_t rc = HAL_vmidmt_Attach(instance);
    if (rc != 0) return rc;
  }
  const vmidmt_entry &e = g_vmidmt_table[instance];
  if (e.rec == nullptr || e.ops == nullptr) return VMIDMT_E_ABSENT;
  zazez_mem_barrier();
  const uint32_t rc = f(e.rec, *e.ops);
  zazez_mem_barrier();
  return rc;
}

}  // namespace

// Binds an instance to its record from the device configuration, once; later calls return at once.
// A failed attempt leaves the entry empty, so the next call tries again.
uint32_t HAL_vmidmt_Attach(uint32_t instance) {
  if (instance >= VMIDMT_INSTANCES) return VMIDMT_E_INSTANCE;
  if (g_vmidmt_table[instance].rec != nullptr) return VMIDMT_OK;
  if (!g_vmidmt_hw_read) {
    g_vmidmt_hw_word = zazez_port_mmio_read32(DAL_SOC_HW_VERSION_REG);
    g_vmidmt_hw_read = true;
  }
  // Applies only when the upper half of the version word is 0. Bits 9-15 then decide: if any is
  // set, instances 13 and 14 are absent, and if none is set, instance 47 is. A word of 0x0200 thus
  // hides 13 and 14 but allows 47.
  if ((g_vmidmt_hw_word >> 16) == 0) {
    const bool bits = ((g_vmidmt_hw_word >> 9) & 0x7F) != 0;
    if (instance == 47 && !bits) return VMIDMT_E_ABSENT;
    if ((instance == 13 || instance == 14) && bits) return VMIDMT_E_ABSENT;
  }
  DALPropHandle h{};
  // The lookup in directory 3 is tried first, and the plain lookup by name only when that fails.
  if (DAL_GetPropHandleByNameInDir("/dev/vmidmt", &h, 3) != 0 && DAL_GetPropHandleByName("/dev/vmidmt", &h) != 0) {
    return VMIDMT_E_INSTANCE;
  }
  DALPropValue v{};
  // The instance number doubles as the property id.
  if (DAL_GetPropValue(&h, nullptr, instance, &v) != 0 || v.length == 0) return VMIDMT_E_ABSENT;
  // The record must be the 16-byte instance record in the configuration's
  // own memory.
  if (v.type != DAL_VALUE_RECORD || v.length < sizeof(vmidmt_instance_record) || v.value == 0) {
    return VMIDMT_E_ABSENT;
  }
  // The record is used in place, not copied, so vmidmt_hal_read_ids writes its sizes into the
  // configuration's memory.
  g_vmidmt_table[instance].rec = reinterpret_cast<vmidmt_instance_record *>(static_cast<uintptr_t>(v.value));
  g_vmidmt_table[instance].ops = &kVmidmtOps;
  return VMIDMT_OK;
}

// A null cfg selects the fixed defaults for the secure bank and a null ns those for the non-secure
// bank. Every stream register is reset as well, so earlier ConfigStream results are lost.
uint32_t HAL_vmidmt_Configure(uint32_t instance, const vmidmt_instance_config *cfg, const vmidmt_side_config *ns) {
  return vmidmt_hal_call(instance, true, [&](vmidmt_instance_record *r, const vmidmt_ops &o) {
    return o.configure != nullptr ? o.configure(r, cfg, ns) : VMIDMT_E_NO_OP;
  });
}
uint32_t HAL_vmidmt_EnableClient(uint32_t instance, uint32_t side) {
  return vmidmt_hal_call(instance, false, [&](vmidmt_instance_record *r, const vmidmt_ops &o) { return o.enable_client(r, side); });
}
uint32_t HAL_vmidmt_DisableClient(uint32_t instance, uint32_t side) {
  return vmidmt_hal_call(instance, false, [&](vmidmt_instance_record *r, const vmidmt_ops &o) { return o.disable_client(r, side); });
}
uint32_t HAL_vmidmt_SetSecureStreams(uint32_t instance, const uint32_t *words, uint32_t count) {
  return vmidmt_hal_call(instance, false,
                 [&](vmidmt_instance_record *r, const vmidmt_ops &o) { return o.set_secure(r, words, count); });
}
uint32_t HAL_vmidmt_ConfigStream(uint32_t instance, uint32_t stream, const vmidmt_stream_config *cfg) {
  return vmidmt_hal_call(instance, false,
                 [&](vmidmt_instance_record *r, const vmidmt_ops &o) { return o.config_stream(r, stream, cfg); });
}
uint32_t HAL_vmidmt_ConfigStreamGroup(uint32_t instance, uint32_t index, const uint32_t *ids, uint32_t count,
                                      const vmidmt_stream_config *cfg) {
  return vmidmt_hal_call(instance, false, [&](vmidmt_instance_record *r, const vmidmt_ops &o) {
    return o.config_group(r, index, ids, count, cfg);
  });
}
uint32_t HAL_vmidmt_SetFaultConfig(uint32_t instance, uint32_t side, uint32_t flags) {
  return vmidmt_hal_call(instance, false,
                 [&](vmidmt_instance_record *r, const vmidmt_ops &o) { return o.set_fault(r, side, flags); });
}
uint32_t HAL_vmidmt_GetInfo(uint32_t instance, vmidmt_info *out) {
  return vmidmt_hal_call(instance, true, [&](vmidmt_instance_record *r, const vmidmt_ops &o) { return o.get_info(r, out); });
}
uint32_t HAL_vmidmt_GetStreamConfig(uint32_t instance, uint32_t index, vmidmt_stream_config *out,
                                    vmidmt_attr *attr_out, vmidmt_aux *aux_out) {
  return vmidmt_hal_call(instance, false, [&](vmidmt_instance_record *r, const vmidmt_ops &o) {
    return o.get_stream(r, index, out, attr_out, aux_out);
  });
}
uint32_t HAL_vmidmt_GetFaultConfig(uint32_t instance, uint32_t side, uint32_t *flags) {
  return vmidmt_hal_call(instance, false,
                 [&](vmidmt_instance_record *r, const vmidmt_ops &o) { return o.get_fault(r, side, flags); });
}
// The added 16 turns the answer into 16 or 17, so a status of 1 from a failed call cannot pass for
// a pending error. Any result other than 17, including a failed call, is reported as 0.
uint32_t HAL_vmidmt_IsErrorPending(uint32_t instance, uint32_t side) {
  const uint32_t rc =
      vmidmt_hal_call(instance, false, [&](vmidmt_instance_record *r, const vmidmt_ops &o) { return o.pending(r, side) + 16; });
  return rc == 17 ? 1 : 0;
}
uint32_t HAL_vmidmt_GetErrorInfo(uint32_t instance, uint32_t side, vmidmt_error *out) {
  return vmidmt_hal_call(instance, false,
                 [&](vmidmt_instance_record *r, const vmidmt_ops &o) { return o.error_info(r, side, out); });
}
uint32_t HAL_vmidmt_ClearError(uint32_t instance, uint32_t side) {
  return vmidmt_hal_call(instance, false, [&](vmidmt_instance_record *r, const vmidmt_ops &o) { return o.clear_error(r, side); });
}
uint32_t HAL_vmidmt_ClearErrorFlags(uint32_t instance, uint32_t side, uint32_t flags) {
  return vmidmt_hal_call(instance, false,
                 [&](vmidmt_instance_record *r, const vmidmt_ops &o) { return o.clear_flags(r, side, flags); });
}

namespace {

const uint32_t g_vmidmt_instance4_mask = 0;  // streams 0-31 of instance 4 become secure
// Instances that zazez_vmidmt_init configures before any stream. Instance 4 is the one row with a
// secure-stream mask; its zero word clears all 32 bits when ANDed in.
const vmidmt_resource kVmidmtResources[6] = {
    {2, 0x1F, nullptr, 0, 1},  {24, 0x1F, nullptr, 0, 1}, {4, 0x1F, &g_vmidmt_instance4_mask, 1, 1},
    {25, 0x1F, nullptr, 0, 1}, {40, 0x1F, nullptr, 0, 1}, {35, 0x1F, nullptr, 0, 1},
};

// A row with one ID goes through ConfigStream, which picks the register itself; index is used only
// for rows with several IDs.
struct vmidmt_stream_row {
  uint8_t instance;
  uint8_t index;
  uint32_t ids[5];
  uint8_t id_count;
  uint8_t vmid;
  uint8_t enabled;
  uint32_t attribute;  // 0xFF none
};

// Instance 40: streams 0-31, one each, VMIDs by stream; instance 35 stream 0.
constexpr uint8_t vmidmt_vmid_of_40(uint32_t s) {
  if (s <= 5 || s == 10 || (s >= 15 && s <= 19)) return 12;
  if ((s >= 6 && s <= 9) || (s >= 11 && s <= 14) || s == 30) return 4;
  if (s >= 20 && s <= 28) return 0;
  return 14;  // 29, 31
}

// The wrapper struct lets a constexpr function return the whole array, since a plain array cannot
// be returned.
struct vmidmt_stream_table {
  vmidmt_stream_row rows[33];
};
constexpr vmidmt_stream_table vmidmt_make_streams() {
  vmidmt_stream_table t{};
  for (uint32_t s = 0; s < 32; ++s) {
    t.rows[s] = {40, static_cast<uint8_t>(s), {s, 0, 0, 0, 0}, 1, vmidmt_vmid_of_40(s), 1, 0xFF};
  }
  // Attribute 0 differs from 0xFF (none): it sets a[4] to 1 with a[5] at 0. From the reset value,
  // VMID 1 then gives 0x00010801 in S2VR.
  t.rows[32] = {35, 0, {0, 0, 0, 0, 0}, 1, 1, 1, 0};
  return t;
}
constexpr vmidmt_stream_table kVmidmtStreams = vmidmt_make_streams();

// Error-bit table: status bit -> instance (rows beyond these are empty).
constexpr uint8_t kVmidmtErrorBits[6][2] = {{0, 35}, {1, 24}, {2, 2}, {3, 4}, {4, 40}, {5, 25}};

// Indexed by the interrupt kind 0-3, in the same order as kVmidmtErrStatus below; the two arrays
// must stay aligned.
const char *const kVmidmtErrKind[4] = {"VMIDMT ERROR: Client Sec!!", "VMIDMT ERROR: Client Non Sec!!",
                                       "VMIDMT ERROR: CFG Sec!!", "VMIDMT ERROR: CFG Non Sec!!"};
constexpr uint64_t kVmidmtErrStatus[4] = {VMIDMT_ERR_STATUS_CLIENT_SEC, VMIDMT_ERR_STATUS_CLIENT_NS,
                                          VMIDMT_ERR_STATUS_CFG_SEC, VMIDMT_ERR_STATUS_CFG_NS};

}  // namespace

// Configures one instance with all its stream registers non-secure, then applies its secure-stream
// mask and its fault flags to both banks.
int32_t zazez_vmidmt_config_instance(const vmidmt_resource *row) {
  if (row == nullptr) return -1;
  // A zero mask changes nothing, so the register keeps the all-ones value that configure writes
  // first.
  static const vmidmt_mask_pair kZeroPair = {0, 0};
  static const vmidmt_attr kSecureAttr = {{2, 0, 0, 0, 0, 0, 0}};
  vmidmt_side_config side{nullptr, nullptr, &kZeroPair, 0, 0};
  if (row->instance == 4) side.attr = &kSecureAttr;
  const vmidmt_instance_config cfg{&side, 0, 0xFF};
  if (HAL_vmidmt_Configure(row->instance, &cfg, nullptr) != 0) return -1;
  // This has to follow Configure, which sets all secure-state words to ones and would undo the
  // mask. The fault flags below follow for the same reason: Configure rewrites CTRL0 of the
  // non-secure bank.
  if (row->masks != nullptr) HAL_vmidmt_SetSecureStreams(row->instance, row->masks, row->mask_count);
  HAL_vmidmt_SetFaultConfig(row->instance, 0, row->fault_flags);
  HAL_vmidmt_SetFaultConfig(row->instance, 1, row->fault_flags);
  return 0;
}

int32_t zazez_vmidmt_config_stream(uint32_t instance, uint32_t stream, uint32_t vmid, uint32_t attribute,
                                   uint32_t secure) {
  vmidmt_attr a{};
  // The value 2 is what vmidmt_op_config_stream tests for to treat the stream as secure.
  a.a[0] = (secure & 1) != 0 ? 2 : 0;
  // 0xFF means no attribute and leaves both fields 0. Any other value above 7 is refused further
  // down, and the call returns -1.
  if (attribute != 0xFF) {
    a.a[4] = 1;
    a.a[5] = attribute;
  }
  const vmidmt_stream_config cfg{&a, nullptr, vmid};
  if (HAL_vmidmt_ConfigStream(instance, stream, &cfg) != 0) return -1;
  // The client is enabled in both banks only after the route is in place, so traffic does not pass
  // through a half-written entry.
  if (HAL_vmidmt_EnableClient(instance, 0) != 0 || HAL_vmidmt_EnableClient(instance, 1) != 0) return -1;
  return 0;
}

// Only the low 8 bits of the stream number are used, so 0x105 addresses stream 5. No attribute is
// set.
int32_t zazez_vmidmt_config_sid(uint32_t instance, uint32_t stream, uint32_t vmid, uint32_t secure) {
  return zazez_vmidmt_config_stream(instance, stream & 0xFF, vmid, 0xFF, secure);
}

// Cold-boot order: instances, streams, interrupt handlers, then the four registers at the end. The
// first failure returns -1 and leaves the earlier steps in effect.
int32_t zazez_vmidmt_init() {
  // Must run before the stream loop: it attaches the instances, without which ConfigStream returns
  // absent, and its reset of the stream registers would wipe any route set earlier.
  for (const vmidmt_resource &row : kVmidmtResources) {
    if (row.enabled != 0 && zazez_vmidmt_config_instance(&row) != 0) return -1;
  }
  for (const vmidmt_stream_row &row : kVmidmtStreams.rows) {
    if (row.enabled == 0) continue;
    int32_t rc = 0;
    if (row.id_count == 1) {
      // The final 0 makes each of these streams non-secure, so they take registers from the bottom
      // up.
      rc = zazez_vmidmt_config_stream(row.instance, row.ids[0], row.vmid, row.attribute, 0);
    } else {
      vmidmt_attr a{};
      if (row.attribute != 0xFF) {
        a.a[4] = 1;
        a.a[5] = row.attribute;
      }
      const vmidmt_stream_config cfg{&a, nullptr, row.vmid};
      rc = HAL_vmidmt_ConfigStreamGroup(row.instance, row.index, row.ids, row.id_count, &cfg) != 0 ? -1 : 0;
      if (rc == 0 && (HAL_vmidmt_EnableClient(row.instance, 0) != 0 || HAL_vmidmt_EnableClient(row.instance, 1) != 0)) {
        rc = -1;
      }
    }
    if (rc != 0) return -1;
  }
  static const char *const kNames[2] = {"SPI VMIDMT ERR Client Sec", "SPI VMIDMT ERR CFG Sec"};
  // Interrupts 230-233 share one handler, which receives the kind 0-3 as its argument. Kinds 0 and
  // 1 are registered under the first name, 2 and 3 under the second.
  for (uint32_t kind = 0; kind < 4; ++kind) {
    if (zazez_register_isr(230 + kind, kNames[kind / 2], zazez_vmidmt_err_isr, kind, 1, 1) != 0) return -1;
  }
  // Written last, when all instances are configured and all four handlers are registered.
  for (uint64_t reg : {0x01939050ull, 0x01939450ull, 0x019390D0ull, 0x019394D0ull}) {
    zazez_port_mmio_write32(reg, 0xFFFFFFFFu);
  }
  return 0;
}

// Logs and clears the errors behind one interrupt. Status bits 0-5 each lead to an instance
// through kVmidmtErrorBits and bit 6 is handled on its own at the end. A status of 0x12, for
// example, visits instances 24 and 40.
uint64_t zazez_vmidmt_err_isr(uint64_t kind) {
  uint32_t status = 0;
  if (kind < 4) {
    status = zazez_port_mmio_read32(kVmidmtErrStatus[kind]) & 0x7F;
    // For an invalid kind the status stays 0, so neither the loop nor the fatal branch below runs.
    zazez_log(3, "%s", kVmidmtErrKind[kind]);
  } else {
    zazez_log(3, "VMIDMT ERROR: Invalid!!");
  }
  zazez_log(3, "VMIDMT INTR0:0x%X", status);
  for (const auto &row : kVmidmtErrorBits) {
    if (((status >> row[0]) & 1) == 0 || row[1] == VMIDMT_NONE) continue;
    const uint32_t inst = row[1];
    if (HAL_vmidmt_IsErrorPending(inst, 1) != 1) {
      zazez_log(3, "VMIDMT ERROR: VMIDMT %d reported no error!!", static_cast<int>(inst));
      continue;
    }
    // Starts zeroed, so the log shows zeros and not stack contents if the read fails.
    vmidmt_error e{};
    HAL_vmidmt_GetErrorInfo(inst, 1, &e);
    zazez_log(3, "Error Flags: 0x%X", e.error_flags);
    zazez_log(3, "Bus Flags: 0x%X", e.bus_flags);
    zazez_log(3, "Phys Addr: 0x%X 0x%X", e.addr_high, e.addr_low);
    zazez_log(3, "SSD Idx: 0x%X SID: 0x%X", e.ssd_index, e.sid);
    zazez_log(3, "MID: 0x%X AVMID: 0x%X", e.mid, e.avmid);
    zazez_log(3, "ATID: 0x%X ABID: 0x%X APID: 0x%X", e.atid, e.abid, e.apid);
    // Comes after the logging because it resets the status that GetErrorInfo reads.
    HAL_vmidmt_ClearError(inst, 1);
  }
  if (((status >> 6) & 1) != 0) {
    // Static, so the dump buffer does not take space on the interrupt stack.
    static uint8_t dump[SMMU_GLOBAL_DUMP_SIZE];
    zazez_smmu_dump_fault_regs(SMMU_GPU, SMMU_DUMP_GLOBAL, dump, sizeof(dump));
    zazez_err_fatal(10);
  }
  return kind;
}

// Forgets the attachments and the version word but leaves the hardware registers alone. Afterwards
// Configure or GetInfo must attach an instance again before its other operations work.
void zazez_vmidmt_reset() {
  for (vmidmt_entry &e : g_vmidmt_table) e = {};
  g_vmidmt_hw_read = false;
  g_vmidmt_hw_word = 0;
}
