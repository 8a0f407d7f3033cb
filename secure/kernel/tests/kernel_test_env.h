// Test environments of the secure kernel on the simulated machine: the test
// thread acting as CPU 0 at EL1 (driver-level tests without a boot), or the
// eight-CPU machine booted through the monitor's reset entry; and a bounded
// wait on another host thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <thread>

#include "cpu0_env.h"
#include "hostsub/crypto_engine_model.h"
#include "normal_world.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/monitor/monitor.h"
#include "secure/kernel/port/port.h"

namespace kenv {

// The test thread is CPU 0 at EL1 with the monitor's vectors serving the
// kernel's monitor calls.
class Cpu0 : public ::testing::Environment {
 public:
  void SetUp() override {
    cpu0_up();
  }
};

// Eight CPUs booted, with the crypto engine behind its BAM; `booted` says
// whether every CPU reached the normal world.
class Machine : public ::testing::Environment {
 public:
  void SetUp() override {
    securehw::ce::install(securehw::ce::kVersion53);
    booted = nw::boot(8);
    if (!booted) report_boot_failure();
  }
  // Says where a failed boot stopped: each stopped CPU's halt code and the
  // kernel's log text.
  static void report_boot_failure() {
    for (uint32_t c = 0; c < 8; ++c) {
      if (securehw::halted(c)) {
        std::fprintf(stderr, "CPU %u stopped with %#x (unbacked access %#llx)\n", c, securehw::halt_code(c),
                     static_cast<unsigned long long>(securehw::unbacked_address(c)));
      }
    }
    const uint8_t *area = securehw::phys(ZAZEZ_DIAG_AREA_BASE, ZAZEZ_DIAG_AREA_SIZE);
    uint16_t hdr[2];
    std::memcpy(hdr, area + ZAZEZ_DIAG_OFF_RING_HDR, 4);
    std::fprintf(stderr, "kernel log:\n%.*s\n", static_cast<int>(hdr[1]),
                 reinterpret_cast<const char *>(area + ZAZEZ_DIAG_OFF_LOG));
  }
  void TearDown() override { securehw::shutdown(); }
  static inline bool booted = false;
};

// Polls a condition of another host thread, for at most ten seconds.
template <typename F>
bool wait_for(F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace kenv
