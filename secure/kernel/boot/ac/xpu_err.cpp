// The XPU violation interrupts: find the reporting units from the summary
// words, dump and clear each error, tell benign reports from violations and
// detect overlapping MPU partitions; a violation is fatal unless the
// violation mode (a debug setting) makes it only logged.
#include <cstring>

#include "secure/kernel/boot/ac/access.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/drivers/buses/ac_log.h"
#include "secure/kernel/drivers/clk/clock.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr uint64_t kXerrSummaryNs = 0x1939000, kXerrSummarySec = 0x1939400;
// Keeps bits 0 to 29 of a summary word, both when choosing a block and when walking its bits.
constexpr uint32_t kXerrSummaryMask = 0x3fffffff;
constexpr uint32_t kXerrFatalXpuViolation = 9;
// These are bits 17 and 7 of uBusFlags, the same positions as the MSA_RG_MATCH and AWRITE entries
// in kXerrBusNames.
constexpr uint32_t kXerrBusMsaMatch = 0x20000, kXerrBusWrite = 0x80;

struct xerr_map {
  uint32_t bit, id;
};
// The handler searches the bit field rather than indexing the array, so row order does not matter.
// Summary bit 5 leads to unit 3 and bit 23 to unit 109, two pairs that the clock and benign checks
// below rely on.
constexpr xerr_map zazez_xpu_summary_map[32] = {
    {0, 40},   {1, 57},   {2, 31},   {3, 9},    {4, 18},   {5, 3},    {6, 55},   {7, 66},
    {8, 137},  {9, 64},   {10, 72},  {11, 63},  {12, 6},   {13, 5},   {14, 39},  {15, 8},
    {16, 60},  {17, 42},  {18, 69},  {19, 105}, {20, 136}, {21, 107}, {22, 108}, {23, 109},
    {24, 110}, {25, 111}, {26, 45},  {27, 134}, {28, 46},  {29, 125}, {30, 138}, {31, 138}};

constexpr const char *kXerrErrorNames[3] = {"HAL_XPU2_ERROR_F_CONFIG_PORT", "HAL_XPU2_ERROR_F_CLIENT_PORT",
                                        "HAL_XPU2_ERROR_F_MULTIPLE"};
// An entry's position is its bit number in uBusFlags, so the order must not change, and the loop
// bound of 20 in xerr_dump must follow the array size.
constexpr const char *kXerrBusNames[20] = {
    "HAL_XPU2_BUS_F_ERROR_AC",     "HAL_XPU2_BUS_F_ERROR_DCD",          "HAL_XPU2_BUS_F_ASHARED",
    "HAL_XPU2_BUS_F_AINNERSHARED", "HAL_XPU2_BUS_F_APRIV",              "HAL_XPU2_BUS_F_APROTNS",
    "HAL_XPU2_BUS_F_AINST",        "HAL_XPU2_BUS_F_AWRITE",             "HAL_XPU2_BUS_F_AOOO",
    "HAL_XPU2_BUS_F_AFULL",        "HAL_XPU2_BUS_F_ABURST",             "HAL_XPU2_BUS_F_BURSTLEN",
    "HAL_XPU2_BUS_F_ARDALLOCATE",  "HAL_XPU2_BUS_F_AEXCLUSIVE",         "HAL_XPU2_BUS_F_ARDBEADNDXEN",
    "HAL_XPU2_BUS_F_TORKSELFAUTH", "HAL_XPU2_BUS_F_SAVERESTORE_IN_PROG", "HAL_XPU2_BUS_F_MSA_RG_MATCH",
    "HAL_XPU2_BUS_F_SECURE_RG_MATCH", "HAL_XPU2_BUS_F_NONSECURE_RG_MATCH"};

// With 0, violations are fatal. A non-zero value leaves them logged, and also skips the clock and
// power step in the handler.
uint32_t xerr_g_violation_mode = 0;
// Counts benign errors too. It is raised before the dump, so the first error after a reset is
// printed as number 1.
uint32_t xerr_g_error_count = 0;
constexpr uint32_t kXerrDumpSwitch = 1;

// Scans the whole static table, because a unit may have more than one row there. The dump leaves
// out the partitions for which this returns true.
bool xerr_is_static_msa(uint32_t id, uint32_t n) {
  const zazez_xpu_static *t = nullptr;
  uint32_t count = 0;
  zazez_xpu_static_table(&t, &count);
  for (uint32_t i = 0; i < count; ++i) {
    if (t[i].xpu_id != id || t[i].entries == nullptr) continue;
    const auto *parts = static_cast<const zazez_xpu_partition *>(t[i].entries);
    for (uint32_t k = 0; k < t[i].count; ++k) {
      if (parts[k].rg.index == n && (parts[k].rg.flags & XPU_RF_MSA) != 0) return true;
    }
  }
  return false;
}

void xerr_dump(uint32_t id, const zazez_xpu2_info &info, const zazez_xpu2_error &e) {
  zazez_log(5, "xpu:>>> [%u] XPU error dump, XPU id %u (%s)<<<", xerr_g_error_count, id,
            info.name != nullptr ? info.name : "");
  zazez_log(5, " xpu: uErrorFlags: %08x", e.uErrorFlags);
  for (uint32_t b = 0; b < 3; ++b) {
    if (((e.uErrorFlags >> b) & 1) != 0) zazez_log(5, "xpu:  %s", kXerrErrorNames[b]);
  }
  zazez_log(5, " uBusFlags: %08x", e.uBusFlags);
  for (uint32_t b = 0; b < 20; ++b) {
    if (((e.uBusFlags >> b) & 1) != 0) zazez_log(5, "xpu:  %s", kXerrBusNames[b]);
  }
  zazez_log(5, " xpu: uPhysicalAddress: %08x", e.uPhysicalAddress);
  zazez_log(5, " xpu: uMasterId: %08x, uAVMID   : %08x", e.uMasterId, e.uAVMID);
  zazez_log(5, " xpu: uATID    : %08x, uABID    : %08x", e.uATID, e.uABID);
  zazez_log(5, " xpu: uAPID    : %08x, uALen    : %08x", e.uAPID, e.uALen);
  zazez_log(5, " xpu: uASize   : %08x, uAPReqPriority   : %08x", e.uASize, e.uAPReqPriority);
  zazez_log(5, " xpu: uAMemType: %08x", e.uAMemType);
  if (info.type != 2) return;
  for (uint32_t n = 0; n < info.group_count; ++n) {
    if (xerr_is_static_msa(id, n)) continue;
    zazez_xpu2_rg_cfg p{};
    zazez_xpu2_get_partition_nolock(id, n, &p);
    zazez_log(5, " xpu: Prt: %d: Start: 0x%x, End: 0x%x, Perm0: 0x%x, Perm1: 0x%x, Cfg: 0x%x",
              static_cast<int>(n), p.start_lo, p.end_lo, p.perm.w[2], p.perm.w[3], p.mode);
  }
}

}  // namespace

uint32_t zazez_xpu_violation_mode() { return xerr_g_violation_mode; }
uint32_t zazez_xpu_error_count() { return xerr_g_error_count; }

// Works from the error record still held by the unit, so it must run before that error is cleared.
// Units of a type other than 2 give 0.
int32_t zazez_xpu_partition_overlap(uint32_t id, uint32_t block) {
  zazez_xpu2_info info{};
  zazez_xpu2_get_config_nolock(id, &info);
  if (zazez_xpu2_error_pending_nolock(id, block) != 1 || info.type != 2) return 0;
  zazez_xpu2_error e{};
  zazez_xpu2_get_error_nolock(id, block, &e);
  // Bits 17 to 19 tell which kinds of region group matched. One match or none is normal; two or
  // more mean overlap. For example, uBusFlags 0x60000 gives 3 and returns 1, while 0x20000 gives 1
  // and returns 0.
  const uint32_t matches = (e.uBusFlags >> 17) & 7;
  if (matches == 0 || matches == 1 || matches == 2 || matches == 4) return 0;
  zazez_log(3, "Overlapping in MPU = %s", info.name != nullptr ? info.name : "");
  return 1;
}

// Returns true when a bit other than 5 and 23 is set, which makes the handler enable power domain
// 2. For a summary of 0x800000 it enables the SMMU clock instead and returns false.
bool zazez_xpu_err_clock_on(uint32_t summary) {
  if ((summary & ~((1u << 5) | (1u << 23))) != 0) return true;
  if ((summary & (1u << 23)) != 0) {
    uint64_t clk = 0;
    if (Clock_GetClockId("gcc_smmu_xpu_clk", &clk) == 0 && clk != 0 && Clock_EnableClock(clk) != 0) {
      zazez_log(3, "(%x)", 0x07000143u);
    }
  }
  return false;
}

// This check has a side effect: for unit 109 it switches the SMMU clock off, so call it once per
// error and only after the unit's registers have been used.
bool zazez_xpu_err_benign(uint32_t id, const zazez_xpu2_error *rec) {
  if (rec == nullptr) return false;
  if (id == 109) {
    uint64_t clk = 0;
    if (Clock_GetClockId("gcc_smmu_xpu_clk", &clk) == 0 && clk != 0) Clock_DisableClock(clk);
    return true;
  }
  // For units 3 and 4 only a read that matched an MSA region is benign: flags 0x20000 pass,
  // 0x20080 is a write and does not.
  return (id == 3 || id == 4) && (rec->uBusFlags & kXerrBusMsaMatch) != 0 && (rec->uBusFlags & kXerrBusWrite) == 0;
}

int32_t zazez_xpu_error_handler(const uint32_t *context, uint8_t *out) {
  uint32_t block = 0;
  if (context == nullptr) {
    // With no context the secure block is looked at first, so the non-secure one is handled only
    // when the secure summary is empty. If both are empty, *out is left unwritten.
    if ((zazez_port_mmio_read32(kXerrSummarySec) & kXerrSummaryMask) != 0) {
      block = 0;
    } else if ((zazez_port_mmio_read32(kXerrSummaryNs) & kXerrSummaryMask) != 0) {
      block = 1;
    } else {
      return 0;
    }
  } else {
    block = *context;
  }
  zazez_log(5, "xpu: ISR begin");
  uint32_t summary = 0;
  if (block == 1) {
    zazez_log(3, "XPU ERROR: Non Sec!!");
    summary = zazez_port_mmio_read32(kXerrSummaryNs) & kXerrSummaryMask;
  } else if (block == 0) {
    zazez_log(3, "XPU ERROR: Sec!!");
    summary = zazez_port_mmio_read32(kXerrSummarySec) & kXerrSummaryMask;
  } else {
    zazez_log(3, "XPU ERROR: Invalid!!");
    block = 0;
  }
  if (xerr_g_violation_mode == 0 && zazez_xpu_err_clock_on(summary)) Clock_EnablePowerDomain(2);
  zazez_log(3, "XPU INTR 0:1 >> %08x:%08x", summary, 0u);
  uint8_t bits = 0;
  int32_t overlap = 0;
  for (uint32_t b = 0; b < 32; ++b) {
    if (((summary >> b) & 1) == 0) continue;
    for (const xerr_map &m : zazez_xpu_summary_map) {
      if (m.bit != b || m.id == ZAZEZ_XPU_NONE) continue;
      const int32_t ov = zazez_xpu_partition_overlap(m.id, block);
      zazez_xpu2_info info{};
      zazez_xpu2_get_config_nolock(m.id, &info);
      // Starts as a violation, so a unit named in the summary but holding no pending error is not
      // taken for benign.
      uint8_t cls = 2;
      if (zazez_xpu2_error_pending_nolock(m.id, block) == 1) {
        ++xerr_g_error_count;
        zazez_xpu2_error e{};
        // The record is copied out before the clear, since both the dump and the benign check need
        // its contents.
        zazez_xpu2_get_error_nolock(m.id, block, &e);
        if (kXerrDumpSwitch != 0) xerr_dump(m.id, info, e);
        zazez_xpu2_clear_error_nolock(m.id, block);
        cls = zazez_xpu_err_benign(m.id, &e) ? 1 : 2;
      } else if (kXerrDumpSwitch != 0) {
        zazez_log(3, "XPU ERROR: XPU %s reported no error!!",
                  info.type != ZAZEZ_XPU_INVALID && info.name != nullptr ? info.name : "");
      }
      // Classes are ORed over the units: 1 means all were benign, 2 or 3 that at least one was
      // not.
      bits = static_cast<uint8_t>(bits | cls);
      overlap = ov;
    }
  }
  if (out != nullptr) *out = bits;
  return overlap;
}

uint64_t zazez_xpu_isr(uint64_t context) {
  // A failed lock is only logged; the error is still handled.
  if (zazez_ac_log_lock() != 0) zazez_log(3, "ERROR:ACLogLock Failed");
  uint8_t bits = 0;
  const int32_t overlap = zazez_xpu_error_handler(reinterpret_cast<const uint32_t *>(context), &bits);
  if (zazez_ac_log_unlock() != 0) zazez_log(3, "ERROR:ACLogLock Failed");
  // An overlap enters this branch even in a logging-only mode.
  if (overlap == 1 || xerr_g_violation_mode == 0) {
    if (overlap == 1) zazez_log(3, "ERROR:MPU Partition overlapping found!");
    // Only a result of exactly 1 avoids the fatal error; 0, where no unit was examined, does not.
    if (bits != 1) zazez_err_fatal(kXerrFatalXpuViolation);
  }
  return context;
}

// The kernel registers this handler for the secure and non-secure summary
// interrupts.
uint64_t zazez_xpu_fault_isr(uint64_t context) { return zazez_xpu_isr(context); }

// Handles errors without ever being fatal. They are still counted and cleared, so the interrupt
// handler will not find them pending afterwards.
int32_t zazez_xpu_log_violations() {
  (void)zazez_xpu_error_handler(nullptr, nullptr);
  return 0;
}

int32_t zazez_smc_mp_set_mode(uint64_t mode, uint64_t, zazez_smc_result *res) {
  // Making violations non-fatal is built in; mode 2 only asks.
  if (mode != 2) {
    // Mode 0 is always accepted, mode 1 only when debug is allowed. A refused call returns before
    // the response is written.
    if (mode > 2 || (mode == 1 && !zazez_is_debug_allowed())) return -16;
    xerr_g_violation_mode = static_cast<uint32_t>(mode);
  }
  if (res != nullptr) {
    res->word[0] = xerr_g_violation_mode;
    res->word[1] = 0;
    res->word[2] = 0;
  }
  return 0;
}

void zazez_xpu_err_reset() {
  xerr_g_violation_mode = 0;
  xerr_g_error_count = 0;
}
