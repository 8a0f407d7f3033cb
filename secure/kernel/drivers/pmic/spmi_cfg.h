// SPMI arbiter configuration: the bus master's start-up, the assignment of
// PMIC peripherals to arbiter channels and owner execution environments,
// the hardware lookup tree, the register ranges of each owner (resource
// groups), the PVC ports and the arbitration priorities.
#pragma once

#include <cstdint>

#include "secure/kernel/drivers/pmic/spmi_bus.h"

enum : uint32_t {
  SPMI_CFG_TOO_MANY = 16,
  SPMI_CFG_RG_FULL = 17,
  SPMI_CFG_BAD_MASTER = 19,
  SPMI_CFG_BAD_SLAVE = 20,
  SPMI_CFG_BAD_VALUE = 23,
  SPMI_CFG_BAD_OWNER = 24,
};

// One configured peripheral ("spmi_channel_cfg" is an array of them).
struct SpmiPeriphCfg {
  uint8_t slave;
  uint8_t periph;
  uint16_t channel;
  uint8_t owner;
  uint8_t cmd_owner;  // 0xFF: none
};
static_assert(sizeof(SpmiPeriphCfg) == 6, "peripheral entry is 6 bytes");

// One owner's register range ("spmi_rg_config").
struct SpmiRgCfg {
  uint8_t owner;
  uint8_t reserved[3];
  uint32_t start;
  uint32_t size;
  uint8_t first;
  uint8_t last;
  uint8_t reserved1[2];
};
static_assert(sizeof(SpmiRgCfg) == 16, "resource-group record is 16 bytes");

struct SpmiPvcEntry {
  uint8_t slave;
  uint8_t reserved;
  uint16_t address;
};
struct SpmiPvcPortCfg {
  uint8_t port;
  uint8_t reserved[3];
  uint32_t flag;
  uint64_t entries;  // address of SpmiPvcEntry[count]
  uint32_t count;
  uint32_t reserved1;
};
static_assert(sizeof(SpmiPvcPortCfg) == 24, "PVC port record is 24 bytes");

uint32_t SpmiCfg_Init(uint8_t configure);
uint32_t SpmiCfg_DeInit();
uint32_t SpmiCfg_GetChannelInfo(uint32_t bus, uint16_t channel, uint8_t *slave, uint8_t *periph, uint8_t *owner);
uint32_t SpmiCfg_FindPeriphOwner(uint32_t bus, uint8_t slave, uint8_t periph, uint16_t *channel, uint8_t *owner);
uint32_t SpmiCfg_SetDynamicMapping(uint32_t bus, uint8_t enable);
uint32_t SpmiCfg_PickChannel(SpmiBusRecord *bus, SpmiPeriphCfg *entry, bool choose);
uint32_t SpmiCfg_ConfigureChannel(SpmiBusRecord *bus, SpmiPeriphCfg *entry, bool choose);
uint32_t SpmiCfg_ConfigurePeriphs(SpmiPeriphCfg *entries, uint32_t count);
uint32_t SpmiCfg_ConfigurePeriphsWithRg(uint32_t bus, SpmiPeriphCfg *entries, uint32_t count, SpmiRgCfg *rgs,
                                        uint32_t *rg_count);
uint32_t SpmiCfg_CheckPeriphsWithRg(uint32_t bus, SpmiPeriphCfg *entries, uint32_t count, SpmiRgCfg *rgs,
                                    uint32_t *rg_count);
uint32_t SpmiCfg_ConfigurePvcPort(uint32_t bus, const SpmiPvcPortCfg *port);
uint32_t SpmiCfg_SetPriorities(uint32_t bus, const uint8_t *values, uint32_t count);
uint32_t SpmiCfg_SetF008Bit(uint32_t bus, uint32_t value);
uint32_t SpmiCfg_ConfigureMaster(SpmiBusRecord *bus, uint32_t master, uint32_t type);
// Forgets the loaded flag (a fresh boot).
void SpmiCfg_Reset();
