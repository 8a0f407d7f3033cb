// PMIC arbiter set-up: identification of the PMICs on the bus, the
// arbiter's channels, owners, PVC ports and priorities from the platform's
// "/pmic/periph" device, the reset action of every PMIC, and the
// fuse-programming rail of the "/tz/pmic" configuration, switched on and
// off for the fuse-ROM driver through the power manager. PMIC registers are
// reached through the SPMI device's read and write slots.
#pragma once

#include <cstdint>

struct DALPropHandle;
struct SpmiRgCfg;
struct zazez_xpu_partition;

enum : uint32_t {
  PMIC_ARB_OK = 0,
  PMIC_ARB_SPMI_ERROR = 9,
  PMIC_ARB_BAD_MODE = 14,
  PMIC_ARB_NO_SLAVE = 15,
  PMIC_ARB_BAD_VALUE = 23,
  PMIC_ARB_NO_DEVICES = 24,
  PMIC_ARB_CONFIG_ERROR = 102,
  PMIC_ARB_NO_RAIL = 115,
};

struct PmicDeviceInfo {
  uint32_t model, revision, metal;
};

// Identifies the PMICs, reads the rail and programs the arbiter: 0, 23, 24
// or 102.
uint32_t pmic_arb_init();
// Programs the reset action of every identified PMIC for a mode (0-2):
// 14 for a mode above 4, 23 for modes 3 and 4, 9 without the SPMI device.
uint32_t pmic_arb_config_subsys_access(uint32_t mode);
uint32_t pmic_spmi_attach();
uint32_t pmic_read_byte(uint8_t slave, uint16_t address, uint8_t *out, uint32_t priority);
uint32_t pmic_read_masked(uint8_t slave, uint16_t address, uint8_t mask, uint8_t *out, uint32_t priority);
uint32_t pmic_read_bytes(uint8_t slave, uint16_t address, uint32_t count, uint8_t *out, uint32_t priority);
uint32_t pmic_write_byte(uint8_t slave, uint16_t address, uint8_t value, uint32_t priority);
uint32_t pmic_write_bytes(uint8_t slave, uint16_t address, uint32_t count, const uint8_t *data, uint32_t priority);
uint32_t pmic_rmw_byte(uint8_t slave, uint16_t address, uint8_t mask, uint8_t value, uint32_t priority);
// Fills the identity table once; 0, or the status of the identity-block read.
uint32_t pmic_detect_devices();
uint32_t pmic_get_model(uint32_t index);     // 0x7FFFFFFF for a bad index or before detection
uint32_t pmic_get_revision(uint32_t index);  // 0 likewise
uint32_t pmic_get_device_info(uint32_t index, PmicDeviceInfo *out);
uint32_t pmic_get_slave_id(uint32_t index, uint32_t slave_number, uint32_t *out);
uint32_t pmic_slaves_per_device();
// One access-control partition per resource group; the count, or -1.
int32_t pmic_rg_to_mpu_partitions(zazez_xpu_partition *out, const SpmiRgCfg *rgs, uint32_t count);

// Device lookup: directory 3, then directories 1 and 2. 0 or -1.
int32_t pmic_get_props(const char *name, DALPropHandle *out);
// Reads the fuse-programming rail of "/tz/pmic" (a missing device or
// property, or a rail type other than "ldoa"/"ldob", leaves no rail).
void pmic_zfprom_rail_load();
// Switch-on and switch-off requests: 0, or 115 without a rail.
uint32_t pmic_zfprom_rail_on();
uint32_t pmic_zfprom_rail_off();
// Forgets the rail, the SPMI handle and the identity table (a fresh boot).
void pmic_arb_reset();
