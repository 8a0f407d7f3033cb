// The BAM DMA calls the crypto-engine driver uses, under their own names.
// The simulated machine's model of the engine's BAM serves them
// (host/securehw crypto_engine_model.cpp) until the engine runs over the
// kernel's BAM driver.
#pragma once

#include <cstdint>

struct cebam_device_config {
  uint64_t virt_base;
  uint64_t phys_base;
  uint32_t zero0;
  uint32_t zero1;
  uint32_t threshold;
  uint32_t zero2;
  uint64_t reserved[4];
};

struct cebam_pipe_config {
  uint32_t options;    // 0x21
  uint32_t direction;  // 0 into the peripheral, 1 out of it
  uint32_t mode;       // 1
  uint64_t fifo_virt;
  uint64_t fifo_phys;
  uint32_t fifo_size;  // 256
  uint16_t one;
  void (*event_cb)(void *);
};

// Completion record of cebam_pipe_poll (48 bytes).
struct cebam_result {
  uint64_t user_tag;
  uint64_t address;
  uint32_t size;   // non-zero when a descriptor completed
  uint32_t flags;
  uint64_t reserved[3];
};
static_assert(sizeof(cebam_result) == 48, "BAM result record is 48 bytes");

// Descriptor flags (bits 4-11 of the transfer flags word) and the
// queue-without-doorbell bit.
constexpr uint32_t CEBAM_FLAG_INT = 0x800;
constexpr uint32_t CEBAM_FLAG_EOT = 0x400;
constexpr uint32_t CEBAM_FLAG_EOB = 0x200;
constexpr uint32_t CEBAM_FLAG_NWD = 0x100;
constexpr uint32_t CEBAM_FLAG_CMD = 0x80;
constexpr uint32_t CEBAM_FLAG_LOCK = 0x40;
constexpr uint32_t CEBAM_FLAG_UNLOCK = 0x20;
constexpr uint32_t CEBAM_FLAG_IMMEDIATE = 0x10;
constexpr uint32_t CEBAM_FLAG_NO_DOORBELL = 0x8;

// 16-byte command element.
struct cebam_command_element {
  uint32_t reg_cmd;  // register address (24 bits) | command << 24
  uint32_t data;
  uint32_t mask;
  uint32_t reserved;
};
static_assert(sizeof(cebam_command_element) == 16, "command element is 16 bytes");

void *cebam_device_init(const cebam_device_config *config, void **handle_out);
void *cebam_pipe_open(void *bam, uint32_t pipe, const cebam_pipe_config *config, void **handle_out);
int32_t cebam_pipe_set_irq_mode(void *pipe, uint32_t zero, uint32_t options);
int32_t cebam_pipe_transfer(void *pipe, uint64_t buffer_pa, uint32_t size, uint32_t flags, uint64_t user_tag);
int32_t cebam_pipe_poll(void *pipe, cebam_result *result);
void cebam_fill_command_element(cebam_command_element *list, uint32_t index, uint32_t reg, uint32_t command,
                              uint64_t data, uint32_t mask);
