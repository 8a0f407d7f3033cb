/* Helpers the test normal world's app and library checks share: little-endian
 * words in request buffers, the file size of an ELF image the board's loader
 * placed, and the secure-app calls' argument passing. */
#ifndef NW_SEC_CALL_H
#define NW_SEC_CALL_H

#include <stdint.h>

void nw_smc(uint64_t regs[8]);
void nw_check(int ok, const char *what);
void nw_print(const char *s);
void nw_print_hex(uint64_t v);

/* The secure-app and common-library calls. */
#define SMC_APP_START 0x32000101u
#define SMC_APP_SHUTDOWN 0x32000102u
#define SMC_APP_LOOKUP 0x32000103u
#define SMC_APP_STATE 0x32000104u
#define SMC_APP_REGION 0x32000105u
#define SMC_LOAD_LIB 0x32000107u
#define SMC_UNLOAD_LIB 0x32000108u
#define SMC_SEND 0x30000001u
#define SMC_SEND_LIST 0x30000006u

/* The app region handed to the secure side. */
#define REGION_BASE 0xA0000000ull
#define REGION_SIZE 0x1000000ull

/* The status word of an answer and its first result word, as signed. */
#define STATUS(r) ((int32_t)(r)[0])
#define RESULT(r) ((int32_t)(r)[1])

static inline void put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}
static inline void put64(uint8_t *p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = (uint8_t)(v >> (8 * i));
}
static inline uint32_t get32(const volatile uint8_t *p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static inline uint64_t get64(const volatile uint8_t *p) { return get32(p) | ((uint64_t)get32(p + 4) << 32); }

/* An ELF image's program header `i`: its file offset and file size. */
static inline int elf_is64(const volatile uint8_t *e) { return e[4] == 2; }
static inline uint64_t ph_at(const volatile uint8_t *e, uint32_t i) {
  return elf_is64(e) ? get64(e + 32) + 56ull * i : get32(e + 28) + 32ull * i;
}
static inline uint64_t ph_offset(const volatile uint8_t *e, uint32_t i) {
  const volatile uint8_t *p = e + ph_at(e, i);
  return elf_is64(e) ? get64(p + 8) : get32(p + 4);
}
static inline uint64_t ph_filesz(const volatile uint8_t *e, uint32_t i) {
  const volatile uint8_t *p = e + ph_at(e, i);
  return elf_is64(e) ? get64(p + 32) : get32(p + 16);
}

/* The file size of the ELF image at `at`: the end of its furthest program
 * header's data (0 when it is no ELF file or ends beyond `span`). */
static inline uint64_t elf_image_size(uint64_t at, uint64_t span) {
  const volatile uint8_t *e = (const volatile uint8_t *)(uintptr_t)at;
  if (e[0] != 0x7F || e[1] != 'E' || e[2] != 'L' || e[3] != 'F' || (e[4] != 1 && e[4] != 2)) return 0;
  const uint32_t phnum = elf_is64(e) ? ((uint32_t)e[56] | ((uint32_t)e[57] << 8)) : ((uint32_t)e[44] | ((uint32_t)e[45] << 8));
  uint64_t end = 0;
  for (uint32_t i = 0; i < phnum && i < 16; ++i) {
    const uint64_t last = ph_offset(e, i) + ph_filesz(e, i);
    if (last > end) end = last;
  }
  return end <= span ? end : 0;
}

/* A call with up to seven arguments: the first three (four when there are
 * no more) in registers, the rest in `list` (32-bit words) at x5. */
static inline void sec_call(uint64_t r[8], uint32_t id, uint32_t param, const uint64_t *args, uint32_t n,
                            uint32_t list[8]) {
  for (int i = 0; i < 8; ++i) r[i] = 0;
  r[0] = id;
  r[1] = param;
  if (n <= 4) {
    for (uint32_t i = 0; i < n; ++i) r[2 + i] = args[i];
  } else {
    for (uint32_t i = 0; i < 3; ++i) r[2 + i] = args[i];
    for (uint32_t i = 3; i < n; ++i) list[i - 3] = (uint32_t)args[i];
    r[5] = (uint64_t)(uintptr_t)list;
  }
  nw_smc(r);
}

#endif
