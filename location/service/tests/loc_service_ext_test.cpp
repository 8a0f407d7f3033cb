// The data-item subscription bridge, the Wi-Fi database receiver, the
// location providers with the network-provider glue and the RIL monitor,
// driven from the HIDL side while the location stack substitute fires its
// notifications from its own thread.
#include <gtest/gtest.h>
#include <hostsub/locstack_control.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LocHidlGnss.h"
#include "LocHidlPivraProvider.h"
#include "LocHidlPivraSubscription.h"
#include "LocHidlRilInfoMonitor.h"
#include "LocHidlWiFiDBReceiver.h"

namespace {

using ::android::sp;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using namespace vendor::hlv::gnss::V1_0;
using namespace vendor::hlv::gnss::V1_0::implementation;
namespace stack = hostsub::locstack;

// Exercises the HIDL extension objects inside one process, with the test playing both the client
// and the location stack. Calls made on an object are looked up afterwards in the stack's record
// by name, while the Fire functions send notifications the other way, to callback objects that
// store what they receive as text lines in an Inbox. As notifications arrive on another thread, a
// test waits for a number of lines before comparing them, and drains the stack before concluding
// that nothing more came. The stack's record is shared by the tests, so it is reset before calls
// are counted.
constexpr auto kExtWait = std::chrono::seconds(5);

// What a client callback received, and its own death.
class Inbox {
 public:
  void add(std::string e) {
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.push_back(std::move(e));
    mCv.notify_all();
  }
  // Counts from the creation of the object, since lines are not removed: after one line has been
  // seen, waitFor(2) waits for one more. More than n lines also satisfy it, so an exact number
  // needs a comparison of events() too. Returns false once kExtWait has passed.
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mCv.wait_for(lock, kExtWait, [&] { return mEvents.size() >= n; });
  }
  // Returns a copy made under the lock, so a test can compare it while the stack's thread goes on
  // adding lines.
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEvents;
  }
  // Takes the place of the runtime's death link for a client living in the same process. Only the
  // latest recipient and cookie are kept, so a second link replaces the first one for die().
  Return<bool> link(const sp<hidl_death_recipient>& r, uint64_t cookie) {
    std::lock_guard<std::mutex> lock(mMutex);
    mRecipient = r;
    mCookie = cookie;
    return true;
  }
  // Plays the death of the client by calling the linked recipient directly on the calling thread.
  // Its effects are therefore complete when die() returns, and tests check them without waiting.
  void die(::android::hidl::base::V1_0::IBase* self) {
    // The recipient is copied out and called without the lock, because mMutex is not recursive: a
    // recipient that came back into link() or add() would otherwise block for ever.
    sp<hidl_death_recipient> r;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      r = mRecipient;
    }
    // Leaves die() with a test failure if the object under test never linked to this client,
    // instead of calling through a null pointer.
    ASSERT_NE(r, nullptr);
    r->serviceDied(mCookie, self);
  }

 private:
  std::mutex mMutex;
  std::condition_variable mCv;
  std::vector<std::string> mEvents;
  sp<hidl_death_recipient> mRecipient;
  uint64_t mCookie = 0;
};

// Joins the identifiers with commas and no trailing one: {2, 24} gives "2,24", an empty list gives
// an empty string.
std::string ids(const hidl_vec<int32_t>& l) {
  std::string s;
  for (int32_t v : l) s += (s.empty() ? "" : ",") + std::to_string(v);
  return s;
}

// Writes each notification as one line, so that a whole exchange, its order included, is checked
// by comparing two vectors. linkToDeath is overridden to feed Inbox::link, without which die()
// would have no recipient to call.
class SubCallback : public ILocHidlPivraSubscriptionCallback, public Inbox {
 public:
  Return<bool> linkToDeath(const sp<hidl_death_recipient>& r, uint64_t c) override {
    return link(r, c);
  }
  Return<void> requestData(const IdList& l) override {
    add("request " + ids(l));
    return Void();
  }
  Return<void> updateSubscribe(const IdList& l, bool on) override {
    add(std::string(on ? "subscribe " : "unsubscribe ") + ids(l));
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

// Takes a new snapshot of the recorded data items at each call, so the size and last element
// follow the calls made just before.
std::vector<stack::Call> items() { return stack::CallsNamed("dataItem"); }

class SubscriptionTest : public ::testing::Test {
 protected:
  void SetUp() override { stack::Reset(); }
};

TEST_F(SubscriptionTest, RequestsReachTheClientWithTranslatedIdentifiers) {
  sp<LocHidlPivraSubscription> sub = new LocHidlPivraSubscription();
  sp<SubCallback> cb = new SubCallback();
  ASSERT_TRUE(sub->init(cb));
  // The stack and the client number some items differently. The stack's 25 reaches the client as
  // 24, the stack's own 24 arrives as -1, and 2, 4 and 10 pass unchanged. Module requests are
  // translated in the same way, as 25 becomes 24 in turnOnModule below.
  ASSERT_TRUE(stack::FireUpdateSubscribe({2, 25}, true));
  ASSERT_TRUE(stack::FireUpdateSubscribe({24}, true));
  ASSERT_TRUE(stack::FireRequestData({10}));
  ASSERT_TRUE(stack::FireTurnOnModule(25, 7));
  ASSERT_TRUE(stack::FireTurnOffModule(4));
  ASSERT_TRUE(cb->waitFor(5));
  EXPECT_EQ(cb->events(), (std::vector<std::string>{"subscribe 2,24", "subscribe -1", "request 10",
                                                    "on 24 7", "off 4"}));
}

TEST_F(SubscriptionTest, InitResubscribesAlsoAfterUnsubscribeAll) {
  sp<LocHidlPivraSubscription> sub = new LocHidlPivraSubscription();
  sp<SubCallback> first = new SubCallback();
  sub->init(first);
  // Fired in descending order on purpose: the replay to the second client reads 2,13, which shows
  // that it is built from the stored set and is not a repeat of this call.
  ASSERT_TRUE(stack::FireUpdateSubscribe({13, 2}, true));
  ASSERT_TRUE(first->waitFor(1));
  // A client connecting again gets what is in force, in ascending order.
  sp<SubCallback> second = new SubCallback();
  sub->init(second);
  ASSERT_TRUE(second->waitFor(1));
  EXPECT_EQ(second->events(), std::vector<std::string>{"subscribe 2,13"});
  // unsubscribeAll reaches the client and leaves the subscriptions as they
  // are: the next client is sent them all the same.
  ASSERT_TRUE(stack::FireUnsubscribeAll());
  ASSERT_TRUE(second->waitFor(2));
  EXPECT_EQ(second->events()[1], "unsubscribeAll");
  sp<SubCallback> third = new SubCallback();
  sub->init(third);
  // Draining, where waitFor(1) would stop at the first line, lets the exact comparison below also
  // rule out a second replay.
  ASSERT_TRUE(stack::Drain(kExtWait));
  EXPECT_EQ(third->events(), std::vector<std::string>{"subscribe 2,13"});
  // Only updateSubscribe takes a subscription back.
  ASSERT_TRUE(stack::FireUpdateSubscribe({2}, false));
  // The replay was this client's first line and the removal of 2 is its second. Waiting for it
  // makes sure the stack's thread has dealt with the removal before the fourth client connects and
  // is sent what remains.
  ASSERT_TRUE(third->waitFor(2));
  sp<SubCallback> fourth = new SubCallback();
  sub->init(fourth);
  ASSERT_TRUE(stack::Drain(kExtWait));
  EXPECT_EQ(fourth->events(), std::vector<std::string>{"subscribe 13"});
}

TEST_F(SubscriptionTest, DataItemsAsTheStackTakesThem) {
  sp<LocHidlPivraSubscription> sub = new LocHidlPivraSubscription();
  // Of these two entries only identifier 0 becomes a data item. Identifier 7 is dropped, both here
  // beside a valid entry and alone in the next call, so the count stays at one.
  sub->boolDataItemUpdate({{0, true}, {7, true}});
  ASSERT_EQ(items().size(), 1u);
  EXPECT_EQ(items()[0].id, 0u);
  sub->boolDataItemUpdate({{7, true}});
  sub->cellGwUpdate({3, 1, 1, 1, 1, 1, 0});  // radio type 3: refused
  EXPECT_EQ(items().size(), 1u);
  // Forty characters are more than the item holds. The text starts at index 18, so 18 + 30 is its
  // 31st and last character and 18 + 31 is the terminator: it is cut to 31 characters.
  std::string forty(40, 'c');
  sub->serviceinfoUpdate({1, 0, 0, hidl_string(forty)});
  // Must be a copy, since items() returns a temporary vector that is gone at the end of this
  // statement.
  auto raw = items().back().values;
  // Stops the test before the reads below, the furthest of which is index 49.
  ASSERT_GE(raw.size(), 50u);
  EXPECT_EQ(raw[0], 18);
  EXPECT_EQ(raw[18 + 30], 'c');
  EXPECT_EQ(raw[18 + 31], 0);
  ILocHidlPivraSubscription::WifiSupplicantStatusDataItem w{};
  w.apMacAddressValid = true;
  sub->wifiSupplicantStatusUpdate(w);
  EXPECT_TRUE(items().back().values.empty());
  // With no observer present the shutdown item, which would carry identifier 19, must not be
  // recorded. The last item is therefore still the one from the Wi-Fi update.
  stack::SetObserverPresent(false);
  sub->shutdownUpdate();
  stack::SetObserverPresent(true);
  EXPECT_NE(items().back().id, 19u);
}

TEST_F(SubscriptionTest, DeathOfOneClientLeavesAnotherObjectsCallbackInstalled) {
  sp<LocHidlPivraSubscription> a = new LocHidlPivraSubscription();
  sp<LocHidlPivraSubscription> b = new LocHidlPivraSubscription();
  sp<SubCallback> ca = new SubCallback();
  sp<SubCallback> cb = new SubCallback();
  a->init(ca);
  b->init(cb);
  // Object b connected after a, so the handler for a's client must not remove what b installed.
  // The request fired next has to reach b's client.
  ca->die(ca.get());
  ASSERT_TRUE(stack::FireRequestData({3}));
  ASSERT_TRUE(cb->waitFor(1));
  EXPECT_EQ(cb->events()[0], "request 3");
  b->deinit();
  // False means that no callback is installed any more: b's deinit removed its own, and a's did
  // not come back.
  EXPECT_FALSE(stack::FireRequestData({3}));
}

// ---- Wi-Fi database receiver ------------------------------------------------------------

class WifiCallback : public ILocHidlWiFiDBReceiverCallback, public Inbox {
 public:
  Return<bool> linkToDeath(const sp<hidl_death_recipient>& r, uint64_t c) override {
    return link(r, c);
  }
  // The four cell identifiers are written without separators, so 1, 2, 3, 4 reads 1234. The size
  // argument is recorded apart from the list, as the two are passed separately.
  Return<void> apListUpdateCallback(const hidl_vec<LocHidlApInfo>& l, int32_t size) override {
    std::string s = "aplist " + std::to_string(size);
    for (auto& e : l)
      s += " " + std::to_string(e.cell_id1) + std::to_string(e.cell_id2) +
           std::to_string(e.cell_id3) + std::to_string(e.cell_id4) + ":" +
           std::string(e.ssid.c_str()) + ":" + std::to_string(e.ssid_valid_byte_count);
    add(s);
    return Void();
  }
  Return<void> statusUpdateCallback(bool ok, const hidl_string& text) override {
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

class WifiTest : public ::testing::Test {
 protected:
  void SetUp() override { stack::Reset(); }
};

TEST_F(WifiTest, PushesAreBoundedByTheirListsAndCounts) {
  sp<LocHidlWiFiDBReceiver> r = new LocHidlWiFiDBReceiver();
  sp<WifiCallback> cb = new WifiCallback();
  r->pushAPWiFiDB({}, 0, {}, 0, 1);  // no updater yet
  EXPECT_TRUE(stack::CallsNamed("pushWiFiDB").empty());
  ASSERT_TRUE(r->init(cb));
  r->registerWiFiDBUpdater(cb);
  // A receiver that already has its client refuses a second init, even with the same callback.
  EXPECT_FALSE(r->init(cb));
  hidl_vec<ILocHidlWiFiDBReceiver::LocHidlApLocationData> five(5);
  for (size_t i = 0; i < 5; i++) five[i].mac_R48b = i;
  five[0].valid_bits = -1;
  // The smaller of count and list length wins. Asking for 3 of five entries passes 3. The next
  // call asks for 7 and passes 5, and its 4 special entries come down to the one in the list,
  // which the record keeps in id.
  r->pushAPWiFiDB(five, 3, {}, 0, 2);
  r->pushAPWiFiDB(five, 7, {{9, 1}}, 4, 2);
  auto calls = stack::CallsNamed("pushWiFiDB");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].count, 3u);
  EXPECT_EQ(calls[0].values[5], -1.0f);  // sign-extended
  EXPECT_EQ(calls[1].count, 5u);
  EXPECT_EQ(calls[1].id, 1u);
}

TEST_F(WifiTest, NotificationsReachTheRegisteredClient) {
  sp<LocHidlWiFiDBReceiver> r = new LocHidlWiFiDBReceiver();
  sp<WifiCallback> cb = new WifiCallback();
  r->init(cb);
  r->registerWiFiDBUpdater(cb);
  // The text is dropped when the status is good, so "given" arrives as "status 1 " with nothing
  // after the space. A failure keeps its text.
  stack::FireWifiStatus(true, "given");
  stack::FireWifiStatus(false, "why");
  stack::FireWifiApList({{1, 2, {1, 2, 3, 4}, "abcdefgh", 8}});
  stack::FireWifiServiceRequest();
  stack::FireWifiAttachVm();
  ASSERT_TRUE(cb->waitFor(5));
  EXPECT_EQ(cb->events(),
            (std::vector<std::string>{"status 1 ", "status 0 why", "aplist 1 1234:abcdefgh:8",
                                      "request", "attach"}));
  r->unregisterWiFiDBUpdater();
  stack::FireWifiServiceRequest();
  ASSERT_TRUE(stack::Drain(kExtWait));
  EXPECT_EQ(cb->events().size(), 5u);
}

TEST_F(WifiTest, EachReceiverKeepsItsOwnClient) {
  // Each fetch has to create a new receiver. With one shared object, the second init below would
  // be refused and both clients would hang on one registration.
  sp<ILocHidlWiFiDBReceiver> a = HIDL_FETCH_ILocHidlWiFiDBReceiver(nullptr);
  sp<ILocHidlWiFiDBReceiver> b = HIDL_FETCH_ILocHidlWiFiDBReceiver(nullptr);
  ASSERT_NE(a, b);
  sp<WifiCallback> ca = new WifiCallback();
  sp<WifiCallback> cb = new WifiCallback();
  a->init(ca);
  b->init(cb);
  a->registerWiFiDBUpdater(ca);
  b->registerWiFiDBUpdater(cb);
  stack::FireWifiServiceRequest();
  ASSERT_TRUE(ca->waitFor(1));
  ASSERT_TRUE(cb->waitFor(1));
  // After each client has its line, draining shows that no second copy is on its way, as there
  // would be if one receiver were registered twice.
  ASSERT_TRUE(stack::Drain(kExtWait));
  EXPECT_EQ(ca->events().size(), 1u);
  EXPECT_EQ(cb->events().size(), 1u);
  // A client's death removes its receiver's updater only.
  ca->die(ca.get());
  EXPECT_EQ(stack::WifiUpdaterCount(), 1u);
}

// ---- location providers and the OS network-provider glue --------------------------------

class ProviderCallback : public ILocHidlPivraProviderCallback, public Inbox {
 public:
  Return<bool> linkToDeath(const sp<hidl_death_recipient>& r, uint64_t c) override {
    return link(r, c);
  }
  Return<void> onLocationChanged(const LocHidlPivraLocation& l) override {
    add("location " + std::to_string(l.value6));
    return Void();
  }
  Return<void> onStatusChanged(LocHidlPivraProviderStatus s) override {
    add("status " + std::to_string(s));
    return Void();
  }
};

// Builds a fix whose only non-zero value is index 6, which the callback reads back as value6. A
// fix of 48.0 is thus recorded as "location 48.000000", with the six decimals of std::to_string.
stack::PivraFix fixAt(double lat) {
  stack::PivraFix f{};
  f.flags[5] = f.flags[7] = f.flags[9] = true;
  f.values[6] = lat;
  return f;
}

class ProviderTest : public ::testing::Test {
 protected:
  void SetUp() override { stack::Reset(); }
};

TEST_F(ProviderTest, RequestsNeedAnEnabledListener) {
  sp<LocHidlPivraProvider> fused = new LocHidlPivraProvider(1);
  sp<ProviderCallback> cb = new ProviderCallback();
  // The order is init, then onEnable, then requests. Enabling without a callback fails, and a
  // request made before enabling is refused without reaching the stack.
  EXPECT_FALSE(fused->onEnable());
  ASSERT_TRUE(fused->init(cb));
  LocHidlPivraRequest r{};
  r.providerType = 2;
  r.numUpdates = 4;
  r.interval = 500;
  r.horizontalAccuracy = 2;
  EXPECT_FALSE(fused->onAddRequest(r));
  EXPECT_TRUE(stack::CallsNamed("pivraAddRequest").empty());
  EXPECT_TRUE(fused->onEnable());
  EXPECT_TRUE(fused->onAddRequest(r));
  auto c = stack::CallsNamed("pivraAddRequest").back();
  EXPECT_EQ(c.id, 1u);  // the provider's own stream type
  EXPECT_EQ(c.ids, (std::vector<uint32_t>{3, 2, 2}));
  // Only this field changes between the two requests. With 2 the first identifier in the add was
  // 3, and with 1 it is 1 in the remove, so the removal is translated from the request as well.
  r.horizontalAccuracy = 1;
  EXPECT_TRUE(fused->onRemoveRequest(r));
  EXPECT_EQ(stack::CallsNamed("pivraRemoveRequest").back().ids[0], 1u);
}

TEST_F(ProviderTest, PositionsFlowWhileEnabledAndTheListenerLeavesOnDeath) {
  sp<LocHidlPivraProvider> network = new LocHidlPivraProvider(2);
  sp<ProviderCallback> cb = new ProviderCallback();
  network->init(cb);
  network->onEnable();
  stack::FirePivraLocation(2, fixAt(48.0));
  stack::FirePivraStatus(2, 5);
  // Both lines must be in before onDisable, which could otherwise suppress a notification that is
  // still queued.
  ASSERT_TRUE(cb->waitFor(2));
  network->onDisable();
  stack::FirePivraLocation(2, fixAt(49.0));
  // Without the drain, the fix of 49.0 might still be queued when the provider is enabled again
  // and would then be delivered.
  ASSERT_TRUE(stack::Drain(kExtWait));  // delivered (or not) while disabled
  network->onEnable();
  // Enabling a second time must not add a second listener, or each position would arrive twice.
  EXPECT_EQ(stack::PivraListenerCount(2), 1u);
  cb->die(cb.get());
  EXPECT_EQ(stack::PivraListenerCount(2), 0u);
  stack::FirePivraLocation(2, fixAt(50.0));
  ASSERT_TRUE(stack::Drain(kExtWait));
  EXPECT_EQ(cb->events(), (std::vector<std::string>{"location 48.000000", "status 5"}));
}

// Positions stream on the stack thread while the client enables, disables
// and re-initialises the provider on its own.
TEST_F(ProviderTest, StreamWhileTheClientSwitches) {
  sp<LocHidlPivraProvider> fused = new LocHidlPivraProvider(1);
  sp<ProviderCallback> cb = new ProviderCallback();
  fused->init(cb);
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    while (!stop.load()) {
      stack::FirePivraLocation(1, fixAt(1.0));
      // Waits for each fix to be handled before firing the next, so the queue does not grow while
      // the loop below runs.
      stack::Drain(kExtWait);
    }
  });
  for (int i = 0; i < 200; i++) {
    fused->onEnable();
    // Runs for i of 0, 50, 100 and 150, each time while the provider is enabled, so the callback
    // is replaced during the stream. What arrives depends on timing, hence no comparison of
    // events.
    if (i % 50 == 0) fused->init(cb);
    fused->onDisable();
  }
  stop = true;
  // The feeder ends before deinit, so the listener count is read with no fix still being fired.
  feeder.join();
  fused->deinit();
  EXPECT_EQ(stack::PivraListenerCount(1), 0u);
}

class GlueCallback : public ILocHidlPivraOsNpGlueCallback, public Inbox {
 public:
  Return<bool> linkToDeath(const sp<hidl_death_recipient>& r, uint64_t c) override {
    return link(r, c);
  }
  Return<void> onSetRequest(const LocHidlPivraRequest& r) override {
    add("set " + std::to_string(r.interval) + " " + std::to_string(r.numUpdates));
    return Void();
  }
  Return<void> onStopRequest() override {
    add("stop");
    return Void();
  }
};

TEST_F(ProviderTest, GlueCarriesRequestsAndTenFieldsOfEachLocation) {
  sp<LocHidlPivraOsNpGlue> glue = new LocHidlPivraOsNpGlue();
  EXPECT_FALSE(glue->setCallback(nullptr));
  sp<GlueCallback> cb = new GlueCallback();
  EXPECT_TRUE(glue->setCallback(cb));
  EXPECT_TRUE(glue->setCallback(cb));
  ASSERT_TRUE(stack::FireGlueSetRequest(2000, 1.5f, 3));
  ASSERT_TRUE(stack::FireGlueStopRequest());
  ASSERT_TRUE(cb->waitFor(2));
  EXPECT_EQ(cb->events(), (std::vector<std::string>{"set 2000 3", "stop"}));
  LocHidlPivraLocation l{};
  l.flag3 = true;
  l.value4 = 44;
  l.flag5 = true;
  l.value6 = 6.5;
  l.flag13 = true;
  l.value14 = 99;
  glue->locationChanged(l);
  stack::PivraFix got = stack::LastGlueLocation();
  // Indices 3 and 5 are the flags set above that travel. Flag 13 was set too and must come out
  // false, like all the others from 1 to 45.
  for (int n = 1; n <= 45; n++) {
    bool expected = n == 3 || n == 5;
    EXPECT_EQ(got.flags[n], expected) << n;
  }
  EXPECT_EQ(got.values[4], 44);
  EXPECT_EQ(got.values[14], 0);  // fields 13 and 14 do not travel
  cb->die(cb.get());
  // After the death there is no callback left to fire at, which the glue's handler must have seen
  // to by itself.
  EXPECT_FALSE(stack::FireGlueStopRequest());
}

// ---- RIL information monitor -------------------------------------------------------------

TEST(RilInfoMonitorTest, ReportsReachTheAdapterOnlyAfterInit) {
  stack::Reset();
  sp<LocHidlRilInfoMonitor> ril = new LocHidlRilInfoMonitor();
  // Reports made before init are dropped: they are neither queued nor sent later, since the
  // adapter is fetched by init.
  ril->cinfoInject(1, 2, 3, 4, true);
  EXPECT_TRUE(stack::CallsNamed("cinfoInject").empty());
  ril->init();
  // A second init keeps the adapter already fetched, so the record shows one fetch.
  ril->init();
  EXPECT_EQ(stack::CallsNamed("LBSAdapter::get").size(), 1u);
  ril->cinfoInject(1, 2, 3, 4, true);
  EXPECT_EQ(stack::CallsNamed("cinfoInject").back().ids, (std::vector<uint32_t>{1, 2, 3, 4, 1}));
  // An empty message is still passed on, with a length of 0.
  ril->niSuplInit(hidl_string(""));
  EXPECT_EQ(stack::CallsNamed("niSuplInit").back().count, 0u);
  ril->chargerStatusInject(3);
  EXPECT_EQ(stack::CallsNamed("chargerStatusInject").back().id, 3u);
}

TEST(AlmrTest, ReadsTheConfigurationAndCallsTheAdapterEachTime) {
  stack::Reset();
  sp<LocHidlALMR> almr = new LocHidlALMR();
  almr->init();
  auto conf = stack::CallsNamed("loc_read_conf");
  ASSERT_EQ(conf.size(), 1u);
  EXPECT_EQ(conf[0].text, "/vendor/etc/gps.conf");
  EXPECT_EQ(conf[0].count, 0u);
  EXPECT_EQ(stack::CallsNamed("createAlmrAdapterInstance").size(), 1u);
  almr->setUserPref(true);
  // Repeating the same preference is not filtered out: two calls give two records.
  almr->setUserPref(true);
  auto prefs = stack::CallsNamed("setAlmrAdapterUserPref");
  ASSERT_EQ(prefs.size(), 2u);
  EXPECT_EQ(prefs[1].id, 1u);
}

// ---- root getters of the newer extensions ------------------------------------------------

TEST(RootGettersTest, ProvidersHaveTheirStreamTypesAndStayTheSame) {
  // The getters have to work even when the root wraps no platform object.
  sp<LocHidlGnss> root = new LocHidlGnss(nullptr);
  sp<ILocHidlPivraProvider> network = root->getExtensionLocHidlPivraNetworkProvider();
  sp<ILocHidlPivraProvider> fused = root->getExtensionLocHidlPivraFusedProvider();
  ASSERT_NE(network, nullptr);
  ASSERT_NE(fused, nullptr);
  EXPECT_NE(network, fused);
  // The getter returns a Return wrapper, and the cast takes the pointer out of it for the
  // comparison. A second call must give the same provider, or a client asking again would lose its
  // registration.
  EXPECT_EQ(network, static_cast<sp<ILocHidlPivraProvider>>(
                         root->getExtensionLocHidlPivraNetworkProvider()));
  EXPECT_NE(static_cast<sp<ILocHidlPivraOsNpGlue>>(root->getExtensionLocHidlPivraOsNpGlue()),
            nullptr);
  EXPECT_NE(
      static_cast<sp<ILocHidlPivraSubscription>>(root->getExtensionLocHidlPivraSubscription()),
      nullptr);
  EXPECT_NE(static_cast<sp<ILocHidlRilInfoMonitor>>(root->getExtensionLocHidlRilInfoMonitor()),
            nullptr);
  EXPECT_NE(static_cast<sp<ILocHidlWiFiDBReceiver>>(root->getExtensionLocHidlWiFiDBReceiver()),
            nullptr);
  EXPECT_NE(static_cast<sp<ILocHidlALMR>>(root->getExtensionLocHidlALMR()), nullptr);
  // Clears what the getters above recorded, so that the request checked below is the one made
  // here. Its id of 1 shows that the fused getter hands out a provider of stream 1.
  stack::Reset();
  sp<ProviderCallback> cb = new ProviderCallback();
  fused->init(cb);
  fused->onEnable();
  LocHidlPivraRequest r{};
  fused->onAddRequest(r);
  EXPECT_EQ(stack::CallsNamed("pivraAddRequest").back().id, 1u);
  fused->deinit();
}

}  // namespace
