/*
 * Assigns serial cores to owners and programs the protection that goes with each choice.
 * Initialisation reads the global properties, allocates two tables with one slot per core, and
 * configures each core that has properties. Both that path and later owner changes end in
 * zazez_blsp_apply_protection, which sets pipes, register group and pins with the bus clock on.
 * The state is shared in g_blsp, so zazez_blsp_init must succeed before owners can be changed or
 * queried. A call from the normal world passes extra checks first.
 */
#include "secure/kernel/drivers/buses/blsp_owner.h"

#include <cstdio>
#include <cstring>

#include "secure/kernel/core/log.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/drivers/buses/serial_platform.h"
#include "secure/kernel/drivers/clk/clock.h"
#include "secure/kernel/drivers/dal/dal_framework.h"
#include "secure/kernel/drivers/dal/dal_glbctxt.h"

namespace {

constexpr uint32_t kVikLimit = 12;     // VIK cores are 0-11
constexpr uint32_t kUartFirst = 15;    // UART cores are numbered from 15
// Equals a table slot filled with 0xff bytes, meaning no owner has been recorded.
constexpr uint32_t kUnknown = 0xFFFFFFFFu;

struct blsp_state {
  uint32_t blsps;
  uint32_t vik_per_blsp;
  uint32_t uart_per_blsp;
  uint32_t total_vik;
  uint32_t total_uart;
  uint32_t bam_base[2];
  uint64_t hclk[2];
  // Zero while the initial configuration runs, then 1. Persistent cores can be programmed only
  // while it is 0.
  uint8_t complete;
  // The owner last applied to each core, whereas configured keeps the owner named by its
  // properties at initialisation. Both have blsp_table_size() slots, VIK cores first, and are
  // freed together.
  uint32_t *owner;
  uint32_t *configured;
  // Position of the matching alternate platform counted from 1; 0 means that the normal properties
  // apply.
  uint8_t alt;
  uint32_t alt_type;
  uint32_t alt_subtype;
};
blsp_state g_blsp{};

struct owner_row {
  uint32_t owner, bam_vmid, bam_ee, xpu_mask;
};
// Only these owners can be assigned; another number finds no row and is refused before any
// register is touched.
const owner_row kOwners[] = {{0, 3, 0, 0xffffff}, {1, 2, 3, 0x4}, {3, 3, 0, 0x8}, {6, 5, 1, 0x20}};

const owner_row *blsp_owner_row(uint32_t o) {
  for (const owner_row &r : kOwners) {
    if (r.owner == o) return &r;
  }
  return nullptr;
}

void blsp_log1(uint32_t code) { zazez_log(3, "(%x)", code); }
void blsp_log2(uint32_t code, uint64_t a) { zazez_log(3, "(%x %lx)", code, static_cast<unsigned long>(a)); }
void blsp_log3(uint32_t code, uint64_t a, uint64_t b) {
  zazez_log(3, "(%x %lx %lx)", code, static_cast<unsigned long>(a), static_cast<unsigned long>(b));
}
void blsp_log4(uint32_t code, uint64_t a, uint64_t b, uint64_t c) {
  zazez_log(3, "(%x %lx %lx %lx)", code, static_cast<unsigned long>(a), static_cast<unsigned long>(b),
            static_cast<unsigned long>(c));
}

uint32_t blsp_table_size() { return g_blsp.total_vik + g_blsp.total_uart; }

// The table slot of a core index, or the table size when it has none.
uint32_t blsp_slot(uint32_t c) {
  const uint32_t size = blsp_table_size();
  // UART slots follow the VIK slots: with 12 VIK cores, UART core 17 gets slot 17 - 15 + 12 = 14.
  // Indices 12 to 14 belong to neither range and get the table size, which callers treat as
  // invalid.
  uint64_t slot = 0;
  if (c < kVikLimit) {
    slot = c;
  } else if (c >= kUartFirst) {
    slot = uint64_t{c} - kUartFirst + g_blsp.total_vik;
  } else {
    return size;
  }
  return slot < size ? static_cast<uint32_t>(slot) : size;
}
bool blsp_tables() { return g_blsp.owner != nullptr && g_blsp.configured != nullptr; }
bool blsp_slot_valid(uint32_t c) { return blsp_tables() && blsp_slot(c) < blsp_table_size(); }

// Sets the pointers to null after freeing, so a repeated call does nothing and the slot checks
// fail until new tables exist.
void blsp_free_tables() {
  if (g_blsp.owner != nullptr) DAL_Free(g_blsp.owner);
  if (g_blsp.configured != nullptr) DAL_Free(g_blsp.configured);
  g_blsp.owner = nullptr;
  g_blsp.configured = nullptr;
}



// Path of a core's device: VIK cores "blsp_vik_<c + 1>", UART cores
// "blsp_uart_<c - 14>".
void blsp_path(uint32_t c, char *out, size_t size) {
  if (c < kVikLimit) {
    std::snprintf(out, size, "/dev/buses/vik/blsp_vik_%u", c + 1);
  } else {
    std::snprintf(out, size, "/dev/buses/uart/blsp_uart_%u", c - 14);
  }
}

// BLSP number (1 or 2) and BAM pipe pair of a core.
void blsp_pipes_of(uint32_t c, uint32_t *blsp, uint32_t *pair) {
  // Within a BLSP the UART cores take the first pairs and the VIK cores follow. With 4 VIK and 2
  // UART cores per BLSP, VIK core 5 is on BLSP 2 with pair 2 + 1 = 3. The index must have been
  // range-checked by the caller.
  if (c < kVikLimit) {
    const bool first = c < g_blsp.vik_per_blsp;
    *blsp = first ? 1 : 2;
    *pair = g_blsp.uart_per_blsp + (first ? c : c - g_blsp.vik_per_blsp);
  } else {
    const bool first = c < kUartFirst + g_blsp.uart_per_blsp;
    *blsp = first ? 1 : 2;
    *pair = c - kUartFirst - (first ? 0 : g_blsp.uart_per_blsp);
  }
}

// Does the work of zazez_blsp_init, which cleans up when a step fails. The counts are read and
// bounded before the tables are sized, and the tables exist before the first core is configured.
int32_t blsp_init_steps() {
  DALPropHandle g{};
  if (DAL_GetPropHandleByNameInDir("BLSP_GLOBAL_PROP", &g, 3) != 0) {
    blsp_log1(0x0a000065);
    return -1;
  }
  // Runs in parallel with the names below; the log code 4 + i tells which property was missing.
  uint32_t *const words[] = {&g_blsp.blsps, &g_blsp.vik_per_blsp, &g_blsp.uart_per_blsp,
                             &g_blsp.bam_base[0], &g_blsp.bam_base[1]};
  const char *const names[] = {"NUM_PERIPH_BLSP_CORES", "NUM_BLSP_VIK_CORES", "NUM_BLSP_UART_CORES",
                               "BLSP1_BLSP_BAM_BASE", "BLSP2_BLSP_BAM_BASE"};
  for (uint32_t i = 0; i < 5; ++i) {
    if (!DAL_PropU32(g, names[i], words[i])) {
      blsp_log2(0x0a000066, 4 + i);
      return -1;
    }
  }
  const char *hclk[2] = {};
  if (!DAL_PropString(g, "BLSP1_HCLK_NAME", &hclk[0])) {
    blsp_log2(0x0a000066, 9);
    return -1;
  }
  // The second clock name is required even when there is only one BLSP.
  if (!DAL_PropString(g, "BLSP2_HCLK_NAME", &hclk[1])) {
    blsp_log2(0x0a000066, 10);
    return -1;
  }
  // Core counts beyond the index ranges would give slots that no index
  // reaches and tables sized by a hostile image: keep them to the ranges.
  if (g_blsp.blsps == 0 || g_blsp.blsps > 2 || g_blsp.vik_per_blsp > kVikLimit ||
      g_blsp.uart_per_blsp > kVikLimit) {
    blsp_log2(0x0a000066, 4);
    return -1;
  }
  g_blsp.total_vik = g_blsp.vik_per_blsp * g_blsp.blsps;
  g_blsp.total_uart = g_blsp.uart_per_blsp * g_blsp.blsps;
  for (uint32_t b = 0; b < 2; ++b) {
    if (Clock_GetClockId(hclk[b], &g_blsp.hclk[b]) != 0) {
      blsp_log2(0x0a000076, b + 1);
      return -1;
    }
  }
  const uint32_t bytes = 4 * blsp_table_size();
  void *a = nullptr;
  void *b = nullptr;
  // The second allocation is tried only after the first succeeds, so on failure at most the first
  // block has to be given back.
  if (DAL_Malloc(bytes, &a) != 0 || DAL_Malloc(bytes, &b) != 0) {
    if (a != nullptr) DAL_Free(a);
    blsp_log1(0x0a000077);
    return -1;
  }
  g_blsp.owner = static_cast<uint32_t *>(a);
  g_blsp.configured = static_cast<uint32_t *>(b);
  // Each slot starts as 0xFFFFFFFF, so a core that is never configured reads as unknown and not as
  // owner 0.
  std::memset(g_blsp.owner, 0xff, bytes);
  std::memset(g_blsp.configured, 0xff, bytes);

  g_blsp.alt = 0;
  DALPropHandle ap{};
  // The alternate list is optional: a missing or unreadable one leaves alt at 0 and initialisation
  // goes on.
  if (DAL_GetPropHandleByName("ALTERNATE_PLAT_GLOBAL_PROP", &ap) == 0) {
    DALPropValue v{};
    if (DAL_GetPropValue(&ap, "ALTERNATE_PLATFORMS", 0, &v) != 0 || v.type != DAL_VALUE_RECORD) {
      blsp_log2(0x0a000066, 19);
    } else if (v.length > 1) {
      uint32_t ids[4] = {};
      if (DAL_PlatformInfoGetIds(ids) != 0) {
        blsp_log1(0x0a000078);
      } else {
        const auto *w = reinterpret_cast<const uint32_t *>(v.value);
        // The length counts 32-bit words, taken in pairs; an odd word at the end is ignored. A
        // match on the second pair (i = 2) gives alt = 2, and the first match wins.
        for (uint32_t i = 0; i + 1 < v.length; i += 2) {
          uint32_t pair[2];
          std::memcpy(pair, w + i, 8);
          if (pair[0] == ids[0] && pair[1] == ids[2]) {
            g_blsp.alt = static_cast<uint8_t>(i / 2 + 1);
            g_blsp.alt_type = pair[0];
            g_blsp.alt_subtype = pair[1];
            break;
          }
        }
      }
    }
  }
  g_blsp.complete = 0;
  char path[48];
  // A core without properties counts as success, so gaps are allowed; a real failure ends
  // initialisation.
  for (uint32_t i = 0; i < g_blsp.total_vik; ++i) {
    blsp_path(i, path, sizeof(path));
    if (zazez_blsp_config_core(path) != 0) {
      blsp_log2(0x0a000073, i);
      return -1;
    }
  }
  for (uint32_t i = 0; i < g_blsp.total_uart; ++i) {
    blsp_path(kUartFirst + i, path, sizeof(path));
    if (zazez_blsp_config_core(path) != 0) {
      blsp_log2(0x0a000074, i);
      return -1;
    }
  }
  // From here on a persistent core keeps its configured owner.
  g_blsp.complete = 1;
  blsp_log2(0x0a000079, g_blsp.alt);
  return 0;
}

}  // namespace

int32_t zazez_blsp_init() {
  // The old tables have to go before the memset wipes the pointers to them.
  blsp_free_tables();
  std::memset(&g_blsp, 0, sizeof(g_blsp));
  const int32_t rc = blsp_init_steps();
  if (rc != 0) {
    // After a failure the tables are gone, so owner changes and queries are refused.
    g_blsp.complete = 0;
    blsp_free_tables();
  }
  return rc;
}

void zazez_blsp_reset() {
  blsp_free_tables();
  std::memset(&g_blsp, 0, sizeof(g_blsp));
}

int32_t zazez_blsp_get_props(const char *path, DALPropHandle *h) {
  if (path == nullptr || h == nullptr || DAL_GetPropHandleByNameInDir(path, h, 3) != 0) {
    blsp_log1(0x0a000065);
    return -1;
  }
  if (g_blsp.alt != 0) {
    char name[40];
    // With alt = 2 the property ZORN_INTERNAL_ALTR_DEV_ID_2 names the replacement device. If that
    // property or its device is missing, the normal handle stays in use.
    std::snprintf(name, sizeof(name), "ZORN_INTERNAL_ALTR_DEV_ID_%u", static_cast<unsigned>(g_blsp.alt));
    const char *alt = nullptr;
    DALPropHandle ah{};
    if (DAL_PropString(*h, name, &alt) && DAL_GetPropHandleByName(alt, &ah) == 0) *h = ah;
  }
  return 0;
}

int32_t zazez_blsp_config_core(const char *path) {
  DALPropHandle h{};
  if (path == nullptr || DAL_GetPropHandleByNameInDir(path, &h, 3) != 0) return 0;  // core not configured
  // Looks the path up again so that an alternate device can take the place of the handle found
  // above.
  if (zazez_blsp_get_props(path, &h) != 0) return -1;
  uint32_t index = 0, subsystem = 0;
  if (!DAL_PropU32(h, "CHIP_BUS_INDEX", &index)) {
    blsp_log2(0x0a000066, 11);
    return -1;
  }
  if (!DAL_PropU32(h, "SUBSYSTEM_ID", &subsystem)) {
    blsp_log2(0x0a000066, 16);
    return -1;
  }
  // The core index comes from the properties and not from the number in the path. The configured
  // owner is recorded only once protection has been applied.
  const int32_t rc = zazez_blsp_apply_protection(index, subsystem, &h);
  if (rc == 0 && blsp_slot_valid(index)) g_blsp.configured[blsp_slot(index)] = subsystem;
  return rc;
}

int32_t zazez_blsp_bus_clock_vote(uint32_t blsp, uint32_t on) {
  // BLSP 1 uses the first clock and any other number the second. A zero id, as after a reset,
  // gives -1.
  const uint64_t clk = g_blsp.hclk[blsp == 1 ? 0 : 1];
  if (clk == 0) return -1;
  return on == 1 ? Clock_EnableClock(clk) : Clock_DisableClock(clk);
}

// Checks everything that needs no hardware first, then programs pipes, register group and pins in
// that order, stopping at the first error. What was programmed before an error is not rolled back,
// and the recorded owner changes only when all steps succeed.
int32_t zazez_blsp_apply_protection(uint32_t c, uint32_t o, const DALPropHandle *h) {
  if (h == nullptr) return -1;
  uint32_t persistent = 0;
  if (!DAL_PropU32(*h, "IS_PERSISTENT", &persistent)) {
    blsp_log2(0x0a000066, 17);
    return -1;
  }
  // After initialisation a persistent core accepts only the owner in its properties; that request
  // returns 0 without programming anything.
  if (persistent != 0 && g_blsp.complete != 0) {
    uint32_t configured = 0;
    if (!DAL_PropU32(*h, "SUBSYSTEM_ID", &configured)) {
      blsp_log2(0x0a000066, 16);
      return -1;
    }
    if (configured == o) return 0;
    blsp_log3(0x0a00006f, c, o);
    return -4;
  }
  const owner_row *row = blsp_owner_row(o);
  if (row == nullptr) {
    blsp_log2(0x0a000071, o);
    return -4;
  }
  // A core index outside both ranges has no pipes, group or table slot.
  if (!(c < kVikLimit && c < g_blsp.total_vik) && !(c >= kUartFirst && c - kUartFirst < g_blsp.total_uart)) {
    blsp_log2(0x0a000064, c);
    return ZAZEZ_BLSP_BAD_INDEX;
  }
  uint32_t blsp = 0, pair = 0;
  blsp_pipes_of(c, &blsp, &pair);
  // The bus clock must be on for the steps below. Past this point, errors go into result and not
  // into an early return, so that the matching vote to switch it off is reached.
  const int32_t on = zazez_blsp_bus_clock_vote(blsp, 1);
  if (on != 0) {
    blsp_log4(0x0a00006b, blsp, c, static_cast<uint32_t>(on));
    return on;
  }
  const zazez_serial_platform &p = zazez_serial_platform_get();
  int32_t result = 0;
  const uint32_t bam = g_blsp.bam_base[blsp - 1];
  // Each pair is two neighbouring pipes: pair 3 is pipes 6 and 7, which become streams 38 and 39
  // on BLSP 1 or 55 and 56 on BLSP 2.
  for (uint32_t pipe = 2 * pair; pipe <= 2 * pair + 1 && result == 0; ++pipe) {
    const uint32_t stream = (blsp == 1 ? 32 : 49) + pipe;
    if (p.bam_pipe_assign_owner == nullptr ||
        p.bam_pipe_assign_owner(bam, pipe, row->bam_vmid, row->bam_ee, stream) != 0) {
      blsp_log4(0x0a000069, 0xFFFFFFFFu, blsp, pipe);
      result = -1;
    }
  }
  uint32_t core_rg = 0;
  if (result == 0 && !DAL_PropU32(*h, "CORE_RG_INDEX", &core_rg)) {
    blsp_log2(0x0a000066, 18);
    result = -1;
  }
  if (result == 0) {
    const uint32_t xpu = blsp == 1 ? 45 : 46;
    // A missing platform hook counts as a failure, so protection is not reported as applied when
    // nothing could program it.
    if (p.xpu_config_rg == nullptr ||
        p.xpu_config_rg(xpu, core_rg, 0x410, row->xpu_mask, row->xpu_mask, o == ZAZEZ_BLSP_OWNER_SECURE) != 0) {
      blsp_log4(0x0a00006a, 0xFFFFFFFFu, blsp, pair);
      result = -1;
    }
  }
  // Pins are protected only for a specific owner, and only if the properties ask for it.
  if (result == 0 && o != ZAZEZ_BLSP_OWNER_ANY) {
    uint32_t protect = 0;
    if (!DAL_PropU32(*h, "IS_GPIO_PROTECTED", &protect)) {
      blsp_log2(0x0a000066, 13);
      result = -1;
    } else if (protect != 0) {
      DALPropValue pins{}, groups{};
      if (DAL_GetPropValue(h, "GPIO_NUMBERS", 0, &pins) != 0 || pins.type != DAL_VALUE_BYTES) {
        blsp_log2(0x0a000066, 14);
        result = -1;
      } else if (pins.length < 1 || pins.length > 6 || pins.value == 0) {
        blsp_log2(0x0a00006d, c);
        result = ZAZEZ_BLSP_BAD_INDEX;
      } else if (DAL_GetPropValue(h, "GPIO_RG_INDEX", 0, &groups) != 0 || groups.type != DAL_VALUE_BYTES) {
        blsp_log2(0x0a000066, 15);
        result = -1;
      } else if (groups.length == 0 || groups.value == 0) {
        blsp_log2(0x0a00006e, c);
        result = ZAZEZ_BLSP_BAD_INDEX;
      } else {
        const auto *g = reinterpret_cast<const uint8_t *>(pins.value);
        const auto *rg = reinterpret_cast<const uint8_t *>(groups.value);
        uint32_t k = 0;
        // Neighbouring pins share one protection group, and k counts the runs. Pins 4, 5, 8 give
        // two runs: rg[0] covers 0x01004000 to 0x01006000 and rg[1] covers 0x01008000 to
        // 0x01009000. The pin list must be in ascending order, because a run ends at its last
        // listed pin.
        for (uint32_t i = 0; i < pins.length && result == 0; ++k) {
          const uint32_t first = g[i];
          uint32_t last = first;
          ++i;
          while (i < pins.length && g[i] <= last + 1) last = g[i++];
          // There must be at least one group per run; spare groups are ignored.
          if (k >= groups.length) {
            blsp_log1(0x0a000072);
            result = ZAZEZ_BLSP_BAD_INDEX;
            break;
          }
          const int32_t s = p.mpu_config == nullptr
                                ? -1
                                : p.mpu_config(64, rg[k], 0x01000000ull + first * 0x1000ull,
                                               0x01001000ull + last * 0x1000ull, row->xpu_mask, row->xpu_mask);
          if (s != 0) {
            blsp_log2(0x0a000067, static_cast<uint32_t>(s));
            result = s;
          }
        }
      }
    }
  }
  // The table names the owner the core now has, owner 0 included: a core
  // opened to everyone is no longer held by its previous owner.
  if (result == 0 && blsp_slot_valid(c)) g_blsp.owner[blsp_slot(c)] = o;
  // Reached after success and failure alike. A step's error takes precedence over a clock error in
  // the return value.
  const int32_t off = zazez_blsp_bus_clock_vote(blsp, 0);
  if (off != 0) blsp_log4(0x0a00006c, blsp, c, static_cast<uint32_t>(off));
  if (result != 0 || off != 0) blsp_log3(0x0a000070, c, o);
  return result != 0 ? result : off;
}

int32_t zazez_blsp_set_owner(uint32_t core, uint32_t owner) {
  if (!blsp_tables()) return -1;
  // Both the fixed index range and the number of cores present must hold, because the index is
  // turned into a device path next.
  const bool vik = core < kVikLimit && core < g_blsp.total_vik;
  const bool uart = core >= kUartFirst && core - kUartFirst < g_blsp.total_uart;
  if (!vik && !uart) {
    blsp_log2(0x0a000064, core);
    return ZAZEZ_BLSP_BAD_INDEX;
  }
  char path[48];
  blsp_path(core, path, sizeof(path));
  DALPropHandle h{};
  if (zazez_blsp_get_props(path, &h) != 0) {
    blsp_log2(0x0a00007a, core);
    return -1;
  }
  return zazez_blsp_apply_protection(core, owner, &h);
}

int32_t zazez_smc_blsp_set_owner(uint64_t core, uint64_t owner, zazez_smc_result *) {
  // The upper half is tested before the cast; otherwise 0x100000003 would be taken for core 3.
  if (core > 0xFFFFFFFFu || !blsp_slot_valid(static_cast<uint32_t>(core))) return ZAZEZ_BLSP_BAD_INDEX;
  const uint32_t c = static_cast<uint32_t>(core);
  // The normal world never takes a core the secure world holds and never
  // hands one to it: refused, not answered as done.
  if (g_blsp.owner[blsp_slot(c)] == ZAZEZ_BLSP_OWNER_SECURE || owner == ZAZEZ_BLSP_OWNER_SECURE) return -4;
  // Refused here because the cast below would cut a large number down to a different owner.
  if (owner > 0xFFFFFFFFu) return -4;
  return zazez_blsp_set_owner(c, static_cast<uint32_t>(owner));
}

int32_t zazez_blsp_get_default_owner(uint32_t core, uint32_t *out) {
  // Succeeds for a core that was never configured too, and then hands back 0xFFFFFFFF.
  if (core == kUnknown || out == nullptr || !blsp_slot_valid(core)) return ZAZEZ_BLSP_BAD_INDEX;
  *out = g_blsp.configured[blsp_slot(core)];
  return 0;
}

// Gives the configured owner, which a later owner change doesn't alter; zazez_blsp_current_owner
// gives the one now in force.
int32_t zazez_blsp_get_owner(uint32_t core, uint32_t *owner) { return zazez_blsp_get_default_owner(core, owner); }

int32_t zazez_blsp_current_owner(uint32_t core, uint32_t *out) {
  if (out == nullptr || !blsp_slot_valid(core)) return ZAZEZ_BLSP_BAD_INDEX;
  *out = g_blsp.owner[blsp_slot(core)];
  return 0;
}

bool zazez_blsp_secure_owned(uint32_t core) {
  uint32_t o = 0;
  // An invalid index, or a call before the tables exist, gives false just like a core held by
  // another owner.
  return zazez_blsp_current_owner(core, &o) == 0 && o == ZAZEZ_BLSP_OWNER_SECURE;
}
