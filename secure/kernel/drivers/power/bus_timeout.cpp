// Boot-time steps of the security initialisation: the AHB bus-timeout step
// and the register table of the block at 0x004b4000.
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/drivers/buserr/buserr.h"
#include "secure/kernel/port/port.h"

namespace {
constexpr uint64_t kBtGlobalEnable = 0x0193c000;
constexpr uint64_t kBtRegBlock = 0x004b4000;
constexpr uint64_t kBtRegBlockDone = 0x004b2140;
constexpr uint64_t kBtFuseWord = 0x000a6018;
}  // namespace

int32_t zazez_abt_init() {
  if (!zazez_log_allowed()) return 0;
  (void)zazez_port_mmio_read32(kBtGlobalEnable);
  zazez_port_mmio_write32(kBtGlobalEnable, 1);
  return ABTimeout_Init();
}

int32_t zazez_init_reg_block_4b4000() {
  uint32_t count = 0;
  const uint32_t *table = zazez_reg_block_4b4000_table(&count);
  for (uint32_t i = 0; i < count; ++i) zazez_port_mmio_write32(kBtRegBlock + 4ull * i, table[i]);
  zazez_port_mmio_write32(kBtRegBlockDone, 0x200);
  zazez_hw_region_map(3);
  (void)zazez_port_mmio_read32(kBtFuseWord);
  zazez_hw_region_unmap(3);
  return 0;
}
