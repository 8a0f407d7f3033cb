// Host stand-in of the secure-app library's machine port: the thread
// register becomes a thread-local pointer and the supervisor call a table of
// the two system calls the library makes (time and abort). Test hooks only;
// on the device the kernel provides both.
#ifndef HOSTSUB_APPBASE_PORT_H
#define HOSTSUB_APPBASE_PORT_H

#include <cstdint>
#include <functional>

struct sekra_app_ctx_t;

namespace hostsub {

// Loads this thread's "thread register" with ctx (null clears it).
void SetThreadContext(sekra_app_ctx_t* ctx);

// Source of the 64-bit millisecond count behind system call -1. An empty
// function restores the host's monotonic clock.
void SetTimeSource(std::function<uint64_t()> source);

// With a hook installed, system call -244 (and an unknown call number) calls
// it and returns to the caller instead of ending the process, so tests can
// watch abort paths without a fork. An empty function restores the default:
// print "sekra_abort: application ended" and end the process.
void SetAbortHook(std::function<void(int32_t number)> hook);

}  // namespace hostsub

#endif  // HOSTSUB_APPBASE_PORT_H
