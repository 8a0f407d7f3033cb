// Bus error handling: set-up and interrupt handlers of the AHB timeout,
// NoC and BIMC error sources.
#include "secure/kernel/drivers/buserr/buserr.h"

#include <cstring>

#include "secure/kernel/core/interrupt.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/drivers/buses/ac_log.h"
#include "secure/kernel/drivers/clk/clock.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr uint32_t kFatalAhbTimeout = 3;
constexpr uint32_t kFatalNocError = 6;
constexpr uint32_t kFatalBimcError = 7;
// ABTimeout_Init compares aux_reg with this value and leaves the auxiliary register alone when
// they match.
constexpr uint64_t kBerrNoReg = 0x7FFFFFFF;
constexpr uint32_t kAbtHwVersion = 0x10000000;

uint32_t berr_rd(uint64_t pa) { return zazez_port_mmio_read32(pa); }
void berr_wr(uint64_t pa, uint32_t v) { zazez_port_mmio_write32(pa, v); }

// A property record: its address, its length and whether it came from the
// separately loaded configuration image (whose pointers are physical
// addresses written by the boot chain, not kernel data).
struct berr_record {
  const uint8_t *data;
  uint32_t length;
  bool from_image;
};

// Finds a property and hands back its address and length. With oem set, the lookup by directory 3
// comes first and the plain lookup by name is the fallback; from_image records which one succeeded
// and later decides how pointers inside the record are treated. A missing handle, a zero value or
// a zero length gives false with data and length left unset.
bool berr_read_prop(const char *device, const char *prop, const char *tag, bool oem, berr_record *out) {
  DALPropHandle h{};
  out->from_image = oem && DAL_GetPropHandleByNameInDir(device, &h, 3) == 0;
  if (!out->from_image && DAL_GetPropHandleByName(device, &h) != 0) {
    zazez_log(3, "%s: Can't get DAL property handle.", tag);
    return false;
  }
  DALPropValue v{};
  if (DAL_GetPropValue(&h, prop, 0, &v) != 0 || v.value == 0) {
    zazez_log(3, "%s: Can't get DAL property value", tag);
    return false;
  }
  if (v.length == 0) {
    zazez_log(3, "%s: Invalid property data length", tag);
    return false;
  }
  out->data = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(v.value));
  out->length = v.length;
  return true;
}

// A built-in record of type T: the record must hold a whole T.
template <typename T>
const T *berr_builtin(const char *device, const char *prop, const char *tag) {
  // With oem false the record is marked as not from the image. The length test comes before the
  // cast because callers read a whole T through the result; a longer record is accepted.
  berr_record r{};
  if (!berr_read_prop(device, prop, tag, false, &r)) return nullptr;
  if (r.length < sizeof(T)) {
    zazez_log(3, "%s: Invalid property data length", tag);
    return nullptr;
  }
  return reinterpret_cast<const T *>(r.data);
}

// The OEM entry table whose pointer sits at `at` in the record; `count`
// entries must be there. An image-supplied pointer must name backed memory.
const BusErr_OemEntry *berr_oem_table(const berr_record &r, uint32_t at, uint32_t count) {
  // The eight pointer bytes must lie inside the record: a table pointer at 0x28 needs a record of
  // at least 48 bytes.
  if (r.length < at + 8) return nullptr;
  uint64_t addr = 0;
  // Copied bytewise because the record address carries no alignment promise for a 64-bit load.
  std::memcpy(&addr, r.data + at, 8);
  if (addr == 0) return nullptr;
  // A built-in address is used as it stands, so count is not looked at here and the table itself
  // must be long enough.
  if (!r.from_image) return reinterpret_cast<const BusErr_OemEntry *>(static_cast<uintptr_t>(addr));
  // The 64-bit product gives the bytes to be covered: 2 entries ask for 32 bytes. A count of 0
  // still asks for one entry, so the requested size is never zero.
  return static_cast<const BusErr_OemEntry *>(
      zazez_port_phys_ptr(addr, uint64_t{count == 0 ? 1u : count} * sizeof(BusErr_OemEntry)));
}

// State read at set-up and used by the handlers.
struct berr_state {
  const ABT_PropData *abt;
  const BusErr_OemEntry *abt_oem;
  const NOC_PropData *noc;
  const BusErr_OemEntry *noc_oem;
  // Chosen once from the revision of the first NoC and applied to all of them; it decides register
  // offsets and the enable and clear bits.
  bool noc_map_b;
  const BIMC_PropData *bimc;
  // Same order as the OEM record: global, default slave, DDR channel. Entry i of a table belongs
  // to source i of the matching built-in array.
  const BusErr_OemEntry *bimc_oem[3];
};
// Zeroed at start and by buserr_reset. A null abt, noc or bimc makes the matching handler return
// without touching its error registers, so each set-up function puts the pointer back to null when
// its OEM record is missing.
berr_state g_berr{};

// ---- NoC register maps -------------------------------------------------------------

constexpr uint32_t kNocMapA[] = {0x0107F300, 0x010F9000};
// Entries end in 00 because the caller clears the low byte of the revision before the lookup; a
// new entry must do the same or it can never match.
constexpr uint32_t kNocMapB[] = {0x00033500, 0x00049C00, 0x00091F00, 0x0009A600, 0x000C2400, 0x000E0C00,
                                 0x0010D500, 0x0010FD00, 0x0016E300, 0x00183C00, 0x00197B00, 0x001DBB00,
                                 0x00322300, 0x0036CC00, 0x0113D100, 0x01150900, 0x011EF300, 0x01222B00};

// 0 map A, 1 map B, -1 unknown.
int berr_noc_map(uint32_t rev) {
  for (uint32_t r : kNocMapA) {
    if (r == rev) return 0;
  }
  for (uint32_t r : kNocMapB) {
    if (r == rev) return 1;
  }
  return -1;
}

// Map A: control +0x08, error status +0x0C, ERRLOG0-5 at +0x10.
// Map B: fault enable +0x08, error valid +0x0C, error clear +0x10,
// ERRLOG0-6 at +0x14.
uint64_t berr_errlog(const NOC_Info &n, uint32_t i) { return n.base + (g_berr.noc_map_b ? 0x14 : 0x10) + 4ull * i; }

bool berr_noc_error_held(const NOC_Info &n) {
  // Map A has no error-valid register: its error status tells a held error.
  return berr_rd(n.base + 0x0C) != 0;
}

// ---- BIMC ----------------------------------------------------------------------------

uint64_t berr_bimc_reg(const BIMC_Source &s, uint16_t off) { return uint64_t{s.base} + off; }

}  // namespace

// ---- Property records ---------------------------------------------------------------

const ABT_PropData *ABTimeout_GetPropData() {
  // Null unless the record is long enough and has both its slave array and platform. The bound of
  // two status words also matches the two-element arrays in ABTimeout_Init and ABTimeout_Isr.
  const ABT_PropData *p = berr_builtin<ABT_PropData>("/dev/ABTimeout", "ABT_Propdata", "ABTimeout");
  // The handler indexes one or two status words.
  if (p == nullptr || p->platform == nullptr || p->slaves == nullptr || p->platform->status_words == 0 ||
      p->platform->status_words > 2) {
    return nullptr;
  }
  return p;
}

const BusErr_OemEntry *ABTimeout_GetOemPropData() {
  berr_record r{};
  // During set-up g_berr.abt is already filled in, so the table is sized from the very record in
  // use; called on its own, the function reads the built-in record first.
  const ABT_PropData *abt = g_berr.abt != nullptr ? g_berr.abt : ABTimeout_GetPropData();
  if (abt == nullptr || !berr_read_prop("/dev/ABTimeoutOEM", "ABT_Propdata_oem", "ABTimeout", true, &r)) {
    return nullptr;
  }
  return berr_oem_table(r, 8, abt->slave_count);
}

const NOC_PropData *NOCError_GetPropData() {
  const NOC_PropData *p = berr_builtin<NOC_PropData>("/dev/NOCError", "NOCError_Propdata", "NOCError");
  // A count of 0 is refused because NOCError_Init reads the revision through nocs[0].
  if (p == nullptr || p->nocs == nullptr || p->count == 0) return nullptr;
  return p;
}

const BusErr_OemEntry *NOCError_GetOemPropData() {
  berr_record r{};
  const NOC_PropData *noc = g_berr.noc != nullptr ? g_berr.noc : NOCError_GetPropData();
  if (noc == nullptr || !berr_read_prop("/dev/NOCErrorOEM", "NOCError_Propdata_oem", "NOCError", true, &r)) {
    return nullptr;
  }
  return berr_oem_table(r, 8, noc->count);
}

const BIMC_PropData *BIMCError_GetPropData() {
  // Only the record length is checked here; BIMCError_Init tests the source arrays and the
  // interrupt number.
  return berr_builtin<BIMC_PropData>("/dev/BIMCError", "BIMCError_Propdata", "BIMCError");
}

bool BIMCError_GetOemPropData(const BusErr_OemEntry *out[3]) {
  berr_record r{};
  const BIMC_PropData *bimc = g_berr.bimc != nullptr ? g_berr.bimc : BIMCError_GetPropData();
  if (bimc == nullptr || !berr_read_prop("/dev/BIMCErrorOEM", "BIMCError_Propdata_oem", "BIMCError", true, &r)) {
    return false;
  }
  // True only means that the record was found. Each table may still be null, for instance when the
  // record is too short for the pointer at 0x28, so the caller must test all three. On false, out
  // is not written.
  out[0] = berr_oem_table(r, 0x08, bimc->n_global);
  out[1] = berr_oem_table(r, 0x18, bimc->n_dslave);
  out[2] = berr_oem_table(r, 0x28, bimc->n_ddr);
  return true;
}

// ---- AHB bus timeout ----------------------------------------------------------------

int32_t ABTimeout_Init() {
  // Entry point for all three error sources, since the NoC and BIMC set-up is reached from here.
  // The result is 0 on every return, so a missing record can't be told from success. The built-in
  // record is published in g_berr before the OEM read, which takes its slave count from there.
  const ABT_PropData *abt = ABTimeout_GetPropData();
  if (abt == nullptr) return 0;
  g_berr.abt = abt;
  const BusErr_OemEntry *oem = ABTimeout_GetOemPropData();
  if (oem == nullptr) {
    g_berr.abt = nullptr;
    return 0;
  }
  g_berr.abt_oem = oem;
  const ABT_PlatformInfo &pf = *abt->platform;
  const uint32_t words = pf.status_words;
  // All timeout interrupts are masked first, so none is enabled while the slaves are being
  // programmed; the final words go in after the loop.
  for (uint32_t k = 0; k < words; ++k) berr_wr(pf.enable_regs[k], 0);
  // With bit 0 clear, the auxiliary bits are taken back and set-up ends: no handler is registered,
  // and NoC and BIMC are not set up from here either.
  if ((berr_rd(pf.global_enable) & 1) == 0) {
    if (pf.aux_reg != kBerrNoReg) berr_wr(pf.aux_reg, berr_rd(pf.aux_reg) & ~pf.aux_mask);
    return 0;
  }
  if (pf.aux_reg != kBerrNoReg) berr_wr(pf.aux_reg, berr_rd(pf.aux_reg) | pf.aux_mask);
  // Comes before the slave registers are touched and turns on power domain 0, which is left on.
  zazez_bus_error_init();
  uint32_t enable[2] = {0, 0};
  for (uint32_t i = 0; i < abt->slave_count; ++i) {
    const ABT_SlaveInfo &s = abt->slaves[i];
    const BusErr_OemEntry &o = oem[i];
    // A status bit past the platform's status words has no enable word.
    if (!(s.configure != 0 && s.register_only != 0) && (s.status_bit >> 5) < words) {
      // Bits are gathered for one write per word. Status bit 13 with b9 = 1 goes to word 0 as
      // 0x2000. The whole byte is shifted, so b9 has to be 0 or 1 to stay within its own bit.
      enable[s.status_bit >> 5] |= uint32_t{o.b9} << (s.status_bit & 31);
    }
    // The version word has to match before anything is written, so a slave that reads differently
    // is left unprogrammed although its enable bit may already be gathered.
    if (s.configure != 0 && berr_rd(s.base + 0x00) == kAbtHwVersion) {
      // The same pair of writes that the handler makes after logging an error, done here before
      // the timeout is armed.
      berr_wr(s.base + 0x24, 1);
      berr_wr(s.base + 0x18, 1);
      // Stores the slave's index in the record, so the order of the slave array shows up in the
      // hardware.
      berr_wr(s.base + 0x04, i);
      // The timeout is switched off while its value changes and switched on afterwards. It stays
      // off unless b8 is exactly 1 and b10 is non-zero.
      berr_wr(s.base + 0x10, 0);
      if (o.b8 == 1 && o.b10 != 0) {
        berr_wr(s.base + 0x0C, o.b10);
        berr_wr(s.base + 0x10, 1);
      }
      if (o.b9 != 0) berr_wr(s.base + 0x1C, 1);
    }
  }
  // Written after the loop, when the slaves have their settings. This also drops bits for slaves
  // whose b9 is 0.
  for (uint32_t k = 0; k < words; ++k) berr_wr(pf.enable_regs[k], enable[k]);
  ABTimeout_RegisterInterrupt(abt);
  return 0;
}

void ABTimeout_RegisterInterrupt(const ABT_PropData *abt) {
  if (abt == nullptr || abt->platform == nullptr) return;
  // Registered with argument 0, as the handler finds its slaves from the status words and not from
  // the argument. A refused registration stops the system.
  if (zazez_register_isr(abt->platform->irq, "ABT", ABTimeout_Isr, 0, ZAZEZ_ISR_ALL_CPUS, 1) != 0) {
    zazez_log(3, "ABT init error !");
    zazez_err_fatal(kFatalAhbTimeout);
  }
}

uint64_t ABTimeout_Isr(uint64_t arg) {
  const ABT_PropData *abt = g_berr.abt;
  if (abt == nullptr) return arg;
  const ABT_PlatformInfo &pf = *abt->platform;
  uint32_t pending[2] = {0, 0};
  // Masking with the enable word hides status bits of sources that were never enabled. The second
  // element stays 0 on a platform with one status word.
  for (uint32_t k = 0; k < pf.status_words; ++k) pending[k] = berr_rd(pf.status_regs[k]) & berr_rd(pf.enable_regs[k]);
  uint32_t reported = 0;
  for (uint32_t i = 0; i < abt->slave_count; ++i) {
    const ABT_SlaveInfo &s = abt->slaves[i];
    // The word index is tested first, so pending is never read beyond the platform's status words.
    if ((s.status_bit >> 5) >= pf.status_words || (pending[s.status_bit >> 5] & (1u << (s.status_bit & 31))) == 0) {
      continue;
    }
    // A slave counts only if its version word matches and its own status at +0x20 is non-zero; the
    // shared status bit alone is not enough.
    if (berr_rd(s.base + 0x00) != kAbtHwVersion || berr_rd(s.base + 0x20) == 0) continue;
    zazez_log(3, "ABT %s ID: 0x%08x", s.name, berr_rd(s.base + 0x28));
    zazez_log(3, "ABT %s ADDR0: 0x%08x", s.name, berr_rd(s.base + 0x2C));
    zazez_log(3, "ABT %s ADDR1: 0x%08x", s.name, berr_rd(s.base + 0x30));
    zazez_log(3, "ABT %s HREADY: 0x%08x", s.name, berr_rd(s.base + 0x34));
    zazez_log(3, "ABT %s Slaves: %d", s.name, static_cast<int>(berr_rd(s.base + 0x08)));
    ++reported;
    // Cleared after the registers above have been logged, so that the log shows the values of this
    // error.
    berr_wr(s.base + 0x24, 1);
    berr_wr(s.base + 0x18, 1);
  }
  // Tested after the loop so that each pending slave is logged before the stop. One reported slave
  // is enough: no OEM byte makes a timeout non-fatal.
  if (reported != 0) zazez_err_fatal(kFatalAhbTimeout);
  return arg;
}

int32_t zazez_bus_error_init() {
  (void)Clock_EnablePowerDomain(0);  // stays on
  // Both set-up calls return nothing and quietly do without a missing record, so the result says
  // nothing about what was set up.
  NOCError_Init();
  BIMCError_Init();
  return 0;
}

// ---- Network on chip ------------------------------------------------------------------

void NOCError_Init() {
  // Publishes the record, picks the register map, then registers a handler and enables faults for
  // each NoC. Power domain 1 is held on across the register accesses.
  const NOC_PropData *noc = NOCError_GetPropData();
  if (noc == nullptr) return;
  g_berr.noc = noc;
  const BusErr_OemEntry *oem = NOCError_GetOemPropData();
  if (oem == nullptr) {
    g_berr.noc = nullptr;
    return;
  }
  g_berr.noc_oem = oem;
  (void)Clock_EnablePowerDomain(1);
  // The low byte of the revision is ignored: a read of 0x0107F312 becomes 0x0107F300 and selects
  // map A. The first NoC decides for all.
  const int map = berr_noc_map(berr_rd(noc->nocs[0].base + 0x4) & 0xFFFFFF00u);
  if (map < 0) {
    zazez_log(3, "Unrecognized NoC Revsion ID!");
    // Without a known map, neither the enable bit nor the log offsets can be chosen.
    zazez_err_fatal(kFatalNocError);
  }
  // Must be set before the first registration below, because the handler relies on it for its
  // offsets.
  g_berr.noc_map_b = map == 1;
  for (uint32_t i = 0; i < noc->count; ++i) {
    const NOC_Info &n = noc->nocs[i];
    // The interrupt number doubles as the handler's argument, which is how NOCError_Isr tells the
    // NoCs apart. Registration also happens for a NoC whose b8 is 0.
    if (zazez_register_isr(n.irq, "NOCERR", NOCError_Isr, n.irq, 0, oem[i].b8) != 0) {
      zazez_log(3, "NOC init error !");
      zazez_err_fatal(kFatalNocError);
    }
    // Fault reporting is bit 0 in map B and bit 1 in map A; the other bits of the register are
    // kept.
    if (oem[i].b8 != 0) berr_wr(n.base + 0x08, berr_rd(n.base + 0x08) | (g_berr.noc_map_b ? 0x1u : 0x2u));
  }
  for (uint32_t i = 0; i < noc->startup_count && noc->startup_regs != nullptr; ++i) berr_wr(noc->startup_regs[i], 1);
  (void)Clock_DisablePowerDomain(1);
}

// Finds the NoC by its interrupt number, logs the held errors, then either stops the system or
// clears the error and returns. The log lock is held throughout and has to be released on each way
// out.
uint64_t NOCError_Isr(uint64_t arg) {
  if (zazez_ac_log_lock() != 0) {
    zazez_log(3, "NoC Error ISR: Cannot acquire mutex lock");
    return arg;
  }
  const NOC_PropData *noc = g_berr.noc;
  // The count serves as the "not found" index; without a record it is 0 and the loop doesn't run.
  uint32_t idx = noc != nullptr ? noc->count : 0;
  for (uint32_t i = 0; noc != nullptr && i < noc->count; ++i) {
    if (noc->nocs[i].irq == arg) {
      idx = i;
      break;
    }
  }
  if (noc == nullptr || idx == noc->count) {
    zazez_log(3, "Invalid Interrupt Vector!");
    if (zazez_ac_log_unlock() != 0) zazez_log(3, "NoC Error ISR: Cannot release mutex lock");
    return arg;
  }
  // The NoC that raised the interrupt decides, even though a fatal error makes the loop below log
  // the others too.
  const bool fatal = g_berr.noc_oem[idx].b9 != 0;
  if (fatal) {
    (void)Clock_EnablePowerDomain(1);  // not released: the system stops
    if (g_berr.noc_map_b) {
      // In map B, fault reporting is turned off on every NoC before the logs are read.
      for (uint32_t i = 0; i < noc->count; ++i) berr_wr(noc->nocs[i].base + 0x08, 0);
    }
  }
  bool bypass = false, non_bypass = false;
  for (uint32_t i = 0; i < noc->count; ++i) {
    // A non-fatal error looks at its own NoC only, while a fatal one collects whatever the others
    // hold as well.
    if (!fatal && i != idx) continue;
    const NOC_Info &n = noc->nocs[i];
    if (!berr_noc_error_held(n)) continue;
    if (!g_berr.noc_map_b) zazez_log(3, "%s ERROR: ERRSTATUS = 0x%08x", n.name, berr_rd(n.base + 0x0C));
    // A register skipped through log_mask stays 0 here, and the bypass test below sees that 0. A
    // mask of 0x44 skips ERRLOG2 and ERRLOG6.
    uint32_t log[7] = {};
    for (uint32_t k = 0; k < 6; ++k) {
      if ((n.log_mask & (1u << k)) != 0) continue;
      log[k] = berr_rd(berr_errlog(n, k));
      zazez_log(3, "%s ERROR: ERRLOG%u = 0x%08x", n.name, k, log[k]);
    }
    // ERRLOG6 exists in map B only, so it is read apart from the six common registers.
    if (g_berr.noc_map_b && (n.log_mask & 0x40) == 0) {
      log[6] = berr_rd(berr_errlog(n, 6));
      zazez_log(3, "%s ERROR: ERRLOG6 = 0x%08x", n.name, log[6]);
    }
    // The first letter of the name picks the rule, so renaming a NoC in the record changes which
    // errors can be bypassed.
    if (n.name != nullptr && n.name[0] == 'S') {
      // Matches the value 0x29 in bits 14 to 20 of ERRLOG1 together with an ERRLOG3 of 0, and only
      // when the record allows the bypass.
      if ((log[1] & 0x1FC000) == 0xA4000 && log[3] == 0 && noc->snoc_bypass != 0) {
        zazez_log(3, " GPS Error SNOC err_fatal BYPASS: %x, %x, %x, %x", log[1], 0u, 0u, 0u);
        bypass = true;
      }
    } else if (n.name != nullptr && n.name[0] == 'P') {
      // A held error on a "P" NoC overrules a bypass found on an "S" NoC, whichever of them comes
      // first in the array.
      zazez_log(3, " PNOC err_fatal NOT BYPASS: %x, %x, %x, %x", log[1], log[3], 0u, 0u);
      non_bypass = true;
    }
  }
  // Both arrays must be present and run in parallel; registers that read 0 are left out of the
  // log.
  for (uint32_t i = 0; i < noc->dump_count && noc->dump_addrs != nullptr && noc->dump_names != nullptr; ++i) {
    const uint32_t v = berr_rd(noc->dump_addrs[i]);
    if (v != 0) zazez_log(3, "%s = 0x%08x", noc->dump_names[i], v);
  }
  // A fatal error is let through only when the bypass matched and no "P" NoC held an error. The
  // XPU and SMMU reports are written under the same lock, which is released before the stop.
  if (fatal && !(bypass && !non_bypass)) {
    if (zazez_xpu_log_violations() != 0) zazez_log(3, "NoC Error ISR: Error printing XPU violation logs");
    if (zazez_smmu_log_faults() != 0) zazez_log(3, "NoC Error ISR: Error printing SMMU fault logs");
    if (zazez_ac_log_unlock() != 0) zazez_log(3, "NoC Error ISR: Cannot release mutex lock");
    zazez_err_fatal(kFatalNocError);
  }
  const NOC_Info &n = noc->nocs[idx];
  // Clears the NoC that interrupted and no other: bit 0 of the clear register in map B, bit 2 of
  // the error status in map A.
  if (g_berr.noc_map_b) {
    berr_wr(n.base + 0x10, berr_rd(n.base + 0x10) | 1u);
  } else {
    berr_wr(n.base + 0x0C, berr_rd(n.base + 0x0C) | 4u);
  }
  if (zazez_ac_log_unlock() != 0) zazez_log(3, "NoC Error ISR: Cannot release mutex lock");
  return arg;
}

// ---- DDR interconnect -----------------------------------------------------------------

void BIMCError_Init() {
  const BIMC_PropData *bimc = BIMCError_GetPropData();
  // A chip version below the record's minimum leaves BIMC reporting out altogether, with no log
  // message.
  if (bimc == nullptr || zazez_get_chip_version() < bimc->min_version) return;
  g_berr.bimc = bimc;
  const BusErr_OemEntry *oem[3] = {};
  // Every array and table is required, even for a group whose count is 0; one missing piece drops
  // the whole BIMC set-up.
  if (!BIMCError_GetOemPropData(oem) || bimc->irq == 0 || bimc->global == nullptr || bimc->dslave == nullptr ||
      bimc->ddr == nullptr || oem[0] == nullptr || oem[1] == nullptr || oem[2] == nullptr) {
    g_berr.bimc = nullptr;
    return;
  }
  // The tables are in place before registration, since the handler indexes them without a null
  // test.
  std::memcpy(g_berr.bimc_oem, oem, sizeof(oem));
  (void)Clock_EnablePowerDomain(1);
  if (zazez_register_isr(bimc->irq, "BIMC", BIMCError_Isr, bimc->irq, 0, 1) != 0) {
    zazez_log(3, "BIMC init error !");
    zazez_err_fatal(kFatalBimcError);
  }
  for (uint32_t i = 0; i < bimc->n_global; ++i) {
    // Global sources are enabled with 0xFF, the other two groups with 1; the handler clears them
    // with the same values.
    if (oem[0][i].b8 != 0) berr_wr(berr_bimc_reg(bimc->global[i], bimc->global[i].enable), 0xFF);
  }
  for (uint32_t i = 0; i < bimc->n_dslave; ++i) {
    if (oem[1][i].b8 != 0) berr_wr(berr_bimc_reg(bimc->dslave[i], bimc->dslave[i].enable), 1);
  }
  for (uint32_t i = 0; i < bimc->n_ddr; ++i) {
    if (oem[2][i].b8 != 0) berr_wr(berr_bimc_reg(bimc->ddr[i], bimc->ddr[i].enable), 1);
  }
  (void)Clock_DisablePowerDomain(1);
}

uint64_t BIMCError_Isr(uint64_t arg) {
  const BIMC_PropData *bimc = g_berr.bimc;
  if (bimc == nullptr) return arg;
  const BusErr_OemEntry *const *oem = g_berr.bimc_oem;
  // These keep the values of the last source in each group that held an error, and 0 when none
  // did. They feed the bypass test after the loops.
  uint32_t last_global = 0, status0 = 0, status2 = 0, ddr_status = 0;
  bool fatal = false;
  for (uint32_t i = 0; i < bimc->n_global; ++i) {
    const BIMC_Source &s = bimc->global[i];
    // A source that is not enabled is neither logged here nor cleared below, and can't make the
    // error fatal.
    if (oem[0][i].b8 == 0) continue;
    const uint32_t st = berr_rd(berr_bimc_reg(s, s.status));
    if (st == 0) continue;
    zazez_log(3, "BIMC INTERRUPT: %s STATUS: 0x%08x", s.name, st);
    last_global = st;
    // Once set, the flag stays set through all three groups; one fatal source is enough.
    fatal = fatal || oem[0][i].b9 != 0;
  }
  for (uint32_t i = 0; i < bimc->n_dslave; ++i) {
    const BIMC_Source &s = bimc->dslave[i];
    if (oem[1][i].b8 == 0) continue;
    const uint32_t st = berr_rd(berr_bimc_reg(s, s.status));
    if (st == 0) continue;
    zazez_log(3, "BIMC INTERRUPT: %s STATUS: 0x%08x", s.name, st);
    uint32_t v[3] = {};
    for (uint32_t k = 0; k < 3; ++k) {
      // Absent registers are not read. Their value stays 0, which also keeps them out of the log.
      if (s.extra[k] != BIMC_REG_ABSENT) v[k] = berr_rd(berr_bimc_reg(s, s.extra[k]));
    }
    if (v[0] != 0) zazez_log(3, "BIMC INTERRUPT: %s STATUS0 (addr lower): 0x%08x", s.name, v[0]);
    if (v[1] != 0) zazez_log(3, "BIMC INTERRUPT: %s STATUS1 (addr upper): 0x%08x", s.name, v[1]);
    if (v[2] != 0) zazez_log(3, "BIMC INTERRUPT: %s STATUS2: 0x%08x", s.name, v[2]);
    status0 = v[0];
    status2 = v[2];
    fatal = fatal || oem[1][i].b9 != 0;
  }
  for (uint32_t i = 0; i < bimc->n_ddr; ++i) {
    const BIMC_Source &s = bimc->ddr[i];
    if (oem[2][i].b8 == 0) continue;
    const uint32_t st = berr_rd(berr_bimc_reg(s, s.status));
    if (st == 0) continue;
    zazez_log(3, "BIMC INTERRUPT: %s STATUS: 0x%08x", s.name, st);
    ddr_status = st;
    uint32_t v[5] = {};
    for (uint32_t k = 0; k < 5; ++k) {
      if (s.extra[k] != BIMC_REG_ABSENT) v[k] = berr_rd(berr_bimc_reg(s, s.extra[k]));
    }
    if (v[0] != 0) zazez_log(3, "BIMC INTERRUPT: %s ADDR: 0x%08x", s.name, v[0]);
    if (v[1] != 0) zazez_log(3, "BIMC INTERRUPT: %s ADDR1: 0x%08x", s.name, v[1]);
    if (v[2] != 0) zazez_log(3, "BIMC INTERRUPT: %s PACKET0: 0x%08x", s.name, v[2]);
    if (v[3] != 0) zazez_log(3, "BIMC INTERRUPT: %s PACKET1: 0x%08x", s.name, v[3]);
    if (v[4] != 0) zazez_log(3, "BIMC INTERRUPT: %s PACKET2: 0x%08x", s.name, v[4]);
    fatal = fatal || oem[2][i].b9 != 0;
  }
  // Needs a global status of exactly 4, a zero STATUS0, 0x25 in bits 8 to 15 of STATUS2, no DDR
  // status and the record's consent. A STATUS2 of 0x00012534 passes, as only 0x2500 is left after
  // the mask.
  if (last_global == 4 && status0 == 0 && (status2 & 0xFF00) == 0x2500 && ddr_status == 0 && bimc->gps_bypass != 0) {
    zazez_log(3, " GPS Error BIMC err_fatal BYPASS: %x, %x, %x, %x", 4u, 0u, status2 & 0xFFFF, 0u);
    // Drops the fatal mark whichever source set it, so the sources are just cleared and the
    // handler returns.
    fatal = false;
  }
  // Clearing waits until the status and detail registers have been read, and takes the global
  // sources last. It comes before the stop, so a fatal error is cleared as well.
  for (uint32_t i = 0; i < bimc->n_dslave; ++i) {
    if (oem[1][i].b8 != 0) berr_wr(berr_bimc_reg(bimc->dslave[i], bimc->dslave[i].clear), 1);
  }
  for (uint32_t i = 0; i < bimc->n_ddr; ++i) {
    if (oem[2][i].b8 != 0) berr_wr(berr_bimc_reg(bimc->ddr[i], bimc->ddr[i].clear), 1);
  }
  for (uint32_t i = 0; i < bimc->n_global; ++i) {
    if (oem[0][i].b8 != 0) berr_wr(berr_bimc_reg(bimc->global[i], bimc->global[i].clear), 0xFF);
  }
  if (fatal) zazez_err_fatal(kFatalBimcError);
  return arg;
}

// Forgets software state only: registers keep their settings and registered handlers stay
// registered.
void buserr_reset() { g_berr = berr_state{}; }
