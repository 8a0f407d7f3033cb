// Reproducible pseudo-random numbers for programs that embed the engine: a
// seeded list of 31-bit numbers handed out in a cycle, which can be saved to a
// stream with its read position and loaded again, and batches of normally
// distributed values.
#ifndef HWR_SRC_BASE_COMMON_RANDOM_H
#define HWR_SRC_BASE_COMMON_RANDOM_H

#include <boost/random/mersenne_twister.hpp>

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

#include "hwr/src/base/port/mutex.h"

namespace varnel {

// The process-wide MT19937 state shared by every RandomNumberGenerator,
// seeded with 5489 when the library is loaded.
extern boost::random::mt19937 boost_rand_table_;

// Stream layout of Write / Read (raw little-endian bytes, no header):
// position (int32), size (int32), count (uint32), count values (uint32 each).
class RandomNumberGenerator : public MutexBase {
 public:
  static constexpr int32_t kDefaultSize = 10000;

  RandomNumberGenerator() = default;
  ~RandomNumberGenerator() override;

  // Reseeds the shared state and refills the list with `size` outputs, each
  // shifted right by one bit. The position is kept.
  bool Initialize(unsigned int seed);
  // Reads a saved list; false when the stream does not hold a complete one.
  bool Initialize(std::istream& in);
  // Loads position, size and values; on a short or inconsistent stream
  // nothing changes and the result is false.
  bool Read(std::istream& in);
  // Saves position, size and values.
  void Write(std::ostream& out) const;
  // The value at the position, which then advances; the position returns to 0
  // when it reaches the size. Throws std::out_of_range when the position is
  // beyond the values held (for example before Initialize or Read).
  unsigned int Gen();

  // Resizes *out to n and fills it with values drawn from N(mean, sigma^2)
  // (Box-Muller over the shared state, one pair per two elements). Unlocked:
  // callers that use the shared state from several threads serialise.
  static bool GetNormalDistributionRandomValueUnit(double mean, double sigma, unsigned long n,
                                                   std::vector<double>* out);

  int32_t position() const { return position_; }
  int32_t size() const { return size_; }
  const std::vector<uint32_t>& values() const { return values_; }

 private:
  std::vector<uint32_t> values_;
  int32_t size_ = kDefaultSize;
  int32_t position_ = 0;
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_COMMON_RANDOM_H
