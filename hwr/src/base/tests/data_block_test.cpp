/*
 * Pins how data blocks hand out their bytes and how accessors turn a package into such blocks. A
 * block yields a shared element that owns the bytes, and DataBlockStream reads those bytes in
 * place. Memory blocks are filled through their element, while file blocks go to disk when asked
 * and can let the bytes go again. An accessor is first initialized with a path and then asked for
 * a listing or for one entry by its exact name. Fixture files are written under a TempDir local to
 * the test that uses them.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "hwr/src/base/common/accessor.h"
#include "hwr/src/base/common/data_block.h"
#include "hwr/src/base/tests/temp_dir.h"
#include "hwr/src/base/tests/zip_writer.h"

namespace varnel {
namespace {

using testing::TempDir;
using testing::ZipEntry;

// Gives the same empty string for a block without an element and for one whose element is empty,
// so tests that must tell the two apart look at Element() itself. The empty() check has to come
// before get(), which throws on an empty element.
std::string Bytes(const DataBlock& block) {
  const boost::shared_ptr<DataBlockElementBase> element = block.Element();
  if (!element || element->empty()) return std::string();
  return std::string(element->get(), element->size());
}

// Keeps the order of the listing, so comparing the result checks order as well as names.
std::vector<std::string> Names(const std::vector<FileElement>& files) {
  std::vector<std::string> names;
  for (const FileElement& f : files) names.push_back(f.name);
  return names;
}

TEST(DataBlockTest, MemoryBlockIsFilledThroughItsElement) {
  MemoryDataBlock block;
  EXPECT_EQ(0u, block.Size());
  EXPECT_TRUE(block.Empty());
  EXPECT_EQ(1, block.BlockType());
  // The conversion hands out the block's own element, not a copy: growing it to 3 bytes here makes
  // block.Size() report 3.
  boost::shared_ptr<DataBlockElementBase> element = block;
  element->resize(3);
  std::copy_n("abc", 3, element->get());
  EXPECT_EQ(3u, block.Size());
  EXPECT_EQ("abc", Bytes(block));
  EXPECT_EQ(element.get(), block.Element().get());
}

TEST(DataBlockTest, EmptyElementRefusesItsFirstByte) {
  StaticDataBlockElement element;
  EXPECT_THROW(element.get(), std::out_of_range);
  element.resize(2);
  // Index 1 is the last of the two new bytes; resize must have made it readable and zero.
  EXPECT_EQ('\0', element.get()[1]);
}

TEST(DataBlockTest, FileBlockLoadsOnceAndMeasuresEveryTime) {
  TempDir tmp;
  const std::string path = tmp.Write("ten.bin", "0123456789");
  FileDataBlock block(path);
  EXPECT_EQ(10u, block.Size());
  EXPECT_FALSE(block.Empty());
  EXPECT_EQ(2, block.BlockType());
  const boost::shared_ptr<DataBlockElementBase> first = block;
  ASSERT_TRUE(first);
  EXPECT_EQ("0123456789", std::string(first->get(), first->size()));
  // The file shrinks from 10 to 4 bytes after the block has loaded it. Size() then follows the
  // file, while the element still holds the 10 bytes read first, so the two may disagree.
  tmp.Write("ten.bin", "0123");
  EXPECT_EQ(4u, block.Size());  // measured anew
  const FileDataBlock& constant = block;
  EXPECT_EQ(first.get(), constant.Element().get());  // the same element, kept
  // The stream conversion reads the file as it is now: it yields 0123, not the ten digits the
  // element still keeps.
  boost::shared_ptr<std::istream> stream = block;
  std::string text;
  *stream >> text;
  EXPECT_EQ("0123", text);
}

// A reader that keeps what it parsed lets a file's bytes go; the next
// request reads the file again, and a stream made before keeps reading the
// bytes it was made over. Bytes held only in memory cannot be read again and
// stay.
TEST(DataBlockTest, ReleasedFileBytesAreReadAgainOnRequest) {
  TempDir tmp;
  const std::string path = tmp.Write("model.bin", "first");
  const FileDataBlock block(path);
  DataBlockStream stream(block);
  // The release comes after the stream was built and before the file changes. The stream must
  // therefore own a share of the old bytes, or its read below would give the new text or touch
  // freed memory.
  block.ReleaseBytes();
  tmp.Write("model.bin", "second");
  std::string read;
  stream >> read;
  EXPECT_EQ("first", read);
  EXPECT_EQ("second", Bytes(block));
  block.ReleaseBytes();
  tmp.Write("model.bin", "");
  // An empty file still gives an element, with no bytes in it; a null element is kept for files
  // that cannot be read. The assertion guards the dereference on the next line.
  ASSERT_TRUE(block.Element());
  EXPECT_TRUE(block.Element()->empty());

  MemoryDataBlock memory;
  boost::shared_ptr<DataBlockElementBase> element = memory;
  element->resize(2);
  std::copy_n("ok", 2, element->get());
  memory.ReleaseBytes();
  EXPECT_EQ("ok", Bytes(memory));
}

// Engines share a package's blocks: threads that ask for a file's bytes
// while others let them go each get the whole file.
TEST(DataBlockTest, FileBytesAreAskedForAndReleasedFromSeveralThreads) {
  TempDir tmp;
  const std::string content(4096, 'q');
  const FileDataBlock block(tmp.Write("shared.bin", content));
  std::atomic<int> whole{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Capturing the locals by reference is sound because the threads are joined before the test
    // leaves this scope.
    threads.emplace_back([&]() {
      for (int k = 0; k < 50; ++k) {
        DataBlockStream stream(block);
        const std::string read(std::istreambuf_iterator<char>(stream), {});
        // Adds 1 for an intact read and 0 otherwise, so 4 threads with 50 rounds each must reach
        // exactly 200.
        whole += read == content;
        block.ReleaseBytes();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(whole.load(), 200);
}

TEST(DataBlockTest, MissingFileAndDirectoryGiveNoBytes) {
  TempDir tmp;
  // A directory can be opened by path but has no file bytes, so it must answer like a missing
  // file: size 0 and no element.
  for (const std::string& path : {tmp / "missing", tmp.path()}) {
    FileDataBlock block(path);
    EXPECT_EQ(0u, block.Size()) << path;
    EXPECT_TRUE(block.Empty()) << path;
    EXPECT_FALSE(block.Element()) << path;
  }
  const FileDataBlock empty(tmp.Write("empty", ""));
  ASSERT_TRUE(empty.Element());
  EXPECT_TRUE(empty.Element()->empty());
}

TEST(DataBlockTest, StreamReadsInPlaceAndCannotSeek) {
  MemoryDataBlock block;
  boost::shared_ptr<DataBlockElementBase> element = block;
  element->resize(3);
  std::copy_n("xyz", 3, element->get());
  DataBlockStream stream(block);
  EXPECT_EQ(-1, stream.tellg());
  // Drops any error state left by the position query. Without this, get() at the end could return
  // eof because of an earlier failure and not because the data ran out.
  stream.clear();
  std::string all(std::istreambuf_iterator<char>(stream), {});
  EXPECT_EQ("xyz", all);
  EXPECT_EQ(std::char_traits<char>::eof(), stream.get());
}

TEST(DataBlockTest, StreamOverEmptyOrMissingBlock) {
  MemoryDataBlock empty;
  DataBlockStream over_empty(empty);
  EXPECT_EQ(std::char_traits<char>::eof(), over_empty.get());
  FileDataBlock missing("/nonexistent/file");
  DataBlockStream over_missing(missing);
  // Nothing has been read yet, so the failure comes from construction. Over an empty block the
  // stream just reaches its end, which lets a reader tell empty from missing.
  EXPECT_TRUE(over_missing.fail());
}

TEST(ArchiveAccessorTest, ListsFilesAndDecompressesEveryEntry) {
  TempDir tmp;
  const std::string zip = tmp / "pkg.zip";
  ASSERT_TRUE(testing::WriteZip(zip, {{"manifest.json", "{}"},
                                      {"a/", ""},
                                      {"a/b.bin", std::string(5000, 'b')},
                                      {"empty.bin", ""},
                                      {"stored.txt", "plain", true}}));
  ArchiveAccessor accessor;
  ASSERT_TRUE(accessor.Initialize(zip));
  // The stale entry shows that the archive listing replaces what the vector held; the directory
  // accessor below appends instead.
  std::vector<FileElement> files = {{"stale", 1}};
  ASSERT_TRUE(accessor.GetFileList(&files));
  // Entries come in archive order, and the directory entry a/ is left out, which is also why Get
  // refuses it further down.
  EXPECT_EQ((std::vector<std::string>{"manifest.json", "a/b.bin", "empty.bin", "stored.txt"}),
            Names(files));
  EXPECT_EQ(5000u, files[1].size);
  boost::shared_ptr<DataBlock> block;
  ASSERT_TRUE(accessor.Get("a/b.bin", &block));
  EXPECT_EQ(std::string(5000, 'b'), Bytes(*block));
  EXPECT_EQ(1, block->BlockType());
  ASSERT_TRUE(accessor.Get("empty.bin", &block));
  EXPECT_TRUE(block->Empty());
  ASSERT_TRUE(accessor.Get("stored.txt", &block));
  EXPECT_EQ("plain", Bytes(*block));
  // Holds the last good block so that the failed requests below can be shown to leave the output
  // pointer alone.
  const boost::shared_ptr<DataBlock> before = block;
  EXPECT_FALSE(accessor.Get("Stored.txt", &block));  // exact, case-sensitive
  EXPECT_FALSE(accessor.Get("a/", &block));
  EXPECT_EQ(before, block);
  auto element = boost::make_shared<StaticDataBlockElement>();
  boost::shared_ptr<DataBlockElementBase> base = element;
  ASSERT_TRUE(accessor.Extract("manifest.json", &base));
  // Reads through the pointer made before the call, which proves that Extract filled the caller's
  // element and did not swap in another.
  EXPECT_EQ("{}", std::string(element->get(), element->size()));
}

// Bad archives are refused rather than opened as an empty or partial package.
TEST(ArchiveAccessorTest, BadArchiveTable) {
  TempDir tmp;
  const std::string content(4096, 'q');
  const std::string good = tmp / "good.zip";
  ASSERT_TRUE(testing::WriteZip(good, {{"x.bin", content}, {"y.bin", "y"}}));
  const std::string good_bytes = testing::ReadBytes(good);

  const std::string truncated = tmp / "truncated.zip";
  // A zip keeps its directory at the end, so cutting the file in half removes it.
  testing::WriteBytes(truncated, good_bytes.substr(0, good_bytes.size() / 2));
  const std::string not_zip = tmp.Write("not_zip.zip", "this is not an archive");
  const std::string empty = tmp.Write("empty.zip", "");

  // A stored entry with one data byte changed fails its CRC check.
  const std::string corrupt = tmp / "corrupt.zip";
  ASSERT_TRUE(testing::WriteZip(corrupt, {{"s.txt", "stored text here", true}}));
  std::string corrupt_bytes = testing::ReadBytes(corrupt);
  // Turns stored into stoXed. The entry is stored uncompressed, so its text can be found in the
  // raw file, and as no length changes only the checksum can reveal the damage.
  corrupt_bytes[corrupt_bytes.find("stored text here") + 3] = 'X';
  testing::WriteBytes(corrupt, corrupt_bytes);

  // The directory claims more bytes than the data holds.
  const std::string long_size = tmp / "long_size.zip";
  ASSERT_TRUE(testing::WriteZip(long_size, {{"x.bin", content}}));
  ASSERT_TRUE(testing::PatchCentralSize(long_size, 8192));

  const struct {
    const char* aim;
    std::string path;
    uint64_t cap;
  } cases[] = {
      {"missing archive", tmp / "missing.zip", UnZipHelper::kDefaultMaxEntrySize},
      {"truncated zip", truncated, UnZipHelper::kDefaultMaxEntrySize},
      {"not a zip", not_zip, UnZipHelper::kDefaultMaxEntrySize},
      {"empty file", empty, UnZipHelper::kDefaultMaxEntrySize},
      {"entry over the cap", good, 4095},
      {"CRC mismatch", corrupt, UnZipHelper::kDefaultMaxEntrySize},
      {"recorded length longer than the data", long_size, UnZipHelper::kDefaultMaxEntrySize},
  };
  for (const auto& c : cases) {
    ArchiveAccessor accessor(c.cap);
    // Initialize itself has to fail, so a damaged entry is noticed before anyone asks for it.
    EXPECT_FALSE(accessor.Initialize(c.path)) << c.aim;
  }
  // The cap is inclusive: the 4096-byte entry passes at 4096, while the same archive is refused at
  // 4095 above.
  ArchiveAccessor at_cap(4096);
  EXPECT_TRUE(at_cap.Initialize(good));
}

TEST(ArchiveAccessorTest, OverlongEntryNameFailsTheListing) {
  TempDir tmp;
  const std::string zip = tmp / "long.zip";
  ASSERT_TRUE(testing::WriteZip(zip, {{std::string(300, 'n'), "x"}}));
  UnZipHelper helper(zip);
  // The archive opens normally; it is the 300-character name that makes the listing fail, and the
  // listing failure that makes Initialize fail below.
  ASSERT_TRUE(helper.opened());
  std::vector<FileElement> files = {{"stale", 0}};
  EXPECT_FALSE(helper.GetFileList(&files));
  EXPECT_TRUE(files.empty());
  EXPECT_FALSE(helper.GetFileList(nullptr));
  ArchiveAccessor accessor;
  EXPECT_FALSE(accessor.Initialize(zip));
}

TEST(DirectoryAccessorTest, MapsFilesByRelativePath) {
  TempDir tmp;
  tmp.Write("pkg/manifest.json", "{}");
  tmp.Write("pkg/a/b.bin", "12345");
  DirectoryAccessor accessor;
  ASSERT_TRUE(accessor.Initialize(tmp / "pkg/"));
  // The existing entry stays at index 0 and the found files follow it. The root is given with a
  // trailing slash, and the names still come out without a leading one.
  std::vector<FileElement> files = {{"kept", 9}};
  ASSERT_TRUE(accessor.GetFileList(&files));
  ASSERT_EQ(3u, files.size());
  EXPECT_EQ("kept", files[0].name);
  EXPECT_EQ("a/b.bin", files[1].name);
  EXPECT_EQ(5u, files[1].size);
  EXPECT_EQ("manifest.json", files[2].name);
  boost::shared_ptr<DataBlock> block;
  ASSERT_TRUE(accessor.Get("a/b.bin", &block));
  EXPECT_EQ(2, block->BlockType());
  EXPECT_EQ("12345", Bytes(*block));
  EXPECT_FALSE(accessor.Get("A/b.bin", &block));
  DirectoryAccessor none;
  // An empty path is accepted and simply yields an accessor with no files.
  EXPECT_TRUE(none.Initialize(""));
  std::vector<FileElement> nothing;
  none.GetFileList(&nothing);
  EXPECT_TRUE(nothing.empty());
}

// True from this accessor does not mean that an entry was found: the output still holds the
// caller's own block after Get.
TEST(NetworkAccessorTest, PlaceholderAnswersTrueAndLeavesOutput) {
  NetworkAccessor accessor;
  EXPECT_TRUE(accessor.Initialize("anything"));
  auto block = boost::make_shared<MemoryDataBlock>();
  boost::shared_ptr<DataBlock> out = block;
  EXPECT_TRUE(accessor.Get("x", &out));
  EXPECT_EQ(block, out);
}

}  // namespace
}  // namespace varnel
