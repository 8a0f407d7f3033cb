// arm64 form of the machine port: thread register and supervisor call.
#include "secure/appbase/port/port.h"

#if defined(__aarch64__)

sekra_app_ctx_t* sekra_port_thread_ctx() {
  uintptr_t value = 0;
  __asm__ volatile("mrs %0, tpidrro_el0" : "=r"(value));
  return reinterpret_cast<sekra_app_ctx_t*>(value);
}

// Only x0 to x6 may change across the call; the kernel preserves the rest,
// and the clobber list tells the compiler exactly that.
uint64_t sekra_port_svc(int32_t number, const uint64_t args[6]) {
  register uint64_t x0 __asm__("x0") = static_cast<uint32_t>(number);
  register uint64_t x1 __asm__("x1");
  register uint64_t x2 __asm__("x2");
  register uint64_t x3 __asm__("x3");
  register uint64_t x4 __asm__("x4") = args[0];
  register uint64_t x5 __asm__("x5") = args[1];
  register uint64_t x6 __asm__("x6") = args[2];
  register uint64_t x7 __asm__("x7") = args[3];
  register uint64_t x8 __asm__("x8") = args[4];
  register uint64_t x9 __asm__("x9") = args[5];
  __asm__ volatile("svc #0x1400"
                   : "+r"(x0), "=r"(x1), "=r"(x2), "=r"(x3), "+r"(x4), "+r"(x5), "+r"(x6)
                   : "r"(x7), "r"(x8), "r"(x9)
                   : "memory", "cc");
  return x0;
}

#endif  // __aarch64__
