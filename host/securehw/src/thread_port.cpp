// Kernel threads and EL0 on the simulated machine.
//
// A kernel thread's context is a ucontext with a stack of its own; the CPU's
// own stack (the host thread that plays the CPU) is the null context. A
// context may stop on one CPU thread and continue on another, as a kernel
// thread does on the processor, so nothing here keeps a thread-local address
// across a switch: every per-CPU value is looked up again after it.
//
// EL0 code is host code: an executable segment of an app image holds, at
// each entry address, a 16-byte code record {"EL0CODE", routine address};
// running EL0 at an address calls that routine with the app's register
// frame. A supervisor call from the routine enters the EL1 svc vector.
#include <sys/mman.h>
#include <ucontext.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <new>

#include "cmake/sanitizers.h"
#include "hostsub/securehw.h"
#include "secure/kernel/port/port.h"

#if VENDOR_SANITIZE_ADDRESS
#include <sanitizer/common_interface_defs.h>
#define PORT_ASAN 1
#endif
#if VENDOR_SANITIZE_THREAD
#include <sanitizer/tsan_interface.h>
#define PORT_TSAN 1
#endif

struct zazez_port_context {
  ucontext_t uc;
  void *stack = nullptr;  // mapping: guard page, then the stack
  uint64_t map_size = 0;
  const void *bottom = nullptr;  // usable stack, for the address checker
  uint64_t size = 0;
  void (*entry)(void *) = nullptr;
  void *arg = nullptr;
  void *tsan_fiber = nullptr;
};

namespace {

constexpr uint64_t kGuard = 4096;
// Host code under the sanitizers needs far more stack than the device's
// 16 KB worker stacks; every context gets at least this much.
constexpr uint64_t kMinStack = 512 * 1024;

// Per CPU thread: its own stack's context and a stop in flight.
struct cpu_thread_state {
  zazez_port_context native;
  bool native_known = false;
  zazez_port_context *came_from = nullptr;  // the context that switched to us
  std::exception_ptr stop;                   // a CPU stop raised inside a context
};

// Looked up anew on every use: after a switch the caller may be another
// CPU's thread.
__attribute__((noinline)) cpu_thread_state &cpu_state() {
  static thread_local cpu_thread_state s;
  return s;
}

zazez_port_context *resolve(zazez_port_context *ctx) { return ctx != nullptr ? ctx : &cpu_state().native; }

void before_switch(zazez_port_context *from, zazez_port_context *to) {
  cpu_thread_state &s = cpu_state();
  s.came_from = from;
#if defined(PORT_TSAN)
  if (from == &s.native && s.native.tsan_fiber == nullptr) s.native.tsan_fiber = __tsan_get_current_fiber();
  __tsan_switch_to_fiber(to->tsan_fiber, 0);
#endif
#if defined(PORT_ASAN)
  __sanitizer_start_switch_fiber(nullptr, to->bottom, to->size);
#else
  (void)to;
#endif
}

// Runs first on the context that was switched to.
void after_switch() {
  cpu_thread_state &s = cpu_state();
#if defined(PORT_ASAN)
  const void *bottom = nullptr;
  size_t size = 0;
  __sanitizer_finish_switch_fiber(nullptr, &bottom, &size);
  if (s.came_from == &s.native && !s.native_known) {
    s.native.bottom = bottom;
    s.native.size = size;
    s.native_known = true;
  }
#else
  (void)s;
#endif
}

// A stop of the CPU raised inside a context: carried to the CPU's own stack
// and raised again there.
void rethrow_stop() {
  cpu_thread_state &s = cpu_state();
  if (s.stop) {
    std::exception_ptr e = s.stop;
    s.stop = nullptr;
    std::rethrow_exception(e);
  }
}

void trampoline(unsigned hi, unsigned lo) {
  auto *ctx = reinterpret_cast<zazez_port_context *>((static_cast<uintptr_t>(hi) << 32) | lo);
  after_switch();
  try {
    ctx->entry(ctx->arg);
  } catch (...) {
    cpu_state().stop = std::current_exception();
  }
  // entry returned or the CPU stopped: back to the CPU's own stack for good.
  cpu_thread_state &s = cpu_state();
  before_switch(ctx, &s.native);
  setcontext(&s.native.uc);
}

constexpr char kCodeMagic[8] = {'E', 'L', '0', 'C', 'O', 'D', 'E', 0};

// Ends an EL0 run: thrown from an EL1 entry back to zazez_port_el0_run.
struct el0_leave {};

}  // namespace

zazez_port_context *zazez_port_context_create(void (*entry)(void *), void *arg, uint64_t stack_size) {
  if (entry == nullptr) return nullptr;
  uint64_t size = stack_size < kMinStack ? kMinStack : (stack_size + 4095) & ~uint64_t{4095};
  void *map = mmap(nullptr, size + kGuard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (map == MAP_FAILED) return nullptr;
  mprotect(map, kGuard, PROT_NONE);
  auto *ctx = new (std::nothrow) zazez_port_context();
  if (ctx == nullptr) {
    munmap(map, size + kGuard);
    return nullptr;
  }
  ctx->stack = map;
  ctx->map_size = size + kGuard;
  ctx->bottom = static_cast<uint8_t *>(map) + kGuard;
  ctx->size = size;
  ctx->entry = entry;
  ctx->arg = arg;
  getcontext(&ctx->uc);
  ctx->uc.uc_stack.ss_sp = const_cast<void *>(ctx->bottom);
  ctx->uc.uc_stack.ss_size = size;
  ctx->uc.uc_link = nullptr;
  const auto p = reinterpret_cast<uintptr_t>(ctx);
  makecontext(&ctx->uc, reinterpret_cast<void (*)()>(trampoline), 2, static_cast<unsigned>(p >> 32),
              static_cast<unsigned>(p & 0xFFFFFFFFu));
#if defined(PORT_TSAN)
  ctx->tsan_fiber = __tsan_create_fiber(0);
#endif
  return ctx;
}

void zazez_port_context_destroy(zazez_port_context *ctx) {
  if (ctx == nullptr) return;
#if defined(PORT_TSAN)
  if (ctx->tsan_fiber != nullptr) __tsan_destroy_fiber(ctx->tsan_fiber);
#endif
  munmap(ctx->stack, ctx->map_size);
  delete ctx;
}

void zazez_port_context_switch(zazez_port_context *from, zazez_port_context *to) {
  zazez_port_context *f = resolve(from);
  zazez_port_context *t = resolve(to);
  if (f == t) return;
  before_switch(f, t);
  swapcontext(&f->uc, &t->uc);
  after_switch();
  if (from == nullptr) rethrow_stop();
}

// EL0 ------------------------------------------------------------------------

zazez_port_el0_routine zazez_port_el0_resolve(uint64_t pc) {
  if ((pc & 7) != 0) return nullptr;
  const auto *p = static_cast<const uint8_t *>(zazez_port_virt_ptr(pc, 16));
  if (p == nullptr || std::memcmp(p, kCodeMagic, 8) != 0) return nullptr;
  uint64_t fn = 0;
  std::memcpy(&fn, p + 8, 8);
  return reinterpret_cast<zazez_port_el0_routine>(fn);
}

namespace {

const zazez_port_el1_vectors *el1_vectors() {
  return reinterpret_cast<const zazez_port_el1_vectors *>(zazez_port_sysreg_read(ZAZEZ_SYSREG_VBAR_EL1));
}

// The calling CPU changes exception level (the exception entry and return).
void set_el(uint32_t el) {
  const uint64_t mpidr = zazez_port_read_mpidr();
  securehw::bind_thread(static_cast<uint32_t>((mpidr & 0xFF) + 4 * ((mpidr >> 8) & 0xFF)), el, true);
}

}  // namespace

void zazez_port_el0_run(zazez_port_el0_frame *frame) {
  // EL0 runs with the interrupt mask of its saved status; the kernel's own
  // comes back when the run ends.
  const uint64_t kernel_daif = zazez_port_daif_read();
  set_el(0);
  securehw::port_set_daif(frame->spsr);
  try {
    zazez_port_el0_routine routine = zazez_port_el0_resolve(frame->pc);
    if (routine != nullptr) routine(frame);
    // The code ran off its end, or there was none: an instruction abort
    // (exception class 0x20) at the program counter.
    const zazez_port_el1_vectors *v = el1_vectors();
    set_el(1);
    if (v != nullptr && v->el0_fault != nullptr) v->el0_fault(frame, uint64_t{0x20} << 26, frame->pc);
    zazez_port_halt(0xE10F);
  } catch (const el0_leave &) {
  }
  set_el(1);
  securehw::port_set_daif(kernel_daif);
}

void zazez_port_el0_leave() { throw el0_leave{}; }

void zazez_port_el0_fp_access(zazez_port_el0_frame *frame) {
  if (((zazez_port_sysreg_read(ZAZEZ_SYSREG_CPACR_EL1) >> 20) & 3) == 3) return;
  const zazez_port_el1_vectors *v = el1_vectors();
  set_el(1);
  if (v == nullptr || v->el0_fault == nullptr) zazez_port_halt(0xF07);
  v->el0_fault(frame, uint64_t{7} << 26, 0);
  set_el(0);
}

void zazez_port_el0_svc(zazez_port_el0_frame *frame) {
  // The instruction before the call is an interrupt point like any other.
  zazez_port_el0_tick();
  const zazez_port_el1_vectors *v = el1_vectors();
  // The exception entry saves EL0's mask with the status and masks all; the
  // kernel's entry gate restores the app's A, I and F bits.
  const uint64_t el0_daif = zazez_port_daif_read();
  frame->spsr = (frame->spsr & ~uint64_t{0x3C0}) | el0_daif;
  set_el(1);
  securehw::port_set_daif(0x200 | (el0_daif & 0x1C0));
  if (v == nullptr || v->svc == nullptr) zazez_port_halt(0x5FC);
  v->svc(frame);
  // The exception return: EL0 again, with the mask of the saved status.
  set_el(0);
  securehw::port_set_daif(frame->spsr);
}
