// Listeners: services of the rich OS that secure code asks through a
// shared normal-world buffer. A request leaves the secure world as the
// answer {1, 0xEE02, id} of the call being served; the rich OS comes back
// with the listener response, which resumes the waiting thread.
#include <cstring>

#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/core/app.h"
#include "secure/kernel/core/listener.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/core/thread.h"
#include "secure/kernel/port/port.h"

// One slot of the listener table. An empty slot is known by id kFree, not by its state. waiter and
// status belong to the exchange in progress and are cleared when it ends; buffer and length stay
// fixed from registration to deregistration.
struct sekra_listener {
  uint64_t id;
  uint64_t buffer, length;
  zazez_thread *waiter;
  int32_t status;
  uint32_t state;
};

namespace {

// All ones marks an empty slot, which is why registration refuses this value as an id.
constexpr uint64_t kFree = ~uint64_t{0};
constexpr uint32_t kListeners = 16;
// An app request moves a slot from idle to sent to answered and back to idle. The kernel path adds
// reserved in front and stays in answered until the holder releases the slot or sends again.
constexpr uint32_t kIdle = 1, kReserved = 2, kSent = 3, kAnswered = 4;

// The zeroed table is not usable yet: id 0 is not kFree and state 0 is not kIdle. init_once must
// therefore run before a slot is examined.
sekra_listener g_listeners[kListeners] = {};
bool g_init = false;

void init_once() {
  if (g_init) return;
  for (sekra_listener &l : g_listeners) l = {kFree, 0, 0, nullptr, 0, kIdle};
  g_init = true;
}

// Looking up kFree itself gives null and not the first empty slot, so callers can pass an
// unchecked id.
sekra_listener *find(uint64_t id) {
  init_once();
  for (sekra_listener &l : g_listeners) {
    if (l.id != kFree && l.id == id) return &l;
  }
  return nullptr;
}

void log3(uint32_t code) { zazez_log(3, "(%x)", code); }

// Type 1 announces a request for the listener; type 2 tells the rich OS that the thread is blocked
// because the listener is busy.
void write_answer(uint64_t type, uint64_t id) {
  zazez_smc_result *r = zazez_smc_result_ptr();
  if (r == nullptr) return;
  r->word[0] = type;
  r->word[1] = 0xEE02;
  r->word[2] = id;
}

// Waits until the listener is idle (app threads only).
void sekra_listener_wait_idle(sekra_listener *l) {
  zazez_thread *me = zazez_thread_current();
  // The state is tested again after each wake, because being resumed through
  // sekra_app_continue_blocked does not prove that the listener has become idle.
  while (l->state != kIdle) {
    write_answer(2, l->id);
    me->wait_reason = ZAZEZ_WAIT_REASON_BUSY_LISTENER;
    sekra_sys_wait();
    zazez_thread_unsignal_self();
    me->wait_reason = ZAZEZ_WAIT_REASON_NONE;
  }
}

// Runs the answering call: wakes the thread and returns the result of the
// call that was waiting, once it has finished.
int32_t resume_waiter(zazez_thread *t) {
  // Finds the finished call by comparing the workers before and after the signal. If worker 2 was
  // busy before and is idle after, its result is returned. If the woken thread blocks again, its
  // worker stays busy and 0 is returned.
  bool was_busy[ZAZEZ_SMC_WORKERS] = {};
  for (uint32_t i = 0; i < ZAZEZ_SMC_WORKERS; ++i) {
    const zazez_smc_worker *w = zazez_smc_worker_at(i);
    // The worker running this answering call is busy too and must not be taken for the one being
    // woken.
    was_busy[i] = w->busy != 0 && &w->thread != zazez_thread_current();
  }
  zazez_thread_signal(t, 1);
  for (uint32_t i = 0; i < ZAZEZ_SMC_WORKERS; ++i) {
    const zazez_smc_worker *w = zazez_smc_worker_at(i);
    if (was_busy[i] && w->busy == 0) return w->result;
  }
  return 0;
}

}  // namespace

int64_t sekra_listener_busy_id() {
  init_once();
  for (const sekra_listener &l : g_listeners) {
    if (l.id != kFree && (l.state == kReserved || l.state == kSent)) return static_cast<int64_t>(l.id);
  }
  return -1;
}

// Accepts the -1 of sekra_listener_busy_id directly. Only a sent request has a waiter to report; a
// reserved listener gives null.
zazez_thread *sekra_listener_waiter(int64_t id) {
  if (id < 0) return nullptr;
  sekra_listener *l = find(static_cast<uint64_t>(id));
  return l != nullptr && l->state == kSent ? l->waiter : nullptr;
}

int32_t sekra_smc_register_listener(uint64_t id, uint64_t buffer, uint64_t length, zazez_smc_result *) {
  init_once();
  if (length == 0) {
    log3(0x0400002B);
    return -1;
  }
  // Catches a range that wraps around: 0xFFFFFFFFFFFFF000 + 0x2000 gives 0x1000, which is below
  // the start.
  if (buffer + length < buffer) {
    log3(0x0400002C);
    return -1;
  }
  if (!zazez_is_ns_range(buffer, length)) {
    log3(0x0400002D);
    return -5;
  }
  if (id == 0xFFFF0000u || id == 0xFFFF0001u || id == kFree) {
    log3(0x0400002E);
    return -1;
  }
  // Ids must be unique, since find returns the first match and a second entry would never be
  // reached.
  if (find(id) != nullptr) {
    log3(0x0400002F);
    return -1;
  }
  for (sekra_listener &l : g_listeners) {
    if (l.id == kFree) {
      l = {id, buffer, length, nullptr, 0, kIdle};
      return 0;
    }
  }
  zazez_log(3, "(%x %lx)", 0x04000030u, static_cast<unsigned long>(id));
  return -16;
}

// Only an idle listener can go. In the other states a thread or a holder still uses the slot, and
// clearing it would lose the waiter that has to be resumed.
int32_t sekra_smc_deregister_listener(uint64_t id, zazez_smc_result *) {
  sekra_listener *l = find(id);
  if (l == nullptr || l->state != kIdle) {
    log3(0x04000031);
    return -1;
  }
  *l = {kFree, 0, 0, nullptr, 0, kIdle};
  return 0;
}

int32_t sekra_listener_response(uint64_t id, uint64_t status, uint64_t list, uint64_t list_len) {
  sekra_listener *l = find(id);
  // Only a sent request can be answered. The first response moves the slot to kAnswered, so a
  // repeated one is refused here.
  if (l == nullptr || l->state != kSent) {
    log3(0x04000036);
    return -1;
  }
  zazez_thread *w = l->waiter;
  if (w == nullptr || zazez_thread_is_valid(w) == 0) {
    log3(0x04000032);
    return -30;
  }
  (void)list;
  (void)list_len;
  // Status and state must be stored before the thread is resumed, because the waiter reads them as
  // soon as it runs.
  l->status = static_cast<int32_t>(status);
  l->state = kAnswered;
  // Bits 7 and 6 of SPSR mask IRQ and FIQ. The thread resumes with the masks of the call that came
  // back, not those of the call that started it: 0x3C5 with a recorded mask of 0x80 becomes 0x385.
  w->regs.spsr = (w->regs.spsr & ~uint64_t{0xC0}) | (sekra_ns_int_mask() & 0xC0);
  w->wait_reason = ZAZEZ_WAIT_REASON_NONE;
  return resume_waiter(w);
}

int32_t sekra_smc_listener_response(uint64_t id, uint64_t status, zazez_smc_result *) {
  // The mask has to be recorded first, since sekra_listener_response copies it into the waiter's
  // SPSR.
  sekra_record_ns_int_mask();
  return sekra_listener_response(id, status, 0, 0);
}

int32_t sekra_smc_listener_response_shmlist(uint64_t id, uint64_t status, uint64_t list, uint64_t list_len,
                                            zazez_smc_result *) {
  sekra_record_ns_int_mask();
  return sekra_listener_response(id, status, list, list_len);
}

int32_t sekra_app_continue_blocked(uint64_t key, zazez_smc_result *) {
  sekra_record_ns_int_mask();
  zazez_thread *t = sekra_thread_by_app_key(static_cast<int32_t>(key));
  if (t == nullptr) {
    log3(0x0400003A);
    return -2;
  }
  // Resumes a thread parked in sekra_listener_wait_idle. A thread that waits for an answer holds
  // the listener id as its wait reason and is resumed by the listener response instead.
  if (t->wait_reason != ZAZEZ_WAIT_REASON_BUSY_LISTENER) {
    log3(0x0400003B);
    return -2;
  }
  t->regs.spsr = (t->regs.spsr & ~uint64_t{0xC0}) | (sekra_ns_int_mask() & 0xC0);
  return resume_waiter(t);
}

// The whole exchange for an app thread (the request-service object).
int32_t sekra_listener_request(uint64_t id, const void *req, uint64_t req_len, void *rsp, uint64_t rsp_len) {
  sekra_listener *l = find(id);
  if (l == nullptr) {
    log3(0x04000027);
    return -1;
  }
  // Both lengths are checked before anything is sent, so a response that cannot fit fails without
  // bothering the rich OS.
  if (req_len > l->length) {
    zazez_log(3, "(%x %lx %lx)", 0x04000066u, static_cast<unsigned long>(req_len),
              static_cast<unsigned long>(l->length));
    return -1;
  }
  if (rsp_len > l->length) {
    zazez_log(3, "(%x %lx %lx)", 0x04000067u, static_cast<unsigned long>(rsp_len),
              static_cast<unsigned long>(l->length));
    return -1;
  }
  zazez_thread *me = zazez_thread_current();
  // Service threads must not come here: the wait below depends on the rich OS continuing an app.
  // They use sekra_listener_acquire, which refuses instead of waiting.
  if (me->service != 0) zazez_err_fatal(0);
  sekra_listener_wait_idle(l);
  if (!zazez_is_ns_range(l->buffer, req_len)) {
    log3(0x04000028);
    return -255;
  }
  l->waiter = me;
  l->state = kSent;
  me->wait_reason = static_cast<int32_t>(id);
  if (req_len != 0) std::memcpy(zazez_port_phys_ptr(l->buffer, req_len), req, req_len);
  // Writes the request out of the cache before the rich OS is asked to read it.
  zazez_dcache_flush_region(l->buffer, req_len);
  write_answer(1, id);
  sekra_sys_wait();
  zazez_thread_unsignal_self();
  me->wait_reason = ZAZEZ_WAIT_REASON_NONE;
  // The status is copied out first, because the slot is then reset and made idle for the next
  // requester.
  const int32_t status = l->status;
  l->status = 0;
  l->waiter = nullptr;
  l->state = kIdle;
  // The slot is already idle here, so a failed check costs this caller its answer but does not
  // block the listener.
  if (!zazez_is_ns_range(l->buffer, rsp_len)) {
    log3(0x04000028);
    return -255;
  }
  zazez_dcache_inval_region(l->buffer, rsp_len);
  if (rsp_len != 0) std::memcpy(rsp, zazez_port_phys_ptr(l->buffer, rsp_len), rsp_len);
  return status;
}

// ---------------------------------------------------------------------------
// Kernel path: the kernel's own requests (RPMB frames, counter and key-store
// files). The buffer is locked to the secure side while the kernel fills or
// reads it, so the rich OS cannot change a request or an answer under it.

namespace {

bool any_sent() {
  for (const sekra_listener &l : g_listeners) {
    if (l.id != kFree && l.state == kSent) return true;
  }
  return false;
}

int32_t lock_buffer(const sekra_listener *l, bool lock) {
  return zazez_protect_mem_range(l->buffer, l->length, 5, lock ? 1 : 0, 0);
}

}  // namespace

int32_t sekra_listener_acquire(uint64_t id, sekra_listener **out) {
  // The handle is cleared first, so each failure after this leaves the caller with null, which the
  // other handle functions accept.
  if (out != nullptr) *out = nullptr;
  sekra_listener *l = find(id);
  if (l == nullptr || out == nullptr) {
    log3(0x04000033);
    return -1;
  }
  zazez_thread *me = zazez_thread_current();
  if (me != nullptr && me->service == 0) {
    sekra_listener_wait_idle(l);
  } else if (any_sent() || l->state != kIdle) {
    // A service thread never waits for the rich OS to finish other work.
    log3(0x04000034);
    return -1;
  }
  // The buffer is locked before the slot is marked reserved; if locking fails, the listener simply
  // remains idle.
  if (lock_buffer(l, true) != 0) {
    log3(0x04000035);
    return -1;
  }
  l->state = kReserved;
  *out = l;
  return 0;
}

uint64_t sekra_listener_get_buffer(const sekra_listener *l) { return l != nullptr ? l->buffer : 0; }
uint64_t sekra_listener_get_buffer_len(const sekra_listener *l) { return l != nullptr ? l->length : 0; }

uint8_t *sekra_listener_buffer_ptr(const sekra_listener *l) {
  if (l == nullptr || l->length == 0) return nullptr;
  return static_cast<uint8_t *>(zazez_port_phys_ptr(l->buffer, l->length));
}

int32_t sekra_listener_send_request(sekra_listener *l, zazez_smc_result *answer) {
  if (l == nullptr) return -1;
  // Allows several requests on one handle: the previous answer is dropped and the slot returns to
  // reserved, with the buffer still locked from the last send.
  if (l->state == kAnswered) {
    l->waiter = nullptr;
    l->status = 0;
    l->state = kReserved;
  }
  if (l->state != kReserved) {
    zazez_log(3, "(%x %lx %lx)", 0x04000037u, static_cast<unsigned long>(l->id), static_cast<unsigned long>(l->state));
    return -1;
  }
  zazez_thread *me = zazez_thread_current();
  // A service thread may not send while another request is out. The listener is released on this
  // path, so the caller must acquire it again before another try.
  if (me == nullptr || (me->service != 0 && any_sent())) {
    sekra_listener_release(l);
    log3(0x04000038);
    return -1;
  }
  // The flush covers the whole buffer and comes before the unlock, so the request is in memory
  // when the rich OS gains access.
  zazez_dcache_flush_region(l->buffer, l->length);
  if (lock_buffer(l, false) != 0) {
    l->state = kIdle;
    log3(0x04000039);
    return -48;
  }
  l->waiter = me;
  l->state = kSent;
  me->wait_reason = static_cast<int32_t>(l->id);
  // The caller may name the result block that carries the request out; with null, the block of the
  // current call is used.
  if (answer != nullptr) {
    answer->word[0] = 1;
    answer->word[1] = 0xEE02;
    answer->word[2] = l->id;
  } else {
    write_answer(1, l->id);
  }
  sekra_sys_wait();
  zazez_thread_unsignal_self();
  me->wait_reason = ZAZEZ_WAIT_REASON_NONE;
  // The rich OS may have left its memory in any state: take the buffer back
  // before anything of the answer is read.
  if (lock_buffer(l, true) != 0) {
    log3(0x04000039);
    l->waiter = nullptr;
    l->status = 0;
    l->state = kIdle;
    return -48;
  }
  // Invalidated only after the buffer is locked again, so that data cached during the rich OS's
  // turn is not read as the answer.
  zazez_dcache_inval_region(l->buffer, l->length);
  // The slot stays in kAnswered with the buffer locked. The caller reads the answer and must then
  // release the handle or send again.
  return l->status;
}

// Does nothing for null or for a listener that is idle or sent, so a release after a failed send
// is harmless.
void sekra_listener_release(sekra_listener *l) {
  if (l == nullptr || (l->state != kReserved && l->state != kAnswered)) return;
  l->status = 0;
  l->state = kIdle;
  l->waiter = nullptr;
  lock_buffer(l, false);
}
