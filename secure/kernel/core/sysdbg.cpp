/*
 * Collects processor, register and cache state for a crash dump and parks the CPUs for a watchdog
 * reset. zazez_dump_table_init records which memory regions go where in the dump area. A context
 * save fills the calling CPU's record in g_ctx and then formats it into the buffer named by that
 * CPU's dump-table entry; the cache dumps use entries of other types. A magic word in the entry
 * marks it as written, so the first dump is the one that stays. A FIQ frame has to be recorded
 * before the context save that is to include it.
 */
#include "secure/kernel/core/sysdbg.h"

#include <cstring>

#include "secure/kernel/core/boot.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/interrupt.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/platform.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/core/timer.h"
#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/monitor/mon_calls.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr uint64_t kDumpData = ZAZEZ_DUMP_AREA_BASE + 0x200;
constexpr uint64_t kDumpRoom = 0xFFE00;

zazez_cpu_context g_ctx[ZAZEZ_NUM_CPUS] = {};
uint32_t g_gicd100[ZAZEZ_NUM_CPUS] = {};
uint32_t g_gicd200[ZAZEZ_NUM_CPUS] = {};
uint64_t g_fiq_frame[ZAZEZ_NUM_CPUS][35] = {};
bool g_fiq_frame_valid[ZAZEZ_NUM_CPUS] = {};
bool g_snapshot_done = false;
bool g_trace_done = false;
uint32_t g_snapshot[200] = {};
uint32_t g_snapshot_n = 0;

void put_u32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
void put_u64(uint8_t *p, uint64_t v) { std::memcpy(p, &v, 8); }
uint32_t get_u32(const uint8_t *p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

void snap(uint64_t addr, uint32_t mask) {
  if (g_snapshot_n < sizeof(g_snapshot) / sizeof(g_snapshot[0])) {
    g_snapshot[g_snapshot_n++] = zazez_port_mmio_read32(addr) & mask;
  }
}

// Only values are stored, not addresses, so the position is the key: CPU block i starts at 6 * i,
// the cluster pairs at 48, the single registers at 68 and the alternating pairs at 74, for 94 of
// 200 slots. Moving a call shifts everything behind it.
void take_register_snapshot() {
  const uint64_t cpus[8] = {0x0B188000, 0x0B198000, 0x0B1A8000, 0x0B1B8000,
                            0x0B088000, 0x0B098000, 0x0B0A8000, 0x0B0B8000};
  for (uint64_t b : cpus) {
    snap(b + 0x1C0C, 0xFFFFFFFF);
    snap(b + 0x1000, 0xFF7E1FFF);
    snap(b + 0x0080, 0x1FF);
    snap(b + 0x1008, 0xFFFFFFFF);
    snap(b + 0x0008, 0x0B1F37FF);
    snap(b + 0x0030, 0x10003);
  }
  const uint64_t cl[2][2] = {{0x0B111000, 0x0B112000}, {0x0B011000, 0x0B012000}};
  for (const auto &p : cl) {
    const uint64_t c = p[0], d = p[1];
    snap(d + 0xC0C, 0xFFFFFFFF);
    snap(d + 0x000, 0xFF7E1FFF);
    snap(c + 0x260, 0x1FF);
    snap(d + 0x008, 0xFFFFFFFF);
    snap(c + 0x218, 0x31);
    snap(c + 0x2B4, 0xFFFFFFFF);
    snap(c + 0x018, 0x1F1F37FF);
    snap(c + 0x2A8, 0xFFFF);
    snap(c + 0x2AC, 0xFFFFFFFF);
    snap(c + 0x2B0, 0xFFFFFFFF);
  }
  snap(0x0B1D2C0C, 0xFFFFFFFF);
  snap(0x0B1D2000, 0xFF7E1FFF);
  snap(0x0B1D4050, 0xFF);
  snap(0x0B1D2008, 0xFFFFFFFF);
  snap(0x0B1C0858, 0xF);
  snap(0x0B1C08B0, 3);
  for (uint32_t i = 0; i < 10; ++i) {
    snap(0x0B000104 + 4 * i, 0xFFFFFFFF);
    snap(0x0B000204 + 4 * i, 0xFFFFFFFF);
  }
}

// Looks up and checks a dump-table entry and its buffer; null after logging.
uint8_t *dump_entry(uint32_t type, uint32_t index, uint32_t min, uint32_t code_entry,
                    uint32_t code_buffer, uint32_t code_small, uint64_t *buf, uint32_t *size) {
  const uint64_t entry = zazez_sysdbg_get_dump_entry(type, index);
  if (entry == 0 || !zazez_is_ns_range(entry, 56)) {
    zazez_log(3, "(%x)", code_entry);
    return nullptr;
  }
  auto *e = static_cast<uint8_t *>(zazez_port_phys_ptr(entry, 56));
  if (e == nullptr) {
    zazez_log(3, "(%x)", code_entry);
    return nullptr;
  }
  // Address and size are copied out once, so the range check and the caller work on the same
  // values even if the entry changes afterwards.
  std::memcpy(buf, e + 40, 8);
  *size = get_u32(e + 48);
  if (*buf == 0 || !zazez_is_ns_range(*buf, *size)) {
    zazez_log(3, "(%x)", code_buffer);
    return nullptr;
  }
  if (*size < min) {
    zazez_log(3, "(%x)", code_small);
    return nullptr;
  }
  return e;
}

}  // namespace

const zazez_cpu_context *zazez_sysdbg_context(uint32_t cpu) {
  return cpu < ZAZEZ_NUM_CPUS ? &g_ctx[cpu] : nullptr;
}

void zazez_sysdbg_record_fiq_frame(const uint64_t *frame35) {
  const uint32_t cpu = zazez_cur_cpu_num();
  if (cpu >= ZAZEZ_NUM_CPUS || frame35 == nullptr) return;
  std::memcpy(g_fiq_frame[cpu], frame35, sizeof(g_fiq_frame[cpu]));
  g_fiq_frame_valid[cpu] = true;
}

// Header layout: magic at 0x00, 1 at 0x04, entry count at 0x08, then 24-byte entries of source,
// destination and length from 0x10. A region that does not fit is left out and leaves no gap.
void zazez_dump_table_init() {
  const uint64_t area0 = zazez_mon_data_area(0);
  const uint64_t area1 = zazez_mon_data_area(1);
  const uint64_t size = area1 - area0;
  auto *hdr = static_cast<uint8_t *>(zazez_port_phys_ptr(ZAZEZ_DUMP_AREA_BASE, 0x200));
  if (hdr == nullptr) return;
  std::memset(hdr, 0, 160);
  put_u32(hdr + 0x00, ZAZEZ_PMUD_MAGIC);
  put_u32(hdr + 0x04, 1);
  uint32_t n = 0;
  uint64_t dest = kDumpData;
  uint64_t room = kDumpRoom;
  // The caller must check the space first: room is unsigned and would wrap if len were larger.
  // With a first region of 0x1000 bytes, the second entry's destination is the area base + 0x1200.
  auto add = [&](uint64_t src, uint64_t len) {
    put_u64(hdr + 0x10 + 24 * n, src);
    put_u64(hdr + 0x18 + 24 * n, dest);
    put_u64(hdr + 0x20 + 24 * n, len);
    ++n;
    dest += len;
    room -= len;
  };
  if (size <= kDumpRoom) add(area0, size);
  // Fits only if the first region took at most 0x57E00 bytes, since 0xFFE00 - 0xA8000 = 0x57E00.
  if (room >= 0xA8000) add(ZAZEZ_KERNEL_DATA_BASE, 0xA8000);
  if (room > 8191) add(ZAZEZ_DIAG_AREA_BASE, 8192);
  put_u32(hdr + 0x08, n);
  auto *imem = static_cast<uint8_t *>(zazez_port_phys_ptr(ZAZEZ_IMEM_DUMP_DESC, 0x64));
  if (imem != nullptr) {
    put_u32(imem + 0x48, ZAZEZ_PMUD_MAGIC);
    put_u32(imem + 0x50, static_cast<uint32_t>(ZAZEZ_DUMP_AREA_BASE));
    put_u32(imem + 0x54, 0);
    put_u32(imem + 0x58, 0x5356434C);
    put_u32(imem + 0x5C, 1u << zazez_cur_cpu_num());
    put_u32(imem + 0x60, 1u << zazez_cur_cluster_num());
  }
}

// Flag bits in the record: 1 from the interrupt window mark, 2 for a non-secure watchdog fatal and
// 4 from zazez_sgi_reset_isr (both through the argument), 8 for more warm entries than exits, and
// 0x20 on every record.
void zazez_sysdbg_save_cpu_context(uint32_t flags) {
  const uint32_t cpu = zazez_cur_cpu_num();
  if (cpu >= ZAZEZ_NUM_CPUS) return;
  g_gicd100[cpu] = zazez_port_mmio_read32(0x0B000100);
  g_gicd200[cpu] = zazez_port_mmio_read32(0x0B000200);
  if (!g_snapshot_done) {
    g_snapshot_done = true;
    take_register_snapshot();
  }
  zazez_cpu_context &c = g_ctx[cpu];
  std::memset(&c, 0, sizeof(c));
  c.cpus_pending = zazez_boot_cpus_pending();
  c.apcs_status = zazez_port_mmio_read32(0x0B01700C) & 0x801FFFFF;
  const auto *imem = static_cast<const uint8_t *>(zazez_port_phys_ptr(ZAZEZ_IMEM_DUMP_DESC, 0x64));
  if (imem != nullptr) {
    c.imem58 = get_u32(imem + 0x58);
    c.imem5c = get_u32(imem + 0x5C);
    c.imem60 = get_u32(imem + 0x60);
  }
  // Without dump permission the register words stay zero from the memset, but the trailer is still
  // filled in and the record still written.
  if (zazez_is_dump_allowed()) {
    zazez_mon_copy_context(c.word);
    if (zazez_int_window_mark(cpu) == 1) c.flags |= 1;
    // Must follow zazez_mon_copy_context, so that the recorded frame replaces whatever words 70 to
    // 104 held before.
    if (g_fiq_frame_valid[cpu]) std::memcpy(&c.word[70], g_fiq_frame[cpu], 35 * sizeof(uint64_t));
  }
  c.flags |= flags;
  if (zazez_diag_counter_get(cpu, ZAZEZ_DIAG_WARM_EXIT) < zazez_diag_counter_get(cpu, ZAZEZ_DIAG_WARM_ENTRY)) {
    c.flags |= 8;
  }
  c.magic = ZAZEZ_SYDB_MAGIC;
  c.version = 20;
  c.flags |= 0x20;
  zazez_sysdbg_write_cpu_dump(&c, c.magic, c.version);
}

// Writes a CPU's record once: when the entry already holds the magic, a later save still refreshes
// g_ctx but leaves the buffer as it was. ctx must not be null.
void zazez_sysdbg_write_cpu_dump(const zazez_cpu_context *ctx, uint32_t magic, uint32_t version) {
  const uint32_t cpu = zazez_cur_cpu_num();
  uint64_t buf = 0;
  uint32_t size = 0;
  const uint64_t entry = zazez_sysdbg_get_dump_entry(0, cpu);
  uint8_t *e = entry != 0 && zazez_is_ns_range(entry, 56)
                   ? static_cast<uint8_t *>(zazez_port_phys_ptr(entry, 56))
                   : nullptr;
  if (e != nullptr) {
    std::memcpy(&buf, e + 40, 8);
    size = get_u32(e + 48);
  }
  // The minimum of 1880 bytes covers every fixed offset below, the last of which ends at 0x300, or
  // 768.
  if (e == nullptr || buf == 0 || size < ZAZEZ_CPU_DUMP_MIN || !zazez_is_ns_range(buf, size)) {
    zazez_log(3, "(%x)", 0x07000105u);
    return;
  }
  if (get_u32(e + 4) == ZAZEZ_SYDB_MAGIC) return;  // written once
  auto *out = static_cast<uint8_t *>(zazez_port_phys_ptr(buf, size));
  if (out == nullptr) return;
  std::memset(out, 0, size);
  put_u32(e + 0, version);
  put_u32(e + 4, magic);
  const uint64_t *w = ctx->word;
  put_u32(out + 0x000, zazez_cur_cluster_num() == 0 ? 1 : 2);
  put_u32(out + 0x004, ctx->flags);
  for (uint32_t i = 0; i < 31; ++i) put_u64(out + 0x010 + 8 * i, w[i]);
  if ((ctx->flags & 8) != 0) {
    std::memcpy(out + 0x108, "FakeAddr", 8);
  } else {
    // Word 101 is element 31 of the recorded FIQ frame (70 + 31); flag 1 selects word 56 instead.
    put_u64(out + 0x108, (ctx->flags & 1) != 0 ? w[56] : w[101]);
  }
  put_u64(out + 0x118, w[66]);
  put_u64(out + 0x120, w[56]);
  put_u64(out + 0x128, w[58]);
  put_u64(out + 0x130, w[67]);
  put_u64(out + 0x138, w[69]);
  put_u64(out + 0x140, w[68]);
  put_u64(out + 0x148, w[32]);
  put_u64(out + 0x150, w[34]);
  put_u64(out + 0x158, w[33]);
  put_u64(out + 0x160, w[31]);
  put_u64(out + 0x168, zazez_read_cpumerrsr());
  put_u64(out + 0x170, zazez_read_l2merrsr());
  for (uint32_t i = 0; i < 31; ++i) put_u64(out + 0x1A8 + 8 * i, w[70 + i]);
  put_u64(out + 0x2A0, w[101]);
  put_u64(out + 0x2B0, w[66]);
  put_u64(out + 0x2B8, w[56]);
  put_u64(out + 0x2C0, w[58]);
  put_u64(out + 0x2C8, w[67]);
  put_u64(out + 0x2D0, w[69]);
  put_u64(out + 0x2D8, w[68]);
  put_u64(out + 0x2E0, w[104]);
  put_u64(out + 0x2E8, w[101]);
  put_u64(out + 0x2F0, w[102]);
  put_u64(out + 0x2F8, w[103]);
  e[8] = 'T';
  e[9] = 'Z';
  zazez_dcache_flush_region(buf, size);
}

namespace {
// Common path of the three cache dumps. ce, cb and cs are the log codes for a bad entry, a bad
// buffer and a buffer that is too small. Type 288 goes by the current cluster number and ignores
// kind.
void cache_dump(uint32_t type, uint32_t index, uint32_t kind, uint32_t ce, uint32_t cb, uint32_t cs,
                bool pet_before_write, bool pet_after_clear, bool tag) {
  uint64_t buf = 0;
  uint32_t size = 0;
  const uint64_t entry = zazez_sysdbg_get_dump_entry(type, index);
  if (entry != 0) {
    const auto *e = static_cast<const uint8_t *>(zazez_port_phys_ptr(entry, 56));
    if (e != nullptr && get_u32(e + 4) == ZAZEZ_SYDB_MAGIC) return;
  }
  uint8_t *e = dump_entry(type, index, 1, ce, cb, cs, &buf, &size);
  if (e == nullptr) return;
  auto *out = static_cast<uint8_t *>(zazez_port_phys_ptr(buf, size));
  if (out == nullptr) return;
  // The size check comes before the buffer is cleared so that a refused
  // buffer is left untouched.
  const uint64_t need = type == 288 ? zazez_mon_cache_dump_size(48, zazez_cur_cluster_num(), size)
                                    : zazez_mon_cache_dump_size(47, kind, 0);
  if (need > size) {
    zazez_log(3, "(%x)", cs);
    return;
  }
  std::memset(out, 0, size);
  // Both flags pet the watchdog at this point, between the clear and the monitor call, which gives
  // the dump a fresh period; each caller sets at most one.
  if (pet_after_clear) zazez_sec_wdog_pet();
  if (pet_before_write) zazez_sec_wdog_pet();
  if (type == 288) {
    zazez_mon_cache_dump(50, zazez_cur_cluster_num(), buf);
  } else {
    zazez_mon_cache_dump(49, kind, buf);
  }
  // Written only after the monitor call, so an entry refused earlier does not count as done and
  // can be tried again.
  put_u32(e + 0, 20);
  put_u32(e + 4, ZAZEZ_SYDB_MAGIC);
  if (tag) {
    e[8] = 'T';
    e[9] = 'Z';
  }
}
}  // namespace

void zazez_sysdbg_dump_kind1() {
  cache_dump(128, zazez_cur_cpu_num(), 1, 0x0700011A, 0x0700011B, 0x0700011C, true, false, true);
}
void zazez_sysdbg_dump_kind0() {
  cache_dump(96, zazez_cur_cpu_num(), 0, 0x07000117, 0x07000118, 0x07000119, false, false, true);
}
// Both clusters share entry index 0, so the first successful dump stays and later calls return
// early.
void zazez_sysdbg_dump_cluster() {
  cache_dump(288, 0, 0, 0x0700010E, 0x0700010F, 0x07000110, false, true, false);
}

void zazez_sysdbg_on_fatal(uint32_t reason) {
  if (!zazez_is_debug_allowed()) return;
  zazez_sysdbg_save_cpu_context(reason == ZAZEZ_FATAL_NON_SECURE_WDT ? 2 : 0);
  zazez_sysdbg_dump_kind1();
}

// The done flag is set before the work, so a second call returns at once, even while the first is
// still polling.
void zazez_sysdbg_trace_flush() {
  if (g_trace_done) return;
  g_trace_done = true;
  if (zazez_power_domain3_enable() != 0) {
    zazez_log(3, "(%x)", 0x0700021Fu);
    zazez_cpu_spin_forever(0x0700021F);
  }
  const uint64_t tmcs[2] = {0x06027000, 0x06028000};
  for (uint32_t i = 0; i < 2; ++i) {
    const uint64_t b = tmcs[i];
    zazez_port_mmio_write32(b + 0xFB0, 0xC5ACCE55);
    zazez_dsb();
    if ((zazez_port_mmio_read32(b + 0x020) & 1) != 0 && (zazez_port_mmio_read32(b + 0x028) & 3) == 0) {
      uint32_t v = zazez_port_mmio_read32(b + 0x304);
      v = (v & (i == 0 ? 0x6773u : 0x2773u)) | 0x1000;
      // Bit 0x1000 goes in with a write of its own before 0x40 is set. The second mask keeps
      // 0x1000, so a register that read 0 gets 0x1000 and then 0x1040.
      zazez_port_mmio_write32(b + 0x304, v);
      v = (v & (i == 0 ? 0x7733u : 0x3733u)) | 0x40;
      zazez_port_mmio_write32(b + 0x304, v);
      for (int k = 0; k < 100 && (zazez_port_mmio_read32(b + 0x304) & 0x40) != 0; ++k) zazez_busywait_us(1);
      for (int k = 0; k < 100 && (zazez_port_mmio_read32(b + 0x00C) & 4) == 0; ++k) zazez_busywait_us(1);
      zazez_dsb();
    }
    zazez_port_mmio_write32(b + 0xFB0, 0);
  }
}

void zazez_sysdbg_reset() {
  zazez_log(3, "(%x)", 0x07000126u);
  // The watchdog deadline is set first and is what ends the final spin; the steps in between have
  // to finish within it.
  zazez_sec_wdog_set_times(2000, 1000);
  const uint32_t me = zazez_cur_cpu_num();
  for (uint32_t cpu = 0; cpu < ZAZEZ_NUM_CPUS; ++cpu) {
    if (cpu == me || !zazez_diag_cpu_power_consistent(cpu)) continue;
    const uint8_t t = zazez_gic_cpu_map()[cpu];
    // The map value is a bit number in an eight-bit target mask: 3 gives 0x08, and anything above
    // 7 names no target.
    if (t > 7) continue;
    HAL_gic_SendSGI(15, 1, 1u << t);
  }
  zazez_subsys_halt_regs();
  zazez_dcache_flush_all();
  // Wait for the watchdog bite.
  zazez_cpu_spin_forever(0x07000126);
}

// This CPU does not come back, so the dumps are taken and flushed first and its locks released
// last: a lock kept by a spinning CPU would never come free for the others.
uint64_t zazez_sgi_reset_isr(uint64_t context) {
  if (zazez_is_debug_allowed()) {
    zazez_sysdbg_dump_kind1();
    zazez_sysdbg_save_cpu_context(4);
    zazez_dcache_flush_all();
  }
  zazez_dsb();
  zazez_power_locks_release_held();
  zazez_dsb();
  (void)context;
  zazez_cpu_spin_forever(0x0F);
}

// Stops reading at the first register with bit 0 set. If none has it, the secure watchdog is
// petted so that the fatal path starts with a fresh period; otherwise the CPU only logs and spins.
uint64_t zazez_ns_wdog_bite_isr(uint64_t context) {
  const uint64_t regs[8] = {0x0B1880B8, 0x0B1980B8, 0x0B1A80B8, 0x0B1B80B8,
                            0x0B0880B8, 0x0B0980B8, 0x0B0A80B8, 0x0B0B80B8};
  bool any = false;
  for (uint64_t r : regs) any = any || (zazez_port_mmio_read32(r) & 1) != 0;
  if (!any) {
    zazez_sec_wdog_pet();
    zazez_err_fatal(ZAZEZ_FATAL_NON_SECURE_WDT);
  }
  zazez_log(3, "(%x)", 0x07000220u);
  (void)context;
  zazez_cpu_spin_forever(0x07000220);
}

void zazez_power_locks_release_held() {
  auto *locks = static_cast<zazez_lock *>(zazez_port_phys_ptr(ZAZEZ_MON_SHARED_BLOCK, 3 * sizeof(zazez_lock)));
  if (locks != nullptr) {
    if (zazez_lock_held_by_me(&locks[0])) zazez_spin_unlock(&locks[0].word);
    // Lock 0 is followed by one lock per cluster, so cluster 1 uses locks[2]; the three mapped
    // locks cover clusters 0 and 1 only.
    zazez_lock *cl = &locks[1 + zazez_cur_cluster_num()];
    if (zazez_lock_held_by_me(cl)) zazez_spin_unlock(&cl->word);
  }
  zazez_lock *pm = zazez_power_lock();
  if (pm != nullptr && zazez_lock_held_by_me(pm)) zazez_spin_unlock(&pm->word);
}

int32_t zazez_smc_prepare_debug_reset(uint64_t, zazez_smc_result *) {
  if (!zazez_is_debug_allowed()) return 0;
  // A disabled interrupt can still show as pending, so 206 can be polled below without its handler
  // being run.
  HAL_gic_Disable(269);
  HAL_gic_Disable(206);
  zazez_sysdbg_set_apcs_reg();
  for (int i = 0; i < 400; ++i) {
    if (HAL_gic_IsPending(206)) {
      zazez_log(3, "(%x)", 0x07000141u);
      break;
    }
    zazez_busywait_us(1);
  }
  zazez_log(3, "(%x)", 0x07000142u);
  const uint32_t v = zazez_port_mmio_read32(0x01817004);
  // Keeps bits 31 to 28 and bit 15, clears the rest and sets bit 0. The xpu2 disables wait until
  // bit 31 reads zero.
  zazez_port_mmio_write32(0x01817004, (v & 0xF0008000u) | 1);
  while ((zazez_port_mmio_read32(0x01817004) & 0x80000000u) != 0) {
  }
  zazez_xpu2_disable(107);
  zazez_xpu2_disable(57);
  return 0;
}

int32_t zazez_smc_not_supported_302(uint64_t, uint64_t, zazez_smc_result *) { return -4; }
