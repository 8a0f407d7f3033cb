// Porting layer: processor-time stopwatch.
#ifndef HWR_SRC_BASE_PORT_DEBUG_H
#define HWR_SRC_BASE_PORT_DEBUG_H

#include <cstdint>

#include "hwr/src/base/common/result.h"

namespace varnel {

class Debug {
 public:
  // Processor-time reading (clock()).
  static long Clock();
  // Readings per second: 1000000.
  static int ClockPrecision();
  // The process-wide reading stored by Tic (unguarded).
  static int32_t* GetDefaultClockObject();
  // Stores Clock(), cut to 32 bits, in the default clock object.
  static void Tic();
  // Logs "Elapsed time is %0.8f\n" (seconds since Tic) on channel "hwr" at
  // debug level, without the location prefix.
  static void Toc();
  // Not supported on this platform: reports and returns kNotSupported.
  static Result RegisterSignalHandler();
};

}  // namespace varnel

#endif  // HWR_SRC_BASE_PORT_DEBUG_H
