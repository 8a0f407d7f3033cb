#include "secure/kernel/crypto/crypto_services.h"

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/port/port.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/crypto/ks/keystore.h"
#include "secure/kernel/monitor/monitor.h"

namespace {
// Answer of a service whose subsystem is not built into this image yet.
int32_t not_built() {
  zazez_log(3, "(%x %lx)", 0x07000301u, static_cast<unsigned long>(zazez_get_current_smc_id()));
  return -4;
}
}  // namespace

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


uint64_t zazez_ice_error_isr(uint64_t) { zazez_err_fatal(46); }

int32_t brevane_sign_service_data(const void *, uint32_t, void *, uint32_t *, void *) { return not_built(); }
int32_t brevane_authenticate_device(const void *, uint32_t, void *, uint32_t *, void *) { return not_built(); }
int32_t brevane_provision_service_key(const void *, uint32_t, void *, uint32_t *, void *) { return not_built(); }
int32_t brevane_getPublicKeyPoint(const void *, uint32_t, void *, uint32_t *, void *) { return not_built(); }

int32_t sekra_hash_image_segments(const void *, uint32_t, void *) { return not_built(); }

namespace {
uint64_t g_halt_slot = 0;
volatile uint32_t g_halt_marker = 0;
}  // namespace

uint64_t zazez_image_halt_hook(uint64_t n) {
  if (n == g_halt_slot) {
    g_halt_marker = 0xFFFF;
    zazez_cpu_spin_forever(0xFFFF);
  }
  return n;
}

int32_t zazez_image_halt_arm() { return not_built(); }
