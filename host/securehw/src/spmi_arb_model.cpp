// The PMIC arbiter and the PMICs on its bus on the simulated machine.
#include <array>
#include <map>
#include <mutex>

#include "hostsub/securehw.h"
#include "hostsub/spmi_arb_model.h"

namespace securehw {
namespace {

// Simulates a bus arbiter over a sparse register map in which unset registers read as 0. Writing
// register 0 of a command set runs the command at once against the byte arrays of sixteen slaves
// and leaves a result that reads back at register 8. The channel's identity and owner words, and
// the data words of a write, must therefore be in place before the command word. Tests reach the
// same state through the spmi_arb_model methods, under the same lock.
constexpr uint32_t kChannels = 256;
constexpr uint32_t kEes = 8;
// Each range holds 256 channels of 0x8000 bytes, and each channel 8 sets of 0x1000: 256 * 0x8000 =
// 0x800000.
constexpr uint32_t kWriteSets = 0x400000, kReadSets = 0xC00000, kSetsEnd = 0x1400000;
constexpr uint32_t kOwner = 0xA700, kTree = 0xAB00, kStaticMode = 0xAF54, kIdentity = 0xF800;
// The window ends after the accumulated interrupt status words.
constexpr uint64_t kWindow = 0x1A00000;
// The arbiter's own access-control unit sits in [0xE000, 0xF000) of the
// window; the arbiter answers around it.
constexpr uint32_t kHoleStart = 0xE000, kHoleEnd = 0xF000;

class spmi_arb final : public spmi_arb_model, public device_model {
 public:
  uint32_t read(uint64_t pa) override {
    std::lock_guard<std::recursive_mutex> g(m_);
    const uint32_t off = static_cast<uint32_t>(pa - kSpmiArbBase);
    if (off >= kWriteSets && off < kSetsEnd) {
      const set_addr s = decode(off);
      if (s.reg == 8) {
        // A forced status wins over the real one and, as its key has no direction bit, covers both
        // the read and the write set.
        const auto f = forced_.find(key(s.ee, s.ch));
        if (f != forced_.end()) return f->second;
        const auto st = status_.find(key(s.ee, s.ch) | (s.write ? 0x10000u : 0));
        // A set that has run no command reads 1, the same value a successful command leaves.
        return st == status_.end() ? 1u : st->second;
      }
    }
    return get(off);
  }

  void write(uint64_t pa, uint32_t value) override {
    std::lock_guard<std::recursive_mutex> g(m_);
    const uint32_t off = static_cast<uint32_t>(pa - kSpmiArbBase);
    if (off >= kWriteSets && off < kSetsEnd) {
      const set_addr s = decode(off);
      if (s.reg == 0) {
        regs_[off] = value;
        run(s, value);
        return;
      }
      if (s.reg == 8) return;  // status is read-only
    }
    regs_[off] = value;
  }

  void add_pmic(uint32_t j, uint8_t model, uint8_t all_layer_rev, uint8_t metal_rev) override {
    std::lock_guard<std::recursive_mutex> g(m_);
    // Each PMIC takes two slave numbers: j = 1 gives slaves 2 and 3, with the identity bytes on
    // the even one. j must be below 8 to fit the arrays.
    const uint32_t s = 2 * j;
    present_[s] = present_[s + 1] = true;
    pmic_[s][0x104] = 0x51;
    pmic_[s][0x105] = model;
    pmic_[s][0x103] = all_layer_rev;
    pmic_[s][0x102] = metal_rev;
  }
  uint8_t pmic_reg(uint32_t slave, uint16_t addr) const override {
    std::lock_guard<std::recursive_mutex> g(m_);
    return slave < 16 ? pmic_[slave][addr] : 0;
  }
  void set_pmic_reg(uint32_t slave, uint16_t addr, uint8_t v) override {
    std::lock_guard<std::recursive_mutex> g(m_);
    if (slave < 16) pmic_[slave][addr] = v;
  }
  std::vector<pmic_write> pmic_writes() const override {
    std::lock_guard<std::recursive_mutex> g(m_);
    return writes_;
  }
  uint32_t reg(uint32_t off) const override {
    std::lock_guard<std::recursive_mutex> g(m_);
    return get(off);
  }
  void set_reg(uint32_t off, uint32_t v) override {
    std::lock_guard<std::recursive_mutex> g(m_);
    regs_[off] = v;
  }
  void force_status(uint32_t ee, uint32_t ch, uint32_t status) override {
    std::lock_guard<std::recursive_mutex> g(m_);
    // Only the status that is read back changes; commands on the channel still run and still alter
    // PMIC registers.
    forced_[key(ee, ch)] = status;
  }
  void clear_status() override {
    std::lock_guard<std::recursive_mutex> g(m_);
    forced_.clear();
  }
  uint32_t commands() const override {
    std::lock_guard<std::recursive_mutex> g(m_);
    return commands_;
  }

  // Walks the tree from node 0, testing one bit of the slave and peripheral number per node. Slave
  // 2, peripheral 0x40 gives 0x240; a node that tests bit 9 finds 1 and takes its low byte, which
  // is the result if bit 8 is clear and the next node otherwise. An unset tree yields 0, not -1.
  int32_t tree_lookup(uint32_t slave, uint32_t periph) const override {
    std::lock_guard<std::recursive_mutex> g(m_);
    const uint32_t ppid = ((slave & 0xF) << 8) | (periph & 0xFF);
    uint32_t n = 0;
    // Node numbers have eight bits, so a walk still going after 256 nodes is in a loop.
    for (uint32_t steps = 0; steps < 256; ++steps) {
      const uint32_t node = get(kTree + 4 * n);
      const uint32_t bit = (node >> 18) & 0xF;
      const bool one = ((ppid >> bit) & 1) != 0;
      const uint32_t branch = one ? (node & 0xFF) : ((node >> 9) & 0xFF);
      const bool further = one ? ((node >> 8) & 1) != 0 : ((node >> 17) & 1) != 0;
      if (!further) return static_cast<int32_t>(branch);
      n = branch;
    }
    return -1;
  }

 private:
  struct set_addr {
    bool write;
    uint32_t ee, ch, reg;
  };
  static set_addr decode(uint32_t off) {
    const bool write = off < kReadSets;
    const uint32_t rel = off - (write ? kWriteSets : kReadSets);
    // For example, 0x409010 is 0x9010 into the write sets: channel 1, ee 1, register 0x10.
    return {write, (rel % 0x8000) / 0x1000, rel / 0x8000, rel % 0x1000};
  }
  static uint32_t key(uint32_t ee, uint32_t ch) { return (ee << 8) | ch; }
  uint32_t get(uint32_t off) const {
    const auto it = regs_.find(off);
    return it == regs_.end() ? 0 : it->second;
  }

  // One command word on a channel's command set.
  void run(const set_addr &s, uint32_t word) {
    ++commands_;
    // Bit 16 lies above every ee and channel bit of the key, so the read and write sets keep
    // separate results.
    uint32_t &status = status_[key(s.ee, s.ch) | (s.write ? 0x10000u : 0)];
    const uint32_t base = (s.write ? kWriteSets : kReadSets) + 0x8000 * s.ch + 0x1000 * s.ee;
    const uint32_t opcode = word >> 27;
    if (s.ee >= kEes || s.ch >= kChannels || opcode != (s.write ? 0u : 1u)) {
      status = 0x3;
      return;
    }
    const bool static_mode = (get(kStaticMode) & 1) != 0;
    // Ownership matters only in static mode; otherwise any ee may use the channel.
    if (static_mode && (get(kOwner + 4 * s.ch) & 7) != s.ee) {
      status = 0x5;
      return;
    }
    // An identity word of 0x00024000 selects slave 2, peripheral 0x40.
    const uint32_t id = get(kIdentity + 4 * s.ch);
    const uint32_t slave = (id >> 16) & 0xF, periph = (id >> 8) & 0xFF;
    if (!present_[slave]) {
      status = 0x3;
      return;
    }
    // The length field holds the count minus one: word 0x08001043 is a read of 4 bytes from offset
    // 0x04.
    const uint32_t offset = (word >> 4) & 0xFF, count = (word & 7) + 1;
    uint8_t data[8] = {};
    if (s.write) {
      const uint32_t w[2] = {get(base + 0x10), get(base + 0x14)};
      for (uint32_t i = 0; i < 8; ++i) data[i] = static_cast<uint8_t>(w[i / 4] >> (8 * (i % 4)));
      for (uint32_t i = 0; i < count; ++i) {
        // The offset wraps inside the peripheral: 4 bytes from 0xFE go to 0xFE, 0xFF, 0x00 and
        // 0x01.
        const uint16_t a = static_cast<uint16_t>((periph << 8) | ((offset + i) & 0xFF));
        pmic_[slave][a] = data[i];
        writes_.push_back({slave, a, data[i]});
      }
    } else {
      for (uint32_t i = 0; i < count; ++i) {
        data[i] = pmic_[slave][static_cast<uint16_t>((periph << 8) | ((offset + i) & 0xFF))];
      }
      // Bytes are packed lowest first, and those past the count stay zero, so both data words are
      // overwritten on every read.
      uint32_t w[2] = {0, 0};
      for (uint32_t i = 0; i < 8; ++i) w[i / 4] |= static_cast<uint32_t>(data[i]) << (8 * (i % 4));
      regs_[base + 0x18] = w[0];
      regs_[base + 0x1C] = w[1];
    }
    status = 0x1;
  }

  mutable std::recursive_mutex m_;
  std::map<uint32_t, uint32_t> regs_;
  std::map<uint32_t, uint32_t> status_, forced_;
  std::array<bool, 16> present_{};
  // This is 1 MB inside the object, so create it on the heap, as attach_spmi_arb does.
  std::array<std::array<uint8_t, 65536>, 16> pmic_{};
  std::vector<pmic_write> writes_;
  uint32_t commands_ = 0;
};

}  // namespace

std::shared_ptr<spmi_arb_model> attach_spmi_arb() {
  auto a = std::make_shared<spmi_arb>();
  // Both ranges share one object, and offsets are counted from kSpmiArbBase in each, so the hole
  // does not shift the registers above it.
  attach_device(kSpmiArbBase, kHoleStart, a);
  attach_device(kSpmiArbBase + kHoleEnd, kWindow - kHoleEnd, a);
  return a;
}

}  // namespace securehw
