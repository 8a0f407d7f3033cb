#include "secure/kernel/drivers/driver_services.h"

#include <cstring>

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/drivers/power/pwrseq.h"
#include "secure/kernel/port/port.h"


uint64_t zazez_apcs_set_reg48(uint64_t value) {
  zazez_port_mmio_write32(0x0B020048, 63);
  return value;
}
uint64_t zazez_cpu_init_hook(uint64_t value) { return value; }

namespace {
zazez_sysdbg_config g_sysdbg_config = {0, nullptr};
}  // namespace

zazez_sysdbg_config *zazez_sysdbg_config_get() { return &g_sysdbg_config; }

void zazez_wipe_regs_and_halt() { zazez_cpu_spin_forever(0xDEAD0000); }

void zazez_busywait_us(uint32_t us) {
  // 19.2 ticks per microsecond on the 32-bit count of the timer frame; the
  // difference is taken modulo 2^32 so that a wrap of the count is harmless.
  const uint64_t ticks = static_cast<uint64_t>(us) * 19200 / 1000;
  const uint32_t start = zazez_port_mmio_read32(ZAZEZ_QTIMER_COUNT_LO);
  while (static_cast<uint32_t>(zazez_port_mmio_read32(ZAZEZ_QTIMER_COUNT_LO) - start) < ticks) {
  }
}

void zazez_fp_save_context(void *area) {
  if (area == nullptr) return;
  const uint64_t mask = zazez_int_disable();
  zazez_port_fp_regs_save(area);
  // EL0 traps its next floating-point access (FPEN 1: EL1 only).
  const uint64_t cpacr = zazez_port_sysreg_read(ZAZEZ_SYSREG_CPACR_EL1) & ~(uint64_t{3} << 20);
  zazez_port_sysreg_write(ZAZEZ_SYSREG_CPACR_EL1, cpacr | (uint64_t{1} << 20));
  zazez_isb();
  zazez_int_restore(mask);
}

int32_t sekra_sys_nop(uint64_t, uint64_t, uint64_t) { return 0; }
