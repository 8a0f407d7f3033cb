/* The test normal world's secure-app checks: the app region is handed to
 * the secure side, the signed test app (64-bit: loaded by the board's
 * loader at NW_APP_IMAGE, its unsigned form at NW_APP_UNSIGNED; 32-bit: at
 * NW_APP32_IMAGE and NW_APP32_UNSIGNED) is started, found by name and by
 * UUID, sent requests (one with a shared-memory list) and shut down; a
 * second start, the unsigned image and an altered copy are refused. */
#include <stdint.h>

#include "sec_call.h"

#include "timer.h"

#define NW_APP_IMAGE 0x91000000ull
#define NW_APP_UNSIGNED 0x91100000ull
#define NW_APP_COPY 0x91200000ull
#define NW_APP32_IMAGE 0x91300000ull
#define NW_APP32_UNSIGNED 0x91400000ull
#define NW_APP_SPAN 0x100000ull

#define PSCI_CPU_ON 0xC4000003u

/* Apps run at random addresses in DDR at 256 MB or above, below 4 GB. */
#define PLACED_LOW 0x10000000ull
#define PLACED_END 0x100000000ull

static uint8_t g_text[64] __attribute__((aligned(64)));
static uint8_t g_req[64] __attribute__((aligned(64)));
static uint8_t g_rsp[64] __attribute__((aligned(64)));
/* On a page of its own: the request's and response's pages are the secure
 * side's while the request is served, and the list is read after that. */
static uint32_t g_list[1024] __attribute__((aligned(4096)));
static uint8_t g_shared[4096] __attribute__((aligned(4096)));
static uint32_t g_args[8] __attribute__((aligned(64)));

static void app_call(uint64_t r[8], uint32_t id, uint32_t param, const uint64_t *args, uint32_t n) {
  sec_call(r, id, param, args, n, g_args);
}

static uint64_t elf_size(uint64_t at) { return elf_image_size(at, NW_APP_SPAN); }

static void start(uint64_t r[8], uint64_t image) {
  const uint64_t a[3] = {0, elf_size(image), image};
  app_call(r, SMC_APP_START, 0x3, a, 3);
}

static void lookup(uint64_t r[8], const char *text) {
  uint32_t n = 0;
  while (text[n] != 0 && n + 1 < sizeof(g_text)) {
    g_text[n] = (uint8_t)text[n];
    ++n;
  }
  g_text[n] = 0;
  const uint64_t a[2] = {(uint64_t)(uintptr_t)g_text, n};
  app_call(r, SMC_APP_LOOKUP, 0x22, a, 2);
}

static void shutdown(uint64_t r[8], uint64_t key) {
  const uint64_t a[1] = {key};
  app_call(r, SMC_APP_SHUTDOWN, 0x1, a, 1);
}

/* CPU 1's part: a request to the app started from CPU 0, whose thread
 * then runs on this CPU. */
extern char nw_entry[];
static volatile uint64_t g_sec_key;
static volatile uint32_t g_sec_done, g_sec_ok;
static uint8_t g_sec_req[64] __attribute__((aligned(4096)));
static uint8_t g_sec_rsp[64] __attribute__((aligned(64)));

/* CPU 1's part while CPU 0's request to a looping app is suspended or
 * continued: app calls of its own, each answered at once (-13, busy). One
 * round for each of CPU 0's looping requests (a plain loop, a loop of
 * system calls); CPU 0 starts round n by setting g_loop_go to n, and CPU 1
 * sets g_loop_done to n once its calls of the round are answered. */
#define LOOP_CALLS 9
#define LOOP_ROUNDS 2
static volatile uint64_t g_loop_image;
static volatile uint32_t g_loop_ready, g_loop_go, g_loop_done;
static volatile int32_t g_loop_status[LOOP_CALLS];
static volatile uint64_t g_loop_slowest;
static void lookup(uint64_t r[8], const char *text);
static void shutdown(uint64_t r[8], uint64_t key);
static void start(uint64_t r[8], uint64_t image);

static void loop_helper(void) {
  uint64_t r[8];
  /* Ready in the normal world; the calls of a round start once CPU 0's
   * request is suspended. */
  g_loop_ready = 1;
  __asm__ volatile("dsb sy\n\tsev" ::: "memory");
  for (uint32_t round = 1; round <= LOOP_ROUNDS; ++round) {
    while (g_loop_go != round) __asm__ volatile("wfe" ::: "memory");
    uint64_t slowest = 0;
    for (uint32_t i = 0; i < LOOP_CALLS; ++i) {
      const uint64_t t0 = nw_counter();
      if (i % 3 == 0) {
        lookup(r, "nosuchapp");
      } else if (i % 3 == 1) {
        shutdown(r, g_sec_key);
      } else {
        start(r, g_loop_image);
      }
      const uint64_t dt = nw_counter() - t0;
      if (dt > slowest) slowest = dt;
      g_loop_status[i] = (int32_t)r[0];
    }
    g_loop_slowest = slowest;
    __asm__ volatile("dsb sy" ::: "memory");
    g_loop_done = round;
    __asm__ volatile("dsb sy\n\tsev" ::: "memory");
  }
}

void nw_app_secondary(void) {
  uint64_t r[8];
  put32(g_sec_req, 1);
  for (int i = 0; i < 3; ++i) g_sec_req[4 + i] = (uint8_t)"cpu"[i];
  const uint64_t a[5] = {g_sec_key, (uint64_t)(uintptr_t)g_sec_req, 7, (uint64_t)(uintptr_t)g_sec_rsp, 3};
  app_call(r, 0x30000001u, 0x885, a, 5);
  g_sec_ok = (int32_t)r[0] == 0 && r[3] == g_sec_key && g_sec_rsp[0] == 'u' && g_sec_rsp[1] == 'p' &&
             g_sec_rsp[2] == 'c';
  __asm__ volatile("dsb sy" ::: "memory");
  g_sec_done = 1;
  __asm__ volatile("dsb sy\n\tsev" ::: "memory");
  /* Then it stays for the looping app's checks. */
  loop_helper();
}

static uint64_t counter(void) {
  uint64_t v;
  __asm__ volatile("isb\n\tmrs %0, cntvct_el0" : "=r"(v));
  return v;
}

/* Turns CPU 1 on to send the app a request; 1 when it was answered right
 * within ten seconds of the counter. */
static int request_from_cpu1(uint64_t key) {
  g_sec_key = key;
  g_sec_done = g_sec_ok = 0;
  __asm__ volatile("dsb sy" ::: "memory");
  uint64_t r[8];
  for (int i = 0; i < 8; ++i) r[i] = 0;
  r[0] = PSCI_CPU_ON;
  r[1] = 1; /* MPIDR of CPU 1 */
  r[2] = (uint64_t)(uintptr_t)nw_entry;
  r[3] = 1;
  nw_smc(r);
  if ((int32_t)r[0] != 0) return 0;
  uint64_t f;
  __asm__ volatile("mrs %0, cntfrq_el0" : "=r"(f));
  const uint64_t end = counter() + 10 * f;
  while (g_sec_done == 0 && counter() < end) __asm__ volatile("wfe" ::: "memory");
  return g_sec_done != 0 && g_sec_ok != 0;
}

/* A call with the normal world's IRQs (and FIQs, which the monitor takes)
 * open while its timer ticks every `ticks` of the counter: the secure world
 * sees the normal world's interrupt mask and gives the CPU back at a tick. */
static void timed_smc(uint64_t r[8], uint64_t ticks) {
  nw_timer_periodic(ticks);
  __asm__ volatile("msr daifclr, #3" ::: "memory");
  nw_smc(r);
  __asm__ volatile("msr daifset, #3" ::: "memory");
  nw_timer_periodic(0);
}

/* A request that the app answers only when the normal world lets it (its
 * command 7 loops on a word of the request, with a time system call each
 * round when `calls` is set). The normal world's timer ends every secure
 * run of it, whether the app is at EL0 or in a system call: the call comes
 * back interrupted (x0 = 1, x6 = 1), the normal world takes its interrupt
 * and continues the call (x6 = 1). Meanwhile CPU 1's lookup, shutdown and
 * start are answered (-13, busy), each within a second (the slowest
 * answer's time is printed). Once the word is set the request is answered
 * and the app serves again. */
static void looping_app_checks(uint64_t key, uint64_t image, uint32_t calls) {
  const uint64_t f = nw_counter_freq(), slice = f / 500; /* 2 ms */
  const uint32_t round = calls != 0 ? 2 : 1;
  nw_print(calls != 0 ? "an app looping on system calls:\n" : "an app looping at EL0:\n");
  nw_timer_setup();
  put32(g_req, 7);
  put32(g_req + 4, 0);
  put32(g_req + 8, calls);
  put32(g_rsp, 0);
  /* CPU 1, after its request of the checks before, waits in its normal
   * world. */
  g_sec_key = key;
  g_loop_image = image;
  __asm__ volatile("dsb sy" ::: "memory");
  const uint64_t until = nw_counter() + 10 * f;
  while (g_loop_ready == 0 && nw_counter() < until) __asm__ volatile("wfe" ::: "memory");
  nw_check(g_loop_ready != 0, "CPU 1 waits in its normal world");
  const uint32_t irqs = nw_irq_count();
  const uint64_t args[5] = {key, (uint64_t)(uintptr_t)g_req, 12, (uint64_t)(uintptr_t)g_rsp, 4};
  uint64_t r[8];
  for (int i = 0; i < 8; ++i) r[i] = 0;
  r[0] = SMC_SEND;
  r[1] = 0x885;
  for (uint32_t i = 0; i < 3; ++i) r[2 + i] = args[i];
  for (uint32_t i = 3; i < 5; ++i) g_args[i - 3] = (uint32_t)args[i];
  r[5] = (uint64_t)(uintptr_t)g_args;
  timed_smc(r, slice);
  nw_check(r[0] == 1 && r[6] == 1, "the normal world's timer ends the looping app's secure run");
  /* CPU 1 calls while CPU 0 keeps continuing the request. */
  for (uint32_t i = 0; i < LOOP_CALLS; ++i) g_loop_status[i] = 0;
  g_loop_slowest = ~(uint64_t)0;
  __asm__ volatile("dsb sy" ::: "memory");
  g_loop_go = round;
  __asm__ volatile("dsb sy\n\tsev" ::: "memory");
  uint32_t interrupted = 1, rounds = 0;
  while ((rounds < 20 || g_loop_done != round) && nw_counter() < until + 10 * f) {
    /* The call is continued as soon as the interrupt is taken, as a rich
     * OS's driver does: CPU 1, waiting for the monitor's lock meanwhile,
     * still gets its turn. */
    for (int i = 0; i < 8; ++i) r[i] = 0;
    r[6] = 1;
    timed_smc(r, slice);
    interrupted &= r[0] == 1 && r[6] == 1;
    ++rounds;
  }
  nw_check(interrupted && g_loop_done == round, "every continued run ends at the timer while CPU 1 calls");
  nw_check(nw_irq_count() >= irqs + rounds + 1, "the normal world takes each of its timer's interrupts");
  int refused = 1;
  for (uint32_t i = 0; i < LOOP_CALLS; ++i) refused &= g_loop_status[i] == -13;
  nw_check(refused, "CPU 1's lookup, shutdown and start are answered busy (-13)");
  nw_print("slowest answer to CPU 1, counter ticks, and the counter's frequency:\n");
  nw_print_hex(g_loop_slowest);
  nw_print_hex(f);
  nw_check(g_loop_slowest < f, "each of CPU 1's calls is answered within a second");
  put32(g_req + 4, 1);
  for (uint32_t tries = 0; tries < 1000; ++tries) {
    for (int i = 0; i < 8; ++i) r[i] = 0;
    r[6] = 1;
    timed_smc(r, slice);
    if (r[0] != 1) break;
  }
  nw_check(STATUS(r) == 0 && r[2] == 0xEE01 && r[3] == key && get32(g_rsp) != 0,
           "the request is answered once the app's loop ends");
  const uint64_t k1[1] = {key};
  app_call(r, SMC_APP_STATE, 0x1, k1, 1);
  nw_check(STATUS(r) == 0 && r[2] == 0xEE03 && r[3] == 2, "the app waits for requests again");
}

/* A test app: its signed and unsigned images, name and UUID text. */
struct app_case {
  uint64_t image, unsigned_image;
  const char *name, *uuid;
};

/* Asks the app where its code runs, prints it (the runner compares the
 * addresses of two boots) and checks it lies where apps are placed. */
static void code_address_check(uint64_t key, const char *label) {
  uint64_t r[8];
  const uint64_t req = (uint64_t)(uintptr_t)g_req, rsp = (uint64_t)(uintptr_t)g_rsp;
  put32(g_req, 8);
  for (int i = 0; i < 8; ++i) g_rsp[i] = 0;
  const uint64_t ask[5] = {key, req, 4, rsp, 8};
  app_call(r, SMC_SEND, 0x885, ask, 5);
  const uint64_t at = get64(g_rsp);
  nw_print(label);
  nw_print_hex(at);
  nw_check(STATUS(r) == 0 && r[2] == 0xEE01 && at >= PLACED_LOW && at < PLACED_END,
           "the app runs at a random address in DDR at 256 MB or above");
}

static void app_case_checks(const struct app_case *c) {
  uint64_t r[8];
  const uint64_t req = (uint64_t)(uintptr_t)g_req, rsp = (uint64_t)(uintptr_t)g_rsp;
  nw_print(c->name);
  nw_print(":\n");
  nw_check(elf_size(c->image) != 0 && elf_size(c->unsigned_image) != 0, "the board loaded both app images");
  /* The common library of the app's class: a build of the signed app image
   * stands in for it (the kernel never runs its code). The unsigned image
   * is refused (-258 for the 64-bit class, -257 for the 32-bit one); the
   * signed one is loaded once, a second load changes nothing. */
  const uint64_t unsigned_lib[3] = {0, elf_size(c->unsigned_image), c->unsigned_image};
  app_call(r, SMC_LOAD_LIB, 0x3, unsigned_lib, 3);
  nw_check(STATUS(r) == -2 && RESULT(r) == (c->image == NW_APP32_IMAGE ? -257 : -258),
           "an unsigned common library is refused");
  const uint64_t lib_args[3] = {0, elf_size(c->image), c->image};
  app_call(r, SMC_LOAD_LIB, 0x3, lib_args, 3);
  nw_check(STATUS(r) == 0, "the common library is loaded");
  app_call(r, SMC_LOAD_LIB, 0x3, lib_args, 3);
  nw_check(STATUS(r) == 0, "a second load of the common library changes nothing");
  start(r, c->image);
  if (STATUS(r) != 0) {
    nw_print("app start answered ");
    nw_print_hex(r[0]);
    nw_print_hex(r[1]);
  }
  nw_check(STATUS(r) == 0 && r[1] == 0 && r[2] == 0xEE01, "the signed app starts: {0, 0xEE01, key}");
  const uint64_t key = r[3];
  nw_check((key & 0xFFFF) >= 1 && (key & 0xFFFF) <= 16 && (key >> 16) >= 1, "the app key names a table slot");

  lookup(r, c->name);
  nw_check(STATUS(r) == 0 && r[2] == 0xEE01 && r[3] == key, "the app is found by name");
  lookup(r, c->uuid);
  nw_check(STATUS(r) == 0 && r[2] == 0xEE01 && r[3] == key, "the app is found by UUID");
  lookup(r, "b64app");
  nw_check(STATUS(r) == 0 && RESULT(r) == -1 && r[3] == 0, "another name finds nothing");
  const uint64_t k1[1] = {key};
  app_call(r, SMC_APP_STATE, 0x1, k1, 1);
  nw_check(STATUS(r) == 0 && r[2] == 0xEE03 && r[3] == 2, "the app waits for requests");

  /* A plain request, answered in place by the app's command object. */
  put32(g_req, 1);
  for (int i = 0; i < 5; ++i) g_req[4 + i] = (uint8_t)"hello"[i];
  for (int i = 0; i < 8; ++i) g_rsp[i] = 0;
  const uint64_t plain[5] = {key, req, 9, rsp, 5};
  app_call(r, SMC_SEND, 0x885, plain, 5);
  nw_check(STATUS(r) == 0 && r[2] == 0xEE01 && r[3] == key && g_rsp[0] == 'o' && g_rsp[1] == 'l' &&
               g_rsp[2] == 'l' && g_rsp[3] == 'e' && g_rsp[4] == 'h' && g_rsp[5] == 0,
           "a request is answered by the app");
  code_address_check(key, "app code at ");

  /* The app's thread, started from CPU 0, serves a request from CPU 1. */
  nw_check(request_from_cpu1(key), "a request from another CPU is answered by the app");

  looping_app_checks(key, c->image, 0);
  looping_app_checks(key, c->image, 1);

  /* The app maps a normal-world buffer only where the request's
   * shared-memory list names it. */
  uint32_t sum = 0;
  for (uint32_t i = 0; i < sizeof(g_shared); ++i) {
    g_shared[i] = (uint8_t)(i * 7 + 3);
    sum += g_shared[i];
  }
  put32(g_req, 2);
  put32(g_req + 4, 0);
  put64(g_req + 8, (uint64_t)(uintptr_t)g_shared);
  put32(g_req + 16, sizeof(g_shared));
  put32(g_rsp, 0xAAAA);
  const uint64_t no_list[5] = {key, req, 20, rsp, 12};
  app_call(r, SMC_SEND, 0x885, no_list, 5);
  nw_check(STATUS(r) == 0 && get32(g_rsp) == 0xFFFFFFFFu && g_shared[0] == 3,
           "without a shared-memory list the app maps nothing");
  g_list[0] = 0x80000000u | 0x40000000u | 8; /* one region, 64-bit address at offset 8 */
  g_list[1] = sizeof(g_shared);
  const uint64_t with_list[7] = {key, req, 20, rsp, 12, (uint64_t)(uintptr_t)g_list, 8};
  app_call(r, SMC_SEND_LIST, 0x8887, with_list, 7);
  nw_check(STATUS(r) == 0 && r[2] == 0xEE01 && get32(g_rsp) == 0 && get32(g_rsp + 4) == sum &&
               get32(g_rsp + 8) == 0 && get32(g_shared) == 0xA64A0001u,
           "the app reads and writes the buffer its request's list names");
  g_list[1] = sizeof(g_shared) / 2;
  app_call(r, SMC_SEND_LIST, 0x8887, with_list, 7);
  nw_check(STATUS(r) == 0 && get32(g_rsp) == 0xFFFFFFFFu, "a list region that does not cover the buffer is refused");

  /* The library's time call and the certificate id from inside the app. */
  put32(g_req, 3);
  const uint64_t timed[5] = {key, req, 4, rsp, 16};
  app_call(r, SMC_SEND, 0x885, timed, 5);
  nw_check(STATUS(r) == 0 && get32(g_rsp) != 0 && get32(g_rsp + 4) == 0, "the app reads the secure timer and its certificate id");

  /* The kernel's hash service from the app (on the board's crypto engine):
   * the FIPS 180-2 one- and two-block messages. */
  static const char *const msgs[2] = {"abc", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"};
  static const uint8_t digests[2][32] = {
      {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
       0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad},
      {0x24, 0x8d, 0x6a, 0x61, 0xd2, 0x06, 0x38, 0xb8, 0xe5, 0xc0, 0x26, 0x93, 0x0c, 0x3e, 0x60, 0x39,
       0xa3, 0x3c, 0xe4, 0x59, 0x64, 0xff, 0x21, 0x67, 0xf6, 0xec, 0xed, 0xd4, 0x19, 0xdb, 0x06, 0xc1}};
  int hashed = 1;
  for (int m = 0; m < 2; ++m) {
    uint32_t n = 0;
    put32(g_req, 4);
    while (msgs[m][n] != 0) {
      g_req[4 + n] = (uint8_t)msgs[m][n];
      ++n;
    }
    for (int i = 0; i < 36; ++i) g_rsp[i] = 0xEE;
    const uint64_t hash_req[5] = {key, req, 4 + n, rsp, 36};
    app_call(r, SMC_SEND, 0x885, hash_req, 5);
    if (STATUS(r) != 0 || get32(g_rsp) != 0) {
      nw_print("hash request answered ");
      nw_print_hex(r[0]);
      nw_print_hex(get32(g_rsp));
    }
    hashed &= STATUS(r) == 0 && get32(g_rsp) == 0;
    for (int i = 0; i < 32; ++i) hashed &= g_rsp[4 + i] == digests[m][i];
  }
  nw_check(hashed, "the app's digests from the kernel's hash service match the standard's");

  /* The app got the library's entry; the library's data is read-only to it. */
  put32(g_req, 5);
  for (int i = 0; i < 16; ++i) g_rsp[i] = 0;
  const uint64_t lib_req[5] = {key, req, 4, rsp, 16};
  app_call(r, SMC_SEND, 0x885, lib_req, 5);
  const uint64_t entry = get64(g_rsp);
  nw_check(STATUS(r) == 0 && entry >= PLACED_LOW && entry < PLACED_END,
           "the app got the common library's entry, placed at 256 MB or above");
  nw_check(get32(g_rsp + 8) == 0xFFFFFFFFu && get32(g_rsp + 12) == 8,
           "the library's data is not writable for the app, its own data is");

  /* A second start of the same app. */
  start(r, c->image);
  nw_check(STATUS(r) == -2 && RESULT(r) == -38, "a second start of the app is refused (-38)");

  shutdown(r, key);
  nw_check(STATUS(r) == 0 && r[2] == 0xEE01 && r[3] == key, "the app is shut down");
  lookup(r, c->name);
  nw_check(STATUS(r) == 0 && RESULT(r) == -1, "the app is gone");
  shutdown(r, key);
  nw_check(RESULT(r) == -2, "a second shutdown finds no app");

  /* The unsigned image, and a copy with one code byte changed. */
  start(r, c->unsigned_image);
  nw_check(STATUS(r) == -12, "the unsigned image is refused (-12)");
  const uint64_t size = elf_size(c->image);
  const volatile uint8_t *src = (const volatile uint8_t *)(uintptr_t)c->image;
  volatile uint8_t *dst = (volatile uint8_t *)(uintptr_t)NW_APP_COPY;
  for (uint64_t i = 0; i < size; ++i) dst[i] = src[i];
  dst[ph_offset(src, 1) + 0x10] ^= 0x01; /* header 1: the code */
  start(r, NW_APP_COPY);
  nw_check(STATUS(r) == -2 && RESULT(r) == -45, "an image with a code byte changed is refused (-45)");

  /* Nothing was left behind: the signed app starts again with a new key. */
  start(r, c->image);
  nw_check(STATUS(r) == 0 && r[2] == 0xEE01 && r[3] != key, "the app starts again after the refusals");
  const uint64_t key2 = r[3];
  put32(g_req, 1);
  for (int i = 0; i < 5; ++i) g_req[4 + i] = (uint8_t)"hello"[i];
  const uint64_t plain2[5] = {key2, req, 9, rsp, 5};
  app_call(r, SMC_SEND, 0x885, plain2, 5);
  nw_check(STATUS(r) == 0 && g_rsp[0] == 'o' && g_rsp[4] == 'h', "the new app answers");
  code_address_check(key2, "restarted app code at ");
  /* The board's crypto engine does no ciphers: the app's cipher call fails
   * (it must not deliver output that was never computed). The engine stays
   * stopped, so this comes after every image check. */
  put32(g_req, 6);
  put32(g_rsp, 0);
  const uint64_t cipher_req[5] = {key2, req, 4, rsp, 4};
  app_call(r, SMC_SEND, 0x885, cipher_req, 5);
  nw_check(STATUS(r) == 0 && get32(g_rsp) != 0, "a cipher through the board's engine fails instead of answering");
  shutdown(r, key2);
  nw_check(STATUS(r) == 0, "the new app is shut down");
  app_call(r, SMC_UNLOAD_LIB, 0x0, lib_args, 0);
  nw_check(STATUS(r) == 0, "the common library is unloaded");
}

/* The app region, from which the loader takes every app's memory; then
 * the 64-bit app's checks, or the 32-bit app's. */
void nw_app_checks(int app32) {
  uint64_t r[8];
  /* A region that ends beyond the board's secure-app window (64 MB from
   * 0xA0000000) is refused, and left to the normal world: offered again, it
   * is refused the same way, not as secure memory. */
  const uint64_t outside[2] = {REGION_BASE + 0x3000000, 0x2000000};
  for (int i = 0; i < 2; ++i) {
    app_call(r, SMC_APP_REGION, 0x22, outside, 2);
    nw_check(STATUS(r) == -2 && (int32_t)r[1] == -277, "a region outside the secure-app window is refused with -277");
  }
  const uint64_t region[2] = {REGION_BASE, REGION_SIZE};
  app_call(r, SMC_APP_REGION, 0x22, region, 2);
  nw_check(STATUS(r) == 0, "the app region is handed to the secure side");
  app_call(r, SMC_APP_REGION, 0x22, region, 2);
  nw_check(STATUS(r) == -8, "the region, now secure, is refused as a buffer");
  static const struct app_case a64 = {NW_APP_IMAGE, NW_APP_UNSIGNED, "a64app", "000040a6-0000-0000-0000000000000001"};
  static const struct app_case a32 = {NW_APP32_IMAGE, NW_APP32_UNSIGNED, "a32app", "000020a3-0000-0000-0000000000000002"};
  app_case_checks(app32 ? &a32 : &a64);
}
