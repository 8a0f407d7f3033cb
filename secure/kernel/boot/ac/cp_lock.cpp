// Content protection: one bitmap of 1 MB chunks per content-protection
// usage, the locked-area bitmap of the memory-lock calls, chunk tagging and
// the lock switch that takes VMID 9's read access to unprotected DDR away.
#include <atomic>
#include <cstring>

#include "secure/kernel/boot/ac/access.h"
#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/crypto/svc/cp_chunks.h"
#include "secure/kernel/port/port.h"

namespace {

// The 4096 chunks of 1 MB cover 4 GB, and 128 words of 32 bits hold one bit for each. Address
// 0x80300000 is chunk 0x803 = 2051, which is word 64, bit 3. The arrays below are sized 128 by
// hand and must follow any change to these two constants.
constexpr uint64_t kCpChunk = 0x100000;
constexpr uint32_t kCpChunks = 4096;

// The token doubles as the lock state: 0 means unlocked, a random non-zero value means locked. Row
// n of usage holds usage n + 1, so usage[1] is usage 2 and usage[3] is usage 4. The locked bitmap
// is separate from the tags: a chunk has to be marked there before it can be tagged.
struct cp_state {
  uint32_t token;
  uint32_t usage[4][128];  // usages 1-4
  uint32_t locked[128];
  uint32_t umr_read, umr_write;
};
cp_state g_cp{};
uint32_t g_cp_usage6[128] = {};
uint8_t g_cp_wipe = 0;

uint32_t cp_load(const uint32_t *w) { return std::atomic_ref<const uint32_t>(*w).load(); }

// The bound is tested first, so a chunk at or above 4 GB reads as clear instead of indexing past
// the 128 words.
bool cp_bit(const uint32_t *bm, uint64_t chunk) { return chunk < kCpChunks && ((bm[chunk / 32] >> (chunk % 32)) & 1) != 0; }

// Visits chunk numbers from start >> 20 up to the chunk of start + length - 1;
// false for an empty range or one that runs past the top of the address
// space (one that ends exactly there is visited). Chunks from kCpChunks on
// have no bit and are all alike: the first of them stands for the rest, so
// that a range reaching far beyond the 4 GB space (up to 2^44 chunks) costs
// no more than the space itself.
template <typename F>
bool cp_any_chunk(uint64_t start, uint64_t length, F f) {
  if (length == 0 || start + (length - 1) < start) return false;
  const uint64_t first = start >> 20 < kCpChunks ? start >> 20 : kCpChunks;
  const uint64_t end_chunk = (start + length - 1) >> 20;
  const uint64_t last = end_chunk < kCpChunks ? end_chunk : kCpChunks;
  for (uint64_t c = first; c <= last; ++c) {
    if (f(c)) return true;
  }
  return false;
}

uint32_t cp_popcount(const uint32_t *bm) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < 128; ++i) n += static_cast<uint32_t>(__builtin_popcount(bm[i]));
  return n;
}

}  // namespace

// ---- Locked-area bitmap -------------------------------------------------------

bool zazez_area_overlaps_locked(uint64_t start, uint64_t length) {
  return cp_any_chunk(start, length, [](uint64_t c) { return cp_bit(g_cp.locked, c); });
}

// An empty or wrapping range visits no chunk and gives false, the same answer as a fully locked
// range, so a caller has to validate the range before it relies on false.
bool zazez_area_not_fully_locked(uint64_t start, uint64_t length) {
  // Chunks above 4 GB are never locked.
  return cp_any_chunk(start, length, [](uint64_t c) { return !cp_bit(g_cp.locked, c); });
}

void zazez_area_mark_locked(uint64_t start, uint64_t length, bool locked) {
  cp_any_chunk(start, length, [locked](uint64_t c) {
    // Returning true ends the walk at the first chunk without a bit; the chunks below 4 GB have
    // been updated by then. The result of the walk is not used.
    if (c >= kCpChunks) return true;
    std::atomic_ref<uint32_t> w(g_cp.locked[c / 32]);
    if (locked) {
      w.fetch_or(1u << (c % 32));
    } else {
      w.fetch_and(~(1u << (c % 32)));
    }
    return false;
  });
}

// Each word is loaded atomically, but the 128 loads are not one snapshot: a concurrent marking may
// show in later words and not in earlier ones.
void zazez_area_locked_words(uint32_t out[128]) {
  for (uint32_t w = 0; w < 128; ++w) out[w] = cp_load(&g_cp.locked[w]);
}

// ---- Tags and classes -----------------------------------------------------------

uint32_t cpz_vmid_to_bravok_tag_map(uint32_t vmid) {
  switch (vmid) {
    case 9: return 1;
    case 10: return 3;
    case 13: return 5;
    case 17: return 4;
    case 18: return 6;
    default:
      zazez_log(3, "TZ: cpz_vmid_to_bravok_tag_map - Invalid VMid for Bravok Target ");
      return ZAZEZ_CP_INVALID;
  }
}

// Tags and usages are different numberings: tag 3 is usage 2, and no tag leads to usage 3. Tag 5,
// which VMID 13 maps to, has no usage, so counting it gives 0 and tagging with it fails with -4.
uint32_t zazez_cp_usage_of_tag(uint32_t tag) {
  switch (tag) {
    case 1: return 1;
    case 3: return 2;
    case 4: return 4;
    case 6: return 6;
    default: return ZAZEZ_CP_INVALID;
  }
}

uint32_t *zazez_cp_bitmap_for_type(uint32_t usage) {
  if (usage >= 1 && usage <= 4) return g_cp.usage[usage - 1];
  if (usage == 6) return g_cp_usage6;
  return nullptr;
}

// The end is rounded down, so a partial last chunk is not tested, and a range that covers no chunk
// boundary gives true. Callers pass chunk-aligned ranges to get a full answer.
bool zazez_cp_bitmap_range_all_set(const uint32_t *bitmap, uint64_t address, uint64_t length) {
  if (bitmap == nullptr || address + length < address) return false;
  for (uint64_t c = address >> 20; c < (address + length) >> 20; ++c) {
    if (!cp_bit(bitmap, c)) return false;
  }
  return true;
}

bool zazez_mem_tag_range_check(uint32_t mem_class, uint64_t start, uint64_t end) {
  if (start == 0 || end == 0 || end < start || mem_class < 1 || mem_class > 6) return false;
  if (mem_class == 5) return false;
  // Class 2 has no bitmap; its answer comes from the secure region table instead.
  if (mem_class == 2) return zazez_is_range_in_secure_region(15, start, end - start);
  static constexpr uint32_t kUsage[7] = {0, 1, 0, 2, 4, 0, 6};
  // The range is widened to whole chunks so that partly covered ones count too. Start 0x80080000
  // and end 0x80180000 give first 0x80000000 and span 0x200000, so chunks 0x800 and 0x801 must
  // both be tagged.
  const uint64_t first = start & ~(kCpChunk - 1);
  uint64_t span = (end & ~(kCpChunk - 1)) - first;
  if ((end & (kCpChunk - 1)) != 0) span += kCpChunk;
  return zazez_cp_bitmap_range_all_set(zazez_cp_bitmap_for_type(kUsage[mem_class]), first, span);
}

uint32_t zazez_cp_tagged_chunk_count(uint32_t tag) {
  const uint32_t *bm = zazez_cp_bitmap_for_type(zazez_cp_usage_of_tag(tag));
  return bm == nullptr ? 0 : cp_popcount(bm);
}

// The first bitmap holding the chunk wins, in the order of kOrder. An unaligned address, an
// untagged chunk and one above 4 GB all give ZAZEZ_CP_INVALID.
uint32_t zazez_cp_chunk_type(uint64_t address) {
  if ((address & (kCpChunk - 1)) != 0) return ZAZEZ_CP_INVALID;
  static constexpr uint32_t kOrder[5] = {1, 2, 3, 4, 6};
  for (uint32_t u : kOrder) {
    if (cp_bit(zazez_cp_bitmap_for_type(u), address >> 20)) return u;
  }
  return ZAZEZ_CP_INVALID;
}

bool cpz_check_memory_range(uint32_t vmid, uint64_t start, uint64_t end) {
  return zazez_mem_tag_range_check(cpz_vmid_to_bravok_tag_map(vmid), start, end);
}

int32_t cpz_tag_cp_range(uint32_t vmid, uint64_t start, uint64_t end) {
  return zazez_cp_tag_range(cpz_vmid_to_bravok_tag_map(vmid), start, end);
}

// The count is scaled from 1 MB chunks to 4 KB units, 256 to a chunk: 3 tagged chunks give 768.
int32_t cpz_tz_vm_mem_count(uint32_t vmid, uint32_t *out) {
  if (out == nullptr) {
    zazez_log(3, "TZ : cpz_tz_vm_mem_count Failed. Null Ptr");
    return 19;
  }
  *out = zazez_cp_tagged_chunk_count(cpz_vmid_to_bravok_tag_map(vmid)) * 256;
  return 0;
}

int32_t zazez_cp_tag_range(uint32_t tag, uint64_t start, uint64_t end) {
  if (end == 0 || end < start) {
    zazez_log(3, "(%x %lx %lx %lx)", 0x0100010bu, static_cast<unsigned long>(tag), static_cast<unsigned long>(start),
              static_cast<unsigned long>(end));
    return -16;
  }
  const uint32_t usage = zazez_cp_usage_of_tag(tag);
  if (usage == ZAZEZ_CP_INVALID) {
    zazez_log(3, "(%x %lx)", 0x0100010cu, static_cast<unsigned long>(tag));
    return -4;
  }
  // While the lock is engaged no chunk may join usage 4, the set that the unlock path wipes.
  if (g_cp.token != 0 && usage == 4) {
    zazez_log(3, "(%x %lx %lx)", 0x0100010du, static_cast<unsigned long>(g_cp.token), 4ul);
    return -2;
  }
  const uint64_t first = start & ~(kCpChunk - 1);
  const uint64_t span = (end & ~(kCpChunk - 1)) + ((end & (kCpChunk - 1)) != 0 ? kCpChunk : 0) - first;
  // Tags exist for the 4 GB physical space only.
  if (first + span > uint64_t{kCpChunks} * kCpChunk) return -16;
  // The list starts with one entry and is expanded in place, so the buffer needs room for one word
  // per chunk of the span from the beginning.
  auto *list = static_cast<uint32_t *>(zazez_malloc(4 * (span >> 20)));
  if (list == nullptr) {
    zazez_log(3, "(%x)", 0x0100010eu);
    return -15;
  }
  list[0] = static_cast<uint32_t>(first);
  zazez_cp_chunk_list l{list, 1, static_cast<uint32_t>(span)};
  int32_t rc = zazez_cp_chunk_list_to_mb(&l);
  if (rc == 0) {
    // All chunks are checked before the first is tagged, so a refusal leaves the bitmaps as they
    // were. Each chunk must be untagged or already of this usage, and must be marked in the
    // locked-area bitmap; tagging the same range again therefore succeeds.
    bool ok = zazez_cp_chunk_list_check(&l, usage, 0x10);
    for (uint32_t i = 0; ok && i < l.count; ++i) {
      ok = !zazez_area_not_fully_locked(uint64_t{l.list[i]} << 20, kCpChunk);
    }
    if (!ok) {
      zazez_log(3, "(%x %lx %lx %lx %lx)", 0x0100010fu,
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(l.list)), static_cast<unsigned long>(l.count),
                static_cast<unsigned long>(l.entry_size), static_cast<unsigned long>(usage));
      rc = -2;
    } else {
      zazez_cp_chunk_list_tag(&l, usage, 1);
    }
  }
  zazez_free(list);
  return rc;
}

int32_t zazez_cp_set_lock_state(uint32_t mode, zazez_smc_result *res) {
  int32_t rc = 0;
  // Locking when already locked, unlocking when already unlocked, and modes other than 0 and 1
  // change nothing and return 0.
  if (mode == 1 && g_cp.token == 0) {
    // Each usage 2 chunk must have a translation in context type 4 before the lock engages; the
    // first one without it gives -2, with permissions and token untouched.
    const uint32_t *bm = g_cp.usage[1];
    for (uint32_t w = 0; w < 128 && rc == 0; ++w) {
      const uint32_t word = cp_load(&bm[w]);
      for (uint32_t b = 0; b < 32; ++b) {
        if (((word >> b) & 1) == 0) continue;
        const uint32_t addr = (32 * w + b) << 20;
        uint32_t va = 0;
        if (zazez_smmu_translate(4, &va, addr, 0) != 0) {
          zazez_log(3, "(%x %lx)", 0x01000106u, static_cast<unsigned long>(addr));
          rc = -2;
          // This leaves the bit loop only; the rc test in the outer loop stops the remaining
          // words.
          break;
        }
      }
    }
    uint32_t value = 0;
    // A random value of 0 is refused because a zero token would read as unlocked.
    if (rc == 0 && (zazez_prng_getdata(&value, 4) != 4 || value == 0)) {
      zazez_log(3, "(%x %lx)", 0x01000107u, static_cast<unsigned long>(value));
      rc = -1;
    }
    if (rc == 0 && zazez_xpu_set_vmid_perm(3, 9, 0, 1) != 0) {
      zazez_log(3, "(%x)", 0x01000108u);
      rc = -1;
    }
    // The token is stored last, so a failure in any earlier step leaves the state unlocked and the
    // call can be repeated.
    if (rc == 0) g_cp.token = value;
  } else if (mode == 0 && g_cp.token != 0) {
    // Unlocking is refused with -2 until zazez_cp_set_wipe_on_unlock has stored a non-zero flag.
    if (g_cp_wipe == 0) {
      rc = -2;
    } else {
      // The usage 4 chunks are zeroed and flushed before VMID 9 gets its read access back; in the
      // reverse order it could read their old content. Their tags stay set.
      const uint32_t *bm = g_cp.usage[3];
      for (uint32_t w = 0; w < 128; ++w) {
        const uint32_t word = cp_load(&bm[w]);
        for (uint32_t b = 0; b < 32; ++b) {
          if (((word >> b) & 1) == 0) continue;
          const uint64_t addr = uint64_t{32 * w + b} << 20;
          if (void *p = zazez_port_phys_ptr(addr, kCpChunk)) std::memset(p, 0, kCpChunk);
          zazez_dcache_flush_region(addr, kCpChunk);
        }
      }
      // If the permission change fails the token is kept, so the state stays locked and a retry
      // repeats the wipe.
      if (zazez_xpu_set_vmid_perm(3, 9, 1, 1) != 0) {
        rc = -1;
      } else {
        g_cp.token = 0;
      }
    }
  }
  if (res != nullptr) {
    // The result is sign-extended to 64 bits: -2 becomes 0xFFFFFFFFFFFFFFFE.
    res->word[0] = static_cast<uint64_t>(static_cast<int64_t>(rc));
    res->word[1] = 0;
    res->word[2] = 0;
  }
  return rc;
}

uint32_t zazez_cp_lock_token() { return g_cp.token; }
void zazez_cp_set_wipe_on_unlock(uint32_t value) { g_cp_wipe = static_cast<uint8_t>(value); }
uint32_t zazez_cp_init_hook(uint32_t value) { return value; }

int32_t zazez_smc_mp_cp_lock(uint64_t mode, zazez_smc_result *res) {
  // The mode is a 32-bit value: a wider one is refused rather than cut to
  // its low word (2^32 + 1 must not engage the lock).
  if (mode > 0xFFFFFFFFu) {
    zazez_log(3, "(%x %lx)", 0x01000109u, static_cast<unsigned long>(mode >> 32));
    if (res != nullptr) {
      res->word[0] = static_cast<uint64_t>(int64_t{-16});
      res->word[1] = 0;
      res->word[2] = 0;
    }
    return -16;
  }
  return zazez_cp_set_lock_state(static_cast<uint32_t>(mode), res);
}

// This clears bookkeeping only and leaves VMID 9's permission alone. With the token at 0, the next
// mode 1 call runs the whole lock sequence again. The plain memset is not atomic, so no other core
// may be using the bitmaps.
void zazez_cp_reset() {
  std::memset(&g_cp, 0, sizeof(g_cp));
  std::memset(g_cp_usage6, 0, sizeof(g_cp_usage6));
  g_cp_wipe = 0;
}

// ---- Chunk lists --------------------------------------------------------------------
// Conversion to 1 MB chunks, the checks of options 0x01, 0x02, 0x04, 0x08
// and 0x10, and tagging.

int32_t zazez_cp_chunk_list_to_mb(zazez_cp_chunk_list *l) {
  // The input is checked in full before anything is written, so -16 leaves the list unchanged.
  if (l == nullptr || l->list == nullptr || l->entry_size == 0 || (l->entry_size & (kCpChunk - 1)) != 0) return -16;
  const uint32_t n = l->entry_size >> 20;
  for (uint32_t i = 0; i < l->count; ++i) {
    if ((l->list[i] & (kCpChunk - 1)) != 0) return -16;
  }
  // Entries are expanded from last to first because entry i is written at i * n and above, over
  // later entries that have already been read. With 2 MB entries {0x80000000, 0x80400000}, the
  // second fills slots 2 and 3 with 0x804 and 0x805, then the first fills slots 0 and 1 with 0x800
  // and 0x801.
  for (uint32_t i = l->count; i-- > 0;) {
    const uint32_t first = l->list[i] >> 20;
    for (uint32_t k = n; k-- > 0;) l->list[i * n + k] = first + k;
  }
  l->count *= n;
  l->entry_size = static_cast<uint32_t>(kCpChunk);
  return 0;
}

// Expects chunk numbers, as zazez_cp_chunk_list_to_mb leaves them, not addresses. The selected
// options must hold for each chunk; an empty list passes.
bool zazez_cp_chunk_list_check(const zazez_cp_chunk_list *l, uint32_t usage, uint32_t options) {
  if (l == nullptr || l->list == nullptr) return false;
  for (uint32_t i = 0; i < l->count; ++i) {
    const uint64_t a = uint64_t{l->list[i]} << 20;
    if ((options & 0x01) != 0 && !zazez_is_ns_range(a, kCpChunk)) return false;
    if ((options & 0x02) != 0 && !zazez_cp_bitmap_range_all_set(zazez_cp_bitmap_for_type(usage), a, kCpChunk)) {
      return false;
    }
    if ((options & 0x08) != 0 && !zazez_is_s_range(a, kCpChunk)) return false;
    if ((options & 0x04) != 0 && zazez_cp_chunk_mapped_in_context(a)) return false;
    if ((options & 0x10) != 0) {
      const uint32_t t = zazez_cp_chunk_type(a);
      if (t != ZAZEZ_CP_INVALID && t != usage) return false;
    }
  }
  return true;
}

void zazez_cp_chunk_list_tag(const zazez_cp_chunk_list *l, uint32_t usage, uint32_t set) {
  if (l == nullptr || l->list == nullptr) return;
  for (uint32_t i = 0; i < l->count; ++i) {
    const uint32_t c = l->list[i];
    if (c >= kCpChunks) continue;
    // Clearing ignores the usage argument and takes the bit out of whichever bitmap holds the
    // chunk; an untagged chunk finds none and is skipped.
    uint32_t *bm = set != 0 ? zazez_cp_bitmap_for_type(usage) : zazez_cp_bitmap_for_type(zazez_cp_chunk_type(uint64_t{c} << 20));
    if (bm == nullptr) continue;
    std::atomic_ref<uint32_t> w(bm[c / 32]);
    if (set != 0) {
      w.fetch_or(1u << (c % 32));
    } else {
      w.fetch_and(~(1u << (c % 32)));
    }
  }
}

void zazez_ddr_mpu_reset();
void zazez_ac_policy_reset();
void zazez_xpu_err_reset();

void zazez_ac_reset() {
  zazez_ac_policy_reset();
  zazez_ddr_mpu_reset();
  zazez_xpu_err_reset();
  zazez_cp_reset();
  zazez_xpu2_reset();
}
