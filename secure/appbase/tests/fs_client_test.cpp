// File-system client against the test host's rich-OS listener, which
// carries out each request with real POSIX calls in a temporary root on a
// thread of its own; and against scripted listeners for the edge cases.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include "hostsub/app_host.h"
#include "hostsub/rich_os.h"
#include "secure/appbase/runtime/fs_client.h"
#include "secure/appbase/runtime/listener.h"
#include "secure/appbase/tests/test_support.h"

namespace {

using sekra_record::get_u32;

// The order of the members matters. The listener is built from the root's path, and the thread is
// declared last so that it is built after the listener its handler calls and destroyed before it.
class FsTest : public ::testing::Test {
 protected:
  FsTest() : listener_(root_.path()), thread_([this](const uint8_t* q, size_t ql, uint8_t* r, size_t rl) {
                                                 return listener_.Handle(q, ql, r, rl);
                                               }) {
    app_.SetListener(SEKRA_LISTENER_FS, thread_.Client());
  }
  // Runs after every test in this fixture, so each client call, failed or not, must have given
  // back all the memory it took.
  ~FsTest() override { EXPECT_EQ(app_.live_blocks(), 0u); }

  // A request starts with its command number as a 32-bit word, which is all this collects, in the
  // order sent.
  std::vector<uint32_t> Commands() const {
    std::vector<uint32_t> out;
    for (const auto& x : app_.exchanges()) out.push_back(get_u32(x.request.data()));
    return out;
  }

  hostsub::HostApp app_{"unit"};
  hostsub::TempRoot root_;
  hostsub::FsListener listener_;
  hostsub::ThreadedListener thread_;
};

TEST_F(FsTest, FortyFiveThousandBytesWrittenAndReadBack) {
  std::mt19937 rng(71);
  Bytes data = RandomBytes(rng, 45000);
  int32_t fd = sekra::open("/big.bin", O_CREAT | O_RDWR | O_TRUNC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sekra::write(fd, data.data(), 45000), 45000);
  EXPECT_EQ(sekra::fsync(fd), 0);
  EXPECT_EQ(sekra::lseek(fd, 0, SEEK_SET), 0);
  // Drops the exchanges of open, write, fsync and lseek, so the count below covers the read alone.
  app_.ClearExchanges();
  Bytes back(45000);
  EXPECT_EQ(sekra::read(fd, back.data(), 45000), 45000);
  EXPECT_EQ(back, data);
  // Three requests of 20,000, 20,000 and 5,000 bytes.
  ASSERT_EQ(app_.exchanges().size(), 3u);
  // The word at offset 8 of a read request is the size of that chunk.
  EXPECT_EQ(get_u32(app_.exchanges()[0].request.data() + 8), 20000u);
  EXPECT_EQ(get_u32(app_.exchanges()[1].request.data() + 8), 20000u);
  EXPECT_EQ(get_u32(app_.exchanges()[2].request.data() + 8), 5000u);
  // At the end of the file a read gives what is left, then 0.
  EXPECT_EQ(sekra::lseek(fd, 44990, SEEK_SET), 44990);
  // Seeking to 44,990 of 45,000 leaves 10 bytes, so a request for 100 is cut short without being
  // an error.
  EXPECT_EQ(sekra::read(fd, back.data(), 100), 10);
  EXPECT_EQ(sekra::read(fd, back.data(), 100), 0);
  uint8_t st[96] = {};
  ASSERT_EQ(sekra::fstat(fd, st), 0);
  EXPECT_EQ(sekra_record::get_u64(st + hostsub::kStatSizeOffset), 45000u);
  EXPECT_EQ(sekra::close(fd), 0);
  // The bytes really are in the rich OS's file.
  std::ifstream f(root_.path() + "/big.bin", std::ios::binary);
  // The extra parentheses around the first iterator stop the line from being parsed as a function
  // declaration. Reading through ifstream bypasses the client entirely.
  Bytes disk((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(disk, data);
}

TEST_F(FsTest, PartialWritesContinueFromTheFirstUnwrittenByte) {
  // With at most 7,000 bytes taken at a time, 30,000 bytes need at least five requests, yet the
  // caller sees a single write of 30,000.
  listener_.SetWriteLimit(7000);
  std::mt19937 rng(73);
  Bytes data = RandomBytes(rng, 30000);
  int32_t fd = sekra::creat("/part.bin", 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sekra::write(fd, data.data(), 30000), 30000);
  EXPECT_EQ(sekra::close(fd), 0);
  fd = sekra::open("/part.bin", O_RDONLY);
  Bytes back(30000);
  EXPECT_EQ(sekra::read(fd, back.data(), 30000), 30000);
  // A continuation from the wrong offset would repeat or skip bytes, which the total alone would
  // not show.
  EXPECT_EQ(back, data);
  sekra::close(fd);
}

// The steps build on each other: a is renamed to z, then z, b and c are removed by three different
// calls, and only then can rmdir succeed, since it needs an empty directory.
TEST_F(FsTest, DirectoriesStatRenameAndUnlink) {
  ASSERT_EQ(sekra::mkdir("/d", 0700), 0);
  EXPECT_EQ(sekra::testdir("/d"), 0);
  for (const char* name : {"/d/a", "/d/b", "/d/c"}) {
    int32_t fd = sekra::open(name, O_CREAT | O_WRONLY);
    ASSERT_GE(fd, 0);
    sekra::write(fd, "xyz", 3);
    sekra::close(fd);
  }
  uintptr_t dir = sekra::opendir("/d");
  ASSERT_NE(dir, 0u);
  // A set, because the order in which a directory lists its entries is not defined.
  std::set<std::string> names;
  uint8_t entry[SEKRA_FS_DIRENT_BYTES];
  // A null return ends the listing. The name lies inside the entry at a fixed offset and is read
  // up to its terminating zero.
  while (sekra::readdir(dir, entry) != nullptr) {
    names.insert(reinterpret_cast<const char*>(entry + hostsub::kDirentNameOffset));
  }
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "a", "b", "c"}));
  EXPECT_EQ(sekra::frename("/d/a", "/d/z"), 0);
  uint8_t st[96];
  EXPECT_EQ(sekra::lstat("/d/z", st), 0);
  EXPECT_EQ(sekra_record::get_u64(st + hostsub::kStatSizeOffset), 3u);
  EXPECT_TRUE(S_ISREG(get_u32(st + hostsub::kStatModeOffset)));
  // The old name has to be gone; a copy under the new name would pass the checks above.
  EXPECT_LT(sekra::lstat("/d/a", st), 0);
  EXPECT_EQ(sekra::unlink("/d/z"), 0);
  EXPECT_EQ(sekra::remove("/d/b"), 0);
  EXPECT_EQ(sekra::unlinkat(-100, "/d/c", 0), 0);  // AT_FDCWD
  EXPECT_EQ(sekra::rmdir("/d"), 0);
  EXPECT_LT(sekra::testdir("/d"), 0);
  uint64_t free_bytes = 0;
  EXPECT_EQ(sekra::file_get_partition_free_size("/data/x", &free_bytes), 0);
  EXPECT_GT(free_bytes, 0u);
  // Only the first component of "/data/x" is sent, without its slash, at offset 4 of the request.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(app_.exchanges().back().request.data() + 4)),
            "data");
}

TEST_F(FsTest, ErrnoPathFetchesStoresAndLogs) {
  EXPECT_LT(sekra::open("/missing", O_RDONLY), 0);
  EXPECT_EQ(app_.ctx().err_no, ENOENT);
  // After a failed call the client sends a second request for the rich OS's errno, so that command
  // is the last one seen. The answer is stored in the context and written to the log.
  EXPECT_EQ(Commands().back(), SEKRA_FS_CMD_GET_ERRNO_FROM_HLOS);
  // The log line is checked in two halves, which leaves the text between "[open:" and "]" open.
  EXPECT_TRUE(app_.LogContains("<3>unit: [open:"));
  EXPECT_TRUE(app_.LogContains("] OPEN error number 2\n"));
  EXPECT_LT(sekra::rmdir("/nodir"), 0);
  EXPECT_TRUE(app_.LogContains("] RMDIR error number 2\n"));
  EXPECT_EQ(sekra::get_error_number(), ENOENT);
  EXPECT_TRUE(app_.LogContains("] error number IS 2\n"));
  EXPECT_EQ(sekra::opendir("/nodir"), 0u);
  // Matched letter for letter with the client's message, spelling included, so the two have to
  // change together.
  EXPECT_TRUE(app_.LogContains("FS ERROR: Dir doeasn't exist"));
  uint8_t buf[8];
  // 999 is not an open descriptor, so the host's read fails with EBADF, which is the 9 in the log
  // line.
  EXPECT_EQ(sekra::read(999, buf, 8), -1);
  EXPECT_EQ(app_.ctx().err_no, EBADF);
  EXPECT_TRUE(app_.LogContains("] READ error number 9\n"));
  EXPECT_EQ(sekra::write(999, buf, 8), -1);
  EXPECT_TRUE(app_.LogContains("] WRITE error number 9\n"));
  // 77 was never returned by opendir.
  EXPECT_EQ(sekra::readdir(77, buf), nullptr);
  EXPECT_TRUE(app_.LogContains("Invalid argument received in client"));
}

TEST_F(FsTest, PathLimits) {
  std::string ok = "/" + std::string(254, 'p');  // 255 characters
  int32_t fd = sekra::open(ok.c_str(), O_CREAT | O_WRONLY);
  EXPECT_GE(fd, 0);
  // The longest accepted path reaches the listener whole, its last character included.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(app_.exchanges()[0].request.data() + 4)), ok);
  sekra::close(fd);
  app_.ClearExchanges();
  std::string too_long = "/" + std::string(255, 'p');  // 256 characters
  EXPECT_EQ(sekra::open(too_long.c_str(), O_RDONLY), -1);
  EXPECT_EQ(sekra::unlink(too_long.c_str()), -1);
  EXPECT_EQ(sekra::mkdir(too_long.c_str(), 0700), -1);
  EXPECT_EQ(sekra::opendir(too_long.c_str()), 0u);
  EXPECT_EQ(sekra::frename(too_long.c_str(), "/x"), -1);
  // All five calls are refused inside the client, before any request goes out. The log texts
  // differ between the functions, hence the three checks below.
  EXPECT_TRUE(app_.exchanges().empty());
  EXPECT_TRUE(app_.LogContains("FS ERROR: Path to long."));
  EXPECT_TRUE(app_.LogContains("FS ERROR: Path too long\n"));
  EXPECT_TRUE(app_.LogContains("FS ERROR in frename old file name too long"));
}

TEST_F(FsTest, RefusalsSendNothing) {
  uint8_t buf[8] = {};
  // A length of 0 gives 0, not -1, for write and read alike, though write still logs it as
  // invalid.
  EXPECT_EQ(sekra::write(3, buf, 0), 0);
  EXPECT_TRUE(app_.LogContains("<8>unit: write: invalid args"));
  EXPECT_EQ(sekra::read(3, buf, 0), 0);
  uint64_t out = 0;
  // The same call with "/data/x" succeeds in the directory test; without a leading slash it is
  // refused.
  EXPECT_EQ(sekra::file_get_partition_free_size("data", &out), -1);
  // Two separate refusals: a last argument of 65 here, and a length of 0 for the first string on
  // the next line.
  EXPECT_EQ(sekra::file_dir_chown_chmod("a", 1, "b", 1, "c", 1, "d", 1, 65), -1);
  EXPECT_EQ(sekra::file_dir_chown_chmod("a", 0, "b", 1, "c", 1, "d", 1, 1), -1);
  EXPECT_EQ(sekra::frename(nullptr, "/x"), -1);
  EXPECT_TRUE(app_.LogContains("FS ERROR in frename Invalid input args"));
  EXPECT_EQ(sekra::readdir(0, buf), nullptr);
  EXPECT_EQ(sekra::opendir(nullptr), 0u);
  EXPECT_TRUE(app_.exchanges().empty());
  app_.FailAllocationsAfter(1);
  EXPECT_EQ(sekra::open("/x", O_RDONLY), -1);
  // A failed allocation makes read and write return 0 while open returns -1, so a 0 from read does
  // not by itself prove the end of the file.
  EXPECT_EQ(sekra::read(3, buf, 8), 0);
  app_.FailAllocationsAfter(0);
  EXPECT_EQ(sekra::write(3, buf, 8), 0);
  EXPECT_TRUE(app_.LogContains("write: sekra_malloc req=0"));
  // Turns the allocation failures off again.
  app_.FailAllocationsAfter(-1);
  EXPECT_TRUE(app_.exchanges().empty());
}

TEST_F(FsTest, TransportFailuresAreFailuresNotEndOfFile) {
  int32_t fd = sekra::open("/t", O_CREAT | O_RDWR);
  ASSERT_GE(fd, 0);
  sekra::write(fd, "abc", 3);
  // The offset is back at 0 with three bytes to read, so a result of 0 below would wrongly report
  // the end of the file.
  sekra::lseek(fd, 0, SEEK_SET);
  app_.RemoveListener(SEKRA_LISTENER_FS);
  uint8_t buf[8];
  EXPECT_EQ(sekra::read(fd, buf, 8), -1);
  EXPECT_EQ(sekra::write(fd, buf, 8), -1);
  // The transport error is 1. Passed on unchanged, it would look like a valid descriptor.
  EXPECT_EQ(sekra::open("/t", O_RDONLY), -1);  // not descriptor 1
  EXPECT_TRUE(app_.LogContains("FS QRS ERROR 1"));
  EXPECT_TRUE(app_.LogContains("write: SEKRA Request Service ERROR 1"));
  // The listener is put back so that the close reaches the host and the descriptor opened above is
  // released.
  app_.SetListener(SEKRA_LISTENER_FS, thread_.Client());
  sekra::close(fd);
}

// A scripted listener: open fails with -2 and the rich OS's errno is 13.
TEST(FsScripted, NegativeOpenFetchesTheErrorNumber) {
  hostsub::HostApp app("app");
  app.SetListener(SEKRA_LISTENER_FS, [](const uint8_t* q, size_t, uint8_t* r, size_t) {
    uint32_t cmd = get_u32(q);
    // The result sits at offset 4 of the response. Any command other than open is answered with
    // 13, which covers the errno request; the handler's own 0 means that the transport worked.
    sekra_record::put_i32(r + 4, cmd == SEKRA_FS_CMD_OPEN ? -2 : 13);
    return 0;
  });
  // The negative result is passed through as -2 and not turned into -1.
  EXPECT_EQ(sekra::open("/f", 0), -2);
  EXPECT_EQ(app.ctx().err_no, 13);
  ASSERT_EQ(app.exchanges().size(), 2u);
  EXPECT_EQ(get_u32(app.exchanges()[1].request.data()), SEKRA_FS_CMD_GET_ERRNO_FROM_HLOS);
  EXPECT_TRUE(app.LogContains("] OPEN error number 13\n"));
}

TEST(FsScripted, ReadStopsAtZeroAndReaddirAtAZeroEntry) {
  hostsub::HostApp app("app");
  int reads = 0;
  app.SetListener(SEKRA_LISTENER_FS, [&](const uint8_t* q, size_t, uint8_t* r, size_t) {
    uint32_t cmd = get_u32(q);
    if (cmd == SEKRA_FS_CMD_READ) {
      // Short chunks of 1000, then the end.
      sekra_record::put_i32(r + 20004, ++reads <= 2 ? 1000 : 0);
    }
    if (cmd == SEKRA_FS_CMD_OPENDIR) sekra_record::put_u32(r + 4, 5);
    return 0;  // readdir: zero entry, status 0
  });
  Bytes buf(5000);
  // Short chunks are added up until one is 0: 1,000 + 1,000 of the 5,000 asked for, in three
  // requests.
  EXPECT_EQ(sekra::read(3, buf.data(), 5000), 2000);
  EXPECT_EQ(reads, 3);
  uintptr_t d = sekra::opendir("/x");
  EXPECT_EQ(d, 5u);
  uint8_t entry[SEKRA_FS_DIRENT_BYTES];
  EXPECT_EQ(sekra::readdir(d, entry), nullptr);
}

}  // namespace
