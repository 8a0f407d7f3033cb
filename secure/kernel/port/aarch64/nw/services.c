/* The test normal world's services-image checks: it sets the app region,
 * loads the signed 32-bit services image from the bundle the board's loader
 * placed in memory (the monitor runs it in its object context: its answer
 * is the load call's), refuses a second load, unloads it, is refused images
 * that are not signed by the fused root, changed after signing or without a
 * signature (none of them runs), and loads and unloads the image again. */
#include <stdint.h>

#include "../image32/image32_abi.h"

uint64_t nw_call(uint64_t r[8], uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3, uint64_t x4, uint64_t x5);
void nw_check(int ok, const char *what);
void nw_print(const char *s);
void nw_print_hex(uint64_t v);
int64_t nw_isr_count(uint32_t number, uint32_t cpu);

#define SMC_APP_REGION 0x32000105u
#define SMC_LOAD_SERVICES 0x32000301u
#define SMC_UNLOAD_SERVICES 0x32000302u
#define SMC_APP_INTR_NOTIFY 0x3300FA01u

#define BUNDLE 0x91000000ull
#define REGION_BASE 0xA0000000ull
#define REGION_SIZE (16ull << 20)
#define NOTE_IN 0x90E10000ull
#define NOTE_OUT 0x90E10100ull
#define NOTE_VALUE 0x90E10200ull
#define NOTE_PAGE 0x90E10300ull
#define SMC_IS_AVAILABLE 0x02000601u
#define SMC_OBJ_INVOKE_NS 0x3400FA01u
#define SMC_OBJ_RETURN 0x3400FA05u
#define ROOT_OBJECT 0u
#define NOTIFY_HANDLE 0x77u

enum { IMG_SIGNED, IMG_OTHER_ROOT, IMG_ALTERED, IMG_UNSIGNED, IMG_THUMB, IMG_FAULTING, IMG_COUNT };

static uint32_t rd32(uint64_t at) { return *(volatile const uint32_t *)(uintptr_t)at; }
static uint64_t rd64(uint64_t at) { return *(volatile const uint64_t *)(uintptr_t)at; }
static void wr64(uint64_t at, uint64_t v) { *(volatile uint64_t *)(uintptr_t)at = v; }

/* Image `k` of the bundle: its address and size, or 0. */
static uint64_t bundle_image(uint32_t k, uint64_t *size) {
  const volatile uint8_t *b = (const volatile uint8_t *)(uintptr_t)BUNDLE;
  const char magic[8] = {'S', 'V', 'C', '3', '2', 'B', 'N', 'D'};
  for (int i = 0; i < 8; ++i) {
    if (b[i] != (uint8_t)magic[i]) return 0;
  }
  if (k >= rd32(BUNDLE + 8)) return 0;
  *size = rd32(BUNDLE + 16 + 8 * (uint64_t)k + 4);
  return BUNDLE + rd32(BUNDLE + 16 + 8 * (uint64_t)k);
}

/* The shared page the image writes its table calls' arguments into: marked
 * before a load, so that a refused image is seen not to have run. */
static void mark_page(void) {
  for (uint32_t i = 0; i < 0x300; i += 4) *(volatile uint32_t *)(uintptr_t)(IMAGE32_NS_PAGE + i) = 0x5A5A5A5Au;
}
static int page_untouched(void) {
  for (uint32_t i = 0; i < 0x300; i += 4) {
    if (rd32(IMAGE32_NS_PAGE + i) != 0x5A5A5A5Au) return 0;
  }
  return 1;
}

/* Loads a signed image (A32 or T32), which runs once, and checks its
 * answer. */
static void load_and_run(uint32_t which, uint32_t checks, const char *what) {
  uint64_t r[8], size = 0;
  const uint64_t img = bundle_image(which, &size);
  mark_page();
  /* This world's EL1 (AArch64) comes back as it was, though EL1 ran the
   * image in AArch32 meanwhile. */
  const uint64_t tpidr = 0x5E5E000011112222ull ^ which, ctxid = 0x32 + which, sp0 = 0x80300020;
  __asm__ volatile("msr tpidr_el1, %0\n\tmsr contextidr_el1, %1\n\tmsr sp_el0, %2\n\tisb" ::"r"(tpidr), "r"(ctxid),
                   "r"(sp0)
                   : "memory");
  nw_call(r, SMC_LOAD_SERVICES, 0x3, 0, size, img, 0);
  uint64_t tpidr_after, ctxid_after, sp0_after, current_el;
  __asm__ volatile("mrs %0, tpidr_el1\n\tmrs %1, contextidr_el1\n\tmrs %2, sp_el0\n\tmrs %3, CurrentEL"
                   : "=r"(tpidr_after), "=r"(ctxid_after), "=r"(sp0_after), "=r"(current_el)::"memory");
  nw_check(tpidr_after == tpidr && ctxid_after == ctxid && sp0_after == sp0 && current_el == 4,
           "the normal world's EL1 registers are kept across the image's run");
  if ((int32_t)r[0] != 0 || r[1] != IMAGE32_MAGIC || r[2] != checks) {
    nw_print("services image answered: ");
    for (int i = 0; i < 4; ++i) nw_print_hex(r[i]);
  }
  nw_check((int32_t)r[0] == 0 && r[1] == IMAGE32_MAGIC, what);
  nw_check(r[2] == checks && r[3] == 0,
           "the image found its start record and relocated word, and the built-in table's answers");
  nw_check(!page_untouched(), "the image used the shared page for its table calls");
}

/* A notification while the services image is loaded: the kernel invokes
 * the normal world's objects through the monitor (0x3400FA01, the call
 * suspended), first the root object for the notification object, then that
 * object (the pending SGI 14 first, then with the call's buffers); the
 * normal world answers with 0x3400FA05 and meanwhile notifies a value
 * through the built-in table, which the kernel puts into the call's output
 * buffer. */
static void notification_checks(void) {
  uint64_t r[8], q[8];
  const char ping[16] = "ping";
  for (int i = 0; i < 16; ++i) {
    *(volatile char *)(uintptr_t)(NOTE_IN + i) = ping[i];
    *(volatile char *)(uintptr_t)(NOTE_OUT + i) = 0;
  }
  nw_call(r, SMC_APP_INTR_NOTIFY, 0x224, NOTE_IN, 16, NOTE_OUT, 16);
  const uint64_t page = r[4];
  nw_check((uint32_t)r[0] == SMC_OBJ_INVOKE_NS && r[1] == ROOT_OBJECT && r[2] == 0 && r[3] == 0x1001 && page != 0,
           "a notification first asks the normal world's root object for the notification object");
  nw_check(rd64(page) == page + 32 && rd64(page + 8) == 4 && rd32(page + 32) == 63,
           "the root object's input is the u32 63 behind the argument table");
  /* The secure world waits for this CPU's answer: other calls are refused. */
  nw_call(q, SMC_IS_AVAILABLE, 0x1, 0x02000A01u, 0, 0, 0);
  nw_check((int32_t)q[0] == -13, "another call while the kernel waits for the answer is refused with -13");
  wr64(page + 16, 1);
  wr64(page + 24, NOTIFY_HANDLE);
  nw_call(r, SMC_OBJ_RETURN, 0, 0, 0, 0, 0);
  /* The interrupt the image made pending set its slot in the image's
   * notification mask and raised SGI 14, whose handler, registered by this
   * call, forwards the mask to the notification object first (operation 1,
   * one 4-byte input). */
  const uint32_t mask = rd32(rd64(page));
  nw_check((uint32_t)r[0] == SMC_OBJ_INVOKE_NS && r[1] == NOTIFY_HANDLE && r[2] == 1 && r[3] == 1 &&
               rd64(page + 8) == 4 && mask != 0 && (mask & (mask - 1)) == 0,
           "SGI 14 forwards the image's interrupt to the notification object");
  nw_call(r, SMC_OBJ_RETURN, 0, 0, 0, 0, 0);
  int same = rd64(page + 8) == 16;
  for (int i = 0; same && i < 16; ++i) same = *(volatile const char *)(uintptr_t)(rd64(page) + (uint64_t)i) == ping[i];
  nw_check((uint32_t)r[0] == SMC_OBJ_INVOKE_NS && r[1] == NOTIFY_HANDLE && r[2] == 0 && r[3] == 0x11 && same &&
               rd64(page + 24) == 16,
           "then the notification object is invoked with the call's buffers");
  /* Nested: a value notified through the built-in metadata object (slot 0,
   * operation 2) ends up in the call's output buffer. */
  *(volatile uint32_t *)(uintptr_t)NOTE_VALUE = 0xABCD1234u;
  wr64(NOTE_PAGE, NOTE_VALUE);
  wr64(NOTE_PAGE + 8, 4);
  nw_call(q, IMAGE32_OBJ_INVOKE, IMAGE32_OBJ_PARAM, 0, 2, 1, NOTE_PAGE);
  nw_check((int32_t)q[0] == 0 && rd32(NOTE_OUT) == 0xABCD1234u,
           "a value notified meanwhile through the built-in table lands in the call's output");
  nw_call(r, SMC_OBJ_RETURN, 0, 0, 0, 0, 0);
  nw_check((int32_t)r[0] == 0, "the answer ends the notification call");
  nw_call(r, SMC_IS_AVAILABLE, 0x1, 0x02000A01u, 0, 0, 0);
  nw_check((int32_t)r[0] == 0 && r[1] == 1, "the secure world takes calls again");
}

void nw_services_checks(void) {
  uint64_t r[8], size = 0;
  nw_check(bundle_image(IMG_COUNT - 1, &size) != 0 && size != 0, "the board's loader placed the image bundle");
  nw_call(r, SMC_APP_REGION, 0x22, REGION_BASE, REGION_SIZE, 0, 0);
  nw_check((int32_t)r[0] == 0, "the app region is set");
  nw_call(r, SMC_APP_INTR_NOTIFY, 0x224, NOTE_IN, 16, NOTE_OUT, 16);
  nw_check((int32_t)r[0] == -2, "a notification before the services image is refused");

  const int64_t taken = nw_isr_count(IMAGE32_IRQ, 0);
  load_and_run(IMG_SIGNED, IMAGE32_ALL_CHECKS, "the signed services image runs and ends its start-up with its answer");
  /* The interrupt the image made pending while it ran was taken by the
   * kernel once the call had answered. */
  const int64_t after = nw_isr_count(IMAGE32_IRQ, 0);
  nw_check(after >= 1 && after == (taken < 0 ? 0 : taken) + 1,
           "the interrupt that came while the image ran is handled by the kernel afterwards");
  notification_checks();
  const uint64_t img = bundle_image(IMG_SIGNED, &size);
  mark_page();
  nw_call(r, SMC_LOAD_SERVICES, 0x3, 0, size, img, 0);
  /* The refusal is the handler's result, in the answer's first word. */
  nw_check((int32_t)r[0] == -2 && (int32_t)r[1] == -38 && page_untouched(),
           "a second load is refused with -38 and the image is not started again");
  /* Outside an object invocation the normal world cannot reach the
   * built-in table. */
  nw_call(r, IMAGE32_OBJ_INVOKE, IMAGE32_OBJ_PARAM, 0, 0xFFFE, 0, 0);
  nw_check((int32_t)r[0] == -4, "an object call outside an invocation is refused with -4");
  nw_call(r, SMC_UNLOAD_SERVICES, 0, 0, 0, 0, 0);
  nw_check((int32_t)r[0] == 0, "the services image is unloaded");
  nw_call(r, SMC_APP_INTR_NOTIFY, 0x224, NOTE_IN, 16, NOTE_OUT, 16);
  nw_check((int32_t)r[0] == -2, "a notification after the unload is refused");

  /* Refused images: the loader's authentication error, or the handler's
   * result in the answer's first word. */
  static const struct {
    uint32_t image;
    int32_t status, word;
    const char *what;
  } refused[] = {
      {IMG_OTHER_ROOT, -12, 0, "an image signed by a root that is not fused is refused (-12) and does not run"},
      {IMG_ALTERED, -2, -45, "an image changed after signing is refused (-45) and does not run"},
      {IMG_UNSIGNED, -12, 0, "an image without its signature is refused (-12) and does not run"},
  };
  for (uint32_t k = 0; k < sizeof(refused) / sizeof(refused[0]); ++k) {
    const uint64_t bad = bundle_image(refused[k].image, &size);
    mark_page();
    nw_call(r, SMC_LOAD_SERVICES, 0x3, 0, size, bad, 0);
    const int ok = (int32_t)r[0] == refused[k].status && (int32_t)r[1] == refused[k].word;
    if (!ok) {
      nw_print("refused image answered: ");
      nw_print_hex(r[0]);
      nw_print_hex(r[1]);
    }
    nw_check(ok && page_untouched(), refused[k].what);
  }
  /* Nothing is loaded after the refusals: the signed image loads and runs
   * again in a fresh object context. */
  load_and_run(IMG_SIGNED, IMAGE32_ALL_CHECKS, "the signed image loads and runs again after the unload and the refusals");
  nw_call(r, SMC_UNLOAD_SERVICES, 0, 0, 0, 0, 0);
  nw_check((int32_t)r[0] == 0, "the services image is unloaded again");
  /* The same image with its entry in T32: the monitor enters it in Thumb
   * state. */
  load_and_run(IMG_THUMB, IMAGE32_T32_CHECKS, "the T32 build of the image runs from its Thumb entry");
  nw_call(r, SMC_UNLOAD_SERVICES, 0, 0, 0, 0, 0);
  nw_check((int32_t)r[0] == 0, "the T32 build is unloaded");
  /* An image that faults before it has exception vectors of its own: the
   * monitor's guard vectors end its run with the answer 0xFA32, and the
   * kernel goes on. */
  const uint64_t faulting = bundle_image(IMG_FAULTING, &size);
  nw_call(r, SMC_LOAD_SERVICES, 0x3, 0, size, faulting, 0);
  nw_check(r[0] == 0xFA32, "an image that faults at once ends its run through the guard vectors");
  nw_call(r, SMC_IS_AVAILABLE, 0x1, 0x02000A01u, 0, 0, 0);
  nw_check((int32_t)r[0] == 0 && r[1] == 1, "the secure world answers after the image's fault");
  nw_call(r, SMC_UNLOAD_SERVICES, 0, 0, 0, 0, 0);
  nw_check((int32_t)r[0] == 0, "the faulting image is unloaded");
}
