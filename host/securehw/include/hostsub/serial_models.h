// Models of two serial cores for the secure kernel's bus drivers: a VIK core
// running the I2C mini-core with one 256-byte EEPROM on its bus, and a VIK
// core running SPI whose output comes back on its input (a loopback wire).
#pragma once

#include <cstdint>
#include <vector>

namespace securehw {

// ---- I2C core with an EEPROM slave -------------------------------------------
// The core takes the tagged byte stream written to its output FIFO: 0x81
// (0x8A for an empty write) starts a transaction and the next byte is the
// address with the read bit; 0x82/0x83 announce a write chunk (0x83 ends
// with a stop) and 0x85/0x87 a read chunk, each followed by its length.
// The EEPROM takes the first byte of each write transaction as its address
// pointer and stores the following bytes from there; reads return bytes
// from the pointer. The pointer moves on with every byte and wraps at 256.
// An address other than the slave's is not acknowledged: the core stops the
// transfer and reports kI2cNack in its I2C status register.
constexpr uint32_t kI2cNack = 0x00000008;
void attach_i2c_eeprom(uint64_t core_base, uint8_t slave_address);
// The EEPROM's memory and address pointer.
std::vector<uint8_t> i2c_eeprom_contents(uint64_t core_base);
void i2c_eeprom_fill(uint64_t core_base, uint8_t value);
uint8_t i2c_eeprom_pointer(uint64_t core_base);
// A stalled bus takes nothing from the output FIFO (a slave holding the
// clock low): transfers time out.
void i2c_eeprom_stall(uint64_t core_base, bool stalled);
// The raw stream bytes the core took from its output FIFO since the last
// reset of the core.
std::vector<uint8_t> i2c_core_stream(uint64_t core_base);

// ---- SPI core with a loopback wire -----------------------------------------------
// Words written to the output FIFO come back on the input FIFO while the
// loopback bit (bit 8 of the SPI configuration register) is set; without it
// the input reads all ones (an idle line).
void attach_spi_loopback(uint64_t core_base);
// Words that went out on the wire since the last reset of the core.
std::vector<uint32_t> spi_core_sent(uint64_t core_base);

}  // namespace securehw
