/*
 * Turns a normal-world call, held as a register record, into a table lookup, an argument check and
 * a handler run, then into a status and answer words for the monitor. The service loop hands each
 * record to the entry, which sends service byte 0xFF to the general query (owners 0x30 and 0x31
 * excepted) and other calls to the dispatcher. Handlers leave their values in one shared answer
 * record, zeroed at each dispatch and copied to record words 1 to 7. Record word 7 therefore
 * carries the pending-call flag that the loop acts on before it returns to the monitor.
 */
#include "secure/kernel/core/smc_dispatch.h"

#include <cstring>

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/crypto/crypto_services.h"
#include "secure/kernel/monitor/mon_calls.h"
#include "secure/kernel/port/port.h"

namespace {

// Null until the first dispatch allocates it, then reused by every later call, so an answer must
// be copied out before the next dispatch zeroes it.
zazez_smc_result *g_result = nullptr;
// 0 means that no call is being served.
uint32_t g_current_id = 0;
uint32_t g_window[ZAZEZ_NUM_CPUS] = {};
// Cleared before the interrupt window opens and read after it closes, so it only reflects that
// window.
uint64_t g_pending_invocation = 0;
uint32_t g_current_cmd = 0;

// Argument i sits at word 2 + i, so ten arguments end at word 11. The last word, 31, holds the
// answer record's address.
constexpr uint32_t kFrameWords = 32;

// The mask drops bits 30 and 31, so 0x3400FA04 and 0x7400FA04 both give owner 0x34.
uint32_t owner_of(uint32_t id) { return (id >> 24) & 0x3F; }

// The low four bits hold the argument count, then two bits follow per argument. For 0x22 the count
// is 2, argument 0 has type 2 and argument 1 has type 0.
uint32_t arg_type(uint32_t param_id, uint32_t i) { return (param_id >> (4 + 2 * i)) & 3; }

bool ns_check(uint64_t start, uint64_t len, uint32_t alternate) {
  return alternate != 0 ? zazez_is_ns_area(start, len) : zazez_is_ns_range(start, len);
}

// Routine run on the SMC execution context for an ordinary row.
int32_t call_row(void *frame, void *handler, uint32_t n) {
  // The answer record is not passed here because the handler call takes it from the frame's last
  // word.
  return zazez_smc_call_handler(static_cast<uint64_t *>(frame),
                                reinterpret_cast<zazez_smc_handler_fn>(handler), n);
}

// Routine run for the object-invocation identifier.
int32_t call_object_invoke(void *args, void *res, uint32_t) {
  return sekra_smc_object_invoke_entry(static_cast<const uint64_t *>(args),
                                       static_cast<zazez_smc_result *>(res));
}

}  // namespace

zazez_smc_result *zazez_smc_result_ptr() { return g_result; }

void zazez_set_current_smc_id(uint32_t id) { __atomic_store_n(&g_current_id, id, __ATOMIC_RELEASE); }
uint32_t zazez_get_current_smc_id() { return __atomic_load_n(&g_current_id, __ATOMIC_ACQUIRE); }
void zazez_clear_current_smc_id() { zazez_set_current_smc_id(0); }

uint32_t sekra_get_current_cmd() { return g_current_cmd; }
void sekra_clear_current_cmd() { g_current_cmd = 0; }
void sekra_set_current_cmd(uint32_t value) { g_current_cmd = value; }

// An out-of-range CPU reads as 0, the same as being outside the window.
uint32_t zazez_int_window_mark(uint32_t cpu) {
  return cpu < ZAZEZ_NUM_CPUS ? __atomic_load_n(&g_window[cpu], __ATOMIC_ACQUIRE) : 0;
}

void zazez_int_window_set(uint32_t cpu, uint32_t value) {
  if (cpu < ZAZEZ_NUM_CPUS) __atomic_store_n(&g_window[cpu], value, __ATOMIC_RELEASE);
}

void zazez_set_pending_invocation(uint64_t value) { g_pending_invocation = value; }

void zazez_fill_ns_object_invoke(uint64_t object, uint64_t op, uint64_t counts, uint64_t page,
                                 zazez_smc_result *res) {
  if (res == nullptr) return;
  // Words 1 to 3 are cut to 32 bits while the page keeps all 64. Word 6 becomes record word 7,
  // which makes the service loop issue a pending call.
  res->word[0] = 0x3400FA01;
  res->word[1] = static_cast<uint32_t>(object);
  res->word[2] = static_cast<uint32_t>(op);
  res->word[3] = static_cast<uint32_t>(counts);
  res->word[4] = page;
  res->word[6] = 1;
}

void zazez_fill_ns_object_return(zazez_smc_result *res) {
  if (res == nullptr) return;
  res->word[0] = 0x3400FA05;
  res->word[6] = 1;
}

void zazez_fill_smc_result_52(uint64_t a, uint64_t b, uint64_t c, zazez_smc_result *res) {
  if (res == nullptr) return;
  res->word[0] = 52;
  res->word[1] = a;
  res->word[2] = b;
  res->word[3] = static_cast<uint32_t>(c);
  res->word[6] = 1;
}

// Only fast calls (bit 31 set) can be refused. Bits 16 to 23 must be 0, or 0xFF with an owner of
// at least 0x32: 0xB2FF0001 passes, 0x82010001 does not.
int32_t zazez_smc_id_check(uint32_t id) {
  const bool fast = (id & 0x80000000u) != 0;
  const uint32_t mid = (id >> 16) & 0xFF;
  if (fast && mid != 0) {
    if (owner_of(id) >= 0x32 && mid == 0xFF) return 0;
    return ZAZEZ_E_NOT_SUPPORTED;
  }
  return 0;
}

// Bits 30 and 31 and bits 16 to 23 are masked away, so all such forms of an identifier share a
// row. For owners 0x30 and 0x31, 0x30001205 is looked up as 0x30000005. The first matching row
// wins, and null means there is none.
const zazez_syscall_entry_t *zazez_syscall_lookup(uint32_t id) {
  // Owners 0x30 and 0x31 ignore the service byte.
  const uint32_t key = ((id >> 25) & 0x1F) == 0x18 ? (id & 0x3F0000FFu) : (id & 0x3F00FFFFu);
  const zazez_syscall_entry_t *t = zazez_smc_table();
  for (uint32_t i = 0; i < zazez_smc_table_size(); ++i) {
    if (t[i].smc_id == key) return &t[i];
  }
  return nullptr;
}

uint32_t zazez_syscall_count_for_owner(uint32_t owner) {
  // The call table is searched as three (start, end) ranges that all name
  // the one table; the count is taken over the three ranges, as the normal
  // world's drivers have always received it, so every row counts three times.
  constexpr uint32_t kTableRanges = 3;
  uint32_t count = 0;
  const zazez_syscall_entry_t *t = zazez_smc_table();
  for (uint32_t i = 0; i < zazez_smc_table_size(); ++i) {
    if (owner_of(t[i].smc_id) == owner) ++count;
  }
  return count * kTableRanges;
}

// Types 1 and 2 mark a buffer address whose length must be the next argument, with type 0. With
// 0x22, frame[2] is the address and frame[3] the length. A nonzero skip leaves out both the
// pairing and the range check.
int32_t zazez_smc_check_args(uint32_t param_id, const uint64_t *frame, uint32_t skip,
                             uint32_t alternate) {
  if (frame == nullptr) return ZAZEZ_SMC_E_INTERNAL;
  const uint32_t n = param_id & 0xF;
  for (uint32_t i = 0; i < n; ++i) {
    if (i > 9) return ZAZEZ_SMC_E_INTERNAL;
    const uint32_t type = arg_type(param_id, i);
    if (type == 0 || type == 3) continue;
    if (skip != 0) continue;
    // For 0x11 the single argument is a buffer with nothing after it, so the answer is -7.
    if (i + 1 >= n || i + 1 > 9 || arg_type(param_id, i + 1) != 0) return ZAZEZ_SMC_E_NO_LENGTH;
    if (!ns_check(frame[2 + i], frame[2 + i + 1], alternate)) return ZAZEZ_SMC_E_BAD_BUFFER;
    ++i;  // the length argument
  }
  return 0;
}

int32_t zazez_smc_call_handler(uint64_t *frame, zazez_smc_handler_fn handler, uint32_t n) {
  if (n > ZAZEZ_SMC_MAX_ARGS || frame == nullptr || handler == nullptr) return -1;
  auto *res = reinterpret_cast<zazez_smc_result *>(frame[kFrameWords - 1]);
  return handler(frame + 2, res);
}

// Writes done only after a handler has run. Early returns leave it alone, so the caller must set
// it to 0 first.
int32_t zazez_syscall_dispatch(uint64_t *record, uint32_t *done) {
  if (record == nullptr) return ZAZEZ_SMC_E_INTERNAL;
  if (g_result == nullptr) {
    g_result = static_cast<zazez_smc_result *>(zazez_malloc(sizeof(zazez_smc_result)));
    if (g_result == nullptr) return ZAZEZ_SMC_E_NO_ANSWER;
  }
  uint64_t frame[kFrameWords] = {};
  // Checks and handler both work on this copy, not on the caller's record.
  std::memcpy(frame, record, ZAZEZ_SMC_RECORD_WORDS * sizeof(uint64_t));
  frame[kFrameWords - 1] = reinterpret_cast<uintptr_t>(g_result);
  std::memset(g_result, 0, sizeof(*g_result));
  // Otherwise the caller's own x7 could be taken for a pending-call flag on the way back.
  record[7] = 0;

  const uint32_t id = static_cast<uint32_t>(frame[0]);
  const int32_t id_ok = zazez_smc_id_check(id);
  // A default answer for handlers that fill nothing in; it must come after the record is zeroed.
  if (owner_of(id) == 0x34) zazez_fill_ns_object_return(g_result);
  if (id_ok != 0) return id_ok;

  const bool is64 = (id & 0x40000000u) != 0;
  if (!is64) {
    // A 32-bit call defines only the low halves of x2 to x5, so the upper halves are dropped.
    for (int i = 2; i <= 5; ++i) frame[i] &= 0xFFFFFFFFu;
  }

  const zazez_syscall_entry_t *row = zazez_syscall_lookup(id);
  if (row == nullptr) return ZAZEZ_SMC_E_NO_ROW;
  const uint32_t n = row->param_id & 0xF;
  if (row->handler == nullptr || n > ZAZEZ_SMC_MAX_ARGS) return ZAZEZ_SMC_E_BAD_ROW;
  const uint32_t caller_param = static_cast<uint32_t>(frame[1]);
  // The count is compared first to give it its own status. Against a row with 0x22, a caller
  // sending 0x1 gets -5 and one sending 0x12 gets -10.
  if ((caller_param & 0xF) != n) return ZAZEZ_SMC_E_ARG_COUNT;
  if (caller_param != row->param_id) return ZAZEZ_SMC_E_PARAM_ID;

  const uint32_t alternate = (row->flags & ZAZEZ_SMC_FLAG_NS_AREA) != 0 ? 1 : 0;
  // With four arguments x5 is argument 3 itself; from five on it is an address. Six arguments in a
  // 64-bit call mean a list of 3 * 8 = 24 bytes, copied to frame[5] to frame[7].
  if (n >= 5) {
    // Arguments 3 onward travel in a normal-world list at x5.
    const uint64_t list = frame[5];
    const uint64_t elem = is64 ? 8 : 4;
    const uint64_t bytes = (n - 3) * elem;
    if (!ns_check(list, bytes, alternate)) return ZAZEZ_SMC_E_ARG_LIST;
    const uint8_t *src = static_cast<const uint8_t *>(zazez_port_phys_ptr(list, bytes));
    if (src == nullptr) return ZAZEZ_SMC_E_ARG_LIST;
    for (uint32_t k = 0; k < n - 3; ++k) {
      uint64_t v = 0;
      if (is64) {
        std::memcpy(&v, src + 8 * k, 8);
      } else {
        uint32_t v32 = 0;
        std::memcpy(&v32, src + 4 * k, 4);
        v = v32;
      }
      // The first pass replaces the list address with argument 3, which is why the address was
      // saved beforehand.
      frame[5 + k] = v;
    }
  }

  // Must follow the list copy, since a buffer or its length may be among the listed arguments.
  const int32_t args_ok = zazez_smc_check_args(
      row->param_id, frame, (row->flags & ZAZEZ_SMC_FLAG_NO_BUF_CHECK) != 0 ? 1 : 0, alternate);
  if (args_ok != 0) return args_ok;

  const bool yielding = (id & 0x80000000u) == 0;
  // IRQs open only when the call is yielding, the row allows it and bit 0x80 is clear in the
  // caller's mask.
  if (yielding && (row->flags & ZAZEZ_SMC_FLAG_IRQ_UNMASK) != 0 &&
      (zazez_get_caller_irq_mask() & 0x80) == 0) {
    zazez_int_enable_mask(ZAZEZ_INT_IRQ);
  }

  int32_t result = 0;
  // Compares the row's identifier, not the caller's, so bits 30 and 31 of the call make no
  // difference.
  if (row->smc_id == ZAZEZ_SMC_OBJECT_INVOKE_ID) {
    result = zazez_smc_run_on_thread(call_object_invoke, frame + 2, g_result, 0, id);
  } else {
    result = zazez_smc_run_on_thread(call_row, frame, reinterpret_cast<void *>(row->handler), n, id);
  }
  // Runs whether or not IRQs were opened above, so the code after the handler always has them
  // masked.
  zazez_int_disable_mask(ZAZEZ_INT_IRQ);

  // Flushes type 2 buffers once the handler has finished, whatever its result. Stopping before the
  // last argument keeps frame[3 + i] a real length.
  if ((row->flags & ZAZEZ_SMC_FLAG_FLUSH_RW) != 0 && n > 0) {
    for (uint32_t i = 0; i + 1 < n; ++i) {
      if (arg_type(row->param_id, i) == 2) zazez_dcache_flush_region(frame[2 + i], frame[3 + i]);
    }
  }

  *done = 0;
  // Nothing is copied to the record here, and the entry reports the call as done instead of
  // answered.
  if ((row->flags & ZAZEZ_SMC_FLAG_DONE_ON_ZERO) != 0 && result == 0) {
    *done = 1;
    return 0;
  }
  if (result == ZAZEZ_SMC_E_BUSY) return ZAZEZ_SMC_E_BUSY;

  // Without FILLS_ANSWER the sign-extended result becomes word 0, so -5 is sent as
  // 0xFFFFFFFFFFFFFFFB. With it, the handler's word 0 stays unless NEG_OVERWRITES is set and the
  // result is negative.
  if ((row->flags & ZAZEZ_SMC_FLAG_FILLS_ANSWER) == 0) {
    g_result->word[0] = static_cast<uint64_t>(static_cast<int64_t>(result));
  } else if ((row->flags & ZAZEZ_SMC_FLAG_NEG_OVERWRITES) != 0 && result < 0) {
    g_result->word[0] = static_cast<uint64_t>(static_cast<int64_t>(result));
  }
  // Done before the failure test, so a negative result still delivers its answer words.
  for (int w = 0; w < 7; ++w) record[1 + w] = g_result->word[w];
  if (result < 0) {
    zazez_log(3, "(%x %lx)", 0x07000208u, static_cast<unsigned long>(id));
    zazez_log(3, "(%x %lx %lx %lx %lx)", 0x07000209u,
              static_cast<unsigned long>(static_cast<int64_t>(result)),
              static_cast<unsigned long>(record[1]), static_cast<unsigned long>(record[2]),
              static_cast<unsigned long>(record[3]));
    return ZAZEZ_SMC_E_HANDLER_FAILED;
  }
  return 0;
}

void zazez_smc_general_query(uint64_t *record) {
  const uint32_t id = static_cast<uint32_t>(record[0]);
  // Also clears word 7, so a query never leads to a pending call.
  for (uint32_t w = 1; w < 8; ++w) record[w] = 0;
  if (zazez_smc_id_check(id) != 0) {
    record[0] = static_cast<uint64_t>(int64_t{-4});
    return;
  }
  switch (id & 0xFF) {
    case 0x00:
      record[0] = zazez_syscall_count_for_owner(owner_of(id));
      break;
    case 0x01:
      record[0] = 1;
      record[1] = 2;
      record[2] = 3;
      record[3] = 4;
      break;
    case 0x03:
      record[0] = 1;
      record[1] = 0;
      break;
    default:
      record[0] = static_cast<uint64_t>(int64_t{-1});
      zazez_log(3, "(%x %lx)", 0x0700020Au, static_cast<unsigned long>(id));
      zazez_log(3, "(%x %lx)", 0x0700020Bu, static_cast<unsigned long>(int64_t{-1}));
      break;
  }
}

int32_t zazez_smc_entry(uint64_t *record) {
  const uint32_t id = static_cast<uint32_t>(record[0]);
  const bool owner34 = owner_of(id) == 0x34;
  // For owner 0x34 FIQs are not opened here, only SErrors.
  zazez_int_enable_mask(owner34 ? ZAZEZ_INT_SERROR : (ZAZEZ_INT_SERROR | ZAZEZ_INT_FIQ));
  zazez_set_current_smc_id(id);
  int32_t result = ZAZEZ_SMC_ANSWERED;
  const uint32_t owner = owner_of(id);
  if (((id >> 8) & 0xFF) == 0xFF && owner != 0x30 && owner != 0x31) {
    zazez_smc_general_query(record);
  } else {
    uint32_t done = 0;
    const int32_t status = zazez_syscall_dispatch(record, &done);
    if (done != 0) {
      result = ZAZEZ_SMC_DONE;
    } else {
      record[0] = static_cast<uint64_t>(static_cast<int64_t>(status));
      // Status 0 and -2 come with answer words, which stay. After other statuses the words are
      // cleared, so the call's arguments are not handed back as an answer.
      if (status != 0 && status != ZAZEZ_SMC_E_HANDLER_FAILED) {
        if (record[7] == 0) {
          for (int w = 1; w < 8; ++w) record[w] = 0;
        }
        zazez_log(3, "(%x %lx)", 0x0700020Eu, static_cast<unsigned long>(id));
        zazez_log(3, "(%x %lx)", 0x0700020Fu, static_cast<unsigned long>(static_cast<int64_t>(status)));
      }
    }
  }
  zazez_int_disable_mask(ZAZEZ_INT_FIQ);
  zazez_clear_current_smc_id();
  sekra_clear_current_cmd();
  return result;
}

void zazez_smc_service_loop(uint64_t x0, uint64_t x1, uint64_t x2, uint64_t x3, uint64_t x4,
                            uint64_t x5, uint64_t x6, uint64_t x7) {
  uint64_t record[ZAZEZ_SMC_RECORD_WORDS] = {x0, x1, x2, x3, x4, x5, x6, x7};
  const uint32_t cpu = zazez_cur_cpu_num();
  for (;;) {
    // Step 1: the monitor entered only to let a pending secure interrupt in.
    while (record[0] == 3) {
      g_pending_invocation = 0;
      // The mark is set before unmasking and reset after masking, so an interrupt handler running
      // in between finds it nonzero.
      zazez_int_window_set(cpu, 1);
      // The gap between these two calls is the window in which a waiting interrupt is taken.
      zazez_int_enable_mask(ZAZEZ_INT_FIQ | ZAZEZ_INT_SERROR);
      zazez_int_disable_mask(ZAZEZ_INT_FIQ | ZAZEZ_INT_SERROR);
      zazez_int_window_set(cpu, 0);
      if (g_pending_invocation == 1 && g_result != nullptr) {
        // A separate record keeps the pending call from overwriting the one that the window-closed
        // call works on next.
        uint64_t pend[ZAZEZ_SMC_RECORD_WORDS] = {};
        for (int w = 0; w < 7; ++w) pend[1 + w] = g_result->word[w];
        zazez_mon_pending_call(pend);
      }
      zazez_mon_int_window_closed(record);
    }
    int32_t rc = 0;
    for (;;) {
      // If the record holds the object-invocation identifier after a pending call, it is served at
      // once as a new call. Any other content goes back to the monitor as the answer.
      rc = zazez_smc_entry(record);
      // Step 3: a pending call named by the answer.
      if (rc != ZAZEZ_SMC_DONE && record[7] == 1) {
        zazez_mon_pending_call(record);
        if (static_cast<uint32_t>(record[0]) == ZAZEZ_SMC_OBJECT_INVOKE_ID) continue;
      }
      break;
    }
    // The next pass reads the same record, so either return must leave the next call in it.
    if (rc == ZAZEZ_SMC_DONE) {
      zazez_mon_return_done(record);
    } else {
      zazez_mon_return_answer(record);
    }
  }
}

// The verdict goes in answer word 0 and the return value is 0 either way. The call table is tried
// first, then the monitor, using the low 32 bits of the identifier.
int32_t zazez_smc_info_is_svc_available(uint64_t id, zazez_smc_result *res) {
  const uint32_t key = static_cast<uint32_t>(id);
  const bool served = zazez_syscall_lookup(key) != nullptr || zazez_mon_is_smc_available(key) != 0;
  if (res != nullptr) {
    res->word[0] = served ? 1 : 0;
    res->word[1] = 0;
    res->word[2] = 0;
  }
  return 0;
}
