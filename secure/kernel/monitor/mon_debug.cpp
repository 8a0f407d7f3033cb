/*
 * Callers share one static log and flag by pointer; registration goes through a monitor call.
 */
#include "secure/kernel/monitor/mon_debug.h"

#include "secure/kernel/monitor/mon_calls.h"

namespace {
zazez_mon_log_record g_log{};
uint32_t g_copy_pending = 0;
}  // namespace

zazez_mon_log_record *zazez_mon_log() { return &g_log; }
uint32_t *zazez_mon_log_copy_pending() { return &g_copy_pending; }

void zazez_mon_register_dump_entry(uint64_t entry, uint64_t context_area) {
  // A zero area skips the register save; a zero entry leaves the reset CPU spinning.
  zazez_mon_call(ZAZEZ_MON_REGISTER_DEBUG_RESET, entry, context_area);
}
