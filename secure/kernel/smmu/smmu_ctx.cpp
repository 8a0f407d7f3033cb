// Secure SMMU contexts: the donated page-table memory, ARMv7 short-descriptor
// tables (1 MB sections, 4 KB small pages) for the seven context types, the
// reverse translation and the enabling of the context banks.
#include <cstring>

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/port/port.h"
#include "secure/kernel/smmu/smmu.h"
#include "secure/kernel/smmu/smmu_hal.h"

namespace {

constexpr uint64_t kSmmuCtxNone = 0xFFFFFFFFull;
constexpr uint32_t kSmmuCtxMb = 0x100000;
constexpr uint32_t kSmmuCtxPage = 0x1000;
constexpr uint32_t kSmmuCtxSlots = 5;
constexpr uint32_t kSmmuCtxSlotSize = 0x800;
constexpr uint32_t kSmmuCtxFreeTag = 0xFFFFFFFFu;

struct smmu_ctx_type {
  uint32_t smmu;
  uint32_t bank;
  uint32_t l1;
  int32_t pool;  // index into the pool tags, -1 none
  uint32_t pool_offset;
};
constexpr smmu_ctx_type kSmmuCtxTypes[SMMU_CTX_TYPES] = {
    {0, 3, 0x00000, 0, 0x1C000}, {0, 6, 0x04000, -1, 0}, {0, 4, 0x08000, -1, 0}, {0, 5, 0x0C000, -1, 0},
    {0, 2, 0x10000, -1, 0},      {1, 1, 0x14000, -1, 0}, {1, 3, 0x18000, 1, 0x1E800},
};

uint64_t g_smmu_ctx_mem = kSmmuCtxNone;
uint32_t g_smmu_ctx_tags[2][kSmmuCtxSlots] = {
    {kSmmuCtxFreeTag, kSmmuCtxFreeTag, kSmmuCtxFreeTag, kSmmuCtxFreeTag, kSmmuCtxFreeTag},
    {kSmmuCtxFreeTag, kSmmuCtxFreeTag, kSmmuCtxFreeTag, kSmmuCtxFreeTag, kSmmuCtxFreeTag}};
uint32_t g_smmu_ctx_hw_version = 0;
bool g_smmu_ctx_dev0_ready = false;

uint32_t *smmu_ctx_words(uint64_t pa, uint64_t bytes) {
  return static_cast<uint32_t *>(zazez_port_phys_ptr(pa, bytes));
}

void smmu_ctx_flush_entry(uint64_t pa) { zazez_dcache_flush_region(pa & ~uint64_t{63}, 64); }

// Section descriptor: type 2, B, C, XN, AP[1:0], TEX, AP[2], S, nG, NS, base.
uint32_t smmu_ctx_section(uint32_t pa, uint32_t perms, uint32_t attr) {
  const bool r = (perms & SMMU_PERM_R) != 0, w = (perms & SMMU_PERM_W) != 0, x = (perms & SMMU_PERM_X) != 0;
  uint32_t d = 2u | ((attr & 1) << 2) | (((attr >> 1) & 1) << 3) | (x ? 0u : 1u << 4);
  d |= (r ? 3u : 0u) << 10;
  d |= ((attr >> 2) & 7) << 12;
  d |= (r && !w) ? 1u << 15 : 0u;
  d |= (1u << 16) | (1u << 17) | (1u << 19);
  return d | (pa & 0xFFF00000u);
}

// Small-page descriptor: XN, type bit 1, B, C, AP[1:0], TEX, AP[2], S, nG, base.
uint32_t smmu_ctx_page(uint32_t pa, uint32_t perms, uint32_t attr) {
  const bool r = (perms & SMMU_PERM_R) != 0, w = (perms & SMMU_PERM_W) != 0, x = (perms & SMMU_PERM_X) != 0;
  uint32_t d = (x ? 0u : 1u) | 2u | ((attr & 1) << 2) | (((attr >> 1) & 1) << 3);
  d |= (r ? 3u : 0u) << 4;
  d |= ((attr >> 2) & 7) << 6;
  d |= (r && !w) ? 1u << 9 : 0u;
  d |= (1u << 10) | (1u << 11);
  return d | (pa & 0xFFFFF000u);
}

// The bank of a context must be configured at boot with a translation type
// other than 0 (stage 2 only).
bool smmu_ctx_bank_ok(uint32_t smmu, uint32_t bank) {
  if (smmu > 1 || bank >= 32) return false;
  const smmu_bank_config &b = zazez_smmu_config_of(smmu).banks[bank];
  return b.type != 0;
}

struct smmu_ctx_chunk {
  uint32_t va, pa, size;
  uint64_t l1;  // first-level table
  uint64_t l2;  // second-level table, 0 for sections
  bool section;
  uint32_t perms, attr, invalidate;
};

uint32_t smmu_ctx_write_chunk(const smmu_ctx_type &t, const smmu_ctx_chunk &c) {
  const uint32_t on = zazez_smmu_clocks_on(t.smmu);
  if (on != 0) return on;
  uint32_t rc = 0;
  const uint32_t base = zazez_smmu_base(t.smmu);
  uint32_t *l1 = smmu_ctx_words(c.l1, 0x4000);
  uint32_t *l2 = c.l2 != 0 ? smmu_ctx_words(c.l2, 0x400) : nullptr;
  if (!smmu_ctx_bank_ok(t.smmu, t.bank)) {
    rc = SMMU_E_ARG;
  } else if ((c.l1 & 0x3FFF) != 0 || l1 == nullptr || (!c.section && (l2 == nullptr || (c.l2 & 0x3FF) != 0))) {
    rc = SMMU_E_TABLE;
  } else if (c.section ? ((c.va | c.pa) & (kSmmuCtxMb - 1)) != 0 : ((c.va | c.pa) & (kSmmuCtxPage - 1)) != 0) {
    rc = SMMU_E_ALIGN;
  } else if (c.attr > 8) {
    rc = SMMU_E_ATTR;
  }
  // Every entry of the chunk is checked before the first is written, so that
  // a refused chunk leaves the tables as they were.
  const uint32_t ptr = static_cast<uint32_t>(c.l2) & ~0x3FFu;
  for (uint32_t off = 0; rc == 0 && off < c.size; off += c.section ? kSmmuCtxMb : kSmmuCtxPage) {
    const uint32_t e1 = l1[(c.va + off) >> 20];
    if (c.section) {
      if (e1 != 0) rc = SMMU_E_IN_USE;
    } else if ((e1 != 0 && ((e1 & 3u) != 1u || (e1 & ~0x3FFu) != ptr)) || l2[((c.va + off) >> 12) & 0xFF] != 0) {
      rc = SMMU_E_IN_USE;
    }
  }
  uint32_t va = c.va, pa = c.pa, size = c.size;
  while (rc == 0 && size != 0) {
    const uint32_t i1 = va >> 20;
    if (c.section) {
      if (l1[i1] != 0) {
        rc = SMMU_E_IN_USE;
        break;
      }
      l1[i1] = smmu_ctx_section(pa, c.perms, c.attr);
      smmu_ctx_flush_entry(c.l1 + 4ull * i1);
    } else {
      // The first-level entry must be free or already point at this
      // window's table: a section there is never replaced by a pointer.
      if (l1[i1] != 0 && ((l1[i1] & 3u) != 1u || (l1[i1] & ~0x3FFu) != ptr)) {
        rc = SMMU_E_IN_USE;
        break;
      }
      const uint32_t i2 = (va >> 12) & 0xFF;
      if (l2[i2] != 0) {
        rc = SMMU_E_IN_USE;
        break;
      }
      l2[i2] = smmu_ctx_page(pa, c.perms, c.attr);
      smmu_ctx_flush_entry(c.l2 + 4ull * i2);
      l1[i1] = ptr | (l1[i1] & 0x10u) | 9u;
      smmu_ctx_flush_entry(c.l1 + 4ull * i1);
    }
    if (c.invalidate != 0) HAL_smmu_InvalidateCbTlb(base, t.bank);
    zazez_mem_barrier();
    const uint32_t step = c.section ? kSmmuCtxMb : kSmmuCtxPage;
    va += step;
    pa += step;
    size = size > step ? size - step : 0;
  }
  return rc | zazez_smmu_clocks_off(t.smmu);
}

// The second-level table serving the window at `window` in a pool, taking a
// free slot when no slot serves it yet; 0 when the pool is full.
uint64_t smmu_ctx_slot_for(const smmu_ctx_type &t, uint32_t window) {
  uint32_t *tags = g_smmu_ctx_tags[t.pool];
  for (uint32_t s = 0; s < kSmmuCtxSlots; ++s) {
    if (tags[s] == window || tags[s] == kSmmuCtxFreeTag) {
      tags[s] = window;
      return g_smmu_ctx_mem + t.pool_offset + kSmmuCtxSlotSize * s;
    }
  }
  return 0;
}

// Bank programming of the enable operation.
uint32_t smmu_ctx_program_bank(uint32_t smmu, uint32_t bank, uint64_t table) {
  const uint32_t on = zazez_smmu_clocks_on(smmu);
  if (on != 0) return on;
  uint32_t rc = 0;
  if (bank >= 32 || smmu >= zazez_smmu_chip().smmu_count || smmu > 1) {
    rc = SMMU_E_ARG;
  } else {
    const uint32_t base = zazez_smmu_base(smmu);
    const smmu_bank_config &b = zazez_smmu_config_of(smmu).banks[bank];
    HAL_smmu_InvalidateCbTlb(base, bank);
    zazez_mem_barrier();
    if (b.type == 0) {
      rc = SMMU_E_ARG;
    } else {
      HAL_smmu_CbWriteContextId(base, bank, bank);
      HAL_smmu_CbWrite64(base, bank, SMMU_CB_TTBR0, table);
      zazez_mem_barrier();
      HAL_smmu_CbWrite(base, bank, SMMU_CB_FSRRESTORE, 0);
      HAL_smmu_CbWrite(base, bank, SMMU_CB_TTBCR, (HAL_smmu_CbRead(base, bank, SMMU_CB_TTBCR) & 0x7FFFFFCFu) | 0x20u);
      const uint32_t actlr = HAL_smmu_CbRead(base, bank, SMMU_CB_ACTLR);
      HAL_smmu_CbWrite(base, bank, SMMU_CB_ACTLR, (bank >= 3 && bank <= 6) ? (actlr & ~3u) : (actlr | 3u));
      uint32_t sctlr = HAL_smmu_CbRead(base, bank, SMMU_CB_SCTLR) | 1u;
      sctlr = b.vmid != 3 ? (sctlr | 0xE8u) : ((sctlr & 0xFFFFFF81u) | 0x68u);
      sctlr = (sctlr & 0xFFE0E8E9u) | 0x00C50000u;
      sctlr = b.secure != 0 ? ((sctlr & 0xCFE5E8E9u) | 0x20000000u) : (sctlr | 0x30C50000u);
      HAL_smmu_CbWrite(base, bank, SMMU_CB_SCTLR, sctlr);
      zazez_mem_barrier();
    }
  }
  return rc | zazez_smmu_clocks_off(smmu);
}

void smmu_ctx_answer(zazez_smc_result *res, int32_t status) {
  if (res == nullptr) return;
  res->word[0] = static_cast<uint64_t>(static_cast<int64_t>(status));
  res->word[1] = 0;
  res->word[2] = 0;
}

}  // namespace

int32_t zazez_smc_mp_ptbl_mem_size(uint64_t, zazez_smc_result *res) {
  if (res == nullptr) return -18;
  res->word[0] = SMMU_PTBL_SIZE;
  res->word[1] = 0;
  res->word[2] = 0;
  return 0;
}

int32_t zazez_smc_mp_ptbl_mem_init(uint64_t address, uint64_t size, uint64_t, zazez_smc_result *res) {
  int32_t status = 0;
  const uint32_t end32 = static_cast<uint32_t>(address + size);
  if (g_smmu_ctx_mem != kSmmuCtxNone) {
    status = -2;
  } else if (address > 0xFFFFFFFFull || size > 0xFFFFFFFFull || size < SMMU_PTBL_SIZE ||
             end32 < static_cast<uint32_t>(address) || (address & 0x3FFF) != 0 || (size & 0xFFF) != 0) {
    status = -16;
  } else if (!zazez_is_ns_range(address, size) || zazez_port_phys_ptr(address, size) == nullptr) {
    // Memory that nothing backs is refused here rather than faulting when
    // it is zeroed below.
    status = -18;
  } else if (zazez_protect_mem_range(address, size, 1, 1, 0) != 0) {
    status = -1;
  } else {
    std::memset(zazez_port_phys_ptr(address, size), 0, size);
    zazez_dcache_flush_region(address, size);
    g_smmu_ctx_mem = address;
  }
  smmu_ctx_answer(res, status);
  return status;
}

int32_t zazez_smmu_context_of_type(uint32_t type, smmu_context_info *out) {
  if (type >= SMMU_CTX_TYPES) return -16;
  const smmu_ctx_type &t = kSmmuCtxTypes[type];
  if (g_smmu_ctx_mem == kSmmuCtxNone) {
    if (out != nullptr) *out = {t.smmu, t.bank, 0};
    return -15;
  }
  if (out != nullptr) *out = {t.smmu, t.bank, g_smmu_ctx_mem + t.l1};
  return 0;
}

int32_t zazez_smmu_map_secure_range(uint32_t type, uint64_t va, uint64_t pa, uint32_t size, uint32_t perms,
                                    uint32_t attr, uint32_t invalidate) {
  smmu_context_info info{};
  const int32_t rc = zazez_smmu_context_of_type(type, &info);
  if (rc != 0) return rc;
  const smmu_ctx_type &t = kSmmuCtxTypes[type];
  if (((va | pa | size) & (kSmmuCtxPage - 1)) != 0 || size == 0) return -16;
  // The short-descriptor tables hold 32-bit addresses: ranges that leave the
  // 32-bit space (or wrap) are refused. Compared without a sum, which would
  // wrap for an address near 2^64.
  if (va > 0x100000000ull - size || pa > 0x100000000ull - size) return -16;
  const uint64_t end = va + size;
  for (uint64_t window = va & 0xFFF00000u; window < end; window += kSmmuCtxMb) {
    const uint64_t cs = va > window ? va : window;
    const uint64_t ce = end < window + kSmmuCtxMb ? end : window + kSmmuCtxMb;
    smmu_ctx_chunk c{};
    c.va = static_cast<uint32_t>(cs);
    c.pa = static_cast<uint32_t>(pa + (cs - va));
    c.size = static_cast<uint32_t>(ce - cs);
    c.l1 = info.table;
    c.perms = perms;
    c.attr = attr;
    c.invalidate = invalidate;
    c.section = cs == window && ce == window + kSmmuCtxMb && (va & 0xFFFFF) == (pa & 0xFFFFF);
    if (!c.section) {
      if (t.pool < 0) return -15;
      c.l2 = smmu_ctx_slot_for(t, static_cast<uint32_t>(window));
      if (c.l2 == 0) return -15;
    }
    if (smmu_ctx_write_chunk(t, c) != 0) {
      // The chunks already written are taken out again: a refused request
      // maps nothing.
      if (cs > va) {
        zazez_smmu_unmap_range(type, static_cast<uint32_t>(va), static_cast<uint32_t>(cs - va), 0);
        if (invalidate != 0) zazez_smmu_invalidate_cb_tlb(t.smmu == 0 ? 17 : 18, t.bank);
      }
      return -1;
    }
  }
  return 0;
}

int32_t zazez_smmu_unmap_range(uint32_t type, uint32_t va, uint32_t size, uint32_t invalidate) {
  smmu_context_info info{};
  const int32_t crc = zazez_smmu_context_of_type(type, &info);
  if (crc != 0) return crc;
  // A range that leaves the 32-bit space is refused as a mapping request is,
  // before anything changes: its walk would go on past the table's last
  // entry (into the next context's table), or wrap to address 0.
  if (uint64_t{va} + size > 0x100000000ull) return -16;
  const smmu_ctx_type &t = kSmmuCtxTypes[type];
  const uint32_t on = zazez_smmu_clocks_on(t.smmu);
  if (on != 0) return static_cast<int32_t>(on);
  const uint32_t base = zazez_smmu_base(t.smmu);
  uint32_t rc = 0;
  uint64_t table = info.table;
  if (!smmu_ctx_bank_ok(t.smmu, t.bank)) {
    rc = SMMU_E_ARG;
  } else if (invalidate != 0) {
    table = HAL_smmu_CbRead64(base, t.bank, SMMU_CB_TTBR0);
  }
  // The bank registers of a normal-world bank can be rewritten from outside:
  // a table address read back from them is followed only when it is the
  // context's own table in the donated memory.
  if (rc == 0 && (table < 0x4000 || table != info.table)) rc = SMMU_E_TABLE;
  uint32_t *l1 = rc == 0 ? smmu_ctx_words(table, 0x4000) : nullptr;
  uint64_t cur = va;
  uint64_t left = size;
  while (rc == 0 && left != 0) {
    const uint32_t i1 = static_cast<uint32_t>(cur >> 20);
    const uint32_t e = l1[i1];
    uint32_t step = 0;
    if ((e & 3u) == 2u) {
      if ((cur & (kSmmuCtxMb - 1)) != 0) {
        rc = SMMU_E_ALIGN;
      } else if (left < kSmmuCtxMb) {
        rc = SMMU_E_UNMAPPED;
      } else {
        l1[i1] = 0;
        smmu_ctx_flush_entry(table + 4ull * i1);
        step = kSmmuCtxMb;
      }
    } else if ((e & 3u) == 1u) {
      // Pages are removed one by one, also inside a megabyte that a larger
      // request covers, so that no page of the range stays mapped.
      const uint64_t l2pa = e & ~0x3FFu;
      uint32_t *l2 = smmu_ctx_words(l2pa, 0x400);
      const uint32_t i2 = static_cast<uint32_t>(cur >> 12) & 0xFF;
      if ((cur & (kSmmuCtxPage - 1)) != 0) {
        rc = SMMU_E_ALIGN;
      } else if (left < kSmmuCtxPage || l2 == nullptr || (l2[i2] & 2u) == 0) {
        rc = SMMU_E_UNMAPPED;
      } else {
        // The whole entry is cleared: clearing only bit 1 would leave an
        // execute-never page looking like a large-page descriptor.
        l2[i2] = 0;
        smmu_ctx_flush_entry(l2pa + 4ull * i2);
        bool any = false;
        for (uint32_t k = 0; k < 256 && !any; ++k) any = (l2[k] & 2u) != 0;
        if (!any) {
          l1[i1] = 0;
          smmu_ctx_flush_entry(table + 4ull * i1);
        }
        step = kSmmuCtxPage;
      }
    } else {
      rc = SMMU_E_ATTR;
    }
    if (rc != 0) break;
    if (invalidate != 0) HAL_smmu_InvalidateCbTlb(base, t.bank);
    zazez_mem_barrier();
    cur += step;
    left = left > step ? left - step : 0;
  }
  return static_cast<int32_t>(rc | zazez_smmu_clocks_off(t.smmu));
}

int32_t zazez_smmu_translate(uint32_t type, uint32_t *out_va, uint32_t pa, uint32_t use_ttbr0) {
  smmu_context_info info{};
  if (out_va == nullptr || zazez_smmu_context_of_type(type, &info) != 0) return 1;
  const smmu_ctx_type &t = kSmmuCtxTypes[type];
  if (zazez_smmu_clocks_on(t.smmu) != 0) return 1;
  uint64_t table = info.table;
  if (use_ttbr0 != 0) table = HAL_smmu_CbRead64(zazez_smmu_base(t.smmu), t.bank, SMMU_CB_TTBR0);
  // As for unmap: only the context's own table is walked.
  const uint32_t *l1 = table >= 0x4000 && table == info.table ? smmu_ctx_words(table, 0x4000) : nullptr;
  int32_t rc = 1;
  for (uint32_t i = 0; l1 != nullptr && i < 4096; ++i) {
    if ((l1[i] & 3u) == 2u && (l1[i] & 0xFFF00000u) == (pa & 0xFFF00000u)) {
      *out_va = (i << 20) | (pa & 0xFFFFF);
      rc = 0;
      break;
    }
  }
  zazez_smmu_clocks_off(t.smmu);
  return rc;
}

int32_t zazez_smmu_clear_context_tables(uint32_t type) {
  if (type >= SMMU_CTX_TYPES) return -16;
  if (g_smmu_ctx_mem == kSmmuCtxNone) return -15;
  const smmu_ctx_type &t = kSmmuCtxTypes[type];
  std::memset(zazez_port_phys_ptr(g_smmu_ctx_mem + t.l1, 0x4000), 0, 0x4000);
  zazez_dcache_flush_region(g_smmu_ctx_mem + t.l1, 0x4000);
  if (t.pool >= 0) {
    std::memset(zazez_port_phys_ptr(g_smmu_ctx_mem + t.pool_offset, kSmmuCtxSlots * kSmmuCtxSlotSize), 0,
                kSmmuCtxSlots * kSmmuCtxSlotSize);
    zazez_dcache_flush_region(g_smmu_ctx_mem + t.pool_offset, kSmmuCtxSlots * kSmmuCtxSlotSize);
    for (uint32_t &tag : g_smmu_ctx_tags[t.pool]) tag = kSmmuCtxFreeTag;
  }
  return 0;
}

int32_t zazez_smmu_enable_context(uint32_t device) {
  if (device != 0 && device != 1 && device != 18 && device != 31) return -4;
  if (g_smmu_ctx_mem == kSmmuCtxNone) return -15;
  const uint64_t m = g_smmu_ctx_mem;
  uint32_t rc = 0;
  if (device == 0) {
    if (g_smmu_ctx_hw_version == 0) g_smmu_ctx_hw_version = zazez_port_mmio_read32(0x01DE0000) >> 16;
    if (g_smmu_ctx_hw_version == 0) return -2;
    g_smmu_ctx_dev0_ready = true;
    rc |= smmu_ctx_program_bank(0, 5, m + 0x0C000);
    rc |= smmu_ctx_program_bank(0, 3, m + 0x00000);
    rc |= smmu_ctx_program_bank(0, 6, m + 0x04000);
    rc |= smmu_ctx_program_bank(0, 4, m + 0x08000);
    if (rc == 0) {
      rc |= zazez_smmu_clocks_on(0);
      rc |= zazez_smmu_clocks_off(0);
    }
  } else if (device == 1) {
    rc = smmu_ctx_program_bank(0, 2, m + 0x10000);
  } else if (device == 18) {
    rc = smmu_ctx_program_bank(1, 1, m + 0x14000);
  } else {
    rc = smmu_ctx_program_bank(1, 3, m + 0x18000);
  }
  return rc == 0 ? 0 : -1;
}

int32_t zazez_smmu_invalidate_cb_tlb(uint32_t smmu_id, uint32_t bank) {
  uint32_t smmu = 0;
  if (!zazez_smmu_index_of_id(smmu_id, &smmu)) return -16;
  if (bank >= 32) return -16;
  const uint32_t on = zazez_smmu_clocks_on(smmu);
  if (on != 0) return -1;
  const uint32_t rc = HAL_smmu_InvalidateCbTlb(zazez_smmu_base(smmu), bank);
  const uint32_t off = zazez_smmu_clocks_off(smmu);
  return (rc | off) == 0 ? 0 : -1;
}

void zazez_smmu_ctx_reset() {
  g_smmu_ctx_mem = kSmmuCtxNone;
  for (auto &pool : g_smmu_ctx_tags) {
    for (uint32_t &tag : pool) tag = kSmmuCtxFreeTag;
  }
  g_smmu_ctx_hw_version = 0;
  g_smmu_ctx_dev0_ready = false;
}
