// Host form of the machine port (see secure/appbase/port/port.h).
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "hostsub/appbase_port.h"
#include "secure/appbase/port/port.h"

namespace {

// Each thread starts with null, and a context set on one thread is not seen by another.
thread_local sekra_app_ctx_t* t_ctx = nullptr;

// Guards g_time and g_abort. Callers copy the function under the lock and run the copy after
// releasing it, so a hook may call SetTimeSource or SetAbortHook without deadlock.
std::mutex g_mutex;
std::function<uint64_t()> g_time;
std::function<void(int32_t)> g_abort;

uint64_t host_clock_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Whole milliseconds, rounded down: 2 s and 345678901 ns give 2000 + 345 = 2345.
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// With a hook set, this returns 0 once the hook returns, so the caller keeps running; without one
// the process aborts.
uint64_t end_application(int32_t number) {
  std::function<void(int32_t)> hook;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    hook = g_abort;
  }
  if (hook) {
    hook(number);
    return 0;
  }
  std::fprintf(stderr, "sekra_abort: application ended (call %d)\n", number);
  std::fflush(stderr);
  std::abort();
}

uint64_t sys_get_time_ms(const uint64_t*) {
  std::function<uint64_t()> source;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    source = g_time;
  }
  return source ? source() : host_clock_ms();
}

uint64_t sys_abort(const uint64_t*) { return end_application(-244); }

struct SyscallEntry {
  int32_t number;
  uint64_t (*handler)(const uint64_t* args);
};

constexpr SyscallEntry kSyscalls[] = {
    {-1, sys_get_time_ms},
    {-244, sys_abort},
};

}  // namespace

sekra_app_ctx_t* sekra_port_thread_ctx() { return t_ctx; }

// An unlisted number reaches the abort hook as itself, while the listed abort call reports -244.
uint64_t sekra_port_svc(int32_t number, const uint64_t args[6]) {
  for (const SyscallEntry& entry : kSyscalls) {
    if (entry.number == number) {
      return entry.handler(args);
    }
  }
  // The kernel ends an application that makes an unknown call.
  return end_application(number);
}

namespace hostsub {

void SetThreadContext(sekra_app_ctx_t* ctx) { t_ctx = ctx; }

void SetTimeSource(std::function<uint64_t()> source) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_time = std::move(source);
}

void SetAbortHook(std::function<void(int32_t)> hook) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_abort = std::move(hook);
}

}  // namespace hostsub
