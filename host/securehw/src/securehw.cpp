// Host implementation of the secure kernel's machine port.
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>

#include "hostsub/securehw.h"
#include "secure/kernel/port/port.h"

namespace securehw {
void start_cpu_thread(uint32_t cpu, reset_fn reset, uint64_t x0, uint64_t x1);
namespace {

// The power manager: on its interrupt it takes every request packet from the
// transmit FIFO of its message RAM, keeps it, and answers each with an
// acknowledgement in the receive FIFO.
std::mutex g_rpm_m;
std::vector<rpm_request> g_rpm_log;

uint8_t *rpm_ram(uint64_t pa) { return phys(pa, 1); }
uint32_t rpm_word(uint64_t pa) {
  uint32_t v;
  std::memcpy(&v, rpm_ram(pa), 4);
  return v;
}
void rpm_put(uint64_t pa, uint32_t v) { std::memcpy(rpm_ram(pa), &v, 4); }

void rpm_respond() {
  std::lock_guard<std::mutex> g(g_rpm_m);
  const uint64_t tx = 0x63C00, rx = 0x63800;
  uint32_t read = rpm_word(0x63050);
  const uint32_t write = rpm_word(0x63054);
  auto take = [&](uint32_t n) {
    std::vector<uint8_t> out(n);
    for (uint32_t i = 0; i < n; ++i) {
      out[i] = *rpm_ram(tx + read);
      read = (read + 1) % 1024;
    }
    return out;
  };
  while (read != write) {
    const std::vector<uint8_t> head = take(20);
    uint32_t len = 0;
    std::memcpy(&len, head.data(), 4);
    const std::vector<uint8_t> body = take(len);
    rpm_request r{};
    uint32_t h[7] = {};
    std::memcpy(h, body.data(), std::min<size_t>(28, body.size()));
    r.msg = h[2];
    r.set = h[3];
    r.type = h[4];
    r.id = h[5];
    r.data.assign(body.begin() + std::min<size_t>(28, body.size()), body.end());
    g_rpm_log.push_back(r);
    // Acknowledge: packet header, then {"req", 16, "msg#", 4, number}.
    const uint32_t ack[10] = {20, 0, 0, 0, 0, 0x00716572, 16, 0x2367736d, 4, r.msg};
    uint32_t at = rpm_word(0x63028);
    for (uint32_t i = 0; i < 40; ++i) {
      *rpm_ram(rx + at) = reinterpret_cast<const uint8_t *>(ack)[i];
      at = (at + 1) % 1024;
    }
    rpm_put(0x63028, at);
  }
  rpm_put(0x63050, read);
}

constexpr uint32_t kCpus = 8;
constexpr uint32_t kLines = 512;
constexpr uint64_t kGicd = 0x0B000000, kGicc = 0x0B002000;
constexpr uint64_t kWdog = 0x004AA000;
constexpr uint64_t kT1 = 0x0B124000;
constexpr uint64_t kPrngData = 0xE1000, kPrngStatus = 0xE1004;
constexpr uint64_t kResetDebugReg = 0x01940000;

struct cpu_state {
  std::mutex m;
  std::condition_variable cv;
  bool secure_turn = true;
  bool started = false;
  bool halted = false;
  uint32_t halt_code = 0;
  std::thread th;
  std::array<uint64_t, ZAZEZ_SYSREG_COUNT> sysreg{};
  std::vector<uint64_t> mon_calls;
  std::vector<uint64_t> l2_ops;
  aarch32_entry a32{};
  uint64_t unbacked = 0;
  std::vector<std::pair<uint32_t, uint64_t>> setway;
  bool powered_off = false;  // the thread ended at a power-off WFI
  bool fp_loaded = false;
  uint32_t fp[132] = {};
};

struct gic_state {
  uint32_t dctlr = 0;
  uint8_t group[kLines] = {};
  bool enabled[kLines] = {};
  bool pend[kLines] = {};
  bool active[kLines] = {};
  uint8_t prio[kLines] = {};
  uint8_t targets[kLines] = {};
  uint8_t edge[kLines] = {};
  // Banked SGIs and PPIs.
  bool b_enabled[kCpus][32] = {};
  bool b_pend[kCpus][32] = {};
  uint8_t b_source[kCpus][16] = {};
  uint8_t b_prio[kCpus][32] = {};
  uint8_t b_group[kCpus][32] = {};
  uint32_t cctlr[kCpus] = {};
  uint32_t pmr[kCpus] = {};
  uint32_t eoi[kLines] = {};
};

struct machine {
  std::mutex mem_m;
  uint8_t *ddr = nullptr;
  uint8_t imem[kImemSize] = {};
  uint8_t rpm_ram[kRpmRamSize] = {};
  std::recursive_mutex reg_m;
  std::unordered_map<uint64_t, uint32_t> regs;
  std::unordered_map<uint64_t, std::vector<uint32_t>> writes;
  gic_state gic;
  std::atomic<uint64_t> ticks{0};
  // The normal world's timer of each CPU, in host time (under reg_m).
  struct ns_timer {
    uint32_t period_us = 0;
    std::chrono::steady_clock::time_point next{};
    uint32_t taken = 0;
  };
  ns_timer ns_timers[kCpus];
  uint32_t prng_state = 0;  // 0: seeded at the first read after a cold boot
  uint32_t prng_cfg = 0;
  uint64_t t1_cmp = 0;
  uint32_t t1_ctl = 0;
  cpu_state cpu[kCpus];
  std::atomic<bool> shutting{false};
  std::mutex trace_m;
  std::shared_ptr<const write_hook> hook;  // guarded by trace_m
  // Wake events latched per CPU (software-generated interrupts sent to it,
  // interrupts a test injects on it); WFI returns once one is latched.
  std::mutex wfi_m;
  std::condition_variable wfi_cv;
  uint64_t wake_latched[kCpus] = {};
  bool in_wfi[kCpus] = {};
  reset_fn reset_entry = nullptr;
  // Debug reset: the status the reset-debug register reads in bit 0 (set by
  // a reset while the path was armed, kept until power-on), and the CPUs
  // being reset (their threads end at their next wait).
  bool debug_status = false;
  std::atomic<bool> resetting{false};
  std::vector<uint64_t> lines;
  std::vector<event> events;
  struct window {
    uint64_t base, size;
    std::shared_ptr<device_model> model;
  };
  std::vector<window> devices;  // guarded by reg_m
};

machine &M() {
  static machine *m = [] {
    auto *mm = new machine();
    void *p = mmap(nullptr, kDdrSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    mm->ddr = p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
    return mm;
  }();
  return *m;
}

thread_local uint32_t t_cpu = 0;
thread_local uint32_t t_el = 1;
thread_local bool t_secure = true;
thread_local uint64_t t_daif = 0x3C0;
thread_local bool t_in_fiq = false;
thread_local bool t_cpu_thread = false;  // a CPU's own thread (started at a reset entry)

cpu_state &C() { return M().cpu[t_cpu % kCpus]; }

void latch_wake(uint32_t cpu) {
  machine &m = M();
  std::lock_guard<std::mutex> g(m.wfi_m);
  ++m.wake_latched[cpu % kCpus];
  m.wfi_cv.notify_all();
}

// The CPU power controller. A CPU's power-control register (0x8004 in its
// block) with bit 29 set asks for the CPU to go off at its next WFI: its
// thread ends there. The last step of a power-up sequence (0x288) starts a
// CPU that is not running at the registered reset entry, and so does
// clearing bit 29 again while the CPU is off.
struct powered_off_exit {};

uint64_t cpu_power_reg(uint32_t cpu) {
  return cpu < 4 ? 0x0B188004ull + 0x10000ull * cpu : 0x0B088004ull + 0x10000ull * (cpu - 4);
}

void cpu_power_write(uint64_t pa, uint32_t value) {
  if ((pa & 0xFFFF) != 0x8004) return;
  // The last write of a power-up sequence: 0x288 (the power-state
  // coordination's sequence) or 0x28C (the debug path's).
  const bool power_up = value == 0x288 || value == 0x28C;
  if (!power_up && (value & (1u << 29)) != 0) return;
  const uint64_t block = pa & ~uint64_t{0xFFFF};
  uint32_t cpu = 0;
  if (block >= 0x0B180000 && block <= 0x0B1B0000) {
    cpu = static_cast<uint32_t>((block - 0x0B180000) >> 16);
  } else if (block >= 0x0B080000 && block <= 0x0B0B0000) {
    cpu = 4 + static_cast<uint32_t>((block - 0x0B080000) >> 16);
  } else {
    return;
  }
  machine &m = M();
  cpu_state &c = m.cpu[cpu];
  if (m.reset_entry == nullptr) return;
  {
    std::lock_guard<std::mutex> g(c.m);
    if (power_up ? c.started && !c.halted : !c.powered_off) return;
  }
  if (c.th.joinable()) c.th.join();
  {
    std::lock_guard<std::mutex> g(c.m);
    c.halted = false;
    c.powered_off = false;
  }
  {
    // A CPU comes out of reset without a latched wake event.
    std::lock_guard<std::mutex> g(m.wfi_m);
    m.wake_latched[cpu] = 0;
  }
  start_cpu_thread(cpu, m.reset_entry, 0, 0);
}

uint32_t prng_next() {
  uint32_t x = M().prng_state;
  if (x == 0) {
    // The generator starts from fresh entropy at each cold boot: its
    // numbers differ from one boot to the next, as a hardware source's do.
    std::random_device rd;
    do {
      x = rd();
    } while (x == 0);
  }
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  M().prng_state = x;
  return x;
}

// Interrupt controller model --------------------------------------------------

bool line_enabled(uint32_t cpu, uint32_t irq) {
  const gic_state &g = M().gic;
  return irq < 32 ? g.b_enabled[cpu][irq] : g.enabled[irq];
}

bool line_pending(uint32_t cpu, uint32_t irq) {
  const gic_state &g = M().gic;
  return irq < 32 ? g.b_pend[cpu][irq] : g.pend[irq];
}

uint32_t line_group(uint32_t cpu, uint32_t irq) {
  const gic_state &g = M().gic;
  return irq < 32 ? g.b_group[cpu][irq] : g.group[irq];
}

uint32_t line_prio(uint32_t cpu, uint32_t irq) {
  const gic_state &g = M().gic;
  return irq < 32 ? g.b_prio[cpu][irq] : g.prio[irq];
}

bool targets_cpu(uint32_t cpu, uint32_t irq) {
  return irq < 32 || (M().gic.targets[irq] & (1u << cpu)) != 0;
}

// Highest-priority pending interrupt of a group for a CPU, or 1023.
uint32_t highest(uint32_t cpu, uint32_t group, bool need_enable) {
  uint32_t best = 1023;
  uint32_t best_prio = 256;
  for (uint32_t i = 0; i < kLines; ++i) {
    if (!line_pending(cpu, i) || !targets_cpu(cpu, i) || line_group(cpu, i) != group) continue;
    if (need_enable && !line_enabled(cpu, i)) continue;
    if (line_prio(cpu, i) < best_prio) {
      best = i;
      best_prio = line_prio(cpu, i);
    }
  }
  return best;
}

bool fiq_deliverable(uint32_t cpu) {
  std::lock_guard<std::recursive_mutex> g(M().reg_m);
  const gic_state &gs = M().gic;
  if ((gs.dctlr & 1) == 0 || (gs.cctlr[cpu] & 0x9) != 0x9) return false;
  const uint32_t irq = highest(cpu, 0, true);
  return irq != 1023 && line_prio(cpu, irq) < gs.pmr[cpu];
}

void check_timer1() {
  machine &m = M();
  if ((m.t1_ctl & 1) != 0 && m.ticks.load() >= m.t1_cmp) {
    std::lock_guard<std::recursive_mutex> g(m.reg_m);
    m.gic.pend[42] = true;
  }
}

uint32_t gic_read(uint64_t pa) {
  gic_state &g = M().gic;
  const uint32_t cpu = t_cpu % kCpus;
  if (pa >= kGicc && pa < kGicc + 0x1000) {
    const uint64_t off = pa - kGicc;
    if (off == 0x00) return g.cctlr[cpu];
    if (off == 0x04) return g.pmr[cpu];
    if (off == 0x0C || off == 0x20) {
      const uint32_t irq = highest(cpu, off == 0x0C ? 0 : 1, true);
      if (irq == 1023) return 1023;
      uint32_t src = 0;
      if (irq < 32) {
        g.b_pend[cpu][irq] = false;
        if (irq < 16) src = g.b_source[cpu][irq];
      } else {
        g.pend[irq] = false;
        g.active[irq] = true;
      }
      return irq | (src << 10);
    }
    if (off == 0x18) return highest(cpu, 0, false);
    if (off == 0x28) return highest(cpu, 1, false);
    return M().regs[pa];
  }
  const uint64_t off = pa - kGicd;
  auto bits = [&](bool (*get)(uint32_t, uint32_t), uint64_t base) {
    uint32_t v = 0;
    const uint32_t first = static_cast<uint32_t>((off - base) / 4) * 32;
    for (uint32_t b = 0; b < 32 && first + b < kLines; ++b) v |= (get(cpu, first + b) ? 1u : 0u) << b;
    return v;
  };
  if (off == 0) return g.dctlr;
  if (off >= 0x080 && off < 0x100) return bits([](uint32_t c, uint32_t i) { return line_group(c, i) != 0; }, 0x080);
  if (off >= 0x100 && off < 0x200) return bits(line_enabled, off >= 0x180 ? 0x180 : 0x100);
  if (off >= 0x200 && off < 0x300) return bits(line_pending, off >= 0x280 ? 0x280 : 0x200);
  if (off >= 0x400 && off < 0x400 + kLines) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < 4; ++k) v |= line_prio(cpu, static_cast<uint32_t>(off - 0x400 + k)) << (8 * k);
    return v;
  }
  if (off >= 0x800 && off < 0x800 + kLines) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t i = static_cast<uint32_t>(off - 0x800 + k);
      // Banked interrupts read the reading CPU's own interface bit.
      v |= (i < 32 ? (1u << cpu) : g.targets[i]) << (8 * k);
    }
    return v;
  }
  if (off >= 0xC00 && off < 0xC00 + kLines / 4) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < 16; ++k) v |= (g.edge[(off - 0xC00) / 4 * 16 + k] & 1u) << (2 * k + 1);
    return v;
  }
  return M().regs[pa];
}

void gic_write(uint64_t pa, uint32_t v) {
  gic_state &g = M().gic;
  const uint32_t cpu = t_cpu % kCpus;
  if (pa >= kGicc && pa < kGicc + 0x1000) {
    const uint64_t off = pa - kGicc;
    if (off == 0x00) g.cctlr[cpu] = v;
    if (off == 0x04) g.pmr[cpu] = v & 0xFF;
    if (off == 0x10 || off == 0x24) {
      const uint32_t irq = v & 0x3FF;
      if (irq < kLines) {
        g.active[irq] = false;
        ++g.eoi[irq];
      }
    }
    M().regs[pa] = v;
    return;
  }
  const uint64_t off = pa - kGicd;
  if (off == 0) {
    g.dctlr = v;
    return;
  }
  auto each_bit = [&](uint64_t base, auto fn) {
    const uint32_t first = static_cast<uint32_t>((off - base) / 4) * 32;
    for (uint32_t b = 0; b < 32 && first + b < kLines; ++b) fn(first + b, ((v >> b) & 1) != 0);
  };
  if (off >= 0x080 && off < 0x100) {
    each_bit(0x080, [&](uint32_t i, bool on) {
      if (i < 32) g.b_group[cpu][i] = on; else g.group[i] = on;
    });
  } else if (off >= 0x100 && off < 0x180) {
    each_bit(0x100, [&](uint32_t i, bool on) {
      if (!on) return;
      if (i < 32) g.b_enabled[cpu][i] = true; else g.enabled[i] = true;
    });
  } else if (off >= 0x180 && off < 0x200) {
    each_bit(0x180, [&](uint32_t i, bool on) {
      if (!on) return;
      if (i < 32) g.b_enabled[cpu][i] = false; else g.enabled[i] = false;
    });
  } else if (off >= 0x200 && off < 0x280) {
    each_bit(0x200, [&](uint32_t i, bool on) {
      if (!on) return;
      if (i < 32) g.b_pend[cpu][i] = true; else g.pend[i] = true;
    });
  } else if (off >= 0x280 && off < 0x300) {
    each_bit(0x280, [&](uint32_t i, bool on) {
      if (!on) return;
      if (i < 32) g.b_pend[cpu][i] = false; else g.pend[i] = false;
    });
  } else if (off >= 0x400 && off < 0x400 + kLines) {
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t i = static_cast<uint32_t>(off - 0x400 + k);
      const uint8_t p = static_cast<uint8_t>(v >> (8 * k));
      if (i < 32) g.b_prio[cpu][i] = p; else g.prio[i] = p;
    }
  } else if (off >= 0x800 && off < 0x800 + kLines) {
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t i = static_cast<uint32_t>(off - 0x800 + k);
      if (i >= 32) g.targets[i] = static_cast<uint8_t>(v >> (8 * k));
    }
  } else if (off >= 0xC00 && off < 0xC00 + kLines / 4) {
    for (uint32_t k = 0; k < 16; ++k) g.edge[(off - 0xC00) / 4 * 16 + k] = static_cast<uint8_t>((v >> (2 * k + 1)) & 1);
  } else if (off == 0xF00) {
    const uint32_t irq = v & 0xF;
    const uint32_t filter = (v >> 24) & 3;
    uint32_t list = (v >> 16) & 0xFF;
    if (filter == 1) list = 0xFF & ~(1u << cpu);
    if (filter == 2) list = 1u << cpu;
    for (uint32_t c = 0; c < kCpus; ++c) {
      if ((list & (1u << c)) != 0) {
        g.b_pend[c][irq] = true;
        g.b_source[c][irq] = static_cast<uint8_t>(cpu);
        latch_wake(c);
      }
    }
  }
  M().regs[pa] = v;
}

constexpr uint64_t kWaitCounter = 0x0B024000;
// Power sequencer blocks: 64 words of sequence memory, 2 PMIC data registers.
constexpr uint32_t kSequencerIdentity = (64u << 24) | (2u << 4);
constexpr uint64_t kSequencers[] = {0x0B189000, 0x0B199000, 0x0B1A9000, 0x0B1B9000, 0x0B112000, 0x0B089000,
                                    0x0B099000, 0x0B0A9000, 0x0B0B9000, 0x0B012000, 0x0B1D2000};
bool is_sequencer(uint64_t block) {
  for (uint64_t b : kSequencers) {
    if (b == block) return true;
  }
  return false;
}

// Root clock generators of the serial-engine clocks (command registers).
constexpr uint64_t kRcgs[] = {0x01802024, 0x01803014, 0x01804024, 0x01805024, 0x0180C024, 0x0180D014,
                              0x0180F024, 0x01818024, 0x0180200C, 0x01803000, 0x01804000, 0x01805000,
                              0x0180C00C, 0x0180D000, 0x0180F000, 0x01818000,
                              0x0181A034};  // and the fuse-programming clock
bool is_rcg(uint64_t pa) {
  for (uint64_t r : kRcgs) {
    if (r == pa) return true;
  }
  return false;
}

bool is_gic(uint64_t pa) {
  return (pa >= kGicd && pa < kGicd + 0x1000) || (pa >= kGicc && pa < kGicc + 0x1000);
}

// Takes a pending FIQ on the calling secure CPU when it is unmasked.
void maybe_take_fiq() {
  if (!t_secure || t_el != 1 || t_in_fiq || (t_daif & 0x40) != 0) return;
  check_timer1();
  const uint32_t cpu = t_cpu % kCpus;
  if (!fiq_deliverable(cpu)) return;
  const auto *vec = reinterpret_cast<const zazez_port_el1_vectors *>(C().sysreg[ZAZEZ_SYSREG_VBAR_EL1]);
  if (vec == nullptr || vec->fiq == nullptr) return;
  const uint64_t saved = t_daif;
  t_daif |= 0x1C0;  // exception entry masks A, I and F
  t_in_fiq = true;
  vec->fiq();
  t_in_fiq = false;
  t_daif = saved;
}

bool irq_deliverable(uint32_t cpu) {
  std::lock_guard<std::recursive_mutex> g(M().reg_m);
  const gic_state &gs = M().gic;
  if ((gs.dctlr & 2) == 0 || (gs.cctlr[cpu] & 0x2) == 0) return false;
  return highest(cpu, 1, true) != 1023;
}

// The normal world's timer of a CPU fires once its period has passed.
void check_ns_timer(uint32_t cpu) {
  std::lock_guard<std::recursive_mutex> g(M().reg_m);
  machine::ns_timer &t = M().ns_timers[cpu];
  if (t.period_us == 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < t.next) return;
  M().gic.b_pend[cpu][kNsTimerIrq] = true;
  t.next = now + std::chrono::microseconds(t.period_us);
}

// A normal-world interrupt taken at exception level `el` (the kernel at EL1
// with IRQs unmasked, or EL0 code at an interrupt point): the EL1 IRQ
// vector with A, I and F masked, then back.
void take_irq_at(uint32_t el) {
  if (!t_secure || t_el != el || t_in_fiq || (t_daif & 0x80) != 0) return;
  const uint32_t cpu = t_cpu % kCpus;
  check_ns_timer(cpu);
  if (!irq_deliverable(cpu)) return;
  const auto *vec = reinterpret_cast<const zazez_port_el1_vectors *>(C().sysreg[ZAZEZ_SYSREG_VBAR_EL1]);
  if (vec == nullptr || vec->irq == nullptr) return;
  const uint64_t saved = t_daif;
  t_el = 1;
  t_daif |= 0x1C0;
  t_in_fiq = true;
  vec->irq();
  t_in_fiq = false;
  t_daif = saved;
  t_el = el;
}

void maybe_take_irq() { take_irq_at(1); }

[[noreturn]] void halt_now(uint32_t why) {
  cpu_state &c = C();
  {
    std::lock_guard<std::mutex> g(c.m);
    c.halted = true;
    c.halt_code = why;
  }
  c.cv.notify_all();
  throw Halted(why);
}

}  // namespace

namespace {

// Kernel data on the host (images, stacks, test buffers) lives at host
// addresses wider than any bus master of the machine reaches. A stage-1
// translation of such an address answers an alias in a 32 GiB window at
// 0x8_0000_0000, one GiB of window per host GiB translated (in first-use
// order), and phys() serves the window, so DMA engines reach kernel memory
// through the physical addresses the kernel hands them.
constexpr uint64_t kHostAliasBase = 0x800000000ull;
constexpr uint64_t kHostAliasChunk = 1ull << 30;
constexpr uint32_t kHostAliasChunks = 32;
struct host_alias_table {
  std::mutex m;
  uint64_t chunk[kHostAliasChunks] = {};
  uint32_t used = 0;
};
host_alias_table &host_alias() {
  static host_alias_table *t = new host_alias_table;
  return *t;
}

uint64_t host_alias_of(uint64_t va) {
  host_alias_table &t = host_alias();
  const uint64_t host_chunk = va & ~(kHostAliasChunk - 1);
  std::lock_guard<std::mutex> g(t.m);
  for (uint32_t i = 0; i < t.used; ++i) {
    if (t.chunk[i] == host_chunk) return kHostAliasBase + i * kHostAliasChunk + (va - host_chunk);
  }
  if (t.used == kHostAliasChunks) return ~uint64_t{0};
  t.chunk[t.used] = host_chunk;
  return kHostAliasBase + (t.used++) * kHostAliasChunk + (va - host_chunk);
}

uint8_t *host_alias_ptr(uint64_t pa, uint64_t len) {
  host_alias_table &t = host_alias();
  const uint64_t idx = (pa - kHostAliasBase) / kHostAliasChunk, off = (pa - kHostAliasBase) % kHostAliasChunk;
  std::lock_guard<std::mutex> g(t.m);
  if (idx >= t.used || len > kHostAliasChunk - off) return nullptr;
  return reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(t.chunk[idx] + off));
}

}  // namespace

uint8_t *phys(uint64_t pa, uint64_t len) {
  machine &m = M();
  if (pa >= kHostAliasBase && pa - kHostAliasBase < kHostAliasChunks * kHostAliasChunk) {
    return host_alias_ptr(pa, len);
  }
  if (pa >= kDdrBase && len <= kDdrSize && pa - kDdrBase <= kDdrSize - len && m.ddr != nullptr) {
    return m.ddr + (pa - kDdrBase);
  }
  if (pa >= kImemBase && len <= kImemSize && pa - kImemBase <= kImemSize - len) {
    return m.imem + (pa - kImemBase);
  }
  if (pa >= kRpmRamBase && len <= kRpmRamSize && pa - kRpmRamBase <= kRpmRamSize - len) {
    return m.rpm_ram + (pa - kRpmRamBase);
  }
  return nullptr;
}

void bind_thread(uint32_t cpu, uint32_t el, bool secure) {
  t_cpu = cpu;
  t_el = el;
  t_secure = secure;
}

uint32_t reg_read(uint64_t pa) {
  std::lock_guard<std::recursive_mutex> g(M().reg_m);
  if (pa == kT1 + 0x02C) return M().t1_ctl;
  if (pa == kT1 + 0x020) return static_cast<uint32_t>(M().t1_cmp);
  if (pa == kT1 + 0x024) return static_cast<uint32_t>(M().t1_cmp >> 32);
  return M().regs[pa];
}

void reg_write(uint64_t pa, uint32_t value) {
  std::lock_guard<std::recursive_mutex> g(M().reg_m);
  M().regs[pa] = value;
}

std::vector<std::pair<uint64_t, uint32_t>> reg_writes_to(uint64_t pa) {
  std::lock_guard<std::recursive_mutex> g(M().reg_m);
  std::vector<std::pair<uint64_t, uint32_t>> out;
  for (uint32_t v : M().writes[pa]) out.emplace_back(pa, v);
  return out;
}

static device_model *device_at(uint64_t pa) {
  for (const machine::window &w : M().devices) {
    if (pa - w.base < w.size) return w.model.get();
  }
  return nullptr;
}

void attach_device(uint64_t base, uint64_t size, std::shared_ptr<device_model> model) {
  machine &m = M();
  std::lock_guard<std::recursive_mutex> g(m.reg_m);
  std::erase_if(m.devices, [&](const machine::window &w) {
    return base < w.base + w.size && w.base < base + size;
  });
  m.devices.push_back(machine::window{base, size, std::move(model)});
}

void detach_device(uint64_t base) {
  machine &m = M();
  std::lock_guard<std::recursive_mutex> g(m.reg_m);
  std::erase_if(m.devices, [&](const machine::window &w) { return w.base == base; });
}

uint32_t prng_config_writes() {
  std::lock_guard<std::recursive_mutex> g(M().reg_m);
  return M().prng_cfg;
}

void advance_ticks(uint64_t t) {
  M().ticks += t;
  check_timer1();
}

uint64_t ticks() { return M().ticks.load(); }

void inject(uint32_t irq) { inject_on(t_cpu, irq); }

void inject_on(uint32_t cpu, uint32_t irq) {
  // Pending first, then the wake: a CPU woken by this event finds the
  // interrupt pending at its next WFI.
  {
    std::lock_guard<std::recursive_mutex> g(M().reg_m);
    if (irq < 32) {
      M().gic.b_pend[cpu % kCpus][irq] = true;
    } else if (irq < kLines) {
      M().gic.pend[irq] = true;
    }
  }
  latch_wake(cpu);
}

void raise_ns_irq(uint32_t cpu, uint32_t irq) {
  std::lock_guard<std::recursive_mutex> g(M().reg_m);
  gic_state &gs = M().gic;
  gs.dctlr |= 2;
  gs.cctlr[cpu % kCpus] |= 2;  // the normal world enables its group on the CPU interface
  if (irq >= 32 && irq < kLines) {
    gs.group[irq] = 1;
    gs.enabled[irq] = true;
    gs.targets[irq] = static_cast<uint8_t>(1u << (cpu % kCpus));
    gs.pend[irq] = true;
  }
}

void set_ns_timer(uint32_t cpu, uint32_t period_us) {
  std::lock_guard<std::recursive_mutex> g(M().reg_m);
  gic_state &gs = M().gic;
  const uint32_t c = cpu % kCpus;
  machine::ns_timer &t = M().ns_timers[c];
  t.period_us = period_us;
  t.next = std::chrono::steady_clock::now() + std::chrono::microseconds(period_us);
  gs.b_pend[c][kNsTimerIrq] = false;
  if (period_us == 0) return;
  // The normal world's set-up: its group enabled, the timer's line in it.
  gs.dctlr |= 2;
  gs.cctlr[c] |= 2;
  gs.b_group[c][kNsTimerIrq] = 1;
  gs.b_prio[c][kNsTimerIrq] = 0x80;
  gs.b_enabled[c][kNsTimerIrq] = true;
}

uint32_t ns_timer_taken(uint32_t cpu) {
  std::lock_guard<std::recursive_mutex> g(M().reg_m);
  return M().ns_timers[cpu % kCpus].taken;
}

void port_set_daif(uint64_t daif) { t_daif = daif & 0x3C0; }

void clear_pending_on(uint32_t cpu, uint32_t irq) {
  std::lock_guard<std::recursive_mutex> g(M().reg_m);
  if (irq < 32) {
    M().gic.b_pend[cpu % kCpus][irq] = false;
  } else if (irq < kLines) {
    M().gic.pend[irq] = false;
  }
}

void clear_all_pending() {
  machine &m = M();
  {
    std::lock_guard<std::recursive_mutex> g(m.reg_m);
    std::memset(m.gic.pend, 0, sizeof(m.gic.pend));
    std::memset(m.gic.b_pend, 0, sizeof(m.gic.b_pend));
  }
  std::lock_guard<std::mutex> g(m.wfi_m);
  std::memset(m.wake_latched, 0, sizeof(m.wake_latched));
}

void clear_ns_irq(uint32_t irq) {
  std::lock_guard<std::recursive_mutex> g(M().reg_m);
  if (irq < kLines) M().gic.pend[irq] = false;
}

bool ns_irq_deliverable(uint32_t cpu) { return irq_deliverable(cpu % kCpus); }

bool pending(uint32_t irq) {
  std::lock_guard<std::recursive_mutex> g(M().reg_m);
  return irq < kLines && line_pending(t_cpu % kCpus, irq);
}

uint32_t eoi_count(uint32_t irq) {
  std::lock_guard<std::recursive_mutex> g(M().reg_m);
  return irq < kLines ? M().gic.eoi[irq] : 0;
}

void start_cpu(uint32_t cpu, reset_fn reset, uint64_t x0, uint64_t x1) {
  if (cpu == 0) {
    // A cold boot: the random generator takes new entropy.
    std::lock_guard<std::recursive_mutex> g(M().reg_m);
    M().prng_state = 0;
  }
  start_cpu_thread(cpu, reset, x0, x1);
}

void set_reset_entry(reset_fn reset) { M().reset_entry = reset; }

bool in_wfi(uint32_t cpu) {
  std::lock_guard<std::mutex> g(M().wfi_m);
  return M().in_wfi[cpu % kCpus];
}

bool powered_off(uint32_t cpu) {
  cpu_state &c = M().cpu[cpu % kCpus];
  std::lock_guard<std::mutex> g(c.m);
  return c.powered_off;
}

void start_cpu_thread(uint32_t cpu, reset_fn reset, uint64_t x0, uint64_t x1) {
  cpu_state &c = M().cpu[cpu % kCpus];
  {
    std::lock_guard<std::mutex> g(c.m);
    c.started = true;
    c.secure_turn = true;
  }
  c.th = std::thread([cpu, reset, x0, x1] {
    bind_thread(cpu, 3, true);
    t_daif = 0x3C0;
    t_cpu_thread = true;
    try {
      reset(x0, x1);
    } catch (const Halted &) {
    } catch (const powered_off_exit &) {
    }
  });
}

// Wakes every CPU thread, from its wait for an interrupt and from its own
// wait, and joins them all: the caller has set the flag (resetting or
// shutting) that makes each of them leave.
static void wake_and_join_cpu_threads(machine &m) {
  {
    std::lock_guard<std::mutex> g(m.wfi_m);
    m.wfi_cv.notify_all();
  }
  for (cpu_state &c : m.cpu) {
    {
      std::lock_guard<std::mutex> g(c.m);
    }
    c.cv.notify_all();
  }
  for (cpu_state &c : m.cpu) {
    if (c.th.joinable()) c.th.join();
  }
}

void debug_reset(uint32_t first_cpu) {
  machine &m = M();
  {
    std::lock_guard<std::recursive_mutex> g(m.reg_m);
    m.debug_status = (m.regs[kResetDebugReg] & 1) != 0;
  }
  m.resetting = true;
  wake_and_join_cpu_threads(m);
  m.resetting = false;
  for (cpu_state &c : m.cpu) {
    std::lock_guard<std::mutex> g(c.m);
    c.started = false;
    c.halted = false;
    c.halt_code = 0;
    c.powered_off = false;
    c.secure_turn = true;
  }
  {
    std::lock_guard<std::mutex> g(m.wfi_m);
    for (uint32_t i = 0; i < kCpus; ++i) {
      m.wake_latched[i] = 0;
      m.in_wfi[i] = false;
    }
  }
  if (m.reset_entry != nullptr) start_cpu_thread(first_cpu % kCpus, m.reset_entry, 0, 0);
}

bool wait_halted(uint32_t cpu, uint32_t timeout_ms) {
  cpu_state &c = M().cpu[cpu % kCpus];
  std::unique_lock<std::mutex> lk(c.m);
  return c.cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] { return c.halted; });
}

bool wait_normal_world(uint32_t cpu, uint32_t timeout_ms) {
  cpu_state &c = M().cpu[cpu % kCpus];
  std::unique_lock<std::mutex> lk(c.m);
  return c.cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] { return !c.secure_turn || c.halted; }) &&
         !c.halted;
}

bool halted(uint32_t cpu) {
  cpu_state &c = M().cpu[cpu % kCpus];
  std::lock_guard<std::mutex> g(c.m);
  return c.halted;
}

uint32_t halt_code(uint32_t cpu) {
  cpu_state &c = M().cpu[cpu % kCpus];
  std::lock_guard<std::mutex> g(c.m);
  return c.halt_code;
}

void shutdown() {
  machine &m = M();
  m.shutting = true;
  wake_and_join_cpu_threads(m);
}

bool ns_smc(uint32_t cpu, uint64_t regs[8], uint64_t caller_daif) {
  bind_thread(cpu, 1, false);
  t_daif = caller_daif;
  cpu_state &c = C();
  if (!wait_normal_world(cpu, 10000)) return false;
  c.sysreg[ZAZEZ_SYSREG_SPSR_EL3] = caller_daif;
  const auto *vec = reinterpret_cast<const zazez_port_el3_vectors *>(c.sysreg[ZAZEZ_SYSREG_VBAR_EL3]);
  if (vec == nullptr) return false;
  t_el = 3;
  vec->smc_from_ns(regs);
  t_el = 1;
  if ((caller_daif & 0x80) == 0) {
    // Back in the normal world with IRQs open: its handler takes its timer's
    // interrupt.
    std::lock_guard<std::recursive_mutex> g(M().reg_m);
    const uint32_t n = cpu % kCpus;
    if (M().ns_timers[n].period_us != 0 && M().gic.b_pend[n][kNsTimerIrq]) {
      M().gic.b_pend[n][kNsTimerIrq] = false;
      ++M().ns_timers[n].taken;
    }
  }
  std::lock_guard<std::mutex> g(c.m);
  return !c.halted;
}

bool ns_fiq(uint32_t cpu) {
  bind_thread(cpu, 1, false);
  cpu_state &c = C();
  if (!wait_normal_world(cpu, 10000)) return false;
  const auto *vec = reinterpret_cast<const zazez_port_el3_vectors *>(c.sysreg[ZAZEZ_SYSREG_VBAR_EL3]);
  if (vec == nullptr) return false;
  t_el = 3;
  vec->fiq_from_ns();
  t_el = 1;
  std::lock_guard<std::mutex> g(c.m);
  return !c.halted;
}

bool fp_trap(uint32_t cpu, bool from_ns) {
  const uint32_t old_cpu = t_cpu, old_el = t_el;
  const bool old_secure = t_secure;
  bind_thread(cpu, 3, !from_ns);
  const auto *vec = reinterpret_cast<const zazez_port_el3_vectors *>(C().sysreg[ZAZEZ_SYSREG_VBAR_EL3]);
  const bool ok = vec != nullptr && vec->fp_trap != nullptr;
  if (ok) vec->fp_trap(from_ns);
  bind_thread(old_cpu, old_el, old_secure);
  return ok;
}

uint64_t sysreg(uint32_t cpu, uint32_t reg) {
  return reg < ZAZEZ_SYSREG_COUNT ? M().cpu[cpu % kCpus].sysreg[reg] : 0;
}

std::vector<uint64_t> l2_maint_ops(uint32_t cpu) {
  std::lock_guard<std::mutex> g(M().trace_m);
  return M().cpu[cpu % kCpus].l2_ops;
}

uint64_t unbacked_address(uint32_t cpu) {
  std::lock_guard<std::mutex> g(M().trace_m);
  return M().cpu[cpu % kCpus].unbacked;
}

aarch32_entry last_aarch32_entry(uint32_t cpu) {
  std::lock_guard<std::mutex> g(M().trace_m);
  return M().cpu[cpu % kCpus].a32;
}

uint32_t cache_ram_word(uint32_t cpu, uint32_t ram, uint32_t index, uint32_t k) {
  // Recognisable contents: RAM, cluster (for the shared L2) or CPU, entry
  // and word position.
  const uint32_t owner = ram == 2 ? cpu / 4 : cpu;
  return 0xC0000000u | (ram << 26) | ((owner & 7) << 22) | ((index & 0xFFFFF) << 2) | (k & 3);
}

uint32_t fp_reg_word(uint32_t cpu, uint32_t i) {
  {
    std::lock_guard<std::mutex> g(M().trace_m);
    const cpu_state &c = M().cpu[cpu % kCpus];
    if (c.fp_loaded && i < 132) return c.fp[i];
  }
  return 0xF9000000u | ((cpu & 7) << 16) | (i & 0xFFFF);
}

std::vector<std::pair<uint32_t, uint64_t>> dcache_setway_ops(uint32_t cpu) {
  std::lock_guard<std::mutex> g(M().trace_m);
  return M().cpu[cpu % kCpus].setway;
}

std::vector<uint64_t> monitor_calls(uint32_t cpu) {
  std::lock_guard<std::mutex> g(M().trace_m);
  return M().cpu[cpu % kCpus].mon_calls;
}

std::vector<rpm_request> rpm_requests() {
  std::lock_guard<std::mutex> g(g_rpm_m);
  return g_rpm_log;
}

std::vector<event> events() {
  std::lock_guard<std::mutex> g(M().trace_m);
  return M().events;
}

std::vector<uint64_t> dcache_lines() {
  std::lock_guard<std::mutex> g(M().trace_m);
  return M().lines;
}

void clear_traces() {
  std::lock_guard<std::mutex> g(M().trace_m);
  M().lines.clear();
  for (cpu_state &c : M().cpu) c.setway.clear();
}

void set_write_hook(write_hook hook) {
  std::shared_ptr<const write_hook> h = hook ? std::make_shared<const write_hook>(std::move(hook)) : nullptr;
  std::lock_guard<std::mutex> g(M().trace_m);
  M().hook = std::move(h);
}

void clear_reg_writes() {
  {
    std::lock_guard<std::mutex> g(M().trace_m);
    M().events.clear();
  }
  std::lock_guard<std::recursive_mutex> g(M().reg_m);
  M().writes.clear();
}

}  // namespace securehw

using namespace securehw;

// ---- Port hooks ---------------------------------------------------------------

uint64_t zazez_port_read_mpidr() {
  const uint32_t cpu = t_cpu % kCpus;
  return 0x80000000ull | ((cpu / 4) << 8) | (cpu % 4);
}

uint32_t zazez_port_current_el() { return t_el; }

uint64_t zazez_port_daif_read() { return t_daif; }

void zazez_port_daif_write(uint64_t daif) {
  t_daif = daif & 0x3C0;
  maybe_take_fiq();
  maybe_take_irq();
}

void zazez_port_el0_tick() { take_irq_at(0); }

uint64_t zazez_port_sysreg_read(zazez_sysreg reg) {
  cpu_state &c = C();
  switch (reg) {
    case ZAZEZ_SYSREG_CNTPCT_EL0:
      return M().ticks.fetch_add(20) + 20;
    case ZAZEZ_SYSREG_CTR_EL0:
      return 4ull << 16;  // 64-byte lines
    case ZAZEZ_SYSREG_CLIDR_EL1:
      // Separate L1 instruction and data caches, a unified L2; the level of
      // unification inner shareable is 1, the point of coherency 2.
      return 0x0A200023;
    case ZAZEZ_SYSREG_CCSIDR_EL1:
      // 64-byte lines; the L1 data cache 32 KB of 4 ways, the L2 512 KB of
      // 16 ways (CSSELR level 1); nothing else.
      switch (c.sysreg[ZAZEZ_SYSREG_CSSELR_EL1] & 0xF) {
        case 0:
          return (127ull << 13) | (3ull << 3) | 2;
        case 2:
          return (511ull << 13) | (15ull << 3) | 2;
        default:
          return 0;
      }
    case ZAZEZ_SYSREG_ISR_EL1: {
      const uint32_t cpu = t_cpu % kCpus;
      return fiq_deliverable(cpu) ? 0x40 : 0;
    }
    default:
      break;
  }
  return reg < ZAZEZ_SYSREG_COUNT ? c.sysreg[reg] : 0;
}

void zazez_port_sysreg_write(zazez_sysreg reg, uint64_t value) {
  if (reg < ZAZEZ_SYSREG_COUNT) C().sysreg[reg] = value;
}

void zazez_port_barrier(zazez_barrier) {
  // A read-modify-write of one shared word orders this CPU's accesses with
  // every other CPU's barriers (a fence the thread checker also follows).
  static std::atomic<uint32_t> order{0};
  order.fetch_add(1, std::memory_order_seq_cst);
}
void zazez_port_send_event() {}

void zazez_port_wait_event() {
  if (M().shutting.load()) throw Halted(0);
  std::this_thread::yield();
}

void zazez_port_wait_interrupt() {
  // A CPU asked to go off loses power here: its thread ends. Otherwise WFI
  // waits until a wake event is latched for this CPU (or the machine shuts
  // down), then consumes it.
  machine &m = M();
  const uint32_t cpu = t_cpu % kCpus;
  bool off = false;
  {
    std::lock_guard<std::recursive_mutex> g(m.reg_m);
    auto it = m.regs.find(cpu_power_reg(cpu));
    off = t_cpu_thread && it != m.regs.end() && (it->second & (1u << 29)) != 0;
  }
  if (off) {
    cpu_state &c = m.cpu[cpu];
    {
      std::lock_guard<std::mutex> g(c.m);
      c.powered_off = true;
      c.started = false;
    }
    c.cv.notify_all();
    throw powered_off_exit{};
  }
  {
    // WFI completes at once while one of the CPU's own (banked) interrupts
    // is pending, as the hardware does; a wake event is consumed only by a
    // WFI that waited.
    std::lock_guard<std::recursive_mutex> g(m.reg_m);
    for (uint32_t i = 0; i < 32; ++i) {
      if (m.gic.b_pend[cpu][i]) return;
    }
  }
  std::unique_lock<std::mutex> lk(m.wfi_m);
  m.in_wfi[cpu] = true;
  m.wfi_cv.wait(lk, [&] { return m.wake_latched[cpu] != 0 || m.shutting.load() || m.resetting.load(); });
  m.in_wfi[cpu] = false;
  if (m.resetting.load()) throw powered_off_exit{};
  if (m.wake_latched[cpu] != 0) --m.wake_latched[cpu];
  if (m.shutting.load()) throw Halted(0);
}

void zazez_port_dcache_line(zazez_cache_op, uint64_t addr) {
  std::lock_guard<std::mutex> g(M().trace_m);
  if (M().lines.size() < 1000000) M().lines.push_back(addr);
}

void zazez_port_dcache_all(zazez_cache_op) {}

void zazez_port_dcache_setway(zazez_cache_op op, uint64_t operand) {
  std::lock_guard<std::mutex> g(M().trace_m);
  std::vector<std::pair<uint32_t, uint64_t>> &t = C().setway;
  if (t.size() < 1000000) t.emplace_back(op, operand);
}
void zazez_port_icache_inval_all() {}
void zazez_port_tlb_inval(zazez_tlb_op, uint64_t) {}
namespace {

// The stage-1 walk of the calling CPU's EL1 tables (TTBR0_EL1 with the MMU
// on; 4 KB granule, three levels from 1 GB entries, addresses below 8 GB),
// as the processor's table walker does it. The kernel's tables live in its
// one-to-one memory: a table descriptor holds the next table's host address.
// The answer: 1 mapped (*pa the output address, *block_end the end of the
// block or page that maps va), -1 a descriptor that leaves the address
// inaccessible, 0 nothing ever entered for it (the machine's memory is then
// reached flatly, as the kernel used it before it built its tables).
int s1_walk(uint64_t va, uint64_t *pa, uint64_t *block_end) {
  constexpr uint64_t kAddr = 0x0000FFFFFFFFF000ull;
  const cpu_state &c = C();
  const uint64_t ttbr = c.sysreg[ZAZEZ_SYSREG_TTBR0_EL1] & kAddr;
  if ((c.sysreg[ZAZEZ_SYSREG_SCTLR_EL1] & 1) == 0 || ttbr == 0 || va >= (8ull << 30)) return 0;
  const auto *table = reinterpret_cast<const uint64_t *>(static_cast<uintptr_t>(ttbr));
  uint32_t shift = 30;
  uint64_t d = table[va >> 30];
  while ((d & 3) == 3 && shift > 12) {
    table = reinterpret_cast<const uint64_t *>(static_cast<uintptr_t>(d & kAddr));
    shift -= 9;
    d = table[(va >> shift) & 511];
  }
  if (d == 0) return 0;
  // A level-3 entry maps with 0b11; levels 1 and 2 map blocks with 0b01.
  if ((d & 1) == 0 || (shift == 12 && (d & 3) != 3)) return -1;
  const uint64_t size = uint64_t{1} << shift;
  *pa = (d & kAddr & ~(size - 1)) | (va & (size - 1));
  *block_end = (va & ~(size - 1)) + size;
  return 1;
}

}  // namespace

void *zazez_port_virt_ptr(uint64_t va, uint64_t len) {
  const uint64_t end = va + (len != 0 ? len : 1);
  if (end < va) return nullptr;
  uint64_t pa = 0, block_end = 0;
  const int first = s1_walk(va, &pa, &block_end);
  if (first < 0) return nullptr;
  if (first == 0) return securehw::phys(va, len);
  // Every further block or page of the range follows the first physically.
  for (uint64_t at = block_end; at < end;) {
    uint64_t next_pa = 0, next_end = 0;
    if (s1_walk(at, &next_pa, &next_end) != 1 || next_pa != pa + (at - va)) return nullptr;
    at = next_end;
  }
  return securehw::phys(pa, len);
}

uint64_t zazez_port_at_s1e1r(uint64_t va) {
  // Addresses the tables map translate through them; the machine's own
  // memory is otherwise mapped flatly; other (host) addresses translate to
  // their alias, or fault when the window is full.
  uint64_t pa = 0, block_end = 0;
  const int walked = s1_walk(va, &pa, &block_end);
  if (walked > 0) return pa & ~uint64_t{0xFFF};
  if (walked < 0) return (0x07u << 1) | 1u;  // translation fault, level 3
  if (securehw::phys(va & ~uint64_t{0xFFF}, 0x1000) != nullptr) return va & ~uint64_t{0xFFF};
  const uint64_t alias = securehw::host_alias_of(va);
  return alias == ~uint64_t{0} ? 1u : (alias & ~uint64_t{0xFFF});
}

uint64_t zazez_port_at_s12e1(uint64_t va, bool) {
  // The normal world runs one to one over DDR with write-back memory; any
  // other address faults (PAR_EL1.F with a level-3 translation fault).
  if (va >= kDdrBase && va < kDdrBase + kDdrSize) {
    return (uint64_t{0xFF} << 56) | (va & 0xFFFFFFFFF000ull) | (1u << 9) | (3u << 7);
  }
  return (0x07u << 1) | 1u;
}

void zazez_port_l2_maint(uint64_t operand) {
  std::lock_guard<std::mutex> g(M().trace_m);
  C().l2_ops.push_back(operand);
}

bool zazez_port_cache_ram_read(uint32_t ram, uint32_t index, uint32_t out[4]) {
  // 32 KB L1 caches and a 512 KB L2 seen as 16-byte entries.
  const uint32_t entries = ram == 2 ? 32768 : 2048;
  if (ram > 2 || index >= entries) return false;
  for (uint32_t k = 0; k < 4; ++k) out[k] = cache_ram_word(t_cpu % kCpus, ram, index, k);
  return true;
}

void zazez_port_fp_regs_restore(const void *area) {
  std::lock_guard<std::mutex> g(M().trace_m);
  cpu_state &c = C();
  std::memcpy(c.fp, area, sizeof(c.fp));
  c.fp_loaded = true;
}

void zazez_port_fp_regs_save(void *area) {
  // The simulated registers hold fp_reg_word(cpu, i) in word i.
  auto *w = static_cast<uint8_t *>(area);
  for (uint32_t i = 0; i < 528 / 4; ++i) {
    const uint32_t v = fp_reg_word(t_cpu % kCpus, i);
    std::memcpy(w + 4 * i, &v, 4);
  }
}

namespace {

// The monitor's object context: one secure 32-bit image at a time. Its
// code is host code: the entry address holds a code record {"A32CODE",
// routine}, and the routine stands for the image's instructions there.
constexpr char kA32Magic[8] = {'A', '3', '2', 'C', 'O', 'D', 'E', 0};
using a32_routine = void (*)(uint64_t r0, uint64_t r1);
struct obj_context_state {
  zazez_port_context *ctx = nullptr;
  a32_routine routine = nullptr;
  uint64_t r0 = 0, r1 = 0;
  uint64_t regs[8] = {};
};
obj_context_state g_obj;

void obj_main(void *) {
  g_obj.routine(g_obj.r0, g_obj.r1);
  halt_now(0xA33);  // an image never ends its code
}

}  // namespace

void zazez_port_obj_enter_aarch32(uint64_t entry, uint64_t r0, uint64_t r1, uint64_t regs[8]) {
  {
    std::lock_guard<std::mutex> g(M().trace_m);
    C().a32 = aarch32_entry{true, entry, r0, r1};
  }
  const uint64_t at = entry & ~uint64_t{1};  // bit 0: Thumb
  // The image runs at EL1 with the kernel's translation tables.
  const auto *p = static_cast<const uint8_t *>(zazez_port_virt_ptr(at, 16));
  if (p == nullptr || std::memcmp(p, kA32Magic, 8) != 0) {
    // No 32-bit code here: the CPU stops where it would have entered it.
    halt_now(0xA32);
  }
  // A context left by an earlier image (unloaded since) is not run again.
  if (g_obj.ctx != nullptr) zazez_port_context_destroy(g_obj.ctx);
  uint64_t fn = 0;
  std::memcpy(&fn, p + 8, 8);
  g_obj.routine = reinterpret_cast<a32_routine>(fn);
  g_obj.r0 = r0;
  g_obj.r1 = r1;
  g_obj.ctx = zazez_port_context_create(obj_main, nullptr, 64 * 1024);
  if (g_obj.ctx == nullptr) halt_now(0xA34);
  zazez_port_context_switch(nullptr, g_obj.ctx);
  std::memcpy(regs, g_obj.regs, sizeof(g_obj.regs));
}

void zazez_port_obj_resume(uint64_t regs[8]) {
  if (g_obj.ctx == nullptr) halt_now(0xA35);
  std::memcpy(g_obj.regs, regs, sizeof(g_obj.regs));
  zazez_port_context_switch(nullptr, g_obj.ctx);
  std::memcpy(regs, g_obj.regs, sizeof(g_obj.regs));
}

void zazez_port_obj_leave(uint64_t regs[8]) {
  std::memcpy(g_obj.regs, regs, sizeof(g_obj.regs));
  // Back to the CPU's own stack, where the monitor entered or resumed us.
  zazez_port_context_switch(g_obj.ctx, nullptr);
  std::memcpy(regs, g_obj.regs, sizeof(g_obj.regs));
}

void *zazez_port_phys_ptr(uint64_t pa, uint64_t len) {
  uint8_t *p = phys(pa, len);
  if (p == nullptr) {
    // On the processor an access to unbacked physical memory is a bus fault
    // that resets the device: stop the CPU so that a test sees it.
    {
      std::lock_guard<std::mutex> g(M().trace_m);
      C().unbacked = pa;
    }
    halt_now(kUnbackedHalt);
  }
  return p;
}

uint32_t zazez_port_mmio_read32(uint64_t pa) {
  machine &m = M();
  std::lock_guard<std::recursive_mutex> g(m.reg_m);
  if (device_model *d = device_at(pa)) return d->read(pa);
  if (is_gic(pa)) return gic_read(pa);
  if (pa == kPrngStatus) return 1;
  if (pa == kPrngData) return prng_next();
  if (pa == kT1 + 0x000 || pa == kT1 + 0x004) {
    // The frame's count moves only with injected time.
    const uint64_t t = m.ticks.load();
    return pa == kT1 ? static_cast<uint32_t>(t) : static_cast<uint32_t>((t >> 32) & 0xFFFFFF);
  }
  if (pa == kT1 + 0x020) return static_cast<uint32_t>(m.t1_cmp);
  if (pa == kT1 + 0x024) return static_cast<uint32_t>(m.t1_cmp >> 32);
  if (pa == kT1 + 0x02C) return m.t1_ctl;
  if (pa == kWaitCounter) {
    // The count read by busy-waits moves on with every read, like the CPU
    // counter, so that waits end.
    return static_cast<uint32_t>(m.ticks.fetch_add(20) + 20);
  }
  if ((pa & 0xFFF) == 0xC04 && is_sequencer(pa & ~uint64_t{0xFFF})) return kSequencerIdentity;
  // The reset-debug register: written, bit 0 arms the debug reset; read, it
  // is the debug-reset status.
  if (pa == kResetDebugReg) return (m.regs[pa] & ~1u) | (m.debug_status ? 1u : 0u);
  return m.regs[pa];
}

// What a kernel register write does to the machine.
static void mmio_write32(uint64_t pa, uint32_t value) {
  machine &m = M();
  {
    std::lock_guard<std::recursive_mutex> g(m.reg_m);
    m.writes[pa].push_back(value);
    if (device_model *d = device_at(pa)) {
      d->write(pa, value);
      return;
    }
    if (is_gic(pa)) {
      gic_write(pa, value);
    } else if (pa == kWdog + 0x0C || pa == kWdog + 0x10) {
      // The bark and bite registers report a taken value with bit 31.
      m.regs[pa] = (value & 0xFFFFF) | 0x80000000u;
    } else if (pa >= kHwMutexBase && pa < kHwMutexBase + 32 * 0x1000 && (pa & 0xFFF) == 0) {
      // A hardware mutex takes a lock value only while it is free; 0 frees it.
      uint32_t &held = m.regs[pa];
      if (value == 0 || held == 0) held = value;
    } else if (pa == 0x0A21B024 || pa == 0x0185901C || pa == 0x0185904C) {
      // Power switches report power (bit 31) while switched on (bit 0 clear).
      m.regs[pa] = (value & 0x7FFFFFFFu) | ((value & 1) == 0 ? 0x80000000u : 0);
    } else if (pa == 0xE1100 || pa == 0xE1104) {
      ++m.prng_cfg;
      m.regs[pa] = value;
    } else if (pa == kT1 + 0x020) {
      m.t1_cmp = (m.t1_cmp & ~0xFFFFFFFFull) | value;
    } else if (pa == kT1 + 0x024) {
      m.t1_cmp = (m.t1_cmp & 0xFFFFFFFFull) | (static_cast<uint64_t>(value & 0xFFFFFF) << 32);
    } else if (pa == kT1 + 0x02C) {
      m.t1_ctl = value;
    } else {
      m.regs[pa] = value;
    }
  }
  cpu_power_write(pa, value);
  if ((value & 1) != 0 && is_rcg(pa)) {
    // A clock generator takes a configuration update at once.
    std::lock_guard<std::recursive_mutex> g(m.reg_m);
    m.regs[pa] = value & ~1u;
  }
  if (pa == 0x0B011004 && value == 1) rpm_respond();
  check_timer1();
}

void zazez_port_mmio_write32(uint64_t pa, uint32_t value) {
  machine &m = M();
  std::shared_ptr<const write_hook> hook;
  {
    std::lock_guard<std::mutex> g(m.trace_m);
    if (m.events.size() < 2000000) m.events.push_back(event{t_cpu, 'w', pa, value});
    hook = m.hook;
  }
  mmio_write32(pa, value);
  if (hook) (*hook)(t_cpu, pa, value);
}

void zazez_port_smc(uint64_t regs[8]) {
  cpu_state &c = C();
  {
    std::lock_guard<std::mutex> g(M().trace_m);
    c.mon_calls.push_back(regs[0]);
    M().events.push_back(event{t_cpu, 's', regs[0], regs[1]});
  }
  const auto *vec = reinterpret_cast<const zazez_port_el3_vectors *>(c.sysreg[ZAZEZ_SYSREG_VBAR_EL3]);
  if (vec == nullptr) halt_now(0x5AC);
  const uint32_t el = t_el;
  const uint64_t daif = t_daif;
  t_el = 3;
  t_daif |= 0x1C0;
  vec->smc_from_secure(regs);
  t_el = el;
  t_daif = daif;
}

void zazez_port_world_enter_secure() {
  cpu_state &c = C();
  std::unique_lock<std::mutex> lk(c.m);
  c.secure_turn = true;
  c.cv.notify_all();
  c.cv.wait(lk, [&] { return !c.secure_turn || c.halted || M().shutting.load(); });
}

void zazez_port_world_exit_to_ns() {
  cpu_state &c = C();
  std::unique_lock<std::mutex> lk(c.m);
  c.secure_turn = false;
  c.cv.notify_all();
  c.cv.wait(lk, [&] { return c.secure_turn || M().shutting.load() || M().resetting.load(); });
  if (M().resetting.load()) throw powered_off_exit{};
  if (M().shutting.load() && !c.secure_turn) throw Halted(0);
}

// The host's normal worlds are test code that reads the new entry point from
// the monitor's per-CPU entry record; there is no call site to leave.
void zazez_port_ns_resume_at(uint64_t) {}

void zazez_port_eret_el1(zazez_port_el1_entry entry, const uint64_t x[8]) {
  t_el = 1;
  t_daif = 0x1C0 | (t_daif & 0x200);
  entry(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7]);
  halt_now(0xE1E1);
}

namespace {
struct gate_done {};
}  // namespace

void zazez_port_gate_run(zazez_port_el1_entry entry, const uint64_t x[8]) {
  const uint32_t el = t_el;
  const uint64_t daif = t_daif;
  t_el = 1;
  t_daif = 0x1C0;
  try {
    entry(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7]);
    t_el = el;
    t_daif = daif;
    halt_now(0x6A7E);  // a gate must answer with a monitor call
  } catch (const gate_done &) {
  }
  t_el = el;
  t_daif = daif;
}

void zazez_port_gate_return() { throw gate_done{}; }

void zazez_port_halt(uint32_t why) {
  halt_now(why);
}
