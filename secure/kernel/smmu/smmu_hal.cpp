/*
 * Gives the SMMU code its register access, clock switching, TLB maintenance, chip parameters and
 * client match blocks. Register accessors build on one 32-bit read and one 32-bit write; context
 * bank accessors first locate the bank's page from an ID register. None of them switches clocks,
 * so callers bracket them with zazez_smmu_clocks_on and zazez_smmu_clocks_off.
 * zazez_smmu_target_config selects the chip parameters that clock switching, fixed writes and
 * block lookup depend on, so it has to run before those; until then the fallback parameters apply.
 * Clock ids are looked up at the first enable and kept until reset.
 */
#include "secure/kernel/smmu/smmu_hal.h"

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/drivers/clk/clock.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr smmu_chip_params kSmmuHalChips[] = {
    {60, 2, 14, 7, 2, 0, {0, 0}, {0, 0}},
    {63, 2, 17, 7, 2, 0, {0, 0}, {0, 0}},
    {68, 2, 13, 10, 1, 2, {0x01C60000, 0x01C60008}, {0x01C48000, 0}},
    {70, 1, 12, 3, 1, 2, {0x01C60000, 0x01C60008}, {0x01C48000, 0}},
    {71, 2, 13, 3, 2, 1, {0x01EE1008, 0}, {0x01F08000, 0}},
};
// In force before zazez_smmu_target_config has run, and afterwards on a chip that has no row
// above.
constexpr smmu_chip_params kSmmuHalOtherChip = {0, 0, 12, 2, 0, 0, {0, 0}, {0, 0}};

smmu_chip_params g_smmu_hal_chip = kSmmuHalOtherChip;

// The position in this table is the clock index that smmu_hal_switch works with, so the order
// matters.
const char *const kSmmuHalClockNames[2] = {"gcc_apss_tcu_async_clk", "gcc_smmu_cfg_clk"};
uint64_t g_smmu_hal_clocks[2] = {0, 0};
// Set only once both ids are known; after a failed lookup the next enable tries again.
bool g_smmu_hal_clocks_found = false;

// Client match block layout by block offset from the control block.
struct smmu_hal_layout {
  uint32_t offset;
  uint32_t mask_shift, vmid_shift, valid_bit;
  // These masks select the fields in place, before shifting; the id field starts at bit 0.
  uint32_t id_mask, mask_mask, vmid_mask;
};
// In the first row the id takes bits 0-9, the mask bits 10-19, the vmid bits 20-23 and the valid
// flag bit 24.
constexpr smmu_hal_layout kSmmuHalLayouts[] = {
    {0x4000, 10, 20, 24, 0x3FF, 0xFFC00, 0xF00000},
    {0x5000, 2, 4, 8, 0x3, 0xC, 0xF0},
    {0xB000, 2, 4, 8, 0x3, 0xC, 0xF0},
    {0xE000, 2, 4, 8, 0x3, 0xC, 0xF0},
    {0x6000, 9, 18, 22, 0x1FF, 0x3FE00, 0x3C0000},
    {0x7000, 1, 2, 6, 0x1, 0x2, 0x3C},
    {0x8000, 1, 2, 6, 0x1, 0x2, 0x3C},
    {0xA000, 1, 2, 6, 0x1, 0x2, 0x3C},
    {0xF000, 1, 2, 6, 0x1, 0x2, 0x3C},
    {0x10000, 1, 2, 6, 0x1, 0x2, 0x3C},
    {0x9000, 5, 10, 14, 0x1F, 0x3E0, 0x3C00},
    {0xC000, 3, 6, 10, 0x7, 0x38, 0x3C0},
    {0xD000, 4, 8, 12, 0xF, 0xF0, 0xF00},
    {0x11000, 2, 4, 9, 0x3, 0xC, 0x1F0},
};

// Only the exact start address of a listed block matches. Addresses below the control block are
// refused first, since the unsigned subtraction would wrap.
const smmu_hal_layout *smmu_hal_layout_of(uint32_t block_address) {
  if (block_address < SMMU_CLIENT_CTRL) return nullptr;
  const uint32_t off = block_address - SMMU_CLIENT_CTRL;
  for (const smmu_hal_layout &l : kSmmuHalLayouts) {
    if (l.offset == off) return &l;
  }
  return nullptr;
}

// Blocks 0-12 serve SMMU 0, block 13 is SMMU 1's block 0.
constexpr uint8_t kSmmuHalBlockSlots[14] = {47, 4, 25, 2, 2, 13, 2, 4, 4, 8, 4, 2, 2, 2};

uint32_t smmu_hal_switch(uint32_t instance, bool on) {
  if (instance > SMMU_BOTH) return SMMU_E_ARG;
  if (on && !g_smmu_hal_clocks_found && zazez_smmu_clocks_lookup() != 0) return SMMU_E_CLOCKS;
  // Clock indexes to switch, in order: [instance] (or the first c for both),
  // then [c]. The table has two clocks; an index past it names no clock and
  // is skipped instead of reading beyond the table.
  const uint32_t c = g_smmu_hal_chip.tcu_clocks;
  // With tcu_clocks 2, SMMU_BOTH gives 0, 1, 2 and the 2 is skipped; with tcu_clocks 1, instance 0
  // gives 0, 1. The array holds four entries, so tcu_clocks must not exceed 3.
  uint32_t order[4] = {};
  uint32_t n = 0;
  if (instance == SMMU_BOTH) {
    for (uint32_t i = 0; i < c; ++i) order[n++] = i;
  } else {
    order[n++] = instance;
  }
  order[n++] = c;
  int32_t rc = 0;
  // The barriers keep register accesses on their side of the switch: earlier ones are ordered
  // before a clock goes off, later ones after it comes on.
  zazez_mem_barrier();
  for (uint32_t i = 0; i < n; ++i) {
    if (order[i] >= 2) continue;
    const uint64_t id = g_smmu_hal_clocks[order[i]];
    rc = on ? Clock_EnableClock(id) : Clock_DisableClock(id);
  }
  zazez_mem_barrier();
  return static_cast<uint32_t>(rc);
}

}  // namespace

uint32_t HAL_smmu_Read(uint32_t base, uint32_t offset) { return zazez_port_mmio_read32(uint64_t{base} + offset); }
void HAL_smmu_Write(uint32_t base, uint32_t offset, uint32_t value) {
  zazez_port_mmio_write32(uint64_t{base} + offset, value);
}
// Two separate 32-bit reads, low half first, so a register that changes in between can give halves
// of different values.
uint64_t HAL_smmu_Read64(uint32_t base, uint32_t offset) {
  const uint64_t lo = HAL_smmu_Read(base, offset);
  const uint64_t hi = HAL_smmu_Read(base, offset + 4);
  return lo | (hi << 32);
}
void HAL_smmu_Write64(uint32_t base, uint32_t offset, uint64_t value) {
  HAL_smmu_Write(base, offset, static_cast<uint32_t>(value));
  HAL_smmu_Write(base, offset + 4, static_cast<uint32_t>(value >> 32));
}

uint32_t HAL_smmu_ReadIdx(uint32_t base, uint32_t reg, uint32_t n) { return HAL_smmu_Read(base, reg + 4 * n); }
void HAL_smmu_WriteIdx(uint32_t base, uint32_t reg, uint32_t n, uint32_t value) {
  HAL_smmu_Write(base, reg + 4 * n, value);
}
void HAL_smmu_WriteSmrValid(uint32_t base, uint32_t n, uint32_t id) {
  // Bit 31 marks the entry valid and bits 16-30, the match mask, stay 0, so exactly one id
  // matches. An id of 0x8012 is cut to 15 bits and written as 0x80000012.
  HAL_smmu_WriteIdx(base, SMMU_SMR, n, (id & 0x7FFF) | 0x80000000u);
}

// The banks follow the global register pages, whose size and number come from SMMU_IDR1. With bit
// 31 clear and index bits of 3, the global space is 0x1000 << 4 = 0x10000 bytes, so bank 3 lies at
// base + 0x13000. The register is read at each call, so the clocks must be on even to compute an
// address.
uint32_t HAL_smmu_CbBase(uint32_t base, uint32_t bank) {
  const uint32_t idr1 = HAL_smmu_Read(base, SMMU_IDR1);
  const uint32_t page = (idr1 & 0x80000000u) != 0 ? 0x10000u : 0x1000u;
  const uint32_t index_bits = (idr1 >> 28) & 7;
  return base + (page << (index_bits + 1)) + bank * 0x1000u;
}
uint32_t HAL_smmu_CbRead(uint32_t base, uint32_t bank, uint32_t offset) {
  return HAL_smmu_Read(HAL_smmu_CbBase(base, bank), offset);
}
void HAL_smmu_CbWrite(uint32_t base, uint32_t bank, uint32_t offset, uint32_t value) {
  HAL_smmu_Write(HAL_smmu_CbBase(base, bank), offset, value);
}
uint64_t HAL_smmu_CbRead64(uint32_t base, uint32_t bank, uint32_t offset) {
  return HAL_smmu_Read64(HAL_smmu_CbBase(base, bank), offset);
}
void HAL_smmu_CbWrite64(uint32_t base, uint32_t bank, uint32_t offset, uint64_t value) {
  HAL_smmu_Write64(HAL_smmu_CbBase(base, bank), offset, value);
}
void HAL_smmu_CbWriteContextId(uint32_t base, uint32_t bank, uint32_t value) {
  HAL_smmu_CbWrite(base, bank, SMMU_CB_CONTEXTIDR, value & 0xFF);
}

// Each stream has one bit, 32 to a word: stream 37 is bit 5 of the second word. Only the value 1
// clears the bit (secure); any other value sets it. The word is read first so that the other 31
// streams keep their setting.
uint32_t HAL_smmu_SetStreamSecure(uint32_t base, uint32_t stream, uint8_t secure) {
  const uint32_t off = SMMU_SSD + 4 * (stream / 32);
  const uint32_t bit = 1u << (stream % 32);
  const uint32_t v = HAL_smmu_Read(base, off);
  HAL_smmu_Write(base, off, secure == 1 ? (v & ~bit) : (v | bit));
  return SMMU_OK;
}

namespace {
// The wait has no time limit and ends only when the register reads 0.
void smmu_hal_poll_zero(uint32_t base, uint32_t offset) {
  while (HAL_smmu_Read(base, offset) != 0) {
  }
}
}  // namespace

// Drops a bank's cached translations and waits until that is complete. The barrier keeps the
// invalidate ahead of the sync, and the poll keeps the caller from going on while old translations
// may still be in use.
uint32_t HAL_smmu_InvalidateCbTlb(uint32_t base, uint32_t bank) {
  const uint32_t cb = HAL_smmu_CbBase(base, bank);
  HAL_smmu_Write(cb, SMMU_CB_TLBIALL, 0);
  zazez_mem_barrier();
  HAL_smmu_Write(cb, SMMU_CB_TLBSYNC, 0);
  zazez_mem_barrier();
  smmu_hal_poll_zero(cb, SMMU_CB_TLBSTATUS);
  return SMMU_OK;
}

uint32_t HAL_smmu_InvalidateAllSecure(uint32_t base) {
  HAL_smmu_Write(base, SMMU_STLBIALL, 0);
  zazez_mem_barrier();
  HAL_smmu_Write(base, SMMU_sTLBGSYNC, 0);
  smmu_hal_poll_zero(base, SMMU_sTLBGSTATUS);
  return SMMU_OK;
}

uint32_t HAL_smmu_InvalidateAllNonSecure(uint32_t base) {
  HAL_smmu_Write(base, SMMU_NSTLBIALL, 0);
  zazez_mem_barrier();
  HAL_smmu_Write(base, SMMU_NS + SMMU_sTLBGSYNC, 0);
  smmu_hal_poll_zero(base, SMMU_NS + SMMU_sTLBGSTATUS);
  return SMMU_OK;
}

// Completion is awaited through the non-secure sync and status registers, as in
// HAL_smmu_InvalidateAllNonSecure.
uint32_t HAL_smmu_InvalidateVmid(uint32_t base, uint32_t vmid) {
  HAL_smmu_Write(base, SMMU_TLBIVMID, vmid);
  zazez_mem_barrier();
  HAL_smmu_Write(base, SMMU_NS + SMMU_sTLBGSYNC, 0);
  smmu_hal_poll_zero(base, SMMU_NS + SMMU_sTLBGSTATUS);
  return SMMU_OK;
}

void zazez_smmu_target_config() {
  const uint32_t chip = zazez_get_chip_id();
  g_smmu_hal_chip = kSmmuHalOtherChip;
  for (const smmu_chip_params &p : kSmmuHalChips) {
    if (p.chip_id == chip) g_smmu_hal_chip = p;
  }
  // The real id is stored even when the fallback was taken, so an unlisted chip 99 gets the
  // fallback values with chip_id 99.
  g_smmu_hal_chip.chip_id = chip;
}

const smmu_chip_params &zazez_smmu_chip() { return g_smmu_hal_chip; }

// Accepts the two SMMU ids that callers use, 17 and 18. For another id the output is left
// untouched.
bool zazez_smmu_index_of_id(uint64_t smmu_id, uint32_t *index) {
  if (smmu_id != 17 && smmu_id != 18) return false;
  *index = smmu_id == 17 ? SMMU_APPS : SMMU_GPU;
  return true;
}

uint32_t zazez_smmu_base(uint32_t instance) {
  if (instance == SMMU_APPS) return SMMU_APPS_BASE;
  if (instance == SMMU_GPU) return SMMU_GPU_BASE;
  return 0;
}

// Writes address and value pairs in table order, on chip 68 only; other chips are refused before
// anything is written.
uint32_t zazez_smmu_gpu_tuning() {
  if (g_smmu_hal_chip.chip_id != 68) return SMMU_E_ARG;
  static constexpr uint32_t kTuning[][2] = {
      {0x01C46000, 0x270},      {0x01C46060, 0x1055},     {0x01C46800, 6},
      {0x01C46900, 0x3FF},      {0x01C46924, 0x204},      {0x01C46928, 0x10800},
      {0x01C46930, 0x400},      {0x01C46960, 0xFFFFFFFF}, {0x01C46B64, 0xA0000},
      {0x01C46B68, 0x0AAAB92A},
  };
  for (const auto &w : kTuning) zazez_port_mmio_write32(w[0], w[1]);
  return SMMU_OK;
}

void zazez_smmu_fixed_writes() {
  for (uint32_t i = 0; i < g_smmu_hal_chip.fixed_writes; ++i) {
    zazez_port_mmio_write32(g_smmu_hal_chip.fixed_addr[i], g_smmu_hal_chip.fixed_value[i]);
  }
}

uint32_t zazez_smmu_clocks_lookup() {
  if (g_smmu_hal_clocks_found) return SMMU_OK;
  for (uint32_t i = 0; i < 2; ++i) {
    if (Clock_GetClockId(kSmmuHalClockNames[i], &g_smmu_hal_clocks[i]) != 0) return SMMU_E_CLOCKS;
  }
  g_smmu_hal_clocks_found = true;
  return SMMU_OK;
}

uint32_t zazez_smmu_clocks_on(uint32_t instance) { return smmu_hal_switch(instance, true); }
uint32_t zazez_smmu_clocks_off(uint32_t instance) { return smmu_hal_switch(instance, false); }

uint32_t HAL_smmu_ClientBlockOf(uint32_t instance, uint32_t block, smmu_client_block *out) {
  if (out == nullptr || instance > SMMU_GPU) return SMMU_E_ARG;
  const uint32_t number = instance == SMMU_GPU ? 13 + block : block;
  // The chip's block count may name more blocks than the table describes;
  // only described blocks are handed out.
  if (number >= g_smmu_hal_chip.client_blocks || number >= sizeof(kSmmuHalBlockSlots)) return SMMU_E_ARG;
  // Block 3 of SMMU 0 lies at 0x01EE4000 + 0x3000 = 0x01EE7000 and has 2 slots.
  out->address = number < 13 ? 0x01EE4000u + 0x1000u * number : 0x01EED000u;
  out->slots = kSmmuHalBlockSlots[number];
  return SMMU_OK;
}

// The position is both input and output: the search starts there, so a caller sets it beforehand
// and passes the found slot plus one to go on. When no free slot is left it stays unchanged.
uint32_t HAL_smmu_ClientFindFreeSlot(uint32_t block_address, uint32_t slot_count, uint32_t *position) {
  const smmu_hal_layout *l = smmu_hal_layout_of(block_address);
  if (l == nullptr || position == nullptr) return SMMU_E_ARG;
  for (uint32_t k = *position; k < slot_count; ++k) {
    if (((zazez_port_mmio_read32(uint64_t{block_address} + 8 * k) >> l->valid_bit) & 1) == 0) {
      *position = k;
      return SMMU_OK;
    }
  }
  return SMMU_E_ARG;
}

uint32_t HAL_smmu_ClientWriteSlot(uint32_t block_address, uint32_t slot, uint32_t vmid, uint32_t smr_value) {
  const smmu_hal_layout *l = smmu_hal_layout_of(block_address);
  if (l == nullptr) return SMMU_E_ARG;
  // The input is laid out like a stream match register, with the id low and the mask from bit 16.
  // In the 0x4000 block, smr_value 0x00030012 with vmid 3 becomes 0x01300C12.
  const uint32_t word = (1u << l->valid_bit) | (smr_value & 0x3FF) | (vmid << l->vmid_shift) |
                        (((smr_value >> 16) & 0x7FFF) << l->mask_shift);
  zazez_port_mmio_write32(uint64_t{block_address} + 8 * slot, word);
  return SMMU_OK;
}

uint32_t HAL_smmu_ClientReadSlot(uint32_t block_address, uint32_t slot, smmu_client_slot *out) {
  const smmu_hal_layout *l = smmu_hal_layout_of(block_address);
  if (l == nullptr || out == nullptr) return SMMU_E_ARG;
  const uint32_t word = zazez_port_mmio_read32(uint64_t{block_address} + 8 * slot);
  *out = {};
  out->valid = ((word >> l->valid_bit) & 1) != 0;
  // A slot that is not valid still returns SMMU_OK, with its fields left at zero so that stale
  // bits are not reported.
  if (out->valid) {
    out->id = word & l->id_mask;
    out->mask = (word & l->mask_mask) >> l->mask_shift;
    out->vmid = (word & l->vmid_mask) >> l->vmid_shift;
  }
  return SMMU_OK;
}

// The two control words follow directly after the 8-byte slots: with 4 slots, offset 0x20 gets 0
// and then 0x28 gets 1. A wrong slot count would hit other registers.
void HAL_smmu_ClientResetControl(uint32_t block_address, uint32_t slot_count) {
  zazez_port_mmio_write32(uint64_t{block_address} + 8 * slot_count, 0);
  zazez_port_mmio_write32(uint64_t{block_address} + 8 * slot_count + 8, 1);
}

// Resets the software state only and touches no register. Clock ids are found again at the next
// enable, but the chip parameters stay at the fallback until zazez_smmu_target_config is called
// again.
void zazez_smmu_hal_reset() {
  g_smmu_hal_chip = kSmmuHalOtherChip;
  g_smmu_hal_clocks[0] = g_smmu_hal_clocks[1] = 0;
  g_smmu_hal_clocks_found = false;
}
