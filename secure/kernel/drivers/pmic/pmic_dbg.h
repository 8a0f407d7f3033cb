// PMIC register access for the system-debug path: PMIC peripherals named
// by a small index from a fixed table, read and written straight through
// the SPMI bus layer (the driver framework may be unusable after a crash),
// and the fixed register sequences of the debug steps. Results: 1 done,
// 0 refused or bus error.
#pragma once

#include <cstdint>

// One peripheral of the table.
struct PmicDbgPeriph {
  uint8_t index;
  uint8_t slave;
  const uint32_t *mask;  // 256-bit valid-register mask
  uint16_t base;
};

// Request of the two bus wrappers.
struct PmicDbgBusRequest {
  uint32_t slave;
  uint32_t read;  // 1 read, 0 write (informational)
  uint32_t address;
  uint32_t count;
  uint8_t data[8];
};

uint32_t pmic_dbg_init();
uint32_t pmic_dbg_read(uint32_t index, uint8_t offset, uint8_t *out);
uint32_t pmic_dbg_write(uint32_t index, uint8_t offset, uint32_t count, const uint32_t *data);
uint32_t pmic_dbg_dump(uint32_t index, uint8_t *out);
uint32_t pmic_dbg_timers_on(uint64_t a, uint64_t b);
uint64_t pmic_dbg_timers_off(uint64_t object);
void pmic_dbg_timers_program(uint32_t first, uint32_t second);
void pmic_dbg_set_reset_regs();
void pmic_dbg_unlock_write();
uint32_t pmic_dbg_spmi_read(PmicDbgBusRequest *req);
uint32_t pmic_dbg_spmi_write(PmicDbgBusRequest *req);
// Forgets the table and the once-flags (a fresh boot).
void pmic_dbg_reset();
