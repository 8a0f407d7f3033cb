#include "secure/kernel/drivers/dal/lowlevel.h"

#include <cstring>

#include "secure/kernel/core/platform.h"
#include "secure/kernel/port/port.h"

namespace {
zazez_event_ring g_ring{};
bool g_ring_ready = false;
// The system-debug context block whose address the ring carries.
uint8_t g_sysdbg_context[64] = {};
}  // namespace

void zazez_event_ring_init() {
  if (g_ring_ready) return;
  g_ring_ready = true;
  g_ring.next = 0;
  g_ring.sysdbg_context = reinterpret_cast<uintptr_t>(g_sysdbg_context);
  const uint64_t at = reinterpret_cast<uintptr_t>(&g_ring);
  std::memcpy(zazez_port_phys_ptr(ZAZEZ_SYSDBG_AREA + 0xAF8, 8), &at, 8);
}

void zazez_event_ring_log(uint32_t type, uint64_t v1, uint64_t v2, uint64_t v3) {
  zazez_event_entry &e = g_ring.entry[g_ring.next % ZAZEZ_EVENT_RING_ENTRIES];
  e.type = type;
  e.v1 = v1;
  e.v2 = v2;
  e.v3 = v3;
  g_ring.next = (g_ring.next + 1) & 31;
}

const zazez_event_ring *zazez_event_ring_get() { return &g_ring; }

void zazez_sysdbg_mark_progress() {
  const uint32_t v = 0xDEADD00D;
  std::memcpy(zazez_port_phys_ptr(ZAZEZ_SYSDBG_AREA + 0xB14, 4), &v, 4);
}

uint64_t zazez_get_int_mask() { return zazez_port_daif_read() & 0x1C0; }
void *zazez_sched_lock_hook(void *threads) { return threads; }
void *zazez_sched_unlock_hook(void *threads) { return threads; }

bool zazez_ce_driver_check() { return zazez_crypto_client_request("CE1_driver", 10, 1, 2) != 0; }

uint32_t zazez_page_span(uint32_t address, uint32_t length) {
  return ((address & 0xFFF) + length + 0xFFF) & 0xFFFFF000u;
}
