// Forward allocates its buffers once: a later pass that fits in them
// allocates nothing, whatever ran in between. An allocation that
// fails is reported as a failed operation, never thrown at the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <sstream>

#include "hwr/src/dnn/dnn.h"
#include "hwr/src/dnn/tests/dnn_log_capture.h"
#include "hwr/src/dnn/tests/dnn_test_support.h"

namespace {
std::atomic<long> g_allocations{0};
// Requests above this many bytes fail (0: none fail).
std::atomic<size_t> g_fail_above{0};
}  // namespace

// The replacements below pair malloc with free throughout.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  const size_t limit = g_fail_above.load(std::memory_order_relaxed);
  if (limit != 0 && size > limit) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace varnel::dnn {
namespace {

long AllocationsOfOnePass(Dnn* dnn, size_t frames) {
  std::mt19937 rng(frames);
  std::vector<float> x = testing::RandomInput(rng, frames * 23);
  int length = static_cast<int>(frames);
  const DnnFloatView view{x.data(), x.data() + x.size(), {1, frames, 23}};
  const DnnLengthView lengths{&length, &length + 1, {1}};
  const long before = g_allocations.load();
  EXPECT_EQ(dnn->Forward(view, lengths, true), kSuccess);
  const long count = g_allocations.load() - before;
  EXPECT_EQ(dnn->Clear(), kSuccess);
  return count;
}

TEST(DnnAllocationTest, NoAllocationPerFrame) {
  std::mt19937 rng(1);
  const testing::TestModel desc =
      testing::RandomModel(rng, 23,
                           {testing::Record(1, 32), testing::Record(1, 32), testing::Record(2, 10),
                            testing::Record(4, 10)},
                           2, false);
  Dnn dnn;
  std::istringstream in(testing::WriteModel(desc));
  ASSERT_EQ(dnn.Build(in), kSuccess);
  const long first = AllocationsOfOnePass(&dnn, 200);
  const long again = AllocationsOfOnePass(&dnn, 200);
  const long short_pass = AllocationsOfOnePass(&dnn, 10);
  // Another network's pass in between takes none of this one's buffers.
  {
    std::mt19937 other_rng(3);
    const testing::TestModel small = testing::RandomModel(
        other_rng, 23, {testing::Record(1, 8), testing::Record(2, 4), testing::Record(4, 4)}, 2,
        false);
    Dnn other;
    std::istringstream other_in(testing::WriteModel(small));
    ASSERT_EQ(other.Build(other_in), kSuccess);
    AllocationsOfOnePass(&other, 50);
  }
  const long after_other = AllocationsOfOnePass(&dnn, 200);
  const long long_pass = AllocationsOfOnePass(&dnn, 400);
  // The first pass sizes the buffers, and Clear keeps them: a pass that fits
  // allocates nothing, and a longer one only grows what it must.
  EXPECT_GT(first, 0);
  EXPECT_EQ(again, 0);
  EXPECT_EQ(short_pass, 0);
  EXPECT_EQ(after_other, 0);
  EXPECT_LE(long_pass, first) << "a longer pass grows each buffer once at most";
  // A pass far beyond a normal line keeps none of its buffers after it: the
  // next pass of 200 frames makes its own again, and keeps them.
  AllocationsOfOnePass(&dnn, kKeptPassSteps + 1);
  EXPECT_GT(AllocationsOfOnePass(&dnn, 200), 0);
  EXPECT_EQ(AllocationsOfOnePass(&dnn, 200), 0);
  // An owner about to read a long ink lets the kept buffers go at once.
  ASSERT_EQ(dnn.ReleaseAllStorage(), kSuccess);
  EXPECT_GT(AllocationsOfOnePass(&dnn, 200), 0);
  EXPECT_EQ(AllocationsOfOnePass(&dnn, 200), 0);
  RecordProperty("allocations_per_pass", static_cast<int>(again));
  std::printf("allocations per pass: first %ld, then %ld (10 frames: %ld, 400 frames: %ld)\n",
              first, again, short_pass, long_pass);
}

// Passes of up to kKeptPassSteps steps keep even their buffers beyond the
// sizes kept for any network (the first layer's output, 160 values over
// 1,000 frames): the next pass of that length maps no new storage. A much
// shorter pass lets them go first and makes its own.
TEST(DnnAllocationTest, LongPassesWithinTheBoundKeepTheirBuffers) {
  std::mt19937 rng(4);
  const testing::TestModel desc = testing::RandomModel(
      rng, 23, {testing::Record(1, 160), testing::Record(2, 10), testing::Record(4, 10)}, 2, false);
  Dnn dnn;
  std::istringstream in(testing::WriteModel(desc));
  ASSERT_EQ(dnn.Build(in), kSuccess);
  EXPECT_GT(AllocationsOfOnePass(&dnn, 1000), 0);
  EXPECT_EQ(AllocationsOfOnePass(&dnn, 1000), 0);
  EXPECT_EQ(AllocationsOfOnePass(&dnn, 600), 0);
  EXPECT_EQ(AllocationsOfOnePass(&dnn, 1000), 0);
  EXPECT_GT(AllocationsOfOnePass(&dnn, 200), 0);
  EXPECT_EQ(AllocationsOfOnePass(&dnn, 200), 0);
  EXPECT_GT(AllocationsOfOnePass(&dnn, 1000), 0);
  EXPECT_EQ(AllocationsOfOnePass(&dnn, 1000), 0);
}

// Allocations above `bytes` fail while alive.
class FailLargeAllocations {
 public:
  explicit FailLargeAllocations(size_t bytes) { g_fail_above = bytes; }
  ~FailLargeAllocations() { g_fail_above = 0; }
};

TEST(DnnAllocationTest, FailedAllocationsAreReportedNotThrown) {
  std::mt19937 rng(2);
  const testing::TestModel desc = testing::RandomModel(
      rng, 23, {testing::Record(1, 64), testing::Record(2, 10), testing::Record(4, 10)}, 2, false);
  const std::string bytes = testing::WriteModel(desc);
  {
    testing::HwrLines log;
    Dnn dnn;
    std::istringstream in(bytes);
    Result result = kSuccess;
    {
      FailLargeAllocations fail(16 << 10);
      result = dnn.Build(in);
    }
    EXPECT_EQ(result, kFailure);
    EXPECT_TRUE(log.Contains("out of memory"));
    EXPECT_TRUE(dnn.layers().empty());
  }
  Dnn dnn;
  std::istringstream in(bytes);
  ASSERT_EQ(dnn.Build(in), kSuccess);
  // 400 steps: the first layer's output (400 x 64 floats) is above the
  // failing size; its work rows cover a window of steps and stay below it.
  std::vector<float> x = testing::RandomInput(rng, 400 * 23);
  int length = 400;
  const DnnFloatView view{x.data(), x.data() + x.size(), {1, 400, 23}};
  const DnnLengthView lengths{&length, &length + 1, {1}};
  {
    testing::HwrLines log;
    FailLargeAllocations fail(64 << 10);
    EXPECT_EQ(dnn.Forward(view, lengths, true), kFailure);
    EXPECT_TRUE(log.Contains("out of memory"));
  }
  // The network recovers once memory is there again.
  EXPECT_EQ(dnn.Clear(), kSuccess);
  EXPECT_EQ(dnn.Forward(view, lengths, true), kSuccess);
}

}  // namespace
}  // namespace varnel::dnn
