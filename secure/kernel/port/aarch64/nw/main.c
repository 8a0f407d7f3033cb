/* The test normal world: issues secure monitor calls to the secure kernel,
 * checks the answers and ends the run with its verdict through semihosting
 * (exit status 0 when every check passed, else the number of failures). */
#include <stdint.h>

#include "timer.h"

void nw_smc(uint64_t regs[8]);
uint64_t nw_semihost(uint64_t op, uint64_t arg);

#define SMC_IS_AVAILABLE 0x02000601u
#define SMC_PRNG 0x02000A01u
#define SMC_SET_ICE_KEY 0x02001002u
#define SMC_WDOG_TRIGGER 0x02000108u
#define SMC_64 0x40000000u
#define PSCI_CPU_OFF 0x84000002u
#define PSCI_CPU_ON 0xC4000003u
#define PSCI_AFFINITY_INFO 0xC4000004u
#define PSCI_VERSION 0x84000000u

#ifndef NW_INT
#define NW_INT 0
#endif
#ifndef NW_APP
#define NW_APP 0
#endif
#ifndef NW_APP32
#define NW_APP32 0
#endif
#ifndef NW_SERVICES
#define NW_SERVICES 0
#endif
#ifndef NW_LIB
#define NW_LIB 0
#endif

#define SECURE_IMAGE 0x86500000ull
#define CPUS 8

static uint8_t g_buf[2][64] __attribute__((aligned(64)));
static volatile uint32_t g_answered[CPUS];
static volatile uint64_t g_answer[CPUS];
static uint32_t g_failures;

static void print(const char *s) { nw_semihost(0x04, (uint64_t)(uintptr_t)s); }

static void print_hex(uint64_t v) {
  char b[20];
  b[0] = '0';
  b[1] = 'x';
  for (int i = 0; i < 16; ++i) b[2 + i] = "0123456789abcdef"[(v >> (60 - 4 * i)) & 0xF];
  b[18] = '\n';
  b[19] = 0;
  print(b);
}

static void check(int ok, const char *what) {
  print(ok ? "pass: " : "FAIL: ");
  print(what);
  print("\n");
  if (!ok) ++g_failures;
}

/* For the checks in the other files of this normal world. */
void nw_check(int ok, const char *what) { check(ok, what); }
void nw_print(const char *s) { print(s); }
void nw_print_hex(uint64_t v) { print_hex(v); }
void nw_app_checks(int app32);

/* One call with x0-x5 as given and x6, x7 clear; the answer's x0. */
uint64_t nw_call(uint64_t r[8], uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3, uint64_t x4, uint64_t x5) {
  for (int i = 0; i < 8; ++i) r[i] = 0;
  r[0] = x0;
  r[1] = x1;
  r[2] = x2;
  r[3] = x3;
  r[4] = x4;
  r[5] = x5;
  nw_smc(r);
  return r[0];
}

static void call(uint64_t r[8], uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3) {
  nw_call(r, x0, x1, x2, x3, 0, 0);
}

#if NW_CPUS > 1
static uint64_t now(void) {
  uint64_t v;
  __asm__ volatile("isb\n\tmrs %0, cntvct_el0" : "=r"(v));
  return v;
}
static uint64_t freq(void) {
  uint64_t v;
  __asm__ volatile("mrs %0, cntfrq_el0" : "=r"(v));
  return v;
}

/* Waits until CPU `cpu` reported an answer, for at most `seconds` of the
 * counter. */
static int wait_answer(uint32_t cpu, uint64_t seconds) {
  const uint64_t end = now() + seconds * freq();
  while (g_answered[cpu] == 0) {
    if (now() > end) return 0;
    __asm__ volatile("wfe" ::: "memory");
  }
  return 1;
}
#endif

static void end_run(uint32_t status) {
  uint64_t block[2] = {0x20026, status};
  nw_semihost(0x20, (uint64_t)(uintptr_t)block);
}

#define WRITE_SYSREG(reg, v) __asm__ volatile("msr " #reg ", %0\n\tisb" ::"r"((uint64_t)(v)) : "memory")
#define READ_SYSREG(reg)                                  \
  ({                                                      \
    uint64_t v_;                                          \
    __asm__ volatile("mrs %0, " #reg : "=r"(v_)::"memory"); \
    v_;                                                   \
  })

/* The EL1 system registers are one set for both worlds: the monitor keeps
 * the normal world's across the secure kernel's run (which programs its own
 * translation and vector registers). */
static void el1_registers_survive_a_call(void) {
  const uint64_t tpidr = 0x7E57000011112222ull, mair = 0x44FF04, tcr = 0x25, ttbr0 = 0x80200000;
  const uint64_t vbar = 0x80000800, sp_el0 = 0x80300010, contextidr = 0x42;
  WRITE_SYSREG(tpidr_el1, tpidr);
  WRITE_SYSREG(mair_el1, mair);
  WRITE_SYSREG(tcr_el1, tcr);
  WRITE_SYSREG(ttbr0_el1, ttbr0);
  WRITE_SYSREG(vbar_el1, vbar);
  WRITE_SYSREG(sp_el0, sp_el0);
  WRITE_SYSREG(contextidr_el1, contextidr);
  uint64_t r[8];
  call(r, SMC_PRNG, 0x22, (uint64_t)(uintptr_t)g_buf[0], 16);
  check((int32_t)r[0] == 0 && READ_SYSREG(tpidr_el1) == tpidr && READ_SYSREG(mair_el1) == mair &&
            READ_SYSREG(tcr_el1) == tcr && READ_SYSREG(ttbr0_el1) == ttbr0 &&
            READ_SYSREG(vbar_el1) == vbar && READ_SYSREG(sp_el0) == sp_el0 &&
            READ_SYSREG(contextidr_el1) == contextidr,
        "the normal world's EL1 registers are kept across a call");
  WRITE_SYSREG(vbar_el1, 0);
  WRITE_SYSREG(ttbr0_el1, 0);
}

static void single_cpu_checks(void) {
  uint64_t r[8];
  call(r, SMC_IS_AVAILABLE, 0x1, SMC_PRNG, 0);
  check((int32_t)r[0] == 0 && r[1] == 1, "the random-number call is available");
  call(r, SMC_IS_AVAILABLE, 0x1, 0x02000999, 0);
  check((int32_t)r[0] == 0 && r[1] == 0, "an unknown call is not available");

  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < 64; ++i) g_buf[k][i] = 0xA5;
    call(r, SMC_PRNG, 0x22, (uint64_t)(uintptr_t)g_buf[k], 32);
    check((int32_t)r[0] == 0, "random bytes into a normal-world buffer");
    int changed = 0, tail = 1;
    for (int i = 0; i < 32; ++i) changed += g_buf[k][i] != 0xA5;
    for (int i = 32; i < 64; ++i) tail &= g_buf[k][i] == 0xA5;
    check(changed >= 24, "the buffer holds random bytes");
    check(tail, "nothing is written past the requested length");
  }
  int same = 1;
  for (int i = 0; i < 32; ++i) same &= g_buf[0][i] == g_buf[1][i];
  check(!same, "two requests give different bytes");

  /* A buffer inside the secure image is refused and left as it was (this
   * board does not stop the normal world from reading secure memory, so the
   * test can look). */
  const volatile uint8_t *secure = (const volatile uint8_t *)(uintptr_t)SECURE_IMAGE;
  uint8_t before[32];
  for (int i = 0; i < 32; ++i) before[i] = secure[i];
  call(r, SMC_PRNG, 0x22, SECURE_IMAGE, 32);
  check((int32_t)r[0] == -8, "a buffer in secure memory is refused");
  int kept = 1;
  for (int i = 0; i < 32; ++i) kept &= secure[i] == before[i];
  check(kept, "the secure memory is not written");
  call(r, SMC_PRNG, 0x22, SECURE_IMAGE - 8, 16);
  check((int32_t)r[0] == -8, "a buffer running into secure memory is refused");
  call(r, SMC_PRNG, 0x22, (uint64_t)(uintptr_t)g_buf[0], 513);
  check((int32_t)r[0] != 0, "a request above the limit is refused");

  /* A 64-bit call: the buffer check sees the whole 64-bit range. */
  call(r, SMC_PRNG | SMC_64, 0x22, (uint64_t)(uintptr_t)g_buf[1], 16);
  check((int32_t)r[0] == 0, "random bytes through the 64-bit call");
  call(r, SMC_PRNG | SMC_64, 0x22, 0xFFFFFFFFFFFFFFF0ull, 0x20);
  check((int32_t)r[0] == -8, "a wrapping 64-bit buffer is refused");
  /* Lengths that reach far beyond memory without wrapping are refused at
   * once (the check does not walk them megabyte by megabyte). */
  call(r, SMC_PRNG | SMC_64, 0x22, 0, 0xFFFFFFFFFFFFFFFFull);
  check((int32_t)r[0] == -8, "a buffer of 2^64 - 1 bytes from address 0 is refused");
  call(r, SMC_PRNG | SMC_64, 0x22, (uint64_t)(uintptr_t)g_buf[1], 0x8000000000000000ull);
  check((int32_t)r[0] == -8, "a buffer of 2^63 bytes is refused");
  /* An argument list (arguments 3 on) that lies in secure memory. */
  for (int i = 0; i < 8; ++i) r[i] = 0;
  r[0] = SMC_SET_ICE_KEY;
  r[1] = 0x885;
  r[2] = 1;
  r[3] = (uint64_t)(uintptr_t)g_buf[0];
  r[4] = 2;
  r[5] = SECURE_IMAGE;
  nw_smc(r);
  check((int32_t)r[0] == -6, "an argument list in secure memory is refused");
  /* The power-state version: the kernel answers the first query, the
   * monitor the later ones, with the same value. */
  call(r, PSCI_VERSION, 0, 0, 0);
  const uint64_t first = r[0];
  call(r, PSCI_VERSION, 0, 0, 0);
  check(first == 0x10000 && r[0] == first, "the power-state version is 1.0, asked twice");

  el1_registers_survive_a_call();
}

void nw_app_secondary(void);

void nw_secondary(uint64_t cpu, uint64_t context) {
  uint64_t r[8];
#if NW_APP
  nw_app_secondary();
#endif
  call(r, SMC_IS_AVAILABLE, 0x1, SMC_PRNG, 0);
  g_answer[cpu] = ((int32_t)r[0] == 0 && r[1] == 1 && context == cpu) ? 1 : 2;
  __asm__ volatile("dsb sy" ::: "memory");
  g_answered[cpu] = 1;
  __asm__ volatile("dsb sy\n\tsev" ::: "memory");
  /* Power this CPU down again; a CPU_OFF that returns is a failure. */
  call(r, PSCI_CPU_OFF, 0, 0, 0);
  g_answer[cpu] = 3;
  for (;;) __asm__ volatile("wfe");
}

#if NW_CPUS > 1
extern char nw_entry[];

static int cpu_on(uint32_t cpu) {
  uint64_t r[8];
  g_answered[cpu] = 0;
  g_answer[cpu] = 0;
  __asm__ volatile("dsb sy" ::: "memory");
  const uint64_t mpidr = ((uint64_t)(cpu / 4) << 8) | (cpu % 4);
  call(r, PSCI_CPU_ON, mpidr, (uint64_t)(uintptr_t)nw_entry, cpu);
  if ((int32_t)r[0] != 0) {
    print("CPU_ON answered ");
    print_hex(r[0]);
    return 0;
  }
  if (!wait_answer(cpu, 20)) {
    print("no answer from the CPU in time\n");
    return 0;
  }
  if (g_answer[cpu] != 1) {
    print("the CPU's check failed: ");
    print_hex(g_answer[cpu]);
  }
  return g_answer[cpu] == 1;
}

/* CPU_OFF and CPU_ON overlapping: the CPU turns itself off right after its
 * answer while CPU 0 turns it on again at once, retrying while it is still
 * on (-4, ALREADY_ON). Every accepted CPU_ON must bring the CPU back to the
 * normal world; a CPU that does not answer within 2 s is lost. */
static int overlapping_off_on(uint32_t cpu, uint32_t rounds) {
  const uint64_t mpidr = ((uint64_t)(cpu / 4) << 8) | (cpu % 4);
  uint32_t overlapped = 0;
  const uint64_t started = now();
  for (uint32_t i = 0; i < rounds; ++i) {
    uint64_t r[8];
    g_answered[cpu] = 0;
    g_answer[cpu] = 0;
    __asm__ volatile("dsb sy" ::: "memory");
    uint32_t tries = 0;
    do {
      call(r, PSCI_CPU_ON, mpidr, (uint64_t)(uintptr_t)nw_entry, cpu);
      ++tries;
    } while ((int32_t)r[0] == -4 && tries < 1000000);
    if (tries > 1) ++overlapped;
    if ((int32_t)r[0] != 0) {
      print("CPU_ON answered ");
      print_hex(r[0]);
      return 0;
    }
    if (!wait_answer(cpu, 2) || g_answer[cpu] != 1) {
      print("a CPU turned on did not come back; round, retries, its answer, AFFINITY_INFO:\n");
      print_hex(i);
      print_hex(tries);
      print_hex(g_answer[cpu]);
      call(r, PSCI_AFFINITY_INFO, mpidr, 0, 0);
      print_hex(r[0]);
      return 0;
    }
  }
  print("rounds in which CPU_ON found the CPU still on and retried, and the rounds' milliseconds: ");
  print_hex(overlapped);
  print_hex((now() - started) * 1000 / freq());
  return 1;
}
#endif

/* The normal world's exception vectors (start.S): the IRQ handler
 * acknowledges and ends a Group 1 interrupt and stops the virtual timer;
 * any other exception ends the run. */
static volatile uint32_t g_irqs, g_irq_id, g_unexpected;

static inline volatile uint32_t *reg32(uint64_t pa) { return (volatile uint32_t *)(uintptr_t)pa; }

static volatile uint64_t g_tick_period;

/* The timer as a periodic tick (0: stopped): every interrupt arms the next. */
void nw_timer_periodic(uint64_t ticks) {
  g_tick_period = ticks;
  if (ticks != 0) {
    nw_arm_vtimer(nw_counter() + ticks);
  } else {
    nw_stop_vtimer();
  }
}

void nw_irq(void) {
  const uint64_t iar = READ_SYSREG(icc_iar1_el1);
  g_irq_id = (uint32_t)iar;
  if (iar == NW_VTIMER_PPI) {
    /* The timer's output falls; a periodic tick is armed again. */
    if (g_tick_period != 0) {
      nw_arm_vtimer(nw_counter() + g_tick_period);
    } else {
      nw_stop_vtimer();
    }
  }
  if (iar < 1020) {
    ++g_irqs;
    WRITE_SYSREG(icc_eoir1_el1, iar);
  }
}

uint32_t nw_irq_count(void) { return g_irqs; }

/* The secure kernel's count of interrupt `number` handled on CPU `cpu` (its
 * interrupt statistics in the diagnostic area, which this board leaves
 * readable), or -1 without an entry. */
#define DIAG_AREA 0x866F0000ull
#define DIAG_ISR_STATS 0x22C
#define DIAG_ISR_ENTRIES 32
#define DIAG_ISR_ENTRY_SIZE 56
#if NW_INT || NW_CPUS > 1 || NW_SERVICES
static int64_t isr_count(uint32_t number, uint32_t cpu) {
  for (uint32_t i = 0; i < DIAG_ISR_ENTRIES; ++i) {
    const uint64_t e = DIAG_AREA + DIAG_ISR_STATS + (uint64_t)i * DIAG_ISR_ENTRY_SIZE;
    const volatile uint8_t *flag = (const volatile uint8_t *)(uintptr_t)(e + 2);
    if (*flag == 0 && *reg32(e + 4) == number) return *reg32(e + 24 + 4 * (uint64_t)cpu);
  }
  return -1;
}
#endif

void nw_unexpected(uint64_t slot) {
  g_unexpected = 1;
  print("normal world: unexpected exception, vector ");
  print_hex(slot);
  end_run(0xEE);
}

#if NW_INT
/* Interrupts: the normal world's own timer reaches its IRQ vector through
 * the interrupt controller (Non-secure Group 1), and the secure watchdog's
 * bark, which the secure kernel arms at boot, reaches the kernel's handler
 * while the normal world runs, without the normal world seeing it. */
#define BARK_IRQ 213u

static int64_t bark_count(void) { return isr_count(BARK_IRQ, 0); }

static void interrupt_checks(void) {
  const uint64_t f = nw_counter_freq();
  nw_timer_setup();

  /* 1. The timer fires while the normal world waits and the secure world is
   * idle. */
  g_irqs = 0;
  nw_arm_vtimer(nw_counter() + f / 200);
  const uint64_t end1 = nw_counter() + 2 * f;
  __asm__ volatile("msr daifclr, #2" ::: "memory");
  while (g_irqs == 0 && nw_counter() < end1) __asm__ volatile("wfi" ::: "memory");
  __asm__ volatile("msr daifset, #2" ::: "memory");
  check(g_irqs == 1 && g_irq_id == NW_VTIMER_PPI, "the normal world's timer interrupt reaches its IRQ vector");

  /* 2. The timer's interrupt is already pending (IRQs masked here) when a
   * call enters the secure world, which runs with its own interrupts open:
   * the call is answered, and the interrupt waits for the normal world. */
  g_irqs = 0;
  nw_arm_vtimer(nw_counter());
  while ((READ_SYSREG(isr_el1) & 0x80) == 0) {
  }
  uint64_t r[8];
  call(r, SMC_IS_AVAILABLE, 0x1, SMC_PRNG, 0);
  check((int32_t)r[0] == 0 && r[1] == 1 && g_irqs == 0, "a call made with a normal interrupt pending is answered");
  __asm__ volatile("msr daifclr, #2\n\tisb\n\tmsr daifset, #2" ::: "memory");
  check(g_irqs == 1 && g_irq_id == NW_VTIMER_PPI, "the pending normal interrupt is taken after the call");

  /* 3. The secure watchdog barks while the normal world waits here. */
  const int64_t before = bark_count();
  check(before >= 0, "the secure kernel registered the watchdog's bark");
  const uint64_t end3 = nw_counter() + 12 * f;
  nw_arm_vtimer(end3);
  while (bark_count() == before && nw_counter() < end3) __asm__ volatile("wfi" ::: "memory");
  const int64_t after = bark_count();
  print("normal world: barks handled by the secure kernel: ");
  print_hex((uint64_t)after);
  check(after > before && !g_unexpected, "the watchdog's bark is handled by the secure kernel while the normal world runs");
  /* The secure world still answers. */
  call(r, SMC_PRNG, 0x22, (uint64_t)(uintptr_t)g_buf[0], 16);
  check((int32_t)r[0] == 0, "a call after the bark is answered");
  nw_stop_vtimer();
}
#endif

#if NW_SERVICES
/* The services-image checks (services.c) also read the interrupt counts. */
void nw_services_checks(void);
int64_t nw_isr_count(uint32_t number, uint32_t cpu) { return isr_count(number, cpu); }
#endif

#if NW_LIB
void nw_lib_checks(void);
#endif

void nw_main(void) {
  print("normal world: started\n");
#if NW_LIB
  nw_lib_checks();
  if (g_failures == 0) print("normal world: all checks passed\n");
  end_run(g_failures);
#endif
#if NW_APP
  nw_app_checks(NW_APP32);
  if (g_failures == 0) print("normal world: all checks passed\n");
  end_run(g_failures);
#endif
#if NW_SERVICES
  nw_services_checks();
  if (g_failures == 0) print("normal world: all checks passed\n");
  end_run(g_failures);
#endif
#if NW_INT
  interrupt_checks();
  if (g_failures == 0) print("normal world: all checks passed\n");
  end_run(g_failures);
#endif
#if NW_FATAL
  /* The secure watchdog trigger call stops the secure world for good: the
   * run must end in the secure world's stop report, never back here. */
  uint64_t fatal[8];
  call(fatal, SMC_WDOG_TRIGGER, 0x1, 1, 0);
  print("normal world: the trigger call returned\n");
  end_run(1);
#endif
  single_cpu_checks();
#if NW_CPUS > 1
  for (uint32_t cpu = 1; cpu < NW_CPUS; ++cpu) {
    check(cpu_on(cpu), "a CPU turned on answers a call");
  }
  /* Each CPU asked to be turned off after its answer: turn one on again.
   * A CPU that was on before is woken by the kernel's wake-up
   * software-generated interrupt, which its secure side handles by the time
   * its normal world runs. */
  const int64_t wakes = isr_count(8, 1);
  check(cpu_on(1), "a CPU turned off and on again answers a call");
  check(wakes >= 0 && isr_count(8, 1) == wakes + 1, "the CPU turned on again took the wake-up interrupt");
  /* A CPU that runs cannot be turned on. */
  uint64_t r[8];
  call(r, PSCI_CPU_ON, 0, (uint64_t)(uintptr_t)nw_entry, 0);
  check((int32_t)r[0] != 0, "turning on the running CPU is refused");
  check(overlapping_off_on(2, 200), "200 rounds of CPU_ON overlapping the CPU's own CPU_OFF lose no CPU");
#endif
  if (g_failures == 0) {
    print("normal world: all checks passed\n");
  } else {
    print("normal world: failures: ");
    print_hex(g_failures);
  }
  end_run(g_failures);
}
