// Kernel services of the SMMUs: the cold-boot configuration and stream
// ownership, the secure contexts with their page tables, and the fault
// handlers and fault-register dumps.
//
// SMMU ids 17 and 18 in call arguments name SMMU 0 (APPS) and SMMU 1 (GPU).
#pragma once

#include <cstdint>

struct zazez_smc_result;

// ---- Boot configuration and stream ownership --------------------------------

// Constant configuration of one SMMU instance.
struct smmu_bypass_group {
  uint8_t vmid;  // 0xFF ends the list of groups
  uint8_t reserved[3];
  uint32_t values[14];  // stream-match values, 0xFFFFFFFF ends
};
struct smmu_bank_config {
  uint8_t vmid;
  uint8_t irq_index;
  uint8_t in_use;
  uint8_t secure;
  uint32_t type;  // 0 stage 2, 1 stage 1 with stage 2 bypassed, 3 nested
  uint8_t stage2_bank;
  uint8_t reserved;
  uint16_t stream_count;
  uint32_t values[11];
};
struct smmu_instance_config {
  uint32_t base;
  uint8_t reserved;
  uint8_t program_scr1;
  uint16_t ns_smr_count;
  uint8_t ns_cb_count;
  uint8_t ns_irq_count;
  uint8_t secure_streams[9];  // 0xFF ends
  smmu_bypass_group groups[9];
  smmu_bank_config banks[32];
};
const smmu_instance_config &zazez_smmu_config_of(uint32_t instance);

// Cold-boot configuration of both SMMUs; 0 or a layer status.
uint32_t zazez_smmu_init();
// The cold-boot step: 0, or -1 when zazez_smmu_init fails.
int32_t zazez_smmu_security_init();
uint32_t zazez_smmu_reset_instance(uint32_t instance);
uint32_t zazez_smmu_setup_instance(uint32_t instance);
// Programs the streams of bank `index` (group flag 0) or of bypass group
// `index` (group flag 1).
uint32_t zazez_smmu_program_streams(uint32_t instance, uint32_t bank, uint32_t group, uint32_t index);

// Moves streams 32-47 and 49-64 of SMMU 0 between secure (owner type 1)
// and non-secure owners (3, 16, 19, 22). 0 or a layer status.
uint32_t zazez_smmu_set_cb_owner(uint32_t smmu, const uint32_t *streams, uint32_t count, uint32_t owner);
// CBA2R[bank] bit 0 = value bit 0, for a stage-1 bank of VMID 3 or 9.
uint32_t zazez_smmu_set_cb_format(uint32_t smmu, uint32_t bank, uint32_t value);
int32_t zazez_smc_smmu_config(uint64_t smmu_id, uint64_t bank, uint64_t value, zazez_smc_result *res);

// Interrupt contexts taken at boot (for inspection).
uint32_t zazez_smmu_global_context_count();
uint32_t zazez_smmu_cb_context_count();
uint32_t zazez_smmu_cb_context(uint32_t slot);

// ---- Secure contexts ---------------------------------------------------------

constexpr uint32_t SMMU_PTBL_SIZE = 0x21000;
constexpr uint32_t SMMU_CTX_TYPES = 7;

struct smmu_context_info {
  uint32_t smmu;
  uint32_t bank;
  uint64_t table;  // the context's first-level table
};

// Permission bits of a mapping.
constexpr uint32_t SMMU_PERM_X = 0x1;
constexpr uint32_t SMMU_PERM_W = 0x2;
constexpr uint32_t SMMU_PERM_R = 0x4;

int32_t zazez_smc_mp_ptbl_mem_size(uint64_t spare, zazez_smc_result *res);
int32_t zazez_smc_mp_ptbl_mem_init(uint64_t address, uint64_t size, uint64_t spare, zazez_smc_result *res);

// Maps [va, va + size) to [pa, pa + size) in a secure context: 1 MB sections
// where va and pa agree below 1 MB and a whole megabyte is covered, 4 KB
// pages otherwise (types 0 and 6 only). 0, -16 bad argument (also a range
// that leaves the 32-bit space), -15 no memory or no page-table slot, -1 a
// layer failure.
int32_t zazez_smmu_map_secure_range(uint32_t type, uint64_t va, uint64_t pa, uint32_t size,
                                    uint32_t perms, uint32_t attr, uint32_t invalidate);
// 0 or a layer status (2, 25, 54, 55, 58); -15 / -16 for the context, and
// -16, with nothing removed, for a range that leaves the 32-bit space.
int32_t zazez_smmu_unmap_range(uint32_t type, uint32_t va, uint32_t size, uint32_t invalidate);
// The context's virtual address of a physical address mapped by a section:
// 0 found, 1 otherwise.
int32_t zazez_smmu_translate(uint32_t type, uint32_t *out_va, uint32_t pa, uint32_t use_ttbr0);
int32_t zazez_smmu_clear_context_tables(uint32_t type);
int32_t zazez_smmu_enable_context(uint32_t device);
int32_t zazez_smmu_invalidate_cb_tlb(uint32_t smmu_id, uint32_t bank);
int32_t zazez_smmu_context_of_type(uint32_t type, smmu_context_info *out);

// ---- Fault handling ----------------------------------------------------------

uint64_t zazez_smmu_global_isr(uint64_t context);
uint64_t zazez_smmu_cb_isr(uint64_t context);
uint32_t zazez_smmu_dump_fault_regs(uint32_t smmu, uint32_t bank, void *buffer, uint32_t size);
void zazez_smmu_clear_cb_fault(uint32_t smmu, uint32_t bank);
int32_t zazez_smc_smmu_dump_fault_regs(uint64_t smmu_id, uint64_t bank, uint64_t buffer, uint64_t size,
                                       zazez_smc_result *res);
uint32_t zazez_smmu_log_faults();

constexpr uint32_t SMMU_GLOBAL_DUMP_SIZE = 100;
constexpr uint32_t SMMU_CB_DUMP_SIZE = 148;
constexpr uint32_t SMMU_DUMP_GLOBAL = 0xFFFFFFFF;

// Codes of the "(%x)" records that stand for the handlers' fixed texts.
constexpr uint32_t SMMU_LOG_GLB_INVALID_DEV = 0x07000480;  // "SMMU GLB ISR: Invalid devID"
constexpr uint32_t SMMU_LOG_GLB_INVALID_NS = 0x07000481;   // "SMMU GLB ISR: Invalid NS"
constexpr uint32_t SMMU_LOG_GLB_CLK = 0x07000482;          // "SMMU GLB ISR: Clk Enable error"
constexpr uint32_t SMMU_LOG_CB_CLK_ON = 0x07000483;        // "SMMU CB ISR: Clk Enable error"
constexpr uint32_t SMMU_LOG_CB_CLK_OFF = 0x07000484;       // "SMMU CB ISR: Clk Disable error"

// Forgets the page-table memory, slot tags, interrupt contexts and chip
// state (a fresh boot).
void zazez_smmu_reset_state();
void zazez_smmu_boot_reset_contexts();
void zazez_smmu_ctx_reset();
