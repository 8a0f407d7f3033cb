/*
 * Finds the shared memory region, hands out items in it by id, checks the partitions listed in its
 * last 4 KB and sets up access protection for them. Ids 0 to 8 lie at fixed offsets and need only
 * locate(); higher ids go through the allocation table and heap, which smem_init() must first find
 * already set up by someone else. The state in g caches pointers and partition data, while the
 * table and heap stay in the shared region. Damaged structures mostly end in smem_fatal(), while a
 * request that cannot be met returns null.
 */
#include "secure/kernel/drivers/smem/smem.h"

#include <cstring>

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/port/port.h"

namespace {

struct fixed_buf {
  uint32_t id;
  uint32_t size;
};
// Fixed buffers from offset 0, in order; the invalid id ends the table.
constexpr fixed_buf kFixed[] = {{0, 0x40}, {3, 0x80}, {1, 0x10},  {2, 0x2000}, {4, 0x8},
                                {5, 0x4},  {6, 0xC8}, {7, 0x20},  {8, 0x4},    {SMEM_INVALID_ID, 0}};

constexpr uint32_t kTocMagic = 0x434F5424;  // "$TOC"
constexpr uint32_t kPrtMagic = 0x54525024;  // "$PRT"
constexpr uint32_t kSiii = 0x49494953;      // "SIII"
constexpr uint32_t kHosts = 7;

// Layout of a 16-byte row in fixed buffer 2, indexed by item id; its 0x2000 bytes hold 512 rows.
struct alloc_entry {
  uint32_t allocated;
  uint32_t offset;
  uint32_t size;
  uint32_t base_sel;
};

struct heap_info {
  uint32_t initialised;
  uint32_t free_offset;
  uint32_t remaining;
  uint32_t reserved;
};

// Pointers here are derived from base and size, so they are valid only after locate(), and heap
// and table only after smem_init() has set them.
struct state {
  uint32_t init = 0;  // 3 once initialised
  bool located = false;
  uint64_t base = 0;
  uint32_t size = 0;
  uint8_t *mem = nullptr;  // kernel pointer to the region
  heap_info *heap = nullptr;
  alloc_entry *table = nullptr;
  uint64_t ext_base = 0;
  uint8_t *ext_mem = nullptr;
  uint32_t ext_used = 0, ext_remaining = 0, ext_total = 0;
  smem_partition part[kHosts] = {};
  uint32_t item137 = 0;
};
state g;

[[noreturn]] void smem_fatal() { zazez_err_fatal(SMEM_FATAL_REASON); }

uint32_t rd32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t rd16(const uint8_t *p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

uint32_t fixed_offset(uint32_t id) {
  uint32_t off = 0;
  for (const fixed_buf &f : kFixed) {
    if (f.id == SMEM_INVALID_ID) break;
    if (f.id == id) return off;
    off += f.size;
  }
  zazez_log(3, "Invalid memory type %d", static_cast<int>(id));
  smem_fatal();
}

uint32_t fixed_size(uint32_t id) {
  for (const fixed_buf &f : kFixed) {
    if (f.id == SMEM_INVALID_ID) break;
    if (f.id == id) return f.size;
  }
  zazez_log(3, "Assertion smem_init_info.smem_buf_data_tbl[buf_tbl_idx].tag != SMEM_INVALID failed");
  smem_fatal();
}

// Finds the region through the target-information record, once.
void locate() {
  if (g.located) return;
  const uint64_t rec = zazez_port_mmio_read32(SMEM_TARGET_INFO_LO) |
                       (uint64_t{zazez_port_mmio_read32(SMEM_TARGET_INFO_HI)} << 32);
  g.base = SMEM_DEFAULT_BASE;
  g.size = SMEM_DEFAULT_SIZE;
  // Zero or all ones means no record was left, and the defaults stay. Otherwise the record holds
  // the marker, a 32-bit size at 4 and a 64-bit base at 8.
  if (rec != 0 && rec != ~uint64_t{0}) {
    const auto *r = static_cast<const uint8_t *>(zazez_port_phys_ptr(rec, 16));
    if (rd32(r) == kSiii) {
      g.size = rd32(r + 4);
      std::memcpy(&g.base, r + 8, 8);
    }
  }
  // The region must hold the fixed buffers and the table of contents.
  if (g.size < 0x3000) smem_fatal();
  g.mem = static_cast<uint8_t *>(zazez_port_phys_ptr(g.base, g.size));
  g.located = true;
}

// Charges one item, header and padding included, against the bytes the partition has left, so a
// walk cannot claim more than the partition holds.
void check_item(const uint8_t *hdr, uint64_t addr, uint32_t step, uint32_t *remaining) {
  const uint16_t canary = rd16(hdr);
  if (canary != 0xA5A5) {
    zazez_log(3, "Invalid SMEM canary 0x%X at location 0x%X", canary, static_cast<unsigned>(addr));
    smem_fatal();
  }
  if (step > *remaining) {
    zazez_log(3, "Invalid SMEM item size. Total size: %d, remaining: %d", static_cast<int>(step),
              static_cast<int>(*remaining));
    smem_fatal();
  }
  *remaining -= step;
}

// Uncached items grow up from 0x20 and cached items grow down from the end, with free space
// between the two marks. Both walks draw on the same remaining count, so together they cannot
// exceed the size less the 32-byte header.
void validate_partition(smem_partition &p) {
  const uint8_t *h = g.mem + (p.header - g.base);
  p.uncached_free = rd32(h + 0x0C);
  p.cached_free = rd32(h + 0x10);
  if (!(p.uncached_free <= p.cached_free && p.cached_free <= p.size)) {
    zazez_log(3, "Invalid SMEM heap pointers. Uncached: 0x%X, cached: 0x%X", p.uncached_free, p.cached_free);
    smem_fatal();
  }
  uint32_t remaining = p.size - 32;
  for (uint32_t off = 0x20; off < p.uncached_free;) {
    if (off > p.size - 16) smem_fatal();
    const uint8_t *item = h + off;
    if (rd16(item + 2) == 0 && rd16(item) == 0xA5A5) return;  // id 0 ends the walk
    // Summed in 64 bits because a size such as 0xFFFFFFF8 plus 16 would wrap to 8. Oversized sums
    // are capped for check_item(), which then fails them.
    const uint64_t step = uint64_t{rd32(item + 4)} + 16;
    check_item(item, p.header + off, step > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(step), &remaining);
    off += static_cast<uint32_t>(step);
  }
  // A cached item's header sits at the upper end of the item, in a slot rounded up to whole cache
  // lines: a 64-byte line gives a 64-byte slot, and a line of 0 gives 16.
  uint32_t slot = p.cacheline == 0 ? 16 : ((16 + p.cacheline - 1) / p.cacheline) * p.cacheline;
  if (slot > p.size) return;
  // The offset is signed because the last step down may pass below zero, which has to end the
  // loop.
  for (int64_t off = static_cast<int64_t>(p.size) - slot; off >= static_cast<int64_t>(p.cached_free);) {
    const uint8_t *item = h + off;
    if (rd16(item + 2) == 0 && rd16(item) == 0xA5A5) return;
    const uint64_t step = uint64_t{rd32(item + 4)} + (slot - 16) + 16;
    check_item(item, p.header + static_cast<uint64_t>(off), step > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(step), &remaining);
    off -= static_cast<int64_t>(step);
  }
}

// Keeps the partitions that pair host 0 with another host, filed under the other host's number. A
// region without the table marker has no partitions, which is not an error.
void read_partitions() {
  for (smem_partition &p : g.part) p.size = 0;
  const uint8_t *toc = g.mem + g.size - 0x1000;
  if (rd32(toc) != kTocMagic) return;
  if (rd32(toc + 4) != 1) {
    zazez_log(3, "Assertion (*(uint32*)(&toc->version)) == 1 failed");
    smem_fatal();
  }
  const uint32_t n = rd32(toc + 8);
  if (n > 8) {
    zazez_log(3, "Assertion (*(uint32*)(&toc->num_entries)) <= 8 failed");
    smem_fatal();
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t *e = toc + 0x20 + 48 * i;
    const uint32_t offset = rd32(e), size = rd32(e + 4);
    const uint16_t h0 = rd16(e + 0x0C), h1 = rd16(e + 0x0E);
    uint32_t remote = 0;
    if (h0 == 0) {
      remote = h1;
    } else if (h1 == 0) {
      remote = h0;
    } else {
      continue;
    }
    if (remote >= kHosts || size == 0) continue;
    const uint64_t hdr_addr = g.base + offset;
    if ((hdr_addr & 0xFFF) != 0) {
      zazez_log(3, "Assertion ((unsigned int)hdr & 0x00000FFF) == 0 failed");
      smem_fatal();
    }
    if (offset == 0) {
      zazez_log(3, "Assertion partition_offset > 0 failed");
      smem_fatal();
    }
    // Besides keeping the header out of the table's 4 KB, this stops the later subtraction of
    // offset from wrapping.
    if (offset >= g.size - 4096) {
      zazez_log(3, "Assertion partition_offset < smem_size - (4 * 1024) failed");
      smem_fatal();
    }
    const uint8_t *hdr = g.mem + offset;
    if (rd32(hdr) != kPrtMagic) {
      zazez_log(3, "Assertion hdr->identifier == 0x54525024 failed");
      smem_fatal();
    }
    const uint32_t psize = rd32(hdr + 8);
    if ((psize & 0xFFF) != 0) {
      zazez_log(3, "Assertion (size & 0x00000FFF) == 0 failed");
      smem_fatal();
    }
    if (psize == 0) continue;
    // The partition must lie inside the region before its items are read.
    if (psize > g.size - 4096 - offset) smem_fatal();
    smem_partition &p = g.part[remote];
    p.header = hdr_addr;
    p.size = psize;
    p.cacheline = rd32(e + 0x10);
    p.uncached_free = 0x20;
    p.cached_free = psize;
    validate_partition(p);
  }
}

// Asking again for an allocated id returns the same memory if the rounded size matches, so 13 and
// then 10 bytes both fit a 16-byte item; another size gets null. New memory is not cleared here.
void *heap_alloc(uint32_t id, uint32_t size) {
  const uint32_t aligned = (size + 7) & ~7u;
  alloc_entry &e = g.table[id];
  if (e.allocated == 1) {
    if (e.size != aligned) return nullptr;
    uint32_t got = 0;
    return smem_get_addr(id, &got);
  }
  if (g.heap->remaining < aligned) return nullptr;
  // The lowest valid heap offset is the end of fixed buffer 8: 0x21C4 + 4 = 0x21C8.
  const uint32_t offset = g.heap->free_offset;
  // Another processor's damaged heap pointer must not hand out memory
  // outside the region's heap.
  if (offset < fixed_offset(8) + 4 || offset > g.size - 0x1000 || aligned > g.size - 0x1000 - offset) {
    return nullptr;
  }
  g.heap->free_offset = offset + aligned;
  g.heap->remaining -= aligned;
  e.offset = offset;
  e.size = aligned;
  e.base_sel = 0;
  // The row's offset and size must be visible before the allocated flag, which tells other
  // processors that they can be read.
  zazez_dmb();
  e.allocated = 1;
  zazez_dmb();
  return g.mem + offset;
}

}  // namespace

void smem_reset() { g = state{}; }

void smem_init() {
  if (g.init == 3) return;
  locate();
  g.table = reinterpret_cast<alloc_entry *>(g.mem + fixed_offset(2));
  g.heap = reinterpret_cast<heap_info *>(g.mem + fixed_offset(1));
  if (g.heap->initialised != 1) {
    zazez_log(3, "Can't initialize heap info");
    smem_fatal();
  }
  read_partitions();
  zazez_dmb();
  g.init = 3;
  // Id 3 is a fixed buffer, so this call does not come back into smem_init(). The mask compares
  // just the upper 16 bits, so differing lower halves are accepted.
  if (smem_version_set(3, SMEM_VERSION, 0xFFFF0000u) == 0) {
    zazez_log(3, "smem_init: major version (%d) does not match all procs!", static_cast<int>(SMEM_VERSION));
    smem_fatal();
  }
  g.ext_base = SMEM_EXTERNAL_BASE;
  g.ext_mem = static_cast<uint8_t *>(zazez_port_phys_ptr(SMEM_EXTERNAL_BASE, SMEM_EXTERNAL_SIZE));
  g.ext_total = g.ext_remaining = SMEM_EXTERNAL_SIZE;
  g.ext_used = 0;
}

void *smem_alloc(uint32_t id, uint32_t size) {
  if (id >= SMEM_INVALID_ID) {
    zazez_log(3, "Invalid SMEM memory type, %d, requested.", static_cast<int>(id));
    smem_fatal();
  }
  if (id <= 8) {
    locate();
    return size == fixed_size(id) ? g.mem + fixed_offset(id) : nullptr;
  }
  smem_init();
  return heap_alloc(id, size);
}

// Returns null with a size of 0 for an item that is not allocated or whose row points outside its
// region; size itself may be null.
void *smem_get_addr(uint32_t id, uint32_t *size) {
  smem_init();
  if (id >= SMEM_INVALID_ID) {
    zazez_log(3, "Invalid SMEM memory type, %d, requested.", static_cast<int>(id));
    smem_fatal();
  }
  if (size != nullptr) *size = 0;
  if (id <= 8) {
    if (size != nullptr) *size = fixed_size(id);
    return g.mem + fixed_offset(id);
  }
  const alloc_entry &e = g.table[id];
  if (e.allocated != 1) return nullptr;
  uint8_t *p = nullptr;
  if (e.base_sel == 0) {
    // Inside the main region, strictly below its end.
    if (e.offset >= g.size || e.size >= g.size - e.offset) return nullptr;
    p = g.mem + e.offset;
  } else if (e.base_sel >= 4) {
    // The external region: the item must lie in it as well.
    const uint64_t ext_off = uint64_t{e.offset};
    if (g.ext_mem == nullptr || ext_off > g.ext_total || e.size > g.ext_total - ext_off) return nullptr;
    p = g.ext_mem + ext_off;
  } else {
    // Selectors 1-3 name the main region too; their items are bounded the same way.
    if (e.offset >= g.size || e.size >= g.size - e.offset) return nullptr;
    p = g.mem + e.offset;
  }
  if (size != nullptr) *size = e.size;
  return p;
}

// Puts this side's version in word 0 of a 32-word array, then compares the masked bits of all the
// words. Zero words count as not yet filled in. An id outside 3 and 107 to 131 returns 0, the same
// as a mismatch.
uint32_t smem_version_set(uint32_t id, uint32_t version, uint32_t mask) {
  if (!(id == 3 || (id >= 107 && id <= 131))) return 0;
  auto *v = static_cast<uint32_t *>(smem_alloc(id, 128));
  if (v == nullptr) {
    zazez_log(3, "smem_version_set: Unable to allocate version array: type %d", static_cast<int>(id));
    smem_fatal();
  }
  v[0] |= version & mask;
  zazez_dmb();
  for (uint32_t i = 0; i < 32; ++i) {
    const uint32_t w = v[i] & mask;
    if (w != 0 && w != (version & mask)) return 0;
  }
  return 1;
}

// A host without a partition still gets a pointer, to an entry of size 0; null means the number is
// out of range.
const smem_partition *smem_partition_of(uint32_t host) { return host < kHosts ? &g.part[host] : nullptr; }

void smem_protect_partitions() {
  locate();
  const uint32_t limit = g.size - 4096;
  if (limit > 0x3FF000) smem_fatal();
  const uint8_t *toc = g.mem + limit;
  if (rd32(toc) != kTocMagic) return;
  const uint32_t n = rd32(toc + 8);
  if (n == 0) return;
  struct pair_rule {
    uint16_t a, b;
    uint32_t index, read, write;
  };
  static constexpr pair_rule kRules[] = {{8, 8, 6, 0x803E, 0},     {1, 0, 0, 0x18, 0x18},
                                         {1, 2, 1, 0x30, 0x30},    {1, 4, 2, 0x8010, 0x8010},
                                         {0, 2, 3, 0x28, 0x28},    {2, 4, 4, 0x8020, 0x8020},
                                         {0, 4, 5, 0x8008, 0x8008}};
  uint64_t total = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t at = uint64_t{limit} + 0x20 + 48ull * i;
    // The table has no entry limit here, so each row is checked against the region's end: 84 rows
    // of 48 bytes fit after the 0x20-byte header.
    if (at + 48 > g.size) smem_fatal();
    const uint8_t *e = g.mem + at;
    const uint32_t offset = rd32(e), size = rd32(e + 4), flags = rd32(e + 8);
    const uint16_t h0 = rd16(e + 0x0C), h1 = rd16(e + 0x0E);
    // The first row must describe the table itself. Its 4096 bytes count towards the total too.
    if (i == 0) {
      if (offset != limit || size != 4096) smem_fatal();
    } else if (offset > limit || size > limit || uint64_t{offset} + size > limit) {
      smem_fatal();
    }
    total += size;
    if (total > limit) smem_fatal();
    if (size == 0 || (flags & 1) == 0) continue;
    // Host pairs match in either order. Bit 3 is added to each read mask, so 0x30 becomes 0x38; a
    // pair without a rule is left unconfigured.
    for (const pair_rule &r : kRules) {
      if ((h0 == r.a && h1 == r.b) || (h0 == r.b && h1 == r.a)) {
        if (zazez_smem_mpu_config(r.index, g.base + offset, g.base + offset + size, r.read | 0x8, r.write) != 0) {
          smem_fatal();
        }
        break;
      }
    }
  }
}

void zazez_smem_post_init_hook() {}

// Needs 8 bytes because the value is read from offset 4. On failure the earlier value stays, which
// is 0 after a reset.
int32_t zazez_smem_item137_init() {
  uint32_t size = 0;
  const auto *p = static_cast<const uint8_t *>(smem_get_addr(137, &size));
  if (p == nullptr || size < 8 || p[1] != 0) return -1;
  g.item137 = rd32(p + 4);
  return 0;
}

uint32_t zazez_smem_item137_value() { return g.item137; }
