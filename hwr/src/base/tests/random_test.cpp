/*
 * Checks a generator that fills a list of 10000 numbers from a seed, or loads one from a stream,
 * and then hands the list out in a cycle. std::mt19937 serves as the independent reference.
 * Seeding also resets a state shared beyond the single object, from which the normal values are
 * drawn, so the last test must seed and draw in a fixed order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "hwr/src/base/common/random.h"

namespace varnel {
namespace {

// A saved list in the stream layout: position, size, count, values.
std::string Saved(int32_t position, int32_t size, const std::vector<uint32_t>& values) {
  std::string bytes;
  const auto put = [&bytes](const void* p, size_t n) {
    bytes.append(static_cast<const char*>(p), n);
  };
  const auto count = static_cast<uint32_t>(values.size());
  // The header is three 4-byte fields in native byte order. Size and count are separate, so a test
  // can make them disagree.
  put(&position, 4);
  put(&size, 4);
  put(&count, 4);
  put(values.data(), values.size() * 4);
  return bytes;
}

TEST(RandomTest, ListMatchesMt19937) {
  for (const unsigned int seed : {5489u, 0u, 42u, 4294967295u}) {
    RandomNumberGenerator generator;
    ASSERT_TRUE(generator.Initialize(seed));
    ASSERT_EQ(10000u, generator.values().size());
    std::mt19937 oracle(seed);
    // List values are the top 31 bits of each output, hence the shift. For seed 5489 the first
    // output 3499211612 becomes 1749605806.
    for (uint32_t value : generator.values()) ASSERT_EQ(oracle() >> 1, value) << seed;
  }
  RandomNumberGenerator generator;
  generator.Initialize(5489u);
  EXPECT_EQ(1749605806u, generator.Gen());
  EXPECT_EQ(1, generator.position());
}

TEST(RandomTest, GenCyclesThroughSize) {
  RandomNumberGenerator generator;
  // After the third value the position returns to 0, so the seventh draw is 7 again.
  std::istringstream in(Saved(0, 3, {7, 8, 9}));
  ASSERT_TRUE(generator.Initialize(in));
  std::vector<unsigned int> got;
  for (int i = 0; i < 7; ++i) got.push_back(generator.Gen());
  EXPECT_EQ((std::vector<unsigned int>{7, 8, 9, 7, 8, 9, 7}), got);
}

TEST(RandomTest, GenBeyondTheValuesThrows) {
  RandomNumberGenerator fresh;
  EXPECT_THROW(fresh.Gen(), std::out_of_range);
  EXPECT_THROW(fresh.Gen(), std::out_of_range);  // the lock was released
  RandomNumberGenerator short_list;
  // Read accepts a size of 5 with just 2 values; the mismatch surfaces in Gen, which throws at
  // index 2 instead of wrapping.
  std::istringstream in(Saved(0, 5, {1, 2}));
  ASSERT_TRUE(short_list.Read(in));
  EXPECT_EQ(1u, short_list.Gen());
  EXPECT_EQ(2u, short_list.Gen());
  EXPECT_THROW(short_list.Gen(), std::out_of_range);
  RandomNumberGenerator negative;
  std::istringstream bad(Saved(-3, 5, {1, 2}));
  ASSERT_TRUE(negative.Read(bad));
  EXPECT_THROW(negative.Gen(), std::out_of_range);
}

TEST(RandomTest, WriteThenReadContinuesWhereItStopped) {
  RandomNumberGenerator first;
  first.Initialize(7u);
  for (int i = 0; i < 5; ++i) first.Gen();
  std::stringstream saved;
  first.Write(saved);
  // 12 header bytes plus 40000 bytes of values.
  EXPECT_EQ(12u + 4u * 10000u, saved.str().size());
  RandomNumberGenerator second;
  ASSERT_TRUE(second.Read(saved));
  EXPECT_EQ(first.values(), second.values());
  EXPECT_EQ(5, second.position());
  EXPECT_EQ(10000, second.size());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(first.Gen(), second.Gen());
}

TEST(RandomTest, ShortStreamChangesNothing) {
  RandomNumberGenerator generator;
  generator.Initialize(1u);
  const std::vector<uint32_t> before = generator.values();
  // 28 bytes in all: the cut to 5 ends inside the size field, the cut to 27 inside the last value.
  const std::string full = Saved(2, 4, {1, 2, 3, 4});
  // A count far beyond the data must not be trusted for an allocation.
  std::string huge = Saved(0, 4, {});
  // Bytes 8 to 11 hold the count, which now claims 4294967295 values.
  huge[8] = huge[9] = huge[10] = huge[11] = '\xff';
  for (const std::string& bytes : {full.substr(0, 5), full.substr(0, full.size() - 1), huge}) {
    std::istringstream in(bytes);
    EXPECT_FALSE(generator.Initialize(in));
    EXPECT_EQ(before, generator.values());
    EXPECT_EQ(0, generator.position());
  }
}

TEST(RandomTest, NormalValuesFollowBoxMullerOnTheSharedState) {
  std::vector<double> out(3, 1.0);
  EXPECT_TRUE(RandomNumberGenerator::GetNormalDistributionRandomValueUnit(0.0, 1.0, 0, &out));
  EXPECT_TRUE(out.empty());
  // With a deviation of 0, each value is the mean itself.
  EXPECT_TRUE(RandomNumberGenerator::GetNormalDistributionRandomValueUnit(4.5, 0.0, 5, &out));
  EXPECT_EQ(std::vector<double>(5, 4.5), out);

  RandomNumberGenerator generator;
  generator.Initialize(99u);  // reseeds the shared state, then draws 10000
  std::mt19937 oracle(99u);
  // Skips the 10000 outputs that filled the list, so that both sequences stand at the same point.
  oracle.discard(10000);
  ASSERT_TRUE(RandomNumberGenerator::GetNormalDistributionRandomValueUnit(1.0, 2.0, 3, &out));
  // Two uniform draws give a cosine and a sine value. Three results therefore take two pairs, and
  // the sine of the second pair is not used.
  for (size_t i = 0; i < 3; i += 2) {
    const double u1 = oracle() / 4294967296.0;
    const double u2 = oracle() / 4294967296.0;
    // u2 can be 0 but never 1, so 1.0 - u2 stays above 0 and the logarithm is finite.
    const double rho = std::sqrt(-2.0 * std::log(1.0 - u2));
    EXPECT_DOUBLE_EQ(1.0 + 2.0 * rho * std::cos(2 * std::numbers::pi * u1), out[i]);
    if (i + 1 < 3) {
      EXPECT_DOUBLE_EQ(1.0 + 2.0 * rho * std::sin(2 * std::numbers::pi * u1), out[i + 1]);
    }
  }

  // The sample mean and deviation of many values match the parameters.
  ASSERT_TRUE(RandomNumberGenerator::GetNormalDistributionRandomValueUnit(3.0, 2.0, 20000, &out));
  // The standard error of the mean is 2 / sqrt(20000), about 0.014, so the tolerance of 0.1 leaves
  // ample room.
  double sum = 0;
  double squares = 0;
  for (double v : out) {
    sum += v;
    squares += v * v;
  }
  const double mean = sum / out.size();
  EXPECT_NEAR(3.0, mean, 0.1);
  EXPECT_NEAR(2.0, std::sqrt(squares / out.size() - mean * mean), 0.1);
}

}  // namespace
}  // namespace varnel
