// Requests from the rich OS to secure apps: buffer checks and locking, the
// shared-memory region list, the command record handed to the app's
// command object and the answers of the plain and session forms.
#include <cstring>

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/core/app.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/metadata.h"
#include "secure/kernel/core/mmu.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/core/syscall.h"
#include "secure/kernel/port/port.h"

namespace {

// Ten entries of 8 bytes, which bounds the stack copy in sekra_build_region_list to 20 words.
constexpr uint32_t kMaxListBytes = 80;

struct region {
  uint64_t address;
  uint32_t size;
};

// The region list of each app slot (rebuilt for every request).
struct region_list {
  // Heap block owned by the list: freed by list_clear, or by sekra_build_region_list once a longer
  // copy has replaced it.
  region *records;
  uint32_t count;
  uint8_t any_range;
};
region_list g_lists[SEKRA_APP_TABLE_SIZE] = {};

region_list *list_of(const sekra_app_entry *e) {
  // The low 16 bits of the key hold the slot number counted from 1. A low half of 1 gives
  // g_lists[0]; a low half of 0 wraps to 0xFFFFFFFF and so yields null.
  const uint32_t slot = static_cast<uint32_t>(e->key & 0xFFFF) - 1;
  return slot < SEKRA_APP_TABLE_SIZE ? &g_lists[slot] : nullptr;
}

// Resets the count together with the pointer, so that nobody reads or frees the released block
// through the list again.
void list_clear(region_list *l) {
  if (l == nullptr) return;
  zazez_free(l->records);
  *l = {};
}

void log5(int32_t code, uint64_t v = 0) {
  zazez_log(5, "(%x %lx)", static_cast<uint32_t>(code), static_cast<unsigned long>(v));
}

// Packed so that the four 64-bit fields follow the kind directly, at offsets 4, 12, 20 and 28.
// Natural alignment would move them and make the record 40 bytes.
struct __attribute__((packed)) command_record {
  uint32_t kind;
  uint64_t req, req_len, rsp, rsp_len;
};
static_assert(sizeof(command_record) == 36, "command record is 36 bytes");

// Start of the one range that covers both buffers and the gap between them. A request at 0x1000 of
// 0x100 bytes and a response at 0x3000 of 0x200 bytes give 0x1000 to 0x3200.
uint64_t cover_start(const sekra_app_entry &e) { return e.req_addr < e.rsp_addr ? e.req_addr : e.rsp_addr; }
uint64_t cover_end(const sekra_app_entry &e) {
  const uint64_t a = e.req_addr + e.req_len, b = e.rsp_addr + e.rsp_len;
  return a > b ? a : b;
}

// Ends a request: lifts the protection, forgets the buffers and drops the region list. While the
// thread has a wait reason nothing is released, so the buffers stay recorded and protected.
// Accepts null, because the app may have left the table by the time sekra_app_send_request calls
// it.
void sekra_app_release_buffers(sekra_app_entry *e) {
  if (e == nullptr || e->thread == nullptr) return;
  if (e->thread->wait_reason != ZAZEZ_WAIT_REASON_NONE) return;
  if (e->req_addr != 0 || e->rsp_addr != 0) {
    const uint64_t s = cover_start(*e), end = cover_end(*e);
    // Must name the same range that sekra_app_send_request protected, so it is worked out from the
    // recorded buffers before they are zeroed.
    zazez_protect_mem_range(s, end - s, 2, 0, 0);
  }
  e->req_addr = e->req_len = e->rsp_addr = e->rsp_len = 0;
  list_clear(list_of(e));
}

// Reads the list's entries into records appended to `l`.
int32_t sekra_build_region_list(region_list *l, uint64_t req, uint64_t req_len, uint64_t list, uint64_t list_len) {
  if (list_len == 0) return 0;  // no list: no region beyond the request's buffers
  if ((list_len % 8) != 0 || list_len > kMaxListBytes) {
    zazez_log(3, "(%x)", 0x04000074u);
    return -1;
  }
  uint32_t words[2 * kMaxListBytes / 8];
  const auto *src = static_cast<const uint8_t *>(zazez_port_phys_ptr(list, list_len));
  if (src == nullptr || !zazez_is_ns_range(list, list_len)) {
    zazez_log(3, "(%x)", 0x04000075u);
    return -1;
  }
  // Copied once, so that the counting pass and the filling pass see the same words even if the
  // normal world changes the list in between.
  std::memcpy(words, src, list_len);
  // An entry is two words. In the first, bits 0 to 29 are an offset into the request and bit 30
  // selects 64-bit addresses. With bit 31 set, the offset leads to a single address and the second
  // word is its size. Otherwise a second word above 1 counts the address and size records stored
  // at the offset.
  const uint32_t n = static_cast<uint32_t>(list_len / 8);
  uint64_t count = 0;
  for (uint32_t i = 0; i < n; ++i) {
    count += (words[2 * i] & 0x80000000u) != 0 ? 1 : words[2 * i + 1];
    // Capped at every step, which keeps the sum and the allocation size small. Entries that ask
    // for more than the cap cannot overrun the block, because each store below first compares its
    // position with the total.
    if (count > 0xFFFFF) count = 0xFFFFF;
  }
  const uint64_t total = l->count + count;
  // The extra byte keeps the allocation size above zero when the entries add up to no records.
  auto *recs = static_cast<region *>(zazez_malloc(total * sizeof(region) + 1));
  if (recs == nullptr) {
    zazez_log(3, "(%x)", 0x04000078u);
    return -1;
  }
  if (l->count != 0) std::memcpy(recs, l->records, l->count * sizeof(region));
  uint64_t at = l->count;
  const auto *rq = static_cast<const uint8_t *>(zazez_port_phys_ptr(req, req_len));
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t w0 = words[2 * i], w1 = words[2 * i + 1];
    const uint64_t off = w0 & 0x3FFFFFFF;
    const bool wide = (w0 & 0x40000000u) != 0;
    if ((w0 & 0x80000000u) != 0 || w1 == 1) {
      const uint64_t width = wide ? 8 : 4;
      // The offset is below 2^30, so this sum cannot wrap. A 4-byte address at offset 0x100 needs
      // a request of at least 0x104 bytes.
      if (rq == nullptr || off + width > req_len) {
        zazez_log(3, "(%x)", 0x0400007Du);
        zazez_free(recs);
        return -1;
      }
      // Zeroed first, because a 4-byte address fills only the lower half, which relies on
      // little-endian order.
      uint64_t a = 0;
      std::memcpy(&a, rq + off, width);
      if (at >= total) {
        zazez_log(3, "(%x)", 0x04000077u);
        zazez_free(recs);
        return -1;
      }
      recs[at++] = {a, w1};
      continue;
    }
    // A record is an 8-byte or 4-byte address followed by a 4-byte size.
    const uint64_t rec = wide ? 12 : 8;
    // Compares with the space left after the offset, so no sum can wrap. Three wide records at
    // offset 0x20 take 36 bytes and need a request of at least 0x44 bytes.
    if (rq == nullptr || off > req_len || uint64_t{w1} * rec > req_len - off) {
      zazez_log(3, "(%x)", 0x0400007Eu);
      zazez_free(recs);
      return -1;
    }
    for (uint32_t k = 0; k < w1; ++k) {
      if (at >= total) {
        zazez_log(3, "(%x)", 0x0400007Bu);
        zazez_free(recs);
        return -1;
      }
      uint64_t a = 0;
      uint32_t sz = 0;
      if (wide) {
        std::memcpy(&a, rq + off + rec * k, 8);
        std::memcpy(&sz, rq + off + rec * k + 8, 4);
      } else {
        uint32_t a32 = 0;
        std::memcpy(&a32, rq + off + rec * k, 4);
        std::memcpy(&sz, rq + off + rec * k + 4, 4);
        a = a32;
      }
      recs[at++] = {a, sz};
    }
  }
  // The old records go only after the new block is complete, so each failure above leaves the list
  // as it was.
  zazez_free(l->records);
  l->records = recs;
  l->count = static_cast<uint32_t>(at);
  return 0;
}

// Neither buffer wraps, and the smallest range covering both is
// normal-world memory: 0, -60, -61 or -5.
int32_t sekra_check_request_buffers(uint64_t req, uint64_t req_len, uint64_t rsp, uint64_t rsp_len) {
  if (req + req_len < req) {
    log5(-60);
    return -60;
  }
  if (rsp + rsp_len < rsp) {
    log5(-61);
    return -61;
  }
  const uint64_t s = req < rsp ? req : rsp;
  const uint64_t end = req + req_len > rsp + rsp_len ? req + req_len : rsp + rsp_len;
  // The gap between the buffers is checked as well, since the caller protects the whole covering
  // range and not the two buffers separately.
  if (!zazez_is_ns_range(s, end - s)) {
    log5(-5);
    log5(-6);
    return -5;
  }
  return 0;
}

// Carries one request through: find the app, check and protect the buffers, record them, invoke
// the command object, then fill the answer and release. Refusals before the protection return
// directly; from the recording on, both exits go through sekra_app_release_buffers.
int32_t sekra_app_send_request(uint64_t key64, uint32_t kind, uint64_t req, uint64_t req_len, uint64_t rsp, uint64_t rsp_len,
                uint64_t list, uint64_t list_len, uint32_t answer_type, zazez_smc_result *res) {
  sekra_record_ns_int_mask();
  const auto key = static_cast<int32_t>(key64);
  sekra_app_entry *e = sekra_app_table_find(key);
  if (e == nullptr) return -1;
  if (e->thread == nullptr || e->thread->state == ZAZEZ_THREAD_SUSPENDED) {
    log5(-19, key64);
    return -19;
  }
  if (e->thread->wait_reason != ZAZEZ_WAIT_REASON_NONE) return -1;
  const int32_t checked = sekra_check_request_buffers(req, req_len, rsp, rsp_len);
  if (checked != 0) return checked;
  const uint64_t s = req < rsp ? req : rsp;
  const uint64_t end = req + req_len > rsp + rsp_len ? req + req_len : rsp + rsp_len;
  // Recorded addresses mean that an earlier request still holds its buffers. Overwriting them
  // would lose the range whose protection has to be lifted later.
  if (e->req_addr != 0 || e->rsp_addr != 0) {
    log5(-17);
    return -17;
  }
  if (zazez_protect_mem_range(s, end - s, 2, 1, 0) != 0) {
    log5(-8);
    return -8;
  }
  // Recorded before the list is built, so that the failure path can lift the protection, and
  // before the app runs, because sekra_app_map_request and the range check of the system calls
  // read these fields.
  e->req_addr = req;
  e->req_len = req_len;
  e->rsp_addr = rsp;
  e->rsp_len = rsp_len;
  region_list *l = list_of(e);
  list_clear(l);
  if (sekra_metadata_has(e->metadata, SEKRA_PRIV_ANY_SHARED_BUF) == 0 &&
      sekra_build_region_list(l, req, req_len, list, list_len) != 0) {
    sekra_app_release_buffers(e);
    return -282;
  }
  // Bits 6 and 7 of SPSR mask FIQ and IRQ. The app takes them over from the mask recorded on entry
  // and keeps its other state bits.
  e->thread->regs.spsr = (e->thread->regs.spsr & ~uint64_t{0xC0}) | (sekra_ns_int_mask() & 0xC0);
  // Drops cached lines so that the app reads what the normal world wrote to memory. The flushes
  // after the call do the opposite for the response.
  zazez_dcache_inval_region(req, req_len);
  zazez_dcache_inval_region(rsp, rsp_len);
  // Lives on this stack frame and is passed by address, so it is valid only until the invoke
  // returns.
  command_record rec{kind, req, req_len, rsp, rsp_len};
  sekra_arg arg{reinterpret_cast<uintptr_t>(&rec), sizeof(rec)};
  const int32_t rc = sekra_object_invoke(e->command, 0, &arg, 1);
  zazez_dcache_flush_region(req, req_len);
  zazez_dcache_flush_region(rsp, rsp_len);
  // The app may have gone meanwhile (killed while serving).
  e = sekra_app_table_find(key);
  // The answer is filled only on success, and its first word then becomes the return value.
  // Otherwise the invoke's own error is returned.
  if (rc == 0) sekra_smc_fill_app_answer(answer_type, key, res);
  sekra_app_release_buffers(e);
  return rc == 0 ? static_cast<int32_t>(res->word[0]) : rc;
}

// Stores an answer header before the app is involved, so that a request which fails early leaves
// this code in the response instead of old contents. A response shorter than 16 bytes, or outside
// normal-world memory, is left untouched. The flush makes the header visible in memory.
void preset_header(uint64_t rsp, uint64_t rsp_len, uint32_t key, uint32_t code) {
  if (rsp_len < 16 || !zazez_is_ns_range(rsp, 16)) return;
  auto *h = static_cast<uint8_t *>(zazez_port_phys_ptr(rsp, 16));
  if (h == nullptr) return;
  const uint32_t words[4] = {key, 0, code, 3};
  std::memcpy(h, words, 16);
  zazez_dcache_flush_region(rsp, 16);
}

// Common path of the session calls. A failed send is not reported in the return value, which stays
// 0; the header stored beforehand carries the code. Only an unknown app with kind 5 returns an
// error, -33.
int32_t gp_call(uint32_t log_code, uint32_t kind, uint32_t type, uint32_t preset, uint64_t key, uint64_t req,
                uint64_t req_len, uint64_t rsp, uint64_t rsp_len, uint64_t list, uint64_t list_len,
                zazez_smc_result *res) {
  zazez_log(5, "(%x)", log_code);
  preset_header(rsp, rsp_len, static_cast<uint32_t>(key), preset);
  if (kind == 5) {
    sekra_app_entry *e = sekra_app_table_find(static_cast<int32_t>(key));
    if (e == nullptr) {
      log5(-33);
      return -33;
    }
    const auto *u = static_cast<const uint8_t *>(zazez_port_phys_ptr(req, 16));
    // For kind 5 the request must begin with the 16-byte UUID of the addressed app; a comparison
    // result of 0 means equal. A mismatch stops before the app is reached.
    if (req_len < 16 || u == nullptr || sekra_metadata_uuid_matches(e->metadata, u, 16) != 0) {
      zazez_log(3, "(%x)", 0x0400003Cu);
      return 0;
    }
  }
  const int32_t rc = sekra_app_send_request(key, kind, req, req_len, rsp, rsp_len, list, list_len, type, res);
  (void)rc;
  return 0;
}

}  // namespace

// Hooks of the system-call layer.
bool sekra_range_in_current_request(const zazez_thread *t, uint64_t address, uint64_t length) {
  const sekra_app_entry *e = sekra_app_table_find(t->app_key);
  if (e == nullptr) return false;
  const auto in = [&](uint64_t a, uint64_t n) {
    // Uses differences because a sum could wrap; the length test comes first to keep the last
    // difference from going below zero. In a buffer at 0x1000 of 0x100 bytes, address 0x1080 with
    // length 0x80 fits and length 0x81 does not.
    return a != 0 && address >= a && length <= n && address - a <= n - length;
  };
  // The range must lie wholly inside one buffer; one that spans both is refused.
  return in(e->req_addr, e->req_len) || in(e->rsp_addr, e->rsp_len);
}

// Admits a range only if a single run of touching records from the current request's list contains
// it completely. An empty list admits nothing.
bool sekra_shared_buf_admitted(const zazez_thread *t, uint64_t start, uint64_t end) {
  const sekra_app_entry *e = sekra_app_table_find(t->app_key);
  const region_list *l = e != nullptr ? list_of(e) : nullptr;
  if (l == nullptr || l->count == 0) {
    // A request without a list admits nothing beyond its own buffers.
    zazez_log(3, "(%x %lx %lx)", 0x0400007Au, static_cast<unsigned long>(start), static_cast<unsigned long>(end));
    return false;
  }
  // Sorted by address, touching records merged.
  region sorted[64];
  // Works on a stack copy of at most 64 records, so sorting leaves the stored list in its own
  // order.
  const uint32_t n = l->count < 64 ? l->count : 64;
  std::memcpy(sorted, l->records, n * sizeof(region));
  for (uint32_t i = 1; i < n; ++i) {
    for (uint32_t j = i; j > 0 && sorted[j].address < sorted[j - 1].address; --j) {
      const region tmp = sorted[j];
      sorted[j] = sorted[j - 1];
      sorted[j - 1] = tmp;
    }
  }
  uint64_t cur_s = 0, cur_e = 0;
  bool have = false;
  // Runs one step past the last record, because a run is tested only when it ends. Records at
  // 0x1000 of 0x1000 bytes and at 0x2000 of 0x800 bytes form the run 0x1000 to 0x2800, which
  // admits 0x1800 to 0x2400.
  for (uint32_t i = 0; i <= n; ++i) {
    if (i < n && have && sorted[i].address == cur_e) {
      cur_e += sorted[i].size;
      continue;
    }
    if (have && start >= cur_s && end <= cur_e) return true;
    if (i < n) {
      cur_s = sorted[i].address;
      cur_e = cur_s + sorted[i].size;
      have = true;
    }
  }
  zazez_log(3, "(%x %lx %lx)", 0x0400007Au, static_cast<unsigned long>(start), static_cast<unsigned long>(end));
  for (uint32_t i = 0; i < n; ++i) {
    zazez_log(3, "(%x %lx %lx)", 0x04000073u, static_cast<unsigned long>(sorted[i].address),
              static_cast<unsigned long>(sorted[i].size));
  }
  return false;
}

// Maps the current request's buffers for the app at every switch in.
void sekra_app_map_request(const zazez_thread *t, bool in) {
  // The buffers come from the app's table entry, so outside a request, when its addresses are
  // zero, nothing is mapped.
  const sekra_app_entry *e = sekra_app_table_find(t->app_key);
  if (e == nullptr) return;
  const uint64_t bufs[2][2] = {{e->req_addr, e->req_len}, {e->rsp_addr, e->rsp_len}};
  // Lent to the app for the request, then back to the kernel's own mapping
  // of normal-world memory (unmapping them would take them from the kernel
  // too, and other buffers on the same pages with them).
  for (const auto &b : bufs) {
    if (b[0] == 0 || b[1] == 0) continue;
    if (in) {
      sekra_map_range(b[0], b[0], b[1], 6, 0x8002, 1);
    } else {
      sekra_map_range(b[0], b[0], b[1], 0, ZAZEZ_MMU_NS_DDR_ATTR, 0);
    }
  }
}

int32_t sekra_smc_app_send_data(uint64_t key, uint64_t req, uint64_t req_len, uint64_t rsp, uint64_t rsp_len,
                                zazez_smc_result *res) {
  // The zero list length makes the list builder return at once, leaving the app with the request
  // and response buffers only.
  return sekra_app_send_request(key, 0, req, req_len, rsp, rsp_len, 0, 0, 6, res);
}

int32_t sekra_smc_app_send_data_shmlist(uint64_t key, uint64_t req, uint64_t req_len, uint64_t rsp,
                                        uint64_t rsp_len, uint64_t list, uint64_t list_len,
                                        zazez_smc_result *res) {
  return sekra_app_send_request(key, 0, req, req_len, rsp, rsp_len, list, list_len, 6, res);
}

int32_t sekra_smc_gp_open_session(uint64_t key, uint64_t req, uint64_t req_len, uint64_t rsp, uint64_t rsp_len,
                                  zazez_smc_result *res) {
  // Kind 5 is what turns on the UUID comparison in gp_call; the close and invoke calls use 6 and 7
  // and skip it.
  return gp_call(0x0400001D, 5, 23, 0xFFFF0008, key, req, req_len, rsp, rsp_len, 0, 0, res);
}
int32_t sekra_smc_gp_open_session_shmlist(uint64_t key, uint64_t req, uint64_t req_len, uint64_t rsp,
                                          uint64_t rsp_len, uint64_t list, uint64_t list_len,
                                          zazez_smc_result *res) {
  return gp_call(0x0400001D, 5, 23, 0xFFFF0008, key, req, req_len, rsp, rsp_len, list, list_len, res);
}
int32_t sekra_smc_gp_close_session(uint64_t key, uint64_t req, uint64_t req_len, uint64_t rsp, uint64_t rsp_len,
                                   zazez_smc_result *res) {
  return gp_call(0x0400001E, 6, 24, 0xFFFF3024, key, req, req_len, rsp, rsp_len, 0, 0, res);
}
int32_t sekra_smc_gp_close_session_shmlist(uint64_t key, uint64_t req, uint64_t req_len, uint64_t rsp,
                                           uint64_t rsp_len, uint64_t list, uint64_t list_len,
                                           zazez_smc_result *res) {
  return gp_call(0x0400001E, 6, 24, 0xFFFF3024, key, req, req_len, rsp, rsp_len, list, list_len, res);
}
int32_t sekra_smc_gp_invoke_command(uint64_t key, uint64_t req, uint64_t req_len, uint64_t rsp, uint64_t rsp_len,
                                    zazez_smc_result *res) {
  return gp_call(0x0400001F, 7, 25, 0xFFFF3024, key, req, req_len, rsp, rsp_len, 0, 0, res);
}
int32_t sekra_smc_gp_invoke_command_shmlist(uint64_t key, uint64_t req, uint64_t req_len, uint64_t rsp,
                                            uint64_t rsp_len, uint64_t list, uint64_t list_len,
                                            zazez_smc_result *res) {
  return gp_call(0x0400001F, 7, 25, 0xFFFF3024, key, req, req_len, rsp, rsp_len, list, list_len, res);
}

// Never reaches the app: after the checks it stores the header and fills answer type 26. The app's
// entry is not changed, so buffers recorded for another request stay recorded.
int32_t sekra_smc_gp_request_cancellation(uint64_t key, uint64_t req, uint64_t req_len, uint64_t rsp,
                                          uint64_t rsp_len, zazez_smc_result *res) {
  zazez_log(5, "(%x)", 0x04000021u);
  if (key == 0) {
    log5(-33);
    return -33;
  }
  sekra_app_entry *e = sekra_app_table_find(static_cast<int32_t>(key));
  if (e == nullptr) return -1;
  if (e->thread == nullptr || e->thread->state == ZAZEZ_THREAD_SUSPENDED) {
    log5(-19, key);
    return -19;
  }
  const uint64_t s = req < rsp ? req : rsp;
  const uint64_t end = req + req_len > rsp + rsp_len ? req + req_len : rsp + rsp_len;
  // Same conditions as sekra_check_request_buffers, but each failure gives -5 and nothing is
  // logged.
  if (req + req_len < req || rsp + rsp_len < rsp || !zazez_is_ns_range(s, end - s)) return -5;
  preset_header(rsp, rsp_len, static_cast<uint32_t>(key), 0xFFFF000A);
  sekra_smc_fill_app_answer(26, static_cast<int32_t>(key), res);
  return 0;
}
