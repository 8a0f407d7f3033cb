// A forced fatal error: the secure watchdog trigger call stops the system,
// which records the reason, the log line, the CPU dump and the reset path.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "normal_world.h"
#include "secure/kernel/core/log.h"
#include "secure/kernel/core/memmap.h"
#include "secure/kernel/core/sysdbg.h"

namespace {

constexpr uint64_t kRoot = nw::kScratch + 0x10000;
constexpr uint64_t kCtxRecord = nw::kScratch + 0x11000;
constexpr uint64_t kCtxBuffer = nw::kScratch + 0x12000;
constexpr uint64_t kCacheRecord = nw::kScratch + 0x13000;
constexpr uint64_t kCacheBuffer = nw::kScratch + 0x14000;

using nw::get32;
using nw::put32;
using nw::put64;

// The normal world registers a dump table: CPU 0's context buffer (id 0)
// and its cache dump buffer (id 0x80).
void register_dump_table() {
  constexpr uint64_t kSub = kRoot + 0x800;
  std::memset(nw::mem(kRoot, 0x6000), 0, 0x6000);
  put32(kRoot + 4, 1);
  put32(kRoot + 8, 0);                 // id 0
  put32(kRoot + 8 + 36, 1);            // type 1: the sub-table
  put64(kRoot + 8 + 40, kSub);
  put32(kSub + 4, 2);
  put32(kSub + 8, 0);                  // id 0
  put32(kSub + 8 + 36, 0);             // type 0: data
  put64(kSub + 8 + 40, kCtxRecord);
  put32(kSub + 8 + 48, 0x80);          // id 0x80
  put32(kSub + 8 + 48 + 36, 0);
  put64(kSub + 8 + 48 + 40, kCacheRecord);
  put64(kCtxRecord + 40, kCtxBuffer);
  put64(kCtxRecord + 48, ZAZEZ_CPU_DUMP_MIN);
  put64(kCacheRecord + 40, kCacheBuffer);
  put64(kCacheRecord + 48, 0x2000);
  put64(securehw::kImemBase + 0x10, kRoot);
}

TEST(Fatal, WatchdogTriggerRecordsReasonAndDump) {
  ASSERT_TRUE(nw::boot(2));
  register_dump_table();
  const nw::answer a = nw::smc(0, 0x02000108, 0x1, {1});
  EXPECT_FALSE(a.answered);  // the secure world stopped
  EXPECT_TRUE(securehw::halted(0));
  EXPECT_EQ(securehw::halt_code(0), 0x07000126u);  // waiting for the watchdog bite

  const uint64_t diag = ZAZEZ_DIAG_AREA_BASE;
  EXPECT_EQ(get32(diag + ZAZEZ_DIAG_OFF_FATAL), 51u);
  EXPECT_EQ(get32(diag + ZAZEZ_DIAG_OFF_FATAL + 4), 1u);
  EXPECT_EQ(get32(diag + ZAZEZ_DIAG_OFF_LOG), 51u);  // the reason heads the log text
  const std::string text(reinterpret_cast<const char *>(nw::mem(diag + ZAZEZ_DIAG_OFF_LOG, ZAZEZ_DIAG_LOG_SIZE)),
                         ZAZEZ_DIAG_LOG_SIZE);
  EXPECT_NE(text.find("Fatal Error: 51\r\n"), std::string::npos);
  EXPECT_NE(text.find("(7000124)\r\n"), std::string::npos);
  EXPECT_NE(text.find("(7000126)\r\n"), std::string::npos);
  EXPECT_NE(text.find("(7000125)\r\n"), std::string::npos);  // bite below bark on the reset path

  // Reset reason marker and the shortened watchdog of the reset path.
  EXPECT_EQ(get32(0x086007A4), 0xDEADBEEFu);
  EXPECT_EQ(securehw::reg_read(0x004AA00C) & 0xFFFFF, 2000u * 32);
  EXPECT_EQ(securehw::reg_read(0x004AA010) & 0xFFFFF, 1000u * 32);

  // CPU 0's context record "SYDB", version 20, tagged "TZ", cluster 0.
  EXPECT_EQ(get32(kCtxRecord + 4), ZAZEZ_SYDB_MAGIC);
  EXPECT_EQ(get32(kCtxRecord), 20u);
  EXPECT_EQ(nw::mem(kCtxRecord, 10)[8], 'T');
  EXPECT_EQ(nw::mem(kCtxRecord, 10)[9], 'Z');
  EXPECT_EQ(get32(kCtxBuffer), 1u);
  EXPECT_EQ(get32(kCtxBuffer + 4) & 0x20, 0x20u);
  // The cache dump buffer was written as well.
  EXPECT_EQ(get32(kCacheRecord + 4), ZAZEZ_SYDB_MAGIC);
  EXPECT_EQ(get32(kCacheBuffer + 0x2000 - 4), 0xCADDCADDu);
  // It holds CPU 0's L1 data-cache RAM, then the data size.
  EXPECT_EQ(get32(kCacheBuffer), securehw::cache_ram_word(0, 1, 0, 0));
  EXPECT_EQ(get32(kCacheBuffer + 20), securehw::cache_ram_word(0, 1, 1, 1));
  EXPECT_EQ(get32(kCacheBuffer + 0x2000 - 8), 0x2000u - 8);

  // The memory-dump descriptor built at start-up.
  EXPECT_EQ(get32(ZAZEZ_DUMP_AREA_BASE), ZAZEZ_PMUD_MAGIC);
  EXPECT_EQ(get32(ZAZEZ_DUMP_AREA_BASE + 4), 1u);
  EXPECT_EQ(get32(ZAZEZ_DUMP_AREA_BASE + 8), 3u);

  // The other running CPU is stopped with SGI 15: it parks in the handler
  // when it next takes a secure interrupt.
  securehw::bind_thread(1, 1, true);
  EXPECT_TRUE(securehw::pending(15));
  EXPECT_FALSE(securehw::ns_fiq(1));
  EXPECT_TRUE(securehw::halted(1));
  EXPECT_EQ(securehw::halt_code(1), 0x0Fu);
  securehw::shutdown();
}

// Hostile dump tables written by the normal world: the fatal path must not
// touch an address the table names before checking it, nor cut a 64-bit
// buffer length. In every case the kernel still reaches the reset path and
// writes no dump.
struct hostile_table {
  const char *name;
  void (*write)();
};

constexpr uint64_t kUnbacked = 0xC8000000;  // above DDR: nothing backs it

const hostile_table kHostileTables[] = {
    {"root table in unbacked memory", [] { put64(securehw::kImemBase + 0x10, kUnbacked); }},
    {"data record in unbacked memory", [] { put64(kRoot + 8 + 40, kUnbacked); }},
    {"sub-table in unbacked memory",
     [] {
       put32(kRoot + 8 + 36, 1);  // type 1: sub-table
       put64(kRoot + 8 + 40, kUnbacked);
     }},
    {"data record in secure memory", [] { put64(kRoot + 8 + 40, ZAZEZ_KERNEL_DATA_BASE); }},
    {"buffer length of 2^32 + the context size",
     [] { put64(kCtxRecord + 48, (uint64_t{1} << 32) + ZAZEZ_CPU_DUMP_MIN); }},
};

// One machine boots per process, so each table runs in a child process:
// it boots, writes the table, forces the fatal error and exits 0 when the
// outcome is right, reporting what was wrong otherwise.
[[noreturn]] void run_hostile_table(const hostile_table &h) {
  std::string wrong;
  if (!nw::boot(1)) {
    wrong = "boot failed";
  } else {
    register_dump_table();
    std::memset(nw::mem(kCtxBuffer, 0x1000), 0x5A, 0x1000);
    h.write();
    const nw::answer a = nw::smc(0, 0x02000108, 0x1, {1});
    if (a.answered) wrong += " answered;";
    if (!securehw::halted(0)) wrong += " not halted;";
    // Not stopped by a bus fault on an unchecked address.
    if (securehw::halt_code(0) != 0x07000126u) wrong += " halt code " + std::to_string(securehw::halt_code(0)) + ";";
    if (get32(kCtxRecord + 4) == ZAZEZ_SYDB_MAGIC) wrong += " record written;";
    if (get32(kCtxBuffer) != 0x5A5A5A5Au) wrong += " buffer written;";
  }
  std::fprintf(stderr, "%s:%s\n", h.name, wrong.empty() ? " ok" : wrong.c_str());
  std::fflush(stderr);
  std::_Exit(wrong.empty() ? 0 : 1);
}

class HostileDumpTable : public ::testing::TestWithParam<size_t> {};

TEST_P(HostileDumpTable, IsCheckedBeforeUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const hostile_table &h = kHostileTables[GetParam()];
  EXPECT_EXIT(run_hostile_table(h), ::testing::ExitedWithCode(0), ": ok") << h.name;
}

INSTANTIATE_TEST_SUITE_P(Fatal, HostileDumpTable,
                         ::testing::Range(size_t{0}, sizeof(kHostileTables) / sizeof(kHostileTables[0])));

}  // namespace
