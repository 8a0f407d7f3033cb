/*
 * Serves random integers from a prepared table and normally distributed values straight from a
 * Mersenne Twister. Initialize with a seed, or Read from a stream, fills the table; Gen then hands
 * its entries out in a cycle without touching the twister. The twister is one global shared by
 * every generator object, so seeding any of them also restarts the sequence that
 * GetNormalDistributionRandomValueUnit draws from.
 */
#include "hwr/src/base/common/random.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace varnel {

boost::random::mt19937 boost_rand_table_(5489u);

namespace {

// Values are read in slices so that a count taken from the stream cannot make
// us allocate more than the stream actually holds.
constexpr uint32_t kReadSlice = 4096;

template <class T>
bool ReadRaw(std::istream& in, T* value) {
  in.read(reinterpret_cast<char*>(value), sizeof(T));
  // A short read shows up in gcount, so a truncated stream is reported as failure. Bytes are taken
  // in the machine's own order, matching WriteRaw.
  return in.gcount() == static_cast<std::streamsize>(sizeof(T));
}

template <class T>
void WriteRaw(std::ostream& out, const T& value) {
  out.write(reinterpret_cast<const char*>(&value), sizeof(T));
}

}  // namespace

RandomNumberGenerator::~RandomNumberGenerator() = default;

bool RandomNumberGenerator::Initialize(unsigned int seed) {
  ScopedLock lock(*this);
  boost_rand_table_.seed(seed);
  values_.assign(static_cast<size_t>(size_ > 0 ? size_ : 0), 0);
  // The shift drops the lowest bit, leaving values in 0..2147483647, which also fit a signed
  // 32-bit int.
  for (uint32_t& value : values_) value = static_cast<uint32_t>(boost_rand_table_()) >> 1;
  return true;
}

// Takes no lock here because Read does.
bool RandomNumberGenerator::Initialize(std::istream& in) { return Read(in); }

bool RandomNumberGenerator::Read(std::istream& in) {
  ScopedLock lock(*this);
  int32_t position = 0;
  int32_t size = 0;
  uint32_t count = 0;
  if (!ReadRaw(in, &position) || !ReadRaw(in, &size) || !ReadRaw(in, &count)) return false;
  std::vector<uint32_t> values;
  while (values.size() < count) {
    const uint32_t slice =
        std::min<uint32_t>(kReadSlice, count - static_cast<uint32_t>(values.size()));
    const size_t at = values.size();
    values.resize(at + slice);
    in.read(reinterpret_cast<char*>(values.data() + at), static_cast<std::streamsize>(slice) * 4);
    if (in.gcount() != static_cast<std::streamsize>(slice) * 4) return false;
  }
  // Members change only after everything has been read, so a failed Read leaves the generator as
  // it was.
  position_ = position;
  size_ = size;
  values_ = std::move(values);
  return true;
}

void RandomNumberGenerator::Write(std::ostream& out) const {
  ScopedLock lock(*this);
  // The order position, size, count, values must stay in step with Read.
  WriteRaw(out, position_);
  WriteRaw(out, size_);
  WriteRaw(out, static_cast<uint32_t>(values_.size()));
  out.write(reinterpret_cast<const char*>(values_.data()),
            static_cast<std::streamsize>(values_.size() * sizeof(uint32_t)));
}

unsigned int RandomNumberGenerator::Gen() {
  ScopedLock lock(*this);
  // With size_ 3 the indices run 0, 1, 2, 0. The range check below is still needed, since a
  // position restored by Read can be anything and an empty table has no entry 0.
  if (position_ == size_) position_ = 0;
  if (position_ < 0 || static_cast<size_t>(position_) >= values_.size()) {
    throw std::out_of_range("RandomNumberGenerator::Gen: position beyond the values");
  }
  return values_[static_cast<size_t>(position_++)];
}

bool RandomNumberGenerator::GetNormalDistributionRandomValueUnit(double mean, double sigma,
                                                                 unsigned long n,
                                                                 std::vector<double>* out) {
  constexpr double kUnit = 1.0 / 4294967296.0;  // 2^-32
  out->resize(n);
  // Each pass makes two draws and fills two slots; for n = 3 the last pass fills slot 2 and drops
  // its sine value. u2 stays below 1, so the logarithm never sees 0: the smallest 1 - u2 is 2^-32,
  // which limits rho to about 6.66.
  for (unsigned long i = 0; i < n; i += 2) {
    const double u1 = static_cast<double>(boost_rand_table_()) * kUnit;
    const double u2 = static_cast<double>(boost_rand_table_()) * kUnit;
    // Box-Muller: rho = sqrt(-2 ln(1 - u2)), values rho cos(2 pi u1), rho sin(2 pi u1).
    const double rho = std::sqrt(-2.0 * std::log(1.0 - u2));
    const double angle = 2.0 * std::numbers::pi * u1;
    (*out)[i] = mean + sigma * rho * std::cos(angle);
    if (i + 1 < n) (*out)[i + 1] = mean + sigma * rho * std::sin(angle);
  }
  return true;
}

}  // namespace varnel
