// A VIK serial core in SPI mode with its output wired back to its input
// (see serial_models.h).
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "hostsub/securehw.h"
#include "hostsub/serial_models.h"

namespace securehw {
namespace {

// Keeps a serial core's registers in memory: words written to the output register are logged and
// queued for reading, either echoed or replaced by all ones, and reads of the input register drain
// that queue in order. One mutex guards the queue, the log and the register map. Attaching also
// files the model by base address, which is how spi_core_sent finds its log.
class spi_loopback_model : public device_model {
 public:
  explicit spi_loopback_model(uint64_t base) : base_(base) {}

  uint32_t read(uint64_t pa) override {
    std::lock_guard<std::mutex> g(m_);
    switch (pa - base_) {
      case 0x004:
        return state_ | 4;
      case 0x214:
        return static_cast<uint32_t>(in_.size());
      case 0x218: {
        // An empty queue reads as 0, just like a queued zero word; the count at 0x214 tells them
        // apart.
        if (in_.empty()) return 0;
        const uint32_t w = in_.front();
        in_.pop_front();
        return w;
      }
      default: {
        auto it = regs_.find(pa - base_);
        return it == regs_.end() ? 0 : it->second;
      }
    }
  }

  void write(uint64_t pa, uint32_t v) override {
    std::lock_guard<std::mutex> g(m_);
    const uint64_t off = pa - base_;
    switch (off) {
      case 0x004: {
        const uint32_t s = v & 3;
        // A written 2 is stored as 0, while 0, 1 and 3 are kept.
        state_ = s == 2 ? 0 : s;
        // A core that only reads clocks out idle words: all ones come in.
        if (s == 1 && (regs_[0x000] & 0x40) != 0) {
          // The count is taken from 0x200 at this moment, so 0x000 and 0x200 must be set before
          // the state write.
          for (uint32_t i = 0; i < regs_[0x200]; ++i) in_.push_back(0xFFFFFFFFu);
        }
        break;
      }
      case 0x00C:
        state_ = 0;
        in_.clear();
        sent_.clear();
        break;
      case 0x110: {
        sent_.push_back(v);
        const bool loop = (regs_[0x300] & 0x100) != 0;
        in_.push_back(loop ? v : 0xFFFFFFFFu);
        break;
      }
      default:
        regs_[off] = v;
        break;
    }
  }

  std::vector<uint32_t> sent() {
    std::lock_guard<std::mutex> g(m_);
    return sent_;
  }

 private:
  std::mutex m_;
  uint64_t base_;
  uint32_t state_ = 0;
  std::deque<uint32_t> in_;
  std::vector<uint32_t> sent_;
  std::map<uint64_t, uint32_t> regs_;
};

std::mutex g_spi_models_m;
std::map<uint64_t, std::shared_ptr<spi_loopback_model>> g_spi_models;

}  // namespace

void attach_spi_loopback(uint64_t core_base) {
  auto m = std::make_shared<spi_loopback_model>(core_base);
  {
    std::lock_guard<std::mutex> g(g_spi_models_m);
    // Attaching again at the same base replaces the entry, so spi_core_sent then reports the new
    // model's log.
    g_spi_models[core_base] = m;
  }
  attach_device(core_base, 0x1000, m);
}

std::vector<uint32_t> spi_core_sent(uint64_t core_base) {
  std::shared_ptr<spi_loopback_model> m;
  {
    std::lock_guard<std::mutex> g(g_spi_models_m);
    auto it = g_spi_models.find(core_base);
    if (it != g_spi_models.end()) m = it->second;
  }
  return m ? m->sent() : std::vector<uint32_t>{};
}

}  // namespace securehw
