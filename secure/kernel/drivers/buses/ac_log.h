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

// ---- Provided by the access-control and SMMU code ---------------------------
// The protection units' group and partition records and calls.
#include "secure/kernel/boot/ac/access.h"

// One stream of a VMID mapping table: VMID, secure when bit 0 of `secure`.
int32_t zazez_vmidmt_config_sid(uint32_t instance, uint32_t stream, uint32_t vmid, uint32_t secure);
// Moves streams of SMMU 0/1 to an owner type; 0 or a status.
uint32_t zazez_smmu_set_cb_owner(uint32_t smmu, const uint32_t *streams, uint32_t count, uint32_t owner);
// Dumps pending SMMU faults; 0.
uint32_t zazez_smmu_log_faults();
