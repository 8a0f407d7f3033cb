// Bus-error reporting hardware of the simulated machine.
#include <map>
#include <utility>

#include "hostsub/buserr_model.h"
#include "hostsub/securehw.h"

namespace securehw {
namespace {

// Keeps the registers of several kinds of bus-error block in one map and plays both sides of an
// error. The override methods act as the hardware: they record a failed access and inject an
// interrupt if the matching enable bits are set. The driver's accesses arrive through berr_window
// objects, which add their kind and index and forward to read and write. There, writes to the
// clear registers take the error away again, which the pending, held and status queries then show.
class bus_errors;

// One register window forwarding to the shared state.
struct berr_window final : device_model {
  berr_window(std::shared_ptr<bus_errors> o, uint32_t k, uint32_t i) : owner(std::move(o)), kind(k), index(i) {}
  uint32_t read(uint64_t pa) override;
  void write(uint64_t pa, uint32_t value) override;
  // Shared ownership keeps the state alive as long as a window exists; bus_errors holds no pointer
  // back, so there is no cycle.
  std::shared_ptr<bus_errors> owner;
  uint32_t kind;   // 0 ABT slave, 1 ABT status words, 2 NoC, 3 BIMC block
  uint32_t index;
};

class bus_errors final : public bus_error_model {
 public:
  explicit bus_errors(const bus_error_layout &l) : l_(l) {}

  void attach_all(const std::shared_ptr<bus_errors> &self) {
    for (uint32_t i = 0; i < l_.abt_slaves.size(); ++i) {
      attach_device(l_.abt_slaves[i].base, 0x40, std::make_shared<berr_window>(self, 0, i));
    }
    if (!l_.abt_slaves.empty()) {
      // A single window spans the status words through two enable words, so l_.abt_enable must not
      // lie below l_.abt_status. With enable 0x10 above status it is 0x18 bytes long.
      attach_device(l_.abt_status, l_.abt_enable + 8 - l_.abt_status, std::make_shared<berr_window>(self, 1, 0));
    }
    for (uint32_t i = 0; i < l_.nocs.size(); ++i) {
      attach_device(l_.nocs[i].base, 0x40, std::make_shared<berr_window>(self, 2, i));
    }
    for (uint32_t i = 0; i < l_.bimc.size(); ++i) {
      attach_device(l_.bimc[i].base, 0x1000, std::make_shared<berr_window>(self, 3, i));
    }
  }

  uint32_t read(uint32_t kind, uint32_t i, uint64_t pa) {
    std::map<uint64_t, uint32_t> &r = regs_[{kind, i}];
    if (kind == 0 && pa == l_.abt_slaves[i].base) return l_.abt_version;
    if (kind == 2 && pa == l_.nocs[i].base + 4) return l_.nocs[i].revision;
    // Registers not yet written read as 0, the value operator[] gives a new entry.
    return r[pa];
  }

  void write(uint32_t kind, uint32_t i, uint64_t pa, uint32_t v) {
    std::map<uint64_t, uint32_t> &r = regs_[{kind, i}];
    if (kind == 0) {
      const uint64_t b = l_.abt_slaves[i].base;
      if (pa == b + 0x24 && (v & 1u) != 0) {
        r[b + 0x20] = 0;
        // Status bits are numbered across words: bit 37 is bit 5 of the second word.
        status_reg(l_.abt_slaves[i].status_bit) &= ~(1u << (l_.abt_slaves[i].status_bit & 31));
        return;
      }
      // Drops only the recorded details; the valid flag at 0x20 and the status bit stay until 0x24
      // is written.
      if (pa == b + 0x18 && (v & 1u) != 0) {
        for (uint64_t off : {0x28, 0x2C, 0x30, 0x34}) r[b + off] = 0;
        return;
      }
    }
    if (kind == 2) {
      const bus_error_layout::noc &n = l_.nocs[i];
      if (n.map_b && pa == n.base + 0x10) {
        if ((v & 1u) != 0) clear_noc(i);
        return;
      }
      // 0x0C also holds the error status on this map, so a write without the clear bit is dropped
      // rather than stored over it.
      if (!n.map_b && pa == n.base + 0x0C) {
        if ((v & 4u) != 0) clear_noc(i);
        return;
      }
    }
    if (kind == 3) {
      const bus_error_layout::bimc_block &b = l_.bimc[i];
      if (pa == b.base + b.clear) {
        if (v != 0) r.clear();  // status and syndrome dropped
        r[pa] = v;
        return;
      }
    }
    r[pa] = v;
  }

  void abt_timeout(uint32_t slave, uint32_t id, uint32_t addr0, uint32_t addr1, uint32_t hready,
                   uint32_t slaves) override {
    const uint64_t b = l_.abt_slaves[slave].base;
    std::map<uint64_t, uint32_t> &r = regs_[{0, slave}];
    r[b + 0x20] = 1;
    r[b + 0x28] = id;
    r[b + 0x2C] = addr0;
    r[b + 0x30] = addr1;
    r[b + 0x34] = hready;
    r[b + 0x08] = slaves;
    // Comes last so that the details are in place before the interrupt is injected.
    abt_status_only(slave);
  }

  void abt_status_only(uint32_t slave) override {
    const uint8_t bit = l_.abt_slaves[slave].status_bit;
    status_reg(bit) |= 1u << (bit & 31);
    // The enable words mirror the status layout. The status bit is latched even when disabled, and
    // enabling it later injects nothing, because write never calls inject.
    const uint32_t en = regs_[{1, 0}][l_.abt_enable + 4ull * (bit >> 5)];
    if ((en & (1u << (bit & 31))) != 0) inject(l_.abt_irq);
  }

  bool abt_pending(uint32_t slave) const override {
    const uint8_t bit = l_.abt_slaves[slave].status_bit;
    const auto it = regs_.find({1, 0});
    if (it == regs_.end()) return false;
    const auto jt = it->second.find(l_.abt_status + 4ull * (bit >> 5));
    return jt != it->second.end() && (jt->second & (1u << (bit & 31))) != 0;
  }

  void noc_error(uint32_t noc, const uint32_t errlog[7]) override {
    const bus_error_layout::noc &n = l_.nocs[noc];
    std::map<uint64_t, uint32_t> &r = regs_[{2, noc}];
    r[n.base + 0x0C] = 1;  // error valid (map B) or error status (map A)
    // Map B logs seven words from 0x14, map A six from 0x10, where errlog[6] is not used.
    const uint64_t first = n.base + (n.map_b ? 0x14 : 0x10);
    for (uint32_t k = 0; k < (n.map_b ? 7u : 6u); ++k) r[first + 4ull * k] = errlog[k];
    const uint32_t en = r[n.base + 0x08];
    if ((en & (n.map_b ? 1u : 2u)) != 0) inject(n.irq);
  }

  bool noc_held(uint32_t noc) const override {
    const auto it = regs_.find({2, noc});
    if (it == regs_.end()) return false;
    const auto jt = it->second.find(l_.nocs[noc].base + 0x0C);
    return jt != it->second.end() && jt->second != 0;
  }

  void bimc_error(uint32_t block, uint32_t status, const std::vector<std::pair<uint16_t, uint32_t>> &regs) override {
    const bus_error_layout::bimc_block &b = l_.bimc[block];
    std::map<uint64_t, uint32_t> &r = regs_[{3, block}];
    r[b.base + b.status] = status;
    for (const auto &x : regs) r[b.base + x.first] = x.second;
    if (r[b.base + b.enable] != 0) inject(l_.bimc_irq);
  }

  uint32_t bimc_status(uint32_t block) const override {
    const auto it = regs_.find({3, block});
    if (it == regs_.end()) return 0;
    const auto jt = it->second.find(l_.bimc[block].base + l_.bimc[block].status);
    return jt == it->second.end() ? 0 : jt->second;
  }

 private:
  uint32_t &status_reg(uint8_t bit) { return regs_[{1, 0}][l_.abt_status + 4ull * (bit >> 5)]; }

  void clear_noc(uint32_t i) {
    const bus_error_layout::noc &n = l_.nocs[i];
    std::map<uint64_t, uint32_t> &r = regs_[{2, i}];
    // The enable register has to survive, or the next noc_error would raise no interrupt.
    const uint32_t keep = r[n.base + 0x08];
    r.clear();
    r[n.base + 0x08] = keep;
  }

  bus_error_layout l_;
  // Outer key is kind and index, inner key the full physical address, so lookups use base plus
  // offset.
  std::map<std::pair<uint32_t, uint32_t>, std::map<uint64_t, uint32_t>> regs_;
};

uint32_t berr_window::read(uint64_t pa) { return owner->read(kind, index, pa); }
void berr_window::write(uint64_t pa, uint32_t value) { owner->write(kind, index, pa, value); }

}  // namespace

std::shared_ptr<bus_error_model> attach_bus_error_model(const bus_error_layout &layout) {
  auto m = std::make_shared<bus_errors>(layout);
  m->attach_all(m);
  return m;
}

}  // namespace securehw
