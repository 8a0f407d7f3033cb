// Secure-channel client over the booted simulated secure kernel: the app is
// started from its signed image with the app-start monitor call and every
// command goes to it through the send-data call; request and reply lie in one
// shared buffer of normal-world memory. A command that the app can only
// finish with the rich OS's help comes back as a listener request, which
// the client serves from the listeners registered through its controls
// before the command completes. Controls in <hostsub/sekracom_tz.h>.
#include <sekracom/SEKRAComAPI.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hostsub/sekracom_tz.h"

namespace hostsub::sekracom_tz {
namespace {

// Monitor calls of the app interface and the answers they give.
constexpr uint32_t kAppStart = 0x32000101, kAppShutdown = 0x32000102, kSendData = 0x30000001;
constexpr uint32_t kRegisterListener = 0x32000201, kDeregisterListener = 0x32000202,
                   kListenerResponse = 0x32000203, kContinueBlocked = 0x32000204;
constexpr uint64_t kAnswerDone = 0xEE01, kAnswerListener = 0xEE02;
// Answer word 1 with kAnswerListener: the listener has a request, or it is
// busy and the app waits for it.
constexpr uint64_t kListenerRequest = 1, kListenerBusy = 2;
// Listener exchanges one command may need before the app answers, and how
// long it waits for a listener that another request keeps busy; past
// either the command ends as failed.
constexpr int kMaxExchanges = 256;
constexpr auto kBusyWait = std::chrono::seconds(10);

// Layout of the client's normal-world window.
constexpr uint64_t kArgPage = 0;       // argument lists of the calls
constexpr uint64_t kShared = 0x1000;   // the shared buffer
constexpr uint64_t kImage = 0x100000;  // the app image, from the second megabyte
constexpr uint64_t kSharedMax = kImage - kShared;
// Listener buffers: the window's last 256 KB, four slots of up to 64 KB.
constexpr uint64_t kListenerArea = 0x40000, kListenerSlot = 0x10000;
constexpr size_t kListenerSlots = 4;

struct Channel {
  SEKRACom_handle pub;  // first: the caller sees only this part
  uint64_t app_key;
  uint64_t shared_pa;
};

struct Listener {
  bool used = false;
  uint32_t id = 0;
  uint32_t length = 0;
  uint64_t pa = 0;
  ListenerFn serve = nullptr;
  void* ctx = nullptr;
};

struct State {
  std::mutex m;
  Machine machine;
  bool attached = false;
  Channel* running = nullptr;
  Stats stats;
  Listener listeners[kListenerSlots];
  // Read without the lock, while a command waits for a busy listener.
  struct {
    std::atomic<int> requests{0}, busy{0};
    std::atomic<uint64_t> last_id{0};
  } listener_stats;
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

// The secure world's refusal in an answer: the handler's result in x1
// when the call itself was carried out, else the status word.
int32_t Refusal(const uint64_t a[4]) {
  const auto status = static_cast<int32_t>(a[0]);
  const auto result = static_cast<int32_t>(a[1]);
  if (status == 0) return result;
  return result != 0 ? result : status;
}

uint64_t ListenerPa(const State& s, size_t slot) {
  return s.machine.window + s.machine.window_size - kListenerArea + kListenerSlot * slot;
}

// Serves the listener exchanges a command's answer asks for until the app
// answers: a request is handed to its listener's handler and answered with
// the listener response; a busy listener lets the app go on with the
// continue call. The last answer is left in `a`; false when the machine
// did not answer or the exchanges never end. The caller holds the lock.
bool ServeExchanges(State& s, const Channel* c, uint64_t a[4]) {
  int requests = 0;
  std::chrono::steady_clock::time_point busy_since{};
  while (a[0] == 0 && a[2] == kAnswerListener) {
    if (a[1] == kListenerBusy) {
      // Another request holds the listener; the rich OS answers it
      // meanwhile. Each continue call lets the app look again.
      const auto now = std::chrono::steady_clock::now();
      if (busy_since == std::chrono::steady_clock::time_point{}) busy_since = now;
      if (now - busy_since > kBusyWait) {
        Complain("the listener stays busy");
        return false;
      }
      s.listener_stats.busy.fetch_add(1);
      std::this_thread::yield();
      if (!Call(s, kContinueBlocked, 0x1, {c->app_key}, a)) return false;
      continue;
    }
    busy_since = {};
    if (a[1] != kListenerRequest) return true;
    if (++requests > kMaxExchanges) {
      Complain("the app keeps asking for listeners");
      return false;
    }
    const uint64_t id = a[3];
    s.listener_stats.last_id.store(id);
    s.listener_stats.requests.fetch_add(1);
    // A listener nobody here serves gets the rich OS's failure status, so
    // that the app is not left waiting.
    int32_t status = -1;
    bool served = false;
    for (const Listener& l : s.listeners) {
      if (!l.used || l.id != id) continue;
      uint8_t* buf = s.machine.mem(l.pa, l.length);
      if (buf != nullptr) status = l.serve(l.ctx, buf, l.length), served = true;
      break;
    }
    if (!served) Complain("a request for a listener nobody serves");
    if (!Call(s, kListenerResponse, 0x2, {id, static_cast<uint32_t>(status)}, a)) return false;
  }
  return true;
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
  s.attached = m.smc != nullptr && m.mem != nullptr && m.window_size > kImage + kListenerArea;
  s.stats = Stats{};
  s.listener_stats.requests = 0;
  s.listener_stats.busy = 0;
  s.listener_stats.last_id = 0;
  for (Listener& l : s.listeners) l = Listener{};
}

int32_t ServeListener(uint32_t id, uint32_t length, ListenerFn serve, void* ctx) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.m);
  if (!s.attached || serve == nullptr || length > kListenerSlot) return -1;
  Listener* free_slot = nullptr;
  for (Listener& l : s.listeners) {
    if (l.used && l.id == id) return -1;
    if (!l.used && free_slot == nullptr) free_slot = &l;
  }
  if (free_slot == nullptr) return -1;
  const uint64_t pa = ListenerPa(s, static_cast<size_t>(free_slot - s.listeners));
  // A zero length goes to the secure world, which refuses it.
  uint8_t* buf = s.machine.mem(pa, length == 0 ? 1 : length);
  if (buf == nullptr) return -1;
  std::memset(buf, 0, length);
  uint64_t a[4] = {};
  if (!Call(s, kRegisterListener, 0x83, {id, pa, length}, a)) return -1;
  if (const int32_t r = Refusal(a); r != 0) return r;
  *free_slot = Listener{true, id, length, pa, serve, ctx};
  return 0;
}

int32_t StopListener(uint32_t id) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.m);
  for (Listener& l : s.listeners) {
    if (!l.used || l.id != id) continue;
    uint64_t a[4] = {};
    if (!s.attached || !Call(s, kDeregisterListener, 0x1, {id}, a)) return -1;
    if (const int32_t r = Refusal(a); r != 0) return r;
    l = Listener{};
    return 0;
  }
  return -1;
}

ListenerStats GetListenerStats() {
  const State& s = S();
  ListenerStats out;
  out.requests = s.listener_stats.requests.load();
  out.busy = s.listener_stats.busy.load();
  out.last_id = s.listener_stats.last_id.load();
  return out;
}

void Detach() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.m);
  for (Listener& l : s.listeners) {
    uint64_t a[4] = {};
    if (l.used && s.attached) Call(s, kDeregisterListener, 0x1, {l.id}, a);
    l = Listener{};
  }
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
  if (image.size() > s.machine.window_size - kListenerArea - kImage) return -1;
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
  if (!ServeExchanges(s, c, a)) return -1;
  if (a[0] != 0) return static_cast<int>(static_cast<int32_t>(a[0]));
  // Anything but the app's answer ends the command as failed.
  if (a[1] != 0 || a[2] != kAnswerDone) {
    Complain("the command was refused");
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
