// What the serial buses need of the pin-multiplexing driver, the BAM data
// mover and the access-control units, reached through one table of entry
// points: the kernel's own drivers when the build has them, or what a test
// installs. A service that is missing fails: a core is never handed over,
// and a device is never opened, without the protection and pins it needs.
#pragma once

#include <cstdint>

struct zazez_serial_platform {
  // Pin multiplexing: a GPIO configuration name to a handle, its settings
  // record applied, restored to the default and released.
  int32_t (*gpio_get_id)(const char *name, uint32_t *handle);
  int32_t (*gpio_config)(uint32_t handle, const void *settings);
  int32_t (*gpio_restore_default)(uint32_t handle);
  int32_t (*gpio_release_id)(uint32_t handle);

  // BAM: a device over a BAM's physical base (summing threshold, EE), its
  // pipes opened in system mode over a descriptor ring (options, direction
  // 0 out of memory / 1 into memory), descriptors queued with their flags,
  // and one poll step reporting the pipe's event (0 none, 1 end of transfer,
  // 2 descriptor done). Results are 0 for success.
  void *(*bam_device_init)(uint64_t phys_base, uint32_t summing_threshold, uint32_t ee);
  int32_t (*bam_device_deinit)(void *client, uint8_t reset);
  void *(*bam_pipe_open)(void *client, uint32_t pipe, uint32_t options, uint32_t direction,
                         uint64_t ring_phys, uint32_t ring_size);
  int32_t (*bam_pipe_close)(void *pipe);
  int32_t (*bam_pipe_enable)(void *pipe);
  int32_t (*bam_pipe_disable)(void *pipe);
  int32_t (*bam_pipe_transfer)(void *pipe, uint64_t phys, uint32_t size, uint32_t flags, uint64_t user);
  int32_t (*bam_pipe_poll)(void *pipe, uint32_t *event);
  // A pipe's owner: its VMID, EE and SMMU stream number.
  int32_t (*bam_pipe_assign_owner)(uint64_t bam_base, uint32_t pipe, uint32_t vmid, uint32_t ee,
                                   uint32_t stream);

  // Access control: a resource group of an XPU {index, flags, VMID masks A
  // and B}, secure or not; and a partition of a memory protection unit over
  // [start, end) with its read and write VMID masks.
  int32_t (*xpu_config_rg)(uint32_t xpu, uint32_t index, uint32_t flags, uint32_t mask_a,
                           uint32_t mask_b, uint32_t secure);
  int32_t (*mpu_config)(uint32_t xpu, uint32_t group, uint64_t start, uint64_t end, uint32_t read_mask,
                        uint32_t write_mask);
};

// Installs the entry points (null: back to the kernel's own drivers, or none
// when the build has none); the table is copied.
void zazez_serial_platform_set(const zazez_serial_platform *p);
const zazez_serial_platform &zazez_serial_platform_get();
