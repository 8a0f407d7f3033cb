/*
 * Wraps driver-layer calls for clocks, the power domain and subsystem 5 into small kernel entry
 * points, and gives access to a lock shared with the monitor. Clock votes go through one table
 * keyed by mask bit, whose rows keep the driver's handle after the first lookup. A failed clock
 * vote is logged and becomes 1, but a failed crypto clock vote stops the CPU. The remaining
 * functions set secure region bounds, halt on a null pointer or serve as trivial hooks.
 */
#include "secure/kernel/core/platform.h"

#include <cstring>

#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/port/port.h"

namespace {

struct clock_row {
  uint32_t mask;
  const char *name;
  uint64_t handle;
};

clock_row g_clocks[] = {
    {0x001, "gcc_prng_ahb_clk", 0},   {0x002, "gcc_apss_ahb_clk", 0},
    {0x004, nullptr, 0},              {0x008, nullptr, 0},
    {0x010, "gcc_mpm_ahb_clk", 0},    {0x020, nullptr, 0},
    {0x040, "gcc_blsp1_ahb_clk", 0},  {0x080, "gcc_crypto_clk", 0},
    {0x100, "gcc_crypto_axi_clk", 0}, {0x200, "gcc_crypto_ahb_clk", 0},
    {0xFFFFFFFF, nullptr, 0},
};

}  // namespace

uint32_t zazez_clk_vote(uint32_t on, uint32_t mask) {
  int32_t result = 0;
  // The row with mask 0xFFFFFFFF ends the walk and must stay last. One mask may name several
  // clocks: 0x300 votes for gcc_crypto_axi_clk and gcc_crypto_ahb_clk and ORs their results.
  for (clock_row *row = g_clocks; row->mask != 0xFFFFFFFF; ++row) {
    if ((row->mask & mask) == 0) continue;
    if (row->name == nullptr) continue;  // a slot without a clock
    // Looked up on first use and then kept in the row, so later votes go straight to the driver.
    if (row->handle == 0) result |= Clock_GetClockId(row->name, &row->handle);
    if (row->handle == 0) continue;
    result |= on != 0 ? Clock_EnableClock(row->handle) : Clock_DisableClock(row->handle);
  }
  if (result != 0) {
    zazez_log(3, "(%x)", 0x07000040u);
    return 1;
  }
  return 0;
}

uint32_t zazez_clk_vote_apss(uint32_t on) { return zazez_clk_vote(on, 0x002); }

void zazez_crypto_clocks_enable(uint32_t on) {
  // The bitwise OR makes all three votes run even when an earlier one fails; a logical OR would
  // stop at the first failure.
  const uint32_t r = zazez_clk_vote(on, 0x080) | zazez_clk_vote(on, 0x100) | zazez_clk_vote(on, 0x200);
  if (r != 0) {
    zazez_log(3, "(%x)", 0x07000221u);
    zazez_cpu_spin_forever(0x07000221u);
  }
}

uint32_t zazez_power_domain3_enable() {
  if (Clock_EnablePowerDomain(3) != 0) {
    zazez_log(3, "(%x)", 0x0700021Eu);
    return 1;
  }
  return 0;
}

int32_t zazez_subsys5_start() {
  (void)zazez_subsys_power_up(5);
  return zazez_subsys_release_reset(5);
}

void zazez_secure_region_set_bounds(uint64_t end, uint64_t start) {
  int changed = 0;
  for (zazez_secure_region *r = zazez_secure_region_table(); r->id != -1 && changed < 2; ++r) {
    if (r->id == 1) {
      r->end = end;
      ++changed;
    } else if (r->id == 0) {
      r->start = start;
      ++changed;
    }
  }
}

zazez_lock *zazez_power_lock() {
  // The lock object lives in the block shared with the monitor, after the
  // global lock and the two cluster locks.
  return static_cast<zazez_lock *>(
      zazez_port_phys_ptr(ZAZEZ_MON_SHARED_BLOCK + 3 * sizeof(zazez_lock), sizeof(zazez_lock)));
}

void zazez_power_lock_acquire() { zazez_spin_lock(&zazez_power_lock()->word); }

void zazez_power_lock_release() { zazez_spin_unlock(&zazez_power_lock()->word); }

void zazez_halt_if_null(const void *ptr) {
  if (ptr == nullptr) zazez_cpu_spin_forever(0);
}

uint32_t zazez_xpu_access_hook(uint32_t flag) { return flag; }

int32_t zazez_crypto_client_request(const char *, uint32_t, uint32_t, uint32_t) { return 0; }

uint32_t zazez_fatal_reason_passthrough(uint32_t reason) { return reason; }
uint32_t zazez_final_halt_passthrough(uint32_t value) { return value; }
const void *zazez_warm_ptr_passthrough(const void *ptr) { return ptr; }
