// The pin registers of the top-level mode multiplexer on the simulated
// machine: per GPIO a configuration register at base + g x 0x1000 and an
// input/output register 4 bytes on, whose bit 0 is the level on the pin
// (set by the test) and bit 1 the output the kernel drives.
#pragma once

#include <cstdint>
#include <memory>

namespace securehw {

class tlmm_model {
 public:
  virtual ~tlmm_model() = default;
  virtual void set_input(uint32_t gpio, bool high) = 0;
  virtual uint32_t config(uint32_t gpio) const = 0;
  virtual bool output(uint32_t gpio) const = 0;
};

std::shared_ptr<tlmm_model> attach_tlmm_model(uint64_t base, uint32_t gpios);

}  // namespace securehw
