// A CPU turned off with CPU_OFF loses power on the simulated machine: its
// thread ends at the power-off WFI, and CPU_ON starts it again at the reset
// entry, from where it reaches the normal world at the entry and with the
// context id that CPU_ON named.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kernel_test_env.h"
#include "normal_world.h"
#include "secure/kernel/drivers/power/psci.h"
#include "secure/kernel/monitor/monitor.h"

namespace {

using kenv::Machine;
using kenv::wait_for;
[[maybe_unused]] const auto *g_env = ::testing::AddGlobalTestEnvironment(new Machine);

constexpr uint32_t kCpuOn = 0xC4000003, kCpuOff = 0x84000002, kAffinity = 0xC4000004;
constexpr uint32_t kPrng = 0x02000A01;

int64_t psci(uint32_t cpu, uint32_t id, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0) {
  uint64_t r[8] = {id, a1, a2, a3, 0, 0, 0, 0};
  EXPECT_TRUE(securehw::ns_smc(cpu, r)) << "CPU " << cpu << " halt " << std::hex << securehw::halt_code(cpu);
  return static_cast<int64_t>(r[0]);
}

TEST(CpuPower, PoweredOffCpuThreadEndsAndCpuOnStartsItAgain) {
  ASSERT_TRUE(Machine::booted);
  securehw::clear_all_pending();
  // CPU 6 has served calls before it goes off.
  EXPECT_EQ(nw::smc(6, kPrng, 0x22, {nw::kScratch, 4}).status, 0);
  for (uint32_t round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::atomic<bool> back{false};
    std::thread normal_world([&] {
      psci(6, kCpuOff);  // does not come back until CPU 6 runs again
      back = true;
    });
    ASSERT_TRUE(wait_for([] { return securehw::powered_off(6); }));
    EXPECT_FALSE(securehw::in_wfi(6));  // no thread waits there: it ended
    EXPECT_FALSE(securehw::halted(6));
    EXPECT_FALSE(back.load());
    EXPECT_EQ(psci(0, kAffinity, nw::mpidr_of(6), 0), ZAZEZ_PSCI_OFF);
    const uint64_t entry = nw::kNsEntry + 0x2000 + 0x100 * round;
    EXPECT_EQ(psci(1, kCpuOn, nw::mpidr_of(6), entry, 0x600 + round), 0);
    normal_world.join();
    EXPECT_TRUE(back.load());
    EXPECT_FALSE(securehw::powered_off(6));
    const zazez_mon_ns_entry *e = zazez_mon_ns_entry_of(6);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->entry, entry);
    EXPECT_EQ(e->x[0], 0x600u + round);
    EXPECT_EQ(psci(0, kAffinity, nw::mpidr_of(6), 0), ZAZEZ_PSCI_ON);
    securehw::clear_pending_on(6, 8);
    // The new thread serves calls.
    EXPECT_EQ(nw::smc(6, kPrng, 0x22, {nw::kScratch, 4}).status, 0);
  }
  // Two CPUs of one cluster at once, turned on again from the other cluster.
  std::thread a([] { psci(2, kCpuOff); });
  std::thread b([] { psci(3, kCpuOff); });
  ASSERT_TRUE(wait_for([] { return securehw::powered_off(2) && securehw::powered_off(3); }));
  EXPECT_EQ(psci(5, kCpuOn, nw::mpidr_of(2), nw::kNsEntry, 0x22), 0);
  EXPECT_EQ(psci(5, kCpuOn, nw::mpidr_of(3), nw::kNsEntry, 0x33), 0);
  a.join();
  b.join();
  EXPECT_EQ(zazez_mon_ns_entry_of(2)->x[0], 0x22u);
  EXPECT_EQ(zazez_mon_ns_entry_of(3)->x[0], 0x33u);
  for (uint32_t c = 0; c < 8; ++c) {
    securehw::clear_pending_on(c, 8);
    EXPECT_EQ(nw::smc(c, kPrng, 0x22, {nw::kScratch, 4}).status, 0) << c;
  }
}

}  // namespace
