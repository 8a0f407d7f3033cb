// The PMIC arbiter of the simulated machine and the PMICs on its SPMI bus.
// The arbiter's register file at 0x02000000: per channel an identity
// register (0xF800 + 4c: bits 16-19 slave id, bits 8-15 peripheral id) and
// an owner register (0xA700 + 4c: bits 0-2 owner execution environment,
// bits 16-27 slave id x 256 + peripheral id); per execution environment and
// channel a write command set (0x400000 + 0x8000c + 0x1000ee) and a read
// command set (0xC00000 + ...), each with command word (+0), status (+8)
// and data words (write +0x10/+0x14, read +0x18/+0x1C); the lookup tree
// (0xAB00 + 4n) and the mapping-mode bits (0xAF08, 0xAF14, 0xAF54). Every
// other register is plain storage.
//
// A command word (bits 27-31 opcode 0 write / 1 read, bits 4-11 register
// offset, bits 0-2 byte count - 1) runs at once against the PMIC register
// file of the channel's slave and peripheral; the offset wraps inside the
// peripheral. The status then reads 1 (done), 0x5 (done, denied) when the
// arbiter is in static mapping mode (0xAF54 bit 0) and the channel's owner
// is not the command set's execution environment, or 0x3 (done, failed)
// when no PMIC answers on the slave or the opcode does not belong to the
// command set. Before any command a status reads 1 (idle). A test can force
// one channel's status (0 = never done).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace securehw {

constexpr uint64_t kSpmiArbBase = 0x02000000;

class spmi_arb_model {
 public:
  virtual ~spmi_arb_model() = default;
  // A PMIC on slaves 2j and 2j + 1 with its identity block at 0x100-0x105 of
  // slave 2j (0x104 reads 0x51).
  virtual void add_pmic(uint32_t j, uint8_t model, uint8_t all_layer_rev, uint8_t metal_rev) = 0;
  // A PMIC register (slave 0-15, 16-bit address), without side effects.
  virtual uint8_t pmic_reg(uint32_t slave, uint16_t addr) const = 0;
  virtual void set_pmic_reg(uint32_t slave, uint16_t addr, uint8_t v) = 0;
  // Bytes the bus wrote into PMIC registers, in order: {slave, address, value}.
  struct pmic_write {
    uint32_t slave;
    uint16_t addr;
    uint8_t value;
  };
  virtual std::vector<pmic_write> pmic_writes() const = 0;
  // Arbiter registers by offset from the base.
  virtual uint32_t reg(uint32_t off) const = 0;
  virtual void set_reg(uint32_t off, uint32_t v) = 0;
  // Forces the status of one channel's command sets (both directions) of an
  // execution environment; clear_status returns to normal operation.
  virtual void force_status(uint32_t ee, uint32_t ch, uint32_t status) = 0;
  virtual void clear_status() = 0;
  // Commands received (any channel, any execution environment).
  virtual uint32_t commands() const = 0;
  // The channel the lookup tree gives for a slave and peripheral, walked
  // from node 0; -1 when the walk ends nowhere.
  virtual int32_t tree_lookup(uint32_t slave, uint32_t periph) const = 0;
};

std::shared_ptr<spmi_arb_model> attach_spmi_arb();

}  // namespace securehw
