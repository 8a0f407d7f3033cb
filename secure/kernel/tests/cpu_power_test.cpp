// A CPU turned off with CPU_OFF loses power on the simulated machine: its
// thread ends at the power-off WFI, and CPU_ON starts it again at the reset
// entry, from where it reaches the normal world at the entry and with the
// context id that CPU_ON named.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kernel_test_env.h"
#include "normal_world.h"
#include "secure/kernel/crypto/crypto_services.h"
#include "secure/kernel/drivers/power/psci.h"
#include "secure/kernel/monitor/monitor.h"
// After the crypto header: its table-row type shares the position call's name.
#include "secure/kernel/core/service_tables.h"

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
  // More rounds than its cluster has CPUs: a CPU that lost power comes
  // back through the warm path, which takes it out of the cluster's
  // low-power count again.
  for (uint32_t round = 0; round < 6; ++round) {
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

// The address at which a CPU is to continue in the normal world must be
// normal-world memory: CPU_ON and a powering-down CPU_SUSPEND that name the
// monitor's or the kernel's memory, or an address that wraps, are refused
// with INVALID_PARAMETERS and change nothing.
TEST(CpuPower, EntryPointsOutsideNormalWorldMemoryAreRefused) {
  ASSERT_TRUE(Machine::booted);
  securehw::clear_all_pending();
  std::atomic<bool> back{false};
  std::thread normal_world([&] {
    psci(5, kCpuOff);
    back = true;
  });
  ASSERT_TRUE(wait_for([] { return securehw::powered_off(5); }));
  constexpr uint32_t kSuspend = 0xC4000001;
  const uint64_t bad[] = {0x86500000, 0x86541000, 0x865A0000, ~uint64_t{0}, ~uint64_t{0} - 2};
  for (uint64_t entry : bad) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(psci(1, kCpuOn, nw::mpidr_of(5), entry, 0x55), ZAZEZ_PSCI_INVALID);
    EXPECT_EQ(psci(0, kAffinity, nw::mpidr_of(5), 0), ZAZEZ_PSCI_OFF);
    // A suspend that may power the CPU down names its resume address too.
    EXPECT_EQ(psci(1, kSuspend, uint64_t{1} << 30, entry, 0), ZAZEZ_PSCI_INVALID);
  }
  EXPECT_FALSE(back.load());
  EXPECT_EQ(psci(1, kCpuOn, nw::mpidr_of(5), nw::kNsEntry + 0x40, 0x55), 0);
  normal_world.join();
  EXPECT_EQ(zazez_mon_ns_entry_of(5)->entry, nw::kNsEntry + 0x40);
  EXPECT_EQ(zazez_mon_ns_entry_of(5)->x[0], 0x55u);
  securehw::clear_pending_on(5, 8);
  EXPECT_EQ(nw::smc(5, kPrng, 0x22, {nw::kScratch, 4}).status, 0);
}

// ---- Service tables read by loaded code -------------------------------------------

// Loaded code calls the kernel's services by table position: group 4 holds
// the crypto services, group 5 the feature bits, the normal-world buffer
// check and the secure I2C sessions.
TEST(ServiceTables, LoadedCodeReachesCryptoFeatureBitsBufferCheckAndI2c) {
  ASSERT_TRUE(Machine::booted);
  securehw::bind_thread(4, 1, true);
  auto *random = reinterpret_cast<uint32_t (*)(void *, uint32_t)>(zazez_service_row(4, 13));
  ASSERT_NE(random, nullptr);
  uint8_t bytes[16] = {};
  EXPECT_EQ(random(bytes, sizeof(bytes)), sizeof(bytes));
  auto *hash = reinterpret_cast<const void *>(zazez_service_row(4, 1));
  EXPECT_EQ(hash, reinterpret_cast<const void *>(&zazez_hash));
  auto *get_bit =
      reinterpret_cast<int32_t (*)(uint32_t, uint8_t *, uint32_t)>(zazez_service_row(5, 2));
  auto *set_bit =
      reinterpret_cast<int32_t (*)(uint64_t, zazez_smc_result *)>(zazez_service_row(5, 3));
  ASSERT_NE(get_bit, nullptr);
  ASSERT_NE(set_bit, nullptr);
  EXPECT_EQ(set_bit(6, nullptr), 0);
  uint8_t bit = 0xEE;
  EXPECT_EQ(get_bit(6, &bit, 1), 0);
  EXPECT_EQ(bit, 1);
  auto *ns_range = reinterpret_cast<bool (*)(uint64_t, uint64_t)>(zazez_service_row(5, 9));
  ASSERT_NE(ns_range, nullptr);
  EXPECT_TRUE(ns_range(nw::kScratch, 64));
  EXPECT_FALSE(ns_range(0x86500000, 64));
  auto *reserved = reinterpret_cast<int64_t (*)()>(zazez_service_row(5, 11));
  ASSERT_NE(reserved, nullptr);
  EXPECT_EQ(reserved(), -4);
  auto *i2c_on = reinterpret_cast<int32_t (*)(uint32_t)>(zazez_service_row(5, 12));
  auto *i2c_off = reinterpret_cast<int32_t (*)(uint32_t)>(zazez_service_row(5, 15));
  ASSERT_NE(i2c_on, nullptr);
  ASSERT_NE(i2c_off, nullptr);
  EXPECT_EQ(i2c_on(12), -1);  // bus indexes run from 0 to 11
  EXPECT_EQ(i2c_off(3), -1);  // not powered
  EXPECT_NE(zazez_service_row(5, 13), 0u);
  EXPECT_NE(zazez_service_row(5, 14), 0u);
  securehw::bind_thread(4, 1, false);
}

// ---- The halt check that boot installs as hook 1 ----------------------------------

using irq_register_fn = int64_t(uint32_t, uint32_t, uint8_t);
using irq_unregister_fn = int64_t(uint32_t, uint32_t);

irq_register_fn *irq_register() { return reinterpret_cast<irq_register_fn *>(zazez_service_row(2, 1)); }
irq_unregister_fn *irq_unregister() { return reinterpret_cast<irq_unregister_fn *>(zazez_service_row(2, 2)); }

// Until the check is armed no slot stops a CPU: slot 0, the first slot that
// loaded code gets, is marked pending and the CPU that took it goes on.
TEST(HaltCheck, UnarmedItLetsSlotZeroThrough) {
  ASSERT_TRUE(Machine::booted);
  securehw::clear_all_pending();
  securehw::bind_thread(4, 1, true);
  ASSERT_NE(irq_register(), nullptr);
  ASSERT_EQ(irq_register()(150, 1, 1), 0);  // 'mark pending', slot 0
  securehw::inject_on(4, 150);
  EXPECT_TRUE(securehw::ns_fiq(4));
  EXPECT_FALSE(securehw::halted(4));
  auto *pending = reinterpret_cast<uint64_t (*)()>(zazez_service_row(2, 3));
  EXPECT_EQ(pending() & 1u, 1u);
  EXPECT_EQ(irq_unregister()(150, 1), 0);
  securehw::bind_thread(4, 1, false);
  EXPECT_EQ(nw::smc(4, kPrng, 0x22, {nw::kScratch, 4}).status, 0);
}

// Armed, the check takes the slot of interrupt 201 and stops the CPU whose
// 'mark pending' reports that slot, with the marker 0xFFFF; other values
// pass. (Last in this file: the machine keeps one CPU fewer.)
TEST(HaltCheck, ArmedItStopsTheCpuThatTakesInterrupt201) {
  ASSERT_TRUE(Machine::booted);
  securehw::clear_all_pending();
  securehw::bind_thread(7, 1, true);
  // The slot a registration of 201 gets now, given back at once.
  const int64_t slot = irq_register()(201, 1, 1);
  ASSERT_GE(slot, 0);
  ASSERT_EQ(irq_unregister()(201, 1), 0);
  ASSERT_EQ(zazez_halt_id_init(), 0);
  EXPECT_EQ(irq_register()(201, 1, 1), -2);  // 201 is held by the halt check
  for (uint64_t n : {uint64_t{32}, uint64_t{201}, uint64_t{1023}, static_cast<uint64_t>(slot) + 1}) {
    EXPECT_EQ(zazez_halt_on_id(n), n);
  }
  securehw::bind_thread(7, 1, false);
  securehw::inject_on(7, 201);
  EXPECT_FALSE(securehw::ns_fiq(7));
  EXPECT_TRUE(securehw::wait_halted(7, 5000));
  EXPECT_EQ(securehw::halt_code(7), 0xFFFFu);
  EXPECT_FALSE(securehw::halted(6));
}

}  // namespace
