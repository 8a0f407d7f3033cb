/*
 * Schedules kernel and app threads by priority, blocks and wakes them through wait queues and
 * events, and runs secure monitor calls on a small pool of worker threads. A thread may stand in
 * only one queue at a time, because ready queues and wait queues share its link fields. Switches
 * happen in zazez_thread_reschedule, whose callers first queue, block or suspend the current
 * thread. zazez_threads_init has to run first: it empties the queues and turns the running boot
 * flow into a thread that can switch away. A monitor call then travels through the fields of an
 * idle worker and that worker's own event.
 */
#include "secure/kernel/core/thread.h"

#include <cstring>

#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/crypto/crypto_services.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/port/port.h"

// App-side steps of a switch, given by the app environment: hiding the
// outgoing app's memory and mapping the incoming one's, and the way an app
// thread enters EL0 for the first time.
void sekra_app_switch_out(zazez_thread *t);
void sekra_app_switch_in(zazez_thread *t);
[[noreturn]] void sekra_return_to_app(zazez_thread *t);

namespace {

struct ready_queue {
  zazez_thread *first;
  zazez_thread *last;
};

ready_queue g_ready[ZAZEZ_THREAD_PRIORITIES] = {};
// Bit p is set exactly while g_ready[p] holds a thread; a higher number runs first.
uint32_t g_ready_bits = 0;
uint32_t g_lock_count = 0;
zazez_thread *g_current = nullptr;
zazez_thread *g_idle = nullptr;
zazez_thread *g_list = nullptr;  // global list of all threads
zazez_thread g_boot_thread = {};
zazez_smc_worker g_workers[ZAZEZ_SMC_WORKERS] = {};
alignas(16) uint8_t g_worker_stacks[ZAZEZ_SMC_WORKERS][ZAZEZ_WORKER_STACK];
// The status word of the most recent system call; a new thread starts with it.
uint64_t g_last_svc_status = 0;

struct worker_row {
  const char *name;
  uint8_t *stack;
  uint64_t size;
};
const worker_row kWorkers[ZAZEZ_SMC_WORKERS] = {
    {"service0", g_worker_stacks[0], ZAZEZ_WORKER_STACK},
    {"service1", g_worker_stacks[1], ZAZEZ_WORKER_STACK},
    {"service2", g_worker_stacks[2], ZAZEZ_WORKER_STACK},
};

// A thread that ended and whose block goes back to the heap: freed by the
// next thread that runs (a thread cannot free the stack it runs on).
zazez_thread *g_reap = nullptr;

// Empties the slot first, then detaches the thread and returns its memory. A thread that is still
// current is left for a later call.
void reap_pending() {
  zazez_thread *t = g_reap;
  if (t == nullptr || t == g_current) return;
  g_reap = nullptr;
  zazez_thread_free(t);
  zazez_free(t);
}

void sched_enter() { ++g_lock_count; }
void sched_leave() {
  if (g_lock_count > 0) --g_lock_count;
}

// Puts t ahead of its equals, as for a woken or resumed thread. t must not stand in another queue,
// as its links are overwritten.
void ready_push_front(zazez_thread *t) {
  ready_queue &q = g_ready[static_cast<uint32_t>(t->priority) & 31];
  t->queue_prev = nullptr;
  t->queue_next = q.first;
  if (q.first != nullptr) q.first->queue_prev = t;
  q.first = t;
  if (q.last == nullptr) q.last = t;
  g_ready_bits |= 1u << (static_cast<uint32_t>(t->priority) & 31);
  t->state = ZAZEZ_THREAD_READY;
}

void ready_push_back(zazez_thread *t) {
  ready_queue &q = g_ready[static_cast<uint32_t>(t->priority) & 31];
  t->queue_next = nullptr;
  t->queue_prev = q.last;
  if (q.last != nullptr) q.last->queue_next = t;
  q.last = t;
  if (q.first == nullptr) q.first = t;
  g_ready_bits |= 1u << (static_cast<uint32_t>(t->priority) & 31);
  t->state = ZAZEZ_THREAD_READY;
}

zazez_thread *ready_pop(uint32_t p) {
  ready_queue &q = g_ready[p];
  zazez_thread *t = q.first;
  if (t == nullptr) return nullptr;
  q.first = t->queue_next;
  if (q.first != nullptr) {
    q.first->queue_prev = nullptr;
  } else {
    q.last = nullptr;
    g_ready_bits &= ~(1u << p);
  }
  t->queue_next = t->queue_prev = nullptr;
  return t;
}

void list_link(zazez_thread *t) {
  t->list_prev = nullptr;
  t->list_next = g_list;
  if (g_list != nullptr) g_list->list_prev = t;
  g_list = t;
}

void list_unlink(zazez_thread *t) {
  if (t->list_prev != nullptr) {
    t->list_prev->list_next = t->list_next;
  } else if (g_list == t) {
    g_list = t->list_next;
  }
  if (t->list_next != nullptr) t->list_next->list_prev = t->list_prev;
  t->list_next = t->list_prev = nullptr;
}

void wq_append(zazez_wait_queue *q, zazez_thread *t) {
  t->queue_next = nullptr;
  t->queue_prev = q->last;
  if (q->last != nullptr) q->last->queue_next = t;
  q->last = t;
  if (q->first == nullptr) q->first = t;
  ++q->count;
}

zazez_thread *wq_pop(zazez_wait_queue *q) {
  zazez_thread *t = q->first;
  if (t == nullptr) return nullptr;
  q->first = t->queue_next;
  if (q->first != nullptr) {
    q->first->queue_prev = nullptr;
  } else {
    q->last = nullptr;
  }
  t->queue_next = t->queue_prev = nullptr;
  --q->count;
  return t;
}

// First run of a kernel thread: leave the scheduler lock, run the entry at
// EL1 and end the thread with its result.
void kernel_trampoline(void *arg) {
  auto *t = static_cast<zazez_thread *>(arg);
  // A new thread starts with a lock count of 1 from zazez_thread_create; this brings it to 0. It
  // does not pass the end of zazez_thread_reschedule, so it has to do the reaping itself.
  sched_leave();
  reap_pending();
  const int32_t rc = t->entry(t->entry_arg);
  zazez_thread_exit(rc);
}

// First run of an app thread: its saved registers already name the entry,
// the argument and the stack; it goes straight to EL0.
void el0_trampoline(void *arg) {
  auto *t = static_cast<zazez_thread *>(arg);
  sched_leave();
  reap_pending();
  sekra_return_to_app(t);
}

int32_t worker_loop(void *arg) {
  auto *w = static_cast<zazez_smc_worker *>(arg);
  for (;;) {
    zazez_event_wait(&w->thread.own_event, -1);
    // Only a call handed over runs: a stray signal of the event finds none.
    if (w->routine == nullptr) continue;
    w->busy = 1;
    // The 0 stands until the routine ends, so a caller that gets the CPU back while the routine is
    // blocked reads 0.
    w->result = 0;
    const int32_t rc = w->routine(w->a, w->b, w->n);
    // The worker counts as free from the moment busy drops, so that comes last, after the routine
    // is cleared and the result stored.
    w->routine = nullptr;
    w->result = rc;
    w->busy = 0;
  }
}

bool is_answer_call(uint32_t id) {
  // Dropping the top two bits lets 0xB2000203 match 0x32000203. These calls skip the busy test in
  // zazez_smc_run_on_thread.
  const uint32_t key = id & ~0xC0000000u;
  return key == 0x32000203 || key == 0x32000204 || key == 0x32000205;
}

}  // namespace

// Weak forms for builds without the app environment.
__attribute__((weak)) void sekra_app_switch_out(zazez_thread *) {}
__attribute__((weak)) void sekra_app_switch_in(zazez_thread *) {}
__attribute__((weak)) int64_t sekra_listener_busy_id() { return -1; }
__attribute__((weak)) zazez_thread *sekra_listener_waiter(int64_t) { return nullptr; }

// ---------------------------------------------------------------------------
// Creation and lifecycle

void zazez_thread_reset(zazez_thread *t, const char *name) {
  if (t == nullptr) return;
  std::memset(static_cast<void *>(t), 0, sizeof(*t));
  t->magic = ZAZEZ_THREAD_MAGIC;
  if (name != nullptr) {
    std::strncpy(t->name, name, ZAZEZ_THREAD_NAME_LEN - 1);
  }
}

// Builds a suspended thread in a block and on a stack that the caller provides; it does not run
// until zazez_thread_resume. On failure null is returned and the thread is not listed.
zazez_thread *zazez_thread_create(const char *name, zazez_thread_entry_fn entry, void *arg,
                                  int32_t priority, zazez_thread *block, uint64_t stack_base,
                                  uint64_t stack_size, int32_t app_key, uint64_t spare,
                                  int32_t kernel_mode, int32_t service, const uint8_t *app_id) {
  if (block == nullptr || stack_base == 0 || stack_size == 0) return nullptr;
  zazez_thread_reset(block, name);
  zazez_thread *t = block;
  t->priority = priority & 31;
  t->app_key = app_key;
  t->kernel_mode = kernel_mode;
  t->service = service;
  t->wait_reason = ZAZEZ_WAIT_REASON_NONE;
  t->state = ZAZEZ_THREAD_SUSPENDED;
  t->saved_lock_count = 1;
  zazez_event_init(&t->own_event, 0, ZAZEZ_EVENT_AUTOCLEAR);
  t->inherited = g_current != nullptr ? g_current->inherited : 0;
  t->stack_base = stack_base;
  t->stack_size = stack_size;
  t->spare = spare;
  t->entry = entry;
  t->entry_arg = arg;
  if (app_id != nullptr) std::memcpy(t->app_id, app_id, 8);

  // Initial frame.
  const uint64_t top = (stack_base + stack_size) & ~uint64_t{7};
  t->regs.pc = reinterpret_cast<uintptr_t>(entry);
  t->regs.x[0] = reinterpret_cast<uintptr_t>(arg);
  t->regs.spsr = g_last_svc_status;
  // kernel_mode 0 means an app thread, except for the one named subsys_config, which takes the EL1
  // trampoline.
  const bool el0 = kernel_mode == 0 && std::strcmp(t->name, "subsys_config") != 0;
  if (el0) {
    t->regs.sp_el0 = top;
    // A 32-bit app sees x13 as its stack pointer, so the top goes into both registers.
    t->regs.x[13] = top;
  }
  t->regs.kctx = zazez_port_context_create(el0 ? el0_trampoline : kernel_trampoline, t, stack_size);
  if (t->regs.kctx == nullptr) return nullptr;
  list_link(t);
  return t;
}

// A thread that is ready or running is refused, since pushing it again would break the queue
// links. The final yield sends the caller to the back of its own queue, so t runs at once unless
// something of higher priority, the caller included, is ready.
int32_t zazez_thread_resume(zazez_thread *t) {
  if (t == nullptr) return -16;
  if (t->state == ZAZEZ_THREAD_READY || t->state == ZAZEZ_THREAD_RUNNING) return -10;
  sched_enter();
  if (t->app_ctx != nullptr) t->regs.x[0] = reinterpret_cast<uintptr_t>(t->entry_arg);
  ready_push_front(t);
  sched_leave();
  zazez_thread_yield();
  return 0;
}

void zazez_thread_yield() {
  zazez_thread *me = g_current;
  if (me == nullptr) return;
  sched_enter();
  me->slice = 0;
  ready_push_back(me);
  zazez_thread_reschedule();
  sched_leave();
}

// The thread ends by leaving the CPU without being queued anywhere. zazez_err_fatal is reached
// when there is no current thread or when nothing is ready to take over.
void zazez_thread_exit(int32_t code) {
  zazez_thread *me = g_current;
  if (me != nullptr) {
    sched_enter();
    me->exit_code = code;
    me->state = ZAZEZ_THREAD_SUSPENDED;
    if (me->reap != 0) g_reap = me;
    zazez_thread_reschedule();
  }
  zazez_err_fatal(0);
}

// Detaches a thread and frees its floating-point block and port context, but not the thread block
// itself, which stays with the caller. The current thread is refused, since it is still running on
// that context.
void zazez_thread_free(zazez_thread *t) {
  if (t == nullptr || t == g_current) return;
  // Off any queue it still stands in.
  if (t->state == ZAZEZ_THREAD_BLOCKED && t->blocked_on != nullptr) {
    zazez_wait_queue *q = t->blocked_on;
    if (t->queue_prev != nullptr) t->queue_prev->queue_next = t->queue_next;
    if (t->queue_next != nullptr) t->queue_next->queue_prev = t->queue_prev;
    if (q->first == t) q->first = t->queue_next;
    if (q->last == t) q->last = t->queue_prev;
    --q->count;
    t->blocked_on = nullptr;
  } else if (t->state == ZAZEZ_THREAD_READY) {
    ready_queue &rq = g_ready[static_cast<uint32_t>(t->priority) & 31];
    if (t->queue_prev != nullptr) t->queue_prev->queue_next = t->queue_next;
    if (t->queue_next != nullptr) t->queue_next->queue_prev = t->queue_prev;
    if (rq.first == t) rq.first = t->queue_next;
    if (rq.last == t) rq.last = t->queue_prev;
    // A bit left set for an empty queue would make zazez_thread_reschedule choose it, pop nothing
    // and return without switching.
    if (rq.first == nullptr) g_ready_bits &= ~(1u << (static_cast<uint32_t>(t->priority) & 31));
  }
  t->queue_next = t->queue_prev = nullptr;
  t->state = ZAZEZ_THREAD_SUSPENDED;
  if (t->fp_block != nullptr) {
    zazez_free(t->fp_block);
    t->fp_block = nullptr;
    t->fp = nullptr;
  }
  list_unlink(t);
  zazez_port_context_destroy(t->regs.kctx);
  t->regs.kctx = nullptr;
  t->magic = 0;
}

// Switches to the best ready thread, or returns if that is the current one or nothing is ready.
// The caller must first have queued the current thread or marked it blocked or suspended, or
// nothing would bring it back.
void zazez_thread_reschedule() {
  if (g_ready_bits == 0) return;
  // The highest set bit wins: 0x00010100 has 15 leading zeros, so p is 31 - 15 = 16.
  const uint32_t p = 31u - static_cast<uint32_t>(__builtin_clz(g_ready_bits));
  zazez_thread *next = ready_pop(p);
  if (next == nullptr) return;
  next->state = ZAZEZ_THREAD_RUNNING;
  zazez_thread *out = g_current;
  if (next == out) return;
  if (next->slice < 1) next->slice = ZAZEZ_THREAD_SLICE;

  // Lazy floating point: live registers of the outgoing thread are saved.
  const uint64_t daif = zazez_int_disable();
  // Clearing live makes the thread's next zazez_fp_enable load the saved area again; with
  // interrupts off, save and flag change as one step.
  if (out != nullptr && out->fp != nullptr && out->fp->live != 0) {
    zazez_port_fp_regs_save(out->fp->area);
    out->fp->live = 0;
  }
  zazez_int_restore(daif);

  g_current = next;
  // The lock depth belongs to a thread, not to the system, so it is parked here and the incoming
  // thread's depth takes its place.
  if (out != nullptr) out->saved_lock_count = static_cast<int32_t>(g_lock_count);
  g_lock_count = static_cast<uint32_t>(next->saved_lock_count);

  if (out != nullptr && out->app_ctx != nullptr) sekra_app_switch_out(out);
  if (out != nullptr && out->app_ctx != nullptr) {
    // The interrupt mask passes from the outgoing app thread.
    const uint64_t mask = (next->regs.spsr & 0x200) != 0 || (out->regs.spsr & 0x10) == 0 ? 0x3C0 : 0x1C0;
    if (next->service != 0) {
      out->regs.spsr &= ~mask;
    } else if (next->app_ctx != nullptr) {
      next->regs.spsr = (next->regs.spsr & ~mask) | (out->regs.spsr & mask);
    }
  }
  if (next->app_ctx != nullptr) sekra_app_switch_in(next);

  // For the outgoing thread this call returns only when it is picked again, perhaps much later, so
  // next is stale by then and the code after it uses g_current. A new thread starts in its
  // trampoline instead.
  zazez_port_context_switch(out != nullptr ? out->regs.kctx : nullptr, next->regs.kctx);
  // Back in the outgoing thread, now current again on whichever CPU runs it.
  zazez_thread_set_cur_fp(zazez_cur_cpu_num(), g_current != nullptr ? g_current->fp : nullptr);
  reap_pending();
}

// ---------------------------------------------------------------------------
// Wait queues and events

void zazez_wait_queue_init(zazez_wait_queue *q) {
  if (q == nullptr) return;
  q->magic = ZAZEZ_WAIT_QUEUE_MAGIC;
  q->first = q->last = nullptr;
  q->count = 0;
}

// A timeout of 0 does not block and gives -13, even for a null queue. Otherwise the thread leaves
// the CPU in the blocked state and returns the value its waker stored.
int32_t zazez_wait_queue_block(zazez_wait_queue *q, int32_t timeout) {
  if (timeout == 0) return -13;
  zazez_thread *me = g_current;
  if (q == nullptr || me == nullptr) return -16;
  sched_enter();
  wq_append(q, me);
  me->blocked_on = q;
  me->state = ZAZEZ_THREAD_BLOCKED;
  me->wait_result = 0;
  zazez_thread_reschedule();
  sched_leave();
  return me->wait_result;
}

namespace {

zazez_thread *wake_waiter(zazez_wait_queue *q, int32_t result) {
  zazez_thread *t = wq_pop(q);
  if (t == nullptr) return nullptr;
  t->wait_result = result;
  t->blocked_on = nullptr;
  return t;
}

}  // namespace

int32_t zazez_wait_queue_wake_one(zazez_wait_queue *q, int32_t reschedule, int32_t result) {
  if (q == nullptr) return 0;
  sched_enter();
  zazez_thread *t = wake_waiter(q, result);
  if (t == nullptr) {
    sched_leave();
    return 0;
  }
  // The current thread is pushed first, so at equal priority the woken thread runs next and the
  // current one right after it. A current thread of higher priority is picked again and keeps
  // going.
  if (reschedule != 0 && g_current != nullptr && g_current->state == ZAZEZ_THREAD_RUNNING) {
    ready_push_front(g_current);
    ready_push_front(t);
    zazez_thread_reschedule();
  } else {
    ready_push_front(t);
  }
  sched_leave();
  return 1;
}

int32_t zazez_wait_queue_wake_all(zazez_wait_queue *q, int32_t reschedule, int32_t result) {
  if (q == nullptr) return 0;
  sched_enter();
  // With a reschedule the current thread is queued first, so that every
  // woken thread stands in front of it.
  const bool run = reschedule != 0 && q->first != nullptr && g_current != nullptr &&
                   g_current->state == ZAZEZ_THREAD_RUNNING;
  if (run) ready_push_front(g_current);
  int32_t woken = 0;
  // Each woken thread goes in front of the one before: waiters A, B, C of equal priority run as C,
  // B, A.
  while (zazez_thread *t = wake_waiter(q, result)) {
    ready_push_front(t);
    ++woken;
  }
  if (run) zazez_thread_reschedule();
  sched_leave();
  return woken;
}

void zazez_wait_queue_destroy(zazez_wait_queue *q, int32_t reschedule) {
  if (q == nullptr) return;
  zazez_wait_queue_wake_all(q, reschedule, -11);
  q->magic = 0;
}

void zazez_event_init(zazez_event *e, uint8_t signalled, uint32_t flags) {
  if (e == nullptr) return;
  e->magic = ZAZEZ_EVENT_MAGIC;
  e->signalled = signalled;
  e->flags = flags;
  zazez_wait_queue_init(&e->queue);
}

int32_t zazez_event_wait(zazez_event *e, int32_t timeout) {
  if (e == nullptr) return -16;
  if (e->signalled != 0) {
    if ((e->flags & ZAZEZ_EVENT_AUTOCLEAR) != 0) e->signalled = 0;
    return 0;
  }
  const int32_t r = zazez_wait_queue_block(&e->queue, timeout);
  // A negative result, such as the -11 from a destroyed queue, skips the write, so the event is
  // not touched after its end.
  if (r >= 0 && (e->flags & ZAZEZ_EVENT_AUTOCLEAR) != 0) e->signalled = 0;
  return r;
}

// An autoclear event hands one signal to one waiter and remembers it only if nobody waits;
// repeated signals before a wait count as one. Any other event stays signalled and releases all
// waiters.
int32_t zazez_event_signal(zazez_event *e, int32_t reschedule) {
  if (e == nullptr) return -16;
  if (e->signalled != 0) return 0;
  if ((e->flags & ZAZEZ_EVENT_AUTOCLEAR) != 0) {
    if (zazez_wait_queue_wake_one(&e->queue, reschedule, 0) == 0) e->signalled = 1;
  } else {
    e->signalled = 1;
    zazez_wait_queue_wake_all(&e->queue, reschedule, 0);
  }
  return 0;
}

void zazez_event_unsignal(zazez_event *e) {
  if (e != nullptr) e->signalled = 0;
}

void zazez_event_destroy(zazez_event *e) {
  if (e == nullptr) return;
  zazez_wait_queue_destroy(&e->queue, 0);
  e->magic = 0;
}

int32_t sekra_sys_wait() {
  zazez_thread *me = g_current;
  if (me == nullptr) return -16;
  return zazez_event_wait(&me->own_event, -1);
}

int32_t zazez_thread_signal(zazez_thread *t, int32_t reschedule) {
  if (t == nullptr) return -16;
  return zazez_event_signal(&t->own_event, reschedule);
}

void zazez_thread_unsignal_self() {
  if (g_current != nullptr) zazez_event_unsignal(&g_current->own_event);
}

// ---------------------------------------------------------------------------
// Queries

zazez_thread *zazez_thread_current() { return g_current; }
zazez_thread *zazez_thread_idle() { return g_idle; }
zazez_thread_regs *zazez_thread_saved_regs() { return g_current != nullptr ? &g_current->regs : nullptr; }
uint64_t zazez_thread_kstack_top() { return g_current != nullptr ? g_current->kstack_top : 0; }
void zazez_thread_set_kstack_top(uint64_t top) {
  if (g_current != nullptr) g_current->kstack_top = top;
}
void zazez_thread_set_name(const char *name) {
  if (g_current == nullptr || name == nullptr) return;
  std::memset(g_current->name, 0, sizeof(g_current->name));
  std::strncpy(g_current->name, name, ZAZEZ_THREAD_NAME_LEN - 1);
}
namespace {
// The name reported while no thread runs (before boot; set by tests of the
// name-keyed services).
const char *g_name_without_thread = "";
}  // namespace

const char *sekra_get_current_app_name() {
  return g_current != nullptr ? g_current->name : g_name_without_thread;
}
void sekra_set_current_app_name(const char *name) { g_name_without_thread = name == nullptr ? "" : name; }

int32_t sekra_copy_current_app_name(char *buf, uint32_t len) {
  if (buf == nullptr || len == 0) return -16;
  const char *name = sekra_get_current_app_name();
  if (name == nullptr) return -16;
  const size_t n = strnlen(name, ZAZEZ_THREAD_NAME_LEN);
  // The terminator counts: a name of 3 characters needs len 4, and a shorter buffer is left
  // unwritten.
  if (n + 1 > len) return -17;
  std::memcpy(buf, name, n);
  buf[n] = 0;
  return 0;
}

int32_t sekra_get_current_app_id(sekra_buf_desc *desc) {
  if (desc == nullptr || g_current == nullptr) return -1;
  desc->ptr = g_current->app_id;
  desc->len = 8;
  return 0;
}

zazez_thread *sekra_thread_by_app_key(int32_t key) {
  for (zazez_thread *t = g_list; t != nullptr; t = t->list_next) {
    // Key 0 is refused as a match because threads without an app, such as the workers, carry it.
    if (t->app_key == key && key != 0) return t;
  }
  return nullptr;
}

int32_t sekra_app_key_by_name(const char *name) {
  if (name == nullptr) return 0;
  for (zazez_thread *t = g_list; t != nullptr; t = t->list_next) {
    if (std::strncmp(t->name, name, ZAZEZ_THREAD_NAME_LEN) == 0) return t->app_key;
  }
  return 0;
}

int32_t sekra_app_id_is_free(const uint8_t id[8]) {
  for (zazez_thread *t = g_list; t != nullptr; t = t->list_next) {
    if (t->app_ctx != nullptr && std::memcmp(t->app_id, id, 8) == 0) return 0;
  }
  return 1;
}

// Compares addresses without reading t, so a stale pointer may be passed in; an address that was
// reused passes the test.
int32_t zazez_thread_is_valid(const zazez_thread *t) {
  for (zazez_thread *x = g_list; x != nullptr; x = x->list_next) {
    if (x == t) return 1;
  }
  return 0;
}

uint32_t zazez_thread_lock_count() { return g_lock_count; }
zazez_thread *zazez_thread_list_first() { return g_list; }

uint32_t zazez_thread_fp_state_of(const zazez_thread *t) {
  if (t == nullptr || t->fp == nullptr) return 0;
  return t->fp->live != 0 ? 1 : 2;
}

// On first use this allocates and clears a save area; later calls reload the registers only if a
// switch has stored them away. Returns 0 without a current thread or memory.
int32_t zazez_fp_enable() {
  zazez_thread *me = g_current;
  if (me == nullptr) return 0;
  if (me->fp == nullptr) {
    void *block = zazez_malloc(sizeof(zazez_thread_fp_state) + 15);
    if (block == nullptr) return 0;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t{15};
    me->fp = reinterpret_cast<zazez_thread_fp_state *>(at);
    std::memset(static_cast<void *>(me->fp), 0, sizeof(zazez_thread_fp_state));
    me->fp_block = block;
  } else if (me->fp->live == 0) {
    zazez_port_fp_regs_restore(me->fp->area);
  }
  me->fp->live = 1;
  zazez_thread_set_cur_fp(zazez_cur_cpu_num(), me->fp);
  return 1;
}

void sekra_record_svc_status(uint64_t spsr) { g_last_svc_status = spsr; }

namespace {
uint64_t g_ns_int_mask = 0;  // A, I and F bits of the normal world at its last app call
}  // namespace

void sekra_record_ns_int_mask() { g_ns_int_mask = zazez_get_caller_irq_mask() & 0x1C0; }
uint64_t sekra_ns_int_mask() { return g_ns_int_mask; }

// ---------------------------------------------------------------------------
// Boot steps

void zazez_threads_init() {
  for (ready_queue &q : g_ready) q = {};
  g_ready_bits = 0;
  g_list = nullptr;
  g_lock_count = 0;
  zazez_thread_reset(&g_boot_thread, "bootstrap");
  zazez_event_init(&g_boot_thread.own_event, 0, ZAZEZ_EVENT_AUTOCLEAR);
  g_boot_thread.priority = ZAZEZ_PRIO_APP;
  g_boot_thread.state = ZAZEZ_THREAD_RUNNING;
  g_boot_thread.kernel_mode = 1;
  g_boot_thread.service = 1;
  g_boot_thread.saved_lock_count = 1;
  g_boot_thread.wait_reason = ZAZEZ_WAIT_REASON_NONE;
  g_boot_thread.regs.kctx = nullptr;  // the CPU's own stack
  list_link(&g_boot_thread);
  g_current = &g_boot_thread;
  g_idle = nullptr;
}

void zazez_smc_workers_init() {
  for (uint32_t i = 0; i < ZAZEZ_SMC_WORKERS; ++i) {
    zazez_smc_worker &w = g_workers[i];
    w.busy = 0;
    w.result = 0;
    zazez_thread *t = zazez_thread_create(kWorkers[i].name, worker_loop, &w, ZAZEZ_PRIO_WORKER, &w.thread,
                                          reinterpret_cast<uintptr_t>(kWorkers[i].stack), kWorkers[i].size, 0,
                                          0, 1, 1, nullptr);
    if (t == nullptr || zazez_thread_resume(t) != 0) zazez_err_fatal(11);
  }
}

void zazez_thread_become_idle() {
  zazez_thread *me = g_current;
  if (me == nullptr) return;
  zazez_thread_set_name("idle");
  // The priority can change here because a running thread stands in no queue; the yield then files
  // it under the idle priority. g_idle is set first, as the yield may return much later.
  me->priority = ZAZEZ_PRIO_IDLE;
  g_idle = me;
  zazez_thread_yield();
}

zazez_smc_worker *zazez_smc_worker_at(uint32_t i) { return i < ZAZEZ_SMC_WORKERS ? &g_workers[i] : nullptr; }

// ---------------------------------------------------------------------------
// Running a secure monitor call on a worker

int32_t zazez_smc_run_on_thread(zazez_smc_routine_fn routine, void *a, void *b, uint32_t n, uint32_t id) {
  if (g_current == nullptr) {
    // Before the thread system exists (never after boot): run in place, one
    // call at a time.
    static uint32_t in_place = 0;
    uint32_t expected = 0;
    if (!__atomic_compare_exchange_n(&in_place, &expected, 1u, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      return -12;
    }
    const int32_t rc = routine(a, b, n);
    __atomic_store_n(&in_place, 0u, __ATOMIC_RELEASE);
    return rc;
  }
  uint32_t busy = 0;
  for (const zazez_smc_worker &w : g_workers) busy += w.busy != 0 ? 1 : 0;
  if (busy != 0 && !is_answer_call(id)) {
    // A second call needs two idle workers, so with three workers one may be busy but not two.
    // Bits 24 to 29 of the id must also be at most 0x31: 0x02000302 gives 0x02 and passes,
    // 0x32000100 gives 0x32 and does not.
    bool allowed = ZAZEZ_SMC_WORKERS - busy >= 2 && ((id >> 24) & 0x3F) <= 0x31;
    if (allowed) {
      const zazez_thread *waiter = sekra_listener_waiter(sekra_listener_busy_id());
      for (const zazez_smc_worker &w : g_workers) {
        // While one of the workers is the thread waiting for the busy listener, only answer calls
        // get in.
        if (waiter != nullptr && waiter == &w.thread) allowed = false;
      }
    }
    if (!allowed) {
      zazez_log(3, "(%x %lx)", 0x070000A8u, static_cast<unsigned long>(id));
      return -12;
    }
  }
  for (zazez_smc_worker &w : g_workers) {
    if (w.busy != 0) continue;
    // Filled in before the signal, because the worker may run and finish inside it.
    w.routine = routine;
    w.a = a;
    w.b = b;
    w.n = n;
    // The worker becomes busy as soon as it runs; until then, and should it
    // not run at once, the call is counted as its own.
    w.busy = 1;
    w.result = 0;
    zazez_thread_signal(&w.thread, 1);
    return w.result;
  }
  return -1;
}
