// Services of the secure-world platform drivers that the kernel core calls:
// call handlers, the interrupt controller driver, the driver framework and its
// allocator, the bus configuration, clocks, the power-state coordination and
// the serial buses with their owners.
#pragma once

#include <cstdint>

#include "secure/kernel/drivers/buses/blsp_owner.h"
#include "secure/kernel/drivers/buses/i2c.h"
#include "secure/kernel/drivers/buses/spi.h"
#include "secure/kernel/drivers/clk/clock.h"
#include "secure/kernel/drivers/dal/dal_framework.h"
#include "secure/kernel/drivers/dal/dal_glbctxt.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/drivers/power/hal_gic.h"
#include "secure/kernel/drivers/power/psci.h"
#include "secure/kernel/drivers/power/pwrseq.h"
#include "secure/kernel/drivers/power/subsys_power.h"
#include "secure/kernel/drivers/rpm/rpm.h"
#include "secure/kernel/drivers/smem/smem.h"

struct zazez_smc_result;

// Call handlers.
int32_t zazez_smc_platform_query_904(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                                     uint64_t a4, uint64_t a5, zazez_smc_result *res);
int32_t zazez_smc_zdss_clk_switch(uint64_t a0, uint64_t a1, zazez_smc_result *res);
int32_t zazez_smc_zdss_clk_query(uint64_t a0, zazez_smc_result *res);

// Bus configuration: the DDR span and the four channel ranges.
struct icbcfg_ddr_range {
  uint64_t start;
  uint64_t size;
  uint8_t flag;   // set: the channel counts half its size
};
struct icbcfg_channel_map {
  icbcfg_ddr_range range[4];  // two controllers of two ranges each
  uint32_t slots;
  icbcfg_ddr_range map[2][5];  // the whole channel map: five regions per channel
};
int32_t icbcfg_get_info(const char *name, uint64_t out[2]);
int32_t icbcfg_apply_config(const char *name, icbcfg_channel_map *state);

// Clocks and power.
uint64_t zazez_apcs_set_reg48(uint64_t value);
uint64_t zazez_cpu_init_hook(uint64_t value);

// Serial engines and their owners: buses/blsp_owner.h, buses/spi.h,
// buses/i2c.h.

// Floating-point state save of a thread (IRQ entry).
void zazez_fp_save_context(void *area);

// System call -79.
int32_t sekra_sys_nop(uint64_t a, uint64_t b, uint64_t c);

// System debug support.
void zazez_sysdbg_boot_check();
uint64_t zazez_sysdbg_copy_reset_stub(uint64_t value);
// The system-debug configuration: the CPU that performs the debug reset and
// the callback that a CPU parked for the reset runs last (CPU number, the
// reset-owner word's value); no callback until one is registered.
using zazez_sysdbg_reset_cb = void (*)(uint32_t cpu, uint64_t owner);
struct zazez_sysdbg_config {
  uint32_t reset_cpu;
  zazez_sysdbg_reset_cb reset_callback;
};
zazez_sysdbg_config *zazez_sysdbg_config_get();
// The reset-owner word of the system-debug code: the number of the CPU that
// owns the debug reset.
uint64_t *zazez_sysdbg_reset_owner_word();
[[noreturn]] void zazez_wipe_regs_and_halt();
void zazez_busywait_us(uint32_t us);
uint64_t zazez_sysdbg_get_dump_entry(uint32_t type, uint32_t index);
