// Access-control unit models: see hostsub/xpu_model.h.
#include "hostsub/xpu_model.h"

#include <map>
#include <mutex>

#include "hostsub/securehw.h"

namespace securehw {
namespace {

// Simulates access-control units that judge bus accesses by address range, security domain and
// VMID. Software stages a partition in registers and commits it to a group; access() then checks
// the active groups, records the first refusal and may raise an interrupt. Two summary words are
// computed on each read from the list of live units, which g_units_m guards, while each unit has
// its own lock.
constexpr uint64_t kSummaryNs = 0x1939000, kSummarySec = 0x1939400;
constexpr uint64_t kEnableNs = 0x1939040, kEnableSec = 0x1939440;
constexpr uint32_t kIrqSec = 227, kIrqNs = 228;
// The index is the block: 0 for secure accesses, 1 for non-secure and 2 for MSA.
constexpr uint32_t kErr[3] = {0x040, 0x0c0, 0x140};
constexpr uint32_t kCtl[3] = {0x000, 0x080, 0x100};

class xpu_unit final : public device_model, public xpu_model {
 public:
  explicit xpu_unit(const xpu_unit_config &c) : c_(c), commits_(c.groups, 0), armed_(c.groups, false) {}

  // The last 0x200 bytes hold the block bitmap, 4096 bits. With 16 groups the window is 0x200 +
  // 0x800 + 0x200 = 0xC00 bytes.
  uint64_t window_size() const override { return 0x200 + 0x80ull * c_.groups + 0x200; }
  uint32_t peek(uint32_t offset) override { return read(c_.base + offset); }

  uint32_t read(uint64_t pa) override {
    std::lock_guard<std::mutex> g(m_);
    const uint32_t off = static_cast<uint32_t>(pa - c_.base);
    if (off == 0x074) {
      // The group count is reported minus one, so 16 groups read as 15.
      return ((c_.groups - 1) & 0x3ff) | (c_.bitmap ? 1u << 10 : 0) | (c_.split_rw ? 1u << 11 : 0) |
             ((c_.type & 3) << 12) | ((c_.addr_lsb & 0x1f) << 16) | ((c_.addr_msb & 0x3f) << 24);
    }
    if (off == 0x078) {
      return ((c_.vmids - 1) & 0xff) | (c_.no_error_regs ? 1u << 10 : 0) | (c_.msa ? 1u << 11 : 0) |
             ((c_.err_addr_msb & 0x3f) << 24) | (c_.extended ? 1u << 30 : 0);
    }
    if (off == 0x07c) return (c_.minor & 0xfff) << 16;
    for (uint32_t b = 0; b < 3; ++b) {
      if (off == kErr[b] + 0x08 || off == kErr[b] + 0x0c) return status_[b];
    }
    if (const int n = group_of(off); n >= 0 && (off - group_base(n)) == 0x5c) return armed_[n] ? 2u : 0u;
    const auto it = regs_.find(off);
    return it == regs_.end() ? 0 : it->second;
  }

  void write(uint64_t pa, uint32_t v) override {
    std::lock_guard<std::mutex> g(m_);
    const uint32_t off = static_cast<uint32_t>(pa - c_.base);
    if (off == 0x074 || off == 0x078 || off == 0x07c) return;  // read-only
    for (uint32_t b = 0; b < 3; ++b) {
      if (off == kErr[b] + 0x08) return;
      if (off == kErr[b] + 0x0c) {
        // A written 0 bit clears that status bit; 1 bits keep it.
        status_[b] &= v;
        return;
      }
      if (off >= kErr[b] && off < kErr[b] + 0x1c) return;  // latched by the hardware only
    }
    if (const int n = group_of(off); n >= 0 && (off - group_base(n)) == 0x5c) {
      // Arming comes before the commit test, so writing 3 does both at once. A nonzero minor needs
      // the group armed, by this write or an earlier one; minor 0 commits on bit 0 alone. A commit
      // request always disarms the group.
      if ((v & 2) != 0) armed_[n] = true;
      if ((v & 1) != 0 && (c_.minor == 0 || armed_[n])) commit(static_cast<uint32_t>(n));
      if ((v & 1) != 0) armed_[n] = false;
      return;
    }
    regs_[off] = v;
  }

  bool access(const xpu_access &a) override {
    bool allowed = true;
    uint32_t block = 0;
    bool raise = false;
    {
      // The lock covers only the decision and the record; it is released before reg_read and
      // inject call out to the machine.
      std::lock_guard<std::mutex> g(m_);
      block = a.msa ? 2 : (a.ns ? 1 : 0);
      // MSA accesses have no enable of their own here; their ns flag picks which one applies.
      if ((reg(kCtl[a.ns ? 1 : 0]) & 1) == 0) return true;  // unit not enabled for this domain
      uint32_t match = 0;
      allowed = decide(a, &match);
      // Without error registers the access is still refused, but nothing is recorded and no
      // interrupt follows.
      if (!allowed && !c_.no_error_regs) {
        raise = latch(a, block, match);
      }
    }
    // Only a block's first pending error gets here, and MSA errors raise no interrupt.
    if (raise && c_.summary_bit >= 0 && block < 2) {
      const uint32_t en = reg_read(block == 0 ? kEnableSec : kEnableNs);
      if (((en >> c_.summary_bit) & 1) != 0) inject(block == 0 ? kIrqSec : kIrqNs);
    }
    return allowed;
  }

  xpu_group_state group(uint32_t n) const override {
    std::lock_guard<std::mutex> g(m_);
    const uint32_t b = group_base(n);
    return xpu_group_state{addr(b + 0x40), addr(b + 0x48), reg(b + 0x50), reg(b + 0x54), reg(b + 0x00), reg(b + 0x20)};
  }
  uint32_t commits(uint32_t n) const override {
    std::lock_guard<std::mutex> g(m_);
    return n < commits_.size() ? commits_[n] : 0;
  }
  bool error_latched(uint32_t block) const override {
    std::lock_guard<std::mutex> g(m_);
    return block < 3 && status_[block] != 0;
  }
  uint32_t summary_bits(uint32_t block) const {
    std::lock_guard<std::mutex> g(m_);
    return c_.summary_bit >= 0 && (status_[block] & 0x8000000fu) != 0 ? 1u << c_.summary_bit : 0;
  }
  const xpu_unit_config &config() const { return c_; }

 private:
  uint32_t reg(uint32_t off) const {
    const auto it = regs_.find(off);
    return it == regs_.end() ? 0 : it->second;
  }
  uint64_t mask() const {
    // Shifting a 64-bit value by 64 is undefined, hence the separate case for a top bit of 63.
    // With msb 31 and lsb 12 the mask is 0xFFFFF000.
    const uint64_t top = c_.addr_msb >= 63 ? ~uint64_t{0} : ((uint64_t{1} << (c_.addr_msb + 1)) - 1);
    return top & ~((uint64_t{1} << c_.addr_lsb) - 1);
  }
  uint64_t addr(uint32_t off) const { return ((uint64_t{reg(off + 4)} << 32) | reg(off)) & mask(); }
  static uint32_t group_base(uint32_t n) { return 0x200 + 0x80 * n; }
  int group_of(uint32_t off) const {
    if (off < 0x200) return -1;
    const uint32_t n = (off - 0x200) / 0x80;
    return n < c_.groups ? static_cast<int>(n) : -1;
  }

  // Copies six staged words into the group's active permissions, start and end. The words at 0x50
  // and 0x54 are not staged, so writes to them take effect at once. The caller holds m_.
  void commit(uint32_t n) {
    const uint32_t b = group_base(n);
    // The first revision stages non-secure partitions in the non-secure set.
    const uint32_t st = (c_.minor == 0 && (reg(b + 0x50) & 1) != 0) ? 0x088 : 0x008;
    regs_[b + 0x00] = reg(st + 0x0);
    regs_[b + 0x20] = reg(st + 0x4);
    regs_[b + 0x40] = reg(st + 0x8);
    regs_[b + 0x44] = reg(st + 0xc);
    regs_[b + 0x48] = reg(st + 0x10);
    regs_[b + 0x4c] = reg(st + 0x14);
    ++commits_[n];
  }

  // The group's verdict on a non-secure access by the given VMID.
  bool vmid_may(uint32_t b, const xpu_access &a) const {
    const uint32_t r = reg(b + 0x00), w = reg(b + 0x20);
    if (a.vmid > 31) return false;
    if (c_.bitmap) {
      // Without split permissions the read word governs writes as well.
      if (!a.write || !c_.split_rw) return ((r >> a.vmid) & 1) != 0;
      return ((w >> a.vmid) & 1) != 0;
    }
    // Here one word names a single reader and a single writer, each with a valid bit: 0x01030105
    // lets VMID 5 read and, with split permissions, VMID 3 write.
    const bool rv = (r & 0x100) != 0 && (r & 0xff) == a.vmid;
    if (!a.write || !c_.split_rw) return rv;
    return (r & 0x1000000) != 0 && ((r >> 16) & 0xff) == a.vmid;
  }

  // Every group that covers the address must agree, so where groups overlap one refusal is enough.
  // match collects the kinds of group hit, for the error record.
  bool decide(const xpu_access &a, uint32_t *match) const {
    bool ok = true;
    bool any = false;
    for (uint32_t n = 0; n < c_.groups; ++n) {
      const uint32_t b = group_base(n);
      bool hit = false;
      if (c_.type == 2) {
        const uint64_t s = addr(b + 0x40), e = addr(b + 0x48), x = a.addr & mask();
        // The end is exclusive, so equal start and end match nothing. With a 4 KB granule and a
        // range of 0x1000 to 0x3000, 0x2FFF is masked to 0x2000 and hits, while 0x3000 does not.
        hit = s <= x && x < e;
      } else if (n < c_.rg_ranges.size()) {
        // These ranges come from the configuration, not from registers, and a group without one
        // never matches.
        hit = c_.rg_ranges[n].first <= a.addr && a.addr < c_.rg_ranges[n].second;
      }
      if (!hit) continue;
      any = true;
      const bool msa_group = (reg(b + 0x54) & 1) != 0;
      if (msa_group) {
        *match |= 4;
        ok = ok && a.msa;
      } else if ((reg(b + 0x50) & 1) != 0) {
        *match |= 1;
        // Secure accesses pass a non-secure group without a VMID check.
        ok = ok && (!a.ns || vmid_may(b, a));
      } else {
        *match |= 2;
        ok = ok && !a.ns;
      }
    }
    if (!any && c_.type == 2 && a.ns) {
      // Unmapped memory: the second permission pair governs the 1 MB blocks
      // set in the group bitmap (extended units), the first pair the rest.
      const uint64_t block = a.addr >> 20;
      // Address 0x80500000 is block 2053, which is bit 5 of bitmap word 64. Blocks from 4096 up,
      // at 4 GB and beyond, use the first pair.
      const bool in_bitmap =
          c_.extended && block < 4096 && ((reg(0x200 + 0x80 * c_.groups + 4 * static_cast<uint32_t>(block / 32)) >>
                                           (block % 32)) & 1) != 0;
      const uint32_t word = reg(in_bitmap ? (a.write ? 0x0ec : 0x0e8) : (a.write ? 0x0e4 : 0x0e0));
      ok = a.vmid < 32 && ((word >> a.vmid) & 1) != 0;
    }
    return ok;
  }

  // Latches the error record; true when it is the block's first error.
  bool latch(const xpu_access &a, uint32_t block, uint32_t match) {
    const uint32_t e = kErr[block];
    // Later errors only set bit 31; the record keeps describing the first one until software
    // clears bit 1.
    if ((status_[block] & 2) != 0) {
      status_[block] |= 0x80000000u;
      return false;
    }
    status_[block] |= 2;
    regs_[e + 0x00] = static_cast<uint32_t>(a.addr);
    regs_[e + 0x04] = static_cast<uint32_t>(a.addr >> 32);
    regs_[e + 0x10] = (a.master & 0xff) | ((a.vmid & 0xff) << 16);
    // A refused non-secure write gives 0x42000040.
    regs_[e + 0x14] = (1u << 30) | (a.write ? 1u << 25 : 0) | (a.ns ? 1u << 6 : 0);
    regs_[e + 0x18] = ((match & 1) != 0 ? 1u : 0) | ((match & 2) != 0 ? 2u : 0) | ((match & 4) != 0 ? 4u : 0);
    return true;
  }

  xpu_unit_config c_;
  mutable std::mutex m_;
  std::map<uint32_t, uint32_t> regs_;
  uint32_t status_[3] = {0, 0, 0};
  std::vector<uint32_t> commits_;
  std::vector<bool> armed_;
};

std::mutex g_units_m;
// Weak pointers keep this list from prolonging a unit's life; expired entries are skipped here and
// dropped at the next attach.
std::vector<std::weak_ptr<xpu_unit>> g_units;

// The two summary status words: one bit per unit with a pending error.
class xpu_summary final : public device_model {
 public:
  explicit xpu_summary(uint32_t block) : block_(block) {}
  uint32_t read(uint64_t) override {
    // summary_bits takes the unit's lock while this one is held, so code holding a unit's lock
    // must not take g_units_m.
    std::lock_guard<std::mutex> g(g_units_m);
    uint32_t v = 0;
    for (const auto &w : g_units) {
      if (auto u = w.lock()) v |= u->summary_bits(block_);
    }
    return v;
  }
  void write(uint64_t, uint32_t) override {}

 private:
  uint32_t block_;
};

}  // namespace

std::shared_ptr<xpu_model> attach_xpu(const xpu_unit_config &cfg) {
  auto u = std::make_shared<xpu_unit>(cfg);
  {
    std::lock_guard<std::mutex> g(g_units_m);
    // Removing an earlier unit at the same base keeps its old errors out of the summary words.
    std::erase_if(g_units, [&](const std::weak_ptr<xpu_unit> &w) {
      auto x = w.lock();
      return !x || x->config().base == cfg.base;
    });
    g_units.push_back(u);
  }
  attach_device(cfg.base, u->window_size(), u);
  // Summary objects store only their block number, so a new pair on each attach loses no state.
  attach_device(kSummaryNs, 4, std::make_shared<xpu_summary>(1));
  attach_device(kSummarySec, 4, std::make_shared<xpu_summary>(0));
  return u;
}

void detach_all_xpus() {
  std::vector<uint64_t> bases;
  {
    std::lock_guard<std::mutex> g(g_units_m);
    for (const auto &w : g_units) {
      if (auto u = w.lock()) bases.push_back(u->config().base);
    }
    g_units.clear();
  }
  // The bases were gathered under the lock, and the detaching is done after its release.
  for (uint64_t b : bases) detach_device(b);
  detach_device(kSummaryNs);
  detach_device(kSummarySec);
}

}  // namespace securehw
