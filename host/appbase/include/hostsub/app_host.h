// Test host of the secure-app library: plays the hosting secure application
// (its per-thread context, allocator, log output and kernel objects) and
// routes request-service calls to rich-OS listeners.
#ifndef HOSTSUB_APP_HOST_H
#define HOSTSUB_APP_HOST_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "secure/appbase/runtime/app_ctx.h"

namespace hostsub {

// A rich-OS listener: reads the request bytes, writes the response bytes,
// returns 0 when it answered (non-zero makes the exchange fail).
using ListenerFn = std::function<int32_t(const uint8_t* request, size_t request_length,
                                         uint8_t* response, size_t response_length)>;

// One request as the request-service object saw it.
struct Exchange {
  uint32_t listener;
  std::vector<uint8_t> request;
  size_t response_length;
};

class HostApp {
 public:
  explicit HostApp(const char* name = "testapp");
  ~HostApp();
  HostApp(const HostApp&) = delete;
  HostApp& operator=(const HostApp&) = delete;

  sekra_app_ctx_t& ctx() { return ctx_; }
  // Makes this the calling thread's context (done by the constructor too).
  void Bind();

  // Objects: 0x30 request service, 17 random numbers, 11 object 11.
  void SetObjectMissing(uint32_t id, bool missing);
  void SetListener(uint32_t id, ListenerFn fn);
  void RemoveListener(uint32_t id);
  // Random bytes delivered per call at most (default: all asked for).
  void SetRandomLimit(uint32_t limit) { random_limit_ = limit; }
  uint32_t random_calls() const { return random_calls_; }
  void SetObject11(std::function<int32_t(sekra_obj_buf_t* args, uint32_t counts)> fn) {
    object11_ = std::move(fn);
  }

  // Allocator: fails every allocation after `count` more succeed (-1: never).
  void FailAllocationsAfter(int count) { fail_after_ = count; }
  size_t allocations() const { return allocations_; }
  size_t live_blocks() const { return live_.size(); }

  const std::vector<std::string>& log_lines() const { return log_lines_; }
  void ClearLog() { log_lines_.clear(); }
  bool LogContains(const std::string& text) const;

  const std::vector<Exchange>& exchanges() const { return exchanges_; }
  void ClearExchanges() { exchanges_.clear(); }

 private:
  static HostApp* Self();
  static void* Malloc(size_t size);
  static void Free(void* ptr);
  static sekra_object_ref_t GetObject(uint32_t id);
  static int32_t OpenObject(uint32_t uid, sekra_object_ref_t* holder);
  static void VLog(const char* format, va_list args);
  static int32_t InvokeRequestService(void* self, uint32_t op, sekra_obj_buf_t* args,
                                      uint32_t counts);
  static int32_t InvokePrng(void* self, uint32_t op, sekra_obj_buf_t* args, uint32_t counts);
  static int32_t InvokeObject11(void* self, uint32_t op, sekra_obj_buf_t* args, uint32_t counts);

  sekra_app_ctx_t ctx_{};
  std::string name_;
  std::map<uint32_t, bool> missing_;
  std::map<uint32_t, ListenerFn> listeners_;
  std::function<int32_t(sekra_obj_buf_t*, uint32_t)> object11_;
  uint32_t random_limit_ = UINT32_MAX;
  uint32_t random_calls_ = 0;
  uint64_t random_state_ = 0x9E3779B97F4A7C15ULL;
  int fail_after_ = -1;
  size_t allocations_ = 0;
  std::map<void*, size_t> live_;
  std::vector<std::string> log_lines_;
  std::vector<Exchange> exchanges_;
};

// Runs a listener on a thread of its own; requests and responses cross a
// socket pair as bytes, so the two sides share no memory. A listener that
// does not answer within the timeout fails the exchange.
class ThreadedListener {
 public:
  explicit ThreadedListener(ListenerFn fn, int timeout_ms = 5000);
  ~ThreadedListener();
  ThreadedListener(const ThreadedListener&) = delete;
  ThreadedListener& operator=(const ThreadedListener&) = delete;
  // The client side, to hand to HostApp::SetListener.
  ListenerFn Client();

 private:
  void Run();
  int32_t Exchange(const uint8_t* request, size_t request_length, uint8_t* response,
                   size_t response_length);

  ListenerFn fn_;
  int timeout_ms_;
  int client_fd_ = -1;
  int server_fd_ = -1;
  std::mutex mutex_;
  std::unique_ptr<std::thread> thread_;
};

}  // namespace hostsub

#endif  // HOSTSUB_APP_HOST_H
