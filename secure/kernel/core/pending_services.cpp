#include "secure/kernel/core/pending_services.h"

#include "secure/kernel/core/log.h"
#include "secure/kernel/core/smc_dispatch.h"

int32_t zazez_smc_pending_part(const uint64_t *, zazez_smc_result *) {
  zazez_log(3, "(%x %lx)", 0x07000304u, static_cast<unsigned long>(zazez_get_current_smc_id()));
  return -4;
}

int32_t sekra_smc_object_invoke_entry(const uint64_t *args, zazez_smc_result *res) {
  return zazez_smc_pending_part(args, res);
}

void zazez_threads_init() {}
void zazez_smc_workers_init() {}
void zazez_thread_become_idle() {}
int32_t sekra_kmod_register() { return 0; }
uint64_t zazez_sgi_notify_isr(uint64_t context) { return context; }
