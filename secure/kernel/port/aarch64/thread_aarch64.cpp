// Kernel threads and EL0 on the arm64 port: thread contexts with stacks of
// their own, the switch between them (a64_thread_switch in entry.S), and the
// dispatch of synchronous exceptions from EL0 to the kernel's svc and
// el0_fault routines. The EL0 run and leave themselves are in entry.S.
//
// A null context is the CPU's own stack, the one the CPU entered the kernel
// on; its registers are kept per CPU. Only one CPU runs kernel threads at a
// time, so a context may be saved by one CPU and continued by another; the
// per-CPU values are read again after every switch.
#include <cstddef>
#include <cstdint>

#include "secure/kernel/core/heap.h"
#include "secure/kernel/port/aarch64/a64_cpu.h"
#include "secure/kernel/port/port.h"

struct zazez_port_context {
  a64::thread_ctx regs;  // first: entry.S saves and loads it at offset 0
  void (*entry)(void *);
  void *arg;
  void *block;     // the heap block of context and stack; null for a pool slot
  int32_t slot;    // the pool slot, or -1
};

namespace {

// Every kernel-side stack is at least 28 KB, whatever the thread asks for:
// any kernel thread may reach image authentication or the RSA services,
// whose big-number frames on this port take more than the 16 KB a call
// worker asks for (an app's start call and a services image's load each
// take about 20 KB; a start call's authentication overran 16 KB into the
// kernel's data). Stacks of up to 28 KB come from a pool in the image's
// data region while it has a free slot (the region has room for one);
// larger stacks, and the others, from the kernel heap.
constexpr uint32_t kPoolSlots = 1;
constexpr uint64_t kMinStack = 0x7000;
constexpr uint64_t kPoolStack = kMinStack;

struct pool_slot {
  alignas(16) uint8_t stack[kPoolStack];
  zazez_port_context ctx;
  uint32_t used;
};
pool_slot g_pool[kPoolSlots];

// Each CPU's own stack, as last saved on that CPU.
a64::thread_ctx g_native[a64::kCpus];

uint32_t cpu_index() {
  uint64_t mpidr;
  asm volatile("mrs %0, mpidr_el1" : "=r"(mpidr));
  return static_cast<uint32_t>(((mpidr >> 8) & 0xFF) * 4 + (mpidr & 0xFF)) % a64::kCpus;
}

a64::thread_ctx *regs_of(zazez_port_context *ctx) { return ctx != nullptr ? &ctx->regs : &g_native[cpu_index()]; }

void init_regs(zazez_port_context *ctx, uint8_t *stack, uint64_t size) {
  a64::thread_ctx &r = ctx->regs;
  for (uint64_t &w : r.r) w = 0;
  r.r[0] = reinterpret_cast<uintptr_t>(ctx);                     // x19
  r.r[11] = reinterpret_cast<uintptr_t>(&a64_thread_first);      // x30
  r.r[12] = (reinterpret_cast<uintptr_t>(stack) + size) & ~uintptr_t{15};  // SP
  r.r[13] = 0;                                                   // TPIDR_EL1: no EL0 run
}

}  // namespace

extern "C" [[noreturn]] void a64_thread_run(zazez_port_context *ctx) {
  ctx->entry(ctx->arg);
  // entry does not return; should it, the thread ends on the CPU's own
  // stack for good.
  a64_thread_switch(&ctx->regs, &g_native[cpu_index()]);
  zazez_port_halt(0x7E0D);
}

zazez_port_context *zazez_port_context_create(void (*entry)(void *arg), void *arg, uint64_t stack_size) {
  if (entry == nullptr) return nullptr;
  zazez_port_context *ctx = nullptr;
  uint8_t *stack = nullptr;
  uint64_t size = (stack_size + 15) & ~uint64_t{15};
  if (size < kMinStack) size = kMinStack;
  if (size <= kPoolStack) {
    for (uint32_t i = 0; i < kPoolSlots; ++i) {
      uint32_t expected = 0;
      if (__atomic_compare_exchange_n(&g_pool[i].used, &expected, 1u, false, __ATOMIC_ACQ_REL,
                                      __ATOMIC_ACQUIRE)) {
        ctx = &g_pool[i].ctx;
        ctx->block = nullptr;
        ctx->slot = static_cast<int32_t>(i);
        stack = g_pool[i].stack;
        size = kPoolStack;
        break;
      }
    }
  }
  if (ctx == nullptr) {
    void *block = zazez_malloc(sizeof(zazez_port_context) + 16 + size);
    if (block == nullptr) return nullptr;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t{15};
    ctx = reinterpret_cast<zazez_port_context *>(at);
    ctx->block = block;
    ctx->slot = -1;
    stack = reinterpret_cast<uint8_t *>(at + ((sizeof(zazez_port_context) + 15) & ~uintptr_t{15}));
  }
  ctx->entry = entry;
  ctx->arg = arg;
  init_regs(ctx, stack, size);
  return ctx;
}

void zazez_port_context_destroy(zazez_port_context *ctx) {
  if (ctx == nullptr) return;
  if (ctx->slot >= 0 && static_cast<uint32_t>(ctx->slot) < kPoolSlots) {
    __atomic_store_n(&g_pool[ctx->slot].used, 0u, __ATOMIC_RELEASE);
  } else if (ctx->block != nullptr) {
    zazez_free(ctx->block);
  }
}

void zazez_port_context_switch(zazez_port_context *from, zazez_port_context *to) {
  a64::thread_ctx *f = regs_of(from);
  a64::thread_ctx *t = regs_of(to);
  if (f == t) return;
  a64_thread_switch(f, t);
}

// EL0 ------------------------------------------------------------------------

// On the processor the code at an address is the instructions there: the
// address itself, when the app's memory backs it.
zazez_port_el0_routine zazez_port_el0_resolve(uint64_t pc) {
  if ((pc & 3) != 0 || zazez_port_phys_ptr(pc, 4) == nullptr) return nullptr;
  return reinterpret_cast<zazez_port_el0_routine>(pc);
}

// The processor takes interrupts between any two instructions of EL0 code.
void zazez_port_el0_tick() {}

// A synchronous exception from EL0 (entry.S): a supervisor call (exception
// class 0x15 from AArch64, 0x11 from AArch32) to the kernel's svc routine,
// anything else to its fault routine. Both may end the EL0 run through
// zazez_port_el0_leave; when they return, the app continues with the frame.
extern "C" void a64_el0_sync(zazez_port_el0_frame *frame, uint64_t esr, uint64_t far) {
  const auto *v = reinterpret_cast<const zazez_port_el1_vectors *>(a64::me().vbar_el1);
  const uint32_t ec = static_cast<uint32_t>(esr >> 26) & 0x3F;
  if (ec == 0x15 || ec == 0x11) {
    if (v == nullptr || v->svc == nullptr) zazez_port_halt(0x5FC);
    // The exception entry masked everything; the system call runs with the
    // app's A, I and F bits (D stays masked for a 64-bit app and is cleared
    // for a 32-bit one), as the app ran. The kernel reads that mask as the
    // app's, and a normal-world interrupt that the app let through is taken
    // here or anywhere in the call, handing the CPU to the normal world.
    const uint64_t d = ec == 0x15 ? 0x200 : 0;
    zazez_port_daif_write(d | (frame->spsr & 0x1C0));
    v->svc(frame);
    return;
  }
  if (v == nullptr || v->el0_fault == nullptr) zazez_port_halt(0xE10F);
  v->el0_fault(frame, esr, far);
}
