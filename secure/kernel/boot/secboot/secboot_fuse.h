// Secure-boot fuse access: the kernel's fuse readers and writer, the fuse
// system calls of secure apps, the hardware operation table of the image
// authentication, the cached answer to whether images must be
// authenticated, and the configured anti-rollback version table.
#pragma once

#include <cstdint>

// Single-bit readers.
uint32_t zazez_fuse_read_a4154_bit21();
uint32_t zazez_fuse_read_a4154_bit20();
uint32_t zazez_fuse_read_a4138_hi();
uint32_t zazez_fuse_read_a413c_lo();
uint32_t zazez_fuse_read_a4138_bit0();
uint32_t zazez_fuse_read_a6064_bits();
uint32_t zazez_fuse_read_a2080_bits();
uint32_t zazez_fuse_read_a4154_a4168();
int32_t zazez_fuse_read_a41d0_flag();
int32_t zazez_fuse_blow_a4138_bit0();
int32_t zazez_fuse_row_region_flag(uint32_t row, uint32_t argument, uint8_t *out, uint32_t *status);

// The hardware operations of the image authentication, slot by slot.
struct secboot_root_record;
struct secboot_hw_ops {
  uint32_t (*is_auth_enabled)(uint32_t segment, uint32_t *out);
  uint32_t (*get_root_key_hash)(uint32_t segment, uint8_t out[32]);
  uint32_t (*get_hw_id)(uint32_t segment, const uint8_t *root_hash, uint64_t *out);
  uint32_t (*use_serial_num)(uint32_t segment, uint32_t *out);
  uint32_t (*get_serial_num)(uint32_t *out);
  uint32_t (*get_fuse_version)(uint32_t segment, uint32_t *index, uint32_t *enabled, uint32_t *count);
  uint32_t (*get_soc_family)(uint32_t *out);
};
uint32_t secboot_hw_is_auth_enabled(uint32_t segment, uint32_t *out);
uint32_t secboot_hw_get_root_key_hash(uint32_t segment, uint8_t out[32]);
uint32_t secboot_hw_get_hw_id(uint32_t segment, const uint8_t *root_hash, uint64_t *out);
uint32_t secboot_hw_use_serial_num(uint32_t segment, uint32_t *out);
uint32_t secboot_hw_get_serial_num(uint32_t *out);
uint32_t secboot_hw_get_fuse_version(uint32_t segment, uint32_t *index, uint32_t *enabled, uint32_t *count);
uint32_t secboot_hw_get_soc_family(uint32_t *out);
uint32_t secboot_hw_ops_table_init(secboot_hw_ops *table);
uint32_t secboot_hw_auth_bit4(uint32_t segment, uint32_t *out);
uint32_t secboot_hw_root_index_byte(uint32_t *out);
uint32_t secboot_hw_clear_read_error();
// The built-in root-key hashes (12 SHA-256 digests of the device's
// provisioning).
const uint8_t (*secboot_builtin_root_hashes())[32];

uint32_t secboot_get_anti_rollback_version(uint32_t image_type, uint32_t *out);

// Fuse system calls -14 (read a row) and -13 (write a row). Secure apps may
// only program the rows the kernel lets them have (the RPMB-provisioned
// row), never the root-key, key or configuration rows, and only apps whose
// certificate identity the device configuration names may program at all.
int32_t sekra_sys_fuse_read_row(uint32_t row, uint32_t region, uint32_t *out, uint32_t *status);
int32_t sekra_sys_fuse_write_row(uint32_t row, const uint32_t *data, uint32_t value, uint32_t *status);
// The caller check of the fuse-write system call (see secboot_fuse.cpp)
// and its row rule.
bool zazez_fuse_write_caller_allowed();
bool zazez_fuse_write_row_allowed(uint32_t row, const uint32_t data[2]);

// Forgets the cached answers (a fresh boot).
void secboot_fuse_reset();
