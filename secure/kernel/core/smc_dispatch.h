// Secure monitor call dispatch: the call table, parameter checks, the answer
// record and the service loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

// The 56-byte answer record: word 0 result or answer type, words 1-5 values,
// word 6 the pending-call flag.
struct zazez_smc_result {
  uint64_t word[7];
};
static_assert(sizeof(zazez_smc_result) == 56, "answer record is 56 bytes");

// Register record exchanged with the monitor: words 0-7 are x0-x7 of the
// call; on the way back word 0 is the status and words 1-7 the answer.
constexpr uint32_t ZAZEZ_SMC_RECORD_WORDS = 13;

// Every handler is reached through one adapter type: it receives the call's
// argument words (argument i is args[i]) and the answer record.
using zazez_smc_handler_fn = int32_t (*)(const uint64_t *args, zazez_smc_result *res);

struct zazez_syscall_entry_t {
  uint32_t reserved;
  uint32_t smc_id;     // identifier without bits 30-31
  uint32_t param_id;   // exact parameter description callers must send
  uint32_t flags;
  zazez_smc_handler_fn handler;
};

// Row flags.
constexpr uint32_t ZAZEZ_SMC_FLAG_FILLS_ANSWER = 0x1;
constexpr uint32_t ZAZEZ_SMC_FLAG_IRQ_UNMASK = 0x2;
constexpr uint32_t ZAZEZ_SMC_FLAG_DONE_ON_ZERO = 0x4;
constexpr uint32_t ZAZEZ_SMC_FLAG_NO_BUF_CHECK = 0x8;
constexpr uint32_t ZAZEZ_SMC_FLAG_NEG_OVERWRITES = 0x10;
constexpr uint32_t ZAZEZ_SMC_FLAG_FLUSH_RW = 0x40;
constexpr uint32_t ZAZEZ_SMC_FLAG_NS_AREA = 0x100;

constexpr uint32_t ZAZEZ_SMC_TABLE_ROWS = 137;
constexpr uint32_t ZAZEZ_SMC_MAX_ARGS = 10;

constexpr int32_t ZAZEZ_SMC_ANSWERED = 256;
constexpr int32_t ZAZEZ_SMC_DONE = 257;
constexpr uint32_t ZAZEZ_SMC_OBJECT_INVOKE_ID = 0x3400FA04;
constexpr uint32_t ZAZEZ_SMC_OBJECT_INVOKE_PARAM = 0x4;  // its row's param_id

// Dispatcher statuses.
constexpr int32_t ZAZEZ_SMC_E_NO_ROW = -1;
constexpr int32_t ZAZEZ_SMC_E_HANDLER_FAILED = -2;
constexpr int32_t ZAZEZ_SMC_E_BAD_ROW = -3;
constexpr int32_t ZAZEZ_SMC_E_BAD_ID = -4;
constexpr int32_t ZAZEZ_SMC_E_ARG_COUNT = -5;
constexpr int32_t ZAZEZ_SMC_E_ARG_LIST = -6;
constexpr int32_t ZAZEZ_SMC_E_NO_LENGTH = -7;
constexpr int32_t ZAZEZ_SMC_E_BAD_BUFFER = -8;
constexpr int32_t ZAZEZ_SMC_E_NO_ANSWER = -9;
constexpr int32_t ZAZEZ_SMC_E_PARAM_ID = -10;
constexpr int32_t ZAZEZ_SMC_E_BUSY = -12;
constexpr int32_t ZAZEZ_SMC_E_INTERNAL = static_cast<int32_t>(0x80000001u);

// Service loop and entry.
[[noreturn]] void zazez_smc_service_loop(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3,
                                         uint64_t x4, uint64_t x5, uint64_t x6, uint64_t x7);
int32_t zazez_smc_entry(uint64_t *record);
int32_t zazez_syscall_dispatch(uint64_t *record, uint32_t *done);
int32_t zazez_smc_id_check(uint32_t id);
const zazez_syscall_entry_t *zazez_syscall_lookup(uint32_t id);
uint32_t zazez_syscall_count_for_owner(uint32_t owner);
int32_t zazez_smc_check_args(uint32_t param_id, const uint64_t *frame, uint32_t skip,
                             uint32_t alternate);
void zazez_smc_general_query(uint64_t *record);
int32_t zazez_smc_call_handler(uint64_t *frame, zazez_smc_handler_fn handler, uint32_t n);
int32_t sekra_smc_object_invoke_entry(const uint64_t *args, zazez_smc_result *res);
constexpr uint32_t TZ_SMC_INFO_IS_SVC_AVAILABLE = 0x02000601;
int32_t zazez_smc_info_is_svc_available(uint64_t id, zazez_smc_result *res);

void zazez_set_current_smc_id(uint32_t id);
uint32_t zazez_get_current_smc_id();
void zazez_clear_current_smc_id();

void zazez_fill_ns_object_invoke(uint64_t object, uint64_t op, uint64_t counts, uint64_t page,
                                 zazez_smc_result *res);
void zazez_fill_ns_object_return(zazez_smc_result *res);
void zazez_fill_smc_result_52(uint64_t a, uint64_t b, uint64_t c, zazez_smc_result *res);

zazez_smc_result *zazez_smc_result_ptr();

// The call table and its search ranges.
const zazez_syscall_entry_t *zazez_smc_table();
uint32_t zazez_smc_table_size();

// Per-CPU interrupt-window mark of the service loop (0 outside, 1 inside,
// 2 an interrupt was taken in the window).
uint32_t zazez_int_window_mark(uint32_t cpu);
void zazez_int_window_set(uint32_t cpu, uint32_t value);
// The pending-invocation word that an interrupt handler may set to 1.
void zazez_set_pending_invocation(uint64_t value);

// Adapts a handler declared with its own argument list (n u64 values, then
// the answer record) to the table's handler type. The arity is checked
// against the row's parameter count at compile time.
template <typename... A>
constexpr size_t zazez_smc_arity(int32_t (*)(A...)) {
  return sizeof...(A);
}

template <auto F, size_t... I>
int32_t zazez_smc_invoke(const uint64_t *args, zazez_smc_result *res, std::index_sequence<I...>) {
  return F(args[I]..., res);
}

template <auto F, uint32_t N>
int32_t zazez_smc_adapt(const uint64_t *args, zazez_smc_result *res) {
  static_assert(zazez_smc_arity(F) == N + 1, "handler arity differs from the row's param_id");
  return zazez_smc_invoke<F>(args, res, std::make_index_sequence<N>{});
}

// The SMC execution context (one call at a time; -12 when it cannot run one).
using zazez_smc_routine_fn = int32_t (*)(void *a, void *b, uint32_t n);
int32_t zazez_smc_run_on_thread(zazez_smc_routine_fn routine, void *a, void *b, uint32_t n,
                                uint32_t id);

// Current system-call command word of the secure-app environment.
uint32_t sekra_get_current_cmd();
void sekra_set_current_cmd(uint32_t value);
void sekra_clear_current_cmd();
