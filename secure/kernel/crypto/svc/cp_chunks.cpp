/*
 * Carries out normal-world requests to protect, map and unmap 1 MB chunks of the 4 GB space. A
 * request's chunk list is first copied to the kernel heap, then expanded to 1 MB numbers and
 * checked there, so later steps use only the kernel's copy. Protecting changes the access-control
 * bitmap, then the kernel's locked-chunk bitmap, then the shared mirror. Mapping finds an SMMU
 * context row by SMMU and bank, and that row's usage and context type decide which chunks may
 * enter. The saved unmapped-region masks are the file's own mutable state.
 */
#include "secure/kernel/crypto/svc/cp_chunks.h"

#include <cstring>

#include "secure/kernel/boot/ac/access.h"
#include "secure/kernel/boot/ac/xpu2.h"
#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/boot/pil/pil.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/crypto/crypto_services.h"
#include "secure/kernel/crypto/svc/sw_hash.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/port/port.h"
#include "secure/kernel/smmu/smmu.h"

namespace {

constexpr uint64_t kMb = 0x100000;
constexpr uint32_t kChunks = 4096;
// Bounds the entries in a request; kChunks bounds the numbers they expand to, since 4096 chunks of
// 1 MB fill 4 GB.
constexpr uint32_t kMaxCount = 4096;
constexpr uint32_t kAnyType = 0x7FFFFFFF;

// Rows are {smmu, bank, usage, context_type}. Each smmu and bank pair is unique, but a usage can
// repeat: usage 2 appears in three rows, with context types 1, 4 and 5.
constexpr zazez_cp_context_row kContexts[] = {
    {17, 5, 1, 3}, {17, 6, 2, 1}, {17, 4, 3, 2}, {17, 2, 2, 4}, {18, 1, 2, 5}};

// Copies of the masks last accepted by zazez_cp_set_unmapped_perms, kept so the getter need not
// ask the hardware.
uint32_t g_umr_read = 0, g_umr_write = 0;

void log_code(uint32_t code) { zazez_log(3, "(%x)", code); }

// The kernel's protected-chunk bitmap is the locked-chunk bitmap the
// normal-world range checks consult: a protected chunk is no longer
// normal-world memory.
bool bit(uint32_t n) { return n < kChunks && zazez_area_overlaps_locked(uint64_t{n} << 20, kMb); }
void set_bit(uint32_t n, bool on) { zazez_area_mark_locked(uint64_t{n} << 20, kMb, on); }

// The mirror of the first 4096 bits and its SHA-1, for the normal world.
void publish_mirror() {
  // 4096 bits take 512 bytes, and the 20-byte SHA-1 follows directly at offset 0x200, which is
  // ZAZEZ_CP_MIRROR_DIGEST.
  uint8_t *m = static_cast<uint8_t *>(zazez_port_phys_ptr(ZAZEZ_CP_MIRROR, 512 + 20));
  if (m == nullptr) return;
  uint32_t words[kChunks / 32];
  zazez_area_locked_words(words);
  std::memcpy(m, words, sizeof(words));
  zazez_sw_hash(2, m, 512, m + 512, 20);
  // Bitmap and digest are flushed together, after both are written, so that memory holds a
  // matching pair.
  zazez_dcache_flush_region(ZAZEZ_CP_MIRROR, 512 + 20);
}

// The normal world's chunk list, copied into a heap buffer large enough to
// hold it expanded into 1 MB chunk numbers.
struct list_copy {
  // Owns the heap buffer and frees it on every return path of a handler. Hand it on by pointer: a
  // copied list_copy would free the same buffer twice.
  zazez_cp_chunk_list l{};
  ~list_copy() {
    if (l.list != nullptr) zazez_free(l.list);
  }
};

int32_t copy_list(uint64_t address, uint64_t count, uint64_t chunk_size, list_copy *out) {
  // The order matters: count is bounded before 4 * count is formed for the range check, so the
  // product cannot wrap. A zero count or a chunk size that is not a multiple of 1 MB is refused.
  if (count == 0 || count > kMaxCount || chunk_size == 0 || chunk_size > 0xFFFFFFFFu || (chunk_size % kMb) != 0 ||
      !zazez_is_ns_range(address, 4 * count)) {
    zazez_log(3, "(%x %lx %lx %lx)", 0x01000119u, static_cast<unsigned long>(address),
              static_cast<unsigned long>(count), static_cast<unsigned long>(chunk_size));
    return -16;
  }
  // Sized for the expanded list: 16 entries of 2 MB chunks give n = 32, a 128-byte buffer, of
  // which the copy below fills the first 64 bytes.
  const uint64_t n = count * (chunk_size / kMb);
  // Every expanded number must be a chunk of the 4 GB space.
  if (n > kChunks) {
    zazez_log(3, "(%x %lx %lx %lx)", 0x01000119u, static_cast<unsigned long>(address),
              static_cast<unsigned long>(count), static_cast<unsigned long>(chunk_size));
    return -16;
  }
  auto *list = static_cast<uint32_t *>(zazez_malloc(4 * n));
  if (list == nullptr) {
    log_code(0x0100011A);
    return -15;
  }
  // Drops cached lines first so the copy reads what the normal world put in memory.
  zazez_dcache_inval_region(address, 4 * count);
  const void *src = zazez_port_phys_ptr(address, 4 * count);
  if (src == nullptr) {
    zazez_free(list);
    return -16;
  }
  std::memcpy(list, src, 4 * count);
  out->l = zazez_cp_chunk_list{list, static_cast<uint32_t>(count), static_cast<uint32_t>(chunk_size)};
  return 0;
}

void answer(zazez_smc_result *res, int32_t v) {
  if (res == nullptr) return;
  // Sign-extended to the full result register: -16 becomes 0xFFFFFFFFFFFFFFF0.
  res->word[0] = static_cast<uint64_t>(static_cast<int64_t>(v));
  res->word[1] = 0;
  res->word[2] = 0;
}

bool overlaps_enabled_region(uint64_t start) {
  const zazez_secure_region *t = zazez_secure_region_table();
  return t != nullptr && !zazez_secure_region_no_overlap(t, start, start + kMb);
}

}  // namespace

// Returns a pointer into the constant table, valid for the kernel's lifetime, or null for an
// unknown pair. For example, SMMU 18 bank 1 yields usage 2 and context type 5.
const zazez_cp_context_row *zazez_cp_context_lookup(uint32_t smmu, uint32_t bank) {
  for (const zazez_cp_context_row &r : kContexts) {
    if (r.smmu == smmu && r.bank == bank) return &r;
  }
  return nullptr;
}

bool zazez_cp_chunk_mapped_in_context(uint64_t address) {
  const uint32_t type = zazez_cp_chunk_type(address);
  for (const zazez_cp_context_row &r : kContexts) {
    uint32_t va = 0;
    // Only the status of the translation counts; va is discarded. A chunk of type 2 is tried in
    // context types 1, 4 and 5 until one translates.
    if (r.usage == type && zazez_smmu_translate(r.context_type, &va, static_cast<uint32_t>(address), 0) == 0) {
      return true;
    }
  }
  return false;
}

int32_t zazez_cp_protect_chunks(const uint32_t *numbers, uint32_t count, uint32_t protect, uint32_t keep_contents) {
  if (numbers == nullptr) return -16;
  // The whole list is validated before any chunk is changed, so a -16 leaves the bitmaps and the
  // mirror as they were. A chunk with no DDR channel halts the system instead of returning.
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t start = uint64_t{numbers[i]} << 20;
    if (numbers[i] >= kChunks || overlaps_enabled_region(start)) return -16;
    if (zazez_ddr_channel_of_range(start, start + kMb) == 0) {
      zazez_log(3, "EBI_CH_NONE: [%08x, %08x)", static_cast<uint32_t>(start), static_cast<uint32_t>(start + kMb));
      zazez_wipe_regs_and_halt();
    }
  }
  int32_t rc = 0;
  for (uint32_t i = 0; i < count && rc == 0; ++i) {
    const uint32_t n = numbers[i];
    const uint64_t start = uint64_t{n} << 20;
    // An unprotected chunk keeps its contents only if dumps are allowed and bit 0 of keep_contents
    // is set. Both conditions are needed; the handlers here pass 0.
    if (protect == 0 && (!zazez_is_dump_allowed() || (keep_contents & 1) == 0)) {
      if (void *p = zazez_port_phys_ptr(start, kMb)) std::memset(p, 0, kMb);
      zazez_dcache_flush_region(start, kMb);
    }
    const uint32_t channel = zazez_ddr_channel_of_range(start, start + kMb);
    if (channel == 1 || channel == 3) {
      const int32_t r = protect != 0 ? zazez_xpu2_set_rg_bitmap(3, &n, 1) : zazez_xpu2_clear_rg_bitmap(3, &n, 1);
      if (r != 0) rc = -1;
    } else {
      rc = -1;
    }
    // The kernel bitmap follows the access-control bitmap only after that update succeeded. The
    // loop stops at the first failure and leaves earlier chunks changed, so the caller has to undo
    // them.
    if (rc == 0) set_bit(n, protect != 0);
  }
  // Published after a failure too, because chunks before the failing one may have changed.
  publish_mirror();
  return rc;
}

int32_t zazez_cp_set_unmapped_perms(uint32_t read_mask, uint32_t write_mask) {
  const zazez_xpu2_perm spec = zazez_xpu_bitmap_spec(read_mask, write_mask);
  const int32_t rc = zazez_xpu2_set_unmapped_perms(3, &spec);
  // Saved only on success, so the getter never reports masks the hardware call refused.
  if (rc == 0) {
    g_umr_read = read_mask;
    g_umr_write = write_mask;
  }
  return rc;
}

void zazez_cp_get_unmapped_perms(uint32_t *read_mask, uint32_t *write_mask) {
  if (read_mask != nullptr) *read_mask = g_umr_read;
  if (write_mask != nullptr) *write_mask = g_umr_write;
}

// Stops at the first number that decides the result: an unprotected chunk gives -1 even if a later
// number is out of range. An empty list with a non-null pointer gives 0.
int32_t zazez_cp_chunks_protected(const uint32_t *numbers, uint32_t count) {
  if (numbers == nullptr) return -16;
  for (uint32_t i = 0; i < count; ++i) {
    if (numbers[i] >= kChunks) return -16;
    if (!bit(numbers[i])) return -1;
  }
  return 0;
}

void zazez_cp_copy_protected_bitmap(uint8_t out[128]) {
  if (out == nullptr) return;
  uint32_t words[kChunks / 32];
  zazez_area_locked_words(words);
  // 128 bytes hold the first 1024 of the 4096 bits; the local array must still take the whole map.
  std::memcpy(out, words, 128);
}

// Touches neither the hardware permissions nor the chunk bitmap.
void zazez_cp_chunks_reset() { g_umr_read = g_umr_write = 0; }

int32_t zazez_smc_mp_protect_chunks(uint64_t list, uint64_t count, uint64_t chunk_size, uint64_t, uint64_t usage,
                                    uint64_t, zazez_smc_result *res) {
  list_copy c;
  int32_t rc = copy_list(list, count, chunk_size, &c);
  if (rc != 0) {
    answer(res, rc);
    return rc;
  }
  zazez_cp_chunk_list &l = c.l;
  // Usage 0 unprotects and usage 1 protects; other values get -16. Both paths expand the list
  // before checking it, because the check and the protect call work on 1 MB numbers.
  if (usage == 0) {
    if (zazez_cp_chunk_list_to_mb(&l) != 0) {
      log_code(0x0100011D);
      rc = -16;
    } else if (!zazez_cp_chunk_list_check(&l, kAnyType, 0x0C)) {
      log_code(0x0100011E);
      rc = -16;
    } else {
      rc = zazez_cp_protect_chunks(l.list, l.count, 0, 0);
      if (rc != 0) {
        // Applies the opposite operation to the list, while rc keeps the code of the first
        // failure.
        zazez_cp_protect_chunks(l.list, l.count, 1, 0);
      } else {
        zazez_cp_chunk_list_tag(&l, kAnyType, 0);
      }
    }
  } else if (usage == 1) {
    if (zazez_cp_chunk_list_to_mb(&l) != 0) {
      log_code(0x0100011B);
      rc = -16;
    } else if (!zazez_cp_chunk_list_check(&l, kAnyType, 0x01)) {
      log_code(0x0100011C);
      rc = -16;
    } else {
      rc = zazez_cp_protect_chunks(l.list, l.count, 1, 0);
      if (rc != 0) {
        zazez_cp_protect_chunks(l.list, l.count, 0, 0);
      } else {
        rc = zazez_cp_set_unmapped_perms(0x44, 0x44);
      }
    }
  } else {
    rc = -16;
  }
  answer(res, rc);
  return rc;
}

int32_t zazez_smc_mp_protect_chunks_v2(uint64_t list, uint64_t count, uint64_t chunk_size, uint64_t smmu,
                                       uint64_t bank, uint64_t start, uint64_t size, uint64_t,
                                       zazez_smc_result *res) {
  list_copy c;
  int32_t rc = copy_list(list, count, chunk_size, &c);
  answer(res, rc);
  if (rc != 0) return rc;
  // The 32-bit bounds come before the casts, otherwise an SMMU value of 0x100000011 would be cut
  // to 17 and match a row.
  const zazez_cp_context_row *row =
      smmu <= 0xFFFFFFFFu && bank <= 0xFFFFFFFFu ? zazez_cp_context_lookup(static_cast<uint32_t>(smmu),
                                                                           static_cast<uint32_t>(bank))
                                                 : nullptr;
  // The range lies below 4 GB, where the loader's region check takes it.
  const bool range_ok = (start % kMb) == 0 && (size % kMb) == 0 && size != 0 && size <= 0xFFFFFFFFu &&
                        start + size > start && start + size <= 0x100000000ull;
  if (row == nullptr || !range_ok ||
      (row->context_type >= 4 && row->context_type <= 6 &&
       zazez_pil_smmu_check_range(static_cast<uint32_t>(start), static_cast<uint32_t>(size)) != 0)) {
    log_code(0x010000FF);
    answer(res, -16);
    return -16;
  }
  zazez_cp_chunk_list &l = c.l;
  if (zazez_cp_chunk_list_to_mb(&l) != 0) {
    log_code(0x01000100);
    answer(res, -16);
    return -16;
  }
  uint32_t attr = 0;
  bool tag_after = false;
  // Context type 4 first tries chunks of type 4, which map with attribute 4. Failing that, a
  // non-zero lock token refuses the request; otherwise it falls to the row's own usage like other
  // contexts. Chunks that pass only the 0x18 check are tagged later.
  if (row->context_type == 4 && zazez_cp_chunk_list_check(&l, 4, 0x02)) {
    attr = 4;
  } else if (row->context_type == 4 && zazez_cp_lock_token() != 0) {
    log_code(0x01000001);
    answer(res, -16);
    return -16;
  } else if (zazez_cp_chunk_list_check(&l, row->usage, 0x02)) {
    attr = 6;
  } else if (zazez_cp_chunk_list_check(&l, row->usage, 0x18)) {
    attr = 6;
    tag_after = true;
  } else {
    log_code(0x01000003);
    answer(res, -16);
    return -16;
  }
  // Compared after expansion: two entries of 2 MB become four numbers and need a size of 0x400000.
  if (size != uint64_t{l.count} * kMb) {
    log_code(0x01000003);
    answer(res, -16);
    return -16;
  }
  for (uint32_t i = 0; i < l.count; ++i) {
    rc = zazez_smmu_map_secure_range(row->context_type, start + uint64_t{i} * kMb, uint64_t{l.list[i]} << 20,
                                     static_cast<uint32_t>(kMb), attr, 4, 1);
    if (rc != 0) {
      // Unmaps the chunks already mapped, newest first. If i is 3 this visits 2, 1, 0; if i is 0
      // it does nothing.
      for (uint32_t k = i; k-- > 0;) {
        zazez_smmu_unmap_range(row->context_type, static_cast<uint32_t>(start + uint64_t{k} * kMb),
                               static_cast<uint32_t>(kMb), 1);
      }
      answer(res, rc);
      return rc;
    }
  }
  // Tagging waits until every chunk is mapped, so a failed request leaves the chunk types alone.
  if (tag_after) zazez_cp_chunk_list_tag(&l, row->usage, 1);
  answer(res, 0);
  return 0;
}

int32_t zazez_smc_mp_mem_protect_region(uint64_t smmu, uint64_t bank, uint64_t start, uint64_t size, uint64_t tlb,
                                        zazez_smc_result *res) {
  const zazez_cp_context_row *row =
      smmu <= 0xFFFFFFFFu && bank <= 0xFFFFFFFFu ? zazez_cp_context_lookup(static_cast<uint32_t>(smmu),
                                                                           static_cast<uint32_t>(bank))
                                                 : nullptr;
  if (row == nullptr || start > 0xFFFFFFFFu || size > 0xFFFFFFFFu) {
    answer(res, -16);
    return -16;
  }
  // Unmaps the range from the context of the matching row. Only a tlb value of exactly 1 is passed
  // on as 1; other values become 0.
  const int32_t rc = zazez_smmu_unmap_range(row->context_type, static_cast<uint32_t>(start),
                                            static_cast<uint32_t>(size), tlb == 1 ? 1 : 0);
  answer(res, rc);
  return rc;
}

int32_t zazez_smc_mp_restore_device_cfg(uint64_t smmu, uint64_t bank, uint64_t, uint64_t, zazez_smc_result *res) {
  const zazez_cp_context_row *row =
      smmu <= 0xFFFFFFFFu && bank <= 0xFFFFFFFFu ? zazez_cp_context_lookup(static_cast<uint32_t>(smmu),
                                                                           static_cast<uint32_t>(bank))
                                                 : nullptr;
  // Works on the row's SMMU and bank, not its context type, and changes no mapping or chunk state
  // here.
  const int32_t rc = row == nullptr ? -16 : zazez_smmu_invalidate_cb_tlb(row->smmu, row->bank);
  answer(res, rc);
  return rc;
}
