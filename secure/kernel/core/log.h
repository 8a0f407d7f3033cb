// Kernel log, diagnostic area "adzt", fatal errors and the exception report.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "secure/kernel/core/types.h"

struct zazez_smc_result;

// Diagnostic area layout (8192 bytes, little-endian, read by normal-world tools).
constexpr uint32_t ZAZEZ_DIAG_MAGIC = 0x747A6461;  // "adzt"
constexpr uint32_t ZAZEZ_DIAG_VERSION = 0x80000;
constexpr uint32_t ZAZEZ_DIAG_OFF_FF_BLOCK = 0x028;
constexpr uint32_t ZAZEZ_DIAG_OFF_COUNTERS = 0x0A8;
constexpr uint32_t ZAZEZ_DIAG_OFF_FATAL = 0x1E8;
constexpr uint32_t ZAZEZ_DIAG_OFF_ISR_COUNT = 0x228;
constexpr uint32_t ZAZEZ_DIAG_OFF_ISR_STATS = 0x22C;
constexpr uint32_t ZAZEZ_DIAG_OFF_SNAPSHOT = 0x92C;
constexpr uint32_t ZAZEZ_DIAG_OFF_RING_HDR = 0x96C;
constexpr uint32_t ZAZEZ_DIAG_OFF_LOG = 0x970;
constexpr uint32_t ZAZEZ_DIAG_LOG_SIZE = 0x1690;  // 5776
constexpr uint32_t ZAZEZ_DIAG_SIZE = 8192;
constexpr uint32_t ZAZEZ_DIAG_ISR_ENTRIES = 32;
constexpr uint32_t ZAZEZ_DIAG_ISR_ENTRY_SIZE = 56;
static_assert(ZAZEZ_DIAG_OFF_LOG + ZAZEZ_DIAG_LOG_SIZE == ZAZEZ_DIAG_SIZE, "log ring ends the area");
static_assert(ZAZEZ_DIAG_OFF_ISR_STATS + ZAZEZ_DIAG_ISR_ENTRIES * ZAZEZ_DIAG_ISR_ENTRY_SIZE ==
                  ZAZEZ_DIAG_OFF_SNAPSHOT, "interrupt statistics precede the snapshots");

// Per-CPU counter slots (u32 each) at ZAZEZ_DIAG_OFF_COUNTERS + 40 * cpu.
enum zazez_diag_counter : uint32_t {
  ZAZEZ_DIAG_WARM_ENTRY, ZAZEZ_DIAG_WARM_EXIT, ZAZEZ_DIAG_PD_ENTRY,
  ZAZEZ_DIAG_PD_EXIT, ZAZEZ_DIAG_PSCI_ENTRY, ZAZEZ_DIAG_PSCI_EXIT,
};

// Fatal-error reasons used by the kernel.
enum : uint32_t {
  ZAZEZ_FATAL_NONE = 0,
  ZAZEZ_FATAL_NON_SECURE_WDT = 1,
  ZAZEZ_FATAL_SEKRA_ERR = 11,
  ZAZEZ_FATAL_RESET_TIMER_EXP = 45,
  ZAZEZ_FATAL_GIC_MAP = 50,
  ZAZEZ_FATAL_SEC_WDT_TIM_TRIG = 51,
  ZAZEZ_FATAL_SEKRA_STACK_CHK_ERR = 55,
  ZAZEZ_FATAL_MON_STACK_CHK_ERR = 56,
};

// Exception frame built by the fatal-exception entries (0x130 bytes).
struct zazez_exception_frame {
  uint64_t x[31];
  uint64_t pc;
  uint64_t cpsr;
  uint64_t user_sp;
  uint64_t sp;
  uint64_t monitor_sp;
  uint64_t esr;
  uint64_t zero;
};
static_assert(sizeof(zazez_exception_frame) == 0x130, "exception frame is 0x130 bytes");

// Writes one printf-like message into the log ring (%d %i %u %x %X %s %c %p,
// with the l and ll length modifiers). The level does not filter.
void zazez_log(uint32_t level, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The same with the values in a va_list (for code that forwards its own
// variable arguments).
void zazez_vlog(uint32_t level, const char *format, va_list values) __attribute__((format(printf, 2, 0)));
bool zazez_log_allowed();
void zazez_log_init_once();
void zazez_log_clear();
void zazez_log_set_mode(uint32_t mode);  // bit 0 ring, bit 1 debug channel

// The diagnostic area.
uint8_t *zazez_diag_area();
void zazez_diag_area_init();
int32_t zazez_diag_save_previous();
void zazez_diag_count(zazez_diag_counter which);
uint32_t zazez_diag_counter_get(uint32_t cpu, zazez_diag_counter which);
void zazez_diag_warm_entry();
void zazez_diag_warm_exit();
void zazez_diag_pd_entry();
void zazez_diag_pd_exit();
void zazez_diag_psci_entry();
void zazez_diag_psci_exit();
bool zazez_diag_cpu_power_consistent(uint32_t cpu);
void zazez_diag_set_snapshot(uint32_t cpu, uint32_t pending, uint32_t aliased);

constexpr uint32_t TZ_SMC_READ_DIAG_LOG = 0x02000602;
// TZ_SMC_READ_DIAG_LOG handler.
int32_t zazez_smc_read_diag_log(uint64_t buffer, uint64_t length, zazez_smc_result *res);

// Fatal errors.
[[noreturn]] void zazez_err_fatal(uint32_t reason);
[[noreturn]] void zazez_err_fatal_sekra();
uint64_t zazez_err_fatal_cb(uint64_t reason);
[[noreturn]] void zazez_stack_chk_fail();
const char *zazez_fatal_reason_name(uint32_t reason);
const char *zazez_exception_class_name(uint32_t ec);
bool zazez_in_fatal_error();
[[noreturn]] void zazez_exception_report(uint32_t reason, const zazez_exception_frame *frame);
void zazez_subsys_halt_regs();

// The kernel's fatal-exception entry from its exception vectors (reasons 28
// to 43): builds the frame (monitor SP 0) and reports it.
[[noreturn]] void zazez_el1_fatal_exception(uint32_t reason, const uint64_t gpr[31], uint64_t elr,
                                            uint64_t spsr, uint64_t esr, uint64_t sp_el0,
                                            uint64_t sp);

// The stack-guard word.
uint64_t zazez_stack_guard();
void zazez_stack_guard_seed(uint32_t low);

// The one-call-at-a-time buffer cipher with a device-derived key.
constexpr uint32_t TZ_SMC_DECRYPT_IMAGE_SEG = 0x02001201;
int32_t zazez_decrypt_image_seg(void *input, uint32_t input_len, void *output,
                                uint32_t output_cap, uint32_t direction);
int32_t zazez_smc_decrypt_image_seg(uint64_t input, uint64_t input_len, uint64_t output,
                                    uint64_t output_cap, uint64_t direction,
                                    zazez_smc_result *res);
