// The fuse ROM of the simulated machine: 64-bit rows seen in a raw window
// (0x000A0000..) and an error-corrected window (0x000A4000.., the raw
// address with bit 14 set), and the fuse controller's registers between
// them (0x000A2000..). A write to the raw window blows fuses only while the
// controller's blow timer (0x000A203C) holds 0x30 and its accelerator
// (0x000A2044) 0xC90: it ORs the written bits into the raw row, never
// clears one. The corrected window shows what the ROM held at the last
// reset (attach or reset()), so blown bits appear there after a reset; a
// test can also make a corrected word differ from its raw word to model a
// corrected error. The blow status (0x000A2048) reads 0 (idle) unless a
// failure is injected; the ECC status (0x000A2090) bit 0 is set by the test
// and cleared by the kernel writing 1 to it. The configuration words at
// 0x000A6000.. stay plain registers.
#pragma once

#include <cstdint>
#include <memory>

namespace securehw {

class fuse_rom_model {
 public:
  virtual ~fuse_rom_model() = default;
  // Raw and corrected words by raw address (any 4-byte aligned address of
  // the raw window).
  virtual uint32_t raw(uint64_t raw_addr) const = 0;
  virtual uint32_t corrected(uint64_t raw_addr) const = 0;
  // Sets a word as the factory left it, in both views.
  virtual void program(uint64_t raw_addr, uint32_t value) = 0;
  // Makes the corrected view of one word differ from the raw word.
  virtual void set_corrected(uint64_t raw_addr, uint32_t value) = 0;
  // A reset: the corrected view takes the raw contents.
  virtual void reset() = 0;
  // Injected faults: the blow status reads this value (0 none); a set ECC
  // error bit.
  virtual void set_blow_status(uint32_t status) = 0;
  virtual void set_ecc_error() = 0;
  // Words written into the raw window (whether they blew anything or not).
  virtual uint32_t raw_writes() const = 0;
};

constexpr uint64_t kFuseRawBase = 0x000A0000;
constexpr uint64_t kFuseCorrectedBase = 0x000A4000;

std::shared_ptr<fuse_rom_model> attach_fuse_rom();

}  // namespace securehw
