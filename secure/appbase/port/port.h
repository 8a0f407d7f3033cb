// Machine port of the secure-app library: the two ways the library touches
// the processor directly.
//
// Mandatory hooks
//   sekra_port_thread_ctx  reads the read-only thread register (TPIDRRO_EL0
//                          on arm64), which the kernel loads with the
//                          application's context address at every switch.
//   sekra_port_svc         performs the supervisor call (SVC #0x1400) with the
//                          call number in w0 and six arguments in x4..x9, and
//                          returns what the kernel leaves in x0.
//
// The arm64 forms are in port/aarch64/; the host build takes them from the
// host substitute (host/appbase/), where a thread-local pointer and a table
// of system calls stand in.
#ifndef SECURE_APPBASE_PORT_PORT_H
#define SECURE_APPBASE_PORT_PORT_H

#include <cstdint>

struct sekra_app_ctx_t;

sekra_app_ctx_t* sekra_port_thread_ctx();
uint64_t sekra_port_svc(int32_t number, const uint64_t args[6]);

#endif  // SECURE_APPBASE_PORT_PORT_H
