/*
 * Drives the interrupt controller through registers at the bases kept in g_base, the one piece of
 * mutable state here. Per-interrupt calls turn an id into a word and a bit or byte position
 * through small shared helpers, while most CPU-interface control calls go through one masked
 * update. HAL_gic_Init replaces the built-in bases and has to run before any call that needs other
 * addresses. The sleep and wake calls act only when the distributor reports revision 3 or later,
 * and they poll until the hardware answers.
 */
#include "secure/kernel/drivers/power/hal_gic.h"

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/port/port.h"

namespace {

constexpr uint64_t kDCtlr = 0x000, kDTyper = 0x004, kDIidr = 0x008, kDNsacr = 0x020, kDWord24 = 0x024,
                   kDRev = 0x030, kDIgroup = 0x080, kDIsenable = 0x100, kDIcenable = 0x180, kDIspend = 0x200,
                   kDIcpend = 0x280, kDIsactive = 0x300, kDIpriority = 0x400, kDItargets = 0x800,
                   kDIcfg = 0xC00, kDSgir = 0xF00;
constexpr uint64_t kCCtlr = 0x00, kCPmr = 0x04, kCBpr = 0x08, kCIar = 0x0C, kCEoir = 0x10, kCRpr = 0x14,
                   kCHppir = 0x18, kCAhppir = 0x28;

// These defaults let distributor and CPU-interface calls work before HAL_gic_Init; the last entry
// stays 0 until then, so the sleep and wake calls need the recorded value.
uint64_t g_base[5] = {0x0B000000, 0x0B002000, 0, 0, 0};

uint64_t dist() { return g_base[0]; }
uint64_t cpui() { return g_base[1]; }
uint32_t rd(uint64_t a) { return zazez_port_mmio_read32(a); }
void wr(uint64_t a, uint32_t v) { zazez_port_mmio_write32(a, v); }

// Writes a lone bit without reading first, because the set and clear registers ignore zero bits
// and leave the other ids alone. Id 37 goes to byte offset 4, bit 5.
void bit_write(uint64_t reg, uint32_t id) { wr(dist() + reg + 4ull * (id / 32), 1u << (id % 32)); }
uint32_t bit_read(uint64_t reg, uint32_t id) { return (rd(dist() + reg + 4ull * (id / 32)) >> (id % 32)) & 1; }

uint32_t byte_read(uint64_t reg, uint32_t id) {
  return (rd(dist() + reg + (id & ~3u)) >> (8 * (id % 4))) & 0xFF;
}

// A byte store into a byte-indexed register, as one word write of the other
// bytes kept.
void byte_write(uint64_t reg, uint32_t id, uint32_t v) {
  // Id 42 lands in the word at offset 40 with a shift of 16. Four ids share that word, so callers
  // updating neighbours at the same time must serialise themselves.
  const uint64_t a = dist() + reg + (id & ~3u);
  const uint32_t shift = 8 * (id % 4);
  wr(a, (rd(a) & ~(0xFFu << shift)) | ((v & 0xFF) << shift));
}

bool rev3() { return ((rd(dist() + kDRev) >> 28) & 0xF) >= 3; }

// Bits in neither keep nor set are written as zero, so each caller's keep mask has to name every
// control bit that must survive.
void cpu_ctlr(uint32_t keep, uint32_t set) { wr(cpui() + kCCtlr, (rd(cpui() + kCCtlr) & keep) | set); }

// Splits an acknowledge-style word into a 10-bit interrupt id and a 3-bit source CPU; a null
// output is skipped.
void decode(uint32_t v, uint32_t *id, uint32_t *cpu) {
  if (id != nullptr) *id = v & 0x3FF;
  if (cpu != nullptr) *cpu = (v >> 10) & 7;
}

}  // namespace

// Reads exactly five entries and replaces all the bases, zeros included; a null config keeps the
// present ones.
void HAL_gic_Init(const uint64_t *config) {
  if (config == nullptr) return;
  for (int i = 0; i < 5; ++i) g_base[i] = config[i];
}

void HAL_gic_Reset() {
  // Forwarding and the CPU interface go off before the tables are wiped, so no interrupt is
  // delivered from a half-cleared set-up.
  wr(dist() + kDCtlr, 0);
  wr(dist() + kDWord24, 0);
  wr(cpui() + kCCtlr, 0);
  wr(cpui() + kCPmr, 0);
  wr(cpui() + kCBpr, 0);
  // The three loops cover the same 640 ids: 20 words of 32 bits, 160 words of 4 bytes and 40 words
  // of 16 two-bit fields.
  for (uint32_t w = 0; w < 20; ++w) {
    wr(dist() + kDIgroup + 4 * w, 0);
    wr(dist() + kDIcenable + 4 * w, 0xFFFFFFFF);
    wr(dist() + kDIcpend + 4 * w, 0xFFFFFFFF);
  }
  for (uint32_t w = 0; w < 160; ++w) {
    wr(dist() + kDIpriority + 4 * w, 0);
    wr(dist() + kDItargets + 4 * w, 0);
  }
  for (uint32_t w = 0; w < 40; ++w) wr(dist() + kDIcfg + 4 * w, 0);
}

// The kept bit is the other group's enable, so the two groups can be switched independently.
void HAL_gic_EnableDistributor() { wr(dist() + kDCtlr, (rd(dist() + kDCtlr) & 2) | 1); }
void HAL_gic_DisableDistributor() { wr(dist() + kDCtlr, rd(dist() + kDCtlr) & 2); }
void HAL_gic_EnableDistributorGroup1() { wr(dist() + kDCtlr, (rd(dist() + kDCtlr) & 1) | 2); }
void HAL_gic_DisableDistributorGroup1() { wr(dist() + kDCtlr, rd(dist() + kDCtlr) & 1); }

// Only the value 1 selects group 0; any other value, not just 0, sets the bit and moves the
// interrupt to group 1.
void HAL_gic_SetSecurity(uint32_t id, uint32_t secure) {
  const uint64_t a = dist() + kDIgroup + 4ull * (id / 32);
  const uint32_t bit = 1u << (id % 32);
  wr(a, secure == 1 ? (rd(a) & ~bit) : (rd(a) | bit));
}
void HAL_gic_GetSecurity(uint32_t id, uint32_t *secure) {
  if (secure != nullptr) *secure = bit_read(kDIgroup, id) == 0 ? 1 : 0;
}
void HAL_gic_SetSecurityAll(uint32_t secure) {
  for (uint32_t w = 0; w < 20; ++w) wr(dist() + kDIgroup + 4 * w, secure == 1 ? 0 : 0xFFFFFFFF);
}
void HAL_gic_Enable(uint32_t id) { bit_write(kDIsenable, id); }
void HAL_gic_Disable(uint32_t id) { bit_write(kDIcenable, id); }
uint32_t HAL_gic_IsEnabled(uint32_t id) { return bit_read(kDIsenable, id); }
void HAL_gic_SetPending(uint32_t id) { bit_write(kDIspend, id); }
void HAL_gic_ClearPending(uint32_t id) { bit_write(kDIcpend, id); }
uint32_t HAL_gic_IsPending(uint32_t id) { return bit_read(kDIspend, id); }
uint32_t HAL_gic_IsActive(uint32_t id) { return bit_read(kDIsactive, id); }
void HAL_gic_SetPriority(uint32_t id, uint32_t p) { byte_write(kDIpriority, id, p); }
void HAL_gic_GetPriority(uint32_t id, uint32_t *p) {
  if (p != nullptr) *p = byte_read(kDIpriority, id);
}
void HAL_gic_SetPriorityAll(uint32_t p) {
  // Copies the low byte into all four lanes, so 0xA0 becomes 0xA0A0A0A0 and one write sets four
  // interrupts.
  const uint32_t v = (p & 0xFF) | (p & 0xFF) << 8 | (p & 0xFF) << 16 | (p & 0xFF) << 24;
  for (uint32_t w = 0; w < 160; ++w) wr(dist() + kDIpriority + 4 * w, v);
}
void HAL_gic_SetTargets(uint32_t id, uint32_t mask) { byte_write(kDItargets, id, mask); }
void HAL_gic_GetTargets(uint32_t id, uint32_t *mask) {
  if (mask != nullptr) *mask = byte_read(kDItargets, id);
}

void HAL_gic_SetTrigger(uint32_t id, uint32_t edge) {
  const uint64_t a = dist() + kDIcfg + 4ull * (id / 16);
  // Each id has two configuration bits and the upper one selects edge. Id 35 uses the word at
  // offset 8, bit 7.
  const uint32_t bit = 1u << (2 * (id % 16) + 1);
  const uint32_t v = edge == 1 ? (rd(a) | bit) : (rd(a) & ~bit);
  // The architecture does not allow the trigger type to change while the interrupt is enabled, so
  // it is disabled around the write and enabled again only if it was before.
  if (HAL_gic_IsEnabled(id) == 1) {
    HAL_gic_Disable(id);
    wr(a, v);
    HAL_gic_Enable(id);
  } else {
    wr(a, v);
  }
}
void HAL_gic_GetTrigger(uint32_t id, uint32_t *edge) {
  if (edge != nullptr) *edge = (rd(dist() + kDIcfg + 4ull * (id / 16)) >> (2 * (id % 16) + 1)) & 1;
}

void HAL_gic_SendSGI(uint32_t sgi, uint32_t secure, uint32_t targets) {
  if (sgi > 15) return;
  uint32_t v = sgi;
  if (secure == 0) v |= 1u << 15;
  // Bits 28 and 29 of targets are flags, not CPUs. Both together become a full target list, bit 29
  // alone means the calling CPU, and bit 28 alone means all CPUs but the caller. With neither, the
  // low byte is the CPU list: SGI 8 to mask 0x4 with secure 1 writes 0x00040008.
  const bool all = (targets & (1u << 28)) != 0, self = (targets & (1u << 29)) != 0;
  if (all && self) {
    v |= 0xFFu << 16;
  } else if (self) {
    v |= 2u << 24;
  } else if (all) {
    v |= 1u << 24;
  } else {
    v |= (targets & 0xFF) << 16;
  }
  wr(dist() + kDSgir, v);
}

void HAL_gic_EnableCpuGroup0() { cpu_ctlr(0x1e, 1); }
void HAL_gic_DisableCpuGroup0() { cpu_ctlr(0x1e, 0); }
void HAL_gic_EnableCpuGroup1() { cpu_ctlr(0x1d, 2); }
void HAL_gic_DisableCpuGroup1() { cpu_ctlr(0x1d, 0); }
void HAL_gic_SetFiqEnable(uint32_t on) {
  if (rev3()) return;
  // Values other than 0 and 1 change nothing.
  if (on == 1) cpu_ctlr(0x17, 8);
  if (on == 0) cpu_ctlr(0x17, 0);
}
void HAL_gic_SetAckControl(uint32_t on) {
  if (rev3()) return;
  // Only the low byte of the argument counts, so 0x100 turns the bit off.
  cpu_ctlr(0x1b, (on & 0xFF) != 0 ? 4 : 0);
}
void HAL_gic_SetPriorityMask(uint32_t mask) {
  (void)rd(cpui() + kCPmr);
  wr(cpui() + kCPmr, mask & 0xFF);
}
void HAL_gic_SetBinaryPoint(uint32_t value) { wr(cpui() + kCBpr, value); }
void HAL_gic_SetCommonBinaryPoint(uint32_t on) {
  if (on == 1) cpu_ctlr(0xf, 0x10);
  if (on == 0) cpu_ctlr(0xf, 0);
}
void HAL_gic_SetNsAccessControl(uint32_t value) {
  (void)rd(dist() + kDNsacr);
  (void)rd(dist() + kDNsacr);
  wr(dist() + kDNsacr, value != 1 ? 1 : 0);
}
void HAL_gic_ClearCpuControl() { wr(cpui() + kCCtlr, 0); }

void HAL_gic_Acknowledge(uint32_t *id, uint32_t *cpu) {
  // This read itself acknowledges the interrupt and makes it active, so it must happen once per
  // interrupt, and both the id and the CPU belong in the later HAL_gic_EndOfInterrupt.
  const uint32_t v = rd(cpui() + kCIar);
  zazez_dsb();
  decode(v, id, cpu);
}
void HAL_gic_EndOfInterrupt(uint32_t id, uint32_t cpu) {
  wr(cpui() + kCEoir, (id & 0x3FF) | ((cpu & 7) << 10));
  zazez_dsb();
}
// Looks at the pending interrupt without acknowledging it, unlike HAL_gic_Acknowledge.
void HAL_gic_GetHighestPending(uint32_t *id, uint32_t *cpu) { decode(rd(cpui() + kCHppir), id, cpu); }
void HAL_gic_GetHighestPendingAliased(uint32_t *id, uint32_t *cpu) { decode(rd(cpui() + kCAhppir), id, cpu); }
void HAL_gic_GetRunningPriority(uint32_t *p) {
  if (p != nullptr) *p = rd(cpui() + kCRpr) & 0xFF;
}

void HAL_gic_GetInfo(HAL_gic_info *info) {
  if (info == nullptr) return;
  const uint32_t iidr = rd(dist() + kDIidr), typer = rd(dist() + kDTyper);
  info->revision = (iidr >> 12) & 0xF;
  info->implementer = iidr & 0xFFF;
  info->lockable_spis = (typer >> 11) & 0x1F;
  info->cpus = ((typer >> 5) & 7) + 1;
  const uint32_t lines = 32 * (typer & 0x1F) + 32;
  // A field of 31 gives 1024, but ids from 1020 up are reserved by the architecture, hence the
  // cap.
  info->lines = lines > 1020 ? 1020 : lines;
  info->security_extensions = static_cast<uint8_t>((typer >> 10) & 1);
}

uint32_t HAL_gic_IsSgi(uint32_t id) { return id < 16 ? 1 : 0; }
uint32_t HAL_gic_IsPpi(uint32_t id) { return id >= 16 && id < 32 ? 1 : 0; }
uint32_t HAL_gic_IsSpi(uint32_t id) { return id >= 32 && id <= 1020 ? 1 : 0; }

void HAL_gic_SleepController() {
  if (!rev3()) return;
  const uint64_t a = g_base[4] + 0x14;
  // Requests sleep with bit 0 and then waits, without a time limit, for bit 31 to confirm it;
  // HAL_gic_WakeController clears the request and waits for the opposite.
  wr(a, (rd(a) & 0x80000006u) | 1);
  while ((rd(a) & 0x80000000u) == 0) {
  }
}
void HAL_gic_WakeController() {
  if (!rev3()) return;
  const uint64_t a = g_base[4] + 0x14;
  wr(a, rd(a) & 0x80000006u);
  while ((rd(a) & 0x80000000u) != 0) {
  }
}
void HAL_gic_RedistributorSleep(uint32_t cpu) {
  if (!rev3()) return;
  // Redistributors lie 0x40000 bytes apart, so CPU 2 uses base + 0x80014. Here bit 1 is the
  // request and bit 2 the answer.
  const uint64_t a = g_base[4] + (uint64_t{cpu} << 18) + 0x14;
  wr(a, (rd(a) & 0x80000005u) | 2);
  while ((rd(a) & 4) == 0) {
  }
}
void HAL_gic_RedistributorWake(uint32_t cpu) {
  if (!rev3()) return;
  const uint64_t a = g_base[4] + (uint64_t{cpu} << 18) + 0x14;
  wr(a, rd(a) & 0x80000005u);
  while ((rd(a) & 4) != 0) {
  }
}
