// Security initialisation: the cold-boot bring-up of the protection hardware
// and services in their fixed order, the late policies after the loader and
// power-management set-up, the per-CPU warm-boot step, and the trace-enable
// and restore calls.
#include "secure/kernel/boot/security_init.h"

#include "secure/kernel/boot/storage/rollback.h"

#include <cstring>

#include "secure/kernel/boot/ac/ac_startup.h"
#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/boot/pil/pil.h"
#include "secure/kernel/boot/secboot/fuse_prov.h"
#include "secure/kernel/boot/secboot/fuse_version.h"
#include "secure/kernel/boot/secure_channel.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/crypto/ice/ice.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/core/sysdbg.h"
#include "secure/kernel/core/timer.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"
#include "secure/kernel/boot/ac/access.h"
#include "secure/kernel/drivers/bam/bam.h"
#include "secure/kernel/drivers/buserr/buserr.h"
#include "secure/kernel/drivers/buses/icb_uarb.h"
#include "secure/kernel/drivers/clk/clock.h"
#include "secure/kernel/drivers/dal/dal_framework.h"
#include "secure/kernel/drivers/pmic/pmic_arb.h"
#include "secure/kernel/drivers/pmic/spmi_bus.h"
#include "secure/kernel/drivers/smem/smem.h"
#include "secure/kernel/port/port.h"
#include "secure/kernel/smmu/smmu.h"
#include "secure/kernel/smmu/vmidmt.h"

namespace {

constexpr uint64_t kImemScratch = 0x08600738;
constexpr uint64_t kDebugReg = 0x0B1C2450;
constexpr uint32_t kLockKey = 0xC5ACCE55;

zazez_lock g_init_lock;
// Set by the trace-enable call and not cleared again here; each warm-booting CPU consults it
// through zazez_debug_unlock_cpu.
uint32_t g_trace_enabled = 0;

bool debug_ctrl_bit4() { return (zazez_port_mmio_read32(ZAZEZ_REG_DEBUG_CTRL) & 0x10) != 0; }

// The steps that follow the fixed order; the first failure ends it.
int32_t init_steps(uint32_t override) {
  zazez_lock_init(&g_init_lock);
  (void)zazez_abt_init();
  (void)icb_uarb_init();
  zazez_dump_table_init();
  if (!debug_ctrl_bit4()) {
    if (auto *p = static_cast<uint8_t *>(zazez_port_phys_ptr(kImemScratch, 16))) std::memset(p, 0, 16);
  }
  zazez_dal_init();
  zazez_sec_wdog_init();
  // Must come before zazez_secure_channel_init below, which draws its keys with
  // zazez_prng_getdata.
  zazez_prng_init_once();
  int32_t rc = zazez_vmidmt_init();
  if (rc != 0) {
    zazez_log(3, "(%x)", 0x0700007Fu);
    return rc;
  }
  zazez_sec_ctrl_config(override);
  rc = zazez_smmu_security_init();
  if (rc != 0) {
    zazez_log(3, "(%x)", 0x07000083u);
    return rc;
  }
  const uint32_t bam = bam_target_init_all();
  if (bam != 0) {
    zazez_log(3, "(%x)", 0x07000082u);
    return static_cast<int32_t>(bam);
  }
  rc = zazez_ac_init();
  if (rc != 0) {
    zazez_log(3, "(%x)", 0x0700007Eu);
    return rc;
  }
  if (!zazez_is_debug_allowed_hw()) {
    rc = zazez_init_reg_block_4b4000();
    if (rc != 0) {
      zazez_log(3, "(%x)", 0x07000081u);
      return rc;
    }
  }
  rc = zazez_pmic_spmi_init();
  if (rc != 0) {
    zazez_log(3, "(%x)", 0x07000080u);
    return rc;
  }
  // A second pass through these steps would end here, since the channel answers -13 once it is set
  // up.
  rc = zazez_secure_channel_init();
  if (rc != 0) {
    zazez_log(3, "(%x)", 0x07000086u);
    return rc;
  }
  // Done when boot authentication is off or the override is non-zero. zazez_debug_unlock_cpu
  // repeats the write later, asking zazez_boot_debug_override in place of this argument.
  if (!zazez_secboot_auth_enabled() || override != 0) zazez_port_mmio_write32(kDebugReg, 1);
  zazez_ice_randomize_key_slots(2);
  return 0;
}

}  // namespace

void zazez_dal_init() { DAL_EnvInit(); }

int32_t zazez_pmic_spmi_init() {
  int32_t result = 0;
  // The arbiter set-up failing leaves the arbiter as the boot chain left it;
  // the bus layer still comes up over whatever channels it finds.
  if (pmic_arb_init() != 0) {
    zazez_log(3, "(%x)", 0x0700002Bu);
    result = -1;
  }
  if (SpmiBus_Init() != 0) {
    zazez_log(3, "(%x)", 0x0700002Au);
    result = -1;
  }
  return result;
}

int32_t zazez_security_init(uint32_t debug_override) {
  const int32_t rc = init_steps(debug_override);
  // Runs after a failed step too; returning early on rc would leave the boot power domains
  // unreleased.
  Clock_ReleaseBootPowerDomains();
  return rc;
}

// Failures up to the image-version step are logged and the boot goes on; a failure of
// zazez_ac_post_init halts the CPU. The late-boot flag goes up before the other steps.
void zazez_security_post_init() {
  zazez_set_late_boot_flag(true);
  if (zazez_program_root_cert_index() != 0) zazez_log(3, "(%x)", 0x06000040u);
  if (zazez_boot_rollback_update() != 0) zazez_log(3, "(%x)", 0x07000078u);
  if (zazez_publish_fuse_word() != 0) zazez_log(3, "(%x)", 0x07000078u);
  zazez_fuse_provision();
  if (zazez_image_version_init(1) != 0) zazez_log(3, "(%x)", 0x070000A0u);
  // Where the hardware allows debug, zazez_ac_post_init is not run and the smem partitions are not
  // protected here.
  if (zazez_is_debug_allowed_hw()) return;
  smem_protect_partitions();
  if (zazez_ac_post_init() != 0) {
    zazez_log(3, "(%x)", 0x0700021Du);
    zazez_cpu_spin_forever(0x0700021D);
  }
}

void zazez_debug_unlock_cpu() {
  if (g_trace_enabled != 0) {
    const uint64_t cpu = zazez_cur_cpu_num();
    const uint64_t off = cpu * 0x2000;
    // Cluster 0 steps 0x2000 per CPU number: CPU 1 gives 0x061B2FB0. The other cluster uses the
    // number modulo 4: CPU 5 gives 0xA000, masked to 0x2000, so 0x061D2FB0. The | belongs to the
    // second branch only, as ?: binds more loosely.
    const uint64_t reg = zazez_cur_cluster_num() == 0 ? 0x061B0FB0 + off : 0x061D0FB0 | (off & 0x6000);
    zazez_port_mmio_write32(reg, kLockKey);
  }
  if (!zazez_secboot_auth_enabled() || zazez_boot_debug_override()) zazez_port_mmio_write32(kDebugReg, 1);
}

// Evaluates the trace flag and the debug condition afresh on the calling CPU.
int32_t zazez_warm_boot_cpu_init() {
  zazez_wdog_bark_cpu_route(0);
  zazez_debug_unlock_cpu();
  return 0;
}

int32_t zazez_smc_zdss_enable_trace(zazez_smc_result *) {
  const bool permitted = zazez_dbgp_trace_permitted();
  const Clock_RpmResource *bus = nullptr;
  // The bus clock is voted on before the lock register is written; a failure returns -1 with the
  // trace flag unchanged.
  if (Clock_GetBusClockId("/clk/zdss", &bus) != 0 || Clock_RpmVote(bus, 1) != 0) return -1;
  // Without both permissions the flag stays as it was and the call still returns 0. That result
  // reports the clock vote; zazez_trace_enabled tells whether trace is on.
  if (zazez_is_debug_allowed() && permitted) g_trace_enabled = 1;
  zazez_debug_unlock_cpu();
  return 0;
}

int32_t zazez_smc_mp_restore_sec_cfg(uint64_t device, uint64_t spare, zazez_smc_result *) {
  int32_t rc = 0;
  // Device 17 is resolved by spare: 4 to 6 act as device 0, 2 acts as device 1, and other values
  // do nothing and return 0.
  if (device == 0 || (device == 17 && spare >= 4 && spare <= 6)) {
    rc = zazez_pil_smmu_prot_restore();
    // -13 and -2 count as success for the caller, here and at the end.
    return rc == -13 || rc == -2 ? 0 : rc;
  }
  if (device == 17) {
    if (spare != 2) return 0;
    device = 1;
  }
  if (device == 1 || device == 18) {
    rc = zazez_smmu_enable_context(static_cast<uint32_t>(device));
    if (rc == -15) rc = 0;
  }
  if (device == 18 || device == 31) {
    rc = zazez_xpu_restore_group_31();
    // These two updates clear the bits outside the masks and set none.
    zazez_port_mmio_write32(0x01C61000, zazez_port_mmio_read32(0x01C61000) & 0x77B);
    zazez_port_mmio_write32(0x01C61080, zazez_port_mmio_read32(0x01C61080) & 0x1071B);
  }
  if (rc == -13 || rc == -2) rc = 0;
  return rc;
}

void zazez_power_off() {
  zazez_port_mmio_write32(0x004AB000, 0);
  // Spins so that no further code runs on this CPU while the power goes down.
  zazez_cpu_spin_forever(0x004AB000);
}

uint32_t zazez_trace_enabled() { return g_trace_enabled; }
