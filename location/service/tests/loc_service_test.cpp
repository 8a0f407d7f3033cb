// The FLP and geofence extensions and the death recipient, driven from the
// HIDL side while the location stack substitute answers and fires
// notifications from its own thread.
#include <gtest/gtest.h>
#include <android/log.h>
#include <hostsub/locstack_control.h>
#include <hostsub/log_capture.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "LocHidlDeathRecipient.h"
#include "LocHidlFlpService.h"
#include "LocHidlGeofenceService.h"
#include "LocHidlAGnss.h"
#include "LocHidlDebugReportService.h"
#include "LocHidlGnss.h"
#include "LocHidlGnssNi.h"
#include <hostsub/gnsshal_control.h>

#include <cstdlib>
#include <cstring>

namespace {

using ::android::sp;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using namespace vendor::hlv::gnss::V1_0;
using namespace vendor::hlv::gnss::V1_0::implementation;
namespace stack = hostsub::locstack;

// Upper bound for a wait on the stack thread. Peer::waitFor returns as soon as its condition
// holds, so the full five seconds pass only when an expected event never comes.
constexpr auto kWait = std::chrono::seconds(5);

// Every log line, for the exact texts the service logs.
class LogRecorder {
 public:
  // The sink lambda holds a bare pointer to this object, so the recorder must stay alive and in
  // place until the destructor takes the sink away again.
  LogRecorder() {
    hostsub::SetLogEcho(false);
    // Log lines come from the test thread and from the stack thread, so the sink appends under the
    // same mutex that count() and contains() take.
    hostsub::SetLogSink([this](int prio, const std::string& tag, const std::string& text) {
      std::lock_guard<std::mutex> lock(mMutex);
      mLines.push_back({prio, tag, text});
    });
  }
  // The sink has to go before mLines and mMutex are destroyed, or a late log line would write into
  // a dead object.
  ~LogRecorder() {
    hostsub::SetLogSink(nullptr);
    hostsub::SetLogEcho(true);
  }
  // Matches the whole text, not a part of it. The default prio of -1 accepts a line of any
  // priority, while a value from 0 up must match exactly.
  int count(const std::string& text, int prio = -1) {
    std::lock_guard<std::mutex> lock(mMutex);
    int n = 0;
    for (auto& l : mLines)
      if (l.text == text && (prio < 0 || l.prio == prio)) n++;
    return n;
  }
  // Substring search, for messages whose full text holds a pointer, a cookie or a loader error
  // that the test can't predict.
  bool contains(const std::string& part) {
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto& l : mLines)
      if (l.text.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  struct Line {
    int prio;
    std::string tag;
    std::string text;
  };
  std::mutex mMutex;
  std::vector<Line> mLines;
};

// A client-side callback object: records what reaches it and stands for
// the client process, whose death the test can cause.
class Peer {
 public:
  // What link() answers. Even when this is false, link() still stores the recipient and the
  // cookie, so a refused registration remains visible in cookies().
  bool linkAnswer = true;
  // Two records are kept: the newest recipient and cookie, which die() uses, and the list of
  // cookies in order of registration. Registrations aren't merged, so the same client registered
  // twice yields two cookies.
  Return<bool> link(const sp<hidl_death_recipient>& r, uint64_t cookie) {
    std::lock_guard<std::mutex> lock(mMutex);
    mRecipient = r;
    mCookie = cookie;
    mCookies.push_back(cookie);
    return linkAnswer;
  }
  // Ignores which recipient is named and drops the one stored. A die() after this finds no
  // recipient and fails its assertion.
  Return<bool> unlink(const sp<hidl_death_recipient>&) {
    std::lock_guard<std::mutex> lock(mMutex);
    mUnlinked++;
    mRecipient.clear();
    return true;
  }
  // The client process dies: its linked recipient learns it.
  void die(::android::hidl::base::V1_0::IBase* self) {
    sp<hidl_death_recipient> r;
    uint64_t cookie;
    {
      // The recipient is copied under the lock but called after the lock is released. The death
      // handling may have to wait for a callback that is just then in note(), which needs this
      // same non-recursive mutex; holding it across the call could deadlock.
      std::lock_guard<std::mutex> lock(mMutex);
      r = mRecipient;
      cookie = mCookie;
    }
    // ASSERT_NE returns from die() only. The calling test is marked as failed but runs on after
    // the call.
    ASSERT_NE(r, nullptr);
    r->serviceDied(cookie, self);
  }
  std::vector<uint64_t> cookies() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCookies;
  }
  int unlinked() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mUnlinked;
  }
  // Appends before notifying, under the mutex that waitFor() checks its condition with, so a
  // waiting test can't miss the event.
  void note(std::string event) {
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.push_back(std::move(event));
    mCv.notify_all();
  }
  // n is the total number of events since the object was made, not the number still to come: after
  // waitFor(1), the next event is awaited with waitFor(2). Returns false if kWait runs out first.
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mCv.wait_for(lock, kWait, [&] { return mEvents.size() >= n; });
  }
  // Returns a copy, so the test can compare it while the stack thread goes on adding events.
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEvents;
  }

 protected:
  // Guards the fields below. Code that also needs a subclass's mData takes mData first and this
  // one second.
  std::mutex mMutex;
  std::condition_variable mCv;
  std::vector<std::string> mEvents;
  // The latest registration only. Where one callback object is registered with two services, die()
  // reaches the recipient that was linked last.
  sp<hidl_death_recipient> mRecipient;
  uint64_t mCookie = 0;
  std::vector<uint64_t> mCookies;
  int mUnlinked = 0;
};

// Joins the HIDL callback interface with Peer, so that death links end up in Peer's records. The
// location and batching callbacks store their data and call note() with mData held, which gives
// the lock order mData, then Peer's mMutex. A test that holds mData can therefore stall the stack
// thread inside a callback.
class FlpCallback : public ILocHidlFlpServiceCallback, public Peer {
 public:
  Return<bool> linkToDeath(const sp<hidl_death_recipient>& r, uint64_t cookie) override { return link(r, cookie); }
  Return<bool> unlinkToDeath(const sp<hidl_death_recipient>& r) override { return unlink(r); }
  Return<void> gnssLocationTrackingCb(const LocHidlLocation& location) override {
    std::lock_guard<std::mutex> lock(mData);
    // Locations are collected, whereas the batch and status callbacks keep only what came last.
    tracked.push_back(location);
    note("tracking");
    return Void();
  }
  Return<void> gnssLocationBatchingCb(const LocHidlBatchOptions& options,
                                      const hidl_vec<LocHidlLocation>& locations) override {
    std::lock_guard<std::mutex> lock(mData);
    batchMode = options.batchMode;
    // Each batch replaces the one before it. The elements are copied so that the test can look at
    // them after the callback has returned.
    batch = std::vector<LocHidlLocation>(locations.begin(), locations.end());
    note("batching");
    return Void();
  }
  Return<void> gnssBatchingStatusCb(const LocHidlBatchStatusInfo& info, const hidl_vec<uint32_t>& trips) override {
    std::lock_guard<std::mutex> lock(mData);
    batchStatus = info.batchingStatus;
    // Replaced on each call as well: a status with trips 7 and 9 followed by one without trips
    // leaves this empty.
    tripIds = std::vector<uint32_t>(trips.begin(), trips.end());
    note("status");
    return Void();
  }
  // Takes no mData because it touches none of the stored fields; the value travels in the event
  // text, such as "power 5000".
  Return<void> gnssMaxPowerAllocatedCb(uint32_t mw) override {
    note("power " + std::to_string(mw));
    return Void();
  }
  // Guards the fields below. They may be read once waitFor() has seen the matching event and this
  // lock is held.
  std::mutex mData;
  std::vector<LocHidlLocation> tracked;
  std::vector<LocHidlLocation> batch;
  uint32_t batchMode = 0;
  uint32_t batchStatus = 0;
  std::vector<uint32_t> tripIds;
};

// Turns each notification into one line of text holding its arguments, so a single comparison of
// events() checks content, order and the absence of extra calls. There are no separate data fields
// and so no second mutex.
class GeofenceCallback : public ILocHidlGeofenceServiceCallback, public Peer {
 public:
  Return<bool> linkToDeath(const sp<hidl_death_recipient>& r, uint64_t cookie) override { return link(r, cookie); }
  Return<bool> unlinkToDeath(const sp<hidl_death_recipient>& r) override { return unlink(r); }
  // Builds "what count a... | b...". For "remove", 2, {0, 7} and {11, 99} the result is "remove 2
  // 0 7 | 11 99". The count is printed as received and not taken from the lists, so a count that
  // disagrees with them shows up in the text.
  static std::string text(const char* what, int32_t count, const IdList& a, const IdList& b) {
    std::string s = std::string(what) + " " + std::to_string(count);
    for (int32_t v : a) s += " " + std::to_string(v);
    s += " |";
    for (int32_t v : b) s += " " + std::to_string(v);
    return s;
  }
  Return<void> gnssGeofenceBreachCb(int32_t count, const IdList& ids, const LocHidlLocation& location, int32_t type,
                                    uint64_t timestamp) override {
    // std::to_string prints a double with six decimals, so a latitude of 48.25 reads "48.250000"
    // in the expected text. The second list is empty, which leaves the bare " |" before "lat".
    note(text("breach", count, ids, {}) + " lat " + std::to_string(location.latitude) + " type " +
         std::to_string(type) + " t " + std::to_string(timestamp));
    return Void();
  }
  Return<void> gnssGeofenceStatusCb(int32_t available, int32_t tech) override {
    note("status " + std::to_string(available) + " " + std::to_string(tech));
    return Void();
  }
  Return<void> gnssAddGeofencesCb(int32_t n, const IdList& e, const IdList& ids) override {
    note(text("add", n, e, ids));
    return Void();
  }
  Return<void> gnssRemoveGeofencesCb(int32_t n, const IdList& e, const IdList& ids) override {
    note(text("remove", n, e, ids));
    return Void();
  }
  Return<void> gnssPauseGeofencesCb(int32_t n, const IdList& e, const IdList& ids) override {
    note(text("pause", n, e, ids));
    return Void();
  }
  Return<void> gnssResumeGeofencesCb(int32_t n, const IdList& e, const IdList& ids) override {
    note(text("resume", n, e, ids));
    return Void();
  }
};

// Gives the fields different values, so that two swapped in a copy are noticed. The fractions used
// here, such as 13.25 and 0.5, are exact in binary and can be compared with EXPECT_EQ. Callers
// vary only latitude and timestamp, to tell one location from another.
Location makeLocation(double latitude, uint64_t timestamp) {
  Location l{};
  l.size = 1234;  // the size word is not carried over
  l.flags = 0x1f;
  l.timestamp = timestamp;
  l.latitude = latitude;
  l.longitude = 13.25;
  l.altitude = -10.5;
  l.speed = 1.5f;
  l.bearing = 270.0f;
  l.accuracy = 3.0f;
  l.verticalAccuracy = 4.0f;
  l.speedAccuracy = 0.5f;
  l.bearingAccuracy = 2.5f;
  // Uses the lowest and the highest bit of 16. A copy through a signed 16-bit value would come out
  // negative and fail the comparison with 0x8001.
  l.techMask = 0x8001;
  return l;
}

// Resets the stack substitute on both sides of a test, because its recorded calls and scripted
// answers are shared by the whole process. The locals of a test body, services included, are
// already destroyed when TearDown runs.
class LocServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { stack::Reset(); }
  void TearDown() override {
    // Queued notifications must run out before the reset, or they would reach into the next test.
    // If the drain times out, the assertion leaves TearDown and the reset is skipped; the next
    // SetUp still does one.
    ASSERT_TRUE(stack::Drain(kWait));
    stack::Reset();
  }
  // A fixture member, so it is recording before SetUp starts and keeps recording until after
  // TearDown.
  LogRecorder log;
};

// ---- death recipient and location record ----------------------------------

struct LinkPeer : public ::android::hidl::base::V1_0::IBase {
  // One switch for both calls: false refuses the link as well as the unlink.
  bool answer = true;
  Return<bool> linkToDeath(const sp<hidl_death_recipient>&, uint64_t) override { return answer; }
  Return<bool> unlinkToDeath(const sp<hidl_death_recipient>&) override { return answer; }
};

// Takes one recipient through a null peer, a refusing peer, a good registration, a death and an
// unregistration. The flag has to follow the latest of these steps rather than stay set once it
// has been raised.
TEST_F(LocServiceTest, DeathRecipientFlagFollowsRegistrationAndDeath) {
  int actions = 0;
  sp<LocHidlDeathRecipient> r = new LocHidlDeathRecipient([&] { actions++; });
  // Before the first registration the flag is false, so "not died" does not imply that a peer is
  // linked.
  EXPECT_FALSE(r->peerDied());

  r->registerToPeer(nullptr, 0);
  EXPECT_TRUE(r->peerDied()) << "a null peer counts as gone";
  EXPECT_EQ(log.count("Peer is null", ANDROID_LOG_ERROR), 1);

  sp<LinkPeer> refusing = new LinkPeer;
  refusing->answer = false;
  r->registerToPeer(refusing, 1);
  EXPECT_TRUE(r->peerDied());
  EXPECT_TRUE(log.contains("Failed to register death recipient ["));

  // A registration that succeeds clears the flag which the null peer and the refusing peer left
  // set.
  sp<LinkPeer> peer = new LinkPeer;
  r->registerToPeer(peer, 2);
  EXPECT_FALSE(r->peerDied());

  r->serviceDied(2, peer.get());
  EXPECT_TRUE(r->peerDied());
  EXPECT_EQ(actions, 1);
  EXPECT_TRUE(log.contains("serviceDied] Peer died. cookie: 2, who: "));

  // The death above left the flag set. Registering again clears it, so the true result below comes
  // from the unregistration.
  r->registerToPeer(peer, 3);
  r->unregisterFromPeer(peer);
  EXPECT_TRUE(r->peerDied()) << "unregistered counts as gone";
  r->unregisterFromPeer(refusing);
  EXPECT_TRUE(log.contains("Failed to unregister death recipient ["));
  r->unregisterFromPeer(nullptr);
  // One line comes from registerToPeer(nullptr) and one from unregisterFromPeer(nullptr).
  EXPECT_EQ(log.count("Peer is null"), 2);

  sp<LocHidlDeathRecipient> quiet = new LocHidlDeathRecipient(nullptr);
  quiet->serviceDied(9, nullptr);  // an empty action only logs
  EXPECT_TRUE(quiet->peerDied());
}

TEST_F(LocServiceTest, LocationRecordCopiesEveryField) {
  // Zero is the plain edge case. The second value is larger than 2^32, so a copy through a 32-bit
  // field would change it.
  for (uint64_t ts : {uint64_t{0}, uint64_t{1700000000123}}) {
    Location in = makeLocation(48.5, ts);
    LocHidlLocation out{};
    LocHidlUtils::locationToLocHidlLocation(in, out);
    EXPECT_EQ(out.locationFlagsMask, 0x1f);
    // The source timestamp is unsigned and the HIDL field is signed, hence the cast before
    // comparing.
    EXPECT_EQ(out.timestamp, static_cast<int64_t>(ts));
    EXPECT_EQ(out.latitude, 48.5);
    EXPECT_EQ(out.longitude, 13.25);
    EXPECT_EQ(out.altitude, -10.5);
    EXPECT_EQ(out.speed, 1.5f);
    EXPECT_EQ(out.bearing, 270.0f);
    EXPECT_EQ(out.accuracy, 3.0f);
    EXPECT_EQ(out.verticalAccuracy, 4.0f);
    EXPECT_EQ(out.speedAccuracy, 0.5f);
    EXPECT_EQ(out.bearingAccuracy, 2.5f);
    EXPECT_EQ(out.locationTechnologyMask, 0x8001);
  }
}

// ---- FLP -------------------------------------------------------------------

TEST_F(LocServiceTest, FlpSessionOptions) {
  sp<LocHidlFlpService> flp = new LocHidlFlpService;
  sp<FlpCallback> cb = new FlpCallback;
  ASSERT_TRUE(flp->init(cb));
  // The first columns are input and those after "started" are what must reach the stack. The
  // interval goes in as nanoseconds and comes out as whole milliseconds, rounded down: 2500000000
  // gives 2500 and 999999 gives 0. The calls below always pass a minimum distance of 10 and a trip
  // distance of 250, so the distance column tells which of the two was chosen.
  struct Case {
    const char* what;
    uint32_t capabilities;
    uint32_t mode;
    int64_t intervalNs;
    bool started;
    uint32_t interval, distance, optMode;
  } cases[] = {
      {"trip distance in mode 3", 0, 3, 2500000000, true, 2500, 250, 0},
      {"minimum distance in mode 2", 0, 2, 2500000000, true, 2500, 10, 0},
      {"mode 1", 0, 1, 1000000, true, 1, 10, 0},
      {"under a millisecond", 0, 1, 999999, true, 0, 10, 0},
      {"capability bit 6 sets the mode", 0x40, 2, 5000000000, true, 5000, 10, 1},
      // Intervals whose milliseconds do not fit the 32-bit field are held at
      // its ends instead of wrapping (2^32 + 1000 ms wrapped to 1 s).
      {"2^32 + 1000 ms", 0, 1, 4294968296000000, true, 0xFFFFFFFFu, 10, 0},
      {"largest interval", 0, 1, INT64_MAX, true, 0xFFFFFFFFu, 10, 0},
      {"2^32 - 1 ms", 0, 1, 4294967295999999, true, 0xFFFFFFFFu, 10, 0},
      {"negative interval", 0, 1, -1000000000, true, 0, 10, 0},
      {"smallest interval", 0, 1, INT64_MIN, true, 0, 10, 0},
      {"mode 4 starts nothing", 0, 4, 1000000000, false, 0, 0, 0},
      {"mode 0 starts nothing", 0, 0, 1000000000, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The service learns its capabilities on the stack thread. Without the drain, the session call
    // could still be working with the bits of the previous case.
    stack::FireCapabilities(c.capabilities);
    ASSERT_TRUE(stack::Drain(kWait));
    for (const char* name : {"locAPIStartSession", "locAPIUpdateSessionOptions"}) {
      // Clears the recorded calls, so that the size check below counts this request alone. The
      // capabilities the service has already taken in are not affected.
      stack::Reset();
      int32_t r = std::string(name) == "locAPIStartSession" ? flp->startFlpSession(1, c.mode, c.intervalNs, 10, 250)
                                                             : flp->updateFlpSession(1, c.mode, c.intervalNs, 10, 250);
      // Clients see 0 for success and 1 for failure; an unsupported mode is reported as a failure
      // without the stack being called.
      EXPECT_EQ(r, c.started ? 0 : 1);
      auto calls = stack::CallsNamed(name);
      ASSERT_EQ(calls.size(), c.started ? 1u : 0u);
      // With nothing started there is no recorded call, and calls[0] below would read past the end
      // of an empty vector.
      if (!c.started) continue;
      EXPECT_EQ(calls[0].id, 1u);
      EXPECT_EQ(calls[0].sessionMode, c.mode);
      EXPECT_EQ(calls[0].options.size, 24u);
      EXPECT_EQ(calls[0].options.minInterval, c.interval);
      EXPECT_EQ(calls[0].options.minDistance, c.distance);
      EXPECT_EQ(calls[0].options.mode, c.optMode);
    }
  }
  // A negative minimum distance is no distance: it is held at 0 instead of
  // becoming a distance of four million kilometres that no fix ever passes.
  struct Distance {
    uint32_t mode;
    int32_t minDistance;
    uint32_t sent;
  };
  // The trip distance is 250 throughout. In mode 3 it is what gets sent, so a minimum of -5 has no
  // influence there, while modes 1 and 2 send the minimum itself, held at 0 from below. INT32_MAX
  // passes unchanged because the field is unsigned and wide enough.
  const Distance distances[] = {
      {1, -1, 0}, {2, INT32_MIN, 0}, {2, 0, 0}, {2, INT32_MAX, 0x7FFFFFFFu}, {3, -5, 250}};
  for (const Distance& d : distances) {
    SCOPED_TRACE(testing::Message() << "mode " << d.mode << ", minimum distance " << d.minDistance);
    for (const char* name : {"locAPIStartSession", "locAPIUpdateSessionOptions"}) {
      stack::Reset();
      const int32_t r = std::string(name) == "locAPIStartSession"
                            ? flp->startFlpSession(1, d.mode, 1000000000, d.minDistance, 250)
                            : flp->updateFlpSession(1, d.mode, 1000000000, d.minDistance, 250);
      EXPECT_EQ(r, 0);
      auto calls = stack::CallsNamed(name);
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].options.minDistance, d.sent);
    }
  }
  // A refusal of the stack is a failure with its message.
  stack::ScriptResult("locAPIStartSession", 7);
  // The stack's own code, 7 here, appears only in the log; the client gets the plain 1.
  EXPECT_EQ(flp->startFlpSession(2, 1, 1000000, 0, 0), 1);
  EXPECT_EQ(log.count("startFlpSession() failed, ret 7"), 1);
  stack::ScriptResult("locAPIUpdateSessionOptions", 8);
  EXPECT_EQ(flp->updateFlpSession(2, 1, 1000000, 0, 0), 1);
  EXPECT_EQ(log.count("updateFlpSession() failed, ret 8"), 1);
  stack::ScriptResult("locAPIStopSession", 3);
  EXPECT_EQ(flp->stopFlpSession(2), 1);
  EXPECT_EQ(log.count("locAPIStopSession() failed, ret 3"), 1);
  // A scripted result serves a single call: the same request that has just failed with 3 now
  // succeeds.
  EXPECT_EQ(flp->stopFlpSession(2), 0);
  EXPECT_EQ(flp->getAllBatchedLocations(5), 0);
  auto batched = stack::CallsNamed("locAPIGetBatchedLocations");
  ASSERT_EQ(batched.size(), 1u);
  EXPECT_EQ(batched[0].id, 5u);
  // The request for all locations names no limit of its own and sends the largest size_t as the
  // count.
  EXPECT_EQ(batched[0].count, SIZE_MAX);
}

TEST_F(LocServiceTest, FlpFeatureWordFromCapabilities) {
  sp<LocHidlFlpService> flp = new LocHidlFlpService;
  ASSERT_TRUE(flp->init(new FlpCallback));
  // Pairs of capability mask and feature word. Bit 0x02 gives 0x01, 0x04 gives 0x02, 0x08 gives
  // 0x0c and 0x200 gives 0x10, so 0x208 becomes 0x1c and 0x0e becomes 0x0f. The last mask sets all
  // bits except these four and must give 0.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0x0, 0x0}, {0x0e, 0x0f}, {0x02, 0x01}, {0x200, 0x10}, {0x208, 0x1c}, {0x04, 0x02}, {0xfffffdf1, 0x0}};
  for (auto [mask, word] : cases) {
    stack::FireCapabilities(mask);
    ASSERT_TRUE(stack::Drain(kWait));
    // Each capability report replaces the one before: after 0x0e gave 0x0f, a mask of 0x02 alone
    // must give 0x01 and keep nothing of the earlier word.
    EXPECT_EQ(static_cast<uint32_t>(flp->getAllSupportedFeatures()), word) << std::hex << mask;
  }
}

TEST_F(LocServiceTest, FlpAidingDataRecord) {
  sp<LocHidlFlpService> flp = new LocHidlFlpService;
  ASSERT_TRUE(flp->init(new FlpCallback));
  // Maps a flag word to the record for libgnss. Among these cases only 0xffff asks for everything,
  // and then both masks stay 0. 0x1ffff and -1 contain the same 16 low bits but are sent as masks,
  // 0x29f and 0x2f, which are the unions of the partial cases: 0x001, 0x202 and 0x09c, and 0x21
  // and 0x0f.
  struct Case {
    int64_t flags;
    bool all;
    uint32_t sv, common;
  } cases[] = {
      {0xffff, true, 0, 0},          {0x8005, false, 0x001, 0x21},  {0x0000, false, 0, 0},
      {0x0012, false, 0x202, 0},     {0x03c0, false, 0x09c, 0},     {0x042c, false, 0, 0x0f},
      {0x7800, false, 0, 0},         {0x1ffff, false, 0x29f, 0x2f}, {-1, false, 0x29f, 0x2f},
  };
  for (const Case& c : cases) {
    stack::Reset();
    flp->deleteAidingData(c.flags);
    auto calls = stack::CallsNamed("gnssDeleteAidingData");
    // A call is expected even for flag words that select nothing, such as 0 and 0x7800; the record
    // then simply has empty masks.
    ASSERT_EQ(calls.size(), 1u) << std::hex << c.flags;
    EXPECT_EQ(calls[0].aiding.deleteAll, c.all) << std::hex << c.flags;
    EXPECT_EQ(calls[0].aiding.svMask, c.sv) << std::hex << c.flags;
    EXPECT_EQ(calls[0].aiding.commonMask, c.common) << std::hex << c.flags;
    // The constellation mask doesn't depend on the flags.
    EXPECT_EQ(calls[0].aiding.constellationMask, 31u);
  }
}

TEST_F(LocServiceTest, FlpNotificationsArriveFromTheStackThread) {
  sp<LocHidlFlpService> flp = new LocHidlFlpService;
  sp<FlpCallback> cb = new FlpCallback;
  ASSERT_TRUE(flp->init(cb));

  // Each notification is awaited before the next is fired. The callback stores its data before it
  // notes the event, so the data is there once waitFor() returns.
  stack::FireTracking(makeLocation(1.0, 11));
  ASSERT_TRUE(cb->waitFor(1));
  stack::FireBatching(3, {makeLocation(2.0, 21), makeLocation(3.0, 22), makeLocation(4.0, 23)},
                      BatchingOptions{sizeof(BatchingOptions), 2});
  ASSERT_TRUE(cb->waitFor(2));
  stack::FireBatchingStatus({sizeof(BatchingStatusInfo), 0}, {7, 9});
  ASSERT_TRUE(cb->waitFor(3));
  stack::FireBatchingStatus({sizeof(BatchingStatusInfo), 1}, {});
  ASSERT_TRUE(cb->waitFor(4));
  // Batches whose count is not a positive 32-bit number are dropped.
  for (size_t bad : {size_t{0}, size_t{0x80000000u}, SIZE_MAX}) stack::FireBatching(bad, {}, {});
  // Dropped batches produce no event to wait for. Only a drained queue proves that they were
  // handled and not merely still on their way.
  ASSERT_TRUE(stack::Drain(kWait));

  // events() takes Peer's mutex while mData is held here, which is the same order the callbacks
  // use.
  std::lock_guard<std::mutex> lock(cb->mData);
  EXPECT_EQ(cb->events(), (std::vector<std::string>{"tracking", "batching", "status", "status"}));
  ASSERT_EQ(cb->tracked.size(), 1u);
  EXPECT_EQ(cb->tracked[0].latitude, 1.0);
  ASSERT_EQ(cb->batch.size(), 3u);
  EXPECT_EQ(cb->batch[0].timestamp, 21);
  EXPECT_EQ(cb->batch[2].latitude, 4.0);
  EXPECT_EQ(cb->batchMode, 2u);
  EXPECT_EQ(cb->batchStatus, 1u);
  EXPECT_TRUE(cb->tripIds.empty());
  EXPECT_EQ(log.count("Invalid count 0"), 1);
  // 2147483648 is 0x80000000, one more than the largest signed 32-bit number.
  EXPECT_EQ(log.count("Invalid count 2147483648"), 1);
}

// Fills a stretch of the stack below the caller with a pattern, lets the
// stack thread go on, waits until it has run everything queued, and says
// whether the pattern is still there.
__attribute__((noinline)) bool stackUntouchedWhileDraining(std::unique_lock<std::mutex>& held) {
  // volatile forces the pattern to be really written and really read back. Without it the compiler
  // could work out the answer itself, since nothing in this function changes the array after the
  // fill. The function must stay out of line so that the array gets a frame of its own below the
  // caller's.
  volatile unsigned char area[16384];
  for (auto& b : area) b = 0xA5;
  // Lets the callback that waits for the caller's mutex continue, and with it everything queued
  // behind it. The pattern has to be complete by now.
  held.unlock();
  const bool drained = stack::Drain(kWait);
  bool intact = true;
  for (auto& b : area) intact = intact && b == 0xA5;
  // Both parts are needed: if the queue was not drained, the old marker may not have run yet and
  // an intact pattern would prove nothing.
  return drained && intact;
}

// A drain that gives up while the stack thread is busy returns; its marker
// runs later, when the stack where the drain's frame was belongs to other
// calls, and must touch nothing there.
TEST_F(LocServiceTest, DrainThatGivesUpLeavesItsMarkerHarmless) {
  sp<LocHidlFlpService> flp = new LocHidlFlpService;
  sp<FlpCallback> cb = new FlpCallback;
  ASSERT_TRUE(flp->init(cb));
  // Taken before the notification is fired, so the callback is sure to block and the drain below
  // is sure to give up, whatever the timing.
  std::unique_lock<std::mutex> held(cb->mData);
  stack::FireTracking(makeLocation(1.0, 11));  // the stack thread waits for mData in the callback
  EXPECT_FALSE(stack::Drain(std::chrono::milliseconds(0)));
  // The helper unlocks through the reference, so held no longer owns the mutex on return and its
  // destructor doesn't unlock a second time.
  EXPECT_TRUE(stackUntouchedWhileDraining(held));
}

// Every request made before init() must answer with a failure or an empty word, log one error and
// leave the stack alone.
TEST_F(LocServiceTest, FlpWithoutClient) {
  sp<LocHidlFlpService> flp = new LocHidlFlpService;
  EXPECT_EQ(static_cast<uint32_t>(flp->getAllSupportedFeatures()), 0u);
  EXPECT_EQ(flp->getAllBatchedLocations(1), 1);
  EXPECT_EQ(flp->stopFlpSession(1), 1);
  EXPECT_EQ(flp->startFlpSession(1, 1, 1000000, 1, 1), 1);
  EXPECT_EQ(flp->updateFlpSession(1, 1, 1000000, 1, 1), 1);
  flp->deleteAidingData(1);
  // Six lines for the six requests above, deleteAidingData included, which has no result to report
  // the failure with.
  EXPECT_EQ(log.count("FLP API Client null !", ANDROID_LOG_ERROR), 6);
  EXPECT_TRUE(stack::Calls().empty());

  sp<FlpCallback> cb = new FlpCallback;
  EXPECT_TRUE(flp->init(cb));
  // A second init() is refused and doesn't replace the client that is there, even when it brings
  // the same callback.
  EXPECT_FALSE(flp->init(cb));
  EXPECT_EQ(log.count("mPivraFlpApiClient not null !"), 1);
}

// One request allows one report: while it is pending a further request is turned down, and after
// the report the next one is accepted.
TEST_F(LocServiceTest, FlpPowerReportOnePerRequest) {
  sp<LocHidlFlpService> flp = new LocHidlFlpService;
  sp<FlpCallback> cb = new FlpCallback;
  ASSERT_TRUE(flp->init(cb));

  flp->getMaxPowerAllocated();
  flp->getMaxPowerAllocated();
  EXPECT_EQ(log.count("Pending callback !"), 1);
  // The second request above stopped at the pending check and never reached the power interface.
  EXPECT_EQ(stack::CallsNamed("getPowerStateChanges").size(), 1u);
  ASSERT_TRUE(stack::FirePowerStatus(true));
  ASSERT_TRUE(cb->waitFor(1));
  ASSERT_TRUE(stack::FirePowerStatus(true));  // nobody is waiting any more
  ASSERT_TRUE(stack::Drain(kWait));
  EXPECT_EQ(log.count("sCallbackIface NULL"), 1);

  // Accepted because the earlier report has been delivered. A status of true is reported as 5000
  // and a status of false as 0.
  flp->getMaxPowerAllocated();
  ASSERT_TRUE(stack::FirePowerStatus(false));
  ASSERT_TRUE(cb->waitFor(2));
  EXPECT_EQ(cb->events(), (std::vector<std::string>{"power 5000", "power 0"}));

  // A client that died while its report was pending gets nothing, and the
  // next request is not blocked by it.
  flp->getMaxPowerAllocated();
  cb->die(cb.get());
  ASSERT_TRUE(stack::FirePowerStatus(true));
  // The report is dropped on the stack thread, so the log line can be relied on only after the
  // drain.
  ASSERT_TRUE(stack::Drain(kWait));
  EXPECT_EQ(log.count("powerStatusCallback] Peer has gone."), 1);
  EXPECT_EQ(cb->events().size(), 2u);
  sp<FlpCallback> cb2 = new FlpCallback;
  ASSERT_TRUE(flp->init(cb2));
  flp->getMaxPowerAllocated();
  // Still the single line from the start of the test, so the request of the dead client no longer
  // counts as pending.
  EXPECT_EQ(log.count("Pending callback !"), 1);
  ASSERT_TRUE(stack::FirePowerStatus(true));
  ASSERT_TRUE(cb2->waitFor(1));
}

TEST_F(LocServiceTest, FlpFailedLoadLeavesNothingPending) {
  // Set before the service is made, so that its first power request already meets the missing
  // interface.
  stack::SetFlpInterfaceNull(true);
  sp<LocHidlFlpService> broken = new LocHidlFlpService;
  sp<FlpCallback> cb = new FlpCallback;
  ASSERT_TRUE(broken->init(cb));
  broken->getMaxPowerAllocated();
  broken->getMaxPowerAllocated();  // not tried again, and not "pending"
  EXPECT_EQ(log.count("Failed to get FLP Interface"), 2);
  EXPECT_EQ(log.count("Pending callback !"), 0);
  // Two requests but one load: the failure is remembered by the service, and the second request
  // only logs that there is no interface.
  EXPECT_EQ(log.count("getFlpInterface]: loading libflp.so::getFlpInterface ..."), 1);

  stack::SetFlpInterfaceNull(false);
  // The remembered failure does not carry over to a new service, which finds the interface once it
  // is available again.
  sp<LocHidlFlpService> flp = new LocHidlFlpService;
  sp<FlpCallback> cb2 = new FlpCallback;
  ASSERT_TRUE(flp->init(cb2));
  flp->getMaxPowerAllocated();
  EXPECT_EQ(log.count("Pending callback !"), 0);
  ASSERT_TRUE(stack::FirePowerStatus(true));
  ASSERT_TRUE(cb2->waitFor(1));
  EXPECT_TRUE(cb->events().empty());
}

// Two services with a client each show that state is kept per service: the death of one client
// must leave the other's sessions and notifications working.
TEST_F(LocServiceTest, FlpDeathDeletesOnlyThatServicesClient) {
  sp<LocHidlFlpService> a = new LocHidlFlpService;
  sp<LocHidlFlpService> b = new LocHidlFlpService;
  sp<FlpCallback> cbA = new FlpCallback;
  sp<FlpCallback> cbB = new FlpCallback;
  // Counts are compared with this starting value, so clients that exist already do not disturb the
  // test.
  const size_t before = stack::ClientCount();
  ASSERT_TRUE(a->init(cbA));
  ASSERT_TRUE(b->init(cbB));
  ASSERT_EQ(cbA->cookies().size(), 1u);
  ASSERT_EQ(cbB->cookies().size(), 1u);
  EXPECT_EQ(cbB->cookies()[0], cbA->cookies()[0] + 1) << "one cookie counter for the process";
  EXPECT_EQ(stack::ClientCount(), before + 2);

  cbA->die(cbA.get());
  EXPECT_EQ(log.count("serviceDied]: ILocHidlFlpServiceCallback died."), 1);
  EXPECT_EQ(stack::ClientCount(), before + 1);
  // Without its client, service a fails the request, while b still passes it to the stack.
  EXPECT_EQ(a->stopFlpSession(1), 1);
  EXPECT_EQ(b->stopFlpSession(1), 0);
  stack::FireTracking(makeLocation(5.0, 1));
  ASSERT_TRUE(cbB->waitFor(1));
  // The event at cbB does not show that the stack thread is through with this notification. Only
  // after the drain does an empty list at cbA mean that nothing was sent there.
  ASSERT_TRUE(stack::Drain(kWait));
  EXPECT_TRUE(cbA->events().empty());

  // A new init after the death makes a new client.
  sp<FlpCallback> cbA2 = new FlpCallback;
  EXPECT_TRUE(a->init(cbA2));
  EXPECT_EQ(a->stopFlpSession(1), 0);
}

TEST_F(LocServiceTest, FlpDeathWhileTheStackIsFiring) {
  sp<LocHidlFlpService> flp = new LocHidlFlpService;
  sp<FlpCallback> cb = new FlpCallback;
  ASSERT_TRUE(flp->init(cb));
  // The stream keeps firing until it is stopped. Waiting for three events makes sure that it is
  // really running when the client dies.
  stack::StartTrackingStream(makeLocation(6.0, 2));
  ASSERT_TRUE(cb->waitFor(3));
  cb->die(cb.get());  // deletes the client while the stack thread is calling it
  // Read after die() has returned. From then on no callback may be in progress or start, so this
  // number must not grow, although the stream is still on.
  const size_t seen = cb->events().size();
  ASSERT_TRUE(stack::Drain(kWait));
  EXPECT_EQ(cb->events().size(), seen) << "nothing reaches a deleted client";
  // Stopped before the fixture drains and resets the stack.
  stack::StopTrackingStream();
}

TEST_F(LocServiceTest, FlpServiceGoneBeforeItsClientDies) {
  sp<FlpCallback> cb = new FlpCallback;
  {
    // flp is the only strong reference the test holds, so the service goes at the end of this
    // block while the callback object lives on.
    sp<LocHidlFlpService> flp = new LocHidlFlpService;
    ASSERT_TRUE(flp->init(cb));
  }
  // Peer::unlink also drops the stored recipient, which leaves the client no way back to the
  // destroyed service.
  EXPECT_EQ(cb->unlinked(), 1) << "the service unlinks from its client when it goes";
  EXPECT_EQ(log.count("~LocHidlFlpService"), 1);
}

// gtest runs the tests of a suite in the order of their definition unless told otherwise. Moved
// above FlpAidingDataRecord, this test would take away the table which that one needs.
// Initialisation still succeeds without the table; only the aiding request fails.
TEST_F(LocServiceTest, FlpAidingDataWithoutLibgnssTable) {
  // Runs last of the FLP cases in this process: the failure of libgnss.so
  // is remembered for the life of the process.
  stack::SetGnssInterfaceNull(true);
  sp<LocHidlFlpService> flp = new LocHidlFlpService;
  ASSERT_TRUE(flp->init(new FlpCallback));
  flp->deleteAidingData(1);
  EXPECT_EQ(log.count("deleteAidingData() failed, ret 1"), 1);
  EXPECT_TRUE(stack::CallsNamed("gnssDeleteAidingData").empty());
}

// ---- geofences ---------------------------------------------------------------

TEST_F(LocServiceTest, GeofenceRequestsAndTheirAnswers) {
  sp<LocHidlGeofenceService> gf = new LocHidlGeofenceService;
  sp<GeofenceCallback> cb = new GeofenceCallback;
  ASSERT_TRUE(gf->init(cb));

  // Only the two lowest bits of the breach mask are passed on: 7 becomes 3 here and 4 becomes 0
  // for the next fence. The same holds for the resume mask further down, where 6 becomes 2.
  gf->addGeofence(11, 48.1, 11.5, 150.0, 7, 30000, 2, 60, 0xffffffffu);
  gf->addGeofence(12, -33.9, 151.2, 80.5, 4, 5000, 1, 0, 0);
  gf->removeGeofence(11);
  gf->updateGeofence(12, 2, 1000);
  gf->pauseGeofence(12);
  gf->resumeGeofence(12, 6);
  // Six requests give five events, since the update has no answer callback. The drain afterwards
  // gives a surplus event the time to show itself.
  ASSERT_TRUE(cb->waitFor(5));
  ASSERT_TRUE(stack::Drain(kWait));

  auto adds = stack::CallsNamed("locAPIAddGeofences");
  ASSERT_EQ(adds.size(), 2u);
  // What the stack must receive for each fence, in the order of the requests. The mask column
  // holds the reduced value, not the one the client passed.
  struct Expect {
    uint32_t id;
    uint16_t mask;
    uint32_t resp, dwell;
    double lat, lon, radius;
  } expect[] = {{11, 3, 30000, 60, 48.1, 11.5, 150.0}, {12, 0, 5000, 0, -33.9, 151.2, 80.5}};
  for (size_t i = 0; i < 2; i++) {
    ASSERT_EQ(adds[i].count, 1u);
    EXPECT_EQ(adds[i].ids, std::vector<uint32_t>{expect[i].id});
    EXPECT_EQ(adds[i].geofenceOptions[0].size, 24u);
    EXPECT_EQ(adds[i].geofenceOptions[0].breachTypeMask, expect[i].mask);
    EXPECT_EQ(adds[i].geofenceOptions[0].responsiveness, expect[i].resp);
    EXPECT_EQ(adds[i].geofenceOptions[0].dwellTime, expect[i].dwell);
    EXPECT_EQ(adds[i].geofenceInfos[0].size, 32u);
    EXPECT_EQ(adds[i].geofenceInfos[0].latitude, expect[i].lat);
    EXPECT_EQ(adds[i].geofenceInfos[0].longitude, expect[i].lon);
    EXPECT_EQ(adds[i].geofenceInfos[0].radius, expect[i].radius);
  }
  auto modify = stack::CallsNamed("locAPIModifyGeofences");
  ASSERT_EQ(modify.size(), 1u);
  EXPECT_EQ(modify[0].geofenceOptions[0].breachTypeMask, 2);
  EXPECT_EQ(modify[0].geofenceOptions[0].responsiveness, 1000u);
  // updateGeofence has no dwell argument, so the field goes out as 0.
  EXPECT_EQ(modify[0].geofenceOptions[0].dwellTime, 0u);
  auto resume = stack::CallsNamed("locAPIResumeGeofences");
  ASSERT_EQ(resume.size(), 1u);
  EXPECT_EQ(resume[0].resumeMask, 2);
  // at(0) throws if no such call was recorded, which fails the test, where an index would read an
  // empty vector.
  EXPECT_EQ(stack::CallsNamed("locAPIRemoveGeofences").at(0).ids, std::vector<uint32_t>{11});
  EXPECT_EQ(stack::CallsNamed("locAPIPauseGeofences").at(0).ids, std::vector<uint32_t>{12});

  // Every answer, the removal's included, reaches the client in order.
  EXPECT_EQ(cb->events(), (std::vector<std::string>{"add 1 0 | 11", "add 1 0 | 12", "remove 1 0 | 11",
                                                    "pause 1 0 | 12", "resume 1 0 | 12"}));
}

TEST_F(LocServiceTest, GeofenceNotificationsAndBadCounts) {
  sp<LocHidlGeofenceService> gf = new LocHidlGeofenceService;
  sp<GeofenceCallback> cb = new GeofenceCallback;
  ASSERT_TRUE(gf->init(cb));

  stack::FireGeofenceBreach(2, {11, 12}, makeLocation(48.25, 5), 2, 1234567);
  stack::FireGeofenceStatus(1, 4);
  // Error codes and ids are passed on as the stack gave them, with the failed entry next to the
  // successful one.
  stack::FireGeofenceResponse("remove", 2, {0, 7}, {11, 99});
  stack::FireGeofenceBreach(0, {}, makeLocation(0, 0), 1, 0);
  stack::FireGeofenceResponse("add", 0, {}, {});
  // Five notifications were fired, but the two with a count of 0 are dropped, so three events are
  // the complete set.
  ASSERT_TRUE(cb->waitFor(3));
  ASSERT_TRUE(stack::Drain(kWait));
  EXPECT_EQ(cb->events(), (std::vector<std::string>{"breach 2 11 12 | lat 48.250000 type 2 t 1234567", "status 1 4",
                                                    "remove 2 0 7 | 11 99"}));
  // One line for the breach and one for the "add" answer.
  EXPECT_EQ(log.count("Invalid count 0"), 2);
}

TEST_F(LocServiceTest, GeofenceClientDeath) {
  sp<LocHidlGeofenceService> gf = new LocHidlGeofenceService;
  sp<LocHidlGeofenceService> other = new LocHidlGeofenceService;
  sp<GeofenceCallback> cb = new GeofenceCallback;
  sp<GeofenceCallback> otherCb = new GeofenceCallback;
  ASSERT_TRUE(gf->init(cb));
  EXPECT_FALSE(gf->init(cb));
  EXPECT_EQ(log.count("mPivraGeofenceApiClient not null !"), 1);
  ASSERT_TRUE(other->init(otherCb));

  cb->die(cb.get());
  EXPECT_EQ(log.count("serviceDied]: ILocHidlGeofenceServiceCallback died."), 1);
  // The death takes down the fences of the dead client with a single request. The other service
  // has a client too but sends none.
  EXPECT_EQ(stack::CallsNamed("locAPIRemoveAllGeofences").size(), 1u);
  gf->addGeofence(1, 0, 0, 10, 1, 0, 0, 0, 0);
  gf->removeGeofence(1);
  gf->updateGeofence(1, 1, 1);
  gf->pauseGeofence(1);
  gf->resumeGeofence(1, 1);
  // One line for each of the five requests above; none of them is passed on to the stack.
  EXPECT_EQ(log.count("Geofence API Client null !"), 5);
  EXPECT_TRUE(stack::CallsNamed("locAPIAddGeofences").empty());

  // The other service keeps its client.
  other->addGeofence(2, 0, 0, 10, 1, 0, 0, 0, 0);
  ASSERT_TRUE(otherCb->waitFor(1));

  // After a death the service accepts a new client, and answers go to that one and no longer to
  // the old callback.
  sp<GeofenceCallback> cb2 = new GeofenceCallback;
  ASSERT_TRUE(gf->init(cb2));
  gf->addGeofence(3, 0, 0, 10, 1, 0, 0, 0, 0);
  ASSERT_TRUE(cb2->waitFor(1));
  EXPECT_TRUE(cb->events().empty());
}

// ---- root and factory --------------------------------------------------------

namespace gnss10 = ::android::hardware::gnss::V1_0;

// The factory cases need a given set of platform libraries on the library
// path; ctest runs each set in its own process.
bool libsAre(const char* set) {
  const char* env = std::getenv("LOC_GNSS_LIBS");
  // The null test must come first, because a std::string can't be built from a null pointer. With
  // the variable unset no set matches, and the cases that ask for one are skipped.
  return env != nullptr && std::string(env) == set;
}

class GnssCallback : public gnss10::IGnssCallback, public Peer {
 public:
  Return<bool> linkToDeath(const sp<hidl_death_recipient>& r, uint64_t cookie) override {
    // Done before link() and outside Peer's mutex, so registrations are expected from the test
    // thread only.
    recipients.push_back(r.get());
    return link(r, cookie);
  }
  // Plain pointers that keep nothing alive. They serve to compare identities and must not be
  // dereferenced.
  std::vector<hidl_death_recipient*> recipients;
};

class RootFactory : public LocServiceTest {
 protected:
  void SetUp() override {
    // The override hides the base version, so the reset of the location stack has to be called for
    // explicitly.
    LocServiceTest::SetUp();
    hostsub::gnsshal::Reset();
  }
};
using RootFactoryOnly10 = RootFactory;
using RootFactoryNone = RootFactory;

TEST_F(RootFactory, NewestLibraryAndPassThrough) {
  if (!libsAre("both")) GTEST_SKIP() << "needs both platform libraries";
  sp<ILocHidlGnss> root = HIDL_FETCH_ILocHidlGnss("gnss_vendor");
  ASSERT_NE(root, nullptr);
  // With both libraries present the first one tried must load, so there is no sign of a fallback.
  EXPECT_FALSE(log.contains("failed to dlopen"));

  EXPECT_TRUE(root->start());
  EXPECT_TRUE(root->stop());
  root->cleanup();
  EXPECT_TRUE(root->injectTime(1700000000000, 123456, 250));
  EXPECT_TRUE(root->injectLocation(48.5, 11.25, 12.5f));
  root->deleteAidingData(0x8005);
  EXPECT_TRUE(root->setPositionMode(1, 0, 1000, 50, 30000));
  // From here on the platform answers false. The root has to hand that on and still make the call,
  // which is why "start" closes the expected list a second time.
  hostsub::gnsshal::SetAnswer(false);
  EXPECT_FALSE(root->start());
  EXPECT_EQ(hostsub::gnsshal::Calls(),
            (std::vector<std::string>{"start", "stop", "cleanup", "injectTime 1700000000000 123456 250",
                                      "injectLocation 48.500000 11.250000 12.500000", "deleteAidingData 32773",
                                      "setPositionMode 1 0 1000 50 30000", "start"}));
  // The platform's extensions come back unchanged and non-null.
  EXPECT_NE(static_cast<sp<gnss10::IAGnssRil>>(root->getExtensionAGnssRil()), nullptr);
  EXPECT_NE(static_cast<sp<gnss10::IGnssBatching>>(root->getExtensionGnssBatching()), nullptr);
  // Asked twice to see that the root returns the same object and does not make a new one for each
  // request.
  sp<gnss10::IGnssDebug> debug1 = root->getExtensionGnssDebug();
  sp<gnss10::IGnssDebug> debug2 = root->getExtensionGnssDebug();
  EXPECT_EQ(debug1, debug2);
}

TEST_F(RootFactory, ExtensionsOncePerRootAndCookiesPerProcess) {
  if (!libsAre("both")) GTEST_SKIP() << "needs both platform libraries";
  sp<ILocHidlGnss> a = HIDL_FETCH_ILocHidlGnss(nullptr);
  sp<ILocHidlGnss> b = HIDL_FETCH_ILocHidlGnss(nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  sp<ILocHidlFlpService> fa1 = a->getExtensionLocHidlFlpService();
  sp<ILocHidlFlpService> fa2 = a->getExtensionLocHidlFlpService();
  sp<ILocHidlFlpService> fb = b->getExtensionLocHidlFlpService();
  // The extension is kept by its root: the same root gives the same object, another root gives a
  // different one.
  EXPECT_EQ(fa1, fa2);
  EXPECT_NE(fa1, fb);
  sp<ILocHidlGeofenceService> ga1 = a->getExtensionLocHidlGeofenceService();
  sp<ILocHidlGeofenceService> ga2 = a->getExtensionLocHidlGeofenceService();
  EXPECT_EQ(ga1, ga2);
  EXPECT_NE(ga1, nullptr);

  // One callback object is registered twice with a and once with b, so its cookie list shows the
  // numbering across both roots.
  sp<GnssCallback> cb = new GnssCallback;
  EXPECT_TRUE(a->setCallback(cb));
  EXPECT_TRUE(a->setCallback(cb));
  EXPECT_TRUE(b->setCallback(cb));
  auto cookies = cb->cookies();
  ASSERT_EQ(cookies.size(), 3u);
  EXPECT_EQ(cookies[1], cookies[0] + 1);
  EXPECT_EQ(cookies[2], cookies[0] + 2);
  // A repeated setCallback on the same root links the same recipient again, under a new cookie.
  EXPECT_EQ(cb->recipients[0], cb->recipients[1]) << "one death recipient per root";
  EXPECT_NE(cb->recipients[0], cb->recipients[2]);
  // Peer remembers the newest registration, so this death is delivered to the recipient of root b.
  cb->die(cb.get());
  EXPECT_TRUE(log.contains("]: IGnssCallback died."));
  EXPECT_EQ(hostsub::gnsshal::Calls(), (std::vector<std::string>{"setCallback cb", "setCallback cb", "setCallback cb"}));

  // The extension outlives a root that goes while a client holds it.
  a.clear();
  // The failure result is the normal answer of a service without a client. What counts is that the
  // object still answers after its root has been released.
  EXPECT_EQ(fa1->stopFlpSession(1), 1);
}

TEST_F(RootFactory, PlatformFactoryAnswersNull) {
  if (!libsAre("both")) GTEST_SKIP() << "needs both platform libraries";
  // The library itself loads, but its factory returns no object. The result must be null and not a
  // root without a platform behind it.
  hostsub::gnsshal::SetFactoryNull(true);
  EXPECT_EQ(HIDL_FETCH_ILocHidlGnss(nullptr), nullptr);
  EXPECT_EQ(log.count("failed to get IGnss from android.hardware.gnss@1.1-impl.so"), 1);
}

TEST_F(RootFactory, RootWithoutPlatformGnss) {
  // Built directly and not through the factory, so this case needs no particular set of platform
  // libraries.
  sp<ILocHidlGnss> root = new LocHidlGnss(nullptr);
  sp<GnssCallback> cb = new GnssCallback;
  // The result is false because there is no platform object to pass the callback to, although the
  // death link has been made by then.
  EXPECT_FALSE(root->setCallback(cb));
  EXPECT_EQ(cb->cookies().size(), 1u) << "the registration still happens";
  EXPECT_FALSE(root->start());
  EXPECT_FALSE(root->stop());
  EXPECT_FALSE(root->injectTime(1, 2, 3));
  EXPECT_FALSE(root->injectLocation(1, 2, 3));
  EXPECT_FALSE(root->setPositionMode(0, 0, 0, 0, 0));
  root->deleteAidingData(1);
  root->cleanup();
  EXPECT_EQ(static_cast<sp<gnss10::IAGnss>>(root->getExtensionAGnss()), nullptr);
  EXPECT_EQ(static_cast<sp<ILocHidlAGnss>>(root->getExtensionLocHidlAGnss()), nullptr);
  EXPECT_EQ(static_cast<sp<ILocHidlGnssNi>>(root->getExtensionLocHidlGnssNi()), nullptr);
  EXPECT_EQ(static_cast<sp<gnss10::IGnssNi>>(root->getExtensionGnssNi()), nullptr);
  EXPECT_EQ(static_cast<sp<gnss10::IGnssXtra>>(root->getExtensionXtra()), nullptr);
  // These two extensions work on the location stack and not on the platform object, so they exist
  // even here.
  EXPECT_NE(static_cast<sp<ILocHidlFlpService>>(root->getExtensionLocHidlFlpService()), nullptr);
  EXPECT_NE(static_cast<sp<ILocHidlGeofenceService>>(root->getExtensionLocHidlGeofenceService()), nullptr);
  EXPECT_TRUE(hostsub::gnsshal::Calls().empty());
}

TEST_F(RootFactoryOnly10, FallsBackToThe10Library) {
  if (!libsAre("only10")) GTEST_SKIP() << "needs only the 1.0 platform library";
  sp<ILocHidlGnss> root = HIDL_FETCH_ILocHidlGnss(nullptr);
  ASSERT_NE(root, nullptr);
  // The missing 1.1 library is only a warning, since the 1.0 library is tried next.
  EXPECT_EQ(log.count("failed to dlopen android.hardware.gnss@1.1-impl.so", ANDROID_LOG_WARN), 1);
  EXPECT_TRUE(root->start());
  EXPECT_EQ(hostsub::gnsshal::Calls(), std::vector<std::string>{"start"});
}

TEST_F(RootFactoryNone, NoPlatformLibraryGivesNull) {
  if (!libsAre("none")) GTEST_SKIP() << "needs no platform library";
  EXPECT_EQ(HIDL_FETCH_ILocHidlGnss(nullptr), nullptr);
  EXPECT_EQ(log.count("failed to dlopen android.hardware.gnss@1.1-impl.so", ANDROID_LOG_WARN), 1);
  // The end of this message is the loader's own error text, which varies, so only the fixed part
  // is looked for.
  EXPECT_TRUE(log.contains("dlopen for android.hardware.gnss@1.0-impl.so failed, error = "));
}

// ---- debug report ------------------------------------------------------------

using Reports = ILocHidlDebugReportService::LocHidlSystemStatusReports;

// Adds up all vectors of a report, so 0 means that the report is entirely empty. A kind added to
// the report has to be added here too, or the tests for empty answers would overlook it.
size_t totalElements(const Reports& r) {
  return r.mLocationVec.size() + r.mTimeAndClockVec.size() + r.mXoStateVec.size() + r.mRfAndParamsVec.size() +
         r.mErrRecoveryVec.size() + r.mInjectedPositionVec.size() + r.mBestPositionVec.size() + r.mAlmaraVec.size() +
         r.mEphemerisVec.size() + r.mSvHealthVec.size() + r.mPdrVec.size() + r.mNavDataVec.size() +
         r.mPositionFailureVec.size();
}

// Calls getReport and insists on exactly one synchronous answer.
Reports askReport(const sp<LocHidlDebugReportService>& svc, int32_t maxReports) {
  int answers = 0;
  Reports out{};
  // The lambda writes to locals of this function, so the answer has to arrive before getReport
  // returns. It is copied because the reference is only promised for the length of the callback.
  svc->getReport(maxReports, [&](const Reports& r) {
    answers++;
    out = r;
  });
  EXPECT_EQ(answers, 1);
  return out;
}

// Fills the store with values that can be recognised after the copy: one item for most kinds,
// seven best positions to exceed a maximum of five, three ephemerides to stay below it, and no
// dead reckoning item to test an empty kind.
loc_core::SystemStatusReports storeContents() {
  loc_core::SystemStatusReports s;
  // Derives both times from one number: 100 gives a UTC time of 100 s and 500 ns and a reported
  // time of 101 s and 600 ns. The kinds use different numbers, which tells their items apart even
  // where nothing but the times is set.
  auto stamp = [](loc_core::SystemStatusItemBase& item, long sec) {
    item.mType = 99;
    item.mUtcTime = {sec, 500};
    item.mUtcReported = {sec + 1, 600};
  };
  loc_core::SystemStatusTimeAndClock tc;
  stamp(tc, 100);
  tc.mGpsWeek = 2300;
  tc.mGpsTowMs = 345678;
  tc.mTimeValid = 1;
  tc.mTimeSource = 2;
  tc.mTimeUnc = -3;
  tc.mClockFreqBias = -40;
  tc.mClockFreqBiasUnc = 5;
  s.mTimeAndClock.push_back(tc);
  loc_core::SystemStatusXoState xo;
  stamp(xo, 101);
  xo.mXoState = 3;
  s.mXoState.push_back(xo);
  loc_core::SystemStatusRfAndParams rf;
  stamp(rf, 102);
  // Falls by 100 per index, so the last entry, index 8, is -800. A shifted copy would be noticed
  // there.
  for (int i = 0; i < 9; i++) rf.mValues[i] = -100 * i;
  s.mRfAndParams.push_back(rf);
  loc_core::SystemStatusErrRecovery er;
  stamp(er, 103);
  s.mErrRecovery.push_back(er);
  loc_core::SystemStatusInjectedPosition ip;
  stamp(ip, 104);
  ip.mEpiValidity = 7;
  ip.mEpiLat = 48.5f;
  ip.mEpiSrc = 9;
  s.mInjectedPosition.push_back(ip);
  for (int i = 0; i < 7; i++) {
    loc_core::SystemStatusBestPosition bp;
    stamp(bp, 200 + i);
    // The latitude equals the index, which shows later which items were chosen: 0 to 4 for a
    // maximum of five, 6 for the newest alone.
    bp.mBestLat = static_cast<float>(i);
    bp.mBestAltUnc = 0.5f * static_cast<float>(i);
    s.mBestPosition.push_back(bp);
  }
  loc_core::SystemStatusXtra xt;
  stamp(xt, 105);
  xt.mXtraValidMask = 0x5;
  for (int i = 0; i < 7; i++) xt.mAges[i] = 10u + static_cast<uint32_t>(i);
  // Wider than 32 bits, like the next value, so a copy through a narrower field would lose the
  // upper digits.
  xt.mBdsXtraValid = 0x123456789aULL;
  xt.mGalXtraValid = 0xfedcba987ULL;
  xt.mQzssXtraValid = 0x1f;
  s.mXtra.push_back(xt);
  for (int i = 0; i < 3; i++) {
    loc_core::SystemStatusEphemeris e;
    stamp(e, 300 + i);
    e.mGpsEpheValid = 0xffffffffu - static_cast<uint32_t>(i);
    e.mBdsEpheValid = 0x1ffffffffffULL;
    e.mQzssEpheValid = static_cast<uint8_t>(i);
    s.mEphemeris.push_back(e);
  }
  loc_core::SystemStatusSvHealth sv;
  stamp(sv, 106);
  sv.mGood = {1, 2, 3, 4, 5};
  sv.mUnknown = {6, 7, 8, 9, 10};
  // The third entry has only the top bit of 64 set and would not survive a narrower field.
  sv.mBad = {11, 12, 0x8000000000000000ULL, 14, 15};
  s.mSvHealth.push_back(sv);
  // no pedestrian dead reckoning items
  loc_core::SystemStatusPositionFailure pf;
  stamp(pf, 107);
  pf.mFixInfoMask = 0xdeadbeefcafeULL;
  s.mPositionFailure.push_back(pf);
  return s;
}

TEST_F(LocServiceTest, DebugReportWithoutStoreOrWithBadMaximum) {
  // The store is filled but init() has not been called yet, so the service has nothing to read
  // from and must answer with an empty report.
  sp<LocHidlDebugReportService> svc = new LocHidlDebugReportService;
  hostsub::locstack::SetSystemStatusReports(storeContents());
  EXPECT_EQ(totalElements(askReport(svc, 5)), 0u);
  EXPECT_EQ(log.count("mSystemStatus NULL"), 1);

  hostsub::locstack::SetSystemStatusAvailable(false);
  EXPECT_FALSE(svc->init());
  EXPECT_EQ(log.count("Failed to get SystemStatus"), 1);
  hostsub::locstack::SetSystemStatusAvailable(true);
  EXPECT_TRUE(svc->init());
  EXPECT_TRUE(log.contains("SystemStatus instance: "));
  // A repeated init() also succeeds; it keeps what it has and logs that.
  EXPECT_TRUE(svc->init());
  EXPECT_EQ(log.count("system status already available !"), 1);
  EXPECT_TRUE(svc->deinit());

  // Zero and negative maxima still get exactly one answer, an empty one, as askReport insists on.
  for (int32_t bad : {0, -1, INT32_MIN}) {
    EXPECT_EQ(totalElements(askReport(svc, bad)), 0u);
    EXPECT_EQ(log.count("Invalid maxReports " + std::to_string(bad)), 1);
  }
  svc->getReport(3, nullptr);  // no result callback: nothing to answer, no crash
  // The store outlives the test, so it is emptied again for those that follow.
  hostsub::locstack::SetSystemStatusReports({});
}

TEST_F(LocServiceTest, DebugReportFillsEachKindUpToTheMaximum) {
  sp<LocHidlDebugReportService> svc = new LocHidlDebugReportService;
  hostsub::locstack::SetSystemStatusReports(storeContents());
  ASSERT_TRUE(svc->init());

  Reports r = askReport(svc, 5);
  // A maximum of five asks the store for its full contents, whereas a maximum of one, at the end
  // of this test, asks for the latest items only.
  EXPECT_FALSE(hostsub::locstack::LastReportWasLatestOnly());
  EXPECT_TRUE(r.mLocationVec.size() == 0 && r.mNavDataVec.size() == 0);
  EXPECT_EQ(r.mPdrVec.size(), 0u);
  // One line only, although three kinds came back empty.
  EXPECT_EQ(log.count("Invalid count: 0"), 1);
  ASSERT_EQ(r.mTimeAndClockVec.size(), 1u);
  const auto& tc = r.mTimeAndClockVec[0];
  EXPECT_EQ(tc.mUtcTime.tv_sec, 100u);
  EXPECT_EQ(tc.mUtcTime.tv_nsec, 500u);
  EXPECT_EQ(tc.mUtcReported.tv_sec, 101u);
  EXPECT_EQ(tc.mUtcReported.tv_nsec, 600u);
  EXPECT_EQ(tc.mGpsWeek, 2300);
  EXPECT_EQ(tc.mGpsTowMs, 345678u);
  EXPECT_EQ(tc.mTimeValid, 1);
  EXPECT_EQ(tc.mTimeSource, 2);
  EXPECT_EQ(tc.mTimeUnc, -3);
  EXPECT_EQ(tc.mClockFreqBias, -40);
  EXPECT_EQ(tc.mClockFreqBiasUnc, 5);
  ASSERT_EQ(r.mXoStateVec.size(), 1u);
  EXPECT_EQ(r.mXoStateVec[0].mXoState, 3);
  ASSERT_EQ(r.mRfAndParamsVec.size(), 1u);
  EXPECT_EQ(r.mRfAndParamsVec[0].mValues[8], -800);
  EXPECT_EQ(r.mRfAndParamsVec[0].mReserved[3], 0);
  ASSERT_EQ(r.mErrRecoveryVec.size(), 1u);
  EXPECT_EQ(r.mErrRecoveryVec[0].mUtcTime.tv_sec, 103u);
  ASSERT_EQ(r.mInjectedPositionVec.size(), 1u);
  EXPECT_EQ(r.mInjectedPositionVec[0].mEpiValidity, 7);
  EXPECT_EQ(r.mInjectedPositionVec[0].mEpiLat, 48.5f);
  EXPECT_EQ(r.mInjectedPositionVec[0].mEpiSrc, 9);
  ASSERT_EQ(r.mBestPositionVec.size(), 5u) << "the first five of seven";
  // The chosen items keep the order of the store, beginning with its first entry.
  for (size_t i = 0; i < 5; i++) {
    EXPECT_EQ(r.mBestPositionVec[i].mBestLat, static_cast<float>(i));
    EXPECT_EQ(r.mBestPositionVec[i].mBestAltUnc, 0.5f * static_cast<float>(i));
  }
  // The items of the store's mXtra list arrive in this vector, with mXtraValidMask becoming
  // mValidMask.
  ASSERT_EQ(r.mAlmaraVec.size(), 1u);
  EXPECT_EQ(r.mAlmaraVec[0].mValidMask, 5);
  EXPECT_EQ(r.mAlmaraVec[0].mAges[6], 16u);
  EXPECT_EQ(r.mAlmaraVec[0].mBdsValid, 0x123456789aULL);
  EXPECT_EQ(r.mAlmaraVec[0].mGalValid, 0xfedcba987ULL);
  EXPECT_EQ(r.mAlmaraVec[0].mQzssValid, 0x1f);
  ASSERT_EQ(r.mEphemerisVec.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(r.mEphemerisVec[i].mGpsEpheValid, 0xffffffffu - i);
    EXPECT_EQ(r.mEphemerisVec[i].mBdsEpheValid, 0x1ffffffffffULL);
    EXPECT_EQ(r.mEphemerisVec[i].mQzssEpheValid, i);
  }
  ASSERT_EQ(r.mSvHealthVec.size(), 1u);
  // The numbers were given by position in storeContents. The last of the five ends up in mQzss,
  // the first in mGps and the third in mBds.
  EXPECT_EQ(r.mSvHealthVec[0].mGood.mQzss, 5);
  EXPECT_EQ(r.mSvHealthVec[0].mUnknown.mGps, 6u);
  EXPECT_EQ(r.mSvHealthVec[0].mBad.mBds, 0x8000000000000000ULL);
  ASSERT_EQ(r.mPositionFailureVec.size(), 1u);
  EXPECT_EQ(r.mPositionFailureVec[0].mFixInfoMask, 0xdeadbeefcafeULL);

  // With a maximum of one the newest item is returned and not the first of the store: latitude 6
  // out of 0 to 6, and second 302 out of 300 to 302.
  Reports latest = askReport(svc, 1);
  EXPECT_TRUE(hostsub::locstack::LastReportWasLatestOnly());
  ASSERT_EQ(latest.mBestPositionVec.size(), 1u);
  EXPECT_EQ(latest.mBestPositionVec[0].mBestLat, 6.0f) << "the newest only";
  ASSERT_EQ(latest.mEphemerisVec.size(), 1u);
  EXPECT_EQ(latest.mEphemerisVec[0].mUtcTime.tv_sec, 302u);
  hostsub::locstack::SetSystemStatusReports({});
}

TEST_F(RootFactory, DebugReportGetterOncePerRootWithoutPlatform) {
  // This root has no platform object, so the getter must make the report service on its own, and
  // only once.
  sp<ILocHidlGnss> root = new LocHidlGnss(nullptr);
  sp<ILocHidlDebugReportService> a = root->getExtensionLocHidlDebugReportService();
  sp<ILocHidlDebugReportService> b = root->getExtensionLocHidlDebugReportService();
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(a, b);
}

// ---- AGNSS -------------------------------------------------------------------

class AGnssCallback : public gnss10::IAGnssCallback, public Peer {
 public:
  Return<bool> linkToDeath(const sp<hidl_death_recipient>& r, uint64_t cookie) override { return link(r, cookie); }
  Return<void> agnssStatusIpV4Cb(const AGnssStatusIpV4& s) override {
    // The address is written as a decimal number: 0x0a000001 appears as 167772161.
    note("status " + std::to_string(s.type) + " " + std::to_string(s.status) + " " + std::to_string(s.ipV4Addr));
    return Void();
  }
  Return<void> agnssStatusIpV6Cb(const AGnssStatusIpV6& s) override {
    note("status6 " + std::to_string(s.type) + " " + std::to_string(s.status));
    return Void();
  }
};

TEST_F(RootFactory, AGnssMethodsAndConnectionStatus) {
  if (!libsAre("both")) GTEST_SKIP() << "needs both platform libraries";
  sp<ILocHidlGnss> root = HIDL_FETCH_ILocHidlGnss(nullptr);
  ASSERT_NE(root, nullptr);
  sp<ILocHidlAGnss> agnss = root->getExtensionLocHidlAGnss();
  ASSERT_NE(agnss, nullptr);
  // The second request for an extension returns the first object. The call list below shows that
  // the platform is asked only once for each of the two.
  EXPECT_EQ(static_cast<sp<ILocHidlAGnss>>(root->getExtensionLocHidlAGnss()), agnss);
  sp<ILocHidlGnssNi> ni = root->getExtensionLocHidlGnssNi();
  ASSERT_NE(ni, nullptr);
  EXPECT_EQ(static_cast<sp<ILocHidlGnssNi>>(root->getExtensionLocHidlGnssNi()), ni);

  // Standard methods go to the platform's AGNSS object.
  EXPECT_TRUE(agnss->dataConnOpen("apn.example", 2));
  EXPECT_TRUE(agnss->setServer(1, "supl.example", 7275));
  EXPECT_TRUE(agnss->dataConnClosed());
  EXPECT_TRUE(agnss->dataConnFailed());
  EXPECT_EQ(hostsub::gnsshal::Calls(),
            (std::vector<std::string>{"getExtensionAGnss", "getExtensionGnssNi", "AGnss.dataConnOpen apn.example 2",
                                      "AGnss.setServer 1 supl.example 7275", "AGnss.dataConnClosed",
                                      "AGnss.dataConnFailed"}));

  // Ext methods go to libgnss.so's table.
  EXPECT_FALSE(agnss->dataConnOpenExt("", 0, 1));
  EXPECT_EQ(log.count("dataConnOpenExt] Invalid APN"), 1);
  // Pairs of APN IP type and bearer sent to the stack. 1, 2 and 3 pass unchanged; 0 and the values
  // above 3 tried here, 4 and 255, fall back to 1.
  const std::pair<uint8_t, uint32_t> bearers[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 1}, {255, 1}};
  for (auto [ipType, bearer] : bearers) {
    stack::Reset();
    EXPECT_TRUE(agnss->dataConnOpenExt("internet", ipType, 2));
    auto calls = stack::CallsNamed("agpsDataConnOpen");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, 2u);
    EXPECT_EQ(calls[0].text, "internet");
    // The length of "internet" without a terminating zero.
    EXPECT_EQ(calls[0].count, 8u);
    EXPECT_EQ(calls[0].sessionMode, bearer) << "APN IP type " << int(ipType);
  }
  EXPECT_TRUE(agnss->dataConnClosedExt(1));
  EXPECT_TRUE(agnss->dataConnFailedExt(2));
  EXPECT_EQ(stack::CallsNamed("agpsDataConnClosed").at(0).id, 1u);
  EXPECT_EQ(stack::CallsNamed("agpsDataConnFailed").at(0).id, 2u);

  // Connection status from libgnss.so's thread.
  sp<AGnssCallback> cb = new AGnssCallback;
  agnss->setCallback(cb);
  auto init = stack::CallsNamed("agpsInit");
  ASSERT_EQ(init.size(), 1u);
  EXPECT_EQ(init[0].id, 3u);
  // The states 6 and 0 are refused with a log line and never reach the client. Of these three
  // notifications only the one with state 5 becomes an event.
  ASSERT_TRUE(stack::FireAgnssStatus(1, 6, 1));
  ASSERT_TRUE(stack::FireAgnssStatus(1, 0, 1));
  ASSERT_TRUE(stack::FireAgnssStatus(2, 5, 0x0a000001));
  ASSERT_TRUE(cb->waitFor(1));
  ASSERT_TRUE(stack::Drain(kWait));
  EXPECT_EQ(log.count("invalid status: 6"), 1);
  EXPECT_EQ(log.count("invalid status: 0"), 1);
  EXPECT_EQ(cb->events(), std::vector<std::string>{"status 2 5 167772161"});

  // After the death the table's callback stays registered, so notifications keep coming in; they
  // have to be dropped before they reach the dead client.
  cb->die(cb.get());
  ASSERT_TRUE(stack::FireAgnssStatus(1, 1, 0));
  ASSERT_TRUE(stack::Drain(kWait));
  EXPECT_EQ(log.count("statusIpV4Cb] Peer has gone."), 1);
  EXPECT_EQ(cb->events().size(), 1u);

  // A new callback ends the "peer gone" state, and the same notification is delivered again.
  sp<AGnssCallback> cb2 = new AGnssCallback;
  agnss->setCallback(cb2);
  ASSERT_TRUE(stack::FireAgnssStatus(1, 1, 0));
  ASSERT_TRUE(cb2->waitFor(1));
  EXPECT_EQ(cb2->events(), std::vector<std::string>{"status 1 1 0"});
}

// Runs in the process without platform libraries: the failure of
// libgnss.so is remembered for the life of the process.
TEST_F(RootFactoryNone, AGnssWithoutLibgnssTable) {
  if (!libsAre("none")) GTEST_SKIP() << "runs in its own process";
  stack::SetGnssInterfaceNull(true);
  sp<LocHidlAGnss> agnss = new LocHidlAGnss(nullptr);
  sp<AGnssCallback> cb = new AGnssCallback;
  agnss->setCallback(cb);
  EXPECT_EQ(log.count("Null GNSS interface"), 1);
  EXPECT_TRUE(cb->cookies().empty()) << "nothing registered without the table";
  EXPECT_FALSE(agnss->dataConnOpenExt("internet", 1, 1));
  EXPECT_EQ(log.count("dataConnOpenExt] Null GNSS interface"), 1);
  EXPECT_FALSE(agnss->dataConnClosedExt(1));
  EXPECT_FALSE(agnss->dataConnFailedExt(1));
  // count() compares whole texts, so the line of dataConnOpenExt with its prefix is not included:
  // one is from setCallback, the other two from the two calls above.
  EXPECT_EQ(log.count("Null GNSS interface"), 3);
  EXPECT_FALSE(agnss->dataConnOpen("apn", 1));
  EXPECT_FALSE(agnss->dataConnClosed());
  EXPECT_TRUE(stack::Calls().empty());
  EXPECT_EQ(log.count("getGnssInterface]: loading libgnss.so::getGnssInterface ..."), 1) << "tried once";
}

// ---- network-initiated requests ----------------------------------------------

class NiCallback : public ILocHidlGnssNiCallback, public Peer {
 public:
  Return<bool> linkToDeath(const sp<hidl_death_recipient>& r, uint64_t cookie) override { return link(r, cookie); }
  Return<void> niNotifyCbExt(const GnssNiNotificationExt& n) override {
    {
      // The lock covers only the copy and is released before note(). A test woken by the event can
      // take mData at once.
      std::lock_guard<std::mutex> lock(mData);
      last = n;
    }
    note("ni");
    return Void();
  }
  Return<void> gnssCapabilitiesCb(uint32_t capabilities) override {
    note("caps " + std::to_string(capabilities));
    return Void();
  }
  std::mutex mData;
  // Only the newest notification is kept, so a test has to read it before it fires the next one.
  GnssNiNotificationExt last{};
};

TEST_F(LocServiceTest, NiResponsesAndVendorCallback) {
  sp<LocHidlGnssNi> ni = new LocHidlGnssNi(nullptr);
  ni->respond(7, 1);
  EXPECT_EQ(log.count("PIVRA API Client null !"), 1);
  // The standard callback is not served by this object, which only logs the call; clients register
  // through setVendorCallback.
  ni->setCallback(nullptr);
  EXPECT_EQ(log.count("setCallback] Unexpected invocation !"), 1);

  sp<NiCallback> cb = new NiCallback;
  ni->setVendorCallback(cb);
  // The second callback is turned down and the first one stays in place, as the events further
  // down show.
  ni->setVendorCallback(new NiCallback);
  EXPECT_EQ(log.count("mNiClient not null !"), 1);
  // Responses 1, 2 and 3 are passed on as they are. The others tried here, 0 included, become 4,
  // so an unknown answer still produces a reply to the stack.
  const std::pair<uint8_t, uint32_t> responses[] = {{1, 1}, {2, 2}, {3, 3}, {0, 4}, {4, 4}, {9, 4}, {255, 4}};
  for (auto [in, out] : responses) {
    stack::Reset();
    ni->respond(7, in);
    auto calls = stack::CallsNamed("locAPIGnssNiResponse");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, 7u);
    EXPECT_EQ(calls[0].sessionMode, out) << "response " << int(in);
  }

  // Pairs of capability mask and reported word. 0x40 gives 2, and 0xc0 gives 6, so bit 0x80 adds
  // 4. Bits 0x01 and 0x08 both lead to 1, the two bits of 0x30 make 96, and 0x300 contributes
  // nothing.
  const std::pair<uint32_t, uint32_t> caps[] = {{0x40, 2}, {0x30, 96}, {0x01, 1}, {0x08, 1}, {0xc0, 6}, {0x300, 0}};
  for (auto [mask, word] : caps) stack::FireCapabilities(mask);
  ASSERT_TRUE(cb->waitFor(6));
  EXPECT_EQ(cb->events(), (std::vector<std::string>{"caps 2", "caps 96", "caps 1", "caps 1", "caps 6", "caps 0"}));

  cb->die(cb.get());
  EXPECT_EQ(log.count("serviceDied]: ILocHidlGnssNiCallback died."), 1);
  ni->respond(7, 1);
  EXPECT_EQ(log.count("PIVRA API Client null !"), 2);
  sp<NiCallback> cb2 = new NiCallback;
  ni->setVendorCallback(cb2);
  // The count has not grown since the refusal at the start.
  EXPECT_EQ(log.count("mNiClient not null !"), 1) << "accepted after the death";
  stack::FireCapabilities(0x40);
  ASSERT_TRUE(cb2->waitFor(1));
}

TEST_F(LocServiceTest, NiNotificationRecord) {
  sp<LocHidlGnssNi> ni = new LocHidlGnssNi(nullptr);
  sp<NiCallback> cb = new NiCallback;
  ni->setVendorCallback(cb);
  // Input up to conf4, expected output after it. Types 0 to 3 become 1 to 4 and others 0. Only the
  // three low option bits survive, so 0x000f gives 7 and 0xfff8 gives 0. Timeout responses 1 to 3
  // are kept, 4 becomes 3, and 0 and 5 become 0. Encodings 0 to 3 are kept and 4 becomes 0.
  struct Case {
    uint32_t type;
    uint16_t options;
    uint32_t timeoutResponse, requestorEncoding, messageEncoding, conf4;
    uint8_t niType;
    uint32_t flags;
    uint8_t defaultResponse;
    uint32_t reqEnc, msgEnc;
    bool es;
  } cases[] = {
      {2, 0x000f, 1, 0, 3, 0, 3, 7, 1, 0, 3, false},
      {0, 0x0001, 2, 1, 2, 1, 1, 1, 2, 1, 2, true},
      {3, 0xfff8, 3, 3, 4, 0, 4, 0, 3, 3, 0, false},
      {4, 0x0004, 4, 4, 0, 0, 0, 4, 3, 0, 0, false},
      {1, 0x0002, 0, 0, 0, 0, 2, 2, 0, 0, 0, false},
      {99, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, false},
  };
  // waitFor() counts events from the start of the test, so the target rises by one with every
  // notification.
  size_t seen = 0;
  for (const Case& c : cases) {
    GnssNiNotification n{};
    n.size = sizeof(n);
    n.type = c.type;
    n.options = c.options;
    n.timeout = 30;
    n.timeoutResponse = c.timeoutResponse;
    std::strcpy(n.requestor, "operator");
    n.requestorEncoding = c.requestorEncoding;
    std::strcpy(n.message, "locate?");
    n.messageEncoding = c.messageEncoding;
    std::strcpy(n.extras, "x=1");
    // Set before firing, because the notification is turned into the client's record on another
    // thread. A value of 1 here is what makes esEnabled true.
    loc_core::ContextBase::mGps_conf[4] = c.conf4;
    stack::FireGnssNi(42, n);
    ASSERT_TRUE(cb->waitFor(++seen));
    // Held to the end of this round and released before the next notification is fired; otherwise
    // the callback would block on it.
    std::lock_guard<std::mutex> lock(cb->mData);
    const auto& o = cb->last;
    SCOPED_TRACE(c.type);
    EXPECT_EQ(o.notificationId, 42);
    EXPECT_EQ(o.niType, c.niType);
    EXPECT_EQ(o.notifyFlags, c.flags);
    EXPECT_EQ(o.timeoutSec, 30u);
    EXPECT_EQ(o.defaultResponse, c.defaultResponse);
    EXPECT_EQ(std::string(o.requestorId.c_str()), "operator");
    EXPECT_EQ(std::string(o.notificationMessage.c_str()), "locate?");
    EXPECT_EQ(o.requestorIdEncoding, c.reqEnc);
    EXPECT_EQ(o.notificationIdEncoding, c.msgEnc);
    EXPECT_EQ(std::string(o.extras.c_str()), "x=1");
    EXPECT_EQ(o.esEnabled, c.es);
  }
  // This setting is shared by the whole process, so it is put back for the tests that follow.
  loc_core::ContextBase::mGps_conf[4] = 0;

  // Text fields that fill their whole buffer without a zero byte are read
  // within the buffer.
  GnssNiNotification full{};
  std::memset(full.requestor, 'R', sizeof(full.requestor));
  std::memset(full.message, 'M', sizeof(full.message));
  std::memset(full.extras, 'E', sizeof(full.extras));
  stack::FireGnssNi(43, full);
  ASSERT_TRUE(cb->waitFor(++seen));
  std::lock_guard<std::mutex> lock(cb->mData);
  // Without a zero byte the text is as long as its buffer, and the reported sizes must be exactly
  // the buffer sizes, with nothing read beyond them.
  EXPECT_EQ(cb->last.requestorId.size(), 256u);
  EXPECT_EQ(cb->last.notificationMessage.size(), 2048u);
  EXPECT_EQ(cb->last.extras.size(), 2048u);
}

}  // namespace
