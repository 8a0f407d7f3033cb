// Time client (time listener 11), leap-year test and the wait throttle that
// lets long computations give the processor back to the rich OS.
#ifndef SECURE_APPBASE_RUNTIME_TIME_CLIENT_H
#define SECURE_APPBASE_RUNTIME_TIME_CLIENT_H

#include <cstdint>

constexpr uint32_t SEKRA_TIME_CMD_GET_TIME64 = 0x302;
constexpr uint32_t SEKRA_TIME_CMD_GET_DATETIME = 0x303;

// The listener's status (0 or its own code) with the 8-byte value in out;
// -1 when out of memory or when the exchange failed (out is then untouched).
int32_t sekra_time_get_time64(void* out);
// Same with the nine-field calendar record (36 bytes).
int32_t sekra_time_get_datetime(void* out);
// 1 for a leap year, else 0.
int32_t sekra_is_leap_year(uint32_t year);

class cyCtx {
 public:
  // The context's time cell, created (zeroed) on first use; ends the
  // application if it cannot be allocated.
  static uint64_t* time_cell();
};

class cyWait {
 public:
  // With the throttle on (log mask bits 6-7): flag bit 0 marks the time;
  // otherwise waits for the configured duration once the configured
  // threshold has passed since the last wait.
  static void wait(uint32_t flag);
  // Stores the current time in the time cell.
  static void mark();
};

#endif  // SECURE_APPBASE_RUNTIME_TIME_CLIENT_H
