// Content-protection chunk lists through the booted machine's calls: the
// DDR unit's bitmap, the kernel's protected chunks and their shared mirror,
// and protected chunks mapped into a device's secure context.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "kernel_test_env.h"

namespace cp_chunks_machine_test {

using bytes = std::vector<uint8_t>;
using kenv::Machine;

constexpr uint64_t kList = nw::kScratch + 0x400000;
constexpr uint64_t kChunkA = 0x98000000;  // a 2 MB chunk: numbers 0x980, 0x981

int64_t result(const nw::answer &a) { return static_cast<int64_t>(static_cast<int32_t>(a.x[1])); }

nw::answer protect(const std::vector<uint32_t> &list, uint64_t count, uint64_t chunk_size, uint64_t usage) {
  std::memcpy(nw::mem(kList, 4 * list.size()), list.data(), 4 * list.size());
  return nw::smc(1, 0x02000C11, 0x26, {kList, count, chunk_size, 0, usage, 0});
}

bool mirror_bit(uint32_t n) { return ((nw::mem(0x866E4000, 512)[n / 8] >> (n % 8)) & 1) != 0; }

bytes sha1(const uint8_t *p, size_t n) {
  bytes d(20);
  unsigned len = 0;
  EVP_Digest(p, n, d.data(), &len, EVP_sha1(), nullptr);
  return d;
}

TEST(CpChunks, ProtectAndReleaseThroughTheDdrBitmapAndTheMirror) {
  ASSERT_TRUE(Machine::booted);
  securehw::xpu_model &ddr = *board::hw().xpu.at(3);
  // The refused bus accesses below raise the unit's error interrupt: the
  // log-only violation mode keeps the machine running.
  ASSERT_EQ(nw::smc(1, 0x02000C0E, 0x2, {1, 0}).status, 0);
  std::memset(nw::mem(kChunkA, 0x200000), 0x5A, 0x200000);
  // Lists the call refuses: too long, a chunk size that is not whole
  // megabytes, an unaligned chunk, an unknown usage, a chunk in secure
  // memory. Nothing changes.
  struct refusal {
    const char *what;
    std::vector<uint32_t> list;
    uint64_t count, chunk_size, usage;
  };
  const refusal cases[] = {
      {"4097 chunks", {static_cast<uint32_t>(kChunkA)}, 4097, 0x100000, 1},
      {"chunk size 0x180000", {static_cast<uint32_t>(kChunkA)}, 1, 0x180000, 1},
      {"unaligned chunk", {static_cast<uint32_t>(kChunkA) + 0x1000}, 1, 0x100000, 1},
      {"usage 2", {static_cast<uint32_t>(kChunkA)}, 1, 0x100000, 2},
      {"secure memory", {0x86500000}, 1, 0x100000, 1},
      {"release of an unprotected chunk", {static_cast<uint32_t>(kChunkA)}, 1, 0x100000, 0},
  };
  for (const refusal &c : cases) EXPECT_EQ(result(protect(c.list, c.count, c.chunk_size, c.usage)), -16) << c.what;
  EXPECT_TRUE(ddr.access(board::ns_read(3, kChunkA)));
  EXPECT_FALSE(mirror_bit(0x980));

  // One 2 MB chunk: two 1 MB blocks closed in the DDR unit, marked in the
  // mirror with its SHA-1, no longer normal-world memory for the calls.
  ASSERT_EQ(result(protect({static_cast<uint32_t>(kChunkA)}, 1, 0x200000, 1)), 0);
  EXPECT_FALSE(ddr.access(board::ns_read(3, kChunkA + 0x10)));
  EXPECT_FALSE(ddr.access(board::ns_write(3, kChunkA + 0x1FFFF0)));
  EXPECT_TRUE(ddr.access(board::ns_read(3, kChunkA + 0x200000)));
  EXPECT_TRUE(mirror_bit(0x980));
  EXPECT_TRUE(mirror_bit(0x981));
  EXPECT_FALSE(mirror_bit(0x982));
  const uint8_t *m = nw::mem(0x866E4000, 532);
  EXPECT_EQ(bytes(m + 512, m + 532), sha1(m, 512));
  EXPECT_EQ(nw::smc(1, 0x02000A01, 0x22, {kChunkA + 0x1000, 16}).status, -8);
  // Protected chunks are not protected twice.
  EXPECT_EQ(result(protect({static_cast<uint32_t>(kChunkA)}, 1, 0x100000, 1)), -16);

  // Release: the contents are wiped, the unit and the calls open again.
  ASSERT_EQ(result(protect({static_cast<uint32_t>(kChunkA)}, 1, 0x200000, 0)), 0);
  EXPECT_TRUE(ddr.access(board::ns_read(3, kChunkA + 0x10)));
  EXPECT_FALSE(mirror_bit(0x980));
  EXPECT_EQ(bytes(m + 512, m + 532), sha1(m, 512));
  EXPECT_EQ(bytes(nw::mem(kChunkA, 64), nw::mem(kChunkA, 64) + 64), bytes(64, 0));
  EXPECT_EQ(nw::mem(kChunkA + 0x1FFFFF, 1)[0], 0);
  EXPECT_EQ(nw::smc(1, 0x02000A01, 0x22, {kChunkA + 0x1000, 16}).status, 0);
}

TEST(CpChunks, ProtectedChunksMapIntoADeviceContextAndStayUntilUnmapped) {
  ASSERT_TRUE(Machine::booted);
  constexpr uint64_t kChunkB = 0x99000000;
  // The normal world gives the SMMU layer its page-table memory first.
  const nw::answer give = nw::smc(1, 0x02000C04, 0x23, {nw::kScratch + 0x800000, 0x21000, 0});
  ASSERT_EQ(give.status, 0);
  ASSERT_EQ(give.x[1], 0u);
  ASSERT_EQ(result(protect({static_cast<uint32_t>(kChunkB)}, 1, 0x100000, 1)), 0);
  auto map = [&](uint64_t smmu, uint64_t bank, uint64_t start, uint64_t size) {
    std::memcpy(nw::mem(kList, 4), &kChunkB, 4);
    return result(nw::smc(1, 0x02000C12, 0x28, {kList, 1, 0x100000, smmu, bank, start, size, 1}));
  };
  // An unknown context, a start that is not whole megabytes, a size that
  // is not the list's.
  EXPECT_EQ(map(17, 7, 0x100000, 0x100000), -16);
  EXPECT_EQ(map(17, 5, 0x180000, 0x100000), -16);
  EXPECT_EQ(map(17, 5, 0x100000, 0x200000), -16);
  // SMMU 0 bank 5 (usage 1): the secure untagged chunk is mapped and tagged.
  ASSERT_EQ(map(17, 5, 0x100000, 0x100000), 0);
  // A mapped chunk cannot be released.
  EXPECT_EQ(result(protect({static_cast<uint32_t>(kChunkB)}, 1, 0x100000, 0)), -16);
  // The bank's TLB is invalidated on request; an unknown pair is refused.
  EXPECT_EQ(result(nw::smc(1, 0x02000C0D, 0x4, {17, 5, 0, 0})), 0);
  EXPECT_EQ(result(nw::smc(1, 0x02000C0D, 0x4, {17, 9, 0, 0})), -16);
  // Unmapped, it is released.
  EXPECT_EQ(result(nw::smc(1, 0x02000C13, 0x5, {17, 9, 0x100000, 0x100000, 1})), -16);
  // (No TLB maintenance: the test board never enabled the device's bank.)
  ASSERT_EQ(result(nw::smc(1, 0x02000C13, 0x5, {17, 5, 0x100000, 0x100000, 0})), 0);
  EXPECT_EQ(result(protect({static_cast<uint32_t>(kChunkB)}, 1, 0x100000, 0)), 0);
}

}  // namespace cp_chunks_machine_test
