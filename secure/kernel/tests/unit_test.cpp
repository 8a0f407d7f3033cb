// Kernel building blocks exercised directly on the simulated hardware, the
// test thread acting as CPU 0 at EL1.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "bounded_child.h"
#include "hostsub/fuse_rom_model.h"
#include "hostsub/securehw.h"
#include "secure/kernel/boot/boot_services.h"
#include "secure/kernel/core/boot.h"
#include "secure/kernel/core/cpu.h"
#include "secure/kernel/core/heap.h"
#include "secure/kernel/core/interrupt.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/core/memregion.h"
#include "secure/kernel/core/mmu.h"
#include "secure/kernel/core/pending_services.h"
#include "secure/kernel/core/prng.h"
#include "secure/kernel/core/service_tables.h"
#include "secure/kernel/core/smc_dispatch.h"
#include "secure/kernel/core/sysdbg.h"
#include "secure/kernel/core/timer.h"
#include "secure/kernel/core/platform.h"
#include "secure/kernel/drivers/dal/dal_prop.h"
#include "secure/kernel/drivers/driver_services.h"
#include "secure/kernel/drivers/power/sysdbg.h"
#include "secure/kernel/drivers/pmic/pmic_arb.h"
#include "secure/kernel/monitor/mon_calls.h"
#include "secure/kernel/monitor/monitor.h"
#include "secure/kernel/port/port.h"

namespace {

// Global test environment: gtest runs its SetUp once before the first test. After it the test
// thread is CPU 0 with the diagnostic area ready, and the tests below count on both. A test that
// rebinds the main thread to another CPU must bind it back to 0.
class Cpu0 : public ::testing::Environment {
 public:
  void SetUp() override {
    // The monitor's vectors serve the kernel's monitor calls on every CPU.
    for (uint32_t c = 0; c < 8; ++c) {
      // The vector base is a register of the CPU the calling thread is bound to, so the thread
      // takes the part of each of the eight CPUs in turn. Tests that later start threads for CPUs
      // 0 to 7 only bind them and rely on the vectors written here.
      securehw::bind_thread(c, 1, true);
      zazez_port_sysreg_write(ZAZEZ_SYSREG_VBAR_EL3, reinterpret_cast<uintptr_t>(zazez_mon_vectors()));
    }
    // The loop leaves the thread bound to CPU 7, so it is put back on CPU 0 before the mask and
    // the diagnostic area are set up.
    securehw::bind_thread(0, 1, true);
    zazez_port_daif_write(0x1C0);
    zazez_diag_area_init();
  }
};
// The initialiser registers the environment before main runs. gtest takes ownership of the object,
// so nothing here may delete it.
[[maybe_unused]] const auto *g_env = ::testing::AddGlobalTestEnvironment(new Cpu0);

// Returns the log text from the start of the ring up to the write position. The header is two
// 16-bit words, the wrap count and then the write offset. After a wrap only the newest part, from
// the ring's start, comes back, so tests clear the log first and compare short texts.
std::string ring_text() {
  const uint8_t *area = zazez_diag_area();
  uint16_t hdr[2];
  std::memcpy(hdr, area + ZAZEZ_DIAG_OFF_RING_HDR, 4);
  return std::string(reinterpret_cast<const char *>(area + ZAZEZ_DIAG_OFF_LOG), hdr[1]);
}

// ---- Heap -------------------------------------------------------------------

// Must run before anything allocates: the system heap does not exist yet.
TEST(SystemHeap, NullReleaseIsHarmlessAtAnyTime) {
  EXPECT_NO_THROW(zazez_free(nullptr));
  // The first allocation creates the system heap, so the null release above runs without a heap
  // and the one at the end runs with one. gtest runs suites in the order in which they first
  // appear, which is why this test must stay the first in the file.
  void *p = zazez_malloc(24);
  ASSERT_NE(p, nullptr);
  zazez_free(p);
  EXPECT_NO_THROW(zazez_free(nullptr));
}

TEST(SystemHeap, RefusedSizesAreLoggedAndNull) {
  zazez_log_clear();
  EXPECT_EQ(zazez_malloc(0), nullptr);
  // 2^32 would become 0 if the size were cut to 32 bits. The log must show the full value,
  // 100000000 in hex, so the size has to reach the check uncut.
  EXPECT_EQ(zazez_malloc(0x100000000ull), nullptr);
  const std::string text = ring_text();
  EXPECT_NE(text.find("(7000127 0 "), std::string::npos);
  EXPECT_NE(text.find("(7000127 100000000 "), std::string::npos);
}

// Gives each test a private 16 KB heap over its own buffer, apart from the system heap. slots_ is
// the descriptor that several heaps can share: five magic values, a stack of the free indexes 0 to
// 4 and the stack depth, which starts at 0 and goes up by one for each heap that is set up.
class Heap : public ::testing::Test {
 protected:
  void SetUp() override {
    buffer_.assign(0x4000 + 64, 0);
    ASSERT_EQ(zazez_heap_init(&heap_, &slots_, buffer_.data(), 0x4000), 1);
  }
  std::vector<uint8_t> buffer_;
  uint32_t magics_[5] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  uint16_t stack_[5] = {0, 1, 2, 3, 4};
  zazez_heap_magic_slots slots_{magics_, stack_, 0};
  zazez_heap heap_{};
};

// A block is an 8-byte header plus the payload, rounded up to 16 bytes, so the capacity is the
// rounded size less 8. A request of 25 needs 33 bytes, takes 48 and offers 40; a request of 24
// needs exactly 32 and offers 24.
TEST_F(Heap, BlockSizesFollowTheSixteenByteGranule) {
  const struct {
    uint32_t request, capacity;
  } cases[] = {{1, 8}, {8, 8}, {9, 24}, {24, 24}, {25, 40}};
  for (const auto &c : cases) {
    void *p = zazez_heap_alloc(&heap_, &slots_, c.request);
    ASSERT_NE(p, nullptr);
    // Headers start on 16-byte boundaries, so a payload address always ends 8 past one.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 8u);
    EXPECT_EQ(zazez_heap_block_capacity(p), c.capacity) << c.request;
  }
  EXPECT_EQ(heap_.total % 16, 0u);
}

TEST_F(Heap, ReleasingTheLastBlockRebuildsOneFreeBlock) {
  std::vector<void *> live;
  for (uint32_t i = 1; i < 20; ++i) live.push_back(zazez_heap_alloc(&heap_, &slots_, i * 7));
  // Releasing every second block first leaves free blocks with live neighbours, which cannot
  // merge. The second pass then has to join each block with free space on both sides until a
  // single block is left.
  for (size_t i = 0; i < live.size(); i += 2) zazez_heap_free(&heap_, &slots_, live[i]);
  EXPECT_GT(heap_.count, 1u);
  for (size_t i = 1; i < live.size(); i += 2) zazez_heap_free(&heap_, &slots_, live[i]);
  EXPECT_EQ(heap_.count, 1u);
  EXPECT_EQ(heap_.used, 0u);
  EXPECT_EQ(heap_.hint, heap_.first);
}

// A 24-byte request occupies 32 bytes with its header. Two such neighbours join into 64 bytes, and
// since only one header remains, 56 bytes are usable, so the 56-byte request fits exactly at the
// address of a. Block c stays live and keeps the joined block apart from the free space behind it.
TEST_F(Heap, AdjacentFreeBlocksMergeForALargerRequest) {
  void *a = zazez_heap_alloc(&heap_, &slots_, 24);
  void *b = zazez_heap_alloc(&heap_, &slots_, 24);
  void *c = zazez_heap_alloc(&heap_, &slots_, 24);
  ASSERT_NE(c, nullptr);
  zazez_heap_free(&heap_, &slots_, a);
  zazez_heap_free(&heap_, &slots_, b);
  void *joined = zazez_heap_alloc(&heap_, &slots_, 56);
  EXPECT_EQ(joined, a);
  EXPECT_EQ(zazez_heap_alloc(&heap_, &slots_, 0), nullptr);
  EXPECT_EQ(zazez_heap_alloc(&heap_, &slots_, heap_.total + 1), nullptr);
  // This size is below the heap's total, but with its header it would need the entire heap, and
  // live blocks already hold part of that.
  EXPECT_EQ(zazez_heap_alloc(&heap_, &slots_, heap_.total - 8), nullptr);  // exhausted
}

TEST_F(Heap, ResizeCopiesAndKeepsTheOldBlockOnFailure) {
  auto *p = static_cast<uint8_t *>(zazez_heap_alloc(&heap_, &slots_, 16));
  for (int i = 0; i < 16; ++i) p[i] = static_cast<uint8_t>(i);
  auto *q = static_cast<uint8_t *>(zazez_heap_realloc(&heap_, &slots_, p, 100));
  ASSERT_NE(q, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(q[i], i);
  // 0x10000 is larger than the whole 16 KB heap, so the resize fails and returns null. The caller
  // still owns q, with its contents unchanged, and must keep the old pointer until the result is
  // known.
  EXPECT_EQ(zazez_heap_realloc(&heap_, &slots_, q, 0x10000), nullptr);
  EXPECT_EQ(q[5], 5);
  // A resize to 0 releases the block and also returns null, so null alone does not tell a failed
  // resize from a release. Here the used count going to 0 shows that the block is gone.
  EXPECT_EQ(zazez_heap_realloc(&heap_, &slots_, q, 0), nullptr);
  EXPECT_EQ(heap_.used, 0u);
}

// The header sits in the 8 bytes before the payload, with the size at offset 4. Flipping one bit
// there must be noticed on release. A stop of the system shows up as the Halted exception, and the
// reason is then read from the first word of the fatal record in the diagnostic area.
TEST_F(Heap, CorruptedBlockHeaderIsCaught) {
  auto *p = static_cast<uint8_t *>(zazez_heap_alloc(&heap_, &slots_, 40));
  ASSERT_NE(p, nullptr);
  p[-8 + 4] ^= 0x10;  // size field of the header
  EXPECT_THROW(zazez_heap_free(&heap_, &slots_, p), securehw::Halted);
  const uint8_t *area = zazez_diag_area();
  uint32_t reason = 0;
  std::memcpy(&reason, area + ZAZEZ_DIAG_OFF_FATAL, 4);
  EXPECT_EQ(reason, ZAZEZ_FATAL_SEKRA_ERR);
}

TEST_F(Heap, CorruptedFreeBlockIsCaughtByTheNextWalk) {
  void *a = zazez_heap_alloc(&heap_, &slots_, 40);
  void *b = zazez_heap_alloc(&heap_, &slots_, 40);
  zazez_heap_free(&heap_, &slots_, a);
  // Block a is free and lies before the live block b, so it has not merged with the space behind.
  // At 40 bytes it is too small for the request of 200, which means the allocator has to walk past
  // it and meets the changed header byte.
  static_cast<uint8_t *>(a)[-8 + 2] = 7;  // slack byte of a free block
  (void)b;
  EXPECT_THROW(zazez_heap_alloc(&heap_, &slots_, 200), securehw::Halted);
}

TEST_F(Heap, BadReleasesStopTheSystem) {
  void *p = zazez_heap_alloc(&heap_, &slots_, 40);
  // A payload address is 8 past a 16-byte boundary, so p + 4 cannot be the start of any block.
  EXPECT_THROW(zazez_heap_free(&heap_, &slots_, static_cast<uint8_t *>(p) + 4), securehw::Halted);
}

TEST_F(Heap, DoubleReleaseStopsTheSystem) {
  void *p = zazez_heap_alloc(&heap_, &slots_, 40);
  // The live block behind p keeps it from merging with the rest of the heap on the first release,
  // so the second release meets the header of a block that is still separate but already free.
  void *keep = zazez_heap_alloc(&heap_, &slots_, 40);
  (void)keep;
  zazez_heap_free(&heap_, &slots_, p);
  EXPECT_THROW(zazez_heap_free(&heap_, &slots_, p), securehw::Halted);
}

TEST_F(Heap, ChangedHeapRecordMagicIsCaught) {
  heap_.magic ^= 1;
  EXPECT_THROW(zazez_heap_alloc(&heap_, &slots_, 8), securehw::Halted);
}

TEST_F(Heap, ASixthHeapOnOneDescriptorIsRefused) {
  std::vector<uint8_t> b(5 * 512);
  zazez_heap more[5] = {};
  // The fixture's heap holds the first of the five slots and these four take the rest, which
  // brings the depth to 5. The next init finds no slot left and stops the system instead of
  // returning an error.
  for (int i = 0; i < 4; ++i) zazez_heap_init(&more[i], &slots_, b.data() + 512 * i, 512);
  EXPECT_EQ(slots_.depth, 5);
  EXPECT_THROW(zazez_heap_init(&more[4], &slots_, b.data() + 2048, 512), securehw::Halted);
}

// ---- Locks --------------------------------------------------------------------

TEST(Locks, SpinLockKeepsEightCpusApart) {
  static uint32_t word = 0;
  static uint64_t counter = 0;
  std::vector<std::thread> cpus;
  for (uint32_t c = 0; c < 8; ++c) {
    cpus.emplace_back([c] {
      securehw::bind_thread(c, 1, true);
      for (int i = 0; i < 3000; ++i) {
        zazez_spin_lock(&word);
        // The increment is split into a read and a write so that two CPUs inside the lock at once
        // would lose counts. With mutual exclusion the total is 8 times 3000, that is 24000, and
        // the lock word ends at 0, which means free.
        const uint64_t v = counter;
        counter = v + 1;
        zazez_spin_unlock(&word);
      }
    });
  }
  for (std::thread &t : cpus) t.join();
  EXPECT_EQ(counter, 24000u);
  EXPECT_EQ(word, 0u);
}

TEST(Locks, BakeryLockKeepsEightCpusApart) {
  static zazez_bakery lock;
  static uint64_t counter = 0;
  ASSERT_EQ(zazez_lock_create(2, &lock), 0);
  std::vector<std::thread> cpus;
  for (uint32_t c = 0; c < 8; ++c) {
    cpus.emplace_back([c] {
      securehw::bind_thread(c, 1, true);
      for (int i = 0; i < 500; ++i) {
        // A failing ASSERT in a thread's lambda returns from the lambda only. That CPU then stops
        // counting, and the final total of 8 times 500 also fails.
        ASSERT_EQ(zazez_bakery_lock(&lock), 0);
        EXPECT_TRUE(zazez_bakery_held_by_me(&lock));
        const uint64_t v = counter;
        counter = v + 1;
        ASSERT_EQ(zazez_bakery_unlock(&lock), 0);
      }
    });
  }
  for (std::thread &t : cpus) t.join();
  EXPECT_EQ(counter, 4000u);
  EXPECT_EQ(lock.owner, -1);
}

TEST(Locks, OwnerWordIsCpuNumberPlusOne) {
  // Runs on a thread of its own so that the main thread stays bound to CPU 0. The owner word holds
  // the CPU number plus one, because 0 means free: CPU 5 writes 6, and CPU 0 would write 1.
  std::thread cpu5([] {
    securehw::bind_thread(5, 1, true);
    zazez_lock a{}, b{};
    zazez_lock_init(&a);
    zazez_lock_init(&b);
    zazez_spin_lock(&a.word);
    EXPECT_EQ(a.word, 6u);
    EXPECT_EQ(zazez_spin_trylock(&b.word), 1);
    EXPECT_EQ(b.word, 6u);
    EXPECT_EQ(zazez_spin_trylock(&b.word), 0);
    EXPECT_TRUE(zazez_lock_held_by_me(&a));
    zazez_bakery bk;
    zazez_lock_create(2, &bk);
    EXPECT_EQ(zazez_bakery_lock(&bk), 0);
    // The CPU that holds the bakery lock gets -13 when it asks again, instead of waiting for
    // itself for ever.
    EXPECT_EQ(zazez_bakery_lock(&bk), -13);
    // Ownership follows the CPU, not the host thread. Rebound as CPU 4, the same thread no longer
    // holds a and is refused with -2 when it tries to release the lock that CPU 5 took.
    securehw::bind_thread(4, 1, true);
    EXPECT_FALSE(zazez_lock_held_by_me(&a));
    EXPECT_EQ(zazez_bakery_unlock(&bk), -2);
  });
  cpu5.join();
  EXPECT_EQ(zazez_lock_init(nullptr), -16);
  EXPECT_EQ(zazez_lock_create(3, nullptr), -4);
}

TEST(Primitives, InterruptRestoreGivesBackTheMaskBits) {
  zazez_port_daif_write(0x200 | 0x80);  // D and I set
  const uint64_t saved = zazez_int_disable();
  EXPECT_EQ(saved, 0x80u);
  EXPECT_EQ(zazez_int_read_mask() & 0x1C0, 0x1C0u);
  zazez_int_restore(saved);
  EXPECT_EQ(zazez_int_read_mask(), 0x280u);
  zazez_port_daif_write(0x1C0);
}

TEST(Primitives, MonitorStatusFieldWrites) {
  zazez_port_sysreg_write(ZAZEZ_SYSREG_SPSR_EL3, 0xFFFF);
  zazez_write_spsr_el3_mode(0x1D);  // only the low four bits go in; bit 4 is cleared
  EXPECT_EQ(zazez_read_spsr_el3(), 0xFFEDu);
  // Only bits 5 to 8 are replaced. 0xFFED without them is 0xFE0D, and adding 0x0A0 gives 0xFEAD;
  // bit 9 and the mode bits stay as they were.
  zazez_write_spsr_el3_aifd(0x0A0);
  EXPECT_EQ(zazez_read_spsr_el3(), 0xFE0Du | 0x0A0u);
  zazez_port_sysreg_write(ZAZEZ_SYSREG_CPUECTLR_EL1, 0x41);
  zazez_cpu_exit_coherency();
  EXPECT_EQ(zazez_port_sysreg_read(ZAZEZ_SYSREG_CPUECTLR_EL1), 0x1u);
  zazez_port_sysreg_write(ZAZEZ_SYSREG_PMCR_EL0, 0x21);
  // Opening the counters to EL0 sets the enable bit in PMUSERENR and clears bit 5 of PMCR (0x21
  // becomes 0x1). Closing them undoes both, so the two registers have to change together.
  zazez_pmu_el0_access_set(1);
  EXPECT_EQ(zazez_read_pmcr(), 0x1u);
  EXPECT_EQ(zazez_port_sysreg_read(ZAZEZ_SYSREG_PMUSERENR_EL0), 1u);
  zazez_pmu_el0_access_set(0);
  EXPECT_EQ(zazez_read_pmcr(), 0x21u);
  EXPECT_EQ(zazez_port_sysreg_read(ZAZEZ_SYSREG_PMUSERENR_EL0), 0u);
}

TEST(Primitives, ZeroingAndEmptyCacheRanges) {
  std::vector<uint8_t> b(200, 0xAB);
  EXPECT_EQ(zazez_zero_memory_fast(b.data(), 200), 0);
  for (uint8_t v : b) EXPECT_EQ(v, 0);
  EXPECT_EQ(zazez_zero_memory_fast(nullptr, 8), -1);
  // The 128 spare bytes let the start be rounded up to a 128-byte boundary and still leave 512
  // bytes behind it.
  std::vector<uint8_t> line(512 + 128, 0xCD);
  auto *aligned = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(line.data()) + 127) & ~uintptr_t{127});
  // A length that is not a multiple of the block size is rounded down: 300 bytes zero 256, and the
  // last 44 keep their contents. Callers that need the tail cleared must do that themselves.
  zazez_zero_by_line(aligned, 300);  // two whole 128-byte blocks
  EXPECT_EQ(aligned[255], 0);
  EXPECT_EQ(aligned[256], 0xCD);
  EXPECT_EQ(zazez_zero_memory_fast(b.data(), 0), -1);
  securehw::clear_traces();
  zazez_dcache_flush_region(0x90000000, 0);
  EXPECT_TRUE(securehw::dcache_lines().empty());
  // The range runs from 0x90000010 up to 0x90000090. The start is rounded down to its line and the
  // last byte lies in the line at 0x90000080, so 128 bytes touch three lines instead of two.
  zazez_dcache_flush_region(0x90000010, 0x80);  // three 64-byte lines
  EXPECT_EQ(securehw::dcache_lines(), (std::vector<uint64_t>{0x90000000, 0x90000040, 0x90000080}));
}

// Maintenance by address at the top of the address space, through every
// form: the three masked ones, the raw one, the rows of service table 6 that
// images call, and the monitor's map-window call that cleans and
// invalidates the range it takes away. A range in the last line stops after
// it; one that ends exactly at 2^64 is maintained to its end; one whose
// length carries it past 2^64 is refused with nothing done. Each call runs
// in a child with a time bound: a walk over the whole address space fails
// the case instead of hanging the test.
TEST(Primitives, CacheRangesAtTheTopOfTheAddressSpace) {
  // 2^64 does not fit in 64 bits and wraps to 0, so kTop - 32 is 0xFFFFFFFFFFFFFFE0. The expected
  // line addresses are formed the same way.
  constexpr uint64_t kTop = 0;  // 2^64, as the end of a range
  using lines = std::vector<uint64_t>;
  struct {
    const char *aim;
    uint64_t start, len;
    lines want;
  } cases[] = {
      {"16 bytes inside the last line", kTop - 32, 16, {kTop - 64}},
      {"the last byte", kTop - 1, 1, {kTop - 64}},
      {"the last line, ending at 2^64", kTop - 64, 64, {kTop - 64}},
      {"two lines ending at 2^64", kTop - 100, 100, {kTop - 128, kTop - 64}},
      {"one byte past 2^64", kTop - 32, 33, {}},
      {"wraps to low memory", kTop - 32, 64, {}},
      {"the longest length from the top", kTop - 64, ~uint64_t{0}, {}},
      {"two bytes across a line boundary", 0x9000003F, 2, {0x90000000, 0x90000040}},
  };
  // The service table rows are read through registered addresses, so the descriptor has to be
  // registered before rows 8 and 9 of group 6 are fetched.
  zazez_register_image_ops(zazez_service_descriptor());
  using row_fn = int64_t (*)(uint64_t, uint64_t);
  const auto inval_row = reinterpret_cast<row_fn>(zazez_service_row(6, 8));
  const auto flush_row = reinterpret_cast<row_fn>(zazez_service_row(6, 9));
  ASSERT_NE(inval_row, nullptr);
  ASSERT_NE(flush_row, nullptr);
  struct {
    const char *name;
    void (*call)(uint64_t, uint64_t);
  } forms[] = {
      {"flush", zazez_dcache_flush_region},
      {"invalidate", zazez_dcache_inval_region},
      {"clean", zazez_dcache_clean_region},
      {"flush, raw", zazez_dcache_flush_region_raw},
  };
  // The forms are stored as plain function pointers, and only a lambda without captures converts
  // to one. The two row addresses are therefore kept in statics that the lambdas below can read.
  static row_fn s_inval, s_flush;
  s_inval = inval_row;
  s_flush = flush_row;
  auto table_inval = [](uint64_t a, uint64_t n) { (void)s_inval(a, n); };
  auto table_flush = [](uint64_t a, uint64_t n) { (void)s_flush(a, n); };
  auto window = [](uint64_t a, uint64_t n) { (void)zazez_mon_call(ZAZEZ_MON_MAP_WINDOW, a, n, 0); };
  std::vector<std::pair<const char *, void (*)(uint64_t, uint64_t)>> all;
  for (const auto &f : forms) all.emplace_back(f.name, f.call);
  all.emplace_back("service table 6 row 8", table_inval);
  all.emplace_back("service table 6 row 9", table_flush);
  all.emplace_back("monitor call 41", window);
  for (const auto &f : all) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(f.first) + ": " + c.aim);
      const uint64_t daif = zazez_port_daif_read();
      // The trace and the interrupt mask change inside the child, so the child has to send them
      // back itself. It adds the mask as one last word behind the line addresses, and the parent
      // takes that word off before it compares the lines.
      const bounded::outcome o = bounded::run([&] {
        securehw::clear_traces();
        f.second(c.start, c.len);
        lines got = securehw::dcache_lines();
        got.push_back(zazez_port_daif_read());
        return got;
      });
      EXPECT_TRUE(o.returned) << o.how;
      if (!o.returned) continue;
      lines got = o.words;
      const uint64_t daif_after = got.back();
      got.pop_back();
      EXPECT_EQ(got, c.want);
      EXPECT_EQ(daif_after, daif);  // the interrupt mask as it was
    }
  }
}

// ---- Log and fatal names -------------------------------------------------------

TEST(Log, CompactRecordIsHexWithCrLf) {
  zazez_log_clear();
  zazez_log(3, "(%x %lx)", 0x0700020Eu, 0x32000101ul);
  // Numbers are printed in hex without a prefix or leading zeros, so code 0x0700020E appears as
  // 700020e. Tests that search the log have to look for that shorter form.
  EXPECT_EQ(ring_text(), "(700020e 32000101)\r\n");
  zazez_log(3, "(%x %lx %lx %lx %lx)", 0x07000209u, static_cast<unsigned long>(-2), 1ul, 2ul, 3ul);
  EXPECT_EQ(ring_text(), "(700020e 32000101)\r\n(7000209 fffffffffffffffe 1 2 3)\r\n");
}

TEST(Log, LongMessageWrapsTheRing) {
  zazez_log_clear();
  // 6000 characters plus the CR and LF make 6002 bytes, and the test expects exactly one wrap.
  // That holds only while the ring is larger than 3001 and at most 6002 bytes; another ring size
  // needs another message length.
  const std::string big(6000, 'x');
  zazez_log(5, "%s", big.c_str());
  uint16_t hdr[2];
  std::memcpy(hdr, zazez_diag_area() + ZAZEZ_DIAG_OFF_RING_HDR, 4);
  EXPECT_EQ(hdr[0], 1);
  EXPECT_EQ(hdr[1], (6000 + 2) % ZAZEZ_DIAG_LOG_SIZE);
}

TEST(Log, EveryExceptionClassHasItsText) {
  const std::pair<uint32_t, const char *> named[] = {
      {0x00, "Unknown or uncategorized"}, {0x01, "WFE/WFI traps"},
      {0x03, "AArch32 CP15 MCR/MRC traps"}, {0x04, "AArch32 CP15 MCRR/MRRC traps"},
      {0x05, "AArch32 CP14 MCR/MRC traps"}, {0x06, "AArch32 CP14 LDC/STC traps"},
      {0x07, "Advanced SIMD or FP traps"}, {0x08, "AArch32 MVFR* and FPSID traps"},
      {0x0C, "AArch32 CP14 MCRR/MRRC traps"}, {0x0E, "Illegal instruction set state"},
      {0x11, "AArch32 SVC"}, {0x12, "AArch32 HVC that is not disabled"},
      {0x13, "AArch32 SMC that is not disabled"}, {0x15, "AArch64 SVC"},
      {0x16, "AArch64 HVC that is not disabled"}, {0x17, "AArch64 SMC that is not disabled"},
      {0x18, "AArch64 MSR, MRS and system instruction traps"},
      {0x20, "Instruction abort from below"},
      {0x21, "Instruction abort from current Exception level"}, {0x22, "PC alignment"},
      {0x24, "Data Abort from below"}, {0x25, "Data Abort from current Exception level"},
      {0x26, "Stack pointer alignment"}, {0x28, "AArch32 FP exception"},
      {0x2C, "AArch64 FP exception"}, {0x2F, "SError interrupt"},
      {0x30, "Breakpoint from below"}, {0x31, "Breakpoint from current Exception level"},
      {0x32, "Software step from below"}, {0x33, "Software step from current Exception level"},
      {0x34, "Watchpoint from below"}, {0x35, "Watchpoint from current Exception level"},
      {0x38, "AArch32 BKPT instruction"}, {0x3A, "AArch32 Vector Catch debug event"},
      {0x3C, "AArch64 BRK instruction"},
  };
  // The exception class is a 6-bit field, so all 64 values are tried. A class without an entry in
  // the list must come back with the interrupt text, never with null.
  for (uint32_t ec = 0; ec < 64; ++ec) {
    const char *want = "IRQ or FIQ interrupt";
    for (const auto &n : named) {
      if (n.first == ec) want = n.second;
    }
    EXPECT_STREQ(zazez_exception_class_name(ec), want) << ec;
  }
}

TEST(Log, ReasonAndExceptionClassNames) {
  EXPECT_STREQ(zazez_fatal_reason_name(49), "CLOCK");
  EXPECT_STREQ(zazez_fatal_reason_name(46), "NONE");
  EXPECT_STREQ(zazez_fatal_reason_name(56), "MON_STACK_CHK_ERR");
  EXPECT_STREQ(zazez_exception_class_name(0x15), "AArch64 SVC");
  EXPECT_STREQ(zazez_exception_class_name(0x3D), "IRQ or FIQ interrupt");
  EXPECT_STREQ(zazez_exception_class_name(0x02), "IRQ or FIQ interrupt");
  EXPECT_STREQ(zazez_exception_class_name(0x3C), "AArch64 BRK instruction");
}

// ---- Memory regions ----------------------------------------------------------------

// The fuse calls this system refuses: -18 during the boot, logging the early
// code only when the call's named argument is missing; -2 with the late code
// once the boot is done.
TEST(FuseCalls, RefusedWithTheirCodesBeforeAndAfterTheBoot) {
  zazez_smc_result res{};
  // One row per call and argument state. args[0] is the call's argument 1, so "804 with argument
  // 4" sets args[3]. For 803 the argument that decides about the early log is the response record
  // itself.
  struct refused_call {
    const char *what;
    int32_t (*call)(uint64_t, uint64_t, uint64_t, uint64_t, zazez_smc_result *);
    uint64_t args[4];
    zazez_smc_result *res;
    const char *early_log;  // "" when nothing is logged
    const char *late_log;
  };
  const refused_call cases[] = {
      {"803 with a response record", zazez_smc_fuse_reserved_803, {1, 2, 3, 4}, &res, "", "(700001c)\r\n"},
      {"803 without one", zazez_smc_fuse_reserved_803, {1, 2, 3, 4}, nullptr, "(7000018)\r\n", "(700001c)\r\n"},
      {"804 with argument 4", zazez_smc_fuse_reserved_804, {0, 0, 0, 0x9000}, &res, "", "(7000021)\r\n"},
      {"804 without argument 4", zazez_smc_fuse_reserved_804, {1, 2, 3, 0}, &res, "(700001d)\r\n", "(7000021)\r\n"},
      {"805 with argument 3", zazez_smc_fuse_reserved_805, {0, 0, 0x9000, 0}, &res, "", "(7000017)\r\n"},
      {"805 without argument 3", zazez_smc_fuse_reserved_805, {1, 2, 0, 4}, &res, "(7000015)\r\n", "(7000017)\r\n"},
  };
  for (const refused_call &c : cases) {
    SCOPED_TRACE(c.what);
    // The flag is global and chooses between the two behaviours, so it is set before each call,
    // and the log is cleared so that the whole text can be compared. It goes back to false at the
    // end for the tests that follow.
    zazez_set_late_boot_flag(false);
    zazez_log_clear();
    EXPECT_EQ(c.call(c.args[0], c.args[1], c.args[2], c.args[3], c.res), -18);
    EXPECT_EQ(ring_text(), c.early_log);
    zazez_set_late_boot_flag(true);
    zazez_log_clear();
    EXPECT_EQ(c.call(c.args[0], c.args[1], c.args[2], c.args[3], c.res), -2);
    EXPECT_EQ(ring_text(), c.late_log);
  }
  zazez_set_late_boot_flag(false);
}

// Ranges are given as start and length, and the end is exclusive. DDR is bounded to 0x80000000 up
// to 0xC0000000. Within it the dump area starts at 0x86400000 and the image covers 0x86500000 up
// to 0x86700000, so 16 bytes at 0x863FFFF0 end exactly at the dump area and pass, while the same
// length 8 bytes higher reaches into it and fails.
TEST(Regions, NormalWorldChecks) {
  zazez_secure_region_table_reset();
  zazez_secure_region_set_bounds(0x80000000, 0xC0000000);
  const struct {
    uint64_t start, len;
    bool ns;
  } cases[] = {
      {0x90000000, 16, true},
      {0x90000000, 0, false},                     // zero length
      {0x86700000, 16, true},                     // touches the image at its exclusive end
      {0x866FFFF0, 16, false},                    // last bytes of the image
      {0x864FFFF0, 0x20, false},                  // overlaps the image start
      {0xBFFFFFF0, 16, true},                     // last DDR bytes
      {0xBFFFFFF0, 32, false},                    // runs into the open region above DDR
      {0x7FFFFFF0, 16, false},                    // below DDR
      {0xFFFFFFFFFFFFFFF0ull, 0x20, false},       // wraps
      {0, 16, false},                             // the lowest page
      {0x1FFF0, 16, false},                       // just below the peripheral space
      {0xFFFFFFFF0ull, 0x20, false},              // across 0xFFFFFFFFF
      {0xFFFFFFFFFull, 1, false},                 // from 0xFFFFFFFFF up
      {0x1000000000ull, 0x1000, false},           // above 64 GB
      {0x863FFFF0, 16, true},                     // below the dump area
      {0x863FFFF8, 16, false},                    // into the dump area
      {0x864FFFF0, 16, false},                    // last dump-area bytes
  };
  for (const auto &c : cases) EXPECT_EQ(zazez_is_ns_range(c.start, c.len), c.ns) << std::hex << c.start;
  // Locking an area takes it out of the normal world at once. The checked range has 16 bytes below
  // the area and 16 inside, and a partial overlap is enough for refusal. Unlocking makes the same
  // range acceptable again.
  zazez_area_mark_locked(0x90100000, 0x100000, true);
  EXPECT_FALSE(zazez_is_ns_range(0x900FFFF0, 0x20));
  EXPECT_TRUE(zazez_is_s_range(0x90100000, 0x1000));
  zazez_area_mark_locked(0x90100000, 0x100000, false);
  EXPECT_TRUE(zazez_is_ns_range(0x900FFFF0, 0x20));
  EXPECT_TRUE(zazez_is_s_range(0x86500000, 0x1000));
}

TEST(Regions, ConfigurableRows) {
  zazez_secure_region_table_reset();
  zazez_secure_region *t = zazez_secure_region_table();
  // Setting a row's bounds and enabling it are separate steps. Row 5 is fixed, so both setting and
  // disabling it are refused, and so is row 99, which the table does not have.
  EXPECT_EQ(zazez_secure_region_set(t, 20, 0x90000000, 0x90010000), 0);
  EXPECT_EQ(zazez_secure_region_set(t, 5, 0, 1), -1);   // not configurable
  EXPECT_EQ(zazez_secure_region_set(t, 20, 2, 1), -1);  // inverted
  EXPECT_EQ(zazez_secure_region_enable(t, 20), 0);
  EXPECT_TRUE(zazez_is_range_in_secure_region(20, 0x90000000, 0x100));
  EXPECT_EQ(zazez_secure_region_disable(t, 5), -1);
  EXPECT_EQ(zazez_secure_region_disable(t, 20), 0);
  EXPECT_EQ(zazez_secure_region_enable(t, 99), -1);
}

TEST(Regions, DdrTable) {
  zazez_ddr_table_reset();
  EXPECT_EQ(zazez_ddr_add_region(0, 0x1000), -16);
  EXPECT_EQ(zazez_ddr_add_region(0x1000, 0x800), -16);
  EXPECT_EQ(zazez_ddr_add_region(0x100000000ull, 0x1000), 0);
  EXPECT_FALSE(zazez_ddr_is_init());
  EXPECT_EQ(zazez_ddr_add_region(0xFFFFF000ull, 0x2000), 0);
  EXPECT_EQ(zazez_ddr_region_size(0), 0x1000);
  // The table holds eleven regions, indexes 0 to 10, so 11 is the first index out of range.
  EXPECT_EQ(zazez_ddr_region_size(11), -16);
  zazez_ddr_table_reset();
  EXPECT_EQ(zazez_ddr_add_region(0x80000000, 0x100000), 0);
  EXPECT_EQ(zazez_ddr_add_region(0x80100000, 0x100000), 0);  // touching: merged
  EXPECT_EQ(zazez_ddr_region_size(0), 0x200000);
  EXPECT_EQ(zazez_ddr_region_size(1), 0);
  zazez_ddr_table_reset();
  // The regions are 1 MB long and start 4 MB apart, so none touches the next and none is merged.
  // They fill the table, and the twelfth is refused with -15.
  for (uint64_t i = 0; i < 11; ++i) EXPECT_EQ(zazez_ddr_add_region(0x80000000 + i * 0x400000, 0x100000), 0);
  EXPECT_EQ(zazez_ddr_add_region(0xA0000000, 0x100000), -15);
  // The offset of a region is the total size of the regions before it, without the gaps: 2 MB
  // divided by 128 KB is 16.
  EXPECT_EQ(zazez_ddr_region_offset(2), 16);  // two 1 MB slots before it, in 128 KB units
  EXPECT_EQ(zazez_ddr_find_region(0x80400010, 16), 1);
  // Region 0 ends at 0x80100000 and region 1 starts at 0x80400000, so this address lies in the gap
  // between them.
  EXPECT_EQ(zazez_ddr_find_region(0x80300000, 16), -1);
  zazez_ddr_table_reset();
}

// ---- Translation tables ------------------------------------------------------------

class Tables : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static: the context stays registered for the kernel's own mappings.
    static std::vector<uint64_t> store((1 + 4 + 3) * 512 + 512, 0);
    // The storage is reused by each test of the fixture, so it is cleared here to make every test
    // start from empty tables at the same address.
    std::fill(store.begin(), store.end(), 0);
    // Each table is 512 entries of 8 bytes, that is 4 KB, and must start on a 4 KB boundary. The
    // extra 512 entries in the storage leave room for rounding up. From there come one level 1
    // table, two level 2 tables and two level 3 tables.
    auto base = (reinterpret_cast<uintptr_t>(store.data()) + 4095) & ~uintptr_t{4095};
    auto *t = reinterpret_cast<uint64_t *>(base);
    ctx_ = zazez_mmu_ctx{};
    ctx_.lock = &lock_;
    ctx_.lock_fn = zazez_spin_lock;
    ctx_.unlock_fn = zazez_spin_unlock;
    ctx_.held_fn = zazez_lock_held_by_me;
    ctx_.l1 = t;
    ctx_.l2_pool = t + 512;
    ctx_.l2_count = 2;
    ctx_.l3_pool = t + 512 * 3;
    ctx_.l3_count = 2;
    ctx_.usage = usage_;
    // A list that holds only the end marker builds the tables without any initial mapping, so the
    // tests see just what they map themselves.
    list_[0] = zazez_mmu_request{ZAZEZ_MMU_END, ZAZEZ_MMU_END, 0, 0, 0};
    ASSERT_EQ(zazez_mmu_ctx_register(&ctx_), 0);
    ASSERT_EQ(zazez_mmu_build(&ctx_, list_, 8), 0);
  }
  // The registered context points to the lock, the usage counts and the tables after the fixture
  // object is gone, so these members are static and must not become ordinary ones.
  static inline zazez_lock lock_{};
  static inline uint16_t usage_[4] = {};
  static inline zazez_mmu_request list_[8] = {};
  static inline zazez_mmu_ctx ctx_{};
};

TEST_F(Tables, AttributeWordsBecomeDescriptorBits) {
  // 0x9045: index 5, EL1 read-write, never executable at EL0 and EL1, inner shareable.
  EXPECT_EQ(zazez_mmu_desc_bits(0x9045), (5ull << 2) | (1ull << 54) | (1ull << 53) | (3ull << 8) | (1ull << 10) | 1);
  // Bit 0 of a descriptor is its valid bit. The word 0x800 leaves it clear, so mapping with it
  // takes a range away; the page-splitting test below uses it that way.
  EXPECT_EQ(zazez_mmu_desc_bits(0x800) & 1, 0u);
  EXPECT_EQ(zazez_mmu_desc_bits(0x2008) & ((7ull << 2) | (1ull << 5)), 1ull << 5);  // index 8 gives 0, NS
}

TEST_F(Tables, GigabyteBlockAndSplits) {
  uint32_t level = 0;
  // The size argument counts kilobytes, so 0x40000000 / 1024 is 1 GB. With that size and alignment
  // a single level 1 block covers the range. The low two bits are 1 for a block and 3 for a level
  // 3 page.
  ASSERT_EQ(zazez_mmu_map(0x80000000, 0x80000000, 0x40000000 / 1024, 0x9045), 0);
  uint64_t d = zazez_mmu_lookup(&ctx_, 0x80001000, &level);
  EXPECT_EQ(level, 1u);
  EXPECT_EQ(d & 3, 1u);
  EXPECT_EQ(d & 0xFFFFFFFFF000ull, 0x80000000ull);
  // 3 MB at a 1 MB boundary: 1 MB of pages, then one 2 MB block.
  ASSERT_EQ(zazez_mmu_map(0x100000, 0x100000, 3 * 1024, 0x9041), 0);
  d = zazez_mmu_lookup(&ctx_, 0x100000, &level);
  EXPECT_EQ(level, 3u);
  EXPECT_EQ(d & 3, 3u);
  d = zazez_mmu_lookup(&ctx_, 0x200000, &level);
  EXPECT_EQ(level, 2u);
  EXPECT_EQ(d & 3, 1u);
  // 6 KB is not a whole number of 4 KB pages, hence -17. The next two calls test the 8 GB limit at
  // 0x200000000: a start beyond it gives -18, and a start one page below it with a length of two
  // pages gives -17.
  EXPECT_EQ(zazez_mmu_map(0x300000, 0x300000, 6, 0x9041), -17);
  EXPECT_EQ(zazez_mmu_map(0x200001000ull, 0x200001000ull, 4, 0x9041), -18);
  EXPECT_EQ(zazez_mmu_map(0x1FFFFF000ull, 0x1FFFFF000ull, 8, 0x9041), -17);
}

TEST_F(Tables, ReattributingOnePageSplitsItsBlock) {
  ASSERT_EQ(zazez_mmu_map(0x400000, 0x400000, 2048, 0x9045), 0);
  // Taking one page out of a 2 MB block first replaces the block by a level 3 table whose 512
  // pages repeat its addresses and attributes. Only then can the single entry change. The last
  // page, 0x5FF000, shows that the neighbours kept theirs.
  ASSERT_EQ(zazez_mmu_map(0x401000, 0x401000, 4, 0x800), 0);
  uint32_t level = 0;
  EXPECT_EQ(zazez_mmu_lookup(&ctx_, 0x401000, &level) & 1, 0u);
  EXPECT_EQ(level, 3u);
  const uint64_t other = zazez_mmu_lookup(&ctx_, 0x5FF000, &level);
  EXPECT_EQ(level, 3u);
  // A page descriptor has bit 1 set where a block descriptor has it clear, so the bits after the
  // split are the block's bits plus 2.
  EXPECT_EQ(other & ~0xFFFFFFFFF000ull, zazez_mmu_desc_bits(0x9045) | 2);
  EXPECT_EQ(other & 0xFFFFFFFFF000ull, 0x5FF000ull);
}

TEST_F(Tables, EmptyPoolRefusesANewTable) {
  ASSERT_EQ(zazez_mmu_map(0x1000, 0x1000, 4, 0x9041), 0);
  // Each of the three addresses lies in a different 2 MB range and so needs its own level 3 table,
  // but the pool holds two. The third mapping fails with -15, and the usage count stays at 2.
  ASSERT_EQ(zazez_mmu_map(0x201000, 0x201000, 4, 0x9041), 0);
  EXPECT_EQ(zazez_mmu_map(0x401000, 0x401000, 4, 0x9041), -15);
  EXPECT_EQ(usage_[2], 2u);
}

// ---- Dispatch pieces ------------------------------------------------------------------

TEST(DispatchUnit, BufferArgumentsNeedALength) {
  // The low four bits of the argument word give the number of arguments, and each argument then
  // has a two-bit type. 0x52 is two arguments, both buffers. In 0x40000A the count is 10 and bit
  // 22 belongs to position (22 - 4) / 2 = 9, the last one, so no argument can follow it as the
  // length.
  uint64_t frame[32] = {};
  frame[2] = 0x90000000;
  frame[3] = 16;
  // A read-only buffer followed by another buffer: no length.
  EXPECT_EQ(zazez_smc_check_args(0x52, frame, 0, 0), -7);
  // The same row without buffer checks passes.
  EXPECT_EQ(zazez_smc_check_args(0x52, frame, 1, 0), 0);
  // A buffer in position 9 has no room for its length.
  EXPECT_EQ(zazez_smc_check_args(0x40000A, frame, 0, 0), -7);
  EXPECT_EQ(zazez_smc_check_args(0x22, nullptr, 0, 0), static_cast<int32_t>(0x80000001u));
}

// A handler that starts another call from inside its own. It returns the inner result, so the
// refusal of the inner call becomes the result of the outer one.
int32_t nested_call(void *, void *, uint32_t) {
  return zazez_smc_run_on_thread([](void *, void *, uint32_t) { return 0; }, nullptr, nullptr, 0, 1);
}

TEST(DispatchUnit, ExecutionContextRefusesASecondCall) {
  EXPECT_EQ(zazez_smc_run_on_thread(nested_call, nullptr, nullptr, 0, 1), -12);
  // The refused inner call must not leave the context taken. Once the outer call has ended, the
  // next one runs and returns its own result.
  EXPECT_EQ(zazez_smc_run_on_thread([](void *, void *, uint32_t) { return 7; }, nullptr, nullptr, 0, 1), 7);
}

TEST(DispatchUnit, TableRowsAreUniqueAndLookupUsesTheKey) {
  std::set<uint32_t> ids;
  const zazez_syscall_entry_t *t = zazez_smc_table();
  for (uint32_t i = 0; i < zazez_smc_table_size(); ++i) {
    EXPECT_NE(t[i].handler, nullptr);
    EXPECT_LE(t[i].param_id & 0xF, 10u);
    // Table rows are kept without the fast-call bit (31) and the 64-bit bit (30). The lookup
    // strips both from the caller's number, which is why 0xC2000A01 finds the row 0x02000A01.
    EXPECT_EQ(t[i].smc_id & 0xC0000000u, 0u);
    ids.insert(t[i].smc_id);
  }
  EXPECT_EQ(ids.size(), 137u);
  // Counted over the table's three ranges, which all name the one table.
  EXPECT_EQ(zazez_syscall_count_for_owner(0x02), 3 * 102u);
  EXPECT_EQ(zazez_syscall_count_for_owner(0x30), 3 * 9u);
  EXPECT_EQ(zazez_syscall_count_for_owner(0x31), 0u);
  // Owners 0x30 and 0x31 ignore the service byte.
  ASSERT_NE(zazez_syscall_lookup(0x3000AB01), nullptr);
  EXPECT_EQ(zazez_syscall_lookup(0x3000AB01)->smc_id, 0x30000001u);
  EXPECT_EQ(zazez_syscall_lookup(0x0200AB01), nullptr);
  EXPECT_EQ(zazez_syscall_lookup(0xC2000A01)->smc_id, 0x02000A01u);
  // In a fast call bits 16 to 23 must be zero, and 0x82010A01 breaks that. 0xB2FF0101 is also a
  // fast call, but its owner field is 0x32, for which the bits are not checked.
  EXPECT_EQ(zazez_smc_id_check(0x82010A01), -4);
  EXPECT_EQ(zazez_smc_id_check(0xB2FF0101), 0);
  EXPECT_EQ(zazez_smc_id_check(0x02010A01), 0);  // yielding calls are not checked
}

// ---- Random numbers --------------------------------------------------------------------

TEST(Random, ShortTailKeepsLeadingBytes) {
  uint8_t b[8] = {};
  EXPECT_EQ(zazez_prng_getdata(b, 6), 6u);
  // b[6] lies just behind the six requested bytes. It must stay 0, so the random data may not run
  // past the requested length.
  EXPECT_EQ(b[6], 0);
  EXPECT_EQ(zazez_prng_getdata(nullptr, 6), 0u);
  EXPECT_EQ(zazez_prng_getdata(b, 0), 0u);
  // The count is taken after the generator has been used, so it includes the first set-up. A
  // further request must leave it unchanged.
  const uint32_t cfg = securehw::prng_config_writes();
  zazez_prng_getdata(b, 4);
  EXPECT_EQ(securehw::prng_config_writes(), cfg);  // configured once only
}

// ---- Timers and watchdog ------------------------------------------------------------------

TEST(Watchdog, MillisecondsToCounts) {
  zazez_log_clear();
  // One millisecond is 32 counts and the register field has 20 bits. 32767 ms give 1048544 counts
  // and still fit; 32768 ms give 1048576, one more than 0xFFFFF, and are held at the maximum. A
  // time of 0 counts as 1 ms. From 2^27 ms the product no longer fits in 32 bits, and only those
  // times are logged; 2^27 - 1 is limited without a message.
  const struct {
    uint32_t ms, counts;
  } cases[] = {{0, 32}, {1, 32}, {2, 64}, {32767, 32767 * 32}, {32768, 0xFFFFF},
               {(1u << 27) - 1, 0xFFFFF}, {1u << 27, 0xFFFFF}, {0xFFFFFFFF, 0xFFFFF}};
  for (const auto &c : cases) EXPECT_EQ(zazez_wdog_ms_to_count(c.ms), c.counts) << c.ms;
  // Times whose 32-bit product would wrap are saturated and logged.
  const std::string text = ring_text();
  EXPECT_NE(text.find("(7000305 8000000)"), std::string::npos);
  EXPECT_NE(text.find("(7000305 ffffffff)"), std::string::npos);
  EXPECT_EQ(text.find("(7000305 7ffffff)"), std::string::npos);
}

TEST(Watchdog, BiteBelowBarkIsLoggedAndProgrammed) {
  zazez_log_clear();
  // The first time is the bark and the second the bite. A bite that comes first is only logged:
  // both registers still get the values as given, 960000 and 640000 counts.
  zazez_sec_wdog_set_times(30000, 20000);
  EXPECT_NE(ring_text().find("(7000125)"), std::string::npos);
  EXPECT_EQ(securehw::reg_read(0x004AA00C) & 0xFFFFF, 30000u * 32);
  EXPECT_EQ(securehw::reg_read(0x004AA010) & 0xFFFFF, 20000u * 32);
  EXPECT_EQ(securehw::reg_read(0x004AA004), 0x80000001u);
  zazez_sec_wdog_stop();
  EXPECT_EQ(securehw::reg_read(0x004AA004) & 1, 0u);
}

// User values in the order in which the timers fired. Nothing clears the list, so another test
// that uses this callback has to empty it first.
std::vector<uint64_t> g_fired;
void record_cb(uint32_t, uint64_t user) { g_fired.push_back(user); }

TEST(Timers, SoftwareTimersFireInDeltaOrder) {
  // The controller is given its base addresses and CPU 0's interface is probed before any timer is
  // created. The check on the map confirms the probe before the test goes on.
  const uint64_t gic[5] = {0x0B000000, 0x0B002000, 0, 0, 0};
  HAL_gic_Init(gic);
  zazez_gic_cpu_map_probe(0);
  ASSERT_EQ(zazez_gic_cpu_map()[0], 0);
  zazez_timer *h[5] = {};
  ASSERT_EQ(zazez_timer_create_oneshot(10, record_cb, 1, &h[0]), 0);
  ASSERT_EQ(zazez_timer_create_oneshot(10, record_cb, 2, &h[1]), 0);
  ASSERT_EQ(zazez_timer_create_periodic(50, record_cb, 3, &h[2]), 0);
  ASSERT_EQ(zazez_timer_create_oneshot(500, record_cb, 4, &h[3]), 0);
  // Four timers can exist at once. The two with 10 are due together, and the timer created later
  // is put in front of the earlier one, which explains the firing order 2, 1 below.
  EXPECT_EQ(zazez_timer_create_oneshot(5, record_cb, 5, &h[4]), -1);  // a fifth is refused
  zazez_timer *found = nullptr;
  EXPECT_EQ(zazez_timer_find(record_cb, 3, &found), 0);
  EXPECT_EQ(found, h[2]);
  // A timer is found by its callback and its user value together. When there is no match the
  // output pointer is set to null, so the caller does not keep the earlier result.
  EXPECT_EQ(zazez_timer_find(record_cb, 9, &found), -1);
  EXPECT_EQ(found, nullptr);
  // The two timers due together fire in one expiry, the later one first.
  zazez_timer_expiry_handler(0);
  EXPECT_EQ(g_fired, (std::vector<uint64_t>{2, 1}));
  // The periodic timer is next; it is put back after it fires.
  zazez_timer_expiry_handler(0);
  EXPECT_EQ(g_fired.back(), 3u);
  EXPECT_EQ(h[2]->active, 1);
  EXPECT_EQ(zazez_timer_cancel(h[2]), 0);
  EXPECT_EQ(h[2]->active, 0);
  // A record that was never created is not in the list, so cancelling it is refused and the list
  // stays as it is.
  zazez_timer bogus{};
  EXPECT_EQ(zazez_timer_cancel(&bogus), -1);
  EXPECT_EQ(zazez_timer_cancel(h[3]), 0);
  EXPECT_EQ(zazez_timer_read_us(2), 0u);
  EXPECT_EQ(zazez_timer_register_isr(2, nullptr, 0), -4);
  // With the list empty an expiry stops timer 1.
  zazez_timer_expiry_handler(0);
  EXPECT_EQ(securehw::reg_read(0x0B12402C), 0u);
}

TEST(Timers, SecureTimerCountIsMonotonicAcrossTheHighWord) {
  // Moves the simulated clock to 30 ticks below the 32-bit limit. The subtraction needs the clock
  // to be below that point already; otherwise it would wrap to a huge step. The next 100 ticks
  // carry into the high word and give 2^32 + 69.
  securehw::advance_ticks(0xFFFFFFFFull - securehw::ticks() - 30);
  const uint64_t a = zazez_sec_timer_read_count();
  EXPECT_EQ(a, 0xFFFFFFFFull - 30);
  securehw::advance_ticks(100);
  const uint64_t b = zazez_sec_timer_read_count();
  EXPECT_EQ(b, 0x100000000ull + 69);
  // The conversion assumes 19.2 ticks per microsecond and uses whole numbers: ticks times 10
  // divided by 192, with the fraction dropped.
  EXPECT_EQ(zazez_timer_read_us(1), b * 10 / 192);
}

// One field of an interrupt read through the controller driver.
uint32_t gic_get(void (*get)(uint32_t, uint32_t *), uint32_t id) {
  // The start value is one that the checks below do not expect, so a getter that writes nothing
  // cannot pass for a field that reads 0.
  uint32_t v = 0xFFFFFFFF;
  get(id, &v);
  return v;
}

TEST(Interrupts, StrayFiqIsLoggedAndRegistrationLimits) {
  zazez_log_clear();
  zazez_fiq_dispatch(999);
  EXPECT_NE(ring_text().find("isr: Stray FIQ: 999"), std::string::npos);
  const uint32_t before = zazez_isr_count();
  uint32_t added = 0;
  // Fills whatever rows the table still has, so the test does not depend on how many handlers are
  // registered already. Number 480, used next, must still be unregistered, which holds as long as
  // at most 80 rows were free.
  for (uint32_t n = 400; zazez_isr_count() < ZAZEZ_ISR_MAX; ++n, ++added) {
    ASSERT_EQ(zazez_register_isr(n, "x", [](uint64_t c) { return c; }, 0, 0x80000000u, 0), 0);
  }
  EXPECT_EQ(zazez_register_isr(480, "x", [](uint64_t c) { return c; }, 0, 0x80000000u, 0), -1);
  // Re-registration must keep bit 15 as it was.
  EXPECT_EQ(zazez_register_isr(400, "x", [](uint64_t c) { return c + 1; }, 0, 0x80008000u, 0), -1);
  // Registering the number again with the same flags replaces the handler and its context even
  // though the table is full. The handler's return value becomes the new context, so one dispatch
  // turns 5 into 6.
  EXPECT_EQ(zazez_register_isr(400, "x", [](uint64_t c) { return c + 1; }, 5, 0x80000000u, 0), 0);
  zazez_fiq_dispatch(400);
  EXPECT_EQ(zazez_isr_find(400)->context, 6u);
  for (uint32_t n = 400; n < 400 + added; ++n) EXPECT_EQ(zazez_unregister_isr(n, 0x80000000u), 0);
  EXPECT_EQ(zazez_isr_count(), before);
  EXPECT_EQ(zazez_unregister_isr(400, 0), -1);
}

TEST(Interrupts, UnregisteringOnOneCpuKeepsTheOtherCpusEntry) {
  const auto isr = [](uint64_t c) { return c; };
  securehw::bind_thread(1, 1, true);
  zazez_gic_cpu_map_probe(1);
  ASSERT_EQ(zazez_register_isr(300, "two", isr, 0, 0x80000000u, 1), 0);
  securehw::bind_thread(0, 1, true);
  ASSERT_EQ(zazez_register_isr(300, "two", isr, 0, 0x80000000u, 1), 0);
  // registered_cpus has one bit for each CPU: CPU 1 and CPU 0 give 0x3. Unregistering clears only
  // the calling CPU's bit, and the entry disappears with the last one, so each CPU has to withdraw
  // its own registration.
  EXPECT_EQ(zazez_isr_find(300)->registered_cpus, 0x3);
  EXPECT_EQ(zazez_unregister_isr(300, 0x80000000u), 0);
  ASSERT_NE(zazez_isr_find(300), nullptr);
  EXPECT_EQ(zazez_isr_find(300)->registered_cpus, 0x2);
  securehw::bind_thread(1, 1, true);
  EXPECT_EQ(zazez_unregister_isr(300, 0x80000000u), 0);
  EXPECT_EQ(zazez_isr_find(300), nullptr);
  securehw::bind_thread(0, 1, true);
}

TEST(Interrupts, SavedConfigurationComesBackAtUnregistration) {
  const auto isr = [](uint64_t c) { return c; };
  zazez_gic_cpu_map_probe(0);
  // Gives the interrupt settings that differ from those the registration applies, so the values
  // read back after unregistering can only come from the saved copy.
  HAL_gic_SetPriority(310, 0x55);
  HAL_gic_SetTargets(310, 0x4);
  HAL_gic_SetSecurity(310, 0);  // non-secure before registration
  ASSERT_EQ(zazez_register_isr(310, "saved", isr, 0, 0x4001, 1), 0);
  EXPECT_EQ(gic_get(HAL_gic_GetPriority, 310), 0u);
  EXPECT_EQ(gic_get(HAL_gic_GetSecurity, 310), 1u);
  EXPECT_EQ(gic_get(HAL_gic_GetTargets, 310), 1u);
  EXPECT_TRUE(HAL_gic_IsEnabled(310));
  EXPECT_EQ(gic_get(HAL_gic_GetTrigger, 310), 1u);
  // A second registration is refused while a saved configuration is held. Accepting it would save
  // the handler's own settings over the original ones, and these could no longer be restored.
  EXPECT_EQ(zazez_register_isr(310, "saved", isr, 0, 0x4001, 1), -1);  // holds a saved one
  ASSERT_EQ(zazez_unregister_isr(310, 0x4001), 0);
  EXPECT_EQ(gic_get(HAL_gic_GetPriority, 310), 0x55u);
  EXPECT_EQ(gic_get(HAL_gic_GetTargets, 310), 4u);
  EXPECT_EQ(gic_get(HAL_gic_GetSecurity, 310), 0u);
  EXPECT_FALSE(HAL_gic_IsEnabled(310));
  // Interrupt numbers 1020 to 1023 are special in the GIC and name no interrupt line, so 1020 is
  // the first number refused.
  EXPECT_EQ(zazez_register_isr(1020, "bad", isr, 0, 0, 1), -1);
}

TEST(Interrupts, SharedDeliveryFollowsTheCpusInService) {
  const auto isr = [](uint64_t c) { return c; };
  // Before the boot CPU is marked started each probe resets the map, so
  // the second CPU's interface number is filled in as its probe gives it.
  zazez_gic_cpu_map_probe(0);
  zazez_gic_cpu_map()[1] = 1;
  ASSERT_EQ(zazez_register_isr(320, "shared", isr, 0, 0, 1), 0);
  zazez_int_cpu_delivery(0, 1);
  zazez_int_cpu_delivery(1, 1);
  EXPECT_EQ(gic_get(HAL_gic_GetTargets, 320), 3u);
  zazez_int_cpu_delivery(1, 0);
  EXPECT_EQ(gic_get(HAL_gic_GetTargets, 320), 1u);
  zazez_int_cpu_delivery(0, 0);  // the last CPU in service keeps its interrupts
  EXPECT_EQ(gic_get(HAL_gic_GetTargets, 320), 1u);
  EXPECT_EQ(zazez_unregister_isr(320, 0), 0);
  // The target 0x0300 is CPU 0 of cluster 3. With four CPUs to a cluster that would be CPU 12,
  // beyond the eight that exist.
  EXPECT_EQ(zazez_psci_send_sgi(15, 0x0300), -1);  // no CPU 12
}

TEST(Watchdog, BarkRoutingKeepsTheLastTarget) {
  zazez_gic_cpu_map_probe(0);
  // Starts with no target at all, so the target read back below must have been set by the routing
  // call.
  HAL_gic_SetTargets(213, 0);
  zazez_wdog_bark_cpu_route(0);
  EXPECT_EQ(gic_get(HAL_gic_GetTargets, 213), 1u);
  zazez_wdog_bark_cpu_route(1);  // the only target stays
  EXPECT_EQ(gic_get(HAL_gic_GetTargets, 213), 1u);
}

TEST_F(Tables, KernelMapsWholePagesAndSkipsEmptyEntries) {
  zazez_mmu_ctx *ctx = zazez_mmu_ctx_current();
  ASSERT_NE(ctx, nullptr);
  // The byte length is rounded up to whole pages: 0x1F6C bytes from 0x700000 take two pages,
  // 0x700000 and 0x701000, and the page at 0x702000 stays unmapped.
  ASSERT_EQ(zazez_kmap_bytes(0x700000, 0x1F6C, 0x9045), 0);
  uint32_t level = 0;
  EXPECT_EQ(zazez_mmu_lookup(ctx, 0x701000, &level) & 3, 3u);
  EXPECT_EQ(zazez_mmu_lookup(ctx, 0x702000, &level) & 3, 0u);
  const uint64_t starts[] = {0x720000, 0x730000, ZAZEZ_MMU_END};
  const uint64_t sizes[] = {0, 0x1000, ZAZEZ_MMU_END};
  // The two lists run in parallel, and both end with the end marker. An entry of size 0 is skipped
  // and does not end the walk, so the entry after it is still mapped.
  ASSERT_EQ(zazez_kmap_lists(starts, sizes, 0x9045), 0);
  EXPECT_EQ(zazez_mmu_lookup(ctx, 0x720000, &level) & 1, 0u);
  EXPECT_EQ(zazez_mmu_lookup(ctx, 0x730000, &level) & 3, 3u);
  const uint64_t none[] = {ZAZEZ_MMU_END};
  EXPECT_EQ(zazez_kmap_lists(none, none, 0x9045), 0);
}

// A fresh fuse ROM with its programming rail configured: the version
// words of row 0xA4138 as given, in both views.
std::shared_ptr<securehw::fuse_rom_model> fresh_fuses(uint32_t lo, uint32_t hi) {
  auto f = securehw::attach_fuse_rom();
  f->program(0xA0138, lo);
  f->program(0xA013C, hi);
  // The properties are dropped before the new configuration image is written, so that nothing
  // selected from an earlier image remains. The image window is cleared first because a shorter
  // image would leave old bytes behind it.
  DAL_PropStoreReset();
  securehw::reg_write(DAL_SOC_HW_VERSION_REG, 0x200B0100);
  securehw::cfg_image img = board::config_image();
  std::memset(securehw::phys(DAL_CONFIG_IMAGE_BASE, DAL_CONFIG_IMAGE_SIZE), 0, DAL_CONFIG_IMAGE_SIZE);
  securehw::write_config_image(img);
  (void)DAL_GetPropDir(1);  // selects the directories
  pmic_zfprom_rail_load();
  return f;
}

TEST(Regions, RollbackVersionFusesAreThermometerCodes) {
  auto f = fresh_fuses(0x1, 0x100000);
  // A version is stored as that many one bits from the bottom of its field, so 3 becomes 111 at
  // bit 26. Values beyond the field fill it: 9 sets all 6 high bits, and 20 sets all 18 low ones.
  // Fuses only go from 0 to 1, which is why every case starts with a fresh ROM. The bits already
  // set elsewhere in the words must survive.
  ASSERT_EQ(zazez_fuse_blow_version_hi(3), 0);
  EXPECT_EQ(f->raw(0xA0138), 0x1u | (7u << 26));
  EXPECT_EQ(f->raw(0xA013C), 0x100000u);
  f = fresh_fuses(0x1, 0x100000);
  ASSERT_EQ(zazez_fuse_blow_version_hi(9), 0);
  EXPECT_EQ(f->raw(0xA0138), 0x1u | (0x3Fu << 26));
  f = fresh_fuses(0x1, 0x100000);
  ASSERT_EQ(zazez_fuse_blow_version_lo(20), 0);
  EXPECT_EQ(f->raw(0xA013C), 0x100000u | 0x3FFFFu);
  f = fresh_fuses(0x1, 0x100000);
  ASSERT_EQ(zazez_fuse_blow_version_lo(0), 0);
  EXPECT_EQ(f->raw(0xA013C), 0x100000u);
  EXPECT_EQ(zazez_fuse_version_hi_bits(), 6u);
  EXPECT_EQ(zazez_fuse_version_lo_bits(), 18u);
  securehw::detach_device(securehw::kFuseRawBase);
  pmic_arb_reset();
}

// A boot image table naming image 0 and a debug policy (image 512).
void save_table_with_policy(uint64_t policy) {
  // The table has its version at offset 8, the number of entries at 12 and the entries from 24 on,
  // 120 bytes each. An entry starts with the image number and has its address at offset 8, so the
  // policy's address goes to 24 + 120 + 8 = 152.
  uint8_t table[1368] = {};
  const uint32_t version = 2, count = 2, id0 = 0, id512 = 512;
  std::memcpy(table + 8, &version, 4);
  std::memcpy(table + 12, &count, 4);
  std::memcpy(table + 24, &id0, 4);
  std::memcpy(table + 24 + 120, &id512, 4);
  std::memcpy(table + 24 + 120 + 8, &policy, 8);
  zazez_save_boot_image_table(table);
}

// A debug policy for the given serials with the given flags.
void write_policy(uint64_t at, uint32_t flags, std::initializer_list<uint32_t> serials, uint32_t revision = 2) {
  // The record has its size at offset 4, the revision at 8, the flags at 12, the number of serials
  // at 156 and the serials from 160. That leaves room for (960 - 160) / 4 = 200 serials; a longer
  // list would run past the local buffer.
  uint8_t r[960] = {};
  std::memcpy(r, "DBGP", 4);
  const uint32_t size = 960, count = static_cast<uint32_t>(serials.size());
  std::memcpy(r + 4, &size, 4);
  std::memcpy(r + 8, &revision, 4);
  std::memcpy(r + 12, &flags, 4);
  std::memcpy(r + 156, &count, 4);
  uint32_t i = 0;
  for (uint32_t sn : serials) std::memcpy(r + 160 + 4 * i++, &sn, 4);
  std::memcpy(securehw::phys(at, 960), r, 960);
}

TEST(Boot, DebugPolicyIsCheckedOnceForThisDeviceAndKeptAsChecked) {
  constexpr uint64_t kPolicy = 0x90500000;
  auto f = fresh_fuses(0, 0);
  f->program(0xA0128, 0x00C0FFEE);  // the device serial number
  struct policy_case {
    const char *what;
    uint32_t flags;
    std::initializer_list<uint32_t> serials;
    uint32_t revision;
    bool applies;
  };
  // 0xB sets flags 0, 1 and 3, so flags 2 and 4 must read false even when the policy applies. 0x1B
  // adds bit 4, and that one reserved bit makes the kernel reject the whole policy, not just the
  // bit.
  const policy_case cases[] = {
      {"this device", 0xB, {7, 0x00C0FFEE}, 2, true},
      {"another device", 0xB, {7, 8}, 2, false},
      {"unknown revision", 0xB, {0x00C0FFEE}, 3, false},
      {"reserved flag bits", 0x1B, {0x00C0FFEE}, 2, false},
  };
  for (const policy_case &c : cases) {
    // The result of the check is kept, so it has to be dropped before each case; otherwise the
    // first policy would answer for all of them.
    zazez_dbgp_reset();
    write_policy(kPolicy, c.flags, c.serials, c.revision);
    save_table_with_policy(kPolicy);
    EXPECT_EQ(zazez_dbgp_flag_enabled(0), c.applies) << c.what;
    EXPECT_EQ(zazez_dbgp_flag_enabled(1), c.applies) << c.what;
    EXPECT_FALSE(zazez_dbgp_flag_enabled(2)) << c.what;
    EXPECT_EQ(zazez_dbgp_flag_enabled(3), c.applies) << c.what;
    EXPECT_FALSE(zazez_dbgp_flag_enabled(4)) << c.what;
  }
  // Rewritten in the boot loader's memory after the check: the kernel keeps
  // what it checked.
  zazez_dbgp_reset();
  write_policy(kPolicy, 0x1, {0x00C0FFEE});
  save_table_with_policy(kPolicy);
  EXPECT_TRUE(zazez_dbgp_flag_enabled(0));
  write_policy(kPolicy, 0x6, {0x00C0FFEE});
  EXPECT_FALSE(zazez_dbgp_flag_enabled(2));
  EXPECT_FALSE(zazez_dbgp_flag_enabled(1));
  EXPECT_TRUE(zazez_dbgp_flag_enabled(0));
  zazez_dbgp_reset();
  securehw::detach_device(securehw::kFuseRawBase);
  pmic_arb_reset();
}

TEST(Boot, RegistrationRecordCarriesBothNormalWorldImages) {
  // Two entries with image numbers 9 and 21. Within an entry the number is at offset 0, the mode
  // at 4 and the entry address at 8, so the second entry's fields lie at 144, 148 and 152.
  uint8_t table[1368] = {};
  const uint32_t version = 2, count = 2, id9 = 9, id21 = 21, mode9 = 2, mode21 = 1;
  const uint64_t e9 = 0x80080000, e21 = 0x8F000000;
  std::memcpy(table + 8, &version, 4);
  std::memcpy(table + 12, &count, 4);
  std::memcpy(table + 24, &id9, 4);
  std::memcpy(table + 28, &mode9, 4);
  std::memcpy(table + 32, &e9, 8);
  std::memcpy(table + 144, &id21, 4);
  std::memcpy(table + 148, &mode21, 4);
  std::memcpy(table + 152, &e21, 8);
  zazez_save_boot_image_table(table);
  uint64_t rec[6] = {};
  // The record is two pairs of address and mode, then the number of images and the address of the
  // service loop. With both images present the first pair describes image 9 and the second image
  // 21.
  zazez_boot_build_registration(rec, 0, 0, false);
  EXPECT_EQ(rec[0], e9);
  EXPECT_EQ(rec[1], mode9);
  EXPECT_EQ(rec[2], e21);
  EXPECT_EQ(rec[3], mode21);
  EXPECT_EQ(rec[4], 2u);
  EXPECT_EQ(rec[5], reinterpret_cast<uintptr_t>(&zazez_smc_service_loop));
  // Warm boot: the notifier's entry and context come first.
  zazez_boot_build_registration(rec, 0x81000000, 0x55, true);
  EXPECT_EQ(rec[0], 0x55u);
  EXPECT_EQ(rec[1], 0u);
  EXPECT_EQ(rec[2], 0x81000000u);
  // Image 9 alone: one image.
  const uint32_t one = 1;
  std::memcpy(table + 12, &one, 4);
  zazez_save_boot_image_table(table);
  zazez_boot_build_registration(rec, 0, 0, false);
  // A single image goes into the second pair, and the first address is 0. Code that reads the
  // record must therefore not look for image 9 at a fixed place.
  EXPECT_EQ(rec[0], 0u);
  EXPECT_EQ(rec[2], e9);
  EXPECT_EQ(rec[3], 2u);
  EXPECT_EQ(rec[4], 1u);
}

TEST(SystemHeap, EightCpusAllocateAtOnce) {
  // The heap is created by the first allocation, during single-CPU start-up.
  zazez_free(zazez_malloc(8));
  std::vector<std::thread> cpus;
  for (uint32_t c = 0; c < 8; ++c) {
    cpus.emplace_back([c] {
      securehw::bind_thread(c, 1, true);
      for (int i = 0; i < 300; ++i) {
        // The sizes run from 16 to 215 and differ between the CPUs: for CPU 1 and i = 10 it is 16
        // + 381 % 200 = 197. Each block is filled with its CPU's number, so two CPUs given
        // overlapping memory would find each other's bytes.
        const uint32_t n = 16 + static_cast<uint32_t>((i * 37 + c * 11) % 200);
        auto *p = static_cast<uint8_t *>(zazez_malloc(n));
        ASSERT_NE(p, nullptr);
        std::memset(p, static_cast<int>(c), n);
        for (uint32_t k = 0; k < n; ++k) ASSERT_EQ(p[k], c);
        zazez_free(p);
      }
    });
  }
  for (std::thread &t : cpus) t.join();
  void *p = zazez_malloc(0x30000);  // everything was given back
  EXPECT_NE(p, nullptr);
  zazez_free(p);
}

TEST(Log, MessagesFromEightCpusAreNeverInterleaved) {
  zazez_log_clear();
  std::vector<std::thread> cpus;
  for (uint32_t c = 0; c < 8; ++c) {
    cpus.emplace_back([c] {
      securehw::bind_thread(c, 1, true);
      for (int i = 0; i < 20; ++i) zazez_log(5, "(%x %lx)", 0x07000400u + c, static_cast<unsigned long>(c) * 0x1111);
    });
  }
  for (std::thread &t : cpus) t.join();
  const std::string text = ring_text();
  size_t lines = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(at, end - at);
    // A line starts like "(7000403 ", so the character at index 7 is the last digit of the code,
    // which is the CPU number. A shorter line gives 99 and fails the check that follows.
    const unsigned c = static_cast<unsigned>(line.size() > 8 ? line[7] - '0' : 99);
    ASSERT_LT(c, 8u) << line;
    char want[40];
    std::snprintf(want, sizeof(want), "(%x %lx)", 0x07000400u + c, static_cast<unsigned long>(c) * 0x1111);
    EXPECT_EQ(line, want);
    ++lines;
    at = end + 2;
  }
  // Eight CPUs write 20 lines each. The longest line has 16 bytes with its CR and LF, so the whole
  // text is at most 2560 bytes and does not wrap the ring; a wrap would lose the first lines and
  // break the count.
  EXPECT_EQ(lines, 160u);
}

// ---- Monitor calls served for the kernel --------------------------------------

TEST(MonitorCalls, TranslationOfNormalWorldAddresses) {
  const struct {
    uint64_t call, va;
    bool fault;
  } cases[] = {
      {ZAZEZ_MON_TRANSLATE_READ, 0x90001234, false},
      {ZAZEZ_MON_TRANSLATE_WRITE, 0x90001234, false},
      {ZAZEZ_MON_TRANSLATE_READ, 0xBFFFF000, false},
      {ZAZEZ_MON_TRANSLATE_READ, 0x00001000, true},    // nothing of the normal world there
      {ZAZEZ_MON_TRANSLATE_WRITE, 0xC0000000, true},   // just above DDR
  };
  for (const auto &c : cases) {
    // The result has the form of PAR_EL1: bit 0 reports a fault, and otherwise bits 12 to 47 hold
    // the physical page. Normal-world addresses map to themselves, so 0x90001234 must give the
    // page 0x90001000.
    const uint64_t par = zazez_mon_call(c.call, c.va);
    EXPECT_EQ(par & 1, c.fault ? 1u : 0u) << c.call << " " << std::hex << c.va;
    if (!c.fault) {
      EXPECT_EQ(par & 0xFFFFFFFFF000ull, c.va & ~uint64_t{0xFFF}) << std::hex << c.va;
    }
  }
}

// Runs a monitor call on a CPU of its own and reports the halt code, or 0.
uint32_t call_on_cpu_until_halt(uint32_t cpu, uint64_t regs[8]) {
  // The caller's thread takes the part of the given CPU for one call and is bound to CPU 0 again
  // whether the call returns or halts. regs is also the output: the monitor leaves its result in
  // regs[0], which can be read even after a halt. A result of 0 means that the call returned.
  uint32_t code = 0;
  securehw::bind_thread(cpu, 1, true);
  try {
    zazez_port_smc(regs);
  } catch (const securehw::Halted &h) {
    code = h.code;
  }
  securehw::bind_thread(0, 1, true);
  return code;
}

TEST(MonitorCalls, ThirtyTwoBitImageEntryAndObjectAbortStopTheCaller) {
  uint64_t enter[8] = {ZAZEZ_MON_ENTER_AARCH32, 0x86600001, 5, 6, 0, 0, 0, 0};
  // The entry call does not come back: the model records the 32-bit entry state and halts with
  // 0xA32. Bit 0 of the entry address has to be passed on unchanged.
  EXPECT_EQ(call_on_cpu_until_halt(6, enter), 0xA32u);
  const securehw::aarch32_entry e = securehw::last_aarch32_entry(6);
  EXPECT_TRUE(e.taken);
  EXPECT_EQ(e.entry, 0x86600001u);
  EXPECT_EQ(e.r0, 5u);
  EXPECT_EQ(e.r1, 6u);

  uint64_t abort[8] = {ZAZEZ_MON_OBJECT_ABORT, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_NE(call_on_cpu_until_halt(7, abort), 0u);
  EXPECT_EQ(static_cast<int64_t>(abort[0]), -4);
}

TEST(MonitorCalls, ObjectCallsOutsideANormalWorldCall) {
  // No normal-world call is being served: an invocation of a normal-world
  // object has nobody to go to and is refused.
  uint64_t invoke[8] = {ZAZEZ_MON_OBJECT_INVOKE_NS, 5, 1, 0x11, 0x866E5000, 0, 0, 0};
  EXPECT_EQ(call_on_cpu_until_halt(6, invoke), 0u);
  EXPECT_EQ(static_cast<int64_t>(invoke[0]), -4);
  // An object answer with nothing waiting for it stops the CPU.
  uint64_t answer[8] = {ZAZEZ_MON_OBJECT_RETURN, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(call_on_cpu_until_halt(7, answer), 0x3EFA05u);
}

// ---- Cache-RAM dumps ---------------------------------------------------------

constexpr uint64_t kDumpRoot = 0x90200000;
// Root table, record and buffer lie 4 KB apart in DDR, the sub-table 2 KB into the root's page.
// The buffer comes last, because the largest dump takes 0x3000 bytes from there. The tests set the
// DDR bounds so that all of this counts as normal-world memory.
constexpr uint64_t kDumpRecord = 0x90201000;
constexpr uint64_t kDumpBuffer = 0x90202000;

void put32(uint64_t pa, uint32_t v) { std::memcpy(securehw::phys(pa, 4), &v, 4); }
void put64(uint64_t pa, uint64_t v) { std::memcpy(securehw::phys(pa, 8), &v, 8); }
uint32_t get32(uint64_t pa) {
  uint32_t v = 0;
  std::memcpy(&v, securehw::phys(pa, 4), 4);
  return v;
}

// The normal world's dump table with one data entry of the given id.
// A dump table as the normal world registers it: the root's entry (id 0,
// type 1) names a sub-table whose one data entry names the record. The
// kernel reads a table once, so each registration starts a fresh boot's
// system-debug state.
void register_one_dump(uint32_t id, uint64_t buffer, uint32_t size) {
  constexpr uint64_t kSub = kDumpRoot + 0x800;
  std::memset(securehw::phys(kDumpRoot, 0x1000), 0, 0x1000);
  std::memset(securehw::phys(kDumpRecord, 64), 0, 64);
  // A table has its entry count at offset 4 and its entries from 8, each with the id at 0, the
  // type at 36 and a 64-bit address at 40. The sub-table entry keeps type 0, which marks data, and
  // names the record, whose buffer address is at 40 and size at 48.
  put32(kDumpRoot + 4, 1);
  put32(kDumpRoot + 8 + 36, 1);
  put64(kDumpRoot + 8 + 40, kSub);
  put32(kSub + 4, 1);
  put32(kSub + 8, id);
  put64(kSub + 8 + 40, kDumpRecord);
  put64(kDumpRecord + 40, buffer);
  put64(kDumpRecord + 48, size);
  put64(securehw::kImemBase + 0x10, kDumpRoot);
  // Comes last, when the tables and the pointer in IMEM are complete, so that the next lookup
  // reads these tables and not the ones it remembers.
  zazez_sysdbg_state_reset();
}

struct cache_dump_case {
  const char *name;
  void (*routine)();
  uint32_t id;       // dump id: type + index
  uint32_t ram;      // the cache RAM it reads
  uint32_t size;     // buffer size the monitor asks for
  bool tag;
  uint32_t code_entry, code_buffer, code_small;
};

const cache_dump_case kCacheDumps[] = {
    {"kind0", zazez_sysdbg_dump_kind0, 96, 0, 0x2000, true, 0x07000117, 0x07000118, 0x07000119},
    {"kind1", zazez_sysdbg_dump_kind1, 128, 1, 0x2000, true, 0x0700011A, 0x0700011B, 0x0700011C},
    {"cluster", zazez_sysdbg_dump_cluster, 288, 2, 0x3000, false, 0x0700010E, 0x0700010F, 0x07000110},
};

TEST(SystemDebug, CacheDumpsWriteTheRamsOnce) {
  zazez_secure_region_table_reset();
  zazez_secure_region_set_bounds(0x80000000, 0xC0000000);
  for (const cache_dump_case &c : kCacheDumps) {
    SCOPED_TRACE(c.name);
    register_one_dump(c.id, kDumpBuffer, c.size);
    // The buffer is filled with a pattern first, so a word the dump failed to write cannot look
    // like the RAM's contents.
    std::memset(securehw::phys(kDumpBuffer, c.size), 0x5A, c.size);
    c.routine();
    EXPECT_EQ(get32(kDumpRecord), 20u);
    EXPECT_EQ(get32(kDumpRecord + 4), ZAZEZ_SYDB_MAGIC);
    EXPECT_EQ(securehw::phys(kDumpRecord, 10)[8], c.tag ? 'T' : 0);
    EXPECT_EQ(securehw::phys(kDumpRecord, 10)[9], c.tag ? 'Z' : 0);
    // The RAM's entries word by word, then the data size and the marker.
    const uint32_t data = c.size - 8;
    EXPECT_EQ(get32(kDumpBuffer), securehw::cache_ram_word(0, c.ram, 0, 0));
    EXPECT_EQ(get32(kDumpBuffer + 4), securehw::cache_ram_word(0, c.ram, 0, 1));
    EXPECT_EQ(get32(kDumpBuffer + 16), securehw::cache_ram_word(0, c.ram, 1, 0));
    // A RAM entry is four words, 16 bytes. For a buffer of 0x2000 the data is 0x1FF8 bytes, its
    // last word is at 0x1FF4, and that is word 1 of entry 511. The last entry is thus cut in half
    // to leave the final 8 bytes for the size and the marker.
    EXPECT_EQ(get32(kDumpBuffer + data - 4), securehw::cache_ram_word(0, c.ram, (data - 4) / 16, 3 & ((data - 4) / 4)));
    EXPECT_EQ(get32(kDumpBuffer + data), data);
    EXPECT_EQ(get32(kDumpBuffer + data + 4), 0xCADDCADDu);
    // A written buffer is left alone by a second dump.
    put32(kDumpBuffer, 0x11111111);
    c.routine();
    EXPECT_EQ(get32(kDumpBuffer), 0x11111111u);
  }
  // Takes the table pointer out of IMEM so that later tests do not find these tables.
  put64(securehw::kImemBase + 0x10, 0);
}

TEST(SystemDebug, CacheDumpRefusalsAreLoggedAndWriteNothing) {
  zazez_secure_region_table_reset();
  zazez_secure_region_set_bounds(0x80000000, 0xC0000000);
  enum fault { kNoEntry, kNoBuffer, kTooSmall };
  for (const cache_dump_case &c : kCacheDumps) {
    for (fault f : {kNoEntry, kNoBuffer, kTooSmall}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(f));
      // Each fault changes one argument of an otherwise valid registration: the next id, a buffer
      // address of 0, or a size one byte too small.
      register_one_dump(f == kNoEntry ? c.id + 1 : c.id, f == kNoBuffer ? 0 : kDumpBuffer,
                        f == kTooSmall ? c.size - 1 : c.size);
      std::memset(securehw::phys(kDumpBuffer, 0x3000), 0x5A, 0x3000);
      zazez_log_clear();
      c.routine();
      // A record without a buffer is not handed out by the dump-table
      // lookup (address 0 is never normal-world memory), so it is refused
      // as a missing entry.
      const uint32_t code = f == kTooSmall ? c.code_small : c.code_entry;
      char want[16];
      std::snprintf(want, sizeof(want), "(%x)", code);
      EXPECT_NE(ring_text().find(want), std::string::npos) << ring_text();
      EXPECT_NE(get32(kDumpRecord + 4), ZAZEZ_SYDB_MAGIC);
      // This is the place of the end marker, the last word a dump writes. The fill pattern there
      // and the missing magic in the record show that the refusal came before any output.
      EXPECT_EQ(get32(kDumpBuffer + c.size - 4), 0x5A5A5A5Au);
    }
  }
  put64(securehw::kImemBase + 0x10, 0);
}

TEST(SystemDebug, DumpRecordSizeIsSixtyFourBitsAndRefusedAboveThirtyTwo) {
  zazez_secure_region_table_reset();
  zazez_secure_region_set_bounds(0x80000000, 0xC0000000);
  register_one_dump(96, kDumpBuffer, 0x2000);
  // Shows that the record is accepted before it is bent. The tables are read once, but the
  // record's size is read again on every lookup, so the changes below count without a new
  // registration.
  EXPECT_EQ(zazez_sysdbg_get_dump_entry(96, 0), kDumpRecord);
  // 2^32 + 0x2000 is not cut to 0x2000: the record is refused.
  put32(kDumpRecord + 52, 1);
  EXPECT_EQ(zazez_sysdbg_get_dump_entry(96, 0), 0u);
  put32(kDumpRecord + 52, 0);
  // A size that runs the buffer out of normal-world memory is refused.
  put32(kDumpRecord + 48, 0x40000000);
  // 1 GB from 0x90202000 would end at 0xD0202000, beyond the end of DDR at 0xC0000000.
  EXPECT_EQ(zazez_sysdbg_get_dump_entry(96, 0), 0u);
  put64(securehw::kImemBase + 0x10, 0);
}

TEST(BufferCipher, LengthsOfTwoToThe32AreRefusedNotCut) {
  // 2^32 + 64 would otherwise become a 64-byte operation.
  const uint64_t buf = 0x90300000;
  // The three calls make both lengths too large, then only the output length, then only the input
  // length, so each length has to be checked on its own at its full 64 bits.
  EXPECT_EQ(zazez_smc_decrypt_image_seg(buf, 0x100000040ull, buf + 0x1000, 0x100000040ull, 1, nullptr), 240);
  EXPECT_EQ(zazez_smc_decrypt_image_seg(buf, 64, buf + 0x1000, 0x100000000ull, 0, nullptr), 240);
  EXPECT_EQ(zazez_smc_decrypt_image_seg(buf, ~uint64_t{0}, buf + 0x1000, 64, 0, nullptr), 240);
}

// ---- Small primitives ----------------------------------------------------------

TEST(Primitives, L2MaintenanceAndFixedHooks) {
  // The operation list keeps growing over the run, so the test remembers its length and looks only
  // at the two operations added by this call.
  const size_t before = securehw::l2_maint_ops(0).size();
  zazez_l2_maint_op();
  const std::vector<uint64_t> ops = securehw::l2_maint_ops(0);
  ASSERT_EQ(ops.size(), before + 2);
  EXPECT_EQ(ops[before], 0u);
  EXPECT_EQ(ops[before + 1], 2u);
  EXPECT_EQ(zazez_hook_fe810000(), 0xFE810000u);
  EXPECT_EQ(zazez_hook_zero(), 0u);
}

// ---- Parking a CPU for the debug reset ----------------------------------------

uint32_t g_cb_cpu = 99;
// The reset callback is a plain function pointer without a context argument, so it reports through
// globals. The value 99 stands for "not called", since no CPU has that number.
uint64_t g_cb_owner = 0;
uint32_t g_cb_calls = 0;
void reset_callback(uint32_t cpu, uint64_t owner) {
  g_cb_cpu = cpu;
  g_cb_owner = owner;
  ++g_cb_calls;
}

TEST(Boot, HaltWithCallbackHandsTheOwnerToTheResetCallback) {
  zazez_sysdbg_config *cfg = zazez_sysdbg_config_get();
  // The configuration is shared by the whole kernel, so it is copied here and put back at the end.
  // A halt arrives as an exception that EXPECT_THROW catches, so the lines that restore it are
  // still reached.
  const zazez_sysdbg_config saved = *cfg;
  const struct {
    uint32_t cpu, reset_cpu;
    bool callback;
    uint64_t owner;
  } cases[] = {
      {5, 5, true, 2},   // the reset CPU itself
      {4, 0, true, 7},   // another CPU
      {3, 0, false, 1},  // no callback registered: it only stops
  };
  for (const auto &c : cases) {
    cfg->reset_cpu = c.reset_cpu;
    cfg->reset_callback = c.callback ? reset_callback : nullptr;
    *zazez_sysdbg_reset_owner_word() = c.owner;
    g_cb_cpu = 99;
    g_cb_owner = 0;
    g_cb_calls = 0;
    securehw::bind_thread(c.cpu, 1, true);
    EXPECT_THROW(zazez_cpu_halt_with_callback(), securehw::Halted);
    securehw::bind_thread(0, 1, true);
    EXPECT_EQ(g_cb_calls, c.callback ? 1u : 0u);
    if (c.callback) {
      // The callback gets the number of the CPU that is being parked, not that of the configured
      // reset CPU, as the case with CPU 4 and reset CPU 0 shows.
      EXPECT_EQ(g_cb_cpu, c.cpu);
      EXPECT_EQ(g_cb_owner, c.owner);
    }
  }
  *cfg = saved;
  *zazez_sysdbg_reset_owner_word() = 0;
}

// The fatal paths below end the kernel's ability to continue; they run last.
TEST(ZFatal, ExceptionReportPrintsTheFrame) {
  zazez_log_clear();
  uint64_t gpr[31];
  // Each register holds 0x100 plus its own number, so a register printed in the wrong place is
  // noticed: x28 must read 0x11c.
  for (int i = 0; i < 31; ++i) gpr[i] = 0x100 + i;
  // The exception class is in bits 26 to 31 of the syndrome, so 0x15 shifted by 26 reports an
  // AArch64 SVC.
  EXPECT_THROW(zazez_el1_fatal_exception(32, gpr, 0x86520040, 0x3C5, 0x15ull << 26, 0x1000, 0x2000),
               securehw::Halted);
  const std::string text = ring_text();
  // The fatal path stores the reason over the first four bytes of the text.
  uint32_t head = 0;
  std::memcpy(&head, text.data(), 4);
  EXPECT_EQ(head, 32u);
  EXPECT_EQ(text.find("l Error type: EL1_SPEL1_SYNCH\r\n"), 4u);
  EXPECT_NE(text.find("It is Synchronous Exception"), std::string::npos);
  EXPECT_NE(text.find("ERROR TYPE: AArch64 SVC"), std::string::npos);
  EXPECT_NE(text.find("EXCEPTION at: 0x86520040"), std::string::npos);
  EXPECT_NE(text.find("=== CPU register contest ==="), std::string::npos);
  EXPECT_NE(text.find("x28: 0x11c    x29: 0x11d    x30: 0x11e    PC: 0x86520040"), std::string::npos);
  EXPECT_NE(text.find("CPSR: 0x3c5   User SP: 0x1000   SP: 0x2000   Monitor SP: 0x0"), std::string::npos);
  EXPECT_NE(text.find("Fatal Error: EL1_SPEL1_SYNCH"), std::string::npos);
}

TEST(ZFatal, MonitorFaultWithTheDebugDumpWordParksTheCpu) {
  uint64_t gpr[31] = {};
  *reinterpret_cast<uint32_t *>(securehw::phys(ZAZEZ_IMEM_DEBUG_DUMP, 4)) = 1;
  // The exception is caught by hand because its code has to be compared. The ADD_FAILURE covers
  // the case in which the fatal path returns.
  try {
    zazez_mon_fatal(20, gpr, 0x86500100, 0x3C5, 0x5Eull << 26);
    ADD_FAILURE();
  } catch (const securehw::Halted &h) {
    EXPECT_EQ(h.code, 0xDEADE300u);
  }
  EXPECT_EQ(*reinterpret_cast<uint32_t *>(securehw::phys(ZAZEZ_IMEM_DEBUG_WORD, 4)), 0xDEADE300u);
  *reinterpret_cast<uint32_t *>(securehw::phys(ZAZEZ_IMEM_DEBUG_DUMP, 4)) = 0;
}

TEST(ZFatal, TargetTimerRaisesResetTimerExpiry) {
  zazez_gic_cpu_map_probe(0);
  ASSERT_EQ(zazez_target_timer_start(5), 0);
  EXPECT_EQ(zazez_target_timer_stop(), 0);
  // Stopping a timer that is already stopped is not an error, so callers need not remember whether
  // it runs.
  EXPECT_EQ(zazez_target_timer_stop(), 0);
  // A time of 0 does not arm the timer: it ends at once in the fatal path for an expired reset
  // timer, and the start call never returns.
  EXPECT_THROW(zazez_target_timer_start(0), securehw::Halted);
  uint32_t reason = 0;
  std::memcpy(&reason, zazez_diag_area() + ZAZEZ_DIAG_OFF_FATAL, 4);
  EXPECT_EQ(reason, ZAZEZ_FATAL_RESET_TIMER_EXP);
}

TEST(ZFatal, NormalWorldBiteWithACpuFlagIsLoggedNotFatal) {
  zazez_log_clear();
  securehw::reg_write(0x0B0980B8, 1);
  // The handler still halts the CPU, but with this register set it leaves only its own log code
  // and no fatal report. The register is cleared afterwards because the simulated hardware is
  // shared by the tests.
  EXPECT_THROW(zazez_ns_wdog_bite_isr(0), securehw::Halted);
  EXPECT_NE(ring_text().find("(7000220)"), std::string::npos);
  EXPECT_EQ(ring_text().find("Fatal Error"), std::string::npos);
  securehw::reg_write(0x0B0980B8, 0);
}

}  // namespace
