// SMMU register layer: the two ARM SMMU (architecture version 2) instances
// that the secure kernel programs, their context-bank address rule, TLB
// maintenance, clocks, per-chip parameters and the client match blocks
// beside the APPS SMMU.
//
// Status values of the SMMU layer: 0 success, 2 bad argument or missing
// item, 7 bad instance, 17 buffer too small, 25 nothing mapped, 54-58 page
// table errors, 57 no buffer, 63 clocks unavailable.
#pragma once

#include <cstdint>

// Instance numbering and register bases.
constexpr uint32_t SMMU_APPS = 0;
constexpr uint32_t SMMU_GPU = 1;
constexpr uint32_t SMMU_BOTH = 2;
constexpr uint32_t SMMU_APPS_BASE = 0x01E00000;
constexpr uint32_t SMMU_GPU_BASE = 0x01C40000;

constexpr uint32_t SMMU_OK = 0;
constexpr uint32_t SMMU_E_ARG = 2;
constexpr uint32_t SMMU_E_INSTANCE = 7;
constexpr uint32_t SMMU_E_SMALL = 17;
constexpr uint32_t SMMU_E_UNMAPPED = 25;
constexpr uint32_t SMMU_E_TABLE = 54;
constexpr uint32_t SMMU_E_ALIGN = 55;
constexpr uint32_t SMMU_E_IN_USE = 56;
constexpr uint32_t SMMU_E_NO_BUFFER = 57;
constexpr uint32_t SMMU_E_ATTR = 58;
constexpr uint32_t SMMU_E_CLOCKS = 63;

// Global register offsets (non-secure aliases at +0x400).
constexpr uint32_t SMMU_sCR0 = 0x000, SMMU_sCR1 = 0x004, SMMU_sCR2 = 0x008, SMMU_sACR = 0x010;
constexpr uint32_t SMMU_NS = 0x400;
constexpr uint32_t SMMU_IDR0 = 0x020, SMMU_IDR1 = 0x024;
constexpr uint32_t SMMU_sGFAR0 = 0x040, SMMU_sGFAR1 = 0x044, SMMU_sGFSR = 0x048;
constexpr uint32_t SMMU_sGFSRRESTORE = 0x04C;
constexpr uint32_t SMMU_sGFSYNR0 = 0x050, SMMU_sGFSYNR1 = 0x054, SMMU_sGFSYNR2 = 0x058;
constexpr uint32_t SMMU_STLBIALL = 0x060, SMMU_TLBIVMID = 0x064;
constexpr uint32_t SMMU_sTLBGSYNC = 0x070, SMMU_sTLBGSTATUS = 0x074;
constexpr uint32_t SMMU_NSTLBIALL = 0x460;
constexpr uint32_t SMMU_SMR = 0x800, SMMU_S2CR = 0xC00, SMMU_CBAR = 0x1000;
constexpr uint32_t SMMU_CBFRSYNRA = 0x1400, SMMU_CBA2R = 0x1800, SMMU_IMPDEF = 0x2C00;
constexpr uint32_t SMMU_SSD = 0x4000;

// Context-bank register offsets.
constexpr uint32_t SMMU_CB_SCTLR = 0x000, SMMU_CB_ACTLR = 0x004, SMMU_CB_TTBCR2 = 0x010;
constexpr uint32_t SMMU_CB_TTBR0 = 0x020, SMMU_CB_TTBR1 = 0x028, SMMU_CB_TTBCR = 0x030;
constexpr uint32_t SMMU_CB_CONTEXTIDR = 0x034, SMMU_CB_MAIR0 = 0x038, SMMU_CB_MAIR1 = 0x03C;
constexpr uint32_t SMMU_CB_PAR = 0x050, SMMU_CB_FSR = 0x058, SMMU_CB_FSRRESTORE = 0x05C;
constexpr uint32_t SMMU_CB_FAR0 = 0x060, SMMU_CB_FAR1 = 0x064;
constexpr uint32_t SMMU_CB_FSYNR0 = 0x068, SMMU_CB_FSYNR1 = 0x06C, SMMU_CB_IPAFAR = 0x070;
constexpr uint32_t SMMU_CB_TLBIALL = 0x618, SMMU_CB_TLBSYNC = 0x7F0, SMMU_CB_TLBSTATUS = 0x7F4;

// Generic 32- and 64-bit accessors at base + offset (64-bit: low word first).
uint32_t HAL_smmu_Read(uint32_t base, uint32_t offset);
void HAL_smmu_Write(uint32_t base, uint32_t offset, uint32_t value);
uint64_t HAL_smmu_Read64(uint32_t base, uint32_t offset);
void HAL_smmu_Write64(uint32_t base, uint32_t offset, uint64_t value);

// Indexed global registers (SMR, S2CR, CBAR, CBFRSYNRA, CBA2R, IMPDEF: 4n apart).
uint32_t HAL_smmu_ReadIdx(uint32_t base, uint32_t reg, uint32_t n);
void HAL_smmu_WriteIdx(uint32_t base, uint32_t reg, uint32_t n, uint32_t value);
// SMR n becomes (id & 0x7FFF) | valid.
void HAL_smmu_WriteSmrValid(uint32_t base, uint32_t n, uint32_t id);

// Context bank n lies at base + (P << (I + 1)) + n * 0x1000 (P = 64 KB when
// IDR1 bit 31 is set, else 4 KB; I = IDR1 bits 28-30); IDR1 is re-read on
// every call.
uint32_t HAL_smmu_CbBase(uint32_t base, uint32_t bank);
uint32_t HAL_smmu_CbRead(uint32_t base, uint32_t bank, uint32_t offset);
void HAL_smmu_CbWrite(uint32_t base, uint32_t bank, uint32_t offset, uint32_t value);
uint64_t HAL_smmu_CbRead64(uint32_t base, uint32_t bank, uint32_t offset);
void HAL_smmu_CbWrite64(uint32_t base, uint32_t bank, uint32_t offset, uint64_t value);
// CONTEXTIDR takes the low 8 bits of the value.
void HAL_smmu_CbWriteContextId(uint32_t base, uint32_t bank, uint32_t value);

// Secure-state words: secure = 1 clears bit s, anything else sets it.
uint32_t HAL_smmu_SetStreamSecure(uint32_t base, uint32_t stream, uint8_t secure);

// TLB maintenance sequences (each ends by polling its status to 0).
uint32_t HAL_smmu_InvalidateCbTlb(uint32_t base, uint32_t bank);
uint32_t HAL_smmu_InvalidateAllSecure(uint32_t base);
uint32_t HAL_smmu_InvalidateAllNonSecure(uint32_t base);
uint32_t HAL_smmu_InvalidateVmid(uint32_t base, uint32_t vmid);

// Per-chip parameters, chosen once from the chip id.
struct smmu_chip_params {
  uint32_t chip_id;
  uint32_t smmu_count;
  uint32_t client_blocks;
  uint32_t cb_irq_slots;
  uint32_t tcu_clocks;  // 0 none, 1 one clock, 2 two clocks
  uint32_t fixed_writes;  // number of fixed register writes below
  uint32_t fixed_addr[2];
  uint32_t fixed_value[2];
};
void zazez_smmu_target_config();
const smmu_chip_params &zazez_smmu_chip();
// SMMU ids of call arguments: 17 is SMMU 0, 18 is SMMU 1; false for others.
bool zazez_smmu_index_of_id(uint64_t smmu_id, uint32_t *index);
// The register base of an instance (0 or 1); 0 for any other.
uint32_t zazez_smmu_base(uint32_t instance);
// The fixed GPU tuning: 0 on chip 68, 2 on every other chip.
uint32_t zazez_smmu_gpu_tuning();
// The chip's fixed register writes (none on most chips).
void zazez_smmu_fixed_writes();

// SMMU clocks ("gcc_apss_tcu_async_clk", "gcc_smmu_cfg_clk").
uint32_t zazez_smmu_clocks_lookup();
uint32_t zazez_smmu_clocks_on(uint32_t instance);
uint32_t zazez_smmu_clocks_off(uint32_t instance);

// Client match blocks beside SMMU 0.
constexpr uint32_t SMMU_CLIENT_CTRL = 0x01EE0000;
struct smmu_client_block {
  uint32_t address;
  uint8_t slots;
};
uint32_t HAL_smmu_ClientBlockOf(uint32_t instance, uint32_t block, smmu_client_block *out);
uint32_t HAL_smmu_ClientFindFreeSlot(uint32_t block_address, uint32_t slot_count, uint32_t *position);
uint32_t HAL_smmu_ClientWriteSlot(uint32_t block_address, uint32_t slot, uint32_t vmid, uint32_t smr_value);
struct smmu_client_slot {
  bool valid;
  uint32_t id, mask, vmid;
};
uint32_t HAL_smmu_ClientReadSlot(uint32_t block_address, uint32_t slot, smmu_client_slot *out);
// The two control words of a block: 0 at 8 x slots, 1 at 8 x slots + 8.
void HAL_smmu_ClientResetControl(uint32_t block_address, uint32_t slot_count);

// Forgets the chip parameters and clock handles (a fresh boot).
void zazez_smmu_hal_reset();
