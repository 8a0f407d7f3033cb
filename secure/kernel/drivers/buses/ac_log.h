// The access-control log lock that keeps the XPU and NoC error reports apart,
// the guarded SMMU context-bank assignment used by the BAM driver, and the
// access-control calls of the secure-boot subsystem that the drivers here use.
#pragma once

#include <cstdint>

// Results 0, or 1 when the underlying lock call reported an error (never).
int zazez_ac_log_lock();
int zazez_ac_log_unlock();

// 1 without any action for an owner type above 27; otherwise 0 when
// zazez_smmu_set_cb_owner succeeded, else 1.
int zazez_smmu_set_cb_owner_guarded(uint32_t smmu, const uint32_t *streams, uint32_t count,
                                    uint32_t owner_type);

// ---- Provided by the access-control code of the secure-boot subsystem -----

// Group and partition records of the protection units.
struct zazez_xpu_rg_entry {
  uint16_t index;
  uint32_t flags;
  uint32_t mask_a;
  uint32_t mask_b;
};
struct zazez_xpu_partition {
  uint16_t index;
  uint32_t flags;
  uint32_t mask_a;
  uint32_t mask_b;
  uint64_t start;
  uint64_t end;
};

// Type 8 programs a secure group, any other a non-secure one (type 4 then
// an MSA group); 0 or -1.
int32_t zazez_xpu_protect_rg(uint32_t xpu_id, const zazez_xpu_rg_entry *rec, uint32_t type);
// Programs a partition of an MPU-style unit; 0, -1 or -16.
int32_t ddr_mpu_reconfig(uint32_t xpu_id, const zazez_xpu_partition *rec);
// The first TLMM partition the GPIO driver may use and how many.
void tlmm_target_protect_partitions(uint32_t *first, uint32_t *count);
// One stream of a VMID mapping table: VMID, secure when bit 0 of `secure`.
int32_t zazez_vmidmt_config_sid(uint32_t instance, uint32_t sid, uint32_t vmid, uint32_t secure);
// Moves streams of SMMU 0/1 to an owner type; 0 or a status.
int32_t zazez_smmu_set_cb_owner(uint32_t smmu, const uint32_t *streams, uint32_t count,
                                uint32_t owner_type);
// Dumps pending XPU violations / SMMU faults; 0.
int32_t zazez_xpu_log_violations();
int32_t zazez_smmu_log_faults();
