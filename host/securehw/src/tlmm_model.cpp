// The TLMM pin registers of the simulated machine.
#include <vector>

#include "hostsub/securehw.h"
#include "hostsub/tlmm_model.h"

namespace securehw {
namespace {

// Models a bank of pins, each with its own 0x1000-byte page: a configuration word at offset 0 and
// a level word at offset 4. Software drives outputs through register writes, while tests set
// inputs and look at the results through the tlmm_model methods. Pins beyond the configured count
// read as 0 and ignore writes.
class tlmm_pins final : public tlmm_model, public device_model {
 public:
  tlmm_pins(uint64_t base, uint32_t n) : base_(base), cfg_(n, 0), in_(n, false), out_(n, false) {}

  uint32_t read(uint64_t pa) override {
    const uint64_t off = pa - base_;
    const uint32_t g = static_cast<uint32_t>(off / 0x1000);
    if (g >= cfg_.size()) return 0;
    if (off % 0x1000 == 0) return cfg_[g];
    // Input and output are separate bits: a high input with a low output reads 1, and driving the
    // output never changes the input bit.
    if (off % 0x1000 == 4) return (in_[g] ? 1u : 0u) | (out_[g] ? 2u : 0u);
    return 0;
  }
  void write(uint64_t pa, uint32_t value) override {
    const uint64_t off = pa - base_;
    const uint32_t g = static_cast<uint32_t>(off / 0x1000);
    if (g >= cfg_.size()) return;
    if (off % 0x1000 == 0) cfg_[g] = value & 0x3FF;  // the register's ten bits
    if (off % 0x1000 == 4) out_[g] = (value & 2u) != 0;
  }

  void set_input(uint32_t gpio, bool high) override {
    if (gpio < in_.size()) in_[gpio] = high;
  }
  uint32_t config(uint32_t gpio) const override { return gpio < cfg_.size() ? cfg_[gpio] : 0; }
  bool output(uint32_t gpio) const override { return gpio < out_.size() && out_[gpio]; }

 private:
  uint64_t base_;
  std::vector<uint32_t> cfg_;
  std::vector<bool> in_, out_;
};

}  // namespace

std::shared_ptr<tlmm_model> attach_tlmm_model(uint64_t base, uint32_t gpios) {
  auto m = std::make_shared<tlmm_pins>(base, gpios);
  // The count is widened to 64 bits first, so the window size cannot overflow.
  attach_device(base, uint64_t{gpios} * 0x1000, m);
  return m;
}

}  // namespace securehw
