// Status codes and small helpers shared by the secure kernel.
#pragma once

#include <cstddef>
#include <cstdint>

// Kernel operations return a signed 32-bit status: 0 success, negative failure.
enum : int32_t {
  ZAZEZ_OK = 0,
  ZAZEZ_E_FAILURE = -1,
  ZAZEZ_E_NOT_FOUND = -2,
  ZAZEZ_E_NOT_SUPPORTED = -4,
  ZAZEZ_E_BUSY = -12,
  ZAZEZ_E_ALREADY = -13,
  ZAZEZ_E_TABLE_FULL = -15,
  ZAZEZ_E_BAD_ARG = -16,
  ZAZEZ_E_TOO_SMALL = -17,
  ZAZEZ_E_BAD_BUFFER = -18,
};

constexpr uint32_t ZAZEZ_NUM_CPUS = 8;
constexpr uint32_t ZAZEZ_CPUS_PER_CLUSTER = 4;
constexpr uint32_t ZAZEZ_NUM_CLUSTERS = 2;
