// A test normal world: boots the simulated machine through the monitor's
// reset entry and issues secure monitor calls with the registers and
// argument lists the call interface defines.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "hostsub/securehw.h"
#include "secure/kernel/monitor/monitor.h"

namespace nw {

constexpr uint64_t kBootTable = 0x8FF00000;   // the boot loader's parameter block
constexpr uint64_t kNsEntry = 0x80080000;     // entry of normal-world image 9
constexpr uint64_t kScratch = 0x90000000;     // normal-world memory for buffers

struct answer {
  bool answered;
  int64_t status;  // x0
  uint64_t x[8];
};

// Writes a boot image table naming image 0 (boot state) and image 9.
inline void write_boot_table() {
  uint8_t *t = securehw::phys(kBootTable, 1368);
  std::memset(t, 0, 1368);
  const uint32_t version = 2, count = 2;
  std::memcpy(t + 8, &version, 4);
  std::memcpy(t + 12, &count, 4);
  const uint32_t id0 = 0, id9 = 9, mode = 2;
  const uint64_t addr0 = 0x8FF10000;
  std::memcpy(t + 24, &id0, 4);
  std::memcpy(t + 24 + 8, &addr0, 8);
  std::memcpy(t + 24 + 120, &id9, 4);
  std::memcpy(t + 24 + 120 + 4, &mode, 4);
  std::memcpy(t + 24 + 120 + 8, &kNsEntry, 8);
}

// Cold boot of CPU 0, then warm boot of CPUs 1-7, each after the previous
// one reached the normal world.
inline bool boot(uint32_t cpus) {
  write_boot_table();
  securehw::start_cpu(0, zazez_mon_reset_entry, kBootTable, 0);
  if (!securehw::wait_normal_world(0, 20000)) return false;
  for (uint32_t c = 1; c < cpus; ++c) {
    securehw::start_cpu(c, zazez_mon_reset_entry, 0, 0);
    if (!securehw::wait_normal_world(c, 20000)) return false;
  }
  return true;
}

inline answer smc(uint32_t cpu, uint32_t id, uint32_t param_id, std::vector<uint64_t> args = {},
                  uint64_t caller_daif = 0) {
  uint64_t r[8] = {id, param_id, 0, 0, 0, 0, 0, 0};
  const uint32_t n = param_id & 0xF;
  const bool is64 = (id & 0x40000000u) != 0;
  if (n <= 4) {
    for (size_t i = 0; i < args.size() && i < 4; ++i) r[2 + i] = args[i];
  } else {
    for (size_t i = 0; i < 3 && i < args.size(); ++i) r[2 + i] = args[i];
    // Arguments 3 onward go into a list in normal-world memory at x5.
    const uint64_t list = kScratch + 0xF0000;
    uint8_t *p = securehw::phys(list, 80);
    for (size_t i = 3; i < args.size(); ++i) {
      if (is64) {
        std::memcpy(p + 8 * (i - 3), &args[i], 8);
      } else {
        const uint32_t v = static_cast<uint32_t>(args[i]);
        std::memcpy(p + 4 * (i - 3), &v, 4);
      }
    }
    r[5] = list;
  }
  answer a{};
  a.answered = securehw::ns_smc(cpu, r, caller_daif);
  a.status = static_cast<int64_t>(r[0]);
  std::memcpy(a.x, r, sizeof(r));
  return a;
}

inline uint8_t *mem(uint64_t pa, uint64_t len) { return securehw::phys(pa, len); }

}  // namespace nw
