// The secure-app library's machine port for apps that run at EL0 on the
// simulated machine: the thread register is the CPU's TPIDRRO_EL0 (an app
// address, reached through the machine's memory) and the supervisor call
// enters the kernel through the EL1 vectors.
#include "secure/appbase/port/port.h"
#include "secure/kernel/port/port.h"

sekra_app_ctx_t *sekra_port_thread_ctx() {
  const uint64_t at = zazez_port_sysreg_read(ZAZEZ_SYSREG_TPIDRRO_EL0);
  return static_cast<sekra_app_ctx_t *>(zazez_port_virt_ptr(at, 64));
}

uint64_t sekra_port_svc(int32_t number, const uint64_t args[6]) {
  zazez_port_el0_frame f{};
  f.x[0] = static_cast<uint32_t>(number);
  for (int i = 0; i < 6; ++i) f.x[4 + i] = args[i];
  zazez_port_el0_svc(&f);
  return f.x[0];
}
