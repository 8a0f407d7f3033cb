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

namespace {

int32_t not_built() {
  zazez_log(3, "(%x %lx)", 0x07000303u, static_cast<unsigned long>(zazez_get_current_smc_id()));
  return -4;
}

// GICv2 register offsets.
constexpr uint64_t kDCtlr = 0x000, kDIgroup = 0x080, kDIsenable = 0x100, kDIcenable = 0x180,
                   kDIspend = 0x200, kDIcpend = 0x280, kDIpriority = 0x400, kDItargets = 0x800,
                   kDIcfg = 0xC00, kDNsac = 0xE00, kDSgir = 0xF00;
constexpr uint64_t kCCtlr = 0x00, kCPmr = 0x04, kCBpr = 0x08, kCIar = 0x0C, kCEoir = 0x10,
                   kCHppir = 0x18, kCAhppir = 0x28;
constexpr uint32_t kGicLines = 512;

uint64_t g_dist = 0x0B000000;
uint64_t g_cpu = 0x0B002000;

uint32_t rd(uint64_t a) { return zazez_port_mmio_read32(a); }
void wr(uint64_t a, uint32_t v) { zazez_port_mmio_write32(a, v); }

void set_bit_reg(uint64_t base, uint32_t irq) { wr(g_dist + base + 4 * (irq / 32), 1u << (irq % 32)); }
bool get_bit_reg(uint64_t base, uint32_t irq) { return (rd(g_dist + base + 4 * (irq / 32)) >> (irq % 32)) & 1; }

uint32_t get_byte(uint64_t base, uint32_t irq) {
  return (rd(g_dist + base + (irq & ~3u)) >> (8 * (irq & 3))) & 0xFF;
}

void set_byte(uint64_t base, uint32_t irq, uint32_t v) {
  const uint64_t a = g_dist + base + (irq & ~3u);
  const uint32_t shift = 8 * (irq & 3);
  wr(a, (rd(a) & ~(0xFFu << shift)) | ((v & 0xFF) << shift));
}

void cpu_ctlr_update(uint32_t set, uint32_t clear) {
  wr(g_cpu + kCCtlr, (rd(g_cpu + kCCtlr) & ~clear) | set);
}

}  // namespace

int32_t zazez_smc_blsp_set_owner(uint64_t, uint64_t, zazez_smc_result *) { return not_built(); }

void HAL_gic_Init(uint64_t dist_base, uint64_t cpu_base, uint64_t, uint64_t) {
  g_dist = dist_base;
  g_cpu = cpu_base;
}
void HAL_gic_EnableDistributor() { wr(g_dist + kDCtlr, rd(g_dist + kDCtlr) | 1); }
void HAL_gic_SetNsAccessControl(uint32_t value) {
  for (uint32_t i = 0; i < kGicLines / 16; ++i) wr(g_dist + kDNsac + 4 * i, value);
}
void HAL_gic_SetSecurityAll(uint32_t group) {
  for (uint32_t i = 0; i < kGicLines / 32; ++i) wr(g_dist + kDIgroup + 4 * i, group != 0 ? 0xFFFFFFFF : 0);
}
void HAL_gic_SetPriorityAll(uint32_t priority) {
  const uint32_t p = priority & 0xFF;
  for (uint32_t i = 0; i < kGicLines / 4; ++i) wr(g_dist + kDIpriority + 4 * i, p * 0x01010101u);
}
void HAL_gic_SetSecurity(uint32_t irq, uint32_t group) {
  const uint64_t a = g_dist + kDIgroup + 4 * (irq / 32);
  const uint32_t bit = 1u << (irq % 32);
  wr(a, group != 0 ? (rd(a) | bit) : (rd(a) & ~bit));
}
uint32_t HAL_gic_GetSecurity(uint32_t irq) { return get_bit_reg(kDIgroup, irq) ? 1 : 0; }
void HAL_gic_Enable(uint32_t irq) { set_bit_reg(kDIsenable, irq); }
void HAL_gic_Disable(uint32_t irq) { set_bit_reg(kDIcenable, irq); }
bool HAL_gic_IsEnabled(uint32_t irq) { return get_bit_reg(kDIsenable, irq); }
void HAL_gic_SetPriority(uint32_t irq, uint32_t p) { set_byte(kDIpriority, irq, p); }
uint32_t HAL_gic_GetPriority(uint32_t irq) { return get_byte(kDIpriority, irq); }
void HAL_gic_SetTargets(uint32_t irq, uint32_t t) { set_byte(kDItargets, irq, t); }
uint32_t HAL_gic_GetTargets(uint32_t irq) { return get_byte(kDItargets, irq); }
void HAL_gic_SetTrigger(uint32_t irq, uint32_t edge) {
  const uint64_t a = g_dist + kDIcfg + 4 * (irq / 16);
  const uint32_t bit = 2u << (2 * (irq % 16));
  wr(a, edge != 0 ? (rd(a) | bit) : (rd(a) & ~bit));
}
uint32_t HAL_gic_GetTrigger(uint32_t irq) {
  return (rd(g_dist + kDIcfg + 4 * (irq / 16)) >> (2 * (irq % 16) + 1)) & 1;
}
void HAL_gic_EnableCpuGroup0() { cpu_ctlr_update(0x1, 0); }
void HAL_gic_DisableCpuGroup0() { cpu_ctlr_update(0, 0x1); }
void HAL_gic_EnableCpuGroup1() { cpu_ctlr_update(0x2, 0); }
void HAL_gic_DisableCpuGroup1() { cpu_ctlr_update(0, 0x2); }
void HAL_gic_SetFiqEnable(uint32_t on) { cpu_ctlr_update(on != 0 ? 0x8 : 0, on != 0 ? 0 : 0x8); }
void HAL_gic_SetAckControl(uint32_t on) { cpu_ctlr_update(on != 0 ? 0x4 : 0, on != 0 ? 0 : 0x4); }
void HAL_gic_SetPriorityMask(uint32_t mask) { wr(g_cpu + kCPmr, mask & 0xFF); }
void HAL_gic_SetBinaryPoint(uint32_t value) { wr(g_cpu + kCBpr, value & 7); }
void HAL_gic_SetCommonBinaryPoint(uint32_t on) { cpu_ctlr_update(on != 0 ? 0x10 : 0, on != 0 ? 0 : 0x10); }
void HAL_gic_ClearCpuControl() { wr(g_cpu + kCCtlr, 0); }

void HAL_gic_Acknowledge(uint32_t *irq, uint32_t *source_cpu) {
  const uint32_t v = rd(g_cpu + kCIar);
  if (irq != nullptr) *irq = v & 0x3FF;
  if (source_cpu != nullptr) *source_cpu = (v >> 10) & 7;
}
void HAL_gic_EndOfInterrupt(uint32_t irq, uint32_t source_cpu) {
  wr(g_cpu + kCEoir, (irq & 0x3FF) | ((source_cpu & 7) << 10));
}
void HAL_gic_GetHighestPending(uint32_t *irq, uint32_t *source_cpu) {
  const uint32_t v = rd(g_cpu + kCHppir);
  if (irq != nullptr) *irq = v & 0x3FF;
  if (source_cpu != nullptr) *source_cpu = (v >> 10) & 7;
}
void HAL_gic_GetHighestPendingAliased(uint32_t *irq, uint32_t *source_cpu) {
  const uint32_t v = rd(g_cpu + kCAhppir);
  if (irq != nullptr) *irq = v & 0x3FF;
  if (source_cpu != nullptr) *source_cpu = (v >> 10) & 7;
}
void HAL_gic_SendSGI(uint32_t irq, uint32_t target_kind, uint32_t target_mask) {
  // Kinds: 0 and 1 the listed CPUs, 2 all but the caller, 3 the caller.
  uint32_t filter = 0;
  if (target_kind == 2) filter = 1;
  if (target_kind == 3) filter = 2;
  wr(g_dist + kDSgir, (filter << 24) | ((target_mask & 0xFF) << 16) | (irq & 0xF));
}
void HAL_gic_SetPending(uint32_t irq, uint32_t value) {
  set_bit_reg(value != 0 ? kDIspend : kDIcpend, irq);
}
void HAL_gic_ClearPending(uint32_t irq) { set_bit_reg(kDIcpend, irq); }
bool HAL_gic_IsPending(uint32_t irq) { return get_bit_reg(kDIspend, irq); }

int32_t icbcfg_get_info(const char *name, uint64_t out[2]) {
  if (name == nullptr || out == nullptr) return 1;
  if (std::strcmp(name, "/dev/icbcfg/boot") != 0) return 255;
  out[0] = 0x80000000ull;
  out[1] = 0xC0000000ull;
  return 0;
}

int32_t icbcfg_apply_config(const char *name, icbcfg_state *state) {
  if (name == nullptr || state == nullptr) return 1;
  if (std::strcmp(name, "/dev/icbcfg/boot") != 0) return 255;
  *state = icbcfg_state{};
  state->range[0] = {0x80000000ull, 0x20000000ull, 0};
  state->range[2] = {0xA0000000ull, 0x20000000ull, 0};
  state->slots = 4;
  return 0;
}

uint64_t zazez_apcs_set_reg48(uint64_t value) {
  wr(0x0B020048, 63);
  return value;
}
uint64_t zazez_cpu_init_hook(uint64_t value) { return value; }
int32_t zazez_subsys_power_up(uint32_t) { return 0; }
int32_t zazez_subsys_release_reset(uint32_t) { return 0; }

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
// sub-tables), or 0.
uint64_t find_dump_record(uint64_t table, uint32_t want, int depth) {
  const uint8_t *hdr = static_cast<const uint8_t *>(zazez_port_phys_ptr(table, 8));
  if (hdr == nullptr || !zazez_is_ns_range(table, 8)) return 0;
  uint32_t count = 0;
  std::memcpy(&count, hdr + 4, 4);
  if (count > 64) count = 64;
  const uint8_t *ents = static_cast<const uint8_t *>(zazez_port_phys_ptr(table + 8, 48ull * count));
  if (ents == nullptr || (count != 0 && !zazez_is_ns_range(table + 8, 48ull * count))) return 0;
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
  if (rec == 0) return 0;
  const uint8_t *r = static_cast<const uint8_t *>(zazez_port_phys_ptr(rec, 56));
  if (r == nullptr) return 0;
  // The buffer size is the 32-bit field at +48 (the kernel's dump writers
  // read it at that width); the word after it is not part of the size.
  uint64_t buf = 0;
  uint32_t len = 0;
  std::memcpy(&buf, r + 40, 8);
  std::memcpy(&len, r + 48, 4);
  if (!zazez_is_ns_range(buf, len)) return 0;
  return rec;
}

int32_t zazez_smem_mpu_config(uint32_t, uint64_t, uint64_t, uint32_t, uint32_t) {
  // The memory protection unit's partition locks come with access control.
  return 0;
}

int32_t spi_open(uint32_t, void **handle) {
  if (handle != nullptr) *handle = nullptr;
  return not_built();
}
int32_t spi_set_power(void *, uint32_t) { return not_built(); }
int32_t spi_close(void *) { return not_built(); }
int32_t spi_full_duplex(void *, const uint32_t *, const zazez_dma_buffer *, uint32_t,
                        const zazez_dma_buffer *, uint32_t) {
  return not_built();
}
int32_t i2c_open(uint32_t, void **handle) {
  if (handle != nullptr) *handle = nullptr;
  return not_built();
}
int32_t i2c_set_power(void *, uint32_t) { return not_built(); }
int32_t i2c_batch_transfer(void *, const void *, const uint32_t *, uint32_t *) { return not_built(); }
int32_t i2c_transfer(void *, const void *, const uint32_t *, uint32_t *) { return not_built(); }

int32_t zazez_blsp_get_owner(uint32_t core, uint32_t *owner) {
  if (core > 11 || owner == nullptr) return 16;
  *owner = 0;
  return 0;
}
int32_t zazez_blsp_set_owner(uint32_t, uint32_t) { return not_built(); }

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
