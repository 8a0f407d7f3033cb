// What the compiler's code in the library image needs besides the C
// library: the stack guard word and its failure path, and on 32-bit ARM the
// division-by-zero handlers of the compiler's run-time library.
#include <cstdint>

#include "secure/appbase/runtime/app_ctx.h"

extern "C" {

// A fixed word of the library's read-only data (the library has no writable
// data in which to keep a drawn one): frames that hold buffers store it on
// entry and compare it on return.
extern const uintptr_t __stack_chk_guard;
const uintptr_t __stack_chk_guard = static_cast<uintptr_t>(0x6A09E667F3BCC908ull);

// A broken guard ends the application.
[[noreturn]] void __stack_chk_fail() { sekra_fatal(); }

#if defined(__arm__)
// The ARM run-time's integer division by zero (the compiler's library calls
// these instead of raising a signal): it ends the application too.
[[noreturn]] void __aeabi_idiv0() { sekra_fatal(); }
[[noreturn]] void __aeabi_ldiv0() { sekra_fatal(); }
#endif

}  // extern "C"
