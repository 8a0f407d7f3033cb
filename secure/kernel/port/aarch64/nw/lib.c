/* The test normal world's common-library checks: the signed library images
 * of both classes (placed by the board's loader at NW_LIB64_IMAGE and
 * NW_LIB32_IMAGE) are loaded through the normal world's request, each after
 * a copy with one byte of its code changed was refused; the 64-bit and the
 * 32-bit test app (NW_APP64_IMAGE, NW_APP32_IMAGE) are started and each
 * calls the library through its entry and table of function tables
 * (command 9 of the test app): a digest checked against the standard's, a
 * block from the library's heap, the time the library's own system call
 * read, a P-256 key agreement checked against a published key, the table
 * freed. The apps are shut down and the library unloaded. */
#include <stdint.h>

#include "sec_call.h"

#define NW_APP64_IMAGE 0x91000000ull
#define NW_APP32_IMAGE 0x91300000ull
#define NW_LIB64_IMAGE 0x91800000ull
#define NW_LIB32_IMAGE 0x91C00000ull
#define NW_LIB_COPY 0x92000000ull
/* Each image's place holds at most 4 MB. */
#define NW_IMAGE_SPAN 0x400000ull

static uint8_t g_req[64] __attribute__((aligned(64)));
static uint8_t g_rsp[128] __attribute__((aligned(64)));
static uint32_t g_args[8] __attribute__((aligned(64)));

static void call(uint64_t r[8], uint32_t id, uint32_t param, const uint64_t *args, uint32_t n) {
  sec_call(r, id, param, args, n, g_args);
}

/* The file size of the ELF image at `at` (0 when it is none or too large). */
static uint64_t elf_size(uint64_t at) { return elf_image_size(at, NW_IMAGE_SPAN); }

static void load_lib(uint64_t r[8], uint64_t image) {
  const uint64_t a[3] = {0, elf_size(image), image};
  call(r, SMC_LOAD_LIB, 0x3, a, 3);
}

/* A library image of one class: a copy with one code byte changed is
 * refused, the image itself is loaded. */
static void library_load_checks(uint64_t image, int32_t refusal, const char *label) {
  uint64_t r[8];
  nw_print(label);
  const uint64_t size = elf_size(image);
  nw_check(size != 0, "the board loaded the library image");
  const volatile uint8_t *src = (const volatile uint8_t *)(uintptr_t)image;
  volatile uint8_t *dst = (volatile uint8_t *)(uintptr_t)NW_LIB_COPY;
  for (uint64_t i = 0; i < size; ++i) dst[i] = src[i];
  dst[ph_offset(src, 1) + 0x40] ^= 0x01; /* header 1: the code, after the entry */
  load_lib(r, NW_LIB_COPY);
  nw_check(STATUS(r) == -2 && RESULT(r) == refusal, "a library image with one code byte changed is refused");
  load_lib(r, image);
  nw_check(STATUS(r) == 0, "the signed library image is loaded");
}

/* Starts the app at `image`; its key, or 0. */
static uint64_t start_app(uint64_t image, const char *what) {
  uint64_t r[8];
  const uint64_t a[3] = {0, elf_size(image), image};
  call(r, SMC_APP_START, 0x3, a, 3);
  nw_check(STATUS(r) == 0 && r[2] == 0xEE01, what);
  return STATUS(r) == 0 ? r[3] : 0;
}

/* Command 9 of the test app: the app calls the library through its table. */
static void library_call_checks(uint64_t key, const char *label) {
  /* SHA-256 of "abc" (FIPS 180-2). */
  static const uint8_t abc[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                  0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                  0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  /* x of the public key of RFC 6979's P-256 examples (A.2.5). */
  static const uint8_t ux[32] = {0x60, 0xfe, 0xd4, 0xba, 0x25, 0x5a, 0x9d, 0x31, 0xc9, 0x61, 0xeb,
                                 0x74, 0xc6, 0x35, 0x6d, 0x68, 0xc0, 0x49, 0xb8, 0x92, 0x3b, 0x61,
                                 0xfa, 0x6c, 0xe6, 0x69, 0x62, 0x2e, 0x60, 0xf2, 0x9f, 0xb6};
  uint64_t r[8];
  nw_print(label);
  put32(g_req, 9);
  g_req[4] = 'a';
  g_req[5] = 'b';
  g_req[6] = 'c';
  for (int i = 0; i < 76; ++i) g_rsp[i] = 0xEE;
  const uint64_t a[5] = {key, (uint64_t)(uintptr_t)g_req, 7, (uint64_t)(uintptr_t)g_rsp, 76};
  call(r, SMC_SEND, 0x885, a, 5);
  if (STATUS(r) != 0 || r[2] != 0xEE01) {
    nw_print("library request answered ");
    nw_print_hex(r[0]);
    nw_print_hex(r[1]);
  }
  nw_check(STATUS(r) == 0 && r[2] == 0xEE01 && r[3] == key, "the app answers its library request");
  nw_check(get32(g_rsp) == 0, "the library's entry builds the table of function tables");
  const uint32_t bits = get32(g_rsp + 4);
  nw_check((bits & 1) != 0, "the top table carries the version word and null core slots");
  nw_check((bits & 2) != 0, "a block from the core table's allocator is usable and freed");
  int same = 1;
  for (int i = 0; i < 32; ++i) same &= g_rsp[8 + i] == abc[i];
  nw_check(same, "the hash table's SHA-256 of \"abc\" is the standard's");
  nw_print("time stored by the library's system call (ms): ");
  nw_print_hex(get32(g_rsp + 40));
  nw_check((bits & 4) != 0, "the library's own time system call answers between the app's two readings");
  int agreed = (bits & 16) != 0;
  for (int i = 0; i < 32; ++i) agreed &= g_rsp[44 + i] == ux[i];
  nw_check(agreed, "the elliptic-curve table's P-256 key agreement with the generator gives RFC 6979's public key");
  nw_check((bits & 8) != 0, "the table is freed and the library's heap released");
}

void nw_lib_checks(void) {
  uint64_t r[8];
  const uint64_t region[2] = {REGION_BASE, REGION_SIZE};
  call(r, SMC_APP_REGION, 0x22, region, 2);
  nw_check(STATUS(r) == 0, "the app region is handed to the secure side");
  library_load_checks(NW_LIB64_IMAGE, -258, "the 64-bit library:\n");
  library_load_checks(NW_LIB32_IMAGE, -257, "the 32-bit library:\n");
  const uint64_t k64 = start_app(NW_APP64_IMAGE, "the 64-bit app starts");
  const uint64_t k32 = start_app(NW_APP32_IMAGE, "the 32-bit app starts");
  library_call_checks(k64, "the 64-bit app calls its library:\n");
  library_call_checks(k32, "the 32-bit app calls its library:\n");
  /* A second round: the library keeps nothing of the first. */
  library_call_checks(k64, "the 64-bit app calls its library again:\n");
  const uint64_t keys[2] = {k64, k32};
  for (int i = 0; i < 2; ++i) {
    const uint64_t k[1] = {keys[i]};
    call(r, SMC_APP_SHUTDOWN, 0x1, k, 1);
    nw_check(STATUS(r) == 0 && r[3] == keys[i], "the app is shut down");
  }
  call(r, SMC_UNLOAD_LIB, 0x0, region, 0);
  nw_check(STATUS(r) == 0, "the common library is unloaded");
}
