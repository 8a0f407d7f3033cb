// The simulated crypto engine as the kernel finds it after boot: the chip's
// version register selects the built-in configuration (the BAM driver reads
// its target table there) and the engine sits behind its BAM.
#pragma once

#include <cstdint>
#include <cstring>

#include "hostsub/crypto_engine_model.h"
#include "hostsub/securehw.h"
#include "secure/kernel/drivers/dal/dal_prop.h"

inline void engine_machine_up(uint32_t version) {
  DAL_PropStoreReset();
  std::memset(securehw::phys(DAL_CONFIG_IMAGE_BASE, DAL_CONFIG_IMAGE_SIZE), 0, DAL_CONFIG_IMAGE_SIZE);
  securehw::reg_write(DAL_SOC_HW_VERSION_REG, 0x200B0100);
  securehw::ce::install(version);
}
