#include "secure/kernel/crypto/crypto_services.h"

#include "secure/kernel/core/app.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/port/port.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/crypto/ks/keystore.h"
#include "secure/kernel/crypto/svc/crypto_kernel_api.h"
#include "secure/kernel/monitor/monitor.h"

int32_t zazez_smc_keystore_unwrap_blob(uint64_t addr_ptr, uint64_t len_ptr, zazez_smc_result *res) {
  return zazez_smc_keystore_seal_blob(addr_ptr, len_ptr, res);
}

// Never run: the dispatcher runs the object-invocation entry for this row.
int32_t sekra_smc_object_invoke_stub(uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *) { return -2; }

int32_t zazez_smc_not_supported_105(uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *) { return -4; }

int32_t zazez_smc_not_supported_106(uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *res) {
  if (res == nullptr) {
    zazez_log(3, "(%x)", 0x0700003Cu);
    return -18;
  }
  return -4;
}

int32_t zazez_smc_not_supported_1301(uint64_t, zazez_smc_result *) { return -4; }
int32_t zazez_smc_not_supported_1302(uint64_t, uint64_t, uint64_t, zazez_smc_result *) { return -4; }
int32_t zazez_smc_not_supported_1303(uint64_t, uint64_t, zazez_smc_result *) { return -4; }
int32_t zazez_smc_not_supported_1304(zazez_smc_result *) { return -4; }
int32_t zazez_smc_not_supported_1305(uint64_t, uint64_t, uint64_t, zazez_smc_result *) { return -4; }
int32_t zazez_smc_not_supported_1306(uint64_t, uint64_t, zazez_smc_result *) { return -4; }
int32_t zazez_smc_not_supported_1307(uint64_t, uint64_t, zazez_smc_result *) { return -4; }
int32_t zazez_smc_not_supported_1308(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *) { return -4; }
int32_t zazez_smc_not_supported_1309(zazez_smc_result *) { return -4; }
int32_t zazez_smc_not_supported_130a(uint64_t, uint64_t, zazez_smc_result *) { return -4; }
int32_t zazez_smc_not_supported_130b(uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *) { return -4; }
int32_t zazez_smc_not_supported_130c(uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *) { return -4; }
int32_t zazez_smc_not_supported_130d(uint64_t, uint64_t, zazez_smc_result *) { return -4; }
int32_t zazez_smc_not_supported_130e(uint64_t, uint64_t, uint64_t, zazez_smc_result *) { return -4; }
int32_t zazez_smc_not_supported_130f(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *) { return -4; }

uint32_t zazez_get_caller_irq_mask() { return zazez_mon_caller_pstate(); }



// The app image hash: SHA-256 over the SHA-256 digests of the loaded
// segments' file data, in table order; records without an address are
// skipped.
int32_t sekra_hash_image_segments(const void *segments, uint32_t count, void *digest32) {
  if (segments == nullptr || count == 0 || digest32 == nullptr) return 68;
  const auto *segs = static_cast<const sekra_segment_record *>(segments);
  zazez_hash_ctx *ctx = nullptr;
  if (zazez_hash_init(3, &ctx) != 0 || ctx == nullptr) return 90;
  int32_t rc = 0;
  for (uint32_t i = 0; i < count && rc == 0; ++i) {
    const sekra_segment_record &s = segs[i];
    if (s.paddr == 0) continue;
    static const uint8_t kEmpty[1] = {0};
    // Loaded segments are reached at their virtual addresses.
    const void *data = s.file_size != 0 ? zazez_port_virt_ptr(s.vaddr, s.file_size) : kEmpty;
    uint8_t d[32];
    if (s.file_size > 0xFFFFFFFFu || data == nullptr ||
        zazez_hash(3, data, static_cast<uint32_t>(s.file_size), d, 32) != 0) {
      rc = 79;
    } else if (zazez_hash_update(ctx, d, 32) != 0) {
      rc = 91;
    }
  }
  if (rc == 0 && zazez_hash_final(ctx, digest32, 32) != 0) rc = 92;
  if (zazez_hash_free_ctx(ctx) != 0 && rc == 0) rc = 93;
  return rc;
}

namespace {
// The halt slot, recorded once the check is armed. Until then no slot
// stops the CPU: slot 0 is the first slot loaded code gets (its tick timer
// or first interrupt), which must not halt the CPU that takes it.
constexpr uint64_t kNoHaltSlot = ~uint64_t{0};
uint64_t g_halt_slot = kNoHaltSlot;
volatile uint32_t g_halt_marker = 0;
}  // namespace

uint64_t zazez_halt_on_id(uint64_t n) {
  const uint64_t armed = __atomic_load_n(&g_halt_slot, __ATOMIC_ACQUIRE);
  if (armed != kNoHaltSlot && n == armed) {
    g_halt_marker = 0xFFFF;
    zazez_cpu_spin_forever(0xFFFF);
  }
  return n;
}

uint64_t zazez_service_row(uint32_t group, uint32_t row);

// Registers interrupt 201 for loaded code (group 2 row 1: number, flags,
// enable) and keeps the slot it answers as the halt slot; a refusal keeps
// the slot as it was and is returned.
int32_t zazez_halt_id_init() {
  using register_fn = int64_t (*)(uint32_t, uint32_t, uint8_t);
  auto *reg = reinterpret_cast<register_fn>(zazez_service_row(2, 1));
  if (reg == nullptr) return -4;
  const int64_t slot = reg(201, 1, 1);
  if (slot < 0) return static_cast<int32_t>(slot);
  __atomic_store_n(&g_halt_slot, static_cast<uint64_t>(slot), __ATOMIC_RELEASE);
  return 0;
}
