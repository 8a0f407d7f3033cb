#include "secure/kernel/drivers/driver_services.h"

#include <cstring>

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/drivers/power/pwrseq.h"
#include "secure/kernel/port/port.h"


uint64_t zazez_apcs_set_reg48(uint64_t value) {
  zazez_port_mmio_write32(0x0B020048, 63);
  return value;
}
uint64_t zazez_cpu_init_hook(uint64_t value) { return value; }

void zazez_sysdbg_boot_check() {
  uint64_t *root = static_cast<uint64_t *>(zazez_port_phys_ptr(ZAZEZ_IMEM_BASE + 0x10, 8));
  if (root != nullptr) *root = 0x42445953;
}

uint64_t zazez_sysdbg_copy_reset_stub(uint64_t value) { return value; }

namespace {
zazez_sysdbg_config g_sysdbg_config = {0, nullptr};
uint64_t g_sysdbg_reset_owner = 0;
}  // namespace

zazez_sysdbg_config *zazez_sysdbg_config_get() { return &g_sysdbg_config; }
uint64_t *zazez_sysdbg_reset_owner_word() { return &g_sysdbg_reset_owner; }

void zazez_wipe_regs_and_halt() { zazez_cpu_spin_forever(0xDEAD0000); }

void zazez_busywait_us(uint32_t us) {
  // 19.2 ticks per microsecond on the 32-bit count of the timer frame; the
  // difference is taken modulo 2^32 so that a wrap of the count is harmless.
  const uint64_t ticks = static_cast<uint64_t>(us) * 19200 / 1000;
  const uint32_t start = zazez_port_mmio_read32(ZAZEZ_QTIMER_COUNT_LO);
  while (static_cast<uint32_t>(zazez_port_mmio_read32(ZAZEZ_QTIMER_COUNT_LO) - start) < ticks) {
  }
}

namespace {
struct dump_entry_48 {
  uint32_t id;
  char name[32];
  uint32_t type;
  uint64_t address;
};
static_assert(sizeof(dump_entry_48) == 48, "dump table entry is 48 bytes");

// Finds the data record of a dump id in the registered table (one level of
// sub-tables), or 0. Every address the normal world wrote into the table is
// checked to be normal-world memory before the kernel touches it.
uint64_t find_dump_record(uint64_t table, uint32_t want, int depth) {
  if (!zazez_is_ns_range(table, 8)) return 0;
  const uint8_t *hdr = static_cast<const uint8_t *>(zazez_port_phys_ptr(table, 8));
  if (hdr == nullptr) return 0;
  uint32_t count = 0;
  std::memcpy(&count, hdr + 4, 4);
  if (count > 64) count = 64;
  if (count == 0 || !zazez_is_ns_range(table + 8, 48ull * count)) return 0;
  const uint8_t *ents = static_cast<const uint8_t *>(zazez_port_phys_ptr(table + 8, 48ull * count));
  if (ents == nullptr) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    dump_entry_48 e{};
    std::memcpy(&e, ents + 48 * i, sizeof(e));
    if (e.type == 1 && depth == 0) {
      const uint64_t r = find_dump_record(e.address, want, 1);
      if (r != 0) return r;
    } else if (e.type == 0 && e.id == want) {
      return e.address;
    }
  }
  return 0;
}

constexpr uint64_t kDumpRecordSize = 56;
}  // namespace

uint64_t zazez_sysdbg_get_dump_entry(uint32_t type, uint32_t index) {
  const uint64_t *root = static_cast<const uint64_t *>(zazez_port_phys_ptr(ZAZEZ_IMEM_BASE + 0x10, 8));
  if (root == nullptr || *root == 0 || *root == 0x42445953) return 0;
  uint32_t id = 0;
  if (type == 0 || type == 96 || type == 128) {
    if (index >= 8) return 0;
    id = type + index;
  } else if (type == 288) {
    id = 288;
  } else {
    return 0;
  }
  const uint64_t rec = find_dump_record(*root, id, 0);
  if (rec == 0 || !zazez_is_ns_range(rec, kDumpRecordSize)) return 0;
  const uint8_t *r = static_cast<const uint8_t *>(zazez_port_phys_ptr(rec, kDumpRecordSize));
  if (r == nullptr) return 0;
  // The buffer length is a 64-bit field; the dump writers work on 32-bit
  // sizes, so a length that does not fit is refused rather than cut.
  uint64_t buf = 0;
  uint64_t len = 0;
  std::memcpy(&buf, r + 40, 8);
  std::memcpy(&len, r + 48, 8);
  if (len > 0xFFFFFFFFu || !zazez_is_ns_range(buf, len)) return 0;
  return rec;
}


void zazez_fp_save_context(void *area) {
  if (area == nullptr) return;
  const uint64_t mask = zazez_int_disable();
  zazez_port_fp_regs_save(area);
  // EL0 traps its next floating-point access (FPEN 1: EL1 only).
  const uint64_t cpacr = zazez_port_sysreg_read(ZAZEZ_SYSREG_CPACR_EL1) & ~(uint64_t{3} << 20);
  zazez_port_sysreg_write(ZAZEZ_SYSREG_CPACR_EL1, cpacr | (uint64_t{1} << 20));
  zazez_isb();
  zazez_int_restore(mask);
}

int32_t sekra_sys_nop(uint64_t, uint64_t, uint64_t) { return 0; }
