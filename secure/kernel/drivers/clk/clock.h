// Clock driver: named, reference-counted branch clocks over their clock
// domains and sources, the rail-level vote derived from the active domains,
// bus-clock votes to the power manager, and chip identification.
#pragma once

#include <cstdint>

struct Clock_RpmResource {
  uint32_t key;   // four characters, first in the low byte
  uint32_t type;
  uint32_t id;
};

// A clock handle is the address of the clock's descriptor (0 = none).
int32_t Clock_Init();
int32_t Clock_GetClockId(const char *name, uint64_t *id);
int32_t Clock_EnableClock(uint64_t id);
int32_t Clock_DisableClock(uint64_t id);
int32_t Clock_SetClockFrequency(uint64_t id, uint32_t khz, uint32_t *out_khz);
int32_t Clock_IsClockOn(uint64_t id, uint8_t *on);
int32_t Clock_IsClockPowerOn(uint64_t id, uint8_t *on);
int32_t Clock_EnablePowerDomain(uint32_t domain);
int32_t Clock_DisablePowerDomain(uint32_t domain);
int32_t Clock_ReleaseBootPowerDomains();
int32_t Clock_GetBusClockId(const char *name, const Clock_RpmResource **out);
int32_t Clock_RpmVote(const Clock_RpmResource *bus, uint32_t value);
int32_t Clock_EnableRpmVotes();
int32_t zazez_clk_rpm_ready();
uint32_t zazez_get_chip_id();
uint32_t zazez_get_chip_version();
// The rail level currently voted (0-6).
uint32_t Clock_RailLevel();
// Forgets all counts and votes (a fresh boot).
void Clock_Reset();
