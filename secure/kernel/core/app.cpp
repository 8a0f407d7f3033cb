#include "secure/kernel/core/app.h"

#include <cstring>

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/metadata.h"
#include "secure/kernel/core/mmu.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/core/syscall.h"
#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/boot/pil/pil.h"
#include "secure/kernel/boot/secboot/secboot.h"
#include "secure/kernel/boot/storage/oem_options.h"
#include "secure/kernel/boot/storage/rollback.h"
#include "secure/kernel/crypto/crypto_services.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"
#include "secure/kernel/crypto/svc/ns_object.h"
#include "secure/kernel/core/interrupt.h"
#include "secure/kernel/core/image_irq.h"
#include "secure/kernel/core/object.h"
#include "secure/kernel/core/pending_services.h"
#include "secure/kernel/port/port.h"

void sekra_seal_clear_pairs(int32_t key);

const uint8_t SEKRA_MARKER_A[16] = {'Z', 'z', 'E', 'z', '-', 'i', 'm', 'g', '-', 'e', 'n', 'd', 0x5A, 0xA5, 0x3C, 0xC3};
const uint8_t SEKRA_MARKER_B[16] = {'Z', 'z', 'E', 'z', '-', 'i', 'm', 'g', '-', 'm', 'a', 'r', 'k', '!', '#', '~'};

namespace {

// ---------------------------------------------------------------------------
// App memory pool

constexpr uint64_t kPage = 4096;
constexpr uint64_t k2M = 2ull << 20;
constexpr uint64_t kMaxRegion = 64ull << 20;
uint64_t g_region_base = 0, g_region_size = 0;
uint8_t g_region_bits[kMaxRegion / kPage / 8] = {};

// The DDR page bitmap: one bit per 4 KB page of the DDR region table's
// regions, region after region by their offsets; a set bit is a virtual
// page in use. It lives in the app region, mapped one to one.
uint8_t *g_ddr_bits = nullptr;
uint64_t g_ddr_pages = 0;

// Memory the kernel reaches by virtual address: app memory runs at
// addresses other than its physical ones.
uint8_t *mem(uint64_t addr, uint64_t len) { return static_cast<uint8_t *>(zazez_port_virt_ptr(addr, len)); }

bool bit_get(const uint8_t *bits, uint64_t i) { return (bits[i / 8] & (1u << (i % 8))) != 0; }
void bit_put(uint8_t *bits, uint64_t i, bool used) {
  if (used) {
    bits[i / 8] = static_cast<uint8_t>(bits[i / 8] | (1u << (i % 8)));
  } else {
    bits[i / 8] = static_cast<uint8_t>(bits[i / 8] & ~(1u << (i % 8)));
  }
}

bool page_used(uint64_t i) { return bit_get(g_region_bits, i); }
void page_set(uint64_t i, bool used) { bit_put(g_region_bits, i, used); }

uint64_t sekra_app_region_alloc(uint64_t size) {
  const uint64_t n = (size + kPage - 1) / kPage;
  const uint64_t pages = g_region_size / kPage;
  if (n == 0 || n > pages) return 0;
  // From the highest page downwards, the first run of n free pages.
  uint64_t run = 0;
  for (uint64_t i = pages; i-- > 0;) {
    run = page_used(i) ? 0 : run + 1;
    if (run == n) {
      for (uint64_t k = i; k < i + n; ++k) page_set(k, true);
      return g_region_base + i * kPage;
    }
  }
  return 0;
}

void region_free(uint64_t pa, uint64_t span) {
  for (uint64_t i = (pa - g_region_base) / kPage, n = 0; n < span / kPage; ++i, ++n) page_set(i, false);
}

bool in_region(uint64_t pa, uint64_t span) {
  return pa >= g_region_base && span <= g_region_size && pa - g_region_base <= g_region_size - span;
}

// The DDR region holding [addr, addr+len) whole: its base and the bitmap
// index of its first page. False when no single region holds it.
bool ddr_region_of(uint64_t addr, uint64_t len, uint64_t *base, uint64_t *first_bit, uint64_t *size) {
  for (uint32_t i = 0; i < zazez_ddr_region_count(); ++i) {
    const int64_t b = zazez_ddr_region_base(i), sz = zazez_ddr_region_size(i);
    if (b < 0 || sz <= 0) continue;
    const uint64_t ub = static_cast<uint64_t>(b), us = static_cast<uint64_t>(sz);
    if (addr >= ub && len <= us && addr - ub <= us - len) {
      *base = ub;
      *size = us;
      *first_bit = static_cast<uint64_t>(zazez_ddr_region_offset(i)) * 32;
      return true;
    }
  }
  return false;
}

// The bitmap index of the first page of [va, va+span) with every page of
// it inside the bitmap; false when DDR holds no such range.
bool ddr_index(uint64_t va, uint64_t span, uint64_t *index) {
  uint64_t base = 0, first = 0, size = 0;
  if (g_ddr_bits == nullptr || !ddr_region_of(va, span != 0 ? span : 1, &base, &first, &size)) return false;
  *index = first + (va - base) / kPage;
  return *index <= g_ddr_pages && span / kPage <= g_ddr_pages - *index;
}

bool ddr_range_free(uint64_t index, uint64_t pages) {
  for (uint64_t k = 0; k < pages; ++k) {
    if (bit_get(g_ddr_bits, index + k)) return false;
  }
  return true;
}

bool ddr_mark(uint64_t va, uint64_t span, bool used) {
  uint64_t index = 0;
  if (!ddr_index(va, span, &index)) return false;
  for (uint64_t k = 0; k < span / kPage; ++k) bit_put(g_ddr_bits, index + k, used);
  return true;
}

void log3(uint32_t code);

// A random virtual address in DDR for span bytes of physical memory at pa:
// the same offset within its 2 MB block as pa, inside one DDR region
// (outside the region's first partial 2 MB block), every page free in the
// DDR bitmap. False after the last try or when no random bytes come.
bool choose_random_va(uint64_t pa, uint64_t span, uint64_t *out) {
  const uint32_t tries = (zazez_ddr_total_128k() / 2) & ~7u;
  const uint64_t pages = span / kPage;
  for (uint32_t t = 0; t < tries; ++t) {
    uint32_t word = 0;
    if (zazez_get_random_bytes(&word, 4) < 4) {
      log3(0x0400000E);
      return false;
    }
    const uint64_t page = word % g_ddr_pages;
    bool found = false;
    uint64_t base = 0, size = 0, first = 0;
    for (uint32_t i = 0; i < zazez_ddr_region_count() && !found; ++i) {
      const int64_t b = zazez_ddr_region_base(i), sz = zazez_ddr_region_size(i);
      if (b < 0 || sz <= 0) continue;
      first = static_cast<uint64_t>(zazez_ddr_region_offset(i)) * 32;
      if (page >= first && page - first < static_cast<uint64_t>(sz) / kPage) {
        base = static_cast<uint64_t>(b);
        size = static_cast<uint64_t>(sz);
        found = true;
      }
    }
    if (!found) {
      log3(0x04000009);
      return false;
    }
    uint64_t va = base + (page - first) * kPage;
    if (va < ((base + k2M - 1) & ~(k2M - 1))) continue;
    va = (va & ~(k2M - 1)) | (pa & (k2M - 1));
    if (va < base || span > size || va - base > size - span) continue;
    const uint64_t index = first + (va - base) / kPage;
    if (index > g_ddr_pages || pages > g_ddr_pages - index || !ddr_range_free(index, pages)) continue;
    *out = va;
    return true;
  }
  log3(0x0400000D);
  return false;
}

// Makes every whole 2 MB block of [va, va+span) that lies in one DDR region
// and holds no page in use one inaccessible block again, so that the
// translation tables split for pages there are given back.
void ddr_collapse_blocks(uint64_t va, uint64_t span) {
  for (uint64_t block = va & ~(k2M - 1); block < va + span; block += k2M) {
    uint64_t index = 0;
    if (!ddr_index(block, k2M, &index) || !ddr_range_free(index, k2M / kPage)) continue;
    zazez_mmu_map(block, block, k2M / 1024, 0x0800);
  }
}

// ---------------------------------------------------------------------------
// Loader state

sekra_segment_record g_segs[SEKRA_SEGMENTS] = {};
uint64_t g_entry = 0, g_low = 0, g_high = 0, g_span = 0, g_pbase = 0, g_vbase = 0;
sekra_app_start_record g_start = {};
int32_t g_start_result = 0;

sekra_app_entry g_apps[SEKRA_APP_TABLE_SIZE] = {};

// The common library, one copy per class (index 0: 32-bit, 1: 64-bit).
struct common_lib {
  uint64_t entry;
  sekra_segment_record segs[SEKRA_SEGMENTS];
};
common_lib g_lib[2] = {};
uint32_t g_load_counter = 0;
uint64_t g_log_buf = 0, g_log_size = 0;

struct elf_hdr {
  uint16_t type, machine;
  uint64_t entry, phoff;
  uint16_t phentsize, phnum;
};

struct elf_phdr {
  uint32_t type, flags;
  uint64_t offset, vaddr, paddr, filesz, memsz;
};

uint16_t rd16(const uint8_t *p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t rd32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint64_t rd64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

bool read_ehdr(const uint8_t *p, bool is64, elf_hdr *h) {
  if (is64) {
    h->type = rd16(p + 16);
    h->machine = rd16(p + 18);
    h->entry = rd64(p + 24);
    h->phoff = rd64(p + 32);
    h->phentsize = rd16(p + 54);
    h->phnum = rd16(p + 56);
  } else {
    h->type = rd16(p + 16);
    h->machine = rd16(p + 18);
    h->entry = rd32(p + 24);
    h->phoff = rd32(p + 28);
    h->phentsize = rd16(p + 42);
    h->phnum = rd16(p + 44);
  }
  return true;
}

elf_phdr read_phdr(const uint8_t *p, bool is64) {
  elf_phdr h{};
  if (is64) {
    h.type = rd32(p);
    h.flags = rd32(p + 4);
    h.offset = rd64(p + 8);
    h.vaddr = rd64(p + 16);
    h.paddr = rd64(p + 24);
    h.filesz = rd64(p + 32);
    h.memsz = rd64(p + 40);
  } else {
    h.type = rd32(p);
    h.offset = rd32(p + 4);
    h.vaddr = rd32(p + 8);
    h.paddr = rd32(p + 12);
    h.filesz = rd32(p + 16);
    h.memsz = rd32(p + 20);
    h.flags = rd32(p + 24);
  }
  return h;
}

void log3(uint32_t code) { zazez_log(3, "(%x)", code); }
void log3v(uint32_t code, uint64_t v) { zazez_log(3, "(%x %lx)", code, static_cast<unsigned long>(v)); }

bool is_hash_segment(const elf_phdr &p) { return ((p.flags >> 24) & 7) == 2; }

void clear_segments() { std::memset(g_segs, 0, sizeof(g_segs)); }

// Places a marker was found at in the image's executable data (absolute
// physical address of the copy once loaded).
struct marker_find {
  int kind;  // 0 none, 1 A, 2 B
  uint64_t seg_index;
  uint64_t offset;  // within the segment's file data
};

// The header copy lives in kernel-mapped pages of the pool.
uint64_t g_copy_va = 0, g_copy_len = 0;

void free_header_copy() {
  if (g_copy_va != 0) sekra_app_mem_release(g_copy_va, g_copy_len, 1);
  g_copy_va = g_copy_len = 0;
}

int32_t load_fail(uint8_t *hdr_copy, uint64_t alloc_va, uint64_t span, int32_t rc) {
  if (hdr_copy != nullptr) free_header_copy();
  if (alloc_va != 0) sekra_app_mem_release(alloc_va, span, 1);
  clear_segments();
  return rc;
}

// ---------------------------------------------------------------------------
// Image authentication of the header copy and of the loaded segments

// Image-loader subsystem of secure apps.
constexpr uint32_t kAppSubsys = 7;

// The certificate id of the image being loaded.
uint8_t g_cert_id[8] = {};

// Authenticates the header copy through the image loader: the hash
// segment's signature and certificate chain against the app's minimum
// version (raised when the image is newer), and the hash table's first
// entry against the ELF header and program headers. The certificate's
// APP_ID becomes the image's certificate id. 0, or -12.
int32_t authenticate_headers(const uint8_t *copy, uint64_t hash_off, uint64_t hash_len, uint32_t phnum) {
  std::memset(g_cert_id, 0, sizeof(g_cert_id));
  sekra_set_loading_cert_id(g_cert_id);
  secboot_image_info info{};
  if (hash_len > 0xFFFFFFFFu ||
      secboot_image_info_from_segment(copy + hash_off, static_cast<uint32_t>(hash_len), phnum, &info) != 0) {
    log3(0x04000059);
    return -12;
  }
  // The image loader records the application id of the certificate (its
  // rollback versions are kept per application id; an image without
  // authentication has none); it becomes the image's certificate id.
  secboot_verified_info verified{};
  if (zazez_pil_init_image(kAppSubsys, copy, &verified) != 0) {
    log3(0x04000059);
    return -12;
  }
  std::memcpy(g_cert_id, zazez_pil_app_id(), 8);
  // Metadata parsed from here on carries the image's certificate id.
  sekra_set_loading_cert_id(g_cert_id);
  return 0;
}

// Copies the headers the loader trusts out of the normal-world image: the
// ELF header and program headers with the header block, or with the hash
// segment for a plain ELF file. 0 with the copy, or the loader's error.
int32_t sekra_elf_read_headers(const uint8_t *img, uint64_t total, uint64_t header_size, bool is64, uint8_t **copy_out,
                               uint64_t *copy_len_out, uint64_t *hash_off_out, uint64_t *hash_len_out) {
  const uint64_t ehsize = is64 ? 64 : 52;
  if (total <= 63) {
    log3(0x04000046);
    return load_fail(nullptr, 0, 0, -1);
  }
  uint8_t first8[8];
  std::memcpy(first8, img, 8);
  elf_hdr eh{};
  read_ehdr(img, is64, &eh);
  const uint64_t phent = is64 ? 56 : 32;
  if (eh.phnum > SEKRA_SEGMENTS) {
    log3v(0x04000047, eh.phnum);
    return -58;
  }
  uint64_t copy_len = 0;
  *hash_off_out = *hash_len_out = 0;
  uint64_t hash_off = 0, hash_len = 0;
  if (header_size != 0) {
    if (header_size < ehsize || eh.phoff > header_size || eh.phnum * phent > header_size - eh.phoff) {
      log3(0x04000048);
      log3(0x04000058);
      return -1;
    }
    copy_len = header_size;
  } else {
    if (eh.phoff > total) {
      log3(0x0400004B);
      log3(0x04000058);
      return -1;
    }
    if (eh.phoff + eh.phnum * phent < eh.phoff) {
      log3(0x0400004C);
      log3(0x04000058);
      return -1;
    }
    if (eh.phoff + eh.phnum * phent > total) {
      log3(0x0400004D);
      log3(0x04000058);
      return -1;
    }
    bool found = false;
    for (uint32_t i = 0; i < eh.phnum; ++i) {
      const elf_phdr ph = read_phdr(img + eh.phoff + i * phent, is64);
      if (is_hash_segment(ph)) {
        found = true;
        hash_off = ph.offset;
        hash_len = ph.filesz;
        break;
      }
    }
    if (!found) {
      log3(0x0400004E);
      return -20;
    }
    if (hash_off + hash_len < hash_off) {
      log3(0x0400004F);
      return -22;
    }
    if (hash_off < eh.phoff + eh.phnum * phent) {
      log3(0x04000050);
      log3(0x04000058);
      return -1;
    }
    if (hash_off + hash_len > total) {
      log3(0x04000051);
      log3(0x04000058);
      return -1;
    }
    copy_len = hash_off + hash_len;
  }
  g_copy_va = sekra_app_mem_alloc_kernel(copy_len);
  g_copy_len = g_copy_va != 0 ? copy_len : 0;
  auto *copy = g_copy_va != 0 ? mem(g_copy_va, copy_len) : nullptr;
  *copy_out = nullptr;
  if (copy == nullptr) {
    log3(header_size != 0 ? 0x04000049 : 0x0400004A);
    return -21;
  }
  std::memcpy(copy, img, copy_len);
  if (std::memcmp(copy, first8, 8) != 0) {
    log3(0x04000052);
    return load_fail(copy, 0, 0, -1);
  }
  *copy_out = copy;
  *copy_len_out = copy_len;
  *hash_off_out = hash_off;
  *hash_len_out = hash_len;
  return 0;
}


}  // namespace

// ---------------------------------------------------------------------------
// Pool interface

int32_t sekra_app_region_notify(uint64_t address, uint64_t size) {
  if (g_region_size != 0) return -42;
  if ((address & (kPage - 1)) != 0) return -276;
  if (size < kPage || address == 0) return -99;
  size &= ~(kPage - 1);
  if (size > kMaxRegion) return -79;
  if (!zazez_is_ns_range(address, size)) return -40;
  if (!zazez_is_range_in_ddr(address, size)) return -81;
  if (zazez_protect_mem_range(address, size, 3, 1, 0) != 0) return -3;
  // The region is recorded as protected (kind 7), which the loader's
  // secure-app window bounds. A region the list refuses is unlocked again:
  // the normal world keeps its memory and may offer another region.
  if (zazez_region_list_add(7, address, address + size) != 0) {
    (void)zazez_protect_mem_range(address, size, 3, 0, 0);
    return -277;
  }
  g_region_base = address;
  g_region_size = size;
  std::memset(g_region_bits, 0, sizeof(g_region_bits));
  if (zazez_ddr_add_region(address, size) != 0) return -274;
  // Every DDR region is entered inaccessible, so that a later mapping
  // anywhere in DDR only changes attributes, and the region's pages are
  // reached only at the virtual addresses they are given.
  for (uint32_t i = 0; i < zazez_ddr_region_count(); ++i) {
    const int64_t b = zazez_ddr_region_base(i), sz = zazez_ddr_region_size(i);
    if (b <= 0 || sz <= 0) continue;
    zazez_mmu_map(static_cast<uint64_t>(b), static_cast<uint64_t>(b), static_cast<uint64_t>(sz) / 1024, 0x0800);
  }
  // The DDR page bitmap, from the region, mapped one to one for the kernel.
  g_ddr_pages = uint64_t{zazez_ddr_total_128k()} * 32;
  const uint64_t bytes = ((g_ddr_pages / 8) + kPage - 1) & ~(kPage - 1);
  const uint64_t at = sekra_app_region_alloc(bytes);
  if (at == 0) return -57;
  if (sekra_map_range(at, at, bytes, 6, 0x8005, 0) != 0 || mem(at, bytes) == nullptr) return -273;
  g_ddr_bits = mem(at, bytes);
  std::memset(g_ddr_bits, 0, bytes);
  if (!ddr_mark(at, bytes, true)) {
    g_ddr_bits = nullptr;
    return -273;
  }
  sekra_handle_table_init();  // a failure is logged; the key-manager calls then find no handles
  return 0;
}

namespace {

// Pool pages, placed at random in DDR on a device with large DDR unless
// `at_physical` asks for their physical address.
int32_t pool_alloc(uint64_t size, uint64_t *va, uint64_t *pa, bool at_physical) {
  if (va == nullptr || pa == nullptr) {
    log3(0x0400006A);
    return -16;
  }
  *va = *pa = 0;
  const auto failed = [] {
    zazez_log(3, "(%x %lx %lx)", 0x04000024u, 0ul, 0ul);
    return static_cast<int32_t>(0xFBFFFFEEu);
  };
  const uint64_t p = g_ddr_bits != nullptr ? sekra_app_region_alloc(size) : 0;
  if (p == 0) {
    log3(0x04000069);
    return failed();
  }
  const uint64_t span = (size + kPage - 1) & ~(kPage - 1);
  uint64_t v = 0;
  if (zazez_ddr_large_mode() == 0 || at_physical) {
    // Small DDR: loaded code runs at its physical address (which another
    // allocation's random address may hold on large DDR).
    v = p;
    uint64_t index = 0;
    if (!ddr_index(v, span, &index) || !ddr_range_free(index, span / kPage) || !ddr_mark(v, span, true)) {
      log3(0x0400006B);
      region_free(p, span);
      return failed();
    }
  } else if (!choose_random_va(p, span, &v) || !ddr_mark(v, span, true)) {
    log3(0x04000068);
    region_free(p, span);
    return failed();
  }
  if (sekra_map_range(v, p, span, 6, 0x8005, 0) != 0) {
    log3(0x0400006C);
    ddr_mark(v, span, false);
    region_free(p, span);
    return failed();
  }
  *va = v;
  *pa = p;
  zazez_log(3, "(%x %lx %lx)", 0x04000024u, static_cast<unsigned long>(v), static_cast<unsigned long>(p));
  return 0;
}

}  // namespace

int32_t sekra_app_mem_alloc(uint64_t size, uint64_t *va, uint64_t *pa, uint32_t) {
  return pool_alloc(size, va, pa, false);
}

uint64_t sekra_app_mem_alloc_kernel(uint64_t size) {
  uint64_t va = 0, pa = 0;
  if (sekra_app_mem_alloc(size, &va, &pa, 0) != 0) return 0;
  // Kernel data only: read and write at EL1, nothing at EL0.
  if (sekra_map_range(va, pa, size, 6, 0x8005, 0) != 0) {
    sekra_app_mem_release(va, size, 1);
    return 0;
  }
  return va;
}

void sekra_app_mem_release(uint64_t va, uint64_t size, int32_t unmap) {
  const uint64_t span = (size + kPage - 1) & ~(kPage - 1);
  uint64_t pa = 0;
  if (zazez_virt_to_phys(va, &pa) != 0) {
    log3(0x0400000B);
    return;
  }
  uint64_t index = 0;
  if (!in_region(pa, span) || !ddr_index(va, span, &index)) {
    log3(0x0400000C);
    return;
  }
  // Pages go back cleared: the next owner must not read this one's data.
  // They may be mapped read-only (an app's code): the kernel takes them
  // writable first.
  if (sekra_map_range(va, pa, span, 6, 0x8005, 0) != 0) {
    log3(0x0400000C);
    return;
  }
  uint8_t *m = mem(va, span);
  if (m != nullptr) std::memset(m, 0, span);
  zazez_dcache_flush_region(va, span);
  region_free(pa, span);
  ddr_mark(va, span, false);
  // A page placed at a virtual address of its own keeps no mapping once
  // free: nothing but its allocation used that address.
  if (unmap != 0 || (va & ~(kPage - 1)) != (pa & ~(kPage - 1))) {
    zazez_mmu_map(va & ~(kPage - 1), va & ~(kPage - 1), span / 1024, 0x0800);
  }
  ddr_collapse_blocks(va, span);
}

// Pool pages in use: the app region's and the DDR bitmap's (virtual).
void sekra_app_pool_usage(uint64_t *region_pages, uint64_t *ddr_pages) {
  uint64_t r = 0, d = 0;
  for (uint64_t i = 0; i < g_region_size / kPage; ++i) r += page_used(i) ? 1 : 0;
  for (uint64_t i = 0; g_ddr_bits != nullptr && i < g_ddr_pages; ++i) d += bit_get(g_ddr_bits, i) ? 1 : 0;
  if (region_pages != nullptr) *region_pages = r;
  if (ddr_pages != nullptr) *ddr_pages = d;
}

void sekra_app_free_segments(sekra_segment_record *segs, int32_t unmap) {
  // Every page a segment touches goes back once: segments need not start
  // on a page, and two may share one.
  for (uint32_t i = 0; i < SEKRA_SEGMENTS; ++i) {
    if (segs[i].vaddr == 0) continue;
    const uint64_t lo = segs[i].vaddr & ~(kPage - 1);
    const uint64_t hi = (segs[i].vaddr + segs[i].mem_size + kPage - 1) & ~(kPage - 1);
    for (uint64_t page = lo; page < hi; page += kPage) {
      bool done = false;
      for (uint32_t j = 0; j < i && !done; ++j) {
        const uint64_t jl = segs[j].vaddr & ~(kPage - 1);
        const uint64_t jh = (segs[j].vaddr + segs[j].mem_size + kPage - 1) & ~(kPage - 1);
        done = segs[j].vaddr != 0 && page >= jl && page < jh;
      }
      if (!done) sekra_app_mem_release(page, kPage, unmap);
    }
  }
  for (uint32_t i = 0; i < SEKRA_SEGMENTS; ++i) segs[i] = {};
}

int32_t sekra_map_range(uint64_t va, uint64_t pa, uint64_t size, uint32_t access, uint32_t attr, int32_t el0) {
  if ((va & 0x1FFFFF) != (pa & 0x1FFFFF)) return static_cast<int32_t>(0xF8FFFED5u);
  const uint64_t start = va & ~(kPage - 1);
  const uint64_t end = (va + size + kPage - 1) & ~(kPage - 1);
  const uint64_t pstart = pa & ~(kPage - 1);
  static const uint32_t el0_bits[4] = {0x1070, 0x1030, 0x1050, 0x1010};
  static const uint32_t k_bits[4] = {0x1060, 0x60, 0x1040, 0x40};
  if (access >= 4 && access <= 7) attr |= el0 != 0 ? el0_bits[access - 4] : k_bits[access - 4];
  const int32_t rc = zazez_mmu_map(start, pstart, (end - start) / 1024, attr);
  if (rc != 0) zazez_log(5, "(%x %lx)", 0x04000025u, static_cast<unsigned long>(static_cast<int64_t>(rc)));
  return rc;
}

// ---------------------------------------------------------------------------
// Loader

int32_t sekra_app_load_elf(uint64_t image, uint64_t header_size, uint64_t seg_size, int32_t is64_flag,
                           int32_t kernel_map, int32_t relocate, int32_t virtual_link, uint8_t *hash_out) {
  const bool is64 = is64_flag != 0;
  clear_segments();
  // 1. Sizes.
  const uint64_t limit = is64 ? ~uint64_t{0} : 0xFFFFFFFFull;
  if (header_size > limit || seg_size > limit || header_size + seg_size < header_size ||
      header_size + seg_size > limit) {
    log3(0x04000055);
    return -22;
  }
  const uint64_t total = header_size + seg_size;
  if (image + total < image || image + total > limit) {
    log3(0x04000056);
    return -22;
  }
  // 2. The image lies in normal-world memory.
  if (!zazez_is_ns_range(image, total)) {
    log3(0x04000057);
    return -47;
  }
  zazez_dcache_inval_region(image, total);
  const uint8_t *img = mem(image, total);
  if (img == nullptr) return -47;

  // 3. Header copy.
  uint8_t *copy = nullptr;
  uint64_t copy_len = 0, hash_off = 0, hash_len = 0;
  elf_hdr eh{};
  {
    const int32_t rc = sekra_elf_read_headers(img, total, header_size, is64, &copy, &copy_len, &hash_off, &hash_len);
    if (rc != 0) return rc;
  }
  const uint64_t ehsize = is64 ? 64 : 52;
  const uint64_t phent = is64 ? 56 : 32;
  // From here on only the copy's headers are trusted.
  read_ehdr(copy, is64, &eh);
  if (eh.phnum > SEKRA_SEGMENTS) return load_fail(copy, 0, 0, -58);

  // 4. Authentication of the copy. The signed digest covers the ELF header
  // and the program headers directly after it; with a header block the
  // hash segment follows them there.
  {
    const uint64_t headers_len = ehsize + eh.phnum * phent;
    if (header_size != 0) {
      hash_off = headers_len;
      hash_len = 0;
      for (uint32_t i = 0; i < eh.phnum; ++i) {
        const elf_phdr p = read_phdr(copy + eh.phoff + i * phent, is64);
        if (is_hash_segment(p)) hash_len = p.filesz;
      }
    }
    if (eh.phoff != ehsize || headers_len > copy_len || hash_len == 0 || hash_off < headers_len ||
        hash_len > copy_len - hash_off) {
      log3(0x04000059);
      return load_fail(copy, 0, 0, -12);
    }
    const int32_t rc = authenticate_headers(copy, hash_off, hash_len, eh.phnum);
    if (rc != 0) return load_fail(copy, 0, 0, rc);
  }

  // 5. Loadable segments.
  elf_phdr ph[SEKRA_SEGMENTS];
  uint32_t load_idx[SEKRA_SEGMENTS];
  uint32_t nload = 0;
  uint64_t low = ~uint64_t{0}, high = 0;
  marker_find mk{0, 0, 0};
  for (uint32_t i = 0; i < eh.phnum; ++i) {
    ph[i] = read_phdr(copy + eh.phoff + i * phent, is64);
    if (ph[i].type != 1 || is_hash_segment(ph[i])) continue;
    if (ph[i].paddr + ph[i].memsz < ph[i].paddr) {
      log3(0x0400003D);
      return load_fail(copy, 0, 0, -1);
    }
    low = ph[i].paddr < low ? ph[i].paddr : low;
    high = ph[i].paddr + ph[i].memsz > high ? ph[i].paddr + ph[i].memsz : high;
    load_idx[nload++] = i;
  }
  uint64_t packed = header_size;  // source of the next packed segment
  for (uint32_t k = 0; k < nload; ++k) {
    const elf_phdr &p = ph[load_idx[k]];
    const uint64_t src = header_size != 0 ? packed : p.offset;
    if (header_size != 0) packed += p.filesz;
    if (src > total || p.filesz > total - src) {
      log3(0x0400003E);
      return load_fail(copy, 0, 0, -1);
    }
    if (mk.kind != 0 || (p.flags & 1) == 0 || p.filesz < 16) continue;
    if (std::memcmp(img + src + p.filesz - 16, SEKRA_MARKER_A, 16) == 0) {
      mk = {1, k, p.filesz - 16};
      continue;
    }
    for (uint64_t o = 0; o + 16 <= p.filesz; ++o) {
      const uint8_t c = img[src + o];
      if (c >= 0x20 && c <= 0x7E && std::memcmp(img + src + o, SEKRA_MARKER_B, 16) == 0) {
        mk = {2, k, o};
        break;
      }
    }
  }
  // 6. Memory.
  if (relocate != 0 && nload < 4) {
    log3(0x04000065);
    log3(0x0400005A);
    return load_fail(copy, 0, 0, -1);
  }
  const uint64_t span = high - low;
  uint64_t vbase = 0, pbase = 0;
  // An image run at EL1 outside the kernel (the services image, entered by
  // the monitor, which may run it with translation off) lies at its
  // physical address; apps and the common library at random.
  const int32_t got = kernel_map != 0 ? pool_alloc(span, &vbase, &pbase, true)
                                      : sekra_app_mem_alloc(span, &vbase, &pbase, static_cast<uint32_t>(mk.kind));
  if (got != 0) {
    log3(0x0400005B);
    return load_fail(copy, 0, 0, -32);
  }
  zazez_log(5, "(%x %lx %lx %lx)", 0x04000023u, static_cast<unsigned long>(vbase), static_cast<unsigned long>(pbase),
            static_cast<unsigned long>(span));
  // 7. Copy.
  packed = header_size;
  for (uint32_t k = 0; k < nload; ++k) {
    const elf_phdr &p = ph[load_idx[k]];
    const uint64_t src = header_size != 0 ? packed : p.offset;
    if (header_size != 0) packed += p.filesz;
    if (src > total) {
      log3(0x04000041);
      log3(0x0400005C);
      return load_fail(copy, vbase, span, -1);
    }
    if (p.filesz > total - src) {
      log3(0x04000042);
      log3(0x0400005C);
      return load_fail(copy, vbase, span, -1);
    }
    if (p.filesz > p.memsz) {
      log3(0x04000044);
      log3(0x0400005C);
      return load_fail(copy, vbase, span, -1);
    }
    const uint64_t at = pbase + (p.paddr - low);
    const uint64_t zero_end = ((p.paddr - low + p.memsz + kPage - 1) & ~(kPage - 1));
    const uint64_t zero_len = zero_end - (p.paddr - low) - p.filesz;
    // The kernel writes the segment through the virtual address it runs at
    // (an empty segment at the end of the image has no page there).
    const uint64_t fill = p.filesz + zero_len;
    uint8_t *dst = fill != 0 ? mem(vbase + (p.paddr - low), fill) : nullptr;
    if (fill != 0 && dst == nullptr) {
      log3(0x0400005C);
      return load_fail(copy, vbase, span, -1);
    }
    if (fill != 0) {
      std::memcpy(dst, img + src, p.filesz);
      std::memset(dst + p.filesz, 0, zero_len);
    }
    if ((p.flags & 1) != 0) zazez_icache_inval_all();
    g_segs[k] = {at, vbase + (p.paddr - low), p.memsz, p.flags & 7, p.filesz};
  }
  // 8. The marker is still in place.
  if (mk.kind != 0) {
    const sekra_segment_record &s = g_segs[mk.seg_index];
    const uint8_t *m = mem(s.vaddr + mk.offset, 16);
    if (m == nullptr || std::memcmp(m, mk.kind == 1 ? SEKRA_MARKER_A : SEKRA_MARKER_B, 16) != 0) {
      log3(0x0400005D);
      return load_fail(copy, vbase, span, -1);
    }
  }
  // 9. Image hash over the loaded segments; the image loader then checks
  // each segment against the authenticated hash table in the load range.
  // Every image is checked, with or without a hash output: the common
  // library's code runs in every app.
  if (hash_out != nullptr && sekra_hash_image_segments(g_segs, SEKRA_SEGMENTS, hash_out) != 0) {
    log3(0x04000060);
    return load_fail(copy, vbase, span, -13);
  }
  // The image loader checks the segments where the kernel reaches them: at
  // the image's virtual addresses.
  if (zazez_pil_set_subsys_region(kAppSubsys, vbase, vbase + ((span + kPage - 1) & ~(kPage - 1))) != 0) {
    log3(0x0400005E);
    return load_fail(copy, vbase, span, -269);
  }
  if (zazez_pil_auth_reset(kAppSubsys) != 0) {
    log3(0x0400005F);
    return load_fail(copy, vbase, span, -45);
  }
  // 10. Entry point.
  g_entry = eh.entry + ((virtual_link != 0 ? vbase : pbase) - low);
  // 11. Relocation from the last two loadable segments.
  if (relocate != 0) {
    const uint32_t a = nload - 2, b = nload - 1;
    const uint32_t dyn = g_segs[a].vaddr <= g_segs[b].vaddr ? a : b;
    const uint32_t rel = nload - 1;
    const uint64_t dyn_ent = is64 ? 16 : 8;
    uint64_t rela = 0, relaent = 0, rel_ = 0, relent = 0;
    const uint8_t *d = mem(g_segs[dyn].vaddr, g_segs[dyn].mem_size);
    for (uint64_t o = 0; d != nullptr && o + dyn_ent <= g_segs[dyn].mem_size; o += dyn_ent) {
      const uint64_t tag = is64 ? rd64(d + o) : rd32(d + o);
      const uint64_t val = is64 ? rd64(d + o + 8) : rd32(d + o + 4);
      if (tag == 0) break;
      if (tag == 7) rela = val;
      if (tag == 9) relaent = val;
      if (tag == 17) rel_ = val;
      if (tag == 19) relent = val;
    }
    (void)rela;
    (void)rel_;
    const bool has = is64 ? rela != 0 || relaent != 0 : rel_ != 0 || relent != 0;
    const uint64_t ent = is64 ? relaent : relent;
    if (has && ent != 0) {
      const uint64_t offset = g_entry;
      const uint64_t count = g_segs[rel].mem_size / ent;
      const uint8_t *r = mem(g_segs[rel].vaddr, g_segs[rel].mem_size);
      // Places and values are addresses of the image as linked to run: at
      // its virtual base, or at its physical one. The kernel writes each
      // place through its virtual address.
      const uint64_t img_lo = virtual_link != 0 ? vbase : pbase, img_hi = img_lo + span;
      const auto place_ptr = [&](uint64_t place, uint64_t width) { return mem(vbase + (place - img_lo), width); };
      for (uint64_t i = 0; r != nullptr && i < count; ++i) {
        const uint8_t *e = r + i * ent;
        const uint64_t r_off = is64 ? rd64(e) : rd32(e);
        const uint64_t info = is64 ? rd64(e + 8) : rd32(e + 4);
        const bool relative = is64 ? info == 0x403 : (info & 0xFF) == 23;
        int32_t bad = 0;
        if (!relative) bad = 0x0400006E;
        const uint64_t place = r_off + offset;
        const uint64_t width = is64 ? 8 : 4;
        if (bad == 0 && place < r_off) bad = 0x04000062;
        if (bad == 0 && (place < img_lo || place + width > img_hi)) bad = 0x04000053;
        uint64_t value = 0;
        if (bad == 0) {
          const uint64_t addend = is64 ? rd64(e + 16) : rd32(place_ptr(place, 4));
          value = addend + offset;
          if (value < addend) bad = 0x04000063;
          else if (value < img_lo || value > img_hi) bad = 0x04000054;
        }
        if (bad != 0) {
          log3(static_cast<uint32_t>(bad));
          log3(0x04000061);
          return load_fail(copy, vbase, span, -1);
        }
        if (is64) {
          std::memcpy(place_ptr(place, 8), &value, 8);
        } else {
          const uint32_t v32 = static_cast<uint32_t>(value);
          std::memcpy(place_ptr(place, 4), &v32, 4);
        }
      }
    }
    // The relocation segments are released and the range recomputed.
    for (uint32_t k : {a, b}) {
      uint8_t *m = mem(g_segs[k].vaddr, g_segs[k].mem_size);
      if (m != nullptr) std::memset(m, 0, g_segs[k].mem_size);
      g_segs[k] = {};
    }
  }
  g_low = ~uint64_t{0};
  g_high = 0;
  for (const sekra_segment_record &s : g_segs) {
    if (s.vaddr == 0) continue;
    g_low = s.vaddr < g_low ? s.vaddr : g_low;
    g_high = s.vaddr + s.mem_size > g_high ? s.vaddr + s.mem_size : g_high;
  }
  g_span = span;
  g_pbase = pbase;
  g_vbase = vbase;
  // Pages of the allocation that no segment holds now (the relocation
  // segments, gaps between segments) go back to the pool: unloading frees
  // the segments' pages only.
  for (uint64_t page = vbase; page - vbase < span; page += kPage) {
    bool held = false;
    for (const sekra_segment_record &s : g_segs) {
      const uint64_t lo = s.vaddr & ~(kPage - 1), hi = (s.vaddr + s.mem_size + kPage - 1) & ~(kPage - 1);
      held = held || (s.vaddr != 0 && page >= lo && page < hi);
    }
    if (!held) sekra_app_mem_release(page, kPage, 1);
  }
  // 12. Map.
  for (const sekra_segment_record &s : g_segs) {
    if (s.vaddr == 0) continue;
    sekra_map_range(s.vaddr, s.paddr, s.mem_size, static_cast<uint32_t>(s.flags), 0x8005, kernel_map == 0 ? 1 : 0);
  }
  free_header_copy();
  return 0;
}

// ---------------------------------------------------------------------------
// Start protocol

namespace {

bool range_in_loaded(uint64_t a, uint64_t len, uint64_t flags) {
  if (len == 0) return true;
  for (const sekra_segment_record &s : g_segs) {
    if (s.vaddr == 0 || (s.flags & flags) != flags) continue;
    if (a >= s.vaddr && len <= s.mem_size && a - s.vaddr <= s.mem_size - len) return true;
  }
  return false;
}

bool start_record_ok(const sekra_app_start_record &r) {
  const uint64_t *w = r.word;
  return range_in_loaded(w[1], 4, 1) && range_in_loaded(w[2], 4, 1) && range_in_loaded(w[7], 4, 1) &&
         range_in_loaded(w[4], w[3], 6) && range_in_loaded(w[5], w[6], 6) && range_in_loaded(w[10], w[11], 6) &&
         range_in_loaded(w[12], w[13], 6) && range_in_loaded(w[8], w[9], 4);
}

void free_loaded() { sekra_app_free_segments(g_segs, 1); }

void sekra_app_table_release(sekra_app_entry &e) {
  if (e.command.invoke != nullptr) sekra_object_release(e.command);
  e.command = {};
  if (e.metadata != nullptr) {
    sekra_metadata_clear_invoke(e.metadata);
    sekra_metadata_release(e.metadata);
  }
  e = {};
}

int32_t sekra_app_register(const sekra_app_start_record &r, int32_t *out_key, bool is32, const uint8_t *hash) {
  const uint64_t *w = r.word;
  const char *text = reinterpret_cast<const char *>(mem(w[8], w[9]));
  if (text == nullptr || w[9] == 0) return -46;
  auto *name = static_cast<char *>(zazez_malloc(w[9] + 1));
  if (name == nullptr) return -280;
  if (sekra_metadata_get_name(text, static_cast<uint32_t>(w[9]), name, static_cast<uint32_t>(w[9] + 1)) == 0) {
    zazez_free(name);
    return -46;
  }
  uint8_t id[8];
  if (sekra_app_name_to_id(name, id, 8) != 0) {
    zazez_free(name);
    return -263;
  }
  if (sekra_app_id_is_free(id) == 0) {
    zazez_free(name);
    return -38;
  }
  uint32_t slot = SEKRA_APP_TABLE_SIZE;
  for (uint32_t i = 0; i < SEKRA_APP_TABLE_SIZE; ++i) {
    if (g_apps[i].key == 0) {
      slot = i;
      break;
    }
  }
  if (slot == SEKRA_APP_TABLE_SIZE) {
    zazez_free(name);
    return -96;
  }
  sekra_app_entry &e = g_apps[slot];
  const int32_t key = static_cast<int32_t>((++g_load_counter << 16) | (slot + 1));
  e.key = key;
  int32_t rc = 0;
  zazez_thread *th = nullptr;
  sekra_object service{};
  do {
    e.metadata = sekra_parse_metadata(text, static_cast<uint32_t>(w[9]));
    if (e.metadata == nullptr) {
      rc = -100;
      break;
    }
    if (sekra_metadata_drop(e.metadata, SEKRA_PRIV_NO_APP) != 0) log3(0x04000072);
    const uint32_t slots = e.metadata->dict.object_slots != 0 ? static_cast<uint32_t>(e.metadata->dict.object_slots) : 40;
    e.table = sekra_object_table_create(slots, w[7], w[2], is32 ? 4 : 8);
    if (e.table == nullptr) {
      zazez_log(3, "(%x %lx %lx %lx)", static_cast<uint32_t>(-94), 0ul, static_cast<unsigned long>(slots),
                static_cast<unsigned long>(w[5]));
      rc = -94;
      break;
    }
    auto *block = static_cast<zazez_thread *>(zazez_malloc(sizeof(zazez_thread)));
    if (block == nullptr) {
      rc = -95;
      break;
    }
    sekra_thread_params p{name, w[2], w[4], w[3], key, id};
    if (sekra_object_table_attach_thread(e.table, w[5], w[6], block, p) != 0) {
      zazez_free(block);
      rc = -95;
      break;
    }
    th = sekra_object_table_thread(e.table);
    e.thread = th;
    std::memcpy(th->segs, g_segs, sizeof(g_segs));
    th->context_value = w[10];
    if (zazez_prng_getdata(th->seal_key, 16) != 16 || zazez_prng_getdata(th->seal_mac_key, 32) != 32) {
      rc = -95;
      break;
    }
    th->is32 = is32 ? 1 : 0;
    // The thread starts in its image's state: AArch64 EL0, or AArch32 user
    // mode, in Thumb state when bit 0 of its entry is set (the address
    // itself is halfword aligned), whatever state the start-up code ended in.
    th->regs.spsr &= ~uint64_t{0x3F};
    if (is32) {
      th->regs.spsr |= 0x10 | ((w[2] & 1) != 0 ? 0x20 : 0);
      th->regs.pc = w[2] & ~uint64_t{1};
    }
    if (hash != nullptr) std::memcpy(th->image_hash, hash, 32);
    std::memcpy(th->cert_id, e.metadata->dict.cid, 8);
    e.context_value = w[10];
    zazez_thread_resume(th);
    // Entry exchange.
    sekra_object entry_obj = sekra_object_ref_create(e.table, w[1], 0, 0);
    if (entry_obj.invoke == nullptr) {
      rc = -14;
      break;
    }
    uint64_t lib_entry = g_lib[is32 ? 0 : 1].entry;
    sekra_object md = sekra_metadata_get_object(e.metadata);
    sekra_arg a[3] = {{reinterpret_cast<uintptr_t>(&lib_entry), 8},
                      {reinterpret_cast<uintptr_t>(md.invoke), reinterpret_cast<uintptr_t>(md.ctx)},
                      {0, 0}};
    const int32_t xr = sekra_object_invoke(entry_obj, 0, a, 0x1101);
    sekra_object_release(entry_obj);
    service = {reinterpret_cast<sekra_invoke_fn>(a[2].a), reinterpret_cast<void *>(a[2].b)};
    if (xr != 0 || service.invoke == nullptr) {
      sekra_object_release(service);
      service = {};
      rc = -14;
      break;
    }
    sekra_metadata_set_invoke(e.metadata, service);
    uint32_t zero = 0;
    sekra_arg c[3] = {{reinterpret_cast<uintptr_t>(&zero), 4}, {0, 0}, {0, 0}};
    const int32_t cr = sekra_object_invoke(service, 0, c, 0x1101);
    sekra_object_release(service);
    if (cr != 0 || c[2].a == 0) {
      rc = -14;
      break;
    }
    e.command = {reinterpret_cast<sekra_invoke_fn>(c[2].a), reinterpret_cast<void *>(c[2].b)};
  } while (false);
  zazez_free(name);
  if (rc != 0) {
    if (e.table != nullptr) {
      sekra_object_table *t = e.table;
      e.table = nullptr;
      if (th != nullptr) {
        sekra_object_table_shutdown(t, 1);
        std::memset(th->segs, 0, sizeof(th->segs));
      }
      sekra_object_table_release(t);
    }
    sekra_app_table_release(e);
    return rc;
  }
  *out_key = key;
  return 0;
}

}  // namespace

// Ends the start-up call: called from the system-call entry of the
// start-up code, on the kernel thread that entered it.
void sekra_app_start_return(int32_t result, uint64_t record) {
  std::memset(&g_start, 0, sizeof(g_start));
  if (record != 0 && result == 0) {
    if (!range_in_loaded(record, sizeof(g_start), 6)) {
      result = -9;
    } else {
      std::memcpy(&g_start, mem(record, sizeof(g_start)), sizeof(g_start));
      if (!start_record_ok(g_start)) result = -9;
    }
  }
  g_start.word[0] = static_cast<uint64_t>(static_cast<int64_t>(result));
  g_start_result = result;
  zazez_port_el0_leave();
}

// Runs the image's start-up code at EL0 on the calling kernel thread: it
// ends with the exit call, whose start record the kernel takes over.
int32_t sekra_app_start_call(uint64_t entry, bool is32) {
  zazez_port_el0_frame f{};
  f.pc = entry;
  f.x[0] = 2;
  f.x[1] = 1;
  f.spsr = is32 ? (0x10 | ((entry & 1) != 0 ? 0x20 : 0)) : 0;
  g_start_result = -1;
  zazez_port_el0_run(&f);
  return g_start_result;
}

int32_t sekra_app_key_by_uuid(const uint8_t uuid[16]) {
  for (const sekra_app_entry &e : g_apps) {
    if (e.key != 0 && sekra_metadata_uuid_matches(e.metadata, uuid, 16) == 0) return e.key;
  }
  return 0;
}

int32_t sekra_smc_app_start(uint64_t header_size, uint64_t seg_size, uint64_t image, zazez_smc_result *res) {
  sekra_record_ns_int_mask();
  zazez_log(5, "(%x)", 0x0400001Bu);
  const uint8_t *h = zazez_is_ns_range(image, 52) ? mem(image, 52) : nullptr;
  if (h == nullptr) return -261;
  const uint8_t cls = h[4];
  if (cls != 1 && cls != 2) return -262;
  uint8_t hash[32] = {};
  // Linked to run where it is mapped: at its virtual base, which is random
  // on a device with large DDR.
  int32_t rc = sekra_app_load_elf(image, header_size, seg_size, cls == 2 ? 1 : 0, 0, 1, 1, hash);
  if (rc != 0) return rc;
  rc = sekra_app_start_call(g_entry, cls == 1);
  if (rc != 0) {
    free_loaded();
    return rc;
  }
  const uint64_t seed = g_start.word[12], seed_len = g_start.word[13];
  if (seed_len != 0 && zazez_prng_getdata(mem(seed, seed_len), static_cast<uint32_t>(seed_len)) != seed_len) {
    log3(0x04000070);
    free_loaded();
    return -281;
  }
  int32_t key = 0;
  rc = sekra_app_register(g_start, &key, cls == 1, hash);
  if (rc != 0) {
    free_loaded();
    return rc;
  }
  clear_segments();
  res->word[0] = 0;
  res->word[1] = 0xEE01;
  res->word[2] = static_cast<uint32_t>(key);
  return 0;
}

sekra_app_entry *sekra_app_table_find_by_name(const char *name, uint32_t length) {
  if (name == nullptr || length == 0 || length > sizeof(sekra_module_dict::name)) return nullptr;
  for (sekra_app_entry &e : g_apps) {
    if (e.key == 0 || e.metadata == nullptr) continue;
    const char *n = e.metadata->dict.name;
    if (strnlen(n, sizeof(e.metadata->dict.name)) == length && std::memcmp(n, name, length) == 0) return &e;
  }
  return nullptr;
}

sekra_app_entry *sekra_app_table_find(int32_t key) {
  if (key == 0) return nullptr;
  for (sekra_app_entry &e : g_apps) {
    if (e.key == key) return &e;
  }
  return nullptr;
}

void sekra_app_unload(zazez_thread *t) {
  if (t == nullptr) return;
  const int32_t key = t->app_key;  // the thread may be freed with its table below
  sekra_app_entry *e = sekra_app_table_find(key);
  t->teardown = 1;
  sekra_release_shared_bufs(t);
  if (e == nullptr) return;
  sekra_object_table *table = e->table;
  sekra_segment_record segs[SEKRA_SEGMENTS];
  std::memcpy(segs, t->segs, sizeof(segs));
  e->table = nullptr;
  sekra_app_table_release(*e);
  if (table != nullptr) {
    sekra_object_table_shutdown(table, 1);
    sekra_object_table_release(table);
  }
  // The pages go back to the pool: the ending thread's switches must not
  // map them again.
  std::memset(t->segs, 0, sizeof(t->segs));
  sekra_app_free_segments(segs, 0);
  sekra_seal_clear_pairs(key);
}

void sekra_smc_fill_app_answer(uint32_t type, int32_t key, zazez_smc_result *res) {
  if (key != 0 && sekra_app_table_find(key) == nullptr) {
    log3(static_cast<uint32_t>(-50));
    res->word[0] = static_cast<uint64_t>(int64_t{-50});
    res->word[1] = res->word[2] = 0;
    return;
  }
  const bool quiet = type == 1 || type == 6 || (type >= 23 && type <= 26);
  if (key == 0 && quiet) return;
  sekra_app_entry *e = sekra_app_table_find(key);
  if (quiet && e != nullptr && e->thread != nullptr && e->thread->state != ZAZEZ_THREAD_SUSPENDED &&
      e->thread->wait_reason == ZAZEZ_WAIT_REASON_NONE) {
    res->word[0] = 0;
    res->word[1] = 0xEE01;
    res->word[2] = static_cast<uint32_t>(key);
    if (type != 1 && e->thread->unload_pending != 0) sekra_app_unload(e->thread);
    return;
  }
  res->word[0] = static_cast<uint64_t>(int64_t{-1});
  res->word[1] = res->word[2] = 0;
}

int32_t sekra_smc_app_shutdown(uint64_t key64, zazez_smc_result *res) {
  sekra_record_ns_int_mask();
  const auto key = static_cast<int32_t>(key64);
  zazez_log(5, "(%x)", 0x0400001Cu);
  sekra_app_entry *e = sekra_app_table_find(key);
  if (e == nullptr) {
    log3(static_cast<uint32_t>(-2));
    return -2;
  }
  if (e->thread != nullptr && e->thread->wait_reason != ZAZEZ_WAIT_REASON_NONE) {
    log3(static_cast<uint32_t>(-28));
    return -1;
  }
  sekra_app_unload(e->thread);
  res->word[0] = 0;
  res->word[1] = 0xEE01;
  res->word[2] = static_cast<uint32_t>(key);
  return 0;
}

int32_t sekra_smc_app_lookup(uint64_t text, uint64_t length, zazez_smc_result *res) {
  const char *t = text != 0 ? reinterpret_cast<const char *>(mem(text, length)) : nullptr;
  if (t == nullptr) return -1;
  uint8_t uuid[16];
  if (length == 35 && sekra_uuid_parse(t, 35, uuid)) {
    const int32_t key = sekra_app_key_by_uuid(uuid);
    if (key != 0) {
      res->word[0] = 0;
      res->word[1] = 0xEE01;
      res->word[2] = static_cast<uint32_t>(key);
      return 0;
    }
  }
  if (length > ZAZEZ_THREAD_NAME_LEN) return -1;
  char name[ZAZEZ_THREAD_NAME_LEN + 1] = {};
  std::memcpy(name, t, length);
  for (const sekra_app_entry &e : g_apps) {
    if (e.key != 0 && e.thread != nullptr && std::strncmp(e.thread->name, name, ZAZEZ_THREAD_NAME_LEN) == 0) {
      res->word[0] = 0;
      res->word[1] = 0xEE01;
      res->word[2] = static_cast<uint32_t>(e.key);
      return 0;
    }
  }
  res->word[0] = static_cast<uint64_t>(int64_t{-1});
  res->word[1] = res->word[2] = 0;
  return 0;
}

int32_t sekra_smc_app_get_state(uint64_t key64, zazez_smc_result *res) {
  sekra_app_entry *e = sekra_app_table_find(static_cast<int32_t>(key64));
  if (e == nullptr || e->thread == nullptr) {
    log3(static_cast<uint32_t>(-33));
    return -33;
  }
  res->word[0] = 0;
  res->word[1] = 0xEE03;
  res->word[2] = e->thread->state == ZAZEZ_THREAD_SUSPENDED ? 1 : 2;
  return 0;
}

int32_t sekra_smc_app_region_notify(uint64_t address, uint64_t size, zazez_smc_result *) {
  return sekra_app_region_notify(address, size);
}

// Writes one message into the app log ring: its text, then CR LF, at the
// ring's write position; the header holds the wrap count and position.
void sekra_app_log_write(const char *text, uint64_t len) {
  if (g_log_buf == 0 || g_log_size == 0 || !zazez_is_ns_range(g_log_buf, g_log_size + 4)) return;
  uint8_t *ring = mem(g_log_buf, g_log_size + 4);
  if (ring == nullptr) return;
  uint16_t hdr[2];
  std::memcpy(hdr, ring, 4);
  uint64_t pos = hdr[1] % g_log_size;
  const auto put = [&](char c) {
    ring[4 + pos] = static_cast<uint8_t>(c);
    if (++pos == g_log_size) {
      pos = 0;
      ++hdr[0];
    }
  };
  for (uint64_t i = 0; i < len; ++i) put(text[i]);
  put('\r');
  put('\n');
  hdr[1] = static_cast<uint16_t>(pos);
  std::memcpy(ring, hdr, 4);
  zazez_dcache_flush_region(g_log_buf, g_log_size + 4);
}

int32_t sekra_smc_register_log_buffer(uint64_t buffer, uint64_t size, zazez_smc_result *) {
  if (size <= 4) return 0;
  if (!zazez_is_ns_range(buffer, size)) {
    zazez_log(3, "(%x %lx %lx)", static_cast<uint32_t>(-43), static_cast<unsigned long>(buffer),
              static_cast<unsigned long>(size));
    return -43;
  }
  g_log_buf = buffer;
  g_log_size = size - 4 > 0xFFFF ? 0xFFFF : size - 4;  // positions are 16-bit
  return 0;
}

// ---------------------------------------------------------------------------
// The common library

int32_t sekra_smc_load_common_lib(uint64_t header_size, uint64_t seg_size, uint64_t image, zazez_smc_result *) {
  const uint8_t *h = zazez_is_ns_range(image, 52) ? mem(image, 52) : nullptr;
  if (h == nullptr) return -260;
  const uint8_t cls = h[4];
  if (cls != 1 && cls != 2) {
    log3(static_cast<uint32_t>(-259));
    return -259;
  }
  common_lib &lib = g_lib[cls == 1 ? 0 : 1];
  if (lib.entry != 0) return 0;
  // Linked to run at its virtual base, like the apps that call it.
  const int32_t rc = sekra_app_load_elf(image, header_size, seg_size, cls == 2 ? 1 : 0, 0, 1, 1, nullptr);
  if (rc != 0) {
    const int32_t code = cls == 1 ? -257 : -258;
    zazez_log(3, "(%x %lx)", static_cast<uint32_t>(code), static_cast<unsigned long>(static_cast<int64_t>(rc)));
    return code;
  }
  // Shared by every app: the writable segments become read-only.
  for (sekra_segment_record &s : g_segs) {
    if (s.vaddr == 0 || (s.flags & 2) == 0) continue;
    s.flags &= ~uint64_t{2};
    sekra_map_range(s.vaddr, s.paddr, s.mem_size, static_cast<uint32_t>(s.flags), 0x8005, 1);
  }
  std::memcpy(lib.segs, g_segs, sizeof(g_segs));
  lib.entry = g_entry;
  clear_segments();
  return 0;
}

int32_t sekra_smc_unload_common_lib(zazez_smc_result *) {
  for (common_lib &lib : g_lib) {
    sekra_app_free_segments(lib.segs, 1);
    lib = {};
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The services image: a secure image the kernel loads and relocates and the
// monitor starts in its object context (answer type 52); the normal world's
// entry into secure objects through the built-in service table. It talks to
// the normal world through a notification object of the normal world.

namespace {

constexpr uint32_t kSvcStopped = 0, kSvcStarting = 1, kSvcIdle = 2, kSvcForwarding = 3, kSvcDelivering = 4,
                   kSvcAnswered = 5;
constexpr uint64_t kStartRecordSize = 56;
constexpr uint32_t kNotifyIrq = 14;
// The normal world's root object, from which the notification object is
// obtained (operation 0, the u32 63 in, one object out).
constexpr uint32_t kNsRootObject = 0;
constexpr uint32_t kNotifyObjectKind = 63;

struct services_image {
  uint32_t loaded;
  uint64_t base, end;
  sekra_segment_record segs[SEKRA_SEGMENTS];
};
services_image g_svc = {};
uint32_t g_svc_state = kSvcStopped;
// The notification object of the normal world, the CPU on which the
// notification interrupt is registered, and the output buffer of the
// notification call being forwarded.
sekra_object g_notify_obj = {};
uint32_t g_notify_cpu = 0xFFFFFFFFu;
uint64_t g_notify_out = 0, g_notify_out_len = 0;

}  // namespace

// Loader service (group 1, row 9): obtains the normal world's notification
// object from its root object.
int32_t sekra_services_get_notify_object() {
  if (g_notify_obj.invoke != nullptr) return 0;
  const uint32_t kind = kNotifyObjectKind;
  sekra_ns_object root{0, kNsRootObject};
  sekra_arg a[2] = {{reinterpret_cast<uintptr_t>(&kind), 4}, {0, 0}};
  const int32_t rc = sekra_invoke_ns_object(&root, 0, a, 0x1001);
  if (rc != 0) return rc;
  g_notify_obj = {reinterpret_cast<sekra_invoke_fn>(a[1].a), reinterpret_cast<void *>(a[1].b)};
  return 0;
}

// Loader service (group 1, row 10): drops the notification object.
int32_t sekra_services_drop_notify_object() {
  g_notify_obj = {};
  return 1;
}

// Loader service (group 1, row 7): sets the services state word.
int32_t sekra_services_set_state(uint32_t state) {
  g_svc_state = state;
  return 0;
}

// Loader service (group 1, row 6): where the start record and the
// configuration image go.
const sekra_shared_regions *sekra_services_start_pages() { return sekra_get_shared_regions(); }

// Loader service (group 1, row 8), bound to the built-in metadata object
// with the answer record as its context: a value the normal world notifies
// through the built-in table ends the forwarded notification call.
int32_t sekra_services_notify(void *ctx, uint32_t value) {
  auto *res = static_cast<zazez_smc_result *>(ctx);
  if (g_notify_out != 0) {
    if (res != nullptr) res->word[6] = 0;
    // The recorded buffer was checked as normal-world memory by the call;
    // a buffer shorter than the value takes nothing.
    if (g_notify_out_len >= 4) {
      std::memcpy(mem(g_notify_out, 4), &value, 4);
      zazez_dcache_flush_region(g_notify_out, 4);
    }
  }
  g_svc_state = kSvcAnswered;
  return 0;
}

uint32_t sekra_services_state() { return g_svc_state; }

// Interrupt 14 ("SGI Notify"): forwards the per-image pending mask to the
// normal world's notification object (operation 1).
uint64_t zazez_sgi_notify_isr(uint64_t) {
  if (g_notify_obj.invoke == nullptr) return 0;
  g_svc_state = kSvcDelivering;
  uint32_t mask = zazez_image_take_notify_mask();
  sekra_arg a[1] = {{reinterpret_cast<uintptr_t>(&mask), 4}};
  sekra_object_invoke(g_notify_obj, 1, a, 1);
  g_svc_state = kSvcIdle;
  return 0;
}

int32_t sekra_load_external_elf(uint64_t header_size, uint64_t seg_size, uint64_t image,
                                      zazez_smc_result *res) {
  if (g_svc.loaded != 0) return -38;
  if (header_size > ~uint64_t{0} - seg_size || !zazez_is_ns_range(image, header_size + seg_size) ||
      !zazez_is_ns_range(image, 52)) {
    zazez_log(3, "(%x %lx %lx)", 0x04000057u, static_cast<unsigned long>(image),
              static_cast<unsigned long>(header_size + seg_size));
    return -47;
  }
  const uint8_t cls = mem(image, 52)[4];
  const int32_t rc = sekra_app_load_elf(image, header_size, seg_size, cls == 1 ? 0 : 1, 1, 1, 1, nullptr);
  if (rc != 0) return rc;
  sekra_segment_record segs[SEKRA_SEGMENTS];
  std::memcpy(segs, g_segs, sizeof(segs));
  const uint64_t entry = g_entry, base = g_low, end = g_high;
  clear_segments();
  const auto fail = [&](int32_t code) {
    g_svc_state = kSvcStopped;
    sekra_app_free_segments(segs, 1);
    // Nothing is started: no pending call to the monitor.
    if (res != nullptr) std::memset(res, 0, sizeof(*res));
    return code;
  };
  // The start record, in the page the loader services name.
  const sekra_shared_regions *pages = sekra_services_start_pages();
  const uint64_t record[7] = {kStartRecordSize, base, end, 0, pages->bounce_page, pages->config_image, 0};
  uint64_t record_pa = 0;
  if (zazez_virt_to_phys(pages->bounce_page, &record_pa) != 0) return fail(-1);
  std::memcpy(mem(record_pa, sizeof(record)), record, sizeof(record));
  zazez_dcache_flush_region(record_pa, sizeof(record));
  g_svc_state = kSvcStarting;
  zazez_dcache_flush_region(base, end - base);
  // The monitor starts the image once this call's answer is handed back.
  zazez_fill_smc_result_52(entry, record_pa, cls, res);
  g_svc_state = kSvcIdle;
  if (sekra_load_builtin_metadata() != 0) return fail(-1);
  if (sekra_builtin_metadata_bind(sekra_services_notify, res) != 0) {
    sekra_builtin_metadata_free();
    return fail(-1);
  }
  g_svc.loaded = 1;
  g_svc.base = base;
  g_svc.end = end;
  std::memcpy(g_svc.segs, segs, sizeof(segs));
  return 0;
}

int32_t sekra_smc_unload_services_image(zazez_smc_result *) {
  if (g_svc.loaded == 0) return 0;
  sekra_services_drop_notify_object();
  sekra_app_free_segments(g_svc.segs, 1);
  g_svc = {};
  g_svc_state = kSvcStopped;
  g_notify_out = g_notify_out_len = 0;
  sekra_builtin_metadata_free();
  return 0;
}

int32_t sekra_smc_app_intr_notify(uint64_t in, uint64_t in_len, uint64_t out, uint64_t out_len,
                                  zazez_smc_result *) {
  if (g_svc_state == kSvcStopped) return -2;
  g_notify_out = out;
  g_notify_out_len = out_len;
  const int32_t got = sekra_services_get_notify_object();
  if (got != 0) {
    zazez_log(3, "(%x %lx)", 0x040000A0u, static_cast<unsigned long>(static_cast<int64_t>(got)));
    g_notify_out = g_notify_out_len = 0;
    return got < 0 ? got : -1;
  }
  const uint32_t cpu = zazez_cur_cpu_num();
  if (cpu != g_notify_cpu) {
    if (zazez_register_isr(kNotifyIrq, "SGI Notify", zazez_sgi_notify_isr, 0, 0x20000001, 1) != 0) {
      zazez_log(3, "zazez_register_isr() failed");
      g_notify_out = g_notify_out_len = 0;
      return static_cast<int32_t>(0x80000001u);
    }
    g_notify_cpu = cpu;
  }
  g_svc_state = kSvcForwarding;
  sekra_arg a[2] = {{in_len != 0 ? reinterpret_cast<uintptr_t>(mem(in, in_len)) : 0, in_len},
                    {out_len != 0 ? reinterpret_cast<uintptr_t>(mem(out, out_len)) : 0, out_len}};
  const int32_t rc = sekra_object_invoke(g_notify_obj, 0, a, 0x11);
  g_svc_state = kSvcIdle;
  g_notify_out = g_notify_out_len = 0;
  // The normal world's refusal is not reported as a delivered notification.
  if (rc != 0) {
    zazez_log(3, "(%x %lx)", 0x040000A1u, static_cast<unsigned long>(static_cast<int64_t>(rc)));
    return rc < 0 ? rc : -1;
  }
  return 0;
}

bool sekra_range_in_common_lib(uint64_t address, uint64_t length, uint32_t access) {
  for (const common_lib &lib : g_lib) {
    for (const sekra_segment_record &s : lib.segs) {
      if (s.vaddr == 0 || (s.flags & access) != access) continue;
      if (address >= s.vaddr && length <= s.mem_size && address - s.vaddr <= s.mem_size - length) return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Identities of the current app

int32_t sekra_get_app_cert_id(uint8_t *buf, uint32_t size) {
  zazez_thread *t = zazez_thread_current();
  if (buf == nullptr || size < 8 || t == nullptr) return -1;
  std::memcpy(buf, t->cert_id, 8);
  return 0;
}

int32_t sekra_get_app_img_hash(uint8_t *buf, uint32_t size) {
  zazez_thread *t = zazez_thread_current();
  if (buf == nullptr || size < 32 || t == nullptr) return -1;
  std::memcpy(buf, t->image_hash, 32);
  return 0;
}

// ---------------------------------------------------------------------------
// Hooks of the system-call layer and the scheduler

int32_t sekra_current_app_has_privilege(uint32_t number) {
  zazez_thread *t = zazez_thread_current();
  if (t == nullptr || t->app_ctx == nullptr) return 0;
  sekra_app_entry *e = sekra_app_table_find(t->app_key);
  return e != nullptr ? sekra_metadata_has(e->metadata, number) : 0;
}

void sekra_app_kill_cleanup(zazez_thread *t) {
  sekra_seal_clear_pairs(t->app_key);
  sekra_app_entry *e = sekra_app_table_find(t->app_key);
  if (e != nullptr && e->table != nullptr) sekra_object_table_shutdown(e->table, 0);
}

void sekra_app_switch_out(zazez_thread *t) {
  sekra_app_map_request(t, false);
  for (const sekra_segment_record &s : t->segs) {
    if (s.vaddr != 0) sekra_map_range(s.vaddr, s.paddr, s.mem_size, static_cast<uint32_t>(s.flags), 0x8005, 0);
  }
}

void sekra_app_switch_in(zazez_thread *t) {
  for (const sekra_segment_record &s : t->segs) {
    if (s.vaddr != 0) sekra_map_range(s.vaddr, s.paddr, s.mem_size, static_cast<uint32_t>(s.flags), 0x8005, 1);
  }
  // Floating point traps at EL0 until the app uses it (the unit may still
  // hold another thread's registers); its own come back at the trap.
  const bool live = t->fp != nullptr && t->fp->live != 0;
  const uint64_t cpacr = zazez_port_sysreg_read(ZAZEZ_SYSREG_CPACR_EL1) & ~(uint64_t{3} << 20);
  zazez_port_sysreg_write(ZAZEZ_SYSREG_CPACR_EL1, cpacr | ((live ? uint64_t{3} : uint64_t{1}) << 20));
  sekra_app_map_request(t, true);
  sekra_set_app_context_reg(t);
}
