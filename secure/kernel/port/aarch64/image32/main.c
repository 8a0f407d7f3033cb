/* The 32-bit test services image. Started by the monitor in its object
 * context, it checks its start record and its relocated data word, uses the
 * kernel's built-in service table through monitor call 0x3400FA04 (an empty
 * slot, a retain, then the loaded-code interrupt and tick-timer services of
 * class 14) and ends its run with monitor call 0. The answer reaches the
 * normal world as the load call's result: {0, 0xE5E5, checks passed (one
 * bit each), the first failed check's value}. */
#include <stdint.h>

#include "image32_abi.h"

void image_smc(uint32_t regs[6]);

/* The linker's bounds of the image, reached PC-relative. */
extern char __image_base[] __attribute__((visibility("hidden")));
extern char __image_end[] __attribute__((visibility("hidden")));

#ifndef __thumb__
static const char g_marker[16] = "services image";
/* A data word holding a link address: the loader adds the relocation
 * offset, which is the entry address (the load base for this build, whose
 * entry is at 0). The T32 build's entry address has bit 0 set, so that
 * build carries no relocated words. */
const char *const g_relocated = g_marker;
#endif

static uint32_t g_passed, g_detail, g_failed;

static void check(uint32_t bit, int ok, uint32_t value) {
  if (ok) {
    g_passed |= 1u << bit;
  } else if (!g_failed) {
    g_failed = 1;
    g_detail = (bit << 24) ^ value;
  }
}

static uint32_t smc(uint32_t x0, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t x4, uint32_t x5) {
  uint32_t r[6] = {x0, x1, x2, x3, x4, x5};
  image_smc(r);
  return r[0];
}

/* The normal world's shared page: the argument entries {u64 address, u64
 * length} of the built-in table calls, then their buffers. */
static volatile uint32_t *word(uint32_t off) { return (volatile uint32_t *)(uintptr_t)(IMAGE32_NS_PAGE + off); }

static void entry(uint32_t i, uint32_t addr, uint32_t len) {
  *word(16 * i) = addr;
  *word(16 * i + 4) = 0;
  *word(16 * i + 8) = len;
  *word(16 * i + 12) = 0;
}

/* Object `slot` of the built-in table, operation `op`: the input words in
 * the first buffer, and when `out` is set a 4-byte output buffer. */
static int32_t table_call(uint32_t slot, uint32_t op, uint32_t counts, const uint32_t *in, uint32_t n_in,
                          uint32_t *out) {
  const uint32_t in_at = 0x100, out_at = 0x200;
  uint32_t i = 0;
  if (n_in != 0) {
    for (uint32_t k = 0; k < n_in; ++k) *word(in_at + 4 * k) = in[k];
    entry(i++, IMAGE32_NS_PAGE + in_at, 4 * n_in);
  }
  if (out != 0) {
    *word(out_at) = 0xEEEEEEEEu;
    entry(i++, IMAGE32_NS_PAGE + out_at, 4);
  }
  const int32_t rc = (int32_t)smc(IMAGE32_OBJ_INVOKE, IMAGE32_OBJ_PARAM, slot, op, counts, IMAGE32_NS_PAGE);
  if (out != 0) *out = *word(out_at);
  return rc;
}

void image_main(uint32_t record_pa, uint32_t cls) {
  const uint32_t base = (uint32_t)(uintptr_t)__image_base;
  const uint32_t end = (uint32_t)(uintptr_t)__image_end;
  /* The start record: {56, base, end, 0, start-record page, configuration
   * page, spare}, 64-bit words. */
  const volatile uint32_t *rec = (const volatile uint32_t *)(uintptr_t)record_pa;
  /* Entered in supervisor mode with A, I and F masked (the T bit reads as
   * zero here; the T32 build runs only when entered in Thumb state). */
  uint32_t cpsr;
  __asm__ volatile("mrs %0, cpsr" : "=r"(cpsr));
  check(IMAGE32_CHECK_ENTRY_STATE, (cpsr & 0x1DF) == 0x1D3u, cpsr);
  check(IMAGE32_CHECK_CLASS, cls == 1, cls);
  check(IMAGE32_CHECK_RECORD_SIZE, rec[0] == 56 && rec[1] == 0, rec[0]);
  check(IMAGE32_CHECK_RECORD_RANGE, rec[2] == base && rec[3] == 0 && rec[4] >= end && rec[5] == 0, rec[2]);
  check(IMAGE32_CHECK_RECORD_PAGES, rec[6] == 0 && rec[8] == record_pa && rec[9] == 0 && rec[10] != 0 && rec[6] == 0,
        rec[8]);
#ifndef __thumb__
  /* The relocated word names the marker where it is now. */
  check(IMAGE32_CHECK_RELOCATED, g_relocated == g_marker && g_relocated[0] == 's', (uint32_t)(uintptr_t)g_relocated);
#endif

  /* The built-in table: an empty slot, then a retain of slot 0 (the
   * built-in metadata object). */
  int32_t rc = (int32_t)smc(IMAGE32_OBJ_INVOKE, IMAGE32_OBJ_PARAM, 7, 3, 0, 0);
  check(IMAGE32_CHECK_EMPTY_SLOT, rc == -92, (uint32_t)rc);
  rc = (int32_t)smc(IMAGE32_OBJ_INVOKE, IMAGE32_OBJ_PARAM, 0, 0xFFFE, 0, 0);
  check(IMAGE32_CHECK_RETAIN, rc == 0, (uint32_t)rc);

  /* Class 14, the loaded code's interrupt and tick-timer services: opened
   * through slot 0 (one input buffer, one output object). */
  const uint32_t cls14 = 14;
  *word(0x100) = cls14;
  entry(0, IMAGE32_NS_PAGE + 0x100, 4);
  entry(1, 0, 0);
  rc = (int32_t)smc(IMAGE32_OBJ_INVOKE, IMAGE32_OBJ_PARAM, 0, 0, 0x1001, IMAGE32_NS_PAGE);
  const uint32_t svc = *word(16 + 8);
  check(IMAGE32_CHECK_OPEN_CLASS14, rc == 0 && *word(16) == 1 && svc != 0 && svc < 20, (uint32_t)rc);

  /* An interrupt takes a slot once; removed, its slot is free again. The
   * interrupt a previous run left registered is removed first. */
  uint32_t slot = 0, again = 0;
  const uint32_t irq[3] = {IMAGE32_IRQ, 0, 1};
  table_call(svc, 3, 0x01, irq, 1, 0);
  rc = table_call(svc, 2, 0x11, irq, 3, &slot);
  check(IMAGE32_CHECK_IRQ_REGISTER, rc == 0 && slot < 32, (uint32_t)rc ^ (slot << 8));
  rc = table_call(svc, 2, 0x11, irq, 3, &again);
  check(IMAGE32_CHECK_IRQ_TWICE, rc == 1, (uint32_t)rc);
  rc = table_call(svc, 3, 0x01, irq, 1, 0);
  check(IMAGE32_CHECK_IRQ_REMOVE, rc == 0, (uint32_t)rc);
  rc = table_call(svc, 2, 0x11, irq, 3, &again);
  check(IMAGE32_CHECK_IRQ_AGAIN, rc == 0 && again == slot, (uint32_t)rc ^ (again << 8));
  /* It stays registered and becomes pending while the image runs with
   * interrupts masked: it waits at the controller, also across a call into
   * the kernel (whose object calls run with FIQ masked), and the kernel
   * takes it once the normal world has the CPU again. */
  volatile uint32_t *pend = (volatile uint32_t *)(uintptr_t)(IMAGE32_GICD_ISPENDR + 4 * (IMAGE32_IRQ / 32));
  const uint32_t bit = 1u << (IMAGE32_IRQ % 32);
  *pend = bit;
  uint32_t seen = 0;
  for (int k = 0; k < 1000; ++k) seen |= *pend & bit;
  smc(IMAGE32_OBJ_INVOKE, IMAGE32_OBJ_PARAM, 7, 3, 0, 0);
  check(IMAGE32_CHECK_IRQ_WAITS, seen != 0 && (*pend & bit) != 0, *pend);
  /* The kernel's own interrupts are not for loaded code. */
  const uint32_t kernel_irq[3] = {IMAGE32_KERNEL_IRQ, 0, 1};
  rc = table_call(svc, 2, 0x11, kernel_irq, 3, &again);
  check(IMAGE32_CHECK_IRQ_KERNEL, rc == 1, (uint32_t)rc);

  /* The tick timer: started, refused while it runs, stopped, started
   * again into the same slot; the software timers' interrupt stands for
   * that slot. */
  uint32_t tick = 0, tick2 = 0, tick42 = 0;
  const uint32_t periodic[2] = {3600000, 1}, once[2] = {3600000, 0};
  rc = table_call(svc, 5, 0x11, periodic, 2, &tick);
  check(IMAGE32_CHECK_TICK_START, rc == 0 && tick < 32, (uint32_t)rc ^ (tick << 8));
  rc = table_call(svc, 5, 0x11, once, 2, &tick2);
  check(IMAGE32_CHECK_TICK_RUNNING, rc == 1, (uint32_t)rc);
  rc = table_call(svc, 6, 0x00, 0, 0, 0);
  check(IMAGE32_CHECK_TICK_STOP, rc == 0, (uint32_t)rc);
  rc = table_call(svc, 5, 0x11, once, 2, &tick2);
  check(IMAGE32_CHECK_TICK_AGAIN, rc == 0 && tick2 == tick, (uint32_t)rc ^ (tick2 << 8));
  const uint32_t timer_irq[3] = {42, 0, 1};
  rc = table_call(svc, 2, 0x11, timer_irq, 3, &tick42);
  check(IMAGE32_CHECK_TICK_IRQ, rc == 0 && tick42 == tick, (uint32_t)rc ^ (tick42 << 8));
  table_call(svc, 6, 0x00, 0, 0, 0);

  /* The class-14 object is released, and slot 0's extra reference. */
  rc = (int32_t)smc(IMAGE32_OBJ_INVOKE, IMAGE32_OBJ_PARAM, svc, 0xFFFF, 0, 0);
  check(IMAGE32_CHECK_RELEASE, rc == 0, (uint32_t)rc);
  smc(IMAGE32_OBJ_INVOKE, IMAGE32_OBJ_PARAM, 0, 0xFFFF, 0, 0);

  /* The run ends; a resume after the end finds the image answering -1. */
  smc(IMAGE32_RETURN_ANSWER, 0, IMAGE32_MAGIC, g_passed, g_detail, 0);
  for (;;) smc(IMAGE32_RETURN_ANSWER, 0xFFFFFFFFu, 0, 0, 0, 0);
}
