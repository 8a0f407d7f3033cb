/*
 * Reads and programs fuse rows of two 32-bit words through memory-mapped registers, with a static
 * region table that decides which rows exist and which permission and error-correction bits govern
 * them. A read checks the address, row start, region and read permission before it touches the
 * row, then looks for an error-correction fault. A write also checks write permission, blows the
 * words one at a time and compares a read-back. Programming is bracketed by zfprom_prog_enable and
 * zfprom_prog_disable, which share the saved clock setting and the enabled flag in file-level
 * variables that nothing here locks.
 */
#include "secure/kernel/drivers/fuse/zfprom.h"

#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/drivers/pmic/pmic_arb.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr uint32_t kRawFirst = 0x000A0120, kRawLast = 0x000A044C;
constexpr uint32_t kCorrFirst = 0x000A4120, kCorrLast = 0x000A444C;
constexpr uint32_t kReadPerm = 0x000A4130, kWritePerm = 0x000A4134;
constexpr uint32_t kFecLow = 0x000A4410, kFecHigh = 0x000A4414;
constexpr uint64_t kBlowTimer = 0x000A203C, kAccelerator = 0x000A2044, kBlowStatus = 0x000A2048;
constexpr uint64_t kEccStatus = 0x000A2090, kEccValue = 0x000A2094;
constexpr uint64_t kClkCmd = 0x0181A034, kClkCfg = 0x0181A038;

// The corrected address is the raw one with 0x4000 set, so 0xA0120 becomes 0xA4120, and one mask
// serves both the read and the write permission register. The closing entry has id 37, the value
// on which the table walks stop.
#define R(id, rows, fec, raw, rm, fb) {id, rows, fec, raw, (raw) | 0x4000u, rm, rm, 1, fb}
constexpr zfprom_region kRegions[] = {
    R(0, 1, 0, 0xA0120, 0x2, 1),        R(1, 1, 0, 0xA0120, 0x2, 1),        R(2, 1, 0, 0xA0120, 0x2, 1),
    R(3, 1, 0, 0xA0120, 0x2, 1),        R(4, 1, 0, 0xA0128, 0x2, 1),        R(5, 1, 0, 0xA0128, 0x2, 1),
    R(6, 1, 0, 0xA0130, 0x4, 2),        R(7, 1, 0, 0xA0138, 0x8, 3),        R(8, 1, 0, 0xA0140, 0x10, 4),
    R(9, 1, 0, 0xA0148, 0x20, 5),       R(10, 2, 0, 0xA0150, 0x40, 6),      R(11, 3, 0, 0xA0160, 0x80, 7),
    R(12, 3, 0, 0xA0178, 0x100, 8),     R(13, 4, 0, 0xA0190, 0x200, 9),     R(14, 4, 0, 0xA01B0, 0x400, 10),
    R(15, 1, 2, 0xA01D0, 0x800, 11),    R(16, 1, 2, 0xA01D8, 0x1000, 12),   R(17, 1, 2, 0xA01E0, 0x2000, 13),
    R(18, 1, 2, 0xA01E8, 0x2000, 13),   R(19, 1, 2, 0xA01F0, 0x2000, 13),   R(20, 1, 2, 0xA01F8, 0x2000, 13),
    R(21, 1, 2, 0xA0200, 0x2000, 13),   R(22, 12, 2, 0xA0208, 0x4000, 14),  R(23, 18, 2, 0xA0268, 0x8000, 15),
    R(24, 1, 2, 0xA02F8, 0x8000, 15),   R(25, 1, 2, 0xA0300, 0x8000, 15),   R(26, 1, 2, 0xA0308, 0x8000, 15),
    R(27, 1, 2, 0xA0310, 0x8000, 15),   R(28, 1, 2, 0xA0318, 0x8000, 15),   R(29, 1, 0, 0xA0410, 0x20000, 17),
    R(30, 1, 2, 0xA0418, 0x40000, 18),  R(31, 1, 2, 0xA0420, 0x80000, 19),  R(32, 1, 2, 0xA0428, 0x100000, 20),
    R(33, 1, 2, 0xA0430, 0x200000, 21), R(34, 1, 2, 0xA0438, 0x400000, 22), R(35, 1, 2, 0xA0440, 0x800000, 23),
    R(36, 1, 2, 0xA0448, 0x1000000, 24), {37, 0, 0, 0, 0, 0, 0, 0, 0},
};
#undef R

uint8_t g_prog_enabled = 0;
// Set while g_clk_cfg holds a setting that must be put back. Without it, a disable with no earlier
// enable would write the initial 0 to the clock register.
uint8_t g_clk_saved = 0;
uint32_t g_clk_cfg = 0;

uint32_t rd(uint64_t a) { return zazez_port_mmio_read32(a); }
void wr(uint64_t a, uint32_t v) { zazez_port_mmio_write32(a, v); }

// The waits are bounded so that a controller that never answers fails the
// operation instead of holding the CPU for ever.
constexpr uint32_t kWaitPolls = 10000;  // at 1 us each

// Keeps bits 31, 4 and 1 of the command register, sets bit 0 to request the update, and polls
// until that bit reads 0. The waiting adds up to about 10 ms before it gives up and returns false.
bool clock_command_update() {
  wr(kClkCmd, (rd(kClkCmd) & 0x80000012u) | 1u);
  for (uint32_t i = 0; i < kWaitPolls; ++i) {
    if ((rd(kClkCmd) & 1u) == 0) return true;
    zazez_busywait_us(1);
  }
  return false;
}

// Status 1 means keep waiting. Status 0 is success, while 2 or 3 end the wait at once as a
// failure, as does a status that is still 1 after the last poll.
uint32_t blow_wait() {
  uint32_t s = 1;
  for (uint32_t i = 0; i < kWaitPolls; ++i) {
    zfprom_hal_blow_status(&s);
    if (s != 1) break;
    zazez_busywait_us(1);
  }
  return s == 0 ? ZFPROM_OK : ZFPROM_BLOW_FAILED;
}

}  // namespace

const zfprom_region *zfprom_region_table() { return kRegions; }

uint32_t zfprom_check_address(uint32_t a) {
  if ((a & 3) != 0) return ZFPROM_BAD_ADDRESS;
  if ((a >= kCorrFirst && a <= kCorrLast) || (a >= kRawFirst && a <= kRawLast)) return ZFPROM_OK;
  return ZFPROM_BAD_ADDRESS;
}

// Rows are 8 bytes apart and either view is accepted. Region 10 has two rows from 0xA0150, so
// 0xA0150 and 0xA0158 pass, but 0xA0154 is aligned and still refused.
uint32_t zfprom_check_row_start(uint32_t a) {
  for (const zfprom_region *r = kRegions; r->id != 37; ++r) {
    for (uint32_t k = 0; k < r->rows; ++k) {
      if (a == r->raw_first + 8 * k || a == r->corrected_first + 8 * k) return ZFPROM_OK;
    }
  }
  return ZFPROM_NOT_ROW_START;
}

// The first match wins, which matters because regions 0 to 3 all cover the row at 0xA0120; their
// entries differ only in id. Any address inside a row matches, not just its start, and *out is
// left alone on failure.
uint32_t zfprom_find_region(uint32_t a, uint32_t kind, const zfprom_region **out) {
  if (kind > 1) return ZFPROM_NO_REGION;
  for (const zfprom_region *r = kRegions; r->id != 37; ++r) {
    const uint32_t start = kind == 0 ? r->raw_first : r->corrected_first;
    if (start <= a && a < start + 8 * r->rows) {
      *out = r;
      return ZFPROM_OK;
    }
  }
  return ZFPROM_NO_REGION;
}

// A set bit in a permission register denies access. The registers are read on every call, so a
// permission fuse that takes effect later is noticed without any cached state to refresh.
bool zfprom_region_readable(const zfprom_region *r) { return (rd(kReadPerm) & r->read_mask) == 0; }
bool zfprom_region_writable(const zfprom_region *r) { return (rd(kWritePerm) & r->write_mask) == 0; }

uint32_t zfprom_region_fec_enabled(const zfprom_region *r, bool *on) {
  *on = false;
  if (r == nullptr) return ZFPROM_OK;
  if (r->fec_type == 0) return ZFPROM_OK;
  if (r->fec_type != 2) return ZFPROM_BAD_FEC_TYPE;
  // Bits 0 to 31 sit in the low word and higher ones in the high word. Region 22 has bit 14, so it
  // tests bit 14 of kFecLow; regions that share a bit number are switched together.
  const uint32_t word = rd(r->fec_bit < 32 ? kFecLow : kFecHigh);
  *on = ((word >> (r->fec_bit & 31)) & 1) != 0;
  return ZFPROM_OK;
}

uint32_t zfprom_read_raw_row(uint32_t a, uint32_t out[2]) {
  if (out == nullptr) return ZFPROM_NULL;
  uint32_t rc = ZFPROM_OK;
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t w = a + 4 * i;
    // A misaligned word is zeroed and never read, since a device register must not be accessed at
    // such an address. The loop still runs on, so both output words are always defined.
    if ((w & 3) != 0) {
      out[i] = 0;
      rc = ZFPROM_BAD_ADDRESS;
    } else {
      out[i] = rd(w);
    }
  }
  return rc;
}

// The address alone selects the corrected view, so the same pair of word reads serves both views.
uint32_t zfprom_read_corrected_row(uint32_t a, uint32_t out[2]) { return zfprom_read_raw_row(a, out); }

uint32_t zfprom_hal_write_word(uint32_t a, uint32_t v) {
  if ((a & 3) != 0) return ZFPROM_BAD_ADDRESS;
  wr(a, v);
  return ZFPROM_OK;
}

void zfprom_hal_blow_status(uint32_t *out) {
  if (out != nullptr) *out = rd(kBlowStatus) & 3;
}

// This query has a side effect: once the error bit is seen, 1 is written back to the status
// register. Call it once per read and keep the result.
bool zfprom_hal_ecc_error_pending() {
  if ((rd(kEccStatus) & 1) == 0) return false;
  wr(kEccStatus, 1);
  return true;
}

void zfprom_hal_write_ecc_control(uint32_t v) { wr(kEccStatus, v & 0xFFFF); }
uint32_t zfprom_hal_read_ecc_value() { return rd(kEccValue) & 0xFFFF; }

namespace {

// The address of the row at `address` as read by `kind` (1: the corrected
// view, 0x4000 above the raw one) and its region, after checking that the
// address is valid and starts a row.
uint32_t row_region(uint32_t address, uint32_t kind, uint32_t *a, const zfprom_region **r) {
  *a = kind == 1 ? (address | 0x4000u) : address;
  uint32_t rc = zfprom_check_address(*a);
  if (rc == ZFPROM_OK) rc = zfprom_check_row_start(*a);
  if (rc == ZFPROM_OK) rc = zfprom_find_region(*a, kind, r);
  return rc;
}

}  // namespace

uint32_t zfprom_read_row(uint32_t address, uint32_t kind, uint32_t out[2]) {
  if (out == nullptr) return ZFPROM_NULL;
  uint32_t a = 0;
  const zfprom_region *r = nullptr;
  uint32_t rc = row_region(address, kind, &a, &r);
  if (rc != ZFPROM_OK) return rc;
  if (!zfprom_region_readable(r)) return ZFPROM_NOT_READABLE;
  bool fec = false;
  rc = zfprom_region_fec_enabled(r, &fec);
  if (rc != ZFPROM_OK) return rc;
  rc = kind == 1 ? zfprom_read_corrected_row(a, out) : zfprom_read_raw_row(a, out);
  if (rc != ZFPROM_OK) return rc;
  // The output is already filled at this point, so the return code, not the buffer, tells the
  // caller whether the row may be used.
  if (fec && zfprom_hal_ecc_error_pending()) return ZFPROM_ECC_ERROR;
  return ZFPROM_OK;
}

uint32_t zfprom_row_region_flag(uint32_t address, uint32_t kind, uint8_t *out) {
  if (out == nullptr) return ZFPROM_NULL;
  uint32_t a = 0;
  const zfprom_region *r = nullptr;
  uint32_t rc = row_region(address, kind, &a, &r);
  if (rc != ZFPROM_OK) return rc;
  if (r->flag == 1) *out = r->fec_type != 0 ? 1 : 0;
  return ZFPROM_OK;
}

uint32_t zfprom_row_fec_bit(uint32_t address, uint32_t kind, uint32_t *out) {
  if (out == nullptr) return ZFPROM_NULL;
  // The address is taken as given, without setting 0x4000 as zfprom_read_row does, so kind 1 needs
  // an address that is already in the corrected view.
  if (zfprom_check_address(address) != ZFPROM_OK) return ZFPROM_BAD_ADDRESS;
  const zfprom_region *r = nullptr;
  if (zfprom_find_region(address, kind, &r) == ZFPROM_OK) *out = r->fec_bit;
  return ZFPROM_OK;
}

uint8_t zfprom_prog_is_enabled() { return g_prog_enabled; }

// Searching with kind 0 means that only raw addresses can be programmed. The region must also be
// readable, because zfprom_write_row reads the row back.
uint32_t zfprom_check_write_allowed(uint32_t a) {
  const zfprom_region *r = nullptr;
  uint32_t rc = zfprom_find_region(a, 0, &r);
  if (rc != ZFPROM_OK) return rc;
  if (!zfprom_region_writable(r)) return ZFPROM_NOT_WRITABLE;
  bool fec = false;
  rc = zfprom_region_fec_enabled(r, &fec);
  if (rc != ZFPROM_OK) return rc;
  if (fec) return ZFPROM_FEC_ON;
  if (!zfprom_region_readable(r)) return ZFPROM_NOT_READABLE;
  return ZFPROM_OK;
}

// Waits before, between and after the two writes, so that neither word is handed over while the
// previous blow is running. A failure after the first word leaves the row half programmed, and
// blown fuses cannot be restored.
uint32_t zfprom_blow_row(uint32_t a, const uint32_t data[2]) {
  if (blow_wait() != ZFPROM_OK) return ZFPROM_BLOW_FAILED;
  uint32_t rc = zfprom_hal_write_word(a, data[0]);
  if (rc != ZFPROM_OK) return rc;
  if (blow_wait() != ZFPROM_OK) return ZFPROM_BLOW_FAILED;
  rc = zfprom_hal_write_word(a + 4, data[1]);
  if (rc != ZFPROM_OK) return rc;
  return blow_wait();
}

uint32_t zfprom_write_row(uint32_t a, const uint32_t data[2]) {
  if (data == nullptr) return ZFPROM_NULL;
  uint32_t rc = zfprom_check_address(a);
  if (rc == ZFPROM_OK) rc = zfprom_check_row_start(a);
  if (rc == ZFPROM_OK) rc = zfprom_check_write_allowed(a);
  if (rc == ZFPROM_OK) rc = zfprom_blow_row(a, data);
  if (rc != ZFPROM_OK) return rc;
  uint32_t back[2] = {};
  if (zfprom_read_row(a, 0, back) != ZFPROM_OK) return ZFPROM_OK;
  const zfprom_region *r = nullptr;
  if (zfprom_find_region(a, 0, &r) == ZFPROM_OK && r->flag == 1) {
    // Only the requested 1 bits are compared, because fuses blown earlier stay set: writing 0x1 to
    // a word that holds 0x4 reads back 0x5 and passes.
    if ((back[0] & data[0]) != data[0] || (back[1] & data[1]) != data[1]) return ZFPROM_BLOW_FAILED;
  }
  return ZFPROM_OK;
}

// Takes the rail down first and waits 1 ms before the clock and blow timer change. It may run
// without a matching enable, since the clock is restored only when a setting was saved.
uint32_t zfprom_prog_disable() {
  (void)pmic_zfprom_rail_off();
  zazez_busywait_us(1000);
  if (g_clk_saved == 1) {
    wr(kClkCfg, g_clk_cfg);
    (void)clock_command_update();
    g_clk_saved = 0;
  }
  wr(kBlowTimer, 0);
  wr(kAccelerator, 0x800);
  g_prog_enabled = 0;
  return ZFPROM_OK;
}

uint32_t zfprom_prog_enable() {
  // Starting from the disabled state puts back a clock setting left by an earlier enable;
  // otherwise the programming value 7 would be saved below as the one to restore.
  zfprom_prog_disable();
  g_clk_saved = 1;
  g_clk_cfg = rd(kClkCfg) & 0x71F;
  wr(kClkCfg, 7);
  if (!clock_command_update()) {
    zfprom_prog_disable();
    return ZFPROM_RAIL_FAILED;
  }
  wr(kBlowTimer, 0x30);
  wr(kAccelerator, 0xC90);
  // This fails when no rail was loaded, so pmic_zfprom_rail_load must have run before any
  // programming. A clock update that times out above reports the same code.
  if (pmic_zfprom_rail_on() != 0) {
    zfprom_prog_disable();
    return ZFPROM_RAIL_FAILED;
  }
  g_prog_enabled = 1;
  return ZFPROM_OK;
}

uint32_t zfprom_write_row_with_rail(uint32_t a, const uint32_t data[2]) {
  uint32_t rc = zfprom_prog_enable();
  if (rc == ZFPROM_OK) rc = zfprom_write_row(a, data);
  zfprom_prog_disable();
  return rc;
}

uint32_t zfprom_write_rows_with_rail(const zfprom_row_write *list) {
  if (list == nullptr) return ZFPROM_NULL;
  uint32_t rc = zfprom_prog_enable();
  // One enable covers the whole list. The first failing row ends the loop, and rows before it stay
  // programmed.
  for (const zfprom_row_write *e = list; rc == ZFPROM_OK && e->address != 0; ++e) {
    // The list entry stores high before low, but the row takes the low word at its first address,
    // hence the explicit order.
    const uint32_t data[2] = {e->low, e->high};
    rc = zfprom_write_row(e->address, data);
  }
  zfprom_prog_disable();
  return rc;
}
