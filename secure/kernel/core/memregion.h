// Memory regions and normal-world buffer checks.
#pragma once

#include <cstdint>

// The functions below take this type only by pointer, so a forward declaration is enough; code
// that touches its fields needs the full definition.
struct zazez_smc_result;

// Secure-region entry; id -1 ends the table.
struct zazez_secure_region {
  int32_t id;
  // The two bits are independent: 0x1 is a configurable row that is off, 0x2 an enabled row that
  // is not configurable, and 0x3 has both.
  uint32_t flags;   // bit 0 configurable, bit 1 enabled
  uint64_t start;
  // Code that compares against this field must test for 0 first. Taken as a plain limit, 0 would
  // make an unbounded region look empty.
  uint64_t end;     // exclusive; 0 means no upper bound
};
constexpr uint32_t ZAZEZ_SR_CONFIGURABLE = 0x1;
constexpr uint32_t ZAZEZ_SR_ENABLED = 0x2;

zazez_secure_region *zazez_secure_region_table();
void zazez_secure_region_table_reset();  // back to the initial rows (start-up)

// Normal-world and secure checks (start address, length in bytes).
bool zazez_is_ns_range(uint64_t start, uint64_t len);
bool zazez_is_ns_area(uint64_t start, uint64_t len);
bool zazez_is_ns_memory(uint64_t start, uint64_t len);
bool zazez_is_s_range(uint64_t start, uint64_t len);
bool zazez_is_s_area(uint64_t start, uint64_t len);
bool zazez_is_shareable_range(uint64_t start, uint64_t len);
bool zazez_is_range_in_secure_region(int32_t id, uint64_t start, uint64_t len);

// The table comes without a row count, so the row with id -1 is what marks its end; a table passed
// here needs that row.
int32_t zazez_secure_region_set(zazez_secure_region *t, int32_t id, uint64_t start, uint64_t end);
int32_t zazez_secure_region_enable(zazez_secure_region *t, int32_t id);
int32_t zazez_secure_region_disable(zazez_secure_region *t, int32_t id);
// From here on the second number is an end address, not a length as in the checks above. For start
// 0x1000 and length 0x200, the exclusive end is 0x1200.
bool zazez_secure_region_contains(const zazez_secure_region *t, uint64_t start, uint64_t end);
bool zazez_secure_region_no_overlap(const zazez_secure_region *t, uint64_t start, uint64_t end);
bool zazez_secure_region_range_in_id(const zazez_secure_region *t, int32_t id, uint64_t start,
                                     uint64_t end);

// DDR region table (sizes in bytes, offsets in 128 KB units).
constexpr uint32_t ZAZEZ_DDR_SLOTS = 11;
int32_t zazez_ddr_add_region(uint64_t base, uint64_t size);
int32_t zazez_ddr_find_region(uint64_t addr, uint64_t len);
// Bases go in as uint64_t but come back signed, so a value of 2^63 or more would read as negative.
int64_t zazez_ddr_region_base(uint32_t index);
int64_t zazez_ddr_region_size(uint32_t index);
// One unit is 0x20000 bytes, so an offset of 8 stands for 1 MB. Base and size are in bytes, and
// the two scales must not be mixed without converting.
int64_t zazez_ddr_region_offset(uint32_t index);
int32_t zazez_ddr_check_index(uint32_t index);
uint32_t zazez_ddr_region_count();
uint32_t zazez_ddr_max_regions();
uint32_t zazez_ddr_large_mode_value();
bool zazez_ddr_is_init();
uint64_t zazez_ddr_assert_init(uint64_t value);
uint32_t zazez_ddr_total_128k();
uint32_t zazez_ddr_large_mode();
void zazez_ddr_table_reset();
bool zazez_is_range_in_ddr(uint64_t start, uint64_t len);
bool zazez_ddr_get_span(uint64_t *start, uint64_t *end);
int32_t zazez_ddr_setup();

// Fixed hardware register regions 0-4.
int32_t zazez_hw_region_map(uint32_t index);
int32_t zazez_hw_region_unmap(uint32_t index);
int32_t zazez_hw_regions_unmap_all();

// Boot-configuration queries.
bool zazez_is_dump_allowed();
bool zazez_dump_allowed_check();
bool zazez_is_debug_allowed();
bool zazez_is_debug_allowed_hw();
bool zazez_secboot_debug_override();
bool zazez_fuse_debug_enabled();
void zazez_sec_ctrl_config(uint32_t flag);
// Sets (flag nonzero) or clears the security control block's mask words.
void zazez_sec_ctrl_set_mask(uint32_t flag);
void zazez_set_forced_dump(bool on);
uint32_t zazez_boot_ns_image_mode();
bool zazez_boot_milestone_seen();
void zazez_boot_milestone_mark();

constexpr uint32_t TZ_SMC_HALT_CPU = 0x0200010D;
constexpr uint32_t TZ_SMC_GET_SECURITY_FLAG = 0x0200030D;
constexpr uint32_t TZ_SMC_GET_SECURITY_STATE = 0x02000310;
constexpr uint32_t TZ_SMC_GET_DIAG_RECORD = 0x02001401;
int32_t zazez_smc_get_security_state(zazez_smc_result *res);
int32_t zazez_smc_get_security_flag(uint64_t buffer, uint64_t length, zazez_smc_result *res);
int32_t zazez_smc_halt_cpu(uint64_t value, zazez_smc_result *res);
int32_t zazez_smc_get_diag_record(uint64_t buffer, uint64_t length, zazez_smc_result *res);

int32_t zazez_fuse_blow_version_hi(uint32_t v);
int32_t zazez_fuse_blow_version_lo(uint32_t v);
uint32_t zazez_fuse_version_hi_bits();
uint32_t zazez_fuse_version_lo_bits();
