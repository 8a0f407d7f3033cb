// Passthrough wrappers: oneway calls queued in order on one worker with
// deep copies, the queue limit, callback wrapping, synchronous methods and
// instrumentation events. Also run under ThreadSanitizer.
#include <cutils/properties.h>
#include <cutils/trace.h>

#include "nex_impl.h"

namespace hidltest {
namespace {

using ::android::hardware::Status;

// Holds the implementation inside its first call until released.
struct Gate {
  std::mutex lock;
  // One condition variable serves both waits, so every state change uses notify_all and each
  // waiter's own predicate decides whether it may go on.
  std::condition_variable cv;
  bool open = false;
  bool entered = false;
  void wait() {
    std::unique_lock<std::mutex> l(lock);
    entered = true;
    cv.notify_all();
    // Gives up after kWait even if release() is never called, so the blocked thread cannot hang
    // the test for good.
    cv.wait_for(l, kWait, [&] { return open; });
  }
  bool waitEntered() {
    std::unique_lock<std::mutex> l(lock);
    return cv.wait_for(l, kWait, [&] { return entered; });
  }
  void release() {
    std::lock_guard<std::mutex> l(lock);
    open = true;
    cv.notify_all();
  }
};

sp<v23::BsServer> wrap(const sp<RecordingServer>& impl) { return new v23::BsServer(impl); }

TEST(Passthrough, QueuedInOrderWithDeepCopiesAndTheLimit) {
  sp<RecordingServer> impl = new RecordingServer();
  Gate gate;
  bool first = true;
  impl->onCall = [&](const std::string&) {
    // Later calls find `first` false and pass straight through, which lets the queue drain once
    // the gate opens.
    if (first) {
      first = false;
      gate.wait();
    }
  };
  sp<v23::BsServer> bs = wrap(impl);
  std::vector<std::string> expect;
  {
    v23::WlanInfo w = sampleWlan23(1);
    ASSERT_TRUE(bs->sendWifiStatus_2_3(w).isOk());
    // cat() ends each argument with a space and a record's own text already ends with one, so
    // NexState{5, 0} gives "sendScreenState 5 0  " with two spaces at the end.
    expect.push_back("sendWifiStatus_2_3 " + cat(w));
    // The caller's record goes before the implementation runs.
  }
  // Without this wait the first call might still sit in the queue and take one of the 3000 places,
  // and the last call of the loop would be refused.
  ASSERT_TRUE(gate.waitEntered());
  // The worker holds the first call; 3000 more may wait, the next is refused.
  for (uint32_t i = 0; i < 3000; ++i) {
    v20::NexState s{i, 0};
    ASSERT_TRUE(bs->sendScreenState(s).isOk()) << i;
    expect.push_back("sendScreenState " + cat(s));
  }
  // 9999 lies outside the loop's 0 to 2999 and is not added to `expect`, so the exact comparison
  // below would show it if it were queued after all.
  auto refused = bs->sendScreenState(v20::NexState{9999, 0});
  EXPECT_FALSE(refused.isOk());
  // The refusal reaches the caller in the returned status, although the method is oneway.
  EXPECT_EQ(refused.status().exceptionCode(), Status::EX_TRANSACTION_FAILED);
  EXPECT_STREQ(refused.status().exceptionMessage(), "Passthrough oneway function queue exceeds maximum size.");
  gate.release();
  // 1 + 3000 = 3001 lines; the refused call adds none.
  ASSERT_TRUE(impl->log.waitFor(expect.size()));
  EXPECT_EQ(impl->log.lines(), expect);
  // Drained: accepted again.
  EXPECT_TRUE(bs->andsfDataReady().isOk());
  EXPECT_TRUE(impl->log.waitFor(expect.size() + 1));
}

TEST(Passthrough, CallbackArgumentsAreWrappedOrPassed) {
  sp<RecordingServer> impl = new RecordingServer();
  sp<v23::BsServer> bs = wrap(impl);
  sp<RecordingCallback> local = new RecordingCallback();
  ASSERT_TRUE(bs->regServerCallback_2_2(local).isOk());
  ASSERT_TRUE(bs->regServerCallback_2_2(nullptr).isOk());
  ASSERT_TRUE(impl->log.waitFor(2));
  // A wrapped callback still describes itself as "local", since the wrapper is not a remote proxy;
  // a null one stays null.
  EXPECT_EQ(impl->log.lines(), (std::vector<std::string>{"regServerCallback_2_2 local ", "regServerCallback_2_2 null "}));
  // The implementation got a wrapper, not the caller's object; calls on it
  // reach the caller's object in order.
  impl->log.clear();
  // The last registration passed null, so the callback is registered again; after clear() the
  // count starts from zero and waitFor(1) means this call.
  ASSERT_TRUE(bs->regServerCallback_2_2(local).isOk());
  ASSERT_TRUE(impl->log.waitFor(1));
  sp<v22::IServerCallback> carried = impl->callback22;
  ASSERT_NE(carried, nullptr);
  // The cast brings both pointers to the same interface type, so the comparison is of object
  // addresses.
  EXPECT_NE(carried.get(), static_cast<v22::IServerCallback*>(local.get()));
  const auto expect = callAllCallbacks(carried);
  // The wait allows for callbacks that are delivered after callAllCallbacks has returned.
  ASSERT_TRUE(local->log.waitFor(expect.size()));
  EXPECT_EQ(local->log.lines(), expect);
}

TEST(Passthrough, SynchronousMethodsAndEmptyCallbacks) {
  sp<RecordingServer> impl = new RecordingServer();
  sp<v23::BsServer> bs = wrap(impl);
  // All five calls are made while the list is built, before the first status is checked.
  for (auto r : {bs->provideDump(hidl_vec<hidl_string>(), nullptr), bs->interfaceChain(nullptr),
                 bs->interfaceDescriptor(nullptr), bs->getHashChain(nullptr), bs->getDebugInfo(nullptr)}) {
    EXPECT_EQ(r.status().exceptionCode(), Status::EX_ILLEGAL_ARGUMENT);
    EXPECT_STREQ(r.status().exceptionMessage(), "Null synchronous callback passed.");
  }
  std::string descriptor;
  // The call is synchronous: the lambda has run by the time it returns, so capturing a local by
  // reference is enough.
  EXPECT_TRUE(bs->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; }).isOk());
  EXPECT_EQ(descriptor, "com.tesvane.nex.server@2.3::IServer");
  // Starts at a value the answer should not have, so that 0 below proves the callback ran and was
  // given an empty list.
  size_t lines = 99;
  EXPECT_TRUE(bs->provideDump(hidl_vec<hidl_string>(), [&](const v20::DumpableResult& r) { lines = r.lines.size(); }).isOk());
  EXPECT_EQ(lines, 0u);
  // Only the difference is checked, because earlier code in the process may have raised the count
  // already.
  const int before = hostsub::hidl::SyspropChangeCount();
  EXPECT_TRUE(bs->notifySyspropsChanged().isOk());
  // Queued: a later oneway call on the same wrapper runs after it.
  EXPECT_TRUE(bs->andsfDataReady().isOk());
  // The one line waited for is that of andsfDataReady; as it was queued second, its arrival means
  // the property notification has been handled.
  ASSERT_TRUE(impl->log.waitFor(1));
  EXPECT_EQ(hostsub::hidl::SyspropChangeCount(), before + 1);
}

// Death registrations go to the implementation; its answer, a failed one
// included, comes back unchanged and the serving process goes on.
TEST(Passthrough, DeathRegistrationAnswersComeBackUnchanged) {
  // Answers normally until `refuse` is set, then fails both methods with a text of its own, by
  // which the test can tell the implementation's status from one made by the wrapper.
  struct Refusing : RecordingServer {
    bool refuse = false;
    Return<bool> linkToDeath(const sp<::android::hardware::hidl_death_recipient>& r,
                             uint64_t c) override {
      if (refuse) return Status::fromExceptionCode(Status::EX_TRANSACTION_FAILED, "gone");
      return RecordingServer::linkToDeath(r, c);
    }
    Return<bool> unlinkToDeath(const sp<::android::hardware::hidl_death_recipient>& r) override {
      if (refuse) return Status::fromExceptionCode(Status::EX_TRANSACTION_FAILED, "gone");
      return RecordingServer::unlinkToDeath(r);
    }
  };
  struct Recipient : ::android::hardware::hidl_death_recipient {
    void serviceDied(uint64_t, const ::android::wp<::android::hidl::base::V1_0::IBase>&) override {}
  };
  sp<Refusing> impl = new Refusing();
  sp<v23::BsServer> bs = wrap(impl);
  sp<Recipient> recipient = new Recipient();
  auto linked = bs->linkToDeath(recipient, 7);
  ASSERT_TRUE(linked.isOk());
  // withDefault(false) would turn a failed call into false, so true can only be the
  // implementation's answer.
  EXPECT_TRUE(linked.withDefault(false));
  impl->refuse = true;
  for (auto r : {bs->linkToDeath(recipient, 7), bs->unlinkToDeath(recipient)}) {
    EXPECT_FALSE(r.isOk());
    EXPECT_EQ(r.status().exceptionCode(), Status::EX_TRANSACTION_FAILED);
    EXPECT_STREQ(r.status().exceptionMessage(), "gone");
  }
}

TEST(Passthrough, InstrumentationEventsAndTraceSections) {
  struct Event {
    int event;
    std::string version, method;
    // Just the number of arguments is kept; the raw pointers are not stored for use after the
    // event.
    size_t args;
    std::thread::id thread;
  };
  std::mutex lock;
  std::vector<Event> events;
  std::vector<hostsub::hidl::TraceEvent> trace;
  hostsub::hidl::SetInstrumentationCallbacks({[&](auto event, const char*, const char* version, const char*,
                                                  const char* method, std::vector<void*>* args) {
    // Events arrive on the calling thread and on the worker, so both lists are guarded by `lock`.
    std::lock_guard<std::mutex> l(lock);
    events.push_back(Event{event, version, method, args->size(), std::this_thread::get_id()});
  }});
  hostsub::hidl::SetTrace(ATRACE_TAG_HAL, [&](const hostsub::hidl::TraceEvent& e) {
    std::lock_guard<std::mutex> l(lock);
    trace.push_back(e);
  });
  // Set before the wrapper is made: no setHALInstrumentation() call follows, so the wrapper must
  // pick the setting up by itself.
  property_set("hal.instrumentation.enable", "true");
  sp<RecordingServer> impl = new RecordingServer();
  sp<v23::BsServer> bs = wrap(impl);
  ASSERT_TRUE(bs->sendWifiStatus_2_3(sampleWlan23(2)).isOk());
  ASSERT_TRUE(bs->sendScreenState(v20::NexState{1, 2}).isOk());
  ASSERT_TRUE(impl->log.waitFor(2));
  // Turned off: the calls already queued keep their own copy.
  property_set("hal.instrumentation.enable", "false");
  // Makes the existing wrapper take up the changed property; the next call then adds no events.
  bs->setHALInstrumentation();
  ASSERT_TRUE(bs->andsfDataReady().isOk());
  ASSERT_TRUE(impl->log.waitFor(3));
  // setHALInstrumentation is the wrapper's own business.
  EXPECT_EQ(impl->log.lines().size(), 3u);
  // One worker runs the calls in order: the third call ran after the
  // second's exit event.
  hostsub::hidl::SetTrace(0, nullptr);
  // The callbacks hold references to this test's locals, so they are removed before those go out
  // of scope.
  hostsub::hidl::SetInstrumentationCallbacks({});
  std::lock_guard<std::mutex> l(lock);
  // Two instrumented calls with two events each; the third call adds none.
  ASSERT_EQ(events.size(), 4u);
  // Just the first event has a fixed place: the second call's entry and the first call's exit come
  // from different threads and may swap.
  EXPECT_EQ(events[0].event, 8);
  EXPECT_EQ(events[0].method, "sendWifiStatus_2_3");
  EXPECT_EQ(events[0].args, 1u);
  EXPECT_EQ(events[0].thread, std::this_thread::get_id());
  for (auto& e : events) EXPECT_EQ(e.version, "2.3");
  int exits = 0;
  // Exits are therefore counted wherever they stand, and each must have run off the calling
  // thread.
  for (auto& e : events) {
    if (e.event == 9) {
      ++exits;
      EXPECT_EQ(e.args, 0u);
      EXPECT_NE(e.thread, std::this_thread::get_id());
    }
  }
  EXPECT_EQ(exits, 2);
  ASSERT_FALSE(trace.empty());
  EXPECT_TRUE(trace[0].begin);
  EXPECT_EQ(trace[0].name, "HIDL::IServer::sendWifiStatus_2_3::passthrough");
}

// A passthrough wrapper handed out by getService when only an in-process
// implementation exists.
TEST(Passthrough, GetServiceWrapsAPassthroughImplementation) {
  // Clears earlier registrations, which could otherwise answer the lookup instead of the
  // in-process implementation.
  hostsub::hidl::ResetServiceManager();
  sp<RecordingServer> impl = new RecordingServer();
  // The lambda holds its own strong reference and hands out the same object each time, which makes
  // the identity checks below possible.
  hostsub::hidl::RegisterPassthroughImplementation(v23::IServer::descriptor, [impl](const std::string&) {
    return sp<::android::hidl::base::V1_0::IBase>(impl);
  });
  sp<v23::IServer> wrapped = v23::IServer::getService("default");
  // The second argument asks for the implementation itself, without the wrapper.
  sp<v23::IServer> direct = v23::IServer::getService("default", true);
  // Done before the first assertion, since a failed ASSERT returns at once and would leave the
  // registration to later tests.
  hostsub::hidl::ClearPassthroughImplementations();
  ASSERT_NE(wrapped, nullptr);
  EXPECT_NE(wrapped, impl);
  EXPECT_EQ(direct, impl);
  EXPECT_TRUE(wrapped->andsfDataReady().isOk());
  EXPECT_TRUE(impl->log.waitFor(1));
}

}  // namespace
}  // namespace hidltest
