// The secure world driven from the outside: boot on eight simulated CPUs,
// then secure monitor calls from a test normal world.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "ossl_ref.h"
#include "kernel_test_env.h"
#include "normal_world.h"
#include "secure/kernel/boot/ac/access.h"
#include "secure/kernel/boot/security_init.h"
#include "secure/kernel/core/boot.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/interrupt.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/core/mmu.h"
#include "secure/kernel/core/pending_services.h"
#include "secure/kernel/core/service_tables.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/core/timer.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/drivers/pmic/pmic_arb.h"
#include "secure/kernel/drivers/pmic/spmi_cfg.h"
#include "secure/kernel/monitor/mon_calls.h"

namespace {

using kenv::Machine;
using kenv::wait_for;

[[maybe_unused]] const auto *g_env = ::testing::AddGlobalTestEnvironment(new Machine);

constexpr uint32_t kPrng = 0x02000A01;
constexpr uint32_t kReadDiag = 0x02000602;

// True when `want` appears in `seq` in order (not necessarily adjacent).
bool in_order(const std::vector<uint64_t> &seq, const std::vector<uint64_t> &want) {
  size_t k = 0;
  for (uint64_t v : seq) {
    if (k < want.size() && v == want[k]) ++k;
  }
  return k == want.size();
}

std::string read_log_text() {
  const uint64_t buf = nw::kScratch + 0x100000;
  const nw::answer a = nw::smc(1, kReadDiag, 0x22, {buf, 8192});
  EXPECT_EQ(a.status, 0);
  const uint8_t *area = nw::mem(buf, 8192);
  uint16_t hdr[2];
  std::memcpy(hdr, area + ZAZEZ_DIAG_OFF_RING_HDR, 4);
  return std::string(reinterpret_cast<const char *>(area + ZAZEZ_DIAG_OFF_LOG), hdr[1]);
}

TEST(Boot, ColdBootOfCpu0RunsItsStepsInOrder) {
  ASSERT_TRUE(Machine::booted);
  const std::vector<uint64_t> calls = securehw::monitor_calls(0);
  // Code range, table build bracketed by the window map, TLB change, the
  // registered entries (power-down, power-state, exception report, power
  // off), the registration record and cold boot done.
  EXPECT_TRUE(in_order(calls, {ZAZEZ_MON_CODE_RANGE, ZAZEZ_MON_MAP_WINDOW, ZAZEZ_MON_BUILD_EL1,
                               ZAZEZ_MON_MAP_WINDOW, ZAZEZ_MON_TLB_CHANGED,
                               ZAZEZ_MON_REGISTER_PD_ENTRY, ZAZEZ_MON_REGISTER_PSCI_ENTRY,
                               ZAZEZ_MON_REGISTER_EXC_REPORT, ZAZEZ_MON_REGISTER_POWER_OFF,
                               ZAZEZ_MON_REGISTER_ENTRIES, ZAZEZ_MON_BOOT_DONE}));
  EXPECT_EQ(std::count(calls.begin(), calls.end(), ZAZEZ_MON_REGISTER_ENTRIES), 1);
  // The secure watchdog was armed first with the boot bark count.
  const auto bark = securehw::reg_writes_to(0x004AA00C);
  ASSERT_FALSE(bark.empty());
  EXPECT_EQ(bark.front().second, 0xFA00u);
  // The normal world starts at image 9's entry as AArch64 EL1.
  const zazez_mon_ns_entry *e = zazez_mon_ns_entry_of(0);
  EXPECT_EQ(e->prepared, 14u);
  EXPECT_EQ(e->entry, nw::kNsEntry);
  EXPECT_EQ(e->scr, 0x404u);
  EXPECT_EQ(e->spsr, 0x85u);
}

// Position of the first event matching, or -1.
long find_event(const std::vector<securehw::event> &ev, uint32_t cpu, char kind, uint64_t what,
                long from = 0, bool any_value = true, uint64_t value = 0) {
  for (size_t i = static_cast<size_t>(from); i < ev.size(); ++i) {
    const securehw::event &e = ev[i];
    if (e.cpu == cpu && e.kind == kind && e.what == what && (any_value || e.value == value)) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

TEST(Boot, MilestonesOfEightCpusComeInTheFixedOrder) {
  ASSERT_TRUE(Machine::booted);
  const std::vector<securehw::event> ev = securehw::events();
  // Cold boot of CPU 0: watchdog armed, translation tables built, entries
  // registered, interrupt controller up, watchdog programmed by the security
  // start-up, registration record, cold boot done.
  const long armed = find_event(ev, 0, 'w', 0x004AA00C, 0, false, 0xFA00);
  const long tables = find_event(ev, 0, 's', ZAZEZ_MON_BUILD_EL1);
  const long pd = find_event(ev, 0, 's', ZAZEZ_MON_REGISTER_PD_ENTRY);
  const long gic = find_event(ev, 0, 'w', 0x0B000000, 0, false, 1);
  const long oem = find_event(ev, 0, 'w', 0x004AA00C, 0, false, 0x80000000u | (6000 * 32));
  const long reg = find_event(ev, 0, 's', ZAZEZ_MON_REGISTER_ENTRIES);
  const long done = find_event(ev, 0, 's', ZAZEZ_MON_BOOT_DONE, 0, false, 1);
  const std::vector<long> cold = {armed, tables, pd, gic, oem, reg, done};
  for (size_t i = 0; i < cold.size(); ++i) ASSERT_GE(cold[i], 0) << i;
  for (size_t i = 1; i < cold.size(); ++i) EXPECT_LT(cold[i - 1], cold[i]) << i;
  // Warm boot of CPUs 1-7, one after the other, each after cold boot: the
  // interrupt controller's CPU interface, the registration, warm boot done.
  long previous_done = done;
  for (uint32_t cpu = 1; cpu < 8; ++cpu) {
    long first = -1;
    for (size_t i = 0; i < ev.size(); ++i) {
      if (ev[i].cpu == cpu) {
        first = static_cast<long>(i);
        break;
      }
    }
    const long cpu_if = find_event(ev, cpu, 'w', 0x0B002004, 0, false, 254);  // priority mask
    const long wreg = find_event(ev, cpu, 's', ZAZEZ_MON_REGISTER_ENTRIES);
    const long wdone = find_event(ev, cpu, 's', ZAZEZ_MON_BOOT_DONE, 0, false, 0);
    ASSERT_GE(first, 0) << cpu;
    ASSERT_GE(cpu_if, 0) << cpu;
    EXPECT_GT(first, previous_done) << cpu;
    EXPECT_LT(cpu_if, wreg) << cpu;
    EXPECT_LT(wreg, wdone) << cpu;
    EXPECT_EQ(find_event(ev, cpu, 's', ZAZEZ_MON_BUILD_EL1), -1) << cpu;
    previous_done = wdone;
  }
}

TEST(Boot, OtherCpusTakeTheWarmPath) {
  ASSERT_TRUE(Machine::booted);
  const uint8_t *diag = nw::mem(ZAZEZ_DIAG_AREA_BASE, 8192);
  for (uint32_t cpu = 1; cpu < 8; ++cpu) {
    const std::vector<uint64_t> calls = securehw::monitor_calls(cpu);
    EXPECT_TRUE(in_order(calls, {ZAZEZ_MON_REGISTER_ENTRIES, ZAZEZ_MON_BOOT_DONE})) << cpu;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), ZAZEZ_MON_BUILD_EL1), 0) << cpu;
    uint32_t warm_in = 0, warm_out = 0;
    std::memcpy(&warm_in, diag + ZAZEZ_DIAG_OFF_COUNTERS + 40 * cpu, 4);
    std::memcpy(&warm_out, diag + ZAZEZ_DIAG_OFF_COUNTERS + 40 * cpu + 4, 4);
    EXPECT_EQ(warm_in, 1u) << cpu;
    EXPECT_EQ(warm_out, 1u) << cpu;
    EXPECT_EQ(zazez_mon_ns_entry_of(cpu)->entry, nw::kNsEntry) << cpu;
  }
  uint32_t magic = 0;
  std::memcpy(&magic, diag, 4);
  EXPECT_EQ(magic, ZAZEZ_DIAG_MAGIC);
  // Every CPU that was to start has started; each warm boot replaced the
  // snapshot markers with what the controller reported (nothing pending).
  EXPECT_EQ(zazez_boot_cpus_pending(), 0u);
  for (uint32_t cpu = 1; cpu < 8; ++cpu) {
    uint32_t snap[2] = {};
    std::memcpy(snap, diag + ZAZEZ_DIAG_OFF_SNAPSHOT + 8 * cpu, 8);
    EXPECT_EQ(snap[0], 1023u) << cpu;
    EXPECT_EQ(snap[1], 1023u) << cpu;
  }
}

TEST(GeneralQueries, AnswerCountUidAndRevision) {
  ASSERT_TRUE(Machine::booted);
  // 0xFF00 counts the rows of the owner over the table's three ranges, which
  // all name the one table: 102 platform rows give 306.
  uint64_t r[8] = {0x8200FF00, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(securehw::ns_smc(2, r));
  EXPECT_EQ(r[0], 306u);
  uint64_t r32[8] = {0xB2FFFF00, 0, 0, 0, 0, 0, 0, 0};  // owner 0x32 may carry 0xFF
  ASSERT_TRUE(securehw::ns_smc(2, r32));
  EXPECT_EQ(r32[0], 72u);
  uint64_t uid[8] = {0x8200FF01, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(securehw::ns_smc(3, uid));
  EXPECT_EQ(uid[0], 1u);
  EXPECT_EQ(uid[1], 2u);
  EXPECT_EQ(uid[2], 3u);
  EXPECT_EQ(uid[3], 4u);
  uint64_t rev[8] = {0x8200FF03, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(securehw::ns_smc(4, rev));
  EXPECT_EQ(rev[0], 1u);
  EXPECT_EQ(rev[1], 0u);
  uint64_t other[8] = {0x8200FF02, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(securehw::ns_smc(4, other));
  EXPECT_EQ(static_cast<int64_t>(other[0]), -1);
  uint64_t bad[8] = {0x8201FF00, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(securehw::ns_smc(4, bad));
  EXPECT_EQ(static_cast<int64_t>(bad[0]), -4);
}

struct status_case {
  const char *aim;
  uint32_t id;
  uint32_t param;
  std::vector<uint64_t> args;
  int64_t status;
  int64_t x1;
};

TEST(Dispatch, EveryStatusReachesTheNormalWorld) {
  ASSERT_TRUE(Machine::booted);
  const uint64_t buf = nw::kScratch;
  const status_case cases[] = {
      {"success", kPrng, 0x22, {buf, 16}, 0, 0},
      {"no row for the identifier", 0x02000999, 0x0, {}, -1, 0},
      {"handler failed: stub result in x1", 0x02000105, 0x4, {1, 2, 3, 4}, -2, -4},
      {"handler failed on a row that fills its answer", 0x02000C05, 0x2, {1, 2}, -2, 0},
      {"fast call with bits 16-23 set", 0x82010A01, 0x22, {buf, 16}, -4, 0},
      {"argument count differs", kPrng, 0x21, {buf}, -5, 0},
      {"argument list in secure memory", 0x02001002, 0x885, {1, buf, 2, 0, 0}, -6, 0},
      {"buffer inside the secure image", kPrng, 0x22, {ZAZEZ_SECURE_IMAGE_BASE, 16}, -8, 0},
      {"buffer overlapping the secure image", kPrng, 0x22, {ZAZEZ_SECURE_IMAGE_BASE - 8, 16}, -8, 0},
      {"buffer in the peripheral space below DDR", kPrng, 0x22, {0x30000, 16}, -8, 0},
      {"zero-length buffer", kPrng, 0x22, {buf, 0}, -8, 0},
      {"param_id differs in a type bit", kPrng, 0x12, {buf, 16}, -10, 0},
      {"handler refuses a too large request", kPrng, 0x22, {buf, 513}, -2, -16},
      {"services image outside normal-world memory", 0x32000301, 0x3, {0, 0, 0}, -2, -47},
  };
  for (const status_case &c : cases) {
    std::vector<uint64_t> args = c.args;
    if (std::string(c.aim) == "argument list in secure memory") {
      uint64_t r[8] = {c.id, c.param, 1, buf, 2, ZAZEZ_SECURE_IMAGE_BASE, 0, 0};
      ASSERT_TRUE(securehw::ns_smc(5, r)) << c.aim;
      EXPECT_EQ(static_cast<int64_t>(r[0]), c.status) << c.aim;
      continue;
    }
    const nw::answer a = nw::smc(5, c.id, c.param, args);
    ASSERT_TRUE(a.answered) << c.aim;
    EXPECT_EQ(a.status, c.status) << c.aim;
    EXPECT_EQ(static_cast<int64_t>(a.x[1]), c.x1) << c.aim;
  }
}

// Buffers a hostile normal world names: outside DDR at either end, in the
// secure dump area, wrapping, and with lengths of 2^32 and more. Each is
// refused by the buffer check (-8) before any handler touches memory; an
// access that slipped through would stop the CPU on the unbacked address.
TEST(Dispatch, HostileBuffersAreRefusedThroughTheCallEntry) {
  ASSERT_TRUE(Machine::booted);
  constexpr uint32_t k64 = 0x40000000;
  const uint64_t dump = ZAZEZ_DUMP_AREA_BASE;
  struct hostile {
    const char *aim;
    uint32_t id;
    uint32_t param;
    std::vector<uint64_t> args;
  };
  const uint64_t buf = nw::kScratch;
  const hostile cases[] = {
      {"address 0", kPrng, 0x22, {0, 16}},
      {"last bytes below 0x20000", kPrng, 0x22, {0x1FFF0, 16}},
      {"first byte of the top hole", kPrng | k64, 0x22, {0xFFFFFFFFFull, 16}},
      {"above 64 GB", kPrng | k64, 0x22, {0x1000000000ull, 16}},
      {"top of the address space", kPrng | k64, 0x22, {0xFFFFFFFFFFFFF000ull, 16}},
      {"wrapping range", kPrng | k64, 0x22, {0xFFFFFFFFFFFFFFF0ull, 0x20}},
      {"dump area start", kPrng, 0x22, {dump, 16}},
      {"dump area end", kPrng, 0x22, {dump + 0xFFFF0, 16}},
      {"running into the dump area", kPrng, 0x22, {dump - 8, 16}},
      {"diagnostic log into the dump header", kReadDiag, 0x22, {dump, 8192}},
      {"length 2^32", kPrng | k64, 0x22, {buf, 0x100000000ull}},
      {"length 2^64 - 16", kPrng | k64, 0x22, {buf, 0xFFFFFFFFFFFFFFF0ull}},
      // Beyond memory without wrapping: refused at once, not walked in
      // megabyte steps (2^44 of them).
      {"address 0, length 2^64 - 1", kPrng | k64, 0x22, {0, ~uint64_t{0}}},
      {"length 2^63", kPrng | k64, 0x22, {buf, uint64_t{1} << 63}},
      {"cipher input of 2^32 bytes", 0x02001201 | k64, 0x215, {buf, 0x100000000ull, buf + 0x1000, 64, 1}},
      {"cipher output of 2^32 + 64 bytes", 0x02001201 | k64, 0x215,
       {buf, 64, buf + 0x1000, 0x100000040ull, 1}},
      {"cipher output wrapping", 0x02001201 | k64, 0x215, {buf, 64, ~uint64_t{0} - 31, 64, 1}},
  };
  uint8_t header[64];
  std::memcpy(header, nw::mem(dump, 64), sizeof(header));
  for (const hostile &c : cases) {
    const nw::answer a = nw::smc(3, c.id, c.param, c.args);
    ASSERT_TRUE(a.answered) << c.aim << ": CPU stopped at 0x" << std::hex
                            << securehw::unbacked_address(3);
    EXPECT_EQ(a.status, -8) << c.aim;
  }
  EXPECT_EQ(std::memcmp(header, nw::mem(dump, 64), sizeof(header)), 0);
  // Memory just below the dump area is still the normal world's.
  EXPECT_EQ(nw::smc(3, kPrng, 0x22, {dump - 16, 16}).status, 0);
}

TEST(Dispatch, ArgumentListLengthFollowsTheCallingForm) {
  ASSERT_TRUE(Machine::booted);
  // Ten arguments: seven list elements, 28 bytes for a 32-bit call and 56
  // for a 64-bit call; a list ending right at the secure dump area passes
  // only in the 32-bit form.
  const uint64_t end = ZAZEZ_DUMP_AREA_BASE;
  uint64_t r32[8] = {0x02001101, 0xA, 0, 0, 0, end - 28, 0, 0};
  ASSERT_TRUE(securehw::ns_smc(1, r32));
  EXPECT_EQ(static_cast<int64_t>(r32[0]), -2);
  EXPECT_EQ(static_cast<int64_t>(r32[1]), -4);
  uint64_t r64[8] = {0x42001101, 0xA, 0, 0, 0, end - 28, 0, 0};
  ASSERT_TRUE(securehw::ns_smc(1, r64));
  EXPECT_EQ(static_cast<int64_t>(r64[0]), -6);
  uint64_t ok64[8] = {0x42001101, 0xA, 0, 0, 0, end - 56, 0, 0};
  ASSERT_TRUE(securehw::ns_smc(1, ok64));
  EXPECT_EQ(static_cast<int64_t>(ok64[0]), -2);
}

TEST(Dispatch, ThirtyTwoBitCallIgnoresUpperHalves) {
  ASSERT_TRUE(Machine::booted);
  uint64_t r[8] = {kPrng, 0x22, 0xDEAD000000000000ull | nw::kScratch, 0xFFFFFFFF00000008ull, 0, 0, 0, 0};
  ASSERT_TRUE(securehw::ns_smc(6, r));
  EXPECT_EQ(r[0], 0u);
}

TEST(Dispatch, ServiceAvailabilityCoversTableAndMonitor) {
  ASSERT_TRUE(Machine::booted);
  EXPECT_EQ(nw::smc(1, 0x02000601, 0x1, {kPrng}).x[1], 1u);
  EXPECT_EQ(nw::smc(1, 0x02000601, 0x1, {0x84000003}).x[1], 1u);
  EXPECT_EQ(nw::smc(1, 0x02000601, 0x1, {0x02000999}).x[1], 0u);
}

TEST(Dispatch, BootMilestoneIsDoneOnceWithoutResultRegisters) {
  ASSERT_TRUE(Machine::booted);
  const uint64_t rec = nw::kScratch + 0x2000;
  uint64_t words[10];
  for (uint64_t i = 0; i < 10; ++i) words[i] = 0x1000 + i;
  std::memcpy(nw::mem(rec, 80), words, 80);
  EXPECT_EQ(nw::smc(2, 0x0200010F, 0x12, {rec, 79}).x[1], static_cast<uint64_t>(-16));
  const nw::answer ok = nw::smc(2, 0x0200010F, 0x12, {rec, 80});
  // Done: the normal world's registers are left as they were.
  EXPECT_EQ(ok.x[0], 0x0200010Fu);
  EXPECT_EQ(ok.x[2], rec);
  const zazez_mon_ns_entry *e = zazez_mon_ns_entry_of(2);
  EXPECT_EQ(e->prepared, 7u);
  EXPECT_EQ(e->entry, 0x1009u);
  EXPECT_EQ(e->x[8], 0x1008u);
  const nw::answer again = nw::smc(2, 0x0200010F, 0x12, {rec, 80});
  EXPECT_EQ(again.status, -2);
  EXPECT_EQ(static_cast<int64_t>(again.x[1]), -13);
}

TEST(Random, BytesLandInNormalWorldMemoryAndAreFlushed) {
  ASSERT_TRUE(Machine::booted);
  const uint64_t buf = nw::kScratch + 0x3000;
  std::memset(nw::mem(buf, 512), 0, 512);
  securehw::clear_traces();
  EXPECT_EQ(nw::smc(3, kPrng, 0x22, {buf, 512}).status, 0);
  const uint8_t *p = nw::mem(buf, 512);
  EXPECT_GT(std::count_if(p, p + 512, [](uint8_t b) { return b != 0; }), 400);
  const auto lines = securehw::dcache_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), buf), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), buf + 448), lines.end());
  // The generator was configured once, at its first use during boot.
  EXPECT_EQ(securehw::prng_config_writes(), 2u);
}

// Calls from all eight CPUs at once: each runs on a call worker, and a
// worker that last ran on one CPU continues on another.
TEST(Random, CallsFromEightCpusAtOnceRunOnTheWorkers) {
  ASSERT_TRUE(Machine::booted);
  constexpr uint32_t kCalls = 40;
  std::atomic<uint32_t> failures{0};
  std::vector<std::thread> cpus;
  for (uint32_t c = 0; c < 8; ++c) {
    cpus.emplace_back([c, &failures] {
      const uint64_t buf = nw::kScratch + 0x200000 + 0x1000 * c;
      for (uint32_t i = 0; i < kCalls; ++i) {
        std::memset(nw::mem(buf, 64), 0, 64);
        const nw::answer a = nw::smc(c, kPrng, 0x22, {buf, 64});
        const uint8_t *p = nw::mem(buf, 64);
        if (!a.answered || a.status != 0 || std::count(p, p + 64, 0) > 16) ++failures;
      }
    });
  }
  for (std::thread &t : cpus) t.join();
  EXPECT_EQ(failures.load(), 0u);
}

TEST(DiagnosticLog, ReadBackHoldsCompactRecords) {
  ASSERT_TRUE(Machine::booted);
  EXPECT_EQ(nw::smc(1, 0x02000998, 0x0).status, -1);
  const std::string text = read_log_text();
  EXPECT_NE(text.find("(700020e 2000998)\r\n"), std::string::npos);
  EXPECT_NE(text.find("(700020f ffffffffffffffff)\r\n"), std::string::npos);
  EXPECT_NE(text.find("(4000026)\r\n"), std::string::npos);  // secure-app environment up
  const nw::answer small = nw::smc(1, kReadDiag, 0x22, {nw::kScratch, 8191});
  EXPECT_EQ(small.status, -2);
  EXPECT_EQ(static_cast<int64_t>(small.x[1]), -17);
}

TEST(Dcvs, LevelSequenceFollowsTheLoad) {
  ASSERT_TRUE(Machine::booted);
  const uint64_t table = nw::kScratch + 0x4000;
  const uint32_t t[11] = {3, 1400000000, 1000000000, 600000000};
  std::memcpy(nw::mem(table, 44), t, 44);
  ASSERT_EQ(nw::smc(4, 0x02000D0B, 0x22, {table, 44}).status, 0);
  struct step {
    uint32_t level, total, busy;
    int64_t change;
  };
  // Seven quiet samples at half load hold level 0, the eighth steps down;
  // level 1 holds above its down threshold, steps up at 97 percent; a spike
  // right after a change at level 0 cannot go higher.
  const step steps[] = {{0, 10000, 5000, 0}, {0, 10000, 5000, 0}, {0, 10000, 5000, 0},
                        {0, 10000, 5000, 0}, {0, 10000, 5000, 0}, {0, 10000, 5000, 0},
                        {0, 10000, 5000, 0}, {0, 10000, 5000, 1}, {1, 10000, 9900, 0},
                        {1, 10000, 10000, -1}, {0, 10000, 9800, 0}};
  std::vector<int64_t> got;
  for (const step &s : steps) {
    const nw::answer a = nw::smc(4, 0x02000D0A, 0x3, {s.level, s.total, s.busy});
    ASSERT_EQ(a.status, 0);
    got.push_back(static_cast<int64_t>(a.x[1]));
  }
  std::vector<int64_t> want;
  for (const step &s : steps) want.push_back(s.change);
  EXPECT_EQ(got, want);
  const nw::answer out_of_range = nw::smc(4, 0x02000D0A, 0x3, {3, 10000, 5000});
  EXPECT_EQ(out_of_range.status, -2);
  // A level below 1 MHz before another level is refused.
  const uint32_t slow[11] = {2, 500000, 400000};
  std::memcpy(nw::mem(table, 44), slow, 44);
  const nw::answer a20 = nw::smc(4, 0x02000D0B, 0x22, {table, 44});
  EXPECT_EQ(a20.status, -2);
  // Eleven levels are refused.
  const uint32_t eleven[11] = {11};
  std::memcpy(nw::mem(table, 44), eleven, 44);
  EXPECT_EQ(static_cast<int64_t>(nw::smc(4, 0x02000D0B, 0x22, {table, 44}).x[1]), 0);
  EXPECT_EQ(nw::smc(4, 0x02000D0B, 0x22, {table, 44}).status, -2);
}

TEST(Watchdog, ConfigurationCallStopsAndReprograms) {
  ASSERT_TRUE(Machine::booted);
  const auto ctl_before = securehw::reg_writes_to(0x004AA004).size();
  EXPECT_EQ(nw::smc(6, 0x02000107, 0x1, {1}).status, 0);
  const uint32_t ctl = securehw::reg_read(0x004AA004);
  EXPECT_EQ(ctl & 1, 0u);
  EXPECT_EQ(nw::smc(6, 0x02000107, 0x1, {0}).status, 0);
  EXPECT_EQ(securehw::reg_read(0x004AA00C) & 0xFFFFF, 6000u * 32);
  EXPECT_EQ(securehw::reg_read(0x004AA010) & 0xFFFFF, 22000u * 32);
  EXPECT_EQ(securehw::reg_read(0x004AA004) & 0x80000001u, 0x80000001u);
  EXPECT_GT(securehw::reg_writes_to(0x004AA004).size(), ctl_before);
}

TEST(Monitor, CallsItServesItself) {
  ASSERT_TRUE(Machine::booted);
  uint64_t three[8] = {3, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(securehw::ns_smc(7, three));
  EXPECT_EQ(static_cast<int64_t>(three[0]), -1);
  securehw::reg_write(0x0193D100, 0x10);
  uint64_t rd[8] = {0x82000501, 0, 0x0193D100, 0, 0, 0, 0, 0};
  ASSERT_TRUE(securehw::ns_smc(7, rd));
  EXPECT_EQ(rd[0], 0u);
  EXPECT_EQ(rd[1], 0x10u);
  securehw::reg_write(0x0193D100, 0);
  uint64_t other[8] = {0x82000501, 0, 0x0B000000, 0, 0, 0, 0, 0};
  ASSERT_TRUE(securehw::ns_smc(7, other));
  EXPECT_EQ(other[0], 0u);
  EXPECT_EQ(other[1], 0u);
  uint64_t q112[8] = {0x82000112, 1, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(securehw::ns_smc(7, q112));
  EXPECT_EQ(q112[0], 0u);
  uint64_t q305[8] = {0x82000305, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(securehw::ns_smc(7, q305));
  EXPECT_EQ(static_cast<int64_t>(q305[0]), -4);
  uint64_t q109[8] = {0x82000109, 0, 2, 0, 0, 0, 0, 0};
  ASSERT_TRUE(securehw::ns_smc(7, q109));
  EXPECT_EQ(static_cast<int64_t>(q109[0]), -4);
}

TEST(Dispatch, SecurityStateAndDiagnosticRecordQueries) {
  ASSERT_TRUE(Machine::booted);
  const nw::answer state = nw::smc(1, 0x02000310, 0x0);
  EXPECT_EQ(state.status, 0);
  EXPECT_EQ(state.x[1], 1u);  // secure boot is off on this machine
  EXPECT_EQ(state.x[2], 0u);  // debug control bit 4 clear
  const nw::answer flag = nw::smc(1, 0x0200030D, 0x22, {nw::kScratch, 16});
  EXPECT_EQ(flag.status, 0);
  EXPECT_EQ(flag.x[1], 0u);
  const uint64_t rec = nw::kScratch + 0x7000;
  std::memset(nw::mem(rec, 960), 0xEE, 960);
  EXPECT_EQ(nw::smc(1, 0x02001401, 0x22, {rec, 960}).status, 0);
  EXPECT_EQ(nw::mem(rec, 960)[959], 0);  // no debug policy: an empty record
  const nw::answer small = nw::smc(1, 0x02001401, 0x22, {rec, 959});
  EXPECT_EQ(small.status, -2);
  EXPECT_EQ(static_cast<int64_t>(small.x[1]), -16);
}

// The buffer cipher's key: SP 800-108 counter mode with AES-CMAC over the
// engine's hardware key, computed by OpenSSL.
std::vector<uint8_t> buffer_cipher_key() {
  const auto hk = securehw::ce::hw_key(0);
  std::vector<uint8_t> key(hk.begin(), hk.end());
  char label[] = "sekra-imgseg-key", context[] = "device-bound-v01";
  char mode[] = "counter", mac[] = "CMAC", cipher[] = "AES-256-CBC";
  EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "KBKDF", nullptr);
  EVP_KDF_CTX *c = EVP_KDF_CTX_new(kdf);
  OSSL_PARAM p[] = {OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_MODE, mode, 0),
                    OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_MAC, mac, 0),
                    OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_CIPHER, cipher, 0),
                    OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, key.data(), key.size()),
                    OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, label, 16),
                    OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, context, 16),
                    OSSL_PARAM_construct_end()};
  std::vector<uint8_t> out(32);
  EXPECT_EQ(EVP_KDF_derive(c, out.data(), out.size(), p), 1);
  EVP_KDF_CTX_free(c);
  EVP_KDF_free(kdf);
  return out;
}

// AES-256-CBC with a zero initial value and no padding.
std::vector<uint8_t> aes256_cbc(const std::vector<uint8_t> &key, const std::vector<uint8_t> &in, bool encrypt) {
  return ossl_cipher("AES-256-CBC", key, std::vector<uint8_t>(16, 0), encrypt, in);
}

TEST(Dispatch, BufferCipherServesThreeCallsPerBoot) {
  ASSERT_TRUE(Machine::booted);
  const std::vector<uint8_t> key = buffer_cipher_key();
  const uint64_t in = nw::kScratch + 0x5000, out = nw::kScratch + 0x6000;
  // Each call derives the key from the hardware key and runs the engine:
  // one encryption, then two decryptions, each checked against OpenSSL.
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t direction = i == 0 ? 0 : 1;
    std::vector<uint8_t> data(64);
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(k * 7 + i * 31 + 1);
    std::memcpy(nw::mem(in, 64), data.data(), 64);
    std::memset(nw::mem(out, 64), 0, 64);
    const nw::answer a = nw::smc(2, 0x02001201, 0x215, {in, 64, out, 64, direction});
    EXPECT_EQ(a.status, 0) << i;
    EXPECT_EQ(a.x[1], 0u) << i;
    const std::vector<uint8_t> want = aes256_cbc(key, data, direction == 0);
    EXPECT_EQ(std::vector<uint8_t>(nw::mem(out, 64), nw::mem(out, 64) + 64), want) << i;
  }
  const nw::answer fourth = nw::smc(2, 0x02001201, 0x215, {in, 64, out, 64, 1});
  EXPECT_EQ(fourth.status, -2);
  EXPECT_EQ(static_cast<int64_t>(fourth.x[1]), -1);
}

TEST(Dispatch, ContentProtectionLockRefusesModesWiderThan32Bits) {
  ASSERT_TRUE(Machine::booted);
  // Through the 64-bit calling convention 2^32 + 1 would engage the lock if
  // cut to its low word.
  for (uint64_t mode : {(uint64_t{1} << 32) + 1, (uint64_t{1} << 32), ~uint64_t{0}}) {
    const nw::answer a = nw::smc(3, 0x42000C0F, 0x1, {mode});
    ASSERT_TRUE(a.answered);
    EXPECT_EQ(static_cast<int64_t>(a.x[1]), -16) << std::hex << mode;
    EXPECT_EQ(zazez_cp_lock_token(), 0u) << std::hex << mode;
  }
}

TEST(Dispatch, PrepareDebugResetProgramsTheResetRegisters) {
  ASSERT_TRUE(Machine::booted);
  EXPECT_EQ(nw::smc(6, 0x0200030F, 0x1, {0}).status, 0);
  EXPECT_EQ(securehw::reg_read(0x0B011004), 2u);
  EXPECT_EQ(securehw::reg_read(0x01817004) & 1, 1u);
  EXPECT_NE(read_log_text().find("(7000142)\r\n"), std::string::npos);
}

TEST(Monitor, CpuPowerDownRunsTheKernelPathOnThatCpu) {
  ASSERT_TRUE(Machine::booted);
  const uint8_t *diag = nw::mem(ZAZEZ_DIAG_AREA_BASE, 8192);
  uint32_t pd_in = 0, pd_out = 0;
  std::memcpy(&pd_in, diag + ZAZEZ_DIAG_OFF_COUNTERS + 40 * 6 + 8, 4);
  uint64_t r[8] = {0x82000102, 0, 0, 0, 0, 0, 0, 0};  // CPU level, no delivery change
  const size_t setway_before = securehw::dcache_setway_ops(6).size();
  const size_t lines_before = securehw::dcache_lines().size();
  const uint64_t sctlr_before = securehw::sysreg(6, ZAZEZ_SYSREG_SCTLR_EL1);
  // The CPU waits for an interrupt in the power-down path; the secure
  // wake-up interrupt ends the wait.
  bool answered = false;
  std::thread caller([&] { answered = securehw::ns_smc(6, r); });
  ASSERT_TRUE(wait_for([] { return securehw::in_wfi(6); }));
  securehw::inject_on(6, 8);
  caller.join();
  securehw::clear_pending_on(6, 8);
  ASSERT_TRUE(answered);
  EXPECT_EQ(r[0], 3u);  // the power-down path answers 3 after waking
  uint32_t pd_in2 = 0;
  std::memcpy(&pd_in2, diag + ZAZEZ_DIAG_OFF_COUNTERS + 40 * 6 + 8, 4);
  std::memcpy(&pd_out, diag + ZAZEZ_DIAG_OFF_COUNTERS + 40 * 6 + 12, 4);
  EXPECT_EQ(pd_in2, pd_in + 1);
  EXPECT_EQ(pd_out, pd_in + 1);
  // Before going down the CPU wrote back its 2 KB stack (CPU 6's ends at
  // top - 6 * 0x800) line by line, and then only its own cache level by set
  // and way: level 0 is below the point of unification inner shareable, the
  // shared L2 is not. All 4 ways of 128 sets, each once.
  const uint64_t stack_top = ZAZEZ_CPU_STACK_TOP - 6 * ZAZEZ_CPU_STACK_SIZE;
  const std::vector<uint64_t> lines = securehw::dcache_lines();
  std::set<uint64_t> stack_lines;
  for (size_t i = lines_before; i < lines.size(); ++i) {
    if (lines[i] >= stack_top - ZAZEZ_CPU_STACK_SIZE && lines[i] < stack_top) stack_lines.insert(lines[i]);
  }
  EXPECT_EQ(stack_lines.size(), ZAZEZ_CPU_STACK_SIZE / 64);
  const auto setway = securehw::dcache_setway_ops(6);
  ASSERT_EQ(setway.size() - setway_before, 4u * 128u);
  std::set<uint64_t> operands;
  for (size_t i = setway_before; i < setway.size(); ++i) {
    EXPECT_EQ(setway[i].first, static_cast<uint32_t>(ZAZEZ_CACHE_CLEAN_INVAL));
    EXPECT_EQ(setway[i].second & 0xE, 0u);  // level 0
    operands.insert(setway[i].second);
  }
  EXPECT_EQ(operands.size(), 4u * 128u);
  EXPECT_EQ(operands.count((uint64_t{3} << 30) | (uint64_t{127} << 6)), 1u);  // last way, last set
  // The data cache is back as it was after the wake-up.
  EXPECT_EQ(securehw::sysreg(6, ZAZEZ_SYSREG_SCTLR_EL1), sctlr_before);
  const auto calls = securehw::monitor_calls(6);
  EXPECT_TRUE(in_order(calls, {ZAZEZ_MON_POWER_LEVEL, ZAZEZ_MON_PD_ANSWER}));
  // A normal-world call on that CPU still works afterwards.
  EXPECT_EQ(nw::smc(6, kPrng, 0x22, {nw::kScratch, 4}).status, 0);
}

TEST(Monitor, PowerStateCallsReachTheKernelEntry) {
  ASSERT_TRUE(Machine::booted);
  const uint8_t *diag = nw::mem(ZAZEZ_DIAG_AREA_BASE, 8192);
  uint64_t r[8] = {0x84000003, 1, 0x80080000, 0, 0, 0, 0, 0};  // CPU_ON
  ASSERT_TRUE(securehw::ns_smc(7, r));
  EXPECT_EQ(static_cast<int64_t>(r[0]), -4);  // CPU 1 is already on: ALREADY_ON
  uint32_t in = 0, out = 0;
  std::memcpy(&in, diag + ZAZEZ_DIAG_OFF_COUNTERS + 40 * 7 + 16, 4);
  std::memcpy(&out, diag + ZAZEZ_DIAG_OFF_COUNTERS + 40 * 7 + 20, 4);
  EXPECT_EQ(in, 1u);
  EXPECT_EQ(out, 1u);
  EXPECT_NE(read_log_text().find("(7000207 fffffffffffffffc)"), std::string::npos);
}

TEST(Monitor, IrqHandOverSuspendsTheCallUntilTheNormalWorldReturns) {
  ASSERT_TRUE(Machine::booted);
  // A yielding row that runs with IRQs unmasked; the normal world had IRQs masked.
  securehw::raise_ns_irq(4, 120);
  const nw::answer masked = nw::smc(4, 0x02000205, 0x1, {7}, 0x80);
  EXPECT_EQ(masked.status, -2);
  EXPECT_EQ(static_cast<int64_t>(masked.x[1]), -16);  // the loader refuses the secure-app id
  // With IRQs unmasked the pending interrupt hands the CPU back at once.
  const nw::answer handed = nw::smc(4, 0x02000205, 0x1, {7}, 0);
  EXPECT_EQ(handed.x[0], 1u);
  EXPECT_EQ(handed.x[6], 1u);
  securehw::clear_ns_irq(120);
  // Another call while the first is suspended is refused.
  const nw::answer busy = nw::smc(5, kPrng, 0x22, {nw::kScratch, 4});
  EXPECT_EQ(busy.status, -13);
  // A continuation from another CPU is refused too and leaves the call
  // suspended: that CPU gets -13, not the suspended call's answer.
  uint64_t elsewhere[8] = {0, 0, 0, 0, 0, 0, 1, 0};
  ASSERT_TRUE(securehw::ns_smc(5, elsewhere));
  EXPECT_EQ(static_cast<int64_t>(elsewhere[0]), -13);
  EXPECT_EQ(nw::smc(6, kPrng, 0x22, {nw::kScratch, 4}).status, -13);
  // x6 = 1 on the suspending CPU continues the call to its own answer.
  uint64_t resume[8] = {0, 0, 0, 0, 0, 0, 1, 0};
  ASSERT_TRUE(securehw::ns_smc(4, resume));
  EXPECT_EQ(static_cast<int64_t>(resume[0]), -2);
  EXPECT_EQ(static_cast<int64_t>(resume[1]), -16);
  EXPECT_EQ(nw::smc(5, kPrng, 0x22, {nw::kScratch, 4}).status, 0);
  // The first CPU's next unrelated call gets its own answer.
  const nw::answer next = nw::smc(4, kPrng, 0x22, {nw::kScratch, 4});
  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(next.x[1], 0u);
}

TEST(Monitor, IrqHandOverSavesLiveFloatingPointState) {
  ASSERT_TRUE(Machine::booted);
  // CPU 6 runs a thread whose floating-point registers are live.
  static zazez_thread_fp_state fp{};
  fp.live = 1;
  std::memset(fp.area, 0, sizeof(fp.area));
  zazez_thread_set_cur_fp(6, &fp);
  securehw::raise_ns_irq(6, 121);
  const nw::answer handed = nw::smc(6, 0x02000205, 0x1, {7}, 0);
  EXPECT_EQ(handed.x[0], 1u);
  EXPECT_EQ(handed.x[6], 1u);
  securehw::clear_ns_irq(121);
  // The registers were saved into the thread's area before the hand-over,
  // and EL0 traps its next floating-point access.
  EXPECT_EQ(fp.live, 0u);
  for (uint32_t i : {0u, 1u, 127u, 131u}) {
    uint32_t w = 0;
    std::memcpy(&w, fp.area + 4 * i, 4);
    EXPECT_EQ(w, securehw::fp_reg_word(6, i)) << i;
  }
  EXPECT_EQ((securehw::sysreg(6, ZAZEZ_SYSREG_CPACR_EL1) >> 20) & 3, 1u);
  uint64_t resume[8] = {0, 0, 0, 0, 0, 0, 1, 0};
  ASSERT_TRUE(securehw::ns_smc(6, resume));
  EXPECT_EQ(static_cast<int64_t>(resume[0]), -2);
  // Saved state is not saved again by a later hand-over.
  std::memset(fp.area, 0, sizeof(fp.area));
  securehw::raise_ns_irq(6, 121);
  EXPECT_EQ(nw::smc(6, 0x02000205, 0x1, {7}, 0).x[0], 1u);
  securehw::clear_ns_irq(121);
  EXPECT_EQ(fp.area[0], 0u);
  uint64_t again[8] = {0, 0, 0, 0, 0, 0, 1, 0};
  ASSERT_TRUE(securehw::ns_smc(6, again));
  zazez_thread_set_cur_fp(6, nullptr);
}

TEST(Monitor, FloatingPointIsUntrappedAtStartAndTrapsHandTheUnitOver) {
  ASSERT_TRUE(Machine::booted);
  // Every CPU's set-up leaves floating point untrapped.
  for (uint32_t c = 0; c < 8; ++c) {
    EXPECT_EQ(securehw::sysreg(c, ZAZEZ_SYSREG_CPTR_EL3) & (1u << 10), 0u) << c;
    EXPECT_EQ(securehw::sysreg(c, ZAZEZ_SYSREG_FPEXC32_EL2), 0x40000000u) << c;
  }
  const struct {
    bool from_ns;
    uint64_t fpen;
    uint32_t world;
  } cases[] = {
      {false, 1, ZAZEZ_MON_FP_SECURE},
      {true, 3, ZAZEZ_MON_FP_NS},
      {false, 1, ZAZEZ_MON_FP_SECURE},
  };
  for (const auto &c : cases) {
    // A trap arrives with the unit trapped at EL3 and disabled at EL1.
    securehw::bind_thread(7, 3, true);
    zazez_port_sysreg_write(ZAZEZ_SYSREG_CPTR_EL3, 1u << 10);
    zazez_port_sysreg_write(ZAZEZ_SYSREG_CPACR_EL1, 0);
    ASSERT_TRUE(securehw::fp_trap(7, c.from_ns));
    EXPECT_EQ((securehw::sysreg(7, ZAZEZ_SYSREG_CPACR_EL1) >> 20) & 3, c.fpen) << c.from_ns;
    EXPECT_EQ(securehw::sysreg(7, ZAZEZ_SYSREG_CPTR_EL3) & (1u << 10), 0u);
    EXPECT_EQ(zazez_mon_fp_world(7), c.world);
  }
}

TEST(Boot, KernelTranslationTablesAreRegisteredWithTheirLock) {
  ASSERT_TRUE(Machine::booted);
  securehw::bind_thread(2, 1, true);
  zazez_mmu_ctx *ctx = zazez_mmu_ctx_current();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx, zazez_kernel_mmu_ctx());
  ASSERT_NE(ctx->lock, nullptr);
  EXPECT_EQ(ctx->lock->word, 0u);  // initialised and free after boot
  EXPECT_NE(ctx->live, 0u);
}

TEST(Boot, PlatformInformationAndSharedMemoryAreReadAtColdBoot) {
  ASSERT_TRUE(Machine::booted);
  uint32_t ids[4] = {};
  ASSERT_EQ(DAL_PlatformInfoGetIds(ids), 0);
  EXPECT_EQ(ids[0], nw::kPlatformType);
  EXPECT_EQ(ids[2], nw::kPlatformSubtype);
  uint32_t v = 0;
  ASSERT_EQ(DAL_PlatformInfoLookup(0x20, &v), 0);
  EXPECT_EQ(v, 0x200u);
  EXPECT_EQ(zazez_smem_item137_value(), nw::kItem137Word);
  // The kernel published its shared-memory version for the other processors.
  EXPECT_EQ(securehw::smem_version(nw::kSmemBase, 0) & 0xFFFF0000u, 0xB0000u);
}

TEST(Boot, InterruptControllerSetUpAsRegisterTrace) {
  ASSERT_TRUE(Machine::booted);
  // CPU 0's distributor writes at cold boot, in order: every interrupt to
  // group 1, one priority for all, the access-control word, group 0 on.
  std::vector<std::pair<uint64_t, uint64_t>> dist;
  for (const securehw::event &e : securehw::events()) {
    if (e.cpu == 0 && e.kind == 'w' && e.what >= 0x0B000000 && e.what < 0x0B001000) dist.emplace_back(e.what, e.value);
  }
  ASSERT_GE(dist.size(), 20u + 160u + 2u);
  for (uint32_t w = 0; w < 20; ++w) EXPECT_EQ(dist[w], (std::pair<uint64_t, uint64_t>{0x0B000080 + 4 * w, 0xFFFFFFFF})) << w;
  for (uint32_t w = 0; w < 160; ++w) {
    EXPECT_EQ(dist[20 + w], (std::pair<uint64_t, uint64_t>{0x0B000400 + 4 * w, 0x80808080})) << w;
  }
  EXPECT_EQ(dist[180], (std::pair<uint64_t, uint64_t>{0x0B000020, 1}));
  EXPECT_EQ(dist[181], (std::pair<uint64_t, uint64_t>{0x0B000000, 1}));
  // Each CPU's interface ends its first set-up with FIQ signalling, the
  // priority mask and group 0 enabled.
  for (uint32_t c = 0; c < 8; ++c) {
    std::vector<std::pair<uint64_t, uint64_t>> cpu_if;
    for (const securehw::event &e : securehw::events()) {
      if (e.cpu == c && e.kind == 'w' && e.what >= 0x0B002000 && e.what < 0x0B003000) cpu_if.emplace_back(e.what, e.value);
    }
    ASSERT_GE(cpu_if.size(), 7u) << c;
    const std::vector<std::pair<uint64_t, uint64_t>> want = {{0x0B002000, 0}, {0x0B002000, 0}, {0x0B002008, 0},
                                                             {0x0B002000, 0}, {0x0B002000, 8}, {0x0B002004, 254},
                                                             {0x0B002000, 9}};
    cpu_if.resize(7);
    EXPECT_EQ(cpu_if, want) << c;
  }
}

TEST(Boot, DeviceRegistersAndOnChipMemoryAreMapped) {
  ASSERT_TRUE(Machine::booted);
  const zazez_mmu_ctx *ctx = zazez_kernel_mmu_ctx();
  // AttrIndx (bits 2-4) 1 for device registers, 2 for non-cacheable memory.
  auto attr_index = [&](uint64_t va) { return (zazez_mmu_lookup(ctx, va, nullptr) >> 2) & 7; };
  auto valid = [&](uint64_t va) { return (zazez_mmu_lookup(ctx, va, nullptr) & 1) != 0; };
  for (uint64_t reg : {0x0B000000ull, 0x0B002000ull, 0x0B124000ull, 0x004AA000ull, 0x0193D000ull,
                       0x01940000ull, 0x0B020000ull, 0x00020000ull, 0x0FFFF000ull}) {
    EXPECT_TRUE(valid(reg)) << std::hex << reg;
    EXPECT_EQ(attr_index(reg), 1u) << std::hex << reg;
  }
  for (uint64_t imem : {ZAZEZ_IMEM_BASE, ZAZEZ_IMEM_DIAG_ADDR, ZAZEZ_IMEM_BASE + ZAZEZ_IMEM_SIZE - 1}) {
    EXPECT_TRUE(valid(imem)) << std::hex << imem;
    EXPECT_EQ(attr_index(imem), 2u) << std::hex << imem;
  }
  // Below the peripheral space and the fuse and random-number blocks stay
  // inaccessible.
  EXPECT_FALSE(valid(0));
  EXPECT_FALSE(valid(0x1F000));
  for (uint64_t hw : {0xA0000ull, 0xA4000ull, 0xA6000ull, 0xE1000ull}) EXPECT_FALSE(valid(hw)) << std::hex << hw;
  // The secure image keeps its own attributes.
  EXPECT_TRUE(valid(ZAZEZ_KERNEL_CODE_BASE));
}

uint32_t g_isr_cpu = 99;
uint32_t g_isr_calls = 0;
uint64_t test_isr(uint64_t context) {
  g_isr_cpu = zazez_cur_cpu_num();
  ++g_isr_calls;
  return context + 1;
}

TEST(Interrupts, InjectedInterruptReachesItsHandler) {
  ASSERT_TRUE(Machine::booted);
  // Register on CPU 3 (the secure side of that CPU is parked in the monitor).
  securehw::bind_thread(3, 1, true);
  ASSERT_EQ(zazez_register_isr(100, "TEST SPI", test_isr, 41, 0, 1), 0);
  securehw::inject_on(3, 100);
  ASSERT_TRUE(securehw::ns_fiq(3));
  EXPECT_EQ(g_isr_calls, 1u);
  EXPECT_EQ(g_isr_cpu, 3u);
  EXPECT_EQ(zazez_isr_find(100)->context, 42u);  // the handler's result is its next context
  EXPECT_EQ(securehw::eoi_count(100), 1u);
  // Counted in the diagnostic area's statistics under the 7-character name.
  const uint8_t *area = nw::mem(ZAZEZ_DIAG_AREA_BASE, 8192);
  bool found = false;
  for (uint32_t i = 0; i < 32; ++i) {
    const uint8_t *e = area + ZAZEZ_DIAG_OFF_ISR_STATS + 56 * i;
    uint32_t n = 0, c3 = 0;
    std::memcpy(&n, e + 4, 4);
    std::memcpy(&c3, e + 24 + 12, 4);
    if (e[2] == 0 && n == 100) {
      found = true;
      EXPECT_STREQ(reinterpret_cast<const char *>(e + 8), "TEST SP");
      EXPECT_EQ(c3, 1u);
    }
  }
  EXPECT_TRUE(found);
  // A normal-world call on the same CPU still works afterwards.
  EXPECT_EQ(nw::smc(3, kPrng, 0x22, {nw::kScratch, 4}).status, 0);
}

uint32_t g_timer_cpu = 99;
uint64_t g_timer_user = 0;
void timer_cb(uint32_t, uint64_t user) {
  g_timer_cpu = zazez_cur_cpu_num();
  g_timer_user = user;
}

TEST(Timers, SoftwareTimerFiresFromTheTimerInterrupt) {
  ASSERT_TRUE(Machine::booted);
  securehw::bind_thread(2, 1, true);
  zazez_timer *h = nullptr;
  ASSERT_EQ(zazez_timer_create_oneshot(5, timer_cb, 77, &h), 0);
  EXPECT_EQ(securehw::reg_read(0x0B12402C), 1u);  // timer 1 armed
  securehw::advance_ticks(5000 * 192 / 10 - 1);
  ASSERT_TRUE(securehw::ns_fiq(2));
  EXPECT_EQ(g_timer_user, 0u);  // not due yet: nothing pending
  securehw::advance_ticks(1);
  ASSERT_TRUE(securehw::ns_fiq(2));
  EXPECT_EQ(g_timer_user, 77u);
  EXPECT_EQ(g_timer_cpu, 2u);
  EXPECT_EQ(h->active, 0);
  EXPECT_EQ(securehw::reg_read(0x0B12402C), 0u);  // empty list: timer 1 stopped
}

TEST(Watchdog, BarkInterruptPetsTheWatchdog) {
  ASSERT_TRUE(Machine::booted);
  const size_t pets = securehw::reg_writes_to(0x004AA000).size();
  securehw::inject_on(0, 213);
  ASSERT_TRUE(securehw::ns_fiq(0));
  EXPECT_EQ(securehw::reg_writes_to(0x004AA000).size(), pets + 1);
  securehw::bind_thread(0, 1, false);
  EXPECT_FALSE(securehw::pending(213));
  EXPECT_EQ(securehw::eoi_count(213), 1u);
}

// ---- Power-state coordination ------------------------------------------------

constexpr uint32_t kCpuOn = 0xC4000003, kCpuOff = 0x84000002, kSuspend = 0xC4000001,
                   kAffinity = 0xC4000004, kFeatures = 0x8400000A;

int64_t psci(uint32_t cpu, uint32_t id, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0, uint64_t *x = nullptr) {
  uint64_t r[8] = {id, a1, a2, a3, 0, 0, 0, 0};
  EXPECT_TRUE(securehw::ns_smc(cpu, r)) << "CPU " << cpu << " call " << std::hex << id << " halt " << securehw::halt_code(cpu);
  if (x != nullptr) std::memcpy(x, r, sizeof(r));
  return static_cast<int64_t>(r[0]);
}

// Sequencer control of a node's first block: bits 20-22 name the mode's
// template (1 run, 4 the deep CPU and cluster-off programs).
uint32_t seq_template(uint64_t block) { return (securehw::reg_read(block) >> 20) & 7; }
constexpr uint64_t kSeqC[8] = {0x0B189000, 0x0B199000, 0x0B1A9000, 0x0B1B9000,
                               0x0B089000, 0x0B099000, 0x0B0A9000, 0x0B0B9000};
constexpr uint64_t kSeqCl1 = 0x0B012000;
constexpr uint64_t kPwrC[8] = {0x0B188000, 0x0B198000, 0x0B1A8000, 0x0B1B8000,
                               0x0B088000, 0x0B098000, 0x0B0A8000, 0x0B0B8000};
constexpr uint64_t kPwrCl1 = 0x0B011000;

TEST(PowerState, QueriesAndRefusals) {
  ASSERT_TRUE(Machine::booted);
  EXPECT_EQ(psci(3, 0x84000000), 0x10000);
  EXPECT_EQ(psci(3, kFeatures, 0xC4000002), -1);
  EXPECT_EQ(psci(3, kFeatures, 0xC4000001), 3);
  EXPECT_EQ(psci(3, kFeatures, 0x8400000B), -1);
  EXPECT_EQ(psci(3, 0x84000008), -1);  // SYSTEM_OFF
  for (uint32_t c = 0; c < 8; ++c) EXPECT_EQ(psci(3, kAffinity, nw::mpidr_of(c), 0), 0) << c;
  EXPECT_EQ(psci(3, kAffinity, 0x100, 1), 0);  // cluster 1
  EXPECT_EQ(psci(3, kAffinity, 0x100, 2), 0);  // the root
  EXPECT_EQ(psci(3, kAffinity, 0x100, 3), -2);
  EXPECT_EQ(psci(3, kAffinity, 0x200, 0), -2);
  EXPECT_EQ(psci(3, kCpuOn, 0x200, nw::kNsEntry, 0), -2);
  EXPECT_EQ(psci(3, kCpuOn, 0x101, nw::kNsEntry, 0), -4);
  // Cluster state 4 while the cluster's other CPUs run is denied, and
  // leaves every node running.
  EXPECT_EQ(psci(5, kSuspend, (1u << 24) | (4u << 4) | 3u, nw::kNsEntry, 0), -3);
  EXPECT_EQ(psci(5, kSuspend, (3u << 24) | 1u, nw::kNsEntry, 0), -2);   // above the root
  EXPECT_EQ(psci(5, kSuspend, 2u, nw::kNsEntry, 0), -2);  // no CPU state 2
  for (uint32_t id = 0; id < ZAZEZ_PSCI_NODES; ++id) {
    zazez_psci_node_view v{};
    ASSERT_TRUE(zazez_psci_node(id, &v));
    EXPECT_EQ(v.current, 0u) << v.name;
    EXPECT_EQ(v.state, ZAZEZ_PSCI_ON) << v.name;
  }
}

// A powering-down CPU_SUSPEND that finds an interrupt pending for the CPU
// does not go down: it answers at once, and the normal world's interrupt that
// stopped it is still taken on that CPU (its group stays enabled on the CPU's
// interface), here and on the next suspend.
TEST(PowerState, SuspendStoppedByAPendingInterruptLeavesItDeliverable) {
  ASSERT_TRUE(Machine::booted);
  securehw::clear_all_pending();
  constexpr uint32_t kNsSpi = 100;
  securehw::raise_ns_irq(2, kNsSpi);
  ASSERT_TRUE(securehw::ns_irq_deliverable(2));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(psci(2, kSuspend, (1u << 30) | 3u, nw::kNsEntry, 0), 0);
    EXPECT_FALSE(securehw::in_wfi(2));
    EXPECT_TRUE(securehw::ns_irq_deliverable(2));
  }
  securehw::clear_ns_irq(kNsSpi);
  EXPECT_FALSE(securehw::ns_irq_deliverable(2));
}

// Eight CPUs at once: CPUs 4-7 go off (the last one takes cluster 1 down),
// CPUs 2 and 3 suspend with power-down, CPU 1 is denied a cluster state,
// and CPU 0 watches, wakes and turns the others on again.
TEST(PowerState, EightCpusGoOffSuspendAndComeBack) {
  ASSERT_TRUE(Machine::booted);
  // A CPU with a pending interrupt does not go to sleep: start quiet.
  securehw::clear_all_pending();
  std::atomic<int64_t> off_result[8] = {};
  uint64_t off_regs[8][8] = {};
  std::atomic<int64_t> suspend_result[8] = {};
  std::vector<std::thread> cpus;
  for (uint32_t c = 4; c < 8; ++c) {
    cpus.emplace_back([&, c] { off_result[c] = psci(c, kCpuOff, 0, 0, 0, off_regs[c]); });
  }
  for (uint32_t c = 2; c < 4; ++c) {
    cpus.emplace_back([&, c] {
      suspend_result[c] = psci(c, kSuspend, (1u << 30) | 3u, nw::kNsEntry + 0x100 * c, 0x40 + c);
    });
  }
  cpus.emplace_back([&] { suspend_result[1] = psci(1, kSuspend, (1u << 24) | (4u << 4) | 3u, nw::kNsEntry, 0); });
  // The suspended CPUs wait in WFI; the CPUs turned off lose power there.
  for (uint32_t c = 2; c < 8; ++c) {
    if (!wait_for([c] { return c < 4 ? securehw::in_wfi(c) : securehw::powered_off(c); })) {
      ADD_FAILURE() << "CPU " << c << " not waiting; suspend " << suspend_result[c].load() << " off "
                    << off_result[c].load();
      for (uint32_t k = 2; k < 8; ++k) securehw::inject_on(k, 8);
      for (uint32_t k = 4; k < 8; ++k) psci(0, kCpuOn, nw::mpidr_of(k), nw::kNsEntry, 0);
      for (std::thread &t : cpus) t.join();
      return;
    }
  }
  ASSERT_TRUE(wait_for([] { return psci(0, kAffinity, 0x100, 1) == ZAZEZ_PSCI_OFF; }));
  // Each CPU that went down marked itself in the shared power-status words
  // and released the power-management lock on its way.
  auto power_word = [](uint32_t c) { return *reinterpret_cast<const uint32_t *>(securehw::phys(0x086007BC + 4 * c, 4)); };
  for (uint32_t c = 2; c < 8; ++c) EXPECT_EQ(power_word(c) & 1, 1u) << c;
  EXPECT_EQ(power_word(0) & 1, 0u);
  EXPECT_EQ(*reinterpret_cast<const uint32_t *>(securehw::phys(0x86514000 + 3 * sizeof(zazez_lock), 4)), 0u);
  for (uint32_t c = 4; c < 8; ++c) EXPECT_EQ(psci(0, kAffinity, nw::mpidr_of(c), 0), ZAZEZ_PSCI_OFF) << c;
  EXPECT_EQ(psci(0, kAffinity, 0x2, 0), ZAZEZ_PSCI_ON);  // suspended CPUs stay ON
  EXPECT_EQ(psci(0, kAffinity, 0x0, 2), ZAZEZ_PSCI_ON);  // the root: cluster 0 runs
  // Sequencer modes and power-mode words: the off CPUs and the suspended
  // ones run their deep programs, cluster 1 its off program.
  for (uint32_t c = 2; c < 8; ++c) {
    EXPECT_EQ(seq_template(kSeqC[c]), 4u) << c;
    EXPECT_EQ(securehw::reg_read(kPwrC[c] + 0x64), 4u) << c;
    EXPECT_EQ(securehw::reg_read(kPwrC[c] + 0x90) & 1, 1u) << c;
  }
  EXPECT_EQ(seq_template(kSeqCl1), 4u);
  EXPECT_EQ(securehw::reg_read(kPwrCl1 + 0x210), 6u);
  EXPECT_EQ(seq_template(kSeqC[0]), 1u);
  EXPECT_EQ(securehw::reg_read(0x0B000210), 0u);  // nothing written into the distributor for the root
  // CPU 1 was refused at once.
  ASSERT_TRUE(wait_for([&] { return suspend_result[1] != 0; }));
  EXPECT_EQ(suspend_result[1].load(), -3);
  // Turn CPUs 4-7 on; each starts again at its reset entry and reaches the
  // normal world at the CPU_ON entry with its context id.
  for (uint32_t c = 4; c < 8; ++c) EXPECT_EQ(psci(0, kCpuOn, nw::mpidr_of(c), nw::kNsEntry + 0x1000 * c, 0x70 + c), 0) << c;
  // Wake the suspended CPUs.
  for (uint32_t c = 2; c < 4; ++c) securehw::inject_on(c, 8);
  for (std::thread &t : cpus) t.join();
  for (uint32_t c = 2; c < 8; ++c) securehw::clear_pending_on(c, 8);
  for (uint32_t c = 4; c < 8; ++c) {
    EXPECT_FALSE(securehw::powered_off(c)) << c;
    const zazez_mon_ns_entry *e = zazez_mon_ns_entry_of(c);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->entry, nw::kNsEntry + 0x1000 * c) << c;
    EXPECT_EQ(e->x[0], 0x70u + c) << c;
    EXPECT_EQ(psci(0, kAffinity, nw::mpidr_of(c), 0), ZAZEZ_PSCI_ON) << c;
  }
  EXPECT_EQ(psci(0, kCpuOn, nw::mpidr_of(4), nw::kNsEntry, 0), -4);
  EXPECT_EQ(suspend_result[2].load(), 0);
  EXPECT_EQ(suspend_result[3].load(), 0);
  EXPECT_EQ(psci(0, kAffinity, 0x100, 1), ZAZEZ_PSCI_ON);
  for (uint32_t c = 0; c < 8; ++c) {
    EXPECT_EQ(seq_template(kSeqC[c]), 1u) << c;
    EXPECT_EQ(securehw::reg_read(kPwrC[c] + 0x64), 2u) << c;
    EXPECT_EQ(securehw::reg_read(kPwrC[c] + 0x90) & 1, 0u) << c;
  }
  EXPECT_EQ(seq_template(kSeqCl1), 1u);
  for (uint32_t id = 0; id < ZAZEZ_PSCI_NODES; ++id) {
    zazez_psci_node_view v{};
    ASSERT_TRUE(zazez_psci_node(id, &v));
    EXPECT_EQ(v.current, 0u) << v.name;
  }
  // Every CPU still answers calls; none is marked down any more.
  for (uint32_t c = 0; c < 8; ++c) EXPECT_EQ(nw::smc(c, kPrng, 0x22, {nw::kScratch, 4}).status, 0) << c;
  for (uint32_t c = 0; c < 8; ++c) EXPECT_EQ(power_word(c) & 1, 0u) << c;
}

// ---- The callback block of loaded code -------------------------------------------

// A block that records where and with what the kernel calls its hooks.
struct hook_call {
  uint32_t hook, cpu;
  uint64_t a[4];
};
std::mutex g_hook_m;
std::vector<hook_call> g_hook_calls;
int64_t g_hook2_answer = 0;

void record_hook(uint32_t hook, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0, uint64_t d = 0) {
  std::lock_guard<std::mutex> g(g_hook_m);
  g_hook_calls.push_back({hook, zazez_cur_cpu_num(), {a, b, c, d}});
}
std::vector<hook_call> hook_calls(uint32_t hook) {
  std::lock_guard<std::mutex> g(g_hook_m);
  std::vector<hook_call> out;
  for (const hook_call &h : g_hook_calls) {
    if (h.hook == hook) out.push_back(h);
  }
  return out;
}
int64_t rec_hook0(uint64_t a, uint64_t al, uint64_t b, uint64_t bl) {
  record_hook(0, a, al, b, bl);
  return -4;
}
uint64_t rec_hook1(uint64_t slot) {
  record_hook(1, slot);
  return slot;
}
int64_t rec_hook2(uint64_t a, uint64_t al, uint64_t b, uint64_t bl) {
  record_hook(2, a, al, b, bl);
  return g_hook2_answer;
}
void rec_hook3(uint64_t zero, uint64_t value) { record_hook(3, zero, value); }
void rec_hook4() { record_hook(4); }

using install_fn = int64_t(const zazez_hook_block *);
using irq_register_fn = int64_t(uint32_t, uint32_t, uint8_t);
using irq_unregister_fn = int64_t(uint32_t, uint32_t);

// Loaded code installs its block through group 1 row 1; the kernel then
// calls hook 3 at a CPU's warm start, hook 1 from 'mark pending' with the
// slot, hook 4 when the last CPU takes the system down, and hooks 0 and 2
// through the normal-world range hooks.
TEST(ServiceHooks, AnInstalledBlockIsCalledWhereTheKernelPromises) {
  ASSERT_TRUE(Machine::booted);
  securehw::clear_all_pending();
  auto *install = reinterpret_cast<install_fn *>(zazez_service_row(1, 1));
  ASSERT_NE(install, nullptr);
  static const zazez_hook_block block = {rec_hook0, rec_hook1, rec_hook2, rec_hook3, rec_hook4};
  EXPECT_EQ(install(nullptr), -16);
  ASSERT_EQ(install(&block), 0);

  // Hook 3: CPU 6 goes off and comes back through the warm path.
  std::thread off([] { psci(6, kCpuOff); });
  ASSERT_TRUE(wait_for([] { return securehw::powered_off(6); }));
  EXPECT_TRUE(hook_calls(3).empty());
  EXPECT_EQ(psci(1, kCpuOn, nw::mpidr_of(6), nw::kNsEntry, 0), 0);
  off.join();
  securehw::clear_pending_on(6, 8);
  std::vector<hook_call> h3 = hook_calls(3);
  ASSERT_EQ(h3.size(), 1u);
  EXPECT_EQ(h3[0].cpu, 6u);
  EXPECT_EQ(h3[0].a[0], 0u);

  // Hook 1: loaded code's interrupt in 'mark pending' form (flags without
  // bit 15) hands its slot; the 'notify' form does not call it.
  securehw::bind_thread(5, 1, true);
  auto *reg = reinterpret_cast<irq_register_fn *>(zazez_service_row(2, 1));
  auto *unreg = reinterpret_cast<irq_unregister_fn *>(zazez_service_row(2, 2));
  const int64_t mark_slot = reg(150, 1, 1);
  const int64_t notify_slot = reg(151, 0x8001, 1);
  ASSERT_GE(mark_slot, 0);
  ASSERT_GE(notify_slot, 0);
  securehw::inject_on(5, 150);
  ASSERT_TRUE(securehw::ns_fiq(5));
  securehw::inject_on(5, 151);
  ASSERT_TRUE(securehw::ns_fiq(5));
  std::vector<hook_call> h1 = hook_calls(1);
  ASSERT_EQ(h1.size(), 1u);
  EXPECT_EQ(h1[0].cpu, 5u);
  EXPECT_EQ(h1[0].a[0], static_cast<uint64_t>(mark_slot));
  EXPECT_EQ(unreg(150, 1), 0);
  EXPECT_EQ(unreg(151, 0x8001), 0);
  // Group 6 rows 1 to 3 tell the monitor that translation tables changed.
  const auto tlb_calls = [] {
    const std::vector<uint64_t> calls = securehw::monitor_calls(5);
    return std::count(calls.begin(), calls.end(), uint64_t{ZAZEZ_MON_TLB_CHANGED});
  };
  const auto tlb_before = tlb_calls();
  for (uint32_t row = 1; row <= 3; ++row) EXPECT_EQ(reinterpret_cast<int64_t (*)()>(zazez_service_row(6, row))(), 0);
  EXPECT_EQ(tlb_calls() - tlb_before, 3);
  securehw::clear_pending_on(5, 14);  // the notification interrupt of the 'notify' form
  securehw::bind_thread(5, 1, false);

  // Hook 4: seven CPUs wait powered down at CPU level; the eighth asks for
  // the system level with both clusters down, and only it calls hook 4.
  std::atomic<uint64_t> answers[8] = {};
  std::vector<std::thread> cpus;
  const auto down = [&](uint32_t c, uint64_t state) {
    uint64_t r[8] = {0x82000102, 0, state, 0, 0, 0, 0, 0};  // x2: the power state
    EXPECT_TRUE(securehw::ns_smc(c, r)) << c;
    answers[c] = r[0] + 1;
  };
  securehw::clear_all_pending();
  for (uint32_t c = 0; c < 7; ++c) {
    cpus.emplace_back(down, c, 0);
    EXPECT_TRUE(wait_for([&, c] { return securehw::in_wfi(c) || answers[c] != 0; })) << c;
    EXPECT_EQ(answers[c], 0u) << c;
  }
  EXPECT_TRUE(hook_calls(4).empty());
  cpus.emplace_back(down, 7, 0x4);
  EXPECT_TRUE(wait_for([&] { return securehw::in_wfi(7) || answers[7] != 0; }));
  std::vector<hook_call> h4 = hook_calls(4);
  EXPECT_EQ(h4.size(), 1u);
  EXPECT_EQ(h4.empty() ? 99u : h4[0].cpu, 7u);
  // The wake-up interrupt brings every CPU back out of the power-down path.
  for (uint32_t c = 0; c < 8; ++c) securehw::inject_on(c, 8);
  for (std::thread &t : cpus) t.join();
  for (uint32_t c = 0; c < 8; ++c) {
    securehw::clear_pending_on(c, 8);
    EXPECT_EQ(answers[c], 4u) << c;  // each power-down answers 3
  }
  EXPECT_EQ(hook_calls(4).size(), 1u);
  for (uint32_t c = 0; c < 8; ++c) EXPECT_EQ(nw::smc(c, kPrng, 0x22, {nw::kScratch, 4}).status, 0) << c;

  // Hooks 0 and 2 through the range hooks: both ranges must be normal-world
  // memory; the first answers 0 whatever hook 0 says, the second hook 2's
  // answer.
  constexpr uint64_t kA = nw::kScratch, kB = nw::kScratch + 0x1000;
  g_hook2_answer = 77;
  struct range_case {
    uint64_t a, b;
    int64_t want0, want2;
    size_t calls;
  } cases[] = {
      {kA, kB, 0, 77, 1},
      {ZAZEZ_SECURE_IMAGE_BASE, kB, -18, -18, 0},
      {kA, ZAZEZ_SECURE_IMAGE_BASE, -18, -18, 0},
  };
  for (const range_case &c : cases) {
    const size_t h0 = hook_calls(0).size(), h2 = hook_calls(2).size();
    EXPECT_EQ(zazez_ns_range_hook0(c.a, 16, c.b, 32), c.want0);
    EXPECT_EQ(zazez_ns_range_hook2(c.a, 16, c.b, 32), c.want2);
    EXPECT_EQ(hook_calls(0).size() - h0, c.calls);
    EXPECT_EQ(hook_calls(2).size() - h2, c.calls);
  }
  const hook_call last = hook_calls(2).back();
  EXPECT_EQ(last.a[0], kA);
  EXPECT_EQ(last.a[1], 16u);
  EXPECT_EQ(last.a[2], kB);
  EXPECT_EQ(last.a[3], 32u);
  // Without hooks 0 and 2 both range hooks answer 0.
  static const zazez_hook_block partial = {nullptr, rec_hook1, nullptr, rec_hook3, rec_hook4};
  ASSERT_EQ(install(&partial), 0);
  EXPECT_EQ(zazez_ns_range_hook0(kA, 16, kB, 32), 0);
  EXPECT_EQ(zazez_ns_range_hook2(kA, 16, kB, 32), 0);
}

// The log text in write order (the ring from its oldest byte once it wrapped).
std::string read_log_in_order() {
  const uint64_t buf = nw::kScratch + 0x100000;
  EXPECT_EQ(nw::smc(1, kReadDiag, 0x22, {buf, 8192}).status, 0);
  const uint8_t *area = nw::mem(buf, 8192);
  uint16_t hdr[2];
  std::memcpy(hdr, area + ZAZEZ_DIAG_OFF_RING_HDR, 4);
  const std::string ring(reinterpret_cast<const char *>(area + ZAZEZ_DIAG_OFF_LOG), ZAZEZ_DIAG_LOG_SIZE);
  if (hdr[0] == 0) return ring.substr(0, hdr[1]);
  return ring.substr(hdr[1]) + ring.substr(0, hdr[1]);
}

// Loaded code writes its own records through group 1 row 2: the kernel
// log's conversions and line ending, read back by the normal world; a
// missing format is refused and writes nothing.
TEST(ServiceTables, Group1Row2WritesAFormattedRecordIntoTheDiagnosticLog) {
  ASSERT_TRUE(Machine::booted);
  using record_fn = int64_t(const char *, ...);
  auto *record = reinterpret_cast<record_fn *>(zazez_service_row(1, 2));
  ASSERT_NE(record, nullptr);
  securehw::bind_thread(5, 1, true);
  struct log_case {
    const char *aim;
    int64_t result;
    std::string want;
  };
  std::vector<log_case> cases;
  cases.push_back({"compact record", record("(%x %lx)", 0x0912345Au, 0xABCDEF0123ul), "(912345a abcdef0123)\r\n"});
  cases.push_back({"four values", record("(%x %lx %lx %lx %lx)", 0x09000001u, 1ul, 2ul, 0x30ul, 0xfffful),
                   "(9000001 1 2 30 ffff)\r\n"});
  cases.push_back({"text, signed and padded values, inner line feed",
                   record("image %s: %d/%u 0x%08x\nnext", "svc", -7, 42u, 0xBEEFu),
                   "image svc: -7/42 0x0000beef\r\nnext\r\n"});
  const std::string before = read_log_in_order();
  EXPECT_EQ(record(nullptr), -16);
  securehw::bind_thread(5, 1, false);
  const std::string text = read_log_in_order();
  EXPECT_EQ(text, before);  // the refused call wrote nothing
  size_t at = 0;
  for (const log_case &c : cases) {
    EXPECT_EQ(c.result, 0) << c.aim;
    const size_t found = text.find(c.want, at);
    EXPECT_NE(found, std::string::npos) << c.aim;
    if (found != std::string::npos) at = found + c.want.size();
  }
  // The records are the newest text, in call order.
  EXPECT_EQ(at, text.size());
}

// ---- Debug-trace clock ---------------------------------------------------------

TEST(TraceClock, SwitchAndQueryVoteThroughThePowerManager) {
  ASSERT_TRUE(Machine::booted);
  constexpr uint32_t kSwitch = 0x02001601, kQuery = 0x02001602;
  const nw::answer bad = nw::smc(1, kSwitch, 0x2, {0, 2});
  EXPECT_EQ(bad.status, 0);
  EXPECT_EQ(bad.x[1], 131u);
  EXPECT_EQ(nw::smc(1, kQuery, 0x1, {1}).x[1], 131u);
  // Boot marked the power manager ready for votes; while its channel is not
  // ready the vote goes nowhere but the clock counts as voted on.
  nw::answer q = nw::smc(1, kQuery, 0x1, {0});
  EXPECT_EQ(q.x[1], 0u);
  EXPECT_EQ(q.x[2], 0u);
  size_t from = securehw::rpm_requests().size();
  EXPECT_EQ(nw::smc(1, kSwitch, 0x2, {0, 1}).x[1], 0u);
  EXPECT_EQ(securehw::rpm_requests().size(), from);
  EXPECT_EQ(nw::smc(1, kQuery, 0x1, {0}).x[2], 1u);
  securehw::reg_write(0x01956000, 2);
  from = securehw::rpm_requests().size();
  EXPECT_EQ(nw::smc(1, kSwitch, 0x2, {0, 1}).x[1], 0u);
  const std::vector<securehw::rpm_request> sent = securehw::rpm_requests();
  ASSERT_EQ(sent.size(), from + 1);
  EXPECT_EQ(sent.back().type, zazez_rpm_word("clk0"));
  EXPECT_EQ(sent.back().id, 1u);
  const uint32_t want[3] = {zazez_rpm_word("STAT"), 4, 1};
  ASSERT_EQ(sent.back().data.size(), 12u);
  EXPECT_EQ(std::memcmp(sent.back().data.data(), want, 12), 0);
  q = nw::smc(1, kQuery, 0x1, {0});
  EXPECT_EQ(q.x[1], 0u);
  EXPECT_EQ(q.x[2], 1u);
  EXPECT_EQ(nw::smc(1, kSwitch, 0x2, {0, 0}).x[1], 0u);
  EXPECT_EQ(nw::smc(1, kQuery, 0x1, {0}).x[2], 0u);
}

// ---- Activity monitor -------------------------------------------------------------

TEST(ActivityMonitor, ChannelIsProgrammedSamplesEventsAndSaturates) {
  ASSERT_TRUE(Machine::booted);
  constexpr uint32_t kQuery = 0x02000904;
  auto cmd = [](std::vector<uint64_t> a) {
    a.resize(6, 0);
    return nw::smc(2, kQuery, 0x6, a);
  };
  EXPECT_EQ(cmd({0}).x[1], 0x20000u);
  EXPECT_EQ(cmd({3, 0, 50}).status, -2);         // not configured
  EXPECT_EQ(cmd({5, 0, 2, 3, 32}).status, -2);    // second id out of range
  EXPECT_EQ(cmd({21}).status, -2);
  // Channel 0 on id 3; the channel clock equals the tick rate so that the
  // busy ratio is the parameter / 64.
  const uint32_t clock = 19200000;
  std::memcpy(nw::mem(0x000631C8, 4), &clock, 4);
  ASSERT_EQ(cmd({5, 0, 1, 3, 32}).status, 0);     // one id: the second is ignored
  ASSERT_EQ(cmd({6, 0, 1, 3, 64}).status, 0);     // rise 1, fall 3, step 64
  ASSERT_EQ(cmd({7, 0, 100, 200}).status, 0);
  ASSERT_EQ(cmd({8, 0, 1, 64 * 20000}).status, 0);  // selector 0 never busy, 1 always busy
  ASSERT_EQ(cmd({9, 0, 5, 5}).status, 0);
  ASSERT_EQ(cmd({10, 0, 5, 5}).status, 0);
  for (uint64_t c : {11, 12, 13}) ASSERT_EQ(cmd({c, 0, 1000, 1000}).status, 0);
  for (uint64_t c : {14, 15, 16}) ASSERT_EQ(cmd({c, 0, 10, 10}).status, 0);
  ASSERT_EQ(cmd({17, 0, 50}).status, 0);
  const size_t from = securehw::events().size();
  ASSERT_EQ(cmd({18, 0, 3, 4, 10, 1}).status, 0);  // the last parameter: programmed
  // Register sequence of the first programming: hold everything, hold and
  // configure id 3, enable it, arm its interrupt, thresholds, release.
  std::vector<std::pair<uint64_t, uint32_t>> writes;
  for (size_t i = from; i < securehw::events().size(); ++i) {
    const securehw::event e = securehw::events()[i];
    if (e.kind == 'w' && e.what >= 0x42000 && e.what < 0x43000) writes.emplace_back(e.what, static_cast<uint32_t>(e.value));
  }
  const std::vector<std::pair<uint64_t, uint32_t>> want = {
      {0x42060, 0xFFFFFFFF}, {0x42060, 0xFFFFFFFF}, {0x42130, 0x80000000u | (64u << 8) | (1u << 4) | 3u},
      {0x42050, 0x8},        {0x42024, 0x8},        {0x42134, 0xE0000000u},
      {0x42060, 0xFFFFFFF7}};
  EXPECT_EQ(writes, want);
  // Events on id 3: the budget fills and the interrupt is masked.
  securehw::reg_write(0x42004, 1u << 3);
  const uint64_t used[3] = {3000, 6000, 10000};
  for (uint64_t u : used) {
    const nw::answer a = cmd({1});
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.x[1], 0u);
    EXPECT_EQ(a.x[2], u);
  }
  EXPECT_EQ(securehw::reg_read(0x42024) & 0x8, 0u);
  // A refill takes 4 back and arms the channel again.
  const nw::answer refill = cmd({2, 0});
  EXPECT_EQ(refill.status, 0);
  EXPECT_EQ(refill.x[1], 6000u);
  EXPECT_EQ(securehw::reg_read(0x42024) & 0x8, 0x8u);
  securehw::reg_write(0x42004, 1u << 9);  // another id: no channel
  EXPECT_EQ(cmd({1}).x[1], 0xFFFFFFFFu);
  EXPECT_EQ(cmd({19, 0, 3, 1, 2, 3}).status, 0);
  EXPECT_EQ(cmd({19, 0, 4, 1, 2, 3}).status, -2);
  EXPECT_EQ(cmd({4, 0}).status, 0);
  EXPECT_EQ(cmd({4, 0}).status, -2);
  EXPECT_EQ(cmd({20, 0}).status, 0);
  EXPECT_EQ(cmd({0}).x[1], 0x10010u);
}

// ---- Security start-up on the booted machine --------------------------------------
// The kernel's own cold boot programmed every unit: the tests play the bus
// masters against what the hardware holds and call through the call entry.

// The handler's result of a call whose table entry does not fill the answer.
int64_t handler_result(const nw::answer &a) { return static_cast<int64_t>(static_cast<int32_t>(a.x[1])); }

TEST(StartUp, SecureOnlyRegionRefusesANormalWorldAccessWithItsSyndrome) {
  ASSERT_TRUE(Machine::booted);
  securehw::xpu_model &ddr = *board::hw().xpu.at(3);
  // Unmapped DDR is open; the kernel image is closed to every VMID.
  EXPECT_TRUE(ddr.access(board::ns_read(3, 0x90000000)));
  // The kernel's log-only violation mode keeps the machine running.
  ASSERT_EQ(nw::smc(1, 0x02000C0E, 0x2, {1, 0}).status, 0);
  EXPECT_FALSE(ddr.access(board::ns_write(4, 0x86520040)));
  // The non-secure error block latched the address and the syndrome: the
  // master, the VMID, a non-secure write.
  EXPECT_TRUE(ddr.error_latched(1));
  EXPECT_EQ(ddr.peek(0x0c0), 0x86520040u);
  const uint32_t syn0 = ddr.peek(0x0d0), syn1 = ddr.peek(0x0d4);
  EXPECT_EQ(syn0 & 0xff, 0x41u);
  EXPECT_EQ((syn0 >> 16) & 0xff, 4u);
  EXPECT_EQ((syn1 >> 25) & 1, 1u);  // a write
  EXPECT_EQ((syn1 >> 6) & 1, 1u);   // non-secure
  // A resource-group unit: SEC_CTRL's group 1 is secure.
  EXPECT_FALSE(board::hw().xpu.at(60)->access(board::ns_read(0, board::rg_page(board::units()[0], 1))));
  // The late step made SEC_CTRL's group 3 an MSA group: the MSA domain
  // reaches it, the normal world no longer.
  EXPECT_EQ(board::hw().xpu.at(60)->group(3).msa_ctl & 1, 1u);
  EXPECT_FALSE(board::hw().xpu.at(60)->access(board::ns_read(4, board::rg_page(board::units()[0], 3))));
  securehw::xpu_access msa = board::ns_read(4, board::rg_page(board::units()[0], 3));
  msa.msa = true;
  EXPECT_TRUE(board::hw().xpu.at(60)->access(msa));
}

TEST(StartUp, DdrLockAndPageTableDonationServeValidRequestsOnce) {
  ASSERT_TRUE(Machine::booted);
  securehw::xpu_model &ddr = *board::hw().xpu.at(3);
  // A range in secure memory, an empty and a wrapping range are refused.
  EXPECT_EQ(handler_result(nw::smc(2, 0x02000C24, 0x2, {0x86500000, 0x1000})), -1);
  EXPECT_EQ(handler_result(nw::smc(2, 0x02000C24, 0x2, {0x9A000000, 0})), -1);
  EXPECT_EQ(handler_result(nw::smc(2, 0x02000C24, 0x2, {0xFFFFFFFF, 2})), -1);
  // A valid range is locked to VMID 3 once.
  const nw::answer lock = nw::smc(2, 0x02000C24, 0x2, {0x9A000000, 0x10000});
  EXPECT_EQ(lock.status, 0);
  EXPECT_EQ(handler_result(lock), 0);
  EXPECT_TRUE(ddr.access(board::ns_read(3, 0x9A000100)));
  EXPECT_FALSE(ddr.access(board::ns_read(0, 0x9A000100)));
  EXPECT_EQ(handler_result(nw::smc(2, 0x02000C24, 0x2, {0x9B000000, 0x10000})), -1);

  // Page-table memory: a block in secure memory or too short is refused;
  // a normal-world block of the full size is taken once.
  constexpr uint64_t kBlock = nw::kScratch + 0x800000;
  EXPECT_EQ(nw::smc(3, 0x02000C04, 0x23, {0x86600000, 0x21000, 0}).status, -8);
  EXPECT_NE(static_cast<int64_t>(nw::smc(3, 0x02000C04, 0x23, {kBlock, 0x20000, 0}).x[1]), 0);
  const nw::answer give = nw::smc(3, 0x02000C04, 0x23, {kBlock, 0x21000, 0});
  EXPECT_EQ(give.status, 0);
  EXPECT_EQ(give.x[1], 0u);
  EXPECT_NE(static_cast<int64_t>(nw::smc(3, 0x02000C04, 0x23, {kBlock + 0x100000, 0x21000, 0}).x[1]), 0);
  // A later normal-world buffer inside the donated block is refused.
  EXPECT_EQ(nw::smc(3, kPrng, 0x22, {kBlock + 0x1000, 16}).status, -8);
  EXPECT_EQ(nw::smc(3, kPrng, 0x22, {kBlock + 0x21000, 16}).status, 0);
}

TEST(StartUp, SerialCoreIsHandedToAnotherNormalWorldOwner) {
  ASSERT_TRUE(Machine::booted);
  securehw::xpu_model &blsp1 = *board::hw().xpu.at(45);
  const uint64_t page = board::rg_page(board::units()[10], board::kSerialCoreRg);
  ASSERT_EQ(board::units()[10].id, 45u);
  // Configured owner 3 (VMID 3) at boot.
  EXPECT_TRUE(blsp1.access(board::ns_read(3, page)));
  EXPECT_FALSE(blsp1.access(board::ns_read(5, page)));
  // The secure world's owner number and unknown owners or cores are refused.
  EXPECT_EQ(handler_result(nw::smc(4, 0x02000403, 0x2, {board::kSerialCore, 1})), -4);
  EXPECT_EQ(handler_result(nw::smc(4, 0x02000403, 0x2, {board::kSerialCore, 2})), -4);
  EXPECT_EQ(handler_result(nw::smc(4, 0x02000403, 0x2, {12, 6})), 16);
  const nw::answer a = nw::smc(4, 0x02000403, 0x2, {board::kSerialCore, 6});
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(handler_result(a), 0);
  EXPECT_TRUE(blsp1.access(board::ns_read(5, page)));
  EXPECT_FALSE(blsp1.access(board::ns_read(3, page)));
  // And back.
  EXPECT_EQ(handler_result(nw::smc(4, 0x02000403, 0x2, {board::kSerialCore, 3})), 0);
  EXPECT_TRUE(blsp1.access(board::ns_read(3, page)));
}

TEST(StartUp, LockedAreaOpensOnlyWithItsFullKeyAndFewGuesses) {
  ASSERT_TRUE(Machine::booted);
  securehw::xpu_model &ddr = *board::hw().xpu.at(3);
  constexpr uint64_t kArea = 0x9C000000, kSize = 0x2000, kRecord = 0x866FE064;
  auto key = [] {
    uint32_t k = 0;
    std::memcpy(&k, nw::mem(kRecord + 12, 4), 4);
    return k;
  };
  auto lock = [&] { return handler_result(nw::smc(5, 0x0200020C, 0x3, {1, kArea, kSize})); };
  auto unlock = [&](uint64_t k) { return handler_result(nw::smc(5, 0x0200020D, 0x4, {1, kArea, kSize, k})); };
  EXPECT_EQ(handler_result(nw::smc(5, 0x0200020C, 0x3, {0, kArea, kSize})), -16);
  EXPECT_EQ(handler_result(nw::smc(5, 0x0200020C, 0x3, {1, kArea, 0x1800})), -18);
  ASSERT_EQ(lock(), 0);
  // The area is closed to the normal world but for the peer's VMID, and no
  // longer passes as a normal-world buffer.
  EXPECT_FALSE(ddr.access(board::ns_read(0, kArea)));
  EXPECT_TRUE(ddr.access(board::ns_read(5, kArea)));
  EXPECT_EQ(nw::smc(5, kPrng, 0x22, {kArea, 16}).status, -8);
  const uint32_t k = key();
  ASSERT_NE(k, 0u);
  EXPECT_EQ(nw::mem(kRecord, 1)[0], 1);
  ASSERT_EQ(unlock(k), 0);
  EXPECT_TRUE(ddr.access(board::ns_read(0, kArea)));
  EXPECT_EQ(key(), 0u);
  // Locked again: the key's low byte alone does not open it, every wrong
  // key draws a new one, and after three wrong keys the right one is refused.
  ASSERT_EQ(lock(), 0);
  const uint32_t k2 = key();
  EXPECT_EQ(unlock(k2 & 0xFF), -16);
  EXPECT_NE(key(), k2);
  EXPECT_EQ(unlock(k2), -16);  // the old key no longer works
  EXPECT_EQ(unlock(key() ^ 1), -16);
  EXPECT_EQ(unlock(key()), -16);  // locked out until the next boot
  EXPECT_FALSE(ddr.access(board::ns_read(0, kArea)));
}

TEST(StartUp, NormalWorldFuseProgrammingIsRefusedForKernelRowsAndAfterBoot) {
  ASSERT_TRUE(Machine::booted);
  const uint64_t buf = nw::kScratch + 0x9000;
  std::memset(nw::mem(buf, 8), 0xFF, 8);
  auto program = [&](uint64_t row, uint64_t size) { return nw::smc(6, 0x02000806, 0x884, {row, buf, size, 0}); };
  const uint32_t writes = board::hw().fuses->raw_writes();
  for (uint64_t row : {0xA01E0ull, 0xA0130ull, 0xA0138ull, 0xA0140ull, 0xA0410ull, 0xA0154ull, 0xA4150ull}) {
    const nw::answer a = program(row, 8);
    EXPECT_EQ(static_cast<int64_t>(a.x[1]), -16) << std::hex << row;
  }
  EXPECT_EQ(static_cast<int64_t>(program(0xA0150, 7).status), -2);
  // A row the normal world could have programmed during boot.
  EXPECT_EQ(static_cast<int64_t>(program(0xA0150, 8).x[1]), -2);
  EXPECT_EQ(board::hw().fuses->raw_writes(), writes);
}

TEST(StartUp, SecureStateWordFollowsTheFuses) {
  ASSERT_TRUE(Machine::booted);
  // A device with nothing fused: every condition unmet.
  nw::answer a = nw::smc(7, 0x02000604, 0x0);
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(a.x[1], 0x7Fu);
  EXPECT_EQ(a.x[2], 0u);
  // Debug disabled, the version field and the RPMB-provisioned bit fused.
  securehw::fuse_rom_model &f = *board::hw().fuses;
  f.set_corrected(0xA0154, 0x0207F8FE | 0x00780000);
  f.set_corrected(0xA0138, 1);
  a = nw::smc(7, 0x02000604, 0x0);
  EXPECT_EQ(a.x[1], 0x7Fu & ~(0x4u | 0x8u | 0x20u));
  // Into a buffer: the whole buffer in DDR, at least 8 bytes.
  const uint64_t buf = nw::kScratch + 0xA000;
  std::memset(nw::mem(buf, 8), 0xEE, 8);
  EXPECT_EQ(handler_result(nw::smc(7, 0x02000606, 0x22, {buf, 8})), 0);
  uint64_t w = 0;
  std::memcpy(&w, nw::mem(buf, 8), 8);
  EXPECT_EQ(w, 0x53u);
  EXPECT_EQ(handler_result(nw::smc(7, 0x02000606, 0x22, {buf, 7})), -16);
  f.set_corrected(0xA0154, 0);
  f.set_corrected(0xA0138, 0);
  // Storage-encryption keys: a 16-byte key is refused before anything else.
  EXPECT_EQ(handler_result(nw::smc(7, 0x02001002, 0x885, {2, buf, 16, buf + 64, 32})), -16);
  EXPECT_EQ(handler_result(nw::smc(7, 0x02001003, 0x1, {1})), -16);
}

TEST(StartUp, TraceEnableOpensTheCallingCpusDebugLock) {
  ASSERT_TRUE(Machine::booted);
  const size_t before = securehw::reg_writes_to(0x061D4FB0).size();
  const nw::answer a = nw::smc(6, 0x02000404, 0x0);
  ASSERT_TRUE(a.answered);
  // No debug policy and debug allowed (secure boot off): trace is enabled
  // and CPU 6 (cluster 1) opens its lock at 0x061D4FB0.
  EXPECT_EQ(handler_result(a), 0);
  EXPECT_EQ(zazez_trace_enabled(), 1u);
  const auto w = securehw::reg_writes_to(0x061D4FB0);
  ASSERT_GT(w.size(), before);
  EXPECT_EQ(w.back().second, 0xC5ACCE55u);
  // The shared word: no image 28 in this boot's table (-4), and the call is
  // answered once per boot.
  const nw::answer first = nw::smc(6, 0x02000113, 0x0);
  EXPECT_EQ(first.status, -2);  // the handler failed
  EXPECT_EQ(static_cast<int64_t>(first.x[1]), -4);
  EXPECT_EQ(static_cast<int64_t>(nw::smc(6, 0x02000113, 0x0).x[1]), -2);
  // The reserved call answers -4; the restore call of an unknown device 0.
  EXPECT_EQ(handler_result(nw::smc(6, 0x02000402, 0x2, {0, 0})), -4);
  EXPECT_EQ(handler_result(nw::smc(6, 0x02000C02, 0x2, {5, 0})), 0);
}

// ---- The PMIC arbiter as the cold boot configured it ----------------------------------------

constexpr uint64_t kArb = securehw::kSpmiArbBase;

uint32_t arb_channel_of(const board::arb_entry &e) {
  const securehw::spmi_arb_model &arb = *board::hw().arb;
  const uint32_t want = (uint32_t{e.slave} << 16) | (uint32_t{e.periph} << 8);
  uint32_t found = 256, hits = 0;
  for (uint32_t c = 0; c < 256; ++c) {
    if (arb.reg(0xF800 + 4 * c) == want) {
      found = c;
      ++hits;
    }
  }
  return hits == 1 ? found : 256;
}

TEST(StartUp, PmicArbiterChannelsOwnersAndLookupTreeFollowTheConfiguration) {
  ASSERT_TRUE(Machine::booted);
  const securehw::spmi_arb_model &arb = *board::hw().arb;
  // Static mapping mode, the PVC port with its flag, the priorities and the
  // 0xF008 bit.
  EXPECT_EQ(arb.reg(0xAF54) & 1, 1u);
  EXPECT_EQ(arb.reg(0xAF08) & 1, 0u);
  EXPECT_EQ(arb.reg(0xAF14) & 1, 1u);
  EXPECT_EQ(arb.reg(0xF204) & 3, 3u);
  for (uint32_t i = 0; i < board::kArbPriorities.size(); ++i) EXPECT_EQ(arb.reg(0xF100 + 4 * i), board::kArbPriorities[i]);
  EXPECT_EQ(arb.reg(0xF008) & 1, 1u);
  // Every configured peripheral has exactly one channel, owned by its EE,
  // and the lookup tree leads to that channel.
  std::vector<uint32_t> chans;
  for (const board::arb_entry &e : board::arb_entries()) {
    const uint32_t c = arb_channel_of(e);
    ASSERT_LT(c, 256u) << int{e.slave} << ":" << int{e.periph};
    chans.push_back(c);
    EXPECT_EQ(arb.reg(0xA700 + 4 * c), ((((uint32_t{e.slave} << 8) | e.periph) << 16) | e.owner)) << c;
    EXPECT_EQ(arb.tree_lookup(e.slave, e.periph), static_cast<int32_t>(c)) << c;
  }
  // Channels are handed out from 0 grouped by owner (owner 0 first), so
  // each owner's interrupt registers form one range.
  std::vector<uint32_t> sorted = chans;
  std::sort(sorted.begin(), sorted.end());
  for (uint32_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i], i);
  for (size_t i = 0; i < chans.size(); ++i) {
    for (size_t k = 0; k < chans.size(); ++k) {
      if (board::arb_entries()[i].owner < board::arb_entries()[k].owner) {
        EXPECT_LT(chans[i], chans[k]);
      }
    }
  }
  // The kernel's own bus tables were rebuilt from the arbiter afterwards.
  for (size_t i = 0; i < chans.size(); ++i) {
    uint16_t ch = 0;
    const board::arb_entry &e = board::arb_entries()[i];
    ASSERT_EQ(SpmiBus_FindChannel(SpmiBus_GetBus(0), e.slave, e.periph, &ch), 0u);
    EXPECT_EQ(ch, chans[i]);
  }
  // The resource groups written back into the configuration: one command
  // range over the seven channels, one interrupt range per owner.
  DALPropHandle h{};
  ASSERT_EQ(pmic_get_props("/pmic/periph/kx710/PWR710", &h), 0);
  DALPropValue v{};
  ASSERT_EQ(DAL_GetPropValue(&h, "spmi_rg_config", 0, &v), 0);
  const auto *rg = reinterpret_cast<const SpmiRgCfg *>(v.value);
  struct want_rg {
    uint8_t owner;
    uint32_t start, size;
    uint8_t first, last;
  };
  const want_rg want[] = {{0, 0x1800000, 0x2000, 0, 1},
                          {1, 0x1802000, 0x4000, 2, 5},
                          {0xFF, 0x400000, 7 * 0x8000, 0, 6},
                          {3, 0x1806000, 0x1000, 6, 6}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rg[i].owner, want[i].owner) << i;
    EXPECT_EQ(rg[i].start, kArb + want[i].start) << i;
    EXPECT_EQ(rg[i].size, want[i].size) << i;
    EXPECT_EQ(rg[i].first, want[i].first) << i;
    EXPECT_EQ(rg[i].last, want[i].last) << i;
  }
  EXPECT_EQ(rg[4].size, 0u);
  // Their access-control partitions: index, flags and masks per owner, the
  // range inside the arbiter's 32 MB window.
  zazez_xpu_partition parts[4] = {};
  ASSERT_EQ(pmic_rg_to_mpu_partitions(parts, rg, 4), 4);
  const uint32_t mask_b[4] = {0x8 | 2, 0x4 | 2, 0xFFFFFF, 0x20 | 2};
  for (uint16_t i = 0; i < 4; ++i) {
    EXPECT_EQ(parts[i].rg.index, i);
    EXPECT_EQ(parts[i].rg.flags, 0x411u);
    EXPECT_EQ(parts[i].rg.mask_a, 0xFFFFFFFEu);
    EXPECT_EQ(parts[i].rg.mask_b, mask_b[i]) << i;
    EXPECT_EQ(parts[i].start, want[i].start) << i;
    EXPECT_EQ(parts[i].end, want[i].start + want[i].size) << i;
  }
  EXPECT_EQ(pmic_rg_to_mpu_partitions(nullptr, rg, 4), -1);
  // The boot programmed them into the MPU that guards the arbiter: each
  // range opens to the writers of its owner (and VMID 1) only.
  securehw::xpu_model &guard = *board::hw().xpu.at(board::kArbGuardUnit);
  ASSERT_EQ(nw::smc(1, 0x02000C0E, 0x2, {1, 0}).status, 0);  // log-only violations
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(guard.group(i).start, want[i].start) << i;
    EXPECT_EQ(guard.group(i).end, want[i].start + want[i].size) << i;
  }
  struct write_case {
    uint32_t vmid;
    uint32_t offset;
    bool allowed;
  };
  const write_case writes[] = {{3, 0x1800000, true},  {5, 0x1800000, false}, {2, 0x1802000, true},
                               {3, 0x1802000, false}, {7, 0x400000, true},   {5, 0x1806000, true},
                               {3, 0x1806000, false}};
  for (const write_case &w : writes) {
    EXPECT_EQ(guard.access(board::ns_write(w.vmid, kArb + w.offset + 0x10)), w.allowed)
        << "VMID " << w.vmid << " at " << std::hex << w.offset;
  }
}

TEST(StartUp, PmicIdentificationAndResetActionThroughTheKernelsCalls) {
  ASSERT_TRUE(Machine::booted);
  securehw::bind_thread(2, 1, true);
  securehw::spmi_arb_model &arb = *board::hw().arb;
  EXPECT_EQ(pmic_get_model(0), board::kPmic0Model);
  EXPECT_EQ(pmic_get_model(1), board::kPmic1Model);
  EXPECT_EQ(pmic_get_model(2), 0u);
  EXPECT_EQ(pmic_get_model(7), 0x7FFFFFFFu);
  EXPECT_EQ(pmic_get_revision(0), 1u);  // revision 0 of a model other than 1 reads as 1
  EXPECT_EQ(pmic_get_revision(1), 2u);
  PmicDeviceInfo info{};
  ASSERT_EQ(pmic_get_device_info(1, &info), 0u);
  EXPECT_EQ(info.model, 37u);
  EXPECT_EQ(info.revision, 2u);
  EXPECT_EQ(info.metal, 1u);
  EXPECT_EQ(pmic_get_device_info(7, &info), 23u);
  EXPECT_EQ(pmic_get_device_info(0, nullptr), 23u);
  struct slave_case {
    uint32_t index, number, result, slave;
  };
  for (const slave_case c : {slave_case{1, 1, 0, 3}, slave_case{0, 0, 0, 0}, slave_case{7, 1, 0, 15},
                             slave_case{2, 0, 23, 0}, slave_case{0, 2, 23, 0}, slave_case{8, 0, 23, 0}}) {
    uint32_t s = 0xABCD;
    EXPECT_EQ(pmic_get_slave_id(c.index, c.number, &s), c.result) << c.index << "/" << c.number;
    if (c.result == 0) {
      EXPECT_EQ(s, c.slave) << c.index;
    }
  }
  uint8_t b = 0;
  ASSERT_EQ(pmic_read_byte(2, 0x0105, &b, 0), 0u);
  EXPECT_EQ(b, board::kPmic1Model);
  // Reset action of mode 1 on the default platform: code 7 into PMIC 0,
  // code 4 into PMIC 1, each between disabling and enabling the reset.
  const size_t before = arb.pmic_writes().size();
  EXPECT_EQ(pmic_arb_config_subsys_access(5), 14u);
  EXPECT_EQ(pmic_arb_config_subsys_access(3), 23u);
  EXPECT_EQ(arb.pmic_writes().size(), before);
  ASSERT_EQ(pmic_arb_config_subsys_access(1), 0u);
  const auto w = arb.pmic_writes();
  struct wr {
    uint32_t slave;
    uint16_t addr;
    uint8_t value;
  };
  const wr want[] = {{0, 0x85B, 0}, {0, 0x85A, 7}, {0, 0x85B, 0x80}, {2, 0x85B, 0}, {2, 0x85A, 4}, {2, 0x85B, 0x80}};
  ASSERT_EQ(w.size(), before + 6);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(w[before + i].slave, want[i].slave) << i;
    EXPECT_EQ(w[before + i].addr, want[i].addr) << i;
    EXPECT_EQ(w[before + i].value, want[i].value) << i;
  }
  EXPECT_EQ(arb.pmic_reg(0, 0x85A), 7);
  EXPECT_EQ(arb.pmic_reg(2, 0x85A), 4);
}

TEST(StartUp, HostilePmicRequestsAreRefusedWithTheirCodes) {
  ASSERT_TRUE(Machine::booted);
  securehw::bind_thread(2, 1, true);
  securehw::spmi_arb_model &arb = *board::hw().arb;
  uint8_t buf[16] = {};
  struct read_case {
    const char *what;
    uint8_t slave;
    uint16_t addr;
    uint32_t len;
    uint32_t want;
    bool reaches_arbiter;
  };
  const read_case cases[] = {
      {"a channel owned by the normal world", 0x00, 0x4000, 1, SPMI_DENIED, true},
      {"a channel owned by the modem", 0x02, 0x6100, 4, SPMI_DENIED, true},
      {"a second bus", 0x10, 0x0105, 1, SPMI_BAD_BUS, false},
      {"a slave without a channel", 0x05, 0x0105, 1, SPMI_NO_CHANNEL, false},
      {"a peripheral without a channel", 0x00, 0x9900, 1, SPMI_NO_CHANNEL, false},
      {"a zero length", 0x02, 0x0105, 0, SPMI_NO_BUFFER, false},
  };
  for (const read_case &c : cases) {
    const uint32_t before = arb.commands();
    EXPECT_EQ(SpmiBus_Read(c.slave, 0, c.addr, buf, c.len, nullptr), c.want) << c.what;
    EXPECT_EQ(arb.commands() != before, c.reaches_arbiter) << c.what;
  }
  const uint8_t one = 0x5A;
  EXPECT_EQ(SpmiBus_Write(0x01, 0, 0x4010, &one, 1), SPMI_DENIED);
  EXPECT_EQ(arb.pmic_reg(1, 0x4010), 0);
  EXPECT_EQ(pmic_read_byte(0, 0x4000, buf, 0), 9u);
  // The configuration layer's checks.
  uint8_t s = 0, p = 0, o = 0;
  uint16_t ch = 0;
  EXPECT_EQ(SpmiCfg_GetChannelInfo(0, 256, &s, &p, &o), SPMI_BAD_CHANNEL);
  EXPECT_EQ(SpmiCfg_GetChannelInfo(1, 0, &s, &p, &o), SPMI_BAD_BUS);
  EXPECT_EQ(SpmiCfg_FindPeriphOwner(0, 16, 0x40, &ch, &o), SPMI_CFG_BAD_SLAVE);
  EXPECT_EQ(SpmiCfg_FindPeriphOwner(0, 7, 0x40, &ch, &o), SPMI_NO_CHANNEL);
  ASSERT_EQ(SpmiCfg_FindPeriphOwner(0, 1, 0x40, &ch, &o), 0u);
  EXPECT_EQ(o, 0u);
  EXPECT_EQ(ch, arb_channel_of({1, 0x40, 0}));
  const uint8_t prios[6] = {1, 2, 5, 1, 1, 1};
  EXPECT_EQ(SpmiCfg_SetPriorities(0, prios, 6), SPMI_CFG_TOO_MANY);
  EXPECT_EQ(SpmiCfg_SetPriorities(0, prios, 3), SPMI_CFG_BAD_VALUE);
  EXPECT_EQ(arb.reg(0xF108), board::kArbPriorities[2]);  // the value above 4 was not written
  SpmiPvcPortCfg port{};
  port.port = 4;
  EXPECT_EQ(SpmiCfg_ConfigurePvcPort(0, &port), SPMI_CFG_BAD_VALUE);
  port.port = 1;
  port.flag = 1;
  port.count = 5;
  EXPECT_EQ(SpmiCfg_ConfigurePvcPort(0, &port), SPMI_CFG_TOO_MANY);
  SpmiPvcEntry bad[2] = {{3, 0, 0x1234}, {16, 0, 0x5678}};
  port.entries = reinterpret_cast<uintptr_t>(bad);
  port.count = 2;
  EXPECT_EQ(SpmiCfg_ConfigurePvcPort(0, &port), SPMI_CFG_BAD_SLAVE);
  EXPECT_EQ(arb.reg(0xF400 + 32 * 1) & 0xFFFFF, (3u << 16) | 0x1234u);  // the entry before it stays
  EXPECT_EQ(arb.reg(0xF400 + 32 * 1 + 4), 0u);
  EXPECT_EQ(SpmiCfg_ConfigureMaster(SpmiBus_GetBus(0), 4, 1), SPMI_CFG_BAD_MASTER);
}

}  // namespace
