// Small routines of the driver area: the event ring left in memory for
// post-mortem tools, the interrupt-mask read, page spans and the scheduler
// hooks.
#pragma once

#include <cstdint>

constexpr uint64_t ZAZEZ_SYSDBG_AREA = 0x08600000;
constexpr uint32_t ZAZEZ_EVENT_RING_ENTRIES = 32;

struct zazez_event_entry {
  uint32_t type;
  uint32_t reserved;
  uint64_t v1, v2, v3;
};
struct zazez_event_ring {
  uint32_t next;
  uint32_t reserved;
  zazez_event_entry entry[ZAZEZ_EVENT_RING_ENTRIES];
  uint64_t sysdbg_context;
};

void zazez_event_ring_init();
void zazez_event_ring_log(uint32_t type, uint64_t v1, uint64_t v2, uint64_t v3);
const zazez_event_ring *zazez_event_ring_get();
void zazez_sysdbg_mark_progress();
uint64_t zazez_get_int_mask();
void *zazez_sched_lock_hook(void *threads);
void *zazez_sched_unlock_hook(void *threads);
bool zazez_ce_driver_check();
uint32_t zazez_page_span(uint32_t address, uint32_t length);
