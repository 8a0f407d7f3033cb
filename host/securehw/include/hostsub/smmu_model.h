// Models of the SMMU (ARM SMMU architecture version 2 register file, short
// of translation itself) and of the VMID mapping tables, for tests of the
// secure kernel's SMMU and VMIDMT code. Attach one with attach().
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "hostsub/securehw.h"

namespace securehw {

// One SMMU instance: global registers, stream-match and stream-to-context
// registers, context banks. The TLB maintenance status registers read 0
// (done); the fault-status restore registers load the fault status they
// restore; the identification registers are set by the test.
class smmu_model : public device_model {
 public:
  // `smrs` stream-match registers, `banks` context banks at
  // base + (4 KB << (page_index_bits + 1)).
  smmu_model(uint64_t base, uint32_t smrs, uint32_t banks, uint32_t page_index_bits = 5);
  uint32_t read(uint64_t pa) override;
  void write(uint64_t pa, uint32_t value) override;

  uint64_t base() const { return base_; }
  uint64_t size() const;
  uint64_t bank_base(uint32_t bank) const;
  // Register words by offset from the base (test side, no side effects).
  uint32_t reg(uint32_t offset);
  void set_reg(uint32_t offset, uint32_t value);
  uint32_t bank_reg(uint32_t bank, uint32_t offset);
  void set_bank_reg(uint32_t bank, uint32_t offset, uint32_t value);
  uint64_t ttbr0(uint32_t bank);
  // TLB invalidations seen: per bank (TLBIALL) and global (secure and
  // non-secure invalidate-all, invalidate by VMID).
  uint32_t bank_tlb_invalidations(uint32_t bank);
  uint32_t global_tlb_invalidations();
  // Writes seen at an offset from the base.
  uint32_t writes_at(uint32_t offset);

 private:
  std::recursive_mutex m_;
  uint64_t base_;
  uint32_t banks_;
  std::map<uint32_t, uint32_t> regs_;
  std::map<uint32_t, uint32_t> writes_;
  std::map<uint32_t, uint32_t> bank_tlbi_;
  uint32_t global_tlbi_ = 0;
};

// The VMID mapping table instances at 0x01980000 + 0x1000 x instance.
class vmidmt_model : public device_model {
 public:
  static constexpr uint64_t kBase = 0x01980000;
  static constexpr uint32_t kInstances = 58;
  vmidmt_model();
  uint32_t read(uint64_t pa) override;
  void write(uint64_t pa, uint32_t value) override;

  // Identification of an instance: stream-match registers, stream-ID bits,
  // stream matching, secure-state index bits, fault-address high word,
  // VMID-field value.
  void identify(uint32_t instance, uint32_t smrs, uint32_t sid_bits, bool matching, uint32_t ssd_bits,
                bool far_high, uint32_t vmid_field);
  uint32_t reg(uint32_t instance, uint32_t offset);
  void set_reg(uint32_t instance, uint32_t offset, uint32_t value);
  // Bits of a register that keep their value whatever is written.
  void stick(uint32_t instance, uint32_t offset, uint32_t mask);
  // A fault on one side (1 secure, 0 non-secure) with its status,
  // address and syndromes.
  void fault(uint32_t instance, bool secure, uint32_t status, uint32_t addr_low, uint32_t addr_high,
             uint32_t syn0, uint32_t syn1, uint32_t syn2);

 private:
  std::recursive_mutex m_;
  std::map<uint64_t, uint32_t> regs_;    // by absolute address
  std::map<uint64_t, uint32_t> sticky_;  // by absolute address
};

}  // namespace securehw
