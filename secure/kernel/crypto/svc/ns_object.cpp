#include "secure/kernel/crypto/svc/ns_object.h"

#include <cstring>

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/monitor/mon_calls.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr uint64_t kEntry = 16;
const sekra_shared_regions kShared = {SEKRA_BOUNCE_PAGE, SEKRA_CONFIG_IMAGE};

void put64(uint8_t *p, uint64_t v) { std::memcpy(p, &v, 8); }
uint64_t get64(const uint8_t *p) {
  uint64_t v = 0;
  std::memcpy(&v, p, 8);
  return v;
}

// The bounce page as the kernel reaches it, with its physical address.
uint8_t *bounce_page(uint64_t *pa) {
  if (zazez_virt_to_phys(SEKRA_BOUNCE_PAGE, pa) != 0) return nullptr;
  return static_cast<uint8_t *>(zazez_port_phys_ptr(*pa, SEKRA_BOUNCE_PAGE_SIZE));
}

}  // namespace

int32_t zazez_mon_invoke_ns_object(uint32_t object, uint32_t op, uint32_t counts, uint64_t page) {
  uint64_t regs[8] = {ZAZEZ_MON_OBJECT_INVOKE_NS, object, op, counts, page, 0, 0, 0};
  zazez_mon_object_call(regs);
  // While it works on the call, the normal world may invoke a secure object
  // of its own (through the monitor's object context): it is served here,
  // on the thread that waits, and answered with 0x3400FA05; then the wait
  // for the outer answer goes on.
  while (static_cast<uint32_t>(regs[0]) == ZAZEZ_SMC_OBJECT_INVOKE_ID) {
    zazez_smc_result answer{};
    int32_t rc = 0;
    if (static_cast<uint32_t>(regs[1]) != ZAZEZ_SMC_OBJECT_INVOKE_PARAM) {
      zazez_log(3, "(%x %lx)", 0x07000305u, static_cast<unsigned long>(regs[1]));
      rc = ZAZEZ_SMC_E_PARAM_ID;
      answer.word[1] = static_cast<uint64_t>(static_cast<int64_t>(rc));
    } else {
      // A 32-bit call: only the low halves of its arguments count.
      const uint64_t args[4] = {regs[2] & 0xFFFFFFFFu, regs[3] & 0xFFFFFFFFu, regs[4] & 0xFFFFFFFFu,
                                regs[5] & 0xFFFFFFFFu};
      rc = sekra_object_invoke_dispatch(args, &answer);
    }
    (void)rc;
    uint64_t back[8] = {ZAZEZ_MON_OBJECT_RETURN, answer.word[1], answer.word[2], 0, 0, 0, 0, 0};
    std::memcpy(regs, back, sizeof(back));
    zazez_mon_object_call(regs);
  }
  return static_cast<int32_t>(regs[0]);
}

int32_t sekra_invoke_ns_object(void *ctx, uint32_t op, sekra_arg *args, uint32_t counts) {
  const auto *obj = static_cast<const sekra_ns_object *>(ctx);
  uint64_t pa = 0;
  uint8_t *page = bounce_page(&pa);
  if (page == nullptr || obj == nullptr) return 1;
  const uint32_t total = sekra_counts_total(counts);
  // Only the four counts are defined; a count word with more, or arguments
  // without their array, names entries that do not exist.
  if ((counts & 0xFFFF0000u) != 0 || (total != 0 && args == nullptr)) return 1;
  if (obj->reference != 0) {
    // Asynchronous: the first two entries travel in the page, the request in
    // the pending answer of the call being served.
    zazez_smc_result *res = zazez_smc_result_ptr();
    if (res == nullptr) return 1;
    std::memset(page, 0, 2 * kEntry);
    if (args != nullptr) std::memcpy(page, args, (total < 2 ? total : 2) * kEntry);
    zazez_dcache_flush_region(pa, 2 * kEntry);
    zazez_fill_ns_object_invoke(obj->id, op, counts, pa, res);
    return 0;
  }
  const uint32_t n_buf = sekra_counts_bi(counts) + sekra_counts_bo(counts);
  const uint32_t n_in_obj = sekra_counts_oi(counts), n_out_obj = sekra_counts_oo(counts);
  // The table and every buffer's data must fit in the one page: the sizes
  // are summed in 64 bits, each bounded first, so no sum wraps.
  uint64_t used = uint64_t{total} * kEntry;
  for (uint32_t i = 0; i < n_buf; ++i) {
    const uint64_t len = args[i].b;
    if (len > SEKRA_BOUNCE_PAGE_SIZE || (len != 0 && args[i].a == 0)) return 1;
    used += len;
    if (used > SEKRA_BOUNCE_PAGE_SIZE) {
      zazez_log(3, "(%x %lx)", 0x07000303u, static_cast<unsigned long>(used));
      return 1;
    }
  }
  uint64_t at = uint64_t{total} * kEntry;
  for (uint32_t i = 0; i < n_buf; ++i) {
    const uint64_t len = args[i].b;
    if (len != 0) std::memcpy(page + at, reinterpret_cast<const void *>(static_cast<uintptr_t>(args[i].a)), len);
    put64(page + i * kEntry, len != 0 ? pa + at : 0);
    put64(page + i * kEntry + 8, len);
    at += len;
  }
  for (uint32_t i = n_buf; i < total; ++i) {
    put64(page + i * kEntry, args[i].a);
    put64(page + i * kEntry + 8, args[i].b);
  }
  zazez_dcache_flush_region(pa, at);
  const int32_t rc = zazez_mon_invoke_ns_object(obj->id, op, counts, pa);
  if (rc != 0) return rc;
  zazez_dcache_inval_region(pa, uint64_t{total} * kEntry);
  const uint32_t first_out = n_buf + n_in_obj;
  for (uint32_t k = 0; k < n_out_obj; ++k) {
    const uint8_t *e = page + (first_out + k) * kEntry;
    if (get64(e) == 0) return -98;
    args[first_out + k].a = reinterpret_cast<uintptr_t>(&sekra_invoke_ns_handle);
    args[first_out + k].b = get64(e + 8);
  }
  return 0;
}

int32_t sekra_invoke_ns_handle(void *handle, uint32_t op, sekra_arg *args, uint32_t counts) {
  sekra_ns_object obj{0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle))};
  return sekra_invoke_ns_object(&obj, op, args, counts);
}

const sekra_shared_regions *sekra_get_shared_regions() { return &kShared; }

void zazez_fatal_config_error(uint32_t code) {
  zazez_log(3, "(%x)", code);
  zazez_err_fatal(52);
}

