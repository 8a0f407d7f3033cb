// Replay-protected memory block (RPMB) of the device's flash: the frame
// exchange with the normal-world RPMB service (listener 0x2000), the
// authentication key, the write counter, the partition table with the
// partition system calls, and the write-protect configuration calls.
// Results: 0 or a negative kernel error; device results map to -8..-25.
#pragma once

#include <cstdint>

struct sekra_listener;

constexpr uint32_t ZAZEZ_RPMB_FRAME = 512;
constexpr uint32_t ZAZEZ_RPMB_TAIL = 284;        // bytes 228..511, the MAC input
constexpr uint32_t ZAZEZ_RPMB_FRAME_ROOM = 796;  // a frame and its scratch tail
constexpr uint32_t ZAZEZ_RPMB_SECTOR = 512;
constexpr uint32_t ZAZEZ_RPMB_TABLE_MAGIC = 0x4c425450;  // "PTBL"

// Frame exchange and key.
int32_t zazez_rpmb_query_device(uint32_t *size_out, uint32_t info_version);
int32_t zazez_rpmb_check_key_status();
int32_t zazez_rpmb_read_sectors(uint32_t start, uint32_t frames, void *out);
int32_t zazez_rpmb_write_sectors(uint32_t start, uint32_t frames, const void *data,
                                 uint32_t repeat);
int32_t zazez_rpmb_zero_sectors(uint32_t start, uint32_t sectors);
int32_t zazez_rpmb_derive_key(uint8_t *out32);
int32_t zazez_rpmb_program_key(uint8_t *key, uint32_t length);
int32_t zazez_rpmb_provision_key(uint32_t key_type);

int32_t zazez_rpmb_build_key_frame(const uint8_t *key, uint8_t *frame);
int32_t zazez_rpmb_build_counter_read_frame(uint8_t *frame);
int32_t zazez_rpmb_build_read_frames(uint32_t start, uint32_t frames, uint8_t *out,
                                     uint32_t *built);
int32_t zazez_rpmb_build_write_frames(uint32_t repeat, uint32_t *group_out, uint32_t *built_out,
                                      uint32_t start, uint32_t frames, const uint8_t *data,
                                      uint8_t *out);
int32_t zazez_rpmb_verify_read_frames(uint8_t *frames, uint32_t count, const uint8_t *nonce,
                                      uint32_t type, sekra_listener *l);
int32_t zazez_rpmb_verify_write_result(uint8_t *frame, uint32_t type);
int32_t zazez_rpmb_result_to_error(const uint8_t *frame);
void zazez_rpmb_store_write_counter(const uint8_t *frame);
void zazez_rpmb_set_max_frames(uint32_t n);
uint32_t zazez_rpmb_get_max_frames();
void zazez_rpmb_set_dev_type(uint32_t t);
uint32_t zazez_rpmb_get_dev_type();
uint32_t zazez_rpmb_write_counter();

// Fuse flags, each read once.
uint32_t zazez_rpmb_key_fuse_set();
int32_t zazez_rpmb_key_fuse_blow();
uint32_t zazez_rpmb_fuse_state();
uint32_t zazez_rpmb_alt_key_fuse();

// Partition table and the partition system calls (-35 to -41, -44).
int32_t zazez_rpmb_init(uint32_t kind, uint32_t unused, uint64_t *device_out);
int32_t zazez_rpmb_open_partition(const uint64_t *device, uint32_t id, uint64_t *handle_out);
int32_t zazez_rpmb_add_partition(const uint64_t *device, uint32_t id, uint32_t sectors);
int32_t zazez_rpmb_get_device_info(const uint64_t *device, uint8_t *out32);
int32_t zazez_rpmb_get_partition_info(const uint64_t *handle, uint8_t *out28);
int32_t zazez_rpmb_read_blocks(const uint64_t *handle, uint32_t start, uint32_t count,
                               void *buffer);
// A write of more sectors than one listener exchange carries is not atomic:
// a failure after the first exchange leaves the earlier sectors written
// (see SEKRA_SYSCALL_RPMB_WRITE_BLOCKS); write the range again.
int32_t zazez_rpmb_write_blocks(const uint64_t *handle, uint32_t start, uint32_t count,
                                const void *buffer);
int32_t zazez_rpmb_close_partition(const uint64_t *handle);
int32_t zazez_rpmb_erase();
// Kernel-internal calls (the kernel's own partition 0) skip the owner
// checks; the flag is set around them.
void zazez_rpmb_set_kernel_internal(uint8_t on);

// Write-protect configuration system calls (-42, -43): the 58-byte record.
constexpr uint32_t ZAZEZ_RPMB_WP_RECORD = 58;
int32_t zazez_rpmb_wp_config_read(uint8_t *record);
int32_t zazez_rpmb_wp_config_write(uint8_t *record);
int32_t zazez_rpmb_build_config_read_frame(uint32_t region, uint8_t *frame);
int32_t zazez_rpmb_build_config_write_frame(uint8_t *frame, uint32_t region, const uint8_t *record);

// Forgets everything the boot learned (a fresh boot).
void zazez_rpmb_reset();
