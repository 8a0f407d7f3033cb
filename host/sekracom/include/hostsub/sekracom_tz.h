// Test controls of the secure-channel client that reaches a secure app on the
// booted simulated secure kernel (libSEKRAComAPI.so built as
// host_sekracom_tz). Not part of the platform interface.
//
// The client does what the rich OS's driver does for the library on the
// device: it reads the app's signed image from the app directory (the
// directory named by HOST_SEKRACOM_APP_DIR when set, else the path the caller
// gives) as "<name>.mbn", starts it with the app-start monitor call, and
// carries every command through the send-data call with the request and
// reply inside one shared buffer of normal-world memory. The machine and
// the normal-world memory the client may use are attached by the test that
// booted the machine. The client also plays the rich OS's listener
// services: a command that the app cannot finish without the rich OS comes
// back as a listener request, which the client serves and answers before
// the command completes.
#ifndef HOSTSUB_SEKRACOM_TZ_H
#define HOSTSUB_SEKRACOM_TZ_H

#include <cstdint>

namespace hostsub::sekracom_tz {

struct Machine {
  // A secure monitor call issued by the normal world of CPU `cpu`: x0-x7 in
  // and out; false when the call did not come back.
  bool (*smc)(uint32_t cpu, uint64_t regs[8]) = nullptr;
  // Normal-world memory at a physical address, or null.
  uint8_t* (*mem)(uint64_t pa, uint64_t len) = nullptr;
  // Normal-world memory the client owns: an argument page, then the shared
  // buffer, then the app image (the first megabyte holds the first two).
  uint64_t window = 0;
  uint64_t window_size = 0;
  uint32_t cpu = 1;  // the CPU whose normal world issues the calls
};

struct Stats {
  int starts = 0;
  int sends = 0;
  int shutdowns = 0;
  int bandwidth_votes = 0;
  // The answer registers x0-x3 of the last monitor call.
  uint64_t last_answer[4] = {};
  uint64_t app_key = 0;  // of the running app, 0 when none
};

// A rich-OS listener service the client serves: when a command of the app
// comes back as a request for listener `id`, the client calls `serve` with
// the listener's shared buffer (the request in it) and answers the secure
// world with the listener response carrying the returned status; the
// handler writes its response into the same buffer. It runs inside the
// command and must not call the client. When the listener is busy with
// another request, the client lets the app look again (the continue call)
// until that request is answered, for at most ten seconds.
using ListenerFn = int32_t (*)(void* ctx, uint8_t* buffer, uint32_t length);

// Registers listener `id` with a shared buffer of `length` bytes (at most
// 64 KB, from the client's window; up to four listeners) and serves it
// from then on. 0, or the secure world's refusal (or -1 when the client is
// not attached, the id is already served or no buffer room is left).
int32_t ServeListener(uint32_t id, uint32_t length, ListenerFn serve, void* ctx);
// Deregisters and stops serving listener `id`; 0 or the refusal.
int32_t StopListener(uint32_t id);

struct ListenerStats {
  int requests = 0;  // listener requests served
  int busy = 0;      // busy answers resumed with the continue call
  uint64_t last_id = 0;
};
// Readable from another thread while a command is under way.
ListenerStats GetListenerStats();

// Detach also deregisters every served listener.
void Attach(const Machine& m);
void Detach();
Stats GetStats();

}  // namespace hostsub::sekracom_tz

#endif  // HOSTSUB_SEKRACOM_TZ_H
