/*
 * Simulates the registers of an SMMU and of several VMIDMT instances in sparse maps, so a register
 * that was never set reads as 0. In both models, read and write take physical addresses and
 * imitate device behaviour such as read-only and restore registers. The reg and set_reg calls take
 * offsets instead, and set_reg stores its value directly, so a caller can prepare state that a
 * device write could not produce. The SMMU model also counts writes and TLB invalidations for
 * later queries.
 */
#include "hostsub/smmu_model.h"

namespace securehw {

namespace {
constexpr uint32_t kSmmuModelIdr0 = 0x020, kSmmuModelIdr1 = 0x024;
}  // namespace

smmu_model::smmu_model(uint64_t base, uint32_t smrs, uint32_t banks, uint32_t page_index_bits)
    : base_(base), banks_(banks) {
  // Security extensions, stream matching, `smrs` stream-match registers.
  regs_[kSmmuModelIdr0] = 0x80000000u | (1u << 27) | (smrs & 0xFF);
  // bank_base reads this page-index field back, so it decides where the context banks start.
  regs_[kSmmuModelIdr1] = ((page_index_bits & 7) << 28) | (banks & 0xFF);
}

// A page-index field of n makes the global space 2^(n+1) pages long, and the banks follow it
// 0x1000 apart. With 4 KiB pages and n = 3 that space is 0x1000 << 4 = 0x10000 bytes, so bank 2
// starts at base + 0x12000. Changing the stored ID register through set_reg moves the banks.
uint64_t smmu_model::bank_base(uint32_t bank) const {
  const uint32_t idr1 = regs_.count(kSmmuModelIdr1) != 0 ? regs_.at(kSmmuModelIdr1) : 0;
  const uint64_t page = (idr1 & 0x80000000u) != 0 ? 0x10000 : 0x1000;
  return base_ + (page << (((idr1 >> 28) & 7) + 1)) + 0x1000ull * bank;
}

uint64_t smmu_model::size() const { return bank_base(banks_) - base_; }

uint32_t smmu_model::read(uint64_t pa) {
  std::lock_guard<std::recursive_mutex> g(m_);
  const uint32_t off = static_cast<uint32_t>(pa - base_);
  // TLB synchronisation completes at once.
  if (off == 0x074 || off == 0x474) return 0;
  if (pa >= bank_base(0) && ((pa - bank_base(0)) & 0xFFF) == 0x7F4) return 0;
  auto it = regs_.find(off);
  return it == regs_.end() ? 0 : it->second;
}

void smmu_model::write(uint64_t pa, uint32_t value) {
  std::lock_guard<std::recursive_mutex> g(m_);
  const uint32_t off = static_cast<uint32_t>(pa - base_);
  // Counted before the cases below, under the offset actually written, so ignored and redirected
  // writes count too.
  ++writes_[off];
  if (off == kSmmuModelIdr0 || off == kSmmuModelIdr1) return;  // read-only
  // A restore write lands in the status register at 0x048; nothing is stored at 0x04C itself.
  if (off == 0x04C) {
    regs_[0x048] = value;
    return;
  }
  if (off == 0x44C) {
    regs_[0x448] = value;
    return;
  }
  // Invalidations only raise a counter; the written value is dropped.
  if (off == 0x060 || off == 0x064 || off == 0x460) {
    ++global_tlbi_;
    return;
  }
  if (pa >= bank_base(0) && pa < bank_base(banks_)) {
    const uint32_t bank = static_cast<uint32_t>((pa - bank_base(0)) / 0x1000);
    const uint32_t boff = static_cast<uint32_t>((pa - bank_base(0)) & 0xFFF);
    if (boff == 0x05C) {
      // With a 0x10000-byte global space, a write to 0x1105C in bank 1 is stored at 0x11058.
      regs_[static_cast<uint32_t>(bank_base(bank) - base_) + 0x058] = value;
      return;
    }
    if (boff == 0x618) {
      ++bank_tlbi_[bank];
      return;
    }
  }
  regs_[off] = value;
}

uint32_t smmu_model::reg(uint32_t offset) {
  std::lock_guard<std::recursive_mutex> g(m_);
  auto it = regs_.find(offset);
  return it == regs_.end() ? 0 : it->second;
}
// Unlike write, this can change the ID registers, and it triggers no count, restore or
// invalidation.
void smmu_model::set_reg(uint32_t offset, uint32_t value) {
  std::lock_guard<std::recursive_mutex> g(m_);
  regs_[offset] = value;
}
uint32_t smmu_model::bank_reg(uint32_t bank, uint32_t offset) {
  return reg(static_cast<uint32_t>(bank_base(bank) - base_) + offset);
}
void smmu_model::set_bank_reg(uint32_t bank, uint32_t offset, uint32_t value) {
  set_reg(static_cast<uint32_t>(bank_base(bank) - base_) + offset, value);
}
// Joins two 32-bit halves: 0x1000 at 0x020 and 1 at 0x024 give 0x100001000.
uint64_t smmu_model::ttbr0(uint32_t bank) {
  return bank_reg(bank, 0x020) | (uint64_t{bank_reg(bank, 0x024)} << 32);
}
uint32_t smmu_model::bank_tlb_invalidations(uint32_t bank) {
  std::lock_guard<std::recursive_mutex> g(m_);
  return bank_tlbi_[bank];
}
uint32_t smmu_model::global_tlb_invalidations() {
  std::lock_guard<std::recursive_mutex> g(m_);
  return global_tlbi_;
}
uint32_t smmu_model::writes_at(uint32_t offset) {
  std::lock_guard<std::recursive_mutex> g(m_);
  return writes_[offset];
}

vmidmt_model::vmidmt_model() = default;

namespace {
// Keys are full addresses here, not offsets as in smmu_model, so one map holds all instances.
constexpr uint64_t vmidmt_model_addr(uint32_t instance, uint32_t offset) {
  return vmidmt_model::kBase + 0x1000ull * instance + offset;
}
}  // namespace

uint32_t vmidmt_model::read(uint64_t pa) {
  std::lock_guard<std::recursive_mutex> g(m_);
  auto it = regs_.find(pa);
  return it == regs_.end() ? 0 : it->second;
}

void vmidmt_model::write(uint64_t pa, uint32_t value) {
  std::lock_guard<std::recursive_mutex> g(m_);
  const uint32_t off = static_cast<uint32_t>((pa - kBase) & 0xFFF);
  // Identification registers are read-only.
  if (off == 0x020 || off == 0x024 || off == 0x028 || off == 0x034) return;
  // The restore registers load the fault status.
  if (off == 0x04C || off == 0x44C) {
    // Stepping back 4 bytes serves both copies: 0x04C becomes 0x048 and 0x44C becomes 0x448.
    const uint64_t fsr = pa - 0x04C + 0x048;
    const uint32_t keep = sticky_.count(fsr) != 0 ? sticky_[fsr] : 0;
    regs_[fsr] = (regs_[fsr] & keep) | (value & ~keep);
    return;
  }
  // Masked bits keep their present value, whether 0 or 1, and the others come from the write: old
  // 0x3, mask 0x1 and value 0x4 give 0x5.
  const uint32_t keep = sticky_.count(pa) != 0 ? sticky_[pa] : 0;
  regs_[pa] = (regs_[pa] & keep) | (value & ~keep);
}

// Stores directly because write drops these offsets. For example, 32 smrs, 15 sid_bits and
// matching give 0x08001E20 at 0x020.
void vmidmt_model::identify(uint32_t instance, uint32_t smrs, uint32_t sid_bits, bool matching, uint32_t ssd_bits,
                            bool far_high, uint32_t vmid_field) {
  std::lock_guard<std::recursive_mutex> g(m_);
  regs_[vmidmt_model_addr(instance, 0x020)] = (smrs & 0xFF) | ((sid_bits & 0xF) << 9) | (matching ? 1u << 27 : 0u);
  regs_[vmidmt_model_addr(instance, 0x024)] = (ssd_bits & 0xF) << 8;
  regs_[vmidmt_model_addr(instance, 0x028)] = far_high ? 1u : 0u;
  regs_[vmidmt_model_addr(instance, 0x034)] = vmid_field & 0xFF;
}

uint32_t vmidmt_model::reg(uint32_t instance, uint32_t offset) { return read(vmidmt_model_addr(instance, offset)); }

void vmidmt_model::set_reg(uint32_t instance, uint32_t offset, uint32_t value) {
  std::lock_guard<std::recursive_mutex> g(m_);
  regs_[vmidmt_model_addr(instance, offset)] = value;
}

// Replaces any earlier mask for the register and leaves its value alone; a mask of 0 makes it
// fully writable again.
void vmidmt_model::stick(uint32_t instance, uint32_t offset, uint32_t mask) {
  std::lock_guard<std::recursive_mutex> g(m_);
  sticky_[vmidmt_model_addr(instance, offset)] = mask;
}

// Goes through set_reg, so sticky masks don't hold back the new status. Non-secure faults use the
// copy 0x400 higher, with status at 0x448.
void vmidmt_model::fault(uint32_t instance, bool secure, uint32_t status, uint32_t addr_low, uint32_t addr_high,
                         uint32_t syn0, uint32_t syn1, uint32_t syn2) {
  const uint32_t o = secure ? 0 : 0x400;
  set_reg(instance, o + 0x048, status);
  set_reg(instance, o + 0x040, addr_low);
  set_reg(instance, o + 0x044, addr_high);
  set_reg(instance, o + 0x050, syn0);
  set_reg(instance, o + 0x054, syn1);
  set_reg(instance, o + 0x058, syn2);
}

}  // namespace securehw
