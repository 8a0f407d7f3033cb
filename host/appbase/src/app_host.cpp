/*
 * Plays the application around the library: the constructor fills a context with static callbacks
 * and binds it to the calling thread, and callbacks that need state find their HostApp through the
 * context's reserved field. A request goes to the object handed out by GetObject, whose invoke
 * function records the exchange and calls the listener registered under the id. ThreadedListener
 * can supply such a listener: its client function sends the request over a socket pair to a worker
 * thread and waits for the reply. HostApp's own state has no lock, while ThreadedListener lets one
 * exchange through at a time.
 */
#include "hostsub/app_host.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostsub/appbase_port.h"

namespace hostsub {

HostApp::HostApp(const char* name) : name_(name) {
  ctx_.malloc_fn = &HostApp::Malloc;
  ctx_.free_fn = &HostApp::Free;
  ctx_.name = name_.c_str();
  ctx_.get_object = &HostApp::GetObject;
  ctx_.open_object = &HostApp::OpenObject;
  ctx_.vlog = &HostApp::VLog;
  ctx_.reserved = this;  // the library never reads this field
  ctx_.log_mask = 0x3F;
  Bind();
}

HostApp::~HostApp() {
  SetThreadContext(nullptr);
  // Blocks the library never released are freed directly, because Free would look up the context
  // just cleared and would erase from live_ during the loop.
  for (auto& [ptr, size] : live_) {
    (void)size;
    std::free(ptr);
  }
}

void HostApp::Bind() { SetThreadContext(&ctx_); }

// Works only on a thread whose bound context belongs to a HostApp.
HostApp* HostApp::Self() { return static_cast<HostApp*>(sekra_get_app_ctx()->reserved); }

void HostApp::SetObjectMissing(uint32_t id, bool missing) { missing_[id] = missing; }
void HostApp::SetListener(uint32_t id, ListenerFn fn) { listeners_[id] = std::move(fn); }
void HostApp::RemoveListener(uint32_t id) { listeners_.erase(id); }

bool HostApp::LogContains(const std::string& text) const {
  for (const std::string& line : log_lines_) {
    if (line.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

void* HostApp::Malloc(size_t size) {
  HostApp* self = Self();
  // The count drops with each allocation and stays at 0: with 2, two calls succeed and all later
  // ones return null until it is set again. Negative values never count down.
  if (self->fail_after_ == 0) {
    return nullptr;
  }
  if (self->fail_after_ > 0) {
    --self->fail_after_;
  }
  // Asks for at least one byte, so a zero-size request still gets a distinct pointer to track in
  // live_.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p != nullptr) {
    // Memory from the host is not zeroed: show it.
    std::memset(p, 0xA5, size);
    self->live_[p] = size;
    ++self->allocations_;
  }
  return p;
}

void HostApp::Free(void* ptr) {
  HostApp* self = Self();
  auto it = self->live_.find(ptr);
  // Stops the process on a double free or a foreign pointer, null included, so the mistake shows
  // where it happens.
  if (it == self->live_.end()) {
    std::fprintf(stderr, "HostApp: free of a block it did not allocate\n");
    std::abort();
  }
  self->live_.erase(it);
  std::free(ptr);
}

sekra_object_ref_t HostApp::GetObject(uint32_t id) {
  HostApp* self = Self();
  auto m = self->missing_.find(id);
  if (m != self->missing_.end() && m->second) {
    return {nullptr, nullptr};
  }
  switch (id) {
    case SEKRA_OBJ_REQUEST_SERVICE:
      return {&HostApp::InvokeRequestService, self};
    case SEKRA_OBJ_PRNG:
      return {&HostApp::InvokePrng, self};
    case SEKRA_OBJ_11:
      return {&HostApp::InvokeObject11, self};
    default:
      return {nullptr, nullptr};
  }
}

int32_t HostApp::OpenObject(uint32_t, sekra_object_ref_t* holder) {
  if (holder != nullptr) {
    *holder = {nullptr, nullptr};
  }
  return -1;
}

void HostApp::VLog(const char* format, va_list args) {
  char line[1024];
  // Lines longer than 1023 characters are cut to fit.
  std::vsnprintf(line, sizeof line, format, args);
  Self()->log_lines_.emplace_back(line);
}

int32_t HostApp::InvokeRequestService(void* raw, uint32_t op, sekra_obj_buf_t* args,
                                      uint32_t counts) {
  HostApp* self = static_cast<HostApp*>(raw);
  if (op != 0 || counts != 0x12 || args[0].len != 4) {
    return -1;
  }
  uint32_t id = 0;
  std::memcpy(&id, args[0].ptr, 4);
  const uint8_t* req = static_cast<const uint8_t*>(args[1].ptr);
  // Recorded before the lookup, so tests also see requests that no listener answers.
  self->exchanges_.push_back({id, std::vector<uint8_t>(req, req + args[1].len), args[2].len});
  auto it = self->listeners_.find(id);
  if (it == self->listeners_.end()) {
    return -2;
  }
  return it->second(req, args[1].len, static_cast<uint8_t*>(args[2].ptr), args[2].len);
}

int32_t HostApp::InvokePrng(void* raw, uint32_t op, sekra_obj_buf_t* args, uint32_t counts) {
  HostApp* self = static_cast<HostApp*>(raw);
  if (op != 0 || counts != 0x10) {
    return -1;
  }
  ++self->random_calls_;
  uint8_t* out = static_cast<uint8_t*>(args[0].ptr);
  uintptr_t n = args[0].len < self->random_limit_ ? args[0].len : self->random_limit_;
  for (uintptr_t i = 0; i < n; ++i) {
    // splitmix64: distinct values per draw; quality does not matter here.
    uint64_t z = (self->random_state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    out[i] = static_cast<uint8_t>(z ^ (z >> 31));
  }
  // Reports the delivered count through the length: with a limit of 4, a 16-byte request comes
  // back with len 4 and the other 12 bytes untouched.
  args[0].len = n;
  return 0;
}

int32_t HostApp::InvokeObject11(void* raw, uint32_t op, sekra_obj_buf_t* args, uint32_t counts) {
  HostApp* self = static_cast<HostApp*>(raw);
  if (op != 1 || !self->object11_) {
    return -1;
  }
  return self->object11_(args, counts);
}

// ---------------------------------------------------------------------------

ThreadedListener::ThreadedListener(ListenerFn fn, int timeout_ms)
    : fn_(std::move(fn)), timeout_ms_(timeout_ms) {
  int fds[2] = {-1, -1};
  // SOCK_SEQPACKET keeps message boundaries, so one recv takes exactly one packet and no length
  // framing is needed.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
    std::perror("socketpair");
    std::abort();
  }
  client_fd_ = fds[0];
  server_fd_ = fds[1];
  int size = 1 << 20;
  for (int fd : fds) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  // Started last, because Run reads server_fd_ and fn_ at once.
  thread_ = std::make_unique<std::thread>([this] { Run(); });
}

ThreadedListener::~ThreadedListener() {
  // Shutdown wakes the worker's blocked recv, which returns 0 and ends Run. The descriptors are
  // closed only after the join, so the worker never uses a closed one.
  shutdown(client_fd_, SHUT_RDWR);
  thread_->join();
  close(client_fd_);
  close(server_fd_);
}

ListenerFn ThreadedListener::Client() {
  // The returned function captures this, so the ThreadedListener must outlive every copy of it.
  return [this](const uint8_t* request, size_t request_length, uint8_t* response,
                size_t response_length) {
    return Exchange(request, request_length, response, response_length);
  };
}

// Wire format: request packet = u64 response length, request bytes;
// response packet = i32 listener result, response bytes.
int32_t ThreadedListener::Exchange(const uint8_t* request, size_t request_length,
                                   uint8_t* response, size_t response_length) {
  // Held for the whole round trip, so two callers cannot take each other's answers.
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint8_t> packet(8 + request_length);
  uint64_t rl = response_length;
  std::memcpy(packet.data(), &rl, 8);
  if (request_length != 0) {
    std::memcpy(packet.data() + 8, request, request_length);
  }
  if (send(client_fd_, packet.data(), packet.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(packet.size())) {
    return -1;
  }
  pollfd pfd = {client_fd_, POLLIN, 0};
  if (poll(&pfd, 1, timeout_ms_) != 1) {
    return -1;
  }
  std::vector<uint8_t> answer(4 + response_length);
  ssize_t got = recv(client_fd_, answer.data(), answer.size(), 0);
  // A reply must have exactly the expected size: for a 16-byte response, 4 + 16 = 20 bytes.
  // Otherwise the caller's buffer is left untouched.
  if (got != static_cast<ssize_t>(answer.size())) {
    return -1;
  }
  int32_t result = 0;
  std::memcpy(&result, answer.data(), 4);
  if (response_length != 0) {
    std::memcpy(response, answer.data() + 4, response_length);
  }
  return result;
}

void ThreadedListener::Run() {
  std::vector<uint8_t> packet(1 << 17);
  for (;;) {
    ssize_t got = recv(server_fd_, packet.data(), packet.size(), 0);
    // Covers end of stream (0), a recv error (-1) and a packet too short for its length header.
    if (got < 8) {
      return;  // closed
    }
    uint64_t rl = 0;
    std::memcpy(&rl, packet.data(), 8);
    std::vector<uint8_t> answer(4 + rl, 0);
    // The listener works on its own copy of the response buffer, which
    // starts as zeros like the client's.
    int32_t result = fn_(packet.data() + 8, static_cast<size_t>(got) - 8, answer.data() + 4, rl);
    // The result goes into the first 4 bytes, which were kept clear of the listener by handing it
    // the buffer from offset 4.
    std::memcpy(answer.data(), &result, 4);
    if (send(server_fd_, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) {
      return;
    }
  }
}

}  // namespace hostsub
