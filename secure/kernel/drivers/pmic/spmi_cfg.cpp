/*
 * Programs the arbiter itself: master setup, the assignment of channels to peripherals, ownership,
 * mapping mode and the port and priority registers. SpmiCfg_Init loads the record shared with the
 * bus layer and can configure the master of each bus; most other calls depend on that load.
 * Assigning peripherals picks channels, writes their identity registers and updates the bus
 * layer's chains. On a static bus it then builds a decision tree in the mapping registers and
 * switches to static mode. Callers may also receive address ranges grouped by owner.
 */
#include "secure/kernel/drivers/pmic/spmi_cfg.h"

#include <cstring>
#include <initializer_list>

#include "secure/kernel/core/log.h"
#include "secure/kernel/port/port.h"

namespace {

// This points at the bus layer's own record, so cursor, dynamic flag and chains are common state.
// SpmiCfg_DeInit clears g_loaded but leaves this pointer, which is why the two are separate.
SpmiConfig *g_cfg = nullptr;
bool g_loaded = false;

// Words of the arbiter parameter record.
enum : uint32_t { kChannels = 0, kPrioSlots = 1, kPvcPorts = 2, kPvcEntries = 3, kEes = 4, kBusParamCount = 5,
                  kMapWords = 6, kIrqWords = 7 };
uint16_t param(const SpmiBusRecord *b, uint32_t w) { return reinterpret_cast<const uint16_t *>(b->params)[w]; }

uint32_t rd(const SpmiBusRecord *b, uint32_t off) { return zazez_port_mmio_read32(b->base + off); }
void wr(const SpmiBusRecord *b, uint32_t off, uint32_t v) { zazez_port_mmio_write32(b->base + off, v); }
// Both helpers read, change and write back, so the other bits of the register keep their values.
void set_bits(const SpmiBusRecord *b, uint32_t off, uint32_t bits) { wr(b, off, rd(b, off) | bits); }
void clear_bits(const SpmiBusRecord *b, uint32_t off, uint32_t bits) { wr(b, off, rd(b, off) & ~bits); }

SpmiBusRecord *bus_at(uint32_t i) {
  if (g_cfg == nullptr || i >= g_cfg->bus_count) return nullptr;
  return reinterpret_cast<SpmiBusRecord *>(g_cfg->buses) + i;
}

constexpr uint32_t kFixedBusParams[31] = {
    0x0202187F, 0x00027F7B, 0x000076BF, 0x0007F8FE, 0x000FFEFE, 0x208802AB, 0x00005512, 0x03880001,
    0x0000021F, 0x0007F8FE, 0x000FFEFE, 0x00041000, 0,          0,          0,          0x002DC896,
    0x00000009, 0x001FC3FD, 0x00080102, 0x00100000, 0x00000008, 0x00208800, 0x0068B800, 0x00000800,
    0x00483000, 0x00555555, 0x00397A41, 0,          0,          0,          0};

// The bus-parameter table of this arbiter: its first and last words are
// fixed, the words between are left at 0.
constexpr uint32_t kBusParamWords = 101;
// A struct is used because a function cannot return a plain array, and make_bus_params builds the
// table as a constant.
struct bus_param_table {
  uint32_t w[kBusParamWords];
};
constexpr bus_param_table make_bus_params() {
  bus_param_table t{};
  t.w[0] = 0x0000FFFF;
  t.w[1] = 0x00000001;
  t.w[2] = 0x00048A0C;
  t.w[3] = 0x0019C470;
  t.w[4] = 0x0005921C;
  t.w[98] = 0x000416A0;
  t.w[99] = 0x00147C28;
  t.w[100] = 0;
  return t;
}
constexpr bus_param_table kBusParams = make_bus_params();

void SpmiCfg_LoadBusParams(const SpmiBusRecord *b) {
  for (uint32_t i = 0; i < 31; ++i) wr(b, 0xA100 + 4 * i, kFixedBusParams[i]);
  // The count from the parameter record is capped at the table size: 100 writes words 0 to 99, and
  // 101 or more writes all 101, so the table is never read past its end.
  const uint32_t n = param(b, kBusParamCount) <= 100 ? param(b, kBusParamCount) : kBusParamWords;
  for (uint32_t i = 0; i < n; ++i) wr(b, 0xA200 + 4 * i, kBusParams.w[i]);
}

void SpmiCfg_InitMaster(const SpmiBusRecord *b, uint32_t master) {
  // Bit 0 of 0xA000 is off while the parameter tables are loaded and is set again afterwards.
  clear_bits(b, 0xA000, 1);
  SpmiCfg_LoadBusParams(b);
  set_bits(b, 0xA010, 1);
  set_bits(b, 0xA000, 1);
  set_bits(b, 0xAF08, 1);
  set_bits(b, 0xA014, 3);
  // Only the low two bits carry the master number. It is written before bit 0 of 0xAF04 is set.
  wr(b, 0xAF00, (rd(b, 0xAF00) & ~3u) | (master & 3));
  set_bits(b, 0xAF04, 1u << 3);
  set_bits(b, 0xAF04, 1);
  set_bits(b, 0xF004, 1);
  clear_bits(b, 0xAF04, 1u << 1);
}

void set_static_mode(const SpmiBusRecord *b) {
  // These are the same three bits that SpmiCfg_SetDynamicMapping writes, each with the opposite
  // value.
  set_bits(b, 0xAF54, 1);
  clear_bits(b, 0xAF08, 1);
  set_bits(b, 0xAF14, 1);
}

// Comparison "move the element back past its predecessor".
bool SpmiCfg_CmpOwner(const SpmiPeriphCfg &prev, const SpmiPeriphCfg &cur) {
  // Orders by command owner first and by interrupt owner within it, both ascending, so that the
  // entries of one command owner are adjacent.
  if (prev.cmd_owner != cur.cmd_owner) return prev.cmd_owner > cur.cmd_owner;
  return prev.owner > cur.owner;
}
// Joins slave and peripheral into one 12-bit key: slave 2, peripheral 0x08 is 0x208. The tree
// search starts at bit 11 for this reason.
uint32_t ppid(const SpmiPeriphCfg &e) { return (static_cast<uint32_t>(e.slave) << 8) | e.periph; }
bool SpmiCfg_CmpPpidDesc(const SpmiPeriphCfg &prev, const SpmiPeriphCfg &cur) { return ppid(prev) < ppid(cur); }

void SpmiCfg_ShellSort(SpmiPeriphCfg *e, uint32_t n, bool (*move)(const SpmiPeriphCfg &, const SpmiPeriphCfg &)) {
  for (uint32_t gap : {57u, 23u, 10u, 4u, 1u}) {
    // Gaps as large as the list have nothing to compare. The last gap of 1 is a full insertion
    // sort, so the result is ordered for any length. The comparison must be false for equal
    // entries.
    if (gap >= n) continue;
    for (uint32_t i = gap; i < n; ++i) {
      const SpmiPeriphCfg v = e[i];
      uint32_t j = i;
      while (j >= gap && move(e[j - gap], v)) {
        e[j] = e[j - gap];
        j -= gap;
      }
      e[j] = v;
    }
  }
}

// Builds the subtree over n descending entries into node `node`; `next`
// is the next free node number. False when no bit splits the entries (two
// entries name the same peripheral) or the tree outgrows the table.
bool SpmiCfg_BuildMappingSubtree(const SpmiBusRecord *b, const SpmiPeriphCfg *e, uint32_t n, uint32_t node, int32_t bit,
                   uint32_t *next) {
  const uint32_t words = param(b, kMapWords);
  if (node >= words) return false;
  for (; bit >= 0; --bit) {
    uint32_t i = 0;
    while (i < n && ((ppid(e[i]) >> bit) & 1) != 0) ++i;
    bool split = i > 0 && i < n;
    // A bit splits only if the entries with it set all come before those without it. Descending
    // order guarantees this for the highest differing bit; a list in another order may find no
    // usable bit.
    for (uint32_t k = i; split && k < n; ++k) split = ((ppid(e[k]) >> bit) & 1) == 0;
    if (!split) continue;
    uint32_t one = 0, zero = 0, one_node = 0, zero_node = 0;
    if (i == 1) {
      one = e[0].channel;
    } else {
      one = *next;
      one_node = 1;
      // The child's number is taken before the recursion, so deeper nodes cannot claim it.
      ++*next;
      if (!SpmiCfg_BuildMappingSubtree(b, e, i, one, bit - 1, next)) return false;
    }
    if (n - i == 1) {
      zero = e[i].channel;
    } else {
      zero = *next;
      zero_node = 1;
      ++*next;
      if (!SpmiCfg_BuildMappingSubtree(b, e + i, n - i, zero, bit - 1, next)) return false;
    }
    // A node holds the tested bit and, for each outcome, a channel or a child node with a flag
    // telling which. Keys 0x208, 0x108 and 0x008 on channels 0, 1 and 2 give root 0x260200, which
    // tests bit 9 and sends zero to node 1. Node 1 is 0x200401 and tests bit 8. Children are
    // written before their parent, so the root comes last.
    wr(b, 0xAB00 + 4 * node,
       (static_cast<uint32_t>(bit) << 18) | (zero_node << 17) | ((zero & 0xFF) << 9) | (one_node << 8) | (one & 0xFF));
    return true;
  }
  return false;
}

uint32_t SpmiCfg_BuildMappingTable(const SpmiBusRecord *b, const SpmiPeriphCfg *e, uint32_t n) {
  for (uint32_t i = 0; i < param(b, kMapWords); ++i) wr(b, 0xAB00 + 4 * i, 0);
  // One entry has no bit to split on, so the root tests bit 0 and the channel goes on the side its
  // peripheral number takes: channel 3 gives 0x600 for peripheral 0x08 and 3 for 0x09.
  if (n == 1) {
    const uint32_t ch = e[0].channel & 0xFF;
    wr(b, 0xAB00, (e[0].periph & 1) != 0 ? ch : ch << 9);
    return SPMI_OK;
  }
  uint32_t next = 1;
  // Two entries for the same peripheral leave no bit that splits them:
  // the configuration is refused.
  return SpmiCfg_BuildMappingSubtree(b, e, n, 0, 11, &next) ? SPMI_OK : SPMI_NO_CONFIG;
}

// An open resource group.
struct open_group {
  // The command owner for a command group, or the interrupt owner for an interrupt group.
  uint8_t key;
  uint32_t start;
  uint16_t first;
};

uint32_t close_group(SpmiRgCfg *rgs, uint32_t cap, uint32_t *count, const open_group &g, uint32_t end,
                     uint16_t last) {
  // Checked before the store, so the caller's array is never overrun. The end address is
  // exclusive, while the last channel is inclusive.
  if (*count == cap) return SPMI_CFG_RG_FULL;
  SpmiRgCfg &r = rgs[(*count)++];
  r = SpmiRgCfg{};
  r.owner = g.key;
  r.start = g.start;
  r.size = end - g.start;
  r.first = static_cast<uint8_t>(g.first);
  r.last = static_cast<uint8_t>(last);
  return SPMI_OK;
}

// With reset, channels are handed out from 0; without it, each entry brings its own. With assign,
// registers and chains are written; without it, the identity registers are only compared. Entries
// are handled one by one, so those before a refused entry have already been applied.
uint32_t SpmiCfg_ConfigurePeriphsEx(SpmiBusRecord *b, SpmiPeriphCfg *e, uint32_t n, SpmiRgCfg *rgs, uint32_t *rg_count,
                           bool reset, bool assign, bool keep_order) {
  if (!g_loaded) return SPMI_NOT_INIT;
  if (e == nullptr || n == 0) return SPMI_BAD_ISR_ARG;
  if (rgs != nullptr && rg_count == nullptr) return SPMI_BAD_ISR_ARG;
  const uint16_t channels = param(b, kChannels);
  if (n > channels) return SPMI_CFG_TOO_MANY;
  if (reset) b->cursor = 0;
  if (assign) {
    for (uint32_t c = 0; c < channels; ++c) wr(b, 0xF800 + 4 * c, 0);
    SpmiBus_ResetTables(b);
  }
  const uint32_t base = static_cast<uint32_t>(b->base);
  // On input the count is the capacity of rgs; on success it becomes the number of records
  // produced.
  const uint32_t cap = rgs != nullptr ? *rg_count : 0;
  uint32_t produced = 0;
  open_group cmd{}, irq{};
  if (rgs != nullptr) {
    // Sorting by owner before channels are handed out gives each command owner one contiguous run.
    // Interrupt owners may repeat: command owners 0,0,1,1 with interrupt owners 1,2,1,2 produce
    // two command groups and four interrupt groups.
    SpmiCfg_ShellSort(e, n, SpmiCfg_CmpOwner);
    cmd = open_group{e[0].cmd_owner, base + 0x400000, 0};
    irq = open_group{e[0].owner, base + 0x1800000, 0};
  }
  const uint16_t ees = param(b, kEes);
  uint32_t rc = SPMI_OK;
  for (uint32_t i = 0; i < n; ++i) {
    SpmiPeriphCfg &x = e[i];
    if (x.slave > 15) return SPMI_CFG_BAD_SLAVE;
    if (x.owner >= ees) return SPMI_CFG_BAD_OWNER;
    if (rgs != nullptr && x.cmd_owner >= ees && x.cmd_owner != 0xFF) return SPMI_CFG_BAD_OWNER;
    if (assign) {
      rc = SpmiCfg_ConfigureChannel(b, &x, reset);
      if (rc == SPMI_OK) rc = SpmiBus_MapChannel(b, x.channel, x.slave, x.periph);
    } else {
      rc = SpmiCfg_PickChannel(b, &x, reset);
      if (rc == SPMI_OK && rd(b, 0xF800 + 4u * x.channel) != ((static_cast<uint32_t>(x.slave) << 16) |
                                                                (static_cast<uint32_t>(x.periph) << 8))) {
        rc = SPMI_BAD_CHANNEL;
      }
    }
    if (rc != SPMI_OK) return rc;
    if (rgs != nullptr) {
      // A change of owner closes the group just before this channel. If the first change comes at
      // channel 2, the closed command group covers channels 0 to 1 and 0x10000 bytes, at 0x8000
      // per channel; interrupt regions use 0x1000 per channel.
      if (x.cmd_owner != cmd.key) {
        rc = close_group(rgs, cap, &produced, cmd, base + 0x400000 + 0x8000u * x.channel,
                         static_cast<uint16_t>(x.channel - 1));
        if (rc != SPMI_OK) return rc;
        cmd = open_group{x.cmd_owner, base + 0x400000 + 0x8000u * x.channel, x.channel};
      }
      if (x.owner != irq.key) {
        rc = close_group(rgs, cap, &produced, irq, base + 0x1800000 + 0x1000u * x.channel,
                         static_cast<uint16_t>(x.channel - 1));
        if (rc != SPMI_OK) return rc;
        irq = open_group{x.owner, base + 0x1800000 + 0x1000u * x.channel, x.channel};
      }
    }
  }
  if (rgs != nullptr) {
    // The loop closes a group only when the owner changes, so the last group of each kind is
    // closed here.
    const uint16_t last = e[n - 1].channel;
    rc = close_group(rgs, cap, &produced, cmd, base + 0x408000 + 0x8000u * last, last);
    if (rc == SPMI_OK) rc = close_group(rgs, cap, &produced, irq, base + 0x1801000 + 0x1000u * last, last);
    if (rc != SPMI_OK) return rc;
    *rg_count = produced;
  }
  // The tree serves static mapping only. Unless keep_order is set, the caller's array is sorted
  // again and comes back in descending key order. Static mode is switched on only after the whole
  // tree has been written.
  if (assign && b->dynamic == 0) {
    if (!keep_order) SpmiCfg_ShellSort(e, n, SpmiCfg_CmpPpidDesc);
    rc = SpmiCfg_BuildMappingTable(b, e, n);
    if (rc != SPMI_OK) return rc;
    set_static_mode(b);
  }
  return SPMI_OK;
}

}  // namespace

uint32_t SpmiCfg_Init(uint8_t configure) {
  if (!g_loaded) {
    const uint32_t rc = SpmiBus_LoadConfig(&g_cfg);
    if (rc != SPMI_OK) return rc;
    g_loaded = true;
  }
  // Zero only loads the configuration. Otherwise each bus is set up in turn as master 0, stopping
  // at the first failure.
  if (configure == 0) return SPMI_OK;
  for (uint32_t i = 0; i < g_cfg->bus_count; ++i) {
    const uint32_t rc = SpmiCfg_ConfigureMaster(bus_at(i), 0, 1);
    if (rc != SPMI_OK) return rc;
  }
  return SPMI_OK;
}

uint32_t SpmiCfg_DeInit() {
  g_loaded = false;
  return SPMI_OK;
}

void SpmiCfg_Reset() {
  g_loaded = false;
  g_cfg = nullptr;
}

uint32_t SpmiCfg_GetChannelInfo(uint32_t bus, uint16_t channel, uint8_t *slave, uint8_t *periph, uint8_t *owner) {
  if (!g_loaded) return SPMI_NOT_INIT;
  const SpmiBusRecord *b = bus_at(bus);
  if (b == nullptr) return SPMI_BAD_BUS;
  if (channel >= param(b, kChannels)) return SPMI_BAD_CHANNEL;
  const uint32_t id = rd(b, 0xF800 + 4u * channel), own = rd(b, 0xA700 + 4u * channel);
  if (slave != nullptr) *slave = static_cast<uint8_t>((id >> 16) & 0xF);
  if (periph != nullptr) *periph = static_cast<uint8_t>(id >> 8);
  if (owner != nullptr) *owner = static_cast<uint8_t>(own & 7);
  return SPMI_OK;
}

uint32_t SpmiCfg_FindPeriphOwner(uint32_t bus, uint8_t slave, uint8_t periph, uint16_t *channel, uint8_t *owner) {
  if (!g_loaded) return SPMI_NOT_INIT;
  if (slave > 15) return SPMI_CFG_BAD_SLAVE;
  const SpmiBusRecord *b = bus_at(bus);
  if (b == nullptr) return SPMI_BAD_BUS;
  const uint32_t want = (static_cast<uint32_t>(slave) << 8) | periph;
  // Searches the ownership registers, not the identity registers, and returns the lowest matching
  // channel. SpmiCfg_ConfigureChannel fills them only on a static bus, so channels given out under
  // dynamic mapping are not recorded here.
  for (uint16_t c = 0; c < param(b, kChannels); ++c) {
    const uint32_t own = rd(b, 0xA700 + 4u * c);
    if (((own >> 16) & 0xFFF) == want) {
      if (channel != nullptr) *channel = c;
      if (owner != nullptr) *owner = static_cast<uint8_t>(own & 7);
      return SPMI_OK;
    }
  }
  return SPMI_NO_CHANNEL;
}

uint32_t SpmiCfg_SetDynamicMapping(uint32_t bus, uint8_t enable) {
  SpmiBusRecord *b = bus_at(bus);
  if (b == nullptr) return SPMI_BAD_BUS;
  // Enabling switches the registers at once. Disabling only clears the flag; the registers change
  // when the next static assignment calls set_static_mode.
  if (enable != 0) {
    clear_bits(b, 0xAF54, 1);
    set_bits(b, 0xAF08, 1);
    clear_bits(b, 0xAF14, 1);
  }
  b->dynamic = enable;
  return SPMI_OK;
}

uint32_t SpmiCfg_PickChannel(SpmiBusRecord *b, SpmiPeriphCfg *e, bool choose) {
  const uint16_t channels = param(b, kChannels);
  uint16_t ch = 0;
  if (!choose) {
    ch = e->channel;
    if (ch >= channels) return SPMI_BAD_CHANNEL;
    if (b->reserved_flag != 0 && ch == b->reserved_channel) return SPMI_RESERVED_CHANNEL;
  } else {
    ch = b->cursor;
    // Takes the channel at the cursor and skips the reserved one. Past the end, a dynamic bus
    // wraps to 0, while a static bus has run out of channels. With 4 channels, channel 3 reserved
    // and the cursor at 3, a dynamic bus picks 0 and leaves the cursor at 1. The try limit ends
    // the loop when no other channel exists.
    for (uint32_t tries = 0;; ++tries) {
      if (ch >= channels) {
        if (b->dynamic == 0) return SPMI_BAD_CHANNEL;
        ch = 0;
      }
      if (b->reserved_flag == 0 || ch != b->reserved_channel) break;
      ++ch;
      if (tries > channels) return SPMI_BAD_CHANNEL;
    }
    e->channel = ch;
  }
  b->cursor = static_cast<uint16_t>(ch + 1);
  return SPMI_OK;
}

uint32_t SpmiCfg_ConfigureChannel(SpmiBusRecord *b, SpmiPeriphCfg *e, bool choose) {
  const uint32_t rc = SpmiCfg_PickChannel(b, e, choose);
  if (rc != SPMI_OK) return rc;
  const uint32_t slave = e->slave, periph = e->periph;
  // For slave 2, peripheral 0x08 and owner 1, the identity word is 0x00020800 and the ownership
  // word 0x02080001. A dynamic bus gets only the first.
  wr(b, 0xF800 + 4u * e->channel, (slave << 16) | (periph << 8));
  if (b->dynamic == 0) wr(b, 0xA700 + 4u * e->channel, ((((slave << 8) | periph) << 16) | e->owner) & 0x0FFF0007u);
  return SPMI_OK;
}

uint32_t SpmiCfg_ConfigurePeriphs(SpmiPeriphCfg *entries, uint32_t count) {
  SpmiBusRecord *b = bus_at(0);
  if (!g_loaded || b == nullptr) return SPMI_NOT_INIT;
  // Works on bus 0 with the channels given in the entries and keeps their order for the tree, so
  // the list should arrive in descending slave and peripheral order.
  return SpmiCfg_ConfigurePeriphsEx(b, entries, count, nullptr, nullptr, false, true, true);
}

uint32_t SpmiCfg_ConfigurePeriphsWithRg(uint32_t bus, SpmiPeriphCfg *entries, uint32_t count, SpmiRgCfg *rgs,
                                        uint32_t *rg_count) {
  if (!g_loaded) return SPMI_NOT_INIT;
  SpmiBusRecord *b = bus_at(bus);
  if (b == nullptr) return SPMI_BAD_BUS;
  return SpmiCfg_ConfigurePeriphsEx(b, entries, count, rgs, rg_count, true, true, false);
}

uint32_t SpmiCfg_CheckPeriphsWithRg(uint32_t bus, SpmiPeriphCfg *entries, uint32_t count, SpmiRgCfg *rgs,
                                    uint32_t *rg_count) {
  if (!g_loaded) return SPMI_NOT_INIT;
  SpmiBusRecord *b = bus_at(bus);
  if (b == nullptr) return SPMI_BAD_BUS;
  // Writes no arbiter register, but still sorts the entries, fills in their channels and moves the
  // shared cursor.
  return SpmiCfg_ConfigurePeriphsEx(b, entries, count, rgs, rg_count, true, false, false);
}

uint32_t SpmiCfg_ConfigurePvcPort(uint32_t bus, const SpmiPvcPortCfg *port) {
  if (!g_loaded) return SPMI_NOT_INIT;
  const SpmiBusRecord *b = bus_at(bus);
  if (b == nullptr) return SPMI_BAD_BUS;
  if (port == nullptr || port->port >= param(b, kPvcPorts)) return SPMI_CFG_BAD_VALUE;
  const uint32_t ctl = 0xF200 + 4u * port->port;
  wr(b, ctl, (rd(b, ctl) & ~2u) | ((port->flag & 1) << 1));
  if (port->count > param(b, kPvcEntries)) return SPMI_CFG_TOO_MANY;
  if (port->count != 0 && port->entries == 0) return SPMI_CFG_BAD_VALUE;
  const auto *e = reinterpret_cast<const SpmiPvcEntry *>(port->entries);
  for (uint32_t i = 0; i < port->count; ++i) {
    if (e[i].slave > 15) return SPMI_CFG_BAD_SLAVE;
    // Each port has 32 bytes of entry registers: port 1, entry 2 is at 0xF428. The upper 12 bits
    // of the register are kept.
    const uint32_t r = 0xF400 + 32u * port->port + 4 * i;
    wr(b, r, (rd(b, r) & 0xFFF00000u) | (static_cast<uint32_t>(e[i].slave) << 16) | e[i].address);
  }
  // Bit 0 is set only after all entries are written, so a refused entry returns without setting
  // it.
  set_bits(b, ctl, 1);
  return SPMI_OK;
}

uint32_t SpmiCfg_SetPriorities(uint32_t bus, const uint8_t *values, uint32_t count) {
  if (!g_loaded) return SPMI_NOT_INIT;
  const SpmiBusRecord *b = bus_at(bus);
  if (b == nullptr) return SPMI_BAD_BUS;
  if (count > param(b, kPrioSlots)) return SPMI_CFG_TOO_MANY;
  if (count == 0) return SPMI_OK;
  if (values == nullptr) return SPMI_CFG_BAD_VALUE;
  for (uint32_t i = 0; i < count; ++i) {
    // A value equal to the port count is still accepted. Values before a refused one have already
    // been written.
    if (values[i] > param(b, kPvcPorts)) return SPMI_CFG_BAD_VALUE;
    wr(b, 0xF100 + 4 * i, values[i]);
  }
  return SPMI_OK;
}

uint32_t SpmiCfg_SetF008Bit(uint32_t bus, uint32_t value) {
  if (!g_loaded) return SPMI_NOT_INIT;
  const SpmiBusRecord *b = bus_at(bus);
  if (b == nullptr) return SPMI_BAD_BUS;
  wr(b, 0xF008, (rd(b, 0xF008) & ~1u) | (value & 1));
  return SPMI_OK;
}

uint32_t SpmiCfg_ConfigureMaster(SpmiBusRecord *b, uint32_t master, uint32_t type) {
  if (b == nullptr) return SPMI_NO_CONFIG;
  if (master > 3) return SPMI_CFG_BAD_MASTER;
  for (uint32_t c = 0; c < param(b, kChannels); ++c) {
    // Each channel has its interrupt status cleared and its enable register set to 0, and loses
    // its owner, before the master is set up.
    wr(b, 0x1800000 + 0x1000 * c + 8, 0xFF);
    wr(b, 0x1800000 + 0x1000 * c, 0);
    wr(b, 0xA700 + 4 * c, 0);
  }
  for (uint32_t i = 0; i < param(b, kMapWords); ++i) wr(b, 0xAB00 + 4 * i, 0);
  for (uint32_t ee = 0; ee < param(b, kEes); ++ee) {
    // The values are dropped; only the register reads themselves are wanted.
    for (uint32_t i = 0; i < param(b, kIrqWords); ++i) (void)rd(b, 0x1900000 + 0x1000 * ee + 4 * i);
  }
  if (type == 1) {
    // Type 1 refuses to set up the master while this bit is set, though the channel registers
    // above are already cleared by then. Type 2 skips this test and the extra register writes
    // below.
    if ((rd(b, 0xA02C) & 1) != 0) return SPMI_BUS_BUSY;
    SpmiCfg_InitMaster(b, master);
    set_bits(b, 0xAF04, 0x100);
    clear_bits(b, 0xA048, 1);
    // Clears bit 9 and sets bits 0 to 6 and 8, leaving bit 7 and the higher bits alone: 0x280
    // becomes 0x1FF.
    wr(b, 0xA018, (rd(b, 0xA018) & ~(1u << 9)) | 0x17F);
    return SPMI_OK;
  }
  if (type == 2) {
    SpmiCfg_InitMaster(b, master);
    return SPMI_OK;
  }
  zazez_log(4, "Invalid config type for SPMI Master: %u", type);
  return SPMI_NO_CONFIG;
}
