/*
 * Carries object calls between kernel code, app threads and the normal world, with buffers and
 * object references as arguments. Each app has a table whose slots name kernel objects, while an
 * app's own objects appear to the kernel as counted sekra_object_ref wrappers. A kernel call on a
 * wrapper queues a request and blocks; the app thread fetches it through the serve operation of
 * its self object, works on a copy in its arena, and hands back the results by asking for the next
 * one. Calls in the other direction enter through sekra_sys_object_invoke, and the normal world
 * uses a separate built-in table.
 */
#include "secure/kernel/core/object.h"

#include <cstring>

#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/metadata.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/core/syscall.h"
#include "secure/kernel/core/thread.h"
#include "secure/kernel/port/port.h"

// Addresses an app names are machine addresses; the kernel reaches them
// through the port's view of memory, and hands kernel objects its own
// pointers.
namespace {

constexpr uint32_t kMaxArgs = 12;

struct pending_request;

// The wrapper does not hold the table. When the app shuts down, table is set to null and the
// wrapper lives on until its holders release it, answering calls with -90.
struct sekra_object_ref {
  int32_t refs;
  sekra_object_table *table;
  uint64_t routine, ctx;
  sekra_object_ref *next, *prev;  // the table's reference list
  int32_t needs_app;
};

}  // namespace

// A filled slot owns one reference to its kernel object, however high slot_refs goes: slot_refs
// counts the app's holds, and only when it reaches zero is that single reference released. The
// request whose data sits in the frame is current; the others wait in the queue.
struct sekra_object_table {
  int32_t refs;
  uint32_t nslots;
  sekra_object *slots;
  int32_t *slot_refs;
  zazez_thread *check_thread;
  uint64_t own_routine;
  uint64_t thread_entry;
  uint32_t ptr_width;
  zazez_thread *thread;
  pending_request *queue_first, *queue_last;
  sekra_object_ref *ref_list;
  uint8_t closing;
  uint8_t serving;
  uint32_t serving_counts;
  pending_request *current;
  uint64_t frame;
  uint64_t arena_base, arena_size, arena_next, arena_left;
  int32_t self_slot;
  int32_t in_slots[kMaxArgs];  // slots the kernel filled for the current request's input objects
  uint32_t n_in_slots;
};

namespace {

// Lives on the stack of the thread blocked in sekra_object_ref_invoke, so it may only be touched
// until that thread has been woken.
struct pending_request {
  zazez_thread *waiter;
  sekra_object_ref *target;
  uint32_t op;
  sekra_arg *args;
  uint32_t counts;
  int32_t result;
  int32_t status;
  uint8_t done;
  uint8_t is_release;
  pending_request *next;
};

// App addresses reach memory through the translation tables.
uint8_t *mem(uint64_t addr, uint64_t len) { return static_cast<uint8_t *>(zazez_port_virt_ptr(addr, len)); }

// The call frame shared with the app thread, in the app's pointer width
// (8 for 64-bit apps, 4 for 32-bit apps): u32 operation, u32 counts, i32
// status, u32 hold, then pointer-width words: the self entry (2), the target
// entry (2) and 12 argument entries (2 each): 240 or 128 bytes.
constexpr uint32_t kFrameHead = 16;
// Argument i starts at byte 16 + (4 + 2 * i) * width, so argument 1 is at byte 64 for a 64-bit app
// and at byte 40 for a 32-bit app.
constexpr uint32_t kSelfWord = 0, kTargetWord = 2, kArgWord = 4;
constexpr uint32_t kFrameWords = kArgWord + 2 * kMaxArgs;
constexpr uint32_t frame_size(uint32_t width) { return kFrameHead + kFrameWords * width; }
static_assert(frame_size(8) == 240 && frame_size(4) == 128, "call frames of 240 and 128 bytes");

// Entries of pointer width: a 32-bit app's words are its low halves.
uint64_t get_word(const uint8_t *p, uint32_t width) {
  // Copying with memcpy lets the word sit at an address that is not aligned.
  if (width == 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void put_word(uint8_t *p, uint32_t width, uint64_t v) {
  if (width == 8) {
    std::memcpy(p, &v, 8);
  } else {
    const auto v32 = static_cast<uint32_t>(v);
    std::memcpy(p, &v32, 4);
  }
}

struct call_frame {
  uint8_t *p;
  uint32_t width;
  uint32_t op() const { return static_cast<uint32_t>(get_word(p, 4)); }
  int32_t status() const { return static_cast<int32_t>(get_word(p + 8, 4)); }
  void set_head(uint32_t op, uint32_t counts, int32_t status) const {
    put_word(p, 4, op);
    put_word(p + 4, 4, counts);
    put_word(p + 8, 4, static_cast<uint32_t>(status));
  }
  void set_status(int32_t status) const { put_word(p + 8, 4, static_cast<uint32_t>(status)); }
  uint64_t word(uint32_t i) const { return get_word(p + kFrameHead + i * width, width); }
  void set_word(uint32_t i, uint64_t v) const { put_word(p + kFrameHead + i * width, width, v); }
  uint64_t arg(uint32_t i, uint32_t half) const { return word(kArgWord + 2 * i + half); }
  void set_arg(uint32_t i, uint64_t a, uint64_t b) const {
    set_word(kArgWord + 2 * i, a);
    set_word(kArgWord + 2 * i + 1, b);
  }
  void clear_args() const { std::memset(p + kFrameHead + kArgWord * width, 0, 2 * kMaxArgs * width); }
};

// The pointer is looked up anew on each use from the app address kept in the table.
call_frame frame_of(sekra_object_table *t) {
  return {mem(t->frame, frame_size(t->ptr_width)), t->ptr_width};
}

// Hands out arena space in steps of 8 bytes, so 5 bytes use 8. There is no free for a single
// piece; arena_reset drops them all. Returns 0 when the space runs out, while a length of 0 uses
// nothing.
uint64_t arena_alloc(sekra_object_table *t, uint64_t len) {
  const uint64_t need = (len + 7) & ~uint64_t{7};
  if (need > t->arena_left) return 0;
  const uint64_t at = t->arena_next;
  t->arena_next += need;
  t->arena_left -= need;
  return at;
}

void arena_reset(sekra_object_table *t) {
  // The call frame stays at the arena's start.
  t->arena_next = t->arena_base + frame_size(t->ptr_width);
  t->arena_left = t->arena_size - frame_size(t->ptr_width);
}

int32_t sekra_object_table_self_invoke(void *ctx, uint32_t op, sekra_arg *args, uint32_t counts);
int32_t sekra_object_ref_invoke(void *ctx, uint32_t op, sekra_arg *args, uint32_t counts);

// Turns a kernel object into the two words an app sees. A null object becomes two zeros, and a
// wrapper of this same app turns back into the app's own words without using a slot. Anything else
// takes the first empty slot with its own reference, so the caller keeps the one it had, and
// exporting an object twice fills two slots.
int32_t sekra_object_export(sekra_object_table *t, sekra_object o, uint64_t *routine, uint64_t *value) {
  if (o.invoke == nullptr) {
    *routine = 0;
    *value = 0;
    return 0;
  }
  if (o.invoke == sekra_object_ref_invoke && static_cast<sekra_object_ref *>(o.ctx)->table == t) {
    auto *r = static_cast<sekra_object_ref *>(o.ctx);
    *routine = r->routine;
    *value = r->ctx;
    return 0;
  }
  for (uint32_t i = 0; i < t->nslots; ++i) {
    if (t->slots[i].invoke != nullptr) continue;
    sekra_object_retain(o);
    t->slots[i] = o;
    t->slot_refs[i] = 1;
    *routine = t->own_routine;
    *value = i;
    return 0;
  }
  return -93;
}

// App entry to a kernel object (retained for the caller).
int32_t sekra_object_import(sekra_object_table *t, uint64_t routine, uint64_t value, sekra_object *out) {
  *out = {};
  if (routine == 0) return 0;
  // The table's own routine value marks the second word as a slot number. Any other routine
  // belongs to an object inside the app and gets a new wrapper.
  if (routine == t->own_routine) {
    if (value >= t->nslots || t->slots[value].invoke == nullptr) return -92;
    *out = t->slots[value];
    sekra_object_retain(*out);
    return 0;
  }
  *out = sekra_object_ref_create(t, routine, value, 0);
  return out->invoke == nullptr ? -97 : 0;
}

void table_destroy(sekra_object_table *t) {
  for (uint32_t i = 0; i < t->nslots; ++i) {
    if (t->slots[i].invoke != nullptr) {
      sekra_object o = t->slots[i];
      // Emptied before the release, so that code reached through the release finds no stale object
      // in the slot.
      t->slots[i] = {};
      sekra_object_release(o);
    }
  }
  if (t->thread != nullptr) {
    if (t->thread == zazez_thread_current()) {
      // The app's own last release (its serve call ending): the thread is
      // freed once it has ended.
      t->thread->reap = 1;
    } else {
      zazez_thread_free(t->thread);
      zazez_free(t->thread);
    }
  }
  zazez_free(t->slots);
  zazez_free(t->slot_refs);
  zazez_free(t);
}

// done is set before the signal because the waiter loops on it. Once signalled, the waiter may
// return and its stack frame with r disappears, so r must not be used after this call.
void complete(sekra_object_table *t, pending_request *r) {
  r->done = 1;
  if (r->waiter != nullptr) zazez_thread_signal(r->waiter, 0);
  (void)t;
}

// Copies the current request's results back and wakes its caller.
void finish_current(sekra_object_table *t) {
  pending_request *r = t->current;
  if (r == nullptr) return;
  // Cleared first, so that a second call, such as a serve after a shutdown, finds nothing to
  // finish.
  t->current = nullptr;
  for (uint32_t i = 0; i < t->n_in_slots; ++i) {
    const int32_t s = t->in_slots[i];
    // Takes back the hold that marshal gave the app for the length of the request. If the app
    // retained the object, the count drops from 2 to 1 and the slot stays. The slot is checked
    // again because the app may have released it already.
    if (s >= 0 && static_cast<uint32_t>(s) < t->nslots && t->slots[s].invoke != nullptr && --t->slot_refs[s] <= 0) {
      sekra_object o = t->slots[s];
      t->slots[s] = {};
      sekra_object_release(o);
    }
  }
  t->n_in_slots = 0;
  const call_frame f = frame_of(t);
  r->status = f.status();
  if (r->status == 0 && r->args != nullptr) {
    const uint32_t bi = sekra_counts_bi(r->counts), bo = sekra_counts_bo(r->counts);
    const uint32_t oi = sekra_counts_oi(r->counts), oo = sekra_counts_oo(r->counts);
    // The app may point at any of its memory, so the source is checked against the app thread's
    // read rights. The length is cut to the caller's room: 300 bytes offered for a 256-byte buffer
    // copy 256, and the caller reads the copied length from b.
    for (uint32_t k = 0; k < bo; ++k) {
      const uint32_t i = bi + k;
      const uint64_t src = f.arg(i, 0);
      const uint64_t got = f.arg(i, 1);
      const uint64_t n = got < r->args[i].b ? got : r->args[i].b;
      const uint8_t *s = mem(src, n);
      if (n != 0 && (s == nullptr || sekra_check_user_buffer(src, n, t->thread, SEKRA_ACCESS_R, 1) != 0)) {
        r->status = 161;
        break;
      }
      if (n != 0) std::memcpy(reinterpret_cast<void *>(r->args[i].a), s, n);
      r->args[i].b = n;
    }
    // Import returns a retained object, and that reference passes to the caller. If one entry
    // fails, the ones already imported are released, so the caller owns nothing when the status is
    // not 0. Status 159 stands for a wrapper that could not be allocated, 160 for any other import
    // error.
    for (uint32_t k = 0; k < oo && r->status == 0; ++k) {
      const uint32_t i = bi + bo + oi + k;
      sekra_object o;
      const int32_t rc = sekra_object_import(t, f.arg(i, 0), f.arg(i, 1), &o);
      if (rc != 0) {
        r->status = rc == -97 ? 159 : 160;
        for (uint32_t j = 0; j < k; ++j) {
          sekra_object prev{reinterpret_cast<sekra_invoke_fn>(r->args[bi + bo + oi + j].a),
                            reinterpret_cast<void *>(r->args[bi + bo + oi + j].b)};
          sekra_object_release(prev);
        }
        break;
      }
      r->args[i].a = reinterpret_cast<uintptr_t>(o.invoke);
      r->args[i].b = reinterpret_cast<uintptr_t>(o.ctx);
    }
  }
  complete(t, r);
}

// Puts a request into the call frame; false when it completed at once.
bool marshal(sekra_object_table *t, pending_request *r) {
  const call_frame f = frame_of(t);
  f.set_head(r->op & 0xFFFF, r->counts, 0);
  f.set_word(kTargetWord, r->target != nullptr ? r->target->routine : 0);
  f.set_word(kTargetWord + 1, r->target != nullptr ? r->target->ctx : 0);
  // Drops the copies of the previous request, whose results finish_current has already taken.
  arena_reset(t);
  f.clear_args();
  const uint32_t total = sekra_counts_total(r->counts);
  if (total > kMaxArgs) {
    r->status = -95;
    return false;
  }
  if (total > 0 && r->args == nullptr) {
    r->status = -92;
    return false;
  }
  const uint32_t bi = sekra_counts_bi(r->counts), bo = sekra_counts_bo(r->counts);
  const uint32_t oi = sekra_counts_oi(r->counts);
  // Input buffers are copied into the arena. Output buffers only get space of the caller's size
  // there, and their data travels back in finish_current.
  for (uint32_t i = 0; i < bi + bo; ++i) {
    const uint64_t len = r->args[i].b;
    const uint64_t at = arena_alloc(t, len);
    // A length of 0 is legal and needs no space, so 0 only counts as a failure when bytes were
    // asked for.
    if (at == 0 && len != 0) {
      r->status = -95;
      return false;
    }
    if (i < bi && len != 0) std::memcpy(mem(at, len), reinterpret_cast<const void *>(r->args[i].a), len);
    f.set_arg(i, at, len);
  }
  t->n_in_slots = 0;
  for (uint32_t k = 0; k < oi; ++k) {
    const uint32_t i = bi + bo + k;
    sekra_object o{reinterpret_cast<sekra_invoke_fn>(r->args[i].a), reinterpret_cast<void *>(r->args[i].b)};
    uint64_t routine = 0, value = 0;
    if (sekra_object_export(t, o, &routine, &value) != 0) {
      r->status = -96;
      return false;
    }
    // Records only slots filled for this request. An app's own object comes back with its own
    // routine and has no slot to give up.
    if (routine == t->own_routine && o.invoke != nullptr) t->in_slots[t->n_in_slots++] = static_cast<int32_t>(value);
    f.set_arg(i, routine, value);
  }
  return true;
}

// The serve step: the app finished its request and asks for the next.
int32_t sekra_object_table_serve(sekra_object_table *t) {
  // Asking for the next request is what tells the kernel that the previous one is done.
  finish_current(t);
  for (;;) {
    pending_request *r = t->queue_first;
    if (r == nullptr) {
      if (t->closing != 0) return -91;
      if (zazez_event_wait(&t->thread->own_event, -1) < 0) return -91;
      continue;
    }
    // Unlinked before it is worked on; the tail pointer has to go with the last entry, or the next
    // caller would append to a request that no longer exists.
    t->queue_first = r->next;
    if (t->queue_first == nullptr) t->queue_last = nullptr;
    if (r->is_release != 0) {
      complete(t, r);
      continue;
    }
    // A request that does not fit is answered with the status marshal stored, and the app never
    // sees it.
    if (!marshal(t, r)) {
      complete(t, r);
      continue;
    }
    // The app returns from its call with the frame filled; current stays set until it comes back.
    t->current = r;
    return 0;
  }
}

// The self object sits in a slot like any other, so the app reaches serve through an ordinary
// object call with operation 0. Retain and release act on the table's own count, which keeps the
// table alive while a serve call sleeps.
int32_t sekra_object_table_self_invoke(void *ctx, uint32_t op, sekra_arg *, uint32_t) {
  auto *t = static_cast<sekra_object_table *>(ctx);
  switch (op & 0xFFFF) {
    case 0:
      return sekra_object_table_serve(t);
    case SEKRA_OP_RETAIN:
      ++t->refs;
      return 0;
    case SEKRA_OP_RELEASE:
      sekra_object_table_release(t);
      return 0;
    default:
      return 2;
  }
}

void ref_free(sekra_object_ref *r) {
  // After a shutdown the list is already taken apart and table is null, so there is nothing to
  // unlink.
  if (r->table != nullptr) {
    if (r->prev != nullptr) r->prev->next = r->next;
    if (r->next != nullptr) r->next->prev = r->prev;
    if (r->table->ref_list == r) r->table->ref_list = r->next;
  }
  zazez_free(r);
}

// Runs on the calling thread. Retain and release are settled here without waking the app, and
// other operations with bit 15 set are refused; the rest are queued for the app thread.
int32_t sekra_object_ref_invoke(void *ctx, uint32_t op, sekra_arg *args, uint32_t counts) {
  auto *r = static_cast<sekra_object_ref *>(ctx);
  const uint32_t o = op & 0xFFFF;
  if (o == SEKRA_OP_RETAIN) {
    ++r->refs;
    return 0;
  }
  if (o == SEKRA_OP_RELEASE) {
    if (--r->refs <= 0) ref_free(r);
    return 0;
  }
  if ((o & 0x8000) != 0) return -98;
  sekra_object_table *t = r->table;
  if (t == nullptr || t->closing != 0) return -90;
  if (t->thread == nullptr) return -96;
  pending_request req{};
  req.waiter = zazez_thread_current();
  req.target = r;
  req.op = op;
  req.args = args;
  req.counts = counts;
  // Appended at the tail, so callers are served in the order they arrived.
  if (t->queue_last != nullptr) {
    t->queue_last->next = &req;
  } else {
    t->queue_first = &req;
  }
  t->queue_last = &req;
  zazez_thread_signal(t->thread, 1);
  // The app may complete the request before this thread waits (it runs
  // first once signalled): the completion then leaves the own event
  // signalled, which is cleared here so that it wakes nothing later.
  while (req.done == 0) {
    if (zazez_event_wait(&req.waiter->own_event, -1) < 0) return -91;
  }
  // Needed when the loop above never waited, as the existing signal would otherwise end some
  // later, unrelated wait at once.
  zazez_thread_unsignal_self();
  return req.status;
}

}  // namespace

int32_t sekra_object_invoke(sekra_object o, uint32_t op, sekra_arg *args, uint32_t counts) {
  if (o.invoke == nullptr) return -92;
  return o.invoke(o.ctx, op, args, counts);
}

void sekra_object_retain(sekra_object o) {
  if (o.invoke != nullptr) o.invoke(o.ctx, SEKRA_OP_RETAIN, nullptr, 0);
}

void sekra_object_release(sekra_object o) {
  if (o.invoke != nullptr) o.invoke(o.ctx, SEKRA_OP_RELEASE, nullptr, 0);
}

// The caller owns the first reference. The wrapper goes to the head of the table's list, which is
// how shutdown finds and detaches it. An empty object means that no memory was left.
sekra_object sekra_object_ref_create(sekra_object_table *t, uint64_t routine, uint64_t ctx, int32_t needs_app) {
  auto *r = static_cast<sekra_object_ref *>(zazez_malloc(sizeof(sekra_object_ref)));
  if (r == nullptr) return {};
  std::memset(r, 0, sizeof(*r));
  r->refs = 1;
  r->table = t;
  r->routine = routine;
  r->ctx = ctx;
  r->needs_app = needs_app;
  r->next = t->ref_list;
  if (t->ref_list != nullptr) t->ref_list->prev = r;
  t->ref_list = r;
  return {sekra_object_ref_invoke, r};
}

sekra_object_table *sekra_object_table_create(uint32_t slots, uint64_t own_routine, uint64_t thread_entry,
                                              uint32_t ptr_width) {
  if (slots == 0 || slots > 4096 || (ptr_width != 4 && ptr_width != 8)) return nullptr;
  auto *t = static_cast<sekra_object_table *>(zazez_malloc(sizeof(sekra_object_table)));
  if (t == nullptr) return nullptr;
  std::memset(t, 0, sizeof(*t));
  t->slots = static_cast<sekra_object *>(zazez_malloc(sizeof(sekra_object) * slots));
  t->slot_refs = static_cast<int32_t *>(zazez_malloc(sizeof(int32_t) * slots));
  if (t->slots == nullptr || t->slot_refs == nullptr) {
    zazez_free(t->slots);
    zazez_free(t->slot_refs);
    zazez_free(t);
    return nullptr;
  }
  // A null invoke is what marks a slot as empty, so the array must start out zeroed.
  std::memset(t->slots, 0, sizeof(sekra_object) * slots);
  std::memset(t->slot_refs, 0, sizeof(int32_t) * slots);
  // This first reference belongs to the creator, who gives it up through
  // sekra_object_table_release.
  t->refs = 1;
  t->nslots = slots;
  t->own_routine = own_routine;
  t->thread_entry = thread_entry;
  t->ptr_width = ptr_width;
  t->self_slot = -1;
  return t;
}

// Can succeed once per table. It places the call frame at the start of the arena, exports the self
// object and starts the app thread with the frame's address as its argument; 0 means success and 1
// failure.
int32_t sekra_object_table_attach_thread(sekra_object_table *t, uint64_t arena, uint64_t arena_size,
                                         zazez_thread *block, const sekra_thread_params &p) {
  if (t == nullptr || t->thread != nullptr || arena_size < frame_size(t->ptr_width)) return 1;
  // A 32-bit app names its arena with 32-bit words.
  if (t->ptr_width == 4 && (arena > 0xFFFFFFFFull || arena_size > 0x100000000ull - arena)) return 1;
  t->arena_base = arena;
  t->arena_size = arena_size;
  t->frame = arena;
  uint8_t *f = mem(arena, frame_size(t->ptr_width));
  if (f == nullptr) return 1;
  std::memset(f, 0, frame_size(t->ptr_width));
  arena_reset(t);
  uint64_t routine = 0, value = 0;
  // The count goes from 1 to 2 here, to 3 when export retains, and back to 2 below: one hold for
  // the creator and one for the slot.
  ++t->refs;  // the self object holds the table
  if (sekra_object_export(t, {sekra_object_table_self_invoke, t}, &routine, &value) != 0) {
    --t->refs;
    return 1;
  }
  // sekra_object_export retained once more through the self object.
  --t->refs;
  t->self_slot = static_cast<int32_t>(value);
  // These two words are how the app learns which slot to call for its next request.
  frame_of(t).set_word(kSelfWord, routine);
  frame_of(t).set_word(kSelfWord + 1, value);
  zazez_thread *th = zazez_thread_create(p.name, reinterpret_cast<zazez_thread_entry_fn>(p.entry),
                                         reinterpret_cast<void *>(t->frame), ZAZEZ_PRIO_APP, block, p.stack_base,
                                         p.stack_size, p.app_key, 0, 0, 0, p.app_id);
  if (th == nullptr) {
    // Undoes the export by hand: the slot is emptied and its hold on the table is taken off,
    // leaving the creator's.
    t->slots[value] = {};
    t->slot_refs[value] = 0;
    --t->refs;
    return 1;
  }
  // sekra_sys_object_invoke finds the caller's table through this field.
  th->app_ctx = t;
  t->thread = th;
  t->check_thread = th;
  return 0;
}

zazez_thread *sekra_object_table_thread(sekra_object_table *t) { return t != nullptr ? t->thread : nullptr; }

// Cuts the app off from its callers without freeing the table. Wrappers are detached and closing
// is set before any caller is woken, so a woken caller that tries again gets -90 instead of
// joining the queue. A second call returns 1.
int32_t sekra_object_table_shutdown(sekra_object_table *t, int32_t wake) {
  if (t == nullptr || t->thread == nullptr || t->closing != 0) return 1;
  // References others hold to this app's objects stop reaching it.
  for (sekra_object_ref *r = t->ref_list; r != nullptr;) {
    sekra_object_ref *n = r->next;
    r->table = nullptr;
    r->next = r->prev = nullptr;
    r = n;
  }
  t->ref_list = nullptr;
  t->closing = 1;
  if (wake != 0) zazez_thread_signal(t->thread, 0);
  // The status is written into the frame before finish_current reads it, so the interrupted caller
  // gets -90 and no half-made results are copied.
  if (t->current != nullptr) frame_of(t).set_status(-90);
  finish_current(t);
  // Requests the app never fetched end with the same status; the link is read before complete,
  // since r may be gone afterwards.
  while (pending_request *r = t->queue_first) {
    t->queue_first = r->next;
    r->status = -90;
    complete(t, r);
  }
  t->queue_last = nullptr;
  for (uint32_t i = 0; i < t->nslots; ++i) {
    if (t->slots[i].invoke == nullptr) continue;
    sekra_object o = t->slots[i];
    t->slots[i] = {};
    t->slot_refs[i] = 0;
    // Counted down directly because a normal release could destroy the table while this loop still
    // walks its slots.
    if (o.invoke == sekra_object_table_self_invoke) {
      --t->refs;  // the self object's hold on the table; the creator's remains
      continue;
    }
    sekra_object_release(o);
  }
  return 0;
}

void sekra_object_table_release(sekra_object_table *t) {
  if (t == nullptr || --t->refs > 0) return;
  table_destroy(t);
}

// SEKRA_SYSCALL_OBJECT_INVOKE: the app invokes an object it holds.
int32_t sekra_sys_object_invoke(uint64_t slot, uint64_t op64, uint64_t args_addr, uint64_t counts64,
                                uint32_t *second) {
  // Handles reference operations on the slot first, then copies the arguments in, turns app
  // addresses and objects into kernel ones, makes the call and converts the results back.
  zazez_thread *me = zazez_thread_current();
  auto *t = static_cast<sekra_object_table *>(me->app_ctx);
  const uint32_t op = static_cast<uint32_t>(op64) & 0xFFFF;
  const uint32_t counts = static_cast<uint32_t>(counts64);
  *second = 0;
  // Operations with bit 15 set only change the app's count for the slot; the object itself hears
  // of it when the last hold goes. Releasing an empty slot succeeds, while retaining one gives
  // -92.
  if ((op & 0x8000) != 0) {
    if (slot >= t->nslots || t->slots[slot].invoke == nullptr) return op == SEKRA_OP_RELEASE ? 0 : -92;
    if (op == SEKRA_OP_RETAIN) {
      ++t->slot_refs[slot];
      return 0;
    }
    if (op == SEKRA_OP_RELEASE) {
      if (--t->slot_refs[slot] <= 0) {
        sekra_object o = t->slots[slot];
        t->slots[slot] = {};
        t->slot_refs[slot] = 0;
        sekra_object_release(o);
      }
      return 0;
    }
    return -98;
  }
  const uint32_t total = sekra_counts_total(counts);
  // At most 12 arguments fit in the local arrays and in a call frame.
  if (total >= 13) return -94;
  if (slot >= t->nslots || t->slots[slot].invoke == nullptr) return -92;
  sekra_object target = t->slots[slot];
  // Held for the whole call, because the slot can be emptied while the target runs.
  sekra_object_retain(target);
  sekra_arg args[kMaxArgs] = {};
  // Entries of two pointer-width words.
  const uint32_t width = t->ptr_width;
  // Three arguments take 48 bytes for a 64-bit app and 24 for a 32-bit one.
  const uint64_t arr_len = uint64_t{total} * 2 * width;
  if (total > 0) {
    // Write access is required as well, since lengths and output objects are stored back into the
    // same array.
    if (sekra_check_user_buffer(args_addr, arr_len, me, SEKRA_ACCESS_RW, 3) != 0) {
      zazez_log(3, "(%x %lx %lx %lx %lx)", 0x04000064u, static_cast<unsigned long>(static_cast<int64_t>(-243)),
                static_cast<unsigned long>(args_addr), static_cast<unsigned long>(arr_len), 6ul);
      sekra_object_release(target);
      return 1;
    }
    const uint8_t *src = mem(args_addr, arr_len);
    for (uint32_t i = 0; i < total; ++i) {
      args[i].a = get_word(src + 2 * i * width, width);
      args[i].b = get_word(src + (2 * i + 1) * width, width);
    }
  }
  const uint32_t bi = sekra_counts_bi(counts), bo = sekra_counts_bo(counts);
  const uint32_t oi = sekra_counts_oi(counts), oo = sekra_counts_oo(counts);
  uint64_t app_addr[kMaxArgs] = {};
  // Each buffer is checked for the access its direction needs, and then its app address is
  // replaced by a kernel pointer. Empty buffers are passed as a null pointer.
  for (uint32_t i = 0; i < bi + bo; ++i) {
    const uint32_t access = i < bi ? SEKRA_ACCESS_R : SEKRA_ACCESS_RW;
    if (sekra_check_user_buffer(args[i].a, args[i].b, me, access, 3) != 0) {
      zazez_log(3, "(%x %lx %lx %lx %lx)", 0x04000064u, static_cast<unsigned long>(static_cast<int64_t>(-243)),
                static_cast<unsigned long>(args[i].a), static_cast<unsigned long>(args[i].b),
                static_cast<unsigned long>(access));
      sekra_object_release(target);
      return 1;
    }
    app_addr[i] = args[i].a;
    args[i].a = args[i].b != 0 ? reinterpret_cast<uintptr_t>(mem(args[i].a, args[i].b)) : 0;
  }
  sekra_object in_objs[kMaxArgs] = {};
  for (uint32_t k = 0; k < oi; ++k) {
    const uint32_t i = bi + bo + k;
    // Every successful import holds a reference, so a failure has to release the earlier ones and
    // the target before returning.
    const int32_t rc = sekra_object_import(t, args[i].a, args[i].b, &in_objs[k]);
    if (rc != 0) {
      for (uint32_t j = 0; j < k; ++j) sekra_object_release(in_objs[j]);
      sekra_object_release(target);
      return rc;
    }
    args[i].a = reinterpret_cast<uintptr_t>(in_objs[k].invoke);
    args[i].b = reinterpret_cast<uintptr_t>(in_objs[k].ctx);
  }
  int32_t rc = target.invoke(target.ctx, op | SEKRA_OP_FROM_APP, args, counts);
  if (rc == 0 && total > 0) {
    uint8_t *out = mem(args_addr, arr_len);
    // Only the length word is stored back; the data was written directly into the app's buffer.
    // With one input buffer, the first output length of a 64-bit app is at byte 24.
    for (uint32_t k = 0; k < bo; ++k) put_word(out + (2 * (bi + k) + 1) * width, width, args[bi + k].b);
    for (uint32_t k = 0; k < oo; ++k) {
      const uint32_t i = bi + bo + oi + k;
      sekra_object o{reinterpret_cast<sekra_invoke_fn>(args[i].a), reinterpret_cast<void *>(args[i].b)};
      uint64_t routine = 0, value = 0;
      const int32_t e = sekra_object_export(t, o, &routine, &value);
      // Export took its own reference for the slot, so the one the callee returned is dropped
      // whether or not a slot was found.
      sekra_object_release(o);
      if (e != 0) {
        rc = e;
        break;
      }
      put_word(out + 2 * i * width, width, routine);
      put_word(out + (2 * i + 1) * width, width, value);
    }
  }
  for (uint32_t k = 0; k < oi; ++k) {
    const sekra_object &o = in_objs[k];
    // Reports which of the app's own objects the callee kept. This call holds one reference, so a
    // count above 1 means another holder remains. Inputs 0 and 2 being kept gives the value 5. The
    // test has to come before the release below.
    if (o.invoke == sekra_object_ref_invoke && static_cast<sekra_object_ref *>(o.ctx)->table == t && static_cast<sekra_object_ref *>(o.ctx)->refs > 1) {
      *second |= 1u << k;
    }
    sekra_object_release(o);
  }
  // Comes last because the target may be the self object, whose final release destroys t; t is not
  // used after this.
  sekra_object_release(target);
  (void)app_addr;
  return rc;
}

// ---------------------------------------------------------------------------
// The built-in service table: the normal world's way into secure objects

namespace {

constexpr uint32_t kBuiltinSlots = 20;
const char kBuiltinText[] =
    "o=20;u=012345678ABCDEF012345678ABCDEF;p=2,3,4,5,6,7,8,9,A,B,C,D,E,F,11,12,19,23,24,25,27,28,29,2A,2B";

// Like an app's table, each filled slot holds one object reference and refs counts the normal
// world's holds. metadata is a plain pointer that stays valid through the object in slot 0.
struct builtin_table {
  sekra_object slots[kBuiltinSlots];
  int32_t refs[kBuiltinSlots];
  uint32_t count;
  sekra_metadata *metadata;
  int32_t (*notify)(void *ctx, uint32_t value);
  void *notify_ctx;
};

builtin_table *g_builtin = nullptr;

}  // namespace

// Repeated calls succeed without doing anything. The global pointer is set last, so a failed load
// leaves no table behind.
int32_t sekra_load_builtin_metadata() {
  if (g_builtin != nullptr) return 0;
  auto *t = static_cast<builtin_table *>(zazez_malloc(sizeof(builtin_table)));
  if (t == nullptr) return -1;
  std::memset(t, 0, sizeof(*t));
  // 100 is the length of kBuiltinText without its terminator and has to change with the text.
  t->metadata = sekra_parse_metadata(kBuiltinText, 100);
  if (t->metadata == nullptr) {
    zazez_free(t);
    return -1;
  }
  t->count = kBuiltinSlots;
  t->slots[0] = sekra_metadata_get_object(t->metadata);  // holds the parse's reference
  t->refs[0] = 1;
  g_builtin = t;
  return 0;
}

// Only stores the callback; the next dispatch copies it into the metadata object.
int32_t sekra_builtin_metadata_bind(int32_t (*notify)(void *, uint32_t), void *ctx) {
  if (g_builtin == nullptr) return -1;
  g_builtin->notify = notify;
  g_builtin->notify_ctx = ctx;
  return 0;
}

void sekra_builtin_metadata_free() {
  builtin_table *t = g_builtin;
  if (t == nullptr) return;
  // The global is cleared first, so a dispatch reached through one of the releases finds no table.
  g_builtin = nullptr;
  for (uint32_t i = 0; i < t->count; ++i) {
    if (t->slots[i].invoke != nullptr) sekra_object_release(t->slots[i]);
  }
  zazez_free(t);
}

// The normal world invokes an object of the built-in table: arguments
// {slot, operation, counts, argument page}; the page holds 16-byte entries
// in argument order. Buffers are normal-world memory, objects {kind, slot}.
int32_t sekra_object_invoke_dispatch(const uint64_t *args, zazez_smc_result *res) {
  builtin_table *t = g_builtin;
  if (t == nullptr) {
    res->word[1] = static_cast<uint64_t>(int64_t{-1});
    return -1;
  }
  t->metadata->notify = t->notify;
  t->metadata->notify_ctx = t->notify_ctx;
  // Read as signed, so a slot number with the top bit set becomes negative and fails the range
  // check.
  const int64_t index = static_cast<int64_t>(args[0]);
  const uint32_t op = static_cast<uint32_t>(args[1]) & 0xFFFF;
  const uint32_t counts = static_cast<uint32_t>(args[2]);
  // Stores the code sign-extended, so -92 reaches the result word as 0xFFFFFFFFFFFFFFA4, and also
  // returns it.
  const auto finish = [&](int32_t rc) {
    res->word[1] = static_cast<uint64_t>(static_cast<int64_t>(rc));
    return rc;
  };
  const bool valid = index >= 0 && index < static_cast<int64_t>(t->count) && t->slots[index].invoke != nullptr;
  // Retain and release answer 0 even for an empty or unknown slot, unlike an ordinary call, which
  // gets -92.
  if ((op & 0x8000) != 0) {
    if (op == SEKRA_OP_RETAIN) {
      if (valid) ++t->refs[index];
      return finish(0);
    }
    if (op == SEKRA_OP_RELEASE) {
      if (valid && --t->refs[index] <= 0) {
        const sekra_object o = t->slots[index];
        t->slots[index] = {};
        t->refs[index] = 0;
        sekra_object_release(o);
      }
      return finish(0);
    }
    return finish(-98);
  }
  const uint32_t total = sekra_counts_total(counts);
  // Up to 16 arguments match the local arrays and take 256 bytes of the argument page.
  if (total >= 17) return finish(-94);
  if (!valid) return finish(-92);
  const uint64_t page = args[3];
  const uint64_t page_len = uint64_t{total} * 16;
  uint64_t *entries = nullptr;
  if (total > 0) {
    if (!zazez_is_ns_range(page, page_len)) return finish(-92);
    entries = reinterpret_cast<uint64_t *>(mem(page, page_len));
    if (entries == nullptr) return finish(-92);
  }
  const uint32_t bi = sekra_counts_bi(counts), bo = sekra_counts_bo(counts);
  const uint32_t oi = sekra_counts_oi(counts), oo = sekra_counts_oo(counts);
  sekra_arg a[16] = {};
  for (uint32_t i = 0; i < bi + bo; ++i) {
    const uint64_t addr = entries[2 * i], len = entries[2 * i + 1];
    // Buffers are the normal world's own memory, and nothing else.
    if (len != 0 && !zazez_is_ns_range(addr, len)) return finish(-92);
    a[i] = {len != 0 ? reinterpret_cast<uintptr_t>(mem(addr, len)) : 0, len};
  }
  sekra_object in[16] = {};
  for (uint32_t k = 0; k < oi; ++k) {
    const uint32_t i = bi + bo + k;
    const uint64_t kind = entries[2 * i], value = entries[2 * i + 1];
    int32_t bad = 0;
    // Kind 1 names a filled slot of this table and kind 0 passes a null object. An empty slot or
    // any other kind ends the call with -92, after the inputs already retained are released.
    if (kind == 1 && value < t->count && t->slots[value].invoke != nullptr) {
      in[k] = t->slots[value];
      sekra_object_retain(in[k]);
    } else if (kind != 0) {
      bad = -92;
    }
    if (bad != 0) {
      for (uint32_t j = 0; j < k; ++j) sekra_object_release(in[j]);
      return finish(bad);
    }
    a[i] = {reinterpret_cast<uintptr_t>(in[k].invoke), reinterpret_cast<uintptr_t>(in[k].ctx)};
  }
  const sekra_object target = t->slots[index];
  // The target keeps its own reference during the call, so losing its slot meanwhile does not free
  // it.
  sekra_object_retain(target);
  int32_t rc = target.invoke(target.ctx, op, a, counts);
  if (rc == 0) {
    for (uint32_t k = 0; k < bo; ++k) entries[2 * (bi + k) + 1] = a[bi + k].b;
    uint32_t stored[16];
    uint32_t nstored = 0;
    // The callee's reference moves straight into the slot, so no extra retain is needed here. When
    // the slots run out the loop goes on, so that each remaining object is either stored or
    // released.
    for (uint32_t k = 0; k < oo; ++k) {
      const uint32_t i = bi + bo + oi + k;
      const sekra_object o{reinterpret_cast<sekra_invoke_fn>(a[i].a), reinterpret_cast<void *>(a[i].b)};
      if (o.invoke == nullptr) continue;
      uint32_t slot = t->count;
      for (uint32_t s = 0; s < t->count; ++s) {
        if (t->slots[s].invoke == nullptr) {
          slot = s;
          break;
        }
      }
      if (slot == t->count) {
        entries[2 * i] = 0;
        sekra_object_release(o);
        rc = 163;
        continue;
      }
      t->slots[slot] = o;
      t->refs[slot] = 1;
      stored[nstored++] = slot;
      entries[2 * i] = 1;
      entries[2 * i + 1] = slot;
    }
    // Output objects are all or nothing: if one found no slot, those stored by this call are
    // removed again and their kinds set to 0, so the normal world is left with no slot from a
    // failed call.
    if (rc == 163) {
      for (uint32_t n = 0; n < nstored; ++n) {
        const sekra_object o = t->slots[stored[n]];
        t->slots[stored[n]] = {};
        t->refs[stored[n]] = 0;
        sekra_object_release(o);
      }
      for (uint32_t k = 0; k < oo; ++k) entries[2 * (bi + bo + oi + k)] = 0;
    }
  }
  for (uint32_t k = 0; k < oi; ++k) sekra_object_release(in[k]);
  sekra_object_release(target);
  // Pushes the entries written above out of the data cache, so the lengths and slots are in memory
  // when the normal world reads them.
  if (entries != nullptr) zazez_dcache_flush_region(page, page_len);
  return finish(rc);
}

int32_t sekra_smc_object_invoke_entry(const uint64_t *args, zazez_smc_result *res) {
  return sekra_object_invoke_dispatch(args, res);
}
