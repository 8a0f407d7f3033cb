// Cold-boot configuration of the two SMMUs and the later moves of single
// streams between secure and non-secure owners.
#include <cstring>
#include <initializer_list>

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/interrupt.h"
#include "secure/kernel/smmu/smmu.h"
#include "secure/kernel/smmu/smmu_hal.h"
#include "secure/kernel/port/port.h"

namespace {

// Brings both SMMUs to their cold-boot state from two constant tables, and later moves single
// streams between owners or changes a bank's format. At boot, control runs from clocks on, through
// register reset and interrupt registration, to setup, which sends each used bank and bypass group
// to the stream-match registers and then the client match slots. Later ownership moves edit those
// same registers and slots in place, finding the secure part from the split in sCR1 bits 15:8.
// Reset and setup expect the clocks to be on already, while the init, owner and format calls
// switch them on and off themselves. The interrupt context lists fill during init and must be
// emptied before it runs again.
constexpr uint32_t kSmmuBootEnd = 0xFFFFFFFFu;

// Overwrites the defaults that the makers gave a bank but leaves type, irq_index and secure alone,
// so those are set separately. The list length is not checked: it must fit the 11 entries of
// values, and the longest list here has 9.
void smmu_boot_bank(smmu_instance_config &c, uint32_t bank, uint8_t vmid, bool in_use,
                    std::initializer_list<uint32_t> values) {
  smmu_bank_config &b = c.banks[bank];
  b.vmid = vmid;
  b.in_use = in_use ? 1 : 0;
  b.stream_count = static_cast<uint16_t>(values.size());
  uint32_t i = 0;
  for (uint32_t v : values) b.values[i++] = v;
}

// Fills all 14 entries with the end mark first, so a shorter list terminates itself. A list may
// hold 14 values at most; with exactly 14 there is no end mark, and smmu_boot_group_count stops at
// its bound instead.
void smmu_boot_group(smmu_instance_config &c, uint32_t g, uint8_t vmid, std::initializer_list<uint32_t> values) {
  smmu_bypass_group &grp = c.groups[g];
  grp.vmid = vmid;
  for (uint32_t &v : grp.values) v = kSmmuBootEnd;
  uint32_t i = 0;
  for (uint32_t v : values) grp.values[i++] = v;
}

smmu_instance_config smmu_boot_make_apps() {
  smmu_instance_config c{};
  c.base = SMMU_APPS_BASE;
  c.program_scr1 = 1;
  c.ns_smr_count = 124;
  c.ns_cb_count = 30;
  c.ns_irq_count = 31;
  // These nine entries fill the whole array and leave no room for 0xFF, so the loop in
  // zazez_smmu_setup_instance ends at the array's end here.
  const uint8_t secure[9] = {0, 1, 2, 3, 16, 17, 24, 25, 48};
  std::memcpy(c.secure_streams, secure, sizeof(secure));
  // Setup stops at the first group with VMID 0xFF. Groups must therefore be filled from 0 upwards
  // without a gap; here 0 to 7 are used and 8 keeps the end mark.
  for (smmu_bypass_group &g : c.groups) g.vmid = 0xFF;
  smmu_boot_group(c, 0, 3, {0x802300C4, 0x802700C8, 0x800300D4, 0x800700D8, 0x800300F4, 0x800700F8});
  smmu_boot_group(c, 1, 3, {0x813F0080});
  smmu_boot_group(c, 2, 15, {0x80021401, 0x80001402, 0x80001404});
  smmu_boot_group(c, 3, 4, {0x80001001, 0x80012C00});
  smmu_boot_group(c, 4, 4, {0x80002001});
  smmu_boot_group(c, 5, 3, {0x803F0240});
  // VMID 2 sends these four values to the secure part, which starts at register 124. They fit only
  // if the SMMU has at least 128 stream-match registers.
  smmu_boot_group(c, 6, 2, {0x802300C0, 0x800300D0, 0x800300F0, 0x813F0080});
  // The same twelve values appear in kSmmuBootOwnership. They must stay identical, because a later
  // ownership move looks for the exact value in the registers and client slots.
  smmu_boot_group(c, 7, 3, {0x80030280, 0x80030284, 0x80030288, 0x8003028C, 0x80030290, 0x80030294,
                            0x80030380, 0x80030384, 0x80030388, 0x8003038C, 0x80030390, 0x80030394});
  // Defaults for the banks that are not listed below: stage 1, VMID 3, and in_use left 0 by the
  // zero initialisation, so setup skips them.
  for (uint32_t b = 0; b < 32; ++b) {
    c.banks[b].type = 1;
    c.banks[b].irq_index = static_cast<uint8_t>(b);
    c.banks[b].vmid = 3;
  }
  smmu_boot_bank(c, 0, 5, true, {0x80002400});
  smmu_boot_bank(c, 1, 6, false, {});
  smmu_boot_bank(c, 2, 6, true, {0x80000C01});
  smmu_boot_bank(c, 3, 7, true, {0x80000980, 0x80000986, 0x80200903});
  smmu_boot_bank(c, 4, 6, true, {0x80000940, 0x80000908, 0x800A0905, 0x80080925, 0x80000928});
  smmu_boot_bank(c, 5, 6, true, {0x80000900, 0x80080902, 0x80020909, 0x8000090E, 0x80000926, 0x80020929});
  smmu_boot_bank(c, 6, 6, true, {0x80080904, 0x80000910, 0x8000092C});
  smmu_boot_bank(c, 7, 4, false, {});
  smmu_boot_bank(c, 8, 4, false, {});
  smmu_boot_bank(c, 9, 4, true, {0x80001000, 0x800101D6});
  smmu_boot_bank(c, 10, 1, true, {0x803F0040});
  smmu_boot_bank(c, 11, 5, true, {0x800701C0, 0x800101CA, 0x800301CC, 0x800301D0, 0x800701D8, 0x800301E0,
                                  0x800101E4, 0x800701E8, 0x800101F0});
  smmu_boot_bank(c, 15, 3, true, {0x80002401});
  smmu_boot_bank(c, 16, 3, true, {0x80002404});
  smmu_boot_bank(c, 17, 3, true, {0x80072408});
  smmu_boot_bank(c, 18, 3, true, {0x80001C00});
  smmu_boot_bank(c, 19, 3, true, {0x80001800});
  smmu_boot_bank(c, 20, 3, true, {0x80000400, 0x80002800});
  smmu_boot_bank(c, 21, 9, true, {0x80000C00});
  smmu_boot_bank(c, 22, 3, true, {0x80010800, 0x80000807, 0x80070808, 0x80010810, 0x80010828, 0x8000082B,
                                  0x8001082C, 0x80100821});
  smmu_boot_bank(c, 23, 3, true, {0x80011406, 0x80031408, 0x8001140C, 0x803F0100, 0x803F0140, 0x800101D4,
                                  0x800101E6, 0x803F0340});
  smmu_boot_bank(c, 24, 3, true, {0x80022000, 0x80002004});
  smmu_boot_bank(c, 30, 2, false, {});
  smmu_boot_bank(c, 31, 2, false, {});
  c.banks[30].secure = 1;
  c.banks[31].secure = 1;
  return c;
}

// Leaves program_scr1 and the split counts at 0, so setup does not write sCR1 for this instance.
// It has no secure streams and no bypass groups: both lists begin with their end mark.
smmu_instance_config smmu_boot_make_gpu() {
  smmu_instance_config c{};
  c.base = SMMU_GPU_BASE;
  std::memset(c.secure_streams, 0xFF, sizeof(c.secure_streams));
  for (smmu_bypass_group &g : c.groups) g.vmid = 0xFF;
  for (uint32_t b = 0; b < 32; ++b) {
    c.banks[b].type = 1;
    c.banks[b].irq_index = static_cast<uint8_t>(b);
    c.banks[b].vmid = 3;
  }
  smmu_boot_bank(c, 0, 3, true, {0x80010000});
  smmu_boot_bank(c, 1, 6, true, {0x80000002});
  smmu_boot_bank(c, 3, 8, true, {0x80000003});
  c.banks[2].type = 3;
  return c;
}

// The makers are ordinary functions, so these tables may be filled by dynamic initialisation at
// start-up. Static initialisers in other source files must not read them.
const smmu_instance_config g_smmu_boot_configs[2] = {smmu_boot_make_apps(), smmu_boot_make_gpu()};

// Interrupt contexts: four global, up to ten bank slots (the most any chip has).
constexpr uint32_t kSmmuBootGlobalMax = 4;
constexpr uint32_t kSmmuBootCbMax = 10;
uint32_t g_smmu_boot_global_ctx[kSmmuBootGlobalMax] = {};
uint32_t g_smmu_boot_global_count = 0;
uint32_t g_smmu_boot_cb_ctx[kSmmuBootCbMax] = {};
uint32_t g_smmu_boot_cb_count = 0;

constexpr uint32_t kSmmuBootFail = 0xFFFFFFFFu;  // -1 as a layer status

// The register count comes from the low byte of IDR0, so loops follow the hardware rather than the
// tables. Bit 27, tested next, tells whether stream matching exists; without it the valid bits are
// not searched.
uint32_t smmu_boot_smr_count(uint32_t base) { return HAL_smmu_Read(base, SMMU_IDR0) & 0xFF; }
bool smmu_boot_matching(uint32_t base) { return (HAL_smmu_Read(base, SMMU_IDR0) & (1u << 27)) != 0; }
bool smmu_boot_smr_valid(uint32_t base, uint32_t n) {
  return (HAL_smmu_ReadIdx(base, SMMU_SMR, n) & 0x80000000u) != 0;
}

// The first stream-match register at or after `from` that is free, or the
// count when none is.
uint32_t smmu_boot_next_free(uint32_t base, uint32_t from, uint32_t count) {
  // If from is already past count, the result is from itself, so callers must test for >= count
  // and not for equality.
  uint32_t r = from;
  while (r < count && smmu_boot_smr_valid(base, r)) ++r;
  return r;
}

uint32_t smmu_boot_register_global(uint32_t irq, const char *name, uint32_t context) {
  // With two SMMUs one init uses all four entries. A second init without
  // zazez_smmu_boot_reset_contexts is refused here before it registers a handler again.
  if (g_smmu_boot_global_count >= kSmmuBootGlobalMax) return kSmmuBootFail;
  // The context is recorded before registration and stays recorded if that fails. Bit 16 selects
  // the GPU instance and bit 0 the non-secure side, so 0x10001 is "GPU NS".
  g_smmu_boot_global_ctx[g_smmu_boot_global_count++] = context;
  return zazez_register_isr(irq, name, zazez_smmu_global_isr, context, 0, 1) == 0 ? 0 : kSmmuBootFail;
}

uint32_t smmu_boot_take_cb_slot(uint32_t context) {
  const uint32_t slots = zazez_smmu_chip().cb_irq_slots;
  // Both limits matter: the chip may have fewer slots than the array, and the array bound protects
  // the write whatever the chip parameters say.
  if (g_smmu_boot_cb_count >= slots || g_smmu_boot_cb_count >= kSmmuBootCbMax) return kSmmuBootFail;
  g_smmu_boot_cb_ctx[g_smmu_boot_cb_count++] = context;
  return 0;
}

uint32_t smmu_boot_cb_interrupts(uint32_t instance) {
  const smmu_instance_config &cfg = g_smmu_boot_configs[instance];
  // The GPU takes one slot with context 0x10000 and registers no handler here. A stage-2 bank in
  // use makes the whole step fail, though its slot has then been taken.
  if (instance == SMMU_GPU) {
    for (const smmu_bank_config &b : cfg.banks) {
      if (b.in_use != 0 && b.type == 0) {
        smmu_boot_take_cb_slot(0x10000);
        return kSmmuBootFail;
      }
    }
    return smmu_boot_take_cb_slot(0x10000);
  }
  for (uint32_t bank = 0; bank < 32; ++bank) {
    const smmu_bank_config &b = cfg.banks[bank];
    if (b.in_use == 0) continue;
    // With the present table only bank 10 (VMID 1) passes both tests, giving interrupt 112 and
    // context 10. Another bank that qualifies also needs a case below, otherwise init fails.
    if (!(b.type == 0 || b.vmid == 1 || b.vmid == 2 || b.vmid == 15)) continue;
    uint32_t irq = 0;
    switch (bank) {
      case 10: irq = 112; break;
      case 23: irq = 146; break;
      case 30: irq = 153; break;
      default: return kSmmuBootFail;
    }
    zazez_port_mmio_write32(SMMU_CLIENT_CTRL, zazez_port_mmio_read32(SMMU_CLIENT_CTRL) | (1u << bank));
    if (smmu_boot_take_cb_slot(bank) != 0) return kSmmuBootFail;
    if (zazez_register_isr(irq, "APPS CB", zazez_smmu_cb_isr, bank, 0, 1) != 0) return kSmmuBootFail;
  }
  return 0;
}

// Fills client match slots for a list of stream-match values.
uint32_t smmu_boot_client_slots(uint32_t instance, uint32_t bank_or_none, uint8_t vmid, const uint32_t *values,
                                uint32_t count, bool control_words) {
  const uint32_t chip = zazez_smmu_chip().chip_id;
  smmu_client_block blk{};
  uint32_t prev = 0xFFFFFFFFu;
  uint32_t pos = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t v = values[i];
    const uint32_t block = (v >> 10) & 0x1F;
    // Bits 14:10 of a value choose the client block: 0x80002401 gives block 9. The lookup, and for
    // banks the control reset, happen again whenever the block changes, so values of one block
    // belong next to each other in a list. Within a run, pos carries over from the slot just
    // written.
    if (block != prev) {
      const uint32_t rc = HAL_smmu_ClientBlockOf(instance, block, &blk);
      if (rc != 0) return rc;
      if (control_words) HAL_smmu_ClientResetControl(blk.address, blk.slots);
      prev = block;
      pos = 0;
    }
    if (HAL_smmu_ClientFindFreeSlot(blk.address, blk.slots, &pos) != 0) {
      // A full block is an error except for GPU bank 3. There, chips 60 and 63 get fixed entries
      // in slot 0, and the call ends with 0 on every chip, skipping the remaining values.
      if (!control_words || instance == SMMU_APPS || bank_or_none != 3) return SMMU_E_ARG;
      if (chip == 60 || chip == 63) HAL_smmu_ClientWriteSlot(0x01EF1000, 0, vmid, 0x80010000);
      if (chip == 63) HAL_smmu_ClientWriteSlot(0x01EF3000, 0, vmid, 0x80010400);
      return 0;
    }
    HAL_smmu_ClientWriteSlot(blk.address, pos, vmid, v);
  }
  return 0;
}

uint32_t smmu_boot_group_count(const smmu_bypass_group &g) {
  uint32_t n = 0;
  while (n < 14 && g.values[n] != kSmmuBootEnd) ++n;
  return n;
}

// Stream-ownership table, indexed by stream number (see smmu_boot_owner_value).
constexpr uint32_t kSmmuBootOwnership[16] = {
    0x80030280, 0x80030284, 0x80030288, 0x8003028C, 0x80030290, 0x80030294, 0, 0,
    0x80030380, 0x80030384, 0x80030388, 0x8003038C, 0x80030390, 0x80030394, 0, 0};

uint32_t smmu_boot_owner_value(uint32_t d) {
  // Two neighbouring stream numbers share one entry: 32 and 33 give index 0, 49 and 50 give index
  // 8, 64 gives index 15. The caller must exclude 48 and anything outside 32 to 64. A result of 0
  // means that the stream has no value.
  return d < 48 ? kSmmuBootOwnership[(d - 32) / 2] : kSmmuBootOwnership[(d - 33) / 2];
}

// Maps an owner type to the VMID written in the registers; owner 1 becomes VMID 2, which the
// helpers below treat as secure. The -1 does not reach the registers, since
// zazez_smmu_set_cb_owner filters the types first.
int32_t smmu_boot_owner_vmid(uint32_t owner) {
  switch (owner) {
    case 0: return 0;
    case 1: return 2;
    case 2: return 1;
    case 3: return 3;
    case 16: return 4;
    case 19: return 3;
    case 22: return 5;
    case 24: return 15;
    default: return -1;
  }
}

void smmu_boot_set_h(uint32_t base, uint32_t h) {
  const uint32_t v = HAL_smmu_Read(base, SMMU_sCR1);
  HAL_smmu_Write(base, SMMU_sCR1, (v & ~0xFF00u) | ((h & 0xFF) << 8));
}

// Moves stream-match value v into the secure part (just below the split)
// or back out of it. A register in use is never overwritten: a secure move
// whose target register below the split is taken is refused.
uint32_t smmu_boot_move_entry(uint32_t base, uint32_t v, bool secure) {
  // Without IDR0 bit 31 there is no split to move, so the call succeeds without a change.
  if ((HAL_smmu_Read(base, SMMU_IDR0) & 0x80000000u) == 0) return 0;
  const uint32_t count = smmu_boot_smr_count(base);
  uint32_t h = (HAL_smmu_Read(base, SMMU_sCR1) >> 8) & 0xFF;
  if (h > count) return SMMU_E_ARG;
  if (secure) {
    for (uint32_t i = h; i < count; ++i) {
      // Also covers paired stream numbers: 32 and 33 share a value, so the second move of a pair
      // ends here and the split moves only once.
      if (HAL_smmu_ReadIdx(base, SMMU_SMR, i) == v) return 0;  // already secure
    }
    if (h == 0 || smmu_boot_smr_valid(base, h - 1)) return SMMU_E_ARG;
    // The secure part runs from the split to the last register, so it grows downwards. With the
    // split at 124, the value goes into register 123 and the split becomes 123. The entry is
    // written before the split moves over it.
    HAL_smmu_WriteIdx(base, SMMU_SMR, h - 1, v);
    h -= 1;
  } else {
    uint32_t i = h;
    while (i < count && HAL_smmu_ReadIdx(base, SMMU_SMR, i) != v) ++i;
    if (i == count) return 0;  // not in the secure part: nothing to move
    // The registers between the split and i move up by one, each with its
    // stream-to-context register, so that every stream keeps its route.
    for (uint32_t k = i; k > h; --k) {
      // Copying from the top down reads each register before it is overwritten. With the split at
      // 122 and the value in 124, 123 goes to 124 and 122 to 123; then 122 is cleared and the
      // split becomes 123.
      HAL_smmu_WriteIdx(base, SMMU_SMR, k, HAL_smmu_ReadIdx(base, SMMU_SMR, k - 1));
      HAL_smmu_WriteIdx(base, SMMU_S2CR, k, HAL_smmu_ReadIdx(base, SMMU_S2CR, k - 1));
    }
    HAL_smmu_WriteIdx(base, SMMU_SMR, h, 0);
    h += 1;
  }
  smmu_boot_set_h(base, h);
  return 0;
}

uint32_t smmu_boot_retarget(uint32_t smmu, uint32_t v, uint32_t vmid) {
  if (smmu != SMMU_APPS) return SMMU_E_INSTANCE;
  const uint32_t base = SMMU_APPS_BASE;
  smmu_client_block blk{};
  uint32_t rc = HAL_smmu_ClientBlockOf(SMMU_APPS, (v >> 10) & 0x1F, &blk);
  if (rc != 0) return rc;
  bool found = false;
  for (uint32_t k = 0; k < blk.slots && !found; ++k) {
    smmu_client_slot s{};
    // A client slot holds only the low ten bits as its id, so 0x80030280 is sought as 0x280 in
    // block 0. The slot is rewritten in place with the new VMID, so no free slot is needed.
    if (HAL_smmu_ClientReadSlot(blk.address, k, &s) == 0 && s.valid && s.id == (v & 0x3FF)) {
      HAL_smmu_ClientWriteSlot(blk.address, k, vmid, v);
      found = true;
    }
  }
  if (!found) return SMMU_E_ARG;
  if (smmu_boot_matching(base)) {
    const uint32_t count = smmu_boot_smr_count(base);
    // The split is read again because smmu_boot_move_entry may just have changed it. Secure owners
    // search from the split up, others below it, so the value must already be present on the
    // matching side or the call returns SMMU_E_ARG.
    const uint32_t h = (HAL_smmu_Read(base, SMMU_sCR1) >> 8) & 0xFF;
    const uint32_t lo = vmid == 2 ? h : 0;
    const uint32_t hi = vmid == 2 ? count : (h < count ? h : count);
    for (uint32_t i = lo; i < hi; ++i) {
      if (HAL_smmu_ReadIdx(base, SMMU_SMR, i) != v) continue;
      const uint32_t s2cr = HAL_smmu_ReadIdx(base, SMMU_S2CR, i);
      // Replaces the low byte with the VMID and rewrites bits 19:18: binary 10 for secure, 11 for
      // non-secure. The other bits keep what boot programmed.
      HAL_smmu_WriteIdx(base, SMMU_S2CR, i, (s2cr & 0xFFF3FF00u) | (vmid == 2 ? 0x80000u : 0xC0000u) | vmid);
      return 0;
    }
    return SMMU_E_ARG;
  }
  return 0;
}

}  // namespace

const smmu_instance_config &zazez_smmu_config_of(uint32_t instance) {
  // Any id other than SMMU_GPU yields the APPS table, so this lookup does not validate its
  // argument.
  return g_smmu_boot_configs[instance == SMMU_GPU ? 1 : 0];
}

uint32_t zazez_smmu_reset_instance(uint32_t instance) {
  const uint32_t base = zazez_smmu_base(instance);
  if (base == 0) return SMMU_E_INSTANCE;
  for (uint32_t side : {0u, SMMU_NS}) {
    for (uint32_t reg : {SMMU_sGFSRRESTORE, SMMU_sGFAR0, SMMU_sGFAR1, SMMU_sGFSYNR0, SMMU_sGFSYNR1,
                         SMMU_sGFSYNR2}) {
      HAL_smmu_Write(base, side + reg, 0);
    }
  }
  const uint32_t smrs = smmu_boot_smr_count(base);
  for (uint32_t n = 0; n < smrs; ++n) {
    // Clearing the match register drops its valid bit, which is what makes it count as free. Setup
    // relies on this: without a reset, old entries would stay in use and new values would land
    // behind them.
    HAL_smmu_WriteIdx(base, SMMU_SMR, n, 0);
    HAL_smmu_WriteIdx(base, SMMU_S2CR, n, 0);
    HAL_smmu_WriteIdx(base, SMMU_CBAR, n, 0);
    HAL_smmu_WriteIdx(base, SMMU_CBFRSYNRA, n, 0);
  }
  const uint32_t banks = HAL_smmu_Read(base, SMMU_IDR1) & 0xFF;
  for (uint32_t b = 0; b < banks; ++b) {
    for (uint32_t reg : {SMMU_CB_SCTLR, SMMU_CB_TTBCR, SMMU_CB_TTBCR2, SMMU_CB_FSRRESTORE, SMMU_CB_FAR0,
                         SMMU_CB_FAR1, SMMU_CB_FSYNR0, SMMU_CB_FSYNR1}) {
      HAL_smmu_CbWrite(base, b, reg, 0);
    }
    HAL_smmu_CbWrite64(base, b, SMMU_CB_TTBR0, 0);
    HAL_smmu_CbWrite64(base, b, SMMU_CB_TTBR1, 0);
    HAL_smmu_CbWrite64(base, b, SMMU_CB_IPAFAR, 0);
  }
  return 0;
}

uint32_t zazez_smmu_program_streams(uint32_t instance, uint32_t bank, uint32_t group, uint32_t index) {
  const smmu_instance_config &cfg = zazez_smmu_config_of(instance);
  const uint32_t base = cfg.base;
  const bool is_group = group != 0;
  if ((is_group && index >= 9) || (!is_group && bank >= 32)) return SMMU_E_ARG;
  const smmu_bypass_group *g = is_group ? &cfg.groups[index] : nullptr;
  const smmu_bank_config *b = is_group ? nullptr : &cfg.banks[bank];
  const uint32_t count = smmu_boot_smr_count(base);
  const bool secure_part = is_group ? g->vmid == 2 : b->secure != 0;
  // Secure banks and VMID 2 groups begin at the split, all others at register 0.
  uint32_t r = secure_part ? cfg.ns_smr_count : 0;
  const bool matching = smmu_boot_matching(base);
  if (matching) {
    r = smmu_boot_next_free(base, r, count);
    if (r >= count) return SMMU_E_ARG;
  }
  // Clamped to the 11 entries of the table's values array, so a larger stream_count cannot read
  // past it.
  const uint32_t n = is_group ? smmu_boot_group_count(*g) : (b->stream_count > 11 ? 11 : b->stream_count);
  for (uint32_t k = 0; k < n; ++k) {
    // Each value takes the next free register: a register that already
    // routes a stream is never overwritten.
    if (matching) r = smmu_boot_next_free(base, r, count);
    if (r >= count) return SMMU_E_ARG;
    const uint32_t old = HAL_smmu_ReadIdx(base, SMMU_S2CR, r);
    uint32_t s2cr = 0;
    uint32_t value = 0;
    if (is_group) {
      value = g->values[k];
      // Bits 17:16 become 01, bypass, and the low byte carries the VMID. For a bank, further down,
      // the same two bits become 00, translate, and the low byte carries the bank number.
      s2cr = (old & 0xFFFCFCFFu) | 0x10300u;
      if (g->vmid == 2) s2cr = (s2cr & 0xFFF1FFFFu) | 0x80000u;
      s2cr = (s2cr & ~0xFFu) | g->vmid;
    } else {
      value = b->values[k];
      s2cr = (old & 0xCFFCFFFFu) | 0x30000000u;
      s2cr = (s2cr & ~0xFFu) | (bank & 0xFF);
    }
    // The route goes in before the match value, because the value carries the valid bit. In the
    // other order the stream would briefly match with the old route.
    HAL_smmu_WriteIdx(base, SMMU_S2CR, r, s2cr);
    HAL_smmu_WriteIdx(base, SMMU_SMR, r, value);
    ++r;
  }
  zazez_mem_barrier();
  return 0;
}

uint32_t zazez_smmu_setup_instance(uint32_t instance) {
  const smmu_instance_config &cfg = zazez_smmu_config_of(instance);
  const uint32_t base = cfg.base;
  const smmu_chip_params &chip = zazez_smmu_chip();
  // Clears bits 0 and 8 and sets bits 1, 2, 4, 5, 10 and 21, leaving the rest as read. The
  // non-secure copy gets the same treatment.
  HAL_smmu_Write(base, SMMU_sCR0, (HAL_smmu_Read(base, SMMU_sCR0) & 0xFFDFFAC8u) | 0x00200436u);
  HAL_smmu_Write(base, SMMU_NS + SMMU_sCR0, (HAL_smmu_Read(base, SMMU_NS + SMMU_sCR0) & 0xFFDFFAC8u) | 0x00200436u);
  HAL_smmu_Write(base, SMMU_sACR, (HAL_smmu_Read(base, SMMU_sACR) & ~0x71Cu) | 0x61Cu);
  HAL_smmu_Write(base, SMMU_NS + SMMU_sACR, (HAL_smmu_Read(base, SMMU_NS + SMMU_sACR) & ~0x704u) | 0x604u);
  if (cfg.program_scr1 != 0 && (HAL_smmu_Read(base, SMMU_IDR0) & 0x80000000u) != 0) {
    const uint32_t v = HAL_smmu_Read(base, SMMU_sCR1) & 0xFF000000u;
    // Packs the first non-secure counts into one word. For APPS, 30 banks, 124 match registers and
    // 31 interrupts give 0x1F7C1E in the low 24 bits; the 124 in bits 15:8 is the split that later
    // moves read and adjust.
    HAL_smmu_Write(base, SMMU_sCR1,
                   v | cfg.ns_cb_count | ((cfg.ns_smr_count & 0xFFu) << 8) | (uint32_t{cfg.ns_irq_count} << 16));
  }
  HAL_smmu_Write(base, SMMU_sCR2, HAL_smmu_Read(base, SMMU_sCR2) & ~0xFFu);
  HAL_smmu_Write(base, SMMU_NS + SMMU_sCR2, HAL_smmu_Read(base, SMMU_NS + SMMU_sCR2) & ~0xFFu);
  HAL_smmu_Write(base, SMMU_sGFSRRESTORE, 0);
  HAL_smmu_Write(base, SMMU_NS + SMMU_sGFSRRESTORE, 0);
  for (uint8_t s : cfg.secure_streams) {
    if (s == 0xFF) break;
    HAL_smmu_SetStreamSecure(base, s, 1);
  }
  const uint32_t smrs = smmu_boot_smr_count(base);
  for (uint32_t n = 0; n < smrs; ++n) {
    // Puts every route into bypass with a zero low byte. This must come before the bank loop,
    // since doing it afterwards would wipe the routes written there.
    HAL_smmu_WriteIdx(base, SMMU_S2CR, n, (HAL_smmu_ReadIdx(base, SMMU_S2CR, n) & 0xFFFCFF00u) | 0x10000u);
  }
  zazez_mem_barrier();
  HAL_smmu_InvalidateAllSecure(base);
  if (instance == SMMU_GPU && chip.tcu_clocks == 2) HAL_smmu_InvalidateAllNonSecure(base);

  const bool matching = smmu_boot_matching(base);
  for (uint32_t bank = 0; bank < 32; ++bank) {
    const smmu_bank_config &b = cfg.banks[bank];
    if (b.in_use == 0) continue;
    HAL_smmu_CbWriteContextId(base, bank, bank);
    HAL_smmu_CbWrite(base, bank, SMMU_CB_ACTLR, HAL_smmu_CbRead(base, bank, SMMU_CB_ACTLR) | 3u);
    uint32_t sctlr = HAL_smmu_CbRead(base, bank, SMMU_CB_SCTLR);
    if (b.type != 0) {
      // Banks of VMIDs other than 3 get bit 7 set and bits 0 and 20 cleared; VMID 3 banks keep
      // their value. From 0, a non-secure bank of VMID 6 ends as 0x30000080 once the next
      // statement has set bits 29:28.
      if (b.vmid != 3) sctlr = (sctlr & 0xFFEFFF7Eu) | 0x80u;
    } else {
      sctlr |= b.vmid == 3 ? 0xF0000u : 0xF0080u;
    }
    sctlr = b.secure != 0 ? ((sctlr & 0xCFFFFFFFu) | 0x20000000u) : (sctlr | 0x30000000u);
    HAL_smmu_CbWrite(base, bank, SMMU_CB_SCTLR, sctlr);
    zazez_mem_barrier();
    const uint32_t cbar = HAL_smmu_ReadIdx(base, SMMU_CBAR, bank);
    const uint32_t irq = uint32_t{b.irq_index} << 24;
    switch (b.type) {
      case 0:
        HAL_smmu_WriteIdx(base, SMMU_CBA2R, bank, HAL_smmu_ReadIdx(base, SMMU_CBA2R, bank) & ~3u);
        HAL_smmu_WriteIdx(base, SMMU_CBAR, bank, (cbar & 0x00FCFF00u) | b.vmid | irq);
        break;
      case 1:
        // Bits 17:16 carry the bank type in each handled case. For APPS bank 2, with VMID 6 and
        // interrupt index 2, a register of 0 becomes 0x0201B006.
        HAL_smmu_WriteIdx(base, SMMU_CBAR, bank, (cbar & 0x00FC0F00u) | b.vmid | irq | 0x1B000u);
        break;
      case 3:
        HAL_smmu_WriteIdx(base, SMMU_CBAR, bank,
                          (cbar & 0x00FC0000u) | b.vmid | (uint32_t{b.stage2_bank} << 8) | irq | 0x30000u);
        break;
      default:
        HAL_smmu_WriteIdx(base, SMMU_CBAR, bank, cbar);
        break;
    }
    const uint32_t rc = zazez_smmu_program_streams(instance, bank, 0, 0);
    if (rc != 0) return rc;
    if (matching && !(instance == SMMU_GPU && chip.tcu_clocks == 1)) {
      const uint32_t n = b.stream_count > 11 ? 11 : b.stream_count;
      const uint32_t crc = smmu_boot_client_slots(instance, bank, b.vmid, b.values, n, true);
      if (crc != 0) return crc;
    }
  }
  for (uint32_t gi = 0; gi < 9; ++gi) {
    const smmu_bypass_group &g = cfg.groups[gi];
    if (g.vmid == 0xFF) break;
    const uint32_t rc = zazez_smmu_program_streams(instance, 0, 1, gi);
    if (rc != 0) return rc;
    // Groups pass no control reset, unlike the banks before them, so blocks already holding bank
    // entries are only added to.
    const uint32_t crc = smmu_boot_client_slots(instance, 0xFFFFFFFFu, g.vmid, g.values, smmu_boot_group_count(g), false);
    if (crc != 0) return crc;
  }
  return 0;
}

uint32_t zazez_smmu_init() {
  zazez_smmu_target_config();
  const smmu_chip_params &chip = zazez_smmu_chip();
  if (zazez_smmu_clocks_lookup() != 0) return SMMU_E_CLOCKS;
  // Register access needs the clocks, so everything below runs between this call and a matching
  // clocks-off on both the success and the failure path.
  const uint32_t on = zazez_smmu_clocks_on(SMMU_BOTH);
  if (on != 0) return on;
  zazez_port_mmio_write32(0x01EE0020, 3);
  if (chip.tcu_clocks == 2) zazez_port_mmio_write32(0x01EE0028, 3);
  uint32_t failure = 0;
  for (uint32_t i = 0; i < chip.smmu_count && i < 2 && failure == 0; ++i) {
    failure = zazez_smmu_reset_instance(i);
    if (failure != 0) break;
    uint32_t reg = 0;
    if (i == SMMU_APPS) {
      // Both registrations are tried even if the first fails. Each returns 0 or all ones, so the
      // OR is still a valid status.
      reg |= smmu_boot_register_global(70, "APPS", 0x00000);
      reg |= smmu_boot_register_global(73, "APPS NS", 0x00001);
    } else {
      reg |= smmu_boot_register_global(74, "GPU", 0x10000);
      reg |= smmu_boot_register_global(75, "GPU NS", 0x10001);
    }
    if (reg == 0) reg = smmu_boot_cb_interrupts(i);
    if (reg != 0) {
      failure = reg;
      break;
    }
    failure = zazez_smmu_setup_instance(i);
  }
  if (failure != 0) {
    // The clock status is dropped here so that the caller sees the original failure. Handlers and
    // contexts registered up to this point stay in place.
    zazez_smmu_clocks_off(SMMU_BOTH);
    return failure;
  }
  zazez_smmu_fixed_writes();
  const uint32_t tuning = zazez_smmu_gpu_tuning();
  for (uint64_t reg : {0x01939050ull, 0x01939450ull, 0x019390D0ull, 0x019394D0ull}) {
    zazez_port_mmio_write32(reg, (zazez_port_mmio_read32(reg) & 0x3Fu) | 0x40u);
  }
  // The OR is 0 only if both steps succeeded. If both fail, it may match neither status code, so
  // callers should test it against 0 only.
  return tuning | zazez_smmu_clocks_off(SMMU_BOTH);
}

int32_t zazez_smmu_security_init() { return zazez_smmu_init() == 0 ? 0 : -1; }

uint32_t zazez_smmu_set_cb_owner(uint32_t smmu, const uint32_t *streams, uint32_t count, uint32_t owner) {
  if (smmu > 1) return SMMU_E_INSTANCE;
  if (streams == nullptr || count == 0 || owner > 22) return SMMU_E_ARG;
  if (owner != 1 && owner != 3 && owner != 16 && owner != 19 && owner != 22) return SMMU_E_ARG;
  const bool secure = owner == 1;
  const uint32_t vmid = static_cast<uint32_t>(smmu_boot_owner_vmid(owner));
  const uint32_t on = zazez_smmu_clocks_on(SMMU_BOTH);
  if (on != 0) return on;
  const uint32_t base = zazez_smmu_base(smmu);
  uint32_t failure = 0;
  // One bad stream does not stop the rest: the first failure is kept and returned at the end, so
  // an error can mean that some streams did move. Numbers outside the two ranges, including 48,
  // are skipped without an error.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t d = streams[i];
    if (!((d >= 32 && d <= 47) || (d >= 49 && d <= 64))) continue;
    const uint32_t v = smmu_boot_owner_value(d);
    if (v == 0) continue;  // no stream-match value for this stream number
    HAL_smmu_SetStreamSecure(base, d, secure ? 1 : 0);
    if (smmu == SMMU_APPS) {
      const uint32_t rc = smmu_boot_move_entry(base, v, secure);
      if (rc != 0) {
        if (failure == 0) failure = rc;
        continue;
      }
    }
    const uint32_t rc = smmu_boot_retarget(smmu, v, vmid);
    if (rc != 0 && failure == 0) failure = rc;
  }
  const uint32_t off = zazez_smmu_clocks_off(SMMU_BOTH);
  return failure != 0 ? failure : off;
}

uint32_t zazez_smmu_set_cb_format(uint32_t smmu, uint32_t bank, uint32_t value) {
  if (smmu > 1 || bank >= 32) return SMMU_E_ARG;
  const smmu_bank_config &b = zazez_smmu_config_of(smmu).banks[bank];
  // Tests type and VMID but not in_use, so an unlisted bank with the default VMID 3 is accepted
  // too.
  if (b.type != 1 || (b.vmid != 3 && b.vmid != 9)) return SMMU_E_ARG;
  const uint32_t on = zazez_smmu_clocks_on(SMMU_BOTH);
  if (on != 0) return on;
  const uint32_t base = zazez_smmu_base(smmu);
  HAL_smmu_WriteIdx(base, SMMU_CBA2R, bank, (HAL_smmu_ReadIdx(base, SMMU_CBA2R, bank) & ~3u) | (value & 1));
  return zazez_smmu_clocks_off(SMMU_BOTH);
}

int32_t zazez_smc_smmu_config(uint64_t smmu_id, uint64_t bank, uint64_t value, zazez_smc_result *) {
  uint32_t smmu = 0;
  if (!zazez_smmu_index_of_id(smmu_id, &smmu)) return -16;
  // Saturating instead of truncating keeps a wide number from passing as a small one: 0x100000001
  // would otherwise select bank 1. The saturated value fails the range check and the call returns
  // -1.
  const uint32_t b = bank > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bank);
  return zazez_smmu_set_cb_format(smmu, b, static_cast<uint32_t>(value)) == 0 ? 0 : -1;
}

uint32_t zazez_smmu_global_context_count() { return g_smmu_boot_global_count; }
uint32_t zazez_smmu_cb_context_count() { return g_smmu_boot_cb_count; }
uint32_t zazez_smmu_cb_context(uint32_t slot) {
  // All ones marks an empty slot; the contexts stored by this code are bank numbers or 0x10000, so
  // they cannot be mistaken for it.
  return slot < g_smmu_boot_cb_count ? g_smmu_boot_cb_ctx[slot] : 0xFFFFFFFFu;
}

void zazez_smmu_boot_reset_contexts() {
  // Dropping the counts is enough, since old entries beyond them cannot be read through the
  // accessor and are overwritten by the next init.
  g_smmu_boot_global_count = 0;
  g_smmu_boot_cb_count = 0;
}

void zazez_smmu_reset_state() {
  zazez_smmu_hal_reset();
  zazez_smmu_boot_reset_contexts();
  zazez_smmu_ctx_reset();
}
