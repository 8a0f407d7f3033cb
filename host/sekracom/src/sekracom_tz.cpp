// Secure-channel client over the booted simulated secure kernel: the app is
// started from its signed image with the app-start monitor call and every
// command goes to it through the send-data call; request and reply lie in one
// shared buffer of normal-world memory. Controls in <hostsub/sekracom_tz.h>.
#include <sekracom/SEKRAComAPI.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "hostsub/sekracom_tz.h"

namespace hostsub::sekracom_tz {
namespace {

// Monitor calls of the app interface and the answers they give.
constexpr uint32_t kAppStart = 0x32000101, kAppShutdown = 0x32000102, kSendData = 0x30000001;
constexpr uint64_t kAnswerDone = 0xEE01, kAnswerListener = 0xEE02;

// Layout of the client's normal-world window.
constexpr uint64_t kArgPage = 0;       // argument lists of the calls
constexpr uint64_t kShared = 0x1000;   // the shared buffer
constexpr uint64_t kImage = 0x100000;  // the app image, from the second megabyte
constexpr uint64_t kSharedMax = kImage - kShared;

struct Channel {
  SEKRACom_handle pub;  // first: the caller sees only this part
  uint64_t app_key;
  uint64_t shared_pa;
};

struct State {
  std::mutex m;
  Machine machine;
  bool attached = false;
  Channel* running = nullptr;
  Stats stats;
};

State& S() {
  static State s;
  return s;
}

void Complain(const char* what) { std::fprintf(stderr, "SEKRACom client: %s\n", what); }

// One monitor call with the register and argument-list layout of the call
// interface: up to four arguments in x2-x5; with more, the first three in
// x2-x4 and the rest in a list in normal-world memory at x5 (32-bit words
// for 32-bit calls). The caller holds the lock.
bool Call(State& s, uint32_t id, uint32_t param_id, const std::vector<uint64_t>& args,
          uint64_t out[4]) {
  uint64_t r[8] = {id, param_id, 0, 0, 0, 0, 0, 0};
  const uint32_t n = param_id & 0xF;
  if (n <= 4) {
    for (size_t i = 0; i < args.size() && i < 4; ++i) r[2 + i] = args[i];
  } else {
    for (size_t i = 0; i < args.size() && i < 3; ++i) r[2 + i] = args[i];
    const bool is64 = (id & 0x40000000u) != 0;
    const uint64_t list = s.machine.window + kArgPage;
    uint8_t* p = s.machine.mem(list, 8 * args.size());
    if (p == nullptr) return false;
    for (size_t i = 3; i < args.size(); ++i) {
      if (is64) {
        std::memcpy(p + 8 * (i - 3), &args[i], 8);
      } else {
        const uint32_t v = static_cast<uint32_t>(args[i]);
        std::memcpy(p + 4 * (i - 3), &v, 4);
      }
    }
    r[5] = list;
  }
  if (!s.machine.smc(s.machine.cpu, r)) return false;
  std::memcpy(out, r, 4 * sizeof(uint64_t));
  std::memcpy(s.stats.last_answer, r, sizeof(s.stats.last_answer));
  return true;
}

// The app's image "<dir>/<name>.mbn". The name is one file-name component.
bool ReadImage(const char* dir, const char* name, std::vector<uint8_t>* out) {
  const std::string n = name;
  if (n.empty() || n[0] == '.' || n.find('/') != std::string::npos) return false;
  const char* env = std::getenv("HOST_SEKRACOM_APP_DIR");
  const std::string d = env != nullptr && env[0] != '\0' ? env : (dir != nullptr ? dir : "");
  std::ifstream f(d + "/" + n + ".mbn", std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !out->empty();
}

bool Inside(const Channel* c, const void* p, uint32_t len) {
  const auto* b = static_cast<const unsigned char*>(p);
  return b >= c->pub.ion_sbuffer && b <= c->pub.ion_sbuffer + c->pub.sbuf_len &&
         len <= static_cast<size_t>(c->pub.ion_sbuffer + c->pub.sbuf_len - b);
}

}  // namespace

void Attach(const Machine& m) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.m);
  s.machine = m;
  s.attached = m.smc != nullptr && m.mem != nullptr && m.window_size > kImage;
  s.stats = Stats{};
}

void Detach() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.m);
  s.attached = false;
  delete s.running;
  s.running = nullptr;
}

Stats GetStats() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.m);
  return s.stats;
}

}  // namespace hostsub::sekracom_tz

using hostsub::sekracom_tz::S;

extern "C" int SEKRACom_start_app(SEKRACom_handle** handle, const char* path, const char* appname,
                                  uint32_t sb_size) {
  using namespace hostsub::sekracom_tz;
  State& s = S();
  std::lock_guard<std::mutex> g(s.m);
  ++s.stats.starts;
  if (handle == nullptr || appname == nullptr || !s.attached) return -1;
  if (s.running != nullptr) {
    Complain("one app at a time");
    return -1;
  }
  if (sb_size == 0 || sb_size > kSharedMax) return -1;
  std::vector<uint8_t> image;
  if (!ReadImage(path, appname, &image)) {
    Complain("no image of the app");
    return -1;
  }
  if (image.size() > s.machine.window_size - kImage) return -1;
  const uint64_t image_pa = s.machine.window + kImage;
  uint8_t* dst = s.machine.mem(image_pa, image.size());
  uint8_t* shared = s.machine.mem(s.machine.window + kShared, sb_size);
  if (dst == nullptr || shared == nullptr) return -1;
  std::memcpy(dst, image.data(), image.size());
  uint64_t a[4] = {};
  if (!Call(s, kAppStart, 0x3, {0, image.size(), image_pa}, a)) return -1;
  if (a[0] != 0 || a[1] != 0 || a[2] != kAnswerDone) {
    Complain("the secure world refused the app");
    return a[0] != 0 ? static_cast<int>(static_cast<int32_t>(a[0])) : -1;
  }
  std::memset(shared, 0, sb_size);
  auto* c = new Channel{{shared, sb_size}, a[3], s.machine.window + kShared};
  s.running = c;
  s.stats.app_key = c->app_key;
  *handle = &c->pub;
  return 0;
}

extern "C" int SEKRACom_shutdown_app(SEKRACom_handle** handle) {
  using namespace hostsub::sekracom_tz;
  State& s = S();
  std::lock_guard<std::mutex> g(s.m);
  if (handle == nullptr || *handle == nullptr || s.running == nullptr || *handle != &s.running->pub)
    return -1;
  ++s.stats.shutdowns;
  uint64_t a[4] = {};
  const bool answered = s.attached && Call(s, kAppShutdown, 0x1, {s.running->app_key}, a);
  delete s.running;
  s.running = nullptr;
  s.stats.app_key = 0;
  *handle = nullptr;
  return answered && a[0] == 0 ? 0 : -1;
}

extern "C" int SEKRACom_send_cmd(SEKRACom_handle* handle, void* send_buf, uint32_t sbuf_len,
                                 void* rcv_buf, uint32_t rbuf_len) {
  using namespace hostsub::sekracom_tz;
  State& s = S();
  std::lock_guard<std::mutex> g(s.m);
  Channel* c = s.running;
  if (handle == nullptr || c == nullptr || handle != &c->pub || !s.attached) return -1;
  if (!Inside(c, send_buf, sbuf_len) || !Inside(c, rcv_buf, rbuf_len)) {
    Complain("request or reply outside the shared buffer");
    return -1;
  }
  ++s.stats.sends;
  const uint64_t req =
      c->shared_pa + static_cast<uint64_t>(static_cast<uint8_t*>(send_buf) - c->pub.ion_sbuffer);
  const uint64_t rsp =
      c->shared_pa + static_cast<uint64_t>(static_cast<uint8_t*>(rcv_buf) - c->pub.ion_sbuffer);
  uint64_t a[4] = {};
  if (!Call(s, kSendData, 0x885, {c->app_key, req, sbuf_len, rsp, rbuf_len}, a)) return -1;
  if (a[0] != 0) return static_cast<int>(static_cast<int32_t>(a[0]));
  // Anything but the app's answer (a request to a listener of the rich OS,
  // which this client does not serve) ends the command as failed.
  if (a[1] != 0 || a[2] != kAnswerDone) {
    Complain(a[2] == kAnswerListener ? "the app asked for a listener" : "the command was refused");
    return -1;
  }
  return 0;
}

extern "C" int SEKRACom_send_modified_cmd(SEKRACom_handle*, void*, uint32_t, void*, uint32_t,
                                          void*) {
  hostsub::sekracom_tz::Complain("SEKRACom_send_modified_cmd is not served");
  return -1;
}

extern "C" int SEKRACom_set_bandwidth(SEKRACom_handle*, bool) {
  hostsub::sekracom_tz::Complain("SEKRACom_set_bandwidth is not served");
  return -1;
}

// The machine has no bus-bandwidth votes: every vote is granted.
extern "C" int SEKRACom_scale_bus_bandwidth(SEKRACom_handle* handle, uint32_t mode) {
  using namespace hostsub::sekracom_tz;
  State& s = S();
  std::lock_guard<std::mutex> g(s.m);
  if (handle == nullptr || s.running == nullptr || handle != &s.running->pub) return -1;
  if (mode != 0 && mode != 2) return -1;
  ++s.stats.bandwidth_votes;
  return 0;
}
