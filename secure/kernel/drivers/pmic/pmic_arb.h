// PMIC arbiter set-up: the fuse-programming rail of the "/tz/pmic"
// configuration, switched on and off for the fuse-ROM driver through the
// power manager.
#pragma once

#include <cstdint>

struct DALPropHandle;

enum : uint32_t {
  PMIC_ARB_OK = 0,
  PMIC_ARB_NO_RAIL = 115,
};

// Device lookup: directory 3, then directories 1 and 2. 0 or -1.
int32_t pmic_get_props(const char *name, DALPropHandle *out);
// Reads the fuse-programming rail of "/tz/pmic" (a missing device or
// property, or a rail type other than "ldoa"/"ldob", leaves no rail).
void pmic_zfprom_rail_load();
// Switch-on and switch-off requests: 0, or 115 without a rail.
uint32_t pmic_zfprom_rail_on();
uint32_t pmic_zfprom_rail_off();
// Forgets the rail (a fresh boot).
void pmic_arb_reset();
