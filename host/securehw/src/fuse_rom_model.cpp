// The fuse ROM and its controller on the simulated machine.
#include <map>
#include <mutex>

#include "hostsub/fuse_rom_model.h"
#include "hostsub/securehw.h"

namespace securehw {
namespace {

constexpr uint64_t kWindowSize = 0x6000;
constexpr uint64_t kBlowTimer = 0x000A203C;
constexpr uint64_t kAccelerator = 0x000A2044;
constexpr uint64_t kBlowStatus = 0x000A2048;
constexpr uint64_t kEccStatus = 0x000A2090;

class fuse_rom final : public fuse_rom_model, public device_model {
 public:
  uint32_t read(uint64_t pa) override {
    std::lock_guard<std::recursive_mutex> g(m_);
    // corrected_ is keyed by raw addresses, so an address in the corrected window is shifted back
    // before the lookup.
    if (pa >= kFuseCorrectedBase) return get(corrected_, pa - kFuseCorrectedBase + kFuseRawBase);
    if (pa < 0x000A2000) return get(raw_, pa);
    if (pa == kBlowStatus) return blow_status_;
    if (pa == kEccStatus) return ecc_ ? 1u : 0u;
    return get(ctl_, pa);
  }

  void write(uint64_t pa, uint32_t value) override {
    std::lock_guard<std::recursive_mutex> g(m_);
    if (pa >= kFuseCorrectedBase) return;  // read-only copy
    if (pa < 0x000A2000) {
      // The count goes up even when the blow below is refused.
      ++writes_;
      // The timer and the accelerator must already hold these values and the blow status must be
      // 0, or the fuse stays unchanged.
      if (get(ctl_, kBlowTimer) == 0x30 && get(ctl_, kAccelerator) == 0xC90 && blow_status_ == 0) {
        // A blow can only turn bits from 0 to 1: writing 0x2 over 0x5 leaves 0x7. The corrected
        // copy does not follow until reset().
        raw_[pa] = get(raw_, pa) | value;
      }
      return;
    }
    if (pa == kEccStatus) {
      if ((value & 1) != 0) ecc_ = false;
      return;
    }
    ctl_[pa] = value;
  }

  uint32_t raw(uint64_t a) const override {
    std::lock_guard<std::recursive_mutex> g(m_);
    return get(raw_, a);
  }
  uint32_t corrected(uint64_t a) const override {
    std::lock_guard<std::recursive_mutex> g(m_);
    return get(corrected_, a);
  }
  // Sets both copies directly, without the blow conditions or the write count, and unlike a blow
  // it can clear bits.
  void program(uint64_t a, uint32_t v) override {
    std::lock_guard<std::recursive_mutex> g(m_);
    raw_[a] = v;
    corrected_[a] = v;
  }
  void set_corrected(uint64_t a, uint32_t v) override {
    std::lock_guard<std::recursive_mutex> g(m_);
    corrected_[a] = v;
  }
  // Reloads the corrected copy from the raw one, which also drops whatever set_corrected() had put
  // there.
  void reset() override {
    std::lock_guard<std::recursive_mutex> g(m_);
    corrected_ = raw_;
  }
  void set_blow_status(uint32_t s) override {
    std::lock_guard<std::recursive_mutex> g(m_);
    blow_status_ = s & 3;
  }
  void set_ecc_error() override {
    std::lock_guard<std::recursive_mutex> g(m_);
    ecc_ = true;
  }
  uint32_t raw_writes() const override {
    std::lock_guard<std::recursive_mutex> g(m_);
    return writes_;
  }

 private:
  // An address that was never stored reads as 0, and the lookup does not add it to the map.
  static uint32_t get(const std::map<uint64_t, uint32_t> &m, uint64_t a) {
    const auto it = m.find(a);
    return it == m.end() ? 0 : it->second;
  }

  mutable std::recursive_mutex m_;
  std::map<uint64_t, uint32_t> raw_, corrected_, ctl_;
  uint32_t blow_status_ = 0;
  bool ecc_ = false;
  uint32_t writes_ = 0;
};

}  // namespace

// The returned handle and the attached device are one object, so what a test changes through the
// handle shows in the next register read.
std::shared_ptr<fuse_rom_model> attach_fuse_rom() {
  auto f = std::make_shared<fuse_rom>();
  attach_device(kFuseRawBase, kWindowSize, f);
  return f;
}

}  // namespace securehw
