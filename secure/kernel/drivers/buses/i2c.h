// I2C driver: a VIK serial core as an I2C master speaking the core's tagged
// protocol through its output and input FIFOs, serviced by polling.
#pragma once

#include <cstdint>

struct i2c_buffer {
  uint64_t address;  // the kernel's address of the bytes
  uint32_t length;
};

struct i2c_transfer_desc {
  const i2c_buffer *buffers;  // walked in order
  uint32_t length;            // data bytes of this descriptor
  uint32_t address;           // 7-bit slave address
  uint32_t direction;         // 1 write, 0 read
  uint32_t option;            // writes: 1 or 2 = no stop after it (a repeated start follows)
};

struct i2c_batch {
  const i2c_transfer_desc *descs;
  uint32_t count;
};

struct i2c_bus_config {
  uint32_t freq_khz;
  uint32_t byte_time_us;
};

struct i2c_result {
  uint32_t status;
  uint32_t written;
  uint32_t read;
};

// Status codes of the driver.
constexpr uint32_t I2C_E_TIMEOUT = 0x20000000;
constexpr uint32_t I2C_E_NOT_POWERED = 0x30000105;
constexpr uint32_t I2C_E_NULL_CONTEXT = 0x30000109;
constexpr uint32_t I2C_E_NULL_DESC = 0x3000010a;
constexpr uint32_t I2C_E_NULL_BATCH = 0x3000010c;
constexpr uint32_t I2C_E_NULL_RESULT = 0x3000010e;
constexpr uint32_t I2C_E_DIRECTION = 0x30000112;
constexpr uint32_t I2C_E_OUT_TOO_LONG = 0x30000116;
constexpr uint32_t I2C_E_IN_TOO_LONG = 0x30000117;
constexpr uint32_t I2C_E_FREQ_ZERO = 0x30000118;
constexpr uint32_t I2C_E_DIVIDER = 0x30000119;
// The core is not held by the secure world (see blsp_owner.h); also a
// descriptor whose buffers do not hold its length.
constexpr uint32_t I2C_E_NOT_OWNED = 0x3000011a;
constexpr uint32_t I2C_E_BUFFERS = 0x3000011b;

struct i2c_context;

uint32_t i2c_open(uint32_t bus_id, i2c_context **out);
uint32_t i2c_set_power(i2c_context *ctx, uint32_t state);
uint32_t i2c_batch_transfer(i2c_context *ctx, const i2c_batch *batch, const i2c_bus_config *cfg, i2c_result *res);
uint32_t i2c_transfer(i2c_context *ctx, const i2c_transfer_desc *desc, const i2c_bus_config *cfg, uint32_t *count);
uint32_t i2c_close(i2c_context *ctx);
// The serial core a context drives (its bus index).
uint32_t i2c_core_of(const i2c_context *ctx);
