// The peripheral image loader: image slots, the three steps the normal world
// drives (initialise an image from its headers and hash segment,
// authenticate its segments and start the peripheral, shut it down) and the
// monitor calls that reach them.
//
// Everything the loader checks is fetched from normal-world memory once,
// into kernel memory, and only that copy is used afterwards: the ELF header,
// the program headers and the hash segment up to the end of its certificate
// chain. The hash over the headers is taken over the same copy.
#include <cstring>

#include "secure/kernel/boot/ac/access.h"
#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/boot/pil/pil.h"
#include "secure/kernel/boot/secboot/secboot.h"
#include "secure/kernel/boot/storage/rollback.h"
#include "secure/kernel/boot/storage/oem_options.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/object.h"
#include "secure/kernel/core/pending_services.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/crypto/ssd/ssd.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"
#include "secure/kernel/crypto/uie/uie.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/port/port.h"


namespace {

void log3(uint32_t code) { zazez_log(3, "(%x)", code); }
void log5(uint32_t code) { zazez_log(5, "(%x)", code); }
void log_id(uint32_t level, uint32_t code, uint32_t id) {
  zazez_log(level, "(%x %lx)", code, static_cast<unsigned long>(id));
}

// Tells the kernel's service module that an image passed authentication:
// its service 50 gets the certificate chain. A module that offers no such
// service is no failure; the service's refusal is.
int32_t auth_notice(const uint8_t *chain, uint32_t size) {
  const sekra_object kmod = sekra_kmod_object();
  if (kmod.invoke == nullptr) return 0;
  int32_t cls = 50;
  sekra_arg open[2] = {{reinterpret_cast<uintptr_t>(&cls), 4}, {}};
  if (sekra_object_invoke(kmod, 0, open, 0x1001) != 0 || open[1].a == 0) return 0;
  const sekra_object notice{reinterpret_cast<sekra_invoke_fn>(open[1].a), reinterpret_cast<void *>(open[1].b)};
  sekra_arg in[1] = {{reinterpret_cast<uintptr_t>(chain), size}};
  const int32_t rc = sekra_object_invoke(notice, 0, in, 0x01);
  sekra_object_release(notice);
  return rc;
}

zazez_pil_image_state g_slots[ZAZEZ_PIL_SLOTS];
zazez_lock g_locks[ZAZEZ_PIL_SLOTS];
uint8_t g_app_id[8];
uint8_t pil_supported_in_hyp = 0;

bool kernel_id(uint32_t id) { return id <= 17 && ((0x30080u >> id) & 1) != 0; }

uint16_t u16_at(const uint8_t *p) {
  uint16_t v = 0;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t u32_at(const uint8_t *p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}
uint64_t u64_at(const uint8_t *p) {
  uint64_t v = 0;
  std::memcpy(&v, p, 8);
  return v;
}
void put64(uint8_t *p, uint64_t v) { std::memcpy(p, &v, 8); }
void put32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }


// Program-header fields of the 56-byte layout.
uint32_t ph_type(const uint8_t *ph) { return u32_at(ph); }
uint32_t ph_flags(const uint8_t *ph) { return u32_at(ph + 4); }
uint64_t ph_paddr(const uint8_t *ph) { return u64_at(ph + 24); }

// The loaded data of a segment. Secure apps (subsystem 7) are loaded at
// virtual addresses of their own, which their region names; other images
// at physical addresses.
uint8_t *segment_ptr(uint32_t id, uint64_t addr, uint64_t len) {
  return static_cast<uint8_t *>(id == 7 ? zazez_port_virt_ptr(addr, len) : zazez_port_phys_ptr(addr, len));
}
uint64_t ph_filesz(const uint8_t *ph) { return u64_at(ph + 32); }
uint64_t ph_memsz(const uint8_t *ph) { return u64_at(ph + 40); }
uint32_t segment_type(const uint8_t *ph) { return (ph_flags(ph) >> 24) & 7; }

void free_block(uint8_t *&p, uint64_t size) {
  if (p == nullptr) return;
  std::memset(p, 0, size);
  zazez_free(p);
  p = nullptr;
}

void lock_slot(zazez_pil_image_state *s) { zazez_spin_lock(&s->lock->word); }
void unlock_slot(zazez_pil_image_state *s) { zazez_spin_unlock(&s->lock->word); }

}  // namespace

bool pil_is_loadable_segment(const uint8_t *ph) {
  if (ph == nullptr) return false;
  const uint32_t access = (ph_flags(ph) >> 21) & 7;
  return ph_type(ph) == 1 && (ph_flags(ph) & (1u << 20)) == 0 && segment_type(ph) != 2 && access != 3 &&
         access != 4;
}

const uint8_t *pil_find_segment_by_type(const uint8_t *first, const uint8_t *end, uint32_t type) {
  if (first == nullptr || end == nullptr) return nullptr;
  for (const uint8_t *p = first; p + 56 <= end; p += 56) {
    if (segment_type(p) == type) return p;
  }
  return nullptr;
}

namespace {

const uint8_t *pil_next_loadable_segment(const zazez_pil_image_state *s, const uint8_t *previous) {
  const uint8_t *end = s->phdrs + 56ull * s->phnum;
  for (const uint8_t *p = previous == nullptr ? s->phdrs : previous + 56; p + 56 <= end; p += 56) {
    if (pil_is_loadable_segment(p)) return p;
  }
  return nullptr;
}

}  // namespace

zazez_pil_image_state *zazez_pil_slot(uint32_t id) { return id < ZAZEZ_PIL_SLOTS ? &g_slots[id] : nullptr; }
const uint8_t *zazez_pil_app_id() { return g_app_id; }

// Normal-world bytes [base + offset, + length), or null.
const uint8_t *zazez_pil_map_ns_buffer(uint32_t id, uint64_t base, uint64_t offset, uint64_t length) {
  const uint64_t at = base + offset;
  if (offset + length < offset || at < base || at + length < at) {
    log3(0x03000025);
    return nullptr;
  }
  // The kernel's own callers hand kernel buffers, trusted as they are.
  if (kernel_id(id)) return reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(at));
  const uint64_t checked = (length + 127) & ~uint64_t{127};
  if (checked < length || !zazez_is_ns_memory(at, checked)) {
    log3(0x03000025);
    return nullptr;
  }
  return static_cast<const uint8_t *>(zazez_port_phys_ptr(at, length == 0 ? 1 : length));
}

void zazez_pil_free_image_buffers(zazez_pil_image_state *s) {
  uie_free_context(static_cast<uie_context *>(s->uie_context));
  s->uie_context = nullptr;
  auto *ssd = static_cast<zazez_ssd_ctx *>(s->ssd_context);
  if (ssd != nullptr) zazez_ssd_free_ctx(&ssd);
  s->ssd_context = nullptr;
  free_block(s->elf_header, 64);
  free_block(s->phdrs, 56ull * s->phnum);
  free_block(s->raw_headers, s->raw_headers_size);
  free_block(s->segment, s->segment_size);
  s->hash_header = nullptr;
  s->hash_table = nullptr;
}

namespace {

void reset_slot(uint32_t id) {
  zazez_pil_image_state *s = &g_slots[id];
  zazez_pil_free_image_buffers(s);
  std::memset(s, 0, sizeof(*s));
  s->lock = &g_locks[id];
  s->subsys_id = id;
  s->state = 1;
}

// Releases the id's regions; with `wipe` the memory is zeroed first.
int32_t release(uint32_t id, bool wipe) {
  if (zazez_pil_release_subsys_regions(id, wipe ? 1 : 0) != 0) {
    log3(wipe ? 0x0300005E : 0x0300005C);
    return -1;
  }
  return 0;
}

}  // namespace

int32_t zazez_pil_release(uint32_t id) { return release(id, false); }
int32_t zazez_pil_release_wipe(uint32_t id) { return release(id, true); }

namespace {

// A failed load gives the memory back; once segments of an encrypted image
// may have been decrypted in place, it is wiped first so no plaintext is
// handed to the normal world.
int32_t release_after_failure(uint32_t id, const zazez_pil_image_state *s) {
  return s->uie_context != nullptr || s->ssd_context != nullptr ? zazez_pil_release_wipe(id) : zazez_pil_release(id);
}

}  // namespace

int32_t zazez_pil_get_uie_context(uint32_t id, void **out) {
  if (!zazez_pil_subsys_supported(id) || out == nullptr) {
    log3(0x0300002B);
    return -16;
  }
  *out = g_slots[id].uie_context;
  return 0;
}

// ---- Start-up ---------------------------------------------------------------------------

int32_t zazez_pil_init() {
  log5(0x03000012);
  for (uint32_t i = 0; i < ZAZEZ_PIL_SLOTS; ++i) {
    std::memset(&g_slots[i], 0, sizeof(g_slots[i]));
    zazez_lock_init(&g_locks[i]);
    g_slots[i].lock = &g_locks[i];
    g_slots[i].subsys_id = i;
  }
  std::memset(g_app_id, 0, sizeof(g_app_id));
  if (zazez_pil_read_load_windows() != 0 || zazez_pil_region_list_init() != 0) return -1;
  DALPropHandle h{};
  uint32_t v = 0;
  if (DAL_GetPropHandleByName("/sekra/img_auth", &h) != 0 || !DAL_PropU32(h, "pil_supported_in_hyp", &v)) {
    return -1;
  }
  pil_supported_in_hyp = v != 0 ? 1 : 0;
  return 0;
}

// ---- Authentication ------------------------------------------------------------------------

namespace {

}  // namespace

bool zazez_pil_has_signature(const zazez_pil_image_state *s) {
  return s->signature_size != 0 && s->cert_chain != nullptr && s->cert_chain_size != 0;
}

int32_t zazez_pil_authenticate_image(uint32_t id, zazez_pil_image_state *s, uint64_t chain_pa,
                                     secboot_verified_info *info) {
  if (s == nullptr) {
    log3(0x0300004D);
    return -1;
  }
  if (!zazez_pil_has_signature(s)) {
    log3(0x0300004E);
    return -1;
  }
  int32_t rollback_id = -1;
  if (zazez_pil_subsys_to_rollback_id(id, &rollback_id) != 0 || rollback_id == -1) return -1;
  // The chain is read from the kernel's copy; its normal-world pages are
  // also held against the normal world while the image is authenticated.
  bool locked = false;
  if (!kernel_id(id) && chain_pa != 0) {
    const uint64_t pa = chain_pa;
    const uint64_t start = pa & ~uint64_t{0xFFF};
    const uint64_t end = (pa + s->cert_chain_size + 0xFFF) & ~uint64_t{0xFFF};
    zazez_dcache_inval_region(start, end - start);
    if (zazez_pil_lock_range(1, start, end) < 0) {
      log3(0x03000050);
      return -1;
    }
    locked = true;
  }
  auto unlock = [&]() {
    if (locked) zazez_pil_unlock_range(1);
    locked = false;
  };
  if (s->signature_size > 4096) {
    log3(0x03000053);
    unlock();
    return -1;
  }
  uint32_t min_version = 0;
  const int32_t g = zazez_rollback_get_version(rollback_id, &min_version);
  if (g != 0 && g != -17 && g != -21) {
    log3(0x03000061);
    unlock();
    return -1;
  }
  secboot_image_info rec{};
  rec.hash_header = s->hash_header;
  rec.hash_header_size = 40;
  rec.hash_table = s->hash_table;
  rec.hash_table_size = s->hash_table_size;
  rec.cert_chain = s->cert_chain;
  rec.cert_chain_size = s->cert_chain_size;
  rec.signature = s->signature;
  rec.signature_size = s->signature_size;
  rec.sw_id = static_cast<uint32_t>(rollback_id);
  rec.min_version = min_version;
  const int32_t a = zazez_secboot_authenticate(&rec, info);
  unlock();
  if (a != 0 || auth_notice(s->cert_chain, s->cert_chain_size) != 0) {
    log3(0x03000055);
    return -1;
  }
  if (s->phnum == 0) {
    log3(0x0300003D);
    log3(0x03000056);
    return -1;
  }
  uint8_t digest[32];
  if (zazez_hash(3, s->raw_headers, s->raw_headers_size, digest, 32) != 0) {
    log3(0x0300003E);
    log3(0x03000056);
    return -1;
  }
  if (s->hash_table == nullptr) {
    log3(0x0300003F);
    log3(0x03000056);
    return -1;
  }
  if (std::memcmp(digest, s->hash_table, 32) != 0) {
    log3(0x03000040);
    if (zazez_secboot_auth_enabled(1)) {
      log3(0x03000056);
      return -1;
    }
  }
  const uint32_t version = static_cast<uint32_t>(info->sw_id >> 32);
  if (version > min_version) {
    const int32_t r = zazez_rollback_set_version(rollback_id, version);
    if (r != 0 && r != -17 && r != -21) {
      log3(0x03000061);
      return -1;
    }
  }
  return 0;
}

namespace {

// Steps 5 to 12 of an image's initialisation: fetches and checks the
// headers and the hash segment into the slot. 0, or the failure code logged
// after the step's own.
uint32_t fetch_image(uint32_t id, uint64_t meta, zazez_pil_image_state *s, uint64_t *chain_in_meta) {
  const uint8_t *src = zazez_pil_map_ns_buffer(id, meta, 0, 64);
  if (src == nullptr) return 0x03000020;
  uint8_t eh[64];
  std::memcpy(eh, src, sizeof(eh));  // the one read of the ELF header
  if (eh[0] != 0x7F || eh[1] != 'E' || eh[2] != 'L' || eh[3] != 'F') {
    log3(0x0300002F);
    return 0x03000020;
  }
  const uint8_t cls = eh[4];
  if (cls != 1 && cls != 2) {
    log3(0x03000030);
    return 0x03000020;
  }
  if (eh[6] != 1) {
    log3(0x03000031);
    return 0x03000020;
  }
  const bool is32 = cls == 1;
  const uint16_t ehsize = is32 ? u16_at(eh + 40) : u16_at(eh + 52);
  const uint16_t phentsize = is32 ? u16_at(eh + 42) : u16_at(eh + 54);
  const uint16_t phnum = is32 ? u16_at(eh + 44) : u16_at(eh + 56);
  if (ehsize != (is32 ? 52 : 64)) {
    log3(0x03000032);
    return 0x03000020;
  }
  if (phentsize != (is32 ? 32 : 56)) {
    log3(0x03000033);
    return 0x03000020;
  }
  s->is_elf32 = is32 ? 1 : 0;
  s->elf_header = static_cast<uint8_t *>(zazez_malloc(64));
  if (s->elf_header == nullptr) {
    log3(0x03000029);
    return 0x03000021;
  }
  std::memset(s->elf_header, 0, 64);
  if (is32) {
    uint8_t *o = s->elf_header;
    std::memcpy(o, eh, 16);
    std::memcpy(o + 16, eh + 16, 8);          // type, machine, version
    put64(o + 24, u32_at(eh + 24));            // entry
    put64(o + 32, u32_at(eh + 28));            // program-header offset
    put64(o + 40, u32_at(eh + 32));            // section-header offset
    std::memcpy(o + 48, eh + 36, 4);           // flags
    std::memcpy(o + 52, eh + 40, 12);          // sizes and counts
  } else {
    std::memcpy(s->elf_header, eh, 64);
  }
  if (s->elf_header[4] != cls) {
    log3(0x030000A1);
    return 0x03000021;
  }

  // Program headers, directly after the ELF header.
  const uint64_t ph_bytes = zazez_mul_sat(phnum, phentsize);
  const uint8_t *ph_src = zazez_pil_map_ns_buffer(id, meta, ehsize, ph_bytes);
  if (ph_src == nullptr || ph_bytes > 0xFFFFFFFFull - ehsize) {
    log3(0x03000026);
    return 0x03000021;
  }
  s->raw_headers_size = static_cast<uint32_t>(ehsize + ph_bytes);
  s->raw_headers = static_cast<uint8_t *>(zazez_malloc(s->raw_headers_size));
  s->phnum = phnum;
  s->phdrs = static_cast<uint8_t *>(zazez_malloc(56ull * (phnum == 0 ? 1 : phnum)));
  if (s->raw_headers == nullptr || s->phdrs == nullptr) {
    log3(0x03000029);
    return 0x03000021;
  }
  std::memcpy(s->raw_headers, eh, ehsize);
  std::memcpy(s->raw_headers + ehsize, ph_src, ph_bytes);  // the one read of the program headers
  const uint8_t *raw_ph = s->raw_headers + ehsize;
  for (uint32_t i = 0; i < phnum; ++i) {
    uint8_t *o = s->phdrs + 56ull * i;
    if (is32) {
      const uint8_t *p = raw_ph + 32ull * i;
      put32(o, u32_at(p));            // type
      put32(o + 4, u32_at(p + 24));   // flags
      put64(o + 8, u32_at(p + 4));    // offset
      put64(o + 16, u32_at(p + 8));   // vaddr
      put64(o + 24, u32_at(p + 12));  // paddr
      put64(o + 32, u32_at(p + 16));  // filesz
      put64(o + 40, u32_at(p + 20));  // memsz
      put64(o + 48, u32_at(p + 28));  // align
    } else {
      std::memcpy(o, raw_ph + 56ull * i, 56);
    }
  }

  // The hash segment, directly after the program headers.
  const uint8_t *hs = pil_find_segment_by_type(s->phdrs, s->phdrs + 56ull * phnum, 2);
  if (hs == nullptr) {
    log3(0x03000023);
    return 0x03000021;
  }
  const uint64_t seg_len = ph_filesz(hs);
  const uint8_t *seg = zazez_pil_map_ns_buffer(id, meta, s->raw_headers_size, seg_len);
  if (seg == nullptr) {
    log3(0x03000027);
    return 0x03000021;
  }
  if (seg_len < 40) {
    log3(0x03000024);
    return 0x03000021;
  }
  uint8_t hh[40];
  std::memcpy(hh, seg, 40);  // the one read of the hash-segment header
  const uint32_t image_size = u32_at(hh + 16), code_size = u32_at(hh + 20);
  const uint32_t sig_size = u32_at(hh + 28), chain_size = u32_at(hh + 36);
  if (code_size == 0 || sig_size == 0 || chain_size == 0) {
    if (zazez_secboot_auth_enabled(1)) log3(0x03000035);
    log3(0x0300002A);
    return 0x03000021;
  }
  const uint64_t sum = uint64_t{code_size} + sig_size + chain_size;
  if (sum >= 0xFFFFFFFDull) {
    log3(0x03000037);
    log3(0x0300002A);
    return 0x03000021;
  }
  if (((sum + 3) & ~uint64_t{3}) != image_size) {
    log3(0x03000036);
    log3(0x0300002A);
    return 0x03000021;
  }
  // The signed header's code is the hash table, one 32-byte digest per
  // program header: a header that claims another size is not this image's.
  const uint64_t table = 32ull * phnum;
  if (code_size != table) {
    log3(0x030000A2);
    log3(0x0300002A);
    return 0x03000021;
  }
  uint64_t need = 40 + table;
  if (need > seg_len || need + sig_size > seg_len || need + sig_size + chain_size > seg_len) {
    log3(0x03000024);
    return 0x03000021;
  }
  // Bounds of what authentication accepts, before anything is copied.
  if (sig_size > 4096) {
    log3(0x03000053);
    return 0x03000021;
  }
  if (chain_size > 0xD800) {
    log3(0x03000024);
    return 0x03000021;
  }
  need += uint64_t{sig_size} + chain_size;
  s->segment_size = static_cast<uint32_t>(need);
  s->segment = static_cast<uint8_t *>(zazez_malloc(need));
  if (s->segment == nullptr) {
    log3(0x03000029);
    return 0x03000021;
  }
  std::memcpy(s->segment, hh, 40);
  std::memcpy(s->segment + 40, seg + 40, need - 40);  // table, signature and chain, once
  s->hash_header = s->segment;
  s->hash_header_size = 40;
  s->hash_table = s->segment + 40;
  s->hash_table_size = static_cast<uint32_t>(table);
  s->signature = s->segment + 40 + table;
  s->signature_size = sig_size;
  s->cert_chain = s->signature + sig_size;
  s->cert_chain_size = chain_size;
  *chain_in_meta = meta + s->raw_headers_size + 40 + table + sig_size;
  s->trailer = need < seg_len ? seg + need : nullptr;
  s->trailer_size = static_cast<uint32_t>(seg_len - need);
  return 0;
}

}  // namespace

// ---- Step 1 ----------------------------------------------------------------------------------

namespace {

// `meta` is a physical address for the peripheral ids, a kernel pointer for
// the kernel's own ids.
int32_t init_image(uint32_t id, uint64_t meta, void *info_ptr) {
  if (meta == 0) {
    log3(0x0300001D);
    return -16;
  }
  if (!zazez_pil_subsys_supported(id) && !kernel_id(id)) {
    log3(0x0300001E);
    return -16;
  }
  if (id >= ZAZEZ_PIL_SLOTS) return -16;
  (void)zazez_smc_pil_shutdown(id);
  if (!kernel_id(id)) {
    if (!zazez_is_ns_memory(meta, 64)) {
      log3(0x0300001F);
      return -18;
    }
    zazez_dcache_inval_region(meta, 64);
  }
  zazez_pil_image_state *s = &g_slots[id];
  lock_slot(s);
  reset_slot(id);
  uint8_t key[16] = {};
  auto fail = [&](uint32_t second) {
    if (second != 0) log3(second);
    std::memset(key, 0, sizeof(key));
    reset_slot(id);
    unlock_slot(s);
    return -1;
  };
  uint64_t chain_in_meta = 0;
  const uint32_t fetched = fetch_image(id, meta, s, &chain_in_meta);
  if (fetched != 0) return fail(fetched);

  std::memset(g_app_id, 0, sizeof(g_app_id));
  if (kernel_id(id) && zazez_secboot_auth_enabled(1)) {
    uint64_t app = 0;
    if (secboot_get_ou_field(&app, "APP_ID", 6, s->cert_chain, s->cert_chain_size) != 0) return fail(0);
    if (!zazez_oem_check_app_key_zero()) app = 0;
    std::memcpy(g_app_id, &app, 8);
    zazez_log(5, "(%x %lx %lx)", 0x0300006Bu, static_cast<unsigned long>(app >> 32),
              static_cast<unsigned long>(app & 0xFFFFFFFFu));
  }
  // An image-encryption header after the chain: its key blocks are unwrapped
  // with the fuse key into the slot's context. The header is copied once and
  // only the copy is read.
  uint8_t uie_header[UIE_HEADER_SIZE];
  if (s->trailer != nullptr && s->trailer_size >= UIE_HEADER_SIZE) {
    std::memcpy(uie_header, s->trailer, UIE_HEADER_SIZE);
  } else {
    std::memset(uie_header, 0, sizeof(uie_header));
  }
  if (s->trailer != nullptr && s->trailer_size >= UIE_HEADER_SIZE && uie_is_image_encrypted(uie_header)) {
    log5(0x03000066);
    if (uie_read_fuse_key(key, sizeof(key)) != UIE_OK) {
      log3(0x03000067);
      return fail(0x030000F9);
    }
    s->uie_context = uie_init_context(uie_header, key, sizeof(key));
    if (s->uie_context == nullptr) {
      log3(0x03000068);
      return fail(0x030000F9);
    }
    log5(0x03000069);
  } else {
    log5(0x0300006A);
  }

  secboot_verified_info local{};
  secboot_verified_info *info = info_ptr != nullptr ? static_cast<secboot_verified_info *>(info_ptr) : &local;
  if (zazez_pil_authenticate_image(id, s, chain_in_meta, info) < 0) return fail(0x03000022);
  if (zazez_pil_set_subsys_context(id, s) < 0) return fail(0x07000085);
  // Secure-software-download metadata after the chain names the key its
  // segments are decrypted with when the image is started.
  if (s->trailer != nullptr) {
    const uint64_t at = (uint64_t{s->raw_headers_size} + s->segment_size) & ~uint64_t{3};
    const uint8_t *md = zazez_pil_map_ns_buffer(id, meta, at, s->trailer_size);
    auto *ssd = static_cast<zazez_ssd_ctx *>(s->ssd_context);
    if (md == nullptr || zazez_ssd_parse_image_md(md, s->trailer_size, &ssd) != 0) {
      log3(0x0300009E);
      return fail(0x0300005F);
    }
    s->ssd_context = ssd;
  }
  std::memset(key, 0, sizeof(key));
  s->state = 2;
  unlock_slot(s);
  return 0;
}

}  // namespace

int32_t zazez_pil_init_image(uint32_t id, const void *meta, void *info) {
  return init_image(id, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(meta)), info);
}

// ---- Step 2 ----------------------------------------------------------------------------------

uint64_t zazez_mul_sat(uint64_t a, uint64_t b) {
  if (b == 0 || a < ~uint64_t{0} / b) return a * b;
  return ~uint64_t{0};
}

// Entry point and every loadable segment inside the id's regions.
int32_t zazez_pil_check_segment_ranges(uint32_t id, const uint8_t *phdrs, uint32_t phnum, uint64_t entry) {
  if (!zazez_pil_segment_in_region(id, entry, entry + 8)) {
    zazez_log(3, "(%x)", 0x03000057u);
    return -1;
  }
  for (uint32_t j = 0; j < phnum; ++j) {
    const uint8_t *p = phdrs + 56ull * j;
    if (pil_is_loadable_segment(p) && !zazez_pil_segment_in_region(id, ph_paddr(p), ph_paddr(p) + ph_memsz(p))) {
      zazez_log(3, "(%x)", 0x03000058u);
      return -1;
    }
  }
  return 0;
}

// The ranges checked, then the id's regions locked against the normal
// world before anything in them is hashed.
int32_t zazez_pil_check_and_protect(uint32_t id, const uint8_t *phdrs, uint32_t phnum, uint64_t entry) {
  if (zazez_pil_check_segment_ranges(id, phdrs, phnum, entry) != 0) {
    zazez_log(3, "(%x)", 0x03000059u);
    return -1;
  }
  if (zazez_pil_protect_subsys_regions(id) != 0) {
    zazez_log(3, "(%x)", 0x0300005Au);
    return -1;
  }
  return 0;
}

int32_t zazez_pil_verify_segments(uint32_t id, zazez_pil_image_state *s) {
  if (s == nullptr) {
    log3(0x03000046);
    return -1;
  }
  if (s->hash_table == nullptr || s->hash_table_size == 0) {
    log3(0x03000048);
    return -1;
  }
  if (zazez_pil_check_and_protect(id, s->phdrs, s->phnum, u64_at(s->elf_header + 24)) != 0) {
    log3(0x03000049);
    return -1;
  }
  // Segments under a secure-software-download key are decrypted in place
  // once their memory is locked against the normal world (at their final,
  // relocated addresses), before anything is hashed. Every PT_LOAD header
  // other than the hash segment takes a number; empty ones are skipped.
  if (s->ssd_context != nullptr) {
    const uint8_t *last = nullptr;
    for (uint32_t j = 0; j < s->phnum; ++j) {
      const uint8_t *p = s->phdrs + 56ull * j;
      if (ph_type(p) == 1 && segment_type(p) != 2 && ph_filesz(p) != 0) last = p;
    }
    uint32_t k = 0;
    for (uint32_t j = 0; j < s->phnum; ++j) {
      const uint8_t *p = s->phdrs + 56ull * j;
      if (ph_type(p) != 1 || segment_type(p) == 2) continue;
      const uint64_t len = ph_filesz(p);
      if (len != 0) {
        auto *ctx = static_cast<zazez_ssd_ctx *>(s->ssd_context);
        uint8_t *data = len <= 0xFFFFFFFFull ? segment_ptr(id, ph_paddr(p), len) : nullptr;
        const int32_t rc =
            zazez_ssd_decrypt_segment(&ctx, k, p == last ? 1 : 0, static_cast<uint32_t>(len), data);
        s->ssd_context = ctx;
        if (rc != 0) {
          log3(0x0300009F);
          log3(0x0300002D);
          (void)zazez_pil_release_wipe(id);
          return -2;
        }
        zazez_dcache_flush_region(ph_paddr(p), len);
      }
      ++k;
    }
  }
  for (const uint8_t *p = pil_next_loadable_segment(s, nullptr); p != nullptr; p = pil_next_loadable_segment(s, p)) {
    if (ph_memsz(p) < ph_filesz(p)) {
      log3(0x03000041);
      log3(0x03000047);
      (void)zazez_pil_release(id);
      return -1;
    }
    const uint64_t gap = ph_memsz(p) - ph_filesz(p);
    if (gap != 0) {
      void *z = segment_ptr(id, ph_paddr(p) + ph_filesz(p), gap);
      if (z != nullptr) std::memset(z, 0, gap);
      zazez_dcache_flush_region(ph_paddr(p) + ph_filesz(p), gap);
    }
  }
  // Entry 0 covers the headers; the walk spends the rest, one entry per
  // program header except the hash segment's own.
  uint32_t budget = s->hash_table_size - 32;
  const uint8_t *cursor = s->hash_table + 32;
  for (uint32_t j = 0; j < s->phnum; ++j) {
    const uint8_t *p = s->phdrs + 56ull * j;
    if (budget < 32) {
      log3(0x0300004A);
      (void)release_after_failure(id, s);
      return -1;
    }
    if (pil_is_loadable_segment(p) && ph_filesz(p) != 0) {
      const uint64_t len = ph_filesz(p);
      uint8_t *data = len <= 0xFFFFFFFFull ? segment_ptr(id, ph_paddr(p), len) : nullptr;
      uint8_t digest[32];
      uint32_t code = 0;
      void *ctx = nullptr;
      if (zazez_pil_get_uie_context(id, &ctx) != 0) {
        code = 0x0300004B;
      } else if (ctx != nullptr && uie_is_segment_encrypted(static_cast<uie_context *>(ctx), j)) {
        // Decrypted in place; the digest is taken over the segment as the
        // image carries it, in the same pass.
        if (data == nullptr || uie_decrypt_segment(static_cast<uie_context *>(ctx), j, data,
                                                   static_cast<uint32_t>(len), digest) != UIE_OK) {
          code = 0x0300002D;
        } else if (std::memcmp(digest, cursor, 32) != 0) {
          code = 0x0300004B;
        } else {
          zazez_dcache_flush_region(ph_paddr(p), len);
        }
      } else if (data == nullptr) {
        code = 0x03000042;
      } else if (zazez_hash(3, data, static_cast<uint32_t>(len), digest, 32) != 0) {
        code = 0x03000044;
      } else if (std::memcmp(digest, cursor, 32) != 0) {
        code = 0x03000045;
      }
      if (code != 0) {
        log3(code);
        if (code != 0x0300004B) log3(0x0300004B);
        (void)release_after_failure(id, s);
        return -1;
      }
    }
    if (segment_type(p) != 2) {
      budget -= 32;
      cursor += 32;
    }
  }
  if (budget != 0) {
    log3(0x0300004C);
    (void)release_after_failure(id, s);
    return -1;
  }
  return 0;
}

int32_t zazez_pil_auth_reset(uint32_t id) {
  log_id(3, 0x03000071, id);
  log5(0x0300006C);
  if (!zazez_pil_subsys_supported(id) || id >= ZAZEZ_PIL_SLOTS) {
    log3(0x0300002B);
    return -16;
  }
  zazez_pil_image_state *s = &g_slots[id];
  lock_slot(s);
  auto leave = [&](int32_t rc) {
    zazez_pil_free_image_buffers(s);
    unlock_slot(s);
    log_id(5, 0x0300006D, id);
    return rc;
  };
  if (s->state != 2) {
    log3(0x0300002C);
    unlock_slot(s);
    log_id(5, 0x0300006D, id);
    return -1;
  }
  uint64_t lo = ~uint64_t{0}, hi = 0;
  for (const uint8_t *p = pil_next_loadable_segment(s, nullptr); p != nullptr; p = pil_next_loadable_segment(s, p)) {
    if (ph_paddr(p) < lo) lo = ph_paddr(p);
    const uint64_t top = ph_paddr(p) + ph_memsz(p);
    if (top < ph_paddr(p) || top > ~uint64_t{0} - 0xFFF) {
      log3(0x03000096);
      return leave(-1);
    }
    if (top > hi) hi = top;
  }
  if (hi == 0) {
    log3(0x03000096);
    return leave(-1);
  }
  const uint64_t start = lo & ~uint64_t{0xFFF}, end = (hi + 0xFFF) & ~uint64_t{0xFFF};
  if (zazez_pil_is_subsys_region_set(id)) {
    uint64_t rs = 0, re = 0;
    if (zazez_pil_get_subsys_region(id, &rs, &re) != 0) {
      log3(0x03000097);
      log3(0x03000096);
      return leave(-1);
    }
    if (re - rs < end - start) {
      log3(0x03000098);
      log3(0x03000096);
      return leave(-1);
    }
    if (rs != start) {
      const uint64_t delta = rs - start;
      put64(s->elf_header + 24, u64_at(s->elf_header + 24) + delta);
      for (uint32_t j = 0; j < s->phnum; ++j) {
        uint8_t *p = s->phdrs + 56ull * j;
        if (pil_is_loadable_segment(p)) put64(p + 24, ph_paddr(p) + delta);
      }
    }
  } else if (zazez_pil_set_subsys_region(id, start, end) != 0) {
    log3(0x03000096);
    return leave(-1);
  }
  const int32_t verified = zazez_pil_verify_segments(id, s);
  if (verified < 0) {
    if (verified != -2) log3(0x0300002E);  // a failed decryption logged its own codes
    return leave(-1);
  }
  log_id(5, 0x0300006D, id);
  const uint8_t *top = nullptr;
  for (const uint8_t *p = pil_next_loadable_segment(s, nullptr); p != nullptr; p = pil_next_loadable_segment(s, p)) {
    if (top == nullptr || ph_paddr(p) > ph_paddr(top)) top = p;
  }
  if (top != nullptr && ph_paddr(top) != 0 && ph_memsz(top) != 0) {
    zazez_pil_note_image_end(id, ph_paddr(top), ph_memsz(top));
  }
  log_id(5, 0x0300006D, id);
  s->state = 3;
  int32_t rc = 0;
  if (pil_supported_in_hyp == 0) {
    const uint64_t entry =
        static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(u64_at(s->elf_header + 24) & 0xFFFFFFFFu)));
    const uint64_t mask = zazez_int_disable();
    rc = zazez_pil_subsys_bring_up(id, entry);
    zazez_int_restore(mask);
    if (rc != 0) {
      log3(0x03000060);
      (void)release_after_failure(id, s);
    }
  }
  return leave(rc);
}

// ---- Shutdown and memory set-up -----------------------------------------------------------

int32_t zazez_smc_pil_shutdown(uint32_t id) {
  log_id(3, 0x03000065, id);
  if (!zazez_pil_subsys_supported(id) || id == 7 || id == 16 || id == 17 || id >= ZAZEZ_PIL_SLOTS) {
    log3(0x03000018);
    return -16;
  }
  zazez_pil_image_state *s = &g_slots[id];
  // A peripheral that ran keeps its memory for a crash dump when dumps are
  // allowed (or the debug policy keeps it); otherwise the memory is zeroed
  // before the normal world gets it back.
  const bool keep = zazez_is_dump_allowed() || zazez_dbgp_flag_enabled(1);
  if (pil_supported_in_hyp != 0) {
    // The hypervisor runs the peripheral; the kernel decrypted its segments
    // in place, so a started image is wiped unless it is kept for a dump.
    const bool started = s->state == 3;
    if (s->phdrs != nullptr) reset_slot(id);
    (void)zazez_pil_release_subsys_regions(id, started && !keep ? 1 : 0);
    return zazez_is_dump_allowed() ? 0 : -1;
  }
  if (s->state < 2) return 0;
  if (zazez_pil_subsys_tear_down(id, 0) < 0) {
    log3(0x03000019);
    return -1;
  }
  if (s->state == 3) {
    if (keep) {
      if (zazez_pil_release(id) != 0) {
        log3(0x0300001A);
        return -1;
      }
    } else if (zazez_pil_release_wipe(id) != 0) {
      log3(0x0300001B);
      return -1;
    }
  } else if (zazez_pil_release(id) != 0) {
    log3(0x0300001C);
    return -1;
  }
  reset_slot(id);
  return 0;
}

int32_t zazez_smc_pil_mem_setup(uint32_t id, uint64_t start, uint64_t size) {
  log_id(3, 0x03000064, id);
  if (id == 5) return zazez_pil_protect_staging_area(5, start, size);
  if (!zazez_pil_subsys_supported(id) || id == 7 || id == 16 || id == 17) {
    log3(0x03000013);
    return -16;
  }
  if (size == 0 || start + size < start) {
    log3(0x03000015);
    return -16;
  }
  if (g_slots[id].state == 3) {
    log3(0x0300008D);
    return -2;
  }
  return zazez_pil_set_subsys_region(id, start, start + size);
}

// ---- Monitor calls ------------------------------------------------------------------------

namespace {

int32_t answer(zazez_smc_result *res, uint64_t w0, uint64_t w1) {
  if (res == nullptr) return -18;
  res->word[0] = w0;
  res->word[1] = w1;
  res->word[2] = 0;
  return 0;
}

uint32_t id32(uint64_t v) { return static_cast<uint32_t>(v); }

}  // namespace

int32_t zazez_smc_pil_init_image(uint64_t id, uint64_t meta, zazez_smc_result *) {
  if (kernel_id(id32(id))) {
    log3(0x0300001E);
    return -16;
  }
  if (meta == 0) {
    log3(0x0300001D);
    return -16;
  }
  secboot_verified_info info{};
  return init_image(id32(id), meta, &info);
}

int32_t zazez_smc_pil_mem_setup(uint64_t id, uint64_t start, uint64_t size, zazez_smc_result *) {
  return zazez_smc_pil_mem_setup(id32(id), start, size);
}

int32_t zazez_smc_pil_auth_reset(uint64_t id, zazez_smc_result *) {
  if (kernel_id(id32(id))) {
    log3(0x0300002B);
    return -16;
  }
  return zazez_pil_auth_reset(id32(id));
}

int32_t zazez_smc_pil_shutdown(uint64_t id, zazez_smc_result *) { return zazez_smc_pil_shutdown(id32(id)); }

int32_t zazez_smc_pil_is_subsys_supported(uint64_t id, zazez_smc_result *res) {
  return answer(res, zazez_pil_subsys_supported(id32(id)) ? 1 : 0, 0);
}

int32_t zazez_smc_pil_is_subsys_mandated(uint64_t id, zazez_smc_result *res) {
  return answer(res, zazez_pil_subsys_query_supported(id32(id)) ? 1 : 0, 0);
}

int32_t zazez_smc_pil_get_app_region(uint64_t, zazez_smc_result *res) {
  uint64_t start = 0, end = 0;
  zazez_pil_get_load_window(&start, &end);
  return answer(res, start, end);
}

int32_t zazez_smc_pil_get_subsys_region(uint64_t, zazez_smc_result *res) {
  if (res == nullptr) return -18;
  uint64_t start = 0, size = 0;
  zazez_region_list_take_first(&start, &size);
  return answer(res, start, size);
}

// Forgets every slot and the application identifier (a fresh boot).
void zazez_pil_loader_reset() {
  for (uint32_t i = 0; i < ZAZEZ_PIL_SLOTS; ++i) {
    zazez_pil_free_image_buffers(&g_slots[i]);
    std::memset(&g_slots[i], 0, sizeof(g_slots[i]));
  }
  std::memset(g_app_id, 0, sizeof(g_app_id));
  pil_supported_in_hyp = 0;
}
