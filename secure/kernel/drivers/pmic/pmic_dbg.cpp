/*
 * Turns small peripheral indexes into PMIC register accesses over the SPMI bus layer and runs
 * fixed debug register sequences on top of them. pmic_dbg_init must come first, because lookup
 * refuses every index until the table is published. Reads, writes and dumps resolve the index, add
 * the register offset to the peripheral base and go through the two bus wrappers. The sequences
 * use write_one and drop its result, so a bus error there is not reported to their callers.
 */
#include "secure/kernel/drivers/pmic/pmic_dbg.h"

#include <cstring>
#include <initializer_list>

#include "secure/kernel/drivers/pmic/spmi_bus.h"

namespace {

constexpr uint32_t kAllRegisters[8] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                       0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};

// The peripherals the debug steps use; the table ends with a zero record.
const PmicDbgPeriph kPeriphs[] = {
    {58, 1, kAllRegisters, 0x4000},  {61, 1, kAllRegisters, 0x4B00},  {79, 1, kAllRegisters, 0x4600},
    {126, 0, kAllRegisters, 0x0800}, {186, 2, kAllRegisters, 0x0800}, {134, 0, kAllRegisters, 0x6000},
    {135, 1, kAllRegisters, 0x1400}, {136, 1, kAllRegisters, 0x1600}, {137, 1, kAllRegisters, 0x1500},
    {141, 1, kAllRegisters, 0x1A00}, {216, 1, kAllRegisters, 0x1D00}, {217, 1, kAllRegisters, 0x1F00},
    {218, 1, kAllRegisters, 0x1E00}, {59, 1, kAllRegisters, 0x4900},  {69, 1, kAllRegisters, 0x4100},
    {75, 1, kAllRegisters, 0x4200},  {78, 1, kAllRegisters, 0x4500},  {0, 0, nullptr, 0},
};

const PmicDbgPeriph *g_table = nullptr;
bool g_timers_on = false, g_timers_off = false;

// The record of an index, checked for a slave id the debug path may use,
// a peripheral-aligned base and a mask; false refuses the access.
bool lookup(uint32_t index, PmicDbgPeriph *out) {
  if (index > 244 || g_table == nullptr) return false;
  // The end record is recognised by index 0 together with a null mask; a new record must not
  // combine the two.
  for (const PmicDbgPeriph *p = g_table; p->index != 0 || p->mask != nullptr; ++p) {
    if (p->index == index) {
      *out = *p;
      return out->slave <= 7 && (out->base & 0xFF) == 0 && out->mask != nullptr;
    }
  }
  return false;
}

uint32_t write_one(uint32_t index, uint8_t offset, uint8_t value) {
  const uint32_t w = value;
  return pmic_dbg_write(index, offset, 1, &w);
}

}  // namespace

uint32_t pmic_dbg_spmi_read(PmicDbgBusRequest *req) {
  return SpmiBus_Read(static_cast<uint8_t>(req->slave), 1, static_cast<uint16_t>(req->address), req->data,
                      req->count, nullptr) == SPMI_OK
             ? 1
             : 0;
}

uint32_t pmic_dbg_spmi_write(PmicDbgBusRequest *req) {
  return SpmiBus_Write(static_cast<uint8_t>(req->slave), 1, static_cast<uint16_t>(req->address), req->data,
                       req->count) == SPMI_OK
             ? 1
             : 0;
}

uint32_t pmic_dbg_init() {
  if (g_table == nullptr) {
    // The table is published before the reset registers are written, because those writes go
    // through lookup. Later calls skip both steps.
    g_table = kPeriphs;
    pmic_dbg_set_reset_regs();
  }
  return 1;
}

uint32_t pmic_dbg_read(uint32_t index, uint8_t offset, uint8_t *out) {
  PmicDbgPeriph p{};
  if (out == nullptr || !lookup(index, &p)) return 0;
  // The offset is added to the aligned base: index 126 with offset 0x54 gives address 0x0854 on
  // slave 0.
  PmicDbgBusRequest r{p.slave, 1, static_cast<uint32_t>(p.base + offset), 1, {}};
  if (pmic_dbg_spmi_read(&r) == 0) return 0;
  *out = r.data[0];
  return 1;
}

uint32_t pmic_dbg_write(uint32_t index, uint8_t offset, uint32_t count, const uint32_t *data) {
  PmicDbgPeriph p{};
  const uint32_t n = count & 0xFF;
  // One command carries 1 to 8 bytes; the data words hold no more.
  if (data == nullptr || n == 0 || n > 8 || !lookup(index, &p)) return 0;
  PmicDbgBusRequest r{p.slave, 0, static_cast<uint32_t>(p.base + offset), n, {}};
  // Whole words are copied, but the bus layer sends only the first n bytes of the request.
  std::memcpy(r.data, &data[0], 4);
  if (n > 4) std::memcpy(r.data + 4, &data[1], 4);
  return pmic_dbg_spmi_write(&r);
}

uint32_t pmic_dbg_dump(uint32_t index, uint8_t *out) {
  PmicDbgPeriph p{};
  if (out == nullptr || !lookup(index, &p)) return 0;
  for (uint32_t i = 0; i < 8; ++i) {
    for (uint32_t j = 0; j < 32; ++j) {
      const uint32_t r = 32 * i + j;
      if ((p.mask[i] >> j & 1) == 0) {
        out[r] = 0;
        continue;
      }
      // The request starts with the caller's byte, so a failed read leaves out[r] as it was;
      // registers outside the mask become 0.
      PmicDbgBusRequest q{p.slave, 1, p.base + r, 1, {out[r]}};
      (void)pmic_dbg_spmi_read(&q);
      out[r] = q.data[0];
    }
  }
  return 1;
}

void pmic_dbg_timers_program(uint32_t first, uint32_t second) {
  // The register takes the count minus one: 127 becomes 126 and 128 becomes 127. Zero or anything
  // above 128 falls back to 127.
  const auto count = [](uint32_t c) { return static_cast<uint8_t>(c >= 1 && c <= 128 ? c - 1 : 127); };
  (void)write_one(126, 0x54, count(first));
  (void)write_one(126, 0x55, count(second));
  (void)write_one(126, 0x56, 1);
  (void)write_one(126, 0x58, 1);
  (void)write_one(126, 0x57, 0x80);
}

uint32_t pmic_dbg_timers_on(uint64_t, uint64_t) {
  if (!g_timers_on) {
    // The flag latches before the writes and whatever their outcome, so the sequence runs once
    // until pmic_dbg_reset.
    g_timers_on = true;
    pmic_dbg_timers_program(127, 128);
  }
  return 1;
}

uint64_t pmic_dbg_timers_off(uint64_t object) {
  if (!g_timers_off) {
    g_timers_off = true;
    (void)write_one(126, 0x57, 0);
  }
  return object;
}

void pmic_dbg_set_reset_regs() {
  (void)write_one(126, 0x5A, 1);
  (void)write_one(186, 0x5A, 1);
}

void pmic_dbg_unlock_write() {
  // Each peripheral gets its 0xD0 write directly before its 0xD8 write; a failed write does not
  // stop the rest.
  for (uint32_t index : {75u, 69u, 135u, 216u, 78u, 59u}) {
    (void)write_one(index, 0xD0, 0xA5);
    (void)write_one(index, 0xD8, 1);
  }
}

void pmic_dbg_reset() {
  g_table = nullptr;
  g_timers_on = g_timers_off = false;
}
