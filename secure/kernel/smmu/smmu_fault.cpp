// SMMU fault interrupts and fault-register dumps.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/port/port.h"
#include "secure/kernel/smmu/smmu.h"
#include "secure/kernel/smmu/smmu_hal.h"

namespace {

// 1: log and clear faults; 0: a fault stops the system (SMMU_FAULT).
uint32_t g_smmu_fault_policy = 1;
// Reason code both interrupt handlers hand to zazez_err_fatal when the policy is 0.
constexpr uint32_t kSmmuFaultReason = 10;

// The kernel log has no field widths: the fault lines, whose texts carry
// zero-padded values, are formatted here and logged as text.
void smmu_fault_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 96-byte stack buffer, so a longer line is cut, not overrun. The finished text is
// logged through "%s" so that a percent sign in it is not read as a conversion again.
void smmu_fault_line(const char *format, ...) {
  char line[96];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof(line), format, ap);
  va_end(ap);
  zazez_log(5, "%s", line);
}

const char *smmu_fault_name(uint32_t smmu) { return smmu == SMMU_APPS ? "APP" : "GPU"; }

// Decides whether a bank's status counts as a fault. A stage-2-only bank (type 0) whose status is
// exactly 0x200 does not: type 0 with 0x200 gives false, type 0 with 0x202 gives true, and type 1
// with 0x200 gives true. The arguments index the bank table unchecked, so callers bound them
// first.
bool smmu_fault_bank_faulted(uint32_t smmu, uint32_t bank, uint32_t fsr) {
  if (fsr == 0) return false;
  const smmu_bank_config &b = zazez_smmu_config_of(smmu).banks[bank];
  return !(b.type == 0 && fsr == 0x200);
}

// The six global fault registers of one side, logged under a title.
void smmu_fault_log_global(uint32_t base, uint32_t side, const char *prefix, uint32_t smmu) {
  const bool ns = side != 0;
  const uint32_t o = ns ? SMMU_NS : 0;
  // The caller has the SMMU clocks on. All six values are taken before the first line is logged,
  // and nothing is cleared here.
  const uint32_t fsr = HAL_smmu_Read(base, o + SMMU_sGFSR);
  const uint32_t far0 = HAL_smmu_Read(base, o + SMMU_sGFAR0);
  const uint32_t far1 = HAL_smmu_Read(base, o + SMMU_sGFAR1);
  const uint32_t syn0 = HAL_smmu_Read(base, o + SMMU_sGFSYNR0);
  const uint32_t syn1 = HAL_smmu_Read(base, o + SMMU_sGFSYNR1);
  const uint32_t syn2 = HAL_smmu_Read(base, o + SMMU_sGFSYNR2);
  if (ns) {
    smmu_fault_line("%s %s NonSec Global Fault:", prefix, smmu_fault_name(smmu));
    smmu_fault_line(" NSGFSR=0x%08x", fsr);
    smmu_fault_line(" NSGFAR0=0x%08x", far0);
    smmu_fault_line(" NSGFAR1=0x%08x", far1);
    smmu_fault_line(" NSGFSYNR0=0x%08x", syn0);
    smmu_fault_line(" NSGFSYNR1=0x%08x", syn1);
    smmu_fault_line(" NSGFSYNR2=0x%08x", syn2);
  } else {
    smmu_fault_line("%s %s Sec Global Fault:", prefix, smmu_fault_name(smmu));
    smmu_fault_line(" sGFSR=0x%08x", fsr);
    smmu_fault_line(" sGFAR0=0x%08x", far0);
    smmu_fault_line(" sGFAR1=0x%08x", far1);
    smmu_fault_line(" sGFSYNR0=0x%08x", syn0);
    smmu_fault_line(" sGFSYNR1=0x%08x", syn1);
    smmu_fault_line(" sGFSYNR2=0x%08x", syn2);
  }
}

// Reads and logs one bank's fault state without changing it; clearing is left to the caller, which
// must also have the clocks on.
void smmu_fault_log_cb(uint32_t base, uint32_t bank, const char *prefix, uint32_t smmu) {
  const uint32_t fsr = HAL_smmu_CbRead(base, bank, SMMU_CB_FSR);
  const uint32_t far0 = HAL_smmu_CbRead(base, bank, SMMU_CB_FAR0);
  const uint32_t far1 = HAL_smmu_CbRead(base, bank, SMMU_CB_FAR1);
  const uint32_t syn0 = HAL_smmu_CbRead(base, bank, SMMU_CB_FSYNR0);
  const uint32_t syn1 = HAL_smmu_CbRead(base, bank, SMMU_CB_FSYNR1);
  const uint64_t ipafar = HAL_smmu_CbRead64(base, bank, SMMU_CB_IPAFAR);
  // This register belongs to the global space and is indexed by bank, so it is read from the SMMU
  // base and not through the bank's own page.
  const uint32_t frsynra = HAL_smmu_ReadIdx(base, SMMU_CBFRSYNRA, bank);
  smmu_fault_line("%s %s CB%d Fault:", prefix, smmu_fault_name(smmu), static_cast<int>(bank));
  smmu_fault_line(" FSR=0x%08x", fsr);
  smmu_fault_line(" FAR0=0x%08x", far0);
  smmu_fault_line(" FAR1=0x%08x", far1);
  // The 64-bit address is printed as two zero-padded halves: 0x123456789 appears as
  // 0x0000000123456789.
  smmu_fault_line(" IPAFAR=0x%08x%08x", static_cast<uint32_t>(ipafar >> 32), static_cast<uint32_t>(ipafar));
  smmu_fault_line(" FSYNR0=0x%08x", syn0);
  smmu_fault_line(" FSYNR1=0x%08x", syn1);
  smmu_fault_line(" CBFRSYNRA%d=0x%08x", static_cast<int>(bank), frsynra);
}

// Looser than the check in the global interrupt handler: index 1 also passes on a chip that counts
// one SMMU, provided its tcu_clocks is 1. Index 2 and above is refused on every chip.
bool smmu_fault_index_ok(uint32_t smmu) {
  const smmu_chip_params &chip = zazez_smmu_chip();
  if (smmu > 1) return false;
  if (smmu < chip.smmu_count) return true;
  return smmu == 1 && chip.tcu_clocks == 1;
}

}  // namespace

// Handles a global fault interrupt. The context carries the SMMU index above bit 16 and the side
// in the low 16 bits: 0x10001 means SMMU 1, non-secure side. Every path returns the context
// unchanged, so errors show up only in the log.
uint64_t zazez_smmu_global_isr(uint64_t context) {
  const uint32_t smmu = static_cast<uint32_t>(context >> 16);
  const uint32_t side = static_cast<uint32_t>(context & 0xFFFF);
  if (smmu >= zazez_smmu_chip().smmu_count || smmu > 1) {
    zazez_log(3, "(%x)", SMMU_LOG_GLB_INVALID_DEV);
    return context;
  }
  if (side >= 2) {
    zazez_log(3, "(%x)", SMMU_LOG_GLB_INVALID_NS);
    return context;
  }
  if (zazez_smmu_clocks_on(smmu) != 0) {
    zazez_log(3, "(%x)", SMMU_LOG_GLB_CLK);
    return context;
  }
  const uint32_t base = zazez_smmu_base(smmu);
  const uint32_t o = side != 0 ? SMMU_NS : 0;
  if (HAL_smmu_Read(base, o + SMMU_sGFSR) != 0) {
    smmu_fault_log_global(base, side, "SMMU:>>", smmu);
    // The fatal stop comes after the log and before the clearing, so the registers still hold the
    // fault when the system stops.
    if (g_smmu_fault_policy == 0) zazez_err_fatal(kSmmuFaultReason);
    // Zero goes to the restore register because the status register itself clears the bits written
    // as 1; a zero written there would leave the fault pending. The address and syndrome registers
    // are then zeroed so that a later dump does not show old values.
    for (uint32_t reg : {SMMU_sGFSRRESTORE, SMMU_sGFAR0, SMMU_sGFAR1, SMMU_sGFSYNR0, SMMU_sGFSYNR1,
                         SMMU_sGFSYNR2}) {
      HAL_smmu_Write(base, o + reg, 0);
    }
  }
  if (zazez_smmu_clocks_off(smmu) != 0) zazez_log(3, "(%x)", SMMU_LOG_GLB_CLK);
  return context;
}

// Handles a context bank interrupt. The context is packed as for the global handler, with the bank
// in the low 16 bits: 0x10003 is bank 3 of SMMU 1.
uint64_t zazez_smmu_cb_isr(uint64_t context) {
  const uint32_t smmu = static_cast<uint32_t>(context >> 16);
  const uint32_t bank = static_cast<uint32_t>(context & 0xFFFF);
  // A context naming no SMMU or bank touches no register.
  if (smmu > 1 || bank >= 32) return context;
  if (zazez_smmu_clocks_on(smmu) != 0) {
    zazez_log(3, "(%x)", SMMU_LOG_CB_CLK_ON);
    return context;
  }
  const uint32_t base = zazez_smmu_base(smmu);
  const uint32_t fsr = HAL_smmu_CbRead(base, bank, SMMU_CB_FSR);
  // A status that is dismissed here is neither logged nor cleared.
  if (smmu_fault_bank_faulted(smmu, bank, fsr)) {
    smmu_fault_log_cb(base, bank, "SMMU:>>", smmu);
    if (g_smmu_fault_policy == 0) zazez_err_fatal(kSmmuFaultReason);
    HAL_smmu_CbWrite(base, bank, SMMU_CB_FSRRESTORE, 0);
    HAL_smmu_WriteIdx(base, SMMU_CBFRSYNRA, bank, 0);
    for (uint32_t reg : {SMMU_CB_FAR0, SMMU_CB_FAR1, SMMU_CB_FSYNR0, SMMU_CB_FSYNR1}) {
      HAL_smmu_CbWrite(base, bank, reg, 0);
    }
    HAL_smmu_CbWrite64(base, bank, SMMU_CB_IPAFAR, 0);
  }
  if (zazez_smmu_clocks_off(smmu) != 0) zazez_log(3, "(%x)", SMMU_LOG_CB_CLK_OFF);
  return context;
}

// Copies fault registers into the caller's buffer as a size word followed by address and value
// pairs, logs a standing fault, then clears the status. The buffer, its size and the indexes are
// checked before the clocks are touched, so those refusals need no clean-up.
uint32_t zazez_smmu_dump_fault_regs(uint32_t smmu, uint32_t bank, void *buffer, uint32_t size) {
  if (buffer == nullptr) return SMMU_E_NO_BUFFER;
  const bool global = bank == SMMU_DUMP_GLOBAL;
  if (size < (global ? SMMU_GLOBAL_DUMP_SIZE : SMMU_CB_DUMP_SIZE)) return SMMU_E_SMALL;
  if (!smmu_fault_index_ok(smmu) || (!global && bank >= 32)) return SMMU_E_ARG;
  const uint32_t on = zazez_smmu_clocks_on(smmu);
  if (on != 0) return on;
  const uint32_t base = zazez_smmu_base(smmu);
  uint32_t words[37] = {};
  if (global) {
    static constexpr uint32_t kRegs[12] = {SMMU_sGFAR0,          SMMU_sGFAR1,          SMMU_sGFSR,
                                           SMMU_sGFSYNR0,        SMMU_sGFSYNR1,        SMMU_sGFSYNR2,
                                           SMMU_NS + SMMU_sGFAR0, SMMU_NS + SMMU_sGFAR1, SMMU_NS + SMMU_sGFSR,
                                           SMMU_NS + SMMU_sGFSYNR0, SMMU_NS + SMMU_sGFSYNR1,
                                           SMMU_NS + SMMU_sGFSYNR2};
    words[0] = SMMU_GLOBAL_DUMP_SIZE;
    // Pair i sits at words 1 + 2i and 2 + 2i, so the last one (i = 11) fills words 23 and 24.
    for (uint32_t i = 0; i < 12; ++i) {
      words[1 + 2 * i] = base + kRegs[i];
      words[2 + 2 * i] = HAL_smmu_Read(base, kRegs[i]);
    }
    std::memset(buffer, 0, SMMU_GLOBAL_DUMP_SIZE);
    std::memcpy(buffer, words, SMMU_GLOBAL_DUMP_SIZE);
    if (HAL_smmu_Read(base, SMMU_sGFSR) != 0) smmu_fault_log_global(base, 0, "SMMU:>>>", smmu);
    if (HAL_smmu_Read(base, SMMU_NS + SMMU_sGFSR) != 0) smmu_fault_log_global(base, 1, "SMMU:>>>", smmu);
    // Both sides are cleared whether or not they had a fault, but only after logging, which reads
    // the registers again. Address and syndrome registers keep their values here.
    HAL_smmu_Write(base, SMMU_sGFSRRESTORE, 0);
    HAL_smmu_Write(base, SMMU_NS + SMMU_sGFSRRESTORE, 0);
  } else {
    // SMMU_CB_FSR must stay first: the fault check below takes the status from words[2]. The
    // 64-bit registers are listed as two 32-bit halves.
    static constexpr uint32_t kRegs[15] = {SMMU_CB_FSR,        SMMU_CB_FAR0,        SMMU_CB_FAR1,
                                           SMMU_CB_PAR,        SMMU_CB_PAR + 4,     SMMU_CB_FSYNR0,
                                           SMMU_CB_FSYNR1,     SMMU_CB_TTBR0,       SMMU_CB_TTBR0 + 4,
                                           SMMU_CB_TTBR1,      SMMU_CB_TTBR1 + 4,   SMMU_CB_TTBCR,
                                           SMMU_CB_SCTLR,      SMMU_CB_ACTLR,       SMMU_CB_MAIR0};
    // The bank address is worked out once and used as the base for the reads below, which saves
    // finding it again for each register.
    const uint32_t cb = HAL_smmu_CbBase(base, bank);
    words[0] = SMMU_CB_DUMP_SIZE;
    for (uint32_t i = 0; i < 15; ++i) {
      words[1 + 2 * i] = cb + kRegs[i];
      words[2 + 2 * i] = HAL_smmu_Read(cb, kRegs[i]);
    }
    // The loop ends at word 30 (i = 14), so the three remaining pairs are placed by hand in words
    // 31 to 36.
    words[31] = cb + SMMU_CB_MAIR1;
    words[32] = HAL_smmu_Read(cb, SMMU_CB_MAIR1);
    words[33] = base + SMMU_CBAR + 4 * bank;
    words[34] = HAL_smmu_ReadIdx(base, SMMU_CBAR, bank);
    words[35] = base + SMMU_CBFRSYNRA + 4 * bank;
    words[36] = HAL_smmu_ReadIdx(base, SMMU_CBFRSYNRA, bank);
    std::memset(buffer, 0, SMMU_CB_DUMP_SIZE);
    std::memcpy(buffer, words, SMMU_CB_DUMP_SIZE);
    if (smmu_fault_bank_faulted(smmu, bank, words[2])) smmu_fault_log_cb(base, bank, "SMMU:>>>", smmu);
    HAL_smmu_CbWrite(base, bank, SMMU_CB_FSRRESTORE, 0);
  }
  // A failure to switch the clocks off becomes the result even though the buffer is already
  // filled.
  return zazez_smmu_clocks_off(smmu);
}

// Drops a bank's fault status without logging it. Bad indexes and clock failures are ignored
// silently, so callers may pass an unchecked bank.
void zazez_smmu_clear_cb_fault(uint32_t smmu, uint32_t bank) {
  if (smmu > 1 || bank >= 32) return;
  if (zazez_smmu_clocks_on(smmu) != 0) return;
  HAL_smmu_CbWrite(zazez_smmu_base(smmu), bank, SMMU_CB_FSRRESTORE, 0);
  zazez_smmu_clocks_off(smmu);
}

int32_t zazez_smc_smmu_dump_fault_regs(uint64_t smmu_id, uint64_t bank, uint64_t buffer, uint64_t size,
                                       zazez_smc_result *) {
  if (buffer == 0) return -18;
  uint32_t smmu = 0;
  if (!zazez_smmu_index_of_id(smmu_id, &smmu)) return -16;
  // A bank above 32 bits is replaced, not truncated: 0x100000003 would otherwise become bank 3.
  const uint32_t b = bank > 0xFFFFFFFFull ? 0xFFFFFFFEu : static_cast<uint32_t>(bank);
  if (!zazez_is_dump_allowed()) {
    // When dumps are not allowed the bank's fault is still cleared, but no register content
    // reaches the caller.
    zazez_smmu_clear_cb_fault(smmu, b);
    return -4;
  }
  if (!zazez_is_ns_range(buffer, size)) return -18;
  // The size saturates for the same reason: 0x100000010 cut to 32 bits would look like a 16-byte
  // buffer.
  const uint32_t sz = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
  void *p = zazez_port_phys_ptr(buffer, sz < SMMU_CB_DUMP_SIZE ? sz : SMMU_CB_DUMP_SIZE);
  if (p == nullptr) return -18;
  zazez_dcache_inval_region(buffer, size);
  const uint32_t rc = zazez_smmu_dump_fault_regs(smmu, b, p, sz);
  // Writes the copied words back to memory for a reader that does not go through this cache. It
  // also runs when the dump was refused.
  zazez_dcache_flush_region(buffer, size);
  return static_cast<int32_t>(rc);
}

uint32_t zazez_smmu_log_faults() { return 0; }
