// The BAM descriptor engine of the simulated machine.
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "hostsub/bam_model.h"
#include "hostsub/securehw.h"

namespace securehw {
namespace {

// Moves data between descriptor rings in simulated memory and either an attached peripheral or a
// built-in loopback queue per pipe pair. A write to a pipe's 0x818 register calls run, which
// consumes descriptors inside that same write, so the ring setup has to be stored beforehand. A
// consumer pipe feeds the queue or peripheral and then runs its partner, which fills producer
// buffers in turn. Failures latch in the pipe until a reset, and raise decides whether a status
// reaches the interrupt line. The test controls work on the same state.
class bam_engine final : public bam_model, public device_model {
 public:
  explicit bam_engine(const bam_model_config &c) : cfg_(c) {}

  // ---- Register window ----------------------------------------------------------
  uint32_t read(uint64_t pa) override {
    const uint32_t off = static_cast<uint32_t>(pa - cfg_.base);
    if (off == 0x1000) return cfg_.revision & 0xFF;
    if (off == 0x1008) return (cfg_.pipes & 0xFF) | (cfg_.addr36 ? (1u << 14) : 0u);
    if (off == 0x0014) return bam_status_;
    if (off >= 0x3000 && off < 0x7000 && (off & 0xFFF) == 0x00C) {
      return (reg(0) & 2u) != 0 ? 0x80000000u : 0u;
    }
    if (off >= 0x13000) {
      // Pipe registers sit in 0x1000-byte strides from 0x13000: offset 0x14818 gives p = 1 and r =
      // 0x818.
      const uint32_t p = (off - 0x13000) / 0x1000, r = (off - 0x13000) % 0x1000;
      if (p < kMaxPipes) {
        pipe_state &s = pipe_[p];
        if (r == 0x800) return s.hw_offset;
        if (r == 0x010) return s.irq_status;
        if (r == 0x028) return s.error || stalled_ ? (1u << 17) : 0u;
        // Only the value read back loses bit 1. The stored register keeps it, so run still treats
        // the pipe as enabled. The countdown is shared by all pipes.
        if (r == 0x000 && drop_enable_ > 0) {
          --drop_enable_;
          return preg(p, 0x000) & ~2u;
        }
      }
    }
    return reg(off);
  }

  void write(uint64_t pa, uint32_t value) override {
    const uint32_t off = static_cast<uint32_t>(pa - cfg_.base);
    regs_[off] = value;
    if (off == 0x0000 && (value & 1u) != 0) {
      // A global reset clears per-pipe state and queued bytes but keeps the stored registers,
      // bam_status_ and the processed counts. It does not count as a pipe reset.
      for (uint32_t p = 0; p < kMaxPipes; ++p) reset_pipe(p, false);
      queues_.clear();
      return;
    }
    if (off == 0x0018) {
      bam_status_ &= ~value;
      return;
    }
    if (off < 0x13000) return;
    const uint32_t p = (off - 0x13000) / 0x1000, r = (off - 0x13000) % 0x1000;
    if (p >= kMaxPipes) return;
    if (r == 0x004 && (value & 1u) != 0) reset_pipe(p, true);
    if (r == 0x014) pipe_[p].irq_status &= ~value;
    if (r == 0x818) run(p);
  }

  // ---- Test controls --------------------------------------------------------------
  std::vector<std::pair<uint32_t, uint32_t>> command_writes() const override { return commands_; }
  uint32_t peripheral_reg(uint32_t addr) const override {
    const auto it = periph_.find(addr);
    return it == periph_.end() ? 0 : it->second;
  }
  void set_peripheral_reg(uint32_t addr, uint32_t value) override { periph_[addr] = value; }
  uint32_t queued(uint32_t pair) const override {
    const auto it = queues_.find(pair);
    return it == queues_.end() ? 0 : static_cast<uint32_t>(it->second.size());
  }
  // Holding affects only the loopback path, since run checks hold_ just there. Releasing reruns
  // every pipe, so waiting descriptors are picked up without a new 0x818 write.
  void hold_producers(bool hold) override {
    hold_ = hold;
    if (!hold) {
      for (uint32_t p = 0; p < kMaxPipes; ++p) run(p);
    }
  }
  uint32_t processed(uint32_t pipe) const override { return pipe < kMaxPipes ? pipe_[pipe].processed : 0; }
  bool pipe_error(uint32_t pipe) const override { return pipe < kMaxPipes && pipe_[pipe].error; }
  uint32_t resets(uint32_t pipe) const override { return pipe < kMaxPipes ? pipe_[pipe].resets : 0; }
  void set_peripheral(std::shared_ptr<bam_peripheral> p) override { periph_dev_ = std::move(p); }
  void drop_pipe_enable(uint32_t n) override { drop_enable_ = n; }
  void stall_pipes(bool on) override { stalled_ = on; }

 private:
  static constexpr uint32_t kMaxPipes = 44;  // pipe registers that fit the window
  struct pipe_state {
    uint32_t hw_offset = 0;
    uint32_t irq_status = 0;
    bool error = false;
    uint32_t processed = 0;
    uint32_t resets = 0;
  };

  uint32_t reg(uint32_t off) const {
    const auto it = regs_.find(off);
    return it == regs_.end() ? 0 : it->second;
  }
  uint32_t preg(uint32_t p, uint32_t r) const { return reg(0x13000 + 0x1000 * p + r); }

  // Returns the ring position to zero and lifts the latched error, which lets run work on the pipe
  // again. processed survives.
  void reset_pipe(uint32_t p, bool count) {
    pipe_state &s = pipe_[p];
    s.hw_offset = 0;
    s.irq_status = 0;
    s.error = false;
    if (count) ++s.resets;
  }

  // Injects when a status bit is also enabled, in the pipe's mask at 0x018 or the global one at
  // 0x001C. run calls this after each consumed descriptor, so a bit not yet cleared injects again.
  void raise(uint32_t p) {
    if (cfg_.irq == 0) return;
    const bool pipe_irq = (pipe_[p].irq_status & preg(p, 0x018)) != 0;
    const bool bam_irq = (bam_status_ & reg(0x001C)) != 0;
    if (pipe_irq || bam_irq) inject(cfg_.irq);
  }

  // hw_offset is left on the failing descriptor, and run returns at once for this pipe until
  // reset_pipe clears the error.
  void fail(uint32_t p) {
    pipe_[p].error = true;
    pipe_[p].irq_status |= 0x10;  // pipe error
    bam_status_ |= 0x2;           // error on a pipe
    raise(p);
  }

  // With addr36, w0 = 0x80001000 and hi = 1 give 0x180001000; without it the high bits are
  // ignored.
  uint64_t addr_of(uint32_t w0, uint32_t hi) const {
    return uint64_t{w0} | (cfg_.addr36 ? (uint64_t{hi & 0xF} << 32) : 0);
  }

  // Runs a command-element list; false when it cannot be carried out.
  bool run_commands(uint32_t p, uint64_t list, uint32_t len, uint32_t desc_flags) {
    if (len % 16 != 0) return false;
    const uint8_t *els = phys(list, len);
    if (els == nullptr) return false;
    if (periph_dev_ != nullptr) periph_dev_->begin_commands(p, desc_flags);
    for (uint32_t i = 0; i < len; i += 16) {
      uint32_t w[4];
      std::memcpy(w, els + i, 16);
      const uint32_t addr = w[0] & 0xFFFFFF, cmd = w[0] >> 24;
      if (periph_dev_ != nullptr && cmd == 0) {
        periph_dev_->write_reg(addr, w[1], w[2]);
      } else if (cmd == 0) {
        // Only masked bits change: old 0xFF00, value 0xAB and mask 0xFF give 0xFFAB.
        // command_writes reports this merged result, and with a peripheral attached nothing is
        // recorded.
        const uint32_t v = (peripheral_reg(addr) & ~w[2]) | (w[1] & w[2]);
        periph_[addr] = v;
        commands_.emplace_back(addr, v);
      } else {
        uint8_t *dst = phys(uint64_t{w[1]} | (uint64_t{w[2] & 0xF} << 32), 4);
        if (dst == nullptr) return false;
        const uint32_t v = periph_dev_ != nullptr ? periph_dev_->read_reg(addr) : peripheral_reg(addr);
        std::memcpy(dst, &v, 4);
      }
    }
    if (periph_dev_ != nullptr) periph_dev_->end_commands(p, desc_flags);
    return true;
  }

  // Consumes descriptors from the hardware offset up to the write offset.
  void run(uint32_t p) {
    pipe_state &s = pipe_[p];
    if (s.error || (preg(p, 0x000) & 2u) == 0 || (reg(0) & 2u) == 0) return;
    const uint64_t ring = addr_of(preg(p, 0x81C), preg(p, 0x914));
    const uint32_t size = preg(p, 0x820) & 0xFFFF;
    const uint32_t write = preg(p, 0x818) & 0xFFFF;
    // The loop moves in steps of 8 and wraps only on equality with size, so a misaligned or
    // out-of-range write offset would never be reached.
    if (size == 0 || size % 8 != 0 || write >= size || write % 8 != 0) {
      fail(p);
      return;
    }
    const bool producer = (preg(p, 0x000) & 0x8u) != 0;
    bool moved = false;
    while (s.hw_offset != write) {
      const uint8_t *d = phys(ring + s.hw_offset, 8);
      if (d == nullptr) {
        fail(p);
        return;
      }
      uint32_t w0 = 0, w1 = 0;
      std::memcpy(&w0, d, 4);
      std::memcpy(&w1, d + 4, 4);
      // w1 packs length, high address bits and flags: 0x08010020 is a command descriptor of 0x20
      // bytes, two elements, with address bits 32 to 35 equal to 1.
      const uint64_t buf = addr_of(w0, w1 >> 16);
      const uint32_t len = w1 & 0xFFFF;
      // Pipes 2n and 2n + 1 share one queue, so 4 and 5 both use queue 2.
      std::deque<uint8_t> &q = queues_[p / 2];
      if ((w1 & (1u << 27)) != 0) {
        if (!run_commands(p, buf, len, w1 >> 24)) {
          fail(p);
          return;
        }
      } else if (!producer) {
        const uint8_t *src = phys(buf, len);
        if (src == nullptr && len != 0) {
          fail(p);
          return;
        }
        if (periph_dev_ != nullptr) {
          periph_dev_->consume(p, src, len, w1 >> 24);
        } else {
          q.insert(q.end(), src, src + len);
        }
      } else if (periph_dev_ != nullptr) {
        uint8_t *dst = phys(buf, len);
        if (dst == nullptr && len != 0) {
          fail(p);
          return;
        }
        // Leaving the loop keeps hw_offset in place, so a later run offers the same descriptor
        // again.
        if (!periph_dev_->produce(p, dst, len)) break;  // waits for output
      } else {
        // A descriptor is filled whole or not at all: 40 queued bytes do not start a 64-byte one.
        if (hold_ || q.size() < len) break;  // waits for data
        uint8_t *dst = phys(buf, len);
        if (dst == nullptr && len != 0) {
          fail(p);
          return;
        }
        for (uint32_t i = 0; i < len; ++i) {
          dst[i] = q.front();
          q.pop_front();
        }
      }
      s.hw_offset = s.hw_offset + 8 == size ? 0 : s.hw_offset + 8;
      ++s.processed;
      moved = true;
      if ((w1 & (1u << 31)) != 0) s.irq_status |= 0x1;   // descriptor with the interrupt flag
      if ((w1 & (1u << 30)) != 0) s.irq_status |= 0x20;  // end of transfer
      raise(p);
    }
    // Data that a consumer brought in may complete the partner producer.
    if (moved && !producer && (p ^ 1u) < kMaxPipes) run(p ^ 1u);
  }

  bam_model_config cfg_;
  std::map<uint32_t, uint32_t> regs_;
  pipe_state pipe_[kMaxPipes];
  uint32_t bam_status_ = 0;
  std::map<uint32_t, std::deque<uint8_t>> queues_;
  // Command elements use this register file and the log below only while no peripheral is
  // attached.
  std::map<uint32_t, uint32_t> periph_;
  std::vector<std::pair<uint32_t, uint32_t>> commands_;
  bool hold_ = false;
  std::shared_ptr<bam_peripheral> periph_dev_;
  uint32_t drop_enable_ = 0;
  bool stalled_ = false;
};

}  // namespace

std::shared_ptr<bam_model> attach_bam_model(const bam_model_config &cfg) {
  auto m = std::make_shared<bam_engine>(cfg);
  attach_device(cfg.base, cfg.window, m);
  return m;
}

}  // namespace securehw
