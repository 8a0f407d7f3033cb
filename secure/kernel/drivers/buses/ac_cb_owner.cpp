// The guarded context-bank assignment. Kept apart from the log lock so that
// an image using only the lock does not link the SMMU layer.
#include "secure/kernel/drivers/buses/ac_log.h"

int zazez_smmu_set_cb_owner_guarded(uint32_t smmu, const uint32_t *streams, uint32_t count,
                                    uint32_t owner_type) {
  if (owner_type > 27) return 1;  // not an owner type of the SMMU layer
  return zazez_smmu_set_cb_owner(smmu, streams, count, owner_type) == 0 ? 0 : 1;
}
