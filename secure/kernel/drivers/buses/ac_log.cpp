// The access-control log lock.
#include "secure/kernel/drivers/buses/ac_log.h"

#include "secure/kernel/core/cpu.h"

namespace {
// Statically zeroed: free.
zazez_lock g_aclog_lock{};
}  // namespace

int zazez_ac_log_lock() { return zazez_spin_lock(&g_aclog_lock.word) != 0 ? 1 : 0; }

int zazez_ac_log_unlock() { return zazez_spin_unlock(&g_aclog_lock.word) != 0 ? 1 : 0; }
