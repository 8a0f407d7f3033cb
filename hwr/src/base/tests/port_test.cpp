/*
 * Checks the port layer against fixed values and against the system's own calls, from integer
 * maths and line reading to library loading, paths, the stopwatch and locking. Tests that expect
 * log output create a capture first and count its lines, so an extra message fails them as surely
 * as a missing one. The level of the "hwr" log channel outlives a test, so the one that raises it
 * also lowers it again.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hwr/src/base/port/debug.h"
#include "hwr/src/base/port/getline.h"
#include "hwr/src/base/port/loader.h"
#include "hwr/src/base/port/math.h"
#include "hwr/src/base/port/mutex.h"
#include "hwr/src/base/port/path.h"
#include "hwr/src/base/tests/log_test_util.h"

namespace varnel {
namespace {

TEST(MathTest, IntegerRoots) {
  EXPECT_EQ(5, Math::Hypot(3, 4));
  // Integer roots round to nearest instead of truncating: 1.414 gives 1, 1.732 gives 2, and the
  // root of INT_MAX, about 46340.95, gives 46341.
  EXPECT_EQ(1, Math::Sqrt(2));
  EXPECT_EQ(2, Math::Sqrt(3));
  EXPECT_EQ(0, Math::Sqrt(-4));  // defined: not a number converts to 0
  EXPECT_EQ(0, Math::Sqrt(INT_MIN));
  EXPECT_EQ(46341, Math::Sqrt(INT_MAX));
  EXPECT_DOUBLE_EQ(1.5, Math::Sqrt(2.25));
}

// The degree functions use 3.14159265, slightly below pi.
TEST(MathTest, FixedPointTrigonometryTable) {
  // Values are thousandths cut towards zero. With the angle a hair too small, sin 30 is just under
  // 0.5 and gives 499, while cos 60 is just over and gives 500. The tangent near 90 degrees is
  // finite but, times 1000, exceeds INT_MAX.
  const struct {
    const char* aim;
    Float value;
    int32_t expected;
  } cases[] = {
      {"sin 30", Math::Sin(30), 499},
      {"cos 60", Math::Cos(60), 500},
      {"tan 45", Math::Tan(45), 999},
      {"sin 90", Math::Sin(90), 1000},
      {"tan 90 clamps", Math::Tan(90), INT_MAX},
      {"tan 270 clamps", Math::Tan(270), INT_MAX},
      {"sin -90", Math::Sin(-90), -1000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, c.value.value) << c.aim;
    EXPECT_EQ(1000, c.value.scale) << c.aim;
  }
  // The argument order is y, then x, and the result is in whole degrees.
  EXPECT_EQ(45, Math::Atan2(1, 1));
  EXPECT_EQ(180, Math::Atan2(0, -1));
  EXPECT_EQ(-90, Math::Atan2(-1, 0));
}

TEST(MathTest, CrossProductWrapsIn32Bits) {
  EXPECT_EQ(1, Math::CrossProduct(0, 0, 1, 0, 0, 1));
  EXPECT_EQ(0, Math::CrossProduct(1, 1, 2, 2, 3, 3));
  // (65536 * 65536) wraps to 0 in 32-bit arithmetic.
  EXPECT_EQ(0, Math::CrossProduct(65536, 0, 0, 65536, 0, 0));
}

TEST(GetlineTest, AcceptsEveryLineEnd) {
  std::istringstream in("a\r\nb");
  std::string line;
  // The pair \r\n counts as one line end; otherwise an empty line would come before "b".
  EXPECT_TRUE(nowide::safe_getline(in, &line).good());
  EXPECT_EQ("a", line);
  EXPECT_FALSE(nowide::safe_getline(in, &line).eof());  // read something
  EXPECT_EQ("b", line);
  EXPECT_TRUE(nowide::safe_getline(in, &line).eof());
  EXPECT_EQ("", line);

  // End of input is flagged only when a call reads nothing, so the unterminated "z" is still
  // collected and the empty line between the two \n is kept.
  std::istringstream lone("x\ry\n\nz");
  std::vector<std::string> lines;
  while (nowide::safe_getline(lone, &line) && !lone.eof()) lines.push_back(line);
  EXPECT_EQ((std::vector<std::string>{"x", "y", "", "z"}), lines);
}

TEST(LoaderTest, OpensAndFindsAndLogsFailures) {
  testing::HwrLogCapture capture;
  void* handle = Loader::Open("libm.so.6");
  ASSERT_NE(nullptr, handle);
  EXPECT_NE(nullptr, Loader::FindSymbol(handle, "cos"));
  EXPECT_EQ(nullptr, Loader::FindSymbol(handle, "no_such_symbol_here"));
  Loader::Close(handle);
  Loader::Close(nullptr);
  EXPECT_EQ(nullptr, Loader::Open("/nonexistent/libnothing.so"));
  const std::vector<std::string> lines = capture.lines();
  // The failed lookup and the failed open log one line each, in call order; closing a null handle
  // adds none.
  ASSERT_EQ(2u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("no_such_symbol_here"));
  EXPECT_NE(std::string::npos, lines[0].find("->FindSymbol: "));
  EXPECT_NE(std::string::npos, lines[1].find(" (/nonexistent/libnothing.so)\n"));
  EXPECT_NE(std::string::npos, lines[1].find("->Open: "));
}

TEST(PathTest, ConstantsAndWorkingDirectory) {
  EXPECT_EQ('/', Path::kDelimiter);
  EXPECT_EQ("/", Path::kDelimiterString);
  EXPECT_EQ(1024, Path::kMaxPathSize);
  std::string cwd;
  EXPECT_EQ(kSuccess, Path::GetCurrentDirectory(&cwd));
  char expected[4096];
  ASSERT_NE(nullptr, getcwd(expected, sizeof(expected)));
  EXPECT_EQ(std::string(expected), cwd);
}

TEST(DebugTest, StopwatchAndUnsupportedSignalHandler) {
  testing::HwrLogCapture capture;
  EXPECT_EQ(1000000, Debug::ClockPrecision());
  Debug::Tic();
  EXPECT_LE(*Debug::GetDefaultClockObject(), static_cast<int32_t>(Debug::Clock()));
  Debug::Toc();  // debug level: filtered out at the default channel level
  EXPECT_TRUE(capture.lines().empty());
  // Level 700 lets the debug line of Toc through.
  LogHelper("hwr").SetLevel(700);
  Debug::Toc();
  LogHelper("hwr").SetLevel(300);
  ASSERT_EQ(1u, capture.lines().size());
  EXPECT_EQ(0u, capture.lines()[0].find("[hwr] Elapsed time is "));
  EXPECT_EQ(kNotSupported, Debug::RegisterSignalHandler());
  // The refused registration logs too, even at level 300, which takes the count from one to two.
  EXPECT_EQ(2u, capture.lines().size());
}

class Counter : public MutexBase {
 public:
  void Add() {
    ScopedLock lock(*this);
    ++value_;
  }
  // Reads without the lock, so call it once the adding threads have been joined.
  int value() const { return value_; }

 private:
  int value_ = 0;
};

TEST(MutexTest, MutexBaseSerialisesThreads) {
  Counter counter;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&counter] {
      for (int i = 0; i < 1000; ++i) counter.Add();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(4000, counter.value());
}

TEST(MutexTest, MutexReportsItsState) {
  Mutex mutex;
  EXPECT_FALSE(mutex.Lock());  // no mutex before Init
  ASSERT_EQ(0, mutex.Init(nullptr));
  // A second Init is refused and leaves the first mutex usable, as the next Lock shows.
  EXPECT_EQ(EBUSY, mutex.Init(nullptr));
  EXPECT_TRUE(mutex.Lock());
  // The result reads as the locked state, not as success: false here means released.
  EXPECT_FALSE(mutex.UnLock());
  EXPECT_TRUE(mutex.Lock());  // destroyed while locked: the destructor unlocks
}

TEST(MutexTest, ConditionWakesAWaiter) {
  Mutex mutex;
  Condition condition;
  EXPECT_EQ(EINVAL, condition.Signal());
  ASSERT_EQ(0, mutex.Init(nullptr));
  ASSERT_EQ(0, condition.Init(nullptr));
  bool ready = false;
  std::thread waker([&] {
    mutex.Lock();
    ready = true;
    condition.Signal();
    mutex.UnLock();
  });
  // The flag is tested under the mutex and Wait gives the mutex up while sleeping. If the waker
  // ran first, ready is already true and no wait happens; the loop also absorbs spurious wakeups.
  mutex.Lock();
  while (!ready) ASSERT_EQ(0, condition.Wait(&mutex));
  mutex.UnLock();
  waker.join();
  EXPECT_EQ(0, condition.Broadcast());
}

}  // namespace
}  // namespace varnel
