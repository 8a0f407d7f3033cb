// Board layer for QEMU's `virt` machine with the security extensions on.
//
// Memory: DDR is the board's RAM (from 0x40000000), so the kernel's DDR
// addresses are used as they are. The chip's on-chip memories live in the
// board's secure SRAM (0x0E000000): the shared on-chip memory (64 KB at
// 0x08600000) and the power manager's message RAM (32 KB at 0x00060000).
//
// Registers: the chip's peripherals are not on this board. Their register
// accesses reach small models here: a register file that reads back what
// was written, plus the behaviour the kernel waits on (random-number
// generator, watchdog bark and bite, timer frame, busy-wait counter, power
// sequencers, clock generators, the timer block's frequency, power switches, hardware mutexes, the power
// manager's acknowledgement, the CPU power controller that releases a CPU
// from the holding pen), and models of the protection hardware the kernel's
// security initialisation programs (VMID tables, SMMUs, access-control
// units, BAMs, PMIC arbiter) with the device configuration the boot chain
// loads for this board.
#include <cstdint>
#include <cstring>

#include "secure/appbase/symmetric/hash_blocks.h"
#include "secure/kernel/core/mmu.h"
#include "secure/kernel/port/aarch64/a64_cpu.h"

namespace {

constexpr uint64_t kRamBase = 0x40000000, kRamEnd = 0xC0000000;  // -m 2G
constexpr uint64_t kSram = 0x0E000000;
struct window {
  uint64_t pa, size, sram;
};
constexpr window kWindows[] = {
    {0x08600000, 0x10000, kSram},            // shared on-chip memory
    {0x00060000, 0x8000, kSram + 0x10000},   // power manager message RAM
};

constexpr uint64_t kBootTable = 0x8FF00000;
constexpr uint64_t kNsEntry = 0x80080000;
constexpr uint64_t kSmemBase = 0x86300000;
constexpr uint32_t kSmemSize = 0x100000;

constexpr uint64_t kWdog = 0x004AA000;
constexpr uint64_t kT1 = 0x0B124000;
constexpr uint64_t kTimerCntfrq = 0x0B120000;
constexpr uint64_t kPrngData = 0xE1000, kPrngStatus = 0xE1004;
constexpr uint64_t kWaitCounter = 0x0B024000;
constexpr uint64_t kHwMutexBase = 0x01905000;
constexpr uint32_t kSequencerIdentity = (64u << 24) | (2u << 4);
constexpr uint64_t kSequencers[] = {0x0B189000, 0x0B199000, 0x0B1A9000, 0x0B1B9000, 0x0B112000, 0x0B089000,
                                    0x0B099000, 0x0B0A9000, 0x0B0B9000, 0x0B012000, 0x0B1D2000};
constexpr uint64_t kRcgs[] = {0x01802024, 0x01803014, 0x01804024, 0x01805024, 0x0180C024, 0x0180D014,
                              0x0180F024, 0x01818024, 0x0180200C, 0x01803000, 0x01804000, 0x01805000,
                              0x0180C00C, 0x0180D000, 0x0180F000, 0x01818000};

// The register file: open addressing over the physical address. It lives
// in the board's secure SRAM after the on-chip memory windows (1 MB), as
// the kernel's data region has no room for it; the SRAM starts zeroed.
constexpr uint32_t kSlots = 65536;
struct reg_slot {
  uint64_t pa;  // 0: free
  uint32_t value;
};
reg_slot *const g_regs = reinterpret_cast<reg_slot *>(static_cast<uintptr_t>(kSram + 0x100000));
uint32_t g_lock = 0;
uint64_t g_prng = 0x9E3779B97F4A7C15ull;
uint64_t g_wait_ticks = 0;

#ifdef ZAZEZ_BOARD_LOCK_PROBE
void lock_probe(uint64_t caller_daif);
#endif

// The register lock, held for one access. The registers are reached both
// from thread context and from exception handlers on the same CPU (the
// watchdog's clock in board_take_clock at EL1 and EL3, the kernel's FIQ
// handlers writing their units' registers), so the holder runs with SError,
// IRQ and FIQ masked and gets its own mask back at the end: an interrupt
// that comes while the lock is held is taken after it is released instead
// of spinning on it for ever. IRQ as well, since the kernel answers one by
// handing the CPU to the normal world, whose FIQs reach this lock at EL3.
class reg_lock {
 public:
  reg_lock() {
    asm volatile("mrs %0, daif" : "=r"(daif_));
    asm volatile("msr daifset, #7\n\tisb" ::: "memory");
    while (__atomic_exchange_n(&g_lock, 1u, __ATOMIC_ACQUIRE) != 0) {
    }
#ifdef ZAZEZ_BOARD_LOCK_PROBE
    lock_probe(daif_);
#endif
  }
  ~reg_lock() {
    __atomic_store_n(&g_lock, 0u, __ATOMIC_RELEASE);
    asm volatile("msr daif, %0\n\tisb" ::"r"(daif_) : "memory");
  }
  reg_lock(const reg_lock &) = delete;
  reg_lock &operator=(const reg_lock &) = delete;

 private:
  uint64_t daif_ = 0;
};

reg_slot *slot(uint64_t pa, bool create) {
  uint32_t h = static_cast<uint32_t>((pa >> 2) * 2654435761u) % kSlots;
  for (uint32_t i = 0; i < kSlots; ++i) {
    reg_slot &s = g_regs[(h + i) % kSlots];
    if (s.pa == pa + 1) return &s;
    if (s.pa == 0) {
      if (!create) return nullptr;
      s.pa = pa + 1;
      s.value = 0;
      return &s;
    }
  }
  a64::console("board: register file full\n");
  a64::exit_run(4);
}

uint32_t reg_get(uint64_t pa) {
  const reg_slot *s = slot(pa, false);
  return s != nullptr ? s->value : 0;
}
void reg_set(uint64_t pa, uint32_t v) { slot(pa, true)->value = v; }

bool in(const uint64_t *list, size_t n, uint64_t v) {
  for (size_t i = 0; i < n; ++i) {
    if (list[i] == v) return true;
  }
  return false;
}

// The chip's protection hardware that the kernel's security initialisation
// programs. Each model answers on top of the register file (lock held):
// model_read gives the value of a register it owns, model_write takes a
// write it handles itself; anything else is a plain register.

// The SMMUs (apps: 128 stream-match registers and 32 context banks, GPU: 16
// and 8; banks at base + 4 KB << 6): identification registers that report
// this, TLB synchronisation that completes at once, restore registers that
// load the fault status, invalidations that leave nothing behind.
struct smmu_unit {
  uint64_t base;
  uint32_t smrs, banks;
};
constexpr smmu_unit kSmmus[] = {{0x01E00000, 128, 32}, {0x01C40000, 16, 8}};
constexpr uint64_t kSmmuBanks = 0x1000ull << 6;

const smmu_unit *smmu_at(uint64_t pa) {
  for (const smmu_unit &u : kSmmus) {
    if (pa >= u.base && pa < u.base + kSmmuBanks + 0x1000ull * u.banks) return &u;
  }
  return nullptr;
}

bool smmu_read(const smmu_unit &u, uint64_t off, uint32_t *v) {
  if (off == 0x020) {
    *v = 0x80000000u | (1u << 27) | (u.smrs & 0xFF);  // security extensions, stream matching
  } else if (off == 0x024) {
    *v = (5u << 28) | (u.banks & 0xFF);  // page index bits, context banks
  } else if (off == 0x074 || off == 0x474 || (off >= kSmmuBanks && (off & 0xFFF) == 0x7F4)) {
    *v = 0;  // TLB synchronisation done
  } else {
    return false;
  }
  return true;
}

bool smmu_write(const smmu_unit &u, uint64_t off, uint32_t value) {
  if (off == 0x020 || off == 0x024) return true;  // read-only
  if (off == 0x04C || off == 0x44C) {
    reg_set(u.base + off - 4, value);
    return true;
  }
  if (off == 0x060 || off == 0x064 || off == 0x460) return true;
  if (off >= kSmmuBanks) {
    if ((off & 0xFFF) == 0x05C) {
      reg_set(u.base + off - 4, value);
      return true;
    }
    if ((off & 0xFFF) == 0x618) return true;
  }
  return false;
}

// The access-control units: base, kind (memory-protection unit or
// resource-group unit), group count, MSA control block. Each reports its
// configuration in the identification registers (VMID bitmaps with separate
// read and write words, 32 VMIDs, revision 6, addresses from bit 12 up to
// bit 35 on the memory-protection units), shows no latched error, and on a
// group's commit (arm, then commit) copies the staged partition into the
// group's registers.
struct ac_unit {
  uint64_t base;
  bool mpu;
  uint32_t groups;
  bool msa;
  uint32_t addr_msb = 35;  // MPUs: the highest address bit decoded
};
constexpr ac_unit kAcUnits[] = {
    {0xae000, false, 40, true},    {0x287000, false, 40, false},  {0x4a7000, false, 40, false},
    {0x4b0000, false, 40, false},  {0x702000, false, 21, false},  {0x1936000, false, 40, false},
    {0x1c61000, false, 40, false}, {0x1df0000, false, 40, false}, {0x4000000, false, 40, false},
    {0x7806000, false, 40, false}, {0x7882000, false, 29, false}, {0x7902000, false, 40, false},
    {0x7ac2000, false, 29, false}, {0xa21f000, false, 40, false}, {0x2d000, true, 20, false},
    {0x2e000, true, 20, false},    {0x32000, true, 20, false},    {0x33000, true, 20, false},
    {0x34000, true, 20, false},    {0x35000, true, 20, false},    {0x36000, true, 20, false},
    {0x37000, true, 20, false},    {0x38000, true, 20, false},    {0x53000, true, 20, false},
    {0x1ff000, true, 20, false},   {0x44a000, true, 25, false},   {0x1300000, true, 20, false},
    {0x200e000, true, 24, false, 24}, {0xc064000, true, 20, false},  {0x1880000, false, 40, false},
};
constexpr size_t kAcCount = sizeof(kAcUnits) / sizeof(kAcUnits[0]);
uint64_t g_ac_armed[kAcCount];  // per unit, one bit per group armed for commit

int ac_at(uint64_t pa) {
  for (size_t i = 0; i < kAcCount; ++i) {
    const ac_unit &u = kAcUnits[i];
    if (pa >= u.base && pa < u.base + 0x400 + 0x80ull * u.groups) return static_cast<int>(i);
  }
  return -1;
}

int ac_group(const ac_unit &u, uint64_t off) {
  if (off < 0x200) return -1;
  const uint64_t n = (off - 0x200) / 0x80;
  return n < u.groups ? static_cast<int>(n) : -1;
}

bool ac_error_reg(uint64_t off) {
  constexpr uint64_t kErr[3] = {0x040, 0x0C0, 0x140};
  for (uint64_t e : kErr) {
    if (off >= e && off < e + 0x1C) return true;
  }
  return false;
}

bool ac_read(size_t i, uint64_t off, uint32_t *v) {
  const ac_unit &u = kAcUnits[i];
  if (off == 0x074) {
    *v = ((u.groups - 1) & 0x3FF) | (1u << 10) | (1u << 11) | ((u.mpu ? 2u : 0u) << 12) | (12u << 16) |
         ((u.mpu ? u.addr_msb : 0u) << 24);
  } else if (off == 0x078) {
    *v = 31u | (u.msa ? 1u << 11 : 0u) | (35u << 24) | (1u << 30);
  } else if (off == 0x07C) {
    *v = 6u << 16;
  } else if (ac_error_reg(off)) {
    *v = (off & 0x7F) == 0x48 || (off & 0x7F) == 0x4C ? 0u : reg_get(kAcUnits[i].base + off);
  } else if (const int n = ac_group(u, off); n >= 0 && (off - 0x200) % 0x80 == 0x5C) {
    *v = ((g_ac_armed[i] >> n) & 1) != 0 ? 2u : 0u;
  } else {
    return false;
  }
  return true;
}

bool ac_write(size_t i, uint64_t off, uint32_t value) {
  const ac_unit &u = kAcUnits[i];
  if (off == 0x074 || off == 0x078 || off == 0x07C || ac_error_reg(off)) return true;  // read-only
  const int n = ac_group(u, off);
  if (n < 0 || (off - 0x200) % 0x80 != 0x5C) return false;
  const uint64_t bit = uint64_t{1} << n;
  if ((value & 2) != 0) g_ac_armed[i] |= bit;
  if ((value & 1) != 0 && (g_ac_armed[i] & bit) != 0) {
    const uint64_t g = u.base + 0x200 + 0x80ull * static_cast<uint32_t>(n);
    constexpr uint32_t kTo[6] = {0x00, 0x20, 0x40, 0x44, 0x48, 0x4C};
    for (uint32_t k = 0; k < 6; ++k) reg_set(g + kTo[k], reg_get(u.base + 0x008 + 4 * k));
  }
  if ((value & 1) != 0) g_ac_armed[i] &= ~bit;
  return true;
}

// The BAMs guarded by the units (BLSP 1 and 2, and two more): revision 0x17
// and their pipe count in the identification registers; each execution
// environment's enabled register (bit 31) follows the BAM's enable bit (1
// of the control register at 0); status reads no error.
struct bam_unit {
  uint64_t base;
  uint32_t pipes;
};
constexpr bam_unit kBams[] = {{0x07884000, 16}, {0x07ac4000, 16}, {0x0c104000, 24}, {0x07904000, 20},
                              {0x00704000, 8}};

bool bam_read(uint64_t pa, uint32_t *v) {
  for (const bam_unit &b : kBams) {
    if (pa == b.base + 0x1000) {
      *v = 0x17;
      return true;
    }
    if (pa == b.base + 0x1008) {
      *v = b.pipes & 0xFF;
      return true;
    }
    if (pa >= b.base + 0x3000 && pa < b.base + 0x7000 && (pa & 0xFFF) == 0x00C) {
      *v = (reg_get(b.base) & 2u) != 0 ? 0x80000000u : 0u;
      return true;
    }
    if (pa == b.base + 0x0014) {
      *v = 0;
      return true;
    }
  }
  return false;
}

// The PMIC arbiter (0x02000000, its own access-control unit in the 4 KB
// from 0xE000) and the PMICs on its bus. A command word on a channel's
// write or read set runs at once against the PMIC registers and its status
// reads done (1); a channel the arbiter does not let the execution
// environment use, or one naming a slave that does not answer, reports an
// error (5 or 3). PMIC 0 (slaves 0 and 1, model 11) and PMIC 1 (slaves 2
// and 3, model 37) answer; PMIC registers are bytes of the register file
// keyed above the physical addresses.
constexpr uint64_t kArb = 0x02000000;
constexpr uint32_t kArbWriteSets = 0x400000, kArbReadSets = 0xC00000, kArbSetsEnd = 0x1400000;
constexpr uint64_t kPmicKey = uint64_t{1} << 44;

uint64_t pmic_key(uint32_t slave, uint32_t addr) { return kPmicKey | (uint64_t{slave} << 16) | addr; }
bool pmic_present(uint32_t slave) { return slave < 4; }

void arb_run(bool write, uint32_t rel, uint32_t word) {
  const uint32_t ch = rel / 0x8000, ee = (rel % 0x8000) / 0x1000;
  const uint64_t set = kArb + (write ? kArbWriteSets : kArbReadSets) + 0x8000ull * ch + 0x1000ull * ee;
  const uint64_t status = kPmicKey | (uint64_t{1} << 40) | set;
  const uint32_t opcode = word >> 27;
  if (ee >= 8 || opcode != (write ? 0u : 1u)) {
    reg_set(status, 3);
    return;
  }
  if ((reg_get(kArb + 0xAF54) & 1) != 0 && (reg_get(kArb + 0xA700 + 4ull * ch) & 7) != ee) {
    reg_set(status, 5);
    return;
  }
  const uint32_t id = reg_get(kArb + 0xF800 + 4ull * ch);
  const uint32_t slave = (id >> 16) & 0xF, periph = (id >> 8) & 0xFF;
  if (!pmic_present(slave)) {
    reg_set(status, 3);
    return;
  }
  const uint32_t offset = (word >> 4) & 0xFF, count = (word & 7) + 1;
  uint32_t w[2] = {0, 0};
  if (write) {
    w[0] = reg_get(set + 0x10);
    w[1] = reg_get(set + 0x14);
  }
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t a = (periph << 8) | ((offset + k) & 0xFF);
    if (write) {
      reg_set(pmic_key(slave, a), (w[k / 4] >> (8 * (k % 4))) & 0xFF);
    } else {
      w[k / 4] |= (reg_get(pmic_key(slave, a)) & 0xFF) << (8 * (k % 4));
    }
  }
  if (!write) {
    reg_set(set + 0x18, w[0]);
    reg_set(set + 0x1C, w[1]);
  }
  reg_set(status, 1);
}

bool arb_read(uint64_t pa, uint32_t *v) {
  if (pa < kArb + kArbWriteSets || pa >= kArb + kArbSetsEnd) return false;
  if ((pa - kArb) % 0x1000 != 8) return false;
  const reg_slot *st = slot(kPmicKey | (uint64_t{1} << 40) | (pa - 8), false);
  *v = st != nullptr ? st->value : 1u;
  return true;
}

bool arb_write(uint64_t pa, uint32_t value) {
  if (pa < kArb + kArbWriteSets || pa >= kArb + kArbSetsEnd) return false;
  const uint32_t off = static_cast<uint32_t>(pa - kArb);
  const bool write = off < kArbReadSets;
  const uint32_t rel = off - (write ? kArbWriteSets : kArbReadSets);
  if (rel % 0x1000 == 8) return true;  // status is read-only
  if (rel % 0x1000 != 0) return false;
  reg_set(pa, value);
  arb_run(write, rel, value);
  return true;
}

// The arbiter and PMICs as the boot chain leaves them: static channel
// mapping, channel j (0-6) serving the identity peripheral of slave 2j for
// the kernel (execution environment 1); the PMICs' identity registers
// (type 0x51, model, revisions) and PMIC 0's power-on block, which can
// reset and has separate type and enable registers.
void arb_boot_chain() {
  reg_set(kArb + 0xAF54, 1);
  for (uint32_t j = 0; j < 7; ++j) {
    reg_set(kArb + 0xF800 + 4 * j, ((2 * j) << 16) | (1u << 8));
    reg_set(kArb + 0xA700 + 4 * j, ((((2 * j) << 8) | 1u) << 16) | 1u);
  }
  const struct {
    uint32_t slave, model, all_layer, metal;
  } pmics[] = {{0, 11, 0, 0x10}, {2, 37, 2, 0x01}};
  for (const auto &p : pmics) {
    reg_set(pmic_key(p.slave, 0x104), 0x51);
    reg_set(pmic_key(p.slave, 0x105), p.model);
    reg_set(pmic_key(p.slave, 0x103), p.all_layer);
    reg_set(pmic_key(p.slave, 0x102), p.metal);
  }
  reg_set(pmic_key(0, 0x804), 1);
  reg_set(pmic_key(0, 0x801), 1);
}

// The crypto engine (registers at 0x0073A000, version 5.3) behind its BAM
// (0x00704000): its hash operations. Pipe 0 carries command descriptors
// (lists of {register, value, mask} writes into the engine's registers) and
// the data descriptor of a pass; when pipe 1's output descriptors are
// submitted the engine runs the pass as its registers describe it (SHA-1 or
// SHA-256, state and byte count loaded from the registers, the pass's bytes
// from its start offset, the final padding when the pass is the last) and
// writes its result stream: the state (64 bytes, digest byte order), then
// the byte count (64 bytes, big-endian words, low word first). Each pipe's
// hardware offset then reaches the submitted one. Ciphers and MACs are not
// modelled: the first such pass stops both pipes for good (their status
// shows the stop, nothing more is processed), so the kernel's polls fail
// instead of taking output that was never computed.
uint8_t *ram(uint64_t pa);
uint8_t *dma_ram(uint64_t pa);
constexpr uint64_t kCe = 0x0073A000, kCeBam = 0x00704000;
constexpr uint64_t kCePipeBase = kCeBam + 0x13000;
uint64_t g_ce_data = 0;
uint32_t g_ce_data_len = 0;
bool g_ce_data_set = false;
bool g_ce_stopped = false;

// Runs the pass into `out`; false for an operation this model does not do.
bool ce_run_hash(uint8_t out[128]) {
  std::memset(out, 0, 128);
  const uint32_t cfg = reg_get(kCe + 0x300);
  const bool sha1 = (cfg & 0xFFFF) == 0x1, sha256 = (cfg & 0xFFFF) == 0x201;
  if ((!sha1 && !sha256) || reg_get(kCe + 0x200) != 0) return false;
  const bool last = (cfg & 0x10000) != 0;
  const uint32_t len = reg_get(kCe + 0x304), lead = reg_get(kCe + 0x308);
  uint32_t h[8];
  const uint32_t words = sha1 ? 5 : 8;
  for (uint32_t i = 0; i < words; ++i) h[i] = __builtin_bswap32(reg_get(kCe + 0x310 + 4 * i));
  uint64_t count = (uint64_t{reg_get(kCe + 0x394)} << 32) | reg_get(kCe + 0x390);
  const uint8_t *data = len != 0 && g_ce_data_set && lead <= g_ce_data_len && len <= g_ce_data_len - lead
                            ? dma_ram(g_ce_data + lead)
                            : nullptr;
  if (len != 0 && data == nullptr) return false;
  const auto blocks = [&](const uint8_t *p, size_t n) {
    if (sha1) {
      sekra_sha1_blocks(h, p, n);
    } else {
      sekra_sha256_blocks(h, p, n);
    }
  };
  const uint32_t whole = len / 64;
  if (whole != 0) blocks(data, whole);
  count += len;
  if (last) {
    uint8_t tail[128] = {};
    const uint32_t rest = len % 64;
    if (rest != 0) std::memcpy(tail, data + 64ull * whole, rest);
    tail[rest] = 0x80;
    const uint32_t n = rest < 56 ? 64 : 128;
    sekra_detail::store_be64(tail + n - 8, count * 8);
    blocks(tail, n / 64);
  }
  for (uint32_t i = 0; i < words; ++i) sekra_detail::store_be32(out + 4 * i, h[i]);
  sekra_detail::store_be32(out + 64, static_cast<uint32_t>(count));
  sekra_detail::store_be32(out + 68, static_cast<uint32_t>(count >> 32));
  return true;
}

// A write of pipe `pipe`'s event register: the descriptors up to `write`.
void ce_pipe_event(uint32_t pipe, uint32_t write) {
  const uint64_t p = kCePipeBase + 0x1000ull * pipe;
  const uint64_t ring = reg_get(p + 0x81C);
  const uint32_t size = reg_get(p + 0x820) & 0xFFFF;
  uint32_t at = reg_get(p + 0x800) & 0xFFFF;
  if (g_ce_stopped || size < 8 || write >= size || (write & 7) != 0 || at >= size) return;
  uint8_t out[128];
  uint32_t out_at = 0;
  if (pipe == 1 && !ce_run_hash(out)) {
    g_ce_stopped = true;
    for (uint64_t q = 0; q < 2; ++q) reg_set(kCePipeBase + 0x1000 * q + 0x028, 1u << 17);
    return;
  }
  while (at != write) {
    uint32_t w0 = 0, w1 = 0;
    std::memcpy(&w0, dma_ram(ring + at), 4);
    std::memcpy(&w1, dma_ram(ring + at + 4), 4);
    const uint32_t len = w1 & 0xFFFF;
    const uint64_t addr = w0 | (uint64_t{(w1 >> 16) & 0xF} << 32);
    if (pipe == 0 && (w1 & (1u << 27)) != 0) {
      for (uint32_t e = 0; e + 16 <= len; e += 16) {
        uint32_t el[3];
        std::memcpy(el, dma_ram(addr + e), 12);
        if ((el[0] >> 24) != 0) continue;  // only register writes
        const uint64_t reg = el[0] & 0xFFFFFF;
        reg_set(reg, (reg_get(reg) & ~el[2]) | (el[1] & el[2]));
      }
    } else if (pipe == 0) {
      g_ce_data = addr;
      g_ce_data_len = len;
      g_ce_data_set = true;
    } else {
      const uint32_t n = len < 128 - out_at ? len : 128 - out_at;
      if (n != 0) std::memcpy(dma_ram(addr), out + out_at, n);
      out_at += n;
    }
    at = at + 8 == size ? 0 : at + 8;
  }
  if (pipe == 1) g_ce_data_set = false;
  reg_set(p + 0x800, write);
}

bool ce_read(uint64_t pa, uint32_t *v) {
  if (pa != kCe) return false;
  *v = 0x05030000;  // engine 5.3
  return true;
}

bool ce_write(uint64_t pa, uint32_t value) {
  if (pa < kCePipeBase || pa >= kCePipeBase + 0x2000 || (pa & 0xFFF) != 0x818) return false;
  reg_set(pa, value);
  ce_pipe_event(static_cast<uint32_t>((pa - kCePipeBase) / 0x1000), value & 0xFFFF);
  return true;
}

bool model_read(uint64_t pa, uint32_t *v) {
  if (ce_read(pa, v)) return true;
  if (const smmu_unit *u = smmu_at(pa)) return smmu_read(*u, pa - u->base, v);
  if (const int i = ac_at(pa); i >= 0) return ac_read(static_cast<size_t>(i), pa - kAcUnits[i].base, v);
  if (pa == 0x1939000 || pa == 0x1939400) {
    *v = 0;  // no unit with a pending error
    return true;
  }
  // The wake-up status of the interrupt controller's CPU interfaces and of
  // the clusters' power controllers: all ones, no wake-up pending (the
  // board's wake-ups are interrupts at the GICv3).
  if (pa == 0x0B008054) {
    *v = 0x7FFF;
    return true;
  }
  if (pa == 0x0B011204 || pa == 0x0B111204) {
    *v = 0xFFFFFF;
    return true;
  }
  if (bam_read(pa, v)) return true;
  return arb_read(pa, v);
}

bool model_write(uint64_t pa, uint32_t value) {
  if (ce_write(pa, value)) return true;
  if (const smmu_unit *u = smmu_at(pa)) return smmu_write(*u, pa - u->base, value);
  if (const int i = ac_at(pa); i >= 0) return ac_write(static_cast<size_t>(i), pa - kAcUnits[i].base, value);
  if (pa == 0x1939000 || pa == 0x1939400) return true;
  return arb_write(pa, value);
}

uint32_t prng_next() {
  // Counter-based mixing seeded from the CPU counter at first use.
  uint64_t cnt;
  asm volatile("mrs %0, cntpct_el0" : "=r"(cnt));
  g_prng += 0x9E3779B97F4A7C15ull ^ cnt;
  uint64_t z = g_prng;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<uint32_t>(z ^ (z >> 31));
}

uint8_t *ram(uint64_t pa) { return static_cast<uint8_t *>(a64::board_phys(pa, 1)); }

// The engine's DMA reaches physical memory, while its model runs on the CPU
// under the kernel's translation tables, where RAM's own addresses may name
// other pages (apps run at random addresses in DDR) or none (the app
// region). The model reaches RAM through a window of its own that maps all
// of it 4 GB higher, made at its first transfer.
constexpr uint64_t kDmaWindow = 0x100000000;
uint8_t *dma_ram(uint64_t pa) {
  static bool mapped = false;
  const zazez_mmu_ctx *ctx = zazez_current_el() == 1 ? zazez_mmu_ctx_current() : nullptr;
  if (!mapped && ctx != nullptr && ctx->live != 0) {
    mapped = zazez_mmu_map(kRamBase + kDmaWindow, kRamBase, (kRamEnd - kRamBase) / 1024, 0x9045) == 0;
  }
  if (!mapped || pa < kRamBase || pa >= kRamEnd) return ram(pa);
  return reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(pa + kDmaWindow));
}
uint32_t ram32(uint64_t pa) {
  uint32_t v;
  std::memcpy(&v, ram(pa), 4);
  return v;
}
void ram_put32(uint64_t pa, uint32_t v) { std::memcpy(ram(pa), &v, 4); }

// The power manager takes every request packet from its transmit FIFO and
// answers each with an acknowledgement {"req", 16, "msg#", 4, number}.
void rpm_respond() {
  const uint64_t tx = 0x63C00, rx = 0x63800;
  uint32_t read = ram32(0x63050);
  const uint32_t write = ram32(0x63054);
  while (read != write) {
    uint8_t head[20];
    for (uint8_t &b : head) {
      b = *ram(tx + read);
      read = (read + 1) % 1024;
    }
    uint32_t len = 0;
    std::memcpy(&len, head, 4);
    uint32_t h[7] = {};
    for (uint32_t i = 0; i < len && i < 1024; ++i) {
      if (i < 28) reinterpret_cast<uint8_t *>(h)[i] = *ram(tx + read);
      read = (read + 1) % 1024;
    }
    const uint32_t ack[10] = {20, 0, 0, 0, 0, 0x00716572, 16, 0x2367736d, 4, h[2]};
    uint32_t at = ram32(0x63028);
    for (uint32_t i = 0; i < 40; ++i) {
      *ram(rx + at) = reinterpret_cast<const uint8_t *>(ack)[i];
      at = (at + 1) % 1024;
    }
    ram_put32(0x63028, at);
  }
  ram_put32(0x63050, read);
}

// CPU power controller: writing the power-up value releases the CPU from
// the holding pen (it then starts at the reset entry); with the power-down
// bit (29) set in its control register the CPU loses power at its next WFI.
void cpu_power_write(uint64_t pa, uint32_t value) {
  if ((pa & 0xFFFF) != 0x8004) return;
  const bool power_up = value == 0x288 || value == 0x28C;
  const uint64_t block = pa & ~uint64_t{0xFFFF};
  uint32_t n = 0;
  if (block >= 0x0B180000 && block <= 0x0B1B0000) {
    n = static_cast<uint32_t>((block - 0x0B180000) >> 16);
  } else if (block >= 0x0B080000 && block <= 0x0B0B0000) {
    n = 4 + static_cast<uint32_t>((block - 0x0B080000) >> 16);
  } else {
    return;
  }
  if (power_up) {
    __atomic_store_n(&a64::of(n).released, 1u, __ATOMIC_RELEASE);
    asm volatile("dsb sy\n\tsev" ::: "memory");
  }
}

uint64_t cpu_power_reg(uint32_t n) {
  return n < 4 ? 0x0B188004ull + 0x10000ull * n : 0x0B088004ull + 0x10000ull * (n - 4);
}

void w32(uint64_t pa, uint32_t v) { std::memcpy(ram(pa), &v, 4); }

// Shared memory as the boot chain formats it: version array at 0x40, heap
// information at 0xC0, allocation table at 0xD0, heap from 0x21C8.
uint64_t smem_add_item(uint32_t id, uint32_t size) {
  const uint32_t need = (size + 7) / 8 * 8;
  const uint32_t free_off = ram32(kSmemBase + 0xC4);
  const uint32_t left = ram32(kSmemBase + 0xC8);
  if (need > left) return 0;
  w32(kSmemBase + 0xC4, free_off + need);
  w32(kSmemBase + 0xC8, left - need);
  const uint64_t e = kSmemBase + 0xD0 + 16ull * id;
  w32(e + 4, free_off);
  w32(e + 8, need);
  w32(e + 12, 0);
  w32(e, 1);
  return kSmemBase + free_off;
}

// The device configuration the boot chain loads for this board (at the
// configuration image's place in DDR): the same chip description as the
// chip's own configuration carries. Two BLSPs of six VIK and two UART cores
// with their BAMs and bus clocks; one VIK core (2) configured and owned by
// the normal world; the TLMM with 16 GPIOs; the fuse-programming rail; the
// PMIC arbiter's channel configuration (the kernel keeps the identity and
// power-on peripherals of both PMICs, the others belong to the normal world
// and the modem), one PVC port and three arbitration priorities.
struct cfg_prop {
  const char *name;
  uint8_t type;  // 0x02 word, 0x08 inline bytes, 0x11 string, 0x12 record
  uint32_t u;    // the word, or the record's index
  const char *text;
  const uint8_t *bytes;
  uint32_t count;
};
struct cfg_device {
  const char *name;
  const cfg_prop *props;
  uint32_t count;
};
struct cfg_record {
  const uint8_t *data;
  uint32_t size;
};

constexpr uint8_t kSerialGpios[] = {4, 5, 6, 7};
constexpr uint8_t kSerialGpioRg[] = {2};
constexpr cfg_prop kBlspGlobal[] = {
    {"NUM_PERIPH_BLSP_CORES", 0x02, 2, nullptr, nullptr, 0},
    {"NUM_BLSP_VIK_CORES", 0x02, 6, nullptr, nullptr, 0},
    {"NUM_BLSP_UART_CORES", 0x02, 2, nullptr, nullptr, 0},
    {"BLSP1_BLSP_BAM_BASE", 0x02, 0x07884000, nullptr, nullptr, 0},
    {"BLSP2_BLSP_BAM_BASE", 0x02, 0x07ac4000, nullptr, nullptr, 0},
    {"BLSP1_HCLK_NAME", 0x11, 0, "gcc_blsp1_ahb_clk", nullptr, 0},
    {"BLSP2_HCLK_NAME", 0x11, 0, "gcc_blsp2_ahb_clk", nullptr, 0},
};
constexpr cfg_prop kSerialCore[] = {
    {"CHIP_BUS_INDEX", 0x02, 1, nullptr, nullptr, 0},
    {"IS_GPIO_PROTECTED", 0x02, 0, nullptr, nullptr, 0},
    {"GPIO_NUMBERS", 0x08, 0, nullptr, kSerialGpios, sizeof(kSerialGpios)},
    {"GPIO_RG_INDEX", 0x08, 0, nullptr, kSerialGpioRg, sizeof(kSerialGpioRg)},
    {"SUBSYSTEM_ID", 0x02, 3, nullptr, nullptr, 0},
    {"IS_PERSISTENT", 0x02, 0, nullptr, nullptr, 0},
    {"CORE_RG_INDEX", 0x02, 10, nullptr, nullptr, 0},
    {"BUS_PROTOCOL", 0x02, 0, nullptr, nullptr, 0},
};
constexpr cfg_prop kTlmm[] = {
    {"tlmm_total_gpio", 0x02, 16, nullptr, nullptr, 0},
    {"tlmm_base", 0x02, 0x01000000, nullptr, nullptr, 0},
    {"tlmm_offset", 0x02, 0x10000, nullptr, nullptr, 0},
};
constexpr cfg_prop kFuseRail[] = {
    {"ZFPROM_rail_id", 0x02, 5, nullptr, nullptr, 0},
    {"ZFPROM_rail_type", 0x02, 0x616F646C, nullptr, nullptr, 0},  // "ldoa"
    {"pam_zfprom_rail", 0x12, 0, nullptr, nullptr, 0},
};
constexpr cfg_prop kArbConfig[] = {
    {"spmi_channel_cfg_size", 0x02, 7, nullptr, nullptr, 0},
    {"spmi_channel_cfg", 0x12, 1, nullptr, nullptr, 0},
    {"rg_cfg_size", 0x02, 8, nullptr, nullptr, 0},
    {"spmi_rg_config", 0x12, 2, nullptr, nullptr, 0},
    {"tz_mpu_rg_cfg", 0x12, 5, nullptr, nullptr, 0},
    {"pmic_arb_hal_id_xpu", 0x02, 55, nullptr, nullptr, 0},
    {"number_pvc_port", 0x02, 1, nullptr, nullptr, 0},
    {"pvc_port_cfg", 0x12, 3, nullptr, nullptr, 0},
    {"number_priorities", 0x02, 3, nullptr, nullptr, 0},
    {"arb_priority_cfg", 0x12, 4, nullptr, nullptr, 0},
};
constexpr cfg_device kCfgDevices[] = {
    {"BLSP_GLOBAL_PROP", kBlspGlobal, sizeof(kBlspGlobal) / sizeof(cfg_prop)},
    {"/dev/buses/vik/blsp_vik_2", kSerialCore, sizeof(kSerialCore) / sizeof(cfg_prop)},
    {"/tlmm/configs", kTlmm, sizeof(kTlmm) / sizeof(cfg_prop)},
    {"/tz/pmic", kFuseRail, sizeof(kFuseRail) / sizeof(cfg_prop)},
    {"/pmic/periph/kx710/PWR710", kArbConfig, sizeof(kArbConfig) / sizeof(cfg_prop)},
};
constexpr uint32_t kCfgCount = sizeof(kCfgDevices) / sizeof(cfg_device);

// The fuse rail's power-manager request data: off (enable 0), then on
// (enable 1), 108 bytes each.
uint8_t g_rail[216];
// Channel entries {slave, peripheral, 0, 0, owner, 0xFF}.
constexpr uint8_t kArbChannels[] = {0, 0x01, 0, 0, 1, 0xFF, 0, 0x08, 0, 0, 1, 0xFF, 2, 0x08, 0, 0, 1, 0xFF,
                                    2, 0x01, 0, 0, 1, 0xFF, 0, 0x40, 0, 0, 0, 0xFF, 1, 0x40, 0, 0, 0, 0xFF,
                                    2, 0x61, 0, 0, 3, 0xFF};
constexpr uint8_t kArbGroups[16 * 8] = {};
constexpr uint8_t kArbMpuParts[32 * 8] = {};  // the arbiter guard's partition records
constexpr uint8_t kArbPvc[24] = {1, 0, 0, 0, 1};
constexpr uint8_t kArbPriorities[] = {1, 2, 3};
const cfg_record kCfgRecords[] = {{g_rail, sizeof(g_rail)},
                                  {kArbChannels, sizeof(kArbChannels)},
                                  {kArbGroups, sizeof(kArbGroups)},
                                  {kArbPvc, sizeof(kArbPvc)},
                                  {kArbPriorities, sizeof(kArbPriorities)},
                                  {kArbMpuParts, sizeof(kArbMpuParts)}};
constexpr uint32_t kRecordCount = sizeof(kCfgRecords) / sizeof(cfg_record);

// Byte sections assembled apart in the board's SRAM scratch.
struct section {
  uint8_t *p;
  uint32_t n;
  uint32_t put(const void *d, uint32_t len) {
    const uint32_t at = n;
    std::memcpy(p + n, d, len);
    n += len;
    return at;
  }
  uint32_t put_str(const char *s) {
    const uint32_t at = put(s, static_cast<uint32_t>(std::strlen(s)));
    const uint8_t z = 0;
    put(&z, 1);
    return at;
  }
  uint32_t put32(uint32_t v) { return put(&v, 4); }
};

uint32_t djb2(const char *s) {
  uint32_t h = 5381;
  for (; *s != 0; ++s) h = (h << 5) + h + static_cast<unsigned char>(*s);
  return h;
}

void put64_at(uint64_t pa, uint64_t v) { std::memcpy(ram(pa), &v, 8); }

void write_config_image(uint64_t base) {
  g_rail[108] = 1;
  uint8_t *scratch = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(kSram + 0x20000));
  std::memset(scratch, 0, 0x3000);
  section names{scratch, 0}, strings{scratch + 0x1000, 0}, lists{scratch + 0x2000, 0};
  uint32_t list_at[kCfgCount];
  for (uint32_t d = 0; d < kCfgCount; ++d) {
    list_at[d] = lists.n;
    for (uint32_t i = 0; i < kCfgDevices[d].count; ++i) {
      const cfg_prop &p = kCfgDevices[d].props[i];
      lists.put32((uint32_t{p.type} << 24) | 0x800000u | names.put_str(p.name));
      if (p.type == 0x08) {
        uint8_t body[64] = {};
        body[0] = static_cast<uint8_t>(p.count - 1);
        std::memcpy(body + 1, p.bytes, p.count);
        lists.put(body, (p.count + 1 + 3) & ~3u);
      } else if (p.type == 0x11) {
        lists.put32(strings.put_str(p.text));
      } else {
        lists.put32(p.u);
      }
    }
    lists.put32(0xFF00FF00u);
  }
  // Blob: header, property names, strings, (no byte or word sequences),
  // property lists.
  const uint32_t n_off = 24, s_off = n_off + names.n, b_off = s_off + strings.n;
  const uint32_t w_off = (b_off + 3) & ~3u, l_off = (w_off + 3) & ~3u;
  const uint32_t blob_size = l_off + lists.n;
  // Image: platform row and end row, directory, record table and records,
  // named table and names, blob.
  std::memset(ram(base), 0, 0xA000);
  const uint64_t dir = base + 64, stab = dir + 32;
  uint64_t pos = stab + 16ull * kRecordCount;
  for (uint32_t r = 0; r < kRecordCount; ++r) {
    pos = (pos + 7) & ~uint64_t{7};
    std::memcpy(ram(pos), kCfgRecords[r].data, kCfgRecords[r].size);
    w32(stab + 16ull * r, kCfgRecords[r].size);
    put64_at(stab + 16ull * r + 8, pos);
    pos += kCfgRecords[r].size;
  }
  pos = (pos + 7) & ~uint64_t{7};
  const uint64_t ntab = pos;
  pos += 40ull * kCfgCount;
  for (uint32_t d = 0; d < kCfgCount; ++d) {
    const uint64_t e = ntab + 40ull * d;
    const uint32_t len = static_cast<uint32_t>(std::strlen(kCfgDevices[d].name)) + 1;
    std::memcpy(ram(pos), kCfgDevices[d].name, len);
    put64_at(e, pos);
    w32(e + 8, djb2(kCfgDevices[d].name));
    w32(e + 12, l_off + list_at[d]);
    pos += len;
  }
  pos = (pos + 7) & ~uint64_t{7};
  const uint64_t blob = pos;
  w32(blob, blob_size);
  w32(blob + 4, n_off);
  w32(blob + 8, s_off);
  w32(blob + 12, b_off);
  w32(blob + 16, w_off);
  w32(blob + 20, 0);
  std::memcpy(ram(blob + n_off), names.p, names.n);
  std::memcpy(ram(blob + s_off), strings.p, strings.n);
  std::memcpy(ram(blob + l_off), lists.p, lists.n);
  put64_at(dir, blob);
  put64_at(dir + 8, stab);
  w32(dir + 16, kCfgCount);
  put64_at(dir + 24, ntab);
  w32(base, 0x200B);
  put64_at(base + 8, dir);
  put64_at(base + 32 + 8, 0);
  if (blob + blob_size > base + 0xA000) {
    a64::console("board: configuration image too large\n");
    a64::exit_run(4);
  }
}

// The chip's interrupt controller is a GICv2 (distributor at 0x0B000000,
// CPU interface at 0x0B002000); the board has a GICv3 with affinity routing
// (distributor at 0x08000000, one redistributor per CPU from 0x080A0000, the
// CPU interface as ICC_* system registers). The kernel's GICv2 register
// accesses are carried out on the GICv3:
// - the registers of interrupts 0-31 go to the calling CPU's redistributor,
//   those of the shared interrupts to the distributor;
// - a CPU-target byte becomes the interrupt's route (route_of), and reads
//   back as written;
// - the CPU interface's acknowledge, end, priority mask, binary point and
//   pending registers are the Group 0 system registers; its Group 0 enable
//   is ICC_IGRPEN0_EL1 and its Group 1 enable the non-secure Group 1 enable
//   of ICC_IGRPEN1_EL3 (set at EL3, reached from EL1 by a board call);
// - software-generated interrupts are sent through ICC_SGI0R_EL1 (secure)
//   or ICC_ASGI1R_EL1 (non-secure).
// The kernel's group 0 is the GICv3's Group 0, always signalled as FIQ; its
// group 1 is Non-secure Group 1. The controller presents itself as
// revision 2 (the word at 0x30 reads what was written), as the kernel
// expects of the chip.
constexpr uint64_t kGicd = 0x0B000000, kGicc = 0x0B002000;
constexpr uint64_t kQGicd = 0x08000000, kQGicr = 0x080A0000, kQGicrStride = 0x20000, kQSgiBase = 0x10000;
constexpr uint32_t kQGicrFrames = 16;

bool is_gic(uint64_t pa) {
  return (pa >= kGicd && pa < kGicd + 0x1000) || (pa >= kGicc && pa < kGicc + 0x1000);
}

uint32_t this_cpu() {
  uint64_t mpidr;
  asm volatile("mrs %0, mpidr_el1" : "=r"(mpidr));
  return static_cast<uint32_t>(((mpidr >> 8) & 0xFF) * 4 + (mpidr & 0xFF)) % a64::kCpus;
}

uint32_t current_el() {
  uint64_t el;
  asm volatile("mrs %0, CurrentEL" : "=r"(el));
  return static_cast<uint32_t>((el >> 2) & 3);
}

volatile uint32_t &io32(uint64_t pa) { return *reinterpret_cast<volatile uint32_t *>(static_cast<uintptr_t>(pa)); }
volatile uint64_t &io64(uint64_t pa) { return *reinterpret_cast<volatile uint64_t *>(static_cast<uintptr_t>(pa)); }

// Redistributor frame and affinity (GICR_TYPER's packed Aff3.Aff2.Aff1.Aff0)
// of each CPU number, found once from the redistributors' type registers.
uint64_t g_rd[a64::kCpus];
uint32_t g_aff[a64::kCpus];
uint32_t g_rd_found = 0;

void find_redistributors() {
  if (__atomic_load_n(&g_rd_found, __ATOMIC_ACQUIRE) != 0) return;
  for (uint32_t i = 0; i < kQGicrFrames; ++i) {
    const uint64_t rd = kQGicr + kQGicrStride * i;
    const uint64_t typer = io64(rd + 0x08);
    const uint32_t aff = static_cast<uint32_t>(typer >> 32);
    const uint32_t n = ((aff >> 8) & 0xFF) * 4 + (aff & 0xFF);
    if (n < a64::kCpus) {
      g_rd[n] = rd;
      g_aff[n] = aff;
    }
    if ((typer & (1u << 4)) != 0) break;  // the last frame
  }
  __atomic_store_n(&g_rd_found, 1u, __ATOMIC_RELEASE);
}

uint64_t my_sgi_frame() {
  find_redistributors();
  return g_rd[this_cpu()] + kQSgiBase;
}

void dist_wait() {
  while ((io32(kQGicd) & 0x80000000u) != 0) {
  }
}
void redist_wait() {
  while ((io32(g_rd[this_cpu()]) & 8u) != 0) {
  }
}

// GICv3 GICD_IROUTER value for a GICv2 target byte: the first CPU of the
// byte that the board has (an affinity route names one CPU, and QEMU does
// not route to "any CPU"); with none, affinity 255.255, a CPU that does not
// exist, so that the interrupt stays pending as it does without targets.
uint64_t route_of(uint32_t mask) {
  find_redistributors();
  for (uint32_t n = 0; n < a64::kCpus; ++n) {
    if ((mask & (1u << n)) != 0 && g_rd[n] != 0) {
      return (g_aff[n] & 0xFFFFFF) | (uint64_t{g_aff[n] >> 24} << 32);
    }
  }
  return 0xFFFF;
}

// What only EL3 can do (a64::board_el3_call), from EL3 directly or from
// EL1 through the board call that a64_el3_lower serves.
uint64_t el3(uint64_t op, uint64_t value) {
  if (current_el() == 3) return a64::board_el3_call(op, value);
  register uint64_t x0 asm("x0") = a64::kBoardEl3Call;
  register uint64_t x1 asm("x1") = op;
  register uint64_t x2 asm("x2") = value;
  asm volatile("smc #0" : "+r"(x0), "+r"(x1), "+r"(x2) : : "x3", "x4", "x5", "x6", "x7", "memory");
  return x0;
}
uint32_t grp1ns(bool write, uint32_t value) {
  return static_cast<uint32_t>(el3(write ? a64::kEl3Grp1Write : a64::kEl3Grp1Read, value));
}

// GICC_CTLR bits other than the two group enables, per CPU (acknowledge
// control, FIQ enable, common binary point, end-of-interrupt modes): kept as
// written. On the GICv3 Group 0 is always FIQ and the acknowledge registers
// are per group, so they change nothing.
uint32_t g_cpu_ctlr[a64::kCpus];

// The kernel's secure watchdog on the board: its bark is the chip's
// interrupt 213, raised when the bark time (in 32768 Hz counts) has passed
// since the last reset of the count. The board's secure physical timer
// (PPI 29, Group 0) is its clock; that interrupt is the board's own and is
// taken before the kernel sees the FIQ.
constexpr uint32_t kBarkIrq = 213, kClockPpi = 29;
uint64_t g_bark_at = 0;  // counter value of the next bark; 0 when the watchdog is off
uint32_t g_bark_raised = 0;

uint64_t counter() {
  uint64_t v;
  asm volatile("isb\n\tmrs %0, cntpct_el0" : "=r"(v));
  return v;
}

#ifdef ZAZEZ_BOARD_LOCK_PROBE
// Test images only: each time a caller at EL1 that had FIQs unmasked takes
// the register lock, the watchdog clock's interrupt is made pending while
// the lock is held, and the CPU waits (bounded) until its interface
// signals it. The FIQ must wait for the release: taken inside the lock,
// its handler (board_take_clock) would wait for the lock for ever. The
// first time is reported on the console.
uint32_t g_probes = 0;

void lock_probe(uint64_t caller_daif) {
  if (current_el() != 1 || (caller_daif & 0x40) != 0) return;
  const uint64_t sgi = my_sgi_frame();
  const uint32_t bit = 1u << kClockPpi;
  uint64_t grp0 = 0;
  asm volatile("mrs %0, icc_igrpen0_el1" : "=r"(grp0));
  // Only once the clock is set up as an enabled Group 0 interrupt, and the
  // CPU interface delivers Group 0.
  if ((grp0 & 1) == 0 || (io32(sgi + 0x100) & bit) == 0 || (io32(sgi + 0x080) & bit) != 0) return;
  io32(sgi + 0x200) = bit;
  uint64_t isr = 0;
  for (uint32_t i = 0; i < 100000 && (isr & 0x40) == 0; ++i) {
    asm volatile("isb\n\tmrs %0, isr_el1" : "=r"(isr)::"memory");
  }
  if (g_probes++ == 0) a64::console("board: the clock's FIQ raised inside the register lock\n");
}
#endif

// Arms this CPU's secure physical timer for the bark and lets its
// interrupt reach the CPU as Group 0.
void arm_bark_clock() {
  const uint64_t sgi = my_sgi_frame();
  const uint32_t bit = 1u << kClockPpi;
  io32(sgi + 0x080) = io32(sgi + 0x080) & (~bit);                                       // Group 0
  io32(sgi + 0xD00) = io32(sgi + 0xD00) & (~bit);
  io32(sgi + 0x400 + (kClockPpi & ~3u)) = io32(sgi + 0x400 + (kClockPpi & ~3u)) & (~(0xFFu << (8 * (kClockPpi % 4))));  // priority 0
  el3(a64::kEl3Clock, g_bark_at);
  io32(sgi + 0x100) = bit;                                         // enabled
}

// Watchdog register writes: a reset of the count, the enable bit or a new
// bark time restart the bark's time.
void wdog_changed(uint32_t ctl, uint32_t bark_reg) {
  if ((ctl & 1) == 0) {
    g_bark_at = 0;
    el3(a64::kEl3Clock, 0);
    return;
  }
  uint64_t f;
  asm volatile("mrs %0, cntfrq_el0" : "=r"(f));
  g_bark_at = counter() + (bark_reg & 0xFFFFF) * f / 32768;
  g_bark_raised = 0;
  arm_bark_clock();
}

uint32_t gic_read(uint64_t pa) {
  find_redistributors();
  const uint32_t cpu = this_cpu();
  if (pa >= kGicc) {
    switch (pa - kGicc) {
      case 0x00: {
        uint64_t g0;
        asm volatile("mrs %0, icc_igrpen0_el1" : "=r"(g0));
        return (g_cpu_ctlr[cpu] & ~3u) | static_cast<uint32_t>(g0 & 1) | ((grp1ns(false, 0) & 1) << 1);
      }
      case 0x04: { uint64_t v; asm volatile("mrs %0, icc_pmr_el1" : "=r"(v)); return static_cast<uint32_t>(v); }
      case 0x08: { uint64_t v; asm volatile("mrs %0, icc_bpr0_el1" : "=r"(v)); return static_cast<uint32_t>(v); }
      case 0x0C: {
        uint64_t v;
        asm volatile("mrs %0, icc_iar0_el1" : "=r"(v)::"memory");
        // The watchdog's clock is the board's: served here, the kernel sees
        // no interrupt.
        if (v == kClockPpi) {
          a64::board_take_clock(v);
          return 1023;
        }
        return static_cast<uint32_t>(v & 0xFFFFFF);
      }
      case 0x14: { uint64_t v; asm volatile("mrs %0, icc_rpr_el1" : "=r"(v)); return static_cast<uint32_t>(v); }
      case 0x18: {
        // With no Group 0 interrupt pending, a signalled interrupt is a
        // non-secure one: the GICv2 answers 1022 for it.
        uint64_t v, isr;
        asm volatile("mrs %0, icc_hppir0_el1" : "=r"(v));
        asm volatile("mrs %0, isr_el1" : "=r"(isr));
        if (v == 1023 && (isr & 0xC0) != 0) return 1022;
        return static_cast<uint32_t>(v);
      }
      case 0x28: { uint64_t v; asm volatile("mrs %0, icc_hppir1_el1" : "=r"(v)); return static_cast<uint32_t>(v); }
      default: break;
    }
    const reg_lock held;
    return reg_get(pa | (uint64_t{cpu + 1} << 40));
  }
  const uint64_t off = pa - kGicd;
  const uint64_t sgi = g_rd[cpu] + kQSgiBase;
  if (off == 0x000) return io32(kQGicd) & 3u;
  if (off == 0x004) return (io32(kQGicd + 0x004) & ~0xE0u) | ((a64::kCpus - 1) << 5);
  if (off == 0x008) return io32(kQGicd + 0x008);
  if (off >= 0x080 && off < 0x400) {
    return (off & 0x7F) == 0 ? io32(sgi + off) : io32(kQGicd + off);  // word 0 of the bit registers
  }
  if (off >= 0x400 && off < 0x800) return off < 0x420 ? io32(sgi + off) : io32(kQGicd + off);
  if (off >= 0x800 && off < 0xC00) {
    if (off < 0x820) return 0x01010101u << cpu;  // the reading CPU's own interface bit
    const reg_lock held;
    return reg_get(pa);
  }
  if (off >= 0xC00 && off < 0xD00) {
    if (off == 0xC00) return 0xAAAAAAAAu;  // software-generated: edge
    return off == 0xC04 ? io32(sgi + off) : io32(kQGicd + off);
  }
  const reg_lock held;
  return reg_get(pa);
}

void send_sgi(uint32_t v) {
  const uint32_t intid = v & 0xF, filter = (v >> 24) & 3;
  const bool ns = (v & (1u << 15)) != 0;
  uint32_t mask = (v >> 16) & 0xFF;
  const uint32_t me = this_cpu();
  auto put = [ns](uint64_t value) {
    if (ns) {
      asm volatile("msr icc_asgi1r_el1, %0\n\tisb" ::"r"(value) : "memory");
    } else {
      asm volatile("msr icc_sgi0r_el1, %0\n\tisb" ::"r"(value) : "memory");
    }
  };
  if (filter == 1) {
    put((uint64_t{intid} << 24) | (uint64_t{1} << 40));  // every CPU but this one
    return;
  }
  if (filter == 2) mask = 1u << me;
  for (uint32_t n = 0; n < a64::kCpus; ++n) {
    if ((mask & (1u << n)) == 0) continue;
    const uint32_t aff = g_aff[n];
    put((1u << (aff & 0xF)) | (uint64_t{(aff >> 8) & 0xFF} << 16) | (uint64_t{intid} << 24) |
        (uint64_t{(aff >> 16) & 0xFF} << 32) | (uint64_t{aff >> 24} << 48));
  }
}

void gic_write(uint64_t pa, uint32_t value) {
  find_redistributors();
  const uint32_t cpu = this_cpu();
  if (pa >= kGicc) {
    switch (pa - kGicc) {
      case 0x00: {
        asm volatile("msr icc_igrpen0_el1, %0\n\tisb" ::"r"(uint64_t{value & 1}) : "memory");
        grp1ns(true, (value >> 1) & 1);
        g_cpu_ctlr[cpu] = value & ~3u;
        return;
      }
      case 0x04: asm volatile("msr icc_pmr_el1, %0\n\tisb" ::"r"(uint64_t{value & 0xFF}) : "memory"); return;
      case 0x08: asm volatile("msr icc_bpr0_el1, %0\n\tisb" ::"r"(uint64_t{value & 7}) : "memory"); return;
      case 0x10: asm volatile("msr icc_eoir0_el1, %0\n\tisb" ::"r"(uint64_t{value & 0x3FF}) : "memory"); return;
      default: break;
    }
    const reg_lock held;
    reg_set(pa | (uint64_t{cpu + 1} << 40), value);
    return;
  }
  const uint64_t off = pa - kGicd;
  const uint64_t sgi = g_rd[cpu] + kQSgiBase;
  if (off == 0x000) {
    // Group 0 and non-secure Group 1 enables; affinity routing and the
    // secure Group 1 enable stay as they are.
    io32(kQGicd) = (io32(kQGicd) & 0x34u) | (value & 3u) | 0x30u;
    dist_wait();
    return;
  }
  if (off >= 0x080 && off < 0x400) {
    if ((off & 0x7F) == 0) {
      // The board's own interrupt keeps its group and is not disabled,
      // cleared or deactivated by the kernel.
      if (off != 0x100 && off != 0x200) value &= ~(1u << kClockPpi);
      io32(sgi + off) = value;
      redist_wait();
    } else {
      io32(kQGicd + off) = value;
      dist_wait();
    }
    return;
  }
  if (off >= 0x400 && off < 0x800) {
    if (off == 0x400 + (kClockPpi & ~3u)) {
      // The board's own interrupt keeps priority 0.
      value &= ~(0xFFu << (8 * (kClockPpi % 4)));
    }
    io32((off < 0x420 ? sgi : kQGicd) + off) = value;
    return;
  }
  if (off >= 0x800 && off < 0xC00) {
    if (off < 0x820) return;  // read-only for interrupts 0-31
    {
      const reg_lock held;
      reg_set(pa, value);
    }
    for (uint32_t i = 0; i < 4; ++i) {
      const uint64_t id = (off - 0x800) + i;
      io64(kQGicd + 0x6000 + 8 * id) = route_of(value >> (8 * i));
    }
    return;
  }
  if (off >= 0xC00 && off < 0xD00) {
    if (off == 0xC00) return;  // software-generated interrupts are always edge-triggered
    io32((off == 0xC04 ? sgi : kQGicd) + off) = value;
    return;
  }
  if (off == 0xF00) {
    send_sgi(value);
    return;
  }
  const reg_lock held;
  reg_set(pa, value);
}

}  // namespace

namespace a64 {

void *board_phys(uint64_t pa, uint64_t len) {
  const uint64_t end = pa + len;
  if (end < pa) return nullptr;
  if (pa >= kRamBase && end <= kRamEnd) return reinterpret_cast<void *>(static_cast<uintptr_t>(pa));
  for (const window &w : kWindows) {
    if (pa >= w.pa && end <= w.pa + w.size) {
      return reinterpret_cast<void *>(static_cast<uintptr_t>(w.sram + (pa - w.pa)));
    }
  }
  return nullptr;
}

uint32_t board_read32(uint64_t pa) {
  if (const void *p = board_phys(pa, 4)) return *static_cast<const volatile uint32_t *>(p);
  if (is_gic(pa)) return gic_read(pa);
  if (pa == kPrngStatus) return 1;
  if (pa == kPrngData) return prng_next();
  // The reset-debug register reads bit 0 as the debug-reset status; no
  // debug reset happens on this board.
  if (pa == 0x01940000) return reg_get(pa) & ~1u;
  uint64_t cnt;
  asm volatile("isb\n\tmrs %0, cntpct_el0" : "=r"(cnt));
  if (pa == kTimerCntfrq) {
    // The timer block's frequency register: the board's counter frequency.
    uint64_t f;
    asm volatile("mrs %0, cntfrq_el0" : "=r"(f));
    return static_cast<uint32_t>(f);
  }
  if (pa == kT1) return static_cast<uint32_t>(cnt);
  if (pa == kT1 + 4) return static_cast<uint32_t>(cnt >> 32) & 0xFFFFFF;
  const reg_lock held;
  uint32_t v;
  if (pa == kWaitCounter) {
    g_wait_ticks += 20;
    v = static_cast<uint32_t>(g_wait_ticks);
  } else if ((pa & 0xFFF) == 0xC04 && in(kSequencers, sizeof(kSequencers) / 8, pa & ~uint64_t{0xFFF})) {
    v = kSequencerIdentity;
  } else if (!model_read(pa, &v)) {
    v = reg_get(pa);
  }
  return v;
}

void board_write32(uint64_t pa, uint32_t value) {
  if (void *p = board_phys(pa, 4)) {
    *static_cast<volatile uint32_t *>(p) = value;
    return;
  }
  if (is_gic(pa)) {
    gic_write(pa, value);
    return;
  }
  const reg_lock held;
  if (pa == kWdog + 0x0C || pa == kWdog + 0x10) {
    reg_set(pa, (value & 0xFFFFF) | 0x80000000u);  // taken values report bit 31
  } else if (pa >= kHwMutexBase && pa < kHwMutexBase + 32 * 0x1000 && (pa & 0xFFF) == 0) {
    const uint32_t held = reg_get(pa);
    if (value == 0 || held == 0) reg_set(pa, value);
  } else if (pa == 0x0A21B024 || pa == 0x0185901C || pa == 0x0185904C) {
    reg_set(pa, (value & 0x7FFFFFFFu) | ((value & 1) == 0 ? 0x80000000u : 0));
  } else if ((value & 1) != 0 && in(kRcgs, sizeof(kRcgs) / 8, pa)) {
    reg_set(pa, value & ~1u);  // a clock generator takes its update at once
  } else if (!model_write(pa, value)) {
    reg_set(pa, value);
  }
  if (pa == 0x0B011004 && value == 1) rpm_respond();
  if (pa == kWdog || pa == kWdog + 0x04 || pa == kWdog + 0x0C) wdog_changed(reg_get(kWdog + 0x04), reg_get(kWdog + 0x0C));
  // Under the lock: a CPU deciding to lose power (board_cpu_power_cut) sees
  // the register and the release together.
  cpu_power_write(pa, value);
}

// The board's fuse ROM contents as the factory left them: a provisioning
// file QEMU loads at kFuseFile ("ZZFUSE01", u32 count, u32 0, then {u32
// address, u32 value} rows). Rows of the fuse ROM's raw window appear in
// its error-corrected window too; the configuration words at 0xA6000 are
// plain registers. Without the file the fuses read 0 (authentication off).
// The file is cleared once read.
constexpr uint64_t kFuseFile = 0x8FE00000;
constexpr uint32_t kFuseRowsMax = 64;

void load_fuse_rows() {
  uint8_t *f = ram(kFuseFile);
  if (std::memcmp(f, "ZZFUSE01", 8) != 0) return;
  uint32_t count = 0;
  std::memcpy(&count, f + 8, 4);
  if (count > kFuseRowsMax) count = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t addr = 0, value = 0;
    std::memcpy(&addr, f + 16 + 8 * i, 4);
    std::memcpy(&value, f + 16 + 8 * i + 4, 4);
    if ((addr & 3) != 0) continue;
    if (addr >= 0xA0000 && addr < 0xA2000) {
      reg_set(addr, value);
      reg_set(addr + 0x4000, value);
    } else if (addr >= 0xA6000 && addr < 0xA7000) {
      reg_set(addr, value);
    }
  }
  std::memset(f, 0, 16 + 8 * kFuseRowsMax);
}

void board_cold_init() {
  // The distributor with affinity routing for both security states.
  io32(kQGicd) = io32(kQGicd) | (0x30u);
  dist_wait();
  // The boot loader's parameter block: image 0 (boot state) and image 9,
  // the normal world, entered in AArch64.
  uint8_t *t = ram(kBootTable);
  std::memset(t, 0, 1368);
  const uint32_t version = 2, count = 2, id9 = 9, mode = 2;
  const uint64_t addr0 = 0x8FF10000;
  std::memcpy(t + 8, &version, 4);
  std::memcpy(t + 12, &count, 4);
  std::memcpy(t + 24 + 8, &addr0, 8);
  std::memcpy(t + 24 + 120, &id9, 4);
  std::memcpy(t + 24 + 120 + 4, &mode, 4);
  std::memcpy(t + 24 + 120 + 8, &kNsEntry, 8);
  std::memset(ram(addr0), 0, 4096);
  // On-chip memories start cleared.
  for (const window &w : kWindows) std::memset(reinterpret_cast<void *>(static_cast<uintptr_t>(w.sram)), 0, w.size);
  // Chip version, and the memory controller as the boot chain programmed
  // it: one channel, segment 0 decoding 1 GB of DDR from 0x80000000.
  reg_set(0x0194D000, 0x200B0100);
  reg_set(0x00401020, 0x20000100);
  reg_set(0x00402200, 0x80000001);
  reg_set(0x00402208, 0xC0000000);
  // The VMID mapping tables' identification registers (4 KB windows from
  // 0x01980000): stream-match entries, stream-ID width and matching, secure
  // state bits and the upper fault-address register.
  struct vmidmt_id {
    uint32_t instance, smrs, sid_bits, ssd_bits, far_high;
  };
  constexpr vmidmt_id kVmidmts[] = {{2, 8, 4, 0, 0},   {4, 8, 4, 0, 0},   {35, 8, 4, 0, 0},
                                    {24, 16, 4, 0, 0}, {25, 16, 4, 0, 0}, {40, 36, 6, 5, 1}};
  for (const vmidmt_id &m : kVmidmts) {
    const uint64_t base = 0x01980000 + 0x1000ull * m.instance;
    reg_set(base + 0x020, (m.smrs & 0xFF) | (m.sid_bits << 9) | (1u << 27));
    reg_set(base + 0x024, m.ssd_bits << 8);
    reg_set(base + 0x028, m.far_high);
  }
  arb_boot_chain();
  load_fuse_rows();
  write_config_image(0x866E6000);
  // Shared memory with item 137 and the global context (item 404) holding
  // the platform information.
  std::memset(ram(kSmemBase), 0, kSmemSize);
  w32(kSmemBase + 0xC0, 1);
  w32(kSmemBase + 0xC4, 0x21C8);
  w32(kSmemBase + 0xC8, kSmemSize - 0x1000 - 0x21C8);
  const uint64_t item137 = smem_add_item(137, 8);
  w32(item137, 0);
  w32(item137 + 4, 0x00C0FFEE);
  const uint64_t item404 = smem_add_item(404, 8192);
  const uint64_t ctx = (item404 + 0xFFF) & ~uint64_t{0xFFF};
  std::memset(ram(item404), 0, 8192);
  w32(item404, static_cast<uint32_t>(ctx - item404));
  uint8_t *x = ram(ctx);
  const uint32_t lock_size = 32, info_size = (0x34 + 2 * 8 + 15) / 16 * 16;
  std::memcpy(x, &lock_size, 4);
  std::memcpy(x + 4, "dalspinlock", 11);
  uint8_t *info = x + 32;
  std::memcpy(info, &info_size, 4);
  std::memcpy(info + 4, "DAL_PLATFOR", 11);
  const uint32_t words[9] = {0x0B, 7, 0x01, 9, 2, 0x10, 0x100, 0x20, 0x200};
  std::memcpy(info + 0x20, words, sizeof(words));
}

uint64_t board_el3_call(uint64_t op, uint64_t value) {
  if (op == kEl3Clock) {
    // The secure physical timer: on at the given counter value, or off.
    if (value == 0) {
      asm volatile("msr cntps_ctl_el1, xzr\n\tisb" ::: "memory");
    } else {
      asm volatile("msr cntps_cval_el1, %0\n\tmsr cntps_ctl_el1, %1\n\tisb" ::"r"(value), "r"(uint64_t{1}) : "memory");
    }
    return 0;
  }
  uint64_t v;
  asm volatile("mrs %0, icc_igrpen1_el3" : "=r"(v));
  if (op == kEl3Grp1Write) {
    v = (v & ~uint64_t{1}) | (value & 1);
    asm volatile("msr icc_igrpen1_el3, %0\n\tisb" ::"r"(v) : "memory");
  }
  return v & 1;
}

void board_cpu_init() {
  // System-register access to the CPU interface at every level, for both
  // security states; this CPU's redistributor awake.
  asm volatile("msr icc_sre_el3, %0\n\tisb" ::"r"(uint64_t{0xF}) : "memory");
  asm volatile("msr icc_sre_el1, %0\n\tisb" ::"r"(uint64_t{0x7}) : "memory");
  uint64_t scr;
  asm volatile("mrs %0, scr_el3" : "=r"(scr));
  asm volatile("msr scr_el3, %0\n\tisb\n\tmsr icc_sre_el1, %1\n\tisb\n\tmsr scr_el3, %2\n\tisb" ::"r"(scr | 1),
               "r"(uint64_t{0x7}), "r"(scr)
               : "memory");
  asm volatile("msr cntps_ctl_el1, xzr\n\tisb" ::: "memory");
  find_redistributors();
  const uint64_t rd = g_rd[this_cpu()];
  io32(rd + 0x14) = io32(rd + 0x14) & (~2u);
  while ((io32(rd + 0x14) & 4u) != 0) {
  }
}

void board_take_clock(uint64_t iar) {
  el3(kEl3Clock, 0);
  asm volatile("msr icc_eoir0_el1, %0\n\tisb" ::"r"(iar) : "memory");
  const reg_lock held;
  if (g_bark_at != 0) {
    if (counter() >= g_bark_at) {
      if (g_bark_raised == 0) {
        g_bark_raised = 1;
        io32(kQGicd + 0x200 + 4 * (kBarkIrq / 32)) = 1u << (kBarkIrq % 32);
      }
    } else {
      arm_bark_clock();  // the count was reset in between: wait for the new time
    }
  }
}

bool board_fiq_intercept() {
  uint64_t hppir;
  asm volatile("mrs %0, icc_hppir0_el1" : "=r"(hppir));
  if (hppir != kClockPpi) return false;
  uint64_t iar;
  asm volatile("mrs %0, icc_iar0_el1" : "=r"(iar)::"memory");
  if (iar == kClockPpi) {
    board_take_clock(iar);
    return true;
  }
  if (iar < 1020) {
    // Another interrupt came first: pending again for the kernel.
    find_redistributors();
    const uint64_t ispendr = iar < 32 ? g_rd[this_cpu()] + kQSgiBase + 0x200 : kQGicd + 0x200 + 4 * (iar / 32);
    io32(ispendr) = 1u << (iar % 32);
    asm volatile("msr icc_eoir0_el1, %0\n\tisb" ::"r"(iar) : "memory");
  }
  return true;
}

bool board_fiq_is_secure() {
  uint64_t hppir;
  asm volatile("mrs %0, icc_hppir0_el1" : "=r"(hppir));
  return hppir < 1020;
}

bool board_cpu_off_requested(uint32_t n) {
  const reg_lock held;
  return (reg_get(cpu_power_reg(n)) & (1u << 29)) != 0;
}

bool board_cpu_power_cut(uint32_t n) {
  const reg_lock held;
  const bool off = (reg_get(cpu_power_reg(n)) & (1u << 29)) != 0;
  if (off) __atomic_store_n(&a64::of(n).released, 0u, __ATOMIC_RELEASE);
  return off;
}

}  // namespace a64
