/*
 * Measures processor time between Tic and Toc through one process-wide 32-bit reading, so a second
 * Tic restarts the measurement for every caller.
 */
#include "hwr/src/base/port/debug.h"

#include <log4cpp/Category.hh>

#include <ctime>

#include "hwr/src/base/common/logging.h"

namespace varnel {
namespace {

int32_t gDefaultClock = 0;

}  // namespace

long Debug::Clock() { return static_cast<long>(std::clock()); }

int Debug::ClockPrecision() { return 1000000; }

int32_t* Debug::GetDefaultClockObject() { return &gDefaultClock; }

void Debug::Tic() { gDefaultClock = static_cast<int32_t>(static_cast<uint32_t>(Clock())); }

void Debug::Toc() {
  // Difference in 32-bit arithmetic, wrapping like the stored reading.
  const uint32_t now = static_cast<uint32_t>(Clock());
  // Unsigned subtraction stays right across a wrap: from 4294967290 to 4 gives 10 ticks. This
  // holds for spans up to 2147483647 ticks, about 2147 seconds.
  const auto elapsed = static_cast<int32_t>(now - static_cast<uint32_t>(gDefaultClock));
  { LogHelper helper(kLogChannel); }
  log4cpp::Category::getInstance(kLogChannel)
      .debug("Elapsed time is %0.8f\n", static_cast<double>(elapsed) / ClockPrecision());
}

Result Debug::RegisterSignalHandler() { return VARNEL_REPORT(kNotSupported); }

}  // namespace varnel
