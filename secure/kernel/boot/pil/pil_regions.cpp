// Loader subsystem regions, the staging area and the list of regions handed
// to peripherals and secure apps (with its digest page).
#include <cstring>

#include "secure/kernel/boot/ac/access.h"
#include "secure/kernel/boot/pil/pil.h"
#include "secure/kernel/boot/storage/oem_options.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/core/mmu.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/port/port.h"

namespace {

void log3(uint32_t code) { zazez_log(3, "(%x)", code); }

// Each row pairs a loader id with its starting record. The row's position matters too, because the
// live record of an id sits at the same index in g_regions.
struct region_row {
  uint32_t id;
  zazez_pil_subsys_region r;
};
constexpr region_row kInitialRegions[] = {
    {1, {15, 1, 0, 0, 0x24, 0x24}},      {6, {17, 1, 0, 0, 0x8004, 0x8004}},
    {7, {0xFFFF, 0, 0, 0, 0x4, 0x4}},    {9, {16, 1, 0, 0, 0x84, 0x84}},
    {13, {19, 1, 0, 0, 0x100, 0x100}},
};
constexpr uint32_t kRegionCount = sizeof(kInitialRegions) / sizeof(kInitialRegions[0]);
// The rows are copied one by one, so a new row in kInitialRegions also needs an initializer here.
// Without it the new live record would start zeroed.
zazez_pil_subsys_region g_regions[kRegionCount] = {
    kInitialRegions[0].r, kInitialRegions[1].r, kInitialRegions[2].r, kInitialRegions[3].r, kInitialRegions[4].r};

// Searches the constant table for the id and returns the live record at the same index, or null
// for an id without a row.
zazez_pil_subsys_region *record_of(uint32_t id) {
  for (uint32_t i = 0; i < kRegionCount; ++i) {
    if (kInitialRegions[i].id == id) return &g_regions[i];
  }
  return nullptr;
}

// Load windows from the OEM options.
uint64_t g_app_start = 0x85B00000, g_app_end = 0;
// Both stay zero until zazez_pil_read_load_windows has run. Until then zazez_pil_set_subsys_region
// refuses each id except 7.
uint64_t g_subsys_start = 0, g_subsys_end = 0;

// Staging area.
bool g_stage_active = false;
// Bounds rounded to whole megabytes, end exclusive. They have a meaning only while g_stage_active
// is true.
uint64_t g_stage_start = 0, g_stage_end = 0;

zazez_pil_image_state *g_ctx9 = nullptr;
zazez_pil_image_state *g_ctx13 = nullptr;

zazez_region_list_page *g_list = nullptr;

constexpr uint64_t kMb = 0x100000;

}  // namespace

bool zazez_pil_subsys_supported(uint32_t id) {
  // Bits 1, 6, 7, 9 and 13 are set in 0x22C2, the same ids as in the region table. The range test
  // comes first because shifting a 32-bit value by 32 or more is undefined.
  if (id <= 13 && ((0x22C2u >> id) & 1) != 0) return true;
  log3(0x07000005);
  return false;
}

bool zazez_pil_subsys_query_supported(uint32_t id) {
  // 0x242 has bits 1, 6 and 9 set, so ids 7 and 13 are refused here although
  // zazez_pil_subsys_supported accepts them.
  if (id <= 9 && ((0x242u >> id) & 1) != 0) return true;
  log3(0x07000006);
  return false;
}

// An unknown id stores -1 as well as returning -4, so the caller's variable never keeps an old
// value on that path.
int32_t zazez_pil_subsys_to_rollback_id(uint32_t id, int32_t *out) {
  if (out == nullptr) {
    log3(0x07000030);
    return -16;
  }
  switch (id) {
    case 1: *out = 4; return 0;
    case 6: *out = 13; return 0;
    case 7: *out = 12; return 0;
    case 9: *out = 14; return 0;
    case 13: *out = 20; return 0;
    default:
      *out = -1;
      log3(0x0700007D);
      return -4;
  }
}

// Returns the live record and not a copy, so a write through the pointer changes what the other
// functions here see. The count is 1 or 0, since an id has a single record.
zazez_pil_subsys_region *zazez_pil_region_list_lookup(uint32_t id, uint32_t *count) {
  zazez_pil_subsys_region *r = record_of(id);
  if (count != nullptr) *count = r != nullptr ? 1 : 0;
  if (r == nullptr) log3(0x07000008);
  return r;
}

// Returns -4 for an unknown id and -3 for a record that was never given a range. Either output may
// be null, and neither is written on failure.
int32_t zazez_pil_get_subsys_region(uint32_t id, uint64_t *start, uint64_t *end) {
  const zazez_pil_subsys_region *r = record_of(id);
  if (r == nullptr) return -4;
  if (r->start == 0 && r->end == 0) return -3;
  if (start != nullptr) *start = r->start;
  if (end != nullptr) *end = r->end;
  return 0;
}

bool zazez_pil_is_subsys_region_set(uint32_t id) { return zazez_pil_get_subsys_region(id, nullptr, nullptr) == 0; }

int32_t zazez_pil_set_subsys_region(uint32_t id, uint64_t start, uint64_t end) {
  // Id 7 is not held to the subsystem window, and it also skips the region list at the end.
  if (id != 7 && (start < g_subsys_start || end > g_subsys_end)) {
    log3(0x0700008E);
    return -16;
  }
  // Ranges are half-open and made of whole 4 KB pages, so an empty or reversed range is refused.
  if (start >= end || (start & 0xFFF) != 0 || (end & 0xFFF) != 0) {
    log3(0x0700008F);
    return -16;
  }
  zazez_pil_subsys_region *r = record_of(id);
  if (r == nullptr) {
    log3(0x07000090);
    return -4;
  }
  for (uint32_t i = 0; i < kRegionCount; ++i) {
    const zazez_pil_subsys_region &o = g_regions[i];
    // The id's own record is skipped, so setting a new range over its old one is no conflict.
    // Records without a range are skipped too.
    if (&o == r || (o.start == 0 && o.end == 0)) continue;
    // The three cases are: the other range covers the new start, covers the new end, or lies
    // inside the new range. With another range of 0x1000 to 0x3000, a new 0x2000 to 0x4000
    // conflicts by the first case, while 0x3000 to 0x4000 only touches it and passes.
    const bool conflict = (o.start <= start && o.end > start) || (o.start < end && o.end >= end) ||
                          (o.start > start && o.end <= end);
    if (conflict) {
      log3(0x07000091);
      return -110;
    }
  }
  r->start = start;
  r->end = end;
  if (id == 7) return 0;
  return zazez_region_list_add(id, start, end);
}

bool zazez_pil_segment_in_region(uint32_t id, uint64_t start, uint64_t end) {
  // A segment given as 0 to 0 counts as empty and passes for any id, even an unknown one.
  if (start == 0 && end == 0) return true;
  const zazez_pil_subsys_region *r = record_of(id);
  if (r == nullptr || end == 0) {
    log3(0x07000009);
    return false;
  }
  // The segment must lie inside the id's range. A non-empty one must also be clear of the secure
  // region table, which is asked with the last byte, hence end - 1. Id 7 passes without that
  // second condition while its record holds region number 0xFFFF.
  if (r->start <= start && end <= r->end &&
      (start == end || zazez_secure_region_no_overlap(zazez_secure_region_table(), start, end - 1) ||
       (id == 7 && r->region_id == 0xFFFF))) {
    return true;
  }
  log3(0x0700000A);
  return false;
}

// Checks for overlap, sets up the reserved MPU region, then enters and enables the same region
// number in the secure region table. An overlap gives -2, the other failures -1.
int32_t zazez_pil_protect_subsys_regions(uint32_t id) {
  if (id == 7) return 0;
  const zazez_pil_subsys_region *r = record_of(id);
  if (r == nullptr) {
    log3(0x0700000B);
    return -1;
  }
  zazez_secure_region *t = zazez_secure_region_table();
  if (!zazez_secure_region_no_overlap(t, r->start, r->end - 1)) {
    log3(0x0700000C);
    return -2;
  }
  if (zazez_config_reserved_mpu_region(r->region_id, r->start, r->end, r->read_vmids, r->write_vmids) < 0) {
    log3(0x0700000D);
    return -1;
  }
  if (zazez_secure_region_set(t, r->region_id, r->start, r->end) < 0) {
    log3(0x0700000E);
    return -1;
  }
  if (zazez_secure_region_enable(t, r->region_id) < 0) {
    log3(0x0700000F);
    return -1;
  }
  return 0;
}

int32_t zazez_pil_release_subsys_regions(uint32_t id, uint8_t wipe) {
  const zazez_pil_subsys_region *r = record_of(id);
  if (r == nullptr) {
    log3(0x07000010);
    return -1;
  }
  // The wipe needs both the record's own flag and the caller's. It comes before the protection is
  // removed, so the old contents are gone by the time the memory is opened, and the flush pushes
  // the zeros out of the data cache.
  if (r->wipe != 0 && wipe != 0 && r->end > r->start) {
    void *p = zazez_port_phys_ptr(r->start, r->end - r->start);
    if (p != nullptr) std::memset(p, 0, r->end - r->start);
    zazez_dcache_flush_region(r->start, r->end - r->start);
  }
  if (r->region_id == 0xFFFF) return 0;  // nothing was protected for this id
  if (zazez_clear_reserved_mpu_region(r->region_id) < 0) {
    log3(0x07000011);
    return -1;
  }
  if (zazez_secure_region_disable(zazez_secure_region_table(), r->region_id) < 0) {
    log3(0x07000014);
    return -1;
  }
  return 0;
}

int32_t zazez_pil_get_load_window(uint64_t *start, uint64_t *end) {
  if (start != nullptr) *start = g_subsys_start;
  if (end != nullptr) *end = g_subsys_end;
  return 0;
}

void zazez_pil_secure_app_window(uint64_t *start, uint64_t *end) {
  if (start != nullptr) *start = g_app_start;
  if (end != nullptr) *end = g_app_end;
}

// Keeps only the pointer, so the state must stay valid until null is set for the id. Ids other
// than 9 and 13 are ignored and still return 0.
int32_t zazez_pil_set_subsys_context(uint32_t id, zazez_pil_image_state *slot) {
  if (id == 13) g_ctx13 = slot;
  if (id == 9) g_ctx9 = slot;
  return 0;
}

zazez_pil_image_state *zazez_pil_subsys_context(uint32_t id) {
  return id == 9 ? g_ctx9 : id == 13 ? g_ctx13 : nullptr;
}

int32_t zazez_pil_protect_staging_area(uint32_t, uint64_t start, uint64_t size) {
  if (start + size < start) return -1;
  // The area grows outwards to whole megabytes. Start 0x85B80000 with size 0x100000 has its top at
  // 0x85C80000 and becomes 0x85B00000 to 0x85D00000.
  const uint64_t nstart = start & ~(kMb - 1);
  const uint64_t top = start + size;
  // Rounding up adds almost a megabyte, so a top this close to the 64-bit limit would wrap to a
  // small end.
  if (top > ~uint64_t{0} - (kMb - 1)) return -1;
  const uint64_t nend = (top + kMb - 1) & ~(kMb - 1);
  zazez_secure_region *t = zazez_secure_region_table();
  // There is one staging area, held in region 20. A request for a different one must first disable
  // that region and map the old area back.
  if (g_stage_active && (nstart != g_stage_start || nend != g_stage_end)) {
    if (zazez_secure_region_disable(t, 20) < 0) {
      log3(0x030000FB);
      return -1;
    }
    if (zazez_mmu_map(g_stage_start, g_stage_start, (g_stage_end - g_stage_start) / 1024, 0x9042) != 0) {
      log3(0x030000FC);
      return -1;
    }
    // The old area is open again: forget it, so a later request for exactly
    // that area protects it anew.
    g_stage_active = false;
    g_stage_start = g_stage_end = 0;
  }
  // Repeating the active request changes nothing. A size of zero with a megabyte-aligned start
  // gives an empty area, so such a call only releases the previous one.
  if ((g_stage_active && nstart == g_stage_start && nend == g_stage_end) || nstart == nend) return 0;
  if (!zazez_is_ns_range(nstart, nend - nstart)) return 0;
  if (zazez_secure_region_set(t, 20, nstart, nend) < 0) {
    log3(0x030000FD);
    return -1;
  }
  if (zazez_secure_region_enable(t, 20) < 0) {
    log3(0x030000FE);
    return -1;
  }
  if (zazez_mmu_map(nstart, nstart, (nend - nstart) / 1024, 0x800) != 0) {
    log3(0x030000FF);
    return -1;
  }
  // Recorded only after all three steps have worked. Were it done earlier, a retry after a failure
  // would look like the active area and return at once.
  g_stage_start = nstart;
  g_stage_end = nend;
  g_stage_active = true;
  return 0;
}

uint32_t zazez_pil_note_image_end(uint32_t id, uint64_t, uint64_t) { return id; }

uint64_t zazez_pil_passthrough(uint64_t value) { return value; }

// ---- Region list ---------------------------------------------------------------------

namespace {

// The digest covers 0x1800 bytes from the entry array, past the list's own
// page: the reader of the page checks it over that span.
constexpr uint32_t kDigestSpan = 0x1800;

// Must run after each change to the entries, since the digest is stored in the page beside them.
// The callers have already checked that g_list is not null.
int32_t redigest() {
  const uint8_t *from = reinterpret_cast<const uint8_t *>(g_list) + 40;
  const int32_t rc = zazez_hash(3, from, kDigestSpan, g_list->digest, 32);
  if (rc != 0) zazez_log(3, "(%x)", 0x070000A2u);
  return rc;
}

bool read_prop(const DALPropHandle &h, const char *name, uint32_t *v) { return DAL_PropU32(h, name, v); }

}  // namespace

// Zeroes the digest with the rest and does not compute a new one; that happens at the next add or
// successful remove.
int32_t zazez_pil_region_list_reset() {
  if (g_list != nullptr) std::memset(g_list, 0, sizeof(*g_list));
  return 0;
}

int32_t zazez_pil_read_load_windows() {
  DALPropHandle h{};
  if (zazez_oem_get_prop_handle("/tz/oem", &h) != 0) return -1;
  uint32_t v = 0;
  // This property is optional: if it is absent or zero, the present start is kept. The other three
  // must be there and be non-zero.
  if (read_prop(h, "OEM_pil_secure_app_load_region_start", &v) && v != 0) g_app_start = v;
  if (!read_prop(h, "OEM_pil_secure_app_load_region_size", &v) || v == 0) return -1;
  // The sum is made in 64 bits, so a 32-bit start and size cannot wrap.
  g_app_end = g_app_start + v;
  if (!read_prop(h, "OEM_pil_subsys_load_region_start", &v) || v == 0) return -1;
  g_subsys_start = v;
  if (!read_prop(h, "OEM_pil_subsys_load_region_size", &v) || v == 0) return -1;
  g_subsys_end = g_subsys_start + v;
  return 0;
}

int32_t zazez_pil_region_list_init() {
  // The image-encryption key material of the fuses is not handed to the
  // peer's shared page in the clear: its place in that page is left zero
  // (see the secure channel for the peer's keys).
  g_list = static_cast<zazez_region_list_page *>(zazez_port_phys_ptr(ZAZEZ_REGION_LIST_PAGE, 40 + kDigestSpan));
  if (g_list == nullptr) return -1;
  return zazez_pil_region_list_reset();
}

const zazez_region_list_page *zazez_region_list() { return g_list; }

int32_t zazez_region_list_add(uint32_t kind, uint64_t start, uint64_t end) {
  if (start == end || end == 0) return 0;
  if (g_list == nullptr) return -1;
  if (g_list->count >= ZAZEZ_REGION_LIST_MAX) return -1;
  if (kind == 7) {
    if (start < g_app_start || end > g_app_end) {
      zazez_log(3, "(%x)", 0x0700008Eu);
      return -16;
    }
  } else if (start < g_subsys_start || end > g_subsys_end) {
    // Kind 0 outside the subsystem window is left out of the list without an error, while other
    // kinds get -16.
    if (kind == 0) return 0;
    zazez_log(3, "(%x)", 0x0700008Eu);
    return -16;
  }
  zazez_region_entry &e = g_list->entries[g_list->count];
  e.kind = kind;
  e.reserved = 0;
  e.start = start;
  e.end = end;
  g_list->count += 1;
  return redigest();
}

int32_t zazez_region_list_remove(uint64_t start, uint64_t end) {
  if (start == end || end == 0 || g_list == nullptr) return 0;
  // The count lives in a shared page, so it is capped before it is used as a loop bound or index.
  const uint32_t n = g_list->count > ZAZEZ_REGION_LIST_MAX ? ZAZEZ_REGION_LIST_MAX : g_list->count;
  for (uint32_t i = 0; i < n; ++i) {
    if (g_list->entries[i].start != start || g_list->entries[i].end != end) continue;
    g_list->count = n - 1;
    // The last entry fills the gap, so the order of the list is not kept. Removing index 0 of
    // three moves entry 2 to index 0, clears slot 2 and leaves a count of 2.
    if (i != n - 1) g_list->entries[i] = g_list->entries[n - 1];
    std::memset(&g_list->entries[n - 1], 0, sizeof(zazez_region_entry));
    return redigest();
  }
  return 0;
}

// Hands out the first entry whose kind is not 7 and removes it, so repeated calls drain those
// entries. Start and size are both zero when there is none.
int32_t zazez_region_list_take_first(uint64_t *start, uint64_t *size) {
  if (start != nullptr) *start = 0;
  if (size != nullptr) *size = 0;
  if (g_list == nullptr) return 0;
  const uint32_t n = g_list->count > ZAZEZ_REGION_LIST_MAX ? ZAZEZ_REGION_LIST_MAX : g_list->count;
  for (uint32_t i = 0; i < n; ++i) {
    // Works on a copy, because the removal below overwrites or clears this slot.
    const zazez_region_entry e = g_list->entries[i];
    if (e.kind == 7) continue;
    if (start != nullptr) *start = e.start;
    if (size != nullptr) *size = e.end - e.start;
    (void)zazez_region_list_remove(e.start, e.end);
    break;
  }
  return 0;
}

// Forgets the regions, windows, staging area and contexts (a fresh boot).
void zazez_pil_regions_reset() {
  // Only variables are reset. No protection is removed and the list page is not cleared, so
  // zazez_pil_region_list_init must run again before entries can be added.
  for (uint32_t i = 0; i < kRegionCount; ++i) g_regions[i] = kInitialRegions[i].r;
  g_app_start = 0x85B00000;
  g_app_end = g_subsys_start = g_subsys_end = 0;
  g_stage_active = false;
  g_stage_start = g_stage_end = 0;
  g_ctx9 = g_ctx13 = nullptr;
  g_list = nullptr;
}
