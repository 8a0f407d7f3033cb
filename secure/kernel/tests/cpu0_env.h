// Puts the test thread in the place of CPU 0 at EL1: the monitor's vectors
// serve the kernel's monitor calls, interrupts are masked and the diagnostic
// area is set up.
#pragma once

#include <cstdint>

#include "hostsub/securehw.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/monitor/monitor.h"
#include "secure/kernel/port/port.h"

inline void cpu0_up() {
  securehw::bind_thread(0, 1, true);
  zazez_port_sysreg_write(ZAZEZ_SYSREG_VBAR_EL3, reinterpret_cast<uintptr_t>(zazez_mon_vectors()));
  zazez_port_daif_write(0x1C0);
  zazez_diag_area_init();
}
