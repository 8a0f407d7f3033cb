// The BAM DMA calls the crypto-engine driver uses. Until the kernel's own
// BAM driver is merged these are served by the simulated machine's model of
// the engine's BAM (host/securehw crypto_engine_model.cpp).
#pragma once

#include <cstdint>

struct bam_device_config {
  uint64_t virt_base;
  uint64_t phys_base;
  uint32_t zero0;
  uint32_t zero1;
  uint32_t threshold;
  uint32_t zero2;
  uint64_t reserved[4];
};

struct bam_pipe_config {
  uint32_t options;    // 0x21
  uint32_t direction;  // 0 into the peripheral, 1 out of it
  uint32_t mode;       // 1
  uint64_t fifo_virt;
  uint64_t fifo_phys;
  uint32_t fifo_size;  // 256
  uint16_t one;
  void (*event_cb)(void *);
};

// Completion record of bam_pipe_poll (48 bytes).
struct bam_result {
  uint64_t user_tag;
  uint64_t address;
  uint32_t size;   // non-zero when a descriptor completed
  uint32_t flags;
  uint64_t reserved[3];
};
static_assert(sizeof(bam_result) == 48, "BAM result record is 48 bytes");

// Descriptor flags (bits 4-11 of the transfer flags word) and the
// queue-without-doorbell bit.
constexpr uint32_t BAM_FLAG_INT = 0x800;
constexpr uint32_t BAM_FLAG_EOT = 0x400;
constexpr uint32_t BAM_FLAG_EOB = 0x200;
constexpr uint32_t BAM_FLAG_NWD = 0x100;
constexpr uint32_t BAM_FLAG_CMD = 0x80;
constexpr uint32_t BAM_FLAG_LOCK = 0x40;
constexpr uint32_t BAM_FLAG_UNLOCK = 0x20;
constexpr uint32_t BAM_FLAG_IMMEDIATE = 0x10;
constexpr uint32_t BAM_FLAG_NO_DOORBELL = 0x8;

// 16-byte command element.
struct bam_command_element {
  uint32_t reg_cmd;  // register address (24 bits) | command << 24
  uint32_t data;
  uint32_t mask;
  uint32_t reserved;
};
static_assert(sizeof(bam_command_element) == 16, "command element is 16 bytes");

void *bam_device_init(const bam_device_config *config, void **handle_out);
void *bam_pipe_open(void *bam, uint32_t pipe, const bam_pipe_config *config, void **handle_out);
int32_t bam_pipe_set_irq_mode(void *pipe, uint32_t zero, uint32_t options);
int32_t bam_pipe_transfer(void *pipe, uint64_t buffer_pa, uint32_t size, uint32_t flags, uint64_t user_tag);
int32_t bam_pipe_poll(void *pipe, bam_result *result);
void bam_fill_command_element(bam_command_element *list, uint32_t index, uint32_t reg, uint32_t command,
                              uint64_t data, uint32_t mask);
