// The access-control log lock and the guarded context-bank assignment.
#include "secure/kernel/drivers/buses/ac_log.h"

#include "secure/kernel/core/cpu.h"

namespace {
// Statically zeroed: free.
zazez_lock g_aclog_lock{};
}  // namespace

int zazez_ac_log_lock() { return zazez_spin_lock(&g_aclog_lock.word) != 0 ? 1 : 0; }

int zazez_ac_log_unlock() { return zazez_spin_unlock(&g_aclog_lock.word) != 0 ? 1 : 0; }

int zazez_smmu_set_cb_owner_guarded(uint32_t smmu, const uint32_t *streams, uint32_t count,
                                    uint32_t owner_type) {
  if (owner_type > 27) return 1;  // not an owner type of the SMMU layer
  return zazez_smmu_set_cb_owner(smmu, streams, count, owner_type) == 0 ? 0 : 1;
}
