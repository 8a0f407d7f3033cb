// The bridge's service handle: acquisition, death and the restore step,
// also while a death arrives on another thread as natives acquire.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "utils_jni.h"

namespace {

using ::android::sp;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::Return;

// A service object that records the death links made on it.
struct FakeService : public ::android::hidl::base::V1_0::IBase {
  std::atomic<int> links{0};
  std::atomic<uint64_t> lastCookie{0};
  // The answer given to acquire(): false is a call that went through but was refused, which
  // acquire() treats like a failed transport.
  bool linkAnswer = true;
  Return<bool> linkToDeath(const sp<hidl_death_recipient>&, uint64_t cookie) override {
    links++;
    lastCookie = cookie;
    return linkAnswer;
  }
};

using Handle = locsvc_jni::LinkedHandle<FakeService>;

TEST(LinkedHandleTest, AcquiresOnceLinksWithANewCookieAfterEachDeathAndRestores) {
  Handle handle("test", __FILE__, "%s] died with cookie: %lu", true);
  std::atomic<int> fetches{0}, restores{0};
  handle.setRestore([&](const sp<FakeService>&) { restores++; });
  auto fetch = [&]() -> sp<FakeService> {
    fetches++;
    return new FakeService();
  };
  sp<FakeService> first = handle.acquire(fetch);
  ASSERT_NE(first, nullptr);
  // The stored handle is returned before `fetch` is reached, so the fetch count stays at 1.
  EXPECT_EQ(handle.acquire(fetch), first);
  EXPECT_EQ(fetches.load(), 1);
  EXPECT_EQ(first->lastCookie.load(), 0u);
  EXPECT_EQ(restores.load(), 0);
  handle.onDeath(0);
  EXPECT_EQ(handle.get(), nullptr);
  sp<FakeService> second = handle.acquire(fetch);
  ASSERT_NE(second, nullptr);
  // `first` is still held here, so the new object cannot reuse its address and the comparison is a
  // real one.
  EXPECT_NE(second, first);
  EXPECT_EQ(second->lastCookie.load(), 1u);
  EXPECT_EQ(restores.load(), 1);
  // No restore without a death in between.
  handle.onDeath(1);
  // The first call finds no handle and the death flag set, so it restores (1 to 2); the second
  // returns the stored handle and leaves the count at 2.
  handle.acquire(fetch);
  handle.acquire(fetch);
  EXPECT_EQ(restores.load(), 2);
}

// acquire() stores the handle before it links, so a refused link has to take it out again; get()
// checks that. The last case ends earlier, at the null from `fetch`.
TEST(LinkedHandleTest, FailedLinkLeavesNoHandle) {
  Handle handle("test", __FILE__, "%s] died", false);
  auto fetch = []() -> sp<FakeService> {
    sp<FakeService> s = new FakeService();
    s->linkAnswer = false;
    return s;
  };
  EXPECT_EQ(handle.acquire(fetch), nullptr);
  EXPECT_EQ(handle.get(), nullptr);
  EXPECT_EQ(handle.acquire([]() -> sp<FakeService> { return nullptr; }), nullptr);
}

TEST(LinkedHandleTest, DeathsOnOneThreadWhileOthersAcquire) {
  Handle handle("test", __FILE__, "%s] died with cookie: %lu", true);
  std::atomic<int> restores{0};
  handle.setRestore([&](const sp<FakeService>& s) {
    // ASSERT_NE returns from the enclosing function without a value, so it fits in this lambda
    // only because the lambda returns void.
    ASSERT_NE(s, nullptr);
    restores++;
  });
  std::atomic<bool> stop{false};
  std::vector<std::thread> natives;
  for (int t = 0; t < 3; t++) {
    natives.emplace_back([&] {
      while (!stop.load()) {
        sp<FakeService> s = handle.acquire([]() -> sp<FakeService> { return new FakeService(); });
        ASSERT_NE(s, nullptr);
        s->links.load();  // the local reference keeps it usable
      }
    });
  }
  // A death that finds no handle just sets the flag again, so the loop need not wait for the other
  // threads.
  for (uint64_t i = 0; i < 500; i++) handle.onDeath(i);
  stop = true;
  for (auto& t : natives) t.join();
  // The next native after the last death restores.
  EXPECT_NE(handle.acquire([]() -> sp<FakeService> { return new FakeService(); }), nullptr);
  // Deaths with no acquisition between them share one flag and lead to one restore, so the exact
  // number depends on thread timing and just a lower bound can be checked.
  EXPECT_GT(restores.load(), 0);
}

}  // namespace
