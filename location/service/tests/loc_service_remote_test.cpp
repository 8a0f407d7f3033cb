// The FLP extension served from another process over the HIDL runtime's
// process boundary: calls through the proxy, callbacks through the stub of
// the client's callback object, and the client learning of the service's
// death. Runs in a process of its own (the serving child is forked before
// anything else starts the location stack's thread).
#include <gtest/gtest.h>
#include <hostsub/hidl_control.h>
#include <hostsub/hidl_peer.h>
#include <hostsub/locstack_control.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <SystemStatus.h>
#include <hostsub/gnsshal_control.h>

#include "LocHidlGnss.h"

namespace {

using ::android::sp;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using namespace vendor::hlv::gnss::V1_0;
namespace stack = hostsub::locstack;

// Splits into two processes joined by a socket pair: a forked child serves the root object, and
// the parent calls it through proxies. The child cannot share its stack's record with the parent,
// so it waits for an expected call and sends the arguments back through some callback, where the
// parent compares them as text. These waits follow one fixed sequence, so the parent's checks have
// to run in the same order. Each check first sends malformed parcels and then valid calls, and the
// run ends with the child being killed while the parent watches for its death.
constexpr auto kRemoteWait = std::chrono::seconds(10);

// Keeps callback lines in order of arrival, under a lock because they are added on a thread other
// than the test's. Unlike a client in the same process it needs no death link of its own, since
// deaths are reported by the runtime here.
class Recorder {
 public:
  void add(std::string e) {
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.push_back(std::move(e));
    mCv.notify_all();
  }
  // Counts all lines since creation, not those since the last wait. A caller whose recorder is
  // already in use has to add the number seen before.
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mCv.wait_for(lock, kRemoteWait, [&] { return mEvents.size() >= n; });
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEvents;
  }

 private:
  std::mutex mMutex;
  std::condition_variable mCv;
  std::vector<std::string> mEvents;
};

class RemoteFlpCallback : public ILocHidlFlpServiceCallback, public Recorder {
 public:
  Return<void> gnssLocationTrackingCb(const LocHidlLocation& l) override {
    // Cut to a whole number to keep the text short: a latitude of 48 is recorded as "tracking 48".
    add("tracking " + std::to_string(static_cast<int>(l.latitude)));
    return Void();
  }
  Return<void> gnssLocationBatchingCb(const LocHidlBatchOptions& o,
                                      const hidl_vec<LocHidlLocation>& l) override {
    // Mode first, then one latitude per fix, so mode 2 with fixes at 1, 2 and 3 reads "batch 2 1 2
    // 3".
    std::string s = "batch " + std::to_string(o.batchMode);
    for (const auto& x : l) s += " " + std::to_string(static_cast<int>(x.latitude));
    add(s);
    return Void();
  }
  Return<void> gnssBatchingStatusCb(const LocHidlBatchStatusInfo& i,
                                    const hidl_vec<uint32_t>& t) override {
    add("status " + std::to_string(i.batchingStatus) + " " + std::to_string(t.size()));
    return Void();
  }
  Return<void> gnssMaxPowerAllocatedCb(uint32_t mw) override {
    add("power " + std::to_string(mw));
    return Void();
  }
};

// Records the cookie, which shows that the notice belongs to the link made by the test: linking
// with 7 must give "died 7".
class DeathWatch : public hidl_death_recipient, public Recorder {
 public:
  void serviceDied(uint64_t cookie,
                   const ::android::wp<::android::hidl::base::V1_0::IBase>&) override {
    add("died " + std::to_string(cookie));
  }
};

Location remoteFix(double lat) {
  Location l{};
  l.size = sizeof(l);
  l.flags = 0x1;
  l.latitude = lat;
  return l;
}

// Records only the answer to an add. The other answers are ignored, so they cannot satisfy a
// waitFor meant for the add.
class RemoteGeofenceCallback : public ILocHidlGeofenceServiceCallback, public Recorder {
 public:
  Return<void> gnssGeofenceBreachCb(int32_t, const IdList&, const LocHidlLocation&, int32_t,
                                    uint64_t) override {
    return Void();
  }
  Return<void> gnssGeofenceStatusCb(int32_t, int32_t) override { return Void(); }
  Return<void> gnssAddGeofencesCb(int32_t n, const IdList& e, const IdList& ids) override {
    // Reads the first entry of both lists, so an answer needs at least one entry in each. One
    // fence added without error under id 9 gives "add 1 0 9".
    add("add " + std::to_string(n) + " " + std::to_string(e[0]) + " " + std::to_string(ids[0]));
    return Void();
  }
  Return<void> gnssRemoveGeofencesCb(int32_t, const IdList&, const IdList&) override {
    return Void();
  }
  Return<void> gnssPauseGeofencesCb(int32_t, const IdList&, const IdList&) override {
    return Void();
  }
  Return<void> gnssResumeGeofencesCb(int32_t, const IdList&, const IdList&) override {
    return Void();
  }
};

// Doubles as the return channel for the child's echoes. The texts stand in brackets so that an
// empty one remains visible as [].
class RemoteNiCallback : public ILocHidlGnssNiCallback, public Recorder {
 public:
  Return<void> niNotifyCbExt(const GnssNiNotificationExt& n) override {
    add("ni " + std::to_string(n.notificationId) + " " + std::to_string(n.niType) + " " +
        std::to_string(n.timeoutSec) + " [" + std::string(n.requestorId.c_str()) + "] [" +
        std::string(n.notificationMessage.c_str()) + "] [" + std::string(n.extras.c_str()) + "]");
    return Void();
  }
  Return<void> gnssCapabilitiesCb(uint32_t c) override {
    add("capabilities " + std::to_string(c));
    return Void();
  }
};

// The first call named `name` that reached the stack, waiting for it
// while serving; the number of such calls goes into `count`.
bool waitStackCall(const std::string& name, stack::Call* call, size_t* count) {
  // A steady clock keeps the deadline right when the wall clock is changed.
  const auto deadline = std::chrono::steady_clock::now() + kRemoteWait;
  for (;;) {
    // The record is looked up before the deadline is tested, so a call that arrived during the
    // last short drain still counts. Calls recorded before this function was entered are found at
    // once.
    std::vector<stack::Call> calls = stack::CallsNamed(name);
    if (!calls.empty()) {
      *call = calls.front();
      *count = calls.size();
      return true;
    }
    // Also gives up when the parent has gone, so the child does not wait out its time for nothing.
    // On false, call and count are left untouched.
    if (std::chrono::steady_clock::now() > deadline || !hostsub::hidl::PeerAlive()) return false;
    // Waits in slices of 20 ms, after each of which the record, the deadline and the peer are
    // looked at again.
    stack::Drain(std::chrono::milliseconds(20));
  }
}

GnssNiNotification niNotification(uint32_t type, uint32_t timeout, const std::string& requestor,
                                  const std::string& message) {
  GnssNiNotification n{};
  n.size = sizeof(n);
  n.type = type;
  n.timeout = timeout;
  // Each text is cut to its fixed array and always terminated. An echo longer than the message
  // array would lose its end and fail the parent's comparison.
  snprintf(n.requestor, sizeof n.requestor, "%s", requestor.c_str());
  snprintf(n.message, sizeof n.message, "%s", message.c_str());
  snprintf(n.extras, sizeof n.extras, "%s", "x=1");
  return n;
}

// The serving child: the service root under "gnss_vendor"; once a client
// has connected to its location stack it fires a batch and a tracked fix.
// It then echoes, as NI notifications, what reached the stack: the AGNSS
// data connection opened (APN, type, bearer and how many opens arrived),
// then the NI response (its id and answer). It serves until the test ends
// or kills it.
// Three best positions (latitudes 10, 11, 12) and one oscillator state.
loc_core::SystemStatusReports remoteStore() {
  loc_core::SystemStatusReports s;
  // Times and latitudes rise together, 300 with 10 up to 302 with 12, so the parent can tell from
  // the values which entries a limited report returned.
  for (int i = 0; i < 3; i++) {
    loc_core::SystemStatusBestPosition bp;
    bp.mUtcTime = {300 + i, 0};
    bp.mBestLat = static_cast<float>(10 + i);
    s.mBestPosition.push_back(bp);
  }
  loc_core::SystemStatusXoState xo;
  xo.mXoState = 4;
  s.mXoState.push_back(xo);
  return s;
}

// Runs the child's side as a script in which each step waits for the parent's next call. A step
// that fails or runs out of time returns its own number, which becomes the exit code of the
// process.
int serveFlp() {
  // Filled before the root is registered, so a client cannot ask for a report while the store is
  // still empty.
  hostsub::locstack::SetSystemStatusReports(remoteStore());
  sp<vendor::hlv::gnss::V1_0::implementation::LocHidlGnss> root =
      new vendor::hlv::gnss::V1_0::implementation::LocHidlGnss(hostsub::gnsshal::NewGnss("1.1"));
  if (root->registerAsService("gnss_vendor") != ::android::OK) return 2;
  const auto deadline = std::chrono::steady_clock::now() + kRemoteWait;
  // The wait ends when the parent's init of the FLP service connects a client. Anything fired
  // earlier would find nobody to receive it.
  while (stack::ClientCount() == 0) {
    if (std::chrono::steady_clock::now() > deadline || !hostsub::hidl::PeerAlive()) return 3;
    stack::Drain(std::chrono::milliseconds(20));
  }
  BatchingOptions options{};
  options.size = sizeof(options);
  options.batchingMode = 2;
  // The batch goes first and the tracked fix second. The parent compares both lines in this order.
  stack::FireBatching(3, {remoteFix(1), remoteFix(2), remoteFix(3)}, options);
  stack::FireTracking(remoteFix(48));
  stack::Call call;
  size_t count = 0;
  if (!waitStackCall("agpsDataConnOpen", &call, &count)) return 4;
  // Carries the open back: the APN as requestor, and the recorded id, sessionMode and number of
  // opens as message, here "1 2 1". The type 1 given here is 2 when the parent records it, and the
  // 3 used below arrives as 4.
  stack::FireGnssNi(77, niNotification(1, 30, call.text,
                                       std::to_string(call.id) + " " + std::to_string(call.sessionMode) +
                                           " " + std::to_string(count)));
  if (!waitStackCall("locAPIGnssNiResponse", &call, &count)) return 5;
  // Adding 1000 to the id from the response turns 77 into 1077, which shows that the number made
  // the round trip and was not merely repeated from the first notification.
  stack::FireGnssNi(call.id + 1000, niNotification(3, 0, "", std::to_string(call.sessionMode)));
  // RIL information and assistance data: the user preference comes last.
  if (!waitStackCall("setAlmrAdapterUserPref", &call, &count)) return 6;
  std::string echo = "almr " + std::to_string(call.id) + " " +
                     std::to_string(stack::CallsNamed("createAlmrAdapterInstance").size());
  // The parent sends its preference after all the other reports, so once it is seen they can be
  // read without further waits. Every recorded call is listed, and a surplus one would lengthen
  // the echo.
  for (const auto& c : stack::CallsNamed("cinfoInject")) {
    echo += " cinfo";
    // The record holds unsigned values. The cast back gives a negative argument its sign again.
    for (uint32_t v : c.ids) echo += " " + std::to_string(static_cast<int32_t>(v));
  }
  for (const auto& c : stack::CallsNamed("niSuplInit")) echo += " supl " + c.text;
  for (const auto& c : stack::CallsNamed("chargerStatusInject")) echo += " charger " + std::to_string(c.id);
  echo += " oos " + std::to_string(stack::CallsNamed("oosInform").size());
  stack::FireGnssNi(500, niNotification(1, 0, "ril", echo));
  // Wi-Fi database: the pushes so far come back in a status text once the
  // AP list is asked for, then one AP and the other notifications.
  if (!waitStackCall("sendAPListReq", &call, &count)) return 7;
  // The parent asks for the list only after its pushes, so the record is complete at this point.
  // The argument of that request opens the text, as in "days 14".
  echo = "days " + std::to_string(call.id);
  for (const auto& c : stack::CallsNamed("pushWiFiDB")) {
    echo += " push " + std::to_string(c.count) + " valid " + std::to_string(c.sessionMode) + " specials " +
            std::to_string(c.id) + " macs";
    // The addresses of the special entries follow those of the locations in the same list: two
    // locations and one special entry give "100 101 7".
    for (uint64_t m : c.macs) echo += " " + std::to_string(m);
    if (!c.values.empty()) echo += " lat " + std::to_string(static_cast<int>(c.values[0]));
  }
  stack::FireWifiStatus(false, echo);
  stack::FireWifiApList({{0x112233445566ULL, 2, {1, 2, 3, 4}, "cafe-ap", 7}});
  stack::FireWifiServiceRequest();
  stack::FireWifiAttachVm();
  // Location providers: the network provider's request comes back folded
  // into a fix's latitude; the glue's location into its request interval.
  if (!waitStackCall("pivraAddRequest", &call, &count)) return 8;
  stack::PivraFix fix{};
  fix.flags[5] = fix.flags[7] = fix.flags[9] = true;
  // Each number gets its own decimal place. Stream 2, identifiers 3, 2, 2 and one request give
  // 2000 + 300 + 20 + 2 + 0.1 = 2322.1. It stays readable only while the identifiers and the count
  // are below 10.
  fix.values[6] = call.id * 1000.0 + call.ids.at(0) * 100.0 + call.ids.at(1) * 10.0 + call.ids.at(2) +
                  static_cast<double>(count) / 10.0;
  stack::FirePivraLocation(2, fix);
  stack::FirePivraStatus(2, 5);
  const auto glueDeadline = std::chrono::steady_clock::now() + kRemoteWait;
  // Flag 5 is the sign that the parent's location has arrived, so a location sent without it would
  // keep this loop waiting until its deadline.
  while (!stack::LastGlueLocation().flags[5]) {
    if (std::chrono::steady_clock::now() > glueDeadline || !hostsub::hidl::PeerAlive()) return 9;
    stack::Drain(std::chrono::milliseconds(20));
  }
  // The hundredfold keeps the fraction in an integer interval: a value of 12.5 comes back as 1250.
  // False means no glue callback is installed, so the parent has to set its callback before it
  // sends the location.
  if (!stack::FireGlueSetRequest(static_cast<int64_t>(stack::LastGlueLocation().values[6] * 100), 2.5f, 3)) return 10;
  if (!stack::FireGlueStopRequest()) return 11;
  // Data items: once two have reached the stack, their number and the
  // first one's identifier come back as a module's timeout.
  const auto itemDeadline = std::chrono::steady_clock::now() + kRemoteWait;
  // Two is the number of items the parent's valid calls produce. The loop needs the count, as the
  // first item alone would end a wait by name.
  while (stack::CallsNamed("dataItem").size() < 2) {
    if (std::chrono::steady_clock::now() > itemDeadline || !hostsub::hidl::PeerAlive()) return 12;
    stack::Drain(std::chrono::milliseconds(20));
  }
  std::vector<stack::Call> items = stack::CallsNamed("dataItem");
  if (!stack::FireRequestData({10})) return 13;
  // Two items of which the first has identifier 0 give 2 * 100 + 0 = 200. Module 25 is the stack's
  // number and reaches the client as 24.
  if (!stack::FireTurnOnModule(25, static_cast<int>(items.size() * 100 + items[0].id)))
    return 14;
  // Keeps the service reachable after the last step, so that its death is caused by the parent's
  // kill. The limit of 30 seconds ends a child whose parent never goes away.
  hostsub::hidl::WaitPeerGone(std::chrono::seconds(30));
  return 0;
}

// A parcel built by hand, sent to `binder` under `code`.
struct HostileCase {
  // Printed when the case fails, as the status alone would not say which parcel was meant.
  const char* aim;
  // The transaction code, which selects the method of the interface. It has to agree with the
  // method's place in that interface, or the case tests another method's arguments.
  uint32_t code;
  // Fills the whole parcel, the interface token included, so a case can leave the token out or
  // write a wrong one.
  std::function<void(::android::hardware::Parcel&)> build;
  ::android::status_t expect;
};

void expectRefused(const sp<::android::hardware::IBinder>& binder, const std::vector<HostileCase>& cases) {
  for (const auto& c : cases) {
    ::android::hardware::Parcel data, reply;
    c.build(data);
    // Compares the exact status and not just failure. A parcel refused too early, for a reason
    // other than the one the case is about, therefore fails as well.
    EXPECT_EQ(binder->transact(c.code, data, &reply, 0), c.expect) << c.aim;
  }
}

// A string header whose size says `size`, followed by `text` as its buffer.
void writeForgedString(::android::hardware::Parcel& p, uint32_t size, const char* text, size_t textBytes) {
  // Starts from a zeroed image of hidl_string and sets only its size, which lies at offset 8
  // behind the buffer pointer. The pointer can stay zero, since the text is attached as an
  // embedded buffer.
  alignas(8) unsigned char raw[sizeof(::android::hardware::hidl_string)] = {};
  memcpy(raw + 8, &size, sizeof size);
  size_t h = 0, c = 0;
  p.writeBuffer(raw, sizeof raw, &h);
  // Attached to the header at offset 0, where its pointer lies. The size leaves out the
  // terminator, so size 3 with the 4 bytes of "apn" is well formed, while size 1000 over the same
  // bytes is not.
  p.writeEmbeddedBuffer(text, textBytes, &c, h, 0);
}

// AGNSS and NI through the remote root: hostile parcels are refused before
// the stack; then an AGNSS data connection and an NI answer reach the stack
// with their arguments, which the child echoes back as NI notifications.
void checkRemoteAGnssAndNi(const sp<ILocHidlGnss>& root, const sp<RemoteNiCallback>& niCb) {
  using ::android::hardware::Parcel;
  sp<ILocHidlAGnss> agnss = root->getExtensionLocHidlAGnss();
  ASSERT_NE(agnss, nullptr);
  // Without this check a getter that returned a local object would let everything below pass
  // without crossing the process boundary.
  EXPECT_TRUE(agnss->isRemote());
  sp<ILocHidlGnssNi> ni = root->getExtensionLocHidlGnssNi();
  ASSERT_NE(ni, nullptr);
  EXPECT_TRUE(ni->isRemote());
  EXPECT_FALSE(agnss->setCallback(nullptr).isOk());  // the platform callback does not cross
  EXPECT_FALSE(ni->setCallback(nullptr).isOk());

  // Must come before the data connection is opened, because the child's echo of it is sent to this
  // callback.
  ASSERT_TRUE(ni->setVendorCallback(niCb).isOk());

  const char* kAGnssToken = ILocHidlAGnss::descriptor;
  const char* kNiToken = ILocHidlGnssNi::descriptor;
  // The cases go one step further into the parcel each time: token, string header, string text,
  // and then the values after it. The last string is well formed, so NOT_ENOUGH_DATA can only come
  // from the missing types.
  expectRefused(::android::hardware::details::toBinder(agnss),
                {{"no token", 6, [](Parcel&) {}, ::android::BAD_TYPE},
                 {"string header one byte short", 6,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(kAGnssToken);
                    char raw[sizeof(::android::hardware::hidl_string) - 1] = {};
                    size_t h = 0;
                    p.writeBuffer(raw, sizeof raw, &h);
                  },
                  ::android::BAD_VALUE},
                 {"string size past its text", 6,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(kAGnssToken);
                    writeForgedString(p, 1000, "apn", 4);
                  },
                  ::android::BAD_VALUE},
                 {"string without terminator", 6,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(kAGnssToken);
                    // Four bytes are supplied for a size of 3, so the length fits. What is wrong
                    // is the last byte, an X where the terminator belongs.
                    writeForgedString(p, 3, "apnX", 4);
                  },
                  ::android::BAD_VALUE},
                 {"types missing after the string", 6,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(kAGnssToken);
                    writeForgedString(p, 3, "apn", 4);
                  },
                  ::android::NOT_ENOUGH_DATA}});
  // Had the parcel with id 5 got through, the child would have echoed that first response as 1005,
  // and the comparison with 1077 below would fail.
  expectRefused(::android::hardware::details::toBinder(ni),
                {{"token of the callback", 2,
                  [&](Parcel& p) { p.writeInterfaceToken(ILocHidlGnssNiCallback::descriptor); },
                  ::android::BAD_TYPE},
                 {"answer missing", 2,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(kNiToken);
                    p.writeInt32(5);
                  },
                  ::android::NOT_ENOUGH_DATA},
                 {"callback slot holds a buffer", 3,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(kNiToken);
                    size_t h = 0;
                    // A plain buffer object stands where the callback's binder is expected. It
                    // must be refused as such and not taken for a null callback.
                    p.writeBuffer("x", 1, &h);
                  },
                  ::android::BAD_VALUE}});
  // The client's own callback stub refuses a short or forged notification.
  sp<BnHwLocHidlGnssNiCallback> cbStub = new BnHwLocHidlGnssNiCallback(niCb);
  const char* kCbToken = ILocHidlGnssNiCallback::descriptor;
  using Notification = ILocHidlGnssNiCallback::GnssNiNotificationExt;
  expectRefused(cbStub,
                {{"notification one byte short", 1,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(kCbToken);
                    char raw[sizeof(Notification) - 1] = {};
                    size_t h = 0;
                    p.writeBuffer(raw, sizeof raw, &h);
                  },
                  ::android::BAD_VALUE},
                 {"notification texts missing", 1,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(kCbToken);
                    Notification n{};
                    size_t h = 0;
                    // The fixed part is complete, but the buffers for its strings never follow, so
                    // reading stops at the first embedded text.
                    p.writeBuffer(&n, sizeof n, &h);
                  },
                  ::android::NOT_ENOUGH_DATA}});

  Return<bool> opened = agnss->dataConnOpenExt("supl.example", 2, 1);
  ASSERT_TRUE(opened.isOk());
  EXPECT_TRUE(static_cast<bool>(opened));
  EXPECT_FALSE(static_cast<bool>(agnss->dataConnOpenExt("", 2, 1)));  // refused before the stack
  // The child looks for the response only after it has echoed the open, so this first line shows
  // that it has moved on to that step.
  ASSERT_TRUE(niCb->waitFor(1));
  ASSERT_TRUE(ni->respond(77, 2).isOk());
  ASSERT_TRUE(niCb->waitFor(2));
  // The open arrived once, as APN "supl.example", SUPL, IPv6 bearer.
  EXPECT_EQ(niCb->events(), (std::vector<std::string>{"ni 77 2 30 [supl.example] [1 2 1] [x=1]",
                                                       "ni 1077 4 0 [] [2] [x=1]"}));
}

using Reports = ILocHidlDebugReportService::LocHidlSystemStatusReports;

// The debug report through the remote root: the maximum reaches the
// service's store and the lists come back; hostile requests and a reply
// whose list count runs past its elements are refused.
void checkRemoteDebugReport(const sp<ILocHidlGnss>& root) {
  using ::android::hardware::Parcel;
  sp<ILocHidlDebugReportService> report = root->getExtensionLocHidlDebugReportService();
  ASSERT_NE(report, nullptr);
  EXPECT_TRUE(report->isRemote());
  ASSERT_TRUE(static_cast<bool>(report->init()));
  // Fetches one report and counts the answers, as the result comes through a callback that must
  // run exactly once before getReport returns. The report is copied out because the reference is
  // meant for use inside the callback only.
  auto ask = [&](int32_t maxReports) {
    Reports got{};
    int answers = 0;
    EXPECT_TRUE(report->getReport(maxReports, [&](const Reports& r) {
                        got = r;
                        answers++;
                      }).isOk());
    EXPECT_EQ(answers, 1);
    return got;
  };
  // The limit applies to each list and keeps its front: of the latitudes 10, 11, 12 the first two
  // come back, and the list with a single entry is unaffected. A limit of 5 gives all three, and 0
  // gives none.
  Reports two = ask(2);
  ASSERT_EQ(two.mBestPositionVec.size(), 2u);
  EXPECT_EQ(two.mBestPositionVec[0].mBestLat, 10.0f);
  EXPECT_EQ(two.mBestPositionVec[1].mBestLat, 11.0f);
  EXPECT_EQ(two.mBestPositionVec[1].mUtcTime.tv_sec, 301u);
  ASSERT_EQ(two.mXoStateVec.size(), 1u);
  EXPECT_EQ(two.mXoStateVec[0].mXoState, 4);
  EXPECT_EQ(two.mTimeAndClockVec.size(), 0u);
  EXPECT_EQ(ask(5).mBestPositionVec.size(), 3u);
  EXPECT_EQ(ask(0).mBestPositionVec.size(), 0u);
  EXPECT_TRUE(static_cast<bool>(report->deinit()));

  const char* kToken = ILocHidlDebugReportService::descriptor;
  expectRefused(::android::hardware::details::toBinder(report),
                {{"token of the root", 3, [&](Parcel& p) { p.writeInterfaceToken(ILocHidlGnss::descriptor); },
                  ::android::BAD_TYPE},
                 {"maximum missing", 3, [&](Parcel& p) { p.writeInterfaceToken(kToken); },
                  ::android::NOT_ENOUGH_DATA}});

  // A reply whose best-position count says 1000 over one element's buffer.
  Reports one{};
  one.mBestPositionVec.resize(1);
  alignas(8) unsigned char raw[sizeof(Reports)];
  // A byte copy of a valid report, in which just one count is changed. Cast to void pointer
  // because the type is not trivially copyable; the image only serves as bytes and is never used
  // as an object.
  memcpy(raw, static_cast<const void*>(&one), sizeof raw);
  const uint32_t forged = 1000;
  // The count of a hidl_vec lies behind its 8-byte buffer pointer, hence the 8 added to the offset
  // of the member.
  memcpy(raw + offsetof(Reports, mBestPositionVec) + 8, &forged, sizeof forged);
  Parcel p;
  size_t h = 0;
  ASSERT_EQ(p.writeBuffer(raw, sizeof raw, &h), ::android::OK);
  // Writes the embedded buffers from the unchanged report, so they hold one element while the
  // header already sent claims 1000.
  ASSERT_EQ(writeEmbeddedToParcel(one, &p, h, 0), ::android::OK);
  const void* buf = nullptr;
  size_t rh = 0;
  ASSERT_EQ(p.readBuffer(sizeof(Reports), &rh, &buf), ::android::OK);
  // The reader has to compare the claimed length with the size of the attached buffer. Accepting
  // the count would let a caller walk 999 elements past its end.
  EXPECT_EQ(readEmbeddedFromParcel(*static_cast<const Reports*>(buf), p, rh, 0), ::android::BAD_VALUE);
}

// The RIL information monitor and assistance data through the remote root:
// hostile parcels are refused, then every call reaches the stack with its
// arguments, which the child echoes as one NI notification.
void checkRemoteRilAndAlmr(const sp<ILocHidlGnss>& root, const sp<RemoteNiCallback>& niCb) {
  using ::android::hardware::Parcel;
  sp<ILocHidlRilInfoMonitor> ril = root->getExtensionLocHidlRilInfoMonitor();
  ASSERT_NE(ril, nullptr);
  EXPECT_TRUE(ril->isRemote());
  sp<ILocHidlALMR> almr = root->getExtensionLocHidlALMR();
  ASSERT_NE(almr, nullptr);
  EXPECT_TRUE(almr->isRemote());
  // The monitor passes reports on only after init, so without it the valid calls below would never
  // reach the child's stack.
  ASSERT_TRUE(ril->init().isOk());

  const char* kToken = ILocHidlRilInfoMonitor::descriptor;
  expectRefused(::android::hardware::details::toBinder(ril),
                {{"roaming flag missing", 2,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(kToken);
                    // The four numbers are present and only the flag after them is missing, so the
                    // refusal must come from the last argument.
                    for (int32_t v : {1, 2, 3, 4}) p.writeInt32(v);
                  },
                  ::android::NOT_ENOUGH_DATA},
                 {"SUPL INIT size past its text", 4,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(kToken);
                    writeForgedString(p, 4096, "abc", 4);
                  },
                  ::android::BAD_VALUE},
                 {"charger status missing", 5, [&](Parcel& p) { p.writeInterfaceToken(kToken); },
                  ::android::NOT_ENOUGH_DATA}});
  expectRefused(::android::hardware::details::toBinder(almr),
                {{"token of the RIL monitor", 2, [&](Parcel& p) { p.writeInterfaceToken(kToken); },
                  ::android::BAD_TYPE},
                 {"preference missing", 2,
                  [&](Parcel& p) { p.writeInterfaceToken(ILocHidlALMR::descriptor); },
                  ::android::NOT_ENOUGH_DATA}});

  // The recorder already holds the lines of the AGNSS and NI check, so the new echo is found by
  // its position after them and not at index 0.
  const size_t before = niCb->events().size();
  ASSERT_TRUE(ril->cinfoInject(1234, 56, 7, 208, true).isOk());
  ASSERT_TRUE(ril->niSuplInit("SUPL-INIT").isOk());
  ASSERT_TRUE(ril->chargerStatusInject(1).isOk());
  ASSERT_TRUE(ril->oosInform().isOk());
  ASSERT_TRUE(almr->init().isOk());
  // Has to stay the last call. The child waits for the preference and then collects all the rest,
  // so a report sent after it could be missing from the echo.
  ASSERT_TRUE(almr->setUserPref(true).isOk());
  ASSERT_TRUE(niCb->waitFor(before + 1));
  // Each report appears once, with the flag true written as 1. A malformed parcel that had reached
  // the stack would show up as a second entry of its kind.
  EXPECT_EQ(niCb->events()[before],
            "ni 500 2 0 [ril] [almr 1 1 cinfo 1234 56 7 208 1 supl SUPL-INIT charger 1 oos 1] [x=1]");
}

class RemoteWifiCallback : public ILocHidlWiFiDBReceiverCallback, public Recorder {
 public:
  Return<void> apListUpdateCallback(const hidl_vec<LocHidlApInfo>& l, int32_t size) override {
    std::string s = "aplist " + std::to_string(size);
    // Takes the address as a decimal number, so the child's 0x112233445566 is recorded as
    // 18838586676582. The four cell identifiers run together as 1234.
    for (const auto& e : l)
      s += " " + std::to_string(e.mac_R48b) + " " + std::to_string(e.cell_type) + " " + std::to_string(e.cell_id1) +
           std::to_string(e.cell_id2) + std::to_string(e.cell_id3) + std::to_string(e.cell_id4) + " " +
           std::string(e.ssid.c_str()) + " " + std::to_string(e.ssid_valid_byte_count);
    add(s);
    return Void();
  }
  Return<void> statusUpdateCallback(bool ok, const ::android::hardware::hidl_string& text) override {
    add(std::string("status ") + (ok ? "1 " : "0 ") + text.c_str());
    return Void();
  }
  Return<void> serviceRequestCallback() override {
    add("request");
    return Void();
  }
  Return<void> attachVmOnCallback() override {
    add("attach");
    return Void();
  }
};

// The Wi-Fi database receiver through the remote root: hostile pushes are
// refused before the stack, pushes reach it bounded by their lists, and the
// notifications come back to the client's callback.
void checkRemoteWiFiDB(const sp<ILocHidlGnss>& root) {
  using ::android::hardware::Parcel;
  using ApLocation = ILocHidlWiFiDBReceiver::LocHidlApLocationData;
  using ApSpecial = ILocHidlWiFiDBReceiver::LocHidlApSpecialInfo;
  sp<ILocHidlWiFiDBReceiver> wifi = root->getExtensionLocHidlWiFiDBReceiver();
  ASSERT_NE(wifi, nullptr);
  EXPECT_TRUE(wifi->isRemote());
  sp<RemoteWifiCallback> cb = new RemoteWifiCallback();
  ASSERT_TRUE(static_cast<bool>(wifi->init(cb)));
  // The updater must be registered before the pushes, since a receiver without one does not pass
  // them to the stack.
  ASSERT_TRUE(wifi->registerWiFiDBUpdater(cb).isOk());

  const char* kToken = ILocHidlWiFiDBReceiver::descriptor;
  // A location list whose count says 1000 over one element's buffer.
  auto forgedList = [](Parcel& p) {
    hidl_vec<ApLocation> one(1);
    alignas(8) unsigned char raw[sizeof(hidl_vec<ApLocation>)];
    memcpy(raw, static_cast<const void*>(&one), sizeof raw);
    const uint32_t forged = 1000;
    // Only the count in the header copy is changed, at offset 8 behind the pointer. The element
    // buffer written next keeps the length of one entry.
    memcpy(raw + 8, &forged, sizeof forged);
    size_t h = 0, c = 0;
    p.writeBuffer(raw, sizeof raw, &h);
    p.writeEmbeddedBuffer(one.data(), sizeof(ApLocation), &c, h, 0);
  };
  expectRefused(::android::hardware::details::toBinder(wifi),
                {{"location count past its elements", 5,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(kToken);
                    forgedList(p);
                  },
                  ::android::BAD_VALUE},
                 {"element buffer one entry short", 5,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(kToken);
                    hidl_vec<ApLocation> two(2);
                    size_t h = 0, c = 0;
                    p.writeBuffer(&two, sizeof two, &h);
                    // The header says two and is itself correct, but the buffer has room for one
                    // entry. It is the same mismatch as above, reached from the side of the buffer
                    // and by the smallest margin.
                    p.writeEmbeddedBuffer(two.data(), sizeof(ApLocation), &c, h, 0);
                  },
                  ::android::BAD_VALUE},
                 {"special list missing", 5,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(kToken);
                    hidl_vec<ApLocation> none;
                    size_t h = 0, c = 0;
                    p.writeBuffer(&none, sizeof none, &h);
                    // An empty list still takes its embedded buffer object, with a null pointer
                    // and length 0. Together with the count after it the first list is complete,
                    // so what is missing is clearly the second list.
                    p.writeEmbeddedBuffer(nullptr, 0, &c, h, 0);
                    p.writeUint32(0);
                  },
                  ::android::NOT_ENOUGH_DATA},
                 {"callback slot holds a buffer", 2,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(kToken);
                    size_t h = 0;
                    p.writeBuffer("x", 1, &h);
                  },
                  ::android::BAD_VALUE}});

  hidl_vec<ApLocation> three(3);
  for (size_t i = 0; i < 3; i++) {
    three[i].mac_R48b = 100 + i;
    three[i].latitude = 45.0f;
  }
  hidl_vec<ApSpecial> special{{7, 1}};
  // Takes 2 of the three locations, so address 102 must not appear in the echo of this push. The
  // next push asks for 9 of each kind and is cut to three locations and one special entry.
  ASSERT_TRUE(wifi->pushAPWiFiDB(three, 2, special, 1, 30).isOk());
  ASSERT_TRUE(wifi->pushAPWiFiDB(three, 9, special, 9, 5).isOk());  // counts past their lists
  // Sent last, as it is the signal for the child to report the pushes it has recorded.
  ASSERT_TRUE(wifi->sendAPListRequest(14).isOk());
  // One request brings four notifications: the status text with the pushes, the access-point list,
  // the service request and the attach notice.
  ASSERT_TRUE(cb->waitFor(4));
  EXPECT_EQ(cb->events(),
            (std::vector<std::string>{
                "status 0 days 14 push 2 valid 30 specials 1 macs 100 101 7 lat 45"
                " push 3 valid 5 specials 1 macs 100 101 102 7 lat 45",
                "aplist 1 18838586676582 2 1234 cafe-ap 7", "request", "attach"}));
  ASSERT_TRUE(wifi->unregisterWiFiDBUpdater().isOk());
}

class RemoteProviderCallback : public ILocHidlPivraProviderCallback, public Recorder {
 public:
  Return<void> onLocationChanged(const LocHidlPivraLocation& l) override {
    // Records the flag beside the value, as a latitude that arrived without its flag would be
    // marked absent.
    add("location " + std::to_string(l.flag5) + " " + std::to_string(l.value6));
    return Void();
  }
  Return<void> onStatusChanged(LocHidlPivraProviderStatus s) override {
    add("status " + std::to_string(s));
    return Void();
  }
};

class RemoteGlueCallback : public ILocHidlPivraOsNpGlueCallback, public Recorder {
 public:
  Return<void> onSetRequest(const LocHidlPivraRequest& r) override {
    add("set " + std::to_string(r.interval) + " " + std::to_string(r.displacement) + " " +
        std::to_string(r.numUpdates));
    return Void();
  }
  Return<void> onStopRequest() override {
    add("stop");
    return Void();
  }
};

// The network provider and the OS network-provider glue through the remote
// root: hostile parcels refused; a request and a glue location reach the
// stack, whose answers come back to the two callbacks.
void checkRemoteProviders(const sp<ILocHidlGnss>& root) {
  using ::android::hardware::Parcel;
  sp<ILocHidlPivraProvider> network = root->getExtensionLocHidlPivraNetworkProvider();
  ASSERT_NE(network, nullptr);
  EXPECT_TRUE(network->isRemote());
  sp<ILocHidlPivraProvider> fused = root->getExtensionLocHidlPivraFusedProvider();
  ASSERT_NE(fused, nullptr);
  EXPECT_TRUE(fused->isRemote());
  sp<ILocHidlPivraOsNpGlue> glue = root->getExtensionLocHidlPivraOsNpGlue();
  ASSERT_NE(glue, nullptr);
  EXPECT_TRUE(glue->isRemote());

  sp<RemoteProviderCallback> cb = new RemoteProviderCallback();
  ASSERT_TRUE(static_cast<bool>(network->init(cb)));
  // The request further down is accepted only from an enabled provider with a callback, so init
  // and onEnable have to come first and in this order.
  EXPECT_TRUE(static_cast<bool>(network->onEnable()));
  const char* kToken = ILocHidlPivraProvider::descriptor;
  expectRefused(::android::hardware::details::toBinder(network),
                {{"request one byte short", 5,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(kToken);
                    char raw[sizeof(LocHidlPivraRequest) - 1] = {};
                    size_t h = 0;
                    p.writeBuffer(raw, sizeof raw, &h);
                  },
                  ::android::BAD_VALUE},
                 {"callback slot holds a buffer", 1,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(kToken);
                    size_t h = 0;
                    p.writeBuffer("x", 1, &h);
                  },
                  ::android::BAD_VALUE}});
  expectRefused(::android::hardware::details::toBinder(glue),
                {{"location missing", 2,
                  [&](Parcel& p) { p.writeInterfaceToken(ILocHidlPivraOsNpGlue::descriptor); },
                  ::android::NOT_ENOUGH_DATA},
                 {"token of the provider", 2, [&](Parcel& p) { p.writeInterfaceToken(kToken); },
                  ::android::BAD_TYPE},
                 {"presence flag byte 2", 2,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(ILocHidlPivraOsNpGlue::descriptor);
                    alignas(8) unsigned char raw[sizeof(LocHidlPivraLocation)] = {};
                    // Everything else in the image is zero and of the right size, so this byte
                    // alone must cause the refusal. A bool may hold only 0 or 1, and loading any
                    // other value is undefined behaviour.
                    raw[offsetof(LocHidlPivraLocation, flag44)] = 2;
                    size_t h = 0;
                    p.writeBuffer(raw, sizeof raw, &h);
                  },
                  ::android::BAD_VALUE}});

  LocHidlPivraRequest r{};
  r.providerType = 2;
  r.numUpdates = 4;
  r.interval = 500;
  r.horizontalAccuracy = 2;
  EXPECT_TRUE(static_cast<bool>(network->onAddRequest(r)));
  // The child answers one request with a position and a status, which makes two lines.
  ASSERT_TRUE(cb->waitFor(2));
  // Stream 2, the request's mapped fields 3 2 2, one request arrived.
  EXPECT_EQ(cb->events(), (std::vector<std::string>{"location 1 2322.100000", "status 5"}));
  EXPECT_TRUE(network->onDisable().isOk());
  ASSERT_TRUE(network->deinit().isOk());

  sp<RemoteGlueCallback> gcb = new RemoteGlueCallback();
  // The child fires at the glue callback as soon as it sees the location, so the callback has to
  // be in place before locationChanged.
  ASSERT_TRUE(static_cast<bool>(glue->setCallback(gcb)));
  LocHidlPivraLocation l{};
  // The child waits for this flag, and value6 is what it turns into the interval: 12.5 * 100 =
  // 1250. The 2.5 and 3 beside it are constants on the child's side.
  l.flag5 = true;
  l.value6 = 12.5;
  ASSERT_TRUE(glue->locationChanged(l).isOk());
  ASSERT_TRUE(gcb->waitFor(2));
  EXPECT_EQ(gcb->events(), (std::vector<std::string>{"set 1250 2.500000 3", "stop"}));
}

class RemoteSubscriptionCallback : public ILocHidlPivraSubscriptionCallback, public Recorder {
 public:
  Return<void> requestData(const IdList& l) override {
    // Shows the first identifier only and -1 for an empty list, so that an empty request is
    // recorded instead of read out of bounds.
    add("request " + std::to_string(l.size() > 0 ? l[0] : -1));
    return Void();
  }
  Return<void> updateSubscribe(const IdList& l, bool on) override {
    add(std::string(on ? "subscribe " : "unsubscribe ") + std::to_string(l.size()));
    return Void();
  }
  Return<void> unsubscribeAll() override {
    add("unsubscribeAll");
    return Void();
  }
  Return<void> turnOnModule(int32_t id, int32_t t) override {
    add("on " + std::to_string(id) + " " + std::to_string(t));
    return Void();
  }
  Return<void> turnOffModule(int32_t id) override {
    add("off " + std::to_string(id));
    return Void();
  }
};

// The data-item subscription through the remote root: hostile items are
// refused before the stack; two items reach it and the stack's requests
// come back to the client's callback.
void checkRemoteSubscription(const sp<ILocHidlGnss>& root) {
  using ::android::hardware::Parcel;
  using Sub = ILocHidlPivraSubscription;
  sp<Sub> sub = root->getExtensionLocHidlPivraSubscription();
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(sub->isRemote());
  sp<RemoteSubscriptionCallback> cb = new RemoteSubscriptionCallback();
  ASSERT_TRUE(static_cast<bool>(sub->init(cb)));
  const char* kToken = Sub::descriptor;
  // The first three cases have wrong lengths. The others have correct lengths and carry a byte
  // that is no valid bool, at a different depth each time: in a list entry, inside an item with
  // further buffers, and in an item made of plain bytes.
  expectRefused(::android::hardware::details::toBinder(sub),
                {{"cell item one byte short", 7,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(kToken);
                    char raw[sizeof(Sub::CellLteDataItem) - 1] = {};
                    size_t h = 0;
                    p.writeBuffer(raw, sizeof raw, &h);
                  },
                  ::android::BAD_VALUE},
                 {"string item text past its buffer", 4,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(kToken);
                    alignas(8) unsigned char raw[sizeof(Sub::StringDataItem)] = {};
                    const uint32_t forged = 5000;
                    // The string lies inside the item, so its count is at the member's offset plus
                    // 8, and the text is attached at the member's offset, where the pointer is.
                    memcpy(raw + offsetof(Sub::StringDataItem, str) + 8, &forged, sizeof forged);
                    size_t h = 0, c = 0;
                    p.writeBuffer(raw, sizeof raw, &h);
                    p.writeEmbeddedBuffer("abc", 4, &c, h, offsetof(Sub::StringDataItem, str));
                  },
                  ::android::BAD_VALUE},
                 {"Boolean list one entry short", 3,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(kToken);
                    hidl_vec<Sub::BoolDataItem> two(2);
                    size_t h = 0, c = 0;
                    p.writeBuffer(&two, sizeof two, &h);
                    p.writeEmbeddedBuffer(two.data(), sizeof(Sub::BoolDataItem), &c, h, 0);
                  },
                  ::android::BAD_VALUE},
                 // A bool byte other than 0 or 1 is refused before any code loads it.
                 {"Boolean list entry of byte 0x7F", 3,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(kToken);
                    hidl_vec<Sub::BoolDataItem> two(2);
                    alignas(8) unsigned char items[2 * sizeof(Sub::BoolDataItem)] = {};
                    // Puts the bad byte into the second entry, while the first is valid. A check
                    // that looked at the first entry only would let this list through.
                    items[sizeof(Sub::BoolDataItem) + offsetof(Sub::BoolDataItem, enabled)] = 0x7F;
                    size_t h = 0, c = 0;
                    p.writeBuffer(&two, sizeof two, &h);
                    p.writeEmbeddedBuffer(items, sizeof items, &c, h, 0);
                  },
                  ::android::BAD_VALUE},
                 {"network item roaming byte 0x80", 5,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(kToken);
                    Sub::NetworkInfoDataItem item{};
                    alignas(8) unsigned char raw[sizeof item];
                    memcpy(raw, static_cast<const void*>(&item), sizeof raw);
                    raw[offsetof(Sub::NetworkInfoDataItem, roaming)] = 0x80;
                    size_t h = 0;
                    p.writeBuffer(raw, sizeof raw, &h);
                    // Adds the item's own embedded buffers in proper form, so that the roaming
                    // byte is the only thing wrong with the parcel.
                    writeEmbeddedToParcel(item, &p, h, 0);
                  },
                  ::android::BAD_VALUE},
                 {"screen status byte 0xFF", 12,
                  [&](Parcel& p) {
                    p.writeInterfaceToken(kToken);
                    const unsigned char raw[sizeof(Sub::ScreenStatusDataItem)] = {0xFF};
                    size_t h = 0;
                    p.writeBuffer(raw, sizeof raw, &h);
                  },
                  ::android::BAD_VALUE}});
  // Of these two entries just identifier 0 becomes a data item, as 7 is not passed on. With the
  // service information that makes the two items the child waits for.
  ASSERT_TRUE(sub->boolDataItemUpdate({{0, true}, {7, true}}).isOk());
  ASSERT_TRUE(sub->serviceinfoUpdate({1, 0, 0, "carrier"}).isOk());
  ASSERT_TRUE(cb->waitFor(2));
  // Two items reached the stack, the first of identifier 0.
  std::vector<std::string> events = cb->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "request 10");
  // 24 is the client's number for the stack's module 25, and 200 stands for two items, the first
  // of identifier 0.
  EXPECT_EQ(events[1], "on 24 200");
  ASSERT_TRUE(sub->deinit().isOk());
}

// Forks the serving child and runs all checks against it in one test, because the child goes
// through its steps once. The order of the checks below is that of the waits in serveFlp, and the
// kill comes last, as no remote call can succeed after it.
TEST(RemoteFlpTest, ServedAcrossProcessesWithCallbacksAndDeath) {
  // Forking is sound only while no other test has started threads in this process, so the test
  // runs only when the environment says that it has the process to itself.
  if (getenv("LOC_SERVICE_REMOTE") == nullptr)
    GTEST_SKIP() << "runs in its own process (loc_service_remote_test)";
  int sv[2];
  // SOCK_SEQPACKET keeps message boundaries, so one send is received as one message. SOCK_CLOEXEC
  // keeps the ends from leaking into a program started later.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
  // Empties the stdio buffers before the fork, since the child would otherwise hold a copy of
  // unwritten output that could appear twice.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // Each side closes the end it does not use. As long as the child held a copy of the parent's
    // end, the parent's exit would not close the connection.
    close(sv[0]);
    int code = hostsub::hidl::AttachPeer(sv[1]) ? serveFlp() : 90;
    // Leaves without running exit handlers or returning into the test framework, of which the
    // child has only a copy.
    _exit(code);
  }
  close(sv[1]);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(hostsub::hidl::AttachPeer(sv[0]));
  // The child registers its root after the fork, with its own start-up
  // (loading the GNSS libraries) first: wait for it as long as for its
  // other answers.
  hostsub::hidl::SetServiceWaitTimeout(kRemoteWait);

  sp<ILocHidlGnss> root = ILocHidlGnss::getService("gnss_vendor");
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->isRemote());
  Return<bool> started0 = root->start();
  ASSERT_TRUE(started0.isOk());
  EXPECT_TRUE(static_cast<bool>(started0));
  EXPECT_FALSE(root->getExtensionGnssDebug().isOk());  // the platform's extensions stay local
  sp<ILocHidlFlpService> flp = root->getExtensionLocHidlFlpService();
  ASSERT_NE(flp, nullptr);
  EXPECT_TRUE(flp->isRemote());
  sp<RemoteFlpCallback> cb = new RemoteFlpCallback();
  Return<bool> init = flp->init(cb);
  ASSERT_TRUE(init.isOk());
  EXPECT_TRUE(static_cast<bool>(init));
  // Both lines are caused by the init just made: it gives the child's stack its first client,
  // which ends the child's opening wait.
  ASSERT_TRUE(cb->waitFor(2));
  EXPECT_EQ(cb->events(), (std::vector<std::string>{"batch 2 1 2 3", "tracking 48"}));
  // The value 2500000000 does not fit a signed 32-bit integer, so it would be damaged if the
  // parcel carried it in anything narrower than 64 bits.
  Return<int32_t> started = flp->startFlpSession(1, 3, 2500000000LL, 10, 250);
  ASSERT_TRUE(started.isOk());
  EXPECT_EQ(static_cast<int32_t>(started), 0);
  EXPECT_EQ(static_cast<int32_t>(flp->startFlpSession(2, 4, 1, 1, 1)), 1);

  // Geofence requests and their answers through the same root.
  sp<ILocHidlGeofenceService> geofence = root->getExtensionLocHidlGeofenceService();
  ASSERT_NE(geofence, nullptr);
  sp<RemoteGeofenceCallback> gcb = new RemoteGeofenceCallback();
  ASSERT_TRUE(static_cast<bool>(geofence->init(gcb)));
  ASSERT_TRUE(geofence->addGeofence(9, 45.5, 7.25, 100.0, 3, 5000, 2, 0, 0).isOk());
  ASSERT_TRUE(gcb->waitFor(1));
  EXPECT_EQ(gcb->events()[0], "add 1 0 9");

  sp<RemoteNiCallback> niCb = new RemoteNiCallback();
  // A fatal assertion inside one of these helpers ends that helper only, and the next one still
  // runs. If it ended before the call the child waits for, the later checks fail too, so the first
  // failure is the one to look at.
  checkRemoteAGnssAndNi(root, niCb);
  checkRemoteDebugReport(root);
  // Takes niCb again, because the child sends this echo over the same NI callback that was
  // registered in the AGNSS and NI check.
  checkRemoteRilAndAlmr(root, niCb);
  checkRemoteWiFiDB(root);
  checkRemoteProviders(root);
  checkRemoteSubscription(root);

  sp<DeathWatch> watch = new DeathWatch();
  // The link must exist before the kill. The cookie 7 is returned in the notice and is how the
  // watch recognises it.
  ASSERT_TRUE(static_cast<bool>(root->linkToDeath(watch, 7)));
  // SIGKILL cannot be handled, so the child gets no chance to say goodbye and the parent must
  // learn of the death from the broken connection.
  kill(pid, SIGKILL);
  ASSERT_TRUE(watch->waitFor(1));
  EXPECT_EQ(watch->events()[0], "died 7");
  // A proxy to a dead service still exists and may be called, but the call comes back as a
  // transport error, which isOk() reports.
  EXPECT_FALSE(flp->getAllSupportedFeatures().isOk());
  // Collects the killed child, so that it does not remain as a zombie process.
  waitpid(pid, nullptr, 0);
  hostsub::hidl::DetachPeer();
}

}  // namespace
