// Start and stop of the peripherals behind the loader ids, and the
// firmware-protection block of the SMMU-mapped peripheral (id 9).
#include <cstring>

#include "secure/kernel/boot/ac/access.h"
#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/boot/pil/pil.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/drivers/power/subsys_power.h"
#include "secure/kernel/port/port.h"
#include "secure/kernel/smmu/smmu.h"
#include "secure/kernel/smmu/smmu_hal.h"

void zazez_busywait_us(uint32_t us);

namespace {

uint32_t rd(uint64_t a) { return zazez_port_mmio_read32(a); }
void wr(uint64_t a, uint32_t v) { zazez_port_mmio_write32(a, v); }
void log3(uint32_t code) { zazez_log(3, "(%x)", code); }

constexpr uint64_t kBlock = 0x01DE0000;
constexpr uint64_t kCtrl = 0x01DE3000;

// Bring-up of id 9 fills in the firmware range and sets set_up. zazez_smc_mp_set_prot_range may
// then choose the outer and aux ranges once, which sets programmed. A reset clears both flags and
// the ranges but keeps the cached version.
struct prot_state {
  uint8_t set_up;
  uint8_t programmed;
  uint32_t fw_start, fw_end;
  uint32_t outer_start, outer_end;
  uint32_t aux_start, aux_end;
  uint32_t block_version;
  bool version_read;
} g_prot{};

// Copies the bytes, because a program header inside an image need not be aligned for a 64-bit
// read.
uint64_t u64_at(const uint8_t *p) {
  uint64_t v = 0;
  std::memcpy(&v, p, 8);
  return v;
}
uint32_t u32_at(const uint8_t *p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

int32_t zazez_subsys0_bring_up(uint64_t entry) {
  if (zazez_subsys_power_up(0) == 0) return -1;
  // Keeps address bits 8 to 31, shifted down by four: entry 0x86012345 is written as 0x08601230.
  // The low eight bits are lost, so the entry should be 256-byte aligned.
  wr(0x0C200010, static_cast<uint32_t>((entry >> 4) & 0x0FFFFFF0u));
  // The entry address must have reached the device before the reset is released, or the core could
  // start from an old one.
  zazez_dsb();
  if (zazez_subsys_release_reset(0) == 0) return -1;
  return 0;
}

// The power helpers return 0 for failure, the reverse of the functions here, so the result is
// turned round.
int32_t zazez_subsys0_shutdown() { return zazez_subsys_shutdown(0) == 0 ? -1 : 0; }

int32_t zazez_subsys2_set_boot_address(uint64_t entry) {
  // Keeps bits 1 and 4 as they are, sets bits 0 and 2 and clears the rest.
  wr(0x0A21D000, (rd(0x0A21D000) & 0x12) | 5);
  // Only address bits 16 to 31 are passed on, so 0x8C400000 becomes 0x8C40 and the entry has to be
  // 64 KB aligned.
  wr(0x0A21D004, static_cast<uint32_t>((entry >> 16) & 0xFFFF));
  wr(0x0A21C004, rd(0x0A21C004) & 0x007F07FE);
  zazez_dsb();
  return 0;
}

int32_t zazez_subsys2_bring_up(uint64_t entry) {
  if (zazez_subsys_power_up(2) == 0) return -1;
  // Sits between power-up and reset release: the registers are written once the block has power
  // and before the core runs.
  zazez_subsys2_set_boot_address(entry);
  if (zazez_subsys_release_reset(2) == 0) return -1;
  return 0;
}

int32_t zazez_subsys2_shutdown() { return zazez_subsys_shutdown(2) == 0 ? -1 : 0; }

// Subsystem 13 runs its firmware through secure SMMU context type 6 (bank 3
// of the second SMMU) at the addresses its program headers give, behind the
// access-control unit of XPU group row 31.
int32_t zazez_pil_subsys13_bring_up() {
  int32_t rc = zazez_smmu_enable_context(31);
  // Positive error codes become -1, so callers see zero or a negative value.
  if (rc != 0) return rc < 0 ? rc : -1;
  rc = zazez_xpu_restore_group_31();
  if (rc != 0) return rc < 0 ? rc : -1;
  const zazez_pil_image_state *slot = zazez_pil_subsys_context(13);
  if (slot == nullptr || slot->phdrs == nullptr) return -2;
  // Removes what an earlier start mapped, so that only the segments of the present image can be
  // reached.
  rc = zazez_smmu_clear_context_tables(6);
  if (rc != 0) return rc < 0 ? rc : -1;
  uint32_t mapped = 0;
  for (uint32_t i = 0; i < slot->phnum; ++i) {
    // 56 bytes is the size of a 64-bit ELF program header. The flags are at offset 4, the virtual
    // address at 16, the physical address at 24 and the memory size at 40.
    const uint8_t *ph = slot->phdrs + 56ull * i;
    if (!pil_is_loadable_segment(ph)) continue;
    const uint64_t memsz = u64_at(ph + 40);
    if (memsz == 0) continue;
    // Rounds up to whole 4 KB pages, so 0x1234 bytes map as 0x2000.
    const uint64_t size = (memsz + 0xFFF) & ~uint64_t{0xFFF};
    // The map call takes a 32-bit size, so a larger segment is refused here and not cut short by
    // the cast.
    rc = size > 0xFFFFFFFFull ? -16
                              : zazez_smmu_map_secure_range(6, u64_at(ph + 16), u64_at(ph + 24),
                                                            static_cast<uint32_t>(size), u32_at(ph + 4), 4, 1);
    if (rc != 0) {
      // A start that fails leaves no part of the firmware mapped.
      (void)zazez_smmu_clear_context_tables(6);
      return rc < 0 ? rc : -1;
    }
    ++mapped;
  }
  // An image without a loadable, non-empty segment counts as a failed start.
  return mapped == 0 ? -18 : 0;
}

// The stop step of subsystem 13 (the loader's "null" stop: the peripheral
// itself needs no stop sequence). Once the peripheral is stopped its memory is
// wiped and handed back to the normal world, so context type 6 must no
// longer reach it: the context's tables are cleared (they hold nothing but
// the firmware mapping the start made) and the bank's TLB is invalidated, so
// that every access of the peripheral faults. The bank's translation stays
// switched on: a context bank with translation off would pass the
// peripheral's addresses through untranslated.
int32_t zazez_pil_null_shutdown() {
  // Drops the image state first, so a later start returns -2 until a new state has been set.
  zazez_pil_set_subsys_context(13, nullptr);
  const int32_t rc = zazez_smmu_clear_context_tables(6);
  // Without page-table memory no start can have mapped anything.
  if (rc == -15) return 0;
  if (rc != 0) return rc;
  return zazez_smmu_invalidate_cb_tlb(18, 3) == 0 ? 0 : -1;
}

// Ids 1 and 6 are power subsystems 0 and 2. The entry address matters only to these two: 9 and 13
// work from the program headers of their stored image state, and 7 has nothing to start.
int32_t zazez_pil_subsys_bring_up(uint32_t id, uint64_t entry) {
  int32_t rc = 0;
  switch (id) {
    case 1: rc = zazez_subsys0_bring_up(entry); break;
    case 6: rc = zazez_subsys2_bring_up(entry); break;
    case 9: rc = zazez_pil_smmu_subsys_bring_up(entry); break;
    case 13: rc = zazez_pil_subsys13_bring_up(); break;
    case 7: return 0;
    default:
      log3(0x07000001);
      rc = -3;
      break;
  }
  if (rc != 0) log3(0x07000002);
  return rc;
}

int32_t zazez_pil_subsys_tear_down(uint32_t id, uint32_t flag) {
  // With flag 1 nothing is stopped and the region list keeps its entry.
  if (flag == 1 || id == 7) return 0;
  uint64_t start = 0, end = 0;
  // The list entry goes before the stop is tried, so it is gone even if the stop then fails. An id
  // without a range has no entry to remove.
  if (zazez_pil_get_subsys_region(id, &start, &end) == 0) (void)zazez_region_list_remove(start, end);
  int32_t rc = 0;
  switch (id) {
    case 1: rc = zazez_subsys0_shutdown(); break;
    case 6: rc = zazez_subsys2_shutdown(); break;
    case 9: rc = zazez_pil_smmu_subsys_reset(); break;
    case 13: rc = zazez_pil_null_shutdown(); break;
    default:
      log3(0x07000003);
      return -3;
  }
  if (rc != 0) log3(0x07000004);
  return rc;
}

// ---- The SMMU-mapped peripheral -------------------------------------------------------

uint32_t zazez_pil_smmu_prot_block_version() {
  if (!g_prot.version_read) {
    // Only the upper half is kept, so the test for more than 0x10030000 is met from 0x10040000 on.
    // A raw value of 0x10031234 is cut to 0x10030000 and does not pass.
    g_prot.block_version = rd(kBlock) & 0xFFFF0000u;
    g_prot.version_read = true;
  }
  return g_prot.block_version;
}

void zazez_pil_smmu_prot_prepare() {
  wr(0x01DE0004, 0);
  wr(0x01DE2000, 0);
  wr(0x01DE2010, 0);
  zazez_busywait_us(1);
}

int32_t zazez_pil_smmu_prot_restore() {
  zazez_pil_smmu_prot_prepare();
  return zazez_xpu_restore_group(0);
}

// Writes whatever g_prot holds, so the caller must have filled in the ranges. Both the enable path
// and the range call use it. The aux pair is written only on block versions above 0x10030000.
void zazez_pil_smmu_prot_program() {
  wr(0x01DE1020, g_prot.outer_start);
  wr(0x01DE1024, g_prot.outer_end);
  wr(0x01DE1028, g_prot.fw_start);
  wr(0x01DE102C, g_prot.fw_end);
  if (zazez_pil_smmu_prot_block_version() > 0x10030000u) {
    wr(0x01DE1030, g_prot.aux_start);
    wr(0x01DE1034, g_prot.aux_end);
  }
}

void zazez_pil_smmu_prot_release() {
  // Goes through fifteen registers, 0x01DE3010 to 0x01DE3048, reading each before writing 1 to it.
  for (uint32_t i = 0; i < 15; ++i) {
    (void)rd(0x01DE3010 + 4ull * i);
    wr(0x01DE3010 + 4ull * i, 1);
  }
  wr(0x01DE3004, 0);
  wr(0x01DE3008, 0);
  wr(0x01DE1080, 0);
}

int32_t zazez_pil_smmu_prot_enable() {
  if (g_prot.set_up == 0) {
    log3(0x03000099);
    return -2;
  }
  zazez_pil_smmu_prot_prepare();
  // Bit 4 of the control register is set by a reset or by mode 0 of zazez_smc_mem_prot_enable, and
  // cleared at the end of this function. A second enable without a stop between them therefore
  // gives -13.
  if ((rd(kCtrl) & 16) == 0) {
    log3(0x030000FA);
    return -13;
  }
  const int32_t x = zazez_xpu_restore_group(0);
  if (x != 0) {
    log3(0x0300009A);
    return x;
  }
  if (zazez_smmu_enable_context(0) != 0) log3(0x07000092);
  if (zazez_smmu_invalidate_cb_tlb(17, 3) != 0) log3(0x0300009D);
  // The ranges are written before the release and before the control bit is cleared, so they are
  // in place when the peripheral is let go.
  zazez_pil_smmu_prot_program();
  zazez_pil_smmu_prot_release();
  (void)rd(kCtrl);
  wr(kCtrl, 0);
  return 0;
}

int32_t zazez_pil_smmu_subsys_reset() {
  g_prot.set_up = 0;
  g_prot.programmed = 0;
  (void)rd(kCtrl);
  // Sets the control bit that zazez_pil_smmu_prot_enable asks for. This comes before the SMMU
  // banks are changed and the ranges forgotten.
  wr(kCtrl, 16);
  // The clocks are held on around the four register writes that follow.
  zazez_smmu_clocks_on(0);
  for (uint64_t a : {0x01E23000ull, 0x01E24000ull, 0x01E25000ull, 0x01E26000ull}) wr(a, 0);
  zazez_smmu_clocks_off(0);
  for (uint32_t bank : {5u, 3u, 6u, 4u}) (void)zazez_smmu_invalidate_cb_tlb(17, bank);
  g_prot.fw_start = g_prot.fw_end = g_prot.outer_start = g_prot.outer_end = 0;
  g_prot.aux_start = g_prot.aux_end = 0;
  zazez_pil_set_subsys_context(9, nullptr);
  return 0;
}

int32_t zazez_pil_smmu_subsys_bring_up(uint64_t) {
  const zazez_pil_image_state *slot = zazez_pil_subsys_context(9);
  if (slot == nullptr || slot->phdrs == nullptr) return -2;
  // A mapping error does not return at once. It skips the range setup, and if set_up is still 0
  // from the last reset, the enable step returns -2 and the reset at the end cleans up.
  bool mapped = true;
  if (zazez_smmu_clear_context_tables(0) != 0) {
    log3(0x07000093);
    mapped = false;
  }
  uint64_t lowest = ~uint64_t{0}, highest = 0;
  uint32_t count = 0;
  for (uint32_t i = 0; mapped && i < slot->phnum; ++i) {
    const uint8_t *ph = slot->phdrs + 56ull * i;
    if (!pil_is_loadable_segment(ph)) continue;
    const uint64_t memsz = u64_at(ph + 40);
    if (memsz == 0) continue;
    const uint64_t vaddr = u64_at(ph + 16), paddr = u64_at(ph + 24);
    const uint64_t size = (memsz + 0xFFF) & ~uint64_t{0xFFF};
    if (size > 0xFFFFFFFFull ||
        zazez_smmu_map_secure_range(0, vaddr, paddr, static_cast<uint32_t>(size), u32_at(ph + 4), 4, 1) != 0) {
      log3(0x07000094);
      mapped = false;
      break;
    }
    ++count;
    if (vaddr < lowest) lowest = vaddr;
    if (vaddr + size > highest) highest = vaddr + size;
  }
  if (mapped) {
    // The firmware must start at virtual address 0, since the range below is written with a start
    // of 0, and its end must fit a 32-bit register. Segments at 0 with 0x1800 bytes and at 0x2000
    // with 0x500 bytes give an end of 0x3000.
    if (count == 0 || lowest != 0 || highest < lowest || highest > 0xFFFFFFFFull) {
      log3(0x07000095);
    } else {
      g_prot.fw_start = 0;
      g_prot.fw_end = static_cast<uint32_t>(highest);
      // The outer range starts out equal to the firmware range, until zazez_smc_mp_set_prot_range
      // sets a larger one.
      g_prot.outer_start = 0;
      g_prot.outer_end = static_cast<uint32_t>(highest);
      g_prot.aux_start = g_prot.aux_end = 0;
      g_prot.set_up = 1;
    }
  }
  const int32_t rc = zazez_pil_smmu_prot_enable();
  if (rc == 0) return 0;
  zazez_pil_smmu_subsys_reset();
  log3(0x0300009C);
  return rc;
}

// Accepts a range that lies inside the outer range and clear of the firmware. With firmware up to
// 0x500000, start 0x500000 can pass, while 0x4FF000 with length 0x2000 gives -17. Before the range
// call has succeeded the answer is -2.
int32_t zazez_pil_smmu_check_range(uint32_t start, uint32_t length) {
  if (g_prot.programmed == 0) return -2;
  if (length == 0 || start + length < start) return -16;
  const uint32_t end = start + length;
  if (start < g_prot.outer_start || end > g_prot.outer_end) return -17;
  if (g_prot.fw_start < end && start < g_prot.fw_end) return -17;
  return 0;
}

int32_t zazez_smc_mp_set_prot_range(uint64_t flag, uint64_t outer_end64, uint64_t aux_start64, uint64_t aux_size64,
                                    zazez_smc_result *res) {
  auto answer = [res](int32_t rc) {
    if (res != nullptr) {
      // The code is sign-extended to the 64-bit word, so -2 is seen as 0xFFFFFFFFFFFFFFFE.
      res->word[0] = static_cast<uint64_t>(static_cast<int64_t>(rc));
      res->word[1] = 0;
      res->word[2] = 0;
    }
    return rc;
  };
  // Works once per bring-up: the firmware range must be known, and ranges already chosen stay
  // fixed until a reset.
  if (g_prot.set_up == 0 || g_prot.programmed != 0) return answer(-2);
  const uint32_t outer_end = static_cast<uint32_t>(outer_end64);
  const uint32_t aux_start = static_cast<uint32_t>(aux_start64);
  const uint32_t aux_size = static_cast<uint32_t>(aux_size64);
  if (outer_end == 0 || flag != 0) return answer(-16);
  const bool aux = zazez_pil_smmu_prot_block_version() > 0x10030000u;
  // The last byte of the aux range, inclusive. If it is below aux_start, the sum has wrapped.
  const uint32_t e = aux_start + aux_size - 1;
  if (aux && (aux_size == 0 || e < aux_start)) return answer(-16);
  // The outer end must be greater than the firmware end, not equal to it. With both at 0x500000
  // the test is 0x500000 > 0x4FFFFF and the call is refused.
  if (g_prot.fw_end > outer_end - 1) return answer(-16);
  if (aux) {
    if (e > outer_end - 1) return answer(-16);
    // The firmware end counts as part of the firmware here, so an aux range starting exactly at
    // fw_end is refused.
    const bool overlap = (g_prot.fw_start <= aux_start && aux_start <= g_prot.fw_end) ||
                         (g_prot.fw_start <= e && e <= g_prot.fw_end) ||
                         (aux_start <= g_prot.fw_start && g_prot.fw_end <= e);
    if (overlap) return answer(-16);
  }
  // State changes only after all checks have passed, so a refused call leaves the old ranges and
  // may be tried again.
  g_prot.outer_start = 0;
  g_prot.outer_end = outer_end;
  g_prot.aux_start = aux_start;
  g_prot.aux_end = aux_start + aux_size;
  zazez_pil_smmu_prot_program();
  g_prot.programmed = 1;
  return answer(0);
}

int32_t zazez_smc_mem_prot_enable(uint64_t mode, uint64_t, zazez_smc_result *res) {
  int32_t rc = 0;
  if (mode == 1) {
    rc = zazez_pil_smmu_prot_enable();
    // Not set up (-2) and control bit already clear (-13) are reported as success; other errors
    // are passed on.
    if (rc == -13 || rc == -2) rc = 0;
  } else if (mode == 0) {
    (void)rd(kCtrl);
    // Mode 0 only sets the control bit. The ranges and flags stay, so mode 1 can enable again
    // without a new bring-up.
    wr(kCtrl, 16);
  } else {
    rc = -16;
  }
  if (res != nullptr) {
    res->word[0] = static_cast<uint64_t>(static_cast<int64_t>(rc));
    res->word[1] = 0;
    res->word[2] = 0;
  }
  return rc;
}

// Also drops the cached block version, so it is read again at the next use. No register is
// written.
void zazez_pil_smmu_prot_forget() { g_prot = prot_state{}; }
