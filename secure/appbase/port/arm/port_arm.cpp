// AArch32 form of the machine port: thread register and supervisor call.
#include "secure/appbase/port/port.h"

#if defined(__arm__)

// TPIDRURO, the user read-only thread register.
sekra_app_ctx_t* sekra_port_thread_ctx() {
  uint32_t value = 0;
  __asm__ volatile("mrc p15, 0, %0, c13, c0, 3" : "=r"(value));
  return reinterpret_cast<sekra_app_ctx_t*>(value);
}

// The call number in r0 and six arguments in r4..r9, the result in r0; the
// kernel preserves the other registers. In ARM state, where SVC takes the
// same immediate as on AArch64.
__attribute__((target("arm"))) uint64_t sekra_port_svc(int32_t number, const uint64_t args[6]) {
  register uint32_t r0 __asm__("r0") = static_cast<uint32_t>(number);
  register uint32_t r1 __asm__("r1");
  register uint32_t r2 __asm__("r2");
  register uint32_t r3 __asm__("r3");
  register uint32_t r4 __asm__("r4") = static_cast<uint32_t>(args[0]);
  register uint32_t r5 __asm__("r5") = static_cast<uint32_t>(args[1]);
  register uint32_t r6 __asm__("r6") = static_cast<uint32_t>(args[2]);
  register uint32_t r7 __asm__("r7") = static_cast<uint32_t>(args[3]);
  register uint32_t r8 __asm__("r8") = static_cast<uint32_t>(args[4]);
  register uint32_t r9 __asm__("r9") = static_cast<uint32_t>(args[5]);
  __asm__ volatile("svc #0x1400"
                   : "+r"(r0), "=r"(r1), "=r"(r2), "=r"(r3), "+r"(r4), "+r"(r5), "+r"(r6)
                   : "r"(r7), "r"(r8), "r"(r9)
                   : "memory", "cc");
  return r0;
}

#endif  // __arm__
