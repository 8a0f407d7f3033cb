/*
 * Carries register reads and writes to PMIC peripherals through the arbiter's command channels.
 * SpmiBus_Init loads the configuration record and builds, from the channel identity registers, one
 * linked chain of channels per peripheral number. SpmiBus_Transfer then finds the channel for a
 * slave and peripheral, runs the command in chunks of up to 8 bytes and, on a dynamic bus, remaps
 * a channel once when none is found. The record and its tables are shared with the SpmiCfg
 * functions, so a change made by one side is seen by the other. Transfers are refused until
 * SpmiBus_Init has succeeded.
 */
#include "secure/kernel/drivers/pmic/spmi_bus.h"

#include <cstring>

#include "secure/kernel/core/log.h"
#include "secure/kernel/drivers/dal/dal_framework.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/drivers/pmic/spmi_cfg.h"
#include "secure/kernel/port/port.h"

namespace {

// Set by a successful load and kept by SpmiBus_DeInit, so a non-null pointer does not mean the bus
// is initialised; g_spmi_init tells that.
SpmiConfig *g_spmi_cfg = nullptr;
bool g_spmi_init = false;
DALPropHandle g_spmi_props{};
bool g_spmi_props_read = false;
bool g_spmi_debug_up = false;
SpmiHistory g_hist{};

// Time stamps: this kernel has no clock hook for the bus layer.
uint64_t spmi_now() { return 0; }

// The records hold addresses as integers, and these helpers cast them without checks. They rely on
// spmi_load_config having refused null tables and on the caller having checked the bus index.
SpmiBusRecord *spmi_bus_at(uint32_t i) { return reinterpret_cast<SpmiBusRecord *>(g_spmi_cfg->buses) + i; }
uint16_t *spmi_periph(const SpmiBusRecord *b) { return reinterpret_cast<uint16_t *>(b->periph); }
uint16_t *spmi_chans(const SpmiBusRecord *b) { return reinterpret_cast<uint16_t *>(b->channels); }
uint16_t spmi_channel_count(const SpmiBusRecord *b) { return *reinterpret_cast<const uint16_t *>(b->params); }

uint32_t spmi_load_config() {
  // The property handle is looked up once and reused by later loads; SpmiBus_Reset makes the next
  // load look it up again.
  if (!g_spmi_props_read) {
    if (DAL_GetPropHandleByName("DALDEVICEID_SPMI_DEVICE", &g_spmi_props) != 0) return SPMI_NO_CONFIG;
    g_spmi_props_read = true;
  }
  DALPropValue devs{}, owner{};
  if (DAL_GetPropValue(&g_spmi_props, "spmi_devices", 0, &devs) != 0 || devs.type != DAL_VALUE_RECORD ||
      devs.value == 0 || devs.length < sizeof(SpmiConfig) ||
      DAL_GetPropValue(&g_spmi_props, "owner", 0, &owner) != 0 || owner.type != DAL_PROP_U32) {
    return SPMI_NO_CONFIG;
  }
  auto *cfg = reinterpret_cast<SpmiConfig *>(devs.value);
  if (cfg->bus_count == 0 || cfg->buses == 0) return SPMI_NO_CONFIG;
  // Every bus record is checked before the configuration is published, so the helpers above never
  // meet a null table.
  for (uint32_t i = 0; i < cfg->bus_count; ++i) {
    const SpmiBusRecord *b = reinterpret_cast<const SpmiBusRecord *>(cfg->buses) + i;
    if (b->periph == 0 || b->channels == 0 || b->params == 0) return SPMI_NO_CONFIG;
  }
  // The property's record is used in place, not copied: the EE number is written straight into it.
  cfg->ee = static_cast<uint8_t>(owner.value);
  g_spmi_cfg = cfg;
  // The register-region mapping device would give mapped bases; without it
  // the configured bases stay.
  DALHandle map = 0;
  if (DAL_DeviceAttachExById(nullptr, 0x02000070, 0x00010000, &map) == 0 && map != 0) DAL_DeviceDetach(map);
  return SPMI_OK;
}

uint32_t SpmiBus_BuildChannelMap() {
  for (uint32_t i = 0; i < g_spmi_cfg->bus_count; ++i) {
    SpmiBusRecord *b = spmi_bus_at(i);
    const uint16_t n = spmi_channel_count(b);
    SpmiBus_ResetTables(b);
    for (uint16_t c = 0; c < n; ++c) {
      // The identity word holds the slave in bits 16 to 19 and the peripheral in bits 8 to 15:
      // 0x00020800 is slave 2, peripheral 0x08. When several channels name the same pair, the
      // lowest number wins, because SpmiBus_MapChannel leaves an existing match alone. A reserved
      // channel is refused and stays out of the chains.
      const uint32_t id = zazez_port_mmio_read32(b->base + 0xF800 + 4ull * c);
      SpmiBus_MapChannel(b, c, static_cast<uint8_t>((id >> 16) & 0xF), static_cast<uint8_t>(id >> 8));
    }
  }
  return SPMI_OK;
}

uint32_t SpmiBus_ExecCommand(const SpmiBusRecord *b, uint32_t opcode, uint32_t priority, uint8_t ee, uint16_t ch,
                   uint8_t offset, uint8_t *buf, uint32_t len, uint32_t *done) {
  if (buf == nullptr || len == 0) return SPMI_NO_BUFFER;
  if (opcode != 0 && opcode != 1) return SPMI_NOT_SUPPORTED;
  if (done != nullptr) *done = 0;
  // Writes and reads use separate register windows, with 0x8000 bytes per channel and 0x1000 per
  // EE inside them. A write on channel 3 for EE 0 is issued at base + 0x418000.
  const uint64_t cmd = b->base + (opcode == 0 ? 0x400000u : 0xC00000u) + 0x1000ull * ee + 0x8000ull * ch;
  uint32_t sent = 0;
  while (sent < len) {
    // Bit 0 of the status word must be set before each chunk; otherwise nothing more is sent, and
    // done tells how many bytes went through.
    if ((zazez_port_mmio_read32(cmd + 8) & 1) == 0) return SPMI_BUS_BUSY;
    const uint32_t chunk = len - sent < 8 ? len - sent : 8;
    if (opcode == 0) {
      uint32_t w[2] = {0, 0};
      std::memcpy(w, buf + sent, chunk);
      zazez_port_mmio_write32(cmd + 0x10, w[0]);
      if (chunk > 4) zazez_port_mmio_write32(cmd + 0x14, w[1]);
    }
    // The command word packs opcode, priority flag, offset and length minus one. A 10-byte read at
    // offset 0xFC sends 0x08000FC7 for 8 bytes, then 0x08000041 for the last 2: the offset wraps
    // to 0x04 within the same peripheral instead of carrying into the next one.
    const uint32_t word = (opcode << 27) | (opcode == 0 && priority != 0 ? 1u << 26 : 0) |
                          (((offset + sent) & 0xFFu) << 4) | (chunk - 1);
    zazez_port_mmio_write32(cmd, word);
    uint32_t st = 0;
    // Polls at most 400 times with a delay of 1 microsecond before each read, and stops at the
    // first non-zero status.
    for (uint32_t i = 0; i < 400 && st == 0; ++i) {
      DAL_DelayUs(1);
      st = zazez_port_mmio_read32(cmd + 8);
    }
    // Bit 0 of register 0xA028 decides which of the two timeout codes is reported.
    const uint32_t timeout = (zazez_port_mmio_read32(b->base + 0xA028) & 1) != 0 ? SPMI_BUS_TIMEOUT : SPMI_TIMEOUT;
    if (st == 0) return timeout;
    // The dropped bit is tested before the completion bit, so a dropped command without completion
    // is not reported as a timeout.
    if ((st & 8) != 0) return SPMI_DROPPED;
    if ((st & 1) == 0) return timeout;
    if ((st & 2) != 0) return SPMI_FAILED;
    if ((st & 4) != 0) return SPMI_DENIED;
    if (opcode == 1) {
      const uint32_t w[2] = {zazez_port_mmio_read32(cmd + 0x18), chunk > 4 ? zazez_port_mmio_read32(cmd + 0x1C) : 0};
      std::memcpy(buf + sent, w, chunk);
    }
    sent += chunk;
    if (done != nullptr) *done = sent;
  }
  return SPMI_OK;
}

// With dynamic channel assignment, a peripheral without a channel takes the
// next channel round-robin from whatever it served before.
uint32_t SpmiBus_RetryRemap(SpmiBusRecord *b, uint32_t rc, uint8_t slave_id, uint8_t periph) {
  if (b->dynamic == 0 || rc != SPMI_NO_CHANNEL) return rc;
  SpmiPeriphCfg e{slave_id, periph, 0, static_cast<uint8_t>(g_spmi_cfg->ee), 0xFF};
  // ConfigureChannel picks the channel at the cursor and writes its identity register. The old
  // owner is then unlinked before the new pair is mapped, since SpmiBus_MapChannel appends only a
  // free channel to an existing chain. SPMI_RETRY tells the transfer to look again.
  uint32_t r = SpmiCfg_ConfigureChannel(b, &e, true);
  if (r == SPMI_OK) r = SpmiBus_UnmapChannel(b, e.channel);
  if (r == SPMI_OK) r = SpmiBus_MapChannel(b, e.channel, slave_id, periph);
  return r == SPMI_OK ? SPMI_RETRY : r;
}

// The error history keeps the failed transaction with three arbiter
// registers.
void SpmiBus_SnapshotRegs(const SpmiBusRecord *b, const SpmiTxnRecord &t) {
  // The index moves before the store, so it always points at the newest record.
  g_hist.err_index = static_cast<uint8_t>((g_hist.err_index + 1) % SPMI_ERR_HISTORY);
  SpmiErrRecord &e = g_hist.err[g_hist.err_index];
  e.txn = t;
  e.regs[0] = zazez_port_mmio_read32(b->base + 0xB000);
  e.regs[1] = zazez_port_mmio_read32(b->base + 0xA02C);
  e.regs[2] = zazez_port_mmio_read32(b->base + 0xA028);
}

// Clock state of a bus: 1 on, 0 off, 2 unknown (no clock record or no
// clock device; counted as on). The clock device is attached once and
// kept. This kernel registers no clock device, and its clock queries lie
// beyond the framework's driver slots, so the answer here is always 2.
DALHandle g_spmi_clk = 0;
bool g_spmi_clk_tried = false;
uint32_t spmi_clock_state(const SpmiBusRecord *b) {
  if (b->clock == 0) return 2;
  if (!g_spmi_clk_tried) {
    g_spmi_clk_tried = true;
    if (DAL_DeviceAttachExById(nullptr, 0x02000145, 0x00010000, &g_spmi_clk) != 0) g_spmi_clk = 0;
  }
  return 2;
}

}  // namespace

uint32_t SpmiBus_IsAhbClkOn(const SpmiBusRecord *b) { return b == nullptr ? 2 : spmi_clock_state(b); }
uint32_t SpmiBus_IsSerClkOn(const SpmiBusRecord *b) { return b == nullptr ? 2 : spmi_clock_state(b); }

namespace {

uint32_t SpmiBus_Transfer(uint32_t opcode, uint32_t priority, uint8_t slave, uint16_t address, uint8_t *buf,
                       uint32_t len, uint32_t *done) {
  if (!g_spmi_init) return SPMI_NOT_INIT;
  // The slave byte carries the bus in its high nibble and the slave id in the low one: 0x12 is
  // slave 2 on bus 1. The address splits likewise, so 0x0854 is offset 0x54 of peripheral 0x08.
  const uint32_t bus_index = slave >> 4;
  if (bus_index >= g_spmi_cfg->bus_count) return SPMI_BAD_BUS;
  SpmiBusRecord *b = spmi_bus_at(bus_index);
  // The index moves first, so the first transfer after a reset lands in slot 1 and the tenth in
  // slot 0. Calls refused above leave no record.
  g_hist.txn_index = static_cast<uint8_t>((g_hist.txn_index + 1) % SPMI_TXN_HISTORY);
  SpmiTxnRecord &t = g_hist.txn[g_hist.txn_index];
  t = SpmiTxnRecord{};
  t.slave = slave;
  t.address = address;
  t.opcode = opcode;
  t.length = static_cast<uint8_t>(len);
  t.state = 1;
  t.start = spmi_now();
  uint32_t rc = SPMI_OK;
  uint8_t tries = 0;
  // One remap at most: after it the lookup finds the channel just mapped.
  for (uint32_t round = 0; round < 2; ++round) {
    ++tries;
    uint16_t ch = 0;
    rc = SpmiBus_FindChannel(b, slave & 0xF, static_cast<uint8_t>(address >> 8), &ch);
    if (rc == SPMI_OK) rc = SpmiBus_ExecCommand(b, opcode, priority, g_spmi_cfg->ee, ch, address & 0xFF, buf, len, done);
    if (rc == SPMI_OK) break;
    // A failure with a clock known to be off is reported as that clock.
    if (SpmiBus_IsAhbClkOn(b) == 0) {
      rc = SPMI_AHB_CLK_OFF;
    } else if (SpmiBus_IsSerClkOn(b) == 0) {
      rc = SPMI_SER_CLK_OFF;
    }
    // Only SPMI_NO_CHANNEL on a dynamic bus leads to a second round; other results come back
    // unchanged and end the loop.
    rc = SpmiBus_RetryRemap(b, rc, slave & 0xF, static_cast<uint8_t>(address >> 8));
    if (rc != SPMI_RETRY) break;
  }
  // The internal retry code must not reach callers; it also lies outside the counts array.
  if (rc == SPMI_RETRY) rc = SPMI_NO_CHANNEL;
  // The record is completed only if it still describes this transfer. If another transfer has
  // reused the slot meanwhile, the overlap flag is set and the slot is left alone.
  if (t.state == 1 && t.opcode == opcode && t.slave == slave && t.address == address &&
      t.length == static_cast<uint8_t>(len)) {
    t.state = 2;
    t.result = rc;
    t.tries = tries;
    t.duration = static_cast<uint32_t>(spmi_now() - t.start);
    // After a failed read this is whatever the caller's buffer held.
    if (buf != nullptr && len != 0) t.first = buf[0];
    if (rc < 30) ++g_hist.counts[rc];
  } else {
    g_hist.overlap = true;
  }
  if (rc != SPMI_OK) SpmiBus_SnapshotRegs(b, t);
  if (rc == SPMI_BUS_BUSY) zazez_log(4, "SPMI bus busy");
  if (rc == SPMI_TIMEOUT) zazez_log(4, "Timeout while executing SPMI transaction");
  return rc;
}

}  // namespace

uint32_t SpmiBus_LoadConfig(SpmiConfig **out) {
  const uint32_t rc = spmi_load_config();
  if (rc == SPMI_OK && out != nullptr) *out = g_spmi_cfg;
  return rc;
}

void SpmiBus_ResetTables(SpmiBusRecord *b) {
  const uint16_t n = spmi_channel_count(b);
  // The value 0x200 marks a peripheral without a head. A channel word holds the slave id in bits 0
  // to 4, with 0x1F for free, and a link in bits 5 to 13. Bit 14 marks the end of a chain, where
  // the link holds the peripheral number instead of a channel.
  for (uint32_t p = 0; p < 256; ++p) spmi_periph(b)[p] = 0x200;
  for (uint32_t c = 0; c < n; ++c) spmi_chans(b)[c] = 0x401F;
}

uint32_t SpmiBus_Init() {
  // A repeated call keeps the configuration and only rebuilds the chains from the identity
  // registers.
  if (g_spmi_init) return SpmiBus_BuildChannelMap();
  const uint32_t rc = spmi_load_config();
  if (rc != SPMI_OK) return rc;
  SpmiBus_BuildChannelMap();
  // The interrupt hook of this kernel reports 11 for every bus: interrupts
  // stay off and callbacks are never registered.
  g_spmi_cfg->irq_enabled = 0;
  g_spmi_init = true;
  return SPMI_OK;
}

uint32_t SpmiBus_DeInit() {
  // Only the flag is cleared: transfers stop, but the configuration pointer stays, and the next
  // SpmiBus_Init loads the configuration and chains again.
  g_spmi_init = false;
  return SPMI_OK;
}

const SpmiHistory *SpmiBus_History() { return &g_hist; }

uint32_t SpmiBus_DebugBringUp() {
  if (g_spmi_debug_up) return 1;
  DAL_EnvInit();
  if (SpmiCfg_Init(1) != SPMI_OK) return 0;
  // The order matters: SpmiCfg_Init loads the configuration that SpmiCfg_SetDynamicMapping needs.
  // Clearing the flag makes the following SpmiBus_Init take its full path, and that path leaves
  // the dynamic flag of bus 0 alone. A failed SpmiCfg_Init leaves g_spmi_debug_up clear, so a
  // later call starts over.
  SpmiBus_DeInit();
  SpmiCfg_SetDynamicMapping(0, 1);
  (void)SpmiBus_Init();
  g_spmi_debug_up = true;
  return 1;
}

void SpmiBus_Reset() {
  // The SpmiCfg side keeps its own pointer and loaded flag, which SpmiCfg_Reset clears.
  g_spmi_debug_up = false;
  g_spmi_clk = 0;
  g_spmi_clk_tried = false;
  g_hist = SpmiHistory{};
  g_spmi_init = false;
  g_spmi_cfg = nullptr;
  g_spmi_props_read = false;
  g_spmi_props = {};
}

SpmiBusRecord *SpmiBus_GetBus(uint8_t slave) {
  if (g_spmi_cfg == nullptr || (slave >> 4) >= g_spmi_cfg->bus_count) return nullptr;
  return spmi_bus_at(slave >> 4);
}

uint32_t SpmiBus_FindChannel(const SpmiBusRecord *b, uint8_t slave_id, uint8_t periph, uint16_t *channel) {
  uint16_t e = spmi_periph(b)[periph];
  if ((e & 0x200) != 0) return SPMI_NO_CHANNEL;
  const uint16_t n = spmi_channel_count(b);
  // The step limit ends the walk even if the links form a loop.
  for (uint32_t steps = 0; e < n && steps <= n; ++steps) {
    const uint16_t v = spmi_chans(b)[e];
    if ((v & 0x1F) == slave_id) {
      *channel = e;
      return SPMI_OK;
    }
    if ((v & 0x4000) != 0) break;
    e = (v >> 5) & 0x1FF;
  }
  return SPMI_NO_CHANNEL;
}

uint32_t SpmiBus_MapChannel(SpmiBusRecord *b, uint16_t c, uint8_t slave_id, uint8_t periph) {
  const uint16_t n = spmi_channel_count(b);
  if (c >= n) return SPMI_BAD_CHANNEL;
  if (b->reserved_flag != 0 && c == b->reserved_channel) return SPMI_RESERVED_CHANNEL;
  uint16_t *chans = spmi_chans(b);
  uint16_t &head = spmi_periph(b)[periph];
  // With no chain yet, the channel becomes the head without a test that it is free, so callers
  // reset the tables or unmap it first. Channel 3 for slave 0 of peripheral 0x08 gives head 3 and
  // channel word 0x4100.
  if ((head & 0x200) != 0) {
    head = c;
  } else {
    uint16_t e = head;
    for (uint32_t steps = 0;; ++steps) {
      if (e >= n || steps > n) return SPMI_UNAVAILABLE;  // a broken chain
      const uint16_t v = chans[e];
      if ((v & 0x1F) == slave_id) return SPMI_OK;
      // The channel is already in this peripheral's chain under another slave: only the slave id
      // changes and the link stays.
      if (e == c) {
        chans[c] = static_cast<uint16_t>((v & ~0x1Fu) | slave_id);
        return SPMI_OK;
      }
      if ((v & 0x4000) != 0) break;
      e = (v >> 5) & 0x1FF;
    }
    if ((chans[c] & 0x1F) != 0x1F) return SPMI_UNAVAILABLE;
    // The old tail now links to the new channel, which takes over the end mark. Adding channel 5
    // for slave 2 to the chain above turns word 3 into 0x00A0 and makes word 5 0x4102.
    chans[e] = static_cast<uint16_t>((c << 5) | (chans[e] & 0x1F));
  }
  chans[c] = static_cast<uint16_t>(slave_id | ((periph + 0x200u) << 5));
  return SPMI_OK;
}

uint32_t SpmiBus_UnmapChannel(SpmiBusRecord *b, uint16_t c) {
  const uint16_t n = spmi_channel_count(b);
  if (c >= n) return SPMI_BAD_CHANNEL;
  uint16_t *chans = spmi_chans(b);
  if ((chans[c] & 0x1F) == 0x1F) return SPMI_OK;
  uint16_t e = c;
  // Only the tail word names the peripheral, so the chain is followed to its end to find which
  // head it belongs to.
  for (uint32_t steps = 0; (chans[e] & 0x4000) == 0; ++steps) {
    e = (chans[e] >> 5) & 0x1FF;
    if (e >= n || steps > n) return SPMI_UNAVAILABLE;
  }
  const uint8_t periph = static_cast<uint8_t>((chans[e] >> 5) & 0xFF);
  uint16_t &head = spmi_periph(b)[periph];
  const uint16_t link = chans[c] & 0xFFE0;
  if (head == c) {
    // The successor becomes the head. If the channel was alone, its link carries the end mark, for
    // example 0x208, and bit 0x200 makes the head read as empty again.
    head = static_cast<uint16_t>(link >> 5);
  } else {
    uint16_t prev = head;
    for (uint32_t steps = 0;; ++steps) {
      if ((prev & 0x200) != 0 || prev >= n || steps > n) return SPMI_UNAVAILABLE;
      const uint16_t next = (chans[prev] >> 5) & 0x1FF;
      if ((chans[prev] & 0x4000) == 0 && next == c) break;
      if ((chans[prev] & 0x4000) != 0) return SPMI_UNAVAILABLE;
      prev = next;
    }
    // The predecessor takes over the removed link, including the end mark if the removed channel
    // was the tail.
    chans[prev] = static_cast<uint16_t>(link | (chans[prev] & 0x1F));
  }
  chans[c] = 0x401F;
  return SPMI_OK;
}

uint32_t SpmiBus_Read(uint8_t slave, uint32_t priority, uint16_t address, uint8_t *buf, uint32_t len,
                      uint32_t *done) {
  return SpmiBus_Transfer(1, priority, slave, address, buf, len, done);
}

uint32_t SpmiBus_Write(uint8_t slave, uint32_t priority, uint16_t address, const uint8_t *buf, uint32_t len) {
  // The write path only reads the buffer.
  return SpmiBus_Transfer(0, priority, slave, address, const_cast<uint8_t *>(buf), len, nullptr);
}

uint32_t SpmiBus_Command(uint8_t slave, uint32_t priority, uint32_t index) {
  if (index > 3) return SPMI_NOT_SUPPORTED;
  return SpmiBus_Transfer(3 + index, priority, slave, 0, nullptr, 0, nullptr);
}

// Changes only the masked bits: old 0xA3 with value 0x05 and mask 0x0F writes 0xA5. These are two
// separate transactions, so a write to the register between them would be overwritten. The output
// is set only after a successful write.
uint32_t SpmiBus_ReadModifyWrite(uint8_t slave, uint32_t priority, uint16_t address, uint8_t value, uint8_t mask,
                                 uint8_t *out) {
  uint8_t old = 0;
  uint32_t rc = SpmiBus_Read(slave, priority, address, &old, 1, nullptr);
  if (rc != SPMI_OK) return rc;
  const uint8_t v = static_cast<uint8_t>((value & mask) | (old & ~mask));
  rc = SpmiBus_Write(slave, priority, address, &v, 1);
  if (rc == SPMI_OK && out != nullptr) *out = v;
  return rc;
}

// Callback lists exist only once a bus interrupt is hooked and the
// allocation hook gives memory; in this kernel the interrupt hook and the
// allocation hook both answer 11, so registration ends there and the lists
// stay empty.
uint32_t SpmiBus_RegisterIsr(uint8_t slave, uint8_t periph, uint8_t mask, SpmiIsrFn fn, void *,
                             SpmiIsrRecord *out) {
  if (!g_spmi_init) return SPMI_NOT_INIT;
  if (g_spmi_cfg->irq_enabled == 0) return SPMI_UNAVAILABLE;
  if (mask == 0 || fn == nullptr || out == nullptr) return SPMI_BAD_ISR_ARG;
  SpmiBusRecord *b = SpmiBus_GetBus(slave);
  if (b == nullptr) return SPMI_BAD_BUS;
  uint16_t ch = 0;
  if (SpmiBus_FindChannel(b, slave & 0xF, periph, &ch) != SPMI_OK || ch >= spmi_channel_count(b)) {
    return SPMI_NO_CHANNEL;
  }
  return SPMI_UNAVAILABLE;  // the allocation hook
}

uint32_t SpmiBus_UnregisterIsr(const SpmiIsrRecord *rec, uint8_t) {
  if (!g_spmi_init) return SPMI_NOT_INIT;
  if (g_spmi_cfg->irq_enabled == 0) return SPMI_UNAVAILABLE;
  if (rec == nullptr) return SPMI_BAD_ISR_ARG;
  if (rec->bus >= g_spmi_cfg->bus_count) return SPMI_BAD_BUS;
  if (rec->channel >= spmi_channel_count(spmi_bus_at(rec->bus))) return SPMI_NO_CHANNEL;
  // No list was ever built: the channel's interrupt is switched off.
  const uint64_t enable = spmi_bus_at(rec->bus)->base + 0x1800000 + 0x1000ull * rec->channel;
  zazez_port_mmio_write32(enable, zazez_port_mmio_read32(enable) & ~1u);
  return SPMI_OK;
}

void SpmiBus_Isr(SpmiBusRecord *b, uint8_t ee) {
  if (b == nullptr || b->params == 0) return;
  const uint16_t *params = reinterpret_cast<const uint16_t *>(b->params);
  const uint16_t channels = params[0];
  // The accumulated status word count is the parameter record's last (8th) word.
  const uint16_t words = params[7];
  for (uint32_t i = 0; i < words; ++i) {
    const uint32_t acc = zazez_port_mmio_read32(b->base + 0x1900000 + 0x1000ull * ee + 4ull * i);
    for (uint32_t j = 0; j < 32; ++j) {
      if (((acc >> j) & 1) == 0) continue;
      // Each status word covers 32 channels: bit 5 of word 2 is channel 69.
      const uint32_t ch = 32 * i + j;
      const uint64_t regs = b->base + 0x1800000 + 0x1000ull * ch;
      const uint8_t status = static_cast<uint8_t>(zazez_port_mmio_read32(regs + 4));
      // Only the status bits just read are written back, so the clear names no others.
      zazez_port_mmio_write32(regs + 8, status);
      g_hist.irq_index = static_cast<uint8_t>((g_hist.irq_index + 1) % SPMI_IRQ_HISTORY);
      const uint64_t now = spmi_now();
      g_hist.irq[g_hist.irq_index] = SpmiIrqRecord{b->index, static_cast<uint16_t>(ch), status, now, 0};
      (void)channels;  // callbacks of channels below the count would run here: none are registered
    }
  }
}

void SpmiBus_IsrTrampoline(void *bus) {
  // Without a loaded configuration there is no EE number to select the status words, so the call
  // does nothing.
  if (g_spmi_cfg == nullptr) return;
  SpmiBus_Isr(static_cast<SpmiBusRecord *>(bus), g_spmi_cfg->ee);
}
