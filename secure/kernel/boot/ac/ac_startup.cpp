// Access-control start-up: the decision of the access-control mode, the
// static policy, the TCSR access-control registers, the drivers that protect
// their own hardware (BAM pipes, serial cores, GPIOs), and the late locking
// of the power manager's resources.
#include "secure/kernel/boot/ac/ac_startup.h"

#include "secure/kernel/boot/ac/access.h"
#include "secure/kernel/boot/storage/oem_options.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/drivers/bam/bam.h"
#include "secure/kernel/drivers/buses/blsp_owner.h"
#include "secure/kernel/drivers/clk/clock.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/drivers/smem/smem.h"
#include "secure/kernel/drivers/tlmm/tlmm.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr uint32_t kSecCtrlApu = 60;
constexpr uint32_t kRpmApu = 57;
constexpr uint32_t kRpmCfg = 107;
constexpr uint64_t kTcsrEnable = 0x1937100;

struct tcsr_row {
  uint64_t a, b, c;
};
constexpr uint32_t kTcsrValueA = 0x10001, kTcsrValueB = 4, kTcsrValueC = 0x10001;
constexpr tcsr_row kTcsrRows[3] = {
    {0x1937200, 0x1938020, 0x1938024},
    {0x1937380, 0x1938380, 0x1938384},
    {0x1937384, 0x1938390, 0x1938394},
};

// The configuration error of a mode decision that could not be trusted.
[[noreturn]] void config_fatal(uint32_t code) {
  zazez_log(3, "(%x)", code);
  zazez_err_fatal(ZAZEZ_FATAL_SEKRA_ERR);
  zazez_cpu_spin_forever(code);
}

// One evaluation of the hardware debug condition, folded with the guard's
// random word so that the two evaluations are not the same computation.
uint32_t hw_debug_decision(uint32_t guard) { return (zazez_is_debug_allowed_hw() ? 0xA5A5A5A5u : 0x5A5A5A5Au) ^ guard; }

void target_step() {}

}  // namespace

void zazez_ac_tcsr_config() {
  if (zazez_ac_mode() != 0) return;
  const uint32_t platform = zazez_smem_item137_value();
  const bool skip_gpu = (platform == 354 || platform == 364) && zazez_oem_gpu_cpz_enabled() == 0;
  for (const tcsr_row &r : kTcsrRows) {
    if (r.a == 0x1937200 && skip_gpu) continue;
    // Registers A and C take only bits 0 and 16.
    zazez_port_mmio_write32(r.a, kTcsrValueA & 0x10001u);
    zazez_port_mmio_write32(r.b, kTcsrValueB);
    zazez_port_mmio_write32(r.c, kTcsrValueC & 0x10001u);
  }
}

void zazez_ac_tcsr_enable() {
  const uint32_t v = zazez_port_mmio_read32(kTcsrEnable);
  zazez_port_mmio_write32(kTcsrEnable, (v & 0x10000u) | 1u);
}

int32_t zazez_ac_init() {
  // 1. A debug build may switch access control down through its configuration.
  if (zazez_is_debug_allowed()) {
    DALPropHandle h{};
    uint32_t v = 0;
    if (zazez_oem_get_prop_handle("/ac/xpu", &h) == 0 && DAL_PropU32(h, "disable_xpu_ac", &v)) {
      if (v == 2) {
        zazez_ac_set_mode(2);
      } else if (v == 1) {
        zazez_ac_set_mode(1);
      }
    }
  }
  // 2. The hardware debug condition disables it; the decision is taken twice
  //    under a random guard so that one glitched read cannot switch it off.
  uint32_t guard = 0;
  if (zazez_prng_getdata(&guard, 4) != 4) return 20;
  const uint32_t first = hw_debug_decision(guard);
  const uint32_t second = hw_debug_decision(guard);
  if (first != second) config_fatal(0x07000146u);
  const uint32_t decided = first ^ guard;
  if (decided != 0xA5A5A5A5u && decided != 0x5A5A5A5Au) config_fatal(0x07000146u);
  if (decided == 0xA5A5A5A5u) zazez_ac_set_mode(2);

  // 3. The static policy.
  target_step();
  const zazez_xpu_static *table = nullptr;
  uint32_t count = 0;
  zazez_xpu_static_table(&table, &count);
  if (table != nullptr && count != 0 && zazez_ac_mode() != 2) {
    const int32_t rc = zazez_xpu_apply_static(table, count);
    if (rc != 0) return rc;
  }
  // 4-5. The TCSR access-control registers.
  zazez_ac_tcsr_config();
  zazez_ac_tcsr_enable();
  // 6. Drivers that protect their own hardware.
  uint32_t u = bam_target_protect_all();
  if (u != 0) return static_cast<int32_t>(u);
  int32_t rc = zazez_blsp_init();
  if (rc != 0) return rc;
  rc = TLMM_Init();
  if (rc != 0) return rc;
  target_step();
  return 0;
}

int32_t zazez_ac_lock_rpm() {
  int32_t result = 0;
  const zazez_xpu_rg_entry groups[2] = {{0, 0x12109, 0x2, 0x2}, {1, 0x12109, 0x2, 0}};
  for (const zazez_xpu_rg_entry &g : groups) {
    if (zazez_xpu_config_rg(kRpmApu, &g, 1) != 0 && result == 0) result = -1;
  }
  uint64_t clk = 0;
  const bool have_clock = Clock_GetClockId("gcc_rpm_cfg_xpu_clk", &clk) == 0;
  if (have_clock && Clock_EnableClock(clk) != 0) return result != 0 ? result : -1;
  const zazez_xpu_partition parts[2] = {
      {{0, 0x12009, 0x2, 0x2}, 0x280000, 0x290000},
      {{1, 0x12009, 0x1a, 0x2}, 0x290000, 0x2a0000},
  };
  for (const zazez_xpu_partition &p : parts) {
    if (ddr_mpu_reconfig(kRpmCfg, &p) != 0 && result == 0) result = -1;
  }
  if (have_clock) Clock_DisableClock(clk);
  return result;
}

int32_t zazez_ac_post_init() {
  if (zazez_ac_mode() == 2) return 0;
  zazez_xpu2_rg_cfg g{};
  zazez_xpu2_get_partition(kSecCtrlApu, 3, &g);
  g.mode = 2;
  g.options = static_cast<uint8_t>(g.options & 0xd4);
  if (zazez_xpu2_config_partition(kSecCtrlApu, 3, &g) != 0) return -1;
  if (zazez_is_dump_allowed()) return 0;
  return zazez_ac_lock_rpm();
}
