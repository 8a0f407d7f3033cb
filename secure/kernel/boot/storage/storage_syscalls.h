// System-call handlers of the replay-protected storage: argument checks of
// each call, then the storage services. A handler gets the call's argument
// words; a refused buffer logs 0x04000064 and answers -1.
#pragma once

#include <cstdint>

constexpr int32_t SEKRA_SYSCALL_RPMB_WP_CONFIG_READ = -42;
constexpr int32_t SEKRA_SYSCALL_RPMB_WP_CONFIG_WRITE = -43;

// Privileges of the app metadata that these calls require: the storage
// device's write protection and the counter files' directory are set only
// by apps granted them.
constexpr uint32_t SEKRA_PRIV_RPMB_WP_CONFIG = 0x2D;
constexpr uint32_t SEKRA_PRIV_COUNTER_DIR = 0x2C;

int32_t sekra_sys_rpmb_init(const uint64_t *a, uint32_t *second);
int32_t sekra_sys_rpmb_open_partition(const uint64_t *a, uint32_t *second);
int32_t sekra_sys_rpmb_add_partition(const uint64_t *a, uint32_t *second);
int32_t sekra_sys_rpmb_get_device_info(const uint64_t *a, uint32_t *second);
int32_t sekra_sys_rpmb_get_partition_info(const uint64_t *a, uint32_t *second);
int32_t sekra_sys_rpmb_read_blocks(const uint64_t *a, uint32_t *second);
int32_t sekra_sys_rpmb_write_blocks(const uint64_t *a, uint32_t *second);
int32_t sekra_sys_rpmb_wp_config_read(const uint64_t *a, uint32_t *second);
int32_t sekra_sys_rpmb_wp_config_write(const uint64_t *a, uint32_t *second);
int32_t sekra_sys_rpmb_close_partition(const uint64_t *a, uint32_t *second);

int32_t sekra_sys_counter_set_dir(const uint64_t *a, uint32_t *second);
int32_t sekra_sys_counter_create(const uint64_t *a, uint32_t *second);
int32_t sekra_sys_counter_read(const uint64_t *a, uint32_t *second);
int32_t sekra_sys_counter_increment(const uint64_t *a, uint32_t *second);
int32_t sekra_sys_counter_delete(const uint64_t *a, uint32_t *second);
int32_t sekra_sys_counter_get_generation(const uint64_t *a, uint32_t *second);
