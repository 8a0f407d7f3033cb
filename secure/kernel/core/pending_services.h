// Entry points of the kernel's secure-app environment (threads, app loading,
// listeners, service objects, requests to apps) that the core calls but that
// are built by later work. Until then their call-table rows answer -4 (not
// supported) with the log record 0x07000304 and the call identifier, and the
// start-up steps do nothing.
#pragma once

#include <cstdint>

struct zazez_smc_result;

int32_t zazez_smc_pending_part(const uint64_t *args, zazez_smc_result *res);

void zazez_threads_init();
void zazez_smc_workers_init();
void zazez_thread_become_idle();
int32_t sekra_kmod_register();
uint64_t zazez_sgi_notify_isr(uint64_t context);
