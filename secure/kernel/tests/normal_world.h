// A test normal world: boots the simulated machine through the monitor's
// reset entry and issues secure monitor calls with the registers and
// argument lists the call interface defines.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "board.h"
#include "hostsub/secure_images.h"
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

constexpr uint64_t kSmemBase = 0x86300000;  // where the kernel finds shared memory by default
constexpr uint32_t kSmemSize = 0x100000;
constexpr uint32_t kItem137Word = 0x00C0FFEE;
constexpr uint32_t kPlatformType = 0x0B, kPlatformSubtype = 0x01;

// What the boot chain and the other processors leave for the kernel: the
// SoC version register, shared memory with item 137, and the global context
// (item 404) holding the platform information.
inline void write_shared_memory() {
  securehw::reg_write(0x0194D000, 0x200B0100);
  // The memory controller as the boot chain programmed it: one channel,
  // segment 0 decoding 1 GB of DDR from 0x80000000.
  securehw::reg_write(0x00401020, 0x20000100);
  securehw::reg_write(0x00402200, 0x80000001);
  securehw::reg_write(0x00402208, 0xC0000000);
  securehw::smem_format(kSmemBase, kSmemSize);
  const uint64_t item137 = securehw::smem_add_item(kSmemBase, 137, 8);
  std::memset(securehw::phys(item137, 8), 0, 8);
  std::memcpy(securehw::phys(item137 + 4, 4), &kItem137Word, 4);
  const uint64_t item404 = securehw::smem_add_item(kSmemBase, 404, 8192);
  const uint64_t ctx = (item404 + 0xFFF) & ~uint64_t{0xFFF};
  uint8_t *c = securehw::phys(item404, 8192);
  std::memset(c, 0, 8192);
  const uint32_t distance = static_cast<uint32_t>(ctx - item404);
  std::memcpy(c, &distance, 4);
  uint8_t *x = securehw::phys(ctx, 4096);
  const uint32_t lock_size = 32, info_size = (0x34 + 2 * 8 + 15) / 16 * 16;
  std::memcpy(x, &lock_size, 4);
  std::memcpy(x + 4, "dalspinlock", 11);
  uint8_t *info = x + 32;
  std::memcpy(info, &info_size, 4);
  std::memcpy(info + 4, "DAL_PLATFOR", 11);
  const uint32_t words[4 + 1 + 4] = {kPlatformType, 7, kPlatformSubtype, 9, 2, 0x10, 0x100, 0x20, 0x200};
  std::memcpy(info + 0x20, words, sizeof(words));
}

// Cold boot of CPU 0, then warm boot of CPUs 1-7, each after the previous
// one reached the normal world.
inline uint64_t mpidr_of(uint32_t cpu) { return ((cpu / 4) << 8) | (cpu % 4); }

// Cold boot of CPU 0; CPU 0's normal world then turns each further CPU on
// with a power-state CPU_ON call and waits for it to reach the normal world.
// The device configuration is the board's unless a test gives its own.
// `adjust` changes the board after it is attached (a test's faulty part).
inline bool boot(uint32_t cpus, const securehw::cfg_image *config = nullptr, void (*adjust)() = nullptr) {
  board::attach();
  if (adjust != nullptr) adjust();
  std::memset(securehw::phys(0x866E6000, 0xA000), 0, 0xA000);
  securehw::write_config_image(config != nullptr ? *config : board::config_image());
  write_boot_table();
  write_shared_memory();
  securehw::set_reset_entry(zazez_mon_reset_entry);
  securehw::start_cpu(0, zazez_mon_reset_entry, kBootTable, 0);
  if (!securehw::wait_normal_world(0, 20000)) return false;
  for (uint32_t c = 1; c < cpus; ++c) {
    uint64_t r[8] = {0xC4000003, mpidr_of(c), kNsEntry, c, 0, 0, 0, 0};
    if (!securehw::ns_smc(0, r) || r[0] != 0) return false;
    if (!securehw::wait_normal_world(c, 20000)) return false;
  }
  return true;
}

// The argument list of a CPU's calls with more than four arguments.
inline uint64_t arg_list_of(uint32_t cpu) { return kScratch + 0xF0000 + 0x100 * (cpu % 8); }

inline answer smc(uint32_t cpu, uint32_t id, uint32_t param_id, std::vector<uint64_t> args = {},
                  uint64_t caller_daif = 0) {
  uint64_t r[8] = {id, param_id, 0, 0, 0, 0, 0, 0};
  const uint32_t n = param_id & 0xF;
  const bool is64 = (id & 0x40000000u) != 0;
  if (n <= 4) {
    for (size_t i = 0; i < args.size() && i < 4; ++i) r[2 + i] = args[i];
  } else {
    for (size_t i = 0; i < 3 && i < args.size(); ++i) r[2 + i] = args[i];
    // Arguments 3 onward go into a list in normal-world memory at x5, one
    // list per CPU so that CPUs calling at once do not overwrite each other's.
    const uint64_t list = arg_list_of(cpu);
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

// Continues the call that the secure world handed back at a normal-world
// interrupt (x0 = 1, x6 = 1), with IRQs unmasked as before.
inline answer resume(uint32_t cpu) {
  uint64_t r[8] = {0, 0, 0, 0, 0, 0, 1, 0};
  answer a{};
  a.answered = securehw::ns_smc(cpu, r);
  a.status = static_cast<int64_t>(r[0]);
  std::memcpy(a.x, r, sizeof(r));
  return a;
}

inline uint8_t *mem(uint64_t pa, uint64_t len) { return securehw::phys(pa, len); }

// Words of normal-world memory, unaligned as the worlds may place them.
inline void put32(uint64_t at, uint32_t v) { std::memcpy(mem(at, 4), &v, 4); }
inline void put64(uint64_t at, uint64_t v) { std::memcpy(mem(at, 8), &v, 8); }
inline uint32_t get32(uint64_t at) {
  uint32_t v = 0;
  std::memcpy(&v, mem(at, 4), 4);
  return v;
}
inline uint64_t get64(uint64_t at) {
  uint64_t v = 0;
  std::memcpy(&v, mem(at, 8), 8);
  return v;
}

}  // namespace nw
