// Models of the chip's access-control units (XPU2 family): resource-group
// units and MPUs with their identification registers, control words,
// per-group permission words, the staged partition update that takes effect
// on commit, error registers with syndromes, and the two summary words that
// raise the secure (227) and non-secure (228) violation interrupts.
//
// Kernel register accesses reach a unit through its register window; a
// test plays the bus masters with access(), which the unit allows or
// refuses from what has been committed, latching the error record of a
// refusal as the hardware does.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace securehw {

struct xpu_unit_config {
  uint64_t base = 0;
  uint32_t type = 2;           // 0, 1 resource-group unit; 2 MPU
  uint32_t groups = 25;
  uint32_t vmids = 32;
  uint32_t minor = 6;          // revision bits 16-27
  uint32_t addr_lsb = 12;
  uint32_t addr_msb = 35;
  uint32_t err_addr_msb = 35;
  bool bitmap = true;          // VMID bitmaps (else one VMID per direction)
  bool split_rw = true;        // separate read and write permission words
  bool extended = true;        // group bitmap, unmapped pair 1
  bool msa = false;            // MSA control block
  bool no_error_regs = false;
  int summary_bit = -1;        // bit of the summary words, -1 none
  // Resource-group units: the address range [first, second) guarded by group n.
  std::vector<std::pair<uint64_t, uint64_t>> rg_ranges;
};

struct xpu_access {
  uint32_t vmid = 0;
  uint64_t addr = 0;
  bool write = false;
  bool ns = true;        // a non-secure access
  bool msa = false;      // an access of the MSA domain
  uint32_t master = 0;   // master id reported in syndrome 0
};

// What a unit holds for one group as committed (start and end of an MPU
// partition under its address mask, end exclusive).
struct xpu_group_state {
  uint64_t start, end;
  uint32_t ctl;          // word 0x50
  uint32_t msa_ctl;      // word 0x54
  uint32_t read, write;  // permission words 0x00 and 0x20
};

class xpu_model;

// Attaches a unit at its base (and, once, the summary words).
std::shared_ptr<xpu_model> attach_xpu(const xpu_unit_config &cfg);
// Forgets every attached unit model.
void detach_all_xpus();

class xpu_model {
 public:
  virtual ~xpu_model() = default;
  // The bus side: true when the unit lets the access through.
  virtual bool access(const xpu_access &a) = 0;
  virtual xpu_group_state group(uint32_t n) const = 0;
  virtual uint32_t commits(uint32_t n) const = 0;   // committed staged updates of group n
  virtual bool error_latched(uint32_t block) const = 0;
  virtual uint64_t window_size() const = 0;
  // A register of the unit as the kernel would read it, for tests that
  // check what the hardware latched without running kernel code.
  virtual uint32_t peek(uint32_t offset) = 0;
};

}  // namespace securehw
