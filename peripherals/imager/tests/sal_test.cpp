// System abstraction layer: events, semaphores, the wait call, threads and
// timers. Waits are bounded; elapsed times are measured on the steady clock.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "peripherals/imager/sal/sal.h"
#include "peripherals/imager/sal/sal_internal.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<milliseconds>(Clock::now() - since).count());
}

// Waiters currently inside a wait on `ev`.
int Waiters(SAL_EVENT_OBJ ev) {
  auto* w = static_cast<imager::waitObj_s*>(ev);
  pthread_mutex_lock(&w->event.mutex);
  const int n = w->event.waiters;
  pthread_mutex_unlock(&w->event.mutex);
  return n;
}

// Spins (yielding) until `n` threads wait on `ev`, for at most 5 s.
bool AwaitWaiters(SAL_EVENT_OBJ ev, int n) {
  const auto start = Clock::now();
  while (Waiters(ev) < n) {
    if (ElapsedMs(start) > 5000) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(SalEvent, CreatedSetIsConsumedByOneWaitThenTimesOut) {
  SAL_EVENT_OBJ ev = SAL_EventCreate(1);
  ASSERT_NE(ev, SAL_INVALID_HANDLE);
  EXPECT_EQ(SAL_WaitForSingleObject(ev, 0), SAL_WAIT_SIGNALLED);
  const auto start = Clock::now();
  EXPECT_EQ(SAL_WaitForSingleObject(ev, 10), SAL_WAIT_TIMEOUT);
  EXPECT_GE(ElapsedMs(start), 10);
  // Reset takes back a set that nobody consumed.
  EXPECT_TRUE(SAL_EventSet(ev));
  EXPECT_TRUE(SAL_EventReset(ev));
  EXPECT_EQ(SAL_WaitForSingleObject(ev, 0), SAL_WAIT_TIMEOUT);
  SAL_EventDestroy(ev);
}

// Both waiters wait without a time limit, so the result does not hang on
// how soon the set follows their start: the set releases one of them, the
// other stays in its wait until the event is destroyed.
TEST(SalEvent, OneSetReleasesExactlyOneOfTwoWaiters) {
  SAL_EVENT_OBJ ev = SAL_EventCreate(0);
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> results;
  auto waiter = [&] {
    const int r = SAL_WaitForSingleObject(ev, SAL_WAIT_INFINITE);
    std::lock_guard<std::mutex> g(mu);
    results.push_back(r);
    cv.notify_all();
  };
  auto left = [&](size_t n) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return results.size() >= n; });
  };
  std::thread a(waiter);
  std::thread b(waiter);
  EXPECT_TRUE(AwaitWaiters(ev, 2));
  EXPECT_TRUE(SAL_EventSet(ev));
  EXPECT_TRUE(left(1));
  {
    std::lock_guard<std::mutex> g(mu);
    EXPECT_EQ(results, std::vector<int>{SAL_WAIT_SIGNALLED});  // the set was consumed by one waiter
  }
  EXPECT_EQ(Waiters(ev), 1);
  SAL_EventDestroy(ev);  // returns only after the other waiter has left
  EXPECT_TRUE(left(2));
  a.join();
  b.join();
  EXPECT_EQ(results, (std::vector<int>{SAL_WAIT_SIGNALLED, SAL_WAIT_DESTROYED}));
}

TEST(SalEvent, DestroyWhileWaitedReturnsDestroyedToEveryWaiter) {
  SAL_EVENT_OBJ ev = SAL_EventCreate(0);
  std::vector<std::future<int>> waits;
  for (int i = 0; i < 3; ++i) {
    waits.push_back(std::async(std::launch::async, [ev] { return SAL_WaitForSingleObject(ev, SAL_WAIT_INFINITE); }));
  }
  ASSERT_TRUE(AwaitWaiters(ev, 3));
  SAL_EventDestroy(ev);  // returns only after the waiters have left
  for (auto& w : waits) EXPECT_EQ(w.get(), SAL_WAIT_DESTROYED);
}

TEST(SalWait, InvalidHandlesAndMutexes) {
  EXPECT_EQ(SAL_WaitForSingleObject(nullptr, 0), SAL_WAIT_BAD_HANDLE);
  EXPECT_EQ(SAL_WaitForSingleObject(SAL_INVALID_HANDLE, 0), SAL_WAIT_BAD_HANDLE);
  SAL_MUTEX_OBJ m = SAL_MutexCreate();
  EXPECT_EQ(SAL_WaitForSingleObject(m, 0), SAL_WAIT_NOT_WAITABLE);
  // Recursive: the owner may enter again.
  EXPECT_TRUE(SAL_MutexEnter(m));
  EXPECT_TRUE(SAL_MutexEnter(m));
  EXPECT_TRUE(SAL_MutexExit(m));
  EXPECT_TRUE(SAL_MutexExit(m));
  EXPECT_TRUE(SAL_MutexDestroy(m));
  EXPECT_TRUE(SAL_MutexDestroy(nullptr));
  EXPECT_FALSE(SAL_MutexEnter(SAL_INVALID_HANDLE));
  EXPECT_FALSE(SAL_EventSet(nullptr));
  EXPECT_FALSE(SAL_EventReset(SAL_INVALID_HANDLE));
  SAL_EventDestroy(nullptr);
  EXPECT_FALSE(SAL_SemaphoreDestroy(nullptr));
  EXPECT_EQ(SAL_ThreadJoin(nullptr, 0), SAL_WAIT_NOT_WAITABLE);
  EXPECT_FALSE(SAL_ThreadDestroy(SAL_INVALID_HANDLE));
}

TEST(SalSemaphore, CountsDownAndReleasesByOneOnly) {
  SAL_SEM_OBJ s = SAL_SemaphoreCreate(2, 2);
  ASSERT_NE(s, SAL_INVALID_HANDLE);
  EXPECT_EQ(SAL_WaitForSingleObject(s, 0), SAL_WAIT_SIGNALLED);
  EXPECT_EQ(SAL_WaitForSingleObject(s, 0), SAL_WAIT_SIGNALLED);
  EXPECT_EQ(SAL_WaitForSingleObject(s, 0), SAL_WAIT_TIMEOUT);
  EXPECT_FALSE(SAL_SemaphoreRelease(s, 2));
  EXPECT_EQ(SAL_WaitForSingleObject(s, 0), SAL_WAIT_TIMEOUT);
  EXPECT_TRUE(SAL_SemaphoreRelease(s, 1));
  EXPECT_EQ(SAL_WaitForSingleObject(s, SAL_WAIT_INFINITE), SAL_WAIT_SIGNALLED);
  EXPECT_TRUE(SAL_SemaphoreDestroy(s));
}

TEST(SalSemaphore, TimedWaitAcrossASecondBoundaryWaitsTheFullTime) {
  SAL_SEM_OBJ s = SAL_SemaphoreCreate(0, 1);
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // A deadline 30 ms past the next whole second of the clock the wait uses.
  const uint32_t timeout = static_cast<uint32_t>(1000 - now.tv_nsec / 1000000) + 30;
  const auto start = Clock::now();
  EXPECT_EQ(SAL_WaitForSingleObject(s, timeout), SAL_WAIT_TIMEOUT);
  EXPECT_GE(ElapsedMs(start), static_cast<long>(timeout));
  EXPECT_TRUE(SAL_SemaphoreDestroy(s));
}

TEST(SalThread, JoinTimesOutWhileRunningAndSucceedsAfter) {
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  struct Ctx {
    std::shared_future<void> go;
    std::atomic<int> ran{0};
  } ctx{go, {}};
  auto entry = [](void* p) -> void* {
    auto* c = static_cast<Ctx*>(p);
    c->go.wait();
    c->ran = 1;
    return nullptr;
  };
  SAL_THREAD_OBJ t = SAL_ThreadCreate(entry, &ctx);
  ASSERT_NE(t, SAL_INVALID_HANDLE);
  EXPECT_EQ(SAL_ThreadJoin(t, 20), SAL_WAIT_TIMEOUT);
  release.set_value();
  EXPECT_EQ(SAL_ThreadJoin(t, 5000), SAL_WAIT_SIGNALLED);
  EXPECT_EQ(ctx.ran.load(), 1);
  EXPECT_TRUE(SAL_ThreadDestroy(t));
  EXPECT_EQ(SAL_GetThreadPriority(t), 0u);
}

TEST(SalThread, HandleDestroyedBeforeTheThreadEndsKeepsItsRecord) {
  std::promise<void> release;
  std::promise<void> finished;
  struct Ctx {
    std::shared_future<void> go;
    std::promise<void>* done;
  } ctx{release.get_future().share(), &finished};
  auto entry = [](void* p) -> void* {
    auto* c = static_cast<Ctx*>(p);
    c->go.wait();
    c->done->set_value();
    return nullptr;
  };
  SAL_THREAD_OBJ t = SAL_ThreadCreate(entry, &ctx);
  ASSERT_NE(t, SAL_INVALID_HANDLE);
  EXPECT_EQ(SAL_ThreadJoin(t, 5), SAL_WAIT_TIMEOUT);
  EXPECT_TRUE(SAL_ThreadDestroy(t));  // the thread still runs and later signals its end
  release.set_value();
  EXPECT_EQ(finished.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // A second thread shows the layer still works after the first one's exit.
  SAL_THREAD_OBJ t2 = SAL_ThreadCreate([](void*) -> void* { return nullptr; }, nullptr);
  EXPECT_EQ(SAL_ThreadJoin(t2, 5000), SAL_WAIT_SIGNALLED);
  EXPECT_TRUE(SAL_ThreadDestroy(t2));
}

// Timer callback state shared with the test.
struct Ticks {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Clock::time_point> at;
  std::vector<SAL_TIMER_OBJ> refs;
  SAL_TIMER_RESULT result = SAL_TIMER_CONTINUE;

  static SAL_TIMER_RESULT Callback(SAL_TIMER_OBJ ref, void* arg) {
    auto* t = static_cast<Ticks*>(arg);
    std::lock_guard<std::mutex> g(t->mu);
    t->at.push_back(Clock::now());
    t->refs.push_back(ref);
    t->cv.notify_all();
    return t->result;
  }
  bool WaitCount(size_t n) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return at.size() >= n; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(mu);
    return at.size();
  }
};

// SAL_Destroy only tells the timer threads to end; a thread that was already
// past its destroy check still calls its callback once after SAL_Destroy has
// returned. The callbacks' state therefore outlives the test.
Ticks& KeptTicks() {
  static std::vector<std::unique_ptr<Ticks>>* kept = new std::vector<std::unique_ptr<Ticks>>;
  kept->push_back(std::make_unique<Ticks>());
  return *kept->back();
}

// The only test that creates timers: the process's first timer is handle 0
// (a repeated run, --gtest_repeat, goes on from the handles already given).
TEST(SalTimer, PeriodUpdateStopAndDestroy) {
  static bool firstRun = true;
  Ticks& periodic = KeptTicks();
  const auto start = Clock::now();
  const SAL_TIMER_OBJ first = SAL_TimerCreate(&Ticks::Callback, &periodic, 20);
  if (firstRun) {
    EXPECT_EQ(first, 0);
  }
  firstRun = false;
  ASSERT_TRUE(periodic.WaitCount(3));
  EXPECT_GE(ElapsedMs(start), 60);
  {
    std::lock_guard<std::mutex> g(periodic.mu);
    EXPECT_NE(periodic.refs[0], first);  // a reference to the record, not the number
    EXPECT_GE(std::chrono::duration_cast<milliseconds>(periodic.at[1] - periodic.at[0]).count(), 19);
  }

  // An update runs the callback at once, then every new period.
  Ticks& slow = KeptTicks();
  const SAL_TIMER_OBJ second = SAL_TimerCreate(&Ticks::Callback, &slow, 600000);
  EXPECT_EQ(second, first + 1);
  EXPECT_TRUE(SAL_TimerUpdate(second, 30));
  ASSERT_TRUE(slow.WaitCount(2));
  EXPECT_TRUE(SAL_TimerDestroy(second));
  EXPECT_FALSE(SAL_TimerUpdate(second, 30));
  EXPECT_FALSE(SAL_TimerDestroy(second));
  EXPECT_FALSE(SAL_TimerDestroy(-1));

  // A callback that says stop ends its timer, which then is not found.
  Ticks& once = KeptTicks();
  once.result = SAL_TIMER_STOP;
  const SAL_TIMER_OBJ third = SAL_TimerCreate(&Ticks::Callback, &once, 5);
  ASSERT_TRUE(once.WaitCount(1));
  // The thread takes the timer off the list right after the callback.
  const auto stopWait = Clock::now();
  while (SAL_TimerUpdate(third, 5) && ElapsedMs(stopWait) < 5000) std::this_thread::yield();
  EXPECT_FALSE(SAL_TimerDestroy(third));
  EXPECT_EQ(once.Count(), 1u);

  // SAL_Destroy ends every remaining timer.
  SAL_Destroy(nullptr);
  EXPECT_FALSE(SAL_TimerDestroy(first));
}

// A sleep of ms milliseconds lasts ms x 1000 microseconds for every int: the
// product of 2147484 ms (35.8 minutes) and more lies beyond an int, and was
// taken as a negative count (no sleep at all). Zero and negative counts only
// yield.
TEST(SalSystem, SleepsOfEveryLengthInMilliseconds) {
  for (int ms : {INT_MIN, -1, 0}) {
    const auto start = Clock::now();
    SAL_Sleep(ms);
    EXPECT_LT(ElapsedMs(start), 1000) << ms;
  }
  for (int ms : {2147484, INT_MAX}) {
    // The sleeper is left to its sleep: it ends with the process.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> slept = done->get_future();
    std::thread([done, ms] {
      SAL_Sleep(ms);
      done->set_value();
    }).detach();
    EXPECT_EQ(slept.wait_for(milliseconds(300)), std::future_status::timeout) << ms;
  }
}

TEST(SalSystem, TimeMemoryAndProcess) {
  const uint32_t a = SAL_GetTickCountInMsec();
  const uint32_t b = SAL_GetTickCountInMsec();
  EXPECT_LT(static_cast<uint32_t>(b - a), 1000u);
  void* p = SAL_MemAlloc(16);
  ASSERT_NE(p, nullptr);
  SAL_MemFree(p);
  uint8_t buf[4];
  EXPECT_EQ(SAL_MemMapBuf(buf, 4, 0), buf);
  EXPECT_TRUE(SAL_MemUnmapBuf(buf, 4));
  EXPECT_EQ(SAL_GetProcessId(), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(SAL_ThreadId(), static_cast<uint32_t>(pthread_self()));
  errno = 42;
  EXPECT_EQ(SAL_GetLastError(), 42);
}

}  // namespace
