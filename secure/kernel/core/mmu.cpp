/*
 * Builds and edits three-level translation tables that map addresses below 8 GB with 1 GB blocks,
 * 2 MB blocks or 4 KB pages. A request is checked in map_one, then map_range picks the largest
 * sizes that fit and recurses for unaligned ends. Level 2 and 3 tables come from fixed pools in
 * the context, which is chosen by the current exception level. Until a context is live, regions
 * are meant to be queued in its sorted list; a build replays that list, and later changes go
 * straight into the tables.
 */
#include "secure/kernel/core/mmu.h"

#include <cstring>

#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr uint64_t kGB = 1ull << 30;
constexpr uint64_t k2M = 1ull << 21;
constexpr uint64_t k4K = 1ull << 12;
constexpr uint64_t kLimit = 8 * kGB;
constexpr uint64_t kAddrMask = 0x0000FFFFFFFFF000ull;
constexpr uint32_t kEntries = 512;
// Stored in entry 0 of a pool table that is not in use. Bit 0 is clear, so it is no valid
// descriptor, and zazez_mmu_desc_bits sets bit 10 in its results, so an entry written by replace
// cannot equal it.
constexpr uint64_t kFree = 2;

zazez_mmu_ctx *g_ctx_el1 = nullptr;
zazez_mmu_ctx *g_ctx_el3 = nullptr;

uint64_t phys_of(const void *p) {
  // Tables live in the kernel's one-to-one mapped memory; the host port maps
  // physical addresses onto host pointers, so translate back through it.
  return reinterpret_cast<uintptr_t>(p);
}

uint64_t *table_of(uint64_t desc) { return reinterpret_cast<uint64_t *>(desc & kAddrMask); }

// Level 3 page descriptors also end in binary 11, so this test only has meaning for level 1 and
// level 2 entries.
bool is_table(uint64_t d) { return (d & 3) == 3; }
bool is_valid(uint64_t d) { return (d & 1) != 0; }

void tlbi(const zazez_mmu_ctx *ctx, uint64_t va) {
  zazez_port_tlb_inval(ctx == g_ctx_el3 ? ZAZEZ_TLB_EL3_VA : ZAZEZ_TLB_EL1_VA_ALL_ASID, va);
}

// Takes the first free table of the pool. Clearing it both invalidates the 512 entries and removes
// the free marker, which is what claims it; nullptr means the pool is used up.
uint64_t *alloc_table(zazez_mmu_ctx *ctx, uint32_t level) {
  uint64_t *pool = level == 2 ? ctx->l2_pool : ctx->l3_pool;
  const uint32_t count = level == 2 ? ctx->l2_count : ctx->l3_count;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t *t = pool + i * kEntries;
    if (t[0] == kFree) {
      std::memset(t, 0, k4K);
      ++ctx->usage[level - 1];
      return t;
    }
  }
  return nullptr;
}

uint32_t free_tables(const zazez_mmu_ctx *ctx, uint32_t level) {
  const uint64_t *pool = level == 2 ? ctx->l2_pool : ctx->l3_pool;
  const uint32_t count = level == 2 ? ctx->l2_count : ctx->l3_count;
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) n += pool[i * kEntries] == kFree ? 1 : 0;
  return n;
}

// Frees a table and every table below it; va is the base its entries map.
void free_table(zazez_mmu_ctx *ctx, uint64_t *t, uint32_t level, uint64_t va) {
  const uint64_t step = level == 2 ? k2M : k4K;
  for (uint32_t i = 0; i < kEntries; ++i) {
    const uint64_t d = t[i];
    // Only level 2 entries can lead further down, so the recursion ends at level 3, where each
    // valid page has its own translation invalidated.
    if (level == 2 && is_table(d)) {
      free_table(ctx, table_of(d), 3, va + i * step);
    } else if (is_valid(d)) {
      t[i] = 0;
      tlbi(ctx, va + i * step);
    }
  }
  t[0] = kFree;
  --ctx->usage[level - 1];
}

// Overwrites one entry after dropping what it held: a whole subtree goes back to the pools, a
// block or page loses its cached translation. The level check keeps a level 3 page from being
// taken for a table.
void replace(zazez_mmu_ctx *ctx, uint64_t *slot, uint64_t desc, uint32_t level, uint64_t va) {
  const uint64_t old = *slot;
  if (level < 3 && is_table(old)) {
    free_table(ctx, table_of(old), level + 1, va);
  } else if (is_valid(old)) {
    tlbi(ctx, va);
  }
  *slot = desc;
}

// An attribute word that yields an invalid descriptor gets no address, so mapping with it unmaps
// the range.
uint64_t block_desc(uint64_t pa, uint32_t attr) {
  const uint64_t bits = zazez_mmu_desc_bits(attr);
  return (bits & 1) != 0 ? (pa | bits) : bits;
}

// Makes sure the slot holds a next-level table, splitting a block into 512
// entries of its address and attributes.
uint64_t *ensure_table(zazez_mmu_ctx *ctx, uint64_t *slot, uint32_t next_level) {
  if (is_table(*slot)) return table_of(*slot);
  uint64_t *t = alloc_table(ctx, next_level);
  if (t == nullptr) return nullptr;
  const uint64_t old = *slot;
  // The copied entries keep the old block's translation for the parts the caller does not change.
  // A 2 MB block at 0x40200000 becomes pages at 0x40200000, 0x40201000 and so on, with bit 1 added
  // because level 3 needs it. An invalid entry leaves the new table zeroed.
  if (is_valid(old)) {
    const uint64_t step = next_level == 2 ? k2M : k4K;
    const uint64_t base = old & kAddrMask;
    const uint64_t attrs = old & ~kAddrMask;
    for (uint32_t i = 0; i < kEntries; ++i) {
      t[i] = (base + i * step) | attrs | (next_level == 3 ? 2 : 0);
    }
  }
  *slot = phys_of(t) | 3;
  return t;
}

int32_t map_range(zazez_mmu_ctx *ctx, uint64_t va, uint64_t pa, uint64_t size, uint32_t attr);

int32_t map_gb_blocks(zazez_mmu_ctx *ctx, uint64_t va, uint64_t pa, uint64_t size, uint32_t attr) {
  for (uint64_t off = 0; off < size; off += kGB) {
    replace(ctx, &ctx->l1[(va + off) >> 30], block_desc(pa + off, attr), 1, va + off);
  }
  return 0;
}

int32_t map_2m_blocks(zazez_mmu_ctx *ctx, uint64_t va, uint64_t pa, uint64_t size, uint32_t attr) {
  for (uint64_t off = 0; off < size; off += k2M) {
    uint64_t *l2 = ensure_table(ctx, &ctx->l1[(va + off) >> 30], 2);
    if (l2 == nullptr) return ZAZEZ_E_TABLE_FULL;
    replace(ctx, &l2[((va + off) >> 21) & 511], block_desc(pa + off, attr), 2, va + off);
  }
  return 0;
}

int32_t map_pages(zazez_mmu_ctx *ctx, uint64_t va, uint64_t pa, uint64_t size, uint32_t attr) {
  for (uint64_t off = 0; off < size; off += k4K) {
    uint64_t *l2 = ensure_table(ctx, &ctx->l1[(va + off) >> 30], 2);
    if (l2 == nullptr) return ZAZEZ_E_TABLE_FULL;
    uint64_t *l3 = ensure_table(ctx, &l2[((va + off) >> 21) & 511], 3);
    if (l3 == nullptr) return ZAZEZ_E_TABLE_FULL;
    uint64_t d = block_desc(pa + off, attr);
    if ((d & 1) != 0) d |= 2;  // page descriptor
    replace(ctx, &l3[((va + off) >> 12) & 511], d, 3, va + off);
  }
  return 0;
}

// Splits [va, va+size) at `unit` boundaries: head, whole units, tail.
int32_t map_split(zazez_mmu_ctx *ctx, uint64_t va, uint64_t pa, uint64_t size, uint32_t attr,
                  uint64_t unit, uint32_t end_level) {
  // With a 2 MB unit, va 0x1FF000 and size 0x202000, first is 0x200000, which gives a 0x1000 head,
  // a 0x200000 middle and a 0x1000 tail. The caller has already checked that a whole unit fits, so
  // head cannot exceed size.
  const uint64_t first = (va + unit - 1) & ~(unit - 1);
  const uint64_t head = first - va;
  const uint64_t middle = (size - head) & ~(unit - 1);
  const uint64_t tail = size - head - middle;
  // va and pa must share the same offset within the unit, or the middle could not be mapped with
  // blocks; such a range is refused.
  if (((pa + head) & (unit - 1)) != 0) return ZAZEZ_E_TABLE_FULL;
  const uint32_t ends = (head != 0 ? 1 : 0) + (tail != 0 ? 1 : 0);
  // Each end may need one new table, so the pool is checked before this split writes anything.
  if (free_tables(ctx, end_level) < ends) return ZAZEZ_E_TABLE_FULL;
  int32_t rc = 0;
  if (head != 0) rc = map_range(ctx, va, pa, head, attr);
  if (rc == 0) rc = map_range(ctx, va + head, pa + head, middle, attr);
  if (rc == 0 && tail != 0) rc = map_range(ctx, va + head + middle, pa + head + middle, tail, attr);
  return rc;
}

// The second comparison rejects a va so high that rounding it up wraps round to a small number.
bool contains_whole(uint64_t va, uint64_t size, uint64_t unit) {
  const uint64_t first = (va + unit - 1) & ~(unit - 1);
  return first + unit <= va + size && first >= va;
}

// The tests run from the largest unit to the smallest. A split calls back here with a middle that
// is fully aligned and ends shorter than the unit, so the recursion finishes; map_pages only sees
// ranges without a whole 2 MB unit.
int32_t map_range(zazez_mmu_ctx *ctx, uint64_t va, uint64_t pa, uint64_t size, uint32_t attr) {
  if (size == 0) return 0;
  if ((va % kGB) == 0 && (pa % kGB) == 0 && (size % kGB) == 0) return map_gb_blocks(ctx, va, pa, size, attr);
  if (contains_whole(va, size, kGB)) return map_split(ctx, va, pa, size, attr, kGB, 2);
  if ((va % k2M) == 0 && (pa % k2M) == 0 && (size % k2M) == 0) return map_2m_blocks(ctx, va, pa, size, attr);
  if (contains_whole(va, size, k2M)) return map_split(ctx, va, pa, size, attr, k2M, 3);
  return map_pages(ctx, va, pa, size, attr);
}

int32_t map_one(zazez_mmu_ctx *ctx, uint64_t va, uint64_t pa, uint64_t size_kb, uint32_t attr) {
  if ((va & 0xFFF) != 0 || (pa & 0xFFF) != 0) return ZAZEZ_E_BAD_BUFFER;
  if ((size_kb & 3) != 0) return ZAZEZ_E_TOO_SMALL;
  if (va >= kLimit || pa >= kLimit) return ZAZEZ_E_BAD_BUFFER;
  // Checked before the multiplication, so that the size in bytes cannot overflow. A size of 0
  // passes and maps nothing.
  if (size_kb > kLimit / 1024) return ZAZEZ_E_TOO_SMALL;
  const uint64_t size = size_kb * 1024;
  if (va + size > kLimit || pa + size > kLimit) return ZAZEZ_E_TOO_SMALL;
  const int32_t rc = map_range(ctx, va, pa, size, attr);
  // Runs after a failed map_range too, since part of the range may already have been changed.
  if (ctx->live != 0) {
    zazez_port_barrier(ZAZEZ_BARRIER_DSB);
    zazez_port_barrier(ZAZEZ_BARRIER_ISB);
  }
  return rc;
}

// Marking entry 0 is enough, because alloc_table clears the rest when it hands a table out.
void reset_pools(zazez_mmu_ctx *ctx) {
  for (uint32_t i = 0; i < ctx->l2_count; ++i) ctx->l2_pool[i * kEntries] = kFree;
  for (uint32_t i = 0; i < ctx->l3_count; ++i) ctx->l3_pool[i * kEntries] = kFree;
  ctx->usage[1] = ctx->usage[2] = 0;
}

uint32_t stored_count(const zazez_mmu_ctx *ctx) {
  uint32_t n = 0;
  while (n < ctx->capacity && ctx->list[n].pa != ZAZEZ_MMU_END) ++n;
  return n;
}

}  // namespace

// For 0x9042 the index is 2 (0x8), 0x40 and 0x1000 set bits 54 and 53, the sharing field 2 becomes
// 3 (0x300), and bits 10 and 0 are added: 0x0060000000000709. Index values of 8 and above fall
// back to 0.
uint64_t zazez_mmu_desc_bits(uint32_t attr) {
  uint64_t d = 0;
  const uint32_t idx = attr & 0xF;
  d |= static_cast<uint64_t>(idx < 8 ? idx : 0) << 2;
  d |= static_cast<uint64_t>((attr >> 4) & 3) << 6;
  if ((attr & 0x40) != 0) d |= 1ull << 54;
  if ((attr & 0x1000) != 0) d |= 1ull << 53;
  if ((attr & 0x2000) != 0) d |= 1ull << 5;
  const uint32_t sh = (attr >> 14) & 3;
  if (sh == 1) d |= 2ull << 8;
  if (sh == 2) d |= 3ull << 8;
  d |= 1ull << 10;
  if ((attr & 0x800) == 0) d |= 1;
  return d;
}

int32_t zazez_mmu_ctx_register(zazez_mmu_ctx *ctx) {
  const uint32_t el = zazez_port_current_el();
  if (ctx == nullptr || (el != 3 && el != 1)) return -1;
  if (el == 3) {
    g_ctx_el3 = ctx;
  } else {
    g_ctx_el1 = ctx;
  }
  if (ctx->lock != nullptr) zazez_lock_init(ctx->lock);
  return 0;
}

zazez_mmu_ctx *zazez_mmu_ctx_current() {
  const uint32_t el = zazez_port_current_el();
  if (el == 3) return g_ctx_el3;
  if (el <= 1) return g_ctx_el1;
  return nullptr;
}

int32_t zazez_mmu_queue(uint64_t va, uint64_t pa, uint64_t size_kb, uint32_t attr) {
  zazez_mmu_ctx *ctx = zazez_mmu_ctx_current();
  if (ctx == nullptr || ctx->list == nullptr) return -1;
  uint32_t n = stored_count(ctx);
  // One entry stays reserved for the terminator, so a capacity of 28 holds 27 requests; one more
  // stops the CPU here.
  if (n + 1 > ctx->capacity - 1) zazez_cpu_spin_forever(0x0700FFFF);
  ctx->list[n] = zazez_mmu_request{va, pa, size_kb, attr, 0};
  ctx->list[n + 1] = zazez_mmu_request{ZAZEZ_MMU_END, ZAZEZ_MMU_END, 0, 0, 0};
  ++n;
  // Exchange sort by physical address, then by size.
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = i + 1; j < n; ++j) {
      // a and b refer to the list entries themselves, so after a swap the next comparison sees the
      // new entry i. With equal pa the larger request is replayed last and wins where both cover
      // the same va.
      const zazez_mmu_request &a = ctx->list[i];
      const zazez_mmu_request &b = ctx->list[j];
      if (b.pa < a.pa || (b.pa == a.pa && b.size_kb < a.size_kb)) {
        const zazez_mmu_request t = ctx->list[i];
        ctx->list[i] = ctx->list[j];
        ctx->list[j] = t;
      }
    }
  }
  return 0;
}

int32_t zazez_mmu_queue_list(const zazez_mmu_request *list) {
  for (; list != nullptr && list->va != ZAZEZ_MMU_END; ++list) {
    const int32_t rc = zazez_mmu_queue(list->va, list->pa, list->size_kb, list->attr);
    if (rc != 0) return rc;
  }
  return 0;
}

int32_t zazez_mmu_map(uint64_t va, uint64_t pa, uint64_t size_kb, uint32_t attr) {
  zazez_mmu_ctx *ctx = zazez_mmu_ctx_current();
  if (ctx == nullptr) return -1;
  // Interrupts go off before the lock is taken and return after it is dropped, so a handler on
  // this CPU cannot spin on a lock its own CPU holds.
  const uint64_t saved = zazez_int_disable();
  if (ctx->lock != nullptr) ctx->lock_fn(&ctx->lock->word);
  const int32_t rc = map_one(ctx, va, pa, size_kb, attr);
  if (ctx->lock != nullptr) ctx->unlock_fn(&ctx->lock->word);
  zazez_int_restore(saved);
  return rc;
}

int32_t zazez_mmu_map_list(const zazez_mmu_request *list) {
  for (; list != nullptr && list->va != ZAZEZ_MMU_END; ++list) {
    const int32_t rc = zazez_mmu_map(list->va, list->pa, list->size_kb, list->attr);
    if (rc != 0) return rc;
  }
  return 0;
}

int32_t zazez_mmu_queue_and_map(const zazez_mmu_request *list) {
  const int32_t rc = zazez_mmu_queue_list(list);
  return rc != 0 ? rc : zazez_mmu_map_list(list);
}

// Starts from empty tables and replays the stored list in order, stopping at the first request
// that fails. Mappings that were never queued are lost.
int32_t zazez_mmu_rebuild(zazez_mmu_ctx *ctx) {
  if (ctx == nullptr) return -1;
  reset_pools(ctx);
  std::memset(ctx->l1, 0, k4K);
  int32_t rc = 0;
  for (uint32_t i = 0; i < ctx->capacity && ctx->list[i].pa != ZAZEZ_MMU_END && rc == 0; ++i) {
    const zazez_mmu_request &r = ctx->list[i];
    rc = map_one(ctx, r.va, r.pa, r.size_kb, r.attr);
  }
  return rc;
}

int32_t zazez_mmu_build(zazez_mmu_ctx *ctx, zazez_mmu_request *list, uint32_t capacity) {
  if (ctx == nullptr || list == nullptr) return -1;
  ctx->list = list;
  ctx->capacity = capacity;
  const int32_t rc = zazez_mmu_rebuild(ctx);
  // Set only after the replay, so the first build issues no barriers; from here on
  // zazez_kmap_bytes maps at once instead of queueing.
  ctx->live = 1;
  return rc;
}

int32_t zazez_mmu_build_el1(zazez_mmu_request *list, uint32_t capacity) {
  return zazez_mmu_build(g_ctx_el1, list, capacity);
}

// For va 0x40201000 the index is 1 at all three levels. A block ends the walk early, and level
// tells the caller which size the descriptor covers; it stays unwritten when 0 is returned for a
// bad context or address.
uint64_t zazez_mmu_lookup(const zazez_mmu_ctx *ctx, uint64_t va, uint32_t *level) {
  if (ctx == nullptr || va >= kLimit) return 0;
  uint64_t d = ctx->l1[va >> 30];
  uint32_t lvl = 1;
  if (is_table(d)) {
    d = table_of(d)[(va >> 21) & 511];
    lvl = 2;
    if (is_table(d)) {
      d = table_of(d)[(va >> 12) & 511];
      lvl = 3;
    }
  }
  if (level != nullptr) *level = lvl;
  return d;
}

namespace {
// The tables come first, each exactly 4 KB, so they keep the 4 KB alignment of the area.
// Descriptors drop the low 12 address bits, so a smaller field placed ahead of them would break
// the links.
struct kernel_tt_area {
  uint64_t l1[kEntries];
  uint64_t l2[ZAZEZ_MMU_KERNEL_L2][kEntries];
  uint64_t l3[ZAZEZ_MMU_KERNEL_L3][kEntries];
  zazez_mmu_request list[ZAZEZ_MMU_KERNEL_CAPACITY];
  uint16_t usage[4];
  zazez_lock lock;
  zazez_mmu_ctx ctx;
};
static_assert(sizeof(kernel_tt_area) <= ZAZEZ_TT_AREA_SIZE, "tables fit the translation-table area");
}  // namespace

zazez_mmu_ctx *zazez_kernel_mmu_ctx() {
  auto *area = static_cast<kernel_tt_area *>(zazez_port_phys_ptr(ZAZEZ_TT_AREA_BASE, sizeof(kernel_tt_area)));
  return area != nullptr ? &area->ctx : nullptr;
}

int32_t zazez_kernel_mmu_prepare() {
  auto *area = static_cast<kernel_tt_area *>(zazez_port_phys_ptr(ZAZEZ_TT_AREA_BASE, sizeof(kernel_tt_area)));
  if (area == nullptr) return -1;
  std::memset(area, 0, sizeof(*area));
  zazez_mmu_ctx &c = area->ctx;
  c.lock = &area->lock;
  c.lock_fn = zazez_spin_lock;
  c.unlock_fn = zazez_spin_unlock;
  c.held_fn = zazez_lock_held_by_me;
  c.list = area->list;
  c.capacity = ZAZEZ_MMU_KERNEL_CAPACITY;
  // A zeroed list would read as 28 real requests, so the terminator has to be written before
  // anything is queued.
  c.list[0] = zazez_mmu_request{ZAZEZ_MMU_END, ZAZEZ_MMU_END, 0, 0, 0};
  c.l1 = area->l1;
  c.l2_pool = &area->l2[0][0];
  c.l2_count = ZAZEZ_MMU_KERNEL_L2;
  c.l3_pool = &area->l3[0][0];
  c.l3_count = ZAZEZ_MMU_KERNEL_L3;
  c.usage = area->usage;
  // Must follow the memset: a pool table whose entry 0 is zero counts as taken.
  reset_pools(&c);
  c.usage[0] = 1;
  return zazez_mmu_ctx_register(&c);
}

int32_t zazez_kmap_bytes(uint64_t addr, uint64_t size, uint32_t attr) {
  // 0x1001 bytes round up to 0x2000, which is 8 KB. The address is not rounded, so an unaligned
  // one is refused by map_one, for a queued region only when the list is replayed.
  const uint64_t kb = ((size + 0xFFF) & ~uint64_t{0xFFF}) / 1024;
  zazez_mmu_ctx *ctx = zazez_mmu_ctx_current();
  if (ctx == nullptr) return -1;
  if (ctx->live == 0) return zazez_mmu_queue(addr, addr, kb, attr);
  return zazez_mmu_map(addr, addr, kb, attr);
}

int32_t zazez_kmap_lists(const uint64_t *starts, const uint64_t *sizes, uint32_t attr) {
  for (uint32_t i = 0; starts[i] != ZAZEZ_MMU_END && sizes[i] != ZAZEZ_MMU_END; ++i) {
    if (sizes[i] == 0) continue;
    const int32_t rc = zazez_kmap_bytes(starts[i], sizes[i], attr);
    if (rc != 0) return rc;
  }
  return 0;
}
