// Fuse-ROM driver: row and region checks, permission and error-correction
// state, raw and corrected reads, and programming with the programming rail
// and clock switched on for the duration. Callers map the fuse register
// regions and serialise access around each call.
#pragma once

#include <cstdint>

enum : uint32_t {
  ZFPROM_OK = 0,
  ZFPROM_NULL = 1,
  ZFPROM_BAD_ADDRESS = 2,
  ZFPROM_RAIL_FAILED = 6,
  ZFPROM_BLOW_FAILED = 7,
  ZFPROM_NO_REGION = 8,
  ZFPROM_NOT_READABLE = 9,
  ZFPROM_NOT_WRITABLE = 10,
  ZFPROM_FEC_ON = 11,
  ZFPROM_NOT_ROW_START = 14,
  ZFPROM_ECC_ERROR = 15,
  ZFPROM_BAD_FEC_TYPE = 0x7FFFFFFF,
};

struct zfprom_region {
  uint32_t id;
  uint32_t rows;
  uint32_t fec_type;
  uint32_t raw_first;
  uint32_t corrected_first;
  uint32_t read_mask;
  uint32_t write_mask;
  uint8_t flag;
  uint32_t fec_bit;
};

// The region table, ended by the row whose id is 37.
const zfprom_region *zfprom_region_table();

// Public operations.
uint32_t zfprom_read_row(uint32_t address, uint32_t kind, uint32_t out[2]);
uint32_t zfprom_write_row_with_rail(uint32_t raw_address, const uint32_t data[2]);
struct zfprom_row_write {
  uint32_t address;  // 0 ends the list
  uint32_t high;
  uint32_t low;
};
uint32_t zfprom_write_rows_with_rail(const zfprom_row_write *list);
uint32_t zfprom_row_region_flag(uint32_t address, uint32_t kind, uint8_t *out);
uint32_t zfprom_row_fec_bit(uint32_t address, uint32_t kind, uint32_t *out);
uint8_t zfprom_prog_is_enabled();

// Hardware level.
uint32_t zfprom_read_raw_row(uint32_t address, uint32_t out[2]);
uint32_t zfprom_read_corrected_row(uint32_t address, uint32_t out[2]);
uint32_t zfprom_hal_write_word(uint32_t address, uint32_t value);
void zfprom_hal_blow_status(uint32_t *out);
bool zfprom_hal_ecc_error_pending();
void zfprom_hal_write_ecc_control(uint32_t value);
uint32_t zfprom_hal_read_ecc_value();

// Internal steps, callable on their own.
uint32_t zfprom_check_address(uint32_t address);
uint32_t zfprom_check_row_start(uint32_t address);
uint32_t zfprom_find_region(uint32_t address, uint32_t kind, const zfprom_region **out);
bool zfprom_region_readable(const zfprom_region *r);
bool zfprom_region_writable(const zfprom_region *r);
uint32_t zfprom_region_fec_enabled(const zfprom_region *r, bool *on);
uint32_t zfprom_check_write_allowed(uint32_t address);
uint32_t zfprom_write_row(uint32_t raw_address, const uint32_t data[2]);
uint32_t zfprom_blow_row(uint32_t raw_address, const uint32_t data[2]);
uint32_t zfprom_prog_enable();
uint32_t zfprom_prog_disable();
