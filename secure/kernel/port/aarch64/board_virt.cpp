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
// from the holding pen).
#include <cstdint>
#include <cstring>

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

// The register file: open addressing over the physical address.
constexpr uint32_t kSlots = 8192;
struct reg_slot {
  uint64_t pa;  // 0: free
  uint32_t value;
};
reg_slot g_regs[kSlots];
uint32_t g_lock = 0;
uint64_t g_prng = 0x9E3779B97F4A7C15ull;
uint64_t g_wait_ticks = 0;

void lock() {
  while (__atomic_exchange_n(&g_lock, 1u, __ATOMIC_ACQUIRE) != 0) {
  }
}
void unlock() { __atomic_store_n(&g_lock, 0u, __ATOMIC_RELEASE); }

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
  const bool power_up = value == 0x288;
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

// The chip's interrupt controller (distributor at 0x0B000000, CPU interface
// at 0x0B002000) as registers only: what the kernel programs reads back,
// the per-CPU registers are banked, a banked target register reads the
// reading CPU's own interface bit, and no interrupt is ever pending (the
// acknowledge registers read 1023).
constexpr uint64_t kGicd = 0x0B000000, kGicc = 0x0B002000;

bool is_gic(uint64_t pa) {
  return (pa >= kGicd && pa < kGicd + 0x1000) || (pa >= kGicc && pa < kGicc + 0x1000);
}

uint32_t this_cpu() {
  uint64_t mpidr;
  asm volatile("mrs %0, mpidr_el1" : "=r"(mpidr));
  return static_cast<uint32_t>(((mpidr >> 8) & 0xFF) * 4 + (mpidr & 0xFF)) % a64::kCpus;
}

// Banked registers: the CPU interface, and the distributor's registers of
// interrupts 0-31.
uint64_t gic_key(uint64_t pa) {
  const uint64_t off = pa - kGicd;
  const bool banked = pa >= kGicc ||
                      (off >= 0x080 && off < 0x084) || (off >= 0x100 && off < 0x104) ||
                      (off >= 0x180 && off < 0x184) || (off >= 0x200 && off < 0x204) ||
                      (off >= 0x280 && off < 0x284) || (off >= 0x300 && off < 0x304) ||
                      (off >= 0x380 && off < 0x384) || (off >= 0x400 && off < 0x420) ||
                      (off >= 0xC00 && off < 0xC08);
  return banked ? pa | (uint64_t{this_cpu() + 1} << 40) : pa;
}

uint32_t gic_read(uint64_t pa) {
  if (pa >= kGicc) {
    const uint64_t off = pa - kGicc;
    if (off == 0x0C || off == 0x20 || off == 0x18 || off == 0x28) return 1023;
  } else {
    const uint64_t off = pa - kGicd;
    if (off >= 0x800 && off < 0x820) return 0x01010101u << this_cpu();
    if (off == 0x004) return 0x4EFu;  // type: 512 lines, 8 CPUs, security extensions
  }
  lock();
  const uint32_t v = reg_get(gic_key(pa));
  unlock();
  return v;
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
  lock();
  uint32_t v;
  if (pa == kWaitCounter) {
    g_wait_ticks += 20;
    v = static_cast<uint32_t>(g_wait_ticks);
  } else if ((pa & 0xFFF) == 0xC04 && in(kSequencers, sizeof(kSequencers) / 8, pa & ~uint64_t{0xFFF})) {
    v = kSequencerIdentity;
  } else {
    v = reg_get(pa);
  }
  unlock();
  return v;
}

void board_write32(uint64_t pa, uint32_t value) {
  if (void *p = board_phys(pa, 4)) {
    *static_cast<volatile uint32_t *>(p) = value;
    return;
  }
  lock();
  if (is_gic(pa)) {
    reg_set(gic_key(pa), value);
    unlock();
    return;
  }
  if (pa == kWdog + 0x0C || pa == kWdog + 0x10) {
    reg_set(pa, (value & 0xFFFFF) | 0x80000000u);  // taken values report bit 31
  } else if (pa >= kHwMutexBase && pa < kHwMutexBase + 32 * 0x1000 && (pa & 0xFFF) == 0) {
    const uint32_t held = reg_get(pa);
    if (value == 0 || held == 0) reg_set(pa, value);
  } else if (pa == 0x0A21B024 || pa == 0x0185901C || pa == 0x0185904C) {
    reg_set(pa, (value & 0x7FFFFFFFu) | ((value & 1) == 0 ? 0x80000000u : 0));
  } else if ((value & 1) != 0 && in(kRcgs, sizeof(kRcgs) / 8, pa)) {
    reg_set(pa, value & ~1u);  // a clock generator takes its update at once
  } else {
    reg_set(pa, value);
  }
  if (pa == 0x0B011004 && value == 1) rpm_respond();
  unlock();
  cpu_power_write(pa, value);
}

void board_cold_init() {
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

bool board_cpu_off_requested(uint32_t n) {
  lock();
  const bool off = (reg_get(cpu_power_reg(n)) & (1u << 29)) != 0;
  unlock();
  return off;
}

}  // namespace a64
