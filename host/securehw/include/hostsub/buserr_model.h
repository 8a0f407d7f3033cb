// The bus-error reporting hardware of the simulated machine: AHB timeout
// slaves with their shared status and enable words, network-on-chip error
// loggers (both register maps) and the DDR interconnect's error blocks. A
// test raises an error; the model latches its syndrome registers and raises
// the source's interrupt when the kernel enabled it; the kernel's clear
// writes drop the error again.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace securehw {

struct bus_error_layout {
  struct abt_slave {
    uint64_t base;
    uint8_t status_bit;
  };
  std::vector<abt_slave> abt_slaves;
  uint64_t abt_status = 0x0194D020;
  uint64_t abt_enable = 0x0194D040;
  uint32_t abt_irq = 229;
  uint32_t abt_version = 0x10000000;

  struct noc {
    uint64_t base;
    uint32_t irq;
    uint32_t revision;
    bool map_b;
  };
  std::vector<noc> nocs;

  struct bimc_block {
    uint64_t base;
    uint16_t status, clear, enable;
  };
  std::vector<bimc_block> bimc;
  uint32_t bimc_irq = 211;
};

class bus_error_model {
 public:
  virtual ~bus_error_model() = default;
  // An AHB slave times out: syndrome registers and its status bit.
  virtual void abt_timeout(uint32_t slave, uint32_t id, uint32_t addr0, uint32_t addr1, uint32_t hready,
                           uint32_t slaves) = 0;
  // Only the shared status bit, with the slave's own status clear.
  virtual void abt_status_only(uint32_t slave) = 0;
  virtual bool abt_pending(uint32_t slave) const = 0;
  // A NoC error with ERRLOG0-6.
  virtual void noc_error(uint32_t noc, const uint32_t errlog[7]) = 0;
  virtual bool noc_held(uint32_t noc) const = 0;
  // A BIMC block reports a status with further syndrome registers {offset, value}.
  virtual void bimc_error(uint32_t block, uint32_t status, const std::vector<std::pair<uint16_t, uint32_t>> &regs) = 0;
  virtual uint32_t bimc_status(uint32_t block) const = 0;
};

std::shared_ptr<bus_error_model> attach_bus_error_model(const bus_error_layout &layout);

}  // namespace securehw
