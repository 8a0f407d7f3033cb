// Secure-channel client substitute: one in-process test keymaster app behind
// a 40960-byte shared buffer. Misuse that would fault on the device (a send on
// a stopped app, a request or reply outside the shared buffer) stops the
// process with a message.
#include <sekracom/SEKRAComAPI.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "hostsub/sekracom_sim.h"
#include "km_test_app.h"

namespace hostsub::sekracom {
namespace {

// The one process-wide state behind the controls and the SEKRACom calls. `handle` is non-null
// exactly while an app is started, and it owns the shared buffer; `app` exists whether or not it
// is started.
struct State {
  std::unique_ptr<TestKeymasterApp> app = std::make_unique<TestKeymasterApp>();
  SEKRACom_handle* handle = nullptr;
  int start_result = 0;
  int bw_up = 0;
  int bw_down = 0;
  // Keyed by the command word of the request; an entry of 0 acts like no entry, so the command
  // reaches the app.
  std::map<uint32_t, int> send_results;
  ReplyHook hook;
  Stats stats;
};

}  // namespace

// Built on first use, so it is ready even for callers that run during static initialisation.
// Nothing here takes a lock, so callers must not overlap.
State& S() {
  static State s;
  return s;
}

namespace {}  // namespace

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "SEKRACom substitute: %s\n", what);
  std::abort();
}

// Compares `len` with the bytes left after `p` instead of forming `p + len`, which could overflow.
// In a 40960-byte buffer, `p` at offset 40000 leaves 960 bytes: a length of 960 passes and 961
// fails. The end itself passes with length 0.
bool Inside(const SEKRACom_handle* h, const void* p, uint32_t len) {
  const auto* b = static_cast<const unsigned char*>(p);
  return b >= h->ion_sbuffer && b <= h->ion_sbuffer + h->sbuf_len &&
         len <= static_cast<size_t>(h->ion_sbuffer + h->sbuf_len - b);
}

// Frees the buffer of a started app, so earlier handles and `SharedBuffer()` pointers are dead
// afterwards. The fresh app also drops its version, clock, keys and open operations.
void Reset() {
  State& s = S();
  if (s.handle) {
    delete[] s.handle->ion_sbuffer;
    delete s.handle;
    s.handle = nullptr;
  }
  s.app = std::make_unique<TestKeymasterApp>();
  s.start_result = 0;
  s.bw_up = s.bw_down = 0;
  s.send_results.clear();
  s.hook = nullptr;
  s.stats = Stats{};
}

// The app setters act on the current app object, so they must be called after `Reset`, which
// replaces it.
void SetVersion(const Version& v) { S().app->SetVersion(v); }
void SetHandshakeStatus(int32_t g, int32_t st) { S().app->SetHandshakeStatus(g, st); }
void SetStartResult(int result) { S().start_result = result; }
void SetSendResult(uint32_t cmd, int result) { S().send_results[cmd] = result; }
void SetBandwidthResults(int up, int down) { S().bw_up = up, S().bw_down = down; }
void SetReplyHook(ReplyHook hook) { S().hook = std::move(hook); }
void SetActiveDateTime(uint64_t ms) { S().app->SetActiveDateTime(ms); }
const Stats& GetStats() { return S().stats; }
uint8_t* SharedBuffer() { return S().handle ? S().handle->ion_sbuffer : nullptr; }
bool HasBandwidthCall() {
#ifdef SEKRACOM_NO_BANDWIDTH
  return false;
#else
  return true;
#endif
}

}  // namespace hostsub::sekracom

using hostsub::sekracom::Inside;
using hostsub::sekracom::S;

extern "C" int SEKRACom_start_app(SEKRACom_handle** handle, const char* path, const char* appname,
                                  uint32_t sb_size) {
  auto& s = S();
  // Counted and recorded before the checks, so refused starts show up in the stats too.
  ++s.stats.starts;
  s.stats.start_path = path ? path : "";
  s.stats.start_name = appname ? appname : "";
  s.stats.start_size = sb_size;
  if (!handle) return -1;
  // Tested ahead of the double-start check: a forced failure is returned even while an app runs,
  // and `*handle` stays untouched.
  if (s.start_result != 0) return s.start_result;
  if (s.handle) hostsub::sekracom::Fault("app started twice");
  if (s.stats.start_name != "keymaster" || sb_size == 0) return -1;
  auto* h = new SEKRACom_handle;
  // Exactly the size asked for, so that AddressSanitizer sees any overrun.
  h->ion_sbuffer = new unsigned char[sb_size]();
  h->sbuf_len = sb_size;
  s.handle = h;
  *handle = h;
  return 0;
}

// Only the handle and buffer go away; the app object stays, so its settings and open operations
// carry over to the next start.
extern "C" int SEKRACom_shutdown_app(SEKRACom_handle** handle) {
  auto& s = S();
  if (!handle || !*handle || *handle != s.handle)
    hostsub::sekracom::Fault("shutdown of an unknown app");
  ++s.stats.shutdowns;
  delete[] s.handle->ion_sbuffer;
  delete s.handle;
  s.handle = nullptr;
  *handle = nullptr;
  return 0;
}

extern "C" int SEKRACom_send_cmd(SEKRACom_handle* handle, void* send_buf, uint32_t sbuf_len,
                                 void* rcv_buf, uint32_t rbuf_len) {
  auto& s = S();
  if (!handle || handle != s.handle) hostsub::sekracom::Fault("send on an app that is not running");
  if (!Inside(handle, send_buf, sbuf_len) || !Inside(handle, rcv_buf, rbuf_len))
    hostsub::sekracom::Fault("request or reply outside the shared buffer");
  auto* req = static_cast<uint8_t*>(send_buf);
  auto* rsp = static_cast<uint8_t*>(rcv_buf);
  // Stays 0 for a request shorter than four bytes, which is still passed on to the app.
  uint32_t cmd = 0;
  if (sbuf_len >= 4) std::memcpy(&cmd, req, 4);
  s.stats.commands.push_back(cmd);
  // Copied before the app runs, because the reply may overlap the request in the shared buffer.
  s.stats.last_request.assign(req, req + sbuf_len);
  s.stats.last_reply_offset = static_cast<uint32_t>(rsp - handle->ion_sbuffer);
  s.stats.last_reply_room = rbuf_len;
  auto forced = s.send_results.find(cmd);
  // A forced failure skips both the app and the hook, leaving the reply area as the caller left
  // it.
  if (forced != s.send_results.end() && forced->second != 0) return forced->second;
  s.app->Handle(req, sbuf_len, rsp, rbuf_len);
  if (s.hook) s.hook(cmd, rsp, rbuf_len);
  // Zero means only that the command was delivered; the app's own status is in the reply.
  return 0;
}

extern "C" int SEKRACom_send_modified_cmd(SEKRACom_handle*, void*, uint32_t, void*, uint32_t,
                                          void*) {
  hostsub::sekracom::Fault("SEKRACom_send_modified_cmd is not modelled");
}

extern "C" int SEKRACom_set_bandwidth(SEKRACom_handle*, bool) {
  hostsub::sekracom::Fault("SEKRACom_set_bandwidth is not modelled");
}

#ifndef SEKRACOM_NO_BANDWIDTH
// Mode 2 counts as a vote up and mode 0 as a vote down, even when the configured result is a
// failure; other modes are refused uncounted.
extern "C" int SEKRACom_scale_bus_bandwidth(SEKRACom_handle* handle, uint32_t mode) {
  auto& s = S();
  if (!handle || handle != s.handle)
    hostsub::sekracom::Fault("bandwidth vote on an app that is not running");
  if (mode == 2) {
    ++s.stats.bandwidth_up;
    return s.bw_up;
  }
  if (mode == 0) {
    ++s.stats.bandwidth_down;
    return s.bw_down;
  }
  return -1;
}
#endif
