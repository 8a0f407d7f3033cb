/*
 * Keeps a diagnostic area in memory with a text ring, per-CPU counters and fatal records, and runs
 * the path that ends in a reset. zazez_diag_area_init has to come first: it lays out the area and
 * opens the log, and messages before that are dropped. A message passes through zazez_vlog and the
 * formatter to the ring one character at a time, under a lock, and the ring header is updated
 * last. Exceptions are captured in a frame, printed through the same log and handed to
 * zazez_err_fatal. The rich OS can fetch a copy of the area by a call, and a separate call
 * encrypts or decrypts an image segment with a derived key.
 */
#include "secure/kernel/core/log.h"

#include <cstdarg>
#include <cstring>

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/core/boot.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/platform.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/core/sysdbg.h"
#include "secure/kernel/crypto/crypto_services.h"
#include "secure/kernel/port/port.h"

namespace {

// The name is stored in the row itself and must fit with its terminator: SEKRA_STACK_CHK_ERR has
// 19 characters and fills all 20 bytes.
struct reason_row {
  int32_t code;
  char name[20];
};

// The codes have gaps (46 to 48, 50 and 52 to 54), so a row's position is not its code from 46 on
// and the table is searched by code.
constexpr reason_row kReasons[] = {
    {0, "NONE"}, {1, "NON_SECURE_WDT"}, {2, "SECURE_WDT"}, {3, "AHB_TIMEOUT"},
    {4, "RPM_WDOG"}, {5, "RPM_ERR"}, {6, "NOC_ERROR"}, {7, "BIMC_ERROR"},
    {8, "SMEM"}, {9, "XPU_VIOLATION"}, {10, "SMMU_FAULT"}, {11, "SEKRA_ERR"},
    {12, "EL3_SPEL0_SYNCH"}, {13, "EL3_SPEL0_IRQ"}, {14, "EL3_SPEL0_FIQ"},
    {15, "EL3_SPEL0_SERR"}, {16, "EL3_SPEL3_SYNCH"}, {17, "EL3_SPEL3_IRQ"},
    {18, "EL3_SPEL3_FIQ"}, {19, "EL3_SPEL3_SERR"}, {20, "EL3_LEL64_SYNCH"},
    {21, "EL3_LEL64_IRQ"}, {22, "EL3_LEL64_FIQ"}, {23, "EL3_LEL64_SERR"},
    {24, "EL3_LEL32_SYNCH"}, {25, "EL3_LEL32_IRQ"}, {26, "EL3_LEL32_FIQ"},
    {27, "EL3_LEL32_SERR"}, {28, "EL1_SPEL0_SYNCH"}, {29, "EL1_SPEL0_IRQ"},
    {30, "EL1_SPEL0_FIQ"}, {31, "EL1_SPEL0_SERR"}, {32, "EL1_SPEL1_SYNCH"},
    {33, "EL1_SPEL1_IRQ"}, {34, "EL1_SPEL1_FIQ"}, {35, "EL1_SPEL1_SERR"},
    {36, "EL1_LEL64_SYNCH"}, {37, "EL1_LEL64_IRQ"}, {38, "EL1_LEL64_FIQ"},
    {39, "EL1_LEL64_SERR"}, {40, "EL1_LEL32_SYNCH"}, {41, "EL1_LEL32_IRQ"},
    {42, "EL1_LEL32_FIQ"}, {43, "EL1_LEL32_SERR"}, {44, "RPM_DRVR_ERR"},
    {45, "RESET_TIMER_EXP"}, {49, "CLOCK"}, {51, "SEC_WDT_TIM_TRIG"},
    {55, "SEKRA_STACK_CHK_ERR"}, {56, "MON_STACK_CHK_ERR"},
};
// 46 rows for codes 0 to 45, plus 49, 51, 55 and 56, make 50.
static_assert(sizeof(kReasons) / sizeof(kReasons[0]) == 50, "reason table has 50 rows");

constexpr const char *kClassOther = "IRQ or FIQ interrupt";

// Exception-class texts indexed by ESR bits 26-31, classes 0 to 60.
constexpr const char *kClasses[] = {
    "Unknown or uncategorized", "WFE/WFI traps", kClassOther,
    "AArch32 CP15 MCR/MRC traps", "AArch32 CP15 MCRR/MRRC traps", "AArch32 CP14 MCR/MRC traps",
    "AArch32 CP14 LDC/STC traps", "Advanced SIMD or FP traps", "AArch32 MVFR* and FPSID traps",
    kClassOther, kClassOther, kClassOther,
    "AArch32 CP14 MCRR/MRRC traps", kClassOther, "Illegal instruction set state",
    kClassOther, kClassOther, "AArch32 SVC",
    "AArch32 HVC that is not disabled", "AArch32 SMC that is not disabled", kClassOther,
    "AArch64 SVC", "AArch64 HVC that is not disabled", "AArch64 SMC that is not disabled",
    "AArch64 MSR, MRS and system instruction traps", kClassOther, kClassOther,
    kClassOther, kClassOther, kClassOther,
    kClassOther, kClassOther, "Instruction abort from below",
    "Instruction abort from current Exception level", "PC alignment", kClassOther,
    "Data Abort from below", "Data Abort from current Exception level", "Stack pointer alignment",
    kClassOther, "AArch32 FP exception", kClassOther,
    kClassOther, kClassOther, "AArch64 FP exception",
    kClassOther, kClassOther, "SError interrupt",
    "Breakpoint from below", "Breakpoint from current Exception level", "Software step from below",
    "Software step from current Exception level", "Watchpoint from below",
    "Watchpoint from current Exception level",
    kClassOther, kClassOther, "AArch32 BKPT instruction",
    kClassOther, "AArch32 Vector Catch debug event", kClassOther,
    "AArch64 BRK instruction",
};
// The table is indexed directly by class, so one missing row would shift the text of each later
// class.
static_assert(sizeof(kClasses) / sizeof(kClasses[0]) == 61, "classes 0 to 60");

bool g_log_initialised = false;
zazez_lock g_log_lock;
uint16_t g_ring_wraps = 0;
// Offset of the next character to write, kept below ZAZEZ_DIAG_LOG_SIZE. Together with the wrap
// count it forms the 4-byte ring header.
uint16_t g_ring_pos = 0;
// Bit 0 sends characters to the ring and bit 1 to the debug channel; the start value 1 means ring
// only.
uint32_t g_log_mode = 1;
// Goes down by one for each channel write that returns nonzero. Nothing raises it again, so at 0
// the debug channel stays off until the next start.
uint32_t g_debug_budget = 0x10000;

// Set by the first fatal error and never cleared, so later errors on other CPUs do not replace the
// stored reset reason.
bool g_fatal = false;
uint32_t g_report_lock = 0;
uint64_t g_stack_guard = 0xDEADDEAD;

uint8_t *diag() {
  return static_cast<uint8_t *>(zazez_port_phys_ptr(ZAZEZ_DIAG_AREA_BASE, ZAZEZ_DIAG_SIZE));
}

// Copying bytes avoids any alignment demand on the address inside the area.
void put_u32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t get_u32(const uint8_t *p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

// Character output: into the ring (mode bit 0) and to the debug channel (bit 1).
void log_putc(uint8_t *area, char c) {
  if ((g_log_mode & 1) != 0) {
    area[ZAZEZ_DIAG_OFF_LOG + g_ring_pos] = static_cast<uint8_t>(c);
    g_ring_pos = static_cast<uint16_t>(g_ring_pos + 1);
    // The position is wrapped right after the write, so it is a valid index before the next
    // character. The wrap count tells a reader that older text lies after the position.
    if (g_ring_pos >= ZAZEZ_DIAG_LOG_SIZE) {
      g_ring_pos = 0;
      g_ring_wraps = static_cast<uint16_t>(g_ring_wraps + 1);
    }
  }
  if ((g_log_mode & 2) != 0 && g_debug_budget > 0 && zazez_fuse_debug_enabled()) {
    if (zazez_debug_channel_put(static_cast<uint8_t>(c), 65536) != 0) --g_debug_budget;
  }
}

void log_puts(uint8_t *area, const char *s) {
  for (; *s != '\0'; ++s) {
    if (*s == '\n') log_putc(area, '\r');
    log_putc(area, *s);
  }
}

// Digits of v, padded on the left to `width` with `pad`.
void log_put_unsigned(uint8_t *area, uint64_t v, uint32_t base, bool upper, int width = 0, char pad = ' ') {
  // 24 places are enough for 64 bits: at most 20 digits in decimal and 16 in hexadecimal.
  char digits[24];
  int n = 0;
  const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // The loop body runs at least once, so the value 0 still prints one digit. Digits come out
  // lowest first and are printed from the end.
  do {
    digits[n++] = set[v % base];
    v /= base;
  } while (v != 0);
  // For 0x2B with width 8 and pad '0', two digits are stored, six zeros are written and the result
  // is 0000002b. A number wider than the field is printed in full.
  for (int i = n; i < width; ++i) log_putc(area, pad);
  while (n > 0) log_putc(area, digits[--n]);
}

// A small printf: every produced character goes through log_putc, so a
// message longer than the ring wraps it like any other.
void log_format(uint8_t *area, const char *f, va_list ap) {
  // Width and padding take effect only for u, x and X; the other conversions parse them and ignore
  // them. Precision and the minus flag are not known here.
  for (; *f != '\0'; ++f) {
    if (*f != '%') {
      if (*f == '\n') log_putc(area, '\r');
      log_putc(area, *f);
      continue;
    }
    ++f;
    // Zero padding and a field width ("%08x") for the numeric conversions.
    char pad = ' ';
    // In "%08x" the leading 0 selects zero padding and the 8 that follows becomes the width.
    if (*f == '0') {
      pad = '0';
      ++f;
    }
    int width = 0;
    while (*f >= '0' && *f <= '9' && width < 32) width = width * 10 + (*f++ - '0');
    // One l or more makes the argument 64 bits wide. This matches callers that pass unsigned long
    // only where long has 64 bits, as on AArch64 Linux-style ABIs.
    int longs = 0;
    while (*f == 'l') { ++longs; ++f; }
    switch (*f) {
      case 'd':
      case 'i': {
        const int64_t v = longs > 0 ? va_arg(ap, long long) : va_arg(ap, int);
        if (v < 0) {
          log_putc(area, '-');
          // Negating in unsigned arithmetic also works for the smallest value, whose magnitude
          // 2^63 does not fit in int64_t.
          log_put_unsigned(area, 0 - static_cast<uint64_t>(v), 10, false);
        } else {
          log_put_unsigned(area, static_cast<uint64_t>(v), 10, false);
        }
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        const uint64_t v = longs > 0 ? va_arg(ap, unsigned long long) : va_arg(ap, unsigned int);
        log_put_unsigned(area, v, *f == 'u' ? 10 : 16, *f == 'X', width, pad);
        break;
      }
      case 'p':
        log_putc(area, '0');
        log_putc(area, 'x');
        log_put_unsigned(area, reinterpret_cast<uintptr_t>(va_arg(ap, void *)), 16, false);
        break;
      case 's': {
        const char *s = va_arg(ap, const char *);
        log_puts(area, s != nullptr ? s : "(null)");
        break;
      }
      case 'c':
        log_putc(area, static_cast<char>(va_arg(ap, int)));
        break;
      case '%':
        log_putc(area, '%');
        break;
      // A lone % at the end must stop here; going on would step the loop past the terminator.
      case '\0':
        return;
      // An unknown conversion is printed as written and takes no argument, so the next conversion
      // reads the argument meant for this one.
      default:
        log_putc(area, '%');
        log_putc(area, *f);
        break;
    }
  }
}

// The header holds the wrap count first and the position second, the order in which
// zazez_diag_area_init reads them back.
void ring_header_update(uint8_t *area) {
  uint16_t hdr[2] = {g_ring_wraps, g_ring_pos};
  std::memcpy(area + ZAZEZ_DIAG_OFF_RING_HDR, hdr, 4);
}

}  // namespace

// Messages are recorded when debug flag 3 is set or secure-boot authentication is off. Otherwise
// zazez_vlog drops them silently.
bool zazez_log_allowed() { return zazez_dbgp_flag_enabled(3) || !zazez_secboot_auth_enabled(); }

void zazez_log_init_once() {
  if (g_log_initialised) return;
  zazez_lock_init(&g_log_lock);
  g_log_initialised = true;
}

void zazez_log_set_mode(uint32_t mode) { g_log_mode = mode; }

void zazez_log(uint32_t level, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  zazez_vlog(level, format, ap);
  va_end(ap);
}

// Takes a copy of the argument list, so the caller's own list is not advanced and can be used
// again.
void zazez_vlog(uint32_t level, const char *format, va_list values) {
  (void)level;  // the level is recorded by convention only; it does not filter
  uint8_t *area = diag();
  if (!g_log_initialised || format == nullptr || area == nullptr || !zazez_log_allowed()) return;
  // Interrupts go off before the lock is taken. Otherwise a handler that logs on this CPU could
  // spin on a lock held by the code it interrupted.
  const uint64_t saved = zazez_int_disable();
  zazez_spin_lock(&g_log_lock.word);
  va_list ap;
  va_copy(ap, values);
  log_format(area, format, ap);
  va_end(ap);
  log_putc(area, '\r');
  log_putc(area, '\n');
  // The header is written once per message and still under the lock, so it describes complete
  // messages.
  ring_header_update(area);
  zazez_spin_unlock(&g_log_lock.word);
  zazez_int_restore(saved);
}

void zazez_log_clear() {
  uint8_t *area = diag();
  if (area == nullptr) return;
  const uint64_t saved = zazez_int_disable();
  zazez_spin_lock(&g_log_lock.word);
  g_ring_wraps = 0;
  g_ring_pos = 0;
  // One memset clears the header and the text, which relies on the text following directly after
  // the 4-byte header.
  std::memset(area + ZAZEZ_DIAG_OFF_RING_HDR, 0, 4 + ZAZEZ_DIAG_LOG_SIZE);
  zazez_spin_unlock(&g_log_lock.word);
  zazez_int_restore(saved);
}

uint8_t *zazez_diag_area() { return diag(); }

// Copies the area as the last run left it into a buffer that the rich OS named in shared memory.
// It must run before zazez_diag_area_init clears the area.
int32_t zazez_diag_save_previous() {
  uint32_t *addr_word = static_cast<uint32_t *>(zazez_port_phys_ptr(ZAZEZ_IMEM_HLOS_DUMP_ADDR, 8));
  uint32_t *tag_word = static_cast<uint32_t *>(zazez_port_phys_ptr(ZAZEZ_IMEM_HLOS_DUMP_TAG, 4));
  if (addr_word == nullptr || tag_word == nullptr) return ZAZEZ_E_NOT_FOUND;
  uint64_t buf = 0;
  std::memcpy(&buf, addr_word, 8);
  uint32_t tag = 0;
  std::memcpy(&tag, tag_word, 4);
  // Address and tag come from shared memory, so the whole target range must lie in normal-world
  // memory before anything is written to it.
  if (buf == 0 || tag != 0x534F4C48 /* "HLOS" */ || !zazez_is_ns_range(buf, ZAZEZ_DIAG_SIZE)) {
    return ZAZEZ_E_NOT_FOUND;
  }
  void *dst = zazez_port_phys_ptr(buf, ZAZEZ_DIAG_SIZE);
  uint8_t *area = diag();
  if (dst == nullptr || area == nullptr) return ZAZEZ_E_NOT_FOUND;
  // Overlap is impossible here (the area is secure), but keep the copy safe.
  std::memmove(dst, area, ZAZEZ_DIAG_SIZE);
  return 0;
}

void zazez_diag_area_init() {
  uint32_t *shared = static_cast<uint32_t *>(zazez_port_phys_ptr(ZAZEZ_IMEM_DIAG_ADDR, 4));
  // Publishes where the area is, as a 32-bit address.
  if (shared != nullptr) *shared = static_cast<uint32_t>(ZAZEZ_DIAG_AREA_BASE);
  (void)zazez_diag_save_previous();
  uint8_t *area = diag();
  if (area == nullptr) return;
  if ((zazez_port_mmio_read32(ZAZEZ_REG_DEBUG_CTRL) & 0x10) != 0) {
    // Debug reset: keep the previous contents for the dump tools.
    uint16_t hdr[2];
    std::memcpy(hdr, area + ZAZEZ_DIAG_OFF_RING_HDR, 4);
    g_ring_wraps = hdr[0];
    // The header survived a reset and may hold anything. An offset outside the ring becomes 0,
    // because log_putc writes at this position before it checks the limit.
    g_ring_pos = hdr[1] < ZAZEZ_DIAG_LOG_SIZE ? hdr[1] : 0;
    zazez_log_init_once();
    return;
  }
  // The words at 0x00 to 0x24 describe the layout: magic, version and CPU count, then the offsets
  // of the sections and the ring size. A reader can find each section from them, so they must
  // change together with the layout constants.
  std::memset(area, 0, ZAZEZ_DIAG_SIZE);
  put_u32(area + 0x00, ZAZEZ_DIAG_MAGIC);
  put_u32(area + 0x04, ZAZEZ_DIAG_VERSION);
  put_u32(area + 0x08, ZAZEZ_NUM_CPUS);
  put_u32(area + 0x0C, ZAZEZ_DIAG_OFF_FF_BLOCK);
  put_u32(area + 0x10, ZAZEZ_DIAG_OFF_COUNTERS);
  put_u32(area + 0x14, ZAZEZ_DIAG_OFF_FATAL);
  put_u32(area + 0x18, ZAZEZ_DIAG_OFF_ISR_STATS);
  put_u32(area + 0x1C, ZAZEZ_DIAG_OFF_LOG);
  put_u32(area + 0x20, ZAZEZ_DIAG_LOG_SIZE);
  put_u32(area + 0x24, ZAZEZ_DIAG_OFF_SNAPSHOT);
  g_ring_wraps = 0;
  g_ring_pos = 0;
  zazez_log_init_once();
  std::memset(area + ZAZEZ_DIAG_OFF_FF_BLOCK, 0xFF, 128);
  put_u32(area + ZAZEZ_DIAG_OFF_ISR_COUNT, ZAZEZ_DIAG_ISR_ENTRIES);
  for (uint32_t i = 0; i < ZAZEZ_DIAG_ISR_ENTRIES; ++i) {
    area[ZAZEZ_DIAG_OFF_ISR_STATS + i * ZAZEZ_DIAG_ISR_ENTRY_SIZE + 2] = 1;
  }
}

namespace {
// Each CPU has a row of 40 bytes, room for ten 32-bit counters. Counter 3 of CPU 2 is at 40 * 2 +
// 4 * 3 = 92 bytes into the section. A CPU number out of range gives null.
uint8_t *counter_ptr(uint32_t cpu, zazez_diag_counter which) {
  uint8_t *area = diag();
  if (area == nullptr || cpu >= ZAZEZ_NUM_CPUS) return nullptr;
  return area + ZAZEZ_DIAG_OFF_COUNTERS + 40 * cpu + 4 * which;
}
}  // namespace

// Adds to the row of the calling CPU only, so CPUs do not write each other's counters and no lock
// is taken. The count wraps at 32 bits.
void zazez_diag_count(zazez_diag_counter which) {
  uint8_t *p = counter_ptr(zazez_cur_cpu_num(), which);
  if (p != nullptr) put_u32(p, get_u32(p) + 1);
}

// 0 can mean either that nothing was counted or that the area or CPU number is not valid.
uint32_t zazez_diag_counter_get(uint32_t cpu, zazez_diag_counter which) {
  const uint8_t *p = counter_ptr(cpu, which);
  return p != nullptr ? get_u32(p) : 0;
}

void zazez_diag_warm_entry() { zazez_diag_count(ZAZEZ_DIAG_WARM_ENTRY); }
void zazez_diag_warm_exit() { zazez_diag_count(ZAZEZ_DIAG_WARM_EXIT); }
void zazez_diag_pd_entry() { zazez_diag_count(ZAZEZ_DIAG_PD_ENTRY); }
void zazez_diag_pd_exit() { zazez_diag_count(ZAZEZ_DIAG_PD_EXIT); }
void zazez_diag_psci_entry() { zazez_diag_count(ZAZEZ_DIAG_PSCI_ENTRY); }
void zazez_diag_psci_exit() { zazez_diag_count(ZAZEZ_DIAG_PSCI_EXIT); }

// Compares warm entries with power-down entries that have no matching exit. With 5 entries and 3
// exits the difference is 2: the boot CPU must show 2 warm entries and another CPU 3. Unsigned
// subtraction keeps the difference right when the counters wrap.
bool zazez_diag_cpu_power_consistent(uint32_t cpu) {
  const uint32_t warm = zazez_diag_counter_get(cpu, ZAZEZ_DIAG_WARM_ENTRY);
  const uint32_t diff = zazez_diag_counter_get(cpu, ZAZEZ_DIAG_PD_ENTRY) -
                        zazez_diag_counter_get(cpu, ZAZEZ_DIAG_PD_EXIT);
  if (cpu == zazez_boot_cpu_num()) return warm == diff;
  return warm == diff + 1;
}

// Each CPU has two words, so CPU 3 stores pending at offset 24 and aliased at 28 of the section.
void zazez_diag_set_snapshot(uint32_t cpu, uint32_t pending, uint32_t aliased) {
  uint8_t *area = diag();
  if (area == nullptr || cpu >= ZAZEZ_NUM_CPUS) return;
  put_u32(area + ZAZEZ_DIAG_OFF_SNAPSHOT + 8 * cpu, pending);
  put_u32(area + ZAZEZ_DIAG_OFF_SNAPSHOT + 8 * cpu + 4, aliased);
}

int32_t zazez_smc_read_diag_log(uint64_t buffer, uint64_t length, zazez_smc_result *res) {
  (void)res;
  // The area is delivered whole or not at all. A larger buffer is accepted, but the bytes after
  // ZAZEZ_DIAG_SIZE are left alone.
  if (length < ZAZEZ_DIAG_SIZE) return ZAZEZ_E_TOO_SMALL;
  // The copy must end at or below 4 GiB and lie wholly in normal-world memory.
  if (buffer + ZAZEZ_DIAG_SIZE > 0x100000000ull || !zazez_is_ns_range(buffer, ZAZEZ_DIAG_SIZE)) {
    return ZAZEZ_E_BAD_BUFFER;
  }
  void *dst = zazez_port_phys_ptr(buffer, ZAZEZ_DIAG_SIZE);
  uint8_t *area = diag();
  if (dst == nullptr || area == nullptr) return ZAZEZ_E_BAD_BUFFER;
  std::memcpy(dst, area, ZAZEZ_DIAG_SIZE);
  // Pushes the copy out of the cache so that the rich OS finds it in memory.
  zazez_dcache_flush_region(buffer, ZAZEZ_DIAG_SIZE);
  return 0;
}

// An unknown code also gives "NONE", the name of code 0, so the text alone does not tell the two
// apart.
const char *zazez_fatal_reason_name(uint32_t reason) {
  for (const reason_row &r : kReasons) {
    if (static_cast<uint32_t>(r.code) == reason) return r.name;
  }
  return "NONE";
}

// The ESR field has six bits and can reach 63, while the table ends at 60; classes 61 to 63 get
// the general text.
const char *zazez_exception_class_name(uint32_t ec) {
  return ec < sizeof(kClasses) / sizeof(kClasses[0]) ? kClasses[ec] : kClassOther;
}

// Pairs with the atomic exchange in zazez_err_fatal, so a CPU that sees true also sees what was
// written before the flag was set.
bool zazez_in_fatal_error() { return __atomic_load_n(&g_fatal, __ATOMIC_ACQUIRE); }

// Works in order of importance: the record in the area first, then the reset reason, then the log
// text, and the reset at the end. The record is written even when logging is not allowed.
void zazez_err_fatal(uint32_t reason) {
  uint8_t *area = diag();
  const uint32_t cpu = zazez_cur_cpu_num();
  if (area != nullptr && cpu < ZAZEZ_NUM_CPUS) {
    // Eight bytes per CPU: the last reason and a count of fatal errors, which shows when the fatal
    // path was entered more than once.
    uint8_t *rec = area + ZAZEZ_DIAG_OFF_FATAL + 8 * cpu;
    put_u32(rec, reason);
    put_u32(rec + 4, get_u32(rec + 4) + 1);
  }
  // The first fatal error in the system stores the reset reason.
  if (!__atomic_exchange_n(&g_fatal, true, __ATOMIC_ACQ_REL)) {
    zazez_oem_store_reset_reason(reason);
    zazez_sysdbg_trace_flush();
  }
  // Codes from 50 up are printed as numbers, including 51, 55 and 56, although the table has names
  // for them.
  if (reason >= 50) {
    zazez_log(4, "Fatal Error: %d", static_cast<int>(reason));
  } else {
    zazez_log(4, "Fatal Error: %s", zazez_fatal_reason_name(reason));
  }
  zazez_sysdbg_on_fatal(reason);
  if (area != nullptr) {
    // The reason replaces the first four bytes of the ring text, where it can be found without
    // parsing the log.
    put_u32(area + ZAZEZ_DIAG_OFF_LOG, reason);
    // If the next write would land on the reason word, the position moves past it: 2 becomes 6.
    // From 4 on there is no clash until the ring wraps.
    if (g_ring_pos <= 3) {
      g_ring_pos = static_cast<uint16_t>(g_ring_pos + 4);
      ring_header_update(area);
    }
  }
  zazez_sysdbg_reset();
}

void zazez_err_fatal_sekra() { zazez_err_fatal(ZAZEZ_FATAL_SEKRA_ERR); }

// Callback form for callers that expect a value. It has no return statement, because
// zazez_err_fatal ends in a reset and does not come back.
uint64_t zazez_err_fatal_cb(uint64_t reason) { zazez_err_fatal(static_cast<uint32_t>(reason)); }

void zazez_stack_chk_fail() { zazez_err_fatal(ZAZEZ_FATAL_SEKRA_STACK_CHK_ERR); }

namespace {
// Reason codes 12 to 43 are eight groups of four (SYNCH, IRQ, FIQ, SERR), so the synchronous ones
// are each fourth code from 12 to 40.
bool is_synchronous(uint32_t r) {
  return r == 12 || r == 16 || r == 20 || r == 24 || r == 28 || r == 32 || r == 36 || r == 40;
}
}  // namespace

// A null frame skips the printout, but the error is still fatal.
void zazez_exception_report(uint32_t r, const zazez_exception_frame *f) {
  if (f != nullptr) {
    if (r >= 50) {
      zazez_log(4, "Fatal Error type: %d", static_cast<int>(r));
    } else {
      zazez_log(4, "Fatal Error type: %s", zazez_fatal_reason_name(r));
    }
    if (is_synchronous(r)) zazez_log(4, "It is Synchronous Exception");
    // 55 and 56 are failed stack checks, not exceptions taken by the CPU, so class, address and
    // ESR are left out for them.
    if (r != 55 && r != 56) {
      // Bits 26 to 31 of ESR are the exception class: 0x96000045 >> 26 is 0x25, or 37, which
      // prints "Data Abort from current Exception level".
      zazez_log(4, "ERROR TYPE: %s",
                zazez_exception_class_name(static_cast<uint32_t>((f->esr >> 26) & 0x3F)));
      zazez_log(4, "EXCEPTION at: 0x%lx", static_cast<unsigned long>(f->pc));
      zazez_log(4, "ESR: 0x%lx at cpu%d", static_cast<unsigned long>(f->esr),
                static_cast<int>(zazez_cur_cpu_num()));
    }
    zazez_log(4, "=== CPU register contest ===");
    // Prints x0 to x27 in seven lines of four; x28 to x30 share the last line with the PC.
    for (int i = 0; i < 28; i += 4) {
      zazez_log(4, "x%d: 0x%lx    x%d: 0x%lx    x%d: 0x%lx    x%d: 0x%lx", i,
                static_cast<unsigned long>(f->x[i]), i + 1, static_cast<unsigned long>(f->x[i + 1]),
                i + 2, static_cast<unsigned long>(f->x[i + 2]), i + 3,
                static_cast<unsigned long>(f->x[i + 3]));
    }
    zazez_log(4, "x%d: 0x%lx    x%d: 0x%lx    x%d: 0x%lx    PC: 0x%lx", 28,
              static_cast<unsigned long>(f->x[28]), 29, static_cast<unsigned long>(f->x[29]), 30,
              static_cast<unsigned long>(f->x[30]), static_cast<unsigned long>(f->pc));
    zazez_log(4, "CPSR: 0x%lx   User SP: 0x%lx   SP: 0x%lx   Monitor SP: 0x%lx",
              static_cast<unsigned long>(f->cpsr), static_cast<unsigned long>(f->user_sp),
              static_cast<unsigned long>(f->sp), static_cast<unsigned long>(f->monitor_sp));
  }
  // Only one CPU continues to the fatal path; the lock is never released.
  zazez_spin_lock(&g_report_lock);
  zazez_err_fatal(r);
}

void zazez_el1_fatal_exception(uint32_t reason, const uint64_t gpr[31], uint64_t elr,
                               uint64_t spsr, uint64_t esr, uint64_t sp_el0, uint64_t sp) {
  // Static, with one frame per CPU, so the report needs little stack at a moment when the stack
  // may be the problem, and CPUs failing together keep separate frames.
  static zazez_exception_frame frames[ZAZEZ_NUM_CPUS];
  zazez_exception_frame &f = frames[zazez_cur_cpu_num() & 7];
  f = zazez_exception_frame{};
  // gpr must hold x0 to x30 in order. With null the registers are reported as zero.
  if (gpr != nullptr) std::memcpy(f.x, gpr, sizeof(f.x));
  f.pc = elr;
  f.cpsr = spsr;
  f.user_sp = sp_el0;
  f.sp = sp;
  f.monitor_sp = 0;
  f.esr = esr;
  zazez_exception_report(reason, &f);
}

void zazez_subsys_halt_regs() {
  zazez_port_mmio_write32(0x04080040, 1);
  zazez_port_mmio_write32(0x0C200040, 1);
}

uint64_t zazez_stack_guard() { return g_stack_guard; }
// Replaces only the low 32 bits of the guard and keeps the high half.
void zazez_stack_guard_seed(uint32_t low) {
  g_stack_guard = (g_stack_guard & 0xFFFFFFFF00000000ull) | low;
}

namespace {
// Fixed derivation inputs of the buffer cipher (16 printable characters each).
constexpr char kCipherLabel[17] = "sekra-imgseg-key";
// The arrays have 17 places for the terminator, but 16 is passed as the length, so the terminator
// is not part of the input. Changing either text gives another key, and segments encrypted earlier
// can no longer be decrypted.
constexpr char kCipherContext[17] = "device-bound-v01";
// Counts the calls since start and is never reset.
uint32_t g_cipher_calls = 0;
}  // namespace

// Direction 0 encrypts and 1 decrypts. Returns 0 on success, 240 for bad arguments and 255 when
// the key or the cipher fails.
int32_t zazez_decrypt_image_seg(void *input, uint32_t input_len, void *output,
                                uint32_t output_cap, uint32_t direction) {
  if (input == nullptr || output == nullptr || output_cap < input_len) {
    zazez_log(3, "(%x)", 0x07000218u);
    return 240;
  }
  uint8_t key[32] = {};
  if (zazez_kdf(nullptr, 32, kCipherLabel, 16, kCipherContext, 16, key, 32) < 0) {
    zazez_log(3, "(%x)", 0x07000219u);
    return 255;
  }
  int32_t result = 255;
  zazez_cipher_ctx *ctx = nullptr;
  const uint32_t mode = 1;
  const uint8_t iv[16] = {};
  // Any step may fail after the context exists, so failures fall through to the common end, where
  // the context is freed and the key wiped.
  if (zazez_cipher_init(1, &ctx) != 0 || zazez_cipher_set_param(ctx, 2, &mode, 4) != 0 ||
      zazez_cipher_set_param(ctx, 0, key, 32) != 0 || zazez_cipher_set_param(ctx, 1, iv, 16) != 0) {
    zazez_log(3, "(%x)", 0x07000218u);
  } else if (direction > 1) {
    zazez_log(3, "(%x)", 0x07000218u);
  } else {
    uint32_t out_len = output_cap;
    const int32_t rc = direction == 0
                           ? zazez_cipher_encrypt(ctx, input, input_len, output, &out_len)
                           : zazez_cipher_decrypt(ctx, input, input_len, output, &out_len);
    // The output must be exactly as long as the input; a different length counts as failure even
    // if the cipher reported success.
    if (rc != 0 || out_len != input_len) {
      zazez_log(3, "(%x)", 0x0700021Au);
      // After a failed decryption the whole output is cleared, so the caller cannot use partly
      // decrypted data.
      if (direction == 1) std::memset(output, 0, output_cap);
    } else {
      result = 0;
    }
  }
  if (ctx != nullptr) zazez_cipher_free_ctx(ctx);
  // Writing through a volatile pointer keeps the compiler from dropping the wipe as a store to
  // memory that is no longer read.
  volatile uint8_t *wipe = key;
  for (uint32_t i = 0; i < sizeof(key); ++i) wipe[i] = 0;
  return result;
}

int32_t zazez_smc_decrypt_image_seg(uint64_t input, uint64_t input_len, uint64_t output,
                                    uint64_t output_cap, uint64_t direction,
                                    zazez_smc_result *res) {
  (void)res;
  // The cipher works on 32-bit lengths: a 64-bit length that does not fit is
  // refused as a bad buffer before it could be cut short, and does not use
  // up one of the boot's calls.
  if (input_len > 0xFFFFFFFFu || output_cap > 0xFFFFFFFFu) {
    zazez_log(3, "(%x)", 0x07000218u);
    return 240;
  }
  // Three calls are let through per boot. The count goes up before the work starts, so a call that
  // fails later has used one as well, and the fourth returns -1.
  if (g_cipher_calls >= 3) return -1;
  ++g_cipher_calls;
  // The dispatcher has checked both buffers against their lengths.
  void *in = zazez_port_phys_ptr(input, input_len);
  void *out = zazez_port_phys_ptr(output, output_cap);
  // The clocks must be on for key derivation and cipher alike. The helper hands its errors back as
  // a return value, so the matching switch-off below is reached on failure too.
  zazez_crypto_clocks_enable(1);
  const int32_t rc = zazez_decrypt_image_seg(in, static_cast<uint32_t>(input_len), out,
                                             static_cast<uint32_t>(output_cap),
                                             static_cast<uint32_t>(direction));
  zazez_crypto_clocks_enable(0);
  return rc;
}
